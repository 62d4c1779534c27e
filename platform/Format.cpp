/*
 * Formats arguments the class library's way: plain text is copied, "%%" gives one '%', and each
 * other '%' starts a specifier with an optional index, '-', width and precision, then a type
 * letter. A Formatter serves one FormatV call: Run walks the format, Specifier parses and pads one
 * specifier, and Convert and ConvertFloat turn the next argument into text. Floats go through
 * FloatDecimal.h, so they round as FloatToStr does. A bad specifier or an argument of the wrong
 * kind raises EConvertError through Invalid, and running out of arguments raises it through
 * Missing; both messages quote the whole format.
 */
#include "platform/Format.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/FloatDecimal.h"
#include "platform/SysUtils.h"

namespace {

// The largest index, width or precision a specifier may give.
constexpr long kMaxNumber = 1000000;

class Formatter {
 public:
  Formatter(std::string_view format, std::span<const FormatArg> args) : FFormat(format), FArgs(args) {}

  std::string Run() {
    size_t i = 0;
    while (i < FFormat.size()) {
      const char c = FFormat[i];
      if (c != '%') {
        FOut += c;
        ++i;
        continue;
      }
      ++i;
      if (i < FFormat.size() && FFormat[i] == '%') {
        FOut += '%';
        ++i;
        continue;
      }
      i = Specifier(i);
    }
    return FOut;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(FFormat) + "' invalid or incompatible with argument");
  }
  [[noreturn]] void Missing() const {
    throw EConvertError("No argument for format '" + std::string(FFormat) + "'");
  }

  // FNext moves forward only here, and an index specifier resets it, so "%1:s %s" takes arguments
  // 1 and then 2.
  const FormatArg& NextArg() {
    if (FNext >= FArgs.size()) Missing();
    return FArgs[FNext++];
  }

  // A number or "*" at position i; -1 when there is none. A number above kMaxNumber, written
  // or taken from an argument, is invalid: it would only ask for an enormous string. A
  // negative argument is returned as it is (no padding, no precision).
  long Number(size_t& i) {
    if (i < FFormat.size() && FFormat[i] == '*') {
      ++i;
      const FormatArg& a = NextArg();
      if (a.GetKind() == FormatArg::Kind::Integer) {
        if (a.AsInteger() > kMaxNumber) Invalid();
        return static_cast<long>(a.AsInteger());
      }
      if (a.GetKind() == FormatArg::Kind::Unsigned) {
        if (a.AsUnsigned() > static_cast<uint64_t>(kMaxNumber)) Invalid();
        return static_cast<long>(a.AsUnsigned());
      }
      Invalid();
    }
    long n = -1;
    while (i < FFormat.size() && FFormat[i] >= '0' && FFormat[i] <= '9') {
      // The limit is checked after each digit, so a long run of digits cannot overflow n:
      // "%1000001d" is invalid.
      n = (n < 0 ? 0 : n) * 10 + (FFormat[i] - '0');
      if (n > kMaxNumber) Invalid();
      ++i;
    }
    return n;
  }

  size_t Specifier(size_t i) {
    bool left = false;
    if (i < FFormat.size() && FFormat[i] == '-') {
      left = true;
      ++i;
    }
    long width = Number(i);
    // The index may also come from '*', as in "%*:d", and a '-' may follow the colon.
    if (i < FFormat.size() && FFormat[i] == ':') {  // the number was an argument index
      if (width < 0) Invalid();
      FNext = static_cast<size_t>(width);
      ++i;
      if (i < FFormat.size() && FFormat[i] == '-') {
        left = true;
        ++i;
      }
      width = Number(i);
    }
    long precision = -1;
    if (i < FFormat.size() && FFormat[i] == '.') {
      ++i;
      precision = Number(i);
      // A '.' with no digits, or a negative '*' argument, gives precision 0, which empties %s and
      // leaves %f with no decimals.
      if (precision < 0) precision = 0;
    }
    if (i >= FFormat.size()) Invalid();
    // OR-ing 0x20 turns an ASCII upper-case letter into lower case ('D', 0x44, becomes 'd', 0x64),
    // so each type letter is accepted in either case.
    const char type = static_cast<char>(FFormat[i] | 0x20);  // case-insensitive type letter
    ++i;
    std::string text = Convert(type, precision);
    // Width only pads with spaces and never cuts: "%5d" of 42 gives "   42" and "%-5d" gives "42
    // ".
    if (width > 0 && static_cast<size_t>(width) > text.size()) {
      const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    FOut += text;
    return i;
  }

  static std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
  }

  static std::string MinDigits(std::string digits, long precision) {
    if (precision > 0 && static_cast<size_t>(precision) > digits.size())
      digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    return digits;
  }

  // The unsigned bit pattern of an integer argument in its own width.
  static uint64_t Pattern(const FormatArg& a) {
    if (a.GetKind() == FormatArg::Kind::Unsigned) return a.AsUnsigned();
    const uint64_t v = static_cast<uint64_t>(a.AsInteger());
    // A negative integer of 32 bits or fewer is masked to 32 bits: an int32 -1 prints as
    // "FFFFFFFF" with %x and "4294967295" with %u.
    return a.Bits() <= 32 ? (v & 0xFFFFFFFFull) : v;
  }

