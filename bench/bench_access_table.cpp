// The table component on a database file, side by side with SQLite on a file database of the
// same durability holding the same rows, and beside the engine cursor the component works
// through (the component's own cost):
//
//   ours:    Id INTEGER (unique index ById + its unique constraint), Name VARCHAR(40) (index
//            ByName), Val INTEGER; the file opened shared through the database component, with
//            the engine's default settings; a post outside a transaction commits itself and
//            returns after the file's fsync
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER), an index on
//            name; PRAGMA synchronous=FULL, journal_mode=DELETE, 4096-byte pages; every
//            statement prepared once and reset between runs
//   cursor:  a local cursor of the same database session on the same table (read phases only)
//
// Rows: N rows (--rows=N or SOWBROOK_BENCH_ROWS, default 10000) put in beforehand in one
// transaction (not timed). Phases, per round, each timed on its own:
//   open        the table component opened and closed again (SQLite: the SELECT of the whole
//               table prepared, stepped to its first row and finalized), per open
//   scan        First to Eof reading every field of every record, the integers with AsInteger,
//               the name with ReadAsString into one string kept for the run (SQLite: SELECT
//               id, name, val FROM t, the columns read with sqlite3_column_*), per row
//   findkey     FindKey on the unique index ById and the three fields read, in a random order
//               of Ids (SQLite: ... WHERE id = ?), per lookup
//   range       SetRange over W consecutive Ids of ById (--range=W or SOWBROOK_BENCH_RANGE,
//               default 100) and a scan of it reading every field
//               (SQLite: ... WHERE id BETWEEN ? AND ? ORDER BY id), per row
//   edit        FindKey, Edit, one field written, Post: K times (--ops=K, default 100), each a
//               commit of its own (SQLite: UPDATE t SET val = ? WHERE id = ? in autocommit)
//   insert      Append, three fields, Post: K times (SQLite: INSERT in autocommit)
//   delete      FindKey, Delete: K times (SQLite: DELETE ... WHERE id = ? in autocommit)
// Times are wall-clock (the write phases wait for the disk) and processor time; the summary
// prints per phase the median over R rounds (--rounds=R or SOWBROOK_BENCH_ROUNDS, default 5)
// of microseconds per unit, the ratio ours / SQLite of the medians (processor time for the
// reads, wall-clock for the writes) and, for the read phases, the component over the cursor.
// The sides go first in turn from round to round; every round works on new files under
// SOWBROOK_BENCH_DIR (else the temporary folder), removed afterwards. After every round both
// sides must hold the same number of rows with the same sum of values; the run exits 2 when
// they do not, 3 when a side failed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/BenchDatabaseFile.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTableSupport.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMException.h"
#include "platform/Component.h"

namespace {

using bench_support::TSamples;

int64_t gRows = 10000;
int64_t gOps = 100;
int64_t gRounds = 5;
constexpr int64_t kOpens = 200;
int64_t gRangeWidth = 100;  // Ids per range (--range=W or SOWBROOK_BENCH_RANGE)

void TakeArguments(int& argc, char** argv) {
  gRows = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROWS", gRows);
  gOps = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_OPS", gOps);
  gRounds = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROUNDS", gRounds);
  gRangeWidth = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_RANGE", gRangeWidth);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int64_t* target = arg.rfind("--rows=", 0) == 0     ? &gRows
                      : arg.rfind("--ops=", 0) == 0    ? &gOps
                      : arg.rfind("--rounds=", 0) == 0 ? &gRounds
                      : arg.rfind("--range=", 0) == 0  ? &gRangeWidth
                                                       : nullptr;
    if (target == nullptr) {
      argv[kept++] = argv[i];
      continue;
    }
    const long long n = std::strtoll(arg.c_str() + arg.find('=') + 1, nullptr, 10);
    if (n > 0) *target = n;
  }
  argc = kept;
  gRangeWidth = std::min(gRangeWidth, gRows);
}

