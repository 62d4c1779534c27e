// The in-memory record manager: slots, the free-slot bitmap, navigation and record numbers on
// dense and sparse tables, growth by the allocation step, and a model of random operations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/core/VLMMemRecordManager.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "tests/engine/core/TableDataTestSupport.h"

namespace {

using namespace tabledata_test;

constexpr int32_t kSize = 8;

std::vector<uint8_t> Record(uint32_t tag) {
  std::vector<uint8_t> r(kSize, 0);
  std::memcpy(r.data(), &tag, 4);
  std::memcpy(r.data() + 4, &tag, 4);
  return r;
}

uint32_t TagOf(const std::vector<uint8_t>& r) {
  uint32_t tag = 0;
  std::memcpy(&tag, r.data(), 4);
  return tag;
}

TVLMRecordID Id(uint32_t slot) {
  return TVLMRecordID{slot, 0};
}

// Adds Count records tagged with their slot, then deletes the slots listed.
void Fill(TVLMMemoryRecordManager& m, int32_t count, const std::vector<int32_t>& deleted) {
  // Each add must land on slot i, so on a fresh manager slots are taken in order 0, 1, 2 and so
  // on; a failed ASSERT returns from this helper at the first mismatch.
  for (int32_t i = 0; i < count; ++i) {
    TVLMRecordID id{};
    ASSERT_TRUE(m.AddRecord(Record(static_cast<uint32_t>(i)).data(), id, 0));
    ASSERT_EQ(id.PageNo, static_cast<uint32_t>(i));
  }
  // Deletes run only after every add, so the live set is the same whatever the order of the list;
  // LastDeleted, for one, frees slot 5 before slot 4.
  for (int32_t slot : deleted) {
    TVLMRecordID id = Id(static_cast<uint32_t>(slot));
    ASSERT_TRUE(m.DeleteRecord(id, 0)) << slot;
  }
}

// Reads every record forward and backward through GetRecordBuffer; returns the slots.
std::vector<int32_t> Walk(TVLMMemoryRecordManager& m, bool forward) {
  std::vector<int32_t> slots;
  std::vector<uint8_t> buffer(kSize);
  TVLMNavigationInfo info;
  info.RecordBuffer = buffer.data();
  // Forward walks start before the first record and backward walks after the last one, chosen by
  // the two position flags rather than by a record id.
  info.GetRecordMode = forward ? grmNext : grmPrior;
  info.FirstPosition = forward;
  info.LastPosition = !forward;
  // The guard caps the walk at 1000 reads, so a navigation that never ends fails the test instead
  // of hanging; no shape here holds more than 21 slots.
  for (int guard = 0; guard < 1000; ++guard) {
    m.GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) {
      // An empty table answers grrEOF whatever the direction.
      EXPECT_EQ(info.GetRecordResult, forward || m.GetRecordCount() == 0 ? grrEOF : grrBOF);
      break;
    }
    // Fill tags each record with its own slot, so any record read must carry the tag of the slot
    // it came from.
    EXPECT_EQ(TagOf(buffer), info.RecordID.PageNo);
    slots.push_back(static_cast<int32_t>(info.RecordID.PageNo));
  }
  return slots;
}

// Name becomes the test's suffix, Count records are added, and then the slots in Deleted are
// freed.
struct ShapeCase {
  const char* Name;
  int32_t Count;
  std::vector<int32_t> Deleted;
};

class MemRecordShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MemRecordShapes, RecordNumbersNavigationAndExistenceAgreeWithTheLiveSlots) {
  const ShapeCase& c = GetParam();
  // The allocation step of 5 makes DenseAcrossGrowth, with 12 records, grow the store three times:
  // to 5, 10 and then 15 slots.
  TVLMMemoryRecordManager m(nullptr, kSize, 5);
  Fill(m, c.Count, c.Deleted);
  std::vector<int32_t> live;
  // The model of the live slots is those below Count that are not in Deleted, in ascending order.
  for (int32_t s = 0; s < c.Count; ++s) {
    if (std::find(c.Deleted.begin(), c.Deleted.end(), s) == c.Deleted.end()) live.push_back(s);
  }
  ASSERT_TRUE(m.CheckInvariants());
  EXPECT_EQ(m.GetRecordCount(), static_cast<int64_t>(live.size()));
  // Dense is expected to hold exactly when nothing was deleted, so AllDeleted is not dense even
  // though it holds no record, while Empty is.
  EXPECT_EQ(m.Dense(), c.Deleted.empty());
  // Record number n, counted from 0, names the nth live slot, and the table position is that
  // number plus 1; MiddleDeleted leaves slots {0, 2}, so FindRecord(1) is 2 and the position of
  // slot 2 is 2.
  for (size_t n = 0; n < live.size(); ++n) {
    EXPECT_EQ(m.FindRecord(static_cast<int64_t>(n)), live[n]) << "record number " << n;
    EXPECT_EQ(m.GetTablePositionByRecordID(live[n]), static_cast<int64_t>(n) + 1);
  }
  EXPECT_EQ(m.FindRecord(-1), -1);
  EXPECT_EQ(m.FindRecord(static_cast<int64_t>(live.size())), -1);
  // The loop runs two slots past SlotCount, so ids beyond the allocated slots must also report no
  // record and position -1.
  for (int32_t s = 0; s < m.SlotCount() + 2; ++s) {
    const bool isLive = std::find(live.begin(), live.end(), s) != live.end();
    EXPECT_EQ(m.IsRecordExists(Id(static_cast<uint32_t>(s)), 0), isLive) << "slot " << s;
    if (!isLive) {
      EXPECT_EQ(m.GetTablePositionByRecordID(s), -1) << "slot " << s;
    }
  }
  EXPECT_EQ(Walk(m, true), live);
  std::vector<int32_t> backward(live.rbegin(), live.rend());
  EXPECT_EQ(Walk(m, false), backward);
  // The bitmap size is one past the last live slot, or 0 with none; LastDeleted, for one, gives 4.
  EXPECT_EQ(m.GetBitmapSize(), live.empty() ? 0 : live.back() + 1);
}

// SparseAcrossBytes spans 21 slots, which at one bit per slot needs three bitmap bytes, as the
// stream test's size arithmetic below assumes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MemRecordShapes,
    ::testing::Values(ShapeCase{"Empty", 0, {}}, ShapeCase{"DenseOne", 1, {}},
                      ShapeCase{"DenseAcrossGrowth", 12, {}}, ShapeCase{"MiddleDeleted", 3, {1}},
                      ShapeCase{"FirstDeleted", 6, {0, 1}}, ShapeCase{"LastDeleted", 6, {5, 4}},
                      ShapeCase{"SparseAcrossBytes", 21, {0, 3, 7, 8, 9, 15, 16, 20}},
                      ShapeCase{"AllButOne", 9, {0, 1, 2, 3, 5, 6, 7, 8}},
                      ShapeCase{"AllDeleted", 4, {0, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.Name); });

TEST(MemRecordManager, GrowsByTheAllocationStep) {
  TVLMMemoryRecordManager m(nullptr, kSize, 10);
  // Emptying a store that never held a record must leave it with zero slots and not fail.
  m.Empty(0);  // emptying a store that never held a record
  EXPECT_EQ(m.SlotCount(), 0);
  // The first add allocates a whole step of 10 slots at once, not a single slot.
  Fill(m, 1, {});
  EXPECT_EQ(m.SlotCount(), 10);
  Fill(m, 0, {});
  for (uint32_t i = 1; i < 10; ++i) {
    TVLMRecordID id{};
    m.AddRecord(Record(i).data(), id, 0);
  }
  EXPECT_EQ(m.SlotCount(), 10);
  TVLMRecordID id{};
  // The eleventh record needs slot 10, past the 10 slots held, so the store grows by one more step
  // to 20.
  m.AddRecord(Record(10).data(), id, 0);  // the eleventh
  EXPECT_EQ(m.SlotCount(), 20);
  EXPECT_EQ(id.PageNo, 10u);
  EXPECT_TRUE(m.CheckInvariants());
}

