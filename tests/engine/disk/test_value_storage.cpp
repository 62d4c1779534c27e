// Varchar and BLOB values on shared value pages and on page chains: the descriptor's bytes, the
// thresholds between the two, item maps kept packed with item numbers reused, and damaged value
// pages refused before anything is copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/disk/VLMValueStorage.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "tests/engine/disk/PageMapTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;
using test_support::MessageOf;

std::vector<uint8_t> Bytes(int64_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

struct TValueTable {
  explicit TValueTable(uint16_t pageSize = 4096) : Db(pageSize) {
    Item = Db.AddTable("t");
    Maps = Db.OpenMaps(Item);
    Store = std::make_unique<TVLMDiskValueStore>(*Db.Manager, *Maps,
                                                 TVLMValueStoreTable{Item.TableID, "t", {}});
  }
  TVLMRecordID Write(int64_t storedSize, uint8_t seed, bool varchar = true) {
    TVLMPartialTemporaryBLOBDescriptor descriptor;
    descriptor.DataSize = storedSize;
    descriptor.CompressedSize = storedSize;
    const std::vector<uint8_t> data = Bytes(storedSize, seed);
    return Store->Write(kWorkSession, descriptor, data.data(), varchar);
  }
  std::vector<uint8_t> Read(const TVLMRecordID& id) {
    std::vector<uint8_t> bytes;
    Store->ReadBytes(kWorkSession, id, 1 << 30, bytes);
    return bytes;
  }
  uint16_t PageType(int32_t pageNo) {
    TVLMPage* page = Db.Manager->GetPage(kWorkSession, pageNo);
    const uint16_t type = VLMGetPageType(page->GetPageHeader());
    Db.Manager->PutPage(page);
    return type;
  }
  // The pages of a chain and the bytes each carries of the stored value.
  std::vector<std::pair<int32_t, int32_t>> Chain(const TVLMRecordID& id, int64_t storedSize) {
    std::vector<std::pair<int32_t, int32_t>> pages;
    int64_t left = storedSize;
    for (int32_t p = static_cast<int32_t>(id.PageNo); p != -1;) {
      TVLMPage* page = Db.Manager->GetPage(kWorkSession, p);
      const int32_t room = page->GetPageDataSize() - (pages.empty() ? 20 : 0);
      const int32_t carried = static_cast<int32_t>(std::min<int64_t>(room, left));
      left -= carried;
      pages.emplace_back(p, carried);
      const int32_t next = VLMGetNextPageNo(page->GetPageHeader());
      Db.Manager->PutPage(page);
      p = next;
    }
    return pages;
  }
  void Commit() {
    Maps->SaveFile(kWorkSession);
    Db.Manager->ApplyChanges(kWorkSession);
    TVLMTablePageMapsManager::FreeState(Saved);
    Saved = Maps->SaveState();
  }
  // The session's changes since the last Commit dropped, the map put back as a cancelled write
  // puts it back. Requires: a Commit before.
  void Rollback() {
    Db.Manager->CancelChanges(kWorkSession);
    Maps->UnloadFile();
    Maps->RestoreState(Saved.get());
  }

  TTestDatabase Db;
  TVLMTableListItem Item;
  std::unique_ptr<TVLMTablePageMapsManager> Maps;
  std::unique_ptr<TVLMDiskValueStore> Store;
  std::unique_ptr<TVLMPFSMapState> Saved;
};

// A value written in a seeded run of writes and deletes, as the run remembers it.
struct TLiveValue {
  TVLMRecordID ID;
  bool Varchar;
  int64_t Size;
  uint8_t Seed;
};

// The two tables' files are the same byte for byte (the first page that differs is named).
void ExpectSameFiles(TValueTable& a, TValueTable& b, size_t pageSize) {
  const std::vector<uint8_t>& x = a.Db.Files.Find("a.vdb")->Bytes;
  const std::vector<uint8_t>& y = b.Db.Files.Find("a.vdb")->Bytes;
  ASSERT_EQ(x.size(), y.size());
  for (size_t at = 0; at < x.size(); at += pageSize)
    ASSERT_TRUE(std::equal(x.begin() + static_cast<std::ptrdiff_t>(at),
                           x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), at + pageSize)),
                           y.begin() + static_cast<std::ptrdiff_t>(at)))
        << "page " << at / pageSize;
}

