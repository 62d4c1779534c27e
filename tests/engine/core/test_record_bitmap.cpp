// Record bitmap: showing records in and out of record-ID order and 11328, hiding and inserting,
// record numbers both ways, navigation from every start, the write paths' upkeep (the current
// record deleted), show on demand, the growth sizing before a fill, and sorting.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/VLMBase.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/foundation/VLMException.h"

namespace {

enum class Kind { Disk, Memory, Temporary };

class FakeTable : public TVLMRecordBitmapTable {
 public:
  explicit FakeTable(Kind kind = Kind::Disk, uint64_t recordCount = 0)
      : FKind(kind), FRecordCount(recordCount) {}
  TVLMRecordIDOrder RecordIDOrder() const override {
    return FKind == Kind::Memory ? rioMemory : (FKind == Kind::Temporary ? rioTemporary : rioDisk);
  }
  uint64_t InternalGetRecordCount() override { return FRecordCount; }
  void SetRecordCount(uint64_t count) { FRecordCount = count; }

 private:
  Kind FKind;
  uint64_t FRecordCount;
};

TVLMRecordID Id(uint32_t page, uint16_t item = 0) {
  return TVLMRecordID{page, item};
}

std::vector<TVLMRecordID> Listed(const TVLMRecordBitmap& bitmap) {
  const auto items = bitmap.VisibleRecords().Items();
  return std::vector<TVLMRecordID>(items.begin(), items.end());
}

std::string Text(const std::vector<TVLMRecordID>& ids) {
  std::string text;
  for (const auto& id : ids)
    text += std::to_string(id.PageNo) + "." + std::to_string(id.PageItemNo) + " ";
  return text;
}

// Runs `action`; the engine error it raised (code and message), or code 0.
template <class F>
std::pair<int32_t, std::string> Raised(F&& action) {
  try {
    action();
  } catch (const EVLMException& e) {
    return {e.NativeError, e.Message()};
  }
  return {0, ""};
}

void ShowAll(TVLMRecordBitmap& bitmap, const std::vector<TVLMRecordID>& ids) {
  for (const auto& id : ids) bitmap.ShowRecord(id);
}

}  // namespace

// Readable record IDs in failure messages (internal linkage, found through the argument type).
[[maybe_unused]] static void PrintTo(const TVLMRecordID& id, std::ostream* os) {
  *os << id.PageNo << "." << id.PageItemNo;
}

TEST(RecordBitmap, StartsEmptyInactiveAndSortedInTheTablesOrder) {
  EXPECT_EQ(Raised([] { TVLMRecordBitmap bitmap(nullptr); }).first, 10425);

  for (Kind kind : {Kind::Disk, Kind::Memory, Kind::Temporary}) {
    FakeTable table(kind);
    TVLMRecordBitmap bitmap(&table);
    EXPECT_EQ(bitmap.TableData(), &table);
    EXPECT_FALSE(bitmap.Active());
    EXPECT_FALSE(bitmap.Indexed());
    EXPECT_FALSE(bitmap.ShowOnDemand());
    EXPECT_EQ(bitmap.GetRecordCount(), 0);
    const TVLMRecordIDArray& list = bitmap.VisibleRecords();
    EXPECT_TRUE(list.IsSorted());
    EXPECT_EQ(list.AllocBy(), 10);
    EXPECT_EQ(list.MaxAllocBy(), 100);
    EXPECT_EQ(list.IsMemoryEngine(), kind == Kind::Memory);
    EXPECT_EQ(list.IsTemporaryEngine(), kind == Kind::Temporary);
  }
}

TEST(RecordBitmap, ShowingInRecordIDOrderKeepsTheListSorted) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  ShowAll(bitmap, {Id(5), Id(9), Id(12)});
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());

  // 12 again while sorted: 11328 with page and item, and the list stays as it was.
  const auto [code, message] = Raised([&] { bitmap.ShowRecord(Id(12)); });
  EXPECT_EQ(code, 11328);
  EXPECT_NE(message.find("duplicate record ID = 12 0"), std::string::npos) << message;
  EXPECT_EQ(Text(Listed(bitmap)), "5.0 9.0 12.0 ");
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());

  // A listed ID below the last one is a duplicate too, found by the search of the sorted list.
  EXPECT_EQ(Raised([&] { bitmap.ShowRecord(Id(9)); }).first, 11328);
  EXPECT_EQ(bitmap.GetRecordCount(), 3);

  // 7 goes after 12: the list is no longer in record-ID order.
  bitmap.ShowRecord(Id(7));
  EXPECT_EQ(Text(Listed(bitmap)), "5.0 9.0 12.0 7.0 ");
  EXPECT_FALSE(bitmap.VisibleRecords().IsSorted());
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(7)), 4);
  EXPECT_TRUE(bitmap.CheckInvariants());
}

