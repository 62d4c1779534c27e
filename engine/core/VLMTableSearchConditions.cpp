// Search conditions and scan choice of a table's searches (TVLMTableSearch, VLMTableSearch.h):
// building a search's condition list, merging the conditions of one index against each other,
// removing duplicates, choosing the conditions that drive an index scan, and testing a record
// against the rest.
//
// Merge rule. Keys compare as the record's key against the condition's key (scLower: record key
// < condition key), through the index over leading columns. For two conditions First and Second
// on one index, c is First's key against Second's over Min = the smaller field count. Each cell
// below gives the outcome for c; F / S are First's / Second's field counts, Max the larger:
//   Inc        the two cannot hold together (no record can satisfy both);
//   keep-1/2   First / Second alone says everything;
//   short/long the one with Min / Max fields says everything;
//   -          both stay (together they form a range or neither implies the other).
// An equality on fewer columns than the other condition fixes only a prefix, so c = 0 against a
// strict bound on more columns leaves records on both sides of the bound: Inc at c = 0 only when
// the equality has at least as many columns (F = Max for First "=", S = Max for Second "=").
//
// Rows are First's operator; "vs" names Second's.
//   =  vs =: c!=0 Inc; c=0 long.
//   =  vs <: c>0 Inc; c=0 Inc when F=Max, else -; c<0 keep-1.      (> mirrored)
//   =  vs <=: c>0 Inc; c<0 keep-1; c=0 keep-1 when F=Max, else -.  (>= mirrored)
//   <  vs =: c<0 Inc; c=0 Inc when S=Max, else -; c>0 keep-2.
//   <  vs <: c<0 keep-1; c=0 short; c>0 keep-2.     <  vs >: c<=0 Inc.
//   <  vs <=: c<=0 keep-1; c>0 keep-2.               <  vs >=: c<0, or c=0 with F=Min: Inc.
//   >  vs =: c>0 Inc; c=0 Inc when S=Max, else -; c<0 keep-2.
//   >  vs >: c>0 keep-1; c=0 short; c<0 keep-2.     >  vs <: c>=0 Inc.
//   >  vs >=: c>=0 keep-1; c<0 keep-2.               >  vs <=: c>0, or c=0 with F=Min: Inc.
//   <= vs =: c<0 Inc; c>0 keep-2; c=0 keep-2 when S=Max, else -.
//   <= vs <: c<0 keep-1; c>0 keep-2.                 <= vs >: c<0, or c=0 with S=Min: Inc.
//   <= vs <=: c<0 keep-1; c=0 long; c>0 keep-2.
//   <= vs >=: c<0 Inc; c=0 with F=S: the key with "=".
//   >= vs =: c>0 Inc; c<0 keep-2; c=0 keep-2 when S=Max, else -.
//   >= vs >: c>0 keep-1; else keep-2.                >= vs <: c>0, or c=0 with S=Min: Inc.
//   >= vs >=: c>0 keep-1; c=0 long; c<0 keep-2.
//   >= vs <=: c>0 Inc; c=0 with F=S: the key with "=".
// Cells not named keep both.
#include <cstring>
#include <vector>

#include "engine/core/VLMIndex.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableSearch.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "platform/CheckedMath.h"

