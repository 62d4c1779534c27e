// The operating system's files behind the file seam.
//
// Byte-range locks combine two layers. An open-file-description lock (F_OFD_SETLK, never
// blocking) keeps every other description out, in this process or another: each handle opens
// its own description, and closing one releases only that description's locks (classic POSIX
// record locks would drop all of the process's locks on any close of the file). A process-wide
// table per file (device and inode) adds what OFD locks lack: a handle may not take a range
// overlapping one it holds itself (OFD locks would merge them), and only the exact range taken
// can be unlocked (OFD locks would split it). The table is consulted first; the OFD lock is taken
// only when the table granted the range, and the table row is dropped again when it is refused.
// A handle opened for reading only takes shared OFD locks (an exclusive one needs write access),
// so two read-only handles in different processes do not exclude each other; within the process
// the table still does.
// Closing a handle releases its OFD locks and its rows of the table only.
#pragma once

#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/FileIO.h"

class TRangeLockTable;

class TPosixFile : public TFile {
 public:
  // Takes ownership of an open handle of FileIO (its access mode decides whether writes are
  // allowed). `deleteOnClose` removes the file when closed.
  TPosixFile(THandle handle, std::string name, bool deleteOnClose = false);
  ~TPosixFile() override;

  const std::string& Name() const override { return FName; }
  void ReadAt(int64_t offset, void* buffer, int64_t count) override;
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  int64_t Size() override;
  void Truncate(int64_t size) override;
  void Sync() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  void Close() override;
  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }

 private:
  void CheckOpen(const char* call) const;
  THandle FHandle;
  std::string FName;
  bool FDeleteOnClose;
  bool FReadOnly = false;
  std::shared_ptr<TRangeLockTable> FLocks;  // shared by every handle of this file in the process
};
