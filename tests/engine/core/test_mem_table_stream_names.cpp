// The name a MEMORY table has after a "VMS1" stream was loaded through a cursor. A stream
// carries its table's name, which the loaded table takes; a load never leaves two tables of one
// name, whether it makes a new table or replaces an existing one in place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/engine/core/LocalCursorTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace {

using namespace localcursor_test;

class MemTableStreamNames : public ::testing::Test {
 protected:
  MemTableStreamNames() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
  }

  test_support::CursorBuilder Builder(const std::string& name) {
    return test_support::CursorBuilder(Session).Engine(TVLMEngineKind::Memory).Table(name);
  }
  std::unique_ptr<TVLMLocalCursor> Cursor(const std::string& name) {
    return Builder(name).Closed();
  }

  // A table Name of one integer field ID holding Ids.
  void Make(const std::string& name, const std::vector<int32_t>& ids) {
    auto cursor = Builder(name).Field("ID", aftInteger).Open();
    for (int32_t value : ids) {
      (*cursor)->InternalInitRecord(cursor->Buffer(), true);
      TVLMVariant v;
      v.SetDataAsSignedInt32(value);
      (*cursor)->SetFieldValue(v, 0, true, nullptr);
      (*cursor)->InternalPost(true);
      ASSERT_EQ((*cursor)->FStatusCode, 0) << (*cursor)->FStatusMessage;
    }
  }

  // The Ids of table Name; "missing" when the memory database does not list it.
  std::string Ids(const std::string& name) {
    if (Session.GetDatabaseData()->FindTableData(name) == nullptr) return "missing";
    auto cursor = Builder(name).Open();
    std::string ids;
    for (int32_t id : ReadInt32Field(**cursor, 0)) ids += std::to_string(id) + " ";
    return ids;
  }

  std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (TVLMTableData* table : Session.GetDatabaseData()->TableDataSnapshot())
      names.push_back(table->TableName);
    return names;
  }

  std::unique_ptr<TMemoryStream> Saved(const std::string& name) {
    auto stream = std::make_unique<TMemoryStream>();
    Cursor(name)->SaveTableToStream(*stream, acaNone, 1, 0);
    stream->Seek(0, soBeginning);
    return stream;
  }

  TVLMEngineScope Engine;
  ExpressionScope Expressions;
  TVLMLocalSession Session;
};

TEST_F(MemTableStreamNames, LoadingInPlaceRefusesTheNameOfAnotherTable) {
  Make("beds", {1, 2});
  Make("trays", {10});
  auto trays = Saved("trays");
  auto beds = Cursor("beds");
  EXPECT_EQ(CodeOf([&] { beds->LoadTableFromStream(*trays); }), 11170);
  EXPECT_EQ(beds->FTableName, "beds");
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"beds", "trays"}));
  EXPECT_EQ(Ids("beds"), "1 2 ");
  EXPECT_EQ(Ids("trays"), "10 ");
  // Names that differ only in case are one name.
  Make("HEDGE", {5});
  auto hedge = Saved("HEDGE");
  Cursor("HEDGE")->DeleteTable(true);
  Make("hedge", {6});
  EXPECT_EQ(CodeOf([&] { beds->LoadTableFromStream(*hedge); }), 11170);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"beds", "trays", "hedge"}));
  EXPECT_EQ(Ids("beds"), "1 2 ");
  EXPECT_EQ(Ids("hedge"), "6 ");
}

TEST_F(MemTableStreamNames, LoadingInPlaceTakesAFreeNameFromTheStream) {
  Make("beds", {1, 2});
  Make("trays", {10});
  auto trays = Saved("trays");
  Cursor("trays")->DeleteTable(true);
  auto beds = Cursor("beds");
  beds->LoadTableFromStream(*trays);
  EXPECT_EQ(beds->FTableName, "trays");
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"trays"}));
  EXPECT_EQ(Ids("trays"), "10 ");
  EXPECT_EQ(Ids("beds"), "missing");
  // Its own stream loads back in place under its own name.
  auto own = Saved("trays");
  Cursor("trays")->LoadTableFromStream(*own);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"trays"}));
  EXPECT_EQ(Ids("trays"), "10 ");
}

}  // namespace