namespace {

enum class TMergeOutcome { None, Inc, Keep1, Keep2, KeepShort, KeepLong, KeepLongEqual };

// The merge table above.
TMergeOutcome MergeOutcome(TVLMSearchCondition first, TVLMSearchCondition second, int32_t c,
                           int32_t f, int32_t s) {
  const int32_t minCount = f < s ? f : s;
  const int32_t maxCount = f < s ? s : f;
  using O = TMergeOutcome;
  switch (first) {
    case scEqual:
      switch (second) {
        case scEqual:
          return c != 0 ? O::Inc : O::KeepLong;
        case scLower:
          if (c > 0) return O::Inc;
          if (c == 0) return f == maxCount ? O::Inc : O::None;
          return O::Keep1;
        case scGreater:
          if (c < 0) return O::Inc;
          if (c == 0) return f == maxCount ? O::Inc : O::None;
          return O::Keep1;
        case scLowerEqual:
          if (c > 0) return O::Inc;
          if (c < 0) return O::Keep1;
          return f == maxCount ? O::Keep1 : O::None;
        case scGreaterEqual:
          if (c < 0) return O::Inc;
          if (c > 0) return O::Keep1;
          return f == maxCount ? O::Keep1 : O::None;
        default:
          return O::None;
      }
    case scLower:
      switch (second) {
        case scEqual:
          if (c < 0) return O::Inc;
          if (c == 0) return s == maxCount ? O::Inc : O::None;
          return O::Keep2;
        case scLower:
          return c < 0 ? O::Keep1 : (c == 0 ? O::KeepShort : O::Keep2);
        case scGreater:
          return c <= 0 ? O::Inc : O::None;
        case scLowerEqual:
          return c <= 0 ? O::Keep1 : O::Keep2;
        case scGreaterEqual:
          return (c < 0 || (c == 0 && f == minCount)) ? O::Inc : O::None;
        default:
          return O::None;
      }
    case scGreater:
      switch (second) {
        case scEqual:
          if (c > 0) return O::Inc;
          if (c == 0) return s == maxCount ? O::Inc : O::None;
          return O::Keep2;
        case scLower:
          return c >= 0 ? O::Inc : O::None;
        case scGreater:
          return c > 0 ? O::Keep1 : (c == 0 ? O::KeepShort : O::Keep2);
        case scLowerEqual:
          return (c > 0 || (c == 0 && f == minCount)) ? O::Inc : O::None;
        case scGreaterEqual:
          return c >= 0 ? O::Keep1 : O::Keep2;
        default:
          return O::None;
      }
    case scLowerEqual:
      switch (second) {
        case scEqual:
          if (c < 0) return O::Inc;
          if (c > 0) return O::Keep2;
          return s == maxCount ? O::Keep2 : O::None;
        case scLower:
          return c < 0 ? O::Keep1 : (c > 0 ? O::Keep2 : O::None);
        case scGreater:
          return (c < 0 || (c == 0 && s == minCount)) ? O::Inc : O::None;
        case scLowerEqual:
          return c < 0 ? O::Keep1 : (c == 0 ? O::KeepLong : O::Keep2);
        case scGreaterEqual:
          if (c < 0) return O::Inc;
          return (c == 0 && minCount == maxCount) ? O::KeepLongEqual : O::None;
        default:
          return O::None;
      }
    case scGreaterEqual:
      switch (second) {
        case scEqual:
          if (c > 0) return O::Inc;
          if (c < 0) return O::Keep2;
          return s == maxCount ? O::Keep2 : O::None;
        case scLower:
          return (c > 0 || (c == 0 && s == minCount)) ? O::Inc : O::None;
        case scGreater:
          return c > 0 ? O::Keep1 : O::Keep2;
        case scLowerEqual:
          if (c > 0) return O::Inc;
          return (c == 0 && minCount == maxCount) ? O::KeepLongEqual : O::None;
        case scGreaterEqual:
          return c > 0 ? O::Keep1 : (c == 0 ? O::KeepLong : O::Keep2);
        default:
          return O::None;
      }
    default:
      return O::None;
  }
}

// The index of a condition. Failure: `code`: 20058 / 20059 "Pointer is nil" for the scan
// choice, 20018 "Index not found" (as the index manager's own open) elsewhere.
TVLMIndex& IndexForCompare(TVLMTableData& table, int32_t indexID, int32_t code) {
  TVLMIndex* index = table.OpenSearchIndex(indexID);
  if (index == nullptr)
    throw EVLMException(code, code == 20018 ? ErrorAIndexNotFound : ErrorANilPointer);
  return *index;
}

bool IsAutoincType(TVLMAdvancedFieldType type) {
  return type >= aftAutoInc && type <= aftAutoIncCardinal;
}

// Whether two index conditions bound one range of one index from both sides: one a lower
// bound (">" or ">="), the other an upper bound ("<" or "<="). Only such a pair may drive a
// scan together: the scan walks from the first entry of the one to the last entry of the
// other and tests neither of them on the records between, which is sound only when each
// stands at its own end of the walk.
bool IsBoundPair(const TVLMScanSearchCondition& first, const TVLMScanSearchCondition& second) {
  if (!first.IsIndexCondition() || !second.IsIndexCondition() || first.IndexID != second.IndexID)
    return false;
  auto lower = [](TVLMSearchCondition op) { return op == scGreater || op == scGreaterEqual; };
  auto upper = [](TVLMSearchCondition op) { return op == scLower || op == scLowerEqual; };
  return (lower(first.SearchCondition) && upper(second.SearchCondition)) ||
         (upper(first.SearchCondition) && lower(second.SearchCondition));
}

}  // namespace

