// BLOB values read through read-only streams of a disk cursor, as a scan reads them: whole and in
// parts (seeks from each origin, past the end, below 0), refused changes, short values and ones
// longer than a stream keeps in place, empty and null values; the same value read again after an
// update of it, a row deleted by another session no longer read, a stream its cursor ended
// raising its error; plain and Blowfish files, the checker after each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMLocalCursor.h"
#include "tests/engine/disk/DiskEngineDatabase.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kBlobReadId = 0;
constexpr int32_t kBlobReadData = 1;

std::string BlobValue(int32_t size, char seed) {
  std::string value(static_cast<size_t>(size), '\0');
  for (int32_t i = 0; i < size; ++i)
    value[static_cast<size_t>(i)] = static_cast<char>(seed + i * 7);
  return value;
}

// Writes `value` into the field of the record in the buffer (nothing written: the field stays
// null) and posts it.
void PostBlob(TVLMLocalCursor& c, int32_t id, const std::string* value, bool append) {
  if (append) {
    c.InternalInitRecord(c.FCurrentRecordBuffer, true);
    test_support::SetIntField(c, kBlobReadId, id);
  }
  if (value != nullptr) {
    TVLMStream* stream = c.InternalCreateBlobStream(false, kBlobReadData, bomWrite);
    stream->SetSize(int64_t{0});
    if (!value->empty()) stream->WriteBuffer(value->data(), static_cast<int32_t>(value->size()));
    c.InternalCloseBLOB(kBlobReadData);
  }
  c.InternalPost(append);
  ASSERT_EQ(c.FStatusCode, 0) << c.FStatusMessage;
}

// The current record's value read whole, and again in parts through seeks from every origin; a
// problem for each way the parts disagree with the whole or the stream accepts a change.
std::string ReadWholeAndParts(TVLMLocalCursor& c, std::vector<std::string>& problems) {
  TVLMStream* stream = c.InternalCreateBlobStream(true, kBlobReadData, bomRead);
  if (stream == nullptr) return "<none>";
  // Every value here is stored as it is: the stream holds it.
  const auto* local = dynamic_cast<TVLMLocalBLOBStream*>(stream);
  if (local == nullptr || !local->HoldsValue()) problems.push_back("a stream over a copy");
  const int64_t size = stream->GetSize();
  std::string whole(static_cast<size_t>(size), '\0');
  if (size > 0) stream->ReadBuffer(whole.data(), static_cast<int32_t>(size));
  char extra = 0;
  if (stream->Read(&extra, 1) != 0) problems.push_back("a byte read past the end");
  // In parts of 7 from the middle, then from the start.
  const int64_t middle = size / 2;
  std::string parts;
  if (stream->Seek(middle - size, soEnd) != middle) problems.push_back("seek from the end");
  for (char part[7]; int32_t n = stream->Read(part, 7);) parts.append(part, static_cast<size_t>(n));
  if (stream->Seek(-size - 5, soCurrent) != 0) problems.push_back("seek below 0");
  std::string head(static_cast<size_t>(middle), '\0');
  if (middle > 0 && stream->Read(head.data(), static_cast<int32_t>(middle)) != middle)
    problems.push_back("a short read");
  if (head + parts != whole) problems.push_back("the parts differ from the whole");
  if (stream->Seek(size + 10, soBeginning) != size + 10 || stream->Read(&extra, 1) != 0)
    problems.push_back("a read past a seek past the end");
  for (int32_t step = 0; step < 2; ++step) {
    try {
      if (step == 0)
        stream->WriteBuffer("x", 1);
      else
        stream->SetSize(int64_t{1});
      problems.push_back("a read-only stream changed");
    } catch (const EVLMException& e) {
      if (e.NativeError != (step == 0 ? 10115 : 10116))
        problems.push_back("refusal code " + std::to_string(e.NativeError));
    }
  }
  if (stream->GetSize() != size) problems.push_back("the size changed");
  c.InternalCloseBLOB(kBlobReadData);
  return whole;
}

