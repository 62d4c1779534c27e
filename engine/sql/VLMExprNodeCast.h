// TVLMExprNodeCast: CAST(operand AS type), operator doCAST, one child.
//
// GetDataValue: a copy of the operand's value converted in place into the storage type of the
// target type (TVLMVariant::Cast, VLMVariant.h); a NULL operand gives a NULL of that type.
// GetDataType: the target type. GetDataSize: the base rule, so a string target reports the
// operand's size (255 when the operand's size is unknown, below 1) and other targets 0.
// Built with case-insensitive true and partial false.
//
// Failures: the cast's 30051 (the value does not convert: bad text, out of range) and 30052
// (the pair has no conversion); the operand's own errors.
#pragma once

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeCast : public TVLMExprNode {
 public:
  // Requires: operand is not null.
  TVLMExprNodeCast(TChild operand, TVLMAdvancedFieldType targetType);

  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override { return FTargetType; }

 private:
  TVLMAdvancedFieldType FTargetType;
};
