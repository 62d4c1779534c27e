// The database data factory: the one seam through which every engine's database data object is
// made (VLMDatabaseData.h).
//
// Each engine registers one maker for its kind (TVLMEngineKind): the core's MEMORY and TEMP
// engines through VLMRegisterBuiltInEngines, which the engine's start-up calls before it makes
// the two built-in databases in DBDataList (VLMDBDataList.h); the disk engine at its own
// start-up. The local session makes the database data of a file through the Disk maker
// (VLMLocalSession.h). A maker returns a new object that is neither connected nor listed; for a
// disk database it copies the session's CryptoInfo into it. Built-in makers get no session.
//
// Threads: the registry has its own lock; register makers while no session is being connected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/VLMDatabaseData.h"

class TVLMBaseSession;

// Codes.
inline constexpr int32_t kVLMCodeNoDatabaseDataMaker = 30048;  // no maker, or it made none

// Makes a new database data object of one engine for Session (nil for the built-in databases).
using TVLMDatabaseDataFactory =
    std::function<std::unique_ptr<TVLMDatabaseData>(const TVLMBaseSession* Session)>;

// The maker of Kind from now on; an empty Factory removes it.
void VLMRegisterDatabaseDataFactory(TVLMEngineKind Kind, TVLMDatabaseDataFactory Factory);
// A copy of the maker registered for Kind; empty when none is.
TVLMDatabaseDataFactory VLMDatabaseDataFactoryFor(TVLMEngineKind Kind);
// A new database data of Kind through its maker. Failure: kVLMCodeNoDatabaseDataMaker
// (ErrorGNotImplementedYet) when no maker is registered or it makes none; the maker's errors.
std::unique_ptr<TVLMDatabaseData> VLMMakeDatabaseData(TVLMEngineKind Kind,
                                                      const TVLMBaseSession* Session);

// Registers the makers of the MEMORY and TEMP engines (VLMMemEngine.h, VLMTempEngine.h) for the
// kinds that have none yet. Idempotent.
void VLMRegisterBuiltInEngines();
