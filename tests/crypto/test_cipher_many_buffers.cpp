// TCipher::EncodeBuffersFromVector against its definition, one EncodeBuffer and one Done per
// buffer in turn on another object keyed alike: random keys, vectors, modes, buffer counts
// (more than eight, so that every group size of the side-by-side loops runs) and sizes (equal
// whole blocks, tails, unequal lengths, empty buffers), on both forms of TCipher_Rijndael and
// on a cipher that keeps the base's loops; also an object whose feedback is away from its
// vector when the call comes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CipherTestSupport.h"
#include "crypto/CipherBlowfish.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace ciphertest;

struct TManyCase {
  Bytes Key;
  bool HasIV = false;
  Bytes IV;
  TCipherMode Mode = cmCTS;
  std::vector<Bytes> Buffers;
  Bytes Lead;  // coded before the call without Done (empty: the object stands at its vector)
};

std::unique_ptr<TCipher> KeyedMany(TCipherClass cls, const TManyCase& c) {
  auto cipher = cls->Create();
  cipher->SetMode(c.Mode);
  cipher->Init(c.Key.data(), static_cast<int32_t>(c.Key.size()), c.HasIV ? c.IV.data() : nullptr);
  if (!c.Lead.empty()) {
    Bytes lead = c.Lead;
    cipher->EncodeBuffer(lead.data(), lead.data(), static_cast<int32_t>(lead.size()));
  }
  return cipher;
}

TManyCase RandomManyCase(std::mt19937& gen, int32_t blockSize) {
  TManyCase c;
  auto below = [&gen](uint32_t n) { return static_cast<int32_t>(gen() % n); };
  c.Key = RandomBytes(static_cast<size_t>(1 + below(32)), gen());
  c.HasIV = below(4) != 0;
  if (c.HasIV) c.IV = RandomBytes(static_cast<size_t>(blockSize), gen());
  c.Mode = below(3) == 0 ? static_cast<TCipherMode>(below(8)) : (below(2) ? cmCTS : cmCBC);
  const int32_t count = below(13);
  const int32_t blocks = below(30);
  for (int32_t i = 0; i < count; ++i) {
    int32_t size = blockSize * blocks;
    switch (below(6)) {
      case 0: size += 1 + below(static_cast<uint32_t>(blockSize - 1)); break;  // a tail
      case 1: size = blockSize * below(30) + below(static_cast<uint32_t>(blockSize)); break;
      case 2: if (below(3) == 0) size = 0; break;
      default: break;  // the common length
    }
    c.Buffers.push_back(RandomBytes(static_cast<size_t>(size), gen()));
  }
  if (below(5) == 0) c.Lead = RandomBytes(static_cast<size_t>(1 + below(40)), gen());
  return c;
}

// Codes the case both ways and compares the bytes, the feedback and the scratch block left.
void CheckManyCase(TCipherClass cls, const TManyCase& c) {
  auto single = KeyedMany(cls, c);
  std::vector<Bytes> expected = c.Buffers;
  for (Bytes& b : expected) {
    single->EncodeBuffer(b.data(), b.data(), static_cast<int32_t>(b.size()));
    single->Done();
  }
  auto many = KeyedMany(cls, c);
  std::vector<Bytes> coded = c.Buffers;
  std::vector<uint8_t*> pointers;
  std::vector<int32_t> sizes;
  for (Bytes& b : coded) {
    pointers.push_back(b.data());
    sizes.push_back(static_cast<int32_t>(b.size()));
  }
  many->EncodeBuffersFromVector(pointers.data(), sizes.data(), static_cast<int32_t>(coded.size()));
  for (size_t i = 0; i < coded.size(); ++i)
    EXPECT_EQ(ToHex(coded[i]), ToHex(expected[i])) << "buffer " << i;
  const auto b = static_cast<size_t>(single->BlockSize());
  EXPECT_EQ(ToHex(many->Feedback(), b), ToHex(single->Feedback(), b));
  EXPECT_EQ(ToHex(many->Scratch(), b), ToHex(single->Scratch(), b));
  // Each buffer decodes back on its own from the vector.
  for (size_t i = 0; i < coded.size(); ++i) {
    if (c.Mode >= cmCTSMAC) break;
    auto decoder = KeyedMany(cls, TManyCase{c.Key, c.HasIV, c.IV, c.Mode, {}, {}});
    Bytes back = coded[i];
    if (i == 0 && !c.Lead.empty()) break;  // the first continued the lead's run
    decoder->DecodeBuffer(back.data(), back.data(), static_cast<int32_t>(back.size()));
    EXPECT_EQ(ToHex(back), ToHex(c.Buffers[i])) << "decoding buffer " << i;
  }
}

TEST(CipherManyBuffers, SideBySideChainsGiveTheBytesOfOneBufferAfterAnother) {
  const uint32_t seed = test_support::ModelSeed(20261212);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  for (const TRijndaelPath& path : RijndaelPaths()) {
    SCOPED_TRACE(path.Name);
    TRijndaelPathScope scope(path);
    for (int i = 0; i < 150; ++i) {
      const TManyCase c = RandomManyCase(gen, 16);
      SCOPED_TRACE("case " + std::to_string(i) + ": " + ModeName(c.Mode) + ", " +
                   std::to_string(c.Buffers.size()) + " buffers, lead " +
                   std::to_string(c.Lead.size()));
      CheckManyCase(TCipher_Rijndael::Class(), c);
      if (HasFailure()) return;
    }
  }
  for (int i = 0; i < 60; ++i) {
    const TManyCase c = RandomManyCase(gen, 8);
    SCOPED_TRACE("Blowfish case " + std::to_string(i) + ": " + ModeName(c.Mode));
    CheckManyCase(TCipher_Blowfish::Class(), c);
    if (HasFailure()) return;
  }
}

// The published AES-256 CBC vectors (four blocks, one chain) hold for every chain of eleven
// buffers coded side by side, on each form.
TEST(CipherManyBuffers, EveryChainMeetsThePublishedCBCVectors) {
  const Bytes key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = Hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cipherText =
      "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"
      "39F23369A9D9BACFA530E26304231461B2EB05E2C39BE9FCDA6C19078C6A9D1B";
  for (const TRijndaelPath& path : RijndaelPaths()) {
    SCOPED_TRACE(path.Name);
    TRijndaelPathScope scope(path);
    TCipher_Rijndael cipher;
    cipher.SetMode(cmCBC);
    cipher.Init(key.data(), static_cast<int32_t>(key.size()), iv.data());
    std::vector<Bytes> buffers(11, plain);
    std::vector<uint8_t*> pointers;
    std::vector<int32_t> sizes;
    for (Bytes& b : buffers) {
      pointers.push_back(b.data());
      sizes.push_back(static_cast<int32_t>(b.size()));
    }
    cipher.EncodeBuffersFromVector(pointers.data(), sizes.data(), 11);
    for (size_t i = 0; i < buffers.size(); ++i)
      EXPECT_EQ(ToHex(buffers[i]), cipherText) << "chain " << i;
  }
}

}  // namespace
