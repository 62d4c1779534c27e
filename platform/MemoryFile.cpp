#include "platform/MemoryFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

[[noreturn]] void Fail(const char* call, const std::string& name, const std::string& reason,
                       int code) {
  throw EOSError(std::string(call) + " failed for '" + name + "': " + reason, code);
}

size_t ToSize(int64_t value) {
  if (value < 0 || static_cast<uint64_t>(value) > std::numeric_limits<size_t>::max() / 2)
    throw ERangeError();
  return static_cast<size_t>(value);
}

}  // namespace

TMemoryFile::TMemoryFile(std::shared_ptr<TMemoryFileData> data, std::string name, bool readOnly)
    : FData(std::move(data)), FName(std::move(name)), FReadOnly(readOnly) {}

TMemoryFile::TMemoryFile(std::string name)
    : TMemoryFile(std::make_shared<TMemoryFileData>(), std::move(name), false) {}

TMemoryFile::~TMemoryFile() { Close(); }

void TMemoryFile::CheckOpen(const char* call) const {
  if (!FData) Fail(call, FName, "the file is closed", kClosedFileError);
}

void TMemoryFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  CheckOpen("ReadAt");
  CheckFileRange(offset, count);
  std::lock_guard<std::mutex> guard(FData->Lock);
  const int64_t size = static_cast<int64_t>(FData->Bytes.size());
  if (offset + count > size)
    Fail("ReadAt", FName,
         Format("short read at offset %d: %d of %d bytes", offset, std::max<int64_t>(0, size - offset), count),
         kShortTransferError);
  if (count > 0) std::memcpy(buffer, FData->Bytes.data() + offset, ToSize(count));
}

void TMemoryFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  CheckOpen("WriteAt");
  CheckFileRange(offset, count);
  if (FReadOnly) Fail("WriteAt", FName, "the file is open for reading only", kClosedFileError);
  std::lock_guard<std::mutex> guard(FData->Lock);
  const size_t end = ToSize(offset + count);
  if (end > FData->Bytes.size()) FData->Bytes.resize(end);
  if (count > 0) std::memcpy(FData->Bytes.data() + offset, buffer, ToSize(count));
}

int64_t TMemoryFile::Size() {
  CheckOpen("Size");
  std::lock_guard<std::mutex> guard(FData->Lock);
  return static_cast<int64_t>(FData->Bytes.size());
}

void TMemoryFile::Truncate(int64_t size) {
  CheckOpen("Truncate");
  CheckFileRange(size, 0);
  if (FReadOnly) Fail("Truncate", FName, "the file is open for reading only", kClosedFileError);
  std::lock_guard<std::mutex> guard(FData->Lock);
  FData->Bytes.resize(ToSize(size));
}

void TMemoryFile::Sync() {
  CheckOpen("Sync");
  std::lock_guard<std::mutex> guard(FData->Lock);
  ++FData->SyncCount;
}

bool TMemoryFile::LockRange(int64_t offset, int64_t length) {
  CheckOpen("LockRange");
  CheckFileRange(offset, length);
  return FData->Locks.TryLock(this, offset, length);
}

bool TMemoryFile::UnlockRange(int64_t offset, int64_t length) {
  CheckOpen("UnlockRange");
  CheckFileRange(offset, length);
  return FData->Locks.Unlock(this, offset, length);
}

void TMemoryFile::Close() {
  if (!FData) return;
  FData->Locks.ReleaseAll(this);
  FData.reset();
}

std::unique_ptr<TFile> TMemoryFileSystem::Open(const std::string& fileName, bool readOnly) {
  std::shared_ptr<TMemoryFileData> data = Find(fileName);
  if (!data) throw EFOpenError("Cannot open file \"" + fileName + "\". No such file or directory");
  return std::make_unique<TMemoryFile>(std::move(data), fileName, readOnly);
}

std::unique_ptr<TFile> TMemoryFileSystem::Create(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  std::shared_ptr<TMemoryFileData>& data = FFiles[fileName];
  if (data) {
    std::lock_guard<std::mutex> bytesGuard(data->Lock);
    data->Bytes.clear();
  } else {
    data = std::make_shared<TMemoryFileData>();
  }
  return std::make_unique<TMemoryFile>(data, fileName, false);
}

std::unique_ptr<TFile> TMemoryFileSystem::CreateTemporary(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(FLock);
  auto data = std::make_shared<TMemoryFileData>();
  FTemporaries.push_back(data);
  const std::string name = Format("%s%.4x.tmp", prefix, ++FTemporaryNumber & 0xFFFF);
  // Not entered in FFiles: the bytes live as long as the handle, as a deleted-on-close file.
  return std::make_unique<TMemoryFile>(std::move(data), name, false);
}

bool TMemoryFileSystem::Exists(const std::string& fileName) { return Find(fileName) != nullptr; }

bool TMemoryFileSystem::Delete(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  return FFiles.erase(fileName) > 0;
}

bool TMemoryFileSystem::SameFile(const std::string& a, const std::string& b) {
  std::shared_ptr<TMemoryFileData> da = Find(a);
  return da && da == Find(b);
}

std::shared_ptr<TMemoryFileData> TMemoryFileSystem::Find(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FFiles.find(fileName);
  return it == FFiles.end() ? nullptr : it->second;
}

int32_t TMemoryFileSystem::OpenTemporaryCount() {
  std::lock_guard<std::mutex> guard(FLock);
  std::erase_if(FTemporaries, [](const std::weak_ptr<TMemoryFileData>& w) { return w.expired(); });
  return static_cast<int32_t>(FTemporaries.size());
}
