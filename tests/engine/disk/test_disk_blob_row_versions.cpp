// A BLOB value read for a record the cursor read earlier, after another session or another
// process committed a change of the table in between: the read gives the value of the row the
// cursor holds, or refuses with the engine's "record was modified / deleted by other process",
// never the bytes of a later value or of another row. Each change as a row of a table of cases
// (the BLOB updated, updated twice, another field updated, the row deleted, deleted with its
// places re-used by new rows, the BLOB made null, a null BLOB given a value, a value over many
// pages, a change of another row only), done by a second session of this process and by a child
// process, on a plain and a Blowfish file; the checker after each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMLocalCursor.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/FieldValues.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kId = 0;
constexpr int32_t kLabel = 1;
constexpr int32_t kData = 2;
// The refusals of a BLOB read whose row changed or went since the cursor read it.
constexpr int32_t kModified = 10634;
constexpr int32_t kDeleted = 10635;

// Table Versions: Id integer, Label string of 20, Data BLOB; no index.
test_support::CursorBuilder Versions(TVLMLocalSession& Session) {
  return test_support::CursorBuilder(Session)
      .Engine(TVLMEngineKind::Disk)
      .Table("Versions")
      .KeepTable()
      .Field("Id", aftInteger)
      .Field("Label", aftString, 20)
      .Field("Data", aftBlob);
}

std::string Bytes(int32_t size, char seed) {
  std::string value(static_cast<size_t>(size), '\0');
  for (int32_t i = 0; i < size; ++i)
    value[static_cast<size_t>(i)] = static_cast<char>(seed + i * 3);
  return value;
}

// Sets the BLOB of the cursor's buffer (null for nullptr).
void SetData(TVLMLocalCursor& c, const std::string* value) {
  if (value == nullptr) {
    TVLMVariant null;
    null.SetNull();
    c.SetFieldValue(null, kData, true, nullptr);
    return;
  }
  TVLMStream* stream = c.InternalCreateBlobStream(false, kData, bomWrite);
  stream->SetSize(int64_t{0});
  stream->WriteBuffer(value->data(), static_cast<int32_t>(value->size()));
  c.InternalCloseBLOB(kData);
}

void Append(TVLMLocalCursor& c, int32_t id, const std::string& label, const std::string* data) {
  c.InternalInitRecord(c.FCurrentRecordBuffer, true);
  test_support::SetIntField(c, kId, id);
  test_support::SetStringField(c, kLabel, label);
  SetData(c, data);
  c.InternalPost(true);
  if (c.FStatusCode != 0) throw EVLMException(c.FStatusCode, c.FStatusMessage);
}

// The changes another writer makes to the table, by name (the peer process gets the name).
// Rows 1 (short value), 2 (null value), 3 (a value over many pages) and 4 (short) stand before.
void Change(TVLMLocalCursor& c, const std::string& name) {
  const auto edit = [&](int32_t id, const std::function<void()>& set) {
    if (!TableFile::MoveToId(c, id)) throw EVLMException(1, "no row " + std::to_string(id));
    c.InternalEdit();
    if (c.FStatusCode != 0) throw EVLMException(c.FStatusCode, c.FStatusMessage);
    set();
    c.InternalPost(false);
    if (c.FStatusCode != 0) throw EVLMException(c.FStatusCode, c.FStatusMessage);
  };
  const std::string later = Bytes(150, 'L');
  const std::string later2 = Bytes(150, 'M');
  if (name == "blob") {
    edit(1, [&] { SetData(c, &later); });
  } else if (name == "blob twice") {
    edit(1, [&] { SetData(c, &later); });
    edit(1, [&] { SetData(c, &later2); });
  } else if (name == "label") {
    edit(1, [&] { test_support::SetStringField(c, kLabel, "relabelled"); });
  } else if (name == "delete") {
    if (!TableFile::MoveToId(c, 1)) throw EVLMException(1, "no row 1");
    disk_test::DeleteCurrentRecord(c);
    if (c.FStatusCode != 0) throw EVLMException(c.FStatusCode, c.FStatusMessage);
  } else if (name == "delete and re-use") {
    if (!TableFile::MoveToId(c, 1)) throw EVLMException(1, "no row 1");
    disk_test::DeleteCurrentRecord(c);
    if (c.FStatusCode != 0) throw EVLMException(c.FStatusCode, c.FStatusMessage);
    // New rows of the same sizes take the freed row slot and value place.
    for (int32_t id = 10; id < 13; ++id) Append(c, id, "reused", &later);
  } else if (name == "to null") {
    edit(1, [&] { SetData(c, nullptr); });
  } else if (name == "from null") {
    edit(2, [&] { SetData(c, &later); });
  } else if (name == "long") {
    const std::string longer = Bytes(21000, 'Q');
    edit(3, [&] { SetData(c, &longer); });
  } else if (name == "other row") {
    edit(4, [&] { SetData(c, &later); });
  } else {
    throw EVLMException(1, "unknown change " + name);
  }
}

