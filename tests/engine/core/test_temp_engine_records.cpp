// The temporary engine's record manager: the memory limit from the free-memory figure, appends
// that spill past it, reads and navigation, the stream form with its load checks, and spill
// files through the file seam with injected faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/VLMTempEngineRecords.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FaultFileSystem.h"
#include "tests/support/TestSeed.h"

namespace {

using test_support::CodeOf;

// Sixteen bytes: the record number in the first 8, a pattern in the other 8.
constexpr int32_t kSize = 16;

// Record n: its number in the first 8 bytes, then a pattern.
std::vector<uint8_t> RecordOf(int64_t n) {
  std::vector<uint8_t> b(kSize);
  StoreLE64(b.data(), static_cast<uint64_t>(n));
  // The pattern byte is n * 7 + i truncated to 8 bits, so neighbouring records differ in every
  // byte.
  for (int32_t i = 8; i < kSize; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 7 + i);
  return b;
}

// The returned function reports the same free-memory figure on every call.
TVLMFreeMemoryFunction Free(uint64_t bytes) {
  return [bytes] { return bytes; };
}

// A manager that keeps Limit records in memory.
std::unique_ptr<TVLMTemporaryRecordManager> Manager(TFileSystem& files, int32_t limit,
                                                    int32_t perPage = 3, int32_t growth = 2) {
  // The memory limit works out as free bytes / 10 / record size, so limit * 10 * kSize + 9 gives
  // exactly limit; e.g. limit 4 gives 649 bytes, 649 / 10 = 64, 64 / 16 = 4, and the +9 never
  // reaches the next record.
  return std::make_unique<TVLMTemporaryRecordManager>(kSize, perPage, growth, files,
                                                      Free(uint64_t(limit) * 10 * kSize + 9));
}

void Append(TVLMTemporaryRecordManager& m, int64_t count) {
  // Numbering continues from the current count, so each record's contents match the number
  // AddRecord returns for it, even after drops or loads.
  for (int64_t n = m.GetRecordCount(), end = n + count; n < end; ++n) {
    TVLMRecordID id{};
    ASSERT_TRUE(m.AddRecord(RecordOf(n).data(), id, 0));
    ASSERT_EQ(VLMTempRecordNumber(id), n);
  }
}

// Every record read back, directly and by forward and backward navigation.
void ExpectRecords(TVLMTemporaryRecordManager& m, int64_t count) {
  ASSERT_EQ(m.GetRecordCount(), count);
  std::vector<uint8_t> b(kSize);
  for (int64_t n = 0; n < count; ++n) {
    m.ReadRecord(b.data(), n);
    ASSERT_EQ(b, RecordOf(n)) << "record " << n;
  }
  // A forward walk starts from FirstPosition with grmNext, a backward one from LastPosition with
  // grmPrior; each stops at the first result that is not grrOK, leaving expected at count or -1.
  for (const bool backwards : {false, true}) {
    TVLMNavigationInfo info;
    info.RecordBuffer = b.data();
    info.FirstPosition = !backwards;
    info.LastPosition = backwards;
    info.GetRecordMode = backwards ? grmPrior : grmNext;
    int64_t expected = backwards ? count - 1 : 0;
    for (;; expected += backwards ? -1 : 1) {
      m.GetRecordBuffer(info);
      if (info.GetRecordResult != grrOK) break;
      ASSERT_EQ(VLMTempRecordNumber(info.RecordID), expected);
      ASSERT_EQ(b, RecordOf(expected));
    }
    // On an empty manager both directions answer grrEOF, not grrBOF.
    EXPECT_EQ(info.GetRecordResult, count == 0 ? grrEOF : (backwards ? grrBOF : grrEOF));
    EXPECT_EQ(expected, backwards ? -1 : count);
  }
}

TEST(TempRecordManager, MemoryLimitSaturatesTheFreeMemoryFigureAt32Bits) {
  struct Case {
    uint64_t Free;
    int32_t Limit;
  };
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // The limit is computed from the free figure capped at 0xFFFFFFFF: 4 GiB + 1024 taken modulo
  // 2^32 would leave 1024 bytes and a limit of 6, but the cap gives the same full limit as any
  // figure of 2^32 - 1 or more.
  const int32_t full = static_cast<int32_t>(0xFFFFFFFFu / 10 / kSize);
  const Case cases[] = {
      {0, 0},
      {10 * kSize - 1, 0},  // a record bigger than a tenth of free memory: everything spills
      {10 * kSize, 1},
      {1000 * 10 * kSize, 1000},
      {0xFFFFFFFFu, full},
      {4 * kGiB + 1024, full},  // not 1 KiB
      {6 * kGiB, full},         // not 2 GiB
      {~uint64_t{0}, full},
  };
  test_support::FaultFileSystem files;
  for (const Case& c : cases) {
    TVLMTemporaryRecordManager m(kSize, 1000, 10, files, Free(c.Free));
    EXPECT_EQ(m.MemoryLimit(), c.Limit) << c.Free;
  }
  // A record size of 0 is refused with 10124.
  EXPECT_EQ(CodeOf([&] { TVLMTemporaryRecordManager(0, 1000, 10, files, Free(1)); }), 10124);
  // Zero records a page and a growth step of 0 are raised to 1, so a page is exactly one record's
  // bytes.
  TVLMTemporaryRecordManager onePerPage(kSize, 0, 0, files, Free(0));
  EXPECT_EQ(onePerPage.RecordsPerPage(), 1);
  EXPECT_EQ(onePerPage.PageBytes(), kSize);
  EXPECT_EQ(onePerPage.GrowthStep(), 1);
}

TEST(TempRecordManager, AppendsSpillPastTheLimitAndReadBackInOrder) {
  // Limits around the page size (3) and counts that end inside, at and after page edges.
  for (const int32_t limit : {0, 1, 4, 7, 40}) {
    for (const int64_t count : {0, 1, 3, 7, 9, 10, 25}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", count " << count);
      test_support::FaultFileSystem files;
      auto m = Manager(files, limit);
      Append(*m, count);
      ExpectRecords(*m, count);
      EXPECT_EQ(m->RecordsInMemory(), std::min<int64_t>(count, limit));
      EXPECT_LE(m->MemoryCapacity(), limit);
      // A full page of 3 spilled records still waits in the buffer; the file is made only when a
      // fourth spilled record finds the page full. For example, limit 4 with count 7 spills 3 and
      // makes no file, while count 9 spills 5 and does.
      EXPECT_EQ(m->HasSpillFile(), count - limit > 3);  // written when a page fills up
      if (m->HasSpillFile()) {
        // The bytes written to the file plus the waiting records' bytes equal every spilled
        // record's bytes.
        EXPECT_EQ(m->SpillFile()->Size() + int64_t{m->WaitingRecords()} * kSize,
                  (count - limit) * kSize);
      }
    }
  }
}

