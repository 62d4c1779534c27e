// The disk table data object's record operations: the read frame around the core's reads, the
// hooks of the core's insert / update / delete skeleton, bulk deletes and updates, counts, record
// and bitmap numbers, BLOB streams over stored values and the last autoincrement values.
//
// Read frame (the core's read under it):
//   operation          | S lock and unlock codes | frame when
//   -------------------+-------------------------+------------------------------------------
//   IsRecordExists     | 11281 / 11282           | always
//   GetRecordBuffer    | 10812 / 10813           | always
//   GetRecordCount     | 10589 / 10590           | Flag false
//   SetRecNo           | 10591 / 10592           | the cursor's view is not restricted
//   GetRecNo           | 10593 / 10594           | as SetRecNo
//   CheckConstraints   | 10832 / 10833           | the table has constraints (else nothing)
// The S lock is taken on a shared table outside transactions and read locks (inside a
// transaction the session's transaction holds the table, an exclusive table is the process's),
// unless the session holds the table for writing already (a post's check, a delete's look at
// its record);
// then the map is read or the session's saved map restored (TVLMDiskTableTransactions::
// PrepareMap) and, with indexes, the most-updated data read again when the file's differs.
// FindRecord runs under a read lock (LockTableForRead), or under the one its session holds
// already (no lock call of its own then). A BLOB stream over a stored value reads the value under
// the S lock (10629 / 10630) exactly where a read frame would take it, with one header look for
// the read. GetRecordBuffer, a FindRecord that fills no bitmap and that BLOB read first try
// without a lock, below.
//
// Reads without a lock. GetRecordBuffer, FindRecord (without a bitmap to fill) and the BLOB read
// on a shared table outside transactions and read locks (the cases that take the S lock above,
// at top level, with no write under way) first read
// without any lock call, from what the last S-locked read of the table left: the page map and
// most-updated data in memory, the pages in the cache, all as of the file's change counter that
// read saw (the basis, TVLMDiskTableData::TUnlockedReadBasis, noted under its S lock). The read
// runs under a header snapshot begun at that read's epoch, so it looks at the header copy, not
// the file, and takes the basis's counter as the store's state for all its page fetches and
// state checks (a state memo: check 2 below keeps the read only when the counter never moved
// from it). Then it checks, in this order, that
//   1. no journal is beside the file: a commit journals every page it writes over before its
//      first write and deletes the journal only after it has raised the change counter;
//   2. the file's change counter (its four bytes read again from the file) is the basis's: every
//      commit raises it after its last page write;
//   3. the page cache's change stamp is the basis's: no session of this process has changed,
//      applied or cancelled a page since.
// A commit of any process that wrote a page before the check is then either still writing (1
// fails) or done (2 fails), and one of this process is seen by 3; so when all three hold, every
// page the read used holds the bytes the basis's counter stands for, and the read is the one the
// S lock would have given at the moment of the check.
// Check 1 (a stat of the journal's name, the larger part of the check's cost) is made only when
// the read took some page from the file (the store's FileReadCount moved, by any thread). A read
// served wholly from the cache used pages that an S-locked read, or a read without a lock that
// passed all three checks, brought in as of the basis's counter: no commit of the table was
// writing them then (the S lock excludes its RW lock; a passed check 1 saw no journal after the
// read). A commit still under way at check 2 has made nothing visible, so the basis's bytes are
// what the S lock would give at that moment. This holds only while no page a failed read took
// from the file is used under the same basis: a failed read therefore drops the basis (below). When one fails (or none could be tried:
// no basis, the cache's stamp moved), the cursor's position is put back, the memos of reads
// from the file are forgotten and the read is done again under the S lock, which notes a new
// basis. A page a failed read brought in from the file is stamped with the basis's counter while
// its bytes may be a later commit's: the S-locked read again waits for that commit to raise the
// counter (the commit holds the RW lock until then), so the page is read again. A move that
// builds or fills a view's record bitmap, and a DISTINCT move, always read under the S lock.
//
// BLOB values of a row read before. A record buffer refers to a BLOB's stored value by its place
// (VLMDiskRecordManager.h), and the value's bytes are read at a later call; by then another
// session or process may have committed a change of the row. A stored value is never written
// over, but its place is freed when the row's value changes or the row goes, and a later value
// (of the row or of another one) may be stored there: the place alone does not tell the bytes
// the buffer's version had. So the value is read for a buffer only when, in the same read (one
// S lock, or one read without a lock that passes its checks), the row the buffer holds is still
// as the buffer holds it: the row at its record ID refers to the same place and every other
// value is the same (SameRecordValues). Then the buffer and the bytes are one stored version of
// the row: the version the buffer was read at, or one that no value tells apart from it. A row
// gone raises 10635, one changed 10634 (what an edit finds as the cursor's status -7 / -5):
// read the record again and retry. An update of another value of the row is a change too: a
// delete and an insert that take the same row slot and value place leave the same reference
// behind, and nothing in the file tells the two apart. While the session holds the row's record
// lock (an edit under way) no one else changes the row, and its other values are the edit's:
// the reference alone is compared then.
// The row is not read again when the buffer was read at the version the BLOB read sees
// (TReadVersion: the file's change counter the read looked at, and the page cache's change
// stamp, which moves with every page change of this process and every new counter it sees):
// nothing committed since. GetRecordBuffer notes, for the last few record buffers it filled,
// the record, the version and a hash of the buffer's BLOB slots (a buffer whose slots changed
// since, by a post or a copy, and one no longer noted, are checked by the cursor's current
// record). A scan that reads a row and then its values reads no row twice.
//
// Writes (the skeleton's hooks), codes of the RW lock / unlock and the record lock:
//   insert  10533 / 10534
//   update  10558 / 10559, the edit's record lock released: 10582
//   delete  10561 / 10564, the record lock 10562 / 10563
// EditRecord: the IRW probe 10552 / 10554 outside a transaction, the record lock 10583, then the
// stored record read (under the S lock 10812 / 10813 when the table is read from the file) and
// compared with the cursor's (-5 / -7 when another process changed or removed it, the record
// lock released: 10581); a delete compares the same way under its RW lock. CancelRecord
// releases the record lock (10581).
#include <algorithm>
#include <array>
#include <exception>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMRecordBitmap.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableSearch.h"
#include "engine/core/VLMTransaction.h"
#include "engine/core/VLMVisibleRecords.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/disk/VLMDiskTableSupport.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMTableLocksManager.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

namespace {

constexpr int32_t kIsRecordExistsLockCode = 11281;
constexpr int32_t kIsRecordExistsUnlockCode = 11282;
constexpr int32_t kGetRecordLockCode = 10812;
constexpr int32_t kGetRecordUnlockCode = 10813;
constexpr int32_t kRecordCountLockCode = 10589;
constexpr int32_t kRecordCountUnlockCode = 10590;
constexpr int32_t kSetRecNoLockCode = 10591;
constexpr int32_t kSetRecNoUnlockCode = 10592;
constexpr int32_t kGetRecNoLockCode = 10593;
constexpr int32_t kGetRecNoUnlockCode = 10594;
constexpr int32_t kConstraintsLockCode = 10832;
constexpr int32_t kConstraintsUnlockCode = 10833;
constexpr int32_t kInsertLockCode = 10533;
constexpr int32_t kInsertUnlockCode = 10534;
constexpr int32_t kUpdateLockCode = 10558;
constexpr int32_t kUpdateUnlockCode = 10559;
constexpr int32_t kDeleteLockCode = 10561;
constexpr int32_t kDeleteUnlockCode = 10564;
constexpr int32_t kDeleteRecordLockCode = 10562;
constexpr int32_t kDeleteRecordUnlockCode = 10563;
constexpr int32_t kUpdateRecordUnlockCode = 10582;
constexpr int32_t kEditProbeLockCode = 10552;
constexpr int32_t kEditProbeUnlockCode = 10554;
constexpr int32_t kEditRecordLockCode = 10583;
constexpr int32_t kCancelRecordUnlockCode = 10581;
constexpr int32_t kDefaultsLockCode = 10550;
constexpr int32_t kDefaultsUnlockCode = 10551;
constexpr int32_t kDeleteVisibleNoRecordManagerCode = 11307;
constexpr int32_t kDeleteVisibleLockCode = 11308;
constexpr int32_t kDeleteVisibleUnlockCode = 11309;
constexpr int32_t kVisibleCountAboveRecordsCode = 11311;
constexpr int32_t kUpdateVisibleNoRecordManagerCode = 11451;
constexpr int32_t kUpdateVisibleLockCode = 11452;
constexpr int32_t kUpdateVisibleUnlockCode = 11453;
constexpr int32_t kRecordCountNoRecordManagerCode = 10560;
constexpr int32_t kSetRecNoNoRecordManagerCode = 10566;
constexpr int32_t kGetRecNoNoRecordManagerCode = 10567;
constexpr int32_t kSetRecNoBeyondCode = 10580;
constexpr int32_t kBLOBZeroBlockSizeCode = 10628;
constexpr int32_t kBLOBLockCode = 10629;
constexpr int32_t kBLOBUnlockCode = 10630;
constexpr int32_t kBLOBNoDataCode = 10631;
constexpr int32_t kBLOBRowModifiedCode = 10634;
constexpr int32_t kBLOBRowDeletedCode = 10635;
constexpr int32_t kBLOBClearNilCode = 10118;
constexpr int32_t kLastAutoincFieldCode = 10568;
constexpr int32_t kLastAutoincLockCode = 10569;
constexpr int32_t kLastAutoincUnlockCode = 10570;
constexpr int32_t kSetAutoincFieldCode = 10584;
constexpr int32_t kSetAutoincLockCode = 10586;
constexpr int32_t kSetAutoincUnlockCode = 10585;
constexpr int32_t kNilTableDataCode = 10258;

// The most bits a bitmap number may have: numbers and sizes stay within int64.
constexpr int32_t kMaxBitmapBits = 62;

int32_t WriteSession(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(0) : 0;
}

// The session as a base or a local session, or nil. Every record of a move or a statement asks
// of the same session object: the usual kind, a local session, is told by its exact type with
// one comparison; any other kind (a subclass, a test's session) goes through the cast.
TVLMBaseSession* BaseSessionOf(TVLMSessionSequenceValues* Session) {
  if (Session != nullptr && typeid(*Session) == typeid(TVLMLocalSession))
    return static_cast<TVLMLocalSession*>(Session);
  return dynamic_cast<TVLMBaseSession*>(Session);
}

TVLMLocalSession* LocalSessionOf(TVLMSessionSequenceValues* Session) {
  if (Session != nullptr && typeid(*Session) == typeid(TVLMLocalSession))
    return static_cast<TVLMLocalSession*>(Session);
  return dynamic_cast<TVLMLocalSession*>(Session);
}

bool SessionInTransaction(const TVLMCursor* Cursor) {
  return Cursor != nullptr && Cursor->FSession != nullptr && Cursor->FSession->GetInTransaction();
}

// While the session holds the table for writing (its transaction's IRW or RW lock) no other
// session or process commits to the table, so every header read since that hold began may serve
// a header snapshot of the session's work on it: true and the header epoch of its start then.
// (One header read per transaction instead of one per record.)
bool WriteHoldEpoch(TVLMDiskDatabaseData& Database, const std::string& TableName, int32_t Session,
                    uint64_t& Epoch) {
  TVLMTableLocksManager* locks = Database.TableLocksManager();
  if (locks == nullptr) return false;
  const TVLMSessionLockItem* entry = locks->FindSessionItem(TableName, Session);
  if (entry == nullptr || !VLMHoldsTableForWrite(entry->LockInfo)) return false;
  Epoch = entry->WriteHoldHeaderEpoch;
  return true;
}

}  // namespace

