// Master-detail through MasterSource and MasterFields on MEMORY, TEMP and database files (plain
// and encrypted): the detail shows the master's rows as the master moves, edits and closes, its
// range is the single key of the master values (start copied to end), a null 64-bit master
// value ranges on null, a new detail record takes the master's values, an index switch keeps
// the range, and a circular link is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "platform/db/DataLinks.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_master_detail_test {

using table_test::Ascending;
using table_test::Row;

class TableMasterDetail : public table_test::TableTest {
 protected:
  // PLANT (ID, NAME) and SOWING (PLANT_ID, WEEK, NOTE) with the index BY_PLANT (PLANT_ID, WEEK)
  // and BY_PLANT_LATE (PLANT_ID ascending, WEEK descending).
  void MakeGarden() {
    MakeTable("PLANT", {{"ID", aftInteger}, {"NAME", aftString, 20}},
              {Ascending("PK_PLANT", {"ID"}, true, true)},
              {Row{1, "Bean"}, Row{2, "Pea"}, Row{3, "Leek"}});
    const table_test::IndexSpec late{
        "BY_PLANT_LATE", {"PLANT_ID", "WEEK"}, {"ASC", "DESC"}, {"CASE", "CASE"}};
    MakeTable("SOWING", {{"PLANT_ID", aftInteger}, {"WEEK", aftInteger}, {"NOTE", aftString, 20}},
              {Ascending("BY_PLANT", {"PLANT_ID", "WEEK"}), late},
              {Row{2, 14, "pea early"}, Row{1, 18, "bean"}, Row{2, 20, "pea late"},
               Row{3, 10, "leek"}, Row{2, 17, "pea mid"}});
  }

  // Master and detail open, linked on PLANT.ID = SOWING.PLANT_ID.
  void OpenLinked() {
    MakeGarden();
    FMaster = &NewTable("PLANT");
    FMaster->SetIndexName("PK_PLANT");
    FSource = std::make_unique<TDataSource>(nullptr);
    FSource->SetDataSet(FMaster);
    FDetail = &NewTable("SOWING");
    FDetail->SetIndexName("BY_PLANT");
    FDetail->SetMasterSource(FSource.get());
    FDetail->SetMasterFields("ID");
    FMaster->Open();
    FDetail->Open();
  }

  void TearDown() override {
    if (FDetail != nullptr) FDetail->Close();
    FSource.reset();
    table_test::TableTest::TearDown();
  }

  std::string Detail() { return table_test::Rows(*FDetail, "PLANT_ID;WEEK"); }

  TVLMTable* FMaster = nullptr;
  TVLMTable* FDetail = nullptr;
  std::unique_ptr<TDataSource> FSource;
};

