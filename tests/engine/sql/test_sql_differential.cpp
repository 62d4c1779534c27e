// Differential tests: random small tables made by CREATE TABLE and INSERT on the engine (MEMORY)
// and on SQLite, random queries from DifferentialGen.h run on both, the engine's run twice
// (without indexes, then with random ascending, descending and case-insensitive ones); the rows
// agree in order when the ORDER BY covers every item, else as multisets, floats to nine digits,
// columns by position. A failing case shrinks itself (rows, indexes, clauses, compound members,
// unused tables) and prints its seed, schema, rows and both statements.
//
// The dialect's known differences from SQLite and how each is handled:
//   comparison with a NULL operand is FALSE ("<>" TRUE), never NULL (the comparison nodes): NOT and "<>" only
//     over operands that cannot be NULL (a NULL in the column, or the NULL side of an outer join)
//   x IN (..., NULL) is FALSE, NOT IN searches for NULL (the IN node): no NULL in IN lists (IN
//     sub-queries filter "is not null"), no NOT IN
//   LENGTH(NULL) is 0 (the string functions): SQLite gets coalesce(length(x), 0)
//   MIN and MAX compare strings without case (the aggregates): SQLite's under VLMNOCASE; both sides
//     upper-cased, since two case variants tie and either may be returned
//   text order is the engine's collation: CompareStringA registered in SQLite as VLM (and
//     VLMNOCASE) and declared on every text column
//   "+" also concatenates strings: only "||" for strings
//   a leading "(" starts a search condition (the expression grammar): no parenthesised value first in a condition
//   INTERSECT binds tighter than UNION and EXCEPT (SQLite: left to right): SQLite's text nests
//     each INTERSECT as a sub-select; MINUS is SQLite's EXCEPT
//   INTERSECT ALL, EXCEPT ALL, CORRESPONDING: not SQLite's; covered by test_sql_union.cpp
//   sub-queries are uncorrelated and a scalar one runs once (the sub-query nodes): only uncorrelated ones
//   a trailing "*" (partial compare): not generated
//   integer overflow raises, SQLite goes to floating point; SQLite coerces '1' = 1: small values,
//     operands of one kind
//   an ungrouped column raises 10342: not generated
//   TOP n,m is LIMIT n OFFSET m-1; TOP without ORDER BY: checked as a sub-multiset of the size
//   LIKE is case-sensitive: SQLite's case_sensitive_like is on
//   NULL placement in ORDER BY (first ascending, last descending), NULL equality in DISTINCT,
//     GROUP BY and the set operators: generated and compared; no difference found
//   a comma binds looser than JOIN here, SQLite joins left to right: SQLite's text puts each run
//     of joins after a comma in parentheses
//   a set operator takes its first member's column types (an integer column truncates a float
//     one): the members' columns are of one kind, float literals carry a point
//   SQLite 3.40 drops the rows that a FULL JOIN keeps when its left side is an inner join with
//     a constant term in its ON ("t0 join t1 on t0.k = t1.k and not ('ca' <> 'bb') full outer
//     join t2 on ...": t2's rows with NULLs here, none there; also with a constant term beside
//     a column term): further ON terms only on outer joins, and each reads a column
//   "+ -1" does not parse (a sign after an operator): a negative right operand is parenthesised
//   a scalar sub-query over no row or over two raises (10848, 10849), SQLite gives NULL or its
//     first row: the select list gets aggregates of one table only
// Shapes left out while the engine refuses them: a sub-query on the left of a comparison (30066).
//
// SOWBROOK_DIFF_SEEDS="first:last" runs those seeds instead of the fixed ones;
// SOWBROOK_DIFF_SECONDS=n runs fresh seeds from the first for n seconds (tools/sql-differential.sh).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AOTestSupport.h"
#include "DifferentialGen.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "platform/Collation.h"

