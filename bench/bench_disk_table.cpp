// A table like the ones the application keeps, in a database file through the local session and
// cursor, side by side with SQLite on a file holding the same rows in the same schema:
//
//   ours:    Id AUTOINC (unique index ById, the primary key), Name VARCHAR(40) (index ByName),
//            Qty INTEGER, Note VARCHAR(200), Data BLOB; the engine's default settings (4096-byte
//            pages, 8 pages per extent, a cache of 30 pages); a commit returns after the file's
//            fsync; the file plain, encrypted with AES (Rijndael 128, CTS) or with Blowfish/CTS
//            (the application's own cipher); opened shared, as the program opens it, or
//            exclusive
//   SQLite:  CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40), qty INTEGER,
//            note VARCHAR(200), data BLOB) with an index on name, 4096-byte pages, its default
//            cache, prepared statements; in two settings printed side by side:
//            journal_mode=DELETE with synchronous=FULL, and journal_mode=WAL with
//            synchronous=NORMAL; opened shared (the default locking mode) or with
//            locking_mode=EXCLUSIVE (SQLite is never encrypted: the same SQLite figures stand
//            beside each of our ciphers)
//
// Rows: N in one transaction, then K each in a transaction of its own; names of 8 to 40
// letters, notes of 20 to 200, BLOBs of 50 to 200 random bytes, quantities at random; the Ids
// are drawn by each side (1, 2, 3, ... on both). Phases, each timed on its own in wall-clock time
// (a commit waits for the disk) and in processor time:
//   insert        the N rows, one transaction
//   single-row    the K rows, each committed on its own as the program writes (ours: a post
//                 outside a transaction; SQLite: an INSERT in autocommit)
//   lookup Id     N point lookups by Id in random order, every field read (the BLOB's bytes too)
//   lookup Name   N point lookups by Name in another random order, every field read
//   scan Id       every row in Id order, every field read
//   scan Name     every row in Name order, every field read
//   update 10 %   the rows whose Id ends in 0, in random order, Qty and Note changed, one
//                 transaction
//   delete half   the rows of even Id, in random order, by Id, one transaction
//   reopen        the connection closed and opened again, then the first read (one lookup by
//                 Id): the new connection starts with empty caches of its own (the operating
//                 system's file cache stays as it is on both sides)
// and the size of the files the database left behind when it closed (bytes per row left).
// Reads run as statements do: SQLite runs each SELECT under one shared lock of the file, so our
// side runs each lookup and each whole scan under one read lock of the table (the cursor's
// LockTableForRead / UnlockTableForRead), as a query over the table does.
// Each phase also counts the flushes that reached the file layer and prints them per commit:
// ours through a sync-counting file system under the database (platform/CountingFile.h), SQLite
// through a VFS whose files count their xSync calls.
//
// After the reopen every side is read in Id order and in Name order; each order gives a digest
// of its rows (every field; rows of equal names taken by Id), and the summary says whether every
// side held the same rows in every round. The run exits 2 when they differ, 3 when a side could
// not run (the message says why).
//
// Rounds: every side runs every phase in each of R rounds (--rounds=R or SOWBROOK_BENCH_ROUNDS,
// default 5), each round on new files, the order of the sides rotating from round to round,
// after a warm-up round on at most 2000 rows that is not counted. The summary prints per phase
// the median over the rounds with the smallest and the largest beside it; ratios are of the
// medians.
//
// Sizes: 10,000 and 100,000 rows (--large adds 1,000,000; --rows=N or SOWBROOK_BENCH_ROWS runs
// N alone); K from --commits=K or SOWBROOK_BENCH_COMMITS (default 1000). --ciphers=plain,aes,
// blowfish, --open=shared,exclusive and --peers=delete,wal (SQLite's settings) choose the
// configurations (default: all). The run of the earlier figures:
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
#include "bench/BenchTableSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CountingFile.h"

namespace {

using bench_support::TSamples;

// ---- Settings -------------------------------------------------------------------------------

std::vector<int64_t> gSizes = {10000, 100000};
int64_t gCommits = 1000;
int64_t gRounds = 5;

enum TCipher { kPlain, kAes, kBlowfish, kCipherCount };
constexpr const char* kCipherNames[kCipherCount] = {"plain", "aes", "blowfish"};
constexpr const char* kCipherLabels[kCipherCount] = {"plain file", "AES (Rijndael 128, CTS)",
                                                     "Blowfish/CTS"};
bool gCiphers[kCipherCount] = {true, true, true};
// Open modes: [0] shared, [1] exclusive.
bool gOpens[2] = {true, true};
// SQLite's settings: [0] journal_mode=DELETE, [1] WAL.
bool gPeers[2] = {true, true};

// Turns "a,b" into the flags of the names listed; false for a name that is not one of them.
template <size_t N>
bool ChooseNames(const std::string& list, const char* const (&names)[N], bool (&flags)[N]) {
  bool chosen[N] = {};
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    size_t i = 0;
    while (i < N && name != names[i]) ++i;
    if (i == N) return false;
    chosen[i] = true;
    start = comma + 1;
  }
  std::copy(chosen, chosen + N, flags);
  return true;
}

