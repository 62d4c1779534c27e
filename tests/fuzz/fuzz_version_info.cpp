// Version information of arbitrary bytes. The first byte's lowest bit picks what the rest is: 0
// a program file whose version section is searched and read, 1 a version block looked up
// directly. Nothing raises; a block that is read back is valid; every value found lies inside
// its block; a block that is not valid answers no path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/MemoryFile.h"
#include "platform/VersionInfo.h"

namespace {

void QueryAll(std::span<const uint8_t> block) {
  const bool valid = IsValidVersionBlock(block);
  std::vector<std::string> paths = {kVersionTranslationPath, "\\Raw"};
  std::span<const uint8_t> translation;
  if (VerQueryValue(block, kVersionTranslationPath, translation) && translation.size() >= 4) {
    const std::string code = VersionTranslationCode(translation.data());
    for (const char* key : {"CompanyName", "FileVersion", "ProductName", "Comments"})
      paths.push_back(VersionStringPath(code, key));
  }
  for (const std::string& path : paths) {
    std::span<const uint8_t> value;
    if (!VerQueryValue(block, path, value)) continue;
    if (!valid) std::abort();
    if (value.data() < block.data() || value.data() + value.size() > block.data() + block.size())
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    QueryAll(rest);
    return 0;
  }
  TMemoryFile file("program");
  file.WriteAt(0, rest.data(), static_cast<int64_t>(rest.size()));
  const uint32_t blockSize = GetFileVersionInfoSize(file);
  if (blockSize > kMaxVersionBlockSize) std::abort();
  if (blockSize == 0) return 0;
  std::vector<uint8_t> block(blockSize);
  if (!GetFileVersionInfo(file, blockSize, block.data())) return 0;
  if (!IsValidVersionBlock(block)) std::abort();
  QueryAll(block);
  return 0;
}
