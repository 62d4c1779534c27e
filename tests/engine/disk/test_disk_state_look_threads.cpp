// The record read last answers IsRecordExists while the cache's change stamp stands, after a look
// at the store's state that lets a commit of another process move the stamp first. Under a
// header snapshot the store answers that look from its header copy, so the record manager skips
// the look while the copy is the one its last look answered from. Another thread of the process
// may read the header from the file meanwhile (a session without the snapshot): the copy then
// holds the other process's newer counter, and the next look must take it and move the stamp,
// as it did when every look went to the cache.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/RowTestSupport.h"

namespace {

using namespace disk_test;

// A table of a few rows, committed, in a database opened shared as a second process would find
// it; the record manager opened anew over the shared open.
struct TSharedTable {
  TSharedTable() : Table(Db, "t", {{"id", aftInteger}, {"name", aftChar, 50}}) {
    for (int32_t i = 1; i <= 5; ++i) {
      std::vector<uint8_t> row = Table.NewBuffer();
      Table.SetInt(row, 0, i);
      Table.SetText(row, 1, "row " + std::to_string(i));
      Ids.push_back(Table.Add(row));
    }
    Table.Commit();
    Db.Manager->CloseDatabase();
    bool readOnly = false;
    Db.Manager->OpenDatabase("a.vdb", readOnly, false, false);
    Table.Open();
    Other = NewManager(Db.Files);
    Other->OpenDatabase("a.vdb", readOnly, false, false);
  }
  ~TSharedTable() { Other->CloseDatabase(); }

  TTestDatabase Db;
  TRowTable Table;
  std::vector<TVLMRecordID> Ids;
  std::unique_ptr<TVLMDiskPageManager> Other;  // the other process's open of the file
};

// One reload at a time, between two looks: the look after it moves the stamp.
TEST(DiskStateLookThreads, AHeaderReadOnAnotherThreadIsSeenByTheNextLook) {
  TSharedTable s;
  TVLMDiskPageManager& cache = *s.Db.Manager;
  const TVLMHeaderSnapshot snapshot(&cache);
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const TVLMRecordID id = s.Ids[static_cast<size_t>(round)];
    ASSERT_EQ(s.Table.Read(id), grrOK);
    // The first looks take the copy under the snapshot; then nothing moves.
    ASSERT_TRUE(s.Table.Rows->IsRecordExists(id, kWorkSession));
    ASSERT_TRUE(s.Table.Rows->IsRecordExists(id, kWorkSession));
    const uint64_t stamp = cache.ChangeStamp();
    ASSERT_TRUE(s.Table.Rows->IsRecordExists(id, kWorkSession));
    EXPECT_EQ(cache.ChangeStamp(), stamp);
    // The other process commits; a thread of this one with no snapshot reads the header.
    s.Other->UpdateState();
    std::thread reader([&cache] { cache.GetPageCount(); });
    reader.join();
    EXPECT_EQ(cache.ChangeStamp(), stamp) << "the page count's read moves no stamp";
    EXPECT_TRUE(s.Table.Rows->IsRecordExists(id, kWorkSession));
    EXPECT_NE(cache.ChangeStamp(), stamp) << "the look took the newer counter";
  }
}

// Looks on one thread while another keeps reading the header as the other process commits: every
// answer is the row's, and once the commits are over and the last header read is in the copy,
// the look that follows has moved the stamp past every counter seen before.
TEST(DiskStateLookThreads, LooksRaceHeaderReadsOfAnotherThread) {
  TSharedTable s;
  TVLMDiskPageManager& cache = *s.Db.Manager;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      s.Other->UpdateState();
      cache.GetPageCount();
    }
  });
  int32_t answers = 0;
  {
    const TVLMHeaderSnapshot snapshot(&cache);
    for (int32_t i = 0; i < 300; ++i) {
      const TVLMRecordID id = s.Ids[static_cast<size_t>(i) % s.Ids.size()];
      if (s.Table.Read(id) != grrOK) ADD_FAILURE() << "read " << i;
      for (int32_t k = 0; k < 5; ++k) answers += s.Table.Rows->IsRecordExists(id, kWorkSession);
    }
    done = true;
    reader.join();
    const TVLMRecordID id = s.Ids[0];
    ASSERT_EQ(s.Table.Read(id), grrOK);
    ASSERT_TRUE(s.Table.Rows->IsRecordExists(id, kWorkSession));
    const uint64_t stamp = cache.ChangeStamp();
    s.Other->UpdateState();
    std::thread last([&cache] { cache.GetPageCount(); });
    last.join();
    EXPECT_TRUE(s.Table.Rows->IsRecordExists(id, kWorkSession));
    EXPECT_NE(cache.ChangeStamp(), stamp);
  }
  EXPECT_EQ(answers, 300 * 5);
}

// The cache's LookAtState, as every caller that keeps its own epoch uses it (the record
// manager above, a B-tree index's scan steps): between two looks another process commits. Under
// a header snapshot another thread of this one then reads the header (the page count, which
// takes the copy and moves the header epoch but not the cache's state); without one (none at
// all, or the one of the looks before the commit ended) nobody does, and the look itself must
// read the file. Either way the look after the commit takes the newer counter and moves the
// stamp, also when a look between them ran under a state memo of this thread (whose answer
// says nothing of the copy).
TEST(DiskStateLookThreads, ALookAfterAnotherProcessCommitsMovesTheStamp) {
  struct TCase {
    const char* Name;
    bool Snapshot;   // the looks run under a header snapshot; another thread reads the header
    bool UnderMemo;  // a look after the commit runs under a state memo first
    bool Ends;       // the snapshot ends at the commit: nobody reads the header after it
  };
  const TCase cases[] = {
      {"snapshot", true, false, false},
      {"snapshot, memo", true, true, false},
      {"no snapshot", false, false, false},
      {"no snapshot, memo", false, true, false},
      {"snapshot ended", true, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSharedTable s;
    TVLMDiskPageManager& cache = *s.Db.Manager;
    std::optional<TVLMHeaderSnapshot> snapshot;
    if (c.Snapshot) snapshot.emplace(&cache);
    uint64_t epoch = 0;
    cache.LookAtState(epoch);
    cache.LookAtState(epoch);
    const uint64_t stamp = cache.ChangeStamp();
    const uint32_t before = cache.GetState();
    cache.LookAtState(epoch);
    EXPECT_EQ(cache.ChangeStamp(), stamp) << "nothing moved: the look changes nothing";
    s.Other->UpdateState();
    if (c.Ends) snapshot.reset();
    if (snapshot) {
      std::thread reader([&cache] { cache.GetPageCount(); });
      reader.join();
    }
    if (c.UnderMemo) {
      const TVLMPageStateMemo memo(cache, before);
      cache.LookAtState(epoch);
    }
    EXPECT_EQ(cache.ChangeStamp(), stamp) << "neither a header read nor a memo's answer moves it";
    cache.LookAtState(epoch);
    EXPECT_NE(cache.ChangeStamp(), stamp) << "the look took the newer counter";
  }
}

}  // namespace
