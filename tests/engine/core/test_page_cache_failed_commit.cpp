// A commit (ApplyChanges) whose store write fails leaves the store as it was before the
// commit: the pages written before the failure get their stored bytes back, no page the session
// added or removed is freed or kept for good, and the session's changes stay pending, so that
// cancelling them gives the added pages back to the store and applying them again commits them.
// Only when putting the stored bytes back fails as well is the commit reported incomplete
// (11950). On the test store (a map) and on the temporary store with its pages in a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/VLMPage.h"
#include "tests/engine/core/PageTestSupport.h"
#include "tests/support/FaultFileSystem.h"

namespace {

using namespace page_test;

constexpr int32_t kSession = 1;

struct Cache {
  explicit Cache(int32_t count) {
    auto store = std::make_unique<TTestPageStore>();
    Store = store.get();
    for (int32_t i = 0; i < count; ++i) Store->Pages[i] = Bytes(64, static_cast<uint8_t>(i));
    Store->NextPageNo = count;
    Manager = std::make_unique<TVLMPageManager>(std::move(store));
  }
  void Change(int32_t n, uint8_t fill) {
    TVLMPage* page = Manager->GetPage(kSession, n);
    SetPageBytes(*page, Bytes(64, fill));
    Manager->PutPage(page);
  }
  int32_t Add(uint8_t fill) {
    TVLMPage* page = Manager->AddPage(kSession);
    SetPageBytes(*page, Bytes(64, fill));
    const int32_t n = page->PageNo;
    Manager->PutPage(page);
    return n;
  }
  Bytes Read(int32_t session, int32_t n) {
    TVLMPage* page = Manager->GetPage(session, n);
    Bytes b = PageBytes(*page);
    Manager->PutPage(page);
    return b;
  }

