#include "crypto/CipherRijndael.h"

#include <array>
#include <cstring>

#include "crypto/BitOps.h"
#include "crypto/Buffers.h"

namespace {

struct TRijndaelContext {
  uint32_t Encrypt[60];
  uint32_t Decrypt[60];
};
static_assert(sizeof(TRijndaelContext) == 480);

// The tables of the round transformation, generated from GF(2^8) modulo x^8+x^4+x^3+x+1:
// S is the inverse followed by the standard's affine map; Te[0][x] is the MixColumns column of
// S[x] (02 S, S, S, 03 S from the high byte down), Td[0][x] the InvMixColumns column of Si[x]
// (0E, 09, 0D, 0B); Te[n] and Td[n] are those rotated right by 8n bits.
struct TAESTables {
  uint8_t S[256];
  uint8_t Si[256];
  uint32_t Te[4][256];
  uint32_t Td[4][256];
};

constexpr uint8_t XTime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t GMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint32_t RotR8(uint32_t x, int n) {
  return n == 0 ? x : (x >> (8 * n)) | (x << (32 - 8 * n));
}

constexpr TAESTables MakeTables() {
  TAESTables t{};
  // exp/log over the generator 3.
  uint8_t exp[256] = {};
  uint8_t log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ XTime(x));
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
    uint8_t s = inv;
    for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>((inv << k) | (inv >> (8 - k)));
    s ^= 0x63;
    t.S[i] = s;
    t.Si[s] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = t.S[i];
    const uint32_t te = (uint32_t{GMul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) |
                        GMul(s, 3);
    const uint8_t si = t.Si[i];
    const uint32_t td = (uint32_t{GMul(si, 14)} << 24) | (uint32_t{GMul(si, 9)} << 16) |
                        (uint32_t{GMul(si, 13)} << 8) | GMul(si, 11);
    for (int n = 0; n < 4; ++n) {
      t.Te[n][i] = RotR8(te, n);
      t.Td[n][i] = RotR8(td, n);
    }
  }
  return t;
}

constexpr TAESTables kT = MakeTables();

// The self-test output of TCipher_Rijndael (TCipherClassInfo::SelfTest).
const uint8_t kTestVector[32] = {
    0x0E, 0x0C, 0x6D, 0xC7, 0x64, 0xE2, 0x7B, 0x48, 0xA2, 0xE2, 0x8C, 0x4E, 0xBA, 0xA0, 0x5A, 0x3F,
    0x44, 0xD2, 0x5F, 0xBB, 0x6A, 0xD1, 0x93, 0xF9, 0x4E, 0x46, 0xE5, 0x9E, 0x65, 0xB8, 0xFF, 0xE6};

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{kT.S[w >> 24]} << 24) | (uint32_t{kT.S[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{kT.S[(w >> 8) & 0xFF]} << 8) | kT.S[w & 0xFF];
}

inline uint32_t InvMixColumn(uint32_t w) {
  return kT.Td[0][kT.S[w >> 24]] ^ kT.Td[1][kT.S[(w >> 16) & 0xFF]] ^
         kT.Td[2][kT.S[(w >> 8) & 0xFF]] ^ kT.Td[3][kT.S[w & 0xFF]];
}

void ExpandKey(const uint8_t key[32], int nk, int rounds, TRijndaelContext& c) {
  uint32_t* w = c.Encrypt;
  const int total = 4 * (rounds + 1);
  for (int i = 0; i < nk; ++i) w[i] = LoadBE32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner ones.
  uint32_t* d = c.Decrypt;
  for (int r = 0; r <= rounds; ++r) {
    for (int j = 0; j < 4; ++j) {
      const uint32_t k = w[4 * (rounds - r) + j];
      d[4 * r + j] = (r == 0 || r == rounds) ? k : InvMixColumn(k);
    }
  }
}

}  // namespace

TCipherClass TCipher_Rijndael::Class() {
  static constexpr TCipherClassInfo info("TCipher_Rijndael", &TCipher::Class,
                                         &CreateCipher<TCipher_Rijndael>, 16, 32, 480, kTestVector);
  return &info;
}

TCipher_Rijndael::TCipher_Rijndael(const std::string& password,
                                   std::shared_ptr<TProtection> protection)
    : TCipher(Class(), std::move(protection)) {
  InitFromPassword(password);
}

void TCipher_Rijndael::Init(const void* key, int32_t size, const void* vector) {
  InitBegin(size);
  uint8_t k[32] = {};
  if (size > 0) std::memcpy(k, key, static_cast<size_t>(size));
  int nk;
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
  ExpandKey(k, nk, FRounds, *Context<TRijndaelContext>());
  WipeMemory(k, sizeof k);
  InitEnd(vector);
}

