/*
 * Keeps a table's indexes in step with its records and its index definitions. Index objects come
 * from NewIndexObject, are opened from the stored definitions on first use through OpenIndex and
 * are kept in FOpenIndexes, with the last one answered cached in FLastOpenIndex; every path that
 * frees an open index clears that cache first. Insert, update and delete walk the definitions in
 * order and count the indexes already handled, so a failure undoes exactly those, last first, with
 * TRecordBufferSwap pointing the cursor at the buffer whose keys are meant. Deferred indexes are
 * listed in FDeferredIDs, skipped by record maintenance, and later built in one sorted pass over
 * records read once or handed in. Temporary indexes keep their pages in a temporary page manager
 * made on first need.
 */
#include "engine/core/VLMIndexManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/core/VLMBTreeIndex.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMStoredRecordWalk.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTempPageManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/SysUtils.h"

namespace {

constexpr int32_t kIndexNotFound = 20018;
constexpr int32_t kCreateTemporaryIndexNotSupported = 11389;
constexpr int32_t kFindOrCreateIndexNotSupported = 11390;
constexpr int32_t kCannotFindIndexByID = 11497;

// A nil cursor, and through the fallback of SessionIDOr a cursor without a session, both give 0,
// so the index work then runs under session 0.
int32_t SessionOf(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(0) : 0;
}

// Points the cursor's record buffer at Buffer for the life of the object.
class TRecordBufferSwap {
 public:
  // The saved pointer is put back by the destructor, so the cursor gets its own buffer again on an
  // exception as well; Buffer is not owned and must outlive the object.
  TRecordBufferSwap(TVLMCursor* Cursor, uint8_t* Buffer)
      : FCursor(Cursor), FSaved(Cursor->FCurrentRecordBuffer) {
    FCursor->FCurrentRecordBuffer = Buffer;
  }
  ~TRecordBufferSwap() { FCursor->FCurrentRecordBuffer = FSaved; }
  // Copies are deleted so that one saved pointer is restored only once.
  TRecordBufferSwap(const TRecordBufferSwap&) = delete;
  TRecordBufferSwap& operator=(const TRecordBufferSwap&) = delete;

 private:
  TVLMCursor* FCursor;
  uint8_t* FSaved;
};

// The numbers of the pages that Session changed or added and has not applied.
std::set<int32_t> ChangedPages(const TVLMPageManager* Pages, int32_t Session) {
  std::set<int32_t> numbers;
  const TVLMPageList* dirty = Pages != nullptr ? Pages->DirtyList(Session) : nullptr;
  // With no dirty list the set is empty, so a failed build then has no pages to free.
  if (dirty == nullptr) return numbers;
  for (int32_t i = 0; i < dirty->Count(); ++i) numbers.insert((*dirty)[i]->PageNo);
  return numbers;
}

}  // namespace

// A nil TableData leaves FPageManager nil, and LoadFromStream and SaveToStream then handle only
// the definitions.
TVLMBaseIndexManager::TVLMBaseIndexManager(TVLMTableData* TableData)
    : FTableData(TableData),
      FIndexDefs(std::make_unique<TVLMIndexDefs>()),
      FPageManager(TableData != nullptr ? TableData->GetPageManager() : nullptr) {}

TVLMBaseIndexManager::~TVLMBaseIndexManager() {
  try {
    // Temporary indexes are dropped while the open indexes and the temporary page manager they use
    // still exist.
    DropTemporaryIndexes(-2);
  } catch (...) {
    // A destructor never raises: the temporary pages go with the temporary page manager.
  }
  // The cache is cleared before the open index objects are freed, so it never points at a freed
  // object.
  ForgetLastOpenIndex();
  while (!FOpenIndexes.empty()) FOpenIndexes.erase(FOpenIndexes.begin());
  FIndexDefs.reset();
  // The temporary page manager goes last, after every index that could still use its pages.
  FTemporaryPageManager.reset();
}

// The read order, definitions then pages, must match the write order in SaveToStream.
void TVLMBaseIndexManager::LoadFromStream(TStream& Stream) {
  FIndexDefs->LoadFromStream(Stream);
  if (FPageManager != nullptr) FPageManager->LoadFromStream(Stream);
}

