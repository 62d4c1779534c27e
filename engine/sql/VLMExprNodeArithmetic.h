// TVLMExprNodeArithmetic: the arithmetic operators + - * / of an expression.
//
//   doADD  the first operand plus each further operand in order (a sum of any length); on
//          strings "+" concatenates
//   doSUB  the negation of its one operand (the parser writes a - b as doADD(a, doSUB(b)))
//   doMUL  the first operand times each further operand in order
//   doDIV  the first operand divided by the second
// Values meet in their common storage type (TVLMVariant::Add, Mul, Division, InvertValue,
// VLMVariant.h), so integers stay integers, currency stays currency, a date plus an integer is
// a date, and nothing wraps: an overflow raises the foundation's EIntOverflow, ERangeError or
// EOverflow, a division by zero 30128 "Division error: %s".
// A NULL operand makes the result NULL, whatever its place: NULL + 1 and 1 + NULL are both NULL
// (the value addition alone would take the right operand for a NULL left one, which a running
// SUM needs but an expression must not do).
// GetDataType and GetDataSize are the base rules (a string sum reports the sum of its operands'
// sizes).
//
// Failures (EVLMException): 30121 "Unknown operator: '%s'" for another operator, with
// GetOperatorName's text; the value arithmetic's errors (30124..30128 for operand types without
// the operator, 30123 for a value that cannot be negated, the casts' 30051/30052).
#pragma once

#include "engine/sql/VLMExprNode.h"

class TVLMExprNodeArithmetic : public TVLMExprNode {
 public:
  using TVLMExprNode::TVLMExprNode;

  TVLMVariant& GetDataValue() override;
};
