// The visible-record operations of the table data (DeleteVisibleRecords, UpdateVisibleRecords,
// GetRecordCount, SetRecNo, GetRecNo) on a memory table with real B-tree indexes, through a
// cursor with a record bitmap and filters of the test expression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ExpressionTestSupport.h"
#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace {

using expression_test::TestExpression;
using test_support::CodeOf;

// A memory table: 0 "Id" integer (unique index ById), 1 "Grp" integer (index ByGrp), 2 "Doc"
// BLOB. Record numbers in storage order come from the record manager.
class Table : public TVLMMemoryTableData {
 public:
  explicit Table(TVLMDatabaseData* db) : TVLMMemoryTableData(db, 4) {}
  void InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) override {
    const int32_t slot = MemoryRecordManager()->FindRecord(RecNo - 1);
    if (slot >= 0) Cursor->FCurrentRecordID = TVLMRecordID{static_cast<uint32_t>(slot), 0};
  }
  int64_t InternalGetRecNo(TVLMCursor* Cursor) override {
    return MemoryRecordManager()->GetTablePositionByRecordID(
        static_cast<int32_t>(Cursor->FCurrentRecordID.PageNo));
  }
};

class Cursor : public TVLMCursor, public TVLMSearchCursorState {
 public:
  explicit Cursor(TVLMTableData& table) : Buffer(static_cast<size_t>(table.GetRecordBufferSize())) {
    FTableName = table.TableName;
    FFieldDefs = std::make_unique<TVLMFieldDefs>();
    FFieldDefs->Assign(*table.FieldDefs());
    FFieldDefs->RecalcFieldOffsets();
    FRecordBufferSize = table.GetRecordBufferSize();
    FKeyBufferSize = FRecordBufferSize;
    FCurrentRecordBuffer = Buffer.data();
    Bitmap = std::make_unique<TVLMRecordBitmap>(&table);
    SearchState.RecordBitmap = Bitmap.get();
    InternalFirst();
  }
  ~Cursor() override { FCurrentRecordBuffer = nullptr; }
  void Filter(TVLMSearchCondition op, int32_t value, const std::string& field = "Grp") {
    FFirstFilter = TestExpression::IntCompare(this, field, op, value);
    Bitmap->SetActive(false);
  }

  std::vector<uint8_t> Buffer;
  std::unique_ptr<TVLMRecordBitmap> Bitmap;
};

struct Row {
  int32_t Id;
  std::optional<int32_t> Grp;
  bool operator==(const Row&) const = default;
};

struct Fixture {
  Fixture() {
    T = std::make_unique<Table>(&Db);
    T->TableName = "T";
    TVLMFieldDefs fields;
    auto add = [&](const char* name, TVLMAdvancedFieldType type) {
      TVLMFieldDef* f = fields.AddCreated();
      f->Name = name;
      f->SetFieldDefDataType(type, 0);
    };
    add("Id", aftInteger);
    add("Grp", aftInteger);
    add("Doc", aftBlob);
    T->CreateSequenceManager();
    T->CreateFieldManager(fields);
    T->CreateRecordManager(T->GetRecordBufferSize());
    TVLMIndexDefs indexes;
    auto index = [&](const char* name, const char* field, bool unique) {
      TVLMIndexDef* def = indexes.AddCreated();
      def->Name = name;
      def->Unique = unique;
      def->SetColumnCount(1);
      def->GetIndexColumn(0).FieldName = field;
    };
    index("ById", "Id", true);
    index("ByGrp", "Grp", false);
    T->CreateIndexManager(indexes);
    TVLMConstraintDefs constraints;
    TVLMConstraintDefUnique* unique = constraints.AddUnique();
    unique->Name = "U_Id";
    unique->IndexPair.Name = "ById";
    unique->Columns.resize(1);
    unique->Columns[0].FieldName = "Id";
    T->CreateConstraintManager(constraints);
    C = std::make_unique<Cursor>(*T);
    Writer = std::make_unique<Cursor>(*T);
  }
  ~Fixture() {
    C.reset();
    Writer.reset();
    T.reset();
  }

