/*
 * Implements single DES and the library's double and triple DES compositions around one
 * table-driven DES pass. Init pads the key and has MakeKey write 32-word schedules into the
 * context in a fixed order, and Encode and Decode pick those schedules back by index through
 * Schedule(n). They then run DESPass once, or ThreePasses over one, two or three 8-byte parts. The
 * round function reads SP tables that MakeSP builds at compile time from kS and kP. The schedule
 * order each Init writes must match the indices its Encode and Decode pass.
 */
#include "crypto/CipherDES.h"

#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"

namespace {

// The eight S-boxes, 4 rows of 16, as FIPS 46 lists them.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The permutation P of the round function (output bit i takes input bit kP[i-1]; bit 1 = MSB).
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Permuted choices and rotations of the key schedule (bit 1 = MSB of key byte 0).
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 bits of C||D. Bit 1 is the top bit of C, so value p is read at shift 56 - p
// in MakeKey.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The left rotation of C and D before each round. The entries sum to 28, one full turn of each
// 28-bit half.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The halves travel rotated left by one bit (set up by the initial permutation below). Then
// the six input bits of S-box 2, 4, 6, 8 sit at bits 24, 16, 8, 0 of the half, and those of
// S-box 1, 3, 5, 7 at the same places of the half rotated right by 4. SP[i][v] is S-box i+1's
// output for the 6-bit input v, placed, permuted by P and rotated left by one like the halves.
struct TSPTables {
  // Indexed by the raw six bits cut from a half, not by S-box row and column; MakeSP does that
  // conversion once.
  uint32_t SP[8][64];
};

// For each box and each 6-bit input, looks up the S-box value, places its nibble, applies P and
// rotates the result like the halves.
constexpr TSPTables MakeSP() {
  TSPTables t{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 64; ++v) {
      // The row comes from the outer bits (bit 5 as row bit 1, bit 0 as row bit 0) and the column
      // from the middle four. Example: v = 33 (100001b) gives row 3, column 0, which is entry 48.
      const int row = ((v >> 4) & 2) | (v & 1);
      const int col = (v >> 1) & 0xF;
      // Box 0's nibble goes to bits 28-31 and box 7's to bits 0-3, where P expects S-box outputs.
      const uint32_t pre = uint32_t{kS[box][row * 16 + col]} << (28 - 4 * box);
      uint32_t out = 0;
      // Output bit j, counted from the MSB, copies input bit kP[j], also counted from the MSB,
      // which sits at shift 32 - kP[j].
      for (int j = 0; j < 32; ++j) out |= ((pre >> (32 - kP[j])) & 1u) << (31 - j);
      t.SP[box][v] = (out << 1) | (out >> 31);
    }
  }
  return t;
}

// Built at compile time, so there is no run-time table setup or initialization order to keep.
constexpr TSPTables kSP = MakeSP();

// Computes f from the two words k[0] and k[1] of one round key, as MakeKey lays them out. Because
// kP lists every input bit once, each SP entry sets only its own box's four bits, and OR can merge
// them.
inline uint32_t RoundF(uint32_t half, const uint32_t* k) {
  const auto& sp = kSP.SP;
  // Rotating right by 4 brings the inputs of S-boxes 1, 3, 5, 7 to bits 24, 16, 8, 0. k[0] holds
  // chunks 1, 3, 5, 7 at the same places. The overlapping 6-bit windows perform DES's expansion
  // without a separate step.
  uint32_t work = ROR(half, 4) ^ k[0];
  uint32_t f = sp[6][work & 0x3F] | sp[4][(work >> 8) & 0x3F] | sp[2][(work >> 16) & 0x3F] |
               sp[0][(work >> 24) & 0x3F];
  // S-boxes 2, 4, 6, 8 read the unrotated half, against k[1] with chunks 2, 4, 6, 8.
  work = half ^ k[1];
  f |= sp[7][work & 0x3F] | sp[5][(work >> 8) & 0x3F] | sp[3][(work >> 16) & 0x3F] |
       sp[1][(work >> 24) & 0x3F];
  return f;
}

