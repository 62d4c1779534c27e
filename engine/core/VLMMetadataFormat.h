// The metadata stream: how table definitions (VLMTableDefs.h) save themselves to a stream and
// load themselves back, and a table's sequence stream.
//
// The same bytes are stored by the disk storage in each table's metadata file and embedded in
// the in-memory table stream, so this is a file format: every width, order and length rule
// below is binding. All integers are little-endian (platform/ByteOrder.h). There are no gaps,
// no item tag inside a definition and no per-definition length. Every item moves through
// SaveDataToStream / LoadDataFromStream (VLMStreams.h), which raise EVLMException with the
// item's code (written / read) when fewer bytes move.
//
// "Short string": at most 255 one-byte characters. Offsets below are from the start of the
// definition (or collection); L, N, K are lengths read earlier in the same definition.
//
// Base part of every definition (TVLMMetaObjectDef)          write / read
//   0       1   name length L (0..255)                        10164 / 10166
//   1       L   name characters                               10165 / 10167
//   1+L     4   object ID, int32                              10168 / 10169
// B := 5 + L, the size of the base part.
//
// TVLMSequenceDef: the base part, then
//   B       1   value type (TVLMBaseFieldType, 0..25)         10206 / 10212
//   B+1     8   minimum, int64                                10207 / 10213
//   B+9     8   maximum, int64                                10208 / 10214
//   B+17    8   current value, int64                          10209 / 10215
//   B+25    8   increment, int64                              10210 / 10216
//   B+33    1   cycled (0 or 1; any non-zero byte reads true) 10211 / 10217
//
// TVLMFieldDef: the base part, then
//   B       1   BaseFieldType (bftChar..bftVarBytes)          10170 / 10187
//   B+1     1   AdvancedFieldType (aftChar..aftWideMemo)      10171 / 10188
//   B+2     4   size, int32 (>= 0, with a memory size that    10172 / 10189
//               fits int32)
//   then, when the base type is a BLOB type, or a varchar type and the format version is at
//   least 2.099 (kVLMFormatVersionVarcharBLOBItems):
//   +0      1   BLOB compression algorithm                    10175 / 10192
//   +1      1   BLOB compression level                        10176 / 10193
//   +2      4   BLOB block size, int32 (>= 0)                 10177 / 10194
//   then, when the advanced type is an auto-increment type:
//   +0      4   sequence object ID, int32                     10178 / 10195
//   +4      8   auto-increment increment, int64               10685 / 10690
//   +12     8   auto-increment initial value, int64           10686 / 10691
//   +20     8   auto-increment minimum, int64                 10687 / 10692
//   +28     8   auto-increment maximum, int64                 10688 / 10693
//   +36     1   auto-increment cycled                         10689 / 10694
//   otherwise:
//   +0      var the default value in TVLMVariant's stream     the value's own
//               form (VLMVariant.h), even a null one           (10179..10186)
// The format version is the owning TVLMFieldDefs's, copied into each definition before it is
// saved or loaded. Before the default value is read it is set null with the field's base type;
// after a field definition is read DiskDataSize and MemoryDataSize are recalculated. Offsets
// are not streamed.
//
// TVLMIndexDef: the base part, then
//   B       1   index type (TVLMIndexType)                    10344 / 10349
//   B+1     1   unique                                        10345 / 10350
//   B+2     1   primary                                       10346 / 10351
//   B+3     4   column count Q, int32 (>= 0)                  10347 / 10352
//   B+7     4   root page number, int32 (-1 = not created)    10348 / 10353
//   B+11    Q columns, each:
//     +0    1   field-name length N (1..255)                  10354 / 10358
//     +1    N   field-name characters                         10355 / 10359
//     +1+N  1   descending                                    10356 / 10360
//     +2+N  1   case-insensitive                              10357 / 10361
// The temporary flag is not streamed. Writing a column whose field name is empty or longer than
// 255 characters raises ERangeError; reading a name length of 0 raises 10358.
//
// Constraint definitions: the base part (the constraint's name and object ID), then the class's
// own items. Pair 1, pair 2 and the field pair are the classes' Pair1, Pair2 and FieldPair (or
// IndexPair).
//
// TVLMConstraintDefNotNull (codes as written / read; CHECK's in the second column):
//                                                              NOT NULL       CHECK
//   B       4   pair 1 object ID, int32                       10240 / 10249  10227 / 10230
//   B+4     4   pair 2 object ID, int32                       10241 / 10250  10228 / 10231
//   B+8     4   field pair object ID, int32                   10242 / 10251  10229 / 10232
//   B+12    1   count K1 = length of pair 1's name + 1        10243 / 10252  10221 / 10233
//   B+13    K1  pair 1's name as a whole short string: its    10244 / 10253  10222 / 10234
//               length byte (= K1 - 1), then its characters
//   +0      1   count K2, pair 2's name                       10245 / 10254  10223 / 10235
//   +1      K2  pair 2's name as a short string               10246 / 10255  10224 / 10236
//   +0      1   count K3, the field pair's name               10247 / 10256  10225 / 10237
//   +1      K3  the field pair's name as a short string       10248 / 10257  10226 / 10238
// TVLMConstraintDefCheck then adds the minimum and then the maximum, each in TVLMVariant's
// stream form. A name of 255 characters gives a count of 256, which the count byte cannot hold:
// writing it raises ERangeError. Reading a count of 0, or a short string whose length byte is
// not the count minus one, raises the code of that count or name.
//
// TVLMConstraintDefUnique and TVLMConstraintDefPrimary (the counts are int32, 1..256):
//   B       4   pair 1 object ID                              30313 / 30303
//   B+4     4   pair 2 object ID                              30314 / 30304
//   B+8     4   field (index) pair object ID                  30318 / 30317
//   B+12    4   count K1 = length of pair 1's name + 1        30315 / 30305
//   B+16    K1  pair 1's name as a whole short string         30316 / 30306
//   +0      4   count K2                                      30317 / 30307
//   +4      K2  pair 2's name                                 30318 / 30308
//   +0      4   count K3                                      30323 / 30321
//   +4      K3  the index pair's name                         30324 / 30322
//   +0      4   column count M, int32 (>= 0)                  30319 / 30309
//   +4      M columns, each:
//     +0    4   field object ID, int32                        30320 / 30310
//     +4    4   count K = name length + 1                     30321 / 30311
//     +8    K   the field name as a whole short string        30322 / 30312
// A count outside 1..256 raises the count's code; a short string whose length byte is not the
// count minus one raises the name's code.
//
// TVLMConstraintDefForeignKeyAction and TVLMConstraintDefForeignKey:
//   B       4   pair 1 name length L1, int32 (0..255)         11408 / 11398
//   B+4     L1  pair 1 name characters (no length byte)       11409 / 11399
//   +0      4   pair 1 object ID                              11410 / 11400
//   +4      4   pair 2 name length L2, int32 (0..255)         11436 / 11439
//   +8      L2  pair 2 name characters                        11437 / 11440
//   +0      4   pair 2 object ID                              11438 / 11441
//   +4      1   ON DELETE action                              11412 / 11402
//   +5      1   ON UPDATE action                              11413 / 11403
//   +6      1   match type                                    11411 / 11401
//   +7      4   column count M, int32 (>= 0)                  11414 / 11404
//   +11     M columns, each:
//     +0    4   field object ID, int32                        11415 / 11405
//     +4    4   name length L, int32 (0..255)                 11416 / 11406
//     +8    L   name characters                               11417 / 11407
//
// Collections begin with their int32 count (10158 / 10159); the reader clears the collection
// first and keeps the count it read (LoadedCount). A negative count raises 10159.
//   TVLMFieldDefs       each field definition in order
//   TVLMIndexDefs       the count of non-temporary definitions (written with 10343), then
//                       each non-temporary definition in order
//   TVLMConstraintDefs  per constraint: 1 type byte (TVLMConstraintType; 10219 / 10220), then
//                       the definition of that type; a type above 5 raises 30316 "Unknown
//                       Constraint Type: '%d'"
//   TVLMSequenceDefs    nothing (the count alone)
//
// The sequence stream of a table (SaveSequencesToStream / LoadSequencesFromStream):
//   0       4   count S of sequence definitions, int32 (>= 0) 10205 / 10218
//   4       S   sequence definitions, as above
//
// Bad input. Every length read is bounded by the field it belongs to before anything is
// allocated (a name is at most 255 characters: a short-string count lies in 1..256 and agrees
// with the string's own length byte; a foreign-key name length lies in 0..255), so no read
// allocates more than 256 bytes ahead; a variant's data size is bounded by the bytes remaining
// (VLMVariant.h). Counts of entries must not be negative and are never used to allocate ahead:
// entries are read one at a time and each takes bytes of the stream, so a count that promises
// more than the stream holds fails at the first missing item. Thus a stream cut short anywhere
// raises the read code of the item in which it ends (for a variant's data: its size's code,
// 10185). A value out of bounds raises its item's read code with "Cannot read from stream.
// ReadSize = %d" (types: "Unknown DataType: '%s'"). What was read before a failure stays in
// the definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/VLMTableDefs.h"
#include "platform/Classes.h"

