// The set-function and system nodes: TVLMExprNodeAggregated (SUM, AVG, MIN, MAX, COUNT with an
// argument and a DISTINCT flag, and COUNT(*) without children) and TVLMExprNodeSystem
// (LASTAUTOINC(table, column)).
//
// TVLMExprNodeAggregated is driven per group by the grouping operator: Init resets it, Accumulate
// feeds it the argument's value of the current row, GetDataValue answers the group's result.
//   SUM   typed as the argument when that is aftSingle, aftDouble, aftExtended or aftCurrency,
//         else aftLargeint (an integer sum is carried in 64 bits, overflow-checked); NULLs are
//         skipped; NULL when no non-NULL value was seen. A non-numeric value: 30132.
//   AVG   aftDouble: the non-NULL values summed in double and divided by their count; NULL when
//         there is none (never a division error). A non-numeric value: 30133.
//   MIN / MAX   typed as the argument; strings compare without regard to case; NULLs skipped;
//         NULL when no non-NULL value was seen. DISTINCT changes nothing.
//   COUNT(x)    the non-NULL values (distinct ones with DISTINCT); COUNT(*) every row. Typed
//         aftInteger; the value is a 32-bit integer while the count fits, else a 64-bit one
//         (never truncated).
// DISTINCT keeps the values seen in a table of its own in TEMP ("TEMPORARY_TABLE_*", one field
// "Expr" of the argument's type and size, index "Index" on it), made by Init and dropped by the
// next Init or the destructor, also after an error. Two strings are the same value when that
// index says so.
// IsAggregated is true for an aggregate, IsCountAll for COUNT(*) itself.
//
// Failures (EVLMException): 11338 "Error - no children in expression node" (Init of a DISTINCT
// aggregate without argument); 30132 / 30133 "Not numeric argument in numeric operator '%s'"
// (SUM / AVG of a non-numeric value); 30134 "Unknown operator: '%s'" (Accumulate of another
// operator); the table errors of the DISTINCT table.
//
// TVLMExprNodeSystem: LASTAUTOINC(table, column), the auto-increment value that the engine
// session's own last insert into the table gave the column (another session's inserts do not
// change it), read anew on every evaluation as a 64-bit integer. The table is opened read-only
// in the named session and database when the node is first typed or evaluated (the parser
// builds the node before the statement runs) and stays open until the node goes. Typed as the
// column. Failures: 30337 "Field '%s' not found" (the table lacks the column); 30338 "Unknown
// operator: '%s'" (evaluation of another operator); the table component's errors on opening.
// A table component that the plan already has open on the same table (the FROM's, lent through a
// TVLMTableLoan, BorrowTable) answers instead of an open of its own: the value is the session's
// state in the table's data, which every cursor of that session on the table reads alike. The
// loan is taken only for a component of the same table name, database, session and memory flag
// that has the column; the column's number is found then (the component is unprojected until its
// operator materialises). Once the lender clears the loan (before its component goes), the node
// opens the table itself at its next use, as without a loan.
//
// Ownership: an aggregate owns its argument (its only child) and its DISTINCT table. A system
// node owns the table it opened and shares the loan with its lender, never the lent component. Built with
// the flags case-insensitive true, partial false. Threads: one at a time, as every node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/VLMExprNode.h"

class TVLMAOResultTable;
class TVLMTable;

class TVLMExprNodeAggregated : public TVLMExprNode {
 public:
  // `argument` is null for doCOUNTALL.
  TVLMExprNodeAggregated(TVLMDataOperator op, TChild argument, bool distinct);
  ~TVLMExprNodeAggregated() override;

  bool IsAggregated() override { return true; }
  bool IsCountAll() override { return FOperator == doCOUNTALL; }
  void Init() override;
  void Accumulate() override;
  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  bool Distinct() const { return FDistinct; }
  // The DISTINCT table's name while there is one, else "".
  std::string DistinctTableName() const;

 private:
  // Whether v is not yet in the DISTINCT table; a new value is added to it.
  bool IsNewValue(TVLMVariant& v);
  void DropDistinctTable() noexcept;

  int64_t FRowCount = 0;
  bool FDistinct;
  double FAverageSum = 0;
  std::unique_ptr<TVLMAOResultTable> FDistinctTable;
};

// A table component lent by its owner to LASTAUTOINC nodes: Table is the component while the
// owner keeps it open, and the owner sets it to nullptr before the component is closed or freed.
struct TVLMTableLoan {
  TVLMTable* Table = nullptr;
};

class TVLMExprNodeSystem : public TVLMExprNode {
 public:
  TVLMExprNodeSystem(TVLMDataOperator op, const std::string& tableName,
                     const std::string& columnName, bool inMemory, const std::string& sessionName,
                     const std::string& databaseName);

  const std::string& TableName() const { return FTableName; }
  const std::string& ColumnName() const { return FColumnName; }
  bool InMemory() const { return FInMemory; }
  const std::string& SessionName() const { return FSessionName; }
  const std::string& DatabaseName() const { return FDatabaseName; }

  ~TVLMExprNodeSystem() override;
  TVLMVariant& GetDataValue() override;
  TVLMAdvancedFieldType GetDataType() override;
  // Takes the loan when its component is open on this node's table (name, database, session,
  // memory flag) and has the column, and the node has no table of its own yet; whether it did.
  bool BorrowTable(std::shared_ptr<const TVLMTableLoan> Loan);
  // Whether the node reads through a lent component now (false once the lender cleared it).
  bool ReadsLentTable() const;

 private:
  // Opens the table and finds the column's type and number, once.
  void OpenTable();

  std::unique_ptr<TVLMTable> FTable;
  std::shared_ptr<const TVLMTableLoan> FLoan;
  int32_t FColumn = -1;  // the column's number in FTable, or in the lent table while borrowed
  TVLMAdvancedFieldType FFieldType = aftUnknown;
  std::string FTableName;
  std::string FColumnName;
  bool FInMemory;
  std::string FSessionName;
  std::string FDatabaseName;
};
