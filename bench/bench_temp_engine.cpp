// Appending and then scanning the rows of a temporary table, through the local cursor as a
// caller uses it, side by side with SQLite appending to and scanning a TEMP table (prepared
// statements, one transaction).
//
//   memory:  ours a table of the "TEMP" database through a session ("TEMP") and a local cursor
//            on it, records kept in memory; SQLite with temp_store MEMORY.
//   spilled: ours a table of a "TEMP" database whose free-memory figure is 0, so that every
//            record goes to its file, with a local cursor bound to it (a session of "TEMP"
//            always uses the machine's own figure); SQLite with temp_store FILE.
//
// Rows: (Id integer, Name 12 characters, Grp integer). Ours appends as a caller does
// (InternalInitRecord, the fields set, InternalPost) and scans with GetRecordBuffer(grmNext),
// reading the three fields of each row (GetFieldData); SQLite binds the three values and steps
// the insert, and steps "SELECT id, name, grp" reading the three columns. Besides them, for
// ours only, a plain walk over the stored records (the record manager asked for each next
// record, its fields read as the scan does, no cursor in between): the goal is scans within
// 1.5x of it. Both sides must have scanned the same rows (a digest of them).
//
// Sizes: 10 000, 100 000 and 1 000 000 rows (SOWBROOK_BENCH_SIZES, a comma-separated list,
// overrides them). Each size runs in rounds, both sides in the same process: before the first,
// one untimed round of both sides at up to 10 000 rows (no side meets a cold heap first); every
// round appends to fresh tables on both sides, the side that goes first alternating from round
// to round, then repeats the scans (ours, the walk and SQLite's in turn, their order going
// through all six over the rounds, so that each runs first, and right after each of the others,
// equally often). Rounds: 9 at up to 10 000 rows, 5 up to 100 000, 3 beyond (SOWBROOK_BENCH_ROUNDS
// overrides); scans per round: 10 at up to 30 000 rows, fewer above, at least one. The summary
// gives each phase's median per row and the smallest and largest sample. Phases are timed in
// processor time (bench_support::TPhaseClock), both sides alike. Goal in memory: ours at most
// 1.0x SQLite's time in both phases, and scans within 1.5x of the walk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTempEngine.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/FileSystem.h"

namespace {

using Clock = bench_support::TPhaseClock;
using bench_support::TSamples;

std::vector<int64_t> Sizes() {
  return bench_support::SizesFromEnvironment({10000, 100000, 1000000});
}

constexpr int32_t kNameLength = 12;

// The Name of row i: 12 letters.
void NameOf(int64_t i, char* out) {
  uint64_t x = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
  for (int32_t k = 0; k < kNameLength; ++k) {
    out[k] = static_cast<char>('a' + x % 26);
    x = x / 26 + 7;
  }
}

// FNV-1a over the rows scanned.
struct TDigest {
  uint64_t Hash = 1469598103934665603ull;
  int64_t Rows = 0;
  void Add(int32_t id, const char* name, int32_t grp) {
    auto mix = [this](const void* data, size_t size) {
      const auto* p = static_cast<const uint8_t*>(data);
      for (size_t i = 0; i < size; ++i) Hash = (Hash ^ p[i]) * 1099511628211ull;
    };
    mix(&id, sizeof id);
    mix(name, kNameLength);
    mix(&grp, sizeof grp);
    ++Rows;
  }
};

// The samples of one store at one size, ns per row.
struct TSizeResult {
  TSamples OursAppend, OursScan, OursWalk, PeerAppend, PeerScan;
  int64_t Rounds = 0;
  bool SameRows = true;
};

// By store ("memory", "spilled") and size.
std::map<std::pair<std::string, int64_t>, TSizeResult>& Results() {
  static std::map<std::pair<std::string, int64_t>, TSizeResult> results;
  return results;
}

// ---- Ours ------------------------------------------------------------------------------------

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kGrp = 2;

void AddFields(TVLMFieldDefs& fields) {
  auto add = [&](const char* name, TVLMAdvancedFieldType type, int32_t size) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(type, size);
  };
  add("Id", aftInteger, 0);
  add("Name", aftString, kNameLength);
  add("Grp", aftInteger, 0);
}

