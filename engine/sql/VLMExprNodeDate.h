// TVLMExprNodeDateFunction: the date and time functions of an expression.
//
//   doSYSDATE       the current date and time, a bftDateTime       (no children)
//   doCURRENT_DATE  the current date, a bftDate                     (no children)
//   doCURRENT_TIME  the current time of day, a bftTime              (no children)
//   doTODATE        TODATE(text, mask): the text read by the mask (TDateFormater::ToDate,
//                   VLMDateFormat.h) as a bftDateTime, narrowed to a bftTime when the value is
//                   not 0 and has no whole days (only a time was read), and to a bftDate when it
//                   has no fraction of a day; NULL for a NULL text
//   doTOSTRING      TOSTRING(value, mask): the value read as a date-time and written by the mask
//                   (TDateFormater::ToString) as 8-bit text; NULL for a NULL value
//   doYEAR .. doMSECOND   EXTRACT(part FROM value): the part of the value read as a date-time,
//                   an unsigned 16-bit number: YEAR, QUARTER (1 for months 1-3 .. 4 for 10-12),
//                   MONTH, DAY, WEEKDAY (Sunday = 1 .. Saturday = 7), DAYOFWEEK (Monday = 1 ..
//                   Sunday = 7), HOUR, MINUTE, SECOND, MSECOND; DAYNAME and MONTHNAME give the
//                   English name as text ("Sunday" .. "Saturday", "January" .. "December"),
//                   never the locale's. A NULL value gives a NULL of the part's type. A date
//                   outside 0001-01-01..9999-12-31 has year, quarter, month and day 0 and no
//                   month name (NULL)
// The current moment comes from the class library's clock (Now, platform/DateTime.h), which a
// test replaces with SetClock.
//
// The node owns its date formatter, made from the mask for doTODATE and doTOSTRING (none for
// the other operators). Built with case-insensitive true and partial false.
//
// GetDataType: aftDateTime for SYSDATE, CURRENT_DATE, CURRENT_TIME and TODATE; aftString for
// TOSTRING, DAYNAME and MONTHNAME; aftWord for the other parts. GetDataSize: for TOSTRING the
// longest text the mask can produce (TDateFormater::GetStringMaxSize), 9 for DAYNAME and
// MONTHNAME, else 0.
//
// Failures (EVLMException):
//   30130  "Unknown operator: '%s'"   GetDataValue with another operator
//   30287  "Unknown operator: '%s'"   GetDataType with another operator
//   11606  "Argument expected in SQL function %s"   TODATE, TOSTRING or a part without its
//          argument (GetOperatorName's text, "unknown" for these operators)
// (each with GetOperatorName's text); the formatter's errors (EConvertError for text that does
// not fit the mask or a date it cannot write, 30129 for a bad AM/PM, EIntOverflow from
// GetStringMaxSize); the casts' 30051/30052 for a value that is no date-time.
#pragma once

#include <memory>
#include <string>

#include "engine/foundation/VLMDateFormat.h"
#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeDateFunction : public TVLMExprNode {
 public:
  // `argument` is null for SYSDATE, CURRENT_DATE and CURRENT_TIME; `mask` is used by TODATE and
  // TOSTRING only.
  TVLMExprNodeDateFunction(TVLMDataOperator op, TChild argument, const std::string& mask);

  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  void Extract();

  std::unique_ptr<TDateFormater> FDateFormater;
};