  int32_t IndexID(const char* name) {
    return T->GetIndexManager()->IndexDefs().GetDefByName(name)->ObjectId;
  }
  std::vector<uint8_t> Record(const Row& row, uint32_t blob = 0) {
    std::vector<uint8_t> b(static_cast<size_t>(T->GetRecordBufferSize()), 0);
    for (int32_t i = 0; i < 3; ++i) SetNullFlag(true, i, b.data());
    Put(b, 0, row.Id);
    if (row.Grp) Put(b, 1, *row.Grp);
    if (blob != 0) {
      // The buffer owns the block's reference and hands it to the stored record.
      uint8_t* slot = b.data() + T->FieldDefs()->GetDef(2)->MemoryOffset;
      StoreLE32(slot + kVLMBLOBSlotHandleOffset, blob);
      StoreLE16(slot + kVLMBLOBSlotTagOffset, kVLMBLOBTagModified);
      SetNullFlag(false, 2, b.data());
    }
    return b;
  }
  void Put(std::vector<uint8_t>& b, int32_t no, int32_t v) {
    std::memcpy(b.data() + T->FieldDefs()->GetDef(no)->MemoryOffset, &v, 4);
    SetNullFlag(false, no, b.data());
  }
  TVLMRecordID Insert(const Row& row, uint32_t blob = 0) {
    Writer->Buffer = Record(row, blob);
    Writer->FCurrentRecordBuffer = Writer->Buffer.data();
    EXPECT_TRUE(T->InsertRecord(Writer.get()));
    return Writer->FCurrentRecordID;
  }
  Row RowOf(const uint8_t* b) {
    Row r{};
    std::memcpy(&r.Id, b + T->FieldDefs()->GetDef(0)->MemoryOffset, 4);
    if (!CheckNullFlag(1, b)) {
      int32_t g = 0;
      std::memcpy(&g, b + T->FieldDefs()->GetDef(1)->MemoryOffset, 4);
      r.Grp = g;
    }
    return r;
  }
  // The rows in the order of an index (or storage order for nullptr), read through the table.
  std::vector<Row> Rows(const char* index = nullptr) {
    std::vector<Row> rows;
    std::vector<uint8_t> b(static_cast<size_t>(T->GetRecordBufferSize()));
    TVLMNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    info.IndexID = index == nullptr ? -1 : IndexID(index);
    info.RecordBuffer = b.data();
    for (;;) {
      T->InternalGetRecordBuffer(0, info);
      if (info.GetRecordResult != grrOK || rows.size() > 1000) break;
      info.FirstPosition = false;
      rows.push_back(RowOf(b.data()));
    }
    return rows;
  }
  // Every index walk holds exactly the stored rows, in its order.
  void ExpectIndexesAgree() {
    std::vector<Row> stored = Rows();
    std::vector<Row> byId = stored;
    std::sort(byId.begin(), byId.end(), [](const Row& a, const Row& b) { return a.Id < b.Id; });
    EXPECT_EQ(Rows("ById"), byId);
    std::vector<Row> byGrp = Rows("ByGrp");
    ASSERT_EQ(byGrp.size(), stored.size());
    for (size_t i = 1; i < byGrp.size(); ++i) {
      EXPECT_LE(byGrp[i - 1].Grp.value_or(INT32_MIN), byGrp[i].Grp.value_or(INT32_MIN));
    }
    std::multiset<int32_t> a, b;
    for (const Row& r : stored) a.insert(r.Id);
    for (const Row& r : byGrp) b.insert(r.Id);
    EXPECT_EQ(a, b);
  }
  void Fill(int32_t n) {
    for (int32_t i = 0; i < n; ++i) Insert({i, i % 4});
  }

  TVLMMemoryDatabaseData Db;
  std::unique_ptr<Table> T;
  std::unique_ptr<Cursor> C;
  std::unique_ptr<Cursor> Writer;
};

