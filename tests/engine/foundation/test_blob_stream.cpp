// TVLMCompressedBLOBStream: reads at any position, appending writes, resizing, pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "BLOBStreamTestSupport.h"
#include "ContainersTestSupport.h"

using namespace blob_test;
using compression_test::MixedBytes;
using compression_test::TextBytes;

namespace {

// Collects the uncompressed size of each block header in chain order, so a test can compare the
// whole block layout as one vector.
std::vector<uint32_t> BlockSizes(const TVLMCompressedBLOBStream& s) {
  std::vector<uint32_t> sizes;
  for (int64_t i = 0; i < s.BlockHeaders().ItemCount(); ++i)
    sizes.push_back(s.BlockHeaders().Header(i).UncompressedSize);
  return sizes;
}

// Opens a second stream over the same raw stream from the descriptor alone, with false as the last
// argument where StoreBLOB passes true for a new BLOB. Its reads prove that the descriptor is
// enough to find and decode the chain again; the invariants are checked right after the chain is
// loaded.
Bytes Reopened(TVLMMemoryStream& raw, const TVLMBLOBDescriptor& d) {
  TVLMCompressedBLOBStream s(raw, d, false, false);
  EXPECT_TRUE(s.CheckInvariants());
  return ReadAll(s);
}

struct AlgorithmCase {
  TVLMCompressionAlgorithm Algorithm;
  uint8_t Level;
};
// Four algorithm and level pairs: zlib at its lowest and highest level, bzip2 and PPM, each run
// through the same scenario by the tests that loop over it.
const AlgorithmCase kAlgorithms[] = {{acaZLIB, 1}, {acaZLIB, 9}, {acaBZIP, 1}, {acaPPM, 2}};

}  // namespace

TEST(BLOBStream, LevelFiveBlobOf2500000BytesMakesThreeBlocks) {
  const Bytes data = TextBytes(2500000, 11);
  TVLMMemoryStream raw;
  TVLMBLOBDescriptor d;
  {
    // A block size of 0 lets the stream choose one; at level five it becomes 1048576, as the
    // descriptor check below shows.
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 5, 0), false, true);
    // Pieces that end inside blocks, so that the last block is rewritten on the way.
    for (size_t at = 0; at < data.size(); at += 700001) {
      // The pieces are 700001, 700001, 700001 and 399997 bytes. The first ends inside block 0,
      // which is therefore stored partly full and rewritten by the next piece.
      const auto n = static_cast<int32_t>(std::min<size_t>(700001, data.size() - at));
      ASSERT_EQ(s.Write(data.data() + at, n), n);
    }
    // 2500000 minus two full blocks of 1048576 (2097152) leaves 402848 for the third block.
    EXPECT_EQ(BlockSizes(s), (std::vector<uint32_t>{1048576, 1048576, 402848}));
    EXPECT_TRUE(s.CheckInvariants());
    d = s.Descriptor();
  }
  EXPECT_EQ(d.BlockSize, 1048576u);
  EXPECT_EQ(d.BlockCount, 3);
  EXPECT_EQ(d.UncompressedSize, 2500000);
  EXPECT_EQ(Reopened(raw, d), data);
}

TEST(BLOBStream, RoundTripsWithEveryAlgorithm) {
  // 5000 bytes in 1024-byte blocks are four full blocks plus 904 bytes, hence five blocks for
  // every algorithm.
  const Bytes data = MixedBytes(5000, 3);
  for (const auto& c : kAlgorithms) {
    SCOPED_TRACE(compression_test::AlgorithmName(c.Algorithm));
    TVLMMemoryStream raw;
    const TVLMBLOBDescriptor d = StoreBLOB(raw, NewDescriptor(c.Algorithm, c.Level, 1024), data);
    EXPECT_EQ(d.BlockCount, 5);
    EXPECT_EQ(Reopened(raw, d), data);
  }
}

