#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"

using containers_test::ExpectVLMError;
using namespace streams_test;

TEST(VLMMemoryStream, ReadWriteAndSeekFollowThePositionAnywhere) {
  TVLMMemoryStream s;
  uint8_t buf[16] = {};
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Write("x", 0), 0);
  EXPECT_EQ(s.GetPosition(), 5);

  // Past the end: nothing to read; a write extends the stream and the gap reads as zeros.
  EXPECT_EQ(s.Seek(int64_t{3}, soEnd), 8);
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("!", 1), 1);
  EXPECT_EQ(Contents(s), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', 0, 0, 0, '!'}));
  EXPECT_EQ(s.Seek(int64_t{-6}, soCurrent), 3);
  EXPECT_EQ(s.Read(buf, 16), 6);  // short at the end
  EXPECT_EQ(s.Seek(int32_t{1}, soFromBeginning), 1);
  EXPECT_EQ(s.Write("EL", 2), 2);  // inside: overwrites, the size stays
  EXPECT_EQ(s.Size(), 9);

  // A negative position moves nothing, in either direction.
  EXPECT_EQ(s.Seek(int64_t{-4}, soBeginning), -4);
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("zz", 2), 0);
  EXPECT_EQ(Contents(s), std::vector<uint8_t>({'h', 'E', 'L', 'l', 'o', 0, 0, 0, '!'}));

  // Positions and sizes beyond int32 are refused, and nothing changes.
  s.SetPosition(4);
  EXPECT_THROW(s.Seek(int64_t{1} << 31, soBeginning), ERangeError);
  EXPECT_THROW(s.SetSize(int64_t{1} << 32), ERangeError);
  EXPECT_EQ(s.GetPosition(), 4);
  s.SetPosition(std::numeric_limits<int32_t>::max() - 1);
  EXPECT_THROW(s.Write("ab", 2), ERangeError);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_TRUE(s.CheckInvariants());
}

TEST(VLMMemoryStream, SetSizeFitsTheBufferExactlyAndClampsThePosition) {
  TVLMMemoryStream s;
  Fill(s, Pattern(1000));
  s.SetSize(10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Capacity(), 10);
  EXPECT_EQ(s.GetPosition(), 10);
  s.SetPosition(4);
  s.SetSize(20);  // grows with zeros, the position stays
  EXPECT_EQ(s.GetPosition(), 4);
  const std::vector<uint8_t> bytes = Contents(s);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.end()), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(s.Memory()), 20u);
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.GetPosition(), 0);
  s.SetSize(-5);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(s.CheckInvariants());
}

// Clear empties the stream and keeps its buffer up to the capacity given (frees a larger one);
// an empty stream's SetSize(0) keeps what Clear kept; the kept bytes never show as contents.
TEST(VLMMemoryStream, ClearKeepsASmallBufferButNoneOfItsBytes) {
  struct Case {
    const char* Name;
    size_t Filled;  // bytes written before the clear (the buffer: 256 for 1 to 256)
    int32_t Keep;
    bool Kept;
  };
  const Case cases[] = {
      {"a buffer below the capacity kept", 100, 1024, true},
      {"a buffer of exactly the capacity kept", 100, 256, true},
      {"a buffer one byte above it", 100, 255, false},
      {"nothing kept", 100, 0, false},
      {"no buffer", 0, 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMMemoryManager manager;
    {
      TVLMMemoryStream s(manager);
      Fill(s, Pattern(c.Filled, 7));
      const int32_t capacity = s.Capacity();
      s.SetPosition(3);
      s.Clear(c.Keep);
      EXPECT_EQ(s.Size(), 0);
      EXPECT_EQ(s.Position(), 0);
      EXPECT_EQ(s.Capacity(), c.Kept ? capacity : 0);
      EXPECT_EQ(manager.CurrentSize(), static_cast<uint64_t>(s.Capacity()));
      EXPECT_TRUE(s.CheckInvariants());
      uint8_t b = 0;
      EXPECT_EQ(s.Read(&b, 1), 0);
      s.SetSize(0);  // an empty stream keeps its buffer
      EXPECT_EQ(s.Capacity(), c.Kept ? capacity : 0);
      // New contents over the old bytes: a gap and a grown size read as zeros.
      s.SetPosition(2);
      s.WriteBuffer("ab", 2);
      s.SetSize(6);
      EXPECT_EQ(Contents(s), std::vector<uint8_t>({0, 0, 'a', 'b', 0, 0}));
      s.SetSize(0);  // a stream that holds bytes frees its buffer
      EXPECT_EQ(s.Memory(), nullptr);
      EXPECT_EQ(manager.CurrentSize(), 0u);
      EXPECT_TRUE(s.CheckInvariants());
    }
    EXPECT_EQ(manager.CurrentSize(), 0u);
  }
}

// Writing a byte at a time must not reallocate on every write: the capacity doubles each time,
// while the size reports exactly what was written.
TEST(VLMMemoryStream, CapacityGrowsGeometricallyWhileTheSizeStaysExact) {
  TVLMMemoryStream s;
  const int64_t reallocsBefore = MemoryManager.ReallocMemCount();
  const int64_t getsBefore = MemoryManager.GetMemCount();
  for (int i = 0; i < 200000; ++i) {
    const auto b = static_cast<uint8_t>(i);
    ASSERT_EQ(s.Write(&b, 1), 1);
  }
  EXPECT_EQ(s.Size(), 200000);
  EXPECT_EQ(s.GetSize(), 200000);
  EXPECT_GE(s.Capacity(), s.Size());
  EXPECT_LT(
      MemoryManager.ReallocMemCount() - reallocsBefore + MemoryManager.GetMemCount() - getsBefore,
      40);
  EXPECT_TRUE(s.CheckInvariants());
  const std::vector<uint8_t> bytes = Contents(s);
  EXPECT_EQ(bytes[199999], static_cast<uint8_t>(199999));
}

TEST(VLMMemoryStream, TakesAHandedInBufferOverAndFreesIt) {
  const uint64_t heldBefore = MemoryManager.CurrentSize();
  {
    auto* block = static_cast<uint8_t*>(MemoryManager.GetMem(16));
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
    TVLMMemoryStream whole(block, -1);  // the size comes from the memory manager
    EXPECT_EQ(whole.Size(), 16);
    EXPECT_EQ(whole.GetPosition(), 0);
    EXPECT_EQ(whole.Memory(), block);
    uint8_t b = 0;
    whole.SetPosition(15);
    whole.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 15);
  }
  {
    TVLMMemoryStream part(MemoryManager.GetMem(16), 10);
    EXPECT_EQ(part.Size(), 10);
    part.SetPosition(10);
    part.WriteBuffer("abc", 3);  // fits the block's spare bytes
    EXPECT_EQ(part.Size(), 13);
    EXPECT_TRUE(part.CheckInvariants());
  }
  {
    TVLMMemoryStream none(nullptr, -1);
    EXPECT_EQ(none.Size(), 0);
  }
  EXPECT_THROW(TVLMMemoryStream(MemoryManager.GetMem(8), 9), ERangeError);  // freed all the same
  EXPECT_EQ(MemoryManager.CurrentSize(), heldBefore);

  alignas(16) uint8_t foreign[64] = {};
  ExpectVLMError([&] { TVLMMemoryStream s(foreign + 16, 4); }, 30005, "Invalid pointer");
}