TEST(RecordBitmap, SortedOrderFollowsTheEngineKind) {
  // (5, 9) then (6, 0): disk orders by page then item, the temporary engine by
  // item * 2^32 + page, the in-memory engine by page alone.
  const struct {
    Kind Engine;
    TVLMRecordID First, Second;
    bool StaysSorted;
    int32_t Code;
  } cases[] = {
      {Kind::Disk, Id(5, 9), Id(6, 0), true, 0},
      {Kind::Temporary, Id(5, 9), Id(6, 0), false, 0},
      {Kind::Temporary, Id(6, 0), Id(5, 9), true, 0},
      {Kind::Memory, Id(5, 0), Id(6, 0), true, 0},
      {Kind::Memory, Id(5, 1), Id(5, 2), true, 11328},  // same page: the same record in memory
      {Kind::Disk, Id(0x80000000u), Id(1), true, 0},    // page numbers compare signed
  };
  for (const auto& c : cases) {
    FakeTable table(c.Engine);
    TVLMRecordBitmap bitmap(&table);
    bitmap.ShowRecord(c.First);
    EXPECT_EQ(Raised([&] { bitmap.ShowRecord(c.Second); }).first, c.Code)
        << static_cast<int>(c.Engine);
    EXPECT_EQ(bitmap.VisibleRecords().IsSorted(), c.StaysSorted) << static_cast<int>(c.Engine);
    EXPECT_TRUE(bitmap.CheckInvariants());
  }
}

TEST(RecordBitmap, RecordNumbersBothWays) {
  // 15 records: more than the linear-search limit, once in order (binary search) and once out of
  // order (linear search).
  for (bool sorted : {true, false}) {
    FakeTable table;
    TVLMRecordBitmap bitmap(&table);
    std::vector<TVLMRecordID> ids;
    for (uint32_t i = 0; i < 15; ++i) ids.push_back(sorted ? Id(3 * i + 1, 2) : Id(100 - 3 * i, 2));
    ShowAll(bitmap, ids);
    ASSERT_EQ(bitmap.VisibleRecords().IsSorted(), sorted);
    ASSERT_EQ(bitmap.GetRecordCount(), 15);
    for (int64_t recNo = 1; recNo <= 15; ++recNo) {
      const TVLMRecordID id = bitmap.GetRecordIDByRecNo(recNo);
      EXPECT_EQ(id, ids[static_cast<size_t>(recNo - 1)]);
      EXPECT_EQ(bitmap.GetRecNoByRecordID(id), recNo);
    }
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(2, 2)), -1);
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(1, 0)), -1);  // same page, other item

    const struct {
      int64_t RecNo;
      const char* Args;
    } outside[] = {{0, "ItemNo = -1, ItemCount = 15"},
                   {-1, "ItemNo = -2, ItemCount = 15"},
                   {16, "ItemNo = 15, ItemCount = 15"},
                   {std::numeric_limits<int64_t>::min(), "ItemCount = 15"},
                   {std::numeric_limits<int64_t>::max(), "ItemCount = 15"},
                   {int64_t{1} << 32, "ItemCount = 15"}};  // would wrap to 0 as an int32
    for (const auto& c : outside) {
      const auto [code, message] = Raised([&] { bitmap.GetRecordIDByRecNo(c.RecNo); });
      EXPECT_EQ(code, 11326) << c.RecNo;
      EXPECT_NE(message.find(c.Args), std::string::npos) << message;
    }
  }
  FakeTable table;
  TVLMRecordBitmap empty(&table);
  EXPECT_EQ(Raised([&] { empty.GetRecordIDByRecNo(1); }).first, 11326);
  EXPECT_EQ(empty.GetRecNoByRecordID(Id(1)), -1);
}

