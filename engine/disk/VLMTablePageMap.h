// TVLMTablePageMapsManager: a table's map of which pages of the database file belong to it, what
// kind of data each holds and how full it is. The record manager finds a page with room through
// it without reading data pages, walks the table's row pages in file order, counts the table's
// records and converts record numbers to record IDs and back.
//
// The map is a list of map pages (page type 13, owner = the table ID), kept by the table's
// PFS-map file (VLMPfsMapFile.h): map page k describes the N file pages k x N .. k x N + N - 1,
// with N = (D x 8) div 18 for the page data size D (1802 for 4096-byte pages).
//
// Map page, data area (the page header is VLMPageHeader.h's):
//
//   offset          | size       | content
//   ----------------+------------+-------------------------------------------------------------
//    0              | 2N         | N u16 values; value j describes file page k x N + j
//    2N             | ceil(N/4)  | N 2-bit kinds (TVLMTablePageType), four per byte: entry j in
//                   |            | byte 2N + j div 4, bits 2 x (j mod 4) and up (entry 0 lowest)
//    2N + ceil(N/4) | rest       | unused
//
// Value 0xFFFF: the file page is not the table's (its kind means nothing). Otherwise, for a
// row-start page (tptRowStart) the number of records that begin on it; for the other kinds the
// room left on the page as the record manager keeps it. A new map page has every value 0xFFFF;
// its kind bytes are left as the page came.
//
// Record totals. Each PFS-map item holds the sum of the values of its map page's row-start
// entries. The kind stored for an entry decides whether its value counts, so the totals stay
// right whatever kind a caller passes with a count: SetPageRecordCount counts the change of a
// value whose stored kind is tptRowStart, and SetPageType moves a counted value in or out of
// the total when it changes an entry's kind.
//
// A row-begin page: an entry whose value is not 0xFFFF and whose kind is tptRowStart. Walks
// (First / Last / Next / Prior row-begin page) skip whole map pages whose record total is 0
// without reading them.
//
// Map pages are read for the session given to each call with the table's resynchronisation
// test, and every page taken is put back before the call returns (AddPage and
// GetPageForAddingNewData hand their data page to the caller, who puts it back). A map page
// whose header is not a map page of this table is damage (kPageMapDamagedCode).
//
// Failures (EVLMException):
//   10511 "Invalid PageNo = %d"                       a new map page came back with number -1
//   10512, 10513, 10515 "Invalid PageNo = %d, Count = %d"  SetPageType, SetPageRecordCount,
//         Get...RecordCount for a page beyond the map (or negative): PageNo div N and M
//   kPageMapDamagedCode (10506, VLMDamage.h)           a listed map page that is not a map page
//         of this table (its page type or owner)
//   the PFS-map file's (VLMPfsMapFile.h), the page cache's
//   EIntOverflow                                        a record total past int32
// After a failure in AddPage the session's page changes are incomplete and the caller cancels
// them (and restores the saved map state).
//
// Room summaries (in memory only). Finding a page with room would read every entry before the
// hit, again for every new record. So for each map page that the calling session holds changed
// in its dirty list (the page cache's OutsideChangeStamp unchanged since, the bytes changed only
// through this object) the manager keeps, per block of kRoomBlock entries and per kind, the
// lowest record count (tptRowStart) or the most room (the other kinds) of the block; a search
// skips the blocks that cannot hold a hit, in a copy of the page's entries kept in step with
// every change made through this object, so that such a map page is not fetched to be
// searched. A change of an entry can only make the figures of its block better (never promise
// less than the block has); a block that promised a hit and had none is summarised anew. Any
// other map page (one the session has not changed) is searched through a summary of its own,
// kept with a copy of its entries and used while the page's entries are byte for byte that copy
// (made anew from the page otherwise): a page with no room costs a comparison of its entries and
// a look at each block's figures instead of a look at every entry, once per new record. A clean
// map page whose entries are byte for byte those of the session's own summary (its commit wrote
// them) is searched through that summary, not a copy; when the session then changes the page,
// its first fetch from the dirty list trusts that summary without comparing again, as long as the
// stamp has not moved and no other session's change was noted in it. The hit is the same either
// way.
//
// Room bounds (in memory only). Over the summaries, GetPageForAddingNewData keeps for the
// calling session, per kind and per map page, what its searches have shown: for tptRowStart a
// count that every entry of the kind reaches, for the other kinds a room that none reaches. A
// map page whose bound says it cannot hold a hit is passed over without being fetched, so that
// an append that finds room only on the last map page does not fetch, compare and search every
// earlier map page again for each new record. A bound holds while the page cache's
// OutsideChangeStamp stays what it was when the bound was learnt (every commit, rollback, change
// seen from another process and reload moves it) and the session is the same; every change of
// an entry made through this object loosens the bound of its map page for the entry's kind (a
// bound may promise room that is gone, never the other way round), and a reload, Empty and a
// restore of another map state (other map pages or coverage) drop them all. The hit is the same with or without them.
//
// Last answers (in memory only). When the map pages are examined in order, GetPageForAddingNewData
// keeps per kind the page it handed out last for the calling session and the request it
// answered: no entry of the kind before that page had room for it. A request of the kind at
// least as scarce (RoomAtLeastAsScarce) is answered with that page without a search while the
// page still has room for it, as the session's summary of its map page shows (trusted, or found
// by a search to be the clean map page's entries and kept in step since: CleanSeen), the page
// cache's OutsideChangeStamp, the session, the map pages and the coverage are as they were, and
// no entry before the page has been given room for that request through this object since (an
// entry of the kind changed there to a value with room for it drops the answer; a change to
// another kind or to less room leaves no entry before the page with room). The hit is the same
// as the search's. A search that finds the same page again keeps the less scarce of the two requests.
//
// No lock of its own: the table data object's critical section covers every call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/disk/VLMPfsMapFile.h"
#include "engine/foundation/VLMRecords.h"

