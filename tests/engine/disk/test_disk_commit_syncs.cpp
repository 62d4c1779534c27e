// What a commit costs in syncs, and that it keeps the journal's order while it pays less: a
// transaction that deletes half of a table's rows (freeing row and index pages, whose bits in the
// free-space bitmaps change), and one that deletes the rows at the end of the file (which then
// gets shorter), sync at most three times, as a rollback journal must (the journal before the
// first byte of the file is written over, the file before the journal goes), and every byte of
// the file written over or cut off in the commit has its journal record synced first. A row
// inserted outside a transaction with an autoincrement key syncs twice: its draw is journalled
// but not synced, and the row's commit makes both durable; a process stopped anywhere in them
// leaves the rows before or after and no value to be drawn again for a committed row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileWrapper.h"
#include "tests/engine/core/MemEngineTestSupport.h"
#include "tests/engine/disk/DiskFaultSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/FieldValues.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace stress_test;

// Records the writes, truncations and syncs of the files it hands out, in order.
class TSyncLogFileSystem : public TFileSystemWrapper {
 public:
  explicit TSyncLogFileSystem(TFileSystem& inner) : TFileSystemWrapper(inner) {}
  struct TEvent {
    char Kind;  // 'W' write, 'T' truncation, 'S' sync
    std::string Name;
  };
  std::vector<TEvent> Events() {
    std::lock_guard<std::mutex> guard(FLock);
    return FEvents;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FEvents.clear();
  }
  void Note(char kind, const std::string& name) {
    std::lock_guard<std::mutex> guard(FLock);
    FEvents.push_back({kind, name});
  }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<TLoggedFile>(std::move(file), *this);
  }

 private:
  class TLoggedFile : public TFileWrapper {
   public:
    TLoggedFile(std::unique_ptr<TFile> inner, TSyncLogFileSystem& log)
        : TFileWrapper(std::move(inner)), FLog(log) {}
    void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
      FLog.Note('W', Name());
      TFileWrapper::WriteAt(offset, buffer, count);
    }
    void Truncate(int64_t size) override {
      FLog.Note('T', Name());
      TFileWrapper::Truncate(size);
    }
    void Sync() override {
      TFileWrapper::Sync();
      FLog.Note('S', Name());
    }

   private:
    TSyncLogFileSystem& FLog;
  };
  std::mutex FLock;
  std::vector<TEvent> FEvents;
};

TRows ExpectedWithEveryTable(TRows rows) {
  for (const std::string& table : TableNames()) rows[table];
  return rows;
}

std::string Describe(const std::vector<TSyncLogFileSystem::TEvent>& events,
                     const std::string& database) {
  std::string text;
  for (const auto& e : events)
    text += std::string(1, e.Kind) + (e.Name == database ? "db" : "journal") + " ";
  return text;
}

// A commit's syncs: at most three, the last one the file's, and no byte of the file written or
// cut before the journal records written ahead of it are synced.
void ExpectThreeSyncsAtMostInTheJournalsOrder(const std::vector<TSyncLogFileSystem::TEvent>& events,
                                              const std::string& database) {
  const std::string trace = Describe(events, database);
  int32_t syncs = 0;
  bool journalUnsynced = false;
  for (const auto& e : events) {
    const bool inDatabase = e.Name == database;
    if (e.Kind == 'S') {
      ++syncs;
      if (!inDatabase) journalUnsynced = false;
    } else if (!inDatabase) {
      journalUnsynced = true;
    } else {
      EXPECT_FALSE(journalUnsynced)
          << "a file byte written before its journal record was synced: " << trace;
    }
  }
  EXPECT_LE(syncs, 3) << trace;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Kind, 'S') << trace;
}

