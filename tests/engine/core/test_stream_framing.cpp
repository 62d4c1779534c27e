// Stream framing: round trips in every mode, the frame layout block by block, progress and
// abort, the block-size rule, and interoperability of the compressed frames with Python's zlib
// and bz2 modules (stream_framing_peer.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VLMStreamFraming.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "tests/engine/foundation/StreamsTestSupport.h"
#include "tests/engine/foundation/test_compression_data.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using compression_test::AlgorithmName;
using compression_test::Bytes;
using compression_test::MixedBytes;
using streams_test::Contents;
using streams_test::Fill;
using streams_test::UnreadableTail;
namespace fs = std::filesystem;

constexpr int32_t kBlock = 4096;
constexpr int32_t kRaised = 77002;  // a test stream's own read error

TVLMCryptoInfo Cipher(const std::string& password = "raised beds") {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = acmCBC;
  info.Password = password;
  return info;
}

TVLMCryptoInfo NoCipher() {
  return TVLMCryptoInfo();
}

struct FramingMode {
  TVLMCompressionAlgorithm Algorithm;
  uint8_t Level;
  bool Encrypted;

  TVLMCryptoInfo Crypto() const { return Encrypted ? Cipher() : NoCipher(); }
  std::string Name() const {
    return std::string(AlgorithmName(Algorithm)) + "/" + std::to_string(Level) +
           (Encrypted ? "/encrypted" : "/plain");
  }
};

const FramingMode kModes[] = {
    {acaNone, 0, false}, {acaNone, 0, true}, {acaZLIB, 6, false}, {acaZLIB, 6, true},
    {acaBZIP, 1, false}, {acaBZIP, 9, true}, {acaPPM, 2, false},  {acaPPM, 6, true},
};

Bytes Frame(const FramingMode& mode, int32_t blockSize, const Bytes& data,
            const TVLMProgressEvent& onProgress = {}) {
  TVLMMemoryStream source;
  Fill(source, data);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  CompressAndEncryptStream(mode.Crypto(), mode.Algorithm, mode.Level, blockSize, source, dest,
                           onProgress);
  return Contents(dest);
}

Bytes Unframe(const FramingMode& mode, int32_t blockSize, const Bytes& framed,
              const TVLMProgressEvent& onProgress = {}) {
  TVLMMemoryStream source;
  Fill(source, framed);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  DecompressAndDecryptStream(mode.Crypto(), mode.Algorithm, mode.Level, blockSize, source, dest,
                             onProgress);
  return Contents(dest);
}

struct FrameRecord {
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  Bytes Stored;
};

// Splits a compressed-mode stream into its frames by the record layout (8-byte header of two
// little-endian u32 words, then the stored bytes).
std::vector<FrameRecord> SplitFrames(const Bytes& framed) {
  std::vector<FrameRecord> frames;
  size_t at = 0;
  while (at < framed.size()) {
    EXPECT_GE(framed.size() - at, 8u) << "cut header at " << at;
    if (framed.size() - at < 8) break;
    FrameRecord f;
    f.CompressedSize = LoadLE32(framed.data() + at);
    f.UncompressedSize = LoadLE32(framed.data() + at + 4);
    at += 8;
    EXPECT_LE(f.CompressedSize, framed.size() - at) << "cut data at " << at;
    if (f.CompressedSize > framed.size() - at) break;
    f.Stored.assign(framed.begin() + static_cast<ptrdiff_t>(at),
                    framed.begin() + static_cast<ptrdiff_t>(at + f.CompressedSize));
    at += f.CompressedSize;
    frames.push_back(std::move(f));
  }
  return frames;
}

Bytes Slice(const Bytes& data, size_t from, size_t count) {
  return Bytes(data.begin() + static_cast<ptrdiff_t>(from),
               data.begin() + static_cast<ptrdiff_t>(from + count));
}

// What one progress handler saw.
struct ProgressLog {
  std::vector<double> Percents;
  std::vector<TVLMStream*> Senders;
  size_t AbortAtCall = SIZE_MAX;  // 0-based call that sets Abort

  TVLMProgressEvent Handler() {
    return [this](TVLMStream* sender, double percent, bool& abort) {
      if (Percents.size() == AbortAtCall) abort = true;
      Percents.push_back(percent);
      Senders.push_back(sender);
    };
  }
};

// One framing run over `data` whose progress handler aborts at report `abortAt`: the source
// rewound, the framed output and the reports.
struct AbortedRun {
  TVLMMemoryStream Source;
  TVLMMemoryStream Framed;
  ProgressLog Log;

