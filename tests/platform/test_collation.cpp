// Collation: the golden table of ordered pairs, the same answers under every process locale,
// and agreement of the 8-bit table with the UTF-16 collation on text Windows-1252 can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Collation.h"
#include "platform/CollationTable.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

struct OrderedPair {
  const char* Left;   // Windows-1252
  const char* Right;
  int CaseSensitive;  // sign of the comparison of Left with Right
  int IgnoringCase;
};

// Left is never above Right. Bytes above 0x7F are written as escapes (Windows-1252).
const OrderedPair kGolden[] = {
    // hyphen, apostrophe and other punctuation: significant, before digits and letters
    {"co-op", "coop", -1, -1},
    {"co op", "co-op", -1, -1},
    {"a_b", "a-b", -1, -1},
    {"o-neil", "o'neil", -1, -1},
    {"o'neil", "oneil", -1, -1},
    {"t-shirt", "tshirt", -1, -1},
    {"-", "'", -1, -1},
    {"a.b", "a1b", -1, -1},
    {"l-l", "l\xB7l", -1, -1},  // l· is a letter with an accent, not l and punctuation
    {"ll", "l\xB7l", -1, -1},
    {"l\xB7l", "L\xB7L", -1, 0},
    // case: lower before upper, and only when nothing else differs
    {"a", "A", -1, 0},
    {"ab", "Ab", -1, 0},
    {"aB", "Ab", -1, 0},
    {"Ab", "ac", -1, -1},
    {"ABC", "abd", -1, -1},
    {"apple", "Zebra", -1, -1},
    {"title", "TITLE", -1, 0},
    {"insert", "INSERT", -1, 0},
    {"Coop", "cop", -1, -1},
    // accented letters: their base letter first, the accent second, no French order
    {"a", "\xE1", -1, -1},
    {"\xE1", "b", -1, -1},
    {"resume", "r\xE9sum\xE9", -1, -1},
    {"resume", "Resume", -1, 0},
    {"r\xE9sum\xE9", "R\xE9sum\xE9", -1, 0},
    {"cote", "cot\xE9", -1, -1},
    {"cot\xE9", "c\xF4te", -1, -1},
    {"c\xF4te", "c\xF4t\xE9", -1, -1},
    {"apfel", "\xC4pfel", -1, -1},
    {"\xC4pfel", "Apfelsine", -1, -1},
    {"Mueller", "M\xFCller", -1, -1},
    {"oeuvre", "\x9Cuvre", -1, -1},
    {"\xE9", "\xC9", -1, 0},
    // sharp s: "ss" with a secondary difference
    {"ss", "\xDF", -1, -1},
    {"\xDF", "st", -1, -1},
    {"Strasse", "Stra\xDF" "e", -1, -1},
    {"Strase", "Stra\xDF" "e", -1, -1},
    {"STRASSE", "Stra\xDF" "e", -1, -1},
    // digits against letters and symbols
    {"1", "a", -1, -1},
    {"9", "a", -1, -1},
    {"10", "9", -1, -1},
    {"10", "2", -1, -1},
    {"a1", "ab", -1, -1},
    {"0", "Z", -1, -1},
    {"!", "0", -1, -1},
    {"$", "0", -1, -1},
    {"$", "\x80", -1, -1},
    {"#1", "1", -1, -1},
    {"1", "\xB9", -1, 0},
    // control characters: TAB to CR are blanks below the space; the others are ignored
    {"a\x01" "b", "ab", 0, 0},
    {"\x01", "", 0, 0},
    {"\x7F" "a", "a", 0, 0},
    {"a\tb", "a b", -1, -1},
    {"a\tb", "a\nb", -1, -1},
    {" ", "\xA0", -1, 0},
    // empty strings and prefixes
    {"", "", 0, 0},
    {"", "a", -1, -1},
    {"", " ", -1, -1},
    {"", "-", -1, -1},
    {"a", "ab", -1, -1},
    {"plant", "plants", -1, -1},
    {"Plant", "plants", -1, -1},
    {"pea", "Peas", -1, -1},
    {"Pea", "pea bean", -1, -1},
};

