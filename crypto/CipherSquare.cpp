/*
 * Implements the Square block cipher on a 16-byte block held as four little-endian 32-bit rows,
 * with a 16-byte key and eight rounds. At compile time, MakeTables builds both S-boxes and the
 * combined theta lookup tables from GF(2^8) arithmetic. SquareExpandKey turns the key into nine
 * round keys for each direction. Rounds then runs either direction, depending on which keys,
 * tables and S-box it is given. TCipher_Square connects these to the TCipher framework: Init pads
 * the key with zeros, and Encode and Decode convert a block into rows and back.
 */
#include "crypto/CipherSquare.h"

#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"

namespace {

// 288 bytes is 2 directions × 9 round keys × 4 words × 4 bytes.
static_assert(sizeof(TSquareKey) == 288);

// GF(2^8) modulo x^8+x^7+x^6+x^5+x^4+x^2+1.
constexpr uint16_t kPoly = 0x1F5;

// Shift-and-add multiplication. Whenever x reaches bit 8, it is reduced by kPoly. Example:
// GFMul(0x80, 2) shifts 0x80 to 0x100, reduces it to 0xF5 and returns 0xF5.
constexpr uint8_t GFMul(uint8_t a, uint8_t b) {
  uint16_t x = a;
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r = static_cast<uint8_t>(r ^ x);
    x = static_cast<uint16_t>(x << 1);
    if (x & 0x100) x ^= kPoly;
    b >>= 1;
  }
  return r;
}

// theta multiplies a row a0 + a1 x + a2 x^2 + a3 x^3 by c(x) modulo x^4 + 1; kThetaInverse is
// the inverse polynomial (computed below).
constexpr uint8_t kTheta[4] = {2, 1, 1, 3};

// The S-box: the inverse in GF(2^8) (0 to 0) followed by the affine map whose columns, the
// images of the input bits 0..7, are below, plus the constant 0xB1.
constexpr uint8_t kAffineColumns[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr uint8_t kAffineConstant = 0xB1;

struct TSquareTables {
  uint8_t Se[256];
  uint8_t Sd[256];
  uint8_t ThetaInverse[4];
  uint32_t Theta0[256];   // row word contributed by byte value x at position 0 under theta
  uint32_t Te[4][256];    // Theta at position j of Se[x]
  uint32_t Td[4][256];    // inverse theta at position j of Sd[x]
};

// j == 0 is handled on its own because a shift by 32 bits is undefined for a 32-bit value.
constexpr uint32_t RotLBytes(uint32_t w, int j) {
  return j == 0 ? w : (w << (8 * j)) | (w >> (32 - 8 * j));
}

// Byte i of the result is c[i]·x. With kTheta and x = 1, this gives 0x03010102.
constexpr uint32_t RowOf(const uint8_t c[4], uint8_t x) {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= uint32_t{GFMul(c[i], x)} << (8 * i);
  return w;
}

// The nonzero elements form a group of order 255, so a^254 is the inverse. It is computed by
// square-and-multiply over the bits of 254.
constexpr uint8_t GFInverse(uint8_t a) {
  if (a == 0) return 0;
  // a^254 = a^-1.
  uint8_t result = 1;
  uint8_t base = a;
  int e = 254;
  while (e > 0) {
    if (e & 1) result = GFMul(result, base);
    base = GFMul(base, base);
    e >>= 1;
  }
  return result;
}

// The inverse of c(x) modulo x^4 + 1: solves the circulant system by Gauss-Jordan elimination.
constexpr void InvertTheta(const uint8_t c[4], uint8_t out[4]) {
  // The left half of each row is the circulant matrix, with m[i][j] = c[(i - j) mod 4]. The right
  // half starts as the identity and ends as the inverse.
  uint8_t m[4][8] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) m[i][j] = c[(i - j + 4) % 4];
    m[i][4 + i] = 1;
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    while (m[pivot][col] == 0) ++pivot;
    for (int j = 0; j < 8; ++j) {
      const uint8_t t = m[col][j];
      m[col][j] = m[pivot][j];
      m[pivot][j] = t;
    }
    const uint8_t inv = GFInverse(m[col][col]);
    for (int j = 0; j < 8; ++j) m[col][j] = GFMul(m[col][j], inv);
    for (int i = 0; i < 4; ++i) {
      if (i == col || m[i][col] == 0) continue;
      const uint8_t f = m[i][col];
      for (int j = 0; j < 8; ++j) m[i][j] ^= GFMul(f, m[col][j]);
    }
  }
  // The inverse matrix is circulant too; its first column holds the coefficients.
  for (int i = 0; i < 4; ++i) out[i] = m[i][4];
}

