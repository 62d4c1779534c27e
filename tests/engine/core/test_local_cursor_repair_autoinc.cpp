// A repaired table keeps its auto-increment sequence: the copy gets the damaged table's last
// auto-increment value, or the largest value it copied when that is larger, so that the next
// record does not draw a value that a copied record already holds. On the scripted disk engine,
// whose tables repair (the in-memory and temporary engines need no repair).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/engine/core/LocalCursorTestSupport.h"

namespace {

using namespace localcursor_test;

class LocalCursorRepairAutoinc : public ScriptedFixture {
 protected:
  LocalCursorRepairAutoinc() {
    World.RealRecords = true;
    World.AllowCreate = true;
    World.AutoincID = true;
  }

  // Table T with records whose auto-increment IDs are 1..count; its last value set to Last.
  void Fill(int32_t count, int64_t last) {
    World.Files.insert("T");
    auto cursor = DiskCursor("T");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->FRecordBufferSize));
    cursor->FCurrentRecordBuffer = buffer.data();
    for (int32_t id = 1; id <= count; ++id) {
      cursor->InternalInitRecord(buffer.data(), false);
      TVLMVariant value;
      value.SetDataAsSignedInt32(id);
      cursor->SetFieldValue(value, 0, true, nullptr);
      cursor->InternalPost(true);
      ASSERT_EQ(cursor->FStatusCode, 0) << cursor->FStatusMessage;
    }
    cursor->SetLastAutoincValue(last, 0);
    cursor->FCurrentRecordBuffer = nullptr;
    cursor->CloseTable();
  }
  int64_t LastValue() {
    auto cursor = DiskCursor("T");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor->LastAutoincValue(0);
  }
  std::vector<int32_t> IDs() {
    auto cursor = DiskCursor("T");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return ReadInt32Field(*cursor, 0);
  }
  bool Repair() {
    auto cursor = DiskCursor("T");
    cursor->FExclusive = true;
    std::string log;
    return cursor->RepairTable(log, nullptr);
  }
};

TEST_F(LocalCursorRepairAutoinc, TheCopyCarriesTheLastValue) {
  struct Case {
    const char* Name;
    int64_t Last;                // the damaged table's last value
    std::set<uint32_t> Damaged;  // unreadable slots
    std::vector<int32_t> Kept;
    int64_t Expected;
  };
  const Case cases[] = {
      {"records deleted at the end", 9, {}, {1, 2, 3, 4, 5}, 9},
      {"last record unreadable", 9, {4}, {1, 2, 3, 4}, 9},
      {"sequence behind its records", 3, {}, {1, 2, 3, 4, 5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    World.DamagedSlots.clear();
    World.Files.clear();
    Fill(5, c.Last);
    World.DamagedSlots = c.Damaged;
    World.Calls.clear();
    ASSERT_TRUE(Repair());
    EXPECT_EQ(IDs(), c.Kept);
    EXPECT_EQ(LastValue(), c.Expected);
    auto cursor = DiskCursor("T");
    cursor->FExclusive = true;
    cursor->DeleteTable(false);
  }
}

}  // namespace
