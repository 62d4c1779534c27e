// The 8-bit collation weight table (internal to the platform library). Levels: Collation.h.
#pragma once

#include <cstdint>

struct CollationElement {
  uint8_t Primary;
  uint8_t Secondary;
  uint8_t Tertiary;
};

struct CollationEntry {
  uint8_t Count;  // 0 to 3 elements; 0 is an ignorable character
  CollationElement Elements[3];
};

// Indexed by the Windows-1252 byte.
extern const CollationEntry kCollation1252[256];
// The contractions "L·" and "l·" (0x4C or 0x6C followed by 0xB7), in this order.
extern const CollationEntry kCollationLMiddleDot[2];
