// Buffer framing: round trips in every mode, the layout of each mode with its checksum, the
// pass-through cases, and damaged buffers that yield nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/VLMStreamFraming.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/ByteOrder.h"
#include "tests/engine/foundation/test_compression_data.h"

namespace {

using compression_test::AlgorithmName;
using compression_test::Bytes;
using compression_test::MixedBytes;

// The cap passed to every Unpack unless a case overrides it: 1 << 20 is 1048576 bytes, far above
// the largest input of 20000 bytes.
constexpr int32_t kMaxOut = 1 << 20;

// An unencrypted call gets a default TVLMCryptoInfo; only encrypted calls set Twofish-256 in CFB
// mode with the password, so passing another password gives another key.
TVLMCryptoInfo Crypto(bool encrypted, const std::string& password = "cold frame") {
  TVLMCryptoInfo info;
  if (encrypted) {
    info.CryptoAlgorithm = craTwofish_256;
    info.CryptoMode = acmCFB;
    info.Password = password;
  }
  return info;
}

// Copies an engine block into bytes and frees it (unless it is the input itself).
Bytes Take(void* out, int32_t size, const void* in) {
  const auto* p = static_cast<const uint8_t*>(out);
  // A null block becomes empty bytes; otherwise size bytes are copied before the block can be
  // freed.
  Bytes bytes = p == nullptr ? Bytes() : Bytes(p, p + size);
  // In the pass-through cases the engine hands back the caller's own input pointer, which must not
  // be freed here.
  if (out != nullptr && out != in) MemoryManager.FreeAndNilMem(out);
  return bytes;
}

Bytes Pack(TVLMCompressionAlgorithm algorithm, bool encrypted, const Bytes& data) {
  void* out = nullptr;
  // -1 is not a valid size, so a call that never sets outSize shows up in the copy.
  int32_t outSize = -1;
  CompressAndEncryptBuffer(Crypto(encrypted), algorithm, 4, data.data(),
                           static_cast<int32_t>(data.size()), out, outSize);
  // Framed modes must always return a new block, never the input buffer.
  EXPECT_NE(out, static_cast<const void*>(data.data()));
  return Take(out, outSize, data.data());
}

struct Unpacked {
  bool Ok;
  Bytes Data;
};

Unpacked Unpack(TVLMCompressionAlgorithm algorithm, bool encrypted, const Bytes& framed,
                int32_t maxOut = kMaxOut, const std::string& password = "cold frame") {
  // out starts as the non-null value 1 so the checks below prove that a failing call clears it
  // rather than leaving it untouched.
  void* out = reinterpret_cast<void*>(1);
  int32_t outSize = -1;
  const bool ok =
      DecompressAndDecryptBuffer(Crypto(encrypted, password), algorithm, 4, framed.data(),
                                 static_cast<int32_t>(framed.size()), out, outSize, maxOut);
  if (!ok) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 0);
  }
  return {ok, Take(out, outSize, framed.data())};
}

}  // namespace

// Every framed mode and a few sizes: the data come back, and each layout holds what its byte
// table says, checked with the compression front end, the encryption glue and VLMCountCRC.
TEST(BufferFraming, RoundTripsAndLayoutInEveryMode) {
  // acaNone without encryption is skipped here because it is the copy mode, tested on its own
  // below.
  for (const TVLMCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    for (const bool encrypted : {false, true}) {
      if (algorithm == acaNone && !encrypted) continue;
      for (const size_t size : {size_t{1}, size_t{17}, size_t{20000}}) {
        SCOPED_TRACE(std::string(AlgorithmName(algorithm)) + (encrypted ? " encrypted " : " ") +
                     std::to_string(size));
        const Bytes data = MixedBytes(size, static_cast<uint32_t>(size));
        const Bytes framed = Pack(algorithm, encrypted, data);
        const Unpacked back = Unpack(algorithm, encrypted, framed);
        EXPECT_TRUE(back.Ok);
        EXPECT_EQ(back.Data, data);

        if (algorithm == acaNone) {
          // Encrypt-only layout: a 4-byte little-endian CRC of the plain data, then the encrypted
          // data at the same length, so 17 bytes frame to 21.
          ASSERT_EQ(framed.size(), size + 4);
          EXPECT_EQ(LoadLE32(framed.data()),
                    VLMCountCRC(0, data.data(), static_cast<int32_t>(size)));
          Bytes body(framed.begin() + 4, framed.end());
          VLMDecryptBuffer(Crypto(true), body.data(), static_cast<int32_t>(body.size()));
          EXPECT_EQ(body, data);
          continue;
        }
        // Compressed layout: a body made of a 4-byte little-endian original size followed by the
        // coder's output; when encrypted, the body is encrypted and preceded by a CRC of the
        // decrypted body, size word included.
        Bytes body(framed.begin() + (encrypted ? 4 : 0), framed.end());
        if (encrypted) {
          VLMDecryptBuffer(Crypto(true), body.data(), static_cast<int32_t>(body.size()));
          EXPECT_EQ(LoadLE32(framed.data()),
                    VLMCountCRC(0, body.data(), static_cast<int32_t>(body.size())));
        }
        EXPECT_EQ(LoadLE32(body.data()), size);
        const Bytes compressed(body.begin() + 4, body.end());
        EXPECT_EQ(compression_test::Decompress(algorithm, compressed, static_cast<int32_t>(size))
                      .ToBytes(),
                  data);
      }
    }
  }
}

