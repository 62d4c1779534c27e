// Fuzz target: internal files, the system directory and the table list loaded from damaged pages.
//
// Input: the page area of a database with 64-byte pages (24 bytes of data each) from page 3 on,
// whole pages only, at most 180 of them. Pages 0 to 2 are a new database's bitmap pages; the
// input's pages are allocated through the free-space manager before they are written. The target loads the system directory and the table
// list, reads each table's metadata and most-updated files, renames a table (a write over the
// damaged list), then reads, writes, empties and deletes the chain at each of the first pages
// (as a file of the page type found there), and runs the consistency checker.
// Checks: no crash, no hang, no unbounded allocation, nothing but the engine's and the class
// library's exceptions, the page cache's invariants hold and the checker never raises.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMInternalDBFile.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableFiles.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/foundation/VLMException.h"
#include "platform/Classes.h"
#include "platform/MemoryFile.h"
#include "platform/StringList.h"
#include "tests/fuzz/DiskFuzzSupport.h"

namespace {

constexpr uint16_t kPageSize = 64;
// Below the second PFS page (page 192 with 64-byte pages), so the input's pages are pages
// 3, 4, ... in a row and the bitmaps record them as used.
constexpr size_t kMaxPages = 180;

using disk_fuzz::Check;
using disk_fuzz::Step;

void LoadTables(TVLMDiskPageManager& manager) {
  TVLMSystemDirectory directory(manager);
  directory.LoadDirectory();
  TVLMTableListFile list(manager);
  list.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
  TStringList names;
  list.GetTablesList(names);
  for (int32_t i = 0; i < names.Count() && i < 4; ++i) {
    TVLMTableListItem item;
    Check(list.GetTableItemIfExists(names[i], item));
    Step(manager, 1, [&] {
      TMemoryStream stream;
      TVLMTableMetadataFile(manager).ReadFile(1, item.MetadataFirstPageNo, stream);
      Check(stream.GetPosition() == 0 && stream.GetSize() > 0);
    });
    Step(manager, 1, [&] {
      TVLMTableMostUpdatedFile file(manager, [](uint32_t) { return true; });
      file.OpenFile(item.MostUpdatedFirstPageNo, true);
      file.ReadFile(1);
      file.ReadFile(1);
    });
  }
  if (names.Count() > 0) Step(manager, -2, [&] { list.RenameTable(names[0], "renamed"); });
}

void ExerciseChain(TVLMDiskPageManager& manager, int32_t pageNo) {
  uint16_t pageType = 0;
  {
    TVLMPage* page = manager.GetPage(1, pageNo);
    pageType = VLMGetPageType(page->GetPageHeader());
    manager.PutPage(page);
  }
  TVLMInternalDBFile file(manager, pageType);
  Step(manager, 1, [&] {
    file.OpenFile(pageNo, false);
    file.ReadFile(1);
    Check(file.Size() >= 0 && (file.Size() == 0) == (file.Data() == nullptr));
    file.ResizeFileData(file.Size() / 2 + 30);
    std::memset(file.Data(), 0x5A, static_cast<size_t>(file.Size()));
    file.WriteFile(1);
  });
  Step(manager, 1, [&] {
    file.OpenFile(pageNo, false);
    file.EmptyFile(1);
  });
  Step(manager, 1, [&] { file.DeleteFile(1, pageNo); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t pages = size / kPageSize;
  if (pages > kMaxPages) return 0;
  TMemoryFileSystem files;
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  manager.CreateAndOpenDatabase("fuzz.vdb", kPageSize, 8);
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 20;  // a full disk, not an endless file
  for (size_t i = 0; i < pages; ++i) manager.DirectAddPage();  // pages 3 .. 3 + pages - 1
  if (pages > 0)
    manager.DatabaseFile().WriteBuffer(data, manager.GetPageOffset(kSystemDirectoryPageNo),
                                       static_cast<int32_t>(pages * kPageSize), 0);

  try {
    LoadTables(manager);
  } catch (const Exception&) {
    // A damaged directory or table list.
  }
  Check(manager.CheckInvariants());
  for (int32_t pageNo = kSystemDirectoryPageNo; pageNo < manager.GetPageCount() && pageNo < 12; ++pageNo)
    ExerciseChain(manager, pageNo);
  const TVLMCheckReport report = VLMCheckDatabase(manager);
  Check(report.Violations().size() <= TVLMCheckReport::kMaxViolations);
  Check(!manager.HasPendingChanges());
  manager.CloseDatabase();
  return 0;
}
