// Damaged and hostile "VMS1" streams: every failure is an engine error with its code, and the
// table loaded into keeps what it held (records, BLOB values, indexes, name), the process's BLOB
// table and the object-ID generator are as before, and the table stays its caller's to free.
// Also the refusals of saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MemTableStreamTestSupport.h"
#include "engine/core/VLMMemRecordManager.h"
#include "engine/foundation/VLMZlib.h"
#include "tests/support/TestSeed.h"

namespace {

using stream_test::CodeOf;
using stream_test::Fill;
using stream_test::Snapshot;
using stream_test::StreamTable;
using stream_test::Take;

size_t BodyStart(const std::vector<uint8_t>& Data) {
  return kVMS1HeaderSize + Data[kVMS1NameLengthOffset] + kVMS1ObjectIdValueSize;
}

void PutInt64(std::vector<uint8_t>& Data, size_t Offset, int64_t Value) {
  StoreLEInt64(Data.data() + Offset, Value);
}

// The first Size bytes of a buffer the stream does not own, read as a memory stream reads (a
// position past the end reads nothing), so that each cut of one stream is loaded without a copy
// of it. A load only reads: a write or resize is a test failure.
class CutStream : public TStream {
 public:
  CutStream(const std::vector<uint8_t>& Data, size_t Size) : FData(Data.data()), FSize(Size) {}

  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0 || FPosition < 0 || FPosition >= static_cast<int64_t>(FSize)) return 0;
    const auto n =
        static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(FSize) - FPosition));
    std::memcpy(Buffer, FData + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override {
    ADD_FAILURE() << "the load wrote to its stream";
    return 0;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soCurrent) Offset += FPosition;
    if (Origin == soEnd) Offset += static_cast<int64_t>(FSize);
    FPosition = Offset;
    return FPosition;
  }
  using TStream::Seek;
  void SetSize(int64_t) override { ADD_FAILURE() << "the load resized its stream"; }
  int64_t GetSize() override { return static_cast<int64_t>(FSize); }

 private:
  const uint8_t* FData;
  size_t FSize;
  int64_t FPosition = 0;
};

// A table that holds something else; loads that fail must leave it exactly so.
class Victim {
 public:
  Victim() {
    T.Create({.Blobs = true, .Indexes = true});
    T.Insert(100, std::string("kept"), std::string("victim doc"));
    T.Insert(200, std::string("also kept"));
    FBefore = Take(T.Table());
    FObjectIdValue = T.Db.GetObjectIdValue();
  }
  // Loads Data and checks that a failure changed nothing, not even the process's BLOB table;
  // returns the code.
  int32_t Load(const std::vector<uint8_t>& Data) {
    const size_t blocks = BLOBValues().BlockCount();
    const int32_t code = T.Load(Data);
    if (code != 0) {
      ExpectUnchanged();
      EXPECT_EQ(BLOBValues().BlockCount(), blocks);
    }
    return code;
  }
  // Load of the first Size bytes of Data.
  int32_t LoadCut(const std::vector<uint8_t>& Data, size_t Size) {
    const size_t blocks = BLOBValues().BlockCount();
    CutStream stream(Data, Size);
    const int32_t code = CodeOf([&] { T.Table().LoadTableFromStream(&T.Cursor, stream); });
    if (code != 0) {
      ExpectUnchanged();
      EXPECT_EQ(BLOBValues().BlockCount(), blocks);
    }
    return code;
  }
  void ExpectUnchanged() {
    EXPECT_EQ(Take(T.Table()), FBefore);
    EXPECT_EQ(T.Table().TableName, "plants");
    EXPECT_EQ(T.Db.GetObjectIdValue(), FObjectIdValue);
    EXPECT_TRUE(T.Table().MemoryRecordManager()->CheckInvariants());
  }

  StreamTable T;

 private:
  Snapshot FBefore;
  int64_t FObjectIdValue = 0;
};

std::vector<uint8_t> FilledStream(TVLMCompressionAlgorithm Algorithm) {
  StreamTable source("source");
  Fill(source);
  source.Db.RaiseObjectIdValue(5000);
  return source.Save(Algorithm, 6);
}

TEST(MemTableStreamDamage, EveryCutFailsAndKeepsThePreviousTable) {
  Victim victim;
  for (TVLMCompressionAlgorithm algorithm : {acaZLIB, acaNone}) {
    const std::vector<uint8_t> data = FilledStream(algorithm);
    for (size_t cut = 0; cut < data.size(); ++cut) {
      // Every cut near the ends (header, name, object-ID value; the last records and their
      // BLOB entries), a sample in between.
      const size_t step = algorithm == acaNone ? 61 : 7;
      if (cut > 120 && cut + 300 < data.size() && cut % step != 0) continue;
      SCOPED_TRACE(testing::Message()
                   << "algorithm " << static_cast<int>(algorithm) << " cut " << cut);
      EXPECT_NE(victim.LoadCut(data, cut), 0);
      if (HasFailure()) return;
    }
  }
}

