#include "engine/disk/VLMLeakedPages.h"

#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"

std::string VLMAllocationMarkName(const std::string& databaseFileName) {
  return databaseFileName + "-alloc";
}

int64_t VLMReclaimLeakedPages(TVLMDiskPageManager& pageManager) {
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
    VLMLoadBitmapPage(pageManager, pfs, fsmPFS, bitmap.data());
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
