// Fuzz target: lock files (the session-slot file and table-locks files) opened from damaged
// pages and used.
//
// Input: the page area of a database with 64-byte pages (24 bytes of data each) from page 4 on,
// whole pages only, at most 60 of them; pages 0 to 3 are a new database's bitmap pages and one
// more page. The database is opened shared. At each of the input's first pages the target opens
// a table-locks file and a session-slot file, and on what opens it takes and releases table
// locks of every kind for the first and the last slot, locks, tests and unlocks a record, reads
// the whole content and tests the whole file's bytes; it connects and disconnects sessions.
// Checks: no crash, no hang, no unbounded allocation, nothing but the engine's and the class
// library's exceptions, and an opened file's chain holds exactly the pages its size needs.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMInternalDBFile.h"
#include "engine/disk/VLMSessionSlots.h"
#include "engine/disk/VLMTableLockFile.h"
#include "engine/foundation/VLMException.h"
#include "platform/MemoryFile.h"

namespace {

constexpr uint16_t kPageSize = 64;
constexpr size_t kMaxPages = 60;
constexpr int32_t kFirstInputPage = 4;

void Check(bool condition) {
  if (!condition) std::abort();
}

template <class F>
void Step(F step) {
  try {
    step();
  } catch (const Exception&) {
    // What damaged pages may raise.
  }
}

void ExerciseTableLocks(TVLMDiskPageManager& manager, int32_t pageNo) {
  TVLMTableLocksFile file(manager, TVLMLockParams{1, 0});
  file.OpenFile(pageNo);
  const TVLMInternalLockedDBFile& locked = file.File();
  Check(static_cast<int64_t>(locked.Pages().size()) ==
        VLMInternalFilePagesFor(locked.FileSize(), kPageSize - 40));
  const int32_t count = file.GetMaxSessionCount();
  for (const int32_t slot : {0, count - 1}) {
    for (const TVLMLockType kind : {ltIS, ltS, ltIRW, ltRW, ltX}) {
      Step([&] {
        if (file.LockTableIfLockAllowed(2, slot, kind)) file.UnlockTableIfPossible(slot, kind);
      });
    }
    Step([&] {
      const TVLMRecordID record{7, 3};
      if (file.LockRecordIfPossible(slot, record)) {
        file.CheckIfRecordIsLocked(slot == 0 ? count - 1 : 0, record);
        file.UnlockRecordIfPossible(slot, record);
      }
    });
  }
  std::vector<uint8_t> content(static_cast<size_t>(locked.FileSize()));
  Step([&] { file.File().DirectReadBuffer(content.data(), locked.FileSize(), 0); });
  Step([&] { file.File().IsRegionLocked(0, locked.FileSize()); });
}

void ExerciseSessionSlots(TVLMDiskPageManager& manager, int32_t pageNo) {
  TVLMActiveSessionsFile slots(manager, TVLMLockParams{1, 0});
  slots.OpenFile(pageNo);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 3; ++i) {
    Step([&] { ids.push_back(slots.Connect()); });
  }
  for (const int32_t id : ids) slots.Disconnect(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t pages = size / kPageSize;
  if (pages > kMaxPages) return 0;
  TMemoryFileSystem files;
  {
    TVLMDiskPageManager creator(TVLMLockParams{1, 0}, files);
    creator.CreateAndOpenDatabase("fuzz.vdb", kPageSize, 8);
    for (size_t i = 0; i <= pages; ++i) creator.DirectAddPage();  // pages 3 .. 3 + pages
    if (pages > 0)
      creator.DatabaseFile().WriteBuffer(data, creator.GetPageOffset(kFirstInputPage),
                                         static_cast<int32_t>(pages * kPageSize), 0);
    creator.CloseDatabase();
  }
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 20;
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  bool readOnly = false;
  manager.OpenDatabase("fuzz.vdb", readOnly, false, false);
  for (int32_t pageNo = kFirstInputPage;
       pageNo < manager.GetPageCount() && pageNo < kFirstInputPage + 8; ++pageNo) {
    Step([&] { ExerciseTableLocks(manager, pageNo); });
    Step([&] { ExerciseSessionSlots(manager, pageNo); });
  }
  manager.CloseDatabase();
  return 0;
}
