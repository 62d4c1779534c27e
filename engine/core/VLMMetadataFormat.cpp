// The stream forms of the table definitions (byte tables in VLMMetadataFormat.h).
#include "engine/core/VLMMetadataFormat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

namespace {

// The largest count of a short string's whole stream form: the length byte and 255 characters.
constexpr int32_t kMaxShortStringCount = 1 + static_cast<int32_t>(kVLMShortStringMaxLength);

// Never returns. Every count, length or size read outside its allowed range ends here, raising the
// item's read code with the refused value in the "ReadSize" text.
[[noreturn]] void RaiseBadSize(int32_t Code, int64_t Size) {
  throw EVLMException(Code, ErrorLCannotReadFromStreamInvalidReadSize, Size);
}

// ---- Writing ----

// Where the definitions' writers below put their bytes: a stream, item by item (a short write
// raises the item's write code), or a byte buffer (appended at Size, grown as needed).
struct TStreamSink {
  // The stream is referenced, not owned. Each Put goes straight to it, so with this sink whatever
  // was written before a failure stays in the stream.
  TStream& Stream;
  // Code is the item's write code. SaveDataToStream is given it for the case where the stream
  // takes fewer than Count bytes.
  void Put(const void* Bytes, int32_t Count, int32_t Code) {
    SaveDataToStream(Bytes, Count, Stream, Code);
  }
};

// Buffer's length is only room: the bytes written are Buffer[0, Size), and bytes past Size are
// zero-fill from growth or leftovers. Requires Size <= Buffer.size() on entry.
struct TBufferSink {
  std::vector<uint8_t>& Buffer;
  size_t& Size;
  // The code is ignored, because appending to memory cannot fall short; only the allocation in
  // Grow can throw.
  void Put(const void* Bytes, int32_t Count, int32_t /*Code*/) {
    const auto count = static_cast<size_t>(Count);
    if (count == 0) return;
    // The test is a difference so that Size + count cannot wrap. Room is counted from Size, not
    // from the vector's end.
    if (Buffer.size() - Size < count) Grow(count);
    std::memcpy(Buffer.data() + Size, Bytes, count);
    Size += count;
  }
  // Out of line: the items' puts stay small enough to be inlined.
  [[gnu::noinline]] void Grow(size_t Count) {
    // Grows at least to what is needed and otherwise doubles, so many small puts cost amortised
    // constant time. Example: a Buffer of 16 with Size 14 and Count 8 has 2 bytes free, so it
    // becomes max(22, 32) = 32 bytes long.
    Buffer.resize(std::max(Size + Count, 2 * Buffer.size()));
  }
};

template <class TSink>
void PutU8(TSink& Sink, uint8_t Value, const TVLMItemCodes& Codes) {
  Sink.Put(&Value, 1, Codes.Write);
}

// Takes a plain code rather than TVLMItemCodes because some counts have only a write-code
// constant, such as the index definitions' count.
template <class TSink>
void PutI32(TSink& Sink, int32_t Value, int32_t Code) {
  uint8_t bytes[4];
  // Stored little-endian so the stream reads the same on any host. ReadI32 undoes this with
  // LoadLEInt32.
  StoreLEInt32(bytes, Value);
  Sink.Put(bytes, 4, Code);
}

template <class TSink>
void PutI64(TSink& Sink, int64_t Value, const TVLMItemCodes& Codes) {
  uint8_t bytes[8];
  StoreLEInt64(bytes, Value);
  Sink.Put(bytes, 8, Codes.Write);
}

template <class TSink>
void PutChars(TSink& Sink, std::string_view Chars, const TVLMItemCodes& Codes) {
  Sink.Put(Chars.data(), static_cast<int32_t>(Chars.size()), Codes.Write);
}

// These are stream-only wrappers for the definitions whose SaveToStream writes straight to the
// stream rather than through a sink template.
void WriteU8(TStream& Stream, uint8_t Value, const TVLMItemCodes& Codes) {
  TStreamSink sink{Stream};
  PutU8(sink, Value, Codes);
}

void WriteBool(TStream& Stream, bool Value, const TVLMItemCodes& Codes) {
  // Stored as one byte, 1 or 0. ReadBool takes any nonzero byte as true.
  WriteU8(Stream, Value ? 1 : 0, Codes);
}

void WriteI32(TStream& Stream, int32_t Value, int32_t Code) {
  TStreamSink sink{Stream};
  PutI32(sink, Value, Code);
}

void WriteI32(TStream& Stream, int32_t Value, const TVLMItemCodes& Codes) {
  WriteI32(Stream, Value, Codes.Write);
}

void WriteI64(TStream& Stream, int64_t Value, const TVLMItemCodes& Codes) {
  TStreamSink sink{Stream};
  PutI64(sink, Value, Codes);
}

void WriteChars(TStream& Stream, std::string_view Chars, const TVLMItemCodes& Codes) {
  TStreamSink sink{Stream};
  PutChars(sink, Chars, Codes);
}

// A name as a whole short string: its length byte, then its characters.
std::vector<uint8_t> ShortStringBytes(std::string_view Name) {
  // Holds Size + 1 bytes: byte 0 is the length and the rest are the characters.
  std::vector<uint8_t> bytes(Name.size() + 1);
  bytes[0] = static_cast<uint8_t>(Name.size());
  for (size_t i = 0; i < Name.size(); ++i) bytes[i + 1] = static_cast<uint8_t>(Name[i]);
  return bytes;
}

// NOT NULL / CHECK names: a count byte (length + 1), then the whole short string.
void WriteByteCountedName(TStream& Stream, const TVLMShortString& Name, const TVLMItemCodes& Count,
                          const TVLMItemCodes& Chars) {
  // Example: the name "ID" gives count 3, so the stream gets 3, then 2, 'I', 'D'. A count above
  // 255 cannot fit in one byte, so a name of 255 characters raises ERangeError before anything is
  // written.
  const int32_t count = static_cast<int32_t>(Name.size()) + 1;
  if (count > 255) throw ERangeError();
  WriteU8(Stream, static_cast<uint8_t>(count), Count);
  const std::vector<uint8_t> bytes = ShortStringBytes(Name.str());
  // Writes all count bytes, meaning the length byte and the characters. This matches
  // ReadShortStringBytes, which checks that length byte.
  SaveDataToStream(bytes.data(), count, Stream, Chars.Write);
}

// UNIQUE / PRIMARY names: an int32 count (length + 1), then the whole short string.
void WriteIntCountedName(TStream& Stream, const TVLMShortString& Name, const TVLMItemCodes& Count,
                         const TVLMItemCodes& Chars) {
  // Example: the name "ID" is written as int32 3, then 2, 'I', 'D'. ReadIntCountedName accepts
  // counts from 1 to 256.
  const int32_t count = static_cast<int32_t>(Name.size()) + 1;
  WriteI32(Stream, count, Count);
  const std::vector<uint8_t> bytes = ShortStringBytes(Name.str());
  SaveDataToStream(bytes.data(), count, Stream, Chars.Write);
}

// Foreign-key names: an int32 length, then the characters.
void WriteLengthName(TStream& Stream, const TVLMShortString& Name, const TVLMItemCodes& Length,
                     const TVLMItemCodes& Chars) {
  // Unlike the counted forms, there is no length byte before the characters: "ID" is int32 2, then
  // 'I', 'D'.
  WriteI32(Stream, static_cast<int32_t>(Name.size()), Length);
  WriteChars(Stream, Name.str(), Chars);
}

// ---- Reading ----

uint8_t ReadU8(TStream& Stream, const TVLMItemCodes& Codes) {
  uint8_t value = 0;
  LoadDataFromStream(&value, 1, Stream, Codes.Read);
  return value;
}

bool ReadBool(TStream& Stream, const TVLMItemCodes& Codes) {
  return ReadU8(Stream, Codes) != 0;
}

int32_t ReadI32(TStream& Stream, int32_t Code) {
  uint8_t bytes[4];
  LoadDataFromStream(bytes, 4, Stream, Code);
  return LoadLEInt32(bytes);
}

int32_t ReadI32(TStream& Stream, const TVLMItemCodes& Codes) {
  return ReadI32(Stream, Codes.Read);
}

int64_t ReadI64(TStream& Stream, const TVLMItemCodes& Codes) {
  uint8_t bytes[8];
  LoadDataFromStream(bytes, 8, Stream, Codes.Read);
  return LoadLEInt64(bytes);
}

// Reads Count characters. Requires: 0 <= Count <= 255 (checked by the caller).
std::string ReadChars(TStream& Stream, int32_t Count, const TVLMItemCodes& Codes) {
  // The string is allocated before reading, which is why callers bound Count first; a damaged
  // count cannot make a large allocation. A Count of 0 gives an empty string.
  std::string chars(static_cast<size_t>(Count), '\0');
  LoadDataFromStream(chars.data(), Count, Stream, Codes.Read);
  return chars;
}

// Reads a whole short string of Count bytes (1..256, checked by the caller) whose length byte
// must be Count - 1; returns its characters.
std::string ReadShortStringBytes(TStream& Stream, int32_t Count, const TVLMItemCodes& Codes) {
  std::string bytes = ReadChars(Stream, Count, Codes);
  // bytes[0] exists because Count >= 1. Example: Count 4 with bytes 3, 'a', 'b', 'c' gives "abc";
  // a length byte of 5 there raises the read code with 5.
  if (static_cast<uint8_t>(bytes[0]) != Count - 1) {
    RaiseBadSize(Codes.Read, static_cast<uint8_t>(bytes[0]));
  }
  // Drops the length byte, so the result holds Count - 1 characters.
  return bytes.substr(1);
}

std::string ReadByteCountedName(TStream& Stream, const TVLMItemCodes& Count,
                                const TVLMItemCodes& Chars) {
  // A count byte is at most 255, so only 0 needs refusing, as it leaves no room for the length
  // byte. Names read this way hold at most 254 characters, the most WriteByteCountedName writes.
  const int32_t count = ReadU8(Stream, Count);
  if (count == 0) RaiseBadSize(Count.Read, count);
  return ReadShortStringBytes(Stream, count, Chars);
}

std::string ReadIntCountedName(TStream& Stream, const TVLMItemCodes& Count,
                               const TVLMItemCodes& Chars) {
  const int32_t count = ReadI32(Stream, Count);
  // kMaxShortStringCount is 256: the length byte plus 255 characters.
  if (count < 1 || count > kMaxShortStringCount) RaiseBadSize(Count.Read, count);
  return ReadShortStringBytes(Stream, count, Chars);
}

std::string ReadLengthName(TStream& Stream, const TVLMItemCodes& Length,
                           const TVLMItemCodes& Chars) {
  const int32_t length = ReadI32(Stream, Length);
  // A length of 0 is allowed and reads an empty name.
  if (length < 0 || length > static_cast<int32_t>(kVLMShortStringMaxLength)) {
    RaiseBadSize(Length.Read, length);
  }
  return ReadChars(Stream, length, Chars);
}

// Reads an int32 count of entries. Entries are read one at a time and each takes bytes of the
// stream, so a count past the end of the stream fails at the first missing item.
int32_t ReadEntryCount(TStream& Stream, int32_t Code) {
  const int32_t count = ReadI32(Stream, Code);
  // 0 is a valid count and reads no entries.
  if (count < 0) RaiseBadSize(Code, count);
  return count;
}

bool HasBLOBItems(const TVLMFieldDef& Field) {
  // Tells whether the field's stream form carries the BLOB items (algorithm, level, block size).
  // Varchar fields carry them only from kVLMFormatVersionVarcharBLOBItems on, so the field's
  // FormatVersion must equal the stream's before saving or loading, as TVLMFieldDefs ensures.
  return IsBLOBFieldType(Field.BaseFieldType) ||
         (IsVarcharFieldType(Field.BaseFieldType) &&
          Field.FormatVersion >= kVLMFormatVersionVarcharBLOBItems);
}

}  // namespace

