// Casts between storage types (CastToNewBuffer) and the common-type tables.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/foundation/VLMVariantCast.h"

namespace {

// Returns the object's raw bytes, which is the form CastToNewBuffer reads from.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}
template <class T>
std::vector<uint8_t> Bytes(const T& v) {
  return Bytes(&v, sizeof(T));
}
// The terminating zero is included, so Text8("12") is 3 bytes and Text8("") is a single zero byte.
std::vector<uint8_t> Text8(const std::string& s) { return Bytes(s.c_str(), s.size() + 1); }
// Two bytes per UTF-16 unit plus a two-byte terminator, so TextWide(u"12") is 6 bytes.
std::vector<uint8_t> TextWide(const std::u16string& s) { return Bytes(s.c_str(), (s.size() + 1) * 2); }
// Only the first 10 bytes of the long double are taken, the size AsExtended also requires for
// extended results.
std::vector<uint8_t> Extended(long double v) { return Bytes(&v, 10); }

// The outcome of one cast: the result bytes, or the engine error code (0 on success).
struct TOutcome {
  // 0 on success. Message is filled only when an engine error is caught.
  int32_t Code = 0;
  std::string Message;
  std::vector<uint8_t> Result;
};

// Casts source from one storage type to another and returns a fresh buffer, which must have
// exactly the length reported in size.
TOutcome Cast(const std::vector<uint8_t>& source, TVLMBaseFieldType from, TVLMBaseFieldType to) {
  TOutcome outcome;
  try {
    int32_t size = -1;
    // The source length is passed so that a source shorter than its type can be refused;
    // ShortOrMissingSourceFails relies on this.
    void* buffer = CastToNewBuffer(source.data(), from, to, size, static_cast<int32_t>(source.size()));
    outcome.Result = Bytes(buffer, static_cast<size_t>(size));
    // The allocation must match the reported size, so no slack or short buffer goes unnoticed.
    EXPECT_EQ(MemoryManager.GetMemoryBufferSize(buffer), static_cast<uint32_t>(size));
    // Each buffer is freed here, so the 676 casts of the matrix allocate nothing lasting.
    MemoryManager.FreeAndNilMem(buffer);
  } catch (const EVLMException& e) {
    outcome.Code = e.NativeError;
    outcome.Message = e.Message();
  }
  return outcome;
}

// On a size mismatch the value stays zero-initialised and a failure is recorded; nothing beyond
// Result is read.
template <class T>
T As(const TOutcome& o) {
  T v{};
  EXPECT_EQ(o.Code, 0) << o.Message;
  EXPECT_EQ(o.Result.size(), sizeof(T));
  if (o.Result.size() == sizeof(T)) std::memcpy(&v, o.Result.data(), sizeof(T));
  return v;
}
std::string AsText8(const TOutcome& o) {
  EXPECT_EQ(o.Code, 0) << o.Message;
  if (o.Result.empty()) return "<none>";
  EXPECT_EQ(o.Result.back(), 0);
  return std::string(reinterpret_cast<const char*>(o.Result.data()), o.Result.size() - 1);
}
// The byte count halves into UTF-16 units, so an odd trailing byte is ignored. The final unit must
// be the terminator.
std::u16string AsTextWide(const TOutcome& o) {
  EXPECT_EQ(o.Code, 0) << o.Message;
  std::u16string s(o.Result.size() / 2, u'\0');
  std::memcpy(s.data(), o.Result.data(), s.size() * 2);
  EXPECT_FALSE(s.empty());
  if (!s.empty()) {
    EXPECT_EQ(s.back(), u'\0');
    s.pop_back();
  }
  return s;
}
// Extended results must be exactly 10 bytes.
long double AsExtended(const TOutcome& o) {
  EXPECT_EQ(o.Code, 0) << o.Message;
  long double v = 0;
  EXPECT_EQ(o.Result.size(), 10u);
  if (o.Result.size() == 10) std::memcpy(&v, o.Result.data(), 10);
  return v;
}

}  // namespace

