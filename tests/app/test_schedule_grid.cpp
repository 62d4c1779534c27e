// The schedule grid's logic without a window: the month window and its SELECT, the cell lines and
// their merge, the bands of a cell and the band under a point, the legend's colours, the
// activity's timetable and the details lines; then the fill, the legend and the timetable on the
// data file the builder makes, with schedule rows the tests insert.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/ScheduleGrid.h"
#include "app/datafile/AppStatement.h"
#include "tests/app/support/DataFileFixture.h"

namespace schedule_grid_test {

using data_file::SQLInt;
using data_file::SQLText;

// Month-name callback handed to Clear, Fill and ScheduleDetailsLines. Months outside 1..12 give an
// empty string rather than reading past kNames, and the abbreviated form is the first three
// letters, so 9 gives "Sep".
std::string GridTestMonthName(int month, bool abbreviated) {
  static const char* const kNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
  if (month < 1 || month > 12) return "";
  const std::string name = kNames[month - 1];
  return abbreviated ? name.substr(0, 3) : name;
}

// Reads row 0 from column 1 on, because column 0 is the fixed label column with an empty header
// cell; a four-month window therefore gives four names.
std::vector<std::string> Headers(const TScheduleGridModel& grid) {
  std::vector<std::string> headers;
  for (int col = 1; col < grid.ColCount(); ++col) headers.push_back(grid.Cell(col, 0));
  return headers;
}

// ---- The month window ----

TEST(ScheduleGridWindow, ConditionHeadersAndColumnsOfEachWindowForm) {
  // januaryColumn is the column where month 1 lands, or -1 when the window leaves January out.
  struct Case {
    int start, count;
    const char* condition;
    std::vector<std::string> headers;
    int januaryColumn;
  };
  // A single month uses "=". A window that ends within its own year uses an AND range, and one
  // that passes December uses OR with the end month wrapped: 11 over 4 ends at 11+4-1 = 14, which
  // wraps to 2. For 5 over 12, May to December fill columns 1 to 8, so January is column 9.
  const Case cases[] = {
      {5, 1, " where s.mth_start = 5", {"May"}, -1},
      {1, 12, " where s.mth_start >= 1 and s.mth_start <= 12",
       {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}, 1},
      {5, 12, " where s.mth_start >= 5 or s.mth_start <= 4",
       {"May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan", "Feb", "Mar", "Apr"}, 9},
      {11, 4, " where s.mth_start >= 11 or s.mth_start <= 2", {"Nov", "Dec", "Jan", "Feb"}, 3},
      {3, 4, " where s.mth_start >= 3 and s.mth_start <= 6", {"Mar", "Apr", "May", "Jun"}, -1},
      {12, 1, " where s.mth_start = 12", {"Dec"}, -1},
      {12, 2, " where s.mth_start >= 12 or s.mth_start <= 1", {"Dec", "Jan"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " over " + std::to_string(c.count));
    TScheduleGridModel grid;
    ASSERT_TRUE(grid.SetStartMonth(c.start));
    ASSERT_TRUE(grid.SetMonthsToShow(c.count));
    grid.Clear(GridTestMonthName);
    EXPECT_EQ(ScheduleMonthCondition(c.start, c.count), c.condition);
    // There is one column per month plus the label column, and the rows are the header plus four
    // weeks whatever the window.
    EXPECT_EQ(grid.ColCount(), c.count + 1);
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(Headers(grid), c.headers);
    EXPECT_EQ(grid.ColumnOfMonth(1), c.januaryColumn);
    EXPECT_EQ(grid.Cell(0, 0), "");
    EXPECT_EQ(grid.Cell(0, 1), "Week 1");
    EXPECT_EQ(grid.Cell(0, 4), "Week 4");
  }
}

TEST(ScheduleGridWindow, TheWholeSelect) {
  // The plant table is joined twice, once for the variety's plant and once for the row's own
  // plant, so the two names are aliased apart. Rows come in month, week and type sort order.
  EXPECT_EQ(ScheduleSelectSQL(11, 4),
            "select s.mth_start, s.wk_start, s.activity_id, s.activity_type_id, s.variety_id, "
            "v.variety_name, vp.plant_name vp_plant_name, p.plant_name p_plant_name, "
            "t.sort_order from schedule s left outer join activity_type t on "
            "t.activity_type_id = s.activity_type_id left outer join variety v on v.variety_id = "
            "s.variety_id left outer join plant vp on vp.plant_id = v.plant_id left outer join "
            "plant p on p.plant_id = s.plant_id where s.mth_start >= 11 or s.mth_start <= 2 "
            "order by s.mth_start, s.wk_start, t.sort_order");
}

// A fresh grid shows January over twelve months. Each setter returns false for a value outside
// 1..12 and keeps the old one. The minimum int is written as -2147483647 - 1 because 2147483648
// alone is not an int literal.
TEST(ScheduleGridWindow, StartAndCountAreTakenOnlyFromOneToTwelve) {
  TScheduleGridModel grid;
  EXPECT_EQ(grid.StartMonth(), 1);
  EXPECT_EQ(grid.MonthsToShow(), 12);
  for (int bad : {0, -1, 13, 100, -2147483647 - 1}) {
    EXPECT_FALSE(grid.SetStartMonth(bad)) << bad;
    EXPECT_FALSE(grid.SetMonthsToShow(bad)) << bad;
  }
  EXPECT_EQ(grid.StartMonth(), 1);
  EXPECT_EQ(grid.MonthsToShow(), 12);
  EXPECT_TRUE(grid.SetStartMonth(12));
  EXPECT_TRUE(grid.SetMonthsToShow(1));
  grid.Clear(GridTestMonthName);
  EXPECT_EQ(Headers(grid), std::vector<std::string>{"Dec"});
}

// The calendar has twelve months of exactly four weeks, 48 in a year, and wraps after December
// week 4. May week 4 plus 3 is June week 3, and 48 weeks from January week 1 come back to it. 51
// weeks from November week 2 is a year plus 3, so the result is December week 1.
TEST(ScheduleGridWindow, WeeksStepOnTheWrappingCalendar) {
  struct Case {
    TMonthWeek from;
    int weeks;
    TMonthWeek to;
  };
  const Case cases[] = {
      {{5, 4}, 3, {6, 3}},   {{12, 4}, 1, {1, 1}}, {{12, 3}, 2, {1, 1}},
      {{3, 2}, 0, {3, 2}},   {{1, 1}, 47, {12, 4}}, {{1, 1}, 48, {1, 1}},
      {{1, 4}, 9, {4, 1}},   {{11, 2}, 51, {12, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddWeeks(c.from, c.weeks), c.to) << c.from.Month << "/" << c.from.Week << "+"
                                               << c.weeks;
}

// ---- Cell lines ----

TEST(ScheduleGridLines, LineOfEachKindOfRow) {
  struct Case {
    int sortOrder, varietyId;
    const char *varietyName, *varietyPlant, *plant;
    int activityId, typeId;
    const char* line;
  };
  // A line is the type's sort order in four digits, with any sign ahead of the padding (-1 gives
  // "-0001") and wider numbers printed whole. Then come the name, the activity id, the type id and
  // a newline. The name is "Plant (Variety)" when the variety id is non-zero, even if both names
  // are empty; otherwise it is the row's own plant and any variety text is ignored.
  const Case cases[] = {
      {3, 5, "Runner", "Bean", "", 12, 3, "0003 Bean (Runner) 12 3\n"},
      {1, 0, "", "", "Carrot", 7, 1, "0001 Carrot 7 1\n"},
      {1, 0, "ignored", "ignored", "Carrot", 7, 1, "0001 Carrot 7 1\n"},
      {0, 0, "", "", "Pea", 2, 9, "0000 Pea 2 9\n"},  // no sort order (no type row)
      {12345, 0, "", "", "Leek", 1, 4, "12345 Leek 1 4\n"},
      // Each place of the four digits, and the bounds of the four-digit form.
      {1234, 0, "", "", "Leek", 1, 4, "1234 Leek 1 4\n"},
      {9999, 0, "", "", "Leek", 1, 4, "9999 Leek 1 4\n"},
      {10000, 0, "", "", "Leek", 1, 4, "10000 Leek 1 4\n"},
      {-1, 0, "", "", "Leek", 1, 4, "-0001 Leek 1 4\n"},
      {INT32_MIN, 0, "", "", "Leek", 1, 4, "-2147483648 Leek 1 4\n"},
      {-3, 0, "", "", "Leek", 1, 4, "-0003 Leek 1 4\n"},
      {2, 4, "", "", "", 9, 2, "0002  () 9 2\n"},  // a variety whose plant is gone
      // The numbers of one digit and the others, either side of their bounds.
      {1, 0, "", "", "Leek", 10, 0, "0001 Leek 10 0\n"},
      {1, 0, "", "", "Leek", 0, 10, "0001 Leek 0 10\n"},
      {1, 0, "", "", "Leek", -7, -1, "0001 Leek -7 -1\n"},
      {1, 0, "", "", "Leek", INT32_MAX, INT32_MIN, "0001 Leek 2147483647 -2147483648\n"},
  };
  for (const Case& c : cases) {
    const std::string name =
        ScheduleDisplayName(c.varietyId, c.varietyName, c.varietyPlant, c.plant);
    EXPECT_EQ(ScheduleCellLine(c.sortOrder, name, c.activityId, c.typeId), c.line);
  }
}

// Lines stay sorted by a plain byte comparison of whole lines. The zero padding makes this follow
// the sort order from 0 to 9999, so "0009" comes before "0010". After that come the name and then
// the activity id as text, so "12" precedes "9". '(' (0x28) is below the digits and 'B' (0x42) is
// below 'b' (0x62).
TEST(ScheduleGridLines, MergeKeepsAscendingByteOrderWhateverTheArrival) {
  struct Case {
    const char* what;
    std::vector<std::string> arrivals;
    std::string cell;
  };
  const Case cases[] = {
      {"sow before harvest, harvest first", {"0003 Bean 1 3\n", "0001 Bean 1 1\n"},
       "0001 Bean 1 1\n0003 Bean 1 3\n"},
      {"sow before harvest, sow first", {"0001 Bean 1 1\n", "0003 Bean 1 3\n"},
       "0001 Bean 1 1\n0003 Bean 1 3\n"},
      {"one type by name", {"0003 Pea 4 3\n", "0003 Bean 9 3\n", "0003 Leek 2 3\n"},
       "0003 Bean 9 3\n0003 Leek 2 3\n0003 Pea 4 3\n"},
      {"one name by activity id as text", {"0003 Bean 9 3\n", "0003 Bean 12 3\n"},
       "0003 Bean 12 3\n0003 Bean 9 3\n"},
      {"a variety before its plant ('(' is below a digit)",
       {"0001 Bean 2 1\n", "0001 Bean (Runner) 3 1\n"},
       "0001 Bean (Runner) 3 1\n0001 Bean 2 1\n"},
      {"case counts byte-wise", {"0001 bean 2 1\n", "0001 Bean 3 1\n"},
       "0001 Bean 3 1\n0001 bean 2 1\n"},
      {"middle of three", {"0001 A 1 1\n", "0004 C 1 4\n", "0002 B 1 2\n"},
       "0001 A 1 1\n0002 B 1 2\n0004 C 1 4\n"},
  };
  for (const Case& c : cases) {
    std::string cell;
    // Each arrival is merged into the cell built so far, and the result must not depend on the
    // order of arrival.
    for (const std::string& line : c.arrivals) cell = MergeCellLine(cell, line);
    EXPECT_EQ(cell, c.cell) << c.what;
  }
}

TEST(ScheduleGridLines, AnEqualLineGoesAfterTheExistingOne) {
  // Equal lines cannot be told apart by their text; the place shows in the text after them.
  EXPECT_EQ(MergeCellLine("0001 A 1 1\n0002 B 1 2\n", "0001 A 1 1\n"),
            "0001 A 1 1\n0001 A 1 1\n0002 B 1 2\n");
  // A line that is a prefix of another but shorter: "0001 A 1 1\n" < "0001 A 1 10\n" ('\n' < '0').
  EXPECT_EQ(MergeCellLine("0001 A 1 10\n", "0001 A 1 1\n"), "0001 A 1 1\n0001 A 1 10\n");
}

// ParseBandLine takes a line without its newline. The type id comes from the last blank-separated
// field, the activity id from the one before, and the name from what lies between the prefix and
// those. A field that does not read as an int, including one past its range, gives -1, and so does
// a missing field.
TEST(ScheduleGridLines, BandTextOfEachLine) {
  struct Case {
    const char* line;
    TBandText band;
  };
  const Case cases[] = {
      {"0003 Bean (Runner) 12 3", {3, 12, "Bean (Runner)"}},
      {"0001 Carrot 7 1", {1, 7, "Carrot"}},
      {"0001 Carrot 7 x", {-1, 7, "Carrot"}},
      {"0001 Carrot y 2", {2, -1, "Carrot"}},
      {"0001 Carrot 7 ", {-1, 7, "Carrot"}},
      {"0001  7 2", {2, 7, ""}},
      {"0001 7 2", {2, 7, "0001"}},  // no prefix blank: nothing to remove
      {"12 3", {3, -1, ""}},
      {"nothing", {-1, -1, ""}},
      {"", {-1, -1, ""}},
      {"0001 Big 99999999999 1", {1, -1, "Big"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBandLine(c.line), c.band) << c.line;
  // CellLines splits a cell at newlines and drops empty pieces, so a blank line between two lines
  // gives two entries and an empty cell gives none.
  EXPECT_EQ(CellLines("0001 A 1 1\n\n0002 B 1 2\n"),
            (std::vector<std::string>{"0001 A 1 1", "0002 B 1 2"}));
  EXPECT_EQ(CellLines(""), std::vector<std::string>{});
}

TEST(ScheduleGridLines, BandHeightIsTextHeightPlusTwoAtLeastSeventeen) {
  // The floor governs up to text height 15. 10 + 2 = 12 is raised to 17, 15 + 2 = 17, and 16 + 2 =
  // 18 is the first height above the floor.
  EXPECT_EQ(ScheduleBandHeight(10), 17);
  EXPECT_EQ(ScheduleBandHeight(15), 17);
  EXPECT_EQ(ScheduleBandHeight(16), 18);
  EXPECT_EQ(ScheduleBandHeight(20), 22);
}

// ---- Rows into cells ----

TScheduleRow Row(int month, int week, int activity, int type, int sortOrder,
                 const char* plant = "Bean") {
  // Only the fields set here are given; the rest keep TScheduleRow's own initial values. The
  // expected lines show the plant name alone, as for a row without a variety.
  TScheduleRow row;
  row.Month = month;
  row.Week = week;
  row.ActivityId = activity;
  row.ActivityTypeId = type;
  row.PlantName = plant;
  row.SortOrder = sortOrder;
  return row;
}

TEST(ScheduleGridRows, RowsLandInTheirMonthAndWeekAndBadOnesAreSkipped) {
  TScheduleGridModel grid;
  grid.SetStartMonth(11);
  grid.SetMonthsToShow(4);
  grid.Clear(GridTestMonthName);
  struct Case {
    int month, week;
    bool placed;
    int col;
  };
  // With the November window over four months, November to February take columns 1 to 4. AddRow
  // returns false and places nothing for a week outside 1..4, a month outside the calendar (0, -4,
  // 13), or a real month outside the window (3, 10).
  const Case cases[] = {
      {11, 1, true, 1}, {12, 4, true, 2}, {1, 2, true, 3},  {2, 3, true, 4},
      {1, 5, false, 0}, {1, 9, false, 0}, {1, 0, false, 0}, {1, -1, false, 0},
      {0, 1, false, 0}, {-4, 1, false, 0}, {13, 1, false, 0}, {3, 1, false, 0},
      {10, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.week));
    EXPECT_EQ(grid.AddRow(Row(c.month, c.week, 7, 1, 1)), c.placed);
    if (c.placed) {
      EXPECT_EQ(grid.Cell(c.col, c.week), "0001 Bean 7 1\n");
    }
  }
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 5);
  // The rejected January rows with weeks 5, 9, 0 and -1 must not have ended up in week 1.
  EXPECT_EQ(grid.Cell(3, 1), "") << "January week 1 got nothing";
}

TEST(ScheduleGridRows, BandsOfACellAndTheBandUnderAPoint) {
  TScheduleGridModel grid;
  grid.Clear(GridTestMonthName);
  // Three rows for March week 2 arrive out of sort order, and the cell holds them as sort orders
  // 1, 3 and 4, for activities 11, 12 and 13.
  grid.AddRow(Row(3, 2, 12, 3, 3));
  grid.AddRow(Row(3, 2, 11, 1, 1));
  grid.AddRow(Row(3, 2, 13, 4, 4, "Pea"));
  grid.AddRow(Row(4, 2, 14, 1, 1));
  EXPECT_EQ(grid.BandCount(3, 2), 3);
  EXPECT_EQ(grid.BandCount(4, 2), 1);
  // RowBandCount is the most bands in any cell of the row, which is 3 here, not the sum of 3 and
  // 1.
  EXPECT_EQ(grid.RowBandCount(2), 3);
  EXPECT_EQ(grid.RowBandCount(1), 0);
  EXPECT_EQ(grid.BandCount(0, 2), 0) << "a fixed cell has no bands";

  struct Case {
    int col, row, offset;
    int activity;  // 0: nothing
  };
  // With bands 17 high, offset / 17 picks the band in line order: 0 to 16 is the first (activity
  // 11), 17 to 33 the second and 34 to 50 the third. 51 lies below the last band. Negative
  // offsets, empty cells, fixed cells and cells past the grid give nothing.
  const Case cases[] = {
      {3, 2, 0, 11},  {3, 2, 16, 11}, {3, 2, 17, 12}, {3, 2, 33, 12}, {3, 2, 34, 13},
      {3, 2, 50, 13}, {3, 2, 51, 0},  {3, 2, -1, 0},  {4, 2, 17, 0},  {3, 1, 0, 0},
      {0, 2, 0, 0},   {3, 0, 0, 0},   {13, 2, 0, 0},  {3, 5, 0, 0},
  };
  for (const Case& c : cases) {
    const auto band = grid.BandAt(c.col, c.row, c.offset, 17);
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row) + " +" +
                 std::to_string(c.offset));
    if (c.activity == 0) {
      EXPECT_FALSE(band.has_value());
    } else {
      ASSERT_TRUE(band.has_value());
      EXPECT_EQ(band->ActivityId, c.activity);
    }
  }
  // 40 / 17 is 2, the third band, whose name is parsed back from its line.
  EXPECT_EQ(grid.BandAt(3, 2, 40, 17)->Name, "Pea");
}

// ---- The timetable and the details lines ----

TEST(ScheduleGridDetails, LinesOfEachTimetable) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> rows;  // month, week, type as read
    // activityHarvest is the activity's own harvest date, or -1, -1 when none was read.
    TMonthWeek activityHarvest;
    std::vector<std::string> lines;
  };
  // The lines show type 1 as Sow, 2 as Transplant, 3 as Harvest and 4 as Thin. With the harvest
  // date known, the span runs from the earliest to the latest harvest week counted forward from
  // that date. Shuffled rows therefore still give May week 4 to June week 3, and across the year
  // end December week 4 to January week 2. A single harvest row gives one date. A missing or
  // invalid sow or harvest row leaves no lines at all.
  const Case cases[] = {
      {"thinned, four harvest weeks",
       {{3, 2, 1}, {4, 1, 4}, {5, 4, 3}, {6, 1, 3}, {6, 2, 3}, {6, 3, 3}},
       {5, 4},
       {"Bean (Runner)", "Sow: March week 2", "Thin: April week 1",
        "Harvest: May week 4 to June week 3"}},
      {"harvest rows out of order",
       {{6, 3, 3}, {3, 2, 1}, {6, 1, 3}, {5, 4, 3}, {4, 1, 4}, {6, 2, 3}},
       {5, 4},
       {"Bean (Runner)", "Sow: March week 2", "Thin: April week 1",
        "Harvest: May week 4 to June week 3"}},
      {"over the year end, rows in month order",
       {{1, 1, 3}, {1, 2, 3}, {10, 1, 1}, {12, 4, 3}},
       {12, 4},
       {"Bean (Runner)", "Sow: October week 1", "Harvest: December week 4 to January week 2"}},
      {"one harvest row", {{3, 2, 1}, {5, 4, 3}}, {5, 4},
       {"Bean (Runner)", "Sow: March week 2", "Harvest: May week 4"}},
      {"transplanted", {{2, 4, 1}, {4, 1, 2}, {6, 1, 3}, {6, 2, 3}}, {6, 1},
       {"Bean (Runner)", "Sow: February week 4", "Transplant: April week 1",
        "Harvest: June week 1 to June week 2"}},
      {"no activity harvest date read: the rows' order stands",
       {{3, 2, 1}, {5, 4, 3}, {6, 3, 3}},
       {-1, -1},
       {"Bean (Runner)", "Sow: March week 2", "Harvest: May week 4 to June week 3"}},
      {"a bad thin date is left out", {{3, 2, 1}, {0, 1, 4}, {5, 4, 3}}, {5, 4},
       {"Bean (Runner)", "Sow: March week 2", "Harvest: May week 4"}},
      {"no sow row", {{5, 4, 3}}, {5, 4}, {}},
      {"no harvest row", {{3, 2, 1}}, {5, 4}, {}},
      {"a sow week of 5", {{3, 5, 1}, {5, 4, 3}}, {5, 4}, {}},
      {"a harvest month of 13", {{3, 2, 1}, {13, 4, 3}}, {-1, -1}, {}},
  };
  for (const Case& c : cases) {
    TActivityTimetable timetable;
    for (const std::vector<int>& r : c.rows) timetable.AddScheduleRow(r[0], r[1], r[2]);
    timetable.PlaceHarvest(c.activityHarvest);
    EXPECT_EQ(ScheduleDetailsLines("Bean (Runner)", timetable, GridTestMonthName), c.lines)
        << c.what;
  }
}

