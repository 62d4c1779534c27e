#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "platform/SysUtils.h"

// A handle is the file descriptor itself: every open() makes its own open file description, so
// each handle has its own position, as a Windows handle does. The table only remembers names.

namespace {

thread_local int tLastError = 0;

// The table is indexed by descriptor. The system gives the lowest free descriptor, so a file
// made and closed again and again (a journal) takes the same slot, whose name keeps its
// storage: remembering and forgetting a handle allocates nothing once the slot has been used.
struct TNameSlot {
  std::string Name;
  bool Open = false;
};

std::mutex gNamesLock;
std::vector<TNameSlot>& Names() {
  static std::vector<TNameSlot> names;
  return names;
}

// The slot of an open handle, or null. Requires gNamesLock held.
TNameSlot* OpenSlot(int handle) {
  auto& names = Names();
  if (handle < 0 || static_cast<size_t>(handle) >= names.size()) return nullptr;
  TNameSlot& slot = names[static_cast<size_t>(handle)];
  return slot.Open ? &slot : nullptr;
}

void Remember(int fd, const std::string& name) {
  std::lock_guard<std::mutex> lock(gNamesLock);
  auto& names = Names();
  if (static_cast<size_t>(fd) >= names.size()) names.resize(static_cast<size_t>(fd) + 1);
  TNameSlot& slot = names[static_cast<size_t>(fd)];
  slot.Name.assign(name);
  slot.Open = true;
}

int Fail() {
  tLastError = errno;
  return -1;
}

// Calls `transfer(done)` (one read or write of the bytes from `done` on, returning what the
// system call returned) until `count` bytes have moved, retrying calls interrupted by a signal.
// When `zeroEnds`, a call that moves nothing (the end of the file for a read; a device that
// takes no more for a write) ends the loop, so a short count comes back instead of a loop
// without end. Returns the bytes moved, or -1 (the error kept for GetLastOSError) on a failed
// call.
template <class Transfer>
int32_t TransferAll(int32_t count, bool zeroEnds, Transfer transfer) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = transfer(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0 && zeroEnds) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

}  // namespace

THandle FileOpen(const std::string& fileName, uint16_t mode) {
  int flags = O_CLOEXEC;
  switch (mode & 0x3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
  }
  const int fd = ::open(fileName.c_str(), flags);
  if (fd < 0) return Fail();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    tLastError = EISDIR;
    return -1;
  }
  Remember(fd, fileName);
  return fd;
}

THandle FileCreate(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail();
  Remember(fd, fileName);
  return fd;
}

void FileClose(THandle handle) {
  if (handle < 0) return;
  {
    std::lock_guard<std::mutex> lock(gNamesLock);
    TNameSlot* slot = OpenSlot(handle);
    if (slot == nullptr) return;  // not one of ours (or already closed)
    slot->Open = false;
  }
  ::close(handle);
}

