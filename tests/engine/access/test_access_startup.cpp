// The access layer's start-up and shut-down: what exists after start-up and in which order it
// was made, counted repeated start-ups, the shut-down order (sessions, then the database data
// objects under the list's lock, then the lists), and the engine stopped by someone else.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMMain.h"
#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/foundation/VLMEngine.h"
#include "tests/engine/access/AccessTestSupport.h"

namespace {

// What an engine hook registered after the core saw: it starts once DBDataList exists and stops
// before the core frees it.
struct Observation {
  bool Watching = false;
  bool DatasetsAtStart = false;
  bool SessionsAtStart = true;
  int32_t DataCountAtStart = -1;
  bool SessionsAtStop = true;
  int32_t DataCountAtStop = -1;
  bool DatasetsAtStop = false;
};

Observation& Seen() {
  static Observation observation;
  return observation;
}

void WatchEngineHooks() {
  VLMRegisterEngineHooks(
      "test.access-startup",
      [] {
        Observation& o = Seen();
        if (!o.Watching) return;
        o.DatasetsAtStart = VLMDatasets != nullptr;
        o.SessionsAtStart = Sessions != nullptr;
        o.DataCountAtStart = DBDataList != nullptr ? DBDataList->Count() : -1;
      },
      [] {
        Observation& o = Seen();
        if (!o.Watching) return;
        o.SessionsAtStop = Sessions != nullptr;
        o.DataCountAtStop = DBDataList != nullptr ? DBDataList->Count() : -1;
        o.DatasetsAtStop = VLMDatasets != nullptr;
      });
}

TEST(AccessStartup, MakesTheProcessObjectsInOrder) {
  ASSERT_FALSE(VLMEngineStarted());
  WatchEngineHooks();
  Seen() = Observation();
  Seen().Watching = true;
  VLMDesignTimeFlag = true;

  VLMMainStartup();
  // VLMDatasets existed when the engine made DBDataList; Sessions did not yet.
  EXPECT_TRUE(Seen().DatasetsAtStart);
  EXPECT_FALSE(Seen().SessionsAtStart);
  EXPECT_EQ(Seen().DataCountAtStart, 2);

  ASSERT_NE(VLMDatasets, nullptr);
  EXPECT_EQ(VLMDatasets->Count(), 0);
  EXPECT_EQ(VLMDatasetsList, nullptr);
  ASSERT_NE(DBDataList, nullptr);
  ASSERT_EQ(DBDataList->Count(), 2);
  EXPECT_EQ(DBDataList->Items(0)->DatabaseName, "MEMORY");
  EXPECT_EQ(DBDataList->Items(1)->DatabaseName, "TEMP");
  EXPECT_FALSE(VLMDesignTimeFlag);
  ASSERT_NE(Sessions, nullptr);
  ASSERT_EQ(Sessions->Count(), 1);
  EXPECT_EQ(Sessions->Sessions(0), DefaultSession);
  EXPECT_EQ(DefaultSession->SessionName(), "Default");
  EXPECT_EQ(DefaultSession->Owner(), nullptr);
  EXPECT_TRUE(DefaultSession->IsDefault());
  EXPECT_FALSE(DefaultSession->Active());
  EXPECT_FALSE(EngineInitialized);

  VLMMainShutdown();
  Seen().Watching = false;
  // The engine's hooks stopped after the sessions were gone and the list emptied, before
  // VLMDatasets went.
  EXPECT_FALSE(Seen().SessionsAtStop);
  EXPECT_EQ(Seen().DataCountAtStop, 0);
  EXPECT_TRUE(Seen().DatasetsAtStop);
  EXPECT_EQ(Sessions, nullptr);
  EXPECT_EQ(DefaultSession, nullptr);
  EXPECT_EQ(SessionListLock, nullptr);
  EXPECT_EQ(DBDataList, nullptr);
  EXPECT_EQ(VLMDatasets, nullptr);
  EXPECT_FALSE(VLMEngineStarted());
}

TEST(AccessStartup, RepeatedStartUpsAreCounted) {
  VLMMainStartup();
  TVLMSessionList* sessions = Sessions;
  TVLMDBDataList* list = DBDataList;
  VLMMainStartup();
  VLMMainStartup();
  EXPECT_EQ(VLMMainStartupCount(), 3);
  EXPECT_EQ(Sessions, sessions);
  EXPECT_EQ(DBDataList, list);
  EXPECT_EQ(Sessions->Count(), 1);
  EXPECT_EQ(DBDataList->Count(), 2);

  VLMMainShutdown();
  VLMMainShutdown();
  EXPECT_EQ(Sessions, sessions);
  EXPECT_TRUE(VLMEngineStarted());
  VLMMainShutdown();
  EXPECT_EQ(Sessions, nullptr);
  EXPECT_FALSE(VLMEngineStarted());
  VLMMainShutdown();  // one too many: nothing
  EXPECT_EQ(VLMMainStartupCount(), 0);
}

// A database data object left in the list at exit. Its destructor takes the list's lock again
// (as every database data's does when it leaves the list) and notes what it saw.
struct LeftOverRecord {
  bool Destroyed = false;
  bool SessionsGone = false;
  bool ListStillThere = false;
};

class LeftOverDatabaseData : public TVLMDatabaseData {
 public:
  explicit LeftOverDatabaseData(LeftOverRecord& Record) : FRecord(Record) {
    DatabaseName = "LEFTOVER";
  }
  ~LeftOverDatabaseData() override {
    FRecord.ListStillThere = DBDataList != nullptr;
    if (DBDataList != nullptr) {
      DBDataList->Lock();  // the shut-down holds it already: re-entered
      DBDataList->Unlock();
    }
    FRecord.SessionsGone = Sessions == nullptr;
    FRecord.Destroyed = true;
  }

