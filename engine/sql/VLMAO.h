// TVLMAO: a node of a query's relational-operator tree, the base of every operator (the table
// leaf, joins, set operators, grouping, TOP). It owns what they share:
//   - the result columns (FieldLinks, TVLMFieldLink), built from the select list by
//     SetResultFields, found by name and qualifier by FieldExists (recursively through the
//     children) and read for the current row by GetFieldValue;
//   - materialisation: Execute copies the operator's rows once into ResultTable (a
//     "TEMPORARY_TABLE_*" table in TEMP, or the SELECT ... INTO target), applying the filter,
//     TOP, DISTINCT and the result index on the way (TOP with a result index cuts the window
//     from the result order, through a staging table; a TEMP result ordered by integer columns
//     alone is sorted before it is stored and has no index); afterwards the operator serves its
//     rows from that table and its children are gone;
//   - table locks, which the base passes to its children (left, then right); materialisation
//     gives the children's back once their rows are copied, before the children go.
//
// A column reference of an SQL expression (TVLMExprNodeField) binds to an operator through
// FieldExists and reads the operator's current row through GetFieldValue; the expression engine
// passes `unhide` and `keepOwnHidden` both set when it binds a column, both clear when it asks
// whether a condition can be pushed down, and `unhide` alone for a join condition.
//
// Column numbers run from 0 to FieldCount - 1.
//
// States: built (children and columns) -> configured (SetFilter, SetTopRowCount,
// SetResultFields, SetIndex / ApplyDistinct, SetResultTable) -> Execute (once) -> read
// (First / Next / GetEof / GetRecordCount serve ResultDataSet() once Materialized: ResultTable,
// or the table operator's own table while its result is live). Before
// materialisation the operator streams through the subclass's Internal* operations. The index
// lists live from SetIndex or ApplyDistinct until the end of Execute. TopRowCount is spent by
// the copy (back to -1); FirstRowNumber stays.
//
// Names: the names of fields, tables, aliases and indexes are compared after AnsiUpperCase.
// SetResultFields gives a plain column the display name as written in the select list when it
// names the column's FieldName (both upper-cased), else the column's FieldName; an alias wins.
// Two naming schemes make names unique: SetFieldNames (the join's) appends "_1" and then each
// further counter value's digits (A, A_1, A_12, A_123); the result table of a materialisation
// appends "_1", "_2", ... to a name already defined (A, A_1, A_2), and a display name shown a
// second time likewise (SELECT a, a shows a and a_1), so that the result opens as a dataset.
//
// Flags beyond the columns: NoUnhide (FieldExists never makes this operator's own columns
// visible; set by the grouping operator) and EmptyInput (GetFieldValue reads NULL for every
// column that is not aggregated; set by the grouping operator over an empty input).
//
// Ownership: an operator owns its children, its filter, its result table, its projection, its
// index lists and (shared with the select list) the expressions of its expression columns,
// which are released when materialisation finishes. Destroying the top operator destroys the
// tree. An expression bound to an operator borrows it; the operator outlives it.
//
// Failures (EVLMException; nothing is caught here except as said):
//   10305 "Cannot find field %s"                         SetResultFields, no matching column
//   10306 / 10307 / 10376 / 10377 / 10378 "Invalid field number - FieldNo = %d, FieldCount =
//         %d"   GetFieldName / GetFieldValue / GetFieldType / GetFieldSize / GetFieldPrecision
//   10309 "Invalid field link: table name = %s, FieldNo = %d"   a column with no source (also,
//         once materialised, a hidden column and every column of an operator with a projection:
//         those rows are in ResultTable under the projection's names)
//   10310 / 10312 "Cannot access hidden field: table name = %s, field name = %s, display name =
//         %s, FieldNo = %d"   a hidden column read without allowHidden / projected
//   11385 / 11388 "Invalid index count = %d"   the result table has not exactly one index
//   11395 "Invalid column number in ORDER BY clause = %d"
//   11499 "Error - empty field display name, table name = %s, field name = %s, field no = %d"
// A failed materialisation drops the table it created (a SELECT ... INTO target or a temporary
// result table), so that no half-filled table is left.
//
// Threads: an operator tree is used by one thread at a time; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMContainersInt.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/StringList.h"

