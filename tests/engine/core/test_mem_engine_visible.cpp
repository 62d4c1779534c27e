// The in-memory engine's bulk deletes: the fast path (every record visible) and the base's one
// by one path over an active record bitmap agree, and each deleted record's BLOB value goes
// exactly once.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/MemEngineTestSupport.h"

namespace {

using namespace memengine_test;
using Ids = std::vector<std::optional<int32_t>>;

TVLMRecordID Slot(uint32_t slot) {
  return TVLMRecordID{slot, 0};
}

}  // namespace

namespace {

// Twelve records, Ids 0 to 11, with a BLOB value on every Id not divisible by 3.
void Fill(MemTable& t) {
  for (int32_t id = 0; id < 12; ++id) {
    t.Cursor.ClearBuffer(*t.Table);
    if (id % 3 != 0) t.PutOwnedDoc("doc" + std::to_string(id));
    t.Insert(id, "n" + std::to_string(11 - id));
  }
  t.Cursor.ClearBuffer(*t.Table);
}

// Some records visible (a range over Ids 2 to 7): exactly those go, one by one, each deleted
// record's BLOB value exactly once; the result equals deleting the same records one at a time
// through the record write path. The bitmap is built when the delete finds it inactive.
TEST(MemoryTableVisible, DeletingTheRecordsOfARangeDeletesExactlyThoseAndTheirBlobs) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  MemTable bulk;
  MemTable single;
  Fill(bulk);
  Fill(single);
  const uint64_t freedBefore = BLOBValues().FreedCount();
  std::vector<uint8_t> low = bulk.IdKey(2);
  std::vector<uint8_t> high = bulk.IdKey(7);
  bulk.Cursor.RestrictTo(bulk.IndexID(0), low.data(), high.data());
  TVLMRecordBitmap& bitmap = bulk.Cursor.UseBitmap(*bulk.Table);
  bulk.Table->DeleteVisibleRecords(&bulk.Cursor);
  EXPECT_TRUE(bulk.Cursor.FBOF);
  EXPECT_FALSE(bulk.Cursor.FEOF);
  EXPECT_EQ(bitmap.GetRecordCount(), 0);
  for (uint32_t slot = 2; slot <= 7; ++slot) ASSERT_TRUE(single.Delete(Slot(slot)));
  const Ids left = {0, 1, 8, 9, 10, 11};
  EXPECT_EQ(bulk.StorageOrder(), left);
  EXPECT_EQ(bulk.IndexOrder(0), left);
  EXPECT_EQ(bulk.IndexOrder(1), single.IndexOrder(1));
  EXPECT_EQ(single.StorageOrder(), left);
  // Values on 2, 4, 5, 7 went in each table; 1, 8, 10, 11 stay in each.
  EXPECT_EQ(BLOBValues().FreedCount(), freedBefore + 2 * 4);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 2 * 4);
  EXPECT_NE(bulk.DocHandle(bulk.Stored(Slot(1)).data()), 0u);
  EXPECT_EQ(bulk.DocHandle(bulk.Stored(Slot(9)).data()), 0u);
}

// A range that holds every record takes the fast path: the same outcome, all at once.
TEST(MemoryTableVisible, ARangeHoldingEveryRecordEmptiesTheTable) {
  const size_t blocksBefore = BLOBValues().BlockCount();
  MemTable t;
  Fill(t);
  std::vector<uint8_t> low = t.IdKey(-5);
  std::vector<uint8_t> high = t.IdKey(50);
  t.Cursor.RestrictTo(t.IndexID(0), low.data(), high.data());
  TVLMRecordBitmap& bitmap = t.Cursor.UseBitmap(*t.Table);
  t.Table->DeleteVisibleRecords(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
  EXPECT_TRUE(t.IndexOrder(0).empty());
  EXPECT_EQ(bitmap.GetRecordCount(), 0);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
}

// A bitmap left active on a cursor whose view is open says nothing: every record is visible.
TEST(MemoryTableVisible, AStaleBitmapOfAnOpenViewDoesNotNarrowTheDelete) {
  MemTable t;
  Fill(t);
  std::vector<uint8_t> low = t.IdKey(2);
  std::vector<uint8_t> high = t.IdKey(3);
  t.Cursor.RestrictTo(t.IndexID(0), low.data(), high.data());
  TVLMRecordBitmap& bitmap = t.Cursor.UseBitmap(*t.Table);
  t.Table->BuildCursorRecordBitmap(&t.Cursor);
  ASSERT_EQ(bitmap.GetRecordCount(), 2);
  t.Cursor.RestrictTo(-1, nullptr, nullptr);  // the range goes, the bitmap stays active
  t.Table->DeleteVisibleRecords(&t.Cursor);
  EXPECT_EQ(t.Table->InternalGetRecordCount(), 0u);
}

}  // namespace
