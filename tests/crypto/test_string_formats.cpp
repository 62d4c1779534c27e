// Text formats: published Base16/Base64 vectors, the decoding rules, UU and XX lines, the
// registry and the error messages.
#include <gtest/gtest.h>

#include <random>

#include "CryptoVectorFile.h"
#include "crypto/StringFormats.h"

namespace {

// Turns each int into one char, so byte values such as 0xAB or 0x00 can be listed directly; an
// empty list gives an empty string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Gives back the Message of an EStringFormat thrown by f; any other exception escapes and fails
// the test. When nothing is thrown, a marker text is returned so the comparison fails and shows
// it.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EStringFormat& e) {
    return e.Message();
  }
  return "(no EStringFormat)";
}

}  // namespace

// Each vector line's section names the format number, and its text assigns the raw bytes to a
// quoted encoding; both directions are checked. The final count stops an empty or misread file
// from passing with no checks at all.
TEST(StringFormats, PublishedVectorsEncodeAndDecode) {
  int records = 0;
  for (const vectors::Line& line : vectors::ReadLines(vectors::VectorPath("format_rfc4648.txt"))) {
    SCOPED_TRACE("format_rfc4648.txt:" + std::to_string(line.Number));
    const int32_t format = std::stoi(line.Section);
    const auto [bytes, quoted] = vectors::ParseAssignment(line.Text);
    std::string rest;
    // Only the decoded quoted text is used; rest is not looked at afterwards.
    const std::string text = vectors::ParseInput(quoted, rest);
    EXPECT_EQ(StrToFormat(bytes, format), text);
    EXPECT_EQ(FormatToStr(text, format), bytes);
    ++records;
  }
  EXPECT_GE(records, 16);
}

TEST(StringFormats, HexadecimalEncodesUpperAndLowerCase) {
  const std::string bytes = Bytes({0x00, 0xAB, 0xFF});
  EXPECT_EQ(StrToFormat(bytes, fmtHEX), "00ABFF");
  EXPECT_EQ(StrToFormat(bytes, fmtHEXL), "00abff");
}

TEST(StringFormats, HexadecimalDecodingRules) {
  struct Case {
    const char* text;
    int32_t format;
    std::string bytes;
  };
  // Worked traces: in "12x34x56" the first x is a prefix, so the 12 already written is dropped,
  // and the second x is only skipped, leaving 34 56. In "1$2" the pending 1 is lost at the
  // restart, and the lone 2 is an odd trailing digit, so nothing remains.
  const Case cases[] = {
      {"00 ab-FF", fmtHEX, Bytes({0x00, 0xAB, 0xFF})},     // separators skipped, any case
      {"0x1A", fmtHEX, Bytes({0x1A})},                     // first prefix restarts the output
      {"$1A", fmtHEX, Bytes({0x1A})},
      {"0X1a", fmtHEXL, Bytes({0x1A})},
      {"ABC", fmtHEX, Bytes({0xAB})},                      // odd trailing digit dropped
      {"12x34x56", fmtHEX, Bytes({0x34, 0x56})},           // later prefixes only skipped
      {"1$2", fmtHEX, Bytes({})},                          // pending nibble discarded at restart
      {"(01,02;03)", fmtHEX, Bytes({0x01, 0x02, 0x03})},
      {"DE AD\r\nbe\tef", fmtHEXL, Bytes({0xDE, 0xAD, 0xBE, 0xEF})},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatToStr(c.text, c.format), c.bytes) << c.text;
}

// The texts are compared word for word, wording included; format 7 is not registered, so both
// directions report it by number.
TEST(StringFormats, InvalidTextAndUnknownFormatsRaiseExactMessages) {
  EXPECT_EQ(ErrorOf([] { FormatToStr("zz", fmtHEX); }), "Input is not an valid Hexadecimal Format.");
  EXPECT_EQ(ErrorOf([] { FormatToStr("zz", fmtHEXL); }), "Input is not an valid Hexadecimal lowercase Format.");
  EXPECT_EQ(ErrorOf([] { FormatToStr("Zm9v!", fmtMIME64); }), "Input is not an valid MIME Base 64 Format.");
  EXPECT_EQ(ErrorOf([] { StrToFormat("abc", 7); }), "String Format \"7\" not exists.");
  EXPECT_EQ(ErrorOf([] { FormatToStr("abc", 7); }), "String Format \"7\" not exists.");
}

// A null pointer, a zero length or fmtNONE yields an empty result, and length -1 means measure up
// to the first zero byte.
TEST(StringFormats, EmptyInputsAndMeasuredLengths) {
  EXPECT_EQ(StrToFormat(nullptr, 5, fmtHEX), "");
  EXPECT_EQ(StrToFormat("abc", 3, fmtNONE), "");
  EXPECT_EQ(StrToFormat("abc", 0, fmtHEX), "");
  EXPECT_EQ(StrToFormat("abc", 0, 7), "");  // nothing to do: no lookup, no error
  EXPECT_EQ(StrToFormat("ab\0cd", -1, fmtHEX), "6162");  // up to the first zero byte
  // The literal is split so that \0 and the following 6 do not form one octal escape; the text
  // therefore stops at "6162".
  EXPECT_EQ(FormatToStr("6162\0" "63", -1, fmtHEX), "ab");
  EXPECT_EQ(FormatToStr("6162", 0, fmtHEX), "");
}