std::string Show(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Checks one pair in both directions with every entry point of both collations.
void CheckPair(std::string_view left, std::string_view right, int caseSensitive, int ignoringCase) {
  SCOPED_TRACE(std::string("\"") + Show(left) + "\" vs \"" + Show(right) + "\"");
  const std::u16string wl = AnsiToWide(left);
  const std::u16string wr = AnsiToWide(right);
  const int n1 = static_cast<int>(left.size());
  const int n2 = static_cast<int>(right.size());
  for (int flip = 0; flip < 2; ++flip) {
    const std::string_view a = flip ? right : left;
    const std::string_view b = flip ? left : right;
    const std::u16string& wa = flip ? wr : wl;
    const std::u16string& wb = flip ? wl : wr;
    const int cs = flip ? -caseSensitive : caseSensitive;
    const int ci = flip ? -ignoringCase : ignoringCase;
    EXPECT_EQ(AnsiCompareStr(a, b), cs);
    EXPECT_EQ(AnsiCompareText(a, b), ci);
    EXPECT_EQ(CompareStringA(SORT_STRINGSORT, a.data(), flip ? n2 : n1, b.data(), flip ? n1 : n2), CSTR_EQUAL + cs);
    EXPECT_EQ(CompareStringA(SORT_STRINGSORT | NORM_IGNORECASE, a.data(), flip ? n2 : n1, b.data(), flip ? n1 : n2),
              CSTR_EQUAL + ci);
    EXPECT_EQ(CompareStringA(0, std::string(a).c_str(), -1, std::string(b).c_str(), -1), CSTR_EQUAL + cs);
    EXPECT_EQ(AnsiCompareTerminated(std::string(a).c_str(), std::string(b).c_str(), false), cs);
    EXPECT_EQ(AnsiCompareTerminated(std::string(a).c_str(), std::string(b).c_str(), true), ci);
    EXPECT_EQ(WideCompareStr(wa, wb), cs);
    EXPECT_EQ(WideCompareText(wa, wb), ci);
  }
}

class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) : FOk(std::setlocale(LC_ALL, name) != nullptr) {}
  ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
  bool Ok() const { return FOk; }

 private:
  bool FOk;
};

class CollationUnderLocale : public testing::TestWithParam<const char*> {};

TEST_P(CollationUnderLocale, GoldenPairsKeepTheirOrder) {
  LocaleGuard locale(GetParam());
  if (!locale.Ok()) GTEST_SKIP() << "locale " << GetParam() << " is not installed (tools/install-deps.sh makes it)";
  for (const OrderedPair& p : kGolden) CheckPair(p.Left, p.Right, p.CaseSensitive, p.IgnoringCase);
}

INSTANTIATE_TEST_SUITE_P(Locales, CollationUnderLocale, testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(Collation, GoldenTableIsSortedAndTransitive) {
  // Every chain of the table read as "left <= right" must agree with a sort of all its texts.
  std::vector<std::string> texts;
  for (const OrderedPair& p : kGolden) {
    texts.emplace_back(p.Left);
    texts.emplace_back(p.Right);
  }
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_LE(AnsiCompareStr(texts[i - 1], texts[i]), 0);
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_LE(AnsiCompareStr(texts[i], texts[j]), 0) << Show(texts[i]) << " / " << Show(texts[j]);
      EXPECT_LE(WideCompareStr(AnsiToWide(texts[i]), AnsiToWide(texts[j])), 0) << Show(texts[i]) << " / " << Show(texts[j]);
    }
}

