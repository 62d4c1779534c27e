// Share modes of opens and the locks of read-only handles, between handles of one process and
// between processes (forked peers, tests/support/ChildPeer.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFile.h"
#include "platform/PosixFile.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ShareName(TFileShare share) {
  return share == TFileShare::Exclusive ? "X" : share == TFileShare::Shared ? "S" : "N";
}
TFileShare ShareOf(char c) {
  return c == 'X' ? TFileShare::Exclusive : c == 'S' ? TFileShare::Shared : TFileShare::None;
}

// Opens the file with the share mode; "1" when granted, "V" when a share mode refused it.
std::string TryOpen(TFileSystem& files, const std::string& name, TFileShare share,
                    std::unique_ptr<TFile>& keep) {
  try {
    keep = files.Open(name, false, share);
    return "1";
  } catch (const EFileOpenError& e) {
    return e.ErrorCode == kSharingViolationError ? "V" : "E";
  }
}

struct ShareCase {
  TFileShare First;
  TFileShare Second;
  bool Granted;
};

class FileSharing : public ::testing::TestWithParam<int> {  // 0 memory, 1 handle, 2 process
};

TEST_P(FileSharing, AnExclusiveOpenExcludesEveryOtherShareModeOpen) {
  const ShareCase cases[] = {
      {TFileShare::Exclusive, TFileShare::Exclusive, false},
      {TFileShare::Exclusive, TFileShare::Shared, false},
      {TFileShare::Shared, TFileShare::Exclusive, false},
      {TFileShare::Shared, TFileShare::Shared, true},
      {TFileShare::Exclusive, TFileShare::None, true},
      {TFileShare::None, TFileShare::Exclusive, true},
  };
  test_support::ScratchFolder dir("sowbrook-share");
  TMemoryFileSystem memory;
  TFileSystem& files = GetParam() == 0 ? static_cast<TFileSystem&>(memory) : PosixFileSystem();
  const std::string name = dir.File("shared.db");
  files.Create(name)->Close();
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(ShareName(c.First) + " then " + ShareName(c.Second));
    std::unique_ptr<TFile> first = files.Open(name, false, c.First);
    std::string answer;
    if (GetParam() == 2) {
      test_support::ChildPeer peer([&](const std::string& command) {
        std::unique_ptr<TFile> keep;
        return TryOpen(PosixFileSystem(), name, ShareOf(command[0]), keep);
      });
      answer = peer.Ask(ShareName(c.Second));
    } else {
      std::unique_ptr<TFile> second;
      answer = TryOpen(files, name, c.Second, second);
    }
    EXPECT_EQ(answer, c.Granted ? "1" : "V");
    first->Close();
    std::unique_ptr<TFile> again;
    EXPECT_EQ(TryOpen(files, name, c.Second, again), "1") << "the share mode goes with the handle";
  }
}

std::string PeerName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"MemoryHandle", "PosixHandle", "PosixProcess"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Peers, FileSharing, ::testing::Values(0, 1, 2), PeerName);

TEST(FileSharingPosix, ARefusedCreateLeavesTheFileAsItWas) {
  test_support::ScratchFolder dir("sowbrook-share");
  const std::string name = dir.File("kept.db");
  PosixFileSystem().Create(name)->WriteAt(0, "keep", 4);
  std::unique_ptr<TFile> user = PosixFileSystem().Open(name, false, TFileShare::Shared);
  try {
    PosixFileSystem().Create(name, TFileShare::Exclusive);
    ADD_FAILURE() << "the create was not refused";
  } catch (const EFileCreateError& e) {
    EXPECT_EQ(e.ErrorCode, kSharingViolationError);
  }
  EXPECT_EQ(user->Size(), 4);
  user->Close();
  EXPECT_EQ(PosixFileSystem().Create(name, TFileShare::Exclusive)->Size(), 0);
}

// The handle table answers for the handles open now and only for them: the system hands the
// lowest free descriptor out again, so a descriptor number comes back with another file.
TEST(FileHandles, ADescriptorTakenAgainAnswersForTheNewFileAlone) {
  test_support::ScratchFolder dir("sowbrook-handles");
  // Names of different lengths: a slot taken again must hold the new name exactly.
  const std::vector<std::string> names = {dir.File("a-rather-long-journal-name.db-journal"),
                                          dir.File("b.db"), dir.File("c-middle-size.db")};
  std::vector<THandle> open;
  for (const std::string& name : names) {
    open.push_back(FileCreate(name));
    ASSERT_GE(open.back(), 0);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(FileHandleName(open[i]), names[i]);
    EXPECT_EQ(FileHandleDescriptor(open[i]), open[i]);
  }

  // Closed in the middle: forgotten, the others kept.
  const THandle closed = open[1];
  FileClose(closed);
  EXPECT_EQ(FileHandleName(closed), "");
  EXPECT_EQ(FileHandleDescriptor(closed), -1);
  EXPECT_EQ(FileHandleName(open[0]), names[0]);
  EXPECT_EQ(FileHandleName(open[2]), names[2]);

  // A descriptor the table never gave out, at the closed handle's number: a second close of the
  // stale handle leaves it open.
  std::FILE* stream = std::fopen(names[1].c_str(), "rbe");
  ASSERT_NE(stream, nullptr);
  const int foreign = fileno(stream);
  FileClose(closed);
  if (foreign == closed) {
    // Read through the descriptor: a closed one fails the read instead of reaching the end.
    char byte = 0;
    EXPECT_EQ(std::fread(&byte, 1, 1, stream), 0u);
    EXPECT_EQ(std::ferror(stream), 0) << "the descriptor was closed";
  }
  EXPECT_EQ(FileHandleDescriptor(foreign), -1);
  std::fclose(stream);

  // Made and closed again and again, each name is its own (shorter and longer than before).
  for (int round = 0; round < 3; ++round) {
    for (const std::string& name : {names[2] + ".x", names[0] + "-again", names[1]}) {
      const THandle h = FileCreate(name);
      ASSERT_GE(h, 0);
      EXPECT_EQ(FileHandleName(h), name);
      FileClose(h);
      EXPECT_EQ(FileHandleName(h), "");
    }
  }
  FileClose(open[0]);
  FileClose(open[2]);
  EXPECT_EQ(FileHandleDescriptor(open[0]), -1);
  EXPECT_EQ(FileHandleDescriptor(open[2]), -1);
}