// The default is process-wide state, so the test ends with it back on Base64 for the tests that
// follow.
TEST(StringFormats, DefaultFormatIsBase64) {
  EXPECT_EQ(DefaultStringFormat(), fmtMIME64);
  EXPECT_EQ(StringFormat(fmtDEFAULT), StringFormat(fmtMIME64));
  EXPECT_EQ(StrToFormat("foob", fmtDEFAULT), "Zm9vYg==");
  SetDefaultStringFormat(fmtHEX);
  EXPECT_EQ(StrToFormat("foob", fmtDEFAULT), "666F6F62");
  // An unknown number does not stay set but falls back to Base64, as does fmtDEFAULT itself below.
  SetDefaultStringFormat(12345);  // no such format: back to Base64
  EXPECT_EQ(DefaultStringFormat(), fmtMIME64);
  SetDefaultStringFormat(fmtHEX);
  SetDefaultStringFormat(fmtDEFAULT);
  EXPECT_EQ(DefaultStringFormat(), fmtMIME64);
}

// Each group of three input bytes becomes four characters, with = filling the missing bytes of the
// last group: 1 byte gives two =, 2 bytes give one, 4 bytes give 8 characters.
TEST(StringFormats, Base64OutputLengthsAndPadding) {
  EXPECT_EQ(StrToFormat("a", fmtMIME64), "YQ==");
  EXPECT_EQ(StrToFormat("ab", fmtMIME64), "YWI=");
  EXPECT_EQ(StrToFormat("abc", fmtMIME64).size(), 4u);
  EXPECT_EQ(StrToFormat("abcd", fmtMIME64).size(), 8u);
}

// Skipped characters (line breaks, blanks) must not lengthen the output.
TEST(StringFormats, Base64WithSkippedCharactersDecodesExactly) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"Zm9v YmFy\r\n", "foobar"},
      {"Zm9vYg==\r\n", "foob"},
      {"Zm 9v Yg", "foob"},  // missing padding is implied
      {"\r\n\r\nZg==", "f"},
      {"Zm9vYmE=\r\n\r\n\r\n\r\n", "fooba"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatToStr(c.text, fmtMIME64), c.bytes) << c.text;
}

// A full UU line is one count character plus 60 symbols for 45 bytes, and 'M' is 32 + 45. The 46th
// byte starts a second line with no break: '!' (32 + 1) plus 4 symbols, so 61 + 5 = 66.
TEST(StringFormats, UULinesHoldAtMost45Bytes) {
  const std::string line(45, 'x');
  const std::string one = StrToFormat(line, fmtUU);
  EXPECT_EQ(one.size(), 61u);
  EXPECT_EQ(one[0], 'M');
  const std::string two = StrToFormat(line + "y", fmtUU);
  ASSERT_EQ(two.size(), 66u);
  EXPECT_EQ(two.substr(0, 61), one);
  EXPECT_EQ(two[61], '!');
  EXPECT_EQ(FormatToStr(two, fmtUU), line + "y");
}

// 46 bytes encode as a 61-character line followed directly by a 5-character line, so position 61
// is where the second count character is read.
TEST(StringFormats, UUToleratesBreaksInsideALineButNotBetweenLines) {
  const std::string text = StrToFormat(std::string(46, 'q'), fmtUU);
  // A line feed where a count character is expected is invalid.
  const std::string between = text.substr(0, 61) + "\n" + text.substr(61);
  EXPECT_EQ(ErrorOf([&] { FormatToStr(between, fmtUU); }), "Input is not an valid UU Coding Format.");
  // Inside a line, blanks and line breaks are skipped.
  const std::string inside = text.substr(0, 20) + " \r\n\t" + text.substr(20);
  EXPECT_EQ(FormatToStr(inside, fmtUU), std::string(46, 'q'));
}

// 'N' is 32 + 46. "M0000" announces 45 bytes but carries only four symbols. In the XX alphabet 'z'
// is the last of 64 symbols, index 63.
TEST(StringFormats, UUAndXXRejectBadLineCounts) {
  // 'N' announces 46 bytes in UU: more than a line holds.
  EXPECT_EQ(ErrorOf([] { FormatToStr("N", fmtUU); }), "Input is not an valid UU Coding Format.");
  // A character outside the XX table.
  EXPECT_EQ(ErrorOf([] { FormatToStr("!abc", fmtXX); }), "Input is not an valid XX Coding Format.");
  // Too few symbols for the announced count.
  EXPECT_FALSE(IsValidFormat("M0000", 5, fmtUU));
  // The decoder itself refuses a count above 45 even when called without the check.
  EXPECT_THROW(TStringFormat_XX::Class()->ToStr("z", 1), EStringFormat);
}

