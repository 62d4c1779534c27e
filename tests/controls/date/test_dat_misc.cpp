// The date-format cells: the scanner and queries as a table of formats, then the writers (one
// cell, advancing over literal cells, filling from the format, the family writers, weekdays).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/date/DatMisc.h"
#include "platform/Convert.h"

namespace {

using namespace DatMisc;

struct TCell {
  TCellType Type;
  std::string Value;
  int Start;
};

// Every cell of a format: its reported type, its value and its start, and the count.
struct TFormatRow {
  std::string Format;
  std::vector<TCell> Cells;
};

TEST(DatMisc, FormatsSplitIntoCells) {
  const TFormatRow rows[] = {
      {"dd/mm/yyyy", {{ctDD, "dd", 1}, {ctSeparator, "/", 3}, {ctMM, "mm", 4}, {ctSeparator, "/", 6},
                      {ctYYYY, "yyyy", 7}}},
      {"d-mmm-yy", {{ctD, "d", 1}, {ctSeparator, "-", 2}, {ctMMM, "mmm", 3}, {ctSeparator, "-", 6},
                    {ctYY, "yy", 7}}},
      // The opening quote belongs to the separator and the closing one to the text; neither is
      // part of a value.
      {"dd 'de' mmmm", {{ctDD, "dd", 1}, {ctSeparator, " ", 3}, {ctText, "de", 5}, {ctSeparator, " ", 8},
                        {ctMMMM, "mmmm", 9}}},
      {"dddd, MMMM d, yyyy", {{ctDDDD, "dddd", 1}, {ctSeparator, ", ", 5}, {ctMMMM, "MMMM", 7},
                              {ctSeparator, " ", 11}, {ctD, "d", 12}, {ctSeparator, ", ", 13},
                              {ctYYYY, "yyyy", 15}}},
      {"yyyyy", {{ctYYYY, "yyyyy", 1}}},
      {"mmmmm", {{ctMMMM, "mmmmm", 1}}},
      {"y", {{ctYY, "y", 1}}},
      {"yyy.m", {{ctYY, "yyy", 1}, {ctSeparator, ".", 4}, {ctM, "m", 5}}},
      {"ddmm", {{ctDD, "dd", 1}, {ctMM, "mm", 3}}},
      {"mdy", {{ctM, "m", 1}, {ctD, "d", 2}, {ctYY, "y", 3}}},
      {"d'x'd", {{ctD, "d", 1}, {ctText, "x", 3}, {ctD, "d", 5}}},  // quoted letters are text
      {"dd de", {{ctDD, "dd", 1}, {ctSeparator, " ", 3}, {ctD, "d", 4}, {ctText, "e", 5}}},
      {"d at 'yy'", {{ctD, "d", 1}, {ctSeparator, " ", 2}, {ctText, "at", 3}, {ctSeparator, " ", 5},
                     {ctText, "yy", 7}}},
      {"(d)", {{ctSeparator, "(", 1}, {ctD, "d", 2}, {ctSeparator, ")", 3}}},
      {"[d]", {{ctText, "[", 1}, {ctD, "d", 2}, {ctText, "]", 3}}},  // brackets are no separators
      {"", {}},
      {"''", {}},
  };
  for (const TFormatRow& row : rows) {
    SCOPED_TRACE("format \"" + row.Format + "\"");
    const int count = static_cast<int>(row.Cells.size());
    ASSERT_EQ(_GetTotalCells(row.Format, ""), count);
    for (int i = 0; i < count; ++i) {
      const int cell = i + 1;
      SCOPED_TRACE("cell " + std::to_string(cell));
      EXPECT_EQ(_GetCellType(cell, row.Format), row.Cells[i].Type);
      EXPECT_EQ(_GetSeparator(cell, row.Format), row.Cells[i].Value);
      EXPECT_EQ(_GetCellStart(cell, row.Format, ""), row.Cells[i].Start);
    }
    EXPECT_EQ(_GetCellType(count + 1, row.Format), ctUnknown);
    EXPECT_EQ(_GetSeparator(count + 1, row.Format), "");
    EXPECT_EQ(_GetSeparator(0, row.Format), "");
    // Cell numbers wrap: past the count to cell 1, below 1 to the last; 0 is none.
    EXPECT_EQ(_GetCellStart(0, row.Format, ""), 0);
    EXPECT_EQ(_GetCellStart(count + 1, row.Format, ""), count ? row.Cells.front().Start : 0);
    EXPECT_EQ(_GetCellStart(-1, row.Format, ""), count ? row.Cells.back().Start : 0);
  }
}

TEST(DatMisc, RawTypesAndCellEnds) {
  TCellType type = ctText;
  EXPECT_EQ(_GetCellStartType(1, "y", "", type), 1);
  EXPECT_EQ(type, ctY) << "the raw type; only _GetCellType reports two digits";
  EXPECT_EQ(_GetCellStartType(3, "d/yyy", "", type), 3);
  EXPECT_EQ(type, ctYYY);
  EXPECT_EQ(_GetCellStartType(1, "", "", type), 0);
  EXPECT_EQ(type, ctUnknown);
  EXPECT_EQ(_GetCellStartType(0, "dd", "", type), 0);
  EXPECT_EQ(type, ctUnknown);
  // Ends: before the next cell, the text's length for the last, a final quote left out unless it
  // is the cell's only character.
  EXPECT_EQ(_GetCellEnd(1, "dd/mm", ""), 2);
  EXPECT_EQ(_GetCellEnd(3, "dd/mm", ""), 5);
  EXPECT_EQ(_GetCellEnd(2, "d 'x'", ""), 2) << "\" '\": the quote is dropped";
  EXPECT_EQ(_GetCellEnd(3, "d 'x'", ""), 4);
  EXPECT_EQ(_GetCellEnd(9, "dd/mm", ""), 5);
}

// A text is scanned by its map when there is one: the map tells where a month name ends.
TEST(DatMisc, TextsAreFoundByTheirMap) {
  const std::string text = "Wednesday, 15 May 2024";
  const std::string map = "DDDDDDDDD::DD:MMM:YYYY";
  ASSERT_EQ(text.size(), map.size());
  EXPECT_EQ(_GetTotalCells(text, map), 7);
  EXPECT_EQ(_GetCellValue(1, text, map), "Wednesday");
  EXPECT_EQ(_GetCellValue(3, text, map), "15");
  EXPECT_EQ(_GetCellValue(5, text, map), "May");
  EXPECT_EQ(_GetCellValue(7, text, map), "2024");
  EXPECT_EQ(_GetCellValue(8, text, map), "");
  TCellType type;
  EXPECT_EQ(_GetCellStartType(5, text, map, type), 15);
  EXPECT_EQ(type, ctMMM);
  // A position on a separator gives the cell before it; position 0 gives none.
  struct TRow {
    int Position, Cell;
  };
  for (const TRow& r : {TRow{0, 0}, TRow{1, 1}, TRow{9, 1}, TRow{10, 1}, TRow{11, 1}, TRow{12, 3}, TRow{14, 3},
                        TRow{15, 5}, TRow{18, 5}, TRow{22, 7}, TRow{40, 7}}) {
    EXPECT_EQ(_GetCellNumber(text, map, r.Position), r.Cell) << "position " << r.Position;
  }
  EXPECT_EQ(_GetCellNumber(", 5", "::D", 1), 0) << "a leading separator has no cell before it";
  // Without a map the text itself is scanned: "May" would read as month letters and "Wed..."
  // as a text.
  EXPECT_EQ(_GetTotalCells("15/05", ""), 3);
}

TEST(DatMisc, SeparatorCharacters) {
  for (int code = 0; code < 256; ++code) {
    const bool expected = (code >= 32 && code <= 47) || (code >= 58 && code <= 64);
    EXPECT_EQ(_IsValidSeparator(static_cast<char>(code)), expected) << code;
  }
}

// One cell written into an empty text: the value's text and as many map letters.
TEST(DatMisc, CellValuesByType) {
  struct TRow {
    TCellType Type;
    int Value;
    std::string Text, Map;
  };
  const TRow rows[] = {
      {ctD, 5, "5", "D"},          {ctD, 31, "31", "DD"},         {ctDD, 5, "05", "DD"},
      {ctM, 9, "9", "M"},          {ctMM, 12, "12", "MM"},        {ctMM, 0, "00", "MM"},
      {ctMMM, 1, "Jan", "MMM"},    {ctMMM, 0, "UKN", "MMM"},      {ctMMM, 13, "UKN", "MMM"},
      {ctMMMM, 9, "September", "MMMMMMMMM"}, {ctMMMM, 0, "Unknown", "MMMMMMM"},
      {ctMMMM, 13, "Unknown", "MMMMMMM"},    {ctDDD, 1, "Sun", "DDD"}, {ctDDD, 0, "UKN", "DDD"},
      {ctDDD, 8, "UKN", "DDD"},    {ctDDDD, 4, "Wednesday", "DDDDDDDDD"}, {ctDDDD, 0, "Unknown", "DDDDDDD"},
      {ctDDDD, 8, "Unknown", "DDDDDDD"},     {ctYY, 2024, "24", "YY"},  {ctYY, 1905, "05", "YY"},
      {ctYY, 99, "99", "YY"},      {ctYY, 2000, "00", "YY"},      {ctYYYY, 987, "0987", "YYYY"},
      {ctYYYY, 2024, "2024", "YYYY"}, {ctYYYY, 12345, "12345", "YYYYY"},
      {ctY, 2024, "", ""},         {ctText, 1, "", ""},           {ctUnknown, 1, "", ""},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE("type " + std::to_string(static_cast<int>(r.Type)) + " value " + std::to_string(r.Value));
    std::string text = "left over", map;
    _SetCell(1, r.Type, text, map, "x", r.Value, 2024, 5, 15);
    EXPECT_EQ(text, r.Text) << "an empty map empties the text first";
    EXPECT_EQ(map, r.Map);
  }
}

TEST(DatMisc, NamesComeFromTheFixedSettings) {
  const TFormatSettings& settings = FormatSettings();
  for (int month = 1; month <= 12; ++month) {
    std::string text, map;
    _SetCell(1, ctMMMM, text, map, "mmmm", month, 2024, 1, 1);
    EXPECT_EQ(text, settings.LongMonthNames[month - 1]);
    text.clear();
    map.clear();
    _SetCell(1, ctMMM, text, map, "mmm", month, 2024, 1, 1);
    EXPECT_EQ(text, settings.ShortMonthNames[month - 1]);
  }
  for (int day = 1; day <= 7; ++day) {
    std::string text, map;
    _SetCell(1, ctDDDD, text, map, "dddd", day, 2024, 1, 1);
    EXPECT_EQ(text, settings.LongDayNames[day - 1]);
  }
}

std::string Filled(const std::string& format, int year, int month, int day, std::string* map = nullptr) {
  std::string text, m;
  _CopyFormat(text, m, format, year, month, day);
  EXPECT_EQ(text.size(), m.size());
  if (map) *map = m;
  return text;
}

TEST(DatMisc, CopyFormatFillsAnEmptyText) {
  struct TRow {
    std::string Format;
    int Year, Month, Day;
    std::string Text, Map;
  };
  const TRow rows[] = {
      {"dd/mmmm/yyyy", 2024, 1, 1, "01/January/2024", "DD:MMMMMMM:YYYY"},
      {"dddd, MMMM d, yyyy", 2024, 5, 15, "Wednesday, May 15, 2024", "DDDDDDDDD::MMM:DD::YYYY"},
      {"dd 'de' mmmm", 2024, 5, 15, "15 de May", "DD:TT:MMM"},
      {"ddd d/m/yy", 2023, 2, 29, "UKN 29/2/23", "DDD:DD:M:YY"},  // no such date: no weekday
      {"dddd", 10000, 1, 1, "Unknown", "DDDDDDD"},
      {"(d)", 2024, 5, 7, "(7)", ":D:"},
      {"[d]", 2024, 5, 7, "[7]", "TDT"},
      {"", 2024, 5, 7, "", ""},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Format);
    std::string map;
    EXPECT_EQ(Filled(r.Format, r.Year, r.Month, r.Day, &map), r.Text);
    EXPECT_EQ(map, r.Map);
    EXPECT_EQ(_GetTotalCells(r.Text, map), _GetTotalCells(r.Format, ""));
  }
}

