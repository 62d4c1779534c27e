// A column read at its source (TVLMAO::ReadRoute along a route found once, copied and lent, and
// ReadColumn) against the read through every operator above it (GetFieldValue): a chain of four
// LEFT OUTER joins of the schedule grid's shape (a scanned table; its type; its variety and the
// variety's plant; its own plant), and the same chain mirrored as RIGHT OUTER joins (each join
// the right child of the next), each join checking every column on every row, with both table
// numberings, against GetFieldValue on the same row; the rows against a nested loop made here.
// The cases: partners missing and NULL keys at every level, a NULL-extended variety whose plant
// is then NULL too, duplicated searched keys, an empty searched table, partners keyed 0 beside
// NULL keys, and every searched table kept by key or (padded past the keyed limit) searched
// through the filters. Reads that GetFieldValue refuses (a column out of range, a hidden column)
// raise the same error. MEMORY and disk tables (the checker after the disk cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AOTestSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Component.h"
#include "tests/support/ScratchFolder.h"

namespace ao_column_source_test {

using ao_test::FieldList;
using ao_test::SplitRows;
using ao_test::Text;
using ao_test::TRow;
using TKind = TVLMColumnSource::TKind;

// A value or the error a read raised, as text.
template <typename Read>
std::string Outcome(Read read) {
  TVLMVariant value;
  try {
    read(value);
  } catch (const EVLMException& e) {
    return "raised " + std::to_string(e.NativeError);
  }
  if (value.GetIsNull()) return "null";
  return std::to_string(value.DataType) + ":" + Text(value);
}

// What the checked joins of one run saw (the joins below the top are gone after the copy).
struct TSeen {
  std::map<TKind, int> Kinds;
  std::vector<std::string> Mismatches;
};

// A join that checks, on every row it moves to, that every column read along its route (found
// once, at the first row, and kept for the whole run, as the copy and the key look-ups keep
// theirs) equals the value read through GetFieldValue, with both table numberings; so do the
// reads GetFieldValue refuses (a column out of range, a hidden column).
class TCheckedJoin : public TVLMAOJoin {
 public:
  TCheckedJoin(TSeen& Seen, TVLMJoinType Type, std::unique_ptr<TVLMAO> LeftChild,
               std::unique_ptr<TVLMAO> RightChild, const TVLMFields& LeftFields,
               const TVLMFields& RightFields)
      : TVLMAOJoin(std::move(LeftChild), std::move(RightChild), Type, false, LeftFields,
                   RightFields),
        FSeen(Seen) {}

  void InternalFirst() override {
    TVLMAOJoin::InternalFirst();
    FRoutes.clear();
    CheckRow();
  }
  void InternalNext() override {
    TVLMAOJoin::InternalNext();
    CheckRow();
  }

 private:
  void CheckRow() {
    if (InternalGetEof()) return;
    for (const bool passFlag : {false, true}) {
      for (int32_t c = 0; c < FieldCount; ++c) {
        Compare(c, passFlag, true);
        ++FSeen.Kinds[FindColumnSource(c, passFlag, true).Kind];
        if (FieldLinks[static_cast<size_t>(c)].Hidden) Compare(c, passFlag, false);
      }
      Compare(-1, passFlag, true);
      Compare(FieldCount, passFlag, true);
    }
  }

  void Compare(int32_t n, bool PassFlag, bool AllowHidden) {
    const auto key = std::make_tuple(n, PassFlag, AllowHidden);
    auto kept = FRoutes.find(key);
    if (kept == FRoutes.end()) {
      kept = FRoutes.emplace(key, TVLMColumnRoute{}).first;
      RouteColumn(n, PassFlag, AllowHidden, kept->second);
    }
    const std::string routed = Outcome([&](TVLMVariant& v) { ReadRoute(v, kept->second); });
    const std::string lent =
        Outcome([&](TVLMVariant& v) { ReadRoute(v, kept->second, true); });
    const std::string fresh =
        Outcome([&](TVLMVariant& v) { ReadColumn(v, n, PassFlag, AllowHidden); });
    const std::string slow =
        Outcome([&](TVLMVariant& v) { GetFieldValue(v, n, PassFlag, AllowHidden); });
    if (routed != slow || lent != slow || fresh != slow)
      FSeen.Mismatches.push_back(TableName + " column " + std::to_string(n) + ": " + routed +
                                 " / " + lent + " / " + fresh + " vs " + slow);
  }

