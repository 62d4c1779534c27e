// TVLMDiskValueStore: where a disk table keeps its varchar and BLOB values, outside the rows.
// The row holds the value's 6-byte record ID (VLMDiskRecordManager.h); the value is stored as
// its descriptor and bytes (VLMValueDescriptor.h).
//
// Where a value goes, with T = CompressedSize + 20 and D the page data size:
//   - T < D - 6: a shared value page (page type 10) of the value's kind (tptVarchar pages for
//     varchar values, tptBLOB pages for BLOB values; a page never mixes them) with at least
//     T + 4 free bytes, found through the page maps, whose count for the page is its free space
//     (D - 2 - 4 x Count - the sum of the Sizes); or a new one. Addressed by (page, ItemNo);
//     ItemNo is the lowest number no entry of the page uses. Deleting a value moves the later
//     values down so the page stays packed; deleting the last value frees the page.
//   - otherwise a chain of whole pages (page type 11, count 0 in the page maps): the first
//     page holds the descriptor at 0 and the first D - 20 stored bytes at 20, every further page
//     the next D bytes at 0; next-page numbers link them, the last is -1. Addressed by
//     (first page, 0).
// Every page carries the table ID as owner.
//
// Filling (set by the record manager for the values of an add in its fill mode): a value that
// goes to a shared page goes to the shared page of its kind this store filled last while that
// page has room for it, else to a new page, with no search through the page maps; the page's
// room is set in the maps as by any write. The page filled last is used again only while the
// session and the page cache's outside-change stamp are those of its last write and no other
// write or delete of a shared value of its kind came between (each forgets it), nor
// ForgetFillPages: its item map is then the numbers 0 .. Count - 1 in order, its values end at
// End, as the fill left them. The page's room goes into the maps when the fill leaves the page
// and when the page is flushed or forgotten (FlushFillPages, ForgetFillPages, a write or delete
// of its kind), not at each value; the record manager flushes before anything else uses the
// table.
//
// Bytes read are untrusted. A value's page must be a value page of this table (page type 10 or
// 11, the table as owner); a shared page's item map is checked as it is loaded
// (VLMValueDescriptor.h); a value's descriptor must agree with its place (a shared value's
// CompressedSize is its Size - 20) and its stored size must fit what the caller can take
// before anything is allocated or copied; a chain is followed only through pages 0 .. PageCount
// - 1 of type 11 and the table, at most as many pages as its size needs, and must hold exactly
// CompressedSize bytes. With CopyingRecords set, a page number outside 0 .. PageCount - 1 raises
// 10248 (the value's first page) or 10247 (a chain's next page); the same bounds always hold
// otherwise, with kValueDamagedCode.
//
// Failures (EVLMException):
//   10535, 10537, 10545 "Invalid item count - ItemCount = %d"  a shared page's map has Count 0
//         (writing, reading, deleting)
//   10536, 10544 "Error - invalid page type = %d, table name = '%s', pageNo = %d"  reading /
//         deleting a value whose page is not a value page
//   10538 "Error reading row data - invalid DataSize. ..."  a chain holds other than
//         CompressedSize bytes
//   10546 "Error deleting record - cannot delete blob item. ..."  no entry with the ItemNo
//   10549 "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d"
//         reading: no entry with the ItemNo
//   10247, 10248 "Invalid PageNo = %d"  see above
//   kValueDamagedCode (10507, VLMDamage.h)  the other bounds above, and a value page of another
//         table
// A failure leaves the pages changed so far flagged as modified in the session's page cache;
// the caller cancels the session's changes.
//
// No lock of its own: it runs inside the record manager's operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/disk/VLMValueDescriptor.h"
#include "engine/foundation/VLMRecords.h"

class TVLMHeldPage;
class TVLMPage;
class TVLMPageManager;
class TVLMTablePageMapsManager;

