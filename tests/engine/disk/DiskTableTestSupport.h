// Shared helpers of the disk table tests: a database file in a scratch folder and local sessions
// on it (with the file system and wait clock of the test's choice), cursors on its tables through
// the tests' cursor builder, the consistency check of the open file, and a peer process working
// on Plants with a session of its own.
//
//   disk_test::TableFile file("plants");       // a new database file, closed
//   auto session = file.Connect();            // a connected session
//   auto cursor = file.Plants(*session).Create();
//   ...
//   file.ExpectConsistent(*session);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"
#include "tests/support/ScratchFolder.h"

namespace disk_test {

// A database file made for one test, plain or enciphered as `crypto` says; sessions on it
// connect through the file system and wait clock given (the process's by default).
class TableFile {
 public:
  explicit TableFile(const std::string& prefix, TFileSystem& files = PosixFileSystem(),
                     TVLMWaitClock& clock = VLMSystemWaitClock(),
                     const TVLMCryptoInfo& crypto = TVLMCryptoInfo())
      : FFolder("sowbrook-" + prefix), FFiles(files), FClock(clock), FCrypto(crypto) {
    VLMRegisterDiskEngine();
    FName = FFolder.File(prefix + ".vdb");
    NewSession()->CreateDatabase();
  }
  TableFile(const std::string& prefix, const TVLMCryptoInfo& crypto)
      : TableFile(prefix, PosixFileSystem(), VLMSystemWaitClock(), crypto) {}

  const std::string& Name() const { return FName; }
  const TVLMCryptoInfo& Crypto() const { return FCrypto; }
  // A session on the file, not connected; lockParams as the tests' quick ones unless given.
  std::unique_ptr<TVLMLocalSession> NewSession(
      const TVLMLockParams& lockParams = TVLMLockParams{2, 1}) {
    TFileSystem& files = FFiles;
    TVLMWaitClock& clock = FClock;
    auto session =
        std::make_unique<TVLMLocalSession>(files, [&files, &clock](const TVLMBaseSession& Session) {
          auto data = std::make_unique<TVLMDiskDatabaseData>(files, clock);
          data->SetCryptoInfo(Session.CryptoInfo);
          return std::unique_ptr<TVLMDatabaseData>(std::move(data));
        });
    SetUpDiskSession(*session, FName, FCrypto);
    session->LockParams = lockParams;
    return session;
  }
  std::unique_ptr<TVLMLocalSession> Connect(
      const TVLMLockParams& lockParams = TVLMLockParams{2, 1}) {
    auto session = NewSession(lockParams);
    session->SetConnected(true);
    return session;
  }
  // Disconnects and connects again: the last session closes the file, the next opens it.
  static void Reopen(TVLMLocalSession& Session) {
    Session.SetConnected(false);
    Session.SetConnected(true);
  }

  static TVLMDiskDatabaseData& Data(TVLMLocalSession& Session) {
    return dynamic_cast<TVLMDiskDatabaseData&>(*Session.GetDatabaseData());
  }
  // The checker over the session's open file.
  static TVLMCheckReport ExpectConsistent(TVLMLocalSession& Session) {
    return ExpectConsistentDatabase(*Data(Session).DiskPageManager());
  }

  // Table `name`: Id integer, Name string of 20, Qty integer; primary index ById on Id, index
  // ByName on Name.
  static test_support::CursorBuilder Plants(TVLMLocalSession& Session,
                                            const std::string& name = "Plants") {
    return test_support::CursorBuilder(Session)
        .Engine(TVLMEngineKind::Disk)
        .Table(name)
        .KeepTable()
        .Field("Id", aftInteger)
        .Field("Name", aftString, 20)
        .Field("Qty", aftInteger)
        .Index("ById", {"Id"}, true, true)
        .Index("ByName", {"Name"});
  }

