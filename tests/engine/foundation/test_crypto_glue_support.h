// Shared by the encryption-glue tests: the algorithm table written out once more, settings
// builders, and a reference coder that keys a cipher object only for its one-block transform
// and composes key derivation, vector and chaining mode by hand from their written rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "StreamsTestSupport.h"
#include "crypto/Cipher.h"
#include "crypto/CipherBlowfish.h"
#include "crypto/CipherDES.h"
#include "crypto/CipherRijndael.h"
#include "crypto/CipherSquare.h"
#include "crypto/CipherTwofish.h"
#include "crypto/HashRipeMD128.h"
#include "crypto/HashRipeMD256.h"
#include "engine/foundation/VLMRecords.h"

namespace gluetest {

using Bytes = std::vector<uint8_t>;
using streams_test::Pattern;  // deterministic test bytes

struct TAlgorithmRow {
  TVLMCryptoAlgorithm Algorithm;
  TCipherClass (*CipherClass)();
  int Block;
  int MaxKey;
  THashClass (*KeyHash)();
  int PasswordKeyBytes;  // min(digest size, largest key)
};

inline const TAlgorithmRow kAlgorithmRows[] = {
    {craRijndael_128, &TCipher_Rijndael::Class, 16, 32, &THash_RipeMD128::Class, 16},
    {craRijndael_256, &TCipher_Rijndael::Class, 16, 32, &THash_RipeMD256::Class, 32},
    {craBlowfish, &TCipher_Blowfish::Class, 8, 56, &THash_RipeMD256::Class, 32},
    {craTwofish_128, &TCipher_Twofish::Class, 16, 32, &THash_RipeMD128::Class, 16},
    {craTwofish_256, &TCipher_Twofish::Class, 16, 32, &THash_RipeMD256::Class, 32},
    {craSquare, &TCipher_Square::Class, 16, 16, &THash_RipeMD256::Class, 16},
    {craDES_Single_8, &TCipher_1DES::Class, 8, 8, &THash_RipeMD256::Class, 8},
    {craDES_Double_8, &TCipher_2DES::Class, 8, 16, &THash_RipeMD256::Class, 16},
    {craDES_Double_16, &TCipher_2DDES::Class, 16, 16, &THash_RipeMD256::Class, 16},
    {craDES_Triple_8, &TCipher_3DES::Class, 8, 24, &THash_RipeMD256::Class, 24},
    {craDES_Triple_16, &TCipher_3DDES::Class, 16, 24, &THash_RipeMD256::Class, 24},
    {craDES_Triple_24, &TCipher_3TDES::Class, 24, 24, &THash_RipeMD256::Class, 24},
};

inline const TVLMCryptoMode kModes[] = {acmCTS, acmCBC, acmCFB, acmOFB};

inline const TAlgorithmRow& RowOf(TVLMCryptoAlgorithm algorithm) {
  for (const TAlgorithmRow& row : kAlgorithmRows)
    if (row.Algorithm == algorithm) return row;
  throw std::logic_error("no such algorithm row");
}

inline TVLMCryptoInfo PasswordSettings(TVLMCryptoAlgorithm algorithm, TVLMCryptoMode mode,
                                       const std::string& password) {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  info.Password = password;
  // Key and vector fields hold bytes that must play no part on this road.
  const Bytes noise = Pattern(kVLMCryptoKeyBytes + kVLMCryptoInitVectorBytes, 99);
  std::memcpy(info.Key.data(), noise.data(), kVLMCryptoKeyBytes);
  std::memcpy(info.InitVector.data(), noise.data() + kVLMCryptoKeyBytes, kVLMCryptoInitVectorBytes);
  info.KeySize = 7;
  return info;
}

inline TVLMCryptoInfo RawKeySettings(TVLMCryptoAlgorithm algorithm, TVLMCryptoMode mode,
                                     const Bytes& key, uint16_t keySize) {
  TVLMCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  std::copy_n(key.begin(), std::min(key.size(), info.Key.size()), info.Key.begin());
  info.KeySize = keySize;
  return info;
}

inline Bytes Digest(THashClass hashClass, const std::string& text) {
  const std::string d = hashClass->CalcString(text, nullptr, fmtCOPY);
  return Bytes(d.begin(), d.end());
}

// The settings' ciphertext of `plain`, composed by hand:
//   key: password -> first PasswordKeyBytes of the key hash's digest; else first
//        min(KeySize, MaxKey) key bytes;
//   vector F: UseInitVector ? InitVector[0..B) : B bytes of 0xFF;
//   CTS: Q = E(P ^ F), F = Q ^ F      CBC: Q = E(P ^ F), F = Q
//        partial last block of both: Q = P ^ E(F)[0..r)
//   CFB: S = E(F), c = p ^ S[0], F <<= 1 byte, F[B-1] = c
//   OFB: S = E(F), c = p ^ S[0], F <<= 1 byte, F[B-1] = S[0]
inline Bytes ReferenceEncrypt(const TVLMCryptoInfo& info, const Bytes& plain) {
  const TAlgorithmRow& row = RowOf(info.CryptoAlgorithm);
  Bytes key;
  if (!info.Password.empty()) {
    key = Digest(row.KeyHash(), info.Password);
    key.resize(static_cast<size_t>(row.PasswordKeyBytes));
  } else {
    key.assign(info.Key.begin(), info.Key.begin() + std::min<int>(info.KeySize, row.MaxKey));
  }
  auto cipher = row.CipherClass()->Create();
  cipher->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
  const auto b = static_cast<size_t>(row.Block);
  Bytes f(b, 0xFF);
  if (info.UseInitVector) std::copy_n(info.InitVector.begin(), b, f.begin());
  Bytes out(plain.size());
  Bytes s(b);
  auto shiftIn = [&](uint8_t last) {
    std::rotate(f.begin(), f.begin() + 1, f.end());
    f[b - 1] = last;
  };
  size_t i = 0;
  switch (info.CryptoMode) {
    case acmCTS:
    case acmCBC:
      for (; i + b <= plain.size(); i += b) {
        for (size_t k = 0; k < b; ++k) out[i + k] = static_cast<uint8_t>(plain[i + k] ^ f[k]);
        cipher->Encode(out.data() + i);
        for (size_t k = 0; k < b; ++k)
          f[k] = info.CryptoMode == acmCTS ? static_cast<uint8_t>(f[k] ^ out[i + k]) : out[i + k];
      }
      if (i < plain.size()) {
        s = f;
        cipher->Encode(s.data());
        for (size_t k = 0; i + k < plain.size(); ++k)
          out[i + k] = static_cast<uint8_t>(plain[i + k] ^ s[k]);
      }
      break;
    case acmCFB:
    case acmOFB:
      for (; i < plain.size(); ++i) {
        s = f;
        cipher->Encode(s.data());
        out[i] = static_cast<uint8_t>(plain[i] ^ s[0]);
        shiftIn(info.CryptoMode == acmCFB ? out[i] : s[0]);
      }
      break;
  }
  return out;
}

}  // namespace gluetest
