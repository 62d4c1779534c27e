/*
 * Stores a table's varchar and BLOB values on value pages taken through the page cache and the
 * page maps. Write puts a value on a shared small-value page when the value and its descriptor fit
 * one; otherwise it writes a chain of large-value pages linked by next-page numbers. Shared pages
 * are packed: each value is a descriptor followed by its bytes, and an item map at the end of the
 * data area gives each entry's ItemNo and Size. Two write modes carry state between calls. An open
 * row (BeginRowValues/EndRowValues) keeps its last shared page held with its room pending, and
 * fill mode reuses the page it filled last for each kind. That room is set in the page maps before
 * other writes or deletes of the kind rely on the maps. Reads check page type, owner and sizes
 * before copying, and cache item places and append points so item maps are walked less often.
 */
#include "engine/disk/VLMValueStorage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageCache.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/disk/VLMPageHeaderReads.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

namespace {

// Page types written and checked here: the small type marks a shared page of packed values, the
// large type a page of a chain.
constexpr uint16_t kSmallValuePageType = PageTypeIDTableDataSmall;
constexpr uint16_t kLargeValuePageType = PageTypeIDTableDataLarge;

// Writes type, owning table and next page into the header and marks the page dirty. A nextPageNo
// of -1 ends a chain, and shared pages always get -1.
void SetValuePageHeader(TVLMPage& page, uint16_t pageType, int32_t tableID, int32_t nextPageNo) {
  uint8_t* header = page.GetPageHeader();
  VLMSetPageType(header, pageType);
  VLMSetPageOwnerObjectID(header, tableID);
  VLMSetNextPageNo(header, nextPageNo);
  page.IsDirty = true;
}

}  // namespace

// FPageDataSize is the part of a page after its header; every offset and room computed in this
// store lies within that data area.
TVLMDiskValueStore::TVLMDiskValueStore(TVLMPageManager& pageManager,
                                       TVLMTablePageMapsManager& pageMaps,
                                       const TVLMValueStoreTable& table)
    : FPageManager(pageManager),
      FPageMaps(pageMaps),
      FTable(table),
      FPageDataSize(pageManager.PageSize() - pageManager.PageHeaderSize()) {}

// A row left open (its EndRowValues never came) gives its page back.
TVLMDiskValueStore::~TVLMDiskValueStore() = default;

// With FGroupRowValues off, Open stays false, so WriteShared releases each page and sets its room
// at once.
void TVLMDiskValueStore::BeginRowValues() {
  FRow.Open = FGroupRowValues;
  FRow.Pending = false;
}

// The row is closed before its room is set, so later writes go alone; a held page is released even
// when no room is pending.
void TVLMDiskValueStore::EndRowValues(int32_t sessionID) {
  FRow.Open = false;
  SetPendingRoom(sessionID);
}

void TVLMDiskValueStore::SetPendingRoom(int32_t sessionID) {
  // Released before the page maps hear of its room, as a value written alone does.
  if (FRow.Page) FRow.Page->Put();
  // Pending is cleared before the page maps call, so a failure there does not make a later
  // EndRowValues set the same room again.
  if (!FRow.Pending) return;
  FRow.Pending = false;
  FPageMaps.SetPageRecordCount(sessionID, FRow.PageNo, FRow.Room, FRow.Kind);
}

// Page count times data size, widened to int64 so large files do not overflow; ReadChain uses it
// to bound a chain's declared size.
int64_t TVLMDiskValueStore::FileCapacity() {
  return int64_t{FPageManager.GetPageCount()} * FPageDataSize;
}

// Accepts page numbers in 0 .. count - 1, where count is pageCount when it is not negative and
// otherwise the cache's current count. Outside that range, CopyingRecords throws copyingCode;
// otherwise damage is reported at `where`.
void TVLMDiskValueStore::CheckPageNo(int64_t pageNo, int32_t copyingCode, int64_t where,
                                     int64_t pageCount) {
  if (pageNo >= 0 && pageNo < (pageCount >= 0 ? pageCount : FPageManager.GetPageCount())) return;
  if (CopyingRecords) throw EVLMException(copyingCode, ErrorLInvalidPageNo, pageNo);
  VLMRaiseDamaged(kValueDamagedCode, "value page number", pageNo, {where, -1});
}