  // Table Notes: Id integer, Data BLOB; no index.
  static test_support::CursorBuilder Notes(TVLMLocalSession& Session) {
    return test_support::CursorBuilder(Session)
        .Engine(TVLMEngineKind::Disk)
        .Table("Notes")
        .KeepTable()
        .Field("Id", aftInteger)
        .Field("Data", aftBlob);
  }

  // Creates Plants (above) with its primary key constraint "Pk" on the index ById.
  static void CreatePlantsWithKey(TVLMLocalSession& Session, const std::string& name = "Plants") {
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    Plants(Session, name).BuildDefinitions(fields, indexes);
    TVLMConstraintDefs constraints;
    TVLMConstraintDefPrimary* key = constraints.AddPK();
    key->Name = "Pk";
    key->IndexPair.Name = "ById";
    TVLMConstraintColumn column;
    column.FieldName = "Id";
    key->Columns.push_back(column);
    Plants(Session, name).Closed()->CreateTable(&fields, &indexes, &constraints);
  }

  // Inserts a record through the cursor; its status.
  static int32_t Insert(TVLMLocalCursor& Cursor, int32_t Id, const std::string& Name,
                        int32_t Qty = 0) {
    Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, true);
    test_support::SetIntField(Cursor, 0, Id);
    test_support::SetStringField(Cursor, 1, Name);
    test_support::SetIntField(Cursor, 2, Qty);
    Cursor.InternalPost(true);
    return Cursor.FStatusCode;
  }
  // Field FieldNo of the cursor's current record as an integer (-1 for null).
  static int32_t IntOf(TVLMLocalCursor& Cursor, int32_t FieldNo = 0) {
    return test_support::IntField(Cursor, FieldNo);
  }
  // Field FieldNo of the cursor's current record as text ("<null>" for null).
  static std::string TextOf(TVLMLocalCursor& Cursor, int32_t FieldNo = 1) {
    TVLMVariant value;
    Cursor.GetFieldValue(value, FieldNo, true, true);
    return value.GetIsNull() ? std::string("<null>") : value.GetDataAsString();
  }
  // A row of Plants as read: (Id, Name, Qty), a null integer as -1.
  using ReadRow = std::tuple<int32_t, std::string, int32_t>;
  // A record buffer of the cursor set as its old-record buffer, where the dataset keeps the
  // record as read for the constraint checks of an update; freed and unset when it goes.
  struct OldRecord {
    explicit OldRecord(TVLMLocalCursor& Cursor)
        : Cursor(Cursor), Buffer(Cursor.AllocateRecordBuffer()) {
      Cursor.FOldRecordBuffer = Buffer;
    }
    ~OldRecord() {
      Cursor.FOldRecordBuffer = nullptr;
      Cursor.FreeRecordBuffer(Buffer);
    }
    OldRecord(const OldRecord&) = delete;
    OldRecord& operator=(const OldRecord&) = delete;
    TVLMLocalCursor& Cursor;
    uint8_t* Buffer;
  };
  // Every row of Plants in the order of Index (empty: file order), read forward.
  static std::vector<ReadRow> Rows(TVLMLocalCursor& Cursor, const std::string& Index = "") {
    Cursor.SetIndexName(Index);
    std::vector<ReadRow> rows;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK)
      rows.emplace_back(IntOf(Cursor, 0), TextOf(Cursor, 1), IntOf(Cursor, 2));
    return rows;
  }
  // A model of Plants' rows: Name and Qty by Id (a null Qty as -1).
  struct ModelRow {
    std::string Name;
    int32_t Qty = 0;
    bool operator==(const ModelRow&) const = default;
  };
  using Model = std::map<int32_t, ModelRow>;
  // The rows read through IdIndex (an index on Id) and the rows read in file order, sorted, are
  // exactly the model's; the model's rows in Id order.
  static std::vector<ReadRow> ExpectIdAndFileOrderAsModel(TVLMLocalCursor& Cursor,
                                                          const std::string& IdIndex,
                                                          const Model& Modelled) {
    std::vector<ReadRow> expected;
    for (const auto& [id, row] : Modelled) expected.emplace_back(id, row.Name, row.Qty);
    EXPECT_EQ(Rows(Cursor, IdIndex), expected);
    std::vector<ReadRow> inFile = Rows(Cursor, "");
    std::sort(inFile.begin(), inFile.end());
    EXPECT_EQ(inFile, expected);
    return expected;
  }
  // Ends a round of a model test: a transaction is rolled back (the model back to Before) or
  // committed; nothing to do outside one.
  static void EndRound(TVLMLocalSession& Session, bool InTransaction, bool RollBack,
                       Model& Modelled, const Model& Before) {
    if (InTransaction && RollBack) {
      Session.Rollback();
      Modelled = Before;
    } else if (InTransaction) {
      Session.Commit(true);
    }
  }
  // The Ids in the order of Index (empty: file order), read forward.
  static std::vector<int32_t> Ids(TVLMLocalCursor& Cursor, const std::string& Index = "") {
    Cursor.SetIndexName(Index);
    std::vector<int32_t> ids;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) ids.push_back(IntOf(Cursor));
    return ids;
  }

  // Puts the record ID of the cursor's current record behind its fields, where the dataset keeps
  // it for an edit or a delete of the record it read.
  static void MarkCurrentRecord(TVLMLocalCursor& Cursor) {
    uint8_t* bookmark = Cursor.FCurrentRecordBuffer + Cursor.FBookmarkOffset;
    StoreLE32(bookmark + kVLMBookmarkPageNoOffset, Cursor.FCurrentRecordID.PageNo);
    StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, Cursor.FCurrentRecordID.PageItemNo);
  }
  // Reads in file order up to the record whose integer field FieldNo is Id and marks it (above);
  // false when there is none.
  static bool MoveToId(TVLMLocalCursor& Cursor, int32_t Id, int32_t FieldNo = 0) {
    Cursor.SetIndexName("");
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
      if (IntOf(Cursor, FieldNo) != Id) continue;
      MarkCurrentRecord(Cursor);
      return true;
    }
    return false;
  }

  // A peer process on a table of the file FileName, enciphered as Crypto says: at its first
  // command it connects a session of its own (with LockParams) and opens the table Open gives;
  // Answer then answers every command with that cursor. Each Ask waits at most TimeoutMs.
  using PlantsAnswer =
      std::function<std::string(TVLMLocalCursor& Cursor, const std::string& Command)>;
  using PeerTable = std::function<test_support::CursorBuilder(TVLMLocalSession& Session)>;
  static std::unique_ptr<test_support::ChildPeer> TablePeer(const std::string& FileName,
                                                            const TVLMCryptoInfo& Crypto,
                                                            const TVLMLockParams& LockParams,
                                                            PeerTable Table, PlantsAnswer Answer,
                                                            int32_t TimeoutMs = 30000) {
    struct State {
      std::unique_ptr<TVLMLocalSession> Session;
      std::unique_ptr<test_support::BuiltCursor> Cursor;
    };
    auto state = std::make_shared<State>();
    return std::make_unique<test_support::ChildPeer>(
        [FileName, Crypto, LockParams, Table, Answer, state](const std::string& Command)
            -> std::string {
          if (!state->Session) {
            state->Session = std::make_unique<TVLMLocalSession>();
            SetUpDiskSession(*state->Session, FileName, Crypto);
            state->Session->LockParams = LockParams;
            state->Session->SetConnected(true);
            state->Cursor = Table(*state->Session).Open();
          }
          return Answer(**state->Cursor, Command);
        },
        TimeoutMs);
  }
  // The peer above for commands "<verb> <arguments>": "open" only opens the table (answered
  // "1"); any other command reaches Answer with its verb and a stream over its arguments.
  using CommandAnswer = std::function<std::string(
      TVLMLocalCursor& Cursor, const std::string& Verb, std::istringstream& Arguments)>;
  static std::unique_ptr<test_support::ChildPeer> CommandPeer(const std::string& FileName,
                                                              const TVLMCryptoInfo& Crypto,
                                                              const TVLMLockParams& LockParams,
                                                              PeerTable Table,
                                                              CommandAnswer Answer,
                                                              int32_t TimeoutMs = 30000) {
    return TablePeer(
        FileName, Crypto, LockParams, std::move(Table),
        [Answer = std::move(Answer)](TVLMLocalCursor& Cursor,
                                     const std::string& Command) -> std::string {
          if (Command == "open") return "1";
          std::istringstream in(Command);
          std::string verb;
          in >> verb;
          return Answer(Cursor, verb, in);
        },
        TimeoutMs);
  }
  // The same peer on Plants of a file that is not enciphered.
  static std::unique_ptr<test_support::ChildPeer> PlantsPeer(const std::string& FileName,
                                                             const TVLMLockParams& LockParams,
                                                             PlantsAnswer Answer,
                                                             int32_t TimeoutMs = 30000) {
    return TablePeer(
        FileName, TVLMCryptoInfo(), LockParams,
        [](TVLMLocalSession& Session) { return Plants(Session); }, std::move(Answer), TimeoutMs);
  }

 private:
  TVLMEngineScope FEngine;
  test_support::ScratchFolder FFolder;
  TFileSystem& FFiles;
  TVLMWaitClock& FClock;
  TVLMCryptoInfo FCrypto;
  std::string FName;
};

