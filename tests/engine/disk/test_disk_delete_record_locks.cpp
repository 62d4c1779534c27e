// The record lock of a delete inside a transaction that holds the table for writing lives in the
// process only (no byte of the table's lock file): what other sessions and processes meet stays
// what it was. A record another process is editing (its record lock) refuses the delete with the
// lock error, as before, whether or not other record locks are held in the file meanwhile; other
// records of the table are deleted beside it; once the other process ends its edit the delete
// goes through; another process's edit outside a transaction is refused by the transaction's
// hold of the table; another session of the process that edits a record refuses its delete too.
// The commit leaves exactly the records that were not deleted, and the file is consistent.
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

// Puts the cursor on the record of Id `id` (read in file order), its record ID behind the
// fields as the dataset puts it there; false when there is none.
bool PutOnId(TVLMLocalCursor& Cursor, int32_t id) {
  if (!TableFile::MoveToId(Cursor, id)) return false;
  Cursor.FCurrentRecordBuffer[Cursor.FBookmarkOffset + kVLMBookmarkFlagOffset] = 0;
  return true;
}

// Deletes the record of Id `id`: "0" when deleted, else the status and message.
std::string DeleteId(TVLMLocalCursor& Cursor, int32_t id) {
  if (!PutOnId(Cursor, id)) return "none";
  Cursor.InternalDelete();
  if (Cursor.FStatusCode == kVLMStatusOK) return "0";
  return std::to_string(Cursor.FStatusCode) + " " + Cursor.FStatusMessage;
}

// Another process on Plants of the file:
//   "edit <id>"  begins an edit of the record (its record lock held until "cancel"): "0", the
//                edit's status, or "E:" and the refusal
//   "cancel"     ends the edit: "0"
//   "ids"        the Ids in file order, space-separated
std::unique_ptr<test_support::ChildPeer> NewEditorSide(const std::string& fileName) {
  return TableFile::PlantsPeer(
      fileName, TVLMLockParams{2, 1},
      [](TVLMLocalCursor& cursor, const std::string& command) -> std::string {
        std::istringstream in(command);
        std::string verb;
        int32_t id = -1;
        in >> verb >> id;
        if (verb == "edit") {
          if (!PutOnId(cursor, id)) return "none";
          cursor.InternalEdit();  // a refusal raises: "E:" and its message
          return std::to_string(cursor.FStatusCode);
        }
        if (verb == "cancel") {
          cursor.InternalCancel(false);
          return "0";
        }
        if (verb == "ids") {
          std::string ids;
          for (const int32_t each : TableFile::Ids(cursor)) ids += (ids.empty() ? "" : " ") + std::to_string(each);
          return ids;
        }
        return "unknown command " + command;
      });
}

constexpr char kLockRefused[] = "Error editing record - cannot lock record in 'U' mode. TableName = 'Plants'";

TEST(DiskDeleteRecordLocks, ADeleteInATransactionMeetsOtherRecordLocksAsBefore) {
  TableFile file("deletelocks");
  auto theirs = NewEditorSide(file.Name());
  auto session = file.Connect();
  auto second = file.Connect();
  {
    auto cursor = TableFile::Plants(*session).Create();
    for (int32_t id = 1; id <= 6; ++id) ASSERT_EQ(TableFile::Insert(**cursor, id, "p", id), 0);
  }
  auto mine = TableFile::Plants(*session).Open();
  auto other = TableFile::Plants(*second).Open();
  ASSERT_EQ(theirs->Ask("edit 2"), "0");
  // Another session of the process edits 3.
  ASSERT_TRUE(PutOnId(**other, 3));
  (*other)->InternalEdit();
  ASSERT_EQ((*other)->FStatusCode, kVLMStatusOK);

  session->StartTransaction();
  // Another process holds a record lock (on 2): the file is asked record by record.
  EXPECT_EQ(DeleteId(**mine, 1), "0");
  const std::string refused = DeleteId(**mine, 2);
  EXPECT_EQ(refused.rfind(std::to_string(kVLMStatusDeleteFailed) + " " + kLockRefused, 0), 0u)
      << refused;
  // The other session's edit refuses it in the process.
  const std::string refusedHere = DeleteId(**mine, 3);
  EXPECT_EQ(refusedHere.rfind(std::to_string(kVLMStatusDeleteFailed) + " " + kLockRefused, 0), 0u)
      << refusedHere;
  (*other)->InternalCancel(false);
  EXPECT_EQ(DeleteId(**mine, 3), "0");
  // The edit ends: 2 is deleted; then no record lock is held anywhere.
  ASSERT_EQ(theirs->Ask("cancel"), "0");
  EXPECT_EQ(DeleteId(**mine, 2), "0");
  EXPECT_EQ(DeleteId(**mine, 5), "0");
  // The transaction holds the table: another process's edit is refused at its probe, and it
  // holds no record lock afterwards.
  EXPECT_EQ(theirs->Ask("edit 4").rfind("E:", 0), 0u);
  EXPECT_EQ(theirs->Ask("ids"), "1 2 3 4 5 6");
  session->Commit(true);

  EXPECT_EQ(theirs->Ask("ids"), "4 6");
  // Nothing of the deletes stayed locked: the other process edits and the record is deleted
  // after its edit, outside a transaction too.
  ASSERT_EQ(theirs->Ask("edit 4"), "0");
  ASSERT_EQ(theirs->Ask("cancel"), "0");
  EXPECT_EQ(DeleteId(**mine, 4), "0");
  EXPECT_EQ(TableFile::Ids(**mine), (std::vector<int32_t>{6}));
  theirs.reset();
  mine.reset();
  other.reset();
  second.reset();
  TableFile::ExpectConsistent(*session);
}

// A delete inside a transaction that rolls back: the record is there again and free to edit
// by another process; while that process edits it, deleting it is refused outside a
// transaction and inside one.
TEST(DiskDeleteRecordLocks, ARolledBackDeleteLeavesNoLockBehind) {
  TableFile file("deleterollback");
  auto theirs = NewEditorSide(file.Name());
  auto session = file.Connect();
  {
    auto cursor = TableFile::Plants(*session).Create();
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(TableFile::Insert(**cursor, id, "p", id), 0);
  }
  auto mine = TableFile::Plants(*session).Open();
  session->StartTransaction();
  EXPECT_EQ(DeleteId(**mine, 2), "0");
  session->Rollback();
  ASSERT_EQ(theirs->Ask("edit 2"), "0");
  // Refused while the other process edits it, outside a transaction as inside one.
  const std::string prefix = std::to_string(kVLMStatusDeleteFailed) + " " + kLockRefused;
  EXPECT_EQ(DeleteId(**mine, 2).rfind(prefix, 0), 0u);
  session->StartTransaction();
  EXPECT_EQ(DeleteId(**mine, 1), "0");
  EXPECT_EQ(DeleteId(**mine, 2).rfind(prefix, 0), 0u);
  session->Rollback();
  ASSERT_EQ(theirs->Ask("cancel"), "0");
  EXPECT_EQ(DeleteId(**mine, 2), "0");
  EXPECT_EQ(theirs->Ask("ids"), "1 3");
  theirs.reset();
  mine.reset();
  TableFile::ExpectConsistent(*session);
}

}  // namespace
