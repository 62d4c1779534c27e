// The shared stub expression (tests/support/StubExpression.h) installed as the engine's
// expressions, with the count of those made.
#pragma once

#include <memory>

#include "engine/foundation/VLMExpression.h"
#include "tests/support/StubExpression.h"

namespace expression_test {

using TestExpression = test_support::StubExpression;

inline std::unique_ptr<TVLMExpression> NewTestExpression() {
  ++TestExpression::Created;
  return std::make_unique<TestExpression>();
}

// Installs the test expression as the engine's expressions for a scope.
class ScopedTestExpressions {
 public:
  ScopedTestExpressions() { VLMSetExpressionFactory(&NewTestExpression); }
  ~ScopedTestExpressions() { VLMSetExpressionFactory(nullptr); }
  ScopedTestExpressions(const ScopedTestExpressions&) = delete;
  ScopedTestExpressions& operator=(const ScopedTestExpressions&) = delete;
};

}  // namespace expression_test