// ---- Base part ----------------------------------------------------------------------------

// The stream forms of the definitions the most-updated data holds, for either sink.
namespace {

template <class TSink>
void PutMetaObject(TSink& Sink, const TVLMMetaObjectDef& Def) {
  // This is the meta-object form every definition begins with: a name length byte, the name
  // characters, then the int32 object ID. TVLMMetaObjectDef::LoadFromStream reads it back in that
  // order.
  PutU8(Sink, static_cast<uint8_t>(Def.Name.size()), kCodeNameLength);
  PutChars(Sink, Def.Name.str(), kCodeNameChars);
  PutI32(Sink, Def.ObjectId, kCodeObjectId.Write);
}

template <class TSink>
void PutSequence(TSink& Sink, const TVLMSequenceDef& Def) {
  PutMetaObject(Sink, Def);
  // The sequence items follow the meta-object part in this order, and
  // TVLMSequenceDef::LoadFromStream reads them in the same order.
  PutU8(Sink, Def.ValueType, kCodeSeqValueType);
  PutI64(Sink, Def.MinValue, kCodeSeqMinValue);
  PutI64(Sink, Def.MaxValue, kCodeSeqMaxValue);
  PutI64(Sink, Def.Value, kCodeSeqValue);
  PutI64(Sink, Def.Increment, kCodeSeqIncrement);
  PutU8(Sink, Def.Cycled ? 1 : 0, kCodeSeqCycled);
}

template <class TSink>
void PutIndex(TSink& Sink, const TVLMIndexDef& Def) {
  PutMetaObject(Sink, Def);
  PutU8(Sink, Def.IndexType, kCodeIndexType);
  PutU8(Sink, Def.Unique ? 1 : 0, kCodeIndexUnique);
  PutU8(Sink, Def.Primary ? 1 : 0, kCodeIndexPrimary);
  // The column count comes before the root page number, and the columns follow both.
  // TVLMIndexDef::LoadFromStream reads them in this order.
  PutI32(Sink, Def.GetColumnCount(), kCodeIndexColumnCount.Write);
  PutI32(Sink, Def.RootPageNo, kCodeIndexRootPage.Write);
  for (int32_t i = 0; i < Def.GetColumnCount(); ++i) {
    const TVLMIndexColumn& column = Def.GetIndexColumn(i);
    // Checked per column as it is reached, so with a stream sink the columns before a refused one
    // are already written when ERangeError passes.
    if (column.FieldName.empty() || column.FieldName.size() > kVLMShortStringMaxLength) {
      throw ERangeError();
    }
    PutU8(Sink, static_cast<uint8_t>(column.FieldName.size()), kCodeIndexColumnNameLength);
    PutChars(Sink, column.FieldName, kCodeIndexColumnNameChars);
    PutU8(Sink, column.Descending ? 1 : 0, kCodeIndexColumnDescending);
    PutU8(Sink, column.CaseInsensitive ? 1 : 0, kCodeIndexColumnCaseInsensitive);
  }
}

template <class TSink>
void PutIndexDefs(TSink& Sink, const TVLMIndexDefs& Defs) {
  // Temporary indexes are not saved: the count covers the others only, and the loader marks each
  // loaded index as not temporary. Example: with three indexes where the second is temporary, the
  // count is 2, followed by the first and third.
  int32_t saved = 0;
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    if (!Defs.GetIndexDef(i)->Temporary) ++saved;
  }
  PutI32(Sink, saved, kCodeIndexDefsCountWrite);
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TVLMIndexDef& index = *Defs.GetIndexDef(i);
    if (!index.Temporary) PutIndex(Sink, index);
  }
}

