// Stream forms of the memory and temporary page stores: the field layout, round trips, and
// loading damaged streams (every count and size bounded, the item's code raised, the manager
// left as it was).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

// A 64-byte page keeps the streams small: 50 slot buffers take 3200 bytes.
constexpr uint16_t kSize = 64;

Bytes Save(TVLMPageManager& m) {
  TVLMMemoryStream stream;
  m.SaveToStream(stream);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return Bytes(p, p + stream.Size());
}

// Loads `bytes` into `m`; returns the stream position afterwards.
int64_t Load(TVLMPageManager& m, const Bytes& bytes) {
  // The bytes are written and the stream is rewound, so LoadFromStream reads from the start; the
  // returned position shows how many bytes the load consumed. Empty input skips WriteBuffer, which
  // lets a cut at offset 0 be tried.
  TVLMMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  m.LoadFromStream(stream);
  return stream.GetPosition();
}

TVLMFreeMemoryFunction FreeMemoryFor(int32_t pages) {
  // 10 × 64 × pages makes a tenth equal `pages` pages of kSize, so the limit is `pages`.
  return [pages] { return uint64_t{10} * kSize * static_cast<uint64_t>(pages); };
}

// Pages 0 (fill 0xA0), 1 (0xA1), 2 (0xA2) with page 1 freed again.
void FillWithHole(TVLMPageManager& m) {
  for (uint8_t fill : {0xA0, 0xA1, 0xA2}) AddCommitted(m, fill);
  // Removing page 1 leaves a hole, so only bits 0 and 2 of the saved bitmap are set.
  m.RemovePage(kSession, 1);
  m.ApplyChanges(kSession);
}

// Checks numbers 0..63 against the store's own allocation, picking the store type with a
// dynamic_cast, removes each allocated page and applies once. The GetPageCount check skips the
// lookups once no page remains.
void FreeAll(TVLMPageManager& m) {
  for (int32_t n = 0; n < 64; ++n)
    if (m.GetPageCount() > 0) {
      const bool allocated = dynamic_cast<TVLMMemoryPageStore*>(&m.Store())
                                 ? static_cast<TVLMMemoryPageStore&>(m.Store()).IsAllocated(n)
                                 : static_cast<TVLMTemporaryPageStore&>(m.Store()).IsAllocated(n);
      if (allocated) m.RemovePage(kSession, n);
    }
  m.ApplyChanges(kSession);
}

TEST(MemoryPageStream, FieldsInTheirOrder) {
  TVLMMemoryPageManager m(kSize);
  FillWithHole(m);
  const Bytes saved = Save(m);
  // slot count 50, highest 2, growth 50, page size 64, header size 0, page count 2, then the
  // bitmap (50 bits, 2 set: bits 0 and 2) and 50 buffers.
  const Bytes header = {0x32, 0, 0,    0, 2, 0, 0, 0, 0x32, 0, 0,    0, 0x40, 0, 0, 0, 2, 0,
                        0,    0, 0x32, 0, 0, 0, 2, 0, 0,    0, 0x05, 0, 0,    0, 0, 0, 0};
  // The buffers of all 50 slots are saved, including freed slot 1.
  ASSERT_EQ(saved.size(), header.size() + 50u * kSize);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 35), header);
  // Slot k starts at 35 + k × 64: slot 0 at 35 and slot 2 at 163.
  EXPECT_EQ(Bytes(saved.begin() + 35, saved.begin() + 35 + kSize), Bytes(kSize, 0xA0));
  EXPECT_EQ(Bytes(saved.begin() + 35 + 2 * kSize, saved.begin() + 35 + 3 * kSize),
            Bytes(kSize, 0xA2));
  FreeAll(m);
}

TEST(MemoryPageStream, RoundTrip) {
  TVLMMemoryPageManager m(kSize);
  FillWithHole(m);
  const Bytes saved = Save(m);
  TVLMMemoryPageManager loaded(kSize);
  // The load stops exactly at the end of the saved bytes.
  EXPECT_EQ(Load(loaded, saved), static_cast<int64_t>(saved.size()));
  EXPECT_EQ(loaded.GetPageCount(), 2);
  EXPECT_EQ(loaded.MemoryStore().SlotCount(), 50);
  EXPECT_EQ(loaded.MemoryStore().HighestPageNo(), 2);
  EXPECT_EQ(ReadPage(loaded, 0), Bytes(kSize, 0xA0));
  EXPECT_EQ(ReadPage(loaded, 2), Bytes(kSize, 0xA2));
  EXPECT_TRUE(loaded.CheckInvariants());
  // Saving the loaded manager must give back the same bytes.
  EXPECT_EQ(Save(loaded), saved);
  EXPECT_EQ(AddCommitted(loaded, 0xB1), 1);  // numbering goes on where it stood
  FreeAll(loaded);
  FreeAll(m);
}