// Takes the options of the header comment out of the arguments (the rest go to the benchmark
// library). False for a list that names something unknown.
bool TakeArguments(int& argc, char** argv) {
  const int64_t rows = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROWS", 0);
  if (rows > 0) gSizes = {rows};
  gCommits = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_COMMITS", gCommits);
  gRounds = bench_support::PositiveFromEnvironment("SOWBROOK_BENCH_ROUNDS", gRounds);
  static const char* const kOpenNames[2] = {"shared", "exclusive"};
  static const char* const kPeerNames[2] = {"delete", "wal"};
  int kept = 1;
  bool large = false, ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string value = arg.substr(arg.find('=') + 1);
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    if (arg.rfind("--rows=", 0) == 0) {
      if (n > 0) gSizes = {n};
    } else if (arg.rfind("--commits=", 0) == 0) {
      if (n > 0) gCommits = n;
    } else if (arg.rfind("--rounds=", 0) == 0) {
      if (n > 0) gRounds = n;
    } else if (arg == "--large") {
      large = true;
    } else if (arg.rfind("--ciphers=", 0) == 0) {
      ok = ChooseNames(value, kCipherNames, gCiphers) && ok;
    } else if (arg.rfind("--open=", 0) == 0) {
      ok = ChooseNames(value, kOpenNames, gOpens) && ok;
    } else if (arg.rfind("--peers=", 0) == 0) {
      ok = ChooseNames(value, kPeerNames, gPeers) && ok;
    } else {
      argv[kept++] = argv[i];
    }
  }
  if (large) gSizes.push_back(1000000);
  argc = kept;
  return ok;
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

// ---- The rows -------------------------------------------------------------------------------

struct TRowData {
  std::string Name, Note, Data;
  int32_t Qty = 0;
};

// The rows of a run, inserted in this order (row i gets Id i + 1 on both sides); the Ids of the
// lookups, the names of the name lookups, the Ids updated and the Ids deleted, each in a random
// order of its own.
struct TRoundRows {
  int64_t Bulk = 0, Single = 0;
  std::vector<TRowData> Rows;
  std::vector<int32_t> IdProbes;
  std::vector<const std::string*> NameProbes;
  std::vector<int32_t> Updates, Deletes;
};

std::string Letters(std::mt19937& rng, size_t low, size_t high) {
  std::string text(low + rng() % (high - low + 1), ' ');
  for (char& c : text) c = static_cast<char>('a' + rng() % 26);
  return text;
}

TRoundRows MakeRows(int64_t bulk, int64_t single) {
  TRoundRows r;
  r.Bulk = bulk;
  r.Single = single;
  const int64_t total = bulk + single;
  std::mt19937 rng(20261212);
  for (int64_t i = 0; i < total; ++i) {
    TRowData row;
    row.Name = Letters(rng, 8, 40);
    row.Note = Letters(rng, 20, 200);
    row.Data.resize(50 + rng() % 151);
    for (char& c : row.Data) c = static_cast<char>(rng());
    row.Qty = static_cast<int32_t>(rng() % 100000);
    r.Rows.push_back(std::move(row));
  }
  std::vector<int32_t> ids;
  for (int64_t i = 1; i <= total; ++i) ids.push_back(static_cast<int32_t>(i));
  std::shuffle(ids.begin(), ids.end(), rng);
  r.IdProbes.assign(ids.begin(), ids.begin() + bulk);
  for (int32_t id : ids)
    if (id % 10 == 0) r.Updates.push_back(id);
  std::shuffle(ids.begin(), ids.end(), rng);
  for (int64_t i = 0; i < bulk; ++i)
    r.NameProbes.push_back(&r.Rows[static_cast<size_t>(ids[static_cast<size_t>(i)] - 1)].Name);
  for (int32_t id : ids)
    if (id % 2 == 0) r.Deletes.push_back(id);
  return r;
}

// The new note of an updated row.
std::string UpdatedNote(int32_t id) {
  return "updated " + std::to_string(id) + std::string(40, 'u');
}

// A row as read back, for the digests.
struct TRow {
  int32_t Id = 0, Qty = 0;
  std::string Name, Note, Data;
};

// FNV-1a over the rows in the order given; runs of equal names are taken by Id, so that the
// digest does not depend on how a side orders ties.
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
    mix(&row.Qty, sizeof row.Qty);
    for (const std::string* text : {&row.Name, &row.Note, &row.Data}) {
      const uint64_t size = text->size();
      mix(&size, sizeof size);
      mix(text->data(), text->size());
    }
  }
  return h ^ rows.size();
}

