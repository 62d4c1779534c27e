/*
 * SHA-1 differs from THash_SHA only in its constructor, which sets FRotate to 1 so that Transform
 * takes Compress1. Buffering, padding, byte order and the 20-byte digest are inherited.
 */
#include "crypto/HashSHA1.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_SHA1>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_SHA1", &THash_SHA::Class, &Create);

// SHA-1 of GetTestVector().
constexpr uint8_t kTestVector[20] = {
    0xDB, 0xA6, 0x44, 0x44, 0x1A, 0xAE, 0x6F, 0xDB, 0x1E, 0x7F, 0xFA, 0x42,
    0x63, 0x71, 0xDE, 0xE2, 0xFF, 0x5E, 0xA7, 0x05};

}  // namespace

THash_SHA1::THash_SHA1(std::shared_ptr<TProtection> protection) : THash_SHA(std::move(protection)) {
  FRotate = 1;
}

THashClass THash_SHA1::Class() { return &kInfo; }
THashClass THash_SHA1::ClassType() const { return Class(); }
const void* THash_SHA1::TestVector() const { return kTestVector; }
