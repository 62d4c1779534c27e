// Writers that share a table: eight processes, each committing its own single-row writes to the
// same two tables as fast as it can, retrying refused locks. Every writer gets its turn: each
// commits all its writes, and no unit waits longer than a bound far above what a fair turn
// takes (before the retry waits were spread, writers in step with each other could be refused
// thousands of times in a row while the others committed).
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

TEST(DiskLockWaits, EveryWriterOfASharedTableGetsItsTurn) {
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
    plan.Operations = 12;
    plan.Seed = 77 + static_cast<uint32_t>(w);
    plan.MaxDocSize = 200;
    plan.Transactions = false;
    const std::string logName = dir.File("writer" + std::to_string(w) + ".log");
    writers.push_back(std::make_unique<TChildProcess>([=](TChildChannel& channel) {
      TStressSession session(PosixFileSystem(), fileName, TVLMCryptoInfo(), TVLMLockParams{20, 2});
      TStressLog log(PosixFileSystem(), logName);
      const TStressCounts counts = RunStressWorker(session, log, plan, {});
      channel.SendMessage(std::to_string(counts.LongestWaitMs));
      return 0;
    }));
  }
  std::string waits;
  for (auto& writer : writers) {
    const std::string answer = writer->Channel().ReceiveMessage(120000);
    EXPECT_EQ(writer->Wait(60000), 0) << "a writer gave up (its error is on standard error)";
    waits += (waits.empty() ? "" : ", ") + answer + " ms";
    EXPECT_LT(std::stoll(answer), kBoundMs);
  }
  std::printf("longest wait of a unit, per writer: %s\n", waits.c_str());
}

}  // namespace
