/*
 * Byte-order and bit-order reversal of 32-bit words, both built on SwapInteger.
 */
#include "crypto/BitOps.h"

void SwapIntegerBuffer(const uint32_t* source, uint32_t* dest, int32_t count) {
  for (int32_t i = count - 1; i >= 0; --i) dest[i] = SwapInteger(source[i]);
}

uint32_t SwapBits(uint32_t value) {
  // Swapping adjacent bits, then pairs, then nibbles, and finally the bytes reverses all 32 bits:
  // 1 becomes 0x80000000.
  value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
  value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
  value = ((value >> 4) & 0x0F0F0F0Fu) | ((value & 0x0F0F0F0Fu) << 4);
  return SwapInteger(value);
}
