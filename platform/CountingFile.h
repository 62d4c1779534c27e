// A wrapper of the file seam that counts the syncs (TFile::Sync) of the files it hands out, for
// benchmarks that report how many flushes a commit costs.
//
// TSyncCountingFileSystem passes every call to the file system it wraps; each file it opens or
// creates is wrapped in turn, and each Sync that returns (a failed one is not counted) adds one
// to the file system's count. Nothing else is changed or kept: the wrapper costs one virtual
// call per file operation.
//
// Threads: the count is atomic; handles follow the file seam's rule (one thread per handle).
// The wrapped file system must outlive this one and every file handed out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

class TSyncCountingFileSystem : public TFileSystem {
 public:
  explicit TSyncCountingFileSystem(TFileSystem& inner) : FInner(inner) {}

  // The syncs that returned, through every file handed out, since construction.
  int64_t SyncCount() const { return FSyncs.load(std::memory_order_relaxed); }

  using TFileSystem::Create;
  using TFileSystem::Open;
  std::unique_ptr<TFile> Open(const std::string& fileName, bool readOnly,
                              TFileShare share) override;
  std::unique_ptr<TFile> Create(const std::string& fileName, TFileShare share) override;
  std::unique_ptr<TFile> CreateTemporary(const std::string& prefix,
                                         const std::string& folder = std::string()) override;
  bool Exists(const std::string& fileName) override { return FInner.Exists(fileName); }
  bool Delete(const std::string& fileName) override { return FInner.Delete(fileName); }
  bool Rename(const std::string& oldName, const std::string& newName) override {
    return FInner.Rename(oldName, newName);
  }
  bool IsReadOnly(const std::string& fileName) override { return FInner.IsReadOnly(fileName); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return FInner.SameFile(a, b);
  }

 private:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file);

  TFileSystem& FInner;
  std::atomic<int64_t> FSyncs{0};
};
