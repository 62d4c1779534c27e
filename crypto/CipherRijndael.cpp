/*
 * Implements Rijndael with a 16-byte block and 128-, 192- or 256-bit keys, using either a portable
 * table-driven transform or the AES-instruction routines. UseAES is consulted on every call to
 * choose between them. Init expands the key into the Encrypt round keys and derives the
 * equivalent-inverse-cipher keys into Decrypt, both held in the 480-byte context. Init also sets
 * FRounds, which every transform reads. The portable path builds its S-boxes and combined round
 * tables at compile time from GF(2^8) arithmetic. The chained methods carry a 16-byte feedback
 * block across calls.
 */
#include "crypto/CipherRijndael.h"

#include <atomic>
#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"
#include "crypto/CipherRijndaelAESNI.h"
#include "crypto/CpuFeatures.h"

namespace {

// Room for up to 15 round keys per direction: 14 rounds plus the initial key.
struct alignas(16) TRijndaelContext {
  uint8_t Encrypt[15][16];
  uint8_t Decrypt[15][16];
};
// Ties the layout to the 480-byte context size given in Class().
static_assert(sizeof(TRijndaelContext) == 480);

// The tables of the round transformation, generated from GF(2^8) modulo x^8+x^4+x^3+x+1:
// S is the inverse followed by the standard's affine map; T[0][x] is the MixColumns column of
// S[x] (02 S, S, S, 03 S), Ti[0][x] the InvMixColumns column of Si[x] (0E, 09, 0D, 0B), both as
// little-endian column words (row 0 in the low byte); T[n] and Ti[n] are those rotated left by
// 8n bits (the column of a byte in row n).
struct TAESTables {
  uint8_t S[256];
  uint8_t Si[256];
  // Indexed by the input byte value; T[n] serves a byte in row n, and likewise Ti[n].
  uint32_t T[4][256];
  uint32_t Ti[4][256];
};

// Multiplies by x. When the top bit is set, the shifted-out x^8 is reduced by XOR with 0x1B; for
// example 0x80 becomes 0x1B.
constexpr uint8_t XTime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication. Example: GMul(3, 3) XORs 3 and XTime(3) = 6, giving 5.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// Row 0 goes in the low byte, matching the little-endian column loads of the block.
constexpr uint32_t Column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
  return uint32_t{r0} | (uint32_t{r1} << 8) | (uint32_t{r2} << 16) | (uint32_t{r3} << 24);
}

// n == 0 is handled separately because a shift by 32 bits would be undefined.
constexpr uint32_t RotL8(uint32_t x, int n) {
  return n == 0 ? x : (x << (8 * n)) | (x >> (32 - 8 * n));
}

constexpr TAESTables MakeTables() {
  TAESTables t{};
  // exp/log over the generator 3.
  uint8_t exp[256] = {};
  uint8_t log[256] = {};
  uint8_t x = 1;
  // x ^ XTime(x) multiplies by 3, a generator, so the 255 steps visit every nonzero byte once and
  // fill log for all of them.
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ XTime(x));
  }
  for (int i = 0; i < 256; ++i) {
    // The inverse is 3^(255 - log i). For i = 1, log is 0 and exp[0] = 1. Zero has no inverse and
    // maps to 0.
    const uint8_t inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
    uint8_t s = inv;
    // The affine map XORs the inverse with its four left rotations by 1 to 4 bits, then with 0x63.
    for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>((inv << k) | (inv >> (8 - k)));
    s ^= 0x63;
    t.S[i] = s;
    // Si is filled as the inverse permutation of S as it is built.
    t.Si[s] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = t.S[i];
    const uint8_t si = t.Si[i];
    // The MixColumns column of S[x], rows 02·S, S, S, 03·S; inv holds the InvMixColumns column of
    // Si[x].
    const uint32_t col = Column(GMul(s, 2), s, s, GMul(s, 3));
    const uint32_t inv = Column(GMul(si, 14), GMul(si, 9), GMul(si, 13), GMul(si, 11));
    for (int n = 0; n < 4; ++n) {
      t.T[n][i] = RotL8(col, n);
      t.Ti[n][i] = RotL8(inv, n);
    }
  }
  return t;
}

// Computed at compile time, so the tables are ready before any object exists.
constexpr TAESTables kT = MakeTables();

// The self-test output of TCipher_Rijndael (TCipherClassInfo::SelfTest).
const uint8_t kTestVector[32] = {
    0x0E, 0x0C, 0x6D, 0xC7, 0x64, 0xE2, 0x7B, 0x48, 0xA2, 0xE2, 0x8C, 0x4E, 0xBA, 0xA0, 0x5A, 0x3F,
    0x44, 0xD2, 0x5F, 0xBB, 0x6A, 0xD1, 0x93, 0xF9, 0x4E, 0x46, 0xE5, 0x9E, 0x65, 0xB8, 0xFF, 0xE6};

