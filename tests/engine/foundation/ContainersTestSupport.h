// Shared checks for the engine foundation tests: engine errors and model-test seeds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/foundation/VLMException.h"

namespace containers_test {

// Runs `action` and checks that it raises EVLMException with `code` and the full message
// `text` + " - Native error: " + code.
template <class F>
void ExpectVLMError(F&& action, int32_t code, const std::string& text) {
  try {
    action();
    ADD_FAILURE() << "expected EVLMException " << code;
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, code);
    EXPECT_EQ(e.Message(), text + " - Native error: " + std::to_string(code));
  }
}

// The code of the EVLMException that `action` raises, or 0 when it raises none.
template <class F>
int32_t RaisedCode(F&& action) {
  try {
    action();
  } catch (const EVLMException& e) {
    return e.NativeError;
  }
  return 0;
}

// A seed for a model-based test: fixed unless SOWBROOK_TEST_SEED is set, and always logged so
// that a failing run can be repeated.
inline uint32_t ModelSeed(uint32_t fallback) {
  uint32_t seed = fallback;
  if (const char* text = std::getenv("SOWBROOK_TEST_SEED")) seed = static_cast<uint32_t>(std::stoul(text));
  std::printf("model seed = %u\n", seed);
  return seed;
}

}  // namespace containers_test