constexpr TSquareTables MakeTables() {
  TSquareTables t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t inv = GFInverse(static_cast<uint8_t>(x));
    uint8_t s = kAffineConstant;
    for (int bit = 0; bit < 8; ++bit)
      if ((inv >> bit) & 1) s ^= kAffineColumns[bit];
    t.Se[x] = s;
    // Sd is filled as the reverse mapping of Se, which requires Se to be a permutation of the 256
    // bytes.
    t.Sd[s] = static_cast<uint8_t>(x);
  }
  InvertTheta(kTheta, t.ThetaInverse);
  for (int x = 0; x < 256; ++x) {
    t.Theta0[x] = RowOf(kTheta, static_cast<uint8_t>(x));
    const uint32_t te = RowOf(kTheta, t.Se[x]);
    const uint32_t td = RowOf(t.ThetaInverse, t.Sd[x]);
    for (int j = 0; j < 4; ++j) {
      // The table for position j is the theta row rotated left by j bytes. This lets Rounds place
      // byte j of an input row at position j of the output row without a separate shift.
      t.Te[j][x] = RotLBytes(te, j);
      t.Td[j][x] = RotLBytes(td, j);
    }
  }
  return t;
}

constexpr TSquareTables kT = MakeTables();

inline uint8_t B(uint32_t w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }

inline uint32_t ThetaRow(uint32_t w) {
  // Applies theta to one row by adding up the rotated contributions of its four bytes.
  return kT.Theta0[B(w, 0)] ^ RotLBytes(kT.Theta0[B(w, 1)], 1) ^
         RotLBytes(kT.Theta0[B(w, 2)], 2) ^ RotLBytes(kT.Theta0[B(w, 3)], 3);
}

// The rounds shared by both directions: key addition, 7 table rounds, the last round.
inline void Rounds(const uint32_t (*keys)[4], const uint32_t (*table)[256], const uint8_t* box,
                   uint32_t r[4]) {
  uint32_t a0 = r[0] ^ keys[0][0];
  uint32_t a1 = r[1] ^ keys[0][1];
  uint32_t a2 = r[2] ^ keys[0][2];
  uint32_t a3 = r[3] ^ keys[0][3];
  // Output row i collects byte i of all four input rows, one per table. This combines the byte
  // transposition with the S-box and theta, followed by the round key.
  for (int t = 1; t < 8; ++t) {
    const uint32_t* k = keys[t];
    const uint32_t b0 = table[0][B(a0, 0)] ^ table[1][B(a1, 0)] ^ table[2][B(a2, 0)] ^
                        table[3][B(a3, 0)] ^ k[0];
    const uint32_t b1 = table[0][B(a0, 1)] ^ table[1][B(a1, 1)] ^ table[2][B(a2, 1)] ^
                        table[3][B(a3, 1)] ^ k[1];
    const uint32_t b2 = table[0][B(a0, 2)] ^ table[1][B(a1, 2)] ^ table[2][B(a2, 2)] ^
                        table[3][B(a3, 2)] ^ k[2];
    const uint32_t b3 = table[0][B(a0, 3)] ^ table[1][B(a1, 3)] ^ table[2][B(a2, 3)] ^
                        table[3][B(a3, 3)] ^ k[3];
    a0 = b0;
    a1 = b1;
    a2 = b2;
    a3 = b3;
  }
  // The last round uses only the S-box and the same transposition, with no theta. Byte k of output
  // row i is box[byte i of row k].
  auto last = [box](uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, int i) {
    return uint32_t{box[B(w0, i)]} | (uint32_t{box[B(w1, i)]} << 8) |
           (uint32_t{box[B(w2, i)]} << 16) | (uint32_t{box[B(w3, i)]} << 24);
  };
  r[0] = last(a0, a1, a2, a3, 0) ^ keys[8][0];
  r[1] = last(a0, a1, a2, a3, 1) ^ keys[8][1];
  r[2] = last(a0, a1, a2, a3, 2) ^ keys[8][2];
  r[3] = last(a0, a1, a2, a3, 3) ^ keys[8][3];
}

