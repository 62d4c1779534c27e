// Model test of navigation through two local cursors on one table, on every engine that updates
// single records: seeded random inserts, edits and deletes through either cursor, index changes
// and filters, each step checked against a plain list of rows (both cursors, both directions, every order and the record count); a
// write through a cursor whose record the other one deleted must be refused and change nothing.
// A cursor sees its own writes at once and the other cursor's after a refresh of its bitmap.
// The seed is printed; SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/engine/core/LocalCursorTestSupport.h"
#include "tests/support/EngineUnderTest.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace localcursor_test;

constexpr int32_t kID = 0;
constexpr int32_t kQty = 1;

struct Row {
  uint64_t Key;  // the record ID as one number: page, then item (storage order)
  int32_t ID;
  int32_t Qty;
};

uint64_t KeyOf(const TVLMRecordID& Id) { return (uint64_t{Id.PageNo} << 16) | Id.PageItemNo; }

// One cursor with its buffer and what it shows.
struct View {
  TVLMLocalCursor Cursor;
  std::vector<uint8_t> Buffer;
  std::string Index;    // "", "BYID" or "BYQTY"
  int32_t MinQty = -1;  // filter QTY >= MinQty; -1 = none
};

class LocalCursorModel : public test_support::EngineSuite {
 protected:
  TVLMLocalSession& Session = EngineSuite::Session();

  void OpenView(View& view) {
    OpenIdQtyTable(view.Cursor, Session, "stock", {"ID", "QTY"}, view.Buffer);
  }

  static int32_t Get(TVLMLocalCursor& cursor, int32_t field) {
    TVLMVariant v;
    cursor.GetFieldValue(v, field, true, true);
    return v.GetDataAsSignedInt32();
  }
  static void Set(TVLMLocalCursor& cursor, int32_t field, int32_t value) {
    TVLMVariant v;
    v.SetDataAsSignedInt32(value);
    cursor.SetFieldValue(v, field, true, nullptr);
  }

  // The rows a view shows, in its order.
  std::vector<int32_t> Expected(const View& view) const {
    std::vector<Row> rows;
    for (const Row& r : Rows)
      if (r.Qty >= view.MinQty) rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      if (view.Index == "BYID") return a.ID < b.ID;
      if (view.Index == "BYQTY" && a.Qty != b.Qty) return a.Qty < b.Qty;
      return a.Key < b.Key;  // storage order; ties of BYQTY are checked as sets
    });
    std::vector<int32_t> ids;
    for (const Row& r : rows) ids.push_back(r.ID);
    return ids;
  }
  static std::vector<int32_t> Walk(View& view, bool forward) {
    std::vector<int32_t> ids;
    if (forward)
      view.Cursor.InternalFirst();
    else
      view.Cursor.InternalLast();
    while (view.Cursor.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
      ids.push_back(Get(view.Cursor, kID));
    if (!forward) std::reverse(ids.begin(), ids.end());
    return ids;
  }
  // Both directions give the same list; it holds the expected rows in the expected order of
  // keys. The order of records with equal keys in an index is the index's own.
  void Check(View& view, const char* name) {
    SCOPED_TRACE(name);
    const std::vector<int32_t> expected = Expected(view);
    const std::vector<int32_t> forward = Walk(view, true);
    ASSERT_EQ(Walk(view, false), forward);
    if (view.Index != "BYQTY") {
      ASSERT_EQ(forward, expected);
      return;
    }
    auto keys = [&](const std::vector<int32_t>& ids) {
      std::vector<int32_t> qty;
      for (int32_t id : ids) qty.push_back(Find(id) == nullptr ? -1 : Find(id)->Qty);
      return qty;
    };
    ASSERT_EQ(keys(forward), keys(expected));
    std::vector<int32_t> a = forward;
    std::vector<int32_t> b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
  }
  // Puts the view on its n-th record (0-based, in its order); false when there is none.
  static bool Position(View& view, size_t n) {
    view.Cursor.InternalFirst();
    for (size_t i = 0; i <= n; ++i)
      if (view.Cursor.GetRecordBuffer(grmNext) != grrOK) return false;
    SetBookmark(view.Cursor, view.Buffer.data(), view.Cursor.FCurrentRecordID);
    return true;
  }
  // The ID of the record the view stands on: the expected one, or under BYQTY one with the
  // same key (equal keys keep the index's own order).
  int32_t Target(View& view, int32_t expected) {
    const int32_t id = Get(view.Cursor, kID);
    if (view.Index == "BYQTY") {
      EXPECT_NE(Find(id), nullptr);
      if (Find(id) != nullptr) {
        EXPECT_EQ(Find(id)->Qty, Find(expected)->Qty);
      }
    } else {
      EXPECT_EQ(id, expected);
    }
    return id;
  }
  Row* Find(int32_t id) {
    for (Row& r : Rows)
      if (r.ID == id) return &r;
    return nullptr;
  }

  ExpressionScope Expressions;
  std::vector<Row> Rows;
};