// Every row in Id order: Id -> value ("<null>" for a null one).
std::vector<std::pair<int32_t, std::string>> ScanBlobs(TVLMLocalCursor& c,
                                                       std::vector<std::string>& problems) {
  std::vector<std::pair<int32_t, std::string>> rows;
  c.SetIndexName("");
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    const int32_t id = test_support::IntField(c, kBlobReadId);
    std::string value = CheckNullFlag(kBlobReadData, c.FCurrentRecordBuffer)
                            ? "<null>"
                            : ReadWholeAndParts(c, problems);
    rows.emplace_back(id, std::move(value));
  }
  return rows;
}

class DiskBlobReads : public ::testing::TestWithParam<TVLMCryptoAlgorithm> {
 protected:
  TVLMEngineScope FEngine;
};

TEST_P(DiskBlobReads, ReadOnlyStreamsGiveTheStoredValueWholeAndInParts) {
  TableFile file("blob-reads", disk_test::Crypto(GetParam(), acmCTS));
  auto session = file.Connect();
  auto other = file.Connect();
  // Short (kept in place by the stream), just over that, long (many value pages), empty, null.
  const std::string shortValue = BlobValue(150, 'a');
  const std::string longer = BlobValue(300, 'b');
  const std::string many = BlobValue(20000, 'c');
  const std::string empty;
  std::vector<std::pair<int32_t, std::string>> expected = {
      {1, shortValue}, {2, longer}, {3, many}, {4, "<null>"}, {5, "<null>"}};
  {
    auto c = disk_test::TableFile::Notes(*session).Create();
    PostBlob(**c, 1, &shortValue, true);
    PostBlob(**c, 2, &longer, true);
    PostBlob(**c, 3, &many, true);
    PostBlob(**c, 4, &empty, true);  // an empty value is stored as null
    PostBlob(**c, 5, nullptr, true);
    std::vector<std::string> problems;
    EXPECT_EQ(ScanBlobs(**c, problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Updated: the next read gives the new value, in this cursor and in another session's.
    const std::string updated = BlobValue(90, 'u');
    ASSERT_TRUE(disk_test::TableFile::MoveToId(**c, 1));
    PostBlob(**c, 1, &updated, false);
    expected[0].second = updated;
    EXPECT_EQ(ScanBlobs(**c, problems), expected);
    auto seen = disk_test::TableFile::Notes(*other).Open();
    EXPECT_EQ(ScanBlobs(**seen, problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Deleted by the other session while this cursor stands on the row: the row is gone, its
    // value no longer read.
    ASSERT_TRUE(disk_test::TableFile::MoveToId(**c, 2));
    ASSERT_TRUE(disk_test::TableFile::MoveToId(**seen, 2));
    (*seen)->InternalDelete();
    ASSERT_EQ((*seen)->FStatusCode, 0) << (*seen)->FStatusMessage;
    EXPECT_NE((*c)->GetRecordBuffer(grmCurrent), grrOK);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(ScanBlobs(**c, problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();

    // A stream the cursor ends (as it does when it closes) refuses every use with its error.
    ASSERT_TRUE(disk_test::TableFile::MoveToId(**c, 1));
    TVLMStream* stream = (*c)->InternalCreateBlobStream(true, kBlobReadData, bomRead);
    ASSERT_NE(stream, nullptr);
    (*c)->ClearBLOBStreams(false);
    char byte = 0;
    try {
      stream->Read(&byte, 1);
      ADD_FAILURE() << "an ended stream was read";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, kVLMCodeBLOBStreamClosed);
    }
    EXPECT_THROW(stream->GetSize(), EVLMException);
    EXPECT_THROW(stream->Seek(int64_t{0}, soBeginning), EVLMException);
  }
  disk_test::TableFile::ExpectConsistent(*session);
  // The file closed and opened again: the same values.
  session.reset();
  other.reset();
  auto again = file.Connect();
  {
    auto c = disk_test::TableFile::Notes(*again).Open();
    std::vector<std::string> problems;
    EXPECT_EQ(ScanBlobs(**c, problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  disk_test::TableFile::ExpectConsistent(*again);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskBlobReads, ::testing::Values(craNone, craBlowfish),
                         disk_test::PlainOrBlowfish);

}  // namespace
