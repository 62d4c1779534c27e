// A model test of the in-memory engine's record writes and record numbers: seeded random
// inserts, updates, deletes (also of records another cursor already deleted), record-number
// moves and queries through three cursors on one table with two indexes and a BLOB field,
// checked after every step against a plain model of slots, keys and BLOB values.
// SOWBROOK_TEST_SEED overrides the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/MemEngineTestSupport.h"

namespace {

using namespace memengine_test;

// Only seven names, so names repeat often and the name index is checked with duplicate keys.
const std::vector<std::string> kNames = {"ash", "birch", "cedar", "elm", "fir", "hazel", "oak"};

// One record as the model sees it.
struct Row {
  int32_t Id = 0;
  std::string Name;
  uint32_t Doc = 0;  // handle of the stored value; 0 = null
};

struct Model {
  MemTable T{3};
  std::vector<std::unique_ptr<TestCursor>> Cursors;
  // A std::map keeps slots in ascending order, so iterating Rows gives storage order and its Nth
  // entry holds record number N.
  std::map<uint32_t, Row> Rows;  // by slot
  std::mt19937 Rng;
  int32_t NextId = 1;
  // Check expects the BLOB store to hold exactly this count plus one block per document the model
  // holds.
  size_t BlocksBefore;

  explicit Model(uint32_t seed) : Rng(seed), BlocksBefore(BLOBValues().BlockCount()) {
    for (int i = 0; i < 3; ++i) {
      Cursors.push_back(std::make_unique<TestCursor>("Plants"));
      // Three cursors on one table, each with its own buffer; each operation picks one at random.
      Cursors.back()->AllocateBuffer(*T.Table);
    }
  }

  // The result lies in 0 to n-1; n must be positive.
  int32_t Pick(int32_t n) { return static_cast<int32_t>(Rng() % static_cast<uint32_t>(n)); }
  TestCursor& AnyCursor() { return *Cursors[static_cast<size_t>(Pick(3))]; }
  // A live slot, or (sometimes, or when the table is empty) a slot that holds no record.
  uint32_t AnySlot(bool& live) {
    // Seven times in eight a live slot; otherwise, or when the table is empty, a slot holding no
    // record.
    live = !Rows.empty() && Pick(8) != 0;
    if (live) {
      auto it = Rows.begin();
      std::advance(it, Pick(static_cast<int32_t>(Rows.size())));
      return it->first;
    }
    // Retries until it draws a slot below 40 that holds no record in the model.
    for (;;) {
      const auto slot = static_cast<uint32_t>(Pick(40));
      if (Rows.count(slot) == 0) return slot;
    }
  }
  uint32_t NewDoc(TestCursor& c) {
    // A new 16-byte block: its handle goes into the Doc field, the null flag is cleared and the
    // value is marked modified.
    const uint32_t handle = BLOBValues().Allocate(16);
    const TVLMFieldDef& doc = T.Field(kDoc);
    StoreLE32(c.FCurrentRecordBuffer + doc.MemoryOffset, handle);
    SetNullFlag(false, kDoc, c.FCurrentRecordBuffer);
    TVLMTableData::SetBLOBModified(true, c.FCurrentRecordBuffer, doc);
    return handle;
  }
  // Reads the stored record of slot into the cursor, as a cursor's read does.
  bool Read(TestCursor& c, uint32_t slot) {
    // The record manager is asked directly; the cursor's record ID and BOF/EOF flags are then set
    // here as a cursor's read would set them.
    TVLMNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = TVLMRecordID{slot, 0};
    info.RecordBuffer = c.FCurrentRecordBuffer;
    T.Table->RecordManager()->GetRecordBuffer(info);
    c.FCurrentRecordID = TVLMRecordID{slot, 0};
    c.FBOF = c.FEOF = false;
    return info.GetRecordResult == grrOK;
  }

