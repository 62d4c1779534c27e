// The disk record manager: rows per page and the large-row threshold, small and large rows added,
// updated, deleted and loaded, varchar values moving between shared pages and chains, BLOB
// values, navigation, record numbers, and the checks that keep a stale record ID from writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMRowPage.h"
#include "tests/engine/disk/RowTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

TEST(RowLayout, RowsPerPageAndTheLargeRowThreshold) {
  struct Case {
    int32_t RecordSize;
    bool Large;
    int32_t RecordsPerPage;
    int32_t BitmapSize;
  };
  for (const Case& c : {Case{100, false, 40, 5}, Case{10, false, 400, 50}, Case{1, false, 3605, 451},
                        Case{2027, false, 2, 1}, Case{2028, true, 1, 0}, Case{4057, true, 1, 0}}) {
    SCOPED_TRACE(c.RecordSize);
    const TVLMRowLayout layout = VLMRowLayoutFor(c.RecordSize, 4056);
    EXPECT_EQ(layout.LargeRecords, c.Large);
    EXPECT_EQ(layout.RecordsPerPage, c.RecordsPerPage);
    EXPECT_EQ(layout.BitmapSize, c.BitmapSize);
    if (!c.Large) {
      EXPECT_LE(layout.BitmapSize + layout.RecordsPerPage * c.RecordSize, 4056);
    }
  }
  // 100-byte rows use 4005 bytes; 1-byte rows fill all 4056.
  EXPECT_EQ(CodeOf([] { VLMRowLayoutFor(0, 4056); }), kRecordsPerPageCode);
  EXPECT_EQ(CodeOf([] { VLMRowLayoutFor(-3, 4056); }), kRecordsPerPageCode);
}

// The first free slot against a walk of the slots one by one: bitmaps of many sizes (within
// a word, across words, a tail of bytes past the last whole word), each slot alone free, all
// used, random ones, and bits set past the last slot (never an answer). Each bitmap is a vector
// of exactly its bytes, so that a read past them is reported.
TEST(RowLayout, FirstFreeSlotAgreesWithASlotBySlotWalk) {
  std::mt19937 random(47);
  for (const int32_t count : {1, 2, 7, 8, 9, 15, 16, 17, 33, 40, 56, 63, 64, 65, 71, 72, 100, 127,
                              128, 129, 190, 200, 513}) {
    SCOPED_TRACE(count);
    const size_t bytes = static_cast<size_t>((count + 7) / 8);
    auto walk = [&](const std::vector<uint8_t>& map) {
      for (int32_t s = 0; s < count; ++s)
        if (VLMIsRowSlotFree(map.data(), s)) return s;
      return -1;
    };
    std::vector<std::vector<uint8_t>> maps;
    maps.emplace_back(bytes, 0);  // all used
    for (int32_t s = 0; s < count; ++s) {
      std::vector<uint8_t> map(bytes, 0);
      VLMSetRowSlotFree(map.data(), s, true);
      maps.push_back(map);
    }
    for (int32_t n = 0; n < 40; ++n) {
      std::vector<uint8_t> map(bytes);
      // Mostly used, as a filling page is.
      for (uint8_t& b : map) b = random() % 3 == 0 ? static_cast<uint8_t>(random()) : 0;
      maps.push_back(map);
    }
    if (count % 8 != 0) {
      // Only bits past the last slot set: no free slot.
      std::vector<uint8_t> map(bytes, 0);
      map.back() = static_cast<uint8_t>(0xFF << (count % 8));
      maps.push_back(map);
    }
    for (const std::vector<uint8_t>& map : maps) EXPECT_EQ(VLMFirstFreeRowSlot(map.data(), count), walk(map));
  }
}

