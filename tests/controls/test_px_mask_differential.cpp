// The matcher against QRegularExpression on random masks whose meaning both share by
// construction: alternatives atomic (each starts with a literal digit of its own, so at most one
// can take any input), repeats possessive, no case conversion and no literal letters (a literal
// digit matches only itself, the inputs hold no spaces), every alternative and every repeated
// element non-empty, and the element of an uncounted repeat never ending softly (the matcher stops
// repeating after a soft end). Complete, partial and no match are the matcher's 0, 1 and 3; where
// an optional element is left incomplete by the input and the expression could still skip it,
// the matcher says incomplete as the expression's first-match partial mode does.
// Seed: SOWBROOK_TEST_SEED overrides the fixed one; it is printed and traced.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <random>
#include <string>

#include "controls/PxMask.h"
#include "tests/support/TestSeed.h"

namespace {

struct TFragment {
  std::string Mask;
  std::string Regex;
  bool Nullable;  // may match nothing
  bool Soft;      // may end softly: an optional element last
};

class TMaskGenerator {
 public:
  explicit TMaskGenerator(uint32_t seed) : FRng(seed) {}

  TFragment Sequence(int depth, bool hardEnd) {
    TFragment s{"", "", true, false};
    const int count = Pick(1, 3);
    for (int i = 0; i < count; ++i) {
      const bool last = i == count - 1;
      const TFragment e = Element(depth, last && hardEnd);
      s.Mask += e.Mask;
      s.Regex += e.Regex;
      s.Nullable = s.Nullable && e.Nullable;
      s.Soft = e.Nullable || e.Soft;
    }
    return s;
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRng); }

 private:
  // A character element; a repeat's element is no literal digit (it would read as the count).
  TFragment Char(bool repeated = false) {
    switch (Pick(0, repeated ? 2 : 3)) {
      case 0:
        return {"#", "[0-9]", false, false};
      case 1:
        return {"?", "[A-Za-z]", false, false};
      case 2:
        return {"@", "[\\s\\S]", false, false};
      default: {
        const std::string digit(1, static_cast<char>('0' + Pick(0, 3)));
        return {digit, digit, false, false};
      }
    }
  }

  // Alternatives, each a distinct literal digit followed by an optional sequence.
  TFragment Alternatives(int depth, bool hardEnd) {
    std::string digits = "0123";
    std::shuffle(digits.begin(), digits.end(), FRng);
    TFragment a{"", "", false, false};
    const int count = Pick(1, 3);
    for (int i = 0; i < count; ++i) {
      TFragment alt{std::string(1, digits[i]), std::string(1, digits[i]), false, false};
      if (Pick(0, 1) == 1) {
        const TFragment rest = Sequence(depth + 1, hardEnd);
        alt.Mask += rest.Mask;
        alt.Regex += rest.Regex;
        alt.Soft = rest.Soft;
      }
      a.Mask += (i > 0 ? "," : "") + alt.Mask;
      a.Regex += (i > 0 ? "|" : "") + alt.Regex;
      a.Soft = a.Soft || alt.Soft;
    }
    return a;
  }

  TFragment Element(int depth, bool hard) {
    const int kind = depth >= 3 ? 0 : Pick(0, hard ? 2 : 4);
    switch (kind) {
      case 0:
        return Char();
      case 1: {  // required group
        const TFragment a = Alternatives(depth, hard);
        return {"{" + a.Mask + "}", "(?>" + a.Regex + ")", false, a.Soft};
      }
      case 2: {  // counted repeat of a non-empty element
        const int n = Pick(1, 3);
        const TFragment e = Repeated(depth + 1, hard);
        return {"*" + std::to_string(n) + e.Mask, "(?>" + e.Regex + "){" + std::to_string(n) + "}+",
                false, e.Soft};
      }
      case 3: {  // optional group
        const TFragment a = Alternatives(depth, false);
        return {"[" + a.Mask + "]", "(?>" + a.Regex + ")?+", true, true};
      }
      default: {  // uncounted repeat of an element that never ends softly
        const TFragment e = Repeated(depth + 1, true);
        return {"*" + e.Mask, "(?>" + e.Regex + ")*+", true, true};
      }
    }
  }

  // The element of a repeat: a character or a required group (never a repeat, never empty).
  TFragment Repeated(int depth, bool hard) {
    if (depth >= 3 || Pick(0, 1) == 0) return Char(true);
    const TFragment a = Alternatives(depth, hard);
    return {"{" + a.Mask + "}", "(?>" + a.Regex + ")", false, a.Soft};
  }

  std::mt19937 FRng;
};

// The expression's answer: 0 complete, 1 partial, 3 none. Preferring the complete match (soft),
// a partial match counts only when no complete one exists; preferring the first match (hard), a
// partial one counts as soon as the input ends where more could follow.
int RegexResult(const QRegularExpression& re, const std::string& input, bool preferFirst) {
  const QRegularExpressionMatch m =
      re.match(QString::fromLatin1(input.data(), static_cast<qsizetype>(input.size())), 0,
               preferFirst ? QRegularExpression::PartialPreferFirstMatch
                           : QRegularExpression::PartialPreferCompleteMatch);
  if (m.hasMatch()) return kPxComplete;
  if (m.hasPartialMatch()) return kPxIncomplete;
  return kPxNotConform;
}

TEST(PxMaskDifferential, AgreesWithRegularExpressions) {
  const uint32_t seed = test_support::ModelSeed(20261212);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  TMaskGenerator gen(seed);
  std::mt19937 rng(seed ^ 0x9E3779B9u);
  const std::string alphabet = "0123ab-";
  int seen[4] = {0, 0, 0, 0};
  for (int round = 0; round < 400; ++round) {
    const TFragment mask = gen.Sequence(0, false);
    int errPos = 0;
    ASSERT_NO_THROW(PxMaskCheckSyntax(mask.Mask, errPos)) << mask.Mask;
    const QRegularExpression re(
        QRegularExpression::anchoredPattern(QString::fromLatin1(mask.Regex.c_str())));
    ASSERT_TRUE(re.isValid()) << mask.Regex;
    for (int k = 0; k < 12; ++k) {
      std::string input;
      const int length = std::uniform_int_distribution<int>(1, 8)(rng);
      for (int i = 0; i < length; ++i) {
        input += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
      }
      std::string typed = input;
      const int ours = PxMaskMatch(mask.Mask, typed, false, errPos);
      const int soft = RegexResult(re, input, false);
      const int hard = RegexResult(re, input, true);
      SCOPED_TRACE("mask " + mask.Mask + " regex " + mask.Regex + " input " + input);
      // The matcher stops at the first alternative or optional element that the input leaves
      // incomplete, as the hard mode does, and calls complete what the soft mode does when
      // nothing was left incomplete on the way.
      ASSERT_EQ(ours == kPxNotConform, soft == kPxNotConform);
      if (ours == kPxComplete) {
        ASSERT_EQ(soft, kPxComplete);
      }
      if (ours == kPxIncomplete) {
        ASSERT_EQ(hard, kPxIncomplete);
      }
      if (soft == kPxIncomplete) {
        ASSERT_EQ(ours, kPxIncomplete);
      }
      EXPECT_EQ(typed, input) << "no case or literal rules: nothing rewritten";
      ++seen[ours];
    }
  }
  // The run reached every outcome.
  EXPECT_GT(seen[kPxComplete], 50);
  EXPECT_GT(seen[kPxIncomplete], 50);
  EXPECT_GT(seen[kPxNotConform], 50);
}

}  // namespace
