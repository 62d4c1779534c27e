// The disk table data object's definition changes: creating, deleting, emptying and renaming
// tables, renaming fields, adding and dropping indexes and constraints.
//
// Each runs the core's definition change first (VLMTableDataDefinition.cpp, VLMForeignKeyActions)
// and then stores what changed. The core's steps that reach other tables (the partner halves of
// foreign keys) open them through cursors of the caller's session: they run while this table's
// critical section is left, under the database data's lock (which comes first).
#include <exception>
#include <string>
#include <utility>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTempPageManager.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMDiskRecordManager.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/disk/VLMDiskTableSupport.h"
#include "engine/disk/VLMPfsMapFile.h"
#include "engine/disk/VLMScopedLock.h"
#include "engine/disk/VLMTableLockFile.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

constexpr int32_t kStructuralSession = kTableListSessionID;  // -2

using TDataGuard = TVLMScopedLock<TVLMDatabaseData>;

int32_t CursorSession(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(kStructuralSession) : kStructuralSession;
}

}  // namespace

// ---- Creating --------------------------------------------------------------------------------------

void TVLMDiskTableData::CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs,
                                    TVLMIndexDefs* IndexDefs, TVLMConstraintDefs* ConstraintDefs) {
  RefuseWriteIfReadOnly();
  if (FieldDefs == nullptr || FieldDefs->GetCount() == 0)
    throw EVLMException(kTableCreateNoFieldsCode, ErrorLNoFields);
  TDataGuard dataLock(*DatabaseData());
  TVLMTableDataLock lock(*this);
  if (Cursor != nullptr) TableName = Cursor->FTableName;
  TVLMIndexDefs noIndexes;
  TVLMConstraintDefs noConstraints;
  TVLMIndexDefs& indexes = IndexDefs != nullptr ? *IndexDefs : noIndexes;
  TVLMConstraintDefs& constraints = ConstraintDefs != nullptr ? *ConstraintDefs : noConstraints;
  CheckFieldDefinitions(*FieldDefs);
  CheckIndexDefinitions(indexes);
  CheckConstraintDefinitions(constraints);
  if (FOpened) throw EVLMException(kTableCreateInUseCode, ErrorLTableIsInUse, TableName);
  SessionID = CursorSession(Cursor);
  TVLMTableListFile& list = *FDiskDatabaseData->TableListFile();

  // A table of the name is replaced.
  bool exists = false;
  {
    TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableCreateLookUpLockTablesCode,
                              kTableCreateLookUpUnlockTablesCode);
    TVLMTableListItem item;
    exists = list.GetTableItemIfExists(TableName, item);
    if (exists) FItem = item;
    tables.Release();
  }
  if (exists) {
    lock.Leave();  // the old table's foreign keys reach other tables
    InternalDeleteTable(Cursor != nullptr ? Cursor->FSession : nullptr, true);
    lock.Enter();
  }

  // The four files, in order, then the item.
  TVLMDiskPageManager& pages = DiskPageManager();
  TVLMTableListItem item;
  item.Name = TableName;
  std::unique_ptr<TVLMTableLocksFile> locksFile;
  // Undoes what this creation made in the file: session -2's pending changes (the item and the
  // three internal files) are cancelled; then, when the item is listed all the same (a commit
  // whose pages were written but whose flush failed), the table is deleted as any table; else
  // the lock file, whose pages were taken directly, is freed.
  auto undoFiles = [&]() noexcept {
    Quietly([&] { pages.CancelChanges(kStructuralSession); });
    bool committed = false;
    Quietly([&] {
      TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableCreateUndoLockTablesCode,
                                kTableCreateUndoUnlockTablesCode);
      TVLMTableListItem listed;
      committed = item.MetadataFirstPageNo != -1 && list.GetTableItemIfExists(TableName, listed) &&
                  listed.MetadataFirstPageNo == item.MetadataFirstPageNo;
      tables.Release();
    });
    if (committed) {
      FItem = item;
      lock.Leave();
      Quietly([&] { InternalDeleteTable(Cursor != nullptr ? Cursor->FSession : nullptr, true); });
      lock.Enter();
    } else if (locksFile && locksFile->IsOpened()) {
      Quietly([&] {
        locksFile->DeleteFile();
        pages.ApplyChanges(kStructuralSession);
      });
    }
    FMetadataFile = std::make_unique<TVLMTableMetadataFile>(pages);
    FMostUpdatedFile =
        std::make_unique<TVLMTableMostUpdatedFile>(pages, FTransactions->SynchronizationPredicate());
  };
  {
    TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableCreateLockTablesCode,
                              kTableCreateUnlockTablesCode);
    try {
      item.TableID = list.GetNextTableID();
      item.MetadataFirstPageNo = FMetadataFile->CreateFile(kStructuralSession, item.TableID);
      item.MostUpdatedFirstPageNo = FMostUpdatedFile->CreateFile(kStructuralSession, item.TableID);
      TVLMTablePFSMapFile pfsMap(pages, VLMPageMapEntryCount(pages.PageDataSize()));
      item.PFSMapFirstPageNo = pfsMap.CreateFile(item.TableID);
      locksFile = std::make_unique<TVLMTableLocksFile>(pages, FLockParams);
      item.TableLocksFirstPageNo =
          locksFile->CreateFile(FDiskDatabaseData->Settings().MaxSessionCount, item.TableID);
      item.TableID = list.CreateTable(item);
      tables.Release();
    } catch (...) {
      undoFiles();
      throw;
    }
  }
  FItem = item;
  FLocks->SetTable(FItem, TableName);

  // The managers, for the metadata and most-updated data; freed again at the end.
  bool foreignKeysBegun = false;
  try {
    FTransactions->SetExclusive(false);
    FTransactions->Reset();
    CheckDefinitionsAndCreateManagers(*FieldDefs, IndexDefs, ConstraintDefs);
    CreateRecordManager(GetRecordBufferSize());
    if (Cursor != nullptr) InitCursor(Cursor);
    if (FConstraintManager->ConstraintDefs.HasForeignKeys()) {
      // The master tables are opened through the database data, whose lock comes first.
      lock.Leave();
      foreignKeysBegun = true;
      CheckForeignKeyDefinitionsAndCreateForeignKeyActions(Cursor);
      lock.Enter();
    }
    WriteTableMetadata(kStructuralSession, FItem.MetadataFirstPageNo);
    FMostUpdatedFile->OpenFile(FItem.MostUpdatedFirstPageNo, true);
    WriteMostUpdatedData(kStructuralSession);
    ApplySession(kStructuralSession, true);
  } catch (...) {
    lock.Enter();
    // The master tables' actions for this table go again (those made before a key that
    // failed its check too).
    if (foreignKeysBegun && FConstraintManager) {
      const TVLMConstraintDefs& defs = FConstraintManager->ConstraintDefs;
      std::vector<std::unique_ptr<TVLMConstraintDefForeignKeyAction>> keys;
      for (int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetDef(i)->GetConstraintType() != ctFK) continue;
        keys.push_back(std::make_unique<TVLMConstraintDefForeignKeyAction>());
        keys.back()->Assign(*defs.GetDef(i));
      }
      lock.Leave();
      for (const auto& key : keys) {
        if (!IsSameName(key->Pair1.Name.str(), TableName))
          Quietly([&] { DeletePartnerConstraint(Cursor != nullptr ? Cursor->FSession : nullptr, *key); });
      }
      lock.Enter();
    }
    InternalCloseTable();
    undoFiles();
    FItem = TVLMTableListItem();
    throw;
  }
  InternalCloseTable();
  FMostUpdatedFile->File().Unload();
}