TEST(TempRecordManager, MemoryBlockGrowsByTheStepThenByHalfItsCapacity) {
  test_support::FaultFileSystem files;
  // A limit of 100 records, 3 a page, and a growth step of 10.
  auto m = Manager(files, 100, 3, 10);
  Append(*m, 1);
  // Each growth adds the larger of the step and half the capacity: 10, then +10 to 20, +10 to 30,
  // +15 to 45.
  EXPECT_EQ(m->MemoryCapacity(), 10);
  Append(*m, 10);
  EXPECT_EQ(m->MemoryCapacity(), 20);
  Append(*m, 10);
  EXPECT_EQ(m->MemoryCapacity(), 30);
  Append(*m, 10);
  EXPECT_EQ(m->MemoryCapacity(), 45);
  // The 131 records fill the block capped at 100, and the last 31 spill.
  Append(*m, 100);  // capped at the limit, the rest spills
  EXPECT_EQ(m->MemoryCapacity(), 100);
  EXPECT_EQ(m->RecordsInMemory(), 100);
  ExpectRecords(*m, 131);
}

TEST(TempRecordManager, NavigationAtTheEdgesAndRecordNumbers) {
  test_support::FaultFileSystem files;
  auto m = Manager(files, 2);
  std::vector<uint8_t> b(kSize);
  TVLMNavigationInfo info;
  info.RecordBuffer = b.data();
  info.GetRecordMode = grmNext;
  m->GetRecordBuffer(info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);  // empty
  // A record number is unknown to an empty manager.
  EXPECT_FALSE(m->IsRecordExists(VLMTempRecordID(0), 0));
  Append(*m, 5);

  struct Case {
    bool First, Last;
    TVLMGetRecordMode Mode;
    int64_t From;
    TVLMGetRecordResult Result;
    int64_t Found;
  };
  // FirstPosition or LastPosition overrides From; grmCurrent at either edge and at From 5 (the
  // count) is an error, and grmPrior from 9, past the end, finds the last record, 4.
  const Case cases[] = {
      {true, false, grmNext, 0, grrOK, 0},        {true, false, grmPrior, 0, grrBOF, -1},
      {true, false, grmCurrent, 0, grrError, -1}, {false, true, grmPrior, 0, grrOK, 4},
      {false, true, grmNext, 0, grrEOF, -1},      {false, true, grmCurrent, 0, grrError, -1},
      {false, false, grmCurrent, 3, grrOK, 3},    {false, false, grmCurrent, 5, grrError, -1},
      {false, false, grmNext, 3, grrOK, 4},       {false, false, grmNext, 4, grrEOF, -1},
      {false, false, grmPrior, 1, grrOK, 0},      {false, false, grmPrior, 0, grrBOF, -1},
      {false, false, grmPrior, 9, grrOK, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << c.Last << int(c.Mode) << " from " << c.From);
    TVLMNavigationInfo i;
    i.RecordBuffer = b.data();
    i.FirstPosition = c.First;
    i.LastPosition = c.Last;
    i.GetRecordMode = c.Mode;
    i.RecordID = VLMTempRecordID(c.From);
    m->GetRecordBuffer(i);
    EXPECT_EQ(i.GetRecordResult, c.Result);
    if (c.Found >= 0) {
      EXPECT_EQ(VLMTempRecordNumber(i.RecordID), c.Found);
      EXPECT_EQ(b, RecordOf(c.Found));
      // A successful move clears both position flags; a failed one leaves FirstPosition as it was
      // given.
      EXPECT_FALSE(i.FirstPosition || i.LastPosition);
    } else {
      EXPECT_EQ(i.FirstPosition, c.First);
    }
  }
  EXPECT_TRUE(m->IsRecordExists(VLMTempRecordID(0), 0));
  EXPECT_TRUE(m->IsRecordExists(VLMTempRecordID(4), 0));
  EXPECT_FALSE(m->IsRecordExists(VLMTempRecordID(5), 0));  // the count itself
  EXPECT_FALSE(m->IsRecordExists(TVLMRecordID{0, 1}, 0));  // 2^32
  // Approximate record numbers are one-based, and -1 for a number outside the records.
  EXPECT_EQ(m->GetApproximateRecNo(VLMTempRecordID(0), 0), 1);
  EXPECT_EQ(m->GetApproximateRecNo(VLMTempRecordID(4), 0), 5);
  EXPECT_EQ(m->GetApproximateRecNo(VLMTempRecordID(5), 0), -1);
  // A record number is split across two parts of the ID and rebuilt whole; the part above the low
  // 32 bits goes into PageItemNo, as 5 << 32 shows.
  EXPECT_EQ(VLMTempRecordNumber(VLMTempRecordID((int64_t{0x1234} << 32) | 0x89ABCDEF)),
            (int64_t{0x1234} << 32) | 0x89ABCDEF);
  EXPECT_EQ(VLMTempRecordID(int64_t{5} << 32).PageItemNo, 5);
}

