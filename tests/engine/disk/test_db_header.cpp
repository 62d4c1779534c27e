// The header record byte by byte, the layout's offsets and the page-type names. Expected bytes
// are written out by hand from the header's byte table, never taken from our own encoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/VLMDBHeader.h"
#include "engine/foundation/VLMCrypto.h"
#include "tests/support/EngineErrors.h"

namespace {

using test_support::CodeOf;

// One expected slice of the encoded header: a name for the failure trace, where the slice starts
// and the bytes it must hold.
struct FieldCase {
  const char* Name;
  int32_t Offset;
  std::vector<uint8_t> Bytes;
};

// Each multi-byte field gets distinct bytes, so a field written at the wrong offset or in the
// wrong byte order shows up. The CRC is the same constant the checksum test expects for
// "123456789"; it is only stored here and never recomputed.
TVLMDBHeader SampleHeader() {
  TVLMDBHeader h;
  h.PageSize = 4096;
  h.ExtentPageCount = 8;
  h.PageCount = 0x01020304;
  h.ChangeCounter = 0xA0B0C0D0;
  for (int i = 0; i < kVLMCryptoHeaderRandomBytes; ++i)
    h.CryptoHeader.RandomData[i] = static_cast<uint8_t>(i);
  h.CryptoHeader.CRC = 0x2DFD2D88;
  h.CryptoHeader.CryptoAlgorithm = craBlowfish;
  h.CryptoHeader.CryptoMode = acmCTS;
  h.CryptoHeader.PasswordFlag = 1;
  return h;
}

TEST(DBHeader, EncodesEveryFieldAtItsOffset) {
  // Little-endian throughout. For example, HeaderSize 294 is 0x0126, which gives 26 01, and
  // PageCount 0x01020304 gives 04 03 02 01. The Version slot holds the eight bytes of the IEEE-754
  // double 4.2. The random bytes run from 26 to 281, so byte i (0 to 255) sits at 26 + i. Blowfish
  // is stored as 3 and CTS as 0.
  const std::vector<FieldCase> cases = {
      {"Signature", 0, {'V', 'M', 'S', '2'}},
      {"HeaderSize 294", 4, {0x26, 0x01}},
      {"Version 4.2", 6, {0xcd, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0x10, 0x40}},
      {"PageSize 4096", 14, {0x00, 0x10}},
      {"ExtentPageCount 8", 16, {0x08, 0x00}},
      {"PageCount", 18, {0x04, 0x03, 0x02, 0x01}},
      {"ChangeCounter", 22, {0xD0, 0xC0, 0xB0, 0xA0}},
      {"first random bytes", 26, {0x00, 0x01, 0x02}},
      {"last random byte", 281, {0xFF}},
      {"CRC", 282, {0x88, 0x2D, 0xFD, 0x2D}},
      {"algorithm, mode, password flag", 286, {3, 0, 1}},
      {"reserved", 289, {0, 0, 0, 0, 0}},
  };
  const auto bytes = SampleHeader().Encode();
  // Encode yields exactly kDBHeaderSize bytes, so each slice below stays in bounds.
  ASSERT_EQ(bytes.size(), 294u);
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + c.Offset,
                                   bytes.begin() + c.Offset + static_cast<int32_t>(c.Bytes.size())),
              c.Bytes);
  }
}