  void Insert() {
    TestCursor& c = AnyCursor();
    c.ClearBuffer(*T.Table);
    // NextId only grows, so ids never repeat and the id index must list them in plain sorted
    // order.
    Row row{NextId++, kNames[static_cast<size_t>(Pick(7))], 0};
    T.PutInto(c.FCurrentRecordBuffer, row.Id, row.Name);
    if (Pick(2) == 0) row.Doc = NewDoc(c);
    ASSERT_TRUE(T.Table->InsertRecord(&c));
    // The table picks the slot and returns it in PageNo; the model only checks that it was free.
    const uint32_t slot = c.FCurrentRecordID.PageNo;
    ASSERT_EQ(Rows.count(slot), 0u) << "slot " << slot << " handed out twice";
    Rows[slot] = row;
  }

  void Update() {
    TestCursor& c = AnyCursor();
    bool live = false;
    const uint32_t slot = AnySlot(live);
    if (live) {
      ASSERT_TRUE(Read(c, slot));
    } else {
      // For a slot without a record only the buffer and the record ID are set up; UpdateRecord
      // must then fail.
      c.ClearBuffer(*T.Table);
      c.FCurrentRecordID = TVLMRecordID{slot, 0};
    }
    Row row = live ? Rows[slot] : Row{};
    if (Pick(2) == 0) row.Id = NextId++;
    row.Name = kNames[static_cast<size_t>(Pick(7))];
    T.PutInto(c.FCurrentRecordBuffer, row.Id, row.Name);
    // A new block, a null value, or, in the default case, the block that was read; for a slot
    // without a record Doc stays 0.
    switch (Pick(3)) {
      case 0:
        row.Doc = NewDoc(c);
        break;
      case 1:
        SetNullFlag(true, kDoc, c.FCurrentRecordBuffer);
        row.Doc = 0;
        break;
      default:
        break;  // the value read stays
    }
    const bool updated = T.Table->UpdateRecord(&c);
    ASSERT_EQ(updated, live);
    if (live) {
      Rows[slot] = row;
    } else {
      T.Table->CancelRecord(&c, false);  // the refused edit's own block goes
    }
  }

  void Delete() {
    bool live = false;
    const uint32_t slot = AnySlot(live);
    TestCursor& c = AnyCursor();
    if (live) {
      ASSERT_TRUE(Read(c, slot));
    } else {
      c.FCurrentRecordID = TVLMRecordID{slot, 0};
    }
    // Sometimes another cursor holds the same record and deletes it once more afterwards.
    TestCursor& other = AnyCursor();
    // Only for a live record and a different cursor: the other cursor reads the record before the
    // first one deletes it.
    const bool twice = live && &other != &c && Pick(2) == 0;
    if (twice) {
      ASSERT_TRUE(Read(other, slot));
    }
    const uint64_t freed = BLOBValues().FreedCount();
    ASSERT_EQ(T.Table->DeleteRecord(&c), live);
    if (live) {
      // A delete of a live record frees exactly one block if the record held a document, none
      // otherwise.
      ASSERT_EQ(BLOBValues().FreedCount(), freed + (Rows[slot].Doc != 0 ? 1 : 0));
      Rows.erase(slot);
      if (twice) {
        // The second delete finds the record gone and frees nothing more: the total since before
        // the first delete is still one block if the record had a document.
        ASSERT_FALSE(T.Table->DeleteRecord(&other));
        ASSERT_EQ(BLOBValues().FreedCount(),
                  freed + (CheckNullFlag(kDoc, other.FCurrentRecordBuffer) ? 0 : 1));
      }
    } else {
      ASSERT_EQ(BLOBValues().FreedCount(), freed);
    }
  }