// The read frame of the header comment: made under the table's lock, Finish releases the S lock
// (refused: the unlock code); a frame left without Finish releases it quietly.
class TVLMDiskTableReadFrame {
 public:
  TVLMDiskTableReadFrame(TVLMDiskTableData& Table, int32_t Session, bool Active, int32_t LockCode,
                         int32_t UnlockCode)
      : FTable(Table), FSession(Session), FUnlockCode(UnlockCode) {
    FTable.SessionID = Session;
    ++FTable.FReadFrames;
    if (!Active) return;
    FLocked = FTable.ReadsFromFile();
    uint64_t since = 0;
    // A session that holds the table for writing (its post's or its write's RW lock) keeps every
    // other writer out already: it takes no S lock of its own, whose byte it would have to win
    // from the other processes' lock attempts while they wait for it.
    const bool held = FLocked && FTable.SessionWriteHoldEpoch(Session, since);
    if (held) {
      FLocked = false;
      FSnapshot.emplace(FTable.FDiskDatabaseData->DiskPageManager(), since);
    } else if (FLocked) {
      FTable.Locks().TryToLockTableOrRaise(Session, ltS, LockCode);
      // With the S lock held no one commits to the table: one header look serves the frame.
      FSnapshot.emplace(FTable.FDiskDatabaseData->DiskPageManager());
    } else {
      // Under read locks the header look of the first one serves every frame.
      FTable.BeginReadLockSnapshot(FSnapshot);
    }
    try {
      FTable.Transactions().PrepareMap(Session);
      if (FLocked || held) FTable.RefreshMostUpdatedData(Session);
    } catch (...) {
      Release();
      --FTable.FReadFrames;
      throw;
    }
  }
  ~TVLMDiskTableReadFrame() {
    Release();
    --FTable.FReadFrames;
  }
  TVLMDiskTableReadFrame(const TVLMDiskTableReadFrame&) = delete;
  TVLMDiskTableReadFrame& operator=(const TVLMDiskTableReadFrame&) = delete;

  // Under the S lock this top-level frame took: what the read leaves in memory becomes the
  // basis of reads without a lock (see "Reads without a lock").
  void NoteUnlockedReadBasis() {
    if (!FLocked || !FSnapshot || FTable.FReadFrames != 1 || !FTable.FWrites.empty()) return;
    FTable.NoteUnlockedReadBasis(FSnapshot->Epoch());
  }

  void Finish() {
    FSnapshot.reset();
    if (!FLocked) return;
    FLocked = false;
    FTable.Locks().TryToUnlockTableOrRaise(FSession, ltS, FUnlockCode);
  }

 private:
  void Release() noexcept {
    FSnapshot.reset();
    if (!FLocked) return;
    FLocked = false;
    Quietly([&] { FTable.Locks().TryToUnlockTable(FSession, ltS); });
  }

  TVLMDiskTableData& FTable;
  int32_t FSession;
  int32_t FUnlockCode;
  bool FLocked = false;
  std::optional<TVLMHeaderSnapshot> FSnapshot;
};

// ---- Reads -----------------------------------------------------------------------------------------

template <class TRead>
bool TVLMDiskTableData::ReadWithoutLock(TVLMCursor* Cursor, int32_t Session, TRead&& Read) {
  if (!FUnlockedBasis.Valid || FReadFrames != 0 || !FWrites.empty() || !ReadsFromFile())
    return false;
  TVLMDiskPageManager* pages = FDiskDatabaseData->DiskPageManager();
  if (pages->ChangeStamp() != FUnlockedBasis.Stamp) {
    FUnlockedBasis.Valid = false;
    return false;
  }
  // A session holding the table for writing reads under that hold (no lock call either).
  uint64_t since = 0;
  if (SessionWriteHoldEpoch(Session, since)) return false;
  std::array<uint8_t, kVLMPositionSize> position{};
  if (Cursor != nullptr) Cursor->SavePositionTo(position.data());
  std::exception_ptr failure;
  SessionID = Session;
  const uint64_t fileReads = pages->DiskStore().FileReadCount();
  ++FReadFrames;
  try {
    TVLMHeaderSnapshot snapshot(pages, FUnlockedBasis.Epoch);
    // The read is kept only when the file's counter is still the basis's afterwards, so the
    // store's state is the basis's for all of it (TVLMPageStateMemo).
    TVLMPageStateMemo stateMemo(*pages, FUnlockedBasis.State);
    FTransactions->PrepareMap(Session);
    // What RefreshMostUpdatedData's look would find under the memo: the basis's counter and the
    // stamp checked above (a stamp moved since fails the check afterwards). The data read at
    // that look is still in step, so nothing is read again.
    const TVLMFileReadMemo basisLook{true, Session, FUnlockedBasis.State, FUnlockedBasis.Stamp};
    if (!FMostUpdatedLoaded || !FMostUpdatedRead.Same(basisLook)) RefreshMostUpdatedData(Session);
    Read();
  } catch (...) {
    failure = std::current_exception();
  }
  --FReadFrames;
  bool valid = false;
  try {
    valid = UnlockedReadStillValid(pages->DiskStore().FileReadCount() != fileReads);
  } catch (...) {
    valid = false;  // the S-locked read meets the same fault and raises it
  }
  if (valid) {
    if (failure) std::rethrow_exception(failure);
    return true;
  }
  if (Cursor != nullptr) Cursor->RestorePositionFrom(position.data());
  // Also drops the basis: pages this read took from the file may hold a commit's bytes under
  // the basis's counter, so the next read without a lock waits for a basis that an S-locked
  // read notes after that commit.
  ForgetFileReads();
  return false;
}

bool TVLMDiskTableData::SessionWriteHoldEpoch(int32_t Session, uint64_t& Epoch) {
  TVLMTableLocksManager* locks = FDiskDatabaseData->TableLocksManager();
  const uint64_t changes = TVLMTableLocksManager::Changes();
  TWriteHoldMemo& memo = FWriteHoldMemo;
  if (!memo.Valid || memo.Manager != locks || memo.Changes != changes || memo.Session != Session) {
    memo.Valid = false;
    memo.Held = WriteHoldEpoch(*FDiskDatabaseData, TableName, Session, memo.Epoch);
    memo.Manager = locks;
    memo.Changes = changes;
    memo.Session = Session;
    memo.Valid = true;
  }
  Epoch = memo.Epoch;
  return memo.Held;
}

void TVLMDiskTableData::NoteUnlockedReadBasis(uint64_t Epoch) {
  TVLMDiskPageManager* pages = FDiskDatabaseData->DiskPageManager();
  FUnlockedBasis.State = pages->GetState();
  FUnlockedBasis.Stamp = pages->ChangeStamp();
  FUnlockedBasis.Epoch = Epoch;
  FUnlockedBasis.Valid = true;
}

bool TVLMDiskTableData::UnlockedReadStillValid(bool readFromFile) {
  TVLMDiskPageManager* pages = FDiskDatabaseData->DiskPageManager();
  if (readFromFile && pages->GetExists(pages->Journal().Name())) return false;
  // Check 2 reads the counter's four bytes alone (TVLMDiskPageStore::ReadChangeCounter): the
  // same bytes a whole header read takes, by the same means, so it answers what that read's
  // decoded counter would; nothing else of the header was ever compared. The copy and its epoch
  // stay as they were, and that is all a whole read changed: the read ran on the copy the basis's
  // S-locked read left (or a later one), as the first read without a lock after a basis always
  // did; a counter equal to the basis's means no commit since, so nothing in the copy that the
  // table's committed pages depend on has moved; and a read that fails goes on under the S lock,
  // whose frame reads the whole header again.
  const uint32_t counter = pages->ReadChangeCounter();
  return counter == FUnlockedBasis.State && pages->ChangeStamp() == FUnlockedBasis.Stamp;
}

bool TVLMDiskTableData::IsDeleteNeighbourStep(const TVLMCursor* Cursor) const {
  if (FWrites.empty()) return false;
  const TWriteState& write = FWrites.back();
  return write.Kind == TVLMRecordWriteKind::Delete && write.Begun && write.Cursor == Cursor &&
         Cursor->FCurrentRecordBuffer != write.CursorBuffer &&
         Cursor->FCurrentRecordID == write.Record && !Cursor->IsViewRestricted();
}