TEST(DBHeader, DecodesHandWrittenBytes) {
  std::vector<uint8_t> bytes(294, 0);
  // These 26 bytes fill offsets 0 to 25. PageSize is 00 04, read as 0x0400 = 1024. ExtentPageCount
  // is 04 00 = 4, PageCount is 09 00 00 00 = 9 and ChangeCounter is 07 00 00 00 = 7.
  const uint8_t fields[] = {'V', 'M', 'S', '2', 0x26, 0x01, 0xcd, 0xcc, 0xcc, 0xcc, 0xcc,
                            0xcc, 0x10, 0x40, 0x00, 0x04, 0x04, 0x00, 0x09, 0x00, 0x00,
                            0x00, 0x07, 0x00, 0x00, 0x00};
  std::memcpy(bytes.data(), fields, sizeof fields);
  // Algorithm byte 1 decodes to craRijndael_128 and mode byte 2 to acmCFB. The rest of the crypto
  // area stays zero.
  bytes[286] = 1;
  bytes[287] = 2;
  const TVLMDBHeader h = TVLMDBHeader::Decode(bytes.data());
  EXPECT_TRUE(h.HasSignature());
  EXPECT_EQ(h.HeaderSize, 294);
  EXPECT_EQ(h.Version, 4.2);
  EXPECT_EQ(h.PageSize, 1024);
  EXPECT_EQ(h.ExtentPageCount, 4);
  EXPECT_EQ(h.PageCount, 9u);
  EXPECT_EQ(h.ChangeCounter, 7u);
  EXPECT_EQ(h.CryptoHeader.CryptoAlgorithm, craRijndael_128);
  EXPECT_EQ(h.CryptoHeader.CryptoMode, acmCFB);
  // Round trip of the sample, so every field in SampleHeader survives Decode followed by Encode.
  EXPECT_EQ(TVLMDBHeader::Decode(SampleHeader().Encode().data()).Encode(), SampleHeader().Encode());
}

// A commit writes the counter's four bytes into the header bytes it read: that is the header's
// encoding only while Encode gives any bytes Decode took back unchanged. Every byte value at
// every offset (bytes no field check accepts included: NaN versions, unknown algorithms and
// modes), and a counter changed in the decoded header shows in those four bytes alone.
TEST(DBHeader, AnyBytesDecodeToAHeaderThatEncodesBackToThem) {
  // There are 258 samples: 256 patterned ones, then the NaN version, then the plain sample.
  std::vector<std::array<uint8_t, kDBHeaderSize>> samples;
  for (int value = 0; value < 256; ++value) {
    std::array<uint8_t, kDBHeaderSize> bytes{};
    for (int i = 0; i < kDBHeaderSize; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value + i * 37);
    samples.push_back(bytes);
  }
  std::array<uint8_t, kDBHeaderSize> nanVersion = SampleHeader().Encode();
  const uint8_t signalingNaN[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x7F};
  // Offset 6 is the Version field, so the double read back is a signaling NaN. Its bits must still
  // be re-emitted exactly.
  std::memcpy(nanVersion.data() + 6, signalingNaN, sizeof signalingNaN);
  samples.push_back(nanVersion);
  samples.push_back(SampleHeader().Encode());
  for (const auto& bytes : samples) {
    SCOPED_TRACE(static_cast<int>(bytes[0]));
    TVLMDBHeader header = TVLMDBHeader::Decode(bytes.data());
    ASSERT_EQ(header.Encode(), bytes);
    // Adding 0x01010101 changes each of the four counter bytes. A counter encoded anywhere but
    // offsets 22 to 25 would therefore fail the comparison.
    header.ChangeCounter += 0x01010101u;
    auto patched = bytes;
    const uint32_t counter = header.ChangeCounter;
    for (int i = 0; i < 4; ++i)
      patched[static_cast<size_t>(22 + i)] = static_cast<uint8_t>(counter >> (8 * i));
    EXPECT_EQ(header.Encode(), patched);
  }
}