// A table "Result" made in Data and a local cursor on it, with a record buffer of its own:
// through Session when one is given, else bound to the table directly.
class TOurTable {
 public:
  TOurTable(TVLMDatabaseData& Data, TVLMLocalSession* Session) {
    TVLMTableDataRequest request;
    request.TableName = "Result";
    auto* table = static_cast<TVLMTemporaryTableData*>(Data.CreateTableData(request));
    TVLMFieldDefs fields;
    AddFields(fields);
    table->CreateTable(nullptr, &fields, nullptr, nullptr);
    FTable = table;
    if (Session != nullptr) {
      Cursor.FSession = Session;
      Cursor.FTableName = "Result";
      Cursor.FTemporary = true;
      Cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    } else {
      Cursor.FTemporary = true;
      Cursor.OpenTable(table);
    }
    Buffer = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  ~TOurTable() {
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.FreeRecordBuffer(Buffer);
    const bool bound = Cursor.FSession == nullptr;
    Cursor.CloseTable();  // through a session, the last close drops the table
    if (bound) FTable->DeleteTable(nullptr, true, false);
  }
  TOurTable(const TOurTable&) = delete;
  TOurTable& operator=(const TOurTable&) = delete;

  bool Append(int64_t i) {
    const auto id = static_cast<int32_t>(i);
    const auto grp = static_cast<int32_t>(i % 100);
    char name[kNameLength + 1] = {};
    NameOf(i, name);
    Cursor.InternalInitRecord(Buffer, true);
    Cursor.SetFieldData(kId, Buffer, &id);
    Cursor.SetFieldData(kName, Buffer, name);
    Cursor.SetFieldData(kGrp, Buffer, &grp);
    Cursor.InternalPost(true);
    return Cursor.FStatusCode == 0;
  }
  bool AppendAll(int64_t n) {
    for (int64_t i = 0; i < n; ++i)
      if (!Append(i)) return false;
    return true;
  }
  void ReadFields(const uint8_t* buffer, TDigest& digest) {
    int32_t id = 0, grp = 0;
    char name[kNameLength + 1] = {};
    Cursor.GetFieldData(kId, buffer, &id);
    Cursor.GetFieldData(kName, buffer, name);
    Cursor.GetFieldData(kGrp, buffer, &grp);
    digest.Add(id, name, grp);
  }
  void Scan(TDigest& digest) {
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) ReadFields(Buffer, digest);
  }
  // The plain walk: the record manager asked for one record after the other.
  void Walk(TDigest& digest) {
    TVLMBaseRecordManager& records = *FTable->RecordManager();
    TVLMNavigationInfo read;
    read.SessionID = Cursor.SessionIDOr(0);
    read.GetRecordMode = grmNext;
    read.FirstPosition = true;
    read.RecordBuffer = Buffer;
    for (;;) {
      read.GetRecordResult = grrError;
      records.GetRecordBuffer(read);
      if (read.GetRecordResult != grrOK) break;
      read.FirstPosition = false;
      ReadFields(Buffer, digest);
    }
  }

  TVLMLocalCursor Cursor;
  uint8_t* Buffer = nullptr;

 private:
  TVLMTableData* FTable = nullptr;
};