TEST(TempRecordManager, EmptyDropsRecordsAndTheSpillFile) {
  test_support::FaultFileSystem files;
  auto m = Manager(files, 2);
  Append(*m, 20);
  ASSERT_TRUE(m->HasSpillFile());
  // The spill file is the one temporary file open, and Empty closes it.
  EXPECT_EQ(files.Inner().OpenTemporaryCount(), 1);
  m->Empty(0);
  EXPECT_FALSE(m->HasSpillFile());
  EXPECT_EQ(files.Inner().OpenTemporaryCount(), 0);
  EXPECT_EQ(m->GetRecordCount(), 0);
  // Empty also gives back the memory block, so the next appends grow it again from nothing and
  // number from 0.
  EXPECT_EQ(m->MemoryCapacity(), 0);
  Append(*m, 8);
  ExpectRecords(*m, 8);
}

TEST(TempRecordManager, DropLastRecordTakesBackTheLastAppend) {
  // With a limit of 2 and pages of 3, these counts put the last record in memory or among the
  // spilled records at different page fills; after each drop, further appends must reuse the
  // dropped number.
  for (const int64_t count : {1, 2, 3, 5, 6, 9}) {
    test_support::FaultFileSystem files;
    auto m = Manager(files, 2);
    Append(*m, count);
    m->DropLastRecord();
    ExpectRecords(*m, count - 1);
    Append(*m, 4);
    ExpectRecords(*m, count + 3);
  }
}

