/*
 * Keeps a byte buffer of bits with a cached count of its set bits and answers rank and select
 * queries over it. Mutators either adjust the cached count bit by bit or recount with
 * CountSetBits. Those that can set bits of the last byte at or above the bit count clear them
 * again, because Find, rank, select and the recount read whole bytes.
 */
#include "engine/foundation/VLMContainersBits.h"

#include <bit>
#include <cstring>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"

namespace {

// Set bits in the low `bits` bits of `byte`.
int LowBitCount(uint8_t byte, int bits) { return std::popcount(static_cast<unsigned>(byte & ((1u << bits) - 1))); }

}  // namespace

int32_t TVLMBitsArray::CountSetBits(int32_t byteCount) const {
  const uint8_t* bits = FBits.get();
  int64_t count = 0;
  int32_t i = 0;
  // Whole 8-byte words are read through memcpy, which avoids unaligned reads, then single bytes:
  // 13 bytes are one word and 5 bytes.
  for (; i + 8 <= byteCount; i += 8) {
    uint64_t word;
    std::memcpy(&word, bits + i, sizeof word);
    count += std::popcount(word);
  }
  for (; i < byteCount; ++i) count += std::popcount(static_cast<unsigned>(bits[i]));
  return static_cast<int32_t>(count);
}

void TVLMBitsArray::ClearBitsAboveCount() {
  const int used = FBitCount % 8;
  // 13 bits use 5 bits of byte 1, which is masked with 0x1F; a multiple of 8 leaves nothing to
  // clear.
  if (used != 0) FBits.get()[FBitCount / 8] &= static_cast<uint8_t>((1u << used) - 1);
}

void TVLMBitsArray::Resize(int32_t newByteCount) {
  if (newByteCount == ByteCount(FBitCount) && FBits) return;
  if (!FBits) {
    FBits.reset(static_cast<uint8_t*>(MemoryManager.AllocMem(static_cast<uint32_t>(newByteCount))));
    return;
  }
  // The pointer leaves FBits for the call and returns as raw afterwards, also on a throw, so the
  // buffer keeps an owner.
  uint8_t* raw = FBits.release();
  try {
    MemoryManager.ReallocMemAndClearTail(raw, static_cast<uint32_t>(newByteCount));
  } catch (...) {
    FBits.reset(raw);
    throw;
  }
  FBits.reset(raw);
}

void TVLMBitsArray::SetSize(int32_t n) {
  if (n < 0) throw EVLMException(11909, ErrorLInvalidBitNo, n, FBitCount);
  if (n == 0) {
    FBits.reset();
    FBitCount = 0;
    FNonZeroBitCount = 0;
    return;
  }
  // FBitCount still holds the old count here, and Resize compares against it: 13 and 10 bits both
  // need 2 bytes, so only the clear below drops bits 10 to 12.
  Resize(ByteCount(n));
  if (n < FBitCount) {
    FBitCount = n;
    ClearBitsAboveCount();
    FNonZeroBitCount = CountSetBits(ByteCount(n));
  } else {
    // The count stays: the bits above the old count were already clear.
    FBitCount = n;
  }
}

bool TVLMBitsArray::GetBit(int32_t n) const {
  if (n < 0 || n >= FBitCount) throw EVLMException(10394, ErrorLInvalidBitNo, n, FBitCount);
  return (FBits.get()[n / 8] >> (n % 8)) & 1;
}

void TVLMBitsArray::SetBit(int32_t n, bool value) {
  if (n < 0 || n >= FBitCount) throw EVLMException(10395, ErrorLInvalidBitNo, n, FBitCount);
  uint8_t& byte = FBits.get()[n / 8];
  const auto mask = static_cast<uint8_t>(1u << (n % 8));
  if (((byte & mask) != 0) == value) return;
  if (value) {
    byte |= mask;
    ++FNonZeroBitCount;
  } else {
    byte &= static_cast<uint8_t>(~mask);
    --FNonZeroBitCount;
  }
}

void TVLMBitsArray::SetAllBits() {
  if (FBitCount == 0) return;
  std::memset(FBits.get(), 0xFF, static_cast<size_t>(ByteCount(FBitCount)));
  ClearBitsAboveCount();
  FNonZeroBitCount = FBitCount;
}

int32_t TVLMBitsArray::GetNonZeroBitCount() {
  FNonZeroBitCount = FBitCount == 0 ? 0 : CountSetBits(ByteCount(FBitCount));
  return FNonZeroBitCount;
}

