// Page allocation and release through the free-space manager (the PFS, GAM and SGAM bitmaps),
// at files of 10K, 100K and 1M pages, beside SQLite's freelist as the reference figure
// (SQLite is a benchmark-only peer; no peer has this exact layer).
//
// Ours: a database of 4 KB pages (8 pages per extent: 32448 pages per PFS page, 259584 per
// interval), opened shared, so that every operation takes the free-space lock byte and re-reads
// the header as it does between processes. Only the bitmap pages are ever written, so the file
// is sparse: 1M pages are 4 GB on paper and a few hundred KB on the disk.
//   Fill/Ours/N:  N requests on a new file (each appends a page); time per request.
//   Churn/Ours/N: on a file of N pages in use, each iteration frees 1000 random pages in random
//                 order and requests 1000 (they fill the holes, lowest first); time per
//                 operation.
// SQLite: a file database of 512-byte pages with rows of one page each (a 400-byte BLOB under
// an integer key), synchronous=OFF and the WAL journal, every statement its own transaction
// (our operations, too, are on disk at once without a sync). 1M rows make a 0.5 GB file.
//   Fill/SQLite/N:  N inserts.   Churn/SQLite/N: 1000 deletes of random rows, 1000 inserts
//                   (the freed pages come back from the freelist).
// The summary prints microseconds per operation and ours / SQLite. The goal: our cost per
// operation stays flat from 10K to 1M pages.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/disk/VLMDiskEngine.h"
#include "platform/FileSystem.h"

