// The page cache's state memo (TVLMPageStateMemo) and the reads without a lock that use it:
//   - the memo answers GetState on its own thread and for its own cache only, a memo made inside
//     another hides it, a commit on the thread moves it, and once it goes the store is asked
//     again;
//   - a scan in file order that reads without the S lock, while another process commits a new
//     version of every row between two of its rows, reads every later row (and a row read again
//     by key) in the version committed last: a page kept from before the commit is never served
//     under the memo's state. Plain and Blowfish files; the checker is clean afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using stress_test::TRowState;
using stress_test::TStressSession;

// Waits long enough for the other side's commit, even on a loaded machine.
const TVLMLockParams kPatient{2000, 5};

class PageStateMemo : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  PageStateMemo() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_F(PageStateMemo, AnswersItsThreadAndCacheOnlyUntilItGoes) {
  test_support::ScratchFolder dir("sowbrook-state-memo");
  const std::string name = dir.File("memo.vdb");
  const std::string otherName = dir.File("other.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), name, TVLMCryptoInfo{});
  TStressSession::CreateDatabase(PosixFileSystem(), otherName, TVLMCryptoInfo{});
  TStressSession session(PosixFileSystem(), name, TVLMCryptoInfo{}, kPatient);
  TStressSession otherSession(PosixFileSystem(), otherName, TVLMCryptoInfo{}, kPatient);
  TVLMDiskPageManager& pages = *session.Data().DiskPageManager();
  TVLMDiskPageManager& otherPages = *otherSession.Data().DiskPageManager();
  const std::string table = stress_test::TableNames()[0];
  const uint32_t stored = pages.GetState();
  {
    TVLMPageStateMemo memo(pages, stored + 7);
    EXPECT_EQ(pages.GetState(), stored + 7);
    EXPECT_EQ(TVLMPageStateMemo::For(pages), &memo);
    EXPECT_EQ(TVLMPageStateMemo::For(otherPages), nullptr);
    uint32_t onAnotherThread = 0;
    std::thread([&] { onAnotherThread = pages.GetState(); }).join();
    EXPECT_EQ(onAnotherThread, stored);
    {
      // A memo for another cache hides this one: the store is asked.
      TVLMPageStateMemo inner(otherPages, 1);
      EXPECT_EQ(pages.GetState(), stored);
      EXPECT_EQ(otherPages.GetState(), 1u);
    }
    EXPECT_EQ(pages.GetState(), stored + 7);
  }
  EXPECT_EQ(pages.GetState(), stored);
  {
    // A commit on the thread gives the memo the state it moved the store to.
    TVLMPageStateMemo memo(pages, stored);
    session.PutRows(table, 0, 3, TRowState{0, 0, 0}, false);
    EXPECT_GT(memo.State(), stored);
    EXPECT_EQ(pages.GetState(), memo.State());
  }
  EXPECT_GT(pages.GetState(), stored);
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

TEST_P(PageStateMemo, AScanReadsEveryCommitMadeBetweenItsRows) {
  constexpr int32_t kRows = 300;  // rows on several pages
  constexpr int32_t kRowsPerCommit = 40;
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam(), acmCTS);
  test_support::ScratchFolder dir("sowbrook-state-memo-scan");
  const std::string name = dir.File("scan.vdb");
  const std::string table = stress_test::TableNames()[0];
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  // The writer (made before this process opens the file): each "commit" gives every row the
  // next version, in one commit.
  TChildProcess writer([&](TChildChannel& channel) {
    TStressSession other(PosixFileSystem(), name, crypto, kPatient);
    for (int32_t version = 1;; ++version) {
      const std::string command = channel.ReceiveMessage(30000);
      if (command == "end") return 0;
      if (command != "commit") return 2;
      other.PutRows(table, 0, kRows, TRowState{version, version, 0}, true);
      channel.SendMessage("done");
    }
  });
  TStressSession session(PosixFileSystem(), name, crypto, kPatient);
  session.PutRows(table, 0, kRows, TRowState{0, 0, 0}, false);

  stress_test::TStressReader reader(session.Session(), table);
  std::vector<std::string> problems;
  const auto check = [&](int32_t expectedId, int32_t version, const char* how) {
    int32_t id = -1;
    int32_t qty = -1;
    char rowName[stress_test::kNameSize + 1] = {};
    reader.C.GetFieldData(stress_test::kId, reader.Buffer, &id);
    reader.C.GetFieldData(stress_test::kQty, reader.Buffer, &qty);
    reader.C.GetFieldData(stress_test::kName, reader.Buffer, rowName);
    if (id != expectedId || qty != version || std::string(rowName) != stress_test::NameOf(id, qty))
      problems.push_back(std::string(how) + ": row " + std::to_string(id) + " (expected " +
                         std::to_string(expectedId) + ") read with quantity " +
                         std::to_string(qty) + " and name " + rowName + " after version " +
                         std::to_string(version));
  };
  // A first scan keeps every page in the cache (and notes the basis of reads without a lock).
  reader.C.SetIndexName("");
  reader.C.InternalFirst();
  int32_t rows = 0;
  while (reader.C.GetRecordBuffer(grmNext) == grrOK) ++rows;
  ASSERT_EQ(rows, kRows);

  reader.C.InternalFirst();
  int32_t version = 0;
  for (int32_t id = 0; id < kRows; ++id) {
    if (id > 0 && id % kRowsPerCommit == 0) {
      writer.Channel().SendMessage("commit");
      ASSERT_EQ(writer.Channel().ReceiveMessage(30000), "done");
      ++version;
    }
    ASSERT_EQ(reader.C.GetRecordBuffer(grmNext), grrOK) << "row " << id;
    check(id, version, "scan");
  }
  EXPECT_EQ(reader.C.GetRecordBuffer(grmNext), grrEOF);
  // Read again by key, the first row and the last: the last commit's version.
  reader.C.SetIndexName("BYID");
  for (int32_t id : {0, kRows / 2, kRows - 1}) {
    ASSERT_TRUE(reader.Find(id)) << "row " << id;
    check(id, version, "by key");
  }
  writer.Channel().SendMessage("end");
  EXPECT_EQ(writer.Wait(30000), 0);
  EXPECT_TRUE(problems.empty()) << problems.front() << " (of " << problems.size() << ")";
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

INSTANTIATE_TEST_SUITE_P(Files, PageStateMemo, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
