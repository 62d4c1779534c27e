// Processes that read a record, then edit it and post it, as a dataset does: an edit that finds
// the record changed (or gone) by another process since its read says so once it holds the
// record's lock (status -5 or -7, nothing written), so the caller reads again and retries, and
// no process overwrites another's change. P processes adding 1 to one counter K times each end
// at exactly P x K. Cursors of one process keep what every engine gives them: a change made by
// another cursor of the same process is not refused at the edit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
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
  TableFile::MarkCurrentRecord(Cursor);
  Cursor.FCurrentRecordBuffer[Cursor.FBookmarkOffset + kVLMBookmarkFlagOffset] = 0;
  return true;
}

// Edits the record the cursor read: adds 1 and posts. The status that stopped it (0: done); a
// refused lock (the edit's record lock, the post's table lock) answers 1.
int32_t EditAndAddOne(TVLMLocalCursor& Cursor) {
  try {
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

// One increment: read, edit, add 1, post.
int32_t Increment(TVLMLocalCursor& Cursor) {
  try {
    if (!ReadFirst(Cursor)) return kVLMStatusRecordDeleted;
  } catch (const EVLMException&) {
    return 1;  // another process holds the table
  }
  return EditAndAddOne(Cursor);
}

// A process's side, on Plants of the file:
//   "inc <k>"  adds 1 k times, reading again and retrying what was refused or found changed;
//              answers how many edits found the record changed since their read (-5), or "E:"
//              and the first other status
//   "inc"      one increment, its status; "delete" reads the first record and deletes it, its
//              status; "qty" the first record's Qty
std::unique_ptr<test_support::ChildPeer> NewSide(const std::string& fileName) {
  return TableFile::PlantsPeer(
      fileName, TVLMLockParams{100, 2},
      [](TVLMLocalCursor& cursor, const std::string& command) -> std::string {
        std::istringstream in(command);
        std::string verb;
        int32_t count = -1;
        in >> verb >> count;
        if (verb == "inc" && count < 0) return std::to_string(Increment(cursor));
        if (verb == "delete") {
          if (!ReadFirst(cursor)) return "none";
          cursor.InternalDelete();
          return std::to_string(cursor.FStatusCode);
        }
        if (verb == "qty") return ReadFirst(cursor) ? std::to_string(TableFile::IntOf(cursor, kQty)) : "none";
        if (verb == "name") {
          // "name <text>": the first record's Name becomes the text.
          std::string text;
          in.clear();
          in.seekg(static_cast<std::streamoff>(verb.size()));
          in >> text;
          if (!ReadFirst(cursor)) return "none";
          cursor.InternalEdit();
          if (cursor.FStatusCode != kVLMStatusOK) return std::to_string(cursor.FStatusCode);
          test_support::SetStringField(cursor, 1, text);
          cursor.InternalPost(false);
          return std::to_string(cursor.FStatusCode);
        }
        if (verb != "inc") return "unknown command " + command;
        int32_t modified = 0;
        for (int32_t done = 0, tries = 0; done < count; ++tries) {
          if (tries > 100 * count) return "E:no progress";
          const int32_t status = Increment(cursor);
          if (status == kVLMStatusOK)
            ++done;
          else if (status == kVLMStatusRecordModified)
            ++modified;
          else if (status != 1)
            return "E:status " + std::to_string(status) + " " + cursor.FStatusMessage;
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
  for (int32_t i = 0; i < kProcesses; ++i) counters.push_back(NewSide(file.Name()));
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

// Another process changes or deletes the record after this one read it: the edit and the delete
// are refused with -5 or -7 and their texts, nothing is written, the record lock is free again
// (the other process edits at once), and after a fresh read the edit goes through.
TEST(DiskLostUpdates, EditAndDeleteOfARecordAnotherProcessChangedOrDeletedAreRefused) {
  TableFile file("staleedit");
  // The other process is made before this one opens the file: it starts with no database of its
  // own, and opens the file at its first command.
  auto theirs = NewSide(file.Name());
  auto session = file.Connect();
  {
    auto cursor = TableFile::Plants(*session).Create();
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "a", 5), 0);
  }
  auto mine = TableFile::Plants(*session).Open();
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(theirs->Ask("inc"), "0");  // 6, after my read

  (*mine)->InternalEdit();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordModified);
  EXPECT_EQ((*mine)->FStatusMessage,
            "Error updating record - record was modified by other process");
  (*mine)->InternalDelete();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordModified);
  EXPECT_EQ((*mine)->FStatusMessage,
            "Error deleting record - record was modified by other process");
  // Nothing was held: the other process edits again; then mine, read afresh.
  ASSERT_EQ(theirs->Ask("inc"), "0");    // 7
  ASSERT_EQ(Increment(**mine), kVLMStatusOK);  // 8
  EXPECT_EQ(theirs->Ask("qty"), "8");

  // Mine was the last write, then theirs: the memory of my own write does not hide theirs.
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(theirs->Ask("inc"), "0");  // 9
  EXPECT_EQ(EditAndAddOne(**mine), kVLMStatusRecordModified);
  EXPECT_EQ(theirs->Ask("qty"), "9");

  // Gone since the read.
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(theirs->Ask("delete"), "0");
  (*mine)->InternalEdit();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordDeleted);
  EXPECT_EQ((*mine)->FStatusMessage, "Error updating record - record was deleted by other process");
  (*mine)->InternalDelete();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordDeleted);
  EXPECT_EQ((*mine)->FStatusMessage, "Error deleting record - record was deleted by other process");
  EXPECT_EQ((*mine)->GetRecordCount(), 0);
  theirs.reset();
  mine.reset();
  TableFile::ExpectConsistent(*session);
}

