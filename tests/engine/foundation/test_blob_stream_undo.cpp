// A write or growth of a compressed BLOB that fails part-way leaves the BLOB as it was before the
// call: in the same object, in the raw stream and when opened again from its descriptor. The
// table runs every algorithm over several chains and appends with a raw stream that stops
// writing at each byte offset of the old last block's rewrite in turn, and at the first and last
// byte of each later write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BLOBStreamTestSupport.h"
#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"

using namespace blob_test;
using compression_test::AlgorithmName;
using compression_test::MixedBytes;

namespace {

// A memory stream that, once armed, writes `budget` more bytes: the write that reaches past the
// budget moves only the bytes up to it (as a full disk does). After that, Once lets writes
// through again (a passing fault), Always refuses every later write.
class StoppingStream : public TVLMMemoryStream {
 public:
  enum class TMode { Once, Always };

  void Arm(int64_t budget, TMode mode) {
    FArmed = true;
    FLeft = budget;
    FMode = mode;
    FStopped = false;
  }
  void Disarm() { FArmed = false; }
  // Bytes written since the last ResetCount (armed or not).
  int64_t Written() const { return FWritten; }
  void ResetCount() {
    FWritten = 0;
    FWrites.clear();
  }
  // Where each write since the last ResetCount started (counted as Written counts) and how many
  // bytes it moved.
  const std::vector<std::pair<int64_t, int64_t>>& Writes() const { return FWrites; }

  int32_t Write(const void* buffer, int32_t count) override {
    int32_t allowed = count;
    if (FArmed) {
      if (FStopped) {
        allowed = FMode == TMode::Always ? 0 : count;
      } else if (count > FLeft) {
        allowed = static_cast<int32_t>(FLeft);
        FStopped = true;
      }
      if (!FStopped) FLeft -= count;
    }
    const int32_t moved = TVLMMemoryStream::Write(buffer, allowed);
    if (moved > 0) FWrites.emplace_back(FWritten, moved);
    FWritten += moved;
    return moved;
  }

 private:
  bool FArmed = false;
  bool FStopped = false;
  int64_t FLeft = 0;
  TMode FMode = TMode::Once;
  int64_t FWritten = 0;
  std::vector<std::pair<int64_t, int64_t>> FWrites;
};

// The call that fails (Run, after Prepare has placed the position), and what the BLOB holds
// once it succeeds.
struct Operation {
  std::string Name;
  int64_t InitialSize;
  int64_t Seek;  // from the end, before the call
  std::function<void(TVLMCompressedBLOBStream&)> Run;
  std::function<Bytes(const Bytes&)> After;
};

std::vector<Operation> Operations(uint32_t blockSize) {
  const int64_t bs = blockSize;
  const Bytes small = MixedBytes(static_cast<size_t>(bs / 4), 7);
  const Bytes crossing = MixedBytes(static_cast<size_t>(bs + bs / 2), 8);
  const auto append = [](const Bytes& data) {
    return [data](TVLMCompressedBLOBStream& s) { Fill(s, data); };
  };
  const auto plus = [](const Bytes& data) {
    return [data](const Bytes& before) {
      Bytes after = before;
      after.insert(after.end(), data.begin(), data.end());
      return after;
    };
  };
  const int64_t gap = bs + 7;
  const int64_t grown = 2 * bs + 5;
  return {
      {"small append to a partial last block", 2 * bs + bs / 3, 0, append(small), plus(small)},
      {"append across blocks from a partial last block", 2 * bs + bs / 3, 0, append(crossing),
       plus(crossing)},
      {"append after whole blocks", 2 * bs, 0, append(crossing), plus(crossing)},
      {"first write of a new BLOB", 0, 0, append(crossing), plus(crossing)},
      {"write past the end of a partial last block", bs + bs / 2, gap, append(small),
       [=](const Bytes& before) {
         Bytes after = before;
         after.resize(after.size() + static_cast<size_t>(gap), 0);
         after.insert(after.end(), small.begin(), small.end());
         return after;
       }},
      {"SetSize growing a partial last block", bs + bs / 2, -1,
       [=](TVLMCompressedBLOBStream& s) { s.SetSize(s.GetSize() + grown); },
       [=](const Bytes& before) {
         Bytes after = before;
         after.resize(after.size() + static_cast<size_t>(grown), 0);
         return after;
       }},
  };
}

struct Algorithm {
  TVLMCompressionAlgorithm Value;
  uint8_t Level;
};

// Every byte of the raw stream from its start.
Bytes RawBytes(StoppingStream& raw) {
  return Contents(raw);
}

Bytes ReopenAndRead(StoppingStream& raw, const TVLMBLOBDescriptor& d) {
  TVLMCompressedBLOBStream again(raw, d, false, false);
  EXPECT_TRUE(again.CheckInvariants());
  return ReadAll(again);
}

// ReopenAndRead for the fault points of one operation. Most of them leave the same raw bytes and
// descriptor (those before the call, or those of the call done again), and a fresh object reads
// the same bytes the same way: each distinct pair is opened and read once.
class Reopened {
 public:
  Bytes Read(StoppingStream& raw, const TVLMBLOBDescriptor& d) {
    Bytes now = RawBytes(raw);
    for (const Entry& e : FSeen)
      if (e.Descriptor == d && e.Raw == now) return e.Read;
    Bytes read = ReopenAndRead(raw, d);
    FSeen.push_back({d, std::move(now), read});
    return read;
  }

