// Buffer, seeding, timing and test-input routines shared by the hash and cipher classes.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 when equal, else the first differing byte of a minus that of b.
// Requires: both point to size bytes (size <= 0 compares nothing).
int MemCompare(const void* a, const void* b, int32_t size);
// dest[i] = a[i] ^ b[i] for size bytes; dest may be a or b.
void XORBuffers(const void* a, const void* b, int32_t size, void* dest);
// Replaces each byte in turn: seed's low 8 bits ^= byte, seed = seed * 0x08088405 + 1, byte =
// top 8 bits of seed. Null buffer or size < 1: nothing happens.
void RndXORBuffer(uint32_t seed, void* buffer, int32_t size);
// UTC time of day in milliseconds XOR both halves of the performance counter.
uint32_t RndTimeSeed();

double PerfCounter();
double PerfFreq();
// The processor family (from the processor's identification; 4 when it reports none).
int CPUType();

// Fills size bytes with `value` in a way the compiler keeps (for wiping key material).
void WipeMemory(void* buffer, size_t size, uint8_t value = 0);

// The fixed 32-byte test input of the hash and cipher self-tests: the ASCII characters
// "Sowbrook: hash & cipher selftest". Each algorithm's stored test vector is its result on it.
const uint8_t* GetTestVector();
// Whether the start-up check of the CRC-32 table passed. The self-tests fail when it did not.
bool InitTestIsOk();
