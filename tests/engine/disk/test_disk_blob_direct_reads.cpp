// BLOB values read whole into the caller's buffer (TVLMLocalCursor::InternalReadBLOB) against the
// same values read through read-only streams: sizes around the held-in-place size, the end of a
// shared value page and the pages of a chain, empty and null values, buffers shorter than the
// value; a value changed in the record buffer and not posted; a compressed field (read through a
// stream inside); a value another process changed and committed, read before and after the
// record is read again; a damaged value that claims more bytes than it stores, read after a
// longer one. Plain and Blowfish/CTS files, the checker after each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMValueDescriptor.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kIdField = 0;
constexpr int32_t kDataField = 1;
// The bytes of a page after its header, with the engine's default page size.
constexpr int32_t kPageData = 4096 - VLMPageHeaderSize;
// The largest value a shared value page takes (its item, the item map's entry and count).
constexpr int32_t kLargestShared = kPageData - 6 - kValueDescriptorSize - 1;
// The longest value a read-only stream keeps in place (TVLMLocalBLOBStream).
constexpr int32_t kHeld = 256;

std::string Value(int32_t size, char seed) {
  std::string value(static_cast<size_t>(size), '\0');
  for (int32_t i = 0; i < size; ++i)
    value[static_cast<size_t>(i)] = static_cast<char>(seed + i * 13 + i / 251);
  return value;
}

// Writes `value` into the record buffer's field through a stream (nothing for nil: the field
// stays as it is).
void WriteValue(TVLMLocalCursor& c, const std::string* value) {
  if (value == nullptr) return;
  TVLMStream* stream = c.InternalCreateBlobStream(false, kDataField, bomWrite);
  stream->SetSize(int64_t{0});
  if (!value->empty()) stream->WriteBuffer(value->data(), static_cast<int32_t>(value->size()));
  c.InternalCloseBLOB(kDataField);
}

void Append(TVLMLocalCursor& c, int32_t id, const std::string* value) {
  c.InternalInitRecord(c.FCurrentRecordBuffer, true);
  test_support::SetIntField(c, kIdField, id);
  WriteValue(c, value);
  c.InternalPost(true);
  ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
}

// The value through a read-only stream, its first `capacity` bytes; the size beside them.
std::pair<int64_t, std::string> ReadByStream(TVLMLocalCursor& c, int64_t capacity) {
  TVLMStream* stream = c.InternalCreateBlobStream(true, kDataField, bomRead);
  if (stream == nullptr) return {-1, ""};
  const int64_t size = stream->GetSize();
  std::string bytes(static_cast<size_t>(std::min(size, capacity)), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  c.CloseBLOBStream(stream, kDataField);
  return {size, bytes};
}

// The value read straight into a buffer of `capacity` bytes, its first bytes; the size beside
// them. The bytes of the buffer past what was read must stay as they were.
std::pair<int64_t, std::string> ReadDirect(TVLMLocalCursor& c, int64_t capacity,
                                           std::vector<std::string>& problems) {
  constexpr char kUntouched = '\x5A';
  std::string buffer(static_cast<size_t>(capacity) + 8, kUntouched);
  const int64_t size = c.InternalReadBLOB(kDataField, buffer.data(), capacity);
  const size_t read = static_cast<size_t>(std::min(size, capacity));
  if (buffer.find_first_not_of(kUntouched, read) != std::string::npos)
    problems.push_back("bytes past the value written, size " + std::to_string(size));
  return {size, buffer.substr(0, read)};
}

struct TSizeCase {
  const char* Name;
  int32_t Size;  // -1: null
};

const TSizeCase kSizes[] = {
    {"null", -1},
    {"empty (stored as null)", 0},
    {"one byte", 1},
    {"one below the held-in-place size", kHeld - 1},
    {"the held-in-place size", kHeld},
    {"one above the held-in-place size", kHeld + 1},
    {"the largest on a shared page", kLargestShared},
    {"one above the largest shared", kLargestShared + 1},
    {"a page's data less the descriptor", kPageData - kValueDescriptorSize},
    {"a page's data", kPageData},
    {"two pages of a chain, to the byte", 2 * kPageData - kValueDescriptorSize},
    {"one into a third page", 2 * kPageData - kValueDescriptorSize + 1},
    {"many pages", 20000},
    {"a short one after the long ones", 77},
};

// Every row in Id order, each value read both ways into buffers of the sizes given (a size
// beyond the value, the value's own, shorter ones); a problem for each difference.
void CompareEveryRow(TVLMLocalCursor& c, const std::vector<std::string>& expected,
                     std::vector<std::string>& problems) {
  c.SetIndexName("");
  c.LockTableForRead();
  c.InternalFirst();
  size_t row = 0;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    const int32_t id = test_support::IntField(c, kIdField);
    if (id < 1 || static_cast<size_t>(id) > expected.size()) {
      problems.push_back("unknown row " + std::to_string(id));
      continue;
    }
    const std::string& want = expected[static_cast<size_t>(id - 1)];
    const auto size = static_cast<int64_t>(want.size());
    for (const int64_t capacity : {size + 100, size, size / 2, int64_t{1}, int64_t{0}}) {
      const auto direct = ReadDirect(c, capacity, problems);
      const auto streamed = ReadByStream(c, capacity);
      const std::string where = "row " + std::to_string(id) + " capacity " +
                                std::to_string(capacity);
      if (direct != streamed) problems.push_back(where + ": direct and stream reads differ");
      if (direct.first != size || direct.second != want.substr(0, direct.second.size()))
        problems.push_back(where + ": not the value written");
    }
    ++row;
  }
  c.UnlockTableForRead();
  if (row != expected.size()) problems.push_back("rows read: " + std::to_string(row));
}