void TVLMBaseIndexManager::SaveToStream(TStream& Stream) {
  FIndexDefs->SaveToStream(Stream);
  if (FPageManager != nullptr) FPageManager->SaveToStream(Stream);
}

TVLMTemporaryPageManager* TVLMBaseIndexManager::GetTemporaryPageManager() {
  // Until this runs, TemporaryPageManager() returns nil.
  if (!FTemporaryPageManager) FTemporaryPageManager = std::make_unique<TVLMTemporaryPageManager>();
  return FTemporaryPageManager.get();
}

void TVLMBaseIndexManager::CreateIndexDefs(const TVLMIndexDefs& Defs) {
  // Replacing the definitions ends the "every index deferred" state, so EveryIndexDeferred is
  // false until DeferIndexes counts again.
  FEveryDeferredCount = -1;
  FIndexDefs->Assign(Defs);
}

TVLMPageManager* TVLMBaseIndexManager::GetPageManager(const TVLMIndex& Index) {
  if (Index.Temporary()) return GetTemporaryPageManager();
  return FPageManager;
}

// A linear scan; an open index without a definition never matches.
TVLMIndex* TVLMBaseIndexManager::FindOpenIndex(int32_t IndexID) {
  for (const auto& index : FOpenIndexes) {
    if (index->IndexDef() != nullptr && index->IndexDef()->ObjectId == IndexID) return index.get();
  }
  return nullptr;
}

TVLMIndex* TVLMBaseIndexManager::OpenOtherIndex(int32_t IndexID) {
  TVLMIndex* index = FindOpenIndex(IndexID);
  // InternalOpenIndex throws for an unknown ID, and the cache below then keeps its former entry.
  if (index == nullptr) index = InternalOpenIndex(IndexID);
  FLastOpenIndexID = IndexID;
  FLastOpenIndex = index;
  return index;
}

void TVLMBaseIndexManager::ForgetLastOpenIndex() {
  FLastOpenIndex = nullptr;
  FLastOpenIndexID = -1;
}

TVLMIndex* TVLMBaseIndexManager::InternalOpenIndex(int32_t IndexID) {
  // The definition is looked up by object ID, not by position.
  const auto* def = static_cast<const TVLMIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
  if (def == nullptr) throw EVLMException(kIndexNotFound, ErrorAIndexNotFound);
  std::unique_ptr<TVLMIndex> index = NewIndexObject();
  index->OpenIndex(*def);
  // The deferred mark comes from FDeferredIDs, so an index closed and opened again while deferred
  // stays deferred.
  index->SetDeferred(std::find(FDeferredIDs.begin(), FDeferredIDs.end(), IndexID) !=
                     FDeferredIDs.end());
  // Callers reach this through OpenIndex, which checks FindOpenIndex first, so each ID keeps a
  // single open object. The returned pointer stays valid until CloseIndex or CloseAllIndexes frees
  // it.
  FOpenIndexes.push_back(std::move(index));
  return FOpenIndexes.back().get();
}

void TVLMBaseIndexManager::CloseIndex(int32_t IndexID) {
  for (auto it = FOpenIndexes.begin(); it != FOpenIndexes.end(); ++it) {
    if ((*it)->IndexDef() != nullptr && (*it)->IndexDef()->ObjectId == IndexID) {
      // The cached pointer may be the object about to be freed. An ID that is not open changes
      // nothing.
      ForgetLastOpenIndex();
      FOpenIndexes.erase(it);
      return;
    }
  }
}

int32_t TVLMBaseIndexManager::CreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef) {
  FEveryDeferredCount = -1;
  // The caller's IndexDef gets the new object ID before it is copied, so InternalCreateIndex can
  // find the stored copy by that ID.
  IndexDef.ObjectId = FTableData->DatabaseData()->GetNewObjectId();
  auto copy = std::make_unique<TVLMIndexDef>();
  copy->Assign(IndexDef);
  // The position is kept so that a failed build can delete exactly this copy.
  const int32_t position = FIndexDefs->Add(std::move(copy));
  try {
    InternalCreateIndex(Cursor, IndexDef, true);
  } catch (...) {
    // A definition whose structure could not be built does not stay behind.
    FIndexDefs->Delete(position);
    throw;
  }
  return IndexDef.ObjectId;
}

