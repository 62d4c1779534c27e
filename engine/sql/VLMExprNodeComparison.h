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
// lower; doGE equal or greater; doLE equal or lower. GetTruth gives the same answer without
// filling the result value.
//
// A column bound to a record buffer compared with a non-NULL constant (either side) is compared
// where the column lies in the buffer (TVLMExprNodeField::GetColumnLayout), with the answer
// Compare would give and without copying the column, when the two are integers of any widths
// (they meet in an integer type that holds both, so their values compare exactly) or 8-bit
// texts (the same collation call as Compare's, over the same lengths). Every other pair, and a
// NULL constant, goes through GetDataValue and Compare. The column's layout is kept between
// records: taken again when the column reference, its cursor's field list or its column number
// differ, and forgotten whenever the node is bound (AssignCursor, AssignAO, AssignCursorBuffer).
// The constant is read on every record (a join writes new key values into its constants).
//
// The 32-bit plan. Once a signed 32-bit column has been compared in place with a non-NULL integer
// constant of any width (the two compared as 64-bit integers, as in place), the
// node keeps, beside the layout, the constant node, its type and size, the column's side and
// the answers for lower, equal, greater and NULL; GetTruth then answers from the column's bytes
// and the constant's current bytes alone. Before each use it checks that the children are still
// that column reference and that constant node, that the reference is bound to a record buffer
// and a cursor whose field list and column number are those of the layout, and that the
// constant is still a non-NULL value of the planned type and size; anything else goes the
// general way, which takes the layout again and makes a new plan or none. The plan is
// forgotten with the layout. PlannedTruth is that answer for a parent (NOT, AND, OR) to ask
// without a virtual call; GetTruth asks it first.
//
// PatchWideStrings (does not descend): among the children, the last column reference and the
// last constant; when both exist, the column's type is an 8-bit string type and the constant
// holds a wide string, the constant is cast to bftVarchar (once: it is then 8-bit), so that the
// comparison runs on 8-bit strings.
//
// GetDataType and GetDataSize are the base rules (the operands' common type).
//
// Index scans. A comparison of a column with a constant can be lent to a table search as an
// index condition on the first column of an index, and is then taken out of its expression:
// the index condition alone decides which records pass, so it must select exactly the records
// the comparison holds for.
//   CanUseIndex(index)   the column reference and the constant among the children (either
//                        side; with two of a kind the second wins; a negated numeric literal,
//                        "k = -3", is a constant with the negation's value); the column is the
//                        index's first column (names compared without case); for a string column
//                        the index column's case-insensitivity equals the comparison's; not
//                        partial; operator = < > <= or >= (never <>). Beyond that, so that the
//                        scan cannot change the result: the constant is not NULL (a NULL key
//                        would find NULL records), the comparison keeps NULL results apart
//                        unless it is = (Locate's and foreign keys' < would hold for NULL,
//                        which sorts first there), and column and constant are both numbers,
//                        both texts, or of the same storage type (no BLOB, no bytes).
//   AddAsIndexScanCondition(conditions, index, list, expression)
//                        writes the constant into a new record buffer of the column's cursor
//                        and reads it back; when the stored key is not exactly the constant
//                        (1.5 into an integer column, 'ABCDE' into a column of 4 characters,
//                        a number beyond the column's range) the buffer is freed, nothing is
//                        added and the answer is false: the comparison stays in its expression
//                        and is evaluated record by record. Otherwise the scan condition (the
//                        operator as seen from the column; = scEqual, > scGreater, < scLower,
//                        >= scGreaterEqual, <= scLowerEqual on an ascending first index column,
//                        > and <, >= and <= exchanged on a descending one; key column count 1;
//                        the index's object ID) is appended to `conditions`, the record (key
//                        buffer, this node, expression) to `list`, and the answer is true. The
//                        table search keeps NULL keys out of bounds that run towards them.
//                        Failure: 20055 "Pointer is nil" without a column or a constant; 20054
//                        "Pointer is nil" when the column is not bound to a cursor; 20057
//                        "Invalid index for search" for an index without columns; the cursor's
//                        allocation errors.
//   IsIncompatible()     = between a column and a non-NULL text constant that is longer than the
//                        string column's size, compared in full (not partial) and with case
//                        respected, the constant made of printable ASCII characters only: no
//                        stored value can be equal. (The collation ignores control characters
//                        and, with case ignored, equals one character with several, so other
//                        constants may equal a shorter stored text: never incompatible.)
//
// Failures (EVLMException): 30117 "Unknown operator: '%s'" for an operator outside doEQ..doLE
// (GetOperatorName's text); Compare's (30044 for types that cannot be compared; the casts'
// 30051/30052); the children's evaluation errors.
#pragma once

#include <cstring>

#include "engine/core/VLMCursor.h"
#include "engine/sql/VLMExprNode.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"

class TVLMExpression;
class TVLMExtractedConditions;
class TVLMIndexDef;
class TVLMScanSearchConditionArray;

class TVLMExprNodeComparison final : public TVLMExprNode {
 public:
  // An integer of storage type `type` (one of the integer types, bftSignedInt8 ..
  // bftUnsignedInt32) read at `data` in its encoding (VLMFieldTypes.h), widened.
  static int64_t ReadInteger64(const uint8_t* data, TVLMBaseFieldType type);
  // Requires: left and right are not null. FValue starts as a NULL bftLogical.
  TVLMExprNodeComparison(TVLMDataOperator op, TChild left, TChild right, bool keepNullResults,
                         bool caseInsensitive, bool partialCompare);

