// The 8-bit collation on typical plant names, side by side with strcmp (the floor) and with the
// UTF-16 root collator of ICU (CompareStringW) on the same strings. Each benchmark compares
// every ordered pair of the list once per iteration. After the run a summary line prints the
// ratios; the goal for the 8-bit comparison is at most 4x strcmp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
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

// Compares every ordered pair of `names` once per iteration (the sum keeps the results alive).
template <class Names, class Less>
void CompareAllPairs(benchmark::State& state, const Names& names, Less less) {
  for (auto _ : state) {
    int sum = 0;
    for (const auto& a : names)
      for (const auto& b : names) sum += less(a, b);
    benchmark::DoNotOptimize(sum);
  }
  const auto n = static_cast<int64_t>(names.size());
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_Strcmp(benchmark::State& state) {
  CompareAllPairs(state, PlantNames(), [](const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
}

void BM_AnsiCompareStr(benchmark::State& state) {
  CompareAllPairs(state, PlantNames(), [](const std::string& a, const std::string& b) {
    return AnsiCompareStr(a, b) < 0;
  });
}

void BM_CompareStringA(benchmark::State& state) {
  CompareAllPairs(state, PlantNames(), [](const std::string& a, const std::string& b) {
    return CompareStringA(SORT_STRINGSORT, a.c_str(), -1, b.c_str(), -1);
  });
}

void BM_AnsiCompareText(benchmark::State& state) {
  CompareAllPairs(state, PlantNames(), [](const std::string& a, const std::string& b) {
    return AnsiCompareText(a, b) < 0;
  });
}

void BM_IcuCompareStringW(benchmark::State& state) {
  CompareAllPairs(state, WideNames(), [](const std::u16string& a, const std::u16string& b) {
    return CompareStringW(SORT_STRINGSORT, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size()));
  });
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

// Compares the two sides of every case-only pair once per iteration.
template <class Less>
void CompareCaseOnlyPairs(benchmark::State& state, Less less) {
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [a, b] : CaseOnlyPairs()) sum += less(a, b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(CaseOnlyPairs().size()));
}

void BM_Strcmp_CaseOnly(benchmark::State& state) {
  CompareCaseOnlyPairs(state, [](const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
}

void BM_AnsiCompareStr_CaseOnly(benchmark::State& state) {
  CompareCaseOnlyPairs(
      state, [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
}

BENCHMARK(BM_Strcmp);
BENCHMARK(BM_AnsiCompareStr);
BENCHMARK(BM_CompareStringA);
BENCHMARK(BM_AnsiCompareText);
BENCHMARK(BM_IcuCompareStringW);
BENCHMARK(BM_Strcmp_CaseOnly);
BENCHMARK(BM_AnsiCompareStr_CaseOnly);

// The summary line: each comparison's time over strcmp's.
void PrintRatios(const bench_support::TRunFiguresReporter& reporter) {
  auto time = [&reporter](const char* name) { return reporter.Time(name); };
  const double strcmpTime = time("BM_Strcmp");
  if (strcmpTime <= 0) return;
  std::printf(
      "ratios: AnsiCompareStr/strcmp %.2f (goal <= 4), CompareStringA/strcmp %.2f, "
      "AnsiCompareText/strcmp %.2f, ICU CompareStringW/strcmp %.2f, ICU/AnsiCompareStr %.2f\n",
      time("BM_AnsiCompareStr") / strcmpTime, time("BM_CompareStringA") / strcmpTime,
      time("BM_AnsiCompareText") / strcmpTime, time("BM_IcuCompareStringW") / strcmpTime,
      time("BM_IcuCompareStringW") / time("BM_AnsiCompareStr"));
  const double caseOnlyStrcmp = time("BM_Strcmp_CaseOnly");
  if (caseOnlyStrcmp > 0) {
    std::printf("ratios: case-only pairs AnsiCompareStr/strcmp %.2f\n",
                time("BM_AnsiCompareStr_CaseOnly") / caseOnlyStrcmp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarks(argc, argv, PrintRatios);
}
