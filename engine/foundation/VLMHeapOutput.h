// A growable output buffer on the general heap, used by the whole-buffer compressors, and the
// sizing rules and heap callbacks they share.
//
// The object owns its block until Release hands it to the caller (who frees it with
// SysFreeMem); a block not released is freed by the destructor, so every error path of a
// compressor leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CheckedMath.h"
#include "platform/Memory.h"

// n rounded up to a multiple of 256. Failure: EIntOverflow when that passes the int32 range.
inline int32_t RoundUp256(int32_t n) {
  return CheckedAdd<int32_t>(n, 255) & ~int32_t{255};
}

// The first capacity of a compressor's output for inSize input bytes: (inSize + inSize / 10 +
// 12) rounded up to a multiple of 256. Failure: EIntOverflow.
inline int32_t CompressOutputCapacity(int32_t inSize) {
  return RoundUp256(CheckedAdd<int32_t>(CheckedAdd<int32_t>(inSize, inSize / 10), 12));
}

// For the compression libraries' allocation callbacks: items * size bytes of the general heap,
// nullptr when the heap refuses or the product overflows. It never raises: the callbacks are
// called from the libraries' C frames.
inline void* SysGetMemItems(size_t items, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(items, size, &bytes)) return nullptr;
  return SysGetMem(bytes);
}

class TVLMHeapOutput {
 public:
  // Takes `capacity` bytes (> 0); Data() is nullptr when the heap refuses them.
  explicit TVLMHeapOutput(int32_t capacity)
      : FData(static_cast<uint8_t*>(SysGetMem(static_cast<size_t>(capacity)))),
        FCapacity(FData != nullptr ? capacity : 0) {}
  ~TVLMHeapOutput() { SysFreeMem(FData); }
  TVLMHeapOutput(const TVLMHeapOutput&) = delete;
  TVLMHeapOutput& operator=(const TVLMHeapOutput&) = delete;

  uint8_t* Data() const { return FData; }
  int32_t Capacity() const { return FCapacity; }

  // Resizes to newCapacity (> 0), keeping the bytes; false (block unchanged) when refused.
  bool Resize(int32_t newCapacity) {
    void* p = SysReallocMem(FData, static_cast<size_t>(newCapacity));
    if (p == nullptr) return false;
    FData = static_cast<uint8_t*>(p);
    FCapacity = newCapacity;
    return true;
  }

  // Shrinks the block to `size` bytes (0 <= size <= Capacity()) and gives it up: the result is
  // the block (nullptr for size 0), owned by the caller from then on.
  void* Release(int32_t size) {
    if (size == 0) {
      SysFreeMem(FData);
    } else if (size < FCapacity) {
      // A refused shrink leaves the larger block, which is just as good.
      if (void* p = SysReallocMem(FData, static_cast<size_t>(size)))
        FData = static_cast<uint8_t*>(p);
    }
    void* result = size == 0 ? nullptr : FData;
    FData = nullptr;
    FCapacity = 0;
    return result;
  }

 private:
  uint8_t* FData;
  int32_t FCapacity;
};
