/*
 * Evaluates the date and time functions of an expression, rewriting the node's own value from the
 * clock or from the child's value on each GetDataValue call. TODATE and TOSTRING go through the
 * formatter made from the mask at construction. The parts from YEAR to MSECOND go through Extract,
 * which decodes the child's date-time and picks the requested field. GetDataType and GetDataSize
 * answer from the operator and the mask alone, without evaluating children.
 */
#include "engine/sql/VLMExprNodeDate.h"

#include <cmath>
#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/DateTime.h"

namespace {

constexpr int32_t kCodeDateUnknownOperator = 30130;
constexpr int32_t kCodeDateTypeUnknownOperator = 30287;
constexpr int32_t kCodeDateArgumentExpected = 11606;
// The longest English day and month names ("Wednesday", "September").
constexpr int32_t kNameSize = 9;

// The parts are the operators in the enum range doYEAR..doMSECOND, so this test depends on their
// declared order and a new part must lie inside it.
bool IsPart(TVLMDataOperator op) {
  return op >= doYEAR && op <= doMSECOND;
}

}  // namespace

TVLMExprNodeDateFunction::TVLMExprNodeDateFunction(TVLMDataOperator op, TChild argument,
                                                   const std::string& mask)
    : TVLMExprNode(op, true, false) {
  if (argument) AddNode(std::move(argument));
  // Only TODATE and TOSTRING get a formatter; GetDataValue uses it only for those, and GetDataSize
  // checks it before use.
  if (op == doTODATE || op == doTOSTRING) FDateFormater = std::make_unique<TDateFormater>(mask);
}

TVLMVariant& TVLMExprNodeDateFunction::GetDataValue() {
  const bool needsArgument = FOperator == doTODATE || FOperator == doTOSTRING || IsPart(FOperator);
  // Checked before the switch, so a missing argument raises 11606 instead of calling
  // FChildren.front() on an empty list.
  if (needsArgument && FChildren.empty())
    throw EVLMException(kCodeDateArgumentExpected, ErrorLArgumentExpectedInSQLFunction,
                        GetOperatorName(FOperator));
  switch (FOperator) {
    case doSYSDATE:
      FValue.Clear(bftDateTime);
      FValue.SetDataAsTDateTime(Now());
      break;
    case doCURRENT_DATE:
      FValue.Clear(bftDate);
      FValue.SetDataAsTDate(Now());
      break;
    case doCURRENT_TIME:
      FValue.Clear(bftTime);
      FValue.SetDataAsTTime(Now());
      break;
    case doTODATE: {
      FValue.Clear(bftDateTime);
      const TVLMVariant& text = FChildren.front()->GetDataValue();
      if (text.GetIsNull()) break;
      const TDateTime value = FDateFormater->ToDate(text.GetDataAsString());
      FValue.SetDataAsTDateTime(value);
      // 0.5 (a time alone) has no whole days and becomes a bftTime; 45000.0 has no fraction and
      // becomes a bftDate, as does 0 itself; 45000.5 stays a bftDateTime.
      const double whole = DateTimeTrunc(value), fraction = DateTimeFrac(value);
      if (value != 0 && whole == 0)
        FValue.Cast(bftTime);
      else if (fraction == 0)
        FValue.Cast(bftDate);
      break;
    }
    case doTOSTRING: {
      FValue.Clear(bftVarchar);
      const TVLMVariant& value = FChildren.front()->GetDataValue();
      if (value.GetIsNull()) break;
      FValue.SetDataAsString(FDateFormater->ToString(value.GetDataAsTDateTime()));
      break;
    }
    default:
      if (!IsPart(FOperator))
        throw EVLMException(kCodeDateUnknownOperator, ErrorGUnknownOperator,
                            GetOperatorName(FOperator));
      Extract();
      break;
  }
  return FValue;
}

void TVLMExprNodeDateFunction::Extract() {
  const bool isName = FOperator == doDAYNAME || FOperator == doMONTHNAME;
  // Cleared to the part's type first, so a NULL argument returns a NULL of that type rather than
  // the previous result.
  FValue.Clear(isName ? bftVarchar : bftUnsignedInt16);
  const TVLMVariant& argument = FChildren.front()->GetDataValue();
  if (argument.GetIsNull()) return;
  const TDateTime d = argument.GetDataAsTDateTime();

  // Zeroed because WEEKDAY, DAYOFWEEK and DAYNAME skip both decoders, and month 0 is tested below.
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  switch (FOperator) {
    case doYEAR:
    case doQUARTER:
    case doMONTH:
    case doDAY:
    case doMONTHNAME:
      DecodeDate(d, year, month, day);
      break;
    case doHOUR:
    case doMINUTE:
    case doSECOND:
    case doMSECOND:
      DecodeTime(d, hour, minute, second, msec);
      break;
    default:
      break;
  }

  switch (FOperator) {
    case doYEAR:
      FValue.SetDataAsUnsignedInt16(year);
      break;
    case doQUARTER:
      // (month - 1) / 3 + 1: month 11 gives 10 / 3 + 1 = 4, month 3 gives 1; month 0 gives 0.
      FValue.SetDataAsUnsignedInt16(month == 0 ? 0 : static_cast<uint16_t>((month - 1) / 3 + 1));
      break;
    case doMONTH:
      FValue.SetDataAsUnsignedInt16(month);
      break;
    case doDAY:
      FValue.SetDataAsUnsignedInt16(day);
      break;
    case doWEEKDAY:
      FValue.SetDataAsUnsignedInt16(static_cast<uint16_t>(VLMDayOfWeek(d)));
      break;
    case doDAYOFWEEK:
      FValue.SetDataAsUnsignedInt16(static_cast<uint16_t>(VLMDayOfTheWeek(d)));
      break;
    case doDAYNAME:
      // VLMDayOfWeek counts Sunday as 1, so subtracting 1 indexes DayNames from 0.
      FValue.SetDataAsString(std::string(DayNames[static_cast<size_t>(VLMDayOfWeek(d) - 1)]));
      break;
    case doMONTHNAME:
      // A month outside 1..12 leaves the value NULL instead of indexing past MonthNames.
      if (month >= 1 && month <= 12) FValue.SetDataAsString(std::string(MonthNames[month - 1u]));
      break;
    case doHOUR:
      FValue.SetDataAsUnsignedInt16(hour);
      break;
    case doMINUTE:
      FValue.SetDataAsUnsignedInt16(minute);
      break;
    case doSECOND:
      FValue.SetDataAsUnsignedInt16(second);
      break;
    default:
      FValue.SetDataAsUnsignedInt16(msec);
      break;
  }
}

TVLMAdvancedFieldType TVLMExprNodeDateFunction::GetDataType() {
  switch (FOperator) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
    case doTODATE:
      return aftDateTime;
    case doTOSTRING:
    case doDAYNAME:
    case doMONTHNAME:
      return aftString;
    default:
      // The remaining parts are numbers, matching the bftUnsignedInt16 that Extract stores.
      if (IsPart(FOperator)) return aftWord;
      throw EVLMException(kCodeDateTypeUnknownOperator, ErrorGUnknownOperator,
                          GetOperatorName(FOperator));
  }
}

int32_t TVLMExprNodeDateFunction::GetDataSize() {
  if (FOperator == doTOSTRING && FDateFormater) return FDateFormater->GetStringMaxSize();
  if (FOperator == doDAYNAME || FOperator == doMONTHNAME) return kNameSize;
  return 0;
}
