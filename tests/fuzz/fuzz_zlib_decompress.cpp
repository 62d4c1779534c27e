// Fuzz target: zlib decompression through the compression front end.
//
// Input: byte 0 = flags (bit 0: size unknown), bytes 1-3 = expected size - 1 (24-bit
// little-endian, taken modulo 1 MB), then the compressed bytes. The size is left unknown only
// for inputs of at most 1 KB, which cannot inflate beyond about 1 MB.
// Checks: no crash, no exception (damaged zlib data is reported by false), and a known size is
// never exceeded.
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/VLMCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool unknown = (data[0] & 1) != 0 && size <= 1024 + 4;
  const int32_t expected =
      unknown ? 0 : 1 + static_cast<int32_t>((data[1] | data[2] << 8 | data[3] << 16) % (1u << 20));
  void* out = nullptr;
  int32_t outSize = expected;
  const bool ok =
      VLMInternalDecompressBuffer(acaZLIB, data + 4, static_cast<int32_t>(size - 4), out, outSize);
  const TVLMHeapBuffer owner(out);
  if (ok != (outSize > 0) || (ok && out == nullptr) || (!ok && out != nullptr)) std::abort();
  if (expected > 0 && outSize > expected) std::abort();
  return 0;
}