// From this format version on, varchar fields carry the BLOB items too.
inline constexpr double kVLMFormatVersionVarcharBLOBItems = 2.099;

// The codes of one stream item: raised when writing it / reading it moves too few bytes or
// reads a value out of bounds.
struct TVLMItemCodes {
  int32_t Write;
  int32_t Read;
};

// Collections.
inline constexpr TVLMItemCodes kCodeDefsCount{10158, 10159};
inline constexpr int32_t kCodeIndexDefsCountWrite = 10343;
inline constexpr TVLMItemCodes kCodeConstraintType{10219, 10220};
inline constexpr int32_t kCodeUnknownConstraintType = 30316;
inline constexpr TVLMItemCodes kCodeSequencesCount{10205, 10218};
// Base part.
inline constexpr TVLMItemCodes kCodeNameLength{10164, 10166};
inline constexpr TVLMItemCodes kCodeNameChars{10165, 10167};
inline constexpr TVLMItemCodes kCodeObjectId{10168, 10169};
// Sequence.
inline constexpr TVLMItemCodes kCodeSeqValueType{10206, 10212};
inline constexpr TVLMItemCodes kCodeSeqMinValue{10207, 10213};
inline constexpr TVLMItemCodes kCodeSeqMaxValue{10208, 10214};
inline constexpr TVLMItemCodes kCodeSeqValue{10209, 10215};
inline constexpr TVLMItemCodes kCodeSeqIncrement{10210, 10216};
inline constexpr TVLMItemCodes kCodeSeqCycled{10211, 10217};
// Field.
inline constexpr TVLMItemCodes kCodeFieldBaseType{10170, 10187};
inline constexpr TVLMItemCodes kCodeFieldAdvancedType{10171, 10188};
inline constexpr TVLMItemCodes kCodeFieldSize{10172, 10189};
inline constexpr TVLMItemCodes kCodeFieldBLOBAlgorithm{10175, 10192};
inline constexpr TVLMItemCodes kCodeFieldBLOBLevel{10176, 10193};
inline constexpr TVLMItemCodes kCodeFieldBLOBBlockSize{10177, 10194};
inline constexpr TVLMItemCodes kCodeFieldSequenceId{10178, 10195};
inline constexpr TVLMItemCodes kCodeFieldAutoincIncrement{10685, 10690};
inline constexpr TVLMItemCodes kCodeFieldAutoincInitial{10686, 10691};
inline constexpr TVLMItemCodes kCodeFieldAutoincMin{10687, 10692};
inline constexpr TVLMItemCodes kCodeFieldAutoincMax{10688, 10693};
inline constexpr TVLMItemCodes kCodeFieldAutoincCycled{10689, 10694};
// Index.
inline constexpr TVLMItemCodes kCodeIndexType{10344, 10349};
inline constexpr TVLMItemCodes kCodeIndexUnique{10345, 10350};
inline constexpr TVLMItemCodes kCodeIndexPrimary{10346, 10351};
inline constexpr TVLMItemCodes kCodeIndexColumnCount{10347, 10352};
inline constexpr TVLMItemCodes kCodeIndexRootPage{10348, 10353};
inline constexpr TVLMItemCodes kCodeIndexColumnNameLength{10354, 10358};
inline constexpr TVLMItemCodes kCodeIndexColumnNameChars{10355, 10359};
inline constexpr TVLMItemCodes kCodeIndexColumnDescending{10356, 10360};
inline constexpr TVLMItemCodes kCodeIndexColumnCaseInsensitive{10357, 10361};

