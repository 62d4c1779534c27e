/*
 * Implements the stream classes. TStream builds its position, size, exact-count transfer and copy
 * helpers on the virtual Read, Write and Seek. TMemoryStream keeps its bytes in a buffer it
 * reallocates, with a size and position that may differ from the capacity. THandleStream forwards
 * to the FileIO handle calls. TFileStream and TTempFileStream open the handle in their
 * constructors and close it in their destructors; TTempFileStream also deletes its file on
 * destruction.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/Memory.h"
#include "platform/SysUtils.h"

// ---- TStream ---------------------------------------------------------------------------------

int32_t TStream::Seek(int32_t offset, uint16_t origin) {
  // Any origin other than 1 or 2 is treated as the beginning.
  const TSeekOrigin o = origin == soFromCurrent ? soCurrent : origin == soFromEnd ? soEnd : soBeginning;
  const int64_t r = Seek(int64_t{offset}, o);
  // The 64-bit position is checked, so a stream longer than the int32 range raises ERangeError
  // rather than being cut.
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) throw ERangeError();
  return static_cast<int32_t>(r);
}

// The base version only moves the position; streams that can change their length override it.
void TStream::SetSize(int64_t newSize) { Seek(newSize, soBeginning); }

int64_t TStream::GetSize() {
  // GetSize takes three seeks: it saves the position, seeks to the end, and then restores the
  // position.
  const int64_t pos = Seek(int64_t{0}, soCurrent);
  const int64_t size = Seek(int64_t{0}, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A zero count never calls Read, so an empty transfer cannot fail.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  constexpr int32_t kBlock = 61440;
  // A count of 0 rewinds the source and copies all of it; any other count starts at the source's
  // current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(count, kBlock)));
  int64_t left = count;
  while (left > 0) {
    // For example, a count of 100000 copies one block of 61440 bytes and then one of 38560.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kBlock));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream ---------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() { SysFreeMem(FMemory); }

void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity == FCapacity) return;
  // Capacity 0 frees the buffer instead of reallocating to an empty size.
  if (capacity == 0) {
    SysFreeMem(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  void* p = SysReallocMem(FMemory, static_cast<size_t>(capacity));
  if (!p) throw EOutOfMemory();
  FMemory = static_cast<char*>(p);
  FCapacity = capacity;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // A position that is negative or at or past the end reads nothing, since Seek lets the position
  // go anywhere.
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min<int64_t>(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  const int64_t end = FPosition + count;
  if (end > FCapacity) {
    // Geometric growth keeps building a large stream linear.
    int64_t capacity = std::max<int64_t>(end, FCapacity + FCapacity / 2);
    // Rounds up to a multiple of 8192. For example, a capacity of 8192 and an end of 8200 give
    // max(8200, 12288) = 12288, which rounds to 16384.
    capacity = (capacity + 0x1FFF) & ~int64_t{0x1FFF};
    SetCapacity(capacity);
  }
  // A position set past the end leaves a gap, which is zero-filled so that no stale bytes become
  // part of the data.
  if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  if (end > FSize) FSize = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soCurrent:
      // Seek does no range checks; Read and Write handle a position that is out of range.
      FPosition += offset;
      break;
    case soEnd:
      FPosition = FSize + offset;
      break;
    default:
      FPosition = offset;
  }
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  const int64_t old = FSize;
  // Unlike Write, SetSize makes the capacity exactly the new size, so it can also shrink the
  // buffer.
  SetCapacity(newSize);
  if (newSize > old) std::memset(FMemory + old, 0, static_cast<size_t>(newSize - old));
  FSize = newSize;
  // The position is clamped so that it never points past the new end.
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.GetSize();
  // The whole source goes through one ReadBuffer, whose count is an int32.
  if (size > std::numeric_limits<int32_t>::max()) throw ERangeError();
  SetSize(size);
  if (size != 0) source.ReadBuffer(FMemory, static_cast<int32_t>(size));
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) {
  if (FSize > std::numeric_limits<int32_t>::max()) throw ERangeError();
  // The whole buffer is written at dest's current position, whatever this stream's own position
  // is.
  if (FSize != 0) dest.WriteBuffer(FMemory, static_cast<int32_t>(FSize));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- THandleStream / TFileStream ------------------------------------------------------------

int32_t THandleStream::Read(void* buffer, int32_t count) {
  const int32_t n = FileRead(FHandle, buffer, count);
  // A failed read counts as zero bytes, so ReadBuffer reports it as EReadError.
  return n < 0 ? 0 : n;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  const int32_t n = FileWrite(FHandle, buffer, count);
  return n < 0 ? 0 : n;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The origin's number (0, 1 or 2) is passed straight to FileSeek.
  return FileSeek(FHandle, offset, static_cast<int>(origin));
}

void THandleStream::SetSize(int64_t newSize) {
  Seek(newSize, soBeginning);
  // The position is left at the new size.
  if (!FileSetEnd(FHandle)) RaiseLastOSError("SetEndOfFile", FileHandleName(FHandle));
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName) {
  if (mode == fmCreate) {
    FHandle = FileCreate(fileName);
    if (FHandle < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(GetLastOSError()));
  } else {
    FHandle = FileOpen(fileName, mode);
    if (FHandle < 0)
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(GetLastOSError()));
  }
}

TFileStream::~TFileStream() { FileClose(FHandle); }

TTempFileStream::TTempFileStream(const std::string& prefix, const std::string& folder)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(GetTempFileName(folder, prefix)) {
  FHandle = FileOpen(FFileName, fmOpenReadWrite);
  if (FHandle < 0) {
    // The error is taken first so that the message reports why the open failed, not anything
    // DeleteFile leaves.
    const int error = GetLastOSError();
    DeleteFile(FFileName);
    throw EFOpenError("Cannot open file \"" + FFileName + "\". " + SysErrorMessage(error));
  }
}

TTempFileStream::~TTempFileStream() {
  // The handle is closed before the file is deleted.
  FileClose(FHandle);
  DeleteFile(FFileName);
}