class TVLMPage;

inline constexpr uint16_t kPageMapNotInTable = 0xFFFF;
inline constexpr int32_t kPageMapNewMapPageCode = 10511;
inline constexpr int32_t kPageMapSetTypeRangeCode = 10512;
inline constexpr int32_t kPageMapSetCountRangeCode = 10513;
inline constexpr int32_t kPageMapGetCountRangeCode = 10515;
inline constexpr int32_t kPageMapDamagedCode = 10506;

// Entries of one map page for a page data size (N = D x 8 div 18).
constexpr int32_t VLMPageMapEntryCount(int32_t pageDataSize) { return pageDataSize * 8 / 18; }

// The 2-bit kind of entry j and its 16-bit value on a map page's data area.
TVLMTablePageType VLMPageMapKind(const uint8_t* data, int32_t entryCount, int32_t j);
uint16_t VLMPageMapValue(const uint8_t* data, int32_t j);

// ---- Record-bitmap numbering (64-bit) ----
// b = the bit length of the most records a page holds (0 for 0, 16 for 0xFFFF); a record's
// bitmap number is (page number << b) | (item number & (2^b - 1)); the bitmap of a file of
// pageCount pages holds 2^(b + p + 1) numbers, p = the bit length of pageCount.
int32_t VLMBitLength(uint64_t value);
uint64_t VLMBitmapRecNoByRecordID(const TVLMRecordID& recordID, int32_t b);
TVLMRecordID VLMRecordIDByBitmapRecNo(uint64_t bitmapRecNo, int32_t b);
uint64_t VLMBitmapSize(int32_t b, uint32_t pageCount);

class TVLMTablePageMapsManager {
 public:
  // Random numbers 0 <= n < 2^31 - 1 for the random probe; the default draws from the
  // runtime's generator (platform/SysRandom.h).
  using TRandomSource = std::function<int32_t()>;

  // The map of table tableID over the database's page cache (not owned; it outlives the
  // manager); randomSearchRetryCount is the database option RandomSearchRetryCount; resyncTest
  // (may be empty) is the table's resynchronisation test.
  TVLMTablePageMapsManager(TVLMPageManager& pageManager, int32_t tableID,
                           int32_t randomSearchRetryCount,
                           TVLMSynchronizationPredicate resyncTest = {});

