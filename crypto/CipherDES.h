// The DES family: single DES (FIPS 46) and the library's double and triple compositions.
//
// E_K / D_K: single DES enciphering / deciphering of one 8-byte part with key K (each part two
// big-endian 32-bit words; the 8 parity bits of a key byte string are ignored). Word n of a
// block is the 4-byte group at byte offset 4n; an exchange moves whole groups.
//
//   class            block  key  Encode                                   Decode
//   TCipher_1DES       8     8   E_K                                      D_K
//   TCipher_2DES       8    16   E_K1, D_K2, E_K1                         D_K1, E_K2, D_K1
//   TCipher_3DES       8    24   E_K1, D_K2, E_K3                         D_K3, E_K2, D_K1
//   TCipher_2DDES     16    16   as 2DES on both parts, exchanging words 1 and 2 between passes
//   TCipher_3DDES     16    24   as 3DES on both parts, exchanging words 1 and 2 between passes
//   TCipher_3TDES     24    24   as 3DES on all three parts, exchanging words 1 and 2 (bytes
//                                4-7 and 8-11) between passes; bytes 16-23 are plain 3DES
//
// Keys are zero-padded to 8, 16 or 24 bytes (K1 bytes 0-7, K2 8-15, K3 16-23); a size of 0
// gives the all-zero key.
//
// Context: key schedules of 128 bytes (16 rounds of two u32). 1DES: encipher K, decipher K.
// 2DES/2DDES: encipher K1, decipher K2, decipher K1, encipher K2. 3DES/3DDES/3TDES: encipher K1,
// decipher K2, encipher K3, decipher K3, encipher K2, decipher K1.
#pragma once

#include <memory>
#include <string>

#include "crypto/Cipher.h"

class TCipher_1DES : public TCipher {
 public:
  explicit TCipher_1DES(const std::string& password = std::string(),
                        std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;

  // Writes the 32-word DES key schedule of the 8-byte key, for enciphering (reverse false) or
  // deciphering (reverse true). Requires: key points to 8 bytes, schedule to 32 words.
  static void MakeKey(const uint8_t* key, uint32_t* schedule, bool reverse);

 protected:
  TCipher_1DES(TCipherClass cipherClass, std::shared_ptr<TProtection> protection);
  // The schedule at index n of the context.
  const uint32_t* Schedule(int n) { return Context<uint32_t>() + 32 * n; }
};

class TCipher_2DES : public TCipher_1DES {
 public:
  explicit TCipher_2DES(const std::string& password = std::string(),
                        std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;

 protected:
  TCipher_2DES(TCipherClass cipherClass, std::shared_ptr<TProtection> protection);
};

class TCipher_3DES : public TCipher_1DES {
 public:
  explicit TCipher_3DES(const std::string& password = std::string(),
                        std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;

 protected:
  TCipher_3DES(TCipherClass cipherClass, std::shared_ptr<TProtection> protection);
};

class TCipher_2DDES : public TCipher_2DES {
 public:
  explicit TCipher_2DDES(const std::string& password = std::string(),
                         std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
};

class TCipher_3DDES : public TCipher_3DES {
 public:
  explicit TCipher_3DDES(const std::string& password = std::string(),
                         std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
};

class TCipher_3TDES : public TCipher_3DES {
 public:
  explicit TCipher_3TDES(const std::string& password = std::string(),
                         std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
};
