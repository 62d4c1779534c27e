// Record-bitmap numbers and record numbers of a disk table are 64-bit: a record's bitmap number
// is (page << b) | item, b the bit length of the most records a page holds, which passes 2^32
// for pages above 2^(32 - b); numbers round-trip, a number whose page does not fit 32 bits is
// refused, and a record number past 2^32 names no record instead of wrapping to a small one
// (the cursor clamps it to the last record, as for any number past the count).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMTablePageMap.h"
#include "tests/engine/disk/DiskTableTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using disk_test::TableFile;
using test_support::CodeOf;

TEST(DiskTableNumbers, BitmapNumbersPast2To32RoundTripAndACapacityIsRefused) {
  TableFile file("numbers");
  auto session = file.Connect();
  auto cursor = TableFile::Plants(*session).Create();
  auto& table = dynamic_cast<TVLMDiskTableData&>(*(*cursor)->TableData());
  const int32_t b = VLMBitLength(static_cast<uint64_t>(table.DiskRecordManager()->RecordsPerPage()));
  ASSERT_GT(b, 1);
  ASSERT_LE(b, 16);
  const uint64_t itemMask = (uint64_t{1} << b) - 1;
  struct Case {
    uint32_t Page;
    uint16_t Item;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {(uint32_t{1} << (32 - b)) - 1, 3}, {uint32_t{1} << (32 - b), 2},
      {0x7FFFFFFFu, 5}, {0xFFFFFFF0u, 1}, {0xFFFFFFFFu, static_cast<uint16_t>(itemMask)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Page) + "/" + std::to_string(c.Item));
    const TVLMRecordID id{c.Page, c.Item};
    const int64_t number = table.GetBitmapRecNoByRecordID(id);
    EXPECT_EQ(static_cast<uint64_t>(number), (uint64_t{c.Page} << b) | c.Item);
    if (c.Page >= (uint32_t{1} << (32 - b))) {
      EXPECT_GT(number, int64_t{0xFFFFFFFF});
    }
    EXPECT_EQ(table.GetRecordIDByBitmapRecNo(number), id);
  }
  // A number whose page does not fit 32 bits, and a negative one.
  const int64_t beyond = static_cast<int64_t>((uint64_t{1} << 32) << b);
  EXPECT_EQ(CodeOf([&] { table.GetRecordIDByBitmapRecNo(beyond); }), kTableBitmapCapacityCode);
  EXPECT_EQ(CodeOf([&] { table.GetRecordIDByBitmapRecNo(-1); }), kTableBitmapCapacityCode);
  // The bitmap of this file: 2^(b + p + 1) numbers, p the bit length of its page count.
  EXPECT_EQ(table.GetBitmapSize(session->SessionID),
            uint64_t{1} << (b + VLMBitLength(static_cast<uint64_t>(session->GetTotalPageCount())) + 1));
  cursor.reset();
  TableFile::ExpectConsistent(*session);
}

TEST(DiskTableNumbers, RecordNumbersPast2To32NameNoRecord) {
  TableFile file("recnos");
  auto session = file.Connect();
  auto cursor = TableFile::Plants(*session).Create();
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(TableFile::Insert(**cursor, id, "p"), 0);
  (*cursor)->SetRecNo(2);
  ASSERT_EQ((*cursor)->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(TableFile::IntOf(**cursor), 2);
  EXPECT_EQ((*cursor)->GetRecNo(), 2);
  // The cursor clamps a number past the count to the last record: 2^32 + 1 lands on record 3,
  // not on record 1 again.
  for (const int64_t recNo : {(int64_t{1} << 32) + 1, (int64_t{1} << 32) + 2, int64_t{4}}) {
    (*cursor)->SetRecNo(recNo);
    ASSERT_EQ((*cursor)->GetRecordBuffer(grmCurrent), grrOK) << recNo;
    EXPECT_EQ(TableFile::IntOf(**cursor), 3) << recNo;
  }
  // Below the cursor, the record manager names no record for them.
  auto& table = dynamic_cast<TVLMDiskTableData&>(*(*cursor)->TableData());
  for (const int64_t recNo : {(int64_t{1} << 32) + 1, (int64_t{1} << 32) + 2, int64_t{4}})
    EXPECT_EQ(table.DiskRecordManager()->GetRecordIDByRecNo(recNo, session->SessionID).PageNo,
              0xFFFFFFFFu)
        << recNo;
  EXPECT_NE(table.DiskRecordManager()->GetRecordIDByRecNo(1, session->SessionID).PageNo,
            0xFFFFFFFFu);
  cursor.reset();
  TableFile::ExpectConsistent(*session);
}

}  // namespace
