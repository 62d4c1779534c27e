// Byte order of stored formats.
//
// Every format the system stores or streams (pages, metadata, BLOB blocks, codec headers,
// generator states) is little-endian unless its own byte table says otherwise. These are the
// only routines that put integers into bytes or take them out: code that reads a stored field
// names its offset and calls one of them, never casts a pointer and never copies a packed
// struct. All of them accept any alignment.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(uint16_t{p[0]} | (uint16_t{p[1]} << 8));
}
inline constexpr uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline constexpr uint64_t LoadLE64(const uint8_t* p) {
  return uint64_t{LoadLE32(p)} | (uint64_t{LoadLE32(p + 4)} << 32);
}
inline constexpr uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline constexpr void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline constexpr void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline constexpr void StoreLE64(uint8_t* p, uint64_t v) {
  StoreLE32(p, static_cast<uint32_t>(v));
  StoreLE32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline constexpr void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Signed forms: the same bytes, two's complement.
inline constexpr int16_t LoadLEInt16(const uint8_t* p) { return static_cast<int16_t>(LoadLE16(p)); }
inline constexpr int32_t LoadLEInt32(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }
inline constexpr int64_t LoadLEInt64(const uint8_t* p) { return static_cast<int64_t>(LoadLE64(p)); }
inline constexpr void StoreLEInt16(uint8_t* p, int16_t v) { StoreLE16(p, static_cast<uint16_t>(v)); }
inline constexpr void StoreLEInt32(uint8_t* p, int32_t v) { StoreLE32(p, static_cast<uint32_t>(v)); }
inline constexpr void StoreLEInt64(uint8_t* p, int64_t v) { StoreLE64(p, static_cast<uint64_t>(v)); }
