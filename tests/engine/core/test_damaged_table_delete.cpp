// A damaged MEMORY table can always be deleted, with the BLOB values it held given back: one
// whose index pages were damaged after it was loaded, and one loaded with a foreign key to a
// table that no longer exists (its partner half has nothing to be dropped from).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageCache.h"
#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/engine/core/LocalCursorTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace {

using namespace localcursor_test;

class DamagedTableDelete : public ::testing::Test {
 protected:
  DamagedTableDelete() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
  }

  test_support::CursorBuilder Builder(const std::string& name) {
    return test_support::CursorBuilder(Session).Engine(TVLMEngineKind::Memory).Table(name);
  }
  std::unique_ptr<TVLMLocalCursor> Cursor(const std::string& name, bool exclusive = false) {
    return Builder(name).Exclusive(exclusive).Closed();
  }

  // Table Name: ID integer (primary index), REF integer, DOC memo; Rows (ID, REF) each with a
  // DOC value.
  void Make(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& rows) {
    auto cursor = Builder(name)
                      .Field("ID", aftInteger)
                      .Field("REF", aftInteger)
                      .Field("DOC", aftMemo)
                      .Index("PK_" + name, {"ID"}, true, true)
                      .Create();
    for (const auto& [id, ref] : rows) {
      (*cursor)->InternalInitRecord(cursor->Buffer(), true);
      TVLMVariant v;
      v.SetDataAsSignedInt32(id);
      (*cursor)->SetFieldValue(v, 0, true, nullptr);
      v.Clear();
      v.SetDataAsSignedInt32(ref);
      (*cursor)->SetFieldValue(v, 1, true, nullptr);
      TVLMStream* stream = (*cursor)->InternalCreateBlobStream(false, 2, bomWrite);
      const std::string text = "row " + std::to_string(id);
      stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
      (*cursor)->InternalCloseBLOB(2);
      (*cursor)->InternalPost(true);
      ASSERT_EQ((*cursor)->FStatusCode, 0) << (*cursor)->FStatusMessage;
    }
  }

  TVLMEngineScope Engine;
  ExpressionScope Expressions;
  TVLMLocalSession Session;
};

TEST_F(DamagedTableDelete, ATableWithDamagedIndexPagesIsDeleted) {
  const size_t blocks = BLOBValues().BlockCount();
  Make("beds", {{1, 0}, {2, 0}, {3, 0}});
  EXPECT_EQ(BLOBValues().BlockCount(), blocks + 3);
  // The index's root page is overwritten behind the table's back.
  TVLMTableData* table = Session.GetDatabaseData()->FindTableData("beds");
  ASSERT_NE(table, nullptr);
  const int32_t root = table->GetIndexManager()->IndexDefs().GetDef(0)->RootPageNo;
  ASSERT_GE(root, 0);
  TVLMPageManager& pages = *table->GetPageManager();
  TVLMPage* page = pages.GetPage(-2, root);
  std::memset(page->PageBuffer, 0xA7, page->PageSize);
  page->IsDirty = true;
  pages.PutPage(page);
  pages.ApplyChanges(-2);

  Cursor("beds")->DeleteTable(true);
  EXPECT_EQ(Session.GetDatabaseData()->FindTableData("beds"), nullptr);
  EXPECT_EQ(BLOBValues().BlockCount(), blocks);
}

TEST_F(DamagedTableDelete, ATableLoadedWithAForeignKeyToAMissingTableOpensAndIsDeleted) {
  const size_t blocks = BLOBValues().BlockCount();
  Make("plants", {{1, 0}});
  Make("seeds", {{10, 1}});
  TVLMConstraintDefForeignKey fk;
  fk.Name = "FK_SEEDS";
  fk.Pair1.Name = "plants";
  fk.OnDeleteAction = cfkaCascade;
  TVLMConstraintColumn column;
  column.FieldName = "REF";
  fk.Columns.push_back(column);
  {
    auto seeds = Cursor("seeds", true);
    seeds->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    seeds->AddForeignKey(fk);
    seeds->CloseTable();
  }
  TMemoryStream saved;
  Cursor("seeds")->SaveTableToStream(saved, acaNone, 1, 0);
  Cursor("seeds")->DeleteTable(true);
  Cursor("plants")->DeleteTable(true);
  saved.Seek(0, soBeginning);
  Cursor("seeds")->LoadTableFromStream(saved);

  EXPECT_EQ(ReadInt32Field(**Builder("seeds").Open(), 0), std::vector<int32_t>{10});
  Cursor("seeds")->DeleteTable(true);
  EXPECT_EQ(Session.GetDatabaseData()->TableDataCount(), 0);
  EXPECT_EQ(BLOBValues().BlockCount(), blocks);
}

}  // namespace
