// TVLMSQLExpression: the expression engine's implementation of the storage engine's expression
// interface (VLMExpression.h): one parsed expression tree with the entry points that build it
// (dataset filters, Locate, foreign-key checks and actions, conditions and values of SQL
// statements), its evaluation and binding, and the lending of comparisons to index scans.
//
// VLMRegisterSQLExpressions installs it as the storage engine's expressions
// (VLMSetExpressionFactory). It is an explicit call made at start-up by whoever links the SQL
// processor (a static initialiser could be dropped by the linker from a static library).
//
// States: empty (no root; after construction or Clear), parsed (after an entry point), bound (to
// a cursor by the entry point or AssignCursor; to a record buffer by AssignCursorBuffer; to a
// relational operator by AssignAO). Every entry point that parses or builds starts with Clear.
// A failed entry point leaves whatever it had built; the caller frees or rebuilds the expression.
//
// Ownership: the expression owns its root and through it the whole tree. The cursor, the lexer
// and the record buffers are borrowed. A node given to AddNode or to the root constructor
// becomes the expression's. While comparisons are lent to a table search
// (ExtractIndexScanConditions) they belong to the caller's TVLMExtractedConditions list until
// AddNode gives them back.
//
// Entry points:
//   ParseForFilter(cursor, text, ci, partial)   the whole text as one search condition over the
//       cursor's fields, comparisons with the flags given; AND parts flattened
//       (MoveAndNodesToRoot); wide string constants patched. Failure: 30119 "Blank SQL command"
//       for a text without tokens; the grammar's errors with their line and column
//       (VLMExprParser.h), among them 30387 for tokens after the condition and 30115 for an
//       unknown column.
//   ParseForLocate(cursor, names, values, ci, partial)   "name_i = value_i" for each
//       ';'-separated name (upper-cased), ANDed in order; comparisons do not keep NULL results,
//       so a NULL value finds a NULL field; partial makes every string a prefix. With several
//       names `values` is an array (its i-th element from its low bound). Failure: 30112
//       "Count of FieldNames (%d) not equal counts of KeyValues (%d)"; 30115 for an unknown
//       name; 30113 for a value of an unsupported variant type.
//   PrepareForeignKeyCheck(master, detail, fk, primaryIndex)   over the master (referenced)
//       table: "primary-index column i = the detail's current value of fk column i" for every
//       non-NULL value (the detail field found by the object ID of fk column i, else by name);
//       all flags false. An all-NULL key leaves the expression empty.
//   PrepareForeignKeyActionFilter(detail, master, action, primaryIndex)   over the detail
//       (referencing) table: "action column i = the master's current value of primary-index
//       column i"; with MATCH PARTIAL the comparisons keep NULL results and a NULL master value
//       stays in (never equal), otherwise NULL values are skipped. Failure (both): 20055
//       "Pointer is nil" when a column named by the definitions is not in its table.
//   ParseForBooleanExpression(lexer) / ParseForValueExpression(lexer)   from the lexer's
//       current token (left on the first token after). Failure: 30118 / 30136 "Unexpected end of
//       SQL command found at line %d, column %d" without a current token; the grammar's errors.
//       A value expression is nil when the tokens do not form one.
//
// Evaluation: GetValue(keepNull) evaluates the root into the root's own value and returns it (nil
// for an empty expression); a NULL with keepNull false is overwritten by FALSE. GetResult is
// GetValue(false) read as a boolean; failure: 30110 "Value is Null" on an empty expression.
//
// Index scans (ExtractIndexScanConditions): each comparison among the root's AND parts (or the
// root) goes to the first index of the list that it can use (TVLMExprNodeComparison::
// CanUseIndex), and when its constant is stored exactly as a key it becomes an index condition
// and leaves the tree (RemoveExtractedNodes); a comparison whose constant does not convert
// without loss stays as a residual filter. Failure: the comparison's 20054, 20055, 20057;
// RemoveExtractedNodes 20059 "Invalid index No (IndexOf)" when a lent node is no longer a part.
// IsIncompatible: an AND part or the root is a comparison that no record can satisfy.
//
// Placing the parts of a statement's condition (a part: a child of a root AND, or the root
// itself when it is no AND). Parts that leave the expression are owned by their new place.
//   ApplyFilterParts(ao, onlyThisOperator)   every part goes to the deepest operator that can
//       evaluate it (CanBeAssigned): first the children by the join rules (a full outer join
//       none, a left outer join its left child only, a right outer join its right child only,
//       every other operator both, left first; with onlyThisOperator none), then the operator
//       itself. The parts an operator takes become its filter, ANDed to a filter it already
//       has. Parts that no operator can evaluate stay; a root AND left without parts goes.
//   ExtractJoinConditions(ao1, ao2, fields1, fields2)   every part that equates a column of one
//       operator with a column of the other (IsJoinCondition; 10404 / 10405 for an ambiguous
//       column) is freed, its left column appended to fields1 and its right one to fields2;
//       returns how many were taken.
//
// Other failures: GetFieldInfo 30198 "Node is not field" when the root is no column reference.
// Threads: one thread at a time (evaluation writes the nodes' result values); no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/sql/VLMExprNode.h"