int32_t FileRead(THandle handle, void* buffer, int32_t count) {
  if (count < 0) {
    tLastError = EINVAL;
    return -1;
  }
  return TransferAll(count, true, [&](int32_t done) {
    return ::read(handle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
  });
}

int32_t FileWrite(THandle handle, const void* buffer, int32_t count) {
  if (count < 0) {
    tLastError = EINVAL;
    return -1;
  }
  return TransferAll(count, true, [&](int32_t done) {
    return ::write(handle, static_cast<const char*>(buffer) + done,
                   static_cast<size_t>(count - done));
  });
}

int64_t FileSeek(THandle handle, int64_t offset, int origin) {
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  const off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (r < 0) return Fail();
  return r;
}

int32_t FileReadAt(THandle handle, int64_t offset, void* buffer, int32_t count) {
  if (count < 0 || offset < 0) {
    tLastError = EINVAL;
    return -1;
  }
  return TransferAll(count, true, [&](int32_t done) {
    return ::pread(handle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                   static_cast<off_t>(offset + done));
  });
}

int32_t FileWriteAt(THandle handle, int64_t offset, const void* buffer, int32_t count) {
  if (count < 0 || offset < 0) {
    tLastError = EINVAL;
    return -1;
  }
  return TransferAll(count, true, [&](int32_t done) {
    return ::pwrite(handle, static_cast<const char*>(buffer) + done,
                    static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
  });
}

bool FileWriteGatheredAt(THandle handle, int64_t offset, const TFileSpan* spans, int32_t count,
                         int64_t& written) {
  written = 0;
  if (count < 0 || offset < 0) {
    tLastError = EINVAL;
    return false;
  }
  constexpr int32_t kMaxSpansPerCall = 64;
  iovec vectors[kMaxSpansPerCall];
  int32_t first = 0;  // the first span not wholly written
  int64_t skip = 0;   // the bytes of spans[first] written
  while (true) {
    while (first < count && spans[first].Count == skip) {
      ++first;
      skip = 0;
    }
    if (first == count) return true;
    int32_t n = 0;
    for (int32_t i = first; i < count && n < kMaxSpansPerCall; ++i, ++n) {
      const int64_t from = i == first ? skip : 0;
      vectors[n].iov_base = const_cast<char*>(static_cast<const char*>(spans[i].Buffer) + from);
      vectors[n].iov_len = static_cast<size_t>(spans[i].Count - from);
    }
    const ssize_t r = ::pwritev(handle, vectors, n, static_cast<off_t>(offset + written));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail();
      return false;
    }
    if (r == 0) return true;
    written += r;
    for (int64_t left = r; left > 0;) {
      const int64_t rest = spans[first].Count - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      ++first;
      skip = 0;
    }
  }
}

int64_t FileGetSize(THandle handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return Fail();
  return st.st_size;
}

bool FileSetEnd(THandle handle) {
  const off_t pos = ::lseek(handle, 0, SEEK_CUR);
  if (pos < 0) return Fail(), false;
  if (::ftruncate(handle, pos) != 0) return Fail(), false;
  return true;
}

bool FileTruncate(THandle handle, int64_t size) {
  if (size < 0) {
    tLastError = EINVAL;
    return false;
  }
  if (::ftruncate(handle, static_cast<off_t>(size)) != 0) return Fail(), false;
  return true;
}

bool FileFlush(THandle handle) {
  if (::fsync(handle) != 0) return Fail(), false;
  return true;
}

std::string FileHandleName(THandle handle) {
  std::lock_guard<std::mutex> lock(gNamesLock);
  const TNameSlot* slot = OpenSlot(handle);
  return slot == nullptr ? std::string() : slot->Name;
}

int FileHandleDescriptor(THandle handle) {
  std::lock_guard<std::mutex> lock(gNamesLock);
  return OpenSlot(handle) != nullptr ? handle : -1;
}

void ForgetFileHandles() {
  std::lock_guard<std::mutex> lock(gNamesLock);
  for (TNameSlot& slot : Names()) slot.Open = false;
}

bool FileExists(const std::string& fileName) {
  struct stat st;
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& fileName) {
  if (::unlink(fileName.c_str()) != 0) return Fail(), false;
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int GetLastOSError() { return tLastError; }

void SetLastOSError(int errorCode) { tLastError = errorCode; }

std::string SysErrorMessage(int errorCode) {
  char buf[256];
  // The GNU strerror_r returns the text (possibly not in buf).
  const char* text = ::strerror_r(errorCode, buf, sizeof buf);
  return text ? text : "Unknown error";
}

void RaiseLastOSError(const std::string& call, const std::string& path) {
  const int code = tLastError;
  throw EOSError(call + " failed for '" + path + "': " + SysErrorMessage(code), code);
}

std::string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

std::string GetTempFileName(const std::string& folder, const std::string& prefix) {
  std::string dir = folder.empty() ? GetTempPath() : folder;
  if (dir.back() != '/') dir += '/';
  // Start from a number that differs between processes and calls, then probe upwards.
  static std::atomic<uint32_t> counter{0};
  const uint32_t start = (static_cast<uint32_t>(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u) & 0xFFFF;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint32_t unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;  // the operating system never uses 0 as a unique number
    const std::string name = dir + prefix + Format("%.4x", unique) + ".tmp";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      tLastError = errno;
      RaiseLastOSError("GetTempFileName", name);
    }
  }
  tLastError = EEXIST;
  RaiseLastOSError("GetTempFileName", dir + prefix + "????.tmp");
}