std::vector<int32_t> Ids(const std::vector<Row>& rows) {
  std::vector<int32_t> ids;
  for (const Row& r : rows) ids.push_back(r.Id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Without a restriction every record goes, each exactly once: a walk by record number while
// deleting would skip every other record.
TEST(VisibleRecordsDelete, WholeTableDeletesEveryRecord) {
  for (int32_t n : {0, 1, 2, 7, 40}) {
    SCOPED_TRACE(n);
    Fixture f;
    f.Fill(n);
    f.T->TVLMTableData::DeleteVisibleRecords(f.C.get());
    EXPECT_EQ(f.T->InternalGetRecordCount(), 0u);
    EXPECT_TRUE(f.Rows().empty());
    EXPECT_TRUE(f.Rows("ById").empty());
    EXPECT_TRUE(f.Rows("ByGrp").empty());
  }
}

// With a filter (bitmap built on demand, or already active) exactly the visible records go; the
// result equals deleting the same records one by one through the table's DeleteRecord.
TEST(VisibleRecordsDelete, ActiveBitmapDeletesExactlyItsRecords) {
  for (bool activeFirst : {false, true}) {
    SCOPED_TRACE(activeFirst);
    Fixture bulk;
    Fixture single;
    for (Fixture* f : {&bulk, &single}) {
      for (int32_t i = 0; i < 10; ++i) f->Insert({i, i == 2 || i == 5 || i == 9 ? 7 : i % 3});
      f->C->Filter(scEqual, 7);
    }
    if (activeFirst) {
      bulk.T->BuildCursorRecordBitmap(bulk.C.get());
      ASSERT_EQ(bulk.C->Bitmap->GetRecordCount(), 3);
    }
    bulk.T->TVLMTableData::DeleteVisibleRecords(bulk.C.get());

    // One by one: the records of the bitmap, each through the engine's single delete.
    single.T->BuildCursorRecordBitmap(single.C.get());
    std::vector<TVLMRecordID> ids;
    for (int64_t r = 1; r <= single.C->Bitmap->GetRecordCount(); ++r)
      ids.push_back(single.C->Bitmap->GetRecordIDByRecNo(r));
    for (const TVLMRecordID& id : ids) {
      single.Writer->FCurrentRecordID = id;
      ASSERT_TRUE(single.T->DeleteRecord(single.Writer.get()));
    }

    EXPECT_EQ(Ids(bulk.Rows()), (std::vector<int32_t>{0, 1, 3, 4, 6, 7, 8}));
    EXPECT_EQ(bulk.Rows(), single.Rows());
    bulk.ExpectIndexesAgree();
    // The bitmap no longer lists the deleted records.
    EXPECT_EQ(bulk.T->GetRecordCount(bulk.C.get(), true), 0u);
  }
}

// A range on an index restricts the view as well.
TEST(VisibleRecordsDelete, RangeRestrictsTheDelete) {
  Fixture f;
  f.Fill(12);
  f.C->FCurrentIndexID = f.IndexID("ById");
  std::vector<uint8_t> start = f.Record({4, std::nullopt});
  std::vector<uint8_t> end = f.Record({8, std::nullopt});
  f.C->FRangeStart = start.data();
  f.C->FRangeEnd = end.data();
  f.C->SearchState.RangeStartFieldCount = 1;
  f.C->SearchState.RangeEndFieldCount = 1;
  f.C->SearchState.RangeEndExclusive = true;
  f.T->TVLMTableData::DeleteVisibleRecords(f.C.get());
  EXPECT_EQ(Ids(f.Rows()), (std::vector<int32_t>{0, 1, 2, 3, 8, 9, 10, 11}));
  f.ExpectIndexesAgree();
  f.C->FRangeStart = nullptr;
  f.C->FRangeEnd = nullptr;
}

// Each deleted memory record gives back the BLOB block that its stored record held; records
// that stay keep theirs.
TEST(VisibleRecordsDelete, ReleasesTheBLOBBlocksOfDeletedRecords) {
  Fixture f;
  std::vector<uint32_t> handles;
  for (int32_t i = 0; i < 6; ++i) {
    const uint32_t h = BLOBValues().Allocate(16);
    handles.push_back(h);
    f.Insert({i, i % 2}, h);
  }
  f.C->Filter(scEqual, 1);
  f.T->TVLMTableData::DeleteVisibleRecords(f.C.get());
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(BLOBValues().ReferenceCount(handles[static_cast<size_t>(i)]), i % 2 == 1 ? 0 : 1)
        << i;
  }
  f.C->FFirstFilter.reset();
  f.T->TVLMTableData::DeleteVisibleRecords(f.C.get());
  for (uint32_t h : handles) EXPECT_EQ(BLOBValues().ReferenceCount(h), 0);
}

// The memory engine's own bulk delete (every record at once when all are visible, else record
// by record) and the base's walk agree: the same records go, and every block they held.
TEST(VisibleRecordsDelete, EngineAndBaseWalkAgree) {
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    Fixture engine;
    Fixture base;
    std::vector<uint32_t> handles[2];
    int32_t k = 0;
    for (Fixture* f : {&engine, &base}) {
      for (int32_t i = 0; i < 10; ++i) {
        const uint32_t h = BLOBValues().Allocate(8);
        handles[k].push_back(h);
        f->Insert({i, i == 3 || i == 4 || i == 8 ? 5 : 1}, h);
      }
      if (restricted) {
        f->C->Filter(scEqual, 5);
        f->T->BuildCursorRecordBitmap(f->C.get());
      }
      ++k;
    }
    engine.T->DeleteVisibleRecords(engine.C.get());
    base.T->TVLMTableData::DeleteVisibleRecords(base.C.get());
    EXPECT_EQ(engine.Rows(), base.Rows());
    EXPECT_EQ(Ids(engine.Rows()),
              restricted ? (std::vector<int32_t>{0, 1, 2, 5, 6, 7, 9}) : std::vector<int32_t>{});
    engine.ExpectIndexesAgree();
    base.ExpectIndexesAgree();
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t expected = restricted && !(i == 3 || i == 4 || i == 8) ? 1 : 0;
      EXPECT_EQ(BLOBValues().ReferenceCount(handles[0][static_cast<size_t>(i)]), expected) << i;
      EXPECT_EQ(BLOBValues().ReferenceCount(handles[1][static_cast<size_t>(i)]), expected) << i;
    }
  }
}

