// TVLMAOTable: the leaf of every SELECT plan, one FROM item opened as an engine table through a
// table component (TVLMTable). It answers the tree's requests (a pushed-down filter, a
// projection, DISTINCT, an order) in one of two ways when it materialises:
//   - live: the table component itself is the result, restricted by the filter (the cursor's
//     SQL filter, which also lends its comparisons to index scans) and by the projection; an
//     edit through it changes the stored table;
//   - copied: the qualifying rows go into a "TEMPORARY_TABLE_*" table in TEMP, which is then
//     read-only; the table component and the filter are freed.
// Either way the filter is the table cursor's (SetSQLFilter): the cursor's search takes the
// comparisons an index can answer to that index (a point or range read) and tests the rest on
// the records it reaches, so that a copy reads only the qualifying records, in the source's
// order.
// A copy evaluates a result column whose expression is the same on every row (no column, no
// aggregate, no clock, no sub-query: "select lastautoinc(t, k) k from t") on its first row and
// stores that value on every row. When every shown column is such and nothing restricts the
// rows (no filter, no DISTINCT, no order asked), the records are not read at all: the copy
// holds as many equal rows as the table has records.
// A copy is made when the operator is materialised without a request for a live result, when
// there are more result columns than table fields (an expression, a column selected twice),
// with DISTINCT, or when an order is asked for that no index of the table gives. Whenever an
// order is asked for, the fitting index (FindIndex) becomes the table's current index, also
// when a copy is made anyway, so that DISTINCT can compare each row with the previous one.
// Both DISTINCT tests count two NULLs as equal (TVLMAODistinctKeys), so an index of the source
// does not change the rows of a DISTINCT.
// The table component is opened without reading a record: the operator only needs its
// definitions until it materialises, and both paths then move to the first record that the
// filter (given to the cursor meanwhile) accepts. Until that First the component shows no
// record (Eof). Without a request for a live result it is also opened without fields (Fields()
// empty): the operators read it through its cursor alone; a live request (UPDATE and DELETE
// change the rows through the fields) opens it with the default fields.
//
// States: Created (the table open, every column a hidden link) -> SetResultFields, SetFilter,
// SetIndex / ApplyDistinct -> LockTable -> Execute (base) -> DoMaterialize once -> Live or
// Copied (Materialized) -> UnlockTable -> destroyed. ResultDataSet() is the dataset that holds
// the rows: the table component while it is live, else ResultTable.
//
// Locks: LockTable takes the table component's read lock of the table once (Locked) and never
// on a MEMORY or TEMP table; UnlockTable gives it back. A copy gives it back when it finishes,
// and so does a live result of the statement itself (Execute(true)). A live result for a parent
// (Execute(false)) keeps it, so that the parent copying the rows (a join searching this side
// once for every scanned row) reads under one lock instead of a lock call per record, until the
// parent's materialisation (TVLMAO::FinalizeMaterialize), the statement's end (its plan's
// UnlockTable, also after an error) or the destructor gives it back. A failed copy keeps it
// likewise.
//
// A LASTAUTOINC of the same table in the select list ("select lastautoinc(t, k) k from t")
// borrows the table component (TVLMExprNodeSystem::BorrowTable) instead of opening the table
// again; the operator recalls the loan before the component goes (a copy's end, the
// destructor), and the node opens its own at its next use.
//
// Ownership: the operator owns the table component (until a copy frees it), and its filter
// until materialisation hands it to the table's cursor. A failed copy drops the partial result
// table (the operator then holds a fresh, empty ResultTable) and leaves the table component
// open, restricted by the filter.
//
// Failures (EVLMException):
//   11505 "Table '%s' does not exist"           an in-memory table that does not exist
//   10303 "Cannot open table %s, InMemory = %d"  any other failure while opening (the cause is
//                                                not kept)
//   11498 / 11500 a projected column that is hidden / has no display name (live path)
//   10323 / 11387 "Cannot find field %s"         a DISTINCT column without a result column
//                                                (rows in key order / by searching)
//   11386 "Invalid index count = %d"             the result table has not exactly one index
//   the table component's and the expression engine's errors pass on.
// Threads: one statement on one thread; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/VLMAO.h"

class TVLMTable;
class TVLMAOSourceTable;
struct TVLMTableLoan;

class TVLMAOTable : public TVLMAO {
 public:
  // Opens TableName of DatabaseName (session SessionName; "" the default) through a table
  // component; the password takes no part in opening. Raises 11505 / 10303 (above).
  TVLMAOTable(const std::string& DatabaseName, const std::string& SessionName,
              const std::string& TableName, const std::string& TableAlias, bool InMemory,
              bool RequestLive, const std::string& Password);
  // Gives back the table lock when Locked; never throws.
  ~TVLMAOTable() override;

  void DoMaterialize() override;
  void SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool Distinct) override;
  void LockTable() override;
  void UnlockTable() override;
  TVLMDataSet* ResultDataSet() override;
  TVLMDataSet* ResultDataSetIfMade() override;

  // The table component (nil once a copy was made).
  TVLMTable* SourceTable() const;
  // Materialised without a copy: the result is the table component.
  bool IsLive() const { return FLive; }
  // The records of the source a copy tested with the filter's rest (the parts no index
  // answered): every record of the table for a filter without an index to serve it, the
  // records of the key range when an index serves a part. 0 without a filter, on the live path,
  // and when the index answers every part.
  int64_t FilterEvaluations() const { return FFilterEvaluations; }

  bool Locked = false;

 private:
  // Whether the table is one that is never locked (MEMORY, TEMP).
  bool NeverLocked() const;
  // The source's index that gives the requested order, made current; whether there is one.
  bool UseSourceIndex();
  void MaterializeLive();
  // Whether every shown column has one value for all rows and nothing restricts the rows (no
  // filter, no DISTINCT, no range): the copy then holds one row per record of the table, all
  // alike ("select lastautoinc(t, k) k from t"), and MaterializeConstantRows makes it without
  // reading the records.
  bool CopiesConstantRows() const;
  // The copy of such a select: the record count of the table, the values taken on its first
  // record, that many equal rows.
  void MaterializeConstantRows();
  void MaterializeCopy(bool SourceOrdered, bool Ordered);
  // The result table's settings and field definitions for a copy (names as
  // CreateTableForMaterializeFillFieldDefs gives them), before CreateTable.
  void DefineResultTable(std::vector<std::string>& SourceNames,
                         std::vector<std::string>& ResultNames);
  // Clears the loan of the table component to LASTAUTOINC nodes (they open their own from
  // then on); before the component goes.
  void RecallLoan() noexcept;
  // After a failed copy: drops the partial result and leaves a fresh result table component.
  void DropPartialResult();
  // Points every column at the result dataset (renumbered after a copy) and gives back the
  // lock.
  void Finish(bool Copied);

  std::unique_ptr<TVLMAOSourceTable> FSource;
  // The table component lent to the select list's LASTAUTOINC nodes of this table, made by
  // SetResultFields when it has an expression.
  std::shared_ptr<TVLMTableLoan> FLoan;
  bool FLive = false;
  int64_t FFilterEvaluations = 0;
};