// The sequence of auto-increment field i of FieldDefs, or nil for a field of another type.
// Failure: 30013 when the field's sequence is not in SequenceDefs.
const TVLMSequenceDef* AutoincSequence(const TVLMFieldDefs& FieldDefs,
                                       const TVLMSequenceDefs& SequenceDefs, int32_t i) {
  // Returns nil for fields whose advanced type is not auto-increment; only those link to a
  // sequence.
  const TVLMFieldDef& field = *FieldDefs.GetDef(i);
  if (!IsAutoincFieldType(field.AdvancedFieldType)) return nullptr;
  const TVLMSequenceDef* sequence = SequenceDefs.GetSequenceDefByObjectId(field.SequenceObjectId);
  if (sequence == nullptr) {
    // Raised with the field's sequence object ID.
    throw EVLMException(30013, ErrorGSequenceIdNotFound, field.SequenceObjectId);
  }
  return sequence;
}

// Whether an auto-increment field before field i links to `sequence` (written there).
bool SequenceMetBefore(const TVLMFieldDefs& FieldDefs, const TVLMSequenceDefs& SequenceDefs,
                       int32_t i, const TVLMSequenceDef& sequence) {
  // Looks up each earlier field's sequence again, so the work grows with the square of the field
  // count. Sequences match by object ID.
  for (int32_t j = 0; j < i; ++j) {
    const TVLMSequenceDef* earlier = AutoincSequence(FieldDefs, SequenceDefs, j);
    if (earlier != nullptr && earlier->ObjectId == sequence.ObjectId) return true;
  }
  return false;
}