namespace sql_differential_test {

using namespace diff_test;

// ---- Values and rows ---------------------------------------------------------------------------

// A value in a comparable form: numbers to nine significant digits, texts as they are.
std::string Canonical(const std::string& Value) {
  if (Value == "null" || Value.empty()) return Value;
  char* end = nullptr;
  const double number = std::strtod(Value.c_str(), &end);
  if (end == nullptr || *end != '\0') return "'" + Value;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.9g", number + 0.0);
  return buffer;
}

using TRowList = std::vector<std::vector<std::string>>;

std::string RowsText(const TRowList& Rows) {
  std::string text;
  for (const auto& row : Rows) {
    text += "  (";
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? ", " : "") + row[i];
    text += ")\n";
  }
  return text.empty() ? "  (no rows)\n" : text;
}

// ---- SQLite ------------------------------------------------------------------------------------

int CollateCase(void*, int n1, const void* s1, int n2, const void* s2) {
  return CompareStringA(SORT_STRINGSORT, static_cast<const char*>(s1), n1,
                        static_cast<const char*>(s2), n2) - 2;
}
int CollateNoCase(void*, int n1, const void* s1, int n2, const void* s2) {
  return CompareStringA(SORT_STRINGSORT | NORM_IGNORECASE, static_cast<const char*>(s1), n1,
                        static_cast<const char*>(s2), n2) - 2;
}

class TSqlite {
 public:
  TSqlite() {
    sqlite3_open(":memory:", &FDb);
    sqlite3_create_collation_v2(FDb, "VLM", SQLITE_UTF8, nullptr, CollateCase, nullptr);
    sqlite3_create_collation_v2(FDb, "VLMNOCASE", SQLITE_UTF8, nullptr, CollateNoCase, nullptr);
    Run("PRAGMA case_sensitive_like = ON");
  }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  // The rows of Sql; Error set when SQLite refuses it.
  TRowList Run(const std::string& Sql, std::string* Error = nullptr) {
    TRowList rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      if (Error != nullptr) *Error = std::string("SQLite: ") + sqlite3_errmsg(FDb);
      return rows;
    }
    int step = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(sqlite3_column_type(statement, i) == SQLITE_NULL
                          ? std::string("null")
                          : Canonical(reinterpret_cast<const char*>(text)));
      }
      rows.push_back(row);
    }
    if (step != SQLITE_DONE && Error != nullptr) *Error = std::string("SQLite: ") + sqlite3_errmsg(FDb);
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

// ---- A case ------------------------------------------------------------------------------------

std::string TypeOf(TKind Kind, bool Ours) {
  switch (Kind) {
    case TKind::Int: return "integer";
    case TKind::Float: return Ours ? "float" : "real";
    case TKind::Str: return Ours ? "varchar(8)" : "text collate VLM";
  }
  return "";
}

std::string CreateText(const TTable& Table, bool Ours) {
  std::string text = "create table " + Table.Name + " (";
  for (size_t i = 0; i < Table.Columns.size(); ++i)
    text += (i > 0 ? ", " : "") + Table.Columns[i].Name + " " + TypeOf(Table.Columns[i].Kind, Ours);
  return text + ")";
}

std::string InsertText(const TTable& Table, const std::vector<std::string>& Row) {
  std::string text = "insert into " + Table.Name + " values (";
  for (size_t i = 0; i < Row.size(); ++i) text += (i > 0 ? ", " : "") + Row[i];
  return text + ")";
}

struct TCase {
  uint64_t Seed = 0;
  std::vector<TTable> Tables;
  std::vector<TIndex> Indexes;
  TQuery Query;
};

std::string Describe(const TCase& C) {
  std::string text = "seed " + std::to_string(C.Seed) + "\n";
  for (const TTable& t : C.Tables) {
    text += CreateText(t, true) + ";\n";
    for (const auto& row : t.Rows) text += InsertText(t, row) + ";\n";
  }
  for (const TIndex& i : C.Indexes)
    text += "create index " + i.Name + " on " + i.Table + " (" + i.Columns + ");\n";
  const TPair q = QueryText(C.Query);
  return text + "engine: " + q.Ours + "\nSQLite: " + q.Theirs + "\n";
}

// Runs SQL texts on the engine's MEMORY database.
void EngineExec(const std::string& Text) {
  TVLMQuery query(nullptr);
  query.SetDatabaseName("MEMORY");
  query.SQL().SetText(Text);
  query.ExecSQL();
}

