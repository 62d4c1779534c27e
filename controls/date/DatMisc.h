// Date-format cells: a date format (such as dd/mm/yyyy or dddd, d mmmm yyyy) split into cells,
// and an edited date text kept in step with that format cell by cell. The date edit edits its
// text one cell at a time (day, month, year, day name, with the literal cells between them
// copied from the format); the month calendar reads the cell types of its title format.
//
// Three strings take part:
//  - the format, whose cells define the layout;
//  - the text, the date as shown and edited;
//  - the format map, as long as the text, one letter per character naming the kind of cell the
//    character belongs to: 'M' month, 'D' day (numbers and names), 'Y' year, ':' separator,
//    'T' text. The map lets the cells of a text be found again when a month name or a number
//    has a length that the format does not fix.
// Cell numbers and positions in strings are 1-based; position 0 and cell 0 mean "none".
//
// The scanner reads one character per step. A single quote toggles quoting and belongs to the
// current cell. Outside quotes the letters M, D and Y (either case) begin a cell of their family
// or raise its type one step (ctM, ctMM, ctMMM, ctMMMM and no further); a separator character
// (code 32..47 or 58..64) begins a separator cell unless one is current (a run is one cell);
// anything else, and every character inside quotes, begins a text cell unless one is current.
// So "ddmm" has two cells and five month letters make one ctMMMM cell.
//
// Every operation that looks at a text with its map scans the map when the map is not empty and
// the text otherwise; a format is always scanned on its own. Formats and texts are untrusted:
// any bytes give a result (never a crash, an out-of-range read or an endless loop). The writers
// keep the map as long as the text when they were so on entry. Names come from the platform's
// fixed FormatSettings(), never from a locale. Nothing here raises; all functions are
// thread-safe (they touch only their arguments).
#pragma once

#include <cstdint>
#include <string>

// The kind of a cell. Three families: month (ctM..ctMMMM: number, two-digit number, short name,
// long name), day (ctD, ctDD day numbers; ctDDD, ctDDDD day names) and year (ctY..ctYYYY).
enum class TCellType : uint8_t {
  ctM, ctMM, ctMMM, ctMMMM,
  ctD, ctDD, ctDDD, ctDDDD,
  ctY, ctYY, ctYYY, ctYYYY,
  ctUnknown, ctSeparator, ctText
};
using enum TCellType;

// A format given by the user, or the fixed settings' long or short date format.
enum class TDateFormat : uint8_t { cfCustom, cfWindowsLong, cfWindowsShort };
using enum TDateFormat;

enum class TStartOfWeek : uint8_t { swSunday, swMonday, swTuesday, swWednesday, swThursday, swFriday, swSaturday };
using enum TStartOfWeek;

