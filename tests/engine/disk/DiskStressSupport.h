// Shared pieces of the disk stress, crash and fault tests: a database of two indexed tables with
// BLOBs worked on through a local session and local cursors (TStressSession), the rows a test
// expects (TRows: per table, by ID, the quantity and the version and size of the name and the
// BLOB, from which their contents follow), and the worker that a child process runs
// (RunStressWorker): a fixed number of inserts, updates and deletes of its own rows, in and out
// of transactions, retried while another process holds the locks, each commit logged to a file
// of its own.
//
// Rows: every worker owns the IDs from Worker * kIdsPerWorker on, so that what the file holds at
// the end is the union of what the workers' logs say each committed.
//
// The log (one line each, written with one write call; a killed worker leaves whole lines):
//   B <unit>                          a unit of work starts (a transaction or one write)
//   P <table> <id> <qty> <ver> <size> the row is stored with these values
//   D <table> <id>                    the row is deleted
//   C <unit>                          the unit was committed (the commit call returned)
// A unit retried after a refusal starts again with its B line. ReplayLog gives the rows of the
// committed units and, when the log ends inside a unit, that unit's changes as well (what the
// file may hold when the worker died during that commit).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "tests/engine/core/MemEngineTestSupport.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTestSupport.h"

namespace stress_test {

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kQty = 2;
constexpr int32_t kDoc = 3;
constexpr int32_t kNameSize = 24;
constexpr int32_t kIdsPerWorker = 1000000;

// The shared tables; the second one keeps its BLOBs compressed.
inline const std::vector<std::string>& TableNames() {
  static const std::vector<std::string> names = {"PLANTS", "SOWINGS"};
  return names;
}

// What a row holds: its quantity, and the version and BLOB size its name and BLOB derive from.
struct TRowState {
  int32_t Qty = 0;
  int32_t Version = 0;
  int32_t DocSize = 0;
  bool operator==(const TRowState&) const = default;
};
using TTableRows = std::map<int32_t, TRowState>;
using TRows = std::map<std::string, TTableRows>;

inline std::string NameOf(int32_t id, int32_t version) {
  return "r" + std::to_string(id) + "v" + std::to_string(version);
}
// A BLOB of `size` bytes: runs that compress, and bytes that do not.
inline std::string DocOf(int32_t id, int32_t version, int32_t size) {
  std::string doc(static_cast<size_t>(size), '\0');
  uint32_t x = static_cast<uint32_t>(id) * 2654435761u + static_cast<uint32_t>(version);
  for (size_t i = 0; i < doc.size(); ++i) {
    if ((i / 64) % 2 == 0) {
      doc[i] = static_cast<char>('a' + (version % 26));
    } else {
      x = x * 1103515245u + 12345u;
      doc[i] = static_cast<char>(x >> 24);
    }
  }
  return doc;
}

inline std::string Describe(const TRows& rows) {
  std::ostringstream out;
  for (const auto& [table, tableRows] : rows)
    for (const auto& [id, row] : tableRows)
      out << table << " " << id << ": qty " << row.Qty << " v" << row.Version << " size "
          << row.DocSize << "\n";
  return out.str();
}

// The rows of `rows` whose IDs belong to worker `worker`.
inline TRows RowsOfWorker(const TRows& rows, int32_t worker) {
  TRows result;
  for (const auto& [table, tableRows] : rows) {
    TTableRows& mine = result[table];
    for (const auto& [id, row] : tableRows)
      if (id / kIdsPerWorker == worker) mine[id] = row;
  }
  return result;
}

// The maker of a session's disk database data that opens files through `files`.
inline TVLMDiskDatabaseDataFactory DiskDataOn(TFileSystem& files) {
  return [&files](const TVLMBaseSession& owner) {
    auto data = std::make_unique<TVLMDiskDatabaseData>(files);
    data->SetCryptoInfo(owner.CryptoInfo);
    return std::unique_ptr<TVLMDatabaseData>(std::move(data));
  };
}

// A local session on a database file (through `files`) with a cursor per stress table (opened
// on first use).
class TStressSession {
 public:
  TStressSession(TFileSystem& files, const std::string& fileName, const TVLMCryptoInfo& crypto,
                 const TVLMLockParams& lockParams = TVLMLockParams{20, 1})
      : FSession(files, DiskDataOn(files)) {
    disk_test::SetUpDiskSession(FSession, fileName, crypto);
    FSession.LockParams = lockParams;
    FSession.SetConnected(true);
  }
  ~TStressSession() {
    try {
      Close();
    } catch (...) {
      // The session's destructor tries again and swallows.
    }
  }
  // Closes the cursors and disconnects (the last session closes the file).
  void Close() {
    CloseCursors();
    FSession.SetConnected(false);
  }
  TStressSession(const TStressSession&) = delete;
  TStressSession& operator=(const TStressSession&) = delete;

