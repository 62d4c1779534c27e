// Checking the free-space bitmaps of a database file against the pages in use: the bitmap half
// of the database consistency check.
//
// VLMCheckFreeSpaceBitmaps reads every bitmap page under the free-space lock byte (taken with the
// page manager's lock parameters) and reports, as one line of text per finding:
//   - a PFS bit that disagrees with the page's ownership, for every page below the page count:
//     set <=> the page is in use, where the bitmap pages (PFS, GAM, SGAM) always count as used
//     and every other page is in use exactly when isPageOwned(pageNo) says so (the caller's
//     ownership includes the fixed system directory at page 3 when the database has one);
//   - a GAM bit that disagrees with the PFS bits: set <=> the extent holds a used page;
//   - an SGAM bit that disagrees with the PFS bits: set <=> all pages of the extent are used;
//   - any bit of a PFS, GAM or SGAM page that stands for a page at or past the page count;
//   - a bitmap page that cannot be read (wrong page type, beyond the file), and a header whose
//     page count or ExtentPageCount no database can have (then nothing else is checked).
// An empty list means the bitmaps are consistent. After kFreeSpaceCheckMaxFindings findings one
// more line says how many further findings there were.
//
// Failure: EVLMException 50030 / 50031 when the lock byte cannot be taken or released; the
// header read's errors. Damaged bitmaps are findings, never exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TVLMDiskPageManager;

inline constexpr int32_t kFreeSpaceCheckMaxFindings = 100;

std::vector<std::string> VLMCheckFreeSpaceBitmaps(
    TVLMDiskPageManager& pageManager, const std::function<bool(int32_t pageNo)>& isPageOwned);
