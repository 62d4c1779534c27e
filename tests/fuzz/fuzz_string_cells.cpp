// The cell functions of the combo's items and the column-widths text, on arbitrary bytes: byte 0
// picks the cell n (0 to 63), byte 1 the column count (0 to 63); the rest up to the first zero is
// the text, what follows the zero the value written into cell n.
//   - GetStringCell reads exactly the cells of a split at TAB (when the text holds one) or ';',
//     true for each of them, false with an empty cell past the last, nothing for an empty text;
//   - SetStringCell gives the TAB-joined cells of the text (split at TAB only) with cell n, added
//     as empty cells when missing, replaced by the value;
//   - ParseColumnWidths raises EInvalidOperation exactly when a non-empty cell below the column
//     count is not digits only or does not fit an int; otherwise each column has its cell's
//     number or the width before it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/IncBase.h"
#include "platform/SysUtils.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> cells;
  if (text.empty()) return cells;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(separator, start);
    cells.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return cells;
    start = p + 1;
  }
}

std::string Join(const std::vector<std::string>& cells) {
  std::string text;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) text += '\t';
    text += cells[i];
  }
  return text;
}

// The width of a non-empty cell, or -1 when it is not a width.
long long Width(const std::string& cell) {
  long long value = 0;
  for (const char c : cell) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return -1;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int n = data[0] % 64;
  const int columns = data[1] % 64;
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t zero = rest.find('\0');
  const std::string text = rest.substr(0, zero);
  const std::string value = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

  const std::vector<std::string> cells =
      Split(text, text.find('\t') != std::string::npos ? '\t' : ';');
  std::string cell = "stale";
  for (size_t i = 0; i <= cells.size() + 1; ++i) {
    const bool found = GetStringCell(text, static_cast<int>(i), cell);
    if (found != (i < cells.size())) std::abort();
    if (cell != (found ? cells[i] : std::string())) std::abort();
  }

  std::vector<std::string> expected = Split(text, '\t');
  if (expected.size() <= static_cast<size_t>(n)) expected.resize(static_cast<size_t>(n) + 1);
  expected[static_cast<size_t>(n)] = value;
  std::string written = text;
  SetStringCell(written, n, value);
  if (written != Join(expected)) std::abort();

  bool bad = false;
  std::vector<int> model;
  long long previous = 0;
  for (int c = 0; c < columns; ++c) {
    if (static_cast<size_t>(c) < cells.size() && !cells[static_cast<size_t>(c)].empty()) {
      previous = Width(cells[static_cast<size_t>(c)]);
      if (previous < 0) bad = true;
    }
    model.push_back(static_cast<int>(previous));
  }
  try {
    const std::vector<int> widths = ParseColumnWidths(text, columns);
    if (bad || widths != model) std::abort();
  } catch (const EInvalidOperation& e) {
    if (!bad || e.Message() != "Invalid integer value for a column width.") std::abort();
  }
  return 0;
}
