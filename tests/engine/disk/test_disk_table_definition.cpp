// Disk tables made, opened, closed and changed through the local session and cursor: the
// refusals of each definition change, a table created over an existing name, the pages a new
// table's files get, and object IDs that stay unique across closing and opening the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMSequences.h"
#include "engine/disk/VLMDBHeader.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableListFile.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using disk_test::TableFile;
using test_support::BuiltCursor;
using test_support::CodeOf;

// The items of the file's table list, read from a page manager of its own (the file closed).
std::vector<TVLMTableListItem> ListedTables(const std::string& fileName) {
  auto manager = disk_test::OpenDatabase(PosixFileSystem(), fileName);
  TVLMSystemDirectory directory(*manager);
  directory.LoadDirectory();
  TVLMTableListFile list(*manager);
  list.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
  list.Load();
  return list.Items();
}

class DiskTableDefinition : public ::testing::Test {
 protected:
  TableFile File{"definition"};
};

// ---- Refusals ------------------------------------------------------------------------------------

// Each row: what is set up (cursors left open as the row needs), the operation, its code.
TEST_F(DiskTableDefinition, EachRefusalHasItsCode) {
  auto session = File.Connect();
  auto other = File.Connect();  // another session of the process
  TableFile::Plants(*session).Create();
  {
    // Master with the foreign key of Detail (ON DELETE CASCADE) referencing it.
    TableFile::Plants(*session, "Master").Create();
    auto detail = TableFile::Plants(*session, "Detail").Exclusive().Create();
    TVLMConstraintDefForeignKey key;
    key.Name = "ToMaster";
    key.Pair1.Name = "Master";
    key.OnDeleteAction = cfkaCascade;
    TVLMConstraintColumn column;
    column.FieldName = "Qty";
    key.Columns.push_back(column);
    (*detail)->AddForeignKey(key);
  }
  auto plants = [&](TVLMLocalSession& s) { return TableFile::Plants(s); };
  auto closed = [&](TVLMLocalSession& s, const std::string& name = "Plants") {
    return TableFile::Plants(s, name).Closed();
  };
  auto table = [&](BuiltCursor& c) { return static_cast<TVLMDiskTableData*>(c->TableData()); };
  struct Row {
    const char* Name;
    std::function<void()> Operation;
    int32_t Code;
  };
  const std::vector<Row> rows = {
      {"create without fields",
       [&] {
         TVLMFieldDefs none;
         closed(*session)->CreateTable(&none, nullptr, nullptr);
       },
       10025},
      {"create over an open table",
       [&] {
         auto open = plants(*session).Open();
         plants(*session).Create();
       },
       10779},
      {"delete an open table",
       [&] {
         auto open = plants(*session).Open();
         closed(*session)->DeleteTable(false);
       },
       10782},
      {"empty an open table",
       [&] {
         auto open = plants(*session).Open();
         closed(*session)->EmptyTable();
       },
       10785},
      {"rename an open table",
       [&] {
         auto open = plants(*session).Open();
         closed(*session)->RenameTable("Trees");
       },
       10789},
      {"delete a missing table", [&] { closed(*session, "Nope")->DeleteTable(false); }, 10780},
      {"rename a missing table", [&] { closed(*session, "Nope")->RenameTable("Trees"); }, 10791},
      {"open a missing table",
       [&] { closed(*session, "Nope")->OpenTableByFieldDefs(nullptr, nullptr, nullptr); }, 10797},
      {"rename to a listed name", [&] { closed(*session)->RenameTable("MASTER"); }, 11490},
      {"rename to itself in other case", [&] { closed(*session)->RenameTable("PLANTS"); }, 11490},
      {"empty a table with delete actions on it", [&] { closed(*session, "Master")->EmptyTable(); },
       11493},
      {"empty inside a transaction",
       [&] {
         session->StartTransaction();
         const int32_t code = CodeOf([&] { closed(*session)->EmptyTable(); });
         session->Rollback();
         if (code != 0) throw EVLMException(code, "");
       },
       10836},
      {"rename a field of a table opened shared",
       [&] {
         auto open = plants(*session).Open();
         table(*open)->RenameField(open->get(), "Qty", "Count");
       },
       10804},
      {"rename a field inside a transaction",
       [&] {
         auto open = plants(*session).Exclusive().Open();
         session->StartTransaction();
         const int32_t code =
             CodeOf([&] { table(*open)->RenameField(open->get(), "Qty", "Count"); });
         session->Rollback();
         if (code != 0) throw EVLMException(code, "");
       },
       10837},
      {"add an index to a table opened shared",
       [&] {
         auto open = plants(*session).Open();
         TVLMIndexDef index;
         index.Name = "ByQty";
         index.AssignByNames({"Qty"}, {"ASC"}, {"CASE"});
         (*open)->AddIndex(index);
       },
       10609},
      {"add an index inside a transaction",
       [&] {
         auto open = plants(*session).Exclusive().Open();
         session->StartTransaction();
         TVLMIndexDef index;
         index.Name = "ByQty";
         index.AssignByNames({"Qty"}, {"ASC"}, {"CASE"});
         const int32_t code = CodeOf([&] { (*open)->AddIndex(index); });
         session->Rollback();
         if (code != 0) throw EVLMException(code, "");
       },
       10834},
      {"drop an index of a table opened shared",
       [&] {
         auto open = plants(*session).Open();
         (*open)->DeleteIndex("ByName");
       },
       10610},
      {"drop an index inside a transaction",
       [&] {
         auto open = plants(*session).Exclusive().Open();
         session->StartTransaction();
         const int32_t code = CodeOf([&] { (*open)->DeleteIndex("ByName"); });
         session->Rollback();
         if (code != 0) throw EVLMException(code, "");
       },
       10835},
      {"drop every index of a table opened shared",
       [&] {
         auto open = plants(*session).Open();
         (*open)->DeleteAllIndexes();
       },
       10611},
      {"open shared what another session opened exclusively",
       [&] {
         auto open = plants(*session).Exclusive().Open();
         plants(*other).Open();
       },
       10810},
      {"open exclusively what another session opened exclusively",
       [&] {
         auto open = plants(*session).Exclusive().Open();
         plants(*other).Exclusive().Open();
       },
       10810},
      {"open without a session",
       [&] {
         auto open = plants(*session).Open();
         auto orphan = closed(*session);
         orphan->FSession = nullptr;
         table(*open)->OpenTable(orphan.get());
       },
       10669},
      {"close the last cursor with a read lock left",
       [&] {
         auto open = plants(*session).Open();
         TVLMTableData* data = (*open)->TableData();
         data->LockTableForRead(session->SessionID);
         (*open)->CloseTable();
       },
       11246},
      {"rename without a cursor",
       [&] {
         auto open = plants(*session).Open();
         TVLMDiskTableData* data = table(*open);
         (*open)->CloseTable();
         data->RenameTable(nullptr, "Trees");
       },
       11506},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(CodeOf(row.Operation), row.Code);
    EXPECT_FALSE(session->GetInTransaction());
  }
  // Nothing was changed by the refusals.
  TableFile::Reopen(*session);
  auto open = plants(*session).Open();
  EXPECT_EQ((*open)->GetRecordCount(), 0);
  EXPECT_EQ((*open)->GetIndexDefs()->GetCount(), 2);
  EXPECT_EQ((*open)->FFieldDefs->GetDef(2)->Name.str(), "Qty");
  open.reset();
  File.ExpectConsistent(*session);
}