// ---- Deleting --------------------------------------------------------------------------------------

void TVLMDiskTableData::DeleteTable(TVLMBaseSession* Session, bool Flag1, bool /*Flag2*/) {
  RefuseWriteIfReadOnly();
  TDataGuard dataLock(*DatabaseData());
  TVLMTableDataLock lock(*this);
  if (FOpened) throw EVLMException(kTableDeleteInUseCode, ErrorLTableIsInUse, TableName);
  {
    TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableDeleteLockTablesCode,
                              kTableDeleteUnlockTablesCode);
    TVLMTableListItem item;
    if (!FDiskDatabaseData->TableListFile()->GetTableItemIfExists(TableName, item))
      throw EVLMException(kTableDeleteNotFoundCode, ErrorLTableDoesNotExists, TableName,
                          DatabaseData()->DatabaseName);
    FItem = item;
    tables.Release();
  }
  lock.Leave();
  InternalDeleteTable(Session, Flag1);
}

void TVLMDiskTableData::InternalDeleteTable(TVLMBaseSession* Session, bool IgnoreForeignKeys) {
  TVLMTableDataLock lock(*this);
  SessionID = kStructuralSession;
  // The X lock is the deleting session's: the lock file has slots for sessions only.
  const int32_t lockSession = Session != nullptr ? Session->SessionID : 0;
  FLocks->SetTable(FItem, TableName);
  FLocks->TryToLockTableOrRaise(lockSession, ltX, kTableDeleteLockXCode);
  TVLMDiskPageManager& pages = DiskPageManager();
  bool unlisted = false;
  try {
    // The table's definitions and index roots: its foreign keys and its pages.
    FTransactions->SetExclusive(true);
    InternalOpenTable();
    lock.Leave();
    TVLMTableData::DeleteTable(Session, IgnoreForeignKeys, false);
    lock.Enter();
    ApplySession(kStructuralSession);
    {
      TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableDeleteItemLockTablesCode,
                                kTableDeleteItemUnlockTablesCode);
      FDiskDatabaseData->TableListFile()->DeleteTable(TableName);
      ApplySession(kStructuralSession);
      unlisted = true;
      tables.Release();
    }
    FLocks->TryToUnlockTableOrRaise(lockSession, ltX, kTableDeleteUnlockXCode);
  } catch (...) {
    lock.Enter();
    InternalCloseTable();
    if (!unlisted) {
      Quietly([&] { pages.CancelChanges(kStructuralSession); });
      Quietly([&] { FLocks->TryToUnlockTable(lockSession, ltX); });
    }
    throw;
  }
  // The item is gone: the table's pages and files go with session -2.
  try {
    if (HasIndexes()) FIndexManager->DropAllIndexes(kStructuralSession);
    FTransactions->ReadTablePFSMapFile(kStructuralSession);
    FRecordManager->Empty(kStructuralSession);
    TVLMTablePFSMapFile pfsMap(pages, VLMPageMapEntryCount(pages.PageDataSize()));
    pfsMap.DeleteFile(kStructuralSession, FItem.PFSMapFirstPageNo);
    FMetadataFile->DeleteFile(kStructuralSession, FItem.MetadataFirstPageNo);
    FMostUpdatedFile->DeleteFile(kStructuralSession, FItem.MostUpdatedFirstPageNo);
    TVLMTableLocksFile locksFile(pages, FLockParams);
    locksFile.OpenFile(FItem.TableLocksFirstPageNo);
    locksFile.DeleteFile();
    ApplySession(kStructuralSession, true);
  } catch (...) {
    // Pages that could not be freed stay allocated (the checker reports them); nothing
    // half-freed is committed later by another structural change.
    Quietly([&] { pages.CancelChanges(kStructuralSession); });
    InternalCloseTable();
    throw;
  }
  InternalCloseTable();
  FItem = TVLMTableListItem();
}