// Every ordered pair of storage types with one sample per source type. Cells:
//   C converts, N no conversion (30052), R the sample is rejected by the conversion (30051).
// Both errors name the two types by their SQL names.
TEST(VariantCast, MatrixOverAllStorageTypePairs) {
  // Day 733000 with 43200000 ms, which is twelve hours, so the DateTime sample is noon.
  const TVLMDateTime noonOfDay{733000, 43200000};
  const uint16_t trueWord = 0xFFFF;
  // Samples are indexed by type ordinal. The values are chosen to fall outside narrower targets:
  // uint8 200 exceeds int8, int16 300 exceeds both 8-bit types, int64 5e9 exceeds every 32-bit
  // type.
  const std::vector<uint8_t> samples[BaseFieldTypeCount] = {
      Bytes(int64_t{1}),                        // 0  Unknown
      Text8("12"),                              // 1  Char
      TextWide(u"12"),                          // 2  WideChar
      Text8("12"),                              // 3  Varchar
      TextWide(u"12"),                          // 4  WideVarchar
      Bytes(int8_t{-5}),                        // 5  SignedInt8
      Bytes(int16_t{300}),                      // 6  SignedInt16
      Bytes(int32_t{300}),                      // 7  SignedInt32
      Bytes(int64_t{5000000000}),               // 8  SignedInt64
      Bytes(uint8_t{200}),                      // 9  UnsignedInt8
      Bytes(uint16_t{40000}),                   // 10 UnsignedInt16
      Bytes(uint32_t{4000000000u}),             // 11 UnsignedInt32
      Bytes(2.5f),                              // 12 Single
      Bytes(1e10),                              // 13 Double
      Extended(0.75L),                          // 14 Extended
      Bytes(int32_t{733000}),                   // 15 Date
      Bytes(int32_t{43200000}),                 // 16 Time
      Bytes(noonOfDay),                         // 17 DateTime
      Text8("12"),                              // 18 Blob
      Text8("12"),                              // 19 Clob
      TextWide(u"12"),                          // 20 WideClob
      Bytes(trueWord),                          // 21 Logical
      Bytes(1.5),                               // 22 Currency
      Bytes(int16_t{0x0201}),                   // 23 Bytes
      Bytes(int16_t{0x0201}),                   // 24 VarBytes
      Bytes(int64_t{1}),                        // 25 BFile
  };
  // Columns: target ordinal 0..25.
  //                                        0         1         2
  //                                        01234567890123456789012345
  const char* const expected[BaseFieldTypeCount] = {
      "NNNNNNNNNNNNNNNNNNNNNNNNNN",  // 0  Unknown
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 1  Char "12": not a date
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 2  WideChar
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 3  Varchar
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 4  WideVarchar
      "NCCCCCCCCRRRCCCCCCNNNCCNNN",  // 5  SignedInt8 -5
      "NCCCCRCCCRCCCCCCCCNNNCCNNN",  // 6  SignedInt16 300
      "NCCCCRCCCRCCCCCCCCNNNCCNNN",  // 7  SignedInt32 300
      "NCCCCRRRCRRRCCCRRRNNNCCNNN",  // 8  SignedInt64 5e9
      "NCCCCRCCCCCCCCCCCCNNNCCNNN",  // 9  UnsignedInt8 200
      "NCCCCRRCCRCCCCCCCCNNNCCNNN",  // 10 UnsignedInt16 40000
      "NCCCCRRRCRRCCCCRRRNNNCCNNN",  // 11 UnsignedInt32 4e9
      "NCCCCCCCCCCCCCCCCCNNNCCNNN",  // 12 Single 2.5
      "NCCCCRRRCRRRCCCRCRNNNCCNNN",  // 13 Double 1e10
      "NCCCCCCCCCCCCCCCCCNNNCCNNN",  // 14 Extended 0.75
      "NCCCCRRCCRRCCCCCCCNNNCCNNN",  // 15 Date 733000
      "NCCCCRRCCRRCCCCCCCNNNCCNNN",  // 16 Time 12:00
      "NCCCCRRCCRRCCCCCCCNNNCCNNN",  // 17 DateTime {733000, 12:00}
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 18 Blob "12"
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 19 Clob "12"
      "NCCCCCCCCCCCCCCRCCCCCCCNNN",  // 20 WideClob "12"
      "NCCCCCCCCCCCCCCNNNNNNCNNNN",  // 21 Logical true
      "NCCCCCCCCCCCCCCNNNNNNCCNNN",  // 22 Currency 1.5
      "NNNNNNNNNNNNNNNNNNNNNNNNNN",  // 23 Bytes
      "NNNNNNNNNNNNNNNNNNNNNNNNNN",  // 24 VarBytes
      "NNNNNNNNNNNNNNNNNNNNNNNNNN",  // 25 BFile
  };
  // 26 x 26 = 676 casts. For example, double 1e10 is refused as Date and DateTime because the day
  // number exceeds 32 bits, yet converts to Time, where only the fraction of a day (here 0) is
  // used. Int8 -5 is refused by all three unsigned targets.
  for (int from = 0; from < BaseFieldTypeCount; ++from) {
    for (int to = 0; to < BaseFieldTypeCount; ++to) {
      const auto source = static_cast<TVLMBaseFieldType>(from);
      const auto target = static_cast<TVLMBaseFieldType>(to);
      const TOutcome o = Cast(samples[from], source, target);
      // Any code other than the two expected errors becomes '?', which matches no cell and so
      // fails visibly.
      const char cell = o.Code == 0 ? 'C' : o.Code == 30052 ? 'N' : o.Code == 30051 ? 'R' : '?';
      EXPECT_EQ(cell, expected[from][to]) << from << " -> " << to << ": " << o.Message;
      if (o.Code != 0) {
        // Refusal and rejection produce the same message form, differing only in the code.
        EXPECT_EQ(o.Message, "Cannot cast from '" + BftToStr(source) + "' to '" + BftToStr(target) +
                                 "' - Native error: " + std::to_string(o.Code));
      }
    }
  }
}

