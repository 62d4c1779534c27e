// Date formats and date texts over arbitrary bytes: the input is a format, a newline, a text and,
// after a second newline, a map for it (resized to the text's length). Every query answers within
// the strings' bounds, and every writer keeps the map as long as the text; a crash, an
// out-of-range read or a hang is a failure. Inputs over 512 bytes are skipped (the writers rescan
// the text for every cell).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/date/DatMisc.h"

namespace {

using namespace DatMisc;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Part(std::string& rest) {
  const size_t cut = rest.find('\n');
  std::string part = rest.substr(0, cut);
  rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  return part;
}

void CheckQueries(const std::string& text, const std::string& map) {
  const int length = static_cast<int>(text.size());
  const int total = _GetTotalCells(text, map);
  Check(total >= 0 && total <= static_cast<int>(map.empty() ? text.size() : map.size()));
  for (int cell = -1; cell <= total + 1; ++cell) {
    TCellType type;
    const int start = _GetCellStartType(cell, text, map, type);
    Check(start >= 0 && start <= static_cast<int>(map.empty() ? text.size() : map.size()));
    Check(_GetCellEnd(cell, text, map) <= length);
    Check(static_cast<int>(_GetCellValue(cell, text, map).size()) <= length);
  }
  for (int position = 0; position <= length + 1; ++position) {
    const int cell = _GetCellNumber(text, map, position);
    Check(cell >= 0 && cell <= total);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  std::string rest(reinterpret_cast<const char*>(data), size);
  const std::string format = Part(rest);
  std::string text = Part(rest);
  std::string map = rest;
  if (!map.empty()) map.resize(text.size(), 'T');

  CheckQueries(format, {});
  CheckQueries(text, {});
  CheckQueries(text, map);

  const int cells = _GetTotalCells(format, {});
  for (int cell = 0; cell <= cells + 1; ++cell) {
    const TCellType type = _GetCellType(cell, format);
    Check(type != ctY && type != ctYYY);
    Check(cell >= 1 && cell <= cells ? type != ctUnknown : type == ctUnknown);
  }

  // Filled from the format, then every cell written, advanced over and its family rewritten.
  std::string filled, filledMap;
  _CopyFormat(filled, filledMap, format, 2024, 5, 15);
  Check(filled.size() == filledMap.size());
  for (int cell = 1; cell <= cells; ++cell) {
    _SetCell(cell, _GetCellType(cell, format), filled, filledMap, format, cell * 7, 2024, 5, 15);
    Check(filled.size() == filledMap.size());
    _SetCell(cell, _GetCellType(cell, format), text, map, format, 1999, 1999, 12, 31);
    Check(text.size() == map.size() || map.empty());
    int next = cell, selStart = 0, selLength = 0;
    _AdvanceToNextCell(next, filled, filledMap, selStart, selLength, format, cell % 2 == 0);
    Check(filled.size() == filledMap.size());
    Check(next > cell && selStart >= 0 && selStart <= static_cast<int>(filled.size()) && selLength >= 0);
  }
  int year = 2024, month = 5, day = 15;
  _SetMonthCell(filled, filledMap, format, 1, year, 9, day);
  _SetDayCell(filled, filledMap, format, 2, year, month, 30);
  _SetYearCell(filled, filledMap, format, 3, 1, month, day);
  _SetDayNameCell(filled, filledMap, format, 2, 3, 0, year, month, day);
  _ResetDayNameCell(filled, filledMap, format, 0, year, month, day, 1);
  Check(filled.size() == filledMap.size());
  CheckQueries(filled, filledMap);
  return 0;
}
