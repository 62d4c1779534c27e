// A wrapper of the file seam that counts the syncs (TFile::Sync) of the files it hands out, for
// benchmarks that report how many flushes a commit costs.
//
// TSyncCountingFileSystem passes every call to the file system it wraps (FileWrapper.h); each
// file it opens or creates is wrapped in turn, and each Sync that returns (a failed one is not
// counted) adds one to the file system's count. Nothing else is changed or kept (a gathered
// write is passed on whole): the wrapper costs one virtual call per file operation.
//
// Threads: the count is atomic; handles follow the file seam's rule (one thread per handle).
// The wrapped file system must outlive this one and every file handed out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/FileWrapper.h"

class TSyncCountingFileSystem : public TFileSystemWrapper {
 public:
  explicit TSyncCountingFileSystem(TFileSystem& inner) : TFileSystemWrapper(inner) {}

  // The syncs that returned, through every file handed out, since construction.
  int64_t SyncCount() const { return FSyncs.load(std::memory_order_relaxed); }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override;

 private:
  std::atomic<int64_t> FSyncs{0};
};
