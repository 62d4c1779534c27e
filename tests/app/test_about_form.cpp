// The About box: the version text rule, the box as a user sees it (the running test program is
// stamped with the build's version information), the mail link and the Ok button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "app/AboutForm.h"
#include "platform/ProgramFile.h"
#include "tests/app/harness/AppHarness.h"
#include "tests/app/support/ScriptedServices.h"

namespace about_form_test {

TEST(AboutVersionText, FromTheFileVersion) {
  const struct {
    const char* FileVersion;
    const char* Text;
  } cases[] = {
      {"1.2.3.45", "Version 1.02.03 (build 0045)"},
      {"2.10", "Version 2.10.00 (build 0000)"},
      {"", "Version 0.00.00 (build 0000)"},
      {"7", "Version 7.00.00 (build 0000)"},
      {"1.x.3.4", "Version 1.00.03 (build 0004)"},
      {"1.2.3.4.5", "Version 1.02.03 (build 0004)"},  // a fifth part is not read
      {"12.345.6789.123456", "Version 12.345.6789 (build 123456)"},
      {"1..3", "Version 1.00.03 (build 0000)"},
      {"-1.2.3.4", "Version -1.02.03 (build 0004)"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.FileVersion), c.Text) << c.FileVersion;
}

TEST(AboutForm, AsTheUserSeesIt) {
  TScriptedServices services;
  TAboutForm box;
  EXPECT_EQ(box.windowTitle(), "About Sowbrook");
  box.show();
  EXPECT_EQ(box.size(), QSize(368, 164));
  EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "not resizable";
  EXPECT_EQ(box.geometry(),
            QRect((kHarnessScreenWidth - 368) / 2, (kHarnessScreenHeight - 164) / 2, 368, 164))
      << "centred";
  EXPECT_EQ(box.Label1->text(), "Sowbrook");
  // The test program is stamped as the program is: project version and build number.
  const std::string fileVersion = TFileVersionInfo().FileVersion;
  EXPECT_EQ(box.FileVersionInfo1.CountryCode, "040904E4");
  ASSERT_EQ(fileVersion.rfind("1.0.0.", 0), 0u) << fileVersion;
  EXPECT_EQ(box.Version->text().toStdString(), VersionText(fileVersion));
  EXPECT_EQ(box.Version->text().left(24), "Version 1.00.00 (build 0");
  EXPECT_EQ(box.Label6->text(), "helpdesk@brackwell.example");
  EXPECT_EQ(box.Label6->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(box.Image1->pixmap().isNull());
  EXPECT_EQ(box.OkBtn->text(), "Ok");
  EXPECT_TRUE(box.OkBtn->isDefault());

  // A program file without version information.
  box.hide();
  box.ExecutableFile = "/nonexistent/program";
  box.show();
  EXPECT_EQ(box.Version->text(), "Version 0.00.00 (build 0000)");

  // The mail link opens a mail message through the shell service.
  QTest::mouseClick(box.Label6, Qt::LeftButton);
  ASSERT_EQ(services.CallsOf("OpenUrl").size(), 1u);
  EXPECT_EQ(services.CallsOf("OpenUrl")[0].Text, "mailto:helpdesk@brackwell.example");
  services.OpenUrlResult = false;  // not checked
  QTest::mouseClick(box.Label6, Qt::LeftButton);
  EXPECT_EQ(services.CallsOf("OpenUrl").size(), 2u);
  EXPECT_TRUE(box.isVisible());
}

// Ok, by a click or by Enter on the default button, closes the modal box with OK.
TEST(AboutForm, OkClosesWithOk) {
  TScriptedServices services;
  for (bool byKey : {false, true}) {
    TAboutForm box;
    QTimer::singleShot(0, &box, [&box, byKey] {
      if (byKey) {
        QTest::keyClick(&box, Qt::Key_Return);
      } else {
        QTest::mouseClick(box.OkBtn, Qt::LeftButton);
      }
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted) << byKey;
    EXPECT_FALSE(box.isVisible());
  }
}

}  // namespace about_form_test
