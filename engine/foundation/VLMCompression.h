// The engine's compression unit: whole-buffer compression for every engine user (BLOB blocks,
// compressed rows, the in-memory table stream, backup framing), the checksum of BLOB blocks and
// the SQL names of the algorithms.
//
// VLMInternalCompressBuffer / VLMInternalDecompressBuffer dispatch on the algorithm to zlib
// (VLMZlib.h), bzip2 (VLMBZip2D.h) or the engine's PPM codec. Their output buffers come from the
// general heap (SysGetMem), not from the engine memory manager: the caller owns them and frees
// them with SysFreeMem (TVLMHeapBuffer does that). The level byte (0 to 9) is zlib's level,
// bzip2's block size in units of 100 000 bytes, or the PPM model of the level (1 to 9).
// Calls on different threads share no state: any number may run at once. Each thread keeps its
// zlib streams and bzip2 work areas between its own calls (VLMZlib.h, VLMBZip2D.cpp), so that a
// run of small blocks does not set a compressor up for every block.
// The unit's streams come with this header (VLMStreams.h); the compressed BLOB stream built on
// both is in VLMBLOBStream.h.
//
// Failure, by algorithm:
//   - zlib: compression raises ECompressionError "ZLib error <code>: <text>" (a level above 9:
//     "ZLib error -2: stream error"); damaged data makes decompression return false, silently.
//   - bzip2: every library error raises EBZCompressionError / EBZDecompressionError
//     "error <code>" (level 0 or above 9: "error -2"); data cut short returns false.
//   - PPM: level 0 or above 9 raises ERangeError; a codec failure returns false.
//   - Size arithmetic that would overflow int32 raises EIntOverflow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/VLMBZip2D.h"
#include "engine/foundation/VLMStreams.h"
#include "engine/foundation/VLMZlib.h"
#include "platform/Memory.h"

// Stored as one byte (table metadata, BLOB descriptors, stream headers): the values are fixed.
enum class TVLMCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };
using enum TVLMCompressionAlgorithm;

// Frees a general-heap block; with std::unique_ptr it owns a compressor's output.
struct TVLMHeapFree {
  void operator()(void* p) const noexcept { SysFreeMem(p); }
};
using TVLMHeapBuffer = std::unique_ptr<void, TVLMHeapFree>;

// Compresses InSize bytes with Algorithm at Level.
// Sets OutBuf = nullptr and OutSize = 0 first. acaNone, a value that is no algorithm, a nil
// InBuf or an InSize below 1 return false with nothing allocated. Otherwise the result is
// OutSize > 0, with OutBuf owning OutSize bytes; PPM's OutSize includes its 4-byte header.
// Failure: as in the header comment (exceptions leave nothing allocated).
bool VLMInternalCompressBuffer(TVLMCompressionAlgorithm Algorithm, uint8_t Level, const void* InBuf,
                               int32_t InSize, void*& OutBuf, int32_t& OutSize);

// Decompresses InSize bytes that Algorithm produced.
// On entry OutSize is the exact uncompressed size (0 = not known; allowed for zlib and bzip2,
// PPM needs it). A known size is exact for every algorithm: data that decodes to more or to
// fewer bytes fails, so damaged or cut input is never reported as success with a short output
// and never grows the output beyond what the caller expects. (PPM data also fails when the
// decoder does not end exactly at the end of InBuf.) OutBuf is set to nullptr first (an
// incoming pointer is not freed).
// On success OutSize is the count produced (the expected size when one was given) and OutBuf
// owns it. The result is OutSize > 0: every failure returns false with OutBuf nullptr and
// OutSize 0, nothing allocated. acaNone, another value, a nil InBuf, an InSize below 1 or a
// negative OutSize fail so.
// Failure: as in the header comment. (PPM data has no checksum: a damaged buffer may still
// decode to the expected size with other bytes; callers that store compressed data keep their
// own checksum, as the BLOB chain does.)
bool VLMInternalDecompressBuffer(TVLMCompressionAlgorithm Algorithm, const void* InBuf,
                                 int32_t InSize, void*& OutBuf, int32_t& OutSize);

// The checksum of BLOB blocks: the reflected CRC-32 (polynomial 0xEDB88320) continued from
// Seed, with nothing inverted before or after; callers start from 0. A nil Buffer or a Size of
// 0 returns Seed. CRC32(0, "abc", 3) = 0xCA6598D0. (The crypto library's CRC32, with an int32
// size, computes the same; both are crypto/CRC.h's CRC32Update.)
uint32_t CRC32(uint32_t Seed, const void* Buffer, uint32_t Size) noexcept;

// "NONE", "ZLIB", "BZIP" or "PPM" for the SQL processor: the name is compared upper-cased
// (ASCII, whatever the locale); no match gives acaNone.
TVLMCompressionAlgorithm GetCompressionAlgorithm(const std::string& Name);

// The SQL name of an algorithm ("NONE", "ZLIB", "BZIP", "PPM").
// Failure: a value that is no algorithm raises ERangeError.
std::string GetCompressionAlgorithmSQLName(TVLMCompressionAlgorithm Algorithm);
