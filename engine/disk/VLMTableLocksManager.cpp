#include "engine/disk/VLMTableLocksManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Format.h"
#include "platform/Text1252.h"

namespace {

// An item's name (upper-cased already) against a caller's: the same bytes first, the way every
// lock and unlock of a table names it most times; then the case-blind comparison.
bool SameItemName(std::string_view name, const std::string& itemName) {
  return name.size() == itemName.size() &&
         (std::memcmp(name.data(), itemName.data(), name.size()) == 0 ||
          AnsiSameName(name, itemName));
}

int32_t* CountOf(TVLMTableLockInfo& info, TVLMLockType kind) {
  switch (kind) {
    case ltIS:
      return &info.ISLockCount;
    case ltS:
      return &info.SLockCount;
    case ltIRW:
      return &info.IRWLockCount;
    case ltRW:
      return &info.RWLockCount;
    case ltX:
      return &info.XLockCount;
    default:
      return nullptr;
  }
}

int32_t& CountOrRaise(TVLMTableLockInfo& info, TVLMLockType kind, int32_t code) {
  int32_t* count = CountOf(info, kind);
  if (count == nullptr) throw EVLMException(code, ErrorLInvalidLockType, int32_t{kind});
  return *count;
}

// The kinds whose byte covers a lock of `kind` (IS .. RW), the kind itself included: a byte of
// one of them held by another slot refuses every request that a byte of `kind` refuses
// (VLMTableLockFile.h: IS refuses X; S also RW; IRW also IRW; RW also S).
TVLMLockKindSet CoveringKinds(TVLMLockType kind) {
  switch (kind) {
    case ltIS:
      return VLMLockKindBit(ltIS) | VLMLockKindBit(ltS) | VLMLockKindBit(ltIRW) |
             VLMLockKindBit(ltRW);
    case ltS:
      return VLMLockKindBit(ltS) | VLMLockKindBit(ltIRW) | VLMLockKindBit(ltRW);
    case ltIRW:
      return VLMLockKindBit(ltIRW) | VLMLockKindBit(ltRW);
    case ltRW:
      return VLMLockKindBit(ltRW);
    default:
      return 0;
  }
}

// The kinds (IS .. RW) that `info` counts and that no byte of `fileKinds` covers: those that
// need a byte of their own.
TVLMLockKindSet UncoveredKinds(const TVLMTableLockInfo& info, TVLMLockKindSet fileKinds) {
  TVLMLockKindSet kinds = 0;
  for (const TVLMLockType kind : {ltIS, ltS, ltIRW, ltRW}) {
    if (VLMGetTableLockCount(info, kind) > 0 && (fileKinds & CoveringKinds(kind)) == 0)
      kinds |= VLMLockKindBit(kind);
  }
  return kinds;
}

using TManagerGuard = TVLMScopedLock<TVLMTableLocksManager>;

// The process's count of lock changes (TVLMTableLocksManager::Changes).
std::atomic<uint64_t> gLockChanges{0};

}  // namespace

uint64_t TVLMTableLocksManager::Changes() {
  return gLockChanges.load(std::memory_order_acquire);
}

void TVLMTableLocksManager::NoteChange() {
  gLockChanges.fetch_add(1, std::memory_order_acq_rel);
}

int32_t VLMGetTableLockCount(const TVLMTableLockInfo& info, TVLMLockType kind, int32_t code) {
  return CountOrRaise(const_cast<TVLMTableLockInfo&>(info), kind, code);
}

bool VLMIsLockInfoEmpty(const TVLMTableLockInfo& info) {
  return info.XLockCount == 0 && info.ISLockCount == 0 && info.SLockCount == 0 &&
         info.IRWLockCount == 0 && info.RWLockCount == 0;
}

bool VLMIsTableLockAllowed(const TVLMTableLockInfo& other, TVLMLockType kind) {
  switch (kind) {
    case ltIS:
      return other.XLockCount == 0;
    case ltS:
      return other.XLockCount == 0 && other.RWLockCount == 0;
    case ltIRW:
      return other.XLockCount == 0 && other.IRWLockCount == 0 && other.RWLockCount == 0;
    case ltRW:
      return other.XLockCount == 0 && other.IRWLockCount == 0 && other.RWLockCount == 0 &&
             other.SLockCount == 0;
    case ltX:
      return false;
    default:
      throw EVLMException(kLocksInvalidLockTypeAllowedCode, ErrorLInvalidLockType, int32_t{kind});
  }
}

TVLMTableLocksManager::TVLMTableLocksManager(TVLMDiskPageManager& pageManager,
                                             const TVLMLockParams& lockParams,
                                             std::string fileName)
    : FPageManager(pageManager),
      FLockParams(lockParams),
      FFileName(std::move(fileName)),
      FExclusive(pageManager.Exclusive()) {
  NoteChange();
}

