// A row copied through the cursor with its BLOB slot unmodified (the record buffer read, the Id
// changed, the buffer inserted as a new row) gets a stored value of its own: deleting the
// original leaves the copy's BLOB whole, after reopening too, and the checker finds every stored
// value named by exactly one row. Small values (shared value pages) and values over many pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "tests/engine/disk/DiskTableTestSupport.h"

namespace {

using disk_test::TableFile;

constexpr int32_t kId = 0;
constexpr int32_t kData = 1;

std::string ReadBlob(TVLMLocalCursor& c) {
  TVLMStream* stream = c.InternalCreateBlobStream(true, kData, bomRead);
  std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
  stream->Seek(int64_t{0}, soBeginning);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  c.InternalCloseBLOB(kData);
  return bytes;
}

class DiskBlobCopy : public ::testing::TestWithParam<int32_t> {};

TEST_P(DiskBlobCopy, ACopiedUnmodifiedBlobSlotGetsItsOwnStoredValue) {
  std::string value;
  for (int32_t i = 0; static_cast<int32_t>(value.size()) < GetParam(); ++i)
    value += "line " + std::to_string(i) + ";";
  TableFile file("blobcopy");
  auto session = file.Connect();
  {
    auto c = TableFile::Notes(*session).Create();
    (*c)->InternalInitRecord((*c)->FCurrentRecordBuffer, true);
    test_support::SetIntField(**c, kId, 1);
    TVLMStream* stream = (*c)->InternalCreateBlobStream(false, kData, bomWrite);
    stream->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
    (*c)->InternalCloseBLOB(kData);
    (*c)->InternalPost(true);
    ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;

    // The row read back, its Id changed and the buffer inserted: the BLOB slot is the stored
    // value's, not modified.
    ASSERT_TRUE(TableFile::MoveToId(**c, 1));
    test_support::SetIntField(**c, kId, 2);
    (*c)->InternalPost(true);
    ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
    TableFile::ExpectConsistent(*session);

    ASSERT_TRUE(TableFile::MoveToId(**c, 1));
    (*c)->InternalDelete();
    ASSERT_EQ((*c)->FStatusCode, 0) << (*c)->FStatusMessage;
    ASSERT_TRUE(TableFile::MoveToId(**c, 2));
    EXPECT_EQ(ReadBlob(**c), value);
    EXPECT_FALSE(TableFile::MoveToId(**c, 1));
  }
  TableFile::ExpectConsistent(*session);
  TableFile::Reopen(*session);
  {
    auto c = TableFile::Notes(*session).Open();
    ASSERT_TRUE(TableFile::MoveToId(**c, 2));
    EXPECT_EQ(ReadBlob(**c), value);
    EXPECT_EQ((*c)->GetRecordCount(), 1u);
  }
  TableFile::ExpectConsistent(*session);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskBlobCopy, ::testing::Values(100, 20000),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param < 4000 ? std::string("Small") : std::string("ManyPages");
                         });

}  // namespace
