// A MEMORY table through the local cursor, side by side with an SQLite ":memory:" database
// (prepared statements, one transaction) holding the same rows in the same schema: an integer
// unique key, a VARCHAR(40) with an index of its own and an integer.
//
//   ours:    Id INTEGER (unique index ById + its unique constraint), Name VARCHAR(40) (index
//            ByName), Val INTEGER
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER) with an index on
//            name: a row store plus two indexes, as ours.
//
// Each run, at 10 000, 100 000 and 1 000 000 rows (SOWBROOK_BENCH_SIZES, a comma-separated list,
// overrides them), goes through these phases, each timed on its own:
//   insert       N rows, Ids 0..N-1 in random order, names of 8 to 40 letters, random values;
//                the cursor posts each insert as the components do (constraint check, then the
//                insert with its index entries)
//   lookup       every Id once, in another random order: FindKey on ById, then the record read
//                and its three fields
//   scan Id      every row in the order of ById (SQLite: ORDER BY id, which walks its unique
//                index), reading the three fields
//   scan Name    the same in the order of ByName (SQLite: ORDER BY name)
//   delete       half of the rows (the even Ids, in random order) by Id: FindKey, the record
//                read, then the delete (SQLite: DELETE ... WHERE id = ?)
// Besides them, for ours only, a plain walk over the leaf pages of ById and of ByName (each
// entry's record read by its ID from the record manager and its fields read, as the scans do,
// but with no cursor or navigation in between): the goal is scans within 1.5x of it. And, for
// reference, a scan in storage order on both sides.
//
// After the deletes both sides are read in Id order and in Name order; each order gives a digest
// of its (id, name, value) rows (rows of equal names taken by Id), and the summary checks that
// both sides hold the same rows in the same orders.
//
// Memory: the engine memory manager's bytes in use (user bytes, and with the manager's block
// overhead) grown by the inserts, over N; SQLite's sqlite3_memory_used grown by its inserts.
//
// The cursor grows the table by MemoryTableAllocBy record slots at a time: the engine default,
// or SOWBROOK_BENCH_ALLOC_BY.
//
// Phases are timed in processor time (bench_support::TPhaseClock), both sides alike. Run with
// --benchmark_repetitions=5 (or more) on a shared machine: the summary then uses the medians. Goals: ours at most 1.0x SQLite's time in every phase at every size; scans within
// 1.5x of the plain walk; our bytes per row at most twice SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTableSupport.h"
#include "engine/core/VLMBTree.h"
#include "engine/core/VLMBase.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMScan.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMMemory.h"

namespace {

using Clock = bench_support::TPhaseClock;

double NsSince(Clock::time_point start, int64_t count) {
  return bench_support::NsPerItemSince(start, count);
}

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtoll(text, nullptr, 10);
}

std::vector<int64_t> Sizes() {
  return bench_support::SizesFromEnvironment({10000, 100000, 1000000});
}

const bench_table::TRows& Rows(int64_t n) {
  static std::map<int64_t, bench_table::TRows> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, bench_table::MakeRows(n, n)).first;
  return it->second;
}

// Digests of the rows left, by engine and size: {Id order, Name order}.
std::map<std::string, std::pair<uint64_t, uint64_t>>& Digests() {
  static std::map<std::string, std::pair<uint64_t, uint64_t>> digests;
  return digests;
}

std::string DigestKey(const char* engine, int64_t n) {
  return std::string(engine) + "/" + std::to_string(n);
}

// The figures of one run.
struct TFigures {
  double InsertNs = 0, LookupNs = 0, ScanIdNs = 0, ScanNameNs = 0, DeleteNs = 0;
  double WalkIdNs = 0, WalkNameNs = 0, ScanNaturalNs = 0;
  double BytesPerRow = 0, BytesPerRowWithOverhead = 0;
};

void Publish(benchmark::State& state, const TFigures& f) {
  state.counters["insert_ns"] = f.InsertNs;
  state.counters["lookup_ns"] = f.LookupNs;
  state.counters["scan_id_ns"] = f.ScanIdNs;
  state.counters["scan_name_ns"] = f.ScanNameNs;
  state.counters["delete_ns"] = f.DeleteNs;
  state.counters["scan_natural_ns"] = f.ScanNaturalNs;
  if (f.WalkIdNs > 0) state.counters["walk_id_ns"] = f.WalkIdNs;
  if (f.WalkNameNs > 0) state.counters["walk_name_ns"] = f.WalkNameNs;
  state.counters["bytes_per_row"] = f.BytesPerRow;
  if (f.BytesPerRowWithOverhead > 0)
    state.counters["bytes_per_row_blocks"] = f.BytesPerRowWithOverhead;
}

