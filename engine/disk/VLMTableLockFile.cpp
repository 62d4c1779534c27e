#include "engine/disk/VLMTableLockFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"

namespace {

// The kinds of the other slots that refuse a request of `kind` (X: every kind).
TVLMLockKindSet RefusingKinds(TVLMLockType kind) {
  switch (kind) {
    case ltIS:
      return 0;
    case ltS:
      return VLMLockKindBit(ltRW);
    case ltIRW:
      return VLMLockKindBit(ltIRW) | VLMLockKindBit(ltRW);
    case ltRW:
      return VLMLockKindBit(ltIRW) | VLMLockKindBit(ltRW) | VLMLockKindBit(ltS);
    default:
      return VLMLockKindBit(ltIS) | VLMLockKindBit(ltS) | VLMLockKindBit(ltIRW) |
             VLMLockKindBit(ltRW) | VLMLockKindBit(ltU);
  }
}

// Tries attempt() again and again, 1 ms apart on the clock, until it succeeds or more than
// budgetMs have passed since the first try was refused (at least one try). The clock is not
// asked before that: nearly every first try succeeds (each lock and lookup takes the file-wide
// byte this way).
template <class TAttempt>
bool SpinFor(TAttempt&& attempt, int32_t budgetMs, TVLMWaitClock& clock) {
  if (attempt()) return true;
  const uint32_t start = clock.TickCount();
  for (;;) {
    if (static_cast<int64_t>(clock.TickCount() - start) >= budgetMs) return false;
    clock.Sleep(1);
    if (attempt()) return true;
  }
}

void ReleaseQuietly(TVLMInternalLockedDBFile& file) noexcept {
  try {
    file.UnlockFile();
  } catch (...) {
    // The first failure is the one reported; the byte goes with the file handle at the latest.
  }
}

}  // namespace

TVLMTableLocksFile::TVLMTableLocksFile(TVLMDiskPageManager& pageManager,
                                       const TVLMLockParams& lockParams)
    : FPageManager(pageManager), FLockParams(lockParams) {}

int32_t TVLMTableLocksFile::CreateFile(int32_t maxSessionCount, int32_t ownerID) {
  if (maxSessionCount < 1 || maxSessionCount > INT32_MAX / kTableLocksBytesPerSlot)
    throw EVLMException(kTableLocksFileSizeCode, ErrorLInvalidFileSize, maxSessionCount);
  FFile.reset();
  FMaxSessionCount = 0;
  auto file = std::make_unique<TVLMInternalLockedDBFile>(FPageManager, PageTypeIDTableLocks);
  file->CreateFile(maxSessionCount * kTableLocksBytesPerSlot, ownerID);
  FFile = std::move(file);
  FMaxSessionCount = maxSessionCount;
  return FFile->StartPageNo();
}

void TVLMTableLocksFile::OpenFile(int32_t startPageNo) {
  FFile.reset();
  FMaxSessionCount = 0;
  auto file = std::make_unique<TVLMInternalLockedDBFile>(FPageManager, PageTypeIDTableLocks);
  file->OpenFile(startPageNo);
  const int32_t count = file->FileSize() / kTableLocksBytesPerSlot;
  if (count < 1) throw EVLMException(kTableLocksFileSizeCode, ErrorLInvalidFileSize, file->FileSize());
  FFile = std::move(file);
  FMaxSessionCount = count;
}

void TVLMTableLocksFile::DeleteFile() {
  if (!IsOpened()) throw EVLMException(kLockedFileClosedCode, ErrorGIFClosed, std::string("DeleteFile"));
  FFile->DeleteFile();
  FFile.reset();
  FMaxSessionCount = 0;
}

int32_t TVLMTableLocksFile::GetStartPageNo() const {
  if (!IsOpened()) throw EVLMException(kTableLocksNoFileCode, ErrorLNilPointer);
  return FFile->StartPageNo();
}

int32_t TVLMTableLocksFile::GetByteNo(int32_t n, TVLMLockType kind, bool recordArea) const {
  if (recordArea) return kTableLocksRecordIDSize * n + (int32_t{kind} + 1) * FMaxSessionCount;
  return int32_t{kind} * FMaxSessionCount + n;
}

void TVLMTableLocksFile::CheckSession(int32_t sessionID) const {
  if (!IsOpened()) throw EVLMException(kTableLocksNoFileCode, ErrorLNilPointer);
  if (sessionID < 0 || sessionID >= FMaxSessionCount)
    throw EVLMException(kTableLocksSessionIDCode, ErrorLInvalidSessionID, sessionID);
}

