/*
 * Tests the text codec: the 82-character base set, the two alphabets built from it, and
 * EncodeText. The tests pin the program's own alphabets and a fixed encoding of the product name.
 * They also pass an identity pair of alphabets so that each result can be traced by hand. Each
 * character's value adds its 1-based position in the text to its 1-based place in the base set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/password/Codec.h"
#include "app/password/PasswordConstants.h"

namespace {

// Source and target both the base set in order: every result can be worked out by hand.
TCodecAlphabets IdentityAlphabets() {
  // With both alphabets equal, an encoded character is the base-set character at the computed
  // value, so expectations read as indexes into the base set.
  return {CodecBaseSet(), CodecBaseSet()};
}

}  // namespace

TEST(Codec, BaseSetIsLettersDigitsThenThePunctuation) {
  const std::string base = CodecBaseSet();
  // 26 capitals, 26 small letters, 10 digits and 20 punctuation marks, space included, make 82.
  ASSERT_EQ(base.size(), 82u);
  EXPECT_EQ(base,
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
            " !#$%&()*+,-./:;<=>?");
}

TEST(Codec, AlphabetsArePermutationsOfTheBaseSet) {
  const TCodecAlphabets& a = CodecAlphabets();
  std::string base = CodecBaseSet();
  // Sorting both sides means any order passes, but a repeated or missing character fails.
  std::sort(base.begin(), base.end());
  for (std::string alphabet : {a.Source, a.Target}) {
    std::sort(alphabet.begin(), alphabet.end());
    EXPECT_EQ(alphabet, base);
  }
  EXPECT_NE(a.Source, a.Target);
  // Equal addresses show that each call returns the same object.
  EXPECT_EQ(&CodecAlphabets(), &a) << "built once";
}

// The program's alphabets, worked out independently of this code from the generator's
// definition and the seeds 27183 and 14142. The password depends on them.
TEST(Codec, ProgramAlphabetsAreFrozen) {
  EXPECT_EQ(CodecAlphabets().Source,
            "9:xJLCs0X,K?P+obe!tU)qly<OarIVAYzgQ-;W6p*uNwd4BiT5kf Hh=Z28/3FDmS1>n$Rj%Mv&E.(G7c#");
  EXPECT_EQ(CodecAlphabets().Target,
            "9TVan;wsMu8dX.Eg$l<L/!Crj-)2(vehG,qy3:BP=*NHAWc?%6UY >f+p1JbZDKxkFz5tQ&0RI7o4Om#Si");
  EXPECT_EQ(EncodeText(kProductName), "F$cLG/!J");
}

TEST(Codec, EncodeTextTable) {
  const std::string base = CodecBaseSet();
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // For example, in "A=" the '=' is the 80th base character at position 2, giving 82, which is
  // '?'.
  const Case cases[] = {
      {"empty text", "", ""},
      {"first character at position 1: q = 2", "A", "B"},
      {"one character at two positions", "AA", "BC"},
      {"q = 82 stays", "A=", "B?"},
      {"q = 83 wraps to 1", "?", "A"},
      {"character outside the base set", "Sow~", ""},
      {"Windows-1252 letter outside the base set", "Sow\xE9", ""},
      {"tab outside the base set", "A\t", ""},
      {"apostrophe outside the base set", "'", ""},
      {"the last of 82 characters reaches q = 164, which is 0", std::string(81, 'A') + "?",
       base.substr(1) + "A"},
      {"q = 165 wraps to 1", std::string(82, 'A') + "?", base.substr(1) + "AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One character outside the base set makes the whole result empty, not just that character.
    const std::string encoded = EncodeText(c.text, IdentityAlphabets());
    EXPECT_EQ(encoded, c.expected);
  }
}

TEST(Codec, EncodeTextKeepsTheLength) {
  for (const std::string text : {"S", "Sowbrook", "a b c", "<=>?", "zzzzzzzzzzzzzzzzzzzzzz"}) {
    const std::string encoded = EncodeText(text);
    EXPECT_EQ(encoded.size(), text.size()) << text;
  }
  const std::string twice = EncodeText("oo");
  ASSERT_EQ(twice.size(), 2u);
  // Equal characters at different positions encode differently because the position is added.
  EXPECT_NE(twice[0], twice[1]);
}