// Ours for one round: the database of the store (a session's "TEMP", or one that spills every
// record) and the table in it.
class TOurSide {
 public:
  explicit TOurSide(bool spilled) {
    TVLMDatabaseData* data = nullptr;
    if (spilled) {
      FOwnData = std::make_unique<TVLMTemporaryDatabaseData>(TVLMRandomGenerator{},
                                                             PosixFileSystem(), [] { return 0; });
      data = FOwnData.get();
    } else {
      FSession.DatabaseName = "TEMP";
      FSession.SetConnected(true);
      data = FSession.GetDatabaseData();
    }
    Table = std::make_unique<TOurTable>(*data, spilled ? nullptr : &FSession);
  }
  ~TOurSide() {
    Table.reset();
    if (FOwnData == nullptr) FSession.SetConnected(false);
  }
  TOurSide(const TOurSide&) = delete;
  TOurSide& operator=(const TOurSide&) = delete;

 private:
  TVLMLocalSession FSession;
  std::unique_ptr<TVLMTemporaryDatabaseData> FOwnData;

 public:
  std::unique_ptr<TOurTable> Table;
};

// ---- SQLite ----------------------------------------------------------------------------------

// A private database whose TEMP table follows temp_store (MEMORY or FILE).
class TPeerSide {
 public:
  explicit TPeerSide(bool memory) {
    sqlite3_open("", &FDb);
    sqlite3_exec(FDb, memory ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = FILE", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(FDb, "CREATE TEMP TABLE result(id INTEGER, name TEXT, grp INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(FDb, "INSERT INTO result VALUES(?, ?, ?)", -1, &FInsert, nullptr);
    sqlite3_prepare_v2(FDb, "SELECT id, name, grp FROM result", -1, &FScan, nullptr);
  }
  ~TPeerSide() {
    sqlite3_finalize(FInsert);
    sqlite3_finalize(FScan);
    sqlite3_close(FDb);
  }
  TPeerSide(const TPeerSide&) = delete;
  TPeerSide& operator=(const TPeerSide&) = delete;

  bool AppendAll(int64_t n) {
    char name[kNameLength];
    bool ok = true;
    sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < n && ok; ++i) {
      NameOf(i, name);
      sqlite3_bind_int(FInsert, 1, static_cast<int>(i));
      sqlite3_bind_text(FInsert, 2, name, kNameLength, SQLITE_STATIC);
      sqlite3_bind_int(FInsert, 3, static_cast<int>(i % 100));
      ok = sqlite3_step(FInsert) == SQLITE_DONE;
      sqlite3_reset(FInsert);
    }
    sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
  }
  void Scan(TDigest& digest) {
    while (sqlite3_step(FScan) == SQLITE_ROW) {
      digest.Add(sqlite3_column_int(FScan, 0),
                 reinterpret_cast<const char*>(sqlite3_column_text(FScan, 1)),
                 sqlite3_column_int(FScan, 2));
    }
    sqlite3_reset(FScan);
  }

 private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FScan = nullptr;
};

// ---- One round -------------------------------------------------------------------------------

// Runs `step` and adds its processor time per row to `samples`.
void Timed(TSamples& samples, int64_t rows, const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  samples.Add(bench_support::NsPerItemSince(start, rows));
}

// Both sides on fresh tables: the appends side by side, the side that goes first alternating
// with `round`, then `scans` times ours, the walk and SQLite's scan in turn, their order going
// through all six over the rounds. An empty answer when all went
// well, else what failed.
std::string RunRound(bool spilled, int64_t n, int64_t scans, int64_t round, TSizeResult& r) {
  const bool oursFirst = round % 2 == 0;
  TOurSide ours(spilled);
  TPeerSide peer(!spilled);
  bool oursAppended = true, peerAppended = true;
  bench_support::RunInOrder(
      {[&] { Timed(r.OursAppend, n, [&] { oursAppended = ours.Table->AppendAll(n); }); },
       [&] { Timed(r.PeerAppend, n, [&] { peerAppended = peer.AppendAll(n); }); }},
      oursFirst ? 0 : 1);
  if (!oursAppended) return "an append of ours was refused";
  if (!peerAppended) return "an SQLite insert failed";
  bool sameRows = true;
  for (int64_t k = 0; k < scans; ++k) {
    TDigest scanned, walked, peerScanned;
    bench_support::RunInOrder({[&] { Timed(r.OursScan, n, [&] { ours.Table->Scan(scanned); }); },
                               [&] { Timed(r.OursWalk, n, [&] { ours.Table->Walk(walked); }); },
                               [&] { Timed(r.PeerScan, n, [&] { peer.Scan(peerScanned); }); }},
                              static_cast<size_t>(round * scans + k));
    if (scanned.Rows != n || walked.Rows != n || scanned.Hash != walked.Hash)
      return "the scan or the walk missed rows";
    if (peerScanned.Rows != n) return "the SQLite scan missed rows";
    sameRows = sameRows && scanned.Hash == peerScanned.Hash;
  }
  r.SameRows = r.SameRows && sameRows;
  return {};
}

void Run(benchmark::State& state, bool spilled) {
  const int64_t n = state.range(0);
  TVLMEngineScope engine;
  for (auto _ : state) {
    TSizeResult warmUp;
    std::string failed = RunRound(spilled, std::min<int64_t>(n, 10000), 1, 0, warmUp);
    TSizeResult r;
    r.Rounds = bench_support::RoundsFromEnvironment(n);
    for (int64_t round = 0; round < r.Rounds && failed.empty(); ++round)
      failed = RunRound(spilled, n, bench_support::ScansPerRound(n), round, r);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    state.counters["append_ns"] = r.OursAppend.Median();
    state.counters["scan_ns"] = r.OursScan.Median();
    state.counters["walk_ns"] = r.OursWalk.Median();
    state.counters["sqlite_append_ns"] = r.PeerAppend.Median();
    state.counters["sqlite_scan_ns"] = r.PeerScan.Median();
    Results()[{spilled ? "spilled" : "memory", n}] = std::move(r);
  }
}

void BM_TempMemory(benchmark::State& state) {
  Run(state, false);
}
void BM_TempSpilled(benchmark::State& state) {
  Run(state, true);
}

void RegisterSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : Sizes()) b->Arg(n);
}