// ---- Creating over an existing table ----------------------------------------------------------

TEST_F(DiskTableDefinition, CreatingOverAnExistingNameReplacesTheTable) {
  auto session = File.Connect();
  {
    auto plants = TableFile::Plants(*session).Create();
    for (int32_t id = 1; id <= 50; ++id)
      ASSERT_EQ(TableFile::Insert(**plants, id, "p" + std::to_string(id)), 0);
  }
  const int32_t pagesBefore = session->GetTotalPageCount();
  const std::vector<TVLMTableListItem> before = ListedTables(File.Name());
  // Another shape under the name in other case: the old rows, indexes and files go.
  auto replaced = test_support::CursorBuilder(*session)
                      .Engine(TVLMEngineKind::Disk)
                      .Table("PLANTS")
                      .Field("Code", aftString, 8)
                      .Create();
  EXPECT_EQ((*replaced)->GetRecordCount(), 0);
  EXPECT_EQ((*replaced)->FFieldDefs->GetCount(), 1);
  EXPECT_EQ((*replaced)->GetIndexDefs()->GetCount(), 0);
  replaced.reset();
  TableFile::Reopen(*session);
  const std::vector<TVLMTableListItem> after = ListedTables(File.Name());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Name.str(), "PLANTS");
  // The new table's files took the lowest free pages: the old table's, freed first.
  EXPECT_EQ(after[0].MetadataFirstPageNo, before[0].MetadataFirstPageNo);
  EXPECT_LE(session->GetTotalPageCount(), pagesBefore);
  File.ExpectConsistent(*session);
}

// ---- The pages of a new table's files ---------------------------------------------------------

