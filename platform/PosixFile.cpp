#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Format.h"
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

std::atomic<bool> gForceLockFile{false};

// Raised in a forked child when it forgets the parent's handles (ResetPosixFilesAfterFork).
std::atomic<uint32_t> gForkEpoch{0};

// The lock description of a range, for the OFD calls.
struct flock RangeLock(short type, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  return fl;
}

// One OFD call straight to the kernel. The C library's fcntl unpacks its variable arguments and
// sorts the command before it makes the same call; on the table locks' path (several calls for
// each read lock) that cost as much as the rest of the platform's part of a call.
int OfdCall(int fd, int command, struct flock* fl) {
  return static_cast<int>(::syscall(SYS_fcntl, fd, command, fl));
}

// One OFD lock call; true on success, false when another description holds a byte of the range.
bool OfdLock(int fd, short type, int64_t offset, int64_t length, const char* call,
             const std::string& name) {
  struct flock fl = RangeLock(type, offset, length);
  while (OfdCall(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    FailErrno(call, name, errno);
  }
  return true;
}

// Whether another description holds a lock on the range that a lock of `type` would conflict
// with (one F_OFD_GETLK).
bool OfdConflict(int fd, short type, int64_t offset, int64_t length, const std::string& name) {
  struct flock fl = RangeLock(type, offset, length);
  while (OfdCall(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    FailErrno("IsRangeLocked", name, errno);
  }
  return fl.l_type != F_UNLCK;
}

// Creates the folder with mode 1777 (every user may add files, only owners remove them);
// true when it exists afterwards and is writable.
bool EnsureSharedFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 01777) == 0) {
    ::chmod(folder.c_str(), 01777);  // mkdir's mode is cut by the umask
    return true;
  }
  return errno == EEXIST && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The lock file of the file behind `fd` (road 2 of read-only locking), opened for reading and
// writing; -1 when it cannot be had.
int OpenLockFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  std::string folder = PosixLockFileFolder();
  if (folder.size() > 1) folder.pop_back();
  if (!EnsureSharedFolder(folder)) return -1;
  const std::string name = folder + "/" +
                           Format("%x-%x.lck", static_cast<uint64_t>(st.st_dev),
                                  static_cast<uint64_t>(st.st_ino));
  const int lockFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lockFd >= 0) ::fchmod(lockFd, 0666);  // the umask may have cut the mode
  return lockFd;
}

}  // namespace

std::string PosixLockFileFolder() {
  if (const char* folder = std::getenv("SOWBROOK_LOCK_DIR"); folder != nullptr && *folder) {
    std::string result = folder;
    if (result.back() != '/') result += '/';
    return result;
  }
  if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock/sowbrook/";
  return GetTempPath() + "sowbrook-locks/";
}

void SetPosixReadOnlyLockFileForced(bool value) {
  gForceLockFile = value;
}

void ResetPosixFilesAfterFork() {
  // The parent's handles keep pointers to their tables (in the child's copy of memory), but the
  // child never uses them; its own handles must not see the parent's rows.
  Tables().clear();
  ForgetFileHandles();
  gForkEpoch.fetch_add(1, std::memory_order_relaxed);
}

TPosixFile::TPosixFile(THandle handle, std::string name, bool deleteOnClose)
    : FHandle(handle),
      FDescriptor(FileHandleDescriptor(handle)),
      FForkEpoch(gForkEpoch.load(std::memory_order_relaxed)),
      FName(std::move(name)),
      FDeleteOnClose(deleteOnClose) {
  const int fd = FDescriptor;
  const int flags = ::fcntl(fd, F_GETFL);
  FReadOnly = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

TPosixFile::TPosixFile(THandle handle, std::string name, TJustCreated)
    : FHandle(handle),
      FDescriptor(handle),
      FForkEpoch(gForkEpoch.load(std::memory_order_relaxed)),
      FName(std::move(name)),
      FDeleteOnClose(false) {}

TRangeLockTable& TPosixFile::Locks() {
  // Joined at the first lock call: a handle that never locks (a journal, a temporary file)
  // never holds a row, and skips the stat and the process-wide table's lookup.
  if (!FLocks) FLocks = TableFor(FDescriptor);
  return *FLocks;
}

TPosixFile::~TPosixFile() {
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing: Close already released what it could.
  }
}

