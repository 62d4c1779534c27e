// The compression front end against direct zlib and bzip2 calls on the same buffers.
//
// Each case runs twice: through VLMInternalCompressBuffer / VLMInternalDecompressBuffer
// ("FrontEnd") and through the libraries' one-shot calls (compress2 / uncompress,
// BZ2_bzBuffToBuffCompress / BZ2_bzBuffToBuffDecompress) into a heap buffer of the size they
// need ("Direct"). After the run a summary prints, per case, the front end's time divided by the
// direct time (goal: at most 1.05) and the compression ratio (compressed / original size).
// Run with --benchmark_repetitions=5 for steadier figures: the summary then uses the medians.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/foundation/VLMCompression.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 1 MB: half text-like rows, a quarter random bytes, a quarter runs.
const Bytes& Input() {
  // The megabyte is built once, on first use, and shared by every case; the fixed seed 42 gives
  // the same bytes on every run, so times and ratios compare across runs.
  static const Bytes data = [] {
    static const char* const kWords[] = {"sow",  "harvest", "carrot", "week",  "thin", "bean",
                                         "12",   "tomato",  "March",  "plant", "2024", ", ",
                                         "days", "variety", "notes",  ".\r\n"};
    std::mt19937 rng(42);
    Bytes d;
    // size is 1 << 20 = 1 048 576 bytes; the three stages stop at size / 2 (524 288) and size * 3
    // / 4 (786 432).
    const size_t size = 1 << 20;
    while (d.size() < size / 2) {
      const std::string w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
      d.insert(d.end(), w.begin(), w.end());
      d.push_back(' ');
    }
    while (d.size() < size * 3 / 4) d.push_back(static_cast<uint8_t>(rng()));
    while (d.size() < size) d.insert(d.end(), 1 + rng() % 500, static_cast<uint8_t>(rng()));
    // The last stage can overshoot by up to 499 bytes (a run of 1 to 500 bytes that starts just
    // below the end), so the buffer is cut back to exactly 1 MB.
    d.resize(size);
    return d;
  }();
  return data;
}

// Compresses the input once through the front end and copies the output into a vector, so the
// decompress benchmarks start from the front end's own packed form, made outside their timed
// loops.
Bytes Packed(TVLMCompressionAlgorithm algorithm, uint8_t level) {
  void* out = nullptr;
  int32_t size = 0;
  VLMInternalCompressBuffer(algorithm, level, Input().data(), static_cast<int32_t>(Input().size()),
                            out, size);
  const TVLMHeapBuffer owner(out);
  return Bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
}

