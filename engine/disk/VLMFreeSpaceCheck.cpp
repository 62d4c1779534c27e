#include "engine/disk/VLMFreeSpaceCheck.h"

#include <algorithm>
#include <exception>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMFreeSpaceManager.h"

namespace {

class TFindings {
 public:
  void Add(const std::string& finding) {
    if (FList.size() < static_cast<size_t>(kFreeSpaceCheckMaxFindings))
      FList.push_back(finding);
    else
      ++FMore;
  }
  std::vector<std::string> Take() {
    if (FMore > 0) FList.push_back("... and " + std::to_string(FMore) + " further findings");
    return std::move(FList);
  }

 private:
  std::vector<std::string> FList;
  int64_t FMore = 0;
};

std::string PageText(int64_t pageNo) { return "page " + std::to_string(pageNo); }

// Loads a bitmap page; a page that cannot be read is a finding (false).
bool LoadOrReport(TVLMDiskPageManager& pageManager, int64_t pageNo,
                  TVLMFreeSpaceManagerPageType kind, uint8_t* bitmap, TFindings& findings) {
  static const char* const kNames[] = {"PFS", "GAM", "SGAM"};
  try {
    VLMLoadBitmapPage(pageManager.DiskStore(), pageNo, kind, bitmap);
    return true;
  } catch (const std::exception& e) {
    findings.Add(std::string(kNames[kind]) + " " + PageText(pageNo) + " cannot be read: " +
                 e.what());
    return false;
  }
}

// The bits of a GAM or SGAM page of interval `interval` against the PFS pages' used counts.
void CheckExtentBits(const TVLMFreeSpaceGeometry& g, int64_t interval, const char* name,
                     const std::vector<uint8_t>& bitmap, const std::vector<int64_t>& usedCounts,
                     bool full, TFindings& findings) {
  for (int64_t extent = 0; extent < g.B; ++extent) {
    const int64_t first = interval * g.I + extent * g.E;
    const bool set = VLMBitmapBit(bitmap.data(), extent);
    if (first >= g.PC) {
      if (set)
        findings.Add(std::string(name) + " bit " + std::to_string(extent) + " of interval " +
                     std::to_string(interval) + " is set for pages past the page count");
      continue;
    }
    // first < PC: extent * E < PC, so the extent is one of those counted.
    const int64_t used = usedCounts[static_cast<size_t>(extent)];
    if (used < 0) continue;  // its PFS page could not be read
    const bool expected = full ? used == g.E : used > 0;
    if (set != expected)
      findings.Add(std::string(name) + " bit " + std::to_string(extent) + " of interval " +
                   std::to_string(interval) + " (pages " + std::to_string(first) + " to " +
                   std::to_string(first + g.E - 1) + ", " + std::to_string(used) + " used) is " +
                   (set ? "set" : "clear"));
  }
}

}  // namespace

std::vector<std::string> VLMCheckFreeSpaceBitmaps(
    TVLMDiskPageManager& pageManager, const std::function<bool(int32_t pageNo)>& isPageOwned) {
  TFindings findings;
  VLMWithFreeSpaceLock(
      pageManager.DiskStore(), pageManager.LockParams(), kFreeSpaceCountLockCode,
      kFreeSpaceCountUnlockCode,
      [&] {
        pageManager.LoadDBHeader();
        TVLMFreeSpaceGeometry g;
        try {
          g = TVLMFreeSpaceGeometry::OfHeader(pageManager.Header(), pageManager.HeaderOffset());
        } catch (const std::exception& e) {
          findings.Add(std::string("the header cannot hold bitmaps: ") + e.what());
          return;
        }
        std::vector<uint8_t> pfs(static_cast<size_t>(g.D));
        std::vector<uint8_t> gam(static_cast<size_t>(g.D));
        std::vector<uint8_t> sgam(static_cast<size_t>(g.D));
        // Used counts only for the extents that begin below the page count (the bits of the
        // others are only checked to be clear): a small file's check does not allocate and fill
        // an entry for every extent a bitmap page could describe.
        const int64_t countedExtents = std::min(g.B, (g.PC + g.E - 1) / g.E);
        std::vector<int64_t> usedCounts(static_cast<size_t>(countedExtents));
        for (int64_t interval = 0; interval < g.IntervalCount(); ++interval) {
          // The PFS pages of the interval, with the used pages of each extent.
          std::fill(usedCounts.begin(), usedCounts.end(), int64_t{-1});
          for (int64_t j = 0; j < g.E; ++j) {
            const int64_t pfsPageNo = interval * g.I + j * g.B;
            if (pfsPageNo >= g.PC) break;
            if (!LoadOrReport(pageManager, pfsPageNo, fsmPFS, pfs.data(), findings)) continue;
            for (int64_t bit = 0; bit < g.B; ++bit) {
              const int64_t pageNo = pfsPageNo + bit;
              const bool set = VLMBitmapBit(pfs.data(), bit);
              if (pageNo >= g.PC) {
                if (set) findings.Add("PFS bit of " + PageText(pageNo) + " is set past the page count");
                continue;
              }
              const bool used =
                  g.IsBitmapPage(pageNo) || isPageOwned(static_cast<int32_t>(pageNo));
              if (set != used)
                findings.Add("PFS bit of " + PageText(pageNo) + " is " + (set ? "set" : "clear") +
                             " but the page is " + (used ? "in use" : "free"));
            }
            const int64_t extentsPerPage = g.B / g.E;
            for (int64_t x = 0; x < extentsPerPage && j * extentsPerPage + x < countedExtents;
                 ++x)
              usedCounts[static_cast<size_t>(j * extentsPerPage + x)] =
                  VLMCountBitmapBits(pfs.data(), x * g.E, g.E);
          }
          if (LoadOrReport(pageManager, g.GAMPage(interval), fsmGAM, gam.data(), findings))
            CheckExtentBits(g, interval, "GAM", gam, usedCounts, false, findings);
          if (LoadOrReport(pageManager, g.SGAMPage(interval), fsmSGAM, sgam.data(), findings))
            CheckExtentBits(g, interval, "SGAM", sgam, usedCounts, true, findings);
        }
      });
  return findings.Take();
}
