/*
 * Writes and reads the stream form of TVLMCryptoInfo, one field per SaveDataToStream or
 * LoadDataFromStream call. Loading fills a copy of Info and checks each length, key size,
 * algorithm and mode as it is read, so any failure leaves Info as it was. Key bytes pass through a
 * buffer that zeroes itself when it is destroyed.
 */
#include <array>
#include <cstring>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/CheckedMath.h"

namespace {

constexpr size_t kKeyFieldSize = kVLMCryptoKeyBytes + sizeof(uint16_t);
constexpr uint8_t kFlagTrue = 0xFF;

// Key material in a temporary buffer is overwritten before the buffer goes away.
template <size_t N>
struct TWipedBytes {
  std::array<uint8_t, N> Bytes{};
  ~TWipedBytes() {
    // Writing through a volatile pointer keeps the zeroing from being optimised away, even though
    // the buffer is about to go away.
    volatile uint8_t* p = Bytes.data();
    for (size_t i = 0; i < N; ++i) p[i] = 0;
  }
};

}  // namespace

void SaveCryptoParamsToStream(const TVLMCryptoInfo& Info, TStream& Stream, int32_t /*Unused*/,
                              bool SettingsOnly) {
  if (!SettingsOnly) {
    const auto length = CheckedNarrow<int32_t>(Info.Password.size());
    SaveDataToStream(&length, sizeof length, Stream, 11151);
    if (length > 0) SaveDataToStream(Info.Password.data(), length, Stream, 11152);
    TWipedBytes<kKeyFieldSize> key;
    std::memcpy(key.Bytes.data(), Info.Key.data(), kVLMCryptoKeyBytes);
    // KeySize is stored low byte first: 300 (0x012C) is written as 0x2C, 0x01.
    key.Bytes[kVLMCryptoKeyBytes] = static_cast<uint8_t>(Info.KeySize);
    key.Bytes[kVLMCryptoKeyBytes + 1] = static_cast<uint8_t>(Info.KeySize >> 8);
    SaveDataToStream(key.Bytes.data(), kKeyFieldSize, Stream, 11153);
  }
  SaveDataToStream(Info.InitVector.data(), kVLMCryptoInitVectorBytes, Stream, 11154);
  const auto algorithm = static_cast<uint8_t>(Info.CryptoAlgorithm);
  SaveDataToStream(&algorithm, 1, Stream, 11155);
  const auto mode = static_cast<uint8_t>(Info.CryptoMode);
  SaveDataToStream(&mode, 1, Stream, 11156);
  const uint8_t flag = Info.UseInitVector ? kFlagTrue : 0;
  SaveDataToStream(&flag, 1, Stream, 11157);
}

void LoadCryptoParamsFromStream(TVLMCryptoInfo& Info, TStream& Stream, int32_t /*Unused*/,
                                bool SettingsOnly) {
  TVLMCryptoInfo loaded(Info);
  if (!SettingsOnly) {
    int32_t length = 0;
    LoadDataFromStream(&length, sizeof length, Stream, 11158);
    // Checking the length against the stream's remaining bytes before the resize keeps a corrupt
    // length from causing a huge allocation. A length equal to the remainder passes this check and
    // then fails at the key read.
    if (length < 0 || length > Stream.GetSize() - Stream.GetPosition())
      throw EVLMException(11159, ErrorLCannotReadFromStreamInvalidReadSize, length);
    loaded.Clear();
    loaded.Password.resize(static_cast<size_t>(length));
    if (length > 0) LoadDataFromStream(loaded.Password.data(), length, Stream, 11159);
    TWipedBytes<kKeyFieldSize> key;
    LoadDataFromStream(key.Bytes.data(), kKeyFieldSize, Stream, 11160);
    // The two bytes are put back together low byte first, mirroring the save.
    const auto keySize = static_cast<uint16_t>(key.Bytes[kVLMCryptoKeyBytes] |
                                               key.Bytes[kVLMCryptoKeyBytes + 1] << 8);
    if (keySize > kVLMCryptoKeyBytes)
      throw EVLMException(11160, ErrorLInvalidKeySize, keySize,
                          static_cast<int32_t>(kVLMCryptoKeyBytes + 1));
    std::memcpy(loaded.Key.data(), key.Bytes.data(), kVLMCryptoKeyBytes);
    loaded.KeySize = keySize;
  }
  LoadDataFromStream(loaded.InitVector.data(), kVLMCryptoInitVectorBytes, Stream, 11161);
  uint8_t algorithm = 0;
  LoadDataFromStream(&algorithm, 1, Stream, 11162);
  // Values above craDES_Triple_24 (and, for the mode, above acmOFB) are refused before they are
  // cast to the enum types.
  if (algorithm > craDES_Triple_24)
    throw EVLMException(11162, ErrorLUnknownCryptoAlgorithm, algorithm);
  uint8_t mode = 0;
  LoadDataFromStream(&mode, 1, Stream, 11163);
  if (mode > acmOFB) throw EVLMException(11163, ErrorLUnknownCryptoMode, mode);
  uint8_t flag = 0;
  LoadDataFromStream(&flag, 1, Stream, 11164);
  // Info is assigned only after the last read, so a throw anywhere above leaves it untouched.
  loaded.CryptoAlgorithm = static_cast<TVLMCryptoAlgorithm>(algorithm);
  loaded.CryptoMode = static_cast<TVLMCryptoMode>(mode);
  loaded.UseInitVector = flag != 0;
  Info.Clear();
  Info = loaded;
}
