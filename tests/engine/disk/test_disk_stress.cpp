// Several processes on one database file: child processes insert, update and delete rows of two
// shared indexed tables with BLOBs, in and out of transactions, retrying while another process
// holds the locks, each for a fixed number of row writes, each logging what it committed. At the
// end the file passes the consistency checker and holds exactly the rows the logs say; a plain
// and an encrypted file.
//
// The size is small here (a few seconds); SOWBROOK_STRESS_WORKERS and SOWBROOK_STRESS_WRITES
// make it larger (tools/stress-disk.sh), SOWBROOK_TEST_SEED repeats a run. The test prints the
// row writes per second that the processes committed together.
//
// Transactions change one table each here. SOWBROOK_STRESS_CROSS_TABLE=1 lets a transaction
// change both tables (with seed 4601 such a run lost a committed transaction's rows of one table
// before the second table's change took its lock;
// ATransactionOverTwoTablesWaitsForAReaderOfEither).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace stress_test;

int32_t EnvOr(const char* name, int32_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::atoi(text);
}

class DiskStress : public ::testing::TestWithParam<bool> {
 protected:
  DiskStress() { VLMRegisterDiskEngine(); }
  TVLMCryptoInfo Crypto() const {
    return GetParam() ? disk_test::Crypto(craRijndael_128, acmCBC) : disk_test::Crypto(craNone);
  }
  TVLMEngineScope FEngine;
  test_support::ScratchFolder FDir{"sowbrook-disk-stress"};
  std::string FName = FDir.File("stress.vdb");
};

TEST_P(DiskStress, ProcessesWritingSharedTablesLeaveExactlyWhatTheyLogged) {
  const int32_t workers = EnvOr("SOWBROOK_STRESS_WORKERS", 3);
  const int32_t writes = EnvOr("SOWBROOK_STRESS_WRITES", 40);
  const uint32_t seed = test_support::ModelSeed(4601);
  const TVLMCryptoInfo crypto = Crypto();
  TStressSession::CreateDatabase(PosixFileSystem(), FName, crypto);

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<TChildProcess>> children;
  for (int32_t w = 1; w <= workers; ++w) {
    TStressPlan plan;
    plan.Worker = w;
    plan.Operations = writes;
    plan.Seed = seed * 31 + static_cast<uint32_t>(w);
    plan.CrossTableTransactions = EnvOr("SOWBROOK_STRESS_CROSS_TABLE", 0) != 0;
    const std::string logName = FDir.File("worker" + std::to_string(w) + ".log");
    const std::string fileName = FName;
    children.push_back(std::make_unique<TChildProcess>([=](TChildChannel& channel) {
      TStressSession session(PosixFileSystem(), fileName, crypto);
      TStressLog log(PosixFileSystem(), logName);
      const TStressCounts counts = RunStressWorker(session, log, plan, {});
      channel.SendMessage(std::to_string(counts.Retries) + " " + std::to_string(counts.Rollbacks) +
                          " " + std::to_string(counts.LongestWaitMs));
      return 0;
    }));
  }
  int64_t retries = 0;
  int64_t rollbacks = 0;
  std::vector<int64_t> longestWaits;
  for (auto& child : children) {
    std::string answer;
    try {
      answer = child->Channel().ReceiveMessage(600000);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "a worker ended without its counts: " << e.what();
    }
    EXPECT_EQ(child->Wait(60000), 0) << "a worker failed (its error is on standard error)";
    int64_t r = 0;
    int64_t b = 0;
    int64_t longest = 0;
    if (std::sscanf(answer.c_str(), "%ld %ld %ld", &r, &b, &longest) == 3) {
      retries += r;
      rollbacks += b;
      longestWaits.push_back(longest);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  TRows expected;
  int64_t units = 0;
  int64_t committed = 0;
  for (int32_t w = 1; w <= workers; ++w) {
    const TReplay replay = ReplayLog(
        test_support::ReadWholeFile<std::string>(FDir.File("worker" + std::to_string(w) + ".log")));
    EXPECT_EQ(replay.Committed, replay.WithPending) << "worker " << w << " left a unit open";
    for (const auto& [table, rows] : replay.Committed)
      expected[table].insert(rows.begin(), rows.end());
    units += replay.Units;
    committed += replay.Writes;
  }
  EXPECT_GE(committed, int64_t{workers} * writes) << "every worker committed its writes";
  std::printf(
      "%d processes, %ld row writes in %ld commits (%ld retries, %ld rolled back) in "
      "%.2f s: %.0f row writes per second, %.0f commits per second\n",
      workers, committed, units, retries, rollbacks, seconds, committed / seconds, units / seconds);
  std::string waits;
  for (size_t w = 0; w < longestWaits.size(); ++w)
    waits += (w == 0 ? "" : ", ") + std::to_string(longestWaits[w]) + " ms";
  std::printf("longest wait of a unit, per writer: %s\n", waits.c_str());

  TStressSession reader(PosixFileSystem(), FName, crypto);
  ExpectRowsAndConsistency(reader, expected);
}

// A transaction that changes two tables takes the write lock of both at its commit: its change
// of the second table takes that table's lock too, although the first change made the
// transaction active on both. So a commit waits for another process that is reading the second
// table (before, it wrote the table under that reader, and with another process writing the
// table as well one commit could overwrite the other's rows).
TEST_P(DiskStress, ATransactionOverTwoTablesWaitsForAReaderOfEither) {
  const TVLMCryptoInfo crypto = Crypto();
  TStressSession::CreateDatabase(PosixFileSystem(), FName, crypto);
  const std::string fileName = FName;
  std::unique_ptr<TStressSession> peerSession;
  test_support::ChildPeer peer([&](const std::string& command) -> std::string {
    if (!peerSession)
      peerSession = std::make_unique<TStressSession>(PosixFileSystem(), fileName, crypto,
                                                     TVLMLockParams{2, 1});
    peerSession->ReadLock(command.substr(2), command[0] == 'R');
    return "1";
  });
  TStressSession session(PosixFileSystem(), FName, crypto, TVLMLockParams{2, 1});
  session.Put("PLANTS", 1, {1, 0, 10}, false);
  session.Put("SOWINGS", 2, {1, 0, 10}, false);
  for (const std::string& table : TableNames()) {
    SCOPED_TRACE(table);
    ASSERT_EQ(peer.Ask("R " + table), "1");
    session.Session().StartTransaction();
    session.Put("PLANTS", 3, {1, 0, 300}, false);
    session.Put("SOWINGS", 4, {1, 0, 300}, false);
    EXPECT_EQ(test_support::CodeOf([&] { session.Session().Commit(true); }), 10826);
    ASSERT_EQ(peer.Ask("U " + table), "1");
  }
  session.Session().StartTransaction();
  session.Put("PLANTS", 3, {1, 0, 300}, false);
  session.Put("SOWINGS", 4, {1, 0, 300}, false);
  session.Session().Commit(true);
  std::vector<std::string> problems;
  const TRows stored = session.ReadAll(problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(stored.at("PLANTS").size(), 2u);
  EXPECT_EQ(stored.at("SOWINGS").size(), 2u);
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

INSTANTIATE_TEST_SUITE_P(Files, DiskStress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Encrypted" : "Plain";
                         });

}  // namespace
