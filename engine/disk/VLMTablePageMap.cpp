#include "engine/disk/VLMTablePageMap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/SysRandom.h"

// ---- Map page entries -----------------------------------------------------------------------

TVLMTablePageType VLMPageMapKind(const uint8_t* data, int32_t entryCount, int32_t j) {
  const uint8_t byte = data[2 * entryCount + j / 4];
  return static_cast<TVLMTablePageType>((byte >> (2 * (j % 4))) & 3);
}

uint16_t VLMPageMapValue(const uint8_t* data, int32_t j) {
  return LoadLE16(data + 2 * j);
}

namespace {

void SetKind(uint8_t* data, int32_t entryCount, int32_t j, TVLMTablePageType kind) {
  uint8_t& byte = data[2 * entryCount + j / 4];
  const int shift = 2 * (j % 4);
  byte = static_cast<uint8_t>((byte & ~(3 << shift)) | ((kind & 3) << shift));
}

// What an entry adds to its map page's record total.
int64_t Counted(TVLMTablePageType kind, uint16_t value) {
  return kind == tptRowStart && value != kPageMapNotInTable ? value : 0;
}

// Whether blocks [from, to) of `block` entries (a multiple of four) differ between `kept` and
// `data`, a map page's entries: values, 2 bytes an entry, then kinds, 2 bits an entry, a block's
// kinds on bytes of their own. A run's values and its kinds are each one span of bytes.
bool BlocksDiffer(const uint8_t* kept, const uint8_t* data, int32_t entryCount, int32_t block,
                  int32_t from, int32_t to) {
  const int32_t first = from * block;
  const int32_t end = std::min(entryCount, to * block);
  const size_t values = static_cast<size_t>(2 * first);
  const size_t kinds = static_cast<size_t>(2 * entryCount + first / 4);
  return std::memcmp(kept + values, data + values, static_cast<size_t>(2 * (end - first))) != 0 ||
         std::memcmp(kept + kinds, data + kinds, static_cast<size_t>((end - first + 3) / 4)) != 0;
}

// Marks stale, in `stale`, every block of [from, to) that differs (BlocksDiffer), the run being
// known to differ, and answers the first entry of the first such block. Halves are compared
// whole and halved again only where they differ.
int32_t MarkChangedBlocks(const uint8_t* kept, const uint8_t* data, int32_t entryCount,
                          int32_t block, int32_t from, int32_t to, std::vector<uint8_t>& stale) {
  if (to - from == 1) {
    stale[static_cast<size_t>(from)] = 1;
    return from * block;
  }
  const int32_t middle = from + (to - from) / 2;
  int32_t first = entryCount;
  if (BlocksDiffer(kept, data, entryCount, block, from, middle))
    first = MarkChangedBlocks(kept, data, entryCount, block, from, middle, stale);
  if (BlocksDiffer(kept, data, entryCount, block, middle, to))
    first = std::min(first, MarkChangedBlocks(kept, data, entryCount, block, middle, to, stale));
  return first;
}

}  // namespace

// ---- Record-bitmap numbering ----------------------------------------------------------------

int32_t VLMBitLength(uint64_t value) {
  int32_t bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

uint64_t VLMBitmapRecNoByRecordID(const TVLMRecordID& recordID, int32_t b) {
  const uint64_t mask = (uint64_t{1} << b) - 1;
  return (uint64_t{recordID.PageNo} << b) | (recordID.PageItemNo & mask);
}

TVLMRecordID VLMRecordIDByBitmapRecNo(uint64_t bitmapRecNo, int32_t b) {
  const uint64_t mask = (uint64_t{1} << b) - 1;
  return TVLMRecordID{static_cast<uint32_t>(bitmapRecNo >> b),
                      static_cast<uint16_t>(bitmapRecNo & mask)};
}

uint64_t VLMBitmapSize(int32_t b, uint32_t pageCount) {
  // b <= 16 and p <= 32: the shift stays below 64.
  return uint64_t{1} << (b + VLMBitLength(pageCount) + 1);
}

// ---- A held map page ------------------------------------------------------------------------

// Map page k of the list, held while the object lives, its header checked.
class TVLMTablePageMapsManager::TMapPage {
 public:
  TMapPage(TVLMTablePageMapsManager& maps, int32_t sessionID, int32_t k)
      : FMaps(maps), FHeld(maps.FPageManager), FK(k), FSession(sessionID) {
    const int32_t pageNo = maps.FMapFile.Item(k).PageNo;
    FHeld.Hold(maps.FPageManager.GetPage(sessionID, pageNo, maps.FResyncTest));
    const uint8_t* header = FHeld->GetPageHeader();
    if (!VLMHasPageSignature(header) || VLMGetPageType(header) != PageTypeIDTablePFS)
      VLMRaiseDamaged(kPageMapDamagedCode, "map page type", VLMGetPageType(header),
                      {pageNo, kPageHeaderPageTypeOffset});
    if (VLMGetPageOwnerObjectID(header) != maps.FTableID)
      VLMRaiseDamaged(kPageMapDamagedCode, "map page owner", VLMGetPageOwnerObjectID(header),
                      {pageNo, kPageHeaderOwnerObjectIDOffset});
    FSummarized = maps.NoteMapPage(sessionID, k, *FHeld.get(),
                                   maps.FPageManager.InDirtyList(*FHeld.get())) != nullptr;
  }
  uint8_t* Data() const { return FHeld->GetPageData(); }
  uint16_t Value(int32_t j) const { return VLMPageMapValue(Data(), j); }
  TVLMTablePageType Kind(int32_t j) const { return VLMPageMapKind(Data(), FMaps.FEntryCount, j); }
  void SetValue(int32_t j, uint16_t value) {
    StoreLE16(Data() + 2 * j, value);
    Changed(j);
  }
  void SetKind(int32_t j, TVLMTablePageType kind) {
    ::SetKind(Data(), FMaps.FEntryCount, j, kind);
    Changed(j);
  }
  bool IsRowBegin(int32_t j) const { return Value(j) != kPageMapNotInTable && Kind(j) == tptRowStart; }
  // The session holds the page in its dirty list and the manager keeps its room summary.
  bool Summarized() const { return FSummarized; }

 private:
  void Changed(int32_t j) {
    FHeld->IsDirty = true;
    FMaps.LoosenRoomBound(FK, j, Value(j), Kind(j));
    // A summary of this map page that is not trusted now (dropped, or another session's)
    // follows the change too: it is trusted again only after its entries are compared with
    // the page's whole, and then that compare finds them equal when nothing else changed
    // (a write's first change of a clean map page, before the page was in the dirty list).
    if (FSummarized || FMaps.SummaryOfPage(FK, FHeld->PageNo))
      FMaps.NoteEntryChanged(FSession, FK, j, Value(j), Kind(j));
  }

  TVLMTablePageMapsManager& FMaps;
  TVLMHeldPage FHeld;
  int32_t FK;
  int32_t FSession;
  bool FSummarized = false;
};

// ---- Room summaries -------------------------------------------------------------------------

TVLMTablePageMapsManager::TRoomSummary* TVLMTablePageMapsManager::TrustedSummary(int32_t sessionID,
                                                                                 int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= FRoom.size()) return nullptr;
  TRoomSummary& summary = FRoom[static_cast<size_t>(k)];
  if (summary.MapPageNo < 0 || summary.Dropped || summary.SessionID != sessionID ||
      summary.MapPageNo != FMapFile.Item(k).PageNo ||
      summary.Stamp != FPageManager.OutsideChangeStamp() || !KnownToCoverage(summary))
    return nullptr;
  return &summary;
}

