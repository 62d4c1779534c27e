/*
 * Checks the program's MD5 text helpers against the hashing library: digests in upper-case hex, a
 * buffer split into pieces and fed one after another to the library's hash, and strings holding
 * any byte value, zero included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/password/Md5.h"
#include "crypto/HashMD5.h"
#include "crypto/StringFormats.h"

namespace {

// The library's MD5, recording the size of each piece it is fed.
class RecordingMD5 : public THash_MD5 {
 public:
  // MD5FeedInPieces must call this virtual Calc for the sizes to be recorded; each size is kept
  // before the real update runs.
  void Calc(const void* buffer, int32_t size) override {
    Pieces.push_back(size);
    THash_MD5::Calc(buffer, size);
  }
  std::vector<int32_t> Pieces;
};

std::vector<uint8_t> Bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Adding i >> 8 shifts each 256-byte block, so the pattern does not repeat every 256 bytes: byte
  // 44 is 308 mod 256 = 52, byte 300 is (2100 + 1) mod 256 = 53.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return bytes;
}

}  // namespace

// The test suite of RFC 1321, appendix A.5, written in upper case.
TEST(Md5, RfcSuiteInUpperCase) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MD5OfString(c.text), c.digest) << '"' << c.text << '"';
  }
}

TEST(Md5, FeedsPiecesOfAtMost1024Bytes) {
  struct Case {
    size_t size;
    std::vector<int32_t> pieces;
  };
  const Case cases[] = {
      {0, {}}, {1, {1}}, {1024, {1024}}, {1025, {1024, 1}}, {3000, {1024, 1024, 952}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const auto bytes = Bytes(c.size);
    RecordingMD5 hash;
    hash.Init();
    MD5FeedInPieces(hash, bytes.data(), bytes.size());
    hash.Done();
    EXPECT_EQ(hash.Pieces, c.pieces);
    EXPECT_EQ(hash.DigestStr(fmtHEX), MD5OfBuffer(bytes.data(), bytes.size()));
  }
}

TEST(Md5, PiecesGiveTheDigestOfOnePiece) {
  const auto bytes = Bytes(3000);
  THash_MD5 whole;
  whole.Init();
  whole.Calc(bytes.data(), static_cast<int32_t>(bytes.size()));
  whole.Done();
  const std::string digest = MD5OfBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(digest, whole.DigestStr(fmtHEX));
  EXPECT_EQ(digest.size(), 32u);
  EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(Md5, StringDigestCoversEveryByteValue) {
  std::string text;
  for (int c = 0; c < 256; ++c) text += static_cast<char>(c);
  EXPECT_EQ(MD5OfString(text), MD5OfBuffer(text.data(), text.size()));
  // A std::string built with length 3 keeps its inner zero byte, so the next check shows the
  // digest is not cut short at that byte.
  EXPECT_EQ(MD5OfString(std::string("a\0b", 3)), MD5OfBuffer("a\0b", 3));
  EXPECT_NE(MD5OfString(std::string("a\0b", 3)), MD5OfString("a"));
}