// One DES pass over the 8 bytes at `block` with a 32-word schedule. The initial and final
// permutations are done by swapping masked bit groups between the halves.
void DESPass(uint8_t* block, const uint32_t* keys) {
  // The block is two big-endian words, so byte 0 is the top byte of left.
  uint32_t left = LoadBE32(block);
  uint32_t right = LoadBE32(block + 4);
  // Each of these steps exchanges between the halves the bits under the mask, with one half
  // shifted by the given amount. This is a bit-group form of the initial permutation.
  uint32_t work = ((left >> 4) ^ right) & 0x0F0F0F0F;
  right ^= work;
  left ^= work << 4;
  work = ((left >> 16) ^ right) & 0x0000FFFF;
  right ^= work;
  left ^= work << 16;
  work = ((right >> 2) ^ left) & 0x33333333;
  left ^= work;
  right ^= work << 2;
  work = ((right >> 8) ^ left) & 0x00FF00FF;
  left ^= work;
  right ^= work << 8;
  // These last steps finish the initial permutation and leave both halves rotated left by one bit,
  // as RoundF and the SP tables assume.
  right = ROL(right, 1);
  work = (left ^ right) & 0xAAAAAAAA;
  left ^= work;
  right ^= work;
  left = ROL(left, 1);

  // Sixteen rounds run as eight pairs that update the halves in turn, so no exchange of halves is
  // needed. Each pair uses two round keys, four words.
  for (int round = 0; round < 8; ++round) {
    left ^= RoundF(right, keys);
    right ^= RoundF(left, keys + 2);
    keys += 4;
  }

  // Undoes the rotation and the bit-group exchanges in reverse order, which gives the final
  // permutation.
  right = ROR(right, 1);
  work = (left ^ right) & 0xAAAAAAAA;
  left ^= work;
  right ^= work;
  left = ROR(left, 1);
  work = ((left >> 8) ^ right) & 0x00FF00FF;
  right ^= work;
  left ^= work << 8;
  work = ((left >> 2) ^ right) & 0x33333333;
  right ^= work;
  left ^= work << 2;
  work = ((right >> 16) ^ left) & 0x0000FFFF;
  left ^= work;
  right ^= work << 16;
  work = ((right >> 4) ^ left) & 0x0F0F0F0F;
  left ^= work;
  right ^= work << 4;
  // The halves are written in swapped order; this stands for the exchange DES makes after its last
  // round, which the loop never does.
  StoreBE32(block, right);
  StoreBE32(block + 4, left);
}

// Exchanges words 1 and 2 (bytes 4-7 with bytes 8-11).
inline void ExchangeWords12(uint8_t* block) {
  // Copies through a 4-byte temporary, so the two word ranges never overlap during a copy.
  uint8_t t[4];
  std::memcpy(t, block + 4, 4);
  std::memcpy(block + 4, block + 8, 4);
  std::memcpy(block + 8, t, 4);
}

// Runs one pass with the same schedule over `parts` consecutive 8-byte parts.
inline void PassParts(uint8_t* block, int parts, const uint32_t* keys) {
  // Each part is processed on its own with the same schedule; the parts interact only through
  // ExchangeWords12.
  for (int i = 0; i < parts; ++i) DESPass(block + 8 * i, keys);
}

// Three passes over `parts` parts with an exchange of words 1 and 2 between them (none for a
// single part).
void ThreePasses(uint8_t* block, int parts, const uint32_t* k1, const uint32_t* k2,
                 const uint32_t* k3) {
  // With two parts, words 0,1 | 2,3 become 0,2 | 1,3 after an exchange, so every later pass mixes
  // data from both parts. With three parts, the third part (bytes 16-23) is never exchanged.
  PassParts(block, parts, k1);
  if (parts > 1) ExchangeWords12(block);
  PassParts(block, parts, k2);
  if (parts > 1) ExchangeWords12(block);
  PassParts(block, parts, k3);
}

// Copies up to `width` key bytes into a zeroed buffer of `width` bytes.
void PadKey(uint8_t* padded, int width, const void* key, int32_t size) {
  // Zeroes the whole width first, so a short key gets zero bytes at the end. A size of 0 or below
  // copies nothing.
  std::memset(padded, 0, static_cast<size_t>(width));
  if (size > 0) std::memcpy(padded, key, static_cast<size_t>(size));
}

// Used to clear the local padded key copies once their schedules exist.
void WipeKey(uint8_t* key, size_t n) { WipeMemory(key, n); }

// The self-test output of TCipher_1DES (TCipherClassInfo::SelfTest).
const uint8_t kTestVector1DES[32] = {
    0x2D, 0xE6, 0x65, 0x8C, 0x31, 0x18, 0x22, 0xCB, 0x4E, 0x52, 0x9E, 0x99, 0xAF, 0x64, 0x6B, 0xB7,
    0x40, 0x61, 0x1C, 0xA0, 0xC5, 0x60, 0xF5, 0x9C, 0x85, 0x6B, 0xB1, 0x7F, 0xFA, 0xEF, 0x2E, 0x32};