template <class TSink>
void PutSequences(TSink& Sink, const TVLMFieldDefs& FieldDefs,
                  const TVLMSequenceDefs& SequenceDefs) {
  // Every field's sequence is found (or the failure raised) before anything is written.
  int32_t count = 0;
  // A sequence shared by several auto-increment fields is counted and written once, at the first
  // field that links to it. Example: fields A (sequence 7), B (integer), C (sequence 7) and D
  // (sequence 9) give a count of 2, then sequence 7, then sequence 9.
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const TVLMSequenceDef* sequence = AutoincSequence(FieldDefs, SequenceDefs, i);
    if (sequence != nullptr && !SequenceMetBefore(FieldDefs, SequenceDefs, i, *sequence)) ++count;
  }
  PutI32(Sink, count, kCodeSequencesCount.Write);
  // Stops once count sequences are written. It makes the same choices as the counting pass, so it
  // ends within the fields and the entries written match the count.
  for (int32_t i = 0, written = 0; written < count; ++i) {
    const TVLMSequenceDef* sequence = AutoincSequence(FieldDefs, SequenceDefs, i);
    if (sequence == nullptr || SequenceMetBefore(FieldDefs, SequenceDefs, i, *sequence)) continue;
    PutSequence(Sink, *sequence);
    ++written;
  }
}

}  // namespace

void AppendMostUpdatedBytes(const TVLMFieldDefs& FieldDefs, const TVLMSequenceDefs& SequenceDefs,
                            const TVLMIndexDefs& IndexDefs, std::vector<uint8_t>& Buffer,
                            size_t& Size) {
  // Works on a copy of Size and stores it back only after both parts were put. When a put throws
  // (ERangeError, 30013), Size still marks the end before the call, though Buffer may have grown
  // and bytes past Size may have changed.
  size_t size = Size;
  TBufferSink sink{Buffer, size};
  // Sequences come first, then the index definitions, each in its stream form.
  PutSequences(sink, FieldDefs, SequenceDefs);
  PutIndexDefs(sink, IndexDefs);
  Size = size;
}

void TVLMMetaObjectDef::SaveToStream(TStream& Stream) const {
  TStreamSink sink{Stream};
  PutMetaObject(sink, *this);
}

void TVLMMetaObjectDef::LoadFromStream(TStream& Stream) {
  // A byte length is at most 255, so the allocation is bounded without a further check; a length
  // of 0 reads an empty name.
  const int32_t length = ReadU8(Stream, kCodeNameLength);
  Name = ReadChars(Stream, length, kCodeNameChars);
  ObjectId = ReadI32(Stream, kCodeObjectId);
}

// ---- Sequence -----------------------------------------------------------------------------

void TVLMSequenceDef::SaveToStream(TStream& Stream) const {
  TStreamSink sink{Stream};
  PutSequence(sink, *this);
}

