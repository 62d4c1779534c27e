// Damaged framed input: cut headers, cut data, sizes out of bounds and bytes that do not
// decompress raise the code of the item at fault, after the blocks before it were restored, and
// never make the reader take more memory than the block size allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/VLMStreamFraming.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "tests/engine/foundation/StreamsTestSupport.h"
#include "tests/engine/foundation/test_compression_data.h"

namespace {

using compression_test::AlgorithmName;
using compression_test::Bytes;
using compression_test::TextBytes;
using streams_test::Contents;
using streams_test::Fill;

constexpr int32_t kBlock = 4096;
constexpr uint32_t kLimit = 1u << 20;  // what the reader's memory manager may hold

TVLMCryptoInfo Crypto(bool encrypted) {
  TVLMCryptoInfo info;
  if (encrypted) {
    info.CryptoAlgorithm = craBlowfish;
    info.CryptoMode = acmCTS;
    info.Password = "seed trays";
  }
  return info;
}

Bytes Frame(TVLMCompressionAlgorithm algorithm, bool encrypted, const Bytes& data) {
  TVLMMemoryStream source;
  Fill(source, data);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  CompressAndEncryptStream(Crypto(encrypted), algorithm, 5, kBlock, source, dest, {});
  return Contents(dest);
}

struct Outcome {
  int32_t Code = 0;
  std::string Message;
  Bytes Restored;
};

// Reads `framed` back with a memory manager limited to kLimit bytes (a reader that allocated
// by an untrusted size would raise the manager's 30004 instead of the framing's code).
Outcome Unframe(TVLMCompressionAlgorithm algorithm, bool encrypted, int32_t blockSize,
                const Bytes& framed) {
  TVLMMemoryManager memory(kLimit);
  TVLMMemoryStream source;
  Fill(source, framed);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  Outcome outcome;
  try {
    DecompressAndDecryptStream(Crypto(encrypted), algorithm, 5, blockSize, source, dest, {},
                               memory);
  } catch (const EVLMException& e) {
    outcome.Code = e.NativeError;
    outcome.Message = e.Message();
  }
  EXPECT_EQ(outcome.Message.find("Arguments are invalid"), std::string::npos) << outcome.Message;
  EXPECT_EQ(memory.CurrentSize(), 0u) << "a block was not freed";
  outcome.Restored = Contents(dest);
  return outcome;
}

Bytes Prefix(const Bytes& data, size_t n) {
  return Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
}

// Offsets of the frames of a compressed-mode stream (by the record layout).
std::vector<size_t> FrameOffsets(const Bytes& framed) {
  std::vector<size_t> offsets;
  for (size_t at = 0; at + 8 <= framed.size(); at += 8 + LoadLE32(framed.data() + at))
    offsets.push_back(at);
  return offsets;
}

struct DamageCase {
  const char* Name;
  // Damages a valid stream of three frames (block, block, half a block).
  std::function<void(Bytes& framed, const std::vector<size_t>& frames)> Damage;
  int32_t Code;
  int BlocksRestored;          // whole blocks written before the failure
  bool NeedsChecksum = false;  // only for coders that check their data (zlib, bzip2)
};

void SetWord(Bytes& framed, size_t at, uint32_t value) {
  StoreLE32(framed.data() + at, value);
}

const DamageCase kDamage[] = {
    {"first header cut", [](Bytes& f, auto&) { f.resize(5); }, 11366, 0},
    {"second header cut", [](Bytes& f, auto& o) { f.resize(o[1] + 3); }, 11366, 1},
    {"second frame's data cut", [](Bytes& f, auto& o) { f.resize(o[1] + 8 + 2); }, 11367, 1},
    {"last frame's data one byte short", [](Bytes& f, auto&) { f.pop_back(); }, 11367, 2},
    {"bytes after the last frame",
     [](Bytes& f, auto&) {
       f.insert(f.end(), {1, 2, 3});
     },
     11366, 3},
    {"uncompressed size 0", [](Bytes& f, auto& o) { SetWord(f, o[0] + 4, 0); }, 11366, 0},
    {"uncompressed size above the block",
     [](Bytes& f, auto& o) { SetWord(f, o[1] + 4, kBlock + 1); }, 11366, 1},
    {"uncompressed size 0xFFFFFFFF", [](Bytes& f, auto& o) { SetWord(f, o[0] + 4, 0xFFFFFFFF); },
     11366, 0},
    {"compressed size 0", [](Bytes& f, auto& o) { SetWord(f, o[0], 0); }, 11366, 0},
    {"compressed size 0xFFFFFFFF", [](Bytes& f, auto& o) { SetWord(f, o[1], 0xFFFFFFFF); }, 11366,
     1},
    {"compressed size just above the bound",
     [](Bytes& f, auto& o) {
       SetWord(f, o[0], static_cast<uint32_t>(VLMMaxFramedCompressedSize(kBlock) + 1));
     },
     11366, 0},
    {"compressed size within the bound but past the end",
     [](Bytes& f, auto& o) {
       SetWord(f, o[2], static_cast<uint32_t>(VLMMaxFramedCompressedSize(kBlock)));
     },
     11367, 2},
    {"last block claims one byte more",
     [](Bytes& f, auto& o) { SetWord(f, o[2] + 4, kBlock / 2 + 1); }, 11367, 2},
    {"first block claims one byte less",
     [](Bytes& f, auto& o) { SetWord(f, o[0] + 4, kBlock - 1); }, 11367, 0, true},
    {"second frame's data damaged",
     [](Bytes& f, auto& o) {
       for (size_t i = o[1] + 8 + 2; i < o[2]; i += 7) f[i] ^= 0x5A;
     },
     11367, 1, true},
};

}  // namespace

