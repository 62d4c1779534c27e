// Compressed and encrypted framing of whole streams and single buffers, and the byte-wise
// comparison of record buffers. Free functions of the storage engine's base unit.
//
// The database backup writes a database file through CompressAndEncryptStream and the restore
// reads it back through DecompressAndDecryptStream; the backup file around the framed data is
// the database component's. Compression is the compression front end's (VLMCompression.h),
// encryption and the checksum the encryption glue's (VLMCrypto.h). The data are "encrypted"
// when the settings' CryptoAlgorithm is not craNone; every buffer is encrypted on its own, from
// the settings' vector, keeping its length.
//
// Stream framing: the source is cut into blocks of BlockSize bytes (the last one shorter) and
// each block is written by the mode:
//   mode                      | per block
//   --------------------------+----------------------------------------------------------------
//   compressed (algorithm not | one frame record (table below); the compressed bytes are
//   acaNone), maybe encrypted | encrypted when the data are, the two size words stay plain
//   encrypt-only              | the block's bytes encrypted, no header: reading back needs the
//                             | same BlockSize
//   copy (acaNone, no cipher) | no framing: the source's bytes unchanged
//
// The copy reads and writes runs of up to 16 blocks (at most 1 MiB, at least one block), each
// in one call: every call costs system calls (a write also updates the file's times), so
// fewer, larger ones cost less. A run whose read fails or comes short is read again block by
// block from its start, so a failure is raised by the block it concerns, with that block's
// message (a failure that does not come back the second time is not raised). Each block is
// still reported after the write that holds it, with the percent a block-by-block copy gives
// it; an abort at a report inside a run cuts the destination back after that block, and a
// failed read writes and reports the blocks read before it, so that the destination holds
// what a block-by-block copy leaves. A run of several blocks is
// written only when the destination's position is at its end (else block by block), so the cut
// removes only bytes this copy wrote. A failed write of a run reports none of its blocks.
//
// The encrypt-only mode, both directions, and the compressed modes' writing work in groups of
// up to eight blocks (at most max(BlockSize, 2 MiB) bytes). Where the calling thread may run on
// a second processor (its affinity: UsableProcessorCount) and there are two groups or more,
// one helper thread works groups beside the caller: the caller reads the groups in order, up
// to four ahead of the one it writes (at most 8 MiB ahead, at least two groups), and writes
// and reports them block by block (compressed: frame by frame); a group is ciphered (or
// compressed and maybe encrypted) by whichever thread takes it first from a shared counter,
// and the caller works any group the helper has not taken yet instead of waiting for it. The
// bytes, reports and failures are those of one thread: each block is ciphered (compressed)
// on its own; a failed read first writes and reports the blocks read before it (encrypting
// reads a group in one call, so a failed read keeps none of its group; decrypting and
// compressing read a group in one call too, but a group whose read fails or comes short is
// read again block by block, so that they keep the blocks before the failing one); an
// encrypt-only group is written in one call where the destination's position is at its end
// when the call begins (else block by block): an abort at a report inside it cuts the
// destination back after that block, and a failed write of it reports none of its blocks;
// an error raised while working a group, on either thread,
// is raised by the caller after the blocks before it are written (a block the compressor
// fails on: after the frames of the blocks before it in its group). Reading frames back
// (decompressing) runs on the caller alone.
// The progress handler is called on the caller's thread only; the helper never touches the
// streams, the memory manager or the handler, and it is joined before the call returns or
// raises.
//
// Frame record of the compressed mode (integers little-endian):
//   offset | size | field
//   -------+------+---------------------------------------------------------------------------
//      0   |  4   | u32 compressed size c: bytes of the stored block that follow the header
//      4   |  4   | u32 uncompressed size u: the block's length in the source
//      8   |  c   | the block as VLMInternalCompressBuffer produced it for the algorithm and
//          |      | level, then encrypted when the data are encrypted
// No checksum is written. A reader accepts a frame only when 1 <= u <= BlockSize,
// 1 <= c <= VLMMaxFramedCompressedSize(BlockSize) and c <= the bytes left in the source, and the
// block decompresses to exactly u bytes.
//
// Buffer framing (CompressAndEncryptBuffer / DecompressAndDecryptBuffer), one buffer whole, with
// a checksum (VLMCountCRC from 0) when encrypted:
//   mode                | offset | size | field
//   --------------------+--------+------+------------------------------------------------------
//   compressed, plain   |   0    |  4   | u32 uncompressed size u
//                       |   4    | rest | the compressed bytes
//   compressed,         |   0    |  4   | u32 checksum of bytes 4..end as they are before
//   encrypted           |        |      | encryption
//                       |   4    |  4   | u32 uncompressed size u   } bytes 4..end are
//                       |   8    | rest | the compressed bytes      } encrypted as one buffer
//   encrypt-only        |   0    |  4   | u32 checksum of the plain data
//                       |   4    | rest | the data, encrypted
//   copy                | no framing: the output is the input itself
//
// Failures of the stream framing (EVLMException; a short transfer has the message of
// SaveDataToStream / LoadDataFromStream):
//   11360  reading a source block                              (compressing / encrypting)
//   11361  writing an encrypted block
//   11362  writing a frame header; also the compressor producing no output for a block, with
//          "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d"
//   11363  writing the compressed bytes
//   11364  reading an encrypted block                          (decompressing / decrypting)
//   11365  writing a decrypted block
//   11366  reading a frame header: cut short, or an uncompressed size outside 1..BlockSize or a
//          compressed size outside 1..VLMMaxFramedCompressedSize(BlockSize), with "Cannot read
//          from stream. ReadSize = %d" (the size at fault)
//   11367  reading the compressed bytes: a compressed size beyond the bytes left ("Cannot read
//          from stream. ReadSize = %d"), and a block that does not decompress ("Decompress
//          buffer failed. CompAlg = %d, InSize = %d, OutSize = %d") or gives another size than
//          its header ("Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d")
//   11368  writing a decompressed block
//   BlockSize < 1: "Stream block size = 0 is not allowed", raised before anything is read,
//          written or reported, with 10418 (copy) or 11360 from CompressAndEncryptStream and
//          10419 (copy), 11366 (compressed) or 11364 (encrypt-only) from
//          DecompressAndDecryptStream.
//   The encryption glue's errors (10699-10705) for settings it refuses; the compressors' own
//   errors for a level they refuse (compressing only); the memory manager's errors.
// Memory: a framing call holds at most one block buffer of min(BlockSize, bytes left) or one
// compressed block (bounded as above) from the memory manager it is given (encrypt-only and
// compressing: one group buffer of up to eight blocks, at most max(BlockSize, 2 MiB) and the
// bytes to work, or with the helper thread two to four of them, at most max(2 x BlockSize,
// 8 MiB); the copy: one run, at most max(BlockSize, 1 MiB) and the bytes to copy), plus the
// compressor's output on the general heap (compressing: the frames of up to four groups);
// everything is freed also when an exception passes.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"