// What a read of every field adds to the checksum that keeps the reads alive.
int64_t FieldSum(int32_t id, int32_t qty, const char* name, size_t noteSize, const uint8_t* data,
                 size_t dataSize) {
  return id + qty + name[0] + static_cast<int64_t>(noteSize) + static_cast<int64_t>(dataSize) +
         (dataSize > 0 ? data[0] + data[dataSize - 1] : 0);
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
  // An insert on its own commits itself; the side draws the Id.
  virtual void Insert(const TRowData& row) = 0;
  // Reads every field of the row of `id` (of `name`); a checksum of them.
  virtual int64_t FindId(int32_t id) = 0;
  virtual int64_t FindName(const std::string& name) = 0;
  // Reads every field of every row in Id or in Name order; the number read.
  virtual int64_t Scan(bool byName, int64_t& sum) = 0;
  virtual void Update(int32_t id, int32_t qty, const std::string& note) = 0;
  virtual void Delete(int32_t id) = 0;
  virtual void Close() = 0;
  virtual void Open() = 0;
  virtual std::vector<TRow> ReadAll(bool byName) = 0;
};

enum TPhaseIndex {
  kInsert,
  kSingle,
  kLookupId,
  kLookupName,
  kScanId,
  kScanName,
  kUpdate,
  kDelete,
  kReopen,
  kPhaseCount
};
struct TPhase {
  const char* Label;  // summary line
  bool Commits;       // flushes are shown per commit (else in all)
};
constexpr TPhase kPhases[kPhaseCount] = {
    {"insert (1 transaction)", true}, {"single-row commits", true},  {"lookup by Id", false},
    {"lookup by Name", false},        {"scan Id order", false},      {"scan Name order", false},
    {"update 10% (1 tr.)", true},     {"delete half (1 tr.)", true}, {"reopen + first read", false},
};

// One round's results of a side: microseconds per operation (wall clock, processor time),
// flushes per commit, bytes per row of its files, the digests of its rows {Id order, Name order}.
struct TRoundResult {
  double Wall[kPhaseCount] = {}, Cpu[kPhaseCount] = {}, Flushes[kPhaseCount] = {};
  double BytesPerRow = 0;
  std::pair<uint64_t, uint64_t> Digests;
};