TEST(ValueDescriptor, TwentyLittleEndianBytes) {
  TVLMPartialTemporaryBLOBDescriptor descriptor;
  descriptor.BlobTag = 0xFFFFFFFF;
  descriptor.DataSize = 0x0102030405060708;
  descriptor.CompressedSize = 25;
  uint8_t bytes[kValueDescriptorSize] = {};
  descriptor.Encode(bytes);
  const uint8_t expected[kValueDescriptorSize] = {0xFF, 0xFF, 0xFF, 0xFF,                          // BlobTag
                                                  0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // DataSize
                                                  0x19, 0, 0, 0, 0, 0, 0, 0};                      // CompressedSize
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 20), std::vector<uint8_t>(expected, expected + 20));
  const TVLMPartialTemporaryBLOBDescriptor back = TVLMPartialTemporaryBLOBDescriptor::Decode(bytes);
  EXPECT_EQ(back.BlobTag, descriptor.BlobTag);
  EXPECT_EQ(back.DataSize, descriptor.DataSize);
  EXPECT_EQ(back.CompressedSize, descriptor.CompressedSize);
}

// Appending one entry leaves the page's map as writing the whole longer map does, over a page
// whose other bytes are not zero.
TEST(ValueDescriptor, AppendingAnItemWritesTheMapAsSavingItWhole) {
  constexpr int32_t kSize = 64;
  for (const int32_t count : {0, 1, 5}) {
    SCOPED_TRACE(count);
    std::vector<TVLMDataItem> items;
    for (int32_t i = 0; i < count; ++i)
      items.push_back(TVLMDataItem{static_cast<uint16_t>(count - i), static_cast<uint16_t>(20 + i)});
    std::vector<uint8_t> appended(kSize, 0xAB);
    VLMSaveDataItemsMap(appended.data(), kSize, items);
    const TVLMDataItem item{7, 31};
    VLMAppendDataItem(appended.data(), kSize, count, item);
    items.push_back(item);
    std::vector<uint8_t> whole(kSize, 0xAB);
    VLMSaveDataItemsMap(whole.data(), kSize, items);
    EXPECT_EQ(appended, whole);
  }
}

// Removing one entry leaves the page's map as writing the whole shorter map does, for the first,
// a middle and the last entry, over a page whose other bytes are not zero.
TEST(ValueDescriptor, RemovingAnItemWritesTheMapAsSavingTheRestWhole) {
  constexpr int32_t kSize = 64;
  for (const auto& [count, index] : {std::pair{1, 0}, {5, 0}, {5, 2}, {5, 4}}) {
    SCOPED_TRACE(std::to_string(count) + " entries, without entry " + std::to_string(index));
    std::vector<TVLMDataItem> items;
    for (int32_t i = 0; i < count; ++i)
      items.push_back(TVLMDataItem{static_cast<uint16_t>(count - i), static_cast<uint16_t>(20 + i)});
    std::vector<uint8_t> removed(kSize, 0xAB);
    VLMSaveDataItemsMap(removed.data(), kSize, items);
    std::vector<uint8_t> whole = removed;
    VLMRemoveDataItem(removed.data(), kSize, count, index);
    items.erase(items.begin() + index);
    VLMSaveDataItemsMap(whole.data(), kSize, items);
    EXPECT_EQ(removed, whole);
  }
}

// A random item map of 1 to 20 items of 20 to 23 bytes for a data area of `size` bytes, of
// `kind`: 0 numbered in order, 1 shuffled, 2 a number reused out of order, 3 a number repeated,
// 4 a number past the count, 5 a size below a descriptor, 6 a value running past the map (other
// kinds: in order). `count` gets the items made, `at` the item the kind changed.
std::vector<TVLMDataItem> RandomItemMap(int32_t kind, int32_t size, std::mt19937& random,
                                        int32_t& count, size_t& at) {
  count = static_cast<int32_t>(1 + random() % 20);
  std::vector<TVLMDataItem> items;
  for (int32_t i = 0; i < count; ++i)
    items.push_back(TVLMDataItem{static_cast<uint16_t>(i), static_cast<uint16_t>(20 + random() % 4)});
  at = static_cast<size_t>(random() % static_cast<uint32_t>(count));
  if (kind == 1) std::shuffle(items.begin(), items.end(), random);
  if (kind == 2) std::rotate(items.begin() + static_cast<std::ptrdiff_t>(at), items.begin() + static_cast<std::ptrdiff_t>(at) + 1, items.end());
  if (kind == 3 && count > 1) items[at].ItemNo = static_cast<uint16_t>(random() % static_cast<uint32_t>(count));
  if (kind == 4) items[at].ItemNo = static_cast<uint16_t>(count + random() % 3);
  if (kind == 5) items[at].Size = static_cast<uint16_t>(random() % 20);
  if (kind == 6) items[at].Size = static_cast<uint16_t>(size - 40 + random() % 80);
  return items;
}

