/*
 * Opens the database file through a disk page manager and builds the system directory, the
 * active-session slots, the table list and the table-locks manager on it; FreeOpenParts and
 * CloseDatabase tear these down again. The first session to connect opens the file, and the last
 * one to disconnect closes it. Questions about the file are answered either on the open page
 * manager or on a temporary read-only one. Two locks are used: the object's own lock (TDataGuard)
 * and FTableListLock. FTableListLock guards the open parts for the table-list and table-lock entry
 * points, which may be reached while the caller holds a table data's lock. Teardowns run every
 * step through TFirstFailure and rethrow only the first error.
 */
#include "engine/disk/VLMDiskDatabaseData.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMShortString.h"
#include "engine/core/VLMTableData.h"
#include "engine/disk/VLMDatabaseFile.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/disk/VLMLeakedPages.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMSessionSlots.h"
#include "engine/disk/VLMSystemDirectory.h"
#include "engine/disk/VLMTableListFile.h"
#include "engine/disk/VLMTableLocksManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"

namespace {

using TDataGuard = TVLMScopedLock<TVLMDatabaseData>;
using TTableListGuard = TCriticalSectionGuard;

// Keeps the first failure of a sequence of steps that all run.
class TFirstFailure {
 public:
  // Runs the step and swallows whatever it throws, keeping only the first exception caught, so
  // that later steps still run and the caller decides when to rethrow it.
  template <class TStep>
  void Run(TStep&& step) noexcept {
    try {
      step();
    } catch (...) {
      if (!FFailure) FFailure = std::current_exception();
    }
  }
  void RethrowIfAny() const {
    if (FFailure) std::rethrow_exception(FFailure);
  }
  bool Any() const { return FFailure != nullptr; }

 private:
  std::exception_ptr FFailure;
};

}  // namespace

TVLMDiskDatabaseData::TVLMDiskDatabaseData(TFileSystem& fileSystem, TVLMWaitClock& waitClock)
    : FFileSystem(fileSystem), FWaitClock(waitClock) {}

TVLMDiskDatabaseData::~TVLMDiskDatabaseData() {
  FreeOpenParts();
}

// The raw PageManager pointer is cleared first. The parts built on *FPageManager are destroyed
// before the page manager they reference.
void TVLMDiskDatabaseData::FreeOpenParts() noexcept {
  TTableListGuard tableList(FTableListLock);
  PageManager = nullptr;
  FTableLocksManager.reset();  // releases whatever file bytes are left, quietly
  FActiveSessionsFile.reset();
  FTableListFile.reset();
  FSystemDirectory.reset();
  FPageManager.reset();  // closes the file quietly
}

void TVLMDiskDatabaseData::CheckOpened() const {
  if (!FPageManager) throw EVLMException(kDiskDatabaseClosedCode, ErrorLDatabaseFileIsNotOpened);
}

std::unique_ptr<TVLMDiskPageManager> TVLMDiskDatabaseData::NewPageManager(
    const TVLMLockParams& lockParams, const TVLMCryptoInfo& cryptoInfo) const {
  auto manager = std::make_unique<TVLMDiskPageManager>(lockParams, FFileSystem, FWaitClock);
  manager->CryptoInfo() = cryptoInfo;
  return manager;
}

// ---- Open and close --------------------------------------------------------------------------

