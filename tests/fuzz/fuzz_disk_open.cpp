// Fuzz target: opening a database file made of damaged or hostile bytes.
//
// Input: the whole file (at most 1 MB), put into an in-memory file system. The page manager
// opens it shared with the key check (no key given: the file's algorithm with an empty key),
// then counts its pages, reads the first pages through the cache, adds a page and commits, and
// closes. Checks: no crash, no hang, no unbounded allocation, nothing but engine errors for bad
// bytes (the header search, the header's bounds, short reads of pages beyond the end).
#include <cstdint>
#include <cstdlib>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/foundation/VLMException.h"
#include "platform/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TMemoryFileSystem files;
  files.Create("fuzz.vdb")->WriteAt(0, data, static_cast<int64_t>(size));
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 24;  // a full disk, not an endless file
  TVLMDiskPageManager manager(TVLMLockParams{1, 0}, files);
  try {
    bool readOnly = false;
    manager.OpenDatabase("fuzz.vdb", readOnly, false, false);
    const int32_t count = manager.GetPageCount();
    if (count < 0) std::abort();
    for (int32_t pageNo = 0; pageNo < count && pageNo < 8; ++pageNo) {
      try {
        manager.PutPage(manager.GetPage(1, pageNo));
      } catch (const EVLMException&) {
        // A page beyond the end of the file.
      }
    }
    TVLMPage* page = manager.AddPage(1);
    manager.PutPage(page);
    manager.ApplyChanges(1);
    manager.CloseDatabase();
  } catch (const EVLMException&) {
    // Damaged files raise the engine's error.
  }
  return 0;
}