inline constexpr int32_t kValueWriteItemCountCode = 10535;
inline constexpr int32_t kValueReadPageTypeCode = 10536;
inline constexpr int32_t kValueReadItemCountCode = 10537;
inline constexpr int32_t kValueReadChainSizeCode = 10538;
inline constexpr int32_t kValueDeletePageTypeCode = 10544;
inline constexpr int32_t kValueDeleteItemCountCode = 10545;
inline constexpr int32_t kValueDeleteItemCode = 10546;
inline constexpr int32_t kValueReadItemCode = 10549;
inline constexpr int32_t kValueCopyNextPageCode = 10247;
inline constexpr int32_t kValueCopyFirstPageCode = 10248;

// Where Read puts a value's stored bytes: called once with their count n, it gives room for n
// bytes. Refers to the caller's callable, which outlives the Read it is passed to (a temporary
// made at the call does); a call is one indirect call, with nothing made or freed per read.
class TVLMValueDestination {
 public:
  template <class F, class = std::enable_if_t<
                         !std::is_same_v<std::remove_cvref_t<F>, TVLMValueDestination> &&
                         std::is_invocable_r_v<uint8_t*, F&, int64_t>>>
  TVLMValueDestination(F&& callable)  // NOLINT(google-explicit-constructor): passed as lambdas
      : FCallable(static_cast<const void*>(std::addressof(callable))),
        FCall([](const void* object, int64_t count) -> uint8_t* {
          using TCallable = std::remove_reference_t<F>;
          return (*const_cast<TCallable*>(static_cast<const TCallable*>(object)))(count);
        }) {}
  uint8_t* operator()(int64_t count) const { return FCall(FCallable, count); }

 private:
  const void* FCallable;
  uint8_t* (*FCall)(const void*, int64_t);
};

// What the value store needs of its table.
struct TVLMValueStoreTable {
  int32_t TableID = -1;
  std::string TableName;
  std::function<bool(uint32_t)> ResyncTest;  // may be empty
};

class TVLMDiskValueStore {
 public:
  // The page cache and the page maps are not owned and outlive the store.
  TVLMDiskValueStore(TVLMPageManager& pageManager, TVLMTablePageMapsManager& pageMaps,
                     const TVLMValueStoreTable& table);
  ~TVLMDiskValueStore();
  TVLMDiskValueStore(const TVLMDiskValueStore&) = delete;
  TVLMDiskValueStore& operator=(const TVLMDiskValueStore&) = delete;

  // Stores the descriptor and descriptor.CompressedSize bytes of data as a new value; its record
  // ID. Requires: 0 <= CompressedSize < 2^31 - 20.
  TVLMRecordID Write(int32_t sessionID, const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                     const uint8_t* data, bool isVarchar);
  // Reads the value at recordID: its descriptor; its stored bytes go to destination(n), asked
  // once for room for the n = CompressedSize bytes after n was checked against maxStoredSize
  // (kValueDamagedCode beyond it). pageCount: the file's page count as the caller took it for
  // the record the value belongs to (under the same locks), or -1 to take it here.
  // held: nil, or a holder the caller keeps across the values of one record (its varchar values
  // mostly lie on one page): when it holds the value's first page, that page is read as it is,
  // without getting it from the cache again; otherwise the page is got into it (what it held is
  // released). It keeps the last page the read looked at. Requires: what `held` holds was got
  // for sessionID by this store under the locks the caller still holds; the caller releases it
  // before those end. Failures as without it (the holder keeps its page).
  TVLMPartialTemporaryBLOBDescriptor Read(int32_t sessionID, const TVLMRecordID& recordID,
                                          int64_t maxStoredSize,
                                          TVLMValueDestination destination,
                                          int64_t pageCount = -1, TVLMHeldPage* held = nullptr);
  // Read into a vector.
  TVLMPartialTemporaryBLOBDescriptor ReadBytes(int32_t sessionID, const TVLMRecordID& recordID,
                                               int64_t maxStoredSize, std::vector<uint8_t>& bytes,
                                               TVLMHeldPage* held = nullptr);
  // Deletes the value at recordID (fieldName for messages).
  void Delete(int32_t sessionID, const TVLMRecordID& recordID, bool isVarchar,
              const std::string& fieldName);

