// A step through an index from a current record that has changed since the cursor read it: the
// record deleted, its non-key field updated, or its key moved, by this session (inside and outside
// a transaction), by another session (committed, or still in its transaction) and by another
// process, each before steps forward and back; plain and Blowfish files, the checker after each
// case. What each step answers (its result, the cursor's ends, the record in the buffer) is the
// one a step gave when it always read the current record before the index moved from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kRows = 20;
constexpr int32_t kQtyField = 2;

// "delete" deletes the record of Id, "qty" sets its quantity to 99, "rekey" moves its Id to
// 100 + Id (past every other key); found in file order through Cursor. The cursor's status.
int32_t ChangeRecord(TVLMLocalCursor& Cursor, const std::string& Change, int32_t Id) {
  if (!TableFile::MoveToId(Cursor, Id)) return -100;
  if (Change == "delete") {
    Cursor.InternalDelete();
    return Cursor.FStatusCode;
  }
  Cursor.InternalEdit();
  if (Cursor.FStatusCode != kVLMStatusOK) return Cursor.FStatusCode;
  if (Change == "qty")
    test_support::SetIntField(Cursor, kQtyField, 99);
  else
    test_support::SetIntField(Cursor, 0, 100 + Id);
  Cursor.InternalPost(false);
  return Cursor.FStatusCode;
}

// Another process on the file: "<change> <id>" makes that change (ChangeRecord) and commits.
std::unique_ptr<test_support::ChildPeer> ChangePeer(const std::string& FileName,
                                                    const TVLMCryptoInfo& Crypto) {
  return TableFile::CommandPeer(
      FileName, Crypto, TVLMLockParams{200, 2},
      [](TVLMLocalSession& Session) { return TableFile::Plants(Session); },
      [](TVLMLocalCursor& Cursor, const std::string& Change,
         std::istringstream& in) -> std::string {
        int32_t id = 0;
        in >> id;
        return std::to_string(ChangeRecord(Cursor, Change, id));
      },
      60000);
}

// What a step answered and where it left the cursor.
std::string StepOutcome(TVLMLocalCursor& Cursor, TVLMGetRecordResult Result) {
  std::ostringstream out;
  out << "r" << static_cast<int>(Result) << (Cursor.FBOF ? " bof" : "")
      << (Cursor.FEOF ? " eof" : "");
  // At an end the buffer still holds a record: the one the step read last.
  out << " id" << TableFile::IntOf(Cursor) << " q" << TableFile::IntOf(Cursor, kQtyField);
  return out.str();
}

struct TStepCase {
  // self, selfTx, other, otherTx, process; buffer: the cursor's own buffer changed, not posted
  const char* Actor;
  const char* Change;  // delete, qty, rekey
  TVLMGetRecordMode Mode;
  int32_t At;            // the Id of the cursor's record
  const char* Expected;  // the two steps' outcomes
};

class IndexStepFromChangedRecord : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {};