void TVLMDiskDatabaseData::OpenDatabase(TVLMBaseSession& Session) {
  // A second open on the same object is refused rather than replacing the open page manager.
  if (FPageManager)
    throw EVLMException(kDiskDatabaseInUseCode, ErrorLDatabaseFileIsInUse, Session.DatabaseFileName);
  TTableListGuard tableList(FTableListLock);  // the table-lock entry points see the parts made
  FLockParams = Session.LockParams;
  auto manager = NewPageManager(FLockParams, Session.CryptoInfo);
  // readOnly is passed to OpenDatabase and read back afterwards, so the session ends up with
  // whatever mode the page manager actually opened in.
  bool readOnly = Session.ReadOnly;
  manager->OpenDatabase(Session.DatabaseFileName, readOnly, Session.Exclusive, false);
  // Ownership moves only after the open succeeded, so a failed open leaves FPageManager null and
  // the object closed.
  FPageManager = std::move(manager);
  try {
    Session.ReadOnly = readOnly;
    FCryptoInfo = FPageManager->CryptoInfo();
    // An unenciphered file gets acmCTS as its mode, so every session is handed the same settings
    // whatever mode it asked for.
    if (FCryptoInfo.CryptoAlgorithm == craNone) FCryptoInfo.CryptoMode = acmCTS;
    FSystemDirectory = std::make_unique<TVLMSystemDirectory>(*FPageManager);
    FSystemDirectory->LoadDirectory();
    FActiveSessionsFile = std::make_unique<TVLMActiveSessionsFile>(*FPageManager, FLockParams);
    FActiveSessionsFile->OpenFile(FSystemDirectory->GetFileFirstPageNo(dbftActiveSessionsList));
    FTableListFile = std::make_unique<TVLMTableListFile>(*FPageManager);
    FTableListFile->OpenFile(FSystemDirectory->GetFileFirstPageNo(dbftTablesList));
    FTableLocksManager =
        std::make_unique<TVLMTableLocksManager>(*FPageManager, FLockParams, Session.DatabaseFileName);
    const TVLMDBHeader& header = FPageManager->Header();
    // The slot count comes from the active-sessions file and the page geometry from the header.
    // Only the retry count is taken from the opening session.
    FSettings = TVLMOptions{FActiveSessionsFile->SlotCount(), header.PageSize,
                            header.ExtentPageCount, Session.Settings.RandomSearchRetryCount};
    RaiseObjectIdValue(VLMGetLastObjectID(header));
    // PageManager is published only once every part exists, just before the leaked-page reclaim
    // that may use them.
    PageManager = FPageManager.get();
    ReclaimLeakedPages();
  } catch (...) {
    // Any failure after the file opened undoes every part made so far, including the page manager,
    // and the error is rethrown.
    FreeOpenParts();
    throw;
  }
}

// Runs only when an allocation mark file exists beside the database. The reclaim and the mark's
// deletion happen only while no session of any process is connected. Any failure marks the manager
// as having lost pages and is otherwise swallowed.
void TVLMDiskDatabaseData::ReclaimLeakedPages() noexcept {
  if (FPageManager->ReadOnly()) return;
  TFileSystem& files = FPageManager->DatabaseFile().FileSystem();
  const std::string mark = VLMAllocationMarkName(FPageManager->DatabaseFile().GetFileName());
  try {
    if (!files.Exists(mark)) return;
    FActiveSessionsFile->RunIfNoneConnected([&] {
      VLMReclaimLeakedPages(*FPageManager);
      files.Delete(mark);
    });
  } catch (...) {
    // The pages stay lost to the file, and the mark stays: the next first opener tries again.
    FPageManager->NoteLostPages();
  }
}

// False whenever the answer cannot be known: file closed, read-only, slots file not open, or the
// query throwing. The empty action makes RunIfNoneConnected a pure question.
bool TVLMDiskDatabaseData::NoSessionConnected() noexcept {
  if (!FPageManager || FPageManager->ReadOnly() || !FActiveSessionsFile ||
      !FActiveSessionsFile->IsOpened())
    return false;
  try {
    return FActiveSessionsFile->RunIfNoneConnected([] {});
  } catch (...) {
    return false;
  }
}

