// Shared helpers of the page-map, row and value tests: a database in memory with its system
// files and tables, a table's page maps opened on its PFS-map file, and pages added to a table
// as the record manager adds them (kind in the map, page type and owner in the header).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/disk/VLMTablePageMapCheck.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"

namespace disk_test {

// The session the tests work as.
inline constexpr int32_t kWorkSession = 1;

struct TTestDatabase {
  explicit TTestDatabase(uint16_t pageSize = 4096) {
    Manager = NewManager(Files);
    Manager->CreateAndOpenDatabase("a.vdb", pageSize, 8);
    const TSystemFiles system = CreateSystemFiles(*Manager);
    TableList = std::make_unique<TVLMTableListFile>(*Manager);
    TableList->OpenFile(system.TableListFirstPageNo);
  }
  TVLMTableListItem AddTable(const std::string& name) {
    return CreateTestTable(*Manager, *TableList, name);
  }
  // The table's page maps, loaded for the work session.
  std::unique_ptr<TVLMTablePageMapsManager> OpenMaps(const TVLMTableListItem& item,
                                                     int32_t randomSearchRetryCount = 10) {
    auto maps = std::make_unique<TVLMTablePageMapsManager>(*Manager, item.TableID,
                                                           randomSearchRetryCount);
    maps->OpenTablePageMapsManager(item.PFSMapFirstPageNo, false);
    maps->LoadFile(kWorkSession);
    return maps;
  }
  int32_t PageDataSize() const { return Manager->PageSize() - Manager->PageHeaderSize(); }

  TMemoryFileSystem Files;
  std::unique_ptr<TVLMDiskPageManager> Manager;
  std::unique_ptr<TVLMTableListFile> TableList;
};

// The page type a page of `kind` carries.
inline uint16_t PageTypeOfKind(TVLMTablePageType kind) {
  return kind == tptRowStart || kind == tptRowContinue ? PageTypeIDTableRows
                                                       : PageTypeIDTableDataSmall;
}

// Adds a page to the table as the record manager does (map kind, page type, owner) and gives it
// `value` in the map; its number.
inline int32_t AddTablePage(TVLMTablePageMapsManager& maps, TVLMTablePageType kind,
                            uint16_t value, int32_t session = kWorkSession) {
  TVLMPage* page = maps.AddPage(session, kind);
  VLMSetPageType(page->GetPageHeader(), PageTypeOfKind(kind));
  VLMSetPageOwnerObjectID(page->GetPageHeader(), maps.TableID());
  page->IsDirty = true;
  const int32_t pageNo = page->PageNo;
  maps.PageManager().PutPage(page);
  maps.SetPageRecordCount(session, pageNo, value, kind);
  return pageNo;
}

// Removes a page from the table and frees it, as the record manager does.
inline void FreeTablePage(TVLMTablePageMapsManager& maps, int32_t pageNo, TVLMTablePageType kind,
                          int32_t session = kWorkSession) {
  maps.RemovePage(session, pageNo, kind);
  maps.PageManager().RemovePage(session, pageNo);
}

// The checker as ExpectConsistentDatabase runs it, but with the listed pages' contents and the
// tables' values left out: the page-map tests give their pages a kind and a count, not rows and
// values, and their tables a stand-in metadata file.
inline TVLMCheckReport ExpectConsistentPageMaps(TVLMDiskPageManager& manager) {
  std::vector<TVLMDatabaseCheck> checks;
  for (TVLMDatabaseCheck& check : VLMDefaultDatabaseChecks()) {
    if (check.Name == "table values") continue;
    checks.push_back(check.Name == "table page maps" ? VLMTablePageMapsCheck(false) : check);
  }
  TVLMCheckReport report = VLMCheckDatabase(manager, checks);
  if (!report.IsClean()) ADD_FAILURE() << "the database is not consistent:\n" << report.ToString();
  return report;
}

// Saves the map and commits the session.
inline void Commit(TVLMTablePageMapsManager& maps, int32_t session = kWorkSession) {
  maps.SaveFile(session);
  maps.PageManager().ApplyChanges(session);
}

// The row-begin pages met by First / Next, and by Last / Prior.
inline std::vector<int32_t> WalkForward(TVLMTablePageMapsManager& maps, int32_t session = kWorkSession) {
  std::vector<int32_t> pages;
  for (int32_t p = maps.GetFirstRowBeginPageNo(session); p != -1;
       p = maps.GetNextRowBeginPageNo(session, p))
    pages.push_back(p);
  return pages;
}
inline std::vector<int32_t> WalkBackward(TVLMTablePageMapsManager& maps, int32_t session = kWorkSession) {
  std::vector<int32_t> pages;
  for (int32_t p = maps.GetLastRowBeginPageNo(session); p != -1;
       p = maps.GetPriorRowBeginPageNo(session, p))
    pages.push_back(p);
  return pages;
}

}  // namespace disk_test
