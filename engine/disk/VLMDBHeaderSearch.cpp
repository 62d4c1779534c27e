#include "engine/disk/VLMDBHeaderSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/disk/VLMDBHeader.h"

namespace {

// Restores the file's position when it goes.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TVLMDatabaseFile& file) : FFile(file), FPosition(file.GetPosition()) {}
  ~TPositionKeeper() {
    try {
      FFile.SetPosition(FPosition);
    } catch (...) {
      // The position was valid before; nothing to report from here.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TVLMDatabaseFile& FFile;
  int64_t FPosition;
};

}  // namespace

bool VLMIsDBHeaderValid(TVLMDatabaseFile& file, int64_t offset) {
  TPositionKeeper keeper(file);
  if (offset < 0 || offset + kDBHeaderSize >= file.GetSize()) return false;
  std::array<uint8_t, kDBHeaderSize> bytes;
  file.ReadBuffer(bytes.data(), offset, kDBHeaderSize, kDBHeaderTestReadCode);
  return VLMIsDBHeaderBytesValid(bytes.data());
}

int64_t VLMGetOffsetToDBHeader(TVLMDatabaseFile& file, int32_t blockSize) {
  if (VLMIsDBHeaderValid(file, 0)) return 0;
  TPositionKeeper keeper(file);
  constexpr int32_t kOverlap = static_cast<int32_t>(VLMDiskSignature.size()) - 1;
  blockSize = std::max(blockSize, kOverlap + 1);
  const int64_t size = file.GetSize();
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  int64_t start = 0;
  while (start < size) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(blockSize, size - start));
    file.ReadBuffer(block.data(), start, count, kDBHeaderSearchReadCode);
    // Every offset whose four bytes lie inside this block; the last three offsets of a block
    // that is not the file's last are tested with the next block, which starts at the first.
    for (int32_t i = 0; i + kOverlap < count; ++i) {
      if (std::memcmp(block.data() + i, VLMDiskSignature.data(), VLMDiskSignature.size()) == 0 &&
          VLMIsDBHeaderValid(file, start + i))
        return start + i;
    }
    if (start + count >= size) break;
    start += count - kOverlap;
  }
  return -1;
}
