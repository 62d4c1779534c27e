#include "engine/disk/VLMLeakedPages.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

std::string VLMAllocationMarkName(const std::string& databaseFileName) {
  return databaseFileName + "-alloc";
}

namespace {

int32_t CountOf(TFile& mark) {
  if (mark.Size() < 4) return 0;
  uint8_t bytes[4] = {};
  mark.ReadAt(0, bytes, 4);
  return std::max<int32_t>(0, static_cast<int32_t>(LoadLE32(bytes)));
}

}  // namespace

int32_t VLMAllocationMarkCount(TFileSystem& fileSystem, const std::string& markName) {
  if (!fileSystem.Exists(markName)) return -1;
  std::unique_ptr<TFile> mark = fileSystem.Open(markName, true, TFileShare::None);
  const int32_t count = CountOf(*mark);
  mark->Close();
  return count;
}

void VLMAddToAllocationMark(TFileSystem& fileSystem, const std::string& markName, int32_t delta) {
  std::unique_ptr<TFile> mark = fileSystem.Exists(markName)
                                    ? fileSystem.Open(markName, false, TFileShare::None)
                                    : fileSystem.Create(markName, TFileShare::None);
  const int32_t count = std::max<int32_t>(0, CountOf(*mark) + delta);
  uint8_t bytes[4] = {};
  StoreLE32(bytes, static_cast<uint32_t>(count));
  mark->WriteAt(0, bytes, 4);
  mark->Close();
}

int64_t VLMReclaimLeakedPages(TVLMDiskPageManager& pageManager) {
  // The walk and the release under the free-space lock byte: another process that is still
  // opening the file (not yet connected) may be rolling back a journal a stopped writer left,
  // and the pages that commit had taken are only unowned once its page maps are restored.
  // Taking the byte rolls such a journal back first, or waits for the process that does.
  if (!TryUsingTimeOut([&] { return pageManager.LockFreeSpaceManager(); }, pageManager.LockParams(),
                       pageManager.WaitClock()))
    throw EVLMException(kLockStateCode, ErrorLCannotLockState,
                        pageManager.DatabaseFile().GetFileName());
  struct TUnlock {
    TVLMDiskPageManager& Pages;
    ~TUnlock() {
      try {
        Pages.UnlockFreeSpaceManager();
      } catch (...) {
        // The walk's own failure, or none: the byte goes with the file at the latest.
      }
    }
  } unlock{pageManager};
  TVLMCheckReport report;
  TVLMCheckContext context(pageManager, report);
  for (const TVLMDatabaseCheck& check : VLMDefaultDatabaseChecks()) {
    if (check.Phase != TVLMCheckPhase::Ownership) continue;
    try {
      check.Run(context);
    } catch (...) {
      return 0;
    }
  }
  if (!report.IsClean() || pageManager.FreeSpaceManager() == nullptr) return 0;
  pageManager.LoadDBHeader();
  const TVLMFreeSpaceGeometry geometry =
      TVLMFreeSpaceGeometry::OfHeader(pageManager.Header(), pageManager.HeaderOffset());
  std::vector<int64_t> leaked;
  std::vector<uint8_t> bitmap(static_cast<size_t>(geometry.D));
  for (int64_t pfs = 0; pfs < geometry.PC; pfs += geometry.B) {
    VLMLoadBitmapPage(pageManager.DiskStore(), pfs, fsmPFS, bitmap.data());
    for (int64_t bit = 0; bit < geometry.B && pfs + bit < geometry.PC; ++bit) {
      const int64_t pageNo = pfs + bit;
      if (pageNo > 3 && VLMBitmapBit(bitmap.data(), bit) && !geometry.IsBitmapPage(pageNo) &&
          !context.IsPageOwned(pageNo))
        leaked.push_back(pageNo);
    }
  }
  for (auto page = leaked.rbegin(); page != leaked.rend(); ++page)
    pageManager.FreeSpaceManager()->FreePage(static_cast<int32_t>(*page));
  return static_cast<int64_t>(leaked.size());
}