// Whether the objects may use the AES instructions (AllowAESInstructions).
std::atomic<bool> gAESAllowed{true};

bool UseAES() {
  // The CPU is queried once. The allow flag is reread on every call, so AllowAESInstructions takes
  // effect at the next call.
  static const bool has = CpuFeatures().AES;
  return has && gAESAllowed.load(std::memory_order_relaxed);
}

// ---- key schedule (FIPS 197 section 5.2, words as big-endian column words) --------------------

uint32_t SubWord(uint32_t w) {
  return (uint32_t{kT.S[w >> 24]} << 24) | (uint32_t{kT.S[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{kT.S[(w >> 8) & 0xFF]} << 8) | kT.S[w & 0xFF];
}

void ExpandKey(const uint8_t key[32], int nk, int rounds, uint8_t (&keys)[15][16]) {
  // 60 words is 4 x 15, the most any key size needs.
  uint32_t w[60];
  // Example: a 128-bit key has nk 4 and 10 rounds, giving 44 words.
  const int total = 4 * (rounds + 1);
  for (int i = 0; i < nk; ++i) w[i] = LoadBE32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      // Every nk-th word gets RotWord, SubWord and the round constant. The words are big-endian,
      // so the constant goes in the top byte, which is the first key byte.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      // The constant doubles in GF(2^8): 1, 2, 4, ..., 0x80, then 0x1B, 0x36.
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  // Round key r is words 4r to 4r+3, stored back as bytes in key order.
  for (int i = 0; i < total; ++i) StoreBE32(&keys[i / 4][4 * (i % 4)], w[i]);
  WipeMemory(w, sizeof w);
}

// The equivalent inverse cipher's keys: reversed, InvMixColumns on the inner ones.
void InverseKeys(const uint8_t (&enc)[15][16], int rounds, uint8_t (&dec)[15][16]) {
  // Decryption round r uses encryption key rounds - r. This lets the inverse transform keep the
  // forward round structure with the Ti tables.
  for (int r = 0; r <= rounds; ++r) {
    const uint8_t* k = enc[rounds - r];
    for (int c = 0; c < 16; c += 4) {
      const uint8_t* a = k + c;
      uint8_t* d = dec[r] + c;
      // The first and last keys are used outside MixColumns, so they are copied unchanged.
      if (r == 0 || r == rounds) {
        std::memcpy(d, a, 4);
        continue;
      }
      // InvMixColumns on one 4-byte column: row i is 0E·a[i] ^ 0B·a[i+1] ^ 0D·a[i+2] ^ 09·a[i+3],
      // indices mod 4.
      for (int i = 0; i < 4; ++i)
        d[i] = GMul(a[i], 14) ^ GMul(a[(i + 1) & 3], 11) ^ GMul(a[(i + 2) & 3], 13) ^
               GMul(a[(i + 3) & 3], 9);
    }
  }
}

// ---- the portable block transform -------------------------------------------------------------
//
// A block is four little-endian column words. The inverse cipher reads its columns in the
// opposite direction (ShiftRows vs InvShiftRows): column j of the result takes row n from column
// j + n (forward) or j - n (inverse).

template <bool Inverse>
constexpr int Source(int j, int n) {
  // Example for j = 1, n = 3: forward gives column (1+3)&3 = 0, inverse gives (1+1)&3 = 2.
  return (j + (Inverse ? 4 - n : n)) & 3;
}

// Row n of a column word.
inline uint32_t Byte(uint32_t w, int n) { return (w >> (8 * n)) & 0xFF; }

// One inner round (SubBytes, ShiftRows, MixColumns, AddRoundKey or their inverses) on one block.
template <bool Inverse>
inline void Round(uint32_t (&s)[4], const uint8_t* key) {
  // Each T[n] lookup does SubBytes and MixColumns for one byte at once. XORing the four lookups
  // gives the mixed column.
  const auto& T = Inverse ? kT.Ti : kT.T;
  uint32_t t[4];
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j)
    t[j] = T[0][Byte(s[Source<Inverse>(j, 0)], 0)] ^ T[1][Byte(s[Source<Inverse>(j, 1)], 1)] ^
           T[2][Byte(s[Source<Inverse>(j, 2)], 2)] ^ T[3][Byte(s[Source<Inverse>(j, 3)], 3)] ^
           LoadLE32(key + 4 * j);
#pragma GCC unroll 4
  // All four new columns are computed from the old state before any is written back.
  for (int j = 0; j < 4; ++j) s[j] = t[j];
}

// The last round (no MixColumns).
template <bool Inverse>
inline void LastRound(uint32_t (&s)[4], const uint8_t* key) {
  // SubBytes and ShiftRows only; Column packs the four substituted bytes back into a word.
  const uint8_t* S = Inverse ? kT.Si : kT.S;
  uint32_t t[4];
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j)
    t[j] = Column(S[Byte(s[Source<Inverse>(j, 0)], 0)], S[Byte(s[Source<Inverse>(j, 1)], 1)],
                  S[Byte(s[Source<Inverse>(j, 2)], 2)], S[Byte(s[Source<Inverse>(j, 3)], 3)]) ^
           LoadLE32(key + 4 * j);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) s[j] = t[j];
}

