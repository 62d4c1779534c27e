#include "crypto/CRC.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kCRC32Polynomial = 0xEDB88320u;
constexpr uint16_t kCRC16Polynomial = 0xA001u;

// kCRC32Slices[0] is the byte table; slice k advances a byte k further positions, so eight
// bytes are folded per step (same result as the byte-wise loop).
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCRC32Slices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCRC32Polynomial : c >> 1;
    t[0][i] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr std::array<uint16_t, 256> MakeCRC16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCRC16Polynomial : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}

constexpr auto kCRC32Slices = MakeCRC32Slices();
constexpr auto kCRC16Table = MakeCRC16Table();

}  // namespace

uint32_t CRC32Update(uint32_t start, const void* buffer, size_t size) noexcept {
  if (buffer == nullptr || size == 0) return start;
  const auto* p = static_cast<const uint8_t*>(buffer);
  const auto& t = kCRC32Slices;
  uint32_t crc = start;
  while (size >= 8) {
    uint32_t lo;
    uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;  // little-endian load: byte 0 in the low bits
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

uint32_t CRC32(uint32_t start, const void* buffer, int32_t size) noexcept {
  if (size < 1) return start;
  return CRC32Update(start, buffer, static_cast<size_t>(size));
}

uint16_t CRC16(uint16_t start, const void* buffer, int32_t size) noexcept {
  if (buffer == nullptr || size < 1) return start;
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t crc = start;
  for (int32_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCRC16Table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

const uint32_t* CRC32Table() noexcept { return kCRC32Slices[0].data(); }
const uint16_t* CRC16Table() noexcept { return kCRC16Table.data(); }
