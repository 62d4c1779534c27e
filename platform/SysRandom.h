// The runtime's general pseudo-random generator: one process-wide 32-bit linear congruential
// generator, as the class library's Random.
//
//   seed <- seed * 0x08088405 + 1 (mod 2^32); Random(range) = high 32 bits of seed * range.
//
// The seed starts at 0 in every process and nothing seeds it from the clock, so the values
// depend only on how many were drawn before (the first Random(range) is always 0). Not for
// secrets. Thread-safe: each draw advances the seed exactly once, whatever the threads.
#pragma once

#include <cstdint>

// The next value, 0 <= value < range. A range of 0 or less gives 0 (the seed still advances).
int32_t Random(int32_t range) noexcept;

// The current seed, and setting it (tests and callers that need a repeatable sequence).
uint32_t GetRandSeed() noexcept;
void SetRandSeed(uint32_t seed) noexcept;
