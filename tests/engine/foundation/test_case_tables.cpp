#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/foundation/VLMStrUtils.h"
#include "platform/Collation.h"

namespace {

uint8_t U(char c) {
  return static_cast<uint8_t>(c);
}

}  // namespace

// Windows-1252 letters beyond ASCII map too; letters without a partner and non-letters stay.
TEST(CaseTables, MapTheCodePageLettersBothWays) {
  struct Row {
    uint8_t lower, upper;
  };
  const Row pairs[] = {{'a', 'A'},
                       {'z', 'Z'},
                       {0xE9, 0xC9} /* é É */,
                       {0xFF, 0x9F} /* ÿ Ÿ */,
                       {0x9A, 0x8A} /* š Š */,
                       {0x9C, 0x8C} /* œ Œ */,
                       {0xFE, 0xDE} /* þ Þ */};
  for (const Row& r : pairs) {
    SCOPED_TRACE(static_cast<int>(r.lower));
    EXPECT_EQ(ToUpperChars()[r.lower], r.upper);
    EXPECT_EQ(ToLowerChars()[r.upper], r.lower);
    EXPECT_EQ(ToUpperChars()[r.upper], r.upper);
    EXPECT_EQ(ToLowerChars()[r.lower], r.lower);
  }
  for (uint8_t same : {uint8_t{0}, uint8_t{'1'}, uint8_t{'_'}, uint8_t{0xDF} /* ß */,
                       uint8_t{0xB5} /* µ */, uint8_t{0xF7} /* ÷ */, uint8_t{0xD7} /* × */}) {
    SCOPED_TRACE(static_cast<int>(same));
    EXPECT_EQ(ToUpperChars()[same], same);
    EXPECT_EQ(ToLowerChars()[same], same);
  }
}

TEST(CaseTables, ConvertZeroTerminatedTextInPlace) {
  char text[] = "Caf\xE9 \xFF-1\0tail";
  ToUpperCase(text);
  EXPECT_EQ(std::string(text), "CAF\xC9 \x9F-1");
  EXPECT_EQ(std::string(text + 9), "tail");  // nothing after the terminator changes
  ToLowerCase(text);
  EXPECT_EQ(std::string(text), "caf\xE9 \xFF-1");
  ToUpperCase(nullptr);
  ToLowerCase(nullptr);
  ChangeCaseCustom(nullptr, ToUpperChars());

  TVLMCharTable shift{};
  for (int c = 0; c < 256; ++c) shift[c] = static_cast<uint8_t>(c == 0 ? 0 : c == 255 ? 1 : c + 1);
  char custom[] = "abz\xFF";
  ChangeCaseCustom(custom, shift);
  EXPECT_EQ(std::string(custom), "bc{\x01");
}

// A rank is the number of byte values that sort below, so ranks follow the collation exactly:
// greater text, greater rank; equal text, equal rank.
TEST(CaseTables, OrderedCharsFollowTheCollation) {
  const TVLMCharTable& rank = OrderedChars();
  for (int a = 0; a < 256; ++a) {
    const char ca = static_cast<char>(a);
    for (int b = 0; b < 256; ++b) {
      const char cb = static_cast<char>(b);
      const int cmp = CompareStringA(0, &ca, 1, &cb, 1);
      if (cmp == CSTR_GREATER_THAN) {
        ASSERT_GT(rank[a], rank[b]) << a << " vs " << b;
      } else if (cmp == CSTR_EQUAL) {
        ASSERT_EQ(rank[a], rank[b]) << a << " vs " << b;
      }
    }
  }
  EXPECT_EQ(*std::min_element(rank.begin(), rank.end()), 0);
  EXPECT_EQ(rank[0x01], 0);  // ignorable control character
  EXPECT_EQ(rank[0xAD], 0);  // soft hyphen
  // punctuation < digits < letters; lower case before upper; accents after the base letter.
  EXPECT_LT(rank[U('-')], rank[U('0')]);
  EXPECT_LT(rank[U('9')], rank[U('a')]);
  EXPECT_LT(rank[U('a')], rank[U('A')]);
  EXPECT_LT(rank[U('A')], rank[0xE1]);  // á
  EXPECT_LT(rank[0xE1], rank[U('b')]);
  EXPECT_LT(rank[U('Z')], rank[0xFE]);  // þ after the Latin letters
}

TEST(CaseTables, WideCaseUsesSimpleUnicodeMapping) {
  EXPECT_EQ(VLMWideUpperCase(u"ab\u00e9\u0101\u00df"), u"AB\u00c9\u0100\u00df");
  EXPECT_EQ(VLMWideLowerCase(u"AB\u00c9\u0100\u0130"), u"ab\u00e9\u0101i");
  EXPECT_EQ(VLMWideUpperCase(u""), u"");
}
