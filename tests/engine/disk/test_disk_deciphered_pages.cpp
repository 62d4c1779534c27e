// Pages kept in the page cache (deciphered, for an encrypted database) stay coherent with another
// process's commits: two processes with sessions of their own on one file (plain, AES, Blowfish)
// read every row with its BLOB (keeping far more pages than the cache's default 30), the other
// one changes rows, and each then reads exactly the other's committed rows, with and without a
// read lock held over the reads, the checker clean afterwards. A process's own commits leave the
// other pages it keeps current: it reads them again only after another process commits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using stress_test::TRows;
using stress_test::TRowState;
using stress_test::TStressSession;

const std::string& Plants() {
  return stress_test::TableNames()[0];
}
const std::string& Sowings() {
  return stress_test::TableNames()[1];
}

// The rows of `rows` changed by `round`: every third row of both tables gets a new quantity,
// version and BLOB size, every seventh is deleted, and five new rows come in.
struct TChange {
  std::string Table;
  int32_t Id;
  TRowState Row;
  bool Delete;
  bool Exists;
};

std::vector<TChange> ChangesOf(const TRows& rows, int32_t round) {
  std::vector<TChange> changes;
  for (const auto& [table, tableRows] : rows) {
    int32_t at = 0;
    for (const auto& [id, row] : tableRows) {
      ++at;
      if (at % 7 == round % 7) {
        changes.push_back({table, id, row, true, true});
      } else if (at % 3 == round % 3) {
        changes.push_back({table, id,
                           TRowState{row.Qty + 100, row.Version + 1, 60 + (id * 37 + round) % 1900},
                           false, true});
      }
    }
    for (int32_t i = 0; i < 5; ++i) {
      const int32_t id = 1000 * (round + 1) + i;
      changes.push_back({table, id, TRowState{id % 13, round, 100 + i * 300}, false, false});
    }
  }
  return changes;
}

void Apply(TStressSession& session, TRows& rows, const std::vector<TChange>& changes) {
  session.Session().StartTransaction();
  for (const TChange& change : changes) {
    if (change.Delete) {
      session.Delete(change.Table, change.Id);
      rows[change.Table].erase(change.Id);
    } else {
      session.Put(change.Table, change.Id, change.Row, change.Exists);
      rows[change.Table][change.Id] = change.Row;
    }
  }
  session.Session().Commit(true);
}

// Reads every row of both tables, under a read lock of each table when asked.
TRows ReadRows(TStressSession& session, bool readLocked, std::vector<std::string>& problems) {
  if (readLocked)
    for (const std::string& table : stress_test::TableNames()) session.ReadLock(table, true);
  TRows rows = session.ReadAll(problems);
  if (readLocked)
    for (const std::string& table : stress_test::TableNames()) session.ReadLock(table, false);
  return rows;
}

std::string Text(const TRows& rows) {
  return stress_test::Describe(rows);
}

// The other process: its own session; "read" and "read locked" answer its rows (or the first
// problem), "change <round>" applies the round's changes to what it read last.
test_support::ChildPeer::Handler PeerCommands(const std::string& name,
                                              const TVLMCryptoInfo& crypto) {
  auto peerRows = std::make_shared<TRows>();
  return [name, crypto, peerRows, session = std::shared_ptr<TStressSession>()](
             const std::string& command) mutable -> std::string {
    if (!session) session = std::make_shared<TStressSession>(PosixFileSystem(), name, crypto);
    if (command.rfind("read", 0) == 0) {
      std::vector<std::string> problems;
      *peerRows = ReadRows(*session, command == "read locked", problems);
      return problems.empty() ? Text(*peerRows) : "E:" + problems.front();
    }
    if (command.rfind("change ", 0) == 0) {
      Apply(*session, *peerRows, ChangesOf(*peerRows, std::stoi(command.substr(7))));
      return Text(*peerRows);
    }
    return "?";
  };
}

// Both tables with 40 rows each, written by `session` in one transaction.
TRows FortyRowsEach(TStressSession& session) {
  TRows rows;
  Apply(session, rows, ChangesOf(rows, 0));
  for (int32_t id = 0; id < 40; ++id) {
    rows[Plants()][id] = TRowState{id % 5, 1, 50 + id * 61 % 2500};
    rows[Sowings()][id] = TRowState{id % 4, 2, 100 + id * 53 % 3000};
  }
  TRows all = rows;
  session.Session().StartTransaction();
  for (const auto& [table, tableRows] : all)
    for (const auto& [id, row] : tableRows)
      if (id < 1000) session.Put(table, id, row, false);
  session.Session().Commit(true);
  return rows;
}

int64_t PageReads(TStressSession& session) {
  return session.Data().DiskPageManager()->DiskStore().PageReadCount();
}

struct TCase {
  const char* Name;
  TVLMCryptoAlgorithm Algorithm;
};

