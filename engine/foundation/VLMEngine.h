// The engine's explicit start-up and shut-down.
//
// Process-wide lists of the engine (the database-data list with its "MEMORY" and "TEMP" objects,
// caches, factories) are made and released here, in an order the engine states, instead of by
// static initialisation and destruction, whose order between files is unspecified. Each layer
// registers a pair of hooks once, at its own start-up, and the program (or a test) brackets its
// use of the engine with VLMEngineStartup / VLMEngineShutdown (TVLMEngineScope does both).
//
// Order: start hooks run in registration order, stop hooks in the reverse order of the starts
// that succeeded, so a layer starts after and stops before the layers it stands on (which
// register first). The foundation registers its own pair before any other: its stop wipes the
// crypto cache (VLMClearCryptoCache).
//
// State: stopped -> (VLMEngineStartup) -> started -> (VLMEngineShutdown) -> stopped; the engine
// may be started again afterwards, and then runs every registered start hook again.
// Threads: the calls are serialised by one re-entrant lock; a hook may call any of them (a
// nested VLMEngineStartup during start-up, or VLMEngineShutdown during shut-down, does nothing;
// a hook registered by a start hook runs later in the same start-up).
// Failures: a start hook that raises stops the start-up: the hooks already started are stopped
// (in reverse order), the engine stays stopped, and the exception passes to the caller. Stop
// hooks must not raise; one that does is ignored so that the others still run.
#pragma once

#include <functional>
#include <string>

using TVLMEngineHook = std::function<void()>;

// Registers a layer's hooks under `name` (either may be empty). Registering a name again does
// nothing and answers false. When the engine is already started, `start` runs at once (its
// exception then passes to the caller and the hooks are not registered).
bool VLMRegisterEngineHooks(const std::string& name, TVLMEngineHook start, TVLMEngineHook stop);
// Starts the engine; does nothing when it is started (or starting).
void VLMEngineStartup();
// Stops the engine; does nothing when it is stopped (or stopping). Never raises.
void VLMEngineShutdown() noexcept;
bool VLMEngineStarted();

// Starts the engine when made and stops it when destroyed, if this scope started it.
class TVLMEngineScope {
 public:
  TVLMEngineScope();
  ~TVLMEngineScope();
  TVLMEngineScope(const TVLMEngineScope&) = delete;
  TVLMEngineScope& operator=(const TVLMEngineScope&) = delete;

 private:
  bool FStarted;
};
