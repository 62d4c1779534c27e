// Helpers shared by the benchmark programs: deterministic input bytes, a stand-alone timing of a
// run for the side-by-side summaries, a reporter that keeps each run's figures for them, and
// the programs' main.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// `size` bytes from a fixed linear congruential sequence (the top byte of each step).
inline std::vector<uint8_t> LcgBytes(size_t size, uint32_t seed = 12345) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed;
  for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return bytes;
}

// The clock of the side-by-side phases: the processor time of the process, so that on a shared
// machine the time spent waiting for a processor does not count. Both sides of a comparison are
// timed with it, in the same process.
struct TPhaseClock {
  using time_point = std::clock_t;
  static time_point now() { return std::clock(); }
};

// Nanoseconds per item since `start` of TPhaseClock.
inline double NsPerItemSince(TPhaseClock::time_point start, int64_t count) {
  return static_cast<double>(std::clock() - start) * 1e9 / CLOCKS_PER_SEC /
         static_cast<double>(std::max<int64_t>(count, 1));
}

// The measurements of one phase over the repetitions of a run: the summaries report the median
// and, as the spread, the smallest and the largest.
class TSamples {
 public:
  void Add(double value) { FValues.push_back(value); }
  bool Empty() const { return FValues.empty(); }
  size_t Count() const { return FValues.size(); }
  // The middle value (the mean of the two middle ones for an even count); 0 when there is none.
  double Median() const {
    if (FValues.empty()) return 0;
    std::vector<double> sorted = FValues;
    std::sort(sorted.begin(), sorted.end());
    const size_t half = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
  }
  double Min() const {
    return FValues.empty() ? 0 : *std::min_element(FValues.begin(), FValues.end());
  }
  double Max() const {
    return FValues.empty() ? 0 : *std::max_element(FValues.begin(), FValues.end());
  }

 private:
  std::vector<double> FValues;
};

// Runs the steps once each, in the `variant`-th of their orders (modulo the number of orders,
// the orders taken as std::next_permutation gives them). Repeated measurements pass 0, 1, 2, ...
// so that over a whole cycle every step runs first, and right after every other step, equally
// often: no side always meets the processor's caches cold, or warmed by another over the same rows.
inline void RunInOrder(const std::vector<std::function<void()>>& steps, size_t variant) {
  std::vector<size_t> order(steps.size());
  size_t orders = 1;
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    orders *= i + 1;
  }
  for (size_t i = 0; i < variant % orders; ++i) std::next_permutation(order.begin(), order.end());
  for (size_t i : order) steps[i]();
}

// The table sizes a benchmark runs at: the comma-separated list in SOWBROOK_BENCH_SIZES, else
// `defaults`.
inline std::vector<int64_t> SizesFromEnvironment(std::vector<int64_t> defaults) {
  std::vector<int64_t> sizes;
  if (const char* text = std::getenv("SOWBROOK_BENCH_SIZES")) {
    for (const char* p = text; *p != 0;) {
      char* end = nullptr;
      const long long n = std::strtoll(p, &end, 10);
      if (end == p) break;
      if (n > 0) sizes.push_back(n);
      p = *end == ',' ? end + 1 : end;
    }
  }
  return sizes.empty() ? defaults : sizes;
}

// The number in the environment variable `name` when it is set to one above 0, else
// `fallback`.
inline int64_t PositiveFromEnvironment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const long long n = std::strtoll(text, nullptr, 10);
  return n > 0 ? n : fallback;
}

// Rounds of a table benchmark at `rows` rows: SOWBROOK_BENCH_ROUNDS when set, else 9 at up to
// 10 000 rows, 5 up to 100 000 and 3 beyond (a median of three, so that one disturbed sample
// never stands for the size on its own).
inline int64_t RoundsFromEnvironment(int64_t rows) {
  return PositiveFromEnvironment("SOWBROOK_BENCH_ROUNDS", rows <= 10000    ? 9
                                                          : rows <= 100000 ? 5
                                                                           : 3);
}

// Repeated scans per round at `rows` rows: 10 up to 30 000 rows, fewer above, at least one.
inline int64_t ScansPerRound(int64_t rows) {
  return std::max<int64_t>(1, std::min<int64_t>(10, 300000 / rows));
}

// Nanoseconds per call of `run`: after one warm-up call, the best of 7 rounds of about 40 ms.
inline double NsPerRun(const std::function<void()>& run) {
  using Clock = std::chrono::steady_clock;
  run();
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    int count = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
      run();
      ++count;
      now = Clock::now();
    } while (now - start < std::chrono::milliseconds(40));
    best = std::min(best, std::chrono::duration<double, std::nano>(now - start).count() / count);
  }
  return best;
}

// Prints the usual console table and keeps, per run name ("BM_Strcmp", "Ours/MD5",
// "BM_TMemoryStream/262144"), the run's adjusted real time (in the benchmark's time unit) and
// its counters, for a summary printed after the runs. A run that failed is not kept; with
// --benchmark_repetitions the median stands for the name.
class TRunFiguresReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.str();
      if (!median && FFromMedian.count(name) != 0) continue;
      if (median) FFromMedian[name] = true;
      FTimes[name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) FCounters[name][counter] = value.value;
    }
  }

  // The time of the run, 0 when there is none.
  double Time(const std::string& name) const {
    const auto it = FTimes.find(name);
    return it == FTimes.end() ? 0.0 : it->second;
  }
  // True when the run has the counter; its value is then in `value`.
  bool Counter(const std::string& name, const std::string& counter, double& value) const {
    const auto run = FCounters.find(name);
    if (run == FCounters.end()) return false;
    const auto it = run->second.find(counter);
    if (it == run->second.end()) return false;
    value = it->second;
    return true;
  }

 private:
  std::map<std::string, double> FTimes;
  std::map<std::string, std::map<std::string, double>> FCounters;
  std::map<std::string, bool> FFromMedian;
};

// The main of a benchmark program: runs the registered benchmarks with the figures reporter,
// then prints the program's summary from it. Returns 1 for arguments the library does not know.
inline int RunBenchmarks(int argc, char** argv,
                         const std::function<void(const TRunFiguresReporter&)>& printSummary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRunFiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary(reporter);
  return 0;
}

}  // namespace bench_support