// The engine stream's block copies work on a BLOB in both directions.
TEST(BLOBStream, CopiesInAndOutLikeAnyEngineStream) {
  const Bytes data = MixedBytes(3000, 8);
  TVLMMemoryStream source;
  Fill(source, data);
  TVLMMemoryStream raw;
  // 3000 bytes in blocks of 1000 make exactly three full blocks.
  TVLMCompressedBLOBStream in(raw, NewDescriptor(acaZLIB, 1, 1000), false, true);
  in.LoadFromStream(source);
  EXPECT_EQ(in.Descriptor().BlockCount, 3);
  EXPECT_EQ(ReadAll(in), data);

  // A second stream reads the chain through the first one's descriptor while the first is still
  // open on the same raw stream.
  TVLMCompressedBLOBStream out(raw, in.Descriptor(), false, false);
  TVLMMemoryStream dest;
  out.SaveToStream(dest);
  EXPECT_EQ(Contents(dest), data);
}

TEST(BLOBStream, ReadsAtAnyPositionAcrossBlocks) {
  const Bytes data = MixedBytes(1050, 5);
  TVLMMemoryStream raw;
  const TVLMBLOBDescriptor d = StoreBLOB(raw, NewDescriptor(acaZLIB, 1, 100), data);
  TVLMCompressedBLOBStream s(raw, d, false, false);
  // The chain holds 11 blocks of 100 bytes, the last one holding 50. Expected counts are clamped
  // at the size; for example, 7 plus 5000 gives 1050 minus 7, which is 1043. A read at or past the
  // end, or one with a count of 0 or -1, moves nothing and leaves the position where the seek put
  // it.
  const struct {
    int64_t Position;
    int32_t Count;
    int32_t Expected;
  } cases[] = {
      {0, 1, 1},       {99, 2, 2},      {100, 100, 100}, {150, 300, 300},
      {0, 1050, 1050}, {7, 5000, 1043}, {1000, 100, 50}, {1049, 5, 1},
      {1050, 10, 0},   {2000, 1, 0},    {5, 0, 0},       {5, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Position << "+" << c.Count);
    // At least one byte, so data() points into a buffer even for the counts 0 and -1.
    Bytes out(static_cast<size_t>(std::max(c.Count, 1)), 0xEE);
    ASSERT_EQ(s.Seek(c.Position, soBeginning), c.Position);
    ASSERT_EQ(s.Read(out.data(), c.Count), c.Expected);
    EXPECT_EQ(s.Position(), c.Position + c.Expected);
    // Clamping at 1050 keeps the iterator inside the vector for the position 2000.
    const auto from = data.begin() + std::min<int64_t>(c.Position, 1050);
    EXPECT_TRUE(std::equal(from, from + c.Expected, out.begin()));
  }
}

TEST(BLOBStream, SeekMovesThePositionWithoutTouchingTheRawStream) {
  const Bytes data = TextBytes(300, 1);
  TVLMMemoryStream raw;
  const TVLMBLOBDescriptor d = StoreBLOB(raw, NewDescriptor(acaZLIB, 1, 100), data);
  TVLMCompressedBLOBStream s(raw, d, false, false);
  // Any move of the raw position by the BLOB stream would show at the final check.
  raw.SetPosition(17);
  EXPECT_EQ(s.Seek(int64_t{120}, soBeginning), 120);
  EXPECT_EQ(s.Seek(int64_t{-20}, soCurrent), 100);
  EXPECT_EQ(s.Seek(int64_t{-1}, soEnd), 299);
  // A seek may land past the end, and a target below zero is clamped: 350 minus 400 ends at 0.
  EXPECT_EQ(s.Seek(int64_t{50}, soEnd), 350);
  EXPECT_EQ(s.Seek(int64_t{-400}, soCurrent), 0);
  EXPECT_EQ(s.Seek(int32_t{10}, soFromBeginning), 10);
  EXPECT_EQ(raw.Position(), 17);
}

