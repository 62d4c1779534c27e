/*
 * Implements the checksum hash classes declared in Checksum.h. Each concrete class keeps its
 * running state in FCRC: Init resets it, Calc folds input bytes into it, and DigestKey exposes its
 * bytes as the digest. Each class has a constant class-info record naming its parent class and a
 * factory, and each concrete class returns a fixed expected digest from TestVector. THash_CRC32
 * goes through CRC32 from CRC.h with an all-ones start and an inverted end, Thash_CRC16_Standard
 * goes through CRC16, and THash_CRC16_CCITT uses a table built here at compile time.
 */
#include "crypto/Checksum.h"

#include <array>
#include <bit>

#include "crypto/Buffers.h"
#include "crypto/CRC.h"

namespace {

// Factory stored in every class-info record below; it builds a T that shares the given protection
// object.
template <class T>
std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<T>(std::move(protection));
}

// Each parent is given by its Class function. THash_CRC32 therefore descends from THash_XOR32, and
// both CRC-16 classes descend from THash_XOR16, inheriting the FCRC field, DigestKey and
// DigestKeySize from them.
constexpr THashClassInfo kChecksumInfo("TChecksum", &THash::Class, &Create<TChecksum>);
constexpr THashClassInfo kXOR16Info("THash_XOR16", &TChecksum::Class, &Create<THash_XOR16>);
constexpr THashClassInfo kXOR32Info("THash_XOR32", &TChecksum::Class, &Create<THash_XOR32>);
constexpr THashClassInfo kCRC32Info("THash_CRC32", &THash_XOR32::Class, &Create<THash_CRC32>);
constexpr THashClassInfo kCCITTInfo("THash_CRC16_CCITT", &THash_XOR16::Class, &Create<THash_CRC16_CCITT>);
constexpr THashClassInfo kStandardInfo("Thash_CRC16_Standard", &THash_XOR16::Class,
                                       &Create<Thash_CRC16_Standard>);

// Digests of GetTestVector(), lowest byte first.
constexpr uint8_t kXOR16Vector[2] = {0x0D, 0xA9};
constexpr uint8_t kXOR32Vector[4] = {0xA2, 0x72, 0xE5, 0xC2};
constexpr uint8_t kCRC32Vector[4] = {0xA9, 0x33, 0x70, 0xBD};
constexpr uint8_t kCCITTVector[2] = {0xF8, 0x17};
constexpr uint8_t kStandardVector[2] = {0x35, 0xD3};

// Remainders of i << 8 under x^16 + x^12 + x^5 + 1, most significant bit first.
constexpr std::array<uint16_t, 256> MakeCCITTTable() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 8;
    // Only bit 15 is tested, so bits carried above 16 are harmless and the cast below drops them.
    // For example, i = 1 starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth gives
    // 0x1021.
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}

// Built at compile time, so no start-up initialisation order is involved.
constexpr auto kCCITTTable = MakeCCITTTable();

}  // namespace

THashClass TChecksum::Class() { return &kChecksumInfo; }
THashClass TChecksum::ClassType() const { return Class(); }

// ---- XOR-16 ---------------------------------------------------------------------------------

THash_XOR16::~THash_XOR16() { WipeMemory(&FCRC, sizeof FCRC); }
THashClass THash_XOR16::Class() { return &kXOR16Info; }
THashClass THash_XOR16::ClassType() const { return Class(); }
const void* THash_XOR16::TestVector() const { return kXOR16Vector; }
void* THash_XOR16::DigestKey() { return &FCRC; }
int32_t THash_XOR16::DigestKeySize() const { return 2; }

void THash_XOR16::Init() {
  FCRC = 0;
  THash::Init();
}

void THash_XOR16::Calc(const void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t s = FCRC;
  // std::rotl on a uint16_t rotates within 16 bits. For example, a state of 0x8001 becomes 0x0030
  // before the byte is xored into the low end.
  for (int32_t i = 0; i < size; ++i) s = static_cast<uint16_t>(std::rotl(s, 5) ^ p[i]);
  FCRC = s;
}

// ---- XOR-32 ---------------------------------------------------------------------------------

THash_XOR32::~THash_XOR32() { WipeMemory(&FCRC, sizeof FCRC); }
THashClass THash_XOR32::Class() { return &kXOR32Info; }
THashClass THash_XOR32::ClassType() const { return Class(); }
const void* THash_XOR32::TestVector() const { return kXOR32Vector; }
void* THash_XOR32::DigestKey() { return &FCRC; }
int32_t THash_XOR32::DigestKeySize() const { return 4; }

void THash_XOR32::Init() {
  FCRC = 0;
  THash::Init();
}

void THash_XOR32::Calc(const void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t s = FCRC;
  int32_t i = 0;
  // The odd byte is taken first so that the loop below always has a full pair and p[i + 1] stays
  // in range. Because this happens per call, how input is split matters: bytes {x, y} in one call
  // give x | y << 8, but in two one-byte calls they give x ^ y.
  if (size % 2 != 0) s ^= p[i++];
  for (; i < size; i += 2) s = std::rotl(s, 5) ^ (uint32_t{p[i]} | (uint32_t{p[i + 1]} << 8));
  FCRC = s;
}

// ---- CRC-32 ---------------------------------------------------------------------------------

THashClass THash_CRC32::Class() { return &kCRC32Info; }
THashClass THash_CRC32::ClassType() const { return Class(); }
const void* THash_CRC32::TestVector() const { return kCRC32Vector; }

void THash_CRC32::Init() {
  // The all-ones start, together with the inversion in Done, turns CRC32Update's raw form into the
  // published CRC-32.
  FCRC = 0xFFFFFFFFu;
  THash::Init();
}

// CRC32 returns the state unchanged for a null buffer or a size below 1, so such calls leave FCRC
// as it was.
void THash_CRC32::Calc(const void* buffer, int32_t size) { FCRC = CRC32(FCRC, buffer, size); }

void THash_CRC32::Done() {
  FCRC ^= 0xFFFFFFFFu;
  THash::Done();
}

// ---- CRC-16 CCITT ---------------------------------------------------------------------------

THashClass THash_CRC16_CCITT::Class() { return &kCCITTInfo; }
THashClass THash_CRC16_CCITT::ClassType() const { return Class(); }
const void* THash_CRC16_CCITT::TestVector() const { return kCCITTVector; }

void THash_CRC16_CCITT::Init() {
  FCRC = 0xFFFF;
  THash::Init();
}

void THash_CRC16_CCITT::Calc(const void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t s = FCRC;
  for (int32_t i = 0; i < size; ++i) {
    const uint16_t t = static_cast<uint16_t>(s >> 8);
    // The high byte leaves and indexes the table, while the input byte enters at the low end. For
    // example, state 0x0100 with byte 0x00 gives 0x0000 ^ table[1] = 0x1021.
    s = static_cast<uint16_t>(((s << 8) | p[i]) ^ kCCITTTable[t]);
  }
  FCRC = s;
}

// ---- CRC-16 Standard ------------------------------------------------------------------------

THashClass Thash_CRC16_Standard::Class() { return &kStandardInfo; }
THashClass Thash_CRC16_Standard::ClassType() const { return Class(); }
const void* Thash_CRC16_Standard::TestVector() const { return kStandardVector; }

// Init is inherited from THash_XOR16, so this CRC starts from 0.
void Thash_CRC16_Standard::Calc(const void* buffer, int32_t size) {
  FCRC = CRC16(FCRC, buffer, size);
}
