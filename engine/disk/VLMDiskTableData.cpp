// The disk table data object: construction, the managers, the metadata and most-updated data,
// opening and closing, and the table locks, transactions and synchronisation it forwards to
// TVLMDiskTableLocks and TVLMDiskTableTransactions.
#include "engine/disk/VLMDiskTableData.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMetadataFormat.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTempPageManager.h"
#include "engine/core/VLMTransaction.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMDiskTableSupport.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "platform/CheckedMath.h"

namespace {

// The highest object ID of the definitions (0 when none is positive).
int64_t MaxObjectId(const TVLMMetaObjectDefs& Defs) {
  int64_t most = 0;
  for (int32_t i = 0; i < Defs.GetCount(); ++i)
    most = std::max<int64_t>(most, Defs.GetDef(i)->ObjectId);
  return most;
}

}  // namespace

// ---- Construction --------------------------------------------------------------------------------

TVLMDiskTableData::TVLMDiskTableData(TVLMDiskDatabaseData* DatabaseData)
    : TVLMTableData(DatabaseData),
      FDiskDatabaseData(DatabaseData),
      FLockParams(DatabaseData->LockParams()),
      FRandomSearchRetryCount(DatabaseData->Settings().RandomSearchRetryCount) {
  SessionID = -1;
  TVLMDiskPageManager& pages = DiskPageManager();
  TVLMTableLocksManager* locks = DatabaseData->TableLocksManager();
  if (locks == nullptr) throw EVLMException(kDiskDatabaseClosedCode, ErrorLDatabaseFileIsNotOpened);
  FLocks = std::make_unique<TVLMDiskTableLocks>(*locks, FLockParams, DatabaseData->WaitClock());
  TVLMDiskTableTransactionHooks hooks;
  hooks.ReadMostUpdatedData = [this](int32_t session) { ReadMostUpdatedData(session); };
  hooks.WriteMostUpdatedData = [this](int32_t session) { WriteMostUpdatedData(session); };
  hooks.ApplyIndexChanges = [this](int32_t session) {
    if (FIndexManager && FIndexManager->TemporaryPageManager() != nullptr)
      FIndexManager->TemporaryPageManager()->ApplyChanges(session);
  };
  hooks.CancelIndexChanges = [this](int32_t session) {
    if (FIndexManager && FIndexManager->TemporaryPageManager() != nullptr)
      FIndexManager->TemporaryPageManager()->CancelChanges(session);
  };
  // The roots of a session's transaction name pages only that session can read: the others
  // work on the committed roots, saved and put back with the page map.
  hooks.IndexRoots = [this](TVLMIndexRoots& into) {
    if (FIndexManager)
      into.Take(FIndexManager->IndexDefs());
    else
      into.Clear();
  };
  hooks.RestoreIndexRoots = [this](const TVLMIndexRoots& roots) {
    if (!VLMIndexRootsAre(FIndexManager.get(), roots)) RestoreIndexRoots(roots);
  };
  FTransactions = std::make_unique<TVLMDiskTableTransactions>(pages, *FLocks, std::move(hooks));
  FMetadataFile = std::make_unique<TVLMTableMetadataFile>(pages);
  FMostUpdatedFile =
      std::make_unique<TVLMTableMostUpdatedFile>(pages, FTransactions->SynchronizationPredicate());
}

TVLMDiskTableData::~TVLMDiskTableData() {
  FTransactions->Attach(nullptr, nullptr);
  // The index manager's open indexes refer to the record manager: they go first.
  FIndexManager.reset();
  FRecordManager.reset();
}

TVLMDiskPageManager& TVLMDiskTableData::DiskPageManager() const {
  TVLMDiskPageManager* pages = FDiskDatabaseData->DiskPageManager();
  if (pages == nullptr) throw EVLMException(kDiskDatabaseClosedCode, ErrorLDatabaseFileIsNotOpened);
  return *pages;
}

TVLMPageManager* TVLMDiskTableData::GetPageManager() {
  return FDiskDatabaseData->DiskPageManager();
}

TVLMDiskRecordManager* TVLMDiskTableData::DiskRecordManager() const {
  return static_cast<TVLMDiskRecordManager*>(FRecordManager.get());
}

int32_t TVLMDiskTableData::GetRecordSize() {
  const TVLMFieldDefs* defs = FieldDefs();
  if (defs == nullptr || defs->GetCount() == 0)
    throw EVLMException(kTableRecordSizeNoFieldsCode, ErrorLNoFields);
  const TVLMFieldDef& last = *defs->GetDef(defs->GetCount() - 1);
  return CheckedAdd<int32_t>(last.DiskOffset, last.DiskDataSize);
}