// A new database holds pages 0 to 5: the first PFS, GAM and SGAM pages, the system directory,
// the session-slot file and the table list. A table's four files are made in the order of its
// list item, each on the lowest free page: metadata, most-updated, PFS-map, table-locks. Its ID
// is the number of tables listed after it joined (so a table made after a deletion shares the ID
// of the last table listed).
TEST_F(DiskTableDefinition, ANewTablesFilesTakeTheLowestFreePagesInTheirOrder) {
  auto session = File.Connect();
  auto create = [&](const std::string& name) {
    auto cursor = test_support::CursorBuilder(*session).Engine(TVLMEngineKind::Disk).Table(name).Closed();
    TVLMFieldDefs fields;
    TVLMIndexDefs none;
    test_support::CursorBuilder(*session).Field("Id", aftInteger).BuildDefinitions(fields, none);
    cursor->CreateTable(&fields, nullptr, nullptr);
  };
  create("A");
  create("B");
  {
    auto cursor = test_support::CursorBuilder(*session).Engine(TVLMEngineKind::Disk).Table("A").Closed();
    cursor->DeleteTable(false);
  }
  create("C");
  session->SetConnected(false);
  struct Expected {
    const char* Name;
    int32_t TableID, Metadata, MostUpdated, PFSMap, TableLocks;
  };
  const Expected expected[] = {{"B", 2, 10, 11, 12, 13}, {"C", 2, 6, 7, 8, 9}};
  const std::vector<TVLMTableListItem> items = ListedTables(File.Name());
  ASSERT_EQ(items.size(), 2u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(items[i].Name.str(), expected[i].Name);
    EXPECT_EQ(items[i].TableID, expected[i].TableID);
    EXPECT_EQ(items[i].MetadataFirstPageNo, expected[i].Metadata);
    EXPECT_EQ(items[i].MostUpdatedFirstPageNo, expected[i].MostUpdated);
    EXPECT_EQ(items[i].PFSMapFirstPageNo, expected[i].PFSMap);
    EXPECT_EQ(items[i].TableLocksFirstPageNo, expected[i].TableLocks);
  }
  auto manager = disk_test::OpenDatabase(PosixFileSystem(), File.Name());
  EXPECT_EQ(manager->GetPageCount(), 14);
  disk_test::ExpectConsistentDatabase(*manager);
}

// ---- Object IDs --------------------------------------------------------------------------------

// Every object ID a table's definitions hold: fields, indexes, constraints, sequences.
std::vector<int32_t> ObjectIdsOf(TVLMLocalCursor& Cursor) {
  std::vector<int32_t> ids;
  TVLMTableData& table = *Cursor.TableData();
  for (int32_t i = 0; i < table.FieldDefs()->GetCount(); ++i)
    ids.push_back(table.FieldDefs()->GetDef(i)->ObjectId);
  for (int32_t i = 0; i < table.GetIndexDefs()->GetCount(); ++i)
    ids.push_back(table.GetIndexDefs()->GetDef(i)->ObjectId);
  const TVLMConstraintDefs& constraints = table.ConstraintManager()->ConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) ids.push_back(constraints.GetDef(i)->ObjectId);
  const TVLMSequenceDefs& sequences = table.SequenceManager()->SequenceDefs;
  for (int32_t i = 0; i < sequences.GetCount(); ++i) ids.push_back(sequences.GetDef(i)->ObjectId);
  return ids;
}

// Tables made in turn, the file closed and opened between them (and once with the header's last
// object ID lowered, as a file that did not keep it would have it): no ID is handed out twice.
TEST_F(DiskTableDefinition, ObjectIDsStayUniqueAcrossOpeningTheFile) {
  std::set<int32_t> seen;
  std::vector<std::string> names;
  for (int32_t round = 0; round < 3; ++round) {
    auto session = File.Connect();
    // Loading the tables made before raises the generator past their IDs.
    for (const std::string& name : names) TableFile::Plants(*session, name).Open();
    const std::string name = "T" + std::to_string(round);
    auto cursor = TableFile::Plants(*session, name)
                      .Field("Serial", aftAutoInc)
                      .Create();
    for (int32_t id : ObjectIdsOf(**cursor)) {
      EXPECT_GT(id, 0);
      EXPECT_TRUE(seen.insert(id).second) << "object ID " << id << " handed out twice";
    }
    names.push_back(name);
    cursor.reset();
    File.ExpectConsistent(*session);
    session->SetConnected(false);
    if (round == 1) {
      // The header forgets its last object ID.
      auto manager = disk_test::OpenDatabase(PosixFileSystem(), File.Name());
      VLMSetLastObjectID(manager->MutableHeader(), 0);
      manager->SaveDBHeader();
      manager->CloseDatabase();
    }
  }
}

}  // namespace
