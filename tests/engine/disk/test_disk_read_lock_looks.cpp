// A read lock of a shared table (one statement's S lock) looks at the file once, right after
// its S lock, and that one look decides whether the table's page map and its most-updated data
// (the index roots) are read again. Another process commits between the statements: inserts
// that make the first index roots, inserts that split the index pages (new roots), deletes and
// a rolled-back transaction. Each statement sees exactly what was committed before it: the
// record count, every key found through each index and none of the deleted ones, the Ids in
// Name order; plain and Blowfish/CTS files, the checker at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
constexpr int32_t kNameField = 1;

// A name of 18 letters for Id, one of its own: long keys, so that a few dozen rows split
// ByName's pages.
std::string NameOf(int32_t Id) {
  std::string name = "k" + std::to_string(Id * 7919 % 100003);
  name.resize(18, static_cast<char>('a' + Id % 26));
  return name;
}

// Another process on Plants: "insert <from> <count>" and "delete <from> <count>" (every row of
// those Ids) in one transaction, committed ("commit") or rolled back ("rollback" as the last
// word); the first failing status, else "0".
std::unique_ptr<test_support::ChildPeer> WriterPeer(const std::string& FileName,
                                                    const TVLMCryptoInfo& Crypto) {
  return TableFile::CommandPeer(
      FileName, Crypto, TVLMLockParams{200, 2},
      [](TVLMLocalSession& Session) { return TableFile::Plants(Session); },
      [](TVLMLocalCursor& Cursor, const std::string& Verb, std::istringstream& in) -> std::string {
        int32_t from = 0, count = 0;
        std::string end;
        in >> from >> count >> end;
        TVLMBaseSession& session = *Cursor.FSession;
        session.StartTransaction();
        std::string status = "0";
        for (int32_t id = from; id < from + count && status == "0"; ++id) {
          if (Verb == "insert") {
            status = std::to_string(TableFile::Insert(Cursor, id, NameOf(id), id));
          } else if (TableFile::MoveToId(Cursor, id)) {
            Cursor.InternalDelete();
            status = std::to_string(Cursor.FStatusCode);
          }
        }
        if (end == "rollback")
          session.Rollback();
        else
          session.Commit(true);
        return status;
      },
      60000);
}

// One statement's reads under one read lock: the count, each Id of `Probes` looked up through
// ById and its name through ByName ("+" found with its own name, "-" not found), the Ids in
// ByName's order.
struct TStatement {
  int64_t Count = -1;
  std::string Found;
  std::vector<int32_t> ByName;
};

bool Seek(TVLMLocalCursor& Cursor, uint8_t* Key, const char* Index, int32_t FieldNo,
          const void* Value) {
  Cursor.SetIndexName(Index);
  Cursor.SearchState.KeyRecordBuffer = Key;
  Cursor.SearchState.KeyFieldCount = 1;
  Cursor.InternalInitKeyBuffer(Key);
  Cursor.SetFieldData(FieldNo, Key, Value);
  return Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK;
}

TStatement ReadStatement(TVLMLocalCursor& Cursor, uint8_t* Key,
                         const std::vector<int32_t>& Probes) {
  TStatement read;
  Cursor.LockTableForRead();
  try {
    read.Count = static_cast<int64_t>(Cursor.GetRecordCount());
    for (int32_t id : Probes) {
      const bool byId = Seek(Cursor, Key, "ById", kIdField, &id) &&
                        TableFile::TextOf(Cursor, kNameField) == NameOf(id);
      const std::string name = NameOf(id);
      const bool byName = Seek(Cursor, Key, "ByName", kNameField, name.c_str()) &&
                          TableFile::IntOf(Cursor, kIdField) == id;
      read.Found += byId && byName ? "+" : (byId || byName ? "?" : "-");
    }
    Cursor.SearchState.KeyRecordBuffer = nullptr;
    Cursor.SetIndexName("ByName");
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK)
      read.ByName.push_back(TableFile::IntOf(Cursor, kIdField));
  } catch (...) {
    Cursor.SearchState.KeyRecordBuffer = nullptr;
    Cursor.UnlockTableForRead();
    throw;
  }
  Cursor.UnlockTableForRead();
  return read;
}

