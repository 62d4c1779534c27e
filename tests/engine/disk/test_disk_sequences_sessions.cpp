// Autoincrement values of a disk table drawn by several sessions of one process and by another
// process. The sessions of a process share the table's data, its sequences among them: a value a
// transaction draws is in the shared sequence only, and reaches the file with the transaction's
// commit. Each case below is a list of steps run on one thread by two sessions of this process
// (A, B) and, where named, a session of a child process (P), on a table with a unique index on
// its autoincrement field, one without indexes, or one opened exclusively (A alone). The runner
// keeps what was committed, what each open transaction holds and the value each session drew
// and has not stored yet, and checks every value drawn: it is none of those (a value drawn in a
// transaction that was rolled back may come again), and it is above every committed one.
// After the steps every session disconnects and the file is opened anew: the rows are the
// committed ones, the sequence stored in the file is not below the highest committed value, the
// next value drawn is above it, and the file is consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/disk/DiskStressSupport.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

enum class TSeedsTable { Indexed, Plain, Exclusive };

// Table Seeds: Serial autoincrement, Name string of 20; a unique index BySerial on Serial
// unless Plain.
test_support::CursorBuilder Seeds(TVLMLocalSession& Session, TSeedsTable Kind) {
  test_support::CursorBuilder builder(Session);
  builder.Engine(TVLMEngineKind::Disk)
      .Table("Seeds")
      .KeepTable()
      .Exclusive(Kind == TSeedsTable::Exclusive)
      .Field("Serial", aftAutoInc)
      .Field("Name", aftString, 20);
  if (Kind != TSeedsTable::Plain) builder.Index("BySerial", {"Serial"}, true);
  return builder;
}

// A session on the file with a cursor on Seeds, opened at first use.
class TSeedsSession {
 public:
  TSeedsSession(std::unique_ptr<TVLMLocalSession> Session, TSeedsTable Kind)
      : FSession(std::move(Session)), FKind(Kind) {}
  ~TSeedsSession() {
    try {
      Disconnect();
    } catch (...) {
      // The test that cares disconnects itself and sees the failure.
    }
  }
  TVLMLocalSession& Session() { return *FSession; }
  TVLMLocalCursor& Cursor() {
    if (!FCursor) FCursor = Seeds(*FSession, FKind).Open();
    return **FCursor;
  }
  // A new record with the next serial; the serial.
  int32_t Draw() {
    TVLMLocalCursor& cursor = Cursor();
    cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, true);
    return TableFile::IntOf(cursor);
  }
  // Stores the record drawn last; with Serial > 0 as that serial, given by hand.
  void Post(int32_t Serial = 0) {
    TVLMLocalCursor& cursor = Cursor();
    if (Serial > 0) test_support::SetIntField(cursor, 0, Serial);
    test_support::SetStringField(cursor, 1, "seed");
    cursor.InternalPost(true);
    if (cursor.FStatusCode != kVLMStatusOK) throw EVLMException(0, cursor.FStatusMessage);
  }
  // The serials of the rows, in file order (inside a transaction: the table read under S).
  std::vector<int32_t> Serials() { return TableFile::Ids(Cursor()); }
  void Disconnect() {
    FCursor.reset();
    FSession->SetConnected(false);
  }

 private:
  std::unique_ptr<TVLMLocalSession> FSession;
  TSeedsTable FKind;
  std::unique_ptr<test_support::BuiltCursor> FCursor;
};

// The serials comma-separated, read under the table's read lock when Locked (as a query's scan
// reads: the lock's look at the file serves the reads under it).
std::string ReadSerials(TSeedsSession& Session, bool Locked) {
  TVLMLocalCursor& cursor = Session.Cursor();
  if (Locked) cursor.LockTableForRead();
  std::vector<int32_t> serials;
  try {
    serials = Session.Serials();
  } catch (...) {
    if (Locked) cursor.UnlockTableForRead();
    throw;
  }
  if (Locked) cursor.UnlockTableForRead();
  std::string text;
  for (int32_t serial : serials) text += std::to_string(serial) + ",";
  return text;
}

