// The pages a commit removes are freed after its writes, all in one call of the free-space
// manager: each bitmap page read (and deciphered) once, the file cut once. Two processes take
// turns deleting runs of Plants' rows in transactions of their own (their row and index pages
// emptied and freed), and this process adds rows between its deletes (taking free pages again):
// each commit must start from the bitmaps as the other process's last commit left them, or it
// would record the other's freed pages as used again (pages without an owner) or hand out a page
// twice. Plain and Blowfish/CTS files; the rows left are the model's and the checker finds
// nothing after every case.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kRows = 1200;
constexpr int32_t kRun = 150;  // the rows one transaction deletes

// The Ids first .. first + count - 1.
std::set<int32_t> IdRun(int32_t first, int32_t count) {
  std::set<int32_t> ids;
  for (int32_t id = first; id < first + count; ++id) ids.insert(id);
  return ids;
}

std::string NameOf(int32_t id) { return "plant " + std::to_string(id * 7919 % 10007); }

// Another process on the file: "delete <first> <count>" deletes those rows in one transaction
// and commits; the number deleted, or the cursor's status message.
std::unique_ptr<test_support::ChildPeer> DeletingPeer(const std::string& fileName,
                                                      const TVLMCryptoInfo& crypto) {
  return TableFile::CommandPeer(
      fileName, crypto, TVLMLockParams{500, 2},
      [](TVLMLocalSession& session) { return TableFile::Plants(session); },
      [](TVLMLocalCursor& cursor, const std::string&, std::istringstream& in) -> std::string {
        int32_t first = 0, count = 0;
        in >> first >> count;
        cursor.FSession->StartTransaction();
        const int32_t deleted = disk_test::DeleteIdsInFileOrder(cursor, IdRun(first, count));
        if (deleted < 0) {
          cursor.FSession->Rollback();
          return "E:" + cursor.FStatusMessage;
        }
        cursor.FSession->Commit(true);
        return std::to_string(deleted);
      },
      120000);
}

class CommitFrees : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {};

TEST_P(CommitFrees, EachCommitFreesOnTheBitmapsTheOtherProcessLeft) {
  TableFile file("commit-frees", disk_test::Crypto(GetParam(), acmCTS));
  // Started before this process opens the file (a child keeps none of its handles).
  auto peer = DeletingPeer(file.Name(), file.Crypto());
  auto session = file.Connect(TVLMLockParams{500, 2});
  std::set<int32_t> rows;
  int32_t nextId = kRows + 1;
  {
    auto cursor = TableFile::Plants(*session).Create();
    TVLMLocalCursor& c = **cursor;
    session->StartTransaction();
    for (int32_t id = 1; id <= kRows; ++id) {
      ASSERT_EQ(TableFile::Insert(c, id, NameOf(id)), 0);
      rows.insert(id);
    }
    session->Commit(true);
    ASSERT_EQ(peer->Ask("open"), "1");
    const int32_t pagesAtStart = TableFile::Data(*session).DiskPageManager()->GetPageCount();
    // Runs from both ends and from the middle, taken in turn; this process adds rows after
    // each of the other's commits, on the pages it freed.
    for (int32_t turn = 0; turn < 6; ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn));
      const int32_t mine =
          turn % 2 == 0 ? 1 + turn / 2 * kRun : kRows - (turn / 2 + 1) * kRun + 1;
      const int32_t theirs = 1 + 3 * kRun + turn * kRun / 3;
      session->StartTransaction();
      std::set<int32_t> ids;
      for (const int32_t id : IdRun(mine, kRun))
        if (rows.count(id) != 0) ids.insert(id);
      ASSERT_EQ(disk_test::DeleteIdsInFileOrder(c, ids), static_cast<int32_t>(ids.size()))
          << c.FStatusMessage;
      session->Commit(true);
      for (const int32_t id : ids) rows.erase(id);

      int32_t expected = 0;
      for (const int32_t id : IdRun(theirs, kRun / 3)) expected += static_cast<int32_t>(rows.count(id));
      ASSERT_EQ(peer->Ask("delete " + std::to_string(theirs) + " " + std::to_string(kRun / 3)),
                std::to_string(expected));
      for (const int32_t id : IdRun(theirs, kRun / 3)) rows.erase(id);

      session->StartTransaction();
      for (int32_t i = 0; i < kRun / 4; ++i, ++nextId) {
        ASSERT_EQ(TableFile::Insert(c, nextId, NameOf(nextId)), 0);
        rows.insert(nextId);
      }
      session->Commit(true);
    }
    TVLMDiskPageManager& pages = *TableFile::Data(*session).DiskPageManager();
    EXPECT_TRUE(pages.GetFreePageCount() > 0 || pages.GetPageCount() < pagesAtStart)
        << "the deletes emptied pages";
    const std::vector<int32_t> left = TableFile::Ids(c, "ById");
    EXPECT_EQ(left, std::vector<int32_t>(rows.begin(), rows.end()));
    EXPECT_EQ(TableFile::Ids(c, "ByName").size(), rows.size());
  }
  peer.reset();
  TableFile::ExpectConsistent(*session);
  // A new open reads the same file.
  TableFile::Reopen(*session);
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(PlainAndBlowfish, CommitFrees, ::testing::Values(craNone, craBlowfish),
                         [](const ::testing::TestParamInfo<TVLMCryptoAlgorithm>& info) {
                           return std::string(info.param == craNone ? "Plain" : "Blowfish");
                         });

}  // namespace