void TVLMSequenceDef::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  const uint8_t type = ReadU8(Stream, kCodeSeqValueType);
  // Value types up to and including bftBFile are accepted; a refused type is reported as text.
  if (type > bftBFile) {
    throw EVLMException(kCodeSeqValueType.Read, ErrorGUnknownDataType, IntToStr(type));
  }
  ValueType = static_cast<TVLMBaseFieldType>(type);
  MinValue = ReadI64(Stream, kCodeSeqMinValue);
  MaxValue = ReadI64(Stream, kCodeSeqMaxValue);
  Value = ReadI64(Stream, kCodeSeqValue);
  Increment = ReadI64(Stream, kCodeSeqIncrement);
  Cycled = ReadBool(Stream, kCodeSeqCycled);
}

// ---- Field --------------------------------------------------------------------------------

void TVLMFieldDef::SaveToStream(TStream& Stream) const {
  // This order sets the stream form. TVLMFieldDef::LoadFromStream reads the same items in the same
  // order and chooses the same branches from the types it read.
  TVLMMetaObjectDef::SaveToStream(Stream);
  WriteU8(Stream, BaseFieldType, kCodeFieldBaseType);
  WriteU8(Stream, AdvancedFieldType, kCodeFieldAdvancedType);
  WriteI32(Stream, Size, kCodeFieldSize);
  // Depends on FormatVersion matching the stream's format, so that the BLOB items are present on
  // both sides or on neither.
  if (HasBLOBItems(*this)) {
    WriteU8(Stream, static_cast<uint8_t>(BLOBCompressionAlgorithm), kCodeFieldBLOBAlgorithm);
    WriteU8(Stream, BLOBCompressionLevel, kCodeFieldBLOBLevel);
    WriteI32(Stream, BLOBBlockSize, kCodeFieldBLOBBlockSize);
  }
  // An auto-increment field stores its sequence link and settings instead of a default value;
  // every other field stores its default value.
  if (IsAutoincFieldType(AdvancedFieldType)) {
    WriteI32(Stream, SequenceObjectId, kCodeFieldSequenceId);
    WriteI64(Stream, AutoincIncrement, kCodeFieldAutoincIncrement);
    WriteI64(Stream, AutoincInitialValue, kCodeFieldAutoincInitial);
    WriteI64(Stream, AutoincMinValue, kCodeFieldAutoincMin);
    WriteI64(Stream, AutoincMaxValue, kCodeFieldAutoincMax);
    WriteBool(Stream, AutoincCycled, kCodeFieldAutoincCycled);
  } else {
    DefaultValue.SaveToStream(Stream);
  }
}

void TVLMFieldDef::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  const uint8_t base = ReadU8(Stream, kCodeFieldBaseType);
  // Unlike a sequence's value type, a field's base type must be below bftBFile, and bftUnknown is
  // refused as well.
  if (base == bftUnknown || base >= bftBFile) {
    throw EVLMException(kCodeFieldBaseType.Read, ErrorGUnknownDataType, IntToStr(base));
  }
  BaseFieldType = static_cast<TVLMBaseFieldType>(base);
  const uint8_t advanced = ReadU8(Stream, kCodeFieldAdvancedType);
  if (advanced == aftUnknown || advanced >= AdvancedFieldTypeCount) {
    throw EVLMException(kCodeFieldAdvancedType.Read, ErrorGUnknownDataType, IntToStr(advanced));
  }
  AdvancedFieldType = static_cast<TVLMAdvancedFieldType>(advanced);
  const int32_t size = ReadI32(Stream, kCodeFieldSize);
  // Checked before RecalcDataSizes, so a negative size never reaches it.
  if (size < 0) RaiseBadSize(kCodeFieldSize.Read, size);
  Size = size;
  try {
    // RecalcDataSizes derives the field's sizes from Size. An integer overflow there (EIntError)
    // is reported as a bad field size under the same read code.
    RecalcDataSizes();
  } catch (const EIntError&) {
    RaiseBadSize(kCodeFieldSize.Read, size);  // the memory size passes int32
  }
  if (HasBLOBItems(*this)) {
    BLOBCompressionAlgorithm =
        static_cast<TVLMCompressionAlgorithm>(ReadU8(Stream, kCodeFieldBLOBAlgorithm));
    BLOBCompressionLevel = ReadU8(Stream, kCodeFieldBLOBLevel);
    const int32_t blockSize = ReadI32(Stream, kCodeFieldBLOBBlockSize);
    // Only the block size is range-checked among the BLOB items.
    if (blockSize < 0) RaiseBadSize(kCodeFieldBLOBBlockSize.Read, blockSize);
    BLOBBlockSize = blockSize;
  }
  // Cleared to the loaded base type before the branch, so an auto-increment field ends with an
  // empty default of its type and any earlier default is dropped.
  DefaultValue.Clear(BaseFieldType);
  if (IsAutoincFieldType(AdvancedFieldType)) {
    SequenceObjectId = ReadI32(Stream, kCodeFieldSequenceId);
    AutoincIncrement = ReadI64(Stream, kCodeFieldAutoincIncrement);
    AutoincInitialValue = ReadI64(Stream, kCodeFieldAutoincInitial);
    AutoincMinValue = ReadI64(Stream, kCodeFieldAutoincMin);
    AutoincMaxValue = ReadI64(Stream, kCodeFieldAutoincMax);
    AutoincCycled = ReadBool(Stream, kCodeFieldAutoincCycled);
  } else {
    DefaultValue.LoadFromStream(Stream);
  }
}