  TVLMVariant& GetDataValue() override;
  TVLMTruth GetTruth() override;
  void PatchWideStrings() override;
  void AssignAO(TVLMAO* ao) override;
  void AssignCursor(TVLMCursor* cursor) override;
  void AssignCursorBuffer(uint8_t* recordBuffer) override;

  bool KeepNullResults() const { return FKeepNullResults; }

  // The 32-bit plan's answer for the record the column's buffer holds now: 1 TRUE, 0 FALSE;
  // -1 when there is no plan or it no longer holds (GetTruth then answers the general way).
  // Reads the record and the constant only.
  int PlannedTruth() const;

  // Join extraction: "column = column" with one column in each operator. Each column is looked
  // up in both operators (FieldExists, unhiding the matches); a column found more than once
  // raises 10404 (the left operand) or 10405 (the right operand) "Ambiguous field reference to
  // '%s'". True when each column is found exactly once and the two lie in different operators.
  bool IsJoinCondition(TVLMAO* ao1, TVLMAO* ao2) override;

  bool CanUseIndex(const TVLMIndexDef& index);
  bool AddAsIndexScanCondition(TVLMScanSearchConditionArray& conditions, const TVLMIndexDef& index,
                               TVLMExtractedConditions& list, TVLMExpression* expression);
  bool IsIncompatible();

 private:
  // The last column reference and the last constant among the children (nil when none), and
  // whether the constant is the left operand. A negated numeric literal ("-3", a minus node over
  // a constant) counts as a constant.
  void FindOperands(TVLMExprNodeField*& field, TVLMExprNode*& constant, bool& constantLeft) const;
  // The value of a constant FindOperands found: a literal's own, a negation's computed; nil when
  // the negation raises (the comparison then raises it on evaluation, as it always did).
  static const TVLMVariant* ConstantValue(TVLMExprNode& constant);
  // The comparison of a column with a constant read in place (header comment); false when the
  // operands are not of that kind, and the caller compares the evaluated values.
  bool CompareInPlace(TVLMCompareResult& result);
  // FInPlace taken from `field`.
  void TakeInPlaceColumn(const TVLMExprNodeField& field);
  // The operands evaluated and compared.
  TVLMCompareResult CompareValues();
  // GetTruth without the 32-bit plan: in place when it can, else through the values.
  TVLMTruth TruthInGeneral();
  // After an in-place answer: FInPlace's 32-bit plan made when the column is a signed 32-bit
  // integer, the constant an integer of its type's full size and the operator known; else left
  // without one.
  void PlanInt32(const TVLMExprNodeConst& constant, bool columnLeft);
  bool FKeepNullResults;
  // How CompareInPlace reads its column (header comment); Field nil: not taken.
  struct TInPlaceColumn {
    const TVLMExprNodeField* Field = nullptr;
    int32_t ColumnNumber = -1;
    uint8_t Kind = 0;  // 0 not in place, 1 an integer, 2 an 8-bit text
    TVLMColumnLayout Layout;
    // The plan of the 32-bit walk (header comment): Constant nil when there is none.
    const TVLMExprNodeConst* Constant = nullptr;
    TVLMBaseFieldType ConstantType = bftUnknown;  // the constant's type and size planned for
    int32_t ConstantSize = 0;
    uint8_t FieldChild = 0;  // the column's child index
    uint8_t OrderTruth = 0;  // bit 0 column lower, 1 equal, 2 greater than the constant
    bool NullTruth = false;  // the answer for a NULL column
  };
  TInPlaceColumn FInPlace;
};

[[gnu::always_inline]] inline int TVLMExprNodeComparison::PlannedTruth() const {
  const TInPlaceColumn& plan = FInPlace;
  if (plan.Constant == nullptr || FChildren.size() != 2 ||
      FChildren[plan.FieldChild].get() != plan.Field ||
      FChildren[plan.FieldChild ^ 1U].get() != plan.Constant)
    return -1;
  const TVLMExprNodeField& field = *plan.Field;
  const TVLMVariant& constant = plan.Constant->Value();
  const uint8_t* buffer = field.RecordBuffer();
  const TVLMCursor* cursor = field.Cursor();
  if (buffer == nullptr || cursor == nullptr || cursor->FFieldDefs.get() != plan.Layout.Defs ||
      field.ColumnNumber() != plan.ColumnNumber || constant.DataType != plan.ConstantType ||
      constant.DataSize != plan.ConstantSize || constant.GetIsNull())
    return -1;
  if ((buffer[plan.Layout.NullByte] & plan.Layout.NullMask) != 0) return plan.NullTruth ? 1 : 0;
  int32_t a;
  std::memcpy(&a, buffer + plan.Layout.Offset, sizeof a);
  const auto* constantData = static_cast<const uint8_t*>(constant.Data);
  int64_t b;
  if (plan.ConstantType == bftSignedInt64)  // a literal
    std::memcpy(&b, constantData, sizeof b);
  else
    b = ReadInteger64(constantData, plan.ConstantType);
  const int order = (int64_t{a} > b) - (int64_t{a} < b) + 1;  // 0 lower, 1 equal, 2 greater
  return static_cast<int>((plan.OrderTruth >> order) & 1U);
}