// A model test: random tables, random filters; the bulk delete removes exactly the records the
// filter accepts, and every index agrees with the rest afterwards.
TEST(VisibleRecordsDelete, ModelOfFilteredDeletes) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  std::mt19937 rng(seed);
  for (int32_t round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    Fixture f;
    std::map<int32_t, Row> model;
    const int32_t n = static_cast<int32_t>(rng() % 200);
    for (int32_t i = 0; i < n; ++i) {
      Row r{i, rng() % 5 == 0 ? std::nullopt
                              : std::optional<int32_t>(static_cast<int32_t>(rng() % 6))};
      f.Insert(r);
      model[i] = r;
    }
    // Some records go before the delete, so the store is no longer dense.
    for (int32_t i = 0; i < n; i += 4) {
      f.C->FCurrentRecordID = TVLMRecordID{static_cast<uint32_t>(i), 0};
      f.Writer->FCurrentRecordID = TVLMRecordID{static_cast<uint32_t>(i), 0};
      if (f.T->DeleteRecord(f.Writer.get())) model.erase(i);
    }
    const auto ops = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    const TVLMSearchCondition op = *(ops.begin() + rng() % 5);
    const int32_t value = static_cast<int32_t>(rng() % 6);
    f.C->Filter(op, value);
    for (auto it = model.begin(); it != model.end();) {
      const Row& r = it->second;
      const bool visible =
          r.Grp && TestExpression::Holds(op, *r.Grp < value ? -1 : (*r.Grp > value ? 1 : 0));
      it = visible ? model.erase(it) : std::next(it);
    }
    f.T->TVLMTableData::DeleteVisibleRecords(f.C.get());
    std::vector<Row> expected;
    for (const auto& [_, r] : model) expected.push_back(r);
    EXPECT_EQ(f.Rows(), expected);
    f.ExpectIndexesAgree();
    // The cursor's view is empty now, whatever state the delete left its bitmap in.
    EXPECT_EQ(f.T->GetRecordCount(f.C.get(), true), 0u);
  }
}

TEST(VisibleRecordsUpdate, CountsAreCheckedBeforeAnyRecord) {
  Fixture f;
  f.Fill(3);
  const std::vector<Row> before = f.Rows();
  std::vector<TVLMVariant> one(1);
  one[0].SetDataAsSignedInt32(5);
  std::vector<TVLMVariant> none;
  EXPECT_EQ(CodeOf([&] {
              f.T->UpdateVisibleRecords(f.C.get(), {"Grp", "Id"}, one, false);
            }),
            11448);
  EXPECT_EQ(CodeOf([&] { f.T->UpdateVisibleRecords(f.C.get(), {}, none, false); }), 11448);
  EXPECT_EQ(CodeOf([&] { f.T->UpdateVisibleRecords(f.C.get(), {"Nope"}, one, false); }), 11447);
  EXPECT_EQ(f.Rows(), before);
  EXPECT_EQ(f.C->FOldRecordBuffer, nullptr);
}

// Every visible record gets the values, the others keep theirs, and the indexes follow.
TEST(VisibleRecordsUpdate, UpdatesTheVisibleRecordsAndTheirIndexes) {
  Fixture f;
  f.Fill(10);  // Grp = Id % 4
  f.C->Filter(scEqual, 1);
  std::vector<TVLMVariant> values(1);
  values[0].SetDataAsSignedInt32(9);
  f.T->TVLMTableData::UpdateVisibleRecords(f.C.get(), {"GRP"}, values, false);
  for (const Row& r : f.Rows()) {
    EXPECT_EQ(r.Grp, r.Id % 4 == 1 ? 9 : r.Id % 4) << r.Id;
  }
  f.ExpectIndexesAgree();
  EXPECT_EQ(f.C->FOldRecordBuffer, nullptr);
  // The records left the view: its bitmap no longer lists them.
  EXPECT_EQ(f.T->GetRecordCount(f.C.get(), true), 0u);

  // A null value, for every record of an unrestricted cursor.
  f.C->FFirstFilter.reset();
  values[0].SetNull(bftSignedInt32);
  f.T->TVLMTableData::UpdateVisibleRecords(f.C.get(), {"Grp"}, values, false);
  for (const Row& r : f.Rows()) EXPECT_FALSE(r.Grp.has_value());
  f.ExpectIndexesAgree();
}

