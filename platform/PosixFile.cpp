#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/RangeLocks.h"
#include "platform/SysUtils.h"

namespace {

// The process-wide lock tables, one per file (device, inode), alive while a handle holds one.
std::mutex gTablesLock;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<TRangeLockTable>>& Tables() {
  static auto* tables = new std::map<std::pair<dev_t, ino_t>, std::weak_ptr<TRangeLockTable>>();
  return *tables;
}

std::shared_ptr<TRangeLockTable> TableFor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::make_shared<TRangeLockTable>();
  std::lock_guard<std::mutex> guard(gTablesLock);
  std::erase_if(Tables(), [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<TRangeLockTable>& slot = Tables()[{st.st_dev, st.st_ino}];
  std::shared_ptr<TRangeLockTable> table = slot.lock();
  if (!table) {
    table = std::make_shared<TRangeLockTable>();
    slot = table;
  }
  return table;
}

[[noreturn]] void FailErrno(const char* call, const std::string& name, int error) {
  throw EOSError(std::string(call) + " failed for '" + name + "': " + SysErrorMessage(error),
                 error);
}

// One OFD lock call; true on success, false when another description holds a byte of the range.
bool OfdLock(int fd, short type, int64_t offset, int64_t length, const char* call,
             const std::string& name) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    FailErrno(call, name, errno);
  }
  return true;
}

}  // namespace

TPosixFile::TPosixFile(THandle handle, std::string name, bool deleteOnClose)
    : FHandle(handle), FName(std::move(name)), FDeleteOnClose(deleteOnClose) {
  const int fd = FileHandleDescriptor(FHandle);
  const int flags = ::fcntl(fd, F_GETFL);
  FReadOnly = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
  FLocks = TableFor(fd);
}

TPosixFile::~TPosixFile() {
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing: Close already released what it could.
  }
}

void TPosixFile::CheckOpen(const char* call) const {
  if (FHandle == INVALID_HANDLE_VALUE)
    throw EOSError(std::string(call) + " failed for '" + FName + "': the file is closed",
                   kClosedFileError);
}

void TPosixFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  CheckOpen("ReadAt");
  CheckFileRange(offset, count);
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    const int32_t n = FileReadAt(FHandle, offset, p, chunk);
    if (n < 0) FailErrno("ReadAt", FName, GetLastOSError());
    if (n != chunk)
      throw EOSError(
          "ReadAt failed for '" + FName + "': short read at offset " + std::to_string(offset + n),
          kShortTransferError);
    p += n;
    offset += n;
    count -= n;
  }
}

void TPosixFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  CheckOpen("WriteAt");
  CheckFileRange(offset, count);
  if (FReadOnly)
    throw EOSError("WriteAt failed for '" + FName + "': the file is open for reading only",
                   kReadOnlyFileError);
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    const int32_t n = FileWriteAt(FHandle, offset, p, chunk);
    if (n < 0) FailErrno("WriteAt", FName, GetLastOSError());
    if (n != chunk)
      throw EOSError(
          "WriteAt failed for '" + FName + "': short write at offset " + std::to_string(offset + n),
          kShortTransferError);
    p += n;
    offset += n;
    count -= n;
  }
}

int64_t TPosixFile::Size() {
  CheckOpen("Size");
  const int64_t size = FileGetSize(FHandle);
  if (size < 0) FailErrno("Size", FName, GetLastOSError());
  return size;
}

void TPosixFile::Truncate(int64_t size) {
  CheckOpen("Truncate");
  CheckFileRange(size, 0);
  if (FReadOnly)
    throw EOSError("Truncate failed for '" + FName + "': the file is open for reading only",
                   kReadOnlyFileError);
  if (!FileTruncate(FHandle, size)) FailErrno("Truncate", FName, GetLastOSError());
}

void TPosixFile::Sync() {
  CheckOpen("Sync");
  if (!FileFlush(FHandle)) FailErrno("Sync", FName, GetLastOSError());
}

bool TPosixFile::LockRange(int64_t offset, int64_t length) {
  CheckOpen("LockRange");
  CheckFileRange(offset, length);
  if (length == 0) return true;
  if (!FLocks->TryLock(this, offset, length)) return false;
  bool taken = false;
  try {
    taken = OfdLock(FileHandleDescriptor(FHandle), FReadOnly ? F_RDLCK : F_WRLCK, offset, length,
                    "LockRange", FName);
  } catch (...) {
    FLocks->Unlock(this, offset, length);
    throw;
  }
  if (!taken) FLocks->Unlock(this, offset, length);
  return taken;
}

bool TPosixFile::UnlockRange(int64_t offset, int64_t length) {
  CheckOpen("UnlockRange");
  CheckFileRange(offset, length);
  if (length == 0) return true;
  if (!FLocks->Unlock(this, offset, length)) return false;
  OfdLock(FileHandleDescriptor(FHandle), F_UNLCK, offset, length, "UnlockRange", FName);
  return true;
}

void TPosixFile::Close() {
  if (FHandle == INVALID_HANDLE_VALUE) return;
  FileClose(FHandle);  // drops this description's OFD locks, then the table's rows go
  FHandle = INVALID_HANDLE_VALUE;
  FLocks->ReleaseAll(this);
  if (FDeleteOnClose) DeleteFile(FName);
}

namespace {

class TPosixFileSystem : public TFileSystem {
 public:
  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly) override {
    const THandle h = FileOpen(fileName, readOnly ? fmOpenRead : fmOpenReadWrite);
    if (h < 0)
      throw EFOpenError("Cannot open file \"" + fileName + "\". " +
                        SysErrorMessage(GetLastOSError()));
    return std::make_unique<TPosixFile>(h, fileName);
  }
  std::unique_ptr<TFile> Create(const std::string& fileName) override {
    const THandle h = FileCreate(fileName);
    if (h < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " +
                          SysErrorMessage(GetLastOSError()));
    return std::make_unique<TPosixFile>(h, fileName);
  }
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder) override {
    const std::string name = GetTempFileName(folder.empty() ? GetTempPath() : folder, prefix);
    const THandle h = FileOpen(name, fmOpenReadWrite);
    if (h < 0) {
      const int error = GetLastOSError();
      DeleteFile(name);
      throw EFCreateError("Cannot create file \"" + name + "\". " + SysErrorMessage(error));
    }
    return std::make_unique<TPosixFile>(h, name, true);
  }
  bool Exists(const std::string& fileName) override { return FileExists(fileName); }
  bool Delete(const std::string& fileName) override { return DeleteFile(fileName); }
  bool SameFile(const std::string& a, const std::string& b) override { return ::SameFile(a, b); }
};

}  // namespace

TFileSystem& PosixFileSystem() {
  static TPosixFileSystem* fileSystem = new TPosixFileSystem();
  return *fileSystem;
}
