// The PPM codec tests' inputs (tests/support/PPMCorpus.h) and calls of the codec with exactly
// the documented room.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/VLMPPM.h"
#include "platform/ByteOrder.h"
#include "tests/engine/foundation/test_compression_data.h"
#include "tests/support/PPMCorpus.h"

namespace ppm_test {

using Bytes = std::vector<uint8_t>;

using compression_test::RandomBytes;
using test_support::CompiledBinary;
using test_support::EnglishText;
using test_support::LongRuns;
using test_support::Permutations;
using test_support::SourceText;

// Permutations(3, kExpandingSeed) codes to more than its room at every level.
inline constexpr uint32_t kExpandingSeed = 8;

inline int64_t Room(size_t size) {
  return static_cast<int64_t>(size + size / 20 + 50);
}

// ContextCompressBuffer into a buffer of exactly the documented room (so a write past it is
// an AddressSanitizer error); the result is cut to the coded size (empty on failure).
inline Bytes Encode(const Bytes& data, int level) {
  const TPPMLevelModel& model = PPMLevelModel(level);
  Bytes out(static_cast<size_t>(Room(data.size())));
  const int32_t n = ContextCompressBuffer(data.data(), static_cast<int32_t>(data.size()),
                                          out.data(), model.MemoryMB, model.Order);
  out.resize(static_cast<size_t>(n));
  return out;
}

struct Decoded {
  int32_t Result;
  Bytes Data;
};

// ContextDecompressBuffer into a buffer of exactly `expected` bytes.
inline Decoded Decode(const Bytes& coded, int32_t expected) {
  Bytes out(static_cast<size_t>(expected));
  const int32_t n = ContextDecompressBuffer(coded.data(), static_cast<int32_t>(coded.size()),
                                            out.data(), expected);
  out.resize(static_cast<size_t>(n));
  return {n, out};
}

inline uint32_t HeaderOf(const Bytes& coded) {
  return LoadLE32(coded.data() + kPPMHeaderOffset);
}

}  // namespace ppm_test
