// Arithmetic of engine values: TVLMVariant::Add, Sub, Mul, Division and InvertValue, the
// operators of SQL expressions and of SUM-style accumulations.
//
// The left operand (the value called) meets the right operand in
// GetCommonDataType(left, right); the result is stored back in that type. Nothing wraps or
// traps: every integer result is range-tested into its type (ERangeError; EIntOverflow for
// bftSignedInt64), floating-point results are computed in extended precision and checked
// (EOverflow, EInvalidOp, EZeroDivide), and Division turns every failure that is not an
// engine error into 30128 ErrorGDivisionError with the failure's message.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/CheckedMath.h"
#include "platform/SysUtils.h"

namespace {

enum class TOp { Add, Sub, Mul, Div };


int32_t NotNumericCode(TOp op) {
  switch (op) {
    case TOp::Add: return 30124;
    case TOp::Sub: return 30125;
    case TOp::Mul: return 30126;
    default: return 30127;
  }
}

const char* OperatorText(TOp op) {
  switch (op) {
    case TOp::Add: return "+";
    case TOp::Sub: return "-";
    case TOp::Mul: return "*";
    default: return "/";
  }
}

[[noreturn]] void RaiseNotNumeric(TOp op) {
  throw EVLMException(NotNumericCode(op), ErrorGNotNumericDataType, OperatorText(op));
}

// a op b for an integer type T. Types up to 32 bits are computed in 64 bits and range-tested
// into T (ERangeError); bftSignedInt64 raises EIntOverflow when the result does not fit.
// Division truncates toward zero; a zero divisor raises EDivByZero.
template <class T>
T IntegerOp(TOp op, T a, T b) {
  if constexpr (sizeof(T) < sizeof(int64_t)) {
    const int64_t x = a, y = b;
    int64_t r = 0;
    switch (op) {
      case TOp::Add: r = x + y; break;
      case TOp::Sub: r = x - y; break;
      case TOp::Mul:
        if (__builtin_mul_overflow(x, y, &r)) throw ERangeError();
        break;
      case TOp::Div: r = CheckedDiv(x, y); break;
    }
    return CheckedNarrow<T>(r);
  } else {
    switch (op) {
      case TOp::Add: return CheckedAdd(a, b);
      case TOp::Sub: return CheckedSub(a, b);
      case TOp::Mul: return CheckedMul(a, b);
      default: return CheckedDiv(a, b);
    }
  }
}

// a op b in extended precision; a NaN or infinite result raises, and so does a division by
// zero.
long double FloatOp(TOp op, long double a, long double b) {
  switch (op) {
    case TOp::Add: return CheckedFloatAdd(a, b);
    case TOp::Sub: return CheckedFloatSub(a, b);
    case TOp::Mul: return CheckedFloatMul(a, b);
    default: return CheckedFloatDiv(a, b);
  }
}

// An extended result stored in a narrower floating type; EOverflow when it does not fit.
template <class T>
T NarrowFloat(long double r) {
  if (std::fabs(r) > static_cast<long double>(std::numeric_limits<T>::max())) throw EOverflow();
  return static_cast<T>(r);
}

TVLMDateTime DateTimeOp(TOp op, const TVLMDateTime& a, const TVLMDateTime& b) {
  TVLMDateTime r{IntegerOp<int32_t>(op, a.Date, b.Date), IntegerOp<int32_t>(op, a.Time, b.Time)};
  // Whole days of a time part past midnight move into the date; a negative time part stays.
  if (r.Time >= MSecsPerDay) {
    r.Date = IntegerOp<int32_t>(TOp::Add, r.Date, r.Time / MSecsPerDay);
    r.Time %= MSecsPerDay;
  }
  return r;
}

// Left := Left op Right, Left already in the common type.
void Combine(TVLMVariant& left, const TVLMVariant& right, TOp op) {
  switch (left.DataType) {
    case bftChar:
    case bftVarchar:
      if (op != TOp::Add) RaiseNotNumeric(op);
      left.SetDataAsString(left.GetDataAsString() + right.GetDataAsString());
      break;
    case bftWideChar:
    case bftWideVarchar:
      if (op != TOp::Add) RaiseNotNumeric(op);
      left.SetDataAsWideString(left.GetDataAsWideString() + right.GetDataAsWideString());
      break;
    case bftSignedInt8:
      left.SetDataAsSignedInt8(IntegerOp(op, left.GetDataAsSignedInt8(), right.GetDataAsSignedInt8()));
      break;
    case bftSignedInt16:
      left.SetDataAsSignedInt16(IntegerOp(op, left.GetDataAsSignedInt16(), right.GetDataAsSignedInt16()));
      break;
    case bftSignedInt32:
      left.SetDataAsSignedInt32(IntegerOp(op, left.GetDataAsSignedInt32(), right.GetDataAsSignedInt32()));
      break;
    case bftSignedInt64:
      left.SetDataAsSignedInt64(IntegerOp(op, left.GetDataAsSignedInt64(), right.GetDataAsSignedInt64()));
      break;
    case bftUnsignedInt8:
      left.SetDataAsUnsignedInt8(IntegerOp(op, left.GetDataAsUnsignedInt8(), right.GetDataAsUnsignedInt8()));
      break;
    case bftUnsignedInt16:
      left.SetDataAsUnsignedInt16(IntegerOp(op, left.GetDataAsUnsignedInt16(), right.GetDataAsUnsignedInt16()));
      break;
    case bftUnsignedInt32:
      left.SetDataAsUnsignedInt32(IntegerOp(op, left.GetDataAsUnsignedInt32(), right.GetDataAsUnsignedInt32()));
      break;
    case bftSingle:
      left.SetDataAsSingle(NarrowFloat<float>(FloatOp(op, left.GetDataAsSingle(), right.GetDataAsSingle())));
      break;
    case bftDouble:
      left.SetDataAsDouble(NarrowFloat<double>(FloatOp(op, left.GetDataAsDouble(), right.GetDataAsDouble())));
      break;
    case bftExtended:
      left.SetDataAsExtended(FloatOp(op, left.GetDataAsExtended(), right.GetDataAsExtended()));
      break;
    case bftCurrency:
      left.SetDataAsCurrency(NarrowFloat<double>(FloatOp(op, left.GetDataAsCurrency(), right.GetDataAsCurrency())));
      break;
    case bftDate:
      left.SetDataAsVLMDate(IntegerOp(op, left.GetDataAsVLMDate(), right.GetDataAsVLMDate()));
      break;
    case bftTime:
      left.SetDataAsVLMTime(IntegerOp(op, left.GetDataAsVLMTime(), right.GetDataAsVLMTime()));
      break;
    case bftDateTime:
      left.SetDataAsVLMDateTime(DateTimeOp(op, left.GetDataAsVLMDateTime(), right.GetDataAsVLMDateTime()));
      break;
    case bftLogical:
      // Every operator is the logical OR.
      left.SetDataAsBoolean(left.GetDataAsBoolean() || right.GetDataAsBoolean());
      break;
    default: RaiseNotNumeric(op);
  }
}

// The binary operators' common steps: nulls, the common type, then the operation.
void BinaryOperation(TVLMVariant& left, const TVLMVariant& right, TOp op) {
  if (right.GetIsNull()) {
    left.SetNull();
    return;
  }
  if (left.GetIsNull()) {
    // null + x is x; null - x, null * x and null / x stay null.
    if (op == TOp::Add) left.Assign(right, true);
    return;
  }
  left.Cast(GetCommonDataType(left.DataType, right.DataType));
  if (op != TOp::Div) {
    Combine(left, right, op);
    return;
  }
  try {
    Combine(left, right, op);
  } catch (const EVLMException&) {
    throw;
  } catch (const std::exception& e) {
    throw EVLMException(30128, ErrorGDivisionError, std::string(e.what()));
  }
}

}  // namespace

