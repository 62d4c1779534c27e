// TVLMAODistinctKeys: the DISTINCT test of a materialisation, one source row at a time, over the
// key of an operator's result index (IndexFieldNames; with DISTINCT in force it holds the
// DISTINCT columns after any ORDER BY columns, VLMAO.h).
//
// Each key column is the first visible result column whose FieldName equals the index entry
// (upper-cased); its field number in the result table is its place among the visible columns.
// Two ways to tell whether a row is new:
//   - rows arrive in key order (the source is read through an index that fits the key): the
//     row is new when the result table is still empty or some key value differs from the
//     previous row's; the previous values then take the row's.
//   - otherwise: the row is new when the result table is empty or holds no record with the
//     row's key (an exact search of the result table's current index, which must be the result
//     index).
// Both ways count two NULLs as equal and compare a column listed "NO_CASE" without regard to
// case, so the result does not depend on which way is taken (that is, on whether the source
// happens to have a fitting index).
//
// Ownership: borrows the operator and the result table, which outlive it. Failures: a key
// column that no visible column has raises MissingCode "Cannot find field %s" (the entry) when
// the row is tested, unless MissingCode is 0 (the column then takes no part); the reads' and
// the search's errors pass on.
// Threads: as its operator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMVariant.h"

class TVLMAO;
class TVLMAOResultTable;

class TVLMAODistinctKeys {
 public:
  // AllowHidden: how the columns are read (GetFieldValue's flag).
  TVLMAODistinctKeys(TVLMAO& AO, TVLMAOResultTable& Result, bool SourceOrdered,
                     int32_t MissingCode, bool AllowHidden);

  // Whether the operator's current row is new; Stored: the records the result table holds.
  bool IsNew(int64_t Stored);
  bool SourceOrdered() const { return FSourceOrdered; }

 private:
  struct TKey {
    std::string Name;
    int32_t Column = -1;   // the operator's column; -1: none
    int32_t FieldNo = -1;  // the result table's field
    bool CaseInsensitive = false;
    std::unique_ptr<TVLMVariant> Previous;
  };
  void CheckFound(const TKey& Key) const;

  TVLMAO& FAO;
  TVLMAOResultTable& FResult;
  bool FSourceOrdered;
  int32_t FMissingCode;
  bool FAllowHidden;
  std::vector<TKey> FKeys;
  TVLMVariant FValue;
};
