// The parsed expression through which the storage engine evaluates conditions on records.
//
// The expression engine lives in the SQL processor, above the storage engine; the foundation
// declares here only what the engine below calls: building conditions for filters, Locate and
// foreign keys, binding them to a cursor and its record buffer, evaluating them, and lending
// comparisons on indexed columns to a table search as index scan conditions.
//
// Ownership: whoever creates an expression owns it (a cursor owns its filter expressions and
// frees them when it closes its table). An expression owns its tree of nodes. A node taken out by
// ExtractIndexScanConditions belongs to the caller's TVLMExtractedConditions list until it is
// handed back with AddNode (TVLMScanSearchConditionArray::ReturnConditionsToExpressions).
//
// Failures raise EVLMException with the codes of the expression engine (for example 30119 for
// an empty filter text, 30110 ErrorGValueIsNull for GetResult without a root, 20055
// ErrorANilPointer for a comparison without a column or constant operand).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TVLMCursor;
class TVLMIndexDef;
class TVLMIndexDefs;
class TVLMConstraintDefForeignKey;
class TVLMConstraintDefForeignKeyAction;
class TVLMExprNode;  // a node of the expression tree; defined by the expression engine
class TVLMScanSearchConditionArray;
class TVLMExtractedConditions;
class Variant;

class TVLMExpression {
 public:
  virtual ~TVLMExpression() = default;

  // Clears the expression, binds it to `cursor` and parses `filterText` as one boolean search
  // condition over the cursor's fields; the flags apply to its comparisons.
  virtual void ParseForFilter(TVLMCursor* cursor, const std::string& filterText, bool caseInsensitive,
                              bool partialCompare) = 0;
  // Clears the expression and builds the condition of a Locate: each named field (names
  // separated by ';') equal to the matching value (an array when several fields are named).
  virtual void ParseForLocate(TVLMCursor* cursor, const std::string& fieldNames, const Variant& values,
                              bool caseInsensitive, bool partialCompare) = 0;
  // Binds an already parsed expression to `cursor`.
  virtual void AssignCursor(TVLMCursor* cursor) = 0;
  // Points every field node at `recordBuffer` (laid out as the cursor's record buffer; not
  // owned). Nothing happens for an empty expression.
  virtual void AssignCursorBuffer(uint8_t* recordBuffer) = 0;

  // Evaluates the expression against its record buffer; a null result counts as false.
  // Failure: 30110 ErrorGValueIsNull when the expression has no root.
  virtual bool GetResult() = 0;
  // True when the expression has no root node; an empty expression accepts every record.
  virtual bool IsEmpty() = 0;
  // True when no record can satisfy the expression (the root, or a direct operand of a root
  // AND, is a comparison that can never hold); false for an empty expression.
  virtual bool IsIncompatible() = 0;

  // Clears the expression, binds it to `masterCursor` and builds the conjunction of equality
  // comparisons "primary-index column i = the detail's current value of foreign-key column i"
  // over the non-null foreign-key columns; an all-null key gives an empty expression.
  virtual void PrepareForeignKeyCheck(TVLMCursor* masterCursor, TVLMCursor* detailCursor,
                                      const TVLMConstraintDefForeignKey& foreignKey,
                                      const TVLMIndexDef& primaryIndex) = 0;
  // Clears the expression, binds it to `detailCursor` and builds the conjunction "detail column
  // i = the master's current value of primary-index column i" (null values skipped unless the
  // match type is partial).
  virtual void PrepareForeignKeyActionFilter(TVLMCursor* detailCursor, TVLMCursor* masterCursor,
                                             const TVLMConstraintDefForeignKeyAction& action,
                                             const TVLMIndexDef& primaryIndex) = 0;

  // Offers every comparison among the root's parts (or the root itself) to the given indexes;
  // each comparison of a field with a constant on the first column of one of them becomes an
  // index condition appended to `conditions` (AddCondition) with a new key record buffer from
  // the memory manager, and an entry (key buffer, node, this expression) appended to
  // `extracted`; the extracted nodes are then taken out of the tree.
  virtual void ExtractIndexScanConditions(const TVLMIndexDefs& indexDefs, TVLMScanSearchConditionArray& conditions,
                                          TVLMExtractedConditions& extracted) = 0;
  // Takes ownership of `node`: it becomes the root when there is none, otherwise a child of the
  // root (then an AND node).
  virtual void AddNode(TVLMExprNode* node) = 0;
};

// The expression engine registers how a new, empty expression is made; the storage engine
// creates expressions only through VLMCreateExpression.
using TVLMExpressionFactory = std::unique_ptr<TVLMExpression> (*)();
void VLMSetExpressionFactory(TVLMExpressionFactory factory);
// A new, empty expression owned by the caller.
// Failure: EAbstractError when no expression engine has registered its factory.
std::unique_ptr<TVLMExpression> VLMCreateExpression();
