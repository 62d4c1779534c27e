// Steps in file order (next, prior) and reads of a record ID through the disk record manager: a
// step on the page of the row it starts from, or a read of a row, skips that page's page-map
// entry while the cache's change stamp has not moved since the entry was read (the manager
// notes every row page whose entry it read at one stamp), and a step hands the page it found the
// row on to the row's load. A seeded model run checks every step and every read (in a shuffled
// order, so that they go from page to page) against a map of the rows after every add, delete
// and commit, also from a row deleted since (its page emptied and freed with the row's bytes
// still in it); a second process's commits between two steps of a scan (a changed row, a deleted
// one, the rest of the page, a whole page) are seen at the next step, on a plain file and a
// Blowfish one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/engine/disk/RowTestSupport.h"

namespace {

using namespace disk_test;

uint64_t Key(const TVLMRecordID& id) { return (uint64_t{id.PageNo} << 16) | id.PageItemNo; }

TVLMRecordID IDOf(uint64_t key) {
  return TVLMRecordID{static_cast<uint32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
}

// One step of the record manager from `from` (nullptr: from the table's first or last edge).
struct TStep {
  TVLMGetRecordResult Result;
  TVLMRecordID ID;
  int32_t Id;  // the row's id field (read only for grrOK)
};

TStep Step(TRowTable& t, const TVLMRecordID* from, bool next) {
  std::vector<uint8_t> buffer(static_cast<size_t>(MemorySize(t.Fields)), 0);
  TVLMNavigationInfo info;
  info.SessionID = kWorkSession;
  info.GetRecordMode = next ? grmNext : grmPrior;
  info.RecordBuffer = buffer.data();
  if (from != nullptr) {
    info.RecordID = *from;
  } else {
    info.FirstPosition = next;
    info.LastPosition = !next;
  }
  t.Rows->GetRecordBuffer(info);
  return TStep{info.GetRecordResult, info.RecordID,
               info.GetRecordResult == grrOK ? t.GetInt(buffer, 0) : 0};
}

// What a step answered: the result and, for grrOK, the row's key and id field (else zeros).
using TAnswer = std::tuple<TVLMGetRecordResult, uint64_t, int32_t>;
TAnswer Answer(const TStep& s) {
  return s.Result == grrOK ? TAnswer{grrOK, Key(s.ID), s.Id} : TAnswer{s.Result, 0, 0};
}

// The rows in file order as steps read them, forward from the first edge or backward from the
// last, each as its key; stops at the first answer other than grrOK.
std::vector<std::pair<uint64_t, int32_t>> Walk(TRowTable& t, bool next) {
  std::vector<std::pair<uint64_t, int32_t>> rows;
  TStep s = Step(t, nullptr, next);
  while (s.Result == grrOK && rows.size() < 10000) {
    rows.emplace_back(Key(s.ID), s.Id);
    const TVLMRecordID at = s.ID;
    s = Step(t, &at, next);
  }
  return rows;
}

TEST(DiskRowSteps, StepsAnswerAsTheModelAfterEveryChange) {
  for (const uint32_t seed : {20261213u, 11u, 4242u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TTestDatabase db;
    // About 19 rows a page: pages fill and empty again within the run.
    TRowTable t(db, "t", {{"id", aftInteger}, {"name", aftChar, 200}});
    std::map<uint64_t, int32_t> live;  // the rows: record ID -> its id field
    std::vector<uint64_t> handedOut;   // every record ID handed out, deleted or not
    int32_t next = 1;
    for (int32_t step = 0; step < 140; ++step) {
      const uint32_t op = rng() % 10;
      if (op < 5 || live.empty()) {
        // Adds come in bursts, so that pages fill.
        for (uint32_t i = 1 + rng() % 8; i > 0; --i) {
          std::vector<uint8_t> row = t.NewBuffer();
          t.SetInt(row, 0, next);
          t.SetText(row, 1, "row " + std::to_string(next));
          const uint64_t key = Key(t.Add(row));
          live[key] = next++;
          handedOut.push_back(key);
        }
      } else if (op < 9) {
        // Deletes in bursts too, so that pages empty.
        for (uint32_t i = 1 + rng() % 8; i > 0 && !live.empty(); --i) {
          auto at = std::next(live.begin(), static_cast<std::ptrdiff_t>(rng() % live.size()));
          TVLMRecordID id = IDOf(at->first);
          ASSERT_TRUE(t.Rows->DeleteRecord(id, kWorkSession));
          live.erase(at);
        }
      } else {
        t.Commit();
      }
      using TRows = std::vector<std::pair<uint64_t, int32_t>>;
      const TRows expected(live.begin(), live.end());
      ASSERT_EQ(Walk(t, true), expected) << "forward, step " << step;
      ASSERT_EQ(Walk(t, false), TRows(expected.rbegin(), expected.rend())) << "backward, step " << step;
      // Every record ID handed out read as the current record, in a shuffled order and twice
      // (the second time every page's entry was read at the stamp of now, unless a read moved it).
      std::vector<uint64_t> shuffled = handedOut;
      std::shuffle(shuffled.begin(), shuffled.end(), rng);
      for (int32_t pass = 0; pass < 2; ++pass) {
        for (const uint64_t key : shuffled) {
          std::vector<uint8_t> buffer;
          const auto row = live.find(key);
          const TVLMGetRecordResult result = t.ReadInto(IDOf(key), buffer);
          ASSERT_EQ(result, row != live.end() ? grrOK : grrError)
              << "step " << step << ", pass " << pass << ", page " << (key >> 16);
          if (row != live.end()) {
            ASSERT_EQ(t.GetInt(buffer, 0), row->second);
          }
        }
      }
      // A step from every record ID handed out (a deleted row's too, whose page may have been
      // freed or taken again): the row after it, or before it, among those that are there.
      for (const uint64_t from : handedOut) {
        const TVLMRecordID id = IDOf(from);
        const auto after = live.upper_bound(from);
        const TAnswer next = after == live.end() ? TAnswer(grrEOF, 0, 0)
                                                 : TAnswer(grrOK, after->first, after->second);
        ASSERT_EQ(Answer(Step(t, &id, true)), next) << "step " << step << " from " << from;
        const auto before = live.lower_bound(from);
        const TAnswer prior =
            before == live.begin() ? TAnswer(grrBOF, 0, 0)
                                   : TAnswer(grrOK, std::prev(before)->first, std::prev(before)->second);
        ASSERT_EQ(Answer(Step(t, &id, false)), prior) << "step " << step << " from " << from;
      }
    }
    t.Commit();
    ExpectConsistentDatabase(*db.Manager);
  }
}

// The rows of a page deleted (in file order: the page is freed with its last row's bytes still
// in it) after a row of it was read, then a row of a page not read before: the deleted rows are
// not read, before and after a commit.
TEST(DiskRowSteps, AReadAfterAPageWasEmptiedFindsNoneOfItsRows) {
  TTestDatabase db;
  TRowTable t(db, "t", {{"id", aftInteger}, {"name", aftChar, 200}});
  std::vector<std::vector<TVLMRecordID>> pages;  // the rows of each page, in file order
  for (int32_t id = 1; id <= 80; ++id) {
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetInt(row, 0, id);
    t.SetText(row, 1, "row " + std::to_string(id));
    const TVLMRecordID at = t.Add(row);
    if (pages.empty() || pages.back().front().PageNo != at.PageNo) pages.emplace_back();
    pages.back().push_back(at);
  }
  t.Commit();
  ASSERT_GE(pages.size(), 4u);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    const std::vector<TVLMRecordID>& emptied = pages[commit ? 2 : 1];
    const std::vector<TVLMRecordID>& other = pages[commit ? 3 : 0];
    ASSERT_EQ(t.Read(emptied.front()), grrOK);
    for (TVLMRecordID id : emptied) ASSERT_TRUE(t.Rows->DeleteRecord(id, kWorkSession));
    if (commit) t.Commit();
    ASSERT_EQ(t.Read(other.back()), grrOK);
    for (const TVLMRecordID& id : emptied)
      EXPECT_EQ(t.Read(id), grrError) << "slot " << int{id.PageItemNo};
    for (const TVLMRecordID& id : emptied) {
      const TStep s = Step(t, &id, true);
      ASSERT_EQ(s.Result, grrOK);
      const uint32_t reached = s.ID.PageNo;
      const uint32_t from = id.PageNo;
      EXPECT_NE(reached, from);
    }
  }
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
}

// ---- Another process commits between two steps -----------------------------------------------

constexpr int32_t kQty = 2;

// The other process: "qty <id> <value>" sets that row's quantity, "delete <id> ..." deletes
// those rows (met in file order); each command one commit.
std::string PeerCommand(TVLMLocalCursor& c, const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  c.FSession->StartTransaction();
  if (verb == "qty") {
    int32_t id = 0, value = 0;
    in >> id >> value;
    if (!TableFile::MoveToId(c, id)) return "no row " + std::to_string(id);
    c.InternalEdit();
    test_support::SetIntField(c, kQty, value);
    c.InternalPost(false);
    if (c.FStatusCode != kVLMStatusOK) return "edit failed: " + c.FStatusMessage;
  } else if (verb == "delete") {
    std::set<int32_t> ids;
    for (int32_t id = 0; in >> id;) ids.insert(id);
    const int32_t deleted = DeleteIdsInFileOrder(c, ids);
    if (deleted < 0) return "delete failed: " + c.FStatusMessage;
    if (deleted != static_cast<int32_t>(ids.size())) return "rows not found";
  }
  c.FSession->Commit(true);
  return "1";
}

// A file of Plants, plain or Blowfish (the parameter), with 1400 rows (Qty = Id) on several
// pages, a cursor of this process on it and the peer (PeerCommand), which has opened the file.
class DiskRowStepsProcesses : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  void SetUp() override {
    // The peer is made before this process opens the file: it opens a database of its own.
    peer = TableFile::TablePeer(
        file.Name(), file.Crypto(), TVLMLockParams{200, 2},
        [](TVLMLocalSession& Session) { return TableFile::Plants(Session); }, PeerCommand, 60000);
    session = file.Connect(TVLMLockParams{200, 2});
    cursor = TableFile::Plants(*session).Create();
    TVLMLocalCursor& c = **cursor;
    session->StartTransaction();
    for (int32_t id = 1; id <= 1400; ++id)
      ASSERT_EQ(TableFile::Insert(c, id, "p" + std::to_string(id), id), 0);
    session->Commit(true);
    ASSERT_EQ(peer->Ask("qty 1 1"), "1");  // the peer opens the file
  }
  void TearDown() override {
    peer.reset();
    TableFile::ExpectConsistent(*session);
  }

  TableFile file{"rowsteps", Crypto(GetParam())};
  std::unique_ptr<test_support::ChildPeer> peer;
  std::unique_ptr<TVLMLocalSession> session;
  std::unique_ptr<test_support::BuiltCursor> cursor;
};

TEST_P(DiskRowStepsProcesses, AScanSeesCommitsOnThePageItStandsOn) {
  TVLMLocalCursor& c = **cursor;

  // The scan stands on the fourth row of the second page of rows.
  c.SetIndexName("");
  c.InternalFirst();
  std::map<uint32_t, std::vector<int32_t>> pages;  // page -> its rows' Ids in file order
  std::vector<uint32_t> order;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    if (pages.count(c.FCurrentRecordID.PageNo) == 0) order.push_back(c.FCurrentRecordID.PageNo);
    pages[c.FCurrentRecordID.PageNo].push_back(TableFile::IntOf(c));
  }
  ASSERT_GE(order.size(), 4u);
  const std::vector<int32_t>& second = pages[order[1]];
  ASSERT_GE(second.size(), 8u);
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK && TableFile::IntOf(c) != second[3]) {
  }
  ASSERT_EQ(TableFile::IntOf(c), second[3]);

  // The next row's quantity changed, the one after it deleted: both seen at the next steps.
  ASSERT_EQ(peer->Ask("qty " + std::to_string(second[4]) + " 7777"), "1");
  ASSERT_EQ(peer->Ask("delete " + std::to_string(second[5])), "1");
  ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), second[4]);
  EXPECT_EQ(TableFile::IntOf(c, kQty), 7777);
  ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), second[6]);

  // The rest of the page deleted (it leaves the table): the next step reads the third page.
  std::string rest = "delete";
  for (size_t i = 7; i < second.size(); ++i) rest += " " + std::to_string(second[i]);
  if (second.size() > 7) {
    ASSERT_EQ(peer->Ask(rest), "1");
  }
  ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), pages[order[2]].front());
  // And back: the rows of the second page that are left, the last first.
  ASSERT_EQ(c.GetRecordBuffer(grmPrior), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), second[6]);
  ASSERT_EQ(c.GetRecordBuffer(grmPrior), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), second[4]);
  EXPECT_EQ(TableFile::IntOf(c, kQty), 7777);

  // The scan in the middle of the third page, and every row of that page deleted (the page is
  // freed with its last row's bytes still in it): the next step reads the fourth page's first
  // row, the step back the second page's last.
  const std::vector<int32_t>& third = pages[order[2]];
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK && TableFile::IntOf(c) != third[third.size() / 2]) {
  }
  ASSERT_EQ(TableFile::IntOf(c), third[third.size() / 2]);
  std::string all = "delete";
  for (const int32_t id : third) all += " " + std::to_string(id);
  ASSERT_EQ(peer->Ask(all), "1");
  ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), pages[order[3]].front());
  ASSERT_EQ(c.GetRecordBuffer(grmPrior), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), second[6]);
}

