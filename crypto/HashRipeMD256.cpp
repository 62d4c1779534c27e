/*
 * RIPEMD-256 keeps two four-word states, FDigest[0..3] and FDigest[4..7], and runs one line of
 * RIPEMD-128 rounds on each. After both lines finish a round, one register pair is swapped, a then
 * b then c then d, so each half comes to depend on the other. The final update is a plain per-word
 * feed-forward with no cross mixing.
 */
#include "crypto/HashRipeMD256.h"

#include <cstring>
#include <utility>

#include "crypto/RipeMDRounds.h"

namespace {

std::unique_ptr<THash> Create(std::shared_ptr<TProtection> protection) {
  return std::make_unique<THash_RipeMD256>(std::move(protection));
}

constexpr THashClassInfo kInfo("THash_RipeMD256", &THash_MD4::Class, &Create);

// RIPEMD-256 of GetTestVector().
constexpr uint8_t kTestVector[32] = {
    0x07, 0x65, 0xB5, 0xDA, 0x19, 0xFB, 0xE8, 0xF7, 0xC2, 0x65, 0xBE, 0xFF,
    0x9C, 0xDB, 0xC4, 0xB1, 0xB4, 0xCB, 0x12, 0x4D, 0x2E, 0x78, 0xE0, 0xC6,
    0x7B, 0x58, 0xF4, 0x74, 0x78, 0x2D, 0x62, 0xC9};

}  // namespace

THashClass THash_RipeMD256::Class() { return &kInfo; }
THashClass THash_RipeMD256::ClassType() const { return Class(); }
const void* THash_RipeMD256::TestVector() const { return kTestVector; }
int32_t THash_RipeMD256::DigestKeySize() const { return 32; }

void THash_RipeMD256::LoadInitialDigest() {
  THash_MD4::LoadInitialDigest();
  FDigest[4] = 0x76543210u;
  FDigest[5] = 0xFEDCBA98u;
  FDigest[6] = 0x89ABCDEFu;
  FDigest[7] = 0x01234567u;
}

// RIPEMD-128's two lines on separate state halves, exchanging one register after each round.
void THash_RipeMD256::Transform(const uint8_t* block) {
  using namespace ripemd;
  uint32_t x[16];
  std::memcpy(x, block, 64);
  uint32_t al = FDigest[0], bl = FDigest[1], cl = FDigest[2], dl = FDigest[3];
  uint32_t ar = FDigest[4], br = FDigest[5], cr = FDigest[6], dr = FDigest[7];
  Round4<0, 0>(al, bl, cl, dl, x, kRL[0], kSL[0], kKL[0]);
  Round4<0, 3>(ar, br, cr, dr, x, kRR[0], kSR[0], kKR4[0]);
  // The exchange sits after both lines' round of the same number, so each line's round starts from
  // its own registers; moving it between the two calls changes the result.
  std::swap(al, ar);
  Round4<1, 1>(al, bl, cl, dl, x, kRL[1], kSL[1], kKL[1]);
  Round4<1, 2>(ar, br, cr, dr, x, kRR[1], kSR[1], kKR4[1]);
  std::swap(bl, br);
  Round4<2, 2>(al, bl, cl, dl, x, kRL[2], kSL[2], kKL[2]);
  Round4<2, 1>(ar, br, cr, dr, x, kRR[2], kSR[2], kKR4[2]);
  std::swap(cl, cr);
  Round4<3, 3>(al, bl, cl, dl, x, kRL[3], kSL[3], kKL[3]);
  Round4<3, 0>(ar, br, cr, dr, x, kRR[3], kSR[3], kKR4[3]);
  std::swap(dl, dr);
  // Each half is fed forward into its own half of the digest.
  FDigest[0] += al;
  FDigest[1] += bl;
  FDigest[2] += cl;
  FDigest[3] += dl;
  FDigest[4] += ar;
  FDigest[5] += br;
  FDigest[6] += cr;
  FDigest[7] += dr;
}
