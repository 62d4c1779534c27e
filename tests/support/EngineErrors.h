// What engine error a piece of test code raised: its code or its message.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/foundation/VLMException.h"

namespace test_support {

// Runs action; returns the engine error code it raised, 0 when it returned normally. Other
// exceptions pass through.
template <class F>
int32_t CodeOf(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
  return 0;
}

// Runs action; returns the message of the engine error it raised (with its code), empty when
// it returned normally. Other exceptions pass through.
template <class F>
std::string MessageOf(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const EVLMException& e) {
    return e.Message();
  }
  return {};
}

}  // namespace test_support