// Appending to a partial last block rewrites that block in place; whole new blocks follow it.
TEST(BLOBStream, AppendRewritesTheLastPartialBlock) {
  const Bytes data = MixedBytes(280, 9);
  TVLMMemoryStream raw;
  TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 6, 100), false, true);
  ASSERT_EQ(s.Write(data.data(), 150), 150);
  EXPECT_EQ(BlockSizes(s), (std::vector<uint32_t>{100, 50}));
  const int64_t secondAt = s.BlockHeaders().Position(1);
  // The chain starts at 0, so block 1 begins right where block 0's length (its header plus its
  // data) ends.
  EXPECT_EQ(secondAt, s.BlockHeaders().Header(0).BlockLength);

  // The 30 bytes top up block 1 to 80. It is recompressed at the same position, and the raw stream
  // ends at its new end.
  ASSERT_EQ(s.Write(data.data() + 150, 30), 30);
  EXPECT_EQ(BlockSizes(s), (std::vector<uint32_t>{100, 80}));
  EXPECT_EQ(s.BlockHeaders().Position(1), secondAt);
  EXPECT_EQ(raw.Size(), secondAt + s.BlockHeaders().Header(1).BlockLength);

  // 20 bytes fill block 1, and the remaining 80 open block 2 right after it.
  ASSERT_EQ(s.Write(data.data() + 180, 100), 100);
  EXPECT_EQ(BlockSizes(s), (std::vector<uint32_t>{100, 100, 80}));
  EXPECT_EQ(s.BlockHeaders().Position(2), secondAt + s.BlockHeaders().Header(1).BlockLength);
  EXPECT_TRUE(s.CheckInvariants());
  EXPECT_EQ(s.Descriptor().BlockCount, 3);
  EXPECT_EQ(s.Descriptor().UncompressedSize, 280);
  EXPECT_EQ(ReadAll(s), data);
  EXPECT_EQ(Reopened(raw, s.Descriptor()), data);
}

TEST(BLOBStream, WriteBeforeTheEndWritesNothing) {
  const Bytes data = TextBytes(250, 2);
  const Bytes other = MixedBytes(50, 4);
  TVLMMemoryStream raw;
  TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 1, 100), false, true);
  Fill(s, data);
  const Bytes before = Contents(raw);

  s.Seek(int64_t{100}, soBeginning);
  // A compressed BLOB only grows at its end: a write at 100 of a 250-byte BLOB returns 0 and
  // leaves the raw bytes unchanged.
  EXPECT_EQ(s.Write(other.data(), 10), 0);
  s.Seek(int64_t{0}, soEnd);
  EXPECT_EQ(s.Write(other.data(), 0), 0);
  EXPECT_EQ(Contents(raw), before);
  EXPECT_EQ(s.GetSize(), 250);
  EXPECT_EQ(ReadAll(s), data);

  // Truncating first lets the write replace the tail.
  s.SetSize(100);
  // The position was 250 after the seek to the end; shrinking to 100 pulls it back to the new end.
  EXPECT_EQ(s.Position(), 100);
  EXPECT_EQ(s.Write(other.data(), 50), 50);
  Bytes expected(data.begin(), data.begin() + 100);
  expected.insert(expected.end(), other.begin(), other.end());
  EXPECT_EQ(ReadAll(s), expected);
  EXPECT_EQ(Reopened(raw, s.Descriptor()), expected);
}

// Growing reads back as zeros, also where the chain held other bytes before a shrink: a cut
// inside a block and a cut at a block boundary (which leaves the raw bytes behind the chain).
TEST(BLOBStream, SetSizeGrowsWithZerosShrinksAndGrowsAgain) {
  for (const auto& c : kAlgorithms) {
    SCOPED_TRACE(compression_test::AlgorithmName(c.Algorithm));
    Bytes model = MixedBytes(250, 6);
    TVLMMemoryStream raw;
    TVLMCompressedBLOBStream s(raw, NewDescriptor(c.Algorithm, c.Level, 100), false, true);
    Fill(s, model);
    s.Seek(int64_t{40}, soBeginning);
    // Keeps the model in step by zero-filling growth. It checks the expected block count, which is
    // the size rounded up to whole blocks of 100 (for example, 420 needs five blocks and 200 needs
    // two).
    const auto resize = [&](int64_t n) {
      s.SetSize(n);
      model.resize(static_cast<size_t>(n), 0);
      ASSERT_TRUE(s.CheckInvariants());
      ASSERT_EQ(s.GetSize(), n);
      ASSERT_EQ(s.Descriptor().UncompressedSize, n);
      ASSERT_EQ(s.Descriptor().BlockCount, (n + 99) / 100);
    };
    resize(420);
    EXPECT_EQ(s.Position(), 40);  // growing keeps the position
    resize(130);
    resize(300);
    resize(200);  // a block boundary
    resize(260);
    resize(0);
    EXPECT_EQ(s.Position(), 0);  // a position past the new size moves to it
    resize(90);
    s.Seek(int64_t{0}, soEnd);
    resize(50);
    EXPECT_EQ(s.Position(), 50);
    // A write past the end fills the gap with zeros first.
    const Bytes tail = TextBytes(30, 8);
    // The BLOB is 50 bytes long here. Bytes 50 to 174 become zeros, the tail takes 175 to 204, and
    // the position ends at 205.
    s.Seek(int64_t{175}, soBeginning);
    ASSERT_EQ(s.Write(tail.data(), 30), 30);
    model.resize(175, 0);
    model.insert(model.end(), tail.begin(), tail.end());
    EXPECT_EQ(s.Position(), 205);
    EXPECT_TRUE(s.CheckInvariants());
    EXPECT_EQ(ReadAll(s), model);
    EXPECT_EQ(Reopened(raw, s.Descriptor()), model);
  }
}