// What a side measured over the rounds.
struct TSideFigures {
  TSamples Wall[kPhaseCount], Cpu[kPhaseCount], Flushes[kPhaseCount], BytesPerRow;
  void Add(const TRoundResult& r) {
    for (int i = 0; i < kPhaseCount; ++i) {
      Wall[i].Add(r.Wall[i]);
      Cpu[i].Add(r.Cpu[i]);
      Flushes[i].Add(r.Flushes[i]);
    }
    BytesPerRow.Add(r.BytesPerRow);
  }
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

// The bytes of the files in `folder`.
double FolderBytes(const std::string& folder) {
  double bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += static_cast<double>(entry.file_size());
  return bytes;
}

// The two insert phases, rows [from, to) of the round; one function each, so that a profile
// tells them apart (callgrind --toggle-collect='*InsertEachCommitted*').
[[gnu::noinline]] void InsertInOneTransaction(TSide& side, const TRoundRows& round, int64_t from,
                                              int64_t to) {
  side.Begin();
  for (int64_t i = from; i < to; ++i) side.Insert(round.Rows[static_cast<size_t>(i)]);
  side.Commit();
}

[[gnu::noinline]] void InsertEachCommitted(TSide& side, const TRoundRows& round, int64_t from,
                                           int64_t to) {
  for (int64_t i = from; i < to; ++i) side.Insert(round.Rows[static_cast<size_t>(i)]);
}

// The phases of a round on one side (its files in `folder`), then the digests of what it holds
// and the size of its files.
TRoundResult RunPhases(TSide& side, const TRoundRows& round, const std::string& folder) {
  const int64_t bulk = round.Bulk, total = round.Bulk + round.Single;
  TRoundResult result;
  TimePhase(result, side, kInsert, bulk, 1, [&] { InsertInOneTransaction(side, round, 0, bulk); });
  TimePhase(result, side, kSingle, round.Single, round.Single,
            [&] { InsertEachCommitted(side, round, bulk, total); });
  int64_t sum = 0;
  TimePhase(result, side, kLookupId, bulk, 0, [&] {
    for (int32_t id : round.IdProbes) sum += side.FindId(id);
  });
  TimePhase(result, side, kLookupName, bulk, 0, [&] {
    for (const std::string* name : round.NameProbes) sum += side.FindName(*name);
  });
  TimePhase(result, side, kScanId, total, 0, [&] {
    if (side.Scan(false, sum) != total) throw std::runtime_error("the scan by Id missed rows");
  });
  TimePhase(result, side, kScanName, total, 0, [&] {
    if (side.Scan(true, sum) != total) throw std::runtime_error("the scan by Name missed rows");
  });
  TimePhase(result, side, kUpdate, static_cast<int64_t>(round.Updates.size()), 1, [&] {
    side.Begin();
    for (int32_t id : round.Updates) side.Update(id, id * 3, UpdatedNote(id));
    side.Commit();
  });
  TimePhase(result, side, kDelete, static_cast<int64_t>(round.Deletes.size()), 1, [&] {
    side.Begin();
    for (int32_t id : round.Deletes) side.Delete(id);
    side.Commit();
  });
  side.Close();
  TimePhase(result, side, kReopen, 1, 0, [&] {
    side.Open();
    sum += side.FindId(static_cast<int32_t>(total / 2) | 1);
  });
  benchmark::DoNotOptimize(sum);
  result.Digests = {Digest(side.ReadAll(false), false), Digest(side.ReadAll(true), true)};
  side.Close();
  result.BytesPerRow =
      FolderBytes(folder) / static_cast<double>(total - static_cast<int64_t>(round.Deletes.size()));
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

TVLMCryptoInfo CryptoOf(TCipher cipher) {
  TVLMCryptoInfo info;
  if (cipher == kPlain) return info;
  info.CryptoAlgorithm = cipher == kAes ? craRijndael_128 : craBlowfish;
  info.CryptoMode = acmCTS;
  info.Password = "bench password";
  return info;
}

class TOurSide : public TSide {
 public:
  static constexpr int32_t kId = 0, kName = 1, kQty = 2, kNote = 3, kData = 4;

  // A new database file (in its own folder) through a session whose database data works on the
  // sync-counting file system, and the table in it, open.
  TOurSide(const std::string& folder, TCipher cipher, bool exclusive)
      : FFiles(PosixFileSystem()), FSession(FFiles, [this](const TVLMBaseSession& session) {
          auto data = std::make_unique<TVLMDiskDatabaseData>(FFiles);
          data->SetCryptoInfo(session.CryptoInfo);
          return std::unique_ptr<TVLMDatabaseData>(std::move(data));
        }) {
    FSession.DatabaseName = "bench";
    FSession.DatabaseFileName = folder + "/ours.vdb";
    FSession.Settings = TVLMOptions{};
    FSession.LockParams = TVLMLockParams{10, 500};
    FSession.CryptoInfo = CryptoOf(cipher);
    FSession.Exclusive = exclusive;
    FSession.CreateDatabase();
    FSession.SetConnected(true);
    FCursor.FSession = &FSession;
    FCursor.FTableName = "BENCH";
    try {
      TVLMFieldDefs fields;
      TVLMIndexDefs indexes;
      TVLMConstraintDefs constraints;
      bench_table::AddField(fields, "Id", aftAutoInc, 0);
      bench_table::AddField(fields, "Name", aftString, 40);
      bench_table::AddField(fields, "Qty", aftInteger, 0);
      bench_table::AddField(fields, "Note", aftString, 200);
      bench_table::AddField(fields, "Data", aftBlob, 0);
      bench_table::AddIndex(indexes, "ById", "Id", true);
      bench_table::AddIndex(indexes, "ByName", "Name", false);
      TVLMConstraintDefPrimary* key = constraints.AddPK();
      key->Name = "PK_Id";
      key->IndexPair.Name = "ById";
      key->Columns.push_back({"Id", -1});
      FCursor.CreateTable(&fields, &indexes, &constraints);
    } catch (const EVLMException& e) {
      throw std::runtime_error("the disk table cannot be created: " + e.Message());
    }
    OpenTable();
  }
  ~TOurSide() override {
    try {
      Close();
    } catch (...) {
      // The session's destructor tries again and swallows.
    }
  }

  int64_t Flushes() override { return FFiles.SyncCount(); }
  void Begin() override { FSession.StartTransaction(); }
  void Commit() override { FSession.Commit(true); }
  void Insert(const TRowData& row) override {
    TVLMLocalCursor& c = FCursor;
    c.InternalInitRecord(FBuffer, true);
    c.SetFieldData(kName, FBuffer, row.Name.c_str());
    c.SetFieldData(kQty, FBuffer, &row.Qty);
    c.SetFieldData(kNote, FBuffer, row.Note.c_str());
    WriteData(row.Data);
    c.InternalPost(true);
    if (c.FStatusCode != 0) throw std::runtime_error("an insert was refused: " + c.FStatusMessage);
  }
  int64_t FindId(int32_t id) override {
    UseIndex("ById");
    int64_t sum = 0;
    if (!UnderReadLock(FCursor, [&] { return Seek(kId, &id, sum); }))
      throw std::runtime_error("an Id was not found");
    return sum;
  }
  int64_t FindName(const std::string& name) override {
    UseIndex("ByName");
    int64_t sum = 0;
    if (!UnderReadLock(FCursor, [&] { return Seek(kName, name.c_str(), sum); }))
      throw std::runtime_error("a name was not found");
    return sum;
  }
  int64_t Scan(bool byName, int64_t& sum) override {
    return byName ? ScanInOrder<true>(sum) : ScanInOrder<false>(sum);
  }
  void Update(int32_t id, int32_t qty, const std::string& note) override {
    UseIndex("ById");
    int64_t sum = 0;
    if (!Seek(kId, &id, sum)) throw std::runtime_error("an updated Id was not found");
    SetBookmark();
    // The dataset keeps the record as read for the constraint checks of the update.
    std::memcpy(FOld, FBuffer, static_cast<size_t>(FCursor.FRecordBufferSize));
    FCursor.InternalEdit();
    if (FCursor.FStatusCode != 0)
      throw std::runtime_error("an edit failed: " + FCursor.FStatusMessage);
    FCursor.SetFieldData(kQty, FBuffer, &qty);
    FCursor.SetFieldData(kNote, FBuffer, note.c_str());
    FCursor.InternalPost(false);
    if (FCursor.FStatusCode != 0)
      throw std::runtime_error("an update failed: " + FCursor.FStatusMessage);
  }
  void Delete(int32_t id) override {
    UseIndex("ById");
    int64_t sum = 0;
    if (!Seek(kId, &id, sum)) throw std::runtime_error("a deleted Id was not found");
    SetBookmark();
    FCursor.InternalDelete();
    if (FCursor.FStatusCode != 0)
      throw std::runtime_error("a delete failed: " + FCursor.FStatusMessage);
  }
  void Close() override {
    if (FBuffer == nullptr) return;
    FCursor.FCurrentRecordBuffer = nullptr;
    FCursor.SearchState.KeyRecordBuffer = nullptr;
    FCursor.FreeRecordBuffer(FBuffer);
    FCursor.FOldRecordBuffer = nullptr;
    FCursor.FreeRecordBuffer(FKey);
    FCursor.FreeRecordBuffer(FOld);
    FBuffer = FKey = FOld = nullptr;
    FCursor.CloseTable();
    FSession.SetConnected(false);
  }
  void Open() override {
    FSession.SetConnected(true);
    OpenTable();
  }
  std::vector<TRow> ReadAll(bool byName) override {
    UseIndex(byName ? "ByName" : "ById");
    std::vector<TRow> rows;
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(grmNext) == grrOK) {
      rows.emplace_back();
      ReadFields(&rows.back());
    }
    return rows;
  }

 private:
  void OpenTable() {
    try {
      FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    } catch (const EVLMException& e) {
      throw std::runtime_error("the disk table cannot be opened: " + e.Message());
    }
    FBuffer = FCursor.AllocateRecordBuffer();
    FKey = FCursor.AllocateKeyRecordBuffer();
    FOld = FCursor.AllocateRecordBuffer();
    FCursor.FCurrentRecordBuffer = FBuffer;
    FCursor.FOldRecordBuffer = FOld;
    FIndex = "-";
  }
  // Changes the cursor's index only when it is another one, with the key buffer for FindKey on
  // its first field.
  void UseIndex(const char* name) {
    if (FIndex == name) return;
    FCursor.SetIndexName(name);
    FCursor.SearchState.KeyRecordBuffer = FKey;
    FCursor.SearchState.KeyFieldCount = 1;
    FCursor.InternalInitKeyBuffer(FKey);
    FIndex = name;
  }
  // The scan in one order; one function per order, so that a profile tells them apart
  // (callgrind --toggle-collect='*ScanInOrder<false>*' takes the scan by Id alone).
  template <bool ByName>
  [[gnu::noinline]] int64_t ScanInOrder(int64_t& sum) {
    UseIndex(ByName ? "ByName" : "ById");
    return UnderReadLock(FCursor, [&] {
      int64_t count = 0;
      FCursor.InternalFirst();
      while (FCursor.GetRecordBuffer(grmNext) == grrOK) {
        sum += ReadFields(nullptr);
        ++count;
      }
      return count;
    });
  }
  // Puts the cursor on the record whose key field `field` holds `key` and reads every field.
  bool Seek(int32_t field, const void* key, int64_t& sum) {
    FCursor.SetFieldData(field, FKey, key);
    if (!FCursor.FindKey(scEqual) || FCursor.GetRecordBuffer(grmCurrent) != grrOK) return false;
    sum += ReadFields(nullptr);
    return true;
  }
  // What the dataset component does with a record it read before it changes it: the record ID
  // goes behind the fields as the bookmark, where the edit and the delete take it from.
  void SetBookmark() {
    uint8_t* bookmark = FBuffer + FCursor.FBookmarkOffset;
    StoreLE32(bookmark + kVLMBookmarkPageNoOffset, FCursor.FCurrentRecordID.PageNo);
    StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, FCursor.FCurrentRecordID.PageItemNo);
    bookmark[kVLMBookmarkFlagOffset] = 0;
  }
  void WriteData(const std::string& data) {
    TVLMStream* stream = FCursor.InternalCreateBlobStream(false, kData, bomWrite);
    stream->SetSize(int64_t{0});
    stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    FCursor.InternalCloseBLOB(kData);
  }
  // Reads every field of the current record (the BLOB's bytes whole into a buffer, without a
  // stream object); into `row` when given. A checksum of them.
  int64_t ReadFields(TRow* row) {
    int32_t id = 0, qty = 0;
    char name[41] = {}, note[201] = {};
    FCursor.GetFieldData(kId, FBuffer, &id);
    FCursor.GetFieldData(kName, FBuffer, name);
    FCursor.GetFieldData(kQty, FBuffer, &qty);
    FCursor.GetFieldData(kNote, FBuffer, note);
    const auto size = static_cast<int32_t>(
        std::min(FCursor.InternalReadBLOB(kData, FData, kDataRoom), kDataRoom));
    if (row != nullptr) *row = TRow{id, qty, name, note, std::string(FData, FData + size)};
    return FieldSum(id, qty, name, std::strlen(note), FData, static_cast<size_t>(size));
  }