INSTANTIATE_TEST_SUITE_P(Stores, TableMasterDetail, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// The detail follows the master's record; its range is the master's key in both bounds.
TEST_P(TableMasterDetail, TheDetailFollowsItsMaster) {
  OpenLinked();
  EXPECT_EQ(FDetail->MasterFields(), "ID");
  EXPECT_EQ(FDetail->MasterSource(), FSource.get());
  EXPECT_EQ(FDetail->GetDataSource(), FSource.get());
  EXPECT_EQ(Detail(), "1/18");
  FMaster->Next();
  EXPECT_EQ(Detail(), "2/14 2/17 2/20");
  EXPECT_TRUE(FDetail->RangeInForce());

  const auto size = static_cast<size_t>(FDetail->Handle()->FKeyBufferSize);
  const uint8_t* start = FDetail->GetKeyBuffer(kiRangeStart);
  const uint8_t* end = FDetail->GetKeyBuffer(kiRangeEnd);
  EXPECT_EQ(std::memcmp(start, end, size), 0);
  const int32_t header = FDetail->KeyHeaderOffset();
  EXPECT_EQ(start[header], 1);      // Modified
  EXPECT_EQ(start[header + 1], 0);  // not exclusive
  EXPECT_EQ(start[header + 2], 1);  // one field
  EXPECT_EQ(std::memcmp(start, FDetail->GetKeyBuffer(kiCurRangeStart), size), 0);

  FMaster->Last();
  EXPECT_EQ(Detail(), "3/10");
  FMaster->Prior();
  EXPECT_EQ(Detail(), "2/14 2/17 2/20");

  // Switching the detail's index keeps the master's range.
  FDetail->SetIndexName("BY_PLANT_LATE");
  EXPECT_EQ(Detail(), "2/20 2/17 2/14");
  FDetail->SetIndexName("BY_PLANT");

  // The master closing ends the range; opening it again brings it back.
  FMaster->Close();
  EXPECT_FALSE(FDetail->RangeInForce());
  EXPECT_EQ(FDetail->RecordCount(), 5);
  FMaster->Open();
  EXPECT_EQ(Detail(), "1/18");

  // No master fields: no range.
  FDetail->SetMasterFields("");
  EXPECT_FALSE(FDetail->RangeInForce());
  EXPECT_EQ(FDetail->RecordCount(), 5);
  FDetail->SetMasterFields("ID");
  EXPECT_EQ(Detail(), "1/18");
}

// A new detail record takes the master's key before OnNewRecord runs; the master's key
// changing moves the detail along.
TEST_P(TableMasterDetail, NewDetailRecordsTakeTheMastersKey) {
  OpenLinked();
  FMaster->Next();
  std::string seen;
  FDetail->OnNewRecord = [&](TDataSet& DataSet) {
    seen = DataSet.FieldByName("PLANT_ID")->AsString();
  };
  FDetail->Append();
  EXPECT_EQ(seen, "2");
  FDetail->FieldByName("WEEK")->SetAsInteger(22);
  FDetail->FieldByName("NOTE")->SetAsString("pea last");
  FDetail->Post();
  EXPECT_EQ(Detail(), "2/14 2/17 2/20 2/22");
  FDetail->Insert();
  FDetail->FieldByName("WEEK")->SetAsInteger(1);
  FDetail->Cancel();
  EXPECT_EQ(Detail(), "2/14 2/17 2/20 2/22");
  if (IsTemp()) return;  // a temporary table takes no edits

  // The master's key written: the detail follows once it is posted.
  FMaster->Edit();
  FMaster->FieldByName("ID")->SetAsInteger(7);
  EXPECT_EQ(Detail(), "");
  FMaster->Cancel();
  EXPECT_EQ(Detail(), "2/14 2/17 2/20 2/22");
}

// A null 64-bit integer master value ranges on null; a value ranges on that value.
TEST_P(TableMasterDetail, ANullLargeintMasterRangesOnNull) {
  MakeTable("BATCH", {{"K", aftLargeint}}, {}, {Row{int64_t{5}}, Row{}, Row{int64_t{7}}});
  MakeTable("BATCH_ITEM", {{"K", aftLargeint}, {"N", aftInteger}}, {Ascending("BY_K", {"K"})},
            {Row{int64_t{5}, 1}, Row{Variant(), 2}, Row{Variant(), 3}, Row{int64_t{7}, 4},
             Row{int64_t{5000000000}, 5}});
  TVLMTable& master = NewTable("BATCH");
  TDataSource source(nullptr);
  source.SetDataSet(&master);
  TVLMTable& detail = NewTable("BATCH_ITEM");
  detail.SetIndexName("BY_K");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("K");
  master.Open();
  detail.Open();
  EXPECT_EQ(table_test::Rows(detail, "N"), "1");
  master.Next();
  ASSERT_TRUE(master.FieldByName("K")->IsNull());
  // Equal keys come in the index's own order.
  const std::string nulls = table_test::Rows(detail, "N");
  EXPECT_TRUE(nulls == "2 3" || nulls == "3 2") << nulls;
  master.Next();
  EXPECT_EQ(table_test::Rows(detail, "N"), "4");
  detail.Close();
}

// A master source that leads back to the detail is refused.
TEST_P(TableMasterDetail, CircularLinksAreRefused) {
  MakeGarden();
  TVLMTable& first = NewTable("PLANT");
  TVLMTable& second = NewTable("SOWING");
  TDataSource overFirst(nullptr);
  overFirst.SetDataSet(&first);
  TDataSource overSecond(nullptr);
  overSecond.SetDataSet(&second);
  second.SetMasterSource(&overFirst);
  access_test::ExpectDatabaseError([&] { first.SetMasterSource(&overSecond); },
                                   "Circular datalinks are not allowed");
  access_test::ExpectDatabaseError([&] { first.SetMasterSource(&overFirst); },
                                   "Circular datalinks are not allowed");
  EXPECT_EQ(first.MasterSource(), nullptr);
  second.SetMasterSource(nullptr);
}

}  // namespace table_master_detail_test