// The self-test output of TCipher_Square (TCipherClassInfo::SelfTest).
const uint8_t kTestVector[32] = {
    0xE9, 0xA9, 0x35, 0x65, 0x2D, 0xEC, 0x7D, 0xEF, 0x63, 0x01, 0x7B, 0x37, 0xD5, 0xF9, 0x33, 0xC6,
    0x9E, 0x8D, 0x0C, 0x5F, 0x94, 0x7C, 0x28, 0x5E, 0xD8, 0xAA, 0x3A, 0xB8, 0xDF, 0xF4, 0x3A, 0x26};

}  // namespace

void SquareExpandKey(const uint8_t* key, TSquareKey& roundKeys) {
  uint32_t k[9][4];
  for (int i = 0; i < 4; ++i) k[0][i] = LoadLE32(key + 4 * i);
  for (int t = 1; t <= 8; ++t) {
    const uint32_t last = k[t - 1][3];
    // The previous last word is rotated right by 8 bits and a round constant 1 << (t - 1) is xored
    // in, running from 1 at t = 1 to 0x80 at t = 8.
    k[t][0] = k[t - 1][0] ^ ((last >> 8) | (last << 24)) ^ (1u << (t - 1));
    for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
  }
  for (int i = 0; i < 4; ++i) {
    // Encryption keys 0 to 7 are passed through theta and key 8 is not. Decryption uses the keys
    // in reverse order: the inner ones as they are, and the last one as theta of k[0].
    for (int t = 0; t < 8; ++t) roundKeys.Encrypt[t][i] = ThetaRow(k[t][i]);
    roundKeys.Encrypt[8][i] = k[8][i];
    roundKeys.Decrypt[0][i] = k[8][i];
    for (int t = 1; t < 8; ++t) roundKeys.Decrypt[t][i] = k[8 - t][i];
    roundKeys.Decrypt[8][i] = ThetaRow(k[0][i]);
  }
  // Clears the stack copy of the key schedule.
  WipeMemory(k, sizeof k);
}

void SquareEncryptRows(const TSquareKey& roundKeys, uint32_t rows[4]) {
  Rounds(roundKeys.Encrypt, kT.Te, kT.Se, rows);
}

void SquareDecryptRows(const TSquareKey& roundKeys, uint32_t rows[4]) {
  Rounds(roundKeys.Decrypt, kT.Td, kT.Sd, rows);
}

TCipherClass TCipher_Square::Class() {
  static constexpr TCipherClassInfo info("TCipher_Square", &TCipher::Class,
                                         &CreateCipher<TCipher_Square>, 16, 16, 288, kTestVector);
  return &info;
}

TCipher_Square::TCipher_Square(const std::string& password,
                               std::shared_ptr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_Square::Init(const void* key, int32_t size, const void* vector) {
  InitBegin(size);
  // Keys shorter than 16 bytes are padded with zeros up to 16.
  uint8_t k[16] = {};
  if (size > 0) std::memcpy(k, key, static_cast<size_t>(size));
  SquareExpandKey(k, *Context<TSquareKey>());
  WipeMemory(k, sizeof k);
  InitEnd(vector);
}

void TCipher_Square::Encode(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  // Byte 0 of the block becomes the low byte of row 0. The rows are stored back in the same order.
  uint32_t rows[4] = {LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12)};
  SquareEncryptRows(*Context<TSquareKey>(), rows);
  for (int i = 0; i < 4; ++i) StoreLE32(p + 4 * i, rows[i]);
}

void TCipher_Square::Decode(void* block) {
  auto* p = static_cast<uint8_t*>(block);
  uint32_t rows[4] = {LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12)};
  SquareDecryptRows(*Context<TSquareKey>(), rows);
  for (int i = 0; i < 4; ++i) StoreLE32(p + 4 * i, rows[i]);
}