TEST(VariantCast, TextToNumbers) {
  struct Case {
    std::string Text;
    TVLMBaseFieldType Target;
    int64_t Value;  // when Code is 0
    int32_t Code;
  };
  // "$FF" is read as hexadecimal 255. "-129" lies below int8. "2147483648" fits uint32 but not
  // int32. Empty text and "1.5" are refused for integer targets instead of giving 0 or truncating.
  const Case cases[] = {
      {"12", bftSignedInt8, 12, 0},          {"300", bftSignedInt8, 0, 30051},
      {"abc", bftSignedInt8, 0, 30051},      {"-129", bftSignedInt8, 0, 30051},
      {"$FF", bftUnsignedInt8, 255, 0},      {"-1", bftUnsignedInt16, 0, 30051},
      {"2147483648", bftUnsignedInt32, 2147483648, 0},
      {"4294967295", bftUnsignedInt32, 4294967295, 0},
      {"4294967296", bftUnsignedInt32, 0, 30051},
      {"-1", bftUnsignedInt32, 0, 30051},    {"2147483648", bftSignedInt32, 0, 30051},
      {"-9223372036854775808", bftSignedInt64, INT64_MIN, 0},
      {"", bftSignedInt32, 0, 30051},        {"1.5", bftSignedInt32, 0, 30051},
  };
  for (const Case& c : cases) {
    const TOutcome o = Cast(Text8(c.Text), bftVarchar, c.Target);
    ASSERT_EQ(o.Code, c.Code) << c.Text << " -> " << BftToStr(c.Target) << ": " << o.Message;
    // Refused cases have no value to read.
    if (c.Code != 0) continue;
    int64_t got = 0;
    // Reads the result at the target's width. The default covers the int32 rows, the only other
    // target that succeeds.
    switch (c.Target) {
      case bftSignedInt8: got = As<int8_t>(o); break;
      case bftUnsignedInt8: got = As<uint8_t>(o); break;
      case bftUnsignedInt32: got = As<uint32_t>(o); break;
      case bftSignedInt64: got = As<int64_t>(o); break;
      default: got = As<int32_t>(o); break;
    }
    EXPECT_EQ(got, c.Value) << c.Text;
  }
  // Varchar is named 'STRING' and int8 'SIGNEDINT8' in the message.
  EXPECT_EQ(Cast(Text8("abc"), bftVarchar, bftSignedInt8).Message,
            "Cannot cast from 'STRING' to 'SIGNEDINT8' - Native error: 30051");
}

// Floating-point text always uses "." whatever the process locale; currency text uses the
// fixed settings' separator, which is "." too.
TEST(VariantCast, FloatTextUsesDotWhateverTheLocale) {
  // The current locale is saved so that it can be restored after switching to one that writes
  // decimals with a comma.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(As<double>(Cast(Text8("1.5"), bftVarchar, bftDouble)), 1.5);
  EXPECT_EQ(As<float>(Cast(Text8(" -2.25E1 "), bftVarchar, bftSingle)), -22.5f);
  EXPECT_EQ(AsExtended(Cast(Text8("0.5"), bftVarchar, bftExtended)), 0.5L);
  // Currency text is rounded to four decimals, so 1.23456 becomes 1.2346.
  EXPECT_EQ(As<double>(Cast(Text8("1.23456"), bftVarchar, bftCurrency)), 1.2346);
  // A comma is refused as a decimal separator even when the German locale is active.
  EXPECT_EQ(Cast(Text8("1,5"), bftVarchar, bftDouble).Code, 30051);
  // Both values lie beyond the target's finite range and are rejected rather than stored as
  // infinity.
  EXPECT_EQ(Cast(Text8("1e400"), bftVarchar, bftDouble).Code, 30051);
  EXPECT_EQ(Cast(Text8("1e39"), bftVarchar, bftSingle).Code, 30051);
  EXPECT_EQ(AsText8(Cast(Bytes(1.5), bftDouble, bftVarchar)), "1.5");
  // The single is widened and printed with 15 significant digits, which exposes its binary error.
  EXPECT_EQ(AsText8(Cast(Bytes(0.1f), bftSingle, bftVarchar)), "0.100000001490116");
  // Restored before the skip, so a skipped run still leaves the process locale as it was.
  std::setlocale(LC_ALL, saved.c_str());
  // The checks above have already run. The skip only records that they ran under the current
  // locale.
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 not installed; checked under the current locale only";
}

// The largest finite doubles (and singles) of each sign survive a trip through text, 8-bit and
// wide, although their 15-digit text lies above the type's range; one digit more still fails.
TEST(VariantCast, LargestFloatsRoundTripThroughText) {
  constexpr double kMax = std::numeric_limits<double>::max();
  for (TVLMBaseFieldType textType : {bftVarchar, bftWideVarchar}) {
    // Worked: the largest double, 1.7976931348623157E308, prints to 15 digits as
    // 1.79769313486232E308, which is above the maximum, yet reading it back must give the maximum.
    // The neighbours just below print to the same text, so they also return as plus or minus kMax.
    for (double v : {kMax, -kMax, std::nextafter(kMax, 0.0), -std::nextafter(std::nextafter(kMax, 0.0), 0.0)}) {
      SCOPED_TRACE(testing::Message() << BftToStr(textType) << " " << v);
      TVLMVariant value(bftDouble);
      value.SetData(&v, sizeof v, bftDouble, true);
      // Round trip in place: the double is turned into text, then the text back into a double.
      value.Cast(textType);
      value.Cast(bftDouble);
      double back = 0;
      // The size is checked before memcpy, so the read is exactly 8 bytes.
      ASSERT_EQ(value.DataSize, 8);
      std::memcpy(&back, value.Data, sizeof back);
      EXPECT_EQ(back, v > 0 ? kMax : -kMax);
    }
    // The most negative finite single must survive the same round trip exactly.
    const float largestSingle = -std::numeric_limits<float>::max();
    TVLMVariant single(bftSingle);
    single.SetData(&largestSingle, sizeof largestSingle, bftSingle, true);
    single.Cast(textType);
    single.Cast(bftSingle);
    float back = 0;
    std::memcpy(&back, single.Data, sizeof back);
    EXPECT_EQ(back, largestSingle);
  }
  // One unit higher in the last digit lies beyond the accepted text and is refused.
  EXPECT_EQ(Cast(Text8("1.79769313486233E308"), bftVarchar, bftDouble).Code, 30051);
  EXPECT_EQ(Cast(Text8("-1.79769313486233E308"), bftVarchar, bftDouble).Code, 30051);
}