namespace {

constexpr int32_t kChurn = 1000;
const int64_t kSizes[] = {10000, 100000, 1000000};

std::string Folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("sowbrook-bench-fsm-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

struct TFolderCleanup {
  ~TFolderCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
};

// ---- Ours ----------------------------------------------------------------------------------

std::unique_ptr<TVLMDiskPageManager> OpenOurs(const std::string& name) {
  auto manager = std::make_unique<TVLMDiskPageManager>(TVLMLockParams{}, PosixFileSystem());
  bool readOnly = false;
  manager->OpenDatabase(name, readOnly, false, false);
  return manager;
}

// A new file of 3 + n pages, every page in use.
std::string MakeOurs(int64_t n, const std::string& name) {
  {
    TVLMDiskPageManager manager(TVLMLockParams{}, PosixFileSystem());
    manager.CreateAndOpenDatabase(name, 4096, 8);
  }
  auto manager = OpenOurs(name);
  for (int64_t i = 0; i < n; ++i) manager->DirectAddPage();
  return name;
}

void OurFill(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = Folder() + "/fill.vdb";
    {
      TVLMDiskPageManager manager(TVLMLockParams{}, PosixFileSystem());
      manager.CreateAndOpenDatabase(name, 4096, 8);
    }
    auto manager = OpenOurs(name);
    state.ResumeTiming();
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(manager->DirectAddPage());
    state.PauseTiming();
    manager.reset();
    std::filesystem::remove(name);
    state.ResumeTiming();
  }
  state.counters["us_per_op"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OurChurn(benchmark::State& state) {
  const int64_t n = state.range(0);
  static std::map<int64_t, std::string> files;
  if (files.count(n) == 0) files[n] = MakeOurs(n, Folder() + "/churn" + std::to_string(n) + ".vdb");
  auto manager = OpenOurs(files[n]);
  std::mt19937 random(n);
  // Pages in use: 3 .. n + 2 (no PFS page lies among them below 32448; above, skip them).
  const auto pageOf = [&] {
    int64_t p;
    do p = 3 + static_cast<int64_t>(random() % static_cast<uint32_t>(n));
    while (p % 32448 == 0 || p % 259584 == 1 || p % 259584 == 2);
    return static_cast<int32_t>(p);
  };
  std::vector<int32_t> victims;
  for (auto _ : state) {
    state.PauseTiming();
    victims.resize(kChurn);
    for (auto& v : victims) v = pageOf();
    std::sort(victims.begin(), victims.end());
    victims.erase(std::unique(victims.begin(), victims.end()), victims.end());
    std::shuffle(victims.begin(), victims.end(), random);
    state.ResumeTiming();
    for (const int32_t p : victims) manager->FreeSpaceManager()->FreePage(p);
    for (size_t i = 0; i < victims.size(); ++i) benchmark::DoNotOptimize(manager->DirectAddPage());
    state.counters["ops"] += static_cast<double>(2 * victims.size());
  }
  state.counters["us_per_op"] = benchmark::Counter(
      state.counters["ops"], benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- SQLite --------------------------------------------------------------------------------

sqlite3* OpenSQLite(const std::string& name) {
  sqlite3* db = nullptr;
  sqlite3_open(name.c_str(), &db);
  sqlite3_exec(db, "PRAGMA page_size=512; PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;",
               nullptr, nullptr, nullptr);
  return db;
}

const std::vector<uint8_t>& Row() {
  static const std::vector<uint8_t> row = bench_support::LcgBytes(400);
  return row;
}

// Inserts rows first .. first + count - 1, each in its own transaction unless `batch`.
void InsertRows(sqlite3* db, int64_t first, int64_t count, bool batch) {
  if (batch) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  for (int64_t i = first; i < first + count; ++i) {
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_bind_blob(insert, 2, Row().data(), static_cast<int>(Row().size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (batch) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void SQLiteFill(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = Folder() + "/fill.sqlite";
    sqlite3* db = OpenSQLite(name);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    InsertRows(db, 0, n, false);
    state.PauseTiming();
    sqlite3_close(db);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(name + suffix);
    state.ResumeTiming();
  }
  state.counters["us_per_op"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SQLiteChurn(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string name = Folder() + "/churn" + std::to_string(n) + ".sqlite";
  static std::map<int64_t, bool> made;
  sqlite3* db = OpenSQLite(name);
  if (!made[n]) {
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    InsertRows(db, 0, n, true);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    made[n] = true;
  }
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM t WHERE id = ?", -1, &remove, nullptr);
  std::mt19937 random(n);
  std::vector<int64_t> rows(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = i;
  int64_t next = n;  // new rows get new keys; the pages come from the freelist
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int64_t> victims;
    for (int32_t i = 0; i < kChurn; ++i) {
      const size_t at = random() % rows.size();
      victims.push_back(rows[at]);
      rows[at] = rows.back();
      rows.pop_back();
    }
    state.ResumeTiming();
    for (const int64_t id : victims) {
      sqlite3_bind_int64(remove, 1, id);
      sqlite3_step(remove);
      sqlite3_reset(remove);
    }
    InsertRows(db, next, kChurn, false);
    state.PauseTiming();
    for (int32_t i = 0; i < kChurn; ++i) rows.push_back(next + i);
    next += kChurn;
    state.ResumeTiming();
    state.counters["ops"] += 2 * kChurn;
  }
  sqlite3_finalize(remove);
  sqlite3_close(db);
  state.counters["us_per_op"] = benchmark::Counter(
      state.counters["ops"], benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(OurFill)->Name("Fill/Ours")->Apply(Sizes)->Iterations(1);
BENCHMARK(SQLiteFill)->Name("Fill/SQLite")->Apply(Sizes)->Iterations(1);
BENCHMARK(OurChurn)->Name("Churn/Ours")->Apply(Sizes);
BENCHMARK(SQLiteChurn)->Name("Churn/SQLite")->Apply(Sizes);

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf("\nMicroseconds per operation (lower is better):\n");
  std::printf("%-6s %9s %12s %12s %8s\n", "", "pages", "ours", "SQLite", "ratio");
  for (const char* kind : {"Fill", "Churn"}) {
    for (const int64_t n : kSizes) {
      double ours = 0;
      double peer = 0;
      const std::string suffix = "/" + std::to_string(n);
      const std::string oursName = std::string(kind) + "/Ours" + suffix;
      const std::string peerName = std::string(kind) + "/SQLite" + suffix;
      const std::string runs = std::string(kind) == "Fill" ? "/iterations:1" : "";
      const bool haveOurs = reporter.Counter(oursName + runs, "us_per_op", ours);
      const bool havePeer = reporter.Counter(peerName + runs, "us_per_op", peer);
      std::printf("%-6s %9lld %12.2f %12.2f %7.2fx\n", kind, static_cast<long long>(n),
                  haveOurs ? ours * 1e6 : 0.0, havePeer ? peer * 1e6 : 0.0,
                  haveOurs && havePeer && peer > 0 ? ours / peer : 0.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TFolderCleanup cleanup;
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
