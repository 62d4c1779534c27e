/*
 * Builds two fixed permutations of the base set from one seeded generator, source first and target
 * second, and encodes text by mapping each character through them with a shift that grows by
 * position.
 */
#include "app/password/Codec.h"

#include "app/password/PasswordConstants.h"
#include "app/password/Prng.h"

namespace {

std::string Shuffle(std::string text, TPrng& generator) {
  std::string shuffled;
  shuffled.reserve(text.size());
  while (!text.empty()) {
    const auto position =
        static_cast<size_t>(generator.RandomInt(1, static_cast<int32_t>(text.size())));
    // RandomInt's range is 1-based, hence the position - 1 when indexing and erasing.
    shuffled += text[position - 1];
    text.erase(position - 1, 1);
  }
  return shuffled;
}

}  // namespace

// The alphabets are shuffled from this exact order, so any change to it changes the encoded text
// and the password.
std::string CodecBaseSet() {
  std::string set;
  set.reserve(kBaseSetLength);
  for (char c = 'A'; c <= 'Z'; ++c) set += c;
  for (char c = 'a'; c <= 'z'; ++c) set += c;
  for (char c = '0'; c <= '9'; ++c) set += c;
  set += kBaseSetPunctuation;
  return set;
}

TCodecAlphabets BuildCodecAlphabets(int32_t seedIJ, int32_t seedKL) {
  TPrng generator(seedIJ, seedKL);
  TCodecAlphabets alphabets;
  alphabets.Source = Shuffle(CodecBaseSet(), generator);
  alphabets.Target = Shuffle(CodecBaseSet(), generator);
  return alphabets;
}

const TCodecAlphabets& CodecAlphabets() {
  static const TCodecAlphabets alphabets = BuildCodecAlphabets(kAlphabetSeedIJ, kAlphabetSeedKL);
  return alphabets;
}

void InitCodec() {
  (void)CodecAlphabets();
}

std::string EncodeText(std::string_view text) {
  return EncodeText(text, CodecAlphabets());
}

std::string EncodeText(std::string_view text, const TCodecAlphabets& alphabets) {
  const size_t length = alphabets.Target.size();
  std::string encoded;
  encoded.reserve(text.size());
  for (size_t p = 1; p <= text.size(); ++p) {
    const size_t found = alphabets.Source.find(text[p - 1]);
    // One character outside the source alphabet discards what was encoded so far.
    if (found == std::string::npos) return {};
    size_t q = found + 1 + p;
    // With 82 characters: k = 80 at p = 2 gives q = 82, which stays; k = 82 at p = 82 gives 164,
    // which reduces to 0 and takes Target[0].
    if (q > length) q %= length;
    encoded += alphabets.Target[q == 0 ? 0 : q - 1];
  }
  return encoded;
}