  AbortedRun(const Bytes& data, size_t abortAt) {
    Fill(Source, data);
    Source.SetPosition(0);
    Log.AbortAtCall = abortAt;
  }
};

// A memory stream that delivers at most `most` bytes a read, and fails (moving nothing) the
// read numbered `failing` (from 0; -1: none).
class ShortReads : public TVLMMemoryStream {
 public:
  ShortReads(int32_t most, int32_t failing) : FMost(most), FFailing(failing) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (FReads++ == FFailing) return 0;
    return TVLMMemoryStream::Read(buffer, std::min(count, FMost));
  }

 private:
  int32_t FMost;
  int32_t FFailing;
  int32_t FReads = 0;
};

int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
  return 0;
}

}  // namespace

// Every mode, for an empty source, one byte, exactly one block, and 2.5 blocks: the data come
// back, and the stream has the shape of its mode, checked block by block with the compression
// front end and the encryption glue directly.
TEST(StreamFraming, RoundTripsAndLayoutInEveryMode) {
  const size_t sizes[] = {0, 1, kBlock, kBlock * 5 / 2};
  for (const FramingMode& mode : kModes) {
    for (const size_t size : sizes) {
      SCOPED_TRACE(mode.Name() + " size " + std::to_string(size));
      const Bytes data = MixedBytes(size, static_cast<uint32_t>(size + 7));
      const Bytes framed = Frame(mode, kBlock, data);
      EXPECT_EQ(Unframe(mode, kBlock, framed), data);

      if (mode.Algorithm == acaNone && !mode.Encrypted) {
        EXPECT_EQ(framed, data);
      } else if (mode.Algorithm == acaNone) {
        // Each block encrypted on its own, same length, no header.
        ASSERT_EQ(framed.size(), data.size());
        for (size_t at = 0; at < data.size(); at += kBlock) {
          Bytes block = Slice(data, at, std::min<size_t>(kBlock, data.size() - at));
          VLMEncryptBuffer(mode.Crypto(), block.data(), static_cast<int32_t>(block.size()));
          EXPECT_EQ(Slice(framed, at, block.size()), block) << "block at " << at;
        }
      } else {
        const std::vector<FrameRecord> frames = SplitFrames(framed);
        ASSERT_EQ(frames.size(), (size + kBlock - 1) / kBlock);
        for (size_t i = 0; i < frames.size(); ++i) {
          const size_t at = i * kBlock;
          const Bytes block = Slice(data, at, std::min<size_t>(kBlock, size - at));
          EXPECT_EQ(frames[i].UncompressedSize, block.size()) << "frame " << i;
          Bytes stored = frames[i].Stored;
          if (mode.Encrypted) {
            VLMDecryptBuffer(mode.Crypto(), stored.data(), static_cast<int32_t>(stored.size()));
          }
          const auto out = compression_test::Decompress(mode.Algorithm, stored,
                                                        static_cast<int32_t>(block.size()));
          EXPECT_EQ(out.ToBytes(), block) << "frame " << i;
        }
      }
    }
  }
}

TEST(StreamFraming, TwoAndAHalfBlocksGiveThreeFramesTheLastHalfABlock) {
  const Bytes data = MixedBytes(kBlock * 5 / 2, 3);
  const std::vector<FrameRecord> frames = SplitFrames(Frame({acaZLIB, 9, false}, kBlock, data));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].UncompressedSize, static_cast<uint32_t>(kBlock));
  EXPECT_EQ(frames[1].UncompressedSize, static_cast<uint32_t>(kBlock));
  EXPECT_EQ(frames[2].UncompressedSize, static_cast<uint32_t>(kBlock / 2));
}

// The framing reads its source from the source's position and writes at, and advances, the
// destination's position: bytes before both stay out of the frames and in the destination, as a
// backup's header does.
TEST(StreamFraming, FramedModesStartAtBothPositions) {
  const Bytes prefix = {'V', 'L', 'M', 'B'};
  const Bytes data = MixedBytes(kBlock + 100, 5);
  for (const FramingMode& mode : kModes) {
    if (mode.Algorithm == acaNone && !mode.Encrypted) continue;  // the copy is whole-stream
    SCOPED_TRACE(mode.Name());
    TVLMMemoryStream source;
    Fill(source, prefix);
    Fill(source, data);
    source.SetPosition(static_cast<int64_t>(prefix.size()));
    TVLMMemoryStream framed;
    Fill(framed, prefix);
    CompressAndEncryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock, source, framed, {});
    EXPECT_EQ(framed.GetPosition(), framed.GetSize());
    const Bytes all = Contents(framed);
    EXPECT_EQ(Slice(all, 0, prefix.size()), prefix);

    framed.SetPosition(static_cast<int64_t>(prefix.size()));
    TVLMMemoryStream restored;
    Fill(restored, prefix);
    DecompressAndDecryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock, framed, restored,
                               {});
    Bytes expected = prefix;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(Contents(restored), expected);
  }
}