// One command of a step run on a session: "start", "commit", "rollback", "draw" (the serial),
// "post", "post <serial>" (given by hand), "read" (the serials, comma-separated), "scan" (the
// same read under the table's read lock), "last" (the session's last value, a space, then the
// value of the sequence its process holds right after), "disconnect". Answers "1" when there is
// nothing to tell.
std::string RunCommand(TSeedsSession& Session, const std::string& Command) {
  if (Command == "start") {
    Session.Session().StartTransaction();
  } else if (Command == "commit") {
    Session.Session().Commit(true);
  } else if (Command == "rollback") {
    Session.Session().Rollback();
  } else if (Command == "draw") {
    return std::to_string(Session.Draw());
  } else if (Command.rfind("post", 0) == 0) {
    Session.Post(Command.size() > 5 ? std::stoi(Command.substr(5)) : 0);
  } else if (Command == "read" || Command == "scan") {
    return ReadSerials(Session, Command == "scan");
  } else if (Command == "last") {
    TVLMLocalCursor& cursor = Session.Cursor();
    const int64_t last = cursor.LastAutoincValue(0);
    const TVLMSequenceDefs& sequences = cursor.TableData()->SequenceManager()->SequenceDefs;
    return std::to_string(last) + " " + std::to_string(sequences.GetDef(0)->Value);
  } else if (Command == "disconnect") {
    Session.Disconnect();
  } else {
    return "E:unknown command " + Command;
  }
  return "1";
}

// The child process's side: "connect" first, then the commands above.
struct TPeerSide {
  std::unique_ptr<TSeedsSession> Seeds;
};

std::string PeerCommand(const std::string& FileName, TPeerSide& Side, const std::string& Command) {
  if (Command.rfind("connect", 0) == 0) {
    auto session = std::make_unique<TVLMLocalSession>();
    disk_test::SetUpDiskSession(*session, FileName);
    session->LockParams = TVLMLockParams{2, 1};
    session->SetConnected(true);
    const int32_t kind = std::stoi(Command.substr(8));
    Side.Seeds = std::make_unique<TSeedsSession>(std::move(session), static_cast<TSeedsTable>(kind));
    return "1";
  }
  if (!Side.Seeds) return "E:not connected";
  return RunCommand(*Side.Seeds, Command);
}

// With every session gone, the file opened anew holds the rows of `Committed`, its stored
// sequence is not below the highest of them, the next value drawn is above it, and the checker
// finds nothing.
void ExpectFileHolds(TableFile& File, TSeedsTable Kind, const std::set<int32_t>& Committed) {
  TSeedsSession reader(File.Connect(), Kind);
  std::vector<int32_t> serials = reader.Serials();
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, std::vector<int32_t>(Committed.begin(), Committed.end()));
  const int32_t highest = Committed.empty() ? 0 : *Committed.rbegin();
  const TVLMSequenceDefs& sequences = reader.Cursor().TableData()->SequenceManager()->SequenceDefs;
  ASSERT_EQ(sequences.GetCount(), 1);
  EXPECT_GE(sequences.GetDef(0)->Value, highest) << "the sequence stored in the file";
  const int32_t next = reader.Draw();
  EXPECT_GT(next, highest);
  reader.Post();
  TableFile::ExpectConsistent(reader.Session());
}

struct TSequenceCase {
  const char* Name;
  TSeedsTable Table;
  // "<who> <what>", who A, B (this process) or P (the child); what: start, commit, rollback,
  // add (draw and post), draw, next <serial> (a draw that must give exactly that serial: one
  // above the sequence the file holds), post, give <serial> (the record drawn last stored with
  // that serial), read, scan (a read under the table's read lock), refused (a draw refused: another session's transaction holds the table),
  // last <serial> (the session's last value is the one it drew last, and after asking for it
  // the sequence its process holds is <serial>: outside a transaction, what the file holds).
  std::vector<std::string> Steps;
};