class DiskBlobDirectReads : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  TVLMEngineScope FEngine;
};

TEST_P(DiskBlobDirectReads, GiveTheBytesOfAReadOnlyStreamAtEverySize) {
  TableFile file("blob-direct", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  std::vector<std::string> expected;
  {
    auto c = TableFile::Notes(*session).Create();
    int32_t id = 0;
    for (const TSizeCase& size : kSizes) {
      const std::string value = size.Size < 0 ? std::string() : Value(size.Size, 'a' + id % 7);
      ++id;
      SCOPED_TRACE(size.Name);
      ASSERT_NO_FATAL_FAILURE(Append(**c, id, size.Size < 0 ? nullptr : &value));
      expected.push_back(value);
    }
    std::vector<std::string> problems;
    CompareEveryRow(**c, expected, problems);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
  }
  TableFile::ExpectConsistent(*session);
  // The file opened again: nothing of it in the cache yet.
  TableFile::Reopen(*session);
  {
    auto c = TableFile::Notes(*session).Open();
    std::vector<std::string> problems;
    CompareEveryRow(**c, expected, problems);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
  }
  TableFile::ExpectConsistent(*session);
}

TEST_P(DiskBlobDirectReads, GiveAValueChangedInTheBufferAndNotPosted) {
  TableFile file("blob-direct-edit", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  {
    auto c = TableFile::Notes(*session).Create();
    const std::string stored = Value(150, 's');
    ASSERT_NO_FATAL_FAILURE(Append(**c, 1, &stored));
    ASSERT_TRUE(TableFile::MoveToId(**c, 1));
    (*c)->InternalEdit();
    ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
    // Changed, not posted: both reads give the buffer's value, then (cleared) none.
    const std::string changed = Value(300, 'c');
    WriteValue(**c, &changed);
    std::vector<std::string> problems;
    EXPECT_EQ(ReadDirect(**c, 1000, problems), (std::pair<int64_t, std::string>{300, changed}));
    EXPECT_EQ(ReadByStream(**c, 1000), (std::pair<int64_t, std::string>{300, changed}));
    const std::string empty;
    WriteValue(**c, &empty);
    EXPECT_EQ(ReadDirect(**c, 1000, problems), (std::pair<int64_t, std::string>{0, ""}));
    EXPECT_TRUE(problems.empty()) << problems.front();
    (*c)->InternalCancel(false);
    ASSERT_EQ((*c)->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(ReadDirect(**c, 1000, problems), (std::pair<int64_t, std::string>{150, stored}));
  }
  TableFile::ExpectConsistent(*session);
}

TEST_P(DiskBlobDirectReads, GiveACompressedValueAsItsStreamDoes) {
  TableFile file("blob-direct-packed", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  {
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    TableFile::Notes(*session).BuildDefinitions(fields, indexes);
    fields.GetDef(kDataField)->BLOBCompressionAlgorithm = acaZLIB;
    fields.GetDef(kDataField)->BLOBCompressionLevel = 6;
    TableFile::Notes(*session).Closed()->CreateTable(&fields, nullptr, nullptr);
  }
  {
    auto c = test_support::CursorBuilder(*session)
                 .Engine(TVLMEngineKind::Disk)
                 .Table("Notes")
                 .KeepTable()
                 .Open();
    const std::vector<std::string> expected = {std::string(5000, 'z'), Value(200, 'p'),
                                               Value(9000, 'q')};
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(Append(**c, static_cast<int32_t>(i + 1), &expected[i]));
    std::vector<std::string> problems;
    CompareEveryRow(**c, expected, problems);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
  }
  TableFile::ExpectConsistent(*session);
}

// A stored value whose descriptor claims more bytes than it stores (a damaged value page), read
// right after a longer value of another row: the read refuses it or gives at most its stored
// bytes, never bytes of the value read before (the table keeps its read block between reads).
// Rows read in order, each value both ways; the longer value read again after the damaged one.
TEST_P(DiskBlobDirectReads, GiveNoBytesOfTheValueReadBeforePastAShortStoredValue) {
  TableFile file("blob-direct-short-stored", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  auto c = TableFile::Notes(*session).Create();
  const std::string longer = Value(600, 'L');
  const std::string stored = Value(40, 's');
  constexpr uint32_t kClaimed = 300;
  ASSERT_NO_FATAL_FAILURE(Append(**c, 1, &longer));
  ASSERT_NO_FATAL_FAILURE(Append(**c, 2, &stored));
  ASSERT_TRUE(TableFile::MoveToId(**c, 2));
  const TVLMFieldDef& field = *(*c)->TableData()->FieldDefs()->GetDef(kDataField);
  const TVLMRecordID value = VLMLoadBLOBReference((*c)->FCurrentRecordBuffer + field.MemoryOffset);
  disk_test::PatchPage(*TableFile::Data(*session).DiskPageManager(),
                       static_cast<int32_t>(value.PageNo), [&](uint8_t* page) {
                         uint8_t* data = page + VLMPageHeaderSize;
                         TVLMDataItem item;
                         int32_t offset = 0;
                         ASSERT_TRUE(VLMFindDataItem(1, data, kPageData,
                                                     static_cast<int32_t>(value.PageNo),
                                                     value.PageItemNo, item, offset));
                         // The descriptor's tag: a BLOB's size as it was written.
                         StoreLE32(data + offset + kValueDescriptorBlobTagOffset, kClaimed);
                       });
  for (const bool underReadLock : {false, true}) {
    SCOPED_TRACE(underReadLock ? "under a read lock" : "without a read lock");
    std::vector<std::string> problems;
    (*c)->SetIndexName("");
    if (underReadLock) (*c)->LockTableForRead();
    (*c)->InternalFirst();
    ASSERT_EQ((*c)->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(ReadDirect(**c, 1000, problems), (std::pair<int64_t, std::string>{600, longer}));
    ASSERT_EQ((*c)->GetRecordBuffer(grmNext), grrOK);
    for (const bool direct : {true, false}) {
      try {
        const auto read = direct ? ReadDirect(**c, 1000, problems) : ReadByStream(**c, 1000);
        EXPECT_LE(read.second.size(), stored.size())
            << (direct ? "direct" : "stream") << " read gave " << read.second.size()
            << " bytes of size " << read.first;
        EXPECT_EQ(read.second, stored.substr(0, read.second.size()));
      } catch (const EVLMException&) {
        // Refused: what a damaged value may get.
      }
    }
    ASSERT_TRUE(TableFile::MoveToId(**c, 1));
    EXPECT_EQ(ReadDirect(**c, 1000, problems), (std::pair<int64_t, std::string>{600, longer}));
    EXPECT_TRUE(problems.empty()) << problems.front();
    if (underReadLock) (*c)->UnlockTableForRead();
  }
}

// A row with a null value read into the buffer that held a row with a value keeps the slot bytes
// of the row before; a caller that clears the null flag there must not get the earlier row's
// bytes: the read refuses or gives what the row holds (nothing). After each bad read the next
// row's value reads as written, so the refusal leaves the table usable.
TEST_P(DiskBlobDirectReads, GiveNoEarlierRowsValueThroughANullSlotMadeNotNull) {
  TableFile file("blob-direct-null-slot", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  auto c = TableFile::Notes(*session).Create();
  // Rows: a value (short, then a chain), a null value, a value again.
  const struct {
    const char* Name;
    int32_t Size;
  } befores[] = {{"shared page", 150}, {"chain", 9000}};
  std::vector<std::string> values;
  int32_t id = 0;
  for (const auto& before : befores) {
    values.push_back(Value(before.Size, 'k'));
    ASSERT_NO_FATAL_FAILURE(Append(**c, ++id, &values.back()));
    ASSERT_NO_FATAL_FAILURE(Append(**c, ++id, nullptr));
    values.emplace_back();
    values.push_back(Value(80, 'm'));
    ASSERT_NO_FATAL_FAILURE(Append(**c, ++id, &values.back()));
  }
  for (const bool underReadLock : {false, true}) {
    SCOPED_TRACE(underReadLock ? "under a read lock" : "without a read lock");
    (*c)->SetIndexName("");
    if (underReadLock) (*c)->LockTableForRead();
    (*c)->InternalFirst();
    for (const auto& before : befores) {
      SCOPED_TRACE(before.Name);
      std::vector<std::string> problems;
      ASSERT_EQ((*c)->GetRecordBuffer(grmNext), grrOK);
      const std::string& held = values[static_cast<size_t>(test_support::IntField(**c, kIdField) - 1)];
      EXPECT_EQ(ReadDirect(**c, 10000, problems),
                (std::pair<int64_t, std::string>{before.Size, held}));
      ASSERT_EQ((*c)->GetRecordBuffer(grmNext), grrOK);
      ASSERT_TRUE(CheckNullFlag(kDataField, (*c)->FCurrentRecordBuffer));
      EXPECT_EQ(ReadDirect(**c, 10000, problems), (std::pair<int64_t, std::string>{0, ""}));
      SetNullFlag(false, kDataField, (*c)->FCurrentRecordBuffer);
      for (const bool direct : {true, false}) {
        try {
          const auto read = direct ? ReadDirect(**c, 10000, problems) : ReadByStream(**c, 10000);
          EXPECT_TRUE(read.second.empty()) << (direct ? "direct" : "stream") << " read gave "
                                           << read.second.size() << " bytes of size " << read.first;
        } catch (const EVLMException& e) {
          EXPECT_EQ(e.NativeError, 10634) << e.what();
        }
      }
      ASSERT_EQ((*c)->GetRecordBuffer(grmNext), grrOK);
      EXPECT_EQ(ReadDirect(**c, 10000, problems),
                (std::pair<int64_t, std::string>{80, Value(80, 'm')}));
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
    if (underReadLock) (*c)->UnlockTableForRead();
  }
  c.reset();
  TableFile::ExpectConsistent(*session);
}

// Another process on the file: "open" opens the table; "set <id> <size> <seed>" gives the row
// that value, committed.
std::unique_ptr<test_support::ChildPeer> ValuePeer(const std::string& FileName,
                                                   const TVLMCryptoInfo& Crypto) {
  return TableFile::CommandPeer(
      FileName, Crypto, TVLMLockParams{200, 2},
      [](TVLMLocalSession& Session) { return TableFile::Notes(Session); },
      [](TVLMLocalCursor& c, const std::string&, std::istringstream& in) -> std::string {
        int32_t id = 0, size = 0;
        char seed = 0;
        in >> id >> size >> seed;
        if (!TableFile::MoveToId(c, id)) return "no row";
        c.InternalEdit();
        if (c.FStatusCode != 0) return c.FStatusMessage;
        const std::string value = Value(size, seed);
        WriteValue(c, &value);
        c.InternalPost(false);
        return c.FStatusCode == 0 ? "1" : c.FStatusMessage;
      },
      60000);
}

TEST_P(DiskBlobDirectReads, FollowAnotherProcessCommit) {
  TableFile file("blob-direct-peer", disk_test::Crypto(GetParam(), acmCTS));
  // Started before this process opens the file: the child has none of its handles.
  auto peer = ValuePeer(file.Name(), file.Crypto());
  auto session = file.Connect();
  auto c = TableFile::Notes(*session).Create();
  std::vector<std::string> expected;
  for (int32_t id = 1; id <= 40; ++id) {
    expected.push_back(Value(50 + id * 4, static_cast<char>('a' + id % 20)));
    ASSERT_NO_FATAL_FAILURE(Append(**c, id, &expected.back()));
  }
  std::vector<std::string> problems;
  CompareEveryRow(**c, expected, problems);
  ASSERT_EQ(peer->Ask("open"), "1");
  // Same size in place, shorter, longer, and one that moves the value to a chain.
  const struct {
    int32_t Id, Size;
    char Seed;
  } changes[] = {{3, 62, 'X'}, {17, 20, 'Y'}, {18, 190, 'Z'}, {40, 6000, 'W'}};
  for (const auto& change : changes) {
    ASSERT_TRUE(TableFile::MoveToId(**c, change.Id));
    EXPECT_EQ(peer->Ask("set " + std::to_string(change.Id) + " " + std::to_string(change.Size) +
                        " " + change.Seed),
              "1");
    const std::string& now = expected[static_cast<size_t>(change.Id - 1)] =
        Value(change.Size, change.Seed);
    // The record read again: both ways give the committed value.
    ASSERT_EQ((*c)->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(ReadDirect(**c, 10000, problems),
              (std::pair<int64_t, std::string>{change.Size, now}));
    EXPECT_EQ(ReadByStream(**c, 10000),
              (std::pair<int64_t, std::string>{change.Size, now}));
  }
  CompareEveryRow(**c, expected, problems);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
  peer.reset();
  c.reset();
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskBlobDirectReads, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
