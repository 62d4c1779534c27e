#include "engine/core/VLMStreamFraming.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/ProcessStats.h"

namespace {

// Error codes of the stream framing's sites.
constexpr int32_t kReadSourceBlock = 11360;
constexpr int32_t kWriteEncryptedBlock = 11361;
constexpr int32_t kWriteFrameHeader = 11362;
constexpr int32_t kWriteCompressedBytes = 11363;
constexpr int32_t kReadEncryptedBlock = 11364;
constexpr int32_t kWriteDecryptedBlock = 11365;
constexpr int32_t kReadFrameHeader = 11366;
constexpr int32_t kReadCompressedBytes = 11367;
constexpr int32_t kWriteDecompressedBlock = 11368;
constexpr int32_t kCopySaveBlockSize = 10418;
constexpr int32_t kCopyLoadBlockSize = 10419;
constexpr int32_t kCopySaveRead = 10146;
constexpr int32_t kCopySaveWrite = 10147;
constexpr int32_t kCopyLoadRead = 10148;
constexpr int32_t kCopyLoadWrite = 10149;

bool IsEncrypted(const TVLMCryptoInfo& info) {
  return info.CryptoAlgorithm != craNone;
}

// Calls the handler, when there is one, with the source as sender.
void Report(const TVLMProgressEvent& onProgress, TVLMStream& sender, double percent, bool& abort) {
  if (onProgress) onProgress(&sender, percent, abort);
}

double PercentDone(TStream& source) {
  const int64_t size = source.GetSize();
  return size > 0 ? static_cast<double>(source.GetPosition()) / static_cast<double>(size) * 100.0
                  : 100.0;
}

int64_t Remaining(TStream& source) {
  return source.GetSize() - source.GetPosition();
}

// A block of `memory`, freed when the owner goes.
class TBlock {
 public:
  TBlock(TVLMMemoryManager& memory, int32_t size)
      : FMemory(memory), FData(static_cast<uint8_t*>(memory.GetMem(static_cast<uint32_t>(size)))) {}
  ~TBlock() {
    try {
      FMemory.FreeAndNilMem(FData);
    } catch (...) {
      // An overrun found while freeing cannot be raised from here.
    }
  }
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;
  uint8_t* Data() const { return FData; }

 private:
  TVLMMemoryManager& FMemory;
  uint8_t* FData;
};

// Compresses `size` bytes; a compressor that produces nothing raises `errorCode`.
TVLMHeapBuffer CompressOrRaise(TVLMCompressionAlgorithm algorithm, uint8_t level, const void* data,
                               int32_t size, int32_t& outSize, int32_t errorCode) {
  void* out = nullptr;
  const bool ok = VLMInternalCompressBuffer(algorithm, level, data, size, out, outSize);
  TVLMHeapBuffer owner(out);
  if (!ok) {
    throw EVLMException(errorCode, ErrorLCompressBufferFailed, static_cast<int32_t>(algorithm),
                        static_cast<int32_t>(level), size, outSize);
  }
  return owner;
}

// Decompresses to exactly `expected` bytes. False when the data do not decompress, raise the
// compressors' own errors, or give another size; `produced` is then the size they gave.
bool DecompressExactly(TVLMCompressionAlgorithm algorithm, const void* data, int32_t size,
                       int32_t expected, TVLMHeapBuffer& result, int32_t& produced) {
  void* out = nullptr;
  produced = expected;
  bool ok = false;
  try {
    ok = VLMInternalDecompressBuffer(algorithm, data, size, out, produced);
  } catch (const EZlibError&) {
    ok = false;
  } catch (const EBZip2Error&) {
    ok = false;
  }
  result.reset(out);
  if (!ok) produced = 0;
  return ok && produced == expected;
}

void RaiseBadBlockSize(int32_t errorCode) {
  throw EVLMException(errorCode, ErrorLZeroBlockSizeIsNotAllowed);
}

// Encrypt-only, both directions, and compressing: the data are cut into groups of up to
// kEncryptBatch blocks (at most max(BlockSize, kEncryptBatchBytes) bytes). The caller reads
// the groups in order, keeping up to kCipherSlots of them read ahead of the one it writes, and
// writes and reports each group block by block; the work on a group (ciphering, or compressing
// and maybe encrypting) is taken from a shared counter by whoever comes first, the caller or
// one helper thread (where the calling thread may run on a second processor and there are two
// groups or more). The caller never waits for a group nobody has taken: it works it itself,
// so a helper that has not started yet costs nothing. Every block is worked on its own
// (encrypting: the blocks' chains side by side, VLMEncryptBuffers), so the bytes are those of
// one thread.
constexpr int32_t kEncryptBatch = 8;
constexpr int64_t kEncryptBatchBytes = 2 * 1024 * 1024;
constexpr int32_t kCipherSlots = 4;
constexpr int64_t kCipherAheadBytes = 8 * 1024 * 1024;

// The test seams (VLMSetFramingHelperAllowed, VLMSetFramingGroupHook).
std::mutex gSeamLock;
bool gHelperAllowed = true;
TVLMFramingGroupHook gGroupHook;

// The groups in flight: their slots, the shared counter and the helper thread.
// States of a group: read (published), taken (FNext passed it), ciphered (Done, maybe with the
// error its ciphering raised). The helper is joined by the destructor, also when an exception
// passes; it never touches the memory manager, the streams or the progress handler.
class TCipherGroups {
 public:
  // Works group `group`'s `bytes` bytes at `data` (in place, or into the caller's state for
  // the group's slot).
  using TCipher = std::function<void(int64_t group, uint8_t* data, int32_t bytes)>;

