// Durable commits: the cache's commit writes the pages and syncs the file before it reports
// success; a failing write or sync fails the commit, and the file still opens afterwards.
// Also the page cache's contract as the disk storage relies on it, on the memory page manager
// and on the disk one alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

class DiskCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDatabase(FFiles, "a.vdb");
    FManager = OpenDatabase(FFiles, "a.vdb");
  }
  // The database file (its journal is a file of its own).
  TFaultFile& File() { return FFiles.Last(); }
  test_support::FaultFileSystem FFiles;
  std::unique_ptr<TVLMDiskPageManager> FManager;
};

TEST_F(DiskCommit, ACommitIsSyncedBeforeItReportsSuccess) {
  const int64_t syncs = File().Calls(TFaultOp::Sync);
  const int32_t pageNo = AddPage(*FManager, PageData(4056, 8));
  EXPECT_EQ(File().Calls(TFaultOp::Sync), syncs + 1) << "one sync per commit";
  WritePage(*FManager, pageNo, PageData(4056, 9));
  EXPECT_EQ(File().Calls(TFaultOp::Sync), syncs + 2);
  // The power fails right after the commit: what it wrote is on the disk.
  File().PowerCut();
  FManager.reset();
  FManager = OpenDatabase(FFiles, "a.vdb");
  EXPECT_EQ(ReadPage(*FManager, pageNo), PageData(4056, 9));
  EXPECT_EQ(FManager->GetState(), 2u);
}

TEST_F(DiskCommit, AFailingWriteOrSyncFailsTheCommitAndTheFileStillOpens) {
  const int32_t pageNo = AddPage(*FManager, PageData(4056, 1));
  for (const TFaultOp op : {TFaultOp::Write, TFaultOp::Sync}) {
    SCOPED_TRACE(op == TFaultOp::Write ? "write" : "sync");
    TVLMPage* page = FManager->GetPage(1, pageNo);
    std::memset(page->GetPageData(), 0x5A, 10);
    page->IsDirty = true;
    FManager->PutPage(page);
    // The page write goes first, then the counter's header (two writes: the header and the
    // lock-area length); the page write or the sync after them fails. A failed write is put
    // back (the store is as before, 11961); a failed sync leaves the written page written
    // (11950).
    File().FailOn(op, 1);
    int32_t code = 0;
    std::string message;
    try {
      FManager->ApplyChanges(1);
    } catch (const EVLMException& e) {
      code = e.NativeError;
      message = e.Message();
    }
    EXPECT_EQ(code, op == TFaultOp::Write ? 11961 : 11950) << message;
    // The message counts what was written: the sync fails after the one page was.
    if (op == TFaultOp::Sync) {
      EXPECT_NE(message.find("1 of 1 pages written, then flushing the file buffers failed"),
                std::string::npos)
          << message;
    }
    File().ClearFaults();
    FManager.reset();
    FManager = OpenDatabase(FFiles, "a.vdb");
    EXPECT_EQ(FManager->GetPageCount(), pageNo + 1);
    ReadPage(*FManager, pageNo);
  }
}

TEST_F(DiskCommit, ACounterThatCannotBeSavedFailsTheCommitWithThePagesPutBack) {
  const int32_t pageNo = AddPage(*FManager, PageData(4056, 1));
  const uint32_t counter = FManager->GetState();
  TVLMPage* page = FManager->GetPage(1, pageNo);
  page->GetPageData()[0] ^= 1;
  page->IsDirty = true;
  FManager->PutPage(page);
  File().FailOn(TFaultOp::Write, 2);  // the page is written, the counter's header write fails
  EXPECT_EQ(CodeOf([&] { FManager->ApplyChanges(1); }), 10462);
  // The page has its stored bytes back; the counter moved on afterwards all the same, so that
  // another process that read the page meanwhile reads it again.
  EXPECT_EQ(ReadPage(*OpenDatabase(FFiles.Inner(), "a.vdb"), pageNo), PageData(4056, 1));
  EXPECT_EQ(FManager->GetState(), counter + 1);
  EXPECT_EQ(FManager->DirtyList(1)->Count(), 1) << "the change is still pending";
  FManager->ApplyChanges(1);
  EXPECT_EQ(FManager->GetState(), counter + 2);
  std::vector<uint8_t> changed = PageData(4056, 1);
  changed[0] ^= 1;
  EXPECT_EQ(ReadPage(*OpenDatabase(FFiles.Inner(), "a.vdb"), pageNo), changed);
}

// ---- The page cache's contract on both kinds of store --------------------------------------

struct StoreKind {
  const char* Name;
  std::function<std::unique_ptr<TVLMPageManager>(TMemoryFileSystem&)> Make;
};

std::vector<StoreKind> Kinds() {
  return {{"Memory",
           [](TMemoryFileSystem&) -> std::unique_ptr<TVLMPageManager> {
             return std::make_unique<TVLMMemoryPageManager>(1024);
           }},
          {"Disk", [](TMemoryFileSystem& files) -> std::unique_ptr<TVLMPageManager> {
             CreateDatabase(files, "c.vdb", Crypto(craNone), 1024);
             return OpenDatabase(files, "c.vdb");
           }}};
}

class PageCacheContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { FCache = GetParam().Make(FFiles); }
  uint8_t FirstDataByte(int32_t session, int32_t pageNo) {
    TVLMPage* page = FCache->GetPage(session, pageNo);
    const uint8_t value = page->GetPageData()[0];
    FCache->PutPage(page);
    return value;
  }
  void Change(int32_t session, int32_t pageNo, uint8_t value) {
    TVLMPage* page = FCache->GetPage(session, pageNo);
    page->GetPageData()[0] = value;
    page->IsDirty = true;
    FCache->PutPage(page);
  }
  TMemoryFileSystem FFiles;
  std::unique_ptr<TVLMPageManager> FCache;
};

TEST_P(PageCacheContract, ChangesArePrivateUntilAppliedAndGoneWhenCancelled) {
  const int32_t count = FCache->GetPageCount();
  TVLMPage* added = FCache->AddPage(1);
  const int32_t pageNo = added->PageNo;
  added->GetPageData()[0] = 10;
  FCache->PutPage(added);
  FCache->ApplyChanges(1);
  EXPECT_EQ(FCache->GetPageCount(), count + 1);
  Change(1, pageNo, 20);
  EXPECT_EQ(FirstDataByte(2, pageNo), 10) << "another session reads the applied bytes";
  EXPECT_EQ(FirstDataByte(1, pageNo), 20) << "the changing session its own";
  FCache->CancelChanges(1);
  EXPECT_EQ(FirstDataByte(1, pageNo), 10) << "a cancelled change is gone";
  Change(1, pageNo, 30);
  FCache->ApplyChanges(1);
  EXPECT_EQ(FirstDataByte(2, pageNo), 30);
  FCache->RemovePage(1, pageNo);
  FCache->ApplyChanges(1);
  EXPECT_EQ(FCache->GetPageCount(), count) << "a removed page is freed when applied";
  EXPECT_TRUE(FCache->CheckInvariants());
}

INSTANTIATE_TEST_SUITE_P(Stores, PageCacheContract, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
