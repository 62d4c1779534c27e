// TCipher_Blowfish: Blowfish (16 rounds), 8-byte block, keys of 1 to 56 bytes.
//
// Each block is read and written as two big-endian 32-bit words. The key schedule is the
// standard one over the key's `size` bytes (taken cyclically). A key of 0 bytes has nothing to
// cycle through: Init raises ECipherException (errInvalidKeySize) before any state changes.
//
// Context (4168 bytes): the four key-dependent S-boxes (4 x 256 u32), then the P-array (18 u32).
#pragma once

#include <memory>
#include <string>

#include "crypto/Cipher.h"

class TCipher_Blowfish : public TCipher {
 public:
  explicit TCipher_Blowfish(const std::string& password = std::string(),
                            std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;

 protected:
  // The cmECB, cmCTS and cmCBC loops without a call per block, the chaining words kept in
  // registers; blocks that do not wait on each other run side by side: four in cmECB and the
  // chained decoding (eight blocks' words do not fit the registers, and the spills cost more
  // than the overlap gives), eight for the chains of several buffers.
  void EncodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) override;
  void DecodeBlocks(const uint8_t* source, uint8_t* dest, int32_t blocks) override;
  void EncodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                     uint8_t* feedback) override;
  void DecodeChained(const uint8_t* source, uint8_t* dest, int32_t blocks, bool cts,
                     uint8_t* feedback) override;
  void EncodeChainedMany(uint8_t* const* buffers, int32_t blocks, bool cts,
                         uint8_t* const* feedbacks, int32_t count) override;
};