class TVLMFields;
class TVLMLexer;
class TVLMSQLParams;

class TVLMSQLExpression : public TVLMExpression {
 public:
  TVLMSQLExpression() = default;
  // Takes ownership of `root` (may be null).
  explicit TVLMSQLExpression(std::unique_ptr<TVLMExprNode> root);
  ~TVLMSQLExpression() override = default;
  TVLMSQLExpression(const TVLMSQLExpression&) = delete;
  TVLMSQLExpression& operator=(const TVLMSQLExpression&) = delete;

  // ---- The storage engine's interface -------------------------------------------------------
  void ParseForFilter(TVLMCursor* cursor, const std::string& filterText, bool caseInsensitive,
                      bool partialCompare) override;
  void ParseForLocate(TVLMCursor* cursor, const std::string& fieldNames, const Variant& values,
                      bool caseInsensitive, bool partialCompare) override;
  void AssignCursor(TVLMCursor* cursor) override;
  void AssignCursorBuffer(uint8_t* recordBuffer) override;
  bool GetResult() override;
  // How often GetResult ran: for a filter, the records its search tested with it.
  int64_t Evaluations() const { return FEvaluations; }
  bool IsEmpty() override { return FRoot == nullptr; }
  bool IsIncompatible() override;
  void PrepareForeignKeyCheck(TVLMCursor* masterCursor, TVLMCursor* detailCursor,
                              const TVLMConstraintDefForeignKey& foreignKey,
                              const TVLMIndexDef& primaryIndex) override;
  void PrepareForeignKeyActionFilter(TVLMCursor* detailCursor, TVLMCursor* masterCursor,
                                     const TVLMConstraintDefForeignKeyAction& action,
                                     const TVLMIndexDef& primaryIndex) override;
  void ExtractIndexScanConditions(const TVLMIndexDefs& indexDefs,
                                  TVLMScanSearchConditionArray& conditions,
                                  TVLMExtractedConditions& extracted) override;
  // Without a root the node becomes the root; with an AND root it is appended to it; otherwise
  // the root and the node become the two parts of a new AND root (so that comparisons given
  // back after a scan all count again).
  void AddNode(TVLMExprNode* node) override;

  // ---- SQL statements ------------------------------------------------------------------------
  void ParseForBooleanExpression(TVLMLexer& lexer);
  void ParseForValueExpression(TVLMLexer& lexer);
  TVLMVariant* GetValue(bool keepNull);
  void AssignAO(TVLMAO* ao);
  bool IsAggregated() { return FRoot != nullptr && FRoot->IsAggregated(); }
  bool IsCountAll() { return FRoot != nullptr && FRoot->IsCountAll(); }
  void Init();
  void Accumulate();
  TVLMAdvancedFieldType GetDataType() { return FRoot ? FRoot->GetDataType() : aftUnknown; }
  int32_t GetDataSize() { return FRoot ? FRoot->GetDataSize() : 0; }
  int32_t GetPrecision() { return FRoot ? FRoot->GetPrecision() : 0; }

  // ---- The tree ------------------------------------------------------------------------------
  void Clear() { FRoot.reset(); }
  TVLMExprNode* Root() const { return FRoot.get(); }
  bool IsField() const;
  bool IsConst() const;
  void GetFieldInfo(std::string& tableName, std::string& fieldName) const;
  // Dissolves AND parts of a root AND into it, in order; the last part is never dissolved.
  void MoveAndNodesToRoot();
  // Detaches the comparisons of `list` from index `from` on that were lent by this expression.
  void RemoveExtractedNodes(TVLMExtractedConditions& list, int32_t from = 0);
  void ApplyFilterParts(TVLMAO* ao, bool onlyThisOperator);
  int32_t ExtractJoinConditions(TVLMAO* ao1, TVLMAO* ao2, TVLMFields& fields1, TVLMFields& fields2);
  // Takes every part of `other` into this expression (ANDed); `other` is left empty.
  void TakeParts(TVLMSQLExpression& other);

  // Settings read while parsing.
  bool KeepNullResults = true;
  bool InMemory = false;
  std::string DatabaseName;
  std::string SessionName;
  const TVLMSQLParams* Params = nullptr;

 private:
  void AddComparison(std::unique_ptr<TVLMExprNode> comparison, bool last);
  void PatchRoot();

  std::unique_ptr<TVLMExprNode> FRoot;
  TVLMCursor* FCursor = nullptr;
  bool FCaseInsensitive = false;
  bool FPartialCompare = false;
  int64_t FEvaluations = 0;
};

// Installs TVLMSQLExpression as the storage engine's expressions. Idempotent.
void VLMRegisterSQLExpressions();

// The advanced type of an SQL type name (upper-cased, the first row of the type table that
// matches), aftUnknown when none does. Its inverse is the foundation's GetFieldTypeSQLName
// (VLMFieldTypes.h): the name of the first row with a type, empty text when none.
TVLMAdvancedFieldType GetFieldType(const std::string& name);
