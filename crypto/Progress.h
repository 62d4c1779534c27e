// The library's process-wide progress callback, reported by long coding runs.
#pragma once

#include <cstdint>
#include <functional>

// Sender is the coder (or null for a class operation); current of maximal bytes are done.
// (0, 0) ends a run.
using TProgressEvent = std::function<void(const void* sender, int64_t current, int64_t maximal)>;

// The callback; empty when none. Process-wide and unguarded.
TProgressEvent& Progress();
// Calls Progress() when one is set.
void DoProgress(const void* sender, int64_t current, int64_t maximal);