// The item places answer exactly as the entry-by-entry search wherever they answer, and they
// answer for every item the search finds on a sound map. Random maps: items in order, shuffled,
// numbers reused out of order (a freed number taken again), a repeated number, a number past the
// count, a size below a descriptor, a value running past the map; and the maps deletes leave (a
// full page's items, every other one or a random half removed: numbers far past the count), one
// of them with a number past the most a map holds.
TEST(ValueDescriptor, ItemPlacesAnswerAsTheWholeWalk) {
  constexpr int32_t kSize = 1024;  // room for 20 items of up to 23 bytes and their map
  constexpr int32_t kMostEntries = (kSize - 2) / 4;
  std::mt19937 random(45);
  int32_t placed = 0;
  int32_t placedPastCount = 0;
  std::vector<TVLMDataItemPlace> places;
  for (int32_t round = 0; round < 5000; ++round) {
    // 0 in order, 1 shuffled, 2 reused, 3 repeated, 4 past the count, 5 small, 6 past the map,
    // 7 every other item deleted, 8 a random half deleted, 9 as 8 with one number past the most
    const int32_t kind = round % 10;
    int32_t count = 0;
    size_t at = 0;
    std::vector<TVLMDataItem> items = RandomItemMap(kind < 7 ? kind : 0, kSize, random, count, at);
    if (kind >= 7) {
      // A page that was full (40 values of 20 to 23 bytes), then half its values deleted.
      items.clear();
      for (int32_t i = 0; i < 40; ++i)
        items.push_back(TVLMDataItem{static_cast<uint16_t>(i), static_cast<uint16_t>(20 + random() % 4)});
      std::vector<TVLMDataItem> kept;
      for (int32_t i = 0; i < 40; ++i)
        if (kind == 7 ? i % 2 == 1 : random() % 2 == 0) kept.push_back(items[static_cast<size_t>(i)]);
      if (kept.empty()) kept.push_back(items.back());
      if (kind == 9) kept[random() % kept.size()].ItemNo = static_cast<uint16_t>(kMostEntries + random() % 3);
      items = kept;
      count = static_cast<int32_t>(items.size());
    }
    std::vector<uint8_t> data(kSize, 0xCD);
    VLMSaveDataItemsMap(data.data(), kSize, items);
    VLMPlaceDataItems(data.data(), kSize, places);
    ASSERT_LE(places.size(), static_cast<size_t>(kMostEntries));
    // Every number a map of the round can hold a few past it, and those about the most.
    std::vector<int32_t> probes;
    for (int32_t itemNo = 0; itemNo <= std::max(count, 40) + 2; ++itemNo) probes.push_back(itemNo);
    for (int32_t itemNo = kMostEntries - 1; itemNo <= kMostEntries + 2; ++itemNo) probes.push_back(itemNo);
    for (const int32_t itemNo : probes) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", item " << itemNo);
      const bool isPlaced = itemNo < static_cast<int32_t>(places.size()) && places[static_cast<size_t>(itemNo)].Size != 0;
      TVLMDataItem walked{};
      int32_t walkedOffset = -1;
      bool found = false;
      try {
        found = VLMFindDataItem(1, data.data(), kSize, 3, static_cast<uint16_t>(itemNo), walked, walkedOffset);
      } catch (const EVLMException&) {
        EXPECT_FALSE(isPlaced) << "placed where the walk reports damage";
        continue;
      }
      if (!isPlaced) {
        // Only a number past the most a map holds is left to the walk on a map it reads
        // without damage.
        EXPECT_FALSE(found && itemNo < kMostEntries) << "the walk found an item the places lack";
        continue;
      }
      ++placed;
      if (itemNo >= count) ++placedPastCount;
      ASSERT_TRUE(found);
      EXPECT_EQ(places[static_cast<size_t>(itemNo)].Size, walked.Size);
      EXPECT_EQ(places[static_cast<size_t>(itemNo)].Offset, walkedOffset);
    }
  }
  EXPECT_GT(placed, 20000);
  EXPECT_GT(placedPastCount, 5000);
}