// The self-test output of TCipher_2DES (TCipherClassInfo::SelfTest).
const uint8_t kTestVector2DES[32] = {
    0x85, 0x5C, 0x24, 0x4B, 0xD1, 0xA8, 0xAB, 0x49, 0xC4, 0x5E, 0xE9, 0x7B, 0x75, 0xF2, 0x9B, 0xDC,
    0xED, 0x9F, 0x87, 0x44, 0x83, 0x8E, 0xD9, 0xAD, 0x16, 0x86, 0x15, 0x03, 0x09, 0xC7, 0xA7, 0x8C};
// The self-test output of TCipher_3DES (TCipherClassInfo::SelfTest).
const uint8_t kTestVector3DES[32] = {
    0x9F, 0x9B, 0x25, 0x0D, 0xF2, 0xDD, 0x62, 0x19, 0x94, 0x0F, 0x07, 0x10, 0xD3, 0x7E, 0xA9, 0x39,
    0x9A, 0xEE, 0x5A, 0xDB, 0x02, 0x6A, 0xA0, 0x24, 0xBB, 0x06, 0x54, 0xB6, 0xA7, 0xC1, 0xB6, 0x43};
// The self-test output of TCipher_2DDES (TCipherClassInfo::SelfTest).
const uint8_t kTestVector2DDES[32] = {
    0xBB, 0xD0, 0xD3, 0x34, 0x0C, 0x9B, 0x07, 0x0E, 0xC5, 0x44, 0x23, 0xD9, 0x88, 0x8E, 0xE5, 0xB0,
    0xBD, 0xAE, 0x39, 0xCD, 0x71, 0x1F, 0x75, 0x64, 0x1D, 0x05, 0xEB, 0xA1, 0x10, 0xF9, 0x44, 0x38};
// The self-test output of TCipher_3DDES (TCipherClassInfo::SelfTest).
const uint8_t kTestVector3DDES[32] = {
    0xAC, 0xB1, 0x66, 0xF9, 0xF3, 0x20, 0x5D, 0x8B, 0x54, 0xC8, 0x27, 0x11, 0x74, 0xA3, 0xC4, 0xA6,
    0xF6, 0x7A, 0x3B, 0x13, 0x50, 0xFA, 0xB0, 0x6F, 0x0E, 0x8A, 0x20, 0x4E, 0x4A, 0xAA, 0x87, 0x59};
// The self-test output of TCipher_3TDES (TCipherClassInfo::SelfTest).
const uint8_t kTestVector3TDES[32] = {
    0x04, 0xB1, 0x92, 0xD4, 0x50, 0x89, 0x98, 0x2D, 0x7A, 0xC1, 0x05, 0xFE, 0xE6, 0x77, 0x9B, 0x49,
    0x29, 0x50, 0x66, 0x6B, 0x9F, 0xC5, 0x21, 0x54, 0x6D, 0x6C, 0x18, 0x3B, 0x4D, 0x98, 0xF7, 0x48};

}  // namespace

// ---- TCipher_1DES ---------------------------------------------------------------------------

void TCipher_1DES::MakeKey(const uint8_t* key, uint32_t* schedule, bool reverse) {
  // Packs the 8 key bytes big-endian into 64 bits, so PC1's bit 1 is the top bit of key byte 0, at
  // shift 63.
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | key[i];
  uint64_t cd = 0;
  // kPC1 contains no multiple of 8, so the parity bit of every key byte is dropped. The 56 bits
  // selected form C (top 28 bits) and D.
  for (uint8_t p : kPC1) cd = (cd << 1) | ((bits >> (64 - p)) & 1u);
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    const int s = kShifts[round];
    // Rotates each 28-bit half left by s inside its 28 bits; the mask drops the bits shifted past
    // bit 27.
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
    const uint64_t both = (uint64_t{c} << 28) | d;
    uint64_t sub = 0;
    for (uint8_t p : kPC2) sub = (sub << 1) | ((both >> (56 - p)) & 1u);
    // chunk(j) is the 6-bit input of S-box j taken from the 48-bit subkey; chunk(1) is the top six
    // bits.
    auto chunk = [sub](int j) { return static_cast<uint32_t>((sub >> (48 - 6 * j)) & 0x3F); };
    // For deciphering, round keys are stored in reverse order, so the same DESPass undoes the
    // enciphering.
    const int slot = reverse ? 15 - round : round;
    // Word 0 puts chunks 1, 3, 5, 7 and word 1 puts chunks 2, 4, 6, 8 at bits 24, 16, 8, 0,
    // matching the windows RoundF cuts from the half.
    schedule[2 * slot] = (chunk(1) << 24) | (chunk(3) << 16) | (chunk(5) << 8) | chunk(7);
    schedule[2 * slot + 1] = (chunk(2) << 24) | (chunk(4) << 16) | (chunk(6) << 8) | chunk(8);
  }
  // Clears the intermediate key bits, which would otherwise stay on the stack.
  WipeMemory(&cd, sizeof cd);
  WipeMemory(&bits, sizeof bits);
}

