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
// overrides them). Phases are timed in processor time (bench_support::TPhaseClock), both sides
// alike. Run with --benchmark_repetitions=5 (or more) on a shared machine: the summary then uses
// the medians. Goal in memory: ours at most 1.0x SQLite's time in both phases.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

double NsSince(Clock::time_point start, int64_t count) {
  return bench_support::NsPerItemSince(start, count);
}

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

std::map<std::string, uint64_t>& Digests() {
  static std::map<std::string, uint64_t> digests;
  return digests;
}

struct TFigures {
  double AppendNs = 0, ScanNs = 0, WalkNs = 0;
};

void Publish(benchmark::State& state, const TFigures& f) {
  state.counters["append_ns"] = f.AppendNs;
  state.counters["scan_ns"] = f.ScanNs;
  if (f.WalkNs > 0) state.counters["walk_ns"] = f.WalkNs;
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
  TOurTable(TVLMDatabaseData& Data, TVLMLocalSession* Session) : FData(Data) {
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
  TVLMDatabaseData& FData;
  TVLMTableData* FTable = nullptr;
};

void RunOurs(benchmark::State& state, bool spilled) {
  const int64_t n = state.range(0);
  TVLMEngineScope engine;
  for (auto _ : state) {
    TFigures f;
    TVLMLocalSession session;
    std::unique_ptr<TVLMTemporaryDatabaseData> ownData;
    TVLMDatabaseData* data = nullptr;
    if (spilled) {
      ownData = std::make_unique<TVLMTemporaryDatabaseData>(TVLMRandomGenerator{},
                                                             PosixFileSystem(), [] { return 0; });
      data = ownData.get();
    } else {
      session.DatabaseName = "TEMP";
      session.SetConnected(true);
      data = session.GetDatabaseData();
    }
    {
      TOurTable table(*data, spilled ? nullptr : &session);
      auto start = Clock::now();
      for (int64_t i = 0; i < n; ++i) {
        if (!table.Append(i)) {
          state.SkipWithError("an append was refused");
          return;
        }
      }
      f.AppendNs = NsSince(start, n);
      TDigest scanned, walked;
      start = Clock::now();
      table.Scan(scanned);
      f.ScanNs = NsSince(start, n);
      start = Clock::now();
      table.Walk(walked);
      f.WalkNs = NsSince(start, n);
      if (scanned.Rows != n || walked.Rows != n || scanned.Hash != walked.Hash)
        state.SkipWithError("the scan or the walk missed rows");
      Digests()[std::string(spilled ? "ours spilled/" : "ours memory/") + std::to_string(n)] =
          scanned.Hash;
    }
    if (!spilled) session.SetConnected(false);
    Publish(state, f);
  }
}

// ---- SQLite ----------------------------------------------------------------------------------

void RunSQLite(benchmark::State& state, bool memory) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    TFigures f;
    sqlite3* db = nullptr;
    sqlite3_open("", &db);  // a private database; its TEMP tables follow temp_store
    sqlite3_exec(db, memory ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = FILE", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "CREATE TEMP TABLE result(id INTEGER, name TEXT, grp INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO result VALUES(?, ?, ?)", -1, &insert, nullptr);
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, grp FROM result", -1, &scan, nullptr);
    char name[kNameLength];
    auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < n; ++i) {
      NameOf(i, name);
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_text(insert, 2, name, kNameLength, SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, static_cast<int>(i % 100));
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("an insert failed");
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    f.AppendNs = NsSince(start, n);

    TDigest scanned;
    start = Clock::now();
    while (sqlite3_step(scan) == SQLITE_ROW) {
      scanned.Add(sqlite3_column_int(scan, 0),
                  reinterpret_cast<const char*>(sqlite3_column_text(scan, 1)),
                  sqlite3_column_int(scan, 2));
    }
    f.ScanNs = NsSince(start, n);
    if (scanned.Rows != n) state.SkipWithError("the scan missed rows");
    Digests()[std::string(memory ? "sqlite memory/" : "sqlite spilled/") + std::to_string(n)] =
        scanned.Hash;
    sqlite3_finalize(insert);
    sqlite3_finalize(scan);
    sqlite3_close(db);
    Publish(state, f);
  }
}

void BM_Ours_Memory(benchmark::State& state) { RunOurs(state, false); }
void BM_Ours_Spilled(benchmark::State& state) { RunOurs(state, true); }
void BM_SQLite_Memory(benchmark::State& state) { RunSQLite(state, true); }
void BM_SQLite_File(benchmark::State& state) { RunSQLite(state, false); }

void RegisterSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : Sizes()) b->Arg(n);
}

BENCHMARK(BM_Ours_Memory)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Memory)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Spilled)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_File)->Apply(RegisterSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

bool gMismatch = false;

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  std::printf("\nTEMP table through the cursor vs SQLite TEMP table (ns per row; ratio = ours / "
              "SQLite, goal in memory <= 1.00)\n");
  std::printf("%-8s %9s | %9s %9s %6s | %9s %9s %6s | %9s %10s\n", "store", "rows", "app ours",
              "app sqlite", "ratio", "scan ours", "scan sqlite", "ratio", "walk ours",
              "scan/walk");
  const struct {
    const char* Store;
    const char* Ours;
    const char* Peer;
    const char* OurDigest;
    const char* PeerDigest;
  } pairs[] = {{"memory", "BM_Ours_Memory/", "BM_SQLite_Memory/", "ours memory/", "sqlite memory/"},
               {"spilled", "BM_Ours_Spilled/", "BM_SQLite_File/", "ours spilled/",
                "sqlite spilled/"}};
  for (const auto& p : pairs) {
    for (int64_t n : Sizes()) {
      const std::string size = std::to_string(n);
      const std::string ours = p.Ours + size + "/iterations:1";
      const std::string peer = p.Peer + size + "/iterations:1";
      double oa = 0, os = 0, ow = 0, sa = 0, ss = 0;
      if (!reporter.Counter(ours, "append_ns", oa) || !reporter.Counter(ours, "scan_ns", os) ||
          !reporter.Counter(ours, "walk_ns", ow))
        continue;
      const bool peerRan =
          reporter.Counter(peer, "append_ns", sa) && reporter.Counter(peer, "scan_ns", ss);
      std::printf("%-8s %9lld | %9.1f %9.1f %6.2f | %9.1f %9.1f %6.2f | %9.1f %10.2f\n", p.Store,
                  static_cast<long long>(n), oa, sa, peerRan ? oa / sa : 0.0, os, ss,
                  peerRan ? os / ss : 0.0, ow, os / ow);
      const auto a = Digests().find(p.OurDigest + size);
      const auto b = Digests().find(p.PeerDigest + size);
      if (a != Digests().end() && b != Digests().end() && a->second != b->second) {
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