int TPosixFile::Descriptor() const {
  return FForkEpoch == gForkEpoch.load(std::memory_order_relaxed) ? FDescriptor : -1;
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
  const int64_t end = count > 0 ? offset + count : 0;  // the file's least size afterwards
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
  // The file holds the bytes written: the view covers them (the mapping permitting).
  if (FView != nullptr && end > FViewCovered) FViewCovered = end;
}

void TPosixFile::WriteGatheredAt(int64_t offset, const TFileSpan* spans, int32_t count,
                                 int64_t& written) {
  written = 0;
  CheckOpen("WriteAt");
  const int64_t total = CheckGatheredRange(offset, spans, count);
  if (FReadOnly)
    throw EOSError("WriteAt failed for '" + FName + "': the file is open for reading only",
                   kReadOnlyFileError);
  if (!FileWriteGatheredAt(FHandle, offset, spans, count, written))
    FailErrno("WriteAt", FName, GetLastOSError());
  if (written != total)
    throw EOSError("WriteAt failed for '" + FName + "': short write at offset " +
                       std::to_string(offset + written),
                   kShortTransferError);
  if (FView != nullptr && total > 0 && offset + total > FViewCovered) FViewCovered = offset + total;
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
  if (FView != nullptr) FViewCovered = size;
}

bool TPosixFile::ViewRead(int64_t offset, void* buffer, int64_t count) {
  const uint8_t* bytes = ViewBytes(offset, count);
  if (bytes == nullptr) return false;
  if (count > 0) std::memcpy(buffer, bytes, static_cast<size_t>(count));
  return true;
}

const uint8_t* TPosixFile::ViewBytes(int64_t offset, int64_t count) {
  CheckOpen("ViewBytes");
  CheckFileRange(offset, count);
  if (FView == nullptr || offset > FViewCovered - count) return nullptr;
  // Bytes the file holds past the mapping: mapped anew, larger.
  if (offset > FViewLength - count && !MapView(FViewCovered)) return nullptr;
  return FView + offset;
}

void TPosixFile::RefreshView() {
  CheckOpen("RefreshView");
  const int64_t size = Size();
  if ((FView == nullptr || size > FViewLength) && !MapView(size)) return;
  FViewCovered = size;
}

bool TPosixFile::MapView(int64_t size) {
  if (FView != nullptr) FRetiredViews.emplace_back(FView, FViewLength);
  FView = nullptr;
  FViewLength = 0;
  FViewCovered = 0;
  const int64_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  const int64_t wanted = std::max<int64_t>(size, int64_t{1} << 20);
  if (wanted > std::numeric_limits<int64_t>::max() / 4) return false;
  const int64_t length = (wanted * 2 + page - 1) / page * page;
  if (static_cast<uint64_t>(length) > std::numeric_limits<size_t>::max()) return false;
  void* view =
      ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, Descriptor(), 0);
  if (view == MAP_FAILED) return false;  // no view: the reads go through ReadAt
  FView = static_cast<const uint8_t*>(view);
  FViewLength = length;
  FViewCovered = size;
  return true;
}

void TPosixFile::DropView() noexcept {
  if (FView != nullptr) ::munmap(const_cast<uint8_t*>(FView), static_cast<size_t>(FViewLength));
  for (const auto& [view, length] : FRetiredViews)
    ::munmap(const_cast<uint8_t*>(view), static_cast<size_t>(length));
  FRetiredViews.clear();
  FView = nullptr;
  FViewLength = 0;
  FViewCovered = 0;
}

void TPosixFile::Sync() {
  CheckOpen("Sync");
  if (!FileFlush(FHandle)) FailErrno("Sync", FName, GetLastOSError());
}