TEST(MemoryPageStream, LoadedGrowthStepGivesEverySlotABuffer) {
  TVLMMemoryPageManager m(kSize);
  for (int32_t i = 0; i < 50; ++i) AddCommitted(m, static_cast<uint8_t>(i));
  Bytes saved = Save(m);
  // Overwrites the growth step, stored at offset 8, with 7.
  StoreLEInt32(saved.data() + 8, 7);
  TVLMMemoryPageManager loaded(kSize);
  Load(loaded, saved);
  // The 51st page makes the loaded store grow by the loaded step of 7, to 57 slots.
  EXPECT_EQ(AddCommitted(loaded, 0xEE), 50);
  EXPECT_EQ(loaded.MemoryStore().SlotCount(), 57);
  EXPECT_TRUE(loaded.CheckInvariants());
  // 57 bits need 8 bytes, where 50 bits needed 7.
  EXPECT_EQ(Save(loaded).size(), 35u + 1u + 57u * kSize);  // the bitmap has one byte more
  FreeAll(loaded);
  FreeAll(m);
}

TEST(TemporaryPageStream, RoundTripWithFilePages) {
  TMemoryFileSystem files;
  // A limit of 2 puts pages 0 and 1 in memory and pages 2 and 3 in the file.
  TVLMTemporaryPageManager m(files, FreeMemoryFor(2), kSize);
  for (uint8_t fill : {0xC0, 0xC1, 0xC2, 0xC3}) AddCommitted(m, fill);
  Bytes saved = Save(m);
  saved.push_back(0x5A);  // something after the store in the stream
  // The loaded manager's own limit of 1000 is replaced by the limit read from the stream.
  TVLMTemporaryPageManager loaded(files, FreeMemoryFor(1000), kSize);
  EXPECT_EQ(Load(loaded, saved),
            static_cast<int64_t>(saved.size()) - 1);        // stands after the file bytes
  EXPECT_EQ(loaded.TemporaryStore().MemoryPageLimit(), 2);  // from the stream
  EXPECT_EQ(loaded.GetPageCount(), 4);
  // The source and the loaded manager each hold their own temporary file.
  EXPECT_EQ(files.OpenTemporaryCount(), 2);
  for (int32_t n = 0; n < 4; ++n)
    EXPECT_EQ(ReadPage(loaded, n), Bytes(kSize, static_cast<uint8_t>(0xC0 + n)));
  EXPECT_TRUE(loaded.CheckInvariants());
  // Drops the trailing byte so the comparison covers only the saved store.
  saved.pop_back();
  EXPECT_EQ(Save(loaded), saved);
  EXPECT_EQ(AddCommitted(loaded, 0xC4), 4);
  FreeAll(loaded);
  FreeAll(m);
}

TEST(TemporaryPageStream, NoFileSavesSizeZeroAndLoadsWithoutFile) {
  TMemoryFileSystem files;
  TVLMTemporaryPageManager m(files, FreeMemoryFor(10), kSize);
  AddCommitted(m, 0xD0);
  const Bytes saved = Save(m);
  // With no file, the last field, an 8-byte file size, is 0.
  EXPECT_EQ(LoadLEInt64(saved.data() + saved.size() - 8), 0);
  TVLMTemporaryPageManager loaded(files, FreeMemoryFor(10), kSize);
  Load(loaded, saved);
  EXPECT_FALSE(loaded.TemporaryStore().HasFile());
  EXPECT_EQ(files.OpenTemporaryCount(), 0);
  EXPECT_EQ(ReadPage(loaded, 0), Bytes(kSize, 0xD0));
  FreeAll(loaded);
  FreeAll(m);
}

struct Damage {
  const char* Name;
  // Offset and Size say where Damaged overwrites the stream or cuts it.
  int32_t Offset;  // from the start (memory) or from the temporary store's own fields
  int32_t Size;    // 2, 4 or 8 bytes to overwrite; 0: cut the stream at Offset
  int64_t Value;
  int32_t Code;
};

// `bytes` is taken by value, so every case starts from the intact saved stream. Value is written
// little-endian in 2, 4 or 8 bytes at base + Offset; a Size of 0 truncates the stream there.
Bytes Damaged(Bytes bytes, const Damage& d, int32_t base) {
  const auto at = static_cast<size_t>(base + d.Offset);
  if (d.Size == 0) {
    bytes.resize(at);
  } else if (d.Size == 2) {
    StoreLE16(bytes.data() + at, static_cast<uint16_t>(d.Value));
  } else if (d.Size == 4) {
    StoreLEInt32(bytes.data() + at, static_cast<int32_t>(d.Value));
  } else {
    StoreLEInt64(bytes.data() + at, d.Value);
  }
  return bytes;
}