  std::string Convert(char type, long precision) {
    switch (type) {
      case 'd': {
        const FormatArg& a = NextArg();
        if (a.GetKind() == FormatArg::Kind::Unsigned) return MinDigits(std::to_string(a.AsUnsigned()), precision);
        if (a.GetKind() != FormatArg::Kind::Integer) Invalid();
        const int64_t v = a.AsInteger();
        // Negating in uint64_t keeps INT64_MIN from overflowing; precision zeros go in before the
        // sign, so "%.3d" of -5 gives "-005".
        const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        std::string text = MinDigits(std::to_string(mag), precision);
        if (v < 0) text.insert(text.begin(), '-');
        return text;
      }
      case 'u': {
        const FormatArg& a = NextArg();
        if (a.GetKind() != FormatArg::Kind::Integer && a.GetKind() != FormatArg::Kind::Unsigned) Invalid();
        return MinDigits(std::to_string(Pattern(a)), precision);
      }
      case 'x': {
        const FormatArg& a = NextArg();
        if (a.GetKind() != FormatArg::Kind::Integer && a.GetKind() != FormatArg::Kind::Unsigned) Invalid();
        return MinDigits(Hex(Pattern(a)), precision);
      }
      case 'p': {
        const FormatArg& a = NextArg();
        if (a.GetKind() != FormatArg::Kind::Pointer) Invalid();
        // The precision is not used here: a pointer always has at least 16 hexadecimal digits.
        return MinDigits(Hex(reinterpret_cast<uintptr_t>(a.AsPointer())), 16);
      }
      case 's': {
        const FormatArg& a = NextArg();
        std::string s;
        if (a.GetKind() == FormatArg::Kind::String)
          s = std::string(a.AsString());
        else if (a.GetKind() == FormatArg::Kind::Char)
          s = std::string(1, a.AsChar());
        else
          Invalid();
        // Precision cuts a string: "%.3s" of "abcdef" gives "abc".
        if (precision >= 0 && static_cast<size_t>(precision) < s.size()) s.resize(static_cast<size_t>(precision));
        return s;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g':
        return ConvertFloat(type, precision);
      default:
        Invalid();
    }
  }

  std::string ConvertFloat(char type, long precision) {
    const FormatArg& a = NextArg();
    if (a.GetKind() != FormatArg::Kind::Float) Invalid();
    const long double v = a.AsFloat();
    switch (type) {
      case 'f':
        // Without a precision, f, n and m show 2 decimals (at most 18), with up to 18 significant
        // digits.
        return FloatToFixedText(v, 18, static_cast<int>(precision < 0 ? 2 : std::min(precision, 18L)), false);
      case 'n':
        return FloatToFixedText(v, 18, static_cast<int>(precision < 0 ? 2 : std::min(precision, 18L)), true);
      case 'm': {
        const int decimals = static_cast<int>(precision < 0 ? 2 : std::min(precision, 18L));
        std::string s = FloatToFixedText(v, 18, decimals, true);
        // A negative amount goes in parentheses without its sign: -1234.5 gives "($1,234.50)".
        if (!s.empty() && s[0] == '-') return "($" + s.substr(1) + ")";
        return "$" + s;
      }
      case 'e':
        return Scientific(v, static_cast<int>(precision < 0 ? 15 : std::clamp(precision, 1L, 18L)));
      default:
        return FloatToGeneralText(v, static_cast<int>(precision < 0 ? 15 : std::clamp(precision, 1L, 18L)), 0);
    }
  }

  static std::string Scientific(long double v, int precision) {
    const TFloatRec rec = FloatToDecimal(v, precision, 9999);
    if (rec.NaN) return "NAN";
    if (rec.Infinite) return rec.Negative ? "-INF" : "INF";
    std::string digits = rec.Digits.empty() ? "0" : rec.Digits;
    // Digits are padded to exactly precision digits and the exponent to three with a sign: 1.5 at
    // precision 3 gives "1.50E+000".
    digits.resize(static_cast<size_t>(precision), '0');
    std::string out = rec.Negative ? "-" : "";
    out += digits[0];
    if (precision > 1) {
      out += '.';
      out += digits.substr(1);
    }
    int x = rec.Digits.empty() ? 0 : rec.Exponent - 1;
    out += x < 0 ? "E-" : "E+";
    if (x < 0) x = -x;
    std::string xs = std::to_string(x);
    if (xs.size() < 3) xs.insert(0, 3 - xs.size(), '0');
    return out + xs;
  }

  std::string_view FFormat;
  std::span<const FormatArg> FArgs;
  size_t FNext = 0;
  std::string FOut;
};

}  // namespace

std::string FormatV(std::string_view format, std::span<const FormatArg> args) {
  return Formatter(format, args).Run();
}