  TSyncCountingFileSystem FFiles;
  TVLMLocalSession FSession;
  TVLMLocalCursor FCursor;
  uint8_t* FBuffer = nullptr;
  uint8_t* FKey = nullptr;
  uint8_t* FOld = nullptr;
  static constexpr int64_t kDataRoom = 4096;
  uint8_t FData[kDataRoom] = {};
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
  // A new database in `folder`, journal_mode=WAL with synchronous=NORMAL when `wal`, else
  // journal_mode=DELETE with synchronous=FULL; locking_mode=EXCLUSIVE when `exclusive`.
  TSQLiteSide(const std::string& folder, bool wal, bool exclusive)
      : FFileName(folder + "/peer.sqlite"), FWal(wal), FExclusive(exclusive) {
    Open();
    Exec(
        "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40), qty INTEGER, "
        "note VARCHAR(200), data BLOB)");
    Exec("CREATE INDEX t_name ON t(name)");
    Prepare();
  }
  ~TSQLiteSide() override { Close(); }

  int64_t Flushes() override { return TSyncCountingVfs::Syncs(); }
  void Begin() override { Exec("BEGIN"); }
  void Commit() override { Exec("COMMIT"); }
  void Insert(const TRowData& row) override {
    sqlite3_bind_text(FInsert, 1, row.Name.data(), static_cast<int>(row.Name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(FInsert, 2, row.Qty);
    sqlite3_bind_text(FInsert, 3, row.Note.data(), static_cast<int>(row.Note.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(FInsert, 4, row.Data.data(), static_cast<int>(row.Data.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(FInsert) != SQLITE_DONE) throw std::runtime_error("an insert failed");
    sqlite3_reset(FInsert);
  }
  int64_t FindId(int32_t id) override {
    sqlite3_bind_int(FFindId, 1, id);
    return FindOne(FFindId);
  }
  int64_t FindName(const std::string& name) override {
    sqlite3_bind_text(FFindName, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    return FindOne(FFindName);
  }
  int64_t Scan(bool byName, int64_t& sum) override {
    sqlite3_stmt* s = byName ? FScanName : FScanId;
    int64_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sum += ReadColumns(s, nullptr);
      ++count;
    }
    sqlite3_reset(s);
    return count;
  }
  void Update(int32_t id, int32_t qty, const std::string& note) override {
    sqlite3_bind_int(FUpdate, 1, qty);
    sqlite3_bind_text(FUpdate, 2, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
    sqlite3_bind_int(FUpdate, 3, id);
    if (sqlite3_step(FUpdate) != SQLITE_DONE || sqlite3_changes(FDb) != 1)
      throw std::runtime_error("an update failed");
    sqlite3_reset(FUpdate);
  }
  void Delete(int32_t id) override {
    sqlite3_bind_int(FDelete, 1, id);
    if (sqlite3_step(FDelete) != SQLITE_DONE || sqlite3_changes(FDb) != 1)
      throw std::runtime_error("a delete failed");
    sqlite3_reset(FDelete);
  }
  void Close() override {
    for (sqlite3_stmt*& s : Statements()) {
      sqlite3_finalize(s);
      s = nullptr;
    }
    if (FDb != nullptr) sqlite3_close(FDb);
    FDb = nullptr;
  }
  void Open() override {
    if (sqlite3_open_v2(FFileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        TSyncCountingVfs::Get()->zName) != SQLITE_OK)
      throw std::runtime_error("SQLite cannot open " + FFileName);
    Exec(FWal ? "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"
              : "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    if (FExclusive) Exec("PRAGMA locking_mode=EXCLUSIVE");
    if (FInsert == nullptr && FPrepared) Prepare();
  }
  std::vector<TRow> ReadAll(bool byName) override {
    sqlite3_stmt* s = byName ? FScanName : FScanId;
    std::vector<TRow> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
      rows.emplace_back();
      ReadColumns(s, &rows.back());
    }
    sqlite3_reset(s);
    return rows;
  }

 private:
  std::vector<std::reference_wrapper<sqlite3_stmt*>> Statements() {
    return {FInsert, FFindId, FFindName, FScanId, FScanName, FUpdate, FDelete};
  }
  int64_t FindOne(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("a key was not found");
    const int64_t sum = ReadColumns(s, nullptr);
    sqlite3_reset(s);
    return sum;
  }
  // Every column of the current result row, the BLOB's bytes copied out as our side reads them.
  int64_t ReadColumns(sqlite3_stmt* s, TRow* row) {
    const int32_t id = sqlite3_column_int(s, 0);
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    const int32_t qty = sqlite3_column_int(s, 2);
    const auto* note = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
    const size_t noteSize = static_cast<size_t>(sqlite3_column_bytes(s, 3));
    const void* data = sqlite3_column_blob(s, 4);
    const size_t size =
        std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(s, 4)), sizeof FData);
    if (size > 0) std::memcpy(FData, data, size);
    if (row != nullptr) *row = TRow{id, qty, name, note, std::string(FData, FData + size)};
    return FieldSum(id, qty, name, noteSize, FData, size);
  }
  void Prepare() {
    const char* columns = "SELECT id, name, qty, note, data FROM t ";
    FInsert = Statement("INSERT INTO t(name, qty, note, data) VALUES(?, ?, ?, ?)");
    FFindId = Statement(std::string(columns) + "WHERE id = ?");
    FFindName = Statement(std::string(columns) + "WHERE name = ?");
    FScanId = Statement(std::string(columns) + "ORDER BY id");
    FScanName = Statement(std::string(columns) + "ORDER BY name");
    FUpdate = Statement("UPDATE t SET qty = ?, note = ? WHERE id = ?");
    FDelete = Statement("DELETE FROM t WHERE id = ?");
    FPrepared = true;
  }
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(std::string(sql) + ": " + message);
    }
  }
  sqlite3_stmt* Statement(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot prepare " + sql);
    return stmt;
  }

  std::string FFileName;
  bool FWal, FExclusive, FPrepared = false;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FFindId = nullptr;
  sqlite3_stmt* FFindName = nullptr;
  sqlite3_stmt* FScanId = nullptr;
  sqlite3_stmt* FScanName = nullptr;
  sqlite3_stmt* FUpdate = nullptr;
  sqlite3_stmt* FDelete = nullptr;
  uint8_t FData[4096] = {};
};

// ---- The rounds ----------------------------------------------------------------------------

// A side of a configuration: ours with a cipher, or SQLite in one of its two settings; opened
// shared or exclusive.
struct TSideSpec {
  bool Ours = false;
  TCipher Cipher = kPlain;
  bool Wal = false;
  bool Exclusive = false;
  std::string Key() const {
    return std::string(Exclusive ? "exclusive/" : "shared/") +
           (Ours  ? std::string("ours/") + kCipherNames[Cipher]
            : Wal ? "wal"
                  : "delete");
  }
};

std::vector<TSideSpec> ChosenSides() {
  std::vector<TSideSpec> sides;
  for (int open = 0; open < 2; ++open) {
    if (!gOpens[open]) continue;
    for (int cipher = 0; cipher < kCipherCount; ++cipher)
      if (gCiphers[cipher]) sides.push_back({true, static_cast<TCipher>(cipher), false, open == 1});
    for (int wal = 0; wal < 2; ++wal)
      if (gPeers[wal]) sides.push_back({false, kPlain, wal == 1, open == 1});
  }
  return sides;
}

// Per size, per side key: what was measured.
std::map<int64_t, std::map<std::string, TSideFigures>> gFigures;
int64_t gRoundsRun = 0;
// Rounds in which the sides held different rows after the phases.
int64_t gRowsDiffer = 0;
// Why the run stopped (empty: it ran to the end), and on which side.
std::string gFailure, gFailedSide;

std::unique_ptr<TSide> NewSide(const TSideSpec& spec, const std::string& folder) {
  if (spec.Ours) return std::make_unique<TOurSide>(folder, spec.Cipher, spec.Exclusive);
  return std::make_unique<TSQLiteSide>(folder, spec.Wal, spec.Exclusive);
}

// A round of every side on new files, the order of the sides rotated by `shift`; its figures
// go to the size's figures when `counted`.
void RunRound(int64_t size, const TRoundRows& rows, size_t shift, bool counted) {
  const std::vector<TSideSpec> sides = ChosenSides();
  std::map<std::string, TRoundResult> results;
  for (size_t i = 0; i < sides.size(); ++i) {
    const TSideSpec& spec = sides[(i + shift) % sides.size()];
    const std::string folder = Folder() + "/side";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    try {
      auto side = NewSide(spec, folder);
      results[spec.Key()] = RunPhases(*side, rows, folder);
    } catch (...) {
      gFailedSide = spec.Key();
      throw;
    }
    std::filesystem::remove_all(folder);
  }
  for (const auto& [key, result] : results)
    if (result.Digests != results.begin()->second.Digests) {
      ++gRowsDiffer;
      std::printf("round on %lld rows: %s holds other rows than %s\n", static_cast<long long>(size),
                  key.c_str(), results.begin()->first.c_str());
    }
  if (!counted) return;
  for (const auto& [key, result] : results) gFigures[size][key].Add(result);
  ++gRoundsRun;
}

void BM_DiskTable(benchmark::State& state) {
  TVLMEngineScope engine;
  for (auto _ : state) {
    try {
      for (int64_t size : gSizes) {
        const int64_t bulk = std::min<int64_t>(size, 2000),
                      single = std::min<int64_t>(gCommits, 20);
        RunRound(size, MakeRows(bulk, single), 0, false);
        const TRoundRows rows = MakeRows(size, gCommits);
        for (int64_t round = 0; round < gRounds; ++round)
          RunRound(size, rows, static_cast<size_t>(round), true);
      }
    } catch (const std::exception& e) {
      gFailure = e.what();
      state.SkipWithError(gFailure.c_str());
    }
  }
}

BENCHMARK(BM_DiskTable)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Summary --------------------------------------------------------------------------------

int gExitCode = 0;

std::string Spread(const TSamples& samples) {
  char text[64];
  std::snprintf(text, sizeof text, "%9.2f [%8.2f-%8.2f]", samples.Median(), samples.Min(),
                samples.Max());
  return text;
}

double Ratio(const TSamples& a, const TSamples& b) {
  return b.Median() > 0 ? a.Median() / b.Median() : 0.0;
}

// The table of one configuration: our side against both SQLite settings of the same open mode.
void PrintConfiguration(int64_t size, const TSideSpec& ours,
                        std::map<std::string, TSideFigures>& figures) {
  TSideSpec peer = ours;
  peer.Ours = false;
  const TSideFigures& o = figures[ours.Key()];
  const TSideFigures& d = figures[peer.Key()];
  peer.Wal = true;
  const TSideFigures& w = figures[peer.Key()];
  std::printf("\n%lld rows + %lld single-row commits; ours: %s, opened %s; %lld rounds\n",
              static_cast<long long>(size), static_cast<long long>(gCommits),
              kCipherLabels[ours.Cipher], ours.Exclusive ? "exclusive" : "shared",
              static_cast<long long>(o.Wall[0].Count()));
  std::printf("%-22s %28s %28s %6s %28s %6s | %6s | %s\n", "phase (us per row)", "ours",
              "sqlite DELETE/FULL", "ratio", "sqlite WAL/NORMAL", "ratio", "cpu",
              "flushes: ours / delete / wal");
  for (int i = 0; i < kPhaseCount; ++i) {
    std::printf("%-22s %28s %28s %6.2f %28s %6.2f | %6.2f | ", kPhases[i].Label,
                Spread(o.Wall[i]).c_str(), Spread(d.Wall[i]).c_str(), Ratio(o.Wall[i], d.Wall[i]),
                Spread(w.Wall[i]).c_str(), Ratio(o.Wall[i], w.Wall[i]), Ratio(o.Cpu[i], d.Cpu[i]));
    std::printf(
        kPhases[i].Commits ? "%.2f / %.2f / %.2f per commit\n" : "%.0f / %.0f / %.0f in all\n",
        o.Flushes[i].Median(), d.Flushes[i].Median(), w.Flushes[i].Median());
  }
  std::printf("%-22s %28s %28s %6.2f %28s %6.2f |\n", "file bytes per row",
              Spread(o.BytesPerRow).c_str(), Spread(d.BytesPerRow).c_str(),
              Ratio(o.BytesPerRow, d.BytesPerRow), Spread(w.BytesPerRow).c_str(),
              Ratio(o.BytesPerRow, w.BytesPerRow));
}

void PrintSummary(const bench_support::TRunFiguresReporter&) {
  std::printf(
      "\nA disk table like the application's through the local cursor vs SQLite on a file\n"
      "median over the rounds [smallest-largest]; ratio = ours / SQLite, of the medians (wall "
      "clock); cpu = the same in processor time against DELETE/FULL; files in %s\n",
      Folder().c_str());
  for (auto& [size, figures] : gFigures)
    for (const TSideSpec& spec : ChosenSides())
      if (spec.Ours) PrintConfiguration(size, spec, figures);
  if (!gFailure.empty()) {
    std::printf("\n%s: did not run to the end: %s\n", gFailedSide.c_str(), gFailure.c_str());
    gExitCode = 3;
  }
  if (gRoundsRun > 0 || gRowsDiffer > 0) {
    std::printf("\nin every round, every side held the same rows in Id and in Name order: %s\n",
                gRowsDiffer == 0 ? "yes" : "NO");
    if (gRowsDiffer != 0) gExitCode = 2;
  }
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (!TakeArguments(argc, argv)) {
    std::fprintf(stderr,
                 "--ciphers takes plain,aes,blowfish, --open shared,exclusive and --peers "
                 "delete,wal\n");
    return 1;
  }
  const int result = bench_support::RunBenchmarks(argc, argv, PrintSummary);
  return result != 0 ? result : gExitCode;
}