  // Creates the database file and its tables (the session disconnected again).
  static void CreateDatabase(TFileSystem& files, const std::string& fileName,
                             const TVLMCryptoInfo& crypto, int32_t pageSize = 4096) {
    TVLMLocalSession creator(files, DiskDataOn(files));
    disk_test::SetUpDiskSession(creator, fileName, crypto);
    creator.Settings.PageSize = pageSize;
    creator.CreateDatabase();
    TStressSession session(files, fileName, crypto);
    for (const std::string& table : TableNames()) session.CreateTable(table);
  }

  TVLMLocalSession& Session() { return FSession; }
  TVLMDiskDatabaseData& Data() {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FSession.GetDatabaseData());
    if (data == nullptr) throw EVLMException(0, "not a disk database");
    return *data;
  }
  TVLMCheckReport Check() { return VLMCheckDatabase(*Data().DiskPageManager()); }

  // ID int (unique index BYID), NAME string, QTY int (index BYQTY), DOC BLOB.
  static void Definitions(const std::string& table, TVLMFieldDefs& fields, TVLMIndexDefs& indexes) {
    memengine_test::AddField(fields, "ID", aftInteger, 0);
    memengine_test::AddField(fields, "NAME", aftString, kNameSize);
    memengine_test::AddField(fields, "QTY", aftInteger, 0);
    memengine_test::AddField(fields, "DOC", aftBlob, 0);
    if (table == TableNames()[1]) fields.GetDef(kDoc)->BLOBCompressionAlgorithm = acaZLIB;
    memengine_test::AddIndex(indexes, "BYID", "ID", true);
    memengine_test::AddIndex(indexes, "BYQTY", "QTY", false);
  }
  void CreateTable(const std::string& table) {
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    Definitions(table, fields, indexes);
    TVLMLocalCursor cursor;
    cursor.FSession = &FSession;
    cursor.FTableName = table;
    cursor.FKeepTable = true;
    cursor.CreateTable(&fields, &indexes, nullptr);
  }

  // Stores the row (inserted when `exists` is false, else updated in place).
  void Put(const std::string& table, int32_t id, const TRowState& row, bool exists) {
    TCursor& c = Cursor(table);
    if (exists) {
      Seek(c, id);
      c.C.InternalEdit();
      if (c.C.FStatusCode != kVLMStatusOK) throw EVLMException(0, c.C.FStatusMessage);
    } else {
      c.C.InternalInitRecord(c.Buffer, true);
      c.C.SetFieldData(kId, c.Buffer, &id);
    }
    const std::string name = NameOf(id, row.Version);
    c.C.SetFieldData(kName, c.Buffer, name.c_str());
    c.C.SetFieldData(kQty, c.Buffer, &row.Qty);
    // As the dataset's BLOB stream in write mode: the value starts empty (truncated), so that
    // an empty BLOB replaces the old one.
    TVLMStream* stream = c.C.InternalCreateBlobStream(false, kDoc, bomWrite);
    const std::string doc = DocOf(id, row.Version, row.DocSize);
    if (stream != nullptr) {
      stream->SetSize(int64_t{0});
      if (!doc.empty()) stream->WriteBuffer(doc.data(), static_cast<int32_t>(doc.size()));
    }
    c.C.InternalCloseBLOB(kDoc);
    c.C.InternalPost(!exists);
    if (c.C.FStatusCode != kVLMStatusOK) {
      // As the dataset does after a failed post: the edit is cancelled (its record lock goes).
      const std::string message = c.C.FStatusMessage;
      if (exists) c.C.InternalCancel(false);
      throw EVLMException(0, message);
    }
  }
  // Stores the rows of IDs first to end - 1 (each as rowOf gives it; inserted or updated as for
  // Put) in one transaction, and commits it.
  void PutRows(const std::string& table, int32_t first, int32_t end,
               const std::function<TRowState(int32_t id)>& rowOf, bool exists) {
    FSession.StartTransaction();
    for (int32_t id = first; id < end; ++id) Put(table, id, rowOf(id), exists);
    FSession.Commit(true);
  }
  // The same with one state for every row.
  void PutRows(const std::string& table, int32_t first, int32_t end, const TRowState& row,
               bool exists) {
    PutRows(table, first, end, [&row](int32_t) { return row; }, exists);
  }

