// The CRC routines: the engine's CRC-32 form (start from the caller, no inversion), CRC-16/ARC,
// and their agreement with the catalogue's parametrised CRCs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "crypto/CRC.h"

namespace {

// Bit-at-a-time reference of a reflected CRC, for comparing the table-driven routines.
uint32_t BitwiseReflected(uint32_t crc, uint32_t poly, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
  }
  return crc;
}

}  // namespace

TEST(CRC, EngineFormOfCrc32) {
  EXPECT_EQ(CRC32(0, "abc", 3), 0xCA6598D0u);
  EXPECT_EQ(CRC32Update(0, "abc", 3), 0xCA6598D0u);
  // Catalogue: CRC-32/JAMCRC (init 0xFFFFFFFF, no xorout) and CRC-32/ISO-HDLC of "123456789".
  EXPECT_EQ(CRC32(0xFFFFFFFFu, "123456789", 9), 0x340BC6D9u);
  EXPECT_EQ(~CRC32(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
}

TEST(CRC, Crc16IsArc) {
  EXPECT_EQ(CRC16(0, "abc", 3), 0x9738);
  EXPECT_EQ(CRC16(0, "123456789", 9), 0xBB3D);  // catalogue check of CRC-16/ARC
}

TEST(CRC, NoBufferOrNoBytesReturnsTheStart) {
  EXPECT_EQ(CRC32(0x12345678u, nullptr, 10), 0x12345678u);
  EXPECT_EQ(CRC32(0x12345678u, "abc", 0), 0x12345678u);
  EXPECT_EQ(CRC32(0x12345678u, "abc", -5), 0x12345678u);
  EXPECT_EQ(CRC32Update(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(CRC16(0x1234, nullptr, 3), 0x1234);
  EXPECT_EQ(CRC16(0x1234, "abc", -1), 0x1234);
}

TEST(CRC, TableDrivenMatchesBitwiseAtEveryAlignmentAndLength) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t len : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 291}) {
      const uint8_t* p = data.data() + offset;
      const uint32_t start = static_cast<uint32_t>(rng());
      EXPECT_EQ(CRC32Update(start, p, len), BitwiseReflected(start, 0xEDB88320u, p, len));
      EXPECT_EQ(CRC16(static_cast<uint16_t>(start), p, static_cast<int32_t>(len)),
                BitwiseReflected(start & 0xFFFF, 0xA001u, p, len));
    }
  }
}

// Long runs (page images, BLOB blocks) take the folding path where the processor has it: every
// length around its block sizes and thresholds, at every alignment, from random start values.
TEST(CRC, LongRunsMatchBitwiseAtEveryAlignmentAndLength) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(9000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t len = 16; len <= 340; ++len) lengths.push_back(len);
  for (size_t len : {383, 384, 385, 511, 512, 513, 1000, 1024, 4095, 4096, 4097, 4100, 8191, 8192, 8979})
    lengths.push_back(len);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (const size_t len : lengths) {
      const uint8_t* p = data.data() + offset;
      const uint32_t start = offset == 0 ? 0u : offset == 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
      ASSERT_EQ(CRC32Update(start, p, len), BitwiseReflected(start, 0xEDB88320u, p, len))
          << "offset " << offset << " length " << len;
    }
  }
  // All zero and all one bytes (the folds' products of nothing, and of every bit).
  for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    const std::vector<uint8_t> same(4096, fill);
    for (const uint32_t start : {0u, 0xFFFFFFFFu, 0x80000001u})
      EXPECT_EQ(CRC32Update(start, same.data(), same.size()),
                BitwiseReflected(start, 0xEDB88320u, same.data(), same.size()));
  }
  // Split anywhere, a long run continues as one call.
  const uint32_t whole = CRC32Update(0x1234u, data.data(), 5000);
  for (size_t split = 0; split <= 5000; split += 97)
    EXPECT_EQ(CRC32Update(CRC32Update(0x1234u, data.data(), split), data.data() + split, 5000 - split),
              whole);
}

// Every route the processor allows (tables, folding in either encoding, on 256-bit registers)
// against the bitwise reference: every length up to past the fold thresholds and page sizes, at
// every alignment, continued from a split; the routes it does not allow are named, not silently
// passed.
TEST(CRC, EveryRouteMatchesBitwise) {
  std::mt19937 rng(23);
  std::vector<uint8_t> data(8300);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t len = 0; len <= 600; ++len) lengths.push_back(len);
  for (size_t len : {1023, 1024, 1040, 2048, 4095, 4096, 4112, 4116, 8191, 8192, 8283})
    lengths.push_back(len);
  int taken = 0;
  for (const TCRC32Route route : {TCRC32Route::Tables, TCRC32Route::Folded, TCRC32Route::FoldedVex,
                                  TCRC32Route::FoldedWide}) {
    if (!CRC32RouteAvailable(route)) {
      std::printf("route %d: not on this processor\n", static_cast<int>(route));
      continue;
    }
    ++taken;
    for (size_t offset = 0; offset < 16; ++offset) {
      for (const size_t len : lengths) {
        const uint8_t* p = data.data() + offset;
        const uint32_t start = static_cast<uint32_t>(rng());
        const uint32_t expected = BitwiseReflected(start, 0xEDB88320u, p, len);
        ASSERT_EQ(CRC32UpdateBy(route, start, p, len), expected)
            << "route " << static_cast<int>(route) << " offset " << offset << " length " << len;
        const size_t split = len / 3;
        ASSERT_EQ(
            CRC32UpdateBy(route, CRC32UpdateBy(route, start, p, split), p + split, len - split),
            expected)
            << "route " << static_cast<int>(route) << " offset " << offset << " length " << len
            << " split " << split;
      }
    }
    EXPECT_EQ(CRC32UpdateBy(route, 0x55u, nullptr, 0), 0x55u);
  }
  EXPECT_GE(taken, 1);
}

TEST(CRC, ContinuingFromAResultEqualsOneCall) {
  const char text[] = "The quick brown fox jumps over the lazy dog";
  const size_t n = sizeof text - 1;
  for (size_t split = 0; split <= n; split += 5)
    EXPECT_EQ(CRC32Update(CRC32Update(0, text, split), text + split, n - split), CRC32Update(0, text, n));
}

TEST(CRC, TablesComeFromThePolynomials) {
  EXPECT_EQ(CRC32Table()[0], 0u);
  EXPECT_EQ(CRC32Table()[1], 0x77073096u);
  EXPECT_EQ(CRC32Table()[128], 0xEDB88320u);
  EXPECT_EQ(CRC16Table()[1], 0xC0C1);
  EXPECT_EQ(CRC16Table()[128], 0xA001);
}