// CompressedSize is bounded before the 20 descriptor bytes are added, so total cannot overflow an
// int32 in the write paths.
TVLMRecordID TVLMDiskValueStore::Write(int32_t sessionID,
                                       const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                                       const uint8_t* data, bool isVarchar) {
  const TVLMTablePageType kind = isVarchar ? tptVarchar : tptBLOB;
  if (descriptor.CompressedSize < 0 ||
      descriptor.CompressedSize > std::numeric_limits<int32_t>::max() - kValueDescriptorSize)
    throw ERangeError();
  const int64_t total = descriptor.CompressedSize + kValueDescriptorSize;
  // A shared page with one entry has D - 2 - 4 bytes for values (D - 2 - 4 x Count), so a total
  // under D - 6 fits a fresh shared page. With D = 4000, CompressedSize 3000 gives total 3020 and
  // goes shared; CompressedSize 3980 gives 4000 and goes to a chain.
  if (FPageDataSize - 6 > total) {
    // WriteShared decides itself whether the open row's held page serves; fill mode and chains
    // first release that page and set its room.
    if (!Filling) return WriteShared(sessionID, descriptor, data, kind);
    SetPendingRoom(sessionID);
    return WriteFilled(sessionID, descriptor, data, kind);
  }
  SetPendingRoom(sessionID);
  return WriteChain(sessionID, descriptor, data, kind);
}

// Appends to the page this kind filled last, without asking the page maps. Its map is 0 .. Count -
// 1 in order, so the new ItemNo is Count and the value goes at End.
TVLMRecordID TVLMDiskValueStore::WriteFilled(int32_t sessionID,
                                             const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                                             const uint8_t* data, TVLMTablePageType kind) {
  const auto total = static_cast<int32_t>(descriptor.CompressedSize + kValueDescriptorSize);
  TFillPage& fill = FillPageOf(kind);
  // The room left after this value and one more map entry; zero or more means it fits. With D =
  // 4000, Count 3, End 900 and total 120: 4000 - 2 - 16 - 900 - 120 = 2962.
  auto roomLeft = [&] {
    return FPageDataSize - kDataItemCountSize - kDataItemSize * (fill.Count + 1) - fill.End - total;
  };
  TVLMHeldPage page(FPageManager);
  bool listed = true;  // in the session's dirty list (HoldAgain found it there)
  // The page is reused only while session and stamp match its last write; after any change, Count
  // and End may no longer describe the page, so a new page is taken.
  if (fill.PageNo >= 0 && fill.SessionID == sessionID &&
      fill.Stamp == FPageManager.OutsideChangeStamp() && roomLeft() >= 0) {
    // HoldAgain takes back the page object kept from the last write; when it refuses, the page is
    // got from the cache and its dirty-list membership checked again.
    if (FPageManager.HoldAgain(fill.Page, sessionID, fill.PageNo, fill.Stamp)) {
      page.Hold(fill.Page);
    } else {
      page.Hold(FPageManager.GetPage(sessionID, fill.PageNo, FTable.ResyncTest));
      listed = FPageManager.InDirtyList(*page.get());
    }
    // The header is checked on either path, so a page of another type or table is reported as
    // damaged rather than written over.
    const uint8_t* header = page->GetPageHeader();
    if (VLMGetPageType(header) != kSmallValuePageType || VLMGetPageOwnerObjectID(header) != FTable.TableID)
      VLMRaiseDamaged(kValueDamagedCode, "shared value page type", VLMGetPageType(header),
                      {page->PageNo, kPageHeaderPageTypeOffset});
  } else {
    // The page left: its room in the maps.
    FlushFillPage(kind);
    // PageNo is cleared before AddPage, so a failure there leaves no fill page to reuse.
    fill.PageNo = -1;
    page.Hold(FPageMaps.AddPage(sessionID, kind));
    listed = FPageManager.InDirtyList(*page.get());
    SetValuePageHeader(*page.get(), kSmallValuePageType, FTable.TableID, -1);
    // A new page starts with Count 0 and End 0, and nothing pending until this write completes.
    fill = TFillPage{page->PageNo, sessionID, 0, 0, 0, false};
  }
  uint8_t* bytes = page->GetPageData();
  const auto itemNo = static_cast<uint16_t>(fill.Count);
  descriptor.Encode(bytes + fill.End);
  if (descriptor.CompressedSize > 0)
    std::memcpy(bytes + fill.End + kValueDescriptorSize, data,
                static_cast<size_t>(descriptor.CompressedSize));
  VLMAppendDataItem(bytes, FPageDataSize, fill.Count, TVLMDataItem{itemNo, static_cast<uint16_t>(total)});
  page->IsDirty = true;
  const int32_t pageNo = page->PageNo;
  // Only a page found in the session's dirty list is kept for HoldAgain; otherwise the next write
  // gets the page from the cache again.
  TVLMPage* const held = listed ? page.get() : nullptr;
  page.Put();
  // The page's room goes into the maps when the fill leaves the page (FlushFillPage).
  fill.Count += 1;
  fill.End += total;
  fill.Pending = true;
  // The stamp is taken after the write, so the next WriteFilled or FlushFillPage accepts the page
  // only if nothing has moved the stamp since.
  fill.Stamp = FPageManager.OutsideChangeStamp();
  fill.Page = held;
  return TVLMRecordID{static_cast<uint32_t>(pageNo), itemNo};
}