TVLMGetRecordResult TVLMDiskTableData::GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode Mode) {
  TVLMTableDataLock lock(*this);
  const int32_t session = Cursor->SessionIDOr(SessionID);
  TVLMGetRecordResult result = grrError;
  // A delete's step to the neighbour of its record moves the cursor's record ID from the index's
  // remembered place, reading no record: the delete holds the table for writing and has just
  // read its record as stored, so the table's records change only with its index pages until the
  // write ends (what TVLMTableSearch::StepWithoutKey requires), and the index steps only while
  // the page cache's change stamp is the one its place was remembered at. Otherwise (no place
  // remembered, the stamp moved) the move below.
  if (IsDeleteNeighbourStep(Cursor) &&
      TVLMTableSearch(*this).StepWithoutKey(Cursor, Mode, session, result, false))
    return result;
  // A restricted view moves through its record bitmap: built or filled as it goes (a move that
  // changes it) under the S lock, read without one once built.
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  const TVLMRecordBitmap* bitmap = state != nullptr ? state->RecordBitmap : nullptr;
  const bool changesBitmap =
      Cursor->IsDistinctApplied() || (Cursor->IsViewRestricted() && bitmap != nullptr &&
                                      (!bitmap->Active() || bitmap->ShowOnDemand()));
  TReadVersion version;
  const auto read = [&] {
    result = TVLMTableData::GetRecordBuffer(Cursor, Mode);
    if (result == grrOK && HasBLOBFields) version = CurrentReadVersion();
  };
  if (!changesBitmap && ReadWithoutLock(Cursor, session, read)) {
    if (result == grrOK && HasBLOBFields) NoteBufferRead(Cursor, version);
    return result;
  }
  TVLMDiskTableReadFrame frame(*this, session, true, kGetRecordLockCode, kGetRecordUnlockCode);
  read();
  frame.NoteUnlockedReadBasis();
  frame.Finish();
  if (result == grrOK && HasBLOBFields) NoteBufferRead(Cursor, version);
  return result;
}

bool TVLMDiskTableData::IsRecordExists(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  TVLMDiskTableReadFrame frame(*this, Cursor->SessionIDOr(SessionID), true,
                               kIsRecordExistsLockCode, kIsRecordExistsUnlockCode);
  const bool result = TVLMTableData::IsRecordExists(Cursor);
  frame.Finish();
  return result;
}

bool TVLMDiskTableData::FindRecord(TVLMCursor* Cursor, TVLMExpression* Expression,
                                   const TVLMScanSearchCondition* Condition, bool FromEdge,
                                   bool Forward, TVLMRecordID* FoundRecordID,
                                   TVLMRecordBitmap* Bitmap, bool Unused, bool FirstMatch) {
  TVLMTableDataLock lock(*this);
  const int32_t session = Cursor != nullptr ? Cursor->SessionIDOr(SessionID) : SessionID;
  bool found = false;
  // A session that holds a read lock on the table searches under it: no lock call of its own.
  if (SessionHoldsReadLock(session)) {
    std::optional<TVLMHeaderSnapshot> snapshot;
    BeginReadLockSnapshot(snapshot);
    FTransactions->PrepareMap(session);
    return TVLMTableData::FindRecord(Cursor, Expression, Condition, FromEdge, Forward,
                                     FoundRecordID, Bitmap, Unused, FirstMatch);
  }
  // A search that fills no bitmap first goes without a lock (see "Reads without a lock").
  if (Bitmap == nullptr &&
      ReadWithoutLock(Cursor, session, [&] {
        found = TVLMTableData::FindRecord(Cursor, Expression, Condition, FromEdge, Forward,
                                          FoundRecordID, Bitmap, Unused, FirstMatch);
      }))
    return found;
  {
    // Begun when the read lock holds the table against writers: one header look serves the
    // lock's reads and the search (under read locks already held: their look).
    std::optional<TVLMHeaderSnapshot> snapshot;
    if (!BeginReadLockSnapshot(snapshot)) snapshot.emplace(FDiskDatabaseData->DiskPageManager(), false);
    const bool readsFromFile = ReadsFromFile();
    LockTableForRead(session);
    try {
      FTransactions->PrepareMap(session);
      found = TVLMTableData::FindRecord(Cursor, Expression, Condition, FromEdge, Forward,
                                        FoundRecordID, Bitmap, Unused, FirstMatch);
      // The read lock taken here is the table's only one: what the search left in memory is as
      // of its S lock.
      if (readsFromFile && FReadFrames == 0 && FWrites.empty() && FReadLockEpochKnown &&
          FTransactions->ReadLockCount() == 1)
        NoteUnlockedReadBasis(FReadLockEpoch);
    } catch (...) {
      Quietly([&] { UnlockTableForRead(session); });
      throw;
    }
  }
  UnlockTableForRead(session);
  return found;
}

void TVLMDiskTableData::CheckConstraints(TVLMCursor* Cursor, int32_t SessionID,
                                         const uint8_t* RecordBuffer,
                                         const uint8_t* OldRecordBuffer, bool IsInsert,
                                         const TVLMRecordID& RecordID, bool SkipForeignKeys) {
  // Whether the table has a foreign key, seen under this lock: a table without one takes no
  // second look (the check's lock and walk of the definitions) for them.
  bool foreignKeys = false;
  {
    TVLMTableDataLock lock(*this);
    if (!FConstraintManager) throw EVLMException(kNilTableDataCode, ErrorLNilPointer);
    const TVLMConstraintDefs& defs = FConstraintManager->ConstraintDefs;
    if (defs.GetCount() == 0) return;
    for (int32_t i = 0; i < defs.GetCount() && !foreignKeys; ++i)
      foreignKeys = defs.GetDef(i)->GetConstraintType() == ctFK;
    std::optional<TVLMHeaderSnapshot> held;
    if (uint64_t since = 0; SessionWriteHoldEpoch(SessionID, since)) {
      held.emplace(FDiskDatabaseData->DiskPageManager(), since);
    }
    TVLMDiskTableReadFrame frame(*this, SessionID, true, kConstraintsLockCode,
                                 kConstraintsUnlockCode);
    TVLMTableData::CheckConstraints(Cursor, SessionID, RecordBuffer, OldRecordBuffer, IsInsert,
                                    RecordID, true);
    frame.Finish();
  }
  // The foreign keys open their master tables: outside this table's lock and frame.
  if (!SkipForeignKeys && foreignKeys) CheckForeignKeyConstraints(Cursor);
}

void TVLMDiskTableData::BeginPostHold(TVLMCursor* Cursor, bool IsInsert) {
  if (Cursor == nullptr) return;
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  if (!FConstraintManager) return;
  bool uniqueKeys = false;
  const TVLMConstraintDefs& defs = FConstraintManager->ConstraintDefs;
  for (int32_t i = 0; i < defs.GetCount() && !uniqueKeys; ++i) {
    const TVLMConstraintType type = defs.GetDef(i)->GetConstraintType();
    uniqueKeys = type == ctPK || type == ctUnique;
  }
  if (!uniqueKeys) return;
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  if (SessionInTransaction(Cursor)) {
    // The transaction keeps its hold of the table (IRW) until it ends.
    StartTableModificationIfNeeded(Cursor);
    return;
  }
  FLocks->TryToLockTableOrRaise(session, ltRW, IsInsert ? kInsertLockCode : kUpdateLockCode);
  FPostHolds.emplace_back(Cursor, session);
}

void TVLMDiskTableData::EndPostHold(TVLMCursor* Cursor) noexcept {
  TVLMTableDataLock lock(*this);
  for (auto it = FPostHolds.rbegin(); it != FPostHolds.rend(); ++it) {
    if (it->first != Cursor) continue;
    const int32_t session = it->second;
    FPostHolds.erase(std::next(it).base());
    Quietly([&] { FLocks->TryToUnlockTable(session, ltRW); });
    return;
  }
}

uint64_t TVLMDiskTableData::GetRecordCount(TVLMCursor* Cursor, bool Flag) {
  if (Flag) return TVLMTableData::GetRecordCount(Cursor, Flag);
  TVLMTableDataLock lock(*this);
  TVLMDiskTableReadFrame frame(*this, Cursor->SessionIDOr(SessionID), true, kRecordCountLockCode,
                               kRecordCountUnlockCode);
  const uint64_t count = TVLMTableData::GetRecordCount(Cursor, Flag);
  frame.Finish();
  return count;
}

void TVLMDiskTableData::SetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMTableDataLock lock(*this);
  TVLMDiskTableReadFrame frame(*this, Cursor->SessionIDOr(SessionID), !Cursor->IsViewRestricted(),
                               kSetRecNoLockCode, kSetRecNoUnlockCode);
  TVLMTableData::SetRecNo(Cursor, RecNo);
  frame.Finish();
}

int64_t TVLMDiskTableData::GetRecNo(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  TVLMDiskTableReadFrame frame(*this, Cursor->SessionIDOr(SessionID), !Cursor->IsViewRestricted(),
                               kGetRecNoLockCode, kGetRecNoUnlockCode);
  const int64_t recNo = TVLMTableData::GetRecNo(Cursor);
  frame.Finish();
  return recNo;
}

// ---- Counts and numbers ------------------------------------------------------------------------------

uint64_t TVLMDiskTableData::InternalGetRecordCount() {
  if (!FRecordManager) throw EVLMException(kRecordCountNoRecordManagerCode, ErrorLNilPointer);
  TVLMTableDataLock lock(*this);
  return static_cast<uint64_t>(std::max<int64_t>(RecordCountUnderTableLock(), 0));
}

bool TVLMDiskTableData::IsEmptyUnderTableLock() {
  if (!FRecordManager) throw EVLMException(kRecordCountNoRecordManagerCode, ErrorLNilPointer);
  return RecordCountUnderTableLock() <= 0;
}

int64_t TVLMDiskTableData::RecordCountUnderTableLock() {
  if (FReadFrames == 0 && FWrites.empty() && ReadsFromFile()) FTransactions->PrepareMap(SessionID);
  return FTransactions->RecordCount();
}

