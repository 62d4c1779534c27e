// A table's page maps: growth by map pages, counts and record totals, walks over the row-begin
// pages, record numbers and record IDs, finding a page with room, saving and restoring the map
// state, and emptying a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/disk/VLMTablePageMap.h"
#include "tests/engine/disk/PageMapTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// The fit check packs two bytes of value per entry plus two bits of kind per entry, four kinds to
// a byte. At 4056 bytes that is 2 * 1802 + 1805 / 4 = 3604 + 451 = 4055, one byte spare; at 216 it
// is 192 + 24 = 216, an exact fit.
TEST(TablePageMaps, EntriesPerMapPageFollowThePageSize) {
  struct Case {
    int32_t PageDataSize;
    int32_t Entries;
  };
  for (const Case& c : {Case{4056, 1802}, Case{216, 96}, Case{472, 209}, Case{65495, 29108}}) {
    EXPECT_EQ(VLMPageMapEntryCount(c.PageDataSize), c.Entries) << c.PageDataSize;
    // Values and kinds fit the data area.
    EXPECT_LE(2 * c.Entries + (c.Entries + 3) / 4, c.PageDataSize);
  }
}

// With 1802 entries per map page, the first map page covers page numbers 0 to 1801. Page 1802
// falls into the next range, so it is the first page that opens a second map page.
TEST(TablePageMaps, DataPage1802AddsExactlyOneMapPageAt4KPages) {
  TTestDatabase db;
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item);
  ASSERT_EQ(maps->EntriesPerMapPage(), 1802);
  EXPECT_EQ(maps->MapFile().MapPageCount(), 0);
  int32_t pageNo = -1;
  // The loop stops once page 1801, the last entry of the first range, is handed out. Until then
  // the coverage grows one page at a time with the numbers handed out, and the map-page count
  // stays 1.
  while (pageNo < 1801) {
    pageNo = AddTablePage(*maps, tptRowStart, 1);
    ASSERT_EQ(maps->MapFile().MapPageCount(), 1) << pageNo;
    ASSERT_EQ(maps->MapFile().CoveredPageCount(), pageNo + 1);
  }
  // The next page the file hands out: the first map page took one number below 1802.
  pageNo = AddTablePage(*maps, tptRowStart, 1);
  ASSERT_EQ(pageNo, 1802);
  EXPECT_EQ(maps->MapFile().MapPageCount(), 2);
  EXPECT_EQ(maps->MapFile().CoveredPageCount(), 1803);
  // The second map page's total holds only the one record of page 1802, so record totals are kept
  // per range.
  EXPECT_EQ(maps->MapFile().Item(1).RecordTotal, 1);
  Commit(*maps);
  EXPECT_EQ(maps->GetRecordCount(), static_cast<int64_t>(WalkForward(*maps).size()));
  ExpectConsistentPageMaps(*db.Manager);
}

// Only row-start values add to the record count; value, chain and continuation pages carry counts
// that stay out of it.
TEST(TablePageMaps, CountsAndTotalsFollowRowStartValuesOnly) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  const int32_t row = AddTablePage(*maps, tptRowStart, 5);
  EXPECT_EQ(maps->GetRecordCount(), 5);  // 0xFFFF before counts as 0
  const int32_t text = AddTablePage(*maps, tptVarchar, 100);
  const int32_t chain = AddTablePage(*maps, tptBLOB, 0);
  const int32_t more = AddTablePage(*maps, tptRowContinue, 0);
  EXPECT_EQ(maps->GetRecordCount(), 5);
  maps->SetPageRecordCount(kWorkSession, text, 7, tptVarchar);
  EXPECT_EQ(maps->GetRecordCount(), 5);
  maps->SetPageRecordCount(kWorkSession, row, 9, tptRowStart);
  EXPECT_EQ(maps->GetRecordCount(), 9);
  TVLMTablePageType kind{};
  uint16_t value = 0;
  maps->GetPageTypeAndRecordCount(kWorkSession, text, kind, value);
  EXPECT_EQ(kind, tptVarchar);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(maps->GetPageRecordCount(kWorkSession, row), 9);
  // A wrong kind passed with a count does not spoil the totals: the stored kind decides.
  maps->SetPageRecordCount(kWorkSession, text, 50, tptRowStart);
  EXPECT_EQ(maps->GetRecordCount(), 9);
  // The entry is removed from the map first, so the total drops by 9 and the page reads as not in
  // the table. The page itself is then removed from the database manager separately.
  maps->RemovePage(kWorkSession, row, tptRowStart);
  EXPECT_EQ(maps->GetRecordCount(), 0);
  EXPECT_EQ(maps->GetPageRecordCount(kWorkSession, row), kPageMapNotInTable);
  db.Manager->RemovePage(kWorkSession, row);
  // FreeTablePage needs each page's kind, so the kind is read back from the map before each page
  // is freed.
  for (const int32_t p : {text, chain, more}) {
    maps->GetPageTypeAndRecordCount(kWorkSession, p, kind, value);
    FreeTablePage(*maps, p, kind);
  }
  Commit(*maps);
  // With every page gone and committed, a walk has no row-begin page to start from.
  EXPECT_EQ(maps->GetFirstRowBeginPageNo(kWorkSession), -1);
  ExpectConsistentPageMaps(*db.Manager);
}

