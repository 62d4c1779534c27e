/*
 * Dispatches whole-buffer compression and decompression to zlib, bzip2 or the PPM codec, continues
 * the block checksum, and converts algorithms to and from their SQL names. Both dispatchers reset
 * the output pair first and judge success by the final OutSize. Decompression passes the expected
 * size in through OutSize and frees an output of any other size.
 */
#include "engine/foundation/VLMCompression.h"

#include <array>

#include "crypto/VLMHash.h"
#include "engine/foundation/VLMHeapOutput.h"
#include "engine/foundation/VLMPPM.h"
#include "platform/CheckedMath.h"

namespace {

// Position i is the name of the algorithm whose value is i, so both name conversions use a plain
// index.
constexpr std::array<const char*, 4> kAlgorithmSQLNames = {"NONE", "ZLIB", "BZIP", "PPM"};

bool PPMCompress(uint8_t level, const void* inBuf, int32_t inSize, void*& outBuf,
                 int32_t& outSize) {
  const TPPMLevelModel& model = PPMLevelModel(level);  // ERangeError outside 1 to 9
  // Room for output a little larger than the input, with overflow raising EIntOverflow: 1000 input
  // bytes give 1000 + 50 + 50 = 1100.
  const int32_t capacity = CheckedAdd<int32_t>(CheckedAdd<int32_t>(inSize, inSize / 20), 50);
  TVLMHeapOutput out(capacity);
  if (out.Data() == nullptr) throw EOutOfMemory();
  const int32_t coded =
      ContextCompressBuffer(inBuf, inSize, out.Data(), model.MemoryMB, model.Order);
  // A count of zero, a negative one or one beyond the room is failure, and outBuf and outSize keep
  // what the caller set.
  if (coded <= 0 || coded > capacity) return false;
  outBuf = out.Release(coded);
  outSize = coded;
  return true;
}

bool PPMDecompress(const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize) {
  // The expected size arrives in outSize; reading it first lets outSize start at 0, the value
  // every failure leaves.
  const int32_t expected = outSize;
  outSize = 0;
  if (expected <= 0) return false;
  TVLMHeapOutput out(expected);
  if (out.Data() == nullptr) return false;
  const int32_t produced = ContextDecompressBuffer(inBuf, inSize, out.Data(), expected);
  if (produced != expected) return false;
  outBuf = out.Release(produced);
  outSize = produced;
  return true;
}

}  // namespace

bool VLMInternalCompressBuffer(TVLMCompressionAlgorithm Algorithm, uint8_t Level, const void* InBuf,
                               int32_t InSize, void*& OutBuf, int32_t& OutSize) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InBuf == nullptr || InSize <= 0) return false;
  switch (Algorithm) {
    case acaZLIB:
      ZLIBCompressBuf(InBuf, InSize, OutBuf, OutSize, Level);
      break;
    case acaBZIP:
      BZCompressBuf(InBuf, InSize, OutBuf, OutSize, Level);
      break;
    case acaPPM:
      // Its result is not needed here: it sets OutSize only on success, so the check below gives
      // the same answer.
      PPMCompress(Level, InBuf, InSize, OutBuf, OutSize);
      break;
    default:
      return false;
  }
  return OutSize > 0;
}

bool VLMInternalDecompressBuffer(TVLMCompressionAlgorithm Algorithm, const void* InBuf,
                                 int32_t InSize, void*& OutBuf, int32_t& OutSize) {
  const int32_t expected = OutSize;
  OutBuf = nullptr;
  OutSize = 0;
  if (InBuf == nullptr || InSize <= 0 || expected < 0) return false;
  switch (Algorithm) {
    case acaZLIB:
      ZLIBDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize, expected);
      break;
    case acaBZIP:
      BZDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize, expected);
      break;
    case acaPPM:
      // PPMDecompress takes the expected size from OutSize, so it is put back before the call.
      OutSize = expected;
      PPMDecompress(InBuf, InSize, OutBuf, OutSize);
      break;
    default:
      return false;
  }
  // A known size is exact: a short output (cut or damaged data) is no success either.
  if (OutSize <= 0 || (expected > 0 && OutSize != expected)) {
    SysFreeMem(OutBuf);
    OutBuf = nullptr;
    OutSize = 0;
    return false;
  }
  return true;
}

uint32_t CRC32(uint32_t Seed, const void* Buffer, uint32_t Size) noexcept {
  if (Buffer == nullptr || Size < 1) return Seed;
  return CRC32Update(Seed, Buffer, Size);
}

TVLMCompressionAlgorithm GetCompressionAlgorithm(const std::string& Name) {
  std::string upper = Name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (size_t i = 0; i < kAlgorithmSQLNames.size(); ++i)
    if (upper == kAlgorithmSQLNames[i]) return static_cast<TVLMCompressionAlgorithm>(i);
  return acaNone;
}

std::string GetCompressionAlgorithmSQLName(TVLMCompressionAlgorithm Algorithm) {
  const auto index = static_cast<size_t>(Algorithm);
  // The enum is stored in one byte, so a value such as 7 gives index 7 and raises here.
  if (index >= kAlgorithmSQLNames.size()) throw ERangeError();
  return kAlgorithmSQLNames[index];
}
