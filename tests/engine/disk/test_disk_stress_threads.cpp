// Sessions of one process on threads of their own, on one database file through local sessions
// and local cursors: each thread's session inserts, updates and deletes its own rows of the two
// shared indexed tables with BLOBs, retrying refused locks, and logs its commits. The writes
// commit one by one, or in transactions of a few writes each (some rolled back), so that one
// session's transactional write (its table data's lock, then the table list's for its table
// lock) runs beside another's cursor open (the database data's lock, then the table data's) and
// transaction start, commit and rollback: one lock order everywhere, or two threads deadlock;
// and a session reads a table whose data another session's transaction has changed (the map and
// index roots of the transaction are that session's own). At the end the rows are exactly what
// the logs say and the file is consistent. Runs in the ThreadSanitizer stage (tools/tsan.sh),
// which also reports a lock-order inversion. SOWBROOK_TEST_SEED repeats a run.
#include <gtest/gtest.h>

#include <functional>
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

// A file of the stress tables in memory and two sessions of this process on it.
struct TTwoSessions {
  TTwoSessions() {
    TStressSession::CreateDatabase(Files, kFileName, TVLMCryptoInfo());
    First = std::make_unique<TStressSession>(Files, kFileName, TVLMCryptoInfo());
    Second = std::make_unique<TStressSession>(Files, kFileName, TVLMCryptoInfo());
  }
  static constexpr char kFileName[] = "shared.vdb";
  const bool Registered = (VLMRegisterDiskEngine(), true);
  TVLMEngineScope Engine;
  TMemoryFileSystem Files;
  std::unique_ptr<TStressSession> First;
  std::unique_ptr<TStressSession> Second;
};

// Sessions of one process share a table's data, its page map and index definitions among them.
// A session's transaction that gives an empty table's indexes their first pages changes their
// roots to pages only it can read until it commits. Another session reads the table in a
// transaction of its own (its S lock lets the writer's IRW lock be, and keeps the table in a
// transaction after the writer's ends): it reads the committed rows, by a scan and through the
// unique index, while the writer fills the table, after the writer's rollback, and after its
// commit; and the writer's next transaction starts from the committed roots, not from those of
// the rolled-back one (whose pages are gone).
TEST(DiskSessionsOfOneProcess, ATransactionBesideAnotherKeepsItsIndexRootsToItself) {
  TTwoSessions sessions;
  TStressSession& writer = *sessions.First;
  TStressSession& other = *sessions.Second;
  const std::string table = TableNames()[0];
  auto expectOtherSees = [&](TRows expected, const char* when) {
    SCOPED_TRACE(when);
    for (const std::string& each : TableNames()) expected[each];
    std::vector<std::string> problems;
    TRows seen;
    try {
      seen = other.ReadAll(problems);
    } catch (const std::exception& e) {
      problems.push_back(e.what());
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(seen == expected) << "seen:\n" << Describe(seen);
  };
  const TRows none;
  TRows rows;
  for (int32_t id = 1; id <= 40; ++id) rows[table][id] = TRowState{id % 5, 1, 100};
  auto insertAll = [&] {
    for (const auto& [id, row] : rows[table]) writer.Put(table, id, row, false);
  };
  expectOtherSees(none, "before");
  other.Session().StartTransaction();

  writer.Session().StartTransaction();
  insertAll();
  expectOtherSees(none, "while a transaction fills the table");
  writer.Session().Rollback();
  expectOtherSees(none, "after its rollback");

  writer.Session().StartTransaction();
  insertAll();
  expectOtherSees(none, "while the next one fills it");
  // The other session's S lock holds the writer's commit back: its transaction ends first.
  other.Session().Commit(true);
  writer.Session().Commit(true);
  expectOtherSees(rows, "after its commit");
  other.Close();
  ExpectRowsAndConsistency(writer, rows);
}

TEST(DiskSessionsThreads, SessionsOnThreadsWriteSharedTablesAndLeaveWhatTheyLogged) {
  RunSessionsOnThreads(false);
}

TEST(DiskSessionsThreads, SessionsOnThreadsWriteInTransactionsAndLeaveWhatTheyLogged) {
  RunSessionsOnThreads(true);
}

// A definition change on a table opened exclusively holds the table data's lock while it takes
// object IDs; a cursor's open holds the database data's lock and then the table data's. One
// thread opens and closes the table, then another adds an index to it, opened exclusively: one
// order of the locks, or the thread sanitizer reports the two as a possible deadlock (two
// threads doing both at once would wait for each other).
TEST(DiskSessionsThreads, AnIndexAddedOnAnExclusiveTableTakesTheLocksInTheOrderOfAnOpen) {
  TTwoSessions sessions;
  TStressSession& reader = *sessions.First;
  TStressSession& changer = *sessions.Second;
  const std::string table = TableNames()[0];
  auto run = [](const std::function<void()>& work) {
    std::string error;
    std::thread thread([&] {
      try {
        work();
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
    thread.join();
    EXPECT_EQ(error, "");
  };
  run([&] {
    std::vector<std::string> problems;
    reader.ReadAll(problems);
    reader.CloseCursors();
  });
  run([&] {
    TVLMLocalCursor cursor;
    cursor.FSession = &changer.Session();
    cursor.FTableName = table;
    cursor.FExclusive = true;
    cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    TVLMIndexDef index;
    index.Name = "BYNAME";
    index.AssignByNames({"NAME"}, {"ASC"}, {"CASE"});
    cursor.AddIndex(index);
    cursor.CloseTable();
  });
  ExpectRowsAndConsistency(changer, {});
}

}  // namespace
