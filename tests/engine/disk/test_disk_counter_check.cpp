// The check that ends a read without a lock compares the file's change counter alone (its four
// bytes, TVLMDiskPageStore::ReadChangeCounter), not the whole header: while another process
// commits to the table between this process's reads, which all find their pages in the cache,
//   - reads with nothing committed since the last one pass with the counter's bytes, without a
//     header read of their own;
//   - a commit between two reads (two lookups, or two steps of one scan) is seen by the next
//     read, every row of it from that commit;
//   - a commit stopped after its first page write, before it raises the counter, is never seen,
//     in part or whole: every read gives the last finished commit's row.
// Plain and Blowfish files; the checker is clean before the stopped commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskFaultSupport.h"
#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using disk_test::TStoppingFileSystem;

constexpr int32_t kCounterRows = 40;
const TVLMLockParams kCounterPatient{2000, 5};

const std::string& CounterTable() {
  return stress_test::TableNames()[0];
}

// A reading cursor of its own on the table, through the unique index.
struct TCounterReader : stress_test::TStressReader {
  explicit TCounterReader(TVLMLocalSession& session) : TStressReader(session, CounterTable()) {
    C.SetIndexName("BYID");
  }

  // The version of the row in the buffer (its quantity), -1 when its name is of another one.
  int32_t Version(int32_t expectedId) {
    int32_t id = -1;
    int32_t qty = -1;
    char name[stress_test::kNameSize + 1] = {};
    C.GetFieldData(stress_test::kId, Buffer, &id);
    C.GetFieldData(stress_test::kQty, Buffer, &qty);
    C.GetFieldData(stress_test::kName, Buffer, name);
    if (id != expectedId || std::string(name) != stress_test::NameOf(id, qty)) return -1;
    return qty;
  }
  int32_t Lookup(int32_t id) {
    if (!Find(id)) return -2;
    return Version(id);
  }
  // The scan's first `count` rows (from the first) or the rest: their versions in order.
  void Start() { C.InternalFirst(); }
  std::vector<int32_t> Step(int32_t count, int32_t& next) {
    return TStressReader::Step(count, next, [this](int32_t id) { return Version(id); });
  }
};

class DiskCounterCheck : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  DiskCounterCheck() { VLMRegisterDiskEngine(); }
  TVLMEngineScope FEngine;
};

TEST_P(DiskCounterCheck, CommitsBetweenReadsAreSeenWholeAndAStoppedOneNever) {
  const TVLMCryptoInfo crypto = disk_test::Crypto(GetParam(), acmCTS);
  test_support::ScratchFolder dir("sowbrook-counter-check");
  const std::string name = dir.File("counter.vdb");
  stress_test::TStressSession::CreateDatabase(PosixFileSystem(), name, crypto);
  // The other process: "commit" gives every row the next version in one commit; "stop" starts
  // the one after and stops it after its first page write.
  TChildProcess writer([&](TChildChannel& channel) {
    // Stops right after the first whole page the commit writes to the database file: its other
    // pages and the counter are still to come.
    TStoppingFileSystem files(channel, TStoppingFileSystem::TPoint::AfterTheWrite,
                              [](int64_t, int64_t count) { return count == 4096; });
    std::unique_ptr<stress_test::TStressSession> other;
    for (int32_t version = 1;; ++version) {
      const std::string command = channel.ReceiveMessage(30000);
      if (command != "commit" && command != "stop") return 2;
      if (!other)
        other = std::make_unique<stress_test::TStressSession>(files, name, crypto, kCounterPatient);
      other->Session().StartTransaction();
      for (int32_t id = 0; id < kCounterRows; ++id)
        other->Put(CounterTable(), id, stress_test::TRowState{version, version, 0}, true);
      files.Armed = command == "stop";
      other->Session().Commit(true);
      channel.SendMessage("done");
    }
  });
  // Quick to give up: the stopped commit holds the table.
  stress_test::TStressSession session(PosixFileSystem(), name, crypto, TVLMLockParams{10, 5});
  session.PutRows(CounterTable(), 0, kCounterRows, stress_test::TRowState{0, 0, 0}, false);
  TVLMDiskPageManager& pages = *session.Data().DiskPageManager();
  TCounterReader reader(session.Session());
  for (int32_t id = 0; id < kCounterRows; ++id) ASSERT_EQ(reader.Lookup(id), 0);

  for (int32_t version = 1; version <= 3; ++version) {
    SCOPED_TRACE(version);
    // Nothing committed: the lookups, all from the cache, check the counter's bytes only.
    const int64_t headerReads = pages.HeaderReadCount();
    const int64_t counterReads = pages.ChangeCounterReadCount();
    for (int32_t id = 0; id < kCounterRows; ++id) ASSERT_EQ(reader.Lookup(id), version - 1) << id;
    EXPECT_GE(pages.ChangeCounterReadCount() - counterReads, kCounterRows);
    EXPECT_LT(pages.HeaderReadCount() - headerReads, kCounterRows / 4);

    // A commit between two lookups of one row, then between two steps of a scan.
    writer.Channel().SendMessage("commit");
    ASSERT_EQ(writer.Channel().ReceiveMessage(30000), "done");
    EXPECT_EQ(reader.Lookup(kCounterRows / 2), version);
    for (int32_t id = 0; id < kCounterRows; ++id) ASSERT_EQ(reader.Lookup(id), version) << id;
    if (version == 3) break;  // the scan's commit is the next round's
    int32_t next = 0;
    reader.Start();
    EXPECT_EQ(reader.Step(kCounterRows / 2, next), std::vector<int32_t>(kCounterRows / 2, version));
    writer.Channel().SendMessage("commit");
    ASSERT_EQ(writer.Channel().ReceiveMessage(30000), "done");
    ++version;
    EXPECT_EQ(reader.Step(kCounterRows, next), std::vector<int32_t>(kCounterRows / 2, version))
        << "the steps after another process's commit read its rows";
    for (int32_t id = 0; id < kCounterRows; ++id) ASSERT_EQ(reader.Lookup(id), version) << id;
  }
  const TVLMCheckReport report = session.Check();
  EXPECT_TRUE(report.IsClean()) << report.ToString();

  // A commit half written: every row read (all from the cache) is the last commit's.
  writer.Channel().SendMessage("stop");
  ASSERT_EQ(writer.Channel().ReceiveMessage(30000), "stopped");
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t id = 0; id < kCounterRows; ++id)
      EXPECT_EQ(reader.Lookup(id), 3) << "row " << id << ", pass " << pass;
  int32_t next = 0;
  reader.Start();
  EXPECT_EQ(reader.Step(kCounterRows, next), std::vector<int32_t>(kCounterRows, 3));
  writer.Kill();
}

INSTANTIATE_TEST_SUITE_P(Files, DiskCounterCheck, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
