// DBDataList: the process-wide list of every database data object (VLMDatabaseData.h).
//
// The engine's start-up (VLMEngineStartup, engine/foundation/VLMEngine.h) creates the list
// holding the one "MEMORY" and the one "TEMP" database data, both made through the database
// data factory (VLMDatabaseDataFactory.h); the shut-down frees every database data still in the
// list (which frees every in-memory table) and then the list. The local
// session looks database data up here and appends the disk database data it creates.
//
// Ownership: the list owns its entries. A database data object takes itself out of the list
// when it is destroyed (under the list's lock), so deleting an entry is how it leaves.
//
// Lock order (outermost first): this list, a database data object, a table data object, a
// record manager, the page cache. The list's lock is re-entrant; hold it around a lookup and
// whatever must see the same list (find-or-append).
//
// The DBDataList pointer itself is set by the start-up and cleared by the shut-down, which run
// while no other thread uses the engine; it is nil while the engine is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "platform/SyncObjs.h"

class TVLMDBDataList {
 public:
  TVLMDBDataList() = default;
  // Frees every entry still in the list (FreeAll).
  ~TVLMDBDataList();
  TVLMDBDataList(const TVLMDBDataList&) = delete;
  TVLMDBDataList& operator=(const TVLMDBDataList&) = delete;

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  // Appends DatabaseData (owned from now on), under the lock. Requires: not nil.
  void Add(std::unique_ptr<TVLMDatabaseData> DatabaseData);
  // Takes DatabaseData out of the list without freeing it (nothing when it is not there).
  void Remove(TVLMDatabaseData* DatabaseData);
  // The first entry whose DatabaseName equals Name upper-cased, or nil; under the lock.
  TVLMDatabaseData* Find(std::string_view Name);
  int32_t Count();
  // The entry at Index. Failure: EListError outside the list.
  TVLMDatabaseData* Items(int32_t Index);
  // Frees the entries one after another, always the first, until the list is empty.
  void FreeAll() noexcept;

 private:
  TCriticalSection FLock;
  std::vector<TVLMDatabaseData*> FItems;  // owned
};

// Nil while the engine is stopped.
extern TVLMDBDataList* DBDataList;

// Registers the core's start-up and shut-down hooks (creating and freeing DBDataList with its
// "MEMORY" and "TEMP" entries) with the engine, once; later calls do nothing. The core
// registers them by itself when this file's code is linked; the call is for callers that want
// to be explicit.
void VLMRegisterCoreEngineHooks();