TEST(RecordBitmap, HideRemovesAListedRecordOnly) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  ShowAll(bitmap, {Id(1), Id(2), Id(3)});
  const auto [code, message] = Raised([&] { bitmap.HideRecord(Id(4, 7)); });
  EXPECT_EQ(code, 11327);
  EXPECT_NE(message.find("ID = 4, 7"), std::string::npos) << message;
  EXPECT_EQ(bitmap.GetRecordCount(), 3);

  bitmap.HideRecord(Id(2));
  EXPECT_EQ(Text(Listed(bitmap)), "1.0 3.0 ");
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(3)), 2);
  EXPECT_EQ(Raised([&] { bitmap.HideRecord(Id(2)); }).first, 11327);
}

TEST(RecordBitmap, ARecordHiddenAtTheEndCanBeShownAgain) {
  // The in-memory engine gives a new record the slot after the last used one, so deleting the
  // last record and inserting another reuses its ID: showing it again must not be taken for a
  // duplicate, and the list stays sorted.
  FakeTable table(Kind::Memory);
  TVLMRecordBitmap bitmap(&table);
  ShowAll(bitmap, {Id(0), Id(1), Id(2)});
  bitmap.HideRecord(Id(2));
  bitmap.ShowRecord(Id(2));
  EXPECT_EQ(Text(Listed(bitmap)), "0.0 1.0 2.0 ");
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());

  // Hiding the last two and showing one between them keeps the order, too.
  bitmap.HideRecord(Id(2));
  bitmap.HideRecord(Id(1));
  bitmap.ShowRecord(Id(1));
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());
  EXPECT_TRUE(bitmap.CheckInvariants());
}

TEST(RecordBitmap, InsertVisibleRecordPlacesTheRecord) {
  const TVLMRecordID absent = Id(77, 3);
  const struct {
    const char* Name;
    TVLMRecordID After;
    bool AtStart, Append;
    const char* Expected;
    int32_t Code;
  } cases[] = {
      {"append wins over at-start", absent, true, true, "10.0 20.0 30.0 15.0 ", 0},
      {"at start", absent, true, false, "15.0 10.0 20.0 30.0 ", 0},
      {"after the first", Id(10), false, false, "10.0 15.0 20.0 30.0 ", 0},
      {"after the last", Id(30), false, false, "10.0 20.0 30.0 15.0 ", 0},
      {"after a record not listed", absent, false, false, "10.0 20.0 30.0 ", 11332},
  };
  for (const auto& c : cases) {
    FakeTable table;
    TVLMRecordBitmap bitmap(&table);
    ShowAll(bitmap, {Id(10), Id(20), Id(30)});
    const auto [code, message] =
        Raised([&] { bitmap.InsertVisibleRecord(Id(15), c.After, c.AtStart, c.Append); });
    EXPECT_EQ(code, c.Code) << c.Name;
    EXPECT_EQ(Text(Listed(bitmap)), c.Expected) << c.Name;
    // A successful insert clears the sorted flag even where the order happens to hold; a failed
    // one leaves the flag too.
    EXPECT_EQ(bitmap.VisibleRecords().IsSorted(), c.Code != 0) << c.Name;
    if (c.Code == 11332) {
      EXPECT_NE(message.find("ID = 77, 3"), std::string::npos) << message;
    }
  }

  // A record that is listed is not inserted a second time, whatever the list's flag.
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  ShowAll(bitmap, {Id(10), Id(20)});
  EXPECT_EQ(Raised([&] { bitmap.InsertVisibleRecord(Id(20), Id(10), false, false); }).first, 11328);
  bitmap.InsertVisibleRecord(Id(5), Id(10), false, false);
  EXPECT_EQ(Raised([&] { bitmap.InsertVisibleRecord(Id(5), Id(0), false, true); }).first, 11328);
  EXPECT_EQ(Text(Listed(bitmap)), "10.0 5.0 20.0 ");
}

// ---- Navigation --------------------------------------------------------------------------

namespace {

struct NavResult {
  TVLMGetRecordResult Result;
  TVLMRecordID RecordID;
};

NavResult Navigate(const TVLMRecordBitmap& bitmap, TVLMGetRecordMode mode, TVLMRecordID from,
                   bool first = false, bool last = false) {
  TVLMNavigationInfo info;
  info.SessionID = 7;
  info.IndexID = 3;
  info.GetRecordMode = mode;
  info.RecordID = from;
  info.FirstPosition = first;
  info.LastPosition = last;
  bitmap.GetRecord(info);
  // Only the result and the record ID are answers.
  EXPECT_EQ(info.SessionID, 7);
  EXPECT_EQ(info.IndexID, 3);
  EXPECT_EQ(info.GetRecordMode, mode);
  EXPECT_EQ(info.FirstPosition, first);
  EXPECT_EQ(info.LastPosition, last);
  EXPECT_EQ(info.RecordBuffer, nullptr);
  if (info.GetRecordResult != grrOK) {
    EXPECT_EQ(info.RecordID, from) << "the record moved without grrOK";
  }
  return {info.GetRecordResult, info.RecordID};
}

}  // namespace

