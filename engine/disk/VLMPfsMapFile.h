// TVLMTablePFSMapFile: the list of a table's map pages (VLMTablePageMap.h), kept in the table's
// PFS-map file, an internal file (VLMInternalDBFile.h) of page type 8 whose first page's owner
// is the table ID.
//
// File data (little-endian; an empty file is an empty map):
//
//   offset | size  | field
//   -------+-------+---------------------------------------------------------------------------
//    0     | 4     | i32 covered page count: one more than the highest file page ever added to
//          |       | the table's map (0 for an empty map)
//    4     | 8 x M | M items, M = (data size - 4) div 8, each:
//          |       |   +0 i32 map-page number
//          |       |   +4 i32 record total: the sum of the values of the map page's row-start
//          |       |      entries
//
// Item k is the map of file pages k x N .. k x N + N - 1 (N entries per map page): the list is
// in range order, and a new map page is always appended, whatever its page number. (A list kept
// in page-number order would put a map page that got a low, freed page number in front of older
// ones and so shift every range after it.) The last valid entry of the last map page is
// (covered - 1) mod N; every entry of the other map pages is valid.
//
// Loading checks what it reads before it is used: a size of 1 to 3 bytes, a covered count that
// does not fit the map pages listed ((M - 1) x N < covered <= M x N, or 0 with no item), a
// map-page number outside 3 .. PageCount - 1 or listed twice, and a negative record total are
// damage (kPFSMapDamagedCode, VLMDamage.h) and leave the map empty.
//
// States: closed until OpenFile or CreateFile; the list lives in memory from LoadFile (or a
// RestoreState) until the next LoadFile, EmptyFile or RestoreState; SaveFile writes it back.
// A saved state (SaveState) is owned by whoever holds it.
//
// Failures (EVLMException), besides those of the internal file:
//   10703 "Invalid PageNo = %d"                 AddPage while the map-page count is negative
//   10480 "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d,
//          PageNo = %d"                         AddPage of a map page that is listed already
//   10840 "Nil pointer occured"                 RestoreState without a state
//   kPFSMapDamagedCode (10505)                  damage found by LoadFile (see above)
//   EIntOverflow                                 a record total or the list's size past int32
//
// No lock of its own: the table data object's critical section covers every call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/disk/VLMInternalDBFile.h"

inline constexpr int32_t kPFSMapCoveredCountOffset = 0;
inline constexpr int32_t kPFSMapItemsOffset = 4;
inline constexpr int32_t kPFSMapItemSize = 8;
inline constexpr int32_t kPFSMapItemPageNoOffset = 0;
inline constexpr int32_t kPFSMapItemRecordTotalOffset = 4;

inline constexpr int32_t kPFSMapNegativeCountCode = 10703;
inline constexpr int32_t kPFSMapDuplicatePageCode = 10480;
inline constexpr int32_t kPFSMapNoStateCode = 10840;
inline constexpr int32_t kPFSMapDamagedCode = 10505;

// One item of the list.
struct TVLMPFSMapItem {
  int32_t PageNo = -1;      // the map page
  int32_t RecordTotal = 0;  // the sum of its row-start values
  bool operator==(const TVLMPFSMapItem&) const = default;
};

// What SaveState keeps and RestoreState puts back.
struct TVLMPFSMapState {
  int32_t CoveredPageCount = 0;
  std::vector<TVLMPFSMapItem> Items;
};

class TVLMTablePFSMapFile {
 public:
  // A closed file over the database's page cache (not owned; it outlives the object); resyncTest
  // (may be empty) goes with every page request. entriesPerMapPage is N.
  TVLMTablePFSMapFile(TVLMPageManager& pageManager, int32_t entriesPerMapPage,
                      TVLMSynchronizationPredicate resyncTest = {});

  // Creates the internal file for session -2 with owner tableID and opens it; its first page.
  int32_t CreateFile(int32_t tableID);
  void OpenFile(int32_t firstPageNo, bool keepLoaded) { FFile.OpenFile(firstPageNo, keepLoaded); }
  // Removes the file's pages for the session and closes it.
  void DeleteFile(int32_t sessionID, int32_t firstPageNo) { FFile.DeleteFile(sessionID, firstPageNo); }
  // Empties the internal file and the list.
  void EmptyFile(int32_t sessionID);
  // Reads the file into the list (see the checks above).
  void LoadFile(int32_t sessionID);
  // Writes the list: an empty list empties the file (the covered count is not kept).
  void SaveFile(int32_t sessionID);
  // Forgets the file's data kept by a KeepLoaded open, so that the next LoadFile reads the file
  // (after the session's changes to it were rolled back). The list stays.
  void Unload() { FFile.Unload(); }

  // Appends {mapPageNo, 0} as the map of the next range (10703, 10480 as above).
  void AddPage(int32_t mapPageNo);
  // The sum of every item's record total (kept with the list: it does not walk the items).
  int64_t GetTableRecordCount() const { return FRecordTotal; }

  std::unique_ptr<TVLMPFSMapState> SaveState() const;
  // Puts the saved list back (10840 for nil). The state stays the caller's.
  void RestoreState(const TVLMPFSMapState* state);
  // Frees the state and sets the pointer to nil; nil is accepted.
  static void FreeState(std::unique_ptr<TVLMPFSMapState>& state) { state.reset(); }

  int32_t CoveredPageCount() const { return FCoveredPageCount; }
  void SetCoveredPageCount(int32_t value) {
    FCoveredPageCount = value;
    ++FListChanges;
  }
  int32_t MapPageCount() const { return static_cast<int32_t>(FItems.size()); }
  const TVLMPFSMapItem& Item(int32_t k) const { return FItems[static_cast<size_t>(k)]; }
  // Adds delta to item k's record total (EIntOverflow past the int32 range).
  void AddToRecordTotal(int32_t k, int64_t delta);
  const std::vector<TVLMPFSMapItem>& Items() const { return FItems; }
  // Counts the calls that may have changed the list or the covered count (every create, empty,
  // load, added page, record-total change, covered-count change and restored state): equal
  // counts mean the same list.
  uint64_t ListChanges() const { return FListChanges; }
  int32_t EntriesPerMapPage() const { return FEntriesPerMapPage; }
  const TVLMInternalDBFile& File() const { return FFile; }

  // Decodes file data as LoadFile does (same checks; pageCount bounds the map-page numbers).
  static TVLMPFSMapState Decode(const uint8_t* data, int64_t size, int32_t entriesPerMapPage,
                                int64_t pageCount, int32_t firstPageNo);

 private:
  TVLMInternalDBFile FFile;
  int32_t FEntriesPerMapPage;
  int32_t FCoveredPageCount = 0;
  std::vector<TVLMPFSMapItem> FItems;
  // The sum of FItems' record totals, moved by every change of the list.
  int64_t FRecordTotal = 0;
  uint64_t FListChanges = 0;
  static int64_t SumOfRecordTotals(const std::vector<TVLMPFSMapItem>& items);
};