void TVLMDiskTableData::CreateRecordManager(int32_t RecordSize) {
  TVLMTableDataLock lock(*this);
  FRecordManager.reset();
  TVLMDiskRecordTable table;
  table.TableID = FItem.TableID;
  table.TableName = TableName;
  table.FieldDefs = FieldDefs();
  table.ResyncTest = FTransactions->SynchronizationPredicate();
  table.RandomSearchRetryCount = FRandomSearchRetryCount;
  table.KeepPageMapsLoaded = Exclusive();
  FRecordManager = std::make_unique<TVLMDiskRecordManager>(
      FItem.PFSMapFirstPageNo, RecordSize, GetRecordSize(), DiskPageManager(), table);
}

int32_t TVLMDiskTableData::CompareRecordID(const TVLMRecordID& RecordID1,
                                           const TVLMRecordID& RecordID2) {
  const auto page1 = static_cast<int32_t>(RecordID1.PageNo);
  const auto page2 = static_cast<int32_t>(RecordID2.PageNo);
  if (page1 != page2) return page1 > page2 ? 1 : -1;
  if (RecordID1.PageItemNo == RecordID2.PageItemNo) return 0;
  return RecordID1.PageItemNo > RecordID2.PageItemNo ? 1 : -1;
}

// ---- Metadata and most-updated data ----------------------------------------------------------------

void TVLMDiskTableData::ReadTableMetadata(int32_t SessionID, int32_t FirstPage) {
  FMetadataRead.Forget();
  ++FMetadataGeneration;
  const TVLMFileReadMemo look = TVLMFileReadMemo::Take(DiskPageManager(), SessionID);
  FFieldManager->FormatVersion = DiskPageManager().HeaderVersion();
  TMemoryStream stream;
  FMetadataFile->ReadFile(SessionID, FirstPage, stream);
  FFieldManager->LoadFromStream(stream);
  FFieldManager->FieldDefs.RecalcFieldOffsets();
  FConstraintManager->LoadFromStream(stream);
  NoteBLOBFields();
  RaiseLoadedObjectIds();
  FMetadataRead = look;
  FMetadataReadGeneration = FMetadataGeneration;
}

void TVLMDiskTableData::NoteBLOBFields() {
  const TVLMFieldDefs& fields = FFieldManager->FieldDefs;
  HasBLOBFields = false;
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    HasBLOBFields = HasBLOBFields || IsBLOBFieldType(fields.GetDef(i)->BaseFieldType);
}

void TVLMDiskTableData::WriteTableMetadata(int32_t SessionID, int32_t FirstPage) {
  ++FMetadataGeneration;  // first: a write that fails part way leaves the read behind too
  FFieldManager->FormatVersion = DiskPageManager().HeaderVersion();
  TMemoryStream stream;
  FFieldManager->SaveToStream(stream);
  FConstraintManager->SaveToStream(stream);
  FMetadataFile->WriteFile(SessionID, FirstPage, stream);
}

void TVLMDiskTableData::WriteMetadataChanges(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  StoreDefinitionChanges(SessionID, false);
}

void TVLMDiskTableData::StoreDefinitionChanges(int32_t SessionID, bool MostUpdatedData) {
  try {
    if (MostUpdatedData) WriteMostUpdatedData(SessionID);
    WriteTableMetadata(SessionID, FItem.MetadataFirstPageNo);
    ApplySession(SessionID);
  } catch (...) {
    // Nothing of the change stays pending, and the managers hold what the file holds.
    try {
      DiskPageManager().CancelChanges(SessionID);
      if (FIndexManager && FIndexManager->TemporaryPageManager() != nullptr)
        FIndexManager->TemporaryPageManager()->CancelChanges(SessionID);
      ReadTableMetadata(SessionID, FItem.MetadataFirstPageNo);
      FMostUpdatedFile->File().Unload();
      ReadMostUpdatedData(SessionID);
    } catch (...) {
      // The change's own failure is the one reported.
    }
    throw;
  }
}

std::pair<const uint8_t*, size_t> TVLMDiskTableData::MostUpdatedBytes() {
  // The index manager's stream form is its definitions followed by its page manager's, and the
  // database file's page manager has no stream form of its own: the definitions are the whole
  // of it (and reading them back leaves the page cache alone).
  // Put over the last call's bytes, into the room they left.
  if (!FFieldManager || !FSequenceManager) throw EVLMException(10258, ErrorLNilPointer);
  size_t count = 0;
  AppendMostUpdatedBytes(FFieldManager->FieldDefs, FSequenceManager->SequenceDefs,
                         FIndexManager->IndexDefs(), FMostUpdatedScratch, count);
  return {FMostUpdatedScratch.data(), count};
}

