// A session that holds a table for writing (its RW lock, here taken by a cursor outside a
// transaction) reads it under that hold, without an S lock of its own. Whether a session holds
// the table so is asked on every record read and the answer kept while the process's locks stay
// as they were; once the hold ends, the reads take the S lock again (or go without a lock) and
// see what others committed since:
//   - between two reads of this session (two lookups, two steps of one scan), after a hold and a
//     post of its own, another process or another session of this process commits a new version
//     of every row; the reads after it give that version, in lookups and in the rest of the scan;
//   - a read of the row the cursor is on, after the hold and another process's commit (no read
//     goes without a lock after it), asks for the S lock again: refused while the other process
//     holds the table for writing, the row once it has let go;
//   - plain and Blowfish files; the checker is clean at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "platform/ByteOrder.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using stress_test::TStressSession;

constexpr int32_t kRows = 120;  // on several pages, the scan's halves on different ones
constexpr int32_t kRounds = 3;
const char* const kTable = "KEYED";
const TVLMLockParams kPatient{2000, 5};
constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kQty = 2;
constexpr int32_t kHoldCode = 1;  // raised when the cursor's RW lock is refused

// ID int (unique index BYID and its unique constraint), NAME string(20), QTY int.
void CreateKeyedTable(TVLMLocalSession& session) {
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  memengine_test::AddField(fields, "ID", aftInteger, 0);
  memengine_test::AddField(fields, "NAME", aftString, 20);
  memengine_test::AddField(fields, "QTY", aftInteger, 0);
  memengine_test::AddIndex(indexes, "BYID", "ID", true);
  TVLMConstraintDefUnique* unique = constraints.AddUnique();
  unique->Name = "UQ_ID";
  unique->IndexPair.Name = "BYID";
  unique->Columns.push_back({"ID", -1});
  TVLMLocalCursor cursor;
  cursor.FSession = &session;
  cursor.FTableName = kTable;
  cursor.FKeepTable = true;
  cursor.CreateTable(&fields, &indexes, &constraints);
}

// A cursor of its own on the keyed table, through BYID; a row's version is its QTY and is in its
// NAME too.
struct TKeyedRows : stress_test::TStressReader {
  explicit TKeyedRows(TVLMLocalSession& session)
      : TStressReader(session, kTable), Old(C.AllocateRecordBuffer()) {
    C.SetIndexName("BYID");
  }
  ~TKeyedRows() {
    C.FOldRecordBuffer = nullptr;
    C.FreeRecordBuffer(Old);
  }
  TKeyedRows(const TKeyedRows&) = delete;
  TKeyedRows& operator=(const TKeyedRows&) = delete;

  void Store(int32_t id, int32_t version) {
    const std::string name = stress_test::NameOf(id, version);
    C.SetFieldData(kName, Buffer, name.c_str());
    C.SetFieldData(kQty, Buffer, &version);
  }
  void Insert(int32_t id, int32_t version) {
    C.InternalInitRecord(Buffer, true);
    C.SetFieldData(kId, Buffer, &id);
    Store(id, version);
    C.InternalPost(true);
    if (C.FStatusCode != kVLMStatusOK) throw EVLMException(0, C.FStatusMessage);
  }
  void Update(int32_t id, int32_t version) {
    if (!Find(id)) throw EVLMException(0, "no row to update");
    // The record's ID behind the fields, where the post takes it from (the bookmark).
    uint8_t* at = Buffer + C.FBookmarkOffset;
    StoreLE32(at + kVLMBookmarkPageNoOffset, C.FCurrentRecordID.PageNo);
    StoreLE16(at + kVLMBookmarkPageItemNoOffset, C.FCurrentRecordID.PageItemNo);
    at[kVLMBookmarkFlagOffset] = 0;
    // The record as read, for the unique key's check (as the dataset keeps it).
    std::memcpy(Old, Buffer, static_cast<size_t>(C.FRecordBufferSize));
    C.FOldRecordBuffer = Old;
    C.InternalEdit();
    if (C.FStatusCode != kVLMStatusOK) throw EVLMException(0, C.FStatusMessage);
    Store(id, version);
    C.InternalPost(false);
    if (C.FStatusCode != kVLMStatusOK) throw EVLMException(0, C.FStatusMessage);
  }
  // The version of the row in the buffer, -1 when its ID or NAME is not as expected.
  int32_t Version(int32_t expectedId) {
    int32_t id = -1;
    int32_t qty = -1;
    char name[21] = {};
    C.GetFieldData(kId, Buffer, &id);
    C.GetFieldData(kQty, Buffer, &qty);
    C.GetFieldData(kName, Buffer, name);
    if (id != expectedId || std::string(name) != stress_test::NameOf(id, qty)) return -1;
    return qty;
  }
  int32_t Lookup(int32_t id) { return Find(id) ? Version(id) : -2; }

