// Header snapshots of the disk page manager: when the header copy stands for the file inside a
// table operation and when it is read again. Two opens of one file in this process play the two
// processes of the header rules (each open reads its own header copy); a second part runs the
// rule end to end through cursors, with a real peer process committing between this process's
// operations, and checks that its next lookup and scan see the peer's rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/disk/VLMDiskPageManager.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;

// ---- The rules, on two opens of one file ----------------------------------------------------

struct TSnapshotCase {
  const char* Name;
  // Runs against `own` while `other` commits once (`commit`); answers the counter that `own`
  // reports at the end.
  std::function<uint32_t(TVLMDiskPageManager& own, const std::function<void()>& commit)> Run;
  bool SeesTheCommit;       // the counter reported is the other open's new one
  int64_t HeaderReads;      // header reads of `own` during Run
};

std::vector<TSnapshotCase> SnapshotCases() {
  return {
      {"NoSnapshotReadsEveryTime",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         own.GetState();
         commit();
         return own.GetState();
       },
       true, 2},
      {"SnapshotReusesTheHeaderReadInsideIt",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot snapshot(&own);
         own.GetState();
         commit();
         own.GetPageCount();
         return own.GetState();
       },
       false, 1},
      {"SnapshotReadsOnceWhenNothingWasReadInsideIt",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         own.GetState();  // before the snapshot: not reused
         TVLMHeaderSnapshot snapshot(&own);
         commit();
         own.GetState();
         return own.GetState();
       },
       true, 2},
      {"WaitingSnapshotCoversNothing",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot snapshot(&own, false);
         own.GetState();
         commit();
         return own.GetState();
       },
       true, 2},
      {"WaitingSnapshotArmedByTheLockReusesWhatFollows",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot outer(&own, false);
         TVLMHeaderSnapshot inner(&own, false);
         own.GetState();  // before the lock: not reused by either
         TVLMHeaderSnapshot::ArmWaiting(&own);
         own.GetState();
         commit();
         return own.GetState();
       },
       false, 2},
      {"InnerSnapshotBeginsAnew",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot outer(&own);
         own.GetState();
         commit();
         TVLMHeaderSnapshot inner(&own);
         return own.GetState();
       },
       true, 2},
      {"OuterSnapshotCoversAgainAfterTheInnerEnds",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot outer(&own);
         own.GetState();
         { TVLMHeaderSnapshot inner(&own); }
         commit();
         return own.GetState();
       },
       false, 1},
      {"OuterSnapshotEndingFirstLeavesTheInnerCovering",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         // Out of order: the outer one ends while the inner one stands (a heap object, so that
         // a chain still reaching it after its end is a read of freed memory).
         auto outer = std::make_unique<TVLMHeaderSnapshot>(&own, false);
         TVLMHeaderSnapshot inner(&own);
         own.GetState();
         outer.reset();
         commit();
         own.GetPageCount();
         return own.GetState();
       },
       false, 1},
      {"LoadDBHeaderAlwaysReads",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot snapshot(&own);
         own.GetState();
         commit();
         own.LoadDBHeader();
         return own.GetState();
       },
       true, 2},
      {"AfterTheSnapshotEndsReadsAgain",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         {
           TVLMHeaderSnapshot snapshot(&own);
           own.GetState();
           commit();
           own.GetState();
         }
         return own.GetState();
       },
       true, 2},
      {"AnotherThreadIsNotCovered",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMHeaderSnapshot snapshot(&own);
         own.GetState();
         commit();
         uint32_t seen = 0;
         std::thread([&] { seen = own.GetState(); }).join();
         return seen;
       },
       true, 2},
      {"SnapshotBegunEarlierReusesTheReadSinceThen",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         uint64_t epoch = 0;
         {
           TVLMHeaderSnapshot lock(&own);  // a read lock's: it read the header
           epoch = lock.Epoch();
           own.GetState();
         }
         commit();
         TVLMHeaderSnapshot later(&own, epoch);  // an operation under the lock
         own.GetPageCount();
         return own.GetState();
       },
       false, 1},
      {"SnapshotBegunEarlierReadsWhenNothingWasReadSince",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         own.GetState();  // before the lock: not reused
         uint64_t epoch = 0;
         {
           TVLMHeaderSnapshot lock(&own);
           epoch = lock.Epoch();
         }
         commit();
         TVLMHeaderSnapshot later(&own, epoch);
         own.GetState();
         return own.GetState();
       },
       true, 2},
      {"SnapshotOfAnotherDatabaseCoversNothing",
       [](TVLMDiskPageManager& own, const std::function<void()>& commit) {
         TVLMDiskPageManager stranger(QuickLocks());
         TVLMHeaderSnapshot snapshot(&stranger);
         own.GetState();
         commit();
         return own.GetState();
       },
       true, 2},
  };
}

