// Building a memory stream out of many small writes, as the engine writes its structures field
// by field through SaveDataToStream.
//
//   VLMMemoryStream   the engine's memory stream (geometric capacity, engine memory manager)
//   TMemoryStream     the class library's memory stream on the general heap: the peer
//   ExactSize         the engine stream refitted to the exact size before every write, i.e. one
//                     reallocation per write (what the stream did before its capacity grew
//                     geometrically)
// Each appends 64-byte records up to the size in the argument. The summary prints the engine
// stream's time per byte over the peer's, and the exact-size variant's over the engine stream's
// (the medians when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/foundation/VLMStreams.h"

namespace {

constexpr int32_t kRecord = 64;
const uint8_t kBytes[kRecord] = {1, 2, 3};

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.range(0) * static_cast<int64_t>(state.iterations()));
}

// A new stream of the class built from records up to the size in the argument.
template <class TMemoryStreamClass>
void AppendRecords(benchmark::State& state) {
  const auto total = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TMemoryStreamClass s;
    for (int32_t n = 0; n < total; n += kRecord) SaveDataToStream(kBytes, kRecord, s, 10000);
    benchmark::DoNotOptimize(s.Memory());
  }
  SetBytes(state);
}

void BM_VLMMemoryStream(benchmark::State& state) {
  AppendRecords<TVLMMemoryStream>(state);
}
void BM_TMemoryStream(benchmark::State& state) {
  AppendRecords<TMemoryStream>(state);
}

void BM_ExactSize(benchmark::State& state) {
  const auto total = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TVLMMemoryStream s;
    for (int32_t n = 0; n < total; n += kRecord) {
      s.SetSize(int64_t{n} + kRecord);
      s.SetPosition(n);
      SaveDataToStream(kBytes, kRecord, s, 10000);
    }
    benchmark::DoNotOptimize(s.Memory());
  }
  SetBytes(state);
}

BENCHMARK(BM_VLMMemoryStream)->Arg(256 << 10)->Arg(8 << 20);
BENCHMARK(BM_TMemoryStream)->Arg(256 << 10)->Arg(8 << 20);
BENCHMARK(BM_ExactSize)->Arg(256 << 10);

// The summary: the runs' real times compared at equal sizes (so per byte as well).
void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  for (const std::string size : {"262144", "8388608"}) {
    const double own = reporter.Time("BM_VLMMemoryStream/" + size);
    const double peer = reporter.Time("BM_TMemoryStream/" + size);
    if (own > 0 && peer > 0)
      std::printf("%s bytes: VLMMemoryStream / TMemoryStream time = %.2f\n", size.c_str(),
                  own / peer);
  }
  const double own = reporter.Time("BM_VLMMemoryStream/262144");
  const double exact = reporter.Time("BM_ExactSize/262144");
  if (own > 0 && exact > 0)
    std::printf("262144 bytes: exact-size reallocation / geometric growth time = %.1f\n",
                exact / own);
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