// One record with a BLOB value "hello" and a null CLOB; the entry is the end of the stream.
struct OneBlob {
  OneBlob() {
    StreamTable source("one");
    source.Create();
    source.Insert(1, std::string("a"), std::string("hello"));
    Plain = source.Save(acaNone);
    Zlib = source.Save(acaZLIB, 6);
    Ppm = source.Save(acaPPM, 2);
    const size_t recordSize = static_cast<size_t>(source.Table().GetRecordBufferSize());
    Entry = Plain.size() - 25;
    Record = Entry - recordSize;
    DocSlot = Record + static_cast<size_t>(
                           source.Table().FieldDefs()->GetDef(stream_test::kDoc)->MemoryOffset);
  }
  std::vector<uint8_t> Plain, Zlib, Ppm;
  size_t Entry = 0, Record = 0, DocSlot = 0;
};

struct HostileCase {
  const char* Name;
  std::function<std::vector<uint8_t>(const OneBlob&)> Make;
  int32_t Code;
};

std::vector<uint8_t> Patched(std::vector<uint8_t> Data, size_t Offset, int64_t Value) {
  PutInt64(Data, Offset, Value);
  return Data;
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> Data, size_t Offset, uint8_t Value) {
  Data[Offset] = Value;
  return Data;
}

std::vector<uint8_t> WithBlockSize(std::vector<uint8_t> Data, uint32_t Value) {
  StoreLE32(Data.data() + kVMS1BlockSizeOffset, Value);
  return Data;
}

uint32_t BlockSizeOf(const std::vector<uint8_t>& Data) {
  return LoadLE32(Data.data() + kVMS1BlockSizeOffset);
}

int64_t BodySizeOf(const std::vector<uint8_t>& Data) {
  return LoadLEInt64(Data.data() + kVMS1UncompressedSizeOffset);
}

