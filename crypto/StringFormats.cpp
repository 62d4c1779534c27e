/*
 * Implements the text formats. Each format is one function-local static object, found through a
 * process-wide registry that starts with the six built-in classes and a default of fmtMIME64. The
 * entry points resolve the number (fmtDEFAULT through the default) and measure zero-terminated
 * input when the length is negative. They then run the class's IsValid check, followed by StrTo
 * (bytes to text) or ToStr (text to bytes). HEXL, MIME64 and XX change behaviour mostly by
 * overriding CharTable, whose first characters are the symbols and whose rest are tolerated
 * separators.
 */
#include "crypto/StringFormats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Format.h"

namespace {

// Whole character tables: symbols first, then prefix and tolerated characters.
constexpr std::string_view kHexTable =
    "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
constexpr std::string_view kHexLTable =
    "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";
constexpr std::string_view kMIME64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    "= $()[]{},;:-_\\*\"'\t\n\r";
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    " \t\n\r";
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    " \"()[]'\t\n\r";

// Hex decoding looks only at the first 18 table characters: 16 digits, then the two prefix
// characters.
constexpr int kHexPrefixFirst = 16;  // positions 16 and 17: "X" and "$"
constexpr int kHexSymbols = 18;
constexpr int kMIME64Pad = 64;       // position of "="
// The count character is the symbol at the line's byte count, so a full line starts with
// symbols[45].
constexpr int kUULineBytes = 45;

// Position of c in the first `limit` characters of the table, or -1.
int Position(std::string_view table, size_t limit, char c) {
  // substr clamps a limit past the end, so limit only narrows the search to the leading symbols.
  const size_t p = table.substr(0, limit).find(c);
  return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A negative length becomes empty text rather than a huge size_t.
std::string_view AsText(const void* value, int32_t len) {
  return {static_cast<const char*>(value), static_cast<size_t>(std::max<int32_t>(len, 0))};
}

bool AllInTable(std::string_view table, std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return table.find(c) != std::string_view::npos; });
}

// Encodes 3 bytes as 4 symbols of a 64-character alphabet, most significant bits first.
void EncodeGroup(std::string_view symbols, const uint8_t* b, std::string& out) {
  // Example: bytes 0x41, 0, 0 give v = 0x410000, whose four 6-bit fields are 16, 16, 0, 0, so
  // MIME64 writes "QQAA".
  const uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
  out += symbols[(v >> 18) & 63];
  out += symbols[(v >> 12) & 63];
  out += symbols[(v >> 6) & 63];
  out += symbols[v & 63];
}

// Appends the first take bytes of a 24-bit group, high byte first; callers pass 1 to 3.
void AppendGroupBytes(uint32_t v, size_t take, std::string& out) {
  const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, take);
}

