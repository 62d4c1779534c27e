/*
 * Text helpers for encoded output. They break text into CRLF lines or wrapped blocks and remove
 * them again, derive short names from class names, and trim or test for bytes up to the space
 * character.
 */
#include "crypto/TextBlocks.h"

#include <algorithm>

namespace {

bool IsControlOrBlank(char c) {
  // The unsigned compare matches every control byte and the space; bytes of 0x80 and above do not
  // match.
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string InsertCR(std::string_view text, int lineLength) {
  // Text no longer than one line comes back unchanged. Longer text gets CRLF after every full
  // line, so "abcdef" with 3 gives "abc\r\ndef\r\n".
  if (lineLength < 1 || static_cast<size_t>(lineLength) >= text.size()) return std::string(text);
  const auto n = static_cast<size_t>(lineLength);
  std::string out;
  out.reserve(text.size() + (text.size() / n) * 2);
  size_t i = 0;
  for (; i + n <= text.size(); i += n) {
    out.append(text.substr(i, n));
    out += "\r\n";
  }
  out.append(text.substr(i));
  return out;
}

std::string DeleteCR(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string InsertBlocks(std::string_view text, std::string_view before, std::string_view after,
                         int blockLength) {
  // Example: "abcde" in blocks of 2 between "<" and ">" gives "<ab><cd><e>". Text that fits in one
  // block comes back unwrapped.
  if (blockLength < 1 || static_cast<size_t>(blockLength) >= text.size()) return std::string(text);
  const auto n = static_cast<size_t>(blockLength);
  std::string out;
  for (size_t i = 0; i < text.size(); i += n) {
    out.append(before);
    out.append(text.substr(i, n));
    out.append(after);
  }
  return out;
}

std::string RemoveBlocks(std::string_view text, std::string_view before, std::string_view after) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    // Text before each before marker is dropped, and the loop stops when no marker follows. An
    // empty after keeps the rest, and "<ab><cd>" gives "abcd".
    if (!before.empty()) {
      const size_t b = text.find(before, pos);
      if (b == std::string_view::npos) break;
      pos = b + before.size();
    }
    const size_t a = after.empty() ? std::string_view::npos : text.find(after, pos);
    if (a == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, a - pos));
    pos = a + after.size();
  }
  return out;
}

std::string GetShortClassName(std::string_view className) {
  // Keeps what follows the first underscore: "TStringFormat_HEX" gives "HEX".
  const size_t p = className.find('_');
  return std::string(p == std::string_view::npos ? className : className.substr(p + 1));
}

std::string GetPlainClassName(std::string_view className) {
  if (!className.empty() && className.front() == 'T') className.remove_prefix(1);
  return GetShortClassName(className);
}

std::string TrimControls(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsControlOrBlank(text[first])) ++first;
  while (last > first && IsControlOrBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsControlOrBlank);
}
