// The class library's printf-style formatting, type-safe.
//
//   Format("Cannot open file. FileName = %s, Mode = %d", name, mode)
//
// Specifiers: "%" ["-"] [index ":"] ["-"] [width] ["." precision] type, where index, width and
// precision are decimal numbers or "*" (taken from the next argument, which must be an
// integer). Types: d (decimal; precision = minimum digits, zero padded), u (unsigned),
// x (upper-case hexadecimal; precision = minimum digits), s (text or a character; precision =
// at most that many characters), f (fixed, default 2 decimals), e (scientific, default
// 15 significant digits, exponent sign and at least three digits), g (general, default 15
// significant digits), n (fixed with thousands separators, default 2 decimals), m (money,
// "$1,234.50", negatives in parentheses), p (pointer, 16 upper-case hexadecimal digits).
// "%%" is a percent sign. Width pads with blanks on the left, or on the right with "-".
//
// Failure: an argument of the wrong kind for its specifier, or an invalid specifier (an index,
// width or precision above 1000000 included, written or given by "*"), raises
// EConvertError "Format '%s' invalid or incompatible with argument"; a missing argument raises
// EConvertError "No argument for format '%s'" (the format text fills the placeholder).
// Numbers always use the fixed settings: "." decimal point, "," thousands separator.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// One argument of Format: the kinds of the class library's "array of const".
class FormatArg {
 public:
  enum class Kind { Integer, Unsigned, Float, String, Char, Pointer };

  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  FormatArg(T v) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T>) {
      FKind = Kind::Integer;
      FInt = v;
    } else {
      FKind = Kind::Unsigned;
      FUInt = v;
    }
    FBits = sizeof(T) * 8 < 32 ? 32 : sizeof(T) * 8;
  }
  FormatArg(float v) : FKind(Kind::Float), FFloat(v) {}
  FormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
  FormatArg(long double v) : FKind(Kind::Float), FFloat(v) {}
  FormatArg(char v) : FKind(Kind::Char), FChar(v) {}
  FormatArg(const char* v) : FKind(Kind::String), FString(v ? v : "") {}
  FormatArg(const std::string& v) : FKind(Kind::String), FString(v) {}
  FormatArg(std::string_view v) : FKind(Kind::String), FString(v) {}
  FormatArg(const void* v) : FKind(Kind::Pointer), FPointer(v) {}
  FormatArg(bool) = delete;  // the class library refuses booleans for every specifier

  Kind GetKind() const { return FKind; }
  int Bits() const { return FBits; }
  int64_t AsInteger() const { return FInt; }
  uint64_t AsUnsigned() const { return FUInt; }
  long double AsFloat() const { return FFloat; }
  std::string_view AsString() const { return FString; }
  char AsChar() const { return FChar; }
  const void* AsPointer() const { return FPointer; }

 private:
  Kind FKind;
  int FBits = 64;
  union {
    int64_t FInt;
    uint64_t FUInt;
    long double FFloat;
    char FChar;
    const void* FPointer;
  };
  std::string_view FString;
};

// Formats with the arguments in order. See the header comment for the language and errors.
std::string FormatV(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatV(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatV(format, list);
  }
}
