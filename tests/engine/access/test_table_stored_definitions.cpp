// The restructure copy of a table component's advanced field definitions (StoredAdvFieldDefs)
// holds the definitions as the component last took them from a cursor, whatever happens to the
// component's own list afterwards: a field added to AdvFieldDefs while the table is open or after
// it closed, the close itself (which empties AdvFieldDefs), a copy asked for before or after
// those, and a table that another component rebuilt between two opens. A restructure started from
// a closed component works on that copy. On MEMORY, TEMP and database files (plain and
// Blowfish/CTS; the checker after every disk case).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_stored_definitions_test {

std::string Names(const TVLMAdvFieldDefs& Defs) {
  std::string text;
  for (int32_t i = 0; i < Defs.Count(); ++i)
    text += (text.empty() ? "" : ";") + Defs.Defs(i)->Name + ":" +
            std::to_string(static_cast<int>(Defs.Defs(i)->DataType));
  return text;
}

class TableStoredDefinitions : public table_test::TableTest {
 protected:
  // CROP (CODE integer, LABEL string 16, WEEKS integer) with its rows, closed.
  void MakeCrop() {
    Database();
    if (IsTemp()) {
      MakeTable("CROP",
                {{"CODE", aftInteger}, {"LABEL", aftString, 16}, {"WEEKS", aftInteger}},
                {table_test::Ascending("PK_CROP", {"CODE"}, true, true)},
                {{Variant(1), Variant("rye"), Variant(30)}, {Variant(2), Variant("kale"), Variant(12)}});
      return;
    }
    TVLMTable& crop = NewTable("CROP");
    TVLMTable& bed = NewTable("BED");
    table_test::MakeCropAndBed(crop, bed, fkaCascade);
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableStoredDefinitions,
                         ::testing::ValuesIn(table_test::kTableStores), table_test::StoreName);

TEST_P(TableStoredDefinitions, CopyIsTheDefinitionsLastTakenFromACursor) {
  MakeCrop();
  const std::string taken = "CODE:7;LABEL:2;WEEKS:7";
  struct Case {
    const char* What;
    std::function<void(TVLMTable&)> Steps;
    std::string Adv;     // AdvFieldDefs afterwards
    std::string Stored;  // StoredAdvFieldDefs afterwards
  };
  const std::vector<Case> cases = {
      {"open", [](TVLMTable& T) { T.Open(); }, taken, taken},
      {"open, a field added to the component's list",
       [](TVLMTable& T) {
         T.Open();
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
       },
       taken + ";NOTE:2", taken},
      {"open, the copy read, a field added",
       [](TVLMTable& T) {
         T.Open();
         EXPECT_EQ(T.StoredAdvFieldDefs().Count(), 3);
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
       },
       taken + ";NOTE:2", taken},
      {"open, close", [](TVLMTable& T) { T.Open(); T.Close(); }, "", taken},
      {"open, the copy read, close",
       [](TVLMTable& T) {
         T.Open();
         EXPECT_EQ(T.StoredAdvFieldDefs().Count(), 3);
         T.Close();
       },
       "", taken},
      {"open, close, a field added",
       [](TVLMTable& T) {
         T.Open();
         T.Close();
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
       },
       "NOTE:2", taken},
      {"open twice with a close between",
       [](TVLMTable& T) {
         T.Open();
         T.MutableAdvFieldDefs().Add("NOTE", aftString, 8, false);
         T.Close();
         T.Open();
       },
       taken, taken},
      {"the copy changed, then the table opened again",
       [](TVLMTable& T) {
         T.Open();
         T.Close();
         const_cast<TVLMAdvFieldDefs&>(T.StoredAdvFieldDefs()).Add("NOTE", aftString, 8, false);
         EXPECT_EQ(Names(T.StoredAdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7;NOTE:2");
         T.Open();
       },
       taken, taken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVLMTable& table = NewTable("CROP");
    c.Steps(table);
    EXPECT_EQ(Names(table.AdvFieldDefs()), c.Adv);
    EXPECT_EQ(Names(table.StoredAdvFieldDefs()), c.Stored);
    table.Close();
  }
}

TEST_P(TableStoredDefinitions, ReopenAfterAnotherComponentRebuiltTheTableShowsTheNewFields) {
  if (IsTemp()) GTEST_SKIP() << "TEMP tables are not rebuilt by name";
  MakeCrop();
  TVLMTable& reader = NewTable("CROP");
  reader.Open();
  reader.Close();
  EXPECT_EQ(Names(reader.StoredAdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7");

  // Another component adds NOTE through its restructure copy, read only after its close.
  TVLMTable& changer = NewTable("CROP");
  changer.Open();
  changer.Close();
  changer.RestructureFieldDefs().Add("NOTE", aftString, 8, false);
  std::string log;
  ASSERT_TRUE(changer.RestructureTable(log)) << log;

  reader.Open();
  EXPECT_EQ(Names(reader.AdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7;NOTE:2");
  EXPECT_EQ(Names(reader.StoredAdvFieldDefs()), "CODE:7;LABEL:2;WEEKS:7;NOTE:2");
  EXPECT_EQ(table_test::Rows(reader, "CODE;LABEL;WEEKS;NOTE"), "1/rye/30/- 2/kale/12/- 3/beet/10/-");
  reader.Close();
}

}  // namespace table_stored_definitions_test
