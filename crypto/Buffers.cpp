/*
 * Byte-buffer helpers for the hash and cipher code: comparison, XOR, an in-place seeded scrambler,
 * seeding, timing, processor-family queries and wiping. The 32-byte test input lives here too,
 * with a start-up check that runs CRC32Update over the CRC-32 table and then that input and
 * compares the result with one stored value. InitTestIsOk runs that check on its first call only.
 */
#include "crypto/Buffers.h"

#include <chrono>
#include <cpuid.h>
#include <cstring>

#include "crypto/CRC.h"
#include "platform/SyncObjs.h"

namespace {

// The self-test input: the 32 ASCII characters "Sowbrook: hash & cipher selftest".
constexpr uint8_t kTestVector[32] = {
    0x53, 0x6F, 0x77, 0x62, 0x72, 0x6F, 0x6F, 0x6B, 0x3A, 0x20, 0x68, 0x61, 0x73, 0x68, 0x20, 0x26,
    0x20, 0x63, 0x69, 0x70, 0x68, 0x65, 0x72, 0x20, 0x73, 0x65, 0x6C, 0x66, 0x74, 0x65, 0x73, 0x74};

// Start-up check: CRC32Update from kTableCheckStart over the 1024 little-endian bytes of the
// CRC-32 table, then over the test input, must give kTableCheckValue (computed independently
// with zlib's crc32).
constexpr uint32_t kTableCheckStart = 0xFFFFFFFFu;
constexpr uint32_t kTableCheckValue = 0x6F15219Bu;

// Each table entry is fed as little-endian bytes, so the result does not depend on the host's byte
// order.
bool RunTableCheck() {
  const uint32_t* table = CRC32Table();
  uint32_t crc = kTableCheckStart;
  for (int i = 0; i < 256; ++i) {
    const uint32_t v = table[i];
    const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    crc = CRC32Update(crc, le, 4);
  }
  crc = CRC32Update(crc, kTestVector, sizeof kTestVector);
  return crc == kTableCheckValue;
}

}  // namespace

int MemCompare(const void* a, const void* b, int32_t size) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < size; ++i)
    if (pa[i] != pb[i]) return int{pa[i]} - int{pb[i]};
  return 0;
}

void XORBuffers(const void* a, const void* b, int32_t size, void* dest) {
  if (size <= 0) return;
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  auto* pd = static_cast<uint8_t*>(dest);
  int32_t i = size;
  // The bytes past the last multiple of 8 go first, from the end: size 19 does bytes 18, 17 and
  // 16, then the words at 8 and 0.
  while (i % 8 != 0) {
    --i;
    pd[i] = static_cast<uint8_t>(pa[i] ^ pb[i]);
  }
  while (i > 0) {
    i -= 8;
    uint64_t x;
    uint64_t y;
    // memcpy loads and stores need no alignment, and each word is read whole before it is stored,
    // so dest may be a or b.
    std::memcpy(&x, pa + i, 8);
    std::memcpy(&y, pb + i, 8);
    x ^= y;
    std::memcpy(pd + i, &x, 8);
  }
}

void RndXORBuffer(uint32_t seed, void* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < size; ++i) {
    // The current byte is mixed into the seed's low 8 bits before each step, so each output byte
    // depends on every earlier input byte.
    seed = (seed & 0xFFFFFF00u) | ((seed ^ p[i]) & 0xFFu);
    seed = seed * 0x08088405u + 1u;
    p[i] = static_cast<uint8_t>(seed >> 24);
  }
}

uint32_t RndTimeSeed() {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  const auto msOfDay = static_cast<uint32_t>(duration_cast<milliseconds>(now).count() % 86400000);
  const auto counter = static_cast<uint64_t>(QueryPerformanceCounter());
  return msOfDay ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32);
}

double PerfCounter() { return static_cast<double>(QueryPerformanceCounter()); }
double PerfFreq() { return static_cast<double>(QueryPerformanceFrequency()); }

int CPUType() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 4;
  const int family = static_cast<int>((eax >> 8) & 0xF);
  // Family 0xF adds the extended family field from bits 20 to 27.
  return family == 0xF ? family + static_cast<int>((eax >> 20) & 0xFF) : family;
}

void WipeMemory(void* buffer, size_t size, uint8_t value) {
  // Volatile stores keep the compiler from dropping the fill, even when the buffer is never read
  // again.
  volatile auto* p = static_cast<volatile uint8_t*>(buffer);
  for (size_t i = 0; i < size; ++i) p[i] = value;
}

const uint8_t* GetTestVector() { return kTestVector; }

bool InitTestIsOk() {
  // Computed once, on the first call, and cached for all later calls.
  static const bool ok = RunTableCheck();
  return ok;
}