void TVLMDiskTableData::InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(kSetRecNoNoRecordManagerCode, ErrorLNilPointer);
  const TVLMRecordID id =
      RecNo < 1 ? TVLMRecordID{0xFFFFFFFF, 0}
                : DiskRecordManager()->GetRecordIDByRecNo(RecNo, Cursor->SessionIDOr(SessionID));
  if (id.PageNo == 0xFFFFFFFF)
    throw EVLMException(kSetRecNoBeyondCode, ErrorLCannotSetRecNo, RecNo, TableName);
  Cursor->FCurrentRecordID = id;
}

int64_t TVLMDiskTableData::InternalGetRecNo(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (!FRecordManager) throw EVLMException(kGetRecNoNoRecordManagerCode, ErrorLNilPointer);
  return DiskRecordManager()->GetRecNoByRecordID(Cursor->FCurrentRecordID,
                                                 Cursor->SessionIDOr(SessionID));
}

namespace {

// b: the bit length of the most records a page of the table holds.
int32_t RecordBits(const TVLMDiskRecordManager* Records) {
  return VLMBitLength(Records != nullptr ? static_cast<uint64_t>(Records->RecordsPerPage()) : 0);
}

}  // namespace

uint64_t TVLMDiskTableData::GetBitmapSize(int32_t /*SessionID*/) {
  TVLMTableDataLock lock(*this);
  TVLMDiskPageManager& pages = DiskPageManager();
  uint32_t pageCount = 0;
  {
    TVLMScopedLock<TVLMDiskPageManager> cacheLock(pages);
    pages.LoadDBHeader();
    pageCount = pages.Header().PageCount;
  }
  const int32_t b = RecordBits(DiskRecordManager());
  if (b + VLMBitLength(pageCount) + 1 > kMaxBitmapBits)
    throw EVLMException(kTableBitmapCapacityCode, ErrorLBitmapCapacity, TableName);
  return VLMBitmapSize(b, pageCount);
}

int64_t TVLMDiskTableData::GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID) {
  // b <= 16 and a page number < 2^32: the number stays below 2^48.
  return static_cast<int64_t>(VLMBitmapRecNoByRecordID(RecordID, RecordBits(DiskRecordManager())));
}

TVLMRecordID TVLMDiskTableData::GetRecordIDByBitmapRecNo(int64_t RecNo) {
  const int32_t b = RecordBits(DiskRecordManager());
  if (RecNo < 0 || (static_cast<uint64_t>(RecNo) >> b) > std::numeric_limits<uint32_t>::max())
    throw EVLMException(kTableBitmapCapacityCode, ErrorLBitmapCapacity, TableName);
  return VLMRecordIDByBitmapRecNo(static_cast<uint64_t>(RecNo), b);
}

// ---- New records, edits and cancels ------------------------------------------------------------------

void TVLMDiskTableData::RefuseWriteIfReadOnly() const {
  if (FDiskDatabaseData->DiskPageManager()->ReadOnly())
    throw EVLMException(kReadOnlyWriteCode, ErrorLDatabaseFileIsInReadOnlyMode);
}

void TVLMDiskTableData::ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session,
                                                         uint8_t* RecordBuffer, bool ApplyAutoinc) {
  if (!ApplyAutoinc) return;
  TVLMTableDataLock lock(*this);
  if (!FSequenceManager || FSequenceManager->SequenceDefs.GetCount() == 0) {
    TVLMTableData::ApplyDefaultValuesToRecordBuffer(Session, RecordBuffer, ApplyAutoinc);
    return;
  }
  RefuseWriteIfReadOnly();
  TVLMBaseSession* session = BaseSessionOf(Session);
  const int32_t sessionID = session != nullptr ? session->SessionID : 0;
  const bool inTransaction = session != nullptr && session->GetInTransaction();
  SessionID = sessionID;
  // Inside a transaction that holds the table for writing already (IRW or more: no other writer
  // of any process can draw meanwhile) the draw is part of the transaction's hold: no lock call.
  uint64_t since = 0;
  const bool held = inTransaction && SessionWriteHoldEpoch(sessionID, since);
  if (!held) FLocks->TryToLockTableOrRaise(sessionID, ltRW, kDefaultsLockCode);
  // Under the RW lock no other process commits to the table: one header look serves the draw
  // (ended before the lock goes).
  std::optional<TVLMHeaderSnapshot> snapshot;
  if (!held) snapshot.emplace(FDiskDatabaseData->DiskPageManager());
  try {
    const bool fromFile = !Exclusive() && FTransactions->TransactionCount() < 1;
    // Read unless the last look (this session's last draw or write, or a read) finds that no
    // process has committed and no page of this process has changed since: the managers hold
    // what the file holds then. Every change of the managers that the file does not hold (a
    // draw inside a transaction, a rollback, a failed draw) forgets the look.
    // The draw leaves the page map alone: a map in step before it is in step after its commit.
    bool mapInStep = false;
    if (fromFile) {
      const TVLMFileReadMemo now = TVLMFileReadMemo::Take(DiskPageManager(), sessionID);
      mapInStep = FTransactions->MapRead().Same(now);
      ReadMostUpdatedDataIfChanged(sessionID, now);
    }
    // A draw inside a transaction changes the table's sequences in memory: a change of the
    // table by the session, as a write is, so that its commit writes them (else a value drawn
    // there and stored after the commit would be drawn again).
    if (!fromFile) FMostUpdatedRead.Forget();
    if (inTransaction) {
      TVLMLocalSession* local = LocalSessionOf(session);
      if (local != nullptr && local->GetTransaction() != nullptr)
        local->GetTransaction()->StartTableModification(TableName);
      else if (FTransactions->ActiveTransactionSessionID() != sessionID)
        FTransactions->SetActiveTransaction(sessionID);
    }
    TVLMTableData::ApplyDefaultValuesToRecordBuffer(Session, RecordBuffer, ApplyAutoinc);
    if (FTransactions->TransactionCount() < 1) WriteMostUpdatedData(sessionID);
    // Seen by other processes at once, made durable by the commit of the row it is drawn for
    // (or any later sync of the file): a value a power cut takes back was in no committed row.
    if (!inTransaction && !Exclusive()) {
      ApplySession(sessionID, false, true);
      // The file holds what the managers hold now (this draw wrote it, and the RW lock kept
      // every other writer of the table out): the look taken after the commit lets the post of
      // the row skip reading it again while no one has committed and no page has changed since.
      // The draw is committed: a look that fails (the header unreadable) only costs the post
      // its read, the draw reports nothing.
      if (FTransactions->TransactionCount() < 1) {
        Quietly([&] {
          FMostUpdatedRead = TVLMFileReadMemo::Take(DiskPageManager(), sessionID);
          if (mapInStep) FTransactions->NoteMapInStep(FMostUpdatedRead);
        });
      }
    }
  } catch (...) {
    // The managers may hold a value drawn that the file does not.
    FMostUpdatedRead.Forget();
    if (!inTransaction) Quietly([&] { DiskPageManager().CancelChanges(sessionID); });
    snapshot.reset();
    if (!held) Quietly([&] { FLocks->TryToUnlockTable(sessionID, ltRW); });
    throw;
  }
  snapshot.reset();
  if (!held) FLocks->TryToUnlockTableOrRaise(sessionID, ltRW, kDefaultsUnlockCode);
}

namespace {

// The length of a text of `unit`-byte characters before its terminator, within capacity bytes.
int32_t TextBytes(const uint8_t* text, int32_t capacity, int32_t unit) {
  if (unit == 1) {
    const void* end = std::memchr(text, 0, static_cast<size_t>(std::max(capacity, 0)));
    return end == nullptr ? std::max(capacity, 0)
                          : static_cast<int32_t>(static_cast<const uint8_t*>(end) - text);
  }
  int32_t at = 0;
  while (at + unit <= capacity) {
    bool end = true;
    for (int32_t i = 0; i < unit; ++i) end = end && text[at + i] == 0;
    if (end) break;
    at += unit;
  }
  return at;
}

// Whether two record buffers hold the same values: the same null flags, the same text before
// each terminator, the same stored value named by each BLOB slot, the same bytes of every other
// field (bytes a record buffer does not use, such as those after a text's terminator, may
// differ between two reads of one record).
bool SameRecordValues(const TVLMFieldDefs& Fields, const uint8_t* A, const uint8_t* B) {
  for (int32_t i = 0; i < Fields.GetCount(); ++i) {
    const TVLMFieldDef& field = *Fields.GetDef(i);
    const bool nullA = CheckNullFlag(i, A);
    if (nullA != CheckNullFlag(i, B)) return false;
    if (nullA) continue;
    const uint8_t* a = A + field.MemoryOffset;
    const uint8_t* b = B + field.MemoryOffset;
    if (IsBLOBFieldType(field.BaseFieldType)) {
      if (LoadLE16(a + 4) != LoadLE16(b + 4) ||
          !(VLMLoadBLOBReference(a) == VLMLoadBLOBReference(b)))
        return false;
      continue;
    }
    int32_t size = field.MemoryDataSize;
    const bool wide = IsWideStringFieldType(field.BaseFieldType);
    if (wide || IsStringFieldType(field.BaseFieldType)) {
      size = TextBytes(a, field.MemoryDataSize, wide ? 2 : 1);
      if (size != TextBytes(b, field.MemoryDataSize, wide ? 2 : 1)) return false;
    }
    if (std::memcmp(a, b, static_cast<size_t>(size)) != 0) return false;
  }
  return true;
}

// Whether the session holds its record lock on the table, on RecordID.
bool HoldsRecordLock(TVLMDiskDatabaseData& Database, const std::string& TableName,
                     int32_t Session, const TVLMRecordID& RecordID) {
  TVLMTableLocksManager* locks = Database.TableLocksManager();
  if (locks == nullptr) return false;
  const TVLMSessionLockItem* entry = locks->FindSessionItem(TableName, Session);
  return entry != nullptr && entry->LockInfo.RecordLocked &&
         entry->LockInfo.LockedRecordID == RecordID;
}

// The record the session has locked on the table, or nothing.
bool HeldRecordLock(TVLMDiskDatabaseData& Database, const std::string& TableName, int32_t Session,
                    TVLMRecordID& RecordID) {
  TVLMTableLocksManager* locks = Database.TableLocksManager();
  if (locks == nullptr) return false;
  const TVLMSessionLockItem* entry = locks->FindSessionItem(TableName, Session);
  if (entry == nullptr || !entry->LockInfo.RecordLocked) return false;
  RecordID = entry->LockInfo.LockedRecordID;
  return true;
}

}  // namespace