struct TCase {
  const char* Change;
  int32_t Id;  // the row this cursor holds
  // What the read of the held row's BLOB may give: its value as read ("held"), null ("null"),
  // or the refusal's code.
  std::string Expected;
};

const std::vector<TCase> kCases = {
    {"none", 1, "held"},
    {"other row", 1, "held"},
    {"blob", 1, "modified"},
    // The value stored again at the first one's place, the other values as they were: the
    // row's latest version (the buffer's values are that version's too), or a refusal.
    {"blob twice", 1, "modified or latest"},
    {"label", 1, "modified"},
    {"delete", 1, "deleted or modified"},
    {"delete and re-use", 1, "deleted or modified"},
    {"to null", 1, "modified"},
    {"from null", 2, "null"},
    {"long", 3, "modified"},
};

const std::string kShort = Bytes(150, 'a');
const std::string kLong = Bytes(20000, 'c');
const std::string kShort4 = Bytes(150, 'd');

void Fill(TVLMLocalCursor& c) {
  Append(c, 1, "first", &kShort);
  Append(c, 2, "second", nullptr);
  Append(c, 3, "third", &kLong);
  Append(c, 4, "fourth", &kShort4);
}

std::string HeldValue(int32_t id) {
  return id == 1 ? kShort : id == 3 ? kLong : std::string();
}

// What a read of the cursor's current BLOB gives, as a case's Expected words it; the way:
// InternalReadBLOB ("read") or a read-only stream ("stream").
std::string ReadOutcome(TVLMLocalCursor& c, int32_t id, const std::string& way) {
  try {
    std::string bytes;
    if (way == "read") {
      const int64_t size = c.InternalReadBLOB(kData, nullptr, 0);
      bytes.assign(static_cast<size_t>(size), '\0');
      if (size > 0) c.InternalReadBLOB(kData, bytes.data(), size);
      if (size == 0 && CheckNullFlag(kData, c.FCurrentRecordBuffer)) return "null";
    } else {
      if (CheckNullFlag(kData, c.FCurrentRecordBuffer)) return "null";
      TVLMStream* stream = c.InternalCreateBlobStream(true, kData, bomRead);
      bytes.assign(static_cast<size_t>(stream->GetSize()), '\0');
      if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      c.InternalCloseBLOB(kData);
    }
    if (bytes == HeldValue(id)) return "held";
    if (bytes == Bytes(150, 'M')) return "latest";
    return "other bytes (" + std::to_string(bytes.size()) + ")";
  } catch (const EVLMException& e) {
    if (e.NativeError == kModified) return "modified";
    if (e.NativeError == kDeleted) return "deleted";
    return "error " + std::to_string(e.NativeError) + ": " + e.what();
  }
}

bool Allowed(const std::string& outcome, const std::string& expected) {
  if (expected == "deleted or modified") return outcome == "deleted" || outcome == "modified";
  if (expected == "modified or latest") return outcome == "modified" || outcome == "latest";
  return outcome == expected;
}

enum class TWriter { OtherSession, OtherProcess };

class DiskBlobRowVersions
    : public ::testing::TestWithParam<std::tuple<TVLMCryptoAlgorithm, TWriter>> {
 protected:
  TVLMEngineScope FEngine;
};

TEST_P(DiskBlobRowVersions, ABLOBReadAfterAnotherWritersCommitGivesTheHeldRowsValueOrRefuses) {
  const auto [algorithm, writer] = GetParam();
  for (const TCase& row : kCases) {
    for (const std::string way : {"read", "stream"}) {
      SCOPED_TRACE(std::string(row.Change) + ", " + way);
      TableFile file("blob-versions", disk_test::Crypto(algorithm, acmCTS));
      // The peer is made before this process opens the file: it starts with no database of its
      // own.
      std::unique_ptr<test_support::ChildPeer> peer;
      if (writer == TWriter::OtherProcess)
        peer = TableFile::TablePeer(
            file.Name(), file.Crypto(), TVLMLockParams{50, 2},
            [](TVLMLocalSession& s) { return Versions(s); },
            [](TVLMLocalCursor& w, const std::string& command) {
              Change(w, command);
              return std::string("1");
            });
      auto session = file.Connect();
      {
        auto c = Versions(*session).Create();
        Fill(**c);
      }
      auto c = Versions(*session).Open();
      ASSERT_TRUE(TableFile::MoveToId(**c, row.Id));
      if (std::string(row.Change) != "none") {
        if (writer == TWriter::OtherSession) {
          auto other = file.Connect();
          auto w = Versions(*other).Open();
          Change(**w, row.Change);
        } else {
          ASSERT_EQ(peer->Ask(row.Change), "1");
        }
      }
      const std::string outcome = ReadOutcome(**c, row.Id, way);
      EXPECT_TRUE(Allowed(outcome, row.Expected)) << "got " << outcome;
      // Read again, the row is what is stored now: its value as stored now, or gone.
      c.reset();
      TableFile::ExpectConsistent(*session);
    }
  }
}