void TVLMDiskDatabaseData::CloseDatabase(TVLMBaseSession* Session) {
  TFirstFailure failure;
  bool lastOut = false;
  {
    TTableListGuard tableList(FTableListLock);
    // The last session of every process gone: no transaction is unfinished, so once this close
    // has given back the pages it took ahead, no page can be left taken without an owner.
    lastOut = NoSessionConnected();
    // Every teardown step runs even when an earlier one failed; only the first failure is rethrown
    // at the end.
    if (FTableLocksManager) failure.Run([&] { FTableLocksManager->Close(); });
    FTableLocksManager.reset();
    FActiveSessionsFile.reset();
    FTableListFile.reset();
    FSystemDirectory.reset();
  }
  // With no session, -1 is passed so that the indexes' own rule decides which temporary indexes
  // go.
  const int32_t sessionID = Session != nullptr ? Session->SessionID : -1;
  for (TVLMTableData* table : TableDataSnapshot()) {
    if (TVLMBaseIndexManager* indexes = table->GetIndexManager())
      failure.Run([&] { indexes->DropTemporaryIndexes(sessionID); });
  }
  // The name is taken before the close, while the database file object is still reachable.
  const std::string fileName = FPageManager ? FPageManager->DatabaseFile().GetFileName() : "";
  if (FPageManager) failure.Run([&] { FPageManager->CloseDatabase(); });
  // No open of any process left counted in the mark (none stopped, none lost pages): it goes.
  if (lastOut && !failure.Any() && !FPageManager->LostPages()) {
    TFileSystem& files = FPageManager->DatabaseFile().FileSystem();
    const std::string mark = VLMAllocationMarkName(fileName);
    failure.Run([&] {
      // The mark is deleted only when its count shows no other open of the file still counted.
      if (VLMAllocationMarkCount(files, mark) == 0) files.Delete(mark);
    });
  }
  {
    TTableListGuard tableList(FTableListLock);
    PageManager = nullptr;
    FPageManager.reset();  // a close that failed: the file is closed quietly, changes are lost
  }
  // The page manager is already gone at this point, so even a failed close leaves the object
  // closed.
  failure.RethrowIfAny();
}

// ---- Sessions --------------------------------------------------------------------------------

int32_t TVLMDiskDatabaseData::GetNewSessionID() {
  TDataGuard guard(*this);
  // Returns the lowest positive identifier not held by a connected session, scanning the map once
  // per candidate. For example, with 1, 2 and 4 held it returns 3.
  int32_t id = 1;
  for (;;) {
    const bool held = std::any_of(FSessionIDs.begin(), FSessionIDs.end(),
                                  [id](const auto& entry) { return entry.second == id; });
    if (!held) return id;
    ++id;
  }
}

void TVLMDiskDatabaseData::ConnectSession(TVLMBaseSession* Session) {
  TDataGuard guard(*this);
  // Remembered so that a failed connect closes again only a file it opened itself.
  const bool opening = !FPageManager;
  if (opening) OpenDatabase(*Session);
  int32_t sessionID = -1;
  bool slotTaken = false;
  try {
    const bool exclusive = FPageManager->Exclusive();
    // An exclusive file numbers sessions from this object's map. A shared file takes a slot in the
    // active-sessions file, which is then owed back on failure.
    if (exclusive) {
      sessionID = GetNewSessionID();
    } else {
      sessionID = FActiveSessionsFile->Connect();
      slotTaken = true;
    }
    // A shared file caps sessions by its slot count as well as kMaxSessionIDLimit. For example, 16
    // slots under a larger limit allow 16 sessions.
    const int32_t limit =
        exclusive ? kMaxSessionIDLimit : std::min(FActiveSessionsFile->SlotCount(), kMaxSessionIDLimit);
    // The session keeps its own retry count while every other setting comes from the file's
    // settings.
    const int32_t randomSearchRetryCount = Session->Settings.RandomSearchRetryCount;
    Session->Settings = FSettings;
    Session->Settings.RandomSearchRetryCount = randomSearchRetryCount;
    Session->CryptoInfo = FCryptoInfo;
    if (FPageManager->ReadOnly()) Session->ReadOnly = true;  // as the file is open for all
    // The identifier check and the session-count check are separate. A slot number can exceed the
    // limit even while the count is below it.
    if (sessionID > limit)
      throw EVLMException(kSessionIDAboveLimitCode, ErrorLMaximumSessionCountExceeded, limit);
    if (SessionCount() >= limit)
      throw EVLMException(kSessionListFullCode, ErrorLMaximumSessionCountExceeded, limit);
    Session->SessionID = sessionID;
    TVLMDatabaseData::ConnectSession(Session);
    // The map entry is made last, so a session that failed to connect never holds an identifier.
    FSessionIDs[Session] = sessionID;
  } catch (...) {
    // The slot goes back, and the file closes again when this connect opened it.
    if (slotTaken && FActiveSessionsFile) {
      try {
        FActiveSessionsFile->Disconnect(sessionID);
      } catch (...) {
        // The slot goes with the file handle when the file closes; the first failure is reported.
      }
    }
    // Only a connect that opened the file, with no session left, closes it again.
    if (opening && SessionCount() == 0) {
      try {
        CloseDatabase(Session);
      } catch (...) {
        // The connect failure is the one to report.
      }
    }
    throw;
  }
}