TVLMTablePageMapsManager::TRoomSummary* TVLMTablePageMapsManager::NoteMapPage(int32_t sessionID,
                                                                              int32_t k,
                                                                              TVLMPage& page,
                                                                              bool inDirtyList) {
  if (static_cast<size_t>(k) >= FRoom.size()) FRoom.resize(static_cast<size_t>(k) + 1);
  TRoomSummary& summary = FRoom[static_cast<size_t>(k)];
  if (!inDirtyList) {
    summary.Dropped = true;
    summary.Page = nullptr;
    return nullptr;
  }
  if (TRoomSummary* trusted = TrustedSummary(sessionID, k)) {
    trusted->Page = &page;
    return trusted;
  }
  const int32_t pageNo = page.PageNo;
  const uint8_t* data = page.GetPageData();
  const uint64_t stamp = FPageManager.OutsideChangeStamp();
  // Trusted but for the entries the map has grown over since: those compared.
  if (summary.MapPageNo == pageNo && !summary.Dropped && summary.SessionID == sessionID &&
      summary.Stamp == stamp && KnownToCoverage(summary, k, data)) {
    summary.Page = &page;
    return &summary;
  }
  // Read after the page was seen in the dirty list: it stays there while the stamp holds. Its
  // entries mostly are those of an earlier summary of the page (before the commit that made it
  // clean, or while it was clean) but for the few changed since. A summary found to be the
  // clean page's entries as this session fetched them, the stamp unmoved since, is the page's
  // entries as they stand (CleanSeen): the session's changes since were noted in it.
  const bool seen = summary.CleanSeen && summary.CleanSession == sessionID &&
                    summary.CleanStamp == stamp && SummaryOfPage(k, pageNo) &&
                    KnownToCoverage(summary, k, data);
  if (!seen && !SummaryFrom(summary, summary, pageNo, data)) {
    const TRoomSummary* clean = static_cast<size_t>(k) < FCleanRoom.size()
                                    ? &FCleanRoom[static_cast<size_t>(k)]
                                    : nullptr;
    if (clean == nullptr || !SummaryFrom(summary, *clean, pageNo, data))
      FreshSummary(summary, pageNo, data);
  }
  summary.Stamp = stamp;
  summary.SessionID = sessionID;
  summary.Dropped = false;
  summary.CleanSeen = false;
  summary.Page = &page;
  return &summary;
}

void TVLMTablePageMapsManager::FreshSummary(TRoomSummary& summary, int32_t pageNo,
                                            const uint8_t* data) {
  summary.MapPageNo = pageNo;
  const size_t blocks = static_cast<size_t>((FEntryCount + kRoomBlock - 1) / kRoomBlock);
  summary.Best.assign(blocks * kKinds, 0);
  summary.Stale.assign(blocks, 1);
  summary.Entries.assign(data, data + FKindOffset + (FEntryCount + 3) / 4);
  summary.KnownEnd = std::numeric_limits<int64_t>::max();
  summary.ForgetHints();
}

bool TVLMTablePageMapsManager::SummaryFrom(TRoomSummary& summary, const TRoomSummary& from,
                                           int32_t pageNo, const uint8_t* data) {
  const size_t size = static_cast<size_t>(FKindOffset + (FEntryCount + 3) / 4);
  const size_t blocks = static_cast<size_t>((FEntryCount + kRoomBlock - 1) / kRoomBlock);
  if (from.MapPageNo != pageNo || from.Entries.size() != size || from.Best.size() != blocks * kKinds ||
      from.Stale.size() != blocks)
    return false;
  if (&summary != &from) {
    summary.Best = from.Best;
    summary.Stale = from.Stale;
    summary.Entries = from.Entries;
    std::copy(&from.Hints[0][0], &from.Hints[0][0] + kKinds * kHintClasses, &summary.Hints[0][0]);
    std::copy(std::begin(from.HintReach), std::end(from.HintReach), std::begin(summary.HintReach));
  }
  summary.MapPageNo = pageNo;
  summary.KnownEnd = std::numeric_limits<int64_t>::max();
  const uint8_t* kept = summary.Entries.data();
  // Mostly nothing changed (the page as the session's own commit left it, or as it was when
  // last summarised): one compare of the whole, which the blocks below make up exactly.
  if (std::memcmp(kept, data, size) == 0) return true;
  // A block is its values (2 bytes an entry) and its kinds (a byte per four entries: a block's
  // kinds begin on a byte of their own, kRoomBlock being a multiple of four).
  // The blocks that differ, found by halving the whole (a change or two costs a few compares
  // of shrinking runs, not two a block).
  const int32_t firstChanged = MarkChangedBlocks(kept, data, FEntryCount, kRoomBlock, 0,
                                                 static_cast<int32_t>(blocks), summary.Stale);
  if (firstChanged == FEntryCount) return true;
  summary.Entries.assign(data, data + size);
  // A hint speaks of the entries below it: those below the first changed block are as they were.
  for (auto& kind : summary.Hints)
    for (TRoomSummary::THint& hint : kind) hint.Entry = std::min(hint.Entry, firstChanged);
  return true;
}

