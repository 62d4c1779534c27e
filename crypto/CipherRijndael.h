// TCipher_Rijndael: AES (FIPS 197), 16-byte block, keys of 0 to 32 bytes.
//
// The key is zero-padded to the next AES key length: sizes up to 16 give AES-128 (10 rounds),
// 17 to 24 AES-192 (12 rounds), 25 to 32 AES-256 (14 rounds); size 0 is AES-128 with an
// all-zero key.
//
// Context (480 bytes, 16-byte aligned):
//   offset   0, 240 bytes: the encryption round keys, 15 of 16 bytes in the standard's byte
//                          order (only Rounds() + 1 are used);
//   offset 240, 240 bytes: the decryption round keys of the equivalent inverse cipher (the
//                          encryption keys in reverse order, InvMixColumns on the inner ones).
//
// Two forms of the block loops give the same bytes: the processor's AES instructions, used when
// the processor has them, and portable table code for every other processor.
#pragma once

#include <memory>
#include <string>

#include "crypto/Cipher.h"

class TCipher_Rijndael : public TCipher {
 public:
  explicit TCipher_Rijndael(const std::string& password = std::string(),
                            std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;

  // The number of rounds of the current key (10, 12 or 14).
  int32_t Rounds() const { return FRounds; }

  // True when the processor has the AES instructions.
  static bool HasAESInstructions();
  // For tests and benchmarks that compare both forms on one machine: false makes every object
  // use the portable code from its next call on, true (the default) restores the AES
  // instructions where the processor has them. Process-wide; change it only while no other
  // thread codes with this class.
  static void AllowAESInstructions(bool allow);
  // True when the objects use the AES instructions now (the processor has them and they are
  // allowed).
  static bool UsesAESInstructions();

 protected:
  // The cmECB, cmCTS and cmCBC loops without a call per block. On the AES instructions, ECB and
  // the chained decoding run eight blocks side by side (their inputs are all known); the
  // chained encoding runs block after block with the chaining kept in registers, and the
  // chains of several buffers (EncodeChainedMany) up to eight side by side.
  void EncodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) override;
  void DecodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) override;
  void EncodeChainedMany(uint8_t* const* buffers, int32_t blocks, bool cts,
                         uint8_t* const* feedbacks, int32_t count) override;
  void EncodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                     uint8_t* feedback) override;
  void DecodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                     uint8_t* feedback) override;

 private:
  int32_t FRounds = 0;
};
