// Fuzz target: opening and using a compressed BLOB chain read from damaged or hostile bytes.
//
// Input: bytes 0-31 = the BLOB descriptor in its stored form, the rest = the raw stream.
// Adjustments that keep runs fast without hiding faults: the block size is taken modulo 65536
// (0 stays 0: the size by level); the algorithm byte is taken modulo 4, with 3 (PPM, which has
// its own target and takes megabytes of model per call) replaced by 7, a value that names no
// algorithm; a start position that is not negative is taken modulo (raw size + 64).
// Descriptor byte 30 holds flags: bit 0 = TolerateShortRaw, bit 1 = also append, shrink and
// reopen after reading.
// Checks: no crash, no hang, only the engine's and the class library's exceptions; an opened
// stream keeps its invariants, reads exactly its size, and never reports more than asked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/VLMBLOBStream.h"

namespace {

constexpr int64_t kMostBytesRead = 1 << 22;

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadWhole(TVLMCompressedBLOBStream& s) {
  std::vector<uint8_t> buffer(4096);
  s.Seek(int64_t{0}, soBeginning);
  int64_t total = 0;
  const int64_t wanted = s.GetSize() < kMostBytesRead ? s.GetSize() : kMostBytesRead;
  while (total < wanted) {
    const int32_t got = s.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    Check(got >= 0 && got <= static_cast<int32_t>(buffer.size()));
    if (got == 0) break;
    total += got;
  }
  Check(total >= wanted || s.CompressionAlgorithm() == acaNone);
}

void Exercise(TVLMMemoryStream& raw, const TVLMBLOBDescriptor& d, bool tolerate, bool write) {
  TVLMCompressedBLOBStream s(raw, d, tolerate, false);
  Check(s.CheckInvariants());
  ReadWhole(s);
  // A tolerated short pass-through BLOB may claim any size; writing at its end would fill the
  // gap in memory.
  if (!write || s.GetSize() > kMostBytesRead) return;
  const uint8_t more[100] = {1, 2, 3};
  s.Seek(int64_t{0}, soEnd);
  Check(s.Write(more, sizeof more) == static_cast<int32_t>(sizeof more));
  s.SetSize(s.GetSize() / 2);
  Check(s.CheckInvariants());
  TVLMCompressedBLOBStream again(raw, s.Descriptor(), false, false);
  Check(again.GetSize() == s.GetSize());
  ReadWhole(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kVLMBLOBDescriptorSize) return 0;
  TVLMBLOBDescriptorBytes bytes;
  std::memcpy(bytes.data(), data, bytes.size());
  TVLMBLOBDescriptor d = BLOBDescriptorFromBytes(bytes);
  const auto rawSize = static_cast<int64_t>(size - kVLMBLOBDescriptorSize);
  d.BlockSize %= 65536;
  const auto algorithm = static_cast<uint8_t>(static_cast<uint8_t>(d.CompressionAlgorithm) % 4);
  d.CompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(algorithm == 3 ? 7 : algorithm);
  if (d.StartPosition >= 0) d.StartPosition %= rawSize + 64;
  const bool tolerate = (d.Reserved[0] & 1) != 0;
  const bool write = (d.Reserved[0] & 2) != 0;

  TVLMMemoryStream raw;
  if (rawSize > 0) raw.WriteBuffer(data + kVLMBLOBDescriptorSize, static_cast<int32_t>(rawSize));
  try {
    Exercise(raw, d, tolerate, write);
  } catch (const Exception&) {
    // EVLMException for damaged chains; the compressors' and the class library's exceptions.
  }
  return 0;
}
