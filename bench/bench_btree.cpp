// B-tree inserts and lookups through our node pages on the memory page manager, side by side
// with SQLite's B-tree doing the same through an index of an in-memory table (prepared
// statements, one transaction). Keys: random 32-bit integers, and short strings (12
// characters). Each run builds a fresh tree of N keys (inserts timed), then looks every key up
// once in another random order (lookups timed). Our tree keeps all its pages in one session's
// changes until the end, as SQLite keeps its transaction. The summary prints the cost per
// operation at 10K, 100K and 1M keys (which should grow like log N) and SQLite's time over ours
// (the goal is at least 1.0).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/VLMBTree.h"
#include "engine/core/VLMPage.h"
#include "platform/ByteOrder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kStringLength = 12;

double NsSince(Clock::time_point start, int64_t count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(count);
}

std::vector<int32_t> RandomInts(int64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> keys(static_cast<size_t>(n));
  for (auto& k : keys) k = static_cast<int32_t>(rng());
  return keys;
}

std::vector<std::string> RandomStrings(int64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> keys(static_cast<size_t>(n));
  for (auto& k : keys) {
    k.resize(kStringLength);
    for (char& c : k) c = static_cast<char>('a' + rng() % 26);
  }
  return keys;
}

template <class T>
std::vector<T> Shuffled(std::vector<T> v, uint32_t seed) {
  std::mt19937 rng(seed);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

// Our tree: one int32 part, or one 12-character string part.
struct TOurTree {
  explicit TOurTree(bool strings) : Source(Pages, KeyRef) {
    TVLMKeyPart part;
    part.BaseType = strings ? bftChar : bftSignedInt32;
    part.Size = strings ? kStringLength + 2 : 5;
    KeyRef.Parts = {part};
    KeyRef.KeySize = part.Size;
    KeyRef.ComparedPartCount = 1;
    KeyRef.ReferenceSize = sizeof(TVLMRecordID);
    TVLMBTreePagePtr root = Source.AddIndexPage(0);
    root->InitAsRoot();
    root->SetIsDirty(true);
    RootPageNo = root->PageNo();
    Key.resize(static_cast<size_t>(KeyRef.KeySize));
  }
  ~TOurTree() {
    Pages.ApplyChanges(0);
    Source.GetIndexPage(0, RootPageNo)->FreeAllPages(0);
    Pages.ApplyChanges(0);
  }
  const uint8_t* MakeKey(int32_t k) {
    StoreLEInt32(Key.data() + 1, k);
    return Key.data();
  }
  const uint8_t* MakeKey(const std::string& k) {
    std::memcpy(Key.data() + 1, k.data(), k.size());
    return Key.data();
  }
  template <class K>
  void Insert(const K& k, uint32_t n) {
    const TVLMRecordID rid{n, 0};
    TVLMKeyPath path;
    Source.GetIndexPage(0, RootPageNo)->InsertLeafEntry(0, MakeKey(k), path, &rid);
  }
  template <class K>
  bool Find(const K& k) {
    TVLMKeyPath path;
    return Source.GetIndexPage(0, RootPageNo)->FindByCondition(0, true, path, scEqual, MakeKey(k));
  }

  TVLMMemoryPageManager Pages;
  TVLMBTreeKeyRef KeyRef;
  TVLMBTreePageSource Source;
  int32_t RootPageNo = -1;
  std::vector<uint8_t> Key;
};

struct TSQLite {
  explicit TSQLite(bool strings) {
    sqlite3_open(":memory:", &Db);
    Exec(strings ? "CREATE TABLE t(k TEXT, v INTEGER)" : "CREATE TABLE t(k INTEGER, v INTEGER)");
    Exec("CREATE INDEX t_k ON t(k)");
    Exec("BEGIN");
    sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &InsertStmt, nullptr);
    sqlite3_prepare_v2(Db, "SELECT rowid FROM t WHERE k = ?", -1, &FindStmt, nullptr);
  }
  ~TSQLite() {
    Exec("COMMIT");
    sqlite3_finalize(InsertStmt);
    sqlite3_finalize(FindStmt);
    sqlite3_close(Db);
  }
  void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
  void Bind(sqlite3_stmt* s, int32_t k) { sqlite3_bind_int(s, 1, k); }
  void Bind(sqlite3_stmt* s, const std::string& k) {
    sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
  }
  template <class K>
  void Insert(const K& k, uint32_t n) {
    Bind(InsertStmt, k);
    sqlite3_bind_int64(InsertStmt, 2, n);
    sqlite3_step(InsertStmt);
    sqlite3_reset(InsertStmt);
  }
  template <class K>
  bool Find(const K& k) {
    Bind(FindStmt, k);
    const bool found = sqlite3_step(FindStmt) == SQLITE_ROW;
    sqlite3_reset(FindStmt);
    return found;
  }

  sqlite3* Db = nullptr;
  sqlite3_stmt* InsertStmt = nullptr;
  sqlite3_stmt* FindStmt = nullptr;
};