// SetPageType keeps the stored value and only moves it into the total or out of it; after two kind
// changes the page still reads 12.
TEST(TablePageMaps, ChangingAKindMovesACountedValueInOrOutOfTheTotal) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  const int32_t p = AddTablePage(*maps, tptVarchar, 12);
  EXPECT_EQ(maps->GetRecordCount(), 0);
  maps->SetPageType(kWorkSession, p, tptRowStart);
  EXPECT_EQ(maps->GetRecordCount(), 12);
  maps->SetPageType(kWorkSession, p, tptRowContinue);
  EXPECT_EQ(maps->GetRecordCount(), 0);
  EXPECT_EQ(maps->GetPageRecordCount(kWorkSession, p), 12);
  // Nothing is committed here; the session's changes are dropped so the test leaves no pending
  // work.
  db.Manager->CancelChanges(kWorkSession);
}

TEST(TablePageMaps, AnEmptyTableAnswersNothing) {
  TTestDatabase db;
  auto maps = db.OpenMaps(db.AddTable("t"));
  EXPECT_EQ(maps->GetFirstRowBeginPageNo(kWorkSession), -1);
  EXPECT_EQ(maps->GetLastRowBeginPageNo(kWorkSession), -1);
  EXPECT_EQ(maps->GetNextRowBeginPageNo(kWorkSession, 5), -1);
  EXPECT_EQ(maps->GetPriorRowBeginPageNo(kWorkSession, 5), -1);
  EXPECT_EQ(maps->GetRecordCount(), 0);
  EXPECT_EQ(maps->GetRecNoByRecordID(kWorkSession, TVLMRecordID{5, 0}), -1);
  TVLMRecordID id{7, 7};
  maps->GetRecordIDByRecNo(kWorkSession, id, 0);
  // With no record to find, the ID's page number is set to all ones rather than left at 7.
  EXPECT_EQ(uint32_t{id.PageNo}, 0xFFFFFFFFu);
  // A page beyond the map: the range errors name PageNo div N and the map-page count.
  ExpectEngineError([&] { maps->SetPageType(kWorkSession, 5, tptRowStart); },
                    kPageMapSetTypeRangeCode, "Invalid PageNo = 0, Count = 0");
  EXPECT_EQ(CodeOf([&] { maps->SetPageRecordCount(kWorkSession, 5, 1, tptRowStart); }),
            kPageMapSetCountRangeCode);
  EXPECT_EQ(CodeOf([&] { maps->GetPageRecordCount(kWorkSession, 5); }), kPageMapGetCountRangeCode);
  // A negative page number is out of range just as one past the map is.
  EXPECT_EQ(CodeOf([&] { maps->GetPageRecordCount(kWorkSession, -1); }), kPageMapGetCountRangeCode);
  ExpectConsistentPageMaps(*db.Manager);
}

