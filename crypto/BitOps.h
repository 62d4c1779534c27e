// Bit and word routines shared by the hash and cipher classes. Shift counts are taken modulo 32.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/ByteOrder.h"

inline constexpr uint32_t ROL(uint32_t value, int shift) { return std::rotl(value, shift & 31); }
inline constexpr uint32_t ROR(uint32_t value, int shift) { return std::rotr(value, shift & 31); }
inline constexpr uint32_t ROLADD(uint32_t value, uint32_t add, int shift) { return ROL(value, shift) + add; }
inline constexpr uint32_t RORADD(uint32_t value, uint32_t add, int shift) { return ROR(value, shift) + add; }
inline constexpr uint32_t ROLSUB(uint32_t value, uint32_t sub, int shift) { return ROL(value, shift) - sub; }
inline constexpr uint32_t RORSUB(uint32_t value, uint32_t sub, int shift) { return ROR(value, shift) - sub; }

// The value with its byte order reversed.
inline constexpr uint32_t SwapInteger(uint32_t value) { return __builtin_bswap32(value); }
// SwapInteger for `count` words from source into dest (which may be the same array), from the
// last word to the first. Requires: both hold count words.
void SwapIntegerBuffer(const uint32_t* source, uint32_t* dest, int32_t count);
// The value with its bit order reversed.
uint32_t SwapBits(uint32_t value);
// Index of the lowest / highest set bit; 0 for a zero value.
inline constexpr int LSBit(uint32_t value) { return value == 0 ? 0 : std::countr_zero(value); }
inline constexpr int MSBit(uint32_t value) { return value == 0 ? 0 : 31 - std::countl_zero(value); }
// Index of the set bit when exactly one bit is set, else 0.
inline constexpr int OneBit(uint32_t value) { return std::has_single_bit(value) ? LSBit(value) : 0; }