void TVLMDiskTableData::LoadMostUpdatedBytes(const uint8_t* Data, int32_t Size) {
  TMemoryStream stream;
  if (Size > 0) stream.WriteBuffer(Data, Size);
  stream.Seek(int64_t{0}, soBeginning);
  // Temporary index definitions are not stored: they survive every load.
  std::vector<std::unique_ptr<TVLMIndexDef>> temporary;
  TVLMIndexDefs& defs = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    if (!defs.GetIndexDef(i)->Temporary) continue;
    temporary.push_back(std::make_unique<TVLMIndexDef>());
    temporary.back()->Assign(*defs.GetIndexDef(i));
  }
  LoadSequencesFromStream(stream);
  // Open indexes refer to the definitions they were opened from.
  FIndexManager->CloseAllIndexes();
  defs.LoadFromStream(stream);
  for (auto& def : temporary) defs.Add(std::move(def));
  RaiseLoadedObjectIds();
}

void TVLMDiskTableData::ReadMostUpdatedData(int32_t SessionID) {
  FMostUpdatedRead.Forget();
  TVLMInternalDBFile& file = FMostUpdatedFile->File();
  FMostUpdatedFile->ReadFile(SessionID);
  // Loading replaces the definitions and closes the open indexes: skipped when the file holds
  // what the managers hold already.
  if (FMostUpdatedLoaded) {
    const auto [held, count] = MostUpdatedBytes();
    if (static_cast<size_t>(file.Size()) == count &&
        (count == 0 || std::memcmp(file.Data(), held, count) == 0))
      return;
  }
  FMostUpdatedLoaded = false;
  FMostUpdatedRead.Forget();
  LoadMostUpdatedBytes(file.Data(), file.Size());
  FMostUpdatedLoaded = true;
}

void TVLMDiskTableData::ReadMostUpdatedDataIfChanged(int32_t SessionID) {
  ReadMostUpdatedDataIfChanged(SessionID, TVLMFileReadMemo::Take(DiskPageManager(), SessionID));
}

void TVLMDiskTableData::ReadMostUpdatedDataIfChanged(int32_t SessionID,
                                                     const TVLMFileReadMemo& now) {
  if (FMostUpdatedLoaded && FMostUpdatedRead.Same(now)) return;
  ReadMostUpdatedData(SessionID);
  FMostUpdatedRead = now;
}

void TVLMDiskTableData::WriteMostUpdatedData(int32_t SessionID) {
  FMostUpdatedRead.Forget();
  const auto [bytes, count] = MostUpdatedBytes();
  TVLMInternalDBFile& file = FMostUpdatedFile->File();
  file.ResizeFileData(CheckedNarrow<int32_t>(count));
  if (count != 0) std::memcpy(file.Data(), bytes, count);
  FMostUpdatedFile->WriteFile(SessionID);
  FMostUpdatedLoaded = true;
}

bool TVLMDiskTableData::ReadsFromFile() const {
  return !FTransactions->Exclusive() && FTransactions->TransactionCount() < 1 &&
         FTransactions->ReadLockCount() == 0;
}

bool TVLMDiskTableData::RefreshMostUpdatedData(int32_t SessionID) {
  if (!ReadsFromFile() || !HasIndexes()) return false;
  ReadMostUpdatedDataIfChanged(SessionID);
  return true;
}

namespace {

// The integer an autoincrement field holds in a record buffer (its storage type's encoding);
// false when the field is null or not an integer type.
// `field` is Fields.GetDef(FieldNo).
bool AutoincValueOf(const TVLMFieldDefs& Fields, int32_t FieldNo, const TVLMFieldDef& field,
                    const uint8_t* Buffer, int64_t& Value) {
  uint8_t bytes[8] = {};
  if (field.MemoryDataSize < 1 || field.MemoryDataSize > 8) return false;
  // The layout check and null flag of GetFieldData; the integer types below are its plain copy
  // of the field's bytes (what it copies of the other types is not read).
  if (CheckedFieldIfNotNull(FieldNo, Fields, field, Buffer) == nullptr) return false;
  std::memcpy(bytes, Buffer + field.MemoryOffset, static_cast<size_t>(field.MemoryDataSize));
  switch (field.BaseFieldType) {
    case bftSignedInt8: Value = static_cast<int8_t>(bytes[0]); return true;
    case bftSignedInt16: Value = LoadLEInt16(bytes); return true;
    case bftSignedInt32: Value = LoadLEInt32(bytes); return true;
    case bftSignedInt64: Value = LoadLEInt64(bytes); return true;
    case bftUnsignedInt8: Value = bytes[0]; return true;
    case bftUnsignedInt16: Value = LoadLE16(bytes); return true;
    case bftUnsignedInt32: Value = LoadLE32(bytes); return true;
    default: return false;
  }
}

}  // namespace