  void Delete(const std::string& table, int32_t id) {
    TCursor& c = Cursor(table);
    Seek(c, id);
    c.C.InternalDelete();
    if (c.C.FStatusCode != kVLMStatusOK)
      throw EVLMException(0, "delete failed: " + c.C.FStatusMessage);
  }

  // Takes or gives back a read lock on the table through its cursor (a scan in progress).
  void ReadLock(const std::string& table, bool lock) {
    if (lock) {
      Cursor(table).C.LockTableForRead();
    } else {
      Cursor(table).C.UnlockTableForRead();
    }
  }

  // Every row of the tables; a row whose name or BLOB does not follow from its version is
  // added to `problems`.
  TRows ReadAll(std::vector<std::string>& problems) {
    TRows rows;
    for (const std::string& table : TableNames()) {
      TCursor& c = Cursor(table);
      c.C.SetIndexName("");
      c.C.InternalFirst();
      TTableRows& tableRows = rows[table];
      while (c.C.GetRecordBuffer(grmNext) == grrOK) {
        int32_t id = 0;
        TRowState row;
        char name[kNameSize + 1] = {};
        c.C.GetFieldData(kId, c.Buffer, &id);
        c.C.GetFieldData(kQty, c.Buffer, &row.Qty);
        c.C.GetFieldData(kName, c.Buffer, name);
        const std::string text = name;
        const size_t v = text.find('v');
        row.Version = v == std::string::npos ? -1 : std::atoi(text.c_str() + v + 1);
        const std::string doc = ReadDoc(c);
        row.DocSize = static_cast<int32_t>(doc.size());
        if (text != NameOf(id, row.Version) || doc != DocOf(id, row.Version, row.DocSize))
          problems.push_back(table + " " + std::to_string(id) + ": name or BLOB damaged");
        if (!tableRows.emplace(id, row).second)
          problems.push_back(table + " " + std::to_string(id) + ": stored twice");
      }
      // Each index holds the same rows in its order: IDs (unique), quantities then IDs.
      for (const std::string index : {"BYID", "BYQTY"}) {
        c.C.SetIndexName(index);
        c.C.InternalFirst();
        std::vector<std::pair<int32_t, int32_t>> read;
        while (c.C.GetRecordBuffer(grmNext) == grrOK) {
          int32_t id = 0;
          int32_t qty = 0;
          c.C.GetFieldData(kId, c.Buffer, &id);
          c.C.GetFieldData(kQty, c.Buffer, &qty);
          read.emplace_back(index == "BYID" ? 0 : qty, id);
        }
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (const auto& [id, row] : tableRows)
          expected.emplace_back(index == "BYID" ? 0 : row.Qty, id);
        std::sort(expected.begin(), expected.end());
        std::sort(read.begin(), read.end());  // equal quantities may come in any order of IDs
        if (read != expected)
          problems.push_back(table + ": the index " + index + " disagrees with the rows");
      }
      c.C.SetIndexName("");
    }
    return rows;
  }

  void CloseCursors() {
    for (auto& [table, c] : FCursors) {
      c->C.FCurrentRecordBuffer = nullptr;
      c->C.SearchState.KeyRecordBuffer = nullptr;
      c->C.CloseTable();
      c->C.FreeRecordBuffer(c->Buffer);
      c->C.FreeRecordBuffer(c->Key);
    }
    FCursors.clear();
  }

 private:
  struct TCursor {
    TVLMLocalCursor C;
    uint8_t* Buffer = nullptr;
    uint8_t* Key = nullptr;
  };

