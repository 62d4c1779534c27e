// Backup and restore of a database file through the database component, beside what a user
// would otherwise run on the same rows:
//
//   ours plain       TVLMDatabase::Backup / Restore, no compression, no encryption (the restore
//                    closes the replaced file on a helper thread; the benchmark waits for that
//                    after the timed run, so that the next run does not pay for freeing it)
//   SQLite           the online backup API (sqlite3_backup_step(-1)) of a file database holding
//                    the same rows in the same schema into a new file, and back
//   file copy        the database file copied whole and synced (the floor of any backup)
//   file copy over   the database file copied into a new file beside an existing copy of it,
//    a file          synced and renamed over that copy, as the restore replaces the database
//                    (the replaced file's blocks are freed inside the timed run, as the
//                    restore's are; the copy to replace is made before it)
//   ours ZLIB        compression ZLIB level 1, beside `gzip -1` (and `gzip -d`) of the same file,
//                    the output synced
//   ours encrypted   Rijndael-256/CTS with a password, no compression, beside ours plain
//   ours compact     TVLMDatabase::CompactDatabase of a copy of the file from which the even
//                    Ids were deleted, beside SQLite's VACUUM of a copy of its file with the
//                    same rows deleted (the deletes are made before the timed run)
//   ours compact     the same compact of the same rows in a file encrypted with Rijndael-256/CTS
//    encrypted       and a password (the file changed to it before the timed run), beside the
//                    same VACUUM
//   ours repair      TVLMDatabase::RepairDatabase by the engine's cursor of the same file, the
//                    rebuild the compact makes with the records copied below the dataset layer
//   ours CREATE      the table component's AddIndex (what CREATE INDEX runs) on a copy of the
//    INDEX           file holding every row, an integer column (Val) and a text column (Name, a
//                    second index on it), beside SQLite's CREATE INDEX of the same columns on a
//                    copy of its file
//   ours CREATE      CREATE UNIQUE INDEX on the Id column through our SQL processor (the keys
//    UNIQUE INDEX    checked, the index built), beside SQLite's CREATE UNIQUE INDEX of the same
//                    column
//
// Rows: the table of the table benchmarks (BenchTableSupport.h), N rows (--rows=N or
// SOWBROOK_BENCH_ROWS, default 330000, about 50 MB of database file) inserted in one
// transaction on each side before the runs. Each phase runs once, in wall-clock time (the
// operations wait for the disk); our backups and restores sync their file, as SQLite's backup
// does with its default synchronous=FULL, and the peers' outputs are synced too. The summary
// prints each phase's time and the ratios the project holds them to:
//   plain backup and restore <= 1.0x SQLite's backup API and <= 1.2x the file copy
//   ZLIB backup <= 1.0x gzip -1; encrypted <= 1.2x plain; compact (plain and encrypted)
//   <= 1.0x VACUUM; CREATE INDEX <= 1.0x SQLite's.
// --rounds=R runs every phase R times, a round of all phases after the other (so that ours
// and its peer meet the same moments of a shared disk), and prints each ratio as the median of
// the rounds' ratios with their range: single runs of a phase that waits for the disk vary by
// more than the limits on a loaded machine.
// The files go to a new folder under SOWBROOK_BENCH_DIR (else the temporary folder), removed
// afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTableSupport.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "platform/BackgroundClose.h"
#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;

struct TWorld {
  fs::path Folder;
  std::string Ours, OursBackup, SQLite, SQLiteBackup, Copy, CopyOver, Gzip, Gunzip, OursCompact,
      SQLiteCompact, OursIndexed, SQLiteIndexed;
  int64_t Rows = 0;
  std::vector<int32_t> Deletes;  // the even Ids, in random order
};

TWorld& World() {
  static TWorld world;
  return world;
}

void SyncFile(const std::string& name) {
  PosixFileSystem().Open(name, false)->Sync();
}