// Pending is cleared in every case. The room is set only for a live fill page whose stamp still
// stands, because otherwise Count and End may not describe it. Room is D - 2 - 4 x Count - End:
// with D = 4000, Count 4 and End 1020 it is 2962.
void TVLMDiskValueStore::FlushFillPage(TVLMTablePageType kind) {
  TFillPage& fill = FillPageOf(kind);
  if (!std::exchange(fill.Pending, false) || fill.PageNo < 0 ||
      fill.Stamp != FPageManager.OutsideChangeStamp())
    return;
  const int32_t room =
      FPageDataSize - kDataItemCountSize - kDataItemSize * fill.Count - fill.End;
  FPageMaps.SetPageRecordCount(fill.SessionID, fill.PageNo, static_cast<uint16_t>(room), kind);
  // Retaken after the page maps call, so the fill keeps the page as long as nothing after that
  // call moves the stamp.
  fill.Stamp = FPageManager.OutsideChangeStamp();
}

// PageNo is reset on both paths, so a failing flush still stops reuse of the page; the exception
// is passed on.
void TVLMDiskValueStore::ForgetFillPage(TVLMTablePageType kind) {
  try {
    FlushFillPage(kind);
  } catch (...) {
    FillPageOf(kind).PageNo = -1;
    throw;
  }
  FillPageOf(kind).PageNo = -1;
}

// Writes onto a shared page found through the page maps, or onto the open row's held page, and
// appends its map entry. The page's room is then set in the maps at once, or left pending in an
// open row.
TVLMRecordID TVLMDiskValueStore::WriteShared(int32_t sessionID,
                                             const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                                             const uint8_t* data, TVLMTablePageType kind) {
  const auto total = static_cast<uint16_t>(descriptor.CompressedSize + kValueDescriptorSize);
  // This value may take the room of the page a fill wrote last.
  ForgetFillPage(kind);
  // The value plus its map entry: the free bytes the page maps search must find on a page.
  const auto needed = static_cast<uint16_t>(total + kDataItemSize);
  uint16_t free = 0;
  TVLMHeldPage page(FPageManager);
  // The held row page is reused only if the maps' last answer would still pick it for needed
  // bytes; otherwise its room is set now so the search can see it.
  if (FRow.Pending) {
    // The open row's page, when the search would answer it (its room as this row left it).
    if (FRow.Page && FRow.Kind == kind &&
        FPageMaps.LastAnswerStandsFor(sessionID, kind, needed, FRow.PageNo, FRow.Room)) {
      page.TakeFrom(*FRow.Page);
      free = FRow.Room;
    } else {
      SetPendingRoom(sessionID);
    }
  }
  // The search returns the page's free count in free. kPageMapNotInTable marks a page new to the
  // table, which gets its header here and keeps the point as constructed.
  if (page.get() == nullptr)
    page.Hold(FPageMaps.GetPageForAddingNewData(sessionID, kind, needed, free));
  // Index 0 holds varchar pages and 1 holds BLOB pages, matching FFillPages.
  TAppendMemo& memo = FAppendMemos[kind == tptVarchar ? 0 : 1];
  uint8_t* bytes = page->GetPageData();
  TVLMDataItemsAppendPoint point;
  if (free == kPageMapNotInTable) {
    SetValuePageHeader(*page.get(), kSmallValuePageType, FTable.TableID, -1);
  } else {
    const uint8_t* header = page->GetPageHeader();
    if (VLMGetPageType(header) != kSmallValuePageType || VLMGetPageOwnerObjectID(header) != FTable.TableID)
      VLMRaiseDamaged(kValueDamagedCode, "shared value page type", VLMGetPageType(header),
                      {page->PageNo, kPageHeaderPageTypeOffset});
    // Count, the end of the values and the free ItemNo come from the memo when the page's map tail
    // matches. Otherwise the map is walked, using FItemNoUsed as scratch.
    point = FindAppendPoint(memo, bytes, page->PageNo);
  }
  const int32_t count = point.Count;
  const int32_t offset = point.End;
  const uint16_t itemNo = point.FreeItemNo;
  // The room the page really has (its count in the map is not trusted for it): the values end
  // at offset.
  const int32_t left = FPageDataSize - kDataItemCountSize - kDataItemSize * (count + 1) - offset - total;
  // The page maps' free count is not trusted: a page that cannot hold this value is reported as
  // damaged before any byte is written.
  if (left < 0) VLMRaiseDamaged(kValueDamagedCode, "shared value page free space", free, {page->PageNo, -1});
  descriptor.Encode(bytes + offset);
  if (descriptor.CompressedSize > 0)
    std::memcpy(bytes + offset + kValueDescriptorSize, data, static_cast<size_t>(descriptor.CompressedSize));
  VLMAppendDataItem(bytes, FPageDataSize, count, TVLMDataItem{itemNo, total});
  page->IsDirty = true;
  const int32_t pageNo = page->PageNo;
  // Refreshed after the append, so the next write of this kind to the same page can skip the walk.
  KeepAppendPoint(memo, bytes, pageNo, point, total);
  const TVLMRecordID recordID{static_cast<uint32_t>(pageNo), itemNo};
  // In an open row the page moves into FRow.Page and stays held. Its room waits until a later
  // value goes elsewhere or the row ends.
  if (FRow.Open) {
    // Kept held, its room set once the row's values leave it.
    if (!FRow.Page) FRow.Page = std::make_unique<TVLMHeldPage>(FPageManager);
    FRow.Page->TakeFrom(page);
    FRow.PageNo = pageNo;
    FRow.Room = static_cast<uint16_t>(left);
    FRow.Kind = kind;
    FRow.Pending = true;
    return recordID;
  }
  // Released before the maps learn its room, in the same order as SetPendingRoom.
  page.Put();
  FPageMaps.SetPageRecordCount(sessionID, pageNo, static_cast<uint16_t>(left), kind);
  return recordID;
}

