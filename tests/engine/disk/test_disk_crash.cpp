// A process that dies while it works on a database file (SIGKILL, as a crash): what it
// committed before stays, the file opens again, and what the consistency checker finds is
// reported. Children work as in the stress test (DiskStressSupport.h) and log their commits.
//
// - Killed between commits: nothing committed is lost, nothing else is there, the file is
//   consistent; another process works on afterwards.
// - Killed at random points while it writes and commits: every round starts from a copy of the
//   same file; in every round the file opens again (the next process rolls back the journal of
//   a commit cut short and gives back the pages the unfinished unit had taken), the consistency
//   checker finds nothing, and the rows are those of the committed units, or those and the unit
//   cut short when the kill came while it committed (its commit went through). The test prints
//   per round what it found, and a summary. SOWBROOK_CRASH_KILLS sets the number of rounds (30
//   here, tools/stress-disk.sh runs 200), SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

class DiskCrash : public ::testing::Test {
 protected:
  DiskCrash() { VLMRegisterDiskEngine(); }

  // A child working as worker 1 from `start`, logging to `logName`; it says "ready" once its
  // session is connected.
  std::unique_ptr<TChildProcess> Worker(const TStressPlan& plan, const TRows& start,
                                        const std::string& logName) {
    const std::string fileName = FName;
    return std::make_unique<TChildProcess>([=](TChildChannel& channel) {
      TStressSession session(PosixFileSystem(), fileName, TVLMCryptoInfo());
      TStressLog log(PosixFileSystem(), logName);
      channel.SendMessage("ready");
      RunStressWorker(session, log, plan, start, &channel);
      return 0;
    });
  }

  TVLMEngineScope FEngine;
  test_support::ScratchFolder FDir{"sowbrook-disk-crash"};
  std::string FName = FDir.File("crash.vdb");
};

TEST_F(DiskCrash, AProcessKilledBetweenCommitsLosesNothingItCommitted) {
  const uint32_t seed = test_support::ModelSeed(4602);
  std::mt19937 random(seed);
  TStressSession::CreateDatabase(PosixFileSystem(), FName, TVLMCryptoInfo());
  TRows rows;
  for (int32_t round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TStressPlan plan;
    plan.Worker = 1;
    plan.Operations = 1000000;
    plan.Seed = seed + static_cast<uint32_t>(round);
    plan.PauseAfterCommit = true;
    const std::string logName = FDir.File("round" + std::to_string(round) + ".log");
    auto child = Worker(plan, rows, logName);
    ASSERT_EQ(child->Channel().ReceiveMessage(30000), "ready");
    const int32_t commits = 1 + static_cast<int32_t>(random() % 12);
    for (int32_t c = 0; c < commits; ++c) {
      ASSERT_EQ(child->Channel().ReceiveMessage(30000), "c");
      if (c + 1 < commits) child->Channel().SendMessage("go");
    }
    child->Kill();  // it waits for an answer after its last commit
    const TReplay replay = ReplayLog(test_support::ReadWholeFile<std::string>(logName), rows);
    EXPECT_EQ(replay.Committed, replay.WithPending) << "the log ends after a commit";
    rows = replay.Committed;

    TStressSession reader(PosixFileSystem(), FName, TVLMCryptoInfo());
    ExpectRowsAndConsistency(reader, rows);
  }
}

// What one round of the random kills found.
struct TRoundResult {
  bool InsideUnit = false;  // the log ends inside a unit (the kill came during its work)
  bool Clean = false;       // the checker found nothing
  std::string Rows;         // "committed", "with the cut unit", "read failed: ..." or "differ"
  std::vector<std::string> Findings;
};

