// The data-provider group of the table component (table name, command text, index definitions
// by option, key fields, default order, parameters as a range) and a projection applied to an
// open table, on a MEMORY table and a database file (the checker runs after the file cases).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "platform/db/DBError.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Params.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_provider_test {

using table_test::Ascending;
using table_test::Row;

const table_test::Store kProviderStores[] = {table_test::kTableStores[0],
                                             table_test::kTableStores[2]};

// BEDS: ID integer (primary), BED string, ROW integer, CROP string; BEDROW (BED, ROW), CROP
// unique. NOTES: no unique index.
class TableProvider : public table_test::TableTest {
 protected:
  void MakeBeds() {
    MakeTable("BEDS",
              {{"ID", aftInteger}, {"BED", aftString, 8}, {"ROW", aftInteger},
               {"CROP", aftString, 12}},
              {Ascending("BEDROW", {"BED", "ROW"}), Ascending("PK", {"ID"}, true, true),
               Ascending("CROPS", {"CROP"}, true)},
              {Row{1, "north", 1, "pea"}, Row{2, "north", 2, "leek"}, Row{3, "south", 1, "bean"},
               Row{4, "north", 3, "kale"}, Row{5, "west", 1, "onion"},
               Row{6, "south", 2, "chard"}});
  }

  std::string FieldNames(TVLMTable& Table) {
    std::string names;
    for (int32_t i = 0; i < Table.Fields().Count(); ++i)
      names += (names.empty() ? "" : ",") + Table.Fields()[i]->FieldName();
    return names;
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableProvider, ::testing::ValuesIn(kProviderStores),
                         table_test::StoreName);

TEST_P(TableProvider, NamesIndexesKeyFieldsAndOrder) {
  MakeBeds();
  MakeTable("NOTES", {{"BED", aftString, 8}, {"TEXT", aftString, 20}},
            {Ascending("BYBED", {"BED"})}, {Row{"north", "weeded"}});
  TVLMTable& beds = NewTable("BEDS");
  EXPECT_EQ(beds.PSGetTableName(), "BEDS");
  beds.PSSetCommandText("");
  EXPECT_EQ(beds.PSGetTableName(), "BEDS");

  // Index definitions by option, read while closed.
  auto names = [](const TIndexDefs& Defs) {
    std::string text;
    for (int32_t i = 0; i < Defs.Count(); ++i) text += (text.empty() ? "" : ",") + Defs[i]->Name();
    return text;
  };
  EXPECT_EQ(names(*beds.PSGetIndexDefs({})), "BEDROW,PK,CROPS");
  EXPECT_EQ(names(*beds.PSGetIndexDefs(TIndexOptions{ixUnique})), "PK,CROPS");
  EXPECT_EQ(names(*beds.PSGetIndexDefs(TIndexOptions{ixPrimary})), "PK");
  EXPECT_EQ(names(*beds.PSGetIndexDefs(TIndexOptions{ixDescending})), "");
  EXPECT_FALSE(beds.Active());

  // Key fields: the first unique index; none for a table without one or one that is missing.
  EXPECT_EQ(beds.PSGetKeyFields(), "ID");
  EXPECT_EQ(NewTable("NOTES").PSGetKeyFields(), "");
  EXPECT_EQ(NewTable("ABSENT").PSGetKeyFields(), "");

  // Default order: the current index (by name or by fields), else the primary one.
  EXPECT_EQ(beds.PSGetDefaultOrder().Fields, "ID");
  beds.SetIndexName("BEDROW");
  EXPECT_EQ(beds.PSGetDefaultOrder().Fields, "BED;ROW");
  beds.SetIndexFieldNames("CROP");
  EXPECT_EQ(beds.PSGetDefaultOrder().Fields, "CROP");
  beds.Open();
  EXPECT_EQ(beds.PSGetDefaultOrder().Fields, "CROP");
  EXPECT_EQ(NewTable("NOTES").PSGetDefaultOrder().Fields, "");

  beds.Close();
  beds.PSSetCommandText("NOTES");
  EXPECT_EQ(beds.TableName(), "NOTES");
}

TEST_P(TableProvider, ParamsBecomeTheRange) {
  MakeBeds();
  TVLMTable& beds = NewTable("BEDS");
  beds.SetIndexName("BEDROW");
  TParams params;

  // Unnamed parameters set the index fields in order; the table opens.
  params.CreateParam(ftString, "")->SetAsString("north");
  params.CreateParam(ftInteger, "")->SetAsInteger(2);
  beds.PSSetParams(params);
  ASSERT_TRUE(beds.Active());
  EXPECT_TRUE(beds.RangeInForce());
  EXPECT_EQ(table_test::Rows(beds, "ID"), "2");

  // Fewer parameters than index fields: the range is on the leading fields only.
  params.Clear();
  params.CreateParam(ftString, "")->SetAsString("south");
  beds.PSSetParams(params);
  EXPECT_EQ(table_test::Rows(beds, "ID;ROW"), "3/1 6/2");

  // A named parameter sets the field of its name.
  params.Clear();
  params.CreateParam(ftString, "BED")->SetAsString("west");
  beds.PSSetParams(params);
  EXPECT_EQ(table_test::Rows(beds, "CROP"), "onion");

  // An empty list cancels the range.
  params.Clear();
  beds.PSSetParams(params);
  EXPECT_FALSE(beds.RangeInForce());
  EXPECT_EQ(table_test::Rows(beds, "ID"), "1 2 4 3 6 5");
  beds.PSSetParams(params);  // no range: nothing happens
  EXPECT_EQ(table_test::Rows(beds, "ID"), "1 2 4 3 6 5");

  // Bad parameters: the error, the dataset back in browse mode, the range as it was.
  params.CreateParam(ftString, "")->SetAsString("north");
  beds.PSSetParams(params);
  const std::string before = table_test::Rows(beds, "ID");
  EXPECT_EQ(before, "1 2 4");
  struct BadCase {
    const char* Name;
    std::vector<const char*> ParamNames;
    const char* Message;
  };
  const BadCase cases[] = {
      {"more than the index fields", {"", "", ""}, "Field index out of range"},
      {"a field the table lacks", {"PLOT"}, "Field 'PLOT' not found"},
  };
  for (const BadCase& bad : cases) {
    SCOPED_TRACE(bad.Name);
    params.Clear();
    for (const char* name : bad.ParamNames) params.CreateParam(ftString, name)->SetAsString("1");
    try {
      beds.PSSetParams(params);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(bad.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(beds.State(), dsBrowse);
    EXPECT_EQ(table_test::Rows(beds, "ID"), before);
  }
}

// A projection on an open table re-opens it on the same cursor, which keeps its index; the
// re-open drops a range in force and starts at the first record, as every open does. Opened
// again, or its definitions read again while closed, the table shows its own fields (the
// projection's definitions would not open it).
TEST_P(TableProvider, ProjectionReopensOnTheSameCursor) {
  MakeBeds();
  TVLMTable& beds = NewTable("BEDS");
  beds.SetIndexName("BEDROW");
  beds.Open();
  beds.SetRange({"north"}, {"north"});
  ASSERT_TRUE(table_test::MoveTo(beds, "ID", "2"));
  TVLMCursor* cursor = beds.Handle();

  beds.ApplyProjection({"CROP", "ID"}, {"", "PLOT"});
  EXPECT_EQ(beds.Handle(), cursor);
  EXPECT_EQ(FieldNames(beds), "CROP,PLOT");
  EXPECT_EQ(table_test::Current(beds, "PLOT;CROP"), "1/pea");
  EXPECT_FALSE(beds.RangeInForce());
  EXPECT_EQ(beds.IndexName(), "BEDROW");
  EXPECT_EQ(table_test::Rows(beds, "PLOT;CROP"), "1/pea 2/leek 4/kale 3/bean 6/chard 5/onion");
  EXPECT_EQ(beds.DBFlags(), 1);

  beds.Close();
  beds.Open();
  EXPECT_NE(beds.Handle(), nullptr);
  EXPECT_EQ(FieldNames(beds), "ID,BED,ROW,CROP");
  EXPECT_EQ(table_test::Rows(beds, "ID;CROP"), "1/pea 2/leek 4/kale 3/bean 6/chard 5/onion");
  beds.SetRange({"south"}, {"south"});
  EXPECT_EQ(table_test::Rows(beds, "ID"), "3 6");

  beds.ApplyProjection({"BED", "ROW"}, {"", ""});
  beds.Close();
  beds.FieldDefs().SetUpdated(false);
  beds.FieldDefs().Update();
  EXPECT_EQ(beds.FieldDefs().Count(), 4);
  EXPECT_EQ(beds.DBFlags(), 0);
  EXPECT_FALSE(beds.StoreDefs());
}

}  // namespace table_provider_test
