/*
 * Checks that ToQString and FromQString convert Windows-1252 bytes and QString both ways,
 * including empty text and an embedded null.
 */
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "app/QtText.h"

TEST(QtText, CrossesThroughTheWindows1252Tables) {
  struct Case {
    std::string ansi;
    QString wide;
  };
  // Each case must round-trip exactly; bytes 0x81 and 0x8D, unassigned in Windows-1252, come
  // through as the same code points.
  const Case cases[] = {
      {"", ""},
      {"Sowbrook", "Sowbrook"},
      {"Caf\xE9 \x80 \x8A\x9F", QString::fromUtf8("Caf\u00e9 \u20ac \u0160\u0178")},
      {std::string("a\0b", 3), QString("a") + QChar(0) + "b"},
      {"\x81\x8D", QString(QChar(0x81)) + QChar(0x8D)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToQString(c.ansi), c.wide);
    EXPECT_EQ(FromQString(c.wide), c.ansi);
  }
  // What Windows-1252 cannot hold becomes '?'; a surrogate pair is one character.
  EXPECT_EQ(FromQString(QString::fromUtf8("\u0103 \U0001F331 \u4e2d")), "? ? ?");
}