TEST(DatMisc, LongMonthRewrittenWithItsMap) {
  const std::string format = "dd/mmmm/yyyy";
  std::string map;
  std::string text = Filled(format, 2024, 1, 1, &map);
  ASSERT_EQ(text, "01/January/2024");
  _SetCell(3, ctMMMM, text, map, format, 9, 2024, 1, 1);
  EXPECT_EQ(text, "01/September/2024");
  EXPECT_EQ(map, "DD:MMMMMMMMM:YYYY");
  _SetCell(3, ctMMMM, text, map, format, 5, 2024, 1, 1);
  EXPECT_EQ(text, "01/May/2024");
  EXPECT_EQ(map, "DD:MMM:YYYY");
  EXPECT_EQ(_GetCellValue(5, text, map), "2024");
}

// Writing a cell that the text does not reach yet: the literal cells before it come from the
// format, and a text short by more than one cell is filled from the date first.
TEST(DatMisc, WritingPastTheTextFillsItFirst) {
  const std::string format = "dd/mm/yyyy";
  std::string text = "15/", map = "DD:";
  _SetCell(3, ctMM, text, map, format, 5, 2024, 7, 9);
  EXPECT_EQ(text, "15/05") << "the next cell is appended";
  EXPECT_EQ(map, "DD:MM");
  text = "15";
  map = "DD";
  _SetCell(3, ctMM, text, map, format, 5, 2024, 7, 9);
  EXPECT_EQ(text, "15/05/2024") << "filled with month 7 and year 2024, then the month written";
  EXPECT_EQ(map, "DD:MM:YYYY");
  text = "15/05";
  map = "DD:MM";
  _SetCell(5, ctYYYY, text, map, format, 1999, 2024, 7, 9);
  EXPECT_EQ(text, "15/05/1999") << "the cells it has are kept";
  EXPECT_EQ(map, "DD:MM:YYYY");
}