  void RecordNumbers() {
    TestCursor& c = AnyCursor();
    const auto count = static_cast<int64_t>(Rows.size());
    // The number runs from -2 to count+2, so negatives, 0 and numbers past the end are tried as
    // well; with 4 rows Pick(9)-2 gives -2 to 6.
    const int64_t recNo = Pick(static_cast<int32_t>(count) + 5) - 2;
    // A record ID set first, so a refused move shows as no change.
    c.FCurrentRecordID = TVLMRecordID{999, 0};
    T.Table->InternalSetRecNo(&c, recNo);
    if (recNo >= 1 && recNo <= count) {
      auto it = Rows.begin();
      // Record number N is the Nth slot in ascending order: slots {0, 4, 9} give slot 4 the number
      // 2.
      std::advance(it, recNo - 1);
      ASSERT_EQ(c.FCurrentRecordID.PageNo, it->first) << "record number " << recNo;
      ASSERT_EQ(T.Table->InternalGetRecNo(&c), recNo);
    } else {
      ASSERT_EQ(c.FCurrentRecordID.PageNo, 999u) << "record number " << recNo;
      ASSERT_EQ(T.Table->InternalGetRecNo(&c), -1);
    }
    bool live = false;
    const uint32_t slot = AnySlot(live);
    c.FCurrentRecordID = TVLMRecordID{slot, 0};
    // A live slot's expected number is its position in Rows plus one; a slot without a record
    // gives -1.
    const int64_t expected = live ? std::distance(Rows.begin(), Rows.find(slot)) + 1 : int64_t{-1};
    ASSERT_EQ(T.Table->InternalGetRecNo(&c), expected);
  }

  void Check() {
    ASSERT_TRUE(T.Table->MemoryRecordManager()->CheckInvariants());
    ASSERT_EQ(T.Table->InternalGetRecordCount(), Rows.size());
    std::vector<std::optional<int32_t>> storage;
    std::vector<std::optional<int32_t>> byId;
    std::multiset<std::string> names;
    size_t docs = 0;
    for (const auto& [slot, row] : Rows) {
      storage.push_back(row.Id);
      byId.push_back(row.Id);
      names.insert(row.Name);
      // The stored copy of each record must carry the model's handle; a held document has one
      // reference and its modified flag cleared once stored.
      const std::vector<uint8_t> stored = T.Stored(TVLMRecordID{slot, 0});
      ASSERT_FALSE(stored.empty());
      ASSERT_EQ(T.DocHandle(stored.data()), row.Doc) << "slot " << slot;
      if (row.Doc != 0) {
        ++docs;
        ASSERT_EQ(BLOBValues().ReferenceCount(row.Doc), 1) << "slot " << slot;
        ASSERT_FALSE(T.DocModified(stored.data()));
      }
    }
    std::sort(byId.begin(), byId.end());
    ASSERT_EQ(T.StorageOrder(), storage);
    ASSERT_EQ(T.IndexOrder(0), byId);
    // The name index: the names in order, each record once.
    std::vector<std::optional<int32_t>> byName = T.IndexOrder(1);
    ASSERT_EQ(byName.size(), Rows.size());
    std::vector<std::string> nameOrder;
    for (const auto& id : byName) {
      // Ids are unique, so each index entry maps back to exactly one row and its name.
      const auto it = std::find_if(Rows.begin(), Rows.end(),
                                   [&](const auto& entry) { return entry.second.Id == *id; });
      ASSERT_NE(it, Rows.end());
      nameOrder.push_back(it->second.Name);
    }
    ASSERT_TRUE(std::is_sorted(nameOrder.begin(), nameOrder.end()));
    ASSERT_EQ(std::multiset<std::string>(nameOrder.begin(), nameOrder.end()), names);
    // No block leaked and none freed early: exactly one per document the model holds.
    ASSERT_EQ(BLOBValues().BlockCount(), BlocksBefore + docs);
  }
};

TEST(MemoryTableModel, RecordWritesAndRecordNumbersMatchThePlainModel) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  for (uint32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    // seed + round gives each of the three rounds its own sequence.
    Model m(seed + round);
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      const int32_t op = m.Pick(10);
      // Fewer than 3 rows forces an insert; otherwise 40% inserts, and 20% each of updates,
      // deletes and record-number moves.
      if (op < 4 || m.Rows.size() < 3) {
        m.Insert();
      } else if (op < 6) {
        m.Update();
      } else if (op < 8) {
        m.Delete();
      } else {
        m.RecordNumbers();
      }
      // A failed ASSERT inside a Model method returns only from that method, so the loop checks
      // for a fatal failure and stops the test here.
      if (::testing::Test::HasFatalFailure()) return;
      m.Check();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
