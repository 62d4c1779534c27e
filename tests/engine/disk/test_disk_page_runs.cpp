// Pages taken ahead in runs by a disk table's transaction: while the transaction writes, the
// free-space manager holds pages it has not handed out yet (recorded as used in the file); the
// end of the transaction, committed or rolled back, gives them back, and so does closing the file,
// so that the consistency checker finds no page without an owner and the file ends where its
// last used page does.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseFreeSpaceManager.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"

namespace {

using disk_test::TableFile;

TVLMDatabaseFreeSpaceManager& FreeSpaceOf(TVLMLocalSession& session) {
  auto* freeSpace = dynamic_cast<TVLMDatabaseFreeSpaceManager*>(
      TableFile::Data(session).DiskPageManager()->FreeSpaceManager());
  if (freeSpace == nullptr) throw std::runtime_error("not the database free-space manager");
  return *freeSpace;
}

enum class TEnding { Commit, Rollback };

struct RunCase {
  const char* Name;
  TEnding Ending;
  bool SecondTable;  // the transaction writes two tables: runs last until both are done
};

class DiskPageRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(DiskPageRuns, TheEndOfATransactionGivesTheUnusedPagesBack) {
  const RunCase& c = GetParam();
  TableFile file("pageruns");
  auto session = file.Connect();
  auto plants = TableFile::Plants(*session).Create();
  auto others = TableFile::Plants(*session, "Others").Create();
  ASSERT_EQ(TableFile::Insert(**plants, 1, "before"), 0);
  TVLMDiskPageManager& pages = *TableFile::Data(*session).DiskPageManager();
  const int32_t pageCountBefore = pages.GetPageCount();
  TVLMDatabaseFreeSpaceManager& freeSpace = FreeSpaceOf(*session);
  EXPECT_TRUE(freeSpace.UnusedRunPages().empty()) << "no run outside a transaction";

  session->StartTransaction();
  int32_t id = 2;
  // Rows until a run holds pages not handed out yet (runs grow to several pages).
  while (freeSpace.UnusedRunPages().size() < 3 && id < 20000) {
    ASSERT_EQ(TableFile::Insert(**plants, id, "row " + std::to_string(id)), 0) << id;
    ++id;
  }
  ASSERT_GE(freeSpace.UnusedRunPages().size(), 3u);
  const std::vector<int64_t> unused = freeSpace.UnusedRunPages();
  EXPECT_GT(int64_t{pages.GetPageCount()}, unused.back()) << "recorded in the file";
  // With a second table written, the run lasts until the end of the last table's transaction.
  if (c.SecondTable) {
    ASSERT_EQ(TableFile::Insert(**others, 1, "other"), 0);
  }

  std::vector<int32_t> expected{1};
  if (c.Ending == TEnding::Commit) {
    session->Commit(true);
    for (int32_t kept = 2; kept < id; ++kept) expected.push_back(kept);
  } else {
    session->Rollback();
  }
  // The checker below reports every page recorded as used that no table owns.
  EXPECT_TRUE(freeSpace.UnusedRunPages().empty());
  if (c.Ending == TEnding::Rollback) {
    EXPECT_EQ(pages.GetPageCount(), pageCountBefore) << "the file cut back";
  }
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), expected);
  TableFile::ExpectConsistent(*session);

  // Closed and opened again: the same rows, still consistent; the next transaction runs again.
  plants.reset();
  others.reset();
  TableFile::Reopen(*session);
  plants = TableFile::Plants(*session).Open();
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), expected);
  session->StartTransaction();
  for (int32_t more = 50000; more < 50300; ++more)
    ASSERT_EQ(TableFile::Insert(**plants, more, "more"), 0);
  session->Commit(true);
  EXPECT_TRUE(FreeSpaceOf(*session).UnusedRunPages().empty());
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Endings, DiskPageRuns,
                         ::testing::Values(RunCase{"Commit", TEnding::Commit, false},
                                           RunCase{"Rollback", TEnding::Rollback, false},
                                           RunCase{"CommitOfTwoTables", TEnding::Commit, true},
                                           RunCase{"RollbackOfTwoTables", TEnding::Rollback, true}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.Name);
                         });

// Closing the file while a run holds pages gives them back before the file closes: opened again,
// the bitmaps record exactly the pages handed out and the file ends at the last of them.
TEST(DiskPageRunsClose, ClosingTheFileGivesTheUnusedPagesBack) {
  TMemoryFileSystem files;
  disk_test::CreateDatabase(files, "c.vdb");
  auto manager = disk_test::OpenDatabase(files, "c.vdb");
  auto* freeSpace = dynamic_cast<TVLMDatabaseFreeSpaceManager*>(manager->FreeSpaceManager());
  ASSERT_NE(freeSpace, nullptr);
  std::set<int64_t> owned;
  freeSpace->BeginPageRuns();
  for (int i = 0; i < 20; ++i) owned.insert(manager->DirectAddPage());
  ASSERT_FALSE(freeSpace->UnusedRunPages().empty());
  manager->CloseDatabase();

  manager = disk_test::OpenDatabase(files, "c.vdb");
  EXPECT_EQ(VLMCheckFreeSpaceBitmaps(*manager, [&](int32_t p) { return owned.count(p) != 0; }),
            std::vector<std::string>());
  EXPECT_EQ(manager->GetPageCount(), *owned.rbegin() + 1);
  EXPECT_EQ(manager->GetFreePageCount(), 0);
}

}  // namespace