class HeaderSnapshotRules : public ::testing::TestWithParam<TSnapshotCase> {};

TEST_P(HeaderSnapshotRules, ReusesOrReadsAsTheRuleSays) {
  const TSnapshotCase& c = GetParam();
  test_support::ScratchFolder folder("sowbrook-snapshot");
  const std::string name = folder.File("rules.vdb");
  CreateDatabase(PosixFileSystem(), name);
  auto own = OpenDatabase(PosixFileSystem(), name);
  auto other = OpenDatabase(PosixFileSystem(), name);
  const uint32_t before = own->GetState();
  uint32_t committed = 0;
  const int64_t reads = own->HeaderReadCount();
  const uint32_t seen = c.Run(*own, [&] { committed = other->UpdateState(); });
  EXPECT_EQ(own->HeaderReadCount() - reads, c.HeaderReads);
  EXPECT_EQ(seen, c.SeesTheCommit ? committed : before);
  ASSERT_EQ(committed, before + 1);
  // Whatever the snapshot showed, the next look outside one sees the file.
  EXPECT_EQ(own->GetState(), committed);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderSnapshotRules, ::testing::ValuesIn(SnapshotCases()),
                         [](const ::testing::TestParamInfo<TSnapshotCase>& info) {
                           return std::string(info.param.Name);
                         });

// The process's own header writes keep the copy the file's inside a snapshot: pages it adds
// are counted without a read.
TEST(HeaderSnapshot, OwnHeaderWritesAreSeenInsideTheSnapshot) {
  test_support::ScratchFolder folder("sowbrook-snapshot");
  const std::string name = folder.File("own.vdb");
  CreateDatabase(PosixFileSystem(), name);
  auto own = OpenDatabase(PosixFileSystem(), name);
  auto other = OpenDatabase(PosixFileSystem(), name);
  TVLMHeaderSnapshot snapshot(own.get());
  const int32_t pages = own->GetPageCount();
  other->ExtendFile(3);  // another process grows the file: not seen inside the snapshot
  EXPECT_EQ(own->GetPageCount(), pages);
  const int64_t reads = own->HeaderReadCount();
  own->LoadDBHeader();  // as the free-space manager does under its lock byte
  own->ExtendFile(2);
  EXPECT_EQ(own->GetPageCount(), pages + 5);
  EXPECT_EQ(own->HeaderReadCount() - reads, 1);
}

// Threads of one process with snapshots of their own on one page manager while another thread
// commits: no thread ever sees the counter go back, inside its snapshot (the copy only gets
// newer) or outside it.
TEST(HeaderSnapshotThreads, SnapshotsOfSeveralThreadsWhileAnotherCommits) {
  test_support::ScratchFolder folder("sowbrook-snapshot");
  const std::string name = folder.File("threads.vdb");
  CreateDatabase(PosixFileSystem(), name);
  auto pages = OpenDatabase(PosixFileSystem(), name);
  auto other = OpenDatabase(PosixFileSystem(), name);
  constexpr int32_t kRounds = 200;
  std::vector<std::thread> readers;
  std::vector<int32_t> backwards(4, 0);
  for (size_t t = 0; t < backwards.size(); ++t) {
    readers.emplace_back([&, t] {
      uint32_t last = 0;
      for (int32_t round = 0; round < kRounds; ++round) {
        {
          TVLMHeaderSnapshot snapshot(pages.get());
          const uint32_t inside = pages->GetState();
          // Reused, or newer when another thread read or wrote the header meanwhile.
          if (pages->GetState() < inside) ++backwards[t];
          pages->GetPageCount();
        }
        const uint32_t now = pages->GetState();
        if (now < last) ++backwards[t];
        last = now;
      }
    });
  }
  for (int32_t round = 0; round < kRounds; ++round) {
    other->UpdateState();
    pages->UpdateState();
  }
  for (std::thread& reader : readers) reader.join();
  for (int32_t count : backwards) EXPECT_EQ(count, 0);
  EXPECT_EQ(pages->GetState(), other->GetState());
}