// N independent blocks, round by round (their table look-ups overlap). Rounds is 10, 12 or 14
// (a constant, so that the round loop unrolls); keys are the Rounds + 1 round keys of the
// direction.
template <int Rounds, bool Inverse, int N>
inline void CipherBlocks(const uint8_t (&keys)[15][16], uint32_t (&s)[N][4]) {
#pragma GCC unroll 4
  // Initial AddRoundKey with key 0. Inner rounds use keys 1 to Rounds-1, and the last round uses
  // key Rounds.
  for (int b = 0; b < N; ++b)
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) s[b][j] ^= LoadLE32(keys[0] + 4 * j);
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r)
#pragma GCC unroll 4
    for (int b = 0; b < N; ++b) Round<Inverse>(s[b], keys[r]);
#pragma GCC unroll 4
  for (int b = 0; b < N; ++b) LastRound<Inverse>(s[b], keys[Rounds]);
}

inline void LoadBlock(const uint8_t* p, uint32_t (&w)[4]) {
  for (int i = 0; i < 4; ++i) w[i] = LoadLE32(p + 4 * i);
}

inline void StoreBlock(uint8_t* p, const uint32_t (&w)[4]) {
  for (int i = 0; i < 4; ++i) StoreLE32(p + 4 * i, w[i]);
}

// Calls body.template operator()<Rounds>() with the round count as a constant.
template <class Body>
inline void WithRounds(int rounds, Body&& body) {
  // Any value other than 10 or 12 runs 14 rounds; Init sets FRounds only to 10, 12 or 14.
  if (rounds == 10)
    body.template operator()<10>();
  else if (rounds == 12)
    body.template operator()<12>();
  else
    body.template operator()<14>();
}

// Each block by itself, two at a time.
template <bool Inverse>
void PortableBlocks(const uint8_t (&keys)[15][16], int rounds, const uint8_t* source,
                    uint8_t* dest, int32_t blocks) {
  // Blocks go in pairs with one single block at the end. Example: 5 blocks run as two pairs and
  // then one. A count of 0 or below processes nothing.
  WithRounds(rounds, [&]<int R>() {
    int32_t n = 0;
    for (; n + 2 <= blocks; n += 2, source += 32, dest += 32) {
      uint32_t s[2][4];
      // Each block is fully loaded before it is stored, so source may equal dest, as in Encode and
      // Decode.
      LoadBlock(source, s[0]);
      LoadBlock(source + 16, s[1]);
      CipherBlocks<R, Inverse, 2>(keys, s);
      StoreBlock(dest, s[0]);
      StoreBlock(dest + 16, s[1]);
    }
    if (n < blocks) {
      uint32_t s[1][4];
      LoadBlock(source, s[0]);
      CipherBlocks<R, Inverse, 1>(keys, s);
      StoreBlock(dest, s[0]);
    }
  });
}

}  // namespace

TCipherClass TCipher_Rijndael::Class() {
  static constexpr TCipherClassInfo info("TCipher_Rijndael", &TCipher::Class,
                                         &CreateCipher<TCipher_Rijndael>, 16, 32, 480, kTestVector);
  return &info;
}

// Reports the CPU only; UsesAESInstructions also takes AllowAESInstructions into account.
bool TCipher_Rijndael::HasAESInstructions() { return CpuFeatures().AES; }

void TCipher_Rijndael::AllowAESInstructions(bool allow) {
  // Affects every object, including ones created earlier, from their next call on.
  gAESAllowed.store(allow, std::memory_order_relaxed);
}

bool TCipher_Rijndael::UsesAESInstructions() { return UseAES(); }