// ---- Stream form ---------------------------------------------------------------------------

TEST(TempRecordManager, StreamRoundTripKeepsEveryRecordAlsoTheLastSpilledOne) {
  for (const int32_t limit : {0, 3, 50}) {
    for (const int64_t count : {0, 2, 7, 8, 30}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", count " << count);
      test_support::FaultFileSystem files;
      auto m = Manager(files, limit);
      Append(*m, count);
      TVLMMemoryStream stream;
      // The three bytes before the form check that saving starts at the stream's current position
      // and loading reads from wherever the stream stands.
      stream.WriteBuffer("xyz", 3);  // the form starts wherever the stream stands
      m->SaveToStream(stream);
      const int64_t end = stream.GetSize();
      // The form is the fixed part, the records in memory, an 8-byte spill length, then the
      // spilled records; e.g. limit 3 and count 7 give 3 + fixed + 48 + 8 + 64.
      EXPECT_EQ(end, 3 + kVLMTempFixedSize + std::min<int64_t>(count, limit) * kSize + 8 +
                         std::max<int64_t>(count - limit, 0) * kSize);
      stream.SetPosition(3);
      // The target's own limit, page and step differ, and after the load the stream's figures
      // replace them: limit, 3 records a page and a step of 2.
      auto loaded = Manager(files, 1000, 5, 9);  // other figures: the stream's win
      loaded->LoadFromStream(stream);
      EXPECT_EQ(stream.GetPosition(), end);
      EXPECT_EQ(loaded->MemoryLimit(), limit);
      EXPECT_EQ(loaded->RecordsPerPage(), 3);
      EXPECT_EQ(loaded->GrowthStep(), 2);
      ExpectRecords(*loaded, count);
      Append(*loaded, 5);  // and it goes on from there
      ExpectRecords(*loaded, count + 5);
    }
  }
}

// The fixed part of a saved manager with 7 records, 3 of them in memory.
std::vector<uint8_t> SavedForm(TFileSystem& files) {
  // A limit of 3 with 7 records leaves 3 in memory and 4 spilled, so the spill length lies right
  // after three records.
  auto m = Manager(files, 3);
  Append(*m, 7);
  TVLMMemoryStream stream;
  m->SaveToStream(stream);
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(p, p + stream.Size());
}

TEST(TempRecordManager, LoadChecksTheFieldsAgainstEachOtherAndTheStream) {
  struct Case {
    const char* What;
    int32_t Offset;  // -1: cut the stream to Value bytes
    int64_t Value;
    int32_t Width;
    int32_t Code;
  };
  // spillAt is the offset of the 8-byte spill length in that form.
  const int32_t spillAt = kVLMTempFixedSize + 3 * kSize;
  const Case cases[] = {
      {"record size", kVLMTempRecordSizeOffset, kSize + 1, 4, 11217},
      {"negative count", kVLMTempRecordCountOffset, -1, 8, 11218},
      {"count past 48 bits", kVLMTempRecordCountOffset, int64_t{1} << 48, 8, 11218},
      {"count below records in memory", kVLMTempRecordCountOffset, 2, 8, 11221},
      {"negative records per page", kVLMTempRecordsPerPageOffset, -1, 4, 11219},
      {"page bytes below a page", kVLMTempPageBytesOffset, 2 * kSize, 4, 11220},
      {"page bytes above a page", kVLMTempPageBytesOffset, 1 << 30, 4, 11220},
      {"records in memory above the capacity", kVLMTempRecordsInMemoryOffset, 4, 4, 11221},
      {"negative records in memory", kVLMTempRecordsInMemoryOffset, -1, 4, 11221},
      {"capacity above the limit", kVLMTempCapacityOffset, 4, 4, 11222},
      {"negative capacity", kVLMTempCapacityOffset, -5, 4, 11222},
      {"limit above the records in memory", kVLMTempMemoryLimitOffset, 5, 4, 11221},
      {"huge limit", kVLMTempMemoryLimitOffset, 0x7FFFFFFF, 4, 11223},
      {"negative limit", kVLMTempMemoryLimitOffset, -1, 4, 11223},
      {"growth step 0", kVLMTempGrowthStepOffset, 0, 4, 11224},
      {"spill length short of the spilled records", spillAt, 3 * kSize, 8, 11227},
      {"spill length past the stream", spillAt, int64_t{1} << 40, 8, 11227},
      {"negative spill length", spillAt, -kSize, 8, 11227},
      {"cut in the fixed part", -1, 20, 0, 11221},
      {"cut in the records", -1, kVLMTempFixedSize + kSize, 0, 11225},
      {"cut before the spill length", -1, spillAt + 4, 0, 11227},
      {"cut in the spilled records", -1, spillAt + 8 + kSize, 0, 11227},
  };
  // Each case damages one field of the good form, or cuts it short; the load must raise the given
  // code and leave the target manager's four records as they were.
  test_support::FaultFileSystem files;
  const std::vector<uint8_t> good = SavedForm(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> bytes = good;
    if (c.Offset < 0) {
      bytes.resize(static_cast<size_t>(c.Value));
    } else if (c.Width == 4) {
      StoreLE32(bytes.data() + c.Offset, static_cast<uint32_t>(c.Value));
    } else {
      StoreLE64(bytes.data() + c.Offset, static_cast<uint64_t>(c.Value));
    }
    TVLMMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    // A manager with a limit of 1 and four records of its own, so a failed load can be seen to
    // change nothing.
    auto m = Manager(files, 1);
    Append(*m, 4);
    EXPECT_EQ(CodeOf([&] { m->LoadFromStream(stream); }), c.Code);
    ExpectRecords(*m, 4);  // as before
  }
}