  // The most bytes the file's pages can hold (a bound for values of unknown size).
  int64_t FileCapacity();
  int32_t PageDataSize() const { return FPageDataSize; }
  void SetTableName(const std::string& name) { FTable.TableName = name; }

  // The values of one new row, written one after another between BeginRowValues and
  // EndRowValues (a row's texts mostly go to one page): the shared page a value went to stays
  // held, and its room is set in the page maps only when the next value goes to another page or
  // the row's values end. A value goes to that page only when the page maps' search would
  // answer it (LastAnswerStandsFor); every value lands on the page and item it would get
  // written alone, and the maps end with the same values. Between the two calls only Write and
  // the reads (a copied BLOB value read for the new row) are called, and nothing else changes
  // the table's page maps or the held page.
  // EndRowValues releases the page and sets its room (failures: the page maps'); after a failed
  // Write it is still called (the room of the earlier values is then set, as it was before the
  // failing one began). Without BeginRowValues every value is written alone.
  void BeginRowValues();
  void EndRowValues(int32_t sessionID);
  // For tests: whether BeginRowValues groups a row's values (on by default); off, every value is
  // written alone.
  void SetGroupRowValues(bool group) { FGroupRowValues = group; }

  // Set for the duration of one record read while records are copied out of a table.
  bool CopyingRecords = false;
  // Set for the values of one add in fill mode (header).
  bool Filling = false;
  // The room of each page filled last into the page maps, when it is not there yet and the page
  // is still as the fill left it (the session's stamp unchanged); otherwise nothing.
  void FlushFillPages() {
    FlushFillPage(tptVarchar);
    FlushFillPage(tptBLOB);
  }
  // The pages filled last are not used again (the table's pages were changed in another way),
  // their room in the maps first (FlushFillPages; a failure there forgets them and passes on).
  void ForgetFillPages() {
    ForgetFillPage(tptVarchar);
    ForgetFillPage(tptBLOB);
  }
  // For tests: whether writes may take a shared page's append point from the copy kept of its
  // item map (on by default); off, every write walks the map.
  void SetKeepAppendPoints(bool keep) {
    FKeepAppendPoints = keep;
    for (TAppendMemo& memo : FAppendMemos) memo.PageNo = -1;
  }

 private:
  TVLMRecordID WriteShared(int32_t sessionID, const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                           const uint8_t* data, TVLMTablePageType kind);
  // WriteShared in fill mode (header).
  TVLMRecordID WriteFilled(int32_t sessionID, const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                           const uint8_t* data, TVLMTablePageType kind);
  TVLMRecordID WriteChain(int32_t sessionID, const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                          const uint8_t* data, TVLMTablePageType kind);
  void CheckPageNo(int64_t pageNo, int32_t copyingCode, int64_t where, int64_t pageCount = -1);
  // Read's value on large value pages: `page` holds the chain's first page (checked as the
  // table's); it goes along the chain.
  [[gnu::noinline]] TVLMPartialTemporaryBLOBDescriptor ReadChain(int32_t sessionID,
                                                                 TVLMHeldPage& page,
                                                                 int64_t maxStoredSize,
                                                                 TVLMValueDestination destination);
  // Read's failures, out of the way of its reads.
  [[noreturn, gnu::noinline, gnu::cold]] void RaiseReadPageType(uint16_t pageType,
                                                                int64_t pageNo) const;
  [[noreturn, gnu::noinline, gnu::cold]] void RaiseReadItem(int32_t sessionID,
                                                            const TVLMRecordID& recordID) const;
  // VLMFindDataItem on the small value page `page`, answered from the places of its items kept
  // with the page object (TVLMPage::Memo, made here when it has none, its places worked out in
  // FPlaces) when they hold the item; false (nothing set) otherwise, for the caller to search the
  // map entry by entry. Requires: the caller holds the page.
  bool FindKeptItem(TVLMPage& page, uint16_t itemNo, TVLMDataItem& item, int32_t& offset);

