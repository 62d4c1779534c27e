// TVLMTableLocksFile: the lock file of one table, through which processes exclude each other
// from a table and from its records.
//
// A locked file (VLMInternalLockedDBFile.h) of page type 9 whose owner is the table's ID, made
// when the table is created; the table's list item names its first page. With M the file's
// MaxSessionCount (content size div 11) and n a session slot (a session's ID, 0 .. M - 1):
//
//   content bytes            | meaning
//   -------------------------+-----------------------------------------------------------------
//   t * M + n, t = 0 .. 4    | slot n's lock byte of kind t: 0 IS, 1 S, 2 IRW, 3 RW, 4 U (the
//                            | record lock); only ever byte-locked, never written or read
//   5 * M + 6 * n .. + 5     | slot n's locked record: u32 page number, u16 item number
//                            | (little-endian); written when the slot takes its record lock,
//                            | read only while slot n's U byte is locked
//
// (GetByteNo). With M = 367 the file holds 4037 content bytes: one 4096-byte page.
// An X lock has no byte of its own: it is the file-wide lock byte (byte 0 of the first page),
// kept for as long as the X lock is held. Every other decision is made while holding that byte
// for a moment, so between processes the test of the other slots' bytes and the locking of
// one's own byte are one step; an X lock held elsewhere makes every such decision wait.
// The refusing kinds of a request are consecutive rows of the table above; their bytes are
// tested first as one region (all slots, the asking one included): free, the request is not
// refused, one test for every row and both sides of the slot. Only when a byte there is locked
// (another slot's, or the asking slot's own) are the rows tested one by one around the slot,
// from the highest kind down: ReleaseCovering moves a slot's lock down a row without the
// file-wide byte (the lower byte taken before the higher one goes), so a row found free above
// means the lock is met in a row tested later.
//
// Which kinds exclude each other (the other slots' bytes tested):
//
//   requested | refused while another slot holds
//   ----------+---------------------------------------------------------------------
//   IS        | X
//   S         | X, RW
//   IRW       | X, IRW, RW
//   RW        | X, IRW, RW, S
//   X         | anything (X, or a byte of any kind, the record lock included)
//
// Waiting writers. Two bytes of the first page's header besides the file-wide byte say that a
// writer waits for the table (they are only ever locked, like every lock byte):
//   kTableLocksWriterWaitByte (1)  a slot whose RW lock outside a transaction was refused
//   kTableLocksCommitWaitByte (2)  a slot whose commit (its RW lock while it holds IRW) was
//                                  refused
// The retry loop of the table locks manager takes them while it waits and gives them back when
// it ends (TakeWaitByte, ReleaseWaitByte). While another slot holds either, S, IRW and RW
// requests of a slot that holds none of S, IRW, RW and X on the table are refused (one that
// holds one is not: the waiting writer waits for it anyway),
// so that the readers the writer waits for drain instead of handing the table to each other.
// A process that does not know the bytes ignores them: its readers then do not wait.
//
// Waits. Every wait is bounded by the lock parameters: the file-wide byte is tried over and over
// for at most Delay ms (a table-lock decision) or RetryCount times Delay ms apart (locking and
// testing a record, TryUsingTimeOut); a refused S, IRW or RW lock is tested again for at most
// Delay ms on the caller's last attempt (attempt >= RetryCount). Releases never wait. The re-tries sleep 1 ms on the page manager's
// wait clock. The callers retry whole decisions themselves (TVLMTableLocksManager, the database
// data's TryToLockTable).
//
// The callers hold the table locks manager's critical section around every call.
//
// Failures (EVLMException), besides those of the locked file:
//   10483 "Nil pointer occured"                 GetStartPageNo without an open file
//   kTableLocksFileSizeCode (10661) "Error - invalid file size = %d"  a file too small for one
//         slot (opening), or a MaxSessionCount below 1 (creating)
//   10809 "Error - invalid session ID = %d"     a slot outside 0 .. M - 1
//   10753 "Error - invalid lock type = %d"      a table lock of kind U (or no kind at all)
//   10752 / 10771 / 10773 "Error - cannot unlock table locks file"  the file-wide byte not
//         released (table lock, record lock, record test); a lock taken in that step is given
//         back first
//   10774 "Error - cannot lock table locks file"  testing a record: the file-wide byte not
//         obtained within the retries
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/disk/VLMInternalLockedDBFile.h"
#include "engine/foundation/VLMRecords.h"

