/*
 * Builds three 256-entry byte tables, each once, on the first call of its accessor, and converts
 * zero-terminated text in place through a case table. Wide-string case conversion is handed to the
 * platform's WideUpperCase and WideLowerCase.
 */
#include "engine/foundation/VLMStrUtils.h"

#include "platform/Collation.h"
#include "platform/Text1252.h"

namespace {

TVLMCharTable BuildCaseTable(char (*map)(char)) {
  TVLMCharTable table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(map(static_cast<char>(c)));
  return table;
}

TVLMCharTable BuildOrderTable() {
  TVLMCharTable table{};
  for (int c = 0; c < 256; ++c) {
    const char left = static_cast<char>(c);
    int below = 0;
    for (int b = 0; b < 256; ++b) {
      const char right = static_cast<char>(b);
      // Counts the bytes that collate strictly below c, which takes 256 × 256 one-character
      // comparisons, done once; bytes that compare equal get the same count.
      if (CompareStringA(0, &left, 1, &right, 1) == CSTR_GREATER_THAN) ++below;
    }
    table[c] = static_cast<uint8_t>(below);  // at most 255: c never sorts above itself
  }
  return table;
}

}  // namespace

const TVLMCharTable& ToUpperChars() {
  static const TVLMCharTable table = BuildCaseTable(AnsiUpperChar);
  return table;
}

const TVLMCharTable& ToLowerChars() {
  static const TVLMCharTable table = BuildCaseTable(AnsiLowerChar);
  return table;
}

const TVLMCharTable& OrderedChars() {
  static const TVLMCharTable table = BuildOrderTable();
  return table;
}

void ChangeCaseCustom(char* s, const TVLMCharTable& Table) {
  if (s == nullptr) return;
  // The byte goes through uint8_t so that values from 0x80 up index slots 128 to 255 rather than a
  // negative slot.
  for (; *s != '\0'; ++s) *s = static_cast<char>(Table[static_cast<uint8_t>(*s)]);
}

void ToUpperCase(char* s) {
  ChangeCaseCustom(s, ToUpperChars());
}

void ToLowerCase(char* s) {
  ChangeCaseCustom(s, ToLowerChars());
}

std::u16string VLMWideUpperCase(std::u16string_view w) {
  return WideUpperCase(w);
}

std::u16string VLMWideLowerCase(std::u16string_view w) {
  return WideLowerCase(w);
}
