// The encryption glue's buffer coding: every algorithm and mode against a reference composed by
// hand, key derivation, the vector rule, failures, and the two checksums.
#include <gtest/gtest.h>

#include <string>

#include "crypto/HashRipeMD256.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"
#include "test_crypto_glue_support.h"

namespace {

using namespace gluetest;

constexpr uint8_t kGuard = 0xC3;
constexpr size_t kGuardBytes = 16;

// Codes `plain` through the glue inside a buffer with guard bytes after it; checks that the
// guard (and so the length) is kept and returns the coded bytes.
Bytes Code(const TVLMCryptoInfo& info, const Bytes& data, bool encrypt) {
  Bytes buffer(data);
  buffer.insert(buffer.end(), kGuardBytes, kGuard);
  const auto size = static_cast<int32_t>(data.size());
  if (encrypt)
    VLMEncryptBuffer(info, buffer.data(), size);
  else
    VLMDecryptBuffer(info, buffer.data(), size);
  for (size_t i = data.size(); i < buffer.size(); ++i)
    EXPECT_EQ(buffer[i], kGuard) << "byte " << i << " beyond the buffer was written";
  buffer.resize(data.size());
  return buffer;
}

Bytes Encrypt(const TVLMCryptoInfo& info, const Bytes& data) { return Code(info, data, true); }
Bytes Decrypt(const TVLMCryptoInfo& info, const Bytes& data) { return Code(info, data, false); }

std::string Describe(const TVLMCryptoInfo& info, size_t size) {
  return "algorithm " + std::to_string(info.CryptoAlgorithm) + ", mode " +
         std::to_string(info.CryptoMode) + ", size " + std::to_string(size) +
         (info.Password.empty() ? ", raw key" : ", password") +
         (info.UseInitVector ? ", stored vector" : "");
}

// Sizes around every block size (8, 16, 24), the 6-byte record ID, and a whole page.
const size_t kSizes[] = {0, 1, 5, 6, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 100};

TEST(VLMCryptoBuffer, EveryAlgorithmAndModeMatchesReferenceAndRoundTrips) {
  for (const TAlgorithmRow& row : kAlgorithmRows) {
    for (TVLMCryptoMode mode : kModes) {
      const TVLMCryptoInfo byPassword = PasswordSettings(row.Algorithm, mode, "Seed potatoes, 3 rows");
      const TVLMCryptoInfo byKey = RawKeySettings(row.Algorithm, mode, Pattern(56, 7), 56);
      TVLMCryptoInfo withVector = byKey;
      withVector.UseInitVector = true;
      const Bytes vector = Pattern(kVLMCryptoInitVectorBytes, 8);
      std::copy(vector.begin(), vector.end(), withVector.InitVector.begin());
      for (const TVLMCryptoInfo* info : {&byPassword, &byKey, static_cast<const TVLMCryptoInfo*>(&withVector)}) {
        for (size_t size : kSizes) {
          const Bytes plain = Pattern(size, static_cast<uint32_t>(size) + 1);
          const Bytes cipher = Encrypt(*info, plain);
          ASSERT_EQ(cipher, ReferenceEncrypt(*info, plain)) << Describe(*info, size);
          ASSERT_EQ(Decrypt(*info, cipher), plain) << Describe(*info, size);
        }
      }
      const Bytes page = Pattern(4096, 4096);
      ASSERT_EQ(Encrypt(byPassword, page), ReferenceEncrypt(byPassword, page));
      ASSERT_EQ(Decrypt(byPassword, Encrypt(byPassword, page)), page);
    }
  }
}

TEST(VLMCryptoBuffer, RecordIDSizedBufferIsCodedEvenBelowOneBlock) {
  // The disk storage encrypts 6-byte record IDs: every byte must change under some cipher
  // stream, and the 6 bytes must come back.
  const Bytes id = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00};
  for (const TAlgorithmRow& row : kAlgorithmRows) {
    for (TVLMCryptoMode mode : kModes) {
      const TVLMCryptoInfo info = PasswordSettings(row.Algorithm, mode, "pw");
      const Bytes cipher = Encrypt(info, id);
      EXPECT_NE(cipher, id) << Describe(info, 6);
      EXPECT_EQ(Decrypt(info, cipher), id) << Describe(info, 6);
    }
  }
}

