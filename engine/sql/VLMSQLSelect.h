// One query specification (a SELECT without set operators) parsed into its clauses, and the
// records it fills: select-list items, FROM references (joins as a left-deep tree), sort
// specifications.
//
// Clauses, parsed in this order from the current token; parsing stops at the first token no later
// clause takes (a set operator, ")" or the end of the command) and leaves it current:
//   SELECT [ALL | DISTINCT] [TOP n [, m]] ("*" | item {"," item})
//   [INTO [MEMORY] [db "."] table] FROM ref {"," ref} [WHERE cond] [GROUP BY column {"," column}]
//   [HAVING cond] [ORDER BY (INDEX name | sort {"," sort})]
// item:  value expression [[AS] alias] | qualifier ".*"; an alias is a name token (unquoted,
//        quoted or bracketed). A plain column reference is stored as TableName / FieldName with
//        no expression.
// ref:   "(" ref ")" | [MEMORY] [db "."] table [[AS] alias] [PASSWORD 'text'], then joins:
//        (CROSS | [NATURAL] [INNER | LEFT | RIGHT | FULL] [OUTER]) JOIN ref' [ON cond |
//        USING "(" columns ")"]; ref' is a single reference (no joins of its own), so joins
//        nest to the left in text order. In FROM a quoted string after a table is no alias.
// sort:  (integer | name ["." name]) [ASC | DESC] [NOCASE].
// Aliases of plain columns used in ON, WHERE and HAVING are replaced by their columns unless the
// list is "*".
//
// Errors (EVLMException, the token's text, line and column; at the end of the command 30161 at
// the last token read): 30155 blank, 30156 no SELECT, 30158 / 30159 TOP numbers, 30160 no
// expression, 30162 alias after AS, 30165 / 30166 INTO names, 30184 no FROM, 30180 / 30181 /
// 30182 / 30183 FROM items, 30179 the inner reference of "(" (and a missing ")" after it),
// 30177 alias after AS, 30178 PASSWORD without a quoted string, 30168-30174 a join word not
// followed by a reserved word, 30380 FROM items nested in more "(" than the expression grammar
// allows (TVLMExprParser::MaxNestingDepth), 30175 no JOIN, 30176 no right operand, 30167 USING
// without "(" (and without its ")"), 11337 INTO after FROM, 30185 / 30188 BY, 11244 ORDER BY INDEX
// without a name, 30187 / 30186 / 30189 / 30190 / 30191 sort specifications, 10406-10412 column and
// field lists; and the expression grammar's errors.
//
// Ownership: the statement owns its expressions, references and lists; a reference owns its
// operands, USING list and ON condition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMSQLCommand.h"
#include "engine/sql/VLMSQLExpression.h"

// A select-list entry, also a column of a field list. Copies share the expression.
struct TVLMSelectListItem {
  std::string TableName;
  bool AllFields = false;
  std::string FieldName;
  bool IsExpression = false;
  std::shared_ptr<TVLMSQLExpression> Expression;
  std::string Pseudonym;
};

// A growable list of select-list items.
class TVLMFields {
 public:
  TVLMFields() = default;
  void Append(const TVLMSelectListItem& Item) { FItems.push_back(Item); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TVLMSelectListItem& operator[](int32_t i) const {
    return FItems.at(static_cast<size_t>(i));
  }

 private:
  std::vector<TVLMSelectListItem> FItems;
};

// A FROM item: a stored table, or a join of two references.
class TVLMTableReference {
 public:
  TVLMTableReference() = default;
  TVLMTableReference(const TVLMTableReference&) = delete;
  TVLMTableReference& operator=(const TVLMTableReference&) = delete;

  // Moves the current content into a new Left operand and makes this reference the join of it
  // with Right.
  void MakeJoin(std::unique_ptr<TVLMTableReference> Right, TVLMJoinType JoinType, bool Natural,
                std::unique_ptr<std::vector<std::string>> UsingColumns,
                std::unique_ptr<TVLMSQLExpression> OnCondition);

