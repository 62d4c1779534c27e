// The keyed join's look-up: the flat table of one-integer keys beside the general map of key
// vectors (its peer, the look-up joins used before), over the grid's shape: a searched side of
// 2,000 rows with unique ids, a scanned side of 30,400 rows whose keys mostly match.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/sql/VLMAOJoinKeys.h"

namespace {

constexpr int32_t kSearchedRows = 2000;
constexpr int32_t kScannedRows = 30400;

void LookUps(benchmark::State& State, bool Flat) {
  TVLMAOJoinKeys keys;
  keys.Reset(1, Flat);
  for (int32_t row = 0; row < kSearchedRows; ++row) {
    const int64_t key = int64_t{row} * 3 + 1;
    keys.Add(&key, row);
  }
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> draw(0, int64_t{kSearchedRows} * 3 + 100);
  std::vector<int64_t> probes(kScannedRows);
  for (int64_t& probe : probes) probe = draw(random);
  for (auto _ : State) {
    int64_t found = 0;
    for (const int64_t& probe : probes) {
      const std::vector<int32_t>* rows = keys.Find(&probe);
      if (rows != nullptr) found += rows->front();
    }
    benchmark::DoNotOptimize(found);
  }
  State.SetItemsProcessed(State.iterations() * kScannedRows);
}

void BM_FlatTable(benchmark::State& State) {
  LookUps(State, true);
}
void BM_GeneralMap(benchmark::State& State) {
  LookUps(State, false);
}

}  // namespace

BENCHMARK(BM_FlatTable);
BENCHMARK(BM_GeneralMap);
BENCHMARK_MAIN();
