// Sessions of one process on threads of their own, working on one disk table at once: inserts
// inside and outside transactions, commits, rollbacks, counts and scans. Refused locks are
// expected (the table's locks exclude each other); whatever was committed is there at the end,
// nothing rolled back or refused is, and the file is consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/MemoryFile.h"
#include "tests/engine/disk/TableTransactionSupport.h"

namespace {

using namespace tx_test;

// Lock refusals a session meets while another works on the table.
bool IsRefusal(int32_t code) {
  const int32_t refusals[] = {10533, 10826, 10831, 10828, 10829, 10589, kReadLockFailedCode};
  return std::find(std::begin(refusals), std::end(refusals), code) != std::end(refusals);
}

struct Worker {
  int32_t Session;
  std::vector<int32_t> Committed;
  std::vector<std::string> Unexpected;

  void Run(TTableSide& side, int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
      const int32_t value = Session * 10000 + i * 2;
      bool begun = false;
      try {
        switch (i % 4) {
          case 0:
            side.Insert(Session, value);
            Committed.push_back(value);
            break;
          case 1:
            side.Begin(Session);
            begun = true;
            side.Insert(Session, value);
            side.Insert(Session, value + 1);
            begun = false;
            side.Commit(Session);
            Committed.push_back(value);
            Committed.push_back(value + 1);
            break;
          case 2:
            side.Begin(Session);
            begun = true;
            side.Insert(Session, value);
            begun = false;
            side.Rollback(Session);
            break;
          default:
            side.Count(Session);
            side.Scan(Session);
            break;
        }
      } catch (const EVLMException& e) {
        if (!IsRefusal(e.NativeError)) Unexpected.push_back(e.Message());
        if (begun) {
          try {
            side.Rollback(Session);
          } catch (const EVLMException& again) {
            Unexpected.push_back(again.Message());
          }
        }
      }
    }
  }
};

TEST(TableTransactionsThreads, SessionsOnThreadsCommitRollBackAndRead) {
  TMemoryFileSystem files;
  CreateTableDatabase(files, "t.vdb");
  std::set<int32_t> committed;
  {
    TTableSide side(files, "t.vdb", TVLMLockParams{3, 1});
    std::vector<Worker> workers{{1, {}, {}}, {2, {}, {}}, {3, {}, {}}};
    std::vector<std::thread> threads;
    for (Worker& worker : workers) threads.emplace_back([&] { worker.Run(side, 60); });
    for (std::thread& thread : threads) thread.join();
    for (const Worker& worker : workers) {
      EXPECT_TRUE(worker.Unexpected.empty()) << worker.Unexpected.front();
      committed.insert(worker.Committed.begin(), worker.Committed.end());
    }
    EXPECT_EQ(side.Transactions().TransactionCount(), 0);
    EXPECT_EQ(side.Transactions().ActiveTransactionSessionID(), -1);
  }
  TTableSide reopened(files, "t.vdb");
  std::vector<int32_t> scanned = reopened.Scan(1);
  std::sort(scanned.begin(), scanned.end());
  EXPECT_EQ(scanned, std::vector<int32_t>(committed.begin(), committed.end()));
  EXPECT_EQ(reopened.Count(1), static_cast<int64_t>(committed.size()));
  disk_test::ExpectConsistentDatabase(reopened.Pages());
}

}  // namespace