// size keeps the last iteration's compressed length for the ratio counter after the loop; the
// output is freed every iteration, so allocation is part of the timed cost here as in
// DirectCompress.
void FrontEndCompress(benchmark::State& state, TVLMCompressionAlgorithm algorithm, int level) {
  const Bytes& in = Input();
  int32_t size = 0;
  for (auto _ : state) {
    void* out = nullptr;
    VLMInternalCompressBuffer(algorithm, static_cast<uint8_t>(level), in.data(),
                              static_cast<int32_t>(in.size()), out, size);
    benchmark::DoNotOptimize(out);
    SysFreeMem(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // For example, 300 000 compressed bytes from 1 048 576 give a ratio of 0.286; PrintSummary reads
  // this counter by name.
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
}

void DirectCompress(benchmark::State& state, TVLMCompressionAlgorithm algorithm, int level) {
  const Bytes& in = Input();
  size_t size = 0;
  for (auto _ : state) {
    // Any algorithm other than acaZLIB takes the bzip2 branch.
    if (algorithm == acaZLIB) {
      // compressBound is zlib's worst-case output size, so compress2 always has room; n then holds
      // the length actually written.
      uLongf n = compressBound(in.size());
      void* out = std::malloc(n);
      compress2(static_cast<Bytef*>(out), &n, in.data(), in.size(), level);
      size = n;
      benchmark::DoNotOptimize(out);
      std::free(out);
    } else {
      // bzip2's worst case is the input plus 1% plus 600 bytes: for 1 MB, 1 048 576 + 10 485 + 600
      // = 1 059 661.
      unsigned n = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
      void* out = std::malloc(n);
      // The level is passed as the block size in 100 KB units; verbosity 0 and work factor 0 take
      // bzip2's defaults.
      BZ2_bzBuffToBuffCompress(static_cast<char*>(out), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                               static_cast<unsigned>(in.size()), level, 0, 0);
      size = n;
      benchmark::DoNotOptimize(out);
      std::free(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
}

void FrontEndDecompress(benchmark::State& state, TVLMCompressionAlgorithm algorithm, int level) {
  // The level only chooses which packed form is decoded; packing happens before the loop, so only
  // decompression is timed.
  const Bytes packed = Packed(algorithm, static_cast<uint8_t>(level));
  const int32_t expected = static_cast<int32_t>(Input().size());
  for (auto _ : state) {
    void* out = nullptr;
    // size starts at the original length on every iteration, before the call.
    int32_t size = expected;
    VLMInternalDecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out,
                                size);
    benchmark::DoNotOptimize(out);
    SysFreeMem(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
}

void DirectDecompress(benchmark::State& state, TVLMCompressionAlgorithm algorithm, int level) {
  const Bytes packed = Packed(algorithm, static_cast<uint8_t>(level));
  const size_t expected = Input().size();
  for (auto _ : state) {
    // The original length is known, so the direct side allocates exactly that much; n goes in as
    // the room and comes out as the length decoded.
    void* out = std::malloc(expected);
    if (algorithm == acaZLIB) {
      uLongf n = expected;
      uncompress(static_cast<Bytef*>(out), &n, packed.data(), packed.size());
    } else {
      unsigned n = static_cast<unsigned>(expected);
      // The two zeros are the small-memory flag (off) and verbosity.
      BZ2_bzBuffToBuffDecompress(static_cast<char*>(out), &n,
                                 const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                                 static_cast<unsigned>(packed.size()), 0, 0);
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
}

// Name forms the tail of each benchmark name and the key PrintSummary looks up.
struct Case {
  const char* Name;
  TVLMCompressionAlgorithm Algorithm;
  int Level;
};
constexpr Case kCases[] = {{"zlib_1", acaZLIB, 1},
                           {"zlib_6", acaZLIB, 6},
                           {"zlib_9", acaZLIB, 9},
                           {"bzip_1", acaBZIP, 1},
                           {"bzip_9", acaBZIP, 9}};

// Front end / direct time per case and operation, and the front end's compression ratio.
void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf(
      "\nFront end / direct time (goal <= 1.05), compression ratio (compressed / original):\n");
  for (const Case& c : kCases) {
    for (const char* op : {"compress", "decompress"}) {
      const std::string suffix = std::string(op) + "/" + c.Name;
      const double front = reporter.Time("FrontEnd_" + suffix);
      const double direct = reporter.Time("Direct_" + suffix);
      // A case is skipped when either time is missing or zero, as when --benchmark_filter left one
      // side out, which also avoids dividing by zero.
      if (front <= 0 || direct <= 0) continue;
      std::printf("  %-18s %-10s overhead %.3f", c.Name, op, front / direct);
      double ratio = 0;
      // Only the compress benchmarks set a ratio counter, so the decompress lines print the
      // overhead alone.
      if (reporter.Counter("FrontEnd_" + suffix, "ratio", ratio))
        std::printf("   ratio %.3f", ratio);
      std::printf("\n");
    }
  }
}

void RegisterCases() {
  for (const Case& c : kCases) {
    const std::string name = c.Name;
    // Names follow "<FrontEnd|Direct>_<compress|decompress>/<case>", the same strings PrintSummary
    // builds; renaming one side breaks the summary's lookups.
    benchmark::RegisterBenchmark(("FrontEnd_compress/" + name).c_str(), FrontEndCompress,
                                 c.Algorithm, c.Level)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Direct_compress/" + name).c_str(), DirectCompress, c.Algorithm,
                                 c.Level)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("FrontEnd_decompress/" + name).c_str(), FrontEndDecompress,
                                 c.Algorithm, c.Level)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Direct_decompress/" + name).c_str(), DirectDecompress,
                                 c.Algorithm, c.Level)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration must come before RunBenchmarks, which runs the cases and then hands the collected
  // figures to PrintSummary.
  RegisterCases();
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