inline constexpr int32_t kTableLocksKindCount = 5;       // IS, S, IRW, RW, U
inline constexpr int32_t kTableLocksBytesPerSlot = 11;   // 5 lock bytes and a 6-byte record ID
inline constexpr int32_t kTableLocksRecordIDSize = 6;
inline constexpr int32_t kTableLocksRecordPageNoOffset = 0;
inline constexpr int32_t kTableLocksRecordItemNoOffset = 4;

inline constexpr int32_t kTableLocksWriterWaitByte = 1;
inline constexpr int32_t kTableLocksCommitWaitByte = 2;

inline constexpr int32_t kTableLocksNoFileCode = 10483;
inline constexpr int32_t kTableLocksFileSizeCode = 10661;
inline constexpr int32_t kTableLocksSessionIDCode = 10809;
inline constexpr int32_t kTableLocksLockTypeCode = 10753;
inline constexpr int32_t kTableLocksUnlockTableCode = 10752;
inline constexpr int32_t kTableLocksUnlockRecordLockCode = 10771;
inline constexpr int32_t kTableLocksUnlockRecordTestCode = 10773;
inline constexpr int32_t kTableLocksLockRecordTestCode = 10774;

// A set of table-lock kinds (bit 1 << kind, kinds ltIS .. ltU).
using TVLMLockKindSet = uint8_t;
inline constexpr TVLMLockKindSet VLMLockKindBit(TVLMLockType kind) {
  return static_cast<TVLMLockKindSet>(1u << kind);
}

// A set of the wait bytes (bit 1 << byte).
using TVLMWaitByteSet = uint8_t;
inline constexpr TVLMWaitByteSet VLMWaitByteBit(int32_t byte) {
  return static_cast<TVLMWaitByteSet>(1u << byte);
}

// What the asking slot brings to a table-lock decision besides its kind.
struct TVLMTableLockRequest {
  TVLMWaitByteSet OwnWaits = 0;  // the wait bytes the slot holds itself (they do not refuse it)
  bool Holder = false;           // the slot holds S, IRW, RW or X: no wait byte refuses it (the
                                 // waiting writer waits for it anyway)
  bool Spin = true;              // a refusal on the last attempt is tested again (see Waits)
};

class TVLMTableLocksFile {
 public:
  // The page manager (not owned) outlives the object.
  TVLMTableLocksFile(TVLMDiskPageManager& pageManager, const TVLMLockParams& lockParams);

  // Creates the file for maxSessionCount slots with the table's ID as owner and leaves it open;
  // returns its first page.
  int32_t CreateFile(int32_t maxSessionCount, int32_t ownerID);
  // Opens the file at its first page (TVLMInternalLockedDBFile::OpenFile: a bounded wait while
  // another process holds the table's X lock).
  void OpenFile(int32_t startPageNo);
  // Notes every page as removed by session -2 and closes the file.
  void DeleteFile();
  int32_t GetStartPageNo() const;
  // M: the content size div 11 (0 while closed).
  int32_t GetMaxSessionCount() const { return FMaxSessionCount; }
  // The content byte of slot n's lock of `kind`, or with recordArea the first byte of its
  // stored record ID.
  int32_t GetByteNo(int32_t n, TVLMLockType kind, bool recordArea = false) const;

  // One decision on a table lock of sessionID (see above); true when granted. An X lock keeps
  // the file-wide byte.
  bool LockTableIfLockAllowed(int32_t attempt, int32_t sessionID, TVLMLockType lockType);
  // The same with the request's wait bytes: S, IRW and RW of a slot that is not a holder are
  // refused while a wait byte that the request does not own is locked (by another process, or by this process
  // for another session); without Spin a refusal is answered at once.
  bool LockTableIfLockAllowed(int32_t attempt, int32_t sessionID, TVLMLockType lockType,
                              const TVLMTableLockRequest& request);
  // A wait byte (kTableLocksWriterWaitByte, kTableLocksCommitWaitByte): one attempt to take it
  // (false when anyone holds it), its release, and whether anyone holds it.
  bool TakeWaitByte(int32_t byte);
  bool ReleaseWaitByte(int32_t byte);
  bool IsWaitByteLocked(int32_t byte);
  // Releases the session's byte of the kind (X: the file-wide byte); true when it was held.
  bool UnlockTableIfPossible(int32_t sessionID, TVLMLockType lockType);
  // Releases the session's X lock after taking, while still holding it, the bytes of `keep`
  // (kinds the session still holds but took while it held X) and, when `record` is given, its
  // record lock of that record. False (nothing changed, X still held) when a byte could not be
  // taken or the file-wide byte not released.
  bool ReleaseExclusive(int32_t sessionID, TVLMLockKindSet keep, const TVLMRecordID* record);
  // Releases the session's byte of lockType (IS .. RW) after taking the bytes of `keep`: kinds
  // the session still holds without a byte of their own because that byte covered them
  // (TVLMTableLocksManager: a covering byte refuses every request their bytes refuse, so they
  // can be taken without the file-wide byte: no decision of another slot can tell the moment,
  // as it tests the rows from the highest kind down and each kept kind is a lower row).
  // False (nothing changed, the byte still held) when a byte could not be taken or the byte not
  // released.
  bool ReleaseCovering(int32_t sessionID, TVLMLockType lockType, TVLMLockKindSet keep);

