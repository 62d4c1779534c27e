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
//   delete half   the rows of even Id, in random order, by Id, in one transaction
// Each phase also counts the flushes that reached the file layer and prints them per commit:
// ours through a sync-counting file system under the database (platform/CountingFile.h),
// SQLite through a VFS whose files count their xSync calls (the unix VFS also syncs a new
// journal's folder inside the first xSync of each journal; that one is not counted apart).
//
// After the deletes both sides are read in Id order and in Name order; each order gives a digest
// of its (id, name, value) rows (rows of equal names taken by Id), and the summary says whether
// both sides hold the same rows. The run exits 2 when they differ, 3 when our side could not
// run (the disk table cannot be opened before the engine has disk table data: the message says
// so).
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
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CountingFile.h"

namespace {

// ---- Settings -------------------------------------------------------------------------------

int64_t gRows = 2000;
int64_t gCommits = 100;

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const long long n = std::strtoll(text, nullptr, 10);
  return n > 0 ? n : fallback;
}

// Takes --rows=N and --commits=K out of the arguments (the rest go to the benchmark library).
void TakeSizeArguments(int& argc, char** argv) {
  gRows = EnvNumber("SOWBROOK_BENCH_ROWS", gRows);
  gCommits = EnvNumber("SOWBROOK_BENCH_COMMITS", gCommits);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int64_t* target = arg.rfind("--rows=", 0) == 0      ? &gRows
                      : arg.rfind("--commits=", 0) == 0 ? &gCommits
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
    const auto path = root / ("sowbrook-bench-disk-table-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

// ---- Rows -----------------------------------------------------------------------------------

struct TRows {
  std::vector<int32_t> Ids;  // insert order: the first N in one transaction, then K single
  std::vector<std::string> Names;
  std::vector<int32_t> Values;
  std::vector<int32_t> Probes;   // lookup order (N of all Ids)
  std::vector<int32_t> Deletes;  // the even Ids, in random order
};

const TRows& Rows() {
  static TRows r = [] {
    TRows rows;
    const int64_t total = gRows + gCommits;
    std::mt19937 rng(20261210);
    for (int64_t i = 0; i < total; ++i) rows.Ids.push_back(static_cast<int32_t>(i));
    std::shuffle(rows.Ids.begin(), rows.Ids.end(), rng);
    for (int64_t i = 0; i < total; ++i) {
      std::string name(8 + rng() % 33, ' ');
      for (char& c : name) c = static_cast<char>('a' + rng() % 26);
      rows.Names.push_back(std::move(name));
      rows.Values.push_back(static_cast<int32_t>(rng()));
    }
    std::vector<int32_t> order = rows.Ids;
    std::shuffle(order.begin(), order.end(), rng);
    rows.Probes.assign(order.begin(), order.begin() + gRows);
    for (int32_t id : order)
      if (id % 2 == 0) rows.Deletes.push_back(id);
    return rows;
  }();
  return r;
}

// ---- The check after the deletes --------------------------------------------------------------

struct TRow {
  int32_t Id;
  int32_t Val;
  std::string Name;
};

// FNV-1a over the rows, in the order given; runs of equal names are taken by Id, so that the
// digest does not depend on how either side orders ties.
uint64_t Digest(std::vector<TRow> rows, bool byName) {
  if (byName) {
    for (size_t i = 0; i < rows.size();) {
      size_t j = i + 1;
      while (j < rows.size() && rows[j].Name == rows[i].Name) ++j;
      std::sort(rows.begin() + static_cast<ptrdiff_t>(i), rows.begin() + static_cast<ptrdiff_t>(j),
                [](const TRow& a, const TRow& b) { return a.Id < b.Id; });
      i = j;
    }
  }
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (const TRow& row : rows) {
    mix(&row.Id, sizeof row.Id);
    mix(&row.Val, sizeof row.Val);
    mix(row.Name.data(), row.Name.size() + 1);
  }
  return h ^ rows.size();
}

// Digests of the rows left, by side: {Id order, Name order}.
std::map<std::string, std::pair<uint64_t, uint64_t>> gDigests;
// Why our side could not run (empty: it ran).
std::string gOursFailure;

// ---- Phases ---------------------------------------------------------------------------------

struct TPhase {
  const char* Key;    // counter prefix
  const char* Label;  // summary line
};
constexpr TPhase kPhases[] = {
    {"insert", "insert (1 transaction)"}, {"single", "single-row commits"},
    {"lookup", "lookup by Id"},           {"scan_id", "scan Id order"},
    {"scan_name", "scan Name order"},     {"delete", "delete half (1 tr.)"},
};

// Times one phase of `count` operations and `commits` commits; publishes microseconds per
// operation (wall and processor time) and flushes per commit (or in all, without commits).
class TPhaseTimer {
 public:
  TPhaseTimer(benchmark::State& state, const char* key, int64_t count, int64_t commits,
              std::function<int64_t()> flushes)
      : FState(state), FKey(key), FCount(count), FCommits(commits), FFlushes(std::move(flushes)),
        FFlushesBefore(FFlushes()), FCpu(std::clock()), FWall(std::chrono::steady_clock::now()) {}
  void Stop() {
    const double wall =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - FWall).count();
    const double cpu = static_cast<double>(std::clock() - FCpu) * 1e6 / CLOCKS_PER_SEC;
    const double n = static_cast<double>(std::max<int64_t>(FCount, 1));
    const double flushes = static_cast<double>(FFlushes() - FFlushesBefore);
    FState.counters[FKey + "_us"] = wall / n;
    FState.counters[FKey + "_cpu_us"] = cpu / n;
    FState.counters[FKey + "_flushes"] =
        FCommits > 0 ? flushes / static_cast<double>(FCommits) : flushes;
  }

 private:
  benchmark::State& FState;
  std::string FKey;
  int64_t FCount;
  int64_t FCommits;
  std::function<int64_t()> FFlushes;
  int64_t FFlushesBefore;
  std::clock_t FCpu;
  std::chrono::steady_clock::time_point FWall;
};

// ---- Ours -----------------------------------------------------------------------------------

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kVal = 2;

struct TOurDatabase {
  explicit TOurDatabase(const std::string& fileName)
      : Files(PosixFileSystem()),
        Session(Files, [this](const TVLMBaseSession& session) {
          auto data = std::make_unique<TVLMDiskDatabaseData>(Files);
          data->SetCryptoInfo(session.CryptoInfo);
          return std::unique_ptr<TVLMDatabaseData>(std::move(data));
        }) {
    Session.DatabaseName = "bench";
    Session.DatabaseFileName = fileName;
    Session.Settings = TVLMOptions{};
    Session.LockParams = TVLMLockParams{10, 500};
    Session.CreateDatabase();
    Session.SetConnected(true);
    Cursor.FSession = &Session;
    Cursor.FTableName = "BENCH";
  }
  ~TOurDatabase() {
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.SearchState.KeyRecordBuffer = nullptr;
    if (Buffer != nullptr) Cursor.FreeRecordBuffer(Buffer);
    if (Key != nullptr) Cursor.FreeRecordBuffer(Key);
    try {
      Cursor.CloseTable();
      Session.SetConnected(false);
    } catch (...) {
      // The session's destructor tries again and swallows.
    }
  }

  // Creates the table and opens the cursor on it.
  void CreateTable() {
    TVLMFieldDefs fields;
    AddField(fields, "Id", aftInteger, 0);
    AddField(fields, "Name", aftString, 40);
    AddField(fields, "Val", aftInteger, 0);
    TVLMIndexDefs indexes;
    AddIndex(indexes, "ById", "Id", true);
    AddIndex(indexes, "ByName", "Name", false);
    TVLMConstraintDefs constraints;
    TVLMConstraintDefUnique* unique = constraints.AddUnique();
    unique->Name = "UQ_Id";
    unique->IndexPair.Name = "ById";
    unique->Columns.push_back({"Id", -1});
    Cursor.CreateTable(&fields, &indexes, &constraints);
    Cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Buffer = Cursor.AllocateRecordBuffer();
    Key = Cursor.AllocateKeyRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  static void AddField(TVLMFieldDefs& defs, const char* name, TVLMAdvancedFieldType type,
                       int32_t size) {
    TVLMFieldDef* field = defs.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(type, size);
  }
  static void AddIndex(TVLMIndexDefs& defs, const char* name, const char* field, bool unique) {
    TVLMIndexDef* def = defs.AddCreated();
    def->Name = name;
    def->Unique = unique;
    def->SetColumnCount(1);
    def->GetIndexColumn(0).FieldName = field;
  }

  int64_t Flushes() const { return Files.SyncCount(); }

  void Insert(int32_t id, const std::string& name, int32_t value) {
    Cursor.InternalInitRecord(Buffer, true);
    Cursor.SetFieldData(kId, Buffer, &id);
    Cursor.SetFieldData(kName, Buffer, name.c_str());
    Cursor.SetFieldData(kVal, Buffer, &value);
    Cursor.InternalPost(true);
    if (Cursor.FStatusCode != 0) throw std::runtime_error("an insert was refused: " + Cursor.FStatusMessage);
  }
  int64_t ReadFields() {
    int32_t id = 0, value = 0;
    char name[41];
    Cursor.GetFieldData(kId, Buffer, &id);
    Cursor.GetFieldData(kName, Buffer, name);
    Cursor.GetFieldData(kVal, Buffer, &value);
    return id + value + name[0];
  }
  TRow ReadRow() {
    TRow row{0, 0, {}};
    char name[41] = {};
    Cursor.GetFieldData(kId, Buffer, &row.Id);
    Cursor.GetFieldData(kName, Buffer, name);
    Cursor.GetFieldData(kVal, Buffer, &row.Val);
    row.Name = name;
    return row;
  }
  // Puts the cursor on the record of `id` and reads it.
  bool Seek(int32_t id) {
    Cursor.SetFieldData(kId, Key, &id);
    return Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK;
  }
  // What the dataset component does with a record it read before it deletes it: the record ID
  // goes behind the fields as the bookmark, where the delete takes it from.
  void Delete(int32_t id) {
    if (!Seek(id)) throw std::runtime_error("a row to delete was not found");
    uint8_t* bookmark = Buffer + Cursor.FBookmarkOffset;
    StoreLE32(bookmark + kVLMBookmarkPageNoOffset, Cursor.FCurrentRecordID.PageNo);
    StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, Cursor.FCurrentRecordID.PageItemNo);
    bookmark[kVLMBookmarkFlagOffset] = 0;
    Cursor.InternalDelete();
    if (Cursor.FStatusCode != 0) throw std::runtime_error("a delete failed: " + Cursor.FStatusMessage);
  }
  int64_t Scan(int64_t& sum) {
    int64_t count = 0;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      sum += ReadFields();
      ++count;
    }
    return count;
  }
  std::vector<TRow> ReadAll() {
    std::vector<TRow> rows;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) rows.push_back(ReadRow());
    return rows;
  }
  void UseIndex(const char* name) {
    Cursor.SetIndexName(name);
    Cursor.SearchState.KeyRecordBuffer = Key;
    Cursor.SearchState.KeyFieldCount = 1;
    Cursor.InternalInitKeyBuffer(Key);
  }

  TSyncCountingFileSystem Files;
  TVLMLocalSession Session;
  TVLMLocalCursor Cursor;
  uint8_t* Buffer = nullptr;
  uint8_t* Key = nullptr;
};