TEST(StreamFraming, EncryptedDataNeedTheSameKey) {
  const Bytes data = MixedBytes(kBlock * 2, 9);
  const FramingMode encryptOnly{acaNone, 0, true};
  const Bytes framed = Frame(encryptOnly, kBlock, data);
  TVLMMemoryStream source;
  Fill(source, framed);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  DecompressAndDecryptStream(Cipher("another password"), acaNone, 0, kBlock, source, dest, {});
  EXPECT_EQ(dest.Size(), static_cast<int32_t>(data.size()));
  EXPECT_NE(Contents(dest), data);

  // With compression, another key gives bytes that do not decompress: the block's code.
  const Bytes compressed = Frame({acaZLIB, 6, true}, kBlock, data);
  TVLMMemoryStream wrong;
  Fill(wrong, compressed);
  wrong.SetPosition(0);
  TVLMMemoryStream out;
  EXPECT_EQ(ErrorCodeOf([&] {
              DecompressAndDecryptStream(Cipher("another password"), acaZLIB, 6, kBlock, wrong, out,
                                         {});
            }),
            11367);
}

// Progress: 0, one report per block with position / size * 100, then 100, with the source as
// sender; for an empty source only 0 and 100. In the copy mode the stream copy reports.
TEST(StreamFraming, ProgressReportsZeroEachBlockAndHundred) {
  struct Case {
    FramingMode Mode;
    size_t Size;
    std::vector<double> Framing;  // percents while framing
    size_t UnframingReports;      // reports while reading back
  };
  const std::vector<Case> cases = {
      {{acaZLIB, 6, false}, kBlock * 5 / 2, {0, 40, 80, 100, 100}, 5},
      {{acaPPM, 2, true}, kBlock * 5 / 2, {0, 40, 80, 100, 100}, 5},
      {{acaNone, 0, true}, kBlock * 5 / 2, {0, 40, 80, 100, 100}, 5},
      {{acaNone, 0, false}, kBlock * 5 / 2, {0, 40, 80, 100, 100}, 5},
      {{acaBZIP, 1, true}, 0, {0, 100}, 2},
      {{acaNone, 0, true}, 0, {0, 100}, 2},
      {{acaNone, 0, false}, 0, {0, 100}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode.Name() + " size " + std::to_string(c.Size));
    const Bytes data = MixedBytes(c.Size, 11);
    TVLMMemoryStream source;
    Fill(source, data);
    source.SetPosition(0);
    TVLMMemoryStream framed;
    ProgressLog framing;
    CompressAndEncryptStream(c.Mode.Crypto(), c.Mode.Algorithm, c.Mode.Level, kBlock, source,
                             framed, framing.Handler());
    EXPECT_EQ(framing.Percents, c.Framing);
    for (TVLMStream* sender : framing.Senders) EXPECT_EQ(sender, &source);
    if (c.Size == 0) {
      EXPECT_EQ(framed.Size(), 0);
    }

    framed.SetPosition(0);
    TVLMMemoryStream restored;
    ProgressLog unframing;
    DecompressAndDecryptStream(c.Mode.Crypto(), c.Mode.Algorithm, c.Mode.Level, kBlock, framed,
                               restored, unframing.Handler());
    EXPECT_EQ(Contents(restored), data);
    ASSERT_EQ(unframing.Percents.size(), c.UnframingReports);
    EXPECT_EQ(unframing.Percents.front(), 0);
    EXPECT_EQ(unframing.Percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(unframing.Percents.begin(), unframing.Percents.end()));
    // The copy reports from the destination's own copy; the framed modes from the source.
    const bool copy = c.Mode.Algorithm == acaNone && !c.Mode.Encrypted;
    for (TVLMStream* sender : unframing.Senders)
      EXPECT_EQ(sender, copy ? static_cast<TVLMStream*>(&restored) : &framed);
  }
}

