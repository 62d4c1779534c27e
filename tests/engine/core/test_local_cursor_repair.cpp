// Repairing a table through the local cursor: tables without storage need none, a damaged disk
// table is copied around its unreadable records and replaced, and a copy that stopped for any
// other reason keeps the original.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/engine/core/LocalCursorTestSupport.h"

namespace {

using namespace localcursor_test;

class LocalCursorRepair : public ScriptedFixture {
 protected:
  LocalCursorRepair() {
    World.RealRecords = true;
    World.AllowCreate = true;
  }

  // Table T with records whose IDs are 1..count (record i in slot i - 1).
  void Fill(int32_t count) {
    World.Files.insert("T");
    auto cursor = OpenDiskCursor("T");
    for (int32_t id = 1; id <= count; ++id) {
      cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, false);
      TVLMVariant value;
      value.SetDataAsSignedInt32(id);
      cursor->SetFieldValue(value, 0, true, nullptr);
      cursor->InternalPost(true);
      ASSERT_EQ(cursor->FStatusCode, 0) << cursor->FStatusMessage;
    }
  }
  // The IDs of table T in natural order (the table data that now carries the name).
  std::vector<int32_t> IDs() {
    auto cursor = DiskCursor("T");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return ReadInt32Field(*cursor, 0);
  }
  std::unique_ptr<TVLMLocalCursor> Exclusive() {
    auto cursor = DiskCursor("T");
    cursor->FExclusive = true;
    return cursor;
  }
};

TEST_F(LocalCursorRepair, TablesWithoutStorageNeedNoRepair) {
  for (bool memory : {true, false}) {
    TVLMLocalSession session;
    session.DatabaseName = memory ? kVLMMemoryDatabaseName : kVLMTemporaryDatabaseName;
    session.SetConnected(true);
    TVLMLocalCursor cursor;
    cursor.FSession = &session;
    cursor.FTableName = "T";
    cursor.FInMemory = memory;
    cursor.FTemporary = !memory;
    std::string log;
    EXPECT_TRUE(cursor.RepairTable(log, nullptr));
    EXPECT_EQ(log, "");
  }
}

TEST_F(LocalCursorRepair, OnlyAnExclusiveCursorRepairs) {
  Fill(2);
  auto cursor = DiskCursor("T");
  std::string log;
  EXPECT_EQ(CodeOf([&] { cursor->RepairTable(log, nullptr); }), 11165);
  auto missing = DiskCursor("NONE");
  missing->FExclusive = true;
  World.AllowCreate = false;
  EXPECT_FALSE(missing->RepairTable(log, nullptr));  // cannot be opened
}

TEST_F(LocalCursorRepair, ATableWithoutDamageIsCopiedWhole) {
  Fill(5);
  auto cursor = Exclusive();
  std::string log;
  EXPECT_TRUE(cursor->RepairTable(log, nullptr));
  EXPECT_EQ(log, "");
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(World.Files, (std::set<std::string>{"T"}));
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_FALSE(cursor->IsRepairing());
}

TEST_F(LocalCursorRepair, UnreadableRecordsAreSkippedFromBothEnds) {
  struct Case {
    std::set<uint32_t> Damaged;
    bool ForwardOnly;
    std::vector<int32_t> Kept;
    int32_t LogLines;
  };
  const std::vector<Case> cases = {
      {{2}, false, {1, 2, 6, 5, 4}, 4},  // one bad record, met from both sides
      {{2, 4}, false, {1, 2, 6}, 4},     // record 4 lies between two bad ones and is lost
      {{0}, false, {6, 5, 4, 3, 2}, 4},  // the first record
      {{5}, false, {1, 2, 3, 4, 5}, 4},  // the last record
      // Readable backwards only: the backward pass stops where the forward pass ended.
      {{2}, true, {1, 2, 6, 5, 4, 3}, 2},
      {{0}, true, {6, 5, 4, 3, 2, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Kept));
    World.DamagedSlots.clear();
    auto existing = DiskCursor("T");
    if (World.Files.count("T") != 0) existing->DeleteTable(false);
    Fill(6);
    World.DamagedSlots = c.Damaged;
    World.DamagedForwardOnly = c.ForwardOnly;
    auto cursor = Exclusive();
    std::string log;
    EXPECT_TRUE(cursor->RepairTable(log, nullptr));
    World.DamagedSlots.clear();
    EXPECT_EQ(IDs(), c.Kept);
    EXPECT_EQ(log.rfind("T\r\nError during table repairing. Cannot get record, PageNo = ", 0), 0u)
        << log;
    int32_t lines = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
      ++lines;
    EXPECT_EQ(lines, c.LogLines) << log;
    EXPECT_EQ(World.Files, (std::set<std::string>{"T"}));
  }
}

TEST_F(LocalCursorRepair, ACopyThatCannotWriteARecordKeepsTheOriginal) {
  Fill(4);
  World.RefusedID = 3;
  auto cursor = Exclusive();
  std::string log;
  EXPECT_FALSE(cursor->RepairTable(log, nullptr));
  EXPECT_NE(log.find("Cannot insert recird"), std::string::npos) << log;
  World.RefusedID.reset();
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(World.Files, (std::set<std::string>{"T"}));  // the partial copy is gone
}

TEST_F(LocalCursorRepair, ANewTableThatCannotBeMadeKeepsTheOriginal) {
  Fill(3);
  World.FailCreatePrefix = "T_REPAIRED_";
  auto cursor = Exclusive();
  std::string log;
  EXPECT_FALSE(cursor->RepairTable(log, nullptr));
  EXPECT_EQ(log.rfind("Error - repair table failed. Cannot create new table: T_REPAIRED_", 0), 0u)
      << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