// ---- On the data file ----

class ScheduleGridData : public app_test::DataFileTest {
 protected:
  // Inserts an activity and, in the same Exec batch, selects lastautoinc to return the new id
  // through FirstInt. Tests pass 0 for the plant of a variety activity and for the variety of a
  // plant activity.
  int32_t InsertActivity(int32_t plant, int32_t variety, TMonthWeek sow, TMonthWeek harvest) {
    return FirstInt(
        "insert into activity(plant_id, variety_id, sow_mth, sow_wk, harvest_mth, harvest_wk) "
        "values(" +
            SQLInt(plant) + ", " + SQLInt(variety) + ", " + SQLInt(sow.Month) + ", " +
            SQLInt(sow.Week) + ", " + SQLInt(harvest.Month) + ", " + SQLInt(harvest.Week) +
            ");\nselect lastautoinc(activity, activity_id) activity_id from activity",
        "activity_id");
  }
  // Writes one schedule row as given, with no check against the activity or the calendar, so tests
  // can store months and weeks that the grid must reject.
  void InsertSchedule(int32_t activity, int type, int32_t plant, int32_t variety, int month,
                      int week) {
    Statement().Exec("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
                     "mth_start, wk_start) values(" +
                     SQLInt(activity) + ", " + SQLInt(type) + ", " + SQLInt(plant) + ", " +
                     SQLInt(variety) + ", " + SQLInt(month) + ", " + SQLInt(week) + ")");
  }
};

