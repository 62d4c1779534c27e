// The checksum classes as hashes: their digests, start values, byte order and feeding rules.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/Checksum.h"

namespace {

// Copies the digest's DigestKeySize bytes into a zeroed 32-bit value, so on a little-endian host
// the first digest byte becomes the lowest and a 2-byte digest fills only the low half.
uint32_t DigestValue(THash& hash) {
  uint32_t v = 0;
  std::memcpy(&v, hash.DigestKey(), static_cast<size_t>(hash.DigestKeySize()));  // little-endian
  return v;
}

// Runs one Init, Calc, Done pass over the text's bytes and reads the digest as a number with
// DigestValue.
uint32_t Checksum(THashClass cls, const std::string& text) {
  auto hash = cls->Create();
  hash->Init();
  hash->Calc(text.data(), static_cast<int32_t>(text.size()));
  hash->Done();
  return DigestValue(*hash);
}

}  // namespace

TEST(Checksum, DigestsOfShortInputs) {
  struct Case {
    THashClass cls;
    const char* text;
    uint32_t value;
    int size;
  };
  // The empty-text rows show each class's start value: 0xFFFF for CRC16_CCITT, 0 for CRC32, XOR16
  // and Thash_CRC16_Standard.
  const Case cases[] = {
      {THash_CRC32::Class(), "abc", 0x352441C2u, 4},
      {THash_CRC32::Class(), "", 0u, 4},
      {THash_XOR16::Class(), "abc", 0x8822u, 2},
      {THash_XOR16::Class(), "", 0u, 2},
      {THash_XOR32::Class(), "abc", 0x6F42u, 4},
      {THash_XOR32::Class(), "abcd", 0xC2843u, 4},
      {THash_CRC16_CCITT::Class(), "abc", 0xD278u, 2},
      {THash_CRC16_CCITT::Class(), "", 0xFFFFu, 2},
      {Thash_CRC16_Standard::Class(), "abc", 0x9738u, 2},
      {Thash_CRC16_Standard::Class(), "", 0u, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Checksum(c.cls, c.text), c.value) << c.cls->ClassName() << " of \"" << c.text << "\"";
    EXPECT_EQ(c.cls->DigestKeySize(), c.size) << c.cls->ClassName();
  }
}

TEST(Checksum, DigestBytesAreTheStateLowestFirst) {
  // CRC32 of "abc" is 0x352441C2 in the table above; its hex digest "C2412435" lists the same
  // bytes lowest first.
  EXPECT_EQ(THash_CRC32::Class()->CalcString("abc", nullptr, fmtHEX), "C2412435");
}

TEST(Checksum, CalcWithoutBytesLeavesTheState) {
  for (THashClass cls : {THash_XOR16::Class(), THash_XOR32::Class(), THash_CRC32::Class(),
                         THash_CRC16_CCITT::Class(), Thash_CRC16_Standard::Class()}) {
    auto hash = cls->Create();
    hash->Init();
    hash->Calc("abc", 3);
    const std::string before = hash->DigestStr(fmtHEX);
    // A zero length, a negative length and a null buffer must each leave the digest as it was
    // after "abc".
    hash->Calc("xyz", 0);
    hash->Calc("xyz", -4);
    hash->Calc(nullptr, 3);
    EXPECT_EQ(hash->DigestStr(fmtHEX), before) << cls->ClassName();
  }
}

TEST(Checksum, Xor32AppliesItsOddLengthRulePerCall) {
  auto hash = THash_XOR32::Class()->Create();
  hash->Init();
  hash->Calc("a", 1);
  hash->Calc("bcd", 3);
  hash->Done();
  // Fed as 1 + 3 bytes, both pieces have odd length, so the per-call rule makes the result differ
  // from one 4-byte call.
  EXPECT_NE(DigestValue(*hash), Checksum(THash_XOR32::Class(), "abcd"));
  // Even pieces give the same result as one call.
  hash->Init();
  hash->Calc("ab", 2);
  hash->Calc("cd", 2);
  hash->Done();
  // 0xC2843 is the table's value for "abcd" in a single call.
  EXPECT_EQ(DigestValue(*hash), 0xC2843u);
}

TEST(Checksum, ClassesBelongToTheChecksumFamily) {
  for (THashClass cls : {THash_XOR16::Class(), THash_XOR32::Class(), THash_CRC32::Class(),
                         THash_CRC16_CCITT::Class(), Thash_CRC16_Standard::Class()}) {
    EXPECT_TRUE(cls->InheritsFrom(TChecksum::Class())) << cls->ClassName();
    EXPECT_TRUE(cls->InheritsFrom(THash::Class())) << cls->ClassName();
  }
  EXPECT_TRUE(THash_CRC32::Class()->InheritsFrom(THash_XOR32::Class()));
  EXPECT_FALSE(THash_XOR32::Class()->InheritsFrom(THash_CRC32::Class()));
}
