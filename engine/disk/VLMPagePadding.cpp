#include "engine/disk/VLMPagePadding.h"

#include <cstring>

#include "crypto/Buffers.h"
#include "engine/foundation/VLMCrypto.h"
#include "platform/SysUtils.h"

namespace {

constexpr uint64_t RotateLeft(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

}  // namespace

uint64_t TVLMPagePadding::Next() {
  uint64_t* s = FState;
  const uint64_t result = RotateLeft(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = RotateLeft(s[3], 45);
  return result;
}

void TVLMPagePadding::Fill(void* buffer, int32_t size) {
  if (size < 0) throw ERangeError();
  if (!FSeeded) {
    uint64_t seed[4];
    VLMGenerateRandomBuffer(seed, sizeof seed);
    // The all-zero state would give zeros for ever; the glue's 32 bytes are never that in
    // practice, but a fixed state is better than none.
    if ((seed[0] | seed[1] | seed[2] | seed[3]) == 0) seed[0] = 0x9E3779B97F4A7C15ULL;
    std::memcpy(FState, seed, sizeof seed);
    WipeMemory(seed, sizeof seed);
    FSeeded = true;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t left = static_cast<size_t>(size);
  while (left >= sizeof(uint64_t)) {
    const uint64_t word = Next();
    std::memcpy(out, &word, sizeof word);
    out += sizeof word;
    left -= sizeof word;
  }
  if (left > 0) {
    const uint64_t word = Next();
    std::memcpy(out, &word, left);
  }
}

void TVLMPagePadding::Wipe() noexcept {
  WipeMemory(FState, sizeof FState);
  FSeeded = false;
}