// The codes of the NOT NULL / CHECK layout (the same items, different codes).
struct TVLMNotNullCodes {
  TVLMItemCodes Pair1Id, Pair2Id, FieldPairId;
  TVLMItemCodes Pair1Count, Pair1Name, Pair2Count, Pair2Name, FieldPairCount, FieldPairName;
};
inline constexpr TVLMNotNullCodes kCodesNotNull{{10240, 10249}, {10241, 10250}, {10242, 10251},
                                                {10243, 10252}, {10244, 10253}, {10245, 10254},
                                                {10246, 10255}, {10247, 10256}, {10248, 10257}};
inline constexpr TVLMNotNullCodes kCodesCheck{{10227, 10230}, {10228, 10231}, {10229, 10232},
                                              {10221, 10233}, {10222, 10234}, {10223, 10235},
                                              {10224, 10236}, {10225, 10237}, {10226, 10238}};

// UNIQUE / PRIMARY KEY.
inline constexpr TVLMItemCodes kCodeUniquePair1Id{30313, 30303};
inline constexpr TVLMItemCodes kCodeUniquePair2Id{30314, 30304};
inline constexpr TVLMItemCodes kCodeUniqueIndexPairId{30318, 30317};
inline constexpr TVLMItemCodes kCodeUniquePair1Count{30315, 30305};
inline constexpr TVLMItemCodes kCodeUniquePair1Name{30316, 30306};
inline constexpr TVLMItemCodes kCodeUniquePair2Count{30317, 30307};
inline constexpr TVLMItemCodes kCodeUniquePair2Name{30318, 30308};
inline constexpr TVLMItemCodes kCodeUniqueIndexPairCount{30323, 30321};
inline constexpr TVLMItemCodes kCodeUniqueIndexPairName{30324, 30322};
inline constexpr TVLMItemCodes kCodeUniqueColumnCount{30319, 30309};
inline constexpr TVLMItemCodes kCodeUniqueColumnId{30320, 30310};
inline constexpr TVLMItemCodes kCodeUniqueColumnNameCount{30321, 30311};
inline constexpr TVLMItemCodes kCodeUniqueColumnName{30322, 30312};

