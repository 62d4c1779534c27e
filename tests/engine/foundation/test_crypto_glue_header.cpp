// The crypto header byte for byte, the key check, and the random bytes behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/HashRipeMD256.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysRandom.h"
#include "test_crypto_glue_support.h"

namespace {

using namespace gluetest;

// Every byte is set to this value beforehand, so any byte the code does not write still holds it.
constexpr uint8_t kFill = 0xA5;

// The header as the 268 bytes a file holds.
Bytes Raw(const TVLMCryptoHeader& header) {
  Bytes b(sizeof header);
  std::memcpy(b.data(), &header, sizeof header);
  return b;
}

TVLMCryptoHeader Filled() {
  TVLMCryptoHeader header;
  std::memset(&header, kFill, sizeof header);
  return header;
}

// Starts from the filled header so that the tests can tell which bytes VLMCreateCryptoHeader
// writes.
TVLMCryptoHeader Create(const TVLMCryptoInfo& info) {
  TVLMCryptoHeader header = Filled();
  VLMCreateCryptoHeader(info, header);
  return header;
}

// Reads four bytes as a little-endian number: the bytes 78 56 34 12 give 0x12345678.
uint32_t ReadU32(const Bytes& b, size_t offset) {
  return static_cast<uint32_t>(b[offset]) | static_cast<uint32_t>(b[offset + 1]) << 8 |
         static_cast<uint32_t>(b[offset + 2]) << 16 | static_cast<uint32_t>(b[offset + 3]) << 24;
}

TEST(VLMCryptoHeader, LayoutByteForByte) {
  struct Case {
    TVLMCryptoAlgorithm Algorithm;
    TVLMCryptoMode Mode;
    std::string Password;
    uint8_t PasswordFlag;
  };
  const Case cases[] = {
      {craBlowfish, acmCTS, "data file password", 1},
      {craRijndael_128, acmOFB, "", 0},
      {craDES_Triple_24, acmCFB, "x", 1},
      {craSquare, acmCBC, "", 0},
  };
  for (const Case& c : cases) {
    TVLMCryptoInfo info = c.Password.empty()
                              ? RawKeySettings(c.Algorithm, c.Mode, Pattern(56, 21), 20)
                              : PasswordSettings(c.Algorithm, c.Mode, c.Password);
    // Expected layout: bytes 0 to 255 hold the coded random data, 256 to 259 the CRC, then the
    // algorithm at 260, the mode at 261, and at 262 a flag that is 1 only when a password was
    // given; the raw-key rows use a 20-byte key.
    const Bytes raw = Raw(Create(info));
    SCOPED_TRACE(testing::Message() << "algorithm " << c.Algorithm);
    EXPECT_EQ(raw[260], c.Algorithm);
    EXPECT_EQ(raw[261], c.Mode);
    EXPECT_EQ(raw[262], c.PasswordFlag);
    for (size_t i = 263; i < 268; ++i) EXPECT_EQ(raw[i], kFill) << "reserved byte " << i;
    // Bytes 0-255 are the encryption of random bytes whose CRC is stored in plain at 256.
    Bytes plain(raw.begin(), raw.begin() + 256);
    // Decrypting with the same settings gets back the random bytes, whose CRC, counted from 0,
    // must equal the stored value.
    VLMDecryptBuffer(info, plain.data(), 256);
    EXPECT_EQ(ReadU32(raw, 256), VLMCountCRC(0, plain.data(), 256));
    // Encrypting those bytes again must give exactly the stored bytes, so the header holds one
    // plain encryption of them.
    EXPECT_EQ(ReferenceEncrypt(info, plain), Bytes(raw.begin(), raw.begin() + 256));
  }
}

TEST(VLMCryptoHeader, NoAlgorithmWritesOnlyTheAlgorithmByte) {
  TVLMCryptoInfo info = PasswordSettings(craNone, acmOFB, "ignored");
  const Bytes raw = Raw(Create(info));
  // Byte 260 is written as zero for no algorithm, and every other byte keeps the fill.
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i], i == 260 ? 0 : kFill) << "byte " << i;
}

TEST(VLMCryptoHeader, NewHeadersHoldNewRandomBytes) {
  const TVLMCryptoInfo info = PasswordSettings(craBlowfish, acmCTS, "pw");
  const Bytes a = Raw(Create(info));
  const Bytes b = Raw(Create(info));
  // Two headers made with the same settings differ because each one holds freshly drawn random
  // bytes.
  EXPECT_NE(Bytes(a.begin(), a.begin() + 256), Bytes(b.begin(), b.begin() + 256));
}

