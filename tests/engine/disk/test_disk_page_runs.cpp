// Pages taken ahead in runs by a disk table's transaction: while the transaction writes, the
// free-space manager holds pages it has not handed out yet (recorded as used in the file); the
// end of the transaction, committed or rolled back, gives them back, and so does closing the file,
// so that the consistency checker finds no page without an owner. A rollback and the close cut
// the file back to its last used page; a commit leaves the pages it gave back free at the file's
// end, for the next transaction of any process to take before the file grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDatabaseFreeSpaceManager.h"
#include "engine/disk/VLMFreeSpaceBitmaps.h"
#include "engine/disk/VLMFreeSpaceCheck.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"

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

// Rows until the transaction's run holds at least three pages not handed out yet; the next Id.
int32_t InsertUntilTheRunHoldsPages(TVLMLocalCursor& cursor, TVLMDatabaseFreeSpaceManager& freeSpace,
                                    int32_t id) {
  while (freeSpace.UnusedRunPages().size() < 3 && id < 100000) {
    EXPECT_EQ(TableFile::Insert(cursor, id, "row " + std::to_string(id)), 0) << id;
    ++id;
  }
  EXPECT_GE(freeSpace.UnusedRunPages().size(), 3u);
  return id;
}

std::vector<int32_t> IdsFrom(int32_t first, int32_t end) {
  std::vector<int32_t> ids;
  for (int32_t id = first; id < end; ++id) ids.push_back(id);
  return ids;
}

// The pages of `pageNos` whose PFS bit says they are in use, read from the file.
std::vector<int64_t> RecordedUsed(TVLMDiskPageManager& pages, const std::vector<int64_t>& pageNos) {
  const TVLMFreeSpaceGeometry g = TVLMFreeSpaceGeometry::OfHeader(
      pages.DiskStore().Header(), pages.DiskStore().Layout().HeaderOffset);
  std::vector<uint8_t> bits(static_cast<size_t>(g.D));
  std::vector<int64_t> used;
  for (const int64_t pageNo : pageNos) {
    VLMLoadBitmapPage(pages.DiskStore(), g.PFSPageOf(pageNo), fsmPFS, bits.data());
    if (VLMBitmapBit(bits.data(), pageNo - g.PFSPageOf(pageNo))) used.push_back(pageNo);
  }
  return used;
}

// What follows a commit that left free pages at the file's end.
enum class TAfterCommit { Close, Rollback, AnotherCommit };

struct AfterCommitCase {
  const char* Name;
  TAfterCommit Then;
};

class DiskPageRunsAfterCommit : public ::testing::TestWithParam<AfterCommitCase> {};

// The commit gives the unused pages back without cutting the file: they are recorded as free (the
// checker finds no page without an owner) and the file keeps its length. A rollback and the close
// cut the free pages at the end off; another commit leaves its own.
TEST_P(DiskPageRunsAfterCommit, ACommitLeavesTheUnusedPagesFreeAtTheFilesEnd) {
  const AfterCommitCase& c = GetParam();
  TableFile file("runsaftercommit");
  auto session = file.Connect();
  auto plants = TableFile::Plants(*session).Create();
  TVLMDiskPageManager& pages = *TableFile::Data(*session).DiskPageManager();
  TVLMDatabaseFreeSpaceManager& freeSpace = FreeSpaceOf(*session);

  session->StartTransaction();
  int32_t id = InsertUntilTheRunHoldsPages(**plants, freeSpace, 1);
  const std::vector<int64_t> unused = freeSpace.UnusedRunPages();
  const int32_t pageCount = pages.GetPageCount();
  ASSERT_EQ(unused.back(), pageCount - 1) << "the run ends the file";
  session->Commit(true);
  EXPECT_TRUE(freeSpace.UnusedRunPages().empty());
  EXPECT_EQ(pages.GetPageCount(), pageCount) << "the commit does not cut the file";
  EXPECT_EQ(RecordedUsed(pages, unused), std::vector<int64_t>()) << "given back";
  TableFile::ExpectConsistent(*session);
  const int32_t cut = pageCount - static_cast<int32_t>(unused.size());

  switch (c.Then) {
    case TAfterCommit::Close: {
      plants.reset();
      TableFile::Reopen(*session);
      EXPECT_LE(TableFile::Data(*session).DiskPageManager()->GetPageCount(), cut)
          << "the close cuts the free pages at the end";
      plants = TableFile::Plants(*session).Open();
      break;
    }
    case TAfterCommit::Rollback: {
      session->StartTransaction();
      InsertUntilTheRunHoldsPages(**plants, freeSpace, id);
      session->Rollback();
      EXPECT_LE(pages.GetPageCount(), cut) << "the rollback cuts the free pages at the end";
      break;
    }
    case TAfterCommit::AnotherCommit: {
      session->StartTransaction();
      id = InsertUntilTheRunHoldsPages(**plants, freeSpace, id);
      const std::vector<int64_t> unusedAgain = freeSpace.UnusedRunPages();
      const int32_t pageCountAgain = pages.GetPageCount();
      session->Commit(true);
      EXPECT_EQ(pages.GetPageCount(), pageCountAgain);
      EXPECT_EQ(RecordedUsed(pages, unusedAgain), std::vector<int64_t>());
      break;
    }
  }
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), IdsFrom(1, id));
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(
    Then, DiskPageRunsAfterCommit,
    ::testing::Values(AfterCommitCase{"Close", TAfterCommit::Close},
                      AfterCommitCase{"Rollback", TAfterCommit::Rollback},
                      AfterCommitCase{"AnotherCommit", TAfterCommit::AnotherCommit}),
    [](const ::testing::TestParamInfo<AfterCommitCase>& info) {
      return std::string(info.param.Name);
    });

