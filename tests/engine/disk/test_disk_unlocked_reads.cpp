// Record reads on a shared table outside transactions and read locks go without the S lock when
// nothing was committed since the last locked read (TVLMDiskTableData, "Reads without a lock"):
//   - while another process commits as fast as it can, every row this process reads (a scan in
//     file order, a scan through the unique index, lookups by key) is one committed version of
//     that row, name and quantity from the same commit (they lie on different pages); once the
//     other process is done, the next reads give its last commit; the checker is clean
//     afterwards. Plain and Blowfish files (an enciphered page is read and deciphered whole);
//   - a commit stopped after its page writes, before it raises the change counter, is never
//     read: the pages a read without a lock takes from the file then hold bytes no commit has
//     made visible, and only the journal beside the file tells; nor is it read from the cache
//     by the next read, which finds those pages there (a read served from the cache looks for
//     no journal).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskFaultSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::TStoppingFileSystem;
using stress_test::TRowState;
using stress_test::TStressSession;

constexpr int32_t kUnlockedRows = 60;
constexpr int32_t kUnlockedCommits = 12;
// Waits long enough for the other side's commit or read, even on a loaded machine.
const TVLMLockParams kPatient{2000, 5};

const std::string& UnlockedTable() {
  return stress_test::TableNames()[0];
}

// A reading cursor of its own on the table (the session's cursors write).
struct TReader : stress_test::TStressReader {
  explicit TReader(TVLMLocalSession& session) : TStressReader(session, UnlockedTable()) {}

  // The row in the buffer: its ID and quantity, and a problem when its name is not the one of
  // that quantity's version.
  int32_t Check(std::vector<std::string>& problems, int32_t& id) {
    int32_t qty = -1;
    char name[stress_test::kNameSize + 1] = {};
    C.GetFieldData(stress_test::kId, Buffer, &id);
    C.GetFieldData(stress_test::kQty, Buffer, &qty);
    C.GetFieldData(stress_test::kName, Buffer, name);
    if (std::string(name) != stress_test::NameOf(id, qty))
      problems.push_back("row " + std::to_string(id) + " read with quantity " +
                         std::to_string(qty) + " and name " + name);
    return qty;
  }

  // Every row in file order or by the unique index, then each row by key; the smallest version
  // read.
  int32_t ReadAll(bool byIndex, std::vector<std::string>& problems) {
    int32_t oldest = kUnlockedCommits;
    int32_t rows = 0;
    C.SetIndexName(byIndex ? "BYID" : "");
    C.InternalFirst();
    while (C.GetRecordBuffer(grmNext) == grrOK) {
      int32_t id = 0;
      oldest = std::min(oldest, Check(problems, id));
      ++rows;
    }
    if (rows != Rows) problems.push_back(std::to_string(rows) + " rows scanned");
    C.SetIndexName("BYID");
    for (int32_t id = 0; id < kUnlockedRows; id += 7) {
      if (!Find(id)) {
        problems.push_back("row " + std::to_string(id) + " not found by key");
        continue;
      }
      int32_t found = -1;
      oldest = std::min(oldest, Check(problems, found));
      if (found != id) problems.push_back("key " + std::to_string(id) + " found row " + std::to_string(found));
    }
    return oldest;
  }

  int32_t Rows = kUnlockedRows;  // the rows a scan finds
};