TCipherClass TCipher_1DES::Class() {
  // The figures 8, 8 and 256 agree with the header's block size and key size and with two 128-byte
  // schedules.
  static constexpr TCipherClassInfo info("TCipher_1DES", &TCipher::Class,
                                         &CreateCipher<TCipher_1DES>, 8, 8, 256, kTestVector1DES);
  return &info;
}

TCipher_1DES::TCipher_1DES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {
  // Keys the object from the password when it is constructed.
  InitFromPassword(password);
}

// Does not key the object. This leaves InitFromPassword to the derived constructors, which pass
// their own class info.
TCipher_1DES::TCipher_1DES(TCipherClass cipherClass, std::shared_ptr<TProtection> protection)
    : TCipher(cipherClass, std::move(protection)) {}

void TCipher_1DES::Init(const void* key, int32_t size, const void* vector) {
  // InitBegin(size) runs before any schedule is written.
  InitBegin(size);
  uint8_t k[8];
  PadKey(k, 8, key, size);
  uint32_t* ctx = Context<uint32_t>();
  // Writes the encipher schedule at word 0 and the decipher schedule at word 32, the slots
  // Schedule(0) and Schedule(1) read.
  MakeKey(k, ctx, false);
  MakeKey(k, ctx + 32, true);
  // Wipes the padded copy of the key.
  WipeKey(k, sizeof k);
  InitEnd(vector);
}

void TCipher_1DES::Encode(void* block) { DESPass(static_cast<uint8_t*>(block), Schedule(0)); }

// The same pass as Encode; the reversed schedule makes it decipher.
void TCipher_1DES::Decode(void* block) { DESPass(static_cast<uint8_t*>(block), Schedule(1)); }

// ---- TCipher_2DES, TCipher_2DDES ------------------------------------------------------------

TCipherClass TCipher_2DES::Class() {
  static constexpr TCipherClassInfo info("TCipher_2DES", &TCipher_1DES::Class,
                                         &CreateCipher<TCipher_2DES>, 8, 16, 512, kTestVector2DES);
  return &info;
}

TCipher_2DES::TCipher_2DES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_1DES(Class(), std::move(protection)) {
  InitFromPassword(password);
}

TCipher_2DES::TCipher_2DES(TCipherClass cipherClass, std::shared_ptr<TProtection> protection)
    : TCipher_1DES(cipherClass, std::move(protection)) {}

void TCipher_2DES::Init(const void* key, int32_t size, const void* vector) {
  // TCipher_2DDES inherits this Init, so the two classes share the schedule layout.
  InitBegin(size);
  uint8_t k[16];
  PadKey(k, 16, key, size);
  uint32_t* ctx = Context<uint32_t>();
  // The order of these writes fixes the indices: Encode uses 0, 1, 0 and Decode uses 2, 3, 2.
  MakeKey(k, ctx, false);           // encipher K1
  MakeKey(k + 8, ctx + 32, true);   // decipher K2
  MakeKey(k, ctx + 64, true);       // decipher K1
  MakeKey(k + 8, ctx + 96, false);  // encipher K2
  WipeKey(k, sizeof k);
  InitEnd(vector);
}

void TCipher_2DES::Encode(void* block) {
  // E_K1, D_K2, E_K1 on a single part; with one part there is no exchange.
  ThreePasses(static_cast<uint8_t*>(block), 1, Schedule(0), Schedule(1), Schedule(0));
}

void TCipher_2DES::Decode(void* block) {
  ThreePasses(static_cast<uint8_t*>(block), 1, Schedule(2), Schedule(3), Schedule(2));
}

