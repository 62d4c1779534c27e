// The "VMS1" table stream: the header's bytes, round trips with every compression algorithm
// (BLOB values, sequences, indexes, a store with deleted slots), the version checks, the
// object-ID generator, and the stream's compressed body read back with stock zlib and bzip2.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MemTableStreamTestSupport.h"
#include "engine/core/VLMMemRecordManager.h"

namespace {

using stream_test::CodeOf;
using stream_test::Fill;
using stream_test::Shape;
using stream_test::Snapshot;
using stream_test::StreamTable;
using stream_test::Take;

// Reads one of the header's 64-bit fields (record count, sizes, reserved, object-ID value) as a
// little-endian signed value starting at Offset. This lets tests compare it with plain integers.
int64_t Int64At(const std::vector<uint8_t>& Data, size_t Offset) {
  return LoadLEInt64(Data.data() + Offset);
}

// Where the body begins in a stream saved at position 0.
size_t BodyStart(const std::vector<uint8_t>& Data) {
  // The name's length comes from its own header byte, so each character of the name moves the body
  // one byte further. The object-ID value sits between the name and the body.
  return kVMS1HeaderSize + Data[kVMS1NameLengthOffset] + kVMS1ObjectIdValueSize;
}

// Compares the uncompressed header byte for byte with a layout written out by hand, so any change
// to field order, width or endianness fails here.
TEST(MemTableStream, HeaderBytesFollowTheLayout) {
  StreamTable t("T");
  t.Create({.Blobs = false});
  t.Insert(1, std::string("a"));
  t.Insert(2, std::string("b"));
  t.Insert(3, std::string("c"));
  // A recognisable object-ID value, so it shows up as 34 12 followed by six zero bytes in the last
  // header field.
  t.Db.RaiseObjectIdValue(0x1234);
  // Block size 4096 appears as 00 10 00 00 little-endian. With no compression the header keeps the
  // argument as given.
  const std::vector<uint8_t> data = t.Save(acaNone, 0, 4096);
  // Written from the layout: "VMS1", 4.2 as a little-endian double, three records, no
  // compression (sizes 0), reserved 0, block size 4096 (the argument), algorithm 0, level 0
  // written as 1, the name "T" and the object-ID value 0x1234.
  const std::vector<uint8_t> expected = {
      0x56, 0x4D, 0x53, 0x31,                          // signature
      0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x10, 0x40,  // version 4.2
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // record count
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // size before compression
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
      0x00, 0x10, 0x00, 0x00,                          // block size
      0x00,                                            // algorithm
      0x01,                                            // level
      0x01,                                            // name length
      0x54,                                            // "T"
      0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // object-ID value
  };
  // Checks that a body (the three records) follows the header, and that the slice compared on the
  // next line stays inside the data.
  ASSERT_GT(data.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + expected.size()), expected);
}

TEST(MemTableStream, CompressedHeaderDescribesTheBlock) {
  StreamTable t("T");
  Fill(t);
  for (TVLMCompressionAlgorithm algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    // The block size argument is 77, but the header must describe the compressed block itself. The
    // check below expects the field to hold the block's length, so the block ends exactly at the
    // end of the stream.
    const std::vector<uint8_t> data = t.Save(algorithm, 0, 77);
    EXPECT_EQ(data[kVMS1AlgorithmOffset], static_cast<uint8_t>(algorithm));
    EXPECT_EQ(data[kVMS1LevelOffset], 1);  // level 0 is written as 1
    // Fill gives four records.
    EXPECT_EQ(Int64At(data, kVMS1RecordCountOffset), 4);
    EXPECT_EQ(Int64At(data, kVMS1ReservedOffset), 0);
    const uint32_t block = LoadLE32(data.data() + kVMS1BlockSizeOffset);
    EXPECT_EQ(BodyStart(data) + block, data.size());
    // The uncompressed size must equal the body length of the same table saved without
    // compression. BodyStart of the compressed data can be used because the name and object-ID
    // value are the same in both saves.
    EXPECT_EQ(Int64At(data, kVMS1UncompressedSizeOffset),
              static_cast<int64_t>(t.Save(acaNone).size() - BodyStart(data)));
  }
}

