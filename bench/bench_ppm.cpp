// The PPM codec against 7-Zip's PPMd (the `7z` command of p7zip-full) on the same corpus, at
// the same model order and memory.
//
// Corpora, made by the generators the codec's tests use (tests/support/PPMCorpus.h): "text"
// (English-like prose) and "source" (C-like code), from fixed seeds; "binary" (this program's
// file, then the C++ runtime library's, 1 MB); and "mixed" (all three plus random bytes and
// long runs). For each corpus and each of the levels 1, 5 and 9:
//   PPM_encode / PPM_decode        ContextCompressBuffer / ContextDecompressBuffer in this
//                                  process, called again and again: from the second call on,
//                                  the model's arena is the thread's kept one, as for a run of
//                                  BLOB blocks.
//   PPM_encode_fresh / _decode_fresh  the same, but each call maps a fresh arena (the kept model
//                                  and block are dropped before it, untimed), as the first call
//                                  of a process or of another level does: its page faults count.
//   PPMd_encode / PPMd_decode      `7z a -m0=PPMd:o=<order>:mem=<MB>m` and `7z t` on a file of
//                                  the corpus in the temporary folder; the time is the
//                                  command's wall time, so it includes starting 7z, faulting in
//                                  its memory and reading and writing its files.
// The summary after the run prints both coded sizes (7z's "Packed Size", without its archive
// headers) and both speeds, with the ratios the goal is stated in: size ours / 7z (goal
// <= 1.02) and speed ours / 7z (goal >= 0.8), for repeated calls and for fresh-arena calls.
// The machine's load moves these figures a lot: run with --benchmark_repetitions=5 (the
// summary then uses the medians). Without the `7z` command the peer cases are skipped.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/foundation/VLMPPM.h"
#include "platform/Memory.h"
#include "tests/support/PPMCorpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& Corpus(const std::string& name) {
  static std::map<std::string, Bytes> corpora = [] {
    std::map<std::string, Bytes> m;
    m["text"] = test_support::EnglishText(2 << 20, 1);
    m["source"] = test_support::SourceText(2 << 20, 2);
    m["binary"] = test_support::CompiledBinary(1 << 20);
    Bytes mixed = test_support::EnglishText(1 << 20, 3);
    for (const Bytes& part : {test_support::SourceText(1 << 20, 4), m["binary"],
                              bench_support::LcgBytes(1 << 18, 5),
                              test_support::LongRuns(1 << 18, 6)})
      mixed.insert(mixed.end(), part.begin(), part.end());
    m["mixed"] = mixed;
    return m;
  }();
  return corpora.at(name);
}

Bytes Coded(const std::string& corpus, int level) {
  const Bytes& in = Corpus(corpus);
  const TPPMLevelModel& model = PPMLevelModel(level);
  Bytes out(in.size() + in.size() / 20 + 50);
  const int32_t n = ContextCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                          model.MemoryMB, model.Order);
  out.resize(static_cast<size_t>(n));
  return out;
}

// With `fresh`, each call first drops the arena the call before gave back (untimed).
void DropKeptArena(benchmark::State& state, bool fresh) {
  if (!fresh) return;
  state.PauseTiming();
  PPMReleaseThreadModel();
  SysTrimLargeMem();
  state.ResumeTiming();
}

void PPMEncode(benchmark::State& state, const std::string& corpus, int level, bool fresh) {
  const Bytes& in = Corpus(corpus);
  const TPPMLevelModel& model = PPMLevelModel(level);
  Bytes out(in.size() + in.size() / 20 + 50);
  int32_t n = 0;
  for (auto _ : state) {
    DropKeptArena(state, fresh);
    n = ContextCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(),
                              model.MemoryMB, model.Order);
    benchmark::DoNotOptimize(out.data());
  }
  if (n <= 0) state.SkipWithError("compression failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["size"] = n;
}

void PPMDecode(benchmark::State& state, const std::string& corpus, int level, bool fresh) {
  const Bytes& in = Corpus(corpus);
  const Bytes coded = Coded(corpus, level);
  Bytes out(in.size());
  for (auto _ : state) {
    DropKeptArena(state, fresh);
    const int32_t n = ContextDecompressBuffer(coded.data(), static_cast<int32_t>(coded.size()),
                                              out.data(), static_cast<int32_t>(out.size()));
    if (n != static_cast<int32_t>(in.size())) state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The peer through its command line.
bool PeerAvailable() {
  static const bool available = std::system("command -v 7z > /dev/null 2>&1") == 0;
  return available;
}

std::filesystem::path WorkDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "sowbrook_bench_ppm";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::filesystem::path CorpusFile(const std::string& corpus) {
  const std::filesystem::path path = WorkDir() / (corpus + ".dat");
  if (!std::filesystem::exists(path)) {
    const Bytes& data = Corpus(corpus);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  return path;
}

double RunSeconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system((command + " > /dev/null 2>&1").c_str());
  const auto stop = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(stop - start).count();
}

// "Packed Size = <n>" of the archive's one file.
int64_t PackedSize(const std::filesystem::path& archive) {
  const std::filesystem::path listing = WorkDir() / "listing.txt";
  if (std::system(("7z l -slt '" + archive.string() + "' > '" + listing.string() + "'").c_str()) !=
      0)
    return -1;
  std::ifstream in(listing);
  std::string line;
  const std::string key = "Packed Size = ";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    int64_t value = -1;
    std::from_chars(line.data() + key.size(), line.data() + line.size(), value);
    return value;
  }
  return -1;
}

std::filesystem::path Archive(const std::string& corpus, int level) {
  return WorkDir() / (corpus + "_L" + std::to_string(level) + ".7z");
}

std::string EncodeCommand(const std::string& corpus, int level) {
  const TPPMLevelModel& model = PPMLevelModel(level);
  return "7z a -t7z -bd -y -mhc=off -m0=PPMd:o=" + std::to_string(model.Order) +
         ":mem=" + std::to_string(model.MemoryMB) + "m '" + Archive(corpus, level).string() +
         "' '" + CorpusFile(corpus).string() + "'";
}

void PeerEncode(benchmark::State& state, const std::string& corpus, int level) {
  if (!PeerAvailable()) return state.SkipWithError("7z is not installed (Debian: p7zip-full)");
  const std::string command = EncodeCommand(corpus, level);
  for (auto _ : state) {
    std::filesystem::remove(Archive(corpus, level));
    const double seconds = RunSeconds(command);
    if (seconds < 0) return state.SkipWithError("7z failed");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus(corpus).size()));
  state.counters["size"] = static_cast<double>(PackedSize(Archive(corpus, level)));
}

