/*
 * Wraps one TFile handle from a TFileSystem as the database file. It keeps the open state, the
 * file name, the effective access and share modes and a logical position, and turns each failure
 * of the file seam into an EVLMException carrying its own code. CreateAndOpenFile or OpenFile must
 * run before any transfer, lock or size call. Until CloseFile runs, reads through the seam's view
 * are checked against a lazily made TViewWatch, whose cut flag stays set once raised. In
 * smExclusive mode the byte-lock calls answer at once without touching the file.
 */
#include "engine/disk/VLMDatabaseFile.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/FileIO.h"

namespace {

// 30376 "file is closed" for `operation`; out of line, so that the test before it stays in its
// caller (every byte lock and page read asks it).
[[noreturn, gnu::noinline, gnu::cold]] void RaiseClosed(const char* operation) {
  throw EVLMException(kDBFileClosedCode, ErrorGFileIsClosed, operation);
}

// The seam's error code of an exception (0 when it carries none).
int ErrorCodeOf(const Exception& e) {
  // Only these three seam exception types carry a code. The first match wins, and any other
  // Exception type reports 0 in the message.
  if (const auto* os = dynamic_cast<const EOSError*>(&e)) return os->ErrorCode;
  if (const auto* open = dynamic_cast<const EFileOpenError*>(&e)) return open->ErrorCode;
  if (const auto* create = dynamic_cast<const EFileCreateError*>(&e)) return create->ErrorCode;
  return 0;
}

}  // namespace

TVLMDatabaseFile::TVLMDatabaseFile(TFileSystem& fileSystem) : FFileSystem(fileSystem) {}

TVLMDatabaseFile::~TVLMDatabaseFile() {
  if (FFile) {
    try {
      FFile->Close();
    } catch (...) {
      // Nothing to report from a destructor; the handle is released either way.
    }
  }
}

inline void TVLMDatabaseFile::CheckOpened(const char* operation) const {
  if (!FFile) [[unlikely]] RaiseClosed(operation);
}

void TVLMDatabaseFile::CheckClosed(const char* operation) const {
  if (FFile) throw EVLMException(kDBFileOpenedCode, ErrorGFileIsOpened, operation);
}

void TVLMDatabaseFile::CreateAndOpenFile(const std::string& fileName) {
  CheckClosed("CreateFile");
  // This check follows CheckClosed, so an open object reports 30377 even for an empty name.
  if (fileName.empty()) throw EVLMException(kDBFileBlankNameCode, ErrorGBlankFileName);
  try {
    // If Create throws, FFile stays null and no field below is touched, so the object stays
    // closed.
    FFile = FFileSystem.Create(fileName, TFileShare::Exclusive);
  } catch (const Exception& e) {
    throw EVLMException(kDBFileCreateFailedCode, ErrorGCreateFileError, fileName, ErrorCodeOf(e),
                        e.Message());
  }
  FFileName = fileName;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  FPosition = 0;
}

void TVLMDatabaseFile::OpenFile(const std::string& fileName, TVLMAccessMode& accessMode,
                                TVLMShareMode& shareMode) {
  CheckClosed("OpenFile");
  // Both modes are checked before the file system is asked anything.
  if (accessMode != amReadOnly && accessMode != amReadWrite)
    throw EVLMException(kDBFileUnknownAccessModeCode, ErrorGUnknownAccessMode,
                        static_cast<int32_t>(accessMode));
  if (shareMode != smExclusive && shareMode != smShared)
    throw EVLMException(kDBFileUnknownShareModeCode, ErrorGUnknownShareMode,
                        static_cast<int32_t>(shareMode));
  // The name is stored before the directory and existence checks, so after a failed OpenFile
  // GetFileName reports the name that was tried while the object stays closed.
  FFileName = fileName;
  if (FFileSystem.IsDirectory(fileName))
    throw EVLMException(kDBFileIsDirectoryCode, ErrorLDatabaseFileIsDirectory, fileName);
  if (!FFileSystem.Exists(fileName))
    throw EVLMException(kDBFileDoesNotExistCode, ErrorLDatabaseFileDoesNotExists, fileName);
  // The mode bits downgrade the request before any open, and the caller's accessMode is changed
  // through the reference.
  if (FFileSystem.IsReadOnly(fileName)) accessMode = amReadOnly;
  const TFileShare share = shareMode == smExclusive ? TFileShare::Exclusive : TFileShare::Shared;
  try {
    FFile = FFileSystem.Open(fileName, accessMode == amReadOnly, share);
  } catch (const Exception& e) {
    // A file this process may not write (a read-only mount, no permission) is read only.
    const int error = ErrorCodeOf(e);
    bool opened = false;
    // A refusal for sharing does not depend on the access asked for, so only other read-write
    // failures are retried read-only.
    if (accessMode == amReadWrite && error != kSharingViolationError) {
      try {
        FFile = FFileSystem.Open(fileName, true, share);
        accessMode = amReadOnly;
        opened = true;
      } catch (const Exception&) {
        // The read-write open's failure is the one to report.
      }
    }
    // When the retry also fails, the exception names the first open's error code and message, not
    // the retry's.
    if (!opened)
      throw EVLMException(kDBFileOpenFailedCode, ErrorGOpenFileError, fileName, error, e.Message());
  }
  FAccessMode = accessMode;
  FShareMode = shareMode;
  FPosition = 0;
}

void TVLMDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  try {
    // If Close throws, FFile and the view watch are kept and the object still counts as open.
    FFile->Close();
  } catch (const Exception& e) {
    throw EVLMException(kDBFileCloseFailedCode, ErrorGCloseFileError, FFileName, ErrorCodeOf(e),
                        e.Message());
  }
  FFile.reset();
  // Dropping the watch and the cut flag lets a reopened file read through the view again.
  FViewWatch.reset();
  FViewCut = false;
}

int64_t TVLMDatabaseFile::SizeForMessage() const {
  try {
    // This is used only while building another failure's message, so its own failure becomes -1
    // instead of replacing that failure.
    return FFile ? FFile->Size() : -1;
  } catch (const Exception&) {
    return -1;
  }
}

void TVLMDatabaseFile::Seek(int32_t errorCode, int64_t position) {
  CheckOpened("Seek");
  // Only a negative position is refused. A position past the end is accepted, and the later read
  // or write reports it. The message shows the old FPosition because it has not been assigned yet.
  if (position < 0)
    throw EVLMException(errorCode != 0 ? errorCode : kDBFileSeekFailedCode,
                        ErrorGCannotSetFilePosition, position, FFileName, FPosition,
                        SizeForMessage());
  FPosition = position;
}

int64_t TVLMDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  return FPosition;
}

int64_t TVLMDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  try {
    return FFile->Size();
  } catch (const Exception& e) {
    throw EVLMException(kDBFileGetSizeFailedCode, ErrorGCannotGetFileSize, FFileName,
                        ErrorCodeOf(e), e.Message());
  }
}

void TVLMDatabaseFile::SetSize(int64_t size) {
  CheckOpened("SetSize");
  // A negative size therefore raises 30370 with the seek message. A successful call leaves the
  // position at size, e.g. SetSize(8192) leaves GetPosition at 8192.
  Seek(kDBFileTruncateFailedCode, size);
  try {
    FFile->Truncate(size);
  } catch (const Exception& e) {
    throw EVLMException(kDBFileTruncateFailedCode, ErrorGCannotTruncateFile, FFileName, size,
                        ErrorCodeOf(e), e.Message());
  }
}

void TVLMDatabaseFile::ReadBuffer(void* buffer, int64_t position, int32_t count,
                                  int32_t errorCode) {
  CheckOpened("ReadBuffer");
  try {
    // Seek's own EVLMException passes through unchanged. Any other seam failure is rewrapped with
    // the caller's errorCode.
    Seek(errorCode, position);
    FFile->ReadAt(position, buffer, count);
  } catch (const EVLMException&) {
    throw;
  } catch (const Exception& e) {
    throw EVLMException(errorCode, ErrorGReadFileError, FFileName, position, count, FPosition,
                        SizeForMessage(), ErrorCodeOf(e), e.Message());
  }
  // The position is advanced only after a full read, e.g. 4096 bytes at 8192 leave it at 12288.
  FPosition = position + count;
}

bool TVLMDatabaseFile::ReadView(void* buffer, int64_t position, int32_t count) {
  CheckOpened("ReadView");
  const uint8_t* bytes = WatchedViewBytes(position, count);
  // A null pointer here covers negative arguments, an already cut view, no view, or bytes the
  // watch cannot cover; the caller then falls back to ReadBuffer.
  if (bytes == nullptr) return false;
  if (count > 0) std::memcpy(buffer, bytes, static_cast<size_t>(count));
  // Cut off under the view by another program: read again with ReadBuffer, which raises.
  if (ViewCut()) return false;
  FPosition = position + count;
  return true;
}

const uint8_t* TVLMDatabaseFile::ViewBytes(int64_t position, int32_t count) {
  CheckOpened("ViewBytes");
  // This returns no copy and does not check for a cut afterwards; a caller holding the bytes asks
  // ViewCut itself.
  return WatchedViewBytes(position, count);
}

const uint8_t* TVLMDatabaseFile::WatchedViewBytes(int64_t position, int32_t count) {
  // Once the view is cut, no bytes are handed out again until CloseFile clears the flag.
  if (position < 0 || count < 0 || ViewCut()) return nullptr;
  const uint8_t* bytes = FFile->ViewBytes(position, count);
  if (bytes == nullptr) return nullptr;
  if (!FViewWatch) FViewWatch = std::make_unique<TViewWatch>();
  // Bytes the watch cannot cover are not read through the view.
  if (!FViewWatch->Cover(bytes - position, position + count)) return nullptr;
  return bytes;
}

bool TVLMDatabaseFile::ViewCut() {
  // The flag latches: after one true from Cut it stays true whatever the watch says later.
  if (!FViewCut && FViewWatch && FViewWatch->Cut()) FViewCut = true;
  return FViewCut;
}

