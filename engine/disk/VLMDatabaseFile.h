// TVLMDatabaseFile: the database file as the disk engine reads, writes and locks it.
//
// One object per page manager; every byte of a database file goes through it, and it goes
// through the platform's file seam (platform/FileSystem.h), so that tests can put an in-memory
// or fault-injecting file system in place of the disk.
//
// States: closed after construction; CreateAndOpenFile or OpenFile open it; CloseFile or the
// destructor close it. Every operation but construction, CreateAndOpenFile, OpenFile,
// DeleteFile and RenameFile requires the open state (30376, naming the operation); opening an
// open object and deleting through an open object are refused (30377). The object has no lock of
// its own: its owner (the page manager, under its critical section) serialises its use.
//
// Access and share modes (TVLMAccessMode, TVLMShareMode):
//   - amReadOnly opens for reading only; amReadWrite for reading and writing. A file whose mode
//     bits let nobody write it (TFileSystem::IsReadOnly) opens amReadOnly whatever was asked, also
//     for a process that could write it (root), and OpenFile hands the effective mode back.
//   - smExclusive: refused while any other shared or exclusive open of the file exists, in this
//     process or another; smShared: refused while an exclusive open exists. A refusal is 30364
//     with ErrorCode kSharingViolationError (-5) and the sharing reason as ErrorMessage.
//
// Byte locks (LockByte, UnlockByte, IsByteLocked, IsRegionLocked) are the file seam's range locks:
// non-blocking; a byte held by another handle of this process or by another process is locked;
// a range may not overlap one this handle holds; Unlock needs the exact range locked before;
// locks go with CloseFile and with the death of the process; opening and closing another handle
// of the file keeps them. A read-only open still holds its bytes against every other process,
// read-only ones included (platform/PosixFile.h: a read-write lock descriptor, or a lock file).
// With smExclusive no other open exists, so LockByte and UnlockByte answer true at once without
// touching the file, and IsByteLocked / IsRegionLocked answer false.
// IsByteLocked and IsRegionLocked ask the seam whether a lock would be refused (File.h:
// IsRangeLocked): they never drop or change a lock held by anyone (a range this handle holds
// answers true and stays held).
//
// Transfers: ReadBuffer and WriteBuffer move exactly Count bytes at Position or raise the
// caller's error code with the file's read or write message; a read past the end of the file (a
// short read, e.g. of a page another process has just cut off) and a short write are failures,
// never stale or partial data. ReadView reads through the seam's view of the file (File.h,
// "Views") where it covers the bytes, without a system call, and answers false otherwise (the
// caller reads with ReadBuffer). Bytes read through the view are watched (platform/ViewWatch.h):
// a read of bytes another program cut off the file meanwhile reads zeros instead of stopping the
// process, ReadView then answers false (the caller's ReadBuffer raises its read error) and the
// view is not used again until the file is reopened. RefreshView lets the view look at the
// file's size again, which its owner does whenever it sees that another process may have
// changed the file's length (the page manager: a header whose change counter or page count
// moved). The object keeps a position (Seek, SetPosition, GetPosition) as the original file
// pointer: a transfer leaves it after the bytes moved.
//
// Failures (EVLMException; "ErrorCode" and "ErrorMessage" are the seam's error code, an errno
// value or one of File.h's negative codes, and its message):
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/VLMRecords.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/ViewWatch.h"

inline constexpr int32_t kDBFileCreateFailedCode = 30361;     // CreateAndOpenFile refused
inline constexpr int32_t kDBFileDeleteFailedCode = 30362;     // DeleteFile refused
inline constexpr int32_t kDBFileOpenFailedCode = 30364;       // OpenFile refused
inline constexpr int32_t kDBFileCloseFailedCode = 30365;      // CloseFile failed (stays open)
inline constexpr int32_t kDBFileUnknownAccessModeCode = 30366;
inline constexpr int32_t kDBFileUnknownShareModeCode = 30367;
inline constexpr int32_t kDBFileTruncateFailedCode = 30370;   // SetSize
inline constexpr int32_t kDBFileGetSizeFailedCode = 30371;    // GetSize
inline constexpr int32_t kDBFileSeekFailedCode = 30372;       // Seek without a caller's code
inline constexpr int32_t kDBFileBlankNameCode = 30374;        // CreateAndOpenFile("")
inline constexpr int32_t kDBFileClosedCode = 30376;           // operation on a closed file
inline constexpr int32_t kDBFileOpenedCode = 30377;           // open/create/delete while open
inline constexpr int32_t kDBFileRenameFailedCode = 30378;
inline constexpr int32_t kDBFileFlushFailedCode = 30379;
inline constexpr int32_t kDBFileLockFailedCode = 30383;       // the lock call itself failed
inline constexpr int32_t kDBFileUnlockFailedCode = 30384;     // the unlock call itself failed
inline constexpr int32_t kDBFileDoesNotExistCode = 11351;     // OpenFile of a missing file
inline constexpr int32_t kDBFileIsDirectoryCode = 11971;      // OpenFile of a directory

inline constexpr char ErrorLDatabaseFileIsDirectory[] = "Error - database file '%s' is a directory";

