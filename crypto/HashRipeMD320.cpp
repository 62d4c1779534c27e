/*
 * RIPEMD-320 keeps two five-word states, FDigest[0..4] and FDigest[5..9], which fill the ten-word
 * digest array exactly. Each state runs one line of RIPEMD-160 rounds. After each round one
 * register pair is swapped, in the order b, d, a, c, e, and each half is then fed forward into its
 * own words, giving the 40-byte digest.
 */
#include "crypto/HashRipeMD320.h"

#include <cstring>
#include <utility>

#include "crypto/RipeMDRounds.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_RipeMD320>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_RipeMD320", &THash_MD4::Class, &Create);

// RIPEMD-320 of GetTestVector().
constexpr uint8_t kTestVector[40] = {
    0x8F, 0xDF, 0xEA, 0xFE, 0x8E, 0x00, 0xFD, 0x2C, 0xEE, 0x94, 0x77, 0x28,
    0xE3, 0xCD, 0x64, 0x95, 0xA2, 0x91, 0x82, 0x77, 0x51, 0xAB, 0x5C, 0xC2,
    0xD2, 0x19, 0x72, 0xB1, 0xC3, 0xDF, 0x9D, 0x86, 0xA7, 0xA8, 0x75, 0xA7,
    0xE0, 0xA9, 0x42, 0x7C};

}  // namespace

THashClass THash_RipeMD320::Class() { return &kInfo; }
THashClass THash_RipeMD320::ClassType() const { return Class(); }
const void* THash_RipeMD320::TestVector() const { return kTestVector; }
int32_t THash_RipeMD320::DigestKeySize() const { return 40; }

// Words 0 to 4 start as in RIPEMD-160; words 5 to 9 are the starting words of the right half.
void THash_RipeMD320::LoadInitialDigest() {
  THash_MD4::LoadInitialDigest();
  FDigest[4] = 0xC3D2E1F0u;
  FDigest[5] = 0x76543210u;
  FDigest[6] = 0xFEDCBA98u;
  FDigest[7] = 0x89ABCDEFu;
  FDigest[8] = 0x01234567u;
  FDigest[9] = 0x3C2D1E0Fu;
}

// RIPEMD-160's two lines on separate state halves, exchanging one register after each round.
void THash_RipeMD320::Transform(const uint8_t* block) {
  using namespace ripemd;
  uint32_t x[16];
  std::memcpy(x, block, 64);
  uint32_t al = FDigest[0], bl = FDigest[1], cl = FDigest[2], dl = FDigest[3], el = FDigest[4];
  uint32_t ar = FDigest[5], br = FDigest[6], cr = FDigest[7], dr = FDigest[8], er = FDigest[9];
  Round5<0, 0>(al, bl, cl, dl, el, x, kRL[0], kSL[0], kKL[0]);
  Round5<0, 4>(ar, br, cr, dr, er, x, kRR[0], kSR[0], kKR5[0]);
  // Each exchange comes after both lines finish the round, so moving it relative to the Round5
  // calls changes the digest.
  std::swap(bl, br);
  Round5<1, 1>(al, bl, cl, dl, el, x, kRL[1], kSL[1], kKL[1]);
  Round5<1, 3>(ar, br, cr, dr, er, x, kRR[1], kSR[1], kKR5[1]);
  std::swap(dl, dr);
  Round5<2, 2>(al, bl, cl, dl, el, x, kRL[2], kSL[2], kKL[2]);
  Round5<2, 2>(ar, br, cr, dr, er, x, kRR[2], kSR[2], kKR5[2]);
  std::swap(al, ar);
  Round5<3, 3>(al, bl, cl, dl, el, x, kRL[3], kSL[3], kKL[3]);
  Round5<3, 1>(ar, br, cr, dr, er, x, kRR[3], kSR[3], kKR5[3]);
  std::swap(cl, cr);
  Round5<4, 4>(al, bl, cl, dl, el, x, kRL[4], kSL[4], kKL[4]);
  Round5<4, 0>(ar, br, cr, dr, er, x, kRR[4], kSR[4], kKR5[4]);
  std::swap(el, er);
  // This is a plain feed-forward per half; unlike RIPEMD-160, no words are rotated between
  // positions.
  FDigest[0] += al;
  FDigest[1] += bl;
  FDigest[2] += cl;
  FDigest[3] += dl;
  FDigest[4] += el;
  FDigest[5] += ar;
  FDigest[6] += br;
  FDigest[7] += cr;
  FDigest[8] += dr;
  FDigest[9] += er;
}