class TSequenceRunner {
 public:
  explicit TSequenceRunner(const TSequenceCase& Case) : FCase(Case), FFile("seqshare") {
    bool peer = false;
    for (const std::string& step : Case.Steps) peer = peer || step[0] == 'P';
    // The child is made before this process opens the file: it has no database of its own.
    if (peer) {
      auto side = std::make_shared<TPeerSide>();
      FPeer = std::make_unique<test_support::ChildPeer>(
          [name = FFile.Name(), side](const std::string& command) {
            return PeerCommand(name, *side, command);
          });
    }
    {
      auto creator = FFile.Connect();
      Seeds(*creator, Case.Table).Create();
      creator->SetConnected(false);
    }
    FLocal['A'] = std::make_unique<TSeedsSession>(FFile.Connect(), Case.Table);
    FLocal['B'] = std::make_unique<TSeedsSession>(FFile.Connect(), Case.Table);
    if (FPeer) Expect('P', "connect " + std::to_string(static_cast<int32_t>(Case.Table)), "1");
  }

  void Run() {
    for (const std::string& step : FCase.Steps) {
      SCOPED_TRACE(step);
      std::istringstream in(step);
      std::string who, what;
      int32_t serial = 0;
      in >> who >> what >> serial;
      Step(who[0], what, serial);
      if (::testing::Test::HasFailure()) return;
    }
    Finish();
  }

 private:
  std::string Ask(char Who, const std::string& Command) {
    if (Who == 'P') return FPeer->Ask(Command);
    try {
      return RunCommand(*FLocal.at(Who), Command);
    } catch (const std::exception& e) {
      return std::string("E:") + e.what();
    }
  }
  void Expect(char Who, const std::string& Command, const std::string& Answer) {
    EXPECT_EQ(Ask(Who, Command), Answer) << Who << " " << Command;
  }

  void Step(char Who, const std::string& What, int32_t Serial = 0) {
    std::vector<int32_t>& pending = FPending[Who];
    if (What == "start") {
      Expect(Who, "start", "1");
      FInTransaction.insert(Who);
    } else if (What == "commit" || What == "rollback") {
      Expect(Who, What, "1");
      if (What == "commit") FCommitted.insert(pending.begin(), pending.end());
      pending.clear();
      FInTransaction.erase(Who);
      // A value drawn in a transaction that was rolled back may be drawn again.
      if (What == "rollback") FHeld.erase(Who);
    } else if (What == "add") {
      Step(Who, "draw");
      Step(Who, "post");
    } else if (What == "draw") {
      const std::string answer = Ask(Who, "draw");
      ASSERT_NE(answer.substr(0, 2), "E:") << answer;
      const int32_t serial = std::stoi(answer);
      EXPECT_EQ(FCommitted.count(serial), 0u) << serial << " was committed already";
      for (const auto& [other, values] : FPending) {
        EXPECT_EQ(std::count(values.begin(), values.end(), serial), 0)
            << serial << " is pending in " << other << "'s transaction";
      }
      for (const auto& [other, drawn] : FHeld) {
        EXPECT_NE(serial, drawn) << other << " drew " << serial << " and has not stored it";
      }
      if (!FCommitted.empty()) {
        EXPECT_GT(serial, *FCommitted.rbegin());
      }
      FDrawn[Who] = serial;
      FHeld[Who] = serial;
    } else if (What == "next") {
      Step(Who, "draw");
      EXPECT_EQ(FDrawn[Who], Serial) << Who << " drew";
    } else if (What == "post" || What == "give") {
      const int32_t stored = What == "give" ? Serial : FDrawn[Who];
      Expect(Who, What == "give" ? "post " + std::to_string(Serial) : "post", "1");
      FHeld.erase(Who);
      if (FInTransaction.count(Who) != 0)
        pending.push_back(stored);
      else
        FCommitted.insert(stored);
    } else if (What == "read" || What == "scan") {
      // What the session sees: the committed rows and its own transaction's.
      std::set<int32_t> expected = FCommitted;
      expected.insert(pending.begin(), pending.end());
      std::string text;
      for (int32_t serial : expected) text += std::to_string(serial) + ",";
      const std::string answer = Ask(Who, What);
      std::vector<int32_t> seen;
      std::istringstream in(answer);
      for (std::string item; std::getline(in, item, ',');) seen.push_back(std::stoi(item));
      std::sort(seen.begin(), seen.end());
      std::string sorted;
      for (int32_t serial : seen) sorted += std::to_string(serial) + ",";
      EXPECT_EQ(sorted, text) << Who << " reads";
    } else if (What == "last") {
      Expect(Who, "last", std::to_string(FDrawn[Who]) + " " + std::to_string(Serial));
    } else if (What == "refused") {
      const std::string answer = Ask(Who, "draw");
      EXPECT_EQ(answer.substr(0, 2), "E:") << "drew " << answer;
    } else {
      FAIL() << "unknown step";
    }
  }

