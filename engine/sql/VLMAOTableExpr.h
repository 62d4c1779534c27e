// TVLMAOTableExpr: a pass-through wrapper over one child, of the same shape as the TOP wrapper:
// every column of the child (hidden at first), the child's rows unchanged; filter, order,
// DISTINCT and TOP are the base materialisation's. Nothing in the processor builds one yet.
// Ownership, states and failures as every operator (VLMAO.h). Threads: one at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/VLMAO.h"

class TVLMAOTableExpr : public TVLMAO {
 public:
  explicit TVLMAOTableExpr(std::unique_ptr<TVLMAO> Child);

  void InternalFirst() override { Left->First(); }
  void InternalNext() override { Left->Next(); }
  bool InternalGetEof() override { return Left->GetEof(); }
  int64_t InternalGetRecordCount() override { return Left->GetRecordCount(); }
};