TEST(RowLayout, ABLOBFieldTakesAHandleSlotInMemoryAndSixBytesOnDisk) {
  TVLMFieldDefs fields;
  BuildFields(fields, {{"b", aftBlob}});
  EXPECT_EQ(fields.GetDef(0)->MemoryDataSize, kVLMBLOBSlotSize);
  EXPECT_EQ(fields.GetDef(0)->DiskDataSize, 6);
  TVLMRecordID back{0, 0};
  uint8_t slot[kVLMBLOBSlotSize] = {};
  VLMStoreBLOBReference(slot, TVLMRecordID{0xFEDCBA98u, 0xABCD});
  back = VLMLoadBLOBReference(slot);
  EXPECT_EQ(uint32_t{back.PageNo}, 0xFEDCBA98u);
  EXPECT_EQ(int32_t{back.PageItemNo}, 0xABCD);
  EXPECT_EQ(LoadLE16(slot + kVLMBLOBSlotTagOffset), kVLMBLOBTagNotModified);
}

TEST(DiskRecordManager, SmallRowsShareAPageAndFreeSlotsAreReused) {
  TTestDatabase db;
  TRowTable t(db, "t", {{"id", aftInteger}, {"name", aftChar, 91}});  // 1 + 4 + 92 = 97 bytes
  ASSERT_FALSE(t.Rows->LargeRecords());
  ASSERT_EQ(t.Rows->RecordsPerPage(), 41);
  std::vector<TVLMRecordID> ids;
  for (int32_t i = 0; i < 45; ++i) {
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetInt(row, 0, i);
    if (i % 3 != 0) t.SetText(row, 1, "row " + std::to_string(i));
    ids.push_back(t.Add(row));
    EXPECT_EQ(t.Load(ids.back()), row) << i;
  }
  EXPECT_EQ(int32_t{ids[0].PageItemNo}, 0);
  EXPECT_EQ(uint32_t{ids[40].PageNo}, uint32_t{ids[0].PageNo});
  EXPECT_NE(uint32_t{ids[41].PageNo}, uint32_t{ids[0].PageNo});
  EXPECT_EQ(int32_t{ids[41].PageItemNo}, 0);
  {
    // The new page's bitmap: all set but slot 0.
    const std::vector<uint8_t> data = ReadPage(*db.Manager, static_cast<int32_t>(ids[41].PageNo), kWorkSession);
    EXPECT_EQ(data[0], 0xF0);  // slots 0..3 taken by rows 41..44
    for (int32_t b = 1; b < 6; ++b) EXPECT_EQ(data[static_cast<size_t>(b)], 0xFF) << b;
  }
  EXPECT_EQ(t.Rows->GetRecordCount(), 45);
  TVLMRecordID gone = ids[7];
  t.Rows->DeleteRecord(gone, kWorkSession);
  EXPECT_FALSE(t.Rows->IsRecordExists(ids[7], kWorkSession));
  EXPECT_EQ(t.Read(ids[7]), grrError);
  std::vector<uint8_t> row = t.NewBuffer();
  t.SetInt(row, 0, 1000);
  const TVLMRecordID reused = t.Add(row);
  EXPECT_EQ(uint32_t{reused.PageNo}, uint32_t{ids[7].PageNo});
  EXPECT_EQ(int32_t{reused.PageItemNo}, 7);
  // Deleting every row of the second page frees it.
  for (size_t i = 41; i < 45; ++i) t.Rows->DeleteRecord(ids[i], kWorkSession);
  EXPECT_FALSE(t.Rows->IsRecordExists(ids[41], kWorkSession));
  t.Commit();
  EXPECT_EQ(t.Rows->GetRecordCount(), 41);
  EXPECT_EQ(t.Rows->PageMapsManager().GetPageRecordCount(kWorkSession, static_cast<int32_t>(uint32_t{ids[41].PageNo})),
            kPageMapNotInTable);
  ExpectConsistentDatabase(*db.Manager);
}

