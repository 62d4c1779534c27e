// The base definition changes of a table: the open checks, dropping a table with and without
// foreign keys, renaming tables and fields, dropping constraints, and adding, dropping, emptying
// and finding indexes with the primary-key and unique constraints they stand for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableDefinitionTestSupport.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/support/EngineErrors.h"

namespace {

using definition_test::AddForeignKeyHalf;
using definition_test::AddKeyConstraint;
using definition_test::CodeOf;
using definition_test::FillIndexDef;
using definition_test::IndexSpec;
using definition_test::IndexSpecs;
using definition_test::TableFixture;

using Names = std::vector<std::string>;
using test_support::MessageOf;

std::string Raised(const std::string& Message, int32_t Code) {
  return Message + " - Native error: " + std::to_string(Code);
}

// ---- Open checks ------------------------------------------------------------------------

TEST(TableDefinitionChanges, OperationsOnAnOpenTableAreRefused) {
  TableFixture f(IndexSpecs{{"ById", {"Id"}}});
  f.Insert(1, "a", 1);
  TVLMMemoryStream stream;
  struct Case {
    const char* Label;
    std::function<void()> Run;
    int32_t Code;
    const char* Message;
  };
  const Case cases[] = {
      {"empty", [&] { f.Table->EmptyTable(&f.Cursor); }, 10072,
       "Cannot delete table 'Plants'. Table is open by another dataset"},
      {"rename", [&] { f.Table->RenameTable(&f.Cursor, "Trees"); }, 10150,
       "Cannot rename table 'Plants'. Table is open by another dataset"},
      {"load", [&] { f.Table->LoadTableFromStream(&f.Cursor, stream); }, 10152,
       "Cannot load table 'Plants'. Table is open by another dataset"},
      {"save", [&] { f.Table->SaveTableToStream(&f.Cursor, stream, acaNone, 0, 0); }, 10153,
       "Cannot save table 'Plants'. Table is open by another dataset"},
      {"delete", [&] { f.Table->DeleteTable(nullptr, false, false); }, 20017,
       "Cannot delete table 'Plants'. Table is open by another dataset"},
  };
  // The asking cursor counts: the table is open as soon as any cursor has it.
  f.Table->OpenTable(&f.Cursor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(MessageOf(c.Run), Raised(c.Message, c.Code));
  }
  EXPECT_EQ(f.Table->TableName, "Plants");
  EXPECT_EQ(f.IdsInOrder("ById"), (std::vector<int32_t>{1}));
  // Dropping may be told to ignore open cursors.
  EXPECT_EQ(CodeOf([&] { f.Table->DeleteTable(nullptr, false, true); }), 0);

  f.Table->CloseTable(&f.Cursor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(CodeOf(c.Run), 0);
  }
  EXPECT_EQ(f.Table->TableName, "Trees");
}

TEST(TableDefinitionChanges, EmptyTableEmptiesEveryIndexUnderTheCursorsSession) {
  TableFixture f(IndexSpecs{{"ById", {"Id"}}, {"ByName", {"Name"}}});
  for (int32_t id = 1; id <= 40; ++id) f.Insert(id, "n" + std::to_string(id), id % 3);
  ASSERT_GT(f.Table->Store->GetPageCount(), 2);

  // Without a cursor the work is session -2's.
  f.Table->EmptyTable(nullptr);
  EXPECT_NE(f.Table->Pages->DirtyList(-2), nullptr);
  for (const char* index : {"ById", "ByName"}) {
    EXPECT_EQ(f.Indexes().IndexDefs().GetIndexDefByName(index)->RootPageNo, -1) << index;
  }
  f.Table->Pages->ApplyChanges(-2);
  EXPECT_EQ(f.Table->Store->GetPageCount(), 0);

  // The indexes grow again from the next record on.
  f.Insert(7, "x", 0);
  EXPECT_EQ(f.IdsInOrder("ById"), (std::vector<int32_t>{7}));
}

// ---- Dropping a table -------------------------------------------------------------------

// Plants holds a key to Master, is referenced by Detail, references itself, and has a NOT NULL.
void LinkedConstraints(TVLMConstraintDefs& Defs) {
  AddForeignKeyHalf(Defs, false, "ToMaster", "Master", "ToMaster_Action", {"Grp"});
  AddForeignKeyHalf(Defs, true, "FromDetail_Action", "Detail", "FromDetail", {"Ref"});
  AddForeignKeyHalf(Defs, false, "ToSelf", "PLANTS", "ToSelf_Action", {"Grp"});
  AddForeignKeyHalf(Defs, true, "ToSelf_Action", "plants", "ToSelf", {"Grp"});
  TVLMConstraintDefNotNull* notNull = Defs.AddNotNull();
  notNull->Name = "IdSet";
  notNull->FieldPair.Name = "Id";
}

TEST(TableDefinitionChanges, DeleteTableWithForeignKeys) {
  TVLMBaseSession session;
  // Refused unless foreign keys are ignored; nothing is touched then.
  {
    TableFixture f({}, LinkedConstraints);
    EXPECT_EQ(MessageOf([&] { f.Table->DeleteTable(&session, false, false); }),
              Raised("Cannot delete table 'Plants' - foreign key constraint(s) violated", 11481));
    EXPECT_TRUE(f.Table->Partners.empty());
    EXPECT_EQ(f.Constraints().GetCount(), 5);
  }
  // With a session: the partner halves in the other tables go (the self-reference is skipped),
  // then this table's halves; other constraints stay.
  {
    TableFixture f({}, LinkedConstraints);
    TableFixture master({}, [](TVLMConstraintDefs& Defs) {
      AddForeignKeyHalf(Defs, true, "ToMaster_Action", "Plants", "ToMaster", {"Grp"});
    });
    f.Table->Others["MASTER"] = master.Table.get();
    f.Table->DeleteTable(&session, true, false);
    ASSERT_EQ(f.Table->Partners.size(), 2u);
    EXPECT_EQ(f.Table->Partners[0].Session, &session);
    EXPECT_EQ(f.Table->Partners[0].OtherTable, "Master");
    EXPECT_EQ(f.Table->Partners[0].Partner, "ToMaster_Action");
    EXPECT_EQ(f.Table->Partners[1].OtherTable, "Detail");
    EXPECT_EQ(f.Table->Partners[1].Partner, "FromDetail");
    EXPECT_EQ(f.ConstraintNames(), Names{"IdSet"});
    EXPECT_FALSE(f.Constraints().HasForeignKeys());
    EXPECT_FALSE(f.Constraints().HasForeignKeyActions());
    EXPECT_EQ(master.Constraints().GetCount(), 0);
    EXPECT_TRUE(master.Table->Partners.empty());  // the partner skipped its own partner step
  }
  // Without a session no other table is reached.
  {
    TableFixture f({}, LinkedConstraints);
    f.Table->DeleteTable(nullptr, true, false);
    EXPECT_TRUE(f.Table->Partners.empty());
    EXPECT_EQ(f.ConstraintNames(), Names{"IdSet"});
  }
  // A partner that cannot be dropped stops the drop: partners dropped before stay dropped,
  // this table keeps its halves.
  {
    TableFixture f({}, LinkedConstraints);
    f.Table->FailPartnerCall = 2;
    EXPECT_EQ(CodeOf([&] { f.Table->DeleteTable(&session, true, false); }), 99020);
    EXPECT_EQ(f.Constraints().GetCount(), 5);
  }
  // A table without foreign keys is dropped whatever the flags.
  {
    TableFixture f;
    EXPECT_EQ(CodeOf([&] { f.Table->DeleteTable(&session, false, false); }), 0);
  }
}

// ---- Renames ----------------------------------------------------------------------------

TEST(TableDefinitionChanges, RenameTableRenamesTheForeignKeyReferences) {
  TableFixture linked({}, [](TVLMConstraintDefs& Defs) {
    AddForeignKeyHalf(Defs, false, "ToSelf", "Plants", "ToSelf_Action", {"Grp"});
  });
  linked.Table->RenameTable(nullptr, "Trees");
  EXPECT_EQ(linked.Table->TableName, "Trees");
  EXPECT_EQ(linked.Table->Renames, Names{"Plants>Trees"});

  TableFixture plain;
  plain.Table->RenameTable(nullptr, "Trees");
  EXPECT_EQ(plain.Table->TableName, "Trees");
  EXPECT_TRUE(plain.Table->Renames.empty());
}

TEST(TableDefinitionChanges, RenameFieldRefusals) {
  auto constraints = [](TVLMConstraintDefs& Defs) {
    AddForeignKeyHalf(Defs, false, "ToMaster", "Master", "ToMaster_Action", {"Id"});
  };
  // "Name" is the second column of an index that is not the cursor's.
  TableFixture f(IndexSpecs{{"ById", {"Grp"}}, {"ByGrpName", {"Grp", "Name"}}}, constraints);
  f.Cursor.SetIndexName("ById");
  struct Case {
    std::string OldName, NewName;
    int32_t Code;
    std::string Message;
  };
  const Case cases[] = {
      {"Missing", "X", 30343, "Field 'Missing' not found"},
      {"Note", "name", 30344, "Cannot rename field 'Note'. Field 'name' already exists"},
      {"name", "Title", 11489,
       "Cannot rename field 'name' in table 'Plants' - index 'ByGrpName' includes this field"},
      {"ID", "Key", 11488,
       "Cannot rename field 'ID' in table 'Plants' - foreign key 'ToMaster' includes this field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.OldName);
    EXPECT_EQ(MessageOf([&] { f.Table->RenameField(&f.Cursor, c.OldName, c.NewName); }),
              Raised(c.Message, c.Code));
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < f.Table->FieldDefs()->GetCount(); ++i)
    names.push_back(f.Table->FieldDefs()->GetDef(i)->Name.str());
  EXPECT_EQ(names, (Names{"Id", "Name", "Grp", "Note"}));
}

TEST(TableDefinitionChanges, RenameFieldKeepsTheConstraintsOfTheFieldLinkable) {
  TableFixture f({}, [](TVLMConstraintDefs& Defs) {
    TVLMConstraintDefNotNull* notNull = Defs.AddNotNull();
    notNull->FieldPair.Name = "Note";
    TVLMConstraintDefCheck* check = Defs.AddCheck();
    check->Name = "NotePresent";
    check->FieldPair.Name = "note";
  });
  const int32_t fieldID = f.Table->FieldDefs()->GetDef(3)->ObjectId;
  f.Table->RenameField(&f.Cursor, "NOTE", "Remark");
  EXPECT_EQ(f.Table->FieldDefs()->GetDef(3)->Name.str(), "Remark");
  EXPECT_EQ(f.Table->FieldDefs()->GetDef(3)->ObjectId, fieldID);
  for (int32_t i = 0; i < 2; ++i) {
    const auto& def = static_cast<const TVLMConstraintDefNotNull&>(*f.Constraints().GetDef(i));
    EXPECT_EQ(def.FieldPair.Name.str(), "Remark");
    EXPECT_EQ(def.FieldPair.ObjectId, fieldID);
  }
  // Opening the table from its stored definitions links the constraints again, by name.
  EXPECT_EQ(CodeOf([&] { f.Table->ConstraintManager()->LinkObjectIds(); }), 0);
}

// ---- Indexes ----------------------------------------------------------------------------

TEST(TableDefinitionChanges, AddIndexAddsTheConstraintItStandsFor) {
  struct Case {
    const char* Label;
    IndexSpec Spec;
    bool KeepConstraints;
    TVLMConstraintType Expected;  // ctFKAction: none
  };
  const Case cases[] = {
      {"plain", {"ByName", {"Name"}}, false, ctFKAction},
      {"unique", {"ByName", {"Name"}, true}, false, ctUnique},
      {"primary", {"ByName", {"Name"}, true, true}, false, ctPK},
      {"temporary unique", {"ByName", {"Name"}, true, false, true}, false, ctFKAction},
      {"unique, cursor keeps constraints", {"ByName", {"Name"}, true}, true, ctFKAction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TableFixture f(IndexSpecs{{"ById", {"Id"}}});
    for (int32_t id : {5, 3, 9}) f.Insert(id, "n" + std::to_string(10 - id), 0);
    f.Cursor.FKeepConstraints = c.KeepConstraints;
    f.Cursor.FCurrentRecordID = TVLMRecordID{7, 1};
    f.Cursor.FBOF = true;
    TVLMIndexDef def;
    FillIndexDef(def, c.Spec);
    f.Table->AddIndex(def, &f.Cursor);
    f.Table->Pages->ApplyChanges(0);

    EXPECT_EQ(f.IndexNames(), (Names{"ById", "ByName"}));
    EXPECT_EQ(def.ObjectId, f.IndexID("ByName"));
    // The records stored so far have their entries.
    EXPECT_EQ(f.IdsInOrder("ByName"), (std::vector<int32_t>{9, 5, 3}));
    EXPECT_EQ(f.Cursor.FCurrentRecordID.PageNo, 7u);
    EXPECT_EQ(f.Cursor.FCurrentRecordID.PageItemNo, 1u);
    EXPECT_TRUE(f.Cursor.FBOF);
    if (c.Expected == ctFKAction) {
      EXPECT_EQ(f.Constraints().GetCount(), 0);
    } else {
      ASSERT_EQ(f.Constraints().GetCount(), 1);
      const auto& key = static_cast<const TVLMConstraintDefUnique&>(*f.Constraints().GetDef(0));
      EXPECT_EQ(key.GetConstraintType(), c.Expected);
      EXPECT_EQ(key.Name.str(), "ByName");
      EXPECT_EQ(key.IndexPair.ObjectId, def.ObjectId);
      ASSERT_EQ(key.Columns.size(), 1u);
      EXPECT_EQ(key.Columns[0].FieldObjectId, f.Table->FieldDefs()->GetDef(1)->ObjectId);
    }
  }
}

// Pk (Id) primary with its ctPK, UName (Name) unique with its ctUnique, ByGrp plain, and a NOT
// NULL; 30 records.
struct KeyedTable : TableFixture {
  KeyedTable()
      : TableFixture(
            IndexSpecs{{"Pk", {"Id"}, true, true}, {"UName", {"Name"}, true}, {"ByGrp", {"Grp"}}},
            [](TVLMConstraintDefs& Defs) {
              AddKeyConstraint(Defs, true, "Pk", {"Id"});
              AddKeyConstraint(Defs, false, "UName", {"Name"});
              TVLMConstraintDefNotNull* notNull = Defs.AddNotNull();
              notNull->Name = "GrpSet";
              notNull->FieldPair.Name = "Grp";
            }) {
    for (int32_t id = 1; id <= 30; ++id) Insert(id, "n" + std::to_string(100 - id), id % 4);
  }
};

TEST(TableDefinitionChanges, DeleteIndexRemovesTheConstraintOfTheIndex) {
  // With a cursor: the index and its constraint go, the other ones stay.
  {
    KeyedTable f;
    f.Table->DeleteIndex(f.IndexID("UName"), &f.Cursor);
    EXPECT_EQ(f.IndexNames(), (Names{"Pk", "ByGrp"}));
    EXPECT_EQ(f.ConstraintNames(), (Names{"Pk", "GrpSet"}));
    EXPECT_FALSE(f.Table->Pages->HasPendingChanges());  // the drop is applied
    EXPECT_EQ(f.IdsInOrder("ByGrp").size(), 30u);
  }
  // Without a cursor, or for a cursor that keeps constraints, only the index goes.
  for (bool withCursor : {false, true}) {
    SCOPED_TRACE(withCursor);
    KeyedTable f;
    f.Cursor.FKeepConstraints = true;
    f.Table->DeleteIndex(f.IndexID("Pk"), withCursor ? &f.Cursor : nullptr);
    EXPECT_EQ(f.IndexNames(), (Names{"UName", "ByGrp"}));
    EXPECT_EQ(f.ConstraintNames(), (Names{"Pk", "UName", "GrpSet"}));
  }
  // Every index, in order, with every page.
  {
    KeyedTable f;
    f.Table->DeleteAllIndexes(&f.Cursor);
    EXPECT_TRUE(f.IndexNames().empty());
    EXPECT_EQ(f.ConstraintNames(), Names{"GrpSet"});
    EXPECT_EQ(f.Table->Store->GetPageCount(), 0);
  }
  // An unknown index: 20018, nothing changes.
  {
    KeyedTable f;
    EXPECT_EQ(CodeOf([&] { f.Table->DeleteIndex(12345, &f.Cursor); }), 20018);
    EXPECT_EQ(f.IndexNames().size(), 3u);
    EXPECT_EQ(f.Constraints().GetCount(), 3);
  }
}

TEST(TableDefinitionChanges, EmptyIndexLeavesTheOtherIndexes) {
  KeyedTable f;
  f.Table->EmptyIndex(f.IndexID("UName"), 0);
  f.Table->Pages->ApplyChanges(0);
  EXPECT_EQ(f.Indexes().IndexDefs().GetIndexDefByName("UName")->RootPageNo, -1);
  EXPECT_TRUE(f.IdsInOrder("UName").empty());
  EXPECT_EQ(f.IdsInOrder("Pk").size(), 30u);
  f.Insert(31, "new", 1);
  EXPECT_EQ(f.IdsInOrder("UName"), (std::vector<int32_t>{31}));

  f.Table->EmptyAllIndexes(0);
  f.Table->Pages->ApplyChanges(0);
  EXPECT_EQ(f.Table->Store->GetPageCount(), 0);
  EXPECT_EQ(f.IndexNames().size(), 3u);
}

TEST(TableDefinitionChanges, FindIndex) {
  TableFixture f(IndexSpecs{{"ById", {"Id"}}, {"ByGrpName", {"Grp", "Name"}}});
  EXPECT_EQ(f.Table->FindIndex(&f.Cursor, {"grp", "NAME"}, {"ASC", ""}, {"", "CASE"}), "ByGrpName");
  EXPECT_EQ(f.Table->FindIndex(&f.Cursor, {"Grp"}, {""}, {""}), "ByGrpName");
  EXPECT_EQ(f.Table->FindIndex(&f.Cursor, {"Name"}, {""}, {""}), "");
  EXPECT_EQ(f.Table->FindIndex(&f.Cursor, {"Id"}, {"DESC"}, {""}), "");
  EXPECT_EQ(CodeOf([&] { f.Table->FindIndex(&f.Cursor, {"Id"}, {}, {""}); }), 10276);
  EXPECT_EQ(MessageOf([&] { f.Table->FindOrCreateIndex(&f.Cursor, {"Id"}, {""}, {""}); }),
            Raised("Error - operation is not supported", 11392));
}

// ---- Dropping constraints ---------------------------------------------------------------

TEST(TableDefinitionChanges, DeleteConstraint) {
  TVLMBaseSession session;
  // Unknown name.
  {
    KeyedTable f;
    EXPECT_EQ(MessageOf([&] { f.Table->DeleteConstraint(&f.Cursor, "Nope", false, false); }),
              Raised("Error - constraint 'Nope' does not exist in table 'Plants'", 11482));
  }
  // A NOT NULL, named in another case: only the definition goes.
  {
    KeyedTable f;
    f.Table->DeleteConstraint(&f.Cursor, "grpset", false, false);
    EXPECT_EQ(f.ConstraintNames(), (Names{"Pk", "UName"}));
    EXPECT_EQ(f.IndexNames().size(), 3u);
  }
  // A foreign key drops its partner first (the cursor's session), unless told to skip it; a
  // partner that cannot be dropped keeps the key.
  {
    TableFixture f({}, LinkedConstraints);
    f.Cursor.FSession = &session;
    f.Table->FailPartnerCall = 1;
    EXPECT_EQ(CodeOf([&] { f.Table->DeleteConstraint(&f.Cursor, "ToMaster", false, false); }),
              99020);
    EXPECT_EQ(f.Constraints().GetCount(), 5);
    f.Table->FailPartnerCall = 0;
    f.Table->DeleteConstraint(&f.Cursor, "ToMaster", false, false);
    ASSERT_EQ(f.Table->Partners.size(), 2u);
    EXPECT_EQ(f.Table->Partners[1].Session, &session);
    EXPECT_EQ(f.Table->Partners[1].OtherTable, "Master");
    EXPECT_EQ(f.Table->Partners[1].Partner, "ToMaster_Action");
    f.Table->DeleteConstraint(&f.Cursor, "FromDetail_Action", false, true);
    EXPECT_EQ(f.Table->Partners.size(), 2u);
    EXPECT_EQ(f.ConstraintNames(), (Names{"ToSelf", "ToSelf_Action", "IdSet"}));
  }
  // A self-reference: the partner step drops the action from this very table, and the key is
  // found again afterwards.
  {
    TableFixture f({}, LinkedConstraints);
    f.Table->Others["PLANTS"] = f.Table.get();
    f.Table->DeleteConstraint(&f.Cursor, "ToSelf", false, false);
    EXPECT_EQ(f.ConstraintNames(), (Names{"ToMaster", "FromDetail_Action", "IdSet"}));
  }
}

// Plants' primary key Pk is referenced by the keys of two detail tables.
struct ReferencedTable : KeyedTable {
  ReferencedTable() {
    AddForeignKeyHalf(Constraints(), true, "D1Key_Action", "Detail1", "D1Key", {"Ref"});
    AddForeignKeyHalf(Constraints(), true, "D2Key_Action", "Detail2", "D2Key", {"Ref"});
    for (int32_t i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i + 1);
      Details.push_back(std::make_unique<TableFixture>(IndexSpecs{}, [n](TVLMConstraintDefs& Defs) {
        AddForeignKeyHalf(Defs, false, "D" + n + "Key", "Plants", "D" + n + "Key_Action", {"Grp"});
      }));
      Table->Others["DETAIL" + n] = Details.back()->Table.get();
    }
  }
  std::vector<std::unique_ptr<TableFixture>> Details;
};

TEST(TableDefinitionChanges, DeletePrimaryKeyConstraint) {
  // Referenced: refused unless references are ignored.
  {
    ReferencedTable f;
    EXPECT_EQ(MessageOf([&] { f.Table->DeleteConstraint(&f.Cursor, "Pk", false, false); }),
              Raised("Cannot delete constraint primary key 'Pk' in table 'Plants' - foreign key(s) "
                     "referencing this table exists",
                     11483));
    EXPECT_EQ(f.Constraints().GetCount(), 5);
    EXPECT_EQ(f.IndexNames().size(), 3u);
  }
  // Ignored: both actions go with the keys of both detail tables, then the primary index and
  // with it the key.
  {
    ReferencedTable f;
    f.Table->DeleteConstraint(&f.Cursor, "PK", true, false);
    EXPECT_EQ(f.ConstraintNames(), (Names{"UName", "GrpSet"}));
    EXPECT_EQ(f.IndexNames(), (Names{"UName", "ByGrp"}));
    ASSERT_EQ(f.Table->Partners.size(), 2u);
    EXPECT_EQ(f.Table->Partners[0].Partner, "D1Key");
    EXPECT_EQ(f.Table->Partners[1].Partner, "D2Key");
    for (const auto& detail : f.Details) EXPECT_EQ(detail->Constraints().GetCount(), 0);
  }
  // Without a cursor the index drop keeps constraints; the key asked for goes all the same.
  {
    KeyedTable f;
    f.Table->DeleteConstraint(nullptr, "Pk", false, false);
    EXPECT_EQ(f.ConstraintNames(), (Names{"UName", "GrpSet"}));
    EXPECT_EQ(f.IndexNames(), (Names{"UName", "ByGrp"}));
  }
}

}  // namespace
