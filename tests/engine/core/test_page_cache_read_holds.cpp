// A hold of a page that its session changed before: a hold that only reads it leaves the change
// stamp where it was and keeps the page's memo; a hold that changes it (or sets it dirty) moves
// the stamp and drops the memo at every release until its last holder lets it go, however the
// holds nest; the next hold starts again from a read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPage.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/PageTestSupport.h"

namespace {

using namespace page_test;

struct TMemoOfTest : TVLMPageMemo {
  TMemoOfTest() : TVLMPageMemo(&kKind) {}
  static const int kKind;
};
const int TMemoOfTest::kKind = 0;

// The session changes page n (its first 64 bytes to 0x22) and lets it go: the page stands in the
// session's dirty list. Returns the page object it held.
TVLMPage* ChangeInSession(TVLMPageManager& m, int32_t n) {
  TVLMPage* page = m.GetPage(kSession, n);
  SetPageBytes(*page, Bytes(64, 0x22));
  m.PutPage(page);
  return page;
}

struct THoldCase {
  const char* Name;
  // Holds the page `n` of the session in its own way and lets it go.
  std::function<void(TVLMPageManager& m, int32_t n)> Hold;
  bool Changes;  // the stamp moves and the memo goes
};

TEST(PageCacheReadHolds, OnlyAHoldThatChangesAChangedPageMovesTheStampAndDropsItsMemo) {
  auto change = [](TVLMPage& page, uint8_t fill) { SetPageBytes(page, Bytes(64, fill)); };
  const std::vector<THoldCase> cases = {
      {"read", [](TVLMPageManager& m, int32_t n) { m.PutPage(m.GetPage(kSession, n)); }, false},
      {"read twice, nested",
       [](TVLMPageManager& m, int32_t n) {
         TVLMPage* outer = m.GetPage(kSession, n);
         m.PutPage(m.GetPage(kSession, n));
         m.PutPage(outer);
       },
       false},
      {"changed",
       [&](TVLMPageManager& m, int32_t n) {
         TVLMPage* page = m.GetPage(kSession, n);
         change(*page, 0x33);
         m.PutPage(page);
       },
       true},
      {"set dirty only",
       [](TVLMPageManager& m, int32_t n) {
         TVLMPage* page = m.GetPage(kSession, n);
         page->IsDirty = true;
         m.PutPage(page);
       },
       true},
      {"changed by the inner of two holds",
       [&](TVLMPageManager& m, int32_t n) {
         TVLMPage* outer = m.GetPage(kSession, n);
         TVLMPage* inner = m.GetPage(kSession, n);
         change(*inner, 0x44);
         m.PutPage(inner);
         m.PutPage(outer);
       },
       true},
      {"changed by the outer hold after an inner read",
       [&](TVLMPageManager& m, int32_t n) {
         TVLMPage* outer = m.GetPage(kSession, n);
         m.PutPage(m.GetPage(kSession, n));
         change(*outer, 0x55);
         m.PutPage(outer);
       },
       true},
  };
  for (const THoldCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMMemoryPageManager m(256);
    const int32_t n = AddCommitted(m, 0x11);
    // The session changes the page: it is in its dirty list from here on.
    ChangeInSession(m, n);
    {
      TVLMPage* page = m.GetPage(kSession, n);
      ASSERT_TRUE(m.InDirtyList(*page));
      page->Memo = std::make_unique<TMemoOfTest>();
      m.PutPage(page);
    }
    const uint64_t before = m.ChangeStamp();
    c.Hold(m, n);
    EXPECT_EQ(m.ChangeStamp() != before, c.Changes);
    TVLMPage* page = m.GetPage(kSession, n);
    EXPECT_EQ(page->Memo == nullptr, c.Changes);
    EXPECT_TRUE(page->IsDirty);
    m.PutPage(page);
    // The hold that changed the page has ended: reading it again moves nothing.
    const uint64_t after = m.ChangeStamp();
    m.PutPage(m.GetPage(kSession, n));
    EXPECT_EQ(m.ChangeStamp(), after);
    EXPECT_TRUE(m.CheckInvariants());
  }
}

struct THoldAgainCase {
  const char* Name;
  // Between the release of the page and HoldAgain; returns the arguments to pass.
  std::function<void(TVLMPageManager& m)> Between;
  int32_t Session;
  int32_t PageDelta;     // added to the page's number
  uint64_t StampDelta;   // subtracted from the stamp read after the release
  bool Held;
};

// HoldAgain hands back the very object released from the session's dirty list while nothing
// could have moved it; any other case (the changes applied or cancelled, another session or page
// number, an older stamp, a page in the shared list) is refused with nothing changed.
TEST(PageCacheReadHolds, HoldAgainTakesBackOnlyTheObjectStillInTheSessionsDirtyList) {
  const std::vector<THoldAgainCase> cases = {
      {"nothing between", [](TVLMPageManager&) {}, kSession, 0, 0, true},
      {"another page changed between",
       [](TVLMPageManager& m) {
         TVLMPage* other = m.AddPage(kSession);
         SetPageBytes(*other, Bytes(64, 0x77));
         m.PutPage(other);
       },
       kSession, 0, 0, true},
      {"changes applied", [](TVLMPageManager& m) { m.ApplyChanges(kSession); }, kSession, 0, 0,
       false},
      {"changes cancelled", [](TVLMPageManager& m) { m.CancelChanges(kSession); }, kSession, 0, 0,
       false},
      {"another session", [](TVLMPageManager&) {}, kSession + 1, 0, 0, false},
      {"another page number", [](TVLMPageManager&) {}, kSession, 1, 0, false},
      {"a stamp read before", [](TVLMPageManager&) {}, kSession, 0, 1, false},
  };
  for (const THoldAgainCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMMemoryPageManager m(256);
    const int32_t n = AddCommitted(m, 0x11);
    TVLMPage* page = ChangeInSession(m, n);
    const uint64_t stamp = m.OutsideChangeStamp();
    c.Between(m);
    const bool held =
        m.HoldAgain(page, c.Session, n + c.PageDelta, stamp - c.StampDelta);
    ASSERT_EQ(held, c.Held);
    if (held) {
      EXPECT_EQ(page->UseCount, 1);
      // The object GetPage would hand out, now held twice.
      TVLMPage* again = m.GetPage(kSession, n);
      EXPECT_EQ(again, page);
      EXPECT_EQ(page->UseCount, 2);
      m.PutPage(again);
      // A change through the page held again is the session's change like any other.
      page->Memo = std::make_unique<TMemoOfTest>();
      const uint64_t before = m.ChangeStamp();
      SetPageBytes(*page, Bytes(64, 0x33));
      m.PutPage(page);
      EXPECT_NE(m.ChangeStamp(), before);
      EXPECT_EQ(page->Memo, nullptr);
      auto head = [&] {
        Bytes b = ReadPage(m, n);
        b.resize(64);
        return b;
      };
      EXPECT_EQ(head(), Bytes(64, 0x33));
      m.ApplyChanges(kSession);
      EXPECT_EQ(head(), Bytes(64, 0x33));
    }
    EXPECT_TRUE(m.CheckInvariants());
  }
  // A page in the shared list is never taken back, whatever the stamp.
  TVLMMemoryPageManager m(256);
  const int32_t n = AddCommitted(m, 0x11);
  TVLMPage* page = m.GetPage(kSession, n);
  m.PutPage(page);
  EXPECT_FALSE(m.HoldAgain(page, kSession, n, m.OutsideChangeStamp()));
  EXPECT_EQ(page->UseCount, 0);
  EXPECT_FALSE(m.HoldAgain(nullptr, kSession, n, m.OutsideChangeStamp()));
  EXPECT_TRUE(m.CheckInvariants());
}

}  // namespace
