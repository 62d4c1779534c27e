#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/CheckedMath.h"

namespace {

constexpr int32_t kMaxStreamSize = std::numeric_limits<int32_t>::max();
// The smallest buffer a growing write takes, so that many small writes do not reallocate.
constexpr int32_t kMinGrowth = 256;

}  // namespace

namespace {

// Frees a block of `manager` where no error may escape (a destructor): an overrun found then
// cannot be reported.
void FreeQuietly(TVLMMemoryManager& manager, void*& p) noexcept {
  if (p == nullptr) return;
  try {
    manager.FreeAndNilMem(p);
  } catch (...) {
  }
  p = nullptr;
}

}  // namespace

TVLMMemoryStream::TVLMMemoryStream(void* Buffer, int32_t Size, TVLMMemoryManager& manager)
    : FManager(&manager) {
  const uint32_t blockSize = FManager->GetMemoryBufferSize(Buffer);  // 30005: not taken over
  FMemory = Buffer;
  if (blockSize > static_cast<uint32_t>(kMaxStreamSize) ||
      (Size >= 0 && static_cast<uint32_t>(Size) > blockSize)) {
    FreeQuietly(*FManager, FMemory);
    throw ERangeError();
  }
  FCapacity = static_cast<int32_t>(blockSize);
  FSize = Size < 0 ? FCapacity : Size;
}

TVLMMemoryStream::~TVLMMemoryStream() {
  FreeQuietly(*FManager, FMemory);
}

bool TVLMMemoryStream::CheckInvariants() const {
  if (FSize < 0 || FCapacity < FSize) return false;
  if (FMemory == nullptr) return FCapacity == 0;
  return FManager->GetMemoryBufferSize(FMemory) == static_cast<uint32_t>(FCapacity);
}

void TVLMMemoryStream::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  try {
    if (NewCapacity == 0) {
      FManager->FreeAndNilMem(FMemory);
    } else if (FMemory == nullptr) {
      FMemory = FManager->GetMem(static_cast<uint32_t>(NewCapacity));
    } else {
      FManager->ReallocMem(FMemory, static_cast<uint32_t>(NewCapacity));
    }
  } catch (...) {
    // The memory manager keeps the old block on every failure except an overrun found while
    // releasing it; then no buffer is left and the stream is empty.
    if (FMemory == nullptr) FSize = FCapacity = 0;
    throw;
  }
  FCapacity = NewCapacity;
}

// Makes room for End bytes: twice what the buffer held (at least kMinGrowth), or
// exactly End when the memory manager refuses the larger block (a memory limit).
void TVLMMemoryStream::GrowFor(int32_t End) {
  const int64_t geometric = std::max<int64_t>(int64_t{FCapacity} * 2, kMinGrowth);
  const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(geometric, End, kMaxStreamSize));
  if (wanted > End) {
    const bool hadBuffer = FMemory != nullptr;
    try {
      SetCapacity(wanted);
      return;
    } catch (const EVLMException&) {
      if (hadBuffer && FMemory == nullptr) throw;
    }
  }
  SetCapacity(End);
}

int32_t TVLMMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count < 1 || FPosition < 0 || FPosition >= FSize) return 0;
  const int32_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, static_cast<uint8_t*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TVLMMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 1 || FPosition < 0) return 0;
  const auto end = CheckedNarrow<int32_t>(int64_t{FPosition} + Count);
  if (end > FSize) {
    if (end > FCapacity) GrowFor(end);
    if (FPosition > FSize)
      std::memset(static_cast<uint8_t*>(FMemory) + FSize, 0,
                  static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void TVLMMemoryStream::Clear(int32_t KeepCapacity) {
  if (FCapacity > KeepCapacity) SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

int64_t TVLMMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = FPosition;
  if (Origin == soEnd) base = FSize;
  FPosition = CheckedNarrow<int32_t>(CheckedAdd(base, Offset));
  return FPosition;
}

void TVLMMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize <= 0) {
    if (FSize > 0) SetCapacity(0);
    FSize = 0;
  } else {
    const auto size = CheckedNarrow<int32_t>(NewSize);
    const int32_t oldSize = FSize;
    SetCapacity(size);
    if (size > oldSize)
      std::memset(static_cast<uint8_t*>(FMemory) + oldSize, 0, static_cast<size_t>(size - oldSize));
    FSize = size;
  }
  if (FPosition > FSize) FPosition = FSize;
}
