// The seed of a randomised or model-based test: a fixed value unless SOWBROOK_TEST_SEED is set,
// and always printed, so that a failing run can be repeated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {

inline uint32_t ModelSeed(uint32_t fallback) {
  uint32_t seed = fallback;
  if (const char* text = std::getenv("SOWBROOK_TEST_SEED"))
    seed = static_cast<uint32_t>(std::stoul(text));
  std::printf("model seed = %u\n", seed);
  return seed;
}

}  // namespace test_support
