// Short strings and the comparison of engine object names.
//
// A short string holds at most 255 one-byte (Windows-1252) characters, so that its length fits
// the one length byte of its stream form. Assigning longer text keeps its first 255 characters,
// as every assignment "of at most 255 characters" in the engine does.
//
// Object names (tables, fields, indexes, constraints, sequences) are compared without regard to
// case through the fixed Windows-1252 upper-case table (platform/Text1252.h), never through the
// process locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Text1252.h"

inline constexpr size_t kVLMShortStringMaxLength = 255;

class TVLMShortString {
 public:
  TVLMShortString() = default;
  TVLMShortString(std::string_view text) { Assign(text); }         // NOLINT: implicit by design
  TVLMShortString(const char* text) { Assign(text ? text : ""); }  // NOLINT: implicit by design
  TVLMShortString(const std::string& text) { Assign(text); }       // NOLINT: implicit by design

  TVLMShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  TVLMShortString& operator=(const char* text) {
    return *this = std::string_view(text ? text : "");
  }
  TVLMShortString& operator=(const std::string& text) { return *this = std::string_view(text); }

  const std::string& str() const { return FText; }
  operator const std::string&() const { return FText; }  // NOLINT: implicit by design
  size_t size() const { return FText.size(); }
  bool empty() const { return FText.empty(); }
  const char* data() const { return FText.data(); }

  friend bool operator==(const TVLMShortString& a, const TVLMShortString& b) {
    return a.FText == b.FText;
  }
  friend bool operator==(const TVLMShortString& a, std::string_view b) { return a.FText == b; }
  friend bool operator==(const TVLMShortString& a, const std::string& b) { return a.FText == b; }
  friend bool operator==(const TVLMShortString& a, const char* b) { return a.FText == b; }

 private:
  void Assign(std::string_view text) { FText.assign(text.substr(0, kVLMShortStringMaxLength)); }

  std::string FText;
};

// True when a and b are equal once both are upper-cased with AnsiUpperChar.
inline bool IsSameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  }
  return true;
}