bool TVLMDiskTableData::AdvanceSequencesToRecord(const uint8_t* Buffer, int32_t SessionID) {
  const TVLMFieldDefs* fields = FieldDefs();
  if (Buffer == nullptr || fields == nullptr || !fields->HasAutoincFields() || !FSequenceManager)
    return false;
  if (!Exclusive() && FTransactions->TransactionCount() < 1 && !HasIndexes())
    ReadMostUpdatedData(SessionID);
  bool moved = false;
  TVLMSequenceDefs& sequences = FSequenceManager->SequenceDefs;
  const int32_t fieldCount = fields->GetCount();
  const int32_t sequenceCount = sequences.GetCount();
  for (int32_t i = 0; i < fieldCount; ++i) {
    const TVLMFieldDef& field = *fields->GetDef(i);
    int64_t value = 0;
    // IsAutoincFieldType's range, without a call per field and row.
    if (field.AdvancedFieldType < aftAutoInc || field.AdvancedFieldType > aftAutoIncCardinal ||
        !AutoincValueOf(*fields, i, field, Buffer, value))
      continue;
    TVLMSequenceDef* sequence = nullptr;
    for (int32_t s = 0; s < sequenceCount && sequence == nullptr; ++s)
      if (sequences.GetDef(s)->ObjectId == field.SequenceObjectId) sequence = sequences.GetDef(s);
    // A field without its sequence fails at its draw; its record is stored as given.
    if (sequence == nullptr || sequence->Cycled || sequence->Increment == 0) continue;
    const bool beyond = sequence->Increment > 0 ? value > sequence->Value : value < sequence->Value;
    if (!beyond) continue;
    sequence->Value = value;
    moved = true;
  }
  return moved;
}

void TVLMDiskTableData::RaiseLoadedObjectIds() {
  int64_t most = 0;
  if (FFieldManager) most = std::max(most, MaxObjectId(FFieldManager->FieldDefs));
  if (FConstraintManager) most = std::max(most, MaxObjectId(FConstraintManager->ConstraintDefs));
  if (FSequenceManager) most = std::max(most, MaxObjectId(FSequenceManager->SequenceDefs));
  if (FIndexManager) most = std::max(most, MaxObjectId(FIndexManager->IndexDefs()));
  DatabaseData()->RaiseObjectIdValue(most);
}

// ---- Opening and closing -----------------------------------------------------------------------------

void TVLMDiskTableData::InternalOpenTable() {
  FOpened = true;
  FMostUpdatedLoaded = false;
  FMostUpdatedRead.Forget();
  FUnlockedBasis.Valid = false;
  try {
    // One look at the file serves the open: the kept managers are checked against it, and the
    // most-updated data read below is noted as read at it. Taken before either read, it can
    // only make a later check read again (a change after it moves the next look), never skip
    // a read that is due.
    const TVLMFileReadMemo now = TVLMFileReadMemo::Take(DiskPageManager(), SessionID);
    // Sets FMostUpdatedLoaded when the kept most-updated data is taken back too.
    const bool kept = TakeKeptMetadata(now);
    if (!FConstraintManager) FConstraintManager = std::make_unique<TVLMBaseConstraintManager>(this);
    if (!FSequenceManager) FSequenceManager = std::make_unique<TVLMBaseSequenceManager>(DatabaseData());
    if (!FFieldManager)
      FFieldManager = std::make_unique<TVLMBaseFieldManager>(this, FSequenceManager.get());
    if (!FMostUpdatedLoaded) {
      FIndexManager.reset();
      TVLMIndexDefs none;
      CreateIndexManager(none);
    }
    FTransactions->Reset();
    if (Exclusive()) FTransactions->NoteExclusiveStart();
    FSessionReadLocks.clear();
    if (kept) {
      NoteBLOBFields();
      RaiseLoadedObjectIds();
    } else {
      ReadTableMetadata(SessionID, FItem.MetadataFirstPageNo);
    }
    FMostUpdatedFile->OpenFile(FItem.MostUpdatedFirstPageNo, Exclusive());
    // Read as ReadMostUpdatedDataIfChanged reads it (nothing is loaded yet): its memo lets the
    // first read lock skip reading it again when nothing changed meanwhile.
    ReadMostUpdatedDataIfChanged(SessionID, now);
    CreateRecordManager(GetRecordBufferSize());
    FTransactions->Attach(DiskRecordManager(), FMostUpdatedFile.get());
    if (Exclusive()) {
      FTransactions->ReadTablePFSMapFile(SessionID);
      FTransactions->SaveTablePFSMapFileState(SessionID);
      FTransactions->SetCachedRecordCount(DiskRecordManager()->GetRecordCount());
    }
  } catch (...) {
    InternalCloseTable();
    throw;
  }
}

