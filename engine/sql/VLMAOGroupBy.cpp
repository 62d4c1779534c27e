/*
 * Groups a child's rows, which arrive sorted by the group columns, and runs each aggregated
 * column's and an aggregating HAVING's Init and Accumulate over every group, or over the whole
 * input when there is no GROUP BY list. The constructor copies the child's columns, resolves the
 * group columns and asks the child for their order. SetResultFields rejects plain items outside
 * the group. InternalFirst and InternalNext step from group to group through ScanGroup.
 * GetFieldValue can answer a lone COUNT(*) from the child's record count.
 */
#include "engine/sql/VLMAOGroupBy.h"

#include <limits>
#include <utility>

#include "engine/access/VLMDataSet.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOTop.h"
#include "engine/sql/VLMExprNode.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLSelect.h"

namespace {

constexpr int32_t kCodeSelectFieldNotFound = 10341;
constexpr int32_t kCodeFieldNotGrouped = 10342;
constexpr int32_t kCodeBadGroupItem = 10343;

}  // namespace

TVLMAOGroupBy::TVLMAOGroupBy(std::unique_ptr<TVLMAO> Child, const TVLMFields* GroupBy)
    : TVLMAO(std::move(Child), nullptr, "", "") {
  // With no GROUP BY list, PreviousKeys and GroupColumns stay empty, so CompareRecords never
  // reports a change.
  WholeInput = GroupBy == nullptr || GroupBy->Count() == 0;
  NoUnhide = true;
  if (!WholeInput) {
    for (int32_t i = 0; i < GroupBy->Count(); ++i)
      PreviousKeys.push_back(std::make_unique<TVLMVariant>());
  }
  VLMCopyChildColumns(*this, *Left, false);
  if (WholeInput) return;
  std::string order;
  for (int32_t i = 0; i < GroupBy->Count(); ++i) {
    const TVLMSelectListItem& item = (*GroupBy)[i];
    TVLMIntegerArray matches(0, 16, 16);
    const int32_t found = FieldExists(item.FieldName, item.TableName, true, matches, false);
    // The GROUP BY item must match exactly one column; a name found in two tables fails here.
    if (found != 1 || matches.ItemCount() < 1)
      throw EVLMException(kCodeBadGroupItem, ErrorLInvalidJoinField, item.TableName,
                          item.FieldName, i, found);
    const int32_t column = matches[0];
    GroupColumns.Append(column);
    // The group columns are what a plain select item may show: visible here, although
    // FieldExists leaves this operator's own columns hidden.
    FieldLinks[static_cast<size_t>(column)].Hidden = false;
    if (!order.empty()) order += ";";
    order += FieldLinks[static_cast<size_t>(column)].FieldName;
  }
  // The order is the group field names joined by ";", for example "DEPT;YEAR", which makes each
  // group's rows contiguous for ScanGroup.
  Left->SetIndex(order, "", "", "", true);
}

TVLMAOGroupBy::~TVLMAOGroupBy() = default;

void TVLMAOGroupBy::SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool) {
  // Plain items first: an unknown column is reported as this operator's error.
  for (int32_t i = 0; i <= High; ++i) {
    const TVLMSelectListItem& item = Items[i];
    if (item.IsExpression) continue;
    const std::string name = item.AllFields ? std::string("*") : item.FieldName;
    TVLMIntegerArray matches(0, 16, 16);
    FieldExists(name, item.TableName, false, matches, false);
    if (matches.ItemCount() == 0)
      throw EVLMException(kCodeSelectFieldNotFound, ErrorLCannotFindFieldInTable, name,
                          item.TableName);
    for (int32_t m = 0; m < matches.ItemCount(); ++m) {
      if (GroupColumns.IsValueExists(matches[m])) continue;
      // The error names the first matched column that is not a group column.
      throw EVLMException(kCodeFieldNotGrouped, ErrorLFieldDoesNotIncludedInGroupByList,
                          item.TableName, name, matches[m],
                          FieldLinks[static_cast<size_t>(matches[m])].FieldName);
    }
  }
  TVLMAO::SetResultFields(Items, High, false);
  if (High < 0) return;
  CountAllOnly = false;
  // The shortcut applies only without GROUP BY and with a single expression item.
  if (WholeInput && High == 0 && Items[0].IsExpression && Items[0].Expression != nullptr) {
    // COUNT(*) itself, not an expression that contains it (COUNT(*) + 1 is computed).
    const TVLMExprNode* root = Items[0].Expression->Root();
    CountAllOnly = root != nullptr && root->Operator() == doCOUNTALL;
  }
}