TEST(VLMCryptoHeader, KeyCheckAcceptsTheKeyAndRefusesOthers) {
  const std::string password = "Kq7#vB2m!Lw9zR4tXp8nCj5sHd3Fg6Ya";
  const TVLMCryptoInfo made = PasswordSettings(craBlowfish, acmCTS, password);
  const TVLMCryptoHeader header = Create(made);

  struct Case {
    const char* What;
    TVLMCryptoInfo Settings;
    bool Valid;
  };
  TVLMCryptoInfo otherPassword = made;
  otherPassword.Password.back() = 'b';
  TVLMCryptoInfo otherMode = made;
  otherMode.CryptoMode = acmCBC;  // same key, other chaining
  TVLMCryptoInfo otherAlgorithm = made;
  otherAlgorithm.CryptoAlgorithm = craTwofish_256;
  TVLMCryptoInfo storedVector = made;
  storedVector.UseInitVector = true;
  TVLMCryptoInfo none = made;
  none.CryptoAlgorithm = craNone;
  const Case cases[] = {
      {"same settings", made, true},
      {"the password's digest as raw key",
       RawKeySettings(craBlowfish, acmCTS, Digest(THash_RipeMD256::Class(), password), 32), true},
      {"another password", otherPassword, false},
      {"another mode", otherMode, false},
      {"another algorithm", otherAlgorithm, false},
      {"the stored vector", storedVector, false},
      {"no algorithm", none, true},
  };
  for (const Case& c : cases) {
    const Bytes before = Raw(header);
    // The check must give the expected answer without writing to the header.
    EXPECT_EQ(VLMIsKeyValid(header, c.Settings), c.Valid) << c.What;
    EXPECT_EQ(Raw(header), before) << c.What << ": the header changed";
  }
}

TEST(VLMCryptoHeader, KeyCheckIgnoresTheHeadersOwnSettingBytes) {
  const TVLMCryptoInfo made = RawKeySettings(craTwofish_128, acmCFB, Pattern(56, 3), 16);
  TVLMCryptoHeader header = Create(made);
  header.CryptoAlgorithm = craDES_Single_8;
  header.CryptoMode = static_cast<TVLMCryptoMode>(200);
  header.PasswordFlag = 1;
  // The algorithm, mode and flag bytes in the header do not enter the check; the caller's
  // settings, the CRC and the random bytes decide it.
  EXPECT_TRUE(VLMIsKeyValid(header, made));
  // A damaged checksum, or damaged random bytes, fail the check.
  TVLMCryptoHeader badCRC = header;
  badCRC.CRC ^= 1u;
  EXPECT_FALSE(VLMIsKeyValid(badCRC, made));
  TVLMCryptoHeader badData = header;
  badData.RandomData[100] ^= 0x10;
  EXPECT_FALSE(VLMIsKeyValid(badData, made));
  // Without an algorithm any bytes pass.
  TVLMCryptoInfo none = made;
  none.CryptoAlgorithm = craNone;
  // With no algorithm even a header holding only the fill bytes passes.
  EXPECT_TRUE(VLMIsKeyValid(Filled(), none));
}

TEST(VLMCryptoHeader, BadSettingsRaiseAndLeaveTheHeaderAsItWas) {
  struct Case {
    uint8_t Algorithm;
    uint8_t Mode;
    uint16_t KeySize;
    int32_t CreateCode;
    int32_t CheckCode;
  };
  const Case cases[] = {
      {13, acmCTS, 8, 10699, 10700},
      {craBlowfish, 4, 8, 10701, 10702},
      {craBlowfish, acmCTS, 0, 10704, 10705},  // no password and no key bytes
  };
  const TVLMCryptoHeader valid = Create(PasswordSettings(craBlowfish, acmCTS, "pw"));
  for (const Case& c : cases) {
    TVLMCryptoInfo info = RawKeySettings(static_cast<TVLMCryptoAlgorithm>(c.Algorithm),
                                         static_cast<TVLMCryptoMode>(c.Mode), Pattern(56, 1),
                                         c.KeySize);
    TVLMCryptoHeader header = Filled();
    try {
      VLMCreateCryptoHeader(info, header);
      ADD_FAILURE() << "no error creating with code " << c.CreateCode;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, c.CreateCode);
    }
    // Creating fails before any byte of the header is written.
    EXPECT_EQ(Raw(header), Raw(Filled())) << c.CreateCode;
    try {
      // The check raises its own code, one higher than the code for creating, as the table rows
      // show.
      VLMIsKeyValid(valid, info);
      ADD_FAILURE() << "no error checking with code " << c.CheckCode;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, c.CheckCode);
    }
  }
}

TEST(VLMGenerateRandomBuffer, FillsExactlyTheSizeFromOneHundredRuntimeDraws) {
  // The seed is saved here and restored at the end, so the random state of other tests is left as
  // it was.
  const uint32_t saved = GetRandSeed();
  SetRandSeed(0);
  Bytes buffer(64 + 8, 0xEE);
  VLMGenerateRandomBuffer(buffer.data(), 64);
  uint32_t expectedSeed = 0;
  // Each draw steps the seed as seed * 0x08088405 + 1: from 0 the first step gives 1 and the
  // second gives 0x08088406; filling 64 bytes must take 100 such steps.
  for (int i = 0; i < 100; ++i) expectedSeed = expectedSeed * 0x08088405u + 1u;
  EXPECT_EQ(GetRandSeed(), expectedSeed);
  // The eight bytes after the requested size must keep their 0xEE.
  for (size_t i = 64; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "byte " << i;
  EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + 64), Bytes(64, 0xEE));

  Bytes second(64, 0xEE);
  VLMGenerateRandomBuffer(second.data(), 64);
  EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + 64), second);

  uint8_t untouched = 0x11;
  // A size of zero must leave the byte unchanged.
  VLMGenerateRandomBuffer(&untouched, 0);
  EXPECT_EQ(untouched, 0x11);
  SetRandSeed(saved);
}

}  // namespace