  uint8_t* Old = nullptr;
  // The versions of the next `count` rows of a scan begun by Start.
  void Start() { C.InternalFirst(); }
  std::vector<int32_t> Step(int32_t count, int32_t& next) {
    return TStressReader::Step(count, next, [this](int32_t id) { return Version(id); });
  }
};

// The cursor's session holds the table for writing, looks the row up under that hold (no S
// lock), and lets go: the row's version.
int32_t LookupUnderWriteHold(TKeyedRows& rows, int32_t id) {
  rows.C.LockTableRW(kHoldCode);
  int32_t version = -3;
  try {
    version = rows.Lookup(id);
  } catch (...) {
    rows.C.UnlockTableRW(kHoldCode);
    throw;
  }
  rows.C.UnlockTableRW(kHoldCode);
  return version;
}

// Gives every row of the keyed table the version, in one commit.
void CommitVersion(TStressSession& session, TKeyedRows& rows, int32_t version) {
  session.Session().StartTransaction();
  for (int32_t id = 0; id < kRows; ++id) rows.Update(id, version);
  session.Session().Commit(true);
}

// A database with the stress tables and the keyed table.
void CreateKeyedDatabase(const std::string& name, const TVLMCryptoInfo& crypto) {
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  TStressSession creator(PosixFileSystem(), name, crypto, kPatient);
  CreateKeyedTable(creator.Session());
}

// The rows 0 .. kRows - 1 at version 0, in one commit.
void InsertRows(TStressSession& session, TKeyedRows& rows) {
  session.Session().StartTransaction();
  for (int32_t id = 0; id < kRows; ++id) rows.Insert(id, 0);
  session.Session().Commit(true);
}

enum class TOther { Process, Session };