TCipher_Rijndael::TCipher_Rijndael(const std::string& password,
                                   std::shared_ptr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_Rijndael::Init(const void* key, int32_t size, const void* vector) {
  InitBegin(size);
  // Zero-initialized so that a short key is padded with zero bytes.
  uint8_t k[32] = {};
  if (size > 0) std::memcpy(k, key, static_cast<size_t>(size));
  int nk;
  // Example: size 20 gives nk 6 and 12 rounds, with key bytes 20-23 left at zero.
  if (size <= 16) {
    nk = 4;
    FRounds = 10;
  } else if (size <= 24) {
    nk = 6;
    FRounds = 12;
  } else {
    nk = 8;
    FRounds = 14;
  }
  TRijndaelContext* c = Context<TRijndaelContext>();
  ExpandKey(k, nk, FRounds, c->Encrypt);
  // The decryption keys come from the AES-instruction helper or from the portable InverseKeys,
  // depending on UseAES at the time of Init.
  if (UseAES())
    rijndael_aesni::InverseKeys(c->Encrypt[0], c->Decrypt[0], FRounds);
  else
    InverseKeys(c->Encrypt, FRounds, c->Decrypt);
  WipeMemory(k, sizeof k);
  InitEnd(vector);
}

void TCipher_Rijndael::Encode(void* block) {
  // Runs in place: source and dest are the same block.
  EncodeBlocks(static_cast<const uint8_t*>(block), static_cast<uint8_t*>(block), 1);
}

void TCipher_Rijndael::Decode(void* block) {
  DecodeBlocks(static_cast<const uint8_t*>(block), static_cast<uint8_t*>(block), 1);
}

void TCipher_Rijndael::EncodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) {
  const auto& keys = Context<TRijndaelContext>()->Encrypt;
  if (UseAES())
    rijndael_aesni::EncryptBlocks(keys[0], FRounds, source, dest, static_cast<size_t>(blocks));
  else
    PortableBlocks<false>(keys, FRounds, source, dest, blocks);
}

void TCipher_Rijndael::DecodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) {
  const auto& keys = Context<TRijndaelContext>()->Decrypt;
  if (UseAES())
    rijndael_aesni::DecryptBlocks(keys[0], FRounds, source, dest, static_cast<size_t>(blocks));
  else
    PortableBlocks<true>(keys, FRounds, source, dest, blocks);
}

void TCipher_Rijndael::EncodeChainedMany(uint8_t* const* buffers, int32_t blocks, bool cts,
                                         uint8_t* const* feedbacks, int32_t count) {
  // Without the AES instructions, the base class's handling of several buffers is used.
  if (!UseAES()) {
    TCipher::EncodeChainedMany(buffers, blocks, cts, feedbacks, count);
    return;
  }
  rijndael_aesni::EncryptChainedMany(Context<TRijndaelContext>()->Encrypt[0], FRounds, buffers,
                                     static_cast<size_t>(blocks), cts, feedbacks,
                                     static_cast<size_t>(count));
}

void TCipher_Rijndael::EncodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks,
                                     bool cts, uint8_t* feedback) {
  const auto& keys = Context<TRijndaelContext>()->Encrypt;
  if (UseAES()) {
    rijndael_aesni::EncryptChained(keys[0], FRounds, source, dest, static_cast<size_t>(blocks),
                                   cts, feedback);
    return;
  }
  // f holds the feedback across blocks.
  uint32_t f[4];
  LoadBlock(feedback, f);
  WithRounds(FRounds, [&]<int R>() {
    for (int32_t n = 0; n < blocks; ++n, source += 16, dest += 16) {
      uint32_t s[1][4];
      LoadBlock(source, s[0]);
      // Each block is XORed with the feedback, enciphered and stored. The new feedback is the
      // ciphertext, or with cts the old feedback XOR the ciphertext.
      for (int i = 0; i < 4; ++i) s[0][i] ^= f[i];
      CipherBlocks<R, false, 1>(keys, s);
      StoreBlock(dest, s[0]);
      for (int i = 0; i < 4; ++i) f[i] = cts ? f[i] ^ s[0][i] : s[0][i];
    }
  });
  // Writes the feedback back so the next call continues the same chain.
  StoreBlock(feedback, f);
}

void TCipher_Rijndael::DecodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks,
                                     bool cts, uint8_t* feedback) {
  const auto& keys = Context<TRijndaelContext>()->Decrypt;
  if (UseAES()) {
    rijndael_aesni::DecryptChained(keys[0], FRounds, source, dest, static_cast<size_t>(blocks),
                                   cts, feedback);
    return;
  }
  uint32_t f[4];
  LoadBlock(feedback, f);
  WithRounds(FRounds, [&]<int R>() {
    for (int32_t n = 0; n < blocks; ++n, source += 16, dest += 16) {
      // q keeps the ciphertext because s is overwritten by the decryption, and the feedback update
      // still needs the ciphertext.
      uint32_t q[4];
      LoadBlock(source, q);
      uint32_t s[1][4] = {{q[0], q[1], q[2], q[3]}};
      CipherBlocks<R, true, 1>(keys, s);
      for (int i = 0; i < 4; ++i) {
        // XORing with the old f comes before f is updated. f then follows the same rule as in
        // encoding, so both sides hold equal feedback.
        s[0][i] ^= f[i];
        f[i] = cts ? f[i] ^ q[i] : q[i];
      }
      StoreBlock(dest, s[0]);
    }
  });
  StoreBlock(feedback, f);
}
