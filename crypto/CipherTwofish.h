// TCipher_Twofish: Twofish (16 rounds), 16-byte block, keys of 0 to 32 bytes, with this
// library's own odd round keys.
//
// The key is zero-padded to 32 bytes and its size rounded up to 128, 192 or 256 bits (sizes 0
// to 16, 17 to 24, 25 to 32). The key schedule is Twofish's (Me, Mo, the Reed-Solomon words in
// reversed order, the key-dependent S-boxes, A = h(2i * 0x01010101, Me),
// B = ROL(h((2i+1) * 0x01010101, Mo), 8), K[2i] = A + B) except for the odd round keys:
//   K[2i+1] = ROL(A + (B >> 1), 9)      (Twofish: ROL(A + 2B, 9))
// so the cipher does not reproduce published Twofish values; stored data depends on this
// schedule. The block transform is Twofish's (little-endian words, input whitening K[0..3],
// output whitening K[4..7]).
//
// Context (4256 bytes): the 40 round-key words, then the four key-dependent S-box tables with
// the MDS matrix folded in (4 x 256 u32).
#pragma once

#include <memory>
#include <string>

#include "crypto/Cipher.h"

class TCipher_Twofish : public TCipher {
 public:
  explicit TCipher_Twofish(const std::string& password = std::string(),
                           std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;

 protected:
  // Test hook: when set, Init computes the odd round keys by the standard Twofish key schedule
  // (ROL(A + 2B, 9)), so that the block transform can be checked against the standard's test
  // vectors.
  bool FStandardOddRoundKeys = false;
};
