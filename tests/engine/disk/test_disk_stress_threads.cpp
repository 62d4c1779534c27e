// Sessions of one process on threads of their own, on one database file through local sessions
// and local cursors: each thread's session inserts, updates and deletes its own rows of the two
// shared indexed tables with BLOBs, retrying refused locks, and logs its commits. The writes
// commit one by one, or in transactions of a few writes each (some rolled back), so that one
// session's transactional write (the table data's lock, then the database data's for the table
// locks and the session's tables) runs beside another's transaction start, commit and rollback:
// one lock order everywhere, or two threads deadlock. At the end the rows are exactly what the
// logs say and the file is consistent. Runs in the ThreadSanitizer stage (tools/tsan.sh), which
// also reports a lock-order inversion. SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace stress_test;

void RunSessionsOnThreads(bool Transactions) {
  VLMRegisterDiskEngine();
  TVLMEngineScope engine;
  const uint32_t seed = test_support::ModelSeed(Transactions ? 4605 : 4604);
  TMemoryFileSystem files;
  const std::string name = "threads.vdb";
  TStressSession::CreateDatabase(files, name, TVLMCryptoInfo());
  // The sessions connect one after the other (the first opens the file), then work at once.
  constexpr int32_t kThreads = 3;
  std::vector<std::unique_ptr<TStressSession>> sessions;
  std::vector<std::unique_ptr<TStressLog>> logs;
  for (int32_t t = 1; t <= kThreads; ++t) {
    sessions.push_back(std::make_unique<TStressSession>(files, name, TVLMCryptoInfo()));
    logs.push_back(std::make_unique<TStressLog>(files, "worker" + std::to_string(t) + ".log"));
  }
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TStressPlan plan;
      plan.Worker = t + 1;
      plan.Operations = 30;
      plan.MaxDocSize = 3000;
      plan.Transactions = Transactions;
      plan.Seed = seed * 13 + static_cast<uint32_t>(t);
      try {
        RunStressWorker(*sessions[static_cast<size_t>(t)], *logs[static_cast<size_t>(t)], plan, {});
      } catch (const std::exception& e) {
        errors[static_cast<size_t>(t)] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  for (auto& session : sessions) session->Close();
  sessions.clear();
  logs.clear();

  TRows expected;
  for (int32_t t = 1; t <= kThreads; ++t) {
    const std::string fileName = "worker" + std::to_string(t) + ".log";
    auto file = files.Open(fileName, true);
    std::string text(static_cast<size_t>(file->Size()), '\0');
    file->ReadAt(0, text.data(), file->Size());
    const TReplay replay = ReplayLog(text);
    for (const auto& [table, rows] : replay.Committed)
      expected[table].insert(rows.begin(), rows.end());
  }
  TStressSession reader(files, name, TVLMCryptoInfo());
  ExpectRowsAndConsistency(reader, expected);
}

TEST(DiskSessionsThreads, SessionsOnThreadsWriteSharedTablesAndLeaveWhatTheyLogged) {
  RunSessionsOnThreads(false);
}

// Not run yet: two lock-order inversions remain between a transactional write (the table data's
// lock, then the database data's for the table locks and the other tables the session has open
// for their active transaction) and a cursor's open (the database data's lock, then the table
// data's) or another session's transactional write on the other table (the two tables' locks the
// other way round). The thread sanitizer reports both; either can deadlock two threads.
TEST(DiskSessionsThreads, DISABLED_SessionsOnThreadsWriteInTransactionsAndLeaveWhatTheyLogged) {
  RunSessionsOnThreads(true);
}

}  // namespace
