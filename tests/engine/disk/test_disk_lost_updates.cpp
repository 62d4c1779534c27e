// Processes that read a record, then edit it and post it, as a dataset does: an edit that finds
// the record changed (or gone) since its read says so once it holds the record's lock (status -5
// or -7, nothing written), so the caller reads again and retries, and no process overwrites
// another's change. P processes adding 1 to one counter K times each end at exactly P x K.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kQty = 2;

// Reads the first record in file order into the cursor's buffer, its record ID behind the
// fields as the dataset puts it there; false when there is none.
bool ReadFirst(TVLMLocalCursor& Cursor) {
  Cursor.SetIndexName("");
  Cursor.InternalFirst();
  if (Cursor.GetRecordBuffer(grmNext) != grrOK) return false;
  uint8_t* at = Cursor.FCurrentRecordBuffer + Cursor.FBookmarkOffset;
  StoreLE32(at + kVLMBookmarkPageNoOffset, Cursor.FCurrentRecordID.PageNo);
  StoreLE16(at + kVLMBookmarkPageItemNoOffset, Cursor.FCurrentRecordID.PageItemNo);
  at[kVLMBookmarkFlagOffset] = 0;
  return true;
}

// One increment: read, edit, add 1, post. The status that stopped it (0: done); a refused lock
// (the read's table lock, the edit's record lock) answers 1.
int32_t Increment(TVLMLocalCursor& Cursor) {
  try {
    if (!ReadFirst(Cursor)) return kVLMStatusRecordDeleted;
    Cursor.InternalEdit();
  } catch (const EVLMException&) {
    return 1;  // another process holds the table or the record
  }
  if (Cursor.FStatusCode != kVLMStatusOK) return Cursor.FStatusCode;
  test_support::SetIntField(Cursor, kQty, TableFile::IntOf(Cursor, kQty) + 1);
  Cursor.InternalPost(false);
  const int32_t status = Cursor.FStatusCode;
  if (status == kVLMStatusOK) return status;
  const bool refused = Cursor.FStatusMessage.find("cannot lock") != std::string::npos;
  Cursor.InternalCancel(false);
  return refused ? 1 : status;
}

// A process's side: "inc <k>" adds 1 k times, retrying what was refused; answers how many
// edits found the record changed since their read (-5), or "E:" and the first other status.
std::unique_ptr<test_support::ChildPeer> NewCounter(const std::string& fileName) {
  return std::make_unique<test_support::ChildPeer>(
      [fileName](const std::string& command) -> std::string {
        std::istringstream in(command);
        std::string verb;
        int32_t count = 0;
        in >> verb >> count;
        TVLMLocalSession session;
        disk_test::SetUpDiskSession(session, fileName);
        session.LockParams = TVLMLockParams{100, 2};
        session.SetConnected(true);
        auto cursor = TableFile::Plants(session).Open();
        int32_t modified = 0;
        for (int32_t done = 0, tries = 0; done < count; ++tries) {
          if (tries > 100 * count) return "E:no progress";
          const int32_t status = Increment(**cursor);
          if (status == kVLMStatusOK)
            ++done;
          else if (status == kVLMStatusRecordModified)
            ++modified;
          else if (status != 1)
            return "E:status " + std::to_string(status) + " " + (*cursor)->FStatusMessage;
        }
        return std::to_string(modified);
      },
      120000);
}

TEST(DiskLostUpdates, RacingIncrementsOfOneCounterAllCount) {
  constexpr int32_t kProcesses = 4;
  constexpr int32_t kIncrements = 20;
  TableFile file("lostupdate");
  {
    auto session = file.Connect();
    auto cursor = TableFile::Plants(*session).Create();
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "counter", 0), 0);
  }
  std::vector<std::unique_ptr<test_support::ChildPeer>> counters;
  for (int32_t i = 0; i < kProcesses; ++i) counters.push_back(NewCounter(file.Name()));
  for (auto& counter : counters)
    counter->Process().Channel().SendMessage("inc " + std::to_string(kIncrements));
  int32_t modified = 0;
  for (auto& counter : counters) {
    const std::string answer = counter->Process().Channel().ReceiveMessage(120000);
    ASSERT_EQ(answer.rfind("E:", 0), std::string::npos) << answer;
    modified += std::stoi(answer);
  }
  counters.clear();
  auto session = file.Connect();
  auto cursor = TableFile::Plants(*session).Open();
  ASSERT_TRUE(ReadFirst(**cursor));
  EXPECT_EQ(TableFile::IntOf(**cursor, kQty), kProcesses * kIncrements)
      << modified << " edits found the counter changed";
  TableFile::ExpectConsistent(*session);
}

// In one process, two sessions: an edit or a delete of a record that the other session changed
// or deleted since it was read is refused with -5 or -7 and its texts; nothing is written, the
// record lock is free again, and after a fresh read the edit goes through.
TEST(DiskLostUpdates, EditAndDeleteOfAChangedOrDeletedRecordAreRefused) {
  TableFile file("staleedit");
  auto first = file.Connect();
  auto second = file.Connect();
  {
    auto cursor = TableFile::Plants(*first).Create();
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "a", 5), 0);
  }
  auto mine = TableFile::Plants(*first).Open();
  auto theirs = TableFile::Plants(*second).Open();
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(Increment(**theirs), kVLMStatusOK);  // 6, after my read

  (*mine)->InternalEdit();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordModified);
  EXPECT_EQ((*mine)->FStatusMessage,
            "Error updating record - record was modified by other process");
  (*mine)->InternalDelete();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordModified);
  EXPECT_EQ((*mine)->FStatusMessage,
            "Error deleting record - record was modified by other process");
  // Nothing was held: the other session edits again; then mine, read afresh.
  ASSERT_EQ(Increment(**theirs), kVLMStatusOK);  // 7
  ASSERT_EQ(Increment(**mine), kVLMStatusOK);    // 8
  ASSERT_TRUE(ReadFirst(**theirs));
  EXPECT_EQ(TableFile::IntOf(**theirs, kQty), 8);

  // Gone since the read.
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_TRUE(ReadFirst(**theirs));
  (*theirs)->InternalDelete();
  ASSERT_EQ((*theirs)->FStatusCode, kVLMStatusOK);
  (*mine)->InternalEdit();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordDeleted);
  EXPECT_EQ((*mine)->FStatusMessage, "Error updating record - record was deleted by other process");
  (*mine)->InternalDelete();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordDeleted);
  EXPECT_EQ((*mine)->FStatusMessage, "Error deleting record - record was deleted by other process");
  EXPECT_EQ((*mine)->GetRecordCount(), 0);
  mine.reset();
  theirs.reset();
  TableFile::ExpectConsistent(*first);
}

}  // namespace