namespace {

// One block as four big-endian column words, in place; Rounds is 10, 12 or 14 (a constant, so
// that the round loop unrolls).
template <int Rounds>
inline void EncryptWords(const uint32_t* rk, uint32_t (&w)[4]) {
  const auto& Te = kT.Te;
  uint32_t s0 = w[0] ^ rk[0];
  uint32_t s1 = w[1] ^ rk[1];
  uint32_t s2 = w[2] ^ rk[2];
  uint32_t s3 = w[3] ^ rk[3];
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
    rk += 4;
    const uint32_t t0 = Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xFF] ^ Te[2][(s2 >> 8) & 0xFF] ^
                        Te[3][s3 & 0xFF] ^ rk[0];
    const uint32_t t1 = Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xFF] ^ Te[2][(s3 >> 8) & 0xFF] ^
                        Te[3][s0 & 0xFF] ^ rk[1];
    const uint32_t t2 = Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xFF] ^ Te[2][(s0 >> 8) & 0xFF] ^
                        Te[3][s1 & 0xFF] ^ rk[2];
    const uint32_t t3 = Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xFF] ^ Te[2][(s1 >> 8) & 0xFF] ^
                        Te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* S = kT.S;
  auto last = [S](uint32_t a, uint32_t b1, uint32_t c, uint32_t d) {
    return (uint32_t{S[a >> 24]} << 24) | (uint32_t{S[(b1 >> 16) & 0xFF]} << 16) |
           (uint32_t{S[(c >> 8) & 0xFF]} << 8) | S[d & 0xFF];
  };
  w[0] = last(s0, s1, s2, s3) ^ rk[0];
  w[1] = last(s1, s2, s3, s0) ^ rk[1];
  w[2] = last(s2, s3, s0, s1) ^ rk[2];
  w[3] = last(s3, s0, s1, s2) ^ rk[3];
}

// Two independent blocks at once (cmECB): the two round chains interleave.
template <int Rounds>
inline void EncryptWords2(const uint32_t* rk, uint32_t (&a)[4], uint32_t (&b)[4]) {
  const auto& Te = kT.Te;
  uint32_t a0 = a[0] ^ rk[0], a1 = a[1] ^ rk[1], a2 = a[2] ^ rk[2], a3 = a[3] ^ rk[3];
  uint32_t b0 = b[0] ^ rk[0], b1 = b[1] ^ rk[1], b2 = b[2] ^ rk[2], b3 = b[3] ^ rk[3];
  auto round = [&](uint32_t& s0, uint32_t& s1, uint32_t& s2, uint32_t& s3, const uint32_t* k) {
    const uint32_t t0 = Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xFF] ^ Te[2][(s2 >> 8) & 0xFF] ^
                        Te[3][s3 & 0xFF] ^ k[0];
    const uint32_t t1 = Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xFF] ^ Te[2][(s3 >> 8) & 0xFF] ^
                        Te[3][s0 & 0xFF] ^ k[1];
    const uint32_t t2 = Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xFF] ^ Te[2][(s0 >> 8) & 0xFF] ^
                        Te[3][s1 & 0xFF] ^ k[2];
    const uint32_t t3 = Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xFF] ^ Te[2][(s1 >> 8) & 0xFF] ^
                        Te[3][s2 & 0xFF] ^ k[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  };
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
    round(a0, a1, a2, a3, rk + 4 * r);
    round(b0, b1, b2, b3, rk + 4 * r);
  }
  const uint32_t* k = rk + 4 * Rounds;
  const uint8_t* S = kT.S;
  auto last = [S](uint32_t p, uint32_t q, uint32_t r, uint32_t t) {
    return (uint32_t{S[p >> 24]} << 24) | (uint32_t{S[(q >> 16) & 0xFF]} << 16) |
           (uint32_t{S[(r >> 8) & 0xFF]} << 8) | S[t & 0xFF];
  };
  a[0] = last(a0, a1, a2, a3) ^ k[0];
  a[1] = last(a1, a2, a3, a0) ^ k[1];
  a[2] = last(a2, a3, a0, a1) ^ k[2];
  a[3] = last(a3, a0, a1, a2) ^ k[3];
  b[0] = last(b0, b1, b2, b3) ^ k[0];
  b[1] = last(b1, b2, b3, b0) ^ k[1];
  b[2] = last(b2, b3, b0, b1) ^ k[2];
  b[3] = last(b3, b0, b1, b2) ^ k[3];
}

