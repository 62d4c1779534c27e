// TVLMActiveSessionsFile: the session-slot file of a database. A session's ID is the number of
// the slot byte it holds locked for its life; the processes that share the file find a free slot
// by trying to lock one.
//
// The file is a locked file (VLMInternalLockedDBFile.h) of page type 6 and owner -3
// (kActiveSessionsFileOwnerID, VLMSystemDirectory.h) with one
// content byte per slot (the slot count is the database's MaxSessionCount, fixed when the
// database is created). The bytes are only ever locked, never written or read. The system
// directory's dbftActiveSessionsList entry names its first page.
//
//   content byte | meaning
//   -------------+---------------------------------------------------------------------------
//   n            | session slot n: locked while the session with ID n is connected
//
// Connect and Disconnect run under the file-wide lock byte (byte 0 of the first page), taken
// with TryUsingTimeOut (RetryCount tries, Delay ms apart) and released in every case. A process
// that dies loses its byte locks with its file handle, so its slots are free again.
// An exclusively opened database does not use the file (its sessions are numbered by the
// database data); the byte operations would answer true without touching the file.
//
// States: closed (no locked file) after construction, CreateFile, CloseFile or a failed open;
// open after OpenFile. Connect and Disconnect require the open state (10642).
//
// Failures (EVLMException), besides those of the locked file:
//   10503 / 10504 "Error - cannot lock object, timeout = %d, delay (ms) = %d"  Connect /
//         Disconnect: the file-wide lock not obtained within the retries (RetryCount, Delay)
//   10842 "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d"
//         every slot is taken (the slot count)
//   20093 / 20096 "Cannot unlock sessions file"   Connect / Disconnect: the file-wide lock not
//         released (Connect then gives its slot back)
//   20095 "Cannot disconnect session"   the session's slot byte was not held
// Connect raises the first failure; when it raises, no slot is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/disk/VLMInternalLockedDBFile.h"
#include "engine/foundation/VLMRecords.h"

inline constexpr int32_t kSessionSlotsConnectLockCode = 10503;
inline constexpr int32_t kSessionSlotsDisconnectLockCode = 10504;
inline constexpr int32_t kSessionSlotsFullCode = 10842;
inline constexpr int32_t kSessionSlotsConnectUnlockCode = 20093;
inline constexpr int32_t kSessionSlotsDisconnectCode = 20095;
inline constexpr int32_t kSessionSlotsDisconnectUnlockCode = 20096;

class TVLMActiveSessionsFile {
 public:
  // The page manager (not owned) outlives the object.
  TVLMActiveSessionsFile(TVLMDiskPageManager& pageManager, const TVLMLockParams& lockParams);

  // Creates the file with `slotCount` slots, closes it again and returns its first page.
  int32_t CreateFile(int32_t slotCount);
  // Opens the file at its first page (see TVLMInternalLockedDBFile::OpenFile).
  void OpenFile(int32_t startPageNo);
  void CloseFile();

  // Takes the lowest free slot and returns its number: the new session's ID.
  int32_t Connect();
  // Releases the slot of sessionID.
  void Disconnect(int32_t sessionID);

  // Runs body() when no slot is taken (no session of any process is connected), under the
  // file-wide byte, so that no session connects meanwhile; answers whether it ran. Failure: as
  // Connect's lock (10503, 20093), body()'s.
  bool RunIfNoneConnected(const std::function<void()>& body);

  bool IsOpened() const { return FFile && FFile->IsOpened(); }
  // The number of slots (0 while closed).
  int32_t SlotCount() const { return IsOpened() ? FFile->FileSize() : 0; }
  // The locked file (for the tests). Requires: open.
  TVLMInternalLockedDBFile& File() const { return *FFile; }

 private:
  void CheckOpened(const char* operationName) const;
  // Runs body() under the file-wide byte (lockCode when it is not obtained within the retries)
  // and releases the byte in every case (unlockCode when that fails); the first failure passes.
  template <class TBody>
  void UnderFileLock(const char* operationName, int32_t lockCode, int32_t unlockCode,
                     TBody&& body);

  TVLMDiskPageManager& FPageManager;
  TVLMLockParams FLockParams;
  std::unique_ptr<TVLMInternalLockedDBFile> FFile;
};