// Abort set at report k: blocks up to that report are done, none after, and 100 never comes.
TEST(StreamFraming, AbortStopsAfterTheCurrentBlockWithoutHundred) {
  const Bytes data = MixedBytes(kBlock * 5 / 2, 13);
  for (const FramingMode& mode : {FramingMode{acaZLIB, 6, true}, FramingMode{acaNone, 0, true},
                                  FramingMode{acaNone, 0, false}}) {
    for (size_t abortAt = 0; abortAt < 3; ++abortAt) {
      SCOPED_TRACE(mode.Name() + " abort at report " + std::to_string(abortAt));
      AbortedRun run(data, abortAt);
      TVLMMemoryStream& framed = run.Framed;
      ProgressLog& log = run.Log;
      CompressAndEncryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock, run.Source,
                               framed, log.Handler());
      EXPECT_EQ(log.Percents.size(), abortAt + 1);
      EXPECT_EQ(std::count(log.Percents.begin(), log.Percents.end(), 100.0), 0);
      // Report k comes after k blocks.
      const size_t blocks = abortAt;
      if (mode.Algorithm != acaNone) {
        EXPECT_EQ(SplitFrames(Contents(framed)).size(), blocks);
      } else {
        EXPECT_EQ(framed.Size(), static_cast<int32_t>(blocks * kBlock));
      }

      // Reading back aborts the same way.
      const Bytes whole = Frame(mode, kBlock, data);
      TVLMMemoryStream source2;
      Fill(source2, whole);
      source2.SetPosition(0);
      TVLMMemoryStream restored;
      ProgressLog back;
      back.AbortAtCall = abortAt;
      DecompressAndDecryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock, source2,
                                 restored, back.Handler());
      EXPECT_EQ(back.Percents.size(), abortAt + 1);
      EXPECT_EQ(std::count(back.Percents.begin(), back.Percents.end(), 100.0), 0);
      EXPECT_EQ(Contents(restored), Slice(data, 0, blocks * kBlock));
    }
  }
}

// Encrypt-only over many batches of blocks (blocks are encrypted in batches of up to eight):
// each block is what encrypting it alone gives, in order, for a cipher in CBC and Blowfish in
// CTS (a last block shorter than the cipher's block too); an abort at any report, also inside a
// later batch, leaves exactly the blocks reported and the source after the last of them.
TEST(StreamFraming, EncryptOnlyOverManyBatchesEqualsEachBlockEncryptedAlone) {
  TVLMCryptoInfo blowfish;
  blowfish.CryptoAlgorithm = craBlowfish;
  blowfish.CryptoMode = acmCTS;
  blowfish.Password = "seed trays";
  const TVLMCryptoInfo ciphers[] = {Cipher(), blowfish};
  const size_t blocks = 8 * 3 + 2;  // more than three batches of 8 blocks
  const Bytes data = MixedBytes(kBlock * (blocks - 1) + 5, 17);
  for (const TVLMCryptoInfo& cipher : ciphers) {
    SCOPED_TRACE("algorithm " + std::to_string(static_cast<int>(cipher.CryptoAlgorithm)));
    Bytes expected;
    for (size_t at = 0; at < data.size(); at += kBlock) {
      Bytes block = Slice(data, at, std::min<size_t>(kBlock, data.size() - at));
      VLMEncryptBuffer(cipher, block.data(), static_cast<int32_t>(block.size()));
      expected.insert(expected.end(), block.begin(), block.end());
    }
    for (const size_t abortAt :
         {SIZE_MAX, size_t{0}, size_t{1}, size_t{8}, size_t{9}, size_t{17}, blocks - 1, blocks}) {
      SCOPED_TRACE("abort at report " + std::to_string(abortAt));
      AbortedRun run(data, abortAt);
      TVLMMemoryStream& source = run.Source;
      TVLMMemoryStream& framed = run.Framed;
      ProgressLog& log = run.Log;
      CompressAndEncryptStream(cipher, acaNone, 0, kBlock, source, framed, log.Handler());
      const size_t done = std::min(abortAt, blocks);
      const size_t bytes = std::min(done * kBlock, data.size());
      EXPECT_EQ(Contents(framed), Slice(expected, 0, bytes));
      EXPECT_EQ(source.Position(), static_cast<int64_t>(bytes));
      EXPECT_EQ(log.Percents.size(), abortAt == SIZE_MAX ? blocks + 2 : abortAt + 1);
    }
  }
}

