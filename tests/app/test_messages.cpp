/*
 * Checks the posted-message queue. PostMessage only queues a message for a form. DeliverPosted and
 * DeliverPostedUntil then hand the queued messages, in posting order, to each receiver's Dispatch,
 * and the logging forms record them as the message number in hex plus both parameters. The tests
 * cover four things: ordering within one receiver and across receivers, the fall-through from a
 * derived table to the base table to DefaultHandler, dropping messages whose receiver is null or
 * already destroyed, and posting to the application's main form, which is forgotten once that form
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Form.h"
#include "app/Messages.h"
#include "tests/app/support/MessageLog.h"

namespace {

using Log = std::vector<std::string>;

// Two levels of message table: the base knows 0x8002, the derived form 0x8001; every other
// number reaches DefaultHandler.
class BaseTableForm : public TForm {
 public:
  explicit BaseTableForm(Log& log) : FLog(log) {}
  // Claims only WM_APP + 2. Every other number goes on to TForm::Dispatch, and the UnknownNumbers
  // test shows that those numbers end in DefaultHandler.
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_APP + 2) {
      FLog.push_back("base " + DescribeMessage(m));
    } else {
      TForm::Dispatch(m);
    }
  }
  void DefaultHandler(TMessage& m) override { FLog.push_back("default " + DescribeMessage(m)); }

 protected:
  // Held by reference, so the test's Log must outlive the form. The derived form writes through
  // the same reference.
  Log& FLog;
};

class DerivedTableForm : public BaseTableForm {
 public:
  using BaseTableForm::BaseTableForm;
  // Checked before the base table, so WM_APP + 1 is logged as "derived". Any other number falls
  // through to BaseTableForm::Dispatch.
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_APP + 1) {
      FLog.push_back("derived " + DescribeMessage(m));
    } else {
      BaseTableForm::Dispatch(m);
    }
  }
};

}  // namespace

TEST(PrivateMessages, HandlersRunAfterThePostersHandlerInPostingOrder) {
  Log log;
  TLoggingForm form(log);
  // Runs for every delivered message, but only the startup message posts anything. Its three
  // follow-ups are queued behind it, so "poster returns" is logged before any of them.
  form.OnMessage = [&](TMessage& m) {
    if (m.Msg != WM_SB_STARTUP_COMPLETE) return;
    PostMessage(&form, WM_SB_PLANT_NEW, 11, 12);
    PostMessage(&form, WM_SB_PLANT_UPDATED, 11, 0);
    PostMessage(&form, WM_SB_EDITING, -1, -2);
    log.push_back("poster returns");
  };
  EXPECT_TRUE(PostMessage(&form, WM_SB_STARTUP_COMPLETE, 0, 0));
  EXPECT_TRUE(log.empty()) << "posted, never sent";
  // Five entries are expected: the startup message, "poster returns" and the three follow-ups. The
  // predicate stops delivery once all five are logged.
  DeliverPostedUntil([&] { return log.size() >= 5; });
  EXPECT_EQ(log, (Log{"8001 0 0", "poster returns", "800B 11 12", "800C 11 0", "8002 -1 -2"}));
}

TEST(PrivateMessages, PostingOrderHoldsAcrossReceivers) {
  Log log;
  TLoggingForm first(log, "first ");
  TLoggingForm second(log, "second ");
  PostMessage(&first, WM_APP + 1, 1, 0);
  PostMessage(&second, WM_APP + 2, 2, 0);
  PostMessage(&first, WM_APP + 3, 3, 0);
  DeliverPosted();
  EXPECT_EQ(log, (Log{"first 8001 1 0", "second 8002 2 0", "first 8003 3 0"}));
}

TEST(PrivateMessages, UnknownNumbersGoToTheInheritedHandling) {
  Log log;
  DerivedTableForm form(log);
  PostMessage(&form, WM_APP + 1, 5, 6);
  PostMessage(&form, WM_APP + 2, 7, 8);
  // WM_APP + 0x29 and WM_APP are claimed by neither table, so both reach DefaultHandler.
  PostMessage(&form, WM_APP + 0x29, 9, 0);
  PostMessage(&form, WM_APP, 0, 0);
  DeliverPosted();
  EXPECT_EQ(log,
            (Log{"derived 8001 5 6", "base 8002 7 8", "default 8029 9 0", "default 8000 0 0"}));
}

TEST(PrivateMessages, NoReceiverOrAGoneReceiverDropsTheMessage) {
  EXPECT_FALSE(PostMessage(nullptr, WM_APP + 1, 0, 0));
  Log log;
  auto gone = std::make_unique<TLoggingForm>(log);
  TLoggingForm stays(log);
  PostMessage(gone.get(), WM_APP + 1, 1, 0);
  PostMessage(&stays, WM_APP + 2, 2, 0);
  // Destroyed while its message is still queued. That message is dropped, and the one for stays is
  // still delivered.
  gone.reset();
  DeliverPosted();
  EXPECT_EQ(log, (Log{"8002 2 0"}));
}

TEST(PrivateMessages, PostedToTheApplicationsMainForm) {
  ASSERT_NE(Application(), nullptr);
  Log log;
  {
    auto main = std::make_unique<TLoggingForm>(log);
    Application()->SetMainForm(main.get());
    EXPECT_TRUE(PostMessageToMainForm(WM_SB_SHOW_ACTIVITY, 42, 0));
    DeliverPosted();
    EXPECT_EQ(log, (Log{"8029 42 0"}));
  }
  // The main form was destroyed at the end of the block above, so the application no longer holds
  // it. Posting to the main form then fails.
  EXPECT_EQ(Application()->MainForm(), nullptr) << "a destroyed main form is forgotten";
  EXPECT_FALSE(PostMessageToMainForm(WM_SB_EDITING, 0, 0));
}
