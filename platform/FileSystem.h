// Opening and creating files through the file seam.
//
// TFileSystem names files and hands out TFile handles; the engine takes one as a dependency so
// that tests can give it an in-memory file system. PosixFileSystem() is the process's real one.
//
// Share modes. An open or create may ask for a share mode (TFileShare), as a Windows open asks
// for a share access: an Exclusive open is refused while any other Shared or Exclusive open of
// the file exists, and a Shared open is refused while an Exclusive one exists, in this process
// (another handle) or another process alike. A refused open raises EFileOpenError (a refused
// create EFileCreateError) with ErrorCode kSharingViolationError. Opens with TFileShare::None
// take part in no share check. On POSIX files the share mode is a flock() lock (LOCK_EX or
// LOCK_SH, never blocking) on the handle's own open file description, so it conflicts between
// two handles of one process too and goes when the handle closes or the process dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/SysUtils.h"

enum class TFileShare {
  None,       // no share check: temporary files, streams
  Shared,     // deny none; refused while an Exclusive open exists
  Exclusive,  // deny all; refused while any Shared or Exclusive open exists
};

// Open refused: ErrorCode is the errno value, or kSharingViolationError.
class EFileOpenError : public EFOpenError {
 public:
  EFileOpenError(std::string message, int errorCode)
      : EFOpenError(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Create refused: ErrorCode is the errno value, or kSharingViolationError.
class EFileCreateError : public EFCreateError {
 public:
  EFileCreateError(std::string message, int errorCode)
      : EFCreateError(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Opens an existing file; `readOnly` opens it for reading only (writes then raise), `share`
  // as above. Raises EFileOpenError when the file cannot be opened (missing, not permitted,
  // a directory, refused by a share mode).
  virtual std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly,
                                      TFileShare share) = 0;
  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly) {
    return Open(fileName, readOnly, TFileShare::None);
  }
  // Creates the file (or empties an existing one) for reading and writing. With a share mode
  // the file is emptied only after the share mode was granted: a refused create leaves an
  // existing file as it was. Raises EFileCreateError when it cannot be created.
  virtual std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) = 0;
  std::unique_ptr<TFile> Create(const std::string& fileName) {
    return Create(fileName, TFileShare::None);
  }
  // Creates a new temporary file "<prefix>XXXX.tmp" (see GetTempFileName) in `folder` (empty:
  // the temporary folder, GetTempPath), readable only by this user; the file is deleted when the
  // handle is closed. Raises EOSError when no name is free or the folder is not writable,
  // EFCreateError when the new file cannot be opened.
  virtual std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                                 const std::string& folder = std::string()) = 0;
  virtual bool Exists(const std::string& fileName) = 0;
  // False when the file could not be deleted; the reason is then GetLastOSError() (FileIO.h).
  virtual bool Delete(const std::string& fileName) = 0;
  // Renames (moves) a file, replacing a file of the new name. False when it could not be
  // renamed; the reason is then GetLastOSError().
  virtual bool Rename(const std::string& oldName, const std::string& newName) = 0;
  // True when the file exists and its permission bits let nobody write it (for POSIX files
  // st_mode & 0222 is 0, as the read-only attribute of a Windows file). Not a test of whether
  // this process may write it: a process with every privilege may write such a file, yet it is
  // still read-only.
  virtual bool IsReadOnly(const std::string& fileName) = 0;
  // True when the name is that of a directory. The base: false (a file system of files only).
  virtual bool IsDirectory(const std::string& /*fileName*/) { return false; }
  // True when both names reach the same file (device and inode for real files).
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
};

// The operating system's file system (process-wide, never freed).
TFileSystem& PosixFileSystem();