bool TVLMTableLocksFile::OtherSlotHolds(int32_t n, TVLMLockType kind) {
  const int32_t first = GetByteNo(0, kind);
  if (n > 0 && FFile->IsRegionLocked(first, n)) return true;
  return n < FMaxSessionCount - 1 && FFile->IsRegionLocked(first + n + 1, FMaxSessionCount - n - 1);
}

bool TVLMTableLocksFile::OtherSlotHoldsAny(int32_t n, TVLMLockKindSet kinds) {
  if (kinds == 0) return false;
  // The kinds that refuse a request are consecutive rows of the byte table. When no byte of
  // those rows is locked at all (the slot's own ones included), one region test answers for
  // every other slot; only a locked byte there needs the rows tested around the own slot.
  const int32_t low = std::countr_zero(kinds);
  const int32_t high = std::bit_width(kinds) - 1;
  if (std::popcount(kinds) == high - low + 1 &&
      !FFile->IsRegionLocked(GetByteNo(0, static_cast<TVLMLockType>(low)),
                             (high - low + 1) * FMaxSessionCount))
    return false;
  // Row by row from the highest kind down. A slot hands a lock down without the file-wide byte
  // (ReleaseCovering: a covered kind takes its byte, a lower row, before the covering byte
  // goes), so a row found free above means the byte already moved down to a row tested later;
  // tested upwards, the byte could leave a higher row after a lower one was found free and no
  // row would show it.
  for (int32_t kind = ltU; kind >= ltIS; --kind) {
    if ((kinds & VLMLockKindBit(static_cast<TVLMLockType>(kind))) != 0 &&
        OtherSlotHolds(n, static_cast<TVLMLockType>(kind)))
      return true;
  }
  return false;
}

void TVLMTableLocksFile::CollectLockedSlots(int32_t row, int32_t from, int32_t count,
                                            std::vector<int32_t>& slots) {
  if (count <= 0 || !FFile->IsRegionLocked(row + from, count)) return;
  if (count == 1) {
    slots.push_back(from);
    return;
  }
  const int32_t half = count / 2;
  CollectLockedSlots(row, from, half, slots);
  CollectLockedSlots(row, from + half, count - half, slots);
}

