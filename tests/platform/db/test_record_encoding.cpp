// The record encodings of dates and times, checked against Python's calendar
// (date.toordinal()), dates before 1899-12-30 included, and the other record forms round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "platform/db/RecordEncoding.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

struct TMoment {
  uint16_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};

// The class library's date-time of a moment: the date, plus the time of day, or minus it for
// dates before 1899-12-30 (the time is the absolute value of the fraction there).
TDateTime DateTimeOf(const TMoment& m) {
  // For example, 1899-12-29 06:00 has date -1 and time 0.25, so the result is -1 - 0.25 = -1.25.
  const TDateTime date = EncodeDate(m.Year, m.Month, m.Day);
  const TDateTime time = EncodeTime(m.Hour, m.Minute, m.Second, m.Millisecond);
  return date < 0 ? date - time : date + time;
}

// The moments run from year 1 to 9999. They sit on both sides of 1899-12-30 and include 1900-02-28
// and 2000-02-29, with times at the first and last millisecond of a day.
const TMoment kMoments[] = {
    {1, 1, 1, 0, 0, 0, 0},           {1, 1, 1, 23, 59, 59, 999},   {1066, 10, 14, 9, 30, 0, 0},
    {1582, 10, 15, 12, 0, 0, 1},     {1899, 12, 29, 6, 0, 0, 0},   {1899, 12, 29, 18, 0, 0, 0},
    {1899, 12, 30, 0, 0, 0, 0},      {1899, 12, 30, 0, 0, 0, 1},   {1899, 12, 31, 12, 0, 0, 0},
    {1900, 2, 28, 23, 0, 0, 0},      {1900, 3, 1, 0, 0, 1, 0},     {1970, 1, 1, 0, 0, 0, 0},
    {2000, 2, 29, 12, 34, 56, 789},  {2008, 3, 5, 18, 0, 0, 0},    {2024, 12, 31, 23, 59, 59, 999},
    {9999, 12, 31, 23, 59, 59, 999},
};

TEST(RecordEncoding, DatesAndTimesAgreeWithPythonsCalendar) {
  test_support::ScratchFolder folder;
  const std::filesystem::path input = folder.Path() / "moments.txt";
  const std::filesystem::path output = folder.Path() / "python.txt";
  {
    // The stream closes at the end of this block, so the file is complete before the peer reads
    // it.
    std::ofstream out(input);
    for (const TMoment& m : kMoments)
      out << m.Year << ' ' << m.Month << ' ' << m.Day << ' ' << m.Hour << ' ' << m.Minute << ' ' << m.Second << ' '
          << m.Millisecond << '\n';
  }
  // The peer writes three integers per moment: day number, milliseconds of the day, and the whole
  // date-time. If it fails, the ASSERT stops the test before the output is read.
  ASSERT_TRUE(test_support::RunPythonPeer(std::filesystem::path(SOWBROOK_TEST_DATA_DIR) / "record_encoding_peer.py",
                                          {input.string(), output.string()}));
  std::ifstream in(output);
  for (const TMoment& m : kMoments) {
    int64_t day = 0, time = 0, dateTime = 0;
    // A short output file stops the test here instead of comparing zeros.
    ASSERT_TRUE(in >> day >> time >> dateTime);
    const TDateTime value = DateTimeOf(m);
    SCOPED_TRACE(std::to_string(m.Year) + "-" + std::to_string(m.Month) + "-" + std::to_string(m.Day) + " " +
                 std::to_string(m.Hour) + ":" + std::to_string(m.Minute) + " (" + std::to_string(value) + ")");
    EXPECT_EQ(DateTimeToNativeDate(value), day);
    EXPECT_EQ(DateTimeToNativeTime(value), time);
    // The native date-time is compared as a double, since DateTimeToNativeDateTime returns one.
    EXPECT_EQ(DateTimeToNativeDateTime(value), static_cast<double>(dateTime));
    // And back: the date, the time of day and the whole moment.
    EXPECT_EQ(NativeDateToDateTime(static_cast<int32_t>(day)), EncodeDate(m.Year, m.Month, m.Day));
    EXPECT_EQ(NativeTimeToDateTime(static_cast<int32_t>(time)), EncodeTime(m.Hour, m.Minute, m.Second, m.Millisecond));
    // The whole moment is checked by splitting it back into its timestamp Date and Time parts.
    EXPECT_EQ(DateTimeToTimeStamp(NativeDateTimeToDateTime(static_cast<double>(dateTime))).Time, time);
    EXPECT_EQ(DateTimeToTimeStamp(NativeDateTimeToDateTime(static_cast<double>(dateTime))).Date, day);
  }
}

// The formula (value + 693594) * 86400000 would put 1899-12-29 06:00 (-1.25) at 1899-12-28
// 18:00; the encoding keeps the time of day.
TEST(RecordEncoding, ADateTimeBefore1899KeepsItsTimeOfDay) {
  const TDateTime value = -1.25;
  const double native = DateTimeToNativeDateTime(value);
  // The encoding gives day 693593 plus 6 hours. The plain formula gives (-1.25 + 693594) =
  // 693592.75 days, which is 18:00 on the day before.
  EXPECT_EQ(native, 693593.0 * MSecsPerDay + 6 * 3600000.0);
  EXPECT_NE(native, (value + DateDelta) * MSecsPerDay);
  EXPECT_EQ(NativeDateTimeToDateTime(native), value);
  EXPECT_EQ(DateTimeToNativeDate(value), 693593);
  EXPECT_EQ(DateTimeToNativeTime(value), 6 * 3600000);
}

