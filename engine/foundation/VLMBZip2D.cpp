#include "engine/foundation/VLMBZip2D.h"

#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "engine/foundation/VLMHeapOutput.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"
#include "platform/Memory.h"

namespace {

// The library's work areas. A call asks for a few large ones (about 1 MB at block size 1, up to
// 8 MB at 9) and gives them back at its end, and a value store compresses and decompresses many
// small blocks in a row: areas of up to kKeptAreaBytes in all stay with their thread between
// calls, so the next call of the same size takes them back instead of mapping and clearing new
// pages. An area is in use by one call at a time (the cache is the thread's own); those kept go
// back to the heap when the thread ends.
constexpr size_t kKeptAreaBytes = size_t{16} << 20;

class TBZAreaCache {
 public:
  TBZAreaCache() = default;
  TBZAreaCache(const TBZAreaCache&) = delete;
  TBZAreaCache& operator=(const TBZAreaCache&) = delete;
  ~TBZAreaCache() {
    for (const TArea& area : FAreas) SysFreeMem(area.Address);
  }

  // An area of items x size bytes (uninitialised, as the library expects of its allocator); null
  // for a negative or overflowing request or a heap refusal.
  void* Take(size_t items, size_t size) {
    for (TArea& area : FAreas) {
      if (!area.InUse && area.Items == items && area.Size == size) {
        area.InUse = true;
        return area.Address;
      }
    }
    void* address = SysGetMemItems(items, size);
    // FKept never exceeds kKeptAreaBytes. An area the list cannot take is simply not kept: the
    // callbacks run in the library's C frames and must not raise.
    if (address != nullptr && items * size <= kKeptAreaBytes - FKept) {
      try {
        FAreas.push_back({address, items, size, true});
        FKept += items * size;
      } catch (const std::bad_alloc&) {
      }
    }
    return address;
  }

  void Give(void* address) {
    for (TArea& area : FAreas) {
      if (area.Address == address) {
        area.InUse = false;
        return;
      }
    }
    SysFreeMem(address);
  }

 private:
  struct TArea {
    void* Address;
    size_t Items;
    size_t Size;
    bool InUse;
  };
  std::vector<TArea> FAreas;
  size_t FKept = 0;
};

TBZAreaCache& ThreadAreas() {
  thread_local TBZAreaCache areas;
  return areas;
}

// Allocation callbacks: the thread's kept areas, else the general heap. A negative request or a
// refusal makes the library report BZ_MEM_ERROR.
void* BZAlloc(void* /*opaque*/, int items, int size) {
  if (items < 0 || size < 0) return nullptr;
  return ThreadAreas().Take(static_cast<size_t>(items), static_cast<size_t>(size));
}

void BZFree(void* /*opaque*/, void* address) {
  ThreadAreas().Give(address);
}

// Every library result passes one of these: a negative code raises "error <code>".
int BZCompressCheck(int code) {
  if (code < 0) throw EBZCompressionError(Format("error %d", code));
  return code;
}

int BZDecompressCheck(int code) {
  if (code < 0) throw EBZDecompressionError(Format("error %d", code));
  return code;
}

// A bz_stream with the heap callbacks; ends whichever side was initialised when it goes.
class TBZStream {
 public:
  enum class TSide { None, Compress, Decompress };

  TBZStream() {
    FStream.bzalloc = BZAlloc;
    FStream.bzfree = BZFree;
    FStream.opaque = nullptr;
  }
  ~TBZStream() { End(); }
  TBZStream(const TBZStream&) = delete;
  TBZStream& operator=(const TBZStream&) = delete;

  bz_stream& Get() { return FStream; }
  void SetSide(TSide side) { FSide = side; }

  int End() {
    const TSide side = FSide;
    FSide = TSide::None;
    if (side == TSide::Compress) return BZ2_bzCompressEnd(&FStream);
    if (side == TSide::Decompress) return BZ2_bzDecompressEnd(&FStream);
    return BZ_OK;
  }

 private:
  bz_stream FStream{};
  TSide FSide = TSide::None;
};

uint64_t TotalIn(const bz_stream& s) {
  return (static_cast<uint64_t>(s.total_in_hi32) << 32) | s.total_in_lo32;
}

uint64_t TotalOut(const bz_stream& s) {
  return (static_cast<uint64_t>(s.total_out_hi32) << 32) | s.total_out_lo32;
}

}  // namespace