TEST(DiskRecordManager, LargeRowsTakeChainsOfWholePages) {
  TTestDatabase db;
  // 1 + 4 + 4052 = 4057 bytes: two pages, the second holding 1 byte.
  TRowTable t(db, "t", {{"id", aftInteger}, {"data", aftBytes, 4052}});
  ASSERT_TRUE(t.Rows->LargeRecords());
  std::vector<uint8_t> row = t.NewBuffer();
  t.SetInt(row, 0, 42);
  SetNullFlag(false, 1, row.data());
  for (int32_t i = 0; i < 4052; ++i) row[static_cast<size_t>(t.Field(1).MemoryOffset + i)] = static_cast<uint8_t>(i * 31);
  const TVLMRecordID id = t.Add(row);
  EXPECT_EQ(int32_t{id.PageItemNo}, 0);
  TVLMTablePageType kind{};
  uint16_t count = 0;
  t.Rows->PageMapsManager().GetPageTypeAndRecordCount(kWorkSession, static_cast<int32_t>(id.PageNo), kind, count);
  EXPECT_EQ(kind, tptRowStart);
  EXPECT_EQ(count, 1);
  int32_t second = -1;
  {
    TVLMPage* page = db.Manager->GetPage(kWorkSession, static_cast<int32_t>(id.PageNo));
    second = VLMGetNextPageNo(page->GetPageHeader());
    db.Manager->PutPage(page);
  }
  t.Rows->PageMapsManager().GetPageTypeAndRecordCount(kWorkSession, second, kind, count);
  EXPECT_EQ(kind, tptRowContinue);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ReadPage(*db.Manager, second, kWorkSession)[0], row.back());
  EXPECT_EQ(t.Load(id), row);
  row[9] = 0x77;
  t.SetInt(row, 0, 43);
  t.Rows->UpdateRecord(row.data(), id, kWorkSession);
  EXPECT_EQ(t.Load(id), row);
  const TVLMRecordID other = t.Add(row);
  EXPECT_EQ(t.Rows->GetRecordCount(), 2);
  EXPECT_EQ(t.Rows->GetRecNoByRecordID(other, kWorkSession), 2);
  EXPECT_EQ(t.Rows->GetRecordIDByRecNo(1, kWorkSession), id);
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
  TVLMRecordID gone = id;
  t.Rows->DeleteRecord(gone, kWorkSession);
  EXPECT_FALSE(t.Rows->IsRecordExists(id, kWorkSession));
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
}

TEST(DiskRecordManager, VarcharValuesMoveBetweenSharedPagesAndChains) {
  TTestDatabase db;
  TRowTable t(db, "t", {{"id", aftInteger}, {"text", aftString, 9000}});
  const std::vector<std::string> texts = {"short", std::string(4028, 'a'), std::string(4029, 'b'),
                                          std::string(8999, 'c'), "", "back to short"};
  std::vector<uint8_t> row = t.NewBuffer();
  t.SetInt(row, 0, 1);
  t.SetText(row, 1, texts[0]);
  const TVLMRecordID id = t.Add(row);
  int32_t lastValuePage = -1;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    t.SetText(row, 1, text);
    t.Rows->UpdateRecord(row.data(), id, kWorkSession);
    const std::vector<uint8_t> loaded = t.Load(id);
    EXPECT_EQ(t.GetText(loaded, 1), text);
    // Where the value went: T = length + 1 + 20 on a shared page below 4050.
    const TVLMRecordID value{LoadLE32(t.Rows->DiskRecordBuffer() + t.Field(1).DiskOffset),
                             LoadLE16(t.Rows->DiskRecordBuffer() + t.Field(1).DiskOffset + 4)};
    TVLMPage* page = db.Manager->GetPage(kWorkSession, static_cast<int32_t>(value.PageNo));
    const uint16_t type = VLMGetPageType(page->GetPageHeader());
    db.Manager->PutPage(page);
    EXPECT_EQ(type, text.size() + 1 + 20 < 4050 ? PageTypeIDTableDataSmall : PageTypeIDTableDataLarge);
    lastValuePage = static_cast<int32_t>(value.PageNo);
    t.Commit();
    ExpectConsistentDatabase(*db.Manager);
  }
  EXPECT_GE(lastValuePage, 0);
  // A null varchar stores nothing; deleting the row deletes its value.
  SetNullFlag(true, 1, row.data());
  t.Rows->UpdateRecord(row.data(), id, kWorkSession);
  EXPECT_TRUE(CheckNullFlag(1, t.Load(id).data()));
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
  t.SetText(row, 1, std::string(5000, 'z'));
  t.Rows->UpdateRecord(row.data(), id, kWorkSession);
  TVLMRecordID gone = id;
  t.Rows->DeleteRecord(gone, kWorkSession);
  t.Commit();
  EXPECT_EQ(t.Rows->PageMapsManager().GetRecordCount(), 0);
  EXPECT_EQ(t.Rows->PageMapsManager().GetFirstRowBeginPageNo(kWorkSession), -1);
  ExpectConsistentDatabase(*db.Manager);
}

