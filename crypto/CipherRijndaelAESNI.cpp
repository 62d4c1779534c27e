/*
 * Runs AES on the processor's AES instructions in four forms: each block by itself (ECB), one
 * chain of blocks encrypted or decrypted where each block is mixed with the 16-byte feedback
 * value, and several chains encrypted side by side. Each exported function turns the round count
 * into a template argument and calls that instance. The instance loads the round keys into
 * registers once and then works through the blocks or chains in groups of 8, 4, 2 and 1.
 * Decryption expects the key layout made by InverseKeys. The feedback buffer is read at the start
 * and written at the end, so one chain can be continued over several calls.
 */
#include "crypto/CipherRijndaelAESNI.h"

#include <emmintrin.h>
#include <wmmintrin.h>

namespace rijndael_aesni {
namespace {

// The target attribute lets only these functions use the AES intrinsics, so the rest of the
// program is compiled without them; per the header, the functions may be reached only on
// processors that have the instructions.
#define SOWBROOK_AES_TARGET __attribute__((target("aes")))

// Holds all round keys in registers; R = 10 gives 11 keys.
template <int R>
using TKeys = __m128i[R + 1];

// The load and store are unaligned, which is why blocks, keys and feedback may sit at any address.
SOWBROOK_AES_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SOWBROOK_AES_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int R>
SOWBROOK_AES_TARGET inline void LoadKeys(const uint8_t* keys, TKeys<R>& k) {
#pragma GCC unroll 15
  for (int i = 0; i <= R; ++i) k[i] = Load(keys + 16 * i);
}

// Rounds 1 to R-1 of N independent blocks, round by round so that the blocks' instructions
// overlap in the processor's AES units.
template <int R, int N, bool Inverse>
SOWBROOK_AES_TARGET inline void InnerRounds(const TKeys<R>& k, __m128i (&x)[N]) {
#pragma GCC unroll 14
  // Only rounds 1 to R-1 are here. Round 0 is the plain xor with k[0] done by each caller, and
  // round R must use the last-round instruction, which skips (Inv)MixColumns.
  for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
      if constexpr (Inverse)
        x[j] = _mm_aesdec_si128(x[j], k[r]);
      else
        x[j] = _mm_aesenc_si128(x[j], k[r]);
    }
  }
}

// N blocks each by itself, source -> dest (all loaded before any is stored).
template <int R, int N, bool Inverse>
SOWBROOK_AES_TARGET inline void CodeN(const TKeys<R>& k, const uint8_t* source, uint8_t* dest) {
  __m128i x[N];
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) x[j] = _mm_xor_si128(Load(source + 16 * j), k[0]);
  InnerRounds<R, N, Inverse>(k, x);
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    if constexpr (Inverse)
      Store(dest + 16 * j, _mm_aesdeclast_si128(x[j], k[R]));
    else
      Store(dest + 16 * j, _mm_aesenclast_si128(x[j], k[R]));
  }
}

template <int R, bool Inverse>
SOWBROOK_AES_TARGET void CodeBlocks(const uint8_t* keys, const uint8_t* source, uint8_t* dest,
                                    size_t blocks) {
  TKeys<R> k;
  LoadKeys<R>(keys, k);
  // The rest after the groups of eight is split by its binary digits, e.g. 13 blocks run as 8,
  // then 4, then 1.
  for (; blocks >= 8; blocks -= 8, source += 128, dest += 128)
    CodeN<R, 8, Inverse>(k, source, dest);
  if (blocks >= 4) {
    CodeN<R, 4, Inverse>(k, source, dest);
    blocks -= 4, source += 64, dest += 64;
  }
  if (blocks >= 2) {
    CodeN<R, 2, Inverse>(k, source, dest);
    blocks -= 2, source += 32, dest += 32;
  }
  if (blocks == 1) CodeN<R, 1, Inverse>(k, source, dest);
}

