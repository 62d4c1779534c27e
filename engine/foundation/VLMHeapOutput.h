// A growable output buffer on the general heap, used by the whole-buffer compressors.
//
// The object owns its block until Release hands it to the caller (who frees it with
// SysFreeMem); a block not released is freed by the destructor, so every error path of a
// compressor leaves nothing behind.
#pragma once

#include <cstdint>

#include "platform/Memory.h"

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
