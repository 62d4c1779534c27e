/*
 * Each TFaultFile call passes through Enter, which counts it and raises when a planned fault comes
 * due or the power is cut, before the call reaches the wrapped file. Writes and truncations mark
 * the file dirty. Sync then re-reads the whole file as the new synced copy, and PowerCut writes
 * that copy back. The file system wrapper hands each new file to OnFile before returning it.
 */
#include "platform/FaultFile.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/SysUtils.h"

static_assert(kInjectedFaultError == EIO);

TFaultFile::TFaultFile(std::unique_ptr<TFile> inner) : TFileWrapper(std::move(inner)) {
  // Read straight from the inner file, so this read is neither counted nor faulted.
  FSynced.resize(static_cast<size_t>(FInner->Size()));
  if (!FSynced.empty()) FInner->ReadAt(0, FSynced.data(), static_cast<int64_t>(FSynced.size()));
}

TFaultFile::~TFaultFile() = default;

void TFaultFile::FailOn(TFaultOp op, int32_t n, bool persistent) {
  const auto i = static_cast<size_t>(op);
  // A count below 1 means the next call.
  FFailIn[i] = n < 1 ? 1 : n;
  FPersistent[i] = persistent;
}

void TFaultFile::CutNextWrite(int64_t bytes) {
  FCutNextWrite = bytes < 0 ? 0 : bytes;
}

void TFaultFile::ClearFaults() {
  FFailIn.fill(0);
  FPersistent.fill(false);
  FCutNextWrite.reset();
}

void TFaultFile::Enter(TFaultOp op, const char* call) {
  const auto i = static_cast<size_t>(op);
  ++FCalls[i];
  if (FDead)
    throw EOSError(std::string(call) + " failed for '" + Name() + "': power cut",
                   kInjectedFaultError);
  if (FFailIn[i] == 0) return;
  // Counts down to the fault. A persistent fault stays at 1, so each later call fails too.
  if (--FFailIn[i] > 0) return;
  if (FPersistent[i]) FFailIn[i] = 1;
  throw EOSError(std::string(call) + " failed for '" + Name() + "': injected fault",
                 kInjectedFaultError);
}

void TFaultFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  Enter(TFaultOp::Read, "ReadAt");
  FInner->ReadAt(offset, buffer, count);
}

void TFaultFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  Enter(TFaultOp::Write, "WriteAt");
  // The file is marked before the write, so a write that lands partly and then raises is still
  // undone by PowerCut.
  MarkDirty();
  if (FCutNextWrite) {
    // Example: a cut of 10 on a 100-byte write at offset 0 writes 10 bytes and reports offset 10.
    const int64_t cut = std::min(*FCutNextWrite, count);
    FCutNextWrite.reset();
    if (cut > 0) FInner->WriteAt(offset, buffer, cut);
    throw EOSError("WriteAt failed for '" + Name() + "': short write at offset " +
                       std::to_string(offset + cut),
                   kShortTransferError);
  }
  FInner->WriteAt(offset, buffer, count);
}

int64_t TFaultFile::Size() {
  Enter(TFaultOp::Size, "Size");
  return FInner->Size();
}

void TFaultFile::Truncate(int64_t size) {
  Enter(TFaultOp::Truncate, "Truncate");
  MarkDirty();
  FInner->Truncate(size);
}

void TFaultFile::Sync() {
  Enter(TFaultOp::Sync, "Sync");
  FInner->Sync();
  if (FDirty) {
    FSynced.resize(static_cast<size_t>(FInner->Size()));
    if (!FSynced.empty()) FInner->ReadAt(0, FSynced.data(), static_cast<int64_t>(FSynced.size()));
    FDirty = false;
  }
}

bool TFaultFile::LockRange(int64_t offset, int64_t length) {
  Enter(TFaultOp::Lock, "LockRange");
  return FInner->LockRange(offset, length);
}

bool TFaultFile::UnlockRange(int64_t offset, int64_t length) {
  Enter(TFaultOp::Lock, "UnlockRange");
  return FInner->UnlockRange(offset, length);
}

void TFaultFile::PowerCut() {
  if (FDirty && FInner->IsOpen()) {
    // Truncating to the synced length and then writing the copy back restores both the size and
    // the bytes.
    FInner->Truncate(static_cast<int64_t>(FSynced.size()));
    if (!FSynced.empty()) FInner->WriteAt(0, FSynced.data(), static_cast<int64_t>(FSynced.size()));
    FDirty = false;
  }
  FDead = true;
}

void TFaultFile::Revive() {
  FDead = false;
}

void TFaultFile::Close() {
  // Bypasses Enter, so Close still works after a power cut.
  FInner->Close();
}

std::unique_ptr<TFile> TFaultFileSystem::Wrap(std::unique_ptr<TFile> file) {
  auto wrapped = std::make_unique<TFaultFile>(std::move(file));
  if (OnFile) OnFile(*wrapped);
  return wrapped;
}