TEST(VariantCast, TextToLogicalDatesAndText) {
  // "1" and "true" in any letter case give the canonical true word 0xFFFF.
  for (const char* text : {"1", "true", "True", "TRUE"}) {
    EXPECT_EQ(As<uint16_t>(Cast(Text8(text), bftVarchar, bftLogical)), 0xFFFF) << text;
  }
  // Every other text gives false without an error, including "-1" and "yes".
  for (const char* text : {"yes", "", "0", "-1", "truex"}) {
    EXPECT_EQ(As<uint16_t>(Cast(Text8(text), bftVarchar, bftLogical)), 0) << text;
  }
  EXPECT_EQ(As<int32_t>(Cast(Text8("3/5/2008"), bftVarchar, bftDate)), 733106);
  // 13 h x 3600000 + 5 min x 60000 + 9 s x 1000 = 47109000 ms.
  EXPECT_EQ(As<int32_t>(Cast(Text8("1:05:09 PM"), bftVarchar, bftTime)), 47109000);
  const auto dt = As<TVLMDateTime>(Cast(Text8("3/5/2008 6:00:00 AM"), bftVarchar, bftDateTime));
  EXPECT_EQ(dt.Date, 733106);
  EXPECT_EQ(dt.Time, 21600000);
  // Month 13 and day 45 make the text not a date, so it is rejected with 30051.
  EXPECT_EQ(Cast(Text8("13/45/2008"), bftVarchar, bftDate).Code, 30051);

  // Text to text: up to the first zero; empty text has no buffer.
  const std::vector<uint8_t> embedded = {'a', 'b', 0, 'c', 'd', 0};
  // Text-to-text copying stops at the first zero byte, so "cd" is lost.
  EXPECT_EQ(AsText8(Cast(embedded, bftVarchar, bftChar)), "ab");
  // Empty text produces no buffer, which is reported as 30052.
  EXPECT_EQ(Cast(Text8(""), bftVarchar, bftChar).Code, 30052);
  // The 8-bit bytes are read in a single-byte code page in which 0xE9 is é and 0x80 is €.
  EXPECT_EQ(AsTextWide(Cast(Text8("h\xE9\x80"), bftVarchar, bftWideVarchar)), u"h\u00e9\u20ac");
  // U+4E00 has no byte in that code page and becomes '?'.
  EXPECT_EQ(AsText8(Cast(TextWide(u"h\u00e9\u20ac\u4e00"), bftWideChar, bftVarchar)), "h\xE9\x80?");
  EXPECT_EQ(As<int32_t>(Cast(TextWide(u"-42"), bftWideVarchar, bftSignedInt32)), -42);
  // The source size bounds the text: a BLOB needs no terminator.
  const std::vector<uint8_t> unterminated = {'4', '2'};
  // Without a terminator, the source size given to the cast ends the text.
  EXPECT_EQ(As<int32_t>(Cast(unterminated, bftClob, bftSignedInt32)), 42);
}