TEST(DiskRecordManager, FixedAndVarcharTablesGiveTheSameRecordBuffers) {
  TTestDatabase db;
  TRowTable fixed(db, "fixed", {{"id", aftInteger}, {"name", aftChar, 30}, {"when", aftDate}});
  TRowTable text(db, "text", {{"id", aftInteger}, {"name", aftString, 30}, {"when", aftDate}});
  ASSERT_EQ(MemorySize(fixed.Fields), MemorySize(text.Fields));
  for (const char* name : {"", "x", "a name of thirty characters.."}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> row = fixed.NewBuffer();
    fixed.SetInt(row, 0, 17);
    fixed.SetText(row, 1, name);
    StoreLEInt32(row.data() + fixed.Field(2).MemoryOffset, 738000);
    SetNullFlag(false, 2, row.data());
    std::vector<uint8_t> copy = row;
    const std::vector<uint8_t> a = fixed.Load(fixed.Add(row));
    const std::vector<uint8_t> b = text.Load(text.Add(copy));
    EXPECT_EQ(a, row);
    EXPECT_EQ(b, row);
  }
  fixed.Commit();
  text.Commit();
  ExpectConsistentDatabase(*db.Manager);
}

TEST(DiskRecordManager, CompressedVarcharValuesRoundTrip) {
  const std::string text = "Sow thinly in drills, 1 cm deep; thin to 10 cm. Sow thinly in drills again.";
  for (const TVLMCompressionAlgorithm algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TTestDatabase db;
    TRowTable t(db, "t", {{"text", aftString, 200, algorithm, 6}});
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetText(row, 0, text);
    const TVLMRecordID id = t.Add(row);
    EXPECT_EQ(t.GetText(t.Load(id), 0), text);
    t.Commit();
    ExpectConsistentDatabase(*db.Manager);
  }
}

