// The in-memory table stream "VMS1": one table of the "MEMORY" database (VLMMemEngine.h) saved
// to a stream as one self-contained unit and loaded back: its name, sequences, field,
// constraint and index definitions, index pages and every record with its BLOB values,
// optionally compressed as one block. TVLMMemoryTableData::SaveTableToStream and
// LoadTableFromStream (declared in VLMMemEngine.h, block "stream") read and write it.
//
// Layout, from the position at which saving began. Integers are little-endian
// (platform/ByteOrder.h); the version is an IEEE 754 double.
//
// 1. Header, 43 bytes, moved in one piece (written 10156, read 10160):
//   offset | size | meaning
//   -------+------+-----------------------------------------------------------------------
//   0      | 4    | signature, the characters "VMS1"
//   4      | 8    | format version, double: 4.2 when written
//   12     | 8    | record count, int64 (the record manager's count when saving)
//   20     | 8    | body size before compression, int64; 0 when the body is not compressed
//   28     | 8    | reserved, 0
//   36     | 4    | block size, u32: the number of compressed bytes after the object-ID value
//          |      | when the body is compressed; otherwise the int32 argument of saving
//   40     | 1    | compression algorithm (TVLMCompressionAlgorithm; 0 = none)
//   41     | 1    | compression level; a requested level 0 is written, and used, as 1
//   42     | 1    | table-name length N
// 2. 43         N   the table name (written 10157, read 10163)
// 3. 43 + N     8   the database's object-ID generator value when saving, int64 (10416 / 10417)
// 4. 51 + N         the body: as it is without compression; compressed as one buffer with the
//                   header's algorithm and level otherwise (the block-size number of bytes;
//                   written 10156, read 10160). Before compression the body is:
//    4.1 the sequences: int32 count (10205 / 10218), then each TVLMSequenceDef;
//    4.2 the field definitions (a TVLMFieldDefs collection at format version 4.2);
//    4.3 the constraint definitions (TVLMConstraintDefs);
//    4.4 the index definitions (TVLMIndexDefs), then the memory page store of the index pages
//        (VLMMemPageManager.h);
//    4.5 only when the record count is above 0: the record manager's state
//        (VLMMemRecordManager.h), then every record in slot order: its record buffer (the
//        table's record buffer size; written 10200 without BLOB fields, else 10197; read 10201),
//        then one BLOB entry per non-null BLOB field of that record, in field order:
//          offset | size | meaning
//          -------+------+----------------------------------------------------------------
//          0      | 12   | the value block's header (VLMBLOBValues.h: uncompressed size,
//                 |      | chain block size, chain block count), copied unchanged
//          12     | 8    | data length D, int64: the block's bytes after its header
//          20     | D    | the block's data bytes
//        (the 20 header bytes written 10198, read 10203; the data written 10199, read 10204).
//        In a stored record a non-null BLOB field's 8 slot bytes hold, instead of the block
//        handle, the int64 position of its entry in the stream that holds the body: the
//        output stream itself when the body is not compressed, the body (from 0) when it is.
//        The first entry lies right after its record buffer, each further one right after
//        the previous entry, and the next record right after the last entry.
// Definitions use the metadata stream's layouts and codes (VLMMetadataFormat.h).
//
// Loading trusts nothing it reads. Checked in this order, each before anything of the table
// changes and before anything is allocated by the value checked:
//   10160  the header cut short
//   10161  "Invalid signature = %s. Should be %s": the signature is not "VMS1"
//   10162, 10443, 10454, 10455  "Invalid version number = %f. Should be %f": the version is
//          above 4.2001 or not a number (10162), below 1.0001 (10443), below 1.010001 (10454),
//          below 1.020001 (10455). Every other version is read with the 4.2 layout.
//   10160  "Cannot read from stream. ReadSize = %d": a record count outside 0..INT32_MAX
//   10160  "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d": an algorithm
//          that is none of the four
//   10160  "ReadSize", with compression: a body size outside 1..INT32_MAX or above what the
//          algorithm can make of the block (1040 bytes per compressed byte for zlib, 2 000 000
//          for bzip2, 4096 for PPM)
//   10163  the name cut short
//   10417  the object-ID value cut short, or ("ReadSize") outside 0..INT32_MAX
//   10160  "ReadSize", with compression: a block size of 0, above INT32_MAX or beyond the
//          stream's remaining bytes
//   -- VLMReadMemTableStreamHeader ends here --
//   10160  with compression: the block cut short, or "Decompress buffer failed" when it does
//          not decompress to exactly the body size (damaged data)
//   the definitions' and the page store's own checks (VLMMetadataFormat.h, VLMMemPageManager.h)
//   10131  a table without fields
//   10201  "ReadSize": a record count whose record buffers cannot fit in the rest of the body
//   the record manager state's checks (VLMMemRecordManager.h: it allocates at most 8 slots per
//          bitmap byte of the stream), and 10454 / 10847 when the state holds fewer slots
//          than records
//   10201  a record cut short
//   10202  "Cannot set stream position to %d. Position = %d, Size = %d": a BLOB entry whose
//          stored position is not where the entry lies (so every byte of the body is read at
//          most once, and a table saved at another position of another stream is refused)
//   10203  the entry header cut short, or ("ReadSize") a data length below 0, beyond the
//          body's remaining bytes or making a block above 2 GiB - 1
//   10204  the data cut short
// Any other error inside the body (an arithmetic overflow of a damaged record layout) is
// raised as EVLMException 10160 with its own text. Memory: the allocations of a load are
// bounded by the stream's bytes: the body by the ratios above, the records by the record
// manager's rule, each BLOB block by its entry's bytes.
//
// Saving failures: 10153 (the base's open check); 10258 "Nil pointer occured" for a table
// whose managers do not exist; 10196 "Nil pointer occured" for a non-null BLOB field without a
// block; 10156 "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"
// for an algorithm that is none of the four or a compressor that produced nothing; the
// compressors' own errors for a level they refuse (ECompressionError, EBZCompressionError,
// ERangeError); the write codes above. With compression nothing reaches the output stream
// before the body was compressed; without it, what was written before a failure stays.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/VLMCompression.h"
#include "platform/Classes.h"