  TSeen& FSeen;
  std::map<std::tuple<int32_t, bool, bool>, TVLMColumnRoute> FRoutes;
};

// The tables: S (ACT, TYP, VA, PL), T (TYP_ID, SORT_ORDER), V (VA_ID, VPL, VNAME),
// PLANT (PL_ID, PNAME), read twice (VP: the variety's plant, P: the row's own plant).
struct TChainCase {
  const char* Name;
  std::vector<TRow> S, T, V, Plant;
};

const std::vector<TChainCase>& ChainCases() {
  static const std::vector<TChainCase> cases = [] {
    std::vector<TChainCase> all;
    // Sixty rows: types 0..4 (0 has no type), varieties 0..13 with NULLs (0 and 13 have none),
    // plants 0..9 with NULLs (0 and 9 have none).
    std::vector<TRow> s;
    for (int i = 0; i < 60; ++i)
      s.push_back({std::to_string(i), i % 7 == 0 ? "null" : std::to_string(i % 5),
                   i % 9 == 0 ? "null" : std::to_string(i % 14),
                   i % 11 == 0 ? "null" : std::to_string(i % 10)});
    const std::vector<TRow> t = {{"3", "30"}, {"1", "10"}, {"4", "-40"}, {"2", "20"}};
    std::vector<TRow> v;
    for (int i = 1; i <= 12; ++i)
      v.push_back({std::to_string(i), i % 5 == 0 ? "null" : std::to_string(i % 10),
                   "v" + std::to_string(i)});
    std::vector<TRow> plant;
    for (int i = 1; i <= 8; ++i) plant.push_back({std::to_string(i), "p" + std::to_string(i)});
    all.push_back({"partners missing and NULL keys at every level", s, t, v, plant});
    std::vector<TRow> twice = v;
    twice.push_back({"3", "4", "v3 again"});
    twice.push_back({"7", "null", "v7 again"});
    all.push_back({"duplicated variety keys", s, t, twice, plant});
    all.push_back({"no types, no plants", s, {}, v, {}});
    // Partners keyed 0 at every level: a NULL key must not meet them.
    std::vector<TRow> t0 = t;
    t0.push_back({"0", "0"});
    std::vector<TRow> v0 = v;
    v0.push_back({"0", "0", "v0"});
    std::vector<TRow> plant0 = plant;
    plant0.push_back({"0", "p0"});
    all.push_back({"partners keyed 0 beside NULL keys", s, t0, v0, plant0});
    return all;
  }();
  return cases;
}

// Rows whose keys match nothing, enough that a searched table is too big to keep by key.
std::vector<TRow> Padded(std::vector<TRow> Rows, size_t Cells) {
  for (int i = 0; i < 400; ++i) {
    TRow row(Cells, "null");
    row[0] = std::to_string(30000 + i);  // fits a smallint key
    if (Cells > 2) row[2] = "pad";
    Rows.push_back(row);
  }
  return Rows;
}

// The chain as nested loops: each S row with every matching row of each table in turn (a
// NULL key never matches; no match gives NULLs), every column of every table (mirrored: the
// tables' columns in the opposite order).
std::vector<std::string> NestedLoop(const TChainCase& c, bool Mirrored) {
  const auto matches = [](const std::vector<TRow>& rows, const std::string& key, size_t width) {
    std::vector<TRow> found;
    for (const TRow& r : rows)
      if (key != "null" && r[0] == key) found.push_back(r);
    if (found.empty()) found.push_back(TRow(width, "null"));
    return found;
  };
  std::vector<std::string> rows;
  for (const TRow& s : c.S)
    for (const TRow& t : matches(c.T, s[1], 2))
      for (const TRow& v : matches(c.V, s[2], 3))
        for (const TRow& vp : matches(c.Plant, v[1], 2))
          for (const TRow& p : matches(c.Plant, s[3], 2)) {
            std::vector<std::string> parts = {ao_test::RowText(s), ao_test::RowText(t),
                                              ao_test::RowText(v), ao_test::RowText(vp),
                                              ao_test::RowText(p)};
            if (Mirrored) std::reverse(parts.begin(), parts.end());
            std::string row;
            for (const std::string& part : parts) row += (row.empty() ? "" : "|") + part;
            rows.push_back(row);
          }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class AOColumnSource : public ao_test::AOStoreTest {
 protected:
  AOColumnSource() : AOStoreTest("Sources") {}
  // A table with an index on its key.
  void MakeKeyed(const std::string& Name, const std::vector<ao_test::TColumnSpec>& Columns,
                 const std::vector<TRow>& Rows, const std::string& Key) {
    Make(Name, Columns, Rows, {{Name + "_BY_KEY", Key, ""}});
  }
};

TEST_P(AOColumnSource, ColumnsReadAtTheirSourceEqualTheReadThroughEveryJoin) {
  for (const TChainCase& c : ChainCases()) {
    for (const bool padded : {false, true}) {
      // On disk (slow to fill) the first case only, kept by key.
      if (GetParam() && (padded || &c != &ChainCases().front())) continue;
      SCOPED_TRACE(std::string(c.Name) + (padded ? ", searched through the filters" : ", kept"));
      MakeKeyed("S",
                {{"ACT", aftInteger}, {"TYP", aftInteger}, {"VA", aftInteger}, {"PL", aftInteger}},
                c.S, "ACT");
      MakeKeyed("T", {{"TYP_ID", aftSmallint}, {"SORT_ORDER", aftInteger}},
                padded ? Padded(c.T, 2) : c.T, "TYP_ID");
      MakeKeyed("V", {{"VA_ID", aftInteger}, {"VPL", aftLargeint}, {"VNAME", aftString, 12}},
                padded ? Padded(c.V, 3) : c.V, "VA_ID");
      MakeKeyed("PLANT", {{"PL_ID", aftLargeint}, {"PNAME", aftString, 12}},
                padded ? Padded(c.Plant, 2) : c.Plant, "PL_ID");
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "RIGHT OUTER joins" : "LEFT OUTER joins");
        // ((((S T) V) VP) P): each join the left child of the next, read as it makes its rows;
        // mirrored (P (VP (V (T S)))), each join the right child of the next.
        TSeen seen;
        const auto join = [&](std::unique_ptr<TVLMAO> preserved, std::unique_ptr<TVLMAO> other,
                              const TVLMFields& preservedKeys, const TVLMFields& otherKeys) {
          if (!mirrored)
            return std::make_unique<TCheckedJoin>(seen, ajtLeftOuter, std::move(preserved),
                                                  std::move(other), preservedKeys, otherKeys);
          return std::make_unique<TCheckedJoin>(seen, ajtRightOuter, std::move(other),
                                                std::move(preserved), otherKeys, preservedKeys);
        };
        auto typeJoin =
            join(Leaf("S"), Leaf("T"), FieldList({{"S", "TYP"}}), FieldList({{"T", "TYP_ID"}}));
        auto varietyJoin = join(std::move(typeJoin), Leaf("V"), FieldList({{"S", "VA"}}),
                                FieldList({{"V", "VA_ID"}}));
        auto varietyPlantJoin = join(std::move(varietyJoin), Leaf("PLANT", "VP"),
                                     FieldList({{"V", "VPL"}}), FieldList({{"VP", "PL_ID"}}));
        std::unique_ptr<TCheckedJoin> top = join(std::move(varietyPlantJoin), Leaf("PLANT", "P"),
                                                 FieldList({{"S", "PL"}}),
                                                 FieldList({{"P", "PL_ID"}}));
        top->SetResultFields(nullptr, -1, false);
        top->LockTable();
        top->Execute(true);
        top->UnlockTable();
        std::vector<std::string> rows = SplitRows(ao_test::Rows(*top->ResultTable));
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, NestedLoop(c, mirrored));
        EXPECT_EQ(seen.Mismatches, std::vector<std::string>{});
        // The S columns at the table operator's dataset, NULL sides, and (kept runs) kept
        // values.
        EXPECT_GT(seen.Kinds[TKind::DataSet], 0);
        EXPECT_GT(seen.Kinds[TKind::Null], 0);
        EXPECT_EQ(seen.Kinds[TKind::Kept] > 0, !padded);
      }
      DropAll();
    }
  }
}