  TTestPageStore* Store;
  std::unique_ptr<TVLMPageManager> Manager;
};

std::string MessageOf(TVLMPageManager& manager) {
  try {
    manager.ApplyChanges(kSession);
  } catch (const EVLMException& e) {
    return std::to_string(e.NativeError) + " " + e.Message();
  }
  return "applied";
}

TEST(PageCacheFailedCommit, AFailedWriteLeavesTheStoreAsBeforeAndTheChangesPending) {
  for (int32_t failing : {1, 2, 3, 4}) {  // each of the four writes in turn
    SCOPED_TRACE(failing);
    Cache c(4);
    for (int32_t n = 0; n < 3; ++n) c.Change(n, 0x20);
    c.Manager->RemovePage(kSession, 3);
    const int32_t added = c.Add(0x30);
    const int32_t countBefore = c.Store->GetPageCount();
    c.Store->FailWriteIn = failing;
    const std::string message = MessageOf(*c.Manager);
    EXPECT_EQ(message.rfind("11961 ", 0), 0u) << message;
    EXPECT_NE(message.find("write failed (planned fault)"), std::string::npos) << message;
    // The store holds what it held before the commit.
    for (int32_t n = 0; n < 3; ++n)
      EXPECT_EQ(c.Store->Pages[n], Bytes(64, static_cast<uint8_t>(n)));
    EXPECT_EQ(c.Store->Pages.count(3), 1u);
    EXPECT_EQ(c.Store->GetPageCount(), countBefore);
    // Another session reads the stored bytes; the session's changes are still pending.
    EXPECT_EQ(c.Read(2, 1), Bytes(64, 1));
    EXPECT_TRUE(c.Manager->HasPendingChanges());
    EXPECT_EQ(c.Manager->DirtyList(kSession)->Count(), 4);
    EXPECT_TRUE(c.Manager->CheckInvariants());

    if (failing % 2 == 1) {
      // Cancelled: the added page goes back to the store, the removed one stays.
      c.Manager->CancelChanges(kSession);
      EXPECT_EQ(c.Store->Pages.count(added), 0u);
      EXPECT_EQ(c.Store->Pages.count(3), 1u);
      EXPECT_EQ(c.Read(kSession, 0), Bytes(64, 0));
    } else {
      // Applied again: everything is committed.
      c.Manager->ApplyChanges(kSession);
      for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(c.Store->Pages[n], Bytes(64, 0x20));
      EXPECT_EQ(c.Store->Pages[added], Bytes(64, 0x30));
      EXPECT_EQ(c.Store->Pages.count(3), 0u);
    }
    EXPECT_FALSE(c.Manager->HasPendingChanges());
    EXPECT_TRUE(c.Manager->CheckInvariants());
  }
}

// A store whose writes all fail once a number of them went through (a disk that is gone).
class TFailingStore : public TTestPageStore {
 public:
  void InternalWritePage(TVLMPage& page) override {
    if (WritesLeft == 0) throw EOSError("device gone (planned fault)", 5);
    if (WritesLeft > 0) --WritesLeft;
    TTestPageStore::InternalWritePage(page);
  }
  int32_t WritesLeft = -1;  // -1: every write works
};

// When the stored bytes cannot be put back either, the commit is reported incomplete (11950)
// and the session's changes are dropped, as the store no longer matches them.
TEST(PageCacheFailedCommit, AFailedRestoreIsReportedIncomplete) {
  auto owned = std::make_unique<TFailingStore>();
  TFailingStore* store = owned.get();
  for (int32_t i = 0; i < 3; ++i) store->Pages[i] = Bytes(64, static_cast<uint8_t>(i));
  store->NextPageNo = 3;
  TVLMPageManager manager(std::move(owned));
  for (int32_t n = 0; n < 3; ++n) {
    TVLMPage* page = manager.GetPage(kSession, n);
    SetPageBytes(*page, Bytes(64, 0x20));
    manager.PutPage(page);
  }
  store->WritesLeft = 1;
  const std::string message = MessageOf(manager);
  EXPECT_EQ(message.rfind("11950 ", 0), 0u) << message;
  EXPECT_NE(message.find("1 of 3 pages written, writing pageNo = 1 failed"), std::string::npos)
      << message;
  EXPECT_FALSE(manager.HasPendingChanges());
  EXPECT_TRUE(manager.CheckInvariants());
  store->WritesLeft = -1;
}

// The temporary store with its pages in a file: the added pages of a failed commit go back to
// the store when the changes are cancelled, and the file keeps the stored bytes.
TEST(PageCacheFailedCommit, TemporaryFilePagesOfAFailedCommitGoBackWhenCancelled) {
  test_support::FaultFileSystem files;
  constexpr uint16_t kSize = 256;
  TVLMTemporaryPageManager manager(
      files, [] { return uint64_t{0}; }, kSize);
  TVLMPage* first = manager.AddPage(0);
  std::memset(first->PageBuffer, 0x10, kSize);
  const int32_t kept = first->PageNo;
  manager.PutPage(first);
  manager.ApplyChanges(0);
  const int32_t countBefore = manager.GetPageCount();

  TVLMPage* page = manager.GetPage(0, kept);
  std::memset(page->PageBuffer, 0x11, kSize);
  page->IsDirty = true;
  manager.PutPage(page);
  TVLMPage* added = manager.AddPage(0);
  std::memset(added->PageBuffer, 0x12, kSize);
  const int32_t addedNo = added->PageNo;
  manager.PutPage(added);
  files.Last().FailOn(TFaultOp::Write, 2);  // the changed page is written, the added one fails
  EXPECT_EQ(RaisedCode([&] { manager.ApplyChanges(0); }), 11961);
  Bytes onFile(kSize);
  files.Last().Inner().ReadAt(int64_t{kept} * kSize, onFile.data(), kSize);
  EXPECT_EQ(onFile, Bytes(kSize, 0x10));
  manager.CancelChanges(0);
  EXPECT_EQ(manager.GetPageCount(), countBefore);
  EXPECT_FALSE(manager.TemporaryStore().IsAllocated(addedNo));
  EXPECT_TRUE(manager.CheckInvariants());
  manager.RemovePage(0, kept);
  manager.ApplyChanges(0);
  manager.Close();
}

}  // namespace