TEST(TablePageMaps, WalksVisitExactlyTheTablesRowBeginPagesInPageOrder) {
  // Two tables take turns, so each one's pages are spread over several map ranges.
  TTestDatabase db(256);
  auto a = db.OpenMaps(db.AddTable("a"));
  auto b = db.OpenMaps(db.AddTable("b"));
  std::vector<int32_t> rowsA;
  for (int32_t i = 0; i < 150; ++i) {
    // Every third page of a is a value page, so rowsA holds 100 of the 150 pages. Values run 1 to
    // 4.
    const int32_t p = AddTablePage(*a, i % 3 == 2 ? tptVarchar : tptRowStart, 1 + i % 4);
    if (i % 3 != 2) rowsA.push_back(p);
    AddTablePage(*b, tptRowStart, 2);
  }
  // Page 3 of the walk becomes a row-start page with no record left.
  a->SetPageRecordCount(kWorkSession, rowsA[3], 0, tptRowStart);
  Commit(*a);
  Commit(*b);
  EXPECT_GT(a->MapFile().MapPageCount(), 2);
  // The page set to 0 records is still a row-begin page, so the walks keep it.
  EXPECT_EQ(WalkForward(*a), rowsA);
  std::vector<int32_t> reversed(rowsA.rbegin(), rowsA.rend());
  EXPECT_EQ(WalkBackward(*a), reversed);
  EXPECT_EQ(WalkForward(*b).size(), 150u);
  // From a page that is not the table's the walks go on from its place in file order.
  const int32_t notOurs = WalkForward(*b)[10];
  // This relies on b's eleventh page lying between two of a's pages: upper_bound gives a's first
  // row page after it, and the page before that is a's last one below it.
  const auto after = std::upper_bound(rowsA.begin(), rowsA.end(), notOurs);
  EXPECT_EQ(a->GetNextRowBeginPageNo(kWorkSession, notOurs), *after);
  EXPECT_EQ(a->GetPriorRowBeginPageNo(kWorkSession, notOurs), *(after - 1));
  // Beyond the map: no next page, and the prior one is the last.
  EXPECT_EQ(a->GetNextRowBeginPageNo(kWorkSession, 1 << 30), -1);
  // From a number past the map, the backward walk starts at the last row-begin page.
  EXPECT_EQ(a->GetPriorRowBeginPageNo(kWorkSession, 1 << 30), rowsA.back());
  ExpectConsistentPageMaps(*db.Manager);
}

TEST(TablePageMaps, RecordNumbersAndRecordIDsConvertBothWays) {
  // Three row-begin pages in file order with 2, 0 and 3 records, a value page between them.
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  const int32_t first = AddTablePage(*maps, tptRowStart, 2);
  const int32_t empty = AddTablePage(*maps, tptRowStart, 0);
  AddTablePage(*maps, tptVarchar, 40);
  const int32_t third = AddTablePage(*maps, tptRowStart, 3);
  Commit(*maps);
  struct Case {
    int64_t RecNo;
    int32_t PageNo;
    uint16_t Position;
  };
  // Records are numbered across the row-begin pages in file order: 0 and 1 are on the first page,
  // the empty page adds none, and 2 to 4 are on the third. So record 4 is position 2 of the third
  // page, and 5 is one past the total of 5.
  for (const Case& c : {Case{0, first, 0}, Case{1, first, 1}, Case{2, third, 0}, Case{4, third, 2},
                        Case{5, -1, 0}, Case{-1, -1, 0}}) {
    SCOPED_TRACE(c.RecNo);
    TVLMRecordID id{0, 0};
    maps->GetRecordIDByRecNo(kWorkSession, id, c.RecNo);
    EXPECT_EQ(uint32_t{id.PageNo}, static_cast<uint32_t>(c.PageNo));
    if (c.PageNo != -1) {
      EXPECT_EQ(int32_t{id.PageItemNo}, c.Position);
    }
  }
  EXPECT_EQ(maps->GetRecNoByRecordID(kWorkSession, TVLMRecordID{static_cast<uint32_t>(first), 0}), 0);
  // The reverse conversion gives the count of records on row-begin pages before the given page.
  // The empty page therefore answers 2, and position 1 of the third page also answers 2, because
  // the position is not added.
  EXPECT_EQ(maps->GetRecNoByRecordID(kWorkSession, TVLMRecordID{static_cast<uint32_t>(empty), 0}), 2);
  EXPECT_EQ(maps->GetRecNoByRecordID(kWorkSession, TVLMRecordID{static_cast<uint32_t>(third), 1}), 2);
  EXPECT_EQ(maps->GetRecNoByRecordID(kWorkSession, TVLMRecordID{0xFFFFFFFF, 0}), -1);
  ExpectConsistentPageMaps(*db.Manager);
}