void TVLMVariant::Add(const TVLMVariant& value) { BinaryOperation(*this, value, TOp::Add); }

void TVLMVariant::Sub(const TVLMVariant& value) { BinaryOperation(*this, value, TOp::Sub); }

void TVLMVariant::Mul(const TVLMVariant& value) { BinaryOperation(*this, value, TOp::Mul); }

void TVLMVariant::Division(const TVLMVariant& value) { BinaryOperation(*this, value, TOp::Div); }

// Unsigned values keep their type, so only 0 can be negated (0 stays 0; any other value raises
// ERangeError): the result of negating an unsigned value must not silently change its type.
void TVLMVariant::InvertValue() {
  if (GetIsNull()) return;
  switch (DataType) {
    case bftSignedInt8: SetDataAsSignedInt8(CheckedNeg(GetDataAsSignedInt8())); break;
    case bftSignedInt16: SetDataAsSignedInt16(CheckedNeg(GetDataAsSignedInt16())); break;
    case bftSignedInt32: SetDataAsSignedInt32(CheckedNeg(GetDataAsSignedInt32())); break;
    case bftSignedInt64: SetDataAsSignedInt64(CheckedNeg(GetDataAsSignedInt64())); break;
    case bftUnsignedInt8: SetDataAsUnsignedInt8(CheckedNarrow<uint8_t>(-int64_t{GetDataAsUnsignedInt8()})); break;
    case bftUnsignedInt16: SetDataAsUnsignedInt16(CheckedNarrow<uint16_t>(-int64_t{GetDataAsUnsignedInt16()})); break;
    case bftUnsignedInt32: SetDataAsUnsignedInt32(CheckedNarrow<uint32_t>(-int64_t{GetDataAsUnsignedInt32()})); break;
    case bftSingle: SetDataAsSingle(-GetDataAsSingle()); break;
    case bftDouble: SetDataAsDouble(-GetDataAsDouble()); break;
    case bftExtended: SetDataAsExtended(-GetDataAsExtended()); break;
    case bftCurrency: SetDataAsCurrency(-GetDataAsCurrency()); break;
    case bftDate: SetDataAsVLMDate(CheckedNeg(GetDataAsVLMDate())); break;
    case bftLogical: SetDataAsBoolean(!GetDataAsBoolean()); break;
    default: throw EVLMException(30123, ErrorGCannotInvertValue, BftToStr(DataType));
  }
}