// The kept point answers only for the same page number with identical trailing bytes (map and
// Count). memo.PageNo is cleared before the walk, so a failing walk leaves nothing kept.
TVLMDataItemsAppendPoint TVLMDiskValueStore::FindAppendPoint(TAppendMemo& memo,
                                                              const uint8_t* bytes, int32_t pageNo) {
  // The copy ends with the Count: a page whose Count differs differs in its last bytes.
  const size_t kept = memo.Map.size();
  if (memo.PageNo == pageNo &&
      std::memcmp(bytes + FPageDataSize - kept, memo.Map.data(), kept) == 0)
    return memo.Point;
  memo.PageNo = -1;
  return VLMFindDataItemsAppendPoint(kValueWriteItemCountCode, bytes, FPageDataSize, pageNo,
                                     FItemNoUsed);
}

void TVLMDiskValueStore::KeepAppendPoint(TAppendMemo& memo, const uint8_t* bytes, int32_t pageNo,
                                         const TVLMDataItemsAppendPoint& before, uint16_t size) {
  memo.PageNo = -1;
  // Kept only when the free ItemNo equalled Count, meaning the old numbers were exactly 0 .. Count
  // - 1; any other map forces the next write to walk.
  if (!FKeepAppendPoints || before.FreeItemNo != before.Count) return;
  // The longer map passes the walk's checks: the write made room for the entry and the values
  // (every earlier end lies below the last), and the new size holds a descriptor.
  const int32_t count = before.Count + 1;
  // The map's first entry lies Count entries plus the count field below the data end; copying from
  // there to the end takes map and Count. With D = 4000 and new count 5, the copy starts at 3978.
  const int32_t mapOffset = FPageDataSize - kDataItemCountSize - kDataItemSize * count;
  memo.Map.assign(bytes + mapOffset, bytes + FPageDataSize);
  // The new point: one more entry, values ending size bytes further on, and the next free ItemNo
  // equal to the new Count.
  memo.Point = TVLMDataItemsAppendPoint{count, before.End + size, static_cast<uint16_t>(count)};
  memo.PageNo = pageNo;
}