class TVLMAO;
class TVLMAOResultTable;
class TVLMDataSet;
class TVLMSQLExpression;
struct TVLMSelectListItem;

// One result column of an operator.
struct TVLMFieldLink {
  std::string FieldName;        // the name inside this operator
  std::string DisplayName;      // the name shown in the result
  std::string SourceFieldName;  // the name before renaming (the join's)
  std::string TableName;        // qualifier match
  std::string TableAlias;       // qualifier match
  TVLMAdvancedFieldType DataType = aftUnknown;
  int32_t Precision = 0;
  int32_t Size = 0;
  TVLMCompressionAlgorithm BlobCompressionAlgorithm = acaNone;
  uint8_t BlobCompressionLevel = 0;
  int32_t BlobBlockSize = 0;
  TVLMAO* SourceAO = nullptr;     // the operator that gives the value
  TVLMDataSet* DataSet = nullptr;  // the dataset that holds it; nil: ask SourceAO
  bool Hidden = false;
  // Visible, but left out of this operator's result table (TVLMAO::LeaveOutColumnsNotShown).
  bool NotStored = false;
  int32_t FieldNo = 0;  // in DataSet (field number) or in SourceAO (column number)
  bool IsExpression = false;
  bool IsAggregated = false;
  std::shared_ptr<TVLMSQLExpression> Expression;  // shared with the select-list item
};

// The order-list conversions: the three ";" texts of an index (fields, descending fields,
// case-insensitive fields) to three lists (field names upper-cased; "ASC" / "DESC"; "CASE" /
// "NO_CASE"), and back. The direction and case lists are appended to, not cleared.
void ConvertIndexFieldNamesToLists(const std::string& FieldNames, const std::string& DescFields,
                                   const std::string& CaseInsFields, TStringList& Fields,
                                   TStringList& Directions, TStringList& Cases);
void ConvertListsToIndexFieldNames(std::string& FieldNames, std::string& DescFields,
                                   std::string& CaseInsFields, const TStringList& Fields,
                                   const TStringList& Directions, const TStringList& Cases);

// Where the current value of an operator's column comes from, found without reading it
// (TVLMAO::FindColumnSource): so that a column read through stacked operators goes to its
// source at once instead of through every level.
struct TVLMColumnSource {
  enum class TKind {
    Operator,  // read through AO->GetFieldValue(Column) (any operator, any column)
    Null,      // NULL: an outer join's side without a row
    DataSet,   // read from DataSet's field FieldNo (table numbering as the read asks)
    Kept,      // *Kept, a value the operator keeps for the current row
  };
  TKind Kind = TKind::Operator;
  TVLMAO* AO = nullptr;
  int32_t Column = 0;
  TVLMDataSet* DataSet = nullptr;
  int32_t FieldNo = 0;
  const TVLMVariant* Kept = nullptr;
};

class TVLMAOJoin;

// A column's way down to its source, found once (TVLMAO::RouteColumn) and followed row by row
// (TVLMAO::FollowRoute): the joins it passes through, whose current rows may still decide the
// place (a kept row, a side without a row), and the place it reaches when none of them does.
// Valid while the operators' links stay as they are (from the children's execution to the end
// of the copy or the run).
struct TVLMColumnRoute {
  struct TLevel {
    TVLMAOJoin* Join;
    int32_t Column;
    // The operator Join's column reads (its link's SourceAO), nil when it reads a dataset:
    // fixed while the links stay, so that a row in which this level cannot decide is passed
    // by without reading the link (TVLMAOJoin::LevelSource).
    const TVLMAO* Source;
    // The column of Source that Join's column reads (its link's FieldNo), -1 without Source:
    // the kept value's place in a row kept from Source (TVLMAOJoin::LevelSource).
    int32_t SourceColumn;
  };
  std::vector<TLevel> Levels;
  TVLMColumnSource End;
  // A DataSet end's field, found once (TVLMDataSet::PlanFieldRead); nil Cursor: not planned.
  // Valid as the route is, the dataset open on the same cursor meanwhile.
  TVLMFieldRead EndRead;
  bool PassFlag = false;
  bool AllowHidden = false;
};