void TVLMDiskTableData::InternalCloseTable(bool KeepMetadata) noexcept {
  FUnlockedBasis.Valid = false;
  // A transaction of the current session that changed the table keeps its map and most-updated
  // data in its pages: the commit writes them.
  if (FTransactions->ActiveTransactionSessionID() != -1 &&
      FTransactions->ActiveTransactionSessionID() == SessionID && FRecordManager) {
    try {
      FTransactions->WriteTablePFSMapFile(SessionID);
      FTransactions->SaveTablePFSMapFileState(SessionID);
      WriteMostUpdatedData(SessionID);
    } catch (...) {
      // The transaction's commit writes the pages it has; what could not be written here is lost
      // with the table's managers.
    }
  }
  FTransactions->FreeStates();
  FTransactions->Attach(nullptr, nullptr);
  FKeptMetadata = TKeptMetadata();
  if (KeepMetadata && FMetadataRead.Valid && FFieldManager && FConstraintManager &&
      FSequenceManager) {
    try {
      const TVLMFileReadMemo now = TVLMFileReadMemo::Take(DiskPageManager(), SessionID);
      if (FMetadataReadGeneration == FMetadataGeneration &&
          MetadataReadCurrent(FMetadataRead, now)) {
        // The index manager goes with them while it holds nothing but its definitions, loaded
        // from the file; the open takes it at face value only at an unmoved look (the read's,
        // kept as it stands: forgotten after a write) and compares it with the file otherwise.
        if (FMostUpdatedLoaded && IndexManagerKeepable()) {
          FIndexManager->CloseAllIndexes();  // they refer to the record manager
          FKeptMetadata.IndexManager = std::move(FIndexManager);
          FKeptMetadata.MostUpdatedRead = FMostUpdatedRead;
          FKeptMetadata.Pages = &DiskPageManager();
        }
        FKeptMetadata.FieldManager = std::move(FFieldManager);
        FKeptMetadata.ConstraintManager = std::move(FConstraintManager);
        FKeptMetadata.SequenceManager = std::move(FSequenceManager);
        FKeptMetadata.Item = FItem;
        FKeptMetadata.Read = FMetadataRead;
        FKeptMetadata.Generation = FMetadataGeneration;
      }
    } catch (...) {
      // Not kept: the next open reads the metadata.
    }
  }
  FIndexManager.reset();
  FRecordManager.reset();
  FMetadataRead.Forget();
  FConstraintManager.reset();
  FFieldManager.reset();
  FSequenceManager.reset();
  FOpened = false;
  FMostUpdatedLoaded = false;
  FMostUpdatedRead.Forget();
}

namespace {

bool SameTable(const TVLMTableListItem& A, const TVLMTableListItem& B) {
  return A.TableID == B.TableID && A.MetadataFirstPageNo == B.MetadataFirstPageNo &&
         A.MostUpdatedFirstPageNo == B.MostUpdatedFirstPageNo &&
         A.PFSMapFirstPageNo == B.PFSMapFirstPageNo &&
         A.TableLocksFirstPageNo == B.TableLocksFirstPageNo;
}

}  // namespace

bool TVLMDiskTableData::IndexManagerKeepable() const {
  if (!FIndexManager || FIndexManager->TemporaryPageManager() != nullptr ||
      FIndexManager->HasDeferredIndexes() || FIndexManager->EveryIndexDeferred())
    return false;
  const TVLMIndexDefs& defs = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetIndexDef(i)->Temporary) return false;
  return true;
}

bool TVLMDiskTableData::MetadataReadCurrent(const TVLMFileReadMemo& read,
                                           const TVLMFileReadMemo& now) const {
  if (read.Same(now)) return true;
  if (!read.Valid || !now.Valid || read.SessionID != now.SessionID) return false;
  TVLMPageManager& pages = DiskPageManager();
  pages.Lock();
  const bool current = pages.IsStampCurrent(read.State, now.State);
  pages.Unlock();
  return current;
}