TEST(RecordBitmapNavigation, EveryStartAndMode) {
  // A list out of record-ID order, so that "next" must follow the list, not the IDs.
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  const TVLMRecordID a = Id(40), b = Id(10), c = Id(25), absent = Id(99), from = Id(3, 3);
  ShowAll(bitmap, {a, b, c});
  bitmap.SetActive(true);

  const struct {
    const char* Start;
    TVLMRecordID From;
    bool First, Last;
    TVLMGetRecordMode Mode;
    TVLMGetRecordResult Result;
    TVLMRecordID Expected;
  } cases[] = {
      {"first position", from, true, false, grmCurrent, grrError, from},
      {"first position", from, true, false, grmNext, grrOK, a},
      {"first position", from, true, false, grmPrior, grrBOF, from},
      {"last position", from, false, true, grmCurrent, grrError, from},
      {"last position", from, false, true, grmNext, grrEOF, from},
      {"last position", from, false, true, grmPrior, grrOK, c},
      {"both flags: first wins", from, true, true, grmNext, grrOK, a},
      {"both flags: first wins", from, true, true, grmPrior, grrBOF, from},
      {"the first record", a, false, false, grmCurrent, grrOK, a},
      {"the first record", a, false, false, grmNext, grrOK, b},
      {"the first record", a, false, false, grmPrior, grrBOF, a},
      {"a middle record", b, false, false, grmCurrent, grrOK, b},
      {"a middle record", b, false, false, grmNext, grrOK, c},
      {"a middle record", b, false, false, grmPrior, grrOK, a},
      {"the last record", c, false, false, grmCurrent, grrOK, c},
      {"the last record", c, false, false, grmNext, grrEOF, c},
      {"the last record", c, false, false, grmPrior, grrOK, b},
      {"a record not listed", absent, false, false, grmCurrent, grrError, absent},
      {"a record not listed", absent, false, false, grmNext, grrError, absent},
      {"a record not listed", absent, false, false, grmPrior, grrError, absent},
      {"a mode out of range", b, false, false, static_cast<TVLMGetRecordMode>(3), grrError, b},
      {"a mode out of range", b, true, false, static_cast<TVLMGetRecordMode>(200), grrError, b},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.Start) + " mode " + std::to_string(t.Mode));
    const NavResult r = Navigate(bitmap, t.Mode, t.From, t.First, t.Last);
    EXPECT_EQ(r.Result, t.Result);
    EXPECT_EQ(r.RecordID, t.Expected);
  }
}

