/*
 * Builds the pass-through wrapper's column list as hidden copies of every child column, precision
 * included.
 */
#include "engine/sql/VLMAOTableExpr.h"

#include <utility>

#include "engine/sql/VLMAOTop.h"

TVLMAOTableExpr::TVLMAOTableExpr(std::unique_ptr<TVLMAO> Child)
    : TVLMAO(std::move(Child), nullptr, "", "") {
  VLMCopyChildColumns(*this, *Left, true);
}
