// Model-based test of paused scans through local cursors on one MEMORY table: two cursors walk
// the table in the order of an index (one by a wide text key, so that a few hundred records make
// a deep tree whose pages split and merge all the time; one by an integer key), a step or a few
// at a time, and between their steps a third cursor inserts, edits and deletes records: the
// record a scan stands on, its neighbours in the scan's order, bursts of records next to it,
// and the scanning cursor deletes its own record now and then. Every step is checked against a
// plain model: the record read is the one after (or before) the scan's record in the index
// order of the records that exist, with its values; a scan whose record is gone is refused
// (grrError) and starts again. A delete through a cursor leaves it on the deleted record's
// neighbour in its order. A third index, on Qty, holds many equal keys: now and then it is read
// whole and must hold exactly the records that exist, in key order. Runs with the table's page
// cache as it comes, with a cache of two pages, and with every scan step hinting the record of
// the next entry (the record store's scan hints, otherwise kept for large tables). Seed
// printed; SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMMemRecordManager.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/ByteOrder.h"
#include "platform/Collation.h"
#include "tests/engine/core/CursorModelSupport.h"
#include "tests/engine/core/MemEngineTestSupport.h"
#include "tests/support/TestSeed.h"

namespace {

using memengine_test::AddField;
using memengine_test::AddIndex;

constexpr int32_t kId = 0;
constexpr int32_t kName = 1;
constexpr int32_t kQty = 2;
constexpr int32_t kNameSize = 200;
constexpr int32_t kQtyValues = 12;  // few values: the Qty index holds long runs of equal keys

struct Row {
  int32_t Id = 0;
  std::string Name;
  int32_t Qty = 0;
};

uint64_t KeyOf(const TVLMRecordID& id) {
  return (uint64_t{id.PageNo} << 16) | id.PageItemNo;
}

// One cursor of the test with its record buffer and key buffer.
struct TWorkCursor {
  TVLMLocalCursor C;
  uint8_t* Buffer = nullptr;
  uint8_t* Key = nullptr;
  std::string Index;  // "ByName", "ById" or "" (storage order)
  bool Placed = false;
  bool Forward = true;
};

class TWorld {
 public:
  explicit TWorld(uint32_t seed) : FRandom(seed) {
    FSession.DatabaseName = "MEMORY";
    FSession.SetConnected(true);
    for (TWorkCursor* w : {&FScanByName, &FScanById, &FWriter}) Open(*w, w == &FScanByName);
    FScanByName.Index = "ByName";
    FScanById.Index = "ById";
    FScanByName.C.SetIndexName("ByName");
    FScanById.C.SetIndexName("ById");
  }
  ~TWorld() {
    for (TWorkCursor* w : {&FScanByName, &FScanById, &FWriter}) {
      w->C.FCurrentRecordBuffer = nullptr;
      w->C.SearchState.KeyRecordBuffer = nullptr;
      w->C.CloseTable();
      w->C.FreeRecordBuffer(w->Buffer);
      w->C.FreeRecordBuffer(w->Key);
    }
    TVLMLocalCursor dropper;
    dropper.FSession = &FSession;
    dropper.FInMemory = true;
    dropper.FTableName = "SCANS";
    dropper.DeleteTable(false);
    FSession.SetConnected(false);
  }

  void SetPageCacheCapacity(int32_t capacity) {
    FWriter.C.TableData()->GetPageManager()->SetCacheCapacity(capacity);
  }
  void HintEveryStep() {
    auto& table = dynamic_cast<TVLMMemoryTableData&>(*FWriter.C.TableData());
    table.MemoryRecordManager()->SetPrefetchBlockBytes(0);
  }

