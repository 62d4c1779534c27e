// The engine's PPM codec: whole-buffer compression by prediction by partial matching (context
// model of variant G, escape estimation, binary contexts) driving a carry-less range coder.
// The compression front end (VLMCompression.h) calls it for the algorithm acaPPM.
//
// Every call owns its model: the context tree and the coder state live in an object made for
// that call and freed at its end, and the arena is that call's alone while it runs, so any
// number of calls may run at once on different threads. The arena's mapping may outlive the
// call: a finished call gives its arena back to platform/Memory.h (SysFreeLargeMem), which
// keeps the last block given back for the next request of the same size. Its contents never
// matter: the model reads only bytes it has written in the same call, so the same input always
// gives the same bytes, whatever the arena held before.
//
// Coded buffer (the stored form):
//   offset  size  field
//   0       4     header, u32 little-endian:
//                   bits 0-3    model order - 1          (order 2 to 16; 1 is refused)
//                   bits 4-11   arena size in MB - 1     (1 to 256 MB)
//                   bits 12-31  variant number, always 6 (the letter 'G' = 65 + 6)
//   4       n     range-coder bytes; the data ends with a coded end symbol and the coder's
//                 4 flush bytes (highest byte of the coder's low value first)
// The decoder needs nothing but the header to rebuild the encoder's model: both sides allocate
// alike from an arena of the header's size and restart the model at the same symbol when the
// arena runs out.
#pragma once

#include <cstdint>

// Byte offsets of the coded buffer's fields (the table above).
inline constexpr int32_t kPPMHeaderOffset = 0;
inline constexpr int32_t kPPMCoderOffset = 4;

// The model of each compression level 1 to 9.
//   level       1  2  3   4   5   6   7    8    9
//   order       2  3  4   5   7   8  10   13   16
//   arena (MB)  2  3  7  16  30  30  45  100  100
struct TPPMLevelModel {
  int32_t Order;
  int32_t MemoryMB;
};

// The model of `level`. Failure: a level outside 1 to 9 raises ERangeError.
const TPPMLevelModel& PPMLevelModel(int32_t level);

// Each thread keeps the model of its last call with its arena (up to 16 MB; a larger arena is
// given back when its call ends), so that coding many small blocks does not take and give back
// the arena's memory once per block. Calls on one thread run one after the other; threads never
// share a model.

// Compresses InSize bytes of InBuf into OutBuf with a model of Order (2 to 16) and an arena of
// Memory MB (1 to 256). (The model needs a context between the root and the full order: at
// order 1 it cannot link new contexts, so that order is refused on both sides.)
// Requires: OutBuf has room for InSize + InSize div 20 + 50 bytes; InBuf holds InSize bytes
// (InSize may be 0: the result then holds the header and the end symbol only).
// Returns the coded size including the 4-byte header, never more than that room.
// Failure returns 0: InSize < 0, a nil buffer, Order or Memory out of range, an arena the heap
// refuses, or coded data that would not fit in the room (nothing is written past it).
int32_t ContextCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t Memory,
                              int32_t Order);

// Decompresses InSize coded bytes of InBuf into OutBuf, which has room for outSize bytes (the
// exact uncompressed size the caller expects).
// Returns the count of bytes produced (up to the end symbol).
// Failure returns 0: fewer than 4 bytes, a header whose variant is not 6 or whose order is 1, an
// arena the heap refuses, a nil buffer, outSize < 0, or data that would decode to more than outSize
// bytes (nothing is written past OutBuf + outSize). Damaged data is never trusted: it decodes to
// some bytes within the bound, or fails; it never reads outside InBuf and always ends.
int32_t ContextDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t outSize);

// Gives back the calling thread's kept model and its arena (the next call takes a new one).
void PPMReleaseThreadModel() noexcept;