  TCursor& Cursor(const std::string& table) {
    auto at = FCursors.find(table);
    if (at != FCursors.end()) return *at->second;
    auto c = std::make_unique<TCursor>();
    c->C.FSession = &FSession;
    c->C.FTableName = table;
    c->C.FKeepTable = true;
    c->C.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    c->Buffer = c->C.AllocateRecordBuffer();
    c->Key = c->C.AllocateKeyRecordBuffer();
    c->C.FCurrentRecordBuffer = c->Buffer;
    c->C.SearchState.KeyRecordBuffer = c->Key;
    c->C.SearchState.KeyFieldCount = 1;
    return *FCursors.emplace(table, std::move(c)).first->second;
  }
  // Puts the cursor on the row with `id` and reads it; the record ID goes behind the fields as
  // the dataset component puts it there.
  static void Seek(TCursor& c, int32_t id) {
    c.C.SetIndexName("BYID");
    c.C.InternalInitKeyBuffer(c.Key);
    c.C.SetFieldData(kId, c.Key, &id);
    if (!c.C.FindKey(scEqual) || c.C.GetRecordBuffer(grmCurrent) != grrOK)
      throw EVLMException(0, "row " + std::to_string(id) + " not found");
    uint8_t* at = c.Buffer + c.C.FBookmarkOffset;
    StoreLE32(at + kVLMBookmarkPageNoOffset, c.C.FCurrentRecordID.PageNo);
    StoreLE16(at + kVLMBookmarkPageItemNoOffset, c.C.FCurrentRecordID.PageItemNo);
    at[kVLMBookmarkFlagOffset] = 0;
  }
  static std::string ReadDoc(TCursor& c) {
    TVLMStream* stream = c.C.InternalCreateBlobStream(true, kDoc, bomRead);
    std::string doc;
    if (stream != nullptr) {
      doc.resize(static_cast<size_t>(stream->GetSize()));
      stream->SetPosition(0);
      if (!doc.empty()) stream->ReadBuffer(doc.data(), static_cast<int32_t>(doc.size()));
    }
    c.C.InternalCloseBLOB(kDoc);
    return doc;
  }

  TVLMLocalSession FSession;
  std::map<std::string, std::unique_ptr<TCursor>> FCursors;
};

// A reading cursor of its own on a stress table (the session's cursors write), opened on the
// table in file order, with a current record buffer and a key buffer of one field (ID). Closes
// the table and frees both buffers when it goes.
struct TStressReader {
  TStressReader(TVLMLocalSession& session, const std::string& table) {
    C.FSession = &session;
    C.FTableName = table;
    C.FKeepTable = true;
    C.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Buffer = C.AllocateRecordBuffer();
    Key = C.AllocateKeyRecordBuffer();
    C.FCurrentRecordBuffer = Buffer;
    C.SearchState.KeyRecordBuffer = Key;
    C.SearchState.KeyFieldCount = 1;
  }
  ~TStressReader() {
    C.FCurrentRecordBuffer = nullptr;
    C.SearchState.KeyRecordBuffer = nullptr;
    C.CloseTable();
    C.FreeRecordBuffer(Buffer);
    C.FreeRecordBuffer(Key);
  }
  TStressReader(const TStressReader&) = delete;
  TStressReader& operator=(const TStressReader&) = delete;

  // Reads the row of `id` into the buffer through the current index (BYID, set by the caller);
  // false when the key is not found or the row not read.
  bool Find(int32_t id) {
    C.InternalInitKeyBuffer(Key);
    C.SetFieldData(kId, Key, &id);
    return C.FindKey(scEqual) && C.GetRecordBuffer(grmCurrent) == grrOK;
  }
  // The next `count` rows of a scan begun by C.InternalFirst (fewer at its end), each as
  // `versionOf` finds the row in the buffer when it expects the ID `next` (counted up).
  std::vector<int32_t> Step(int32_t count, int32_t& next,
                            const std::function<int32_t(int32_t expectedId)>& versionOf) {
    std::vector<int32_t> versions;
    while (static_cast<int32_t>(versions.size()) < count && C.GetRecordBuffer(grmNext) == grrOK)
      versions.push_back(versionOf(next++));
    return versions;
  }

  TVLMLocalCursor C;
  uint8_t* Buffer = nullptr;
  uint8_t* Key = nullptr;
};

