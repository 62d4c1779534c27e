// TVLMSpillFile: a file in memory up to a limit, then a temporary file. A seeded run of random
// writes, truncations and reads against a plain in-memory file (the model) for several limits,
// and the move's own edges: when it happens, what it copies, and a refused move.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/VLMSpillFile.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/support/FaultFileSystem.h"

namespace {

std::vector<uint8_t> Contents(TFile& File) {
  std::vector<uint8_t> bytes(static_cast<size_t>(File.Size()));
  if (!bytes.empty()) File.ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

TEST(SpillFile, RandomWritesAndTruncationsReadAsAPlainFile) {
  for (const int64_t limit : {int64_t{0}, int64_t{1}, int64_t{100}, int64_t{2000}}) {
    const uint32_t seed = 20261213u + static_cast<uint32_t>(limit);
    SCOPED_TRACE(testing::Message() << "limit " << limit << ", seed " << seed);
    std::mt19937 random(seed);
    test_support::FaultFileSystem files;
    TVLMSpillFile file(files, "VLM", limit);
    TMemoryFile model;
    int64_t largest = 0;
    for (int step = 0; step < 500; ++step) {
      const uint32_t op = random() % 20;
      // Around the current end, so that the file grows through the limit with bytes to move.
      const int64_t offset =
          static_cast<int64_t>(random() % static_cast<uint32_t>(model.Size() + 200));
      if (op < 12) {
        std::vector<uint8_t> bytes(random() % 300);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        file.WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
        model.WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
        if (!bytes.empty())
          largest = std::max<int64_t>(largest, offset + static_cast<int64_t>(bytes.size()));
      } else if (op < 13) {
        const int64_t size = offset - offset / 4;  // mostly shorter
        file.Truncate(size);
        model.Truncate(size);
        largest = std::max(largest, size);
      } else {
        const int64_t size = model.Size();
        if (size == 0) continue;
        const int64_t at = offset % size;
        const int64_t count = std::min<int64_t>(size - at, random() % 300);
        std::vector<uint8_t> got(static_cast<size_t>(count)), want(static_cast<size_t>(count));
        file.ReadAt(at, got.data(), count);
        model.ReadAt(at, want.data(), count);
        ASSERT_EQ(got, want) << "step " << step;
      }
      ASSERT_EQ(file.Size(), model.Size()) << "step " << step;
      // On disk exactly when the file once had to grow past the limit.
      ASSERT_EQ(file.Spilled(), largest > limit) << "step " << step;
      ASSERT_EQ(files.Inner().OpenTemporaryCount(), file.Spilled() ? 1 : 0);
    }
    EXPECT_EQ(Contents(file), Contents(model));
    EXPECT_TRUE(file.Spilled());  // every limit was passed on the way
  }
}

TEST(SpillFile, TheMoveCarriesTheBytesAndARefusedMoveChangesNothing) {
  test_support::FaultFileSystem files;
  TVLMSpillFile file(files, "VLM", 10);
  const std::string first = "0123456789";
  file.WriteAt(0, first.data(), 10);  // exactly the limit: still in memory
  EXPECT_FALSE(file.Spilled());
  EXPECT_EQ(file.Name(), "VLM (memory)");
  const std::string more = "abc";
  files.SetFailCreate(true);
  EXPECT_THROW(file.WriteAt(10, more.data(), 3), Exception);
  EXPECT_THROW(file.Truncate(11), Exception);
  files.SetFailCreate(false);
  EXPECT_FALSE(file.Spilled());
  EXPECT_EQ(Contents(file), std::vector<uint8_t>(first.begin(), first.end()));
  // Range errors raise before any move.
  EXPECT_THROW(file.WriteAt(-1, more.data(), 3), ERangeError);
  EXPECT_FALSE(file.Spilled());
  file.WriteAt(10, more.data(), 3);
  ASSERT_TRUE(file.Spilled());
  EXPECT_NE(file.Name(), "VLM (memory)");
  const std::string all = first + more;
  EXPECT_EQ(Contents(file), std::vector<uint8_t>(all.begin(), all.end()));
  EXPECT_EQ(Contents(file.Inner()), Contents(file));  // the bytes are in the temporary file
  file.Truncate(2);                                   // shrinking keeps it on disk
  EXPECT_TRUE(file.Spilled());
  EXPECT_EQ(file.Size(), 2);
  file.Close();
  EXPECT_EQ(files.Inner().OpenTemporaryCount(), 0);
}

}  // namespace