  void Finish() {
    for (auto& [who, session] : FLocal) session->Disconnect();
    if (FPeer) Expect('P', "disconnect", "1");
    ExpectFileHolds(FFile, FCase.Table, FCommitted);
  }

  const TSequenceCase& FCase;
  TableFile FFile;
  std::unique_ptr<test_support::ChildPeer> FPeer;
  std::map<char, std::unique_ptr<TSeedsSession>> FLocal;
  std::set<int32_t> FCommitted;
  std::map<char, std::vector<int32_t>> FPending;
  std::map<char, int32_t> FDrawn;  // the value each session drew last
  std::map<char, int32_t> FHeld;   // and has not stored, unless drawn in a rolled-back transaction
  std::set<char> FInTransaction;
};

class DiskSequencesOfSessions : public ::testing::TestWithParam<TSequenceCase> {};

TEST_P(DiskSequencesOfSessions, DrawNoValueTwiceAndLeaveTheFileAboveItsRows) {
  TSequenceRunner(GetParam()).Run();
}

constexpr TSeedsTable kIndexed = TSeedsTable::Indexed;
constexpr TSeedsTable kPlain = TSeedsTable::Plain;
constexpr TSeedsTable kExclusive = TSeedsTable::Exclusive;

const TSequenceCase kCases[] = {
    // One session's transaction beside the other's writes outside transactions.
    {"CommitThenOtherOutside", kIndexed,
     {"A add", "A start", "A add", "A add", "A commit", "B add", "A add"}},
    {"RollbackThenOtherOutside", kIndexed,
     {"B add", "A start", "A add", "A add", "A rollback", "B add", "A add", "B read"}},
    // The table read in another session's transaction (its S lock) while the first one's
    // transaction has drawn values: the reader cannot draw then; it draws after the first
    // one's rollback, inside its transaction, and commits; or after the first one's commit.
    {"RollbackBesideAReadingTransaction", kIndexed,
     {"A add", "A start", "A add", "A add", "B start", "B read", "B refused", "A rollback",
      "B add", "B add", "B read", "B commit", "A add", "A read"}},
    {"CommitAfterAReadingTransaction", kIndexed,
     {"A start", "A add", "A add", "B start", "B read", "B commit", "A commit", "B add",
      "B start", "B add", "B commit", "A read"}},
    // Transactions of both sessions one after the other, one rolled back.
    {"TransactionsInTurn", kIndexed,
     {"A start", "A add", "B start", "B read", "A rollback", "B add", "B commit", "A start",
      "A add", "A add", "A commit", "B start", "B add", "B rollback", "A add"}},
    // A value drawn inside a transaction and stored after it ended; another session draws
    // between the commit and the store.
    {"DrawnInATransactionStoredAfterItsCommit", kIndexed,
     {"A add", "A start", "A draw", "A commit", "B add", "A post", "B add", "A add"}},
    {"DrawnInATransactionStoredAfterItsCommitWithoutIndexes", kPlain,
     {"A add", "A start", "A draw", "A commit", "B add", "A post", "B add", "A add"}},
    {"DrawnInATransactionStoredAfterItsRollback", kIndexed,
     {"A add", "A start", "A draw", "A rollback", "A post", "B add", "A add"}},
    {"DrawnInATransactionThatWroteThenStoredAfterIt", kIndexed,
     {"A start", "A add", "A draw", "A commit", "A post", "B add"}},
    // Values given by hand, above the sequence and below it.
    {"ValuesGivenByHand", kIndexed,
     {"A add", "A draw", "A give 40", "B add", "A start", "A draw", "A give 60", "A commit",
      "B add", "B draw", "B give 7", "A add"}},
    {"ValuesGivenByHandWithoutIndexes", kPlain,
     {"A add", "A draw", "A give 40", "B add", "B start", "B draw", "B give 60", "B rollback",
      "A add", "B draw", "B give 70", "A add"}},
    // A table opened exclusively: its sequences live in memory between the writes.
    {"AnExclusiveTable", kExclusive,
     {"A add", "A start", "A add", "A draw", "A rollback", "A post", "A add", "A start", "A draw",
      "A commit", "A post", "A add", "A start", "A add", "A commit", "A add"}},
    // A session of another process.
    {"AnotherProcessOutsideAndInTransactions", kIndexed,
     {"A add", "P add", "A start", "A add", "P refused", "A commit", "P add", "P start", "P add",
      "P add", "P rollback", "A add", "P start", "P add", "A refused", "P commit", "A add",
      "B add", "P read", "A read"}},
    {"AnotherProcessBesideTwoSessions", kIndexed,
     {"A start", "A add", "B start", "B read", "A rollback", "B add", "P refused", "B commit",
      "P add", "P start", "P add", "P commit", "A start", "A add", "A commit", "P add"}},
    {"AnotherProcessDrawsBetweenACommitAndTheStore", kPlain,
     {"A add", "P add", "P add", "A start", "A draw", "A commit", "P add", "A post", "B add",
      "P start", "P draw", "P commit", "A add", "P post", "P add"}},
    // A value drawn outside a transaction is the other process's to see before its row is
    // stored: the other process draws past it while the row waits, and stores first (without
    // an index nothing but the sequence keeps the two rows' values apart).
    {"AnotherProcessDrawsBetweenADrawAndItsStore", kIndexed,
     {"A add", "A draw", "P draw", "P post", "B add", "A post", "P add", "A add"}},
    {"AnotherProcessDrawsBetweenADrawAndItsStoreWithoutIndexes", kPlain,
     {"P add", "P draw", "A draw", "P post", "B draw", "P add", "A post", "B post", "P add"}},
    // The other process moves the sequence between a draw and a store by hand below it: the
    // store compares its value with the sequence the file holds, not with the draw's.
    {"AnotherProcessMovesTheSequenceBetweenADrawAndAStoreByHand", kIndexed,
     {"A add", "A draw", "P draw", "P give 10", "A give 5", "P add", "A add"}},
    // The value a rolled-back transaction drew comes again at the next draw outside a
    // transaction, of either session, right after a draw and a store outside transactions
    // (whose looks at the file are the newest); and a value another process committed between
    // two draws of this process is above the next one's.
    {"ARolledBackDrawComesAgainInTheSameSession", kIndexed,
     {"A add", "A start", "A draw", "A rollback", "A next 2", "A post", "A next 3", "A post"}},
    {"ARolledBackDrawComesAgainInTheSameSessionWithoutIndexes", kPlain,
     {"A add", "A start", "A draw", "A rollback", "A next 2", "A post", "A next 3", "A post"}},
    {"ARolledBackDrawComesAgainInTheOtherSession", kIndexed,
     {"A add", "A add", "B start", "B draw", "B rollback", "A next 3", "A post", "B next 4",
      "B post", "A start", "A next 5", "A rollback", "B next 5", "B post", "A next 6"}},
    {"ARolledBackDrawComesAgainInTheOtherSessionWithoutIndexes", kPlain,
     {"A add", "A add", "B start", "B draw", "B rollback", "A next 3", "A post", "B next 4",
      "B post", "A start", "A next 5", "A rollback", "B next 5", "B post", "A next 6"}},
    {"AnotherProcessCommitsBetweenTwoDraws", kIndexed,
     {"A add", "P add", "A next 3", "A post", "P next 4", "P post", "A next 5", "P add",
      "A post", "B next 7"}},
    {"AnotherProcessCommitsBetweenTwoDrawsWithoutIndexes", kPlain,
     {"A add", "P add", "A next 3", "A post", "P next 4", "P post", "A next 5", "P add",
      "A post", "B next 7"}},
    // Asking for the last value reads the sequences the file holds when another process drew
    // since the last look (asked again at once, and after the other session's draw, as well);
    // inside a transaction the process's own sequences are the newest. A read under the table's
    // read lock before the other process draws leaves a look of its own: the question after the
    // draws compares with a look of its own, not that one.
    {"TheLastValueLooksAtWhatAnotherProcessDrew", kIndexed,
     {"A add", "A scan", "A last 1", "P add", "P add", "A last 3", "A last 3", "P add",
      "A last 4", "B add", "A last 5", "A scan", "P add", "A last 6", "A start", "A add",
      "A last 7", "P refused", "A commit", "P add", "A last 8"}},
    {"TheLastValueLooksAtWhatAnotherProcessDrewWithoutIndexes", kPlain,
     {"A add", "A scan", "A last 1", "P add", "P add", "A last 3", "A last 3", "P add",
      "A last 4", "B add", "A last 5", "A scan", "P add", "A last 6", "A start", "A add",
      "A last 7", "A commit", "P add", "A last 8"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiskSequencesOfSessions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TSequenceCase>& info) {
                           return std::string(info.param.Name);
                         });

// Sessions of this process on threads of their own draw and store values at once, in
// transactions (some rolled back) and outside them, trying again what a lock refuses: the
// values they committed are distinct (the unique index would refuse a value drawn twice), and
// the file holds exactly them, with its sequence above them. Runs in the ThreadSanitizer stage.
TEST(DiskSequencesThreads, SessionsOnThreadsDrawDistinctValuesInAndOutOfTransactions) {
  TableFile file("seqthreads");
  {
    auto creator = file.Connect();
    Seeds(*creator, TSeedsTable::Indexed).Create();
    creator->SetConnected(false);
  }
  constexpr int32_t kThreads = 3;
  constexpr int32_t kUnits = 12;
  std::vector<std::unique_ptr<TSeedsSession>> sessions;
  for (int32_t t = 0; t < kThreads; ++t)
    sessions.push_back(
        std::make_unique<TSeedsSession>(file.Connect(TVLMLockParams{20, 1}), TSeedsTable::Indexed));
  std::vector<std::vector<int32_t>> committed(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TSeedsSession& seeds = *sessions[static_cast<size_t>(t)];
      std::mt19937 random(static_cast<uint32_t>(4620 + t));
      auto pick = [&](int32_t n) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
      };
      try {
        for (int32_t unit = 0; unit < kUnits; ++unit) {
          const bool transaction = pick(2) == 0;
          const int32_t size = transaction ? 1 + pick(3) : 1;
          const bool rollback = transaction && pick(4) == 0;
          for (int32_t attempt = 0;; ++attempt) {
            std::vector<int32_t> stored;
            try {
              if (transaction) seeds.Session().StartTransaction();
              for (int32_t i = 0; i < size; ++i) {
                stored.push_back(seeds.Draw());
                seeds.Post();
              }
              if (rollback) {
                seeds.Session().Rollback();
              } else if (transaction) {
                seeds.Session().Commit(true);
              }
              if (!rollback) {
                std::vector<int32_t>& mine = committed[static_cast<size_t>(t)];
                mine.insert(mine.end(), stored.begin(), stored.end());
              }
              break;
            } catch (const EVLMException& e) {
              // Nothing of the unit stays (a write on its own is one value).
              if (seeds.Session().GetInTransaction()) seeds.Session().Rollback();
              if (!stress_test::IsLockRefusal(e.Message()) || attempt >= 2000) throw;
              std::this_thread::sleep_for(std::chrono::microseconds(200 + pick(800)));
            }
          }
        }
      } catch (const std::exception& e) {
        errors[static_cast<size_t>(t)] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  std::set<int32_t> all;
  for (const std::vector<int32_t>& mine : committed)
    for (int32_t serial : mine) EXPECT_TRUE(all.insert(serial).second) << serial << " twice";
  for (auto& session : sessions) session->Disconnect();
  ExpectFileHolds(file, TSeedsTable::Indexed, all);
}

}  // namespace

namespace {

// A stored autoincrement value beyond its sequence moves the sequence, for every autoincrement
// type (each integer width, signed and unsigned), outside a transaction and inside one: the
// field between two integer fields whose bytes would show a read of the wrong place or width,
// and values near the top of the type's range (past 2^32 for the 64-bit type, past the signed
// range for the unsigned ones), which show a read of too few bytes or of the wrong sign. The
// next value drawn is one above the highest value drawn or stored, also after the file is
// opened again.
TEST(DiskSequencesStored, AValueStoredBeyondItsSequenceMovesItForEveryAutoincrementType) {
  struct TCase {
    TVLMAdvancedFieldType Type;
    int64_t High;  // the first value stored beyond the sequence
  };
  for (const TCase& c : {TCase{aftAutoInc, 2000000000}, TCase{aftAutoIncShortint, 100},
                         TCase{aftAutoIncSmallint, 30000}, TCase{aftAutoIncInteger, 2000000000},
                         TCase{aftAutoIncLargeint, 5000000000}, TCase{aftAutoIncByte, 200},
                         TCase{aftAutoIncWord, 60000}, TCase{aftAutoIncCardinal, 4000000000}}) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    TableFile file("seqtypes");
    auto session = file.Connect();
    auto builder = [&] {
      return test_support::CursorBuilder(*session)
          .Engine(TVLMEngineKind::Disk)
          .Table("Serials")
          .KeepTable()
          .Field("Before", aftInteger)
          .Field("Serial", c.Type)
          .Field("After", aftInteger);
    };
    auto cursor = builder().Create();
    int64_t highest = 0;  // the highest value drawn or stored
    auto draw = [&] {
      TVLMLocalCursor& cursor_ = **cursor;
      cursor_.InternalInitRecord(cursor_.FCurrentRecordBuffer, true);
      TVLMVariant value;
      cursor_.GetFieldValue(value, 1, true, true);
      const int64_t drawn = value.GetDataAsSignedInt64();
      EXPECT_EQ(drawn, highest + 1);
      highest = std::max(highest, drawn);
    };
    auto post = [&](int64_t given) {
      TVLMLocalCursor& cursor_ = **cursor;
      test_support::SetIntField(cursor_, 0, 0x7F7F7F7F);
      test_support::SetIntField(cursor_, 2, -1);
      if (given > 0) {
        TVLMVariant value;
        value.SetDataAsSignedInt64(given);
        cursor_.SetFieldValue(value, 1, true, nullptr);
      }
      cursor_.InternalPost(true);
      ASSERT_EQ(cursor_.FStatusCode, kVLMStatusOK) << cursor_.FStatusMessage;
      highest = std::max(highest, given);
    };
    for (const bool inTransaction : {false, true}) {
      if (inTransaction) session->StartTransaction();
      // As drawn; beyond the sequence (to the high value, then by 1 and 9); below it; as drawn.
      draw();
      post(0);
      draw();
      post(inTransaction ? highest + 9 : c.High);
      draw();
      post(highest + 1);
      draw();
      post(1);
      draw();
      post(0);
      if (inTransaction) session->Commit(true);
    }
    draw();
    cursor.reset();
    TableFile::Reopen(*session);
    cursor = builder().Open();
    draw();
    EXPECT_GT(highest, c.High);
    cursor.reset();
    TableFile::ExpectConsistent(*session);
    session->SetConnected(false);
  }
}

}  // namespace