// Fills freshly added pages in turn: the first holds the descriptor and then D - 20 bytes, and
// each later page holds up to D bytes. Every page gets count 0 in the maps. With D = 4000 and
// CompressedSize 9000, the pages hold 3980, 4000 and 1020 bytes.
TVLMRecordID TVLMDiskValueStore::WriteChain(int32_t sessionID,
                                            const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                                            const uint8_t* data, TVLMTablePageType kind) {
  const int64_t size = descriptor.CompressedSize;
  TVLMHeldPage page(FPageManager, FPageMaps.AddPage(sessionID, kind));
  // A chained value is addressed by its first page with ItemNo 0.
  const TVLMRecordID recordID{static_cast<uint32_t>(page->PageNo), 0};
  int64_t done = 0;
  bool first = true;
  while (true) {
    uint8_t* bytes = page->GetPageData();
    const int32_t start = first ? kValueDescriptorSize : 0;
    if (first) descriptor.Encode(bytes);
    const int64_t chunk = std::min<int64_t>(FPageDataSize - start, size - done);
    if (chunk > 0) std::memcpy(bytes + start, data + done, static_cast<size_t>(chunk));
    done += chunk;
    first = false;
    const int32_t pageNo = page->PageNo;
    // -1 is written as the next page each time; only the last page keeps it, because the link is
    // set once a next page exists.
    SetValuePageHeader(*page.get(), kLargeValuePageType, FTable.TableID, -1);
    // A value of size 0 ends here, on a first page holding only its descriptor.
    if (done >= size) {
      page.Put();
      FPageMaps.SetPageRecordCount(sessionID, pageNo, 0, kind);
      break;
    }
    TVLMHeldPage next(FPageManager, FPageMaps.AddPage(sessionID, kind));
    VLMSetNextPageNo(page->GetPageHeader(), next->PageNo);
    // The next page becomes the one being filled, and the finished page's count of 0 is set in the
    // maps.
    page.TakeFrom(next);
    FPageMaps.SetPageRecordCount(sessionID, pageNo, 0, kind);
  }
  return recordID;
}

namespace {

// The places of a small value page's items (VLMPlaceDataItems), kept with the page object: a scan
// reads the values of many pages in turn, each page's values in no order of theirs. One
// allocation holds the memo and its places (they follow the object).
class TItemPlacesMemo final : public TVLMPageMemo {
 public:
  // One operator new call is sized for the object plus its places. Placement new builds the memo
  // at the start, and the places are copied directly after it, where Items and Places find them
  // through this + 1.
  static std::unique_ptr<TItemPlacesMemo> Make(const std::vector<TVLMDataItemPlace>& places) {
    void* raw = ::operator new(sizeof(TItemPlacesMemo) + places.size() * sizeof(TVLMDataItemPlace));
    std::unique_ptr<TItemPlacesMemo> memo(new (raw) TItemPlacesMemo(places.size()));
    if (!places.empty())
      std::memcpy(static_cast<void*>(memo->Places()), places.data(),
                  places.size() * sizeof(TVLMDataItemPlace));
    return memo;
  }
  // Frees what Make allocated (a delete through the base's virtual destructor comes here).
  static void operator delete(void* raw) { ::operator delete(raw); }

  // The memo belongs to this class only when its Kind points at kKind, whose address alone tells
  // memo kinds apart; any other memo, or none, gives nullptr.
  static TItemPlacesMemo* Of(TVLMPage& page) {
    TVLMPageMemo* memo = page.Memo.get();
    return memo != nullptr && memo->Kind == &kKind ? static_cast<TItemPlacesMemo*>(memo) : nullptr;
  }

  size_t Count() const { return FCount; }
  const TVLMDataItemPlace* Items() const {
    return reinterpret_cast<const TVLMDataItemPlace*>(this + 1);
  }

 private:
  explicit TItemPlacesMemo(size_t count) : TVLMPageMemo(&kKind), FCount(count) {}
  TVLMDataItemPlace* Places() { return reinterpret_cast<TVLMDataItemPlace*>(this + 1); }

  size_t FCount;
  static const char kKind;
};
static_assert(sizeof(TItemPlacesMemo) % alignof(TVLMDataItemPlace) == 0,
              "the places follow the memo object aligned");

// Only its address matters: it is the tag Of compares.
const char TItemPlacesMemo::kKind = 0;

// Works out the places of `page`'s items in `places` (scratch) and keeps them as the page's memo.
// Out of line: a page's first read only, and the registers it needs would otherwise be saved on
// every read of a page that has its memo.
[[gnu::noinline]] TItemPlacesMemo& MakeItemPlacesMemo(TVLMPage& page, int32_t pageDataSize,
                                                      std::vector<TVLMDataItemPlace>& places) {
  // places is scratch that is filled and then copied into the memo, so its storage is reused
  // across pages.
  VLMPlaceDataItems(page.GetPageData(), pageDataSize, places);
  std::unique_ptr<TItemPlacesMemo> made = TItemPlacesMemo::Make(places);
  TItemPlacesMemo& kept = *made;
  // The reference is taken before the move, because made is empty afterwards; from here the page
  // owns the memo.
  page.Memo = std::move(made);
  return kept;
}

}  // namespace