TVLMIndex* TVLMTableData::OpenSearchIndex(int32_t IndexID) {
  if (IndexID < 0 || FIndexManager == nullptr) return nullptr;
  return FIndexManager->OpenIndex(IndexID);  // 20018 when no definition has that ID
}

void TVLMTableSearch::PrepareConditions(TVLMCursor* Cursor,
                                        TVLMScanSearchConditionArray& Conditions,
                                        const TVLMScanSearchCondition* Condition,
                                        TVLMExpression* Expression, bool Forward) {
  if (Condition != nullptr) Conditions.AddCondition(*Condition);
  if (Expression != nullptr) Conditions.AddExpression(Expression);
  if (Cursor == nullptr) return;
  for (TVLMExpression* filter :
       {Cursor->FFirstFilter.get(), Cursor->FSecondFilter.get(), Cursor->FSQLFilter.get()})
    if (filter != nullptr) Conditions.AddExpression(filter);
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  const TVLMCursorSearchState defaults;
  if (state == nullptr) state = &defaults;
  if (Cursor->IsRangeApplied()) {
    TVLMScanSearchCondition bound;
    bound.IndexID = Cursor->FCurrentIndexID;
    if (Cursor->FRangeStart != nullptr) {
      bound.SearchCondition = state->RangeStartExclusive ? scGreater : scGreaterEqual;
      bound.KeyRecordBuffer = Cursor->FRangeStart;
      bound.FieldCount = RangeKeyFieldCount(bound.IndexID, state->RangeStartFieldCount);
      Conditions.AddCondition(bound);
    }
    if (Cursor->FRangeEnd != nullptr) {
      bound.SearchCondition = state->RangeEndExclusive ? scLower : scLowerEqual;
      bound.KeyRecordBuffer = Cursor->FRangeEnd;
      bound.FieldCount = RangeKeyFieldCount(bound.IndexID, state->RangeEndFieldCount);
      Conditions.AddCondition(bound);
    }
  }
  if (Cursor->IsDistinctApplied() && state->DistinctKeyRecordBuffer != nullptr && !Cursor->FBOF &&
      !Cursor->FEOF) {
    TVLMScanSearchCondition beyond;
    beyond.IndexID = Cursor->FCurrentIndexID;
    beyond.SearchCondition = Forward ? scGreater : scLower;
    beyond.KeyRecordBuffer = state->DistinctKeyRecordBuffer;
    beyond.FieldCount = Cursor->FDistinctFieldCount;
    Conditions.AddCondition(beyond);
  }
}

void TVLMTableSearch::MergeAndCheckSearchConditionsCompatibility(TVLMScanSearchCondition& First,
                                                                 TVLMScanSearchCondition& Second,
                                                                 bool& Incompatible, bool& Merged) {
  Incompatible = false;
  Merged = false;
  if (First.KeyRecordBuffer == nullptr || Second.KeyRecordBuffer == nullptr ||
      First.SearchCondition == scNone || Second.SearchCondition == scNone)
    return;
  const int32_t f = First.FieldCount;
  const int32_t s = Second.FieldCount;
  const int32_t minCount = f < s ? f : s;
  const int32_t c =
      IndexForCompare(FTable, First.IndexID, 20018)
          .CompareRecordBuffersByIndex(First.KeyRecordBuffer, Second.KeyRecordBuffer, minCount);
  const TMergeOutcome outcome = MergeOutcome(First.SearchCondition, Second.SearchCondition,
                                             c < 0 ? -1 : (c > 0 ? 1 : 0), f, s);
  if (outcome == TMergeOutcome::None) return;
  if (outcome == TMergeOutcome::Inc) {
    Incompatible = true;
    return;
  }
  const TVLMScanSearchCondition* from = &First;
  switch (outcome) {
    case TMergeOutcome::Keep2:
      from = &Second;
      break;
    case TMergeOutcome::KeepShort:
      from = f <= s ? &First : &Second;
      break;
    case TMergeOutcome::KeepLong:
    case TMergeOutcome::KeepLongEqual:
      from = f >= s ? &First : &Second;
      break;
    default:
      break;
  }
  const TVLMSearchCondition op =
      outcome == TMergeOutcome::KeepLongEqual ? scEqual : from->SearchCondition;
  First.SearchCondition = op;
  First.KeyRecordBuffer = from->KeyRecordBuffer;
  First.FieldCount = from->FieldCount;
  First.Expression = nullptr;
  Merged = true;
}

