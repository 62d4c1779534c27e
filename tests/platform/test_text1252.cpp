// Windows-1252 conversions and case mapping.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <clocale>
#include <string>

#include "platform/Text1252.h"

namespace {

TEST(Text1252, EveryByteSurvivesUtf16AndUtf8RoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::u16string wide = AnsiToWide(all);
  // Every Windows-1252 byte maps to one UTF-16 unit, so the wide string has exactly 256 units.
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(WideToAnsi(wide), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(WideToUtf8(wide), AnsiToUtf8(all));
  EXPECT_EQ(Utf8ToWide(AnsiToUtf8(all)), wide);
}

TEST(Text1252, TableBoundaries) {
  struct Row {
    unsigned char Byte;
    char16_t Wide;
    const char* Utf8;
  };
  const Row rows[] = {
      {0x00, 0x0000, ""},  // checked separately: an empty C string
      {0x41, 0x0041, "A"},
      {0x7F, 0x007F, "\x7F"},
      {0x80, 0x20AC, "\xE2\x82\xAC"},  // euro sign
      {0x81, 0x0081, "\xC2\x81"},      // undefined: the C1 control of the same value
      {0x8A, 0x0160, "\xC5\xA0"},
      {0x8D, 0x008D, "\xC2\x8D"},
      {0x99, 0x2122, "\xE2\x84\xA2"},  // trade mark sign
      {0x9D, 0x009D, "\xC2\x9D"},
      {0x9F, 0x0178, "\xC5\xB8"},
      {0xA0, 0x00A0, "\xC2\xA0"},
      {0xDF, 0x00DF, "\xC3\x9F"},
      {0xFF, 0x00FF, "\xC3\xBF"},
  };
  for (const Row& r : rows) {
    const char c = static_cast<char>(r.Byte);
    EXPECT_EQ(AnsiCharToWide(c), r.Wide) << std::hex << int(r.Byte);
    // NUL is skipped here because the Utf8 column is a C string and cannot hold a lone NUL.
    if (r.Byte != 0) {
      EXPECT_EQ(AnsiToUtf8(std::string(1, c)), r.Utf8) << std::hex << int(r.Byte);
    }
    char back = 0;
    // The reverse mapping must give the same byte back for every row.
    EXPECT_TRUE(TryWideCharToAnsi(r.Wide, back));
    EXPECT_EQ(back, c);
  }
}

TEST(Text1252, UnmappableCharactersBecomeOneQuestionMarkEach) {
  struct Row {
    std::u16string Wide;
    const char* Ansi;
  };
  const Row rows[] = {
      {u"A\u0100B", "A?B"},                  // Latin A with macron: not in the code page
      {u"\u20AC\u00E9", "\x80\xE9"},
      {u"x\U0001F600y", "x?y"},              // a surrogate pair is one character
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},  // lone high surrogate
      {std::u16string(1, char16_t(0xDC00)), "?"},                // lone low surrogate
      {u"\u0130", "?"},                      // capital I with dot
  };
  for (const Row& r : rows) EXPECT_EQ(WideToAnsi(r.Wide), r.Ansi);
  char c = 'x';
  // On failure the out-parameter keeps its old value, as the check on c below shows.
  EXPECT_FALSE(TryWideCharToAnsi(0x0100, c));
  // Code points above U+FFFF are accepted as input and simply have no byte.
  EXPECT_FALSE(TryWideCharToAnsi(0x1F600, c));
  EXPECT_EQ(c, 'x');
}

TEST(Text1252, IllFormedUtf8BecomesQuestionMarks) {
  struct Row {
    const char* Utf8;
    const char* Ansi;
  };
  const Row rows[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},
      {"\xE2\x82\xAC", "\x80"},
      {"\xC3", "?"},                       // truncated at the end
      {"\xE2\x82" "x", "?x"},              // truncated: one replacement for the maximal subpart
      {"\xC0\xAF", "??"},                  // overlong form: both bytes invalid
      {"\xED\xA0\x80", "???"},             // encoded surrogate
      {"\xF4\x90\x80\x80", "????"},        // above U+10FFFF
      {"\xF0\x9F\x98\x80", "?"},           // valid, but not in the code page
      {"\x80" "a", "?a"},                  // lone continuation byte
      {"\xFF", "?"},
  };
  for (const Row& r : rows) EXPECT_EQ(Utf8ToAnsi(r.Utf8), r.Ansi) << r.Utf8;
  // Toward UTF-16 and UTF-8, ill-formed input becomes U+FFFD instead of '?'.
  EXPECT_EQ(Utf8ToWide("\xC3"), u"\uFFFD");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Text1252, CaseTablesMatchUnicodeSimpleCaseMapping) {
  // Independent check: through ICU, keeping the byte where the partner is not in the code page.
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const char32_t w = AnsiCharToWide(c);
    char upper = c;
    char lower = c;
    // When ICU's simple mapping leads outside the code page, the Try call fails and leaves the
    // byte unchanged, which is what the tables must do too.
    TryWideCharToAnsi(static_cast<char32_t>(u_toupper(static_cast<UChar32>(w))), upper);
    TryWideCharToAnsi(static_cast<char32_t>(u_tolower(static_cast<UChar32>(w))), lower);
    EXPECT_EQ(AnsiUpperChar(c), upper) << std::hex << i;
    EXPECT_EQ(AnsiLowerChar(c), lower) << std::hex << i;
    // A byte counts as upper case exactly when it has a lower-case partner different from itself.
    EXPECT_EQ(IsCharUpper(c), AnsiLowerChar(c) != c) << std::hex << i;
    EXPECT_EQ(IsCharAlpha(c), u_isalpha(static_cast<UChar32>(w)) != 0) << std::hex << i;
  }
}

