// The strings of the fixture blocks that version_fixture_writer writes, shared with the tests
// that read them back.
#pragma once

#include <cstdint>

struct TFixtureString {
  const char* Key;
  const char* Text;
};

// The ten strings, in the order of the component's fields.
inline constexpr TFixtureString kFixtureStrings[10] = {
    {"CompanyName", "Brackwell"},
    {"FileDescription", "Version fixture"},
    {"FileVersion", "2.3.4.5"},
    {"InternalName", "fixture"},
    {"LegalCopyright", "Copyright Brackwell"},
    {"LegalTradeMarks", "None"},
    {"OriginalFilename", "fixture.bin"},
    {"ProductName", "Sowbrook"},
    {"ProductVersion", "2.3.4"},
    {"Comments", "A fixture"},
};

// US English in the Western code page, and the translation that OtherTranslation carries
// (German in the Unicode code page).
inline constexpr uint16_t kEnglish = 0x0409;
inline constexpr uint16_t kWestern = 0x04E4;
inline constexpr uint16_t kGerman = 0x0407;
inline constexpr uint16_t kUnicode = 0x04B0;
