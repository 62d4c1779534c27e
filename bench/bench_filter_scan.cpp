// A filtered scan of a MEMORY table through the local cursor, side by side with SQLite
// ":memory:" running the same condition as the WHERE of a prepared statement.
//
//   ours:    Id INTEGER (unique index ById + its unique constraint), Name VARCHAR(40) (index
//            ByName), Val INTEGER; the filter text set on the cursor as a dataset sets its
//            filter (ActivateFilters: parsed by the SQL expression engine, evaluated on every
//            record the scan meets), the scan in storage order
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER) with an index on
//            name; SELECT id, name, val FROM t WHERE <the same condition>
//
// The condition is three comparisons, one on each column:
//
//   Id >= 20000 AND Val < 0 AND Name > 'm'
//
// (about a fifth of the rows at 100 000). Both sides are free to use their indexes for it; the
// summary prints SQLite's plan beside the figures. SQLite picks its unique index on id for
// `id >= 20000` and reads the table row of each key by it, which costs it more than a plain
// walk of the table would; so the same WHERE runs a second time on SQLite with NOT INDEXED (a
// walk of the table, the condition on every row), and our filtered scan is set beside both.
// Besides, both sides hold a second copy of the rows in a table without any index, where both
// can only walk the table and test every row: the cost of the condition itself.
//
// Each size (100 000 rows; SOWBROOK_BENCH_SIZES, a comma-separated list, overrides it) runs in
// rounds (SOWBROOK_BENCH_ROUNDS, else as the other table benchmarks: 5 at 100 000 rows). A
// round fills both tables afresh with the rows of bench_table::MakeRows (untimed), then scans
// each side repeatedly, the sides' order alternating over the scans: the filtered scan reading
// the three fields of every row found and, for reference, the plain scan of every row without
// a condition. Before the first round one untimed round at up to 10 000 rows warms both sides.
// Times are processor time (bench_support::TPhaseClock); the figure per row is the scan's time
// over the table's rows (every row is looked at), the summary gives its median and, as the
// spread, the smallest and largest sample, and the ratio ours / SQLite (goal <= 1.00).
//
// Every scan must find the expected number of rows, and after each round the rows found by the
// two sides, taken by Id, must be the same (a digest of (id, name, value)).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTableSupport.h"
#include "engine/core/VLMBase.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/sql/VLMSQLExpression.h"

namespace {

using Clock = bench_support::TPhaseClock;
using bench_support::TSamples;

constexpr const char* kOurFilter = "Id >= 20000 AND Val < 0 AND Name > 'm'";
constexpr const char* kSQLiteWhere = "id >= 20000 AND val < 0 AND name > 'm'";

std::vector<int64_t> Sizes() {
  return bench_support::SizesFromEnvironment({100000});
}

const bench_table::TRows& Rows(int64_t n) {
  static std::map<int64_t, bench_table::TRows> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, bench_table::MakeRows(n, 0)).first;
  return it->second;
}

// The rows that the condition keeps, counted from the rows themselves.
int64_t ExpectedMatches(const bench_table::TRows& rows) {
  int64_t count = 0;
  for (size_t i = 0; i < rows.Ids.size(); ++i)
    if (rows.Ids[i] >= 20000 && rows.Values[i] < 0 && rows.Names[i] > "m") ++count;
  return count;
}

struct TSide {
  TSamples Filtered, FullScan, Plain, Unindexed;
};

struct TSizeResult {
  TSide Ours, Peer;
  int64_t Rounds = 0;
  int64_t Matches = 0;
  bool Same = true;
  bool Checked = false;
};

std::map<int64_t, TSizeResult>& Results() {
  static std::map<int64_t, TSizeResult> results;
  return results;
}

std::string gPlan;

