/*
 * Checks the schedule builder's pure functions against fixed tables. The functions covered step a
 * month and week forward or back on a calendar of 12 months of 4 weeks, find the next week, merge
 * a variety's growing figures with its plant's and clamp them, read numbers from combo texts, list
 * an activity's schedule rows, and build the insert for one row. The calendar steps are also
 * compared with two step-by-step loops kept here as the reference, over a wide grid of inputs that
 * includes months and weeks outside the calendar. Each table case carries a name that SCOPED_TRACE
 * prints on failure.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/ScheduleBuild.h"

// The tests live in the functions' namespace, so that nothing of it reaches the other test files
// compiled in the same unit.
namespace schedule_build {

// Printed by the expectations below.
inline std::ostream& operator<<(std::ostream& out, const TCalendarWeek& d) {
  return out << "{" << d.Month << ", " << d.Week << "}";
}
// Prints the figures in the brace order the tables below use: thin, transplant, maturity start,
// maturity end.
inline std::ostream& operator<<(std::ostream& out, const TGrowingFigures& f) {
  return out << "{thin " << f.ThinWeeks << ", transplant " << f.TransplantWeeks << ", mature "
             << f.MatureStartWeeks << ".." << f.MatureEndWeeks << "}";
}
// The field order matches the brace rows in the tables: type, activity, plant, variety, month,
// week.
inline std::ostream& operator<<(std::ostream& out, const TScheduleRow& r) {
  return out << "{type " << r.Type << ", activity " << r.ActivityId << ", plant " << r.PlantId
             << ", variety " << r.VarietyId << ", " << r.Month << "/" << r.Week << "}";
}

namespace {

// The editor's rule step by step, as a reference for the computed steps.
TCalendarWeek LoopForward(TCalendarWeek d, int weeks) {
  // Adds all the weeks at once, then carries one month for each 4 weeks above 4. With negative
  // weeks the loop never runs, so only the week changes.
  d.Week += weeks;
  while (d.Week > 4) {
    d.Week -= 4;
    // 12 % 12 + 1 wraps December to January. Month 15 lands on 4 after one carry, while a month of
    // 0 or below only rises by one, e.g. -5 becomes -4.
    d.Month = d.Month % 12 + 1;
  }
  return d;
}
TCalendarWeek LoopBack(TCalendarWeek d, int weeks) {
  d.Week -= weeks;
  while (d.Week < 1) {
    d.Week += 4;
    // January goes back to 12, and every other month, 0 and negatives included, drops by one, so
    // {0, 1} back 8 weeks ends at {-2, 1}.
    d.Month = d.Month == 1 ? 12 : d.Month - 1;
  }
  return d;
}

}  // namespace

TEST(ScheduleCalendar, StepsTable) {
  struct Case {
    const char* name;
    TCalendarWeek from;
    int weeks;
    TCalendarWeek forward;
    TCalendarWeek back;
  };
  // Each case gives a start and a count with both expected results. For {3, 2} and 10 weeks, week
  // 12 carries twice to {5, 4}, and 2 - 10 = -8 borrows three months to {12, 4}. INT_MAX from
  // January week 1 leaves 31 weeks over whole 48-week years, which is month 8 week 4; this case is
  // checked only here, not against the loops.
  const Case cases[] = {
      {"March week 2, 10 weeks", {3, 2}, 10, {5, 4}, {12, 4}},
      {"December week 3, 2 weeks: across the year end", {12, 3}, 2, {1, 1}, {12, 1}},
      {"January week 4, 9 weeks", {1, 4}, 9, {4, 1}, {11, 3}},
      {"January week 2 back 3: December", {1, 2}, 3, {2, 1}, {12, 3}},
      {"December week 4, one week", {12, 4}, 1, {1, 1}, {12, 3}},
      {"no weeks", {6, 1}, 0, {6, 1}, {6, 1}},
      {"52 weeks are 13 months", {1, 1}, 52, {2, 1}, {12, 1}},
      {"May week 4 back 10: March week 2", {5, 4}, 10, {8, 2}, {3, 2}},
      // Foreign months and weeks, read from a row the program did not write.
      {"month 15", {15, 2}, 3, {4, 1}, {14, 3}},
      {"month 0", {0, 1}, 8, {2, 1}, {-2, 1}},
      {"month -5", {-5, 1}, 8, {-3, 1}, {-7, 1}},
      {"week 9, no weeks: wraps forward", {3, 9}, 0, {5, 1}, {3, 9}},
      {"negative weeks only lower the week, or raise it", {3, 2}, -3, {3, -1}, {3, 5}},
      {"the whole range: no overflow, no loop", {1, 1}, INT_MAX, {8, 4}, {5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepForward(c.from, c.weeks), c.forward);
    EXPECT_EQ(StepBack(c.from, c.weeks), c.back);
  }
}

// The computed steps give what the editor's loops give, also outside the calendar.
TEST(ScheduleCalendar, StepsAgreeWithTheLoops) {
  // Sweeps months -14 to 26 and weeks -9 to 10, with counts 0 to 19 one by one and then every
  // seventh count up to 118. ASSERT stops at the first disagreement.
  for (int month = -14; month <= 26; ++month)
    for (int week = -9; week <= 10; ++week)
      for (int weeks = 0; weeks <= 120; weeks += (weeks < 20 ? 1 : 7)) {
        const TCalendarWeek from{month, week};
        ASSERT_EQ(StepForward(from, weeks), LoopForward(from, weeks)) << from << " + " << weeks;
        ASSERT_EQ(StepBack(from, weeks), LoopBack(from, weeks)) << from << " - " << weeks;
      }
}

TEST(ScheduleCalendar, NextWeek) {
  const std::pair<TCalendarWeek, TCalendarWeek> cases[] = {
      {{3, 1}, {3, 2}}, {{3, 4}, {4, 1}}, {{12, 4}, {1, 1}}, {{5, 7}, {6, 1}}, {{0, 4}, {1, 1}},
  };
  // {5, 7} becomes {6, 1}, not the {6, 4} that LoopForward gives for one week: a week of 4 or more
  // starts the next month, and month 0 goes to January.
  for (const auto& [from, next] : cases) EXPECT_EQ(NextWeek(from), next) << from;
}

TEST(ScheduleFigures, VarietyAndClampTable) {
  struct Case {
    const char* name;
    TGrowingFigures variety;
    TGrowingFigures plant;
    TGrowingFigures effective;
  };
  // A negative thin or transplant in the variety takes the plant's value, and 0 keeps none. A
  // maturity start of 0 takes the plant's start and end together. Clamping follows the merge: in
  // "negative maturity" the transplant of -9 takes the plant's 99, which clamps to 52, while the
  // variety's own -3..-4 clamps to 1..1.
  const Case cases[] = {
      {"the variety's own", {2, 0, 8, 10}, {3, 0, 9, 12}, {2, 0, 8, 10}},
      {"maturity start 0 takes the plant's pair, even with its own end",
       {0, 0, 0, 20},
       {0, 0, 9, 12},
       {0, 0, 9, 12}},
      {"thin and transplant -1 take the plant's", {-1, -1, 8, 10}, {3, 0, 9, 12}, {3, 0, 8, 10}},
      {"thin 0 means none even when the plant thins", {0, 0, 8, 10}, {3, 0, 9, 12}, {0, 0, 8, 10}},
      {"transplant 0 means none", {-1, 0, 8, 10}, {0, 4, 9, 12}, {0, 0, 8, 10}},
      // Foreign figures are clamped into the schema's ranges.
      {"a maturity end of two thousand million",
       {0, 0, 0, 0},
       {0, 0, 1, 2000000000},
       {0, 0, 1, 52}},
      {"negative maturity", {-9, -9, -3, -4}, {-2, 99, 9, 12}, {0, 52, 1, 1}},
      {"extremes", {INT_MAX, INT_MAX, INT_MIN, INT_MAX}, {}, {52, 52, 1, 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarietyFigures(c.variety, c.plant), c.effective);
  }
  // Clamping alone puts thin and transplant into 0..52 and maturity into 1..52.
  EXPECT_EQ(ClampFigures({-3, 100, 0, 2000000000}), (TGrowingFigures{0, 52, 1, 52}));
  EXPECT_EQ(ClampFigures({4, 0, 9, 3}), (TGrowingFigures{4, 0, 9, 3})) << "end below start kept";
}

TEST(ScheduleFigures, ComboValues) {
  const std::pair<const char*, int> choices[] = {
      {"-12", -12}, {"7", 7}, {"", 0}, {"x", 0}, {"-", 0}, {"0", 0},
  };
  // Any text that is not a whole number, the empty text and a lone minus included, gives 0.
  for (const auto& [text, value] : choices) EXPECT_EQ(ChoiceOf(text), value) << text;
  // NumberOf returns the given fallback in place of a number, here -1 for "" and "May".
  EXPECT_EQ(NumberOf("11", -1), 11);
  EXPECT_EQ(NumberOf("", -1), -1);
  EXPECT_EQ(NumberOf("May", -1), -1);
}

TEST(ScheduleRowList, Table) {
  using Rows = std::vector<TScheduleRow>;
  struct Case {
    const char* name;
    TActivityDates dates;
    TGrowingFigures figures;
    Rows rows;
  };
  // Dates are {activity, plant or variety, sow {month, week}, harvest {month, week}}: a negative
  // second value puts its magnitude in PlantId, a positive one goes to VarietyId. Rows come as sow
  // (1), thin (4), transplant (2), harvest (3). Thin and transplant are counted in weeks from the
  // sow date. The harvest starts at the harvest date and runs maturity end - start + 1 weeks, e.g.
  // 12 - 10 + 1 = 3 rows from {5, 4}.
  const Case cases[] = {
      {"a plant that thins: sow, thin, then the harvest window",
       {9, -7, {3, 2}, {5, 4}},
       {2, 0, 10, 12},
       {{1, 9, 7, 0, 3, 2},
        {4, 9, 7, 0, 3, 4},
        {3, 9, 7, 0, 5, 4},
        {3, 9, 7, 0, 6, 1},
        {3, 9, 7, 0, 6, 2}}},
      {"thinned across the year end",
       {4, 12, {12, 3}, {2, 3}},
       {2, 0, 8, 8},
       {{1, 4, 0, 12, 12, 3}, {4, 4, 0, 12, 1, 1}, {3, 4, 0, 12, 2, 3}}},
      {"a variety transplanted 9 weeks after January week 4",
       {5, 12, {1, 4}, {3, 4}},
       {0, 9, 7, 7},
       {{1, 5, 0, 12, 1, 4}, {2, 5, 0, 12, 4, 1}, {3, 5, 0, 12, 3, 4}}},
      {"3 harvest weeks from December week 4",
       {6, 3, {10, 4}, {12, 4}},
       {0, 0, 8, 10},
       {{1, 6, 0, 3, 10, 4}, {3, 6, 0, 3, 12, 4}, {3, 6, 0, 3, 1, 1}, {3, 6, 0, 3, 1, 2}}},
      {"thin and transplant both: sow, thin, transplant, harvest",
       {2, -1, {4, 1}, {6, 1}},
       {1, 2, 8, 8},
       {{1, 2, 1, 0, 4, 1}, {4, 2, 1, 0, 4, 2}, {2, 2, 1, 0, 4, 3}, {3, 2, 1, 0, 6, 1}}},
      {"the harvest from the date shown, not from sow + maturity",
       {2, -1, {4, 1}, {9, 3}},
       {0, 0, 8, 8},
       {{1, 2, 1, 0, 4, 1}, {3, 2, 1, 0, 9, 3}}},
      {"an end below the start: no harvest rows",
       {2, -1, {4, 1}, {6, 1}},
       {0, 0, 5, 4},
       {{1, 2, 1, 0, 4, 1}}},
      {"n of -3: none", {2, -1, {4, 1}, {6, 1}}, {0, 0, 5, 2}, {{1, 2, 1, 0, 4, 1}}},
      {"nothing chosen, no figures: one harvest row",
       {8, 0, {2, 2}, {2, 2}},
       {0, 0, 0, 0},
       {{1, 8, 0, 0, 2, 2}, {3, 8, 0, 0, 2, 2}}},
      {"a sow month that is not a number writes no thin row",
       {8, 5, {-1, -1}, {2, 2}},
       {2, 0, 1, 1},
       {{1, 8, 0, 5, -1, -1}, {3, 8, 0, 5, 2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScheduleRows(c.dates, c.figures), c.rows);
  }
}

// A window of 52 weeks goes round the 48-week calendar: its first four cells get two rows each.
TEST(ScheduleRowList, FiftyTwoHarvestWeeks) {
  // Activity 3 for plant 2, sown January week 1, harvested from March week 1 over maturity 1..52,
  // which gives 52 - 1 + 1 = 52 harvest rows.
  const std::vector<TScheduleRow> rows = ScheduleRows({3, -2, {1, 1}, {3, 1}}, {0, 0, 1, 52});
  std::map<std::pair<int, int>, int> perCell;
  int harvests = 0;
  for (const TScheduleRow& r : rows) {
    if (r.Type != kHarvestRow) continue;
    ++harvests;
    ++perCell[{r.Month, r.Week}];
  }
  EXPECT_EQ(harvests, 52);
  // The 52 weeks cover 48 distinct cells, so only March's four repeat.
  EXPECT_EQ(perCell.size(), 48u);
  for (const auto& [cell, count] : perCell)
    EXPECT_EQ(count, cell.first == 3 ? 2 : 1) << cell.first << "/" << cell.second;
  // The last harvest row is 51 weeks after March week 1, which is twelve months and three weeks:
  // March week 4.
  EXPECT_EQ(rows.back(), (TScheduleRow{3, 3, 2, 0, 3, 4}));
}

// Unclamped figures never make more than 52 harvest rows, nor overflow their count.
TEST(ScheduleRowList, HarvestCountIsBounded) {
  // Each window's end - start + 1 is far above 52, and for INT_MIN..INT_MAX it is past the int
  // range.
  const std::pair<int, int> windows[] = {{1, INT_MAX}, {INT_MIN, INT_MAX}, {-5, 100}};
  for (const auto& [start, end] : windows) {
    const auto rows = ScheduleRows({1, 1, {1, 1}, {1, 1}}, {0, 0, start, end});
    // One sow row plus 52 harvest rows. Thin and transplant are 0, so they add no rows.
    EXPECT_EQ(rows.size(), 53u) << start << ".." << end;
  }
}

TEST(ScheduleRowList, InsertText) {
  // The row's fields are type then activity, but the statement lists activity_id first, so 3 and
  // 17 swap places in the values.
  EXPECT_EQ(InsertScheduleRowSQL({3, 17, 0, 42, 12, 4}),
            "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
            "wk_start) values(17, 3, 0, 42, 12, 4)");
  // A sow month and week of -1 are written as they are.
  EXPECT_EQ(InsertScheduleRowSQL({1, 2, 5, 0, -1, -1}),
            "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
            "wk_start) values(2, 1, 5, 0, -1, -1)");
}

}  // namespace schedule_build