// ---- Index --------------------------------------------------------------------------------

void TVLMIndexDef::SaveToStream(TStream& Stream) const {
  TStreamSink sink{Stream};
  PutIndex(sink, *this);
}

void TVLMIndexDef::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  // Only non-temporary indexes are ever written, so each loaded one is marked as not temporary.
  Temporary = false;
  IndexType = static_cast<TVLMIndexType>(ReadU8(Stream, kCodeIndexType));
  Unique = ReadBool(Stream, kCodeIndexUnique);
  Primary = ReadBool(Stream, kCodeIndexPrimary);
  // Read before the root page, matching PutIndex.
  const int32_t count = ReadEntryCount(Stream, kCodeIndexColumnCount.Read);
  RootPageNo = ReadI32(Stream, kCodeIndexRootPage);
  // Drops the columns of any previous content. On a failure within the loop, the columns read so
  // far stay.
  FColumns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVLMIndexColumn column;
    const int32_t length = ReadU8(Stream, kCodeIndexColumnNameLength);
    // Zero-length column names are refused because PutIndex never writes them; the byte itself
    // bounds the rest to 255.
    if (length == 0) RaiseBadSize(kCodeIndexColumnNameLength.Read, length);
    column.FieldName = ReadChars(Stream, length, kCodeIndexColumnNameChars);
    column.Descending = ReadBool(Stream, kCodeIndexColumnDescending);
    column.CaseInsensitive = ReadBool(Stream, kCodeIndexColumnCaseInsensitive);
    FColumns.push_back(std::move(column));
  }
}

// ---- NOT NULL and CHECK -------------------------------------------------------------------

namespace {

// Shared by NOT NULL and CHECK: the three object IDs come first, then the three names. Each item
// has its own code from Codes, so a failure names the constraint kind.
void SaveNotNullItems(const TVLMConstraintDefNotNull& Def, TStream& Stream,
                      const TVLMNotNullCodes& Codes) {
  WriteI32(Stream, Def.Pair1.ObjectId, Codes.Pair1Id);
  WriteI32(Stream, Def.Pair2.ObjectId, Codes.Pair2Id);
  WriteI32(Stream, Def.FieldPair.ObjectId, Codes.FieldPairId);
  WriteByteCountedName(Stream, Def.Pair1.Name, Codes.Pair1Count, Codes.Pair1Name);
  WriteByteCountedName(Stream, Def.Pair2.Name, Codes.Pair2Count, Codes.Pair2Name);
  WriteByteCountedName(Stream, Def.FieldPair.Name, Codes.FieldPairCount, Codes.FieldPairName);
}

void LoadNotNullItems(TVLMConstraintDefNotNull& Def, TStream& Stream,
                      const TVLMNotNullCodes& Codes) {
  // Read in the same order SaveNotNullItems writes them.
  Def.Pair1.ObjectId = ReadI32(Stream, Codes.Pair1Id);
  Def.Pair2.ObjectId = ReadI32(Stream, Codes.Pair2Id);
  Def.FieldPair.ObjectId = ReadI32(Stream, Codes.FieldPairId);
  Def.Pair1.Name = ReadByteCountedName(Stream, Codes.Pair1Count, Codes.Pair1Name);
  Def.Pair2.Name = ReadByteCountedName(Stream, Codes.Pair2Count, Codes.Pair2Name);
  Def.FieldPair.Name = ReadByteCountedName(Stream, Codes.FieldPairCount, Codes.FieldPairName);
}

}  // namespace

void TVLMConstraintDefNotNull::SaveToStream(TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  SaveNotNullItems(*this, Stream, kCodesNotNull);
}

void TVLMConstraintDefNotNull::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  LoadNotNullItems(*this, Stream, kCodesNotNull);
}

void TVLMConstraintDefCheck::SaveToStream(TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  // The CHECK form is the NOT NULL form under the CHECK codes, followed by the minimum and maximum
  // values in their own stream forms.
  SaveNotNullItems(*this, Stream, kCodesCheck);
  MinValue.SaveToStream(Stream);
  MaxValue.SaveToStream(Stream);
}

void TVLMConstraintDefCheck::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  LoadNotNullItems(*this, Stream, kCodesCheck);
  MinValue.LoadFromStream(Stream);
  MaxValue.LoadFromStream(Stream);
}

// ---- UNIQUE and PRIMARY KEY ---------------------------------------------------------------

