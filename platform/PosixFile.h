// The operating system's files behind the file seam.
//
// Byte-range locks combine two layers: an open-file-description lock (F_OFD_SETLK, never
// blocking) keeps other processes out, and a process-wide table per file (device and inode)
// makes a byte held by another handle of this process count as locked, which OFD locks alone
// would not (they conflict only between open file descriptions, and every handle has its own).
// Closing a handle releases its OFD locks and its rows of the table only.
#pragma once

#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/FileIO.h"

class TRangeLockTable;

class TPosixFile : public TFile {
 public:
  // Takes ownership of an open handle of FileIO. `deleteOnClose` removes the file when closed.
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
  std::shared_ptr<TRangeLockTable> FLocks;  // shared by every handle of this file in the process
};
