// A memory stream's growth against a memory manager with a limit: the stream asks for twice its
// buffer and, when the limit refuses that, for exactly what the write needs. While it resizes,
// the manager holds the old block and the new one at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ContainersTestSupport.h"
#include "StreamsTestSupport.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"

using containers_test::RaisedCode;
using namespace streams_test;

TEST(VLMMemoryStream, GrowsToTheExactEndWhenTheLimitRefusesDoubling) {
  struct Row {
    const char* Name;
    uint32_t Limit;
    int32_t End;       // where the second write ends
    int32_t Capacity;  // the buffer afterwards (0: the write fails)
  };
  // The first write of 10 bytes takes the smallest buffer, 256 bytes. Growing to 512 then holds
  // 256 + 512 = 768 bytes for a moment.
  const Row rows[] = {
      {"doubling fits", 1000, 300, 512},
      {"limit refuses doubling, the exact end fits", 700, 300, 300},
      {"exact end fills the limit", 700, 444, 444},
      {"even the exact end passes the limit", 700, 445, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TVLMMemoryManager manager(row.Limit);
    {
      TVLMMemoryStream s(manager);
      const std::vector<uint8_t> head = Pattern(10, 1);
      const std::vector<uint8_t> tail = Pattern(static_cast<size_t>(row.End) - 10, 2);
      Fill(s, head);
      ASSERT_EQ(s.Capacity(), 256);
      if (row.Capacity == 0) {
        // 30014 wraps the limit's 30004; the stream keeps its buffer and contents.
        EXPECT_EQ(RaisedCode([&] { s.Write(tail.data(), static_cast<int32_t>(tail.size())); }),
                  30014);
        EXPECT_EQ(s.Size(), 10);
        EXPECT_EQ(s.Position(), 10);
        EXPECT_EQ(s.Capacity(), 256);
        EXPECT_EQ(Contents(s), head);
      } else {
        EXPECT_EQ(s.Write(tail.data(), static_cast<int32_t>(tail.size())),
                  static_cast<int32_t>(tail.size()));
        EXPECT_EQ(s.Size(), row.End);
        EXPECT_EQ(s.Position(), row.End);
        EXPECT_EQ(s.Capacity(), row.Capacity);
        std::vector<uint8_t> expected = head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Contents(s), expected);
      }
      EXPECT_TRUE(s.CheckInvariants());
      // Only the stream's buffer is held: the block it grew from is gone.
      EXPECT_EQ(manager.CurrentSize(), static_cast<uint64_t>(s.Capacity()));
    }
    EXPECT_EQ(manager.CurrentSize(), 0u);
  }
}
