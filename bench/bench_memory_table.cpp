// A MEMORY table through the local cursor, side by side with an SQLite ":memory:" database
// (prepared statements, one transaction) holding the same rows in the same schema: an integer
// unique key, a VARCHAR(40) with an index of its own and an integer.
//
//   ours:    Id INTEGER (unique index ById + its unique constraint), Name VARCHAR(40) (index
//            ByName), Val INTEGER
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER) with an index on
//            name: a row store plus two indexes, as ours.
//   SQLite, rowid key (for reference): id INTEGER PRIMARY KEY, the key being the row store's own
//            key, which our engine has no counterpart of.
//
// Each run inserts N rows (Ids 0..N-1 in random order, names of 8 to 40 letters, random
// values), then looks every Id up once in another random order, reading the row's fields,
// then reads every row in storage order and every row in the order of the name index. The
// cursor posts each insert as the components do (constraint check, then the insert with its
// index entries); a lookup is FindKey on ById followed by reading the record.
//
// Memory: the engine memory manager's bytes in use (user bytes, and with the manager's block
// overhead) grown by the table, over N; SQLite's sqlite3_memory_used grown by its table, over N.
//
// N: 1 000 000, or SOWBROOK_BENCH_ROWS. The cursor grows the table by MemoryTableAllocBy record
// slots at a time: the engine default, or SOWBROOK_BENCH_ALLOC_BY.
//
// Goals: SQLite's time over ours at least 1.0 for every operation; our bytes per row at most
// twice SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/VLMBase.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMScan.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point start, int64_t count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(count);
}

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtoll(text, nullptr, 10);
}

int64_t RowCount() { return std::max<int64_t>(1, EnvNumber("SOWBROOK_BENCH_ROWS", 1000000)); }

struct TRows {
  std::vector<int32_t> Ids;  // insert order
  std::vector<std::string> Names;
  std::vector<int32_t> Values;
  std::vector<int32_t> Probes;  // lookup order
};

const TRows& Rows() {
  static const TRows rows = [] {
    TRows r;
    const int64_t n = RowCount();
    std::mt19937 rng(20261210);
    for (int64_t i = 0; i < n; ++i) r.Ids.push_back(static_cast<int32_t>(i));
    std::shuffle(r.Ids.begin(), r.Ids.end(), rng);
    for (int64_t i = 0; i < n; ++i) {
      std::string name(8 + rng() % 33, ' ');
      for (char& c : name) c = static_cast<char>('a' + rng() % 26);
      r.Names.push_back(std::move(name));
      r.Values.push_back(static_cast<int32_t>(rng()));
    }
    r.Probes = r.Ids;
    std::shuffle(r.Probes.begin(), r.Probes.end(), rng);
    return r;
  }();
  return rows;
}

// The figures of one run.
struct TFigures {
  double InsertNs = 0, LookupNs = 0, ScanNs = 0, IndexScanNs = 0;
  double BytesPerRow = 0, BytesPerRowWithOverhead = 0;
};

void Publish(benchmark::State& state, const TFigures& f) {
  state.counters["insert_ns"] = f.InsertNs;
  state.counters["lookup_ns"] = f.LookupNs;
  state.counters["scan_ns"] = f.ScanNs;
  state.counters["index_scan_ns"] = f.IndexScanNs;
  state.counters["bytes_per_row"] = f.BytesPerRow;
  if (f.BytesPerRowWithOverhead > 0) state.counters["bytes_per_row_blocks"] = f.BytesPerRowWithOverhead;
}