void TVLMDiskTableData::EditRecord(TVLMCursor* Cursor) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  const TVLMRecordID target = Cursor->FCurrentRecordID;
  FLocks->SetRecordLockTarget(target);
  if (!SessionInTransaction(Cursor)) {
    // A probe: no other session holds a lock that would refuse the write.
    FLocks->TryToLockTableOrRaise(session, ltIRW, kEditProbeLockCode);
    FLocks->TryToUnlockTableOrRaise(session, ltIRW, kEditProbeUnlockCode);
  }
  MoveRecordLock(session, target, kEditRecordLockCode);
  bool asRead = false;
  try {
    asRead = StoredRecordAsRead(Cursor, session, true);
  } catch (...) {
    // No edit began: its record lock goes.
    Quietly([&] { ReleaseRecordLock(session, kCancelRecordUnlockCode); });
    throw;
  }
  if (!asRead) ReleaseRecordLock(session, kCancelRecordUnlockCode);
}

namespace {

// Raised by a delete's BeginRecordWrite when the record changed since the cursor read it (the
// cursor's status says how); DeleteRecord answers false for it once the write's frame ended.
struct TRecordChangedSinceRead {};

}  // namespace

bool TVLMDiskTableData::DeleteRecord(TVLMCursor* Cursor) {
  try {
    return TVLMTableData::DeleteRecord(Cursor);
  } catch (const TRecordChangedSinceRead&) {
    return false;
  }
}

bool TVLMDiskTableData::StoredRecordAsRead(TVLMCursor* Cursor, int32_t Session, bool ForEdit) {
  const uint8_t* read = Cursor->FCurrentRecordBuffer;
  if (read == nullptr || !FRecordManager) return true;
  std::vector<uint8_t> stored(static_cast<size_t>(FRecordManager->RecordSize()), 0);
  bool found = false;
  bool same = false;
  bool ownWrite = false;
  {
    TVLMDiskTableReadFrame frame(*this, Session, true, kGetRecordLockCode, kGetRecordUnlockCode);
    found = ReadStoredRecord(Cursor, Session, stored.data());
    same = found && SameRecordValues(*FieldDefs(), stored.data(), read);
    // Changed (or removed) by this process's own last write to it: another cursor of the
    // process, whose outcome stays what every engine gives (a changed record is written over, a
    // deleted one refused when the write comes).
    ownWrite = !same &&
               DiskRecordManager()->StoredRowWrittenHere(Session, Cursor->FCurrentRecordID, found);
    frame.Finish();
  }
  if (ownWrite || same) return true;
  Cursor->FStatusCode = found ? kVLMStatusRecordModified : kVLMStatusRecordDeleted;
  Cursor->FStatusMessage = ForEdit
                               ? (found ? ErrorLUpdateRecordModified : ErrorLUpdateRecordDeleted)
                               : (found ? ErrorLDeleteRecordModified : ErrorLDeleteRecordDeleted);
  return false;
}

void TVLMDiskTableData::MoveRecordLock(int32_t Session, const TVLMRecordID& Target, int32_t Code,
                                       bool WriteStep) {
  FLocks->SetRecordLockTarget(Target);
  if (HoldsRecordLock(*FDiskDatabaseData, TableName, Session, Target)) return;
  // An edit of another record ends the session's edit of the one before.
  TVLMRecordID held{0, 0};
  if (HeldRecordLock(*FDiskDatabaseData, TableName, Session, held)) {
    FLocks->SetRecordLockTarget(held);
    FLocks->UnlockRecordU(Session);
    FLocks->SetRecordLockTarget(Target);
  }
  if (!(WriteStep ? FLocks->TryToLockRecordUForWriteStep(Session) : FLocks->TryToLockRecordU(Session)))
    throw EVLMException(Code, ErrorLCannotLockRecord, VLMLockTypeName(ltU), TableName,
                        static_cast<int64_t>(Target.PageNo),
                        static_cast<int64_t>(Target.PageItemNo));
}

void TVLMDiskTableData::ReleaseRecordLock(int32_t Session, int32_t Code) {
  TVLMRecordID held{0, 0};
  if (!HeldRecordLock(*FDiskDatabaseData, TableName, Session, held)) return;
  FLocks->SetRecordLockTarget(held);
  if (!FLocks->UnlockRecordU(Session))
    throw EVLMException(Code, ErrorLCannotUnlockRecord, VLMLockTypeName(ltU), TableName,
                        static_cast<int64_t>(held.PageNo), static_cast<int64_t>(held.PageItemNo));
}

void TVLMDiskTableData::CancelRecord(TVLMCursor* Cursor, bool Flag) {
  TVLMTableDataLock lock(*this);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  TVLMTableData::CancelRecord(Cursor, Flag);
  if (!Flag) ReleaseRecordLock(session, kCancelRecordUnlockCode);
}

// ---- The write hooks -----------------------------------------------------------------------------------

void TVLMDiskTableData::StartTableModificationIfNeeded(TVLMCursor* Cursor) {
  const int32_t session = WriteSession(Cursor);
  TVLMLocalSession* local = LocalSessionOf(Cursor->FSession);
  if (local != nullptr && local->GetTransaction() != nullptr) {
    // The session's first change of this table takes its IRW lock (the commit turns it into RW),
    // also when the transaction is active here already through the first change of another of
    // its tables: without it another process could write the table meanwhile and its commit
    // would overwrite this one's.
    local->GetTransaction()->StartTableModification(TableName);
    return;
  }
  if (FTransactions->ActiveTransactionSessionID() == session) return;
  FTransactions->SetActiveTransaction(session);
}

void TVLMDiskTableData::BeginRecordWrite(TVLMCursor* Cursor, TVLMRecordWriteKind Kind) {
  if (Kind == TVLMRecordWriteKind::Insert && InInsertRun(Cursor)) return;
  RefuseWriteIfReadOnly();
  // Outside every transaction the looks of the last read, draw or write of the page map and the
  // most-updated data are kept for the map's preparation and the refresh below (nothing changes
  // the map or the managers before them); the write forgets them when it changes them
  // (KeepMapChanges, WriteMostUpdatedData) and at its end.
  if (SessionInTransaction(Cursor) || FTransactions->TransactionCount() >= 1)
    ForgetFileReads();
  else
    FUnlockedBasis.Valid = false;
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  TWriteState state;
  state.Kind = Kind;
  state.InTransaction = SessionInTransaction(Cursor);
  state.Cursor = Cursor;
  state.CursorBuffer = Cursor->FCurrentRecordBuffer;
  if (Kind != TVLMRecordWriteKind::Delete) state.Buffer = Cursor->FCurrentRecordBuffer;
  if (!state.InTransaction) {
    const int32_t code = Kind == TVLMRecordWriteKind::Insert   ? kInsertLockCode
                         : Kind == TVLMRecordWriteKind::Update ? kUpdateLockCode
                                                               : kDeleteLockCode;
    FLocks->TryToLockTableOrRaise(session, ltRW, code);
    state.LockedRW = true;
  }
  FWrites.push_back(std::move(state));
  TWriteState& top = FWrites.back();
  try {
    if (top.InTransaction) StartTableModificationIfNeeded(Cursor);
    // The table is held for writing from the start of the session's hold (a transaction's, a
    // post's taken before its constraint checks, else this write's own lock just taken): every
    // header look since then serves, such as the constraint check's under the same post hold.
    const size_t depth = FWrites.size() - 1;
    while (FSnapshotSlots.size() <= depth)
      FSnapshotSlots.push_back(std::make_unique<std::optional<TVLMHeaderSnapshot>>());
    std::optional<TVLMHeaderSnapshot>& slot = *FSnapshotSlots[depth];
    if (uint64_t since = 0; SessionWriteHoldEpoch(session, since))
      top.Snapshot.Emplace(slot, FDiskDatabaseData->DiskPageManager(), since);
    else
      top.Snapshot.Emplace(slot, FDiskDatabaseData->DiskPageManager());
    FTransactions->PrepareMap(session);
    // The index roots another process made meanwhile are the ones to write into.
    top.MostUpdatedChecked = RefreshMostUpdatedData(session);
    // The table is held for writing from here on: the record manager may keep what it reads.
    if (TVLMDiskRecordManager* records = DiskRecordManager()) records->SetWriteReadMemo(true);
    if (FIndexManager) top.Roots.Take(FIndexManager->IndexDefs());
    // Put back by a cancel outside a transaction only (inside one the skeleton's undo keeps the
    // map in step).
    if (!top.InTransaction) top.Map = DiskRecordManager()->SaveState();
    top.CachedRecordCount = FTransactions->CachedRecordCount();
    if (Kind == TVLMRecordWriteKind::Delete) {
      const TVLMRecordID target = Cursor->FCurrentRecordID;
      // Inside a transaction the delete's lock lasts this step only, while the transaction
      // holds the table for writing (its IRW lock taken above): no byte of the lock file.
      MoveRecordLock(session, target, kDeleteRecordLockCode, top.InTransaction);
      top.LockedRecord = true;
      top.Record = target;
      // Under the record's lock: the record the cursor read must be the one stored.
      if (!StoredRecordAsRead(Cursor, session, false)) throw TRecordChangedSinceRead{};
    }
    top.Begun = true;
  } catch (...) {
    EndRecordWrite(Cursor, Kind, false);
    throw;
  }
}

bool TVLMDiskTableData::BeginInsertRun(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (Cursor == nullptr || FInsertRun != nullptr || !FWrites.empty() ||
      !SessionInTransaction(Cursor) || !Exclusive())
    return false;
  BeginRecordWrite(Cursor, TVLMRecordWriteKind::Insert);
  FInsertRun = Cursor;
  if (TVLMDiskRecordManager* records = DiskRecordManager()) records->SetFilling(true);
  return true;
}

