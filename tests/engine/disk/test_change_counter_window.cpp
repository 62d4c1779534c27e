// The change counter and another process that looks while a commit is being written: the
// counter moves on only after the last page is written, so a page the other process reads
// meanwhile (cached before, or read for the first time) is read again after the commit and is
// never kept stale. A commit whose write fails puts the pages back and still moves the counter
// on, so that bytes of the failed commit read meanwhile are not kept either.
//
// The parent commits through a file system whose files call a hook before each write; the hook
// asks the peer process (its own page manager on the file) to read at that moment.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "platform/FileSystem.h"
#include "platform/FileWrapper.h"
#include "platform/SysUtils.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace disk_test;
using TWriteHook = std::function<void(int64_t offset, int64_t count)>;

// A file of the real file system that calls the hook before each write.
class THookFile : public TFileWrapper {
 public:
  THookFile(std::unique_ptr<TFile> inner, const TWriteHook& hook)
      : TFileWrapper(std::move(inner)), FHook(hook) {}
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override {
    if (FHook) FHook(offset, count);
    FInner->WriteAt(offset, buffer, count);
  }

 private:
  const TWriteHook& FHook;
};

// The real file system; its database files (not its temporary files) call BeforeWrite.
class THookFileSystem : public TFileSystemWrapper {
 public:
  THookFileSystem() : TFileSystemWrapper(PosixFileSystem()) {}
  TWriteHook BeforeWrite;

  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder = std::string()) override {
    return PosixFileSystem().CreateTemporary(prefix, folder);
  }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override {
    return std::make_unique<THookFile>(std::move(file), BeforeWrite);
  }
};

// The seed of a page's data (its first byte: PageData starts with the seed).
std::string SeedOf(const std::vector<uint8_t>& data) { return std::to_string(data[0]); }

// A peer with its own page manager: "read <page>" answers the page's seed as its cache gives
// it, "state" the counter.
test_support::ChildPeer Reader(const std::string& name) {
  return test_support::ChildPeer(
      [name, manager = std::shared_ptr<TVLMDiskPageManager>()](
          const std::string& command) mutable -> std::string {
        if (!manager) manager = OpenDatabase(PosixFileSystem(), name);
        if (command == "state") return std::to_string(manager->GetState());
        return SeedOf(ReadPage(*manager, std::stoi(command.substr(5)), 7));
      });
}

void Change(TVLMDiskPageManager& manager, int32_t pageNo, uint8_t seed) {
  TVLMPage* page = manager.GetPage(1, pageNo);
  const std::vector<uint8_t> data = PageData(manager.PageDataSize(), seed);
  std::memcpy(page->GetPageData(), data.data(), data.size());
  page->IsDirty = true;
  manager.PutPage(page);
}

class ChangeCounterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDatabase(PosixFileSystem(), FName);
    auto manager = OpenDatabase(PosixFileSystem(), FName);
    for (int32_t i = 0; i < 3; ++i) FPages.push_back(AddPage(*manager, PageData(4056, 1)));
  }
  test_support::ScratchFolder FDir{"sowbrook-window"};
  std::string FName = FDir.File("window.vdb");
  std::vector<int32_t> FPages;  // three pages, seed 1
};

TEST_F(ChangeCounterWindow, APageReadWhileACommitIsWrittenIsReadAgainAfterIt) {
  test_support::ChildPeer peer = Reader(FName);
  const std::string cached = "read " + std::to_string(FPages[0]);
  const std::string fresh = "read " + std::to_string(FPages[1]);
  EXPECT_EQ(peer.Ask(cached), "1");  // the peer caches the first page

  THookFileSystem files;
  auto writer = OpenDatabase(files, FName);
  const uint32_t before = writer->GetState();
  Change(*writer, FPages[0], 2);
  Change(*writer, FPages[1], 2);
  // Before the commit's first page write, the peer looks: its cached page and a page it has
  // not read yet, and the counter.
  std::vector<std::string> meanwhile;
  bool asked = false;
  files.BeforeWrite = [&](int64_t offset, int64_t) {
    if (asked || offset != writer->GetPageOffset(FPages[0])) return;
    asked = true;
    meanwhile = {peer.Ask(cached), peer.Ask(fresh), peer.Ask("state")};
  };
  writer->ApplyChanges(1);
  files.BeforeWrite = nullptr;
  ASSERT_TRUE(asked);
  EXPECT_EQ(meanwhile, (std::vector<std::string>{"1", "1", std::to_string(before)}))
      << "while the pages are written the counter has not moved";
  EXPECT_EQ(writer->GetState(), before + 1);
  EXPECT_EQ(peer.Ask(cached), "2") << "the cached page is read again after the commit";
  EXPECT_EQ(peer.Ask(fresh), "2") << "so is the page first read while the commit was written";
  EXPECT_EQ(peer.Ask("state"), std::to_string(before + 1));
}

TEST_F(ChangeCounterWindow, BytesOfAFailedCommitReadMeanwhileAreReadAgain) {
  test_support::ChildPeer peer = Reader(FName);
  const std::string first = "read " + std::to_string(FPages[0]);
  THookFileSystem files;
  auto writer = OpenDatabase(files, FName);
  const uint32_t before = writer->GetState();
  Change(*writer, FPages[0], 3);
  Change(*writer, FPages[1], 3);
  // The first page is written; before the second one's write the peer reads the first (its new
  // bytes, under the old counter), then that write fails.
  std::string meanwhile;
  bool failed = false;
  files.BeforeWrite = [&](int64_t offset, int64_t) {
    if (failed || offset != writer->GetPageOffset(FPages[1])) return;
    failed = true;
    meanwhile = peer.Ask(first);
    throw EOSError("planned write failure", 5);
  };
  EXPECT_EQ(test_support::CodeOf([&] { writer->ApplyChanges(1); }), kApplyChangesFailedCode);
  files.BeforeWrite = nullptr;
  ASSERT_TRUE(failed);
  EXPECT_EQ(meanwhile, "3") << "the peer saw the written page of the commit";
  EXPECT_EQ(writer->GetState(), before + 1) << "the counter moved on after the pages were put back";
  EXPECT_EQ(peer.Ask(first), "1") << "so the peer reads the page's stored bytes again";
  writer->CancelChanges(1);
  EXPECT_EQ(SeedOf(ReadPage(*writer, FPages[0])), "1");
}

}  // namespace
