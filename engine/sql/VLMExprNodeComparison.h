// TVLMExprNodeComparison: "left op right" with one of the operators doEQ, doNE, doGT, doLT, doGE,
// doLE; exactly two children.
//
// GetDataValue evaluates the left, then the right child and compares the two values with
// TVLMVariant::Compare(right, keep-null-results, case-insensitive, partial):
//   - keep-null-results true (SQL and dataset filters): a NULL operand gives a NULL result of the
//     comparison, so =, <, >, <= and >= are FALSE and <> is TRUE;
//   - keep-null-results false (Locate, foreign-key checks): NULL sorts first and equals NULL;
//   - case-insensitive: strings compared without regard to case;
//   - partial: strings compared over the shorter of the two lengths (a constant that ended in
//     "*" asks for it), so 'Ann' also matches "An".
// The result is a bftLogical value, never NULL: doEQ equal; doNE not equal; doGT greater; doLT
// lower; doGE equal or greater; doLE equal or lower.
//
// PatchWideStrings (does not descend): among the children, the last column reference and the
// last constant; when both exist, the column's type is an 8-bit string type and the constant
// holds a wide string, the constant is cast to bftVarchar (once: it is then 8-bit), so that the
// comparison runs on 8-bit strings.
//
// GetDataType and GetDataSize are the base rules (the operands' common type).
//
// Failures (EVLMException): 30117 "Unknown operator: '%s'" for an operator outside doEQ..doLE
// (GetOperatorName's text); Compare's (30044 for types that cannot be compared; the casts'
// 30051/30052); the children's evaluation errors.
#pragma once

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeComparison : public TVLMExprNode {
 public:
  // Requires: left and right are not null. FValue starts as a NULL bftLogical.
  TVLMExprNodeComparison(TVLMDataOperator op, TChild left, TChild right, bool keepNullResults,
                         bool caseInsensitive, bool partialCompare);

  TVLMVariant& GetDataValue() override;
  void PatchWideStrings() override;

  bool KeepNullResults() const { return FKeepNullResults; }

 private:
  bool FKeepNullResults;
};
