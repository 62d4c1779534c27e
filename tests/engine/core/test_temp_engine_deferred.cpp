// The temporary engine's deferred indexes: a table filled with its indexes deferred and built
// once at the end reads in the same key order as one whose indexes took every insert (nulls
// included), with equal keys in the order of the inserts, in memory and with every page in the
// file; the deferral is refused where an insert would look an entry up or the table is not
// empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TempEngineTestSupport.h"

namespace {

using temp_test::TableOptions;
using temp_test::TempTable;

// Index 0 on Name alone (many equal keys), index 1 descending on Name then ascending on Id.
TVLMTemporaryTableData* MakeIndexedTable(TempTable& Fixture, const std::string& Name,
                                         bool Unique = false) {
  TVLMTemporaryTableData* table = Fixture.NewTable(Name);
  TVLMFieldDefs fields;
  temp_test::AddFields(fields, false);
  TVLMIndexDefs indexes;
  TVLMIndexDef* byName = indexes.AddCreated();
  byName->Name = "ByName";
  byName->Unique = Unique;
  byName->SetColumnCount(1);
  byName->GetIndexColumn(0).FieldName = "Name";
  TVLMIndexDef* byNameDesc = indexes.AddCreated();
  byNameDesc->Name = "ByNameDesc";
  byNameDesc->SetColumnCount(2);
  byNameDesc->GetIndexColumn(0).FieldName = "Name";
  byNameDesc->GetIndexColumn(0).Descending = true;
  byNameDesc->GetIndexColumn(1).FieldName = "Id";
  TVLMConstraintDefs constraints;
  table->CreateTable(nullptr, &fields, &indexes, &constraints);
  return table;
}

// The Ids of Table in the order of index Position.
std::vector<int32_t> IndexOrder(TempTable& Fixture, TVLMTemporaryTableData& Table,
                                int32_t Position) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> b(Fixture.Buffer.size());
  TVLMNavigationInfo info;
  info.IndexID = Table.GetIndexManager()->IndexDefs().GetDef(Position)->ObjectId;
  info.RecordBuffer = b.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  for (;;) {
    Table.GetIndexManager()->GetRecordBuffer(0, info);
    if (info.GetRecordResult != grrOK) break;
    ids.push_back(Fixture.IdOf(b.data()));
  }
  return ids;
}

// What the test inserted: each Id's name and its place among the inserts.
struct TInserted {
  std::optional<std::string> Name;
  int32_t Sequence = 0;
};

// Order with every run of equal keys of index Position (Name; Name and Id) put in the order of
// the inserts: what a build that keeps equal keys in record order reads.
std::vector<int32_t> TiesInInsertOrder(std::vector<int32_t> Order,
                                       const std::map<int32_t, TInserted>& Rows, int32_t Position) {
  auto sameKey = [&](int32_t a, int32_t b) {
    return Rows.at(a).Name == Rows.at(b).Name && (Position == 0 || a == b);
  };
  for (size_t first = 0; first < Order.size();) {
    size_t last = first + 1;
    while (last < Order.size() && sameKey(Order[first], Order[last])) ++last;
    std::sort(Order.begin() + static_cast<std::ptrdiff_t>(first),
              Order.begin() + static_cast<std::ptrdiff_t>(last),
              [&](int32_t a, int32_t b) { return Rows.at(a).Sequence < Rows.at(b).Sequence; });
    first = last;
  }
  return Order;
}

void InsertInto(TempTable& Fixture, TVLMTemporaryTableData& Table, int32_t Id,
                std::optional<std::string> Name) {
  const std::vector<uint8_t> record = Fixture.Record(Id, std::move(Name));
  std::memcpy(Fixture.Buffer.data(), record.data(), Fixture.Buffer.size());
  ASSERT_TRUE(Table.InsertRecord(&Fixture.Cursor));
}

TEST(TempDeferredIndexes, BuiltIndexReadsAsTheOneThatTookEveryInsert) {
  struct Case {
    const char* What;
    uint64_t PageFreeMemory;
    int32_t Rows;
    int32_t Names;  // distinct names; every seventh row has none
  };
  const Case cases[] = {
      {"no rows", 1u << 30, 0, 1},
      {"one row", 1u << 30, 1, 1},
      {"all keys equal", 1u << 30, 300, 1},
      {"many ties, pages in memory", 1u << 30, 3000, 13},
      {"many ties, every page in the file", 0, 1500, 5},
      {"few ties", 1u << 30, 2000, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TableOptions options;
    options.MemoryLimit = 100000;
    options.PageFreeMemory = c.PageFreeMemory;
    TempTable fixture(options);
    TVLMTemporaryTableData* eager = MakeIndexedTable(fixture, "EAGER");
    TVLMTemporaryTableData* deferred = MakeIndexedTable(fixture, "DEFERRED");
    ASSERT_TRUE(deferred->DeferIndexes());
    EXPECT_TRUE(deferred->IndexesDeferred());
    std::map<int32_t, TInserted> rows;
    for (int32_t i = 0; i < c.Rows; ++i) {
      const int32_t id = (i * 7919) % 100003;  // not in Id order
      std::optional<std::string> name;
      if (i % 7 != 3) name = "n" + std::to_string((i * 31) % c.Names);
      rows[id] = TInserted{name, i};
      InsertInto(fixture, *eager, id, name);
      InsertInto(fixture, *deferred, id, name);
    }
    deferred->BuildDeferredIndexes(&fixture.Cursor);
    EXPECT_FALSE(deferred->IndexesDeferred());
    for (int32_t index = 0; index < 2; ++index) {
      const std::vector<int32_t> expected =
          TiesInInsertOrder(IndexOrder(fixture, *eager, index), rows, index);
      EXPECT_EQ(static_cast<int32_t>(expected.size()), c.Rows);
      EXPECT_EQ(IndexOrder(fixture, *deferred, index), expected) << "index " << index;
    }
    EXPECT_TRUE(deferred->TemporaryPageManager()->TemporaryStore().CheckInvariants());
    // Inserts after the build maintain the indexes again (where an equal key lands among its
    // equals is the tree's choice on both sides).
    rows[-1] = TInserted{"n0", c.Rows};
    InsertInto(fixture, *eager, -1, "n0");
    InsertInto(fixture, *deferred, -1, "n0");
    EXPECT_EQ(TiesInInsertOrder(IndexOrder(fixture, *deferred, 0), rows, 0),
              TiesInInsertOrder(IndexOrder(fixture, *eager, 0), rows, 0));
  }
}

TEST(TempDeferredIndexes, RefusedForUniqueIndexesNonEmptyTablesAndTablesWithoutIndexes) {
  TempTable fixture;
  TVLMTemporaryTableData* unique = MakeIndexedTable(fixture, "UNIQUE", true);
  EXPECT_FALSE(unique->DeferIndexes());
  TVLMTemporaryTableData* filled = MakeIndexedTable(fixture, "FILLED");
  InsertInto(fixture, *filled, 1, "a");
  EXPECT_FALSE(filled->DeferIndexes());
  EXPECT_FALSE(fixture.Table->DeferIndexes());  // "T": no index
  // Nothing deferred: the build does nothing.
  filled->BuildDeferredIndexes(&fixture.Cursor);
  EXPECT_EQ(IndexOrder(fixture, *filled, 0), std::vector<int32_t>{1});
}

}  // namespace
