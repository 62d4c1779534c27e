// Shared helpers of the cipher tests: hex, deterministic data, cipher creation by registry name
// (plus the test-only Twofish with the published odd round keys), and the two forms of
// Rijndael (AES instructions and portable code) for tests that run on both.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/Cipher.h"
#include "crypto/CipherRijndael.h"
#include "crypto/CipherTwofish.h"

namespace ciphertest {

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;  // blanks between groups
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// n pseudo-random bytes from a fixed seed (tests log the seed they use).
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(gen() >> 24);
  return b;
}

// Twofish keyed with the published odd round keys: the block transform can then be checked
// against published Twofish vectors.
class TStandardTwofish : public TCipher_Twofish {
 public:
  TStandardTwofish() { FStandardOddRoundKeys = true; }
};

inline constexpr const char* kStandardTwofishName = "Twofish (standard key schedule)";

// A cipher by registry name, or the standard Twofish by kStandardTwofishName; null if unknown.
inline std::unique_ptr<TCipher> CreateByName(const std::string& name) {
  if (name == kStandardTwofishName) return std::make_unique<TStandardTwofish>();
  TCipherClass c = GetCipherClass(name);
  if (c == nullptr) return nullptr;
  return c->Create();
}

// Every cipher class of the library, in registry order.
inline std::vector<TCipherClass> AllCipherClasses() {
  std::vector<TCipherClass> out;
  for (const TCipherEntry& e : CipherList()) out.push_back(e.Class);
  return out;
}

inline TCipherMode ModeNamed(const std::string& name) {
  static const char* names[] = {"CTS", "CBC", "CFB", "OFB", "ECB", "CTSMAC", "CBCMAC", "CFBMAC"};
  for (int i = 0; i < 8; ++i)
    if (name == names[i]) return static_cast<TCipherMode>(i);
  throw std::runtime_error("unknown mode " + name);
}

inline const char* ModeName(TCipherMode m) {
  static const char* names[] = {"CTS", "CBC", "CFB", "OFB", "ECB", "CTSMAC", "CBCMAC", "CFBMAC"};
  return names[m];
}

// The forms of TCipher_Rijndael this machine runs: the AES instructions when the processor has
// them, and always the portable code.
struct TRijndaelPath {
  const char* Name;
  bool AESInstructions;
};

inline std::vector<TRijndaelPath> RijndaelPaths() {
  std::vector<TRijndaelPath> paths;
  if (TCipher_Rijndael::HasAESInstructions()) paths.push_back({"AES instructions", true});
  paths.push_back({"portable", false});
  return paths;
}

// Selects one form of TCipher_Rijndael for its lifetime, then allows the AES instructions again.
class TRijndaelPathScope {
 public:
  explicit TRijndaelPathScope(const TRijndaelPath& path) {
    TCipher_Rijndael::AllowAESInstructions(path.AESInstructions);
  }
  ~TRijndaelPathScope() { TCipher_Rijndael::AllowAESInstructions(true); }
  TRijndaelPathScope(const TRijndaelPathScope&) = delete;
  TRijndaelPathScope& operator=(const TRijndaelPathScope&) = delete;
};

}  // namespace ciphertest
