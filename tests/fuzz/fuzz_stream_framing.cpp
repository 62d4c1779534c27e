// Fuzz target: reading a compressed and/or encrypted framed stream (a restore) from damaged or
// hostile bytes through DecompressAndDecryptStream over a memory stream.
//
// Input: byte 0 = flags: bits 0-1 the algorithm (0 NONE, 1 ZLIB, 2 BZIP, 3 PPM), bit 2 encrypted
// (Rijndael-128 CBC with a fixed password), bit 3 abort at the second progress report, bit 4
// also frame the payload with the same settings and read it back, bits 5-7 the level - 1;
// bytes 1-2 = the block size (u16 little-endian, 0 kept: it must be refused); the rest = the
// framed stream. PPM inputs are cut to 512 bytes (every frame builds a model of megabytes).
// Checks: no crash, no hang; only EVLMException escapes; the reader's memory manager (limited to
// 4 MB) holds nothing afterwards; the output never exceeds what the frames can claim; progress
// comes from the source, rises, and never reaches 100 after an abort; the round trip gives the
// payload back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/VLMStreamFraming.h"
#include "engine/foundation/VLMException.h"

namespace {

constexpr uint32_t kReaderMemory = 4u << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Settings {
  TVLMCompressionAlgorithm Algorithm;
  uint8_t Level;
  int32_t BlockSize;
  bool AbortEarly;
  TVLMCryptoInfo Crypto;
};

std::vector<uint8_t> Bytes(TVLMMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + s.Size());
}

void ReadFramed(const Settings& settings, const uint8_t* data, int32_t size) {
  TVLMMemoryStream source;
  if (size > 0) source.WriteBuffer(data, size);
  source.SetPosition(0);
  TVLMMemoryStream dest;
  TVLMMemoryManager memory(kReaderMemory);
  int reports = 0;
  double last = -1;
  bool aborted = false;
  const bool copy = settings.Algorithm == acaNone && settings.Crypto.CryptoAlgorithm == craNone;
  auto onProgress = [&](TVLMStream* sender, double percent, bool& abort) {
    Check(sender == (copy ? static_cast<TVLMStream*>(&dest) : &source));
    Check(percent >= 0 && percent <= 100 && percent >= last);
    Check(!aborted);
    last = percent;
    if (settings.AbortEarly && ++reports == 2) {
      abort = true;
      aborted = true;
    }
  };
  try {
    DecompressAndDecryptStream(settings.Crypto, settings.Algorithm, settings.Level,
                               settings.BlockSize, source, dest, onProgress, memory);
  } catch (const EVLMException&) {
    // Damaged frames and refused block sizes.
  } catch (...) {
    std::abort();
  }
  Check(memory.CurrentSize() == 0);
  const int64_t frames = size / 8 + 1;
  const int64_t most = settings.Algorithm != acaNone ? frames * settings.BlockSize : size;
  Check(dest.Size() <= most);
}

void RoundTrip(const Settings& settings, const uint8_t* data, int32_t size) {
  if (settings.BlockSize < 1) return;
  TVLMMemoryStream source;
  if (size > 0) source.WriteBuffer(data, size);
  source.SetPosition(0);
  TVLMMemoryStream framed;
  CompressAndEncryptStream(settings.Crypto, settings.Algorithm, settings.Level, settings.BlockSize,
                           source, framed, {});
  framed.SetPosition(0);
  TVLMMemoryStream back;
  DecompressAndDecryptStream(settings.Crypto, settings.Algorithm, settings.Level,
                             settings.BlockSize, framed, back, {});
  const std::vector<uint8_t> expected(data, data + size);
  Check(Bytes(back) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Settings settings;
  const uint8_t flags = data[0];
  settings.Algorithm = static_cast<TVLMCompressionAlgorithm>(flags & 3);
  settings.Level = static_cast<uint8_t>(1 + (flags >> 5));
  settings.BlockSize = data[1] | data[2] << 8;
  settings.AbortEarly = (flags & 8) != 0;
  if ((flags & 4) != 0) {
    settings.Crypto.CryptoAlgorithm = craRijndael_128;
    settings.Crypto.CryptoMode = acmCBC;
    settings.Crypto.Password = "fuzz";
  }
  size_t rest = size - 3;
  if (settings.Algorithm == acaPPM && rest > 512) rest = 512;
  const auto payloadSize = static_cast<int32_t>(rest);
  ReadFramed(settings, data + 3, payloadSize);
  // Round trips with tiny blocks and PPM would build a model per few bytes: keep them quick.
  if ((flags & 16) != 0 && (settings.Algorithm != acaPPM || settings.BlockSize >= 128)) {
    settings.AbortEarly = false;
    RoundTrip(settings, data + 3, payloadSize);
  }
  return 0;
}