  // Creates the table's PFS-map file for session -2; its first page.
  int32_t CreateFile() { return FMapFile.CreateFile(FTableID); }
  void OpenTablePageMapsManager(int32_t firstPageNo, bool keepLoaded) {
    ForgetRoomBounds();
    FMapFile.OpenFile(firstPageNo, keepLoaded);
  }
  void LoadFile(int32_t sessionID) {
    ForgetRoomBounds();
    FMapFile.LoadFile(sessionID);
  }
  void SaveFile(int32_t sessionID) { FMapFile.SaveFile(sessionID); }
  void UnloadFile() {
    ForgetRoomBounds();
    FMapFile.Unload();
  }

  // A new page of the file for the table, of `kind`, held for the caller (who puts it back);
  // the map grows by as many map pages as the page's number needs. Its value stays as it was
  // (0xFFFF for a page the map has not seen): the caller sets it next.
  TVLMPage* AddPage(int32_t sessionID, TVLMTablePageType kind);
  // SetPageRecordCount(pageNo, 0xFFFF): the page is no longer the table's.
  void RemovePage(int32_t sessionID, int32_t pageNo, TVLMTablePageType kind) {
    SetPageRecordCount(sessionID, pageNo, kPageMapNotInTable, kind);
  }
  void SetPageType(int32_t sessionID, int32_t pageNo, TVLMTablePageType kind);
  // Kind is the caller's view of the page; the stored kind decides the record totals. A map
  // page the session holds changed with its summary trusted is not fetched for a value it
  // holds already, nor looked at again for one it does not; while no one holds it, its new
  // value is written into the object the summary found without a hold of the page cache's
  // (which notes the change as a hold's release would).
  void SetPageRecordCount(int32_t sessionID, int32_t pageNo, uint16_t value, TVLMTablePageType kind);
  uint16_t GetPageRecordCount(int32_t sessionID, int32_t pageNo);
  void GetPageTypeAndRecordCount(int32_t sessionID, int32_t pageNo, TVLMTablePageType& kind,
                                 uint16_t& value);

  // A page of `kind` with room: for tptRowStart one whose value is below `needed` (fewer
  // records than a page holds), for the other kinds one whose value is at least `needed`. The
  // map pages are examined in order when the random-search limit R reaches the map-page count
  // M, else up to R random picks (a map page picked again counts against R). No hit: a new page
  // (AddPage) and value 0xFFFF. The page is held for the caller.
  TVLMPage* GetPageForAddingNewData(int32_t sessionID, TVLMTablePageType kind, uint16_t needed,
                                    uint16_t& value);
  // Whether GetPageForAddingNewData would answer a request of `kind` for `needed` with page
  // pageNo from its last answer (see "Last answers"), the page's room being `room`: the room the
  // caller has left on the page since the page was handed out, which its entry may not hold
  // yet (the caller sets it later with SetPageRecordCount, and until then asks through this
  // call alone). True counts as an answer from the last answer; the caller holds the page
  // already, and nothing is fetched.
  bool LastAnswerStandsFor(int32_t sessionID, TVLMTablePageType kind, uint16_t needed,
                           int32_t pageNo, uint16_t room);

  // Row-begin pages in file order; -1 for none.
  int32_t GetFirstRowBeginPageNo(int32_t sessionID);
  int32_t GetLastRowBeginPageNo(int32_t sessionID);
  int32_t GetNextRowBeginPageNo(int32_t sessionID, int32_t pageNo);
  int32_t GetPriorRowBeginPageNo(int32_t sessionID, int32_t pageNo);

  // The number of records that begin on the table's row pages before the record's page; -1
  // when the page lies beyond the map.
  int64_t GetRecNoByRecordID(int32_t sessionID, const TVLMRecordID& recordID);
  // The page on which record number recNo (0-based) begins, and its position among the records
  // that begin there (PageItemNo); PageNo 0xFFFFFFFF when there is no such record.
  void GetRecordIDByRecNo(int32_t sessionID, TVLMRecordID& recordID, int64_t recNo);
  // The sum of the record totals.
  int64_t GetRecordCount() const { return FMapFile.GetTableRecordCount(); }

  // Frees every page of the table and every map page for the session, then empties the
  // PFS-map file.
  void Empty(int32_t sessionID);

