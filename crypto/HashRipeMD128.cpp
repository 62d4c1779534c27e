/*
 * RIPEMD-128 reuses THash_MD4's buffering, padding and four initial words. Its Transform runs two
 * lines of four rounds, both starting from the current digest, and then mixes their final
 * registers with the old digest.
 */
#include "crypto/HashRipeMD128.h"

#include <cstring>

#include "crypto/RipeMDRounds.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_RipeMD128>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_RipeMD128", &THash_MD4::Class, &Create);

// RIPEMD-128 of GetTestVector().
constexpr uint8_t kTestVector[16] = {
    0x49, 0x68, 0xAC, 0xFE, 0xA4, 0x70, 0x67, 0xC7, 0xA8, 0xE4, 0x2E, 0x7E,
    0x44, 0xFE, 0x28, 0x10};

}  // namespace

THashClass THash_RipeMD128::Class() { return &kInfo; }
THashClass THash_RipeMD128::ClassType() const { return Class(); }
const void* THash_RipeMD128::TestVector() const { return kTestVector; }
int32_t THash_RipeMD128::DigestKeySize() const { return 16; }

void THash_RipeMD128::Transform(const uint8_t* block) {
  using namespace ripemd;
  uint32_t x[16];
  std::memcpy(x, block, 64);
  uint32_t al = FDigest[0], bl = FDigest[1], cl = FDigest[2], dl = FDigest[3];
  uint32_t ar = al, br = bl, cr = cl, dr = dl;
  Round4<0, 0>(al, bl, cl, dl, x, kRL[0], kSL[0], kKL[0]);
  Round4<1, 1>(al, bl, cl, dl, x, kRL[1], kSL[1], kKL[1]);
  Round4<2, 2>(al, bl, cl, dl, x, kRL[2], kSL[2], kKL[2]);
  Round4<3, 3>(al, bl, cl, dl, x, kRL[3], kSL[3], kKL[3]);
  Round4<0, 3>(ar, br, cr, dr, x, kRR[0], kSR[0], kKR4[0]);
  Round4<1, 2>(ar, br, cr, dr, x, kRR[1], kSR[1], kKR4[1]);
  Round4<2, 1>(ar, br, cr, dr, x, kRR[2], kSR[2], kKR4[2]);
  Round4<3, 0>(ar, br, cr, dr, x, kRR[3], kSR[3], kKR4[3]);
  // Each new word combines an old word with registers from both lines at rotated positions. t
  // holds the new word 0 because word 3 still needs the old FDigest[0], so these four assignments
  // must stay in this order.
  const uint32_t t = FDigest[1] + cl + dr;
  FDigest[1] = FDigest[2] + dl + ar;
  FDigest[2] = FDigest[3] + al + br;
  FDigest[3] = FDigest[0] + bl + cr;
  FDigest[0] = t;
}
