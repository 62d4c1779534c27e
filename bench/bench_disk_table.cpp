// A table of a database file through the local session and cursor, side by side with SQLite on
// a file database of the same durability, holding the same rows in the same schema:
//
//   ours:    Id INTEGER (unique index ById + its unique constraint), Name VARCHAR(40) (index
//            ByName), Val INTEGER; the file opened shared, as the program opens it, with the
//            engine's default settings (4096-byte pages, 8 pages per extent, a cache of 30
//            pages); a commit returns after the file's fsync
//   SQLite:  CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER) with an index on
//            name; PRAGMA synchronous=FULL with its default rollback journal
//            (journal_mode=DELETE), 4096-byte pages, its default cache
//
// Rows: N rows in one transaction, then K rows each in a transaction of its own (Ids 0..N+K-1 in
// one random order, names of 8 to 40 letters, random values; the same on both sides). Phases,
// each timed on its own in wall-clock time (a commit waits for the disk, which processor time
// would not show) and in processor time:
//   insert        the N rows, one transaction (ours: StartTransaction, the cursor's posts,
//                 Commit; SQLite: BEGIN, prepared INSERTs, COMMIT)
//   single-row    the K rows, each committed on its own as the program writes (ours: a post
//                 outside a transaction, which commits itself; SQLite: an INSERT in autocommit)
//   lookup        N point lookups by Id in another random order: FindKey on ById and the
//                 record's three fields (SQLite: SELECT ... WHERE id = ?)
//   scan Id       every row in the order of ById, reading the three fields (SQLite: ORDER BY id)
//   scan Name     the same in the order of ByName (SQLite: ORDER BY name)
// Reads run as statements do: SQLite runs each SELECT under one shared lock of the file (taken
// and the header looked at when the statement starts, released when it ends), so our side runs
// each lookup (key search and record read) and each whole scan under one read lock of the table
// (the cursor's LockTableForRead / UnlockTableForRead: one S lock of the table and one look at
// the header for all its reads), as a query over the table does.
//   delete half   the rows of even Id, in random order, by Id, in one transaction
// Each phase also counts the flushes that reached the file layer and prints them per commit:
// ours through a sync-counting file system under the database (platform/CountingFile.h),
// SQLite through a VFS whose files count their xSync calls (the unix VFS also syncs a new
// journal's folder inside the first xSync of each journal; that one is not counted apart).
//
// After the deletes both sides are read in Id order and in Name order; each order gives a digest
// of its (id, name, value) rows (rows of equal names taken by Id), and the summary says whether
// both sides hold the same rows. The run exits 2 when they differ, 3 when a side could not
// run (the message says why).
//
// Rounds: both sides run every phase in each of R rounds (--rounds=R or SOWBROOK_BENCH_ROUNDS,
// default 5), each round on new files, the side that goes first alternating from round to
// round, after a warm-up round of both sides on at most 2000 rows that is not counted (so
// neither side always meets a cold heap, cold code or a cold file system first). The summary
// prints per phase the median over the rounds with the smallest and the largest beside it; the
// ratios are of the medians. The rows left after the deletes are compared in every round.
//
// Sizes: N from --rows=N or SOWBROOK_BENCH_ROWS (default 2000, a smoke run), K from
// --commits=K or SOWBROOK_BENCH_COMMITS (default 100). The measured run:
//   bench_disk_table --rows=100000 --commits=1000
// The files go to a new folder under SOWBROOK_BENCH_DIR (else the temporary folder), which must
// be on the disk to be measured (not a RAM file system); it is removed afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTableSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/CountingFile.h"

