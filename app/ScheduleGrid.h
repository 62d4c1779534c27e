// The schedule grid's logic, without widgets: which months a window of 1 to 12 months shows and
// the SELECT that reads them, the text of each cell (one line per schedule row) and the order of
// its lines, the bands a cell is painted as and the band under a point, the legend's colours, and
// the timetable of one activity that the details box shows. TScheduleFrm (ScheduleForm.h) shows
// what this computes.
//
// The calendar: twelve months of four weeks, months 1 to 12 and weeks 1 to 4, without years;
// every step wraps from week 4 to week 1 of the next month and from December to January.
//
// Cell text. A data cell holds one line per schedule row of its month and week, each ended by a
// line feed: the activity type's sort order in at least four digits with leading zeros and a
// blank ("0003 "), the display name, a blank, the activity id, a blank, the activity type id
// ("0003 Bean (Runner) 12 3\n"). The lines of a cell stay in ascending byte-wise order (line
// feeds included), so the sort order ranks them first; a line equal to one already there goes
// after it. The two numbers at the end are read back by painting and picking, never shown.
//
// Values read from the data file are untrusted: a row whose month is not 1 to 12, whose week is
// not 1 to 4, or whose month lies outside the window is not placed, so every cell written lies
// inside the grid. The start month and the month count are taken only from 1 to 12.
//
// Reads swallow their failures (the caller shows no message): what was read before the failure
// stays, and the query is closed afterwards. Plain C++; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data_file {
class TAppStatement;
}

// ---- The calendar ----

struct TMonthWeek {
  int Month = -1;
  int Week = -1;
  // Month 1 to 12 and week 1 to 4.
  bool Valid() const { return Month >= 1 && Month <= 12 && Week >= 1 && Week <= 4; }
  bool operator==(const TMonthWeek&) const = default;
};

// The date `weeks` weeks after `date` on the wrapping calendar. Requires: date.Valid(), weeks >= 0.
TMonthWeek AddWeeks(TMonthWeek date, int weeks);

// ---- The month window and its SELECT ----

inline constexpr int kScheduleRowCount = 5;           // the header row and weeks 1 to 4
inline constexpr int kScheduleFixedColWidth = 64;     // column 0, the week labels
inline constexpr int kScheduleFixedRowHeight = 18;    // row 0, the month names
inline constexpr int kScheduleDefaultColWidth = 64;   // every month column
inline constexpr int kScheduleDefaultRowHeight = 17;  // every week row before its bands

// The last month of the window: start + count - 1, less 12 past December.
int ScheduleEndMonth(int startMonth, int monthsToShow);
// The WHERE part, with its leading blank: " where s.mth_start = 5" for one month,
// " where s.mth_start >= 1 and s.mth_start <= 12" for a window inside one year and
// " where s.mth_start >= 11 or s.mth_start <= 2" for one that runs over the year end.
std::string ScheduleMonthCondition(int startMonth, int monthsToShow);
// The whole SELECT of a fill: the schedule rows with their type's sort order, the variety and its
// plant, and the plant of a plant activity (four left outer joins), in month, week and sort order.
std::string ScheduleSelectSQL(int startMonth, int monthsToShow);

// ---- Cell lines ----

// The name a band shows: the plant's name for a plant activity (variety id 0), else the variety's
// plant with the variety in brackets: "Bean (Runner)".
std::string ScheduleDisplayName(int varietyId, const std::string& varietyName,
                                const std::string& varietyPlantName, const std::string& plantName);
// One line of a cell, line feed included: "0003 Bean (Runner) 12 3\n". A negative sort order keeps
// its minus sign before the four digits.
std::string ScheduleCellLine(int sortOrder, const std::string& displayName, int activityId,
                             int activityTypeId);
// The cell with `line` merged in: after every existing line that compares less than or equal to
// it, before the rest. An empty cell takes the line as it is.
std::string MergeCellLine(const std::string& cell, const std::string& line);
// The lines of a cell without their line feeds, empty lines left out (they are not painted).
std::vector<std::string> CellLines(std::string_view cell);

// What a line says: its activity type (-1 when the text after the last blank is not a number, or
// there is no blank), its activity id (the number before that, -1 when none) and the display name
// (what is left when both numbers and the sort-order prefix up to its blank are removed).
struct TBandText {
  int ActivityTypeId = -1;
  int ActivityId = -1;
  std::string Name;
  bool operator==(const TBandText&) const = default;
};
TBandText ParseBandLine(std::string_view line);

// The height of one band for a font whose text height is `textHeight`: that + 2, at least 17.
int ScheduleBandHeight(int textHeight);

// ---- The grid ----

// One row of the fill's SELECT.
struct TScheduleRow {
  int Month = 0;
  int Week = 0;
  int ActivityId = 0;
  int ActivityTypeId = 0;
  int VarietyId = 0;
  std::string VarietyName;
  std::string VarietyPlantName;
  std::string PlantName;
  int SortOrder = 0;  // 0 when the type has none
};

// The cells of the grid: MonthsToShow + 1 columns, 5 rows; column 0 and row 0 fixed. Column c
// (1 to MonthsToShow) shows month StartMonth + c - 1 wrapped into 1 to 12; row r (1 to 4) week r.
// Cells are values; reading outside the grid gives an empty text.
class TScheduleGridModel {
 public:
  // StartMonth 1, MonthsToShow 12, cleared.
  TScheduleGridModel();

