// The application's schema script (app/data/schema.sql) run through a query component on a fresh
// MEMORY database and on an encrypted database file: the six tables with their columns, keys,
// defaults and indexes, read back through table components (on the file also after reopening
// it, the consistency checker at the end).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "tests/engine/access/TableTestSupport.h"

namespace app_schema_test {

const table_test::Store kSchemaStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

std::string SchemaScript() {
  std::ifstream file(std::string(SOWBROOK_APP_DATA_DIR) + "/schema.sql", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class AppSchema : public table_test::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    VLMRegisterSQLProcessor();
    Database();
  }
  void TearDown() override {
    TableTest::TearDown();
    VLMSetSQLProcessorFactory(nullptr);
  }
  void RunScript() {
    const std::string script = SchemaScript();
    ASSERT_FALSE(script.empty());
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    query.SQL().SetText(script);
    query.ExecSQL();
  }
  void Reopen() {
    if (!IsDisk()) return;
    FTables.clear();
    FDatabase->Close();
    FDatabase->Open();
  }
  // "NAME:type[size]" of each field, in order.
  std::string Fields(const std::string& name) {
    TVLMTable& table = NewTable(name);
    table.FieldDefs().Update();
    std::string text;
    for (int32_t i = 0; i < table.FieldDefs().Count(); ++i) {
      const TFieldDef& def = *table.FieldDefs()[i];
      text += (text.empty() ? "" : " ") + def.Name() + ":" + std::to_string(def.DataType()) +
              (def.Size() > 0 ? "[" + std::to_string(def.Size()) + "]" : "");
    }
    return text;
  }
  // "fields/pu" of each index, in definition order.
  std::string Indexes(const std::string& name) {
    TVLMTable& table = NewTable(name);
    table.IndexDefs().Update();
    std::string text;
    for (int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
      const TIndexDef& def = *table.IndexDefs()[i];
      text += (text.empty() ? "" : " ") + def.Fields() + "/" +
              (def.Options().Contains(ixPrimary) ? "p" : "") +
              (def.Options().Contains(ixUnique) ? "u" : "");
    }
    return text;
  }
};

// The tables, their columns and indexes as the script makes them, also after the file is
// opened again; the drawn keys count from 1 and a new activity takes its default kind.
TEST_P(AppSchema, TheScriptMakesTheSixTables) {
  RunScript();
  Reopen();
  for (const char* name : {"plant", "variety", "activity", "activity_type", "schedule", "setting"})
    EXPECT_TRUE(NewTable(name).Exists()) << name;

  const std::string integer = std::to_string(ftInteger);
  const std::string autoinc = std::to_string(ftAutoInc);
  const std::string text = std::to_string(ftString);
  EXPECT_EQ(Fields("plant"), "plant_id:" + autoinc + " plant_name:" + text + "[100]" +
                                 " dys_germination_start:" + integer +
                                 " dys_germination_end:" + integer +
                                 " wks_mature_start:" + integer + " wks_mature_end:" + integer +
                                 " wks_thin:" + integer + " wks_transplant:" + integer);
  EXPECT_EQ(Fields("setting"), "setting_key:" + text + "[40] setting_value:" + text + "[255]");
  TVLMTable& variety = NewTable("variety");
  variety.FieldDefs().Update();
  EXPECT_EQ(variety.FieldDefs().Find("variety_name")->Size(), 50);
  EXPECT_EQ(variety.FieldDefs().Find("notes")->DataType(), ftMemo);

  EXPECT_EQ(Indexes("plant"), "plant_id/p");
  EXPECT_EQ(Indexes("variety"), "variety_id/p plant_id/");
  EXPECT_EQ(Indexes("activity"), "activity_id/p plant_id/ variety_id/");
  EXPECT_EQ(Indexes("activity_type"), "activity_type_id/p");
  EXPECT_EQ(Indexes("schedule"), "activity_id/ plant_id/ variety_id/ mth_start;wk_start/");
  EXPECT_EQ(Indexes("setting"), "setting_key/u");

  TVLMTable& activity = NewTable("activity");
  activity.Open();
  for (int32_t sow = 3; sow <= 4; ++sow) {
    activity.Append();
    activity.FieldByName("plant_id")->SetAsInteger(1);
    activity.FieldByName("variety_id")->SetAsInteger(0);
    activity.FieldByName("sow_mth")->SetAsInteger(sow);
    activity.Post();
  }
  activity.First();
  EXPECT_EQ(activity.FieldByName("activity_id")->AsInteger(), 1);
  EXPECT_EQ(activity.FieldByName("activity_type_id")->AsInteger(), 1);
  activity.Next();
  EXPECT_EQ(activity.FieldByName("activity_id")->AsInteger(), 2);
  activity.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, AppSchema, ::testing::ValuesIn(kSchemaStores),
                         table_test::StoreName);

}  // namespace app_schema_test
