// The consistency checker of a database file: a list of checks run over an open database, each
// adding what it finds wrong to a report. Every disk test ends with it; a command-line tool will
// run it on a closed file.
//
// The checker only reads. It reads pages through the database's page cache as a session of its
// own (kDatabaseCheckerSessionID) that never changes a page, so it sees the committed state of
// the file; bytes it reads are untrusted like any: every walk is bounded by the page count and
// stops at a page met twice, and a check that meets an error is stopped and reported, never the
// run. A damaged file gives a report, never a crash or an endless loop.
//
// Two phases. Ownership checks walk the structures of the file and claim the pages they find
// (TVLMCheckContext::ClaimPage): a page is owned by at most one owner, and a page claimed twice
// or beyond the page count is a violation. Cross checks run after every ownership check, with
// the complete ownership known (TVLMCheckContext::IsPageOwned): the free-space bitmaps against
// the owned pages, indexes against records.
//
// Built-in checks, in order (VLMDefaultDatabaseChecks):
//   "file size"           the file holds exactly the header, the lock area and PageCount pages,
//                          and at least pages 0 to 3
//   "free-space pages"    claims the bitmap pages (VLMFreeSpaceBitmaps.h: PFS pages at every
//                          multiple of the bits of one bitmap page; GAM and SGAM after the PFS
//                          page of each interval)
//   "system directory"    the directory chain at page 3, its entries (at least 2, known types,
//                          one of each), the session-slot file's and the table list's chains,
//                          the table list's items (544 bytes each, no name twice)
//   "table files"         each table's metadata, most-updated, PFS-map and table-locks chains
//   "lock files"          each table-locks file has 11 bytes for each session slot
//                          (VLMLockFilesCheck.h)
//   "table page maps"     each table's map pages and the pages they list (VLMTablePageMapCheck.h)
//   "free-space bitmaps"  (cross check) the bitmaps against the ownership: every page below the
//                          page count is used in the PFS bitmap exactly when it is owned; GAM and
//                          SGAM agree with PFS (VLMCheckFreeSpaceBitmaps, VLMFreeSpaceCheck.h)
// Each chain: every page sound (signature, page type, links; VLMInternalDBFile.h), the first
// page owned by the file's owner ID, exactly as many pages as the stored size needs. A page
// that nobody claims but the bitmaps record as used is a leaked page; one that is claimed but
// recorded as free was written after it was given back.
//
// Extending it. A later structure adds a TVLMDatabaseCheck to VLMDefaultDatabaseChecks: an
// ownership check for pages it owns (a table's page-map pages and the row and value pages they
// list, the lock files' contents), a cross check for what must agree with other structures
// (indexes against records). Until every structure of the file claims its pages, a database
// holding pages of such a structure shows them as leaked. What the built-in checks
// found (the directory entries, the table items and each table's files with their bytes) is in
// TVLMCheckContext::Found(), so a later check reads a table's PFS-map data from there instead of
// walking the chain again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableListFile.h"

class TVLMDiskPageManager;

// The page-cache session through which the checker reads (it never changes a page).
inline constexpr int32_t kDatabaseCheckerSessionID = -7;

struct TVLMCheckViolation {
  std::string Message;
  std::vector<int64_t> PageNos;  // the pages involved, in the order the message names them
};

class TVLMCheckReport {
 public:
  // Violations kept; the rest are only counted.
  static constexpr size_t kMaxViolations = 200;

  void Add(std::string message, std::vector<int64_t> pageNos = {});
  bool IsClean() const { return FViolations.empty() && FDropped == 0; }
  const std::vector<TVLMCheckViolation>& Violations() const { return FViolations; }
  int64_t DroppedCount() const { return FDropped; }
  // True when a violation's message holds `text`.
  bool Mentions(std::string_view text) const;
  // One line per violation ("message [pages: 5, 7]"), then the count of dropped ones.
  std::string ToString() const;

 private:
  std::vector<TVLMCheckViolation> FViolations;
  int64_t FDropped = 0;
};

