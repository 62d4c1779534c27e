// The calendar and the schedule rows of an activity, as plain functions (no Qt, no database): the
// activity editor (ActivityForm.h) moves one date from the other with them and writes the rows
// they list.
//
// The calendar: twelve months of exactly four weeks, months 1 to 12 and weeks 1 to 4, without
// years. A step forward wraps from week 4 to week 1 of the next month and from December to
// January; a step back from week 1 to week 4 of the month before, January going back to December.
//
// The steps follow the editor's rule for any integers, also for a month or a week outside the
// calendar (read from a foreign row): forward, the weeks are added and, while the week is above
// 4, 4 is taken from it and the month m becomes m mod 12 + 1 (C++'s remainder); back, the weeks
// are taken away and, while the week is below 1, 4 is added to it and the month steps back one
// (January to December, any other m to m - 1). They are computed without the loop and without
// overflow; a month or week that would leave the 32-bit range stays at its end.
//
// Growing figures: what the schedule counts from the sow date. Read from the data file they are
// untrusted and are clamped into the schema's ranges (maturity 1 to 52, thin and transplant 0
// to 52), so that no activity writes more than 52 harvest rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace schedule_build {

struct TCalendarWeek {
  int Month = 0;
  int Week = 0;
  bool operator==(const TCalendarWeek&) const = default;
};

// `weeks` weeks after `date`: the week + weeks, then the wrap while it is above 4 (a negative
// count only lowers the week).
TCalendarWeek StepForward(TCalendarWeek date, int weeks);
// The week after `date` as the harvest rows go: the week + 1, and past week 4 week 1 of the
// month m mod 12 + 1 (once, also from a week beyond 4).
TCalendarWeek NextWeek(TCalendarWeek date);
// `weeks` weeks before `date`: the week - weeks, then the wrap while it is below 1.
TCalendarWeek StepBack(TCalendarWeek date, int weeks);

// The effective growing figures of a plant or a variety, weeks counted from sowing.
struct TGrowingFigures {
  int ThinWeeks = 0;         // 0: no thinning
  int TransplantWeeks = 0;   // 0: no transplant
  int MatureStartWeeks = 0;  // to the first week of harvest
  int MatureEndWeeks = 0;    // to the last week of harvest
  bool operator==(const TGrowingFigures&) const = default;
};

// The figures of a variety row with its plant's: the variety's maturity pair unless its start
// is 0 ("same as plant": both from the plant, whatever its end holds); its thin and transplant
// weeks when 0 or more, else (-1, "same as plant") the plant's. The result is clamped.
TGrowingFigures VarietyFigures(const TGrowingFigures& variety, const TGrowingFigures& plant);
// The figures clamped into the schema's ranges: maturity start and end each 1 to 52, thin and
// transplant 0 to 52. An end below the start stays below it (no harvest rows).
TGrowingFigures ClampFigures(const TGrowingFigures& figures);

// The plant/variety combo's value as an integer: "-" + plant id names a plant (negative), a
// variety id a variety (positive), 0 (also for an empty text or one that is not a number)
// nothing.
int32_t ChoiceOf(std::string_view value);
// A date combo's value as an integer, `otherwise` when it is empty or not a number.
int32_t NumberOf(std::string_view value, int32_t otherwise);

// The kinds of schedule row (activity_type_id).
inline constexpr int kSowRow = 1;
inline constexpr int kTransplantRow = 2;
inline constexpr int kHarvestRow = 3;
inline constexpr int kThinRow = 4;

struct TScheduleRow {
  int Type = 0;
  int ActivityId = 0;
  int PlantId = 0;
  int VarietyId = 0;
  int Month = 0;
  int Week = 0;
  bool operator==(const TScheduleRow&) const = default;
};

// What the activity editor holds when it saves.
struct TActivityDates {
  int ActivityId = -1;
  int Choice = 0;  // ChoiceOf the combo's value
  TCalendarWeek Sow;
  TCalendarWeek Harvest;
};

// The schedule rows of an activity, in the order they are written:
//   1. sow (1) at the sow date;
//   2. thin (4) at the sow date + ThinWeeks, when ThinWeeks is not 0 and that month is above 0;
//   3. transplant (2) likewise with TransplantWeeks;
//   4. MatureEndWeeks - MatureStartWeeks + 1 harvest rows (3), none when that is 0 or less:
//      from the harvest date shown, each the NextWeek of the one before (a window over 48 weeks
//      comes round to its first weeks again).
// Plant id = -Choice for a plant (Choice < 0), else 0; variety id = Choice when it is 0 or more,
// else 0. Thin and transplant count from the sow date, the harvest from the harvest date as
// given (which the user may have moved). The figures are taken as given (the caller clamps
// what it reads from the file); the harvest count is worked out without overflow and never
// exceeds 52 even so.
std::vector<TScheduleRow> ScheduleRows(const TActivityDates& dates, const TGrowingFigures& figures);

// "insert into schedule(activity_id, activity_type_id, plant_id, variety_id, mth_start,
// wk_start) values(" the six numbers ")".
std::string InsertScheduleRowSQL(const TScheduleRow& row);

}  // namespace schedule_build
