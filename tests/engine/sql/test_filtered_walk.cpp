// The filtered walk (VLMScan.h: a cursor restricted by its SQL filter that tests the filter as it
// walks the table instead of listing the visible records first) against the same table read
// through the record bitmap, cursor beside cursor: the records met, their order (storage order,
// also against the unrestricted table filtered here), the positions and the values, for a table
// of filters (some records, none, all, NULLs, a text column; one that lends a comparison to an
// index and so goes through the bitmap); counts up to a limit in the middle of a walk, which
// leave the walk where it stood; and the other moves (prior, a record count, a Locate) in the
// middle of a walk, after which both cursors still meet the same records. The table has holes
// and reused slots (deleted and added records). MEMORY, TEMP and a database file, plain and
// Blowfish/CTS, the file checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SQLStoreTestSupport.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMScan.h"
#include "engine/sql/VLMSQLExpression.h"

namespace filtered_walk_test {

using table_test::Row;

// One record as the cursor stands on it: its record ID and its three values ("-" for NULL).
struct TRecord {
  std::string ID;
  int32_t K = 0;
  int32_t A = 0;
  std::string S;
  bool SNull = false;
  int32_t B = 0;  // the record's last bytes
  bool operator==(const TRecord&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TRecord& R) {
  return Out << R.ID << ":" << R.K << "," << R.A << "," << (R.SNull ? "-" : R.S) << "," << R.B;
}

TRecord Current(TVLMTable& Table) {
  TRecord r;
  const TVLMRecordID id = Table.Handle()->FCurrentRecordID;
  r.ID = std::to_string(id.PageNo) + "." + std::to_string(id.PageItemNo);
  r.K = Table.FieldByName("K")->AsInteger();
  r.A = Table.FieldByName("A")->AsInteger();
  r.SNull = Table.FieldByName("S")->IsNull();
  r.S = Table.FieldByName("S")->AsString();
  r.B = Table.FieldByName("B")->AsInteger();
  return r;
}

// The records from where the table stands to its end.
std::vector<TRecord> Rest(TVLMTable& Table) {
  std::vector<TRecord> records;
  for (; !Table.Eof(); Table.Next()) records.push_back(Current(Table));
  return records;
}

bool BitmapBuilt(TVLMTable& Table) {
  const TVLMCursorSearchState* state = VLMCursorSearchState(Table.Handle());
  return state != nullptr && state->RecordBitmap != nullptr && state->RecordBitmap->Active();
}

struct TFilter {
  const char* Text;
  std::function<bool(const TRecord&)> Holds;
  bool LentToIndex;  // K is indexed: a comparison on it goes to the index
};

const std::vector<TFilter>& Filters() {
  static const std::vector<TFilter> filters = {
      {"A >= 3", [](const TRecord& r) { return r.A >= 3; }, false},
      {"A > 1000", [](const TRecord&) { return false; }, false},
      {"A >= 0", [](const TRecord&) { return true; }, false},
      {"A = 2 or S is null", [](const TRecord& r) { return r.A == 2 || r.SNull; }, false},
      {"S > 'm'", [](const TRecord& r) { return !r.SNull && r.S > "m"; }, false},
      {"A <> 1 and A <> 4", [](const TRecord& r) { return r.A != 1 && r.A != 4; }, false},
      {"K > 150", [](const TRecord& r) { return r.K > 150; }, true},
      {"K > 150 and A < 3", [](const TRecord& r) { return r.K > 150 && r.A < 3; }, true},
  };
  return filters;
}

class FilteredWalk : public statement_test::SQLStoreTest {
 protected:
  // Locate builds its condition through the engine's expressions.
  void SetUp() override {
    SQLStoreTest::SetUp();
    VLMRegisterSQLExpressions();
  }
  void TearDown() override {
    SQLStoreTest::TearDown();
    VLMSetExpressionFactory(nullptr);
  }
  // T (K integer indexed, A integer 0..6, S varchar 8, NULL on every fifth row, B integer): 300
  // rows, then every third deleted (K = 1, 4, 7, ...) and 40 added, which in a file take freed
  // slots: storage order is neither K's nor the order of the adds.
  void MakeGarden() {
    std::vector<Row> rows;
    for (int32_t k = 1; k <= 300; ++k)
      rows.push_back({k, k % 7,
                      k % 5 == 0 ? Variant() : Variant(std::string(1, static_cast<char>('a' + k % 26)) + "x"),
                      k * 31});
    MakeTable("T", {{"K", aftInteger}, {"A", aftInteger}, {"S", aftString, 8}, {"B", aftInteger}},
              {{"T_BY_K", {"K"}, {"ASC"}, {"CASE"}}}, rows);
    TVLMTable& table = NewTable("T");
    table.Open();
    // A TEMP table takes no deletes: it only grows.
    int32_t seen = 0;
    while (!table.Eof() && !IsTemp()) {
      if (seen++ % 3 == 0)
        table.Delete();
      else
        table.Next();
    }
    for (int32_t k = 301; k <= 340; ++k) {
      table.Append();
      table.FieldByName("K")->SetAsInteger(k);
      table.FieldByName("A")->SetAsInteger(k % 7);
      if (k % 4 != 0) table.FieldByName("S")->SetAsString("n" + std::to_string(k));
      table.FieldByName("B")->SetAsInteger(k * 31);
      table.Post();
    }
    table.Close();
  }

