/*
 * Turns a floating-point value into a TFloatRec of rounded decimal digits, then builds general and
 * fixed text from that record without using the locale. FloatToDecimal prints the magnitude with
 * 18 significant digits, rounds that decimal text and strips trailing zeros. FloatToGeneralText
 * and FloatToFixedText each call it once, place Digits around a decimal point by Exponent, and use
 * SpecialText for NaN and infinities.
 */
#include "platform/FloatDecimal.h"

#include <charconv>
#include <algorithm>
#include <cmath>

namespace {

// Writes `digits` with a thousands separator every three digits from the right.
std::string GroupThousands(const std::string& digits) {
  // A comma goes before each digit that has a multiple of three digits after it, so "1234567" (n =
  // 7) gets commas before indices 1 and 4: "1,234,567"; it is always a comma, whatever the locale.
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SpecialText(const TFloatRec& rec) {
  if (rec.NaN) return "NAN";
  return rec.Negative ? "-INF" : "INF";
}

}  // namespace

TFloatRec FloatToDecimal(long double value, int precision, int decimals) {
  TFloatRec rec;
  if (std::isnan(value)) {
    rec.NaN = true;
    return rec;
  }
  rec.Negative = std::signbit(value);
  if (std::isinf(value)) {
    rec.Infinite = true;
    return rec;
  }
  if (value == 0) {
    rec.Negative = false;
    return rec;
  }
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;

  // 18 significant digits: d.ddddddddddddddddde[+-]x
  char buf[64];
  // Scientific form with 17 digits after the point gives 18 significant digits; the magnitude is
  // printed, so the text has no sign.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  std::string text(buf, res.ptr);
  const size_t ePos = text.find('e');
  int exp10 = 0;
  // from_chars accepts a leading '-' but not '+', so a '+' after the 'e' is stepped over.
  std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exp10);
  std::string digits;
  for (size_t i = 0; i < ePos; ++i)
    if (text[i] != '.') digits += text[i];
  // For 123.45, exp10 = 2 gives Exponent 3, that is 0.12345 * 10^3.
  int exponent = exp10 + 1;  // value = 0.digits * 10^exponent

  // Keep n digits, rounding half away from zero on the decimal text.
  long keep = precision;
  // Exponent + decimals is the number of digits that reach the last allowed decimal place, e.g.
  // 123.456 with decimals 1 keeps 4 digits.
  if (static_cast<long>(exponent) + decimals < keep) keep = static_cast<long>(exponent) + decimals;
  if (keep < 0) {
    rec.Negative = false;
    return rec;
  }
  const size_t n = static_cast<size_t>(keep);
  // With keep 0 only the first digit decides: 0.006 with decimals 2 has Exponent -2 and keep 0,
  // and its '6' rounds up to Digits "1" with Exponent -1 (0.01), while 0.004 keeps nothing and
  // becomes zero.
  if (n < digits.size()) {
    const bool up = digits[n] >= '5';
    digits.resize(n);
    // Trailing 9s become 0 and the first other digit is raised; 9.96 at precision 2 keeps "99",
    // which carries to "1" with Exponent 2, that is 10.
    if (up) {
      size_t i = n;
      while (i > 0 && digits[i - 1] == '9') {
        digits[i - 1] = '0';
        --i;
      }
      if (i == 0) {
        digits.assign(1, '1');  // every kept digit was 9: 0.999.. becomes 0.1 * 10
        ++exponent;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) {
    rec.Negative = false;
    return rec;
  }
  rec.Digits = digits;
  rec.Exponent = exponent;
  return rec;
}

std::string FloatToGeneralText(long double value, int precision, int exponentDigits) {
  const TFloatRec rec = FloatToDecimal(value, precision, 9999);
  if (rec.NaN || rec.Infinite) return SpecialText(rec);
  if (rec.Digits.empty()) return "0";
  std::string out = rec.Negative ? "-" : "";
  const int e = rec.Exponent;
  const int n = static_cast<int>(rec.Digits.size());
  // e above precision means more integer digits than the precision shows; e < -3 means below
  // 0.0001 (0.0001 is 0.1 * 10^-3 and stays "0.0001", 0.00001 gives "1E-5").
  if (e > precision || e < -3) {
    out += rec.Digits[0];
    if (n > 1) {
      out += '.';
      out += rec.Digits.substr(1);
    }
    out += 'E';
    int x = e - 1;
    if (x < 0) {
      out += '-';
      x = -x;
    }
    std::string xs = std::to_string(x);
    if (static_cast<int>(xs.size()) < exponentDigits) xs.insert(0, exponentDigits - xs.size(), '0');
    out += xs;
    return out;
  }
  if (e <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e), '0');
    out += rec.Digits;
  } else if (e >= n) {
    out += rec.Digits;
    out.append(static_cast<size_t>(e - n), '0');
  } else {
    out += rec.Digits.substr(0, static_cast<size_t>(e));
    out += '.';
    out += rec.Digits.substr(static_cast<size_t>(e));
  }
  return out;
}

std::string FloatToFixedText(long double value, int precision, int decimals, bool thousands) {
  const TFloatRec rec = FloatToDecimal(value, precision, decimals);
  if (rec.NaN || rec.Infinite) return SpecialText(rec);
  // A value too large for the precision is written in general form, as the class library does.
  if (rec.Exponent > precision) return FloatToGeneralText(value, precision, 0);
  std::string intPart;
  std::string fracPart;
  const int e = rec.Exponent;
  const int n = static_cast<int>(rec.Digits.size());
  if (e <= 0) {
    intPart = "0";
  } else {
    intPart = rec.Digits.substr(0, static_cast<size_t>(std::min(e, n)));
    if (e > n) intPart.append(static_cast<size_t>(e - n), '0');
  }
  // Digits[e + i] is the digit at the i-th decimal place, and indices outside Digits are zeros:
  // 0.05 with decimals 3 has Digits "5" and e = -1, and indices -1, 0, 1 give "050".
  for (int i = 0; i < decimals; ++i) {
    const int idx = e + i;  // digit index of the i-th decimal
    fracPart += (idx >= 0 && idx < n) ? rec.Digits[static_cast<size_t>(idx)] : '0';
  }
  std::string out = rec.Negative ? "-" : "";
  out += thousands ? GroupThousands(intPart) : intPart;
  if (decimals > 0) {
    out += '.';
    out += fracPart;
  }
  return out;
}
