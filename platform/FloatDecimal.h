// Decimal digits of a floating-point value, rounded the class library's way: the value is first
// written with 18 significant digits, and that decimal text is rounded half away from zero.
// Every number-to-text routine (Format, FloatToStr, CurrToStr) starts here, so that they all
// round alike and none depends on the process locale.
#pragma once

#include <cstdint>
#include <string>

struct TFloatRec {
  // value = 0.Digits * 10^Exponent. Zero has empty Digits and Exponent 0.
  int Exponent = 0;
  bool Negative = false;
  bool Infinite = false;  // Digits empty; Negative tells the sign
  bool NaN = false;
  std::string Digits;  // no trailing zeros
};

// Requires: 1 <= precision <= 18. Keeps at most `precision` significant digits and at most
// `decimals` digits after the decimal point (use a large `decimals` for "no limit").
// A value that rounds to zero gives Digits empty, Exponent 0 and Negative false.
TFloatRec FloatToDecimal(long double value, int precision, int decimals);

// Text of a value in the class library's general format (FloatToStrF with ffGeneral):
// at most `precision` significant digits, no trailing zeros; scientific ("1E20", "1.5E-7",
// exponent with at least `exponentDigits` digits, a sign only when negative) when the decimal
// exponent exceeds the precision or the value is below 0.0001. "INF", "-INF" and "NAN" for the
// special values.
std::string FloatToGeneralText(long double value, int precision, int exponentDigits);

// Fixed format with `decimals` digits after the point (0..18), optional thousands separators.
std::string FloatToFixedText(long double value, int precision, int decimals, bool thousands);