// The copy writes several blocks at once, yet leaves what a block-by-block copy leaves: a read
// failing at a block writes and reports the blocks before it (and an abort among those reports
// ends the copy quietly before the failing read), and an abort inside a run cuts the
// destination back after the block reported, but never below bytes it held beyond its position.
TEST(StreamFraming, CopyLeavesWhatABlockByBlockCopyLeaves) {
  const Bytes data = MixedBytes(kBlock * 11 / 2, 29);
  struct Case {
    const char* Name;
    bool Out;                // copying out of the source (else into the destination)
    size_t UnreadableBlock;  // SIZE_MAX: all readable
    size_t AbortAt;          // report that aborts, SIZE_MAX: none
    size_t OldBlocks;        // blocks the destination held before (copying out, position 0)
    int32_t Code;            // raised, 0: none
    size_t Blocks;           // blocks of data in the destination afterwards
    size_t Reports;
  };
  const Case cases[] = {
      {"out, read fails at block 3", true, 3, SIZE_MAX, 0, 10146, 3, 4},
      {"out, read fails at block 3, abort at report 2", true, 3, 2, 0, 0, 2, 3},
      {"out, abort at report 4", true, SIZE_MAX, 4, 0, 0, 4, 5},
      {"out over older bytes, abort at report 2", true, SIZE_MAX, 2, 10, 0, 2, 3},
      {"in, read fails at block 3", false, 3, SIZE_MAX, 0, 10148, 3, 4},
      {"in, read fails at block 3, abort at report 2", false, 3, 2, 0, 0, 2, 3},
      {"in, abort at report 5", false, SIZE_MAX, 5, 0, 0, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UnreadableTail source(c.UnreadableBlock == SIZE_MAX
                              ? INT64_MAX
                              : static_cast<int64_t>(c.UnreadableBlock * kBlock));
    Fill(source, data);
    source.SetPosition(0);
    TVLMMemoryStream dest;
    const Bytes old = MixedBytes(c.OldBlocks * kBlock, 31);
    Fill(dest, old);
    dest.SetPosition(0);
    ProgressLog log;
    log.AbortAtCall = c.AbortAt;
    const int32_t code = ErrorCodeOf([&] {
      if (c.Out) {
        CompressAndEncryptStream(NoCipher(), acaNone, 0, kBlock, source, dest, log.Handler());
      } else {
        DecompressAndDecryptStream(NoCipher(), acaNone, 0, kBlock, source, dest, log.Handler());
      }
    });
    EXPECT_EQ(code, c.Code);
    Bytes expected = Slice(data, 0, c.Blocks * kBlock);
    if (old.size() > expected.size())
      expected.insert(expected.end(), old.begin() + static_cast<ptrdiff_t>(expected.size()),
                      old.end());
    EXPECT_EQ(Contents(dest), expected);
    EXPECT_EQ(log.Percents.size(), c.Reports);
    EXPECT_EQ(std::count(log.Percents.begin(), log.Percents.end(), 100.0), 0);
  }
}

// The copy reads a run of blocks in one call, yet a source that delivers less than a run per
// read, or fails inside a run, leaves what a block-by-block copy leaves: the same bytes and
// reports, and a failure raised by the block it concerns (that block's position and size in
// the message), after the blocks before it were written and reported. A failure that does not
// come back when the run is read again block by block is not raised.
TEST(StreamFraming, CopyReadsRunsYetFailsOnTheFailingBlock) {
  // Reads from `from` on raise instead of moving nothing.
  class RaisingTail : public TVLMMemoryStream {
   public:
    explicit RaisingTail(int64_t from) : FFrom(from) {}
    int32_t Read(void* buffer, int32_t count) override {
      if (GetPosition() + count > FFrom) throw EVLMException(kRaised, "unreadable");
      return TVLMMemoryStream::Read(buffer, count);
    }

   private:
    int64_t FFrom;
  };
  const size_t blocks = 40;  // runs of 16 blocks: two whole runs and a part
  const Bytes data = MixedBytes(kBlock * (blocks - 1) + 123, 37);
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TVLMMemoryStream>()> Source;
    size_t FailingBlock;  // SIZE_MAX: the copy succeeds
    bool Raised;          // the source's own exception (else a short read)
  };
  const Case cases[] = {
      {"one block a read", [] { return std::make_unique<ShortReads>(kBlock, -1); }, SIZE_MAX,
       false},
      {"three blocks and a half a read",
       [] { return std::make_unique<ShortReads>(kBlock * 7 / 2, -1); }, SIZE_MAX, false},
      {"the second read fails once", [] { return std::make_unique<ShortReads>(INT32_MAX, 1); },
       SIZE_MAX, false},
      {"unreadable from block 20",
       [] { return std::make_unique<UnreadableTail>(int64_t{20} * kBlock); }, 20, false},
      {"unreadable from the last block",
       [] { return std::make_unique<UnreadableTail>(int64_t{blocks - 1} * kBlock); },
       blocks - 1, false},
      {"raising from block 21",
       [] { return std::make_unique<RaisingTail>(int64_t{21} * kBlock + 1); }, 21, true},
  };
  for (const bool out : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(out ? "out, " : "in, ") + c.Name);
      const std::unique_ptr<TVLMMemoryStream> source = c.Source();
      Fill(*source, data);
      source->SetPosition(0);
      TVLMMemoryStream dest;
      ProgressLog log;
      int32_t code = 0;
      std::string message;
      try {
        if (out) {
          CompressAndEncryptStream(NoCipher(), acaNone, 0, kBlock, *source, dest, log.Handler());
        } else {
          DecompressAndDecryptStream(NoCipher(), acaNone, 0, kBlock, *source, dest,
                                     log.Handler());
        }
      } catch (const EVLMException& e) {
        code = e.NativeError;
        message = e.what();
      }
      // A block-by-block copy: block k reported at its end's share of the source, then 100.
      const size_t done = std::min(c.FailingBlock, blocks);
      std::vector<double> percents{0.0};
      for (size_t k = 1; k <= done; ++k) {
        const auto end = static_cast<double>(std::min(k * kBlock, data.size()));
        percents.push_back(end / static_cast<double>(data.size()) * 100);
      }
      if (c.FailingBlock == SIZE_MAX) percents.push_back(100.0);
      EXPECT_EQ(Contents(dest), Slice(data, 0, std::min(done * kBlock, data.size())));
      EXPECT_EQ(log.Percents, percents);
      if (c.FailingBlock == SIZE_MAX) {
        EXPECT_EQ(code, 0);
      } else if (c.Raised) {
        EXPECT_EQ(code, kRaised);
      } else {
        EXPECT_EQ(code, out ? 10146 : 10148);
        const size_t size = std::min<size_t>(kBlock, data.size() - c.FailingBlock * kBlock);
        EXPECT_NE(message.find("Position = " + std::to_string(c.FailingBlock * kBlock) + ","),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("Block size = " + std::to_string(size) + ","), std::string::npos)
            << message;
      }
    }
  }
}