// BLOB values hold their whole text: 8-bit for bftBlob and bftClob, UTF-16 for bftWideClob.
TEST(VariantCast, BlobTargetsHoldTheWholeText) {
  // All 1000 characters must come back; nothing is cut at a fixed text length.
  const std::string longText(1000, 'x');
  const TOutcome clob = Cast(Text8(longText), bftVarchar, bftClob);
  EXPECT_EQ(AsText8(clob), longText);
  EXPECT_EQ(AsTextWide(Cast(Text8("ab"), bftVarchar, bftWideClob)), u"ab");
  EXPECT_EQ(AsTextWide(Cast(TextWide(u"\u4e00b"), bftWideVarchar, bftWideClob)), u"\u4e00b");
  // Narrowing to an 8-bit memo maps € back to the byte 0x80.
  EXPECT_EQ(AsText8(Cast(TextWide(u"ab\u20ac"), bftWideVarchar, bftClob)), "ab\x80");
  // bftBlob from wide text keeps the UTF-16 bytes and a two-byte terminator.
  const TOutcome blob = Cast(TextWide(u"ab"), bftWideVarchar, bftBlob);
  // Wide text cast to a BLOB keeps its UTF-16 bytes rather than narrowing them, and adds a
  // two-byte zero.
  EXPECT_EQ(blob.Result, (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
  // A wide memo is read as UTF-16 text.
  EXPECT_EQ(AsText8(Cast(TextWide(u"memo"), bftWideClob, bftVarchar)), "memo");
  EXPECT_EQ(AsTextWide(Cast(Text8("memo"), bftClob, bftWideClob)), u"memo");
  // Empty text gives no BLOB, matching the 30052 of empty text-to-text casts.
  EXPECT_EQ(Cast(Text8(""), bftVarchar, bftBlob).Code, 30052);
}

TEST(VariantCast, IntegersAndFloats) {
  // Floating values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(2.9), bftDouble, bftSignedInt32)), 2);
  EXPECT_EQ(As<int32_t>(Cast(Bytes(-2.9), bftDouble, bftSignedInt32)), -2);
  EXPECT_EQ(As<int64_t>(Cast(Bytes(-9.2e18), bftDouble, bftSignedInt64)), -9200000000000000000);
  // 1e19 exceeds INT64_MAX, which is about 9.22e18, so the cast is rejected rather than wrapped.
  EXPECT_EQ(Cast(Bytes(1e19), bftDouble, bftSignedInt64).Code, 30051);
  EXPECT_EQ(Cast(Bytes(std::numeric_limits<double>::quiet_NaN()), bftDouble, bftSignedInt32).Code, 30051);
  // A value that does not fit because of its sign is rejected, in either direction between signed
  // and unsigned.
  EXPECT_EQ(Cast(Bytes(int32_t{-1}), bftSignedInt32, bftUnsignedInt32).Code, 30051);
  EXPECT_EQ(Cast(Bytes(uint32_t{2147483648u}), bftUnsignedInt32, bftSignedInt32).Code, 30051);
  EXPECT_EQ(Cast(Bytes(int8_t{-1}), bftSignedInt8, bftUnsignedInt8).Code, 30051);
  EXPECT_EQ(As<int64_t>(Cast(Bytes(uint32_t{4294967295u}), bftUnsignedInt32, bftSignedInt64)), 4294967295);
  EXPECT_EQ(AsText8(Cast(Bytes(uint32_t{4294967295u}), bftUnsignedInt32, bftVarchar)), "4294967295");
  EXPECT_EQ(AsText8(Cast(Bytes(INT64_MIN), bftSignedInt64, bftChar)), "-9223372036854775808");
  EXPECT_EQ(AsTextWide(Cast(Bytes(int16_t{-7}), bftSignedInt16, bftWideChar)), u"-7");
  EXPECT_EQ(AsExtended(Cast(Bytes(INT64_MAX), bftSignedInt64, bftExtended)), static_cast<long double>(INT64_MAX));
  EXPECT_EQ(As<float>(Cast(Extended(1e30L), bftExtended, bftSingle)), 1e30f);
  // A value beyond the target's finite range is rejected, as it is for text.
  EXPECT_EQ(Cast(Extended(1e300L), bftExtended, bftSingle).Code, 30051);
  EXPECT_EQ(Cast(Extended(1e4000L), bftExtended, bftDouble).Code, 30051);
  EXPECT_EQ(As<double>(Cast(Bytes(int8_t{-3}), bftSignedInt8, bftCurrency)), -3.0);
  // Zero gives false. Any non-zero value, even 0.001, gives the true word 0xFFFF.
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(int64_t{0}), bftSignedInt64, bftLogical)), 0);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(0.001), bftDouble, bftLogical)), 0xFFFF);
}

TEST(VariantCast, NumbersToDatesAndTimes) {
  // Integers are copied unchanged as the day number or the millisecond count.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(int16_t{12}), bftSignedInt16, bftDate)), 12);
  EXPECT_EQ(As<int32_t>(Cast(Bytes(int32_t{5000}), bftSignedInt32, bftTime)), 5000);
  const auto fromInt = As<TVLMDateTime>(Cast(Bytes(int32_t{730000}), bftSignedInt32, bftDateTime));
  EXPECT_EQ(fromInt.Date, 730000);
  // An integer fills only the date part. The time is -1, which the engine treats as no time: -1
  // has no text and is false (see DatesTimesAndDateTimes).
  EXPECT_EQ(fromInt.Time, -1);
  // The day is truncated toward zero, so -3.7 becomes day -3.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(-3.7), bftDouble, bftDate)), -3);
  // A floating value gives its fraction of a day as the time, rounded to the millisecond.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(0.75), bftDouble, bftTime)), 64800000);
  // Only the fraction counts: 25.5 gives half a day, 43200000 ms.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(25.5), bftDouble, bftTime)), 43200000);
  // The extra 0.4 ms rounds away, leaving exactly noon.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(0.5 + 0.4 / 86400000), bftDouble, bftTime)), 43200000);
  // 1.5 ms rounds to 2.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(2.0 / 86400000 * 0.75), bftDouble, bftTime)), 2);
  EXPECT_EQ(As<int32_t>(Cast(Extended(0.25L), bftExtended, bftTime)), 21600000);
  // Infinity has no fraction of a day and is rejected.
  EXPECT_EQ(Cast(Bytes(std::numeric_limits<double>::infinity()), bftDouble, bftTime).Code, 30051);
  const auto dt = As<TVLMDateTime>(Cast(Bytes(0.75), bftDouble, bftDateTime));
  EXPECT_EQ(dt.Date, 0);
  EXPECT_EQ(dt.Time, 64800000);
  // -1.25 gives day -1, and the fraction 0.25 gives 21600000 ms.
  const auto negative = As<TVLMDateTime>(Cast(Bytes(-1.25), bftDouble, bftDateTime));
  EXPECT_EQ(negative.Date, -1);
  EXPECT_EQ(negative.Time, 21600000);
  // Day 3e9 exceeds 32 bits and is rejected.
  EXPECT_EQ(Cast(Bytes(3e9), bftDouble, bftDateTime).Code, 30051);
}