void TVLMConstraintDefUnique::SaveToStream(TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  // Object IDs come first, then the names as int32-counted short strings, then the int32 column
  // count and, per column, its field ID and name. LoadFromStream mirrors this order.
  WriteI32(Stream, Pair1.ObjectId, kCodeUniquePair1Id);
  WriteI32(Stream, Pair2.ObjectId, kCodeUniquePair2Id);
  WriteI32(Stream, IndexPair.ObjectId, kCodeUniqueIndexPairId);
  WriteIntCountedName(Stream, Pair1.Name, kCodeUniquePair1Count, kCodeUniquePair1Name);
  WriteIntCountedName(Stream, Pair2.Name, kCodeUniquePair2Count, kCodeUniquePair2Name);
  WriteIntCountedName(Stream, IndexPair.Name, kCodeUniqueIndexPairCount, kCodeUniqueIndexPairName);
  WriteI32(Stream, static_cast<int32_t>(Columns.size()), kCodeUniqueColumnCount);
  for (const TVLMConstraintColumn& column : Columns) {
    WriteI32(Stream, column.FieldObjectId, kCodeUniqueColumnId);
    WriteIntCountedName(Stream, column.FieldName, kCodeUniqueColumnNameCount,
                        kCodeUniqueColumnName);
  }
}

void TVLMConstraintDefUnique::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  Pair1.ObjectId = ReadI32(Stream, kCodeUniquePair1Id);
  Pair2.ObjectId = ReadI32(Stream, kCodeUniquePair2Id);
  IndexPair.ObjectId = ReadI32(Stream, kCodeUniqueIndexPairId);
  Pair1.Name = ReadIntCountedName(Stream, kCodeUniquePair1Count, kCodeUniquePair1Name);
  Pair2.Name = ReadIntCountedName(Stream, kCodeUniquePair2Count, kCodeUniquePair2Name);
  IndexPair.Name = ReadIntCountedName(Stream, kCodeUniqueIndexPairCount, kCodeUniqueIndexPairName);
  // A negative count is refused. Each column then needs its own bytes, so a large count fails at
  // the first missing column.
  const int32_t count = ReadEntryCount(Stream, kCodeUniqueColumnCount.Read);
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVLMConstraintColumn column;
    column.FieldObjectId = ReadI32(Stream, kCodeUniqueColumnId);
    column.FieldName =
        ReadIntCountedName(Stream, kCodeUniqueColumnNameCount, kCodeUniqueColumnName);
    Columns.push_back(std::move(column));
  }
}

// ---- FOREIGN KEY and its action entry -----------------------------------------------------

void TVLMConstraintDefForeignKeyAction::SaveToStream(TStream& Stream) const {
  TVLMMetaObjectDef::SaveToStream(Stream);
  // Here each name comes before its object ID, unlike UNIQUE, and names are an int32 length plus
  // characters with no length byte.
  WriteLengthName(Stream, Pair1.Name, kCodeFKPair1NameLength, kCodeFKPair1NameChars);
  WriteI32(Stream, Pair1.ObjectId, kCodeFKPair1Id);
  WriteLengthName(Stream, Pair2.Name, kCodeFKPair2NameLength, kCodeFKPair2NameChars);
  WriteI32(Stream, Pair2.ObjectId, kCodeFKPair2Id);
  WriteU8(Stream, OnDeleteAction, kCodeFKOnDelete);
  WriteU8(Stream, OnUpdateAction, kCodeFKOnUpdate);
  WriteU8(Stream, MatchType, kCodeFKMatchType);
  WriteI32(Stream, static_cast<int32_t>(Columns.size()), kCodeFKColumnCount);
  for (const TVLMConstraintColumn& column : Columns) {
    WriteI32(Stream, column.FieldObjectId, kCodeFKColumnId);
    WriteLengthName(Stream, column.FieldName, kCodeFKColumnNameLength, kCodeFKColumnNameChars);
  }
}

void TVLMConstraintDefForeignKeyAction::LoadFromStream(TStream& Stream) {
  TVLMMetaObjectDef::LoadFromStream(Stream);
  Pair1.Name = ReadLengthName(Stream, kCodeFKPair1NameLength, kCodeFKPair1NameChars);
  Pair1.ObjectId = ReadI32(Stream, kCodeFKPair1Id);
  Pair2.Name = ReadLengthName(Stream, kCodeFKPair2NameLength, kCodeFKPair2NameChars);
  Pair2.ObjectId = ReadI32(Stream, kCodeFKPair2Id);
  OnDeleteAction = static_cast<TVLMConstraintForeignKeyAction>(ReadU8(Stream, kCodeFKOnDelete));
  OnUpdateAction = static_cast<TVLMConstraintForeignKeyAction>(ReadU8(Stream, kCodeFKOnUpdate));
  MatchType = static_cast<TVLMConstraintForeignKeyMatchType>(ReadU8(Stream, kCodeFKMatchType));
  const int32_t count = ReadEntryCount(Stream, kCodeFKColumnCount.Read);
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVLMConstraintColumn column;
    column.FieldObjectId = ReadI32(Stream, kCodeFKColumnId);
    column.FieldName = ReadLengthName(Stream, kCodeFKColumnNameLength, kCodeFKColumnNameChars);
    Columns.push_back(std::move(column));
  }
}

// ---- Collections --------------------------------------------------------------------------