// Random reads, appends, writes before the end, writes past the end, resizes and reopenings,
// checked against a byte vector after each step.
TEST(BLOBStream, ModelBasedOperations) {
  // The seed appears in every trace, so that a failing step can be replayed.
  const uint32_t seed = containers_test::ModelSeed(20240917);
  std::mt19937 rng(seed);
  const auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  const Bytes source = MixedBytes(4000, seed);
  Bytes model;
  TVLMMemoryStream raw;
  // Three marker bytes lie before the start position 3. Blocks of 64 bytes make block boundaries
  // frequent.
  Fill(raw, Bytes(3, 0x5A));
  auto stream = std::make_unique<TVLMCompressedBLOBStream>(raw, NewDescriptor(acaZLIB, 1, 64, 3),
                                                           false, true);
  for (int step = 0; step < 250; ++step) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
    TVLMCompressedBLOBStream& s = *stream;
    const auto size = static_cast<int64_t>(model.size());
    // Appends take two of the six choices, so the BLOB tends to grow over the run.
    switch (pick(0, 5)) {
      case 0: {  // read anywhere
        // Positions up to 10 past the end are drawn. The expected count is the bytes left after
        // the position, clamped to between 0 and count; for example, a size of 100 read at 105
        // gives 0.
        const int64_t at = pick(0, size + 10);
        const auto count = static_cast<int32_t>(pick(0, 300));
        Bytes out(static_cast<size_t>(count) + 1);
        s.Seek(at, soBeginning);
        const int32_t got = s.Read(out.data(), count);
        const int64_t expected = std::clamp<int64_t>(size - at, 0, count);
        ASSERT_EQ(got, expected);
        // min(at, size) keeps the model iterator in range for reads past the end.
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, model.begin() + std::min(at, size)));
        break;
      }
      case 1:
      case 2: {  // append, possibly after a gap
        // One draw in four leaves a gap of 1 to 150 zero bytes before the written bytes. from plus
        // count stays below 3200, inside the 4000-byte source.
        const int64_t at = pick(0, 3) == 0 ? size + pick(1, 150) : size;
        const auto count = static_cast<int32_t>(pick(1, 200));
        const size_t from = static_cast<size_t>(pick(0, 3000));
        s.Seek(at, soBeginning);
        ASSERT_EQ(s.Write(source.data() + from, count), count);
        // at is never below size here, so the resize only zero-fills the gap.
        model.resize(static_cast<size_t>(at), 0);
        model.insert(model.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                     source.begin() + static_cast<std::ptrdiff_t>(from) + count);
        break;
      }
      case 3: {  // before the end: nothing
        // With an empty model there is no position before the end, and pick(0, -1) would be an
        // invalid range.
        if (size == 0) break;
        s.Seek(pick(0, size - 1), soBeginning);
        ASSERT_EQ(s.Write(source.data(), 10), 0);
        break;
      }
      case 4: {  // resize
        const int64_t n = pick(0, size + 200);
        s.SetSize(n);
        model.resize(static_cast<size_t>(n), 0);
        break;
      }
      case 5: {  // reopen from the stored descriptor
        const TVLMBLOBDescriptor d = s.Descriptor();
        // The old stream is destroyed once the new one is assigned, so the reference s must not be
        // used after this case; the checks below go through stream.
        stream = std::make_unique<TVLMCompressedBLOBStream>(raw, d, false, false);
        break;
      }
    }
    ASSERT_TRUE(stream->CheckInvariants());
    // The size is compared after every step, including the reads and the refused writes, which
    // must leave it unchanged.
    ASSERT_EQ(stream->GetSize(), static_cast<int64_t>(model.size()));
  }
  EXPECT_EQ(ReadAll(*stream), model);
  EXPECT_EQ(Contents(raw)[0], 0x5A);  // the bytes before the start are never touched
}

