#include "engine/foundation/VLMBLOBStreamFormat.h"

#include <type_traits>

namespace {

template <class T, size_t N>
void Put(std::array<uint8_t, N>& bytes, size_t offset, T value) {
  using U = std::make_unsigned_t<T>;
  const auto u = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

template <class T, size_t N>
T Get(const std::array<uint8_t, N>& bytes, size_t offset) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    u = static_cast<U>(u | static_cast<U>(bytes[offset + i]) << (8 * i));
  return static_cast<T>(u);
}

}  // namespace

TVLMBLOBDescriptorBytes BLOBDescriptorToBytes(const TVLMBLOBDescriptor& Descriptor) {
  TVLMBLOBDescriptorBytes bytes{};
  Put(bytes, 0, Descriptor.BlockSize);
  Put(bytes, 4, Descriptor.BlockCount);
  Put(bytes, 12, Descriptor.UncompressedSize);
  Put(bytes, 20, Descriptor.StartPosition);
  bytes[28] = static_cast<uint8_t>(Descriptor.CompressionAlgorithm);
  bytes[29] = Descriptor.CompressionLevel;
  bytes[30] = Descriptor.Reserved[0];
  bytes[31] = Descriptor.Reserved[1];
  return bytes;
}

TVLMBLOBDescriptor BLOBDescriptorFromBytes(const TVLMBLOBDescriptorBytes& Bytes) {
  TVLMBLOBDescriptor d;
  d.BlockSize = Get<uint32_t>(Bytes, 0);
  d.BlockCount = Get<int64_t>(Bytes, 4);
  d.UncompressedSize = Get<int64_t>(Bytes, 12);
  d.StartPosition = Get<int64_t>(Bytes, 20);
  d.CompressionAlgorithm = static_cast<TVLMCompressionAlgorithm>(Bytes[28]);
  d.CompressionLevel = Bytes[29];
  d.Reserved = {Bytes[30], Bytes[31]};
  return d;
}

TVLMCompressedBlockHeaderBytes BlockHeaderToBytes(const TVLMCompressedStreamBlockHeader& Header) {
  TVLMCompressedBlockHeaderBytes bytes{};
  Put(bytes, 0, Header.CompressedSize);
  Put(bytes, 4, Header.UncompressedSize);
  Put(bytes, 8, Header.Checksum);
  Put(bytes, 12, Header.BlockLength);
  return bytes;
}

TVLMCompressedStreamBlockHeader BlockHeaderFromBytes(const TVLMCompressedBlockHeaderBytes& Bytes) {
  TVLMCompressedStreamBlockHeader h;
  h.CompressedSize = Get<uint32_t>(Bytes, 0);
  h.UncompressedSize = Get<uint32_t>(Bytes, 4);
  h.Checksum = Get<uint32_t>(Bytes, 8);
  h.BlockLength = Get<int64_t>(Bytes, 12);
  return h;
}

uint32_t GetBLOBBlockSizeByLevel(uint8_t Level) {
  if (Level == 0) return kVLMBLOBBlockSizeLevel0;
  if (Level <= 3) return kVLMBLOBBlockSizeLevel1To3;
  if (Level <= 6) return kVLMBLOBBlockSizeLevel4To6;
  return kVLMBLOBBlockSizeLevel7To9;
}
