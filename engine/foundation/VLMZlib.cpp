#include "engine/foundation/VLMZlib.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "engine/foundation/VLMHeapOutput.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"
#include "platform/Memory.h"

namespace {

// zlib's own texts for the results 2 (Z_NEED_DICT) down to -6 (Z_VERSION_ERROR).
constexpr std::array<const char*, 9> kZLibErrorTexts = {
    "need dictionary",     "stream end",   "",
    "file error",          "stream error", "data error",
    "insufficient memory", "buffer error", "incompatible version"};

// Allocation callbacks: the general heap. A refusal makes zlib report Z_MEM_ERROR.
voidpf ZAlloc(voidpf /*opaque*/, uInt items, uInt size) {
  return SysGetMemItems(items, size);
}

void ZFree(voidpf /*opaque*/, voidpf address) {
  SysFreeMem(address);
}

// A z_stream with the heap callbacks; ends whichever side was initialised when it goes.
class TZStream {
 public:
  enum class TSide { None, Deflate, Inflate };

  TZStream() {
    FStream.zalloc = ZAlloc;
    FStream.zfree = ZFree;
    FStream.opaque = Z_NULL;
  }
  ~TZStream() { End(); }
  TZStream(const TZStream&) = delete;
  TZStream& operator=(const TZStream&) = delete;

  z_stream& Get() { return FStream; }

  // Makes the stream a deflate stream at `level` with nothing compressed yet: a stream kept at
  // that level is reset (its work areas stay), anything else is ended and set up afresh.
  // zlib's result; on an error the stream is left ended.
  int StartDeflate(int level) {
    if (FSide == TSide::Deflate && FLevel == level && deflateReset(&FStream) == Z_OK) return Z_OK;
    End();
    const int r = deflateInit(&FStream, level);
    if (r == Z_OK) {
      FSide = TSide::Deflate;
      FLevel = level;
    }
    return r;
  }

  // The same for inflate: reset when kept, else set up afresh.
  int StartInflate() {
    if (FSide == TSide::Inflate && inflateReset(&FStream) == Z_OK) return Z_OK;
    End();
    const int r = inflateInit(&FStream);
    if (r == Z_OK) FSide = TSide::Inflate;
    return r;
  }

  // Ends the initialised side (once); zlib's result, Z_OK when nothing was initialised.
  int End() {
    const TSide side = FSide;
    FSide = TSide::None;
    if (side == TSide::Deflate) return deflateEnd(&FStream);
    if (side == TSide::Inflate) return inflateEnd(&FStream);
    return Z_OK;
  }

 private:
  z_stream FStream{};
  TSide FSide = TSide::None;
  int FLevel = 0;  // of a deflate stream
};

// A thread's two streams, kept between its calls. Setting a stream up allocates and clears its
// work areas (some 270 KB for deflate, 40 KB for inflate), which dwarfs compressing a block of a
// few KB; a reset stream produces exactly the bytes of a new one. Calls on one thread never
// nest (the callbacks only allocate), so a call has its thread's stream to itself; the streams
// are ended when the thread ends.
struct TZThreadStreams {
  TZStream Deflate;
  TZStream Inflate;
};

TZThreadStreams& ThreadStreams() {
  thread_local TZThreadStreams streams;
  return streams;
}

}  // namespace

std::string ZLibErrorText(int code) {
  if (code > 2 || code < -6) return std::string();
  return kZLibErrorTexts[static_cast<size_t>(2 - code)];
}

int CCheck(int code) {
  if (code < 0) throw ECompressionError(Format("ZLib error %d: %s", code, ZLibErrorText(code)));
  return code;
}

void ZLIBCompressBuf(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize,
                     int32_t Level) {
  OutBuf = nullptr;
  OutSize = 0;
  TVLMHeapOutput out(CompressOutputCapacity(InSize));
  if (out.Data() == nullptr) throw EOutOfMemory();

  TZStream& zs = ThreadStreams().Deflate;
  z_stream& s = zs.Get();
  CCheck(zs.StartDeflate(Level));
  s.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  s.avail_in = static_cast<uInt>(InSize);
  s.next_out = out.Data();
  s.avail_out = static_cast<uInt>(out.Capacity());

  while (CCheck(deflate(&s, Z_FINISH)) != Z_STREAM_END) {
    const int32_t produced = static_cast<int32_t>(s.next_out - out.Data());
    if (!out.Resize(CheckedAdd<int32_t>(out.Capacity(), 256))) throw EOutOfMemory();
    s.next_out = out.Data() + produced;
    s.avail_out = static_cast<uInt>(out.Capacity() - produced);
  }
  const int32_t produced = static_cast<int32_t>(s.next_out - out.Data());
  OutBuf = out.Release(produced);
  OutSize = produced;
}

bool ZLIBDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf,
                       int32_t& OutSize, int32_t outLimit) {
  OutBuf = nullptr;
  OutSize = 0;
  if (InBuf == nullptr || InSize <= 0 || OutEstimate < 0 || outLimit < 0) return false;
  const int32_t step = RoundUp256(InSize);
  int32_t capacity = OutEstimate != 0 ? OutEstimate : step;
  if (outLimit > 0) capacity = std::min(capacity, outLimit);
  TVLMHeapOutput out(capacity);
  if (out.Data() == nullptr) return false;

  TZStream& zs = ThreadStreams().Inflate;
  z_stream& s = zs.Get();
  if (zs.StartInflate() != Z_OK) return false;
  s.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  s.avail_in = static_cast<uInt>(InSize);
  s.next_out = out.Data();
  s.avail_out = static_cast<uInt>(out.Capacity());

  for (;;) {
    const uLong inBefore = s.total_in;
    const uLong outBefore = s.total_out;
    const int r = inflate(&s, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    // Errors, a preset dictionary (never written by the engine) and a call that moved nothing
    // end the decoding; so does input used up while output room is left (a truncated stream).
    if (r != Z_OK) return false;
    if (s.total_in == inBefore && s.total_out == outBefore) return false;
    if (s.avail_out > 0) {
      if (s.avail_in == 0) return false;
      continue;
    }
    if (outLimit > 0 && out.Capacity() >= outLimit) return false;
    const int32_t produced = static_cast<int32_t>(s.next_out - out.Data());
    int32_t grown = CheckedAdd<int32_t>(out.Capacity(), step);
    if (outLimit > 0) grown = std::min(grown, outLimit);
    if (!out.Resize(grown)) return false;
    s.next_out = out.Data() + produced;
    s.avail_out = static_cast<uInt>(out.Capacity() - produced);
  }
  const int32_t produced = static_cast<int32_t>(s.next_out - out.Data());
  OutBuf = out.Release(produced);
  OutSize = produced;
  return true;
}