TEST(MemTableStreamDamage, HostileValuesAreRefusedBeforeUse) {
  const OneBlob s;
  const size_t objectId = kVMS1HeaderSize + 3;  // the name is "one"
  const HostileCase cases[] = {
      {"Signature", [](const OneBlob& b) { return WithByte(b.Plain, 3, '2'); }, 10161},
      {"NegativeRecordCount",
       [](const OneBlob& b) { return Patched(b.Plain, kVMS1RecordCountOffset, -1); }, 10160},
      {"RecordCountAboveInt32",
       [](const OneBlob& b) { return Patched(b.Plain, kVMS1RecordCountOffset, 1LL << 31); }, 10160},
      {"MoreRecordsThanTheBodyHolds",
       [](const OneBlob& b) { return Patched(b.Plain, kVMS1RecordCountOffset, 1000); }, 10201},
      {"UnknownAlgorithm",
       [](const OneBlob& b) { return WithByte(b.Plain, kVMS1AlgorithmOffset, 4); }, 10160},
      {"NegativeObjectIdValue",
       [objectId](const OneBlob& b) { return Patched(b.Plain, objectId, -1); }, 10417},
      {"ObjectIdValueAboveInt32",
       [objectId](const OneBlob& b) { return Patched(b.Plain, objectId, 1LL << 31); }, 10417},
      {"BlobLengthHuge", [](const OneBlob& b) { return Patched(b.Plain, b.Entry + 12, 1LL << 62); },
       10203},
      {"BlobLengthNegative", [](const OneBlob& b) { return Patched(b.Plain, b.Entry + 12, -1); },
       10203},
      // Length + 12 cut to 32 bits would be a block of 17 bytes.
      {"BlobLengthWrappingTo32Bits",
       [](const OneBlob& b) { return Patched(b.Plain, b.Entry + 12, (1LL << 32) + 5); }, 10203},
      {"BlobLengthOneBeyondTheStream",
       [](const OneBlob& b) { return Patched(b.Plain, b.Entry + 12, 6); }, 10203},
      {"BlobPositionFarAway",
       [](const OneBlob& b) { return Patched(b.Plain, b.DocSlot, 1LL << 40); }, 10202},
      {"BlobPositionNegative", [](const OneBlob& b) { return Patched(b.Plain, b.DocSlot, -20); },
       10202},
      {"BlobPositionBackwards", [](const OneBlob& b) { return Patched(b.Plain, b.DocSlot, 0); },
       10202},
      {"BlobPositionOneOff",
       [](const OneBlob& b) {
         return Patched(b.Plain, b.DocSlot, static_cast<int64_t>(b.Entry) + 1);
       },
       10202},
      {"BodySizeZero",
       [](const OneBlob& b) { return Patched(b.Zlib, kVMS1UncompressedSizeOffset, 0); }, 10160},
      {"BodySizeAboveWhatZlibMakes",
       [](const OneBlob& b) {
         return Patched(b.Zlib, kVMS1UncompressedSizeOffset,
                        static_cast<int64_t>(BlockSizeOf(b.Zlib)) * 1040 + 1);
       },
       10160},
      {"BodySizeAboveWhatPPMMakes",
       [](const OneBlob& b) {
         return Patched(b.Ppm, kVMS1UncompressedSizeOffset,
                        static_cast<int64_t>(BlockSizeOf(b.Ppm)) * 4096 + 1);
       },
       10160},
      {"BodySizeOneMore",
       [](const OneBlob& b) {
         return Patched(b.Zlib, kVMS1UncompressedSizeOffset, BodySizeOf(b.Zlib) + 1);
       },
       10160},
      {"BodySizeOneLess",
       [](const OneBlob& b) {
         return Patched(b.Zlib, kVMS1UncompressedSizeOffset, BodySizeOf(b.Zlib) - 1);
       },
       10160},
      {"PPMBodySizeOneMore",
       [](const OneBlob& b) {
         return Patched(b.Ppm, kVMS1UncompressedSizeOffset, BodySizeOf(b.Ppm) + 1);
       },
       10160},
      {"BlockSizeZero", [](const OneBlob& b) { return WithBlockSize(b.Zlib, 0); }, 10160},
      {"BlockSizeBeyondTheStream",
       [](const OneBlob& b) { return WithBlockSize(b.Zlib, BlockSizeOf(b.Zlib) + 1); }, 10160},
      {"BlockSizeAboveInt32", [](const OneBlob& b) { return WithBlockSize(b.Zlib, 0x80000000u); },
       10160},
      {"CompressedBytesDamaged",
       [](const OneBlob& b) {
         std::vector<uint8_t> d = b.Zlib;
         d[BodyStart(d) + BlockSizeOf(d) / 2] ^= 0x55;
         return d;
       },
       10160},
  };
  Victim victim;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(victim.Load(c.Make(s)), c.Code);
  }
  // The untouched streams load.
  for (const std::vector<uint8_t>* data : {&s.Plain, &s.Zlib, &s.Ppm}) {
    StreamTable fresh;
    EXPECT_EQ(fresh.Load(*data), 0);
  }
}

TEST(MemTableStreamDamage, RecordStateMustHoldTheRecords) {
  StreamTable source;
  source.Create({.Blobs = false, .Indexes = false});
  source.Insert(1, std::string("a"));
  source.Insert(2, std::string("b"));
  const std::vector<uint8_t> data = source.Save();
  const size_t recordSize = static_cast<size_t>(source.Table().GetRecordBufferSize());
  const size_t bitmap = data.size() - 2 * recordSize - 1;  // 8 slots: one byte
  const size_t state = bitmap - 13;
  ASSERT_EQ(LoadLE32(data.data() + state), 8u);
  ASSERT_EQ(data[bitmap], 0xFC);

  // A bitmap that marks every slot used, dense or not: the six slots without records end free.
  for (uint8_t dense : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(dense));
    std::vector<uint8_t> d = data;
    d[bitmap] = 0x00;
    d[state + 4] = dense;
    StreamTable loaded;
    ASSERT_EQ(loaded.Load(d), 0);
    TVLMMemoryRecordManager& records = *loaded.Table().MemoryRecordManager();
    EXPECT_TRUE(records.CheckInvariants());
    EXPECT_EQ(records.GetRecordCount(), 2);
    EXPECT_FALSE(records.IsRecordExists(TVLMRecordID{5, 0}, 0));
    EXPECT_EQ(Take(loaded.Table()).Records, Take(source.Table()).Records);
  }

  Victim victim;
  std::vector<uint8_t> noSlotFree = data;
  noSlotFree[bitmap] = 0xFF;  // every slot free, not dense: nowhere to put the records
  noSlotFree[state + 4] = 0;
  EXPECT_EQ(victim.Load(noSlotFree), 10454);
  std::vector<uint8_t> oneSlot = data;
  StoreLE32(oneSlot.data() + state, 1);  // one slot for two records
  StoreLE32(oneSlot.data() + state + 9, 0);
  EXPECT_EQ(victim.Load(oneSlot), 10847);
}