TEST(MemRecordManager, ADeletedLastSlotIsReusedAndTheIdPointsAtTheNewLast) {
  TVLMMemoryRecordManager m(nullptr, kSize, 4);
  Fill(m, 3, {});
  TVLMRecordID id = Id(2);
  // Setting PageItemNo to 7 shows that DeleteRecord rewrites the whole id, not just its slot.
  id.PageItemNo = 7;
  // Freeing the last used slot moves the caller's id to the new last slot, here 1 with item 0.
  ASSERT_TRUE(m.DeleteRecord(id, 0));
  EXPECT_EQ(id.PageNo, 1u);
  EXPECT_EQ(id.PageItemNo, 0);
  EXPECT_EQ(m.LastUsedSlot(), 1);
  // The add takes slot 2 again: new records go one past the last used slot, which the random test
  // below asserts on every add.
  m.AddRecord(Record(2).data(), id, 0);
  EXPECT_EQ(id.PageNo, 2u);
  TVLMRecordID again = Id(2);
  EXPECT_TRUE(m.DeleteRecord(again, 0));
  // The id is reset to slot 2 because the successful delete before it may have moved it; a second
  // delete of a free slot answers false.
  EXPECT_FALSE(m.DeleteRecord(again = Id(2), 0));  // already free
}

TEST(MemRecordManager, UpdateRefusesFreedAndOutOfRangeSlots) {
  TVLMMemoryRecordManager m(nullptr, kSize, 4);
  Fill(m, 4, {1});
  std::vector<uint8_t> fresh = Record(99);
  // Updates are refused on three kinds of slot: the freed slot 1, slot 4 (one past the four
  // filled), and the largest possible slot.
  EXPECT_FALSE(m.UpdateRecord(fresh.data(), Id(1), 0));  // deleted by another cursor
  EXPECT_FALSE(m.UpdateRecord(fresh.data(), Id(4), 0));
  EXPECT_FALSE(m.UpdateRecord(fresh.data(), Id(0xFFFFFFFFu), 0));
  // A refused update revives nothing: slot 1 stays free and the count stays at 3.
  EXPECT_FALSE(m.IsRecordExists(Id(1), 0));
  EXPECT_EQ(m.GetRecordCount(), 3);
  ASSERT_TRUE(m.UpdateRecord(fresh.data(), Id(2), 0));
  std::vector<uint8_t> buffer(kSize);
  TVLMNavigationInfo info;
  info.RecordBuffer = buffer.data();
  // Slot 2 is read back by its id to see that the update wrote tag 99.
  info.RecordID = Id(2);
  m.GetRecordBuffer(info);
  ASSERT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(TagOf(buffer), 99u);
  EXPECT_TRUE(m.CheckInvariants());
}

TEST(MemRecordManager, NavigationFromEdgesAndFreedCurrentRecord) {
  TVLMMemoryRecordManager m(nullptr, kSize, 4);
  std::vector<uint8_t> buffer(kSize);
  TVLMNavigationInfo info;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  m.GetRecordBuffer(info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);  // empty table
  // Five records with slot 2 freed leave the live slots 0, 1, 3 and 4.
  Fill(m, 5, {2});
  struct Case {
    bool First, Last;
    uint32_t From;
    TVLMGetRecordMode Mode;
    TVLMGetRecordResult Result;
    uint32_t Slot;
  };
  // Either edge flag overrides From. grmCurrent at an edge, or on the freed slot 2, is an error,
  // while Next and Prior from slot 2 find 3 and 1. Prior from slot 1000, past every slot, finds
  // the last live slot, 4.
  const Case cases[] = {
      {true, false, 0, grmNext, grrOK, 0},        {true, false, 0, grmPrior, grrBOF, 0},
      {true, false, 0, grmCurrent, grrError, 0},  {false, true, 0, grmPrior, grrOK, 4},
      {false, true, 0, grmNext, grrEOF, 0},       {false, true, 0, grmCurrent, grrError, 0},
      {false, false, 2, grmCurrent, grrError, 0}, {false, false, 2, grmNext, grrOK, 3},
      {false, false, 2, grmPrior, grrOK, 1},      {false, false, 4, grmNext, grrEOF, 0},
      {false, false, 0, grmPrior, grrBOF, 0},     {false, false, 3, grmCurrent, grrOK, 3},
      {false, false, 1000, grmPrior, grrOK, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.From << " mode " << int(c.Mode) << " first "
                                    << c.First << " last " << c.Last);
    TVLMNavigationInfo n;
    n.RecordBuffer = buffer.data();
    n.FirstPosition = c.First;
    n.LastPosition = c.Last;
    n.RecordID = Id(c.From);
    n.GetRecordMode = c.Mode;
    m.GetRecordBuffer(n);
    EXPECT_EQ(n.GetRecordResult, c.Result);
    // A successful read moves the id to the record it found and clears both edge flags.
    if (c.Result == grrOK) {
      EXPECT_EQ(n.RecordID.PageNo, c.Slot);
      EXPECT_FALSE(n.FirstPosition);
      EXPECT_FALSE(n.LastPosition);
    }
  }
}