namespace {

using bench_support::TSamples;
using bench_table::TRow;

// ---- Settings -------------------------------------------------------------------------------

int64_t gRows = 2000;
int64_t gCommits = 100;
int64_t gRounds = 5;

// Takes --rows=N, --commits=K and --rounds=R out of the arguments (the rest go to the
// benchmark library).
void TakeSizeArguments(int& argc, char** argv) {
  gRows = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROWS", gRows);
  gCommits = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_COMMITS", gCommits);
  gRounds = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROUNDS", gRounds);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int64_t* target = arg.rfind("--rows=", 0) == 0      ? &gRows
                      : arg.rfind("--commits=", 0) == 0 ? &gCommits
                      : arg.rfind("--rounds=", 0) == 0  ? &gRounds
                                                        : nullptr;
    if (target == nullptr) {
      argv[kept++] = argv[i];
      continue;
    }
    const long long n = std::strtoll(arg.c_str() + arg.find('=') + 1, nullptr, 10);
    if (n > 0) *target = n;
  }
  argc = kept;
}

std::string Folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("SOWBROOK_BENCH_DIR");
    const std::filesystem::path root =
        base != nullptr ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    const auto path =
        root / ("sowbrook-bench-disk-table-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

// The rows of a round: N + K, the first N go in one transaction, the last K one by one.
struct TRoundRows {
  int64_t Bulk = 0, Single = 0;
  bench_table::TRows Rows;
};

const TRoundRows& MeasuredRows() {
  static const TRoundRows rows{gRows, gCommits, bench_table::MakeRows(gRows + gCommits, gRows)};
  return rows;
}

const TRoundRows& WarmUpRows() {
  static const TRoundRows rows = [] {
    const int64_t bulk = std::min<int64_t>(gRows, 2000), single = std::min<int64_t>(gCommits, 20);
    return TRoundRows{bulk, single, bench_table::MakeRows(bulk + single, bulk)};
  }();
  return rows;
}

// ---- One side of the comparison -------------------------------------------------------------

// What the phases do on one side. Every operation raises when it fails.
class TSide {
 public:
  virtual ~TSide() = default;
  // The flushes that reached the file layer so far.
  virtual int64_t Flushes() = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  // An insert on its own commits itself.
  virtual void Insert(int32_t id, const std::string& name, int32_t value) = 0;
  // Reads the row of `id`; a checksum of its fields.
  virtual int64_t Find(int32_t id) = 0;
  // Reads every row in Id or in Name order; the number read.
  virtual int64_t Scan(bool byName, int64_t& sum) = 0;
  virtual void Delete(int32_t id) = 0;
  virtual std::vector<TRow> ReadAll(bool byName) = 0;
};

struct TPhase {
  const char* Label;  // summary line
  bool Commits;       // flushes are shown per commit (else in all)
};
enum TPhaseIndex { kInsert, kSingle, kLookup, kScanId, kScanName, kDelete, kPhaseCount };
constexpr TPhase kPhases[kPhaseCount] = {
    {"insert (1 transaction)", true}, {"single-row commits", true}, {"lookup by Id", false},
    {"scan Id order", false},         {"scan Name order", false},   {"delete half (1 tr.)", true},
};

// What one side measured over the rounds, per phase: microseconds per operation in wall-clock
// and in processor time, flushes per commit (or in all, for phases without commits).
struct TSideFigures {
  TSamples Wall[kPhaseCount], Cpu[kPhaseCount], Flushes[kPhaseCount];
};

// One round's results of a side: its figures, and the digests of the rows left {Id order, Name
// order}.
struct TRoundResult {
  double Wall[kPhaseCount] = {}, Cpu[kPhaseCount] = {}, Flushes[kPhaseCount] = {};
  std::pair<uint64_t, uint64_t> Digests;
};

// Runs `body` as phase `phase` of `count` operations and `commits` commits into `result`.
template <class F>
void TimePhase(TRoundResult& result, TSide& side, TPhaseIndex phase, int64_t count, int64_t commits,
               F&& body) {
  const int64_t flushesBefore = side.Flushes();
  const std::clock_t cpuStart = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  body();
  const double wall =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart)
          .count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) * 1e6 / CLOCKS_PER_SEC;
  const double n = static_cast<double>(std::max<int64_t>(count, 1));
  const double flushes = static_cast<double>(side.Flushes() - flushesBefore);
  result.Wall[phase] = wall / n;
  result.Cpu[phase] = cpu / n;
  result.Flushes[phase] = commits > 0 ? flushes / static_cast<double>(commits) : flushes;
}

