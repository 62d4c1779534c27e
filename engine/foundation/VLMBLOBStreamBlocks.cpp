// Reading and writing single blocks of a compressed BLOB chain.
#include <cstring>

#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

// Loads the stored compressed bytes of block index without rereading its header from the raw
// stream: the size comes from the header kept in FBlockHeaders, and the data start 20 bytes after
// that header's recorded position. The caller owns the returned buffer.
TVLMMemPtr TVLMCompressedBLOBStream::ReadBlockData(int64_t index) {
  const TVLMCompressedStreamBlockHeader& header = FBlockHeaders.Header(index);
  const int64_t dataPosition =
      CheckedAdd<int64_t>(FBlockHeaders.Position(index), kVLMCompressedBlockHeaderSize);
  // The compressed size must fit in an int32 for the allocation and the load below.
  const auto inSize = CheckedNarrow<int32_t>(header.CompressedSize);
  // Every block is stored compressed, so a CompressedSize of 0 cannot hold a block. It is reported
  // as a decompression failure, with the same code that DecodeBlock uses.
  if (inSize == 0)
    throw EVLMException(10087, ErrorLDecompressBufferFailed, static_cast<int32_t>(FAlgorithm),
                        inSize, static_cast<int32_t>(header.UncompressedSize));
  TVLMMemPtr compressed(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(inSize))));
  SetStreamPosition(FRawStream, dataPosition, 10086);
  LoadDataFromStream(compressed.get(), inSize, FRawStream, 10086);
  return compressed;
}

// Decompresses the bytes from ReadBlockData and checks them against the block's header. The checks
// run in a fixed order: the decoder's result first, then the exact size, then the CRC. The CRC
// comes last because it is computed over the outSize bytes produced.
TVLMHeapBuffer TVLMCompressedBLOBStream::DecodeBlock(int64_t index, const uint8_t* compressed) {
  const TVLMCompressedStreamBlockHeader header = FBlockHeaders.Header(index);
  const auto inSize = CheckedNarrow<int32_t>(header.CompressedSize);
  const auto expected = CheckedNarrow<int32_t>(header.UncompressedSize);
  // The expected size is exact for the front end: data that decodes to more or fewer bytes
  // fails there.
  void* out = nullptr;
  // The header's uncompressed size is passed in as the decoder's expected output size.
  int32_t outSize = expected;
  const bool ok = VLMInternalDecompressBuffer(FAlgorithm, compressed, inSize, out, outSize);
  TVLMHeapBuffer output(out);
  if (!ok)
    throw EVLMException(10087, ErrorLDecompressBufferFailed, static_cast<int32_t>(FAlgorithm),
                        inSize, expected);
  if (outSize != expected)
    throw EVLMException(10088, ErrorLDecompressBufferFailedInvalidSize, outSize, expected);
  // The CRC uses seed 0, as in PrepareBufferForWriting. For example, a block of 1000 bytes is
  // summed over exactly those 1000 bytes, since the size check above has already passed.
  const uint32_t checksum = CRC32(0, output.get(), static_cast<uint32_t>(outSize));
  if (checksum != header.Checksum)
    throw EVLMException(10089, ErrorLDecompressBufferFailedInvalidCRC, checksum, header.Checksum);
  return output;
}

// The compressed buffer is freed when this returns; only the decoded block goes back to the
// caller.
TVLMHeapBuffer TVLMCompressedBLOBStream::LoadBlock(int64_t index) {
  const TVLMMemPtr compressed = ReadBlockData(index);
  return DecodeBlock(index, compressed.get());
}

// Fills header for count bytes and returns their compressed form. For example, count 1000
// compressing to 400 bytes gives CompressedSize 400 and BlockLength 420.
TVLMHeapBuffer TVLMCompressedBLOBStream::PrepareBufferForWriting(
    const uint8_t* data, int32_t count, TVLMCompressedStreamBlockHeader& header) {
  // Resets every field, so no value from a previous use of header survives.
  header = TVLMCompressedStreamBlockHeader{};
  header.UncompressedSize = static_cast<uint32_t>(count);
  header.Checksum = CRC32(0, data, static_cast<uint32_t>(count));
  void* out = nullptr;
  int32_t outSize = 0;
  const bool ok = VLMInternalCompressBuffer(FAlgorithm, FLevel, data, count, out, outSize);
  TVLMHeapBuffer output(out);
  if (!ok)
    throw EVLMException(10085, ErrorLCompressBufferFailed, static_cast<int32_t>(FAlgorithm),
                        static_cast<int32_t>(FLevel), count, outSize);
  header.CompressedSize = static_cast<uint32_t>(outSize);
  header.BlockLength = int64_t{kVLMCompressedBlockHeaderSize} + outSize;
  return output;
}

// Writes the header and then the data at headerPosition, and returns the header without recording
// it. Callers record it themselves: AppendToLastBlock with SetItem, AppendBlocks with AppendItem.
// The raw stream ends up just after the data, which is where AppendBlocks places its next header.
TVLMCompressedStreamBlockHeader TVLMCompressedBLOBStream::InternalWriteBlock(int64_t headerPosition,
                                                                             const uint8_t* data,
                                                                             int32_t count) {
  TVLMCompressedStreamBlockHeader header;
  const TVLMHeapBuffer compressed = PrepareBufferForWriting(data, count, header);
  SetStreamPosition(FRawStream, headerPosition, 10099);
  const TVLMCompressedBlockHeaderBytes bytes = BlockHeaderToBytes(header);
  // The three codes 10099, 10100 and 10101 tell apart a failed seek, a failed header write and a
  // failed data write.
  SaveDataToStream(bytes.data(), kVLMCompressedBlockHeaderSize, FRawStream, 10100);
  SaveDataToStream(compressed.get(), static_cast<int32_t>(header.CompressedSize), FRawStream,
                   10101);
  return header;
}