std::string Folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("SOWBROOK_BENCH_DIR");
    const std::filesystem::path root =
        base != nullptr ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    const auto path =
        root / ("sowbrook-bench-access-table-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

enum TPhaseIndex {
  kOpen,
  kScan,
  kScanLocked,
  kFindKey,
  kFindKeyLocked,
  kRange,
  kRangeLocked,
  kEdit,
  kInsert,
  kDelete,
  kPhaseCount
};
struct TPhase {
  const char* Label;
  const char* Unit;
  bool Writes;  // compared in wall-clock time; no cursor figure
};
constexpr TPhase kPhases[kPhaseCount] = {
    {"open", "open", false},
    {"scan First..Eof", "row", false},
    {"  under LockTable", "row", false},
    {"FindKey (unique)", "lookup", false},
    {"  under LockTable", "lookup", false},
    {"SetRange + scan", "row", false},
    {"  under LockTable", "row", false},
    {"Edit/Post", "commit", true},
    {"Insert/Post", "commit", true},
    {"Delete", "commit", true},
};

struct TFigures {
  TSamples Wall[kPhaseCount], Cpu[kPhaseCount];
};
TFigures gOurs, gPeer, gCursor;
int64_t gRoundsRun = 0;
int64_t gRowsDiffer = 0;
std::string gFailure;

// Runs `body` (which does `count` units) into the figures of `phase`.
void TimePhase(TFigures& figures, TPhaseIndex phase, int64_t count,
               const std::function<void()>& body) {
  const std::clock_t cpuStart = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  body();
  const double wall =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart)
          .count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) * 1e6 / CLOCKS_PER_SEC;
  const double n = static_cast<double>(std::max<int64_t>(count, 1));
  figures.Wall[phase].Add(wall / n);
  figures.Cpu[phase].Add(cpu / n);
}

// What a round works with: the rows, the lookups, the range starts and the write operations.
struct TWork {
  bench_table::TRows Rows;
  std::vector<int32_t> RangeStarts;
  std::vector<int32_t> Edits, Deletes;  // existing Ids, distinct
  int32_t FirstNewId = 0;               // the inserts take Ids from here on
};

TWork MakeWork() {
  TWork work;
  work.Rows = bench_table::MakeRows(gRows, std::min<int64_t>(gRows, 5000));
  std::mt19937 rng(4121);
  const int32_t ranges =
      static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(50, gRows / gRangeWidth)));
  for (int32_t i = 0; i < ranges; ++i)
    work.RangeStarts.push_back(static_cast<int32_t>(
        rng() % static_cast<uint32_t>(std::max<int64_t>(1, gRows - gRangeWidth))));
  std::vector<int32_t> ids = work.Rows.Ids;
  std::shuffle(ids.begin(), ids.end(), rng);
  const auto ops = static_cast<size_t>(std::min<int64_t>(gOps, gRows / 2));
  work.Edits.assign(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(ops));
  work.Deletes.assign(ids.begin() + static_cast<ptrdiff_t>(ops),
                      ids.begin() + static_cast<ptrdiff_t>(2 * ops));
  work.FirstNewId = static_cast<int32_t>(gRows);
  return work;
}

// ---- Ours -----------------------------------------------------------------------------------

class TOurs {
 public:
  explicit TOurs(const std::string& File) {
    bench_support::CreateDatabaseFile(FForm, File);
    FDatabase = NewComponent<TVLMDatabase>(&FForm);
    FDatabase->SetDatabaseName("Bench");
    FDatabase->SetDatabaseFileName(File);
    FDatabase->LockParams().SetLockParams({10, 500});
    FDatabase->Open();
    FCursor.FSession = FDatabase->Handle();
    FCursor.FTableName = "BENCH";
    bench_table::TTableDefinitions defs;
    FCursor.CreateTable(&defs.Fields, &defs.Indexes, &defs.Constraints);
    FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FRows = std::make_unique<bench_table::TCursorRows>(FCursor);
    FStartKey = FCursor.AllocateKeyRecordBuffer();
    FEndKey = FCursor.AllocateKeyRecordBuffer();
    FTable = NewComponent<TVLMTable>(&FForm);
    FTable->SetDatabaseName("Bench");
    FTable->SetTableName("BENCH");
  }
  ~TOurs() {
    FCursor.ResetRange();
    FCursor.FreeRecordBuffer(FStartKey);
    FCursor.FreeRecordBuffer(FEndKey);
    FRows.reset();
    try {
      FTable->Close();
      FCursor.CloseTable();
      FDatabase->Close();
    } catch (...) {
      // The components' destructors try again and swallow.
    }
  }

