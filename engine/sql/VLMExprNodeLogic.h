// The logical nodes of an expression: TVLMExprNodeBoolean (NOT, AND, OR and the predicates IN,
// BETWEEN, LIKE, IS NULL with their negations) and TVLMExprNodeIsNullFunction (ISNULL with one
// or two arguments).
//
// TVLMExprNodeBoolean. Its result is a bftLogical value, NULL standing for "unknown":
//   doNOT         NULL for a NULL operand, else the negation
//   doAND         TRUE; operands in order: FALSE ends the evaluation (later operands are not
//                 evaluated) with FALSE; NULL makes the result NULL and goes on. So FALSE
//                 wins over NULL, NULL over TRUE
//   doOR          FALSE; operands in order: TRUE ends the evaluation with TRUE; NULL makes the
//                 result NULL and goes on
//   doIN          value IN (list...): NULL for a NULL value; otherwise FALSE, and TRUE as soon
//                 as a list entry compares equal. NULL entries never match, so 2 IN (NULL, 1)
//                 is FALSE
//   doBETWEEN     value, low, high: NULL when any of them is NULL; else low <= value <= high
//   doLIKE        value, pattern: NULL when either is NULL; their common storage type must be
//                 a string type, then "%" matches any run and "_" one character
//                 (IsStrMatchPattern / IsWideStrMatchPattern, VLMConverts.h) with the node's
//                 case-insensitive flag; the wide matcher when the common type is wide
//   doISNULL      TRUE when the operand is NULL, else FALSE (never NULL); doISNOTNULL the
//                 opposite
//   doNOTIN, doNOTBETWEEN, doNOTLIKE   the positive form, negated unless NULL
// IN and BETWEEN compare with TVLMVariant::Compare with null results kept and case respected,
// over the whole of both strings: 'Beans' IN ('Bean') is FALSE and 'bz' BETWEEN 'a' AND 'b' is
// FALSE. (A prefix comparison is what a comparison node makes of a constant ending in "*".)
// A non-logical operand of NOT, AND or OR is read as a boolean (TVLMVariant::GetDataAsBoolean).
// GetDataType and GetDataSize are the base rules: a predicate reports its operands' common
// type, not a logical type.
//
// TVLMExprNodeIsNullFunction (operator doISNULLFUNCTION, built with case-insensitive true and
// partial false):
//   ISNULL(a)     TRUE when a is NULL, else FALSE (never NULL); type aftBoolean, size 0
//   ISNULL(a, b)  a's value when it is not NULL; otherwise b's value cast to the storage type of
//                 a's type. The two advanced types are asked for once, on the first NULL, and
//                 kept. Type: the base rule; size: the larger of the two sizes
//   more arguments: the result is left as it is; type aftUnknown, size 0
//
// Failures (EVLMException):
//   30116  "Unknown operator: '%s'"   a Boolean node with an operator it does not evaluate
//                                     (doTRUE and doFALSE among them), GetOperatorName's text
//   30120  "Not string argument in function '%s'"   LIKE / NOT LIKE whose operands meet in no
//                                     string type, with 'LIKE'
//   11600  "Types mismatches in SQL function %s: %d, %d"   ISNULL(a, b) with a NULL, when the
//                                     two advanced types differ and one of them is not
//                                     convertible (IsConvertableFieldType); "ISNULL" and the
//                                     two type ordinals
// and whatever the operands' evaluation, the comparison (30044 for types that cannot be
// compared) and the cast raise. The result is then unspecified.
#pragma once

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeBoolean : public TVLMExprNode {
 public:
  // The constructors of the base, for an operator with no to three operands. FValue starts as
  // a NULL bftLogical.
  TVLMExprNodeBoolean(bool caseInsensitive, bool partialCompare);
  TVLMExprNodeBoolean(TVLMDataOperator op, bool caseInsensitive, bool partialCompare);
  TVLMExprNodeBoolean(TVLMDataOperator op, TChild child, bool caseInsensitive, bool partialCompare);
  TVLMExprNodeBoolean(TVLMDataOperator op, TChild first, TChild second, bool caseInsensitive,
                      bool partialCompare);
  TVLMExprNodeBoolean(TVLMDataOperator op, TChild first, TChild second, TChild third,
                      bool caseInsensitive, bool partialCompare);

  TVLMVariant& GetDataValue() override;
  // The result without filling the result value.
  TVLMTruth GetTruth() override;
};

class TVLMExprNodeIsNullFunction : public TVLMExprNode {
 public:
  // `second` may be null for the one-argument form. Requires: first is not null.
  TVLMExprNodeIsNullFunction(TVLMDataOperator op, TChild first, TChild second);

  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  TVLMAdvancedFieldType FFirstType = aftUnknown;
  TVLMAdvancedFieldType FSecondType = aftUnknown;
};
