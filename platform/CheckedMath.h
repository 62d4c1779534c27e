// Arithmetic with the traps of the original made explicit.
//
// The system was built with range and overflow checking on and floating-point exceptions
// unmasked. Here every operation whose result the engine relies on goes through these helpers,
// which raise the class library's exception instead of trapping or invoking undefined behaviour:
//   integer overflow (add, subtract, multiply, negate, MIN / -1)   EIntOverflow
//   integer division or remainder by zero                           EDivByZero
//   narrowing an integer to a type that cannot hold it              ERangeError
//   a floating-point result that is infinite                        EOverflow
//   a floating-point result that is NaN, 0/0, inf-inf               EInvalidOp
//   a non-zero float divided by zero                                EZeroDivide
//   a float truncated or rounded to an integer that cannot hold it  EInvalidOp
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/SysUtils.h"

template <std::integral T>
T CheckedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T>
T CheckedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T>
T CheckedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T>
T CheckedNeg(T a) {
  T r;
  if (__builtin_sub_overflow(T(0), a, &r)) throw EIntOverflow();
  return r;
}

// Integer division truncating toward zero.
template <std::integral T>
T CheckedDiv(T a, T b) {
  if (b == 0) throw EDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == T(-1)) throw EIntOverflow();
  }
  return static_cast<T>(a / b);
}

// Remainder with the sign of the dividend.
template <std::integral T>
T CheckedMod(T a, T b) {
  if (b == 0) throw EDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (b == T(-1)) return 0;
  }
  return static_cast<T>(a % b);
}

// Converts an integer to a narrower (or differently signed) integer type; ERangeError when the
// value does not fit.
template <std::integral To, std::integral From>
To CheckedNarrow(From v) {
  if (!std::in_range<To>(v)) throw ERangeError();
  return static_cast<To>(v);
}

// Checks a floating-point result: EInvalidOp for NaN, EOverflow for infinity.
template <std::floating_point T>
T CheckedFloat(T r) {
  if (std::isnan(r)) throw EInvalidOp();
  if (std::isinf(r)) throw EOverflow();
  return r;
}

template <std::floating_point T>
T CheckedFloatAdd(T a, T b) { return CheckedFloat<T>(a + b); }
template <std::floating_point T>
T CheckedFloatSub(T a, T b) { return CheckedFloat<T>(a - b); }
template <std::floating_point T>
T CheckedFloatMul(T a, T b) { return CheckedFloat<T>(a * b); }

template <std::floating_point T>
T CheckedFloatDiv(T a, T b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EInvalidOp();
    throw EZeroDivide();
  }
  return CheckedFloat<T>(a / b);
}

// Truncation toward zero, as the class library's Trunc.
template <std::integral To, std::floating_point From>
To CheckedTrunc(From v) {
  if (std::isnan(v)) throw EInvalidOp();
  const From t = std::trunc(v);
  // Both bounds as exact floating values: min is a power of two, max + 1 is one too.
  const From lo = static_cast<From>(std::numeric_limits<To>::min());
  const From hiExclusive = static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * 2;
  if (!(t >= lo && t < hiExclusive)) throw EInvalidOp();
  return static_cast<To>(t);
}

// Rounding half to even, as the class library's Round (the FPU's default rounding).
template <std::integral To, std::floating_point From>
To CheckedRound(From v) {
  if (std::isnan(v)) throw EInvalidOp();
  return CheckedTrunc<To>(std::nearbyint(v));
}