// ---- Ours ------------------------------------------------------------------------------------

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kVal = 2;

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
    TVLMFieldDefs fields;
    AddField(fields, "Id", aftInteger, 0);
    AddField(fields, "Name", aftString, 40);
    AddField(fields, "Val", aftInteger, 0);
    TVLMIndexDefs indexes;
    AddIndex(indexes, "ById", "Id", true);
    AddIndex(indexes, "ByName", "Name", false);
    TVLMConstraintDefs constraints;
    TVLMConstraintDefUnique* unique = constraints.AddUnique();
    unique->Name = "UQ_Id";
    unique->IndexPair.Name = "ById";
    unique->Columns.push_back({"Id", -1});
    Cursor.OpenTableByFieldDefs(&fields, &indexes, &constraints);
    Buffer = Cursor.AllocateRecordBuffer();
    Key = Cursor.AllocateKeyRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  ~TOurTable() {
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.FreeRecordBuffer(Buffer);
    Cursor.FreeRecordBuffer(Key);
    Cursor.DeleteTable(false);
    Session.SetConnected(false);
  }
  static void AddField(TVLMFieldDefs& defs, const char* name, TVLMAdvancedFieldType type,
                       int32_t size) {
    TVLMFieldDef* field = defs.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(type, size);
  }
  static void AddIndex(TVLMIndexDefs& defs, const char* name, const char* field, bool unique) {
    TVLMIndexDef* def = defs.AddCreated();
    def->Name = name;
    def->Unique = unique;
    def->SetColumnCount(1);
    def->GetIndexColumn(0).FieldName = field;
  }

  bool Insert(int32_t id, const std::string& name, int32_t value) {
    Cursor.InternalInitRecord(Buffer, true);
    Cursor.SetFieldData(kId, Buffer, &id);
    Cursor.SetFieldData(kName, Buffer, name.c_str());
    Cursor.SetFieldData(kVal, Buffer, &value);
    Cursor.InternalPost(true);
    return Cursor.FStatusCode == 0;
  }
  // Reads the three fields of the current record; a checksum keeps the reads alive.
  int64_t ReadFields() {
    int32_t id = 0, value = 0;
    char name[41];
    Cursor.GetFieldData(kId, Buffer, &id);
    Cursor.GetFieldData(kName, Buffer, name);
    Cursor.GetFieldData(kVal, Buffer, &value);
    return id + value + name[0];
  }
  bool Find(int32_t id, int64_t& sum) {
    Cursor.SetFieldData(kId, Key, &id);
    if (!Cursor.FindKey(scEqual)) return false;
    if (Cursor.GetRecordBuffer(grmCurrent) != grrOK) return false;
    sum += ReadFields();
    return true;
  }
  int64_t Scan(int64_t& sum) {
    int64_t count = 0;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      sum += ReadFields();
      ++count;
    }
    return count;
  }
  void UseIndex(const char* name) {
    Cursor.SetIndexName(name);
    Cursor.SearchState.KeyRecordBuffer = Key;
    Cursor.SearchState.KeyFieldCount = 1;
    Cursor.InternalInitKeyBuffer(Key);
  }

  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  uint8_t* Buffer = nullptr;
  uint8_t* Key = nullptr;
};

void BM_Ours(benchmark::State& state) {
  const TRows& rows = Rows();
  const auto n = static_cast<int64_t>(rows.Ids.size());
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
        if (!table.Insert(rows.Ids[at], rows.Names[at], rows.Values[at])) {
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
      table.UseIndex("ById");
      start = Clock::now();
      for (int32_t id : rows.Probes) {
        if (!table.Find(id, sum)) {
          state.SkipWithError("a key was not found");
          return;
        }
      }
      f.LookupNs = NsSince(start, n);

      table.UseIndex("");
      start = Clock::now();
      if (table.Scan(sum) != n) state.SkipWithError("the scan missed rows");
      f.ScanNs = NsSince(start, n);

      table.UseIndex("ByName");
      start = Clock::now();
      if (table.Scan(sum) != n) state.SkipWithError("the index scan missed rows");
      f.IndexScanNs = NsSince(start, n);
      benchmark::DoNotOptimize(sum);
    }
    Publish(state, f);
  }
}

// ---- SQLite ----------------------------------------------------------------------------------