void TVLMMetaObjectDefs::WriteCount(TStream& Stream, int32_t Count, int32_t WriteCode) {
  // Every collection writes its count as int32 through this method.
  WriteI32(Stream, Count, WriteCode);
}

int32_t TVLMMetaObjectDefs::ReadCount(TStream& Stream, int32_t ReadCode) {
  // FLoadedCount keeps the count as read from the stream, before any entry is loaded.
  FLoadedCount = ReadEntryCount(Stream, ReadCode);
  return FLoadedCount;
}

void TVLMMetaObjectDefs::SaveToStream(TStream& Stream) {
  // The base collection writes only its count, and its LoadFromStream reads only the count after
  // clearing.
  WriteCount(Stream, GetCount(), kCodeDefsCount.Write);
}

void TVLMMetaObjectDefs::LoadFromStream(TStream& Stream) {
  Clear();
  ReadCount(Stream, kCodeDefsCount.Read);
}

void TVLMFieldDefs::SaveToStream(TStream& Stream) {
  WriteCount(Stream, GetCount(), kCodeDefsCount.Write);
  for (int32_t i = 0; i < GetCount(); ++i) {
    TVLMFieldDef& field = *GetDef(i);
    // Each field takes the collection's format version before it is written, which is why this
    // method changes the fields; HasBLOBItems depends on it.
    field.FormatVersion = FormatVersion;
    field.SaveToStream(Stream);
  }
}

void TVLMFieldDefs::LoadFromStream(TStream& Stream) {
  Clear();
  const int32_t count = ReadCount(Stream, kCodeDefsCount.Read);
  for (int32_t i = 0; i < count; ++i) {
    auto field = std::make_unique<TVLMFieldDef>();
    // Set before loading, so the field reads the BLOB items exactly when a field saved at that
    // version wrote them.
    field->FormatVersion = FormatVersion;
    field->LoadFromStream(Stream);
    // A field is appended only after it loaded in full. A field that fails is freed by its
    // unique_ptr, and the fields before it stay in the collection.
    AppendOwned(std::move(field));
  }
}

void TVLMIndexDefs::SaveToStream(TStream& Stream) {
  TStreamSink sink{Stream};
  PutIndexDefs(sink, *this);
}

void TVLMIndexDefs::LoadFromStream(TStream& Stream) {
  Clear();
  // Reads the count written by PutIndexDefs, which covers only non-temporary indexes.
  const int32_t count = ReadCount(Stream, kCodeDefsCount.Read);
  for (int32_t i = 0; i < count; ++i) {
    auto index = std::make_unique<TVLMIndexDef>();
    index->LoadFromStream(Stream);
    AppendOwned(std::move(index));
  }
}

void TVLMConstraintDefs::SaveToStream(TStream& Stream) {
  WriteCount(Stream, GetCount(), kCodeDefsCount.Write);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TVLMConstraintDef& def = *GetDef(i);
    // Each definition is preceded by its constraint type byte, which the loader uses to choose the
    // kind to create.
    WriteU8(Stream, def.GetConstraintType(), kCodeConstraintType);
    def.SaveToStream(Stream);
  }
}

void TVLMConstraintDefs::LoadFromStream(TStream& Stream) {
  Clear();
  const int32_t count = ReadCount(Stream, kCodeDefsCount.Read);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t type = ReadU8(Stream, kCodeConstraintType);
    TVLMConstraintDef* def = nullptr;
    switch (type) {
      case ctPK:
        def = AddPK();
        break;
      case ctFK:
        def = AddFK();
        break;
      case ctUnique:
        def = AddUnique();
        break;
      case ctNotNull:
        def = AddNotNull();
        break;
      case ctCheck:
        def = AddCheck();
        break;
      case ctFKAction:
        def = AddFKAction();
        break;
      default:
        // An unknown type byte stops the load with the type's number, before any bytes of that
        // definition are read.
        throw EVLMException(kCodeUnknownConstraintType, ErrorGUnknownConstrainType,
                            static_cast<int32_t>(type));
    }
    // def is not nil here, because every case either assigned it or raised.
    def->LoadFromStream(Stream);
  }
}

// ---- The sequence stream ------------------------------------------------------------------

void SaveSequencesToStream(const TVLMFieldDefs& FieldDefs, const TVLMSequenceDefs& SequenceDefs,
                           TStream& Stream) {
  TStreamSink sink{Stream};
  // Writes the same form as the sequences part of AppendMostUpdatedBytes, straight to the stream.
  PutSequences(sink, FieldDefs, SequenceDefs);
}

void LoadSequencesFromStream(TVLMSequenceDefs& SequenceDefs, TStream& Stream) {
  // Cleared before reading, so after a failure the collection holds only the sequences read so
  // far.
  SequenceDefs.Clear();
  // The count must be non-negative, and each entry reads its own bytes, so a count past the
  // stream's end fails at the first missing sequence.
  const int32_t count = ReadEntryCount(Stream, kCodeSequencesCount.Read);
  for (int32_t i = 0; i < count; ++i) SequenceDefs.AddCreated()->LoadFromStream(Stream);
}
