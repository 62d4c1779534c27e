// The whole-buffer loops of the block modes (cmCTS, cmCBC, cmECB, both directions, and the
// chains of several buffers side by side) against their definition in Cipher.h worked out
// block by block with the class's own one-block Encode and Decode: every length from 0 to 600
// bytes, the buffers at odd addresses, in place and into another buffer, and the feedback each
// leaves. The classes' fast loops (blocks interleaved, chaining words in registers, the AES
// instructions) must give exactly these bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CipherTestSupport.h"
#include "crypto/CipherBlowfish.h"

namespace {

using namespace ciphertest;

constexpr int32_t kLongest = 600;

// Source and destination offsets from a 16-byte aligned start; with `InPlace` the buffer is
// coded where it lies.
struct TPlacement {
  size_t Source;
  size_t Dest;
  bool InPlace;
};

// Two placements per length, in place and into another buffer, their offsets moving with the
// length so that the lengths together meet every offset from 0 to 15 on both sides.
std::vector<TPlacement> Placements(int32_t length) {
  const auto n = static_cast<size_t>(length);
  return {{n % 16, n % 16, true}, {(n * 7 + 1) % 16, (n * 3 + 5) % 16, false}};
}

// One block mode worked out from the definition, the object's feedback F and vector V kept
// here; E and D are the object's one-block transforms (they use only its key schedule).
class TReferenceModes {
 public:
  TReferenceModes(TCipher& blockCipher, const uint8_t* vector)
      : C(blockCipher),
        B(static_cast<size_t>(blockCipher.BlockSize())),
        V(vector, vector + B),
        F(V) {}

  Bytes Code(TCipherMode mode, bool decode, const Bytes& in) {
    Bytes out(in.size());
    const size_t whole = in.size() / B * B;
    for (size_t i = 0; i < whole; i += B) {
      Bytes block(in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(i + B));
      if (mode == cmECB) {
        decode ? C.Decode(block.data()) : C.Encode(block.data());
        std::copy(block.begin(), block.end(), out.begin() + static_cast<ptrdiff_t>(i));
        continue;
      }
      Bytes q;  // the cipher text block, which the chain takes in
      if (decode) {
        q = block;
        C.Decode(block.data());
        for (size_t j = 0; j < B; ++j) out[i + j] = block[j] ^ F[j];
      } else {
        for (size_t j = 0; j < B; ++j) block[j] ^= F[j];
        C.Encode(block.data());
        q = block;
        std::copy(block.begin(), block.end(), out.begin() + static_cast<ptrdiff_t>(i));
      }
      for (size_t j = 0; j < B; ++j) F[j] = mode == cmCTS ? F[j] ^ q[j] : q[j];
    }
    if (whole < in.size()) {
      // The partial last block: xored with E(F) (chained modes, F = S ^ F) or E(V) (cmECB).
      Bytes s = mode == cmECB ? V : F;
      C.Encode(s.data());
      for (size_t j = whole; j < in.size(); ++j) out[j] = in[j] ^ s[j - whole];
      if (mode != cmECB)
        for (size_t j = 0; j < B; ++j) F[j] ^= s[j];
    }
    return out;
  }

  Bytes Feedback() const { return F; }