void RunOurs(benchmark::State& state) {
  const TRows& rows = Rows();
  const std::string fileName = Folder() + "/ours.vdb";
  std::filesystem::remove(fileName);
  TOurDatabase db(fileName);
  const auto flushes = [&db] { return db.Flushes(); };
  try {
    db.CreateTable();
  } catch (const EVLMException& e) {
    const std::string why = e.NativeError == kDiskTableDataCode
                                ? "the engine cannot open disk tables yet (it has no disk table "
                                  "data): "
                                : "the disk table cannot be created and opened: ";
    throw std::runtime_error(why + e.Message());
  }

  TPhaseTimer insert(state, "insert", gRows, 1, flushes);
  db.Session.StartTransaction();
  for (int64_t i = 0; i < gRows; ++i) {
    const auto at = static_cast<size_t>(i);
    db.Insert(rows.Ids[at], rows.Names[at], rows.Values[at]);
  }
  db.Session.Commit(true);
  insert.Stop();

  TPhaseTimer single(state, "single", gCommits, gCommits, flushes);
  for (int64_t i = gRows; i < gRows + gCommits; ++i) {
    const auto at = static_cast<size_t>(i);
    db.Insert(rows.Ids[at], rows.Names[at], rows.Values[at]);
  }
  single.Stop();

  const int64_t total = gRows + gCommits;
  int64_t sum = 0;
  db.UseIndex("ById");
  TPhaseTimer lookup(state, "lookup", gRows, 0, flushes);
  for (int32_t id : rows.Probes) {
    if (!db.Seek(id)) throw std::runtime_error("a key was not found");
    sum += db.ReadFields();
  }
  lookup.Stop();

  TPhaseTimer scanId(state, "scan_id", total, 0, flushes);
  if (db.Scan(sum) != total) throw std::runtime_error("the scan by Id missed rows");
  scanId.Stop();
  db.UseIndex("ByName");
  TPhaseTimer scanName(state, "scan_name", total, 0, flushes);
  if (db.Scan(sum) != total) throw std::runtime_error("the scan by Name missed rows");
  scanName.Stop();
  benchmark::DoNotOptimize(sum);

  db.UseIndex("ById");
  TPhaseTimer del(state, "delete", static_cast<int64_t>(rows.Deletes.size()), 1, flushes);
  db.Session.StartTransaction();
  for (int32_t id : rows.Deletes) db.Delete(id);
  db.Session.Commit(true);
  del.Stop();

  const uint64_t byId = Digest(db.ReadAll(), false);
  db.UseIndex("ByName");
  gDigests["ours"] = {byId, Digest(db.ReadAll(), true)};
}