// Block after block (each input depends on the previous output). The next block's input
// (P ^ F, and the first round key) is xored into the last round key of the current block, so
// that the chain between two blocks holds only AES instructions; the output block is recovered
// beside the chain.
template <int R, bool Cts>
SOWBROOK_AES_TARGET void EncryptChainedR(const uint8_t* keys, const uint8_t* source, uint8_t* dest,
                                         size_t blocks, uint8_t* feedback) {
  // With no blocks, feedback is left as it was.
  if (blocks == 0) return;
  TKeys<R> k;
  LoadKeys<R>(keys, k);
  __m128i f = Load(feedback);
  // The first block's input already has the chaining value and the round-0 key xored in.
  __m128i x[1] = {_mm_xor_si128(_mm_xor_si128(Load(source), f), k[0])};
  for (;;) {
    InnerRounds<R, 1, false>(k, x);
    // The exit comes after the inner rounds, so the last block is finished below with the plain
    // last round key.
    if (--blocks == 0) break;
    source += 16;
    // CBC: next = P' ^ Q ^ k0; CTS: next = P' ^ (Q ^ F) ^ k0.
    __m128i m = _mm_xor_si128(Load(source), k[0]);
    if constexpr (Cts) m = _mm_xor_si128(m, f);
    // aesenclast(x, kR ^ m) equals Q ^ m, where Q is this block's ciphertext, and Q ^ m is exactly
    // the next block's round-1 input. In CTS mode f is still the feedback before this block's
    // update at this point, which is the value the next input needs.
    const __m128i next = _mm_aesenclast_si128(x[0], _mm_xor_si128(k[R], m));
    // Q is taken back out by removing m again; this is off the block-to-block path.
    const __m128i q = _mm_xor_si128(next, m);
    Store(dest, q);
    dest += 16;
    // CTS keeps a running xor of all ciphertexts: starting from F, after Q1 and Q2 it is F ^ Q1 ^
    // Q2. CBC keeps only the last ciphertext.
    f = Cts ? _mm_xor_si128(f, q) : q;
    x[0] = next;
  }
  const __m128i q = _mm_aesenclast_si128(x[0], k[R]);
  Store(dest, q);
  // Storing the final feedback lets the next call continue the same chain.
  Store(feedback, Cts ? _mm_xor_si128(f, q) : q);
}

// N blocks of the chained decryption: P = D(Q) ^ F, then F = Q ^ F (CTS) or F = Q. Every F is
// known from the ciphertext, so the N blocks run side by side; F is xored into the last round
// key.
template <int R, int N, bool Cts>
SOWBROOK_AES_TARGET inline void DecryptChainN(const TKeys<R>& k, const uint8_t* source,
                                              uint8_t* dest, __m128i& f) {
  __m128i q[N];
  __m128i x[N];
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    q[j] = Load(source + 16 * j);
    x[j] = _mm_xor_si128(q[j], k[0]);
  }
  InnerRounds<R, N, true>(k, x);
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) {
    // aesdeclast(x, kR ^ f) gives D(Q) ^ F in one instruction. f advances in block order, so block
    // j is combined with the chaining value left by block j-1.
    x[j] = _mm_aesdeclast_si128(x[j], _mm_xor_si128(k[R], f));
    f = Cts ? _mm_xor_si128(f, q[j]) : q[j];
  }
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) Store(dest + 16 * j, x[j]);
}

template <int R, bool Cts>
SOWBROOK_AES_TARGET void DecryptChainedR(const uint8_t* keys, const uint8_t* source, uint8_t* dest,
                                         size_t blocks, uint8_t* feedback) {
  TKeys<R> k;
  LoadKeys<R>(keys, k);
  __m128i f = Load(feedback);
  for (; blocks >= 8; blocks -= 8, source += 128, dest += 128)
    DecryptChainN<R, 8, Cts>(k, source, dest, f);
  if (blocks >= 4) {
    DecryptChainN<R, 4, Cts>(k, source, dest, f);
    blocks -= 4, source += 64, dest += 64;
  }
  if (blocks >= 2) {
    DecryptChainN<R, 2, Cts>(k, source, dest, f);
    blocks -= 2, source += 32, dest += 32;
  }
  if (blocks == 1) DecryptChainN<R, 1, Cts>(k, source, dest, f);
  // The updated chaining value is written back even when no block was processed.
  Store(feedback, f);
}

// N independent chains, block by block: every chain's next block waits only on its own, so
// the N chains' rounds overlap in the AES units.
template <int R, int N, bool Cts>
SOWBROOK_AES_TARGET void EncryptChainsN(const TKeys<R>& k, uint8_t* const* buffers, size_t blocks,
                                        uint8_t* const* feedbacks) {
  __m128i f[N];
  __m128i x[N];
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) f[j] = Load(feedbacks[j]);
  // Every buffer has the same number of blocks, and block t of each chain is at offset 16 * t. The
  // result overwrites the input in place.
  for (size_t t = 0; t < blocks; ++t) {
    const size_t at = 16 * t;
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) x[j] = _mm_xor_si128(_mm_xor_si128(Load(buffers[j] + at), f[j]), k[0]);
    InnerRounds<R, N, false>(k, x);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
      const __m128i q = _mm_aesenclast_si128(x[j], k[R]);
      Store(buffers[j] + at, q);
      f[j] = Cts ? _mm_xor_si128(f[j], q) : q;
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) Store(feedbacks[j], f[j]);
}