// An item number past the kept places, or a place of size 0, returns false without touching item
// or offset.
bool TVLMDiskValueStore::FindKeptItem(TVLMPage& page, uint16_t itemNo, TVLMDataItem& item,
                                      int32_t& offset) {
  TItemPlacesMemo* kept = TItemPlacesMemo::Of(page);
  if (kept == nullptr) kept = &MakeItemPlacesMemo(page, FPageDataSize, FPlaces);
  if (itemNo >= kept->Count()) return false;
  const TVLMDataItemPlace& place = kept->Items()[itemNo];
  if (place.Size == 0) return false;
  offset = place.Offset;
  item = TVLMDataItem{itemNo, place.Size};
  return true;
}

// The first page number is checked only when it falls outside 0 .. pageCount - 1. A pageCount of
// -1 therefore sends every read through CheckPageNo, which then looks the count up.
TVLMPartialTemporaryBLOBDescriptor TVLMDiskValueStore::Read(
    int32_t sessionID, const TVLMRecordID& recordID, int64_t maxStoredSize,
    TVLMValueDestination destination, int64_t pageCount, TVLMHeldPage* held) {
  const int64_t firstPageNo = recordID.PageNo;
  // A page count given answers here; without one CheckPageNo looks it up.
  if (firstPageNo < 0 || firstPageNo >= pageCount)
    CheckPageNo(firstPageNo, kValueCopyFirstPageCode, firstPageNo, pageCount);
  // own is used when the caller passes no holder; with a holder, the last page read stays with the
  // caller after the return.
  TVLMHeldPage own(FPageManager);
  TVLMHeldPage& page = held != nullptr ? *held : own;
  // A holder already on the first page is read as it is; otherwise the page is got into it.
  if (page.get() == nullptr || page->PageNo != firstPageNo)
    page.Hold(FPageManager.GetPage(sessionID, static_cast<int32_t>(firstPageNo), FTable.ResyncTest, true));
  const uint8_t* header = page->GetPageHeader();
  const uint16_t pageType = VLMStoredPageType(header);
  if (pageType != kSmallValuePageType && pageType != kLargeValuePageType)
    RaiseReadPageType(pageType, firstPageNo);
  if (VLMStoredPageOwner(header) != FTable.TableID)
    VLMRaiseDamaged(kValueDamagedCode, "value page owner", VLMStoredPageOwner(header),
                    {firstPageNo, kPageHeaderOwnerObjectIDOffset});
  if (pageType != kSmallValuePageType)
    return ReadChain(sessionID, page, maxStoredSize, destination);
  const uint8_t* bytes = page->GetPageData();
  TVLMDataItem found;
  int32_t offset = 0;
  // The kept places answer first; the map is searched entry by entry only when they miss, and a
  // miss there too raises 10549.
  if (!FindKeptItem(*page.get(), recordID.PageItemNo, found, offset) &&
      !VLMFindDataItem(kValueReadItemCountCode, bytes, FPageDataSize, page->PageNo,
                       recordID.PageItemNo, found, offset))
    RaiseReadItem(sessionID, recordID);
  const TVLMPartialTemporaryBLOBDescriptor descriptor =
      TVLMPartialTemporaryBLOBDescriptor::Decode(bytes + offset);
  // A shared value's stored size is its entry Size minus the 20 descriptor bytes. The descriptor
  // must match it exactly, and it must lie within 0 .. maxStoredSize, before destination is asked
  // for room.
  const int64_t stored = found.Size - kValueDescriptorSize;
  VLMCheckStored(descriptor.CompressedSize, stored, stored, kValueDamagedCode, "stored value size",
                 {firstPageNo, offset + kValueDescriptorCompressedSizeOffset});
  VLMCheckStored(stored, 0, maxStoredSize, kValueDamagedCode, "stored value size",
                 {firstPageNo, offset + kValueDescriptorCompressedSizeOffset});
  uint8_t* target = destination(stored);
  if (stored > 0)
    std::memcpy(target, bytes + offset + kValueDescriptorSize, static_cast<size_t>(stored));
  return descriptor;
}

void TVLMDiskValueStore::RaiseReadPageType(uint16_t pageType, int64_t pageNo) const {
  throw EVLMException(kValueReadPageTypeCode, ErrorLInvalidPageType, int32_t{pageType},
                      FTable.TableName, pageNo);
}

