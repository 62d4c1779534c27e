/*
 * Turns text into integers, doubles, Currency values and booleans, and numbers back into text.
 * Integers go through ParseInteger. Floats and currency share ParseDecimal, which splits the text
 * into a sign, significant digits and a power-of-ten shift; DecimalToDouble or DecimalToCurrency
 * then builds the value from those parts. Each Str form calls its Try form and raises through
 * RaiseConvertError on false, each Def form returns its default instead, and the Try forms write
 * the result only on success.
 */
#include "platform/Convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

#include "platform/Collation.h"
#include "platform/FloatDecimal.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

// Stops the exponent from growing further, so a long run of exponent digits cannot overflow
// int64_t; an exponent this large already makes the result overflow or zero.
constexpr int kMaxExponent = 100000;  // exponents are saturated here: far beyond every range

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accumulates in the unsigned type of the same width, so each check sees an overflow before it
// happens. Decimal text must fit T, with one more allowed for a minus sign: for int32_t,
// "-2147483648" gives v 2147483648, which equals the limit, and the unsigned negation wraps it to
// INT32_MIN. Hexadecimal text only has to fit the unsigned width, so "$FFFFFFFF" becomes -1.
template <class T>
bool ParseInteger(std::string_view s, T& result) {
  using U = std::make_unsigned_t<T>;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before any hexadecimal prefix, so "-$10" is -16.
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Fails when nothing follows the blanks, sign or prefix, as for "", "-" or "0x".
  if (i == n) return false;
  U v = 0;
  constexpr U kMax = std::numeric_limits<U>::max();
  // Any character that is not a digit of the base fails, trailing blanks included.
  for (; i < n; ++i) {
    if (hex) {
      const int d = HexDigit(s[i]);
      // Up to kMax >> 4, v * 16 + 15 still fits; past it, the next digit would overflow.
      if (d < 0 || v > (kMax >> 4)) return false;
      v = static_cast<U>(v * 16 + static_cast<U>(d));
    } else {
      if (!IsDigit(s[i])) return false;
      const auto d = static_cast<U>(s[i] - '0');
      if (v > (kMax - d) / 10) return false;
      v = static_cast<U>(v * 10 + d);
    }
  }
  if (!hex) {
    const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (v > limit) return false;
  }
  result = static_cast<T>(negative ? static_cast<U>(0 - v) : v);  // two's complement
  return true;
}

// The float syntax of the header, split into its parts.
struct DecimalText {
  bool Negative = false;
  std::string Digits;      // integer digits then fraction digits, leading zeros removed
  int64_t PointShift = 0;  // value = Digits * 10^PointShift
};

// Blanks are trimmed at both ends, and the rest must match the float syntax whole. Leading zeros
// are dropped from Digits but still counted as fraction digits, so "0.05" gives Digits "5" and a
// shift of -2. At least one digit is needed before the exponent: "5." and ".5" pass, "." and "E5"
// fail.
bool ParseDecimal(std::string_view s, char decimalSeparator, DecimalText& out) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  size_t i = b;
  DecimalText t;
  if (i < e && (s[i] == '+' || s[i] == '-')) t.Negative = s[i++] == '-';
  bool anyDigit = false;
  int64_t fractionDigits = 0;
  auto take = [&](bool fraction) {
    while (i < e && IsDigit(s[i])) {
      anyDigit = true;
      if (!(t.Digits.empty() && s[i] == '0')) t.Digits += s[i];
      if (fraction) ++fractionDigits;
      ++i;
    }
  };
  take(false);
  if (i < e && s[i] == decimalSeparator) {
    ++i;
    take(true);
  }
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < e && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negExp = false;
    if (i < e && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    if (i == e || !IsDigit(s[i])) return false;
    while (i < e && IsDigit(s[i])) {
      if (exponent < kMaxExponent) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (negExp) exponent = -exponent;
  }
  if (i != e) return false;
  // Trailing zeros of the digits move into the shift, so that "0.10" and "0.1" are alike.
  int64_t shift = exponent - fractionDigits;
  while (!t.Digits.empty() && t.Digits.back() == '0') {
    t.Digits.pop_back();
    ++shift;
  }
  t.PointShift = shift;
  out = std::move(t);
  return true;
}