TEST(DiskRecordManager, ModifiedBLOBValuesAreStoredAndReferencedAfterwards) {
  TTestDatabase db;
  TRowTable t(db, "t", {{"id", aftInteger}, {"picture", aftBlob}});
  t.Open();
  const size_t blocksBefore = BLOBValues().BlockCount();
  std::vector<uint8_t> row = t.NewBuffer();
  t.SetInt(row, 0, 5);
  const std::vector<uint8_t> bytes(6000, 0x3C);
  t.SetBLOB(row, 1, bytes);
  const TVLMRecordID id = t.Add(row);
  // The block went into the file; the buffer now refers to the stored value.
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore);
  EXPECT_FALSE(TVLMTableData::IsBLOBModified(row.data(), t.Field(1)));
  const TVLMRecordID stored = VLMLoadBLOBReference(row.data() + t.Field(1).MemoryOffset);
  const std::vector<uint8_t> loaded = t.Load(id);
  EXPECT_EQ(loaded, row);
  std::vector<uint8_t> read;
  const TVLMPartialTemporaryBLOBDescriptor descriptor = t.Rows->ReadBLOBValue(kWorkSession, stored, read);
  EXPECT_EQ(descriptor.BlobTag, 0x01020304u);
  EXPECT_EQ(static_cast<uint64_t>(descriptor.DataSize), 0x1122334455667788ull);
  EXPECT_EQ(read, bytes);
  // Not modified: the same stored value stays.
  t.SetInt(row, 0, 6);
  t.Rows->UpdateRecord(row.data(), id, kWorkSession);
  EXPECT_EQ(VLMLoadBLOBReference(t.Load(id).data() + t.Field(1).MemoryOffset), stored);
  // Set to null: the old value goes too.
  SetNullFlag(true, 1, row.data());
  t.Rows->UpdateRecord(row.data(), id, kWorkSession);
  t.Commit();
  EXPECT_EQ(t.Rows->PageMapsManager().GetRecordCount(), 1);
  ExpectConsistentDatabase(*db.Manager);
}

TEST(DiskRecordManager, NavigationFollowsTheTableOfPositions) {
  TTestDatabase db(512);
  TRowTable t(db, "t", {{"id", aftInteger}, {"pad", aftBytes, 60}});  // 65 bytes, 7 per page
  ASSERT_EQ(t.Rows->RecordsPerPage(), 7);
  std::vector<TVLMRecordID> ids;
  for (int32_t i = 0; i < 30; ++i) {
    std::vector<uint8_t> row = t.NewBuffer();
    t.SetInt(row, 0, i);
    ids.push_back(t.Add(row));
  }
  // Holes: a whole page and single slots.
  for (const size_t i : {0u, 3u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 29u}) t.Rows->DeleteRecord(ids[i], kWorkSession);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 30; ++i)
    if (i != 0 && i != 3 && (i < 7 || i > 13) && i != 29) expected.push_back(i);

  std::vector<uint8_t> buffer = t.NewBuffer();
  auto step = [&](TVLMNavigationInfo& info, TVLMGetRecordMode mode) {
    info.GetRecordMode = mode;
    t.Rows->GetRecordBuffer(info);
    return info.GetRecordResult;
  };
  TVLMNavigationInfo info;
  info.SessionID = kWorkSession;
  info.RecordBuffer = buffer.data();
  struct Edge {
    bool First;
    TVLMGetRecordMode Mode;
    TVLMGetRecordResult Result;
  };
  for (const Edge& e : {Edge{true, grmPrior, grrBOF}, Edge{true, grmCurrent, grrError},
                        Edge{false, grmNext, grrEOF}, Edge{false, grmCurrent, grrError}}) {
    info.FirstPosition = e.First;
    info.LastPosition = !e.First;
    EXPECT_EQ(step(info, e.Mode), e.Result);
  }
  std::vector<int32_t> forward;
  info.FirstPosition = true;
  info.LastPosition = false;
  for (TVLMGetRecordMode mode = grmNext; step(info, mode) == grrOK;) {
    EXPECT_FALSE(info.FirstPosition);
    forward.push_back(t.GetInt(buffer, 0));
    ASSERT_LE(forward.size(), 30u);
  }
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_EQ(forward, expected);
  std::vector<int32_t> backward;
  info.LastPosition = true;
  while (step(info, grmPrior) == grrOK) backward.push_back(t.GetInt(buffer, 0));
  EXPECT_EQ(info.GetRecordResult, grrBOF);
  EXPECT_EQ(backward, std::vector<int32_t>(expected.rbegin(), expected.rend()));
  // From a deleted record the walk goes on from its place.
  info.FirstPosition = info.LastPosition = false;
  info.RecordID = ids[9];
  EXPECT_EQ(step(info, grmNext), grrOK);
  EXPECT_EQ(t.GetInt(buffer, 0), 14);
  info.RecordID = ids[9];
  EXPECT_EQ(step(info, grmPrior), grrOK);
  EXPECT_EQ(t.GetInt(buffer, 0), 6);
  // Record numbers count from 1 in file order.
  for (size_t n = 0; n < expected.size(); ++n) {
    const TVLMRecordID id = ids[static_cast<size_t>(expected[n])];
    EXPECT_EQ(t.Rows->GetRecNoByRecordID(id, kWorkSession), static_cast<int64_t>(n) + 1);
    EXPECT_EQ(t.Rows->GetRecordIDByRecNo(static_cast<int64_t>(n) + 1, kWorkSession), id);
  }
  const TVLMRecordID past = t.Rows->GetRecordIDByRecNo(static_cast<int64_t>(expected.size()) + 1, kWorkSession);
  EXPECT_EQ(uint32_t{past.PageNo}, 0xFFFFFFFFu);
  EXPECT_EQ(t.Rows->GetApproximateRecNo(ids[1], kWorkSession), 1);
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
}

