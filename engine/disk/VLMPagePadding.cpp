#include "engine/disk/VLMPagePadding.h"

#include <cstring>

#include "crypto/Buffers.h"
#include "engine/foundation/VLMCrypto.h"
#include "platform/SysUtils.h"

namespace {

// Each of the four state words is a lane of its own: a Weyl sequence (an odd step added per
// word, so a lane runs through every 64-bit value before it repeats), each value mixed into the
// output by one 64 x 64 -> 128-bit multiply with its two halves folded together. The four lanes
// of a fill are independent, so their multiplies overlap; about five instructions a word.
constexpr uint64_t kLaneStep = 0xA0761D6478BD642FULL;
constexpr uint64_t kLaneMix = 0xE7037ED1A0B428DBULL;

__extension__ typedef unsigned __int128 TWide;

inline uint64_t LaneNext(uint64_t& Lane) {
  Lane += kLaneStep;
  const TWide product = static_cast<TWide>(Lane) * (Lane ^ kLaneMix);
  return static_cast<uint64_t>(product >> 64) ^ static_cast<uint64_t>(product);
}

}  // namespace

// One word from the first lane (the fill's last words and its tail).
uint64_t TVLMPagePadding::Next() {
  return LaneNext(FState[0]);
}

void TVLMPagePadding::Fill(void* buffer, int32_t size) {
  if (size < 0) throw ERangeError();
  if (!FSeeded) {
    uint64_t seed[4];
    VLMGenerateRandomBuffer(seed, sizeof seed);
    // Each lane starts at one of the seed's words: any values will do (a lane is a counter),
    // but two lanes on one value would give the same words, so such a draw is set apart.
    for (int i = 1; i < 4; ++i)
      for (int j = 0; j < i; ++j)
        if (seed[i] == seed[j]) seed[i] ^= 0x9E3779B97F4A7C15ULL * static_cast<uint64_t>(i);
    std::memcpy(FState, seed, sizeof seed);
    WipeMemory(seed, sizeof seed);
    FSeeded = true;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t left = static_cast<size_t>(size);
  while (left >= 4 * sizeof(uint64_t)) {
    const uint64_t words[4] = {LaneNext(FState[0]), LaneNext(FState[1]), LaneNext(FState[2]),
                               LaneNext(FState[3])};
    std::memcpy(out, words, sizeof words);
    out += sizeof words;
    left -= sizeof words;
  }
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