// The window is November over four months, so January is column 3 and February column 4. January
// week 1 gets two lines, with Leek's sow (0001) ahead of the bean harvest (0003). Type 7 has no
// activity_type row, so the left join gives no sort order and the line starts 0000. The May row
// falls outside the WHERE clause.
TEST_F(ScheduleGridData, FillOverTheYearEndReadsEveryRowIntoItsCell) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  const int32_t leek = InsertPlant("Leek");
  // A variety activity: sown November week 3, harvest December week 4 to January week 2.
  const int32_t a1 = InsertActivity(0, runner, {11, 3}, {12, 4});
  InsertSchedule(a1, 3, 0, runner, 1, 2);
  InsertSchedule(a1, 3, 0, runner, 12, 4);
  InsertSchedule(a1, 1, 0, runner, 11, 3);
  InsertSchedule(a1, 3, 0, runner, 1, 1);
  // A plant activity sown in January week 1 (beside a1's harvest), thinned in February.
  const int32_t a2 = InsertActivity(leek, 0, {1, 1}, {5, 1});
  InsertSchedule(a2, 4, leek, 0, 2, 3);
  InsertSchedule(a2, 1, leek, 0, 1, 1);
  InsertSchedule(a2, 3, leek, 0, 5, 1);  // outside the window
  // A row of a type the file does not know: no sort order.
  InsertSchedule(a2, 7, leek, 0, 12, 4);

  TScheduleGridModel grid;
  grid.SetStartMonth(11);
  grid.SetMonthsToShow(4);
  grid.Fill(Statement(), GridTestMonthName);
  // Fill leaves the statement closed once it has read the rows.
  EXPECT_FALSE(Statement().Active());
  EXPECT_EQ(Headers(grid), (std::vector<std::string>{"Nov", "Dec", "Jan", "Feb"}));
  const std::string id1 = std::to_string(a1), id2 = std::to_string(a2);
  std::vector<std::string> cells;
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 4; ++col)
      if (!grid.Cell(col, row).empty())
        cells.push_back(std::to_string(col) + "," + std::to_string(row) + ": " +
                        grid.Cell(col, row));
  EXPECT_EQ(cells, (std::vector<std::string>{
                       "3,1: 0001 Leek " + id2 + " 1\n0003 Bean (Runner) " + id1 + " 3\n",
                       "3,2: 0003 Bean (Runner) " + id1 + " 3\n",
                       "1,3: 0001 Bean (Runner) " + id1 + " 1\n",
                       "4,3: 0004 Leek " + id2 + " 4\n",
                       "2,4: 0000 Leek " + id2 + " 7\n0003 Bean (Runner) " + id1 + " 3\n",
                   }));
}