struct RoundTripCase {
  TVLMCompressionAlgorithm Algorithm;
  uint8_t Level;
};

class MemTableStreamRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(MemTableStreamRoundTrip, LoadsWhatWasSavedAndSavesItAgainAlike) {
  StreamTable source;
  Fill(source);
  const Snapshot before = Take(source.Table());
  const std::vector<uint8_t> data = source.Save(GetParam().Algorithm, GetParam().Level);

  StreamTable target("other");
  // BLOBValues is a store shared across tables, so the test counts blocks relative to their number
  // before the load. A NULL value needs no block.
  const size_t blocksBefore = BLOBValues().BlockCount();
  ASSERT_EQ(target.Load(data), 0);
  EXPECT_EQ(BLOBValues().BlockCount(), blocksBefore + 5);  // the five non-null values
  const Snapshot after = Take(target.Table());
  EXPECT_EQ(after, before);
  EXPECT_EQ(after.Name, "plants");
  EXPECT_EQ(after.IndexOrder.size(), 2u);
  // The index order lists slot numbers, not IDs. Slots 4, 0, 5, 2 hold IDs 2, 7, 9 and 11.
  EXPECT_EQ(after.IndexOrder[0], (std::vector<uint32_t>{4, 0, 5, 2}));  // IDs 2, 7, 9, 11
  EXPECT_TRUE(target.Table().HasBLOBFields);
  EXPECT_TRUE(target.Table().MemoryRecordManager()->CheckInvariants());
  // The store keeps its gaps after a load: eight slots with deleted ones in between, not a packed
  // store.
  EXPECT_FALSE(target.Table().MemoryRecordManager()->Dense());
  EXPECT_EQ(target.Table().MemoryRecordManager()->SlotCount(), 8);

  // The loaded table saves to the same bytes, and its indexes take new records.
  EXPECT_EQ(target.Save(GetParam().Algorithm, GetParam().Level), data);
  // The insert starts from an all-zero record buffer rather than from bytes left behind by the
  // load.
  target.Buffer.assign(target.Buffer.size(), 0);
  target.Insert(4, std::string("beech"));
  // The new record takes slot 6. ID 4 sorts between IDs 2 and 7, so slot 6 becomes the second
  // entry of the index.
  EXPECT_EQ(Take(target.Table()).IndexOrder[0], (std::vector<uint32_t>{4, 6, 0, 5, 2}));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MemTableStreamRoundTrip,
                         testing::Values(RoundTripCase{acaNone, 0}, RoundTripCase{acaZLIB, 0},
                                         RoundTripCase{acaZLIB, 9}, RoundTripCase{acaBZIP, 1},
                                         RoundTripCase{acaBZIP, 9}, RoundTripCase{acaPPM, 1},
                                         RoundTripCase{acaPPM, 6}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           // Builds each case's test name from the algorithm's SQL name followed
                           // by the level digit.
                           return GetCompressionAlgorithmSQLName(info.param.Algorithm) +
                                  std::to_string(info.param.Level);
                         });

