// Reading a compressed BLOB back, block by block, through TVLMCompressedBLOBStream: PPM and bzip2
// against zlib on the same 1 MB of text-like bytes, with small blocks (64 bytes: 16,384 blocks, each one
// call of the codec) and large ones (100 KB). With small blocks the cost of each codec call
// beyond its bytes shows: PPM keeps its model's arena between the calls of a thread, so a block
// pays for rebuilding the model, not for taking and giving back the arena's memory; bzip2 keeps
// its work areas the same way.
//
//   Read_PPM_<block> / Read_BZIP_<block> / Read_ZLIB_<block>
//        the whole BLOB read in 64 KB pieces, block sizes 64 and 102400; the counters give the
//        stored size.
// After the run a summary prints PPM's and bzip2's time over zlib's per block size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMStreams.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& Input() {
  static const Bytes data = [] {
    static const char* const kWords[] = {"sow",  "harvest", "carrot", "week",  "thin", "bean",
                                         "12",   "tomato",  "March",  "plant", "2024", ", ",
                                         "days", "variety", "notes",  ".\r\n"};
    std::mt19937 rng(7);
    Bytes d;
    while (d.size() < (1u << 20)) {
      const std::string w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
      d.insert(d.end(), w.begin(), w.end());
      d.push_back(' ');
    }
    d.resize(1u << 20);
    return d;
  }();
  return data;
}

// The BLOB written once per algorithm and block size: its raw stream and descriptor.
struct TStoredBLOB {
  std::unique_ptr<TVLMMemoryStream> Raw = std::make_unique<TVLMMemoryStream>();
  TVLMBLOBDescriptor Descriptor;
};

TStoredBLOB Store(TVLMCompressionAlgorithm algorithm, uint8_t level, uint32_t blockSize) {
  TStoredBLOB stored;
  TVLMBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionLevel = level;
  d.BlockSize = blockSize;
  TVLMCompressedBLOBStream s(*stored.Raw, d, false, true);
  const Bytes& in = Input();
  s.Write(in.data(), static_cast<int32_t>(in.size()));
  stored.Descriptor = s.Descriptor();
  return stored;
}

void ReadBLOB(benchmark::State& state, TVLMCompressionAlgorithm algorithm, uint8_t level,
              uint32_t blockSize) {
  const TStoredBLOB stored = Store(algorithm, level, blockSize);
  Bytes piece(64 * 1024);
  for (auto _ : state) {
    TVLMCompressedBLOBStream s(*stored.Raw, stored.Descriptor, false, false);
    int64_t read = 0;
    while (const int32_t n = s.Read(piece.data(), static_cast<int32_t>(piece.size()))) read += n;
    if (read != static_cast<int64_t>(Input().size())) state.SkipWithError("short read");
    benchmark::DoNotOptimize(piece.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
  state.counters["stored"] = static_cast<double>(stored.Raw->GetSize());
}

constexpr uint32_t kBlockSizes[] = {64, 102400};

std::string CaseName(const char* algorithm, uint32_t blockSize) {
  return std::string("Read_") + algorithm + "_" + std::to_string(blockSize);
}

}  // namespace

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf(
      "\nPPM (level 2) and bzip2 (level 6) against zlib (level 6), reading a 1 MB BLOB (x = time "
      "/ zlib's time)\n");
  for (const uint32_t block : kBlockSizes) {
    const double ppm = reporter.Time(CaseName("PPM", block));
    const double bzip = reporter.Time(CaseName("BZIP", block));
    const double zlib = reporter.Time(CaseName("ZLIB", block));
    std::printf(
        "  blocks of %6u bytes: PPM %8.2f ms (x %.2f), bzip2 %8.2f ms (x %.2f), zlib %8.2f ms\n",
        block, ppm, zlib > 0 ? ppm / zlib : 0.0, bzip, zlib > 0 ? bzip / zlib : 0.0, zlib);
  }
}

int main(int argc, char** argv) {
  for (const uint32_t block : kBlockSizes) {
    benchmark::RegisterBenchmark(CaseName("PPM", block).c_str(), ReadBLOB, acaPPM, uint8_t{2},
                                 block)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(CaseName("BZIP", block).c_str(), ReadBLOB, acaBZIP, uint8_t{6},
                                 block)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(CaseName("ZLIB", block).c_str(), ReadBLOB, acaZLIB, uint8_t{6},
                                 block)
        ->Unit(benchmark::kMillisecond);
  }
  return bench_support::RunBenchmarks(argc, argv, PrintSummary);
}