// FOREIGN KEY / its action entry.
inline constexpr TVLMItemCodes kCodeFKPair1NameLength{11408, 11398};
inline constexpr TVLMItemCodes kCodeFKPair1NameChars{11409, 11399};
inline constexpr TVLMItemCodes kCodeFKPair1Id{11410, 11400};
inline constexpr TVLMItemCodes kCodeFKPair2NameLength{11436, 11439};
inline constexpr TVLMItemCodes kCodeFKPair2NameChars{11437, 11440};
inline constexpr TVLMItemCodes kCodeFKPair2Id{11438, 11441};
inline constexpr TVLMItemCodes kCodeFKOnDelete{11412, 11402};
inline constexpr TVLMItemCodes kCodeFKOnUpdate{11413, 11403};
inline constexpr TVLMItemCodes kCodeFKMatchType{11411, 11401};
inline constexpr TVLMItemCodes kCodeFKColumnCount{11414, 11404};
inline constexpr TVLMItemCodes kCodeFKColumnId{11415, 11405};
inline constexpr TVLMItemCodes kCodeFKColumnNameLength{11416, 11406};
inline constexpr TVLMItemCodes kCodeFKColumnNameChars{11417, 11407};

// Writes the sequence stream of a table: the sequences linked to the auto-increment fields of
// FieldDefs (by SequenceObjectId), in field order, each sequence once, preceded by the number
// of sequences written (which is less than the number of auto-increment fields when fields
// share a sequence).
// Failure: 30013 "Sequence #%d not found" when an auto-increment field's sequence is not in
// SequenceDefs (raised before anything is written); 10205 and the sequence items' write codes.
void SaveSequencesToStream(const TVLMFieldDefs& FieldDefs, const TVLMSequenceDefs& SequenceDefs,
                           TStream& Stream);
// The bytes SaveSequencesToStream(FieldDefs, SequenceDefs) and then IndexDefs.SaveToStream write
// (a table's most-updated data), put into Buffer from Size on without a stream: Size becomes
// their end; Buffer grows as needed and never shrinks (its room serves the next call).
// Failure: 30013 as SaveSequencesToStream (nothing put, Size unchanged); ERangeError for an
// index column without a name or with one longer than a short string (Size unchanged, the
// bytes past it undefined).
void AppendMostUpdatedBytes(const TVLMFieldDefs& FieldDefs, const TVLMSequenceDefs& SequenceDefs,
                            const TVLMIndexDefs& IndexDefs, std::vector<uint8_t>& Buffer,
                            size_t& Size);
// Clears SequenceDefs, reads the count (10218) and that many sequence definitions, each
// appended before it reads itself.
void LoadSequencesFromStream(TVLMSequenceDefs& SequenceDefs, TStream& Stream);
