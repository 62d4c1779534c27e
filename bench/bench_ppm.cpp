// The PPM codec against 7-Zip's PPMd (the `7z` command of p7zip-full) on the same corpus, at
// the same model order and memory.
//
// Corpora: "text" (English-like prose) and "source" (C-like code), generated from fixed seeds;
// "binary" (this program's file, then the C++ runtime library's, 1 MB); and "mixed" (all three
// plus random bytes and long runs). For each corpus and each of the levels 1, 5 and 9, four
// benchmarks run: PPM_encode / PPM_decode (ContextCompressBuffer / ContextDecompressBuffer in
// this process) and PPMd_encode / PPMd_decode (`7z a -m0=PPMd:o=<order>:mem=<MB>m` and `7z t`
// on a file of the corpus in the temporary folder; the time is the command's wall time, so
// it includes starting 7z and reading and writing its files, which favours us slightly).
// The summary after the run prints both coded sizes (7z's "Packed Size", without its archive
// headers) and both speeds, with the ratios the goal is stated in: size ours / 7z (goal
// <= 1.02) and speed ours / 7z (goal >= 0.8).
// Without the `7z` command the peer cases are skipped with a note.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/VLMPPM.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

Bytes Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",      "of",     "and",    "to",      "in",      "a",      "is",      "that",  "for",
      "it",       "as",     "was",    "with",    "be",      "by",     "on",      "not",   "he",
      "this",     "are",    "or",     "his",     "from",    "at",     "which",   "seeds", "garden",
      "sow",      "early",  "spring", "carrots", "beans",   "water",  "weather", "frost", "planted",
      "rows",     "soil",   "warm",   "summer",  "harvest", "leaves", "thinly",  "deep",  "between",
      "tomatoes", "should", "be",     "sown",    "indoors", "weeks",  "before",  "last"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const uint32_t r = rng() % 1000;
    Append(out, kWords[(r * r / 1000) * kCount / 1000]);
    const uint32_t p = rng() % 100;
    Append(out, p < 7 ? ".\r\n" : p < 12 ? ", " : " ");
  }
  out.resize(size);
  return out;
}

Bytes Source(size_t size, uint32_t seed) {
  static const char* const kIdents[] = {"count",  "index",    "buffer", "FSize",  "result", "value",
                                        "Stream", "position", "data",   "length", "offset"};
  std::mt19937 rng(seed);
  Bytes out;
  int depth = 1;
  while (out.size() < size) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    const std::string a = kIdents[rng() % 11];
    const std::string b = kIdents[rng() % 11];
    switch (rng() % 5) {
      case 0:
        line += "int32_t " + a + " = " + b + " + " + std::to_string(rng() % 4096) + ";";
        break;
      case 1:
        line += "if (" + a + " < " + b + ") {";
        ++depth;
        break;
      case 2:
        line += depth > 1 ? (--depth, "}") : "return " + a + ";";
        break;
      case 3:
        line += a + "->" + b + "(" + std::to_string(rng() % 100) + ", " + a + ");";
        break;
      default:
        line += "// " + a + " holds the " + b + " of the block";
        break;
    }
    Append(out, line + "\n");
  }
  out.resize(size);
  return out;
}

