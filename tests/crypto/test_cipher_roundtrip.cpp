// Round trips of every cipher class in every mode over lengths from 0 to 4096 bytes.
//
// Lengths: every length from 0 to 80 (all residues of the 8-, 16- and 24-byte blocks, several
// times over), then B*k - 1, B*k and B*k + 1 around multiples of the class's block size B for
// k = 8, 16, 32, ..., up to the largest multiple not above 4096, and 4095 and 4096 themselves.
// A full sweep of all 4097 lengths costs about 8 million coded bytes per class and mode, too
// slow for the sanitizer build; the partial-block logic depends only on the length modulo the
// block size, which the dense part covers for every residue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "CipherTestSupport.h"

namespace {

using namespace ciphertest;

std::set<int32_t> LengthsFor(int32_t b) {
  std::set<int32_t> lengths;
  for (int32_t n = 0; n <= 80; ++n) lengths.insert(n);
  for (int32_t k = 8; k * b <= 4096; k *= 2)
    for (int32_t d : {-1, 0, 1}) lengths.insert(k * b + d);
  const int32_t top = 4096 / b * b;
  for (int32_t d : {-1, 0, 1}) lengths.insert(top + d);
  lengths.insert(4095);
  lengths.insert(4096);
  std::erase_if(lengths, [](int32_t n) { return n > 4096; });
  return lengths;
}

TEST(CipherRoundTrip, EveryClassAndModeRestoresEveryLength) {
  const Bytes data = RandomBytes(4096, 11);
  const Bytes key = RandomBytes(56, 12);
  for (TCipherClass cls : AllCipherClasses()) {
    for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB, cmECB}) {
      SCOPED_TRACE(std::string(cls->ClassName()) + " " + ModeName(mode));
      auto encoder = cls->Create();
      auto decoder = cls->Create();
      encoder->SetMode(mode);
      decoder->SetMode(mode);
      encoder->Init(key.data(), cls->MaxKeySize(), nullptr);
      decoder->Init(key.data(), cls->MaxKeySize(), nullptr);
      Bytes coded(4096);
      Bytes back(4096);
      for (int32_t n : LengthsFor(cls->BlockSize())) {
        encoder->EncodeBuffer(data.data(), coded.data(), n);
        decoder->DecodeBuffer(coded.data(), back.data(), n);
        ASSERT_EQ(0, std::memcmp(back.data(), data.data(), static_cast<size_t>(n))) << "length " << n;
        if (n >= 16) {
          ASSERT_NE(0, std::memcmp(coded.data(), data.data(), static_cast<size_t>(n))) << "length " << n;
        }
        // The chaining states agree after every run; Done starts both from the vector again.
        ASSERT_EQ(ToHex(encoder->Feedback(), encoder->BlockSize()),
                  ToHex(decoder->Feedback(), decoder->BlockSize()));
        encoder->Done();
        decoder->Done();
      }
    }
  }
}

// The MAC modes write nothing and decoding runs the same computation as encoding.
TEST(CipherRoundTrip, MACModesLeaveTheDataAndAgreeBothWays) {
  const Bytes data = RandomBytes(4096, 13);
  const Bytes key = RandomBytes(56, 14);
  for (TCipherClass cls : AllCipherClasses()) {
    for (TCipherMode mode : {cmCTSMAC, cmCBCMAC, cmCFBMAC}) {
      SCOPED_TRACE(std::string(cls->ClassName()) + " " + ModeName(mode));
      const int32_t b = cls->BlockSize();
      for (int32_t n : {0, 1, b - 1, b, b + 1, 3 * b + 5, 4096}) {
        auto a = cls->Create();
        auto c = cls->Create();
        a->SetMode(mode);
        c->SetMode(mode);
        a->Init(key.data(), cls->MaxKeySize(), nullptr);
        c->Init(key.data(), cls->MaxKeySize(), nullptr);
        Bytes out(data.begin(), data.begin() + n);
        a->EncodeBuffer(out.data(), out.data(), n);
        c->DecodeBuffer(data.data(), out.data(), n);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
        EXPECT_EQ(a->CalcMAC(fmtHEX), c->CalcMAC(fmtHEX)) << "length " << n;
      }
    }
  }
}

}  // namespace