// Every test runs with the disk engine registered.
class DiskCommitSyncs : public ::testing::Test {
 protected:
  DiskCommitSyncs() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

// A new database `fileName` in a scratch folder of its own, opened by a stress session through a
// file system that logs its writes, truncations and syncs.
struct TLoggedDatabase {
  explicit TLoggedDatabase(const std::string& fileName) : Name(Dir.File(fileName)) {
    TStressSession::CreateDatabase(Files, Name, TVLMCryptoInfo());
    Stress = std::make_unique<TStressSession>(Files, Name, TVLMCryptoInfo());
  }
  TStressSession& Session() { return *Stress; }

  test_support::ScratchFolder Dir{"sowbrook-commit-syncs"};
  const std::string Name;
  TSyncLogFileSystem Files{PosixFileSystem()};
  std::unique_ptr<TStressSession> Stress;
};

// Rows 0 to 99 that stay, then rows 100 to 159 whose pages (rows, values, BLOB chains that are
// freed without being written, index pages) are the file's last ones, each in a transaction of
// its own; the rows that stay.
TRows PutRowsThatStayThenTheLastRows(TStressSession& session) {
  TRows stay;
  session.PutRows("PLANTS", 0, 100, [](int32_t id) { return TRowState{id % 97, 0, 900}; }, false);
  session.PutRows(
      "PLANTS", 100, 160, [](int32_t id) { return TRowState{id % 97, 0, 9000}; }, false);
  for (int32_t id = 0; id < 100; ++id) stay["PLANTS"][id] = {id % 97, 0, 900};
  return stay;
}

TEST_F(DiskCommitSyncs, ADeleteOfHalfTheRowsSyncsThreeTimesAndKeepsTheJournalsOrder) {
  TLoggedDatabase db("syncs.vdb");
  TStressSession& session = db.Session();
  TSyncLogFileSystem& files = db.Files;
  const std::string& name = db.Name;
  constexpr int32_t kRows = 400;
  session.PutRows("PLANTS", 0, kRows, [](int32_t id) { return TRowState{id % 97, 0, 300}; }, false);
  TRows expected;
  for (int32_t id = 1; id < kRows; id += 2) expected["PLANTS"][id] = {id % 97, 0, 300};

  files.Clear();
  session.Session().StartTransaction();
  for (int32_t id = 0; id < kRows; id += 2) session.Delete("PLANTS", id);
  session.Session().Commit(true);
  ExpectThreeSyncsAtMostInTheJournalsOrder(files.Events(), name);
  ExpectRowsAndConsistency(session, expected);
}

TEST_F(DiskCommitSyncs, ACommitThatShortensTheFileSyncsThreeTimesAndKeepsTheJournalsOrder) {
  TLoggedDatabase db("shrink.vdb");
  TStressSession& session = db.Session();
  TSyncLogFileSystem& files = db.Files;
  const std::string& name = db.Name;
  const TRows expected = PutRowsThatStayThenTheLastRows(session);
  const uintmax_t before = std::filesystem::file_size(name);

  files.Clear();
  session.Session().StartTransaction();
  for (int32_t id = 100; id < 160; ++id) session.Delete("PLANTS", id);
  session.Session().Commit(true);
  ASSERT_LT(std::filesystem::file_size(name), before) << "the commit cuts the file";
  ExpectThreeSyncsAtMostInTheJournalsOrder(files.Events(), name);
  ExpectRowsAndConsistency(session, expected);
}

TEST_F(DiskCommitSyncs, ACommitThatShortensTheFileOverPagesFreedEarlierSyncsThreeTimes) {
  TLoggedDatabase db("holes.vdb");
  TStressSession& session = db.Session();
  TSyncLogFileSystem& files = db.Files;
  const std::string& name = db.Name;
  const TRows expected = PutRowsThatStayThenTheLastRows(session);
  // Every third of the last rows goes first: their pages are free holes among the file's last
  // pages when the others go.
  session.Session().StartTransaction();
  for (int32_t id = 100; id < 160; id += 3) session.Delete("PLANTS", id);
  session.Session().Commit(true);
  const uintmax_t before = std::filesystem::file_size(name);

  files.Clear();
  session.Session().StartTransaction();
  for (int32_t id = 100; id < 160; ++id)
    if ((id - 100) % 3 != 0) session.Delete("PLANTS", id);
  session.Session().Commit(true);
  ASSERT_LT(std::filesystem::file_size(name), before) << "the commit cuts the file";
  ExpectThreeSyncsAtMostInTheJournalsOrder(files.Events(), name);
  ExpectRowsAndConsistency(session, expected);
}

// A commit reads each page it overwrites once, for its journal, and puts a page back from those
// bytes should a write fail: it reads (and deciphers) no page through the cache for that.
TEST_F(DiskCommitSyncs, ACommitReadsThePagesItOverwritesOnlyForItsJournal) {
  test_support::ScratchFolder dir("sowbrook-commit-syncs");
  const std::string name = dir.File("reads.vdb");
  const TVLMCryptoInfo crypto = disk_test::Crypto(craRijndael_128);
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  TStressSession session(PosixFileSystem(), name, crypto);
  TRows expected;
  session.Session().StartTransaction();
  for (int32_t id = 0; id < 200; ++id) {
    expected["PLANTS"][id] = {id % 97, 0, 300};
    session.Put("PLANTS", id, expected["PLANTS"][id], false);
  }
  session.Session().Commit(true);
  std::vector<std::string> problems;
  ASSERT_EQ(session.ReadAll(problems), ExpectedWithEveryTable(expected));
  const TVLMDiskPageStore& store = session.Data().DiskPageManager()->DiskStore();
  const int64_t before = store.PageReadCount();
  session.Session().StartTransaction();
  for (int32_t id = 0; id < 200; id += 7) {
    expected["PLANTS"][id] = {id % 97 + 1, 1, 300};
    session.Put("PLANTS", id, expected["PLANTS"][id], true);
  }
  session.Session().Commit(true);
  EXPECT_EQ(store.PageReadCount(), before) << "pages read whole, and deciphered, by the commit";
  ExpectRowsAndConsistency(session, expected);
}

// A table SERIALS (Serial autoincrement with a unique index, Name) in the stress session's file,
// and rows inserted one at a time outside a transaction, as the program stores them: the draw of
// the Serial when the record is made, the row's commit when it is posted.
class TSerials {
 public:
  // The table made (create) or opened.
  explicit TSerials(TStressSession& session, bool create = true) {
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    memengine_test::AddField(fields, "SERIAL", aftAutoInc, 0);
    memengine_test::AddField(fields, "NAME", aftString, 20);
    memengine_test::AddIndex(indexes, "BYSERIAL", "SERIAL", true);
    FCursor.FSession = &session.Session();
    FCursor.FTableName = "SERIALS";
    FCursor.FKeepTable = true;
    if (create) FCursor.CreateTable(&fields, &indexes, nullptr);
    FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FBuffer = FCursor.AllocateRecordBuffer();
    FCursor.FCurrentRecordBuffer = FBuffer;
  }
  ~TSerials() {
    FCursor.FCurrentRecordBuffer = nullptr;
    FCursor.FreeRecordBuffer(FBuffer);
  }
  TSerials(const TSerials&) = delete;
  TSerials& operator=(const TSerials&) = delete;