// ---- Emptying --------------------------------------------------------------------------------------

void TVLMDiskTableData::EmptyTable(TVLMCursor* Cursor) {
  RefuseWriteIfReadOnly();
  TDataGuard dataLock(*DatabaseData());
  TVLMTableDataLock lock(*this);
  if (FOpened) throw EVLMException(kTableEmptyInUseCode, ErrorLTableIsInUse, TableName);
  if (InTransaction(Cursor))
    throw EVLMException(kTableEmptyInTransactionCode, ErrorLCannotPerformThisOperationInsideATransaction);
  OpenTable(Cursor);
  const int32_t session = CursorSession(Cursor);
  SessionID = session;
  bool lockedRW = false;
  try {
    if (HasForeignKeyActions(false))
      throw EVLMException(kTableEmptyDeleteActionsCode, ErrorLCannotEmptyTableWithForeignKeyActionsDelete,
                          TableName);
    // No other session reads or writes the rows while they go.
    FLocks->TryToLockTableOrRaise(session, ltRW, kTableEmptyLockCode);
    lockedRW = true;
    FTransactions->PrepareMap(session);
    FRecordManager->Empty(session);
    EmptyAllIndexes(session);
    FTransactions->WriteTablePFSMapFile(session);
    // The index roots are gone: the stored ones would name freed pages.
    WriteMostUpdatedData(session);
    ApplySession(session, true);
    FTransactions->SetCachedRecordCount(0);
    lockedRW = false;
    FLocks->TryToUnlockTableOrRaise(session, ltRW, kTableEmptyUnlockCode);
  } catch (...) {
    Quietly([&] { DiskPageManager().CancelChanges(session); });
    if (lockedRW) Quietly([&] { FLocks->TryToUnlockTable(session, ltRW); });
    Quietly([&] { CloseTable(Cursor); });
    throw;
  }
  CloseTable(Cursor);
}