// StringFormat scans Classes in order and stops at the first match; registration replaces an entry
// with the same number, so each number appears once.
struct Registry {
  std::vector<TStringFormatClass> Classes;
  int32_t Default = fmtMIME64;
  Registry()
      : Classes{TStringFormat::Class(),        TStringFormat_HEX::Class(),
                TStringFormat_HEXL::Class(),   TStringFormat_MIME64::Class(),
                TStringFormat_UU::Class(),     TStringFormat_XX::Class()} {}
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Raises EStringFormat naming the number when no class is registered for it; fmtDEFAULT resolves
// through the default first.
TStringFormatClass CheckedFormat(int32_t format) {
  TStringFormatClass cls = StringFormat(format);
  if (cls == nullptr) throw EStringFormat(Format(sStringFormatExists, format));
  return cls;
}

// Clamped so that a very long zero-terminated input still fits the int32_t lengths used
// throughout.
int32_t MeasureZeroTerminated(const void* value) {
  const size_t n = std::strlen(static_cast<const char*>(value));
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

}  // namespace

// ---- TStringFormat: copy --------------------------------------------------------------------

const TStringFormat* TStringFormat::Class() {
  // Function-local static: built on the first call and shared by every caller.
  static const TStringFormat instance;
  return &instance;
}

std::string TStringFormat::ToStr(const void* value, int32_t len) const {
  return std::string(AsText(value, len));
}

std::string TStringFormat::StrTo(const void* value, int32_t len) const {
  return std::string(AsText(value, len));
}

std::string TStringFormat::Name() const { return sFMT_COPY; }

bool TStringFormat::IsValid(const void*, int32_t, bool) const { return true; }

// ---- Hexadecimal ----------------------------------------------------------------------------

const TStringFormat* TStringFormat_HEX::Class() {
  static const TStringFormat_HEX instance;
  return &instance;
}

std::string_view TStringFormat_HEX::CharTable() const { return kHexTable; }
std::string TStringFormat_HEX::Name() const { return sFMT_HEX; }

// Each byte becomes two digits from the first 16 table characters, high nibble first: 0xA5 gives
// "A5" for HEX and "a5" for HEXL.
std::string TStringFormat_HEX::StrTo(const void* value, int32_t len) const {
  const std::string_view table = CharTable();
  const auto* p = static_cast<const uint8_t*>(value);
  std::string out;
  out.reserve(static_cast<size_t>(std::max<int32_t>(len, 0)) * 2);
  for (int32_t i = 0; i < len; ++i) {
    out += table[p[i] >> 4];
    out += table[p[i] & 15];
  }
  return out;
}

std::string TStringFormat_HEX::ToStr(const void* value, int32_t len) const {
  // Upper-casing the first 18 table characters lets HEX and HEXL share one decoder. Because the
  // input is upper-cased too, digit case does not matter.
  char upperTable[kHexSymbols];
  const std::string_view table = CharTable();
  for (int i = 0; i < kHexSymbols; ++i) upperTable[i] = UpperAscii(table[static_cast<size_t>(i)]);
  const std::string_view symbols(upperTable, kHexSymbols);

  std::string out;
  out.reserve(static_cast<size_t>(std::max<int32_t>(len, 0)) / 2);
  bool prefixSeen = false;
  int high = -1;  // pending high nibble
  for (char c : AsText(value, len)) {
    const int v = Position(symbols, kHexSymbols, UpperAscii(c));
    if (v < 0) continue;
    // Positions 16 and 17 are prefix characters. The first one discards everything decoded so far,
    // including a pending nibble, so "12X34" decodes to the single byte 0x34.
    if (v >= kHexPrefixFirst) {
      if (!prefixSeen) {
        prefixSeen = true;
        out.clear();
        high = -1;
      }
      continue;
    }
    // A digit still pending at the end is dropped: "ABC" gives the single byte 0xAB.
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>((high << 4) | v);
      high = -1;
    }
  }
  return out;
}

bool TStringFormat_HEX::IsValid(const void* value, int32_t len, bool toStr) const {
  // Any bytes can be encoded. Text must consist only of table characters, and MIME64 inherits this
  // check with its own table.
  if (!toStr) return true;
  return AllInTable(CharTable(), AsText(value, len));
}

const TStringFormat* TStringFormat_HEXL::Class() {
  static const TStringFormat_HEXL instance;
  return &instance;
}

std::string_view TStringFormat_HEXL::CharTable() const { return kHexLTable; }
std::string TStringFormat_HEXL::Name() const { return sFMT_HEXL; }

// ---- Base64 ---------------------------------------------------------------------------------

const TStringFormat* TStringFormat_MIME64::Class() {
  static const TStringFormat_MIME64 instance;
  return &instance;
}

std::string_view TStringFormat_MIME64::CharTable() const { return kMIME64Table; }
std::string TStringFormat_MIME64::Name() const { return sFMT_MIME64; }

std::string TStringFormat_MIME64::StrTo(const void* value, int32_t len) const {
  const std::string_view symbols = CharTable().substr(0, 64);
  const auto* p = static_cast<const uint8_t*>(value);
  const size_t n = static_cast<size_t>(std::max<int32_t>(len, 0));
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) EncodeGroup(symbols, p + i, out);
  // The remaining 1 or 2 bytes are zero-filled into one last group, and its surplus symbols become
  // '='; a single byte 0x41 gives "QQ==".
  if (i < n) {
    uint8_t last[3] = {0, 0, 0};
    std::memcpy(last, p + i, n - i);
    EncodeGroup(symbols, last, out);
    out[out.size() - 1] = '=';
    if (n - i == 1) out[out.size() - 2] = '=';
  }
  return out;
}