  int32_t Draw() {
    FCursor.InternalInitRecord(FBuffer, true);
    return test_support::IntField(FCursor, 0);
  }
  void Post() {
    FCursor.SetFieldData(1, FBuffer, "seed");
    FCursor.InternalPost(true);
    ASSERT_EQ(FCursor.FStatusCode, kVLMStatusOK) << FCursor.FStatusMessage;
  }
  // The serials of the rows, in file order.
  std::vector<int32_t> Serials() {
    std::vector<int32_t> serials;
    FCursor.SetIndexName("");
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(grmNext) == grrOK)
      serials.push_back(test_support::IntField(FCursor, 0));
    return serials;
  }

 private:
  TVLMLocalCursor FCursor;
  uint8_t* FBuffer = nullptr;
};

// What the next process finds on `files`: the SERIALS rows (sorted), and the value it draws next
// (posted, and the file checked after it).
int32_t ReopenAndDraw(TFileSystem& files, const std::string& name, std::vector<int32_t>& rows) {
  TStressSession reader(files, name, TVLMCryptoInfo());
  TSerials found(reader, false);
  rows = found.Serials();
  std::sort(rows.begin(), rows.end());
  const int32_t next = found.Draw();
  found.Post();
  const TVLMCheckReport report = reader.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
  return next;
}