void TVLMDiskDatabaseData::DisconnectSession(TVLMBaseSession* Session) {
  TDataGuard guard(*this);
  // The base class disconnects first. A session never entered in the map, such as one whose
  // connect failed, stops there.
  TVLMDatabaseData::DisconnectSession(Session);
  const auto found = FSessionIDs.find(Session);
  if (found == FSessionIDs.end()) return;
  const int32_t sessionID = found->second;
  FSessionIDs.erase(found);
  TFirstFailure failure;
  if (FPageManager) {
    // Its table locks and its slot are released independently, and each failure is kept.
    failure.Run([&] { FTableLocksManager->RemoveAllLocksForSession(sessionID); });
    if (!FPageManager->Exclusive())
      failure.Run([&] { FActiveSessionsFile->Disconnect(sessionID); });
  }
  // The last session out closes the file.
  if (SessionCount() == 0 && FPageManager) failure.Run([&] { CloseDatabase(Session); });
  failure.RethrowIfAny();
}

void TVLMDiskDatabaseData::FreeIfNoSessionsConnected() {
  {
    TDataGuard guard(*this);
    if (SessionCount() != 0) return;
    // An object whose file is still open is not deleted; the caller gets an error instead.
    if (FPageManager) throw EVLMException(kDiskDatabaseNotClosedCode, ErrorLDatabaseFileIsNotClosed);
  }
  delete this;  // leaves DBDataList (the base's destructor)
}

// ---- Creating --------------------------------------------------------------------------------

void TVLMDiskDatabaseData::CreateDatabase(TVLMBaseSession* Session) {
  TDataGuard guard(*this);
  if (FPageManager)
    throw EVLMException(kDiskDatabaseInUseCode, ErrorLDatabaseFileIsInUse, Session->DatabaseFileName);
  const TVLMOptions settings = Session->Settings;
  const auto pageSize = CheckedNarrow<uint16_t>(settings.PageSize);
  const auto extentPageCount = CheckedNarrow<uint16_t>(settings.ExtentPageCount);
  auto manager = NewPageManager(Session->LockParams, Session->CryptoInfo);
  // Creates the file with the session's page size and extent page count, narrowed to 16 bits.
  manager->CreateAndOpenDatabase(Session->DatabaseFileName, pageSize, extentPageCount);
  try {
    // The directory records where each system file's first page is. The directory is saved only
    // after both files exist.
    TVLMSystemDirectory directory(*manager);
    directory.CreateDirectory();
    TVLMActiveSessionsFile slots(*manager, Session->LockParams);
    directory.CreateFile(dbftActiveSessionsList, slots.CreateFile(settings.MaxSessionCount));
    TVLMTableListFile tableList(*manager);
    directory.CreateFile(dbftTablesList, tableList.CreateFile());
    directory.SaveDirectory();
    // The creation's pages are applied under the system directory's session identifier before the
    // file is closed.
    manager->ApplyChanges(kSystemDirectorySessionID);
    manager->CloseDatabase();
  } catch (...) {
    // The manager is destroyed before the file is deleted, so that its handle on the file is gone
    // first.
    manager.reset();  // closed quietly
    FFileSystem.Delete(Session->DatabaseFileName);  // what was begun goes; the error is reported
    throw;
  }
}

// ---- Questions about the file ----------------------------------------------------------------