// ---- Renaming --------------------------------------------------------------------------------------

void TVLMDiskTableData::RenameTable(TVLMCursor* Cursor, const std::string& NewName) {
  RefuseWriteIfReadOnly();
  if (Cursor == nullptr) throw EVLMException(kTableRenameNoCursorCode, ErrorLNilPointer);
  TDataGuard dataLock(*DatabaseData());
  TVLMTableDataLock lock(*this);
  const int32_t session = CursorSession(Cursor);
  SessionID = session;
  const std::string oldName = TableName;
  if (FOpened) throw EVLMException(kTableRenameInUseCode, ErrorLTableIsInUse, TableName);
  TVLMTableListFile& list = *FDiskDatabaseData->TableListFile();
  {
    TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableRenameLockTablesCode,
                              kTableRenameUnlockTablesCode);
    if (list.IsTableExist(NewName))
      throw EVLMException(kTableRenameTakenCode, ErrorLCannotRenameTableAlreadyExists, oldName, NewName);
    TVLMTableListItem item;
    if (!list.GetTableItemIfExists(oldName, item))
      throw EVLMException(kTableRenameNotFoundCode, ErrorLTableDoesNotExists, oldName,
                          DatabaseData()->DatabaseName);
    FItem = item;
    tables.Release();
  }
  FLocks->SetTable(FItem, oldName);
  FLocks->TryToLockTableOrRaise(session, ltX, kTableRenameLockXCode);
  try {
    FTransactions->SetExclusive(true);
    InternalOpenTable();
    lock.Leave();  // renaming the references reaches the other tables of the foreign keys
    TVLMTableData::RenameTable(Cursor, NewName);
    lock.Enter();
    WriteMetadataChanges(session);
    InternalCloseTable();
    TVLMDiskTablesLock tables(*FDiskDatabaseData, FLockParams, kTableRenameItemLockTablesCode,
                              kTableRenameItemUnlockTablesCode);
    list.RenameTable(oldName, NewName);
    ApplySession(session);
    ApplySession(kStructuralSession, true);
    tables.Release();
  } catch (...) {
    lock.Enter();
    if (FOpened) InternalCloseTable();
    TableName = oldName;
    Quietly([&] { DiskPageManager().CancelChanges(kStructuralSession); });
    Quietly([&] { FLocks->TryToUnlockTable(session, ltX); });
    throw;
  }
  FLocks->TryToUnlockTableOrRaise(session, ltX, kTableRenameUnlockXCode);
  TableName = NewName;
  FItem.Name = NewName;
  FLocks->SetTable(FItem, NewName);
  FDiskDatabaseData->DropClosedTableData(NewName, this);
}

