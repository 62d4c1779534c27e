// Whole-buffer zlib compression and decompression (the engine's "ZLIB" algorithm).
//
// The data is one zlib stream (RFC 1950: deflate with the default window and an Adler-32
// trailer), as deflate/inflate produce and read it. Output buffers come from the general heap
// (platform/Memory.h, SysGetMem); the caller owns them and frees them with SysFreeMem.
// Each thread keeps one deflate stream (at the level of its last compression) and one inflate
// stream between its calls, reset for the next call instead of set up afresh: their work areas
// (some 270 KB and 40 KB) go back to the heap when the thread ends. A reset stream writes and
// reads exactly what a new one does; calls on different threads share nothing.
//
// Failure: compression raises ECompressionError with "ZLib error <code>: <zlib's text>" for
// every negative zlib result (a level above 9 gives "ZLib error -2: stream error");
// decompression never raises for bad data: it reports failure with OutBuf nullptr and OutSize 0.
// Size arithmetic that would overflow int32 raises EIntOverflow in both directions; a heap
// refusal raises EOutOfMemory when compressing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// Passes a zlib result through: a negative code raises ECompressionError with
// "ZLib error <code>: <text>", the text being zlib's own text for the code ("need
// dictionary", "stream end", "", "file error", "stream error", "data error",
// "insufficient memory", "buffer error", "incompatible version" for 2 down to -6).
int CCheck(int code);

// The text CCheck uses for a zlib result code ("" for codes it does not know).
std::string ZLibErrorText(int code);

// Compresses InSize bytes at the zlib level Level (0 to 9).
// Requires: InBuf points to InSize readable bytes, InSize > 0.
// On return OutBuf owns exactly OutSize bytes of compressed data.
// The output buffer starts at ((InSize + InSize / 10 + 12) rounded up to a multiple of 256) and
// grows by 256 bytes whenever deflate needs more room; it is shrunk to the output at the end.
void ZLIBCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                     int32_t Level);

// Decompresses one zlib stream of InSize bytes.
// OutEstimate: the first capacity (0 = not known: (InSize rounded up to 256) is used); the
// buffer grows by that rounded InSize while inflate needs room.
// outLimit: 0 = no limit; otherwise the most bytes the stream may produce. A stream that would
// produce more fails, so damaged or hostile data cannot grow the buffer past what the caller
// expects.
// Returns true with OutBuf owning the OutSize bytes produced (OutBuf nullptr when the stream
// holds no data), or false with OutBuf nullptr and OutSize 0 for damaged, truncated or
// over-long data. Bytes after the stream's end are ignored.
bool ZLIBDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf,
                       int32_t& OutSize, int32_t outLimit = 0);
