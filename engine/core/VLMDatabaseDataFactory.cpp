/*
 * Keeps one maker per engine kind in a process-wide three-slot table that a mutex guards.
 * Registering replaces a slot, and an empty maker clears it. A lookup returns a copy taken under
 * the lock. VLMMakeDatabaseData raises kVLMCodeNoDatabaseDataMaker both when no maker is set and
 * when the maker returns null.
 */
#include "engine/core/VLMDatabaseDataFactory.h"

#include <array>
#include <mutex>
#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

struct TRegistry {
  std::mutex Lock;
  std::array<TVLMDatabaseDataFactory, 3> Factories;
};

TRegistry& Registry() {
  // Never destroyed: sessions may still ask while other static objects go.
  static TRegistry* registry = new TRegistry();
  return *registry;
}

// The enum's value is the array index, so Kind must lie in 0..2; operator[] does no bounds check.
size_t Slot(TVLMEngineKind Kind) {
  return static_cast<size_t>(Kind);
}

}  // namespace

void VLMRegisterDatabaseDataFactory(TVLMEngineKind Kind, TVLMDatabaseDataFactory Factory) {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  registry.Factories[Slot(Kind)] = std::move(Factory);
}

TVLMDatabaseDataFactory VLMDatabaseDataFactoryFor(TVLMEngineKind Kind) {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  return registry.Factories[Slot(Kind)];
}

std::unique_ptr<TVLMDatabaseData> VLMMakeDatabaseData(TVLMEngineKind Kind,
                                                      const TVLMBaseSession* Session) {
  // Working from a copy lets the maker run without holding the lock, so it may itself register or
  // look up makers without blocking on the non-recursive mutex.
  const TVLMDatabaseDataFactory factory = VLMDatabaseDataFactoryFor(Kind);
  if (!factory) throw EVLMException(kVLMCodeNoDatabaseDataMaker, ErrorGNotImplementedYet);
  std::unique_ptr<TVLMDatabaseData> data = factory(Session);
  if (data == nullptr) throw EVLMException(kVLMCodeNoDatabaseDataMaker, ErrorGNotImplementedYet);
  return data;
}
