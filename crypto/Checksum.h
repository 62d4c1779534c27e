// Checksums as hash classes (group "Checksum" of the hash registry).
//
//   class                 state  Init        per input                               digest
//   THash_XOR16           u16    0           rotl16(state, 5), then low byte ^= b      state
//   THash_XOR32           u32    0           odd length: first byte ^= low byte; then  state
//                                            per pair: rotl32(state, 5), low 16 bits
//                                            ^= little-endian pair (rule applied per
//                                            Calc call)
//   THash_CRC32           u32    0xFFFFFFFF  CRC32                                     ~state
//   THash_CRC16_CCITT     u16    0xFFFF      CRC-16 poly 0x1021, MSB first, shift-in    state
//   Thash_CRC16_Standard  u16    0           CRC16 (CRC-16/ARC)                        state
//
// The digest bytes are the state in little-endian order (2 or 4 bytes).
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/Hash.h"

class TChecksum : public THash {
 public:
  using THash::THash;
  static THashClass Class();
  THashClass ClassType() const override;
};

class THash_XOR16 : public TChecksum {
 public:
  using TChecksum::TChecksum;
  ~THash_XOR16() override;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Init() override;
  void Calc(const void* buffer, int32_t size) override;
  void* DigestKey() override;
  int32_t DigestKeySize() const override;

 protected:
  uint16_t FCRC = 0;
};

class THash_XOR32 : public TChecksum {
 public:
  using TChecksum::TChecksum;
  ~THash_XOR32() override;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Init() override;
  void Calc(const void* buffer, int32_t size) override;
  void* DigestKey() override;
  int32_t DigestKeySize() const override;

 protected:
  uint32_t FCRC = 0;
};

class THash_CRC32 : public THash_XOR32 {
 public:
  using THash_XOR32::THash_XOR32;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Init() override;
  void Calc(const void* buffer, int32_t size) override;
  void Done() override;
};

class THash_CRC16_CCITT : public THash_XOR16 {
 public:
  using THash_XOR16::THash_XOR16;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Init() override;
  void Calc(const void* buffer, int32_t size) override;
};

class Thash_CRC16_Standard : public THash_XOR16 {
 public:
  using THash_XOR16::THash_XOR16;
  static THashClass Class();
  THashClass ClassType() const override;
  const void* TestVector() const override;
  void Calc(const void* buffer, int32_t size) override;
};