TEST(RecordBitmapNavigation, InactiveEmptyAndSingleRecordLists) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  bitmap.ShowRecord(Id(8));
  // Filled but not active yet: every request fails.
  for (TVLMGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
    EXPECT_EQ(Navigate(bitmap, mode, Id(8)).Result, grrError);
    EXPECT_EQ(Navigate(bitmap, mode, Id(8), true).Result, grrError);
  }

  bitmap.SetActive(true);
  EXPECT_EQ(Navigate(bitmap, grmNext, Id(0), true).RecordID, Id(8));
  EXPECT_EQ(Navigate(bitmap, grmPrior, Id(0), false, true).RecordID, Id(8));
  EXPECT_EQ(Navigate(bitmap, grmNext, Id(8)).Result, grrEOF);
  EXPECT_EQ(Navigate(bitmap, grmPrior, Id(8)).Result, grrBOF);

  // Active and empty: every request answers grrEOF, from any start.
  bitmap.HideRecord(Id(8));
  for (TVLMGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
    for (int start = 0; start < 3; ++start)
      EXPECT_EQ(Navigate(bitmap, mode, Id(8), start == 1, start == 2).Result, grrEOF)
          << int(mode) << start;

  // The helpers answer grrEOF on an empty list whatever the activation.
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  bitmap.GetRecordFromFirstPosition(info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  info.GetRecordMode = grmPrior;
  bitmap.GetRecordFromLastPosition(info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  bitmap.GetRecordFromAnyPosition(info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
}

TEST(RecordBitmapNavigation, WalksBothWaysOverALargeSortedList) {
  // 200 records in ID order: lookups are binary searches; a full walk each way visits all.
  FakeTable table(Kind::Temporary);
  TVLMRecordBitmap bitmap(&table);
  std::vector<TVLMRecordID> ids;
  for (uint32_t i = 0; i < 200; ++i) ids.push_back(Id(i % 7, static_cast<uint16_t>(i / 7)));
  ShowAll(bitmap, ids);
  ASSERT_TRUE(bitmap.VisibleRecords().IsSorted());
  bitmap.SetActive(true);

  std::vector<TVLMRecordID> forward;
  NavResult r = Navigate(bitmap, grmNext, Id(0), true);
  while (r.Result == grrOK) {
    forward.push_back(r.RecordID);
    r = Navigate(bitmap, grmNext, r.RecordID);
  }
  EXPECT_EQ(r.Result, grrEOF);
  EXPECT_EQ(forward, ids);

  std::vector<TVLMRecordID> backward;
  r = Navigate(bitmap, grmPrior, Id(0), false, true);
  while (r.Result == grrOK) {
    backward.insert(backward.begin(), r.RecordID);
    r = Navigate(bitmap, grmPrior, r.RecordID);
  }
  EXPECT_EQ(r.Result, grrBOF);
  EXPECT_EQ(backward, ids);
}

TEST(RecordBitmapNavigation, DeletingTheCurrentRecordMovesToItsNeighbour) {
  // What a cursor's delete does: find the neighbour (next, else prior) while the record is still
  // listed, hide the record, continue from the neighbour. A request from the deleted record
  // itself then fails instead of guessing a place.
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  ShowAll(bitmap, {Id(1), Id(2), Id(3), Id(4), Id(5)});
  bitmap.SetActive(true);

  struct Step {
    TVLMRecordID Deleted;
    TVLMRecordID Neighbour;
    bool HasNeighbour;
  };
  // Delete 3 (neighbour 4), 4 (neighbour 5), 5 (last: neighbour 2), 1 (first: neighbour 2),
  // 2 (alone: none).
  const Step steps[] = {{Id(3), Id(4), true},
                        {Id(4), Id(5), true},
                        {Id(5), Id(2), true},
                        {Id(1), Id(2), true},
                        {Id(2), Id(0), false}};
  for (const auto& s : steps) {
    SCOPED_TRACE("delete " + Text({s.Deleted}));
    NavResult n = Navigate(bitmap, grmNext, s.Deleted);
    if (n.Result != grrOK) n = Navigate(bitmap, grmPrior, s.Deleted);
    EXPECT_EQ(n.Result == grrOK, s.HasNeighbour);
    if (s.HasNeighbour) {
      EXPECT_EQ(n.RecordID, s.Neighbour);
    }
    bitmap.HideRecord(s.Deleted);
    EXPECT_EQ(bitmap.GetRecNoByRecordID(s.Deleted), -1);
    for (TVLMGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
      EXPECT_EQ(Navigate(bitmap, mode, s.Deleted).Result,
                bitmap.GetRecordCount() == 0 ? grrEOF : grrError);
  }
  EXPECT_EQ(Navigate(bitmap, grmNext, Id(0), true).Result, grrEOF);
}

// ---- Activation, show on demand, sizing --------------------------------------------------

TEST(RecordBitmap, DeactivationEmptiesTheListAndEndsShowOnDemand) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  ShowAll(bitmap, {Id(9), Id(4)});
  bitmap.SetIndexed(true);
  bitmap.SetShowOnDemand(true);
  bitmap.SetActive(true);
  // The fill chose show on demand; activating keeps it.
  EXPECT_TRUE(bitmap.ShowOnDemand());
  EXPECT_FALSE(bitmap.VisibleRecords().IsSorted());

  bitmap.SetActive(false);
  EXPECT_FALSE(bitmap.Active());
  EXPECT_FALSE(bitmap.ShowOnDemand());
  EXPECT_EQ(bitmap.GetRecordCount(), 0);
  EXPECT_EQ(bitmap.VisibleRecords().AllocatedItemCount(), 0);
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());
  EXPECT_TRUE(bitmap.Indexed());  // the filler sets it each time

  ShowAll(bitmap, {Id(9), Id(4)});
  bitmap.ClearVisibleRecords();
  EXPECT_EQ(bitmap.GetRecordCount(), 0);
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());
}

TEST(RecordBitmap, ShowOnDemandListsEachAskedRecordOnce) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  // Not on demand: asking only answers.
  EXPECT_FALSE(bitmap.IsRecordVisible(Id(3)));
  EXPECT_EQ(bitmap.GetRecordCount(), 0);

  bitmap.SetShowOnDemand(true);
  bitmap.SetActive(true);
  // Asked in ID order (the list stays sorted) and out of it; asking again lists nothing twice
  // and raises nothing.
  for (const TVLMRecordID& id : {Id(3), Id(5), Id(3), Id(1), Id(5), Id(1), Id(8)}) {
    EXPECT_TRUE(bitmap.IsRecordVisible(id));
  }
  EXPECT_EQ(Text(Listed(bitmap)), "3.0 5.0 1.0 8.0 ");
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(1)), 3);

  bitmap.SetShowOnDemand(false);
  EXPECT_TRUE(bitmap.IsRecordVisible(Id(8)));
  EXPECT_FALSE(bitmap.IsRecordVisible(Id(9)));
  EXPECT_EQ(bitmap.GetRecordCount(), 4);
}

