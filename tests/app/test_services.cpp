/*
 * Checks the application's services layer: the Qt implementation TQtServices, and
 * TScriptedServices, which records each call and answers message boxes from a script. Services()
 * hands out TQtServices by default and a TScriptedServices for as long as one lives; an inner one
 * hides an outer until it ends. EnvironmentVariable sets a variable around one check and restores
 * it afterwards. MailtoCatcher takes mailto URLs through QDesktopServices, so OpenUrl's result and
 * URL can be checked inside the test. The real message box is answered from a zero-delay timer
 * that fires inside its modal loop.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <string>

#include "app/QtServices.h"
#include "app/Services.h"
#include "platform/DateTime.h"
#include "tests/app/support/ScriptedServices.h"

namespace {

// Sets an environment variable (or unsets it, for null) and restores it when done.
class EnvironmentVariable {
 public:
  // The old state is taken before the change. qEnvironmentVariableIsSet tells an unset variable
  // from an empty one, so the destructor can restore either.
  EnvironmentVariable(const char* name, const char* value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    if (value == nullptr) {
      qunsetenv(name);
    } else {
      qputenv(name, QByteArray(value));
    }
  }
  ~EnvironmentVariable() {
    if (FHad) {
      qputenv(FName, FOld);
    } else {
      qunsetenv(FName);
    }
  }

 private:
  // The caller's pointer is kept rather than a copy, so the name must outlive the object; the
  // tests pass a constant or a literal.
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

// Receives the URLs that QDesktopServices hands to the "mailto" scheme while it lives.
class MailtoCatcher : public QObject {
  Q_OBJECT
 public:
  // The handler is found through the slot name "Open". The destructor removes it, so no later test
  // hands mailto URLs to a destroyed object.
  MailtoCatcher() { QDesktopServices::setUrlHandler("mailto", this, "Open"); }
  ~MailtoCatcher() override { QDesktopServices::unsetUrlHandler("mailto"); }
  QList<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened.append(url); }
};

}  // namespace

TEST(CommonAppDataFolder, ResolvesTheVariable) {
  struct Case {
    const char* value;  // null: not set
    std::optional<std::string> folder;
  };
  // An unset variable falls back to /var/lib. A set value counts only if it is absolute, so empty,
  // relative and "~" values give nullopt. Each case is checked on the resolver alone and through
  // TQtServices with the variable set.
  const Case cases[] = {
      {nullptr, "/var/lib"},
      {"", std::nullopt},
      {"relative/folder", std::nullopt},
      {"./here", std::nullopt},
      {"~/data", std::nullopt},
      {"/tmp/sowbrook test", "/tmp/sowbrook test"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(not set)" : c.value);
    EXPECT_EQ(ResolveCommonAppDataFolder(c.value), c.folder);
    const EnvironmentVariable variable(kCommonAppDataVariable, c.value);
    EXPECT_EQ(TQtServices().CommonAppDataFolder(), c.folder);
  }
}

TEST(QtServices, MessageBoxShapeFollowsTheStyle) {
  struct Case {
    int style;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
  };
  // Style 16 gives a critical box with OK alone, 35 a question with Yes, No and Cancel, and 36 a
  // question with Yes and No, with Yes as the default. Caption and text arrive as bytes and are
  // compared with the converted forms the expectations give, shown as plain text.
  const Case cases[] = {
      {16, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
      {35, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Yes},
      {36, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const auto box = MakeMessageBox("Costs \x80 5", "Caf\xE9 Error", c.style, nullptr);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Caf\u00e9 Error"));
    EXPECT_EQ(box->text(), QString::fromUtf8("Costs \u20ac 5"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->standardButtons(), c.buttons);
    EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
  }
}

// The real message box, shown modally and answered with the mouse or the keyboard: a click on a
// button, Return for the default (first) button, Escape for Cancel, or No where there is no
// Cancel, or OK where OK is alone.
TEST(QtServices, MessageBoxReturnsTheAnswer) {
  struct Case {
    int style;
    QMessageBox::StandardButton click;  // NoButton: press `key` instead
    int key;
    int answer;
  };
  const Case cases[] = {
      {16, QMessageBox::Ok, 0, idOk},
      {35, QMessageBox::Yes, 0, idYes},
      {35, QMessageBox::No, 0, idNo},
      {35, QMessageBox::Cancel, 0, idCancel},
      {36, QMessageBox::Yes, 0, idYes},
      {36, QMessageBox::No, 0, idNo},
      {16, QMessageBox::NoButton, Qt::Key_Return, idOk},
      {35, QMessageBox::NoButton, Qt::Key_Return, idYes},
      {36, QMessageBox::NoButton, Qt::Key_Return, idYes},
      {16, QMessageBox::NoButton, Qt::Key_Escape, idOk},
      {35, QMessageBox::NoButton, Qt::Key_Escape, idCancel},
      {36, QMessageBox::NoButton, Qt::Key_Escape, idNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " button " << c.click << " key " << c.key);
    QString shownTitle;
    // The timer fires once MessageBox has entered its modal loop, so the box is the active modal
    // widget. A failing ASSERT_NE there only leaves the lambda, and the empty shownTitle then
    // fails the check below.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownTitle = box->windowTitle();
      if (c.click != QMessageBox::NoButton) {
        QTest::mouseClick(box->button(c.click), Qt::LeftButton);
      } else {
        QTest::keyClick(box, static_cast<Qt::Key>(c.key));
      }
    });
    EXPECT_EQ(
        TQtServices().MessageBox("Do you want to save your changes?", "Confirm Save", c.style),
        c.answer);
    EXPECT_EQ(shownTitle, "Confirm Save");
  }
}

TEST(QtServices, ScreenDateBeepAndOpenUrl) {
  TQtServices services;
  EXPECT_EQ(services.PrimaryScreenSize(), (TScreenSize{1280, 1024}));

  // Date keeps only the whole day, so 46000.75 gives 46000.0. The clock is reset with nullptr
  // before the other calls.
  SetClock([] { return 46000.75; });
  EXPECT_EQ(services.Date(), 46000.0);
  SetClock(nullptr);

  services.Beep();  // the offscreen platform has no sound; it must simply return

  MailtoCatcher catcher;
  EXPECT_TRUE(services.OpenUrl("mailto:help@example.com"));
  ASSERT_EQ(catcher.Opened.size(), 1);
  EXPECT_EQ(catcher.Opened[0], QUrl("mailto:help@example.com"));
}

TEST(Services, RealByDefaultAndReplacedWithinAScope) {
  // Each TScriptedServices takes over Services() while it lives. Leaving a scope hands back
  // whichever was current before, ending with the real TQtServices.
  TAppServices* real = &Services();
  EXPECT_NE(dynamic_cast<TQtServices*>(real), nullptr);
  {
    TScriptedServices outer;
    EXPECT_EQ(&Services(), &outer);
    {
      TScriptedServices inner;
      EXPECT_EQ(&Services(), &inner);
    }
    EXPECT_EQ(&Services(), &outer);
  }
  EXPECT_EQ(&Services(), real);
}

TEST(ScriptedServices, RecordsEveryCallAndAnswersFromTheScript) {
  TScriptedServices services;
  // Answers are used in order: the first also requires the caption "Confirm Delete", and the
  // second takes any caption. Every call is recorded with its name, text, caption and style, with
  // blanks and 0 where a call has none.
  services.AnswerMessageBox(idNo, "Confirm Delete");
  services.AnswerMessageBox(idYes);
  services.Folder = std::nullopt;
  services.Screen = {800, 600};
  services.OpenUrlResult = false;

  EXPECT_EQ(Services().MessageBox("Sure?", "Confirm Delete", 36), idNo);
  Services().Beep();
  EXPECT_EQ(Services().MessageBox("Save?", "Confirm Save", 35), idYes);
  EXPECT_EQ(Services().Date(), services.Today);
  EXPECT_EQ(Services().CommonAppDataFolder(), std::nullopt);
  EXPECT_FALSE(Services().OpenUrl("mailto:a@b"));
  EXPECT_EQ(Services().PrimaryScreenSize(), (TScreenSize{800, 600}));

  using Call = TScriptedServices::TCall;
  const std::vector<Call> expected = {
      {"MessageBox", "Sure?", "Confirm Delete", 36},
      {"Beep", "", "", 0},
      {"MessageBox", "Save?", "Confirm Save", 35},
      {"Date", "", "", 0},
      {"CommonAppDataFolder", "", "", 0},
      {"OpenUrl", "mailto:a@b", "", 0},
      {"PrimaryScreenSize", "", "", 0},
  };
  EXPECT_EQ(services.Calls, expected);
  EXPECT_EQ(services.BeepCount(), 1);
}

TEST(ScriptedServices, AMessageBoxNobodyScriptedFailsTheTest) {
  // Each misuse is reported as a non-fatal failure. An unscripted box, or one with another
  // caption, answers idCancel. An answer left unused is reported when the object ends at the close
  // of its block.
  EXPECT_NONFATAL_FAILURE(
      {
        TScriptedServices services;
        EXPECT_EQ(Services().MessageBox("Gone", "Delete Error", 16), idCancel);
      },
      "unscripted message box: caption \"Delete Error\", text \"Gone\", style 16");
  EXPECT_NONFATAL_FAILURE(
      {
        TScriptedServices services;
        services.AnswerMessageBox(idYes, "Confirm Save");
        EXPECT_EQ(Services().MessageBox("Sure?", "Confirm Delete", 36), idCancel);
      },
      "captioned \"Confirm Delete\" where \"Confirm Save\" was scripted");
  EXPECT_NONFATAL_FAILURE(
      {
        TScriptedServices services;
        services.AnswerMessageBox(idOk, "Data File Error");
      },
      "a scripted message box was never shown");
}

#include "test_services.moc"