  std::unique_ptr<TVLMPFSMapState> SaveState() const { return FMapFile.SaveState(); }
  // SaveState into a state the caller has already (its list's room is reused).
  // Failure: std::bad_alloc (the state's list may then be either one).
  void SaveStateInto(TVLMPFSMapState& state) const {
    state.Items = FMapFile.Items();
    state.CoveredPageCount = FMapFile.CoveredPageCount();
  }
  void RestoreState(const TVLMPFSMapState* state);
  static void FreeState(std::unique_ptr<TVLMPFSMapState>& state) { TVLMTablePFSMapFile::FreeState(state); }

  // For tests: replaces the random source.
  void SetRandomSource(TRandomSource source) { FRandom = std::move(source); }

  // For tests: the number of map pages fetched by searches for room since the manager was made.
  int64_t RoomSearchFetchCount() const { return FRoomSearchFetches; }
  // For tests: the number of requests answered from a last answer (no search).
  int64_t LastAnswerCount() const { return FLastAnswerHits; }

  int32_t EntriesPerMapPage() const { return FEntryCount; }
  int32_t KindAreaOffset() const { return FKindOffset; }
  int32_t RandomSearchRetryCount() const { return FRandomSearchRetryCount; }
  int32_t TableID() const { return FTableID; }
  const TVLMTablePFSMapFile& MapFile() const { return FMapFile; }
  TVLMPageManager& PageManager() const { return FPageManager; }

 private:
  class TMapPage;
  // The last valid entry of map page k.
  int32_t LastValidEntry(int32_t k) const;
  // k = pageNo div N, checked against M with `code`.
  int32_t MapIndexOf(int32_t pageNo, int32_t code) const;
  // The first entry j in from..to of map page k (to < from: none) that is a row-begin entry,
  // scanning up (or down); -1 when none.
  int32_t FindRowBegin(int32_t sessionID, int32_t k, int32_t from, int32_t to, bool up);
  // FindPageInPFSPage: the first entry of map page k with room; -1 when none.
  int32_t FindPageWithRoom(int32_t sessionID, int32_t k, TVLMTablePageType kind, uint16_t needed,
                           uint16_t& value);
  void AddMapPage(int32_t sessionID);