// ---- Spill file through the file seam ------------------------------------------------------

TEST(TempRecordManager, FailedSpillWriteRaises10125AndLeavesTheRecordOut) {
  test_support::FaultFileSystem files;
  auto m = Manager(files, 1, 2);
  Append(*m, 3);  // record 0 in memory, 1 and 2 wait in the page buffer
  // Every file made from here on fails its first write. The fourth record finds the page full and
  // makes a file for it, so the write fails, AddRecord raises 10125 and the count stays at 3.
  files.OnFile = [](TFaultFile& file) { file.FailOn(TFaultOp::Write, 1); };
  TVLMRecordID id{};
  EXPECT_EQ(CodeOf([&] { m->AddRecord(RecordOf(3).data(), id, 0); }), 10125);
  ExpectRecords(*m, 3);
  files.OnFile = nullptr;
  // With the fault hook gone, the held page is written at the next full page and all nine read
  // back.
  Append(*m, 6);  // the next write goes through
  ExpectRecords(*m, 9);

  // A spill file that cannot be created.
  auto other = Manager(files, 0, 1);
  // A limit of 0 and one record a page: the first record waits in the page, and the second needs
  // the file, whose creation fails.
  Append(*other, 1);
  files.SetFailCreate(true);
  EXPECT_EQ(CodeOf([&] { other->AddRecord(RecordOf(1).data(), id, 0); }), 10125);
  files.SetFailCreate(false);
  ExpectRecords(*other, 1);
}

TEST(TempRecordManager, FailedSpillReadRaises10130AndNavigationAnswersError) {
  test_support::FaultFileSystem files;
  // Limit 0, two records a page: five appends write two full pages and leave record 4 in the
  // buffer.
  auto m = Manager(files, 0, 2);
  Append(*m, 5);  // 4 in the file, 1 waiting
  // Reads of the last file made, the spill file, fail from here on.
  files.Last().FailOn(TFaultOp::Read, 1, true);
  std::vector<uint8_t> b(kSize);
  EXPECT_EQ(CodeOf([&] { m->ReadRecord(b.data(), 0); }), 10130);
  TVLMNavigationInfo info;
  info.RecordBuffer = b.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  m->GetRecordBuffer(info);
  EXPECT_EQ(info.GetRecordResult, grrError);
  m->ReadRecord(b.data(), 4);  // the waiting record needs no read
  EXPECT_EQ(b, RecordOf(4));
  // Reading past the count, at 5, is refused with its own code, 10129.
  EXPECT_EQ(CodeOf([&] { m->ReadRecord(b.data(), 5); }), 10129);
  files.Last().ClearFaults();
  ExpectRecords(*m, 5);
}