void BM_Ours(benchmark::State& state) {
  TVLMEngineScope engine;
  for (auto _ : state) {
    try {
      RunOurs(state);
    } catch (const std::exception& e) {
      gOursFailure = e.what();
      state.SkipWithError(gOursFailure.c_str());
    }
  }
}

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
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
                  int* outFlags) {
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

struct TSQLite {
  explicit TSQLite(const std::string& fileName) {
    if (sqlite3_open_v2(fileName.c_str(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        TSyncCountingVfs::Get()->zName) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open " + fileName);
    Exec("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    Exec("CREATE TABLE t(id INTEGER UNIQUE, name VARCHAR(40), val INTEGER)");
    Exec("CREATE INDEX t_name ON t(name)");
    Prepare("INSERT INTO t VALUES(?, ?, ?)", Insert);
    Prepare("SELECT id, name, val FROM t WHERE id = ?", Find);
    Prepare("SELECT id, name, val FROM t ORDER BY id", ScanId);
    Prepare("SELECT id, name, val FROM t ORDER BY name", ScanName);
    Prepare("DELETE FROM t WHERE id = ?", Delete);
  }
  ~TSQLite() {
    for (sqlite3_stmt* s : {Insert, Find, ScanId, ScanName, Delete}) sqlite3_finalize(s);
    sqlite3_close(Db);
  }
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(std::string(sql) + ": " + message);
    }
  }
  void Prepare(const char* sql, sqlite3_stmt*& stmt) {
    if (sqlite3_prepare_v2(Db, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("cannot prepare ") + sql);
  }
  void Put(int32_t id, const std::string& name, int32_t value) {
    sqlite3_bind_int(Insert, 1, id);
    sqlite3_bind_text(Insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int(Insert, 3, value);
    if (sqlite3_step(Insert) != SQLITE_DONE) throw std::runtime_error("an insert failed");
    sqlite3_reset(Insert);
  }
  static int64_t ReadColumns(sqlite3_stmt* s) {
    const unsigned char* name = sqlite3_column_text(s, 1);
    return sqlite3_column_int(s, 0) + sqlite3_column_int(s, 2) + name[0];
  }
  static int64_t Walk(sqlite3_stmt* s, int64_t& sum) {
    int64_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += ReadColumns(s);
      ++count;
    }
    sqlite3_reset(s);
    return count;
  }
  static std::vector<TRow> ReadAll(sqlite3_stmt* s) {
    std::vector<TRow> rows;
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 2),
                      reinterpret_cast<const char*>(sqlite3_column_text(s, 1))});
    sqlite3_reset(s);
    return rows;
  }

  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Find = nullptr;
  sqlite3_stmt* ScanId = nullptr;
  sqlite3_stmt* ScanName = nullptr;
  sqlite3_stmt* Delete = nullptr;
};

