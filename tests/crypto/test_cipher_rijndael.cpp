// The two forms of TCipher_Rijndael (the processor's AES instructions and the portable code)
// against each other: random keys, vectors, lengths, splits and every mode; buffers at every
// alignment; a key schedule made by one form used by the other. On a processor without the AES
// instructions only the portable form runs (the checks against a fixed result still hold).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "CipherTestSupport.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace ciphertest;

bool IsMAC(TCipherMode m) { return m >= cmCTSMAC; }

// What one keyed object produces for a run of calls.
struct TRun {
  Bytes Vector;
  Bytes Encoded;
  Bytes EncodedFeedback;
  std::string MAC;  // empty in cmOFB and cmECB
  Bytes Decoded;
  Bytes DecodedFeedback;
};

struct TCase {
  Bytes Key;
  bool HasIV;
  Bytes IV;
  TCipherMode Mode;
  Bytes Data;
  std::vector<int32_t> Splits;  // call sizes, summing to the data's size
};

std::unique_ptr<TCipher_Rijndael> Keyed(const TCase& c) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  cipher->SetMode(c.Mode);
  cipher->Init(c.Key.data(), static_cast<int32_t>(c.Key.size()), c.HasIV ? c.IV.data() : nullptr);
  return cipher;
}

TRun CodeRun(const TCase& c) {
  TRun run;
  auto encoder = Keyed(c);
  run.Vector.assign(encoder->Vector(), encoder->Vector() + 16);
  run.Encoded.assign(c.Data.size(), 0);
  size_t at = 0;
  for (int32_t n : c.Splits) {
    encoder->EncodeBuffer(c.Data.data() + at, run.Encoded.data() + at, n);
    at += static_cast<size_t>(n);
  }
  run.EncodedFeedback.assign(encoder->Feedback(), encoder->Feedback() + 16);
  if (c.Mode != cmOFB && c.Mode != cmECB) run.MAC = encoder->CalcMAC(fmtHEX);
  if (IsMAC(c.Mode)) return run;

  auto decoder = Keyed(c);
  run.Decoded = run.Encoded;  // in place
  at = 0;
  for (int32_t n : c.Splits) {
    decoder->DecodeBuffer(run.Decoded.data() + at, run.Decoded.data() + at, n);
    at += static_cast<size_t>(n);
  }
  run.DecodedFeedback.assign(decoder->Feedback(), decoder->Feedback() + 16);
  return run;
}

TCase RandomCase(std::mt19937& gen) {
  TCase c;
  auto below = [&gen](uint32_t n) { return static_cast<int32_t>(gen() % n); };
  c.Key = RandomBytes(static_cast<size_t>(below(33)), gen());
  c.HasIV = below(4) != 0;
  if (c.HasIV) c.IV = RandomBytes(16, gen());
  c.Mode = static_cast<TCipherMode>(below(8));
  // Mostly whole blocks (the pipelined loops), sometimes a partial tail.
  const int32_t blocks = below(40);
  const int32_t size = 16 * blocks + (below(3) == 0 ? below(16) : 0);
  c.Data = RandomBytes(static_cast<size_t>(size), gen());
  for (int32_t left = size; left > 0;) {
    // Whole blocks per call but the last, or any split (the rules of continued calls hold for
    // both forms either way).
    int32_t n = below(2) == 0 ? 16 * (1 + below(12)) : 1 + below(100);
    if (below(4) == 0) n = left;
    n = std::min(n, left);
    c.Splits.push_back(n);
    left -= n;
  }
  return c;
}

TEST(RijndaelPaths, AgreeOnRandomKeysVectorsLengthsAndModes) {
  const uint32_t seed = test_support::ModelSeed(20261210);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  for (int i = 0; i < 300; ++i) {
    const TCase c = RandomCase(gen);
    SCOPED_TRACE("case " + std::to_string(i) + ": key " + std::to_string(c.Key.size()) +
                 " bytes, " + ModeName(c.Mode) + ", " + std::to_string(c.Data.size()) +
                 " bytes in " + std::to_string(c.Splits.size()) + " calls");
    std::vector<TRun> runs;
    for (const TRijndaelPath& path : RijndaelPaths()) {
      TRijndaelPathScope scope(path);
      runs.push_back(CodeRun(c));
    }
    const TRun& first = runs.front();
    if (!IsMAC(c.Mode)) {
      EXPECT_EQ(ToHex(first.Decoded), ToHex(c.Data)) << "decoding";
    }
    for (size_t p = 1; p < runs.size(); ++p) {
      SCOPED_TRACE(std::string("against ") + RijndaelPaths()[p].Name);
      EXPECT_EQ(ToHex(runs[p].Vector), ToHex(first.Vector));
      EXPECT_EQ(ToHex(runs[p].Encoded), ToHex(first.Encoded));
      EXPECT_EQ(ToHex(runs[p].EncodedFeedback), ToHex(first.EncodedFeedback));
      EXPECT_EQ(runs[p].MAC, first.MAC);
      EXPECT_EQ(ToHex(runs[p].Decoded), ToHex(first.Decoded));
      EXPECT_EQ(ToHex(runs[p].DecodedFeedback), ToHex(first.DecodedFeedback));
    }
    if (HasFailure()) return;
  }
}