TEST(TempRecordManager, ModelOfAppendsReadsSavesAndLoads) {
  // The seed is shown in the trace so a failing run can be repeated with it.
  const uint32_t seed = test_support::ModelSeed(20261210);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  for (int32_t round = 0; round < 6; ++round) {
    test_support::FaultFileSystem files;
    const int32_t limit = static_cast<int32_t>(random() % 12);
    const int32_t perPage = 1 + static_cast<int32_t>(random() % 5);
    auto m = Manager(files, limit, perPage, 1 + static_cast<int32_t>(random() % 4));
    std::vector<std::vector<uint8_t>> model;
    std::vector<uint8_t> b(kSize);
    for (int32_t step = 0; step < 300; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", step " << step);
      // Half the steps append, three in ten read a random record, one in ten saves and reloads
      // into a new manager, and the rest drop the last record one time in four.
      const uint32_t op = random() % 10;
      if (op < 5) {
        std::vector<uint8_t> record(kSize);
        for (auto& byte : record) byte = static_cast<uint8_t>(random());
        TVLMRecordID id{};
        m->AddRecord(record.data(), id, 0);
        ASSERT_EQ(VLMTempRecordNumber(id), static_cast<int64_t>(model.size()));
        model.push_back(record);
      } else if (op < 8 && !model.empty()) {
        const auto n = static_cast<int64_t>(random() % model.size());
        m->ReadRecord(b.data(), n);
        ASSERT_EQ(b, model[static_cast<size_t>(n)]);
      } else if (op == 8) {
        TVLMMemoryStream stream;
        m->SaveToStream(stream);
        stream.SetPosition(0);
        // The stream's limit replaces 99, so the records-in-memory check still holds against the
        // round's limit after the swap.
        auto loaded = Manager(files, 99);
        loaded->LoadFromStream(stream);
        m = std::move(loaded);
      } else if (!model.empty() && random() % 4 == 0) {
        m->DropLastRecord();
        model.pop_back();
      }
      ASSERT_EQ(m->GetRecordCount(), static_cast<int64_t>(model.size()));
      // Through appends, drops and reloads, the records in memory stay at the smaller of the count
      // and the limit.
      ASSERT_EQ(m->RecordsInMemory(), std::min<int64_t>(model.size(), limit));
    }
    TVLMNavigationInfo info;
    info.RecordBuffer = b.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    for (const auto& record : model) {
      m->GetRecordBuffer(info);
      ASSERT_EQ(info.GetRecordResult, grrOK);
      ASSERT_EQ(b, record);
    }
  }
}


// ---- Memory chunks ---------------------------------------------------------------------------

// Record n of Size bytes: its number in the first 8 bytes, then a pattern of n.
std::vector<uint8_t> SizedRecordOf(int32_t size, int64_t n) {
  std::vector<uint8_t> b(static_cast<size_t>(size));
  StoreLE64(b.data(), static_cast<uint64_t>(n));
  // The same layout as RecordOf, but a pattern of n * 13 + i over a record of any size.
  for (int32_t i = 8; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 13 + i);
  return b;
}

void ExpectSizedRecords(TVLMTemporaryRecordManager& m, int32_t size, int64_t count) {
  ASSERT_EQ(m.GetRecordCount(), count);
  std::vector<uint8_t> b(static_cast<size_t>(size));
  for (int64_t n = 0; n < count; ++n) {
    m.ReadRecord(b.data(), n);
    ASSERT_EQ(b, SizedRecordOf(size, n)) << "record " << n;
  }
}