void CheckSQLite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void MakeOurs(const std::string& file, const bench_table::TRows& rows) {
  TVLMLocalSession session;
  session.DatabaseName = "bench";
  session.DatabaseFileName = file;
  session.Settings = TVLMOptions{};
  session.LockParams = TVLMLockParams{10, 500};
  session.CreateDatabase();
  session.SetConnected(true);
  {
    TVLMLocalCursor cursor;
    cursor.FSession = &session;
    cursor.FTableName = "BENCH";
    bench_table::TTableDefinitions defs;
    cursor.CreateTable(&defs.Fields, &defs.Indexes, &defs.Constraints);
    cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    {
      bench_table::TCursorRows writer(cursor);
      session.StartTransaction();
      for (size_t i = 0; i < rows.Ids.size(); ++i)
        if (!writer.Insert(rows.Ids[i], rows.Names[i], rows.Values[i]))
          throw std::runtime_error("an insert was refused: " + cursor.FStatusMessage);
      session.Commit(true);
    }
    cursor.CloseTable();
  }
  session.SetConnected(false);
}

void MakeSQLite(const std::string& file, const bench_table::TRows& rows) {
  sqlite3* db = nullptr;
  CheckSQLite(sqlite3_open(file.c_str(), &db), db, "open");
  CheckSQLite(sqlite3_exec(db,
                           "PRAGMA page_size=4096; CREATE TABLE t(id INTEGER UNIQUE, name "
                           "VARCHAR(40), val INTEGER); CREATE INDEX t_name ON t(name); BEGIN",
                           nullptr, nullptr, nullptr),
              db, "create");
  sqlite3_stmt* insert = nullptr;
  CheckSQLite(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr), db,
              "prepare");
  if (!bench_table::SQLiteInsertAll(insert, rows)) throw std::runtime_error("SQLite insert");
  sqlite3_finalize(insert);
  CheckSQLite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// SQLite's online backup of `from` into a new file `to`.
void SQLiteBackup(const std::string& from, const std::string& to) {
  fs::remove(to);
  sqlite3* source = nullptr;
  sqlite3* dest = nullptr;
  CheckSQLite(sqlite3_open(from.c_str(), &source), source, "open source");
  CheckSQLite(sqlite3_open(to.c_str(), &dest), dest, "open dest");
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
  if (backup == nullptr) throw std::runtime_error(sqlite3_errmsg(dest));
  CheckSQLite(sqlite3_backup_step(backup, -1), dest, "backup step");
  CheckSQLite(sqlite3_backup_finish(backup), dest, "backup finish");
  sqlite3_close(dest);
  sqlite3_close(source);
}

// A copy of our file with the Ids of World().Deletes deleted, in one transaction.
void MakeOursHalf(const std::string& file) {
  fs::copy_file(World().Ours, file, fs::copy_options::overwrite_existing);
  TVLMLocalSession session;
  session.DatabaseName = "bench-half";
  session.DatabaseFileName = file;
  session.Settings = TVLMOptions{};
  session.LockParams = TVLMLockParams{10, 500};
  session.SetConnected(true);
  {
    TVLMLocalCursor cursor;
    cursor.FSession = &session;
    cursor.FTableName = "BENCH";
    cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    {
      bench_table::TCursorRows rows(cursor);
      rows.UseIndex("ById");
      session.StartTransaction();
      for (int32_t id : World().Deletes)
        if (!rows.Delete(id))
          throw std::runtime_error("a delete was refused: " + cursor.FStatusMessage);
      session.Commit(true);
    }
    cursor.CloseTable();
  }
  session.SetConnected(false);
}