TEST(TablePageMaps, RecordNumbersCountAcrossMapPages) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < 300; ++i) pages.push_back(AddTablePage(*maps, tptRowStart, 3));
  Commit(*maps);
  ASSERT_GE(maps->MapFile().MapPageCount(), 3);
  for (const int32_t i : {0, 95, 96, 97, 200, 299}) {
    TVLMRecordID id{0, 0};
    // Record i * 3 + 2 is the last of page i's three records. Converting its ID back gives i * 3,
    // the page's first record number, even when the page lies in a later map range.
    maps->GetRecordIDByRecNo(kWorkSession, id, int64_t{i} * 3 + 2);
    EXPECT_EQ(uint32_t{id.PageNo}, static_cast<uint32_t>(pages[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(int32_t{id.PageItemNo}, 2);
    EXPECT_EQ(maps->GetRecNoByRecordID(kWorkSession, id), int64_t{i} * 3) << i;
  }
  ExpectConsistentPageMaps(*db.Manager);
}

TEST(TablePageMaps, BitmapNumbersAre64Bit) {
  struct Case {
    TVLMRecordID ID;
    int32_t B;
    uint64_t Number;
  };
  // The number is PageNo shifted left by B, OR the item number masked to B bits. For example, 3 <<
  // 7 | 5 = 389, and for {2, 9} with B = 3 it is 16 | (9 & 7) = 17. All ones at B = 16 needs 48
  // bits.
  for (const Case& c : {Case{{3, 5}, 7, 389}, Case{{0, 0}, 0, 0}, Case{{1, 0}, 16, 65536},
                        Case{{0xFFFFFFFF, 0xFFFF}, 16, 0xFFFFFFFFFFFFull},
                        Case{{0x80000000u, 100}, 12, (uint64_t{0x80000000u} << 12) | 100},
                        Case{{2, 9}, 3, (2 << 3) | 1}}) {
    EXPECT_EQ(VLMBitmapRecNoByRecordID(c.ID, c.B), c.Number);
    const TVLMRecordID back = VLMRecordIDByBitmapRecNo(c.Number, c.B);
    EXPECT_EQ(uint32_t{back.PageNo}, uint32_t{c.ID.PageNo});
    // Item bits above B are lost on the way to a number, so the round trip returns only the masked
    // item number.
    EXPECT_EQ(uint32_t{back.PageItemNo}, c.ID.PageItemNo & ((1u << c.B) - 1));
  }
  // VLMBitLength is the count of significant bits: 100 needs 7 bits, 3605 needs 12, and 0 needs
  // none.
  EXPECT_EQ(VLMBitLength(100), 7);
  EXPECT_EQ(VLMBitLength(3605), 12);
  EXPECT_EQ(VLMBitLength(0), 0);
  EXPECT_EQ(VLMBitLength(0xFFFF), 16);
  // 2^(b + p + 1), where a 32-bit shift would wrap.
  EXPECT_EQ(VLMBitmapSize(7, 100), uint64_t{1} << 15);
  EXPECT_EQ(VLMBitmapSize(16, 0xFFFFFFFFu), uint64_t{1} << 49);
}

TEST(TablePageMaps, FindsRoomSequentiallyAndAddsAPageWhenNoneHasIt) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  const int32_t full = AddTablePage(*maps, tptRowStart, 10);
  const int32_t roomy = AddTablePage(*maps, tptRowStart, 4);
  const int32_t text = AddTablePage(*maps, tptVarchar, 30);
  const int32_t bigText = AddTablePage(*maps, tptVarchar, 120);
  (void)full;
  struct Case {
    TVLMTablePageType Kind;
    uint16_t Needed;
    int32_t PageNo;  // -1: a new page
    uint16_t Value;
  };
  // A row-start page has room when its count is below the need. A value page has room when its
  // value is at least the need. Worked through: a need of 10 skips the page holding 10 and takes
  // the one holding 4. A need of 4 finds neither, since 4 is not below 4. A need of 31 skips 30
  // and takes 120. A need of 121 and any BLOB request get a new page.
  for (const Case& c : {Case{tptRowStart, 10, roomy, 4}, Case{tptRowStart, 4, -1, 0xFFFF},
                        Case{tptVarchar, 30, text, 30}, Case{tptVarchar, 31, bigText, 120},
                        Case{tptVarchar, 121, -1, 0xFFFF}, Case{tptBLOB, 1, -1, 0xFFFF}}) {
    uint16_t value = 0;
    TVLMPage* page = maps->GetPageForAddingNewData(kWorkSession, c.Kind, c.Needed, value);
    const int32_t pageNo = page->PageNo;
    db.Manager->PutPage(page);
    EXPECT_EQ(value, c.Value);
    if (c.PageNo >= 0) {
      EXPECT_EQ(pageNo, c.PageNo);
    } else {
      // The new page: the table's, of the kind asked for, value not set yet.
      TVLMTablePageType kind{};
      maps->GetPageTypeAndRecordCount(kWorkSession, pageNo, kind, value);
      EXPECT_EQ(kind, c.Kind);
      EXPECT_EQ(value, kPageMapNotInTable);
      // Each new page is freed at once, so it cannot answer a later case.
      FreeTablePage(*maps, pageNo, c.Kind);
    }
  }
  db.Manager->CancelChanges(kWorkSession);
}

TEST(TablePageMaps, TheRandomProbeIsBoundedByTheRetryCount) {
  // 25 map pages, every page full: the probe examines at most 10 random map pages, then adds one.
  TTestDatabase db(256);
  const TVLMTableListItem item = db.AddTable("t");
  // The second argument, 10, bounds how many random map pages a search may examine before it adds
  // a page.
  auto maps = db.OpenMaps(item, 10);
  while (maps->MapFile().MapPageCount() < 25) AddTablePage(*maps, tptRowStart, 8);
  Commit(*maps);
  int32_t draws = 0;
  uint32_t state = test_support::ModelSeed(41);
  // This is a counting linear congruential source, so the test can tell how many picks the search
  // made. Every page holds 8 records, so a row needing fewer than 8 finds no room anywhere.
  maps->SetRandomSource([&] {
    ++draws;
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>(state >> 1);
  });
  uint16_t value = 0;
  TVLMPage* page = maps->GetPageForAddingNewData(kWorkSession, tptRowStart, 8, value);
  const int32_t added = page->PageNo;
  db.Manager->PutPage(page);
  EXPECT_EQ(draws, 10);
  EXPECT_EQ(value, kPageMapNotInTable);
  // The page added lies at the end of the covered range, or just past it.
  EXPECT_GE(added, maps->MapFile().CoveredPageCount() - 1);

  // Picks of one map page again count against the limit; a pick with room is taken.
  int32_t roomy = -1;
  for (int32_t p = maps->GetFirstRowBeginPageNo(kWorkSession); p != -1;
       p = maps->GetNextRowBeginPageNo(kWorkSession, p)) {
    // The last row-begin page in map range 17 is kept; it is the only page that then gets room.
    if (p / maps->EntriesPerMapPage() == 17) roomy = p;
  }
  ASSERT_NE(roomy, -1);
  maps->SetPageRecordCount(kWorkSession, roomy, 3, tptRowStart);
  for (const int32_t pick : {4, 17}) {
    draws = 0;
    maps->SetRandomSource([&] {
      ++draws;
      // Every draw is pick plus a multiple of 25, matching the 25 map pages, so all draws land on
      // the same map page. Map page 4 stays full and uses all 10 draws; map page 17 answers on the
      // first draw.
      return pick + 25 * draws;  // always map page `pick`
    });
    page = maps->GetPageForAddingNewData(kWorkSession, tptRowStart, 8, value);
    const int32_t pageNo = page->PageNo;
    db.Manager->PutPage(page);
    if (pick == 17) {
      EXPECT_EQ(pageNo, roomy);
      EXPECT_EQ(value, 3);
      EXPECT_EQ(draws, 1);
    } else {
      EXPECT_EQ(draws, 10);
      EXPECT_EQ(value, kPageMapNotInTable);
    }
  }
  db.Manager->CancelChanges(kWorkSession);
}

TEST(TablePageMaps, ARolledBackChangeLeavesTheMapsExactlyAsBefore) {
  TTestDatabase db(256);
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item);
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < 80; ++i) rows.push_back(AddTablePage(*maps, tptRowStart, 2));
  Commit(*maps);
  const std::vector<uint8_t> fileBefore = FileBytes(db.Files, "a.vdb");
  const std::vector<int32_t> walkBefore = WalkForward(*maps);

  std::unique_ptr<TVLMPFSMapState> state = maps->SaveState();
  constexpr int32_t kTransaction = 5;
  // Transaction 5 adds 60 pages, changes one count and frees one page, then writes its map list to
  // the file with SaveFile. The cancel and restore below must undo all of it, down to the file
  // bytes.
  for (int32_t i = 0; i < 60; ++i) AddTablePage(*maps, tptRowStart, 3, kTransaction);
  maps->SetPageRecordCount(kTransaction, rows[7], 9, tptRowStart);
  FreeTablePage(*maps, rows[20], tptRowStart, kTransaction);
  maps->SaveFile(kTransaction);
  EXPECT_GT(maps->MapFile().MapPageCount(), 1);
  // Before the transaction, 80 pages held 2 records each, 160 in all.
  EXPECT_NE(maps->GetRecordCount(), 160);

  db.Manager->CancelChanges(kTransaction);
  maps->RestoreState(state.get());
  TVLMTablePageMapsManager::FreeState(state);
  // FreeState clears the caller's pointer, so the second call below receives null.
  EXPECT_EQ(state, nullptr);
  TVLMTablePageMapsManager::FreeState(state);  // nil is accepted
  EXPECT_EQ(maps->GetRecordCount(), 160);
  EXPECT_EQ(WalkForward(*maps), walkBefore);
  EXPECT_EQ(maps->GetPageRecordCount(kWorkSession, rows[7]), 2);
  EXPECT_EQ(FileBytes(db.Files, "a.vdb"), fileBefore);
  // Restoring with no state is refused with its own error code.
  EXPECT_EQ(CodeOf([&] { maps->RestoreState(nullptr); }), kPFSMapNoStateCode);
  // What was saved to the file is what a fresh load reads.
  auto again = db.OpenMaps(item);
  // The file read anew matches the restored list, so the cancel also undid the transaction's write
  // to the file.
  EXPECT_EQ(again->MapFile().Items(), maps->MapFile().Items());
  EXPECT_EQ(again->MapFile().CoveredPageCount(), maps->MapFile().CoveredPageCount());
  ExpectConsistentPageMaps(*db.Manager);
}