bool TVLMDiskTableData::TakeKeptMetadata(const TVLMFileReadMemo& now) {
  TKeptMetadata kept = std::move(FKeptMetadata);
  FKeptMetadata = TKeptMetadata();
  if (!kept.FieldManager || !kept.ConstraintManager || !kept.SequenceManager ||
      !SameTable(kept.Item, FItem))
    return false;
  if (kept.Generation != FMetadataGeneration || !MetadataReadCurrent(kept.Read, now))
    return false;
  FFieldManager = std::move(kept.FieldManager);
  FConstraintManager = std::move(kept.ConstraintManager);
  FSequenceManager = std::move(kept.SequenceManager);
  FMetadataRead = kept.Read;
  FMetadataReadGeneration = kept.Generation;
  if (kept.IndexManager && kept.Pages == &DiskPageManager()) {
    FIndexManager = std::move(kept.IndexManager);
    FMostUpdatedLoaded = true;
    // Otherwise forgotten: the open's read compares the kept data with the file's bytes and
    // loads them only where they differ (ReadMostUpdatedData).
    if (kept.MostUpdatedRead.Same(now)) FMostUpdatedRead = kept.MostUpdatedRead;
  }
  return true;
}

bool TVLMDiskTableData::LookUpItem(const std::string& tableName, TVLMTableListItem& item) {
  TVLMTableListFile* list = FDiskDatabaseData->TableListFile();
  if (list == nullptr) throw EVLMException(kDiskDatabaseClosedCode, ErrorLDatabaseFileIsNotOpened);
  TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableOpenLockTablesCode,
                            kTableOpenUnlockTablesCode);
  const bool found = list->GetTableItemIfExists(tableName, item);
  tables.Release();
  return found;
}

bool TVLMDiskTableData::LookUpAndLockAtOnce(const std::string& tableName, TVLMLockType kind) {
  TVLMTableListFile* list = FDiskDatabaseData->TableListFile();
  if (list == nullptr) throw EVLMException(kDiskDatabaseClosedCode, ErrorLDatabaseFileIsNotOpened);
  TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableOpenLockTablesCode,
                            kTableOpenUnlockTablesCode);
  TVLMTableListItem item;
  if (!list->GetTableItemIfExists(tableName, item)) {
    tables.Release();
    throw EVLMException(kTableOpenNotFoundCode, ErrorLTableDoesNotExists, tableName,
                        DatabaseData()->DatabaseName);
  }
  FItem = item;
  FLocks->SetTable(FItem, tableName);
  const bool granted = FLocks->InternalLockTable(SessionID, kind);
  try {
    tables.Release();
  } catch (...) {
    if (granted) FLocks->TryToUnlockTable(SessionID, kind);
    throw;
  }
  return granted;
}

void TVLMDiskTableData::LockAndLookUpForOpen(const std::string& tableName, TVLMLockType kind,
                                             int32_t code) {
  if (LookUpAndLockAtOnce(tableName, kind)) return;
  const int32_t rounds = std::max(FLockParams.RetryCount, 1);
  for (int32_t round = 1;; ++round) {
    TVLMTableListItem item;
    if (!LookUpItem(tableName, item))
      throw EVLMException(kTableOpenNotFoundCode, ErrorLTableDoesNotExists, tableName,
                          DatabaseData()->DatabaseName);
    FItem = item;
    FLocks->SetTable(FItem, tableName);
    bool granted = false;
    std::exception_ptr lockFailure;
    try {
      granted = FLocks->TryToLockTable(SessionID, kind);
    } catch (...) {
      lockFailure = std::current_exception();
    }
    // The table may have gone (and its pages been reused) while the lock was waited for: what
    // is listed now decides. Holding the lock, no other process deletes the table any more.
    TVLMTableListItem listed;
    bool found = false;
    try {
      found = LookUpItem(tableName, listed);
    } catch (...) {
      if (granted) FLocks->TryToUnlockTable(SessionID, kind);
      throw;
    }
    if (found && SameTable(listed, item)) {
      if (lockFailure) std::rethrow_exception(lockFailure);
      if (!granted)
        throw EVLMException(code, ErrorLCannotLockTable, VLMLockTypeName(kind), tableName);
      return;
    }
    if (granted) FLocks->TryToUnlockTable(SessionID, kind);
    if (!found)
      throw EVLMException(kTableOpenNotFoundCode, ErrorLTableDoesNotExists, tableName,
                          DatabaseData()->DatabaseName);
    // A table of the name made anew: its own lock.
    if (round >= rounds)
      throw EVLMException(code, ErrorLCannotLockTable, VLMLockTypeName(kind), tableName);
  }
}

bool TVLMDiskTableData::InTransaction(TVLMCursor* Cursor) {
  return Cursor != nullptr && Cursor->FSession != nullptr && Cursor->FSession->GetInTransaction();
}

