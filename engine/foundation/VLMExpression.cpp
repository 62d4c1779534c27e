/*
 * Keeps the expression factory set by the expression engine and creates new expressions through
 * it.
 */
#include "engine/foundation/VLMExpression.h"

#include <atomic>

#include "platform/SysUtils.h"

namespace {

std::atomic<TVLMExpressionFactory> gExpressionFactory{nullptr};

}  // namespace

void VLMSetExpressionFactory(TVLMExpressionFactory factory) { gExpressionFactory.store(factory); }

std::unique_ptr<TVLMExpression> VLMCreateExpression() {
  const TVLMExpressionFactory factory = gExpressionFactory.load();
  // With no registered factory, raises EAbstractError through AbstractErrorProc.
  if (factory == nullptr) AbstractErrorProc();
  return factory();
}