TCipherClass TCipher_2DDES::Class() {
  static constexpr TCipherClassInfo info("TCipher_2DDES", &TCipher_2DES::Class,
                                         &CreateCipher<TCipher_2DDES>, 16, 16, 512,
                                         kTestVector2DDES);
  return &info;
}

TCipher_2DDES::TCipher_2DDES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_2DES(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_2DDES::Encode(void* block) {
  // Uses the same schedules as TCipher_2DES, over two 8-byte parts with exchanges between the
  // passes.
  ThreePasses(static_cast<uint8_t*>(block), 2, Schedule(0), Schedule(1), Schedule(0));
}

void TCipher_2DDES::Decode(void* block) {
  ThreePasses(static_cast<uint8_t*>(block), 2, Schedule(2), Schedule(3), Schedule(2));
}

// ---- TCipher_3DES, TCipher_3DDES, TCipher_3TDES ---------------------------------------------

TCipherClass TCipher_3DES::Class() {
  static constexpr TCipherClassInfo info("TCipher_3DES", &TCipher_1DES::Class,
                                         &CreateCipher<TCipher_3DES>, 8, 24, 768, kTestVector3DES);
  return &info;
}

TCipher_3DES::TCipher_3DES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_1DES(Class(), std::move(protection)) {
  InitFromPassword(password);
}

TCipher_3DES::TCipher_3DES(TCipherClass cipherClass, std::shared_ptr<TProtection> protection)
    : TCipher_1DES(cipherClass, std::move(protection)) {}

void TCipher_3DES::Init(const void* key, int32_t size, const void* vector) {
  // TCipher_3DDES and TCipher_3TDES inherit this Init and its layout.
  InitBegin(size);
  uint8_t k[24];
  PadKey(k, 24, key, size);
  uint32_t* ctx = Context<uint32_t>();
  // Indices 0, 1, 2 serve Encode and indices 3, 4, 5 serve Decode, so Decode applies the three
  // keys in reverse order with the opposite directions.
  MakeKey(k, ctx, false);              // encipher K1
  MakeKey(k + 8, ctx + 32, true);      // decipher K2
  MakeKey(k + 16, ctx + 64, false);    // encipher K3
  MakeKey(k + 16, ctx + 96, true);     // decipher K3
  MakeKey(k + 8, ctx + 128, false);    // encipher K2
  MakeKey(k, ctx + 160, true);         // decipher K1
  WipeKey(k, sizeof k);
  InitEnd(vector);
}

void TCipher_3DES::Encode(void* block) {
  // E_K1, D_K2, E_K3.
  ThreePasses(static_cast<uint8_t*>(block), 1, Schedule(0), Schedule(1), Schedule(2));
}

void TCipher_3DES::Decode(void* block) {
  // D_K3, E_K2, D_K1, which undoes Encode step by step.
  ThreePasses(static_cast<uint8_t*>(block), 1, Schedule(3), Schedule(4), Schedule(5));
}

TCipherClass TCipher_3DDES::Class() {
  static constexpr TCipherClassInfo info("TCipher_3DDES", &TCipher_3DES::Class,
                                         &CreateCipher<TCipher_3DDES>, 16, 24, 768,
                                         kTestVector3DDES);
  return &info;
}

TCipher_3DDES::TCipher_3DDES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_3DES(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_3DDES::Encode(void* block) {
  // The three passes run over two parts, with words 1 and 2 exchanged between passes.
  ThreePasses(static_cast<uint8_t*>(block), 2, Schedule(0), Schedule(1), Schedule(2));
}

void TCipher_3DDES::Decode(void* block) {
  ThreePasses(static_cast<uint8_t*>(block), 2, Schedule(3), Schedule(4), Schedule(5));
}

TCipherClass TCipher_3TDES::Class() {
  static constexpr TCipherClassInfo info("TCipher_3TDES", &TCipher_3DES::Class,
                                         &CreateCipher<TCipher_3TDES>, 24, 24, 768,
                                         kTestVector3TDES);
  return &info;
}

TCipher_3TDES::TCipher_3TDES(const std::string& password, std::shared_ptr<TProtection> protection)
    : TCipher_3DES(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_3TDES::Encode(void* block) {
  // The three passes run over three parts. Only words 1 and 2 are exchanged, so bytes 16-23 get
  // plain 3DES.
  ThreePasses(static_cast<uint8_t*>(block), 3, Schedule(0), Schedule(1), Schedule(2));
}

void TCipher_3TDES::Decode(void* block) {
  ThreePasses(static_cast<uint8_t*>(block), 3, Schedule(3), Schedule(4), Schedule(5));
}