void TPosixFile::PrepareReadOnlyLocking() {
  if (!FReadOnly || FReadOnlyLocking != TReadOnlyLocking::Unset) return;
  const int fd = Descriptor();
  if (!gForceLockFile) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int writable = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (writable >= 0) {
      FLockDescriptor = writable;
      FReadOnlyLocking = TReadOnlyLocking::ReadWriteDescriptor;
      return;
    }
  }
  FLockDescriptor = OpenLockFile(fd);
  FReadOnlyLocking =
      FLockDescriptor >= 0 ? TReadOnlyLocking::LockFile : TReadOnlyLocking::SharedOnly;
}

bool TPosixFile::OfdRange(short type, int64_t offset, int64_t length, const char* call) {
  const int fd = Descriptor();
  switch (FReadOnlyLocking) {
    case TReadOnlyLocking::Unset:  // a handle open for writing
      return OfdLock(fd, type, offset, length, call, FName);
    case TReadOnlyLocking::ReadWriteDescriptor:
      return OfdLock(FLockDescriptor, type, offset, length, call, FName);
    case TReadOnlyLocking::SharedOnly:
      return OfdLock(fd, type == F_WRLCK ? F_RDLCK : type, offset, length, call, FName);
    case TReadOnlyLocking::LockFile:
      break;
  }
  if (type == F_UNLCK) {
    OfdLock(FLockDescriptor, F_UNLCK, offset, length, call, FName);
    return OfdLock(fd, F_UNLCK, offset, length, call, FName);
  }
  if (!OfdLock(fd, F_RDLCK, offset, length, call, FName)) return false;
  bool taken = false;
  try {
    taken = OfdLock(FLockDescriptor, F_WRLCK, offset, length, call, FName);
  } catch (...) {
    OfdLock(fd, F_UNLCK, offset, length, call, FName);
    throw;
  }
  if (!taken) OfdLock(fd, F_UNLCK, offset, length, call, FName);
  return taken;
}

bool TPosixFile::LockRange(int64_t offset, int64_t length) {
  CheckOpen("LockRange");
  CheckFileRange(offset, length);
  if (length == 0) return true;
  PrepareReadOnlyLocking();
  TRangeLockTable& locks = Locks();
  if (!locks.TryLock(this, offset, length)) return false;
  bool taken = false;
  try {
    taken = OfdRange(F_WRLCK, offset, length, "LockRange");
  } catch (...) {
    locks.Unlock(this, offset, length);
    throw;
  }
  if (!taken) locks.Unlock(this, offset, length);
  return taken;
}

bool TPosixFile::IsRangeLocked(int64_t offset, int64_t length) {
  CheckOpen("IsRangeLocked");
  CheckFileRange(offset, length);
  if (length == 0) return false;
  PrepareReadOnlyLocking();
  // Every handle of this process that holds a range, this one included, is in the table.
  if (Locks().Held(offset, length)) return true;
  const int fd = Descriptor();
  switch (FReadOnlyLocking) {
    case TReadOnlyLocking::Unset:
      return OfdConflict(fd, F_WRLCK, offset, length, FName);
    case TReadOnlyLocking::ReadWriteDescriptor:
      return OfdConflict(FLockDescriptor, F_WRLCK, offset, length, FName);
    case TReadOnlyLocking::SharedOnly:
      return OfdConflict(fd, F_RDLCK, offset, length, FName);
    case TReadOnlyLocking::LockFile:
      break;
  }
  return OfdConflict(fd, F_RDLCK, offset, length, FName) ||
         OfdConflict(FLockDescriptor, F_WRLCK, offset, length, FName);
}

bool TPosixFile::UnlockRange(int64_t offset, int64_t length) {
  CheckOpen("UnlockRange");
  CheckFileRange(offset, length);
  if (length == 0) return true;
  // A handle without the table has taken no range.
  if (!FLocks || !FLocks->Unlock(this, offset, length)) return false;
  OfdRange(F_UNLCK, offset, length, "UnlockRange");
  return true;
}