// ---- End to end: a peer process commits between this process's operations -------------------

struct TPeerSide {
  std::unique_ptr<TVLMLocalSession> Session;
  std::unique_ptr<test_support::BuiltCursor> Plants;
  std::unique_ptr<test_support::BuiltCursor> Other;
};

// "open", "insert <id> <qty>" into Plants, "other <n>" (n rows into the table Other: the
// counter and the page count move, Plants stays as it was).
std::string PeerCommand(const std::string& fileName, TPeerSide& side, const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  if (verb == "open") {
    side.Session = std::make_unique<TVLMLocalSession>();
    SetUpDiskSession(*side.Session, fileName);
    side.Session->LockParams = TVLMLockParams{200, 2};
    side.Session->SetConnected(true);
    side.Plants = TableFile::Plants(*side.Session).Open();
    side.Other = TableFile::Plants(*side.Session, "Other").Open();
    return "1";
  }
  if (verb == "insert") {
    int32_t id = 0, qty = 0;
    in >> id >> qty;
    return std::to_string(TableFile::Insert(**side.Plants, id, "p" + std::to_string(id), qty));
  }
  if (verb == "other") {
    int32_t count = 0;
    in >> count;
    const int64_t first = (*side.Other)->GetRecordCount() + 1;
    for (int64_t id = first; id < first + count; ++id)
      if (TableFile::Insert(**side.Other, static_cast<int32_t>(id), std::string(18, 'o')) != 0)
        return "failed";
    return "1";
  }
  return "unknown command " + command;
}

// The Qty of the record of `id` found through ById, or -2 when none is found.
int32_t QtyOf(TVLMLocalCursor& cursor, int32_t id) {
  uint8_t* key = cursor.AllocateKeyRecordBuffer();
  cursor.SetIndexName("ById");
  cursor.SearchState.KeyRecordBuffer = key;
  cursor.SearchState.KeyFieldCount = 1;
  cursor.InternalInitKeyBuffer(key);
  cursor.SetFieldData(0, key, &id);
  int32_t qty = -2;
  if (cursor.FindKey(scEqual) && cursor.GetRecordBuffer(grmCurrent) == grrOK)
    qty = TableFile::IntOf(cursor, 2);
  cursor.SearchState.KeyRecordBuffer = nullptr;
  cursor.FreeRecordBuffer(key);
  return qty;
}

// Plants (with its primary key constraint when asked) holding Ids 1 .. 40, and Other, empty.
void CreatePeerTables(TableFile& file, bool withKey) {
  auto session = file.Connect();
  if (withKey)
    TableFile::CreatePlantsWithKey(*session);
  else
    TableFile::Plants(*session).Create();
  TableFile::Plants(*session, "Other").Create();
  auto plants = TableFile::Plants(*session).Open();
  for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(TableFile::Insert(**plants, id, "p", id * 10), 0);
}

// The peer process on the file, made while this process has nothing open; it opens the file
// at its first command ("open").
std::unique_ptr<test_support::ChildPeer> StartPeer(const TableFile& file) {
  return std::make_unique<test_support::ChildPeer>(
      [name = file.Name(), side = std::make_shared<TPeerSide>()](const std::string& command) {
        return PeerCommand(name, *side, command);
      },
      60000);
}