// The end of every stress test: the file holds exactly `expected` (both tables listed), every
// row's name and BLOB follow from its version, and the consistency checker finds nothing.
inline void ExpectRowsAndConsistency(TStressSession& reader, TRows expected) {
  for (const std::string& table : TableNames()) expected[table];
  std::vector<std::string> problems;
  const TRows stored = reader.ReadAll(problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_TRUE(stored == expected) << "stored:\n"
                                  << Describe(stored) << "expected:\n"
                                  << Describe(expected);
  const TVLMCheckReport report = reader.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

// ---- The log ---------------------------------------------------------------------------------

// A log file written one whole line per call, at its end.
class TStressLog {
 public:
  TStressLog(TFileSystem& files, const std::string& name) : FFile(files.Create(name)) {}
  void Line(const std::string& text) {
    const std::string line = text + "\n";
    FFile->WriteAt(FOffset, line.data(), static_cast<int64_t>(line.size()));
    FOffset += static_cast<int64_t>(line.size());
  }

 private:
  std::unique_ptr<TFile> FFile;
  int64_t FOffset = 0;
};

struct TReplay {
  TRows Committed;     // the rows of the committed units
  TRows WithPending;   // and those of an unfinished last unit (same as Committed when none)
  int64_t Units = 0;   // committed units
  int64_t Writes = 0;  // row writes of the committed units
};

// Replays a worker's log over `start` (the rows before the worker ran).
inline TReplay ReplayLog(const std::string& text, const TRows& start = {}) {
  TReplay replay;
  replay.Committed = start;
  std::vector<std::string> pending;
  bool open = false;
  auto apply = [](TRows& rows, const std::string& line) {
    std::istringstream in(line);
    std::string kind, table;
    int32_t id = 0;
    in >> kind >> table >> id;
    if (kind == "P") {
      TRowState row;
      in >> row.Qty >> row.Version >> row.DocSize;
      rows[table][id] = row;
    } else {
      rows[table].erase(id);
    }
  };
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line[0] == 'B') {
      pending.clear();
      open = true;
    } else if (line[0] == 'C') {
      for (const std::string& change : pending) apply(replay.Committed, change);
      replay.Writes += static_cast<int64_t>(pending.size());
      ++replay.Units;
      pending.clear();
      open = false;
    } else {
      pending.push_back(line);
    }
  }
  replay.WithPending = replay.Committed;
  if (open)
    for (const std::string& change : pending) apply(replay.WithPending, change);
  return replay;
}

// ---- The worker --------------------------------------------------------------------------------

struct TStressPlan {
  int32_t Worker = 0;
  int32_t Operations = 100;  // row writes to commit
  uint32_t Seed = 1;
  int32_t MaxDocSize = 6000;
  // Units may be transactions (else every write commits on its own).
  bool Transactions = true;
  // A transaction may change both tables. Off by default: while another process works on the
  // tables, such a transaction can lose one table's rows at its commit (see the stress test).
  bool CrossTableTransactions = false;
  // After each commit: send "c" over the channel and wait for an answer before going on.
  bool PauseAfterCommit = false;
  // Every unit works on the first table only (the session opens no other).
  bool OneTable = false;
};

// A refusal because another session or process holds a lock, or because another session of the
// process has its transaction active on the table (one at a time per table and process): the
// unit is tried again.
inline bool IsLockRefusal(const std::string& message) {
  if (message.find("Cannot set active transaction") != std::string::npos) return true;
  std::string lower = message;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  });
  return lower.find("lock") != std::string::npos;
}

struct TStressCounts {
  int64_t Units = 0;
  int64_t Writes = 0;
  int64_t Retries = 0;
  int64_t Rollbacks = 0;
  // The longest a unit waited, from its first try to its commit (or rollback), in milliseconds.
  int64_t LongestWaitMs = 0;
  // Transactions whose commit was refused (their work rolled back and done again).
  int64_t CommitRefusals = 0;
};