// Three bytes give one count character plus four symbols, hence 5 characters.
TEST(StringFormats, XXUsesItsOwnAlphabet) {
  const std::string text = StrToFormat("Cat", fmtXX);
  EXPECT_EQ(text.size(), 5u);
  EXPECT_EQ(text[0], '1');  // position 3 of "+-0123..."
  EXPECT_EQ(text.find_first_not_of("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            std::string::npos);
  EXPECT_EQ(FormatToStr(text, fmtXX), "Cat");
}

// A fixed seed makes the bytes repeat from run to run. The lengths sit at the edges of 3-byte
// groups and of 45-byte UU/XX lines, e.g. 45, 46, 90, 91.
TEST(StringFormats, EveryFormatRoundTripsRandomBytes) {
  std::mt19937 rng(20240605);
  for (int32_t format : {fmtCOPY, fmtHEX, fmtHEXL, fmtMIME64, fmtUU, fmtXX}) {
    for (size_t len : {1, 2, 3, 4, 44, 45, 46, 89, 90, 91, 135, 256, 1000}) {
      std::string bytes(len, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const std::string text = StrToFormat(bytes, format);
      EXPECT_TRUE(IsValidFormat(text.data(), static_cast<int32_t>(text.size()), format));
      EXPECT_EQ(FormatToStr(text, format), bytes) << "format " << format << ", " << len << " bytes";
    }
  }
}

// Only the first six entries are checked, since more may be registered. The lookup by number must
// return the very object listed, and the unregistered 7 gives null.
TEST(StringFormats, RegistryListsTheSixFormatsInOrder) {
  const auto formats = GetStringFormats();
  ASSERT_GE(formats.size(), 6u);
  const std::pair<const char*, int32_t> expected[] = {
      {"copy Input to Output", 1}, {"Hexadecimal", 16}, {"Hexadecimal lowercase", 1016},
      {"MIME Base 64", 4196},      {"UU Coding", 21845}, {"XX Coding", 22616}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(formats[i].first, expected[i].first);
    EXPECT_EQ(formats[i].second->Format(), expected[i].second);
    EXPECT_EQ(StringFormat(expected[i].second), formats[i].second);
  }
  EXPECT_EQ(StringFormat(7), nullptr);
}

namespace {

// A test format that takes over number 16.
class ReversedHex : public TStringFormat_HEX {
 public:
  // One instance per process, built on the first call, so every call returns the same pointer.
  static const TStringFormat* Class() {
    static const ReversedHex instance;
    return &instance;
  }
  std::string Name() const override { return "Reversed"; }
  // Encodes as upper-case hex, then reverses the characters, so the byte 0x12 gives "21".
  std::string StrTo(const void* value, int32_t len) const override {
    std::string s = TStringFormat_HEX::StrTo(value, len);
    return {s.rbegin(), s.rend()};
  }
};

}  // namespace

// The class reports number 16, so registering it replaces the hex entry in place and the count
// stays the same. The null array entry adds nothing. The registry is global, so the original class
// is registered again at the end.
TEST(StringFormats, RegisteringANumberReplacesItsClass) {
  const TStringFormatClass original = StringFormat(fmtHEX);
  const size_t count = GetStringFormats().size();
  const TStringFormatClass replacement[] = {nullptr, ReversedHex::Class()};
  RegisterStringFormats(replacement);
  EXPECT_EQ(GetStringFormats().size(), count);
  EXPECT_EQ(GetStringFormats()[1].first, "Reversed");
  EXPECT_EQ(StrToFormat("\x12", 1, fmtHEX), "21");
  const TStringFormatClass restore[] = {original};
  RegisterStringFormats(restore);
  EXPECT_EQ(StrToFormat("\x12", 1, fmtHEX), "12");
}

// Converting decodes with the source format and encodes with the target. Equal numbers copy the
// text untouched, even when it is not valid hex. Null or zero-length input counts as valid, while
// an unknown format does not.
TEST(StringFormats, ConvertAndValidityChecks) {
  EXPECT_EQ(ConvertFormat("666F6F", 6, fmtHEX, fmtMIME64), "Zm9v");
  EXPECT_EQ(ConvertFormat("Zm9v", 4, fmtMIME64, fmtHEXL), "666f6f");
  EXPECT_EQ(ConvertFormat("any text", -1, fmtHEX, fmtHEX), "any text");  // equal numbers copy
  EXPECT_EQ(ConvertFormat("666F6F", 6, fmtHEX, fmtNONE), "");
  EXPECT_TRUE(IsValidFormat(nullptr, 3, fmtHEX));
  EXPECT_TRUE(IsValidFormat("zz", 0, fmtHEX));
  EXPECT_FALSE(IsValidFormat("zz", 2, fmtHEX));
  EXPECT_FALSE(IsValidFormat("00", 2, 7));
  EXPECT_TRUE(IsValidString("zz", 2, fmtHEX));  // bytes are always encodable
}