// Runs `step`, which returns false on a failure, and adds its processor time per row of the
// table to `samples`. False when the step failed.
bool Timed(TSamples& samples, int64_t rows, const std::function<bool()>& step) {
  const auto start = Clock::now();
  const bool ok = step();
  samples.Add(bench_support::NsPerItemSince(start, rows));
  return ok;
}

// Rows read into a list, in Id order.
std::vector<bench_table::TRow> ById(std::vector<bench_table::TRow> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const bench_table::TRow& a, const bench_table::TRow& b) { return a.Id < b.Id; });
  return rows;
}

// ---- Ours ------------------------------------------------------------------------------------

struct TOurTable {
  // With `indexed` false the table has the same fields and no index or constraint.
  explicit TOurTable(bool indexed) {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = indexed ? "BENCH" : "BENCH_BARE";
    Cursor.FInMemory = true;
    bench_table::TTableDefinitions defs;
    if (indexed) {
      Cursor.OpenTableByFieldDefs(&defs.Fields, &defs.Indexes, &defs.Constraints);
    } else {
      TVLMIndexDefs noIndexes;
      TVLMConstraintDefs noConstraints;
      Cursor.OpenTableByFieldDefs(&defs.Fields, &noIndexes, &noConstraints);
    }
    Rows = std::make_unique<bench_table::TCursorRows>(Cursor);
  }
  ~TOurTable() {
    Rows.reset();
    Cursor.DeleteTable(false);
    Session.SetConnected(false);
  }
  TOurTable(const TOurTable&) = delete;
  TOurTable& operator=(const TOurTable&) = delete;

  bool InsertAll(const bench_table::TRows& rows) {
    for (size_t i = 0; i < rows.Ids.size(); ++i)
      if (!Rows->Insert(rows.Ids[i], rows.Names[i], rows.Values[i])) return false;
    Rows->UseIndex("");
    return true;
  }
  // The scan with the filter on or off; the filter is set (and parsed) before the clock starts,
  // as a dataset sets it before its first move.
  void SetFilter(bool on) {
    if (on)
      Cursor.ActivateFilters(kOurFilter, false, false);
    else
      Cursor.DeactivateFilters();
  }

  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  std::unique_ptr<bench_table::TCursorRows> Rows;
};

// ---- SQLite ----------------------------------------------------------------------------------