bool TVLMTablePageMapsManager::KnownToCoverage(TRoomSummary& summary, int32_t k,
                                               const uint8_t* data) const {
  if (KnownToCoverage(summary)) return true;
  const int64_t first = int64_t{k} * FEntryCount;
  if (summary.KnownEnd < first) return false;
  const auto from = static_cast<size_t>(summary.KnownEnd - first);
  const auto to = static_cast<size_t>(LastValidEntry(k) + 1);
  if (to < from) return false;
  const uint8_t* kept = summary.Entries.data();
  // The values of the entries grown over, and the kinds' bytes that hold them.
  const auto kinds = static_cast<size_t>(FKindOffset);
  const size_t kindsFrom = kinds + from / 4;
  const size_t kindsTo = kinds + (to + 3) / 4;
  if (std::memcmp(kept + 2 * from, data + 2 * from, 2 * (to - from)) != 0 ||
      std::memcmp(kept + kindsFrom, data + kindsFrom, kindsTo - kindsFrom) != 0)
    return false;
  summary.KnownEnd = first + static_cast<int64_t>(to);
  return true;
}

bool TVLMTablePageMapsManager::SummaryOfPage(int32_t k, int32_t pageNo) const {
  if (k < 0 || static_cast<size_t>(k) >= FRoom.size()) return false;
  const TRoomSummary& summary = FRoom[static_cast<size_t>(k)];
  const size_t blocks = static_cast<size_t>((FEntryCount + kRoomBlock - 1) / kRoomBlock);
  return summary.MapPageNo == pageNo &&
         summary.Entries.size() == static_cast<size_t>(FKindOffset + (FEntryCount + 3) / 4) &&
         summary.Best.size() == blocks * kKinds && summary.Stale.size() == blocks;
}

void TVLMTablePageMapsManager::NoteEntryChanged(int32_t sessionID, int32_t k, int32_t j,
                                                uint16_t value, TVLMTablePageType kind) {
  TRoomSummary& summary = FRoom[static_cast<size_t>(k)];
  // Another session's change is in its own copy of the page, not in the one CleanSeen speaks of.
  if (summary.CleanSeen && summary.CleanSession != sessionID) summary.CleanSeen = false;
  StoreLE16(summary.Entries.data() + 2 * j, value);
  ::SetKind(summary.Entries.data(), FEntryCount, j, kind);
  if (j < summary.HintReach[kind]) {
    for (TRoomSummary::THint& hint : summary.Hints[kind])
      if (j < hint.Entry && EntryHasRoom(kind, value, hint.Needed)) hint.Entry = j;
  }
  const auto block = static_cast<size_t>(j / kRoomBlock);
  // A block still to be summarised, or an entry that has left the table, leaves the figures as
  // they are: they may then promise room that is gone (the search looks and summarises the
  // block anew), never the other way round.
  if (summary.Stale[block] != 0 || value == kPageMapNotInTable) return;
  uint16_t& best = summary.Best[block * kKinds + kind];
  best = kind == tptRowStart ? std::min(best, value)
                             : std::max(best, static_cast<uint16_t>(value + 1));
}

void TVLMTablePageMapsManager::SummarizeBlock(TRoomSummary& summary, int32_t block) const {
  uint16_t best[kKinds] = {kPageMapNotInTable, 0, 0, 0};
  const uint8_t* data = summary.Entries.data();
  const int32_t to = std::min(FEntryCount, (block + 1) * kRoomBlock);
  for (int32_t j = block * kRoomBlock; j < to; ++j) {
    const uint16_t v = VLMPageMapValue(data, j);
    if (v == kPageMapNotInTable) continue;
    const TVLMTablePageType kind = VLMPageMapKind(data, FEntryCount, j);
    if (kind == tptRowStart)
      best[kind] = std::min(best[kind], v);
    else
      best[kind] = std::max(best[kind], static_cast<uint16_t>(v + 1));
  }
  std::copy(best, best + kKinds, summary.Best.begin() + block * kKinds);
  summary.Stale[static_cast<size_t>(block)] = 0;
}

bool TVLMTablePageMapsManager::BlockMayHaveRoom(const TRoomSummary& summary, int32_t block,
                                                TVLMTablePageType kind, uint16_t needed) {
  const uint16_t best = summary.Best[static_cast<size_t>(block * kKinds + kind)];
  return kind == tptRowStart ? best < needed : best > needed;
}

// ---- Room bounds -----------------------------------------------------------------------------

namespace {

constexpr uint32_t kNoRoomBoundKnown = 0x10000;  // the other kinds: no room is out of reach

}  // namespace

void TVLMTablePageMapsManager::ForgetRoomBounds() noexcept {
  FBounds.SessionID = -1;
  FBounds.MapPageNo.clear();
  FBounds.Bound.clear();
  ForgetLastAnswers();
}

