// Table-driven CRC routines shared by the whole program.
//
// CRC32Update is THE CRC-32 routine of the system: the crypto library's CRC32 and checksum
// class, the engine's CRC32 (compressed BLOB blocks) and VLMCountCRC (crypto header, buffer
// framing) all call it. It is the reflected CRC of the polynomial 0xEDB88320 (ISO 3309 /
// ITU-T V.42) with the running value taken from the caller and nothing inverted before or
// after: per byte b, crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]. Continuing from a previous
// result over the next bytes equals one call over all of them. CRC32Update(0, "abc", 3) is
// 0xCA6598D0; the published CRC-32 check value is ~CRC32Update(~0u, data, size).
//
// CRC16 is the reflected CRC of the polynomial 0xA001 (the CRC-16/ARC table), same scheme on
// 16 bits.
//
// None of these raise.
#pragma once

#include <cstddef>
#include <cstdint>

// The one CRC-32 routine. Requires: buffer points to `size` readable bytes (it may be null when
// size is 0). Returns `start` for a null buffer or a size of 0.
uint32_t CRC32Update(uint32_t start, const void* buffer, size_t size) noexcept;

// The ways CRC32Update computes: by the tables alone, or runs of 48 bytes and more by folding
// with carry-less multiplication, in the SSE or the VEX (AVX) encoding, or (FoldedWide) as
// FoldedVex with runs of 256 bytes and more folded on 256-bit registers (AVX2 and VPCLMULQDQ).
// CRC32Update takes the last one the processor allows; every route gives the same result.
enum class TCRC32Route { Tables, Folded, FoldedVex, FoldedWide };
// Whether this processor can take `route`.
bool CRC32RouteAvailable(TCRC32Route route) noexcept;
// CRC32Update by `route` (by the tables when the processor cannot take it), for comparing the
// routes.
uint32_t CRC32UpdateBy(TCRC32Route route, uint32_t start, const void* buffer, size_t size) noexcept;

// The coder library's form: no buffer or a size below 1 returns `start` unchanged.
uint32_t CRC32(uint32_t start, const void* buffer, int32_t size) noexcept;
uint16_t CRC16(uint16_t start, const void* buffer, int32_t size) noexcept;

// The 256-entry tables, computed from the polynomials (index = low byte of value ^ input).
const uint32_t* CRC32Table() noexcept;
const uint16_t* CRC16Table() noexcept;
