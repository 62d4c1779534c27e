// A scan in file order goes on from where its cursor stands, whatever another process commits
// between two steps: when the rows of the page the cursor stands on are deleted (the page leaves
// the table) or when new rows are stored on pages before it, the next step moves to the later
// pages' rows, each once, and never starts over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

// The other process: "delete <id> ..." deletes those rows in one transaction (found in file
// order), "insert <from> <count>" stores rows from that Id on in one transaction.
std::string ScanPeerCommand(const std::string& fileName, std::unique_ptr<TVLMLocalSession>& session,
                            std::unique_ptr<test_support::BuiltCursor>& cursor,
                            const std::string& command) {
  if (!session) {
    session = std::make_unique<TVLMLocalSession>();
    disk_test::SetUpDiskSession(*session, fileName);
    session->LockParams = TVLMLockParams{200, 2};
    session->SetConnected(true);
    cursor = TableFile::Plants(*session).Open();
  }
  TVLMLocalCursor& c = **cursor;
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  session->StartTransaction();
  if (verb == "delete") {
    std::set<int32_t> ids;
    for (int32_t id = 0; in >> id;) ids.insert(id);
    if (disk_test::DeleteIdsInFileOrder(c, ids) < 0) return "delete failed: " + c.FStatusMessage;
  } else if (verb == "insert") {
    int32_t from = 0;
    int32_t count = 0;
    in >> from >> count;
    for (int32_t id = from; id < from + count; ++id)
      if (TableFile::Insert(c, id, "new" + std::to_string(id)) != 0) return "insert failed";
  }
  session->Commit(true);
  return "1";
}

std::unique_ptr<test_support::ChildPeer> ScanPeer(const std::string& fileName) {
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  auto cursor = std::make_shared<std::unique_ptr<test_support::BuiltCursor>>();
  return std::make_unique<test_support::ChildPeer>(
      [fileName, session, cursor](const std::string& command) {
        return ScanPeerCommand(fileName, *session, *cursor, command);
      },
      60000);
}

std::string Ids(const std::vector<int32_t>& ids) {
  std::string text;
  for (const int32_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
  return text;
}

TEST(DiskScanSteps, AScanGoesOnFromItsPlaceWhateverAnotherProcessCommitsBetweenTwoSteps) {
  TableFile file("scansteps");
  // The peer is made before this process opens the file: it opens a database of its own.
  auto peer = ScanPeer(file.Name());
  auto session = file.Connect();
  auto cursor = TableFile::Plants(*session).Create();
  TVLMLocalCursor& c = **cursor;
  constexpr int32_t kRows = 900;
  session->StartTransaction();
  for (int32_t id = 1; id <= kRows; ++id)
    ASSERT_EQ(TableFile::Insert(c, id, "p" + std::to_string(id)), 0);
  session->Commit(true);
  // The rows page by page, in file order.
  std::vector<std::pair<uint32_t, std::vector<int32_t>>> pages;
  c.SetIndexName("");
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    if (pages.empty() || pages.back().first != c.FCurrentRecordID.PageNo)
      pages.emplace_back(c.FCurrentRecordID.PageNo, std::vector<int32_t>{});
    pages.back().second.push_back(TableFile::IntOf(c));
  }
  ASSERT_GE(pages.size(), 4u) << "the rows take four pages at least";
  ASSERT_EQ(peer->Ask("insert 0 0"), "1");  // the peer opens the file

  // Reads on from where the cursor stands; the rows met, each noted once.
  const auto readOn = [&] {
    std::vector<int32_t> ids;
    while (c.GetRecordBuffer(grmNext) == grrOK) ids.push_back(TableFile::IntOf(c));
    return ids;
  };
  const auto later = [&](size_t firstPage) {
    std::vector<int32_t> ids;
    for (size_t p = firstPage; p < pages.size(); ++p)
      ids.insert(ids.end(), pages[p].second.begin(), pages[p].second.end());
    return ids;
  };
  const auto stepTo = [&](int32_t id) {
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK)
      if (TableFile::IntOf(c) == id) return true;
    return false;
  };

  // The cursor on the first row of the second page; the other process deletes every row of that
  // page: the next step reads the third page's first row.
  ASSERT_TRUE(stepTo(pages[1].second.front()));
  EXPECT_EQ(peer->Ask("delete " + Ids(pages[1].second)), "1");
  EXPECT_EQ(Ids(readOn()), Ids(later(2)));

  // The cursor in the middle of the third page; the other process stores new rows (they take
  // the freed page, or room before the cursor) and deletes the third page's last row: the scan
  // goes on with the rest of that page and the later ones.
  const std::vector<int32_t>& third = pages[2].second;
  const size_t middle = third.size() / 2;
  ASSERT_TRUE(stepTo(third[middle]));
  EXPECT_EQ(peer->Ask("insert 1001 40"), "1");
  EXPECT_EQ(peer->Ask("delete " + std::to_string(third.back())), "1");
  std::vector<int32_t> expected(third.begin() + static_cast<std::ptrdiff_t>(middle) + 1,
                                third.end() - 1);
  const std::vector<int32_t> rest = later(3);
  expected.insert(expected.end(), rest.begin(), rest.end());
  std::vector<int32_t> read = readOn();
  // New rows stored after the cursor's place may come along; no row comes twice.
  std::vector<int32_t> old;
  std::set<int32_t> seen;
  for (const int32_t id : read) {
    EXPECT_TRUE(seen.insert(id).second) << "row " << id << " read twice";
    if (id <= kRows) old.push_back(id);
  }
  EXPECT_EQ(Ids(old), Ids(expected));
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

}  // namespace