void TVLMTablePageMapsManager::RestoreState(const TVLMPFSMapState* state) {
  // A transaction's write puts its own map state back over itself: the same map pages and
  // coverage keep the bounds (the pages' entries are the session's, changed only through this
  // object while the stamp holds); any other state drops them.
  // A state that is the list as it stands (each step of a transaction puts back the state its
  // last write saved) leaves the list alone.
  bool same = state != nullptr && state->CoveredPageCount == FMapFile.CoveredPageCount() &&
              state->Items.size() == static_cast<size_t>(FMapFile.MapPageCount());
  bool totalsSame = same;
  for (size_t k = 0; same && k < state->Items.size(); ++k) {
    const TVLMPFSMapItem& item = FMapFile.Items()[k];
    same = state->Items[k].PageNo == item.PageNo;
    totalsSame = totalsSame && state->Items[k].RecordTotal == item.RecordTotal;
  }
  if (!same) {
    ForgetRoomBounds();
    // Other map pages: no summary speaks for a page as a fetch handed it out any more.
    for (TRoomSummary& summary : FRoom) summary.CleanSeen = false;
  } else if (totalsSame) {
    return;
  }
  FMapFile.RestoreState(state);
}

TVLMTablePageMapsManager::TRoomBounds& TVLMTablePageMapsManager::RoomBoundsOf(int32_t sessionID) {
  const uint64_t stamp = FPageManager.OutsideChangeStamp();
  if (FBounds.SessionID != sessionID || FBounds.Stamp != stamp) {
    ForgetRoomBounds();
    FBounds.SessionID = sessionID;
    FBounds.Stamp = stamp;
  }
  return FBounds;
}

bool TVLMTablePageMapsManager::BoundSaysNoRoom(int32_t sessionID, int32_t k,
                                               TVLMTablePageType kind, uint16_t needed) {
  const TRoomBounds& bounds = RoomBoundsOf(sessionID);
  const auto index = static_cast<size_t>(k);
  if (index >= bounds.MapPageNo.size() || bounds.MapPageNo[index] != FMapFile.Item(k).PageNo)
    return false;
  const uint32_t bound = bounds.Bound[index * kKinds + kind];
  return kind == tptRowStart ? bound >= needed : bound <= needed;
}

int32_t TVLMTablePageMapsManager::FirstMapPageNotRuledOut(int32_t sessionID, int32_t k,
                                                          TVLMTablePageType kind,
                                                          uint16_t needed) {
  // BoundSaysNoRoom of k, k + 1, ... with the bounds looked up once: nothing changes them
  // between the looks.
  const TRoomBounds& bounds = RoomBoundsOf(sessionID);
  const int32_t known = static_cast<int32_t>(
      std::min<size_t>(bounds.MapPageNo.size(), static_cast<size_t>(FMapFile.MapPageCount())));
  const TVLMPFSMapItem* items = FMapFile.Items().data();
  for (; k < known; ++k) {
    const auto index = static_cast<size_t>(k);
    if (bounds.MapPageNo[index] != items[index].PageNo) break;
    const uint32_t bound = bounds.Bound[index * kKinds + kind];
    if (kind == tptRowStart ? bound < needed : bound > needed) break;
  }
  return k;
}

void TVLMTablePageMapsManager::NoteNoRoom(int32_t sessionID, int32_t k, TVLMTablePageType kind,
                                          uint16_t needed) {
  TRoomBounds& bounds = RoomBoundsOf(sessionID);
  const auto index = static_cast<size_t>(k);
  const int32_t mapPageNo = FMapFile.Item(k).PageNo;
  if (index >= bounds.MapPageNo.size()) {
    bounds.MapPageNo.resize(index + 1, -1);
    bounds.Bound.resize((index + 1) * kKinds);
  }
  uint32_t* bound = &bounds.Bound[index * kKinds];
  if (bounds.MapPageNo[index] != mapPageNo) {
    bounds.MapPageNo[index] = mapPageNo;
    bound[tptRowStart] = 0;
    for (int32_t t = tptRowStart + 1; t < kKinds; ++t) bound[t] = kNoRoomBoundKnown;
  }
  if (kind == tptRowStart)
    bound[kind] = std::max<uint32_t>(bound[kind], needed);
  else
    bound[kind] = std::min<uint32_t>(bound[kind], needed);
}

void TVLMTablePageMapsManager::LoosenRoomBound(int32_t k, int32_t j, uint16_t value,
                                               TVLMTablePageType kind) noexcept {
  // An entry before the last answer of its kind with room for that answer's request: the answer
  // no longer stands for a search.
  if (TLastAnswer& last = FLastAnswers[kind];
      last.SessionID != -1 && int64_t{k} * FEntryCount + j < last.Position &&
      EntryHasRoom(kind, value, last.Needed))
    last.SessionID = -1;
  // An entry that has left the table offers no room.
  const auto index = static_cast<size_t>(k);
  if (value == kPageMapNotInTable || k < 0 || index >= FBounds.MapPageNo.size() ||
      FBounds.MapPageNo[index] < 0)
    return;
  uint32_t& bound = FBounds.Bound[index * kKinds + kind];
  if (kind == tptRowStart)
    bound = std::min<uint32_t>(bound, value);
  else
    bound = std::max<uint32_t>(bound, uint32_t{value} + 1);
}

// ---- Last answers ----------------------------------------------------------------------------

void TVLMTablePageMapsManager::ForgetLastAnswers() noexcept {
  for (TLastAnswer& last : FLastAnswers) last.SessionID = -1;
}