// Decrypting and compressing read a group of blocks in one call, and encrypting writes one in
// one call, yet leave what block-by-block reads and writes leave: a source that delivers less
// than a group per read gives the same output, a read failing at a block keeps the blocks
// before it and raises that block's code, and an abort inside a group keeps a destination's
// older bytes beyond its position (a group is written whole only at the destination's end).
TEST(StreamFraming, GroupReadsAndWritesLeaveWhatBlockByBlockLeaves) {
  const size_t blocks = 8 * 3 + 5;
  const Bytes data = MixedBytes(kBlock * (blocks - 1) + 77, 41);
  const FramingMode encryptOnly{acaNone, 0, true};
  const FramingMode zlib{acaZLIB, 1, false};
  const Bytes encrypted = Frame(encryptOnly, kBlock, data);
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TVLMMemoryStream>()> Source;
    bool Decrypt;         // else compress
    size_t FailingBlock;  // SIZE_MAX: none
  };
  const Case cases[] = {
      {"decrypt, a block and a half a read",
       [] { return std::make_unique<ShortReads>(kBlock * 3 / 2, -1); }, true, SIZE_MAX},
      {"decrypt, the second read fails once",
       [] { return std::make_unique<ShortReads>(INT32_MAX, 1); }, true, SIZE_MAX},
      {"decrypt, unreadable from block 11",
       [] { return std::make_unique<UnreadableTail>(int64_t{11} * kBlock); }, true, 11},
      {"compress, a block and a half a read",
       [] { return std::make_unique<ShortReads>(kBlock * 3 / 2, -1); }, false, SIZE_MAX},
      {"compress, unreadable from block 11",
       [] { return std::make_unique<UnreadableTail>(int64_t{11} * kBlock); }, false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TVLMMemoryStream> source = c.Source();
    Fill(*source, c.Decrypt ? encrypted : data);
    source->SetPosition(0);
    TVLMMemoryStream dest;
    const FramingMode& mode = c.Decrypt ? encryptOnly : zlib;
    const int32_t code = ErrorCodeOf([&] {
      if (c.Decrypt) {
        DecompressAndDecryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock, *source,
                                   dest, {});
      } else {
        CompressAndEncryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock, *source,
                                 dest, {});
      }
    });
    const size_t kept = std::min(c.FailingBlock * kBlock, data.size());
    EXPECT_EQ(code, c.FailingBlock == SIZE_MAX ? 0 : (c.Decrypt ? 11364 : 11360));
    const Bytes expected = Slice(data, 0, kept);
    EXPECT_EQ(Contents(dest), c.Decrypt ? expected : Frame(zlib, kBlock, expected));
  }

  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over older bytes" : "at the end");
    AbortedRun run(data, 3);  // inside the first group of eight
    const Bytes old = MixedBytes(older ? data.size() + 100 : 0, 43);
    Fill(run.Framed, old);
    run.Framed.SetPosition(0);
    CompressAndEncryptStream(encryptOnly.Crypto(), acaNone, 0, kBlock, run.Source, run.Framed,
                             run.Log.Handler());
    Bytes expected = Slice(encrypted, 0, 3 * kBlock);
    if (older) expected.insert(expected.end(), old.begin() + 3 * kBlock, old.end());
    EXPECT_EQ(Contents(run.Framed), expected);
    EXPECT_EQ(run.Log.Percents.size(), 4u);
  }
}