// Where a write appends to a shared page: the count, the end of the values and the lowest free
// item number answer as the whole map loaded and searched, and a damaged map raises the same
// error. Random maps of the kinds above, plus numbers all taken in order and a count of 0 or
// past the page.
TEST(ValueDescriptor, AppendPointAnswersAsTheLoadedMap) {
  constexpr int32_t kSize = 1024;
  std::mt19937 random(46);
  std::vector<uint8_t> used;
  int32_t sound = 0;
  int32_t outOfOrder = 0;
  for (int32_t round = 0; round < 6000; ++round) {
    // 0 in order, 1 shuffled, 2 reused, 3 repeated, 4 past the count, 5 small, 6 past the map,
    // 7 a gap in the numbers, 8 count 0, 9 count past the page
    const int32_t kind = round % 10;
    int32_t count = 0;
    size_t at = 0;
    std::vector<TVLMDataItem> items = RandomItemMap(kind, kSize, random, count, at);
    if (kind == 7) items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    std::vector<uint8_t> data(kSize, 0xCD);
    VLMSaveDataItemsMap(data.data(), kSize, items);
    if (kind == 8) StoreLE16(data.data() + kSize - 2, 0);
    if (kind == 9) StoreLE16(data.data() + kSize - 2, static_cast<uint16_t>((kSize - 2) / 4 + 1 + random() % 3));
    SCOPED_TRACE(testing::Message() << "round " << round << ", kind " << kind);

    // The slow path: the whole map loaded, then searched.
    std::vector<TVLMDataItem> loaded;
    const std::string loadError = MessageOf([&] { VLMLoadDataItemsMap(77, data.data(), kSize, 3, loaded); });
    TVLMDataItemsAppendPoint point;
    const std::string error = MessageOf([&] { point = VLMFindDataItemsAppendPoint(77, data.data(), kSize, 3, used); });
    ASSERT_EQ(error, loadError);
    if (!error.empty()) continue;
    ++sound;
    int32_t end = 0;
    uint16_t freeNo = 0;
    while (std::any_of(loaded.begin(), loaded.end(), [&](const TVLMDataItem& i) { return i.ItemNo == freeNo; }))
      ++freeNo;
    for (const TVLMDataItem& item : loaded) end += item.Size;
    outOfOrder += freeNo != loaded.size() ? 1 : 0;
    EXPECT_EQ(point.Count, static_cast<int32_t>(loaded.size()));
    EXPECT_EQ(point.End, end);
    EXPECT_EQ(point.FreeItemNo, freeNo);
  }
  EXPECT_GT(sound, 3000);
  EXPECT_GT(outOfOrder, 500);
}

