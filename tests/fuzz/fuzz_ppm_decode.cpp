// Fuzz target for the PPM decoder. The first two input bytes (little-endian) are the expected
// size, 0 to 65535; the rest is handed to ContextDecompressBuffer as the coded buffer (its
// 4-byte header first). The decoder must stay inside both buffers, end, and report at most the
// expected size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/VLMPPM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t expected = data[0] | data[1] << 8;
  // Exactly the expected size, so that a write past it is caught.
  std::vector<uint8_t> out(static_cast<size_t>(expected));
  const int32_t produced =
      ContextDecompressBuffer(data + 2, static_cast<int32_t>(size - 2), out.data(), expected);
  if (produced < 0 || produced > expected) __builtin_trap();
  return 0;
}