TVLMTableLocksManager::~TVLMTableLocksManager() {
  DestroyAll();
}

void TVLMTableLocksManager::Close() {
  TManagerGuard guard(*this);
  if (DestroyAll()) throw EVLMException(kLocksNotAllRemovedCode, ErrorLNotAllLocksWereRemoved, FFileName);
}

bool TVLMTableLocksManager::DestroyAll() noexcept {
  TManagerGuard guard(*this);
  bool any = false;
  for (const auto& item : FTableLockItems) any = any || !item->Sessions.empty();
  while (!FTableLockItems.empty()) DestroyTableLockItem(FTableLockItems.size() - 1);
  FIdleLocksFiles.clear();
  return any;
}

// ---- Items and entries ---------------------------------------------------------------------

int32_t TVLMTableLocksManager::FindTableLockItem(std::string_view tableName,
                                                 int32_t sessionID) const {
  for (size_t i = 0; i < FTableLockItems.size(); ++i) {
    TVLMTableLockItem& item = *FTableLockItems[i];
    // Item names are upper-cased already (and upper-casing an upper-cased name changes
    // nothing): the names are compared in place, as FindSessionItem does, with no upper-cased
    // copy made.
    if (!SameItemName(tableName, item.TableName)) continue;
    if (sessionID == -1 || FindSession(item, sessionID) != nullptr) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLMTableLockItem& TVLMTableLocksManager::CreateTableLockItem(const std::string& upperName,
                                                              int32_t sessionID) {
  auto item = std::make_unique<TVLMTableLockItem>();
  item->TableName = upperName;
  auto entry = std::make_unique<TVLMSessionLockItem>();
  entry->SessionID = sessionID;
  item->Sessions.push_back(std::move(entry));
  FTableLockItems.push_back(std::move(item));
  return *FTableLockItems.back();
}

void TVLMTableLocksManager::DestroyTableLockItem(size_t index) noexcept {
  TVLMTableLockItem& item = *FTableLockItems[index];
  for (const auto& entry : item.Sessions) ReleaseFileBytesQuietly(item, *entry);
  for (const int32_t holder : item.WaitSessions) ReleaseWaits(item, holder);
  KeepIdleLocksFile(item);
  FTableLockItems.erase(FTableLockItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TVLMTableLocksManager::KeepIdleLocksFile(TVLMTableLockItem& item) noexcept {
  // Only a file of one page is kept (see LocksFile).
  if (!item.LocksFile || !item.LocksFile->IsOpened() || item.LocksFile->File().Pages().size() != 1)
    return;
  try {
    if (FIdleLocksFiles.size() >= kIdleLocksFileLimit)
      FIdleLocksFiles.erase(FIdleLocksFiles.begin());
    FIdleLocksFiles.push_back(TIdleLocksFile{item.TableID, std::move(item.LocksFile)});
  } catch (...) {
    // Not kept: the next lock of the table opens its file again.
  }
}

TVLMSessionLockItem* TVLMTableLocksManager::FindSession(TVLMTableLockItem& item, int32_t sessionID) {
  for (const auto& entry : item.Sessions) {
    if (entry->SessionID == sessionID) return entry.get();
  }
  return nullptr;
}

void TVLMTableLocksManager::RemoveSession(TVLMTableLockItem& item, int32_t sessionID) {
  for (auto it = item.Sessions.begin(); it != item.Sessions.end(); ++it) {
    if ((*it)->SessionID == sessionID) {
      item.Sessions.erase(it);
      return;
    }
  }
}

TVLMTableLocksFile& TVLMTableLocksManager::LocksFile(TVLMTableLockItem& item) {
  if (!item.LocksFile) {
    // An idle file of the same table ID at the same first page is the file an open would
    // find. The list item is the table list's as read for this lock, so the page is the first
    // page of the table's lock file now. A lock file of one page is wholly given by that page
    // and its size, and every lock file of the database has the same size (the file's session
    // slot count): even a table dropped and made again on the same page since the file was
    // kept (IDs are given again) has the same page and the same byte numbers. Opening would
    // only read and check what cannot have changed; its wait while another process holds the
    // table's X lock is the wait of the decision that follows, which takes the file-wide byte
    // (that X lock) or is refused as an open that timed out is. Idle files hold no byte, so
    // other processes see exactly the bytes they saw before.
    for (size_t i = FIdleLocksFiles.size(); i > 0; --i) {
      TIdleLocksFile& idle = FIdleLocksFiles[i - 1];
      if (idle.TableID == item.TableID && idle.File->GetStartPageNo() == item.LocksFilePageNo) {
        item.LocksFile = std::move(idle.File);
        FIdleLocksFiles.erase(FIdleLocksFiles.begin() + static_cast<std::ptrdiff_t>(i - 1));
        return *item.LocksFile;
      }
    }
    auto file = std::make_unique<TVLMTableLocksFile>(FPageManager, FLockParams);
    file->OpenFile(item.LocksFilePageNo);
    item.LocksFile = std::move(file);
  }
  return *item.LocksFile;
}

void TVLMTableLocksManager::DropIfEmpty(size_t itemIndex, int32_t sessionID) {
  TVLMTableLockItem& item = *FTableLockItems[itemIndex];
  TVLMSessionLockItem* entry = FindSession(item, sessionID);
  if (entry != nullptr && VLMIsLockInfoEmpty(entry->LockInfo)) {
    ReleaseFileBytesQuietly(item, *entry);  // nothing is left to release on the normal paths
    RemoveSession(item, sessionID);
  }
  if (item.Sessions.empty() && !HasWaits(item)) DestroyTableLockItem(itemIndex);
}

void TVLMTableLocksManager::ReleaseFileBytesQuietly(TVLMTableLockItem& item,
                                                    TVLMSessionLockItem& entry) noexcept {
  if (!item.LocksFile || !item.LocksFile->IsOpened()) return;
  TVLMTableLocksFile& file = *item.LocksFile;
  const auto quietly = [](auto&& action) {
    try {
      action();
    } catch (...) {
      // Released with the file handle at the latest.
    }
  };
  if (entry.RecordInFile)
    quietly([&] { file.UnlockRecordIfPossible(entry.SessionID, entry.LockInfo.LockedRecordID); });
  for (const TVLMLockType kind : {ltIS, ltS, ltIRW, ltRW}) {
    if ((entry.FileKinds & VLMLockKindBit(kind)) != 0)
      quietly([&] { file.UnlockTableIfPossible(entry.SessionID, kind); });
  }
  if (entry.LockInfo.XLockCount > 0) quietly([&] { file.UnlockTableIfPossible(entry.SessionID, ltX); });
  entry.FileKinds = 0;
  entry.RecordInFile = false;
}

bool TVLMTableLocksManager::ReleaseRecordLock(TVLMTableLockItem& item, TVLMSessionLockItem& entry) {
  if (entry.RecordInFile) {
    if (!item.LocksFile) throw EVLMException(kLocksNoLocksFileCode, ErrorLNilPointer);
    if (!item.LocksFile->UnlockRecordIfPossible(entry.SessionID, entry.LockInfo.LockedRecordID))
      return false;
    entry.RecordInFile = false;
  }
  entry.LockInfo.RecordLocked = false;
  return true;
}

TVLMTableLocksManager::TEntryRef TVLMTableLocksManager::FindEntryOrRaise(std::string_view tableName,
                                                                          int32_t sessionID,
                                                                          int32_t itemCode,
                                                                          int32_t sessionCode) {
  // FindTableLockItem(tableName, sessionID) and the entry in one walk: the first item of the
  // name on which the session has an entry.
  for (size_t i = 0; i < FTableLockItems.size(); ++i) {
    TVLMTableLockItem& item = *FTableLockItems[i];
    if (!SameItemName(tableName, item.TableName)) continue;
    if (TVLMSessionLockItem* entry = FindSession(item, sessionID)) return {i, item, *entry};
  }
  (void)sessionCode;  // an item found always has the session's entry (the walk asks for it)
  throw EVLMException(itemCode, ErrorLInvalidItemNumber, int32_t{-1},
                      static_cast<int32_t>(FTableLockItems.size()));
}

int32_t TVLMTableLocksManager::TableLockItemCount() {
  TManagerGuard guard(*this);
  return static_cast<int32_t>(FTableLockItems.size());
}

size_t TVLMTableLocksManager::IdleLocksFileCount() {
  TManagerGuard guard(*this);
  return FIdleLocksFiles.size();
}

const TVLMSessionLockItem* TVLMTableLocksManager::FindSessionItem(std::string_view tableName,
                                                                  int32_t sessionID) {
  // Changes nothing: leaves the critical section without moving Changes.
  FLock.Enter();
  struct TLeave {
    TCriticalSection& Lock;
    ~TLeave() { Lock.Leave(); }
  } leave{FLock};
  // Asked on every record read: the entry first, then the name compared in place (item names
  // are upper-cased already), so that no upper-cased copy of the name is made.
  for (const auto& item : FTableLockItems) {
    TVLMSessionLockItem* entry = FindSession(*item, sessionID);
    if (entry != nullptr && SameItemName(tableName, item->TableName)) return entry;
  }
  return nullptr;
}

// ---- Table locks ---------------------------------------------------------------------------

bool TVLMTableLocksManager::LockTable(int32_t attempt, const TVLMTableListItem& tableListItem,
                                      std::string_view tableName, int32_t sessionID,
                                      TVLMLockType lockType, TVLMTableLockInfo* lockInfo) {
  return AttemptLock(attempt, tableListItem, tableName, sessionID, lockType, lockInfo, false) ==
         TAttempt::Granted;
}

bool TVLMTableLocksManager::TryToLockTable(const TVLMTableListItem& tableListItem,
                                           std::string_view tableName, int32_t sessionID,
                                           TVLMLockType lockType, TVLMTableLockInfo* lockInfo,
                                           const TVLMLockParams& params, TVLMWaitClock& clock) {
  // The sessions seen holding the table against the writer while it holds its wait byte, and
  // those of them seen leaving: each one that leaves gives the wait RetryCount more attempts.
  std::vector<int32_t> seen;
  std::vector<int32_t> gone;
  int32_t last = params.RetryCount;
  for (int32_t attempt = 1; attempt <= last; ++attempt) {
    TAttempt outcome = TAttempt::Refused;
    try {
      outcome = AttemptLock(std::min(attempt, params.RetryCount), tableListItem, tableName,
                            sessionID, lockType, lockInfo, true);
      if (outcome == TAttempt::Refused && lockType == ltRW &&
          NoteLeavingHolders(tableName, sessionID, seen, gone))
        last = attempt + params.RetryCount;
    } catch (...) {
      EndWait(tableName, sessionID);
      throw;
    }
    if (outcome == TAttempt::Granted) return true;
    if (outcome == TAttempt::Futile) break;
    if (attempt < last) clock.Sleep(VLMSpreadLockDelay(params.Delay));
  }
  EndWait(tableName, sessionID);
  return false;
}

TVLMTableLocksManager::TAttempt TVLMTableLocksManager::AttemptLock(
    int32_t attempt, const TVLMTableListItem& tableListItem, std::string_view tableName,
    int32_t sessionID, TVLMLockType lockType, TVLMTableLockInfo* lockInfo, bool waiting) {
  TVLMTableLockInfo probe;
  if (CountOf(probe, lockType) == nullptr)
    throw EVLMException(kLocksInvalidLockTypeAllowedCode, ErrorLInvalidLockType, int32_t{lockType});
  bool refused = false;
  {
    TManagerGuard guard(*this);
    int32_t index = FindTableLockItem(tableName, -1);
    if (index < 0) {
      CreateTableLockItem(AnsiUpperCase(tableName), sessionID);
      index = static_cast<int32_t>(FTableLockItems.size()) - 1;
    } else {
      TVLMTableLockItem& item = *FTableLockItems[static_cast<size_t>(index)];
      for (const auto& other : item.Sessions) {
        if (other->SessionID != sessionID && !VLMIsTableLockAllowed(other->LockInfo, lockType)) {
          refused = true;
          break;
        }
      }
      // Another session of the process waiting to write the table keeps new readers and
      // writers out, as one of another process does (the lock file's wait bytes).
      const TVLMSessionLockItem* own = FindSession(item, sessionID);
      if (!refused && WaitBytesRefuse(lockType, own != nullptr ? &own->LockInfo : nullptr)) {
        for (const int32_t holder : item.WaitSessions)
          if (holder >= 0 && holder != sessionID) refused = true;
      }
    }
    const auto itemIndex = static_cast<size_t>(index);
    TVLMTableLockItem& item = *FTableLockItems[itemIndex];
    if (!item.LocksFile) {
      item.LocksFilePageNo = tableListItem.TableLocksFirstPageNo;
      item.TableID = tableListItem.TableID;
    }
    if (!refused) {
      TVLMSessionLockItem* entry = FindSession(item, sessionID);
      if (entry == nullptr) {
        auto created = std::make_unique<TVLMSessionLockItem>();
        created->SessionID = sessionID;
        entry = created.get();
        item.Sessions.push_back(std::move(created));
      }
      bool granted = true;
      try {
        // A kind whose byte the session holds, or one that a byte it holds covers, only counts.
        const bool byteHeld = lockType == ltX ? entry->LockInfo.XLockCount > 0
                                              : (entry->FileKinds & CoveringKinds(lockType)) != 0;
        if (!FExclusive && entry->LockInfo.XLockCount == 0 && !byteHeld) {
          TVLMTableLocksFile* file = nullptr;
          try {
            file = &LocksFile(item);
          } catch (const EVLMException& e) {
            // The file cannot be opened while another process holds its X lock: refused.
            if (e.NativeError != kLockedFileOpenWaitCode) throw;
          }
          TVLMTableLockRequest request;
          request.OwnWaits = WaitsOf(item, sessionID);
          request.Holder = HoldsAgainstWriter(entry->LockInfo);
          request.Spin = !waiting;
          granted = file != nullptr &&
                    file->LockTableIfLockAllowed(attempt, sessionID, lockType, request);
          if (granted && lockType != ltX) entry->FileKinds |= VLMLockKindBit(lockType);
        }
        if (granted) {
          if (!VLMHoldsTableForWrite(entry->LockInfo) &&
              (lockType == ltIRW || lockType == ltRW || lockType == ltX))
            entry->WriteHoldHeaderEpoch = FPageManager.HeaderEpoch();
          ++CountOrRaise(entry->LockInfo, lockType, kLocksInvalidLockTypeIncCode);
          if (lockInfo != nullptr) ++CountOrRaise(*lockInfo, lockType, kLocksInvalidLockTypeIncCode);
          if (lockType == ltRW || lockType == ltX) ReleaseWaits(item, sessionID);
        }
      } catch (...) {
        DropIfEmpty(itemIndex, sessionID);
        throw;
      }
      if (granted) return TAttempt::Granted;
    }
    TAttempt outcome = TAttempt::Refused;
    if (waiting) outcome = WaitAfterRefusal(item, sessionID, lockType);
    if (!refused) DropIfEmpty(itemIndex, sessionID);
    if (!refused) return outcome;
    if (outcome == TAttempt::Futile) return outcome;
  }
  FPageManager.WaitClock().Sleep(VLMSpreadLockDelay(FLockParams.Delay));
  return TAttempt::Refused;
}

// ---- Waiting writers -----------------------------------------------------------------------

bool TVLMTableLocksManager::WaitBytesRefuse(TVLMLockType lockType, const TVLMTableLockInfo* own) {
  if (lockType != ltS && lockType != ltIRW && lockType != ltRW) return false;
  return own == nullptr || !HoldsAgainstWriter(*own);
}

bool TVLMTableLocksManager::HoldsAgainstWriter(const TVLMTableLockInfo& info) {
  return info.SLockCount > 0 || VLMHoldsTableForWrite(info);
}

TVLMWaitByteSet TVLMTableLocksManager::WaitsOf(const TVLMTableLockItem& item, int32_t sessionID) {
  TVLMWaitByteSet waits = 0;
  for (const int32_t byte : {kTableLocksWriterWaitByte, kTableLocksCommitWaitByte})
    if (item.WaitSessions[static_cast<size_t>(byte)] == sessionID) waits |= VLMWaitByteBit(byte);
  return waits;
}

bool TVLMTableLocksManager::WaitHeldByOther(TVLMTableLockItem& item, int32_t sessionID,
                                            int32_t byte) {
  const int32_t holder = item.WaitSessions[static_cast<size_t>(byte)];
  if (holder >= 0) return holder != sessionID;
  if (FExclusive || !item.LocksFile || !item.LocksFile->IsOpened()) return false;
  return item.LocksFile->IsWaitByteLocked(byte);  // not this process's: another one's
}

TVLMTableLocksManager::TAttempt TVLMTableLocksManager::WaitAfterRefusal(TVLMTableLockItem& item,
                                                                       int32_t sessionID,
                                                                       TVLMLockType lockType) {
  const TVLMSessionLockItem* entry = FindSession(item, sessionID);
  const bool readsTable = entry != nullptr && entry->LockInfo.SLockCount > 0;
  const bool commit = lockType == ltRW && entry != nullptr && entry->LockInfo.IRWLockCount > 0;
  // A writer waiting for the table keeps new readers out: the RW lock's waiter takes its wait
  // byte (when no one holds it).
  if (lockType == ltRW) {
    const int32_t byte = commit ? kTableLocksCommitWaitByte : kTableLocksWriterWaitByte;
    int32_t& holder = item.WaitSessions[static_cast<size_t>(byte)];
    if (holder < 0) {
      bool taken = true;
      if (!FExclusive) {
        try {
          taken = LocksFile(item).TakeWaitByte(byte);
        } catch (const EVLMException& e) {
          if (e.NativeError != kLockedFileOpenWaitCode) throw;
          taken = false;
        }
      }
      if (taken) holder = sessionID;
    }
  }
  // A wait that cannot end while the session holds what it holds gives up at once, so that
  // what it holds goes:
  //   - the IRW lock of a table the session reads, while a writer waits for the table (that
  //     writer waits for the session's S lock, and a new IRW lock waits for that writer);
  //   - a commit, while the session reads another table whose commit waits (for the readers
  //     of that table, the session among them). Of two commits that wait for each other's
  //     readers the one on the table later in the file gives up (the tables' lock files'
  //     first pages), so that the other one gets its turn.
  if (lockType == ltIRW && readsTable &&
      (WaitHeldByOther(item, sessionID, kTableLocksWriterWaitByte) ||
       WaitHeldByOther(item, sessionID, kTableLocksCommitWaitByte)))
    return TAttempt::Futile;
  if (commit) {
    for (const auto& other : FTableLockItems) {
      if (other.get() == &item || other->LocksFilePageNo >= item.LocksFilePageNo) continue;
      const TVLMSessionLockItem* read = FindSession(*other, sessionID);
      if (read != nullptr && read->LockInfo.SLockCount > 0 &&
          WaitHeldByOther(*other, sessionID, kTableLocksCommitWaitByte))
        return TAttempt::Futile;
    }
  }
  return TAttempt::Refused;
}

bool TVLMTableLocksManager::NoteLeavingHolders(std::string_view tableName, int32_t sessionID,
                                               std::vector<int32_t>& seen,
                                               std::vector<int32_t>& gone) {
  TManagerGuard guard(*this);
  const int32_t index = FindTableLockItem(tableName, -1);
  if (index < 0) return false;
  TVLMTableLockItem& item = *FTableLockItems[static_cast<size_t>(index)];
  if (WaitsOf(item, sessionID) == 0) return false;
  // Who holds the table against the writer now: the other sessions of the process, and the
  // slots of every process in the lock file (these sessions' among them).
  std::vector<int32_t> holders;
  for (const auto& entry : item.Sessions) {
    const TVLMTableLockInfo& info = entry->LockInfo;
    if (entry->SessionID != sessionID &&
        (info.SLockCount > 0 || info.IRWLockCount > 0 || info.RWLockCount > 0))
      holders.push_back(entry->SessionID);
  }
  if (!FExclusive && item.LocksFile && item.LocksFile->IsOpened()) {
    const std::vector<int32_t> slots = item.LocksFile->OtherSlotsHolding(
        sessionID, VLMLockKindBit(ltS) | VLMLockKindBit(ltIRW) | VLMLockKindBit(ltRW));
    holders.insert(holders.end(), slots.begin(), slots.end());
  }
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  bool left = false;
  for (const int32_t holder : seen) {
    if (std::binary_search(holders.begin(), holders.end(), holder) ||
        std::find(gone.begin(), gone.end(), holder) != gone.end())
      continue;
    gone.push_back(holder);
    left = true;
  }
  for (const int32_t holder : holders)
    if (std::find(seen.begin(), seen.end(), holder) == seen.end()) seen.push_back(holder);
  return left;
}

void TVLMTableLocksManager::ReleaseWaits(TVLMTableLockItem& item, int32_t sessionID) noexcept {
  for (const int32_t byte : {kTableLocksWriterWaitByte, kTableLocksCommitWaitByte}) {
    int32_t& holder = item.WaitSessions[static_cast<size_t>(byte)];
    if (holder != sessionID || sessionID < 0) continue;
    holder = -1;
    if (FExclusive || !item.LocksFile || !item.LocksFile->IsOpened()) continue;
    try {
      item.LocksFile->ReleaseWaitByte(byte);
    } catch (...) {
      // Released with the file handle at the latest.
    }
  }
}

void TVLMTableLocksManager::EndWait(std::string_view tableName, int32_t sessionID) noexcept {
  try {
    TManagerGuard guard(*this);
    const int32_t index = FindTableLockItem(tableName, -1);
    if (index < 0) return;
    TVLMTableLockItem& item = *FTableLockItems[static_cast<size_t>(index)];
    ReleaseWaits(item, sessionID);
    if (item.Sessions.empty() && !HasWaits(item))
      DestroyTableLockItem(static_cast<size_t>(index));
  } catch (...) {
    // Nothing is left to release but the bytes, which go with the file handle at the latest.
  }
}

bool TVLMTableLocksManager::HasWaits(const TVLMTableLockItem& item) {
  for (const int32_t holder : item.WaitSessions)
    if (holder >= 0) return true;
  return false;
}

bool TVLMTableLocksManager::UnlockTable(std::string_view tableName, int32_t sessionID,
                                        TVLMLockType lockType, const TVLMTableLockInfo* lockInfo,
                                        bool all) {
  TManagerGuard guard(*this);
  if (!all && lockInfo != nullptr && VLMIsLockInfoEmpty(*lockInfo) && !lockInfo->RecordLocked)
    return true;
  const TEntryRef found = FindEntryOrRaise(tableName, sessionID, kLocksInvalidItemUnlockCode,
                                           kLocksCannotFindSessionUnlockCode);
  const size_t itemIndex = found.ItemIndex;
  TVLMTableLockItem& item = found.Item;
  TVLMSessionLockItem* entry = &found.Entry;
  const int32_t held = VLMGetTableLockCount(entry->LockInfo, lockType);
  const int32_t count = lockInfo != nullptr ? VLMGetTableLockCount(*lockInfo, lockType) : 1;
  if (!all && held - count < 0)
    throw EVLMException(kLocksInvalidCounterCode, ErrorLInvalidLockCounter, held - count,
                        int32_t{lockType}, std::string(tableName));
  const int32_t remaining = all ? 0 : held - count;
  if (held > 0 && remaining == 0) {
    TVLMTableLockInfo after = entry->LockInfo;
    CountOrRaise(after, lockType, kLocksInvalidLockTypeDecCode) = 0;
    // The record lock goes with the last table lock.
    if (VLMIsLockInfoEmpty(after) && entry->LockInfo.RecordLocked &&
        !ReleaseRecordLock(item, *entry))
      return false;
    if (!FExclusive) {
      if (lockType == ltX) {
        const TVLMLockKindSet keep = UncoveredKinds(after, entry->FileKinds);
        const TVLMRecordID* record = entry->LockInfo.RecordLocked && !entry->RecordInFile
                                         ? &entry->LockInfo.LockedRecordID
                                         : nullptr;
        if (!item.LocksFile) throw EVLMException(kLocksNoLocksFileCode, ErrorLNilPointer);
        if (!item.LocksFile->ReleaseExclusive(sessionID, keep, record)) return false;
        entry->FileKinds |= keep;
        if (record != nullptr) entry->RecordInFile = true;
      } else if ((entry->FileKinds & VLMLockKindBit(lockType)) != 0) {
        // The kinds that only counted under this byte take their own first (none while X is
        // held: X covers every kind, and its release takes them).
        const auto left =
            static_cast<TVLMLockKindSet>(entry->FileKinds & ~VLMLockKindBit(lockType));
        const TVLMLockKindSet keep = after.XLockCount > 0 ? 0 : UncoveredKinds(after, left);
        if (!item.LocksFile) throw EVLMException(kLocksNoLocksFileCode, ErrorLNilPointer);
        if (keep == 0 ? !item.LocksFile->UnlockTableIfPossible(sessionID, lockType)
                      : !item.LocksFile->ReleaseCovering(sessionID, lockType, keep))
          return false;
        entry->FileKinds = static_cast<TVLMLockKindSet>(left | keep);
      }
    }
  }
  CountOrRaise(entry->LockInfo, lockType,
               all ? kLocksInvalidLockTypeClearCode : kLocksInvalidLockTypeDecCode) = remaining;
  DropIfEmpty(itemIndex, sessionID);
  return true;
}

bool TVLMTableLocksManager::UnlockTableAll(std::string_view tableName, int32_t sessionID,
                                           const TVLMTableLockInfo* lockInfo) {
  TManagerGuard guard(*this);
  bool released = true;
  for (const TVLMLockType kind : {ltS, ltIRW, ltRW, ltIS, ltX}) {
    if (FindTableLockItem(tableName, sessionID) < 0) break;
    if (!UnlockTable(tableName, sessionID, kind, lockInfo, lockInfo == nullptr)) released = false;
  }
  return released;
}

// ---- Record locks --------------------------------------------------------------------------

bool TVLMTableLocksManager::LockRecord(std::string_view tableName, int32_t sessionID,
                                       const TVLMRecordID& recordID) {
  return LockRecordIn(tableName, sessionID, recordID, false);
}

bool TVLMTableLocksManager::LockRecordForWriteStep(std::string_view tableName, int32_t sessionID,
                                                   const TVLMRecordID& recordID) {
  return LockRecordIn(tableName, sessionID, recordID, true);
}

bool TVLMTableLocksManager::LockRecordIn(std::string_view tableName, int32_t sessionID,
                                         const TVLMRecordID& recordID, bool writeStep) {
  TManagerGuard guard(*this);
  const TEntryRef found = FindEntryOrRaise(tableName, sessionID, kLocksInvalidItemLockRecordCode,
                                           kLocksCannotFindSessionLockRecordCode);
  TVLMTableLockItem& item = found.Item;
  TVLMSessionLockItem* entry = &found.Entry;
  if (entry->LockInfo.RecordLocked)
    throw EVLMException(kLocksRecordAlreadyLockedCode, ErrorLCannotLockAlreadyLockedRecord,
                        std::string(tableName), int64_t{recordID.PageNo},
                        int32_t{recordID.PageItemNo}, sessionID,
                        int64_t{entry->LockInfo.LockedRecordID.PageNo},
                        int32_t{entry->LockInfo.LockedRecordID.PageItemNo});
  for (const auto& other : item.Sessions) {
    if (other->LockInfo.RecordLocked && other->LockInfo.LockedRecordID == recordID) return false;
  }
  if (!FExclusive && entry->LockInfo.XLockCount == 0) {
    if (writeStep && VLMHoldsTableForWrite(entry->LockInfo)) {
      if (!LocksFile(item).IsRecordFreeOfOthers(sessionID, recordID)) return false;
    } else {
      if (!LocksFile(item).LockRecordIfPossible(sessionID, recordID)) return false;
      entry->RecordInFile = true;
    }
  }
  entry->LockInfo.RecordLocked = true;
  entry->LockInfo.LockedRecordID = recordID;
  return true;
}

bool TVLMTableLocksManager::UnlockRecord(std::string_view tableName, int32_t sessionID,
                                         const TVLMRecordID& /*recordID*/) {
  TManagerGuard guard(*this);
  const TEntryRef found = FindEntryOrRaise(tableName, sessionID, kLocksInvalidItemUnlockRecordCode,
                                           kLocksCannotFindSessionUnlockRecordCode);
  if (!found.Entry.LockInfo.RecordLocked) return false;
  return ReleaseRecordLock(found.Item, found.Entry);
}

bool TVLMTableLocksManager::IsRecordLocked(std::string_view tableName, int32_t sessionID,
                                           const TVLMRecordID& recordID) {
  TManagerGuard guard(*this);
  const int32_t index = FindTableLockItem(tableName, -1);
  if (index < 0)
    throw EVLMException(kLocksInvalidItemRecordTestCode, ErrorLInvalidItemNumber, index,
                        static_cast<int32_t>(FTableLockItems.size()));
  TVLMTableLockItem& item = *FTableLockItems[static_cast<size_t>(index)];
  bool exclusiveHere = false;
  for (const auto& entry : item.Sessions) {
    if (entry->LockInfo.RecordLocked && entry->LockInfo.LockedRecordID == recordID) return true;
    if (entry->LockInfo.XLockCount > 0) exclusiveHere = true;
  }
  if (FExclusive || exclusiveHere) return false;
  return LocksFile(item).CheckIfRecordIsLocked(sessionID, recordID);
}

// ---- Sessions ------------------------------------------------------------------------------

void TVLMTableLocksManager::GetTableLocksListForSession(
    int32_t sessionID, std::vector<std::unique_ptr<TVLMTableLockItemForSession>>& list) {
  TManagerGuard guard(*this);
  for (const auto& item : FTableLockItems) {
    const TVLMSessionLockItem* entry = FindSession(*item, sessionID);
    if (entry == nullptr) continue;
    auto copy = std::make_unique<TVLMTableLockItemForSession>();
    copy->TableName = TVLMShortString(item->TableName);
    copy->LockInfo = entry->LockInfo;
    list.push_back(std::move(copy));
  }
}

void TVLMTableLocksManager::RemoveAllLocksForSession(int32_t sessionID) {
  TManagerGuard guard(*this);
  for (size_t i = FTableLockItems.size(); i-- > 0;) {
    TVLMTableLockItem& item = *FTableLockItems[i];
    ReleaseWaits(item, sessionID);
    if (item.Sessions.empty() && !HasWaits(item)) DestroyTableLockItem(i);
  }
  std::vector<std::unique_ptr<TVLMTableLockItemForSession>> list;
  GetTableLocksListForSession(sessionID, list);
  std::string log;
  for (size_t i = 0; i < list.size(); ++i) {
    const TVLMTableLockItemForSession* entry = list[i].get();
    try {
      const std::string name = entry->TableName.str();
      if (entry->LockInfo.RecordLocked) UnlockRecord(name, sessionID, entry->LockInfo.LockedRecordID);
      UnlockTableAll(name, sessionID, nullptr);
      if (FindTableLockItem(name, sessionID) >= 0)
        log += std::string(ErrrorLUnlockTableItemFailed) + " " + name + "\r\n";
    } catch (const EVLMException& e) {
      log += e.Message() + "\r\n";
    } catch (...) {
      if (entry == nullptr)
        log += Format(ErrorLUnlockTableItemFailedTableLockItemNil, static_cast<int64_t>(i)) + "\r\n";
      else
        log += std::string(ErrrorLUnlockTableItemFailed) + " " + entry->TableName.str() + "\r\n";
    }
  }
  if (!log.empty())
    throw EVLMException(kLocksRemoveAllFailedCode, ErrorLRemoveAllLocksForSessionFailed, sessionID, log);
}
