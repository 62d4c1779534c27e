// TVLMAOJoin: two child operators joined into one row stream: CROSS, INNER, LEFT OUTER, RIGHT
// OUTER and FULL OUTER, with the join columns given as two lists of select-list items (ON, USING,
// or equalities taken from WHERE; pair k at place k of each list) or found by name (NATURAL).
//
// Columns: every column of the left child, then every column of the right child, each copying
// the child column's name (also kept as SourceFieldName), qualifiers, type and hidden flag, read
// through the child (SourceAO). SetFieldNames makes the names unique (A, A_1, A_12, ...);
// FixResultFieldNames, run after the result columns are chosen, shows the plain name again
// where the projection leaves no clash.
//
// Execution (except CROSS) is a nested-loop join over the children's result datasets: one side
// is scanned; for each scanned row the other, searched side is restricted by an equality filter
// on the join columns (one constant per pair, set from the scanned row) installed in the
// searched cursor's dataset-filter slot (FFirstFilter), so that a filter already pushed down
// to that table (its SQL filter) stays in force and the cursor's search can answer the
// equalities through an index led by the join column. The side choice (at InternalFirst):
//   - LEFT OUTER scans the left side, RIGHT OUTER the right;
//   - INNER and FULL OUTER scan the other side when exactly one side has an index led by one of
//     its join fields (for a string field the index must be neither case-insensitive nor
//     descending on it); otherwise the side with the smaller weighted record count (a disk
//     table with a varchar field counts five times) is scanned, a tie scanning the left.
// A NULL join key never matches (NULL = x is not true), so a scanned row with a NULL key is not
// searched at all: an outer join keeps it once with the other side NULL, an inner join drops
// it. FULL OUTER keeps the record IDs of the searched rows that matched (a list that grows
// geometrically: one scanned row may match any number of searched rows), sorts them when the
// scanned side ends, and then yields every searched row not among them with the scanned side
// NULL. CROSS iterates the children themselves (left outer loop, right inner loop).
// An outer join without join columns (its ON has no equality between the sides) searches the
// whole other side for every scanned row, no filter installed: the join predicate alone decides
// which pairs match.
//
// Keyed rows (an INNER, LEFT OUTER or RIGHT OUTER join without a join predicate, whose join
// columns are integers on both sides, over a searched side of at most kKeyedRowsLimit rows and
// not much larger than the scanned side (a small one, of at most 256 rows, also when it is, unless
// the scanned side's rows are counted and an index led by a searched join column serves their
// searches), without BLOB columns that the join shows; its hidden
// BLOB columns are not kept, being read by nobody, nor any column hidden both in the join and
// in the searched operator (no expression bound it): InternalFirst reads the searched
// side once, in its own order, and keeps each row's column values (as the searched operator
// gives them, with and without table numbering; one copy where both read the same bytes) under
// its join key (TVLMAOJoinKeys; NULL keys left out); a scanned row then finds its matches there instead of through a filter, in the
// same order, and the searched columns are served from the kept values. A scanned key that is
// not an integer value after all goes through the filter as above for that row. Any failure
// while reading the searched side leaves the join on the filters for the whole run. The kept
// rows go with the filter (ClearScanFilter).
//
// The join predicate (outer joins): the parts of an ON condition that must decide which pairs
// match rather than filter rows (a part on the preserved side, or on both sides). A scanned
// row and a searched row that agree on the join columns match only when the predicate holds
// for the pair (NULL counts as false); a scanned row without such a pair is NULL-extended, and
// a FULL OUTER join's searched row counts as matched only through such a pair. The predicate
// reads the join's columns; it is bound before the children execute.
//
// Streaming: a LEFT (RIGHT) OUTER join whose left (right) child is itself a join with nothing of
// its own to apply to its rows (no filter, window, DISTINCT, order, projection, expression or
// target) does not have that child copy its rows into a result table: the child's own children
// run (Execute, or the same streaming one level further down), and the child's rows are read as
// it makes them (its First / Next / GetEof and its columns through GetFieldValue) as this
// join's scanned side. Its filter and kept rows go with this join's (ClearScanFilter).
//
// States: built -> SetResultFields -> Execute (base: the children materialise, then this
// join's rows are copied into ResultTable through First / Next / GetEof) -> read. During the
// copy the join filter lives in the searched cursor's slot (the cursor owns it; the join keeps
// pointers to its constant nodes); it is taken out before the children go (ClearScanFilter).
//
// Failures (EVLMException, at construction; nothing during iteration is the join's own):
//   10330 "Error - different lists length. L1 = %d, L2 = %d"   the two given lists
//   10331 / 10332 "Invalid field for join operation. Table name = '%s', FieldName = '%s', i =
//         %d, FieldExists = %d"   a left / right list item that names not exactly one column
//   10332 "Error - different lists length. L1 = %d, L2 = %d"   the resolved column lists
//   10333 "Empty field list, item count = %d"   no join column for NATURAL (no common name) or
//         INNER; an outer join may have none
//   10334 "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d,
//         No2 = %d."
// Threads: one statement on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMContainersInt.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOJoinKeys.h"

