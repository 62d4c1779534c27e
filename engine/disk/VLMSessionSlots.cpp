/*
 * Keeps the per-database session-slot file, where a session's ID is the number of the slot byte it
 * holds locked. The object owns at most one open locked file; CreateFile and OpenFile both close
 * the current one first. Connect and Disconnect take the file-wide lock through UnderFileLock,
 * which runs their work and then always tries to release that lock. Connect scans for the first
 * slot byte it can lock. RunIfNoneConnected runs a caller's work only while no slot byte is held.
 */
#include "engine/disk/VLMSessionSlots.h"

#include <exception>
#include <string>

#include "engine/core/VLMPageHeader.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTryUsingTimeOut.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

TVLMActiveSessionsFile::TVLMActiveSessionsFile(TVLMDiskPageManager& pageManager,
                                               const TVLMLockParams& lockParams)
    : FPageManager(pageManager), FLockParams(lockParams) {}

void TVLMActiveSessionsFile::CheckOpened(const char* operationName) const {
  if (!IsOpened())
    throw EVLMException(kLockedFileClosedCode, ErrorGIFClosed, std::string(operationName));
}

int32_t TVLMActiveSessionsFile::CreateFile(int32_t slotCount) {
  // The created file is a local that is destroyed on return, so the object is closed afterwards
  // and only the first page number survives.
  CloseFile();
  auto file = std::make_unique<TVLMInternalLockedDBFile>(FPageManager, PageTypeIDActiveSessionList);
  file->CreateFile(slotCount, kActiveSessionsFileOwnerID);
  return file->StartPageNo();
}

void TVLMActiveSessionsFile::OpenFile(int32_t startPageNo) {
  // Closing first means a failing OpenFile leaves the object closed, since FFile is only set after
  // the open succeeds.
  CloseFile();
  auto file = std::make_unique<TVLMInternalLockedDBFile>(FPageManager, PageTypeIDActiveSessionList);
  file->OpenFile(startPageNo);
  FFile = std::move(file);
}

void TVLMActiveSessionsFile::CloseFile() {
  FFile.reset();
}

template <class TBody>
void TVLMActiveSessionsFile::UnderFileLock(const char* operationName, int32_t lockCode,
                                           int32_t unlockCode, TBody&& body) {
  CheckOpened(operationName);
  // Each try locks the file-wide byte; TryUsingTimeOut repeats up to RetryCount times, Delay
  // apart, timed by the page manager's wait clock.
  if (!TryUsingTimeOut([this] { return FFile->LockFile(); }, FLockParams, FPageManager.WaitClock()))
    throw EVLMException(lockCode, ErrorLLockByTimeoutFailed, FLockParams.RetryCount,
                        FLockParams.Delay);
  // A failure of body is held back so that the unlock below still runs; the first failure seen is
  // the one rethrown.
  std::exception_ptr failure;
  try {
    body();
  } catch (...) {
    failure = std::current_exception();
  }
  bool released = false;
  try {
    released = FFile->UnlockFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // An unlock that answers false without throwing becomes the unlockCode failure, but only if
  // nothing failed before it.
  if (!released && !failure)
    failure = std::make_exception_ptr(EVLMException(unlockCode, ErrorACannotUnlockSessionsFile));
  if (failure) std::rethrow_exception(failure);
}

int32_t TVLMActiveSessionsFile::Connect() {
  int32_t sessionID = -1;
  try {
    UnderFileLock("Connect", kSessionSlotsConnectLockCode, kSessionSlotsConnectUnlockCode, [&] {
      // Slots are tried from 0 upward and the scan stops at the first byte locked, so the lowest
      // free slot wins: with slots 0 and 1 held elsewhere, the new ID is 2.
      for (int32_t slot = 0; slot < FFile->FileSize() && sessionID < 0; ++slot) {
        if (FFile->LockByte(slot)) sessionID = slot;
      }
      if (sessionID < 0)
        throw EVLMException(kSessionSlotsFullCode, ErrorLMaximumSessionCountExceeded,
                            FFile->FileSize());
    });
  } catch (...) {
    // The body only throws when it found no slot, so a slot is held here only when releasing the
    // file-wide byte failed; the slot is then given back so a failed Connect takes none.
    if (sessionID >= 0) {
      try {
        FFile->UnlockByte(sessionID);
      } catch (...) {
        // The slot goes with the file handle at the latest; the first failure is reported.
      }
    }
    throw;
  }
  return sessionID;
}

void TVLMActiveSessionsFile::Disconnect(int32_t sessionID) {
  UnderFileLock("Disconnect", kSessionSlotsDisconnectLockCode, kSessionSlotsDisconnectUnlockCode,
                [&] {
                  if (!FFile->UnlockByte(sessionID))
                    throw EVLMException(kSessionSlotsDisconnectCode, ErrorACannotDisconnectSession);
                });
}

bool TVLMActiveSessionsFile::RunIfNoneConnected(const std::function<void()>& body) {
  bool ran = false;
  UnderFileLock("Connect", kSessionSlotsConnectLockCode, kSessionSlotsConnectUnlockCode, [&] {
    // All slot bytes 0..FileSize-1 are tested as one region; a file with zero slots always runs
    // body.
    if (FFile->FileSize() > 0 && FFile->IsRegionLocked(0, FFile->FileSize())) return;
    body();
    ran = true;
  });
  return ran;
}