TEST(Text1252, CaseMappingIgnoresTheProcessLocale) {
  for (const char* name : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    // setlocale returns nullptr for a locale that is not installed; that pass is skipped.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    SCOPED_TRACE(name);
    // Letters whose capital lies outside the code page, such as ß, keep their byte.
    EXPECT_EQ(AnsiUpperCase("insert into t\xE4ter stra\xDF" "e \xFF\x9A\xB5"), "INSERT INTO T\xC4TER STRA\xDF" "E \x9F\x8A\xB5");
    EXPECT_EQ(AnsiLowerCase("ISTANBUL \xC4\xD7\x8C"), "istanbul \xE4\xD7\x9C");
    // UpperCase and LowerCase change only ASCII letters and leave high bytes alone.
    EXPECT_EQ(UpperCase("insert \xE4"), "INSERT \xE4");
    EXPECT_EQ(LowerCase("SELECT \xC4"), "select \xC4");
    // Surrogate pairs are mapped as one code point, and ß stays as it is because the simple
    // mapping has no one-character capital for it.
    EXPECT_EQ(WideUpperCase(u"title stra\u00DFe \u03C3 \U00010428"), u"TITLE STRA\u00DFE \u03A3 \U00010400");
    EXPECT_EQ(WideLowerCase(u"TITLE \u0130 \U00010400"), u"title i \U00010428");  // simple mapping: one to one
    EXPECT_EQ(WideLowerCase(u"ISTANBUL"), u"istanbul");
    EXPECT_EQ(WideUpperChar(u'i'), u'I');
    // A lone surrogate is returned unchanged.
    EXPECT_EQ(WideUpperChar(char16_t(0xD801)), char16_t(0xD801));
    char buffer[] = "abc\xE9";
    // Only the first 3 bytes are converted, so the é at offset 3 stays lower case.
    AnsiUpperBuff(buffer, 3);
    EXPECT_STREQ(buffer, "ABC\xE9");
  }
  std::setlocale(LC_ALL, "C");
}

TEST(Text1252, CharacterClasses) {
  struct Row {
    unsigned char Byte;
    bool Alpha, AlphaNumeric, Upper, Lower;
  };
  const Row rows[] = {
      {'a', true, true, false, true},     {'Z', true, true, true, false},   {'5', false, true, false, false},
      {'_', false, false, false, false},  {0xDF, true, true, false, true},   {0xD7, false, false, false, false},
      {0xF7, false, false, false, false}, {0xC0, true, true, true, false},  {0x9F, true, true, true, false},
      {0x83, true, true, false, true},    {0xB5, true, true, false, true},  {0xAA, true, true, false, true},
      {0xB2, false, false, false, false}, {0x80, false, false, false, false},
  };
  for (const Row& r : rows) {
    const char c = static_cast<char>(r.Byte);
    EXPECT_EQ(IsCharAlpha(c), r.Alpha) << std::hex << int(r.Byte);
    EXPECT_EQ(IsCharAlphaNumeric(c), r.AlphaNumeric) << std::hex << int(r.Byte);
    EXPECT_EQ(IsCharUpper(c), r.Upper) << std::hex << int(r.Byte);
    EXPECT_EQ(IsCharLower(c), r.Lower) << std::hex << int(r.Byte);
  }
}

}  // namespace