class TVLMCursor;
class TVLMDataSet;
class TVLMExprNodeConst;
class TVLMFields;
class TVLMSQLExpression;

class TVLMAOJoin : public TVLMAO {
 public:
  // Takes the children over. LeftFields / RightFields: the explicit join columns (ignored for
  // CROSS and NATURAL). Raises 10330 - 10334 (above).
  TVLMAOJoin(std::unique_ptr<TVLMAO> LeftChild, std::unique_ptr<TVLMAO> RightChild,
             TVLMJoinType JoinType, bool Natural, const TVLMFields& LeftFields,
             const TVLMFields& RightFields);
  ~TVLMAOJoin() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int64_t InternalGetRecordCount() override;
  // The base's, then FixResultFieldNames.
  void SetResultFields(const TVLMSelectListItem* Items, int32_t High, bool Distinct) override;
  void FixResultFieldNames();
  // Binds the join predicate, then the base's.
  void Execute(bool Materialize) override;
  // The base's, except that a searched column of a keyed row (above) is its kept value.
  void GetFieldValue(TVLMVariant& Value, int32_t n, bool PassFlag, bool AllowHidden) override;
  // Column n's route: through this join, then to its dataset or on to the child's route for
  // the column it reads (so that a column of a deep child is found without reading it through
  // every join above); ended at this join (Operator) for whatever GetFieldValue would refuse
  // or computes itself. A column of a LEFT (RIGHT) OUTER join's left (right) child gets no
  // level of this join: that side always has a row and is never the kept side, and a join's
  // input never counts as empty (EmptyInput is a grouping's), so the join never decides it.
  void RouteColumn(int32_t n, bool PassFlag, bool AllowHidden, TVLMColumnRoute& Route) override;
  // Whether the current row decides where column n (a column routed through this join) is
  // read, and the place: this join itself while its input is empty, the kept value, or NULL
  // for the side without a row; false when the route goes on.
  bool RowSource(int32_t n, bool PassFlag, bool AllowHidden, TVLMColumnSource& Source) const;
  // RowSource for a level of a route through this join, the same answer: a row in which the
  // level's column can be neither a kept value nor NULL (no input flag, no side without a row
  // that the column reads, no kept row of the side it reads) passes without RowSource.
  // A level's column reads Level.Source's column Level.SourceColumn (no dataset, no
  // expression: RouteColumn made the level so), which is what KeptValue tests of the link; the
  // rest of its tests are made here on the current row, without a call.
  bool LevelSource(const TVLMColumnRoute::TLevel& Level, bool PassFlag, bool AllowHidden,
                   TVLMColumnSource& Source) const {
    if (EmptyInput) return RowSource(Level.Column, PassFlag, AllowHidden, Source);
    if (Level.Source == nullptr) return false;
    if (FRowKeyed && Level.Source == FKeyedAO) {
      if (const TVLMVariant* kept = LevelKeptValue(Level, PassFlag, AllowHidden)) {
        Source = TVLMColumnSource{};
        Source.Kind = TVLMColumnSource::TKind::Kept;
        Source.Kept = kept;
        return true;
      }
    }
    if ((LeftNull && Level.Source == Left.get()) || (RightNull && Level.Source == Right.get())) {
      Source = TVLMColumnSource{};
      Source.Kind = TVLMColumnSource::TKind::Null;
      return true;
    }
    return false;
  }
  // Whether every value kept for a level's column (the kept value LevelSource gives, either
  // numbering) is NULL or an 8-bit text whose first zero byte is its last (DataSize - 1 its
  // length): an answer for the rows kept now, false when none are or they are not Level.Source's.
  bool LevelKeptTextsTight(const TVLMColumnRoute::TLevel& Level) const {
    const int32_t column = Level.SourceColumn;
    return Level.Source != nullptr && Level.Source == FKeyedAO && column >= 0 &&
           column < FKeyedColumns && FKeyedTightTexts[static_cast<size_t>(column)] != 0;
  }
  // A level's kept value found once for the rows kept now: whether LevelSource may give one
  // at all (Kept: the level reads the kept side's column, which is kept, and hidden columns are
  // allowed), its place in a kept row, and LevelKeptTextsTight's answer. It holds while
  // KeyedGeneration stays what it was when the plan was made.
  struct TKeptLevelPlan {
    uint64_t Generation = 0;
    bool Kept = false;
    bool Tight = false;
    size_t Place = 0;
  };
  void PlanLevelKept(const TVLMColumnRoute::TLevel& Level, bool PassFlag, bool AllowHidden,
                     TKeptLevelPlan& Plan) const;
  // The kept value LevelSource gives for the planned level on the current row, or nil where it
  // gives none (or the plan is stale): the caller then asks LevelSource.
  const TVLMVariant* PlannedKeptValue(const TKeptLevelPlan& Plan) const {
    if (!Plan.Kept || Plan.Generation != FKeyedGeneration || EmptyInput || !FRowKeyed ||
        FKeyedRowValues == nullptr || Materialized || (FScanLeft ? RightNull : LeftNull))
      return nullptr;
    return &FKeyedRowValues[Plan.Place];
  }
  // Counts the times the kept rows were taken or dropped (never 0 for a plan to match).
  uint64_t KeyedGeneration() const { return FKeyedGeneration; }
  // Whether the last InternalFirst kept the searched rows by key (above).
  bool KeyedRows() const { return FKeyedRun; }
  // The largest searched side that is kept by key.
  static constexpr int64_t kKeyedRowsLimit = 100000;
  // ANDs Parts to the join predicate.
  void AddJoinPredicate(std::unique_ptr<TVLMSQLExpression> Parts);
  TVLMSQLExpression* JoinPredicate() const { return FPredicate.get(); }

