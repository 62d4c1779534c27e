/*
 * Reads the version block of a program file into the component's string fields. The constructor
 * and setExecutableFile both store a path and then run FindFileVersionInfo. That method empties
 * every field first, then fills CountryCode and the ten texts from the block's first translation.
 * Any early return leaves the fields as cleared.
 */
#include "controls/FileVersionInfo.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ProgramFile.h"
#include "platform/VersionInfo.h"

TFileVersionInfo::TFileVersionInfo() {
  setExecutableFile(ProgramFileName());
}

void TFileVersionInfo::setExecutableFile(const std::string& path) {
  FExecutableFile = path;
  FindFileVersionInfo();
}

void TFileVersionInfo::clearInfo() {
  for (std::string* value : {&CompanyName, &FileDescription, &FileVersion, &InternalName,
                             &LegalCopyright, &LegalTradeMarks, &OriginalFilename, &ProductName,
                             &ProductVersion, &Comments, &CountryCode})
    value->clear();
}

void TFileVersionInfo::FindFileVersionInfo() {
  // Clearing comes first so that a failure at any step below leaves every field empty, not holding
  // the previous file's values.
  clearInfo();
  const uint32_t size = GetFileVersionInfoSize(FExecutableFile);
  if (size == 0) return;
  std::vector<uint8_t> buffer(size);
  if (!GetFileVersionInfo(FExecutableFile, size, buffer.data())) return;
  const std::span<const uint8_t> block(buffer);

  std::span<const uint8_t> translation;
  // With fewer than four bytes there is no code to read, so the method returns here and
  // CountryCode stays empty along with the texts.
  if (!VerQueryValue(block, kVersionTranslationPath, translation) || translation.size() < 4) return;
  CountryCode = VersionTranslationCode(translation.data());

  // Each key is paired with a pointer to the member it fills, so one loop serves all ten fields.
  const struct {
    const char* Key;
    std::string TFileVersionInfo::*Field;
  } kStrings[] = {
      {"CompanyName", &TFileVersionInfo::CompanyName},
      {"FileDescription", &TFileVersionInfo::FileDescription},
      {"FileVersion", &TFileVersionInfo::FileVersion},
      {"InternalName", &TFileVersionInfo::InternalName},
      {"LegalCopyright", &TFileVersionInfo::LegalCopyright},
      {"LegalTradeMarks", &TFileVersionInfo::LegalTradeMarks},
      {"OriginalFilename", &TFileVersionInfo::OriginalFilename},
      {"ProductName", &TFileVersionInfo::ProductName},
      {"ProductVersion", &TFileVersionInfo::ProductVersion},
      {"Comments", &TFileVersionInfo::Comments},
  };
  for (const auto& s : kStrings) {
    std::span<const uint8_t> value;
    // A key that the block lacks is skipped, and that field keeps the empty value set by
    // clearInfo.
    if (!VerQueryValue(block, VersionStringPath(CountryCode, s.Key), value)) continue;
    // The text ends at its first zero byte; when the span holds none, the whole span is taken.
    const auto end = std::find(value.begin(), value.end(), uint8_t{0});
    this->*s.Field = std::string(value.begin(), end);
  }
}