void TVLMBaseIndexManager::InternalCreateIndex(TVLMCursor* Cursor, TVLMIndexDef& IndexDef,
                                               bool Sorted) {
  // This index object is local and freed on return; later use opens a fresh one from the stored
  // definition.
  std::unique_ptr<TVLMIndex> index = NewIndexObject();
  const int32_t session = SessionOf(Cursor);
  // The definition's Temporary flag picks the page manager, since no index object is open yet to
  // ask.
  TVLMPageManager* pages = IndexDef.Temporary ? GetTemporaryPageManager() : FPageManager;
  // Snapshot taken before the build. Example: changed pages {3, 7} before and {3, 7, 12, 13} after
  // a failure mean that pages 12 and 13 are removed.
  const std::set<int32_t> changedBefore = ChangedPages(pages, session);
  try {
    if (Sorted)
      index->CreateIndexSorted(Cursor, IndexDef);
    else
      index->CreateIndex(Cursor, IndexDef);
  } catch (...) {
    // A build that failed part way (a split may have stopped between two pages) leaves a tree
    // that cannot be walked: the pages it added, which are the session's changed pages that
    // were not changed before, are freed with the session's changes instead.
    if (pages != nullptr) {
      for (int32_t pageNo : ChangedPages(pages, session)) {
        if (changedBefore.count(pageNo) != 0) continue;
        try {
          pages->RemovePage(session, pageNo);
        } catch (...) {
          // The first failure is the one reported.
        }
      }
    }
    // The caller's definition must not keep a root into the freed pages.
    IndexDef.RootPageNo = -1;
    throw;
  }
  // The stored copy gets the root page number only after a successful build.
  TVLMMetaObjectDef* stored = FIndexDefs->GetDefByObjectId(IndexDef.ObjectId);
  if (stored != nullptr) stored->Assign(IndexDef);
}

int32_t TVLMBaseIndexManager::CursorSessionID(const TVLMCursor* Cursor) {
  return SessionOf(Cursor);
}

void TVLMBaseIndexManager::CloseAllIndexes() {
  ForgetLastOpenIndex();
  FOpenIndexes.clear();
}

void TVLMBaseIndexManager::EmptyIndex(int32_t SessionID, int32_t IndexID) {
  // OpenIndex raises 20018 for an unknown ID before anything changes.
  TVLMIndex* index = OpenIndex(IndexID);
  index->DropIndex(SessionID);
  auto* stored = static_cast<TVLMIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
  // The stored root is reset to -1 and the index closed, so its next open starts from an empty
  // root.
  if (stored != nullptr) stored->RootPageNo = -1;
  CloseIndex(IndexID);
}

void TVLMBaseIndexManager::EmptyAllIndexes(int32_t SessionID) {
  for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
    // Definitions are kept here, so positions stay stable through the loop.
    EmptyIndex(SessionID, FIndexDefs->GetDef(i)->ObjectId);
  }
}

void TVLMBaseIndexManager::DropIndex(int32_t SessionID, int32_t IndexID) {
  FEveryDeferredCount = -1;
  // For an unknown ID EmptyIndex throws first, and the definitions stay as they were.
  EmptyIndex(SessionID, IndexID);
  const int32_t position = FIndexDefs->GetDefNumberByObjectId(IndexID);
  if (position >= 0) FIndexDefs->Delete(position);
  // A dropped index has no build to wait for.
  FDeferredIDs.erase(std::remove(FDeferredIDs.begin(), FDeferredIDs.end(), IndexID),
                     FDeferredIDs.end());
}

void TVLMBaseIndexManager::DropAllIndexes(int32_t SessionID) {
  while (FIndexDefs->GetCount() > 0) DropIndex(SessionID, FIndexDefs->GetDef(0)->ObjectId);
}