bool TVLMBitsArray::Find(bool value, int32_t& n) const {
  const uint8_t* bits = FBits.get();
  const uint8_t skip = value ? 0x00 : 0xFF;
  const int32_t byteCount = ByteCount(FBitCount);
  for (int32_t i = 0; i < byteCount; ++i) {
    // A 0x00 byte cannot hold a set bit and a 0xFF byte cannot hold a clear one, so such bytes are
    // skipped whole.
    if (bits[i] == skip) continue;
    for (int b = 0; b < 8; ++b) {
      const int32_t bitNo = i * 8 + b;
      // The clear padding bits would match a search for false, so the scan stops at the bit count.
      if (bitNo >= FBitCount) return false;
      if ((((bits[i] >> b) & 1) != 0) == value) {
        n = bitNo;
        return true;
      }
    }
  }
  return false;
}

int32_t TVLMBitsArray::GetBitNoByBitPosition(int32_t k) const {
  if (k < 0 || k >= FNonZeroBitCount) throw EVLMException(10428, ErrorLInvalidBitNo, k, FNonZeroBitCount);
  if (FBitCount == FNonZeroBitCount) return k;
  const uint8_t* bits = FBits.get();
  const int32_t byteCount = ByteCount(FBitCount);
  int32_t remaining = k;  // set bits still to pass
  for (int32_t i = 0; i < byteCount; ++i) {
    const int inByte = std::popcount(static_cast<unsigned>(bits[i]));
    // Whole bytes are passed by their count: with bytes 0b101 and 0b10, k = 2 skips byte 0 and
    // stops at bit 1 of byte 1, giving 9.
    if (remaining >= inByte) {
      remaining -= inByte;
      continue;
    }
    for (int b = 0; b < 8; ++b) {
      if (((bits[i] >> b) & 1) == 0) continue;
      if (remaining == 0) {
        const int32_t bitNo = i * 8 + b;
        if (bitNo >= FBitCount) break;
        return bitNo;
      }
      --remaining;
    }
    break;
  }
  throw EVLMException(10456, ErrorLInvalidBitNo, k, FBitCount);
}

int32_t TVLMBitsArray::GetBitPositionByBitNo(int32_t n) const {
  if (n < 0 || n >= FBitCount) throw EVLMException(10429, ErrorLInvalidBitNo, n, FBitCount);
  if (FBitCount == FNonZeroBitCount) return n;
  // Bit n itself is not counted: with bytes 0b101 and 0b10, n = 9 gives 2 + 0 = 2.
  return CountSetBits(n / 8) + LowBitCount(FBits.get()[n / 8], n % 8);
}

bool TVLMBitsArray::CheckInvariants() const {
  if (FBitCount < 0 || (FBitCount == 0) != (FBits == nullptr)) return false;
  if (FBitCount == 0) return FNonZeroBitCount == 0;
  if (MemoryManager.GetMemoryBufferSize(FBits.get()) != static_cast<uint32_t>(ByteCount(FBitCount))) return false;
  const int used = FBitCount % 8;
  if (used != 0 && (FBits.get()[FBitCount / 8] >> used) != 0) return false;
  return FNonZeroBitCount == CountSetBits(ByteCount(FBitCount));
}

void TVLMBitsArray::SaveToStream(TStream& stream) const {
  if (FBitCount > 0 && !FBits) throw EVLMException(10399, ErrorLNilPointer);
  SaveDataToStream(&FBitCount, sizeof FBitCount, stream, 10398);
  SaveDataToStream(&FNonZeroBitCount, sizeof FNonZeroBitCount, stream, 10427);
  if (FBitCount > 0) SaveDataToStream(FBits.get(), ByteCount(FBitCount), stream, 10400);
}

void TVLMBitsArray::LoadFromStream(TStream& stream) {
  // Emptied first, so any failure below leaves the array empty.
  SetSize(0);
  int32_t bitCount = 0;
  int32_t storedNonZero = 0;
  LoadDataFromStream(&bitCount, sizeof bitCount, stream, 10401);
  LoadDataFromStream(&storedNonZero, sizeof storedNonZero, stream, 10426);
  if (bitCount < 0) throw EVLMException(11913, ErrorLInvalidItemCount, bitCount);
  if (bitCount == 0) return;
  const int32_t byteCount = ByteCount(bitCount);
  const int64_t position = stream.GetPosition();
  const int64_t size = stream.GetSize();
  // Checked before allocating, so a damaged count cannot request more than the stream still holds.
  if (size - position < byteCount) throw EVLMException(11912, ErrorLStreamSizeTooSmall, size, position + byteCount);
  TVLMMemPtr bits(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(byteCount))));
  LoadDataFromStream(bits.get(), byteCount, stream, 10402);
  // The bits are installed only after the read succeeds; FBitCount is set before the clear because
  // ClearBitsAboveCount reads it.
  FBits = std::move(bits);
  FBitCount = bitCount;
  ClearBitsAboveCount();
  FNonZeroBitCount = CountSetBits(byteCount);
}