void TVLMDiskTableData::OpenTable(TVLMCursor* Cursor) {
  // The first open reads the table list: the database data's lock comes before the table's.
  TVLMScopedLock<TVLMDatabaseData> dataLock(*DatabaseData());
  TVLMTableDataLock lock(*this);
  const int32_t session = Cursor->SessionIDOr(-1);
  SessionID = session;
  if (session < 0) throw EVLMException(kTableOpenSessionCode, ErrorLInvalidSessionID, session);
  const bool exclusive = Cursor->FExclusive;
  const TVLMLockType kind = exclusive ? ltX : ltIS;
  const int32_t code = exclusive ? kTableOpenLockXCode : kTableOpenLockISCode;
  const bool firstOpen = !FOpened;
  if (!firstOpen && Exclusive() && FExclusiveSessionID != session)
    throw EVLMException(kTableOpenExclusiveCode, ErrorLTableIsOpenedInExclusiveMode, TableName);
  if (firstOpen) {
    TableName = Cursor->FTableName;
    FTransactions->SetExclusive(exclusive);
    LockAndLookUpForOpen(TableName, kind, code);
  } else {
    FLocks->TryToLockTableOrRaise(session, kind, code);
  }
  try {
    const bool inTransaction = InTransaction(Cursor);
    if (inTransaction) {
      if (auto* local = dynamic_cast<TVLMLocalSession*>(Cursor->FSession);
          local != nullptr && local->GetTransaction() != nullptr)
        local->GetTransaction()->OpenTableForRead(TableName, exclusive);
    }
    if (firstOpen) {
      InternalOpenTable();
      FExclusiveSessionID = exclusive ? session : -1;
    }
    if (inTransaction) FTransactions->StartTransaction(session);
    TVLMTableData::OpenTable(Cursor);
    FKeptForTransaction = false;  // its cursors' again: the last close decides anew
  } catch (...) {
    if (firstOpen && FOpened) InternalCloseTable();
    try {
      FLocks->TryToUnlockTable(session, kind);
    } catch (...) {
      // The open's failure is the one reported.
    }
    throw;
  }
}

void TVLMDiskTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (!FOpened || !IsOpenedBy(Cursor)) return;
  const int32_t session = Cursor->SessionIDOr(-1);
  SessionID = session;
  TVLMTableData::CloseTable(Cursor);
  const bool last = OpenCount() == 0;
  const int32_t readLocks = FTransactions->ReadLockCount();
  if (last) {
    // A session's transaction that changed the table (its cursors here closed before this one,
    // of whichever session) keeps the table open until it ends: only the table's Commit writes
    // its map, most-updated data and index changes, only its Rollback puts the committed ones
    // back, and the shared state stays the committed map for every other session meanwhile
    // (also when the session opens the table again). The transaction reaches the table through
    // the closes of its cursors (TVLMTransaction::TableClosed); CloseKeptTable ends it.
    if (FTransactions->ActiveTransactionSessionID() != -1) {
      FKeptForTransaction = true;
    } else {
      InternalCloseTable(true);
      FExclusiveSessionID = -1;
    }
  }
  if (session < 0) throw EVLMException(kTableCloseSessionCode, ErrorLInvalidSessionID, session);
  if (Cursor->FExclusive)
    FLocks->TryToUnlockTableOrRaise(session, ltX, kTableCloseUnlockXCode);
  else
    FLocks->TryToUnlockTableOrRaise(session, ltIS, kTableCloseUnlockISCode);
  if (last && readLocks > 0)
    throw EVLMException(kTableCloseReadLocksLeftCode, ErrorLUnlockTableWasNotCalled, readLocks);
}

void TVLMDiskTableData::ApplySession(int32_t SessionID, bool /*Flush*/, bool Unsynced) {
  if (FIndexManager && FIndexManager->TemporaryPageManager() != nullptr)
    FIndexManager->TemporaryPageManager()->ApplyChanges(SessionID);
  // The page cache makes a commit durable before it returns (it flushes the file), unless asked
  // for an unsynced one.
  if (Unsynced)
    DiskPageManager().ApplyChangesUnsynced(SessionID);
  else
    DiskPageManager().ApplyChanges(SessionID);
}

// ---- Table locks, transactions, synchronisation ------------------------------------------------------