TRowList EngineRows(const std::string& Text) {
  TVLMQuery query(nullptr);
  query.SetDatabaseName("MEMORY");
  query.SQL().SetText(Text);
  query.Open();
  TRowList rows;
  query.First();
  while (!query.Eof()) {
    std::vector<std::string> row;
    for (int32_t i = 0; i < query.Fields().Count(); ++i) {
      const TField* field = query.Fields()[i];
      row.push_back(field->IsNull() ? std::string("null") : Canonical(field->AsString()));
    }
    rows.push_back(row);
    query.Next();
  }
  query.Close();
  return rows;
}

// Whether Part is a sub-multiset of Whole.
bool SubMultiset(TRowList Part, TRowList Whole) {
  std::sort(Part.begin(), Part.end());
  std::sort(Whole.begin(), Whole.end());
  return std::includes(Whole.begin(), Whole.end(), Part.begin(), Part.end());
}

// The queries whose SQLite result had rows (the report shows how many did).
int& NonEmpty() {
  static int count = 0;
  return count;
}

// The tables loaded on both sides; the engine's tables dropped again at the end.
class TLoaded {
 public:
  explicit TLoaded(const std::vector<TTable>& Tables) : FTables(Tables) {
    for (const TTable& t : Tables) {
      std::string engine = CreateText(t, true);
      FSqlite.Run(CreateText(t, false));
      for (const auto& row : t.Rows) {
        engine += "; " + InsertText(t, row);
        FSqlite.Run(InsertText(t, row));
      }
      try {
        EngineExec(engine);
      } catch (...) {
        DropAll();
        throw;
      }
      FMade.push_back(t.Name);
    }
  }
  ~TLoaded() { DropAll(); }
  void DropAll() {
    for (const std::string& name : FMade) {
      try {
        EngineExec("drop table " + name);
      } catch (const EVLMException& e) {
        ADD_FAILURE() << "drop table " << name << ": " << e.Message();
      }
    }
    FMade.clear();
  }
  TLoaded(const TLoaded&) = delete;
  TLoaded& operator=(const TLoaded&) = delete;

  void AddIndexes(const std::vector<TIndex>& Indexes) {
    for (const TIndex& i : Indexes)
      EngineExec("create index " + i.Name + " on " + i.Table + " (" + i.Columns + ")");
  }

  // "" when the engine and SQLite agree on Query, else what differs.
  std::string Compare(const TQuery& Query, const char* Run) {
    const TPair text = QueryText(Query);
    const TSelect& first = Query.Members[0];
    const bool sampled = Query.Members.size() == 1 && first.Top > 0 && first.OrderBy.empty();
    std::string sqliteError;
    TRowList theirs;
    if (sampled) {
      TQuery all = Query;
      all.Members[0].Top = 0;
      theirs = FSqlite.Run(QueryText(all).Theirs, &sqliteError);
    } else {
      theirs = FSqlite.Run(text.Theirs, &sqliteError);
    }
    if (!sqliteError.empty()) return "generator: " + sqliteError;
    if (!theirs.empty()) ++NonEmpty();
    return Differs(text.Ours, theirs, sampled ? first.Top : -1, Ordered(Query), Run);
  }

  // The same for texts: Sample >= 0 when the engine's rows are a sample of that size (TOP
  // without ORDER BY) of SQLite's.
  std::string CompareTexts(const TPair& Text, bool InOrder, int Sample = -1) {
    std::string sqliteError;
    const TRowList theirs = FSqlite.Run(Text.Theirs, &sqliteError);
    if (!sqliteError.empty()) return sqliteError;
    return Differs(Text.Ours, theirs, Sample, InOrder, "");
  }