// ---- Ours ------------------------------------------------------------------------------------

// The blocks the engine memory manager holds, counted through its call statistics (AllocMem
// goes through GetMem; a resize keeps the count).
int64_t LiveBlocks() { return MemoryManager.GetMemCount() - MemoryManager.FreeMemCount(); }

struct TOurTable {
  TOurTable() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = "BENCH";
    Cursor.FInMemory = true;
    if (const int64_t allocBy = EnvNumber("SOWBROOK_BENCH_ALLOC_BY", 0); allocBy > 0)
      Cursor.MemoryTableAllocBy = static_cast<int32_t>(allocBy);
    bench_table::TTableDefinitions defs;
    Cursor.OpenTableByFieldDefs(&defs.Fields, &defs.Indexes, &defs.Constraints);
    Rows = std::make_unique<bench_table::TCursorRows>(Cursor);
  }
  ~TOurTable() {
    Rows.reset();
    Cursor.DeleteTable(false);
    Session.SetConnected(false);
  }

  // The plain walk: the leaf pages of the index from the first along their right links, each
  // entry's record read by its ID and its fields read. No cursor, no navigation.
  int64_t Walk(const char* indexName, int64_t& sum) {
    TVLMTableData& table = *Cursor.TableData();
    TVLMBaseIndexManager& indexes = *table.GetIndexManager();
    const int32_t indexID = indexes.IndexDefs().GetDefByName(indexName)->ObjectId;
    auto& index = dynamic_cast<TVLMBTreeIndex&>(*indexes.OpenIndex(indexID));
    TVLMBTreePageSource pages(*table.GetPageManager(), index.KeyRef());
    TVLMBaseRecordManager& records = *table.RecordManager();
    const int32_t session = Cursor.SessionIDOr(0);
    TVLMKeyPath path;
    if (!index.GetFirstPosition(session, path)) return 0;
    TVLMNavigationInfo read;
    read.SessionID = session;
    read.GetRecordMode = grmCurrent;
    read.RecordBuffer = Rows->Buffer;
    int64_t count = 0;
    for (int32_t pageNo = path.Item(path.ItemCount - 1).PageNo; pageNo != -1;) {
      TVLMBTreePagePtr leaf = pages.GetIndexPage(session, pageNo);
      const int32_t n = leaf->EntryCount();
      for (int32_t i = 0; i < n; ++i) {
        read.RecordID = TVLMBTreeIndex::DecodeReference(leaf->GetPReference(i));
        records.GetRecordBuffer(read);
        if (read.GetRecordResult != grrOK) return -1;
        sum += Rows->ReadFields(Rows->Buffer);
        ++count;
      }
      pageNo = leaf->RightPageNo();
    }
    return count;
  }

  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  std::unique_ptr<bench_table::TCursorRows> Rows;
};