TEST(Collation, EightBitTableAgreesWithWideCollationOnEveryPairOfCharacters) {
  int mismatches = 0;
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      const char a[2] = {static_cast<char>(i), 0};
      const char b[2] = {static_cast<char>(j), 0};
      const char16_t wa[1] = {AnsiCharToWide(a[0])};
      const char16_t wb[1] = {AnsiCharToWide(b[0])};
      for (uint32_t flags : {0u, NORM_IGNORECASE}) {
        const int narrow = CompareStringA(flags, a, 1, b, 1);
        const int wide = CompareStringW(flags, wa, 1, wb, 1);
        if (narrow != wide && ++mismatches <= 10) ADD_FAILURE() << std::hex << i << " vs " << j << " flags " << flags;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Collation, EightBitTableAgreesWithWideCollationOnRandomTexts) {
  // Texts mixing letters that expand, contract or differ only in accent or case with
  // arbitrary bytes; the seed is fixed so that a failure repeats.
  const std::string interesting = "aAbBlLsSeEoO \x01\t-'.1\xB7\xDF\xE4\xC4\xE6\xC6\x8C\x9C\xBC\xAA\xFF\x9F\xA0\xE9\xC9";
  std::mt19937 rng(20240615);
  auto randomText = [&](size_t maxLength) {
    std::string s;
    const size_t n = rng() % (maxLength + 1);
    for (size_t k = 0; k < n; ++k)
      s += (rng() % 3) ? interesting[rng() % interesting.size()] : static_cast<char>(rng() % 256);
    return s;
  };
  int mismatches = 0;
  for (int k = 0; k < 20000; ++k) {
    std::string a = randomText(6);
    std::string b = (k % 2) ? randomText(6) : a;
    if (k % 2 == 0) {  // a near neighbour: one byte changed, inserted or removed
      const size_t pos = b.empty() ? 0 : rng() % b.size();
      const char c = interesting[rng() % interesting.size()];
      switch (rng() % 3) {
        case 0: if (!b.empty()) b[pos] = c; break;
        case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), c); break;
        default: if (!b.empty()) b.erase(pos, 1); break;
      }
    }
    const std::u16string wa = AnsiToWide(a);
    const std::u16string wb = AnsiToWide(b);
    const int cs = WideCompareStr(wa, wb);
    const int ci = WideCompareText(wa, wb);
    bool agree = AnsiCompareStr(a, b) == cs && AnsiCompareText(a, b) == ci;
    if (a.find('\0') == std::string::npos && b.find('\0') == std::string::npos) {
      agree = agree && CompareStringA(0, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL + cs &&
              CompareStringA(NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL + ci &&
              AnsiCompareTerminated(a.c_str(), b.c_str(), false) == cs &&
              AnsiCompareTerminated(a.c_str(), b.c_str(), true) == ci;
    }
    if (!agree && ++mismatches <= 10) ADD_FAILURE() << "\"" << Show(a) << "\" vs \"" << Show(b) << "\"";
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Collation, LengthsAndFailures) {
  // -1: up to the terminator; an explicit length counts exactly that many units.
  EXPECT_EQ(CompareStringA(0, "abc", -1, "abc", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(0, "abc", 2, "ab", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(0, "abd", 2, "abc", 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(0, "a\0b", 3, "ab", 2), CSTR_EQUAL);  // a zero inside the length is ignorable
  EXPECT_EQ(CompareStringA(0, nullptr, 0, "", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0, u"abc", -1, u"abd", 3), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringW(NORM_IGNORECASE, u"ABC", 2, u"abz", 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0, nullptr, 0, u"", 0), CSTR_EQUAL);
  // Failures give 0.
  EXPECT_EQ(CompareStringA(0x10, "a", 1, "b", 1), 0);
  EXPECT_EQ(CompareStringA(0, "a", -2, "b", 1), 0);
  EXPECT_EQ(CompareStringA(0, nullptr, 1, "b", 1), 0);
  EXPECT_EQ(CompareStringA(0, "a", 1, nullptr, -1), 0);
  EXPECT_EQ(CompareStringW(0x10, u"a", 1, u"b", 1), 0);
  EXPECT_EQ(CompareStringW(0, u"a", -5, u"b", 1), 0);
  EXPECT_EQ(CompareStringW(0, u"a", 1, nullptr, 2), 0);
}

// The prefixes decide a pair only as the full comparison does, with and without case, over
// texts that share long beginnings and mix case, accents, expansions, the l· contraction,
// ignorable bytes and empty texts; and they do decide plain texts that differ early.
TEST(Collation, PrimaryPrefixesDecideOnlyAsTheFullComparison) {
  struct Row {
    const char* A;
    const char* B;
    bool Decided;
  };
  const Row rows[] = {
      {"apple", "banana", true},       {"Apple", "apple", false},     {"apple", "\xC1pple", false},
      {"ab", "abc", true},             {"", "a", true},               {"", "", false},
      {"", "\x01", false},             {"a\x01" "b", "ab", false},    {"abcdefgh", "abcdefgi", true},
      {"abcdefghX", "abcdefghY", false}, {"ss", "\xDF", false},       {"s", "\xDF", false},
      {"a\xDF", "b", true},            {"\xE6", "ae", false},         {"l\xB7l", "ll", false},
      {"l\xB7", "m", false},           {"abcdefgl\xB7", "abcdefgm", false},
      {"co-op", "coop", true},         {"10", "9", true},             {"a b", "a\tb", true},
  };
  for (const Row& r : rows) {
    for (int flip = 0; flip < 2; ++flip) {
      const std::string a = flip ? r.B : r.A, b = flip ? r.A : r.B;
      SCOPED_TRACE("\"" + Show(a) + "\" vs \"" + Show(b) + "\"");
      int result = 0;
      const bool decided = AnsiPrimaryPrefixesDecide(AnsiPrimaryPrefix(a.data(), a.size()),
                                                     AnsiPrimaryPrefix(b.data(), b.size()), result);
      EXPECT_EQ(decided, r.Decided);
      if (decided) {
        EXPECT_EQ(result, AnsiCompareStr(a, b));
        EXPECT_EQ(result, AnsiCompareText(a, b));
      }
    }
  }

  const std::string alphabet = "aAbBlLsSeEoOzZ \x01\t-'.19\xB7\xDF\xE4\xC4\xE6\xC6\x9C\xBC\xAA\xE9\xC9\xFF\x7F";
  std::mt19937 rng(20261213);
  auto randomText = [&](const std::string& start) {
    std::string s = start.substr(0, rng() % (start.size() + 1));
    const size_t n = rng() % 12;
    for (size_t k = 0; k < n; ++k)
      s += (rng() % 4) ? alphabet[rng() % alphabet.size()] : static_cast<char>('a' + rng() % 3);
    return s;
  };
  int decided = 0, wrong = 0;
  const std::string stem = "abcaBCab\xE1" "c";
  for (int k = 0; k < 60000; ++k) {
    const std::string a = randomText(stem), b = randomText(k % 3 ? stem : a);
    int result = 0;
    if (!AnsiPrimaryPrefixesDecide(AnsiPrimaryPrefix(a.data(), a.size()),
                                   AnsiPrimaryPrefix(b.data(), b.size()), result))
      continue;
    ++decided;
    if ((result != AnsiCompareStr(a, b) || result != AnsiCompareText(a, b)) && ++wrong <= 10)
      ADD_FAILURE() << "\"" << Show(a) << "\" vs \"" << Show(b) << "\" decided " << result;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(decided, 10000);
}

// The prefix, made from the collation table as its contract reads: each of the first 8
// characters gives its one primary weight, past the end 0, and from the first character with
// no single weight, or an l (either case) before a middle dot, every byte is open.
uint64_t ModelPrimaryPrefix(const uint8_t* t, size_t length) {
  uint64_t prefix = 0;
  for (size_t k = 0; k < std::min<size_t>(length, 8); ++k) {
    const CollationEntry& entry = kCollation1252[t[k]];
    const bool single = entry.Count == 1 && entry.Elements[0].Primary != 0;
    const bool lBeforeDot = (t[k] == 'l' || t[k] == 'L') && k + 1 < length && t[k + 1] == 0xB7;
    if (!single || lBeforeDot) return prefix | (~uint64_t{0} >> (8 * k));
    prefix |= uint64_t{entry.Elements[0].Primary} << (56 - 8 * k);
  }
  return prefix;
}

// Every pair of bytes after 0 to 7 letters (the pair's place in the prefix, the eighth
// character's follower looked at past it), the text ending after the pair's first byte, after
// its second, or eight letters later (texts of eight bytes and more are made another way: a
// pair anywhere in them); every byte before a middle dot; random texts of 0 to 12 bytes over all
// bytes, l, L and the dot often (each also given no longer than the bytes read); and a text
// given shorter than its buffer, whose l before a dot past the length is a plain l.
TEST(Collation, PrimaryPrefixIsTheTablesWeightsOfTheFirstCharacters) {
  for (size_t lead = 0; lead < 8; ++lead) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        std::vector<uint8_t> text(lead, 'k');
        text.push_back(static_cast<uint8_t>(a));
        text.push_back(static_cast<uint8_t>(b));
        const size_t pair = text.size();
        text.resize(pair + 8, 'k');
        for (size_t length : {pair - 1, pair, text.size()}) {
          const uint64_t got = AnsiPrimaryPrefix(reinterpret_cast<const char*>(text.data()), length);
          if (got != ModelPrimaryPrefix(text.data(), length)) {
            ADD_FAILURE() << "lead " << lead << ", bytes " << a << " " << b << ", length " << length;
            return;
          }
        }
      }
    }
  }
  std::mt19937 rng(20261214);
  const uint8_t often[] = {'l', 'L', 0xB7, 'a', 'z'};
  for (int round = 0; round < 200000; ++round) {
    std::vector<uint8_t> text(rng() % 13);
    for (uint8_t& c : text) c = rng() % 3 ? often[rng() % 5] : static_cast<uint8_t>(rng());
    const uint64_t got = AnsiPrimaryPrefix(reinterpret_cast<const char*>(text.data()), text.size());
    ASSERT_EQ(got, ModelPrimaryPrefix(text.data(), text.size())) << "round " << round;
    // Bytes past the first kAnsiPrefixTextBytes are not looked at.
    ASSERT_EQ(got, AnsiPrimaryPrefix(reinterpret_cast<const char*>(text.data()),
                                     std::min(text.size(), kAnsiPrefixTextBytes)))
        << "round " << round;
  }
  const char shortL[] = "all·";
  EXPECT_EQ(AnsiPrimaryPrefix(shortL, 3), AnsiPrimaryPrefix("all", 3));
  EXPECT_NE(AnsiPrimaryPrefix(shortL, 4), AnsiPrimaryPrefix("all", 3));
}

TEST(Collation, SameStrAndSameTextFollowTheCollation) {
  EXPECT_TRUE(AnsiSameText("Stra\xDF" "e", "STRA\xDF" "E"));
  EXPECT_FALSE(AnsiSameText("Strasse", "Stra\xDF" "e"));
  EXPECT_TRUE(AnsiSameText("title", "TITLE"));
  EXPECT_FALSE(AnsiSameStr("title", "TITLE"));
  EXPECT_TRUE(AnsiSameStr("ab", "a\x01" "b"));
}

TEST(Collation, CompareTextIsOrdinalWithAsciiFolding) {
  struct Row {
    const char* A;
    const char* B;
    int Expected;
  };
  const Row rows[] = {
      {"abc", "ABC", 0},   {"Table1", "TABLE1", 0}, {"a", "_", -1},  // 'A' 0x41 < '_' 0x5F
      {"ab", "abc", -1},   {"abd", "ABC", 1},       {"", "", 0},
      {"\xE9", "\xC9", 1},  // nothing beyond ASCII is folded
      {"co-op", "coop", -1}, {"z", "\xE0", -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompareText(r.A, r.B), r.Expected) << Show(r.A) << " / " << Show(r.B);
    EXPECT_EQ(CompareText(r.B, r.A), -r.Expected) << Show(r.A) << " / " << Show(r.B);
    EXPECT_EQ(SameText(r.A, r.B), r.Expected == 0);
  }
}

}  // namespace