TVLMPage* TVLMTablePageMapsManager::PageOfLastAnswer(int32_t sessionID, TVLMTablePageType kind,
                                                     uint16_t needed, uint16_t& value) {
  const TLastAnswer& last = FLastAnswers[kind];
  if (last.SessionID != sessionID || last.Stamp != FPageManager.OutsideChangeStamp() ||
      last.MapPageCount != FMapFile.MapPageCount() ||
      last.CoveredPageCount != FMapFile.CoveredPageCount() ||
      last.MapPageNo != FMapFile.Item(last.K).PageNo ||
      !RoomAtLeastAsScarce(kind, needed, last.Needed))
    return nullptr;
  // The entry as the session's changed copy of its map page holds it, or the clean page as the
  // search that learnt the answer found it (with the session's changes since).
  const TRoomSummary* summary = TrustedSummary(sessionID, last.K);
  if (summary == nullptr) summary = CleanSeenSummary(sessionID, last.K);
  if (summary == nullptr) return nullptr;
  const uint8_t* entries = summary->Entries.data();
  const uint16_t v = VLMPageMapValue(entries, last.J);
  if (VLMPageMapKind(entries, FEntryCount, last.J) != kind || !EntryHasRoom(kind, v, needed))
    return nullptr;
  TVLMPage* page = FPageManager.GetPage(sessionID, last.K * FEntryCount + last.J, FResyncTest);
  value = v;
  ++FLastAnswerHits;
  return page;
}

bool TVLMTablePageMapsManager::LastAnswerStandsFor(int32_t sessionID, TVLMTablePageType kind,
                                                   uint16_t needed, int32_t pageNo,
                                                   uint16_t room) {
  // PageOfLastAnswer's test, asked only in the ordered search it stands for, with the caller's
  // room in place of the entry's value.
  if (FRandomSearchRetryCount < FMapFile.MapPageCount()) return false;
  const TLastAnswer& last = FLastAnswers[kind];
  if (last.SessionID != sessionID || last.Position != pageNo ||
      last.Stamp != FPageManager.OutsideChangeStamp() ||
      last.MapPageCount != FMapFile.MapPageCount() ||
      last.CoveredPageCount != FMapFile.CoveredPageCount() ||
      last.MapPageNo != FMapFile.Item(last.K).PageNo ||
      !RoomAtLeastAsScarce(kind, needed, last.Needed) || !EntryHasRoom(kind, room, needed))
    return false;
  const TRoomSummary* summary = TrustedSummary(sessionID, last.K);
  if (summary == nullptr) summary = CleanSeenSummary(sessionID, last.K);
  if (summary == nullptr || VLMPageMapKind(summary->Entries.data(), FEntryCount, last.J) != kind)
    return false;
  ++FLastAnswerHits;
  return true;
}

const TVLMTablePageMapsManager::TRoomSummary* TVLMTablePageMapsManager::CleanSeenSummary(
    int32_t sessionID, int32_t k) const {
  if (k < 0 || static_cast<size_t>(k) >= FRoom.size()) return nullptr;
  const TRoomSummary& summary = FRoom[static_cast<size_t>(k)];
  if (!summary.CleanSeen || summary.CleanSession != sessionID ||
      summary.CleanStamp != FPageManager.OutsideChangeStamp() ||
      !SummaryOfPage(k, FMapFile.Item(k).PageNo) || !KnownToCoverage(summary))
    return nullptr;
  return &summary;
}

void TVLMTablePageMapsManager::NoteLastAnswer(int32_t sessionID, uint64_t stamp,
                                              TVLMTablePageType kind, uint16_t needed,
                                              int32_t pageNo) {
  TLastAnswer& last = FLastAnswers[kind];
  // The same page as the answer kept (still standing, learnt in this search's stamp): no entry
  // before it has room for either request, and the less scarce one says the more.
  const bool same = last.SessionID == sessionID && last.Stamp == stamp &&
                    last.Position == pageNo && last.MapPageCount == FMapFile.MapPageCount() &&
                    last.CoveredPageCount == FMapFile.CoveredPageCount();
  const uint16_t kept = last.Needed;
  last.SessionID = -1;
  // Only while nothing outside this object changed the entries during the search.
  if (FPageManager.OutsideChangeStamp() != stamp || pageNo < 0) return;
  last.K = pageNo / FEntryCount;
  last.J = pageNo % FEntryCount;
  if (last.K >= FMapFile.MapPageCount()) return;
  last.Position = pageNo;
  last.Stamp = stamp;
  last.MapPageNo = FMapFile.Item(last.K).PageNo;
  last.MapPageCount = FMapFile.MapPageCount();
  last.CoveredPageCount = FMapFile.CoveredPageCount();
  last.Needed = same && RoomAtLeastAsScarce(kind, needed, kept) ? kept : needed;
  last.SessionID = sessionID;
}

// ---- TVLMTablePageMapsManager ---------------------------------------------------------------

TVLMTablePageMapsManager::TVLMTablePageMapsManager(TVLMPageManager& pageManager, int32_t tableID,
                                                   int32_t randomSearchRetryCount,
                                                   TVLMSynchronizationPredicate resyncTest)
    : FPageManager(pageManager),
      FTableID(tableID),
      FEntryCount(VLMPageMapEntryCount(pageManager.PageSize() - pageManager.PageHeaderSize())),
      FKindOffset(2 * FEntryCount),
      FMapFile(pageManager, FEntryCount, resyncTest),
      FRandomSearchRetryCount(randomSearchRetryCount),
      FResyncTest(std::move(resyncTest)),
      FRandom([] { return Random(std::numeric_limits<int32_t>::max()); }) {}

int32_t TVLMTablePageMapsManager::LastValidEntry(int32_t k) const {
  if (k < FMapFile.MapPageCount() - 1) return FEntryCount - 1;
  return (FMapFile.CoveredPageCount() - 1) % FEntryCount;
}

int32_t TVLMTablePageMapsManager::MapIndexOf(int32_t pageNo, int32_t code) const {
  const int32_t k = pageNo < 0 ? -1 : pageNo / FEntryCount;
  if (k < 0 || k >= FMapFile.MapPageCount())
    throw EVLMException(code, ErrorLInvalidPageCount, k, FMapFile.MapPageCount());
  return k;
}

