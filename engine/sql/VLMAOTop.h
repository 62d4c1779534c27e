// TVLMAOSQLTopRowCount: the wrapper over one child on which a TOP n or TOP n, m is set
// (SetTopRowCount: n rows from the 1-based row m). It passes the child's rows through
// unchanged; the base materialisation keeps the rows of the window: cut from the child's order
// as the rows are copied, or, with a result order (ORDER BY), cut from that order after every
// row went into a staging table (TOP n ... ORDER BY x keeps the n smallest x). The wrapper is
// there because the table leaf materialises by its own rules, which do not apply TOP.
//
// Columns: a copy of every column of the child, hidden at first (SetResultFields shows them).
// States and ownership as every operator (VLMAO.h).
// Failures: the base's, the child's and the tables'.
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/VLMAO.h"

// Copies every column of Child into AO as a hidden pass-through column (the wrappers' and the
// grouping operator's column list).
void VLMCopyChildColumns(TVLMAO& AO, TVLMAO& Child, bool WithPrecision);

class TVLMAOSQLTopRowCount : public TVLMAO {
 public:
  explicit TVLMAOSQLTopRowCount(std::unique_ptr<TVLMAO> Child);

  void InternalFirst() override { Left->First(); }
  void InternalNext() override { Left->Next(); }
  bool InternalGetEof() override { return Left->GetEof(); }
  int64_t InternalGetRecordCount() override { return Left->GetRecordCount(); }
};