// The text counts only its symbols and "=" characters: everything else is skipped and neither
// pads nor lengthens the output. Counted characters are padded with "=" to a multiple of 4;
// every "=" stands for 6 zero bits and shortens the output by one byte.
std::string TStringFormat_MIME64::ToStr(const void* value, int32_t len) const {
  const std::string_view table = CharTable();
  std::vector<uint8_t> counted;  // 6-bit values, "=" as 0
  int64_t padCount = 0;
  for (char c : AsText(value, len)) {
    const int v = Position(table, kMIME64Pad + 1, c);
    if (v < 0) continue;
    if (v == kMIME64Pad) {
      ++padCount;
      counted.push_back(0);
    } else {
      counted.push_back(static_cast<uint8_t>(v));
    }
  }
  while (counted.size() % 4 != 0) {
    counted.push_back(0);
    ++padCount;
  }
  // Each group of 4 values carries 3 bytes, and each '=' or added pad removes one. "QQ" is padded
  // to four values with padCount 2, so expected is 3 - 2 = 1 and the output is the single byte
  // 0x41.
  const int64_t expected = static_cast<int64_t>(counted.size() / 4 * 3) - padCount;
  std::string out;
  // Text made only of pads and separators decodes to an empty string.
  if (expected <= 0) return out;
  out.reserve(static_cast<size_t>(expected));
  for (size_t g = 0; g < counted.size() && static_cast<int64_t>(out.size()) < expected; g += 4) {
    const uint32_t v = (uint32_t{counted[g]} << 18) | (uint32_t{counted[g + 1]} << 12) |
                       (uint32_t{counted[g + 2]} << 6) | counted[g + 3];
    // take caps the last group, so the output stops at exactly expected bytes.
    const auto take = static_cast<size_t>(std::min<int64_t>(3, expected - static_cast<int64_t>(out.size())));
    AppendGroupBytes(v, take, out);
  }
  return out;
}

// ---- UU and XX ------------------------------------------------------------------------------

const TStringFormat* TStringFormat_UU::Class() {
  static const TStringFormat_UU instance;
  return &instance;
}

std::string_view TStringFormat_UU::CharTable() const { return kUUTable; }
std::string TStringFormat_UU::Name() const { return sFMT_UU; }

std::string TStringFormat_UU::StrTo(const void* value, int32_t len) const {
  const std::string_view symbols = CharTable().substr(0, 64);
  const auto* p = static_cast<const uint8_t*>(value);
  const size_t n = static_cast<size_t>(std::max<int32_t>(len, 0));
  std::string out;
  // A full line is one count character plus 60 symbols, 61 in all; the extra 65 covers a final
  // partial line.
  out.reserve(n / kUULineBytes * 61 + 65);
  for (size_t line = 0; line < n; line += kUULineBytes) {
    const size_t count = std::min<size_t>(kUULineBytes, n - line);
    // Every group is written as 4 symbols even when the line has fewer than 3 bytes left, with the
    // missing bytes zero-filled.
    out += symbols[count];
    for (size_t i = 0; i < count; i += 3) {
      uint8_t group[3] = {0, 0, 0};
      std::memcpy(group, p + line + i, std::min<size_t>(3, count - i));
      EncodeGroup(symbols, group, out);
    }
  }
  return out;
}

// Symbols missing at the end of the text count as zero bits.
std::string TStringFormat_UU::ToStr(const void* value, int32_t len) const {
  const std::string_view table = CharTable();
  const std::string_view text = AsText(value, len);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The count character must be one of the 64 symbols. Any other character in this place,
    // including a blank or a line break, raises EStringFormat.
    const int count = Position(table, 64, text[i++]);
    if (count < 0 || count > kUULineBytes) throw EStringFormat(::Format(sInvalidStringFormat, Name()));
    for (int remaining = count; remaining > 0;) {
      uint32_t v = 0;
      for (int s = 0; s < 4; ++s) {
        int symbol = -1;
        // Skips characters that are not symbols. If the text runs out, symbol stays negative and
        // contributes six zero bits.
        while (i < text.size() && (symbol = Position(table, 64, text[i++])) < 0) {
        }
        v = (v << 6) | static_cast<uint32_t>(std::max(symbol, 0));
      }
      // Each group of 4 symbols yields up to 3 bytes, so a count of 4 reads two groups and keeps 3
      // bytes, then 1.
      const int take = std::min(3, remaining);
      AppendGroupBytes(v, static_cast<size_t>(take), out);
      remaining -= take;
    }
  }
  return out;
}

bool TStringFormat_UU::IsValid(const void* value, int32_t len, bool toStr) const {
  if (!toStr) return true;
  const std::string_view table = CharTable();
  int64_t announced = 0;  // symbol characters the current line still needs
  for (char c : AsText(value, len)) {
    const size_t p = table.find(c);
    if (p == std::string_view::npos) return false;
    // A character read while no symbols are owed is a count, and it announces (p * 4 + 2) / 3
    // symbols; for example, a count of 3 announces 4.
    if (announced == 0) {
      if (p > kUULineBytes) return false;
      announced = (static_cast<int64_t>(p) * 4 + 2) / 3;
    } else if (p < 64) {
      --announced;
    }
  }
  // Text that ends inside an announced line is rejected.
  return announced == 0;
}