  void Fill(const bench_table::TRows& Rows) {
    FDatabase->StartTransaction();
    for (size_t i = 0; i < Rows.Ids.size(); ++i) {
      if (!FRows->Insert(Rows.Ids[i], Rows.Names[i], Rows.Values[i]))
        throw std::runtime_error("an insert was refused: " + FCursor.FStatusMessage);
    }
    FDatabase->Commit(true);
  }

  void OpenClose() {
    FTable->Open();
    FTable->Close();
  }
  void OpenForWork() {
    FTable->SetIndexName("");
    FTable->Open();
    FId = FTable->FieldByName("Id");
    FName = FTable->FieldByName("Name");
    FVal = FTable->FieldByName("Val");
  }
  // The text goes into one string kept for the run, as a reader of many rows would keep it.
  int64_t ReadFields() {
    FName->ReadAsString(FNameText);
    return FId->AsInteger() + FVal->AsInteger() + static_cast<int64_t>(FNameText.size());
  }
  int64_t Scan(int64_t& sum) {
    return Reading([&] {
      int64_t count = 0;
      FTable->First();
      while (!FTable->Eof()) {
        sum += ReadFields();
        ++count;
        FTable->Next();
      }
      return count;
    });
  }
  void UseIndex(const char* Name) { FTable->SetIndexName(Name); }
  // The reads below run under the table's read lock, taken once per scan or lookup (as a
  // statement holds its lock), when Locked is set.
  bool Locked = false;
  template <class F>
  int64_t Reading(F&& Reads) {
    if (!Locked) return Reads();
    FTable->LockTable();
    try {
      auto result = Reads();
      FTable->UnlockTable();
      return result;
    } catch (...) {
      FTable->UnlockTable();
      throw;
    }
  }
  int64_t Find(int32_t Id) {
    return Reading([&] {
      if (!FTable->FindKey({Id})) throw std::runtime_error("a key was not found");
      return ReadFields();
    });
  }
  int64_t Range(int32_t From, int32_t To, int64_t& sum) {
    return Reading([&] {
      FTable->SetRange({From}, {To});
      int64_t count = 0;
      while (!FTable->Eof()) {
        sum += ReadFields();
        ++count;
        FTable->Next();
      }
      return count;
    });
  }
  void Edit(int32_t Id, int32_t Value) {
    if (!FTable->FindKey({Id})) throw std::runtime_error("a key to edit was not found");
    FTable->Edit();
    FVal->SetAsInteger(Value);
    FTable->Post();
  }
  void Insert(int32_t Id, const std::string& Name, int32_t Value) {
    FTable->Append();
    FId->SetAsInteger(Id);
    FName->SetAsString(Name);
    FVal->SetAsInteger(Value);
    FTable->Post();
  }
  void Delete(int32_t Id) {
    if (!FTable->FindKey({Id})) throw std::runtime_error("a key to delete was not found");
    FTable->Delete();
  }
  void EndRange() { FTable->CancelRange(); }
  void Close() {
    FTable->CancelRange();
    FTable->Close();
  }

  // The same reads through the cursor.
  template <class F>
  int64_t CursorReading(F&& Reads) {
    if (!Locked) return Reads();
    FCursor.LockTableForRead();
    try {
      auto result = Reads();
      FCursor.UnlockTableForRead();
      return result;
    } catch (...) {
      FCursor.UnlockTableForRead();
      throw;
    }
  }
  int64_t CursorScan(int64_t& sum) {
    FRows->UseIndex("");
    return CursorReading([&] { return FRows->Scan(sum); });
  }
  int64_t CursorFind(int32_t Id) {
    return CursorReading([&] {
      int64_t sum = 0;
      if (!FRows->Find(Id, sum)) throw std::runtime_error("a key was not found by the cursor");
      return sum;
    });
  }
  int64_t CursorRange(int32_t From, int32_t To, int64_t& sum) {
    FCursor.InternalInitKeyBuffer(FStartKey);
    FCursor.InternalInitKeyBuffer(FEndKey);
    FCursor.SetFieldData(bench_table::TCursorRows::kId, FStartKey, &From);
    FCursor.SetFieldData(bench_table::TCursorRows::kId, FEndKey, &To);
    FCursor.ApplyRange(FStartKey, FEndKey, 1, 1, false, false);
    return CursorReading([&] { return FRows->Scan(sum); });
  }
  void CursorUseIndex(const char* Name) { FRows->UseIndex(Name); }
  void CursorResetRange() { FCursor.ResetRange(); }

