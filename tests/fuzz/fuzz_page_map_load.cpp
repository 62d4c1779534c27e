// Fuzz target: a table's page maps loaded from a damaged PFS-map file and damaged map pages.
//
// The target builds a sound database with 256-byte pages and a table of 130 pages of every kind
// (two map pages), then applies the input as byte patches: each 3-byte record is a u16
// little-endian index into the region made of the PFS-map file's first page, the table's map
// pages and two of its data pages (whole pages, headers included; the index is taken modulo
// the region's size) and the byte to write there. It then loads the map and uses it: counts,
// walks both ways, record numbers both ways, finding room of every kind, adding a page,
// saving, emptying the table; and runs the consistency checker.
// Checks: no crash, no hang (every walk ends within the page count), nothing but the engine's
// and the class library's exceptions, the page cache's invariants hold and the checker never
// raises.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/foundation/VLMException.h"
#include "tests/fuzz/DiskFuzzSupport.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"

namespace {

constexpr uint16_t kPageSize = 256;
constexpr int32_t kSession = 1;

using disk_fuzz::ApplyBytePatches;
using disk_fuzz::Check;

template <class F>
void Step(TVLMDiskPageManager& manager, F step) {
  disk_fuzz::Step(manager, kSession, step);
}

// A new database with the system files and one table of 130 pages; the table's list item.
TVLMTableListItem BuildDatabase(TVLMDiskPageManager& manager) {
  manager.CreateAndOpenDatabase("fuzz.vdb", kPageSize, 8);
  TVLMSystemDirectory directory(manager);
  directory.CreateDirectory();
  TVLMTableListFile list(manager);
  directory.CreateFile(dbftTablesList, list.CreateFile());
  directory.SaveDirectory();
  TVLMTableListItem item;
  item.Name = "t";
  item.TableID = 1;
  for (int32_t* first : {&item.MetadataFirstPageNo, &item.MostUpdatedFirstPageNo,
                         &item.TableLocksFirstPageNo}) {
    TVLMInternalDBFile file(manager, first == &item.MetadataFirstPageNo ? VLMPageTypeIDTableMetadata
                                     : first == &item.MostUpdatedFirstPageNo ? VLMPageTypeIDTableMostUpdated
                                                                              : PageTypeIDTableLocks);
    file.CreateFile(-2, item.TableID);
    *first = file.FirstPageNo();
  }
  TVLMTablePageMapsManager maps(manager, item.TableID, 2);
  item.PFSMapFirstPageNo = maps.CreateFile();
  list.CreateTable(item);
  manager.ApplyChanges(-2);
  maps.LoadFile(kSession);
  for (int32_t i = 0; i < 130; ++i) {
    const auto kind = static_cast<TVLMTablePageType>(i % 7 == 6 ? tptBLOB : i % 5 == 4 ? tptVarchar : i % 3 == 2 ? tptRowContinue : tptRowStart);
    TVLMPage* page = maps.AddPage(kSession, kind);
    VLMSetPageType(page->GetPageHeader(), kind == tptRowStart || kind == tptRowContinue
                                              ? PageTypeIDTableRows
                                              : PageTypeIDTableDataSmall);
    VLMSetPageOwnerObjectID(page->GetPageHeader(), item.TableID);
    page->IsDirty = true;
    const int32_t pageNo = page->PageNo;
    manager.PutPage(page);
    maps.SetPageRecordCount(kSession, pageNo, static_cast<uint16_t>(kind == tptRowStart ? 1 + i % 9 : i), kind);
  }
  maps.SaveFile(kSession);
  manager.ApplyChanges(kSession);
  return item;
}

// The pages the input patches, in order.
std::vector<int32_t> PatchedPages(TVLMDiskPageManager& manager, const TVLMTableListItem& item) {
  TVLMTablePageMapsManager maps(manager, item.TableID, 2);
  maps.OpenTablePageMapsManager(item.PFSMapFirstPageNo, false);
  maps.LoadFile(kSession);
  std::vector<int32_t> pages{item.PFSMapFirstPageNo};
  for (const TVLMPFSMapItem& mapItem : maps.MapFile().Items()) pages.push_back(mapItem.PageNo);
  const int32_t first = maps.GetFirstRowBeginPageNo(kSession);
  pages.push_back(first);
  pages.push_back(maps.GetNextRowBeginPageNo(kSession, first));
  return pages;
}

void UseMaps(TVLMDiskPageManager& manager, const TVLMTableListItem& item) {
  TVLMTablePageMapsManager maps(manager, item.TableID, 2);
  maps.SetRandomSource([n = 0]() mutable { return n += 7; });
  maps.OpenTablePageMapsManager(item.PFSMapFirstPageNo, false);
  Step(manager, [&] { maps.LoadFile(kSession); });
  const int32_t limit = manager.GetPageCount() + 1;
  Step(manager, [&] {
    Check(maps.GetRecordCount() >= 0);
    int32_t steps = 0;
    for (int32_t p = maps.GetFirstRowBeginPageNo(kSession); p != -1; p = maps.GetNextRowBeginPageNo(kSession, p))
      Check(++steps <= limit);
    steps = 0;
    for (int32_t p = maps.GetLastRowBeginPageNo(kSession); p != -1; p = maps.GetPriorRowBeginPageNo(kSession, p))
      Check(++steps <= limit);
  });
  Step(manager, [&] {
    for (int64_t recNo : {int64_t{0}, int64_t{5}, maps.GetRecordCount() - 1}) {
      TVLMRecordID id{0, 0};
      maps.GetRecordIDByRecNo(kSession, id, recNo);
      if (id.PageNo != 0xFFFFFFFF) Check(maps.GetRecNoByRecordID(kSession, id) <= recNo);
    }
  });
  for (const TVLMTablePageType kind : {tptRowStart, tptRowContinue, tptVarchar, tptBLOB}) {
    Step(manager, [&] {
      uint16_t value = 0;
      TVLMPage* page = maps.GetPageForAddingNewData(kSession, kind, 20, value);
      manager.PutPage(page);
      maps.SaveFile(kSession);
    });
  }
  Step(manager, [&] {
    manager.PutPage(maps.AddPage(kSession, tptRowStart));
    maps.SaveFile(kSession);
  });
  Step(manager, [&] { maps.Empty(kSession); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 3 * 4096) return 0;
  TMemoryFileSystem files;
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  const TVLMTableListItem item = BuildDatabase(manager);
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 22;
  ApplyBytePatches(manager, PatchedPages(manager, item), data, size);
  UseMaps(manager, item);
  const TVLMCheckReport report = VLMCheckDatabase(manager);
  Check(report.Violations().size() <= TVLMCheckReport::kMaxViolations);
  Check(!manager.HasPendingChanges());
  manager.CloseDatabase();
  return 0;
}
