// The main of the application's test binaries. Before the one application object exists it
// selects Qt's offscreen platform with a pinned screen (whatever QT_QPA_PLATFORM says), builds
// the codec's alphabets as the program's entry does, and then pins the font and the locale.
// Listing the tests (test discovery) makes no application object at all, so it needs no
// display and no platform plugin.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFont>
#include <QLocale>

#include "app/Application.h"
#include "app/password/Codec.h"
#include "tests/app/harness/AppHarness.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + SOWBROOK_APP_HARNESS_DIR
                                 "/offscreen-1280x1024.json");
  InitCodec();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TApplication application(argc, argv);
  QFont font(kHarnessFontFamily);
  font.setPointSize(kHarnessFontPointSize);
  font.setStyleHint(QFont::SansSerif);
  TApplication::setFont(font);
  return RUN_ALL_TESTS();
}