struct TSQLite {
  explicit TSQLite(bool rowidKey) {
    sqlite3_open(":memory:", &Db);
    Exec(rowidKey ? "CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(40), val INTEGER)"
                  : "CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
    Exec("CREATE INDEX t_name ON t(name)");
    Exec("BEGIN");
    Prepare("INSERT INTO t VALUES(?, ?, ?)", Insert);
    Prepare("SELECT id, name, val FROM t WHERE id = ?", Find);
    Prepare("SELECT id, name, val FROM t", Scan);
    Prepare("SELECT id, name, val FROM t ORDER BY name", IndexScan);
  }
  ~TSQLite() {
    Exec("COMMIT");
    for (sqlite3_stmt* s : {Insert, Find, Scan, IndexScan}) sqlite3_finalize(s);
    sqlite3_close(Db);
  }
  void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
  void Prepare(const char* sql, sqlite3_stmt*& stmt) {
    sqlite3_prepare_v2(Db, sql, -1, &stmt, nullptr);
  }
  int64_t ReadColumns(sqlite3_stmt* s) {
    const unsigned char* name = sqlite3_column_text(s, 1);
    return sqlite3_column_int(s, 0) + sqlite3_column_int(s, 2) + name[0];
  }
  int64_t Walk(sqlite3_stmt* s, int64_t& sum) {
    int64_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += ReadColumns(s);
      ++count;
    }
    sqlite3_reset(s);
    return count;
  }

  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Find = nullptr;
  sqlite3_stmt* Scan = nullptr;
  sqlite3_stmt* IndexScan = nullptr;
};

void RunSQLite(benchmark::State& state, bool rowidKey) {
  const TRows& rows = Rows();
  const auto n = static_cast<int64_t>(rows.Ids.size());
  for (auto _ : state) {
    TFigures f;
    {
      TSQLite db(rowidKey);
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
        sum += db.ReadColumns(db.Find);
        sqlite3_reset(db.Find);
      }
      f.LookupNs = NsSince(start, n);

      start = Clock::now();
      if (db.Walk(db.Scan, sum) != n) state.SkipWithError("the scan missed rows");
      f.ScanNs = NsSince(start, n);

      start = Clock::now();
      if (db.Walk(db.IndexScan, sum) != n) state.SkipWithError("the index scan missed rows");
      f.IndexScanNs = NsSince(start, n);
      benchmark::DoNotOptimize(sum);
    }
    Publish(state, f);
  }
}

void BM_SQLite(benchmark::State& state) { RunSQLite(state, false); }
void BM_SQLite_RowidKey(benchmark::State& state) { RunSQLite(state, true); }

BENCHMARK(BM_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_RowidKey)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  const char* ours = "BM_Ours/iterations:1";
  std::printf("\nMEMORY table through the cursor vs SQLite :memory:, %lld rows\n",
              static_cast<long long>(RowCount()));
  std::printf("(ns per row; ratio = SQLite's time / ours, goal >= 1.0)\n");
  std::printf("%-14s %10s | %10s %6s | %10s %6s\n", "operation", "ours", "sqlite", "ratio",
              "sqlite pk", "ratio");
  const char* counters[] = {"insert_ns", "lookup_ns", "scan_ns", "index_scan_ns"};
  const char* labels[] = {"insert", "lookup by Id", "scan natural", "scan by Name"};
  for (size_t i = 0; i < 4; ++i) {
    double o = 0, s = 0, p = 0;
    if (!reporter.Counter(ours, counters[i], o)) continue;
    reporter.Counter("BM_SQLite/iterations:1", counters[i], s);
    reporter.Counter("BM_SQLite_RowidKey/iterations:1", counters[i], p);
    std::printf("%-14s %10.1f | %10.1f %6.2f | %10.1f %6.2f\n", labels[i], o, s, s / o, p, p / o);
  }
  double o = 0, ob = 0, s = 0, p = 0;
  reporter.Counter(ours, "bytes_per_row", o);
  reporter.Counter(ours, "bytes_per_row_blocks", ob);
  reporter.Counter("BM_SQLite/iterations:1", "bytes_per_row", s);
  reporter.Counter("BM_SQLite_RowidKey/iterations:1", "bytes_per_row", p);
  std::printf("\nbytes per row (goal: ours <= 2x SQLite's)\n");
  std::printf("  ours: %.1f user bytes, %.1f with block overhead\n", o, ob);
  std::printf("  sqlite (unique key): %.1f   ours/sqlite %.2f\n", s, s > 0 ? ob / s : 0.0);
  std::printf("  sqlite (rowid key):  %.1f   ours/sqlite %.2f\n", p, p > 0 ? ob / p : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
