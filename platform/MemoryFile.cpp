/*
 * Keeps files in memory: TMemoryFileSystem maps names to shared TMemoryFileData, which holds the
 * bytes, the share counters, the range locks and the read-only attribute. Each open gives a
 * TMemoryFile handle sharing that data. A handle adds itself to the share counters when built and
 * removes itself on Close. Open and Create check the counters while holding FLock, then the file's
 * own Lock, always in that order. Delete and Rename change only the map, so handles already open
 * keep their bytes. Temporaries never enter the map and are tracked by weak pointers.
 */
#include "platform/MemoryFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/FileIO.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

[[noreturn]] void Fail(const char* call, const std::string& name, const std::string& reason,
                       int code) {
  // Messages read "<call> failed for '<name>': <reason>".
  throw EOSError(std::string(call) + " failed for '" + name + "': " + reason, code);
}

// Resizes `data` to `size` bytes (new bytes zero), or raises kNoSpaceError leaving it unchanged.
// Requires: data.Lock held, size >= 0.
void Resize(TMemoryFileData& data, int64_t size, const char* call, const std::string& name) {
  // Shrinking passes this check too. Growth zero-fills the new bytes, and allocation failures also
  // report kNoSpaceError.
  if (size > data.MaxSize)
    Fail(call, name, Format("the file would grow to %d bytes, more than %d", size, data.MaxSize),
         kNoSpaceError);
  try {
    data.Bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    Fail(call, name, "out of memory", kNoSpaceError);
  } catch (const std::length_error&) {
    Fail(call, name, "out of memory", kNoSpaceError);
  }
}

}  // namespace

TMemoryFile::TMemoryFile(std::shared_ptr<TMemoryFileData> data, std::string name, bool readOnly,
                         TFileShare share)
    : FData(std::move(data)), FName(std::move(name)), FReadOnly(readOnly), FShare(share) {
  // Opens with TFileShare::None are not counted, so they never block a later open. The caller must
  // already have checked ShareGranted.
  std::lock_guard<std::mutex> guard(FData->Lock);
  if (FShare == TFileShare::Shared) ++FData->SharedOpens;
  if (FShare == TFileShare::Exclusive) ++FData->ExclusiveOpens;
}

TMemoryFile::TMemoryFile(std::string name)
    : TMemoryFile(std::make_shared<TMemoryFileData>(), std::move(name), false) {}

TMemoryFile::~TMemoryFile() {
  // Closing releases the handle's range locks and its share count.
  Close();
}

void TMemoryFile::CheckOpen(const char* call) const {
  // FData is null after Close.
  if (!FData) Fail(call, FName, "the file is closed", kClosedFileError);
}

void TMemoryFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  CheckOpen("ReadAt");
  CheckFileRange(offset, count);
  // A zero count returns without looking at the size, even past the end.
  if (count == 0) return;
  std::lock_guard<std::mutex> guard(FData->Lock);
  const auto size = static_cast<int64_t>(FData->Bytes.size());
  // No partial reads. With size 10, offset 8 and count 5 the message is "2 of 5 bytes"; with
  // offset 12 it is "0 of 5". The test compares count with size - offset.
  if (offset > size || count > size - offset)
    Fail("ReadAt", FName,
         Format("short read at offset %d: %d of %d bytes", offset,
                offset < size ? size - offset : int64_t{0}, count),
         kShortTransferError);
  std::memcpy(buffer, FData->Bytes.data() + offset, static_cast<size_t>(count));
}

void TMemoryFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  CheckOpen("WriteAt");
  CheckFileRange(offset, count);
  // The read-only test comes before the zero-count return, so an empty write on a read-only handle
  // still fails.
  if (FReadOnly) Fail("WriteAt", FName, "the file is open for reading only", kReadOnlyFileError);
  if (count == 0) return;
  std::lock_guard<std::mutex> guard(FData->Lock);
  // Writing past the end grows the file. Writing 2 bytes at offset 10 of a 4-byte file gives 12
  // bytes, with bytes 4..9 zero.
  if (offset + count > static_cast<int64_t>(FData->Bytes.size()))
    Resize(*FData, offset + count, "WriteAt", FName);
  std::memcpy(FData->Bytes.data() + offset, buffer, static_cast<size_t>(count));
}

int64_t TMemoryFile::Size() {
  CheckOpen("Size");
  std::lock_guard<std::mutex> guard(FData->Lock);
  return static_cast<int64_t>(FData->Bytes.size());
}

void TMemoryFile::Truncate(int64_t size) {
  CheckOpen("Truncate");
  CheckFileRange(size, 0);
  if (FReadOnly) Fail("Truncate", FName, "the file is open for reading only", kReadOnlyFileError);
  std::lock_guard<std::mutex> guard(FData->Lock);
  // Any size up to MaxSize is accepted, so Truncate can also grow the file with zeros.
  Resize(*FData, size, "Truncate", FName);
}

void TMemoryFile::Sync() {
  CheckOpen("Sync");
  std::lock_guard<std::mutex> guard(FData->Lock);
  // There is nothing to flush; the call is only counted in SyncCount.
  ++FData->SyncCount;
}

bool TMemoryFile::LockRange(int64_t offset, int64_t length) {
  CheckOpen("LockRange");
  CheckFileRange(offset, length);
  // The handle itself is the owner, which lets Close release all its ranges at once.
  return FData->Locks.TryLock(this, offset, length);
}

bool TMemoryFile::UnlockRange(int64_t offset, int64_t length) {
  CheckOpen("UnlockRange");
  CheckFileRange(offset, length);
  return FData->Locks.Unlock(this, offset, length);
}