  TVLMJoinType JoinType() const { return FJoinType; }
  // Which side the last InternalFirst scanned (true: the left).
  bool ScanLeft() const { return FScanLeft; }
  // The join columns, pair by pair: column numbers in this operator and the children's names.
  const TVLMIntegerArray& LeftJoinColumns() const { return FLeftColumns; }
  const TVLMIntegerArray& RightJoinColumns() const { return FRightColumns; }
  const std::vector<std::string>& LeftJoinFieldNames() const { return FLeftNames; }
  const std::vector<std::string>& RightJoinFieldNames() const { return FRightNames; }

  // ---- The side choice, one step at a time ----------------------------------------------
  // Whether the cursor's table has an index led by one of the fields (names compared
  // upper-cased); a string field's index must be neither case-insensitive nor descending on it.
  static bool HasJoinIndex(TVLMCursor& Cursor, const std::vector<std::string>& FieldNames);
  // The record count, five times for a disk table (neither MEMORY nor TEMP) with a varchar
  // field.
  static int64_t WeightedRecordCount(TVLMCursor& Cursor);
  static int64_t WeightRecordCount(int64_t Count, bool OnDisk, bool HasVarchar);
  // Whether the left side is scanned.
  static bool ChooseScanLeft(TVLMJoinType JoinType, bool LeftIndexed, bool RightIndexed,
                             int64_t LeftWeighted, int64_t RightWeighted);

 protected:
  void ClearScanFilter() override;

