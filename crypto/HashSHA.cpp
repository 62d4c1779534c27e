/*
 * SHA and SHA-1 reuse RIPEMD-160's five initial words and the family's buffering and padding.
 * Transform hands each block to one of two compression routines chosen by FRotate, and
 * FinishDigest fixes the byte order of the five words once Done has transformed the last block.
 */
#include "crypto/HashSHA.h"

#include <bit>
#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/SHACompress.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_SHA>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_SHA", &THash_RipeMD160::Class, &Create);

// SHA (FIPS 180) of GetTestVector().
constexpr uint8_t kTestVector[20] = {
    0x9A, 0xED, 0x64, 0x8C, 0x61, 0xEF, 0x5E, 0xB9, 0x8D, 0x8D, 0xBD, 0x00,
    0x8D, 0xA3, 0x60, 0xC0, 0x27, 0x6F, 0x39, 0xB3};

}  // namespace

THashClass THash_SHA::Class() { return &kInfo; }
THashClass THash_SHA::ClassType() const { return Class(); }
const void* THash_SHA::TestVector() const { return kTestVector; }

void THash_SHA::Transform(const uint8_t* block) {
  if (FRotate != 0)
    sha::Compress1(FDigest, block);
  else
    sha::Compress0(FDigest, block);
}

void THash_SHA::FinishDigest() { SwapIntegerBuffer(FDigest, FDigest, 5); }