  // A table component on T, restricted by Filter as the cursor's SQL filter, the walk set when
  // Walk; standing on its first record.
  TVLMTable& Open(const std::string& Filter, bool Walk) {
    TVLMTable& table = NewTable("T");
    table.Open();
    auto filter = std::make_unique<TVLMSQLExpression>();
    filter->ParseForFilter(table.Handle(), Filter, false, false);
    table.SetSQLFilter(std::move(filter));
    if (Walk) {
      EXPECT_TRUE(VLMSetFilteredWalk(table.Handle(), true));
    }
    table.First();
    return table;
  }

  // Every record of T in storage order, unrestricted.
  std::vector<TRecord> Stored() {
    TVLMTable& table = NewTable("T");
    table.Open();
    std::vector<TRecord> records = Rest(table);
    table.Close();
    return records;
  }
};

TEST_P(FilteredWalk, MeetsTheRecordsOfTheBitmapInStorageOrder) {
  MakeGarden();
  const std::vector<TRecord> stored = Stored();
  ASSERT_EQ(stored.size(), IsTemp() ? 340u : 240u);
  // In the file the adds took freed slots: storage order is not K's.
  if (IsDisk()) {
    ASSERT_FALSE(std::is_sorted(stored.begin(), stored.end(),
                                [](const TRecord& a, const TRecord& b) { return a.K < b.K; }));
  }
  for (const TFilter& f : Filters()) {
    SCOPED_TRACE(f.Text);
    std::vector<TRecord> expected;
    for (const TRecord& r : stored)
      if (f.Holds(r)) expected.push_back(r);
    TVLMTable& walked = Open(f.Text, true);
    TVLMTable& listed = Open(f.Text, false);
    const std::vector<TRecord> byWalk = Rest(walked);
    const std::vector<TRecord> byBitmap = Rest(listed);
    EXPECT_EQ(byWalk, byBitmap);
    if (f.LentToIndex) {
      // Through the index and the bitmap, in the order the bitmap keeps: the same records.
      EXPECT_TRUE(BitmapBuilt(walked));
      auto sorted = [](std::vector<TRecord> v) {
        std::sort(v.begin(), v.end(), [](const TRecord& a, const TRecord& b) { return a.K < b.K; });
        return v;
      };
      EXPECT_EQ(sorted(byWalk), sorted(expected));
    } else {
      EXPECT_FALSE(BitmapBuilt(walked));
      EXPECT_EQ(byWalk, expected);
    }
    EXPECT_TRUE(walked.Eof());
    walked.Next();  // at the end it stays there
    EXPECT_TRUE(walked.Eof());
    // A second walk from the start meets the same records.
    walked.First();
    EXPECT_EQ(Rest(walked), byBitmap);
    walked.Close();
    listed.Close();
  }
}

TEST_P(FilteredWalk, CountsUpToALimitLeaveTheWalkWhereItStood) {
  MakeGarden();
  for (const TFilter& f : Filters()) {
    SCOPED_TRACE(f.Text);
    TVLMTable& walked = Open(f.Text, true);
    TVLMTable& listed = Open(f.Text, false);
    const int64_t visible = listed.Handle()->GetRecordCount();
    for (int i = 0; i < 5 && !walked.Eof(); ++i) {
      walked.Next();
      listed.Next();
    }
    for (const int64_t limit : {int64_t{0}, int64_t{1}, int64_t{7}, visible, visible + 5}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      const bool atEnd = walked.Eof();
      const TRecord before = atEnd ? TRecord{} : Current(walked);
      EXPECT_EQ(VLMVisibleRecordsUpTo(walked.Handle(), limit), std::min(visible, limit));
      EXPECT_EQ(VLMVisibleRecordsUpTo(listed.Handle(), limit), std::min(visible, limit));
      EXPECT_EQ(BitmapBuilt(walked), f.LentToIndex);
      EXPECT_EQ(walked.Eof(), atEnd);
      if (!atEnd) {
        EXPECT_EQ(Current(walked), before);
      }
    }
    EXPECT_EQ(Rest(walked), Rest(listed));
    walked.Close();
    listed.Close();
  }
}

TEST_P(FilteredWalk, OtherMovesInTheMiddleOfAWalkMeetTheSameRecords) {
  MakeGarden();
  const std::string filter = "A <> 1 and A <> 4";
  struct TMove {
    const char* Name;
    std::function<void(TVLMTable&)> Run;
  };
  const TMove moves[] = {
      {"prior", [](TVLMTable& t) { t.Prior(); }},
      {"record count", [](TVLMTable& t) { EXPECT_GT(t.RecordCount(), 0); }},
      // Its search binds the filter to a buffer of its own: the walk binds it again.
      {"locate", [](TVLMTable& t) { EXPECT_TRUE(t.Locate("K", Variant(int32_t{201}), {})); }},
      {"current record again", [](TVLMTable& t) { t.Refresh(); }},
  };
  for (const TMove& move : moves) {
    SCOPED_TRACE(move.Name);
    TVLMTable& walked = Open(filter, true);
    TVLMTable& listed = Open(filter, false);
    for (int i = 0; i < 9; ++i) {
      ASSERT_EQ(Current(walked), Current(listed));
      walked.Next();
      listed.Next();
    }
    move.Run(walked);
    move.Run(listed);
    ASSERT_FALSE(walked.Eof());
    EXPECT_EQ(Current(walked), Current(listed));
    walked.Next();
    listed.Next();
    EXPECT_EQ(Rest(walked), Rest(listed));
    walked.Close();
    listed.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, FilteredWalk, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

}  // namespace filtered_walk_test