 private:
  LeftOverRecord& FRecord;
};

TEST(AccessStartup, ShutDownFreesSessionsThenEveryDatabaseData) {
  LeftOverRecord record;
  VLMMainStartup();
  DBDataList->Add(std::make_unique<LeftOverDatabaseData>(record));
  // A database component left open by the application, in a session of its own.
  TVLMSession* session = Sessions->OpenSession("Work");
  auto* database = NewComponent<TVLMDatabase>(session);
  database->SetDatabaseName("MEMORY");
  database->Open();
  ASSERT_TRUE(database->Connected());

  VLMMainShutdown();
  EXPECT_TRUE(record.Destroyed);
  EXPECT_TRUE(record.SessionsGone);
  EXPECT_TRUE(record.ListStillThere);
  EXPECT_EQ(DBDataList, nullptr);
}

TEST(AccessStartup, EngineStoppedFromOutsideStopsTheLayerFirst) {
  {
    TVLMEngineScope engine;  // someone else started the engine
    VLMMainStartup();
    EXPECT_EQ(DBDataList->Count(), 2);
    Sessions->OpenSession("Other");
    VLMMainShutdown();
    // The list and its objects are the engine owner's.
    EXPECT_EQ(Sessions, nullptr);
    ASSERT_NE(DBDataList, nullptr);
    EXPECT_EQ(DBDataList->Count(), 2);

    VLMMainStartup();
    ASSERT_NE(Sessions, nullptr);
  }  // the engine stops under the access layer
  EXPECT_EQ(Sessions, nullptr);
  EXPECT_EQ(VLMDatasets, nullptr);
  EXPECT_EQ(VLMMainStartupCount(), 0);
  VLMMainShutdown();  // nothing left to do
}

TEST(AccessStartup, SessionsNeedTheLayer) {
  access_test::ExpectEngineError([] { TVLMSession session(nullptr); }, 20007,
                                 "Database Engine is not initialized");
  access_test::ExpectEngineError([] { TVLMDatabase database(nullptr); }, 20007,
                                 "Database Engine is not initialized");
}

}  // namespace
