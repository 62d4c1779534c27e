// A table creation that fails at any write leaves no table behind: the database file's writes
// fail one at a time (the n-th write of the creation, n = 1, 2, ... until a creation gets
// through), and after each failure the table is not there, no page is leaked or half-made (the
// consistency checker), and the next definition change commits nothing of the failed one.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FaultFile.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using disk_test::TableFile;

// The table of the creation: fields, a primary index, a unique constraint, an autoincrement
// field (its sequence) and a foreign key on another table.
void CreateSeeds(TVLMLocalSession& Session) {
  auto cursor = TableFile::Plants(Session, "Seeds").Field("Serial", aftAutoInc).Closed();
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TableFile::Plants(Session, "Seeds")
      .Field("Serial", aftAutoInc)
      .BuildDefinitions(fields, indexes);
  TVLMConstraintDefs constraints;
  TVLMConstraintDefForeignKey* key = constraints.AddFK();
  key->Name = "ToPlants";
  key->Pair1.Name = "Plants";
  TVLMConstraintColumn column;
  column.FieldName = "Qty";
  key->Columns.push_back(column);
  cursor->CreateTable(&fields, &indexes, &constraints);
}

// Writes fail (the commit's pages put back), and flushes fail (the commit's pages written).
class DiskTableCreateFaults : public ::testing::TestWithParam<TFaultOp> {};

TEST_P(DiskTableCreateFaults, AFailedCreationLeavesNoTableAndNothingHalfMade) {
  const TFaultOp op = GetParam();
  TFaultFileSystem faulty(PosixFileSystem());
  TFaultFile* file = nullptr;
  faulty.OnFile = [&](TFaultFile& made) {
    if (!test_support::FaultFileSystem::IsSideFile(made.Name())) file = &made;  // not the journal
  };
  TableFile database("createfaults", faulty);
  auto session = database.Connect();
  ASSERT_NE(file, nullptr);
  TableFile::Plants(*session).Create();
  int32_t failures = 0;
  for (int32_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "call " << n);
    const int64_t callsBefore = file->Calls(op);
    file->FailOn(op, n);
    const int32_t code = test_support::CodeOf([&] { CreateSeeds(*session); });
    const bool faultCame = file->Calls(op) - callsBefore >= n;
    file->ClearFaults();
    if (!faultCame) {
      ASSERT_EQ(code, 0);
      break;
    }
    ++failures;
    EXPECT_NE(code, 0);
    EXPECT_FALSE(session->TableExists("Seeds"));
    TableFile::ExpectConsistent(*session);
    // The master's action for the failed key went again.
    {
      auto plants = TableFile::Plants(*session).Open();
      EXPECT_EQ((*plants)->FConstraintDefs->GetCount(), 0);
    }
    // The next definition change commits nothing of the failed creation.
    TableFile::Plants(*session, "Other").Create();
    TableFile::Plants(*session, "Other").Closed()->DeleteTable(false);
    TableFile::Reopen(*session);
    EXPECT_FALSE(session->TableExists("Seeds"));
    TableFile::ExpectConsistent(*session);
  }
  EXPECT_GT(failures, op == TFaultOp::Write ? 10 : 1);
  TableFile::Reopen(*session);
  EXPECT_TRUE(session->TableExists("Seeds"));
  auto plants = TableFile::Plants(*session).Open();
  EXPECT_EQ((*plants)->FConstraintDefs->GetCount(), 1);
  plants.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskTableCreateFaults,
                         ::testing::Values(TFaultOp::Write, TFaultOp::Sync),
                         [](const ::testing::TestParamInfo<TFaultOp>& info) {
                           return std::string(info.param == TFaultOp::Write ? "Write" : "Sync");
                         });

}  // namespace