struct TSQLite {
  // With `indexed` false the table has no UNIQUE and no index.
  explicit TSQLite(bool indexed) {
    sqlite3_open(":memory:", &Db);
    if (indexed) {
      Exec("CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
      Exec("CREATE INDEX t_name ON t(name)");
    } else {
      Exec("CREATE TABLE t(id INTEGER, name VARCHAR(40), val INTEGER)");
    }
    Exec("BEGIN");
    Prepare("INSERT INTO t VALUES(?, ?, ?)", Insert);
    Prepare((std::string("SELECT id, name, val FROM t WHERE ") + kSQLiteWhere).c_str(), Filtered);
    Prepare((std::string("SELECT id, name, val FROM t NOT INDEXED WHERE ") + kSQLiteWhere).c_str(),
            FullScan);
    Prepare("SELECT id, name, val FROM t", Plain);
  }
  ~TSQLite() {
    Exec("COMMIT");
    for (sqlite3_stmt* s : {Insert, Filtered, FullScan, Plain}) sqlite3_finalize(s);
    sqlite3_close(Db);
  }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;
  void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
  void Prepare(const char* sql, sqlite3_stmt*& stmt) {
    sqlite3_prepare_v2(Db, sql, -1, &stmt, nullptr);
  }

  bool InsertAll(const bench_table::TRows& rows) {
    return bench_table::SQLiteInsertAll(Insert, rows);
  }
  // SQLite's plan for the filtered statement, one line per step.
  std::string Plan() {
    std::string plan;
    sqlite3_stmt* explain = nullptr;
    Prepare((std::string("EXPLAIN QUERY PLAN SELECT id, name, val FROM t WHERE ") + kSQLiteWhere)
                .c_str(),
            explain);
    while (sqlite3_step(explain) == SQLITE_ROW)
      plan += std::string(plan.empty() ? "" : "; ") +
              reinterpret_cast<const char*>(sqlite3_column_text(explain, 3));
    sqlite3_finalize(explain);
    return plan;
  }

  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Filtered = nullptr;
  sqlite3_stmt* FullScan = nullptr;
  sqlite3_stmt* Plain = nullptr;
};

// ---- One round -------------------------------------------------------------------------------

// The two scans of the tables without indexes, kept out of line so that a profiler can count
// them alone (valgrind --tool=callgrind --toggle-collect='*UnindexedScan*').
[[gnu::noinline]] int64_t OursUnindexedScan(TOurTable& table, int64_t& sum) {
  return table.Rows->Scan(sum);
}
[[gnu::noinline]] int64_t PeerUnindexedScan(TSQLite& peer, int64_t& sum) {
  return bench_table::SQLiteWalk(peer.Filtered, sum);
}

// Both sides filled afresh, then `scans` filtered and plain scans of each, the orders cycling
// with the scan's number; the samples go to `result`. An empty answer when all went well, else
// what failed.
std::string RunRound(const bench_table::TRows& rows, int64_t scans, int64_t round,
                     TSizeResult& result) {
  const auto n = static_cast<int64_t>(rows.Ids.size());
  const int64_t matches = ExpectedMatches(rows);
  std::string failed;
  auto fail = [&failed](const char* what) {
    if (failed.empty()) failed = what;
  };
  int64_t sum = 0;
  TOurTable ours(true);
  TSQLite peer(true);
  TOurTable oursBare(false);
  TSQLite peerBare(false);
  if (!ours.InsertAll(rows) || !oursBare.InsertAll(rows)) return "an insert of ours was refused";
  if (!peer.InsertAll(rows) || !peerBare.InsertAll(rows)) return "an SQLite insert failed";
  if (gPlan.empty()) gPlan = peer.Plan();

  for (int64_t k = 0; k < scans; ++k) {
    const auto variant = static_cast<size_t>(round * scans + k);
    // Set afresh before every scan: the cursor lists the records of a filter on its first move
    // and keeps the list until the view changes, and that listing is part of the scan.
    ours.SetFilter(true);
    oursBare.SetFilter(true);
    bench_support::RunInOrder(
        {[&] {
           if (!Timed(result.Ours.Filtered, n, [&] { return ours.Rows->Scan(sum) == matches; }))
             fail("the filtered scan of ours found other rows");
         },
         [&] {
           if (!Timed(result.Peer.Filtered, n,
                      [&] { return bench_table::SQLiteWalk(peer.Filtered, sum) == matches; }))
             fail("the filtered SQLite scan found other rows");
         },
         [&] {
           if (!Timed(result.Peer.FullScan, n,
                      [&] { return bench_table::SQLiteWalk(peer.FullScan, sum) == matches; }))
             fail("the full SQLite scan found other rows");
         }},
        variant);
    bench_support::RunInOrder(
        {[&] {
           if (!Timed(result.Ours.Unindexed, n,
                      [&] { return OursUnindexedScan(oursBare, sum) == matches; }))
             fail("the filtered scan of ours without indexes found other rows");
         },
         [&] {
           if (!Timed(result.Peer.Unindexed, n,
                      [&] { return PeerUnindexedScan(peerBare, sum) == matches; }))
             fail("the filtered SQLite scan without indexes found other rows");
         }},
        variant);
    ours.SetFilter(false);
    bench_support::RunInOrder(
        {[&] {
           if (!Timed(result.Ours.Plain, n, [&] { return ours.Rows->Scan(sum) == n; }))
             fail("the plain scan of ours missed rows");
         },
         [&] {
           if (!Timed(result.Peer.Plain, n,
                      [&] { return bench_table::SQLiteWalk(peer.Plain, sum) == n; }))
             fail("the plain SQLite scan missed rows");
         }},
        variant);
  }
  benchmark::DoNotOptimize(sum);
  if (!failed.empty()) return failed;

  ours.SetFilter(true);
  const uint64_t a = bench_table::Digest(ById(ours.Rows->ReadAll()), false);
  const uint64_t b = bench_table::Digest(ById(bench_table::SQLiteReadAll(peer.Filtered)), false);
  const uint64_t c = bench_table::Digest(ById(oursBare.Rows->ReadAll()), false);
  const uint64_t d =
      bench_table::Digest(ById(bench_table::SQLiteReadAll(peerBare.Filtered)), false);
  result.Matches = matches;
  result.Checked = true;
  result.Same = result.Same && a == b && c == b && d == b;
  return {};
}

void BM_FilterScan(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bench_table::TRows& rows = Rows(n);
  TVLMEngineScope engine;
  VLMRegisterSQLExpressions();
  for (auto _ : state) {
    {
      TSizeResult warmUp;
      const std::string failed = RunRound(Rows(std::min<int64_t>(n, 10000)), 1, 0, warmUp);
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
      }
    }
    TSizeResult result;
    result.Rounds = bench_support::RoundsFromEnvironment(n);
    for (int64_t round = 0; round < result.Rounds; ++round) {
      const std::string failed = RunRound(rows, bench_support::ScansPerRound(n), round, result);
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
      }
    }
    state.counters["filter_ns"] = result.Ours.Filtered.Median();
    state.counters["sqlite_filter_ns"] = result.Peer.Filtered.Median();
    state.counters["sqlite_full_ns"] = result.Peer.FullScan.Median();
    Results()[n] = std::move(result);
  }
}

void RegisterSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : Sizes()) b->Arg(n);
}

BENCHMARK(BM_FilterScan)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

bool gMismatch = false;

void PrintSummary(const bench_support::TRunFiguresReporter& /*reporter*/) {
  std::printf(
      "\nFiltered scan of a MEMORY table through the cursor vs SQLite :memory: (ns per table "
      "row, median over the samples, [smallest-largest]; ratio = ours / SQLite, goal <= 1.00)\n");
  std::printf("filter: %s\nSQLite plan: %s\n", kOurFilter, gPlan.c_str());
  for (const auto& [n, r] : Results()) {
    std::printf("\n%lld rows, %lld rounds, %lld rows found\n", static_cast<long long>(n),
                static_cast<long long>(r.Rounds), static_cast<long long>(r.Matches));
    std::printf("%-21s %3s %10s %19s %10s %19s %7s\n", "phase", "n", "ours", "", "sqlite", "",
                "ratio");
    const struct {
      const char* Label;
      const TSamples& Ours;
      const TSamples& Peer;
    } phases[] = {{"filtered scan", r.Ours.Filtered, r.Peer.Filtered},
                  {"filtered, NOT INDEXED", r.Ours.Filtered, r.Peer.FullScan},
                  {"filtered, no indexes", r.Ours.Unindexed, r.Peer.Unindexed},
                  {"(plain scan)", r.Ours.Plain, r.Peer.Plain}};
    for (const auto& ph : phases)
      std::printf("%-21s %3zu %10.1f [%7.1f-%9.1f] %10.1f [%7.1f-%9.1f] %7.2f\n", ph.Label,
                  ph.Ours.Count(), ph.Ours.Median(), ph.Ours.Min(), ph.Ours.Max(), ph.Peer.Median(),
                  ph.Peer.Min(), ph.Peer.Max(), ph.Ours.Median() / ph.Peer.Median());
    if (r.Checked) {
      std::printf("same rows found on both sides in every round: %s\n", r.Same ? "yes" : "NO");
      gMismatch = gMismatch || !r.Same;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : (gMismatch ? 2 : 0);
}