template <class TAsk>
auto TVLMDiskDatabaseData::AskFile(TVLMBaseSession& Session, bool withoutFileIsAnswer,
                                   bool keyCheck, TAsk&& ask)
    -> std::optional<decltype(ask(std::declval<TVLMDiskPageManager&>()))> {
  // With the file open, the header is re-read so that the answer reflects changes made by other
  // processes.
  TDataGuard guard(*this);
  if (FPageManager) {
    FPageManager->LoadDBHeader();
    return ask(*FPageManager);
  }
  // Otherwise a temporary manager opens the file read-only and not exclusive, and it is closed
  // again after the question. The last argument skips the key check unless the caller needs it.
  auto manager = NewPageManager(Session.LockParams, Session.CryptoInfo);
  try {
    bool readOnly = true;
    manager->OpenDatabase(Session.DatabaseFileName, readOnly, false, !keyCheck);
  } catch (const Exception&) {
    // Only Exception is caught here. Callers for which a missing file is an answer get an empty
    // optional; the others see the failure.
    if (withoutFileIsAnswer) return std::nullopt;
    throw;
  }
  auto answer = ask(*manager);
  manager->CloseDatabase();
  return answer;
}

double TVLMDiskDatabaseData::GetFormatVersion(TVLMBaseSession* Session) {
  // withoutFileIsAnswer is false here, so the optional always holds a value when AskFile returns.
  return *AskFile(*Session, false, false,
                  [](TVLMDiskPageManager& file) { return file.Header().Version; });
}

int32_t TVLMDiskDatabaseData::GetTotalPageCount(TVLMBaseSession* Session) {
  return *AskFile(*Session, false, false,
                  [](TVLMDiskPageManager& file) { return file.GetPageCount(); });
}

int32_t TVLMDiskDatabaseData::GetFreePageCount(TVLMBaseSession* Session) {
  // The bitmap pages are enciphered: counting with another key would read noise.
  return *AskFile(*Session, false, true,
                  [](TVLMDiskPageManager& file) { return file.GetFreePageCount(); });
}

bool TVLMDiskDatabaseData::IsDatabaseEncrypted(TVLMBaseSession* Session) {
  // A file that cannot be opened counts as not encrypted.
  return AskFile(*Session, true, false, [](TVLMDiskPageManager& file) {
           return file.Header().CryptoHeader.CryptoAlgorithm != craNone;
         }).value_or(false);
}

bool TVLMDiskDatabaseData::IsDatabaseEncryptedByPassword(TVLMBaseSession* Session) {
  return AskFile(*Session, true, false, [](TVLMDiskPageManager& file) {
           return file.Header().CryptoHeader.PasswordFlag == 1;
         }).value_or(false);
}

bool TVLMDiskDatabaseData::IsCryptoParamsValid(TVLMBaseSession* Session) {
  // A file that cannot be opened yields true. When the file is not already open, the file's
  // algorithm and mode with the session's key are stored both here and in the session, so the next
  // open uses them.
  return AskFile(*Session, true, false, [&](TVLMDiskPageManager& file) {
           const bool open = &file == FPageManager.get();
           const TVLMCryptoHeader& header = file.Header().CryptoHeader;
           // The file's algorithm and mode with the session's key.
           TVLMCryptoInfo combined = Session->CryptoInfo;
           combined.CryptoAlgorithm = header.CryptoAlgorithm;
           combined.CryptoMode = header.CryptoMode;
           if (!open) {
             FCryptoInfo = combined;
             Session->CryptoInfo = combined;
           }
           return header.CryptoAlgorithm == craNone || VLMIsKeyValid(header, combined);
         }).value_or(true);
}

void TVLMDiskDatabaseData::FlushFileBuffers() {
  TDataGuard guard(*this);
  if (FPageManager) FPageManager->FlushFileBuffers();
}

// ---- Executable databases --------------------------------------------------------------------