void TVLMTablePageMapsManager::AddMapPage(int32_t sessionID) {
  TVLMHeldPage page(FPageManager, FPageManager.AddPage(sessionID));
  if (page->PageNo == -1) throw EVLMException(kPageMapNewMapPageCode, ErrorLInvalidPageNo, -1);
  uint8_t* header = page->GetPageHeader();
  VLMSetPageOwnerObjectID(header, FTableID);
  VLMSetPageType(header, PageTypeIDTablePFS);
  std::memset(page->GetPageData(), 0xFF, static_cast<size_t>(FKindOffset));
  page->IsDirty = true;
  // Bytes written here, not noted in a summary: an old summary of this index speaks for nothing.
  const auto k = static_cast<size_t>(FMapFile.MapPageCount());
  if (k < FRoom.size()) FRoom[k].CleanSeen = false;
  FMapFile.AddPage(page->PageNo);
}

TVLMPage* TVLMTablePageMapsManager::AddPage(int32_t sessionID, TVLMTablePageType kind) {
  TVLMHeldPage page(FPageManager, FPageManager.AddPage(sessionID));
  const int32_t pageNo = page->PageNo;
  if (pageNo >= FMapFile.CoveredPageCount()) {
    const int64_t covered = int64_t{pageNo} + 1;
    while (int64_t{FMapFile.MapPageCount()} * FEntryCount < covered) AddMapPage(sessionID);
    FMapFile.SetCoveredPageCount(static_cast<int32_t>(covered));
  }
  SetPageType(sessionID, pageNo, kind);
  TVLMPage* result = page.get();
  page.Release();
  return result;
}

void TVLMTablePageMapsManager::SetPageType(int32_t sessionID, int32_t pageNo,
                                           TVLMTablePageType kind) {
  const int32_t k = MapIndexOf(pageNo, kPageMapSetTypeRangeCode);
  const int32_t j = pageNo % FEntryCount;
  TMapPage map(*this, sessionID, k);
  const uint16_t value = map.Value(j);
  const int64_t delta = Counted(kind, value) - Counted(map.Kind(j), value);
  if (delta != 0) FMapFile.AddToRecordTotal(k, delta);
  map.SetKind(j, kind);
}

void TVLMTablePageMapsManager::SetPageRecordCount(int32_t sessionID, int32_t pageNo,
                                                  uint16_t value, TVLMTablePageType /*kind*/) {
  const int32_t k = MapIndexOf(pageNo, kPageMapSetCountRangeCode);
  const int32_t j = pageNo % FEntryCount;
  if (TRoomSummary* summary = TrustedSummary(sessionID, k)) {
    // The session's own changed copy of the map page, checked when the summary was made and
    // changed since only through this object: the summary's entries are its entries. An
    // unchanged value leaves the page alone; a changed one is written without looking again.
    const uint8_t* entries = summary->Entries.data();
    const uint16_t old = VLMPageMapValue(entries, j);
    if (old == value) return;
    const TVLMTablePageType stored = VLMPageMapKind(entries, FEntryCount, j);
    const int64_t delta = Counted(stored, value) - Counted(stored, old);
    if (TVLMPage* own = summary->Page; own != nullptr && own->UseCount == 0) {
      // Still the object in the session's dirty list that the summary was made from (the
      // stamp has not moved): written as a hold would write it, without the hold.
      if (delta != 0) FMapFile.AddToRecordTotal(k, delta);
      StoreLE16(own->GetPageData() + 2 * j, value);
      FPageManager.NoteUnheldChange(*own);
    } else {
      TVLMHeldPage page(FPageManager,
                        FPageManager.GetPage(sessionID, FMapFile.Item(k).PageNo, FResyncTest));
      if (delta != 0) FMapFile.AddToRecordTotal(k, delta);
      StoreLE16(page->GetPageData() + 2 * j, value);
      page->IsDirty = true;
    }
    LoosenRoomBound(k, j, value, stored);
    NoteEntryChanged(sessionID, k, j, value, stored);
    return;
  }
  TMapPage map(*this, sessionID, k);
  const TVLMTablePageType stored = map.Kind(j);
  const int64_t delta = Counted(stored, value) - Counted(stored, map.Value(j));
  if (delta != 0) FMapFile.AddToRecordTotal(k, delta);
  map.SetValue(j, value);
}

uint16_t TVLMTablePageMapsManager::GetPageRecordCount(int32_t sessionID, int32_t pageNo) {
  const int32_t k = MapIndexOf(pageNo, kPageMapGetCountRangeCode);
  return TMapPage(*this, sessionID, k).Value(pageNo % FEntryCount);
}

void TVLMTablePageMapsManager::GetPageTypeAndRecordCount(int32_t sessionID, int32_t pageNo,
                                                         TVLMTablePageType& kind,
                                                         uint16_t& value) {
  const int32_t k = MapIndexOf(pageNo, kPageMapGetCountRangeCode);
  const TMapPage map(*this, sessionID, k);
  kind = map.Kind(pageNo % FEntryCount);
  value = map.Value(pageNo % FEntryCount);
}

int32_t TVLMTablePageMapsManager::FirstEntryWithRoom(const uint8_t* data, int32_t from,
                                                     int32_t to, TVLMTablePageType kind,
                                                     uint16_t needed, uint16_t& value) const {
  // The kind is looked at only when the value would do (0xFFFF is never below a count).
  for (int32_t j = from; j <= to; ++j) {
    const uint16_t v = VLMPageMapValue(data, j);
    const bool room = kind == tptRowStart ? v < needed : v >= needed && v != kPageMapNotInTable;
    if (room && VLMPageMapKind(data, FEntryCount, j) == kind) {
      value = v;
      return j;
    }
  }
  return -1;
}