TEST(MemRecordManager, ApproximateRecordNumbersStayWithinTheRecordCount) {
  // Slots 0..99 with only 0, 50, 98 and 99 alive: four records spread over 100 slots.
  TVLMMemoryRecordManager m(nullptr, kSize, 16);
  std::vector<int32_t> deleted;
  for (int32_t s = 1; s < 98; ++s) {
    if (s != 50) deleted.push_back(s);
  }
  // 100 records are added, then the 96 slots other than 0, 50, 98 and 99 are freed.
  Fill(m, 100, deleted);
  struct Case {
    uint32_t Slot;
    int64_t Expected;
  };
  // (slot - 0) / (99 - 0) x (4 - 1) + 1, rounded.
  const Case cases[] = {{0, 1}, {50, 3}, {98, 4}, {99, 4}, {100, -1}, {1000, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.GetApproximateRecNo(Id(c.Slot), 0), c.Expected) << "slot " << c.Slot;
  }
  // Every slot from 0 to 99, freed ones included, must map into the range 1 to 4, never above the
  // record count.
  for (uint32_t s = 0; s < 100; ++s) {
    const int64_t n = m.GetApproximateRecNo(Id(s), 0);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 4);
  }
  // With only slot 1 alive, that slot is record 1; slot 0 lies before it and answers -1, as slots
  // past the last one did above.
  TVLMMemoryRecordManager one(nullptr, kSize, 4);
  Fill(one, 3, {0, 2});
  EXPECT_EQ(one.GetApproximateRecNo(Id(1), 0), 1);
  EXPECT_EQ(one.GetApproximateRecNo(Id(0), 0), -1);
}

TEST(MemRecordManager, RefusesARecordSizeOfZeroAndRaisesOnLoadingPastTheSlots) {
  EXPECT_EQ(CodeOf([] { TVLMMemoryRecordManager m(nullptr, 0, 4); }), 10011);
  TVLMMemoryRecordManager m(nullptr, kSize, 4);
  // SetRecordCount gives exactly 3 slots, not a multiple of the allocation step of 4.
  m.SetRecordCount(3);
  EXPECT_EQ(m.SlotCount(), 3);
  int32_t slot = -1;
  // Loaded records fill the slots in order, and slot ends up naming the last one filled, 2.
  for (uint32_t i = 0; i < 3; ++i) m.AddLoadedRecord(Record(i).data(), slot);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(m.GetRecordCount(), 3);
  EXPECT_EQ(Walk(m, true), (std::vector<int32_t>{0, 1, 2}));
  // A fourth load, past the 3 slots, raises an error, and a negative count raises the same code.
  EXPECT_EQ(CodeOf([&] { m.AddLoadedRecord(Record(3).data(), slot); }), 10847);
  EXPECT_EQ(CodeOf([&] { m.SetRecordCount(-1); }), 10847);
  m.Empty(0);
  EXPECT_EQ(m.SlotCount(), 0);
  EXPECT_EQ(m.GetRecordCount(), 0);
  EXPECT_TRUE(m.CheckInvariants());
}

