// The schedule grid's fill alone, through the query component on a plain database file: the
// application's schema (app/data/schema.sql) with a large garden's rows (500 plants, 2,000
// varieties, four to a plant, the four activity kinds and 30,400 schedule rows, half of them a
// plant's and half a variety's, months 1 to 12 and weeks 1 to 4 spread evenly), and the grid's
// statement over twelve months: the schedule rows with four outer joins, ordered by month, week
// and the kind's sort order.
//
//   fill:       Open (the result materialized into its TEMP table) and Close;
//   fill+read:  the same, every row read through every field between them.
// Wall time per execution (the median of the repetitions is what to quote); the rows load
// once, untimed. The file goes to a new folder under SOWBROOK_BENCH_DIR (else the temporary
// folder), removed at the end. --benchmark_filter picks one of the two for a profile.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchDatabaseFile.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/Component.h"

namespace {

constexpr int kPlants = 500;
constexpr int kVarietiesPerPlant = 4;
constexpr int kScheduleRows = 30400;

const char kFillSQL[] =
    "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
    "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, t.sort_order "
    "from schedule s left outer join activity_type t on t.activity_type_id = s.activity_type_id "
    "left outer join variety v on v.variety_id = s.variety_id left outer join plant vp on "
    "vp.plant_id = v.plant_id left outer join plant p on p.plant_id = s.plant_id where "
    "s.mth_start >= 1 and s.mth_start <= 12 order by s.mth_start, s.wk_start, t.sort_order";

class TGarden {
 public:
  explicit TGarden(const std::string& File) {
    bench_support::CreateDatabaseFile(FForm, File);
    FDatabase = NewComponent<TVLMDatabase>(&FForm);
    FDatabase->SetDatabaseName("Garden");
    FDatabase->SetDatabaseFileName(File);
    FDatabase->Open();
    Run(bench_support::AppSchemaScript(), false);
    FDatabase->StartTransaction();
    Insert("insert into plant(plant_name) values(:a)", kPlants,
           [](TVLMQuery& q, int i) { q.Params().Items(0)->SetAsString("Plant " + std::to_string(i)); });
    Insert("insert into variety(plant_id, variety_name) values(:a, :b)",
           kPlants * kVarietiesPerPlant, [](TVLMQuery& q, int i) {
             q.Params().Items(0)->SetAsInteger(1 + i / kVarietiesPerPlant);
             q.Params().Items(1)->SetAsString("Variety " + std::to_string(i));
           });
    Insert("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
           "wk_start) values(:a, :b, :c, :d, :e, :f)",
           kScheduleRows, [](TVLMQuery& q, int i) {
             const int activity = 1 + i / 6;
             const bool ofPlant = activity % 2 == 0;
             const int mix = (i * 7919) % 48;
             q.Params().Items(0)->SetAsInteger(activity);
             q.Params().Items(1)->SetAsInteger(1 + activity % 4);
             q.Params().Items(2)->SetAsInteger(ofPlant ? 1 + activity % kPlants : 0);
             q.Params().Items(3)->SetAsInteger(
                 ofPlant ? 0 : 1 + activity % (kPlants * kVarietiesPerPlant));
             q.Params().Items(4)->SetAsInteger(1 + mix / 4);
             q.Params().Items(5)->SetAsInteger(1 + mix % 4);
           });
    FDatabase->Commit();
    FFill = std::make_unique<TVLMQuery>(nullptr);
    FFill->SetDatabaseName("Garden");
    FFill->SQL().SetText(kFillSQL);
    FFill->Prepare();
  }
  ~TGarden() {
    FFill.reset();
    FDatabase->Close();
    delete FDatabase;
  }
  TGarden(const TGarden&) = delete;
  TGarden& operator=(const TGarden&) = delete;

  // One fill; with Read, every field of every row read. Answers the rows.
  int64_t Fill(bool Read) {
    FFill->Open();
    int64_t rows = 0;
    if (Read) {
      const int32_t fields = FFill->Fields().Count();
      for (; !FFill->Eof(); FFill->Next(), ++rows)
        for (int32_t i = 0; i < fields; ++i)
          if (!FFill->Fields()[i]->IsNull()) benchmark::DoNotOptimize(FFill->Fields()[i]->AsString());
    } else {
      rows = FFill->RecordCount();
    }
    FFill->Close();
    return rows;
  }

 private:
  void Run(const std::string& Text, bool Check) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName("Garden");
    query.SetParamCheck(Check);
    query.SQL().SetText(Text);
    query.ExecSQL();
  }
  template <typename TBind>
  void Insert(const char* Text, int Count, TBind Bind) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName("Garden");
    query.SQL().SetText(Text);
    query.Prepare();
    for (int i = 0; i < Count; ++i) {
      Bind(query, i);
      query.ExecSQL();
    }
  }

  TComponent FForm{nullptr};
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMQuery> FFill;
};

TGarden* GGarden = nullptr;

void BM_Fill(benchmark::State& state, bool read) {
  int64_t rows = 0;
  for (auto _ : state) rows = GGarden->Fill(read);
  if (rows != kScheduleRows) state.SkipWithError("the fill lost rows");
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* base = std::getenv("SOWBROOK_BENCH_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(base != nullptr ? base : std::filesystem::temp_directory_path().string()) /
      ("bench_fill." + std::to_string(std::rand()) + std::to_string(reinterpret_cast<uintptr_t>(&argc)));
  std::filesystem::create_directories(folder);
  int code = 0;
  TVLMMainScope access;
  VLMRegisterSQLProcessor();
  VLMRegisterSQLExpressions();
  try {
    TGarden garden((folder / "garden.vdb").string());
    GGarden = &garden;
    benchmark::RegisterBenchmark("fill", BM_Fill, false)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("fill+read", BM_Fill, true)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    GGarden = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fill: %s\n", e.what());
    code = 3;
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return code;
}
