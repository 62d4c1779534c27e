// Set operations run through a query component (MEMORY and a database file, the checker after
// the disk cases): a table of query expressions (precedence and associativity, ALL and not,
// parenthesised operands, empty operands, rows that differ only by NULLs) whose rows agree with
// a multiset evaluation made here and, where SQLite can say the same, with SQLite's;
// CORRESPONDING [BY] and positional pairing; a memo column; the errors with their texts; what a
// statement leaves behind (no TEMP table, no table lock, no INTO table of a member).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMAOResultTable.h"

namespace sql_union_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

// ---- The operators as multisets (NULL equals NULL) ---------------------------------------------

bool Has(const TRows& Rows, const std::string& Row) {
  return std::find(Rows.begin(), Rows.end(), Row) != Rows.end();
}
TRows Distinct(TRows Rows) {
  Rows = Sorted(Rows);
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  return Rows;
}
// UNION ALL: both sides.
TRows UnionAll(const TRows& L, const TRows& R) {
  TRows rows = L;
  rows.insert(rows.end(), R.begin(), R.end());
  return Sorted(rows);
}
TRows Union(const TRows& L, const TRows& R) {
  return Distinct(UnionAll(L, R));
}
// INTERSECT ALL: every left row that has a match.
TRows IntersectAll(const TRows& L, const TRows& R) {
  TRows rows;
  for (const std::string& row : L)
    if (Has(R, row)) rows.push_back(row);
  return Sorted(rows);
}
TRows Intersect(const TRows& L, const TRows& R) {
  return Distinct(IntersectAll(L, R));
}
// EXCEPT ALL: every left row without a match.
TRows ExceptAll(const TRows& L, const TRows& R) {
  TRows rows;
  for (const std::string& row : L)
    if (!Has(R, row)) rows.push_back(row);
  return Sorted(rows);
}
TRows Except(const TRows& L, const TRows& R) {
  return Distinct(ExceptAll(L, R));
}

// A, B and C: an integer and a string column, duplicates, rows that differ only by NULLs in the
// same columns; E: no rows.
const std::vector<ao_test::TRow> kA = {{"1", "pea"},  {"1", "pea"},     {"2", "null"},
                                       {"2", "null"}, {"null", "null"}, {"3", "kale"}};
const std::vector<ao_test::TRow> kB = {
    {"1", "pea"}, {"2", "null"}, {"4", "leek"}, {"null", "null"}, {"3", "Kale"}};
const std::vector<ao_test::TRow> kC = {{"2", "null"}, {"4", "leek"}, {"4", "leek"}, {"5", "corn"}};

TRows RowsOf(const std::vector<ao_test::TRow>& Rows) {
  TRows rows;
  for (const ao_test::TRow& row : Rows) rows.push_back(row[0] + "|" + row[1]);
  return Sorted(rows);
}

class SQLUnion : public select_test::SelectTest,
                 public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    const std::vector<ao_test::TColumnSpec> columns = {{"X", aftInteger}, {"Y", aftString, 8}};
    Make("A", columns, kA);
    Make("B", columns, kB);
    Make("C", columns, kC);
    Make("E", columns, {});
  }
};

TEST_P(SQLUnion, PrecedenceAssociativityAllAndEmptyOperands) {
  const TRows a = RowsOf(kA), b = RowsOf(kB), c = RowsOf(kC), e;
  const std::string A = "select x, y from a", B = "select x, y from b", C = "select x, y from c",
                    E = "select x, y from e";
  struct Case {
    std::string Ours;
    TRows Expected;
    std::string Sqlite;  // empty: SQLite has no text for it
  };
  const Case cases[] = {
      {A + " union " + B + " intersect " + C, Union(a, Intersect(b, c)),
       A + " union select * from (" + B + " intersect " + C + ")"},
      {A + " union all " + B + " intersect all " + C, UnionAll(a, IntersectAll(b, c)), ""},
      {A + " intersect " + B + " union " + C, Union(Intersect(a, b), c),
       A + " intersect " + B + " union " + C},
      {A + " except " + B + " except " + C, Except(Except(a, b), c),
       A + " except " + B + " except " + C},
      {A + " except (" + B + " except " + C + ")", Except(a, Except(b, c)),
       A + " except select * from (" + B + " except " + C + ")"},
      {A + " minus " + B, Except(a, b), A + " except " + B},
      {A + " except all " + B, ExceptAll(a, b), ""},
      {A + " intersect all " + B, IntersectAll(a, b), ""},
      {B + " intersect all " + A, IntersectAll(b, a), ""},
      {A + " union all " + B + " union " + C, Union(UnionAll(a, b), c),
       A + " union all " + B + " union " + C},
      {A + " union " + B + " union all " + C, UnionAll(Union(a, b), c),
       A + " union " + B + " union all " + C},
      {"(" + A + " union all " + B + ") intersect " + C, Intersect(UnionAll(a, b), c),
       "select * from (" + A + " union all " + B + ") intersect " + C},
      {A + " intersect " + B + " intersect " + C, Intersect(Intersect(a, b), c),
       A + " intersect " + B + " intersect " + C},
      {"((" + A + ") except all (" + C + "))", ExceptAll(a, c), ""},
      {E + " union " + A, Union(e, a), E + " union " + A},
      {A + " intersect " + E, Intersect(a, e), A + " intersect " + E},
      {A + " except " + E, Except(a, e), A + " except " + E},
      {E + " except all " + A, ExceptAll(e, a), ""},
      {A + " union all " + E, UnionAll(a, e), A + " union all " + E},
      {E + " union all " + E + " intersect " + E, e, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Ours);
    const TRows ours = Sorted(Select(k.Ours));
    EXPECT_EQ(Joined(ours), Joined(k.Expected));
    if (!k.Sqlite.empty()) {
      EXPECT_EQ(Joined(ours), Joined(Sorted(Oracle.Query(k.Sqlite))));
    }
  }
}