void TVLMDiskTableData::RenameField(TVLMCursor* Cursor, const std::string& OldName,
                                    const std::string& NewName) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const int32_t session = CursorSession(Cursor);
  SessionID = session;
  if (!Exclusive()) throw EVLMException(kTableRenameFieldNotExclusiveCode, ErrorLTableIsNotOpenedExclusively, TableName);
  if (InTransaction(Cursor))
    throw EVLMException(kTableRenameFieldInTransactionCode,
                        ErrorLCannotPerformThisOperationInsideATransaction);
  TVLMTableData::RenameField(Cursor, OldName, NewName);
  StoreDefinitionChanges(session, false);
}

// ---- Indexes ---------------------------------------------------------------------------------------

void TVLMDiskTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const int32_t session = CursorSession(Cursor);
  SessionID = session;
  if (!Exclusive()) throw EVLMException(kTableAddIndexNotExclusiveCode, ErrorLTableIsNotOpenedExclusively, TableName);
  if (InTransaction(Cursor))
    throw EVLMException(kTableAddIndexInTransactionCode,
                        ErrorLCannotPerformThisOperationInsideATransaction);
  try {
    TVLMTableData::AddIndex(IndexDef, Cursor);
  } catch (...) {
    // The pages of an index that could not be built.
    Quietly([&] { DiskPageManager().CancelChanges(session); });
    throw;
  }
  StoreDefinitionChanges(session, true);
}

void TVLMDiskTableData::DeleteIndex(int32_t IndexObjectId, TVLMCursor* Cursor) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const int32_t session = CursorSession(Cursor);
  SessionID = session;
  if (!Exclusive())
    throw EVLMException(kTableDeleteIndexNotExclusiveCode, ErrorLTableIsNotOpenedExclusively, TableName);
  if (InTransaction(Cursor))
    throw EVLMException(kTableDeleteIndexInTransactionCode,
                        ErrorLCannotPerformThisOperationInsideATransaction);
  TVLMTableData::DeleteIndex(IndexObjectId, Cursor);
  StoreDefinitionChanges(session, true);
}

void TVLMDiskTableData::DeleteAllIndexes(TVLMCursor* Cursor) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  const int32_t session = CursorSession(Cursor);
  SessionID = session;
  if (!Exclusive())
    throw EVLMException(kTableDeleteAllIndexesNotExclusiveCode, ErrorLTableIsNotOpenedExclusively,
                        TableName);
  TVLMTableData::DeleteAllIndexes(Cursor);
  // The indexes' constraints went with them.
  StoreDefinitionChanges(session, true);
}

// ---- Constraints -----------------------------------------------------------------------------------

void TVLMDiskTableData::AddForeignKey(TVLMCursor* Cursor, TVLMConstraintDefForeignKey& ForeignKeyDef) {
  RefuseWriteIfReadOnly();
  // Not under this table's lock: the master table is opened through the database data.
  TVLMTableData::AddForeignKey(Cursor, ForeignKeyDef);
  WriteMetadataChanges(CursorSession(Cursor));
}

void TVLMDiskTableData::DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                                         bool Flag2) {
  RefuseWriteIfReadOnly();
  // Not under this table's lock: dropping a foreign key's partner opens the other table.
  TVLMTableData::DeleteConstraint(Cursor, Name, Flag1, Flag2);
  TVLMTableDataLock lock(*this);
  // Dropping a primary key drops its index: the index definitions change too.
  StoreDefinitionChanges(CursorSession(Cursor), true);
}

void TVLMDiskTableData::RenameReferenceTableName(TVLMCursor* Cursor, const std::string& OldName,
                                                 const std::string& NewName) {
  RefuseWriteIfReadOnly();
  TVLMTableDataLock lock(*this);
  TVLMTableData::RenameReferenceTableName(Cursor, OldName, NewName);
  WriteMetadataChanges(CursorSession(Cursor));
}
