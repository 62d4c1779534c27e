// The consistency checker in disk tests: every disk test ends with
//
//   ExpectConsistentDatabase(*manager);
//
// which runs the checker (engine/disk/VLMDatabaseChecker.h) and fails the test with its report.
// Also here: the files a database holds from its creation (system directory, session-slot file,
// table list) made the way the database does it, tables with their four files, and a check that
// claims files a test made outside the table list. With the free-space bitmaps checked against
// the pages owned, a test sees every leaked page and every page written after it was given back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMInternalDBFile.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableFiles.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/foundation/VLMException.h"
#include "platform/Classes.h"
#include "platform/Format.h"
#include "tests/engine/disk/DiskTestSupport.h"

namespace disk_test {

// Runs the checker with the default checks and `extra` ones; a violation fails the test (the
// whole report is printed). Returns the report.
inline TVLMCheckReport ExpectConsistentDatabase(TVLMDiskPageManager& manager,
                                                const std::vector<TVLMDatabaseCheck>& extra = {}) {
  std::vector<TVLMDatabaseCheck> checks = VLMDefaultDatabaseChecks();
  checks.insert(checks.end(), extra.begin(), extra.end());
  TVLMCheckReport report = VLMCheckDatabase(manager, checks);
  if (!report.IsClean()) ADD_FAILURE() << "the database is not consistent:\n" << report.ToString();
  return report;
}

// Expects `action` to raise the engine error `code` with a message that holds `text`.
template <class F>
void ExpectEngineError(F&& action, int32_t code, const std::string& text) {
  try {
    action();
    ADD_FAILURE() << "no error " << code << " (" << text << ")";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, code) << e.Message();
    EXPECT_NE(e.Message().find(text), std::string::npos) << e.Message();
  }
}

// ---- Files a test made outside the table list ----

struct TOwnedFile {
  int32_t FirstPageNo;
  uint16_t PageType;
  int32_t OwnerID;
  std::string Name;
};

// An ownership check that walks and claims the files (as the directory claims its own).
inline TVLMDatabaseCheck OwnedFilesCheck(std::vector<TOwnedFile> files) {
  return {"files of the test", TVLMCheckPhase::Ownership, [files](TVLMCheckContext& context) {
            for (const TOwnedFile& file : files)
              context.CheckInternalFile(file.FirstPageNo, file.PageType, file.OwnerID, file.Name);
          }};
}

// ---- The files of a new database ----

inline constexpr int32_t kTestMaxSessionCount = 8;

struct TSystemFiles {
  int32_t SessionSlotsFirstPageNo = -1;
  int32_t TableListFirstPageNo = -1;
};

// Writes what a new database holds besides pages 0 to 2, as database creation does: the system
// directory at page 3, the session-slot file (here an internal file of the same layout: page
// type 6, owner -3, one byte per slot), the table list, the directory's two entries; then applies
// session -2. Requires: the database was just created (page 3 is the next page).
inline TSystemFiles CreateSystemFiles(TVLMDiskPageManager& manager) {
  TSystemFiles files;
  TVLMSystemDirectory directory(manager);
  directory.CreateDirectory();
  TVLMInternalDBFile slots(manager, PageTypeIDActiveSessionList);
  slots.CreateFile(kSystemDirectorySessionID, kActiveSessionsFileOwnerID);
  slots.ResizeFileData(kTestMaxSessionCount);
  std::fill(slots.Data(), slots.Data() + kTestMaxSessionCount, 0);
  slots.WriteFile(kSystemDirectorySessionID);
  files.SessionSlotsFirstPageNo = slots.FirstPageNo();
  directory.CreateFile(dbftActiveSessionsList, files.SessionSlotsFirstPageNo);
  TVLMTableListFile tableList(manager);
  files.TableListFirstPageNo = tableList.CreateFile();
  directory.CreateFile(dbftTablesList, files.TableListFirstPageNo);
  directory.SaveDirectory();
  manager.ApplyChanges(kSystemDirectorySessionID);
  return files;
}

// Bytes of a table's metadata for tests (never empty).
inline std::vector<uint8_t> MetadataBytes(int32_t size, uint8_t seed) {
  return PageData(size, seed);
}

// Creates a table as table creation does: the next ID, its four files (the PFS-map and
// table-locks files here as internal files of their page types and sizes), its list item; then
// applies session -2 (cancels it when the list refuses the item). Returns the item.
inline TVLMTableListItem CreateTestTable(TVLMDiskPageManager& manager, TVLMTableListFile& tableList,
                                         const std::string& name, int32_t metadataSize = 100) {
  constexpr int32_t session = kTableListSessionID;
  TVLMTableListItem item;
  item.Name = name;
  item.TableID = tableList.GetNextTableID();
  TVLMTableMetadataFile metadata(manager);
  item.MetadataFirstPageNo = metadata.CreateFile(session, item.TableID);
  TMemoryStream stream;
  const std::vector<uint8_t> bytes = MetadataBytes(metadataSize, static_cast<uint8_t>(item.TableID));
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  metadata.WriteFile(session, item.MetadataFirstPageNo, stream);
  TVLMTableMostUpdatedFile mostUpdated(manager, {});
  item.MostUpdatedFirstPageNo = mostUpdated.CreateFile(session, item.TableID);
  TVLMInternalDBFile pfsMap(manager, PageTypeIDTablePFSMap);
  pfsMap.CreateFile(session, item.TableID);
  item.PFSMapFirstPageNo = pfsMap.FirstPageNo();
  TVLMInternalDBFile locks(manager, PageTypeIDTableLocks);
  locks.CreateFile(session, item.TableID);
  locks.ResizeFileData(11 * kTestMaxSessionCount);
  std::fill(locks.Data(), locks.Data() + locks.Size(), 0);
  locks.WriteFile(session);
  item.TableLocksFirstPageNo = locks.FirstPageNo();
  try {
    tableList.CreateTable(item);
  } catch (...) {
    manager.CancelChanges(session);  // the new files go with the failed creation
    throw;
  }
  manager.ApplyChanges(session);
  return item;
}

// Deletes a table as table deletion does: its four files, then its list item; applies session -2.
inline void DropTestTable(TVLMDiskPageManager& manager, TVLMTableListFile& tableList,
                          const std::string& name) {
  constexpr int32_t session = kTableListSessionID;
  const TVLMTableListItem item = *tableList.GetTableItem(name);
  TVLMTableMetadataFile(manager).DeleteFile(session, item.MetadataFirstPageNo);
  TVLMTableMostUpdatedFile(manager, {}).DeleteFile(session, item.MostUpdatedFirstPageNo);
  TVLMInternalDBFile(manager, PageTypeIDTablePFSMap).DeleteFile(session, item.PFSMapFirstPageNo);
  TVLMInternalDBFile(manager, PageTypeIDTableLocks).DeleteFile(session, item.TableLocksFirstPageNo);
  tableList.DeleteTable(name);
  manager.ApplyChanges(session);
}

// Changes a page's bytes (header included) through the cache as session 9 and commits: how the
// tests damage a file.
template <class F>
void PatchPage(TVLMDiskPageManager& manager, int32_t pageNo, F change) {
  TVLMPage* page = manager.GetPage(9, pageNo);
  change(page->GetPageHeader());
  page->IsDirty = true;
  manager.PutPage(page);
  manager.ApplyChanges(9);
}

}  // namespace disk_test