TEST(FileSharingPosix, ReadOnlyMeansModeBitsEvenForAProcessThatMayWriteAnything) {
  test_support::ScratchFolder dir("sowbrook-share");
  const std::string name = dir.File("ro.db");
  PosixFileSystem().Create(name)->Close();
  EXPECT_FALSE(PosixFileSystem().IsReadOnly(name));
  fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(PosixFileSystem().IsReadOnly(name));
  EXPECT_FALSE(PosixFileSystem().IsReadOnly(dir.File("missing.db")));
  TMemoryFileSystem memory;
  memory.Create("m")->Close();
  EXPECT_FALSE(memory.IsReadOnly("m"));
  memory.Find("m")->ReadOnlyAttribute = true;
  EXPECT_TRUE(memory.IsReadOnly("m"));
}

// Read-only handles of different processes exclude each other, and read-only and writing
// handles exclude each other both ways: by the read-write lock descriptor, and by the lock file
// (forced, as for a process without write permission).
class ReadOnlyLocks : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("SOWBROOK_LOCK_DIR", FLocks.Path().c_str(), 1);
    SetPosixReadOnlyLockFileForced(GetParam());
    FName = FDir.File("ro.db");
    PosixFileSystem().Create(FName)->WriteAt(0, "0123456789", 10);
    fs::permissions(FName, fs::perms::owner_read | fs::perms::group_read |
                               fs::perms::others_read);
  }
  void TearDown() override {
    SetPosixReadOnlyLockFileForced(false);
    unsetenv("SOWBROOK_LOCK_DIR");
  }
  test_support::ScratchFolder FDir{"sowbrook-rolocks"};
  test_support::ScratchFolder FLocks{"sowbrook-lockdir"};
  std::string FName;
};

TEST_P(ReadOnlyLocks, HeldAgainstEveryOtherProcess) {
  const std::string name = FName;
  test_support::ChildPeer peer([name, reader = std::shared_ptr<TFile>(),
                                writer = std::shared_ptr<TFile>()](
                                   const std::string& command) mutable {
    if (!reader) reader = PosixFileSystem().Open(name, true);
    if (!writer) writer = PosixFileSystem().Open(name, false);
    TFile& file = command[1] == 'r' ? *reader : *writer;
    const int64_t offset = std::stoll(command.substr(2));
    if (command[0] == 'T') return std::string(file.IsRangeLocked(offset, 1) ? "1" : "0");
    if (command[0] == 'L') return std::string(file.LockRange(offset, 1) ? "1" : "0");
    return std::string(file.UnlockRange(offset, 1) ? "1" : "0");
  });
  std::unique_ptr<TFile> reader = PosixFileSystem().Open(FName, true);
  ASSERT_TRUE(reader->LockRange(296, 1));
  const auto* posix = dynamic_cast<TPosixFile*>(reader.get());
  ASSERT_NE(posix, nullptr);
  EXPECT_EQ(posix->ReadOnlyLocking(), GetParam() ? TPosixFile::TReadOnlyLocking::LockFile
                                                 : TPosixFile::TReadOnlyLocking::ReadWriteDescriptor);
  EXPECT_TRUE(reader->IsRangeLocked(296, 1)) << "its own byte";
  EXPECT_EQ(peer.Ask("Tr296"), "1");
  EXPECT_EQ(peer.Ask("Tw296"), "1");
  EXPECT_EQ(peer.Ask("Tr297"), "0");
  EXPECT_EQ(peer.Ask("Lr296"), "0") << "another read-only process";
  EXPECT_EQ(peer.Ask("Lw296"), "0") << "a writing process";
  EXPECT_TRUE(reader->UnlockRange(296, 1));
  EXPECT_EQ(peer.Ask("Lr296"), "1");
  EXPECT_TRUE(reader->IsRangeLocked(296, 1));
  EXPECT_FALSE(reader->IsRangeLocked(295, 1));
  EXPECT_FALSE(reader->LockRange(296, 1)) << "held by the peer's read-only handle";
  EXPECT_EQ(peer.Ask("Ur296"), "1");
  EXPECT_EQ(peer.Ask("Lw296"), "1");
  EXPECT_TRUE(reader->IsRangeLocked(296, 1));
  EXPECT_FALSE(reader->LockRange(296, 1)) << "held by the peer's writing handle";
  peer.Kill();
  EXPECT_TRUE(reader->LockRange(296, 1)) << "the dead peer's locks are gone";
}

INSTANTIATE_TEST_SUITE_P(Roads, ReadOnlyLocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "LockFile" : "ReadWriteDescriptor");
                         });

}  // namespace
