#include "engine/foundation/VLMEngine.h"

#include <mutex>
#include <vector>

#include "engine/foundation/VLMCrypto.h"

namespace {

enum class TEngineState { Stopped, Starting, Started, Stopping };

struct THooks {
  std::string Name;
  TVLMEngineHook Start;
  TVLMEngineHook Stop;
};

struct TEngineRegistry {
  std::recursive_mutex Lock;
  std::vector<THooks> Hooks;    // in registration order
  std::vector<size_t> Started;  // indexes into Hooks, in the order they started
  TEngineState State = TEngineState::Stopped;

  TEngineRegistry() {
    Hooks.push_back({"foundation", nullptr, [] { VLMClearCryptoCache(); }});
  }

  void RunStart(size_t index) {
    if (Hooks[index].Start) {
      TVLMEngineHook start = Hooks[index].Start;  // the vector may grow while it runs
      start();
    }
    Started.push_back(index);
  }

  // Stops what started, newest first.
  void StopAll() noexcept {
    while (!Started.empty()) {
      const size_t index = Started.back();
      Started.pop_back();
      try {
        TVLMEngineHook stop = Hooks[index].Stop;
        if (stop) stop();
      } catch (...) {
        // A stop hook may not raise; the others still run.
      }
    }
  }
};

// Made on first use and never destroyed, so that it outlives every static object.
TEngineRegistry& Registry() {
  static auto* registry = new TEngineRegistry();
  return *registry;
}

}  // namespace

bool VLMRegisterEngineHooks(const std::string& name, TVLMEngineHook start, TVLMEngineHook stop) {
  TEngineRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> guard(r.Lock);
  for (const THooks& h : r.Hooks)
    if (h.Name == name) return false;
  r.Hooks.push_back({name, std::move(start), std::move(stop)});
  if (r.State == TEngineState::Started) {
    try {
      r.RunStart(r.Hooks.size() - 1);
    } catch (...) {
      r.Hooks.pop_back();
      throw;
    }
  }
  // While starting, the start-up loop reaches the new hooks itself.
  return true;
}

void VLMEngineStartup() {
  TEngineRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> guard(r.Lock);
  if (r.State != TEngineState::Stopped) return;
  r.State = TEngineState::Starting;
  try {
    for (size_t i = 0; i < r.Hooks.size(); ++i) r.RunStart(i);
  } catch (...) {
    r.State = TEngineState::Stopping;
    r.StopAll();
    r.State = TEngineState::Stopped;
    throw;
  }
  r.State = TEngineState::Started;
}

void VLMEngineShutdown() noexcept {
  TEngineRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> guard(r.Lock);
  if (r.State != TEngineState::Started) return;
  r.State = TEngineState::Stopping;
  r.StopAll();
  r.State = TEngineState::Stopped;
}

bool VLMEngineStarted() {
  TEngineRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> guard(r.Lock);
  return r.State == TEngineState::Started;
}

TVLMEngineScope::TVLMEngineScope() : FStarted(!VLMEngineStarted()) {
  if (FStarted) VLMEngineStartup();
}

TVLMEngineScope::~TVLMEngineScope() {
  if (FStarted) VLMEngineShutdown();
}
