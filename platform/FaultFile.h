// A fault-injecting wrapper of the file seam, for storage fault tests.
//
// TFaultFile passes every call to the file it wraps until a planned fault comes due:
//   - FailOn(op, n): the n-th call of `op` from now (1 = the next) raises EOSError with EIO and
//     changes nothing; `persistent` makes every later call of `op` fail as well;
//   - CutNextWrite(bytes): the next WriteAt writes only its first `bytes` bytes, then raises;
//   - PowerCut(): the wrapped file goes back to what it held at the last Sync (or when the
//     wrapper was made) — every write and truncation since is lost — and every later call
//     raises, as after a crash; Revive() lets calls through again.
// Counters tell how many calls of each kind reached the wrapper.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/File.h"

enum class TFaultOp { Read, Write, Sync, Lock, Truncate, Size };

class TFaultFile : public TFile {
 public:
  explicit TFaultFile(std::unique_ptr<TFile> inner);
  ~TFaultFile() override;

  void FailOn(TFaultOp op, int32_t n, bool persistent = false);
  void CutNextWrite(int64_t bytes);
  void PowerCut();
  void Revive();
  // Cancels every planned fault.
  void ClearFaults();
  int64_t Calls(TFaultOp op) const { return FCalls[static_cast<size_t>(op)]; }
  TFile& Inner() { return *FInner; }

  const std::string& Name() const override { return FInner->Name(); }
  void ReadAt(int64_t offset, void* buffer, int64_t count) override;
  void WriteAt(int64_t offset, const void* buffer, int64_t count) override;
  int64_t Size() override;
  void Truncate(int64_t size) override;
  void Sync() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  void Close() override;
  bool IsOpen() const override { return FInner->IsOpen(); }

 private:
  // Counts the call and raises when a fault of `op` is due (or the power is cut).
  void Enter(TFaultOp op, const char* call);
  // Before the first change after a sync: remember the synced bytes.
  void SnapshotIfNeeded();

  std::unique_ptr<TFile> FInner;
  std::array<int64_t, 6> FCalls{};
  std::array<int32_t, 6> FFailIn{};  // 0: none planned; else calls until the fault
  std::array<bool, 6> FPersistent{};
  std::optional<int64_t> FCutNextWrite;
  bool FDead = false;
  bool FDirty = false;
  std::vector<uint8_t> FSynced;
};