 private:
  struct Entry {
    TVLMBLOBDescriptor Descriptor;
    Bytes Raw;
    Bytes Read;
  };
  std::vector<Entry> FSeen;
};

// The fault points of a call that writes `total` bytes in `writes` (start, length), the first
// `rewrite` of them over the old last block. Every byte of the rewrite: whether the old block's
// stored bytes survive depends on each. After it only new blocks are written, past the old
// chain, and a stop anywhere inside one write takes the same way (the write comes back short,
// the call raises, the undo finds the old blocks whole and cuts the raw stream back): the first
// and the last byte of each write stand for it.
std::vector<int64_t> StopPoints(int64_t total, int64_t rewrite,
                                const std::vector<std::pair<int64_t, int64_t>>& writes) {
  std::vector<int64_t> stops;
  for (int64_t stop = 0; stop < rewrite && stop < total; ++stop) stops.push_back(stop);
  for (const auto& [start, length] : writes) {
    for (const int64_t stop : {start, start + length - 1}) {
      if (stop >= rewrite && (stops.empty() || stops.back() < stop)) stops.push_back(stop);
    }
  }
  return stops;
}

}  // namespace

class BLOBChainUndo : public ::testing::TestWithParam<Algorithm> {};

TEST_P(BLOBChainUndo, FailedAppendLeavesTheBLOBAsBefore) {
  const Algorithm algorithm = GetParam();
  for (const uint32_t blockSize : {64u, 160u}) {
    for (const Operation& op : Operations(blockSize)) {
      SCOPED_TRACE("block size " + std::to_string(blockSize) + ": " + op.Name);
      // The BLOB before the call, and how many bytes the call writes when nothing fails.
      const Bytes before = MixedBytes(static_cast<size_t>(op.InitialSize), 5);
      const Bytes after = op.After(before);
      StoppingStream initial;
      const TVLMBLOBDescriptor descriptor =
          StoreBLOB(initial, NewDescriptor(algorithm.Value, algorithm.Level, blockSize), before);
      const Bytes rawBefore = RawBytes(initial);
      const int64_t blocksBefore = descriptor.BlockCount;
      const bool partialLast = op.InitialSize % blockSize != 0;
      // The old last block's bytes in the raw stream: the only stored bytes a call writes over.
      int64_t lastFrom = 0;
      int64_t lastTo = 0;
      int64_t total = 0;
      int64_t rewrite = 0;  // bytes of the old last block's rewrite, the call's first writes
      std::vector<std::pair<int64_t, int64_t>> writes;
      {
        StoppingStream probe;
        Fill(probe, rawBefore);
        TVLMCompressedBLOBStream s(probe, descriptor, false, false);
        s.Seek(op.Seek, soEnd);
        if (partialLast) {
          lastFrom = s.BlockHeaders().Position(blocksBefore - 1);
          lastTo = lastFrom + s.BlockHeaders().Header(blocksBefore - 1).BlockLength;
        }
        probe.ResetCount();
        op.Run(s);
        total = probe.Written();
        writes = probe.Writes();
        if (partialLast) rewrite = s.BlockHeaders().Header(blocksBefore - 1).BlockLength;
        ASSERT_EQ(ReadAll(s), after);
      }
      ASSERT_GT(total, 0);
      const std::vector<int64_t> stops = StopPoints(total, rewrite, writes);
      Reopened reopened;

      for (const auto mode : {StoppingStream::TMode::Once, StoppingStream::TMode::Always}) {
        for (const int64_t stop : stops) {
          SCOPED_TRACE(
              (mode == StoppingStream::TMode::Once ? "once, stop at " : "always, stop at ") +
              std::to_string(stop));
          StoppingStream raw;
          Fill(raw, rawBefore);
          TVLMCompressedBLOBStream s(raw, descriptor, false, false);
          s.Seek(op.Seek, soEnd);
          const int64_t positionBefore = s.Position();
          raw.Arm(stop, mode);
          const int32_t code = RaisedCode([&] { op.Run(s); });
          ASSERT_TRUE(code == 10100 || code == 10101) << code;
          raw.Disarm();

          ASSERT_TRUE(s.CheckInvariants());
          // Damaged only when the old last block's stored bytes could not be written back.
          const Bytes rawNow = RawBytes(raw);
          const bool lastChanged =
              partialLast && (static_cast<int64_t>(rawNow.size()) < lastTo ||
                              !std::equal(rawBefore.begin() + lastFrom, rawBefore.begin() + lastTo,
                                          rawNow.begin() + lastFrom));
          ASSERT_EQ(s.Damaged(), lastChanged);
          Bytes held = before;
          if (s.Damaged()) {
            ASSERT_EQ(mode, StoppingStream::TMode::Always);
            held.resize(static_cast<size_t>((blocksBefore - 1) * blockSize));
            ASSERT_EQ(s.Descriptor().BlockCount, blocksBefore - 1);
          } else {
            ASSERT_EQ(s.Descriptor(), descriptor);
            ASSERT_EQ(s.Position(), positionBefore);
          }
          ASSERT_EQ(s.GetSize(), static_cast<int64_t>(held.size()));
          ASSERT_EQ(ReadAll(s), held);
          ASSERT_EQ(reopened.Read(raw, s.Descriptor()), held);
          if (mode == StoppingStream::TMode::Once) {
            // A passing fault: the raw stream is as it was, and the same object goes on.
            ASSERT_EQ(rawNow, rawBefore);
            s.Seek(positionBefore, soBeginning);
            op.Run(s);
            ASSERT_TRUE(s.CheckInvariants());
            ASSERT_EQ(reopened.Read(raw, s.Descriptor()), after);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Algorithms, BLOBChainUndo,
                         ::testing::Values(Algorithm{acaZLIB, 1}, Algorithm{acaBZIP, 1},
                                           Algorithm{acaPPM, 1}),
                         [](const ::testing::TestParamInfo<Algorithm>& info) {
                           return std::string(AlgorithmName(info.param.Value));
                         });

// A failure before anything reaches the raw stream (the compressor refuses) changes nothing
// either, and a stream that refuses every write from the first byte is not damaged by it.
TEST(BLOBChainUndoRefusal, RefusalBeforeAnyByteChangesNothing) {
  const Bytes before = MixedBytes(150, 3);
  StoppingStream raw;
  const TVLMBLOBDescriptor descriptor = StoreBLOB(raw, NewDescriptor(acaZLIB, 1, 100), before);
  const Bytes rawBefore = RawBytes(raw);
  {
    TVLMCompressedBLOBStream s(raw, descriptor, false, false);
    raw.Arm(0, StoppingStream::TMode::Always);
    s.Seek(int64_t{0}, soEnd);
    const Bytes more = MixedBytes(500, 4);
    EXPECT_EQ(RaisedCode([&] { s.Write(more.data(), 500); }), 10100);
    EXPECT_FALSE(s.Damaged());
    EXPECT_EQ(s.Descriptor(), descriptor);
    EXPECT_EQ(RawBytes(raw), rawBefore);
    EXPECT_EQ(RaisedCode([&] { s.SetSize(1000); }), 10100);
    EXPECT_FALSE(s.Damaged());
    EXPECT_EQ(ReadAll(s), before);
    raw.Disarm();
  }
  // A level the PPM codec does not take: the rewrite of the last block fails before any write.
  StoppingStream ppmRaw;
  TVLMBLOBDescriptor ppm = StoreBLOB(ppmRaw, NewDescriptor(acaPPM, 1, 100), before);
  ppm.CompressionLevel = 10;
  TVLMCompressedBLOBStream s(ppmRaw, ppm, false, false);
  s.Seek(int64_t{0}, soEnd);
  EXPECT_THROW(Fill(s, MixedBytes(10, 9)), ERangeError);
  EXPECT_FALSE(s.Damaged());
  EXPECT_EQ(s.GetSize(), 150);
  EXPECT_EQ(ReadAll(s), before);
}