// Offsets of the frame record of the compressed stream mode.
inline constexpr int32_t kFrameCompressedSizeOffset = 0;
inline constexpr int32_t kFrameUncompressedSizeOffset = 4;
inline constexpr int32_t kFrameHeaderSize = 8;

// Offsets of the buffer framing, by mode.
inline constexpr int32_t kPlainBufferUncompressedSizeOffset = 0;
inline constexpr int32_t kPlainBufferDataOffset = 4;
inline constexpr int32_t kEncryptedBufferChecksumOffset = 0;
inline constexpr int32_t kEncryptedBufferUncompressedSizeOffset = 4;
inline constexpr int32_t kEncryptedBufferDataOffset = 8;
inline constexpr int32_t kEncryptOnlyBufferChecksumOffset = 0;
inline constexpr int32_t kEncryptOnlyBufferDataOffset = 4;

// The largest compressed size a frame of a BlockSize-byte block may claim: above what zlib,
// bzip2 and the PPM codec produce for incompressible data (BlockSize + BlockSize / 16 + 1024).
int64_t VLMMaxFramedCompressedSize(int32_t BlockSize);

// True when both buffers hold the same `size` bytes (size <= 0: true).
// Failure: 10122 / 10123 "Nil pointer occured" for a nil first / second buffer.
bool CompareRecordBuffers(const void* buffer1, const void* buffer2, int32_t size);

