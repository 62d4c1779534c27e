// The partner halves of foreign keys, dropped in the other tables through a local cursor of a
// session of the in-memory database: when a table is dropped and when a constraint is.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TableDefinitionTestSupport.h"
#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMEngine.h"

namespace {

using definition_test::AddForeignKeyHalf;
using definition_test::CodeOf;
using definition_test::IndexSpecs;
using definition_test::TableFixture;

using Names = std::vector<std::string>;

// Plants holds ToMaster (to Master) and is referenced by Detail's FromDetail; all three tables
// are in the in-memory database, reached by a connected session.
struct LinkedTables {
  LinkedTables() {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    TVLMDatabaseData* memory = Session.GetDatabaseData();
    Plants = Make(memory, "Plants", [](TVLMConstraintDefs& Defs) {
      AddForeignKeyHalf(Defs, false, "ToMaster", "Master", "ToMaster_Action", {"Grp"});
      AddForeignKeyHalf(Defs, true, "FromDetail_Action", "Detail", "FromDetail", {"Ref"});
    });
    Master = Make(memory, "Master", [](TVLMConstraintDefs& Defs) {
      AddForeignKeyHalf(Defs, true, "ToMaster_Action", "Plants", "ToMaster", {"Grp"});
    });
    Detail = Make(memory, "Detail", [](TVLMConstraintDefs& Defs) {
      AddForeignKeyHalf(Defs, false, "FromDetail", "PLANTS", "FromDetail_Action", {"Grp"});
    });
    for (TableFixture* table : {Plants.get(), Master.get(), Detail.get()}) {
      table->Table->RealPartnerStep = true;
    }
  }
  ~LinkedTables() {
    Plants.reset();
    Master.reset();
    Detail.reset();
    Session.SetConnected(false);
  }

  static std::unique_ptr<TableFixture> Make(
      TVLMDatabaseData* Memory, const std::string& Name,
      const std::function<void(TVLMConstraintDefs&)>& Constraints) {
    return std::make_unique<TableFixture>(IndexSpecs{}, Constraints, 512, Memory, Name);
  }

  TVLMEngineScope Engine;
  TVLMLocalSession Session;
  std::unique_ptr<TableFixture> Plants, Master, Detail;
};

TEST(TableDefinitionPartners, DeleteTableDropsThePartnersInTheOtherTables) {
  LinkedTables t;
  t.Plants->Table->DeleteTable(&t.Session, true, false);
  EXPECT_EQ(t.Plants->Constraints().GetCount(), 0);
  EXPECT_EQ(t.Master->Constraints().GetCount(), 0);
  EXPECT_EQ(t.Detail->Constraints().GetCount(), 0);
  // The auxiliary cursors are gone.
  EXPECT_EQ(t.Master->Table->OpenCount(), 0);
  EXPECT_EQ(t.Detail->Table->OpenCount(), 0);
}

TEST(TableDefinitionPartners, DeleteConstraintDropsItsPartner) {
  LinkedTables t;
  t.Plants->Cursor.FSession = &t.Session;
  t.Plants->Table->DeleteConstraint(&t.Plants->Cursor, "ToMaster", false, false);
  EXPECT_EQ(t.Plants->ConstraintNames(), Names{"FromDetail_Action"});
  EXPECT_EQ(t.Master->Constraints().GetCount(), 0);
  t.Plants->Table->DeleteConstraint(&t.Plants->Cursor, "FromDetail_Action", false, false);
  EXPECT_EQ(t.Plants->Constraints().GetCount(), 0);
  EXPECT_EQ(t.Detail->Constraints().GetCount(), 0);
  EXPECT_EQ(t.Detail->Table->OpenCount(), 0);
}

// A partner whose table is gone has nothing to be dropped: the table is deleted all the same.
TEST(TableDefinitionPartners, AMissingOtherTableHasNothingToDrop) {
  LinkedTables t;
  t.Detail.reset();  // the table referencing Plants is gone
  EXPECT_EQ(CodeOf([&] { t.Plants->Table->DeleteTable(&t.Session, true, false); }), 0);
  EXPECT_EQ(t.Master->Constraints().GetCount(), 0);
  EXPECT_EQ(t.Plants->Constraints().GetCount(), 0);
  EXPECT_EQ(CodeOf([&] { t.Master->Table->DeleteTable(&t.Session, false, false); }), 0);
}

}  // namespace