void TVLMDiskTableData::LockTableForRead(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  this->SessionID = SessionID;
  const bool first = FTransactions->ReadLockCount() == 0;
  // Begun by the S lock below: one header look for the map and the most-updated data.
  TVLMHeaderSnapshot snapshot(FDiskDatabaseData->DiskPageManager(), false);
  FTransactions->LockTableForRead(SessionID);
  try {
    // The first read lock reads the table afresh: the index roots another process made meanwhile.
    if (first && !Exclusive() && FTransactions->TransactionCount() < 1 && HasIndexes())
      ReadMostUpdatedDataIfChanged(SessionID, FTransactions->ReadLockLook());
  } catch (...) {
    try {
      FTransactions->UnlockTableForRead(SessionID);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  if (first) {
    // The snapshot began right after the S lock: the operations under the read lock go on from
    // the header read for it.
    FReadLockEpochKnown = snapshot.Armed();
    FReadLockEpoch = snapshot.Epoch();
  }
  CountSessionReadLock(SessionID, 1);
  TVLMTableData::LockTableForRead(SessionID);
}

void TVLMDiskTableData::UnlockTableForRead(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  this->SessionID = SessionID;
  FTransactions->UnlockTableForRead(SessionID);
  CountSessionReadLock(SessionID, -1);
  if (FTransactions->ReadLockCount() == 0) FReadLockEpochKnown = false;
  TVLMTableData::UnlockTableForRead(SessionID);
}

bool TVLMDiskTableData::SessionHoldsReadLock(int32_t Session) const {
  for (const auto& [session, count] : FSessionReadLocks)
    if (session == Session) return count > 0;
  return false;
}

void TVLMDiskTableData::CountSessionReadLock(int32_t Session, int32_t Delta) {
  for (auto it = FSessionReadLocks.begin(); it != FSessionReadLocks.end(); ++it) {
    if (it->first != Session) continue;
    it->second += Delta;
    if (it->second <= 0) FSessionReadLocks.erase(it);
    return;
  }
  if (Delta > 0) FSessionReadLocks.emplace_back(Session, Delta);
}

bool TVLMDiskTableData::BeginReadLockSnapshot(std::optional<TVLMHeaderSnapshot>& snapshot) {
  if (!FReadLockEpochKnown || FTransactions->ReadLockCount() == 0 || Exclusive() ||
      FTransactions->TransactionCount() >= 1)
    return false;
  snapshot.emplace(FDiskDatabaseData->DiskPageManager(), FReadLockEpoch);
  return true;
}

bool TVLMDiskTableData::TryToLockTableS() { return FLocks->TryToLockTable(SessionID, ltS); }
bool TVLMDiskTableData::TryToUnlockTableS() { return FLocks->TryToUnlockTable(SessionID, ltS); }
bool TVLMDiskTableData::TryToLockTableIRW() { return FLocks->TryToLockTable(SessionID, ltIRW); }
bool TVLMDiskTableData::TryToUnlockTableIRW() { return FLocks->TryToUnlockTable(SessionID, ltIRW); }
bool TVLMDiskTableData::TryToLockTableRW() { return FLocks->TryToLockTable(SessionID, ltRW); }
bool TVLMDiskTableData::TryToUnlockTableRW() { return FLocks->TryToUnlockTable(SessionID, ltRW); }
bool TVLMDiskTableData::TryToLockTableX() { return FLocks->TryToLockTable(SessionID, ltX); }
bool TVLMDiskTableData::TryToUnlockTableX() { return FLocks->TryToUnlockTable(SessionID, ltX); }
bool TVLMDiskTableData::TryToLockTableIS() { return FLocks->TryToLockTable(SessionID, ltIS); }
bool TVLMDiskTableData::TryToUnlockTableIS() { return FLocks->TryToUnlockTable(SessionID, ltIS); }

void TVLMDiskTableData::StartTransaction(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  this->SessionID = SessionID;
  if (FOpened) FTransactions->StartTransaction(SessionID);
}

void TVLMDiskTableData::Commit(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  this->SessionID = SessionID;
  if (!FOpened) return;
  FTransactions->Commit(SessionID);
  // The map and most-updated data are in the session's pages now, which the transaction's
  // commit writes next (or cancels, rolling back, when that fails).
  CloseKeptTable();
}

void TVLMDiskTableData::Rollback(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  this->SessionID = SessionID;
  if (!FOpened) return;
  // Values the transaction drew stay in the shared sequences: the next draw or write outside a
  // transaction reads the file over them.
  FMostUpdatedRead.Forget();
  try {
    FTransactions->Rollback(SessionID);
  } catch (...) {
    CloseKeptTable();
    throw;
  }
  CloseKeptTable();
}

void TVLMDiskTableData::CloseKeptTable() noexcept {
  if (!FKeptForTransaction || OpenCount() != 0 ||
      FTransactions->ActiveTransactionSessionID() != -1)
    return;
  FKeptForTransaction = false;
  InternalCloseTable();
  FExclusiveSessionID = -1;
}

void TVLMDiskTableData::SetActiveTransaction(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  this->SessionID = SessionID;
  if (FOpened) FTransactions->SetActiveTransaction(SessionID);
}

bool TVLMDiskTableData::IsSynchronizationRequired(uint32_t State) {
  return FTransactions->IsSynchronizationRequired(State);
}
