// A model run: random formats and random cell writes from a logged seed. After every step the map
// is as long as the text, the text has the format's cells, the written cell reads back the value's
// text, and every other cell still reads what the model holds for it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "controls/date/DatMisc.h"
#include "platform/Convert.h"
#include "tests/support/TestSeed.h"

namespace {

using namespace DatMisc;

// The text a value cell shows, written independently of the code under test.
std::string Expected(TCellType type, int value) {
  const TFormatSettings& s = FormatSettings();
  const auto pad = [](int v, size_t digits) {
    std::string t = std::to_string(v);
    return t.size() < digits ? std::string(digits - t.size(), '0') + t : t;
  };
  switch (type) {
    case ctM:
    case ctD:
      return std::to_string(value);
    case ctMM:
    case ctDD:
      return pad(value, 2);
    case ctMMM:
      return value >= 1 && value <= 12 ? s.ShortMonthNames[value - 1] : "UKN";
    case ctMMMM:
      return value >= 1 && value <= 12 ? s.LongMonthNames[value - 1] : "Unknown";
    case ctDDD:
      return value >= 1 && value <= 7 ? s.ShortDayNames[value - 1] : "UKN";
    case ctDDDD:
      return value >= 1 && value <= 7 ? s.LongDayNames[value - 1] : "Unknown";
    case ctYY:
      return pad(value % 100, 2);
    case ctYYYY:
      return pad(value, 4);
    default:
      return {};
  }
}

struct TModelFormat {
  std::string Format;
  std::vector<TCellType> Types;      // per cell
  std::vector<std::string> Literals; // per cell: the literal's value, empty for value cells
};

// Value cells of distinct families in a row, or any cells with a literal between them.
TModelFormat RandomFormat(std::mt19937& random) {
  static const char* const kValues[] = {"d", "dd", "ddd", "dddd", "m", "mm", "mmm", "mmmm", "yy", "yyyy"};
  static const TCellType kTypes[] = {ctD, ctDD, ctDDD, ctDDDD, ctM, ctMM, ctMMM, ctMMMM, ctYY, ctYYYY};
  struct TLiteral {
    const char* Format;
    const char* Value;
    TCellType Type;
  };
  static const TLiteral kLiterals[] = {{"/", "/", ctSeparator}, {", ", ", ", ctSeparator},
                                       {"-", "-", ctSeparator}, {"'at'", "at", ctText},
                                       {"x", "x", ctText},      {". ", ". ", ctSeparator}};
  TModelFormat f;
  const int values = std::uniform_int_distribution<int>(1, 5)(random);
  int lastFamily = -1;
  for (int i = 0; i < values; ++i) {
    const bool literal = i > 0 || random() % 4 == 0;
    const int v = std::uniform_int_distribution<int>(0, 9)(random);
    const int family = v / 4;  // 0 day, 1 month, 2 year
    if (literal || family == lastFamily) {
      const TLiteral& l = kLiterals[random() % std::size(kLiterals)];
      // A text cell is not written next to another text cell: the two would read as one.
      if (!f.Types.empty() && f.Types.back() == l.Type) continue;
      f.Format += l.Format;
      f.Types.push_back(l.Type);
      f.Literals.push_back(l.Value);
    }
    f.Format += kValues[v];
    f.Types.push_back(kTypes[v]);
    f.Literals.push_back({});
    lastFamily = family;
  }
  return f;
}

int RandomValue(std::mt19937& random, TCellType type) {
  if (IsMonthType(type)) return std::uniform_int_distribution<int>(0, 13)(random);
  if (IsDayNumberType(type)) return std::uniform_int_distribution<int>(0, 31)(random);
  if (IsDayNameType(type)) return std::uniform_int_distribution<int>(0, 8)(random);
  return std::uniform_int_distribution<int>(0, 9999)(random);
}

TEST(DatMiscModel, RandomCellWritesKeepTextAndMapInStep) {
  std::mt19937 random(test_support::ModelSeed(9202));
  for (int round = 0; round < 150; ++round) {
    const TModelFormat f = RandomFormat(random);
    SCOPED_TRACE("round " + std::to_string(round) + " format \"" + f.Format + "\"");
    const int cells = static_cast<int>(f.Types.size());
    ASSERT_EQ(_GetTotalCells(f.Format, ""), cells);
    for (int c = 1; c <= cells; ++c) ASSERT_EQ(_GetCellType(c, f.Format), f.Types[c - 1]) << "cell " << c;

    // Start from an empty text: the first write fills it from the date.
    const int year = std::uniform_int_distribution<int>(1, 9999)(random);
    const int month = std::uniform_int_distribution<int>(1, 12)(random);
    const int day = std::uniform_int_distribution<int>(1, 28)(random);
    std::string text, map;
    std::vector<std::string> model(static_cast<size_t>(cells));
    for (int step = 0; step < 12; ++step) {
      int cell = std::uniform_int_distribution<int>(1, cells)(random);
      while (!f.Literals[cell - 1].empty()) cell = cell % cells + 1;
      const TCellType type = f.Types[cell - 1];
      const int value = RandomValue(random, type);
      const bool fresh = text.empty();
      _SetCell(cell, type, text, map, f.Format, value, year, month, day);
      SCOPED_TRACE("step " + std::to_string(step) + " cell " + std::to_string(cell) + " value " +
                   std::to_string(value) + " text \"" + text + "\" map \"" + map + "\"");
      ASSERT_EQ(map.size(), text.size());
      if (fresh && _GetTotalCells(text, map) < cells) {
        // A first write into cell 1 writes that cell alone; fill the rest from the date.
        _CopyFormat(text, map, f.Format, year, month, day);
        ASSERT_EQ(map.size(), text.size());
      }
      if (fresh) {
        for (int c = 1; c <= cells; ++c) model[c - 1] = _GetCellValue(c, text, map);
        for (int c = 1; c <= cells; ++c) {
          if (!f.Literals[c - 1].empty()) {
            ASSERT_EQ(model[c - 1], f.Literals[c - 1]) << "literal cell " << c;
          }
        }
      }
      model[cell - 1] = Expected(type, value);
      ASSERT_EQ(_GetTotalCells(text, map), cells);
      for (int c = 1; c <= cells; ++c) ASSERT_EQ(_GetCellValue(c, text, map), model[c - 1]) << "cell " << c;
    }
  }
}

}  // namespace