// A table operator's columns (some hidden) read along their routes, each against
// GetFieldValue on the same row: a readable column ends at the dataset's field, a hidden one
// read without leave and a number out of range at the operator (which raises).
TEST_P(AOColumnSource, ATableOperatorsColumnsAreReadAtItsDataset) {
  MakeKeyed("S", {{"ACT", aftInteger}, {"TYP", aftInteger}, {"NAME", aftString, 8}},
            {{"1", "10", "a"}, {"2", "null", "b"}, {"3", "30", "null"}}, "ACT");
  auto made = std::make_unique<ao_test::TTestLeaf>(Store(), "S");
  ao_test::TTestLeaf& leaf = *made;
  leaf.FieldLinks[0].Hidden = false;
  leaf.FieldLinks[2].Hidden = false;
  std::map<TKind, int> kinds;
  std::vector<std::string> mismatches;
  int rows = 0;
  for (leaf.First(); !leaf.GetEof(); leaf.Next(), ++rows) {
    for (int32_t c = -1; c <= leaf.FieldCount; ++c) {
      for (const bool passFlag : {false, true}) {
        for (const bool allowHidden : {false, true}) {
          TVLMColumnRoute route;
          leaf.RouteColumn(c, passFlag, allowHidden, route);
          ++kinds[TVLMAO::FollowRoute(route).Kind];
          const std::string routed =
              Outcome([&](TVLMVariant& v) { TVLMAO::ReadRoute(v, route); });
          // Lent: the record's own bytes, not a copy, for a value read at the dataset.
          bool borrowed = false;
          const std::string lent = Outcome([&](TVLMVariant& v) {
            TVLMAO::ReadRoute(v, route, true);
            borrowed = v.BorrowedData;
          });
          const std::string slow =
              Outcome([&](TVLMVariant& v) { leaf.GetFieldValue(v, c, passFlag, allowHidden); });
          if (routed != slow || lent != slow)
            mismatches.push_back("column " + std::to_string(c) + ": " + routed + " / " + lent +
                                 " vs " + slow);
          if (TVLMAO::FollowRoute(route).Kind == TKind::DataSet && lent != "null" && !borrowed)
            mismatches.push_back("column " + std::to_string(c) + " copied, not lent");
        }
      }
    }
  }
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(mismatches, std::vector<std::string>{});
  EXPECT_GT(kinds[TKind::DataSet], 0);
  EXPECT_GT(kinds[TKind::Operator], 0);
  made.reset();
  DropAll();
}

INSTANTIATE_TEST_SUITE_P(Stores, AOColumnSource, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Disk" : "Memory";
                         });

}  // namespace ao_column_source_test
