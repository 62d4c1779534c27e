// Where a delete leaves the cursor: on the record next to the deleted one in the cursor's index
// (the next one, else the prior one; at the end when none is left). A run of deletes found by Id
// through ById, in a transaction and outside one, with another process deleting and adding rows
// next to the one this process deletes between its read of that record and its delete; plain and
// Blowfish/CTS files, the checker after each case. The neighbour is the one a model of the rows
// names.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/FieldValues.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kIdField = 0;
constexpr int32_t kRows = 40;

// The cursor on the record of Id found through ById, read and marked for a delete; false when
// there is none.
bool SeekId(TVLMLocalCursor& Cursor, uint8_t* Key, int32_t Id) {
  Cursor.SetIndexName("ById");
  Cursor.SearchState.KeyRecordBuffer = Key;
  Cursor.SearchState.KeyFieldCount = 1;
  Cursor.InternalInitKeyBuffer(Key);
  Cursor.SetFieldData(kIdField, Key, &Id);
  const bool found = Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK;
  if (found) TableFile::MarkCurrentRecord(Cursor);
  return found;
}

// Another process on the file: "delete <id>" deletes that row, "insert <id>" adds it, each
// committed on its own; the cursor's status.
std::unique_ptr<test_support::ChildPeer> RowPeer(const std::string& FileName,
                                                 const TVLMCryptoInfo& Crypto) {
  return TableFile::CommandPeer(
      FileName, Crypto, TVLMLockParams{200, 2},
      [](TVLMLocalSession& Session) { return TableFile::Plants(Session); },
      [](TVLMLocalCursor& Cursor, const std::string& Change,
         std::istringstream& in) -> std::string {
        int32_t id = 0;
        in >> id;
        if (Change == "insert")
          return std::to_string(TableFile::Insert(Cursor, id, "n" + std::to_string(id)));
        if (!TableFile::MoveToId(Cursor, id)) return "none";
        Cursor.InternalDelete();
        return std::to_string(Cursor.FStatusCode);
      },
      60000);
}

// The model's answer: the Id after `Id` among the rows left, else the one before it, else
// "end".
std::string ModelNeighbour(const std::set<int32_t>& Rows, int32_t Id) {
  const auto next = Rows.upper_bound(Id);
  if (next != Rows.end()) return std::to_string(*next);
  const auto prior = Rows.lower_bound(Id);
  if (prior != Rows.begin()) return std::to_string(*std::prev(prior));
  return "end";
}

struct TDeleteStep {
  int32_t Id;              // the row this process deletes
  const char* PeerChange;  // what the other process does between the read and the delete, or ""
  int32_t PeerId;
};

class DeleteNeighbour
    : public ::testing::TestWithParam<std::tuple<TVLMCryptoAlgorithm, bool, bool>> {};

TEST_P(DeleteNeighbour, TheCursorIsLeftOnTheNeighbourTheRowsHaveThen) {
  const auto [algorithm, inTransaction, withPeer] = GetParam();
  // Ascending runs (the neighbour is the row deleted next), the other process taking the
  // neighbour away or putting one between, the ends of the table, and a run back to empty.
  const std::vector<TDeleteStep> steps = {
      {10, "", 0},        {11, "", 0},         {12, "delete", 13}, {14, "delete", 15},
      {16, "insert", 17}, {17, "", 0},         {40, "", 0},        {39, "delete", 38},
      {1, "delete", 2},   {3, "insert", 2},    {20, "delete", 21}, {19, "insert", 21},
      {22, "delete", 23}, {24, "", 0},         {25, "delete", 30}, {26, "", 0},
  };
  TableFile file("delete-neighbour", disk_test::Crypto(algorithm, acmCTS));
  std::unique_ptr<test_support::ChildPeer> peer;
  if (withPeer) peer = RowPeer(file.Name(), file.Crypto());
  auto session = file.Connect();
  std::set<int32_t> rows;
  {
    auto cursor = TableFile::Plants(*session).Create();
    TVLMLocalCursor& c = **cursor;
    for (int32_t id = 1; id <= kRows; id += id == 16 ? 2 : 1) {
      ASSERT_EQ(TableFile::Insert(c, id, "n" + std::to_string(id)), 0);
      rows.insert(id);
    }
    if (peer) {
      ASSERT_EQ(peer->Ask("open"), "1");
    }
    struct TKey {
      TVLMLocalCursor& Cursor;
      uint8_t* Buffer;
      ~TKey() {
        Cursor.SearchState.KeyRecordBuffer = nullptr;
        Cursor.FreeRecordBuffer(Buffer);
      }
    } keyBuffer{c, c.AllocateKeyRecordBuffer()};
    uint8_t* key = keyBuffer.Buffer;
    if (inTransaction) session->StartTransaction();
    std::string got, expected;
    for (const TDeleteStep& step : steps) {
      if (!SeekId(c, key, step.Id)) {
        got += "-";
        expected += rows.count(step.Id) != 0 ? "?" : "-";
        continue;
      }
      const std::string change = step.PeerChange;
      if (peer && !change.empty()) {
        // Refused (its locks wait for this transaction): the rows stay as they are.
        const std::string answer = peer->Ask(change + " " + std::to_string(step.PeerId));
        if (answer == "0") {
          if (change == "delete")
            rows.erase(step.PeerId);
          else
            rows.insert(step.PeerId);
        }
      }
      c.InternalDelete();
      ASSERT_EQ(c.FStatusCode, 0) << step.Id << ": " << c.FStatusMessage;
      rows.erase(step.Id);
      got += c.FEOF || c.FBOF ? std::string("end")
                              : (c.GetRecordBuffer(grmCurrent) == grrOK
                                     ? std::to_string(TableFile::IntOf(c))
                                     : std::string("unread"));
      expected += ModelNeighbour(rows, step.Id);
      got += " ";
      expected += " ";
    }
    EXPECT_EQ(got, expected);
    if (inTransaction) session->Commit(true);
    // What is left, in Id order, is the model.
    std::vector<int32_t> left;
    c.SetIndexName("ById");
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK) left.push_back(TableFile::IntOf(c));
    EXPECT_EQ(left, std::vector<int32_t>(rows.begin(), rows.end()));
  }
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<TVLMCryptoAlgorithm, bool, bool>>& Info) {
  const auto [algorithm, inTransaction, withPeer] = Info.param;
  return std::string(algorithm == craNone ? "Plain" : "Blowfish") +
         (inTransaction ? "InTransaction" : "Alone") + (withPeer ? "WithProcess" : "");
}

INSTANTIATE_TEST_SUITE_P(PlainAndBlowfish, DeleteNeighbour,
                         ::testing::Combine(::testing::Values(craNone, craBlowfish),
                                            ::testing::Bool(), ::testing::Bool()),
                         CaseName);

}  // namespace
