/*
 * Implements the file stream over a TFile of the file seam, and the temporary stream that switches
 * from memory to a temporary file. TVLMFileStream keeps its own position and turns the file's
 * EOSError into short counts, or into -1 for seeks and size queries. TVLMTemporaryStream forwards
 * calls through Current() to whichever stream is live; Write alone can trigger the one-way move to
 * a file.
 */
#include <algorithm>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/CheckedMath.h"
#include "platform/SysUtils.h"

// ---- TVLMFileStream --------------------------------------------------------------------------

namespace {

std::unique_ptr<TFile> OpenOrCreate(TFileSystem& fileSystem, const std::string& fileName,
                                    uint16_t mode) {
  if (mode == VLMFileModeCreate) {
    try {
      return fileSystem.Create(fileName);
    } catch (const Exception&) {
      throw EVLMException(10104, ErrorLCannotCreateFile, fileName);
    }
  }
  try {
    // Only the two low access bits decide read-only: mode 32 gives 32 & 3 = 0, the read-only open.
    return fileSystem.Open(fileName, (mode & 0x3) == fmOpenRead);
  } catch (const Exception&) {
    throw EVLMException(10105, ErrorLCannotOpenFile, fileName, mode);
  }
}

}  // namespace

TVLMFileStream::TVLMFileStream(const std::string& FileName, uint16_t Mode, TFileSystem& fileSystem)
    : FFile(OpenOrCreate(fileSystem, FileName, Mode)), FMode(Mode) {}

TVLMFileStream::TVLMFileStream(std::unique_ptr<TFile> file, uint16_t Mode)
    : FFile(std::move(file)), FMode(Mode) {}

TVLMFileStream::~TVLMFileStream() = default;  // the file closes itself quietly

int32_t TVLMFileStream::Read(void* Buffer, int32_t Count) {
  if (Count < 1 || FPosition < 0) return 0;
  try {
    const int64_t size = FFile->Size();
    if (FPosition >= size) return 0;
    // The count is clamped to the bytes left: at position 90 in a 100-byte file, a read of 20
    // moves 10.
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, size - FPosition));
    FFile->ReadAt(FPosition, Buffer, n);
    // The position advances only after ReadAt returns, so a throwing read leaves it unchanged.
    FPosition += n;
    return n;
  } catch (const EOSError&) {
    return 0;
  }
}

int32_t TVLMFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 1 || FPosition < 0) return 0;
  try {
    FFile->WriteAt(FPosition, Buffer, Count);
  } catch (const EOSError&) {
    return 0;
  }
  FPosition += Count;
  return Count;
}

int64_t TVLMFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) {
    base = FPosition;
  } else if (Origin == soEnd) {
    base = GetSize();
    if (base < 0) return -1;
  }
  // CheckedAdd raises EIntOverflow instead of wrapping; a negative result returns -1 without
  // moving the position.
  const int64_t position = CheckedAdd(base, Offset);
  if (position < 0) return -1;
  FPosition = position;
  return FPosition;
}

void TVLMFileStream::SetSize(int64_t NewSize) {
  FFile->Truncate(NewSize);
  // Truncate runs first, so when it throws the position is untouched.
  if (FPosition > NewSize) FPosition = NewSize;
}

int64_t TVLMFileStream::GetSize() {
  try {
    return FFile->Size();
  } catch (const EOSError&) {
    return -1;
  }
}

// ---- TVLMTemporaryStream ---------------------------------------------------------------------

TVLMTemporaryStream::TVLMTemporaryStream(int32_t MemoryLimit, TFileSystem& fileSystem)
    : FMemoryLimit(MemoryLimit),
      FFileSystem(fileSystem),
      FMemoryStream(std::make_unique<TVLMMemoryStream>()) {
  if (MemoryLimit < 0) throw ERangeError();
}

TVLMTemporaryStream::~TVLMTemporaryStream() = default;  // closing the file deletes it

TStream& TVLMTemporaryStream::Current() {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

int32_t TVLMTemporaryStream::Read(void* Buffer, int32_t Count) {
  return Current().Read(Buffer, Count);
}

int64_t TVLMTemporaryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return Current().Seek(Offset, Origin);
}

void TVLMTemporaryStream::SetSize(int64_t NewSize) {
  Current().SetSize(NewSize);
}

void TVLMTemporaryStream::ClearInMemory(int32_t KeepCapacity) {
  if (!FInMemory) throw ERangeError();
  FMemoryStream->Clear(KeepCapacity);
}

int64_t TVLMTemporaryStream::GetSize() {
  return Current().GetSize();
}

int32_t TVLMTemporaryStream::Write(const void* Buffer, int32_t Count) {
  if (FInMemory && Count > 0) {
    // The size the stream would have after the write; a position past the end counts too.
    const int64_t end =
        std::max<int64_t>(FMemoryStream->Size(), int64_t{FMemoryStream->Position()} + Count);
    if (end > FMemoryLimit) MoveToFile();
  }
  return Current().Write(Buffer, Count);
}

// Copies the memory contents, in copy blocks, into a new temporary file at the same position.
// A failure destroys the new file stream, which closes (and so deletes) the file.
void TVLMTemporaryStream::MoveToFile() {
  // The file is created and filled before any member changes, so a failure leaves the stream in
  // memory.
  auto file =
      std::make_unique<TVLMFileStream>(FFileSystem.CreateTemporary("VLM", VLMDefaultTempDir));
  file->LoadFromStream(*FMemoryStream);
  // LoadFromStream leaves the new file at position 0, so the memory stream's position is copied
  // over.
  file->SetPosition(FMemoryStream->Position());
  FFileName = file->FileName();
  FFileStream = std::move(file);
  // Only after the file stream is stored is the memory buffer freed and the flag flipped.
  FMemoryStream.reset();
  FInMemory = false;
}