  // Rows and the sum of their values, read through the cursor.
  std::pair<int64_t, int64_t> Count() {
    FRows->UseIndex("");
    int64_t count = 0, values = 0;
    for (const bench_table::TRow& row : FRows->ReadAll()) {
      ++count;
      values += row.Val;
    }
    return {count, values};
  }

 private:
  TComponent FForm{nullptr};
  TVLMDatabase* FDatabase = nullptr;
  TVLMTable* FTable = nullptr;
  TVLMLocalCursor FCursor;
  std::unique_ptr<bench_table::TCursorRows> FRows;
  uint8_t* FStartKey = nullptr;
  uint8_t* FEndKey = nullptr;
  TField* FId = nullptr;
  TField* FName = nullptr;
  std::string FNameText;  // the Name of the row read last
  TField* FVal = nullptr;
};

// ---- SQLite ---------------------------------------------------------------------------------

class TPeer {
 public:
  explicit TPeer(const std::string& File) {
    if (sqlite3_open_v2(File.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error("SQLite cannot open its file");
    Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    Exec("CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
    Exec("CREATE INDEX t_name ON t(name)");
    FScan = Prepare("SELECT id, name, val FROM t");
    FFind = Prepare("SELECT id, name, val FROM t WHERE id = ?");
    FRange = Prepare("SELECT id, name, val FROM t WHERE id BETWEEN ? AND ? ORDER BY id");
    FUpdate = Prepare("UPDATE t SET val = ? WHERE id = ?");
    FInsert = Prepare("INSERT INTO t(id, name, val) VALUES (?, ?, ?)");
    FDelete = Prepare("DELETE FROM t WHERE id = ?");
    FCount = Prepare("SELECT count(*), sum(val) FROM t");
  }
  ~TPeer() {
    for (sqlite3_stmt* s : {FScan, FFind, FRange, FUpdate, FInsert, FDelete, FCount})
      sqlite3_finalize(s);
    sqlite3_close(FDb);
  }

  void Fill(const bench_table::TRows& Rows) {
    Exec("BEGIN");
    if (!bench_table::SQLiteInsertAll(FInsert, Rows)) throw std::runtime_error("SQLite insert");
    Exec("COMMIT");
  }
  void OpenClose() {
    sqlite3_stmt* s = Prepare("SELECT id, name, val FROM t");
    if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("SQLite: no first row");
    benchmark::DoNotOptimize(bench_table::SQLiteReadColumns(s));
    sqlite3_finalize(s);
  }
  int64_t Scan(int64_t& sum) { return bench_table::SQLiteWalk(FScan, sum); }
  int64_t Find(int32_t Id) {
    sqlite3_bind_int(FFind, 1, Id);
    if (sqlite3_step(FFind) != SQLITE_ROW) throw std::runtime_error("SQLite: a key was not found");
    const int64_t sum = bench_table::SQLiteReadColumns(FFind);
    sqlite3_reset(FFind);
    return sum;
  }
  int64_t Range(int32_t From, int32_t To, int64_t& sum) {
    sqlite3_bind_int(FRange, 1, From);
    sqlite3_bind_int(FRange, 2, To);
    return bench_table::SQLiteWalk(FRange, sum);
  }
  void Edit(int32_t Id, int32_t Value) {
    sqlite3_bind_int(FUpdate, 1, Value);
    sqlite3_bind_int(FUpdate, 2, Id);
    Step(FUpdate);
  }
  void Insert(int32_t Id, const std::string& Name, int32_t Value) {
    sqlite3_bind_int(FInsert, 1, Id);
    sqlite3_bind_text(FInsert, 2, Name.data(), static_cast<int>(Name.size()), SQLITE_STATIC);
    sqlite3_bind_int(FInsert, 3, Value);
    Step(FInsert);
  }
  void Delete(int32_t Id) {
    sqlite3_bind_int(FDelete, 1, Id);
    Step(FDelete);
  }
  // SQLite takes its lock per statement either way.
  bool Locked = false;

  std::pair<int64_t, int64_t> Count() {
    if (sqlite3_step(FCount) != SQLITE_ROW) throw std::runtime_error("SQLite count");
    const std::pair<int64_t, int64_t> result{sqlite3_column_int64(FCount, 0),
                                             sqlite3_column_int64(FCount, 1)};
    sqlite3_reset(FCount);
    return result;
  }

 private:
  void Exec(const char* Sql) {
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
    return s;
  }
  void Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
    sqlite3_reset(s);
  }

  sqlite3* FDb = nullptr;
  sqlite3_stmt *FScan, *FFind, *FRange, *FUpdate, *FInsert, *FDelete, *FCount;
};

// ---- A round --------------------------------------------------------------------------------

// The read phases (scan, FindKey, range) of a side, with its reads locked or not.
template <class Side>
void RunReads(Side& side, TFigures& figures, const TWork& work, bool Locked) {
  side.Locked = Locked;
  int64_t sum = 0;
  const auto rows = static_cast<int64_t>(work.Rows.Ids.size());
  if constexpr (std::is_same_v<Side, TOurs>) side.UseIndex("");
  TimePhase(figures, Locked ? kScanLocked : kScan, rows, [&] {
    if (side.Scan(sum) != rows) throw std::runtime_error("the scan missed rows");
  });
  if constexpr (std::is_same_v<Side, TOurs>) side.UseIndex("ById");
  TimePhase(figures, Locked ? kFindKeyLocked : kFindKey,
            static_cast<int64_t>(work.Rows.Probes.size()), [&] {
              for (int32_t id : work.Rows.Probes) sum += side.Find(id);
            });
  const int64_t inRanges = static_cast<int64_t>(work.RangeStarts.size()) * gRangeWidth;
  TimePhase(figures, Locked ? kRangeLocked : kRange, inRanges, [&] {
    int64_t read = 0;
    for (int32_t from : work.RangeStarts)
      read += side.Range(from, static_cast<int32_t>(from + gRangeWidth - 1), sum);
    if (read != inRanges) throw std::runtime_error("a range missed rows");
  });
  if constexpr (std::is_same_v<Side, TOurs>) side.EndRange();
  side.Locked = false;
  benchmark::DoNotOptimize(sum);
}

template <class Side>
void RunSide(Side& side, TFigures& figures, const TWork& work) {
  TimePhase(figures, kOpen, kOpens, [&] {
    for (int64_t i = 0; i < kOpens; ++i) side.OpenClose();
  });
  if constexpr (std::is_same_v<Side, TOurs>) side.OpenForWork();
  RunReads(side, figures, work, false);
  RunReads(side, figures, work, true);
  if constexpr (std::is_same_v<Side, TOurs>) side.UseIndex("ById");
  const auto ops = static_cast<int64_t>(work.Edits.size());
  TimePhase(figures, kEdit, ops, [&] {
    for (int32_t id : work.Edits) side.Edit(id, id * 3);
  });
  TimePhase(figures, kInsert, ops, [&] {
    for (int64_t i = 0; i < ops; ++i) {
      const auto at = static_cast<size_t>(i);
      side.Insert(work.FirstNewId + static_cast<int32_t>(i), work.Rows.Names[at],
                  work.Rows.Values[at]);
    }
  });
  TimePhase(figures, kDelete, ops, [&] {
    for (int32_t id : work.Deletes) side.Delete(id);
  });
  if constexpr (std::is_same_v<Side, TOurs>) side.Close();
}

// The read phases through the engine cursor under the component.
void RunCursor(TOurs& ours, const TWork& work) {
  for (const bool locked : {false, true}) {
    ours.Locked = locked;
    int64_t sum = 0;
    const auto rows = static_cast<int64_t>(work.Rows.Ids.size());
    TimePhase(gCursor, locked ? kScanLocked : kScan, rows, [&] {
      if (ours.CursorScan(sum) != rows) throw std::runtime_error("the cursor scan missed rows");
    });
    ours.CursorUseIndex("ById");
    TimePhase(gCursor, locked ? kFindKeyLocked : kFindKey,
              static_cast<int64_t>(work.Rows.Probes.size()), [&] {
                for (int32_t id : work.Rows.Probes) sum += ours.CursorFind(id);
              });
    TimePhase(gCursor, locked ? kRangeLocked : kRange,
              static_cast<int64_t>(work.RangeStarts.size()) * gRangeWidth, [&] {
                for (int32_t from : work.RangeStarts)
                  ours.CursorRange(from, static_cast<int32_t>(from + gRangeWidth - 1), sum);
              });
    ours.CursorResetRange();
    benchmark::DoNotOptimize(sum);
  }
  ours.Locked = false;
}

void RunRound(const TWork& work, int64_t round) {
  const std::string stem = Folder() + "/round" + std::to_string(round);
  TOurs ours(stem + ".vdb");
  TPeer peer(stem + ".sqlite");
  ours.Fill(work.Rows);
  peer.Fill(work.Rows);
  if (round % 2 == 0) {
    RunCursor(ours, work);
    RunSide(ours, gOurs, work);
    RunSide(peer, gPeer, work);
  } else {
    RunSide(peer, gPeer, work);
    RunCursor(ours, work);
    RunSide(ours, gOurs, work);
  }
  if (ours.Count() != peer.Count()) ++gRowsDiffer;
  ++gRoundsRun;
}

void BM_AccessTable(benchmark::State& state) {
  TVLMMainScope access;
  for (auto _ : state) {
    try {
      const TWork work = MakeWork();
      for (int64_t round = 0; round < gRounds; ++round) RunRound(work, round);
    } catch (const EVLMException& e) {
      gFailure = e.Message();
      state.SkipWithError(gFailure.c_str());
    } catch (const std::exception& e) {
      gFailure = e.what();
      state.SkipWithError(gFailure.c_str());
    }
  }
}

BENCHMARK(BM_AccessTable)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int gExitCode = 0;

void PrintSummary(const bench_support::TRunFiguresReporter&) {
  std::printf(
      "\nThe table component on a disk file vs SQLite on a file (synchronous=FULL, rollback "
      "journal)\n%lld rows, %lld writes of each kind, %lld rounds; files in %s\n",
      static_cast<long long>(gRows), static_cast<long long>(gOps),
      static_cast<long long>(gRoundsRun), Folder().c_str());
  std::printf(
      "microseconds per unit, median over the rounds; ratio = ours / SQLite (processor time "
      "for reads,\nwall-clock for writes); component / cursor = the table component over the "
      "engine cursor\n\n");
  std::printf("%-18s %-7s %10s %10s %10s %10s %7s | %10s %9s\n", "phase", "unit", "ours wall",
              "sql wall", "ours cpu", "sql cpu", "ratio", "cursor cpu", "comp/cur");
  for (int i = 0; i < kPhaseCount && gRoundsRun > 0; ++i) {
    const TPhase& phase = kPhases[i];
    const double ow = gOurs.Wall[i].Median(), sw = gPeer.Wall[i].Median();
    const double oc = gOurs.Cpu[i].Median(), sc = gPeer.Cpu[i].Median();
    const double ratio = phase.Writes ? (sw > 0 ? ow / sw : 0.0) : (sc > 0 ? oc / sc : 0.0);
    std::printf("%-18s %-7s %10.2f %10.2f %10.2f %10.2f %7.2f | ", phase.Label, phase.Unit, ow, sw,
                oc, sc, ratio);
    if (gCursor.Cpu[i].Empty()) {
      std::printf("%10s %9s\n", "-", "-");
    } else {
      const double cc = gCursor.Cpu[i].Median();
      std::printf("%10.2f %9.2f\n", cc, cc > 0 ? oc / cc : 0.0);
    }
  }
  if (!gFailure.empty()) {
    std::printf("\ndid not run to the end: %s\n", gFailure.c_str());
    gExitCode = 3;
  }
  if (gRoundsRun > 0) {
    std::printf("\nafter every round both sides hold the same rows (count, sum of values): %s\n",
                gRowsDiffer == 0 ? "yes" : "NO");
    if (gRowsDiffer != 0) gExitCode = 2;
  }
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

}  // namespace

int main(int argc, char** argv) {
  TakeArguments(argc, argv);
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : gExitCode;
}