std::vector<int32_t> TVLMTableLocksFile::OtherSlotsHolding(int32_t sessionID,
                                                           TVLMLockKindSet kinds) {
  CheckSession(sessionID);
  std::vector<int32_t> slots;
  for (const TVLMLockType kind : {ltIS, ltS, ltIRW, ltRW}) {
    if ((kinds & VLMLockKindBit(kind)) == 0) continue;
    const int32_t row = GetByteNo(0, kind);
    CollectLockedSlots(row, 0, sessionID, slots);
    CollectLockedSlots(row, sessionID + 1, FMaxSessionCount - sessionID - 1, slots);
  }
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

bool TVLMTableLocksFile::OtherWaitByteLocked(TVLMWaitByteSet own) {
  static_assert(kTableLocksCommitWaitByte == kTableLocksWriterWaitByte + 1);
  // Both bytes in one test, unless the slot holds one of them itself.
  if (own == 0) return FFile->IsHeaderRegionLocked(kTableLocksWriterWaitByte, 2);
  for (const int32_t byte : {kTableLocksWriterWaitByte, kTableLocksCommitWaitByte}) {
    if ((own & VLMWaitByteBit(byte)) == 0 && FFile->IsHeaderByteLocked(byte)) return true;
  }
  return false;
}

bool TVLMTableLocksFile::LockFileWithRetries() {
  return TryUsingTimeOut([this] { return FFile->LockFile(); }, FLockParams,
                         FPageManager.WaitClock());
}

void TVLMTableLocksFile::ReleaseFileOrRaise(int32_t code, int32_t ownByte) {
  if (FFile->UnlockFile()) return;
  if (ownByte >= 0) {
    try {
      FFile->UnlockByte(ownByte);
    } catch (...) {
      // The byte goes with the file handle at the latest.
    }
  }
  throw EVLMException(code, ErrorLCannotUnlockTableLocksFile);
}

// ---- Table locks ---------------------------------------------------------------------------

bool TVLMTableLocksFile::LockTableIfLockAllowed(int32_t attempt, int32_t sessionID,
                                                TVLMLockType lockType) {
  return LockTableIfLockAllowed(attempt, sessionID, lockType, TVLMTableLockRequest{});
}

bool TVLMTableLocksFile::TakeWaitByte(int32_t byte) {
  if (!IsOpened()) throw EVLMException(kTableLocksNoFileCode, ErrorLNilPointer);
  return FFile->LockHeaderByte(byte);
}

bool TVLMTableLocksFile::ReleaseWaitByte(int32_t byte) {
  if (!IsOpened()) throw EVLMException(kTableLocksNoFileCode, ErrorLNilPointer);
  return FFile->UnlockHeaderByte(byte);
}

bool TVLMTableLocksFile::IsWaitByteLocked(int32_t byte) {
  if (!IsOpened()) throw EVLMException(kTableLocksNoFileCode, ErrorLNilPointer);
  return FFile->IsHeaderByteLocked(byte);
}

bool TVLMTableLocksFile::LockTableIfLockAllowed(int32_t attempt, int32_t sessionID,
                                                TVLMLockType lockType,
                                                const TVLMTableLockRequest& request) {
  if (lockType == ltU || lockType > ltX)
    throw EVLMException(kTableLocksLockTypeCode, ErrorLInvalidLockType, int32_t{lockType});
  CheckSession(sessionID);
  TVLMWaitClock& clock = FPageManager.WaitClock();
  if (!SpinFor([this] { return FFile->LockFile(); }, FLockParams.Delay, clock)) return false;
  bool granted = false;
  int32_t ownByte = -1;
  try {
    const TVLMLockKindSet refusing = RefusingKinds(lockType);
    const auto free = [&] { return !OtherSlotHoldsAny(sessionID, refusing); };
    // A writer waiting for the table keeps new readers and writers out.
    bool writerWaits = false;
    if (!request.Holder && (lockType == ltS || lockType == ltIRW || lockType == ltRW))
      writerWaits = OtherWaitByteLocked(request.OwnWaits);
    granted = !writerWaits && free();
    if (!granted && !writerWaits && request.Spin && lockType != ltX &&
        attempt >= FLockParams.RetryCount)
      granted = SpinFor(free, FLockParams.Delay, clock);
    if (granted && lockType != ltX) {
      granted = FFile->LockByte(GetByteNo(sessionID, lockType));
      if (granted) ownByte = GetByteNo(sessionID, lockType);
    }
  } catch (...) {
    ReleaseQuietly(*FFile);
    throw;
  }
  if (granted && lockType == ltX) return true;  // the file-wide byte is the X lock
  ReleaseFileOrRaise(kTableLocksUnlockTableCode, ownByte);
  return granted;
}

bool TVLMTableLocksFile::UnlockTableIfPossible(int32_t sessionID, TVLMLockType lockType) {
  if (lockType == ltU || lockType > ltX)
    throw EVLMException(kTableLocksLockTypeCode, ErrorLInvalidLockType, int32_t{lockType});
  CheckSession(sessionID);
  if (lockType == ltX) return FFile->UnlockFile();
  return FFile->UnlockByte(GetByteNo(sessionID, lockType));
}

bool TVLMTableLocksFile::ReleaseExclusive(int32_t sessionID, TVLMLockKindSet keep,
                                          const TVLMRecordID* record) {
  CheckSession(sessionID);
  return HandOver(sessionID, keep, record, [this] { return FFile->UnlockFile(); });
}

bool TVLMTableLocksFile::ReleaseCovering(int32_t sessionID, TVLMLockType lockType,
                                         TVLMLockKindSet keep) {
  if (lockType < ltIS || lockType > ltRW)
    throw EVLMException(kTableLocksLockTypeCode, ErrorLInvalidLockType, int32_t{lockType});
  CheckSession(sessionID);
  return HandOver(sessionID, keep, nullptr,
                  [&] { return FFile->UnlockByte(GetByteNo(sessionID, lockType)); });
}

template <class TRelease>
bool TVLMTableLocksFile::HandOver(int32_t sessionID, TVLMLockKindSet keep,
                                  const TVLMRecordID* record, TRelease&& release) {
  std::vector<int32_t> taken;
  const auto giveBack = [&]() noexcept {
    for (const int32_t byteNo : taken) {
      try {
        FFile->UnlockByte(byteNo);
      } catch (...) {
        // The byte goes with the file handle at the latest.
      }
    }
  };
  try {
    for (int32_t kind = ltIS; kind <= ltRW; ++kind) {
      if ((keep & VLMLockKindBit(static_cast<TVLMLockType>(kind))) == 0) continue;
      const int32_t byteNo = GetByteNo(sessionID, static_cast<TVLMLockType>(kind));
      if (!FFile->LockByte(byteNo)) {
        giveBack();
        return false;
      }
      taken.push_back(byteNo);
    }
    if (record != nullptr) {
      const int32_t byteNo = GetByteNo(sessionID, ltU);
      if (!FFile->LockByte(byteNo)) {
        giveBack();
        return false;
      }
      taken.push_back(byteNo);
      WriteRecordID(sessionID, *record);
    }
    if (!release()) {
      giveBack();
      return false;
    }
  } catch (...) {
    giveBack();
    throw;
  }
  return true;
}

// ---- Record locks --------------------------------------------------------------------------

void TVLMTableLocksFile::WriteRecordID(int32_t n, const TVLMRecordID& recordID) {
  uint8_t bytes[kTableLocksRecordIDSize];
  StoreLE32(bytes + kTableLocksRecordPageNoOffset, recordID.PageNo);
  StoreLE16(bytes + kTableLocksRecordItemNoOffset, recordID.PageItemNo);
  FFile->DirectWriteBuffer(bytes, kTableLocksRecordIDSize, GetByteNo(n, ltU, true));
}

bool TVLMTableLocksFile::RecordLockedByOther(int32_t n, const TVLMRecordID& recordID) {
  if (!OtherSlotHoldsAny(n, VLMLockKindBit(ltU))) return false;
  for (int32_t slot = 0; slot < FMaxSessionCount; ++slot) {
    if (slot == n || !FFile->IsByteLocked(GetByteNo(slot, ltU))) continue;
    uint8_t bytes[kTableLocksRecordIDSize];
    FFile->DirectReadBuffer(bytes, kTableLocksRecordIDSize, GetByteNo(slot, ltU, true));
    if (LoadLE32(bytes + kTableLocksRecordPageNoOffset) == recordID.PageNo &&
        LoadLE16(bytes + kTableLocksRecordItemNoOffset) == recordID.PageItemNo)
      return true;
  }
  return false;
}

bool TVLMTableLocksFile::LockRecordIfPossible(int32_t sessionID, const TVLMRecordID& recordID) {
  CheckSession(sessionID);
  if (!LockFileWithRetries()) return false;
  bool granted = false;
  int32_t ownByte = -1;
  try {
    if (!RecordLockedByOther(sessionID, recordID)) {
      const int32_t byteNo = GetByteNo(sessionID, ltU);
      granted = FFile->LockByte(byteNo);
      if (granted) {
        ownByte = byteNo;
        WriteRecordID(sessionID, recordID);
      }
    }
  } catch (...) {
    if (ownByte >= 0) {
      try {
        FFile->UnlockByte(ownByte);
      } catch (...) {
        // The byte goes with the file handle at the latest.
      }
    }
    ReleaseQuietly(*FFile);
    throw;
  }
  ReleaseFileOrRaise(kTableLocksUnlockRecordLockCode, ownByte);
  return granted;
}

bool TVLMTableLocksFile::UnlockRecordIfPossible(int32_t sessionID, const TVLMRecordID& /*recordID*/) {
  CheckSession(sessionID);
  // No file-wide byte: a record test that runs meanwhile finds the record still locked, as it
  // would have a moment earlier; a release never waits and never fails for another process.
  return FFile->UnlockByte(GetByteNo(sessionID, ltU));
}

bool TVLMTableLocksFile::RecordLockedByOtherAndRelease(int32_t sessionID,
                                                       const TVLMRecordID& recordID) {
  bool locked = false;
  try {
    locked = RecordLockedByOther(sessionID, recordID);
  } catch (...) {
    ReleaseQuietly(*FFile);
    throw;
  }
  ReleaseFileOrRaise(kTableLocksUnlockRecordTestCode, -1);
  return locked;
}

bool TVLMTableLocksFile::CheckIfRecordIsLocked(int32_t sessionID, const TVLMRecordID& recordID) {
  CheckSession(sessionID);
  if (!LockFileWithRetries())
    throw EVLMException(kTableLocksLockRecordTestCode, ErrorLCannotLockTableLocksFile);
  return RecordLockedByOtherAndRelease(sessionID, recordID);
}

bool TVLMTableLocksFile::IsRecordFreeOfOthers(int32_t sessionID, const TVLMRecordID& recordID) {
  CheckSession(sessionID);
  // No U byte locked by anyone (the asking slot's own included): no record lock exists.
  if (!OtherSlotHoldsAny(sessionID, VLMLockKindBit(ltU))) return true;
  if (!LockFileWithRetries()) return false;
  return !RecordLockedByOtherAndRelease(sessionID, recordID);
}
