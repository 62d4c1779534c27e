// Whole-buffer bzip2 compression and decompression (the engine's "BZIP" algorithm).
//
// The data is one bzip2 stream as libbz2's BZ2_bzCompress / BZ2_bzDecompress produce and read
// it. Output buffers come from the general heap (platform/Memory.h, SysGetMem); the caller owns
// them and frees them with SysFreeMem.
//
// Failure: every negative library result raises, with "error <code>": EBZCompressionError when
// compressing (a block size outside 1 to 9 gives "error -2"), EBZDecompressionError when
// decompressing (damaged data: "error -4", not bzip2 data at all: "error -5"). Data that ends
// before the stream's end, or that would produce more than the caller's limit, is not a library
// error: decompression then reports failure (false, OutBuf nullptr, OutSize 0). Size arithmetic
// that would overflow int32 raises EIntOverflow; a heap refusal raises EOutOfMemory when
// compressing and EBZDecompressionError "error -3" when decompressing.
#pragma once

#include <cstdint>

#include "platform/SysUtils.h"

class EBZip2Error : public Exception {
 public:
  using Exception::Exception;
};
class EBZCompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};
class EBZDecompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};

// The library's internal-error hook: raises EBZip2Error "Compression Error <errcode>".
// Debian's shared libbz2 is built to print and exit on an internal error instead of calling a
// hook, so the library never reaches this; it is the engine's one place for that report.
[[noreturn]] void BZInternalError(int32_t errcode);

// Compresses InSize bytes with bzip2 blocks of BlockSize100k × 100 000 bytes (1 to 9).
// Requires: InBuf points to InSize readable bytes, InSize > 0.
// On return OutBuf owns exactly OutSize bytes. The output buffer starts at
// ((InSize + InSize / 10 + 12) rounded up to a multiple of 256) and grows by 256 bytes whenever
// the library needs more room; it is shrunk to the output at the end.
void BZCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                   int32_t BlockSize100k);

// Decompresses one bzip2 stream of InSize bytes.
// OutEstimate: the first capacity (0 = not known: (InSize rounded up to 256) is used); the
// buffer grows by that rounded InSize while the library needs room.
// outLimit: 0 = no limit; otherwise the most bytes the stream may produce.
// Returns true with OutBuf owning the OutSize bytes produced; false with OutBuf nullptr and
// OutSize 0 when the input ends (or stops moving) before the stream's end, or when the stream
// would produce more than outLimit. Bytes after the stream's end are ignored.
bool BZDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf,
                     int32_t& OutSize, int32_t outLimit = 0);
