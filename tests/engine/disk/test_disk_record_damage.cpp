// Damaged row and value pages: stored lengths larger than the field's buffer, values without a
// terminator, implausible compressed sizes, slots past the page, row chains that are too long or
// loop. Each raises the engine's error; none writes outside a buffer (the sanitizer build
// watches that).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "tests/engine/disk/RowTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// Replaces the value of field 1 of the row `id` by a value stored with `descriptor` and bytes.
void ReplaceValue(TRowTable& t, const TVLMRecordID& id, const TVLMPartialTemporaryBLOBDescriptor& descriptor,
                  const std::vector<uint8_t>& bytes) {
  const TVLMRecordID value = t.Rows->ValueStore().Write(kWorkSession, descriptor, bytes.data(), true);
  t.Commit();
  t.PatchReference(id, 1, value);
}

TEST(DiskRecordDamage, StoredVarcharValuesMustFitTheField) {
  struct Case {
    const char* Name;
    TVLMCompressionAlgorithm Algorithm;
    int64_t DataSize;
    std::vector<uint8_t> Bytes;
  };
  std::vector<uint8_t> tooLong(300, 'x');
  tooLong.back() = 0;
  const std::vector<Case> cases = {
      {"longer than the field", acaNone, 300, tooLong},
      {"no terminator", acaNone, 5, {'a', 'b', 'c', 'd', 'e'}},
      {"sizes that disagree", acaNone, 4, {'a', 'b', 'c', 0, 0}},
      {"compressed size past any compressor", acaZLIB, 5, std::vector<uint8_t>(3000, 1)},
      {"data size past the field", acaZLIB, 5000, {0x78, 0x9C, 1, 2, 3}},
      {"compressed bytes that do not decode", acaZLIB, 6, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestDatabase db;
    TRowTable t(db, "t", {{"id", aftInteger}, {"text", aftString, 20, c.Algorithm, 6}});
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetInt(row, 0, 1);
    t.SetText(row, 1, "fine");
    const TVLMRecordID id = t.Add(row);
    TVLMPartialTemporaryBLOBDescriptor descriptor;
    descriptor.DataSize = c.DataSize;
    descriptor.CompressedSize = static_cast<int64_t>(c.Bytes.size());
    ReplaceValue(t, id, descriptor, c.Bytes);
    std::vector<uint8_t> buffer(static_cast<size_t>(MemorySize(t.Fields)) + 64, 0xEE);
    TVLMNavigationInfo info;
    info.SessionID = kWorkSession;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    EXPECT_EQ(CodeOf([&] { t.Rows->GetRecordBuffer(info); }), kLoadRecordWithValuesCode);
    // Nothing past the record buffer was touched.
    for (size_t i = static_cast<size_t>(MemorySize(t.Fields)); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
  }
}

TEST(DiskRecordDamage, SlotsAndRowChainsAreBounded) {
  TTestDatabase db;
  TRowTable small(db, "small", {{"id", aftInteger}});
  std::vector<uint8_t> row = small.NewBuffer();
  small.SetInt(row, 0, 1);
  const TVLMRecordID id = small.Add(row);
  EXPECT_EQ(small.Read(TVLMRecordID{id.PageNo, 2000}), grrError);
  EXPECT_EQ(small.Read(TVLMRecordID{1u << 30, 0}), grrError);

  TRowTable large(db, "large", {{"id", aftInteger}, {"data", aftBytes, 9000}});
  std::vector<uint8_t> big = large.NewBuffer();
  large.SetInt(big, 0, 2);
  const TVLMRecordID first = large.Add(big);
  const TVLMRecordID other = large.Add(big);
  large.Commit();
  small.Commit();
  std::vector<int32_t> chain;
  for (int32_t p = static_cast<int32_t>(first.PageNo); p != -1;) {
    chain.push_back(p);
    TVLMPage* page = db.Manager->GetPage(kWorkSession, p);
    p = VLMGetNextPageNo(page->GetPageHeader());
    db.Manager->PutPage(page);
  }
  ASSERT_EQ(chain.size(), 3u);
  // The last page links on into the other row's chain: more than the row image.
  PatchPage(*db.Manager, chain[2], [&](uint8_t* page) { VLMSetNextPageNo(page, static_cast<int32_t>(other.PageNo)); });
  EXPECT_EQ(CodeOf([&] { large.Load(first); }), kLoadRecordCode);
  TVLMRecordID gone = first;
  EXPECT_EQ(CodeOf([&] { large.Rows->DeleteRecord(gone, kWorkSession); }), kDeleteLargeSizeCode);
  db.Manager->CancelChanges(kWorkSession);
  // A chain that loops back to its start.
  PatchPage(*db.Manager, chain[2], [&](uint8_t* page) { VLMSetNextPageNo(page, chain[0]); });
  EXPECT_EQ(CodeOf([&] { large.Load(first); }), kLoadRecordCode);
  gone = first;
  EXPECT_EQ(CodeOf([&] { large.Rows->DeleteRecord(gone, kWorkSession); }), kDeleteLargeSizeCode);
  db.Manager->CancelChanges(kWorkSession);
  // A chain whose next page is not a row page of the table.
  PatchPage(*db.Manager, chain[2], [&](uint8_t* page) { VLMSetNextPageNo(page, -1); });
  PatchPage(*db.Manager, chain[1], [&](uint8_t* page) { VLMSetNextPageNo(page, 2); });
  gone = first;
  EXPECT_EQ(CodeOf([&] { large.Rows->DeleteRecord(gone, kWorkSession); }), kDeleteLargePageCode);
  db.Manager->CancelChanges(kWorkSession);
  EXPECT_TRUE(db.Manager->CheckInvariants());
}

}  // namespace