TEST(BLOBStream, CompressionRateFromTheBlockHeaders) {
  TVLMMemoryStream raw;
  TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 9, 4096), false, true);
  // With no blocks stored, the rate is 0.
  EXPECT_EQ(s.GetCompressionRate(), 0);  // empty
  Fill(s, TextBytes(10000, 12));
  int64_t compressed = 0;
  // 10000 bytes in 4096-byte blocks make three blocks: 4096, 4096 and 1808 bytes.
  for (int64_t i = 0; i < 3; ++i) compressed += s.BlockHeaders().Header(i).CompressedSize;
  EXPECT_DOUBLE_EQ(s.GetCompressionRate(),
                   (1.0 - static_cast<double>(compressed) / 10000.0) * 100.0);
  EXPECT_GT(s.GetCompressionRate(), 50);
  EXPECT_EQ(s.GetCompressedSize(), raw.Size());
  // Each block costs its compressed bytes plus a 20-byte header, and nothing else is stored.
  EXPECT_EQ(raw.Size(), compressed + 3 * 20);
}

// acaNone: the raw stream holds the BLOB's bytes at the start position, written anywhere.
TEST(BLOBStream, PassThroughKeepsTheBytesAsTheyAre) {
  const Bytes data = TextBytes(500, 13);
  TVLMMemoryStream raw;
  Fill(raw, Bytes{1, 2, 3});
  TVLMBLOBDescriptor d = NewDescriptor(acaNone, 0, 0, 3);
  {
    // With no compression there are no block headers, the block size of 0 is left unused, and
    // writes before the end go straight into the raw bytes.
    TVLMCompressedBLOBStream s(raw, d, false, true);
    Fill(s, data);
    EXPECT_EQ(s.GetCompressionRate(), 0);
    EXPECT_EQ(s.BlockHeaders().ItemCount(), 0);
    s.Seek(int64_t{10}, soBeginning);
    // The BLOB offset 10 is raw offset 13, behind the three leading bytes.
    ASSERT_EQ(s.Write("xyz", 3), 3);  // before the end: written
    EXPECT_EQ(s.Position(), 13);
    s.SetSize(400);
    EXPECT_TRUE(s.CheckInvariants());
    d = s.Descriptor();
  }
  Bytes expected = {1, 2, 3};
  expected.insert(expected.end(), data.begin(), data.begin() + 400);
  std::memcpy(expected.data() + 13, "xyz", 3);
  // The raw stream shrank with the BLOB to 3 plus 400 bytes.
  EXPECT_EQ(Contents(raw), expected);
  EXPECT_EQ(d.UncompressedSize, 400);
  EXPECT_EQ(Reopened(raw, d), Bytes(expected.begin() + 3, expected.end()));

  // The raw stream must hold the descriptor's size unless a short one is tolerated.
  d.UncompressedSize = 450;
  // Opening needs the start plus the size, 3 plus 450, which is 453 raw bytes, but only 403 exist.
  containers_test::ExpectVLMError([&] { TVLMCompressedBLOBStream s(raw, d, false, false); }, 10081,
                                  "Stream size = 403 too small. Should be at least = 453");
  // When a short raw stream is tolerated, the stream keeps the descriptor's size of 450, and a
  // read delivers only the 400 bytes the raw stream holds.
  TVLMCompressedBLOBStream s(raw, d, true, false);
  EXPECT_EQ(s.GetSize(), 450);
  Bytes out(450);
  EXPECT_EQ(s.Read(out.data(), 450), 400);

  // Without the flag a raw stream that comes short while reading is an error.
  d.UncompressedSize = 400;
  TVLMCompressedBLOBStream strict(raw, d, false, false);
  raw.SetSize(300);
  // The requested 450 is clamped to the BLOB size of 400 before reading, which is the ReadSize the
  // message reports.
  containers_test::ExpectVLMError([&] { strict.Read(out.data(), 450); }, 10090,
                                  "Cannot read from stream. ReadSize = 400");
}