void TVLMAOGroupBy::Init() {
  if (HasAggregates) {
    for (TVLMFieldLink& link : FieldLinks)
      if (link.IsAggregated && link.Expression != nullptr) link.Expression->Init();
  }
  if (Filter != nullptr && Filter->IsAggregated()) Filter->Init();
}

void TVLMAOGroupBy::Accumulate() {
  if (HasAggregates) {
    for (TVLMFieldLink& link : FieldLinks)
      if (link.IsAggregated && link.Expression != nullptr) link.Expression->Accumulate();
  }
  if (Filter != nullptr && Filter->IsAggregated()) Filter->Accumulate();
}

bool TVLMAOGroupBy::CompareRecords() {
  bool different = false;
  for (int32_t j = 0; j < GroupColumns.ItemCount(); ++j) {
    const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(GroupColumns[j])];
    Left->GetFieldValue(FScratch, link.FieldNo, false, false);
    TVLMVariant& previous = *PreviousKeys[static_cast<size_t>(j)];
    // The comparison is case-sensitive. It continues after the first difference so that every
    // previous key takes the current row's value.
    if (!different && previous.Compare(FScratch, false, false, false) != cmprEqual)
      different = true;
    previous.Assign(FScratch, true);
  }
  return different;
}

void TVLMAOGroupBy::ScanGroup() {
  Init();
  // The first row's answer is ignored; the call only loads PreviousKeys with the group's key.
  CompareRecords();
  Accumulate();
  Left->Next();
  while (!Left->GetEof()) {
    if (CompareRecords()) {
      TVLMDataSet* rows = Left->ResultDataSet();
      // At a change the child stands on the next group's first row. Prior steps back onto this
      // group's last row, and InternalNext's Next returns to the next group's first row.
      if (rows != nullptr) rows->Prior();
      return;
    }
    Accumulate();
    Left->Next();
  }
}

void TVLMAOGroupBy::InternalFirst() {
  EmptyInput = false;
  GroupEof = false;
  // With the shortcut no child row is read; GetFieldValue supplies the count.
  if (CountShortcut()) return;
  Left->First();
  if (Left->GetEof()) {
    // No row: one row of initial aggregates over the whole input; no group otherwise.
    if (!HasAggregates || !WholeInput) {
      GroupEof = true;
      return;
    }
    EmptyInput = true;
    Init();
    return;
  }
  if (WholeInput) {
    Init();
    // Every child row goes into the single group, leaving the child at its end.
    for (; !Left->GetEof(); Left->Next()) Accumulate();
    return;
  }
  ScanGroup();
}

void TVLMAOGroupBy::InternalNext() {
  if (WholeInput) {
    // A whole-input grouping has at most one row.
    GroupEof = true;
    return;
  }
  Left->Next();
  GroupEof = Left->GetEof();
  if (!GroupEof) ScanGroup();
}

void TVLMAOGroupBy::GetFieldValue(TVLMVariant& Value, int32_t n, bool PassFlag,
                                  bool AllowHidden) {
  // Once materialised, the base's stored row is read instead. A count of 5,000,000,000 exceeds
  // int32 and is set as a 64-bit value.
  if (!Materialized && CountShortcut()) {
    const int64_t count = Left->GetRecordCount();
    if (count >= std::numeric_limits<int32_t>::min() &&
        count <= std::numeric_limits<int32_t>::max())
      Value.SetDataAsSignedInt32(static_cast<int32_t>(count));
    else
      Value.SetDataAsSignedInt64(count);
    return;
  }
  TVLMAO::GetFieldValue(Value, n, PassFlag, AllowHidden);
}