TVLMTablePageMapsManager::TRoomSummary& TVLMTablePageMapsManager::CleanSummary(
    int32_t sessionID, int32_t k, int32_t pageNo, const uint8_t* data, int32_t last) {
  if (static_cast<size_t>(k) >= FCleanRoom.size()) FCleanRoom.resize(static_cast<size_t>(k) + 1);
  TRoomSummary& summary = FCleanRoom[static_cast<size_t>(k)];
  const size_t size = static_cast<size_t>(FKindOffset + (FEntryCount + 3) / 4);
  if (summary.MapPageNo == pageNo && summary.Entries.size() == size &&
      std::memcmp(summary.Entries.data(), data, size) == 0)
    return summary;
  // The session's summary of the page as it left it (a commit made the page clean), else this
  // one of older bytes: only the blocks changed since are summarised again.
  TRoomSummary* session =
      static_cast<size_t>(k) < FRoom.size() ? &FRoom[static_cast<size_t>(k)] : nullptr;
  // Mostly the page's entries are byte for byte the session's summary's (its own commit wrote
  // them): that summary serves the search itself, not a copy of it. Not trusted, it stays a
  // summary of those entries; a search only adds to its figures and hints, and the session's
  // next change of the page begins from it, as it would have.
  // Only the entries the map covers are compared (the values, then the kinds' bytes holding
  // them): the rest are not searched, and Known keeps the summary from speaking for them.
  const int32_t covered = last + 1;
  const size_t kindBytes = static_cast<size_t>((covered + 3) / 4);
  if (session != nullptr && SummaryOfPage(k, pageNo) &&
      std::memcmp(session->Entries.data(), data, 2 * static_cast<size_t>(covered)) == 0 &&
      std::memcmp(session->Entries.data() + FKindOffset, data + FKindOffset, kindBytes) == 0) {
    session->KnownEnd = int64_t{k} * FEntryCount + covered;
    session->CleanSeen = true;
    session->CleanSession = sessionID;
    session->CleanStamp = FPageManager.OutsideChangeStamp();
    return *session;
  }
  if ((session == nullptr || !SummaryFrom(summary, *session, pageNo, data)) &&
      !SummaryFrom(summary, summary, pageNo, data))
    FreshSummary(summary, pageNo, data);
  return summary;
}

int32_t TVLMTablePageMapsManager::SearchSummary(TRoomSummary& summary, int32_t last,
                                                TVLMTablePageType kind, uint16_t needed,
                                                uint16_t& value) const {
  // Entries below a hint need no look when this request is at least as scarce as the one that
  // learnt it; the search then teaches its answer to the hint of its size class.
  int32_t start = 0;
  for (const TRoomSummary::THint& hint : summary.Hints[kind])
    if (hint.Entry > start && RoomAtLeastAsScarce(kind, needed, hint.Needed)) start = hint.Entry;
  int32_t found = -1;
  const int32_t blocks = last / kRoomBlock + 1;
  for (int32_t b = start / kRoomBlock; b < blocks; ++b) {
    if (summary.Stale[static_cast<size_t>(b)] != 0) SummarizeBlock(summary, b);
    if (!BlockMayHaveRoom(summary, b, kind, needed)) continue;
    found = FirstEntryWithRoom(summary.Entries.data(), std::max(start, b * kRoomBlock),
                               std::min(last, (b + 1) * kRoomBlock - 1), kind, needed, value);
    if (found >= 0) break;
    // The block promised more than it has: its figures anew.
    SummarizeBlock(summary, b);
  }
  const int32_t reached = found >= 0 ? found : std::max(start, last + 1);
  summary.Hints[kind][HintClass(needed)] = {reached, needed};
  summary.HintReach[kind] = std::max(summary.HintReach[kind], reached);
  return found;
}

int32_t TVLMTablePageMapsManager::FindPageWithRoom(int32_t sessionID, int32_t k,
                                                   TVLMTablePageType kind, uint16_t needed,
                                                   uint16_t& value) {
  const int32_t last = LastValidEntry(k);
  TRoomSummary* summary = TrustedSummary(sessionID, k);
  if (summary == nullptr) {
    ++FRoomSearchFetches;
    const TMapPage map(*this, sessionID, k);
    if (!map.Summarized())
      return SearchSummary(CleanSummary(sessionID, k, FMapFile.Item(k).PageNo, map.Data(), last),
                           last, kind, needed, value);
    summary = &FRoom[static_cast<size_t>(k)];  // begun with this look
  }
  // The page itself is not read: its entries are in the summary.
  return SearchSummary(*summary, last, kind, needed, value);
}

TVLMPage* TVLMTablePageMapsManager::GetPageForAddingNewData(int32_t sessionID,
                                                            TVLMTablePageType kind,
                                                            uint16_t needed, uint16_t& value) {
  const int32_t count = FMapFile.MapPageCount();
  const int32_t tries = FRandomSearchRetryCount;
  // k not ruled out by its bound (looked at just before).
  auto search = [&](int32_t k) -> TVLMPage* {
    const uint64_t stamp = FPageManager.OutsideChangeStamp();
    const int32_t j = FindPageWithRoom(sessionID, k, kind, needed, value);
    if (j < 0) {
      // Learnt only when the page's bytes cannot have changed since the bounds were checked.
      if (FPageManager.OutsideChangeStamp() == stamp) NoteNoRoom(sessionID, k, kind, needed);
      return nullptr;
    }
    return FPageManager.GetPage(sessionID, k * FEntryCount + j, FResyncTest);
  };
  auto hit = [&](int32_t k) -> TVLMPage* {
    return BoundSaysNoRoom(sessionID, k, kind, needed) ? nullptr : search(k);
  };
  if (tries >= count) {
    if (TVLMPage* page = PageOfLastAnswer(sessionID, kind, needed, value)) return page;
    const uint64_t stamp = FPageManager.OutsideChangeStamp();
    for (int32_t k = FirstMapPageNotRuledOut(sessionID, 0, kind, needed); k < count;
         k = FirstMapPageNotRuledOut(sessionID, k + 1, kind, needed)) {
      if (TVLMPage* page = search(k)) {
        NoteLastAnswer(sessionID, stamp, kind, needed, page->PageNo);
        return page;
      }
    }
    // Every map page looked at: no entry of the kind has room, and the new page is the answer.
    TVLMPage* page = AddPage(sessionID, kind);
    value = kPageMapNotInTable;
    NoteLastAnswer(sessionID, stamp, kind, needed, page->PageNo);
    return page;
  }
  if (tries > 0) {
    std::vector<bool> examined(static_cast<size_t>(count), false);
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
      const int32_t k = FRandom() % count;
      if (k < 0 || examined[static_cast<size_t>(k)]) continue;
      examined[static_cast<size_t>(k)] = true;
      if (TVLMPage* page = hit(k)) return page;
    }
  }
  TVLMPage* page = AddPage(sessionID, kind);
  value = kPageMapNotInTable;
  return page;
}

