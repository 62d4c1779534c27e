// The 8-bit collation on typical plant names, side by side with strcmp (the floor) and with the
// UTF-16 root collator of ICU (CompareStringW) on the same strings. Each benchmark compares
// every ordered pair of the list once per iteration. After the run a summary line prints the
// ratios; the goal for the 8-bit comparison is at most 4x strcmp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Collation.h"
#include "platform/Text1252.h"

namespace {

const std::vector<std::string>& PlantNames() {
  static const std::vector<std::string> names = {
      "Tomato", "Tomatillo", "Tomato, Cherry", "Lettuce", "Lettuce, Butterhead", "Lettuce, Cos", "Pea", "Peas",
      "Pea, Mangetout", "Pepper", "Pepper, Chilli", "Basil", "Beetroot", "Broad Bean", "Brussels Sprouts",
      "Cabbage", "Calabrese", "Carrot", "Cauliflower", "Celeriac", "Celery", "Chard", "Chicory", "Courgette",
      "Cucumber", "Dill", "Endive", "Fennel", "French Bean", "Garlic", "Kale", "Kohlrabi", "Leek", "Marrow",
      "Melon", "Onion", "Pak Choi", "Parsley", "Parsnip", "Potato", "Pumpkin", "Radish", "Rocket",
      "Runner Bean", "Salsify", "Shallot", "Spinach", "Squash", "Swede", "Sweetcorn", "Turnip",
      "Pe-tsai", "Mizuna", "Corn Salad", "Rhubarb", "Sorrel", "Artichoke", "Asparagus", "Aubergine",
      "B\xE4rlauch", "Feldsalat", "Gr\xFCnkohl", "Kn\xF6llchen", "Stra\xDF" "enbohne", "Ma\xEFs", "Pur\xE9" "e",
  };
  return names;
}

const std::vector<std::u16string>& WideNames() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> w;
    for (const std::string& s : PlantNames()) w.push_back(AnsiToWide(s));
    return w;
  }();
  return names;
}

int64_t PairCount() {
  const auto n = static_cast<int64_t>(PlantNames().size());
  return n * n;
}

void BM_Strcmp(benchmark::State& state) {
  const auto& names = PlantNames();
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& a : names)
      for (const std::string& b : names) sum += std::strcmp(a.c_str(), b.c_str()) < 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * PairCount());
}

void BM_AnsiCompareStr(benchmark::State& state) {
  const auto& names = PlantNames();
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& a : names)
      for (const std::string& b : names) sum += AnsiCompareStr(a, b) < 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * PairCount());
}

void BM_CompareStringA(benchmark::State& state) {
  const auto& names = PlantNames();
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& a : names)
      for (const std::string& b : names) sum += CompareStringA(SORT_STRINGSORT, a.c_str(), -1, b.c_str(), -1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * PairCount());
}

void BM_AnsiCompareText(benchmark::State& state) {
  const auto& names = PlantNames();
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& a : names)
      for (const std::string& b : names) sum += AnsiCompareText(a, b) < 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * PairCount());
}

void BM_IcuCompareStringW(benchmark::State& state) {
  const auto& names = WideNames();
  for (auto _ : state) {
    int sum = 0;
    for (const std::u16string& a : names)
      for (const std::u16string& b : names)
        sum += CompareStringW(SORT_STRINGSORT, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * PairCount());
}

// Pairs that differ only in case (every name against its upper-cased self): the comparison
// must look at all three levels.
const std::vector<std::pair<std::string, std::string>>& CaseOnlyPairs() {
  static const std::vector<std::pair<std::string, std::string>> pairs = [] {
    std::vector<std::pair<std::string, std::string>> p;
    for (const std::string& s : PlantNames()) p.emplace_back(s, AnsiUpperCase(s));
    return p;
  }();
  return pairs;
}

void BM_Strcmp_CaseOnly(benchmark::State& state) {
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [a, b] : CaseOnlyPairs()) sum += std::strcmp(a.c_str(), b.c_str()) < 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(CaseOnlyPairs().size()));
}

void BM_AnsiCompareStr_CaseOnly(benchmark::State& state) {
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [a, b] : CaseOnlyPairs()) sum += AnsiCompareStr(a, b) < 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(CaseOnlyPairs().size()));
}

BENCHMARK(BM_Strcmp);
BENCHMARK(BM_AnsiCompareStr);
BENCHMARK(BM_CompareStringA);
BENCHMARK(BM_AnsiCompareText);
BENCHMARK(BM_IcuCompareStringW);
BENCHMARK(BM_Strcmp_CaseOnly);
BENCHMARK(BM_AnsiCompareStr_CaseOnly);

// Keeps the time per iteration of every benchmark for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    auto time = [&](const char* name) {
      const auto it = FTimes.find(name);
      return it == FTimes.end() ? 0.0 : it->second;
    };
    const double strcmpTime = time("BM_Strcmp");
    if (strcmpTime <= 0) return;
    std::printf("ratios: AnsiCompareStr/strcmp %.2f (goal <= 4), CompareStringA/strcmp %.2f, "
                "AnsiCompareText/strcmp %.2f, ICU CompareStringW/strcmp %.2f, ICU/AnsiCompareStr %.2f\n",
                time("BM_AnsiCompareStr") / strcmpTime, time("BM_CompareStringA") / strcmpTime,
                time("BM_AnsiCompareText") / strcmpTime, time("BM_IcuCompareStringW") / strcmpTime,
                time("BM_IcuCompareStringW") / time("BM_AnsiCompareStr"));
    const double caseOnlyStrcmp = time("BM_Strcmp_CaseOnly");
    if (caseOnlyStrcmp > 0) {
      std::printf("ratios: case-only pairs AnsiCompareStr/strcmp %.2f\n", time("BM_AnsiCompareStr_CaseOnly") / caseOnlyStrcmp);
    }
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