void TVLMDiskValueStore::RaiseReadItem(int32_t sessionID, const TVLMRecordID& recordID) const {
  throw EVLMException(kValueReadItemCode, ErrorLLoadingRecord, FTable.TableName, sessionID,
                      static_cast<int64_t>(recordID.PageNo), int32_t{recordID.PageItemNo});
}

// The declared size is bounded by both maxStoredSize and FileCapacity before destination
// allocates. maxPages is the number of pages that size needs: with D = 4000 and size 9000, (9000 +
// 20 + 3999) / 4000 = 3.
TVLMPartialTemporaryBLOBDescriptor TVLMDiskValueStore::ReadChain(int32_t sessionID,
                                                                 TVLMHeldPage& page,
                                                                 int64_t maxStoredSize,
                                                                 TVLMValueDestination destination) {
  const int64_t firstPageNo = page->PageNo;
  const uint8_t* bytes = page->GetPageData();
  const TVLMPartialTemporaryBLOBDescriptor descriptor =
      TVLMPartialTemporaryBLOBDescriptor::Decode(bytes);
  const int64_t size = descriptor.CompressedSize;
  VLMCheckStored(size, 0, std::min(maxStoredSize, FileCapacity()), kValueDamagedCode,
                 "stored value size", {firstPageNo, kValueDescriptorCompressedSizeOffset});
  uint8_t* target = destination(size);
  const int64_t maxPages = (size + kValueDescriptorSize + FPageDataSize - 1) / FPageDataSize;
  int64_t done = std::min<int64_t>(size, FPageDataSize - kValueDescriptorSize);
  if (done > 0) std::memcpy(target, bytes + kValueDescriptorSize, static_cast<size_t>(done));
  // visited catches a chain that loops back. The maxPages cap also stops the walk, leaving done
  // short, so the size check below throws.
  std::vector<int64_t> visited{firstPageNo};
  int64_t next = VLMGetNextPageNo(page->GetPageHeader());
  // The walk stops at -1 or once size bytes are copied; any further next link is not followed.
  while (next != -1 && done < size) {
    CheckPageNo(next, kValueCopyNextPageCode, page->PageNo);
    if (static_cast<int64_t>(visited.size()) >= maxPages) break;
    if (std::find(visited.begin(), visited.end(), next) != visited.end())
      VLMRaiseDamaged(kValueDamagedCode, "value chain page met twice", next, {firstPageNo, -1});
    visited.push_back(next);
    page.Hold(FPageManager.GetPage(sessionID, static_cast<int32_t>(next), FTable.ResyncTest, true));
    const uint8_t* nextHeader = page->GetPageHeader();
    if (VLMStoredPageType(nextHeader) != kLargeValuePageType ||
        VLMStoredPageOwner(nextHeader) != FTable.TableID)
      VLMRaiseDamaged(kValueDamagedCode, "value chain page type", VLMStoredPageType(nextHeader),
                      {next, kPageHeaderPageTypeOffset});
    const int64_t chunk = std::min<int64_t>(FPageDataSize, size - done);
    std::memcpy(target + done, page->GetPageData(), static_cast<size_t>(chunk));
    done += chunk;
    next = VLMGetNextPageNo(nextHeader);
  }
  // A chain that ended early or was cut short by the page cap raises 10538.
  if (done != size)
    throw EVLMException(kValueReadChainSizeCode, ErrorLInvalidDataSize, done, size,
                        FTable.TableName, firstPageNo);
  return descriptor;
}

TVLMPartialTemporaryBLOBDescriptor TVLMDiskValueStore::ReadBytes(int32_t sessionID,
                                                                 const TVLMRecordID& recordID,
                                                                 int64_t maxStoredSize,
                                                                 std::vector<uint8_t>& bytes,
                                                                 TVLMHeldPage* held) {
  // The vector is sized to the checked length and zero-filled, and Read copies into its data;
  // pageCount -1 makes CheckPageNo take the count.
  return Read(
      sessionID, recordID, maxStoredSize,
      [&](int64_t size) {
        bytes.assign(static_cast<size_t>(size), 0);
        return bytes.data();
      },
      -1, held);
}