int32_t TVLMTablePageMapsManager::FindRowBegin(int32_t sessionID, int32_t k, int32_t from,
                                               int32_t to, bool up) {
  if (FMapFile.Item(k).RecordTotal < 1) return -1;
  if (up ? from > to : from < to) return -1;
  const TMapPage map(*this, sessionID, k);
  for (int32_t j = from; up ? j <= to : j >= to; j += up ? 1 : -1) {
    if (map.IsRowBegin(j)) return j;
  }
  return -1;
}

int32_t TVLMTablePageMapsManager::GetFirstRowBeginPageNo(int32_t sessionID) {
  for (int32_t k = 0; k < FMapFile.MapPageCount(); ++k) {
    const int32_t j = FindRowBegin(sessionID, k, 0, LastValidEntry(k), true);
    if (j >= 0) return k * FEntryCount + j;
  }
  return -1;
}

int32_t TVLMTablePageMapsManager::GetLastRowBeginPageNo(int32_t sessionID) {
  for (int32_t k = FMapFile.MapPageCount() - 1; k >= 0; --k) {
    const int32_t j = FindRowBegin(sessionID, k, LastValidEntry(k), 0, false);
    if (j >= 0) return k * FEntryCount + j;
  }
  return -1;
}

int32_t TVLMTablePageMapsManager::GetNextRowBeginPageNo(int32_t sessionID, int32_t pageNo) {
  if (pageNo < 0) return GetFirstRowBeginPageNo(sessionID);
  const int32_t start = pageNo / FEntryCount;
  for (int32_t k = start; k < FMapFile.MapPageCount(); ++k) {
    const int32_t from = k == start ? pageNo % FEntryCount + 1 : 0;
    const int32_t j = FindRowBegin(sessionID, k, from, LastValidEntry(k), true);
    if (j >= 0) return k * FEntryCount + j;
  }
  return -1;
}

int32_t TVLMTablePageMapsManager::GetPriorRowBeginPageNo(int32_t sessionID, int32_t pageNo) {
  if (pageNo < 0) return -1;
  const int32_t count = FMapFile.MapPageCount();
  // A page beyond the map: the walk starts at the last valid entry of the last map page.
  const bool beyond = pageNo / FEntryCount >= count;
  const int32_t start = beyond ? count - 1 : pageNo / FEntryCount;
  for (int32_t k = start; k >= 0; --k) {
    const int32_t from = k == start && !beyond ? std::min(pageNo % FEntryCount - 1, LastValidEntry(k))
                                               : LastValidEntry(k);
    const int32_t j = FindRowBegin(sessionID, k, from, 0, false);
    if (j >= 0) return k * FEntryCount + j;
  }
  return -1;
}

int64_t TVLMTablePageMapsManager::GetRecNoByRecordID(int32_t sessionID,
                                                     const TVLMRecordID& recordID) {
  const int64_t pageNo = recordID.PageNo;
  const int64_t k = pageNo / FEntryCount;
  if (k >= FMapFile.MapPageCount()) return -1;
  int64_t recNo = 0;
  for (int32_t i = 0; i < k; ++i) recNo += FMapFile.Item(i).RecordTotal;
  const int32_t before = std::min<int32_t>(static_cast<int32_t>(pageNo % FEntryCount),
                                           LastValidEntry(static_cast<int32_t>(k)) + 1);
  if (before > 0 && FMapFile.Item(static_cast<int32_t>(k)).RecordTotal > 0) {
    const TMapPage map(*this, sessionID, static_cast<int32_t>(k));
    for (int32_t j = 0; j < before; ++j) {
      if (map.IsRowBegin(j)) recNo += map.Value(j);
    }
  }
  return recNo;
}

void TVLMTablePageMapsManager::GetRecordIDByRecNo(int32_t sessionID, TVLMRecordID& recordID,
                                                  int64_t recNo) {
  recordID.PageNo = 0xFFFFFFFF;
  if (recNo < 0) return;
  int64_t sum = 0;
  const int32_t count = FMapFile.MapPageCount();
  int32_t k = 0;
  for (; k < count; ++k) {
    const int32_t total = FMapFile.Item(k).RecordTotal;
    if (sum + total > recNo) break;
    sum += total;
  }
  if (k == count) return;
  const TMapPage map(*this, sessionID, k);
  const int32_t last = LastValidEntry(k);
  for (int32_t j = 0; j <= last; ++j) {
    if (!map.IsRowBegin(j)) continue;
    const uint16_t v = map.Value(j);
    if (sum + v > recNo) {
      recordID.PageNo = static_cast<uint32_t>(k) * static_cast<uint32_t>(FEntryCount) +
                        static_cast<uint32_t>(j);
      recordID.PageItemNo = static_cast<uint16_t>(recNo - sum);
      return;
    }
    sum += v;
  }
}

void TVLMTablePageMapsManager::Empty(int32_t sessionID) {
  for (int32_t k = 0; k < FMapFile.MapPageCount(); ++k) {
    {
      const TMapPage map(*this, sessionID, k);
      const int32_t last = LastValidEntry(k);
      for (int32_t j = 0; j <= last; ++j) {
        if (map.Value(j) != kPageMapNotInTable) FPageManager.RemovePage(sessionID, k * FEntryCount + j);
      }
    }
    FPageManager.RemovePage(sessionID, FMapFile.Item(k).PageNo);
  }
  FMapFile.EmptyFile(sessionID);
  FRoom.clear();
  ForgetRoomBounds();
}