TEST(RecordBitmap, PrepareSizesTheGrowthFromTheRecordCount) {
  const struct {
    uint64_t Records;
    int32_t AllocBy, MaxAllocBy;
  } cases[] = {
      {0, 10, 1000},
      {5, 10, 1000},
      {9, 10, 1000},
      {50, 10, 10},  // a tenth of 5, but never a step below 10
      {10000, 10, 1000},
      {100000, 100, 10000},
      {1000000, 1000, 100000},
      {21474836470ull, 21474836, 2147483647},
      {std::numeric_limits<uint64_t>::max(), 21474836, 2147483647},  // a tenth beyond int32: capped
  };
  for (const auto& c : cases) {
    FakeTable table(Kind::Disk, c.Records);
    TVLMRecordBitmap bitmap(&table);
    bitmap.PrepareBitmapForActivation();
    EXPECT_EQ(bitmap.VisibleRecords().AllocBy(), c.AllocBy) << c.Records;
    EXPECT_EQ(bitmap.VisibleRecords().MaxAllocBy(), c.MaxAllocBy) << c.Records;
  }

  // A fill after sizing grows in the prepared steps, not per record.
  FakeTable table(Kind::Memory, 1000000);
  TVLMRecordBitmap bitmap(&table);
  bitmap.PrepareBitmapForActivation();
  bitmap.ShowRecord(Id(0));
  EXPECT_EQ(bitmap.VisibleRecords().AllocatedItemCount(), 2000);
  for (uint32_t i = 1; i <= 2000; ++i) bitmap.ShowRecord(Id(i));
  EXPECT_EQ(bitmap.VisibleRecords().AllocatedItemCount(), 6000);
}

// ---- Sorting -----------------------------------------------------------------------------

TEST(RecordBitmapSort, SortPutsTheListIntoRecordIDOrder) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  std::vector<TVLMRecordID> ids;
  for (uint32_t i = 0; i < 30; ++i) ids.push_back(Id((i * 17) % 30, static_cast<uint16_t>(i % 2)));
  ShowAll(bitmap, ids);
  ASSERT_FALSE(bitmap.VisibleRecords().IsSorted());
  bitmap.Sort();
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());
  EXPECT_TRUE(bitmap.CheckInvariants());
  for (int64_t recNo = 2; recNo <= 30; ++recNo)
    EXPECT_LT(bitmap.VisibleRecords().CompareRecordID(bitmap.GetRecordIDByRecNo(recNo - 1),
                                                      bitmap.GetRecordIDByRecNo(recNo)),
              0);

  // After the sort, an ID below the greatest is shown out of order: the list must not keep
  // claiming to be sorted (its searches are binary), and every record stays findable.
  bitmap.ShowRecord(Id(12, 1));  // page 12 is listed with item 0 only
  EXPECT_FALSE(bitmap.VisibleRecords().IsSorted());
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(12, 1)), 31);
  for (int64_t recNo = 1; recNo <= 31; ++recNo)
    EXPECT_EQ(bitmap.GetRecNoByRecordID(bitmap.GetRecordIDByRecNo(recNo)), recNo);
}