class DiskDecipheredPages : public ::testing::TestWithParam<TCase> {
 protected:
  DiskDecipheredPages() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskDecipheredPages, AnotherProcessesCommitsAreReadThroughKeptPages) {
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam().Algorithm, acmCTS);
  test_support::ScratchFolder dir("sowbrook-deciphered");
  const std::string name = dir.File("kept.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  test_support::ChildPeer peer(PeerCommands(name, crypto));
  TStressSession session(PosixFileSystem(), name, crypto);
  TRows rows = FortyRowsEach(session);

  for (int32_t round = 1; round <= 2; ++round) {
    const bool locked = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + (locked ? ", read locked" : ""));
    // Both sides read everything: their caches hold the pages as they are now.
    std::vector<std::string> problems;
    ASSERT_EQ(Text(ReadRows(session, locked, problems)), Text(rows));
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(peer.Ask(locked ? "read locked" : "read"), Text(rows));
    EXPECT_GT(session.Data().DiskPageManager()->SharedList().Count(), 30) << "read pages are kept";

    // The other process commits a round of changes: this one reads them at its next reads...
    const std::string changed = peer.Ask("change " + std::to_string(round));
    ASSERT_EQ(changed.rfind("E:", 0), std::string::npos) << changed;
    Apply(session, rows, {});  // nothing of its own: a commit that moves no page
    for (const TChange& change : ChangesOf(rows, round)) {
      if (change.Delete)
        rows[change.Table].erase(change.Id);
      else
        rows[change.Table][change.Id] = change.Row;
    }
    ASSERT_EQ(Text(rows), changed);
    EXPECT_EQ(Text(ReadRows(session, locked, problems)), Text(rows));
    EXPECT_TRUE(problems.empty()) << problems.front();

    // ...and the other way round: this process's commit is read by the other one.
    Apply(session, rows, ChangesOf(rows, round + 10));
    EXPECT_EQ(peer.Ask(locked ? "read locked" : "read"), Text(rows));
  }
  stress_test::ExpectRowsAndConsistency(session, rows);
}

TEST_P(DiskDecipheredPages, OwnCommitsKeepTheOtherKeptPagesAndAnotherProcessesCommitsAreSeen) {
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam().Algorithm, acmCTS);
  test_support::ScratchFolder dir("sowbrook-deciphered");
  const std::string name = dir.File("own.vdb");
  TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  test_support::ChildPeer peer(PeerCommands(name, crypto));
  TStressSession session(PosixFileSystem(), name, crypto);
  TRows rows = FortyRowsEach(session);
  std::vector<std::string> problems;
  ASSERT_EQ(Text(ReadRows(session, false, problems)), Text(rows));
  ASSERT_EQ(peer.Ask("read"), Text(rows));

  for (int32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every page is kept; then single-row commits of this process, each followed by a read of
    // everything: the pages the commits did not write are not read from the file again (a
    // commit itself reads the pages it overwrites, to put them back should a write fail).
    ASSERT_EQ(Text(ReadRows(session, false, problems)), Text(rows));
    const int64_t kept = session.Data().DiskPageManager()->SharedList().Count();
    std::vector<int32_t> ids;
    for (const auto& [id, row] : rows[Plants()])
      if (ids.size() < 6) ids.push_back(id);
    int64_t readsAfterCommits = 0;
    for (const int32_t id : ids) {
      const TRowState row{id % 50 + 50 * round, round + 2, 80 + id % 50 * 7};
      session.Put(Plants(), id, row, true);
      rows[Plants()][id] = row;
      const int64_t reads = PageReads(session);
      ASSERT_EQ(Text(ReadRows(session, false, problems)), Text(rows));
      readsAfterCommits += PageReads(session) - reads;
    }
    EXPECT_GT(kept, 30);
    EXPECT_LE(readsAfterCommits, 6) << "kept pages are read again after this process's commits";

    // The other process reads these commits; its own commit is read through the kept pages.
    ASSERT_EQ(peer.Ask("read"), Text(rows));
    const std::string changed = peer.Ask("change " + std::to_string(round));
    ASSERT_EQ(changed.rfind("E:", 0), std::string::npos) << changed;
    for (const TChange& change : ChangesOf(rows, round)) {
      if (change.Delete)
        rows[change.Table].erase(change.Id);
      else
        rows[change.Table][change.Id] = change.Row;
    }
    ASSERT_EQ(Text(rows), changed);
    EXPECT_EQ(Text(ReadRows(session, false, problems)), Text(rows));
    EXPECT_TRUE(problems.empty()) << problems.front();

    // This process's commit right after the other's: the other's pages are still read again.
    Apply(session, rows, ChangesOf(rows, round + 10));
    EXPECT_EQ(peer.Ask("read"), Text(rows));
    const std::string again = peer.Ask("change " + std::to_string(round + 20));
    ASSERT_EQ(again.rfind("E:", 0), std::string::npos) << again;
    Apply(session, rows, {});
    for (const TChange& change : ChangesOf(rows, round + 20)) {
      if (change.Delete)
        rows[change.Table].erase(change.Id);
      else
        rows[change.Table][change.Id] = change.Row;
    }
    EXPECT_EQ(Text(ReadRows(session, false, problems)), Text(rows));
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(peer.Ask("read"), Text(rows));
  }
  stress_test::ExpectRowsAndConsistency(session, rows);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskDecipheredPages,
                         ::testing::Values(TCase{"Plain", craNone}, TCase{"AES", craRijndael_128},
                                           TCase{"Blowfish", craBlowfish}),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
