/*
 * Does the schedule's week arithmetic on a calendar of twelve four-week months, and turns an
 * activity's dates and growing figures into schedule rows and their insert statements. Week and
 * month counts are worked in 64 bits and in closed form rather than step by step, then clamped
 * back to int by ToInt.
 */
#include "app/ScheduleBuild.h"

#include <algorithm>
#include <limits>

#include "platform/Convert.h"

namespace schedule_build {

namespace {

constexpr int kWeeksPerMonth = 4;
constexpr int kMonthsPerYear = 12;
constexpr int kMaxWeeks = 52;

// Values beyond the 32-bit range stay at its nearest end, so a week sum past 2147483647 cannot
// wrap round to a negative week.
int ToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max()));
}

// `steps` (>= 0) times m -> m mod 12 + 1.
int64_t AdvanceMonth(int64_t month, int64_t steps) {
  if (steps == 0) return month;
  // The first step is applied as given: a month from -10 to 0 then climbs by one, and a month from
  // 1 to 12 rotates. Example: month -3, 5 steps gives -2 after the first step, toJanuary 3, then
  // January with 1 step left, so February, matching -3, -2, -1, 0, 1, 2 by hand.
  month = month % kMonthsPerYear + 1;  // now -10 to 12
  --steps;
  if (month < 1) {  // a month below 1 climbs by one a step until it is January
    const int64_t toJanuary = 1 - month;
    if (steps < toJanuary) return month + steps;
    steps -= toJanuary;
    month = 1;
  }
  // Example: month 11 with 3 steps gives (10 + 3) % 12 + 1 = 2, matching 11, 12, 1, 2.
  return (month - 1 + steps) % kMonthsPerYear + 1;
}

// `steps` (>= 0) times: January -> December, any other m -> m - 1.
int64_t StepMonthBack(int64_t month, int64_t steps) {
  // A month below 1 only falls by one a step, as does any month with too few steps to pass
  // January. Example: month 3 with 5 steps takes 2 steps to reach January, leaving 3, and ((-3) %
  // 12 + 12) % 12 + 1 = 10, matching 3, 2, 1, 12, 11, 10.
  if (month < 1 || steps <= month - 1) return month - steps;
  steps -= month - 1;  // at January
  return ((-steps) % kMonthsPerYear + kMonthsPerYear) % kMonthsPerYear + 1;
}

}  // namespace

TCalendarWeek NextWeek(TCalendarWeek date) {
  if (date.Week >= kWeeksPerMonth) return {ToInt(AdvanceMonth(date.Month, 1)), 1};
  return {date.Month, date.Week + 1};
}

TCalendarWeek StepForward(TCalendarWeek date, int weeks) {
  // The sum is taken in 64 bits, so a large week plus a large count cannot overflow before the
  // wrap.
  int64_t week = int64_t{date.Week} + weeks;
  int64_t month = date.Month;
  if (week > kWeeksPerMonth) {
    // (week - 1) / 4 is the number of wraps that brings the week into 1 to 4 at once. Example:
    // week 3 + 7 = 10 gives 2 steps, week 2 and the month advanced twice.
    const int64_t steps = (week - 1) / kWeeksPerMonth;
    week -= steps * kWeeksPerMonth;
    month = AdvanceMonth(month, steps);
  }
  return {ToInt(month), ToInt(week)};
}

TCalendarWeek StepBack(TCalendarWeek date, int weeks) {
  int64_t week = int64_t{date.Week} - weeks;
  int64_t month = date.Month;
  if (week < 1) {
    // Example: week 1 - 6 = -5 gives steps (4 + 5) / 4 = 2, week -5 + 8 = 3 and the month stepped
    // back twice; week 0 takes 1 step to week 4.
    const int64_t steps = (kWeeksPerMonth - week) / kWeeksPerMonth;
    week += steps * kWeeksPerMonth;
    month = StepMonthBack(month, steps);
  }
  return {ToInt(month), ToInt(week)};
}