  // The append point of the shared value page a write of one kind last appended to, and the
  // bytes it follows from: the page's item map and its Count, from the map's first entry to the
  // end of the data area. VLMFindDataItemsAppendPoint reads those bytes alone, so while a page
  // holds them byte for byte it answers the point kept (whoever changed the page meanwhile, in
  // whatever session); otherwise the map is walked. PageNo -1: nothing kept.
  struct TAppendMemo {
    int32_t PageNo = -1;
    std::vector<uint8_t> Map;
    TVLMDataItemsAppendPoint Point;
  };
  // The append point of the shared value page `page` (its data area `bytes`), through the memo
  // of `kind`'s writes.
  TVLMDataItemsAppendPoint FindAppendPoint(TAppendMemo& memo, const uint8_t* bytes, int32_t pageNo);
  // After a write appended item point.FreeItemNo to the page: the point the longer map gives,
  // kept when it follows from the old one alone (the old numbers were 0 .. Count - 1, in any
  // order: the next free number is then Count + 1), else nothing kept.
  void KeepAppendPoint(TAppendMemo& memo, const uint8_t* bytes, int32_t pageNo,
                       const TVLMDataItemsAppendPoint& before, uint16_t size);

  TVLMPageManager& FPageManager;
  TVLMTablePageMapsManager& FPageMaps;
  TVLMValueStoreTable FTable;
  int32_t FPageDataSize;
  // Scratch of WriteShared, kept between calls: the item numbers in use.
  std::vector<uint8_t> FItemNoUsed;
  // Scratch of FindKeptItem: the places of a page's items before they go to its memo.
  std::vector<TVLMDataItemPlace> FPlaces;
  // The item map of the page a Delete works on (its storage reused from one to the next).
  std::vector<TVLMDataItem> FDeleteItems;
  bool FKeepAppendPoints = true;
  TAppendMemo FAppendMemos[2];  // varchar pages, BLOB pages

  // The open row's values (BeginRowValues): the shared page the last one went to, still held
  // (Page may be empty after a failure), and the room it has left, not yet set in the page maps.
  struct TRowValues {
    bool Open = false;
    bool Pending = false;  // PageNo's room waits to be set
    int32_t PageNo = -1;
    uint16_t Room = 0;
    TVLMTablePageType Kind = tptVarchar;
    std::unique_ptr<TVLMHeldPage> Page;
  };
  // Releases the held page and sets the pending room.
  void SetPendingRoom(int32_t sessionID);
  bool FGroupRowValues = true;
  TRowValues FRow;

  // The shared value page a fill wrote last, by kind (varchar, BLOB): PageNo -1 for none; its
  // item map holds the numbers 0 .. Count - 1 in order and its values end at End; used again
  // while SessionID and the cache's outside-change stamp are those after its last write (Stamp).
  // Pending: the page maps do not hold the page's room yet (set when the fill leaves the page or
  // is flushed).
  struct TFillPage {
    int32_t PageNo = -1;
    int32_t SessionID = 0;
    uint64_t Stamp = 0;
    int32_t Count = 0;
    int32_t End = 0;
    bool Pending = false;
    // The page object released last while in the session's dirty list, held again through
    // the cache's HoldAgain while Stamp stands; nil when it was not in that list.
    TVLMPage* Page = nullptr;
  };
  TFillPage FFillPages[2];
  TFillPage& FillPageOf(TVLMTablePageType kind) { return FFillPages[kind == tptVarchar ? 0 : 1]; }
  void FlushFillPage(TVLMTablePageType kind);
  void ForgetFillPage(TVLMTablePageType kind);
};