void TVLMDatabaseFile::RefreshView() {
  CheckOpened("RefreshView");
  try {
    FFile->RefreshView();
  } catch (const Exception& e) {
    // A refresh failure is reported with the file-size code 30371 and message.
    throw EVLMException(kDBFileGetSizeFailedCode, ErrorGCannotGetFileSize, FFileName,
                        ErrorCodeOf(e), e.Message());
  }
}

void TVLMDatabaseFile::WriteBuffer(const void* buffer, int64_t position, int32_t count,
                                   int32_t errorCode) {
  CheckOpened("WriteBuffer");
  try {
    Seek(errorCode, position);
    FFile->WriteAt(position, buffer, count);
  } catch (const EVLMException&) {
    throw;
  } catch (const Exception& e) {
    throw EVLMException(errorCode, ErrorGWriteFileError, FFileName, position, count, FPosition,
                        SizeForMessage(), ErrorCodeOf(e), e.Message());
  }
  FPosition = position + count;
}

void TVLMDatabaseFile::WriteBuffers(const TFileSpan* spans, int32_t count, int64_t position,
                                    int32_t errorCode, int64_t& written) {
  // `written` is zeroed before the open check, so even a closed-file failure reports 0 bytes
  // written.
  written = 0;
  CheckOpened("WriteBuffer");
  int64_t total = 0;
  try {
    Seek(errorCode, position);
    FFile->WriteGatheredAt(position, spans, count, written);
    // Each span's Count is summed only after the whole gathered write succeeded.
    for (int32_t i = 0; i < count; ++i) total += spans[i].Count;
  } catch (const EVLMException&) {
    throw;
  } catch (const Exception& e) {
    // The span whose write failed, as its own WriteBuffer would have named it.
    int64_t at = 0;
    int32_t i = 0;
    while (i + 1 < count && at + spans[i].Count <= written) at += spans[i++].Count;
    // When count is 0, no span is indexed and the reported count is 0.
    const auto spanCount = static_cast<int32_t>(count > 0 ? spans[i].Count : 0);
    // The position is left at the failing span's start, which the message also reports.
    FPosition = position + at;
    throw EVLMException(errorCode, ErrorGWriteFileError, FFileName, position + at, spanCount,
                        FPosition, SizeForMessage(), ErrorCodeOf(e), e.Message());
  }
  FPosition = position + total;
}

void TVLMDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  try {
    FFile->Sync();
  } catch (const Exception& e) {
    throw EVLMException(kDBFileFlushFailedCode, ErrorGFlushFileBufferError, FFileName,
                        ErrorCodeOf(e), e.Message());
  }
}

bool TVLMDatabaseFile::LockByte(int32_t count, int64_t offset) {
  CheckOpened("LockByte");
  // No other open can exist in exclusive mode, so the lock is granted without a seam call.
  if (FShareMode == smExclusive) return true;
  try {
    // False means another holder has the range. Only a thrown seam error becomes 30383.
    return FFile->LockRange(offset, count);
  } catch (const Exception& e) {
    throw EVLMException(kDBFileLockFailedCode, ErrorGLockFileError, count, offset, FFileName,
                        ErrorCodeOf(e), e.Message());
  }
}

bool TVLMDatabaseFile::UnlockByte(int32_t count, int64_t offset) {
  CheckOpened("UnlockByte");
  if (FShareMode == smExclusive) return true;
  try {
    return FFile->UnlockRange(offset, count);
  } catch (const Exception& e) {
    throw EVLMException(kDBFileUnlockFailedCode, ErrorGUnlockFileError, count, offset, FFileName,
                        ErrorCodeOf(e), e.Message());
  }
}

bool TVLMDatabaseFile::IsRegionLocked(int32_t count, int64_t offset) {
  // IsByteLocked calls this with count 1, so the closed-file error names the public method
  // actually used.
  CheckOpened(count == 1 ? "IsByteLocked" : "IsRegionLocked");
  if (FShareMode == smExclusive) return false;
  try {
    return FFile->IsRangeLocked(offset, count);
  } catch (const Exception& e) {
    // A failed query reports the lock-failure code 30383, not a separate code.
    throw EVLMException(kDBFileLockFailedCode, ErrorGLockFileError, count, offset, FFileName,
                        ErrorCodeOf(e), e.Message());
  }
}

void TVLMDatabaseFile::DeleteFile(const std::string& fileName) {
  // This is refused whenever this object is open, even for a different file name.
  CheckClosed("DeleteFile");
  if (!FFileSystem.Delete(fileName)) {
    // The OS error is read right after the failed Delete, before any other call can overwrite it.
    const int error = GetLastOSError();
    throw EVLMException(kDBFileDeleteFailedCode, ErrorGDeleteFileError, fileName, error,
                        SysErrorMessage(error));
  }
}

void TVLMDatabaseFile::RenameFile(const std::string& oldName, const std::string& newName) {
  // Unlike DeleteFile, a rename runs whether this object is open or closed.
  if (!FFileSystem.Rename(oldName, newName)) {
    const int error = GetLastOSError();
    throw EVLMException(kDBFileRenameFailedCode, ErrorGRenameFileError, oldName, newName, error,
                        SysErrorMessage(error));
  }
}
