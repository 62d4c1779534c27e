// Fuzz target: opening and using a compressed BLOB chain read from damaged or hostile bytes.
//
// Input: bytes 0-31 = the BLOB descriptor in its stored form, the rest = the raw stream.
// Adjustments that keep runs fast without hiding faults: the block size is taken modulo 65536
// (0 stays 0: the size by level); the algorithm byte is taken modulo 4, with 3 (PPM, which has
// its own target and takes megabytes of model per call) replaced by 7, a value that names no
// algorithm; a start position that is not negative is taken modulo (raw size + 64).
// Descriptor byte 30 holds flags: bit 0 = TolerateShortRaw, bit 1 = also append, shrink and
// reopen after reading, bit 2 = the raw stream stops writing during the append after
// (byte 31 x 4) bytes, bit 3 = and refuses every write after that (else the fault passes).
// Checks: no crash, no hang, only the engine's and the class library's exceptions; an opened
// stream keeps its invariants, reads exactly its size, and never reports more than asked. An
// append that fails leaves the stream reading what it read before, in the same object and when
// opened again from its descriptor (when it reports itself damaged: the whole blocks before the
// old last block, a prefix of those bytes).
#include <algorithm>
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

// A memory stream that, once armed, writes `budget` more bytes, the write reaching past it only
// in part; then it lets writes through again, or refuses them all when `always`.
class StoppingStream : public TVLMMemoryStream {
 public:
  void Arm(int64_t budget, bool always) {
    FArmed = true;
    FLeft = budget;
    FAlways = always;
  }
  void Disarm() { FArmed = false; }
  int32_t Write(const void* buffer, int32_t count) override {
    int32_t allowed = count;
    if (FArmed) {
      if (FLeft < 0) {
        allowed = FAlways ? 0 : count;
      } else if (count > FLeft) {
        allowed = static_cast<int32_t>(FLeft);
        FLeft = -1;
      } else {
        FLeft -= count;
      }
    }
    return TVLMMemoryStream::Write(buffer, allowed);
  }

 private:
  bool FArmed = false;
  bool FAlways = false;
  int64_t FLeft = 0;
};

// The bytes read from the start, at most kMostBytesRead of them.
std::vector<uint8_t> ReadWhole(TVLMCompressedBLOBStream& s) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer(4096);
  s.Seek(int64_t{0}, soBeginning);
  const int64_t wanted = s.GetSize() < kMostBytesRead ? s.GetSize() : kMostBytesRead;
  while (static_cast<int64_t>(bytes.size()) < wanted) {
    const int32_t got = s.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    Check(got >= 0 && got <= static_cast<int32_t>(buffer.size()));
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  Check(static_cast<int64_t>(bytes.size()) >= wanted || s.CompressionAlgorithm() == acaNone);
  return bytes;
}

struct TFlags {
  bool Tolerate;
  bool Write;
  bool Stop;
  bool Always;
  int64_t Budget;
};

// A compressed append against a raw stream that stops writing: on failure the stream reads as
// before. Returns false when the append failed (the exception is swallowed after the checks).
bool FailingAppend(StoppingStream& raw, TVLMCompressedBLOBStream& s, const TFlags& flags,
                   const uint8_t* more, int32_t count) {
  const std::vector<uint8_t> before = ReadWhole(s);
  const int64_t blockSize = s.Descriptor().BlockSize;
  const int64_t blocksBefore = s.Descriptor().BlockCount;
  s.Seek(int64_t{0}, soEnd);
  raw.Arm(flags.Budget, flags.Always);
  bool failed = false;
  try {
    Check(s.Write(more, count) == count);
  } catch (const Exception&) {
    failed = true;
  }
  raw.Disarm();
  if (!failed) return true;
  Check(s.CheckInvariants());
  std::vector<uint8_t> held = before;
  if (s.Damaged()) {
    Check(flags.Always && blocksBefore > 0);
    held.resize(static_cast<size_t>(
        std::min<int64_t>((blocksBefore - 1) * blockSize, static_cast<int64_t>(held.size()))));
  }
  Check(ReadWhole(s) == held);
  TVLMCompressedBLOBStream again(raw, s.Descriptor(), false, false);
  Check(ReadWhole(again) == held);
  return false;
}

void Exercise(StoppingStream& raw, const TVLMBLOBDescriptor& d, const TFlags& flags) {
  TVLMCompressedBLOBStream s(raw, d, flags.Tolerate, false);
  Check(s.CheckInvariants());
  ReadWhole(s);
  // A tolerated short pass-through BLOB may claim any size; writing at its end would fill the
  // gap in memory.
  if (!flags.Write || s.GetSize() > kMostBytesRead) return;
  const uint8_t more[100] = {1, 2, 3};
  if (flags.Stop && s.CompressionAlgorithm() != acaNone && s.GetSize() <= kMostBytesRead &&
      !FailingAppend(raw, s, flags, more, sizeof more))
    return;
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
  const TFlags flags{(d.Reserved[0] & 1) != 0, (d.Reserved[0] & 2) != 0, (d.Reserved[0] & 4) != 0,
                     (d.Reserved[0] & 8) != 0, int64_t{d.Reserved[1]} * 4};

  StoppingStream raw;
  if (rawSize > 0) raw.WriteBuffer(data + kVLMBLOBDescriptorSize, static_cast<int32_t>(rawSize));
  try {
    Exercise(raw, d, flags);
  } catch (const Exception&) {
    // EVLMException for damaged chains; the compressors' and the class library's exceptions.
  }
  return 0;
}
