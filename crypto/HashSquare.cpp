/*
 * Hashes in 16-byte blocks by enciphering each block with Square under the current digest as key
 * and feeding the result back into the digest. Calc and Done follow the MD4 scheme with a quarter
 * of the block size and a 32-bit byte count. Init must precede Calc and Done.
 */
#include "crypto/HashSquare.h"

#include <algorithm>
#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"
#include "crypto/CipherSquare.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_Square>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_Square", &THash::Class, &Create);

// THash_Square of GetTestVector().
constexpr uint8_t kTestVector[16] = {0xCB, 0xD8, 0x24, 0xC1, 0x8D, 0x3A, 0x9D, 0x3B,
                                     0x2B, 0x6B, 0x00, 0x80, 0x30, 0x0A, 0x66, 0xDB};

}  // namespace

THash_Square::THash_Square(std::shared_ptr<TProtection> protection)
    : THash(std::move(protection)) {}

THash_Square::~THash_Square() {
  WipeMemory(FDigest, sizeof FDigest);
  WipeMemory(FBuffer, sizeof FBuffer);
  FCount = 0;
}

THashClass THash_Square::Class() { return &kInfo; }
THashClass THash_Square::ClassType() const { return Class(); }
const void* THash_Square::TestVector() const { return kTestVector; }
void* THash_Square::DigestKey() { return FDigest; }
int32_t THash_Square::DigestKeySize() const { return 16; }

void THash_Square::Init() {
  FCount = 0;
  std::memset(FBuffer, 0, sizeof FBuffer);
  FDigest[0] = 0x67452301u;
  FDigest[1] = 0xEFCDAB89u;
  FDigest[2] = 0x98BADCFEu;
  FDigest[3] = 0x10325476u;
  THash::Init();
}

// The key and round keys are rebuilt from the digest for every block and wiped afterwards, since
// both reveal the chaining state.
void THash_Square::Transform(const uint8_t* block) {
  uint8_t key[16];
  for (int i = 0; i < 4; ++i) StoreLE32(key + 4 * i, FDigest[i]);
  TSquareKey roundKeys;
  SquareExpandKey(key, roundKeys);
  uint32_t rows[4] = {LoadLE32(block), LoadLE32(block + 4), LoadLE32(block + 8),
                      LoadLE32(block + 12)};
  SquareEncryptRows(roundKeys, rows);
  for (int i = 0; i < 4; ++i) FDigest[i] = rows[i] ^ roundKeys.Encrypt[8][i] ^ uint32_t{FBuffer[i]};
  WipeMemory(&roundKeys, sizeof roundKeys);
  WipeMemory(key, sizeof key);
}

void THash_Square::Calc(const void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto* p = static_cast<const uint8_t*>(buffer);
  auto remaining = static_cast<uint32_t>(size);
  // Example: FCount 10 and size 20 give used 10. Six bytes complete the buffer, which is
  // transformed, and the remaining 14 start the next block, matching 30 % 16 = 14.
  const uint32_t used = FCount % 16;
  FCount += remaining;
  if (used != 0) {
    const uint32_t fill = std::min(remaining, 16 - used);
    std::memcpy(FBuffer + used, p, fill);
    p += fill;
    remaining -= fill;
    if (used + fill < 16) return;
    Transform(FBuffer);
  }
  for (; remaining >= 16; remaining -= 16, p += 16) Transform(p);
  if (remaining != 0) std::memcpy(FBuffer, p, remaining);
}

// Example: with FCount % 16 = 7, the 0x80 goes to byte 7 and used becomes 8, so the length fits in
// the same block. At 8, used becomes 9 and an extra block is transformed first.
void THash_Square::Done() {
  uint32_t used = FCount % 16;
  FBuffer[used++] = 0x80;
  if (used > 8) {
    std::memset(FBuffer + used, 0, 16 - used);
    Transform(FBuffer);
    used = 0;
  }
  std::memset(FBuffer + used, 0, 16 - used);
  const uint32_t bits = FCount * 8u;
  StoreLE32(FBuffer + 8, bits);
  StoreLE32(FBuffer + 12, 0);
  Transform(FBuffer);
  std::memset(FBuffer, 0, sizeof FBuffer);
  THash::Done();
}
