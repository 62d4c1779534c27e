#include "engine/access/VLMMain.h"

#include <mutex>

#include "engine/core/VLMDBDataList.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMEngine.h"

TThreadList<TDataSet>* VLMDatasets = nullptr;
std::vector<TDataSet*>* VLMDatasetsList = nullptr;

namespace {

constexpr char kDefaultSessionName[] = "Default";

struct TAccessLayerState {
  std::recursive_mutex Lock;
  int32_t Count = 0;  // start-ups not undone yet
  bool Up = false;    // the layer's objects exist
  bool Stopping = false;
  bool EngineStartedHere = false;  // the first start-up started the engine
};

// Made on first use and never destroyed, so that it outlives every static object.
TAccessLayerState& State() {
  static auto* state = new TAccessLayerState();
  return *state;
}

// Shut-down steps 1 to 3; does nothing when the layer is down (or going down).
void StopAccessLayer() noexcept {
  TAccessLayerState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.Up || s.Stopping) return;
  s.Stopping = true;
  delete Sessions;  // frees every session and, through them, their databases
  Sessions = nullptr;
  if (s.EngineStartedHere) {
    s.EngineStartedHere = false;
    if (DBDataList != nullptr) {
      // Each database data object leaves the list in its destructor, under the same lock.
      DBDataList->Lock();
      DBDataList->FreeAll();
      DBDataList->Unlock();
    }
    VLMEngineShutdown();  // frees the list
  }
  delete VLMDatasets;
  VLMDatasets = nullptr;
  VLMDatasetsList = nullptr;
  s.Count = 0;
  s.Up = false;
  s.Stopping = false;
}

void StartSessions() {
  Sessions = new TVLMSessionList();
  try {
    auto session = std::make_unique<TVLMSession>(nullptr);
    session->SetSessionName(kDefaultSessionName);
    session.release();  // Sessions frees it
  } catch (...) {
    delete Sessions;
    Sessions = nullptr;
    throw;
  }
}

}  // namespace

void VLMMainStartup() {
  TAccessLayerState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (s.Up) {
    ++s.Count;
    return;
  }
  VLMDatasets = new TThreadList<TDataSet>();
  VLMDatasetsList = nullptr;
  try {
    VLMRegisterCoreEngineHooks();
    VLMRegisterDiskEngine();
    if (!VLMEngineStarted()) {
      VLMEngineStartup();
      s.EngineStartedHere = true;
    }
    // Stopping the engine stops this layer first (its hooks stop before those registered
    // earlier), whoever stops it.
    VLMRegisterEngineHooks("access", {}, [] { StopAccessLayer(); });
    VLMDesignTimeFlag = false;
    StartSessions();
  } catch (...) {
    if (s.EngineStartedHere) {
      s.EngineStartedHere = false;
      VLMEngineShutdown();
    }
    delete VLMDatasets;
    VLMDatasets = nullptr;
    throw;
  }
  s.Up = true;
  s.Count = 1;
}

void VLMMainShutdown() noexcept {
  TAccessLayerState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.Up || s.Stopping) return;
  if (--s.Count > 0) return;
  StopAccessLayer();
}

int32_t VLMMainStartupCount() {
  TAccessLayerState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  return s.Count;
}