TEST(VariantCast, DatesTimesAndDateTimes) {
  const int32_t nullDate = DATE_IS_NULL;
  const int32_t day = 733106;  // 3/5/2008
  EXPECT_EQ(AsText8(Cast(Bytes(day), bftDate, bftVarchar)), "3/5/2008");
  // A null date has no text in either width and gives 30052.
  EXPECT_EQ(Cast(Bytes(nullDate), bftDate, bftVarchar).Code, 30052);
  EXPECT_EQ(Cast(Bytes(nullDate), bftDate, bftWideChar).Code, 30052);
  // A null date is false, and any real date is true.
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(nullDate), bftDate, bftLogical)), 0);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(day), bftDate, bftLogical)), 0xFFFF);
  EXPECT_EQ(As<double>(Cast(Bytes(day), bftDate, bftDouble)), 733106.0);
  // The day number is copied into the time field unchanged.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(day), bftDate, bftTime)), day);
  // A null date becomes the no-time value -1.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(nullDate), bftDate, bftTime)), -1);
  EXPECT_EQ(As<TVLMDateTime>(Cast(Bytes(day), bftDate, bftDateTime)).Time, -1);

  const int32_t time = 47109000;  // 1:05:09 PM
  EXPECT_EQ(AsText8(Cast(Bytes(time), bftTime, bftVarchar)), "1:05:09 PM");
  // Time -1 has no text. Midnight, 0, is a real time and therefore true.
  EXPECT_EQ(Cast(Bytes(int32_t{-1}), bftTime, bftVarchar).Code, 30052);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(int32_t{-1}), bftTime, bftLogical)), 0);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(int32_t{0}), bftTime, bftLogical)), 0xFFFF);
  // A time alone gets the null date in its date part.
  EXPECT_EQ(As<TVLMDateTime>(Cast(Bytes(time), bftTime, bftDateTime)).Date, DATE_IS_NULL);
  // 47109000 exceeds int16's maximum of 32767.
  EXPECT_EQ(Cast(Bytes(time), bftTime, bftSignedInt16).Code, 30051);

  const TVLMDateTime noon{733000, 43200000};
  // 733000 + 43200000 / 86400000 = 733000.5.
  EXPECT_EQ(As<double>(Cast(Bytes(noon), bftDateTime, bftDouble)), 733000.5);
  // One millisecond is about 1.16e-8 of a day, below currency's four decimals, so it vanishes.
  EXPECT_EQ(As<double>(Cast(Bytes(TVLMDateTime{733000, 1}), bftDateTime, bftCurrency)), 733000.0);
  // A null date counts as day 0, so only the time fraction 0.5 remains.
  EXPECT_EQ(As<double>(Cast(Bytes(TVLMDateTime{nullDate, 43200000}), bftDateTime, bftDouble)), 0.5);
  // Time -1 adds no fraction.
  EXPECT_EQ(As<double>(Cast(Bytes(TVLMDateTime{733000, -1}), bftDateTime, bftDouble)), 733000.0);
  EXPECT_EQ(AsText8(Cast(Bytes(TVLMDateTime{day, 21600000}), bftDateTime, bftVarchar)), "3/5/2008 6:00:00 AM");
  // The time is omitted from the text at midnight.
  EXPECT_EQ(AsText8(Cast(Bytes(TVLMDateTime{day, 0}), bftDateTime, bftVarchar)), "3/5/2008");
  EXPECT_EQ(Cast(Bytes(TVLMDateTime{nullDate, -1}), bftDateTime, bftVarchar).Code, 30052);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(TVLMDateTime{nullDate, -1}), bftDateTime, bftLogical)), 0);
  EXPECT_EQ(As<int32_t>(Cast(Bytes(noon), bftDateTime, bftDate)), 733000);
  EXPECT_EQ(As<int32_t>(Cast(Bytes(noon), bftDateTime, bftTime)), 43200000);
  // An integer target takes the date part only.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(noon), bftDateTime, bftSignedInt32)), 733000);
}

TEST(VariantCast, LogicalAndCurrency) {
  const uint16_t odd = 0x0001;
  // A non-canonical true such as 1 still prints as "True".
  EXPECT_EQ(AsText8(Cast(Bytes(odd), bftLogical, bftVarchar)), "True");
  EXPECT_EQ(AsText8(Cast(Bytes(uint16_t{0}), bftLogical, bftChar)), "False");
  // True counts as the number 1, not as the stored word.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(uint16_t{0xFFFF}), bftLogical, bftSignedInt32)), 1);
  EXPECT_EQ(As<double>(Cast(Bytes(odd), bftLogical, bftDouble)), 1.0);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(odd), bftLogical, bftLogical)), 1);  // the bits are copied
  // Logical has no conversion to currency.
  EXPECT_EQ(Cast(Bytes(odd), bftLogical, bftCurrency).Code, 30052);

  EXPECT_EQ(AsText8(Cast(Bytes(1.23456), bftCurrency, bftVarchar)), "1.2346");
  // Ties are rounded to an even last digit: 1.03125 gives 1.0312, while 1.09375 gives 1.0938.
  EXPECT_EQ(AsText8(Cast(Bytes(1.03125), bftCurrency, bftVarchar)), "1.0312");  // halves to even
  EXPECT_EQ(AsText8(Cast(Bytes(1.09375), bftCurrency, bftVarchar)), "1.0938");
  // Trailing zeros are dropped from currency text.
  EXPECT_EQ(AsText8(Cast(Bytes(2.5), bftCurrency, bftVarchar)), "2.5");
  // 1e300 is refused as currency text.
  EXPECT_EQ(Cast(Bytes(1e300), bftCurrency, bftVarchar).Code, 30051);
  // Currency is truncated toward zero for integers: -1.9 gives -1.
  EXPECT_EQ(As<int32_t>(Cast(Bytes(-1.9), bftCurrency, bftSignedInt32)), -1);
  EXPECT_EQ(As<uint16_t>(Cast(Bytes(0.5), bftCurrency, bftLogical)), 0xFFFF);
  EXPECT_EQ(Cast(Bytes(0.5), bftCurrency, bftDate).Code, 30052);
}

