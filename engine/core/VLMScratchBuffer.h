// TVLMScratchBuffer: a zero-filled buffer of a size known at run time, for data that live only
// during one operation (a key, a record looked at for a while): held inline when it is at most
// InlineBytes long (the common case, no allocation), on the heap otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

template <size_t InlineBytes>
class TVLMScratchBuffer {
 public:
  explicit TVLMScratchBuffer(size_t size) : FSize(size) {
    if (FSize > InlineBytes) {
      FHeap.assign(FSize, 0);
    } else {
      std::memset(FInline, 0, FSize);
    }
  }

  uint8_t* data() { return FSize > InlineBytes ? FHeap.data() : FInline; }
  const uint8_t* data() const { return FSize > InlineBytes ? FHeap.data() : FInline; }
  size_t size() const { return FSize; }

 private:
  size_t FSize;
  uint8_t FInline[InlineBytes];
  std::vector<uint8_t> FHeap;
};
