/*
 * Twofish's block transform and key schedule for TCipher_Twofish. The fixed tables are built at
 * compile time: QPermute composes the 4-bit tables into q0 and q1, and MakeTables folds the MDS
 * matrix into each byte position's last permutation. Init turns the zero-padded key into Me, Mo
 * and the Reed-Solomon words. It then writes 40 round-key words and four key-dependent S-box
 * tables, with the MDS step included, into the cipher context. Encode and Decode only read that
 * context, through G0 and G1, so they rely on Init having filled it.
 */
#include "crypto/CipherTwofish.h"

#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"

namespace {

struct TTwofishContext {
  uint32_t K[40];
  uint32_t S[4][256];
};
// 40 round-key words (160 bytes) plus 4 x 256 words (4096 bytes) give 4256, the context size also
// passed to the class information in Class().
static_assert(sizeof(TTwofishContext) == 4256);

// The 4-bit tables t0..t3 from which the permutations q0 and q1 are built.
constexpr uint8_t kQT[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// The MDS matrix (over GF(2^8) modulo x^8+x^6+x^5+x^3+1) and the Reed-Solomon matrix (modulo
// x^8+x^6+x^3+x^2+1).
constexpr uint8_t kMDSMatrix[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRSMatrix[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                     {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                     {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                     {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Shift-and-add multiplication: x doubles each step and is reduced by poly once bit 8 appears, so
// poly must include that bit (0x169, 0x14D). Example GFMul(2, 0x80, 0x169): x reaches 0x100 after
// seven shifts, reduces to 0x69, and that is the result.
constexpr uint8_t GFMul(uint8_t a, uint8_t b, uint16_t poly) {
  uint16_t x = a;
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r = static_cast<uint8_t>(r ^ x);
    x = static_cast<uint16_t>(x << 1);
    if (x & 0x100) x ^= poly;
    b >>= 1;
  }
  return r;
}

// Rotates a nibble right by one: 0x1 becomes 0x8, 0x6 becomes 0x3.
constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 0xF); }

// Two stages on the nibbles a (high) and b (low): mix them, then look each up in the next pair of
// 4-bit tables of permutation `which`; (a << 3) is masked back to 4 bits. The result puts b in the
// high nibble.
constexpr uint8_t QPermute(int which, uint8_t x) {
  uint8_t a = x >> 4;
  uint8_t b = x & 0xF;
  for (int stage = 0; stage < 2; ++stage) {
    const auto a1 = static_cast<uint8_t>(a ^ b);
    const auto b1 = static_cast<uint8_t>((a ^ Ror4(b) ^ (a << 3)) & 0xF);
    a = kQT[which][2 * stage][a1];
    b = kQT[which][2 * stage + 1][b1];
  }
  return static_cast<uint8_t>((b << 4) | a);
}

struct TTwofishTables {
  uint8_t Q[2][256];
  // MDS column j times the last permutation of byte j (q1, q0, q1, q0).
  uint32_t MDS[4][256];
};

constexpr TTwofishTables MakeTables() {
  TTwofishTables t{};
  for (int x = 0; x < 256; ++x) {
    t.Q[0][x] = QPermute(0, static_cast<uint8_t>(x));
    t.Q[1][x] = QPermute(1, static_cast<uint8_t>(x));
  }
  constexpr int kLastQ[4] = {1, 0, 1, 0};
  for (int j = 0; j < 4; ++j) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t y = t.Q[kLastQ[j]][x];
      uint32_t w = 0;
      // Row r of the MDS product lands in byte r of the word, so four table lookups XOR into one
      // 32-bit result.
      for (int r = 0; r < 4; ++r) w |= uint32_t{GFMul(kMDSMatrix[r][j], y, 0x169)} << (8 * r);
      t.MDS[j][x] = w;
    }
  }
  return t;
}

constexpr TTwofishTables kT = MakeTables();

// The permutations of byte j in h before the last one: stage 4 (256-bit keys only), stage 3
// (192 and 256 bits), then stages 2 and 1.
constexpr int kQ4[4] = {1, 0, 0, 1};
constexpr int kQ3[4] = {1, 1, 0, 0};
constexpr int kQ2[4] = {0, 1, 0, 1};
constexpr int kQ1[4] = {0, 0, 1, 1};

// Little-endian byte j: ByteOf(0x11223344, 1) is 0x33.
inline uint8_t ByteOf(uint32_t w, int j) { return static_cast<uint8_t>(w >> (8 * j)); }

// Byte j of h before the last permutation; l holds k words L[0..k-1].
inline uint8_t HChain(int j, uint8_t x, const uint32_t* l, int k) {
  // Each stage is a permutation followed by XOR with byte j of one key word, highest word first;
  // with k = 2 only the last two lines run. The final permutation and the MDS step are left to the
  // caller's MDS table lookup.
  if (k == 4) x = kT.Q[kQ4[j]][x] ^ ByteOf(l[3], j);
  if (k >= 3) x = kT.Q[kQ3[j]][x] ^ ByteOf(l[2], j);
  x = kT.Q[kQ2[j]][x] ^ ByteOf(l[1], j);
  x = kT.Q[kQ1[j]][x] ^ ByteOf(l[0], j);
  return x;
}

// h(x * 0x01010101, L).
inline uint32_t HSame(uint8_t x, const uint32_t* l, int k) {
  // Feeds the same byte to all four positions, as the round-key formula h(2i * 0x01010101, L)
  // needs.
  return kT.MDS[0][HChain(0, x, l, k)] ^ kT.MDS[1][HChain(1, x, l, k)] ^
         kT.MDS[2][HChain(2, x, l, k)] ^ kT.MDS[3][HChain(3, x, l, k)];
}

inline uint32_t G0(const TTwofishContext& c, uint32_t x) {
  return c.S[0][x & 0xFF] ^ c.S[1][(x >> 8) & 0xFF] ^ c.S[2][(x >> 16) & 0xFF] ^ c.S[3][x >> 24];
}

// G1(x) equals G0(ROL(x, 8)): byte 3 goes through S[0], byte 0 through S[1], and so on.
inline uint32_t G1(const TTwofishContext& c, uint32_t x) {
  return c.S[0][x >> 24] ^ c.S[1][x & 0xFF] ^ c.S[2][(x >> 8) & 0xFF] ^ c.S[3][(x >> 16) & 0xFF];
}

// The self-test output of TCipher_Twofish (TCipherClassInfo::SelfTest).
const uint8_t kTestVector[32] = {
    0x45, 0x79, 0x0D, 0xAB, 0x14, 0xE1, 0xD1, 0x86, 0x20, 0x2C, 0xE6, 0xCC, 0x96, 0x3F, 0x08, 0x7A,
    0x58, 0x56, 0xEA, 0x62, 0xB2, 0xAB, 0xE7, 0x41, 0xC9, 0xED, 0xF6, 0x18, 0xB0, 0xC7, 0xD3, 0x16};

}  // namespace

TCipherClass TCipher_Twofish::Class() {
  static constexpr TCipherClassInfo info("TCipher_Twofish", &TCipher::Class,
                                         &CreateCipher<TCipher_Twofish>, 16, 32, 4256, kTestVector);
  return &info;
}

TCipher_Twofish::TCipher_Twofish(const std::string& password,
                                 std::shared_ptr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_Twofish::Init(const void* key, int32_t size, const void* vector) {
  InitBegin(size);
  uint8_t k[32] = {};
  if (size > 0) std::memcpy(k, key, static_cast<size_t>(size));
  // Sizes 0 to 16 give two 64-bit words, 17 to 24 three, and 25 to 32 four. Size 20, for example,
  // gives 3, so bytes 20..23 stay zero.
  const int words = size <= 16 ? 2 : (size <= 24 ? 3 : 4);  // 64-bit key words
  uint32_t me[4] = {};
  uint32_t mo[4] = {};
  uint32_t sv[4] = {};  // the Reed-Solomon words, S[k-1] first
  for (int i = 0; i < words; ++i) {
    me[i] = LoadLE32(k + 8 * i);
    mo[i] = LoadLE32(k + 8 * i + 4);
    uint32_t s = 0;
    for (int r = 0; r < 4; ++r) {
      uint8_t v = 0;
      // Key bytes 8i..8i+7 times row r of kRSMatrix, modulo 0x14D, give byte r of the Reed-Solomon
      // word.
      for (int c = 0; c < 8; ++c) v ^= GFMul(kRSMatrix[r][c], k[8 * i + c], 0x14D);
      s |= uint32_t{v} << (8 * r);
    }
    // Stored in reverse: with two words, the first 8 key bytes give sv[1] and the next 8 give
    // sv[0].
    sv[words - 1 - i] = s;
  }
  auto& ctx = *Context<TTwofishContext>();
  // Twenty pairs fill K[0..39]: words 0..7 are the whitening words, and 8..39 the round keys, used
  // four per Encode iteration.
  for (int i = 0; i < 20; ++i) {
    const uint32_t a = HSame(static_cast<uint8_t>(2 * i), me, words);
    const uint32_t b = ROL(HSame(static_cast<uint8_t>(2 * i + 1), mo, words), 8);
    ctx.K[2 * i] = a + b;
    // a + b and 2 * b wrap modulo 2^32, and b >> 1 drops b's low bit.
    ctx.K[2 * i + 1] = ROL(a + (FStandardOddRoundKeys ? 2 * b : b >> 1), 9);
  }
  // Each S[j][x] is h's byte-j path through the reversed Reed-Solomon words, times its MDS column,
  // so G0 needs only four lookups and XORs.
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x)
      ctx.S[j][x] = kT.MDS[j][HChain(j, static_cast<uint8_t>(x), sv, words)];
  WipeMemory(k, sizeof k);
  WipeMemory(me, sizeof me);
  WipeMemory(mo, sizeof mo);
  WipeMemory(sv, sizeof sv);
  InitEnd(vector);
}

void TCipher_Twofish::Encode(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  const auto& c = *Context<TTwofishContext>();
  const uint32_t* k = c.K;
  uint32_t x0 = LoadLE32(p) ^ k[0];
  uint32_t x1 = LoadLE32(p + 4) ^ k[1];
  uint32_t x2 = LoadLE32(p + 8) ^ k[2];
  uint32_t x3 = LoadLE32(p + 12) ^ k[3];
  // Eight iterations of two rounds make 16 rounds; iteration r uses K[8 + 4r .. 11 + 4r], so r = 7
  // reads K[36..39].
  for (int r = 0; r < 8; ++r) {
    const uint32_t* rk = k + 8 + 4 * r;
    uint32_t t0 = G0(c, x0);
    uint32_t t1 = G1(c, x1);
    // The pseudo-Hadamard pair t0 + t1 and t0 + 2t1, plus round keys; x2 is rotated right after
    // the XOR, and x3 is rotated left before it.
    x2 = ROR(x2 ^ (t0 + t1 + rk[0]), 1);
    x3 = ROL(x3, 1) ^ (t0 + 2 * t1 + rk[1]);
    t0 = G0(c, x2);
    t1 = G1(c, x3);
    x0 = ROR(x0 ^ (t0 + t1 + rk[2]), 1);
    x1 = ROL(x1, 1) ^ (t0 + 2 * t1 + rk[3]);
  }
  // Output order x2, x3, x0, x1 with whitening K[4..7]; Decode reads the words back in this order.
  StoreLE32(p, x2 ^ k[4]);
  StoreLE32(p + 4, x3 ^ k[5]);
  StoreLE32(p + 8, x0 ^ k[6]);
  StoreLE32(p + 12, x1 ^ k[7]);
}

void TCipher_Twofish::Decode(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  const auto& c = *Context<TTwofishContext>();
  const uint32_t* k = c.K;
  uint32_t x2 = LoadLE32(p) ^ k[4];
  uint32_t x3 = LoadLE32(p + 4) ^ k[5];
  uint32_t x0 = LoadLE32(p + 8) ^ k[6];
  uint32_t x1 = LoadLE32(p + 12) ^ k[7];
  // Runs the iterations backwards and, inside each, the two halves in reverse order. ROL-then-XOR
  // inverts XOR-then-ROR, and XOR-then-ROR inverts ROL-then-XOR.
  for (int r = 7; r >= 0; --r) {
    const uint32_t* rk = k + 8 + 4 * r;
    uint32_t t0 = G0(c, x2);
    uint32_t t1 = G1(c, x3);
    x0 = ROL(x0, 1) ^ (t0 + t1 + rk[2]);
    x1 = ROR(x1 ^ (t0 + 2 * t1 + rk[3]), 1);
    t0 = G0(c, x0);
    t1 = G1(c, x1);
    x2 = ROL(x2, 1) ^ (t0 + t1 + rk[0]);
    x3 = ROR(x3 ^ (t0 + 2 * t1 + rk[1]), 1);
  }
  StoreLE32(p, x0 ^ k[0]);
  StoreLE32(p + 4, x1 ^ k[1]);
  StoreLE32(p + 8, x2 ^ k[2]);
  StoreLE32(p + 12, x3 ^ k[3]);
}