TEST_F(DiskCommitSyncs, ASingleRowInsertWithADrawnKeySyncsTwiceAndItsDrawOnlyWithTheRow) {
  TLoggedDatabase db("serials.vdb");
  TStressSession& session = db.Session();
  TSyncLogFileSystem& files = db.Files;
  const std::string& name = db.Name;
  TSerials serials(session);
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(serials.Draw(), i);
    serials.Post();
  }

  // The draw is written (journalled first: another process draws after it at once) and synced
  // by nobody; the row's commit syncs its journal, then the file, which holds the draw too.
  files.Clear();
  ASSERT_EQ(serials.Draw(), 4);
  const auto draw = files.Events();
  const std::string drawTrace = Describe(draw, name);
  bool journalled = false;
  for (const auto& e : draw) {
    EXPECT_NE(e.Kind, 'S') << drawTrace;
    if (e.Name != name) journalled = true;
    if (e.Name == name && e.Kind == 'W') {
      EXPECT_TRUE(journalled) << "a file byte written before the journal: " << drawTrace;
    }
  }
  EXPECT_TRUE(journalled) << drawTrace;
  files.Clear();
  serials.Post();
  const auto post = files.Events();
  ExpectThreeSyncsAtMostInTheJournalsOrder(post, name);
  std::vector<std::string> syncs;
  for (const auto& e : post)
    if (e.Kind == 'S') syncs.push_back(e.Name == name ? "db" : "journal");
  EXPECT_EQ(syncs, (std::vector<std::string>{"journal", "db"})) << Describe(post, name);
  EXPECT_TRUE(session.Check().IsClean());
}

// A process stopped at any write of a draw and of its row's commit (crash images, as a killed
// process leaves the files, torn writes among them): the next process finds the rows before or
// after, a clean file, and draws a value above every committed one.
TEST_F(DiskCommitSyncs, ADrawAndItsRowStoppedAnywhereLeaveTheRowsBeforeOrAfterAndDrawAboveThem) {
  const std::string name = "draws.vdb";
  auto start = [&](disk_test::TCrashImageFileSystem& files,
                   std::unique_ptr<TStressSession>& session, std::unique_ptr<TSerials>& serials) {
    TStressSession::CreateDatabase(files, name, TVLMCryptoInfo());
    session = std::make_unique<TStressSession>(files, name, TVLMCryptoInfo());
    serials = std::make_unique<TSerials>(*session);
    for (int32_t i = 1; i <= 2; ++i) {
      serials->Draw();
      serials->Post();
    }
  };
  int64_t changes = 0;
  {
    disk_test::TCrashImageFileSystem files;
    std::unique_ptr<TStressSession> session;
    std::unique_ptr<TSerials> serials;
    start(files, session, serials);
    const int64_t before = files.Changes();
    ASSERT_EQ(serials->Draw(), 3);
    serials->Post();
    changes = files.Changes() - before;
    serials.reset();
    session.reset();
  }
  ASSERT_GT(changes, 2);
  int32_t journals = 0, drawKept = 0;
  for (const bool cut : {false, true}) {
    for (int64_t n = 1; n <= changes; ++n) {
      SCOPED_TRACE((cut ? "torn change " : "change ") + std::to_string(n));
      disk_test::TCrashImageFileSystem files;
      std::unique_ptr<TStressSession> session;
      std::unique_ptr<TSerials> serials;
      start(files, session, serials);
      files.Plan(n, cut);
      serials->Draw();
      serials->Post();
      serials.reset();
      session.reset();
      ASSERT_TRUE(files.Taken());
      const std::unique_ptr<TMemoryFileSystem> image = files.Image();
      if (image->Exists(VLMJournalName(name))) ++journals;
      std::vector<int32_t> rows;
      const int32_t next = ReopenAndDraw(*image, name, rows);
      EXPECT_TRUE(rows == std::vector<int32_t>({1, 2}) || rows == std::vector<int32_t>({1, 2, 3}))
          << rows.size();
      EXPECT_GT(next, rows.empty() ? 0 : rows.back());
      // Between the draw and its row's commit the file holds the draw: 3 is not drawn again.
      if (rows.size() == 2 && next == 4) ++drawKept;
    }
  }
  EXPECT_GT(journals, 0) << "some images hold a journal to roll back";
  EXPECT_GT(drawKept, 0) << "some images hold the draw without its row";
}

