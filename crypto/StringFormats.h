// Text formats: raw bytes to printable text and back, and their registry by number.
//
// A format is a class whose operations are all class operations; a format "class" is the one
// shared constant object of that type, and TStringFormatClass points to it. Never create one.
//
//   number  class                   name
//   1       TStringFormat           "copy Input to Output"  (bytes copied both ways)
//   16      TStringFormat_HEX       "Hexadecimal"
//   1016    TStringFormat_HEXL      "Hexadecimal lowercase"
//   4196    TStringFormat_MIME64    "MIME Base 64"          (the default format; 0x1064)
//   21845   TStringFormat_UU        "UU Coding"
//   22616   TStringFormat_XX        "XX Coding"
//
// Direction: `StrTo` turns raw bytes into the format's text; `ToStr` turns the format's text back
// into bytes. StrToFormat / FormatToStr are the checked entry points; they raise EStringFormat
// "String Format "%d" not exists." for an unknown number and "Input is not an valid %s Format."
// for text that fails IsValid (or, for UU and XX, announces a bad line length).
//
// Text tolerated by decoding (see each class): separators and line breaks between symbols are
// skipped. Decoded lengths are always computed from the symbols actually decoded.
//
// The registry and the default format are process-wide and unguarded: set them up before
// threads use them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/CryptoErrors.h"

inline constexpr int32_t fmtNONE = 0;
inline constexpr int32_t fmtCOPY = 1;
inline constexpr int32_t fmtHEX = 16;
inline constexpr int32_t fmtHEXL = 1016;
inline constexpr int32_t fmtMIME64 = 4196;
inline constexpr int32_t fmtUU = 21845;
inline constexpr int32_t fmtXX = 22616;
inline constexpr int32_t fmtDEFAULT = -1;

class TStringFormat {
 public:
  virtual ~TStringFormat() = default;
  TStringFormat(const TStringFormat&) = delete;
  TStringFormat& operator=(const TStringFormat&) = delete;

  // The shared object of this class.
  static const TStringFormat* Class();
  virtual const char* ClassName() const { return "TStringFormat"; }

  // Format text -> bytes. Requires: value points to len >= 0 bytes. Does not check IsValid.
  virtual std::string ToStr(const void* value, int32_t len) const;
  // Bytes -> format text. Requires: value points to len >= 0 bytes.
  virtual std::string StrTo(const void* value, int32_t len) const;
  virtual std::string Name() const;
  virtual int32_t Format() const { return fmtCOPY; }
  // Whether the input is acceptable: text for decoding when toStr is set, bytes for encoding
  // otherwise.
  virtual bool IsValid(const void* value, int32_t len, bool toStr) const;

 protected:
  TStringFormat() = default;
};

using TStringFormatClass = const TStringFormat*;

// Hexadecimal, upper-case digits. Decoding takes digits without regard to case; "X"/"x"/"$"
// (the first one seen) restarts the output, later ones are skipped, any other character of the
// table is skipped; a trailing odd digit is dropped. Text must consist of table characters.
class TStringFormat_HEX : public TStringFormat {
 public:
  static const TStringFormat* Class();
  const char* ClassName() const override { return "TStringFormat_HEX"; }
  std::string ToStr(const void* value, int32_t len) const override;
  std::string StrTo(const void* value, int32_t len) const override;
  std::string Name() const override;
  int32_t Format() const override { return fmtHEX; }
  bool IsValid(const void* value, int32_t len, bool toStr) const override;
  // The first 16 characters are the digits, then the two prefix characters, then the tolerated
  // characters.
  virtual std::string_view CharTable() const;

 protected:
  TStringFormat_HEX() = default;
};

// Hexadecimal, lower-case digits.
class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  static const TStringFormat* Class();
  const char* ClassName() const override { return "TStringFormat_HEXL"; }
  std::string Name() const override;
  int32_t Format() const override { return fmtHEXL; }
  std::string_view CharTable() const override;

 protected:
  TStringFormat_HEXL() = default;
};

// Base64 (RFC 4648 / RFC 2045 alphabet), "=" padding, no line breaks on output. Decoding skips
// tolerated characters (blanks, line breaks, ...) without counting them; the output length is
// the number of bytes the symbols carry.
class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  static const TStringFormat* Class();
  const char* ClassName() const override { return "TStringFormat_MIME64"; }
  std::string ToStr(const void* value, int32_t len) const override;
  std::string StrTo(const void* value, int32_t len) const override;
  std::string Name() const override;
  int32_t Format() const override { return fmtMIME64; }
  std::string_view CharTable() const override;

 protected:
  TStringFormat_MIME64() = default;
};

// UU coding: lines of at most 45 bytes, each a count character then 4 symbols per 3 bytes; the
// lines follow each other without line breaks. Decoding raises EStringFormat for a count
// character outside 0..45.
class TStringFormat_UU : public TStringFormat {
 public:
  static const TStringFormat* Class();
  const char* ClassName() const override { return "TStringFormat_UU"; }
  std::string ToStr(const void* value, int32_t len) const override;
  std::string StrTo(const void* value, int32_t len) const override;
  std::string Name() const override;
  int32_t Format() const override { return fmtUU; }
  bool IsValid(const void* value, int32_t len, bool toStr) const override;
  // The first 64 characters are the symbols, the rest are tolerated characters.
  virtual std::string_view CharTable() const;

 protected:
  TStringFormat_UU() = default;
};

// XX coding: UU coding with its own alphabet.
class TStringFormat_XX : public TStringFormat_UU {
 public:
  static const TStringFormat* Class();
  const char* ClassName() const override { return "TStringFormat_XX"; }
  std::string Name() const override;
  int32_t Format() const override { return fmtXX; }
  std::string_view CharTable() const override;

 protected:
  TStringFormat_XX() = default;
};

// The registered class with that number (fmtDEFAULT: the default number); null when none.
TStringFormatClass StringFormat(int32_t format);
int32_t DefaultStringFormat();
// -1 or a number with no registered class selects fmtMIME64.
void SetDefaultStringFormat(int32_t format);

// Bytes -> text in `format`. No value, format 0 or a length of 0 give "" (len < 0: up to the
// first zero byte). Raises EStringFormat for an unknown format or rejected input.
std::string StrToFormat(const void* value, int32_t len, int32_t format);
// Text in `format` -> bytes; same rules, with the decoding check.
std::string FormatToStr(const void* value, int32_t len, int32_t format);
// Decodes from one format and encodes in the other. Equal numbers copy the input; either number
// 0 gives "".
std::string ConvertFormat(const void* value, int32_t len, int32_t fromFormat, int32_t toFormat);

inline std::string StrToFormat(std::string_view value, int32_t format) {
  return StrToFormat(value.data(), static_cast<int32_t>(value.size()), format);
}
inline std::string FormatToStr(std::string_view value, int32_t format) {
  return FormatToStr(value.data(), static_cast<int32_t>(value.size()), format);
}

// Whether the text is valid input for decoding (IsValidFormat) or the bytes for encoding
// (IsValidString). No value or a length of 0: true; unknown format: false.
bool IsValidFormat(const void* value, int32_t len, int32_t format);
bool IsValidString(const void* value, int32_t len, int32_t format);

// Enters the classes in order: null entries and classes whose Format is -1 are skipped; a class
// with the number of a registered one takes its place, otherwise it is appended.
void RegisterStringFormats(std::span<const TStringFormatClass> classes);
// The registered classes with their names, in registry order.
std::vector<std::pair<std::string, TStringFormatClass>> GetStringFormats();
