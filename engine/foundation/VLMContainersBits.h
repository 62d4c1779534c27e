// TVLMBitsArray: a fixed-size array of bits that keeps the number of its set bits, with rank and
// select (the position of a bit among the set bits, and the bit at a position).
//
// Invariants: Bits() holds ceil(BitCount / 8) bytes from the memory manager (nil when BitCount
// is 0); bit n is bit n % 8 of byte n / 8, least significant first; the bits of the last byte
// at or above BitCount are always clear; NonZeroBitCount is the number of set bits.
//
// Stream form (little-endian, written and read through the given stream):
//   offset | size                | field
//   -------+---------------------+-----------------------------------------------
//   0      | 4                   | BitCount (int32)
//   4      | 4                   | NonZeroBitCount (int32)
//   8      | ceil(BitCount / 8)  | the bits (absent when BitCount is 0)
// Loading clears the bits above BitCount in the last byte and recounts the set bits; the stored
// count is not trusted.
//
// Failures (EVLMException):
//   10394 GetBit, 10395 SetBit, 10429 GetBitPositionByBitNo with n outside 0 .. BitCount - 1;
//   10428 GetBitNoByBitPosition with k outside 0 .. NonZeroBitCount - 1; 10456 no such bit
//   (all ErrorLInvalidBitNo);
//   11909 SetSize below 0 (ErrorLInvalidBitNo with n and BitCount);
//   10399 ErrorLNilPointer: SaveToStream with bits but no buffer;
//   writing 10398, 10427, 10400 and reading 10401, 10426, 10402: a short transfer of the
//   count, the set-bit count or the bits (ErrorLCannotWriteToStream /
//   ErrorLCannotReadFromStream with position, stream size, requested and moved byte counts);
//   11913 ErrorLInvalidItemCount: a negative stored BitCount;
//   11912 ErrorLStreamSizeTooSmall: fewer bytes left than the stored BitCount needs.
//   The memory manager's errors when the buffer cannot grow. A failed call leaves the array as
//   it was, except that a failed LoadFromStream leaves it empty.
#pragma once

#include <cstdint>

#include "engine/foundation/VLMMemory.h"

class TStream;

class TVLMBitsArray {
 public:
  TVLMBitsArray() = default;
  TVLMBitsArray(const TVLMBitsArray&) = delete;
  TVLMBitsArray& operator=(const TVLMBitsArray&) = delete;

  int32_t BitCount() const { return FBitCount; }
  int32_t NonZeroBitCount() const { return FNonZeroBitCount; }
  const uint8_t* Bits() const { return FBits.get(); }

  // n = 0 frees the buffer; growing keeps the bits and adds clear ones; shrinking drops the
  // bits at or above n and recounts.
  void SetSize(int32_t n);
  bool GetBit(int32_t n) const;
  void SetBit(int32_t n, bool value);
  // Sets bits 0 .. BitCount - 1.
  void SetAllBits();
  // Counts the set bits anew, stores and returns the count.
  int32_t GetNonZeroBitCount();
  // The first bit equal to `value` goes to n; false (n unchanged) when there is none.
  bool Find(bool value, int32_t& n) const;
  // The bit number of the k-th set bit, k from 0 (select).
  int32_t GetBitNoByBitPosition(int32_t k) const;
  // The number of set bits below bit n (rank).
  int32_t GetBitPositionByBitNo(int32_t n) const;

  // True when the invariants above hold (for tests).
  bool CheckInvariants() const;

  void SaveToStream(TStream& stream) const;
  // Replaces the contents with the stream form read at the stream's position.
  void LoadFromStream(TStream& stream);

 private:
  static int32_t ByteCount(int32_t bitCount) { return static_cast<int32_t>((int64_t{bitCount} + 7) / 8); }
  void ClearBitsAboveCount();
  int32_t CountSetBits(int32_t byteCount) const;
  void Resize(int32_t newByteCount);

  TVLMMemPtr FBits;
  int32_t FBitCount = 0;
  int32_t FNonZeroBitCount = 0;
};