// What FloatToStr writes for the largest finite doubles, 1.79769313486232E308, as digits and
// decimal magnitude. Digit strings without trailing zeros and of one magnitude order as text.
constexpr std::string_view kLargestDoubleDigits = "179769313486232";
constexpr int64_t kLargestDoubleMagnitude = 308;

// An empty Digits means zero and keeps its sign, so "-0" gives -0.0. Beyond 400 either way the
// result is settled without parsing, because every finite nonzero double lies inside that span.
// Otherwise the digits and shift are rebuilt as scientific text, such as "5e-2", for
// std::from_chars.
bool DecimalToDouble(const DecimalText& t, double& value) {
  if (t.Digits.empty()) {
    value = t.Negative ? -0.0 : 0.0;
    return true;
  }
  // Magnitude: the value lies in [10^m, 10^(m+1)).
  const int64_t magnitude = static_cast<int64_t>(t.Digits.size()) - 1 + t.PointShift;
  if (magnitude > 400) return false;
  if (magnitude < -400) {
    value = t.Negative ? -0.0 : 0.0;
    return true;
  }
  std::string text = t.Digits;
  text += 'e';
  text += std::to_string(t.PointShift);
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::scientific);
  // At magnitude 308 the digit strings compare as text in numeric order: "1.79769313486232E308"
  // matches the bound and gives DBL_MAX, while "1.8E308" gives "18", which is greater, and fails.
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude < 0) {
      v = 0;  // underflow
    } else if (magnitude == kLargestDoubleMagnitude && t.Digits <= kLargestDoubleDigits) {
      // FloatToStr rounds the largest doubles up to this text; it reads back as the largest.
      v = std::numeric_limits<double>::max();
    } else {
      return false;  // overflow
    }
  } else if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) {
    return false;
  }
  value = t.Negative ? -v : v;
  return true;
}

// kept counts the digits left of the point once the value is scaled by 10^4; positions past the
// end of Digits are filled with zeros. For "1.23456" (Digits "123456", PointShift -5), kept is 5,
// so v is 12345, and the dropped 6 rounds it to 12346. A tie goes to even: "0.00015" gives v 1
// with a lone dropped 5, so v becomes 2.
bool DecimalToCurrency(const DecimalText& t, int64_t& raw) {
  // scaled = Digits * 10^(PointShift + 4), rounded to an integer, halves to even.
  const int64_t shift = t.PointShift + 4;
  const int64_t count = static_cast<int64_t>(t.Digits.size());
  const int64_t kept = count + shift;  // digits left of the scaled point
  // A negative kept means the scaled value is below 0.1, which rounds to zero.
  if (t.Digits.empty() || kept < 0) {
    raw = 0;
    return true;
  }
  // Twenty or more digits left of the point are at least 10^19, past the int64_t range.
  if (kept > 19) return false;
  unsigned __int128 v = 0;
  for (int64_t k = 0; k < kept; ++k) v = v * 10 + (k < count ? static_cast<unsigned>(t.Digits[k] - '0') : 0u);
  if (kept < count) {
    const int first = t.Digits[static_cast<size_t>(kept)] - '0';
    const bool restNonZero = kept + 1 < count;  // Digits has no trailing zeros
    if (first > 5 || (first == 5 && (restNonZero || (v & 1) != 0))) ++v;
  }
  // The negative side allows one more unit, so raw can reach INT64_MIN; the negation is done in
  // uint64_t so that it wraps there instead of overflowing.
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (t.Negative ? 1 : 0);
  if (v > limit) return false;
  const auto u = static_cast<uint64_t>(v);
  raw = static_cast<int64_t>(t.Negative ? 0 - u : u);
  return true;
}

constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";
constexpr const char* kInvalidFloat = "'%s' is not a valid floating point value";
constexpr const char* kInvalidBoolean = "'%s' is not a valid boolean value";

}  // namespace

const TFormatSettings& FormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

