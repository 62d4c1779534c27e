// The batch move (TVLMBatchMove, batAppend) between two tables of one database file, beside
// SQLite's INSERT INTO dst SELECT * FROM src between two tables of one file:
//
//   table:   ID autoincrement (the key), NAME VARCHAR(40), QTY INTEGER, NOTE VARCHAR(200);
//            SQLite: id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40), qty INTEGER,
//            note VARCHAR(200), journal_mode=DELETE, synchronous=FULL, 4096-byte pages
//   ours:    source and destination on the same plain file, the move in transactions of
//            CommitCount records (each commit syncs), the last one flushed
//   SQLite:  INSERT ... SELECT, each transaction committed with its fsync
//
// Three comparisons, each side on a file of its own:
//   1. ours with the default CommitCount (1000: N / 1000 commits) against SQLite's one
//      transaction (the comparison as first set; the commit counts differ);
//   2. equal commits, one: ours with CommitCount = N against SQLite's one transaction;
//   3. equal commits, N / 1000: ours with the default CommitCount against SQLite moving the
//      rows in transactions of 1000 (INSERT ... SELECT ... WHERE id BETWEEN, one per batch).
//
// Rows: N rows (--rows=N or SOWBROOK_BENCH_ROWS, default 100000), the same on both sides, put
// into the source tables beforehand (not timed). One run each; wall-clock time, and beside it
// the processor time of the process (user + system) during the move. Afterwards every
// destination must hold N rows; the run exits 2 when one does not, 3 when a side failed. The
// summary prints the times and the ratios (goal: at most 1.0x SQLite). The files go to a new
// folder under SOWBROOK_BENCH_DIR (else the temporary folder), removed afterwards.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/access/VLMBatchMove.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "platform/Component.h"

namespace {

namespace fs = std::filesystem;

struct TRow {
  std::string Name;
  int32_t Qty;
  std::string Note;
};

std::vector<TRow> MakeRows(int64_t Count) {
  std::mt19937 random(69);
  std::uniform_int_distribution<int32_t> qty(0, 100000);
  std::uniform_int_distribution<int> length(20, 180);
  std::vector<TRow> rows;
  rows.reserve(static_cast<size_t>(Count));
  for (int64_t i = 0; i < Count; ++i) {
    std::string note(static_cast<size_t>(length(random)), ' ');
    for (char& c : note) c = static_cast<char>('a' + random() % 26);
    rows.push_back({"plant " + std::to_string(random() % 1000000) + " row " + std::to_string(i),
                    qty(random), note});
  }
  return rows;
}

// The wall-clock and processor seconds of one move.
struct TTimes {
  double Wall = 0;
  double Processor = 0;
};

class TStopwatch {
 public:
  TStopwatch() : FWall(std::chrono::steady_clock::now()), FProcessor(std::clock()) {}
  TTimes Elapsed() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - FWall).count(),
            static_cast<double>(std::clock() - FProcessor) / CLOCKS_PER_SEC};
  }

 private:
  std::chrono::steady_clock::time_point FWall;
  std::clock_t FProcessor;
};

void CheckSQLite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Our side: makes the file and both tables, fills SRC, times the move in transactions of
// CommitCount records. Moved gets the destination's record count.
TTimes RunOurs(const std::string& File, const std::vector<TRow>& Rows, int64_t CommitCount,
               int64_t& Moved) {
  TComponent form(nullptr);
  auto* creator = NewComponent<TVLMDatabase>(&form);
  creator->SetDatabaseName("BatchCreator");
  creator->SetDatabaseFileName(File);
  creator->CreateDatabase();
  delete creator;
  auto* database = NewComponent<TVLMDatabase>(&form);
  database->SetDatabaseName("BatchBench");
  database->SetDatabaseFileName(File);
  database->LockParams().SetLockParams({10, 500});
  database->Open();
  auto makeTable = [&](const char* Name) {
    auto* table = NewComponent<TVLMTable>(&form);
    table->SetDatabaseName("BatchBench");
    table->SetTableName(Name);
    table->MutableAdvFieldDefs().Add("ID", aftAutoInc, 0, false);
    table->MutableAdvFieldDefs().Add("NAME", aftString, 40, false);
    table->MutableAdvFieldDefs().Add("QTY", aftInteger, 0, false);
    table->MutableAdvFieldDefs().Add("NOTE", aftString, 200, false);
    table->IndexDefs().Add(std::string("PK_") + Name, "ID", {ixPrimary, ixUnique});
    table->CreateTable();
    return table;
  };
  TVLMTable* source = makeTable("SRC");
  TVLMTable* dest = makeTable("DST");
  source->Open();
  database->StartTransaction();
  for (const TRow& row : Rows) {
    source->Append();
    source->Fields()[1]->SetAsString(row.Name);
    source->Fields()[2]->SetAsInteger(row.Qty);
    source->Fields()[3]->SetAsString(row.Note);
    source->Post();
  }
  database->Commit(true);
  source->Close();

  auto* move = NewComponent<TVLMBatchMove>(&form);
  move->SetSource(source);
  move->SetDestination(dest);
  move->SetMode(batAppend);
  move->SetCommitCount(CommitCount);
  const TStopwatch watch;
  move->Execute();
  const TTimes times = watch.Elapsed();
  dest->Open();
  Moved = dest->RecordCount();
  dest->Close();
  database->Close();
  return times;
}

