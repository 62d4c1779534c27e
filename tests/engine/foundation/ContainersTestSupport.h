// Shared checks for the engine foundation tests: engine errors and model-test seeds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/foundation/VLMException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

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
  return test_support::CodeOf(std::forward<F>(action));
}

using test_support::ModelSeed;

}  // namespace containers_test
