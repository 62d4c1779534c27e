// A row read takes the file's page count once and bounds every page it follows with it: the
// row's page-map entry, a large row's chain and its varchar values. A page past the header's
// count is no page of the table even where the file still holds bytes there (a file cut short
// by another process, a commit rolled back): the read refuses it as a read that takes the count
// for each page does. Each case puts a copy of one of the row's pages just past the count and
// points the row at it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMRowPage.h"
#include "tests/engine/disk/RowTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// The file grows by one page that holds a copy of page `source`; the header's page count stays
// as it was, so the copy lies just past it. The copy's page number.
int32_t CopyPastPageCount(TVLMDiskPageManager& manager, int32_t source) {
  const int32_t pageNo = manager.GetPageCount();
  std::vector<uint8_t> bytes(manager.PageSize());
  TVLMPage* page = manager.GetPage(9, source);
  std::memcpy(bytes.data(), page->GetPageHeader(), bytes.size());
  manager.PutPage(page);
  manager.ExtendFile(1);
  PatchPage(manager, pageNo, [&](uint8_t* header) { std::memcpy(header, bytes.data(), bytes.size()); });
  manager.MutableHeader().PageCount = static_cast<uint32_t>(pageNo);
  manager.SaveDBHeader();
  EXPECT_EQ(manager.GetPageCount(), pageNo);
  return pageNo;
}

// The page after `pageNo` in its chain.
int32_t NextPageOf(TVLMDiskPageManager& manager, int32_t pageNo) {
  TVLMPage* page = manager.GetPage(9, pageNo);
  const int32_t next = VLMGetNextPageNo(page->GetPageHeader());
  manager.PutPage(page);
  return next;
}

TEST(DiskRowPageCount, PagesPastTheCountAreRefusedByTheRowRead) {
  enum TWhere { kVarcharValue, kRowChain };
  struct Case {
    const char* Name;
    TWhere Where;
    int32_t Code;  // of the row read through navigation
  };
  for (const Case& c : {Case{"varchar value page", kVarcharValue, kLoadRecordWithValuesCode},
                        Case{"large row chain page", kRowChain, kLoadRecordCode}}) {
    SCOPED_TRACE(c.Name);
    TTestDatabase db;
    if (c.Where == kVarcharValue) {
      TRowTable t(db, "t", {{"id", aftInteger}, {"name", aftString, 30}});
      std::vector<uint8_t> row = t.NewBuffer();
      t.SetInt(row, 0, 7);
      t.SetText(row, 1, "in the table");
      const TVLMRecordID id = t.Add(row);
      t.Commit();
      EXPECT_EQ(t.GetText(t.Load(id), 1), "in the table");
      // The value's record ID as the row image holds it.
      std::vector<uint8_t> image(static_cast<size_t>(t.Rows->DiskRecordBufferSize()));
      t.Rows->LoadDiskRecord(kWorkSession, id, image.data());
      const uint8_t* reference = image.data() + t.Field(1).DiskOffset;
      const TVLMRecordID value{LoadLE32(reference), LoadLE16(reference + 4)};
      const int32_t copy = CopyPastPageCount(*db.Manager, static_cast<int32_t>(value.PageNo));
      t.PatchReference(id, 1, TVLMRecordID{static_cast<uint32_t>(copy), value.PageItemNo});
      EXPECT_EQ(CodeOf([&] { t.Load(id); }), c.Code);
      // The value read on its own, taking the count itself, refuses it too (the failed read
      // left the row image in the manager).
      std::vector<uint8_t> buffer = t.NewBuffer();
      EXPECT_EQ(CodeOf([&] { t.Rows->ReadBLOBOrVarcharValue(kWorkSession, t.Field(1), buffer.data()); }),
                kValueDamagedCode);
    } else {
      TRowTable t(db, "large", {{"id", aftInteger}, {"data", aftBytes, 9000}});
      std::vector<uint8_t> row = t.NewBuffer();
      t.SetInt(row, 0, 3);
      const TVLMRecordID id = t.Add(row);
      t.Commit();
      EXPECT_EQ(t.GetInt(t.Load(id), 0), 3);
      const int32_t second = NextPageOf(*db.Manager, static_cast<int32_t>(id.PageNo));
      const int32_t third = NextPageOf(*db.Manager, second);
      ASSERT_NE(third, -1);
      const int32_t copy = CopyPastPageCount(*db.Manager, third);
      PatchPage(*db.Manager, second, [&](uint8_t* header) { VLMSetNextPageNo(header, copy); });
      EXPECT_EQ(CodeOf([&] { t.Load(id); }), c.Code);
      std::vector<uint8_t> image(static_cast<size_t>(t.Rows->DiskRecordBufferSize()));
      EXPECT_EQ(CodeOf([&] { t.Rows->LoadDiskRecord(kWorkSession, id, image.data()); }), kRowDamagedCode);
    }
  }
}

}  // namespace