 private:
  static std::string Differs(const std::string& Ours, const TRowList& theirs, int Sample,
                             bool InOrder, const char* Run) {
    const bool sampled = Sample >= 0;
    TRowList ours;
    try {
      ours = EngineRows(Ours);
    } catch (const EVLMException& e) {
      return std::string(Run) + ": the engine raises " + std::to_string(e.NativeError) + " " +
             e.Message();
    } catch (const std::exception& e) {
      return std::string(Run) + ": the engine raises " + e.what();
    }
    bool same = false;
    if (sampled) {
      same = ours.size() == std::min<size_t>(static_cast<size_t>(Sample), theirs.size()) &&
             SubMultiset(ours, theirs);
    } else if (InOrder) {
      same = ours == theirs;
    } else {
      TRowList a = ours, b = theirs;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      same = a == b;
    }
    if (same) return "";
    return std::string(Run) + (InOrder ? " (in order)" : " (as multisets)") +
           "\nengine rows:\n" + RowsText(ours) + "SQLite rows:\n" + RowsText(theirs);
  }

  const std::vector<TTable>& FTables;
  TSqlite FSqlite;
  std::vector<std::string> FMade;
};

// The first difference of a case: without indexes, then with them.
std::string Check(const TCase& C) {
  TLoaded loaded(C.Tables);
  std::string diff = loaded.Compare(C.Query, "without indexes");
  if (!diff.empty()) return diff;
  if (C.Indexes.empty()) return "";
  loaded.AddIndexes(C.Indexes);
  return loaded.Compare(C.Query, "with indexes");
}

bool Mentions(const TQuery& Q, const std::string& Table) {
  const std::string text = QueryText(Q).Ours + " ";
  for (size_t at = text.find(Table); at != std::string::npos; at = text.find(Table, at + 1)) {
    const bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
    const bool after = !std::isalnum(static_cast<unsigned char>(text[at + Table.size()]));
    if (before && after) return true;
  }
  return false;
}

// Makes the failing case smaller while it keeps failing (any difference counts, except a
// generator error).
TCase Shrink(TCase C) {
  auto fails = [](const TCase& k) {
    const std::string d = Check(k);
    return !d.empty() && d.rfind("generator", 0) != 0;
  };
  auto attempt = [&](const std::function<bool(TCase&)>& change) {
    TCase next = C;
    if (!change(next)) return false;
    if (!fails(next)) return false;
    C = next;
    return true;
  };
  bool progress = true;
  while (progress) {
    progress = false;
    // Tables the query does not name.
    for (size_t t = 0; t < C.Tables.size(); ++t) {
      if (Mentions(C.Query, C.Tables[t].Name)) continue;
      progress |= attempt([&](TCase& k) {
        const std::string name = k.Tables[t].Name;
        k.Tables.erase(k.Tables.begin() + static_cast<long>(t));
        k.Indexes.erase(std::remove_if(k.Indexes.begin(), k.Indexes.end(),
                                       [&](const TIndex& i) { return i.Table == name; }),
                        k.Indexes.end());
        return true;
      });
      if (progress) break;
    }
    // Compound members.
    for (size_t m = 1; m < C.Query.Members.size(); ++m) {
      progress |= attempt([&](TCase& k) {
        k.Query.Members.erase(k.Query.Members.begin() + static_cast<long>(m));
        k.Query.Ops.erase(k.Query.Ops.begin() + static_cast<long>(m - 1));
        return true;
      });
    }
    // Clauses.
    for (size_t m = 0; m < C.Query.Members.size(); ++m) {
      progress |= attempt([&](TCase& k) {
        TSelect& s = k.Query.Members[m];
        if (s.Where.Ours.empty()) return false;
        s.Where = {};
        return true;
      });
      progress |= attempt([&](TCase& k) {
        TSelect& s = k.Query.Members[m];
        if (s.Having.Ours.empty()) return false;
        s.Having = {};
        return true;
      });
      progress |= attempt([&](TCase& k) {
        TSelect& s = k.Query.Members[m];
        if (!s.Distinct) return false;
        s.Distinct = false;
        return true;
      });
      progress |= attempt([&](TCase& k) {
        TSelect& s = k.Query.Members[m];
        if (s.Top == 0) return false;
        s.Top = s.Skip = 0;
        return true;
      });
      progress |= attempt([&](TCase& k) {
        TSelect& s = k.Query.Members[m];
        if (s.OrderBy.empty() || s.Top > 0) return false;
        s.OrderBy.clear();
        return true;
      });
    }
    // Indexes, then rows.
    for (size_t i = 0; i < C.Indexes.size(); ++i) {
      if (attempt([&](TCase& k) {
            k.Indexes.erase(k.Indexes.begin() + static_cast<long>(i));
            return true;
          })) {
        progress = true;
        --i;
      }
    }
    for (size_t t = 0; t < C.Tables.size(); ++t) {
      for (size_t r = 0; r < C.Tables[t].Rows.size(); ++r) {
        if (attempt([&](TCase& k) {
              k.Tables[t].Rows.erase(k.Tables[t].Rows.begin() + static_cast<long>(r));
              return true;
            })) {
          progress = true;
          --r;
        }
      }
    }
  }
  return C;
}