TGrowingFigures VarietyFigures(const TGrowingFigures& variety, const TGrowingFigures& plant) {
  TGrowingFigures figures;
  const TGrowingFigures& maturity = variety.MatureStartWeeks != 0 ? variety : plant;
  figures.MatureStartWeeks = maturity.MatureStartWeeks;
  figures.MatureEndWeeks = maturity.MatureEndWeeks;
  figures.ThinWeeks = variety.ThinWeeks >= 0 ? variety.ThinWeeks : plant.ThinWeeks;
  figures.TransplantWeeks =
      variety.TransplantWeeks >= 0 ? variety.TransplantWeeks : plant.TransplantWeeks;
  return ClampFigures(figures);
}

TGrowingFigures ClampFigures(const TGrowingFigures& figures) {
  // The values go in the struct's field order: thin, transplant, maturity start, maturity end.
  return {std::clamp(figures.ThinWeeks, 0, kMaxWeeks),
          std::clamp(figures.TransplantWeeks, 0, kMaxWeeks),
          std::clamp(figures.MatureStartWeeks, 1, kMaxWeeks),
          std::clamp(figures.MatureEndWeeks, 1, kMaxWeeks)};
}

int32_t ChoiceOf(std::string_view value) {
  return StrToIntDef(value, 0);
}

int32_t NumberOf(std::string_view value, int32_t otherwise) {
  return StrToIntDef(value, otherwise);
}

std::vector<TScheduleRow> ScheduleRows(const TActivityDates& dates,
                                       const TGrowingFigures& figures) {
  // Negated in 64 bits, so a Choice of INT_MIN becomes INT_MAX through ToInt instead of
  // overflowing.
  const int plantId = dates.Choice < 0 ? ToInt(-int64_t{dates.Choice}) : 0;
  const int varietyId = dates.Choice >= 0 ? dates.Choice : 0;
  const auto row = [&](int type, TCalendarWeek at) {
    return TScheduleRow{type, dates.ActivityId, plantId, varietyId, at.Month, at.Week};
  };
  // A task counted from the sow date: none for 0 weeks.
  const auto after = [&](int weeks) {
    // Month -1 fails the Month > 0 tests below, so a count of 0 writes no row. Example: sow at
    // month 3 week 2 with ThinWeeks 5 gives week 7, so thin at month 4 week 3.
    return weeks != 0 ? StepForward(dates.Sow, weeks) : TCalendarWeek{-1, -1};
  };

  std::vector<TScheduleRow> rows;
  rows.push_back(row(kSowRow, dates.Sow));
  const TCalendarWeek thin = after(figures.ThinWeeks);
  if (thin.Month > 0) rows.push_back(row(kThinRow, thin));
  const TCalendarWeek transplant = after(figures.TransplantWeeks);
  if (transplant.Month > 0) rows.push_back(row(kTransplantRow, transplant));

  // Example: start 10 and end 12 give 3 harvest rows; start 8 and end 5 give -2, and the loop
  // writes none.
  const int64_t count =
      std::min<int64_t>(int64_t{figures.MatureEndWeeks} - figures.MatureStartWeeks + 1, kMaxWeeks);
  TCalendarWeek harvest = dates.Harvest;
  for (int64_t i = 0; i < count; ++i) {
    rows.push_back(row(kHarvestRow, harvest));
    // Each harvest row takes the NextWeek of the one before, not a StepForward from the harvest
    // date.
    harvest = NextWeek(harvest);
  }
  return rows;
}

std::string InsertScheduleRowSQL(const TScheduleRow& row) {
  return "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start, "
         "wk_start) values(" +
         IntToStr(row.ActivityId) + ", " + IntToStr(row.Type) + ", " + IntToStr(row.PlantId) +
         ", " + IntToStr(row.VarietyId) + ", " + IntToStr(row.Month) + ", " + IntToStr(row.Week) +
         ")";
}

}  // namespace schedule_build