// Runs the plan's writes on `session` (its rows start as `mine`), logging to `log`. Raises on
// anything but a lock refusal, and when a unit is refused too often.
inline TStressCounts RunStressWorker(TStressSession& session, TStressLog& log,
                                     const TStressPlan& plan, TRows mine,
                                     TChildChannel* channel = nullptr) {
  std::mt19937 random(plan.Seed);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  TStressCounts counts;
  int32_t nextId = plan.Worker * kIdsPerWorker;
  for (const auto& [table, rows] : mine)
    for (const auto& [id, row] : rows) nextId = std::max(nextId, id + 1);
  struct TChange {
    std::string Table;
    int32_t Id;
    bool Delete;
    TRowState Row;
  };
  int64_t unit = 0;
  while (counts.Writes < plan.Operations) {
    // Plan a unit over the rows as they are: a transaction of 1 to 4 changes (one in six rolled
    // back), or one change on its own.
    const bool transaction = pick(3) == 0 && plan.Transactions;
    const int32_t size = transaction ? 1 + pick(4) : 1;
    const bool rollback = transaction && pick(6) == 0;
    TRows after = mine;
    std::vector<TChange> changes;
    const std::string& unitTable = plan.CrossTableTransactions || plan.OneTable
                                       ? TableNames()[0]
                                       : TableNames()[static_cast<size_t>(pick(2))];
    for (int32_t i = 0; i < size; ++i) {
      const std::string& table =
          plan.CrossTableTransactions ? TableNames()[static_cast<size_t>(pick(2))] : unitTable;
      TTableRows& rows = after[table];
      const int32_t what = rows.size() < 4 ? 0 : pick(3);
      TChange change{table, 0, false, {}};
      if (what == 0) {
        change.Id = nextId++;
        change.Row = {pick(1000), 0, pick(8) == 0 ? 0 : pick(plan.MaxDocSize + 1)};
      } else {
        auto at = rows.begin();
        std::advance(at, pick(static_cast<int32_t>(rows.size())));
        change.Id = at->first;
        change.Delete = what == 2;
        change.Row = {pick(1000), at->second.Version + 1,
                      pick(8) == 0 ? 0 : pick(plan.MaxDocSize + 1)};
      }
      if (change.Delete) {
        rows.erase(change.Id);
      } else {
        rows[change.Id] = change.Row;
      }
      changes.push_back(change);
    }
    auto logLines = [&] {
      log.Line("B " + std::to_string(unit));
      for (const TChange& c : changes)
        log.Line(c.Delete ? "D " + c.Table + " " + std::to_string(c.Id)
                          : "P " + c.Table + " " + std::to_string(c.Id) + " " +
                                std::to_string(c.Row.Qty) + " " + std::to_string(c.Row.Version) +
                                " " + std::to_string(c.Row.DocSize));
    };
    const auto unitStarted = std::chrono::steady_clock::now();
    auto noteWait = [&] {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - unitStarted);
      counts.LongestWaitMs = std::max<int64_t>(counts.LongestWaitMs, waited.count());
    };
    for (int32_t attempt = 0;; ++attempt) {
      bool committing = false;
      try {
        if (transaction) session.Session().StartTransaction();
        if (!transaction) logLines();
        TRows state = mine;
        for (const TChange& c : changes) {
          if (c.Delete) {
            session.Delete(c.Table, c.Id);
            state[c.Table].erase(c.Id);
          } else {
            const bool exists = state[c.Table].count(c.Id) != 0;
            session.Put(c.Table, c.Id, c.Row, exists);
            state[c.Table][c.Id] = c.Row;
          }
        }
        if (transaction && rollback) {
          session.Session().Rollback();
          ++counts.Rollbacks;
          noteWait();
          break;
        }
        if (transaction) {
          logLines();
          committing = true;
          session.Session().Commit(true);
        }
        log.Line("C " + std::to_string(unit));
        noteWait();
        mine = after;
        ++counts.Units;
        counts.Writes += size;
        if (channel != nullptr && plan.PauseAfterCommit) {
          channel->SendMessage("c");
          channel->ReceiveMessage(-1);
        }
        break;
      } catch (const EVLMException& e) {
        if (session.Session().GetInTransaction()) session.Session().Rollback();
        if (!IsLockRefusal(e.Message()) || attempt >= 2000) throw;
        ++counts.Retries;
        if (committing) ++counts.CommitRefusals;
        std::this_thread::sleep_for(std::chrono::microseconds(200 + pick(800)));
      }
    }
    ++unit;
  }
  return counts;
}

}  // namespace stress_test