  bool IsJoin = false;
  std::string SessionName;
  std::string DatabaseName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
  bool Natural = false;
  TVLMJoinType JoinType = ajtInner;
  std::unique_ptr<TVLMTableReference> Left;
  std::unique_ptr<TVLMTableReference> Right;
  std::unique_ptr<std::vector<std::string>> UsingColumns;
  std::unique_ptr<TVLMSQLExpression> OnCondition;
};

class TVLMAOJoin;

struct TVLMSortSpecification {
  std::string TableName;
  std::string FieldName;
  int32_t ColumnNumber = -1;
  bool Descending = false;
  bool NoCase = false;
};

// Statements that produce a result set (SELECT, and the set operations built on it): the plan,
// its execution and the result the dispatcher reads.
//
// ExecSQL(dataset, materialize, requestLive, readOnly):
//   1. RowsAffected := 0 (a query's result counts nothing); RequestLive := the argument.
//   2. The previous plan is freed; Plan := BuildAOTree(dataset).
//   3. The plan locks its tables (LockTable); a failure frees the plan and passes on.
//   4. The root executes (Execute(materialize)).
//   5. With materialize: ReadOnly := true unless RequestLive was asked, the root is a table
//      operator and it is still live (it served its own table instead of copying it); the
//      result dataset takes the flag.
//   6. With INTO: a table component imports the root's result (ImportTable), whatever the
//      plan, so that the target holds exactly the result's columns under their shown names:
//      TableName IntoTableName; in memory ("MEMORY") with INTO MEMORY, or when the owner is in
//      memory and the statement names no database; else the database IntoDatabaseName when
//      the statement names one (INTO otherdb.t), else the owner's. A failed import raises
//      10403 "Error importing table. Cannot copy data due to error: %s\r\n" with the import's
//      log (or the error's message).
//   7. The plan unlocks its tables, also when 4 to 6 fail; after a failure the plan is freed as
//      well, so that no temporary result outlives a failed statement.
// The result (GetResultCursor / GetResultDataset) is the root's result dataset and its cursor;
// it lives until the next ExecSQL or the statement's destruction.
//
// BuildAOTree and Lock/UnlockAllTables are the subclass's (the base raises EAbstractError).
class TVLMSQLCursorCommand : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  ~TVLMSQLCursorCommand() override;
  virtual void LockAllTables();
  virtual void UnlockAllTables();
  // The plan's root, owned by the caller.
  virtual std::unique_ptr<TVLMAO> BuildAOTree(TDataSet* Dataset);

  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;
  TVLMCursor* GetResultCursor() override;
  TDataSet* GetResultDataset() override;

  bool IntoInMemory = false;
  std::unique_ptr<TVLMAO> Plan;
  std::string IntoDatabaseName;
  std::string IntoTableName;
  bool RequestLive = false;

 private:
  // Step 6 of ExecSQL.
  void ImportIntoTable();
};

// The plan of one SELECT (BuildAOTree), built by fixed rules, never reordered:
//   - FROM: one stored table is the table operator itself; otherwise the items form a
//     left-deep chain in FROM order, each pair joined INNER on the WHERE equalities between
//     their columns (taken out of WHERE) or CROSS without one.
//   - A join item: its operands, then the join columns: USING's columns; for NATURAL the common
//     names; otherwise the ON equalities between a left and a right column, and for an INNER
//     join also the WHERE equalities (only where WHERE may be moved below: never inside the
//     NULL-supplying side of an outer join, whose rows WHERE sees NULL-extended). A join
//     without an ON of its own takes the equalities across its sides from the ON of an INNER
//     operand ("a join (b join c on b.k = c.k and a.k = b.k)"). An INNER join without a join
//     column is a CROSS join; an outer join without one is a nested loop over all pairs, its
//     ON deciding through the predicate. The rest of ON: for INNER and CROSS joins pushed
//     to the deepest operator that can evaluate it, the join's own filter at the highest (a
//     part naming a table outside the join stays for the enclosing join, which makes it a
//     filter when it is INNER or CROSS); for outer joins pushed only into the NULL-supplying
//     side (the right child of LEFT, the left of RIGHT, nowhere for FULL), the other parts made
//     the join's predicate (VLMAOJoin.h). An ON part that no operator can evaluate raises 30144
//     "Search condition is not applicable".
//   - WHERE parts go to the deepest operator that can evaluate them by the join rules
//     (TVLMSQLExpression::ApplyFilterParts); then grouping (a GROUP BY list, an aggregate in the
//     select list unless it is "*", or a HAVING), TOP (over a table operator through the TOP
//     wrapper), the result columns, HAVING on the grouping operator alone, ORDER BY (30195
//     "Column '%s' from ORDER BY clause not found", also for a column outside the result with
//     DISTINCT, whose rows would otherwise not be told apart by it; ORDER BY INDEX orders by the
//     columns of that index of the first table of the plan that has one of that name, 20046
//     "Invalid index name '%s'" when none has), and WHERE once more on the final tree; a WHERE or
//     HAVING part left over raises 30144.
// LockAllTables does nothing (the plan locks); UnlockAllTables has no table list to free.
class TVLMSQLSelect : public TVLMSQLCursorCommand {
 public:
  TVLMSQLSelect(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner);
  void Parse() override;
  void LockAllTables() override {}
  void UnlockAllTables() override {}
  std::unique_ptr<TVLMAO> BuildAOTree(TDataSet* Dataset) override;

