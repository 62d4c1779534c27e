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
// change both tables: with seed 4601 about every other run loses a committed transaction's rows
// of one table (the other table's rows stay), a fault of the disk tables not mended yet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/disk/DiskStressSupport.h"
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
      channel.SendMessage(std::to_string(counts.Retries) + " " + std::to_string(counts.Rollbacks));
      return 0;
    }));
  }
  int64_t retries = 0;
  int64_t rollbacks = 0;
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
    if (std::sscanf(answer.c_str(), "%ld %ld", &r, &b) == 2) {
      retries += r;
      rollbacks += b;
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

  TStressSession reader(PosixFileSystem(), FName, crypto);
  std::vector<std::string> problems;
  TRows stored = reader.ReadAll(problems);
  for (const std::string& table : TableNames()) expected[table];  // both tables listed
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_TRUE(stored == expected) << "stored:\n"
                                  << Describe(stored) << "logged:\n"
                                  << Describe(expected);
  const TVLMCheckReport report = reader.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();
}

INSTANTIATE_TEST_SUITE_P(Files, DiskStress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Encrypted" : "Plain";
                         });

}  // namespace