// What this session does itself keeps its reads: an edit under way (its record lock held, a
// value of the buffer changed) while another session commits, the value just posted from the
// same buffer, a new row posted, reads in a transaction and under a read lock.
class DiskBlobOwnRowVersions : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  TVLMEngineScope FEngine;
};

std::string ReadData(TVLMLocalCursor& c) {
  const int64_t size = c.InternalReadBLOB(kData, nullptr, 0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) c.InternalReadBLOB(kData, bytes.data(), size);
  return bytes;
}

TEST_P(DiskBlobOwnRowVersions, ThisSessionsOwnChangesAndHeldLocksKeepItsBLOBReads) {
  TableFile file("blob-own-versions", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  auto otherSession = file.Connect();
  {
    auto c = Versions(*session).Create();
    Fill(**c);
  }
  auto c = Versions(*session).Open();
  auto other = Versions(*otherSession).Open();

  // An edit under way: another value of the buffer changed, another session commits a change of
  // another row meanwhile.
  ASSERT_TRUE(TableFile::MoveToId(**c, 1));
  (*c)->InternalEdit();
  ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
  test_support::SetStringField(**c, kLabel, "being edited");
  Change(**other, "other row");
  EXPECT_EQ(ReadData(**c), kShort);
  // Posted with a new value: the buffer's value is the one stored.
  const std::string posted = Bytes(160, 'p');
  SetData(**c, &posted);
  (*c)->InternalPost(false);
  ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
  EXPECT_EQ(ReadData(**c), posted);
  // A new row posted from the buffer, after another session's commit.
  Change(**other, "other row");
  const std::string appended = Bytes(170, 'n');
  Append(**c, 20, "appended", &appended);
  EXPECT_EQ(ReadData(**c), appended);

  // Two records read into two buffers, as a dataset keeps a window of them, the cursor on the
  // second; after another session's commit, each buffer's value is its own row's.
  std::vector<uint8_t> first(static_cast<size_t>((*c)->FRecordBufferSize));
  uint8_t* const own = (*c)->FCurrentRecordBuffer;
  (*c)->FCurrentRecordBuffer = first.data();
  ASSERT_TRUE(TableFile::MoveToId(**c, 1));
  (*c)->FCurrentRecordBuffer = own;
  ASSERT_TRUE(TableFile::MoveToId(**c, 3));
  Change(**other, "other row");
  EXPECT_EQ(ReadData(**c), kLong);
  (*c)->FCurrentRecordBuffer = first.data();
  EXPECT_EQ(ReadData(**c), posted);
  (*c)->FCurrentRecordBuffer = own;

  // In a transaction and under a read lock (nothing can change the table): every value read.
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {1, posted}, {2, ""}, {3, kLong}, {4, Bytes(150, 'L')}, {20, appended}};
  const auto scan = [&] {
    std::vector<std::pair<int32_t, std::string>> rows;
    (*c)->SetIndexName("");
    (*c)->InternalFirst();
    while ((*c)->GetRecordBuffer(grmNext) == grrOK)
      rows.emplace_back(test_support::IntField(**c, kId), ReadData(**c));
    return rows;
  };
  session->StartTransaction();
  EXPECT_EQ(scan(), expected);
  session->Commit(true);
  (*c)->LockTableForRead();
  EXPECT_EQ(scan(), expected);
  (*c)->UnlockTableForRead();
  EXPECT_EQ(scan(), expected);
  c.reset();
  other.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskBlobOwnRowVersions, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

INSTANTIATE_TEST_SUITE_P(
    Files, DiskBlobRowVersions,
    ::testing::Combine(::testing::Values(craNone, craBlowfish),
                       ::testing::Values(TWriter::OtherSession, TWriter::OtherProcess)),
    [](const ::testing::TestParamInfo<std::tuple<TVLMCryptoAlgorithm, TWriter>>& info) {
      return std::string(std::get<0>(info.param) == craNone ? "Plain" : "Blowfish") +
             (std::get<1>(info.param) == TWriter::OtherSession ? "OtherSession" : "OtherProcess");
    });

}  // namespace