TEST_F(ScheduleGridData, FillOfManyRowsEqualsEachRowMergedAsItArrives) {
  // Many rows to a cell, equal lines among them (one activity's rows twice, two plants of one
  // name), read by the fill (its integer and text columns through the dataset's planned reads)
  // and, row by row in the query's order through the statement's fields, merged by AddRow: the
  // same cells. Names at their columns' full sizes (lines too long to be gathered in one piece),
  // with bytes above 127 and a quote, names alike in their lines' first 16 bytes and beyond (one
  // the start of another), an empty one.
  Statement();
  TVLMDatabase& database = OpenDataFile();
  // One transaction holds all the inserts and is committed before any grid reads them.
  database.StartTransaction();
  const int32_t bean = InsertPlant("Bean");
  const int32_t kale = InsertPlant("Kale");
  const int32_t kale2 = InsertPlant("Kale");
  // 8 + 91 + 1 = 100 bytes, with the last byte different from the run before it.
  const int32_t full = InsertPlant("Pumpkin " + std::string(91, 'q') + "z");
  const int32_t accented = InsertPlant("Pe\xE9 d'\xC9t\xE9 \xFF");
  const int32_t early = InsertPlant("Cauliflower Early");
  const int32_t earlySnow = InsertPlant("Cauliflower Early Snow");
  const int32_t earlz = InsertPlant("Cauliflower Earlz");
  const int32_t runner = InsertVariety(bean, "Runner");
  const int32_t dwarf = InsertVariety(bean, "Dwarf");
  // 49 + 1 = 50 bytes, ending in a byte above 127.
  const int32_t fullVariety = InsertVariety(accented, std::string(49, 'v') + "\xE0");
  const int32_t unnamed = InsertVariety(full, "");
  const int32_t alike = InsertVariety(early, "Cauliflower Early");
  // A line whose names leave less room than its numbers may take in the fill's small array.
  const int32_t filling = InsertVariety(InsertPlant(std::string(60, 'L')), std::string(25, 'w'));
  const int32_t plants[] = {kale, kale2, full, accented, early, earlySnow, earlz};
  const int32_t varieties[] = {runner, dwarf, fullVariety, unnamed, alike, filling};
  // Of the sixty activities, those with a % 3 != 0 belong to a plant chosen by a % 7, and the rest
  // to a variety chosen by a / 3 % 6. Each gets three rows with a type in 1..5, a month in 1..12
  // and a week in 1..4. Every tenth activity also gets a copy of its first row: for a = 10 both
  // rows have type 1 + 10 % 5 = 1, month 1 + 70 % 12 = 11 and week 1 + 10 % 4 = 3. That makes 60 *
  // 3 + 6 = 186 rows.
  for (int a = 0; a < 60; ++a) {
    const bool ofPlant = a % 3 != 0;
    const int32_t plant = ofPlant ? plants[a % 7] : 0;
    const int32_t variety = ofPlant ? 0 : varieties[a / 3 % 6];
    const int32_t id = InsertActivity(plant, variety, {1 + a % 12, 1 + a % 4}, {1 + a % 12, 1});
    for (int r = 0; r < 3; ++r)
      InsertSchedule(id, 1 + (a + r) % 5, plant, variety, 1 + (a * 7 + r) % 12, 1 + (a + r) % 4);
    if (a % 10 == 0) InsertSchedule(id, 1, plant, variety, 1 + (a * 7) % 12, 1 + a % 4);
  }
  // Nulls in the integer columns the fill reads (each reads as 0; a row without a month is not
  // selected), a negative and the largest activity id.
  const std::string insert = "insert into schedule(activity_id, activity_type_id, plant_id, "
                             "variety_id, mth_start, wk_start) values(";
  Statement().Exec(insert + "null, null, " + SQLInt(kale) + ", null, 3, 2)");
  Statement().Exec(insert + "-5, 2, " + SQLInt(bean) + ", 0, 3, 2)");
  Statement().Exec(insert + "2147483647, null, 0, " + SQLInt(runner) + ", 12, 4)");
  // A null month fails both forms of the WHERE clause, since a comparison with null is never true,
  // so this row is not selected. The other three added rows bring the total to 189.
  Statement().Exec(insert + "null, 3, 0, " + SQLInt(dwarf) + ", null, 1)");
  database.Commit();
  // The whole year from two months, and windows of a few months (the OR form over the year's
  // end, the AND form inside it).
  for (const auto& [start, count] :
       std::vector<std::pair<int, int>>{{1, 12}, {7, 12}, {11, 4}, {3, 5}}) {
    SCOPED_TRACE(std::to_string(start) + " for " + std::to_string(count));
    TScheduleGridModel filled;
    filled.SetStartMonth(start);
    filled.SetMonthsToShow(count);
    filled.Fill(Statement(), GridTestMonthName);
    TScheduleGridModel merged;
    merged.SetStartMonth(start);
    merged.SetMonthsToShow(count);
    merged.Clear(GridTestMonthName);
    // For the reference grid, the same SELECT is read field by field with nulls as 0 or empty
    // text, and each row is merged by AddRow.
    Statement().Open(ScheduleSelectSQL(start, count));
    int rows = 0;
    for (Statement().First(); !Statement().Eof(); Statement().Next(), ++rows) {
      TScheduleRow row;
      const auto number = [&](const char* column) {
        return Statement().IsNull(column) ? 0 : Statement().Int(column);
      };
      const auto text = [&](const char* column) {
        return Statement().IsNull(column) ? std::string() : Statement().Text(column);
      };
      row.Month = number("mth_start");
      row.Week = number("wk_start");
      row.ActivityId = number("activity_id");
      row.ActivityTypeId = number("activity_type_id");
      row.VarietyId = number("variety_id");
      row.VarietyName = text("variety_name");
      row.VarietyPlantName = text("vp_plant_name");
      row.PlantName = text("p_plant_name");
      row.SortOrder = number("sort_order");
      merged.AddRow(row);
    }
    Statement().Close();
    if (count == 12) {
      // Over a whole year every row with a month is selected: the 186 generated rows plus 3 of the
      // 4 added by hand.
      EXPECT_EQ(rows, 189);
    }
    int lines = 0;
    for (int row = 0; row < filled.RowCount(); ++row) {
      for (int col = 0; col < filled.ColCount(); ++col) {
        EXPECT_EQ(filled.Cell(col, row), merged.Cell(col, row)) << col << "," << row;
        // Every selected row has a month in 1..12 and a week in 1..4, so each must be one band,
        // and the bands in the data cells must add up to the rows read.
        if (row > 0 && col > 0) lines += filled.BandCount(col, row);
      }
    }
    EXPECT_EQ(lines, rows) << "every row selected is in the calendar and lands in a cell";
  }
}

