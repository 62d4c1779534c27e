// Text-format decoding of arbitrary text. The first byte picks the format (copy, hexadecimal
// upper and lower case, Base64, UU, XX); the rest is the text. Decoding either succeeds or raises
// EStringFormat; any decoded bytes encode and decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/StringFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kFormats[] = {fmtCOPY, fmtHEX, fmtHEXL, fmtMIME64, fmtUU, fmtXX};
  const int32_t format = kFormats[data[0] % 6];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string bytes;
  try {
    bytes = FormatToStr(text, format);
  } catch (const EStringFormat&) {
    return 0;
  }
  if (FormatToStr(StrToFormat(bytes, format), format) != bytes) std::abort();
  return 0;
}