  // Under the file-wide byte (TryUsingTimeOut; not obtained: false): refused when another slot
  // holds its record lock on the same record; otherwise the slot's U byte is locked and the
  // record ID stored. True when granted.
  bool LockRecordIfPossible(int32_t sessionID, const TVLMRecordID& recordID);
  // Releases the slot's U byte (the stored record ID stays) without the file-wide byte: a
  // record test meanwhile still finds the record locked, as a moment earlier, and a release
  // never waits. True when it was held.
  bool UnlockRecordIfPossible(int32_t sessionID, const TVLMRecordID& recordID);
  // Under the file-wide byte (not obtained: 10774): whether another slot holds its record lock
  // on the record.
  bool CheckIfRecordIsLocked(int32_t sessionID, const TVLMRecordID& recordID);
  // Whether no other slot holds its record lock on the record, for a record lock that the
  // caller keeps in its own process only (a delete's lock inside a transaction that holds the
  // table for writing; TVLMTableLocksManager::LockRecordForWriteStep says why that is sound):
  // one region test of the U row while no slot holds a U byte at all (no file-wide byte needed:
  // a record lock taken after the test was taken after it, and one taken before it holds its
  // byte), otherwise the test of CheckIfRecordIsLocked under the file-wide byte. Nothing is
  // locked or written in the file. False also when the file-wide byte was not obtained.
  bool IsRecordFreeOfOthers(int32_t sessionID, const TVLMRecordID& recordID);
  // The slots other than sessionID that hold a byte of a kind of `kinds` (IS .. RW), ascending,
  // without the file-wide byte (a moment's picture): a region test per half of a row that
  // holds a locked byte, so a few held bytes cost a few tests each.
  std::vector<int32_t> OtherSlotsHolding(int32_t sessionID, TVLMLockKindSet kinds);

  bool IsOpened() const { return FFile != nullptr && FFile->IsOpened(); }
  // The locked file (for the tests). Requires: open.
  TVLMInternalLockedDBFile& File() const { return *FFile; }

 private:
  void CheckSession(int32_t sessionID) const;
  // Whether a slot other than n holds a byte of kind t.
  bool OtherSlotHolds(int32_t n, TVLMLockType kind);
  // Whether a kind of `kinds` held by another slot refuses the request (one region test while
  // no byte of those rows is locked at all).
  bool OtherSlotHoldsAny(int32_t n, TVLMLockKindSet kinds);
  bool RecordLockedByOther(int32_t n, const TVLMRecordID& recordID);
  // RecordLockedByOther with the file-wide byte held, then the byte released (a failed release
  // raises the record test's unlock error; a failed test releases quietly and raises on).
  bool RecordLockedByOtherAndRelease(int32_t n, const TVLMRecordID& recordID);
  // Appends the slots from .. from + count - 1 whose byte in the row starting at content byte
  // `row` is locked.
  void CollectLockedSlots(int32_t row, int32_t from, int32_t count, std::vector<int32_t>& slots);
  // Whether a wait byte outside `own` is locked (by anyone).
  bool OtherWaitByteLocked(TVLMWaitByteSet own);
  void WriteRecordID(int32_t n, const TVLMRecordID& recordID);
  // Takes the slot's bytes of `keep` and, when given, its record lock of `record`, then calls
  // release(); when a byte cannot be taken or release() answers false, gives back what it took
  // and answers false.
  template <class TRelease>
  bool HandOver(int32_t sessionID, TVLMLockKindSet keep, const TVLMRecordID* record,
                TRelease&& release);
  // The file-wide byte with TryUsingTimeOut.
  bool LockFileWithRetries();
  // Releases the file-wide byte; when that fails, gives back `ownByte` (-1: none) and raises
  // `code`.
  void ReleaseFileOrRaise(int32_t code, int32_t ownByte);

  TVLMDiskPageManager& FPageManager;
  TVLMLockParams FLockParams;
  std::unique_ptr<TVLMInternalLockedDBFile> FFile;
  int32_t FMaxSessionCount = 0;
};