// The other process's side: a session of its own on the file. "rows FIRST COUNT" inserts COUNT
// rows into Others from Id FIRST in one transaction and commits, then checks the file: the
// answer is the checker's report, empty when it finds nothing.
struct RunsPeerSide {
  std::unique_ptr<TVLMLocalSession> Session;
};

std::string RunsPeerCommand(const std::string& fileName, RunsPeerSide& side,
                            const std::string& command) {
  if (command == "connect") {
    side.Session = std::make_unique<TVLMLocalSession>();
    disk_test::SetUpDiskSession(*side.Session, fileName);
    side.Session->LockParams = TVLMLockParams{200, 5};
    side.Session->SetConnected(true);
    return "1";
  }
  if (command.rfind("rows ", 0) == 0) {
    int32_t first = 0;
    int32_t count = 0;
    std::istringstream(command.substr(5)) >> first >> count;
    auto others = TableFile::Plants(*side.Session, "Others").Open();
    side.Session->StartTransaction();
    for (int32_t id = first; id < first + count; ++id)
      if (TableFile::Insert(**others, id, "peer " + std::to_string(id)) != 0) return "refused";
    side.Session->Commit(true);
    others.reset();
    const TVLMCheckReport report = VLMCheckDatabase(
        *TableFile::Data(*side.Session).DiskPageManager(), VLMDefaultDatabaseChecks());
    return report.IsClean() ? std::string() : report.ToString();
  }
  if (command == "disconnect") {
    side.Session.reset();
    return "1";
  }
  return "unknown command " + command;
}

// Another process commits between two commits of this one: it finds the pages this process's
// commit gave back free and takes them (before it grows the file), and its checker finds the file
// consistent; this process's next transaction takes none of them again, and the file stays
// consistent with every row of both.
TEST(DiskPageRunsAfterCommitProcesses, AnotherProcessCommittingBetweenOurCommitsTakesTheFreePages) {
  TableFile file("runspeer");
  // The peer is made before this process opens the file: it starts with no database of its own.
  auto side = std::make_shared<RunsPeerSide>();
  test_support::ChildPeer peer([name = file.Name(), side](const std::string& command) {
    return RunsPeerCommand(name, *side, command);
  });
  auto session = file.Connect(TVLMLockParams{200, 5});
  auto plants = TableFile::Plants(*session).Create();
  TableFile::Plants(*session, "Others").Create();
  TVLMDiskPageManager& pages = *TableFile::Data(*session).DiskPageManager();
  TVLMDatabaseFreeSpaceManager& freeSpace = FreeSpaceOf(*session);
  ASSERT_EQ(peer.Ask("connect"), "1");

  session->StartTransaction();
  int32_t id = InsertUntilTheRunHoldsPages(**plants, freeSpace, 1);
  const std::vector<int64_t> givenBack = freeSpace.UnusedRunPages();
  session->Commit(true);
  ASSERT_EQ(RecordedUsed(pages, givenBack), std::vector<int64_t>());

  // A thousand rows need more pages than the file has free.
  EXPECT_EQ(peer.Ask("rows 1 1000"), "");
  EXPECT_EQ(RecordedUsed(pages, givenBack), givenBack) << "the peer took the free pages";
  session->StartTransaction();
  id = InsertUntilTheRunHoldsPages(**plants, freeSpace, id);
  session->Commit(true);
  EXPECT_EQ(peer.Ask("rows 1001 10"), "");
  TableFile::ExpectConsistent(*session);
  ASSERT_EQ(peer.Ask("disconnect"), "1");

  plants.reset();
  TableFile::Reopen(*session);
  plants = TableFile::Plants(*session).Open();
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), IdsFrom(1, id));
  auto others = TableFile::Plants(*session, "Others").Open();
  EXPECT_EQ(TableFile::Ids(**others, "ById"), IdsFrom(1, 1011));
  TableFile::ExpectConsistent(*session);
}

}  // namespace
