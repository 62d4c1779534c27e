// Free functions on calendar dates shared by the date-format cells, the month calendar and the
// date edit: splitting a date-time into its parts, month lengths, validity of a year/month/day
// triple, the first and last day of a month or year, stepping by one month, and replacing the
// date of a date-time while keeping its time of day.
//
// Everything works on the class library's TDateTime (platform/DateTime.h: whole days from
// 1899-12-30, the time of day as the fraction, counted away from zero before that day) and on
// its DecodeDate, EncodeDate and DayOfWeek (1 = Sunday .. 7 = Saturday). Years, months and days
// are 16-bit words.
//
// Failures: nothing here raises on its own; the functions that encode a date (StartofMonth,
// EndofMonth, EndofYear, NextMonth, PrevMonth, EncodeDateKeepTime) let EncodeDate's EConvertError
// through when the date they reach lies outside 0001-01-01..9999-12-31 (a date-time outside that
// range decodes as year, month and day 0, which is such a date); a date-time that is not finite
// raises DecodeDate's EInvalidOp. All functions are thread-safe.
//
// The functions live in the namespace DatUtils: several share their names with the platform's
// (IsLeapYear, IsValidDate, DaysInMonth) while taking other arguments or other rules.
#pragma once

#include <cstdint>

#include "platform/DateTime.h"

namespace DatUtils {

// The month (1..12), day and year of the date part (0 for a date-time outside the range).
uint16_t ReturnMonth(TDateTime dateTime);
uint16_t ReturnDay(TDateTime dateTime);
uint16_t ReturnYear(TDateTime dateTime);
// ReturnCenturyOfYear of the date's year.
uint16_t ReturnCentury(TDateTime dateTime);
// The year divided by 100, truncated: 1999 gives 19, 2000 gives 20, 99 gives 0.
uint16_t ReturnCenturyOfYear(uint16_t year);
// The place of `day` in a week that begins on `firstDayOfWeek`: (day - first + 7) mod 7 + 1,
// the remainder taking the sign of the dividend. 1..7 for both arguments in 1..7.
int ReturnDayOfWeek(int day, int firstDayOfWeek);

// The Gregorian rule: divisible by 4 and (not by 100, or by 400).
bool IsLeapYear(int year);
// True when the month is 1..12, the year 1..9999 and the day 1..DaysInMonthAndYear: exactly the
// triples that EncodeDate accepts, so that a caller may encode whatever passed.
bool IsValidDate(uint16_t year, uint16_t month, uint16_t day);
// DaysInMonthAndYear of the date's month and year (0 outside the range).
uint16_t DaysInMonth(TDateTime dateTime);
// 31, 28 or 29, 31, 30, ... for months 1..12; 0 for any other month.
uint16_t DaysInMonthAndYear(uint16_t month, uint16_t year);

// The first and last day of the date's month, and December 31 of its year, time of day kept.
TDateTime StartofMonth(TDateTime dateTime);
TDateTime EndofMonth(TDateTime dateTime);
TDateTime EndofYear(TDateTime dateTime);
// The same day one month later or earlier, time of day kept; December steps to January of the
// next year and January to December of the year before; a day past the end of the new month
// becomes its last day (January 31 gives February 28 or 29).
TDateTime NextMonth(TDateTime dateTime);
TDateTime PrevMonth(TDateTime dateTime);
// The date of the triple with the time of day of `dateTime` (the absolute value of its
// fraction): added to a date from 1899-12-30 on, subtracted from an earlier (negative) one.
TDateTime EncodeDateKeepTime(TDateTime dateTime, uint16_t year, uint16_t month, uint16_t day);

}  // namespace DatUtils