TEST(MemoryPageStream, DamagedStreamsRaiseTheFieldsCodeAndChangeNothing) {
  const Damage cases[] = {
      {"slot count negative", 0, 4, -1, 10369},
      {"slot count not the bitmap's", 0, 4, 51, 10369},
      {"slot count huge", 0, 4, 0x7FFFFFFF, 10369},
      {"highest at slot count", 4, 4, 50, 10370},
      {"highest negative", 4, 4, -2, 10370},
      {"highest below a used page", 4, 4, 0, 10370},
      {"growth step 0", 8, 4, 0, 10371},
      {"growth step too large", 8, 4, 1025, 10371},
      {"page size 0", 12, 2, 0, 10372},
      {"page size of another store", 12, 2, 128, 10372},
      {"page-header size", 14, 2, 40, 10373},
      {"page count not the bitmap's", 16, 4, 3, 10374},
      {"page count above slots", 16, 4, 51, 10374},
      {"page count negative", 16, 4, -1, 10374},
      {"bitmap longer than the stream", 20, 4, 0x7FFFFFF0, 11912},
      {"cut in the fields", 10, 0, 0, 10371},
      {"cut in the buffers", 35 + 50 * kSize - 1, 0, 0, 10375},
  };
  TVLMMemoryPageManager source(kSize);
  FillWithHole(source);
  const Bytes saved = Save(source);
  TVLMMemoryPageManager target(kSize);
  // The target holds one page of 0x99, so the checks after each case can show that a failed load
  // changed nothing.
  AddCommitted(target, 0x99);
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(RaisedCode([&] { Load(target, Damaged(saved, d, 0)); }), d.Code);
    EXPECT_EQ(target.GetPageCount(), 1);
    EXPECT_EQ(ReadPage(target, 0), Bytes(kSize, 0x99));
    EXPECT_TRUE(target.CheckInvariants());
  }
  FreeAll(target);
  FreeAll(source);
}

TEST(TemporaryPageStream, DamagedStreamsRaiseTheFieldsCodeAndChangeNothing) {
  TMemoryFileSystem files;
  TVLMTemporaryPageManager source(files, FreeMemoryFor(2), kSize);
  for (uint8_t fill : {0xC0, 0xC1, 0xC2, 0xC3}) AddCommitted(source, fill);
  const Bytes saved = Save(source);
  // The inner memory store (35 + 50 pages), then the bitmap (4 bits: 9 bytes).
  const int32_t base = 35 + 50 * kSize + 9;
  ASSERT_EQ(saved.size(), static_cast<size_t>(base + 24 + 4 * kSize));
  const Damage cases[] = {
      {"count not the bitmap's", 0, 4, 5, 11202},
      {"count negative", 0, 4, -1, 11202},
      {"limit negative", 4, 4, -1, 11203},
      {"limit above every page: no file expected", 4, 4, 4, 11207},
      {"limit disagrees with the inner store", 4, 4, 1, 11202},
      {"page size", 8, 2, 4096, 11204},
      {"page-header size", 10, 2, 1, 11205},
      {"page count", 12, 4, 3, 11206},
      {"file size not count pages", 16, 8, 4 * kSize - 1, 11207},
      {"file size huge", 16, 8, int64_t{1} << 40, 11207},
      {"file bytes cut", 24 + 100, 0, 0, 11207},
      {"cut in the fields", 6, 0, 0, 11203},
  };
  TVLMTemporaryPageManager target(files, FreeMemoryFor(2), kSize);
  AddCommitted(target, 0x99);
  // Records the number of open files so that a failed load which opened a file is seen if it
  // leaves that file open.
  const int32_t openFiles = files.OpenTemporaryCount();
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(RaisedCode([&] { Load(target, Damaged(saved, d, base)); }), d.Code);
    EXPECT_EQ(target.GetPageCount(), 1);
    EXPECT_EQ(ReadPage(target, 0), Bytes(kSize, 0x99));
    EXPECT_TRUE(target.CheckInvariants());
    EXPECT_EQ(files.OpenTemporaryCount(), openFiles);  // no file left behind
  }
  FreeAll(target);
  FreeAll(source);
}

TEST(PageStream, LoadRefusesWhilePagesAreInUseOrChangesPending) {
  TVLMMemoryPageManager source(kSize);
  AddCommitted(source, 1);
  const Bytes saved = Save(source);
  TVLMMemoryPageManager m(kSize);
  AddCommitted(m, 2);
  TVLMPage* page = m.GetPage(kSession, 0);
  // A page held by GetPage blocks the load with 11954; after PutPage, the pending change blocks it
  // with 11955.
  ExpectVLMError([&] { Load(m, saved); }, 11954,
                 "Cannot remove used page, pageNo = 0, UseCount = 1");
  SetPageBytes(*page, Bytes(kSize, 3));
  m.PutPage(page);
  ExpectVLMError([&] { Load(m, saved); }, 11955,
                 "Cannot free not commited pages, page manager classname = TVLMMemoryPageManager");
  m.CancelChanges(kSession);
  // Once the change is cancelled the load goes through, and the read returns the loaded bytes
  // rather than the earlier copy.
  Load(m, saved);
  EXPECT_EQ(ReadPage(m, 0), Bytes(kSize, 1));  // the cached copy was dropped
  FreeAll(m);
  FreeAll(source);
}

}  // namespace