TEST(RecordBitmapSort, SortAfterAnInsertKeepsTheLastShownRecord) {
  // A list that lost its order through an insert, sorted again: the greatest ID, not the one
  // shown last before the sort, decides whether the next shown record keeps the order.
  FakeTable table(Kind::Memory);
  TVLMRecordBitmap bitmap(&table);
  for (uint32_t i = 0; i < 12; ++i) bitmap.ShowRecord(Id(2 * i));  // 0 .. 22
  bitmap.InsertVisibleRecord(Id(40), Id(0), false, true);
  bitmap.Sort();
  bitmap.ShowRecord(Id(23));  // below 40: out of order
  EXPECT_FALSE(bitmap.VisibleRecords().IsSorted());
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(23)), 14);
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(40)), 13);
}

TEST(RecordBitmapSort, SortByKeyFollowsTheGivenOrderStably) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  // Keys as an index would give them: several records share a key.
  const std::map<uint32_t, int> key = {{1, 30}, {2, 10}, {3, 20}, {4, 10},
                                       {5, 30}, {6, 20}, {7, 10}};
  ShowAll(bitmap, {Id(1), Id(2), Id(3), Id(4), Id(5), Id(6), Id(7)});
  int calls = 0;
  bitmap.SortByKey([&](const TVLMRecordID& a, const TVLMRecordID& b) {
    ++calls;
    return key.at(uint32_t{a.PageNo}) - key.at(uint32_t{b.PageNo});
  });
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Text(Listed(bitmap)), "2.0 4.0 7.0 3.0 6.0 1.0 5.0 ");
  EXPECT_FALSE(bitmap.VisibleRecords().IsSorted());
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(6)), 5);
  EXPECT_TRUE(bitmap.CheckInvariants());

  // An order that is the record-ID order flags the list sorted again, so that showing in order
  // keeps it sorted.
  bitmap.SortByKey(
      [](const TVLMRecordID& a, const TVLMRecordID& b) { return int(a.PageNo) - int(b.PageNo); });
  EXPECT_EQ(Text(Listed(bitmap)), "1.0 2.0 3.0 4.0 5.0 6.0 7.0 ");
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());
  bitmap.ShowRecord(Id(8));
  EXPECT_TRUE(bitmap.VisibleRecords().IsSorted());
  EXPECT_EQ(Raised([&] { bitmap.ShowRecord(Id(4)); }).first, 11328);
}

TEST(RecordBitmapSort, SortByKeyThatRaisesOrMisbehavesLeavesAValidList) {
  FakeTable table;
  TVLMRecordBitmap bitmap(&table);
  std::vector<TVLMRecordID> ids;
  for (uint32_t i = 0; i < 40; ++i) ids.push_back(Id(40 - i));
  ShowAll(bitmap, ids);

  // A comparison that raises part-way: the exception passes and the list is untouched.
  int calls = 0;
  EXPECT_THROW(bitmap.SortByKey([&](const TVLMRecordID&, const TVLMRecordID&) -> int {
    if (++calls == 50) throw EVLMException(10386, "position not found");
    return -1;
  }),
               EVLMException);
  EXPECT_EQ(Listed(bitmap), ids);

  // An inconsistent comparison (random answers) cannot take the sort outside the list: the
  // result is a permutation of the records.
  uint32_t state = 12345;
  bitmap.SortByKey([&](const TVLMRecordID&, const TVLMRecordID&) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % 3) - 1;
  });
  std::vector<TVLMRecordID> after = Listed(bitmap);
  ASSERT_EQ(after.size(), ids.size());
  for (const auto& id : ids) EXPECT_GT(bitmap.GetRecNoByRecordID(id), 0);
  EXPECT_TRUE(bitmap.CheckInvariants());

  // Lists of zero and one record.
  FakeTable other;
  TVLMRecordBitmap small(&other);
  small.SortByKey([](const TVLMRecordID&, const TVLMRecordID&) -> int {
    throw std::logic_error("not called");
  });
  small.ShowRecord(Id(3));
  small.SortByKey([](const TVLMRecordID&, const TVLMRecordID&) -> int {
    throw std::logic_error("not called");
  });
  EXPECT_EQ(Text(Listed(small)), "3.0 ");
  EXPECT_TRUE(small.VisibleRecords().IsSorted());
}