TEST(HeaderSnapshotProcesses, TheNextOperationSeesWhatTheOtherProcessCommitted) {
  TableFile file("snapshotpeer");
  ASSERT_NO_FATAL_FAILURE(CreatePeerTables(file, false));
  auto peer = StartPeer(file);
  ASSERT_EQ(peer->Ask("open"), "1");
  auto session = file.Connect(TVLMLockParams{200, 2});
  auto plants = TableFile::Plants(*session).Open();
  // This process has the table's pages cached and stamped.
  EXPECT_EQ(QtyOf(**plants, 7), 70);
  EXPECT_EQ(TableFile::Ids(**plants, "ById").size(), 40u);

  // Another table grows: the counter and the page count move, Plants is as it was.
  ASSERT_EQ(peer->Ask("other 300"), "1");
  EXPECT_EQ(QtyOf(**plants, 7), 70);
  EXPECT_EQ(QtyOf(**plants, 41), -2);

  // Then Plants itself, in the pages this process holds and in new ones.
  for (int32_t id = 41; id <= 140; ++id)
    ASSERT_EQ(peer->Ask("insert " + std::to_string(id) + " " + std::to_string(id * 10)), "0");
  EXPECT_EQ(QtyOf(**plants, 41), 410) << "the next lookup sees the other process's row";
  EXPECT_EQ(QtyOf(**plants, 140), 1400);
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 140; ++id) expected.push_back(id);
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), expected);
  EXPECT_EQ((*plants)->GetRecordCount(), 140u);

  // And once more right after a read of this process: one operation later it is seen.
  ASSERT_EQ(peer->Ask("insert 141 1410"), "0");
  EXPECT_EQ(QtyOf(**plants, 141), 1410);

  // Under a read lock held over many operations: the header is read once for all of them while
  // the other process commits to another table, and the table's writers wait for the lock.
  TVLMDiskPageManager& pages = *TableFile::Data(*session).DiskPageManager();
  (*plants)->LockTableForRead();
  const int64_t reads = pages.HeaderReadCount();
  ASSERT_EQ(peer->Ask("other 50"), "1");
  for (int32_t id = 1; id <= 141; id += 10) EXPECT_EQ(QtyOf(**plants, id), id * 10);
  expected.push_back(141);
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), expected);
  EXPECT_EQ(pages.HeaderReadCount() - reads, 0);
  EXPECT_NE(peer->Ask("insert 142 1420"), "0") << "a writer of the table waits for the read lock";
  (*plants)->UnlockTableForRead();
  ASSERT_EQ(peer->Ask("insert 142 1420"), "0");
  EXPECT_EQ(QtyOf(**plants, 142), 1420) << "after the read lock the next lookup sees the row";
  EXPECT_EQ((*plants)->GetRecordCount(), 142u);
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

// A transaction's writes read the header once while the session holds the table (its IRW lock
// keeps every other writer out): what the peer committed before the hold began is seen (its keys
// refuse duplicates, its rows stay), and a second transaction, after the peer committed again,
// sees that too.
TEST(HeaderSnapshotProcesses, ATransactionReadsTheHeaderOnceAndSeesWhatCameBeforeIt) {
  TableFile file("snapshottx");
  ASSERT_NO_FATAL_FAILURE(CreatePeerTables(file, true));
  auto peer = StartPeer(file);
  ASSERT_EQ(peer->Ask("open"), "1");
  auto session = file.Connect(TVLMLockParams{200, 2});
  auto plants = TableFile::Plants(*session).Open();
  EXPECT_EQ(QtyOf(**plants, 7), 70);  // pages cached and stamped
  TVLMDiskPageManager& pages = *TableFile::Data(*session).DiskPageManager();
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 40; ++id) expected.push_back(id);

  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int32_t base = 60 + round * 300;  // the peer's rows, then this process's
    for (int32_t id = base - 19; id <= base; ++id) {
      ASSERT_EQ(peer->Ask("insert " + std::to_string(id) + " " + std::to_string(id * 10)), "0");
      expected.push_back(id);
    }
    session->StartTransaction();
    const int64_t readsBefore = pages.HeaderReadCount();
    for (int32_t id = base + 1; id <= base + 200; ++id) {
      ASSERT_EQ(TableFile::Insert(**plants, id, "t" + std::to_string(id), id * 10), 0) << id;
      expected.push_back(id);
    }
    EXPECT_NE(TableFile::Insert(**plants, base - 5, "dup", 0), 0) << "the peer's key";
    EXPECT_NE(TableFile::Insert(**plants, 3, "dup", 0), 0);
    // Reads for the page allocations only (two a record before).
    EXPECT_LT(pages.HeaderReadCount() - readsBefore, 40);
    session->Commit(true);
  }
  EXPECT_EQ(TableFile::Ids(**plants, "ById"), expected);
  EXPECT_EQ(QtyOf(**plants, 345), 3450);
  EXPECT_NE(peer->Ask("insert 100 1"), "0") << "this process's key, for the peer";
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

}  // namespace