void TPosixFile::Close() {
  if (FHandle == INVALID_HANDLE_VALUE) return;
  DropView();
  FileClose(FHandle);  // drops this description's OFD locks, then the table's rows go
  FHandle = INVALID_HANDLE_VALUE;
  FDescriptor = -1;
  if (FLockDescriptor >= 0) ::close(FLockDescriptor);
  FLockDescriptor = -1;
  if (FLocks) FLocks->ReleaseAll(this);
  if (FDeleteOnClose) DeleteFile(FName);
}

namespace {

// Takes the share mode's flock() on a new handle; false (errno kept) when another open's share
// mode refuses it.
bool TakeShareLock(THandle handle, TFileShare share) {
  if (share == TFileShare::None) return true;
  const int operation = (share == TFileShare::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(FileHandleDescriptor(handle), operation) != 0) {
    if (errno == EINTR) continue;
    return false;
  }
  return true;
}

std::string ShareRefusal(const std::string& fileName, TFileShare share) {
  return "Cannot open file \"" + fileName + "\". " +
         (share == TFileShare::Exclusive
              ? "The file is in use: another open of it exists, and an exclusive open denies "
                "sharing"
              : "The file is in use: it is open exclusively elsewhere");
}

class TPosixFileSystem : public TFileSystem {
 public:
  using TFileSystem::Create;
  using TFileSystem::Open;

  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly,
                              TFileShare share) override {
    const THandle h = FileOpen(fileName, readOnly ? fmOpenRead : fmOpenReadWrite);
    if (h < 0) {
      const int error = GetLastOSError();
      throw EFileOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(error),
                           error);
    }
    if (!TakeShareLock(h, share)) {
      const int error = errno;
      FileClose(h);
      if (error != EWOULDBLOCK)
        throw EFileOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(error),
                             error);
      throw EFileOpenError(ShareRefusal(fileName, share), kSharingViolationError);
    }
    return std::make_unique<TPosixFile>(h, fileName);
  }
  std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) override {
    if (share == TFileShare::None) {
      const THandle h = FileCreate(fileName);
      if (h < 0) {
        const int error = GetLastOSError();
        throw EFileCreateError(
            "Cannot create file \"" + fileName + "\". " + SysErrorMessage(error), error);
      }
      return std::make_unique<TPosixFile>(h, fileName, TPosixFile::TJustCreated{});
    }
    // With a share mode the file is emptied only once the share lock is held, so that a refused
    // create never destroys a file that another open is using.
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int error = errno;
      throw EFileCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(error),
                             error);
    }
    ::close(fd);
    std::unique_ptr<TFile> file;
    try {
      file = Open(fileName, false, share);
    } catch (const EFileOpenError& e) {
      throw EFileCreateError(e.Message(), e.ErrorCode);
    }
    file->Truncate(0);
    return file;
  }
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder) override {
    const std::string name = GetTempFileName(folder.empty() ? GetTempPath() : folder, prefix);
    const THandle h = FileOpen(name, fmOpenReadWrite);
    if (h < 0) {
      const int error = GetLastOSError();
      DeleteFile(name);
      throw EFileCreateError("Cannot create file \"" + name + "\". " + SysErrorMessage(error),
                             error);
    }
    return std::make_unique<TPosixFile>(h, name, true);
  }
  bool Exists(const std::string& fileName) override { return FileExists(fileName); }
  bool Delete(const std::string& fileName) override { return DeleteFile(fileName); }
  bool Rename(const std::string& oldName, const std::string& newName) override {
    if (::rename(oldName.c_str(), newName.c_str()) == 0) return true;
    SetLastOSError(errno);
    return false;
  }
  bool IsReadOnly(const std::string& fileName) override {
    struct stat st;
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0222) == 0;
  }
  bool IsDirectory(const std::string& fileName) override {
    struct stat st;
    return ::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool SameFile(const std::string& a, const std::string& b) override { return ::SameFile(a, b); }
};

}  // namespace

TFileSystem& PosixFileSystem() {
  static TPosixFileSystem* fileSystem = new TPosixFileSystem();
  return *fileSystem;
}
