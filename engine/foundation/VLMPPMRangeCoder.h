// The carry-less range coder of the PPM codec (TOP = 2^24, BOT = 2^15).
//
// Both sides start with low = 0 and range = 0xFFFFFFFF. Coding an interval [lo, hi) of a total
// `scale` divides range by scale (or shifts it right), adds lo x range to low and multiplies
// range by hi - lo. Normalisation shifts out the top byte of low while it is settled (the top
// bytes of low and low + range agree) or while range < BOT, in which case range is first cut to
// (-low) mod BOT so that no carry can ever reach a byte already written. The encoder ends with
// the 4 bytes of low, highest first; the decoder starts by reading 4 bytes into code, and reads
// past its input as the byte value -1 (code becomes all ones).
//
// Range stays >= BOT between symbols, so an interval is codable when its scale is at most
// range and hi > lo. The model keeps to that; a coder that meets an interval that is not
// codable (only damaged input could make the decoder see one) sets Failed and continues with a
// harmless range, so no loop can stall; the caller checks Failed after each symbol.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPPMTop = 1u << 24;
inline constexpr uint32_t kPPMBot = 1u << 15;

class TPPMRangeEncoder {
 public:
  // Writes to [out, out + capacity); a byte beyond sets Failed and is dropped.
  TPPMRangeEncoder(uint8_t* out, int64_t capacity) : FOut(out), FPos(0), FCapacity(capacity) {}

  void Encode(uint32_t lo, uint32_t hi, uint32_t scale) {
    if (scale > FRange || hi <= lo) return Fail();
    FRange /= scale;
    FLow += lo * FRange;
    FRange *= hi - lo;
  }
  void EncodeShift(uint32_t lo, uint32_t hi, int shift) {
    FRange >>= shift;
    FLow += lo * FRange;
    FRange *= hi - lo;
  }
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kPPMTop ||
           (FRange < kPPMBot && ((FRange = (0u - FLow) & (kPPMBot - 1)), true))) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FRange <<= 8;
      FLow <<= 8;
    }
  }
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }

  bool Failed() const { return FFailed; }
  int64_t Written() const { return FPos; }

 private:
  void Put(uint8_t b) {
    if (FPos < FCapacity) {
      FOut[FPos++] = b;
    } else {
      FFailed = true;
    }
  }
  void Fail() {
    FFailed = true;
    FRange = 0xFFFFFFFFu;
  }

  uint8_t* FOut;
  int64_t FPos;
  int64_t FCapacity;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  bool FFailed = false;
};

class TPPMRangeDecoder {
 public:
  // Reads [in, in + size); reads 4 bytes into code.
  TPPMRangeDecoder(const uint8_t* in, int64_t size) : FIn(in), FPos(0), FSize(size) {
    for (int i = 0; i < 4; ++i) FCode = (FCode << 8) | Next();
  }

  // The count of the symbol under the code within a total `scale` (it may reach past the
  // total on damaged input; the caller takes that as the last interval). Divides range.
  uint32_t GetFreq(uint32_t scale) {
    if (scale > FRange) {
      Fail();
      return 0;
    }
    FRange /= scale;
    return (FCode - FLow) / FRange;
  }
  uint32_t GetShift(int shift) {
    FRange >>= shift;
    return (FCode - FLow) / FRange;
  }
  // Removes the interval [lo, hi) after GetFreq or GetShift.
  void Decode(uint32_t lo, uint32_t hi) {
    if (hi <= lo) return Fail();
    FLow += lo * FRange;
    FRange *= hi - lo;
  }
  void Normalize() {
    while ((FLow ^ (FLow + FRange)) < kPPMTop ||
           (FRange < kPPMBot && ((FRange = (0u - FLow) & (kPPMBot - 1)), true))) {
      FCode = (FCode << 8) | Next();
      FRange <<= 8;
      FLow <<= 8;
    }
  }

  bool Failed() const { return FFailed; }
  // True when every input byte has been read and none past the end. The decoder reads exactly
  // what the encoder wrote once it has decoded the end symbol, so anything else means the input
  // was cut short or has bytes after the coded data.
  bool ReadExactly() const { return FPos == FSize && !FReadPastEnd; }

 private:
  uint32_t Next() {
    if (FPos < FSize) return FIn[FPos++];
    FReadPastEnd = true;
    return 0xFFFFFFFFu;  // a byte past the end reads as -1
  }
  void Fail() {
    FFailed = true;
    FRange = 0xFFFFFFFFu;
  }

  const uint8_t* FIn;
  int64_t FPos;
  int64_t FSize;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
  uint32_t FCode = 0;
  bool FFailed = false;
  bool FReadPastEnd = false;
};