void BZInternalError(int32_t errcode) {
  throw EBZip2Error(Format("Compression Error %d", errcode));
}

void BZCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                   int32_t BlockSize100k) {
  OutBuf = nullptr;
  OutSize = 0;
  TVLMHeapOutput out(CompressOutputCapacity(InSize));
  if (out.Data() == nullptr) throw EOutOfMemory();

  TBZStream bs;
  bz_stream& s = bs.Get();
  BZCompressCheck(BZ2_bzCompressInit(&s, BlockSize100k, 0, 0));
  bs.SetSide(TBZStream::TSide::Compress);
  s.next_in = static_cast<char*>(const_cast<void*>(InBuf));
  s.avail_in = static_cast<unsigned>(InSize);
  s.next_out = reinterpret_cast<char*>(out.Data());
  s.avail_out = static_cast<unsigned>(out.Capacity());

  while (BZCompressCheck(BZ2_bzCompress(&s, BZ_FINISH)) != BZ_STREAM_END) {
    const int32_t produced =
        static_cast<int32_t>(reinterpret_cast<uint8_t*>(s.next_out) - out.Data());
    if (!out.Resize(CheckedAdd<int32_t>(out.Capacity(), 256))) throw EOutOfMemory();
    s.next_out = reinterpret_cast<char*>(out.Data() + produced);
    s.avail_out = static_cast<unsigned>(out.Capacity() - produced);
  }
  const int32_t produced =
      static_cast<int32_t>(reinterpret_cast<uint8_t*>(s.next_out) - out.Data());
  BZCompressCheck(bs.End());
  OutBuf = out.Release(produced);
  OutSize = produced;
}

bool BZDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf,
                     int32_t& OutSize, int32_t outLimit) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InBuf == nullptr || InSize <= 0 || OutEstimate < 0 || outLimit < 0) return false;
  const int32_t step = RoundUp256(InSize);
  int32_t capacity = OutEstimate != 0 ? OutEstimate : step;
  if (outLimit > 0) capacity = std::min(capacity, outLimit);
  TVLMHeapOutput out(capacity);
  if (out.Data() == nullptr) BZDecompressCheck(BZ_MEM_ERROR);

  TBZStream bs;
  bz_stream& s = bs.Get();
  BZDecompressCheck(BZ2_bzDecompressInit(&s, 0, 0));
  bs.SetSide(TBZStream::TSide::Decompress);
  s.next_in = static_cast<char*>(const_cast<void*>(InBuf));
  s.avail_in = static_cast<unsigned>(InSize);
  s.next_out = reinterpret_cast<char*>(out.Data());
  s.avail_out = static_cast<unsigned>(out.Capacity());

  for (;;) {
    const uint64_t inBefore = TotalIn(s);
    const uint64_t outBefore = TotalOut(s);
    if (BZDecompressCheck(BZ2_bzDecompress(&s)) == BZ_STREAM_END) break;
    // BZ_OK without the stream's end: the library wants more input or more room. Input used
    // up while room is left means the data was cut short; a call that moved nothing will never
    // move anything. Either way the data cannot be completed, so give up instead of growing.
    if (TotalIn(s) == inBefore && TotalOut(s) == outBefore) return false;
    if (s.avail_out > 0) {
      if (s.avail_in == 0) return false;
      continue;
    }
    if (outLimit > 0 && out.Capacity() >= outLimit) return false;
    const int32_t produced =
        static_cast<int32_t>(reinterpret_cast<uint8_t*>(s.next_out) - out.Data());
    int32_t grown = CheckedAdd<int32_t>(out.Capacity(), step);
    if (outLimit > 0) grown = std::min(grown, outLimit);
    if (!out.Resize(grown)) BZDecompressCheck(BZ_MEM_ERROR);
    s.next_out = reinterpret_cast<char*>(out.Data() + produced);
    s.avail_out = static_cast<unsigned>(out.Capacity() - produced);
  }
  const int32_t produced =
      static_cast<int32_t>(reinterpret_cast<uint8_t*>(s.next_out) - out.Data());
  BZDecompressCheck(bs.End());
  OutBuf = out.Release(produced);
  OutSize = produced;
  return true;
}
