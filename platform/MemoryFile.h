// In-memory files behind the file seam, for storage tests.
//
// A TMemoryFileSystem holds named files; each Open hands out a new handle on the same bytes, so
// tests can have several handles on one file and see locks between them. A handle keeps its
// file's bytes alive after the name is deleted (as an unlinked file stays readable).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/RangeLocks.h"

// The bytes and the lock table of one in-memory file, shared by its handles.
struct TMemoryFileData {
  std::mutex Lock;  // guards Bytes, MaxSize and SyncCount
  std::vector<uint8_t> Bytes;
  TRangeLockTable Locks;
  int64_t SyncCount = 0;  // how often a handle called Sync
  // A write or truncation that would make the file larger raises EOSError(kNoSpaceError) and
  // changes nothing, as on a full disk. Tests lower it to simulate one.
  int64_t MaxSize = int64_t{1} << 32;
  // Open handles that asked for a share mode (TFileShare), for the share checks of Open.
  int32_t SharedOpens = 0;
  int32_t ExclusiveOpens = 0;
  // The file's permission bits let nobody write it (TFileSystem::IsReadOnly); tests set it.
  bool ReadOnlyAttribute = false;
};

class TMemoryFile : public TFile {
 public:
  // A handle on `data` under `name`; `readOnly` makes writes and truncation raise. `share` is
  // the share mode the file system granted (counted in data until the handle closes).
  TMemoryFile(std::shared_ptr<TMemoryFileData> data, std::string name, bool readOnly = false,
              TFileShare share = TFileShare::None);
  // A handle on a new empty file of its own.
  explicit TMemoryFile(std::string name = "memory");
  ~TMemoryFile() override;

  const std::string& Name() const override { return FName; }
  void ReadAt(int64_t offset, void* buffer, int64_t count) override;
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  int64_t Size() override;
  void Truncate(int64_t size) override;
  void Sync() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  void Close() override;
  bool IsOpen() const override { return FData != nullptr; }

  // The shared bytes (for tests that inspect or damage a file).
  const std::shared_ptr<TMemoryFileData>& Data() const { return FData; }

 private:
  void CheckOpen(const char* call) const;
  std::shared_ptr<TMemoryFileData> FData;
  std::string FName;
  bool FReadOnly;
  TFileShare FShare;
};

class TMemoryFileSystem : public TFileSystem {
 public:
  using TFileSystem::Create;
  using TFileSystem::Open;

  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly,
                              TFileShare share) override;
  std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) override;
  // The name is `folder` + prefix + four hexadecimal digits + ".tmp"; the file has no entry in
  // the file system (Open and Exists do not find it) and its bytes go with the handle.
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder = std::string()) override;
  bool Exists(const std::string& fileName) override;
  bool Delete(const std::string& fileName) override;
  bool Rename(const std::string& oldName, const std::string& newName) override;
  bool IsReadOnly(const std::string& fileName) override;
  bool SameFile(const std::string& a, const std::string& b) override;

  // The bytes of a named file, or nullptr.
  std::shared_ptr<TMemoryFileData> Find(const std::string& fileName);
  // How many temporary files are open now.
  int32_t OpenTemporaryCount();

 private:
  std::mutex FLock;
  std::map<std::string, std::shared_ptr<TMemoryFileData>> FFiles;
  std::vector<std::weak_ptr<TMemoryFileData>> FTemporaries;
  int32_t FTemporaryNumber = 0;
};
