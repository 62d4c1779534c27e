#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Form.h"
#include "app/Messages.h"
#include "platform/SysUtils.h"
#include "tests/app/support/MessageLog.h"
#include "tests/app/support/ScriptedServices.h"

namespace {

using Log = std::vector<std::string>;

// Throws, from its message table, what each message number asks for.
class ThrowingForm : public TLoggingForm {
 public:
  explicit ThrowingForm(Log& log) : TLoggingForm(log) {
    OnMessage = [](TMessage& m) {
      switch (m.WParam) {
        case 1: throw Exception("Plain failure");
        case 2: throw EConvertError("'x' is not a valid integer value");
        case 3: throw std::runtime_error("not of the family");
        case 4: throw 42;
        default: break;
      }
    };
  }
};

// Services whose message box itself throws.
class ThrowingServices : public TScriptedServices {
 public:
  int MessageBox(const std::string&, const std::string&, int) override {
    throw Exception("the box failed");
  }
};

}  // namespace

TEST(ApplicationExceptions, EscapingExceptionsAreShownAndTheLoopGoesOn) {
  struct Case {
    intptr_t kind;
    const char* shown;
  };
  const Case cases[] = {
      {1, "Plain failure"},
      {2, "'x' is not a valid integer value"},
      {3, ""},
      {4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TScriptedServices services;
    services.AnswerMessageBox(idOk, "Sowbrook");
    Log log;
    ThrowingForm form(log);
    PostMessage(&form, WM_APP + 1, c.kind, 0);
    PostMessage(&form, WM_APP + 2, 0, 0);
    DeliverPosted();
    EXPECT_EQ(log, (Log{"8001 " + std::to_string(c.kind) + " 0", "8002 0 0"}));
    EXPECT_EQ(services.Calls,
              (std::vector<TScriptedServices::TCall>{{"MessageBox", c.shown, "Sowbrook", 16}}));
  }
}

TEST(ApplicationExceptions, CaptionIsTheApplicationsTitle) {
  ASSERT_NE(Application(), nullptr);
  Application()->SetTitle("Other Title");
  TScriptedServices services;
  services.AnswerMessageBox(idOk, "Other Title");
  Log log;
  ThrowingForm form(log);
  TPrivateMessageEvent event({WM_APP + 1, 1, 0, 0});
  const bool handled = QCoreApplication::sendEvent(&form, &event);
  Application()->SetTitle("Sowbrook");
  EXPECT_FALSE(handled) << "an event whose handling failed counts as not handled";
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 1u);
}

TEST(ApplicationExceptions, AFailingShowIsDroppedToo) {
  ThrowingServices services;
  Log log;
  ThrowingForm form(log);
  PostMessage(&form, WM_APP + 1, 1, 0);
  PostMessage(&form, WM_APP + 2, 0, 0);
  DeliverPosted();
  EXPECT_EQ(log, (Log{"8001 1 0", "8002 0 0"}));
}
