/*
 * Keeps a file's bytes in a memory file until a write or truncation would grow it past the limit,
 * then copies them into a new temporary file and points FInner there for all later calls. WriteAt
 * and Truncate check the new size before passing the call on, and SpillFor makes the move.
 */
#include "engine/core/VLMSpillFile.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/MemoryFile.h"

TVLMSpillFile::TVLMSpillFile(TFileSystem& FileSystem, const std::string& Prefix,
                             int64_t MemoryLimit)
    : TFileWrapper(std::make_unique<TMemoryFile>(Prefix + " (memory)")),
      FFileSystem(&FileSystem),
      FPrefix(Prefix),
      FMemoryLimit(std::max<int64_t>(MemoryLimit, 0)) {}

void TVLMSpillFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (!FSpilled && count > 0 && FInner->IsOpen()) {
    // The range is checked before offset + count is used as the new size.
    CheckFileRange(offset, count);
    SpillFor(offset + count);
  }
  FInner->WriteAt(offset, buffer, count);
}

void TVLMSpillFile::Truncate(int64_t size) {
  if (!FSpilled && size > 0 && FInner->IsOpen()) SpillFor(size);
  FInner->Truncate(size);
}

void TVLMSpillFile::SpillFor(int64_t NewSize) {
  // With a limit of 4096, a write of 100 bytes at 4000 ends at 4100 and spills; one ending at 4096
  // stays in memory.
  if (NewSize <= FMemoryLimit) return;
  // The cast holds because SpillFor runs only before FSpilled is set, while FInner is still the
  // memory file.
  auto& memory = static_cast<TMemoryFile&>(*FInner);
  std::unique_ptr<TFile> file = FFileSystem->CreateTemporary(FPrefix);
  {
    TMemoryFileData& data = *memory.Data();
    // Held so the bytes cannot change while they are copied.
    std::lock_guard<std::mutex> guard(data.Lock);
    if (!data.Bytes.empty())
      file->WriteAt(0, data.Bytes.data(), static_cast<int64_t>(data.Bytes.size()));
  }
  // Nothing raises from here on; a failure above left the memory file as it was (the new file
  // goes with its handle).
  FInner = std::move(file);
  FSpilled = true;
}
