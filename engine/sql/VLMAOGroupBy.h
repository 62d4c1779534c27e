// TVLMAOGroupBy: the grouping operator over one child. It forms the GROUP BY groups (or one
// group of the whole input when there is no GROUP BY list) and computes the select list's
// aggregates per group; HAVING is the operator's filter, which the base materialisation
// evaluates once per group row.
//
// Columns: a copy of every column of the child (SourceAO the child, hidden at first). The group
// columns are made visible by the constructor; the operator's own columns are never unhidden by
// FieldExists (NoUnhide), so a column that a select-list expression reads stays hidden here.
//
// Groups: the constructor asks the child for the GROUP BY order (SetIndex on the child), so the
// child's rows arrive sorted by the group columns; each group is found in one pass, comparing a
// row's keys with the previous row's (two NULLs are equal: NULL keys form one group). At a
// group change the child steps back one record (Prior on its result dataset), so that the plain
// columns read the group's last row; the child must therefore be materialised (every operator
// is, once executed, except a streaming test operator without GROUP BY).
//
// Rows: with a GROUP BY list, one row per group, none for an empty input. Without one, one row
// when the select list has an aggregate (over an empty input the aggregates have their initial
// values and every other column reads NULL: EmptyInput), none for an empty input otherwise.
// COUNT(*) as the single item without GROUP BY and without HAVING is answered from the child's
// record count without reading a row (CountAllOnly); a count past 32 bits reads as a 64-bit
// integer.
//
// States: constructed -> SetResultFields -> (SetFilter) -> Execute (base): InternalFirst positions
// on the first group (aggregates complete) -> InternalNext ... -> GroupEof.
//
// Failures (EVLMException):
//   10343 "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d,
//         FieldExists = %d"   a GROUP BY item that matches no column or more than one
//   10341 "Cannot find field %s in table %s"   a plain select item that matches no column
//   10342 "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s',
//         FieldNo = %d, Found field name = '%s'"   a plain select item outside GROUP BY
//   during iteration: the child's and the aggregates' errors.
// Ownership: the child, as every operator. Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMContainersInt.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/VLMAO.h"

class TVLMFields;

class TVLMAOGroupBy : public TVLMAO {
 public:
  // GroupBy: the GROUP BY list (null or empty: the whole input is one group).
  TVLMAOGroupBy(std::unique_ptr<TVLMAO> Child, const TVLMFields* GroupBy);
  ~TVLMAOGroupBy() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return GroupEof; }
  int64_t InternalGetRecordCount() override { return Left->GetRecordCount(); }
  void SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool Distinct) override;
  void GetFieldValue(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden) override;

  void Init();
  void Accumulate();
  // Whether the child's current row starts a new group; the previous keys take its values.
  bool CompareRecords();
  // The child on a group's first row: accumulates the group and leaves the child on its last.
  void ScanGroup();

  TVLMIntegerArray GroupColumns{0, 16, 16};
  std::vector<std::unique_ptr<TVLMVariant>> PreviousKeys;
  bool WholeInput = false;
  bool CountAllOnly = false;
  bool GroupEof = false;

 private:
  // CountAllOnly, and no HAVING that would have to see the row.
  bool CountShortcut() const { return CountAllOnly && Filter == nullptr; }
  TVLMVariant FScratch;
};