// Writes `source` into `dest` compressed and/or encrypted (mode table above).
// The source takes BlockSize as its copy block size and onProgress as its progress handler.
// Copy mode: the whole source from position 0 is copied as source.SaveToStream(dest) copies it
// (`dest`'s position does not move, the source's is restored; the same reports, the source as
// sender; failures 10146 reading, 10147 writing), in runs (above); the source's Aborted() is
// left as it was. Framed modes: the source is
// read from its position to its end and `dest` is written at, and advances from, its position;
// onProgress (may be empty) gets the source as sender and 0, then position / size * 100 after
// each block, then 100. Setting Abort stops after the current block; 100 is then not reported.
// An empty rest of the source writes nothing but is reported (0 and 100).
// Requires: BlockSize >= 1 (failure above). `memory` provides the block buffers.
// Failure: see the header comment; what was written before a failure stays in `dest`.
void CompressAndEncryptStream(const TVLMCryptoInfo& cryptoInfo, TVLMCompressionAlgorithm algorithm,
                              uint8_t level, int32_t BlockSize, TVLMStream& source, TStream& dest,
                              const TVLMProgressEvent& onProgress,
                              TVLMMemoryManager& memory = MemoryManager);

// The inverse of CompressAndEncryptStream for the same algorithm, crypto settings and
// BlockSize (level is not used). `dest` takes BlockSize and onProgress.
// Copy mode: as dest.LoadFromStreamWithPosition(source, source's position, the rest): dest's
// contents are replaced, both positions restored, the same reports with dest as sender,
// failures 10148 reading, 10149 writing; in runs (above); dest's Aborted() is left as it was.
// Framed modes: frames are read from the source's position to its end and the restored bytes
// written at dest's position; progress and Abort as for CompressAndEncryptStream (sender: the
// source). Damaged input raises its code (header comment) after the blocks before it were written;
// it never makes this function allocate more than the bounds above.
void DecompressAndDecryptStream(const TVLMCryptoInfo& cryptoInfo,
                                TVLMCompressionAlgorithm algorithm, uint8_t level,
                                int32_t BlockSize, TVLMStream& source, TVLMStream& dest,
                                const TVLMProgressEvent& onProgress,
                                TVLMMemoryManager& memory = MemoryManager);

// Frames inSize bytes at `in` (layouts above).
// Copy mode, a nil `in` or inSize < 1: out = in and outSize = max(inSize, 0) (0 for a nil
// `in`); nothing is allocated. Otherwise `out` is a new block of MemoryManager holding outSize
// bytes; the caller frees it (FreeAndNilMem) unless out == in. Failure: the compressor producing
// nothing raises 11362 (message as the stream's); the compressors' and the encryption glue's
// errors; nothing is allocated then.
void CompressAndEncryptBuffer(const TVLMCryptoInfo& cryptoInfo, TVLMCompressionAlgorithm algorithm,
                              uint8_t level, const void* in, int32_t inSize, void*& out,
                              int32_t& outSize);

// Reverses CompressAndEncryptBuffer for the same algorithm and settings (level is not used).
// Copy mode, a nil `in` or inSize < 1: out = in, outSize as CompressAndEncryptBuffer's, result
// true.
// Otherwise, on success: true, and `out` is a new block of MemoryManager of outSize bytes that
// the caller frees. Damaged input yields nothing: false, out = nullptr, outSize = 0, when the
// input is shorter than its header, the checksum does not match, the uncompressed size is 0 or
// above maxOutSize, or the data do not decompress to exactly that size. maxOutSize bounds what
// the stored size may make this function allocate.
// Failure: the encryption glue's errors for settings it refuses; the memory manager's errors.
bool DecompressAndDecryptBuffer(const TVLMCryptoInfo& cryptoInfo,
                                TVLMCompressionAlgorithm algorithm, uint8_t level, const void* in,
                                int32_t inSize, void*& out, int32_t& outSize, int32_t maxOutSize);

// Test seams of the helper thread (encrypt-only and compressing), process-wide; set them while
// no framing call runs. VLMSetFramingHelperAllowed(false) makes the caller work every group
// (default: allowed). The group hook, when set, is called on the thread that works each group,
// before it does (group numbers from 0 in the call; onHelper true on the helper); what it
// raises is raised as that group's error, before any of the group is written.
using TVLMFramingGroupHook = std::function<void(int64_t group, bool onHelper)>;
void VLMSetFramingHelperAllowed(bool allowed);
void VLMSetFramingGroupHook(TVLMFramingGroupHook hook);
