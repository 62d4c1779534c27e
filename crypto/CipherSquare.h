// TCipher_Square: Square (Daemen, Knudsen, Rijmen; 8 rounds), 16-byte block, keys of 0 to 16
// bytes (zero-padded to 16).
//
// The state is four rows of four bytes; row i is the little-endian word of bytes 4i..4i+3.
// Key schedule, with the key as rows K0[0..3]: for t = 1..8
//   Kt[0] = K(t-1)[0] ^ ROR(K(t-1)[3], 8) ^ (1 << (t-1)),  Kt[i] = K(t-1)[i] ^ Kt[i-1] (i = 1..3).
// Encryption round keys: theta(K0) .. theta(K7), K8; decryption round keys: K8, K7 .. K1,
// theta(K0), where theta multiplies each row by Square's polynomial.
//
// Context (288 bytes): the encryption round keys (9 x 4 u32), then the decryption round keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "crypto/Cipher.h"

// The round keys of one Square key.
struct TSquareKey {
  uint32_t Encrypt[9][4];
  uint32_t Decrypt[9][4];
};

// Builds both schedules from a 16-byte key. Requires: key points to 16 bytes.
void SquareExpandKey(const uint8_t* key, TSquareKey& roundKeys);
// Enciphers / deciphers one block held as four row words, in place.
void SquareEncryptRows(const TSquareKey& roundKeys, uint32_t rows[4]);
void SquareDecryptRows(const TSquareKey& roundKeys, uint32_t rows[4]);

class TCipher_Square : public TCipher {
 public:
  explicit TCipher_Square(const std::string& password = std::string(),
                          std::shared_ptr<TProtection> protection = nullptr);

  static TCipherClass Class();

  void Encode(void* block) override;
  void Decode(void* block) override;
  void Init(const void* key, int32_t size, const void* vector) override;
};
