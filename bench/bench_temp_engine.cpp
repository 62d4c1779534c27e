// Appending and then scanning the rows of a temporary table: ours (a "TEMP" table, records kept
// in memory, and the same with every record spilled to its file), side by side with SQLite
// inserting into and scanning a TEMP table (prepared statements, one transaction; temp_store
// MEMORY beside ours in memory, FILE beside ours spilled). Rows: (Id integer, Name 12
// characters, Grp integer), N = 1M (SOWBROOK_BENCH_ROWS overrides it). Ours appends through the
// table data's InsertRecord from a cursor's record buffer, as the SQL processor fills its
// result tables, and scans through the table data's GetRecordBuffer in natural order. Each
// figure is the best of a few rounds, each on a fresh table. The summary prints rates and
// SQLite's time over ours (the goal in memory is at least 1.0).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTempEngine.h"
#include "platform/FileSystem.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kRounds = 3;

int64_t Rows() {
  if (const char* text = std::getenv("SOWBROOK_BENCH_ROWS")) return std::max(1L, std::atol(text));
  return 1000000;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The Name of row i: 12 letters.
void NameOf(int64_t i, char* out) {
  uint64_t x = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
  for (int32_t k = 0; k < 12; ++k) {
    out[k] = static_cast<char>('a' + x % 26);
    x = x / 26 + 7;
  }
}

struct TTimes {
  double Append = 1e300;
  double Scan = 1e300;
};

// Ours: a table of a "TEMP" database on the real file system.
TTimes RunOurs(int64_t rows, bool spilled) {
  TTimes best;
  for (int32_t round = 0; round < kRounds; ++round) {
    const uint64_t freeMemory = spilled ? 0 : 0xFFFFFFFFull;
    TVLMTemporaryDatabaseData db({}, PosixFileSystem(), [freeMemory] { return freeMemory; });
    TVLMTableDataRequest request;
    request.TableName = "Result";
    auto* table = static_cast<TVLMTemporaryTableData*>(db.CreateTableData(request));
    TVLMFieldDefs fields;
    auto add = [&](const char* name, TVLMAdvancedFieldType type, int32_t size) {
      TVLMFieldDef* field = fields.AddCreated();
      field->Name = name;
      field->SetFieldDefDataType(type, size);
    };
    add("Id", aftInteger, 0);
    add("Name", aftString, 12);
    add("Grp", aftInteger, 0);
    TVLMCursor cursor;
    table->CreateTable(&cursor, &fields, nullptr, nullptr);
    const TVLMFieldDefs& defs = *table->FieldDefs();
    const int32_t idAt = defs.GetDef(0)->MemoryOffset;
    const int32_t nameAt = defs.GetDef(1)->MemoryOffset;
    const int32_t grpAt = defs.GetDef(2)->MemoryOffset;
    std::vector<uint8_t> buffer(static_cast<size_t>(table->GetRecordBufferSize()), 0);
    cursor.FCurrentRecordBuffer = buffer.data();

    auto start = Clock::now();
    for (int64_t i = 0; i < rows; ++i) {
      const auto id = static_cast<int32_t>(i);
      const auto grp = static_cast<int32_t>(i % 100);
      std::memcpy(buffer.data() + idAt, &id, 4);
      NameOf(i, reinterpret_cast<char*>(buffer.data() + nameAt));
      std::memcpy(buffer.data() + grpAt, &grp, 4);
      table->InsertRecord(&cursor);
    }
    best.Append = std::min(best.Append, SecondsSince(start));

    start = Clock::now();
    cursor.InternalFirst();
    int64_t count = 0;
    int64_t sum = 0;
    while (table->GetRecordBuffer(&cursor, grmNext) == grrOK) {
      int32_t grp = 0;
      std::memcpy(&grp, buffer.data() + grpAt, 4);
      sum += grp + buffer[static_cast<size_t>(nameAt)];
      ++count;
    }
    best.Scan = std::min(best.Scan, SecondsSince(start));
    if (count != rows || sum == 0)
      std::fprintf(stderr, "ours: %lld rows scanned\n", (long long)count);
    cursor.FCurrentRecordBuffer = nullptr;
  }
  return best;
}

TTimes RunSQLite(int64_t rows, bool memory) {
  TTimes best;
  for (int32_t round = 0; round < kRounds; ++round) {
    sqlite3* db = nullptr;
    sqlite3_open("", &db);  // a private database; its TEMP tables follow temp_store
    sqlite3_exec(db, memory ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = FILE", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "CREATE TEMP TABLE result(id INTEGER, name TEXT, grp INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO result VALUES(?, ?, ?)", -1, &insert, nullptr);
    char name[12];
    auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
      NameOf(i, name);
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_text(insert, 2, name, 12, SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, static_cast<int>(i % 100));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    best.Append = std::min(best.Append, SecondsSince(start));
    sqlite3_finalize(insert);

    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, grp FROM result", -1, &scan, nullptr);
    start = Clock::now();
    int64_t count = 0;
    int64_t sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      sum += sqlite3_column_int(scan, 2) + sqlite3_column_text(scan, 1)[0];
      ++count;
    }
    best.Scan = std::min(best.Scan, SecondsSince(start));
    if (count != rows || sum == 0)
      std::fprintf(stderr, "sqlite: %lld rows scanned\n", (long long)count);
    sqlite3_finalize(scan);
    sqlite3_close(db);
  }
  return best;
}

void Report(benchmark::State& state, const TTimes& times, int64_t rows) {
  state.counters["append_s"] = times.Append;
  state.counters["scan_s"] = times.Scan;
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Ours_Memory(benchmark::State& state) {
  for (auto _ : state) Report(state, RunOurs(Rows(), false), Rows());
}
void BM_Ours_Spilled(benchmark::State& state) {
  for (auto _ : state) Report(state, RunOurs(Rows(), true), Rows());
}
void BM_SQLite_Memory(benchmark::State& state) {
  for (auto _ : state) Report(state, RunSQLite(Rows(), true), Rows());
}
void BM_SQLite_File(benchmark::State& state) {
  for (auto _ : state) Report(state, RunSQLite(Rows(), false), Rows());
}

BENCHMARK(BM_Ours_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Spilled)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_File)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf(
      "\nTEMP table, rows per second (millions) and SQLite time / ours (goal >= 1.0 in "
      "memory):\n");
  std::printf("%-9s %9s | %9s %9s %6s | %9s %9s %6s\n", "store", "rows", "app ours", "app sqlite",
              "ratio", "scan ours", "scan sqlite", "ratio");
  const struct {
    const char* Store;
    const char* Ours;
    const char* Peer;
  } pairs[] = {{"memory", "BM_Ours_Memory/iterations:1", "BM_SQLite_Memory/iterations:1"},
               {"spilled", "BM_Ours_Spilled/iterations:1", "BM_SQLite_File/iterations:1"}};
  for (const auto& p : pairs) {
    double rows = 0, oa = 0, os = 0, sa = 0, ss = 0;
    if (!reporter.Counter(p.Ours, "rows", rows) || !reporter.Counter(p.Ours, "append_s", oa) ||
        !reporter.Counter(p.Ours, "scan_s", os) || !reporter.Counter(p.Peer, "append_s", sa) ||
        !reporter.Counter(p.Peer, "scan_s", ss))
      continue;
    const double m = 1e6;
    std::printf("%-9s %9.0f | %9.2f %9.2f %6.2f | %9.2f %9.2f %6.2f\n", p.Store, rows,
                rows / oa / m, rows / sa / m, sa / oa, rows / os / m, rows / ss / m, ss / os);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