template <int Rounds>
inline void DecryptWords(const uint32_t* rk, uint32_t (&w)[4]) {
  const auto& Td = kT.Td;
  uint32_t s0 = w[0] ^ rk[0];
  uint32_t s1 = w[1] ^ rk[1];
  uint32_t s2 = w[2] ^ rk[2];
  uint32_t s3 = w[3] ^ rk[3];
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
    rk += 4;
    const uint32_t t0 = Td[0][s0 >> 24] ^ Td[1][(s3 >> 16) & 0xFF] ^ Td[2][(s2 >> 8) & 0xFF] ^
                        Td[3][s1 & 0xFF] ^ rk[0];
    const uint32_t t1 = Td[0][s1 >> 24] ^ Td[1][(s0 >> 16) & 0xFF] ^ Td[2][(s3 >> 8) & 0xFF] ^
                        Td[3][s2 & 0xFF] ^ rk[1];
    const uint32_t t2 = Td[0][s2 >> 24] ^ Td[1][(s1 >> 16) & 0xFF] ^ Td[2][(s0 >> 8) & 0xFF] ^
                        Td[3][s3 & 0xFF] ^ rk[2];
    const uint32_t t3 = Td[0][s3 >> 24] ^ Td[1][(s2 >> 16) & 0xFF] ^ Td[2][(s1 >> 8) & 0xFF] ^
                        Td[3][s0 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* Si = kT.Si;
  auto last = [Si](uint32_t a, uint32_t b1, uint32_t c, uint32_t d) {
    return (uint32_t{Si[a >> 24]} << 24) | (uint32_t{Si[(b1 >> 16) & 0xFF]} << 16) |
           (uint32_t{Si[(c >> 8) & 0xFF]} << 8) | Si[d & 0xFF];
  };
  w[0] = last(s0, s3, s2, s1) ^ rk[0];
  w[1] = last(s1, s0, s3, s2) ^ rk[1];
  w[2] = last(s2, s1, s0, s3) ^ rk[2];
  w[3] = last(s3, s2, s1, s0) ^ rk[3];
}

inline void LoadBlock(const uint8_t* p, uint32_t (&w)[4]) {
  for (int i = 0; i < 4; ++i) w[i] = LoadBE32(p + 4 * i);
}

inline void StoreBlock(uint8_t* p, const uint32_t (&w)[4]) {
  for (int i = 0; i < 4; ++i) StoreBE32(p + 4 * i, w[i]);
}

// Calls body.template operator()<Rounds>() with the round count as a constant.
template <class Body>
inline void WithRounds(int rounds, Body&& body) {
  if (rounds == 10)
    body.template operator()<10>();
  else if (rounds == 12)
    body.template operator()<12>();
  else
    body.template operator()<14>();
}

}  // namespace

void TCipher_Rijndael::Encode(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  uint32_t w[4];
  LoadBlock(b, w);
  const uint32_t* rk = Context<TRijndaelContext>()->Encrypt;
  WithRounds(FRounds, [&]<int R>() { EncryptWords<R>(rk, w); });
  StoreBlock(b, w);
}

void TCipher_Rijndael::Decode(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  uint32_t w[4];
  LoadBlock(b, w);
  const uint32_t* rk = Context<TRijndaelContext>()->Decrypt;
  WithRounds(FRounds, [&]<int R>() { DecryptWords<R>(rk, w); });
  StoreBlock(b, w);
}

void TCipher_Rijndael::EncodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) {
  const uint32_t* rk = Context<TRijndaelContext>()->Encrypt;
  WithRounds(FRounds, [&]<int R>() {
    int32_t n = 0;
    for (; n + 2 <= blocks; n += 2, source += 32, dest += 32) {
      uint32_t a[4];
      uint32_t b[4];
      LoadBlock(source, a);
      LoadBlock(source + 16, b);
      EncryptWords2<R>(rk, a, b);
      StoreBlock(dest, a);
      StoreBlock(dest + 16, b);
    }
    if (n < blocks) {
      uint32_t w[4];
      LoadBlock(source, w);
      EncryptWords<R>(rk, w);
      StoreBlock(dest, w);
    }
  });
}

void TCipher_Rijndael::DecodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) {
  const uint32_t* rk = Context<TRijndaelContext>()->Decrypt;
  WithRounds(FRounds, [&]<int R>() {
    for (int32_t n = 0; n < blocks; ++n, source += 16, dest += 16) {
      uint32_t w[4];
      LoadBlock(source, w);
      DecryptWords<R>(rk, w);
      StoreBlock(dest, w);
    }
  });
}

void TCipher_Rijndael::EncodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks,
                                     bool cts, uint8_t* feedback) {
  const uint32_t* rk = Context<TRijndaelContext>()->Encrypt;
  uint32_t f[4];
  LoadBlock(feedback, f);
  WithRounds(FRounds, [&]<int R>() {
    for (int32_t n = 0; n < blocks; ++n, source += 16, dest += 16) {
      uint32_t w[4];
      LoadBlock(source, w);
      for (int i = 0; i < 4; ++i) w[i] ^= f[i];
      EncryptWords<R>(rk, w);
      StoreBlock(dest, w);
      for (int i = 0; i < 4; ++i) f[i] = cts ? f[i] ^ w[i] : w[i];
    }
  });
  StoreBlock(feedback, f);
}

void TCipher_Rijndael::DecodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks,
                                     bool cts, uint8_t* feedback) {
  const uint32_t* rk = Context<TRijndaelContext>()->Decrypt;
  uint32_t f[4];
  LoadBlock(feedback, f);
  WithRounds(FRounds, [&]<int R>() {
    for (int32_t n = 0; n < blocks; ++n, source += 16, dest += 16) {
      uint32_t q[4];
      LoadBlock(source, q);
      uint32_t w[4] = {q[0], q[1], q[2], q[3]};
      DecryptWords<R>(rk, w);
      for (int i = 0; i < 4; ++i) {
        w[i] ^= f[i];
        f[i] = cts ? f[i] ^ q[i] : q[i];
      }
      StoreBlock(dest, w);
    }
  });
  StoreBlock(feedback, f);
}
