// Fuzz target: rows and their varchar and BLOB values loaded from damaged row and value pages.
//
// The target builds a sound database with 256-byte pages: a table of small rows (an integer, a
// zlib-compressed varchar of up to 400 characters and a BLOB) and a table of large rows (an
// integer, a plain varchar and 300 bytes), ten rows each, with values on shared pages and on
// chains. The input is applied as byte patches: each 3-byte record is a u16 little-endian index
// into the region made of every page the tables' maps list (whole pages, headers included; the
// index taken modulo the region's size) and the byte to write there. Then every row is walked to
// both ways, loaded, numbered, updated and deleted, a row is added, and the consistency checker
// runs.
// Checks: no crash, no hang (every walk ends within the page count), no write outside a record
// buffer (the guard bytes after each buffer stay), nothing but the engine's and the class
// library's exceptions, the page cache's invariants hold and the checker never raises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMTableData.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableFiles.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/foundation/VLMException.h"
#include "tests/fuzz/DiskFuzzSupport.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "platform/MemoryFile.h"

namespace {

// Passed to CreateAndOpenDatabase; at 256 bytes, varchars of up to 380 characters and the large
// table's 300-byte field exceed a page.
constexpr uint16_t kPageSize = 256;
constexpr int32_t kSession = 1;
// Each record buffer carries this many bytes after its MemorySize, filled with 0xA5, so that a
// write past the record shows up in CheckGuard.
constexpr size_t kGuard = 32;

using disk_fuzz::ApplyBytePatches;
using disk_fuzz::Check;

// Runs each fuzzed step through the shared helper under the one session every row operation here
// uses.
template <class F>
void Step(TVLMDiskPageManager& manager, F step) {
  disk_fuzz::Step(manager, kSession, step);
}

// MemorySize and DiskSize are filled by CreateTable, which takes them from the end of the last
// field.
struct TTable {
  TVLMTableListItem Item;
  TVLMFieldDefs Fields;
  std::unique_ptr<TVLMDiskRecordManager> Rows;
  int32_t MemorySize = 0;
  int32_t DiskSize = 0;
};

// The compression level is always 6; it takes effect only where an algorithm other than acaNone is
// given, here the small table's varchar.
void AddField(TVLMFieldDefs& fields, const char* name, TVLMAdvancedFieldType type, int32_t size,
              TVLMCompressionAlgorithm algorithm = acaNone) {
  TVLMFieldDef* field = fields.AddCreated();
  field->Name = name;
  field->SetFieldDefDataType(type, size);
  field->BLOBCompressionAlgorithm = algorithm;
  field->BLOBCompressionLevel = 6;
}

void CreateTable(TVLMDiskPageManager& manager, TVLMTableListFile& list, TTable& table, const char* name) {
  table.Fields.RecalcFieldOffsets();
  // Offsets were just recalculated, so the last field's offset plus its data size gives the length
  // of a whole row, in memory and on disk.
  const TVLMFieldDef& last = *table.Fields.GetDef(table.Fields.GetCount() - 1);
  table.MemorySize = last.MemoryOffset + last.MemoryDataSize;
  table.DiskSize = last.DiskOffset + last.DiskDataSize;
  TVLMTableListItem& item = table.Item;
  item.Name = name;
  item.TableID = list.GetNextTableID();
  // The metadata, most-updated, locks and page-map files are created under session -2 and applied
  // before the record manager reads the empty map in the last line.
  TVLMTableMetadataFile metadata(manager);
  item.MetadataFirstPageNo = metadata.CreateFile(-2, item.TableID);
  TVLMBaseFieldManager fields(nullptr, nullptr);
  fields.FieldDefs.Assign(table.Fields);
  TMemoryStream stream;
  fields.SaveToStream(stream);
  metadata.WriteFile(-2, item.MetadataFirstPageNo, stream);
  item.MostUpdatedFirstPageNo = TVLMTableMostUpdatedFile(manager, {}).CreateFile(-2, item.TableID);
  TVLMInternalDBFile locks(manager, PageTypeIDTableLocks);
  locks.CreateFile(-2, item.TableID);
  item.TableLocksFirstPageNo = locks.FirstPageNo();
  TVLMTablePageMapsManager maps(manager, item.TableID, 2);
  item.PFSMapFirstPageNo = maps.CreateFile();
  list.CreateTable(item);
  manager.ApplyChanges(-2);
  TVLMDiskRecordTable info;
  info.TableID = item.TableID;
  info.TableName = name;
  info.FieldDefs = &table.Fields;
  table.Rows = std::make_unique<TVLMDiskRecordManager>(item.PFSMapFirstPageNo, table.MemorySize,
                                                       table.DiskSize, manager, info);
  table.Rows->ReadTablePFSMapFile(kSession);
}

// The record part is zeroed, so unset fields read as zero, and only the tail holds the guard
// pattern.
std::vector<uint8_t> NewBuffer(const TTable& table) {
  std::vector<uint8_t> buffer(static_cast<size_t>(table.MemorySize) + kGuard, 0xA5);
  std::memset(buffer.data(), 0, static_cast<size_t>(table.MemorySize));
  return buffer;
}

void CheckGuard(const TTable& table, const std::vector<uint8_t>& buffer) {
  for (size_t i = static_cast<size_t>(table.MemorySize); i < buffer.size(); ++i) Check(buffer[i] == 0xA5);
}

void FillRow(TTable& table, std::vector<uint8_t>& buffer, int32_t i) {
  StoreLEInt32(buffer.data() + table.Fields.GetDef(0)->MemoryOffset, i);
  const TVLMFieldDef& text = *table.Fields.GetDef(1);
  // Rows 4 and 9 get a NULL varchar. The others get (i*97)%380 copies of one letter, e.g. i=3
  // gives 291 'd's, so no value exceeds the 400-character field. Row 0 is empty.
  if (i % 5 == 4) {
    SetNullFlag(true, 1, buffer.data());
  } else {
    const std::string value(static_cast<size_t>((i * 97) % 380), static_cast<char>('a' + i % 26));
    // The field is cleared first, so bytes of a longer earlier value cannot remain after a shorter
    // one.
    std::memset(buffer.data() + text.MemoryOffset, 0, static_cast<size_t>(text.MemoryDataSize));
    std::memcpy(buffer.data() + text.MemoryOffset, value.data(), value.size());
  }
  // Only the small table has a third field, its BLOB.
  if (table.Fields.GetCount() > 2) {
    const TVLMFieldDef& blob = *table.Fields.GetDef(2);
    // The value is 12+40*i bytes, all equal to i, so row 9's is 372 bytes and spans more than one
    // page. Flagging it modified makes AddRecord or UpdateRecord take the handle.
    const uint32_t handle = BLOBValues().Allocate(12 + 40 * static_cast<uint32_t>(i));
    std::memset(BLOBValues().Get(handle, 1).Data, i, 12 + 40 * static_cast<size_t>(i));
    StoreLE32(buffer.data() + blob.MemoryOffset, handle);
    TVLMTableData::SetBLOBModified(true, buffer.data(), blob);
  }
}

void Build(TVLMDiskPageManager& manager, TTable& small, TTable& large) {
  // The directory and table list are created and applied before either table, as CreateTable
  // registers each table in that list.
  manager.CreateAndOpenDatabase("fuzz.vdb", kPageSize, 8);
  TVLMSystemDirectory directory(manager);
  directory.CreateDirectory();
  TVLMTableListFile list(manager);
  directory.CreateFile(dbftTablesList, list.CreateFile());
  directory.SaveDirectory();
  manager.ApplyChanges(-2);
  AddField(small.Fields, "id", aftInteger, 0);
  AddField(small.Fields, "text", aftString, 400, acaZLIB);
  AddField(small.Fields, "blob", aftBlob, 0);
  AddField(large.Fields, "id", aftInteger, 0);
  AddField(large.Fields, "text", aftString, 400);
  AddField(large.Fields, "pad", aftBytes, 300);
  CreateTable(manager, list, small, "small");
  CreateTable(manager, list, large, "large");
  for (int32_t i = 0; i < 10; ++i) {
    for (TTable* table : {&small, &large}) {
      std::vector<uint8_t> buffer = NewBuffer(*table);
      FillRow(*table, buffer, i);
      TVLMRecordID id{0, 0};
      table->Rows->AddRecord(buffer.data(), id, kSession);
    }
  }
  // The page maps are written only after all twenty rows, and applied with the rows under
  // kSession.
  small.Rows->WriteTablePFSMapFile(kSession);
  large.Rows->WriteTablePFSMapFile(kSession);
  manager.ApplyChanges(kSession);
}

// Each page the map covers counts unless its record count is the not-in-table marker, so the
// result is every page the table holds, in map order.
std::vector<int32_t> ListedPages(TTable& table) {
  std::vector<int32_t> pages;
  TVLMTablePageMapsManager& maps = table.Rows->PageMapsManager();
  for (int32_t p = 0; p < maps.MapFile().CoveredPageCount(); ++p) {
    if (maps.GetPageRecordCount(kSession, p) != kPageMapNotInTable) pages.push_back(p);
  }
  return pages;
}

void UseTable(TVLMDiskPageManager& manager, TTable& table) {
  Step(manager, [&] { table.Rows->ReadTablePFSMapFile(kSession); });
  // A walk longer than 64 steps per page of the file can only come from a loop in the damaged
  // chain.
  const int32_t limit = manager.GetPageCount() * 64 + 1;
  std::vector<TVLMRecordID> ids;
  // IDs are gathered only on the forward walk. The backward walk just has to end.
  for (const bool forward : {true, false}) {
    Step(manager, [&] {
      std::vector<uint8_t> buffer = NewBuffer(table);
      TVLMNavigationInfo info;
      info.SessionID = kSession;
      info.RecordBuffer = buffer.data();
      info.FirstPosition = forward;
      info.LastPosition = !forward;
      info.GetRecordMode = forward ? grmNext : grmPrior;
      for (int32_t steps = 0;; ++steps) {
        Check(steps <= limit);
        try {
          table.Rows->GetRecordBuffer(info);
        } catch (const Exception&) {
          CheckGuard(table, buffer);
          break;
        }
        CheckGuard(table, buffer);
        if (info.GetRecordResult != grrOK) break;
        if (forward) ids.push_back(info.RecordID);
      }
    });
  }
  // At most 40 rows are looked up, updated and deleted, which bounds the work on a patched table
  // whose walk returns many IDs.
  for (size_t n = 0; n < ids.size() && n < 40; ++n) {
    Step(manager, [&] {
      table.Rows->IsRecordExists(ids[n], kSession);
      const int64_t recNo = table.Rows->GetRecNoByRecordID(ids[n], kSession);
      table.Rows->GetRecordIDByRecNo(recNo, kSession);
    });
  }
  for (size_t n = 0; n < ids.size() && n < 40; ++n) {
    Step(manager, [&] {
      std::vector<uint8_t> buffer = NewBuffer(table);
      // Rows are refilled as n+3, so sizes and NULLs differ from what was stored. For instance,
      // n=1 writes row 4's NULL varchar.
      FillRow(table, buffer, static_cast<int32_t>(n) + 3);
      try {
        table.Rows->UpdateRecord(buffer.data(), ids[n], kSession);
      } catch (...) {
        // If the update raised while the BLOB is still flagged modified, the new handle is
        // released here before rethrowing to Step.
        if (table.Fields.GetCount() > 2 && TVLMTableData::IsBLOBModified(buffer.data(), *table.Fields.GetDef(2)))
          BLOBValues().Release(LoadLE32(buffer.data() + table.Fields.GetDef(2)->MemoryOffset), 1);
        throw;
      }
      CheckGuard(table, buffer);
      // Even-numbered rows are then deleted, and the map is written after each step so the next
      // step reads it current.
      if (n % 2 == 0) table.Rows->DeleteRecord(ids[n], kSession);
      table.Rows->WriteTablePFSMapFile(kSession);
    });
  }
  Step(manager, [&] {
    std::vector<uint8_t> buffer = NewBuffer(table);
    FillRow(table, buffer, 7);
    TVLMRecordID id{0, 0};
    try {
      table.Rows->AddRecord(buffer.data(), id, kSession);
    } catch (...) {
      if (table.Fields.GetCount() > 2 && TVLMTableData::IsBLOBModified(buffer.data(), *table.Fields.GetDef(2)))
        BLOBValues().Release(LoadLE32(buffer.data() + table.Fields.GetDef(2)->MemoryOffset), 1);
      throw;
    }
    table.Rows->WriteTablePFSMapFile(kSession);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 12288 bytes, that is above 4096 three-byte patches, are skipped.
  if (size > 3 * 4096) return 0;
  TMemoryFileSystem files;
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  TTable small;
  TTable large;
  Build(manager, small, large);
  // Capping the file at 4 MiB keeps a damaged chain from growing it without bound.
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 22;
  // The patch region is the small table's pages followed by the large table's.
  std::vector<int32_t> pages = ListedPages(small);
  for (const int32_t p : ListedPages(large)) pages.push_back(p);
  ApplyBytePatches(manager, pages, data, size);
  UseTable(manager, small);
  UseTable(manager, large);
  // The checker runs on what the steps left behind. It must not raise, and its list of violations
  // stays within its own limit.
  const TVLMCheckReport report = VLMCheckDatabase(manager);
  Check(report.Violations().size() <= TVLMCheckReport::kMaxViolations);
  Check(!manager.HasPendingChanges());
  // Both record managers were built on the page manager, so they are destroyed before the database
  // closes.
  small.Rows.reset();
  large.Rows.reset();
  manager.CloseDatabase();
  return 0;
}