TEST(DiskRecordManager, AStaleRecordIDNeverWrites) {
  TTestDatabase db(512);
  TRowTable a(db, "a", {{"id", aftInteger}, {"pad", aftBytes, 60}});
  TRowTable b(db, "b", {{"id", aftInteger}, {"pad", aftBytes, 60}});
  std::vector<uint8_t> row = a.NewBuffer();
  a.SetInt(row, 0, 1);
  const TVLMRecordID first = a.Add(row);
  const TVLMRecordID second = a.Add(row);
  a.Commit();
  // A row deleted meanwhile.
  TVLMRecordID gone = second;
  a.Rows->DeleteRecord(gone, kWorkSession);
  a.Commit();
  ExpectEngineError([&] { a.Rows->UpdateRecord(row.data(), second, kWorkSession); }, kRecordDeletedCode,
                    "Error updating record - record was deleted by other process");
  EXPECT_EQ(CodeOf([&] { gone = second; a.Rows->DeleteRecord(gone, kWorkSession); }), kRecordDeletedCode);
  // The page freed and taken by another table.
  gone = first;
  a.Rows->DeleteRecord(gone, kWorkSession);
  a.Commit();
  std::vector<uint8_t> other = b.NewBuffer();
  b.SetInt(other, 0, 99);
  const TVLMRecordID theirs = b.Add(other);
  b.Commit();
  ASSERT_EQ(uint32_t{theirs.PageNo}, uint32_t{first.PageNo});
  a.SetInt(row, 0, 12345);
  EXPECT_EQ(CodeOf([&] { a.Rows->UpdateRecord(row.data(), first, kWorkSession); }), kRecordDeletedCode);
  EXPECT_EQ(CodeOf([&] { gone = first; a.Rows->DeleteRecord(gone, kWorkSession); }), kRecordDeletedCode);
  EXPECT_FALSE(db.Manager->HasPendingChanges());
  EXPECT_EQ(b.GetInt(b.Load(theirs), 0), 99);
  // An item number past the page's slots.
  EXPECT_EQ(CodeOf([&] { b.Rows->UpdateRecord(other.data(), TVLMRecordID{theirs.PageNo, 7}, kWorkSession); }),
            kRecordDeletedCode);
  EXPECT_FALSE(b.Rows->IsRecordExists(TVLMRecordID{theirs.PageNo, 7}, kWorkSession));
  ExpectConsistentDatabase(*db.Manager);
}

}  // namespace

