// The access components: chief header of engine/access/, and the access layer's start-up and
// shut-down.
//
//   header                 | what it holds
//   -----------------------+-----------------------------------------------------------------
//   VLMAccessCodes.h       | the error codes of the access components
//   VLMSettingsGroups.h    | the database component's settings groups (lock, options, crypto,
//                          | backup, client/server)
//   VLMSessions.h          | the session list Sessions, the session component, DefaultSession
//   VLMDatabase.h          | the database component TVLMDatabase
//   VLMDefinitions.h       | the advanced field and foreign-key definitions and the
//                          | conversions between the class library's, the components' and
//                          | the engine's table definitions
//   VLMDataSet.h           | the dataset over an engine cursor TVLMDataSet (DB flags, open,
//                          | close)
//   VLMTable.h             | the table component TVLMTable (opening, indexes, keys, ranges,
//                          | master-detail)
//
// Start-up (VLMMainStartup), before any session, database or dataset component exists:
//   1. VLMDatasets, the list of the process's dataset components, is created; VLMDatasetsList
//      := nil.
//   2. DBDataList with the "MEMORY" and then the "TEMP" database data: made by the engine's
//      start-up (VLMEngineStartup, engine/core/VLMDBDataList.h), which this start-up runs when
//      the engine is not started yet; the disk engine is registered with it.
//   3. The design-time flag (VLMDesignTimeFlag) := false.
//   4. Sessions, then the default session: no owner, SessionName "Default".
// Start-ups are counted: only the first does anything, and only the shut-down that undoes the
// last one does anything.
//
// Shut-down (VLMMainShutdown):
//   1. Sessions is freed: it frees every session, last to first, and through them frees or
//      closes their databases.
//   2. When this start-up started the engine: under DBDataList's (re-entrant) lock, every
//      database data object still in the list is freed, the first one each time (each leaves
//      the list in its destructor, taking the lock again); then the engine stops, which frees the
//      list. When the engine was started by someone else, the list and its objects stay theirs.
//   3. VLMDatasets is freed.
// If the engine is stopped while the access layer is up, the access layer is shut down first
// (steps 1 and 3), whatever the count.
//
// Threads: start-up and shut-down run while no other thread uses the engine; they are serialised
// by a lock of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/access/VLMAccessCodes.h"     // IWYU pragma: export
#include "engine/access/VLMDataSet.h"         // IWYU pragma: export
#include "engine/access/VLMDatabase.h"        // IWYU pragma: export
#include "engine/access/VLMDefinitions.h"     // IWYU pragma: export
#include "engine/access/VLMSessions.h"        // IWYU pragma: export
#include "engine/access/VLMSettingsGroups.h"  // IWYU pragma: export
#include "engine/access/VLMTable.h"           // IWYU pragma: export
#include "platform/ThreadList.h"

class TDataSet;

// The dataset components of the process (not owned; datasets add and remove themselves). Nil
// while the access layer is stopped.
extern TThreadList<TDataSet>* VLMDatasets;
// A list reference of the dataset components; nil after start-up.
extern std::vector<TDataSet*>* VLMDatasetsList;

// Counted start-up and shut-down (header comment). VLMMainStartup passes on the engine's
// start-up errors (the layer stays stopped then); VLMMainShutdown never raises.
void VLMMainStartup();
void VLMMainShutdown() noexcept;
// How many start-ups are not undone yet.
int32_t VLMMainStartupCount();

// Starts the access layer when made and undoes that start-up when destroyed.
class TVLMMainScope {
 public:
  TVLMMainScope() { VLMMainStartup(); }
  ~TVLMMainScope() { VLMMainShutdown(); }
  TVLMMainScope(const TVLMMainScope&) = delete;
  TVLMMainScope& operator=(const TVLMMainScope&) = delete;
};