 private:
  TCipher& C;
  size_t B;
  Bytes V;
  Bytes F;
};

std::unique_ptr<TCipher> KeyedCipher(TCipherClass cls, TCipherMode mode, const Bytes& key) {
  auto cipher = cls->Create();
  cipher->SetMode(mode);
  cipher->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
  return cipher;
}

// Every length and placement, both directions, and a second call that continues the first
// call's chain (the feedback carried over).
void CheckEveryLength(TCipherClass cls, TCipherMode mode, int32_t longest) {
  const Bytes key = RandomBytes(16, 41);
  auto reference = KeyedCipher(cls, mode, key);
  const size_t b = static_cast<size_t>(reference->BlockSize());
  for (int32_t length = 0; length <= longest; ++length) {
    const Bytes plain = RandomBytes(static_cast<size_t>(length), static_cast<uint32_t>(length) + 1);
    const Bytes more = RandomBytes(3 * b, static_cast<uint32_t>(length) + 1000);
    for (bool decode : {false, true}) {
      TReferenceModes modes(*reference, reference->Vector());
      const Bytes expected = modes.Code(mode, decode, plain);
      const Bytes expectedFeedback = modes.Feedback();
      // The whole blocks of `more` after a whole-block first call continue its chain.
      const bool continues = length % static_cast<int32_t>(b) == 0;
      const Bytes expectedMore = continues ? modes.Code(mode, decode, more) : Bytes();
      for (const TPlacement& at : Placements(length)) {
        SCOPED_TRACE(std::string(ModeName(mode)) + (decode ? " decode" : " encode") +
                     " length " + std::to_string(length) + " source +" +
                     std::to_string(at.Source) + " dest +" + std::to_string(at.Dest) +
                     (at.InPlace ? " in place" : ""));
        auto cipher = KeyedCipher(cls, mode, key);
        alignas(16) uint8_t sourceArea[kLongest + 32];
        alignas(16) uint8_t destArea[kLongest + 32];
        uint8_t* source = sourceArea + at.Source;
        uint8_t* dest = at.InPlace ? source : destArea + at.Dest;
        std::copy(plain.begin(), plain.end(), source);
        if (decode)
          cipher->DecodeBuffer(source, dest, length);
        else
          cipher->EncodeBuffer(source, dest, length);
        ASSERT_EQ(ToHex(dest, plain.size()), ToHex(expected));
        if (!at.InPlace) {
          ASSERT_EQ(ToHex(source, plain.size()), ToHex(plain)) << "source changed";
        }
        if (mode != cmECB) {
          ASSERT_EQ(ToHex(cipher->Feedback(), b), ToHex(expectedFeedback));
        }
        if (!continues) continue;
        std::copy(more.begin(), more.end(), source);
        if (decode)
          cipher->DecodeBuffer(source, dest, static_cast<int32_t>(more.size()));
        else
          cipher->EncodeBuffer(source, dest, static_cast<int32_t>(more.size()));
        ASSERT_EQ(ToHex(dest, more.size()), ToHex(expectedMore)) << "continued call";
      }
    }
  }
}

TEST(CipherChainedLoops, BlowfishEveryLengthAndPlacementMatchesBlockByBlock) {
  for (TCipherMode mode : {cmCTS, cmCBC, cmECB})
    CheckEveryLength(TCipher_Blowfish::Class(), mode, kLongest);
}

TEST(CipherChainedLoops, RijndaelEveryLengthAndPlacementMatchesBlockByBlockOnEachForm) {
  for (const TRijndaelPath& path : RijndaelPaths()) {
    SCOPED_TRACE(path.Name);
    TRijndaelPathScope scope(path);
    for (TCipherMode mode : {cmCTS, cmCBC, cmECB})
      CheckEveryLength(TCipher_Rijndael::Class(), mode, kLongest);
  }
}

TEST(CipherChainedLoops, EveryOtherClassMatchesBlockByBlock) {
  for (TCipherClass cls : AllCipherClasses()) {
    if (cls == TCipher_Blowfish::Class() || cls == TCipher_Rijndael::Class()) continue;
    SCOPED_TRACE(cls->ClassName());
    for (TCipherMode mode : {cmCTS, cmCBC, cmECB}) CheckEveryLength(cls, mode, 100);
  }
}

// EncodeBuffersFromVector with every buffer count from 1 to 19 (each group width of the
// side-by-side chains and their remainders), equal lengths with and without a tail, each buffer
// against its own chain from the vector worked out block by block.
void CheckChainsSideBySide(TCipherClass cls) {
  const Bytes key = RandomBytes(20, 43);
  for (TCipherMode mode : {cmCTS, cmCBC}) {
    auto reference = KeyedCipher(cls, mode, key);
    const auto b = reference->BlockSize();
    for (int32_t count = 1; count <= 19; ++count) {
      for (int32_t size : {b, 7 * b, 64 * b + b / 2, 200 * b}) {
        SCOPED_TRACE(std::string(ModeName(mode)) + " " + std::to_string(count) + " buffers of " +
                     std::to_string(size));
        std::vector<Bytes> buffers;
        std::vector<Bytes> expected;
        for (int32_t i = 0; i < count; ++i) {
          buffers.push_back(RandomBytes(static_cast<size_t>(size), static_cast<uint32_t>(i * 31 + size)));
          TReferenceModes modes(*reference, reference->Vector());
          expected.push_back(modes.Code(mode, false, buffers.back()));
        }
        std::vector<uint8_t*> pointers;
        std::vector<int32_t> sizes;
        for (Bytes& buffer : buffers) {
          pointers.push_back(buffer.data());
          sizes.push_back(size);
        }
        auto cipher = KeyedCipher(cls, mode, key);
        cipher->EncodeBuffersFromVector(pointers.data(), sizes.data(), count);
        for (int32_t i = 0; i < count; ++i)
          ASSERT_EQ(ToHex(buffers[static_cast<size_t>(i)]), ToHex(expected[static_cast<size_t>(i)]))
              << "buffer " << i;
      }
    }
  }
}

TEST(CipherChainedLoops, BlowfishChainsSideBySideMatchBlockByBlock) {
  CheckChainsSideBySide(TCipher_Blowfish::Class());
}

TEST(CipherChainedLoops, RijndaelChainsSideBySideMatchBlockByBlockOnEachForm) {
  for (const TRijndaelPath& path : RijndaelPaths()) {
    SCOPED_TRACE(path.Name);
    TRijndaelPathScope scope(path);
    CheckChainsSideBySide(TCipher_Rijndael::Class());
  }
}

}  // namespace
