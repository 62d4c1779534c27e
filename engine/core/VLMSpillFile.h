// TVLMSpillFile: a temporary file that stays in memory while it is small and moves to a temporary
// file of a file system the first time a write or a truncation would make it larger than its
// memory limit (it "spills"). The TEMP engine's BLOB files are of this kind: a query result with a
// few memo values then costs no file creation, while a large one still ends up on disk.
//
// States: in memory (the bytes in a TMemoryFile of its own) --a write or truncation to a size
// above the limit--> spilled (every call goes to the temporary file, which holds the bytes the
// memory file held, and stays there also when the file shrinks again). A limit of 0 (or below)
// spills at the first byte written.
//
// Contract: that of TFile (File.h) at every moment, the file's bytes the same on both sides of
// the move. Byte-range locks taken while in memory are not carried over to the file (the engine
// takes none on its temporary files). Name() is the memory file's name ("<prefix> (memory)")
// until the move, the temporary file's after it.
//
// Failure of the move: the file system's error of CreateTemporary or of the copying write passes
// on; the file then stays in memory with its bytes and its size unchanged, and the write or
// truncation that asked for the move did nothing.
//
// Ownership: the file system is not owned and must outlive the file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"
#include "platform/FileWrapper.h"

class TVLMSpillFile final : public TFileWrapper {
 public:
  TVLMSpillFile(TFileSystem& FileSystem, const std::string& Prefix, int64_t MemoryLimit);

  void WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  void Truncate(int64_t size) override;

  // Whether the bytes have moved to a temporary file of the file system.
  bool Spilled() const { return FSpilled; }
  int64_t MemoryLimit() const { return FMemoryLimit; }

 private:
  // Moves the bytes to a temporary file when NewSize passes the limit (in memory only).
  void SpillFor(int64_t NewSize);

  TFileSystem* FFileSystem;
  std::string FPrefix;
  int64_t FMemoryLimit;
  bool FSpilled = false;
};
