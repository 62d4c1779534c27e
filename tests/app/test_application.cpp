#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Form.h"
#include "app/Messages.h"
#include "controls/PxMaskEdit.h"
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
        case 1:
          throw Exception("Plain failure");
        case 2:
          throw EConvertError("'x' is not a valid integer value");
        case 3:
          throw std::runtime_error("not of the family");
        case 4:
          throw 42;
        default:
          break;
      }
    };
  }
};

// Throws from its event handler itself, outside any guard of the program's.
class ThrowingObject : public QObject {
 public:
  explicit ThrowingObject(int kind) : FKind(kind) {}
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    if (FKind == 1) throw EOutOfMemory("No more room");
    throw std::logic_error("not of the family");
  }

 private:
  int FKind;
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
  PostMessage(&form, WM_APP + 1, 2, 0);
  DeliverPosted();
  Application()->SetTitle("Sowbrook");
  EXPECT_EQ(services.CallsOf("MessageBox").size(), 1u);
}

// The last resort: an exception that leaves an event handler outside the program's guards is
// caught around the event's delivery, which then counts as not handled.
TEST(ApplicationExceptions, NotifyCatchesWhatEscapesAnEventHandler) {
  struct Case {
    int kind;
    const char* shown;
  };
  for (const Case& c : {Case{1, "No more room"}, Case{2, ""}}) {
    TScriptedServices services;
    services.AnswerMessageBox(idOk, "Sowbrook");
    ThrowingObject object(c.kind);
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
    EXPECT_EQ(services.Calls,
              (std::vector<TScriptedServices::TCall>{{"MessageBox", c.shown, "Sowbrook", 16}}));
  }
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

// A real mouse click whose handler raises: the message is shown, and the button and the loop
// keep working for the next click. The slot runs its body inside RunGuarded, as the forms'
// slots do.
TEST(ApplicationExceptions, AClickHandlerThatRaises) {
  TScriptedServices services;
  services.AnswerMessageBox(idOk, "Sowbrook");
  QPushButton button("Save");
  button.resize(80, 24);
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&clicks] {
    RunGuarded([&clicks] {
      if (++clicks == 1) throw EConvertError("'12a' is not a valid integer value");
    });
  });
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(services.Calls,
            (std::vector<TScriptedServices::TCall>{
                {"MessageBox", "'12a' is not a valid integer value", "Sowbrook", 16}}));
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(button.isDown());
}

// The edit controls guard their own events; what escapes a control's handler is shown by the
// application object like any other exception, through the program's services.
TEST(ApplicationExceptions, AControlsHandlerThatRaises) {
  TScriptedServices services;
  services.AnswerMessageBox(idOk, "Sowbrook");
  TPxMaskEdit edit;
  edit.OnChange = [](TObject*) { throw EConvertError("'5x' is not a valid integer value"); };
  edit.show();
  QTest::keyClick(&edit, Qt::Key_5);
  EXPECT_EQ(edit.Text(), "5");
  EXPECT_EQ(services.Calls,
            (std::vector<TScriptedServices::TCall>{
                {"MessageBox", "'5x' is not a valid integer value", "Sowbrook", 16}}));
}
