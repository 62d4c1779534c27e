/*
 * Compresses one 64-byte block into five 32-bit state words, for SHA (no rotation in the message
 * expansion) and for SHA-1. One portable template serves both, switched by its Rotate flag. SHA-1
 * also has a form built on the processor's SHA instructions. Compress1 chooses between the two
 * forms once per process, from the CPU feature check, and then calls the chosen one through a
 * function pointer. Both forms add their result back into the incoming state.
 */
#include "crypto/SHACompress.h"

#include <bit>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "crypto/CpuFeatures.h"

namespace sha {
namespace {

// Round constants of the four 20-step stages, in step order.
constexpr uint32_t kK0 = 0x5A827999u;
constexpr uint32_t kK1 = 0x6ED9EBA1u;
constexpr uint32_t kK2 = 0x8F1BBCDCu;
constexpr uint32_t kK3 = 0xCA62C1D6u;

// The portable compression; Rotate selects SHA-1's expansion W[t] = rotl(..., 1).
template <bool Rotate>
void CompressPortable(uint32_t* state, const uint8_t* block) {
  // Copying into a local array lets the block have any alignment, and the byte swap turns each
  // loaded word into the big-endian word the algorithm defines.
  uint32_t w[16];
  std::memcpy(w, block, 64);
  for (uint32_t& v : w) v = __builtin_bswap32(v);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  // w is a 16-word ring, in which slot t & 15 still holds W[t-16] until it is overwritten. Offsets
  // 13, 8 and 2 reach W[t-3], W[t-8] and W[t-14], so for t = 16 the expansion reads slots 13, 8, 2
  // and 0.
  auto expand = [&w](int t) {
    const uint32_t v = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
    w[t & 15] = Rotate ? std::rotl(v, 1) : v;
    return w[t & 15];
  };
  auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
    const uint32_t t = std::rotl(a, 5) + f + e + k + wt;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  };
#pragma GCC unroll 16
  // Steps 0-15 use the loaded words directly, so expansion starts at step 16 while the first
  // stage's function still applies.
  for (int t = 0; t < 16; ++t) step(d ^ (b & (c ^ d)), kK0, w[t]);
#pragma GCC unroll 4
  for (int t = 16; t < 20; ++t) step(d ^ (b & (c ^ d)), kK0, expand(t));
#pragma GCC unroll 20
  for (int t = 20; t < 40; ++t) step(b ^ c ^ d, kK1, expand(t));
#pragma GCC unroll 20
  for (int t = 40; t < 60; ++t) step((b & c) | (d & (b | c)), kK2, expand(t));
#pragma GCC unroll 20
  for (int t = 60; t < 80; ++t) step(b ^ c ^ d, kK3, expand(t));
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// SHA-1 with the processor's SHA extensions. The 80 rounds run as 20 groups of four; group G
// takes its message words from msg[G % 4], which the schedule instructions refill for later
// groups (sha1msg1 at groups 1-16, the xor at 2-17, sha1msg2 at 3-18).
#define SOWBROOK_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// cur alternates between the two E slots. e[other] keeps abcd from before this group's rounds, and
// the next group's sha1nexte derives its E from it. G / 5 picks the function and constant for
// groups 0-4, 5-9, 10-14 and 15-19.
template <int G>
SOWBROOK_SHA_TARGET inline void Sha1Group(__m128i& abcd, __m128i (&e)[2], __m128i (&msg)[4],
                                          const uint8_t* block, __m128i mask) {
  constexpr int cur = G & 1;
  constexpr int other = cur ^ 1;
  if constexpr (G < 4) {
    msg[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), mask);
  }
  if constexpr (G == 0)
    e[cur] = _mm_add_epi32(e[cur], msg[0]);
  else
    e[cur] = _mm_sha1nexte_epu32(e[cur], msg[G % 4]);
  e[other] = abcd;
  if constexpr (G >= 3 && G <= 18) msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], msg[G % 4]);
  abcd = _mm_sha1rnds4_epu32(abcd, e[cur], G / 5);
  if constexpr (G >= 1 && G <= 16) msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], msg[G % 4]);
  if constexpr (G >= 2 && G <= 17) msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], msg[G % 4]);
}

template <int... G>
SOWBROOK_SHA_TARGET inline void Sha1Groups(std::integer_sequence<int, G...>, __m128i& abcd,
                                           __m128i (&e)[2], __m128i (&msg)[4], const uint8_t* block,
                                           __m128i mask) {
  (Sha1Group<G>(abcd, e, msg, block, mask), ...);
}

SOWBROOK_SHA_TARGET void CompressSha1Extensions(uint32_t* state, const uint8_t* block) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // The shuffle puts the state into the lane order the SHA instructions use, with E alone in the
  // top lane of e[0]. The saved copies feed the final additions, and the same shuffle restores the
  // order on store.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e[2] = {_mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0), _mm_setzero_si128()};
  const __m128i abcdSave = abcd;
  const __m128i eSave = e[0];
  __m128i msg[4];
  Sha1Groups(std::make_integer_sequence<int, 20>(), abcd, e, msg, block, mask);
  // Group 19 is odd, so e[0] holds abcd from before the last rounds. sha1nexte turns it into E and
  // adds the saved E in one step.
  e[0] = _mm_sha1nexte_epu32(e[0], eSave);
  abcd = _mm_add_epi32(abcd, abcdSave);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e[0], 3));
}

#undef SOWBROOK_SHA_TARGET

bool HasShaExtensions() {
  const TCpuFeatures& f = CpuFeatures();
  return f.SSE41 && f.SSSE3 && f.SHA;
}

using CompressFn = void (*)(uint32_t*, const uint8_t*);

CompressFn SelectSha1() {
  return HasShaExtensions() ? &CompressSha1Extensions : &CompressPortable<true>;
}

}  // namespace

void Compress0(uint32_t* state, const uint8_t* block) { CompressPortable<false>(state, block); }

void Compress1(uint32_t* state, const uint8_t* block) {
  // Initialised on the first call only, so later calls skip the feature check.
  static const CompressFn compress = SelectSha1();
  compress(state, block);
}

void Compress1Portable(uint32_t* state, const uint8_t* block) { CompressPortable<true>(state, block); }

}  // namespace sha