TEST(StreamFramingDamage, EachDamageRaisesItsCodeAfterTheBlocksBeforeIt) {
  const Bytes data = TextBytes(kBlock * 5 / 2, 31);
  for (const TVLMCompressionAlgorithm algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    for (const bool encrypted : {false, true}) {
      const Bytes valid = Frame(algorithm, encrypted, data);
      const std::vector<size_t> frames = FrameOffsets(valid);
      ASSERT_EQ(frames.size(), 3u);
      for (const DamageCase& c : kDamage) {
        if (c.NeedsChecksum && algorithm == acaPPM) continue;
        SCOPED_TRACE(std::string(AlgorithmName(algorithm)) + (encrypted ? " encrypted: " : ": ") +
                     c.Name);
        Bytes damaged = valid;
        c.Damage(damaged, frames);
        const Outcome outcome = Unframe(algorithm, encrypted, kBlock, damaged);
        EXPECT_EQ(outcome.Code, c.Code);
        EXPECT_EQ(outcome.Restored,
                  Prefix(data, std::min<size_t>(data.size(), c.BlocksRestored * size_t{kBlock})));
      }
    }
  }
}

// With a huge block size the bound on the compressed size is huge too: the bytes left in the
// source still bound it, before anything is allocated.
TEST(StreamFramingDamage, SizesAreBoundedByTheBytesLeftBeforeAllocating) {
  const int32_t hugeBlock = 1 << 30;
  for (const uint32_t claimed : {uint32_t{kLimit} + 1, uint32_t{1} << 30}) {
    SCOPED_TRACE(claimed);
    Bytes framed(8 + 100, 0x33);
    StoreLE32(framed.data(), claimed);
    StoreLE32(framed.data() + 4, 1000);
    const Outcome outcome = Unframe(acaZLIB, false, hugeBlock, framed);
    EXPECT_EQ(outcome.Code, 11367);
    EXPECT_NE(outcome.Message.find("ReadSize = " + std::to_string(claimed)), std::string::npos)
        << outcome.Message;
    EXPECT_TRUE(outcome.Restored.empty());
  }
  // The encrypt-only reader takes no more than the bytes left, whatever the block size.
  const Outcome outcome = Unframe(acaNone, true, hugeBlock, Bytes(5000, 0x44));
  EXPECT_EQ(outcome.Code, 0);
  EXPECT_EQ(outcome.Restored.size(), 5000u);
}

// Frames read back with a smaller block size than they were written with are refused: the
// block size is the bound of a frame's uncompressed size.
TEST(StreamFramingDamage, ASmallerBlockSizeRefusesLargerFrames) {
  const Bytes data = TextBytes(kBlock * 2, 37);
  const Outcome outcome = Unframe(acaZLIB, false, kBlock / 2, Frame(acaZLIB, false, data));
  EXPECT_EQ(outcome.Code, 11366);
  EXPECT_TRUE(outcome.Restored.empty());
  EXPECT_EQ(Unframe(acaZLIB, false, kBlock * 2, Frame(acaZLIB, false, data)).Restored, data);
}

// A source whose reads deliver fewer bytes than asked is a short read of the item being read.
TEST(StreamFramingDamage, ShortReadsRaiseTheItemsCode) {
  const Bytes data = TextBytes(kBlock * 2, 41);
  struct Case {
    TVLMCompressionAlgorithm Algorithm;
    bool Encrypted;
    int32_t Most;  // bytes per read
    int32_t Code;
  };
  const Case cases[] = {
      {acaZLIB, false, 4, 11366},
      {acaZLIB, true, 8, 11367},
      {acaNone, true, 100, 11364},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AlgorithmName(c.Algorithm)) + " " + std::to_string(c.Most));
    streams_test::DribblingStream source(c.Most);
    Fill(source, Frame(c.Algorithm, c.Encrypted, data));
    source.SetPosition(0);
    TVLMMemoryStream dest;
    int32_t code = 0;
    try {
      DecompressAndDecryptStream(Crypto(c.Encrypted), c.Algorithm, 5, kBlock, source, dest, {});
    } catch (const EVLMException& e) {
      code = e.NativeError;
    }
    EXPECT_EQ(code, c.Code);
  }
  // And the same on the framing side.
  streams_test::DribblingStream source(100);
  Fill(source, data);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  int32_t code = 0;
  try {
    CompressAndEncryptStream(Crypto(true), acaPPM, 5, kBlock, source, dest, {});
  } catch (const EVLMException& e) {
    code = e.NativeError;
  }
  EXPECT_EQ(code, 11360);
}