void PeerDecode(benchmark::State& state, const std::string& corpus, int level) {
  if (!PeerAvailable()) return state.SkipWithError("7z is not installed (Debian: p7zip-full)");
  if (!std::filesystem::exists(Archive(corpus, level)) &&
      RunSeconds(EncodeCommand(corpus, level)) < 0)
    return state.SkipWithError("7z failed");
  const std::string command = "7z t -bd '" + Archive(corpus, level).string() + "'";
  for (auto _ : state) {
    const double seconds = RunSeconds(command);
    if (seconds < 0) return state.SkipWithError("7z failed");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus(corpus).size()));
}

const char* const kCorpora[] = {"text", "source", "binary", "mixed"};
const int kLevels[] = {1, 5, 9};

std::string CaseName(const char* what, const std::string& corpus, int level) {
  return std::string(what) + "/" + corpus + "/L" + std::to_string(level);
}

// The name the library reports a peer run under (it marks manual timing).
std::string PeerRunName(const char* what, const std::string& corpus, int level) {
  return CaseName(what, corpus, level) + "/manual_time";
}

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf("\nPPM against 7-Zip PPMd, same order and memory (speeds in MB/s of input; x = ours / 7z)\n");
  std::printf("%-7s %5s %9s %9s %6s | %6s %6s %5s %6s %6s %5s | %6s %5s %6s %5s\n", "corpus",
              "level", "size", "7z size", "ratio", "enc", "7z enc", "x", "dec", "7z dec", "x",
              "enc 1", "x", "dec 1", "x");
  for (const char* corpus : kCorpora) {
    for (int level : kLevels) {
      const double mb = static_cast<double>(Corpus(corpus).size()) / 1048576.0;
      // Times are in milliseconds; 0 when the run is missing.
      const auto speedOf = [&](const std::string& run) {
        const double ms = reporter.Time(run);
        return ms > 0 ? mb * 1000.0 / ms : 0.0;
      };
      const auto speed = [&](const char* what) { return speedOf(CaseName(what, corpus, level)); };
      const auto peerSpeed = [&](const char* what) {
        return speedOf(PeerRunName(what, corpus, level));
      };
      const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
      double size = 0;
      double peerSize = 0;
      reporter.Counter(CaseName("PPM_encode", corpus, level), "size", size);
      reporter.Counter(PeerRunName("PPMd_encode", corpus, level), "size", peerSize);
      const double enc = speed("PPM_encode");
      const double dec = speed("PPM_decode");
      const double peerEnc = peerSpeed("PPMd_encode");
      const double peerDec = peerSpeed("PPMd_decode");
      const double encFresh = speed("PPM_encode_fresh");
      const double decFresh = speed("PPM_decode_fresh");
      std::printf(
          "%-7s %5d %9.0f %9.0f %6.3f | %6.2f %6.2f %5.2f %6.2f %6.2f %5.2f | %6.2f %5.2f %6.2f "
          "%5.2f\n",
          corpus, level, size, peerSize, ratio(size, peerSize), enc, peerEnc, ratio(enc, peerEnc),
          dec, peerDec, ratio(dec, peerDec), encFresh, ratio(encFresh, peerEnc), decFresh,
          ratio(decFresh, peerDec));
    }
  }
  std::printf("enc 1 / dec 1: every call with a fresh arena (a first call)\n");
  std::printf("goal: size ratio <= 1.02, speed ratio (x) >= 0.80\n");
}

void RegisterCases() {
  using Fn = void (*)(benchmark::State&, const std::string&, int, bool);
  struct Ours {
    const char* Name;
    Fn Run;
    bool Fresh;
  };
  const Ours ours[] = {{"PPM_encode", PPMEncode, false},
                       {"PPM_encode_fresh", PPMEncode, true},
                       {"PPM_decode", PPMDecode, false},
                       {"PPM_decode_fresh", PPMDecode, true}};
  for (const char* corpus : kCorpora) {
    for (int level : kLevels) {
      for (const Ours& o : ours)
        benchmark::RegisterBenchmark(CaseName(o.Name, corpus, level).c_str(), o.Run,
                                     std::string(corpus), level, o.Fresh)
            ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(CaseName("PPMd_encode", corpus, level).c_str(), PeerEncode,
                                   std::string(corpus), level)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
      benchmark::RegisterBenchmark(CaseName("PPMd_decode", corpus, level).c_str(), PeerDecode,
                                   std::string(corpus), level)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCases();
  const int rc = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  std::filesystem::remove_all(WorkDir());
  return rc;
}