TEST(MemTableStream, CompressedBodyDecompressesWithStockLibraries) {
  StreamTable t;
  // Without BLOBs, the stored body is just the header state and the records.
  Fill(t, {.Blobs = false});
  const std::vector<uint8_t> plain = t.Save(acaNone);
  const std::vector<uint8_t> body(plain.begin() + static_cast<ptrdiff_t>(BodyStart(plain)),
                                  plain.end());
  for (TVLMCompressionAlgorithm algorithm : {acaZLIB, acaBZIP}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const std::vector<uint8_t> data = t.Save(algorithm, 9);
    const uint8_t* block = data.data() + BodyStart(data);
    const auto blockSize = LoadLE32(data.data() + kVMS1BlockSizeOffset);
    // The output buffer is sized from the header's uncompressed size, so both decompressors must
    // fill it exactly.
    std::vector<uint8_t> restored(static_cast<size_t>(Int64At(data, kVMS1UncompressedSizeOffset)));
    if (algorithm == acaZLIB) {
      uLongf size = static_cast<uLongf>(restored.size());
      // Stock zlib uncompress accepts the block, which shows it is a single zlib-format stream
      // covering the whole body.
      ASSERT_EQ(uncompress(restored.data(), &size, block, blockSize), Z_OK);
      EXPECT_EQ(size, restored.size());
    } else {
      unsigned int size = static_cast<unsigned int>(restored.size());
      // The two zeros select bzip2's normal (not small-memory) decompression and no verbosity.
      ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(restored.data()), &size,
                                           reinterpret_cast<char*>(const_cast<uint8_t*>(block)),
                                           blockSize, 0, 0),
                BZ_OK);
      EXPECT_EQ(size, restored.size());
    }
    // The decompressed bytes must match the uncompressed save's body exactly.
    EXPECT_EQ(restored, body);
  }
}

