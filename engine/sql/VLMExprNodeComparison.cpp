#include "engine/sql/VLMExprNodeComparison.h"

#include <utility>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"

namespace {

constexpr int32_t kCodeUnknownOperator = 30117;

}  // namespace

TVLMExprNodeComparison::TVLMExprNodeComparison(TVLMDataOperator op, TChild left, TChild right,
                                               bool keepNullResults, bool caseInsensitive,
                                               bool partialCompare)
    : TVLMExprNode(op, std::move(left), std::move(right), caseInsensitive, partialCompare),
      FKeepNullResults(keepNullResults) {
  FValue.Clear(bftLogical);
}

TVLMVariant& TVLMExprNodeComparison::GetDataValue() {
  const TVLMVariant& left = Child(0).GetDataValue();
  const TVLMVariant& right = Child(1).GetDataValue();
  const TVLMCompareResult c =
      left.Compare(right, FKeepNullResults, FCaseInsensitive, FPartialCompare);
  bool result = false;
  switch (FOperator) {
    case doEQ:
      result = c == cmprEqual;
      break;
    case doNE:
      result = c != cmprEqual;
      break;
    case doGT:
      result = c == cmprGreater;
      break;
    case doLT:
      result = c == cmprLower;
      break;
    case doGE:
      result = c == cmprEqual || c == cmprGreater;
      break;
    case doLE:
      result = c == cmprEqual || c == cmprLower;
      break;
    default:
      throw EVLMException(kCodeUnknownOperator, ErrorGUnknownOperator, GetOperatorName(FOperator));
  }
  FValue.Clear(bftLogical);
  FValue.SetDataAsBoolean(result);
  return FValue;
}

void TVLMExprNodeComparison::PatchWideStrings() {
  TVLMExprNodeField* field = nullptr;
  TVLMExprNodeConst* constant = nullptr;
  for (TChild& child : FChildren) {
    if (auto* f = dynamic_cast<TVLMExprNodeField*>(child.get())) field = f;
    if (auto* k = dynamic_cast<TVLMExprNodeConst*>(child.get())) constant = k;
  }
  if (field == nullptr || constant == nullptr) return;
  if (field->ColumnNumber() < 0) return;  // unbound: its type is not known yet
  const TVLMAdvancedFieldType type = field->GetDataType();
  if (!IsStringFieldType(type) || IsWideStringFieldType(type)) return;
  if (!constant->Value().IsWideStringDataType()) return;
  constant->Value().Cast(bftVarchar);
}