// A block size below 1 is refused before anything is read, written or reported, with a code of
// the mode's first read (the copy keeps the stream copy's codes).
TEST(StreamFraming, BlockSizeBelowOneIsRefused) {
  struct Case {
    FramingMode Mode;
    int32_t FramingCode;
    int32_t UnframingCode;
  };
  const Case cases[] = {
      {{acaNone, 0, false}, 10418, 10419},
      {{acaNone, 0, true}, 11360, 11364},
      {{acaZLIB, 6, false}, 11360, 11366},
      {{acaPPM, 3, true}, 11360, 11366},
  };
  const Bytes data = MixedBytes(1000, 17);
  for (const Case& c : cases) {
    for (const int32_t blockSize : {0, -1, INT32_MIN}) {
      SCOPED_TRACE(c.Mode.Name() + " block size " + std::to_string(blockSize));
      TVLMMemoryStream source;
      Fill(source, data);
      source.SetPosition(0);
      TVLMMemoryStream dest;
      ProgressLog log;
      EXPECT_EQ(ErrorCodeOf([&] {
                  CompressAndEncryptStream(c.Mode.Crypto(), c.Mode.Algorithm, c.Mode.Level,
                                           blockSize, source, dest, log.Handler());
                }),
                c.FramingCode);
      EXPECT_EQ(source.GetPosition(), 0);
      EXPECT_EQ(dest.Size(), 0);
      EXPECT_EQ(ErrorCodeOf([&] {
                  DecompressAndDecryptStream(c.Mode.Crypto(), c.Mode.Algorithm, c.Mode.Level,
                                             blockSize, source, dest, log.Handler());
                }),
                c.UnframingCode);
      EXPECT_EQ(source.GetPosition(), 0);
      EXPECT_EQ(dest.Size(), 0);
      EXPECT_TRUE(log.Percents.empty());
    }
  }
}

// Short writes of the destination raise the write site's code.
TEST(StreamFraming, ShortWritesRaiseTheirCodes) {
  const Bytes data = MixedBytes(kBlock * 2, 19);
  struct Case {
    FramingMode Mode;
    int32_t Limit;  // bytes the destination takes
    int32_t FramingCode;
  };
  const Case cases[] = {
      {{acaNone, 0, true}, kBlock + 10, 11361},
      {{acaZLIB, 1, false}, 4, 11362},
      {{acaZLIB, 1, false}, 20, 11363},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode.Name());
    TVLMMemoryStream source;
    Fill(source, data);
    source.SetPosition(0);
    streams_test::LimitedStream dest(c.Limit);
    EXPECT_EQ(ErrorCodeOf([&] {
                CompressAndEncryptStream(c.Mode.Crypto(), c.Mode.Algorithm, c.Mode.Level, kBlock,
                                         source, dest, {});
              }),
              c.FramingCode);
  }
  for (const FramingMode& mode : {FramingMode{acaNone, 0, true}, FramingMode{acaBZIP, 2, true}}) {
    SCOPED_TRACE(mode.Name());
    const Bytes framed = Frame(mode, kBlock, data);
    TVLMMemoryStream source;
    Fill(source, framed);
    source.SetPosition(0);
    streams_test::LimitedStream dest(kBlock + 1);
    EXPECT_EQ(ErrorCodeOf([&] {
                DecompressAndDecryptStream(mode.Crypto(), mode.Algorithm, mode.Level, kBlock,
                                           source, dest, {});
              }),
              mode.Algorithm == acaNone ? 11365 : 11368);
  }
}