namespace DatMisc {

// The format text a date-format choice stands for: the fixed settings' long or short date format,
// or the custom text given.
std::string DateFormatText(TDateFormat format, const std::string& custom);

bool IsMonthType(TCellType type);
bool IsDayType(TCellType type);       // ctD..ctDDDD
bool IsDayNumberType(TCellType type); // ctD, ctDD
bool IsDayNameType(TCellType type);   // ctDDD, ctDDDD
bool IsYearType(TCellType type);

// Code 32..47 or 58..64: space and the punctuation of those two ranges.
bool _IsValidSeparator(char ch);

// ---- Queries ----

// The number of cells of a full scan.
int _GetTotalCells(const std::string& text, const std::string& map);
// The start of the cell and, in `type`, its type: for a month, day or year cell the last type of
// its run of letters (two month letters report ctMM), for separator and text cells the type of
// the first character. A cell number below 1 gives the last cell, one above the count cell 1;
// cell 0, or a string without cells, gives 0 and ctUnknown.
int _GetCellStartType(int cell, const std::string& text, const std::string& map, TCellType& type);
int _GetCellStart(int cell, const std::string& text, const std::string& map);
// ctUnknown above the format's cell count; otherwise _GetCellStartType's type, with ctY and ctYYY
// reported as ctYY (a one- or three-letter year is a two-digit year).
TCellType _GetCellType(int cell, const std::string& format);
// One before the start of the next cell, or the length of the text when there is no next cell;
// a final single quote that is not the cell's only character is left out.
int _GetCellEnd(int cell, const std::string& text, const std::string& map);
// The characters from the cell's start to its end; empty outside 1..count.
std::string _GetCellValue(int cell, const std::string& text, const std::string& map);
// A literal cell of the format: _GetCellValue of the format on its own.
std::string _GetSeparator(int cell, const std::string& format);
// The cell that holds the character at `position`; on a separator cell the last cell before it
// (0 when there is none); 0 for position 0 (or below). A position past the end counts as the
// last character.
int _GetCellNumber(const std::string& text, const std::string& map, int position);

// ---- Writers ----

// Inserts `length` map letters for `type` at `position` (clamped to 1..size + 1): 'M', 'D' or
// 'Y' for the three families (ctY excepted: it writes 'T'), ':' for ctSeparator, 'T' otherwise.
void _SetFormatMap(TCellType type, std::string& map, int position, int length);

// Writes `value` into cell `cell` as `type`: ctM and ctD in decimal, ctMM and ctDD as two digits
// ("%.2d"), ctMMM/ctMMMM the short/long month name ("UKN"/"Unknown" outside 1..12),
// ctDDD/ctDDDD the short/long day name of 1 Sunday .. 7 Saturday ("UKN"/"Unknown" otherwise),
// ctYY the value less its century as two digits, ctYYYY four digits ("%.4d"); other types write
// nothing. An empty map empties the text first; a text short of cell - 1 cells is filled from
// the format with year, month and day first; a text of exactly cell - 1 cells gets the literal
// cells of the format that come before the cell appended. The old value is replaced in text and
// map alike. Requires: cell >= 1.
void _SetCell(int cell, TCellType type, std::string& text, std::string& map, const std::string& format,
              int value, int year, int month, int day);

// Moves `cell` on by one, rewriting from the format every separator cell reached and every text
// cell reached first or while `copyText` is set (appended when the text has no such cell), up to
// the first cell that is neither. Then selects that cell: selStart is its start - 1 (the 0-based
// caret), or the text's length when it starts at position 1 or earlier; selLength reaches its end
// when the text reaches its start, else 0 (never negative). A negative cell counts as 0.
void _AdvanceToNextCell(int& cell, std::string& text, std::string& map, int& selStart, int& selLength,
                        const std::string& format, bool copyText);

// Fills the text from the format until it has as many cells as the format: literal cells from
// the format, month cells with the month, day numbers with the day, day names with the weekday
// of the date (0, "UKN" or "Unknown", when the date is not valid), year cells with the year.
void _CopyFormat(std::string& text, std::string& map, const std::string& format, int year, int month,
                 int day);

// Rewrite every cell of one family but `exceptCell`: month cells (nothing unless the month is
// 1..12), day-number cells (nothing unless the day is 1..31), year cells (no range test).
void _SetMonthCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                   int month, int day);
void _SetDayCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                 int month, int day);
void _SetYearCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                  int month, int day);

// Day names are 1 Sunday .. 7 Saturday; firstDayOfWeek is the week's first day in that numbering.
//
// When dayOfWeek is at most 7, writes it into every day-name cell but `exceptCell` and moves the
// date to that weekday (_ResetDayCell), returning whether the date moved; otherwise false.
bool _SetDayNameCell(std::string& text, std::string& map, const std::string& format, int dayOfWeek,
                     int firstDayOfWeek, int exceptCell, int& year, int& month, int& day);
// Moves a valid date to the weekday `dayOfWeek` (1..7) within its own week (the week beginning on
// firstDayOfWeek) and returns true; false, the date unchanged, when the date is not valid, already
// falls on that weekday, dayOfWeek is not 1..7, or the move would leave 0001-01-01..9999-12-31.
// `text` and `format` are not used.
bool _ResetDayCell(std::string& text, const std::string& format, int dayOfWeek, int firstDayOfWeek, int& year,
                   int& month, int& day);
// Writes the weekday of the date (0 when it is not valid) into every day-name cell but exceptCell.
void _ResetDayNameCell(std::string& text, std::string& map, const std::string& format, int exceptCell, int year,
                       int month, int day, int firstDayOfWeek);

}  // namespace DatMisc