  // `slots` buffers of `slotCount` (1..kCipherSlots) groups, owned by the caller and kept
  // until this object is gone; a helper is started when `helper` (and the seam allows it).
  TCipherGroups(TCipher cipher, uint8_t* const* slots, int32_t slotCount, bool helper)
      : FCipher(std::move(cipher)), FSlotCount(slotCount) {
    {
      const std::lock_guard seam(gSeamLock);
      FHook = gGroupHook;
      helper = helper && gHelperAllowed;
    }
    for (int32_t i = 0; i < slotCount; ++i) FSlots[i].Data = slots[i];
    if (helper) {
      try {
        FHelper = std::thread([this] { HelperLoop(); });
      } catch (const std::system_error&) {
        // No thread to be had: the caller ciphers every group.
      }
    }
  }
  ~TCipherGroups() {
    {
      const std::lock_guard lock(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    if (FHelper.joinable()) FHelper.join();
  }
  TCipherGroups(const TCipherGroups&) = delete;
  TCipherGroups& operator=(const TCipherGroups&) = delete;

  int32_t SlotCount() const { return FSlotCount; }
  // The slot of group `group`; free once the group slotCount before it was written.
  uint8_t* Slot(int64_t group) const { return FSlots[group % FSlotCount].Data; }

  // Group `group` (the next one) holds `bytes` bytes read: it may be taken.
  void Publish(int64_t group, int32_t bytes) {
    {
      const std::lock_guard lock(FLock);
      TSlot& slot = FSlots[group % FSlotCount];
      slot.Bytes = bytes;
      slot.Done = false;
      slot.Error = nullptr;
      FPublished = group + 1;
    }
    FChanged.notify_all();
  }

  // Returns once group `group` is ciphered, ciphering the groups nobody took meanwhile;
  // raises what its ciphering raised.
  void Await(int64_t group) {
    std::unique_lock lock(FLock);
    const TSlot& slot = FSlots[group % FSlotCount];
    while (!slot.Done) {
      if (FNext < FPublished) {
        CipherNext(lock, false);
      } else {
        FChanged.wait(lock);
      }
    }
    if (slot.Error) std::rethrow_exception(slot.Error);
  }

 private:
  struct TSlot {
    uint8_t* Data = nullptr;
    int32_t Bytes = 0;
    bool Done = false;
    std::exception_ptr Error;
  };

  // Takes the next published group and ciphers it with the lock released.
  void CipherNext(std::unique_lock<std::mutex>& lock, bool onHelper) {
    const int64_t group = FNext++;
    TSlot& slot = FSlots[group % FSlotCount];
    uint8_t* const data = slot.Data;
    const int32_t bytes = slot.Bytes;
    lock.unlock();
    std::exception_ptr error;
    try {
      if (FHook) FHook(group, onHelper);
      FCipher(group, data, bytes);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot.Done = true;
    slot.Error = error;
    FChanged.notify_all();
  }

  void HelperLoop() {
    std::unique_lock lock(FLock);
    for (;;) {
      FChanged.wait(lock, [this] { return FStop || FNext < FPublished; });
      if (FStop) return;
      CipherNext(lock, true);
    }
  }

  TCipher FCipher;
  TVLMFramingGroupHook FHook;
  int32_t FSlotCount;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::array<TSlot, kCipherSlots> FSlots;
  int64_t FPublished = 0;  // groups below it are read
  int64_t FNext = 0;       // the shared counter: the next group to cipher
  bool FStop = false;
  std::thread FHelper;  // last: starts once the members above are made
};

// One pass over the source from its position to its end in blocks of `capacity` bytes, in
// groups (TCipherGroups). readGroup(data, bytes, read) reads the group's bytes, setting `read`
// to the bytes it read before raising, if it raises; the blocks before a failed read are
// worked, written and reported before it is raised again (an abort among those reports ends
// the pass quietly), as a pass that reads just before each block leaves them.
// writeGroup(group, data, bytes, done) writes and reports the group's blocks in order, adding
// each block's source bytes to `done` after its report and stopping after a report that
// aborts. After an abort the source is after the last block written.
template <typename TReadGroup, typename TWriteGroup>
void RunGroups(int32_t capacity, TVLMStream& source, TVLMMemoryManager& memory, bool& abort,
               const TCipherGroups::TCipher& cipher, const TReadGroup& readGroup,
               const TWriteGroup& writeGroup) {
  const int64_t start = source.GetPosition();
  const int64_t total = source.GetSize();
  if (total - start <= 0) return;
  const auto batch = static_cast<int32_t>(
      std::clamp<int64_t>(kEncryptBatchBytes / capacity, 1, kEncryptBatch));
  const int64_t groupBytes = std::min<int64_t>(int64_t{capacity} * batch, total - start);
  const int64_t groups = (total - start + groupBytes - 1) / groupBytes;
  // The processors this thread may run on, not the machine's: pinned to one, a helper would
  // only take turns with the caller.
  const bool helper = groups > 1 && UsableProcessorCount() > 1;
  const auto slotCount =
      helper ? static_cast<int32_t>(std::min<int64_t>(
                   {std::clamp<int64_t>(kCipherAheadBytes / groupBytes, 2, kCipherSlots), groups}))
             : 1;
  std::optional<TBlock> buffers[kCipherSlots];
  uint8_t* slots[kCipherSlots] = {};
  for (int32_t i = 0; i < slotCount; ++i) {
    buffers[i].emplace(memory, static_cast<int32_t>(groupBytes));
    slots[i] = buffers[i]->Data();
  }
  TCipherGroups flight(cipher, slots, slotCount, helper);
  int32_t sizes[kCipherSlots] = {};
  int64_t read = 0;
  int64_t written = 0;
  int64_t last = groups;  // groups there are to write
  int64_t done = start;   // the source's bytes written
  std::exception_ptr readError;
  while (!abort && written < last) {
    while (read < last && read - written < slotCount) {
      const auto want =
          static_cast<int32_t>(std::min<int64_t>(groupBytes, total - start - read * groupBytes));
      int32_t bytes = 0;
      try {
        readGroup(flight.Slot(read), want, bytes);
      } catch (...) {
        readError = std::current_exception();
        last = bytes > 0 ? read + 1 : read;
      }
      if (bytes == 0) break;
      sizes[read % slotCount] = bytes;
      flight.Publish(read, bytes);
      ++read;
    }
    if (written >= last) break;
    flight.Await(written);
    writeGroup(written, flight.Slot(written), sizes[written % slotCount], done);
    ++written;
  }
  if (abort) {
    source.SetPosition(done);
    return;
  }
  if (readError) std::rethrow_exception(readError);
}

// RunGroups whose groups are ciphered in place and written with `writeCode`: a group in one
// write where dest's position was at its end when the pass began (each write call costs a
// system call and updates the file's times), else block by block. Each block is reported
// after the write that holds it; an abort at a report inside a group cuts dest back after
// that block (only bytes this pass wrote), so that it holds what block-by-block writes leave.
// A failed write of a whole group reports none of its blocks.
template <typename TReadGroup>
void CipherGroups(int32_t capacity, TVLMStream& source, TStream& dest,
                  const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory, bool& abort,
                  int32_t writeCode, const TCipherGroups::TCipher& cipher,
                  const TReadGroup& readGroup) {
  const int64_t total = source.GetSize();
  const bool wholeGroups = dest.GetPosition() == dest.GetSize();
  RunGroups(capacity, source, memory, abort, cipher, readGroup,
            [&](int64_t, const uint8_t* data, int32_t bytes, int64_t& done) {
              if (!wholeGroups) {
                for (int32_t at = 0; at < bytes && !abort; at += capacity) {
                  const int32_t size = std::min(capacity, bytes - at);
                  SaveDataToStream(data + at, size, dest, writeCode);
                  done += size;
                  Report(onProgress, source,
                         static_cast<double>(done) / static_cast<double>(total) * 100.0, abort);
                }
                return;
              }
              int64_t end = dest.GetPosition();
              SaveDataToStream(data, bytes, dest, writeCode);
              for (int32_t at = 0; at < bytes; at += capacity) {
                const int32_t size = std::min(capacity, bytes - at);
                done += size;
                end += size;
                Report(onProgress, source,
                       static_cast<double>(done) / static_cast<double>(total) * 100.0, abort);
                if (abort) {
                  if (at + size < bytes) {
                    dest.SetSize(end);
                    dest.SetPosition(end);
                  }
                  return;
                }
              }
            });
}

// Reads `bytes` bytes in one call. False, with the source back where it was, when the read
// raises, fails or comes short: the caller reads the bytes again block by block, so that a
// failure is raised by the block it concerns.
bool ReadWholeOrRewind(TStream& source, uint8_t* data, int32_t bytes) {
  const int64_t start = source.GetPosition();
  bool whole = false;
  try {
    whole = source.Read(data, bytes) == bytes;
  } catch (...) {
    // Raised again by the block whose read raises it.
  }
  if (!whole) source.SetPosition(start);
  return whole;
}

// Reads `bytes` bytes of a group in one call, else (ReadWholeOrRewind) block by block, so that
// a failure is raised by the block it concerns (with `code`) and `read` counts the blocks read
// before it.
void ReadGroupOrBlocks(TStream& source, int32_t capacity, int32_t code, uint8_t* data,
                       int32_t bytes, int32_t& read) {
  if (ReadWholeOrRewind(source, data, bytes)) {
    read = bytes;
    return;
  }
  while (read < bytes) {
    const int32_t size = std::min(capacity, bytes - read);
    LoadDataFromStream(data + read, size, source, code);
    read += size;
  }
}

void EncryptBlocks(const TVLMCryptoInfo& cryptoInfo, int32_t capacity, TVLMStream& source,
                   TStream& dest, const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory,
                   bool& abort) {
  CipherGroups(
      capacity, source, dest, onProgress, memory, abort, kWriteEncryptedBlock,
      [&cryptoInfo, capacity](int64_t, uint8_t* data, int32_t bytes) {
        uint8_t* buffers[kEncryptBatch];
        int32_t sizes[kEncryptBatch];
        int32_t count = 0;
        for (int32_t at = 0; at < bytes; at += capacity, ++count) {
          buffers[count] = data + at;
          sizes[count] = std::min(capacity, bytes - at);
        }
        VLMEncryptBuffers(cryptoInfo, buffers, sizes, count);
      },
      // The group in one read, as a whole: a failed read leaves none of it.
      [&source](uint8_t* data, int32_t bytes, int32_t& read) {
        LoadDataFromStream(data, bytes, source, kReadSourceBlock);
        read = bytes;
      });
}

void CompressBlocks(const TVLMCryptoInfo& cryptoInfo, TVLMCompressionAlgorithm algorithm,
                    uint8_t level, int32_t BlockSize, TVLMStream& source, TStream& dest,
                    const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory, bool& abort) {
  const int64_t firstBlock = std::min<int64_t>(BlockSize, Remaining(source));
  if (firstBlock <= 0) return;
  const auto capacity = static_cast<int32_t>(firstBlock);
  if (algorithm == acaNone) {
    EncryptBlocks(cryptoInfo, capacity, source, dest, onProgress, memory, abort);
    return;
  }
  // Each group's blocks compressed (and encrypted) on whichever thread takes the group, up to
  // the first block that fails; the caller writes their frames in order. A slot by group
  // modulo kCipherSlots: at most that many consecutive groups are in flight.
  struct TFrames {
    TVLMHeapBuffer Stored[kEncryptBatch];
    int32_t StoredSizes[kEncryptBatch] = {};
    int32_t Count = 0;         // blocks framed
    std::exception_ptr Error;  // what framing the block after them raised
  };
  std::array<TFrames, kCipherSlots> frames;
  const bool encrypted = IsEncrypted(cryptoInfo);
  const int64_t total = source.GetSize();
  RunGroups(
      capacity, source, memory, abort,
      [&](int64_t group, uint8_t* data, int32_t bytes) {
        TFrames& f = frames[static_cast<size_t>(group % kCipherSlots)];
        f.Count = 0;
        f.Error = nullptr;
        try {
          for (int32_t at = 0; at < bytes; at += capacity) {
            const int32_t size = std::min(capacity, bytes - at);
            int32_t compressedSize = 0;
            TVLMHeapBuffer compressed = CompressOrRaise(algorithm, level, data + at, size,
                                                        compressedSize, kWriteFrameHeader);
            // Never write a frame that the reader would refuse.
            if (compressedSize > VLMMaxFramedCompressedSize(BlockSize)) {
              throw EVLMException(kWriteFrameHeader, ErrorLCompressBufferFailed,
                                  static_cast<int32_t>(algorithm), static_cast<int32_t>(level),
                                  size, compressedSize);
            }
            if (encrypted) VLMEncryptBuffer(cryptoInfo, compressed.get(), compressedSize);
            f.Stored[f.Count] = std::move(compressed);
            f.StoredSizes[f.Count] = compressedSize;
            ++f.Count;
          }
        } catch (...) {
          f.Error = std::current_exception();
        }
      },
      // A failed read keeps the blocks read before it.
      [&source, capacity](uint8_t* data, int32_t bytes, int32_t& read) {
        ReadGroupOrBlocks(source, capacity, kReadSourceBlock, data, bytes, read);
      },
      [&](int64_t group, const uint8_t*, int32_t bytes, int64_t& done) {
        TFrames& f = frames[static_cast<size_t>(group % kCipherSlots)];
        for (int32_t i = 0; i < f.Count && !abort; ++i) {
          const int32_t size = std::min(capacity, bytes - i * capacity);
          uint8_t header[kFrameHeaderSize];
          StoreLE32(header + kFrameCompressedSizeOffset, static_cast<uint32_t>(f.StoredSizes[i]));
          StoreLE32(header + kFrameUncompressedSizeOffset, static_cast<uint32_t>(size));
          SaveDataToStream(header, kFrameHeaderSize, dest, kWriteFrameHeader);
          SaveDataToStream(f.Stored[i].get(), f.StoredSizes[i], dest, kWriteCompressedBytes);
          f.Stored[i].reset();
          done += size;
          Report(onProgress, source,
                 static_cast<double>(done) / static_cast<double>(total) * 100.0, abort);
        }
        // A block-by-block pass stopped by an abort never frames the failing block.
        if (!abort && f.Error) std::rethrow_exception(f.Error);
      });
}

void DecompressFrames(const TVLMCryptoInfo& cryptoInfo, TVLMCompressionAlgorithm algorithm,
                      int32_t BlockSize, TVLMStream& source, TStream& dest,
                      const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory, bool& abort) {
  const bool encrypted = IsEncrypted(cryptoInfo);
  const int64_t maxCompressed = VLMMaxFramedCompressedSize(BlockSize);
  while (!abort && source.GetPosition() < source.GetSize()) {
    uint8_t header[kFrameHeaderSize];
    LoadDataFromStream(header, kFrameHeaderSize, source, kReadFrameHeader);
    const uint32_t compressedSize = LoadLE32(header + kFrameCompressedSizeOffset);
    const uint32_t uncompressedSize = LoadLE32(header + kFrameUncompressedSizeOffset);
    // The sizes are untrusted: bound them before anything is allocated or read.
    if (uncompressedSize < 1 || uncompressedSize > static_cast<uint32_t>(BlockSize)) {
      throw EVLMException(kReadFrameHeader, ErrorLCannotReadFromStreamInvalidReadSize,
                          static_cast<int64_t>(uncompressedSize));
    }
    if (compressedSize < 1 || compressedSize > maxCompressed) {
      throw EVLMException(kReadFrameHeader, ErrorLCannotReadFromStreamInvalidReadSize,
                          static_cast<int64_t>(compressedSize));
    }
    if (compressedSize > Remaining(source)) {
      throw EVLMException(kReadCompressedBytes, ErrorLCannotReadFromStreamInvalidReadSize,
                          static_cast<int64_t>(compressedSize));
    }
    const auto stored = static_cast<int32_t>(compressedSize);
    const auto expected = static_cast<int32_t>(uncompressedSize);
    TBlock block(memory, stored);
    LoadDataFromStream(block.Data(), stored, source, kReadCompressedBytes);
    if (encrypted) VLMDecryptBuffer(cryptoInfo, block.Data(), stored);
    TVLMHeapBuffer restored;
    int32_t produced = 0;
    if (!DecompressExactly(algorithm, block.Data(), stored, expected, restored, produced)) {
      if (produced > 0) {
        throw EVLMException(kReadCompressedBytes, ErrorLDecompressBufferFailedInvalidSize, produced,
                            expected);
      }
      throw EVLMException(kReadCompressedBytes, ErrorLDecompressBufferFailed,
                          static_cast<int32_t>(algorithm), stored, expected);
    }
    SaveDataToStream(restored.get(), expected, dest, kWriteDecompressedBlock);
    Report(onProgress, source, PercentDone(source), abort);
  }
}

void DecryptBlocks(const TVLMCryptoInfo& cryptoInfo, int32_t BlockSize, TVLMStream& source,
                   TStream& dest, const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory,
                   bool& abort) {
  const int64_t firstBlock = std::min<int64_t>(BlockSize, Remaining(source));
  if (firstBlock <= 0) return;
  const auto capacity = static_cast<int32_t>(firstBlock);
  CipherGroups(
      capacity, source, dest, onProgress, memory, abort, kWriteDecryptedBlock,
      [&cryptoInfo, capacity](int64_t, uint8_t* data, int32_t bytes) {
        for (int32_t at = 0; at < bytes; at += capacity)
          VLMDecryptBuffer(cryptoInfo, data + at, std::min(capacity, bytes - at));
      },
      // A failed read keeps the blocks read before it.
      [&source, capacity](uint8_t* data, int32_t bytes, int32_t& read) {
        ReadGroupOrBlocks(source, capacity, kReadEncryptedBlock, data, bytes, read);
      });
}

// Copy mode: the bytes move unchanged in runs of up to kCopyRunBlocks blocks (kCopyRunBytes),
// each read in one call and written in one call: every call costs a system call or two (a
// write also updates the file's times), so fewer, larger ones cost less. A run whose read
// fails or comes short is read again block by block from its start, so that a failure lands
// on the block it concerns, with that block's message. Each block is reported after the write
// that holds it, with the percent a block-by-block copy reports for it; an abort at a report
// inside a run cuts the destination back after that block, so that it holds what a
// block-by-block copy would have written. Runs of several blocks are written only when the
// destination's position is at its end (the cut then removes only bytes this copy wrote).
constexpr int32_t kCopyRunBlocks = 16;
constexpr int64_t kCopyRunBytes = 1024 * 1024;

class TCopyRuns {
 public:
  // Copies source's bytes from its position to `end` into dest at dest's position.
  TCopyRuns(int32_t BlockSize, TStream& source, int64_t end, TStream& dest, int32_t readCode,
            int32_t writeCode)
      : FBlockSize(BlockSize),
        FSource(source),
        FEnd(end),
        FDest(dest),
        FReadCode(readCode),
        FWriteCode(writeCode) {
    const int64_t start = dest.GetPosition();
    FRunBlocks = start == dest.GetSize()
                     ? static_cast<int32_t>(std::clamp<int64_t>(kCopyRunBytes / BlockSize, 1,
                                                                kCopyRunBlocks))
                     : 1;
  }

  // Each block is reported as the source's position after it, in percent of `total`.
  void Run(TVLMMemoryManager& memory, TVLMStream& sender, const TVLMProgressEvent& onProgress,
           int64_t total, bool& abort) {
    const int64_t left = FEnd - FSource.GetPosition();
    if (left <= 0) return;
    TBlock buffer(memory, static_cast<int32_t>(std::min<int64_t>(
                              int64_t{FBlockSize} * FRunBlocks, left)));
    double percents[kCopyRunBlocks];
    int32_t sizes[kCopyRunBlocks];
    while (!abort && FSource.GetPosition() < FEnd) {
      int32_t count = 0;
      int32_t bytes = 0;
      if (ReadRun(buffer.Data(), count, bytes, sizes, percents, total)) {
        Flush(buffer.Data(), count, bytes, sizes, percents, sender, onProgress, abort);
        continue;
      }
      try {
        while (count < FRunBlocks && FSource.GetPosition() < FEnd) {
          const auto size =
              static_cast<int32_t>(std::min<int64_t>(FBlockSize, FEnd - FSource.GetPosition()));
          LoadDataFromStream(buffer.Data() + bytes, size, FSource, FReadCode);
          sizes[count] = size;
          percents[count] = static_cast<double>(FSource.GetPosition()) /
                            static_cast<double>(total) * 100;
          bytes += size;
          ++count;
        }
      } catch (...) {
        // A block-by-block copy would have written and reported the blocks before this one,
        // and an abort among them would have stopped it before this read.
        Flush(buffer.Data(), count, bytes, sizes, percents, sender, onProgress, abort);
        if (abort) return;
        throw;
      }
      Flush(buffer.Data(), count, bytes, sizes, percents, sender, onProgress, abort);
    }
  }

 private:
  // Reads the next run (up to FRunBlocks blocks, to FEnd) in one call and sets its blocks'
  // sizes and percents. False, with the source back at the run's start and nothing set, when
  // the read raises, fails or comes short.
  bool ReadRun(uint8_t* data, int32_t& count, int32_t& bytes, int32_t* sizes, double* percents,
               int64_t total) {
    const int64_t start = FSource.GetPosition();
    const auto want =
        static_cast<int32_t>(std::min<int64_t>(int64_t{FBlockSize} * FRunBlocks, FEnd - start));
    if (!ReadWholeOrRewind(FSource, data, want)) return false;
    int64_t at = start;
    for (count = 0; bytes < want; ++count) {
      sizes[count] = std::min(FBlockSize, want - bytes);
      bytes += sizes[count];
      at += sizes[count];
      percents[count] = static_cast<double>(at) / static_cast<double>(total) * 100;
    }
    return true;
  }

  void Flush(const uint8_t* data, int32_t count, int32_t bytes, const int32_t* sizes,
             const double* percents, TVLMStream& sender, const TVLMProgressEvent& onProgress,
             bool& abort) {
    if (count == 0) return;
    const int64_t start = FDest.GetPosition();
    SaveDataToStream(data, bytes, FDest, FWriteCode);
    int64_t done = start;
    for (int32_t i = 0; i < count; ++i) {
      done += sizes[i];
      Report(onProgress, sender, percents[i], abort);
      if (abort) {
        if (i + 1 < count) {
          FDest.SetSize(done);
          FDest.SetPosition(done);
        }
        return;
      }
    }
  }

  int32_t FBlockSize;
  TStream& FSource;
  int64_t FEnd;
  TStream& FDest;
  int32_t FReadCode;
  int32_t FWriteCode;
  int32_t FRunBlocks = 1;
};

// Reports 0 from `sender`, then copies source's bytes from its position to `end` into dest at
// its position (TCopyRuns, each block reported in percent of `total`). True when a report
// aborted the copy.
bool CopyReported(int32_t BlockSize, TStream& source, int64_t end, int64_t total, TStream& dest,
                  TVLMStream& sender, int32_t readCode, int32_t writeCode,
                  const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory) {
  bool abort = false;
  Report(onProgress, sender, 0.0, abort);
  TCopyRuns runs(BlockSize, source, end, dest, readCode, writeCode);
  runs.Run(memory, sender, onProgress, total, abort);
  return abort;
}

// The copy of the whole source, from position 0, to dest at its position; both positions are
// restored afterwards (not after a failure). Reports from the source.
void CopyOut(int32_t BlockSize, TVLMStream& source, TStream& dest,
             const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory) {
  const int64_t ownPosition = source.GetPosition();
  const int64_t destPosition = dest.GetPosition();
  source.SetPosition(0);
  const int64_t total = source.GetSize();
  bool abort = CopyReported(BlockSize, source, total, total, dest, source, kCopySaveRead,
                            kCopySaveWrite, onProgress, memory);
  source.SetPosition(ownPosition);
  dest.SetPosition(destPosition);
  if (!abort) Report(onProgress, source, 100.0, abort);
}

// The copy of the rest of the source into dest, whose contents it replaces; both positions are
// restored afterwards (not after a failure). Reports from dest.
void CopyIn(int32_t BlockSize, TStream& source, TVLMStream& dest,
            const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory) {
  const int64_t start = source.GetPosition();
  const int64_t end = start + std::max<int64_t>(Remaining(source), 0);
  const int64_t ownPosition = dest.GetPosition();
  dest.SetSize(0);
  dest.SetPosition(0);
  bool abort = CopyReported(BlockSize, source, end, source.GetSize(), dest, dest, kCopyLoadRead,
                            kCopyLoadWrite, onProgress, memory);
  source.SetPosition(start);
  dest.SetPosition(ownPosition);
  if (!abort) Report(onProgress, dest, 100.0, abort);
}

// A new MemoryManager block holding the `size` bytes at `data`.
void* CopyToEngineBlock(const void* data, int32_t size) {
  void* out = MemoryManager.GetMem(static_cast<uint32_t>(size));
  std::memcpy(out, data, static_cast<size_t>(size));
  return out;
}

}  // namespace

void VLMSetFramingHelperAllowed(bool allowed) {
  const std::lock_guard seam(gSeamLock);
  gHelperAllowed = allowed;
}

void VLMSetFramingGroupHook(TVLMFramingGroupHook hook) {
  const std::lock_guard seam(gSeamLock);
  gGroupHook = std::move(hook);
}

int64_t VLMMaxFramedCompressedSize(int32_t BlockSize) {
  const int64_t n = std::max<int32_t>(BlockSize, 0);
  return n + n / 16 + 1024;
}

bool CompareRecordBuffers(const void* buffer1, const void* buffer2, int32_t size) {
  if (buffer1 == nullptr) throw EVLMException(10122, ErrorLNilPointer);
  if (buffer2 == nullptr) throw EVLMException(10123, ErrorLNilPointer);
  if (size <= 0) return true;
  return std::memcmp(buffer1, buffer2, static_cast<size_t>(size)) == 0;
}

void CompressAndEncryptStream(const TVLMCryptoInfo& cryptoInfo, TVLMCompressionAlgorithm algorithm,
                              uint8_t level, int32_t BlockSize, TVLMStream& source, TStream& dest,
                              const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory) {
  const bool copy = algorithm == acaNone && !IsEncrypted(cryptoInfo);
  if (BlockSize < 1) RaiseBadBlockSize(copy ? kCopySaveBlockSize : kReadSourceBlock);
  source.SetBlockSize(BlockSize);
  source.SetOnProgress(onProgress);
  if (copy) {
    CopyOut(BlockSize, source, dest, onProgress, memory);
    return;
  }
  bool abort = false;
  Report(onProgress, source, 0.0, abort);
  CompressBlocks(cryptoInfo, algorithm, level, BlockSize, source, dest, onProgress, memory, abort);
  if (!abort) Report(onProgress, source, 100.0, abort);
}

void DecompressAndDecryptStream(const TVLMCryptoInfo& cryptoInfo,
                                TVLMCompressionAlgorithm algorithm, uint8_t /*level*/,
                                int32_t BlockSize, TVLMStream& source, TVLMStream& dest,
                                const TVLMProgressEvent& onProgress, TVLMMemoryManager& memory) {
  const bool copy = algorithm == acaNone && !IsEncrypted(cryptoInfo);
  if (BlockSize < 1) {
    RaiseBadBlockSize(copy ? kCopyLoadBlockSize
                           : (algorithm != acaNone ? kReadFrameHeader : kReadEncryptedBlock));
  }
  dest.SetBlockSize(BlockSize);
  dest.SetOnProgress(onProgress);
  if (copy) {
    CopyIn(BlockSize, source, dest, onProgress, memory);
    return;
  }
  bool abort = false;
  Report(onProgress, source, 0.0, abort);
  if (algorithm != acaNone) {
    DecompressFrames(cryptoInfo, algorithm, BlockSize, source, dest, onProgress, memory, abort);
  } else {
    DecryptBlocks(cryptoInfo, BlockSize, source, dest, onProgress, memory, abort);
  }
  if (!abort) Report(onProgress, source, 100.0, abort);
}

void CompressAndEncryptBuffer(const TVLMCryptoInfo& cryptoInfo, TVLMCompressionAlgorithm algorithm,
                              uint8_t level, const void* in, int32_t inSize, void*& out,
                              int32_t& outSize) {
  const bool encrypted = IsEncrypted(cryptoInfo);
  if ((algorithm == acaNone && !encrypted) || in == nullptr || inSize < 1) {
    out = const_cast<void*>(in);
    outSize = in == nullptr ? 0 : std::max(inSize, 0);
    return;
  }
  if (algorithm == acaNone) {
    const int32_t size = CheckedAdd<int32_t>(kEncryptOnlyBufferDataOffset, inSize);
    TVLMMemPtr result(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(size))));
    uint8_t* data = result.get() + kEncryptOnlyBufferDataOffset;
    std::memcpy(data, in, static_cast<size_t>(inSize));
    StoreLE32(result.get() + kEncryptOnlyBufferChecksumOffset, VLMCountCRC(0, data, inSize));
    VLMEncryptBuffer(cryptoInfo, data, inSize);
    out = result.release();
    outSize = size;
    return;
  }
  int32_t compressedSize = 0;
  TVLMHeapBuffer compressed =
      CompressOrRaise(algorithm, level, in, inSize, compressedSize, kWriteFrameHeader);
  const int32_t dataOffset = encrypted ? kEncryptedBufferDataOffset : kPlainBufferDataOffset;
  const int32_t size = CheckedAdd<int32_t>(dataOffset, compressedSize);
  TVLMMemPtr result(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(size))));
  std::memcpy(result.get() + dataOffset, compressed.get(), static_cast<size_t>(compressedSize));
  if (encrypted) {
    uint8_t* covered = result.get() + kEncryptedBufferUncompressedSizeOffset;
    const int32_t coveredSize = size - kEncryptedBufferUncompressedSizeOffset;
    StoreLE32(covered, static_cast<uint32_t>(inSize));
    StoreLE32(result.get() + kEncryptedBufferChecksumOffset, VLMCountCRC(0, covered, coveredSize));
    VLMEncryptBuffer(cryptoInfo, covered, coveredSize);
  } else {
    StoreLE32(result.get() + kPlainBufferUncompressedSizeOffset, static_cast<uint32_t>(inSize));
  }
  out = result.release();
  outSize = size;
}