  int StartMonth() const { return FStartMonth; }
  int MonthsToShow() const { return FMonthsToShow; }
  // Each takes a value of 1 to 12 and answers true; any other leaves the window as it is and
  // answers false. The cells follow at the next Clear or Fill.
  bool SetStartMonth(int month);
  bool SetMonthsToShow(int count);

  int ColCount() const { return static_cast<int>(FCells.empty() ? 0 : FCells[0].size()); }
  int RowCount() const { return static_cast<int>(FCells.size()); }
  const std::string& Cell(int col, int row) const;

  // The month data column `col` shows (-1 outside 1..ColCount-1); the column that shows `month`
  // (-1 when the month is not 1 to 12 or outside the window).
  int ColumnMonth(int col) const;
  int ColumnOfMonth(int month) const;

  // Sizes the grid to the window, writes the header ("Jan" ... through `monthNames`, abbreviated)
  // and the week labels ("Week 1" ... "Week 4"), and empties every data cell.
  using TMonthNamer = std::string (*)(int month, bool abbreviated);
  void Clear(TMonthNamer monthNames);
  // Merges the row's line into its cell; false (nothing written) for a week of 5 or more, a
  // month or week outside the calendar, or a month outside the window.
  bool AddRow(const TScheduleRow& row);
  // Clear, then run ScheduleSelectSQL on `statement` and add every row. A failure is swallowed:
  // the cells keep what was added before it. The query is closed at the end.
  void Fill(data_file::TAppStatement& statement, TMonthNamer monthNames);

  // The painted lines of a data cell; the most bands any cell of data row `row` holds.
  int BandCount(int col, int row) const;
  int RowBandCount(int row) const;
  // The band of data cell (col, row) that covers `offsetY` pixels below the cell's top, bands
  // being `bandHeight` high each from the top: band k covers k*h to (k+1)*h - 1. Nothing for a
  // fixed cell, a cell outside the grid, a negative offset or a point below the last band.
  std::optional<TBandText> BandAt(int col, int row, int offsetY, int bandHeight) const;

 private:
  int FStartMonth = 1;
  int FMonthsToShow = 12;
  std::vector<std::vector<std::string>> FCells;  // [row][col]
};

// ---- The legend ----

inline constexpr int kActivityTypeSow = 1;
inline constexpr int kActivityTypeTransplant = 2;
inline constexpr int kActivityTypeHarvest = 3;
inline constexpr int kActivityTypeThin = 4;

// Colours as the data file holds them: 0x00BBGGRR.
inline constexpr int32_t kDefaultSowColour = 8894686;         // red 222, green 184, blue 135
inline constexpr int32_t kDefaultTransplantColour = 9419919;  // red 143, green 188, blue 143
inline constexpr int32_t kDefaultHarvestColour = 55295;       // red 255, green 215, blue 0
inline constexpr int32_t kDefaultThinColour = 16443110;       // red 230, green 230, blue 250

// The colour of each activity type 1 to 4 (the defaults until read).
class TScheduleLegend {
 public:
  // The type's colour; nothing for a type that is not 1 to 4.
  std::optional<int32_t> Colour(int activityTypeId) const;
  // Reads "select activity_type_id, colour_value from activity_type" and takes the colour of each
  // type 1 to 4 (others ignored); only the low three bytes (blue, green, red) are kept. A failure
  // is swallowed: the colours read before it stay. The query is closed at the end.
  void Read(data_file::TAppStatement& statement);

 private:
  std::array<int32_t, 4> FColours{kDefaultSowColour, kDefaultTransplantColour,
                                  kDefaultHarvestColour, kDefaultThinColour};
};

// ---- The details box ----

// The dates of one activity's schedule rows. Sow, transplant and thin take the last row of their
// type. The harvest window is placed from the activity's own harvest date, which is the first
// harvest row written: it starts there and ends HarvestRows - 1 weeks later on the wrapping
// calendar (no end for a single row). The order in which a table returns the rows says nothing.
class TActivityTimetable {
 public:
  TMonthWeek Sow;
  TMonthWeek Transplant;
  TMonthWeek Thin;
  TMonthWeek HarvestStart;
  TMonthWeek HarvestEnd;
  int HarvestRows = 0;

  // One schedule row as read: type 1 sow, 2 transplant, 4 thin; type 3 counts a harvest row (the
  // first one read starts the window, later ones end it, until PlaceHarvest). Other types are
  // ignored.
  void AddScheduleRow(int month, int week, int activityTypeId);
  // Places the harvest window at the activity's harvest date; nothing when no harvest row was
  // read or the date is not valid.
  void PlaceHarvest(TMonthWeek harvestDate);
  // Reads the activity's schedule rows ("select mth_start, wk_start, activity_type_id from
  // schedule where activity_id = " id), then its harvest date from `activity`, and places the
  // window. A failure is swallowed: the dates read before it stay. The query is closed.
  void Read(data_file::TAppStatement& statement, int activityId);
};

// The details box's lines: the name; "Sow: March week 2"; "Transplant: ..." and "Thin: ..." when
// valid; "Harvest: May week 4", with " to June week 3" when the end is valid. Month names through
// `monthNames` (full). Empty (the box is hidden) when the sow date or the harvest start is not
// valid.
std::vector<std::string> ScheduleDetailsLines(const std::string& name,
                                              const TActivityTimetable& timetable,
                                              TScheduleGridModel::TMonthNamer monthNames);
