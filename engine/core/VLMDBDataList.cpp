/*
 * A process-wide registry of database data objects, every operation taken under one critical
 * section. Add takes ownership, Remove only unlinks, and FreeAll deletes every entry. The start
 * hook builds the list with the Memory and Temporary entries from the factory; the stop hook frees
 * the entries and then the list. The hooks are registered during static initialization, once.
 */
#include "engine/core/VLMDBDataList.h"

#include <algorithm>

#include "engine/core/VLMDatabaseDataFactory.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "platform/Classes.h"
#include "platform/Text1252.h"

TVLMDBDataList* DBDataList = nullptr;

TVLMDBDataList::~TVLMDBDataList() {
  FreeAll();
}

// The object is pushed before ownership is released, so if push_back throws, the unique_ptr still
// frees it.
void TVLMDBDataList::Add(std::unique_ptr<TVLMDatabaseData> DatabaseData) {
  TCriticalSectionGuard guard(FLock);
  FItems.push_back(DatabaseData.get());
  DatabaseData.release();
}

void TVLMDBDataList::Remove(TVLMDatabaseData* DatabaseData) {
  TCriticalSectionGuard guard(FLock);
  const auto it = std::find(FItems.begin(), FItems.end(), DatabaseData);
  if (it != FItems.end()) FItems.erase(it);
}

// Both sides are upper-cased, so "memory" finds the "MEMORY" entry.
TVLMDatabaseData* TVLMDBDataList::Find(std::string_view Name) {
  TCriticalSectionGuard guard(FLock);
  const std::string wanted = AnsiUpperCase(Name);
  for (TVLMDatabaseData* item : FItems) {
    if (AnsiUpperCase(item->DatabaseName) == wanted) return item;
  }
  return nullptr;
}

int32_t TVLMDBDataList::Count() {
  TCriticalSectionGuard guard(FLock);
  return static_cast<int32_t>(FItems.size());
}

TVLMDatabaseData* TVLMDBDataList::Items(int32_t Index) {
  TCriticalSectionGuard guard(FLock);
  if (Index < 0 || Index >= static_cast<int32_t>(FItems.size())) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return FItems[static_cast<size_t>(Index)];
}

// Deleting an entry runs its destructor, which calls DBDataList->Remove. That call re-enters the
// held lock and finds nothing, because the entry was erased first.
void TVLMDBDataList::FreeAll() noexcept {
  TCriticalSectionGuard guard(FLock);
  while (!FItems.empty()) {
    TVLMDatabaseData* first = FItems.front();
    // Out of the list first, so that an entry is never freed twice.
    FItems.erase(FItems.begin());
    delete first;
  }
}

namespace {

void StartDBDataList() {
  // A second start keeps the existing list.
  if (DBDataList != nullptr) return;
  VLMRegisterBuiltInEngines();
  // The list stays in a unique_ptr until both entries are added, so a failure frees it and
  // DBDataList remains nil.
  auto list = std::make_unique<TVLMDBDataList>();
  list->Add(VLMMakeDatabaseData(TVLMEngineKind::Memory, nullptr));
  list->Add(VLMMakeDatabaseData(TVLMEngineKind::Temporary, nullptr));
  DBDataList = list.release();
}

void StopDBDataList() {
  TVLMDBDataList* list = DBDataList;
  if (list == nullptr) return;
  list->FreeAll();  // each entry leaves the list while DBDataList still names it
  // The pointer is cleared before the list is deleted, so the list's destructor runs while
  // DBDataList is already nil.
  DBDataList = nullptr;
  delete list;
}

[[maybe_unused]] const bool kCoreHooksRegistered = (VLMRegisterCoreEngineHooks(), true);

}  // namespace

void VLMRegisterCoreEngineHooks() {
  // The function-local static makes VLMRegisterEngineHooks run only on the first call, including
  // the one at static initialization.
  static const bool registered =
      VLMRegisterEngineHooks("core.dbdatalist", StartDBDataList, StopDBDataList);
  (void)registered;
}
