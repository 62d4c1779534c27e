// The change counter between processes (a forked peer with its own page manager), and a
// read-only open that writes no byte of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;

// Sums up a page by its bytes at 0 and 1000, enough to tell the seeds apart; the data must hold
// more than 1000 bytes, as the 4056-byte pages here do.
std::string Text(const std::vector<uint8_t>& data) {
  return std::to_string(data[0]) + "," + std::to_string(data[1000]);
}

// A peer process with its own page manager on the file: "open" (shared), "read <page>",
// "state", "count", "write <page> <seed>".
test_support::ChildPeer Peer(const std::string& name, const TVLMCryptoInfo& crypto) {
  // The manager starts empty and is set only by "open", so the test asks "open" before any other
  // command; it lives as long as the peer's handler.
  return test_support::ChildPeer(
      [name, crypto, manager = std::shared_ptr<TVLMDiskPageManager>()](
          const std::string& command) mutable -> std::string {
        const std::string verb = command.substr(0, command.find(' '));
        if (verb == "open") {
          manager = OpenDatabase(PosixFileSystem(), name, crypto);
          return "1";
        }
        if (verb == "state") return std::to_string(manager->GetState());
        if (verb == "count") return std::to_string(manager->GetPageCount());
        const int32_t pageNo = std::stoi(command.substr(command.find(' ') + 1));
        if (verb == "read") return Text(ReadPage(*manager, pageNo, 7));
        if (verb == "write") {
          WritePage(*manager, pageNo, PageData(manager->PageDataSize(), 77), 7);
          return "1";
        }
        return "?";
      });
}

class DiskChangeCounter : public ::testing::TestWithParam<bool> {};  // encrypted

TEST_P(DiskChangeCounter, AnotherProcessSeesACommitAtItsNextRead) {
  const TVLMCryptoInfo crypto = GetParam() ? Crypto(craRijndael_128, acmCBC) : Crypto(craNone);
  test_support::ScratchFolder dir("sowbrook-counter");
  const std::string name = dir.File("shared.vdb");
  CreateDatabase(PosixFileSystem(), name, crypto);
  auto manager = OpenDatabase(PosixFileSystem(), name, crypto);
  const int32_t pageNo = AddPage(*manager, PageData(4056, 1));
  // Taken before the peer opens, so every later state is counted from this one value.
  const uint32_t state = manager->GetState();
  test_support::ChildPeer peer = Peer(name, crypto);
  ASSERT_EQ(peer.Ask("open"), "1");
  EXPECT_EQ(peer.Ask("read " + std::to_string(pageNo)), Text(PageData(4056, 1)));
  EXPECT_EQ(peer.Ask("state"), std::to_string(state));

  // The write commits at once, moving the shared state by one; the peer sees it at its next
  // request and drops its cached copy of the page.
  WritePage(*manager, pageNo, PageData(4056, 2));  // a commit here...
  EXPECT_EQ(manager->GetState(), state + 1);
  EXPECT_EQ(peer.Ask("state"), std::to_string(state + 1));
  EXPECT_EQ(peer.Ask("read " + std::to_string(pageNo)), Text(PageData(4056, 2)))
      << "...makes the peer read its cached page again";

  const int32_t added = AddPage(*manager, PageData(4056, 3));
  // Page numbers count from 0, so a page added last as number n gives a count of n + 1.
  EXPECT_EQ(peer.Ask("count"), std::to_string(added + 1)) << "pages added by another process";
  EXPECT_EQ(peer.Ask("read " + std::to_string(added)), Text(PageData(4056, 3)));

  EXPECT_EQ(peer.Ask("write " + std::to_string(pageNo)), "1");  // and the other way round
  // Three commits since the start: the write at 588, the page added at 594 and the peer's write,
  // so state + 3.
  EXPECT_EQ(manager->GetState(), state + 3);
  EXPECT_EQ(ReadPage(*manager, pageNo), PageData(4056, 77));
}

INSTANTIATE_TEST_SUITE_P(Files, DiskChangeCounter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Encrypted" : "Plain");
                         });

TEST(DiskReadOnly, AReadOnlyOpenWritesNoByteOfTheFile) {
  test_support::ScratchFolder dir("sowbrook-readonly");
  const std::string name = dir.File("ro.vdb");
  CreateDatabase(PosixFileSystem(), name);
  int32_t pageNo = 0;
  {
    auto writer = OpenDatabase(PosixFileSystem(), name);
    pageNo = AddPage(*writer, PageData(4056, 4));
  }
  const std::vector<uint8_t> before = FileBytes(PosixFileSystem(), name);
  {
    // Opened only for reading; every call below that could write on a writable open must leave the
    // file's bytes alone, checked against the copy taken above.
    auto reader = OpenDatabase(PosixFileSystem(), name, Crypto(craNone), false, true);
    EXPECT_TRUE(reader->ReadOnly());
    EXPECT_EQ(ReadPage(*reader, pageNo), PageData(4056, 4));
    EXPECT_EQ(reader->GetPageCount(), pageNo + 1);
    reader->SaveDBHeader();
    reader->FlushFileBuffers();
    reader->ApplyChanges(1);  // a commit with nothing to write still moves the state in memory
    // A change through the cache cannot be written: the commit fails, the file stays.
    TVLMPage* page = reader->GetPage(1, pageNo);
    // Flipping the first byte and marking the page dirty makes the next commit have something to
    // write.
    page->GetPageData()[0] ^= 0xFF;
    page->IsDirty = true;
    reader->PutPage(page);
    EXPECT_THROW(reader->ApplyChanges(1), EVLMException);
    EXPECT_TRUE(reader->LockFreeSpaceManager()) << "a read-only open still takes its lock bytes";
    EXPECT_TRUE(reader->UnlockFreeSpaceManager());
    reader->CloseDatabase();
  }
  // A byte-for-byte match with the copy taken before the read-only open.
  EXPECT_EQ(FileBytes(PosixFileSystem(), name), before);
}

}  // namespace