  void Open(TWorkCursor& w, bool create) {
    w.C.FSession = &FSession;
    w.C.FInMemory = true;
    w.C.FTableName = "SCANS";
    w.C.MemoryTableAllocBy = 16;
    if (create) {
      TVLMFieldDefs fields;
      AddField(fields, "Id", aftInteger, 0);
      AddField(fields, "Name", aftString, kNameSize);
      AddField(fields, "Qty", aftInteger, 0);
      TVLMIndexDefs indexes;
      AddIndex(indexes, "ById", "Id", true);
      AddIndex(indexes, "ByName", "Name", true);
      AddIndex(indexes, "ByQty", "Qty", false);
      w.C.OpenTableByFieldDefs(&fields, &indexes, nullptr);
    } else {
      w.C.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    }
    w.Buffer = w.C.AllocateRecordBuffer();
    w.Key = w.C.AllocateKeyRecordBuffer();
    w.C.FCurrentRecordBuffer = w.Buffer;
    w.C.SearchState.KeyRecordBuffer = w.Key;
    w.C.SearchState.KeyFieldCount = 1;
    w.C.InternalFirst();
  }
  int32_t Pick(int32_t n) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(n)); }

  // Names are long (wide index entries, few to a page) and unique; many share long prefixes.
  std::string NewName(int32_t id) {
    static const char* const kStems[] = {"alpha", "beta", "gamma", "delta"};
    std::string name = kStems[Pick(4)];
    name += std::string(static_cast<size_t>(80 + Pick(100)), static_cast<char>('a' + Pick(3)));
    name += "-" + std::to_string(id);
    return name;
  }
  Row NewRow() {
    Row row;
    row.Id = FNextId++;
    row.Name = NewName(row.Id);
    row.Qty = Pick(kQtyValues);
    return row;
  }

  static void PutRow(TVLMLocalCursor& c, uint8_t* buffer, const Row& row) {
    c.SetFieldData(kId, buffer, &row.Id);
    c.SetFieldData(kName, buffer, row.Name.c_str());
    c.SetFieldData(kQty, buffer, &row.Qty);
  }
  static Row ReadRow(TVLMLocalCursor& c) {
    Row row;
    char name[kNameSize + 1] = {};
    c.GetFieldData(kId, c.FCurrentRecordBuffer, &row.Id);
    c.GetFieldData(kName, c.FCurrentRecordBuffer, name);
    c.GetFieldData(kQty, c.FCurrentRecordBuffer, &row.Qty);
    row.Name = name;
    return row;
  }
  // As the dataset component does with a record it read: the record ID goes behind the fields.
  static void StoreBookmark(TVLMLocalCursor& c) {
    uint8_t* at = c.FCurrentRecordBuffer + c.FBookmarkOffset;
    StoreLE32(at + kVLMBookmarkPageNoOffset, c.FCurrentRecordID.PageNo);
    StoreLE16(at + kVLMBookmarkPageItemNoOffset, c.FCurrentRecordID.PageItemNo);
    at[kVLMBookmarkFlagOffset] = 0;
  }

  // The records in the order of the index (storage order for "").
  std::vector<uint64_t> Order(const std::string& index) const {
    std::vector<uint64_t> keys;
    for (const auto& [key, row] : Model) keys.push_back(key);
    if (index == "ById") {
      std::sort(keys.begin(), keys.end(),
                [&](uint64_t a, uint64_t b) { return Model.at(a).Id < Model.at(b).Id; });
    } else if (index == "ByName") {
      std::sort(keys.begin(), keys.end(), [&](uint64_t a, uint64_t b) {
        return AnsiCompareStr(Model.at(a).Name, Model.at(b).Name) < 0;
      });
    }
    return keys;
  }

  // ---- Writes through the writer cursor ---------------------------------------------------

  void Insert(const Row& row) {
    TVLMLocalCursor& c = FWriter.C;
    c.InternalInitRecord(FWriter.Buffer, true);
    PutRow(c, FWriter.Buffer, row);
    c.InternalPost(true);
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    Model[KeyOf(c.FCurrentRecordID)] = row;
  }
  // Puts the writer on a record by its Id and reads it.
  void Seek(int32_t id) {
    TVLMLocalCursor& c = FWriter.C;
    c.SetIndexName("ById");
    c.InternalInitKeyBuffer(FWriter.Key);
    c.SetFieldData(kId, FWriter.Key, &id);
    ASSERT_TRUE(c.FindKey(scEqual)) << "Id " << id;
    ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    StoreBookmark(c);
  }
  void Delete(uint64_t key) {
    Seek(Model.at(key).Id);
    if (testing::Test::HasFatalFailure()) return;
    const std::optional<uint64_t> neighbour = NeighbourOf(key, "ById");
    FWriter.C.InternalDelete();
    ASSERT_EQ(FWriter.C.FStatusCode, 0) << FWriter.C.FStatusMessage;
    Model.erase(key);
    if (neighbour) {
      ASSERT_EQ(KeyOf(FWriter.C.FCurrentRecordID), *neighbour) << "the writer after a delete";
    } else {
      ASSERT_TRUE(FWriter.C.FBOF) << "the writer after deleting the last record";
    }
  }
  // The record after Key in the index's order, else the one before it (what a delete leaves a
  // cursor on).
  std::optional<uint64_t> NeighbourOf(uint64_t key, const std::string& index) const {
    return cursor_model::NeighbourIn(Order(index), key);
  }

  // Reads the Qty index whole through the writer: every record that exists, once, by Qty.
  void CheckQtyIndex() {
    TVLMLocalCursor& c = FWriter.C;
    c.SetIndexName("ByQty");
    c.InternalFirst();
    std::vector<uint64_t> seen;
    int32_t lastQty = -1;
    while (c.GetRecordBuffer(grmNext) == grrOK) {
      const Row row = ReadRow(c);
      const uint64_t key = KeyOf(c.FCurrentRecordID);
      ASSERT_EQ(Model.count(key), 1u) << "the Qty index names a record that is gone";
      ASSERT_EQ(row.Qty, Model.at(key).Qty);
      ASSERT_GE(row.Qty, lastQty) << "the Qty index out of order";
      lastQty = row.Qty;
      seen.push_back(key);
    }
    std::sort(seen.begin(), seen.end());
    std::vector<uint64_t> expected;
    for (const auto& entry : Model) expected.push_back(entry.first);
    ASSERT_EQ(seen, expected) << "the Qty index does not hold exactly the records";
    ++QtyChecks;
  }
  // A new name (the record moves in the ByName order) or a new quantity.
  void Edit(uint64_t key) {
    Seek(Model.at(key).Id);
    if (testing::Test::HasFatalFailure()) return;
    TVLMLocalCursor& c = FWriter.C;
    Row row = Model.at(key);
    if (Pick(3) != 0) row.Name = NewName(row.Id);
    row.Qty = Pick(kQtyValues);
    c.InternalEdit();
    PutRow(c, FWriter.Buffer, row);
    c.InternalPost(false);
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    Model[key] = row;
  }

  // ---- Scans ----------------------------------------------------------------------------------

  // One step of a scan, checked against the model.
  void Step(TWorkCursor& w) {
    TVLMLocalCursor& c = w.C;
    if (!w.Placed) {
      if (w.Forward) {
        c.InternalFirst();
      } else {
        c.InternalLast();
      }
    }
    const std::vector<uint64_t> order = Order(w.Index);
    const uint64_t from = KeyOf(c.FCurrentRecordID);
    const TVLMGetRecordResult result = c.GetRecordBuffer(w.Forward ? grmNext : grmPrior);
    ++Steps;
    if (!w.Placed) {
      if (order.empty()) {
        ASSERT_NE(result, grrOK);
        return;
      }
      ASSERT_EQ(result, grrOK);
      ASSERT_EQ(KeyOf(c.FCurrentRecordID), w.Forward ? order.front() : order.back());
    } else {
      const auto at = std::find(order.begin(), order.end(), from);
      if (at == order.end()) {
        ASSERT_EQ(result, grrError) << "a step from a record that is gone";
        w.Placed = false;
        return;
      }
      const bool atEnd = w.Forward ? at + 1 == order.end() : at == order.begin();
      if (atEnd) {
        ASSERT_EQ(result, w.Forward ? grrEOF : grrBOF);
        w.Placed = false;
        w.Forward = !w.Forward;
        return;
      }
      ASSERT_EQ(result, grrOK) << "index " << w.Index;
      ASSERT_EQ(KeyOf(c.FCurrentRecordID), w.Forward ? *(at + 1) : *(at - 1))
          << "index " << w.Index;
    }
    const Row row = ReadRow(c);
    const Row& expected = Model.at(KeyOf(c.FCurrentRecordID));
    ASSERT_EQ(row.Id, expected.Id);
    ASSERT_EQ(row.Name, expected.Name);
    ASSERT_EQ(row.Qty, expected.Qty);
    w.Placed = true;
    if (Pick(8) == 0) w.Forward = !w.Forward;
  }

  // The scanning cursor deletes the record it stands on: its neighbour in its order (the next
  // one, else the prior one) becomes current.
  void DeleteOwn(TWorkCursor& w) {
    TVLMLocalCursor& c = w.C;
    const uint64_t key = KeyOf(c.FCurrentRecordID);
    if (!w.Placed || Model.count(key) == 0) return;
    const std::optional<uint64_t> neighbour = NeighbourOf(key, w.Index);
    ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    StoreBookmark(c);
    c.InternalDelete();
    ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
    Model.erase(key);
    if (neighbour) {
      ASSERT_EQ(KeyOf(c.FCurrentRecordID), *neighbour) << "after deleting its own record";
      ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
      ASSERT_EQ(ReadRow(c).Id, Model.at(*neighbour).Id);
    } else {
      w.Placed = false;
    }
  }

  // A record near the scan's record in the scan's order (offset -2..2), when there is one.
  std::optional<uint64_t> Near(TWorkCursor& w) {
    const uint64_t key = KeyOf(w.C.FCurrentRecordID);
    const std::vector<uint64_t> order = Order(w.Index);
    const auto at = std::find(order.begin(), order.end(), key);
    if (!w.Placed || at == order.end()) return std::nullopt;
    const int64_t target = (at - order.begin()) + Pick(5) - 2;
    if (target < 0 || target >= static_cast<int64_t>(order.size())) return std::nullopt;
    return order[static_cast<size_t>(target)];
  }

  std::optional<uint64_t> Any() {
    if (Model.empty()) return std::nullopt;
    auto it = Model.begin();
    std::advance(it, Pick(static_cast<int32_t>(Model.size())));
    return it->first;
  }

  void Run(int32_t operations) {
    for (int32_t i = 0; i < 150; ++i) Insert(NewRow());
    for (int32_t op = 0; op < operations; ++op) {
      SCOPED_TRACE("operation " + std::to_string(op));
      TWorkCursor& scan = Pick(3) == 0 ? FScanById : FScanByName;
      const int32_t kind = Pick(20);
      if (kind < 8) {
        // Mostly a few steps; now and then a long run with nothing changed between its steps
        // (the step within a leaf and onto the neighbouring leaf taken without a search).
        const int32_t steps = Pick(10) == 0 ? 20 + Pick(40) : 1 + Pick(5);
        for (int32_t s = 0; s < steps && !testing::Test::HasFatalFailure(); ++s) Step(scan);
      } else if (kind < 10) {
        // A burst of records: pages split under the paused scans.
        const int32_t count = 1 + Pick(15);
        for (int32_t n = 0; n < count && !testing::Test::HasFatalFailure(); ++n) Insert(NewRow());
      } else if (kind < 13) {
        if (const std::optional<uint64_t> key = Near(scan)) Delete(*key);
      } else if (kind < 15) {
        // A burst of deletes: pages merge under the paused scans.
        const int32_t count = 1 + Pick(12);
        for (int32_t n = 0; n < count && !testing::Test::HasFatalFailure(); ++n)
          if (const std::optional<uint64_t> key = Any()) Delete(*key);
      } else if (kind < 18) {
        if (const std::optional<uint64_t> key = Pick(2) == 0 ? Near(scan) : Any()) Edit(*key);
      } else if (kind < 19) {
        DeleteOwn(scan);
      } else if (Model.size() < 60) {
        for (int32_t n = 0; n < 40 && !testing::Test::HasFatalFailure(); ++n) Insert(NewRow());
      }
      if (!testing::Test::HasFatalFailure() && op % 100 == 99) CheckQtyIndex();
      if (testing::Test::HasFatalFailure()) return;
    }
    CheckQtyIndex();
  }

  std::map<uint64_t, Row> Model;
  int32_t Steps = 0;
  int32_t QtyChecks = 0;

 private:
  std::mt19937 FRandom;
  TVLMLocalSession FSession;
  TWorkCursor FScanByName;
  TWorkCursor FScanById;
  TWorkCursor FWriter;
  int32_t FNextId = 1;
};