TEST_P(DiskRowStepsProcesses, AReadOfARowSeesAnotherProcessDeleteItsPage) {
  TVLMLocalCursor& c = **cursor;

  // One row of each page read as the current record, the first page's last: every page's entry
  // read since the peer's last commit.
  c.SetIndexName("");
  c.InternalFirst();
  std::map<uint32_t, std::vector<std::pair<TVLMRecordID, int32_t>>> pages;
  while (c.GetRecordBuffer(grmNext) == grrOK)
    pages[c.FCurrentRecordID.PageNo].emplace_back(c.FCurrentRecordID, TableFile::IntOf(c));
  ASSERT_GE(pages.size(), 3u);
  const auto readAt = [&](const TVLMRecordID& id) {
    c.SetPosition(false, false, id);
    return c.GetRecordBuffer(grmCurrent);
  };
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
    ASSERT_EQ(readAt(it->second.front().first), grrOK);
    EXPECT_EQ(TableFile::IntOf(c), it->second.front().second);
  }
  // The peer deletes every row of the second page: none of them is read any more, the other
  // pages' rows are.
  const auto& second = std::next(pages.begin())->second;
  std::string all = "delete";
  for (const auto& [id, value] : second) all += " " + std::to_string(value);
  ASSERT_EQ(peer->Ask(all), "1");
  for (const auto& [id, value] : second)
    EXPECT_NE(readAt(id), grrOK) << "row " << value << " was deleted";
  ASSERT_EQ(readAt(pages.begin()->second.back().first), grrOK);
  EXPECT_EQ(TableFile::IntOf(c), pages.begin()->second.back().second);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskRowStepsProcesses, ::testing::Values(craNone, craBlowfish),
                         PlainOrBlowfish);

}  // namespace