void TMemoryFile::Close() {
  // A second Close does nothing.
  if (!FData) return;
  FData->Locks.ReleaseAll(this);
  {
    std::lock_guard<std::mutex> guard(FData->Lock);
    if (FShare == TFileShare::Shared) --FData->SharedOpens;
    if (FShare == TFileShare::Exclusive) --FData->ExclusiveOpens;
  }
  // The data outlives this handle while other handles or the map hold it.
  FData.reset();
}

namespace {

// True when the share modes of the file's open handles let a new open with `share` in.
// Requires: data.Lock held.
bool ShareGranted(const TMemoryFileData& data, TFileShare share) {
  // None is always granted. Shared is refused while any exclusive open exists, and Exclusive while
  // any counted open exists.
  switch (share) {
    case TFileShare::None:
      return true;
    case TFileShare::Shared:
      return data.ExclusiveOpens == 0;
    case TFileShare::Exclusive:
      return data.ExclusiveOpens == 0 && data.SharedOpens == 0;
  }
  return false;
}

std::string ShareRefusal(const std::string& fileName) {
  return "Cannot open file \"" + fileName + "\". The file is in use by another open";
}

}  // namespace

std::unique_ptr<TFile> TMemoryFileSystem::Open(const std::string& fileName, bool readOnly,
                                               TFileShare share) {
  std::lock_guard<std::mutex> guard(FLock);  // no other open between the check and the count
  auto it = FFiles.find(fileName);
  if (it == FFiles.end())
    throw EFileOpenError("Cannot open file \"" + fileName + "\". No such file or directory",
                         ENOENT);
  {
    std::lock_guard<std::mutex> bytesGuard(it->second->Lock);
    if (!ShareGranted(*it->second, share))
      throw EFileOpenError(ShareRefusal(fileName), kSharingViolationError);
  }
  // The file's ReadOnlyAttribute is not consulted; `readOnly` comes only from the caller.
  return std::make_unique<TMemoryFile>(it->second, fileName, readOnly, share);
}

std::unique_ptr<TFile> TMemoryFileSystem::Create(const std::string& fileName, TFileShare share) {
  std::lock_guard<std::mutex> guard(FLock);
  // operator[] inserts an empty entry for a new name. A refusal can only happen for an existing
  // entry, so a failed Create leaves the map unchanged.
  std::shared_ptr<TMemoryFileData>& data = FFiles[fileName];
  if (data) {
    std::lock_guard<std::mutex> bytesGuard(data->Lock);
    if (!ShareGranted(*data, share))
      throw EFileCreateError(ShareRefusal(fileName), kSharingViolationError);
    // The bytes are emptied in place, so handles already open see the empty file.
    data->Bytes.clear();
    data->ReadOnlyAttribute = false;
  } else {
    data = std::make_shared<TMemoryFileData>();
  }
  return std::make_unique<TMemoryFile>(data, fileName, false, share);
}

std::unique_ptr<TFile> TMemoryFileSystem::CreateTemporary(const std::string& prefix,
                                                          const std::string& folder) {
  std::lock_guard<std::mutex> guard(FLock);
  auto data = std::make_shared<TMemoryFileData>();
  // The list keeps only weak references, so the bytes live as long as the handle.
  FTemporaries.push_back(data);
  // Counts 1, 2, ..., 0xFFFF, then 1 again. "%.4X" gives at least four upper-case hex digits, so
  // folder "/tmp" and prefix "db" give "/tmp/db0001.tmp".
  FTemporaryNumber = FTemporaryNumber % 0xFFFF + 1;  // 1..FFFF, as GetTempFileName
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string name = dir + prefix + Format("%.4X", FTemporaryNumber) + ".tmp";
  // Not entered in FFiles: the bytes live as long as the handle, as a deleted-on-close file.
  return std::make_unique<TMemoryFile>(std::move(data), name, false);
}

bool TMemoryFileSystem::Exists(const std::string& fileName) {
  return Find(fileName) != nullptr;
}

bool TMemoryFileSystem::Delete(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  // Drops only the name; open handles keep working on their bytes.
  if (FFiles.erase(fileName) > 0) return true;
  SetLastOSError(ENOENT);
  return false;
}

bool TMemoryFileSystem::Rename(const std::string& oldName, const std::string& newName) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FFiles.find(oldName);
  if (it == FFiles.end()) {
    SetLastOSError(ENOENT);
    return false;
  }
  // The data is copied out before erase invalidates `it`. A file already named newName leaves the
  // map, though its open handles keep it.
  std::shared_ptr<TMemoryFileData> data = it->second;
  FFiles.erase(it);
  FFiles[newName] = std::move(data);
  return true;
}

bool TMemoryFileSystem::IsReadOnly(const std::string& fileName) {
  std::shared_ptr<TMemoryFileData> data = Find(fileName);
  // A missing file reports false.
  if (!data) return false;
  std::lock_guard<std::mutex> guard(data->Lock);
  return data->ReadOnlyAttribute;
}

bool TMemoryFileSystem::SameFile(const std::string& a, const std::string& b) {
  std::shared_ptr<TMemoryFileData> da = Find(a);
  // False when `a` is missing, even if `b` is missing too. The two lookups take FLock separately.
  return da && da == Find(b);
}

std::shared_ptr<TMemoryFileData> TMemoryFileSystem::Find(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FFiles.find(fileName);
  return it == FFiles.end() ? nullptr : it->second;
}

int32_t TMemoryFileSystem::OpenTemporaryCount() {
  std::lock_guard<std::mutex> guard(FLock);
  // Removes temporaries whose last handle has closed before counting.
  std::erase_if(FTemporaries, [](const std::weak_ptr<TMemoryFileData>& w) { return w.expired(); });
  return static_cast<int32_t>(FTemporaries.size());
}
