/*
 * Evaluates a CAST by copying the single child's current value into the node's own variant on each
 * call, then converting that copy to the storage type of the target type.
 */
#include "engine/sql/VLMExprNodeCast.h"

#include <utility>

TVLMExprNodeCast::TVLMExprNodeCast(TChild operand, TVLMAdvancedFieldType targetType)
    : TVLMExprNode(doCAST, std::move(operand), true, false), FTargetType(targetType) {}

TVLMVariant& TVLMExprNodeCast::GetDataValue() {
  FValue.Assign(FChildren.front()->GetDataValue(), true);
  FValue.Cast(AdvancedFieldTypeToBaseFieldType(FTargetType));
  return FValue;
}