namespace {

using namespace disk_test;
using test_support::CodeOf;

TEST(DiskRecordManager, AFailedAddLeavesTheBuffersBLOBAsItWas) {
  TTestDatabase db;
  TRowTable t(db, "t", {{"id", aftInteger}, {"picture", aftBlob}});
  std::vector<uint8_t> row = t.NewBuffer();
  t.SetInt(row, 0, 1);
  // A value as the engine stores it (block size 0: the field's; 9000 bytes), which the
  // checker reads back at the end.
  t.SetBLOB(row, 1, std::vector<uint8_t>(9000, 0x42), 0, 9000);
  const uint32_t handle = LoadLE32(row.data() + t.Field(1).MemoryOffset);
  // A full disk: no page can be added.
  db.Files.Find("a.vdb")->MaxSize = static_cast<int64_t>(db.Files.Find("a.vdb")->Bytes.size());
  EXPECT_NE(CodeOf([&] { t.Add(row); }), 0);
  db.Manager->CancelChanges(kWorkSession);
  t.Rows->ReadTablePFSMapFile(kWorkSession);
  EXPECT_TRUE(TVLMTableData::IsBLOBModified(row.data(), t.Field(1)));
  EXPECT_EQ(BLOBValues().ReferenceCount(handle), 1);
  db.Files.Find("a.vdb")->MaxSize = int64_t{1} << 30;
  const TVLMRecordID id = t.Add(row);
  EXPECT_EQ(BLOBValues().ReferenceCount(handle), 0);
  std::vector<uint8_t> bytes;
  t.Rows->ReadBLOBValue(kWorkSession, VLMLoadBLOBReference(t.Load(id).data() + t.Field(1).MemoryOffset), bytes);
  EXPECT_EQ(bytes, std::vector<uint8_t>(9000, 0x42));
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
}

// The row image against one built here field by field, and each stored value's bytes against
// the text the record buffer holds: random rows over every kind of field the image treats
// apart (fixed sizes, narrow and wide varchars, a compressed one, a BLOB), more than eight
// fields (two bytes of null flags), random nulls, varchar slots holding their terminator,
// bytes after it, or no terminator at all (a text filling its slot).
TEST(DiskRecordManager, RowImagesAndStoredTextsAgreeWithAFieldByFieldModel) {
  TTestDatabase db;
  TRowTable t(db, "t",
              {{"id", aftInteger},
               {"name", aftString, 12},
               {"code", aftChar, 5},
               {"wide", aftWideString, 6},
               {"when", aftDate},
               {"picture", aftBlob},
               {"big", aftLargeint},
               {"note", aftString, 40, acaZLIB, 6},
               {"flag", aftBoolean},
               {"tail", aftString, 3}});
  std::mt19937 random(20261214);
  auto draw = [&](int n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  // The stored text of a varchar slot: its bytes before the first terminator at a multiple of
  // the terminator's size, at most capacity - terminator of them, and the terminator.
  auto storedText = [](const uint8_t* slot, int32_t capacity, int32_t terminator) {
    int32_t length = capacity - terminator;
    for (int32_t i = 0; i + terminator <= capacity; i += terminator) {
      bool zero = true;
      for (int32_t b = 0; b < terminator; ++b) zero = zero && slot[i + b] == 0;
      if (zero) {
        length = std::min(length, i);
        break;
      }
    }
    std::vector<uint8_t> text(slot, slot + length);
    text.resize(static_cast<size_t>(length + terminator), 0);
    return text;
  };
  for (int32_t round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> row = t.NewBuffer();
    for (int32_t i = 0; i < t.Fields.GetCount(); ++i) {
      if (draw(4) == 0) continue;  // null
      const TVLMFieldDef& field = t.Field(i);
      uint8_t* slot = row.data() + field.MemoryOffset;
      if (field.AdvancedFieldType == aftBlob) {
        std::vector<uint8_t> bytes(static_cast<size_t>(draw(300)));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(draw(256));
        t.SetBLOB(row, i, bytes, 0, bytes.size());  // as the engine stores one
        continue;
      }
      SetNullFlag(false, i, row.data());
      for (int32_t b = 0; b < field.MemoryDataSize; ++b) slot[b] = static_cast<uint8_t>(1 + draw(255));
      if (IsVarcharFieldType(field.BaseFieldType)) {
        const int32_t terminator = field.BaseFieldType == bftVarchar ? 1 : 2;
        switch (draw(4)) {
          case 0:  // fills the slot: no terminator
            break;
          case 1:  // ends exactly where the slot does
            std::memset(slot + field.MemoryDataSize - terminator, 0, static_cast<size_t>(terminator));
            break;
          default: {  // a shorter text, the slot's other bytes after its terminator
            const int32_t units = field.MemoryDataSize / terminator;
            const int32_t at = draw(units) * terminator;
            std::memset(slot + at, 0, static_cast<size_t>(terminator));
            // A zero byte that is no terminator of a wide text (an odd place).
            if (terminator == 2 && at >= 3 && draw(2) == 0) slot[at - 3] = 0;
            break;
          }
        }
      }
    }
    const std::vector<uint8_t> written = row;
    const TVLMRecordID id = t.Add(row);
    const uint8_t* image = t.Rows->DiskRecordBuffer();
    const int32_t flags = TVLMFieldDefs::GetNullFlagsSize(t.Fields.GetCount());
    EXPECT_EQ(std::vector<uint8_t>(image, image + flags),
              std::vector<uint8_t>(written.data(), written.data() + flags));
    const std::vector<uint8_t> loaded = t.Load(id);
    for (int32_t i = 0; i < t.Fields.GetCount(); ++i) {
      SCOPED_TRACE(i);
      const TVLMFieldDef& field = t.Field(i);
      const uint8_t* slot = written.data() + field.MemoryOffset;
      const uint8_t* stored = image + field.DiskOffset;
      const bool null = CheckNullFlag(i, written.data());
      EXPECT_EQ(CheckNullFlag(i, loaded.data()), null);
      if (field.AdvancedFieldType == aftBlob) {
        if (null) {
          EXPECT_EQ(std::vector<uint8_t>(stored, stored + 6), std::vector<uint8_t>(6, 0));
        }
        continue;
      }
      if (!IsVarcharFieldType(field.BaseFieldType)) {
        const std::vector<uint8_t> expected =
            null ? std::vector<uint8_t>(static_cast<size_t>(field.DiskDataSize), 0)
                 : std::vector<uint8_t>(slot, slot + field.DiskDataSize);
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + field.DiskDataSize), expected);
        if (!null) {
          EXPECT_EQ(std::vector<uint8_t>(loaded.data() + field.MemoryOffset,
                                         loaded.data() + field.MemoryOffset + field.MemoryDataSize),
                    std::vector<uint8_t>(slot, slot + field.MemoryDataSize));
        }
        continue;
      }
      if (null) {
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + 6), std::vector<uint8_t>(6, 0));
        continue;
      }
      const int32_t terminator = field.BaseFieldType == bftVarchar ? 1 : 2;
      const std::vector<uint8_t> text = storedText(slot, field.MemoryDataSize, terminator);
      std::vector<uint8_t> bytes;
      const TVLMPartialTemporaryBLOBDescriptor descriptor =
          t.Rows->ReadBLOBValue(kWorkSession, TVLMRecordID{LoadLE32(stored), LoadLE16(stored + 4)}, bytes);
      EXPECT_EQ(descriptor.DataSize, static_cast<int64_t>(text.size()));
      if (field.BLOBCompressionAlgorithm == acaNone) {
        EXPECT_EQ(bytes, text);
      }
      // Read back: the text and its terminator.
      EXPECT_EQ(std::vector<uint8_t>(loaded.data() + field.MemoryOffset,
                                     loaded.data() + field.MemoryOffset + text.size()),
                text);
    }
    if (round % 50 == 49) {
      t.Commit();
      ExpectConsistentDatabase(*db.Manager);
    }
  }
  t.Commit();
  ExpectConsistentDatabase(*db.Manager);
}

}  // namespace