  bool Distinct = false;
  int32_t TopRowCount = -1;
  int32_t TopFirstRow = -1;
  bool SelectAll = false;
  std::vector<TVLMSelectListItem> SelectList;
  std::vector<std::unique_ptr<TVLMTableReference>> TableReferences;
  std::unique_ptr<TVLMSQLExpression> Where;
  std::unique_ptr<TVLMFields> GroupBy;
  std::unique_ptr<TVLMSQLExpression> Having;
  std::vector<TVLMSortSpecification> OrderBy;
  std::string OrderByIndexName;

 protected:
  bool ParseSelectToken();
  bool ParseSetQuantifier();
  bool ParseTopOperator();
  bool ParseSelectList();
  // A select-list item that is a plain column ("name" or "qualifier.name", unquoted or
  // bracketed, followed by ",", FROM, AS or an alias) taken straight from the tokens into Item, the
  // tokens passed; false (nothing moved) for anything else, which the expression grammar reads.
  // Item gets what the grammar's column reference would give.
  bool TakePlainColumn(TVLMSelectListItem& Item);
  bool ParseInto();
  bool ParseFromClause();
  bool ParseWhereClause();
  bool ParseGroupByClause();
  bool ParseHavingClause();
  bool ParseOrderByClause();

 private:
  std::unique_ptr<TVLMSQLExpression> NewExpression() const;
  std::unique_ptr<TVLMSQLExpression> ParseCondition();
  void ParseFieldList(TVLMFields& List);
  // A reference from the current token into `ref`, with the joins that follow when `withJoins`;
  // false when the token starts none.
  bool ParseTableReference(TVLMTableReference& Ref, bool WithJoins);
  void ParseJoins(TVLMTableReference& Ref);
  bool IsNameOrWord() const { return IsName() || Token.TokenType == tktReservedWord; }
  void ParseSortSpecification(TVLMSortSpecification& Item);

  // ---- The plan ----
  bool NeedsGrouping();
  std::unique_ptr<TVLMAO> BuildMultiTablesTree();
  // One FROM item's operator; raises 30144 when a part of its ON found no place.
  std::unique_ptr<TVLMAO> CreateFromItem(TVLMTableReference& Ref);
  static bool IsInnerJoinWithOn(const TVLMTableReference& Ref);
  // WhereBelow: WHERE parts may be moved into this reference (it is not inside the
  // NULL-supplying side of an outer join).
  std::unique_ptr<TVLMAO> CreateAO(TVLMTableReference& Ref, bool WhereBelow);
  std::unique_ptr<TVLMAO> CreateTableAO(TVLMTableReference& Ref);
  std::unique_ptr<TVLMAO> CreateJoinedTableAO(TVLMTableReference& Ref, bool WhereBelow);
  // The ON parts of an inner join that name a table outside it stay in Ref's ON for the
  // enclosing join (an equality across its sides becomes a join column, the rest its filter);
  // an outer join's parts go into its NULL-supplying side or its join predicate, else 30144.
  void PlaceOnCondition(TVLMTableReference& Ref, TVLMAOJoin& Join);
  void ApplyOrderBy(TVLMAO& Root, bool Grouping);

  TDataSet* FPlanDataset = nullptr;

  int32_t FReferenceDepth = 0;  // "(" of FROM items open
};