TEST(RecordEncoding, TimesRoundToTheMillisecondAndBadStoredValuesRaise) {
  const TDateTime time = EncodeTime(12, 34, 56, 789);
  // 12:34:56.789 is ((754 × 60) + 56) × 1000 + 789 = 45296789 ms.
  EXPECT_EQ(DateTimeToNativeTime(time), ((12 * 60 + 34) * 60 + 56) * 1000 + 789);
  // 1e-10 of a day is far less than a millisecond, so rounding returns the same count.
  EXPECT_EQ(DateTimeToNativeTime(time - 1e-10), ((12 * 60 + 34) * 60 + 56) * 1000 + 789);  // rounded, not cut
  // Stored times must lie in 0..MSecsPerDay-1. Date-times that are NaN, far out of range or
  // infinite also raise EInvalidOp.
  EXPECT_THROW(NativeTimeToDateTime(-1), EInvalidOp);
  EXPECT_THROW(NativeTimeToDateTime(MSecsPerDay), EInvalidOp);
  EXPECT_THROW(NativeDateTimeToDateTime(std::nan("")), EInvalidOp);
  EXPECT_THROW(NativeDateTimeToDateTime(1e30), EInvalidOp);
  EXPECT_THROW(DateTimeToNativeDateTime(INFINITY), EInvalidOp);
  uint8_t stamp[16] = {};  // year 0
  // A timestamp with no valid date raises a conversion error, not EInvalidOp.
  EXPECT_THROW(NativeToVariant(ftTimeStamp, 0, stamp), EConvertError);
}

// Every record form writes and reads back its value, with its documented size.
TEST(RecordEncoding, EveryRecordFormRoundTrips) {
  struct Row {
    TFieldType Type;
    int32_t Size;
    Variant Value;
    int32_t Bytes;
    std::string Back;  // AsString of what reads back
  };
  // Sizes follow the type. Strings take Size + 1 and wide strings (3 + 1) × 2 = 8. Varbytes take
  // Size + 2 and cut "long" to "lon". Bytes pad with zeros. The date form drops the time of 2.75,
  // and the time form keeps only 6 PM.
  const Row rows[] = {
      {ftString, 4, Variant("abcdef"), 5, "abcd"},
      {ftFixedChar, 2, Variant("x"), 3, "x"},
      {ftWideString, 3, Variant(u"\u00E9t\u00E9"), 8, "\xE9t\xE9"},
      {ftSmallint, 0, Variant(-32768), 2, "-32768"},
      {ftWord, 0, Variant(65535), 2, "65535"},
      {ftInteger, 0, Variant(-1), 4, "-1"},
      {ftAutoInc, 0, Variant(2147483647), 4, "2147483647"},
      {ftLargeint, 0, Variant(int64_t{-9007199254740993}), 8, "-9007199254740993"},
      {ftBoolean, 0, Variant(true), 2, "True"},
      {ftFloat, 0, Variant(0.1), 8, "0.1"},
      {ftCurrency, 0, Variant(Currency::FromRaw(-25)), 8, "-0.0025"},
      {ftBCD, 0, Variant(Currency::FromRaw(922337203685477580)), 8, "92233720368547.758"},
      {ftDate, 0, Variant::FromDate(2.75), 4, "1/1/1900"},
      {ftTime, 0, Variant::FromDate(2.75), 4, "12/30/1899 6:00:00 PM"},
      {ftDateTime, 0, Variant::FromDate(-1.25), 8, "12/29/1899 6:00:00 AM"},
      {ftTimeStamp, 0, Variant::FromDate(-1.25), 16, "12/29/1899 6:00:00 AM"},
      {ftBytes, 3, VarArrayFromBytes("\x01\x02", 2), 3, std::string("\x01\x02\x00", 3)},
      {ftVarBytes, 3, Variant("long"), 5, "lon"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Type);
    ASSERT_EQ(NativeDataSize(row.Type, row.Size), row.Bytes);
    // The extra byte is set to 0xEE as a guard. It must be unchanged after the write if
    // VariantToNative keeps within NativeDataSize.
    std::vector<uint8_t> buffer(static_cast<size_t>(row.Bytes) + 1, 0xEE);
    VariantToNative(row.Type, row.Size, row.Value, buffer.data());
    EXPECT_EQ(buffer.back(), 0xEE) << "wrote past its size";
    const Variant back = NativeToVariant(row.Type, row.Size, buffer.data());
    // Byte arrays are compared as their raw bytes. Other values are compared through AsString.
    const std::string text = back.IsArray() ? std::string(reinterpret_cast<const char*>(back.ByteData()), back.ByteCount())
                                            : back.AsString();
    EXPECT_EQ(text, row.Back);
  }
  // Each blob type takes no bytes in the record, whatever size is passed.
  for (TFieldType blob : {ftBlob, ftMemo, ftGraphic, ftFmtMemo}) {
    EXPECT_TRUE(IsBlobFieldType(blob));
    EXPECT_EQ(NativeDataSize(blob, 10), 0);
  }
  EXPECT_FALSE(IsBlobFieldType(ftString));
}

}  // namespace