// Source and destination at every offset from a 16-byte boundary (and in place at an odd
// address) give the bytes of aligned buffers, coding and decoding.
TEST(RijndaelPaths, MisalignedBuffersGiveTheSameBytes) {
  const Bytes data = RandomBytes(16 * 11 + 5, 91);  // 8 + 2 + 1 blocks and a partial block
  const auto size = static_cast<int32_t>(data.size());
  for (const TRijndaelPath& path : RijndaelPaths()) {
    TRijndaelPathScope scope(path);
    for (TCipherMode mode : {cmECB, cmCBC, cmCTS, cmCFB, cmOFB}) {
      for (int32_t keySize : {16, 24, 32}) {
        SCOPED_TRACE(std::string(path.Name) + " " + ModeName(mode) + " key " +
                     std::to_string(keySize));
        const TCase c{RandomBytes(static_cast<size_t>(keySize), 5), true, RandomBytes(16, 6), mode,
                      data, {size}};
        Bytes expected(data.size());
        Keyed(c)->EncodeBuffer(data.data(), expected.data(), size);

        alignas(16) uint8_t source[16 + 16 * 12];
        alignas(16) uint8_t dest[16 + 16 * 12];
        for (int from = 0; from < 16; ++from) {
          for (int to : {0, 1, 4, 9, 15}) {
            std::memcpy(source + from, data.data(), data.size());
            Keyed(c)->EncodeBuffer(source + from, dest + to, size);
            ASSERT_EQ(ToHex(dest + to, data.size()), ToHex(expected)) << from << " -> " << to;
            Keyed(c)->DecodeBuffer(dest + to, source + from, size);
            ASSERT_EQ(ToHex(source + from, data.size()), ToHex(data)) << to << " -> " << from;
          }
          std::memcpy(source + from, expected.data(), expected.size());
          Keyed(c)->DecodeBuffer(source + from, source + from, size);
          ASSERT_EQ(ToHex(source + from, data.size()), ToHex(data)) << "in place at " << from;
        }
      }
    }
  }
}

// The round keys of one form serve the other: an object keyed under one form and then used
// under the other codes as an object keyed under the second (the decryption keys come from
// AESIMC on one and from the portable InvMixColumns on the other).
TEST(RijndaelPaths, KeysMadeByOneFormServeTheOther) {
  const auto paths = RijndaelPaths();
  if (paths.size() < 2) GTEST_SKIP() << "the processor has no AES instructions";
  const Bytes data = RandomBytes(16 * 13, 17);
  const auto size = static_cast<int32_t>(data.size());
  for (int32_t keySize = 0; keySize <= 32; ++keySize) {
    for (TCipherMode mode : {cmECB, cmCBC}) {
      for (size_t keyedOn = 0; keyedOn < 2; ++keyedOn) {
        SCOPED_TRACE(std::to_string(keySize) + " " + ModeName(mode) + " keyed on " +
                     paths[keyedOn].Name);
        const uint32_t keySeed = 70 + static_cast<uint32_t>(keySize);
        const TCase c{RandomBytes(static_cast<size_t>(keySize), keySeed), false, {}, mode, data,
                      {size}};
        std::unique_ptr<TCipher_Rijndael> encoder;
        std::unique_ptr<TCipher_Rijndael> decoder;
        {
          TRijndaelPathScope scope(paths[keyedOn]);
          EXPECT_EQ(TCipher_Rijndael::UsesAESInstructions(), paths[keyedOn].AESInstructions);
          encoder = Keyed(c);
          decoder = Keyed(c);
        }
        const TRijndaelPath& other = paths[1 - keyedOn];
        TRijndaelPathScope scope(other);
        EXPECT_EQ(TCipher_Rijndael::UsesAESInstructions(), other.AESInstructions);
        const TRun expected = CodeRun(c);
        Bytes out(data.size());
        encoder->EncodeBuffer(data.data(), out.data(), size);
        EXPECT_EQ(ToHex(out), ToHex(expected.Encoded));
        decoder->DecodeBuffer(out.data(), out.data(), size);
        EXPECT_EQ(ToHex(out), ToHex(data));
      }
    }
  }
}

}  // namespace