// A text field another process changed since the read (to a text of the same length, a shorter
// and a longer one) refuses the edit and the delete as any other field does.
TEST(DiskLostUpdates, EditAndDeleteOfARecordWhoseTextAnotherProcessChangedAreRefused) {
  struct TTextCase {
    const char* Before;
    const char* After;
  };
  for (const TTextCase& text : {TTextCase{"ab", "ac"}, {"abc", "ab"}, {"ab", "abc"}}) {
    SCOPED_TRACE(std::string(text.Before) + " -> " + text.After);
    TableFile file("staletext");
    auto theirs = NewSide(file.Name());
    auto session = file.Connect();
    {
      auto cursor = TableFile::Plants(*session).Create();
      ASSERT_EQ(TableFile::Insert(**cursor, 1, text.Before, 5), 0);
    }
    auto mine = TableFile::Plants(*session).Open();
    ASSERT_TRUE(ReadFirst(**mine));
    ASSERT_EQ(theirs->Ask(std::string("name ") + text.After), "0");
    (*mine)->InternalEdit();
    EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordModified);
    (*mine)->InternalDelete();
    EXPECT_EQ((*mine)->FStatusCode, kVLMStatusRecordModified);
    EXPECT_EQ((*mine)->GetRecordCount(), 1);
    theirs.reset();
    mine.reset();
    TableFile::ExpectConsistent(*session);
  }
}

// Two sessions of one process: an edit of a record the other session changed since the read is
// not refused (the process's own change; the post writes over it, as on every engine), nor is a
// delete; an edit of a record the other session deleted fails at the post (-2), as before. Only
// another process's change after the own one is refused at the edit.
TEST(DiskLostUpdates, ChangesOfAnotherCursorOfTheProcessAreNotRefusedAtTheEdit) {
  TableFile file("ownedit");
  auto theirs = NewSide(file.Name());
  auto first = file.Connect();
  auto second = file.Connect();
  {
    auto cursor = TableFile::Plants(*first).Create();
    ASSERT_EQ(TableFile::Insert(**cursor, 1, "a", 5), 0);
  }
  auto mine = TableFile::Plants(*first).Open();
  auto other = TableFile::Plants(*second).Open();
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(Increment(**other), kVLMStatusOK);        // 6, after my read
  ASSERT_EQ(EditAndAddOne(**mine), kVLMStatusOK);     // 5 + 1 over it
  ASSERT_TRUE(ReadFirst(**other));
  EXPECT_EQ(TableFile::IntOf(**other, kQty), 6);

  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(Increment(**other), kVLMStatusOK);  // 7
  ASSERT_EQ(theirs->Ask("inc"), "0");  // 8, by another process
  EXPECT_EQ(EditAndAddOne(**mine), kVLMStatusRecordModified);

  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_EQ(Increment(**other), kVLMStatusOK);  // 9
  (*mine)->InternalDelete();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusOK);
  EXPECT_EQ((*other)->GetRecordCount(), 0);

  ASSERT_EQ(TableFile::Insert(**mine, 2, "b", 1), 0);
  ASSERT_TRUE(ReadFirst(**mine));
  ASSERT_TRUE(ReadFirst(**other));
  (*other)->InternalDelete();
  ASSERT_EQ((*other)->FStatusCode, kVLMStatusOK);
  (*mine)->InternalEdit();
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusOK);
  test_support::SetIntField(**mine, kQty, 2);
  (*mine)->InternalPost(false);
  EXPECT_EQ((*mine)->FStatusCode, kVLMStatusUpdateFailed);
  (*mine)->InternalCancel(false);
  theirs.reset();
  mine.reset();
  other.reset();
  TableFile::ExpectConsistent(*first);
}

}  // namespace