void TVLMTableSearch::OptimizeSearchConditions(TVLMScanSearchConditionArray& Conditions,
                                               bool& NoRecords) {
  NoRecords = false;
  // A lone index condition (a key search) has nothing to merge with.
  if (Conditions.ItemCount() == 1 && Conditions[0].IsIndexCondition()) return;
  // One index condition beside one expression (a filter that lent its comparison to an index,
  // the rest of it kept): nothing to merge either. The index condition goes first and the
  // expression after it, as the merge below orders them; an incompatible expression empties
  // the search and leaves the list as it was, as there.
  if (Conditions.ItemCount() == 2 &&
      Conditions[0].IsIndexCondition() != Conditions[1].IsIndexCondition()) {
    const int32_t expression = Conditions[0].IsIndexCondition() ? 1 : 0;
    if (Conditions[expression].Expression->IsIncompatible()) {
      NoRecords = true;
      return;
    }
    if (expression == 0) Conditions.Swap(0, 1);
    return;
  }
  std::vector<int32_t> indexIDs;
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i) {
    const TVLMScanSearchCondition& condition = Conditions[i];
    if (!condition.IsIndexCondition()) {
      // Any expression that no record can satisfy empties the search.
      NoRecords = condition.Expression->IsIncompatible() || NoRecords;
      continue;
    }
    bool listed = false;
    for (int32_t id : indexIDs) listed = listed || id == condition.IndexID;
    if (!listed) indexIDs.push_back(condition.IndexID);
  }
  TVLMScanSearchConditionArray merged;
  for (size_t k = 0; k < indexIDs.size() && !NoRecords; ++k) {
    for (int32_t i = 0; i < Conditions.ItemCount() && !NoRecords; ++i) {
      TVLMScanSearchCondition second = Conditions[i];
      if (!second.IsIndexCondition() || second.IndexID != indexIDs[k]) continue;
      bool wasMerged = false;
      for (int32_t j = 0; j < merged.ItemCount(); ++j) {
        if (merged[j].IndexID != second.IndexID) continue;
        bool incompatible = false;
        bool mergedNow = false;
        MergeAndCheckSearchConditionsCompatibility(merged[j], second, incompatible, mergedNow);
        if (incompatible) {
          NoRecords = true;
          break;
        }
        wasMerged = wasMerged || mergedNow;
      }
      if (!NoRecords && !wasMerged) merged.AddCondition(second);
    }
  }
  if (NoRecords) return;
  RemoveDuplicateConditions(merged);
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i)
    if (!Conditions[i].IsIndexCondition()) merged.AddCondition(Conditions[i]);
  Conditions = std::move(merged);
}

bool TVLMTableSearch::IsEqualConditions(const TVLMScanSearchCondition& First,
                                        const TVLMScanSearchCondition& Second) {
  if (First.IndexID != Second.IndexID || First.SearchCondition == scNone ||
      First.SearchCondition != Second.SearchCondition || First.FieldCount != Second.FieldCount ||
      First.KeyRecordBuffer == nullptr || Second.KeyRecordBuffer == nullptr)
    return false;
  return IndexForCompare(FTable, First.IndexID, 20018)
             .CompareRecordBuffersByIndex(First.KeyRecordBuffer, Second.KeyRecordBuffer,
                                          First.FieldCount) == 0;
}

