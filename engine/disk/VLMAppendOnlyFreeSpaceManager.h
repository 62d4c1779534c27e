// TVLMAppendOnlyFreeSpaceManager: the stand-in free-space manager that the page manager uses
// until the PFS/GAM/SGAM allocator (TVLMDatabaseFreeSpaceManager) replaces it. It keeps the
// contract of VLMFreeSpaceManager.h in the simplest correct way:
//   - CreateFreeSpaceManager writes pages 0 to 2 exactly as the bitmap allocator does (PFS page 0
//     with bits 0 to 2 set, GAM page 1 with bit 0 set, an empty SGAM page 2; page header magic
//     "VMSP", type 4 / 2 / 3, next page -1, owner -5; in an encrypted database each whole page
//     enciphered once more before the region write enciphers it again), so a new file is the
//     same whichever manager made it;
//   - GetPage appends a page at the end of the file (PageCount grows by one) and never reuses a
//     freed page; it does not set bitmap bits;
//   - FreePage of the file's last page cuts it off; a freed page elsewhere stays allocated until
//     the bitmap allocator takes over;
//   - GetFreePageCount answers 0.
// Every operation takes the free-space lock byte and re-reads the header as the contract says.
#pragma once

#include <cstdint>

#include "engine/disk/VLMFreeSpaceManager.h"

class TVLMAppendOnlyFreeSpaceManager : public TVLMFreeSpaceManager {
 public:
  TVLMAppendOnlyFreeSpaceManager(TVLMDiskPageManager& pageManager,
                                 const TVLMLockParams& lockParams);
  void CreateFreeSpaceManager() override;
  int32_t GetPage(int32_t hint) override;
  void FreePage(int32_t pageNo) override;
  int32_t GetFreePageCount() override;

 private:
  // Writes one bitmap page (type 4, 2 or 3) whose data area holds `bitmap`.
  void SaveBitmapPage(int32_t pageNo, uint16_t pageType, const uint8_t* bitmap);

  TVLMDiskPageManager& FPageManager;
  TVLMLockParams FLockParams;
};

// The page type and owner object ID of the free-space manager's bitmap pages.
inline constexpr uint16_t kFreeSpacePFSPageType = 4;
inline constexpr uint16_t kFreeSpaceGAMPageType = 2;
inline constexpr uint16_t kFreeSpaceSGAMPageType = 3;
inline constexpr int32_t kFreeSpaceOwnerObjectID = -5;