TEST_P(SQLUnion, MembersKeepTheirOwnClauses) {
  // WHERE, DISTINCT, GROUP BY and joins inside the members; an expression column.
  struct Case {
    const char* Ours;
    const char* Sqlite;  // nullptr: the same text
  };
  const Case cases[] = {
      {"select x from a where x > 1 union select x from b where y is null", nullptr},
      {"select x, count(*) from a group by x except select x, 1 from b", nullptr},
      {"select a.x, b.y from a, b where a.x = b.x intersect select x, y from b", nullptr},
      {"select distinct y from a union all select y from c", nullptr},
      {"select x + 1 from a except select x from b", nullptr},
      // One table on both sides; ORDER BY of the last member orders that member only.
      {"select x from a intersect select x from a where x > 1", nullptr},
      {"select y from a except all select y from a where x = 2",
       "select y from a where y is not "
       "null and y not in (select y from a where x = 2 and y is not null)"},
      {"select x from a union select x from b order by x", nullptr},
      {"select top 2 x from a order by x desc union all select x from c",
       "select * from (select x from a order by x desc limit 2) union all select x from c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ours);
    EXPECT_EQ(Joined(Sorted(Select(c.Ours))),
              Joined(Sorted(Oracle.Query(c.Sqlite != nullptr ? c.Sqlite : c.Ours))));
  }
}

TEST_P(SQLUnion, CorrespondingAndPositionalPairing) {
  Make("T3", {{"Y", aftString, 8}, {"Z", aftInteger}, {"X", aftInteger}},
       {{"pea", "7", "1"}, {"leek", "8", "4"}, {"null", "9", "2"}});
  struct Case {
    const char* Ours;
    const char* Names;
    const char* Sqlite;
  };
  // The result columns are named as the left side shows them.
  const Case cases[] = {
      {"select x, y from a intersect corresponding select * from t3", "x,y",
       "select x, y from a intersect select x, y from t3"},
      {"select * from t3 except corresponding select x, y from a", "Y,X",
       "select y, x from t3 except select y, x from a"},
      {"select x, y from b union corresponding by (y) select * from t3", "y",
       "select y from b union select y from t3"},
      {"select * from t3 intersect all corresponding by (x, z) select x, 8 as z from b", "X,Z",
       "select x, z from t3 where exists (select 1 from b where b.x = t3.x and z = 8)"},
      // Three columns against two: the third takes no part.
      {"select x, y, x + 10 from a union select x, y from c", "x,y",
       "select x, y from a union select x, y from c"},
      {"select x, y from c except select x, y, 0 from b", "x,y",
       "select x, y from c except select x, y from b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ours);
    auto query = NewQuery(c.Ours);
    query->Open();
    EXPECT_EQ(select_test::DatasetFieldNames(*query), c.Names);
    EXPECT_EQ(Joined(Sorted(select_test::DatasetRows(*query))),
              Joined(Sorted(Oracle.Query(c.Sqlite))));
    query->Close();
  }
}

TEST_P(SQLUnion, ErrorsWithTheirTexts) {
  Make("NOTES", {{"X", aftInteger}, {"N", aftMemo}}, {{"1", "a long note"}}, {}, FDatabaseName);
  const auto message = [this](const std::string& Text) {
    try {
      auto query = NewQuery(Text);
      query->Open();
    } catch (const EVLMException& e) {
      return e.Message();
    }
    return std::string("ok");
  };
  EXPECT_EQ(message("select x from a union corresponding select y from b"),
            "Empty field list, item count = 0 - Native error: 10339");
  EXPECT_EQ(message("select n from notes union select n from notes"),
            "Column 'n' cannot be compared in UNION, INTERSECT or EXCEPT - Native error: 30421");
  EXPECT_EQ(message("select x, n from notes except select x, n from notes"),
            "Column 'n' cannot be compared in UNION, INTERSECT or EXCEPT - Native error: 30421");
  EXPECT_EQ(message("select a from t union select a from u where"),
            "Unexpected end of SQL command found at line 1, column 39 - Native error: 30161");
  EXPECT_EQ(message("select x from a union\nupdate a set x = 1"),
            "Token 'SELECT' expected, but 'update' found at line 2, column 1 - Native error: "
            "30194");
  // UNION ALL needs no order: the memo column comes through.
  EXPECT_EQ(Joined(Select("select x, n from notes union all select x, n from notes")),
            "1|a long note / 1|a long note");
  EXPECT_NE(CodeOf("select x from missing union select x from a"), 0);
}

TEST_P(SQLUnion, NothingIsLeftBehind) {
  // INTO under a set operator has no effect; no table lock stays, also after an error; the
  // result is read-only even when a live one is asked for.
  auto query = NewQuery("select x into intox from a union select x from b", true);
  query->Open();
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_EQ(Joined(Sorted(select_test::DatasetRows(*query))), "1 / 2 / 3 / 4 / null");
  query->Close();
  TVLMAOResultTable probe;
  probe.SetDatabaseName(FDatabaseName);
  EXPECT_FALSE(probe.TableExists("INTOX"));
  EXPECT_NE(CodeOf("select x from a intersect select x from b, c where q = 1"), 0);
  if (OnDisk()) {
    EXPECT_EQ(ReadLocks("A"), 0);
    EXPECT_EQ(ReadLocks("B"), 0);
  }
  // A single SELECT keeps its INTO.
  Select("select x, y into intoy from a");
  EXPECT_EQ(Joined(Sorted(Stored("INTOY"))), Joined(RowsOf(kA)));
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLUnion,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace sql_union_test