TEST_F(DiskCrash, AProcessKilledAtRandomPointsLeavesAFileThatOpens) {
  const int32_t kills = EnvOr("SOWBROOK_CRASH_KILLS", 30);
  const uint32_t seed = test_support::ModelSeed(4603);
  std::mt19937 random(seed);

  // The starting file: both tables with rows of worker 1.
  TStressSession::CreateDatabase(PosixFileSystem(), FName, TVLMCryptoInfo());
  TRows start;
  {
    TStressSession session(PosixFileSystem(), FName, TVLMCryptoInfo());
    TStressLog log(PosixFileSystem(), FDir.File("start.log"));
    TStressPlan plan;
    plan.Worker = 1;
    plan.Operations = 30;
    plan.Seed = seed;
    RunStressWorker(session, log, plan, {});
    start = ReplayLog(test_support::ReadWholeFile<std::string>(FDir.File("start.log"))).Committed;
  }
  const std::string startCopy = FDir.File("start.vdb");
  std::filesystem::copy_file(FName, startCopy);

  std::vector<TRoundResult> results;
  for (int32_t round = 0; round < kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::copy_file(startCopy, FName, std::filesystem::copy_options::overwrite_existing);
    TStressPlan plan;
    plan.Worker = 1;
    plan.Operations = 1000000;
    plan.Seed = seed * 7 + static_cast<uint32_t>(round);
    const std::string logName = FDir.File("kill" + std::to_string(round) + ".log");
    auto child = Worker(plan, start, logName);
    ASSERT_EQ(child->Channel().ReceiveMessage(30000), "ready");
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    child->Kill();

    const TReplay replay = ReplayLog(test_support::ReadWholeFile<std::string>(logName), start);
    TRoundResult result;
    result.InsideUnit = !(replay.Committed == replay.WithPending);
    std::unique_ptr<TStressSession> reader;
    try {
      reader = std::make_unique<TStressSession>(PosixFileSystem(), FName, TVLMCryptoInfo());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the file does not open after a kill: " << e.what();
      continue;
    }
    const TVLMCheckReport report = reader->Check();
    result.Clean = report.IsClean();
    for (const TVLMCheckViolation& v : report.Violations()) result.Findings.push_back(v.Message);
    try {
      std::vector<std::string> problems;
      TRows stored = reader->ReadAll(problems);
      TRows committed = replay.Committed;
      TRows withCut = replay.WithPending;
      for (const std::string& table : TableNames()) {
        committed[table];
        withCut[table];
      }
      if (!problems.empty()) {
        result.Rows = "damaged: " + problems.front();
      } else if (stored == committed) {
        result.Rows = "committed";
      } else if (stored == withCut) {
        result.Rows = "with the cut unit";
      } else {
        result.Rows = "differ";
      }
    } catch (const std::exception& e) {
      result.Rows = std::string("read failed: ") + e.what();
    }
    std::printf(
        "kill %d: %s, checker %s, rows %s\n", round,
        result.InsideUnit ? "inside a unit" : "between units",
        result.Clean ? "clean" : ("found " + std::to_string(result.Findings.size())).c_str(),
        result.Rows.c_str());
    for (size_t i = 0; i < result.Findings.size() && i < 3; ++i)
      std::printf("  %s\n", result.Findings[i].c_str());
    results.push_back(result);
    // Killed outside a commit: everything committed is there, nothing else. Killed inside a
    // unit: the unit is there whole or not at all.
    EXPECT_TRUE(result.Clean) << (result.Findings.empty() ? "" : result.Findings.front());
    if (!result.InsideUnit) {
      EXPECT_EQ(result.Rows, "committed");
    } else {
      EXPECT_TRUE(result.Rows == "committed" || result.Rows == "with the cut unit") << result.Rows;
    }
  }
  std::map<std::string, int32_t> tally;
  for (const TRoundResult& r : results) {
    ++tally[std::string(r.InsideUnit ? "inside a unit" : "between units") + ", " +
            (r.Clean ? "clean" : "checker findings") + ", rows " +
            (r.Rows.rfind("read failed", 0) == 0 ? "read failed"
             : r.Rows.rfind("damaged", 0) == 0   ? "damaged"
                                                 : r.Rows)];
  }
  std::printf("%d kills (seed %u):\n", kills, seed);
  for (const auto& [what, count] : tally) std::printf("  %4d  %s\n", count, what.c_str());
}


// Another program cuts the database file shorter while a session has it open and has read its
// rows (pages lent from the file's view): reading the rows again raises the engine's error, or
// finds them damaged, and the process goes on (no signal stops it).
TEST_F(DiskCrash, AFileCutShorterWhileOpenGivesTheEnginesErrorNotASignal) {
  TStressSession::CreateDatabase(PosixFileSystem(), FName, TVLMCryptoInfo());
  TRows rows;
  {
    TStressSession writer(PosixFileSystem(), FName, TVLMCryptoInfo());
    for (int32_t id = 1; id <= 40; ++id) {
      rows["PLANTS"][id] = {id, 0, 3000};
      writer.Put("PLANTS", id, rows["PLANTS"][id], false);
    }
  }
  TStressSession reader(PosixFileSystem(), FName, TVLMCryptoInfo());
  std::vector<std::string> problems;
  ASSERT_EQ(reader.ReadAll(problems), (TRows{{"PLANTS", rows["PLANTS"]}, {"SOWINGS", {}}}));
  ASSERT_TRUE(problems.empty());

  std::filesystem::resize_file(FName, 8 * 4096);

  std::string outcome;
  try {
    const TRows after = reader.ReadAll(problems);
    outcome = problems.empty() && after == rows ? "read as before" : "rows found damaged";
  } catch (const EVLMException&) {
    outcome = "engine error";
  }
  EXPECT_NE(outcome, "read as before") << "the cut went unnoticed";
  std::printf("  after the cut: %s\n", outcome.c_str());
}

}  // namespace