void TVLMDiskDatabaseData::MakeExeDatabase(TVLMBaseSession* Session, const std::string& exeFileName,
                                           const std::string& newExeFileName) {
  const std::string& databaseName = Session->DatabaseFileName;
  // The output may be neither source, whether named the same or reached through another path to
  // the same file.
  for (const std::string* source : {&exeFileName, &databaseName}) {
    if (newExeFileName == *source || FFileSystem.SameFile(newExeFileName, *source))
      throw EVLMException(kMakeExeSameFileCode, ErrorLMakeExeSameFile, newExeFileName, *source);
  }
  // The executable is opened shared for reading. The database is opened exclusive, so no writer
  // changes it mid-copy.
  TVLMDatabaseFile exe(FFileSystem);
  TVLMAccessMode access = amReadOnly;
  TVLMShareMode share = smShared;
  exe.OpenFile(exeFileName, access, share);
  TVLMDatabaseFile database(FFileSystem);
  access = amReadOnly;
  share = smExclusive;
  database.OpenFile(databaseName, access, share);
  TVLMDatabaseFile output(FFileSystem);
  output.CreateAndOpenFile(newExeFileName);
  try {
    // The executable is copied first and the database is appended after it, with written as the
    // output offset. For example, a 1000-byte executable puts the database's first byte at offset
    // 1000.
    std::vector<uint8_t> buffer(kMakeExeCopyBlockSize);
    int64_t written = 0;
    for (TVLMDatabaseFile* source : {&exe, &database}) {
      const int64_t size = source->GetSize();
      for (int64_t at = 0; at < size;) {
        // Each block is at most kMaxCopyBlock-sized: the remaining bytes or kMakeExeCopyBlockSize,
        // whichever is smaller, so the last block may be short.
        const auto count = static_cast<int32_t>(std::min<int64_t>(size - at, kMakeExeCopyBlockSize));
        source->ReadBuffer(buffer.data(), at, count, kMakeExeReadCode);
        output.WriteBuffer(buffer.data(), written, count, kMakeExeWriteCode);
        at += count;
        written += count;
      }
    }
    output.FlushFileBuffers();
    output.CloseFile();
  } catch (...) {
    // Closing the output may fail in its turn. That failure is swallowed so the copy's own error
    // is the one rethrown.
    try {
      if (output.GetIsOpened()) output.CloseFile();
    } catch (...) {
      // Closed by the file object at the latest.
    }
    FFileSystem.Delete(newExeFileName);  // no half-written executable stays behind
    throw;
  }
}

void TVLMDiskDatabaseData::RemoveDatabaseFromExe(TVLMBaseSession* Session) {
  TDataGuard guard(*this);
  if (FPageManager) {
    FPageManager->RemoveDatabaseFromExe(Session->DatabaseFileName);  // refused while open
    return;
  }
  // With the file closed, a throwaway manager does the removal.
  NewPageManager(Session->LockParams, Session->CryptoInfo)
      ->RemoveDatabaseFromExe(Session->DatabaseFileName);
}

bool TVLMDiskDatabaseData::IsVellumarkDatabaseFile(TVLMBaseSession* Session) {
  TDataGuard guard(*this);
  // An open file is taken as one without being checked again.
  if (FPageManager) return true;
  auto manager = NewPageManager(Session->LockParams, Session->CryptoInfo);
  return manager->GetExists(Session->DatabaseFileName) &&
         manager->IsVellumarkDatabaseFile(Session->DatabaseFileName);
}

// ---- Tables ----------------------------------------------------------------------------------