class DiskWriteHoldReads
    : public ::testing::TestWithParam<std::tuple<TOther, TVLMCryptoAlgorithm>> {
 protected:
  DiskWriteHoldReads() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskWriteHoldReads, ReadsAfterTheHoldSeeWhatOthersCommittedSince) {
  const auto [other, algorithm] = GetParam();
  const TVLMCryptoInfo crypto = disk_test::Crypto(algorithm, acmCTS);
  test_support::ScratchFolder dir("sowbrook-write-hold-reads");
  const std::string name = dir.File("hold.vdb");
  CreateKeyedDatabase(name, crypto);
  // The committer: on "commit N" every row gets version N in one commit. A child process, or
  // a second session of this process (made before this one's, as the child is).
  std::unique_ptr<TChildProcess> child;
  std::unique_ptr<TStressSession> second;
  std::unique_ptr<TKeyedRows> secondRows;
  if (other == TOther::Process) {
    child = std::make_unique<TChildProcess>([&](TChildChannel& channel) {
      TStressSession session(PosixFileSystem(), name, crypto, kPatient);
      TKeyedRows rows(session.Session());
      for (;;) {
        const std::string command = channel.ReceiveMessage(30000);
        if (command.rfind("commit ", 0) != 0) return command == "end" ? 0 : 2;
        CommitVersion(session, rows, std::stoi(command.substr(7)));
        channel.SendMessage("done");
      }
    });
  }
  TStressSession session(PosixFileSystem(), name, crypto, kPatient);
  if (other == TOther::Session) {
    second = std::make_unique<TStressSession>(PosixFileSystem(), name, crypto, kPatient);
    secondRows = std::make_unique<TKeyedRows>(second->Session());
  }
  const auto commit = [&](int32_t version) {
    if (child) {
      child->Channel().SendMessage("commit " + std::to_string(version));
      ASSERT_EQ(child->Channel().ReceiveMessage(30000), "done");
    } else {
      CommitVersion(*second, *secondRows, version);
    }
  };

  TKeyedRows rows(session.Session());
  InsertRows(session, rows);
  TKeyedRows reader(session.Session());
  for (int32_t id = 0; id < kRows; ++id) ASSERT_EQ(reader.Lookup(id), 0) << id;

  int32_t extra = kRows;  // the IDs of this session's own posts
  for (int32_t version = 1; version <= 2 * kRounds; version += 2) {
    SCOPED_TRACE(version);
    // Between two lookups of one row: a hold and a post of this session, then the other's
    // commit.
    ASSERT_EQ(reader.Lookup(kRows / 2), version - 1);
    ASSERT_EQ(LookupUnderWriteHold(reader, kRows / 2), version - 1);
    rows.Insert(extra++, 0);
    commit(version);
    EXPECT_EQ(reader.Lookup(kRows / 2), version) << "the lookup after the other's commit";
    for (int32_t id = 0; id < kRows; ++id) ASSERT_EQ(reader.Lookup(id), version) << id;

    // Between two steps of one scan: the same.
    int32_t next = 0;
    reader.Start();
    EXPECT_EQ(reader.Step(kRows / 2, next), std::vector<int32_t>(kRows / 2, version));
    // The hold through the session's other cursor: the scan's stays where it is.
    ASSERT_EQ(LookupUnderWriteHold(rows, kRows / 4), version);
    rows.Insert(extra++, 0);
    commit(version + 1);
    EXPECT_EQ(reader.Step(kRows / 2, next), std::vector<int32_t>(kRows / 2, version + 1))
        << "the steps after the other's commit";
    for (int32_t id = 0; id < kRows; ++id) ASSERT_EQ(reader.Lookup(id), version + 1) << id;
  }
  if (child) {
    child->Channel().SendMessage("end");
    EXPECT_EQ(child->Wait(30000), 0);
  }
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

class DiskWriteHoldEnd : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  DiskWriteHoldEnd() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskWriteHoldEnd, AReadAfterTheHoldAsksForTheSLockAgain) {
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam(), acmCTS);
  test_support::ScratchFolder dir("sowbrook-write-hold-end");
  const std::string name = dir.File("end.vdb");
  CreateKeyedDatabase(name, crypto);
  // The other process: "open" opens the file and the keyed table (so that no lock of its
  // opening meets this process's quick ones); "commit" stores a row of another table; "hold" /
  // "free" take and give back the keyed table's RW lock through a cursor of its own.
  TChildProcess other([&](TChildChannel& channel) {
    std::unique_ptr<TStressSession> session;
    std::unique_ptr<TKeyedRows> keyed;
    for (int32_t id = 0;; ++id) {
      const std::string command = channel.ReceiveMessage(30000);
      if (command == "open") {
        session = std::make_unique<TStressSession>(PosixFileSystem(), name, crypto, kPatient);
        keyed = std::make_unique<TKeyedRows>(session->Session());
      } else if (!session) {
        return 2;
      } else if (command == "commit") {
        session->PutRows(stress_test::TableNames()[1], id, id + 1,
                         stress_test::TRowState{0, 0, 0}, false);
      } else if (command == "hold") {
        keyed->C.LockTableRW(kHoldCode);
      } else if (command == "free") {
        keyed->C.UnlockTableRW(kHoldCode);
      } else {
        return command == "end" ? 0 : 2;
      }
      channel.SendMessage("done");
    }
  });
  const auto ask = [&](const std::string& command) {
    other.Channel().SendMessage(command);
    ASSERT_EQ(other.Channel().ReceiveMessage(30000), "done") << command;
  };
  {
    TStressSession writer(PosixFileSystem(), name, crypto, kPatient);
    TKeyedRows rows(writer.Session());
    InsertRows(writer, rows);
  }
  ask("open");
  // A session whose first read of the table is under its hold. Quick to give up: the other's
  // hold refuses the S lock for as long as it lasts.
  TStressSession session(PosixFileSystem(), name, crypto, TVLMLockParams{10, 5});
  TKeyedRows reader(session.Session());
  for (int32_t hold = 0; hold < 2; ++hold) {
    SCOPED_TRACE(hold);
    ASSERT_EQ(LookupUnderWriteHold(reader, kRows / 2), 0);
    // The file's change counter moves: no read goes without a lock until an S-locked one.
    ask("commit");
    ask("hold");
    EXPECT_THROW(reader.C.GetRecordBuffer(grmCurrent), EVLMException)
        << "the read after the hold took no S lock";
    ask("free");
    ASSERT_EQ(reader.C.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(reader.Version(kRows / 2), 0);
  }
  other.Channel().SendMessage("end");
  EXPECT_EQ(other.Wait(30000), 0);
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

INSTANTIATE_TEST_SUITE_P(Files, DiskWriteHoldEnd, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<TOther, TVLMCryptoAlgorithm>>& info) {
  return std::string(std::get<0>(info.param) == TOther::Process ? "Process" : "Session") +
         (std::get<1>(info.param) == craNone ? "Plain" : "Blowfish");
}

INSTANTIATE_TEST_SUITE_P(Committers, DiskWriteHoldReads,
                         ::testing::Combine(::testing::Values(TOther::Process, TOther::Session),
                                            ::testing::Values(craNone, craBlowfish)),
                         CaseName);

}  // namespace