TEST(MemTableStreamDamage, FailedLoadLeavesTheTableToItsOwner) {
  std::vector<uint8_t> data = FilledStream(acaNone);
  data.resize(data.size() - 3);
  StreamTable t;  // made for the load, without managers, as a cursor makes it
  const size_t blocks = BLOBValues().BlockCount();
  EXPECT_NE(t.Load(data), 0);
  EXPECT_EQ(t.Table().FieldDefs(), nullptr);
  EXPECT_EQ(t.Table().RecordManager(), nullptr);
  EXPECT_EQ(t.Table().TableName, "plants");
  EXPECT_EQ(BLOBValues().BlockCount(), blocks);
  EXPECT_EQ(t.Db.TableDataCount(), 1);
  // The lock was left: another thread takes it at once.
  auto other = std::async(std::launch::async, [&] {
    t.Table().Lock();
    t.Table().Unlock();
  });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  t.FreeTable();  // the one owner frees it, once
  EXPECT_EQ(t.Db.TableDataCount(), 0);
}

TEST(MemTableStreamDamage, LoadRefusesANilCursorAndAnOpenTable) {
  const std::vector<uint8_t> data = FilledStream(acaNone);
  Victim victim;
  auto stream = stream_test::StreamOf(data);
  EXPECT_EQ(CodeOf([&] { victim.T.Table().LoadTableFromStream(nullptr, *stream); }), 11607);
  TVLMCursor reader;
  victim.T.Table().OpenTable(&reader);
  EXPECT_EQ(victim.Load(data), 10152);
  victim.T.Table().CloseTable(&reader);
  victim.ExpectUnchanged();
}

TEST(MemTableStreamDamage, RandomDamageNeverHarmsThePreviousTable) {
  std::mt19937 random(test_support::ModelSeed(20261210));
  const std::vector<uint8_t> streams[] = {FilledStream(acaNone), FilledStream(acaZLIB)};
  auto victim = std::make_unique<Victim>();
  int loaded = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> d = streams[round % 2];
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      // Half of the changes hit the header, name and object-ID value.
      const size_t limit = random() % 2 == 0 ? BodyStart(d) : d.size();
      d[random() % limit] = static_cast<uint8_t>(random());
    }
    StreamTable target;
    const int32_t code = target.Load(d);
    if (code == 0) {
      ++loaded;
      EXPECT_TRUE(target.Table().MemoryRecordManager()->CheckInvariants());
      EXPECT_EQ(CodeOf([&] { target.Save(); }), 0);
    } else {
      EXPECT_EQ(target.Table().FieldDefs(), nullptr);
    }
    if (victim->Load(d) == 0) victim = std::make_unique<Victim>();
    if (HasFailure()) return;
  }
  std::printf("loaded %d of 150 damaged streams\n", loaded);
}

// ---- Saving ----------------------------------------------------------------------------------

TEST(MemTableStreamSave, Refusals) {
  StreamTable bare;
  TVLMMemoryStream out;
  EXPECT_EQ(CodeOf([&] { bare.Table().SaveTableToStream(&bare.Cursor, out, acaNone, 0, 0); }),
            10258);

  StreamTable t;
  Fill(t);
  // An algorithm that is none of the four: nothing written.
  EXPECT_EQ(CodeOf([&] {
              t.Table().SaveTableToStream(&t.Cursor, out, static_cast<TVLMCompressionAlgorithm>(9),
                                          1, 0);
            }),
            10156);
  EXPECT_EQ(out.Size(), 0);
  // A level zlib refuses: the compressor's error, nothing written.
  EXPECT_THROW(t.Table().SaveTableToStream(&t.Cursor, out, acaZLIB, 10, 0), ECompressionError);
  EXPECT_EQ(out.Size(), 0);

  // A non-null BLOB field without a block (put straight into the record store).
  std::vector<uint8_t> record(static_cast<size_t>(t.Table().GetRecordBufferSize()), 0xFF);
  const int32_t docOffset = t.Table().FieldDefs()->GetDef(stream_test::kDoc)->MemoryOffset;
  StoreLE32(record.data() + docOffset, 0);
  SetNullFlag(false, stream_test::kDoc, record.data());
  TVLMRecordID id{0, 0};
  ASSERT_TRUE(t.Table().RecordManager()->AddRecord(record.data(), id, 0));
  EXPECT_EQ(CodeOf([&] { t.Table().SaveTableToStream(&t.Cursor, out, acaZLIB, 1, 0); }), 10196);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(CodeOf([&] { t.Table().SaveTableToStream(&t.Cursor, out, acaNone, 1, 0); }), 10196);
  TVLMRecordID added = id;
  ASSERT_TRUE(t.Table().RecordManager()->DeleteRecord(added, 0));  // nothing to release
}

}  // namespace