TEST_F(ScheduleGridData, RowsOutsideTheCalendarNeverReachACell) {
  const int32_t pea = InsertPlant("Pea");
  const int32_t a = InsertActivity(pea, 0, {5, 1}, {7, 1});
  // The OR form (May over 12 months) admits every month of 4 and below, 0 and negatives too.
  for (const auto& [month, week] : std::vector<std::pair<int, int>>{
           {0, 1}, {-3, 2}, {-400, 1}, {13, 1}, {5, 0}, {5, -2}, {5, 5}, {6, 99}, {7, 1}})
    InsertSchedule(a, 1, pea, 0, month, week);
  // With all nine rows selected, AddRow alone must keep out weeks 0, -2, 5 and 99 and months 0,
  // -3, -400 and 13. July week 1 lands in column 3 (May 1, June 2, July 3).
  TScheduleGridModel grid;
  grid.SetStartMonth(5);
  // MonthsToShow keeps its default of 12.
  grid.Fill(Statement(), GridTestMonthName);
  int filled = 0;
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 12; ++col) filled += grid.Cell(col, row).empty() ? 0 : 1;
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(grid.Cell(3, 1), "0001 Pea " + std::to_string(a) + " 1\n");
}

TEST_F(ScheduleGridData, AFailedFillKeepsItsSizeAndLabels) {
  // Without the schedule table the SELECT fails.
  Statement().Exec("drop table schedule");
  TScheduleGridModel grid;
  grid.SetStartMonth(11);
  grid.SetMonthsToShow(4);
  // A row added before Fill must be gone afterwards, even though the read fails.
  grid.AddRow(Row(1, 1, 3, 1, 1));
  grid.Fill(Statement(), GridTestMonthName);
  // The failed Fill still rebuilds the window's headers and week labels and closes the statement.
  EXPECT_FALSE(Statement().Active());
  EXPECT_EQ(Headers(grid), (std::vector<std::string>{"Nov", "Dec", "Jan", "Feb"}));
  EXPECT_EQ(grid.Cell(0, 3), "Week 3");
  EXPECT_EQ(grid.Cell(3, 1), "") << "the earlier cells are emptied";
}

