/*
 * Checks the foundation stream helpers and the block copy between streams: exact-count reads and
 * writes that raise the caller's error code, positioning, SaveToStream and the LoadFromStream
 * calls with their progress reports, abort, and the fixed codes of short transfers. The support
 * helpers build memory streams with a pattern and read them back, and LimitedStream and
 * DribblingStream give streams that take or give fewer bytes than asked. ExpectVLMError checks
 * both the code and the whole message. ProgressLog hooks a stream's progress event to record each
 * percent and to set the abort flag at a chosen report.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMStreams.h"

using containers_test::ExpectVLMError;
using namespace streams_test;

namespace {

// Records every progress report; optionally aborts at the n-th report (0 = the first).
struct ProgressLog {
  // Each percent in the order the stream reported it.
  std::vector<double> Reports;
  // Index of the report at which abort is set; -1 never matches, so the copy runs to the end.
  int AbortAt = -1;
  // The last sender seen, to show the event names the stream that copies.
  TVLMStream* Sender = nullptr;
  TVLMProgressEvent Handler() {
    // The handler refers to this ProgressLog, so the log must stay alive as long as the stream can
    // still report.
    return [this](TVLMStream* sender, double percent, bool& abort) {
      Sender = sender;
      // The index is compared before the push, so AbortAt 0 aborts at the very first report.
      if (static_cast<int>(Reports.size()) == AbortAt) abort = true;
      Reports.push_back(percent);
    };
  }
};

}  // namespace

TEST(StreamIO, SaveAndLoadDataMoveEverythingOrRaiseTheCallersCode) {
  TVLMMemoryStream s;
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SaveDataToStream(eight, 8, s, 1);
  s.SetPosition(5);
  uint8_t got[4] = {};
  // Position 5 of an 8-byte stream leaves 3 of the 4 bytes asked; the message gives the position
  // from before the read.
  ExpectVLMError(
      [&] { LoadDataFromStream(got, 4, s, 12345); }, 12345,
      "Cannot read from stream. Position = 5, Stream size = 8, Block size = 4, Bytes Read = 3");
  EXPECT_EQ(got[0], 6);  // the bytes that were there did move

  s.SetPosition(2);
  LoadDataFromStream(got, 4, s, 1);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>({3, 4, 5, 6}));
  LoadDataFromStream(got, 0, s, 1);  // nothing asked, nothing to miss

  // Eight bytes fit into the 10-byte limit; the second eight reach position 8, only 2 fit, and the
  // caller's code 10777 is raised.
  LimitedStream full(10);
  SaveDataToStream(eight, 8, full, 1);
  ExpectVLMError(
      [&] { SaveDataToStream(eight, 8, full, 10777); }, 10777,
      "Cannot write to stream. Position = 8, Stream size = 10, Block size = 8, Bytes Write = 2");
}

TEST(StreamIO, SetStreamPositionRaisesWhenTheStreamDoesNotArrive) {
  TVLMMemoryStream s;
  Fill(s, Pattern(10));
  SetStreamPosition(s, 25, 1);  // past the end is a position like any other
  EXPECT_EQ(s.GetPosition(), 25);

  // A stream that cannot go below 0 stays where it was.
  class Stuck : public TVLMMemoryStream {
   public:
    // Seeking to a negative offset from the beginning returns the current position instead of
    // moving, so SetStreamPosition sees that the stream did not arrive at -5 and raises, reporting
    // the unchanged position 3.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      return offset < 0 && origin == soBeginning ? GetPosition()
                                                 : TVLMMemoryStream::Seek(offset, origin);
    }
  } stuck;
  Fill(stuck, Pattern(10));
  stuck.SetPosition(3);
  ExpectVLMError([&] { SetStreamPosition(stuck, -5, 14242); }, 14242,
                 "Cannot set stream position to -5. Position = 3, Size = 10");
}

TEST(StreamCopy, SaveToStreamCopiesInBlocksAndPutsBothStreamsBack) {
  const std::vector<uint8_t> data = Pattern(250000);
  TVLMMemoryStream source;
  Fill(source, data);
  source.SetPosition(777);
  ProgressLog log;
  source.SetOnProgress(log.Handler());

  TVLMMemoryStream dest;
  Fill(dest, {'X', 'Y', 'Z'});
  dest.SetPosition(1);
  // The whole source is copied from offset 0, whatever its position of 777, and both positions are
  // put back afterwards.
  source.SaveToStream(dest);

  EXPECT_EQ(source.GetPosition(), 777);
  EXPECT_EQ(dest.GetPosition(), 1);  // the data lies from there on; the position did not move
  // Writing from dest position 1 overwrote 'Y' and 'Z' and grew the stream, so the result is 'X'
  // followed by all 250000 bytes.
  std::vector<uint8_t> expected{'X'};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(Contents(dest), expected);
  // 102400-byte blocks: 0, after each of three blocks, then 100.
  EXPECT_EQ(log.Reports,
            std::vector<double>({0, 102400.0 / 250000 * 100, 204800.0 / 250000 * 100, 100, 100}));
  EXPECT_EQ(log.Sender, &source);
  EXPECT_FALSE(source.Aborted());
}

TEST(StreamCopy, LoadFromStreamWithPositionTakesCountBytesFromStart) {
  const std::vector<uint8_t> data = Pattern(1000, 7);
  TVLMMemoryStream source;
  Fill(source, data);
  source.SetPosition(42);

  TVLMMemoryStream target;
  Fill(target, Pattern(5000));  // replaced entirely
  target.SetPosition(3);
  target.SetBlockSize(128);
  ProgressLog log;
  target.SetOnProgress(log.Handler());
  // The target is replaced, not written into: its 5000 bytes are gone and it holds just the 300
  // bytes from source offset 100; the last block is the 44 bytes left after two blocks of 128.
  target.LoadFromStreamWithPosition(source, 100, 300);

  EXPECT_EQ(Contents(target), std::vector<uint8_t>(data.begin() + 100, data.begin() + 400));
  EXPECT_EQ(target.GetPosition(), 3);
  EXPECT_EQ(source.GetPosition(), 42);
  // Progress is the source's position against its size: blocks end at 228, 356 and 400.
  EXPECT_EQ(log.Reports, std::vector<double>(
                             {0, 228.0 / 1000 * 100, 356.0 / 1000 * 100, 400.0 / 1000 * 100, 100}));
  EXPECT_TRUE(target.CheckInvariants());

  // LoadFromStream takes the whole source from offset 0, regardless of its position of 42.
  target.LoadFromStream(source);
  EXPECT_EQ(Contents(target), data);
}

TEST(StreamCopy, EmptyStreamReportsZeroThenHundredAndMovesNothing) {
  TVLMMemoryStream empty;
  ProgressLog log;
  empty.SetOnProgress(log.Handler());
  TVLMMemoryStream dest;
  empty.SaveToStream(dest);
  EXPECT_EQ(dest.GetSize(), 0);
  EXPECT_EQ(log.Reports, std::vector<double>({0, 100}));

  log.Reports.clear();
  empty.LoadFromStream(dest);
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(log.Reports, std::vector<double>({0, 100}));
}

TEST(StreamCopy, AbortEndsTheCopyQuietlyAfterTheCurrentBlock) {
  TVLMMemoryStream source;
  Fill(source, Pattern(300));
  source.SetPosition(10);
  source.SetBlockSize(100);

  // Aborting at 0% stops before the first block, without a final report.
  ProgressLog atStart;
  // The abort flag set at the opening 0% report stops the copy before any byte moves.
  atStart.AbortAt = 0;
  source.SetOnProgress(atStart.Handler());
  TVLMMemoryStream dest;
  source.SaveToStream(dest);
  EXPECT_EQ(dest.GetSize(), 0);
  EXPECT_EQ(atStart.Reports, std::vector<double>({0}));
  EXPECT_TRUE(source.Aborted());
  EXPECT_EQ(source.GetPosition(), 10);

  // Aborting after the first block keeps that block only; the next copy starts afresh.
  ProgressLog afterOne;
  // Here the target's own handler aborts at its second report, which comes after the first
  // 100-byte block.
  afterOne.AbortAt = 1;
  TVLMMemoryStream target;
  target.SetBlockSize(100);
  target.SetOnProgress(afterOne.Handler());
  target.LoadFromStream(source);
  EXPECT_EQ(target.GetSize(), 100);
  EXPECT_EQ(afterOne.Reports.size(), 2u);
  EXPECT_EQ(source.GetPosition(), 10);

  // Without a handler the next copy runs to the end, clears the aborted state and replaces the
  // target with all 300 bytes instead of adding them to the 100 kept.
  target.SetOnProgress(nullptr);
  target.LoadFromStream(source);
  EXPECT_FALSE(target.Aborted());
  EXPECT_EQ(target.GetSize(), 300);
}

TEST(StreamCopy, ShortTransfersAndAZeroBlockSizeRaiseTheirCodes) {
  TVLMMemoryStream source;
  Fill(source, Pattern(300));
  // A zero block size is refused only when a copy starts, with 10418 for saving and 10419 for
  // loading, while a negative size is refused at once by the setter.
  source.SetBlockSize(0);
  TVLMMemoryStream dest;
  ExpectVLMError([&] { source.SaveToStream(dest); }, 10418, "Stream block size = 0 is not allowed");
  ExpectVLMError([&] { source.LoadFromStream(dest); }, 10419,
                 "Stream block size = 0 is not allowed");
  EXPECT_THROW(source.SetBlockSize(-1), ERangeError);

  source.SetBlockSize(100);
  LimitedStream small(150);
  // With 100-byte blocks the first block fits in 150, the second reaches position 100 and only 50
  // of it fit.
  ExpectVLMError([&] { source.SaveToStream(small); }, 10147,
                 "Cannot write to stream. Position = 100, Stream size = 150, Block size = 100, "
                 "Bytes Write = 50");

  DribblingStream dribbling(60);
  Fill(dribbling, Pattern(300));
  dribbling.SetBlockSize(100);
  // The first read of 100 bytes at position 0 brings back only 60.
  ExpectVLMError([&] { dribbling.SaveToStream(dest); }, 10146,
                 "Cannot read from stream. Position = 0, Stream size = 300, Block size = 100, "
                 "Bytes Read = 60");

  // The source holds 300 bytes; 250 from position 100 run out after the second block.
  TVLMMemoryStream target;
  target.SetBlockSize(100);
  // Blocks of 100 take the source from 100 to 300; the last block is cut to the 50 still wanted
  // and reads 0 bytes at the end.
  ExpectVLMError([&] { target.LoadFromStreamWithPosition(source, 100, 250); }, 10148,
                 "Cannot read from stream. Position = 300, Stream size = 300, Block size = 50, "
                 "Bytes Read = 0");

  LimitedStream cramped(120);
  cramped.SetBlockSize(100);
  // The destination's limit of 120 takes the first 100-byte block and then only 20 of the second.
  ExpectVLMError([&] { cramped.LoadFromStream(source); }, 10149,
                 "Cannot write to stream. Position = 100, Stream size = 120, Block size = 100, "
                 "Bytes Write = 20");
}

TEST(StreamLock, LockIsReentrantForItsThread) {
  TVLMMemoryStream s;
  // A second Lock from the same thread returns instead of blocking, and each Lock needs its own
  // Unlock.
  s.Lock();
  s.Lock();
  s.Unlock();
  s.Unlock();
  EXPECT_FALSE(s.Modified());
  s.SetModified(true);
  EXPECT_TRUE(s.Modified());
  // 102400 is the default block size, the one behind the block ends in the SaveToStream progress
  // test.
  EXPECT_EQ(s.BlockSize(), 102400);
}
