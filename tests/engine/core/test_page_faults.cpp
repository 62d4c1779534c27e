// The temporary page manager's file goes through the file seam: a fault planned on the file
// fails the call with the store's code, and the cache and the store stay consistent and usable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/VLMPage.h"
#include "tests/engine/core/PageTestSupport.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using namespace page_test;

constexpr int32_t kSession = 0;
constexpr uint16_t kSize = 256;

// A temporary manager whose every page lives in the file (memory page limit 0).
struct FilePages {
  // The limit function returning 0 keeps no page in memory, so each read and write of a page goes
  // to the file that Files creates, where planned faults apply.
  FilePages()
      : Manager(
            Files, [] { return uint64_t{0}; }, kSize) {}
  TVLMTemporaryPageStore& Store() { return Manager.TemporaryStore(); }
  int32_t AddCommitted(uint8_t fill) {
    TVLMPage* page = Manager.AddPage(kSession);
    std::memset(page->PageBuffer, fill, kSize);
    const int32_t n = page->PageNo;
    Manager.PutPage(page);
    Manager.ApplyChanges(kSession);
    return n;
  }
  Bytes Read(int32_t n) {
    TVLMPage* page = Manager.GetPage(kSession, n);
    Bytes b = PageBytes(*page);
    Manager.PutPage(page);
    return b;
  }
  // The change stays pending in the session until ApplyChanges or CancelChanges; nothing reaches
  // the file here.
  void Change(int32_t n, uint8_t fill) {
    TVLMPage* page = Manager.GetPage(kSession, n);
    SetPageBytes(*page, Bytes(kSize, fill));
    Manager.PutPage(page);
  }
  // Reads the newest file through Inner(), past the fault plan and the cache; page n starts at n *
  // kSize, so page 1 starts at 256, and int64_t keeps that product from overflowing.
  Bytes OnFile(int32_t n) {
    Bytes b(kSize);
    Files.Last().Inner().ReadAt(int64_t{n} * kSize, b.data(), kSize);
    return b;
  }
  // Removes every allocated number, then applies and closes, so each test ends with the temporary
  // file closed (the creation test checks the open count drops to 0).
  void FreeAll() {
    for (int32_t n = 0; n < Store().PageNumberCount(); ++n)
      if (Store().IsAllocated(n)) Manager.RemovePage(kSession, n);
    Manager.ApplyChanges(kSession);
    Manager.Close();
  }

  // Declared before Manager, so the file system is built first and destroyed last, outliving the
  // manager's file.
  test_support::FaultFileSystem Files;
  TVLMTemporaryPageManager Manager;
};

TEST(TemporaryPageFaults, FailedWriteFailsTheCommitAndKeepsTheCacheConsistent) {
  FilePages f;
  const int32_t a = f.AddCommitted(0x10);
  const int32_t b = f.AddCommitted(0x20);
  f.Change(a, 0x11);
  f.Change(b, 0x21);
  // The planned fault hits the commit's second write, which the message checks as page 1 at
  // position 256, with the file's code 11952 wrapped in 11961.
  f.Files.Last().FailOn(TFaultOp::Write, 2);
  try {
    f.Manager.ApplyChanges(kSession);
    FAIL() << "expected 11961";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11961);
    EXPECT_NE(e.Message().find("writing pageNo = 1 failed"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Cannot write to file. Position = 256, Count = 256"),
              std::string::npos)
        << e.Message();
    EXPECT_NE(e.Message().find("Native error: 11952"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(f.Manager.CheckInvariants());
  EXPECT_TRUE(f.Manager.HasPendingChanges());
  EXPECT_EQ(f.OnFile(a), Bytes(kSize, 0x10));  // written, then put back
  EXPECT_EQ(f.OnFile(b), Bytes(kSize, 0x20));
  // Drops the pending changes left by the failed commit, so the cache is read back from the stored
  // bytes.
  f.Manager.CancelChanges(kSession);
  EXPECT_EQ(f.Read(b), Bytes(kSize, 0x20));  // the cache serves the stored bytes
  f.Change(b, 0x22);
  f.Manager.ApplyChanges(kSession);
  EXPECT_EQ(f.OnFile(b), Bytes(kSize, 0x22));
  f.FreeAll();
}

TEST(TemporaryPageFaults, FailedReadFailsGetPageAndCachesNothing) {
  FilePages f;
  const int32_t a = f.AddCommitted(0x30);
  // Capacity 0 evicts each released page, so the next GetPage of a has to read the file.
  f.Manager.SetCacheCapacity(0);
  f.Read(a);  // released: evicted
  f.Files.Last().FailOn(TFaultOp::Read, 1);
  try {
    f.Manager.GetPage(kSession, a);
    FAIL() << "expected 11951";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 11951);
    EXPECT_NE(e.Message().find("Cannot read from file. Position = 0, Count = 256, PageCount = 1"),
              std::string::npos)
        << e.Message();
  }
  // An empty shared list shows that the failed read left no page object behind.
  EXPECT_EQ(f.Manager.SharedList().Count(), 0);
  EXPECT_TRUE(f.Manager.CheckInvariants());
  EXPECT_EQ(f.Read(a), Bytes(kSize, 0x30));
  f.FreeAll();
}

TEST(TemporaryPageFaults, FailedResizeFailsAddPageAndAllocatesNothing) {
  FilePages f;
  f.AddCommitted(0x40);
  // Adding a page grows the file by truncating it; failing that leaves one page, one number and a
  // file of one page.
  f.Files.Last().FailOn(TFaultOp::Truncate, 1);
  EXPECT_EQ(RaisedCode([&] { f.Manager.AddPage(kSession); }), 11953);
  EXPECT_EQ(f.Manager.GetPageCount(), 1);
  EXPECT_EQ(f.Store().PageNumberCount(), 1);
  EXPECT_EQ(f.Store().File()->Size(), kSize);
  EXPECT_FALSE(f.Manager.HasPendingChanges());
  EXPECT_TRUE(f.Manager.CheckInvariants());
  // The next add still gets number 1, so the failed add used up no page number.
  EXPECT_EQ(f.AddCommitted(0x41), 1);
  f.FreeAll();
}

TEST(TemporaryPageFaults, FailedFileCreationFailsAddPage) {
  FilePages f;
  f.Files.SetFailCreate(true);
  EXPECT_EQ(RaisedCode([&] { f.Manager.AddPage(kSession); }), 11953);
  EXPECT_FALSE(f.Store().HasFile());
  EXPECT_EQ(f.Manager.GetPageCount(), 0);
  EXPECT_TRUE(f.Manager.CheckInvariants());
  f.Files.SetFailCreate(false);
  // Once creation works again, the first page gets number 0 and exactly one temporary file is
  // open.
  EXPECT_EQ(f.AddCommitted(0x50), 0);
  EXPECT_EQ(f.Files.Inner().OpenTemporaryCount(), 1);
  f.FreeAll();
  EXPECT_EQ(f.Files.Inner().OpenTemporaryCount(), 0);
}

}  // namespace
