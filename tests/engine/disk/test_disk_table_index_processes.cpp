// Two processes insert into one indexed table that both opened while it was empty, the first
// insert of each racing the other's. Each write reads the table's most-updated data again when
// another process changed it, so the second insert goes into the index root the first one made
// instead of a root of its own: both processes keep one tree per index, find every row through
// every index, and a unique key taken in one process is refused in the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMException.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::StepClock;
using disk_test::TableFile;

std::string Join(const std::vector<int32_t>& ids) {
  std::string text;
  for (int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// One process's side: "open" (a session and a cursor on Plants), "insert <id> <name>" (the
// post's status), "ids <index>" (the Ids in that index's order), "count".
struct Side {
  std::unique_ptr<TVLMLocalSession> Session;
  std::unique_ptr<test_support::BuiltCursor> Cursor;
};

std::string SideCommand(const std::string& fileName, Side& side, const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  if (verb == "open") {
    side.Session = std::make_unique<TVLMLocalSession>();
    disk_test::SetUpDiskSession(*side.Session, fileName);
    side.Session->LockParams = TVLMLockParams{200, 2};
    side.Session->SetConnected(true);
    side.Cursor = TableFile::Plants(*side.Session).Open();
    return "1";
  }
  if (verb == "insert") {
    int32_t id = 0;
    std::string name;
    in >> id >> name;
    // A table lock that the other processes keep winning is asked for again, as an application
    // does; any other failure passes on.
    for (int32_t attempt = 1;; ++attempt) {
      try {
        return std::to_string(TableFile::Insert(**side.Cursor, id, name));
      } catch (const EVLMException& e) {
        if (attempt == 20 || e.Message().find("cannot lock") == std::string::npos) throw;
      }
    }
  }
  if (verb == "ids") {
    std::string index;
    in >> index;
    return Join(TableFile::Ids(**side.Cursor, index == "-" ? "" : index));
  }
  if (verb == "sorted") {
    // The Ids read in an order (file order: "-"), sorted: each row once, whatever the order.
    std::string index;
    in >> index;
    std::vector<int32_t> ids = TableFile::Ids(**side.Cursor, index == "-" ? "" : index);
    std::sort(ids.begin(), ids.end());
    return Join(ids);
  }
  if (verb == "count") return std::to_string((*side.Cursor)->GetRecordCount());
  if (verb == "read") {
    (*side.Cursor)->LockTableForRead();
    return "1";
  }
  if (verb == "unread") {
    (*side.Cursor)->UnlockTableForRead();
    return "1";
  }
  if (verb == "begin") {
    side.Session->StartTransaction();
    return "1";
  }
  if (verb == "commit") {
    side.Session->Commit(true);
    return "1";
  }
  return "unknown command " + command;
}

std::unique_ptr<test_support::ChildPeer> NewSide(const std::string& fileName) {
  auto side = std::make_shared<Side>();
  return std::make_unique<test_support::ChildPeer>(
      [fileName, side](const std::string& command) { return SideCommand(fileName, *side, command); },
      60000);
}

// Sends both commands before reading either answer: the two processes work at once.
std::pair<std::string, std::string> Together(test_support::ChildPeer& a, const std::string& toA,
                                             test_support::ChildPeer& b, const std::string& toB) {
  a.Process().Channel().SendMessage(toA);
  b.Process().Channel().SendMessage(toB);
  std::string answerA = a.Process().Channel().ReceiveMessage(60000);
  std::string answerB = b.Process().Channel().ReceiveMessage(60000);
  return {answerA, answerB};
}

// Without constraints an insert reads nothing before its write; with a primary key its check
// reads the index first.
class DiskTableIndexProcesses : public ::testing::TestWithParam<bool> {};

TEST_P(DiskTableIndexProcesses, TwoProcessesRacingTheFirstInsertKeepOneTreePerIndex) {
  const bool withKey = GetParam();
  TableFile file("indexrace");
  {
    auto session = file.Connect();
    if (withKey)
      TableFile::CreatePlantsWithKey(*session);
    else
      TableFile::Plants(*session).Create();
  }
  // Both processes are made while this one has nothing open; both open the empty table.
  auto a = NewSide(file.Name());
  auto b = NewSide(file.Name());
  ASSERT_EQ(a->Ask("open"), "1");
  ASSERT_EQ(b->Ask("open"), "1");
  // Names sort the other way round from the Ids; the processes take turns at the same time.
  std::vector<int32_t> ids;
  for (int32_t round = 0; round < 20; ++round) {
    const int32_t idA = 2 * round + 1;
    const int32_t idB = 2 * round + 2;
    const auto [fromA, fromB] = Together(*a, "insert " + std::to_string(idA) + " n" + std::to_string(100 - idA),
                                         *b, "insert " + std::to_string(idB) + " n" + std::to_string(100 - idB));
    ASSERT_EQ(fromA, "0") << "round " << round;
    ASSERT_EQ(fromB, "0") << "round " << round;
    ids.push_back(idA);
    ids.push_back(idB);
  }
  std::vector<int32_t> byName(ids.rbegin(), ids.rend());
  // A unique key taken by the other process is refused.
  if (withKey) {
    EXPECT_EQ(a->Ask("insert 2 again"), std::to_string(kVLMStatusConstraintFailed));
    EXPECT_EQ(b->Ask("insert 1 again"), std::to_string(kVLMStatusConstraintFailed));
  }
  for (test_support::ChildPeer* side : {a.get(), b.get()}) {
    EXPECT_EQ(side->Ask("count"), "40");
    EXPECT_EQ(side->Ask("ids ById"), Join(ids));
    EXPECT_EQ(side->Ask("ids ByName"), Join(byName));
  }
  a.reset();
  b.reset();
  // One tree per index, with one entry per record (the checker's index check).
  auto session = file.Connect();
  TableFile::ExpectConsistent(*session);
  auto cursor = TableFile::Plants(*session).Open();
  EXPECT_EQ(TableFile::Ids(**cursor, "ById"), ids);
}

// The other process is in a transaction that reads the table and has begun writing it (its S
// and IRW locks) when this one posts Id 5: this post waits for the table. While it waits, the
// other transaction stores Id 5 too and commits (a writer already at work is not kept out by a
// waiting one). The post's check of the key and its insert hold the table together, so the
// check runs after the other insert, finds the key and refuses: one row of Id 5. (Checked before
// the wait and stored after it, the key was stored twice.)
TEST(DiskTableUniqueProcesses, AKeyStoredByAnotherProcessWhileAPostWaitsIsRefused) {
  StepClock clock;
  TableFile file("uniquewait", PosixFileSystem(), clock);
  // The peer is made before this process opens the file: it starts with no database of its own.
  auto peer = NewSide(file.Name());
  auto session = file.Connect(TVLMLockParams{50, 7});
  TableFile::CreatePlantsWithKey(*session);
  auto cursor = TableFile::Plants(*session).Open();
  ASSERT_EQ(TableFile::Insert(**cursor, 1, "first"), 0);
  ASSERT_EQ(peer->Ask("open"), "1");
  ASSERT_EQ(peer->Ask("begin"), "1");
  ASSERT_EQ(peer->Ask("insert 6 other"), "0");
  clock.SetStep([&] {
    EXPECT_EQ(peer->Ask("insert 5 theirs"), "0");
    EXPECT_EQ(peer->Ask("commit"), "1");
  });
  EXPECT_EQ(TableFile::Insert(**cursor, 5, "mine"), kVLMStatusConstraintFailed);
  EXPECT_EQ(clock.StepsRun(), 1);
  EXPECT_EQ(TableFile::Ids(**cursor, "ById"), (std::vector<int32_t>{1, 5, 6}));
  EXPECT_EQ(TableFile::Ids(**cursor, "ByName"), (std::vector<int32_t>{1, 6, 5}));
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

// Two, four or eight processes insert the same key at once, round after round, each into the
// table they all opened while it was empty: the check of the key and the insert that follows it
// hold the table together, so exactly one of them stores it and the others are refused.
class DiskTableUniqueRace : public ::testing::TestWithParam<int32_t> {};

TEST_P(DiskTableUniqueRace, OneOfTheRacingInsertsOfAKeyStoresIt) {
  TableFile file("uniquerace");
  {
    auto session = file.Connect();
    TableFile::CreatePlantsWithKey(*session);
  }
  const int32_t kProcesses = GetParam();
  constexpr int32_t kRounds = 12;
  std::vector<std::unique_ptr<test_support::ChildPeer>> sides;
  for (int32_t i = 0; i < kProcesses; ++i) {
    sides.push_back(NewSide(file.Name()));
    ASSERT_EQ(sides.back()->Ask("open"), "1");
  }
  std::vector<int32_t> ids;
  for (int32_t round = 1; round <= kRounds; ++round) {
    for (int32_t i = 0; i < kProcesses; ++i)
      sides[i]->Process().Channel().SendMessage("insert " + std::to_string(round) + " p" +
                                                std::to_string(i));
    int32_t stored = 0;
    for (int32_t i = 0; i < kProcesses; ++i) {
      const std::string answer = sides[i]->Process().Channel().ReceiveMessage(60000);
      if (answer == "0")
        ++stored;
      else
        EXPECT_EQ(answer, std::to_string(kVLMStatusConstraintFailed)) << "round " << round;
    }
    EXPECT_EQ(stored, 1) << "round " << round;
    ids.push_back(round);
    // Between the rounds every process reads the table in file order: each row once.
    for (auto& side : sides) EXPECT_EQ(side->Ask("sorted -"), Join(ids)) << "round " << round;
  }
  // Every process reads each row once: in file order and through each index.
  for (auto& side : sides) {
    EXPECT_EQ(side->Ask("count"), std::to_string(kRounds));
    EXPECT_EQ(side->Ask("ids ById"), Join(ids));
    EXPECT_EQ(side->Ask("sorted -"), Join(ids));
    EXPECT_EQ(side->Ask("sorted ByName"), Join(ids));
  }
  sides.clear();
  auto session = file.Connect();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Processes, DiskTableUniqueRace, ::testing::Values(2, 4, 8));

INSTANTIATE_TEST_SUITE_P(Keys, DiskTableIndexProcesses, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "PrimaryKey" : "NoConstraint");
                         });

}  // namespace
