/*
 * RIPEMD-160 on the MD4 block machinery. LoadInitialDigest adds a fifth starting word to the four
 * MD4 words. Transform runs a left line and a right line of five rounds each, both from the
 * current digest; the second template argument counts up on the left and down on the right.
 */
#include "crypto/HashRipeMD160.h"

#include <cstring>

#include "crypto/RipeMDRounds.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_RipeMD160>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_RipeMD160", &THash_MD4::Class, &Create);

// RIPEMD-160 of GetTestVector().
constexpr uint8_t kTestVector[20] = {
    0xAD, 0xE2, 0x88, 0x7A, 0x5E, 0xBB, 0x1D, 0xA0, 0xEF, 0x22, 0x53, 0xF3,
    0x4E, 0x66, 0x64, 0xF0, 0x26, 0xAD, 0x27, 0x86};

}  // namespace

THashClass THash_RipeMD160::Class() { return &kInfo; }
THashClass THash_RipeMD160::ClassType() const { return Class(); }
const void* THash_RipeMD160::TestVector() const { return kTestVector; }
int32_t THash_RipeMD160::DigestKeySize() const { return 20; }

void THash_RipeMD160::LoadInitialDigest() {
  THash_MD4::LoadInitialDigest();
  FDigest[4] = 0xC3D2E1F0u;
}

void THash_RipeMD160::Transform(const uint8_t* block) {
  using namespace ripemd;
  uint32_t x[16];
  std::memcpy(x, block, 64);
  uint32_t al = FDigest[0], bl = FDigest[1], cl = FDigest[2], dl = FDigest[3], el = FDigest[4];
  uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
  Round5<0, 0>(al, bl, cl, dl, el, x, kRL[0], kSL[0], kKL[0]);
  Round5<1, 1>(al, bl, cl, dl, el, x, kRL[1], kSL[1], kKL[1]);
  Round5<2, 2>(al, bl, cl, dl, el, x, kRL[2], kSL[2], kKL[2]);
  Round5<3, 3>(al, bl, cl, dl, el, x, kRL[3], kSL[3], kKL[3]);
  Round5<4, 4>(al, bl, cl, dl, el, x, kRL[4], kSL[4], kKL[4]);
  Round5<0, 4>(ar, br, cr, dr, er, x, kRR[0], kSR[0], kKR5[0]);
  Round5<1, 3>(ar, br, cr, dr, er, x, kRR[1], kSR[1], kKR5[1]);
  Round5<2, 2>(ar, br, cr, dr, er, x, kRR[2], kSR[2], kKR5[2]);
  Round5<3, 1>(ar, br, cr, dr, er, x, kRR[3], kSR[3], kKR5[3]);
  Round5<4, 0>(ar, br, cr, dr, er, x, kRR[4], kSR[4], kKR5[4]);
  // Each new word is the old word one place on plus one register from each line. The new word 0
  // waits in t because word 4 still needs the old FDigest[0], so the order of these assignments
  // matters.
  const uint32_t t = FDigest[1] + cl + dr;
  FDigest[1] = FDigest[2] + dl + er;
  FDigest[2] = FDigest[3] + el + ar;
  FDigest[3] = FDigest[4] + al + br;
  FDigest[4] = FDigest[0] + bl + cr;
  FDigest[0] = t;
}