class TVLMAO {
 public:
  // No children, no table name (the common body of every constructor: InternalCreate).
  TVLMAO();
  TVLMAO(std::unique_ptr<TVLMAO> Left, std::unique_ptr<TVLMAO> Right,
         const std::string& TableName, const std::string& TableAlias);
  // Frees, in order: the links, the result table, the projection, Left, Right, the filter and
  // the index lists.
  virtual ~TVLMAO();
  TVLMAO(const TVLMAO&) = delete;
  TVLMAO& operator=(const TVLMAO&) = delete;

  // ---- Configuration ---------------------------------------------------------------------
  void SetFilter(std::unique_ptr<TVLMSQLExpression> Filter);
  // The SELECT ... INTO target.
  void SetResultTable(bool InMemory, const std::string& TableName,
                      const std::string& DatabaseName);
  // TopRowCount := RowCount; FirstRowNumber := FirstRow when >= 0, else 1.
  void SetTopRowCount(int64_t FirstRow, int64_t RowCount);
  // The result columns from the select list Items[0 .. High] (High -1: every column).
  virtual void SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool Distinct);
  // The result index from three ";" texts; with DISTINCT in force the DISTINCT columns follow.
  void SetIndex(const std::string& FieldNames, const std::string& DescFields,
                const std::string& CaseInsFields, const std::string& IndexName, bool UseIndex);
  // DISTINCT over the ";" list of column names (an empty list: none).
  void ApplyDistinct(const std::string& FieldNames);
  void CreateResultIndexLists(bool Clear);
  void FreeResultIndexLists();
  void SetResultIndexByAllFields();

  // ---- Execution and iteration (slot order) -----------------------------------------------
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalGetEof() { return false; }
  virtual int64_t InternalGetRecordCount();
  // ResultTable's once Materialized, else the Internal* operations. Not overridden.
  virtual void First();
  virtual void Next();
  virtual bool GetEof();
  virtual int64_t GetRecordCount();
  // Copies the rows into ResultTable once.
  virtual void DoMaterialize();
  // The dataset that holds the rows once Materialized: ResultTable (made, empty and closed, when
  // first asked for), unless the operator serves them from a dataset of its own (the table
  // operator's live result).
  virtual TVLMDataSet* ResultDataSet();
  // The dataset ResultDataSet would answer, or nullptr where that would be a result table not
  // made yet (which no column link can name): a question that makes nothing.
  virtual TVLMDataSet* ResultDataSetIfMade();
  // Whether ResultTable has been made (it is made on first use: most table operators of a join
  // never need one).
  bool ResultTableMade() const { return ResultTable != nullptr; }
  // The filter bound here (so that the children's columns it reads are visible when they
  // copy), the children (with false), the all-columns index when asked, DoMaterialize; the
  // index lists are freed whatever happens.
  virtual void Execute(bool Materialize);

  // ---- Columns -----------------------------------------------------------------------------
  // The number of result columns named FieldName ("*": every column of the qualifier) with
  // the qualifier TableName (empty: any); their numbers are appended to Indices. Unhide clears
  // Hidden on the matches; KeepOwnHidden spares this operator's own columns.
  virtual int32_t FieldExists(const std::string& FieldName, const std::string& TableName,
                              bool Unhide, TVLMIntegerArray& Indices, bool KeepOwnHidden);
  // Column n of the current row. PassFlag goes on to the children and, as its table-numbering
  // flag, to a dataset; AllowHidden lets a hidden column be read.
  virtual void GetFieldValue(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden);
  // Where column n of the current row would be read from by GetFieldValue with the same flags
  // (its route, followed once). Anything that GetFieldValue would refuse (a column number out
  // of range, a hidden column, no source) is answered Operator, so that the read raises as it
  // does. Valid for the current row only: the next move of any operator below may change it.
  TVLMColumnSource FindColumnSource(int32_t n, bool PassFlag, bool AllowHidden);
  // Column n's route with these flags (Route is overwritten). The base ends it at "this
  // operator, column n" (Operator), or, for a table operator's column that reads its dataset
  // (a readable, non-expression link), at that dataset's field; an operator that knows its
  // columns' sources better passes it on (the join: to its dataset, or through itself to its
  // child's route).
  virtual void RouteColumn(int32_t n, bool PassFlag, bool AllowHidden, TVLMColumnRoute& Route);
  // The place the route reaches for the current rows: the first level whose row decides it,
  // else the route's end.
  static TVLMColumnSource FollowRoute(const TVLMColumnRoute& Route);
  // Ends Route at field FieldNo of DataSet (read with the route's table numbering), the field
  // found once for the reads to come when the dataset can say.
  static void EndRouteAtDataSet(TVLMColumnRoute& Route, TVLMDataSet* DataSet, int32_t FieldNo);
  // The column of the route for the current row, as GetFieldValue gives it, read at its
  // source. A kept value is lent, not copied: Value then borrows the keeping operator's buffer,
  // which stays valid until that operator moves or is rewound. Use the value at once (to store
  // it, compare it, take an integer from it) and before any move. Lend: a value read from a
  // dataset's record is lent the same way (Value borrows the dataset's record buffer, valid
  // until that dataset moves) instead of copied; a text without its terminator and a BLOB
  // are copied all the same.
  static void ReadRoute(TVLMVariant& Value, const TVLMColumnRoute& Route, bool Lend = false);
  // ReadRoute of column n's route, found for this one read.
  void ReadColumn(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden);
  virtual void LockTable();
  virtual void UnlockTable();
  virtual TVLMAdvancedFieldType GetFieldType(int32_t n);
  virtual int32_t GetFieldSize(int32_t n);
  int32_t GetFieldPrecision(int32_t n);
  std::string GetFieldName(int32_t n, bool SourceName);
  // The FieldName of the column at place n (1-based) of the select list.
  std::string GetFieldNameByOrderByColumnNumber(int32_t n);
  // Every column renamed from GetFieldName and made unique (A, A_1, A_12, A_123).
  void SetFieldNames();

  // Appends a link (the column count is checked) and answers its number. A link given as a
  // temporary (std::move) has its texts taken over instead of copied.
  int32_t AppendLink(TVLMFieldLink Link);

  // ---- Fields ------------------------------------------------------------------------------
  bool Materialize = false;
  bool IsTableOperator = false;
  std::unique_ptr<TVLMSQLExpression> Filter;
  int64_t TopRowCount = -1;
  int64_t FirstRowNumber = -1;
  bool RequestLive = false;
  bool ResultInMemory = false;
  std::string ResultTableName;
  std::string ResultDatabaseName;
  std::string TableName;
  std::string TableAlias;
  bool Materialized = false;
  std::unique_ptr<TVLMAOResultTable> ResultTable;  // nullptr until Result() makes it
  // ResultTable, made (empty, closed) when not made yet.
  TVLMAOResultTable& Result();
  // Whether the result is read only through its cursor (the statement's query dataset, which
  // shares the cursor and has fields of its own): ResultTable, made or still to be made, then
  // opens without fields. False (the default) when anyone reads the result through fields
  // (INSERT ... SELECT, SELECT ... INTO). Set on the plan's root before Execute.
  void SetResultReadThroughCursor(bool Value);
  TVLMIntegerArray Projection{0, 16, 16};
  int32_t FieldCount = 0;
  bool LeftNull = false;
  bool RightNull = false;
  bool Distinct = false;
  std::string DistinctFieldNames;
  std::unique_ptr<TStringList> IndexFieldNames;
  std::unique_ptr<TStringList> IndexDirections;
  std::unique_ptr<TStringList> IndexCaseFlags;
  std::string IndexName;
  bool IndexByAllFields = false;
  bool HasExpressions = false;
  bool HasAggregates = false;
  bool UseResultIndex = false;
  bool NoUnhide = false;
  bool EmptyInput = false;
  std::vector<TVLMFieldLink> FieldLinks;
  std::unique_ptr<TVLMAO> Left;
  std::unique_ptr<TVLMAO> Right;

 protected:
  // The steps of the base materialisation (see the .cpp). ShownOnly (a TEMP result, which
  // nobody reads but through its projection): the table stores only what the result shows
  // and what its index orders on (LeaveOutColumnsNotShown).
  // SourceNames / ResultNames receive the projection's pairs of names (ApplyProjection's).
  // SortedFill (the plain materialisation): a TEMP result ordered by integer columns alone,
  // without DISTINCT, may have its rows sorted before they are stored instead of an index
  // (TVLMAOResultTable's sorted fill); the table then has no index and its rows stand in order.
  void CreateTableForMaterialize(std::vector<std::string>& SourceNames,
                                 std::vector<std::string>& ResultNames, bool ShownOnly = false,
                                 bool SortedFill = false);
  // With a projection and no DISTINCT: every visible column that is neither projected nor
  // named by the result index lists (ORDER BY) is marked NotStored, so that the copy leaves
  // it out (a join key the select list does not show). Once such a result is materialised it
  // is read only through the projection, so nothing can tell. Otherwise nothing. (DISTINCT
  // keeps every visible column: its key search numbers the stored fields by visibility.)
  void LeaveOutColumnsNotShown();
  // Whether column n goes into the result table: visible and not left out.
  bool Stored(int32_t n) const {
    const TVLMFieldLink& link = FieldLinks[static_cast<size_t>(n)];
    return !link.Hidden && !link.NotStored;
  }
  void CreateTableForMaterializeFillFieldDefs(std::vector<std::string>& SourceNames,
                                              std::vector<std::string>& ResultNames);
  void CreateIndexForMaterialize();
  void FillTableForMaterialize();
  void FinalizeMaterialize(const std::vector<std::string>& SourceNames,
                           const std::vector<std::string>& ResultNames);
  // TOP with a result order: the order is made first, then cut. Every row goes into an ordered
  // staging table in TEMP (dropped before the return, also after an error), then the window
  // (FirstRowNumber, TopRowCount) in that order into ResultTable proper.
  void MaterializeOrderedWindow();
  // Draws "TEMPORARY_TABLE_*" names until one names no table of ResultTable's database.
  std::string NewTemporaryTableName();
  // Called once the rows are copied, before the children go: an operator that left a filter
  // of its own on a child's cursor (the join) takes it back. The base has none.
  virtual void ClearScanFilter() {}
  // FollowRoute's answer: Route.End, or Decided filled by the level that decides (defined
  // inline in VLMAOJoin.h: it is followed for every column of every row).
  [[gnu::always_inline]] static inline const TVLMColumnSource& DecideRoute(
      const TVLMColumnRoute& Route, TVLMColumnSource& Decided);

 private:
  void CheckColumn(int32_t n, int32_t Code) const;
  // Whether column n gives a value now: it reads a dataset, is an expression, or reads a
  // column of a child that does (a child that made a copy kept only the columns it copied).
  bool ColumnReadable(int32_t n) const;
  void MakeVisible(TVLMFieldLink& Link, bool Unhide, bool KeepOwnHidden) const;
  void AddProjectedColumn(int32_t Column, const TVLMSelectListItem& Item, bool AllFields);

  bool FResultReadThroughCursor = false;
};