// Copy mode, a zero size and a null input are each handed back as the input pointer itself, in
// both directions.
TEST(BufferFraming, CopyModeAndEmptyInputPassTheInputThrough) {
  const Bytes data = MixedBytes(100, 1);
  struct Case {
    TVLMCompressionAlgorithm Algorithm;
    bool Encrypted;
    const void* In;
    int32_t Size;
  };
  const Case cases[] = {
      {acaNone, false, data.data(), 100},
      {acaZLIB, true, data.data(), 0},
      {acaPPM, false, nullptr, 0},
      {acaNone, true, nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AlgorithmName(c.Algorithm)) + " " + std::to_string(c.Size));
    void* out = nullptr;
    int32_t outSize = -1;
    CompressAndEncryptBuffer(Crypto(c.Encrypted), c.Algorithm, 1, c.In, c.Size, out, outSize);
    EXPECT_EQ(out, c.In);
    // A null input reports size 0 even when 5 was passed.
    EXPECT_EQ(outSize, c.In == nullptr ? 0 : c.Size);
    // Reset, so the check below sees only what the decompress call stores.
    out = nullptr;
    EXPECT_TRUE(DecompressAndDecryptBuffer(Crypto(c.Encrypted), c.Algorithm, 1, c.In, c.Size, out,
                                           outSize, kMaxOut));
    EXPECT_EQ(out, c.In);
  }
}

// Damaged buffers yield nothing: another key, a changed byte under the checksum, a cut buffer,
// a stored size above the caller's limit or unlike the data.
TEST(BufferFraming, DamagedBuffersYieldNothing) {
  const Bytes data = MixedBytes(3000, 5);
  for (const TVLMCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    for (const bool encrypted : {false, true}) {
      if (algorithm == acaNone && !encrypted) continue;
      SCOPED_TRACE(std::string(AlgorithmName(algorithm)) + (encrypted ? " encrypted" : ""));
      const Bytes framed = Pack(algorithm, encrypted, data);
      if (encrypted) {
        EXPECT_FALSE(Unpack(algorithm, true, framed, kMaxOut, "another key").Ok);
        Bytes changed = framed;
        // Flipping one bit in the middle alters the encrypted bytes, and the checksum must then
        // refuse them.
        changed[changed.size() / 2] ^= 1;
        EXPECT_FALSE(Unpack(algorithm, true, changed).Ok);
        Bytes checksum = framed;
        // Flips the top bit of the checksum's lowest byte, leaving the data intact.
        checksum[0] ^= 0x80;
        EXPECT_FALSE(Unpack(algorithm, true, checksum).Ok);
      }
      // Three bytes are shorter than the 4-byte word that every mode reads first.
      EXPECT_FALSE(Unpack(algorithm, encrypted, Bytes(framed.begin(), framed.begin() + 3)).Ok);
      if (algorithm == acaNone) continue;
      // Cut inside the compressed bytes.
      EXPECT_FALSE(Unpack(algorithm, encrypted, Bytes(framed.begin(), framed.end() - 10)).Ok);
      // The stored size of 3000 exceeds a limit of 2999, while 3000 passes, so the limit is
      // inclusive.
      EXPECT_FALSE(Unpack(algorithm, encrypted, framed, 2999).Ok);
      EXPECT_TRUE(Unpack(algorithm, encrypted, framed, 3000).Ok);
      // Only the plain layout keeps the size word at offset 0; encrypted, it lies under the
      // cipher.
      if (!encrypted) {
        Bytes sized = framed;
        // 3001 is one more than the data decompresses to, and 0xFFFFFFFF and 0 must fail as well,
        // so the stored size has to match the data.
        StoreLE32(sized.data(), 3001);
        EXPECT_FALSE(Unpack(algorithm, false, sized).Ok);
        StoreLE32(sized.data(), 0xFFFFFFFF);
        EXPECT_FALSE(Unpack(algorithm, false, sized).Ok);
        StoreLE32(sized.data(), 0);
        EXPECT_FALSE(Unpack(algorithm, false, sized).Ok);
      }
    }
  }
}

TEST(BufferFraming, AnAlgorithmTheFrontEndRefusesRaises11362) {
  const Bytes data = MixedBytes(100, 7);
  void* out = nullptr;
  int32_t outSize = 0;
  try {
    // Value 9 is none of the four algorithms used above; the call must raise 11362 and leave out
    // null.
    CompressAndEncryptBuffer(Crypto(false), static_cast<TVLMCompressionAlgorithm>(9), 1,
                             data.data(), 100, out, outSize);
    ADD_FAILURE() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11362);
  }
  EXPECT_EQ(out, nullptr);
}