template <class TRead>
auto TVLMDiskDatabaseData::UnderTableListLock(int32_t lockCode, int32_t unlockCode, TRead&& read) {
  TDataGuard guard(*this);
  CheckOpened();
  // TryUsingTimeOut retries taking the table-list lock under the lock parameters' timeout before
  // reporting lockCode.
  if (!TryUsingTimeOut([this] { return InternalLockTables(); }, FLockParams, FWaitClock))
    throw EVLMException(lockCode, ErrorLCannotLockTables, DatabaseName);
  try {
    auto answer = read(*FTableListFile);
    // The lock is released on success too. A failed release is reported under unlockCode even
    // though the read itself succeeded.
    if (!InternalUnlockTables()) throw EVLMException(unlockCode, ErrorLCannotUnlockTables, DatabaseName);
    return answer;
  } catch (...) {
    try {
      InternalUnlockTables();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

void TVLMDiskDatabaseData::GetTablesList(TStringList& List) {
  UnderTableListLock(kTablesListLockCode, kTablesListUnlockCode, [&](TVLMTableListFile& tables) {
    tables.GetTablesList(List);
    // The value only gives the template a result type.
    return true;
  });
}

bool TVLMDiskDatabaseData::TableExists(std::string_view TableName) {
  return UnderTableListLock(kTableExistsLockCode, kTableExistsUnlockCode,
                            [&](TVLMTableListFile& tables) { return tables.IsTableExist(TableName); });
}

bool TVLMDiskDatabaseData::GetTableItemIfExists(std::string_view TableName, TVLMTableListItem& Item) {
  // Takes only FTableListLock, so it can be called by TryToLockTable while that lock is held.
  TTableListGuard tableList(FTableListLock);
  CheckOpened();
  return FTableListFile->GetTableItemIfExists(TableName, Item);
}

TVLMTableData* TVLMDiskDatabaseData::CreateTableData(const TVLMTableDataRequest& Request) {
  TDataGuard guard(*this);
  CheckOpened();
  // Held by unique_ptr until AddTableData succeeds. After that, the list's entry owns the table.
  auto table = std::make_unique<TVLMDiskTableData>(this);
  table->TableName = Request.TableName;
  AddTableData(table.get());
  return table.release();
}

void TVLMDiskDatabaseData::DropClosedTableData(std::string_view Name, const TVLMTableData* Keep) {
  TDataGuard guard(*this);
  // A snapshot is iterated because deleting a table removes it from the live list.
  for (TVLMTableData* table : TableDataSnapshot()) {
    if (table != Keep && IsSameName(table->TableName, Name) && table->OpenCount() == 0)
      delete table;  // leaves the list
  }
}

bool TVLMDiskDatabaseData::InternalLockTables() {
  FTableListLock.Enter();
  // FTableListLock stays entered only when the file's lock byte was granted. InternalUnlockTables
  // is the call that leaves it.
  bool granted = false;
  try {
    CheckOpened();
    granted = FPageManager->InternalLockTables();
  } catch (...) {
    FTableListLock.Leave();
    throw;
  }
  if (!granted) FTableListLock.Leave();
  return granted;
}

bool TVLMDiskDatabaseData::InternalUnlockTables() {
  // Entered by the InternalLockTables that granted the byte.
  struct TLeave {
    TCriticalSection& Lock;
    ~TLeave() { Lock.Leave(); }
  } leave{FTableListLock};
  CheckOpened();
  return FPageManager->InternalUnlockTables();
}

// ---- Table locks -----------------------------------------------------------------------------

void TVLMDiskDatabaseData::GetTableLocksListForSession(
    int32_t SessionID, std::vector<std::unique_ptr<TVLMTableLockItemForSession>>& List) {
  TTableListGuard tableList(FTableListLock);
  if (FTableLocksManager) FTableLocksManager->GetTableLocksListForSession(SessionID, List);
}

bool TVLMDiskDatabaseData::TryToLockTable(std::string_view TableName, int32_t SessionID,
                                          TVLMLockType LockType, TVLMTableLockInfo& LockInfo) {
  TVLMTableListItem item;
  TVLMTableLocksManager* locks = nullptr;
  {
    // Not the object's critical section: the caller may hold a table data's lock.
    TTableListGuard tableList(FTableListLock);
    if (!GetTableItemIfExists(TableName, item)) return false;
    // The manager pointer is taken under the lock. The retries below then run without it.
    locks = FTableLocksManager.get();
  }
  // The retries sleep outside the object's lock; the session's connection keeps the file open.
  return locks->TryToLockTable(item, TableName, SessionID, LockType, &LockInfo, FLockParams,
                               FWaitClock);
}

bool TVLMDiskDatabaseData::UnlockTableAll(std::string_view TableName, int32_t SessionID,
                                          TVLMTableLockInfo& LockInfo) {
  TTableListGuard tableList(FTableListLock);
  CheckOpened();
  return FTableLocksManager->UnlockTableAll(TableName, SessionID, &LockInfo);
}

void TVLMDiskDatabaseData::RemoveAllLocks(int32_t SessionID) {
  TTableListGuard tableList(FTableListLock);
  if (FTableLocksManager) FTableLocksManager->RemoveAllLocksForSession(SessionID);
}

// ---- Object IDs ------------------------------------------------------------------------------

int32_t TVLMDiskDatabaseData::GetNewObjectId() {
  // Not the object's critical section: a definition change of a table opened exclusively asks
  // for identifiers holding its table data's lock. The table list's keeps the file open.
  TTableListGuard tableList(FTableListLock);
  // A closed or read-only file falls back to the base class's in-memory counter.
  if (!FPageManager || FPageManager->ReadOnly()) return TVLMDatabaseData::GetNewObjectId();
  TVLMDiskPageManager& file = *FPageManager;
  TVLMScopedLock<TVLMDiskPageManager> cacheLock(file);
  // The last identifier in the header is guarded by the free-space lock byte, which serialises
  // every process's allocations.
  if (!TryUsingTimeOut([&] { return file.LockFreeSpaceManager(); }, FLockParams, FWaitClock))
    throw EVLMException(kObjectIdLockCode, ErrorLCannotLockState, DatabaseName);
  int64_t id = 0;
  try {
    file.LoadDBHeader();
    // The larger of the header's value and this object's value is used, so identifiers never go
    // backward. For example, header 41 and memory 45 give 46.
    const int64_t last = std::max<int64_t>(VLMGetLastObjectID(file.Header()), GetObjectIdValue());
    // Beyond int32 range the call fails, leaving the header unchanged.
    if (last >= std::numeric_limits<int32_t>::max()) throw ERangeError();
    id = last + 1;
    const TVLMDBHeader before = file.Header();
    VLMSetLastObjectID(file.MutableHeader(), static_cast<uint32_t>(id));
    try {
      file.SaveDBHeader();
    } catch (...) {
      // The in-memory header is restored when saving fails, so it matches what is on disk.
      file.MutableHeader() = before;
      throw;
    }
  } catch (...) {
    try {
      file.UnlockFreeSpaceManager();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  // By this point the header is already saved with the new identifier, so a failed unlock still
  // throws after the identifier was consumed.
  if (!file.UnlockFreeSpaceManager())
    throw EVLMException(kObjectIdUnlockCode, ErrorLCannotUnlockState, DatabaseName);
  RaiseObjectIdValue(id);
  return static_cast<int32_t>(id);
}

// ---- The engine's maker ----------------------------------------------------------------------

void TVLMDiskDatabaseData::SetCryptoInfo(const TVLMCryptoInfo& cryptoInfo) {
  TDataGuard guard(*this);
  FCryptoInfo = cryptoInfo;
}

namespace {

void RegisterDiskMaker() {
  // Registers once; a factory already present for the disk engine is kept.
  if (VLMDatabaseDataFactoryFor(TVLMEngineKind::Disk)) return;
  VLMRegisterDatabaseDataFactory(TVLMEngineKind::Disk, [](const TVLMBaseSession* Session) {
    auto data = std::make_unique<TVLMDiskDatabaseData>();
    if (Session != nullptr) data->SetCryptoInfo(Session->CryptoInfo);
    return std::unique_ptr<TVLMDatabaseData>(std::move(data));
  });
}

// Registration with the engine hooks happens during static initialisation. VLMRegisterDiskEngine
// offers the same registration explicitly.
[[maybe_unused]] const bool kDiskEngineHooksRegistered =
    (VLMRegisterEngineHooks("disk.engine", RegisterDiskMaker, {}), true);

}  // namespace

void VLMRegisterDiskEngine() {
  RegisterDiskMaker();
}