// Queries per set of tables.
constexpr int kQueriesPerTables = 8;

// Runs the cases of one seed; the number of queries run. Each failure is shrunk and reported.
int RunSeed(uint64_t Seed, int& Failures) {
  TRandom random(Seed);
  TCase base;
  base.Seed = Seed;
  base.Tables = MakeTables(random);
  base.Indexes = MakeIndexes(random, base.Tables);
  std::vector<TQuery> queries;
  for (int i = 0; i < kQueriesPerTables; ++i) queries.push_back(MakeQuery(random, base.Tables));
  std::vector<size_t> failing;
  std::vector<std::string> diffs;
  {
    TLoaded loaded(base.Tables);
    for (size_t i = 0; i < queries.size(); ++i) {
      const std::string d = loaded.Compare(queries[i], "without indexes");
      if (!d.empty()) {
        failing.push_back(i);
        diffs.push_back(d);
      }
    }
    loaded.AddIndexes(base.Indexes);
    for (size_t i = 0; i < queries.size(); ++i) {
      if (std::find(failing.begin(), failing.end(), i) != failing.end()) continue;
      const std::string d = loaded.Compare(queries[i], "with indexes");
      if (!d.empty()) {
        failing.push_back(i);
        diffs.push_back(d);
      }
    }
  }
  for (size_t f = 0; f < failing.size(); ++f) {
    ++Failures;
    TCase c = base;
    c.Query = queries[failing[f]];
    const std::string original = Describe(c);
    const bool generator = diffs[f].rfind("generator", 0) == 0;
    const TCase small = generator ? c : Shrink(c);
    ADD_FAILURE() << "difference (query " << failing[f] << " of seed " << Seed << "): " << diffs[f]
                  << "\n--- reduced:\n" << Describe(small) << Check(small)
                  << "\n--- original:\n" << original;
  }
  return static_cast<int>(queries.size());
}

class SQLDifferential : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    VLMRegisterSQLProcessor();
  }
  void TearDown() override {
    VLMSetSQLProcessorFactory(nullptr);
    AOTest::TearDown();
  }
};

TEST_F(SQLDifferential, RandomTablesAndQueries) {
  uint64_t first = 1, last = 40;
  double seconds = 0;
  if (const char* seeds = std::getenv("SOWBROOK_DIFF_SEEDS")) {
    const std::string text = seeds;
    const size_t colon = text.find(':');
    first = std::stoull(text.substr(0, colon));
    last = colon == std::string::npos ? first : std::stoull(text.substr(colon + 1));
  }
  if (const char* s = std::getenv("SOWBROOK_DIFF_SECONDS")) {
    seconds = std::stod(s);
    last = UINT64_MAX;
  }
  const auto start = std::chrono::steady_clock::now();
  int cases = 0, failures = 0;
  uint64_t seed = first;
  for (; seed <= last && failures < 20; ++seed) {
    cases += RunSeed(seed, failures);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0 && elapsed >= seconds) break;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "differential: seeds " << first << ".." << (seed > last ? last : seed) << ", "
            << cases << " queries (" << NonEmpty() << " runs with rows), " << failures
            << " failing, "
            << (elapsed > 0 ? static_cast<int>(cases / elapsed) : 0) << " per second\n";
}