void BM_Ours(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bench_table::TRows& rows = Rows(n);
  TVLMEngineScope engine;
  for (auto _ : state) {
    TFigures f;
    const uint64_t bytesBefore = MemoryManager.CurrentSize();
    const int64_t blocksBefore = LiveBlocks();
    {
      TOurTable table;
      auto start = Clock::now();
      for (int64_t i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        if (!table.Rows->Insert(rows.Ids[at], rows.Names[at], rows.Values[at])) {
          state.SkipWithError("an insert was refused");
          return;
        }
      }
      f.InsertNs = NsSince(start, n);
      const double bytes = static_cast<double>(MemoryManager.CurrentSize() - bytesBefore);
      const double blocks = static_cast<double>(LiveBlocks() - blocksBefore);
      f.BytesPerRow = bytes / static_cast<double>(n);
      f.BytesPerRowWithOverhead =
          (bytes + blocks * static_cast<double>(kVLMBlockOverhead)) / static_cast<double>(n);

      int64_t sum = 0;
      table.Rows->UseIndex("ById");
      start = Clock::now();
      for (int32_t id : rows.Probes) {
        if (!table.Rows->Find(id, sum)) {
          state.SkipWithError("a key was not found");
          return;
        }
      }
      f.LookupNs = NsSince(start, n);

      start = Clock::now();
      if (table.Rows->Scan(sum) != n) state.SkipWithError("the scan by Id missed rows");
      f.ScanIdNs = NsSince(start, n);
      start = Clock::now();
      if (table.Walk("ById", sum) != n) state.SkipWithError("the walk of ById missed rows");
      f.WalkIdNs = NsSince(start, n);

      table.Rows->UseIndex("ByName");
      start = Clock::now();
      if (table.Rows->Scan(sum) != n) state.SkipWithError("the scan by Name missed rows");
      f.ScanNameNs = NsSince(start, n);
      start = Clock::now();
      if (table.Walk("ByName", sum) != n) state.SkipWithError("the walk of ByName missed rows");
      f.WalkNameNs = NsSince(start, n);

      table.Rows->UseIndex("");
      start = Clock::now();
      if (table.Rows->Scan(sum) != n) state.SkipWithError("the natural scan missed rows");
      f.ScanNaturalNs = NsSince(start, n);

      table.Rows->UseIndex("ById");
      start = Clock::now();
      for (int32_t id : rows.Deletes) {
        if (!table.Rows->Delete(id)) {
          state.SkipWithError("a delete failed");
          return;
        }
      }
      f.DeleteNs = NsSince(start, static_cast<int64_t>(rows.Deletes.size()));
      benchmark::DoNotOptimize(sum);

      const uint64_t byId = bench_table::Digest(table.Rows->ReadAll(), false);
      table.Rows->UseIndex("ByName");
      Digests()[DigestKey("ours", n)] = {byId, bench_table::Digest(table.Rows->ReadAll(), true)};
    }
    Publish(state, f);
  }
}

// ---- SQLite ----------------------------------------------------------------------------------

struct TSQLite {
  TSQLite() {
    sqlite3_open(":memory:", &Db);
    Exec("CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
    Exec("CREATE INDEX t_name ON t(name)");
    Exec("BEGIN");
    Prepare("INSERT INTO t VALUES(?, ?, ?)", Insert);
    Prepare("SELECT id, name, val FROM t WHERE id = ?", Find);
    Prepare("SELECT id, name, val FROM t ORDER BY id", ScanId);
    Prepare("SELECT id, name, val FROM t ORDER BY name", ScanName);
    Prepare("SELECT id, name, val FROM t", ScanNatural);
    Prepare("DELETE FROM t WHERE id = ?", Delete);
  }
  ~TSQLite() {
    Exec("COMMIT");
    for (sqlite3_stmt* s : {Insert, Find, ScanId, ScanName, ScanNatural, Delete})
      sqlite3_finalize(s);
    sqlite3_close(Db);
  }
  void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
  void Prepare(const char* sql, sqlite3_stmt*& stmt) {
    sqlite3_prepare_v2(Db, sql, -1, &stmt, nullptr);
  }
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Find = nullptr;
  sqlite3_stmt* ScanId = nullptr;
  sqlite3_stmt* ScanName = nullptr;
  sqlite3_stmt* ScanNatural = nullptr;
  sqlite3_stmt* Delete = nullptr;
};

void BM_SQLite(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bench_table::TRows& rows = Rows(n);
  for (auto _ : state) {
    TFigures f;
    {
      TSQLite db;
      const int64_t bytesBefore = sqlite3_memory_used();
      auto start = Clock::now();
      for (int64_t i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        sqlite3_bind_int(db.Insert, 1, rows.Ids[at]);
        sqlite3_bind_text(db.Insert, 2, rows.Names[at].data(),
                          static_cast<int>(rows.Names[at].size()), SQLITE_STATIC);
        sqlite3_bind_int(db.Insert, 3, rows.Values[at]);
        if (sqlite3_step(db.Insert) != SQLITE_DONE) {
          state.SkipWithError("an insert failed");
          return;
        }
        sqlite3_reset(db.Insert);
      }
      f.InsertNs = NsSince(start, n);
      f.BytesPerRow =
          static_cast<double>(sqlite3_memory_used() - bytesBefore) / static_cast<double>(n);

      int64_t sum = 0;
      start = Clock::now();
      for (int32_t id : rows.Probes) {
        sqlite3_bind_int(db.Find, 1, id);
        if (sqlite3_step(db.Find) != SQLITE_ROW) {
          state.SkipWithError("a key was not found");
          return;
        }
        sum += bench_table::SQLiteReadColumns(db.Find);
        sqlite3_reset(db.Find);
      }
      f.LookupNs = NsSince(start, n);

      start = Clock::now();
      if (bench_table::SQLiteWalk(db.ScanId, sum) != n) state.SkipWithError("the scan by id missed rows");
      f.ScanIdNs = NsSince(start, n);
      start = Clock::now();
      if (bench_table::SQLiteWalk(db.ScanName, sum) != n) state.SkipWithError("the scan by name missed rows");
      f.ScanNameNs = NsSince(start, n);
      start = Clock::now();
      if (bench_table::SQLiteWalk(db.ScanNatural, sum) != n) state.SkipWithError("the scan missed rows");
      f.ScanNaturalNs = NsSince(start, n);

      start = Clock::now();
      for (int32_t id : rows.Deletes) {
        sqlite3_bind_int(db.Delete, 1, id);
        if (sqlite3_step(db.Delete) != SQLITE_DONE || sqlite3_changes(db.Db) != 1) {
          state.SkipWithError("a delete failed");
          return;
        }
        sqlite3_reset(db.Delete);
      }
      f.DeleteNs = NsSince(start, static_cast<int64_t>(rows.Deletes.size()));
      benchmark::DoNotOptimize(sum);

      Digests()[DigestKey("sqlite", n)] = {bench_table::Digest(bench_table::SQLiteReadAll(db.ScanId), false),
                                           bench_table::Digest(bench_table::SQLiteReadAll(db.ScanName), true)};
    }
    Publish(state, f);
  }
}

void RegisterSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : Sizes()) b->Arg(n);
}

