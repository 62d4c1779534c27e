// The stored forms of compressed BLOBs, byte for byte: the 32-byte descriptor, the 20-byte block
// header, and a whole chain as the stream writes it.
#include <gtest/gtest.h>

#include "BLOBStreamTestSupport.h"

using namespace blob_test;

TEST(BLOBStreamFormat, DescriptorIs32LittleEndianBytes) {
  TVLMBLOBDescriptor d;
  d.BlockSize = 0x11223344;
  d.BlockCount = 0x0102030405060708;
  d.UncompressedSize = -2;
  d.StartPosition = 0x0A0B0C0D0E0F1011;
  d.CompressionAlgorithm = acaBZIP;
  d.CompressionLevel = 9;
  d.Reserved = {0xAB, 0xCD};
  const TVLMBLOBDescriptorBytes expected = {
      0x44, 0x33, 0x22, 0x11,                          // block size
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // block count
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // uncompressed size
      0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A,  // start position
      0x02, 0x09,                                      // algorithm, level
      0xAB, 0xCD};                                     // not used, kept
  EXPECT_EQ(BLOBDescriptorToBytes(d), expected);
  EXPECT_EQ(BLOBDescriptorFromBytes(expected), d);
  EXPECT_EQ(BLOBDescriptorToBytes(TVLMBLOBDescriptor{}), TVLMBLOBDescriptorBytes{});

  // An algorithm byte that names no algorithm is read as it is (the stream then refuses it).
  TVLMBLOBDescriptorBytes foreign = expected;
  foreign[28] = 0x07;
  EXPECT_EQ(static_cast<int>(BLOBDescriptorFromBytes(foreign).CompressionAlgorithm), 7);
  EXPECT_EQ(BLOBDescriptorToBytes(BLOBDescriptorFromBytes(foreign)), foreign);
}

TEST(BLOBStreamFormat, BlockHeaderIs20LittleEndianBytes) {
  TVLMCompressedStreamBlockHeader h;
  h.CompressedSize = 0x000001F4;
  h.UncompressedSize = 0x00100000;
  h.Checksum = 0xCA6598D0;
  h.BlockLength = 0x208;
  const TVLMCompressedBlockHeaderBytes expected = {0xF4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10,
                                                   0x00, 0xD0, 0x98, 0x65, 0xCA, 0x08, 0x02,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(BlockHeaderToBytes(h), expected);
  const TVLMCompressedStreamBlockHeader back = BlockHeaderFromBytes(expected);
  EXPECT_EQ(back.CompressedSize, h.CompressedSize);
  EXPECT_EQ(back.UncompressedSize, h.UncompressedSize);
  EXPECT_EQ(back.Checksum, h.Checksum);
  EXPECT_EQ(back.BlockLength, h.BlockLength);
}

TEST(BLOBStreamFormat, BlockSizeZeroMeansTheSizeByLevel) {
  const struct {
    uint8_t Level;
    uint32_t Size;
  } cases[] = {{0, 102400},  {1, 524288},  {2, 524288},  {3, 524288},  {4, 1048576}, {5, 1048576},
               {6, 1048576}, {7, 1572864}, {8, 1572864}, {9, 1572864}, {10, 1572864}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Level));
    EXPECT_EQ(GetBLOBBlockSizeByLevel(c.Level), c.Size);
    TVLMMemoryStream raw;
    TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, c.Level, 0), false, true);
    EXPECT_EQ(s.Descriptor().BlockSize, c.Size);
    EXPECT_EQ(s.BlockSize(), static_cast<int32_t>(c.Size));  // the copy block size
  }
  // A block size given is kept.
  TVLMMemoryStream raw;
  TVLMCompressedBLOBStream s(raw, NewDescriptor(acaZLIB, 5, 4096), false, true);
  EXPECT_EQ(s.Descriptor().BlockSize, 4096u);
  EXPECT_EQ(s.BlockSize(), 4096);

  // An existing chain whose descriptor says 0 is read in blocks of its level's size.
  TVLMMemoryStream stored;
  const Bytes data = compression_test::TextBytes(150000, 3);
  TVLMBLOBDescriptor d = StoreBLOB(stored, NewDescriptor(acaZLIB, 0, 0), data);
  ASSERT_EQ(d.BlockCount, 2);
  d.BlockSize = 0;
  TVLMCompressedBLOBStream existing(stored, d, false, false);
  EXPECT_EQ(existing.Descriptor().BlockSize, 102400u);
  EXPECT_EQ(ReadAll(existing), data);
}

// A chain written at start position 5 behind foreign bytes: each header where the previous block
// ends, its fields as documented, its data the front end's compression of the block's bytes, and
// nothing after the last block.
TEST(BLOBStreamFormat, ChainLayoutByteForByte) {
  const Bytes prefix = {'A', 'B', 'C', 'D', 'E'};
  const Bytes data = compression_test::TextBytes(2500, 7);
  TVLMMemoryStream raw;
  Fill(raw, prefix);
  const TVLMBLOBDescriptor d = StoreBLOB(raw, NewDescriptor(acaZLIB, 6, 1000, 5), data);
  EXPECT_EQ(d.BlockSize, 1000u);
  EXPECT_EQ(d.BlockCount, 3);
  EXPECT_EQ(d.UncompressedSize, 2500);
  EXPECT_EQ(d.StartPosition, 5);
  EXPECT_EQ(d.CompressionAlgorithm, acaZLIB);
  EXPECT_EQ(d.CompressionLevel, 6);

  const Bytes bytes = Contents(raw);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), prefix);
  size_t at = 5;
  const uint32_t sizes[] = {1000, 1000, 500};
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    const Bytes part(data.begin() + block * 1000, data.begin() + block * 1000 + sizes[block]);
    const compression_test::Output expected = compression_test::Compress(acaZLIB, 6, part);
    ASSERT_TRUE(expected.Ok);
    const uint32_t compressedSize = GetU32(bytes, at);
    EXPECT_EQ(compressedSize, static_cast<uint32_t>(expected.Size));
    EXPECT_EQ(GetU32(bytes, at + 4), sizes[block]);
    EXPECT_EQ(GetU32(bytes, at + 8), CRC32(0, part.data(), sizes[block]));
    EXPECT_EQ(GetI64(bytes, at + 12), 20 + int64_t{compressedSize});
    ASSERT_LE(at + 20 + compressedSize, bytes.size());
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 20),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 20 + compressedSize)),
              expected.ToBytes());
    at += 20 + compressedSize;
  }
  EXPECT_EQ(at, bytes.size());
}