// Deletes the cursor's current record as a dataset would: the record ID stored behind the fields
// first. The caller checks the cursor's status; the cursor then stands on the next record (or,
// after the last, the one before).
inline void DeleteCurrentRecord(TVLMLocalCursor& C) {
  uint8_t* bookmark = C.FCurrentRecordBuffer + C.FBookmarkOffset;
  StoreLE32(bookmark + kVLMBookmarkPageNoOffset, C.FCurrentRecordID.PageNo);
  StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, C.FCurrentRecordID.PageItemNo);
  bookmark[kVLMBookmarkFlagOffset] = 0;
  C.InternalDelete();
}

// Deletes, in one walk in file order, the rows whose integer field 0 is one of Ids (as
// DeleteCurrentRecord). The number of rows deleted; -1 when a delete failed (the cursor's status
// says why).
inline int32_t DeleteIdsInFileOrder(TVLMLocalCursor& C, const std::set<int32_t>& Ids) {
  int32_t deleted = 0;
  C.SetIndexName("");
  C.InternalFirst();
  TVLMGetRecordResult read = C.GetRecordBuffer(grmNext);
  while (read == grrOK) {
    if (Ids.count(TableFile::IntOf(C)) == 0) {
      read = C.GetRecordBuffer(grmNext);
      continue;
    }
    DeleteCurrentRecord(C);
    if (C.FStatusCode != kVLMStatusOK) return -1;
    ++deleted;
    // The cursor stands on the next record (or, after the last, the one before).
    read = C.FBOF ? C.GetRecordBuffer(grmNext) : C.GetRecordBuffer(grmCurrent);
  }
  return deleted;
}

// A wait clock that runs a step once, at the first wait of at least minSleep milliseconds that is
// longer than the lock files' own 1 ms waits (a wait between two attempts of a table or record
// lock), before it sleeps.
class StepClock : public TVLMWaitClock {
 public:
  explicit StepClock(int32_t minSleep = 0) : FMinSleep(minSleep) {}
  void Sleep(int32_t milliseconds) override {
    if (milliseconds >= FMinSleep && milliseconds > 1 && FStep) {
      const std::function<void()> step = std::move(FStep);
      FStep = nullptr;
      step();
      ++FStepsRun;
    }
    VLMSystemWaitClock().Sleep(milliseconds);
  }
  uint32_t TickCount() override { return VLMSystemWaitClock().TickCount(); }
  void SetStep(std::function<void()> step) { FStep = std::move(step); }
  int32_t StepsRun() const { return FStepsRun; }

 private:
  int32_t FMinSleep;
  std::function<void()> FStep;
  int32_t FStepsRun = 0;
};

}  // namespace disk_test