TEST_F(ScheduleGridData, LegendTakesTheFilesColoursOrKeepsItsOwn) {
  // Before Read the legend holds its defaults, and ids 0 and 5 have no colour.
  TScheduleLegend legend;
  EXPECT_EQ(legend.Colour(1), kDefaultSowColour);
  EXPECT_EQ(legend.Colour(5), std::nullopt);
  EXPECT_EQ(legend.Colour(0), std::nullopt);
  Statement().Exec("update activity_type set colour_value = 255 where activity_type_id = 1");
  // -16711936 is 0xFF00FF00 as 32 bits; keeping only blue, green and red drops the top byte and
  // leaves 0x0000FF00.
  Statement().Exec("update activity_type set colour_value = -16711936 where activity_type_id = 4");
  Statement().Exec("insert into activity_type(activity_type_id, activity_type, colour_value, "
                   "sort_order) values(5, 'Water', 123, 5)");
  // Read takes the file's colours for types 1 and 4, while type 5, though now in the file, still
  // has none.
  legend.Read(Statement());
  EXPECT_FALSE(Statement().Active());
  EXPECT_EQ(legend.Colour(1), 255);
  EXPECT_EQ(legend.Colour(2), kDefaultTransplantColour);
  EXPECT_EQ(legend.Colour(3), kDefaultHarvestColour);
  EXPECT_EQ(legend.Colour(4), 0x0000FF00) << "only blue, green and red are taken";
  EXPECT_EQ(legend.Colour(5), std::nullopt);

  // Without the activity_type table Read fails, and the new legend keeps its defaults.
  Statement().Exec("drop table activity_type");
  TScheduleLegend fresh;
  fresh.Read(Statement());
  EXPECT_EQ(fresh.Colour(3), kDefaultHarvestColour);
}