inline constexpr char ErrorGLockFileError[] =
    "Cannot lock %d bytes at %d in file: '%s'. ErrorCode:%d. ErrorMessage: %s";
inline constexpr char ErrorGUnlockFileError[] =
    "Cannot unlock %d bytes at %d in file: '%s'. ErrorCode:%d. ErrorMessage: %s";

class TVLMDatabaseFile {
 public:
  // A closed file object over `fileSystem`, which must outlive it.
  explicit TVLMDatabaseFile(TFileSystem& fileSystem = PosixFileSystem());
  // Closes an open file quietly.
  ~TVLMDatabaseFile();
  TVLMDatabaseFile(const TVLMDatabaseFile&) = delete;
  TVLMDatabaseFile& operator=(const TVLMDatabaseFile&) = delete;

  // Creates the file (emptying an existing one) and opens it amReadWrite, smExclusive.
  // Failure: 30377 when open, 30374 for an empty name, 30361 when the file system refuses (an
  // existing file that another open uses is refused and left as it was).
  void CreateAndOpenFile(const std::string& fileName);
  // Opens an existing file with the asked modes; the effective modes come back through the
  // arguments: a file that the process may not write (its mode bits, a read-only mount, no
  // permission) opens amReadOnly. Failure: 30377 when open, 30366 / 30367 for a mode outside its
  // enumeration, 11971 for a directory, 11351 when the file does not exist, 30364 when the file
  // system refuses (a share mode refused is not retried read-only).
  void OpenFile(const std::string& fileName, TVLMAccessMode& accessMode, TVLMShareMode& shareMode);
  // Closes the file (its locks and its share mode go). Failure: 30376 when closed, 30365.
  void CloseFile();

  // Moves the position. Failure: errorCode (30372 when 0) when the position is negative.
  void Seek(int32_t errorCode, int64_t position);
  void SetPosition(int64_t position) { Seek(0, position); }
  int64_t GetPosition();
  // Failure: 30371.
  int64_t GetSize();
  // Grows (with zeros) or cuts the file to `size` bytes. Failure: 30370.
  void SetSize(int64_t size);
  // Failure: errorCode with ErrorGReadFileError / ErrorGWriteFileError; a negative count or
  // position fails the same way.
  void ReadBuffer(void* buffer, int64_t position, int32_t count, int32_t errorCode);
  void WriteBuffer(const void* buffer, int64_t position, int32_t count, int32_t errorCode);
  // WriteBuffer of `count` spans back to back from `position`, in as few calls of the system as
  // the file can (TFile::WriteGatheredAt); `written` gets the bytes written from `position` on,
  // also when it raises. Failure: as WriteBuffer of the span whose write failed.
  void WriteBuffers(const TFileSpan* spans, int32_t count, int64_t position, int32_t errorCode,
                    int64_t& written);
  // See "Transfers" above. RefreshView's failure: 30371.
  bool ReadView(void* buffer, int64_t position, int32_t count);
  // The view's bytes themselves (File.h: ViewBytes), or nullptr (also once the view was cut).
  const uint8_t* ViewBytes(int64_t position, int32_t count);
  // Whether a read through the view found its bytes cut off the file (see "Transfers").
  bool ViewCut();
  void RefreshView();
  // Makes every byte written durable (fsync). Failure: 30379.
  void FlushFileBuffers();

  // True when the `count` bytes at `offset` are now held by this object (see above).
  // Failure: 30383 / 30384 when the lock call itself fails (not for a byte held by another).
  bool LockByte(int32_t count, int64_t offset);
  bool UnlockByte(int32_t count, int64_t offset);
  bool IsByteLocked(int64_t offset) { return IsRegionLocked(1, offset); }
  bool IsRegionLocked(int32_t count, int64_t offset);

  // Deletes the named file. Failure: 30377 when this object is open, 30362.
  void DeleteFile(const std::string& fileName);
  // Renames a file. Failure: 30378.
  void RenameFile(const std::string& oldName, const std::string& newName);

  const std::string& GetFileName() const { return FFileName; }
  TVLMAccessMode GetAccessMode() const { return FAccessMode; }
  TVLMShareMode GetShareMode() const { return FShareMode; }
  bool GetIsOpened() const { return FFile != nullptr; }
  TFileSystem& FileSystem() const { return FFileSystem; }
  // The open handle (for tests and the page manager's checks). Requires: open.
  TFile& Handle() const { return *FFile; }

 private:
  void CheckOpened(const char* operation) const;
  void CheckClosed(const char* operation) const;
  // The file size for a message, -1 when it cannot be had.
  int64_t SizeForMessage() const;
  // The view's bytes where they are watched, else nullptr.
  const uint8_t* WatchedViewBytes(int64_t position, int32_t count);

  TFileSystem& FFileSystem;
  std::string FFileName;
  TVLMAccessMode FAccessMode = amReadWrite;
  TVLMShareMode FShareMode = smShared;
  std::unique_ptr<TFile> FFile;
  int64_t FPosition = 0;
  std::unique_ptr<TViewWatch> FViewWatch;  // made at the first read through the view
  bool FViewCut = false;
};