BENCHMARK(BM_TempMemory)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempSpilled)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

bool gMismatch = false;

void PrintSummary(const bench_support::TRunFiguresReporter& /*reporter*/) {
  std::printf(
      "\nTEMP table through the cursor vs SQLite TEMP table (ns per row, median "
      "[smallest-largest]; ratio = ours / SQLite, goal in memory <= 1.00)\n");
  std::printf("%-8s %8s %6s | %-26s %-26s %5s | %-26s %-26s %5s | %-26s %9s\n", "store", "rows",
              "rounds", "append ours", "append sqlite", "ratio", "scan ours", "scan sqlite",
              "ratio", "walk ours", "scan/walk");
  auto cell = [](const TSamples& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f [%.1f-%.1f]", s.Median(), s.Min(), s.Max());
    return std::string(text);
  };
  for (const char* store : {"memory", "spilled"}) {
    for (int64_t n : Sizes()) {
      const auto it = Results().find({store, n});
      if (it == Results().end()) continue;
      const TSizeResult& r = it->second;
      std::printf("%-8s %8lld %6lld | %-26s %-26s %5.2f | %-26s %-26s %5.2f | %-26s %9.2f\n", store,
                  static_cast<long long>(n), static_cast<long long>(r.Rounds),
                  cell(r.OursAppend).c_str(), cell(r.PeerAppend).c_str(),
                  r.OursAppend.Median() / r.PeerAppend.Median(), cell(r.OursScan).c_str(),
                  cell(r.PeerScan).c_str(), r.OursScan.Median() / r.PeerScan.Median(),
                  cell(r.OursWalk).c_str(), r.OursScan.Median() / r.OursWalk.Median());
      if (!r.SameRows) {
        std::printf("  the two sides scanned different rows\n");
        gMismatch = true;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : (gMismatch ? 2 : 0);
}