TEST(ValueStorage, SharedPagesUpTo4049BytesChainsFrom4050) {
  struct Case {
    int64_t Stored;  // T = Stored + 20
    uint16_t PageType;
    std::vector<int32_t> Carried;  // bytes of the stored value per chain page
  };
  const std::vector<Case> cases = {
      {4029, PageTypeIDTableDataSmall, {}},
      {4030, PageTypeIDTableDataLarge, {4030}},
      {4036, PageTypeIDTableDataLarge, {4036}},
      {4037, PageTypeIDTableDataLarge, {4036, 1}},
      {10000, PageTypeIDTableDataLarge, {4036, 4056, 1908}},
      {4036 + 2 * 4056, PageTypeIDTableDataLarge, {4036, 4056, 4056}},
      {0, PageTypeIDTableDataSmall, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    TValueTable t;
    const TVLMRecordID id = t.Write(c.Stored, 3);
    EXPECT_EQ(t.PageType(static_cast<int32_t>(uint32_t{id.PageNo})), c.PageType);
    EXPECT_EQ(t.Read(id), Bytes(c.Stored, 3));
    if (c.PageType == PageTypeIDTableDataSmall) {
      // T + 4 + 2 bytes used: 4049 fills the page but one byte.
      EXPECT_EQ(t.Maps->GetPageRecordCount(kWorkSession, static_cast<int32_t>(uint32_t{id.PageNo})),
                4056 - 2 - 4 - (c.Stored + 20));
    } else {
      std::vector<int32_t> carried;
      for (const auto& page : t.Chain(id, c.Stored)) {
        carried.push_back(page.second);
        EXPECT_EQ(t.Maps->GetPageRecordCount(kWorkSession, page.first), 0);
      }
      EXPECT_EQ(carried, c.Carried);
    }
    t.Commit();
    ExpectConsistentPageMaps(*t.Db.Manager);
    t.Store->Delete(kWorkSession, id, true, "f");
    t.Commit();
    EXPECT_EQ(t.Maps->GetRecordCount(), 0);
    EXPECT_EQ(t.Maps->GetFirstRowBeginPageNo(kWorkSession), -1);
    ExpectConsistentPageMaps(*t.Db.Manager);
  }
}

TEST(ValueStorage, DeletesKeepTheItemMapPackedAndItemNumbersAreReused) {
  TValueTable t;
  const TVLMRecordID a = t.Write(100, 1);
  const TVLMRecordID b = t.Write(200, 2);
  const TVLMRecordID c = t.Write(300, 3);
  ASSERT_EQ(uint32_t{a.PageNo}, uint32_t{b.PageNo});
  ASSERT_EQ(uint32_t{b.PageNo}, uint32_t{c.PageNo});
  EXPECT_EQ(int32_t{a.PageItemNo}, 0);
  EXPECT_EQ(int32_t{b.PageItemNo}, 1);
  EXPECT_EQ(int32_t{c.PageItemNo}, 2);
  const auto pageNo = static_cast<int32_t>(a.PageNo);
  t.Store->Delete(kWorkSession, b, true, "f");
  {
    TVLMPage* page = t.Db.Manager->GetPage(kWorkSession, pageNo);
    const uint8_t* data = page->GetPageData();
    // The third value now starts where the second began (120 = 100 + 20).
    EXPECT_EQ(LoadLEInt64(data + 120 + kValueDescriptorCompressedSizeOffset), 300);
    EXPECT_EQ(std::vector<uint8_t>(data + 140, data + 440), Bytes(300, 3));
    const std::vector<TVLMDataItem> items = VLMLoadDataItemsMap(1, data, 4056, pageNo);
    EXPECT_EQ(items, (std::vector<TVLMDataItem>{{0, 120}, {2, 320}}));
    t.Db.Manager->PutPage(page);
  }
  EXPECT_EQ(t.Maps->GetPageRecordCount(kWorkSession, pageNo), 4056 - 2 - 8 - 440);
  EXPECT_EQ(t.Read(c), Bytes(300, 3));
  const TVLMRecordID d = t.Write(50, 4);
  EXPECT_EQ(uint32_t{d.PageNo}, uint32_t{a.PageNo});
  EXPECT_EQ(int32_t{d.PageItemNo}, 1);
  EXPECT_EQ(t.Read(d), Bytes(50, 4));
  EXPECT_EQ(t.Read(a), Bytes(100, 1));
  // Varchar and BLOB values never share a page.
  const TVLMRecordID blob = t.Write(10, 5, false);
  EXPECT_NE(uint32_t{blob.PageNo}, uint32_t{a.PageNo});
  for (const TVLMRecordID& id : {a, c, d}) t.Store->Delete(kWorkSession, id, true, "f");
  t.Store->Delete(kWorkSession, blob, false, "f");
  t.Commit();
  EXPECT_EQ(t.Maps->GetRecordCount(), 0);
  // The freed page still holds its old bytes, but not the value.
  EXPECT_NE(CodeOf([&] { t.Read(a); }), 0);
  ExpectConsistentPageMaps(*t.Db.Manager);
}

// A seeded run of writes and deletes of values of every size (shared pages with item numbers
// freed and taken again, chains), checked against a map after every step by reading every
// value in a random order: one at a time, and in groups through one kept holder as a record's
// values are read (the holder released before the next change).
TEST(ValueStorage, ReadsFollowWritesAndDeletesWithAndWithoutAKeptHolder) {
  TValueTable t;
  std::mt19937 random(812);
  struct TKept {
    int64_t Size;
    uint8_t Seed;
    bool Varchar;
  };
  std::map<std::pair<uint32_t, uint16_t>, TKept> model;
  for (int32_t step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    if (model.empty() || random() % 3 != 0) {
      const uint32_t shape = random() % 20;
      const int64_t size = shape == 0 ? 4000 + random() % 6000 : random() % 300;
      const auto seed = static_cast<uint8_t>(random());
      const bool varchar = random() % 2 == 0;
      const TVLMRecordID id = t.Write(size, seed, varchar);
      ASSERT_EQ(model.count({id.PageNo, id.PageItemNo}), 0u);
      model[{id.PageNo, id.PageItemNo}] = TKept{size, seed, varchar};
    } else {
      auto victim = model.begin();
      std::advance(victim, static_cast<std::ptrdiff_t>(random() % model.size()));
      t.Store->Delete(kWorkSession, TVLMRecordID{victim->first.first, victim->first.second},
                      victim->second.Varchar, "f");
      model.erase(victim);
    }
    if (step % 50 == 49) t.Commit();
    std::vector<std::pair<std::pair<uint32_t, uint16_t>, TKept>> order(model.begin(), model.end());
    std::shuffle(order.begin(), order.end(), random);
    TVLMHeldPage held(*t.Db.Manager);
    for (size_t i = 0; i < order.size(); ++i) {
      const TVLMRecordID id{order[i].first.first, order[i].first.second};
      if (i % 4 == 0) held.Put();
      std::vector<uint8_t> bytes;
      const TVLMPartialTemporaryBLOBDescriptor descriptor =
          t.Store->ReadBytes(kWorkSession, id, 1 << 20, bytes, i % 2 == 0 ? &held : nullptr);
      ASSERT_EQ(descriptor.CompressedSize, order[i].second.Size);
      ASSERT_EQ(bytes, Bytes(order[i].second.Size, order[i].second.Seed))
          << "page " << uint32_t{id.PageNo} << " item " << int32_t{id.PageItemNo};
    }
  }
  t.Commit();
  ExpectConsistentPageMaps(*t.Db.Manager);
}

// Writes that take a page's append point from the copy kept of its item map place every value
// where walking the map places it: the same seeded run of writes and deletes (item numbers
// freed and taken again, varchar and BLOB pages in turn, values that fill a page, chains) on a
// store that keeps the points and on one that walks every map leaves the same record IDs and,
// at every commit, the same file byte for byte. A change of the page behind the copy's back (a
// rollback of the session's changes) is seen.
TEST(ValueStorage, KeptAppendPointsPlaceValuesAsWalkingTheMap) {
  TValueTable kept;
  TValueTable walked;
  walked.Store->SetKeepAppendPoints(false);
  std::mt19937 random(5150);
  using TLive = TLiveValue;
  std::vector<TLive> live;
  std::vector<TLive> committed;
  kept.Commit();
  walked.Commit();
  auto sameFiles = [&] { ExpectSameFiles(kept, walked, 4096); };
  int32_t rollbacks = 0;
  for (int32_t step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const uint32_t what = random() % 10;
    if (live.empty() || what < 7) {
      const uint32_t shape = random() % 40;
      const int64_t size = shape == 0 ? 4000 + random() % 5000 : shape < 4 ? 1500 + random() % 2500 : random() % 200;
      const auto seed = static_cast<uint8_t>(random());
      const bool varchar = random() % 3 != 0;
      const TVLMRecordID a = kept.Write(size, seed, varchar);
      const TVLMRecordID b = walked.Write(size, seed, varchar);
      ASSERT_EQ(uint32_t{a.PageNo}, uint32_t{b.PageNo});
      ASSERT_EQ(int32_t{a.PageItemNo}, int32_t{b.PageItemNo});
      ASSERT_EQ(kept.Read(a), Bytes(size, seed));
      live.push_back(TLive{a, varchar, size, seed});
    } else if (what < 9) {
      const size_t victim = random() % live.size();
      kept.Store->Delete(kWorkSession, live[victim].ID, live[victim].Varchar, "f");
      walked.Store->Delete(kWorkSession, live[victim].ID, live[victim].Varchar, "f");
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    } else if (step % 7 == 0) {
      // The session's changes since the last commit undone on both sides.
      kept.Rollback();
      walked.Rollback();
      live = committed;
      ++rollbacks;
    } else {
      kept.Commit();
      walked.Commit();
      committed = live;
      sameFiles();
    }
  }
  kept.Commit();
  walked.Commit();
  sameFiles();
  for (const TLive& value : live) ASSERT_EQ(kept.Read(value.ID), Bytes(value.Size, value.Seed));
  EXPECT_GT(rollbacks, 10);
  ExpectConsistentPageMaps(*kept.Db.Manager);
}

// A row's values written as one group (BeginRowValues .. EndRowValues: the page of one value kept
// held for the next, its room set in the page maps once the row leaves it) land where each
// written alone lands: the same seeded run of rows of one to four values (varchar and BLOB
// values in one row, values that fill most of a page, chains, empty ones), deletes, rollbacks
// and commits on a store that groups and on one that does not gives the same record IDs, the
// same number of answers from the page maps' last answer, and at every commit the same file byte
// for byte. A row whose next value fails (a refused size) keeps its earlier values as written
// alone. In the ordered search, on small pages (several map pages) and in the random search.
TEST(ValueStorage, ARowsValuesWrittenAsAGroupLandWhereEachWrittenAloneLands) {
  struct Case {
    uint16_t PageSize;
    int32_t Retries;
  };
  for (const Case& c : {Case{4096, 10}, Case{1024, 10}, Case{1024, 1}, Case{4096, 0}}) {
    SCOPED_TRACE(testing::Message() << c.PageSize << " " << c.Retries);
    TValueTable grouped(c.PageSize);
    TValueTable alone(c.PageSize);
    for (TValueTable* t : {&grouped, &alone}) {
      t->Maps = t->Db.OpenMaps(t->Item, c.Retries);
      t->Store = std::make_unique<TVLMDiskValueStore>(*t->Db.Manager, *t->Maps,
                                                      TVLMValueStoreTable{t->Item.TableID, "t", {}});
      auto draws = std::make_shared<std::mt19937>(77);
      t->Maps->SetRandomSource([draws] { return static_cast<int32_t>((*draws)() % 0x7FFFFFFF); });
    }
    alone.Store->SetGroupRowValues(false);
    std::mt19937 random(4242);
    using TLive = TLiveValue;
    std::vector<TLive> live;
    std::vector<TLive> committed;
    grouped.Commit();
    alone.Commit();
    auto sameFiles = [&] { ExpectSameFiles(grouped, alone, c.PageSize); };
    int32_t failedRows = 0;
    for (int32_t step = 0; step < 1500; ++step) {
      SCOPED_TRACE(step);
      const uint32_t what = random() % 20;
      if (live.empty() || what < 13) {
        const int32_t values = 1 + static_cast<int32_t>(random() % 4);
        const bool failing = random() % 25 == 0;
        for (TValueTable* t : {&grouped, &alone}) t->Store->BeginRowValues();
        for (int32_t v = 0; v < values; ++v) {
          const uint32_t shape = random() % 60;
          const int64_t size = shape == 0   ? 4000 + random() % 5000
                               : shape < 4  ? 700 + random() % 1800
                               : shape < 6  ? 0
                                            : random() % 220;
          const auto seed = static_cast<uint8_t>(random());
          const bool varchar = random() % 8 != 0;
          const TVLMRecordID a = grouped.Write(size, seed, varchar);
          const TVLMRecordID b = alone.Write(size, seed, varchar);
          ASSERT_EQ(uint32_t{a.PageNo}, uint32_t{b.PageNo}) << "value " << v;
          ASSERT_EQ(int32_t{a.PageItemNo}, int32_t{b.PageItemNo}) << "value " << v;
          live.push_back(TLive{a, varchar, size, seed});
        }
        if (failing) {
          // A value whose size the store refuses: nothing of it is written.
          TVLMPartialTemporaryBLOBDescriptor refused;
          refused.CompressedSize = -1;
          for (TValueTable* t : {&grouped, &alone})
            EXPECT_THROW(t->Store->Write(kWorkSession, refused, nullptr, true), ERangeError);
          ++failedRows;
        }
        for (TValueTable* t : {&grouped, &alone}) t->Store->EndRowValues(kWorkSession);
        ASSERT_EQ(grouped.Maps->LastAnswerCount(), alone.Maps->LastAnswerCount());
        for (size_t i = live.size() - static_cast<size_t>(values); i < live.size(); ++i)
          ASSERT_EQ(grouped.Read(live[i].ID), Bytes(live[i].Size, live[i].Seed));
      } else if (what < 17) {
        const size_t victim = random() % live.size();
        grouped.Store->Delete(kWorkSession, live[victim].ID, live[victim].Varchar, "f");
        alone.Store->Delete(kWorkSession, live[victim].ID, live[victim].Varchar, "f");
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
      } else if (what == 17) {
        grouped.Rollback();
        alone.Rollback();
        live = committed;
      } else {
        grouped.Commit();
        alone.Commit();
        committed = live;
        sameFiles();
      }
    }
    grouped.Commit();
    alone.Commit();
    sameFiles();
    for (const TLive& value : live) ASSERT_EQ(grouped.Read(value.ID), Bytes(value.Size, value.Seed));
    EXPECT_GT(failedRows, 5);
    if (c.Retries >= 10) {
      EXPECT_GT(grouped.Maps->LastAnswerCount(), 300);
    }
    ExpectConsistentPageMaps(*grouped.Db.Manager);
  }
}

TEST(ValueStorage, DamagedValuePagesAreRefusedBeforeAnythingIsCopied) {
  struct Case {
    const char* Name;
    bool Chain;
    std::function<void(uint8_t* page, TValueTable& t)> Damage;
    int32_t Code;
  };
  const std::vector<Case> cases = {
      {"item count past the page", false, [](uint8_t* p, TValueTable&) { StoreLE16(p + 40 + 4054, 1014); }, kValueDamagedCode},
      {"item count 0", false, [](uint8_t* p, TValueTable&) { StoreLE16(p + 40 + 4054, 0); }, kValueReadItemCountCode},
      {"size past the map", false, [](uint8_t* p, TValueTable&) { StoreLE16(p + 40 + 4052, 4040); }, kValueDamagedCode},
      {"size below a descriptor", false, [](uint8_t* p, TValueTable&) { StoreLE16(p + 40 + 4052, 19); }, kValueDamagedCode},
      {"compressed size against the entry", false,
       [](uint8_t* p, TValueTable&) { StoreLEInt64(p + 40 + 12, 5000); }, kValueDamagedCode},
      {"no such item", false, [](uint8_t* p, TValueTable&) { StoreLE16(p + 40 + 4050, 9); }, kValueReadItemCode},
      {"a row page", false, [](uint8_t* p, TValueTable&) { VLMSetPageType(p, PageTypeIDTableRows); }, kValueReadPageTypeCode},
      {"another table's page", false, [](uint8_t* p, TValueTable&) { VLMSetPageOwnerObjectID(p, 99); }, kValueDamagedCode},
      {"chain size past the file", true, [](uint8_t* p, TValueTable&) { StoreLEInt64(p + 40 + 12, int64_t{1} << 40); }, kValueDamagedCode},
      {"chain that loops", true,
       [](uint8_t* p, TValueTable&) { VLMSetNextPageNo(p, LoadLEInt32(p + 10) == -1 ? 0 : LoadLEInt32(p + 10)); },
       kValueDamagedCode},
      {"chain cut short", true, [](uint8_t* p, TValueTable&) { VLMSetNextPageNo(p, -1); }, kValueReadChainSizeCode},
      {"chain past the file", true, [](uint8_t* p, TValueTable&) { VLMSetNextPageNo(p, 1 << 20); }, kValueDamagedCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TValueTable t;
    const TVLMRecordID id = c.Chain ? t.Write(9000, 7) : t.Write(60, 7);
    t.Commit();
    if (std::string(c.Name) == "chain that loops") {
      // The second page links back to the first.
      const int32_t second = t.Chain(id, 9000)[1].first;
      PatchPage(*t.Db.Manager, second, [&](uint8_t* p) { VLMSetNextPageNo(p, static_cast<int32_t>(id.PageNo)); });
    } else {
      PatchPage(*t.Db.Manager, static_cast<int32_t>(id.PageNo), [&](uint8_t* p) { c.Damage(p, t); });
    }
    std::vector<uint8_t> bytes;
    EXPECT_EQ(CodeOf([&] { t.Store->ReadBytes(kWorkSession, id, 1 << 30, bytes); }), c.Code);
    const int32_t deleted = CodeOf([&] { t.Store->Delete(kWorkSession, id, true, "f"); });
    t.Db.Manager->CancelChanges(kWorkSession);
    if (std::string(c.Name) == "chain that loops") {
      EXPECT_EQ(deleted, kValueDamagedCode);
    }
    EXPECT_TRUE(t.Db.Manager->CheckInvariants());
  }
}

TEST(ValueStorage, WhileCopyingRecordsBadPageNumbersHaveTheirOwnCodes) {
  TValueTable t;
  const TVLMRecordID id = t.Write(9000, 1);
  t.Commit();
  t.Store->CopyingRecords = true;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(CodeOf([&] { t.Store->ReadBytes(kWorkSession, TVLMRecordID{1u << 24, 0}, 1 << 30, bytes); }),
            kValueCopyFirstPageCode);
  PatchPage(*t.Db.Manager, static_cast<int32_t>(id.PageNo), [](uint8_t* p) { VLMSetNextPageNo(p, -7); });
  EXPECT_EQ(CodeOf([&] { t.Store->ReadBytes(kWorkSession, id, 1 << 30, bytes); }), kValueCopyNextPageCode);
}

TEST(ValueStorage, AStoredSizeLargerThanTheCallerTakesIsRefused) {
  TValueTable t;
  const TVLMRecordID id = t.Write(300, 1);
  bool asked = false;
  EXPECT_EQ(CodeOf([&] {
              t.Store->Read(kWorkSession, id, 299, [&](int64_t) {
                asked = true;
                return static_cast<uint8_t*>(nullptr);
              });
            }),
            kValueDamagedCode);
  EXPECT_FALSE(asked);
  t.Db.Manager->CancelChanges(kWorkSession);
}

}  // namespace