void RunSQLite(benchmark::State& state) {
  const TRows& rows = Rows();
  const std::string fileName = Folder() + "/peer.sqlite";
  std::filesystem::remove(fileName);
  TSQLite db(fileName);
  const auto flushes = [] { return TSyncCountingVfs::Syncs(); };

  TPhaseTimer insert(state, "insert", gRows, 1, flushes);
  db.Exec("BEGIN");
  for (int64_t i = 0; i < gRows; ++i) {
    const auto at = static_cast<size_t>(i);
    db.Put(rows.Ids[at], rows.Names[at], rows.Values[at]);
  }
  db.Exec("COMMIT");
  insert.Stop();

  TPhaseTimer single(state, "single", gCommits, gCommits, flushes);
  for (int64_t i = gRows; i < gRows + gCommits; ++i) {
    const auto at = static_cast<size_t>(i);
    db.Put(rows.Ids[at], rows.Names[at], rows.Values[at]);
  }
  single.Stop();

  const int64_t total = gRows + gCommits;
  int64_t sum = 0;
  TPhaseTimer lookup(state, "lookup", gRows, 0, flushes);
  for (int32_t id : rows.Probes) {
    sqlite3_bind_int(db.Find, 1, id);
    if (sqlite3_step(db.Find) != SQLITE_ROW) throw std::runtime_error("a key was not found");
    sum += TSQLite::ReadColumns(db.Find);
    sqlite3_reset(db.Find);
  }
  lookup.Stop();

  TPhaseTimer scanId(state, "scan_id", total, 0, flushes);
  if (TSQLite::Walk(db.ScanId, sum) != total) throw std::runtime_error("the scan by id missed rows");
  scanId.Stop();
  TPhaseTimer scanName(state, "scan_name", total, 0, flushes);
  if (TSQLite::Walk(db.ScanName, sum) != total)
    throw std::runtime_error("the scan by name missed rows");
  scanName.Stop();
  benchmark::DoNotOptimize(sum);

  TPhaseTimer del(state, "delete", static_cast<int64_t>(rows.Deletes.size()), 1, flushes);
  db.Exec("BEGIN");
  for (int32_t id : rows.Deletes) {
    sqlite3_bind_int(db.Delete, 1, id);
    if (sqlite3_step(db.Delete) != SQLITE_DONE || sqlite3_changes(db.Db) != 1)
      throw std::runtime_error("a delete failed");
    sqlite3_reset(db.Delete);
  }
  db.Exec("COMMIT");
  del.Stop();

  gDigests["sqlite"] = {Digest(TSQLite::ReadAll(db.ScanId), false),
                        Digest(TSQLite::ReadAll(db.ScanName), true)};
}