TEST(VLMCryptoBuffer, PasswordGivesSameBytesAsItsDigestAsRawKey) {
  // The data file's case first: Blowfish, CTS, no stored vector, a 4096-byte page, and the
  // 32-byte RIPEMD-256 digest of the password as raw key.
  const std::string password = "Kq7#vB2m!Lw9zR4tXp8nCj5sHd3Fg6Ya";
  const Bytes page = Pattern(4096, 1);
  const Bytes digest256 = Digest(THash_RipeMD256::Class(), password);
  ASSERT_EQ(digest256.size(), 32u);
  EXPECT_EQ(Encrypt(PasswordSettings(craBlowfish, acmCTS, password), page),
            Encrypt(RawKeySettings(craBlowfish, acmCTS, digest256, 32), page));

  // Every algorithm: the whole digest as raw key (its size clamped to the largest key) gives
  // the password's bytes, so Square uses the first 16 digest bytes and single DES the first 8.
  for (const TAlgorithmRow& row : kAlgorithmRows) {
    const Bytes digest = Digest(row.KeyHash(), password);
    for (TVLMCryptoMode mode : kModes) {
      const Bytes plain = Pattern(77, 3);
      EXPECT_EQ(Encrypt(PasswordSettings(row.Algorithm, mode, password), plain),
                Encrypt(RawKeySettings(row.Algorithm, mode, digest,
                                       static_cast<uint16_t>(digest.size())),
                        plain))
          << "algorithm " << row.Algorithm << ", mode " << mode;
    }
  }
}

TEST(VLMCryptoBuffer, RawKeySizeIsClampedToTheLargestKey) {
  const Bytes key = Pattern(56, 11);
  const Bytes plain = Pattern(64, 12);
  struct Case {
    TVLMCryptoAlgorithm Algorithm;
    uint16_t Oversized;
    uint16_t Largest;
  };
  const Case cases[] = {
      {craRijndael_256, 40, 32}, {craSquare, 17, 16}, {craDES_Single_8, 56, 8},
      {craBlowfish, 57, 56},     {craBlowfish, 65535, 56},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Encrypt(RawKeySettings(c.Algorithm, acmCBC, key, c.Oversized), plain),
              Encrypt(RawKeySettings(c.Algorithm, acmCBC, key, c.Largest), plain))
        << "algorithm " << c.Algorithm << ", key size " << c.Oversized;
}

TEST(VLMCryptoBuffer, WithoutStoredVectorTheVectorIsAllFF) {
  for (const TAlgorithmRow& row : kAlgorithmRows) {
    TVLMCryptoInfo flagClear = PasswordSettings(row.Algorithm, acmCTS, "vector rule");
    flagClear.InitVector.fill(0x5A);  // ignored while the flag is clear
    TVLMCryptoInfo allFF = flagClear;
    allFF.UseInitVector = true;
    allFF.InitVector.fill(0xFF);
    TVLMCryptoInfo other = allFF;
    other.InitVector[static_cast<size_t>(row.Block) - 1] = 0xFE;  // last byte the cipher reads
    TVLMCryptoInfo beyond = allFF;
    beyond.InitVector[static_cast<size_t>(row.Block)] = 0x00;  // first byte it does not read
    const Bytes plain = Pattern(40, 5);
    const Bytes expected = Encrypt(flagClear, plain);
    EXPECT_EQ(Encrypt(allFF, plain), expected) << "algorithm " << row.Algorithm;
    EXPECT_EQ(Encrypt(beyond, plain), expected) << "algorithm " << row.Algorithm;
    EXPECT_NE(Encrypt(other, plain), expected) << "algorithm " << row.Algorithm;
  }
}

TEST(VLMCryptoBuffer, EveryCallStartsFromTheVector) {
  const TVLMCryptoInfo info = PasswordSettings(craBlowfish, acmCTS, "pw");
  const Bytes a = Pattern(13, 1);  // leaves a partial block: the feedback moves
  const Bytes b = Pattern(4096, 2);
  const Bytes first = Encrypt(info, a);
  Encrypt(info, b);
  Decrypt(info, b);
  EXPECT_EQ(Encrypt(info, a), first);
}

TEST(VLMCryptoBuffer, NoAlgorithmLeavesBuffersAsTheyAre) {
  TVLMCryptoInfo info = PasswordSettings(craNone, acmCTS, "pw");
  const Bytes plain = Pattern(100, 9);
  EXPECT_EQ(Encrypt(info, plain), plain);
  EXPECT_EQ(Decrypt(info, plain), plain);
  info.CryptoMode = static_cast<TVLMCryptoMode>(9);  // not looked at without a cipher
  EXPECT_EQ(Encrypt(info, plain), plain);
}