// An internal file (or a lock file of the same layout) as the checker found it.
struct TVLMCheckedFile {
  int32_t FirstPageNo = -1;
  std::vector<int32_t> Pages;  // the pages found sound, in chain order
  int64_t StoredSize = -1;     // the first page's u32 size; -1 when it could not be read
  bool Sound = false;          // the chain is sound and matches its size; Data holds the file
  std::vector<uint8_t> Data;
};

struct TVLMCheckedTable {
  TVLMTableListItem Item;
  TVLMCheckedFile Metadata;
  TVLMCheckedFile MostUpdated;
  TVLMCheckedFile PFSMap;
  TVLMCheckedFile TableLocks;
};

// What the built-in checks found, for the checks after them.
struct TVLMCheckedDatabase {
  TVLMCheckedFile Directory;
  std::vector<TVLMSystemDirectoryEntry> DirectoryEntries;
  TVLMCheckedFile SessionSlots;
  TVLMCheckedFile TableList;
  std::vector<TVLMCheckedTable> Tables;
};

// Answers whether a page is owned by some structure (bitmap pages included).
using TVLMPageOwnedTest = std::function<bool(int64_t pageNo)>;

class TVLMCheckContext {
 public:
  // Reads the page count once; the database must be open.
  TVLMCheckContext(TVLMDiskPageManager& pageManager, TVLMCheckReport& report);

  TVLMDiskPageManager& PageManager() const { return FPageManager; }
  TVLMCheckReport& Report() const { return FReport; }
  int64_t PageCount() const { return FPageCount; }
  TVLMCheckedDatabase& Found() { return FFound; }

  // Records that `owner` holds the page; reports a page outside 0 .. PageCount - 1 or held by
  // another owner already, and returns false then.
  bool ClaimPage(int64_t pageNo, const std::string& owner);
  bool IsPageOwned(int64_t pageNo) const { return FOwners.count(pageNo) != 0; }
  // The owner's name, or nullptr for a page nobody claimed.
  const std::string* PageOwner(int64_t pageNo) const;
  int64_t OwnedPageCount() const { return static_cast<int64_t>(FOwners.size()); }
  TVLMPageOwnedTest OwnedTest() const {
    return [this](int64_t pageNo) { return IsPageOwned(pageNo); };
  }

  // Walks the chain of an internal file (or a lock file of the same layout) of `pageType` that
  // starts at firstPageNo, claims its sound pages for `name` and reports: a first page outside
  // 3 .. PageCount - 1, a damaged page or link, a first page whose owner ID is not ownerID, a
  // chain that is longer or shorter than its stored size needs. Never raises for damage.
  TVLMCheckedFile CheckInternalFile(int32_t firstPageNo, uint16_t pageType, int32_t ownerID,
                                    const std::string& name);

 private:
  TVLMDiskPageManager& FPageManager;
  TVLMCheckReport& FReport;
  int64_t FPageCount;
  std::unordered_map<int64_t, size_t> FOwners;  // page -> index into FOwnerNames
  std::vector<std::string> FOwnerNames;
  TVLMCheckedDatabase FFound;
};

enum class TVLMCheckPhase { Ownership, CrossCheck };

struct TVLMDatabaseCheck {
  std::string Name;
  TVLMCheckPhase Phase;
  std::function<void(TVLMCheckContext&)> Run;
};

// A check of the ownership phase that checks each table the walk found in turn: what `Check`
// raises stops that table's check alone and is reported as "the <What> of table '<name>' cannot
// be checked: <message>".
TVLMDatabaseCheck VLMPerTableCheck(
    std::string Name, std::string What,
    std::function<void(TVLMCheckContext&, const TVLMCheckedTable&)> Check);

// The checks of every run, in order (see above).
std::vector<TVLMDatabaseCheck> VLMDefaultDatabaseChecks();

// Runs the ownership checks in order, then the cross checks in order, and returns what they
// found. A check that raises is stopped and reported ("check '<name>' stopped: <message>"); the
// others still run. Requires: the database is open and no session holds a page (GetPage without
// PutPage); the checker sees what the sessions have committed.
TVLMCheckReport VLMCheckDatabase(TVLMDiskPageManager& pageManager,
                                 const std::vector<TVLMDatabaseCheck>& checks = VLMDefaultDatabaseChecks());