void TVLMBaseIndexManager::DropTemporaryIndexes(int32_t SessionID) {
  int32_t i = 0;
  // i moves on only past a kept definition. Example: [T, P, T] gives drop, keep P, drop, leaving
  // [P].
  while (i < FIndexDefs->GetCount()) {
    const TVLMIndexDef* def = FIndexDefs->GetDef(i);
    if (def->Temporary) {
      DropIndex(SessionID, def->ObjectId);
    } else {
      ++i;
    }
  }
}

bool TVLMBaseIndexManager::IsIndexExists(const std::vector<std::string>* FieldNames,
                                         const std::vector<std::string>* AscDescs,
                                         const std::vector<std::string>* CaseInsensitivities) {
  return FIndexDefs->IsIndexExists(FieldNames, AscDescs, CaseInsensitivities);
}

int32_t TVLMBaseIndexManager::FindIndex(const std::vector<std::string>* FieldNames,
                                        const std::vector<std::string>* AscDescs,
                                        const std::vector<std::string>* CaseInsensitivities) {
  return FIndexDefs->FindIndex(FieldNames, AscDescs, CaseInsensitivities);
}

int32_t TVLMBaseIndexManager::CreateTemporaryIndex(TVLMCursor*, const std::vector<std::string>&,
                                                   const std::vector<std::string>&,
                                                   const std::vector<std::string>&) {
  // Raises on every call, whatever the arguments.
  throw EVLMException(kCreateTemporaryIndexNotSupported, ErrorLOperationIsNotSupported);
}

int32_t TVLMBaseIndexManager::FindOrCreateIndex(TVLMCursor*, const std::vector<std::string>&,
                                                const std::vector<std::string>&,
                                                const std::vector<std::string>&) {
  throw EVLMException(kFindOrCreateIndexNotSupported, ErrorLOperationIsNotSupported);
}

void TVLMBaseIndexManager::GetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  // Away from the first and last positions, the current record is first checked on a copy; when it
  // fails, NavigationInfo is returned unchanged, including its own GetRecordResult.
  if (!NavigationInfo.FirstPosition && !NavigationInfo.LastPosition) {
    TVLMNavigationInfo current = NavigationInfo;
    current.SessionID = SessionID;
    current.GetRecordMode = grmCurrent;
    current.FirstPosition = false;
    current.LastPosition = false;
    // Preset to grrError, so a record manager that sets no result counts as a failure.
    current.GetRecordResult = grrError;
    FTableData->RecordManager()->GetRecordBuffer(current);
    if (current.GetRecordResult != grrOK) return;
  }
  OpenIndex(NavigationInfo.IndexID)->GetRecordBuffer(SessionID, NavigationInfo);
}