bool DecompressAndDecryptBuffer(const TVLMCryptoInfo& cryptoInfo,
                                TVLMCompressionAlgorithm algorithm, uint8_t /*level*/,
                                const void* in, int32_t inSize, void*& out, int32_t& outSize,
                                int32_t maxOutSize) {
  const bool encrypted = IsEncrypted(cryptoInfo);
  if ((algorithm == acaNone && !encrypted) || in == nullptr || inSize < 1) {
    out = const_cast<void*>(in);
    outSize = in == nullptr ? 0 : std::max(inSize, 0);
    return true;
  }
  out = nullptr;
  outSize = 0;
  const auto* bytes = static_cast<const uint8_t*>(in);
  if (algorithm == acaNone) {
    const int32_t dataSize = inSize - kEncryptOnlyBufferDataOffset;
    if (dataSize < 1) return false;
    TVLMMemPtr result(
        static_cast<uint8_t*>(CopyToEngineBlock(bytes + kEncryptOnlyBufferDataOffset, dataSize)));
    VLMDecryptBuffer(cryptoInfo, result.get(), dataSize);
    if (VLMCountCRC(0, result.get(), dataSize) !=
        LoadLE32(bytes + kEncryptOnlyBufferChecksumOffset)) {
      return false;
    }
    out = result.release();
    outSize = dataSize;
    return true;
  }
  const int32_t dataOffset = encrypted ? kEncryptedBufferDataOffset : kPlainBufferDataOffset;
  if (inSize <= dataOffset) return false;
  const uint8_t* framed = bytes;
  TVLMMemPtr plain;
  if (encrypted) {
    const int32_t coveredSize = inSize - kEncryptedBufferUncompressedSizeOffset;
    plain.reset(static_cast<uint8_t*>(CopyToEngineBlock(bytes, inSize)));
    uint8_t* covered = plain.get() + kEncryptedBufferUncompressedSizeOffset;
    VLMDecryptBuffer(cryptoInfo, covered, coveredSize);
    if (VLMCountCRC(0, covered, coveredSize) !=
        LoadLE32(plain.get() + kEncryptedBufferChecksumOffset)) {
      return false;
    }
    framed = plain.get();
  }
  const uint32_t uncompressedSize =
      LoadLE32(framed + (encrypted ? kEncryptedBufferUncompressedSizeOffset
                                   : kPlainBufferUncompressedSizeOffset));
  if (uncompressedSize < 1 || maxOutSize < 1 ||
      uncompressedSize > static_cast<uint32_t>(maxOutSize)) {
    return false;
  }
  TVLMHeapBuffer restored;
  int32_t produced = 0;
  if (!DecompressExactly(algorithm, framed + dataOffset, inSize - dataOffset,
                         static_cast<int32_t>(uncompressedSize), restored, produced)) {
    return false;
  }
  out = CopyToEngineBlock(restored.get(), produced);
  outSize = produced;
  return true;
}