TEST(VLMCryptoBuffer, BadSettingsRaiseBeforeTheBufferChanges) {
  struct Case {
    uint8_t Algorithm;
    uint8_t Mode;
    const char* Password;
    uint16_t KeySize;
    int32_t EncryptCode;
    int32_t DecryptCode;
    const char* MessageStart;
  };
  const Case cases[] = {
      {13, 0, "pw", 0, 10699, 10700, "Error - unknown crypto algorithm = 13"},
      {255, 9, "pw", 0, 10699, 10700, "Error - unknown crypto algorithm = 255"},
      {craBlowfish, 4, "pw", 0, 10701, 10702, "Error - unknown crypto mode = 4"},
      {craDES_Triple_24, 255, "", 24, 10701, 10702, "Error - unknown crypto mode = 255"},
      // Blowfish cannot be keyed with no key bytes.
      {craBlowfish, acmCTS, "", 0, 10704, 10705,
       "TCipher_Blowfish needs a key of at least 1 byte(s)."},
  };
  const Bytes plain = Pattern(37, 4);
  for (const Case& c : cases) {
    TVLMCryptoInfo info = PasswordSettings(static_cast<TVLMCryptoAlgorithm>(c.Algorithm),
                                           static_cast<TVLMCryptoMode>(c.Mode), c.Password);
    info.KeySize = c.KeySize;
    for (bool encrypt : {true, false}) {
      Bytes buffer = plain;
      try {
        if (encrypt)
          VLMEncryptBuffer(info, buffer.data(), static_cast<int32_t>(buffer.size()));
        else
          VLMDecryptBuffer(info, buffer.data(), static_cast<int32_t>(buffer.size()));
        ADD_FAILURE() << "no error for " << c.MessageStart;
      } catch (const EVLMException& e) {
        EXPECT_EQ(e.NativeError, encrypt ? c.EncryptCode : c.DecryptCode) << c.MessageStart;
        EXPECT_EQ(e.Message().rfind(c.MessageStart, 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find(std::to_string(e.NativeError)), std::string::npos);
      }
      EXPECT_EQ(buffer, plain) << c.MessageStart;
    }
  }
}

TEST(VLMCryptoBuffer, NegativeSizeIsARangeError) {
  const TVLMCryptoInfo info = PasswordSettings(craBlowfish, acmCTS, "pw");
  uint8_t byte = 0x42;
  EXPECT_THROW(VLMEncryptBuffer(info, &byte, -1), ERangeError);
  EXPECT_THROW(VLMDecryptBuffer(info, &byte, -1), ERangeError);
  EXPECT_THROW(VLMCountCRC(0, &byte, -1), ERangeError);
  EXPECT_THROW(VLMCountCRC16(0, &byte, -1), ERangeError);
  EXPECT_THROW(VLMGenerateRandomBuffer(&byte, -1), ERangeError);
  EXPECT_EQ(byte, 0x42);
}

TEST(VLMCountCRC, IsTheReflectedCRC32WithoutInversion) {
  EXPECT_EQ(VLMCountCRC(0, "abc", 3), 0xCA6598D0u);
  EXPECT_EQ(VLMCountCRC(0, nullptr, 0), 0u);
  EXPECT_EQ(VLMCountCRC(0x1234u, "", 0), 0x1234u);
  // With the inversions added by the caller it is the published CRC-32 check value.
  EXPECT_EQ(~VLMCountCRC(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  // Continuing from a previous result equals one pass.
  const Bytes data = Pattern(300, 6);
  EXPECT_EQ(VLMCountCRC(VLMCountCRC(0, data.data(), 123), data.data() + 123, 177),
            VLMCountCRC(0, data.data(), 300));
}

TEST(VLMCountCRC16, IsTheReflectedCRC16WithoutInversion) {
  // CRC-16/ARC (reflected 0x8005, start 0, no final xor): check value 0xBB3D.
  EXPECT_EQ(VLMCountCRC16(0, "123456789", 9), 0xBB3Du);
  EXPECT_EQ(VLMCountCRC16(0xBEEF, "", 0), 0xBEEFu);
  EXPECT_EQ(VLMCountCRC16(VLMCountCRC16(0, "1234", 4), "56789", 5), 0xBB3Du);
}

}  // namespace