// Codes.
inline constexpr int32_t kVLMCodeLoadNameTaken = 11170;  // the stream's name is another table's

// Offsets of the header.
inline constexpr int32_t kVMS1SignatureOffset = 0;
inline constexpr int32_t kVMS1VersionOffset = 4;
inline constexpr int32_t kVMS1RecordCountOffset = 12;
inline constexpr int32_t kVMS1UncompressedSizeOffset = 20;
inline constexpr int32_t kVMS1ReservedOffset = 28;
inline constexpr int32_t kVMS1BlockSizeOffset = 36;
inline constexpr int32_t kVMS1AlgorithmOffset = 40;
inline constexpr int32_t kVMS1LevelOffset = 41;
inline constexpr int32_t kVMS1NameLengthOffset = 42;
inline constexpr int32_t kVMS1HeaderSize = 43;
inline constexpr int32_t kVMS1ObjectIdValueSize = 8;

// Offsets of a BLOB entry.
inline constexpr int32_t kVMS1BLOBEntryBlockHeaderOffset = 0;
inline constexpr int32_t kVMS1BLOBEntryDataLengthOffset = 12;
inline constexpr int32_t kVMS1BLOBEntryHeaderSize = 20;

inline constexpr char kVMS1Signature[] = "VMS1";
inline constexpr double kVMS1FormatVersion = 4.2;

// The header, the name and the object-ID value of a "VMS1" stream.
struct TVLMMemTableStreamHeader {
  double Version = kVMS1FormatVersion;
  int64_t RecordCount = 0;
  int64_t UncompressedSize = 0;
  uint32_t BlockSize = 0;
  TVLMCompressionAlgorithm Algorithm = acaNone;
  uint8_t Level = 1;
  std::string TableName;
  int64_t ObjectIdValue = 0;
};

// Reads the header, the name and the object-ID value at the stream's position and checks them
// as loading does (the list above, as far as VLMReadMemTableStreamHeader). The stream is left
// after the object-ID value. Failure: those codes.
TVLMMemTableStreamHeader VLMReadMemTableStreamHeader(TStream& Stream);

// The same, but the stream is put back where it was, also when an error passes. A caller that
// is about to replace an existing table by a loaded one checks the stream with this first.
TVLMMemTableStreamHeader VLMPeekMemTableStreamHeader(TStream& Stream);

// Loading contract (TVLMMemoryTableData::LoadTableFromStream(Cursor, Stream)), for the cursor
// that calls it:
//   - Requires: Cursor is not nil (11607); no cursor has the table open (10152). The table may
//     be new (no managers yet) or hold a table. The table takes the stream's name: a name that
//     another table of the database has is refused (11170, ErrorLTableExists) before anything
//     changes, also when the table is loaded in place.
//   - What was read is checked before it is taken (VLMCheckLoadedTable, VLMTableLoadCheck.h; each
//     BLOB value with VLMCheckStoredBLOBValue, VLMBLOBValues.h), so that every table a load
//     accepts opens, reads and can be deleted.
//   - All or nothing. The header is checked before anything of the table changes; the body is
//     read into fresh managers and a fresh page store. Only when every record is in place do
//     they replace the table's (whose records' BLOB values are then released), the table takes
//     the stream's name and the database's object-ID generator is raised to the stream's
//     value. When anything fails, the table is exactly as it was before the call (managers,
//     records, BLOB values, index pages, name), the BLOB values of the partly read records are
//     released, the table's lock is left and the error passes on.
//   - The table never drops or frees itself here: the caller stays its one owner. A caller
//     that made a table only to load into it drops and frees it after the call returned with
//     the error (the lock is already released then); it must not be freed while the call runs.
//   - To keep the previous contents of a table when the stream is damaged, a caller loads into
//     the existing table object itself, or into a new one that it adds to the database only
//     after success; deleting the existing table before the load would lose it on any error
//     in the body, which VLMPeekMemTableStreamHeader cannot foresee.
//   - The stream is left after the compressed bytes, or after the last record or BLOB entry.