// The table's page cache as it comes, and one of two pages, which drops a leaf as soon as the
// scan has stepped off it: the remembered positions are then followed through pages read anew.
// And the cache as it comes with every step hinting the record of the next entry.
struct TScanModelCase {
  const char* Name;
  int32_t CacheCapacity;  // 0: as it comes
  bool HintEveryStep;
};

class CursorScanModel : public testing::TestWithParam<TScanModelCase> {};

TEST_P(CursorScanModel, PausedScansFollowEditsSplitsAndMergesMadeBetweenTheirSteps) {
  TVLMEngineScope engine;
  const uint32_t seed = test_support::ModelSeed(20261212);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const uint64_t memoryBefore = MemoryManager.CurrentSize();
  {
    TWorld world(seed);
    if (GetParam().CacheCapacity > 0) world.SetPageCacheCapacity(GetParam().CacheCapacity);
    if (GetParam().HintEveryStep) world.HintEveryStep();
    world.Run(1500);
    if (HasFatalFailure()) return;
    EXPECT_GT(world.Steps, 1500);
    EXPECT_GT(world.QtyChecks, 10);
  }
  EXPECT_EQ(MemoryManager.CurrentSize(), memoryBefore) << "engine memory left after the drop";
}

INSTANTIATE_TEST_SUITE_P(PageCaches, CursorScanModel,
                         testing::Values(TScanModelCase{"DefaultCache", 0, false},
                                         TScanModelCase{"CacheOf2", 2, false},
                                         TScanModelCase{"DefaultCacheHinted", 0, true}),
                         [](const testing::TestParamInfo<TScanModelCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
