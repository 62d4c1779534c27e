// The sync-counting wrapper of the file seam: it counts the syncs that return, through every
// handle it hands out, and passes everything else through unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CountingFile.h"
#include "platform/FaultFile.h"
#include "platform/MemoryFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(SyncCountingFileSystem, CountsTheSyncsOfEveryHandleItHandsOut) {
  TMemoryFileSystem memory;
  TSyncCountingFileSystem files(memory);
  std::unique_ptr<TFile> a = files.Create("a.bin", TFileShare::None);
  std::unique_ptr<TFile> b = files.Open("a.bin", false);
  std::unique_ptr<TFile> temp = files.CreateTemporary("VLM");
  EXPECT_EQ(files.SyncCount(), 0);
  a->Sync();
  b->Sync();
  b->Sync();
  temp->Sync();
  EXPECT_EQ(files.SyncCount(), 4);
  EXPECT_EQ(memory.Find("a.bin")->SyncCount, 3);  // each sync reached the wrapped file once
}

TEST(SyncCountingFileSystem, AFailedSyncIsNotCounted) {
  TMemoryFileSystem memory;
  TFaultFileSystem faults(memory);
  faults.OnFile = [](TFaultFile& file) { file.FailOn(TFaultOp::Sync, 2); };
  TSyncCountingFileSystem files(faults);
  std::unique_ptr<TFile> file = files.Create("a.bin", TFileShare::None);
  file->Sync();
  EXPECT_THROW(file->Sync(), EOSError);
  file->Close();
  EXPECT_THROW(file->Sync(), EOSError);
  EXPECT_EQ(files.SyncCount(), 1);
}

// Transfers, size, truncation, locks and the name questions reach the wrapped file system as
// they are (on real files, where locks and share modes are the system's).
TEST(SyncCountingFileSystem, PassesEveryOtherCallThrough) {
  test_support::ScratchFolder folder("sowbrook-counting");
  TSyncCountingFileSystem files(PosixFileSystem());
  const std::string name = folder.File("data.bin");
  std::unique_ptr<TFile> file = files.Create(name, TFileShare::Shared);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  file->WriteAt(10, bytes.data(), 5);
  EXPECT_EQ(file->Size(), 15);
  std::vector<uint8_t> back(5);
  file->ReadAt(10, back.data(), 5);
  EXPECT_EQ(back, bytes);
  file->Truncate(12);
  EXPECT_EQ(file->Size(), 12);
  EXPECT_THROW(file->ReadAt(10, back.data(), 5), EOSError);  // a short read stays an error
  EXPECT_EQ(file->Name(), name);

  std::unique_ptr<TFile> other = files.Open(name, true, TFileShare::Shared);
  EXPECT_TRUE(file->LockRange(100, 1));
  EXPECT_FALSE(other->LockRange(100, 1));
  EXPECT_TRUE(file->UnlockRange(100, 1));
  EXPECT_TRUE(other->LockRange(100, 1));
  EXPECT_THROW(files.Open(name, false, TFileShare::Exclusive), EFileOpenError);

  EXPECT_TRUE(files.Exists(name));
  EXPECT_TRUE(files.SameFile(name, name));
  EXPECT_FALSE(files.IsReadOnly(name));
  other->Close();
  file->Close();
  EXPECT_FALSE(file->IsOpen());
  EXPECT_TRUE(files.Rename(name, name + ".2"));
  EXPECT_TRUE(files.Delete(name + ".2"));
  EXPECT_FALSE(files.Exists(name + ".2"));
  EXPECT_EQ(files.SyncCount(), 0);
}

}  // namespace