// Random adds, deletes and updates against a map from slot to tag.
TEST(MemRecordManager, RandomOperationsMatchAPlainModel) {
  // The seed is printed in the trace, so a failing sequence can be run again with the same seed.
  const uint32_t seed = TestSeed(20261210);
  SCOPED_TRACE(testing::Message() << "SOWBROOK_TEST_SEED=" << seed);
  std::mt19937 rng(seed);
  // The small step of 3 makes the store grow often during the 600 steps.
  TVLMMemoryRecordManager m(nullptr, kSize, 3);
  std::map<int32_t, uint32_t> model;
  uint32_t nextTag = 1;
  for (int step = 0; step < 600; ++step) {
    // Ops 0 to 4 add, 5 to 7 delete and 8 to 9 update; an empty model forces an add.
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || model.empty()) {
      TVLMRecordID id{};
      const uint32_t tag = nextTag++;
      m.AddRecord(Record(tag).data(), id, 0);
      ASSERT_EQ(model.count(static_cast<int32_t>(id.PageNo)), 0u);
      // A new slot is always one past the highest live slot, so freed tail slots are reused and
      // freed inner slots are not.
      ASSERT_TRUE(model.empty() || static_cast<int32_t>(id.PageNo) == model.rbegin()->first + 1);
      model[static_cast<int32_t>(id.PageNo)] = tag;
    } else {
      // The slot is drawn from 0 to SlotCount inclusive, so one id past the allocated slots is
      // tried as well.
      const int32_t slot = static_cast<int32_t>(rng() % static_cast<uint32_t>(m.SlotCount() + 1));
      const bool live = model.count(slot) != 0;
      if (op < 8) {
        TVLMRecordID id = Id(static_cast<uint32_t>(slot));
        // The delete must succeed exactly when the slot is live; erasing a slot the model does not
        // hold changes nothing.
        ASSERT_EQ(m.DeleteRecord(id, 0), live) << "step " << step;
        model.erase(slot);
      } else {
        const uint32_t tag = nextTag++;
        std::vector<uint8_t> r = Record(tag);
        ASSERT_EQ(m.UpdateRecord(r.data(), Id(static_cast<uint32_t>(slot)), 0), live);
        if (live) model[slot] = tag;
      }
    }
    // After every step the store is checked in full: its invariants, the count, and each record's
    // number, position, contents and approximate number.
    ASSERT_TRUE(m.CheckInvariants()) << "step " << step;
    ASSERT_EQ(m.GetRecordCount(), static_cast<int64_t>(model.size()));
    int64_t n = 0;
    std::vector<uint8_t> buffer(kSize);
    for (const auto& [slot, tag] : model) {
      ASSERT_EQ(m.FindRecord(n), slot) << "step " << step;
      ASSERT_EQ(m.GetTablePositionByRecordID(slot), n + 1);
      TVLMNavigationInfo info;
      info.RecordBuffer = buffer.data();
      info.RecordID = Id(static_cast<uint32_t>(slot));
      m.GetRecordBuffer(info);
      ASSERT_EQ(info.GetRecordResult, grrOK);
      ASSERT_EQ(TagOf(buffer), tag);
      const int64_t approx = m.GetApproximateRecNo(info.RecordID, 0);
      ASSERT_GE(approx, 1);
      ASSERT_LE(approx, static_cast<int64_t>(model.size()));
      ++n;
    }
  }
}

}  // namespace