const TStringFormat* TStringFormat_XX::Class() {
  static const TStringFormat_XX instance;
  return &instance;
}

std::string_view TStringFormat_XX::CharTable() const { return kXXTable; }
std::string TStringFormat_XX::Name() const { return sFMT_XX; }

// ---- Registry and entry points --------------------------------------------------------------

TStringFormatClass StringFormat(int32_t format) {
  Registry& r = TheRegistry();
  // The default itself is never fmtDEFAULT, because SetDefaultStringFormat replaces that value, so
  // one mapping is enough.
  if (format == fmtDEFAULT) format = r.Default;
  for (TStringFormatClass cls : r.Classes)
    if (cls->Format() == format) return cls;
  return nullptr;
}

int32_t DefaultStringFormat() { return TheRegistry().Default; }

void SetDefaultStringFormat(int32_t format) {
  Registry& r = TheRegistry();
  r.Default = (format == fmtDEFAULT || StringFormat(format) == nullptr) ? fmtMIME64 : format;
}

std::string StrToFormat(const void* value, int32_t len, int32_t format) {
  // A null value, fmtNONE and empty input all return "" before the format lookup, so they never
  // raise, even with an unregistered number.
  if (value == nullptr || format == fmtNONE) return {};
  if (len < 0) len = MeasureZeroTerminated(value);
  if (len <= 0) return {};
  TStringFormatClass cls = CheckedFormat(format);
  // Passing false asks whether the bytes can be encoded, and every built-in class accepts any
  // bytes here.
  if (!cls->IsValid(value, len, false))
    throw EStringFormat(Format(sInvalidFormatString, cls->Name()));
  return cls->StrTo(value, len);
}

std::string FormatToStr(const void* value, int32_t len, int32_t format) {
  if (value == nullptr || format == fmtNONE) return {};
  if (len < 0) len = MeasureZeroTerminated(value);
  if (len <= 0) return {};
  TStringFormatClass cls = CheckedFormat(format);
  if (!cls->IsValid(value, len, true))
    throw EStringFormat(Format(sInvalidStringFormat, cls->Name()));
  return cls->ToStr(value, len);
}

std::string ConvertFormat(const void* value, int32_t len, int32_t fromFormat, int32_t toFormat) {
  if (value == nullptr || fromFormat == fmtNONE || toFormat == fmtNONE) return {};
  // Equal numbers return the input unchanged, without lookup or validation. Different numbers
  // decode fully to bytes, then encode them through the string_view overload.
  if (fromFormat == toFormat) {
    if (len < 0) len = MeasureZeroTerminated(value);
    return std::string(AsText(value, len));
  }
  const std::string bytes = FormatToStr(value, len, fromFormat);
  return StrToFormat(bytes, toFormat);
}

namespace {

bool IsValidInput(const void* value, int32_t len, int32_t format, bool toStr) {
  // Checked before the lookup, so empty input counts as valid even for an unregistered format.
  if (value == nullptr || len == 0) return true;
  TStringFormatClass cls = StringFormat(format);
  if (cls == nullptr) return false;
  if (len < 0) len = MeasureZeroTerminated(value);
  return cls->IsValid(value, len, toStr);
}

}  // namespace

bool IsValidFormat(const void* value, int32_t len, int32_t format) {
  return IsValidInput(value, len, format, true);
}

bool IsValidString(const void* value, int32_t len, int32_t format) {
  return IsValidInput(value, len, format, false);
}

void RegisterStringFormats(std::span<const TStringFormatClass> classes) {
  Registry& r = TheRegistry();
  for (TStringFormatClass cls : classes) {
    // A class numbered fmtDEFAULT could never be found, because StringFormat replaces that number
    // by the default before searching.
    if (cls == nullptr || cls->Format() == fmtDEFAULT) continue;
    auto it = std::find_if(r.Classes.begin(), r.Classes.end(),
                           [&](TStringFormatClass c) { return c->Format() == cls->Format(); });
    // Replacing in place keeps the old class's position in registry order.
    if (it != r.Classes.end())
      *it = cls;
    else
      r.Classes.push_back(cls);
  }
}

std::vector<std::pair<std::string, TStringFormatClass>> GetStringFormats() {
  std::vector<std::pair<std::string, TStringFormatClass>> result;
  for (TStringFormatClass cls : TheRegistry().Classes) result.emplace_back(cls->Name(), cls);
  return result;
}