// A text whose cells have run together (a separator written next to a separator) no longer
// follows the format: filling it from the format must still end, with the map in step.
TEST(DatMisc, FillingATextThatLostItsCellsEnds) {
  const std::string format = "dd 'de' mmmm";
  std::string text = ":", map = ":";
  _SetCell(5, ctMMMM, text, map, format, 9, 2024, 5, 15);
  EXPECT_EQ(map.size(), text.size());
  EXPECT_EQ(text.substr(0, 5), ": de ") << "the format's literal cells were appended";
}

TEST(DatMisc, AdvancingSelectsTheNextCell) {
  struct TRow {
    std::string Format, Text, Map;
    int Cell;
    bool CopyText;
    std::string NewText;
    int NewCell, SelStart, SelLength;
  };
  const TRow rows[] = {
      // Over a full text: the separator is rewritten from the format, the month selected.
      {"dd/mmmm/yyyy", "01-January-2024", "DD:MMMMMMM:YYYY", 1, false, "01/January-2024", 3, 3, 7},
      {"dd/mmmm/yyyy", "01/January/2024", "DD:MMMMMMM:YYYY", 3, false, "01/January/2024", 5, 11, 4},
      // At the end of a text: the separator is appended and the caret sits after it.
      {"dd/mm/yyyy", "01", "DD", 1, false, "01/", 3, 3, 0},
      // A text cell is copied when it is the first reached, or while copyText is set.
      {"dd 'de' mmmm", "05", "DD", 1, false, "05 ", 3, 3, 0},
      {"dd 'de' mmmm", "05", "DD", 1, true, "05 de ", 5, 6, 0},
      {"dd 'de' mmmm", "05 ", "DD:", 2, false, "05 de ", 5, 6, 0},
      // From the last cell: nothing follows; the first cell's start (1) puts the caret at the end.
      {"dd/mm", "01/02", "DD:MM", 3, false, "01/02", 4, 5, 0},
      // A cell before the first counts as 0.
      {"dd/mm", "01/02", "DD:MM", -7, false, "01/02", 1, 5, 0},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Format + " | " + r.Text + " from cell " + std::to_string(r.Cell));
    std::string text = r.Text, map = r.Map;
    int cell = r.Cell, selStart = -1, selLength = -1;
    _AdvanceToNextCell(cell, text, map, selStart, selLength, r.Format, r.CopyText);
    EXPECT_EQ(text, r.NewText);
    EXPECT_EQ(map.size(), text.size());
    EXPECT_EQ(cell, r.NewCell);
    EXPECT_EQ(selStart, r.SelStart);
    EXPECT_EQ(selLength, r.SelLength);
  }
}