void TVLMTableSearch::RemoveDuplicateConditions(TVLMScanSearchConditionArray& Conditions) {
  int32_t position = 0;
  while (Conditions.ItemCount() >= 2 && position < Conditions.ItemCount()) {
    bool duplicate = false;
    for (int32_t j = 0; j < Conditions.ItemCount() && !duplicate; ++j)
      duplicate = j != position && IsEqualConditions(Conditions[position], Conditions[j]);
    if (duplicate)
      Conditions.Delete(position);
    else
      ++position;
  }
}

int32_t TVLMTableSearch::RangeKeyFieldCount(int32_t IndexID, int32_t FieldCount) {
  if (FieldCount > 0) return FieldCount;
  const TVLMIndexDefs* defs = FTable.GetIndexDefs();
  if (defs == nullptr) return 0;
  const auto* index = static_cast<const TVLMIndexDef*>(defs->GetDefByObjectId(IndexID));
  return index == nullptr ? 0 : index->GetColumnCount();
}

bool TVLMTableSearch::IsIndexUnique(int32_t IndexID) {
  const TVLMIndexDefs* defs = FTable.GetIndexDefs();
  if (defs == nullptr) return false;
  const auto* index = static_cast<const TVLMIndexDef*>(defs->GetDefByObjectId(IndexID));
  if (index == nullptr) return false;
  if (index->Unique) return true;
  if (index->GetColumnCount() == 0 || FTable.FieldDefs() == nullptr) return false;
  const TVLMFieldDef* field =
      FTable.FieldDefs()->GetFieldDefByName(index->GetIndexColumn(0).FieldName);
  return field != nullptr && IsAutoincType(field->AdvancedFieldType);
}

bool TVLMTableSearch::ChooseScanConditionsByHeuristsics(TVLMScanSearchConditionArray& Conditions,
                                                        int32_t CurrentIndexID,
                                                        int32_t& StartCondNo, int32_t& EndCondNo) {
  StartCondNo = -1;
  EndCondNo = -1;
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i) {
    const TVLMScanSearchCondition& c = Conditions[i];
    if (c.IsIndexCondition() && c.SearchCondition == scEqual && IsIndexUnique(c.IndexID)) {
      StartCondNo = i;
      return true;
    }
  }
  // The only index condition, or the two ends of one range, on the current index: the scan
  // walks that index whatever the counts say (the last resort would take the same).
  int32_t only = -1;
  int32_t other = -1;
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i) {
    if (!Conditions[i].IsIndexCondition()) continue;
    if (only == -1) {
      only = i;
    } else if (other == -1) {
      other = i;
    } else {
      return false;
    }
  }
  if (only == -1 || Conditions[only].IndexID != CurrentIndexID) return false;
  if (other != -1 && !IsBoundPair(Conditions[only], Conditions[other])) return false;
  StartCondNo = only;
  EndCondNo = other;
  return true;
}

bool TVLMTableSearch::ChooseScanConditionsWithMinRangeRecordCount(
    int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t CurrentIndexID,
    const TVLMRecordID& StartRecordID, int32_t& StartCondNo, int32_t& EndCondNo) {
  StartCondNo = -1;
  EndCondNo = -1;
  const int64_t tableCount = static_cast<int64_t>(FTable.InternalGetRecordCount());
  int64_t best = tableCount;
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i) {
    if (!Conditions[i].IsIndexCondition()) continue;
    int32_t second = -1;
    if (i + 1 < Conditions.ItemCount() && IsBoundPair(Conditions[i], Conditions[i + 1]))
      second = i + 1;
    TVLMIndex& index = IndexForCompare(FTable, Conditions[i].IndexID, 20058);
    const int64_t count = index.GetApproxRangeRecordCount(SessionID, tableCount, Conditions[i],
                                                          Conditions[second == -1 ? i : second]);
    if (count < best) {
      best = count;
      StartCondNo = i;
      EndCondNo = second;
    }
    if (second != -1) i = second;
  }
  if (StartCondNo != -1) {
    int64_t limit = tableCount;
    if (CurrentIndexID == -1) {
      const int64_t recNo =
          FTable.FRecordManager == nullptr
              ? 0
              : FTable.FRecordManager->GetApproximateRecNo(StartRecordID, SessionID);
      limit = CheckedSub(tableCount, recNo) / 5;
    }
    if (CheckedMul(best, best) > limit) {
      StartCondNo = -1;
      EndCondNo = -1;
    }
  }
  return StartCondNo != -1;
}