TEST_F(ScheduleGridData, TimetableFromRowsStoredOutOfOrder) {
  const int32_t bean = InsertPlant("Bean");
  const int32_t runner = InsertVariety(bean, "Runner");
  // a is sown in March week 2 with its harvest from May week 4. The rows of other belong to a
  // different activity and must not reach a's timetable.
  const int32_t a = InsertActivity(0, runner, {3, 2}, {5, 4});
  const int32_t other = InsertActivity(bean, 0, {1, 1}, {3, 1});
  // The rows as a table that reuses freed places may hold them: not in the order written.
  InsertSchedule(a, 3, 0, runner, 6, 3);
  InsertSchedule(other, 1, bean, 0, 1, 1);
  InsertSchedule(a, 3, 0, runner, 6, 1);
  InsertSchedule(a, 4, 0, runner, 4, 1);
  InsertSchedule(a, 1, 0, runner, 3, 2);
  InsertSchedule(a, 3, 0, runner, 5, 4);
  InsertSchedule(a, 3, 0, runner, 6, 2);

  TActivityTimetable timetable;
  // Read takes only a's rows (four harvest rows, the thin and the sow) into the same lines as the
  // in-memory case.
  timetable.Read(Statement(), a);
  EXPECT_FALSE(Statement().Active());
  EXPECT_EQ(timetable.HarvestRows, 4);
  EXPECT_EQ(ScheduleDetailsLines("Bean (Runner)", timetable, GridTestMonthName),
            (std::vector<std::string>{"Bean (Runner)", "Sow: March week 2", "Thin: April week 1",
                                      "Harvest: May week 4 to June week 3"}));

  // Without the activity table the box shows the dates read before the failure.
  Statement().Exec("drop table activity");
  TActivityTimetable partial;
  partial.Read(Statement(), a);
  EXPECT_EQ(partial.Sow, (TMonthWeek{3, 2}));
  EXPECT_EQ(partial.HarvestRows, 4);
  EXPECT_TRUE(partial.HarvestStart.Valid()) << "the first harvest row read starts the window";

  // An id with no rows leaves the sow date invalid, and the details then have no lines.
  TActivityTimetable none;
  none.Read(Statement(), 999);
  EXPECT_FALSE(none.Sow.Valid());
  EXPECT_TRUE(ScheduleDetailsLines("x", none, GridTestMonthName).empty());
}

}  // namespace schedule_grid_test