template <int R, bool Cts>
SOWBROOK_AES_TARGET void EncryptChainedManyR(const uint8_t* keys, uint8_t* const* buffers,
                                             size_t blocks, uint8_t* const* feedbacks,
                                             size_t count) {
  TKeys<R> k;
  LoadKeys<R>(keys, k);
  // Chains are taken in groups of 8, 4 and 2. For 7 buffers that is 4, then 2, then one last
  // chain.
  for (; count >= 8; count -= 8, buffers += 8, feedbacks += 8)
    EncryptChainsN<R, 8, Cts>(k, buffers, blocks, feedbacks);
  if (count >= 4) {
    EncryptChainsN<R, 4, Cts>(k, buffers, blocks, feedbacks);
    count -= 4, buffers += 4, feedbacks += 4;
  }
  if (count >= 2) {
    EncryptChainsN<R, 2, Cts>(k, buffers, blocks, feedbacks);
    count -= 2, buffers += 2, feedbacks += 2;
  }
  // A single remaining chain uses the one-chain loop, in place, with its shortened path between
  // blocks.
  if (count == 1) EncryptChainedR<R, Cts>(keys, buffers[0], buffers[0], blocks, feedbacks[0]);
}

}  // namespace

// dec[r] = enc[rounds - r]; every key except the first and last gets InvMixColumns. For 10 rounds:
// dec[0] = enc[10], dec[1] = imc(enc[9]), ..., dec[10] = enc[0].
SOWBROOK_AES_TARGET void InverseKeys(const uint8_t* enc, uint8_t* dec, int rounds) {
  for (int r = 0; r <= rounds; ++r) {
    __m128i key = Load(enc + 16 * (rounds - r));
    if (r != 0 && r != rounds) key = _mm_aesimc_si128(key);
    Store(dec + 16 * r, key);
  }
}

#undef SOWBROOK_AES_TARGET

void EncryptBlocks(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                   size_t blocks) {
  // Any round count other than 10 or 12 runs the 14-round code.
  if (rounds == 10) return CodeBlocks<10, false>(keys, source, dest, blocks);
  if (rounds == 12) return CodeBlocks<12, false>(keys, source, dest, blocks);
  CodeBlocks<14, false>(keys, source, dest, blocks);
}

void DecryptBlocks(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                   size_t blocks) {
  if (rounds == 10) return CodeBlocks<10, true>(keys, source, dest, blocks);
  if (rounds == 12) return CodeBlocks<12, true>(keys, source, dest, blocks);
  CodeBlocks<14, true>(keys, source, dest, blocks);
}

void EncryptChained(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                    size_t blocks, bool cts, uint8_t* feedback) {
  // A function pointer is picked from six instances. Round count and mode are template arguments,
  // so the block loop itself has no branches on them.
  auto run = cts ? (rounds == 10   ? &EncryptChainedR<10, true>
                    : rounds == 12 ? &EncryptChainedR<12, true>
                                   : &EncryptChainedR<14, true>)
                 : (rounds == 10   ? &EncryptChainedR<10, false>
                    : rounds == 12 ? &EncryptChainedR<12, false>
                                   : &EncryptChainedR<14, false>);
  run(keys, source, dest, blocks, feedback);
}

void DecryptChained(const uint8_t* keys, int rounds, const uint8_t* source, uint8_t* dest,
                    size_t blocks, bool cts, uint8_t* feedback) {
  auto run = cts ? (rounds == 10   ? &DecryptChainedR<10, true>
                    : rounds == 12 ? &DecryptChainedR<12, true>
                                   : &DecryptChainedR<14, true>)
                 : (rounds == 10   ? &DecryptChainedR<10, false>
                    : rounds == 12 ? &DecryptChainedR<12, false>
                                   : &DecryptChainedR<14, false>);
  run(keys, source, dest, blocks, feedback);
}

void EncryptChainedMany(const uint8_t* keys, int rounds, uint8_t* const* buffers, size_t blocks,
                        bool cts, uint8_t* const* feedbacks, size_t count) {
  auto run = cts ? (rounds == 10   ? &EncryptChainedManyR<10, true>
                    : rounds == 12 ? &EncryptChainedManyR<12, true>
                                   : &EncryptChainedManyR<14, true>)
                 : (rounds == 10   ? &EncryptChainedManyR<10, false>
                    : rounds == 12 ? &EncryptChainedManyR<12, false>
                                   : &EncryptChainedManyR<14, false>);
  run(keys, buffers, blocks, feedbacks, count);
}

}  // namespace rijndael_aesni