// A constraint that refuses a record stops the walk with its own error: the records done
// before stay done, the refused one and the indexes stay as they were.
TEST(VisibleRecordsUpdate, ConstraintFailureStopsTheWalk) {
  Fixture f;
  f.Fill(4);
  std::vector<TVLMVariant> values(1);
  values[0].SetDataAsSignedInt32(7);
  f.C->Filter(scLowerEqual, 1, "Id");
  EXPECT_EQ(
      CodeOf([&] { f.T->TVLMTableData::UpdateVisibleRecords(f.C.get(), {"Id"}, values, false); }),
      30320);
  EXPECT_EQ(Ids(f.Rows()), (std::vector<int32_t>{1, 2, 3, 7}));
  f.ExpectIndexesAgree();
  EXPECT_EQ(f.C->FOldRecordBuffer, nullptr);
}

// Counts: the table's for an unrestricted cursor, the bitmap's (built when needed) for a
// restricted one, the whole table's for a show-on-demand bitmap, where every record is
// visible.
TEST(VisibleRecordsCount, FollowsTheView) {
  Fixture f;
  f.Fill(9);
  EXPECT_EQ(f.T->GetRecordCount(f.C.get(), true), 9u);
  f.C->Filter(scGreaterEqual, 2);  // Grp 2 or 3: Ids 2, 3, 6, 7
  EXPECT_FALSE(f.C->Bitmap->Active());
  EXPECT_EQ(f.T->GetRecordCount(f.C.get(), true), 4u);
  EXPECT_TRUE(f.C->Bitmap->Active());

  f.C->Bitmap->SetActive(false);
  f.C->Bitmap->SetShowOnDemand(true);
  f.C->Bitmap->SetActive(true);
  f.C->Bitmap->IsRecordVisible(TVLMRecordID{0, 0});
  EXPECT_EQ(f.T->GetRecordCount(f.C.get(), true), 9u);
}

TEST(VisibleRecordsRecNo, RestrictedViewNumbersTheBitmap) {
  Fixture f;
  f.Fill(9);
  f.C->Filter(scEqual, 1);  // Ids 1, 5
  f.T->SetRecNo(f.C.get(), 2);
  EXPECT_EQ(f.C->FCurrentRecordID, (TVLMRecordID{5, 0}));
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), 2);
  // Beyond the last: the last; below the first: nothing changes.
  f.T->SetRecNo(f.C.get(), 1);
  f.T->SetRecNo(f.C.get(), 50);
  EXPECT_EQ(f.C->FCurrentRecordID, (TVLMRecordID{5, 0}));
  f.T->SetRecNo(f.C.get(), 0);
  f.T->SetRecNo(f.C.get(), -3);
  EXPECT_EQ(f.C->FCurrentRecordID, (TVLMRecordID{5, 0}));
  f.C->InternalFirst();
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), -1);
  f.C->InternalLast();
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), -1);
}

TEST(VisibleRecordsRecNo, IndexOrderAndStorageOrder) {
  Fixture f;
  for (int32_t id : {30, 10, 20, 0}) f.Insert({id, id / 10});
  // Storage order.
  f.T->SetRecNo(f.C.get(), 3);
  EXPECT_EQ(f.C->FCurrentRecordID, (TVLMRecordID{2, 0}));
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), 3);
  // The order of ById: 0, 10, 20, 30 live in slots 3, 1, 2, 0.
  f.C->FCurrentIndexID = f.IndexID("ById");
  f.T->SetRecNo(f.C.get(), 1);
  EXPECT_EQ(f.C->FCurrentRecordID, (TVLMRecordID{3, 0}));
  f.T->SetRecNo(f.C.get(), 99);
  EXPECT_EQ(f.C->FCurrentRecordID, (TVLMRecordID{0, 0}));
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), 4);
  f.C->FCurrentRecordID = TVLMRecordID{1, 0};
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), 2);
}

TEST(VisibleRecordsRecNo, EmptyTableLeavesTheCursorAlone) {
  Fixture f;
  f.C->InternalLast();
  f.T->SetRecNo(f.C.get(), 1);
  EXPECT_TRUE(f.C->FEOF);
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), -1);
  f.C->FEOF = false;
  EXPECT_EQ(f.T->GetRecNo(f.C.get()), -1);
}

}  // namespace
