// The coder library's small routines: text blocks, bits, buffers, seeding and the self-test
// input; and the two forms of the SHA-1 compression.
#include <gtest/gtest.h>

#include <random>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"
#include "crypto/SHACompress.h"
#include "crypto/TextBlocks.h"

// InsertCR puts CRLF after every full line of the given width, including the last one when the
// text ends exactly on a line: "abcdefgh" at width 4 gives two lines, each followed by CRLF. Text
// no longer than the width, or a width of 0, comes back unchanged. DeleteCR drops every CR and LF
// wherever it stands.
TEST(TextBlocks, InsertCRBreaksAfterEveryFullLine) {
  EXPECT_EQ(InsertCR("abcdefghij", 4), "abcd\r\nefgh\r\nij");
  EXPECT_EQ(InsertCR("abcdefgh", 4), "abcd\r\nefgh\r\n");
  EXPECT_EQ(InsertCR("abcd", 4), "abcd");  // not shorter than the text: unchanged
  EXPECT_EQ(InsertCR("abcd", 0), "abcd");
  EXPECT_EQ(DeleteCR("ab\r\ncd\ne\rf"), "abcdef");
  EXPECT_EQ(DeleteCR(InsertCR("abcdefghij", 3)), "abcdefghij");
}

// RemoveBlocks keeps only text that follows a begin marker, even when no end marker closes it
// ("<cd" still yields "cd"). With markers given but never found, the result is empty; with both
// markers empty, the text is returned whole.
TEST(TextBlocks, InsertAndRemoveBlocksAreInverse) {
  EXPECT_EQ(InsertBlocks("abcdefg", "<", ">", 3), "<abc><def><g>");
  EXPECT_EQ(InsertBlocks("abc", "<", ">", 3), "abc");
  EXPECT_EQ(RemoveBlocks("<abc><def><g>", "<", ">"), "abcdefg");
  EXPECT_EQ(RemoveBlocks("junk<ab>more<cd", "<", ">"), "abcd");  // text outside blocks dropped
  EXPECT_EQ(RemoveBlocks("ab>cd>", "", ">"), "abcd");
  EXPECT_EQ(RemoveBlocks("no markers", "", ""), "no markers");
  EXPECT_EQ(RemoveBlocks("no markers", "<", ">"), "");
}

// The prefix is cut only up to the first underscore, so "THash_CRC16_CCITT" keeps "CRC16_CCITT". A
// name with no underscore is returned whole.
TEST(TextBlocks, ShortClassNames) {
  EXPECT_EQ(GetShortClassName("THash_MD5"), "MD5");
  EXPECT_EQ(GetShortClassName("THash_CRC16_CCITT"), "CRC16_CCITT");
  EXPECT_EQ(GetShortClassName("TChecksum"), "TChecksum");
}

TEST(BitOps, RotationsSwapsAndBitIndexes) {
  EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(ROR(0x00000003u, 1), 0x80000001u);
  EXPECT_EQ(ROL(0x12345678u, 32), 0x12345678u);
  // The expected values fit rotate-then-add and rotate-then-subtract: 1 rotated left by 4 is 16,
  // plus 5 gives 21; 16 rotated right by 4 is 1, minus 1 gives 0.
  EXPECT_EQ(ROLADD(1u, 5u, 4), 21u);
  EXPECT_EQ(RORSUB(16u, 1u, 4), 0u);
  EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBits(0x00000001u), 0x80000000u);
  EXPECT_EQ(SwapBits(0x0000000Fu), 0xF0000000u);
  // LSBit(0) and LSBit(1) would both give 0, so a zero input cannot be told apart by this result
  // alone. OneBit gives an index only when exactly one bit is set, and 0 otherwise.
  EXPECT_EQ(LSBit(0), 0);
  EXPECT_EQ(LSBit(0x50), 4);
  EXPECT_EQ(MSBit(0x50), 6);
  EXPECT_EQ(OneBit(0x40), 6);
  EXPECT_EQ(OneBit(0x41), 0);
  uint32_t words[3] = {0x01020304u, 0xAABBCCDDu, 0};
  SwapIntegerBuffer(words, words, 3);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);
}

TEST(Buffers, CompareXorAndRandomXor) {
  // MemCompare returns the difference of the first unequal bytes, read as unsigned: 0x01 - 0xFF =
  // -254.
  EXPECT_EQ(MemCompare("abc", "abc", 3), 0);
  EXPECT_EQ(MemCompare("abd", "abc", 3), 1);
  EXPECT_EQ(MemCompare("\x01", "\xFF", 1), 1 - 255);
  uint8_t a[19];
  uint8_t b[19];
  uint8_t d[19];
  for (int i = 0; i < 19; ++i) {
    a[i] = static_cast<uint8_t>(i * 13);
    b[i] = static_cast<uint8_t>(255 - i);
  }
  // 19 bytes is not a multiple of a word, so the tail handling is exercised. The second call
  // checks that the destination may be one of the inputs.
  XORBuffers(a, b, 19, d);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(d[i], a[i] ^ b[i]);
  XORBuffers(a, b, 19, a);  // in place
  EXPECT_EQ(0, MemCompare(a, d, 19));

  // seed 0x12345678 over FF 00 41 80 7F (values worked out from the definition).
  uint8_t buffer[5] = {0xFF, 0x00, 0x41, 0x80, 0x7F};
  // The expected bytes depend entirely on the generator seeded by 0x12345678, so any change to
  // RndXORBuffer shows up here.
  RndXORBuffer(0x12345678u, buffer, 5);
  const uint8_t expected[5] = {0x43, 0xEB, 0xF3, 0x49, 0xEE};
  EXPECT_EQ(0, MemCompare(buffer, expected, 5));
  RndXORBuffer(1, nullptr, 5);  // no buffer: nothing happens
}

TEST(Buffers, SelfTestInputAndTableCheck) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(GetTestVector()), 32), "Sowbrook: hash & cipher selftest");
  EXPECT_TRUE(InitTestIsOk());
  EXPECT_GE(CPUType(), 3);
  EXPECT_GT(PerfFreq(), 0.0);
}

// The processor-specific SHA-1 path (where present) and the portable one agree.
TEST(SHACompress, BothSha1FormsAgree) {
  // The fixed seed makes any failing round reproducible. Both state arrays start equal, so any
  // difference comes from the two compression routines.
  std::mt19937 rng(99);
  for (int round = 0; round < 50; ++round) {
    uint8_t block[64];
    for (auto& v : block) v = static_cast<uint8_t>(rng());
    uint32_t a[5];
    for (auto& v : a) v = rng();
    uint32_t b[5];
    std::copy(a, a + 5, b);
    sha::Compress1(a, block);
    sha::Compress1Portable(b, block);
    EXPECT_TRUE(std::equal(a, a + 5, b)) << "round " << round;
  }
}