// A source shorter than its type is refused, never over-read; a nil source is refused.
TEST(VariantCast, ShortOrMissingSourceFails) {
  // Two bytes are fewer than the four an int32 source needs.
  const std::vector<uint8_t> two = {1, 2};
  EXPECT_EQ(Cast(two, bftSignedInt32, bftSignedInt64).Code, 30051);
  EXPECT_EQ(Cast(two, bftDateTime, bftDate).Code, 30051);
  // Nine bytes are one short of the 10-byte extended size.
  EXPECT_EQ(Cast(std::vector<uint8_t>(9, 0), bftExtended, bftDouble).Code, 30051);
  int32_t size = 0;
  try {
    // A nil source is refused with 30051 even without a source size.
    CastToNewBuffer(nullptr, bftSignedInt32, bftDouble, size);
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30051);
  }
}

// The reference common-type table for the two operand orders, one row per first operand
// (ordinals 0..25, "-" for bftUnknown), and the list of every cell in which the engine differs
// from it, each with its reason. A cell that differs without being listed, or a listed cell
// that no longer differs, fails.
TEST(VariantCast, CommonDataTypeTable) {
  // Reading a cell: row 5 (int8), column 10 (uint16) is 7, so they meet in int32. "-" parses as 0,
  // bftUnknown.
  const char* const reference[BaseFieldTypeCount] = {
      "- - - - - - - - - - - - - - - - - - - - - - - - - -",
      "- 1 2 3 4 1 1 1 1 1 1 1 1 1 1 15 16 17 - 1 2 1 1 - - -",
      "- 2 2 2 4 2 2 2 2 2 2 2 2 2 2 15 16 17 - 1 2 2 2 - - -",
      "- 3 2 3 4 3 3 3 3 3 3 3 3 3 3 15 16 17 - 1 2 3 3 - - -",
      "- 4 4 4 4 4 4 4 4 4 4 4 4 4 4 15 16 17 - 1 2 4 4 - - -",
      "- 1 2 3 4 5 6 7 8 6 7 8 12 13 14 15 16 17 - - - 5 22 - - -",
      "- 1 2 3 4 6 6 7 8 6 7 8 12 13 14 15 16 17 - - - 6 22 - - -",
      "- 1 2 3 4 7 7 7 8 7 7 8 12 13 14 15 16 17 - - - 7 22 - - -",
      "- 1 2 3 4 8 8 8 8 8 8 8 12 13 14 15 16 17 - - - 8 22 - - -",
      "- 1 2 3 4 6 6 7 8 9 10 11 12 13 14 15 16 17 - - - 9 22 - - -",
      "- 1 2 3 4 7 7 7 8 10 10 11 12 13 14 15 16 17 - - - 10 22 - - -",
      "- 1 2 3 4 8 8 8 8 11 11 11 12 13 14 15 16 17 - - - 11 22 - - -",
      "- 1 2 3 4 12 12 12 12 12 12 12 12 13 14 15 16 17 - - - 12 22 - - -",
      "- 1 2 3 4 13 13 13 13 13 13 13 13 13 14 15 16 17 - - - 13 22 - - -",
      "- 1 2 3 4 14 14 14 14 14 14 14 14 14 14 15 16 17 - - - 14 22 - - -",
      "- 15 15 15 15 15 15 15 15 15 15 15 15 15 15 15 17 15 - - - - - - - -",
      "- 16 16 16 16 16 16 16 16 16 16 16 16 16 16 17 16 16 - - - - - - - -",
      "- 17 17 17 17 17 17 17 17 17 17 17 17 17 17 15 16 17 - - - - - - - -",
      "- - - - - - - - - - - - - - - - - - - - - - - - - -",
      "- 1 2 3 4 - - - - - - - - - - - - - - 19 20 - - - - -",
      "- 2 2 4 4 - - - - - - - - - - - - - - 20 20 - - - - -",
      "- 1 2 3 4 5 6 7 8 9 10 11 12 13 14 - - - - - - 21 - - - -",
      "- 1 2 3 4 5 6 7 8 9 10 11 12 13 14 - - - - - - - 22 - - -",
      "- - - - - - - - - - - - - - - - - - - - - - - - - -",
      "- - - - - - - - - - - - - - - - - - - - - - - - - -",
      "- - - - - - - - - - - - - - - - - - - - - - - - - -",
  };
  struct Difference {
    TVLMBaseFieldType First, Second, Engine;
    const char* Reason;
  };
  std::vector<Difference> differences;
  // Reference: currency followed by an integer type meets in the integer type, so that
  // currency 1.5 against the integer 1 was compared as 1 = 1 in that order only, and 1.5 + 1
  // was truncated to an integer. The engine meets them in currency in either order.
  for (int integer = bftSignedInt8; integer <= bftUnsignedInt32; ++integer) {
    // Ordinals 5 to 11 are the seven integer types. The reference puts currency-then-integer in
    // the integer type; the engine uses currency.
    differences.push_back({bftCurrency, static_cast<TVLMBaseFieldType>(integer), bftCurrency,
                            "an amount is never truncated to an integer type by the operand order"});
  }
  std::vector<std::vector<int>> cells;
  for (const char* row : reference) {
    std::istringstream in(row);
    std::vector<int> values;
    for (std::string cell; in >> cell;) values.push_back(cell == "-" ? 0 : std::stoi(cell));
    // Each row must give exactly 26 cells, or the table itself is malformed.
    ASSERT_EQ(values.size(), 26u) << "row " << cells.size();
    cells.push_back(values);
  }
  // nullptr marks a cell that has no listed reason.
  const char* reasons[BaseFieldTypeCount][BaseFieldTypeCount] = {};
  for (const Difference& d : differences) {
    // A listed cell must really differ from the reference, so stale entries in the difference list
    // fail.
    EXPECT_NE(cells[d.First][d.Second], d.Engine) << "listed but not a difference: " << int(d.First) << ", "
                                                  << int(d.Second) << " (" << d.Reason << ")";
    // After this override, cells holds exactly what the engine is expected to return.
    cells[d.First][d.Second] = d.Engine;
    reasons[d.First][d.Second] = d.Reason;
  }
  for (int first = 0; first < BaseFieldTypeCount; ++first) {
    for (int second = 0; second < BaseFieldTypeCount; ++second) {
      EXPECT_EQ(GetCommonDataType(static_cast<TVLMBaseFieldType>(first), static_cast<TVLMBaseFieldType>(second)),
                cells[first][second])
          << first << ", " << second << (reasons[first][second] ? " differs from the reference: " : "")
          << (reasons[first][second] ? reasons[first][second] : "");
    }
  }
  // Ordinal 26 lies past the last type and gives bftUnknown rather than a table read.
  EXPECT_EQ(GetCommonDataType(static_cast<TVLMBaseFieldType>(26), bftChar), bftUnknown);
  // Int8 with uint16 needs int32 in either order, since int16 cannot hold 40000 and uint16 cannot
  // hold negatives.
  EXPECT_EQ(GetCommonDataType(bftSignedInt8, bftUnsignedInt16), bftSignedInt32);
  EXPECT_EQ(GetCommonDataType(bftUnsignedInt16, bftSignedInt8), bftSignedInt32);
  EXPECT_EQ(GetCommonDataType(bftCurrency, bftSignedInt32), bftCurrency);
  EXPECT_EQ(GetCommonDataType(bftSignedInt32, bftCurrency), bftCurrency);
  // Currency with floating-point types keeps the reference, order-dependent cells: a float
  // followed by currency meets in currency, currency followed by a float in the float.
  for (TVLMBaseFieldType floating : {bftSingle, bftDouble, bftExtended}) {
    // Only currency with floating types stays order-dependent: the second operand's type wins.
    EXPECT_EQ(GetCommonDataType(floating, bftCurrency), bftCurrency) << int(floating);
    EXPECT_EQ(GetCommonDataType(bftCurrency, floating), floating) << int(floating);
  }
}