// SQLite's side: the same tables and rows; the move in one transaction when BatchRows is 0,
// else in transactions of BatchRows rows.
TTimes RunSQLite(const std::string& File, const std::vector<TRow>& Rows, int64_t BatchRows,
                 int64_t& Moved) {
  sqlite3* db = nullptr;
  CheckSQLite(sqlite3_open(File.c_str(), &db), db, "open");
  auto exec = [&](const char* sql) {
    CheckSQLite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
  };
  exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
  for (const char* table : {"src", "dst"}) {
    const std::string sql = std::string("CREATE TABLE ") + table +
                            "(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40), qty "
                            "INTEGER, note VARCHAR(200))";
    exec(sql.c_str());
  }
  exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  CheckSQLite(sqlite3_prepare_v2(db, "INSERT INTO src(name, qty, note) VALUES (?, ?, ?)", -1,
                                 &insert, nullptr),
              db, "prepare");
  for (const TRow& row : Rows) {
    sqlite3_bind_text(insert, 1, row.Name.data(), static_cast<int>(row.Name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, row.Qty);
    sqlite3_bind_text(insert, 3, row.Note.data(), static_cast<int>(row.Note.size()),
                      SQLITE_STATIC);
    CheckSQLite(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec("COMMIT");
  sqlite3_stmt* batch = nullptr;
  CheckSQLite(sqlite3_prepare_v2(db, "INSERT INTO dst SELECT * FROM src WHERE id BETWEEN ? AND ?",
                                 -1, &batch, nullptr),
              db, "prepare");
  const int64_t rowCount = static_cast<int64_t>(Rows.size());
  const TStopwatch watch;
  if (BatchRows <= 0) {
    exec("BEGIN; INSERT INTO dst SELECT * FROM src; COMMIT");
  } else {
    for (int64_t first = 1; first <= rowCount; first += BatchRows) {
      exec("BEGIN");
      sqlite3_bind_int64(batch, 1, first);
      sqlite3_bind_int64(batch, 2, first + BatchRows - 1);
      CheckSQLite(sqlite3_step(batch), db, "batch");
      sqlite3_reset(batch);
      exec("COMMIT");
    }
  }
  const TTimes times = watch.Elapsed();
  sqlite3_finalize(batch);
  sqlite3_stmt* count = nullptr;
  CheckSQLite(sqlite3_prepare_v2(db, "SELECT count(*) FROM dst", -1, &count, nullptr), db,
              "count");
  CheckSQLite(sqlite3_step(count), db, "count");
  Moved = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROWS", 100000);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rows=", 0) == 0) {
      rows = std::max<int64_t>(1, std::atoll(arg.c_str() + 7));
    } else {
      std::fprintf(stderr, "unknown argument %s (only --rows=N)\n", argv[i]);
      return 1;
    }
  }
  const char* base = std::getenv("SOWBROOK_BENCH_DIR");
  const fs::path folder = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                          ("sowbrook-bench-batch-move-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  int result = 0;
  {
    TVLMMainScope access;
    try {
      const std::vector<TRow> data = MakeRows(rows);
      constexpr int64_t kDefaultCommitCount = 1000;
      const int64_t batches = (rows + kDefaultCommitCount - 1) / kDefaultCommitCount;
      std::vector<int64_t> moved(4, 0);
      const TTimes oursDefault =
          RunOurs((folder / "ours-default.vdb").string(), data, kDefaultCommitCount, moved[0]);
      const TTimes oursOne = RunOurs((folder / "ours-one.vdb").string(), data, rows, moved[1]);
      const TTimes peerOne = RunSQLite((folder / "sqlite-one.db").string(), data, 0, moved[2]);
      const TTimes peerBatches = RunSQLite((folder / "sqlite-batches.db").string(), data,
                                           kDefaultCommitCount, moved[3]);
      std::printf("Batch move (append) of %lld rows between two tables of one file\n",
                  static_cast<long long>(rows));
      auto line = [](const char* Name, const TTimes& Times, long long Commits) {
        std::printf("  %-40s %9.1f ms wall  %9.1f ms processor  %6lld commit(s)\n", Name,
                    Times.Wall * 1000, Times.Processor * 1000, Commits);
      };
      auto ratio = [](const char* Name, const TTimes& Ours, const TTimes& Peer) {
        std::printf("  ratio %-34s %6.2fx wall  %6.2fx processor  (goal at most 1.0x)%s\n", Name,
                    Ours.Wall / Peer.Wall, Ours.Processor / Peer.Processor,
                    Ours.Wall / Peer.Wall > 1.0 ? "  ABOVE" : "");
      };
      std::printf("1. ours with the default CommitCount, SQLite in one transaction\n");
      line("ours TVLMBatchMove, CommitCount 1000", oursDefault, batches);
      line("SQLite INSERT...SELECT, one transaction", peerOne, 1);
      ratio("default / one", oursDefault, peerOne);
      std::printf("2. equal commits: one\n");
      line("ours TVLMBatchMove, CommitCount = rows", oursOne, 1);
      line("SQLite INSERT...SELECT, one transaction", peerOne, 1);
      ratio("one / one", oursOne, peerOne);
      std::printf("3. equal commits: one each 1000 rows\n");
      line("ours TVLMBatchMove, CommitCount 1000", oursDefault, batches);
      line("SQLite INSERT...SELECT, 1000 rows each", peerBatches, batches);
      ratio("1000 / 1000", oursDefault, peerBatches);
      if (std::any_of(moved.begin(), moved.end(), [&](int64_t Count) { return Count != rows; })) {
        std::printf("a destination does not hold all the rows\n");
        result = 2;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "a side failed: %s\n", e.what());
      result = 3;
    }
  }
  fs::remove_all(folder);
  return result;
}