TEST(DBHeader, ANewPlainHeaderHasOnlyTheAlgorithmByteInItsCryptoHeader) {
  TVLMDBHeader h;
  h.PageSize = 4096;
  h.ExtentPageCount = 8;
  const auto bytes = h.Encode();
  // Offsets 26 through 293 cover the random bytes, CRC, algorithm, mode, password flag and
  // reserved tail. All of them are zero, so the default algorithm encodes as 0.
  for (int i = 26; i < 294; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

// The crypto header's checksum: the reflected CRC-32 started at 0 with nothing inverted, which
// is zlib's CRC-32 started at all ones with its final inversion undone.
TEST(DBHeader, CryptoHeaderChecksumIsTheUninvertedCRC32) {
  const char text[] = "123456789";
  // The standard check input "123456789" pins the exact CRC variant, not just some 32-bit
  // checksum.
  EXPECT_EQ(VLMCountCRC(0, text, 9), 0x2DFD2D88u);
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  // zlib inverts the starting value on entry, so passing all ones makes its internal start 0. The
  // xor below removes its final inversion.
  const uLong zlibCrc = crc32(0xFFFFFFFFul, data.data(), static_cast<uInt>(data.size()));
  EXPECT_EQ(VLMCountCRC(0, data.data(), static_cast<int32_t>(data.size())),
            static_cast<uint32_t>(zlibCrc ^ 0xFFFFFFFFul));
}

TEST(DBHeader, VersionWindow) {
  struct Case {
    double Version;
    bool Opens;
    bool Found;  // by the header search, whose upper end is excluded
  };
  // The cases bracket the window from both sides. 1.2 is rejected while 1.299999 opens. At the
  // top, 100.00001 opens but the header search rejects it, and 100.1 fails both. A negative
  // version is rejected.
  const Case cases[] = {{1.2, false, false},      {1.299999, true, true}, {1.3, true, true},
                        {4.2, true, true},        {100.0, true, true},    {100.00001, true, false},
                        {100.1, false, false},    {-4.2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    TVLMDBHeader h;
    h.Version = c.Version;
    EXPECT_EQ(h.IsVersionAccepted(), c.Opens);
    // The search test is applied to the encoded bytes, so it checks the signature as well as the
    // version.
    EXPECT_EQ(VLMIsDBHeaderBytesValid(h.Encode().data()), c.Found);
  }
  TVLMDBHeader wrong;
  wrong.Signature = {'V', 'M', 'S', '1'};
  EXPECT_FALSE(VLMIsDBHeaderBytesValid(wrong.Encode().data()));
  wrong.Signature = {'V', '\0', 'S', '1'};
  // A signature byte that cannot be printed is shown as '?'.
  EXPECT_EQ(wrong.SignatureText(), "V?S1");
}

TEST(DBFileLayout, PageOffsetsFollowThePrefixTheHeaderAndTheLockArea) {
  struct Case {
    int64_t Prefix;
    uint16_t PageSize;
    int64_t PageNo;
    int64_t Offset;
  };
  // The page area starts at prefix + 298. That is the 294-byte header, its two-byte lock-area
  // length and the two default lock bytes. For example, prefix 1000 puts page 0 at 1298, and page
  // 3 of 1024 bytes after a 4096 prefix sits at 4096 + 298 + 3072.
  const Case cases[] = {{0, 4096, 0, 298},        {0, 4096, 1, 4394},
                        {0, 4096, 5, 298 + 5 * 4096}, {1000, 4096, 0, 1298},
                        {4096, 1024, 3, 4096 + 298 + 3 * 1024},
                        {0, 4096, 0x7FFFFFFF, 298 + int64_t{0x7FFFFFFF} * 4096}};
  for (const Case& c : cases) {
    TVLMDBFileLayout layout;
    layout.HeaderOffset = c.Prefix;
    layout.PageSize = c.PageSize;
    EXPECT_EQ(layout.PageOffset(c.PageNo), c.Offset) << c.Prefix << " " << c.PageNo;
    // The lock bytes are fixed at absolute offsets 296 and 297 in every case, even when a prefix
    // moves the header.
    EXPECT_EQ(layout.LockAreaStart(), 296) << "the lock bytes never move with the prefix";
    EXPECT_EQ(layout.LockAreaLengthOffset(), c.Prefix + 294);
  }
  EXPECT_EQ(kDBFreeSpaceLockOffset, 296);
  EXPECT_EQ(kDBTableListLockOffset, 297);
  TVLMDBFileLayout layout;
  layout.PageSize = 4096;
  // Negative page numbers raise 10471, and -7 shows it is not only -1.
  EXPECT_EQ(CodeOf([&] { layout.PageOffset(-1); }), 10471);
  EXPECT_EQ(CodeOf([&] { layout.PageOffset(-7); }), 10471);
  layout.HeaderOffset = INT64_MAX - 1000;
  // Adding the header, lock area and one 4096-byte page to INT64_MAX - 1000 passes INT64_MAX, so
  // 10472 is raised.
  EXPECT_EQ(CodeOf([&] { layout.PageOffset(1); }), 10472);
}

// Around the edges where the offset's sum could leave the int64 range: every answer is the exact
// sum (worked out in 128 bits here), and a sum beyond the range raises 10472 instead of wrapping.
TEST(DBFileLayout, PageOffsetsAreExactOrRaiseAtTheEdgesOfTheRange) {
  struct Case {
    int64_t Prefix;
    uint16_t HeaderSize;
    uint16_t LockAreaLength;
    uint16_t PageSize;
    int64_t PageNo;
  };
  // 2^48 leaves room for 65535 × 0x7FFFFFFF, which is just under 2^47, so both of the first cases
  // are exact.
  const int64_t big = int64_t{1} << 48;
  // Pairs sit on each side of the limit. (INT64_MAX - 298) / 4096 is the last page that fits, and
  // the next one overflows. Prefix INT64_MAX - 4096 - 298 lands exactly on INT64_MAX, while - 297
  // overflows by one. A prefix of -300 gives the in-range offset -2. PageSize 0 gives 1303 for any
  // page number.
  const Case cases[] = {
      {big - 1, 294, 2, 65535, 0x7FFFFFFF},        {big, 294, 2, 65535, 0x7FFFFFFF},
      {big - 1, 65535, 65535, 65535, 0x7FFFFFFF},  {0, 294, 2, 65535, int64_t{0x7FFFFFFF} + 1},
      {0, 294, 2, 65535, int64_t{1} << 40},        {0, 294, 2, 4096, (INT64_MAX - 298) / 4096},
      {0, 294, 2, 4096, (INT64_MAX - 298) / 4096 + 1}, {INT64_MAX - 4096 - 298, 294, 2, 4096, 1},
      {INT64_MAX - 4096 - 297, 294, 2, 4096, 1},   {-300, 294, 2, 4096, 0},
      {-300, 294, 2, 4096, 3},                     {INT64_MIN, 294, 2, 4096, 5},
      {1000, 294, 7, 0, 12345},                    {1000, 300, 2, 512, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    TVLMDBFileLayout layout;
    layout.HeaderOffset = c.Prefix;
    layout.HeaderSize = c.HeaderSize;
    layout.LockAreaLength = c.LockAreaLength;
    layout.PageSize = c.PageSize;
    // The +2 is the lock-area length field. LockAreaLength counts only the lock bytes that follow
    // it.
    const __int128 exact = __int128{c.Prefix} + c.HeaderSize + 2 + c.LockAreaLength +
                           __int128{c.PageNo} * c.PageSize;
    if (exact > INT64_MAX || exact < INT64_MIN) {
      EXPECT_EQ(CodeOf([&] { layout.PageOffset(c.PageNo); }), 10472)
          << c.Prefix << " " << c.PageNo;
    } else {
      EXPECT_EQ(layout.PageOffset(c.PageNo), static_cast<int64_t>(exact))
          << c.Prefix << " " << c.PageNo;
      // FileSizeFor gives the same sum as PageOffset for the same page number.
      EXPECT_EQ(layout.FileSizeFor(c.PageNo), static_cast<int64_t>(exact));
    }
  }
}

TEST(PageTypes, NamesByNumberAndTheUnknownTypeError) {
  const std::pair<uint16_t, const char*> names[] = {{0, "PageTypeIDUnknown"},
                                                    {1, "PageTypeIDEmpty"},
                                                    {4, "PageTypeIDPFS"},
                                                    {12, "PageTypeIDTableRows"},
                                                    {14, "VLMPageTypeIDTableMetadata"},
                                                    {15, "VLMPageTypeIDTableMostUpdated"}};
  // The valid numbers run up to 15; 16 and 0xFFFF both raise 30382.
  for (const auto& [type, name] : names) EXPECT_EQ(PageTypeToStr(type), name);
  EXPECT_EQ(CodeOf([] { PageTypeToStr(16); }), 30382);
  EXPECT_EQ(CodeOf([] { PageTypeToStr(0xFFFF); }), 30382);
  try {
    PageTypeToStr(16);
  } catch (const EVLMException& e) {
    // The message carries the unknown number in parentheses.
    EXPECT_NE(e.Message().find("Unknown Page Type: (16)"), std::string::npos);
  }
}

}  // namespace