  static constexpr int32_t kRoomBlock = 64;
  static constexpr int32_t kKinds = 4;
  static constexpr int32_t kHintClasses = 8;
  struct TRoomSummary {
    int32_t SessionID = 0;
    int32_t MapPageNo = -1;  // -1: no summary
    // Not the session's any more (the map page was found clean): its figures, entries and
    // hints stay, as the summary of those entries, for a later summary of the page to start from.
    bool Dropped = false;
    uint64_t Stamp = 0;      // the page cache's OutsideChangeStamp when it was made
    // The map page's object in the session's dirty list, as a fetch found it while the stamp
    // was Stamp: still that object while the summary is trusted.
    TVLMPage* Page = nullptr;
    // Per block b and kind t at b x kKinds + t: tptRowStart the lowest count, else the most
    // room + 1 (0: no entry of the kind); entries 0xFFFF left out.
    std::vector<uint16_t> Best;
    std::vector<uint8_t> Stale;  // per block: not summarised yet
    // A copy of the page's entries (values and kinds, laid out as on the page), kept in step
    // with every change made through this object: searched instead of the page.
    std::vector<uint8_t> Entries;
    // Per kind and size class of the request (HintClass): no entry of the kind below Entry
    // has room for Needed, learnt by a search; a search whose request is at least as scarce
    // (RoomAtLeastAsScarce) may begin at Entry, and begins at the furthest such hint.
    struct THint {
      int32_t Entry = 0;
      uint16_t Needed = 0;
    };
    THint Hints[kKinds][kHintClasses];
    // Per kind: no hint's Entry of the kind is above it (a change of an entry at or past it
    // lowers no hint).
    int32_t HintReach[kKinds] = {};
    // Set when CleanSummary found Entries (those the map covers, below KnownEnd) byte for byte
    // the map page's bytes as a fetch of session CleanSession handed them out clean, while the
    // page cache's OutsideChangeStamp was CleanStamp; cleared by a change of the page noted from
    // another session and whenever the summary is made trusted. While it holds and the stamp has
    // not moved, the page that session finds in its dirty list holds Entries (the bytes it fetched
    // and its own changes, each noted here), and NoteMapPage trusts the summary without comparing
    // them.
    bool CleanSeen = false;
    int32_t CleanSession = 0;
    uint64_t CleanStamp = 0;
    // The entries of pages below KnownEnd (a page number: map page k's entry j stands for page
    // k x entries + j) were found equal to the page's: all of them after a whole compare;
    // CleanSummary compares only those the map covers. A summary speaks for the page (trusted,
    // or CleanSeen) only while the map covers no page at or past KnownEnd: where the map grows
    // past it, NoteMapPage compares the entries it grew over before it trusts the summary.
    int64_t KnownEnd = 0;
    void ForgetHints() {
      for (auto& kind : Hints) std::fill(std::begin(kind), std::end(kind), THint{});
      std::fill(std::begin(HintReach), std::end(HintReach), 0);
    }
  };
  static int32_t HintClass(uint16_t needed) { return std::min(needed / 64, kHintClasses - 1); }
  // The summary of map page k for the session while it may be trusted (nullptr otherwise).
  TRoomSummary* TrustedSummary(int32_t sessionID, int32_t k);
  // FRoom[k] while it holds the entries of clean map page k as the session's fetch found them
  // (CleanSeen, the stamp unmoved since; nullptr otherwise): read only, it is not trusted.
  const TRoomSummary* CleanSeenSummary(int32_t sessionID, int32_t k) const;
  // Notes what a fetch of map page k (the held object `page`) showed: kept private by the
  // session (a summary is made from its entries when there is none) or not (any summary of k
  // is dropped).
  TRoomSummary* NoteMapPage(int32_t sessionID, int32_t k, TVLMPage& page, bool inDirtyList);
  // Entry j of map page k now holds value and kind, changed by session sessionID.
  void NoteEntryChanged(int32_t sessionID, int32_t k, int32_t j, uint16_t value,
                        TVLMTablePageType kind);
  void SummarizeBlock(TRoomSummary& summary, int32_t block) const;
  // The first entry from..to of `data` (a map page's entries) of `kind` with room for `needed`,
  // its value in `value`; -1 when none.
  int32_t FirstEntryWithRoom(const uint8_t* data, int32_t from, int32_t to,
                             TVLMTablePageType kind, uint16_t needed, uint16_t& value) const;
  static bool BlockMayHaveRoom(const TRoomSummary& summary, int32_t block,
                               TVLMTablePageType kind, uint16_t needed);
  // Whether an entry of `kind` holding `value` has room for `needed` (FirstEntryWithRoom's test).
  static bool EntryHasRoom(TVLMTablePageType kind, uint16_t value, uint16_t needed) {
    return kind == tptRowStart ? value < needed : value >= needed && value != kPageMapNotInTable;
  }
  // Whether every entry of `kind` without room for `than` has none for `needed` either.
  static bool RoomAtLeastAsScarce(TVLMTablePageType kind, uint16_t needed, uint16_t than) {
    return kind == tptRowStart ? needed <= than : needed >= than;
  }
  std::vector<TRoomSummary> FRoom;  // by map page index k
  // Summaries of map pages found clean (not in the session's dirty list), by k: each serves a
  // search while its copy of the entries is byte for byte the page's (compared at each fetch),
  // and is made anew from the page otherwise.
  std::vector<TRoomSummary> FCleanRoom;
  // The summary of clean map page k (page pageNo, its data area `data`) whose entries are the
  // page's, as session sessionID's fetch handed it out: FRoom[k] itself (not trusted, and left
  // so; its CleanSeen set) when its entries up to `last` (the map's last entry of page k) are
  // the page's, else FCleanRoom[k] made the page's whole.
  TRoomSummary& CleanSummary(int32_t sessionID, int32_t k, int32_t pageNo, const uint8_t* data,
                             int32_t last);
  // The summary's entries are known to be the page's up to the map's last entry.
  bool KnownToCoverage(const TRoomSummary& summary) const {
    return FMapFile.CoveredPageCount() <= summary.KnownEnd;
  }
  // KnownToCoverage, or made so by comparing the entries of map page k (bytes `data`) that the
  // map covers past KnownEnd.
  bool KnownToCoverage(TRoomSummary& summary, int32_t k, const uint8_t* data) const;
  // Whether FRoom[k] is a summary of map page pageNo with entries, figures and stale marks of
  // the right sizes (trusted or not): NoteEntryChanged may then note a change in it.
  bool SummaryOfPage(int32_t k, int32_t pageNo) const;
  // Makes `summary` a summary of map page pageNo's entries `data` from `from`, an earlier
  // summary of the same map page (which may be `summary` itself): its figures and hints are
  // kept for the blocks whose entries are the same, the other blocks are left to be summarised
  // again and the hints lowered to the first of them. False (nothing changed) when `from` is
  // not a summary of that page.
  bool SummaryFrom(TRoomSummary& summary, const TRoomSummary& from, int32_t pageNo,
                   const uint8_t* data);
  // `summary` made anew for map page pageNo's entries `data`, every block to be summarised.
  void FreshSummary(TRoomSummary& summary, int32_t pageNo, const uint8_t* data);
  // The first entry of `summary`'s entries up to `last` with room (FindPageWithRoom's answer).
  int32_t SearchSummary(TRoomSummary& summary, int32_t last, TVLMTablePageType kind,
                        uint16_t needed, uint16_t& value) const;