TEST_P(LocalCursorModel, TwoCursorsAgreeWithAPlainListOfRows) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  for (uint32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    std::mt19937 random(seed + round);
    auto pick = [&](int32_t n) {
      return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    };
    Rows.clear();
    View views[2];
    OpenView(views[0]);
    OpenView(views[1]);
    int32_t nextID = 1;
    for (int32_t step = 0; step < 160; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      View& view = views[pick(2)];
      View& other = &view == &views[0] ? views[1] : views[0];
      TVLMLocalCursor& c = view.Cursor;
      const int32_t action = pick(10);
      if (action < 4 || Rows.empty()) {
        const int32_t id = nextID++;
        const int32_t qty = pick(8);
        c.InternalInitRecord(view.Buffer.data(), true);
        Set(c, kID, id);
        Set(c, kQty, qty);
        c.InternalPost(true);
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        ASSERT_EQ(BookmarkOf(c, view.Buffer.data()), c.FCurrentRecordID);
        const uint64_t key = KeyOf(BookmarkOf(c, view.Buffer.data()));
        // A store that puts a record after the last one it holds: the highest key.
        if (c.TableData()->NewRecordsComeLast()) {
          for (const Row& r : Rows) ASSERT_LT(r.Key, key);
        }
        Rows.push_back({key, id, qty});
      } else if (action < 6) {
        const std::vector<int32_t> shown = Expected(view);
        if (shown.empty()) continue;
        const size_t n = static_cast<size_t>(pick(static_cast<int32_t>(shown.size())));
        ASSERT_TRUE(Position(view, n));
        const int32_t target = Target(view, shown[n]);
        ASSERT_NE(Find(target), nullptr);
        const int32_t qty = pick(8);
        c.InternalEdit();
        Set(c, kQty, qty);
        c.InternalPost(false);
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        Find(target)->Qty = qty;
      } else if (action < 8) {
        const std::vector<int32_t> shown = Expected(view);
        if (shown.empty()) continue;
        const size_t n = static_cast<size_t>(pick(static_cast<int32_t>(shown.size())));
        ASSERT_TRUE(Position(view, n));
        const int32_t target = Target(view, shown[n]);
        ASSERT_NE(Find(target), nullptr);
        c.InternalDelete();
        ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
        Rows.erase(
            std::find_if(Rows.begin(), Rows.end(), [&](const Row& r) { return r.ID == target; }));
        // The other cursor on the same record: its edit and delete are refused.
        if (!Rows.empty() && pick(3) == 0) {
          const std::vector<int32_t> seen = Expected(other);
          if (!seen.empty()) {
            other.Cursor.DisableRecordBitmap();  // the other cursor refreshes first
            ASSERT_TRUE(Position(other, 0));
            const TVLMRecordID stale = other.Cursor.FCurrentRecordID;
            const int32_t staleID = Get(other.Cursor, kID);
            view.Cursor.FCurrentRecordID = stale;
            SetBookmark(c, view.Buffer.data(), stale);
            c.InternalDelete();
            ASSERT_EQ(c.FStatusCode, 0);
            Rows.erase(std::find_if(Rows.begin(), Rows.end(),
                                    [&](const Row& r) { return r.ID == staleID; }));
            other.Cursor.InternalEdit();
            Set(other.Cursor, kQty, 99);
            other.Cursor.InternalPost(false);
            EXPECT_EQ(other.Cursor.FStatusCode, -2);
            other.Cursor.InternalDelete();
            EXPECT_EQ(other.Cursor.FStatusCode, -3);
          }
        }
      } else if (action == 8) {
        static const char* const kIndexes[] = {"", "BYID", "BYQTY"};
        view.Index = kIndexes[pick(3)];
        c.SetIndexName(view.Index);
      } else {
        view.MinQty = pick(3) == 0 ? -1 : pick(8);
        if (view.MinQty < 0)
          c.DeactivateFilters();
        else
          c.ActivateFilters("QTY >= " + std::to_string(view.MinQty), false, false);
      }
      // A cursor's record bitmap is its own snapshot: writes through the other cursor show
      // after a refresh, as the dataset's refresh gives them.
      other.Cursor.DisableRecordBitmap();
      Check(views[0], "first cursor");
      Check(views[1], "second cursor");
      if (HasFatalFailure()) return;
    }
    views[0].Cursor.CloseTable();
    views[1].Cursor.CloseTable();
    Builder().Table("stock").Closed()->DeleteTable(false);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorModel,
                         test_support::EnginesWith({&test_support::EngineUnderTest::UpdatesRecords}),
                         test_support::EngineName);

}  // namespace
