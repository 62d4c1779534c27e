// TVLMAOUnion: the set operators of a query expression over two child operators: UNION,
// INTERSECT and EXCEPT, each distinct (the SELECT builder passes distinct = not ALL) or not,
// with the columns paired by position, by equal names (CORRESPONDING) or by a name list
// (CORRESPONDING BY).
//
// Construction runs the children: each is locked and executed (left, then right) with
// Materialize off, so that its rows stand in its result dataset (ResultDataSet(): a result
// table, or a table operator's own table). The columns are then paired from the two datasets'
// shown fields:
//   - positional (no CORRESPONDING): left field i with right field i while both exist; the
//     surplus fields of the longer side take no part;
//   - CORRESPONDING: each left field, in order, with the first right field of the same name;
//   - CORRESPONDING BY: each listed name, in list order, with the first left and the first
//     right field of that name (a name listed again adds nothing).
// Names are compared upper-cased. Result column k is named after the left field of pair k and
// has its type; its size and BLOB block size are the larger of the two sides'.
// A pair whose two types have no common type raises 30422; a pair whose left type (or common
// type) cannot be ordered (the byte-array, BLOB, graphic and memo types) raises 30421 where an
// order is needed: for INTERSECT and EXCEPT (membership is a key search) and for plain UNION
// (duplicates are found by a key search). UNION ALL needs neither and keeps such a column. No
// selected pair is dropped silently.
//
// Rows:
//   - UNION runs in two phases: the left child's rows (ShowLeftAO binds every result column to
//     the left dataset), then the right child's (ShowRightAO).
//   - INTERSECT and EXCEPT scan one child and search the other. EXCEPT and INTERSECT ALL scan
//     the left child; a distinct INTERSECT scans the left child when it is a table operator and
//     the right child otherwise (which side is scanned changes no row of a distinct result).
//     The searched child's paired columns are copied once, converted to the pairs' common
//     types, into a key table of their own (TEMP) indexed over exactly those columns in pair
//     order; a scanned row is found when a record of the key table has the same values (one
//     GotoKey; a NULL of the scanned row leaves its key field NULL, and NULL finds NULL, so two
//     rows that differ only by NULLs in the same columns match). INTERSECT keeps the scanned
//     rows found, EXCEPT those not found; the result columns read the scanned child.
//   - Distinct: the base's DISTINCT over every result column (two NULLs equal). Without it
//     UNION ALL keeps every row of both sides, INTERSECT ALL every left row with a match and
//     EXCEPT ALL every left row without one.
//
// States: constructed (children locked, executed; key table filled) -> base configuration
// (filter, TOP, index, INTO) -> Execute (the children are not run again) -> materialised (the
// key table and the children are gone) -> read.
//
// Ownership: the operator owns its children (base), the two index arrays and the key table.
// A failed construction leaves through the exception; the children and the key table go with
// the partly built operator, and a child table operator gives its lock back as it goes.
//
// Failures (EVLMException, all at construction; none during iteration is the operator's own):
//   10337 "Empty field list, item count = %d"   an empty CORRESPONDING BY list
//   10338 "Error - different lists length. L1 = %d, L2 = %d"   the pair arrays disagree
//   10339 "Empty field list, item count = %d"   no column could be paired
//   30421 "Column '%s' cannot be compared in UNION, INTERSECT or EXCEPT"   see above
//   30422 "Columns '%s' and '%s' have no common type"   see above
//   the children's and the key table's errors pass on.
// Threads: one statement on one thread; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/VLMContainersInt.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/VLMAO.h"

class TVLMDataSet;
class TVLMFields;

class TVLMAOUnion : public TVLMAO {
 public:
  // Requires: both children. CorrespondingBy: the BY list (field names only are read), or nil;
  // copied, not kept.
  TVLMAOUnion(std::unique_ptr<TVLMAO> Left, std::unique_ptr<TVLMAO> Right, TVLMUnionType Type,
              bool Corresponding, bool Distinct, const TVLMFields* CorrespondingBy);
  ~TVLMAOUnion() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  // The children ran at construction: binds the filter, makes the all-columns index when
  // asked and materialises, without running the children a second time.
  void Execute(bool Materialize) override;

  // Whether the scanned child's current row has a match in the searched child.
  bool CompareRecords();
  // Moves the scanned child on to the first row (from the current one) that qualifies.
  void SearchRecord();
  // Binds every result column to the left (right) child's dataset and that side's field.
  void ShowLeftAO();
  void ShowRightAO();
  // INTERSECT and EXCEPT: whether the left child is the scanned one.
  bool ScansLeft() const { return FScanLeft; }

  TVLMUnionType UnionType;
  TVLMIntegerArray LeftIndices{0, 16, 16};   // pair k: the field in the left dataset
  TVLMIntegerArray RightIndices{0, 16, 16};  // pair k: the field in the right dataset
  bool ShowingLeft = true;

 protected:
  // The key table goes once the rows are copied.
  void ClearScanFilter() override;

 private:
  void PairColumns(bool Corresponding, const TVLMFields* CorrespondingBy);
  void AddPair(int32_t LeftField, int32_t RightField);
  void FillKeyTable();
  TVLMAO* Scanned() const { return FScanLeft ? Left.get() : Right.get(); }
  TVLMAO* Searched() const { return FScanLeft ? Right.get() : Left.get(); }
  const TVLMIntegerArray& ScannedIndices() const { return FScanLeft ? LeftIndices : RightIndices; }
  const TVLMIntegerArray& SearchedIndices() const { return FScanLeft ? RightIndices : LeftIndices; }

  bool FDistinct;
  bool FScanLeft = true;
  std::vector<TVLMAdvancedFieldType> FKeyTypes;  // pair k: the common type
  std::unique_ptr<TVLMAOResultTable> FKeys;      // the searched side's paired columns
  int64_t FKeyCount = 0;
  TVLMVariant FValue;
};