BENCHMARK(BM_Ours)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

bool gMismatch = false;

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf("\nMEMORY table through the cursor vs SQLite :memory: (ns per row; ratio = ours / "
              "SQLite, goal <= 1.00)\n");
  const char* counters[] = {"insert_ns",  "lookup_ns",       "scan_id_ns",
                            "scan_name_ns", "delete_ns", "scan_natural_ns"};
  const char* labels[] = {"insert", "lookup by Id", "scan Id order", "scan Name order",
                          "delete half by Id", "(scan storage order)"};
  for (int64_t n : Sizes()) {
    const std::string ours = "BM_Ours/" + std::to_string(n) + "/iterations:1";
    const std::string peer = "BM_SQLite/" + std::to_string(n) + "/iterations:1";
    std::printf("\n%lld rows\n", static_cast<long long>(n));
    std::printf("%-21s %10s %10s %7s\n", "phase", "ours", "sqlite", "ratio");
    for (size_t i = 0; i < std::size(counters); ++i) {
      double o = 0, s = 0;
      if (!reporter.Counter(ours, counters[i], o)) continue;
      if (reporter.Counter(peer, counters[i], s))
        std::printf("%-21s %10.1f %10.1f %7.2f\n", labels[i], o, s, o / s);
      else
        std::printf("%-21s %10.1f\n", labels[i], o);
    }
    double scanId = 0, walkId = 0, scanName = 0, walkName = 0;
    if (reporter.Counter(ours, "scan_id_ns", scanId) && reporter.Counter(ours, "walk_id_ns", walkId) &&
        reporter.Counter(ours, "scan_name_ns", scanName) &&
        reporter.Counter(ours, "walk_name_ns", walkName))
      std::printf("scans over the plain leaf walk (goal <= 1.50): Id %.1f / %.1f = %.2f, Name "
                  "%.1f / %.1f = %.2f\n",
                  scanId, walkId, scanId / walkId, scanName, walkName, scanName / walkName);
    double o = 0, ob = 0, s = 0;
    if (reporter.Counter(ours, "bytes_per_row", o) &&
        reporter.Counter(ours, "bytes_per_row_blocks", ob) &&
        reporter.Counter(peer, "bytes_per_row", s))
      std::printf("bytes per row (goal: ours <= 2x SQLite's): ours %.1f (%.1f with block "
                  "overhead), SQLite %.1f, ratio %.2f\n",
                  o, ob, s, s > 0 ? ob / s : 0.0);
    const auto a = Digests().find(DigestKey("ours", n));
    const auto b = Digests().find(DigestKey("sqlite", n));
    if (a != Digests().end() && b != Digests().end()) {
      const bool sameId = a->second.first == b->second.first;
      const bool sameName = a->second.second == b->second.second;
      std::printf("after the deletes, same rows in Id order: %s, in Name order: %s\n",
                  sameId ? "yes" : "NO", sameName ? "yes" : "NO");
      gMismatch = gMismatch || !sameId || !sameName;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : (gMismatch ? 2 : 0);
}