namespace {

// Saves the state and the records in forward order, as the in-memory table stream does.
std::vector<uint8_t> SaveWithRecords(TVLMMemoryRecordManager& m, std::vector<int32_t>& slots) {
  // The stream holds the manager's state followed by each live record in forward order; slots
  // receives the slot of each record written.
  TVLMMemoryStream stream;
  m.SaveToStream(stream);
  slots = Walk(m, true);
  std::vector<uint8_t> buffer(kSize);
  for (int32_t slot : slots) {
    TVLMNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.RecordID = Id(static_cast<uint32_t>(slot));
    m.GetRecordBuffer(info);
    stream.WriteBuffer(buffer.data(), kSize);
  }
  // The stream is rewound and copied out whole, so callers can cut or patch the bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// The bytes are written and then the stream is rewound so a load reads from the start; an empty
// vector writes nothing, leaving an empty stream.
void Fill(TVLMMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

TEST(MemRecordManagerStream, StateAndLoadedRecordsRebuildTheStore) {
  const std::vector<std::vector<int32_t>> shapes = {{}, {1}, {0, 3, 7, 8, 9, 15, 16}};
  for (const std::vector<int32_t>& deleted : shapes) {
    TVLMMemoryRecordManager m(nullptr, kSize, 5);
    // 18 records with a step of 5 make 20 slots.
    Fill(m, 18, deleted);
    std::vector<int32_t> slots;
    const std::vector<uint8_t> bytes = SaveWithRecords(m, slots);
    // Slot count 20, dense flag, first, last, 3 bitmap bytes.
    ASSERT_EQ(bytes.size(), 13u + 3u + slots.size() * kSize);
    // The slot count is stored little endian, so its first byte is 20; the dense flag follows at
    // offset 4, first at 5 and last at 9.
    EXPECT_EQ(bytes[0], 20);
    EXPECT_EQ(bytes[4], deleted.empty() ? 1 : 0);
    TVLMMemoryStream stream;
    Fill(stream, bytes);
    TVLMMemoryRecordManager copy(nullptr, kSize, 5);
    // Only the state is read here, which leaves the stream at the records, and each loaded record
    // must land back on the slot it was saved from.
    copy.LoadFromStream(stream);
    std::vector<uint8_t> buffer(kSize);
    int32_t slot = -1;
    for (size_t i = 0; i < slots.size(); ++i) {
      stream.ReadBuffer(buffer.data(), kSize);
      copy.AddLoadedRecord(buffer.data(), slot);
      EXPECT_EQ(slot, slots[i]);
    }
    EXPECT_TRUE(copy.CheckInvariants());
    EXPECT_EQ(copy.SlotCount(), 20);
    EXPECT_EQ(copy.Dense(), m.Dense());
    EXPECT_EQ(Walk(copy, true), slots);
    for (size_t n = 0; n < slots.size(); ++n)
      EXPECT_EQ(copy.FindRecord(static_cast<int64_t>(n)), slots[n]);
  }
}

TEST(MemRecordManagerStream, DamagedStatesRaiseTheirReadCodesBeforeAllocating) {
  TVLMMemoryRecordManager m(nullptr, kSize, 5);
  Fill(m, 9, {2});
  std::vector<int32_t> slots;
  std::vector<uint8_t> good = SaveWithRecords(m, slots);
  // 9 records with a step of 5 make 10 slots, so the state is 13 bytes plus a 2-byte bitmap.
  good.resize(13 + 2);  // the state alone: slot count 10 has a 2-byte bitmap
  // This returns a copy of the good state with a little-endian 32-bit value written at the given
  // offset.
  auto with = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    StoreLE32(bytes.data() + offset, value);
    return bytes;
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int32_t Code;
  };
  // Each case either cuts the state inside a field or puts an out-of-range value into one, and
  // expects the code the test pairs with it.
  const Case cases[] = {
      {"Empty", {}, 10449},
      {"CutInSlotCount", std::vector<uint8_t>(good.begin(), good.begin() + 3), 10449},
      {"CutBeforeDense", std::vector<uint8_t>(good.begin(), good.begin() + 4), 10450},
      {"CutInFirst", std::vector<uint8_t>(good.begin(), good.begin() + 7), 10451},
      {"CutInLast", std::vector<uint8_t>(good.begin(), good.begin() + 12), 10452},
      {"CutInBitmap", std::vector<uint8_t>(good.begin(), good.begin() + 14), 10449},
      {"NegativeSlotCount", with(0, 0xFFFFFFFFu), 10449},
      {"HugeSlotCount", with(0, 0x7FFFFFFFu), 10449},
      {"FirstBeyondSlots", with(5, 10), 10451},
      {"NegativeFirst", with(5, 0xFFFFFFFEu), 10451},
      {"LastBeforeFirst",
       [&] {
         // This writes first slot 5 and last slot 2, so last lies before first.
         std::vector<uint8_t> bytes = with(5, 5);
         StoreLE32(bytes.data() + 9, 2);
         return bytes;
       }(),
       10452},
      {"LastBeyondSlots", with(9, 10), 10452},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMMemoryStream stream;
    Fill(stream, c.Bytes);
    TVLMMemoryRecordManager copy(nullptr, kSize, 5);
    EXPECT_EQ(CodeOf([&] { copy.LoadFromStream(stream); }), c.Code);
    // A failed load must leave at most the 10 slots the state names and no records, so a huge slot
    // count is refused without being allocated.
    EXPECT_LE(copy.SlotCount(), 10);
    EXPECT_EQ(copy.GetRecordCount(), 0);
  }
  // The unedited state loads to 10 slots, showing that each case above fails only because of its
  // edit.
  TVLMMemoryStream stream;
  Fill(stream, good);
  TVLMMemoryRecordManager copy(nullptr, kSize, 5);
  copy.LoadFromStream(stream);
  EXPECT_EQ(copy.SlotCount(), 10);
}

}  // namespace