// On a shared page, the value's bytes are cut out and the later values moved down, or the page is
// freed when this was its only value. A chain is removed page by page along its next links.
void TVLMDiskValueStore::Delete(int32_t sessionID, const TVLMRecordID& recordID, bool isVarchar,
                                const std::string& fieldName) {
  const TVLMTablePageType kind = isVarchar ? tptVarchar : tptBLOB;
  const int64_t firstPageNo = recordID.PageNo;
  // The page a fill wrote last may be this value's.
  ForgetFillPage(kind);
  CheckPageNo(firstPageNo, kValueCopyFirstPageCode, firstPageNo);
  TVLMHeldPage page(FPageManager,
                    FPageManager.GetPage(sessionID, static_cast<int32_t>(firstPageNo), FTable.ResyncTest));
  const uint16_t pageType = VLMGetPageType(page->GetPageHeader());
  if (pageType != kSmallValuePageType && pageType != kLargeValuePageType)
    throw EVLMException(kValueDeletePageTypeCode, ErrorLInvalidPageType, int32_t{pageType},
                        FTable.TableName, firstPageNo);
  if (VLMGetPageOwnerObjectID(page->GetPageHeader()) != FTable.TableID)
    VLMRaiseDamaged(kValueDamagedCode, "value page owner", VLMGetPageOwnerObjectID(page->GetPageHeader()),
                    {firstPageNo, kPageHeaderOwnerObjectIDOffset});
  if (pageType == kSmallValuePageType) {
    uint8_t* bytes = page->GetPageData();
    std::vector<TVLMDataItem>& items = FDeleteItems;
    VLMLoadDataItemsMap(kValueDeleteItemCountCode, bytes, FPageDataSize, page->PageNo, items);
    // Values lie in map order, so item j starts at the sum of the Sizes before it. With Sizes 100,
    // 60 and 40 and the third as target, offset is 160.
    size_t j = 0;
    int32_t offset = 0;
    while (j < items.size() && items[j].ItemNo != recordID.PageItemNo) offset += items[j++].Size;
    if (j == items.size())
      throw EVLMException(kValueDeleteItemCode, ErrorLDeleteRecordInvalidDataItem, FTable.TableName,
                          fieldName, firstPageNo, int32_t{recordID.PageItemNo},
                          static_cast<int32_t>(items.size()));
    // For the only value, the page is released, then removed from the page maps and from the file.
    if (items.size() == 1) {
      page.Put();
      FPageMaps.RemovePage(sessionID, static_cast<int32_t>(firstPageNo), kind);
      FPageManager.RemovePage(sessionID, static_cast<int32_t>(firstPageNo));
      return;
    }
    int32_t end = 0;
    for (const TVLMDataItem& item : items) end += item.Size;
    const int32_t size = items[j].Size;
    // Moves the values after the deleted one down by its size to keep the page packed; end is
    // where all values stop.
    std::memmove(bytes + offset, bytes + offset + size, static_cast<size_t>(end - offset - size));
    const auto count = static_cast<int32_t>(items.size());
    VLMRemoveDataItem(bytes, FPageDataSize, count, static_cast<int32_t>(j));
    page->IsDirty = true;
    page.Put();
    // The free bytes of the page as it holds the other entries (VLMSharedPageFree).
    const int32_t free = FPageDataSize - kDataItemCountSize - kDataItemSize * (count - 1) - (end - size);
    // With D = 4000 and three entries totalling 200, deleting a 60-byte one leaves 4000 - 2 - 8 -
    // 140 = 3850.
    FPageMaps.SetPageRecordCount(sessionID, static_cast<int32_t>(firstPageNo),
                                 static_cast<uint16_t>(free), kind);
    return;
  }
  // A chain: at most as many pages as the file has.
  const int64_t limit = FPageManager.GetPageCount();
  int64_t pageNo = firstPageNo;
  // The first page was got and checked above, and each later step gets and checks the next page.
  // More steps than the file has pages means a loop, which is reported as damage.
  for (int64_t steps = 0;; ++steps) {
    if (steps > 0) {
      if (steps > limit) VLMRaiseDamaged(kValueDamagedCode, "value chain length", steps, {firstPageNo, -1});
      CheckPageNo(pageNo, kValueCopyNextPageCode, firstPageNo);
      page.Hold(FPageManager.GetPage(sessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest));
      const uint8_t* header = page->GetPageHeader();
      if (VLMGetPageType(header) != kLargeValuePageType || VLMGetPageOwnerObjectID(header) != FTable.TableID)
        VLMRaiseDamaged(kValueDamagedCode, "value chain page type", VLMGetPageType(header),
                        {pageNo, kPageHeaderPageTypeOffset});
    }
    // The next link is read before the page is released and removed, since the page is gone
    // afterwards.
    const int64_t next = VLMGetNextPageNo(page->GetPageHeader());
    page.Put();
    FPageMaps.RemovePage(sessionID, static_cast<int32_t>(pageNo), kind);
    FPageManager.RemovePage(sessionID, static_cast<int32_t>(pageNo));
    if (next == -1) break;
    pageNo = next;
  }
}
