// Fuzz target: bzip2 decompression through the compression front end.
//
// Input: bytes 0-2 = expected size - 1 (24-bit little-endian, taken modulo 1 MB), then the
// compressed bytes. The size is always given: a few bytes of bzip2 data can stand for tens of
// megabytes.
// Checks: no crash and no hang (data cut short fails at once), only the wrapper's exception for
// damaged data, and the size is never exceeded.
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/VLMCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t expected =
      1 + static_cast<int32_t>((data[0] | data[1] << 8 | data[2] << 16) % (1u << 20));
  void* out = nullptr;
  int32_t outSize = expected;
  bool ok = false;
  try {
    ok = VLMInternalDecompressBuffer(acaBZIP, data + 3, static_cast<int32_t>(size - 3), out,
                                     outSize);
  } catch (const EBZDecompressionError&) {
    return 0;
  }
  const TVLMHeapBuffer owner(out);
  if (ok != (outSize > 0) || (ok && out == nullptr) || (!ok && out != nullptr)) std::abort();
  if (outSize > expected) std::abort();
  return 0;
}
