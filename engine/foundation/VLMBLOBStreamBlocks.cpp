// Reading and writing single blocks of a compressed BLOB chain.
#include <cstring>

#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

TVLMHeapBuffer TVLMCompressedBLOBStream::LoadBlock(int64_t Index) {
  const TVLMCompressedStreamBlockHeader header = FBlockHeaders.Header(Index);
  const int64_t dataPosition =
      CheckedAdd<int64_t>(FBlockHeaders.Position(Index), kVLMCompressedBlockHeaderSize);
  const auto inSize = CheckedNarrow<int32_t>(header.CompressedSize);
  const auto expected = CheckedNarrow<int32_t>(header.UncompressedSize);
  if (inSize == 0)
    throw EVLMException(10087, ErrorLDecompressBufferFailed, static_cast<int32_t>(FAlgorithm),
                        inSize, expected);

  TVLMMemPtr compressed(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(inSize))));
  SetStreamPosition(FRawStream, dataPosition, 10086);
  LoadDataFromStream(compressed.get(), inSize, FRawStream, 10086);

  // The expected size also caps the output: data that would decode to more fails.
  void* out = nullptr;
  int32_t outSize = expected;
  const bool ok = VLMInternalDecompressBuffer(FAlgorithm, compressed.get(), inSize, out, outSize);
  TVLMHeapBuffer output(out);
  compressed.reset();
  if (!ok)
    throw EVLMException(10087, ErrorLDecompressBufferFailed, static_cast<int32_t>(FAlgorithm),
                        inSize, expected);
  if (outSize != expected)
    throw EVLMException(10088, ErrorLDecompressBufferFailedInvalidSize, outSize, expected);
  const uint32_t checksum = CRC32(0, output.get(), static_cast<uint32_t>(outSize));
  if (checksum != header.Checksum)
    throw EVLMException(10089, ErrorLDecompressBufferFailedInvalidCRC, checksum, header.Checksum);
  return output;
}

TVLMHeapBuffer TVLMCompressedBLOBStream::PrepareBufferForWriting(
    const uint8_t* Data, int32_t Count, TVLMCompressedStreamBlockHeader& Header) {
  Header = TVLMCompressedStreamBlockHeader{};
  Header.UncompressedSize = static_cast<uint32_t>(Count);
  Header.Checksum = CRC32(0, Data, static_cast<uint32_t>(Count));
  void* out = nullptr;
  int32_t outSize = 0;
  const bool ok = VLMInternalCompressBuffer(FAlgorithm, FLevel, Data, Count, out, outSize);
  TVLMHeapBuffer output(out);
  if (!ok)
    throw EVLMException(10085, ErrorLCompressBufferFailed, static_cast<int32_t>(FAlgorithm),
                        static_cast<int32_t>(FLevel), Count, outSize);
  Header.CompressedSize = static_cast<uint32_t>(outSize);
  Header.BlockLength = int64_t{kVLMCompressedBlockHeaderSize} + outSize;
  return output;
}

TVLMCompressedStreamBlockHeader TVLMCompressedBLOBStream::InternalWriteBlock(int64_t HeaderPosition,
                                                                             const uint8_t* Data,
                                                                             int32_t Count) {
  TVLMCompressedStreamBlockHeader header;
  const TVLMHeapBuffer compressed = PrepareBufferForWriting(Data, Count, header);
  SetStreamPosition(FRawStream, HeaderPosition, 10099);
  const TVLMCompressedBlockHeaderBytes bytes = BlockHeaderToBytes(header);
  SaveDataToStream(bytes.data(), kVLMCompressedBlockHeaderSize, FRawStream, 10100);
  SaveDataToStream(compressed.get(), static_cast<int32_t>(header.CompressedSize), FRawStream,
                   10101);
  return header;
}