// A transaction's steps put back the state its last write saved, mostly over the very list it
// was saved from; whatever a state differs in (nothing, a record total, the coverage, the map
// pages), the list is the state afterwards, and the record count its totals.
TEST(TablePageMaps, RestoringAStateMakesTheListThatStateWhateverItDiffersIn) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  for (int32_t i = 0; i < 150; ++i)
    AddTablePage(*maps, i % 3 == 0 ? tptVarchar : tptRowStart, static_cast<uint16_t>(1 + i % 4));
  Commit(*maps);
  ASSERT_GE(maps->MapFile().MapPageCount(), 2);
  const std::unique_ptr<TVLMPFSMapState> saved = maps->SaveState();
  // A nonzero first total lets the total-changing cases below show in the record count.
  ASSERT_GT(saved->Items[0].RecordTotal, 0);

  struct TCase {
    const char* Name;
    void (*Change)(TVLMPFSMapState&);
  };
  const TCase cases[] = {
      {"as saved", [](TVLMPFSMapState&) {}},
      {"first total up", [](TVLMPFSMapState& s) { s.Items.front().RecordTotal += 1; }},
      {"last total down", [](TVLMPFSMapState& s) { s.Items.back().RecordTotal -= 1; }},
      {"all totals zero",
       [](TVLMPFSMapState& s) {
         for (TVLMPFSMapItem& item : s.Items) item.RecordTotal = 0;
       }},
      {"coverage down", [](TVLMPFSMapState& s) { s.CoveredPageCount -= 1; }},
      {"map pages swapped",
       [](TVLMPFSMapState& s) { std::swap(s.Items[0].PageNo, s.Items[1].PageNo); }},
      {"an item fewer", [](TVLMPFSMapState& s) { s.Items.pop_back(); }},
      {"empty", [](TVLMPFSMapState& s) { s = TVLMPFSMapState(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMPFSMapState state = *saved;
    c.Change(state);
    int64_t total = 0;
    // The expected record count is the sum of the edited state's totals, not a recount of the
    // pages.
    for (const TVLMPFSMapItem& item : state.Items) total += item.RecordTotal;
    // Over the list it was saved from, over itself, and back to the saved one.
    for (int32_t round = 0; round < 2; ++round) {
      // In round 0 the state is put over the list it was saved from. In round 1 it is put over
      // itself, so a restore must give the same list whatever it replaces.
      maps->RestoreState(round == 0 ? saved.get() : &state);
      maps->RestoreState(&state);
      EXPECT_EQ(maps->MapFile().Items(), state.Items);
      EXPECT_EQ(maps->MapFile().CoveredPageCount(), state.CoveredPageCount);
      EXPECT_EQ(maps->GetRecordCount(), total);
    }
    // Putting the saved state back each time keeps one case's edit from leaking into the next.
    maps->RestoreState(saved.get());
    EXPECT_EQ(maps->MapFile().Items(), saved->Items);
    EXPECT_EQ(maps->MapFile().CoveredPageCount(), saved->CoveredPageCount);
  }
  ExpectConsistentPageMaps(*db.Manager);
}

// The record count is kept with the list rather than summed on every ask: over many map pages,
// through count changes, removals, saved and restored states, loads and an empty, it stays the
// sum of the row-start values the model holds and of the items' totals.
TEST(TablePageMaps, TheRecordCountFollowsEveryChangeAcrossManyMapPages) {
  TTestDatabase db(256);
  const TVLMTableListItem item = db.AddTable("t");
  auto maps = db.OpenMaps(item);
  uint32_t seed = test_support::ModelSeed(57);
  // This is a seeded linear congruential draw; the top bits are used modulo n so the run repeats
  // for a seed.
  const auto draw = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::vector<std::pair<int32_t, uint16_t>> rows;  // row-start page, value
  const auto expectCount = [&](const char* step) {
    SCOPED_TRACE(step);
    int64_t model = 0;
    for (const auto& row : rows) model += row.second;
    int64_t items = 0;
    for (const TVLMPFSMapItem& listed : maps->MapFile().Items()) items += listed.RecordTotal;
    EXPECT_EQ(maps->GetRecordCount(), model);
    EXPECT_EQ(maps->GetRecordCount(), items);
  };
  for (int32_t i = 0; i < 700; ++i) {
    // Every fifth page is a value page and stays out of rows, since its value must not reach the
    // count.
    if (i % 5 == 4) {
      AddTablePage(*maps, tptVarchar, static_cast<uint16_t>(draw(50)));
      continue;
    }
    const auto value = static_cast<uint16_t>(draw(40));
    rows.emplace_back(AddTablePage(*maps, tptRowStart, value), value);
  }
  ASSERT_GE(maps->MapFile().MapPageCount(), 6);
  expectCount("added");
  for (int32_t i = 0; i < 300; ++i) {
    auto& row = rows[draw(static_cast<uint32_t>(rows.size()))];
    row.second = static_cast<uint16_t>(draw(60));
    maps->SetPageRecordCount(kWorkSession, row.first, row.second, tptRowStart);
  }
  for (int32_t i = 0; i < 40; ++i) {
    const size_t k = draw(static_cast<uint32_t>(rows.size()));
    FreeTablePage(*maps, rows[k].first, tptRowStart);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(k));
  }
  expectCount("changed and removed");
  Commit(*maps);
  const std::unique_ptr<TVLMPFSMapState> saved = maps->SaveState();
  const std::vector<std::pair<int32_t, uint16_t>> rowsSaved = rows;
  for (int32_t i = 0; i < 50; ++i) {
    auto& row = rows[draw(static_cast<uint32_t>(rows.size()))];
    // Each change adds 1 to 9, so every change after the save differs from the saved value and the
    // restore has something to undo.
    row.second = static_cast<uint16_t>(row.second + 1 + draw(9));
    maps->SetPageRecordCount(kWorkSession, row.first, row.second, tptRowStart);
  }
  expectCount("changed after the save");
  maps->RestoreState(saved.get());
  rows = rowsSaved;
  expectCount("restored");
  // LoadFile reads back the committed list, which holds the same totals as the restored state.
  maps->LoadFile(kWorkSession);
  expectCount("loaded");
  auto again = db.OpenMaps(item);
  EXPECT_EQ(again->GetRecordCount(), maps->GetRecordCount());
  // Empty clears the list and the model together, so the expected count is 0 both before and after
  // a reload.
  maps->Empty(kWorkSession);
  rows.clear();
  expectCount("emptied");
  // A load after the empty reads the empty file.
  maps->LoadFile(kWorkSession);
  expectCount("loaded after the empty");
}

TEST(TablePageMaps, EmptyFreesEveryPageOfTheTableAndItsMapPages) {
  TTestDatabase db(256);
  const TVLMTableListItem a = db.AddTable("a");
  const TVLMTableListItem b = db.AddTable("b");
  auto mapsA = db.OpenMaps(a);
  auto mapsB = db.OpenMaps(b);
  for (int32_t i = 0; i < 120; ++i) {
    AddTablePage(*mapsA, i % 2 == 0 ? tptRowStart : tptBLOB, 1);
    AddTablePage(*mapsB, tptRowStart, 1);
  }
  Commit(*mapsA);
  Commit(*mapsB);
  const int32_t freeBefore = db.Manager->GetFreePageCount();
  const int32_t mapPages = mapsA->MapFile().MapPageCount();
  mapsA->Empty(kWorkSession);
  Commit(*mapsA);
  // Emptying a frees its 120 table pages and every one of its map pages; b's pages are untouched.
  EXPECT_EQ(db.Manager->GetFreePageCount(), freeBefore + 120 + mapPages);
  EXPECT_EQ(mapsA->MapFile().MapPageCount(), 0);
  EXPECT_EQ(mapsA->GetRecordCount(), 0);
  EXPECT_EQ(WalkForward(*mapsB).size(), 120u);
  EXPECT_EQ(db.OpenMaps(a)->MapFile().MapPageCount(), 0);
  ExpectConsistentPageMaps(*db.Manager);
}

TEST(TablePageMaps, AMapPageWithALowerNumberThanOlderOnesKeepsItsRange) {
  // Table a's first map page lands at the end of the file; b then frees pages below it, and a's
  // second range gets a map page numbered below its first. Kept in range order, nothing moves.
  TTestDatabase db(256);
  const TVLMTableListItem itemA = db.AddTable("a");
  const TVLMTableListItem itemB = db.AddTable("b");
  auto a = db.OpenMaps(itemA);
  auto b = db.OpenMaps(itemB);
  std::vector<int32_t> pagesB;
  for (int32_t i = 0; i < 200; ++i) pagesB.push_back(AddTablePage(*b, tptRowStart, 1));
  FreeTablePage(*b, pagesB[5], tptRowStart);
  Commit(*b);
  std::vector<int32_t> rowsA{AddTablePage(*a, tptRowStart, 1)};
  // a's first page reuses the number b freed.
  EXPECT_EQ(rowsA[0], pagesB[5]);
  const int32_t firstMapPage = a->MapFile().Item(0).PageNo;
  for (size_t i = 10; i < 150; ++i) FreeTablePage(*b, pagesB[i], tptRowStart);
  Commit(*a);
  Commit(*b);
  while (a->MapFile().MapPageCount() < 2 || rowsA.size() < 120)
    rowsA.push_back(AddTablePage(*a, tptRowStart, 2));
  Commit(*a);
  const std::vector<TVLMPFSMapItem>& items = a->MapFile().Items();
  ASSERT_EQ(items.size(), 2u);
  // Whichever item is not the first map page must carry the lower number.
  ASSERT_LT(items[0].PageNo == firstMapPage ? items[1].PageNo : items[0].PageNo, firstMapPage);
  std::sort(rowsA.begin(), rowsA.end());
  auto reloaded = db.OpenMaps(itemA);
  EXPECT_EQ(WalkForward(*reloaded), rowsA);
  // The first row page holds 1 record and the other 119 hold 2, which gives 120 * 2 - 1 = 239.
  EXPECT_EQ(reloaded->GetRecordCount(), static_cast<int64_t>(rowsA.size()) * 2 - 1);
  // Every seventh row page must survive a round trip from record ID to number and back, after the
  // reload.
  for (size_t i = 0; i < rowsA.size(); i += 7) {
    TVLMRecordID id{0, 0};
    reloaded->GetRecordIDByRecNo(kWorkSession, id, reloaded->GetRecNoByRecordID(
                                                       kWorkSession, TVLMRecordID{static_cast<uint32_t>(rowsA[i]), 0}));
    EXPECT_EQ(uint32_t{id.PageNo}, static_cast<uint32_t>(rowsA[i]));
  }
  // Emptying a frees exactly a's pages: b's pages stay, and the file stays consistent.
  reloaded->Empty(kWorkSession);
  Commit(*reloaded);
  EXPECT_EQ(WalkForward(*db.OpenMaps(itemB)).size(), 200u - 141u);
  ExpectConsistentPageMaps(*db.Manager);
}

TEST(TablePageMaps, AMapPageListedTwiceIsRefused) {
  TTestDatabase db(256);
  auto maps = db.OpenMaps(db.AddTable("t"));
  AddTablePage(*maps, tptRowStart, 1);
  // The map file is reached through a const_cast so the same map page can be added a second time.
  TVLMTablePFSMapFile& file = const_cast<TVLMTablePFSMapFile&>(maps->MapFile());
  ExpectEngineError([&] { file.AddPage(file.Item(0).PageNo); }, kPFSMapDuplicatePageCode,
                    "Error - cannot add table PFS page. PageCount = 1, No = 0");
  db.Manager->CancelChanges(kWorkSession);
}

}  // namespace