// What the model says the statement reads.
TStatement ModelStatement(const std::set<int32_t>& Rows, const std::vector<int32_t>& Probes) {
  TStatement read;
  read.Count = static_cast<int64_t>(Rows.size());
  for (int32_t id : Probes) read.Found += Rows.count(id) != 0 ? "+" : "-";
  std::vector<std::pair<std::string, int32_t>> byName;
  for (int32_t id : Rows) byName.emplace_back(NameOf(id), id);
  std::sort(byName.begin(), byName.end());
  for (const auto& [name, id] : byName) read.ByName.push_back(id);
  return read;
}

struct TPeerStep {
  const char* Command;  // sent to the other process before the statement ("" for none)
  int32_t From, Count;
  bool Commits;  // false: the step rolls back
};

class DiskReadLockLooks : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {};

TEST_P(DiskReadLockLooks, EachStatementSeesWhatWasCommittedBeforeItsReadLock) {
  const std::vector<TPeerStep> steps = {
      {"", 0, 0, true},          // the empty table: no index root yet
      {"insert", 1, 3, true},    // the first rows make the roots
      {"", 0, 0, true},          // nothing new: the memos stand
      {"insert", 4, 120, true},  // leaves split, new roots
      {"delete", 10, 30, true},
      {"insert", 200, 40, false},  // rolled back: nothing to see
      {"", 0, 0, true},
      {"delete", 1, 9, true},
      {"insert", 10, 15, true},  // Ids deleted before come back
      {"delete", 4, 200, true},  // every row goes
      {"insert", 300, 5, true},
  };
  TableFile file("read-lock-looks", disk_test::Crypto(GetParam(), acmCTS));
  // Started before this process opens the file (it opens its own when asked).
  auto peer = WriterPeer(file.Name(), file.Crypto());
  auto session = file.Connect();
  auto cursor = TableFile::Plants(*session).Create();
  TVLMLocalCursor& c = **cursor;
  ASSERT_EQ(peer->Ask("open"), "1");
  struct TKey {
    TVLMLocalCursor& Cursor;
    uint8_t* Buffer;
    ~TKey() {
      Cursor.SearchState.KeyRecordBuffer = nullptr;
      Cursor.FreeRecordBuffer(Buffer);
    }
  } key{c, c.AllocateKeyRecordBuffer()};
  std::set<int32_t> rows;
  std::vector<int32_t> probes;
  for (int32_t id = 1; id <= 130; id += 3) probes.push_back(id);
  for (int32_t id : {200, 201, 239, 300, 304}) probes.push_back(id);
  for (size_t s = 0; s < steps.size(); ++s) {
    const TPeerStep& step = steps[s];
    const std::string command = step.Command;
    if (!command.empty()) {
      ASSERT_EQ(peer->Ask(command + " " + std::to_string(step.From) + " " +
                          std::to_string(step.Count) + (step.Commits ? " commit" : " rollback")),
                "0")
          << "step " << s;
      for (int32_t id = step.From; step.Commits && id < step.From + step.Count; ++id) {
        if (command == "insert")
          rows.insert(id);
        else
          rows.erase(id);
      }
    }
    // Twice: a statement right after another one of the same file state.
    for (int repeat = 0; repeat < 2; ++repeat) {
      const TStatement got = ReadStatement(c, key.Buffer, probes);
      const TStatement expected = ModelStatement(rows, probes);
      EXPECT_EQ(got.Count, expected.Count) << "step " << s << " read " << repeat;
      EXPECT_EQ(got.Found, expected.Found) << "step " << s << " read " << repeat;
      EXPECT_EQ(got.ByName, expected.ByName) << "step " << s << " read " << repeat;
    }
  }
  peer.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskReadLockLooks, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