TEST_P(IndexStepFromChangedRecord, StepsAnswerAsTheyDidWhenTheCurrentRecordWasReadFirst) {
  // clang-format off
  const std::vector<TStepCase> cases = {
      {"self", "delete", grmNext, 10, "r3 id10 q0 | r3 id10 q0"},
      {"self", "delete", grmPrior, 10, "r3 id10 q0 | r3 id10 q0"},
      {"self", "qty", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"self", "qty", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"self", "rekey", grmNext, 10, "r2 eof id110 q0 | r0 id110 q0"},
      {"self", "rekey", grmPrior, 10, "r0 id20 q0 | r0 id19 q0"},
      {"selfTx", "delete", grmNext, 10, "r3 id10 q0 | r3 id10 q0"},
      {"selfTx", "delete", grmPrior, 10, "r3 id10 q0 | r3 id10 q0"},
      {"selfTx", "qty", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"selfTx", "qty", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"selfTx", "rekey", grmNext, 10, "r2 eof id110 q0 | r0 id110 q0"},
      {"selfTx", "rekey", grmPrior, 10, "r0 id20 q0 | r0 id19 q0"},
      {"other", "delete", grmNext, 10, "r3 id10 q0 | r3 id10 q0"},
      {"other", "delete", grmPrior, 10, "r3 id10 q0 | r3 id10 q0"},
      {"other", "qty", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"other", "qty", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"other", "rekey", grmNext, 10, "r2 eof id110 q0 | r0 id110 q0"},
      {"other", "rekey", grmPrior, 10, "r0 id20 q0 | r0 id19 q0"},
      {"otherTx", "delete", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"otherTx", "delete", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"otherTx", "qty", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"otherTx", "qty", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"otherTx", "rekey", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"otherTx", "rekey", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"process", "delete", grmNext, 10, "r3 id11 q0 | r3 id11 q0"},
      {"process", "delete", grmPrior, 10, "r3 id9 q0 | r3 id9 q0"},
      {"process", "qty", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"process", "qty", grmPrior, 10, "r0 id9 q0 | r0 id8 q0"},
      {"process", "rekey", grmNext, 10, "r2 eof id110 q0 | r0 id110 q0"},
      {"process", "rekey", grmPrior, 10, "r0 id20 q0 | r0 id19 q0"},
      {"self", "qty", grmNext, 20, "r2 eof id20 q99 | r0 id20 q99"},
      {"self", "qty", grmPrior, 1, "r1 bof id1 q99 | r0 id1 q99"},
      {"selfTx", "qty", grmNext, 20, "r2 eof id20 q99 | r0 id20 q99"},
      {"other", "qty", grmPrior, 1, "r1 bof id1 q99 | r0 id1 q99"},
      {"otherTx", "qty", grmNext, 20, "r2 eof id20 q0 | r0 id20 q0"},
      {"process", "qty", grmNext, 20, "r2 eof id20 q99 | r0 id20 q99"},
      {"process", "qty", grmPrior, 1, "r1 bof id1 q99 | r0 id1 q99"},
      {"process", "delete", grmNext, 20, "r3 id20 q0 | r3 id20 q0"},
      {"other", "delete", grmPrior, 1, "r3 id1 q0 | r3 id1 q0"},
      {"buffer", "qty", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"buffer", "qty", grmNext, 20, "r2 eof id20 q0 | r0 id20 q0"},
      {"buffer", "qty", grmPrior, 1, "r1 bof id1 q0 | r0 id1 q0"},
      {"buffer", "rekey", grmNext, 10, "r0 id11 q0 | r0 id12 q0"},
      {"buffer", "rekey", grmPrior, 20, "r0 id19 q0 | r0 id18 q0"},
  };
  // clang-format on
  for (const TStepCase& step : cases) {
    const std::string actor = step.Actor;
    SCOPED_TRACE(actor + " " + step.Change + (step.Mode == grmNext ? " next" : " prior"));
    // A file of its own for each case, plain or enciphered.
    TableFile file("index-step", disk_test::Crypto(GetParam(), acmCTS));
    std::unique_ptr<test_support::ChildPeer> peer;
    if (actor == "process") peer = ChangePeer(file.Name(), file.Crypto());
    auto session = file.Connect();
    auto other = file.Connect();
    {
      auto mine = TableFile::Plants(*session).Create();
      TVLMLocalCursor& c = **mine;
      for (int32_t id = 1; id <= kRows; ++id)
        ASSERT_EQ(TableFile::Insert(c, id, "p" + std::to_string(id)), 0);
      if (peer) {
        ASSERT_EQ(peer->Ask("open"), "1");
      }
      auto theirs = TableFile::Plants(*other).Open();
      auto second = TableFile::Plants(*session).Open();
      // Twice over the same keys: the second pass steps from remembered places.
      for (int pass = 0; pass < 2; ++pass) {
        c.SetIndexName("ById");
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK && TableFile::IntOf(c) != step.At) {
        }
      }
      ASSERT_EQ(TableFile::IntOf(c), step.At);
      int32_t status = 0;
      if (actor == "buffer") {
        test_support::SetIntField(c, step.Change == std::string("qty") ? kQtyField : 0, 77);
      } else if (actor == "self" || actor == "selfTx") {
        if (actor == "selfTx") session->StartTransaction();
        status = ChangeRecord(**second, step.Change, step.At);
      } else if (actor == "other" || actor == "otherTx") {
        if (actor == "otherTx") other->StartTransaction();
        status = ChangeRecord(**theirs, step.Change, step.At);
      } else {
        status = std::stoi(peer->Ask(std::string(step.Change) + " " + std::to_string(step.At)));
      }
      ASSERT_EQ(status, 0);
      const std::string first = StepOutcome(c, c.GetRecordBuffer(step.Mode));
      const std::string then = StepOutcome(c, c.GetRecordBuffer(step.Mode));
      EXPECT_EQ(first + " | " + then, step.Expected);
      if (actor == "selfTx") session->Commit(true);
      if (actor == "otherTx") other->Commit(true);
    }
    peer.reset();
    TableFile::ExpectConsistent(*session);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndBlowfish, IndexStepFromChangedRecord,
                         ::testing::Values(craNone, craBlowfish), disk_test::PlainOrBlowfish);

}  // namespace