bool TVLMTableSearch::ChooseScanConditionsByAnyIndex(TVLMScanSearchConditionArray& Conditions,
                                                     int32_t& StartCondNo, int32_t& EndCondNo) {
  StartCondNo = -1;
  EndCondNo = -1;
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i)
    if (Conditions[i].IsIndexCondition() && Conditions[i].IndexID != -1) {
      StartCondNo = i;
      // The other end of its range, when the list bounds it from both sides: the walk then
      // stops there instead of going on to the index's end testing every record it meets.
      for (int32_t j = i + 1; j < Conditions.ItemCount() && EndCondNo == -1; ++j)
        if (IsBoundPair(Conditions[i], Conditions[j])) EndCondNo = j;
      return true;
    }
  return false;
}

void TVLMTableSearch::ChooseScanConditions(int32_t SessionID,
                                           TVLMScanSearchConditionArray& Conditions,
                                           int32_t CurrentIndexID,
                                           const TVLMRecordID& StartRecordID, bool Forward,
                                           int32_t& StartCondNo, int32_t& EndCondNo) {
  const bool chosen =
      ChooseScanConditionsByHeuristsics(Conditions, CurrentIndexID, StartCondNo, EndCondNo) ||
      ChooseScanConditionsWithMinRangeRecordCount(SessionID, Conditions, CurrentIndexID,
                                                  StartRecordID, StartCondNo, EndCondNo) ||
      ChooseScanConditionsByAnyIndex(Conditions, StartCondNo, EndCondNo);
  if (!chosen || EndCondNo == -1) return;
  TVLMIndex& index = IndexForCompare(FTable, Conditions[StartCondNo].IndexID, 20059);
  const int32_t c = index.CompareConditions(Conditions[StartCondNo], Conditions[EndCondNo]);
  const int32_t low = c < 0 ? StartCondNo : EndCondNo;
  const int32_t high = c < 0 ? EndCondNo : StartCondNo;
  StartCondNo = Forward ? low : high;
  EndCondNo = Forward ? high : low;
}

bool TVLMTableSearch::IsRecordMatchCondition(const TVLMScanSearchCondition& Condition,
                                             const uint8_t* RecordBuffer) {
  if (Condition.SearchCondition == scNone) return false;
  const int32_t c = IndexForCompare(FTable, Condition.IndexID, 20018)
                        .CompareRecordBuffersByIndex(RecordBuffer, Condition.KeyRecordBuffer,
                                                     Condition.FieldCount);
  return VLMSearchConditionHolds(Condition.SearchCondition, c);
}

bool TVLMTableSearch::IsRecordMatchConditions(TVLMScanSearchConditionArray& Conditions,
                                              int32_t StartCondNo, int32_t EndCondNo,
                                              TRecordFilterFunction FilterFunction,
                                              void* FilterData, const uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i) {
    if (i == StartCondNo || i == EndCondNo) continue;
    TVLMScanSearchCondition& c = Conditions[i];
    if (!c.IsIndexCondition()) {
      if (!c.Expression->IsEmpty() && !c.Expression->GetResult()) return false;
    } else if (!IsRecordMatchCondition(c, RecordBuffer)) {
      return false;
    }
  }
  return FilterFunction == nullptr || FilterFunction(RecordBuffer, FilterData);
}

bool TVLMTableSearch::IsRecordMatchConditionsExists(TVLMScanSearchConditionArray& Conditions,
                                                    int32_t StartCondNo,
                                                    TRecordFilterFunction FilterFunction,
                                                    int32_t EndCondNo) {
  for (int32_t i = 0; i < Conditions.ItemCount(); ++i) {
    if (i == StartCondNo || i == EndCondNo) continue;
    if (Conditions[i].IsIndexCondition() || !Conditions[i].Expression->IsEmpty()) return true;
  }
  return FilterFunction != nullptr;
}