// Cases the random runs found, reduced; each failed before its fix.
struct TRegression {
  const char* What;
  std::vector<TTable> Tables;
  TPair Text;  // Theirs empty: the same text
  bool InOrder;
};

TTable Table(const std::string& Name, std::vector<TColumn> Columns,
             std::vector<std::vector<std::string>> Rows) {
  return {Name, std::move(Columns), std::move(Rows)};
}

const std::vector<TRegression>& Regressions() {
  const TColumn k{"k", TKind::Int, true}, ai{"a", TKind::Int, true}, af{"a", TKind::Float, true},
      bs{"b", TKind::Str, true};
  static const std::vector<TRegression> cases = {
      {"a join whose inner join reads no column of its own (10132)",
       {Table("t0", {k, af}, {{"1", "0.5"}, {"2", "NULL"}}), Table("t1", {k, bs}, {{"1", "'a'"}}),
        Table("t2", {k, af}, {{"3", "1.5"}, {"4", "NULL"}, {"4", "NULL"}})},
       {"select t1.b from t0 cross join t2 cross join t1", ""},
       false},
      {"COUNT(*) over a cross join of two joins",
       {Table("t0", {k, ai}, {{"1", "2"}, {"2", "3"}}), Table("t1", {k, ai}, {{"1", "2"}}),
        Table("t2", {k, ai}, {{"1", "2"}, {"5", "6"}, {"1", "1"}})},
       {"select count(*) from t0 join t1 on t0.k = t1.k cross join t2", ""},
       false},
      {"ORDER BY one column twice, ascending then descending",
       {Table("t2", {k, ai, bs}, {{"NULL", "4", "'b'"}, {"4", "3", "'c'"}, {"1", "1", "'a'"}})},
       {"select t2.b, t2.b, t2.k from t2 order by 1, 2 desc, 3",
        "select t2.b, t2.b, t2.k from t2 order by 1, 2 desc, 3"},
       true},
      {"one column twice and in an expression over a cross join (30197)",
       {Table("t0", {k, af}, {{"1", "0.5"}, {"2", "NULL"}}), Table("t1", {k, ai}, {{"1", "2"}})},
       {"select t0.a, t0.a, (t0.a + t0.a) from t0 cross join t1", ""},
       false},
      {"one column twice over a cross join",
       {Table("t0", {k, af}, {{"1", "0.5"}, {"2", "NULL"}}), Table("t1", {k, ai}, {{"1", "2"}})},
       {"select t0.a, t0.a from t0 cross join t1", ""},
       false},
      {"a column and an expression over it, over a cross join",
       {Table("t0", {k, af}, {{"1", "0.5"}, {"2", "NULL"}}), Table("t1", {k, ai}, {{"1", "2"}})},
       {"select t0.a, (t0.a + t0.a) from t0 cross join t1", ""},
       false},
      {"one column twice and in an expression over one table",
       {Table("t0", {k, af}, {{"1", "0.5"}, {"2", "NULL"}})},
       {"select t0.a, t0.a, (t0.a + t0.a) from t0", ""},
       false},
      {"ORDER BY a descending key, then ascending ones, over a comma and a cross join",
       {Table("t0", {k, ai}, {{"NULL", "2"}, {"4", "6"}}), Table("t1", {k, bs}, {{"2", "'c'"}}),
        Table("t2", {k, af}, {{"1", "NULL"}})},
       {"select t1.b, t0.a, t2.k from t1, t0 cross join t2 order by 3 desc, 1, 2",
        "select t1.b, t0.a, t2.k from t1, (t0 cross join t2) order by 3 desc, 1, 2"},
       true},
      {"ORDER BY numbers over a cross join whose tables share column names: 1, 2 ordered by another table's a",
       {Table("t0", {k, ai, {"b", TKind::Int, true}}, {{"NULL", "2", "0"}, {"4", "6", "NULL"}}),
        Table("t1", {k, af, bs, {"c", TKind::Float, true}}, {{"2", "-0.25", "'c'", "1.25"}}),
        Table("t2", {k, af, bs}, {{"1", "NULL", "NULL"}})},
       {"select t1.b, t0.a, t2.k from t1, t0 cross join t2 order by 3 desc, 1, 2",
        "select t1.b, t0.a, t2.k from t1, (t0 cross join t2) order by 3 desc, 1, 2"},
       true},
      {"the same over comma joins",
       {Table("t0", {k, ai, {"b", TKind::Int, true}}, {{"NULL", "2", "0"}, {"4", "6", "NULL"}}),
        Table("t1", {k, af, bs, {"c", TKind::Float, true}}, {{"2", "-0.25", "'c'", "1.25"}}),
        Table("t2", {k, af, bs}, {{"1", "NULL", "NULL"}})},
       {"select t1.b, t0.a, t2.k from t1, t0, t2 order by 3 desc, 1, 2", ""},
       true},
      {"the same, ascending only",
       {Table("t0", {k, ai, {"b", TKind::Int, true}}, {{"NULL", "2", "0"}, {"4", "6", "NULL"}}),
        Table("t1", {k, af, bs, {"c", TKind::Float, true}}, {{"2", "-0.25", "'c'", "1.25"}}),
        Table("t2", {k, af, bs}, {{"1", "NULL", "NULL"}})},
       {"select t1.b, t0.a, t2.k from t1, t0, t2 order by 1, 2", ""},
       true},
      {"the same over two tables",
       {Table("t0", {k, ai, {"b", TKind::Int, true}}, {{"NULL", "2", "0"}, {"4", "6", "NULL"}}),
        Table("t1", {k, af, bs, {"c", TKind::Float, true}}, {{"2", "-0.25", "'c'", "1.25"}}),
        Table("t2", {k, af, bs}, {{"1", "NULL", "NULL"}})},
       {"select t1.b, t0.a from t1, t0 order by 1, 2", ""},
       true},
      {"DISTINCT with ORDER BY numbers over a join with a repeated column name (30195)",
       {Table("t0", {k, ai}, {{"NULL", "2"}, {"4", "6"}}), Table("t1", {k, bs}, {{"2", "'c'"}}),
        Table("t2", {k, af}, {{"1", "NULL"}, {"1", "2.5"}})},
       {"select distinct t2.k, t2.a from t1, t2 inner join t0 on t2.k = t0.k order by 1 desc, 2", ""},
       true},
      {"the same over one join",
       {Table("t0", {k, ai}, {{"NULL", "2"}, {"4", "6"}}), Table("t1", {k, bs}, {{"2", "'c'"}}),
        Table("t2", {k, af}, {{"1", "NULL"}, {"1", "2.5"}})},
       {"select distinct t2.k, t2.a from t2 inner join t0 on t2.k = t0.k order by 1 desc, 2", ""},
       true},
      {"scalar sub-queries in the select list, one of them NULL, over a cross join (30283)",
       {Table("t0", {k, af}, {{"1", "NULL"}, {"2", "NULL"}}),
        Table("t1", {k, ai, bs}, {{"3", "4", "'b'"}, {"NULL", "6", "'a'"}})},
       {"select t1.k, (select max(t0.a) from t0), (select count(*) from t1) + t1.a, "
        "(select min(t1.b) from t1) from t1 cross join t0",
        ""},
       false},
      {"an outer join on an order comparison, beside a select-list sub-query",
       {Table("t0", {k, ai}, {{"1", "2"}, {"NULL", "3"}}), Table("t1", {k, af}, {{"2", "0.5"}})},
       {"select t0.k, t1.a, (select max(t1.a) from t1) from t0 full outer join t1 on t0.k < t1.k",
        ""},
       false},
  };
  return cases;
}

TEST_F(SQLDifferential, Regressions) {
  for (const TRegression& r : Regressions()) {
    SCOPED_TRACE(r.What);
    TLoaded loaded(r.Tables);
    const TPair text{r.Text.Ours, r.Text.Theirs.empty() ? r.Text.Ours : r.Text.Theirs};
    EXPECT_EQ(loaded.CompareTexts(text, r.InOrder), "") << text.Ours;
  }
}

}  // namespace sql_differential_test