// The phases of a round on one side, then the digests of what it holds.
TRoundResult RunPhases(TSide& side, const TRoundRows& round) {
  const bench_table::TRows& rows = round.Rows;
  const int64_t bulk = round.Bulk, total = round.Bulk + round.Single;
  TRoundResult result;
  TimePhase(result, side, kInsert, bulk, 1, [&] {
    side.Begin();
    for (int64_t i = 0; i < bulk; ++i) {
      const auto at = static_cast<size_t>(i);
      side.Insert(rows.Ids[at], rows.Names[at], rows.Values[at]);
    }
    side.Commit();
  });
  TimePhase(result, side, kSingle, round.Single, round.Single, [&] {
    for (int64_t i = bulk; i < total; ++i) {
      const auto at = static_cast<size_t>(i);
      side.Insert(rows.Ids[at], rows.Names[at], rows.Values[at]);
    }
  });
  int64_t sum = 0;
  TimePhase(result, side, kLookup, bulk, 0, [&] {
    for (int32_t id : rows.Probes) sum += side.Find(id);
  });
  TimePhase(result, side, kScanId, total, 0, [&] {
    if (side.Scan(false, sum) != total) throw std::runtime_error("the scan by Id missed rows");
  });
  TimePhase(result, side, kScanName, total, 0, [&] {
    if (side.Scan(true, sum) != total) throw std::runtime_error("the scan by Name missed rows");
  });
  benchmark::DoNotOptimize(sum);
  TimePhase(result, side, kDelete, static_cast<int64_t>(rows.Deletes.size()), 1, [&] {
    side.Begin();
    for (int32_t id : rows.Deletes) side.Delete(id);
    side.Commit();
  });
  result.Digests = {bench_table::Digest(side.ReadAll(false), false),
                    bench_table::Digest(side.ReadAll(true), true)};
  return result;
}

// ---- Ours -----------------------------------------------------------------------------------