TEST(VariantCast, CommonDataTypeOnAdvancedTypes) {
  struct Case {
    TVLMAdvancedFieldType First, Second, Expected;
  };
  // Order matters in some pairs: autoinc first keeps autoinc, while integer first gives integer.
  // Date with time gives date-time. Double and currency mirror the base table, where the second
  // operand wins.
  const Case cases[] = {
      {aftAutoInc, aftInteger, aftAutoInc},          {aftInteger, aftAutoInc, aftInteger},
      {aftAutoInc, aftAutoIncInteger, aftAutoInc},   {aftBlob, aftBlob, aftUnknown},
      {aftShortint, aftWord, aftInteger},            {aftTimeStamp, aftDate, aftDate},
      {aftDate, aftTime, aftDateTime},               {aftAutoIncLargeint, aftCardinal, aftAutoIncLargeint},
      {aftMemo, aftString, aftString},               {aftFormattedMemo, aftMemo, aftFormattedMemo},
      {aftString, aftWideMemo, aftWideChar},         {aftUnknown, aftInteger, aftUnknown},
      {aftCurrency, aftInteger, aftCurrency},        {aftBoolean, aftByte, aftByte},
      {aftDouble, aftCurrency, aftCurrency},         {aftCurrency, aftDouble, aftDouble},
  };
  for (const Case& c : cases) {
    // Casting to int makes a failing pair print as numbers.
    EXPECT_EQ(GetCommonDataType(c.First, c.Second), c.Expected) << int(c.First) << ", " << int(c.Second);
  }
}
