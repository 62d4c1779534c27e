// What the disk storage relies on of the engine foundation and of the crypto glue: the engine
// error's code and message, all-or-nothing stream transfers, the bit order of bitmaps, and the crypto glue's in-place coding, crypto header and random bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/support/EngineErrors.h"

namespace {

using test_support::CodeOf;

// The message is the error's text, then " - Native error: " and the code; the three-argument form
// puts its argument, here the file name, into that text.
TEST(DiskServices, TheEngineErrorCarriesItsCodeAndEndsItsMessageWithIt) {
  const EVLMException plain(10459, ErrorLDatabaseFileIsNotOpened);
  EXPECT_EQ(plain.NativeError, 10459);
  EXPECT_EQ(plain.Message(), "Error - database file is not opened. - Native error: 10459");
  const EVLMException formatted(11289, ErrorLInvalidDatabaseFile, "a.vdb");
  EXPECT_EQ(formatted.Message(),
            "Invalid database file a.vdb - Vellumark signature not found - Native error: 11289");
}

TEST(DiskServices, StreamTransfersMoveEverythingOrRaiseTheCallersCode) {
  TVLMMemoryStream stream;
  const char bytes[] = "0123456789";
  SaveDataToStream(bytes, 10, stream, 11111);
  // Only six of the ten bytes lie after position 4, so the load below must raise the caller's code
  // 22222 instead of returning a partial read.
  stream.SetPosition(4);
  char into[10] = {};
  EXPECT_EQ(CodeOf([&] { LoadDataFromStream(into, 10, stream, 22222); }), 22222);
  // Rewinding to the start makes all ten bytes available, so the same load succeeds and matches.
  stream.SetPosition(0);
  LoadDataFromStream(into, 10, stream, 22222);
  EXPECT_EQ(std::memcmp(into, bytes, 10), 0);
}

TEST(DiskServices, BitmapBitsAreLeastSignificantFirst) {
  uint8_t buffer[3] = {};
  // Bit n is bit n % 8 of byte n / 8: bit 9 gives byte 1 the mask 0x02, and bit 23 gives byte 2
  // the mask 0x80.
  SetNullFlag(true, 0, buffer);
  SetNullFlag(true, 9, buffer);
  SetNullFlag(true, 23, buffer);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_EQ(buffer[2], 0x80);
  EXPECT_TRUE(CheckNullFlag(9, buffer));
  // Bit 8 is mask 0x01 of byte 1, which nothing set.
  EXPECT_FALSE(CheckNullFlag(8, buffer));
  // Clearing bit 9 leaves byte 1 at zero, since no other bit of it was set.
  SetNullFlag(false, 9, buffer);
  EXPECT_EQ(buffer[1], 0x00);
}

// The password defaults, so only the wrong-key and no-key checks pass their own.
TVLMCryptoInfo Settings(TVLMCryptoAlgorithm algorithm, TVLMCryptoMode mode,
                        const std::string& password = "secret") {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  info.Password = password;
  return info;
}

// Every algorithm and mode codes any length in place and back; a page-sized buffer changes.
TEST(DiskServices, EveryCipherAndModeCodesInPlaceAndBack) {
  std::vector<uint8_t> plain(4096);
  // The pattern is cut to eight bits: byte 0 is 7, byte 1 is 38.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31 + 7);
  // Counting the enums as ints runs through every value between the two named ends.
  for (int a = craRijndael_128; a <= craDES_Triple_24; ++a) {
    for (int m = acmCTS; m <= acmOFB; ++m) {
      SCOPED_TRACE(testing::Message() << "algorithm " << a << ", mode " << m);
      const TVLMCryptoInfo info =
          Settings(static_cast<TVLMCryptoAlgorithm>(a), static_cast<TVLMCryptoMode>(m));
      for (const int32_t size : {4096, 40, 5}) {
        // Each size starts from the same plain prefix, so coding in place must keep the length and
        // restore it exactly.
        std::vector<uint8_t> buffer(plain.begin(), plain.begin() + size);
        VLMEncryptBuffer(info, buffer.data(), size);
        EXPECT_NE(buffer, std::vector<uint8_t>(plain.begin(), plain.begin() + size));
        VLMDecryptBuffer(info, buffer.data(), size);
        EXPECT_EQ(buffer, std::vector<uint8_t>(plain.begin(), plain.begin() + size));
      }
    }
  }
  std::vector<uint8_t> untouched = plain;
  // With no algorithm the buffer stays byte for byte as it was.
  VLMEncryptBuffer(Settings(craNone, acmCTS), untouched.data(), 4096);
  EXPECT_EQ(untouched, plain);
}

TEST(DiskServices, TheCryptoHeaderTellsTheRightKeyFromAWrongOne) {
  const TVLMCryptoInfo info = Settings(craRijndael_256, acmCBC);
  TVLMCryptoHeader header{};
  VLMCreateCryptoHeader(info, header);
  EXPECT_EQ(header.CryptoAlgorithm, craRijndael_256);
  EXPECT_EQ(header.CryptoMode, acmCBC);
  // The flag is 1 because the settings carry a non-empty password.
  EXPECT_EQ(header.PasswordFlag, 1);
  EXPECT_TRUE(VLMIsKeyValid(header, info));
  // The same algorithm and mode with another password must fail the check.
  EXPECT_FALSE(VLMIsKeyValid(header, Settings(craRijndael_256, acmCBC, "wrong")));
  EXPECT_TRUE(VLMIsKeyValid(header, Settings(craNone, acmCTS, "")))
      << "a key check without an algorithm always passes";
  TVLMCryptoHeader none{};
  VLMCreateCryptoHeader(Settings(craNone, acmCTS, ""), none);
  EXPECT_EQ(none.CryptoAlgorithm, craNone);
  // With no algorithm the header's CRC stays zero.
  EXPECT_EQ(none.CRC, 0u);
}

TEST(DiskServices, RandomBuffersAreFilled) {
  std::vector<uint8_t> a(4096, 0);
  std::vector<uint8_t> b(4096, 0);
  VLMGenerateRandomBuffer(a.data(), 4096);
  VLMGenerateRandomBuffer(b.data(), 4096);
  EXPECT_NE(a, std::vector<uint8_t>(4096, 0));
  // The two fills differ, so each call yields new bytes rather than one fixed sequence.
  EXPECT_NE(a, b);
}

}  // namespace