class DiskUnlockedReads : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  DiskUnlockedReads() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskUnlockedReads, RowsReadWhileAnotherProcessCommitsAreEachOneCommittedVersion) {
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam(), acmCTS);
  test_support::ScratchFolder dir("sowbrook-unlocked-reads");
  const std::string name = dir.File("reads.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  // The writer (made before this process opens the file, whose handles it must not share):
  // once told, every commit gives every row the next version (its name and quantity).
  TChildProcess writer([&](TChildChannel& channel) {
    if (channel.ReceiveMessage(30000) != "go") return 2;
    TStressSession other(PosixFileSystem(), name, crypto, kPatient);
    for (int32_t version = 1; version <= kUnlockedCommits; ++version)
      other.PutRows(UnlockedTable(), 0, kUnlockedRows, TRowState{version, version, 0}, true);
    return 0;
  });
  TStressSession session(PosixFileSystem(), name, crypto, kPatient);
  session.PutRows(UnlockedTable(), 0, kUnlockedRows, TRowState{0, 0, 0}, false);

  TReader reader(session.Session());
  std::vector<std::string> problems;
  ASSERT_EQ(reader.ReadAll(false, problems), 0);
  ASSERT_TRUE(problems.empty()) << problems.front();
  writer.Channel().SendMessage("go");
  int32_t passes = 0;
  while (writer.Running() && problems.empty()) reader.ReadAll(passes++ % 2 == 1, problems);
  EXPECT_EQ(writer.Wait(30000), 0);
  EXPECT_TRUE(problems.empty()) << problems.front() << " (of " << problems.size() << ")";

  // Done: both kinds of scan give the last commit's rows.
  problems.clear();
  EXPECT_EQ(reader.ReadAll(false, problems), kUnlockedCommits);
  EXPECT_EQ(reader.ReadAll(true, problems), kUnlockedCommits);
  EXPECT_TRUE(problems.empty()) << problems.front();
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

TEST_F(DiskUnlockedReads, ACommitStoppedBeforeItsCounterIsNeverRead) {
  constexpr int32_t kRows = 400;  // rows on several pages
  constexpr int32_t kLast = kRows - 1;
  test_support::ScratchFolder dir("sowbrook-unlocked-stop");
  const std::string name = dir.File("stop.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), name, TVLMCryptoInfo{});
  // The other process: "other" commits a change of the other table; "stop" commits a new
  // version of the last row and stops before the commit's counter.
  TChildProcess writer([&](TChildChannel& channel) {
    // Stops at the first header write after a page write: the point where the commit has
    // written its pages and is about to raise the change counter.
    TStoppingFileSystem files(channel, TStoppingFileSystem::TPoint::BeforeTheWrite,
                              [pagesWritten = false](int64_t offset, int64_t count) mutable {
                                if (count == 4096) pagesWritten = true;
                                return offset == 0 && pagesWritten;
                              });
    std::unique_ptr<TStressSession> other;
    for (;;) {
      const std::string command = channel.ReceiveMessage(30000);
      if (command != "other" && command != "stop") return 2;
      if (!other) other = std::make_unique<TStressSession>(files, name, TVLMCryptoInfo{}, kPatient);
      other->Session().StartTransaction();
      if (command == "other") {
        other->Put(stress_test::TableNames()[1], 1, TRowState{1, 1, 0}, false);
      } else {
        other->Put(UnlockedTable(), kLast, TRowState{1, 1, 0}, true);
        files.Armed = true;
      }
      other->Session().Commit(true);
      channel.SendMessage("done");
    }
  });
  // Quick to give up: the stopped commit holds the table.
  TStressSession session(PosixFileSystem(), name, TVLMCryptoInfo{}, TVLMLockParams{10, 5});
  session.PutRows(UnlockedTable(), 0, kRows, TRowState{0, 0, 0}, false);
  TReader reader(session.Session());
  reader.Rows = kRows;
  std::vector<std::string> problems;
  ASSERT_EQ(reader.ReadAll(false, problems), 0);  // every page kept, at this counter

  // A commit elsewhere moves the counter; reading the first row under the S lock makes the
  // basis there, and the last row's pages are kept from before it (read again at their use).
  writer.Channel().SendMessage("other");
  ASSERT_EQ(writer.Channel().ReceiveMessage(30000), "done");
  reader.C.SetIndexName("");
  reader.C.InternalFirst();
  ASSERT_EQ(reader.C.GetRecordBuffer(grmNext), grrOK);

  writer.Channel().SendMessage("stop");
  ASSERT_EQ(writer.Channel().ReceiveMessage(30000), "stopped");
  // The last row as a reader finds it now: its committed version, or the refusal of the S lock
  // the stopped commit keeps from it; never the version not committed. The first reads take
  // the row's pages from the file (the commit's bytes) and fail their check, the key search's
  // first, the row's next (each stopping at the refused S lock); the last finds them all in the
  // cache, where a read taking nothing from the file looks for no journal.
  const auto lastRowQty = [&] {
    int32_t qty = -1;
    try {
      reader.C.SetIndexName("BYID");
      if (reader.Find(kLast)) {
        int32_t id = -1;
        qty = reader.Check(problems, id);
      }
    } catch (const EVLMException&) {
      qty = 0;  // the S lock refused while the commit holds the table
    }
    return qty;
  };
  for (int32_t read = 1; read <= 3; ++read)
    EXPECT_EQ(lastRowQty(), 0) << "read " << read << " gave a row of a commit that never raised the counter";
  EXPECT_TRUE(problems.empty()) << problems.front();
  writer.Kill();
}

INSTANTIATE_TEST_SUITE_P(Files, DiskUnlockedReads, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