// An algorithm value the compression front end does not know frames nothing: 11362.
TEST(StreamFraming, UnknownAlgorithmIsRefusedWhenABlockIsCompressed) {
  const Bytes data = MixedBytes(100, 23);
  EXPECT_EQ(ErrorCodeOf([&] {
              Frame({static_cast<TVLMCompressionAlgorithm>(7), 1, false}, kBlock, data);
            }),
            11362);
  EXPECT_TRUE(Frame({static_cast<TVLMCompressionAlgorithm>(7), 1, false}, kBlock, {}).empty());
}

// Independent peer: Python's zlib and bz2 decode every frame of the engine's streams, checking
// each block's length against its header, and frame data the engine then reads back. One run of
// the peer does every case's decoding and encoding.
TEST(StreamFramingInterop, PythonReadsAndWritesCompressedFrames) {
  test_support::ScratchFolder folder("sowbrook-framing");
  const fs::path script = fs::path(SOWBROOK_TEST_DATA_DIR) / "stream_framing_peer.py";
  const Bytes data = MixedBytes(kBlock * 5 / 2 + 333, 29);
  const fs::path input = folder.Path() / "input";
  test_support::WriteWholeFile(input, data);
  struct Case {
    FramingMode Mode;
    const char* Name;
  };
  const Case cases[] = {{{acaZLIB, 0, false}, "zlib"},
                        {{acaZLIB, 9, false}, "zlib"},
                        {{acaBZIP, 1, false}, "bz2"},
                        {{acaBZIP, 9, false}, "bz2"}};
  const auto engineFramed = [&](const Case& c) {
    return folder.Path() / ("engine-" + std::string(c.Name) + std::to_string(c.Mode.Level));
  };
  const auto pythonFramed = [&](const Case& c) {
    return folder.Path() / ("python-" + std::string(c.Name) + std::to_string(c.Mode.Level));
  };
  std::string jobs;
  const std::string block = std::to_string(kBlock);
  for (const Case& c : cases) {
    test_support::WriteWholeFile(engineFramed(c), Frame(c.Mode, kBlock, data));
    jobs += "decode\t" + std::string(c.Name) + "\t" + block + "\t" + engineFramed(c).string() +
            "\t" + engineFramed(c).string() + ".out\n";
    jobs += "encode\t" + std::string(c.Name) + "\t" + std::to_string(c.Mode.Level) + "\t" + block +
            "\t" + input.string() + "\t" + pythonFramed(c).string() + "\n";
  }
  test_support::WriteWholeFile(folder.Path() / "jobs", std::string_view(jobs));
  ASSERT_TRUE(test_support::RunPythonPeer(script, {"batch", (folder.Path() / "jobs").string()}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode.Name());
    EXPECT_EQ(test_support::ReadWholeFile(engineFramed(c).string() + ".out"), data);
    EXPECT_EQ(Unframe(c.Mode, kBlock, test_support::ReadWholeFile(pythonFramed(c))), data);
  }
}

TEST(RecordBuffers, CompareByteByByte) {
  const uint8_t a[] = {1, 2, 3, 4};
  const uint8_t b[] = {1, 2, 3, 5};
  EXPECT_TRUE(CompareRecordBuffers(a, b, 3));
  EXPECT_FALSE(CompareRecordBuffers(a, b, 4));
  EXPECT_TRUE(CompareRecordBuffers(a, b, 0));
  EXPECT_EQ(ErrorCodeOf([&] { CompareRecordBuffers(nullptr, b, 4); }), 10122);
  EXPECT_EQ(ErrorCodeOf([&] { CompareRecordBuffers(a, nullptr, 4); }), 10123);
  EXPECT_EQ(ErrorCodeOf([&] { CompareRecordBuffers(nullptr, nullptr, 0); }), 10122);
}
