#include "engine/foundation/VLMCrypto.h"

#include <cstring>
#include <string>

#include "crypto/VLMHash.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCryptoCipher.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysRandom.h"
#include "platform/SysUtils.h"

namespace {

// The raise-site codes of one direction.
struct TDirection {
  int32_t BadAlgorithm;
  int32_t BadMode;
  int32_t KeyRefused;
  bool Encrypt;
};
constexpr TDirection kEncrypt{10699, 10701, 10704, true};
constexpr TDirection kDecrypt{10700, 10702, 10705, false};

// The random bytes' generator: shift-register size in bits and length of its seed text.
constexpr int32_t kRandomGeneratorBits = 2032;
constexpr size_t kRandomSeedTextLength = 100;

void CheckSize(int32_t size) {
  if (size < 0) throw ERangeError();
}

// Raises the direction's error for an algorithm or mode of which no cipher can be made.
// Requires: the algorithm is not craNone.
void CheckCipherSettings(const TVLMCryptoInfo& info, const TDirection& direction) {
  if (!VLMIsCipherAlgorithm(info.CryptoAlgorithm))
    throw EVLMException(direction.BadAlgorithm, ErrorLUnknownCryptoAlgorithm,
                        static_cast<uint8_t>(info.CryptoAlgorithm));
  if (info.CryptoMode > acmOFB)
    throw EVLMException(direction.BadMode, ErrorLUnknownCryptoMode,
                        static_cast<uint8_t>(info.CryptoMode));
}

void CodeBuffer(const TVLMCryptoInfo& info, void* buffer, int32_t size,
                const TDirection& direction) {
  CheckSize(size);
  if (info.CryptoAlgorithm == craNone) return;
  CheckCipherSettings(info, direction);
  try {
    TVLMCipherLease lease(info);
    if (direction.Encrypt)
      lease.Cipher().EncodeBuffer(buffer, buffer, size);
    else
      lease.Cipher().DecodeBuffer(buffer, buffer, size);
  } catch (const ECipherException& e) {
    // Raised by key set-up (a key the cipher refuses), before any byte was coded.
    throw EVLMException(direction.KeyRefused, e.Message());
  }
}

}  // namespace

void VLMEncryptBuffer(const TVLMCryptoInfo& info, void* buffer, int32_t size) {
  CodeBuffer(info, buffer, size, kEncrypt);
}

void VLMEncryptBuffers(const TVLMCryptoInfo& info, uint8_t* const* buffers, const int32_t* sizes,
                       int32_t count) {
  for (int32_t i = 0; i < count; ++i) CheckSize(sizes[i]);
  if (info.CryptoAlgorithm == craNone || count <= 0) return;
  CheckCipherSettings(info, kEncrypt);
  try {
    TVLMCipherLease lease(info);
    lease.Cipher().EncodeBuffersFromVector(buffers, sizes, count);
  } catch (const ECipherException& e) {
    throw EVLMException(kEncrypt.KeyRefused, e.Message());
  }
}

void VLMDecryptBuffer(const TVLMCryptoInfo& info, void* buffer, int32_t size) {
  CodeBuffer(info, buffer, size, kDecrypt);
}

uint32_t VLMCountCRC(uint32_t start, const void* buffer, int32_t size) {
  CheckSize(size);
  return CRC32Update(start, buffer, static_cast<size_t>(size));
}

uint16_t VLMCountCRC16(uint16_t start, const void* buffer, int32_t size) {
  CheckSize(size);
  return CRC16(start, buffer, size);
}

void VLMGenerateRandomBuffer(void* buffer, int32_t size) {
  CheckSize(size);
  // Seed text: characters 1..255 drawn from the runtime's generator.
  std::string seedText(kRandomSeedTextLength, '\0');
  for (char& c : seedText) c = static_cast<char>(Random(2147483647) % 255 + 1);
  TRandom_LFSR generator(seedText, kRandomGeneratorBits, false, nullptr);
  WipeMemory(seedText.data(), seedText.size());
  generator.Seed(nullptr, -1);  // mixes in the clock
  generator.Buffer(buffer, size);
}

void VLMCreateCryptoHeader(const TVLMCryptoInfo& info, TVLMCryptoHeader& header) {
  if (info.CryptoAlgorithm == craNone) {
    header.CryptoAlgorithm = craNone;
    return;
  }
  CheckCipherSettings(info, kEncrypt);
  // Built in a copy so that a failure leaves the caller's header as it was; the copy keeps the
  // caller's reserved bytes.
  TVLMCryptoHeader work;
  std::memcpy(&work, &header, sizeof work);
  work.CryptoAlgorithm = info.CryptoAlgorithm;
  try {
    VLMGenerateRandomBuffer(work.RandomData, kVLMCryptoHeaderRandomBytes);
    work.CRC = VLMCountCRC(0, work.RandomData, kVLMCryptoHeaderRandomBytes);
    work.CryptoMode = info.CryptoMode;
    VLMEncryptBuffer(info, work.RandomData, kVLMCryptoHeaderRandomBytes);
  } catch (...) {
    WipeMemory(work.RandomData, sizeof work.RandomData);
    throw;
  }
  work.PasswordFlag = info.Password.empty() ? 0 : 1;
  std::memcpy(&header, &work, sizeof header);
}

bool VLMIsKeyValid(const TVLMCryptoHeader& header, const TVLMCryptoInfo& info) {
  if (info.CryptoAlgorithm == craNone) return true;
  uint8_t plain[kVLMCryptoHeaderRandomBytes];
  std::memcpy(plain, header.RandomData, sizeof plain);
  bool valid = false;
  try {
    VLMDecryptBuffer(info, plain, kVLMCryptoHeaderRandomBytes);
    valid = VLMCountCRC(0, plain, kVLMCryptoHeaderRandomBytes) == header.CRC;
  } catch (...) {
    WipeMemory(plain, sizeof plain);
    throw;
  }
  WipeMemory(plain, sizeof plain);
  return valid;
}

void VLMClearCryptoCache() noexcept { VLMClearCipherStore(); }
