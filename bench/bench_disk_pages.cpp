// Random page reads and writes of a 64 MB database file through the disk page manager's cache,
// plain and AES-encrypted (Rijndael-128, CBC), side by side with SQLite reading and writing the
// same amount of data through a file database: a table of 4 KB BLOB rows by integer key, read
// with a prepared SELECT and written with a prepared UPDATE (SQLite is a benchmark-only peer).
//
// Each read iteration fetches 1000 random pages (ours: GetPage/PutPage through a cache of 30
// pages, so nearly every read goes to the file; SQLite: its default cache). Each write
// iteration changes 100 random pages and commits once; both sides sync the file per commit
// (ours: fsync at the end of ApplyChanges; SQLite: WAL journal with synchronous=FULL).
// "shared" opens the database shared, where every page request re-reads the 294-byte header
// for the change counter; "exclusive" reads the header once (the header cache this measures).
// The summary prints MB/s of page data per side and the ratios (goal: ours >= 1.0x SQLite
// plain; encrypted at most 20% slower than plain).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/disk/VLMDiskEngine.h"
#include "platform/FileSystem.h"

namespace {

constexpr int32_t kPageSize = 4096;
constexpr int32_t kPages = 16384;  // 64 MB
constexpr int32_t kReadsPerIteration = 1000;
constexpr int32_t kWritesPerCommit = 100;

std::string Folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("sowbrook-bench-disk-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

TVLMCryptoInfo Crypto(bool encrypted) {
  TVLMCryptoInfo info;
  if (encrypted) {
    info.CryptoAlgorithm = craRijndael_128;
    info.CryptoMode = acmCBC;
    info.Password = "bench";
  }
  return info;
}

// Our database file with kPages data pages (pages 3 .. kPages + 2), made once per kind.
const std::string& OurFile(bool encrypted) {
  static std::string names[2];
  std::string& name = names[encrypted ? 1 : 0];
  if (!name.empty()) return name;
  name = Folder() + (encrypted ? "/aes.vdb" : "/plain.vdb");
  TVLMDiskPageManager manager(TVLMLockParams{}, PosixFileSystem());
  manager.CryptoInfo() = Crypto(encrypted);
  manager.CreateAndOpenDatabase(name, kPageSize, 8);
  const std::vector<uint8_t> data = bench_support::LcgBytes(kPageSize - 40);
  for (int32_t i = 0; i < kPages; ++i) {
    TVLMPage* page = manager.AddPage(1);
    std::memcpy(page->GetPageData(), data.data(), data.size());
    manager.PutPage(page);
    if (i % 1000 == 999) manager.ApplyChanges(1);
  }
  manager.ApplyChanges(1);
  manager.CloseDatabase();
  return name;
}

std::unique_ptr<TVLMDiskPageManager> OpenOurs(bool encrypted, bool exclusive) {
  auto manager = std::make_unique<TVLMDiskPageManager>(TVLMLockParams{}, PosixFileSystem());
  manager->CryptoInfo() = Crypto(encrypted);
  bool readOnly = false;
  manager->OpenDatabase(OurFile(encrypted), readOnly, exclusive, false);
  return manager;
}

void OurReads(benchmark::State& state, bool encrypted, bool exclusive) {
  auto manager = OpenOurs(encrypted, exclusive);
  std::mt19937 rng(1);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kReadsPerIteration; ++i) {
      TVLMPage* page = manager->GetPage(1, 3 + static_cast<int32_t>(rng() % kPages));
      sum += page->GetPageData()[static_cast<size_t>(i)];
      manager->PutPage(page);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["header_reads"] =
      static_cast<double>(manager->HeaderReadCount()) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kReadsPerIteration * (kPageSize - 40));
}

void OurWrites(benchmark::State& state, bool encrypted, bool exclusive) {
  auto manager = OpenOurs(encrypted, exclusive);
  std::mt19937 rng(2);
  uint8_t value = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kWritesPerCommit; ++i) {
      TVLMPage* page = manager->GetPage(1, 3 + static_cast<int32_t>(rng() % kPages));
      std::memset(page->GetPageData(), ++value, 64);
      page->IsDirty = true;
      manager->PutPage(page);
    }
    manager->ApplyChanges(1);
  }
  state.SetBytesProcessed(state.iterations() * kWritesPerCommit * (kPageSize - 40));
}