TEST(TempRecordManager, ChunksHoldTheRecordsInOrderAcrossTheirEdges) {
  // Record sizes giving 2048, 16 and 1 record(s) a chunk, and one past a chunk's bytes; the
  // limit cuts inside a chunk, so the rest spills.
  struct Case {
    int32_t Size;
    int32_t ChunkRecords;
    int32_t Limit;
    int64_t Count;
  };
  // Record size 24 gives 2048 records a chunk and 4096 gives 16; sizes past half a chunk or past a
  // whole one hold a single record. A limit of 5000 ends inside the third chunk and the last 200
  // records spill; a limit of 1000 with 33 records leaves a third chunk holding one.
  const Case cases[] = {
      {24, 2048, 5000, 5200},        {4096, 16, 70, 100}, {4096, 16, 1000, 33},
      {kVLMTempChunkBytes / 2 + 8, 1, 9, 12}, {kVLMTempChunkBytes + 8, 1, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.Size << ", count " << c.Count);
    test_support::FaultFileSystem files;
    TVLMTemporaryRecordManager m(c.Size, 7, 10, files,
                                 Free(uint64_t(c.Limit) * 10 * uint64_t(c.Size) + 9));
    ASSERT_EQ(m.MemoryLimit(), c.Limit);
    EXPECT_EQ(m.ChunkRecords(), c.ChunkRecords);
    for (int64_t n = 0; n < c.Count; ++n) {
      TVLMRecordID id{};
      ASSERT_TRUE(m.AddRecord(SizedRecordOf(c.Size, n).data(), id, 0));
      // Full chunks stay full: the capacity is whole chunks but for the last one.
      ASSERT_GE(m.MemoryCapacity(), m.RecordsInMemory());
      ASSERT_LE(m.MemoryCapacity(), std::min(m.ChunkCount() * c.ChunkRecords, c.Limit));
      ASSERT_GT(m.MemoryCapacity(), (m.ChunkCount() - 1) * c.ChunkRecords);
    }
    const int64_t inMemory = std::min<int64_t>(c.Count, c.Limit);
    EXPECT_EQ(m.RecordsInMemory(), inMemory);
    // Chunk count is the records in memory divided by records a chunk, rounded up; 5000 / 2048
    // gives 3.
    EXPECT_EQ(m.ChunkCount(), (inMemory + c.ChunkRecords - 1) / c.ChunkRecords);
    ExpectSizedRecords(m, c.Size, c.Count);

    // The stream form is the records back to back, whatever the chunks; a loaded store with a
    // partial last chunk grows it and goes on.
    TVLMMemoryStream stream;
    m.SaveToStream(stream);
    EXPECT_EQ(stream.GetSize(), kVLMTempFixedSize + inMemory * c.Size + 8 +
                                    std::max<int64_t>(c.Count - c.Limit, 0) * c.Size);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    // About seven records, spread over the in-memory part, are checked in place in the stream.
    for (int64_t n = 0; n < inMemory; n += std::max<int64_t>(inMemory / 7, 1)) {
      const uint8_t* at = bytes + kVLMTempFixedSize + n * c.Size;
      ASSERT_EQ(std::vector<uint8_t>(at, at + c.Size), SizedRecordOf(c.Size, n)) << n;
    }
    stream.SetPosition(0);
    // The loaded manager's capacity is exactly the records loaded, so a partial last chunk must
    // grow before the 40 extra appends fit.
    TVLMTemporaryRecordManager loaded(c.Size, 3, 2, files, Free(0));
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.MemoryCapacity(), inMemory);
    ExpectSizedRecords(loaded, c.Size, c.Count);
    for (int64_t n = c.Count; n < c.Count + 40; ++n) {
      TVLMRecordID id{};
      ASSERT_TRUE(loaded.AddRecord(SizedRecordOf(c.Size, n).data(), id, 0));
    }
    ExpectSizedRecords(loaded, c.Size, c.Count + 40);
    loaded.Empty(0);
    EXPECT_EQ(loaded.ChunkCount(), 0);
    EXPECT_EQ(loaded.MemoryCapacity(), 0);
  }
}

TEST(TempRecordManager, OnlyTheFirstChunkGrowsInPlaceThenWholeChunksFollow) {
  test_support::FaultFileSystem files;
  const int32_t size = 4096;  // 16 records a chunk
  // Sixteen records a chunk, a growth step of 3 and a limit of 100.
  TVLMTemporaryRecordManager m(size, 7, 3, files, Free(uint64_t(100) * 10 * size));
  // The first chunk grows by the larger of 3 and half its capacity: 3, 6, 9, then 9 + 4 = 13, then
  // 19 capped at the chunk's 16. After that each growth adds a whole chunk of 16, and the seventh
  // stops at the limit, 100.
  const int32_t expected[][2] = {
      // records added so far, capacity then
      {1, 3}, {4, 6}, {7, 9}, {10, 13}, {14, 16}, {17, 32}, {33, 48}, {97, 100},
  };
  int64_t added = 0;
  for (const auto& e : expected) {
    for (; added < e[0]; ++added) {
      TVLMRecordID id{};
      m.AddRecord(SizedRecordOf(size, added).data(), id, 0);
    }
    EXPECT_EQ(m.MemoryCapacity(), e[1]) << added << " records";
  }
  EXPECT_EQ(m.ChunkCount(), 7);
  ExpectSizedRecords(m, size, added);
}

}  // namespace
