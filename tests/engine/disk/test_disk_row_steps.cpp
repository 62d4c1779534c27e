// Steps in file order (next, prior) through the disk record manager: a step on the page of the
// row it starts from skips that page's page-map entry while the cache's change stamp has not
// moved since the entry was read, and hands the page it found the row on to the row's load. A
// seeded model run checks every step against a map of the rows after every add, delete and
// commit, also steps from a row deleted since (its page emptied and freed with the row's bytes
// still in it); a second process's commits between two steps of a scan (a changed row, a deleted
// one, the rest of the page, a whole page) are seen at the next step, on a plain file and a
// Blowfish one.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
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
      // A step from every record ID handed out (a deleted row's too, whose page may have been
      // freed or taken again): the row after it, or before it, among those that are there.
      for (const uint64_t from : handedOut) {
        const TVLMRecordID id = IDOf(from);
        const auto after = live.upper_bound(from);
        const TStep forward = Step(t, &id, true);
        if (after == live.end()) {
          ASSERT_EQ(forward.Result, grrEOF) << "step " << step << " from " << from;
        } else {
          ASSERT_EQ(forward.Result, grrOK) << "step " << step << " from " << from;
          ASSERT_EQ(Key(forward.ID), after->first) << "step " << step << " from " << from;
          ASSERT_EQ(forward.Id, after->second);
        }
        const auto before = live.lower_bound(from);
        const TStep backward = Step(t, &id, false);
        if (before == live.begin()) {
          ASSERT_EQ(backward.Result, grrBOF) << "step " << step << " from " << from;
        } else {
          ASSERT_EQ(backward.Result, grrOK) << "step " << step << " from " << from;
          ASSERT_EQ(Key(backward.ID), std::prev(before)->first)
              << "step " << step << " from " << from;
          ASSERT_EQ(backward.Id, std::prev(before)->second);
        }
      }
    }
    t.Commit();
    ExpectConsistentDatabase(*db.Manager);
  }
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
    c.SetIndexName("");
    c.InternalFirst();
    TVLMGetRecordResult read = c.GetRecordBuffer(grmNext);
    while (read == grrOK) {
      if (ids.erase(TableFile::IntOf(c)) == 0) {
        read = c.GetRecordBuffer(grmNext);
        continue;
      }
      DeleteCurrentRecord(c);
      if (c.FStatusCode != kVLMStatusOK) return "delete failed: " + c.FStatusMessage;
      // The cursor stands on the next record (or, after the last, the one before).
      read = c.FBOF ? c.GetRecordBuffer(grmNext) : c.GetRecordBuffer(grmCurrent);
    }
    if (!ids.empty()) return "rows not found";
  }
  c.FSession->Commit(true);
  return "1";
}

class DiskRowStepsProcesses : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {};

TEST_P(DiskRowStepsProcesses, AScanSeesCommitsOnThePageItStandsOn) {
  TableFile file("rowsteps", Crypto(GetParam()));
  // The peer is made before this process opens the file: it opens a database of its own.
  auto peer = TableFile::TablePeer(
      file.Name(), file.Crypto(), TVLMLockParams{200, 2},
      [](TVLMLocalSession& Session) { return TableFile::Plants(Session); }, PeerCommand, 60000);
  auto session = file.Connect(TVLMLockParams{200, 2});
  auto cursor = TableFile::Plants(*session).Create();
  TVLMLocalCursor& c = **cursor;
  session->StartTransaction();
  for (int32_t id = 1; id <= 1400; ++id)
    ASSERT_EQ(TableFile::Insert(c, id, "p" + std::to_string(id), id), 0);
  session->Commit(true);
  ASSERT_EQ(peer->Ask("qty 1 1"), "1");  // the peer opens the file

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
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskRowStepsProcesses, ::testing::Values(craNone, craBlowfish),
                         PlainOrBlowfish);

}  // namespace
