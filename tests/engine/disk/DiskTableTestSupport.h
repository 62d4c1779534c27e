// Shared helpers of the disk table tests: a database file in a scratch folder and local sessions
// on it (with the file system and wait clock of the test's choice), cursors on its tables through
// the tests' cursor builder, and the consistency check of the open file.
//
//   disk_test::TableFile file("plants");       // a new database file, closed
//   auto session = file.Connect();            // a connected session
//   auto cursor = file.Plants(*session).Create();
//   ...
//   file.ExpectConsistent(*session);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"
#include "tests/support/ScratchFolder.h"

namespace disk_test {

// A database file made for one test; sessions on it connect through the file system and wait
// clock given (the process's by default).
class TableFile {
 public:
  explicit TableFile(const std::string& prefix, TFileSystem& files = PosixFileSystem(),
                     TVLMWaitClock& clock = VLMSystemWaitClock())
      : FFolder("sowbrook-" + prefix), FFiles(files), FClock(clock) {
    VLMRegisterDiskEngine();
    FName = FFolder.File(prefix + ".vdb");
    NewSession()->CreateDatabase();
  }

  const std::string& Name() const { return FName; }
  // A session on the file, not connected; lockParams as the tests' quick ones unless given.
  std::unique_ptr<TVLMLocalSession> NewSession(const TVLMLockParams& lockParams = TVLMLockParams{2, 1}) {
    TFileSystem& files = FFiles;
    TVLMWaitClock& clock = FClock;
    auto session = std::make_unique<TVLMLocalSession>(
        files, [&files, &clock](const TVLMBaseSession& Session) {
          auto data = std::make_unique<TVLMDiskDatabaseData>(files, clock);
          data->SetCryptoInfo(Session.CryptoInfo);
          return std::unique_ptr<TVLMDatabaseData>(std::move(data));
        });
    SetUpDiskSession(*session, FName);
    session->LockParams = lockParams;
    return session;
  }
  std::unique_ptr<TVLMLocalSession> Connect(const TVLMLockParams& lockParams = TVLMLockParams{2, 1}) {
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
  // The Ids in the order of Index (empty: file order), read forward.
  static std::vector<int32_t> Ids(TVLMLocalCursor& Cursor, const std::string& Index = "") {
    Cursor.SetIndexName(Index);
    std::vector<int32_t> ids;
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) ids.push_back(IntOf(Cursor));
    return ids;
  }

 private:
  TVLMEngineScope FEngine;
  test_support::ScratchFolder FFolder;
  TFileSystem& FFiles;
  TVLMWaitClock& FClock;
  std::string FName;
};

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
