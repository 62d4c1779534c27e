// A fault-injecting wrapper of the file seam, for storage fault tests.
//
// TFaultFile owns the file it wraps and passes every call to it until a planned fault comes due:
//   - FailOn(op, n): the n-th call of `op` from now (1 = the next) raises EOSError with
//     kInjectedFaultError (EIO) and changes nothing; `persistent` makes every later call of `op`
//     fail as well. TFaultOp::Lock covers LockRange and UnlockRange.
//   - CutNextWrite(bytes): the next WriteAt writes only its first `bytes` bytes, then raises
//     EOSError(kShortTransferError);
//   - a gathered write (WriteGatheredAt) is one WriteAt per span, each counted, planned and cut
//     as a WriteAt of its own;
//   - PowerCut(): the wrapped file goes back to what it held at the last Sync through this
//     wrapper (or when the wrapper was made) — every write and truncation through it since is
//     lost — and every later call but Close raises EIO, as after a crash; Revive() lets calls
//     through again. Writes made through other handles of the file are not tracked.
// Counters tell how many calls of each kind reached the wrapper (failed ones included).
// The wrapper keeps a copy of the synced contents, so it suits files of test size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/FileWrapper.h"

enum class TFaultOp { Read, Write, Sync, Lock, Truncate, Size };

// The error code of an injected fault (EIO).
inline constexpr int kInjectedFaultError = 5;

class TFaultFile : public TFileWrapper {
 public:
  // Reads the whole of `inner` as its synced contents. Requires: inner is open.
  explicit TFaultFile(std::unique_ptr<TFile> inner);
  ~TFaultFile() override;

  void FailOn(TFaultOp op, int32_t n, bool persistent = false);
  void CutNextWrite(int64_t bytes);
  // Requires: the wrapped file is open (a closed file keeps what it has).
  void PowerCut();
  void Revive();
  // Cancels every planned fault.
  void ClearFaults();
  int64_t Calls(TFaultOp op) const { return FCalls[static_cast<size_t>(op)]; }

  void ReadAt(int64_t offset, void* buffer, int64_t count) override;
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  int64_t Size() override;
  void Truncate(int64_t size) override;
  void Sync() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  // Through this file's own LockRange and UnlockRange, where the lock faults are planned.
  bool IsRangeLocked(int64_t offset, int64_t length) override {
    return TFile::IsRangeLocked(offset, length);
  }
  void Close() override;
  // No view: every read goes through ReadAt, where its faults are planned.
  bool ViewRead(int64_t /*offset*/, void* /*buffer*/, int64_t /*count*/) override { return false; }
  const uint8_t* ViewBytes(int64_t /*offset*/, int64_t /*count*/) override { return nullptr; }
  void RefreshView() override {}

 private:
  // Counts the call and raises when a fault of `op` is due (or the power is cut).
  void Enter(TFaultOp op, const char* call);
  // Before the first change after a sync: remember the synced bytes.
  void MarkDirty() { FDirty = true; }

  std::array<int64_t, 6> FCalls{};
  std::array<int32_t, 6> FFailIn{};  // 0: none planned; else calls until the fault
  std::array<bool, 6> FPersistent{};
  std::optional<int64_t> FCutNextWrite;
  bool FDead = false;
  bool FDirty = false;
  std::vector<uint8_t> FSynced;
};

// A file system whose every file is a TFaultFile over a file of `inner`: OnFile (when set) sees
// each new file before it is handed out, so a test can plan faults for files that the code under
// test creates itself (a temporary stream's spill file, say). The caller keeps `inner` alive.
class TFaultFileSystem : public TFileSystemWrapper {
 public:
  explicit TFaultFileSystem(TFileSystem& inner) : TFileSystemWrapper(inner) {}

  std::function<void(TFaultFile&)> OnFile;

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> file) override;
};