// A copy of SQLite's file with the same rows deleted.
void MakeSQLiteHalf(const std::string& file) {
  fs::copy_file(World().SQLite, file, fs::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  CheckSQLite(sqlite3_open(file.c_str(), &db), db, "open");
  CheckSQLite(sqlite3_exec(db, "DELETE FROM t WHERE id % 2 = 0", nullptr, nullptr, nullptr), db,
              "delete");
  sqlite3_close(db);
}

std::unique_ptr<TVLMDatabase> Component(TCompressionAlgorithm algorithm, bool encrypted) {
  auto database = std::make_unique<TVLMDatabase>(nullptr);
  database->SetDatabaseName("BenchBackup" + std::to_string(std::random_device{}()));
  database->SetDatabaseFileName(World().Ours);
  database->BackupParams().SetCompressionAlgorithm(algorithm);
  if (encrypted) {
    database->BackupParams().CryptoParams().SetCryptoAlgorithm(craRijndael_256);
    database->BackupParams().CryptoParams().SetPassword("bench backup");
  }
  return database;
}

void Fail(benchmark::State& state, const std::exception& e) {
  state.SkipWithError(e.what());
}

void BM_OursBackup(benchmark::State& state, TCompressionAlgorithm algorithm, bool encrypted) {
  try {
    auto database = Component(algorithm, encrypted);
    for (auto _ : state) database->Backup(World().OursBackup);
    // An older backup replaced by the rename is freed on the platform's helper thread after the
    // backup returned: let that end here, untimed, as the restore's rows do.
    WaitForBackgroundCloses();
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_OursRestore(benchmark::State& state, TCompressionAlgorithm algorithm, bool encrypted) {
  try {
    auto database = Component(algorithm, encrypted);
    database->Backup(World().OursBackup);  // before the timed loop
    // That backup replaced an older one, freed on the platform's helper thread: not during the
    // timed restore.
    WaitForBackgroundCloses();
    for (auto _ : state) database->Restore(World().OursBackup);
    // The replaced file's blocks are freed on the platform's helper thread after the restore
    // returned: let that end here, untimed, so that the next run does not pay for it.
    WaitForBackgroundCloses();
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_OursCompact(benchmark::State& state) {
  try {
    MakeOursHalf(World().OursCompact);
    auto database = std::make_unique<TVLMDatabase>(nullptr);
    database->SetDatabaseName("BenchCompact" + std::to_string(std::random_device{}()));
    database->SetDatabaseFileName(World().OursCompact);
    database->SetExclusive(true);
    for (auto _ : state) database->CompactDatabase();
    WaitForBackgroundCloses();  // the replaced file freed untimed, as after the restore
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_OursCompactEncrypted(benchmark::State& state) {
  try {
    MakeOursHalf(World().OursCompact);
    auto database = std::make_unique<TVLMDatabase>(nullptr);
    database->SetDatabaseName("BenchCompactEncrypted" + std::to_string(std::random_device{}()));
    database->SetDatabaseFileName(World().OursCompact);
    database->SetExclusive(true);
    TVLMCryptoParamsEditor crypto;
    crypto.SetCryptoAlgorithm(craRijndael_256);
    crypto.SetPassword("bench compact");
    if (!database->ChangeDatabaseSettings(nullptr, &crypto))
      throw std::runtime_error("the file could not be encrypted");
    for (auto _ : state) database->CompactDatabase();
    WaitForBackgroundCloses();  // the replaced file freed untimed, as after the restore
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

// The same rebuild as the compact, each table copied by the engine's cursor (record buffers
// and BLOB streams) instead of through the dataset's fields: where the compact's time goes.
void BM_OursRepairByCursor(benchmark::State& state) {
  try {
    MakeOursHalf(World().OursCompact);
    auto database = std::make_unique<TVLMDatabase>(nullptr);
    database->SetDatabaseName("BenchRepair" + std::to_string(std::random_device{}()));
    database->SetDatabaseFileName(World().OursCompact);
    database->SetExclusive(true);
    for (auto _ : state) {
      std::string log;
      if (!database->RepairDatabase(log, true) || !log.empty())
        throw std::runtime_error("the repair failed: " + log);
    }
    WaitForBackgroundCloses();  // the replaced file freed untimed, as after the restore
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_SQLiteVacuum(benchmark::State& state) {
  try {
    MakeSQLiteHalf(World().SQLiteCompact);
    for (auto _ : state) {
      sqlite3* db = nullptr;
      CheckSQLite(sqlite3_open(World().SQLiteCompact.c_str(), &db), db, "open");
      CheckSQLite(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db, "vacuum");
      sqlite3_close(db);
    }
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

// A fresh copy of our file (made before the timed run), opened exclusively under a database
// name of its own, which it returns in Name.
std::unique_ptr<TVLMDatabase> OpenIndexedCopy(const std::string& Prefix, std::string& Name) {
  fs::copy_file(World().Ours, World().OursIndexed, fs::copy_options::overwrite_existing);
  Name = Prefix + std::to_string(std::random_device{}());
  auto database = std::make_unique<TVLMDatabase>(nullptr);
  database->SetDatabaseName(Name);
  database->SetDatabaseFileName(World().OursIndexed);
  database->SetExclusive(true);
  database->Open();
  return database;
}

// CREATE INDEX on the integer column and on the text column of a copy of each file (made
// before the timed run), each statement committed on its own.
void BM_OursCreateIndex(benchmark::State& state, const char* Column) {
  try {
    std::string name;
    auto database = OpenIndexedCopy("BenchIndex", name);
    TVLMTable table(nullptr);
    table.SetDatabaseName(name);
    table.SetTableName("BENCH");
    table.SetExclusive(true);
    for (auto _ : state) table.AddIndex(std::string("BenchBy") + Column, Column, TIndexOptions());
    database->Close();
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

// CREATE UNIQUE INDEX on the Id column through our SQL processor (the statement checks the
// keys and builds the index), on a copy of the file made before the timed run.
void BM_OursCreateUniqueIndexSQL(benchmark::State& state) {
  try {
    std::string name;
    auto database = OpenIndexedCopy("BenchUnique", name);
    TVLMQuery query(nullptr);
    query.SetDatabaseName(name);
    query.SQL().SetText("CREATE UNIQUE INDEX BenchUniqueId ON BENCH (Id)");
    for (auto _ : state) query.ExecSQL();
    database->Close();
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_SQLiteCreateIndex(benchmark::State& state, const char* Column) {
  try {
    fs::copy_file(World().SQLite, World().SQLiteIndexed, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    CheckSQLite(sqlite3_open(World().SQLiteIndexed.c_str(), &db), db, "open");
    const std::string sql =
        std::string("CREATE INDEX t_by_") + Column + " ON t(" + Column + ")";
    for (auto _ : state)
      CheckSQLite(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "create index");
    sqlite3_close(db);
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_SQLiteCreateUniqueIndex(benchmark::State& state) {
  try {
    fs::copy_file(World().SQLite, World().SQLiteIndexed, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    CheckSQLite(sqlite3_open(World().SQLiteIndexed.c_str(), &db), db, "open");
    for (auto _ : state)
      CheckSQLite(
          sqlite3_exec(db, "CREATE UNIQUE INDEX t_unique_id ON t(id)", nullptr, nullptr, nullptr),
          db, "create unique index");
    sqlite3_close(db);
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_SQLiteBackup(benchmark::State& state) {
  try {
    for (auto _ : state) SQLiteBackup(World().SQLite, World().SQLiteBackup);
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_SQLiteRestore(benchmark::State& state) {
  try {
    for (auto _ : state) SQLiteBackup(World().SQLiteBackup, World().SQLite);
  } catch (const std::exception& e) {
    Fail(state, e);
  }
}

void BM_FileCopy(benchmark::State& state) {
  for (auto _ : state) {
    fs::copy_file(World().Ours, World().Copy, fs::copy_options::overwrite_existing);
    SyncFile(World().Copy);
  }
}

void BM_FileCopyOver(benchmark::State& state) {
  const std::string fresh = World().CopyOver + ".new";
  fs::copy_file(World().Ours, World().CopyOver, fs::copy_options::overwrite_existing);
  SyncFile(World().CopyOver);
  for (auto _ : state) {
    fs::copy_file(World().Ours, fresh, fs::copy_options::overwrite_existing);
    SyncFile(fresh);
    fs::rename(fresh, World().CopyOver);
  }
}

void BM_Gzip(benchmark::State& state) {
  const std::string command = "gzip -1 -c \"" + World().Ours + "\" > \"" + World().Gzip + "\"";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("gzip failed");
    SyncFile(World().Gzip);
  }
}

void BM_Gunzip(benchmark::State& state) {
  const std::string command = "gzip -d -c \"" + World().Gzip + "\" > \"" + World().Gunzip + "\"";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("gzip -d failed");
    SyncFile(World().Gunzip);
  }
}

// The name of benchmark `name` in round `round` (0 first): the first round's is the name
// itself, the later ones' end in "/round:<n>".
std::string RoundName(const std::string& name, int64_t round) {
  return round == 0 ? name : name + "/round:" + std::to_string(round + 1);
}

// Registers every benchmark of round `round`, in the order they run in each round.
void Register(int64_t round) {
  auto once = [round](const char* name, auto&&... args) {
    benchmark::RegisterBenchmark(RoundName(name, round).c_str(), args...)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  once("Ours/BackupPlain", BM_OursBackup, caNone, false);
  once("Ours/RestorePlain", BM_OursRestore, caNone, false);
  once("SQLite/Backup", BM_SQLiteBackup);
  once("SQLite/Restore", BM_SQLiteRestore);
  once("Copy/File", BM_FileCopy);
  once("Copy/FileOver", BM_FileCopyOver);
  once("Ours/BackupZLIB", BM_OursBackup, caZLIB, false);
  once("Ours/RestoreZLIB", BM_OursRestore, caZLIB, false);
  once("Gzip/Compress", BM_Gzip);
  once("Gzip/Decompress", BM_Gunzip);
  once("Ours/BackupEncrypted", BM_OursBackup, caNone, true);
  once("Ours/RestoreEncrypted", BM_OursRestore, caNone, true);
  once("Ours/Compact", BM_OursCompact);
  once("Ours/CompactEncrypted", BM_OursCompactEncrypted);
  once("SQLite/Vacuum", BM_SQLiteVacuum);
  once("Ours/RepairByCursor", BM_OursRepairByCursor);
  once("Ours/CreateIndexInteger", BM_OursCreateIndex, "Val");
  once("SQLite/CreateIndexInteger", BM_SQLiteCreateIndex, "val");
  once("Ours/CreateIndexText", BM_OursCreateIndex, "Name");
  once("SQLite/CreateIndexText", BM_SQLiteCreateIndex, "name");
  once("Ours/CreateUniqueIndexSQL", BM_OursCreateUniqueIndexSQL);
  once("SQLite/CreateUniqueIndex", BM_SQLiteCreateUniqueIndex);
}

// The ratio ours / peer of each round in which both ran (a phase that failed or was filtered
// out has no time); printed for one round as it is, for several as the median ratio with the
// range of the rounds' ratios and the median times. ABOVE marks a printed ratio over the limit.
void PrintRatio(const bench_support::TRunFiguresReporter& r, int64_t rounds, const char* what,
                const char* ours, const char* peer, double limit) {
  const std::string suffix = "/iterations:1/real_time";
  std::vector<double> ratios, oursTimes, peerTimes;
  for (int64_t round = 0; round < rounds; ++round) {
    const double a = r.Time(RoundName(ours, round) + suffix);
    const double b = r.Time(RoundName(peer, round) + suffix);
    if (a <= 0 || b <= 0) continue;
    ratios.push_back(a / b);
    oursTimes.push_back(a);
    peerTimes.push_back(b);
  }
  if (ratios.empty()) {
    std::printf("%-34s  (not measured)\n", what);
    return;
  }
  if (rounds == 1) {
    std::printf("%-34s  %9.1f ms vs %9.1f ms  ratio %5.2fx  (limit %.1fx)%s\n", what,
                oursTimes[0], peerTimes[0], ratios[0], limit, ratios[0] > limit ? "  ABOVE" : "");
    return;
  }
  // The median of an even count is the mean of the two middle values.
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
  };
  const double ratio = median(ratios);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%-34s  %9.1f ms vs %9.1f ms  ratio %5.2fx  [%.2f-%.2f] over %zu  (limit %.1fx)%s\n",
              what, median(oursTimes), median(peerTimes), ratio, *low, *high, ratios.size(),
              limit, ratio > limit ? "  ABOVE" : "");
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROWS", 330000);
  int64_t rounds = 1;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rows=", 0) == 0)
      rows = std::max<int64_t>(1, std::atoll(arg.c_str() + 7));
    else if (arg.rfind("--rounds=", 0) == 0)
      rounds = std::max<int64_t>(1, std::atoll(arg.c_str() + 9));
    else
      rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  const char* base = std::getenv("SOWBROOK_BENCH_DIR");
  TWorld& world = World();
  world.Folder = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                 ("sowbrook-bench-backup-" + std::to_string(std::random_device{}()));
  fs::create_directories(world.Folder);
  world.Ours = (world.Folder / "ours.vdb").string();
  world.OursBackup = (world.Folder / "ours.vbk").string();
  world.SQLite = (world.Folder / "sqlite.db").string();
  world.SQLiteBackup = (world.Folder / "sqlite-backup.db").string();
  world.Copy = (world.Folder / "copy.vdb").string();
  world.CopyOver = (world.Folder / "copy-over.vdb").string();
  world.Gzip = (world.Folder / "ours.vdb.gz").string();
  world.Gunzip = (world.Folder / "ours.gunzip").string();
  world.OursCompact = (world.Folder / "ours-compact.vdb").string();
  world.SQLiteCompact = (world.Folder / "sqlite-compact.db").string();
  world.OursIndexed = (world.Folder / "ours-indexed.vdb").string();
  world.SQLiteIndexed = (world.Folder / "sqlite-indexed.db").string();
  world.Rows = rows;

  int result = 0;
  VLMRegisterSQLProcessor();
  {
    TVLMMainScope access;
    try {
      const bench_table::TRows data = bench_table::MakeRows(rows, 0);
      world.Deletes = data.Deletes;
      MakeOurs(world.Ours, data);
      MakeSQLite(world.SQLite, data);
      // Written out before the timed runs, so that the first run's sync does not wait for the
      // setup's writes as well.
      SyncFile(world.Ours);
      SyncFile(world.SQLite);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot make the databases: %s\n", e.what());
      fs::remove_all(world.Folder);
      return 3;
    }
    std::printf("rows %lld: our file %.1f MB, SQLite's %.1f MB\n", static_cast<long long>(rows),
                static_cast<double>(fs::file_size(world.Ours)) / 1e6,
                static_cast<double>(fs::file_size(world.SQLite)) / 1e6);
    for (int64_t round = 0; round < rounds; ++round) Register(round);
    result = bench_support::RunBenchmarks(restCount, rest.data(), [rounds](const auto& r) {
      if (rounds == 1)
        std::printf("\nBackup and restore, one run each:\n");
      else
        std::printf("\nBackup and restore, %lld rounds (each phase once a round, the rounds one "
                    "after the other): median ratio [lowest-highest], median times\n",
                    static_cast<long long>(rounds));
      PrintRatio(r, rounds, "plain backup / SQLite backup API", "Ours/BackupPlain", "SQLite/Backup", 1.0);
      PrintRatio(r, rounds, "plain restore / SQLite backup API", "Ours/RestorePlain", "SQLite/Restore",
                 1.0);
      PrintRatio(r, rounds, "plain backup / file copy", "Ours/BackupPlain", "Copy/File", 1.2);
      PrintRatio(r, rounds, "plain restore / file copy", "Ours/RestorePlain", "Copy/File", 1.2);
      PrintRatio(r, rounds, "plain restore / file copy over", "Ours/RestorePlain", "Copy/FileOver", 1.2);
      PrintRatio(r, rounds, "ZLIB backup / gzip -1", "Ours/BackupZLIB", "Gzip/Compress", 1.0);
      PrintRatio(r, rounds, "ZLIB restore / gzip -d", "Ours/RestoreZLIB", "Gzip/Decompress", 1.0);
      PrintRatio(r, rounds, "encrypted backup / plain", "Ours/BackupEncrypted", "Ours/BackupPlain", 1.2);
      PrintRatio(r, rounds, "encrypted restore / plain", "Ours/RestoreEncrypted", "Ours/RestorePlain",
                 1.2);
      PrintRatio(r, rounds, "compact / SQLite VACUUM", "Ours/Compact", "SQLite/Vacuum", 1.0);
      PrintRatio(r, rounds, "encrypted compact / SQLite VACUUM", "Ours/CompactEncrypted",
                 "SQLite/Vacuum", 1.0);
      PrintRatio(r, rounds, "repair by cursor / SQLite VACUUM", "Ours/RepairByCursor", "SQLite/Vacuum",
                 1.0);
      PrintRatio(r, rounds, "CREATE INDEX integer / SQLite", "Ours/CreateIndexInteger",
                 "SQLite/CreateIndexInteger", 1.0);
      PrintRatio(r, rounds, "CREATE INDEX text / SQLite", "Ours/CreateIndexText",
                 "SQLite/CreateIndexText", 1.0);
      PrintRatio(r, rounds, "CREATE UNIQUE INDEX (SQL) / SQLite", "Ours/CreateUniqueIndexSQL",
                 "SQLite/CreateUniqueIndex", 1.0);
    });
  }
  fs::remove_all(world.Folder);
  VLMSetSQLProcessorFactory(nullptr);
  return result;
}