bool TVLMBaseIndexManager::ReadStoredRecord(TVLMCursor* Cursor, uint8_t* Buffer) {
  // With no record manager the scratch buffers of UpdateRecord and DeleteRecord are 0 bytes long,
  // and this check raises before anything is read into them.
  if (FTableData->RecordManager() == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  return FTableData->ReadStoredRecord(Cursor, SessionOf(Cursor), Buffer);
}

void TVLMBaseIndexManager::ApplyTemporaryChanges(TVLMCursor* Cursor, bool AnyTemporary) {
  // Nothing to apply when no temporary index was touched or no temporary page manager was made.
  if (!AnyTemporary || !FTemporaryPageManager) return;
  // Inside a transaction the temporary pages are not applied here.
  if (Cursor->FSession != nullptr && Cursor->FSession->GetInTransaction()) return;
  FTemporaryPageManager->ApplyChanges(SessionOf(Cursor));
}

void TVLMBaseIndexManager::InsertRecord(TVLMCursor* Cursor) {
  if (Cursor == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  // A bulk load into a table whose every index waits for its build: nothing to maintain.
  if (EveryIndexDeferred()) return;
  bool anyTemporary = false;
  // done counts the indexes handled, so on a failure at position 2 RemoveRecordKeys undoes
  // positions 1 and then 0, never the failing index.
  int32_t done = 0;
  try {
    for (; done < FIndexDefs->GetCount(); ++done) {
      TVLMIndexDef* stored = FIndexDefs->GetDef(done);
      TVLMIndex* index = OpenIndex(stored->ObjectId);
      // Deferred indexes are skipped but still counted; their undo skips them as well.
      if (index->Deferred()) continue;
      index->InsertRecord(Cursor);
      // An insert can move the index's root, and the stored definition must carry it for later
      // opens and for SaveToStream.
      if (stored->RootPageNo != index->IndexDef()->RootPageNo) {
        stored->RootPageNo = index->IndexDef()->RootPageNo;
      }
      anyTemporary = anyTemporary || index->Temporary();
    }
  } catch (...) {
    RemoveRecordKeys(Cursor, done);
    throw;
  }
  ApplyTemporaryChanges(Cursor, anyTemporary);
}

void TVLMBaseIndexManager::UpdateRecord(TVLMCursor* Cursor) {
  if (Cursor == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  TVLMRecordScratch old(static_cast<size_t>(
      FTableData->RecordManager() != nullptr ? FTableData->RecordManager()->RecordSize() : 0));
  // The old stored record is read before any index changes; the undo needs its keys.
  if (!ReadStoredRecord(Cursor, old.data())) return;
  bool anyTemporary = false;
  int32_t done = 0;
  try {
    for (; done < FIndexDefs->GetCount(); ++done) {
      TVLMIndex* index = OpenIndex(FIndexDefs->GetDef(done)->ObjectId);
      if (index->Deferred()) continue;
      index->UpdateRecord(Cursor);
      anyTemporary = anyTemporary || index->Temporary();
    }
  } catch (...) {
    // Removes the new keys from the indexes already handled, then inserts the old ones.
    RestoreRecordKeys(Cursor, old.data(), done);
    throw;
  }
  ApplyTemporaryChanges(Cursor, anyTemporary);
}

void TVLMBaseIndexManager::DeleteRecord(TVLMCursor* Cursor) {
  if (Cursor == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  TVLMRecordScratch stored(static_cast<size_t>(
      FTableData->RecordManager() != nullptr ? FTableData->RecordManager()->RecordSize() : 0));
  // When no record of that ID is stored, no index is touched.
  if (!ReadStoredRecord(Cursor, stored.data())) return;
  DeleteRecord(Cursor, stored.data());
}

void TVLMBaseIndexManager::DeleteRecord(TVLMCursor* Cursor, uint8_t* StoredRecordBuffer) {
  if (Cursor == nullptr || StoredRecordBuffer == nullptr)
    throw EVLMException(10009, ErrorLNilPointer);
  bool anyTemporary = false;
  int32_t done = 0;
  {
    // The entries are found by the stored key, whatever the cursor's buffer holds.
    TRecordBufferSwap swap(Cursor, StoredRecordBuffer);
    try {
      for (; done < FIndexDefs->GetCount(); ++done) {
        TVLMIndex* index = OpenIndex(FIndexDefs->GetDef(done)->ObjectId);
        if (index->Deferred()) continue;
        index->DeleteRecord(Cursor);
        anyTemporary = anyTemporary || index->Temporary();
      }
    } catch (...) {
      // Runs while the swap is still in place, so the entries are inserted again under the stored
      // keys.
      AddRecordKeys(Cursor, done);
      throw;
    }
  }
  ApplyTemporaryChanges(Cursor, anyTemporary);
}

void TVLMBaseIndexManager::RemoveRecordKeys(TVLMCursor* Cursor, int32_t Count) noexcept {
  // Last first, the reverse of the maintenance order. The catch keeps noexcept from ending the
  // program.
  for (int32_t i = Count - 1; i >= 0; --i) {
    try {
      TVLMIndex* index = OpenIndex(FIndexDefs->GetDef(i)->ObjectId);
      if (!index->Deferred()) index->DeleteRecord(Cursor);
    } catch (...) {
      // Undo goes on with the other indexes; the first failure is the one reported.
    }
  }
}

void TVLMBaseIndexManager::AddRecordKeys(TVLMCursor* Cursor, int32_t Count) noexcept {
  for (int32_t i = Count - 1; i >= 0; --i) {
    try {
      TVLMIndexDef* stored = FIndexDefs->GetDef(i);
      TVLMIndex* index = OpenIndex(stored->ObjectId);
      if (index->Deferred()) continue;
      index->InsertRecord(Cursor);
      // The root page number is copied as in InsertRecord, since an insert can move it.
      stored->RootPageNo = index->IndexDef()->RootPageNo;
    } catch (...) {
    }
  }
}

void TVLMBaseIndexManager::RestoreRecordKeys(TVLMCursor* Cursor, uint8_t* OldRecordBuffer,
                                             int32_t Count) noexcept {
  // The default of -1, or any count out of range, means every index.
  if (Count < 0 || Count > FIndexDefs->GetCount()) Count = FIndexDefs->GetCount();
  // Entries of the current (new) buffer go first; the swap below then points the cursor at the old
  // keys, and its destructor restores the buffer after AddRecordKeys.
  RemoveRecordKeys(Cursor, Count);
  TRecordBufferSwap swap(Cursor, OldRecordBuffer);
  AddRecordKeys(Cursor, Count);
}

void TVLMBaseIndexManager::ReinsertRecordKeys(TVLMCursor* Cursor,
                                              uint8_t* StoredRecordBuffer) noexcept {
  TRecordBufferSwap swap(Cursor, StoredRecordBuffer);
  // Every index gets back the stored record's entry.
  AddRecordKeys(Cursor, FIndexDefs->GetCount());
}

void TVLMBaseIndexManager::DeferIndexes() {
  bool every = true;
  for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
    const TVLMIndexDef* def = FIndexDefs->GetDef(i);
    // Primary and temporary indexes are never deferred, and any one of them rules out the "every
    // index" state.
    if (def->Primary || def->Temporary) {
      every = false;
      continue;
    }
    // An ID already deferred is not listed twice.
    if (std::find(FDeferredIDs.begin(), FDeferredIDs.end(), def->ObjectId) != FDeferredIDs.end())
      continue;
    FDeferredIDs.push_back(def->ObjectId);
    // Closed indexes get the mark when InternalOpenIndex opens them.
    if (TVLMIndex* open = FindOpenIndex(def->ObjectId)) open->SetDeferred(true);
  }
  const int32_t count = FIndexDefs->GetCount();
  // Example: three definitions, none primary or temporary, give 3; one primary gives -1; no
  // definitions give -1, so an empty table never counts as all deferred.
  FEveryDeferredCount = every && count > 0 ? count : -1;
}

std::vector<TVLMBaseIndexManager::TDuplicateKey> TVLMBaseIndexManager::BuildDeferredIndexes(
    TVLMCursor* Cursor) {
  if (Cursor == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  // Every record once, for all the indexes.
  TVLMIndex::TBuildRecords records;
  TVLMBaseRecordManager* manager = FTableData->RecordManager();
  // Without a record manager or with nothing deferred, empty records go to BuildDeferredFrom,
  // which still clears the deferred state.
  if (manager != nullptr && !FDeferredIDs.empty()) {
    records.RecordSize = manager->RecordSize();
    const auto size = static_cast<size_t>(records.RecordSize);
    // A negative record count clamps to 0; the reserves below only size memory and may throw.
    const auto expected = static_cast<size_t>(std::max<int64_t>(0, manager->GetRecordCount()));
    try {
      records.Buffers.reserve(expected * size);
      records.IDs.reserve(expected);
      // Only the fields the deferred indexes' keys are made of are read, when they all tell.
      std::vector<bool> keyFields;
      bool keysOnly = true;
      // The call comes before && so that every deferred index marks its fields; a single false
      // means whole records are read.
      for (int32_t id : FDeferredIDs) keysOnly = OpenIndex(id)->MarkKeyFields(keyFields) && keysOnly;
      VLMForEachStoredRecord(
          *manager, SessionOf(Cursor),
          [&](const uint8_t* record, const TVLMRecordID& id) {
            // Records are packed back to back: record i starts at i * size, in the same order as
            // IDs.
            records.Buffers.insert(records.Buffers.end(), record, record + size);
            records.IDs.push_back(id);
          },
          keysOnly ? &keyFields : nullptr);
    } catch (...) {
      // No longer deferred, as after a failed build.
      for (int32_t id : FDeferredIDs)
        if (TVLMIndex* open = FindOpenIndex(id)) open->SetDeferred(false);
      // A failed read also ends the deferred state, as BuildDeferredFrom does for a failed build.
      FDeferredIDs.clear();
      FEveryDeferredCount = -1;
      throw;
    }
  }
  return BuildDeferredFrom(Cursor, records);
}

std::vector<TVLMBaseIndexManager::TDuplicateKey> TVLMBaseIndexManager::BuildDeferredIndexes(
    TVLMCursor* Cursor, const TVLMIndex::TBuildRecords& Records) {
  if (Cursor == nullptr) throw EVLMException(10009, ErrorLNilPointer);
  const TVLMBaseRecordManager* manager = FTableData->RecordManager();
  // Checked before any state changes, so on this failure the indexes stay deferred.
  if (Records.RecordSize != (manager != nullptr ? manager->RecordSize() : 0)) throw ERangeError();
  return BuildDeferredFrom(Cursor, Records);
}

std::vector<TVLMBaseIndexManager::TDuplicateKey> TVLMBaseIndexManager::BuildDeferredFrom(
    TVLMCursor* Cursor, const TVLMIndex::TBuildRecords& Records) {
  std::vector<int32_t> deferred;
  // The list is emptied before any build, so a build that throws still leaves no index deferred.
  deferred.swap(FDeferredIDs);
  FEveryDeferredCount = -1;
  for (int32_t id : deferred)
    if (TVLMIndex* open = FindOpenIndex(id)) open->SetDeferred(false);
  std::vector<TDuplicateKey> duplicates;
  if (deferred.empty()) return duplicates;
  const int32_t session = SessionOf(Cursor);
  // Builds follow definition order, not the order in which IDs were deferred.
  for (int32_t i = 0; i < FIndexDefs->GetCount(); ++i) {
    TVLMIndexDef* stored = FIndexDefs->GetDef(i);
    if (std::find(deferred.begin(), deferred.end(), stored->ObjectId) == deferred.end()) continue;
    TVLMIndex* index = OpenIndex(stored->ObjectId);
    int64_t duplicate = -1;
    index->BuildSorted(session, Records, duplicate);
    stored->RootPageNo = index->IndexDef()->RootPageNo;
    // A record number of 0 or more marks the first repeated key; -1 means none was found.
    if (duplicate >= 0) duplicates.push_back({stored->ObjectId, duplicate});
  }
  return duplicates;
}

int32_t TVLMBaseIndexManager::CompareRecordBuffersByIndex(int32_t IndexID, const uint8_t* Buffer1,
                                                          const uint8_t* Buffer2,
                                                          int32_t KeyFieldCount) {
  // 0 stands for every column; an unknown ID raises 11497 only in this case, otherwise OpenIndex
  // raises 20018.
  if (KeyFieldCount == 0) {
    const auto* def = static_cast<const TVLMIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
    if (def == nullptr)
      throw EVLMException(kCannotFindIndexByID, ErrorLCannotFindIndexByID, IndexID);
    KeyFieldCount = def->GetColumnCount();
  }
  TVLMIndex* index = OpenIndex(IndexID);
  try {
    const int32_t result = index->CompareRecordBuffersByIndex(Buffer1, Buffer2, KeyFieldCount);
    // Closing also clears the cache, so a cursor whose index this was opens it again on its next
    // use.
    CloseIndex(IndexID);
    return result;
  } catch (...) {
    CloseIndex(IndexID);
    throw;
  }
}

std::unique_ptr<TVLMIndex> TVLMBaseIndexManager::NewIndexObject() {
  // The index gets this manager, through which it reaches GetPageManager and the other calls it
  // needs.
  return std::make_unique<TVLMBTreeIndex>(this);
}
