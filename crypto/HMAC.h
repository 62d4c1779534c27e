// Keyed hashing: TMAC (the library's simple keyed hash) and TMAC_RFC2104 (HMAC, RFC 2104).
//
// A hash becomes keyed when a TMAC is its protection:
//     auto mac = std::make_shared<TMAC_RFC2104>(key);
//     std::string tag = THash_SHA1::Class()->CalcString(text, mac, fmtHEXL);
// THash::Init then calls mac->Init(hash) after the hash has initialised itself, and THash::Done
// calls mac->Done(hash) after the hash has finished.
//
// The MAC owns a copy of the key, wiped (0xAA, 0x55, 0) when the MAC is destroyed. An empty key
// leaves the hash unkeyed. A MAC's own protection, when set, scrambles the finished digest
// (CodeBuffer with paScramble).
#pragma once

#include <memory>
#include <string>

#include "crypto/Protection.h"

class THash;

class TMAC : public TProtection {
 public:
  explicit TMAC(std::string password, std::shared_ptr<TProtection> protection = nullptr);
  ~TMAC() override;
  const char* ClassName() const override { return "TMAC"; }

  // With a key: the hash class's digest of the key (under this MAC's protection) is XORed into
  // the freshly initialised digest of `hash`.
  virtual void Init(THash& hash);
  // With a protection: the finished digest is passed to its CodeBuffer(paScramble).
  virtual void Done(THash& hash);

  const std::string& Password() const { return FPassword; }

 protected:
  std::string FPassword;
};

// HMAC with a 64-byte block: keys longer than 64 bytes are replaced by their digest.
class TMAC_RFC2104 : public TMAC {
 public:
  using TMAC::TMAC;
  const char* ClassName() const override { return "TMAC_RFC2104"; }

  // With a key: feeds the 64-byte inner pad (key ^ 0x36) into the freshly initialised hash.
  void Init(THash& hash) override;
  // With a key: replaces the digest by H(key ^ 0x5C || inner digest); then as TMAC::Done.
  void Done(THash& hash) override;
};
