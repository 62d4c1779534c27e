// Deterministic inputs for the compression tests: text-like, random and run-heavy bytes, and
// RAII ownership of a compressor's output.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/VLMCompression.h"

namespace compression_test {

using Bytes = std::vector<uint8_t>;

// Words and punctuation from a fixed vocabulary: compresses well, as table rows do.
inline Bytes TextBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "sow",     "harvest", "carrot", "week", "thin", "bean", "tomato", "March",   "plant",
      "variety", "notes",   "days",   "12",   "2024", ", ",   ".\r\n",  "lettuce", "transplant"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

inline Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Text, then random bytes, then long runs: every coder path in one buffer.
inline Bytes MixedBytes(size_t size, uint32_t seed) {
  Bytes out = TextBytes(size / 2, seed);
  const Bytes noise = RandomBytes(size / 4, seed + 1);
  out.insert(out.end(), noise.begin(), noise.end());
  std::mt19937 rng(seed + 2);
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 700, static_cast<uint8_t>(rng()));
  out.resize(size);
  return out;
}

// A compressor's output: the buffer and its size.
struct Output {
  TVLMHeapBuffer Buffer;
  int32_t Size = 0;
  bool Ok = false;

  Bytes ToBytes() const {
    const auto* p = static_cast<const uint8_t*>(Buffer.get());
    return p == nullptr ? Bytes() : Bytes(p, p + Size);
  }
};

inline Output Compress(TVLMCompressionAlgorithm algorithm, uint8_t level, const Bytes& in) {
  Output o;
  void* buf = nullptr;
  o.Ok = VLMInternalCompressBuffer(algorithm, level, in.empty() ? nullptr : in.data(),
                                   static_cast<int32_t>(in.size()), buf, o.Size);
  o.Buffer.reset(buf);
  return o;
}

inline Output Decompress(TVLMCompressionAlgorithm algorithm, const Bytes& in, int32_t expected) {
  Output o;
  void* buf = nullptr;
  o.Size = expected;
  o.Ok = VLMInternalDecompressBuffer(algorithm, in.empty() ? nullptr : in.data(),
                                     static_cast<int32_t>(in.size()), buf, o.Size);
  o.Buffer.reset(buf);
  return o;
}

inline const char* AlgorithmName(TVLMCompressionAlgorithm a) {
  switch (a) {
    case acaNone:
      return "NONE";
    case acaZLIB:
      return "ZLIB";
    case acaBZIP:
      return "BZIP";
    case acaPPM:
      return "PPM";
  }
  return "?";
}

}  // namespace compression_test
