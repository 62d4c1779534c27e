#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ContainersTestSupport.h"
#include "engine/foundation/VLMConverts.h"
#include "platform/Collation.h"

using containers_test::ModelSeed;
using namespace std::string_literals;

namespace {

// Windows-1252 bytes of the rows below are all Latin-1, so widening byte by byte gives the
// same text in UTF-16.
std::u16string Widen(const std::string& s) {
  std::u16string w;
  for (char c : s) w.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  return w;
}

// The matching rules taken literally, recursion and all: fine for short strings only.
bool ReferenceMatch(const std::string& t, size_t s, const std::string& p, size_t q, bool ci) {
  const uint32_t flags = SORT_STRINGSORT | (ci ? NORM_IGNORECASE : 0);
  for (;;) {
    if (p.substr(q) == "%") return true;
    if (s == t.size() && q < p.size()) return false;
    if (s == t.size() && q == p.size()) return true;
    if (q == p.size()) return false;
    if (p[q] == '%') {
      for (size_t i = s; i < t.size(); ++i)
        if (ReferenceMatch(t, i, p, q + 1, ci)) return true;
      return false;
    }
    if (p[q] != '_' && CompareStringA(flags, &t[s], 1, &p[q], 1) != CSTR_EQUAL) return false;
    ++s;
    ++q;
  }
}

}  // namespace

TEST(Like, PatternTable) {
  struct Case {
    std::string Text, Pattern;
    bool CaseInsensitive, Expected;
  };
  const Case cases[] = {
      {"abc", "a%", false, true},
      {"abc", "a_c", false, true},
      {"abc", "%", false, true},
      {"abc", "ab", false, false},
      {"ab", "abc", false, false},
      {"", "%", false, true},
      {"", "%%", false, false},
      {"", "", false, true},
      {"", "_", false, false},
      {"a", "", false, false},
      {"ABC", "abc", true, true},
      {"ABC", "abc", false, false},
      {"aXYb", "a%b", false, true},
      {"ab", "a%b", false, true},  // "%" may match nothing inside the pattern
      {"ab", "a%%b", false, true},
      {"abc", "abc%", false, true},
      {"abc", "abc%%", false, false},  // a trailing "%%" needs one more character
      {"abcd", "abc%%", false, true},
      {"a", "%%", false, true},
      {"ab", "%b%", false, true},
      {"ab", "%b%%", false, false},
      {"100", "100%", false, true},  // no escape: "%" is always a wildcard
      {"1000", "100%", false, true},
      {"a_c", "a_c", false, true},
      {"abcbc", "%bc", false, true},
      {"abcbd", "a%bc", false, false},
      {"mississippi", "m%iss%pi", false, true},
      {"mississippi", "m%iss%pix", false, false},
      {"\xC9t\xE9", "\xE9t\xC9", true, true},  // accented letters fold case
      {"\xC9t\xE9", "\xE9t\xC9", false, false},
      {"ete", "\xE9t\xE9", true, false},  // but keep their accents
      {"ab\0cd"s, "ab"s, false, true},    // the text ends at its first zero
      {"abcd", "ab\0x"s, false, false},   // and so does the pattern
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStrMatchPattern(c.Text, c.Pattern, c.CaseInsensitive), c.Expected)
        << "'" << c.Text << "' LIKE '" << c.Pattern << "' ci=" << c.CaseInsensitive;
    EXPECT_EQ(IsWideStrMatchPattern(Widen(c.Text), Widen(c.Pattern), c.CaseInsensitive), c.Expected)
        << "wide '" << c.Text << "' LIKE '" << c.Pattern << "' ci=" << c.CaseInsensitive;
  }
}

TEST(Like, WideTextBeyondWindows1252) {
  EXPECT_TRUE(IsWideStrMatchPattern(u"\u03A9mega", u"\u03C9%", true));
  EXPECT_FALSE(IsWideStrMatchPattern(u"\u03A9mega", u"\u03C9%", false));
  EXPECT_TRUE(IsWideStrMatchPattern(u"\u65E5\u672C\u8A9E", u"_\u672C_", false));
}

// The fast matcher gives the answers of the rules taken literally.
TEST(Like, AgreesWithTheRecursiveRulesOnRandomPatterns) {
  std::mt19937 rng(ModelSeed(20240611));
  const std::string textChars = "aAb";
  const std::string patternChars = "aAb%_%";
  for (int round = 0; round < 3000; ++round) {
    std::string text, pattern;
    for (int i = std::uniform_int_distribution<int>(0, 7)(rng); i > 0; --i)
      text += textChars[rng() % textChars.size()];
    for (int i = std::uniform_int_distribution<int>(0, 6)(rng); i > 0; --i)
      pattern += patternChars[rng() % patternChars.size()];
    const bool ci = rng() % 2 == 0;
    const bool expected = ReferenceMatch(text, 0, pattern, 0, ci);
    ASSERT_EQ(IsStrMatchPattern(text, pattern, ci), expected)
        << "'" << text << "' LIKE '" << pattern << "' ci=" << ci;
    ASSERT_EQ(IsWideStrMatchPattern(Widen(text), Widen(pattern), ci), expected)
        << "wide '" << text << "' LIKE '" << pattern << "' ci=" << ci;
  }
}

// Tried start by start, these would take longer than the universe has; they must just answer.
TEST(Like, ManyPercentSignsOverLongTextAnswerPromptly) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "%a";
  const std::string text(2000, 'a');
  EXPECT_FALSE(IsStrMatchPattern(text, pattern + "%b", false));
  EXPECT_TRUE(IsStrMatchPattern(text + "b", pattern + "%b", false));
  EXPECT_TRUE(IsStrMatchPattern(text, pattern + "%%", true));
  EXPECT_FALSE(IsWideStrMatchPattern(Widen(text), Widen(pattern + "%b"), true));
  EXPECT_TRUE(IsWideStrMatchPattern(Widen(text + "B"), Widen(pattern + "%b"), true));
}
