// Opening and creating files through the file seam.
//
// TFileSystem names files and hands out TFile handles; the engine takes one as a dependency so
// that tests can give it an in-memory file system. PosixFileSystem() is the process's real one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Opens an existing file; `readOnly` opens it for reading only (writes then raise).
  // Raises EFOpenError when the file cannot be opened.
  virtual std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly) = 0;
  // Creates the file (or empties an existing one) for reading and writing.
  // Raises EFCreateError when it cannot be created.
  virtual std::unique_ptr<TFile> Create(const std::string& fileName) = 0;
  // Creates a new temporary file "<prefix>XXXX.tmp" (see GetTempFileName) in `folder` (empty:
  // the temporary folder, GetTempPath), readable only by this user; the file is deleted when the
  // handle is closed. Raises EOSError when no name is free or the folder is not writable,
  // EFCreateError when the new file cannot be opened.
  virtual std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                                 const std::string& folder = std::string()) = 0;
  virtual bool Exists(const std::string& fileName) = 0;
  virtual bool Delete(const std::string& fileName) = 0;
  // True when both names reach the same file (device and inode for real files).
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
};

// The operating system's file system (process-wide, never freed).
TFileSystem& PosixFileSystem();
