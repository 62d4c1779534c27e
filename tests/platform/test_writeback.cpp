// Early writeback of a file being written: the steps it starts, the files it cannot reach, and
// its descriptor, which lives exactly as long as the object.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"
#include "platform/Writeback.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The descriptors of this process that reach `path`.
int DescriptorsOn(const fs::path& path) {
  const fs::path wanted = fs::canonical(path);
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == wanted && !error) ++count;
  }
  return count;
}

class EarlyWriteback : public test_support::ScratchFolderTest {};

// Each call is a write reaching `End` followed by Written(End); Started is what it should
// answer afterwards (step 1000): a range is started once it holds a whole step, from where the
// last one ended to the end written, and a file cut back starts nothing.
TEST_F(EarlyWriteback, StartsEachWholeStepFromWhereTheLastEnded) {
  struct Case {
    int64_t End;
    int64_t Started;
  };
  const std::vector<Case> cases = {
      {0, 0},       {500, 0},     {999, 0},     {1000, 1000}, {1500, 1000}, {2100, 2100},
      {1200, 2100}, {3099, 2100}, {3100, 3100}, {9000, 9000}, {9999, 9000},
  };
  auto file = PosixFileSystem().Create(Path("growing.bin"), TFileShare::Exclusive);
  TEarlyWriteback writeback(*file, 1000);
  ASSERT_TRUE(writeback.Active());
  EXPECT_EQ(writeback.Step(), 1000);
  std::vector<uint8_t> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.End);
    if (c.End > static_cast<int64_t>(expected.size())) {
      std::vector<uint8_t> more(static_cast<size_t>(c.End) - expected.size());
      for (size_t i = 0; i < more.size(); ++i)
        more[i] = static_cast<uint8_t>((expected.size() + i) * 131 + 7);
      file->WriteAt(static_cast<int64_t>(expected.size()), more.data(),
                    static_cast<int64_t>(more.size()));
      expected.insert(expected.end(), more.begin(), more.end());
    }
    writeback.Written(c.End);
    EXPECT_EQ(writeback.Started(), c.Started);
  }
  // The bytes and the size are the writes', before and after the sync.
  EXPECT_EQ(file->Size(), static_cast<int64_t>(expected.size()));
  file->Sync();
  std::vector<uint8_t> read(expected.size());
  file->ReadAt(0, read.data(), static_cast<int64_t>(read.size()));
  EXPECT_EQ(read, expected);
}

// A name the system cannot open as a regular file makes an inactive object, which starts
// nothing and raises nothing.
TEST_F(EarlyWriteback, AFileOutOfReachIsLeftAlone) {
  fs::create_directory(Path("folder"));
  auto gone = PosixFileSystem().Create(Path("gone.bin"), TFileShare::Exclusive);
  ASSERT_TRUE(fs::remove(Path("gone.bin")));
  const std::vector<std::unique_ptr<TFile>> files = [&] {
    std::vector<std::unique_ptr<TFile>> made;
    made.push_back(std::make_unique<TMemoryFile>("memory"));
    made.push_back(std::make_unique<TMemoryFile>(Path("folder")));
    made.push_back(std::make_unique<TMemoryFile>(Path("never-made.bin")));
    made.push_back(std::move(gone));
    return made;
  }();
  for (const auto& file : files) {
    SCOPED_TRACE(file->Name());
    TEarlyWriteback writeback(*file, 1000);
    EXPECT_FALSE(writeback.Active());
    writeback.Written(50000);
    EXPECT_EQ(writeback.Started(), 0);
  }
}

// The second descriptor is the object's own: it is there while the object lives, also after
// the handle it watches was closed, and gone with the object.
TEST_F(EarlyWriteback, ItsDescriptorGoesWithIt) {
  auto file = PosixFileSystem().Create(Path("watched.bin"), TFileShare::Exclusive);
  ASSERT_EQ(DescriptorsOn(Path("watched.bin")), 1);
  {
    TEarlyWriteback writeback(*file);
    EXPECT_EQ(DescriptorsOn(Path("watched.bin")), 2);
    file->Close();
    EXPECT_EQ(DescriptorsOn(Path("watched.bin")), 1);
  }
  EXPECT_EQ(DescriptorsOn(Path("watched.bin")), 0);
}

}  // namespace