void BM_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    try {
      RunSQLite(state);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
  }
}

BENCHMARK(BM_Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Summary --------------------------------------------------------------------------------

int gExitCode = 0;

void PrintSummary(const bench_support::TRunFiguresReporter& reporter) {
  const std::string ours = "BM_Ours/iterations:1/real_time";
  const std::string peer = "BM_SQLite/iterations:1/real_time";
  std::printf("\nA disk table through the local cursor vs SQLite on a file (synchronous=FULL, "
              "rollback journal)\n%lld rows in one transaction, %lld single-row commits; files in "
              "%s\n",
              static_cast<long long>(gRows), static_cast<long long>(gCommits), Folder().c_str());
  std::printf("microseconds per row (per commit for the single-row commits); ratio = ours / "
              "SQLite\n\n");
  std::printf("%-23s %10s %10s %7s | %9s %9s %7s | %s\n", "phase", "ours", "sqlite", "ratio",
              "ours cpu", "sql cpu", "ratio", "flushes per commit: ours / sqlite");
  auto figure = [&reporter](const std::string& run, const std::string& counter, double& value) {
    return reporter.Counter(run, counter, value);
  };
  for (const TPhase& phase : kPhases) {
    const std::string key = phase.Key;
    double o = 0, s = 0, oc = 0, sc = 0, of = 0, sf = 0;
    const bool haveOurs = figure(ours, key + "_us", o);
    const bool havePeer = figure(peer, key + "_us", s);
    figure(ours, key + "_cpu_us", oc);
    figure(peer, key + "_cpu_us", sc);
    figure(ours, key + "_flushes", of);
    figure(peer, key + "_flushes", sf);
    const bool commits = key == "insert" || key == "single" || key == "delete";
    if (haveOurs && havePeer) {
      std::printf("%-23s %10.2f %10.2f %7.2f | %9.2f %9.2f %7.2f | ", phase.Label, o, s, o / s, oc,
                  sc, sc > 0 ? oc / sc : 0.0);
      if (commits)
        std::printf("%.2f / %.2f\n", of, sf);
      else
        std::printf("%.0f / %.0f (in all)\n", of, sf);
    } else if (havePeer) {
      std::printf("%-23s %10s %10.2f %7s | %9s %9.2f %7s | - / ", phase.Label, "-", s, "-", "-",
                  sc, "-");
      std::printf(commits ? "%.2f\n" : "%.0f (in all)\n", sf);
    }
  }
  if (!gOursFailure.empty()) {
    std::printf("\nours: did not run: %s\n", gOursFailure.c_str());
    gExitCode = 3;
  }
  const auto a = gDigests.find("ours");
  const auto b = gDigests.find("sqlite");
  if (a != gDigests.end() && b != gDigests.end()) {
    const bool sameId = a->second.first == b->second.first;
    const bool sameName = a->second.second == b->second.second;
    std::printf("\nafter the deletes, same rows in Id order: %s, in Name order: %s\n",
                sameId ? "yes" : "NO", sameName ? "yes" : "NO");
    if (!sameId || !sameName) gExitCode = 2;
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