// Builds the tree a few times for the smaller sizes (the shared machine's noise is larger than a
// run of a few milliseconds) and keeps the best insert and lookup figures.
template <class Tree, class K>
void Run(benchmark::State& state, const std::vector<K>& keys, bool strings) {
  const auto n = static_cast<int64_t>(keys.size());
  const std::vector<K> probes = Shuffled(keys, 99);
  const int32_t rounds = n <= 10000 ? 9 : (n <= 100000 ? 3 : 1);
  for (auto _ : state) {
    double insertNs = 1e300, lookupNs = 1e300;
    for (int32_t round = 0; round < rounds; ++round) {
      Tree tree(strings);
      auto start = Clock::now();
      for (int64_t i = 0; i < n; ++i)
        tree.Insert(keys[static_cast<size_t>(i)], static_cast<uint32_t>(i + 1));
      insertNs = std::min(insertNs, NsSince(start, n));
      for (int32_t pass = 0; pass < 2; ++pass) {
        int64_t found = 0;
        start = Clock::now();
        for (const K& k : probes) found += tree.Find(k) ? 1 : 0;
        lookupNs = std::min(lookupNs, NsSince(start, n));
        if (found != n) state.SkipWithError("a key was not found");
      }
    }
    state.counters["insert_ns"] = insertNs;
    state.counters["lookup_ns"] = lookupNs;
  }
}

void BM_Ours_Int(benchmark::State& state) {
  Run<TOurTree>(state, RandomInts(state.range(0), 1), false);
}
void BM_SQLite_Int(benchmark::State& state) {
  Run<TSQLite>(state, RandomInts(state.range(0), 1), false);
}
void BM_Ours_String(benchmark::State& state) {
  Run<TOurTree>(state, RandomStrings(state.range(0), 2), true);
}
void BM_SQLite_String(benchmark::State& state) {
  Run<TSQLite>(state, RandomStrings(state.range(0), 2), true);
}

#define SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Ours_Int) SIZES;
BENCHMARK(BM_SQLite_Int) SIZES;
BENCHMARK(BM_Ours_String) SIZES;
BENCHMARK(BM_SQLite_String) SIZES;

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf("\nB-tree cost per operation (ns) and SQLite time / ours (goal >= 1.0):\n");
  std::printf("%-7s %8s | %10s %10s %6s | %10s %10s %6s\n", "keys", "N", "ins ours", "ins sqlite",
              "ratio", "look ours", "look sqlite", "ratio");
  for (const char* kind : {"Int", "String"}) {
    for (const char* n : {"10000", "100000", "1000000"}) {
      const std::string ours = std::string("BM_Ours_") + kind + "/" + n + "/iterations:1";
      const std::string peer = std::string("BM_SQLite_") + kind + "/" + n + "/iterations:1";
      double oi = 0, ol = 0, si = 0, sl = 0;
      if (!reporter.Counter(ours, "insert_ns", oi) || !reporter.Counter(ours, "lookup_ns", ol) ||
          !reporter.Counter(peer, "insert_ns", si) || !reporter.Counter(peer, "lookup_ns", sl))
        continue;
      std::printf("%-7s %8s | %10.0f %10.0f %6.2f | %10.0f %10.0f %6.2f\n", kind, n, oi, si,
                  si / oi, ol, sl, sl / ol);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