// In memory, the files as a power cut leaves them: each file's bytes as its last sync left them
// (a file never synced is empty; a deleted one stays deleted).
class TPowerCutFileSystem : public TFileSystemWrapper {
 public:
  using TFileSystemWrapper::Create;
  TPowerCutFileSystem() : TFileSystemWrapper(FInner) {}
  std::unique_ptr<TMemoryFileSystem> Image() {
    std::lock_guard<std::mutex> guard(FLock);
    auto image = std::make_unique<TMemoryFileSystem>();
    for (const auto& [name, bytes] : FSynced) {
      if (!FInner.Exists(name)) continue;
      auto file = image->Create(name);
      if (!bytes.empty()) file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
      file->Close();
    }
    return image;
  }
  void NoteSync(const std::string& name) {
    std::lock_guard<std::mutex> guard(FLock);
    auto data = FInner.Find(name);
    if (data == nullptr) return;
    std::lock_guard<std::mutex> bytes(data->Lock);
    FSynced[name] = data->Bytes;
  }
  void NoteCreate(const std::string& name) {
    std::lock_guard<std::mutex> guard(FLock);
    FSynced[name].clear();
  }
  std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) override {
    NoteCreate(fileName);
    return TFileSystemWrapper::Create(fileName, share);
  }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<TSyncedFile>(std::move(file), *this);
  }

 private:
  class TSyncedFile : public TFileWrapper {
   public:
    TSyncedFile(std::unique_ptr<TFile> inner, TPowerCutFileSystem& owner)
        : TFileWrapper(std::move(inner)), FOwner(owner) {}
    void Sync() override {
      TFileWrapper::Sync();
      FOwner.NoteSync(Name());
    }

   private:
    TPowerCutFileSystem& FOwner;
  };
  TMemoryFileSystem FInner;
  std::mutex FLock;
  std::map<std::string, std::vector<uint8_t>> FSynced;
};

// A power cut after a draw outside a transaction may take the draw back (its value is drawn
// again: no committed row holds it); after its row's commit returned, the row and the draw are
// both there and the next value is above it.
TEST_F(DiskCommitSyncs, APowerCutTakesBackAtMostADrawWhoseRowWasNotCommitted) {
  const std::string name = "power.vdb";
  TPowerCutFileSystem files;
  TStressSession::CreateDatabase(files, name, TVLMCryptoInfo());
  auto session = std::make_unique<TStressSession>(files, name, TVLMCryptoInfo());
  auto serials = std::make_unique<TSerials>(*session);
  for (int32_t i = 1; i <= 2; ++i) {
    serials->Draw();
    serials->Post();
  }
  // The images are read once this process is gone (a process of its own would share its open
  // table, sequences included).
  ASSERT_EQ(serials->Draw(), 3);
  const auto drawn = files.Image();
  serials->Post();
  const auto posted = files.Image();
  serials.reset();
  session.reset();
  std::vector<int32_t> rows;
  EXPECT_EQ(ReopenAndDraw(*drawn, name, rows), 3) << "the draw was not synced";
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ReopenAndDraw(*posted, name, rows), 4);
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