TEST(MemTableStream, VersionChecks) {
  StreamTable source;
  Fill(source, {.Blobs = false, .Indexes = false});
  const std::vector<uint8_t> data = source.Save();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // These expectations map versions to result codes. Up to 4.2001 loads; above that, including NaN
  // and +inf, gives 10162. Any value of 1.0 or below, including -inf and 0, gives 10443. Values in
  // (1.0, 1.01] give 10454, and values in (1.01, 1.02] give 10455. Values above 1.02 load, for
  // example 2.0.
  const struct {
    double Version;
    int32_t Code;
  } cases[] = {{4.2, 0},      {4.2001, 0},       {4.20011, 10162}, {5.0, 10162},  {nan, 10162},
               {inf, 10162},  {1.0, 10443},      {-inf, 10443},    {0.0, 10443},  {1.0001, 10454},
               {1.01, 10454}, {1.010001, 10455}, {1.02, 10455},    {1.020001, 0}, {2.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    std::vector<uint8_t> patched = data;
    // The double's bits are written as a little-endian 64-bit value over the version field. The
    // rest of the stream stays valid.
    StoreLE64(patched.data() + kVMS1VersionOffset, std::bit_cast<uint64_t>(c.Version));
    StreamTable target;
    EXPECT_EQ(target.Load(patched), c.Code);
  }
}

TEST(MemTableStream, ObjectIdGeneratorIsRaisedOnLoadNeverLowered) {
  StreamTable source;
  Fill(source, {.Blobs = false});
  source.Db.RaiseObjectIdValue(500);
  const std::vector<uint8_t> data = source.Save();
  // The object-ID value is the last header field, directly before the body.
  EXPECT_EQ(Int64At(data, BodyStart(data) - kVMS1ObjectIdValueSize), 500);

  StreamTable low;
  const int64_t lowBefore = low.Db.GetObjectIdValue();
  ASSERT_LT(lowBefore, 500);
  std::vector<uint8_t> damaged = data;
  // Dropping the final byte is enough to make the load fail.
  damaged.resize(damaged.size() - 1);
  EXPECT_NE(low.Load(damaged), 0);
  EXPECT_EQ(low.Db.GetObjectIdValue(), lowBefore);  // a failed load changes nothing
  ASSERT_EQ(low.Load(data), 0);
  EXPECT_EQ(low.Db.GetObjectIdValue(), 500);
  // The generator continues from the loaded value: the next ID is 500 + 1.
  EXPECT_EQ(low.Db.GetNewObjectId(), 501);

  StreamTable high;
  high.Db.RaiseObjectIdValue(900);
  ASSERT_EQ(high.Load(data), 0);
  // The load only raises the generator. 900 is above the stream's 500, so it stays.
  EXPECT_EQ(high.Db.GetObjectIdValue(), 900);
}

TEST(MemTableStream, EmptyTableCarriesNoRecordState) {
  StreamTable t;
  t.Create({.Blobs = false, .Indexes = false});
  const std::vector<uint8_t> empty = t.Save();
  // An empty table writes a record count of zero and nothing of the record state.
  EXPECT_EQ(Int64At(empty, kVMS1RecordCountOffset), 0);
  StreamTable loaded;
  ASSERT_EQ(loaded.Load(empty), 0);
  EXPECT_EQ(loaded.Table().InternalGetRecordCount(), 0u);
  EXPECT_EQ(Take(loaded.Table()), Take(t.Table()));

  // One record adds the state (13 bytes and a bitmap of one byte for 8 slots) and the record.
  t.Insert(1, std::string("one"));
  const std::vector<uint8_t> one = t.Save();
  const size_t recordSize = static_cast<size_t>(t.Table().GetRecordBufferSize());
  // Worked sizes: the first record adds 13 bytes of state, one bitmap byte covering eight slots,
  // and the record buffer itself.
  EXPECT_EQ(one.size(), empty.size() + 13 + 1 + recordSize);
}

TEST(MemTableStream, NullBlobKeepsItsSlotBytesAndHasNoEntry) {
  StreamTable t;
  t.Create();
  // With one record and both BLOBs null, no entry is written, so the record ends the stream.
  t.Insert(1, std::string("a"));  // DOC and NOTE null: slots filled with 0xA5
  const std::vector<uint8_t> data = t.Save();
  const size_t recordSize = static_cast<size_t>(t.Table().GetRecordBufferSize());
  const size_t docOffset =
      static_cast<size_t>(t.Table().FieldDefs()->GetDef(stream_test::kDoc)->MemoryOffset);
  // The record is the last thing in the stream: no entry follows it.
  const size_t record = data.size() - recordSize;
  // A null BLOB field is saved with its slot bytes as they are, eight bytes of 0xA5, rather than
  // as a stream position.
  EXPECT_EQ(LoadLE64(data.data() + record + docOffset), 0xA5A5A5A5A5A5A5A5u);
  StreamTable loaded;
  ASSERT_EQ(loaded.Load(data), 0);
  EXPECT_EQ(Take(loaded.Table()), Take(t.Table()));
}

TEST(MemTableStream, BlobEntriesFollowTheirRecord) {
  StreamTable t;
  t.Create();
  t.Insert(1, std::string("a"), std::string("hello"), std::string("xy"));
  const std::vector<uint8_t> data = t.Save();
  const TVLMFieldDefs& fields = *t.Table().FieldDefs();
  const size_t recordSize = static_cast<size_t>(t.Table().GetRecordBufferSize());
  // NOTE is compressed: its entry holds the chain the engine wrote for "xy".
  const uint32_t noteHandle =
      LoadLE32(t.Buffer.data() + fields.GetDef(stream_test::kNote)->MemoryOffset);
  // The NOTE entry's data length is the size the block chain reports, minus the block's data
  // offset.
  const size_t noteLength = BLOBValues().Get(noteHandle, 1).Size - kVLMBLOBBlockDataOffset;
  // Working back from the end: the NOTE entry takes 20 + noteLength bytes, the DOC entry takes 20
  // + 5, and the record comes before both. Each entry's 20 bytes are 12 block-header bytes plus an
  // 8-byte length.
  const size_t record = data.size() - (20 + 5) - (20 + noteLength) - recordSize;
  const size_t docEntry = record + recordSize;
  const size_t noteEntry = docEntry + 20 + 5;
  // Each BLOB field in the saved record holds the absolute stream position of its entry, not a
  // handle.
  EXPECT_EQ(
      Int64At(data, record + static_cast<size_t>(fields.GetDef(stream_test::kDoc)->MemoryOffset)),
      static_cast<int64_t>(docEntry));
  EXPECT_EQ(
      Int64At(data, record + static_cast<size_t>(fields.GetDef(stream_test::kNote)->MemoryOffset)),
      static_cast<int64_t>(noteEntry));
  // Entry: the block's 12 header bytes (size 5, block size 4096, no chain blocks: DOC is not
  // compressed), the data length, the data.
  EXPECT_EQ(LoadLE32(data.data() + docEntry), 5u);
  // DOC's block size is 4096, and its chain count is zero because DOC is not compressed.
  EXPECT_EQ(LoadLE32(data.data() + docEntry + 4), 4096u);
  EXPECT_EQ(LoadLE32(data.data() + docEntry + 8), 0u);
  EXPECT_EQ(Int64At(data, docEntry + 12), 5);
  EXPECT_EQ(std::string(data.begin() + static_cast<ptrdiff_t>(docEntry) + 20,
                        data.begin() + static_cast<ptrdiff_t>(docEntry) + 25),
            "hello");
  EXPECT_EQ(Int64At(data, noteEntry + 12), static_cast<int64_t>(noteLength));
}

TEST(MemTableStream, SavedInsideALargerStreamLoadsOnlyFromThere) {
  StreamTable source;
  Fill(source);
  TVLMMemoryStream larger;
  const std::vector<uint8_t> prefix(100, 0xEE);
  larger.WriteBuffer(prefix.data(), 100);
  // The table is saved at position 100, so the BLOB positions written in its records are counted
  // from the start of the larger stream.
  source.Table().SaveTableToStream(&source.Cursor, larger, acaNone, 0, 4096);
  const int64_t end = larger.GetPosition();

  StreamTable target;
  larger.SetPosition(100);
  ASSERT_EQ(CodeOf([&] { target.Table().LoadTableFromStream(&target.Cursor, larger); }), 0);
  // The load consumes exactly the saved bytes and leaves the stream at their end.
  EXPECT_EQ(larger.GetPosition(), end);
  EXPECT_EQ(Take(target.Table()), Take(source.Table()));

  // The same bytes at position 0 of another stream: the BLOB positions do not match.
  std::vector<uint8_t> moved = stream_test::Bytes(larger);
  moved.erase(moved.begin(), moved.begin() + 100);
  StreamTable elsewhere;
  // The target is given prior contents so the next checks can show a failed load keeps them.
  elsewhere.Create({.Blobs = false});
  const Snapshot previous = Take(elsewhere.Table());
  // Starting at position 0, each stored BLOB position points 100 bytes past its entry, so the load
  // fails with 10202.
  EXPECT_EQ(elsewhere.Load(moved), 10202);
  EXPECT_EQ(Take(elsewhere.Table()), previous);
}

TEST(MemTableStream, PeekLeavesTheStreamWhereItWas) {
  StreamTable t("peeked");
  Fill(t);
  auto stream = stream_test::StreamOf(t.Save(acaZLIB, 3));
  stream->SetPosition(0);
  const TVLMMemTableStreamHeader header = VLMPeekMemTableStreamHeader(*stream);
  // Peeking reads the header and restores the stream's position.
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(header.TableName, "peeked");
  EXPECT_EQ(header.RecordCount, 4);
  EXPECT_EQ(header.Algorithm, acaZLIB);
  // Level 3 is written as given; only level 0 is raised to 1.
  EXPECT_EQ(header.Level, 3);
  EXPECT_DOUBLE_EQ(header.Version, 4.2);

  std::vector<uint8_t> bad = stream_test::Bytes(*stream);
  bad[0] = 'X';
  auto badStream = stream_test::StreamOf(bad);
  badStream->SetPosition(0);
  // A wrong signature byte gives 10161, and the position is still restored to 0.
  EXPECT_EQ(CodeOf([&] { VLMPeekMemTableStreamHeader(*badStream); }), 10161);
  EXPECT_EQ(badStream->GetPosition(), 0);
}

}  // namespace