TEST(DatMisc, FamilyWritersLeaveTheEditedCellAlone) {
  const std::string format = "mm mmmm yy/yyyy d dd";
  std::string map;
  std::string text = Filled(format, 2024, 1, 5, &map);
  ASSERT_EQ(text, "01 January 24/2024 5 05");
  _SetMonthCell(text, map, format, 1, 2024, 9, 5);
  EXPECT_EQ(text, "01 September 24/2024 5 05");
  _SetMonthCell(text, map, format, 0, 2024, 13, 5);
  EXPECT_EQ(text, "01 September 24/2024 5 05") << "no month 13";
  _SetYearCell(text, map, format, 7, 1999, 9, 5);
  EXPECT_EQ(text, "01 September 99/2024 5 05");
  _SetDayCell(text, map, format, 11, 1999, 9, 17);
  EXPECT_EQ(text, "01 September 99/2024 17 05");
  _SetDayCell(text, map, format, 0, 1999, 9, 32);
  EXPECT_EQ(text, "01 September 99/2024 17 05") << "no day 32";
  EXPECT_EQ(map.size(), text.size());
  EXPECT_EQ(_GetCellValue(11, text, map), "05");
}

TEST(DatMisc, ChoosingAWeekdayMovesTheDateWithinItsWeek) {
  const std::string format = "ddd dddd dd/mm/yyyy";
  struct TRow {
    int DayOfWeek, FirstDayOfWeek;
    bool Moved;
    int Year, Month, Day;
    std::string Text;
  };
  // Wednesday 2024-05-15; 1 = Sunday .. 7 = Saturday.
  const TRow rows[] = {
      {2, 1, true, 2024, 5, 13, "Wed Monday 15/05/2024"},   // weeks from Sunday
      {2, 3, true, 2024, 5, 20, "Wed Monday 15/05/2024"},   // weeks from Tuesday
      {7, 1, true, 2024, 5, 18, "Wed Saturday 15/05/2024"},
      {1, 2, true, 2024, 5, 19, "Wed Sunday 15/05/2024"},   // Sunday closes a week from Monday
      {4, 1, false, 2024, 5, 15, "Wed Wednesday 15/05/2024"},
      {0, 1, false, 2024, 5, 15, "Wed Unknown 15/05/2024"},  // shown unknown, the date stays
      {8, 1, false, 2024, 5, 15, "Wed Wednesday 15/05/2024"},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE("weekday " + std::to_string(r.DayOfWeek) + " from " + std::to_string(r.FirstDayOfWeek));
    std::string map;
    std::string text = Filled(format, 2024, 5, 15, &map);
    ASSERT_EQ(text, "Wed Wednesday 15/05/2024");
    int year = 2024, month = 5, day = 15;
    EXPECT_EQ(_SetDayNameCell(text, map, format, r.DayOfWeek, r.FirstDayOfWeek, 1, year, month, day), r.Moved);
    EXPECT_EQ(year * 10000 + month * 100 + day, r.Year * 10000 + r.Month * 100 + r.Day);
    EXPECT_EQ(text, r.Text);
    EXPECT_EQ(map.size(), text.size());
  }
}