// Runs `reads` under the table's read lock, as one statement: a lookup's key search and record
// read, or a whole scan (see the header comment).
template <class F>
auto UnderReadLock(TVLMLocalCursor& cursor, F&& reads) {
  cursor.LockTableForRead();
  try {
    auto result = reads();
    cursor.UnlockTableForRead();
    return result;
  } catch (...) {
    try {
      cursor.UnlockTableForRead();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

class TOurSide : public TSide {
 public:
  // A new database file through a session whose database data works on the sync-counting file
  // system, and the table in it, open.
  explicit TOurSide(const std::string& fileName)
      : FFiles(PosixFileSystem()), FSession(FFiles, [this](const TVLMBaseSession& session) {
          auto data = std::make_unique<TVLMDiskDatabaseData>(FFiles);
          data->SetCryptoInfo(session.CryptoInfo);
          return std::unique_ptr<TVLMDatabaseData>(std::move(data));
        }) {
    FSession.DatabaseName = "bench";
    FSession.DatabaseFileName = fileName;
    FSession.Settings = TVLMOptions{};
    FSession.LockParams = TVLMLockParams{10, 500};
    FSession.CreateDatabase();
    FSession.SetConnected(true);
    FCursor.FSession = &FSession;
    FCursor.FTableName = "BENCH";
    try {
      bench_table::TTableDefinitions defs;
      FCursor.CreateTable(&defs.Fields, &defs.Indexes, &defs.Constraints);
      FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    } catch (const EVLMException& e) {
      throw std::runtime_error("the disk table cannot be created and opened: " + e.Message());
    }
    FRows = std::make_unique<bench_table::TCursorRows>(FCursor);
  }
  ~TOurSide() override {
    FRows.reset();
    try {
      FCursor.CloseTable();
      FSession.SetConnected(false);
    } catch (...) {
      // The session's destructor tries again and swallows.
    }
  }

  int64_t Flushes() override { return FFiles.SyncCount(); }
  void Begin() override { FSession.StartTransaction(); }
  void Commit() override { FSession.Commit(true); }
  void Insert(int32_t id, const std::string& name, int32_t value) override {
    if (!FRows->Insert(id, name, value))
      throw std::runtime_error("an insert was refused: " + FCursor.FStatusMessage);
  }
  int64_t Find(int32_t id) override {
    UseIndex("ById");
    int64_t sum = 0;
    if (!UnderReadLock(FCursor, [&] { return FRows->Find(id, sum); }))
      throw std::runtime_error("a key was not found");
    return sum;
  }
  int64_t Scan(bool byName, int64_t& sum) override {
    UseIndex(byName ? "ByName" : "ById");
    return UnderReadLock(FCursor, [&] { return FRows->Scan(sum); });
  }
  void Delete(int32_t id) override {
    UseIndex("ById");
    if (!FRows->Delete(id)) throw std::runtime_error("a delete failed: " + FCursor.FStatusMessage);
  }
  std::vector<TRow> ReadAll(bool byName) override {
    UseIndex(byName ? "ByName" : "ById");
    return FRows->ReadAll();
  }

 private:
  // Changes the cursor's index only when it is another one.
  void UseIndex(const char* name) {
    if (FIndex == name) return;
    FRows->UseIndex(name);
    FIndex = name;
  }

  TSyncCountingFileSystem FFiles;
  TVLMLocalSession FSession;
  TVLMLocalCursor FCursor;
  std::unique_ptr<bench_table::TCursorRows> FRows;
  std::string FIndex = "-";
};

// ---- SQLite ---------------------------------------------------------------------------------

// A VFS over the default one whose files count their xSync calls. Each file the default VFS
// opens keeps its own methods but for xSync, which goes through a copy of the methods table
// with a counting xSync in place (one copy per distinct table).
class TSyncCountingVfs {
 public:
  static sqlite3_vfs* Get() {
    static TSyncCountingVfs vfs;
    return &vfs.FVfs;
  }
  static int64_t Syncs() { return FSyncs; }

 private:
  TSyncCountingVfs() {
    FBase = sqlite3_vfs_find(nullptr);
    FVfs = *FBase;
    FVfs.zName = "sowbrook-sync-counting";
    FVfs.pNext = nullptr;
    FVfs.xOpen = Open;
    sqlite3_vfs_register(&FVfs, 0);
  }
  struct TMethods {
    const sqlite3_io_methods* Original;
    sqlite3_io_methods Counting;
  };
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = FBase->xOpen(FBase, name, file, flags, outFlags);
    if (rc == SQLITE_OK && file->pMethods != nullptr) file->pMethods = &MethodsFor(file->pMethods);
    return rc;
  }
  static const sqlite3_io_methods& MethodsFor(const sqlite3_io_methods* original) {
    for (const auto& m : FMethods)
      if (m->Original == original) return m->Counting;
    auto m = std::make_unique<TMethods>(TMethods{original, *original});
    m->Counting.xSync = Sync;
    FMethods.push_back(std::move(m));
    return FMethods.back()->Counting;
  }
  static int Sync(sqlite3_file* file, int flags) {
    for (const auto& m : FMethods) {
      if (&m->Counting != file->pMethods) continue;
      const int rc = m->Original->xSync(file, flags);
      if (rc == SQLITE_OK) ++FSyncs;
      return rc;
    }
    return SQLITE_IOERR_FSYNC;
  }

  sqlite3_vfs FVfs{};
  static inline sqlite3_vfs* FBase = nullptr;
  static inline std::vector<std::unique_ptr<TMethods>> FMethods;
  static inline int64_t FSyncs = 0;
};

class TSQLiteSide : public TSide {
 public:
  explicit TSQLiteSide(const std::string& fileName) {
    if (sqlite3_open_v2(fileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        TSyncCountingVfs::Get()->zName) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open " + fileName);
    Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    Exec("CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
    Exec("CREATE INDEX t_name ON t(name)");
    FInsert = Prepare("INSERT INTO t VALUES(?, ?, ?)");
    FFind = Prepare("SELECT id, name, val FROM t WHERE id = ?");
    FScanId = Prepare("SELECT id, name, val FROM t ORDER BY id");
    FScanName = Prepare("SELECT id, name, val FROM t ORDER BY name");
    FDelete = Prepare("DELETE FROM t WHERE id = ?");
  }
  ~TSQLiteSide() override {
    for (sqlite3_stmt* s : {FInsert, FFind, FScanId, FScanName, FDelete}) sqlite3_finalize(s);
    sqlite3_close(FDb);
  }

  int64_t Flushes() override { return TSyncCountingVfs::Syncs(); }
  void Begin() override { Exec("BEGIN"); }
  void Commit() override { Exec("COMMIT"); }
  void Insert(int32_t id, const std::string& name, int32_t value) override {
    sqlite3_bind_int(FInsert, 1, id);
    sqlite3_bind_text(FInsert, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int(FInsert, 3, value);
    if (sqlite3_step(FInsert) != SQLITE_DONE) throw std::runtime_error("an insert failed");
    sqlite3_reset(FInsert);
  }
  int64_t Find(int32_t id) override {
    sqlite3_bind_int(FFind, 1, id);
    if (sqlite3_step(FFind) != SQLITE_ROW) throw std::runtime_error("a key was not found");
    const int64_t sum = bench_table::SQLiteReadColumns(FFind);
    sqlite3_reset(FFind);
    return sum;
  }
  int64_t Scan(bool byName, int64_t& sum) override {
    return bench_table::SQLiteWalk(byName ? FScanName : FScanId, sum);
  }
  void Delete(int32_t id) override {
    sqlite3_bind_int(FDelete, 1, id);
    if (sqlite3_step(FDelete) != SQLITE_DONE || sqlite3_changes(FDb) != 1)
      throw std::runtime_error("a delete failed");
    sqlite3_reset(FDelete);
  }
  std::vector<TRow> ReadAll(bool byName) override {
    return bench_table::SQLiteReadAll(byName ? FScanName : FScanId);
  }

 private:
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(std::string(sql) + ": " + message);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("cannot prepare ") + sql);
    return stmt;
  }

  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FFind = nullptr;
  sqlite3_stmt* FScanId = nullptr;
  sqlite3_stmt* FScanName = nullptr;
  sqlite3_stmt* FDelete = nullptr;
};

// ---- The rounds ----------------------------------------------------------------------------

TSideFigures gOurs, gPeer;
int64_t gRoundsRun = 0;
// Rounds whose sides held different rows after the deletes.
int64_t gRowsDiffer = 0;
// Why the run stopped (empty: it ran to the end), and whether it was our side.
std::string gFailure;
bool gOursFailed = false;

// A round of both sides on new files, the side in `oursFirst` first; its figures are added to
// the sides' samples when `counted`.
void RunRound(const TRoundRows& rows, bool oursFirst, bool counted) {
  TRoundResult ours, peer;
  const auto runOurs = [&] {
    const std::string fileName = Folder() + "/ours.vdb";
    std::filesystem::remove(fileName);
    try {
      TOurSide side(fileName);
      ours = RunPhases(side, rows);
    } catch (...) {
      gOursFailed = true;
      throw;
    }
  };
  const auto runPeer = [&] {
    const std::string fileName = Folder() + "/peer.sqlite";
    std::filesystem::remove(fileName);
    TSQLiteSide side(fileName);
    peer = RunPhases(side, rows);
  };
  bench_support::RunInOrder({runOurs, runPeer}, oursFirst ? 0 : 1);
  if (ours.Digests != peer.Digests) ++gRowsDiffer;
  if (!counted) return;
  for (int i = 0; i < kPhaseCount; ++i) {
    gOurs.Wall[i].Add(ours.Wall[i]);
    gOurs.Cpu[i].Add(ours.Cpu[i]);
    gOurs.Flushes[i].Add(ours.Flushes[i]);
    gPeer.Wall[i].Add(peer.Wall[i]);
    gPeer.Cpu[i].Add(peer.Cpu[i]);
    gPeer.Flushes[i].Add(peer.Flushes[i]);
  }
  ++gRoundsRun;
}

void BM_DiskTable(benchmark::State& state) {
  TVLMEngineScope engine;
  for (auto _ : state) {
    try {
      RunRound(WarmUpRows(), true, false);
      for (int64_t round = 0; round < gRounds; ++round)
        RunRound(MeasuredRows(), round % 2 == 0, true);
    } catch (const std::exception& e) {
      gFailure = e.what();
      state.SkipWithError(gFailure.c_str());
    }
  }
}

BENCHMARK(BM_DiskTable)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Summary --------------------------------------------------------------------------------

int gExitCode = 0;

void PrintSummary(const bench_support::TRunFiguresReporter&) {
  std::printf(
      "\nA disk table through the local cursor vs SQLite on a file (synchronous=FULL, "
      "rollback journal)\n%lld rows in one transaction, %lld single-row commits, %lld "
      "rounds; files in %s\n",
      static_cast<long long>(gRows), static_cast<long long>(gCommits),
      static_cast<long long>(gRoundsRun), Folder().c_str());
  std::printf(
      "microseconds per row (per commit for the single-row commits), median over the "
      "rounds [smallest-largest];\nratio = ours / SQLite, of the medians\n\n");
  std::printf("%-22s %26s %26s %6s | %8s %8s %6s | %s\n", "phase", "ours", "sqlite", "ratio",
              "ours cpu", "sql cpu", "ratio", "flushes per commit: ours / sqlite");
  const auto spread = [](const TSamples& samples) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.2f [%7.2f-%7.2f]", samples.Median(), samples.Min(),
                  samples.Max());
    return std::string(text);
  };
  for (int i = 0; i < kPhaseCount && gRoundsRun > 0; ++i) {
    const TPhase& phase = kPhases[i];
    const double o = gOurs.Wall[i].Median(), s = gPeer.Wall[i].Median();
    const double oc = gOurs.Cpu[i].Median(), sc = gPeer.Cpu[i].Median();
    std::printf("%-22s %26s %26s %6.2f | %8.2f %8.2f %6.2f | ", phase.Label,
                spread(gOurs.Wall[i]).c_str(), spread(gPeer.Wall[i]).c_str(), s > 0 ? o / s : 0.0,
                oc, sc, sc > 0 ? oc / sc : 0.0);
    const char* format = phase.Commits ? "%.2f / %.2f\n" : "%.0f / %.0f (in all)\n";
    std::printf(format, gOurs.Flushes[i].Median(), gPeer.Flushes[i].Median());
  }
  if (!gFailure.empty()) {
    std::printf("\n%s: did not run to the end: %s\n", gOursFailed ? "ours" : "SQLite",
                gFailure.c_str());
    gExitCode = 3;
  }
  if (gRoundsRun > 0 || gRowsDiffer > 0) {
    std::printf(
        "\nafter the deletes of every round, both sides hold the same rows in Id and in "
        "Name order: %s\n",
        gRowsDiffer == 0 ? "yes" : "NO");
    if (gRowsDiffer != 0) gExitCode = 2;
  }
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

}  // namespace

int main(int argc, char** argv) {
  TakeSizeArguments(argc, argv);
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : gExitCode;
}