 private:
  void BuildColumns(bool Natural);
  void ResolveJoinList(const TVLMFields& Fields, TVLMIntegerArray& Columns, int32_t Code);
  void CheckPairs();
  void ChooseSides();
  // The searched side restricted to the current scanned row; whether it has a match (the
  // searched side then stands on the first one). Kept rows are looked up here; the filter's
  // search is ApplySearchFilter's (the previous filter already taken out).
  bool ApplyFilterAndCheckIfRecordsFound() {
    if (FSearchedEmpty) return false;
    // The searched side moves once, to its first record under the next filter, instead of
    // also to its first record without one (a read of that record and of the dataset's
    // buffered records after it, for every scanned row). Kept rows never move it.
    if (FFilterApplied) ClearFilter(false);
    if (FKeyed) {
      // Kept rows: the scanned row's integer keys looked up as they are read.
      bool found = false;
      bool nullKey = false;
      if (FProbeInPlace != TProbeInPlace::No ? FindInPlaceMatches(found, nullKey)
                                             : FindKeyedMatches(found, nullKey))
        return found && !nullKey;
    }
    return ApplySearchFilter();
  }
  bool ApplySearchFilter();
  // Takes the installed filter out; Reposition moves the searched side to its first record
  // (where the rest of a FULL OUTER join starts), which a caller that installs the next filter
  // at once leaves to that filter's First.
  void ClearFilter(bool Reposition = true) {
    if (!FFilterApplied) return;
    FFilterApplied = false;
    if (FRowKeyed) {
      FRowKeyed = false;
      FKeyedMatches = nullptr;
      FKeyedPlace = 0;
      SetKeyedRow(-1);
      return;
    }
    ClearInstalledFilter(Reposition);
  }
  // ClearFilter's part for a filter installed on the searched side (none without join columns).
  void ClearInstalledFilter(bool Reposition);
  void SwitchToRest();
  void SetOuterRow();
  void StoreMatch();
  bool IsMatched();
  void CrossNext();
  // The searched side moved on to the first row from where it stands for which the predicate
  // holds; whether there is one.
  bool SkipToPredicateMatch();
  // Keyed rows: whether this run may keep them; reading them (false, nothing kept, when a read
  // fails); the current scanned row's matches among them, its keys read from ScannedColumns
  // (NullKey: a key is NULL, no match; false when a key is not an integer: the filter then
  // searches).
  bool CanKeyRows();
  bool KeyRows();
  bool FindKeyedMatches(bool& Found, bool& NullKey);
  // FindKeyedMatches for a key that FProbeInPlace reads (its route found), else through it.
  bool FindInPlaceMatches(bool& Found, bool& NullKey);
  // The end of a look-up: the scanned row's Matches (nil: none) taken as its rows; Found.
  bool TakeKeyedMatches(const std::vector<int32_t>* Matches, bool& Found);
  // One scanned key along its route, as ReadRoute then the key of an integer value would give
  // it (Key set only for Integer); a dataset's integer field of its type's own width, and a
  // kept value, are read in place without a value of their own.
  enum class TProbeRead { Null, NotInteger, Integer };
  TProbeRead ReadProbeKey(const TVLMColumnRoute& Route, int64_t& Key);
  void DropKeyedRows();
  // The kept value of column n for the current row, or nil when the column is not served from
  // the kept rows now (GetFieldValue's test).
  const TVLMVariant* KeptValue(int32_t n, bool PassFlag, bool AllowHidden) const;
  // KeptValue of a level's column, the row kept from Level.Source (FRowKeyed, FKeyedAO ==
  // Level.Source, no empty input: LevelSource's tests).
  const TVLMVariant* LevelKeptValue(const TVLMColumnRoute::TLevel& Level, bool PassFlag,
                                    bool AllowHidden) const {
    const int32_t column = Level.SourceColumn;
    if (FKeyedRowValues == nullptr || Materialized || column < 0 || column >= FKeyedColumns ||
        FKeyedUnread[static_cast<size_t>(column)] != 0 || (FScanLeft ? RightNull : LeftNull))
      return nullptr;
    if (!AllowHidden && (FieldLinks[static_cast<size_t>(Level.Column)].Hidden ||
                         FKeyedAO->FieldLinks[static_cast<size_t>(column)].Hidden))
      return nullptr;
    return &FKeyedRowValues[static_cast<size_t>(column) * 2 + (PassFlag ? 1 : 0)];
  }
  // Streaming (above): the child join this join may read as it makes its rows, or nil; the
  // child's preparation instead of its Execute; both children run, the streamed one (nil: none)
  // prepared, and FStreamed set; the scanned side, a dataset or the streamed child; a lower bound
  // of the scanned side's rows (0 when unknown), counted no further than Limit (an answer of
  // Limit or more says only that there are at least Limit).
  TVLMAOJoin* StreamableChild();
  void PrepareStreamed();
  void RunChildren(TVLMAOJoin* streamed);
  void ScannedFirst();
  void ScannedNext();
  bool ScannedEof();
  int64_t ScannedRowsAtLeast(int64_t Limit);

