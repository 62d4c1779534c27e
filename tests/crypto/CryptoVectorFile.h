// Reader of the known-answer vector files under vectors/ (hash_*.txt, hmac_*.txt,
// format_*.txt). Each file describes its own record format in its header comment; they share:
//   - "#" starts a comment line; blank lines are ignored;
//   - "[name]" starts a section (a class name or a format number);
//   - an input is "text" (bytes as written) or hex:<bytes>, optionally followed by "* N";
//   - the cipher files hold "Name = value" fields instead (read with Field).
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vectors {

struct Line {
  std::string Section;
  std::string Text;  // the line, trimmed
  int Number;        // 1-based line number in the file
};

inline std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

inline std::string VectorPath(const std::string& name) {
  return std::string(SOWBROOK_TEST_DATA_DIR) + "/vectors/" + name;
}

// The file's record lines with their sections. Throws std::runtime_error when unreadable.
inline std::vector<Line> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Line> lines;
  std::string section;
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    lines.push_back({section, line, number});
  }
  return lines;
}

inline std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length: " + hex);
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Parses an input at the start of `text`; `rest` receives what follows it (trimmed).
inline std::string ParseInput(const std::string& text, std::string& rest) {
  std::string value;
  size_t pos;
  if (!text.empty() && text[0] == '"') {
    const size_t close = text.find('"', 1);
    if (close == std::string::npos) throw std::runtime_error("unclosed quote: " + text);
    value = text.substr(1, close - 1);
    pos = close + 1;
  } else if (text.rfind("hex:", 0) == 0) {
    pos = text.find_first_of(" \t", 4);
    if (pos == std::string::npos) pos = text.size();
    value = FromHex(text.substr(4, pos - 4));
  } else {
    throw std::runtime_error("bad input: " + text);
  }
  rest = Trim(text.substr(pos));
  if (!rest.empty() && rest[0] == '*') {
    size_t used = 0;
    const long count = std::stol(rest.substr(1), &used);
    std::string repeated;
    repeated.reserve(value.size() * static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) repeated += value;
    value = repeated;
    rest = Trim(rest.substr(1 + used));
  }
  return value;
}

// "<input> = <value>": the input's bytes and the value text.
inline std::pair<std::string, std::string> ParseAssignment(const std::string& text) {
  std::string rest;
  std::string input = ParseInput(text, rest);
  if (rest.empty() || rest[0] != '=') throw std::runtime_error("expected '=': " + text);
  return {input, Trim(rest.substr(1))};
}

// A "name = value" record: the name and the value, trimmed. Throws std::runtime_error, naming
// `file` and the line, when the line has no "=".
inline std::pair<std::string, std::string> Field(const Line& line, const std::string& file) {
  const size_t eq = line.Text.find('=');
  if (eq == std::string::npos)
    throw std::runtime_error(file + ": bad line " + std::to_string(line.Number));
  return {Trim(line.Text.substr(0, eq)), Trim(line.Text.substr(eq + 1))};
}

// "name = <value>" with a fixed name.
inline std::string ValueOf(const Line& line, const std::string& name) {
  const size_t eq = line.Text.find('=');
  if (eq == std::string::npos || Trim(line.Text.substr(0, eq)) != name)
    throw std::runtime_error("expected '" + name + " =' at line " + std::to_string(line.Number));
  return Trim(line.Text.substr(eq + 1));
}

}  // namespace vectors