void TVLMDiskTableData::EndInsertRun(TVLMCursor* Cursor, bool Completed) {
  TVLMTableDataLock lock(*this);
  if (!InInsertRun(Cursor)) return;
  FInsertRun = nullptr;
  // The filled pages' counts go into the page maps here: a failure ends the write as failed.
  try {
    if (TVLMDiskRecordManager* records = DiskRecordManager()) records->SetFilling(false);
  } catch (...) {
    EndRecordWrite(Cursor, TVLMRecordWriteKind::Insert, false);
    throw;
  }
  EndRecordWrite(Cursor, TVLMRecordWriteKind::Insert, Completed);
}

void TVLMDiskTableData::EndRecordWrite(TVLMCursor* Cursor, TVLMRecordWriteKind Kind,
                                       bool Completed) {
  if (Kind == TVLMRecordWriteKind::Insert && InInsertRun(Cursor)) return;
  // The look a completed write took after its commit outlives it, as the memo of each read it
  // stood for while nothing forgot it since.
  TVLMFileReadMemo mostUpdated;
  TVLMFileReadMemo map;
  if (Completed && !FWrites.empty() && FWrites.back().Applied) {
    const TVLMFileReadMemo& after = FWrites.back().After;
    if (after.Same(FMostUpdatedRead)) mostUpdated = after;
    if (after.Same(FTransactions->MapRead())) map = after;
  }
  ForgetFileReads();
  if (mostUpdated.Valid) FMostUpdatedRead = mostUpdated;
  if (map.Valid) FTransactions->NoteMapInStep(map);
  // Before the table's locks go (an outer write of a foreign-key action's reads again).
  if (TVLMDiskRecordManager* records = DiskRecordManager()) records->SetWriteReadMemo(false);
  if (FWrites.empty()) return;
  // A write outside a transaction that stopped before its changes were applied or cancelled
  // (the record manager's store step failed part way: a page it could not take, a value stored
  // before the row's page was refused) leaves the pages it changed pending in the session's
  // cache: they are cancelled here, under the table's lock, or the session's next commit would
  // write them (a stored value no row references, a row half changed).
  if (TWriteState& top = FWrites.back();
      !Completed && top.Begun && !top.InTransaction && !top.Applied && !top.Cancelled)
    CancelRecordWriteChanges(WriteSession(Cursor), top.Roots);
  TWriteState state = std::move(FWrites.back());
  FWrites.pop_back();
  state.Snapshot.reset();  // before the table's lock goes
  const int32_t session = WriteSession(Cursor);
  std::exception_ptr failure;
  auto step = [&](auto&& body) {
    try {
      body();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  // An update ends the edit that locked its record; a delete releases the lock it took.
  const bool releaseRecord = (Kind == TVLMRecordWriteKind::Update && state.Applied) ||
                             (Kind == TVLMRecordWriteKind::Delete && state.LockedRecord);
  if (releaseRecord) {
    step([&] {
      ReleaseRecordLock(session, Kind == TVLMRecordWriteKind::Update ? kUpdateRecordUnlockCode
                                                                     : kDeleteRecordUnlockCode);
    });
  }
  if (state.LockedRW) {
    const int32_t code = Kind == TVLMRecordWriteKind::Insert   ? kInsertUnlockCode
                         : Kind == TVLMRecordWriteKind::Update ? kUpdateUnlockCode
                                                               : kDeleteUnlockCode;
    step([&] { FLocks->TryToUnlockTableOrRaise(session, ltRW, code); });
  }
  if (failure && Completed) std::rethrow_exception(failure);
}

void TVLMDiskTableData::ApplyRecordWriteChanges(int32_t SessionID) {
  if (FWrites.empty()) {
    TVLMTableData::ApplyRecordWriteChanges(SessionID);
    return;
  }
  TWriteState& state = FWrites.back();
  try {
    FTransactions->KeepMapChanges(SessionID);
    // In step when the write began, and still looked at (nothing forgot the look since).
    const bool inStep = state.MostUpdatedChecked && FMostUpdatedRead.Valid;
    const bool sequencesMoved = AdvanceSequencesToRecord(state.Buffer, SessionID);
    bool wrote = false;
    if (FTransactions->TransactionCount() < 1 &&
        (sequencesMoved || !VLMIndexRootsAre(FIndexManager.get(), state.Roots))) {
      WriteMostUpdatedData(SessionID);
      wrote = true;
    }
    if (Exclusive()) {
      const int64_t delta = state.Kind == TVLMRecordWriteKind::Insert   ? 1
                            : state.Kind == TVLMRecordWriteKind::Delete ? -1
                                                                        : 0;
      FTransactions->SetCachedRecordCount(FTransactions->CachedRecordCount() + delta);
    }
    if (!state.InTransaction) ApplySession(SessionID);
    // The map in memory is what the file holds now (KeepMapChanges wrote it), and so are the
    // managers when they held what the file held as the write began, or this write wrote them.
    // The look is taken under the write's header snapshot (the commit's own header), still under
    // the RW lock; a look that fails only costs the next operation its reads.
    if (!state.InTransaction && !Exclusive() && FTransactions->TransactionCount() < 1) {
      Quietly([&] {
        state.After = TVLMFileReadMemo::Take(DiskPageManager(), SessionID);
        FTransactions->NoteMapInStep(state.After);
        if (wrote || inStep) FMostUpdatedRead = state.After;
      });
    }
  } catch (...) {
    CancelRecordWriteChanges(SessionID, state.Roots);
    throw;
  }
  state.Applied = true;
}

void TVLMDiskTableData::CancelRecordWriteChanges(int32_t SessionID,
                                                 const TVLMIndexRoots& Roots) noexcept {
  ForgetFileReads();
  TWriteState* state = FWrites.empty() ? nullptr : &FWrites.back();
  if (state == nullptr || !state->InTransaction) {
    TVLMTableData::CancelRecordWriteChanges(SessionID, Roots);
    if (state == nullptr) return;
    state->Cancelled = true;
    // Kept file data of the cancelled writes is gone with the pages.
    FMostUpdatedFile->File().Unload();
    if (TVLMDiskRecordManager* records = DiskRecordManager()) {
      records->UnloadTablePFSMapFile();
      Quietly([&] {
        if (state->Map) records->RestoreState(state->Map.get());
      });
    }
    FTransactions->SetCachedRecordCount(state->CachedRecordCount);
    return;
  }
  // Inside a transaction the session's pending pages are its earlier changes too: they stay,
  // and the record manager's own undo (the skeleton's) keeps the map in step.
  RestoreIndexRoots(Roots);
}

void TVLMDiskTableData::UndoAddedRecord(const TVLMRecordID& RecordID, int32_t SessionID) {
  // A record whose page changes were cancelled is gone already.
  if (!FWrites.empty() && FWrites.back().Cancelled) return;
  TVLMTableData::UndoAddedRecord(RecordID, SessionID);
}

void TVLMDiskTableData::ReleaseDeletedRecordBLOBValues(TVLMCursor* Cursor,
                                                       std::vector<uint8_t>& /*Stored*/) {
  // The record manager deleted the stored values; the cursor's buffer releases the blocks it
  // owns and refers to none of the deleted values.
  uint8_t* buffer = Cursor->FCurrentRecordBuffer;
  const TVLMFieldDefs* fields = FieldDefs();
  if (!HasBLOBFields || buffer == nullptr || fields == nullptr) return;
  for (int32_t i = 0; i < fields->GetCount(); ++i) {
    const TVLMFieldDef& field = *fields->GetDef(i);
    if (!IsBLOBFieldType(field.BaseFieldType) || CheckNullFlag(i, buffer)) continue;
    if (IsBLOBModified(buffer, field)) {
      Quietly([&] {
        BLOBValues().Release(LoadLE32(buffer + field.MemoryOffset + kVLMBLOBSlotHandleOffset),
                             kBLOBClearNilCode);
      });
    }
    StoreLE32(buffer + field.MemoryOffset + kVLMBLOBSlotHandleOffset, 0);
    SetNullFlag(true, i, buffer);
  }
}

// ---- Visible records --------------------------------------------------------------------------------

void TVLMDiskTableData::BulkRecordWrite(
    TVLMCursor* Cursor, int32_t LockCode, int32_t UnlockCode,
    const std::function<void(TVLMTableDataLock&, int32_t)>& Body) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  const bool inTransaction = SessionInTransaction(Cursor);
  if (!inTransaction)
    FLocks->TryToLockTableOrRaise(session, ltRW, LockCode);
  else
    StartTableModificationIfNeeded(Cursor);
  bool readLocked = false;
  TVLMIndexRoots roots;
  try {
    LockTableForRead(session);
    readLocked = true;
    FTransactions->PrepareMap(session);
    roots = IndexRoots();
    Body(lock, session);
    FTransactions->KeepMapChanges(session);
    if (FTransactions->TransactionCount() < 1 && !VLMIndexRootsAre(FIndexManager.get(), roots))
      WriteMostUpdatedData(session);
    if (!inTransaction) ApplySession(session);
    if (Exclusive()) FTransactions->SetCachedRecordCount(FRecordManager->GetRecordCount());
  } catch (...) {
    lock.Enter();
    ForgetFileReads();
    if (!inTransaction) {
      TVLMTableData::CancelRecordWriteChanges(session, roots);
      FMostUpdatedFile->File().Unload();
      DiskRecordManager()->UnloadTablePFSMapFile();
      Quietly([&] { FTransactions->ReadTablePFSMapFile(session); });
      if (Exclusive())
        FTransactions->SetCachedRecordCount(FRecordManager->GetRecordCount());
    }
    if (readLocked) Quietly([&] { UnlockTableForRead(session); });
    if (!inTransaction) Quietly([&] { FLocks->TryToUnlockTable(session, ltRW); });
    throw;
  }
  UnlockTableForRead(session);
  if (!inTransaction) FLocks->TryToUnlockTableOrRaise(session, ltRW, UnlockCode);
}

void TVLMDiskTableData::DeleteVisibleRecords(TVLMCursor* Cursor) {
  if (!FRecordManager) throw EVLMException(kDeleteVisibleNoRecordManagerCode, ErrorLNilPointer);
  BulkRecordWrite(Cursor, kDeleteVisibleLockCode, kDeleteVisibleUnlockCode,
                  [&](TVLMTableDataLock& lock, int32_t session) {
                    // What the cursor sees, as the core decides it (TVLMVisibleRecords).
                    TVLMVisibleRecords visible(*this);
                    const TVLMVisibleRecords::TBulkDelete how =
                        visible.PlanBulkDelete(Cursor, kVisibleCountAboveRecordsCode);
                    if (how == TVLMVisibleRecords::TBulkDelete::WholeTable) {
                      FRecordManager->Empty(session);
                      EmptyAllIndexes(session);
                      visible.ClearCursorBitmap(Cursor);
                    } else if (how == TVLMVisibleRecords::TBulkDelete::OneByOne) {
                      lock.Leave();  // the foreign-key actions reach other tables
                      TVLMTableData::DeleteVisibleRecords(Cursor);
                      lock.Enter();
                    }
                    Cursor->SetPosition(true, false);
                  });
}

void TVLMDiskTableData::UpdateVisibleRecords(TVLMCursor* Cursor,
                                             const std::vector<std::string>& FieldNames,
                                             const std::vector<TVLMVariant>& Values, bool Flag) {
  if (!FRecordManager) throw EVLMException(kUpdateVisibleNoRecordManagerCode, ErrorLNilPointer);
  BulkRecordWrite(Cursor, kUpdateVisibleLockCode, kUpdateVisibleUnlockCode,
                  [&](TVLMTableDataLock& lock, int32_t) {
                    // The base takes the lock record by record, leaving it for foreign-key
                    // actions.
                    lock.Leave();
                    TVLMTableData::UpdateVisibleRecords(Cursor, FieldNames, Values, Flag);
                    lock.Enter();
                  });
}

// ---- BLOB streams ------------------------------------------------------------------------------------

const TVLMFieldDef* TVLMDiskTableData::StoredBLOBField(TVLMCursor* Cursor, int32_t FieldNo) {
  const uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  const TVLMFieldDefs* fields = FieldDefs();
  // No definition list overrides GetCount: the base's, without the virtual call.
  if (buffer == nullptr || fields == nullptr || FieldNo < 0 ||
      FieldNo >= fields->TVLMMetaObjectDefs::GetCount() || CheckNullFlag(FieldNo, buffer) ||
      IsBLOBModified(buffer, *fields->GetDef(FieldNo)))
    return nullptr;
  return fields->GetDef(FieldNo);
}

TVLMDiskTableData::TReadVersion TVLMDiskTableData::CurrentReadVersion() {
  TVLMDiskPageManager* pages = FDiskDatabaseData->DiskPageManager();
  TReadVersion version;
  // Outside the file's reads (a transaction, read locks, an exclusive table) the counter is not
  // looked at: the stamp alone, which a new counter seen moves too.
  version.FromFile = ReadsFromFile();
  if (version.FromFile) version.State = pages->GetState();
  version.Stamp = pages->ChangeStamp();
  return version;
}

namespace {

// Lists the BLOB fields of `fields` (count definitions) in `known` (a TBLOBSlotFields). Out of
// line: it runs when the definitions change only, and inline its registers were saved on every
// hash.
template <typename TKnown>
[[gnu::noinline]] void ListBLOBSlots(TKnown& known, const TVLMFieldDefs* fields, int32_t count) {
  known.Slots.clear();
  for (int32_t i = 0; i < count; ++i)
    if (IsBLOBFieldType(fields->GetDef(i)->BaseFieldType))
      known.Slots.push_back(typename decltype(known.Slots)::value_type{
          fields->GetDef(i)->MemoryOffset, i / 8, static_cast<uint8_t>(1u << (i % 8))});
  known.Fields = fields;
  known.Count = count;
}

}  // namespace

uint64_t TVLMDiskTableData::BLOBSlotsHash(const uint8_t* Buffer) {
  // The definitions as FieldDefs gives them, read in place: the hash runs on every record read
  // and every BLOB read of a table with BLOB fields.
  const TVLMBaseFieldManager* manager = FieldManager();
  const TVLMFieldDefs* fields = manager != nullptr ? &manager->FieldDefs : nullptr;
  TBLOBSlotFields& known = FBLOBSlotFields;
  const int32_t count = fields != nullptr ? fields->TVLMMetaObjectDefs::GetCount() : 0;
  if (known.Fields != fields || known.Count != count) ListBLOBSlots(known, fields, count);
  // The slot's 8 bytes and the field's null flag (a null field's slot bytes are left as they
  // were).
  uint64_t hash = 14695981039346656037ULL;
  for (const TBLOBSlotFields::TSlot& entry : known.Slots) {
    uint64_t slot = 0;
    std::memcpy(&slot, Buffer + entry.Offset, sizeof slot);
    hash = (hash ^ slot) * 1099511628211ULL;
    const bool null = (Buffer[entry.NullByte] & entry.NullMask) != 0;
    hash = (hash ^ static_cast<uint64_t>(null)) * 1099511628211ULL;
  }
  return hash;
}

void TVLMDiskTableData::NoteBufferRead(TVLMCursor* Cursor, const TReadVersion& Version) {
  const uint8_t* buffer = Cursor->FCurrentRecordBuffer;
  if (buffer == nullptr) return;
  TBufferRead* entry = FindBufferRead(buffer);
  if (entry == nullptr) {
    FLastBufferRead = FNextBufferRead;
    FNextBufferRead = (FNextBufferRead + 1) % kBufferReadsKept;
    entry = &FBufferReads[FLastBufferRead];
  }
  *entry = TBufferRead{buffer, Cursor->FCurrentRecordID, BLOBSlotsHash(buffer), Version};
}

TVLMDiskTableData::TBufferRead* TVLMDiskTableData::FindBufferRead(const uint8_t* Buffer) {
  // A scan reads into one buffer: the one noted last first.
  if (FBufferReads[FLastBufferRead].Buffer == Buffer) return &FBufferReads[FLastBufferRead];
  for (size_t i = 0; i < kBufferReadsKept; ++i)
    if (FBufferReads[i].Buffer == Buffer) {
      FLastBufferRead = i;
      return &FBufferReads[i];
    }
  return nullptr;
}

void TVLMDiskTableData::CheckBLOBRowAsRead(TVLMCursor* Cursor, int32_t Session, int32_t FieldNo,
                                           const TVLMFieldDef& Field) {
  const uint8_t* buffer = Cursor->FCurrentRecordBuffer;
  const TBufferRead* read = FindBufferRead(buffer);
  if (read != nullptr && read->Slots != BLOBSlotsHash(buffer)) read = nullptr;
  if (read != nullptr && read->Version == CurrentReadVersion()) return;
  // The row the buffer was read from; a buffer changed since holds the cursor's current record.
  const TVLMRecordID rowID = read != nullptr ? read->RecordID : Cursor->FCurrentRecordID;
  // The row read again and compared, out of line: most checks end above, and inline this part's
  // frame was set up for every one of them.
  const auto compareWithStored = [&]() __attribute__((noinline)) {
    std::vector<uint8_t>& stored = FBLOBRowCheck;
    stored.assign(static_cast<size_t>(FRecordManager->RecordSize()), 0);
    TVLMNavigationInfo info;
    info.SessionID = Session;
    info.GetRecordMode = grmCurrent;
    info.RecordID = rowID;
    info.RecordBuffer = stored.data();
    FRecordManager->GetRecordBuffer(info);
    const bool found = info.GetRecordResult == grrOK;
    bool same = found && !CheckNullFlag(FieldNo, stored.data()) &&
                VLMLoadBLOBReference(stored.data() + Field.MemoryOffset) ==
                    VLMLoadBLOBReference(buffer + Field.MemoryOffset);
    if (same && !HoldsRecordLock(*FDiskDatabaseData, TableName, Session, rowID))
      same = SameRecordValues(*FieldDefs(), stored.data(), buffer);
    if (same) return;
    if (found) throw EVLMException(kBLOBRowModifiedCode, ErrorLUpdateRecordModified);
    throw EVLMException(kBLOBRowDeletedCode, ErrorLDiskRecordIsDeleted, TableName,
                        static_cast<int64_t>(rowID.PageNo), int32_t{rowID.PageItemNo});
  };
  compareWithStored();
}

TVLMBLOBDescriptor TVLMDiskTableData::ReadStoredBLOB(TVLMCursor* Cursor, int32_t FieldNo,
                                                     const TVLMFieldDef& Field) {
  if (Field.BLOBBlockSize == 0)
    throw EVLMException(kBLOBZeroBlockSizeCode, ErrorLZeroBlockSizeIsNotAllowed);
  const int32_t session = Cursor->SessionIDOr(SessionID);
  SessionID = session;
  TVLMDiskRecordManager* records = DiskRecordManager();
  if (records == nullptr) throw EVLMException(kBLOBNoDataCode, ErrorLNilPointer);
  const uint8_t* buffer = Cursor->FCurrentRecordBuffer;
  // The stored value as a value block: its 12-byte header (the descriptor's tag and data size),
  // then the stored bytes.
  std::vector<uint8_t>& block = FBLOBReadBlock;
  const auto readValue = [&] {
    CheckBLOBRowAsRead(Cursor, session, FieldNo, Field);
    const TVLMRecordID stored = VLMLoadBLOBReference(buffer + Field.MemoryOffset);
    const TVLMPartialTemporaryBLOBDescriptor value =
        records->ReadBLOBValue(session, stored, block, kVLMBLOBBlockDataOffset);
    StoreLE32(block.data(), value.BlobTag);
    StoreLEInt64(block.data() + 4, value.DataSize);
    FBLOBReadSize = kVLMBLOBBlockDataOffset + static_cast<size_t>(value.CompressedSize);
  };
  // First without a lock (see "Reads without a lock"), as GetRecordBuffer reads.
  if (!ReadWithoutLock(Cursor, session, readValue)) {
    // The S lock as a read frame takes it: not inside a transaction, under a read lock or on an
    // exclusive table (they hold the table already), nor while the session holds the table for
    // writing; one header look serves the read.
    std::optional<TVLMHeaderSnapshot> snapshot;
    bool locked = ReadsFromFile();
    uint64_t since = 0;
    if (locked && WriteHoldEpoch(*FDiskDatabaseData, TableName, session, since)) {
      locked = false;
      snapshot.emplace(FDiskDatabaseData->DiskPageManager(), since);
    } else if (locked) {
      FLocks->TryToLockTableOrRaise(session, ltS, kBLOBLockCode);
      snapshot.emplace(FDiskDatabaseData->DiskPageManager());
    } else {
      BeginReadLockSnapshot(snapshot);
    }
    try {
      readValue();
    } catch (...) {
      snapshot.reset();
      if (locked) Quietly([&] { FLocks->TryToUnlockTable(session, ltS); });
      throw;
    }
    snapshot.reset();
    if (locked) FLocks->TryToUnlockTableOrRaise(session, ltS, kBLOBUnlockCode);
  }
  const TVLMBLOBBlock view{block.data(), static_cast<uint32_t>(FBLOBReadSize)};
  return VLMStoredBLOBDescriptor(Field, view, kBLOBNoDataCode);
}

bool TVLMDiskTableData::StoredBLOBIsItsBytes(const TVLMBLOBDescriptor& Descriptor) const {
  // A stored size beyond the bytes takes the general way, which refuses it; so does a value too
  // big to keep in memory.
  const size_t dataSize = FBLOBReadSize - static_cast<size_t>(kVLMBLOBBlockDataOffset);
  return Descriptor.CompressionAlgorithm == acaNone &&
         dataSize <= static_cast<size_t>(VLMTemporaryStreamMemoryLimit) &&
         Descriptor.StartPosition == 0 && Descriptor.UncompressedSize >= 0 &&
         static_cast<uint64_t>(Descriptor.UncompressedSize) <= dataSize;
}

TVLMLocalBLOBStream* TVLMDiskTableData::StreamOverStoredBLOB(TVLMCursor* Cursor, int32_t FieldNo,
                                                             const TVLMBLOBDescriptor& Descriptor,
                                                             TVLMBLOBOpenMode OpenMode) {
  const std::vector<uint8_t>& block = FBLOBReadBlock;
  const size_t dataSize = FBLOBReadSize - static_cast<size_t>(kVLMBLOBBlockDataOffset);
  // A stream that only reads never grows: a value that fits the temporary stream's memory is
  // held in a memory stream of its own (what the temporary stream would hold it in).
  std::unique_ptr<TVLMStream> raw;
  if (OpenMode == bomRead && dataSize <= static_cast<size_t>(VLMTemporaryStreamMemoryLimit))
    raw = std::make_unique<TVLMMemoryStream>();
  else
    raw = std::make_unique<TVLMTemporaryStream>();
  if (dataSize > 0)
    SaveDataToStream(block.data() + kVLMBLOBBlockDataOffset, CheckedNarrow<int32_t>(dataSize), *raw,
                     kBLOBNoDataCode);
  raw->Seek(int64_t{0}, soBeginning);
  auto stream = std::make_unique<TVLMCompressedBLOBStream>(*raw, Descriptor, false, false);
  return new TVLMLocalBLOBStream(std::move(stream), Cursor, OpenMode, FieldNo, std::move(raw));
}

TVLMLocalBLOBStream* TVLMDiskTableData::InternalCreateBlobStream(TVLMCursor* Cursor,
                                                                 bool FromRecordBuffer,
                                                                 int32_t FieldNo,
                                                                 TVLMBLOBOpenMode OpenMode) {
  TVLMTableDataLock lock(*this);
  const TVLMFieldDef* field = FromRecordBuffer ? StoredBLOBField(Cursor, FieldNo) : nullptr;
  if (field == nullptr)
    return TVLMTableData::InternalCreateBlobStream(Cursor, FromRecordBuffer, FieldNo, OpenMode);
  // The slot refers to the stored value: a stream that replaces it starts empty.
  if (OpenMode == bomWrite)
    return TVLMTableData::InternalCreateBlobStream(Cursor, false, FieldNo, OpenMode);
  const TVLMBLOBDescriptor descriptor = ReadStoredBLOB(Cursor, FieldNo, *field);
  // A value stored as it is, read only: the stream holds its bytes (what a pass-through stream
  // over a copy of them would read).
  if (OpenMode == bomRead && StoredBLOBIsItsBytes(descriptor))
    return new TVLMLocalBLOBStream(Cursor, FieldNo, FBLOBReadBlock.data() + kVLMBLOBBlockDataOffset,
                                   static_cast<int32_t>(descriptor.UncompressedSize));
  return StreamOverStoredBLOB(Cursor, FieldNo, descriptor, OpenMode);
}

int64_t TVLMDiskTableData::InternalReadBLOB(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* Buffer,
                                            int64_t Capacity) {
  TVLMTableDataLock lock(*this);
  const TVLMFieldDef* field = StoredBLOBField(Cursor, FieldNo);
  if (field == nullptr) return TVLMTableData::InternalReadBLOB(Cursor, FieldNo, Buffer, Capacity);
  const TVLMBLOBDescriptor descriptor = ReadStoredBLOB(Cursor, FieldNo, *field);
  if (!StoredBLOBIsItsBytes(descriptor)) {
    const std::unique_ptr<TVLMLocalBLOBStream> stream(
        StreamOverStoredBLOB(Cursor, FieldNo, descriptor, bomRead));
    return ReadStreamInto(*stream, Buffer, Capacity);
  }
  // The value's bytes as they are stored: copied straight from the block read.
  const int64_t size = descriptor.UncompressedSize;
  const int64_t n = std::min(size, std::max<int64_t>(Capacity, 0));
  if (n > 0)
    std::memcpy(Buffer, FBLOBReadBlock.data() + kVLMBLOBBlockDataOffset, static_cast<size_t>(n));
  return size;
}

void TVLMDiskTableData::ClearBLOBFieldInRecordBuffer(uint8_t* Buffer, int32_t FieldNo) {
  TVLMTableDataLock lock(*this);
  if (!HasBLOBFields || Buffer == nullptr) return;
  const TVLMFieldDefs* fields = FieldDefs();
  if (fields == nullptr || FieldNo < 0 || FieldNo >= fields->GetCount()) throw ERangeError();
  const TVLMFieldDef& field = *fields->GetDef(FieldNo);
  if (!IsBLOBFieldType(field.BaseFieldType) || CheckNullFlag(FieldNo, Buffer)) return;
  if (IsBLOBModified(Buffer, field)) {
    const uint32_t handle = LoadLE32(Buffer + field.MemoryOffset + kVLMBLOBSlotHandleOffset);
    if (handle == 0) throw EVLMException(kBLOBClearNilCode, ErrorLNilPointer);
    BLOBValues().Release(handle, kBLOBClearNilCode);
  }
  StoreLE32(Buffer + field.MemoryOffset + kVLMBLOBSlotHandleOffset, 0);
  SetNullFlag(true, FieldNo, Buffer);
}

// ---- Last autoincrement values -------------------------------------------------------------------------

int64_t TVLMDiskTableData::LastAutoincValue(int32_t FieldNo, TVLMBaseSession* Session) {
  TVLMTableDataLock lock(*this);
  const TVLMFieldDefs* fields = FieldDefs();
  if (fields == nullptr || FieldNo < 0 || FieldNo >= fields->GetCount())
    throw EVLMException(kLastAutoincFieldCode, ErrorGFieldWithObjectIdNotFound, FieldNo);
  if (!FSequenceManager) throw EVLMException(kNilTableDataCode, ErrorLNilPointer);
  const int32_t session = Session != nullptr ? Session->SessionID : SessionID;
  SessionID = session;
  FLocks->TryToLockTableOrRaise(session, ltS, kLastAutoincLockCode);
  int64_t value = 0;
  try {
    // Inside a transaction or on an exclusive table the managers hold the newest values. Else
    // they are read unless the last look finds that no process has committed and no page of
    // this process has changed since: under the S lock no other process commits to the table,
    // so one header look serves the read.
    if (!Exclusive() && FTransactions->TransactionCount() < 1) {
      TVLMHeaderSnapshot snapshot(FDiskDatabaseData->DiskPageManager());
      ReadMostUpdatedDataIfChanged(session);
    }
    value = FSequenceManager->GetLastVal(Session, fields->GetDef(FieldNo)->SequenceObjectId);
  } catch (...) {
    Quietly([&] { FLocks->TryToUnlockTable(session, ltS); });
    throw;
  }
  FLocks->TryToUnlockTableOrRaise(session, ltS, kLastAutoincUnlockCode);
  return value;
}

void TVLMDiskTableData::SetLastAutoincValue(int64_t Value, int32_t FieldNo, TVLMCursor* Cursor) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const TVLMFieldDefs* fields = FieldDefs();
  if (fields == nullptr || FieldNo < 0 || FieldNo >= fields->GetCount())
    throw EVLMException(kSetAutoincFieldCode, ErrorGFieldWithObjectIdNotFound, FieldNo);
  if (!FSequenceManager) throw EVLMException(kNilTableDataCode, ErrorLNilPointer);
  const int32_t session = WriteSession(Cursor);
  SessionID = session;
  const bool inTransaction = SessionInTransaction(Cursor);
  FLocks->TryToLockTableOrRaise(session, ltRW, kSetAutoincLockCode);
  try {
    if (!Exclusive() && FTransactions->TransactionCount() < 1) ReadMostUpdatedData(session);
    FSequenceManager->GetSequenceDef(fields->GetDef(FieldNo)->SequenceObjectId)->Value = Value;
    WriteMostUpdatedData(session);
    if (!inTransaction) ApplySession(session);
  } catch (...) {
    if (!inTransaction) Quietly([&] { DiskPageManager().CancelChanges(session); });
    Quietly([&] { FLocks->TryToUnlockTable(session, ltRW); });
    throw;
  }
  FLocks->TryToUnlockTableOrRaise(session, ltRW, kSetAutoincUnlockCode);
}
