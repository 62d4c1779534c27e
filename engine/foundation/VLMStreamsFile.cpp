#include <algorithm>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/FileIO.h"

// ---- TVLMFileStream --------------------------------------------------------------------------

TVLMFileStream::TVLMFileStream(const std::string& FileName, uint16_t Mode)
    : FFileName(FileName), FMode(Mode) {
  if (Mode == VLMFileModeCreate) {
    FHandle = FileCreate(FileName);
    if (FHandle < 0) throw EVLMException(10104, ErrorLCannotCreateFile, FileName);
  } else {
    FHandle = FileOpen(FileName, Mode);
    if (FHandle < 0) throw EVLMException(10105, ErrorLCannotOpenFile, FileName, Mode);
  }
}

TVLMFileStream::~TVLMFileStream() {
  if (FHandle >= 0) FileClose(FHandle);
}

int32_t TVLMFileStream::Read(void* Buffer, int32_t Count) {
  if (Count < 1) return 0;
  const int32_t n = FileRead(FHandle, Buffer, Count);
  return n < 0 ? 0 : n;
}

int32_t TVLMFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count < 1) return 0;
  const int32_t n = FileWrite(FHandle, Buffer, Count);
  return n < 0 ? 0 : n;
}

int64_t TVLMFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return FileSeek(FHandle, Offset, static_cast<int>(Origin));
}

void TVLMFileStream::SetSize(int64_t NewSize) {
  const int64_t position = GetPosition();
  if (!FileTruncate(FHandle, NewSize)) RaiseLastOSError("SetEndOfFile", FFileName);
  SetPosition(position <= NewSize ? position : NewSize);
}

int64_t TVLMFileStream::GetSize() {
  return FileGetSize(FHandle);
}

// ---- TVLMTemporaryStream ---------------------------------------------------------------------

TVLMTemporaryStream::TVLMTemporaryStream(int32_t MemoryLimit)
    : FMemoryLimit(MemoryLimit), FMemoryStream(std::make_unique<TVLMMemoryStream>()) {
  if (MemoryLimit < 0) throw ERangeError();
}

TVLMTemporaryStream::~TVLMTemporaryStream() {
  FMemoryStream.reset();
  FFileStream.reset();
  if (!FFileName.empty()) DeleteFile(FFileName);
}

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
void TVLMTemporaryStream::MoveToFile() {
  std::string name = GetTempFileName();
  try {
    auto file = std::make_unique<TVLMFileStream>(name, VLMFileModeCreate);
    file->LoadFromStream(*FMemoryStream);
    file->SetPosition(FMemoryStream->Position());
    FFileStream = std::move(file);
  } catch (...) {
    DeleteFile(name);
    throw;
  }
  FFileName = std::move(name);
  FMemoryStream.reset();
  FInMemory = false;
}