// Machine code, tables and strings: this program's file, then the C++ library's.
Bytes Binary(size_t size) {
  Bytes out;
  for (const char* path : {"/proc/self/exe", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"}) {
    std::ifstream in(path, std::ios::binary);
    for (std::istreambuf_iterator<char> it(in), end; it != end && out.size() < size; ++it)
      out.push_back(static_cast<uint8_t>(*it));
  }
  return out;
}

const Bytes& Corpus(const std::string& name) {
  static std::map<std::string, Bytes> corpora = [] {
    std::map<std::string, Bytes> m;
    m["text"] = Text(2 << 20, 1);
    m["source"] = Source(2 << 20, 2);
    m["binary"] = Binary(1 << 20);
    Bytes mixed = Text(1 << 20, 3);
    const Bytes s = Source(1 << 20, 4);
    mixed.insert(mixed.end(), s.begin(), s.end());
    mixed.insert(mixed.end(), m["binary"].begin(), m["binary"].end());
    std::mt19937 rng(5);
    for (int i = 0; i < (1 << 18); ++i) mixed.push_back(static_cast<uint8_t>(rng()));
    while (mixed.size() < (13u << 18))
      mixed.insert(mixed.end(), 1 + rng() % 3000, static_cast<uint8_t>(rng()));
    m["mixed"] = mixed;
    return m;
  }();
  return corpora.at(name);
}

struct Figures {
  double EncodeSeconds = 0;
  double DecodeSeconds = 0;
  int64_t Size = 0;
};
// Key: "<corpus>/L<level>/<coder>", coder "PPM" or "PPMd".
std::map<std::string, Figures> gFigures;

std::string Key(const std::string& corpus, int level, const char* coder) {
  return corpus + "/L" + std::to_string(level) + "/" + coder;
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

void PPMEncode(benchmark::State& state, const std::string& corpus, int level) {
  const Bytes& in = Corpus(corpus);
  const TPPMLevelModel& model = PPMLevelModel(level);
  Bytes out(in.size() + in.size() / 20 + 50);
  int32_t n = 0;
  for (auto _ : state) {
    n = ContextCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.data(),
                              model.MemoryMB, model.Order);
    benchmark::DoNotOptimize(out.data());
  }
  if (n <= 0) state.SkipWithError("compression failed");
  Figures& f = gFigures[Key(corpus, level, "PPM")];
  f.Size = n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["size"] = n;
}

void PPMDecode(benchmark::State& state, const std::string& corpus, int level) {
  const Bytes& in = Corpus(corpus);
  const Bytes coded = Coded(corpus, level);
  Bytes out(in.size());
  for (auto _ : state) {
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
  Figures& f = gFigures[Key(corpus, level, "PPMd")];
  f.Size = PackedSize(Archive(corpus, level));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus(corpus).size()));
  state.counters["size"] = static_cast<double>(f.Size);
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

// Keeps the mean time per iteration of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      // Registered as "<coder>_<encode|decode>/<corpus>/L<level>".
      const std::string& name = run.run_name.function_name;
      const size_t slash = name.find('/');
      const std::string head = name.substr(0, slash);
      const std::string rest = name.substr(slash + 1);
      const std::string coder = head.substr(0, head.find('_'));
      const bool encode = head.find("encode") != std::string::npos;
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      Figures& f = gFigures[rest + "/" + coder];
      (encode ? f.EncodeSeconds : f.DecodeSeconds) = seconds;
    }
  }
};

const char* const kCorpora[] = {"text", "source", "binary", "mixed"};
const int kLevels[] = {1, 5, 9};

void PrintSummary() {
  std::printf("\nPPM against 7-Zip PPMd, same order and memory (speeds in MB/s of input)\n");
  std::printf("%-12s %8s %10s %10s %6s %9s %9s %6s %9s %9s %6s\n", "corpus", "level", "size",
              "7z size", "ratio", "enc", "7z enc", "x", "dec", "7z dec", "x");
  for (const char* corpus : kCorpora) {
    for (int level : kLevels) {
      const Figures& ours = gFigures[Key(corpus, level, "PPM")];
      const Figures& peer = gFigures[Key(corpus, level, "PPMd")];
      const double mb = static_cast<double>(Corpus(corpus).size()) / 1048576.0;
      const auto speed = [mb](double seconds) { return seconds > 0 ? mb / seconds : 0.0; };
      const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
      std::printf("%-12s %8d %10lld %10lld %6.3f %9.2f %9.2f %6.2f %9.2f %9.2f %6.2f\n", corpus,
                  level, static_cast<long long>(ours.Size), static_cast<long long>(peer.Size),
                  ratio(static_cast<double>(ours.Size), static_cast<double>(peer.Size)),
                  speed(ours.EncodeSeconds), speed(peer.EncodeSeconds),
                  ratio(peer.EncodeSeconds, ours.EncodeSeconds), speed(ours.DecodeSeconds),
                  speed(peer.DecodeSeconds), ratio(peer.DecodeSeconds, ours.DecodeSeconds));
    }
  }
  std::printf("goal: size ratio <= 1.02, speed ratio (x) >= 0.80\n");
}

void RegisterCases() {
  for (const char* corpus : kCorpora) {
    for (int level : kLevels) {
      const std::string suffix = std::string("/") + corpus + "/L" + std::to_string(level);
      benchmark::RegisterBenchmark(("PPM_encode" + suffix).c_str(), PPMEncode, std::string(corpus),
                                   level)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
      benchmark::RegisterBenchmark(("PPMd_encode" + suffix).c_str(), PeerEncode,
                                   std::string(corpus), level)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(0.5);
      benchmark::RegisterBenchmark(("PPM_decode" + suffix).c_str(), PPMDecode, std::string(corpus),
                                   level)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
      benchmark::RegisterBenchmark(("PPMd_decode" + suffix).c_str(), PeerDecode,
                                   std::string(corpus), level)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(0.5);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary();
  std::filesystem::remove_all(WorkDir());
  benchmark::Shutdown();
  return 0;
}