  TVLMJoinType FJoinType;
  bool FCross;
  bool FInner;
  bool FOuter;
  TVLMIntegerArray FLeftColumns{0, 4, 4};
  TVLMIntegerArray FRightColumns{0, 4, 4};
  std::vector<std::string> FLeftNames;
  std::vector<std::string> FRightNames;
  // The constant nodes of the installed filter, pair by pair (the filter owns them).
  std::vector<TVLMExprNodeConst*> FConstants;
  TVLMDataSet* FScanned = nullptr;  // nil while a streamed child is scanned
  TVLMDataSet* FSearched = nullptr;
  TVLMAOJoin* FStreamed = nullptr;  // the streamed child (Left or Right), or nil
  TVLMAO* FScannedAO = nullptr;     // the streamed child while it is the scanned side
  bool FScanLeft = true;
  bool FFilterApplied = false;
  bool FScanningRest = false;
  bool FSearchedEmpty = false;
  std::vector<TVLMRecordID> FMatched;
  std::unique_ptr<TVLMSQLExpression> FPredicate;
  // Keyed rows: the searched operator's columns row by row, two values a column (read without,
  // then with table numbering); a column that no row can read (its link has no source), or a
  // hidden BLOB column, is marked and read from the operator itself (which raises for the
  // first).
  bool FKeyed = false;
  bool FKeyedRun = false;
  // Moves on in DropKeyedRows and when KeyRows has kept the rows (KeyedGeneration).
  uint64_t FKeyedGeneration = 1;
  TVLMAO* FKeyedAO = nullptr;
  int32_t FKeyedColumns = 0;
  // The kept values, a row's 2 * FKeyedColumns values one after another at FKeyedRowStarts[row],
  // in blocks of whole rows that never move (the second numbering may borrow the first's copy).
  std::vector<std::unique_ptr<TVLMVariant[]>> FKeyedBlocks;
  std::vector<TVLMVariant*> FKeyedRowStarts;
  // A new kept row's values, all empty (KeyRows): Columns values a numbering.
  TVLMVariant* AddKeyedRow(int32_t Columns);
  std::vector<uint8_t> FKeyedUnread;  // a column's flag (1: not kept), by searched column
  std::vector<uint8_t> FKeyedTightTexts;  // LevelKeptTextsTight's answer, by searched column
  TVLMAOJoinKeys FKeyedRows;
  // The current scanned row's matches (the searched side then stands nowhere): the list and the
  // place in it; FKeyedRow is the kept row read, -1 when none.
  bool FRowKeyed = false;
  const std::vector<int32_t>* FKeyedMatches = nullptr;
  size_t FKeyedPlace = 0;
  int32_t FKeyedRow = -1;
  // The kept row FKeyedRow's values (FKeyedRowStarts), nil while FKeyedRow is -1: set together.
  const TVLMVariant* FKeyedRowValues = nullptr;
  void SetKeyedRow(int32_t Row) {
    FKeyedRow = Row;
    FKeyedRowValues = Row < 0 ? nullptr : FKeyedRowStarts[static_cast<size_t>(Row)];
  }
  // InternalGetEof's answer (not a CROSS join's), found at the first ask after a move and kept
  // until the next: it reads only what the moves change (the sides, where the scanned side
  // stands, the rest of a FULL OUTER join), so that a parent's asks, and every level's above
  // it, do not go down the streamed children again. Forgotten at the start and the end of
  // every move and wherever the sides or the filters change; a step forward of a join that is
  // neither CROSS nor FULL OUTER keeps the answer it tells (the end only when its scanned side
  // ended).
  bool FEofKnown = false;
  bool FEofAnswer = false;
  // InternalGetEof without the kept answer (a CROSS join's never kept).
  [[gnu::noinline]] bool FindEof();
  struct TForgetEof {
    explicit TForgetEof(TVLMAOJoin& Join) : Join(Join) { Join.FEofKnown = false; }
    ~TForgetEof() { Join.FEofKnown = false; }
    TForgetEof(const TForgetEof&) = delete;
    TForgetEof& operator=(const TForgetEof&) = delete;
    TVLMAOJoin& Join;
  };
  // Scratch of the look-ups.
  std::vector<int64_t> FProbeKey;
  TVLMVariant FProbeValue;
  TVLMColumnSource FProbeSource;
  // The scanned key columns' routes, found at the first look-up after the rows are kept.
  std::vector<TVLMColumnRoute> FProbeRoutes;
  // A key of one column whose route passes only levels that read a dataset (which decide
  // nothing but an empty input) and ends at a dataset's planned integer field of its type's own
  // width is read by FindInPlaceMatches: its type and its place in the record (FProbeOffset),
  // found with the routes; so is one whose route has a single level that may keep its value
  // (Kept: the level's decision taken alone); No otherwise, and until the routes are found.
  enum class TProbeInPlace : uint8_t { No, S8, S16, S32, S64, U8, U16, U32, Kept };
  TProbeInPlace FProbeInPlace = TProbeInPlace::No;
  size_t FProbeOffset = 0;
  // The dataset key field's null flag in the record (its table field number's byte and bit), found
  // with FProbeOffset; a field without a number leaves the key to FindKeyedMatches (No).
  size_t FProbeNullByte = 0;
  uint8_t FProbeNullBit = 1;
};

[[gnu::always_inline]] inline const TVLMColumnSource& TVLMAO::DecideRoute(
    const TVLMColumnRoute& Route, TVLMColumnSource& Decided) {
  for (const TVLMColumnRoute::TLevel& level : Route.Levels)
    if (level.Join->LevelSource(level, Route.PassFlag, Route.AllowHidden, Decided)) return Decided;
  return Route.End;
}