// ---- SQLite -------------------------------------------------------------------------------

sqlite3* OpenSQLite() {
  static bool made = false;
  const std::string name = Folder() + "/peer.sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(name.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  if (!made) {
    made = true;
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); BEGIN;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    const std::vector<uint8_t> data = bench_support::LcgBytes(kPageSize - 40);
    for (int32_t i = 0; i < kPages; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
  }
  return db;
}

void SQLiteReads(benchmark::State& state) {
  sqlite3* db = OpenSQLite();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM t WHERE id = ?", -1, &select, nullptr);
  std::mt19937 rng(1);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kReadsPerIteration; ++i) {
      sqlite3_bind_int(select, 1, static_cast<int>(rng() % kPages));
      if (sqlite3_step(select) == SQLITE_ROW)
        sum += static_cast<const uint8_t*>(sqlite3_column_blob(select, 0))[i];
      sqlite3_reset(select);
    }
  }
  benchmark::DoNotOptimize(sum);
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetBytesProcessed(state.iterations() * kReadsPerIteration * (kPageSize - 40));
}

void SQLiteWrites(benchmark::State& state) {
  sqlite3* db = OpenSQLite();
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE t SET v = ? WHERE id = ?", -1, &update, nullptr);
  std::vector<uint8_t> data = bench_support::LcgBytes(kPageSize - 40);
  std::mt19937 rng(2);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < kWritesPerCommit; ++i) {
      std::memset(data.data(), i, 64);
      sqlite3_bind_blob(update, 1, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
      sqlite3_bind_int(update, 2, static_cast<int>(rng() % kPages));
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetBytesProcessed(state.iterations() * kWritesPerCommit * (kPageSize - 40));
}

BENCHMARK_CAPTURE(OurReads, Plain_Exclusive, false, true)->Name("Read/Ours/Plain/Exclusive");
BENCHMARK_CAPTURE(OurReads, Plain_Shared, false, false)->Name("Read/Ours/Plain/Shared");
BENCHMARK_CAPTURE(OurReads, AES_Exclusive, true, true)->Name("Read/Ours/AES/Exclusive");
BENCHMARK(SQLiteReads)->Name("Read/SQLite");
BENCHMARK_CAPTURE(OurWrites, Plain_Exclusive, false, true)->Name("Write/Ours/Plain/Exclusive");
BENCHMARK_CAPTURE(OurWrites, Plain_Shared, false, false)->Name("Write/Ours/Plain/Shared");
BENCHMARK_CAPTURE(OurWrites, AES_Exclusive, true, true)->Name("Write/Ours/AES/Exclusive");
BENCHMARK(SQLiteWrites)->Name("Write/SQLite");

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  // Times are per iteration in ns: MB/s = bytes per iteration / time.
  auto rate = [&](const std::string& name, int32_t pages) {
    const double t = reporter.Time(name);
    return t > 0 ? pages * (kPageSize - 40) / t * 1e9 / (1024.0 * 1024.0) : 0.0;
  };
  std::printf("\nRandom 4 KB pages of a 64 MB file, MB/s of page data (higher is better):\n");
  std::printf("%-6s %12s %12s %12s %12s | %10s %12s %12s\n", "", "ours excl", "ours shared",
              "ours AES", "SQLite", "ours/SQL", "AES/plain", "shared/excl");
  for (const char* op : {"Read", "Write"}) {
    const int32_t pages = std::string(op) == "Read" ? kReadsPerIteration : kWritesPerCommit;
    const double plain = rate(std::string(op) + "/Ours/Plain/Exclusive", pages);
    const double shared = rate(std::string(op) + "/Ours/Plain/Shared", pages);
    const double aes = rate(std::string(op) + "/Ours/AES/Exclusive", pages);
    const double peer = rate(std::string(op) + "/SQLite", pages);
    std::printf("%-6s %12.1f %12.1f %12.1f %12.1f | %9.2fx %11.2fx %11.2fx\n", op, plain, shared,
                aes, peer, peer > 0 ? plain / peer : 0.0, plain > 0 ? aes / plain : 0.0,
                plain > 0 ? shared / plain : 0.0);
  }
  std::filesystem::remove_all(Folder());
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
