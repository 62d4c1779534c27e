/*
 * Reads back each table's definitions and stored values as an open and a read of the table would,
 * and reports what fails. CheckTableValues skips tables whose metadata, most-updated or PFS-map
 * file is unsound, or that have neither most-updated data nor records. CheckDefinitions then loads
 * the field definitions that the row walk and the BLOB reads use. The walk loads each record, and
 * ReadBLOB reads each of its BLOB values to the end. One record's failures are joined into one
 * report, and the walk goes on unless it cannot step past that record.
 */
#include "engine/disk/VLMTableValuesCheck.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMMetadataFormat.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMCheckedRowWalk.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMPfsMapFile.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/Classes.h"
#include "platform/Format.h"

namespace {

// The code a damaged stored BLOB value is refused with while it is read back here.
constexpr int32_t kCheckedBLOBCode = 10631;

// Copies the bytes into the stream and rewinds it, so each loader starts at the first byte; empty
// bytes write nothing and leave the stream empty.
void LoadInto(TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

// The table's definitions as its open loads them; the field definitions, false when they do
// not load (reported).
bool CheckDefinitions(TVLMCheckContext& context, const TVLMCheckedTable& table,
                      TVLMFieldDefs& fields) {
  const std::string name = table.Item.Name.str();
  // Any exception of the loads, of the trailing-bytes test or of the field count is reported
  // against the metadata file's first page, and the table's values are then not walked. Example: a
  // 100-byte stream left at position 96 reports "4 bytes follow the definitions".
  try {
    TMemoryStream stream;
    LoadInto(stream, table.Metadata.Data);
    TVLMBaseFieldManager manager(nullptr, nullptr);
    manager.FormatVersion = context.PageManager().HeaderVersion();
    manager.LoadFromStream(stream);
    TVLMConstraintDefs constraints;
    constraints.LoadFromStream(stream);
    if (stream.GetPosition() != stream.GetSize())
      throw EVLMException(kCheckedBLOBCode, Format("%d bytes follow the definitions",
                                                   stream.GetSize() - stream.GetPosition()));
    fields.Assign(manager.FieldDefs);
    // Offsets are recomputed after the copy; ReadBLOB finds each BLOB reference at its field's
    // MemoryOffset in the record buffer.
    fields.RecalcFieldOffsets();
    if (fields.GetCount() == 0) throw EVLMException(kCheckedBLOBCode, "the table has no fields");
  } catch (const std::exception& e) {
    context.Report().Add(
        Format("the definitions of table '%s' in its metadata file do not load: %s", name,
               std::string(e.what())),
        {table.Metadata.FirstPageNo});
    return false;
  }
  if (table.MostUpdated.Data.empty()) return true;
  // This failure is reported against the most-updated file's first page, but the field definitions
  // did load, so the answer stays true and the records are still walked.
  try {
    TMemoryStream stream;
    LoadInto(stream, table.MostUpdated.Data);
    TVLMSequenceDefs sequences;
    LoadSequencesFromStream(sequences, stream);
    TVLMIndexDefs indexes;
    indexes.LoadFromStream(stream);
  } catch (const std::exception& e) {
    context.Report().Add(
        Format("the definitions of table '%s' in its most-updated file do not load: %s", name,
               std::string(e.what())),
        {table.MostUpdated.FirstPageNo});
  }
  return true;
}

// Reads the BLOB value of the field whose slot in Buffer names it, to its end.
void ReadBLOB(TVLMDiskRecordManager& rows, const TVLMFieldDef& field, const uint8_t* buffer) {
  // Rebuilds a memory block from the stored value: BlobTag at byte 0 and DataSize at byte 4, then
  // the stored bytes at kVLMBLOBBlockDataOffset. VLMStoredBLOBDescriptor derives the descriptor
  // from that block, raising kCheckedBLOBCode for damage.
  std::vector<uint8_t> bytes;
  const TVLMPartialTemporaryBLOBDescriptor stored = rows.ReadBLOBValue(
      kDatabaseCheckerSessionID, VLMLoadBLOBReference(buffer + field.MemoryOffset), bytes);
  std::vector<uint8_t> block(static_cast<size_t>(kVLMBLOBBlockDataOffset) + bytes.size());
  StoreLE32(block.data(), stored.BlobTag);
  StoreLEInt64(block.data() + 4, stored.DataSize);
  if (!bytes.empty())
    std::copy(bytes.begin(), bytes.end(), block.begin() + kVLMBLOBBlockDataOffset);
  const TVLMBLOBBlock view{block.data(), static_cast<uint32_t>(block.size())};
  const TVLMBLOBDescriptor descriptor = VLMStoredBLOBDescriptor(field, view, kCheckedBLOBCode);
  TMemoryStream raw;
  LoadInto(raw, bytes);
  TVLMCompressedBLOBStream stream(raw, descriptor, false, false);
  const int64_t size = stream.GetSize();
  // The bytes read are dropped, since only the exceptions of reading matter. Example: a
  // 150000-byte value is read as 65536, 65536 and 18928 bytes.
  std::vector<uint8_t> chunk(64 * 1024);
  for (int64_t done = 0; done < size;) {
    const auto count =
        static_cast<int32_t>(std::min<int64_t>(size - done, static_cast<int64_t>(chunk.size())));
    stream.ReadBuffer(chunk.data(), count);
    done += count;
  }
}

// Whether the table's page maps count records (the record totals of its PFS-map file).
bool CountsRecords(const TVLMCheckedTable& table) {
  const std::vector<uint8_t>& data = table.PFSMap.Data;
  // Items are scanned from kPFSMapItemsOffset, and a partial item at the end is not read; the
  // first non-zero record total answers true.
  for (size_t at = kPFSMapItemsOffset; at + kPFSMapItemSize <= data.size(); at += kPFSMapItemSize)
    if (LoadLEInt32(data.data() + at + kPFSMapItemRecordTotalOffset) != 0) return true;
  return false;
}

void CheckTableValues(TVLMCheckContext& context, const TVLMCheckedTable& table) {
  if (!table.Metadata.Sound || !table.MostUpdated.Sound || !table.PFSMap.Sound) return;
  // Every table the engine makes has most-updated data; a table with neither that nor records
  // has nothing an open would read (the file layer's own tables in its tests).
  if (table.MostUpdated.Data.empty() && !CountsRecords(table)) return;
  TVLMFieldDefs fields;
  if (!CheckDefinitions(context, table, fields)) return;
  const std::string name = table.Item.Name.str();
  TVLMCheckedRowWalk walk(context, table, fields);
  TVLMNavigationInfo& info = walk.Info;
  const std::vector<uint8_t>& buffer = walk.Buffer;
  // Each row once at most: the page count times the most rows a page holds bounds the walk.
  const int64_t bound = CheckedMul<int64_t>(context.PageCount(), 0x10000);
  for (int64_t read = 0; read <= bound; ++read) {
    std::string failure;
    // Where the walk stood before this step: whether it had left its first position, and the
    // record it was on.
    const bool started = !info.FirstPosition;
    const TVLMRecordID before = info.RecordID;
    try {
      if (!walk.Next()) break;
      for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TVLMFieldDef& field = *fields.GetDef(i);
        // Only BLOB fields whose null flag is clear are read; each field's failure is kept, and
        // the other fields are still read.
        if (!IsBLOBFieldType(field.BaseFieldType) || CheckNullFlag(i, buffer.data())) continue;
        try {
          ReadBLOB(walk.Rows(), field, buffer.data());
        } catch (const std::exception& e) {
          failure += Format("%sthe BLOB of field '%s' does not read: %s",
                            std::string(failure.empty() ? "" : "; "), field.Name.str(),
                            std::string(e.what()));
        }
      }
    } catch (const std::exception& e) {
      // A failure of the walk itself replaces any BLOB failures gathered for this record.
      failure = Format("its values do not read: %s", std::string(e.what()));
      // The walk cannot step past a record it could not place.
      if (info.FirstPosition || (started && info.RecordID == before)) {
        context.Report().Add(Format("the records of table '%s' cannot be read: %s", name, failure));
        return;
      }
    }
    // Each failing record gets one report that names its page and item, with that page as the
    // report's page reference.
    if (!failure.empty())
      context.Report().Add(Format("the record at page %d, item %d of table '%s': %s",
                                  static_cast<int64_t>(info.RecordID.PageNo),
                                  int32_t{info.RecordID.PageItemNo}, name, failure),
                           {static_cast<int64_t>(info.RecordID.PageNo)});
  }
}

}  // namespace

// Registers CheckTableValues as the per-table check named "table values".
TVLMDatabaseCheck VLMTableValuesCheck() {
  return VLMPerTableCheck("table values", "values", CheckTableValues);
}