// A move that would leave 0001-01-01..9999-12-31, or starts from no date, keeps the date.
TEST(DatMisc, WeekdayMovesStayInTheRange) {
  std::string text, format;
  struct TRow {
    int Year, Month, Day, DayOfWeek, First;
  };
  for (const TRow& r : {TRow{1, 1, 1, 1, 1}, TRow{9999, 12, 31, 7, 1}, TRow{2023, 2, 29, 2, 1}, TRow{0, 1, 1, 2, 1}}) {
    int year = r.Year, month = r.Month, day = r.Day;
    EXPECT_FALSE(_ResetDayCell(text, format, r.DayOfWeek, r.First, year, month, day)) << r.Year;
    EXPECT_EQ(year * 10000 + month * 100 + day, r.Year * 10000 + r.Month * 100 + r.Day);
  }
  int year = 1, month = 1, day = 1;  // a Monday
  EXPECT_TRUE(_ResetDayCell(text, format, 1, 2, year, month, day)) << "Sunday of a week from Monday";
  EXPECT_EQ(day, 7);
}

TEST(DatMisc, DayNamesFollowTheDate) {
  const std::string format = "dddd ddd d";
  std::string map;
  std::string text = Filled(format, 2024, 5, 15, &map);
  _ResetDayNameCell(text, map, format, 0, 2024, 5, 13, 1);
  EXPECT_EQ(text, "Monday Mon 15");
  _ResetDayNameCell(text, map, format, 1, 2023, 2, 29, 1);
  EXPECT_EQ(text, "Monday UKN 15") << "no date, no weekday; cell 1 left alone";
  EXPECT_EQ(map, "DDDDDD:DDD:DD");
}

}  // namespace
