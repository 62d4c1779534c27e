// Names given to a table's parts when the table is changed: an empty name is refused, and so is
// a name that another part of the same kind has, also when the two differ only past the 255
// characters a name keeps, or only in case. Nothing changes when a name is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "tests/engine/core/LocalCursorTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace {

using namespace localcursor_test;

const std::string kLong(255, 'x');

class DefinitionNames : public ::testing::Test {
 protected:
  DefinitionNames() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    test_support::CursorBuilder(Session)
        .Engine(TVLMEngineKind::Memory)
        .Table("beds")
        .Field("ID", aftInteger)
        .Field("NAME", aftInteger)
        .Field(kLong, aftInteger)
        .Index("BYID", {"ID"})
        .Create();
  }

  std::unique_ptr<TVLMLocalCursor> Cursor(const std::string& name) {
    return test_support::CursorBuilder(Session)
        .Engine(TVLMEngineKind::Memory)
        .Table(name)
        .Exclusive()
        .Closed();
  }
  TVLMTableData* Table(const std::string& name = "beds") {
    return Session.GetDatabaseData()->FindTableData(name);
  }
  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    const TVLMFieldDefs& fields = *Table()->FieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) names.push_back(fields.GetDef(i)->Name.str());
    return names;
  }
  std::vector<std::string> IndexNames() {
    std::vector<std::string> names;
    const TVLMIndexDefs& indexes = Table()->GetIndexManager()->IndexDefs();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) names.push_back(indexes.GetDef(i)->Name.str());
    return names;
  }

  TVLMEngineScope Engine;
  ExpressionScope Expressions;
  TVLMLocalSession Session;
};

TEST_F(DefinitionNames, RenamingAFieldRefusesAnEmptyOrTakenName) {
  const std::vector<std::string> before = FieldNames();
  struct Case {
    std::string NewName;
    int32_t Code;
  };
  const Case cases[] = {
      {"", 11965},
      {"id", 30344},            // another field's name in another case
      {kLong + "tail", 30344},  // the same 255 characters as another field's name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.NewName.size());
    EXPECT_EQ(CodeOf([&] { Cursor("beds")->RenameField("NAME", c.NewName); }), c.Code);
    EXPECT_EQ(FieldNames(), before);
  }
  Cursor("beds")->RenameField("NAME", "LABEL");
  EXPECT_EQ(FieldNames(), (std::vector<std::string>{"ID", "LABEL", kLong}));
}

TEST_F(DefinitionNames, RenamingATableRefusesAnEmptyName) {
  EXPECT_EQ(CodeOf([&] { Cursor("beds")->RenameTable(""); }), 11966);
  EXPECT_NE(Table("beds"), nullptr);
}

TEST_F(DefinitionNames, AddingAnIndexRefusesAnEmptyOrTakenName) {
  struct Case {
    std::string Name;
    int32_t Code;
  };
  const Case cases[] = {{"", 11967}, {"byid", 11968}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMIndexDef index;
    index.Name = c.Name;
    index.AssignByNames({"NAME"}, {"ASC"}, {"CASE"});
    // Through the table data, as the SQL processor's restructuring reaches it.
    EXPECT_EQ(CodeOf([&] { Table()->AddIndex(index, nullptr); }), c.Code);
    EXPECT_EQ(IndexNames(), std::vector<std::string>{"BYID"});
  }
}

}  // namespace
