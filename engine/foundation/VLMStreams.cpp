/*
 * Implements the base stream's block-wise copies and the all-or-nothing I/O helpers. SaveToStream
 * and LoadFromStreamWithPosition each remember both streams' positions and copy through one buffer
 * of BlockSize() bytes from the engine memory manager. Every block moves with LoadDataFromStream
 * and SaveDataToStream, and progress goes through DoOnProgress, whose handler may set the shared
 * abort flag to stop the copy between blocks. The file helpers open a TVLMFileStream and hand it
 * to these copies.
 */
#include "engine/foundation/VLMStreams.h"

#include <algorithm>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/CheckedMath.h"
#include "platform/FileIO.h"

// ---- TVLMStream ------------------------------------------------------------------------------

void TVLMStream::Lock() {
  FLock.Enter();
}

void TVLMStream::Unlock() {
  FLock.Leave();
}

void TVLMStream::SetBlockSize(int32_t Value) {
  if (Value < 0) throw ERangeError();
  FBlockSize = Value;
}

void TVLMStream::DoOnProgress(double PercentDone) {
  // FAbort is passed by reference, which is how a handler stops a copy loop.
  if (FOnProgress) FOnProgress(this, PercentDone, FAbort);
}

void TVLMStream::SaveToStream(TStream& Dest) {
  if (FBlockSize == 0) throw EVLMException(10418, ErrorLZeroBlockSizeIsNotAllowed);
  const int64_t ownPosition = GetPosition();
  const int64_t destPosition = Dest.GetPosition();
  SetPosition(0);
  int64_t done = 0;
  FAbort = false;
  DoOnProgress(0);
  const int64_t total = GetSize();
  TVLMMemPtr buffer(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(FBlockSize))));
  // An empty stream skips the loop, so the progress division by a zero size never runs.
  while (!FAbort && done < total) {
    // Each block is BlockSize() bytes except the last: with a block size of 102400 and a stream of
    // 250000 bytes, blocks of 102400, 102400 and 45200 are copied.
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(FBlockSize, total - done));
    LoadDataFromStream(buffer.get(), chunk, *this, 10146);
    SaveDataToStream(buffer.get(), chunk, Dest, 10147);
    done += chunk;
    DoOnProgress(static_cast<double>(done) / static_cast<double>(total) * 100);
  }
  buffer.reset();
  // Positions are restored after an abort too; only the final 100 report is skipped.
  SetPosition(ownPosition);
  Dest.SetPosition(destPosition);
  if (!FAbort) DoOnProgress(100);
}

void TVLMStream::LoadFromStream(TStream& Source) {
  LoadFromStreamWithPosition(Source, 0, Source.GetSize());
}

void TVLMStream::LoadFromStreamWithPosition(TStream& Source, int64_t Start, int64_t Count) {
  if (FBlockSize == 0) throw EVLMException(10419, ErrorLZeroBlockSizeIsNotAllowed);
  // CheckedAdd raises on overflow before either stream is touched.
  const int64_t end = CheckedAdd(Start, Count);
  const int64_t ownPosition = GetPosition();
  const int64_t sourcePosition = Source.GetPosition();
  Source.SetPosition(Start);
  SetSize(0);
  SetPosition(0);
  FAbort = false;
  DoOnProgress(0);
  TVLMMemPtr buffer(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(FBlockSize))));
  // The loop follows Source's own position after each read, so it stops at Start + Count.
  for (int64_t position = Source.GetPosition(); !FAbort && position < end;
       position = Source.GetPosition()) {
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(FBlockSize, end - position));
    LoadDataFromStream(buffer.get(), chunk, Source, 10148);
    SaveDataToStream(buffer.get(), chunk, *this, 10149);
    // Progress is Source's position as a share of Source's whole size, so with Start > 0 it begins
    // above 0.
    DoOnProgress(static_cast<double>(Source.GetPosition()) / static_cast<double>(Source.GetSize()) *
                 100);
  }
  buffer.reset();
  Source.SetPosition(sourcePosition);
  SetPosition(ownPosition);
  if (!FAbort) DoOnProgress(100);
}

void TVLMStream::LoadFromFile(const std::string& FileName, TFileSystem& fileSystem) {
  TVLMFileStream file(FileName, VLMFileModeReadDenyWrite, fileSystem);
  LoadFromStream(file);
}

void TVLMStream::SaveToFile(const std::string& FileName, TFileSystem& fileSystem) {
  TVLMFileStream file(FileName, VLMFileModeCreate, fileSystem);
  SaveToStream(file);
}

// ---- All-or-nothing I/O ----------------------------------------------------------------------

void SaveDataToStream(const void* Buffer, int32_t Size, TStream& Stream, int32_t ErrorCode) {
  // The position is taken before the call so that the message names where the write began.
  const int64_t position = Stream.GetPosition();
  const int32_t written = Stream.Write(Buffer, Size);
  if (written != Size)
    throw EVLMException(ErrorCode, ErrorLCannotWriteToStream, position, Stream.GetSize(), Size,
                        written);
}

void LoadDataFromStream(void* Buffer, int32_t Size, TStream& Stream, int32_t ErrorCode) {
  const int64_t position = Stream.GetPosition();
  const int32_t read = Stream.Read(Buffer, Size);
  if (read != Size)
    throw EVLMException(ErrorCode, ErrorLCannotReadFromStream, position, Stream.GetSize(), Size,
                        read);
}

void SetStreamPosition(TStream& Stream, int64_t Position, int32_t ErrorCode) {
  const int64_t before = Stream.GetPosition();
  Stream.SetPosition(Position);
  // Success is judged by reading the position back after the move.
  if (Stream.GetPosition() != Position)
    throw EVLMException(ErrorCode, ErrorLCannotSetPosition, Position, before, Stream.GetSize());
}

std::string GetTempFileName() {
  return GetTempFileName(VLMDefaultTempDir, "VLM");
}
