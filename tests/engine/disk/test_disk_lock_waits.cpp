// Writers that share a table: eight processes, each committing its own writes to the same two
// tables as fast as it can, retrying refused locks. Every writer gets its turn: each commits all
// its writes, and no unit waits longer than a bound far above what a fair turn takes (before the
// retry waits were spread, writers in step with each other could be refused thousands of times
// in a row while the others committed; before a commit kept new readers out while it waited,
// writers whose transactions held the table for reading could keep each other's commits out
// for tens of seconds).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace stress_test;

// Runs kWriters processes of `operations` row writes each (single-row commits, or transactions
// as well; on both tables, or on the first only) and checks every writer's longest wait of a
// unit against the bound.
void RunSharedTableWriters(bool transactions, int32_t operations, bool oneTable = false) {
  VLMRegisterDiskEngine();
  TVLMEngineScope engine;
  test_support::ScratchFolder dir("sowbrook-lock-waits");
  const std::string fileName = dir.File("waits.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), fileName, TVLMCryptoInfo());
  constexpr int32_t kWriters = 8;
  constexpr int64_t kBoundMs = 20000;
  std::vector<std::unique_ptr<TChildProcess>> writers;
  for (int32_t w = 1; w <= kWriters; ++w) {
    TStressPlan plan;
    plan.Worker = w;
    plan.Operations = operations;
    plan.Seed = 77 + static_cast<uint32_t>(w);
    plan.MaxDocSize = 200;
    plan.Transactions = transactions;
    plan.OneTable = oneTable;
    const std::string logName = dir.File("writer" + std::to_string(w) + ".log");
    writers.push_back(std::make_unique<TChildProcess>([=](TChildChannel& channel) {
      TStressSession session(PosixFileSystem(), fileName, TVLMCryptoInfo(), TVLMLockParams{20, 2});
      TStressLog log(PosixFileSystem(), logName);
      const TStressCounts counts = RunStressWorker(session, log, plan, {});
      channel.SendMessage(std::to_string(counts.LongestWaitMs) + " " +
                          std::to_string(counts.Retries) + " " +
                          std::to_string(counts.CommitRefusals));
      return 0;
    }));
  }
  std::string waits;
  for (auto& writer : writers) {
    const std::string answer = writer->Channel().ReceiveMessage(120000);
    EXPECT_EQ(writer->Wait(60000), 0) << "a writer gave up (its error is on standard error)";
    int64_t longest = 0;
    int64_t retries = 0;
    int64_t commitsRefused = 0;
    ASSERT_EQ(std::sscanf(answer.c_str(), "%ld %ld %ld", &longest, &retries, &commitsRefused), 3)
        << answer;
    waits += (waits.empty() ? "" : ", ") + std::to_string(longest) + " ms (" +
             std::to_string(retries) + " retries, " + std::to_string(commitsRefused) +
             " commits refused)";
    EXPECT_LT(longest, kBoundMs);
  }
  std::printf("longest wait of a unit, per writer: %s\n", waits.c_str());
  TRows expected;
  for (int32_t w = 1; w <= kWriters; ++w) {
    const TReplay replay = ReplayLog(
        test_support::ReadWholeFile<std::string>(dir.File("writer" + std::to_string(w) + ".log")));
    for (const auto& [table, rows] : replay.Committed)
      expected[table].insert(rows.begin(), rows.end());
  }
  TStressSession reader(PosixFileSystem(), fileName, TVLMCryptoInfo());
  ExpectRowsAndConsistency(reader, expected);
}

TEST(DiskLockWaits, EveryWriterOfASharedTableGetsItsTurn) {
  RunSharedTableWriters(false, 12);
}

// A third of the units are transactions of one to four writes, which hold both tables for
// reading from their start to their end; their commits wait for the other writers' reads.
TEST(DiskLockWaits, EveryWriterGetsItsTurnAlsoWithTransactions) {
  RunSharedTableWriters(true, 12);
}

// All of them on one table: a transaction's commit waits for the transactions that read the
// table (they give up when they come to change it) and for brief readers, new ones kept out.
TEST(DiskLockWaits, EveryWriterOfOneTableGetsItsTurnWithTransactions) {
  RunSharedTableWriters(true, 12, true);
}

}  // namespace