// Scales in long double and rounds with std::nearbyint, which uses the current rounding mode. The
// bound 2^63 is exact, so the check keeps the cast to int64_t within range.
Currency Currency::FromDouble(double value) {
  if (!std::isfinite(value)) throw EInvalidOp();
  const long double scaled = std::nearbyint(static_cast<long double>(value) * Scale);
  // 2^63 is exactly representable; the range is [-2^63, 2^63).
  constexpr long double kLimit = 9223372036854775808.0L;
  if (scaled >= kLimit || scaled < -kLimit) throw EInvalidOp();
  return Currency(static_cast<int64_t>(scaled));
}

// Limiting the magnitude to INT64_MAX / 10000 keeps value * Scale inside int64_t.
Currency Currency::FromInt(int64_t value) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / Scale;
  if (value > kMax || value < -kMax) throw EIntOverflow();
  return Currency(value * Scale);
}

void RaiseConvertError(const char* format, std::string_view text) {
  throw EConvertError(Format(format, text));
}

bool TryStrToInt(std::string_view s, int32_t& value) { return ParseInteger(s, value); }
bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInteger(s, value); }

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) RaiseConvertError(kInvalidInteger, s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) RaiseConvertError(kInvalidInteger, s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t defaultValue) {
  int32_t v;
  return TryStrToInt(s, v) ? v : defaultValue;
}

int64_t StrToInt64Def(std::string_view s, int64_t defaultValue) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator) {
  DecimalText t;
  double v;
  if (!ParseDecimal(s, decimalSeparator, t) || !DecimalToDouble(t, v)) return false;
  value = v;
  return true;
}

bool TryStrToFloat(std::string_view s, double& value) {
  return TryStrToFloat(s, value, FormatSettings().DecimalSeparator);
}

double StrToFloat(std::string_view s, char decimalSeparator) {
  double v;
  if (!TryStrToFloat(s, v, decimalSeparator)) RaiseConvertError(kInvalidFloat, s);
  return v;
}

double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings().DecimalSeparator); }

// Rounds directly from the decimal digits, never through a double.
bool TryStrToCurr(std::string_view s, Currency& value) {
  DecimalText t;
  int64_t raw;
  if (!ParseDecimal(s, FormatSettings().DecimalSeparator, t) || !DecimalToCurrency(t, raw)) return false;
  value = Currency::FromRaw(raw);
  return true;
}

Currency StrToCurr(std::string_view s) {
  Currency v;
  if (!TryStrToCurr(s, v)) RaiseConvertError(kInvalidFloat, s);
  return v;
}

// A number is tried first, so any float text counts: "0.5" is true and "0" is false. Only after
// that are TrueBoolStr and FalseBoolStr compared, with case ignored.
bool TryStrToBool(std::string_view s, bool& value) {
  double number;
  if (TryStrToFloat(s, number)) {
    value = number != 0;
    return true;
  }
  if (AnsiSameText(s, FormatSettings().TrueBoolStr)) {
    value = true;
    return true;
  }
  if (AnsiSameText(s, FormatSettings().FalseBoolStr)) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) RaiseConvertError(kInvalidBoolean, s);
  return v;
}

std::string IntToStr(int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string UIntToStr(uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// The cast to uint64_t gives a negative value its two's complement, so -1 prints as sixteen F's.
// Padding only ever adds zeros: IntToHex(255, 4) is "00FF", and a digits value at or below the
// length adds nothing.
std::string IntToHex(int64_t value, int digits) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(value), 16);
  std::string hex(buf, res.ptr);
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  if (digits > 32) digits = 32;
  if (static_cast<int>(hex.size()) < digits) hex.insert(0, static_cast<size_t>(digits) - hex.size(), '0');
  return hex;
}

std::string FloatToStr(long double value) { return FloatToGeneralText(value, 15, 0); }

// Negating in uint64_t keeps INT64_MIN representable. The fraction is padded to four digits before
// trailing zeros are removed, so raw 12500 gives "1.25" and raw -5 gives "-0.0005".
std::string CurrToStr(Currency value) {
  const int64_t raw = value.Raw();
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string out = raw < 0 ? "-" : "";
  out += std::to_string(magnitude / Currency::Scale);
  uint64_t fraction = magnitude % Currency::Scale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    out += FormatSettings().DecimalSeparator;
    out += digits;
  }
  return out;
}

std::string BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? FormatSettings().TrueBoolStr : FormatSettings().FalseBoolStr;
  return b ? "-1" : "0";
}