  // Room bounds by map page index k (see the class comment).
  struct TRoomBounds {
    int32_t SessionID = -1;
    uint64_t Stamp = 0;
    std::vector<int32_t> MapPageNo;  // the map page each bound was learnt on (-1: none)
    // Per k at k x kKinds + kind: tptRowStart every entry's count is at least the bound (0:
    // nothing known); the other kinds every entry's room is below the bound (0x10000: nothing
    // known).
    std::vector<uint32_t> Bound;
  };
  void ForgetRoomBounds() noexcept;
  // The bounds of the session while the stamp holds (made empty otherwise).
  TRoomBounds& RoomBoundsOf(int32_t sessionID);
  // True when map page k cannot hold an entry of `kind` with room for `needed`.
  bool BoundSaysNoRoom(int32_t sessionID, int32_t k, TVLMTablePageType kind, uint16_t needed);
  // The first map page from k on (the map-page count when none) that BoundSaysNoRoom does not
  // rule out.
  int32_t FirstMapPageNotRuledOut(int32_t sessionID, int32_t k, TVLMTablePageType kind,
                                  uint16_t needed);
  // A search of map page k found no entry of `kind` with room for `needed`.
  void NoteNoRoom(int32_t sessionID, int32_t k, TVLMTablePageType kind, uint16_t needed);
  // Entry j of map page k now holds value and kind: its bound loosens, and the last answer of
  // the kind after the entry is dropped when the entry has room for its request.
  void LoosenRoomBound(int32_t k, int32_t j, uint16_t value, TVLMTablePageType kind) noexcept;
  TRoomBounds FBounds;
  int64_t FRoomSearchFetches = 0;

  // Last answers by kind (see the class comment).
  struct TLastAnswer {
    int32_t SessionID = -1;  // -1: none
    uint64_t Stamp = 0;      // the page cache's OutsideChangeStamp
    int32_t K = 0;           // the map page index and the entry of the page handed out
    int32_t J = 0;
    int64_t Position = 0;    // K x N + J
    int32_t MapPageNo = -1;
    int32_t MapPageCount = 0;
    int32_t CoveredPageCount = 0;
    uint16_t Needed = 0;  // the request it answered
  };
  void ForgetLastAnswers() noexcept;
  // The page of the last answer of `kind` for a request of `needed` (held for the caller, its
  // value in `value`) when it may stand for the search; nullptr otherwise.
  TVLMPage* PageOfLastAnswer(int32_t sessionID, TVLMTablePageType kind, uint16_t needed,
                             uint16_t& value);
  // Page pageNo answered a search of the map pages in order for `needed`, begun at `stamp`.
  void NoteLastAnswer(int32_t sessionID, uint64_t stamp, TVLMTablePageType kind, uint16_t needed,
                      int32_t pageNo);
  TLastAnswer FLastAnswers[kKinds];
  int64_t FLastAnswerHits = 0;

  TVLMPageManager& FPageManager;
  int32_t FTableID;
  int32_t FEntryCount;   // N
  int32_t FKindOffset;   // 2N
  TVLMTablePFSMapFile FMapFile;
  int32_t FRandomSearchRetryCount;
  TVLMSynchronizationPredicate FResyncTest;
  TRandomSource FRandom;
};
