// Table search and record reads (TVLMTableSearch, VLMTableSearch.h): FindRecord and its four
// scans, reading one record through an index or the record manager, moving a cursor, Locate,
// FindKey, and the upkeep of a cursor's record bitmap after it writes.
//
// Every scan reads records into a scratch buffer of its own (so that a search made while
// another one runs, for example a visibility test during a fill, cannot overwrite the other's
// record), binds every expression condition to it before the first read, and accepts a record
// when IsRecordMatchConditions holds for it, skipping the conditions that drive the scan.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMIndex.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/core/VLMTableSearch.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "engine/foundation/VLMRecords.h"

namespace {

// Bounds a walk in one direction over an index. Such a walk meets each entry once, and an index
// holds no more entries than the table stores records (with a margin for records that change
// meanwhile); a walk that goes on past that is not making progress through a damaged or
// inconsistent index, and Step ends it with ErrorLCannotFindRecordPositionInIndex under `code`
// (kRunawayScanCode for the scans, kRunawayShowCode for the walk of ShowRecord) rather than
// looping forever.
constexpr int32_t kRunawayScanCode = 10432;
constexpr int32_t kRunawayShowCode = 11331;

class TScanStepGuard {
 public:
  TScanStepGuard(TVLMTableData& table, int32_t indexID, int32_t code = kRunawayScanCode)
      : FIndexID(indexID), FCode(code) {
    TVLMBaseRecordManager* records = table.RecordManager();
    const int64_t count = records == nullptr ? 0 : records->GetRecordCount();
    FLimit = 2 * std::max<int64_t>(count, 0) + 1024;
  }
  void Step(const TVLMRecordID& recordID) {
    if (++FSteps > FLimit)
      throw EVLMException(FCode, ErrorLCannotFindRecordPositionInIndex, FIndexID, recordID.PageNo,
                          recordID.PageItemNo);
  }

 private:
  int32_t FIndexID;
  int32_t FCode;
  int64_t FLimit = 0;
  int64_t FSteps = 0;
};

// Frees an index's search information on every path.
class TSearchInfoHolder {
 public:
  explicit TSearchInfoHolder(TVLMIndex& index) : FIndex(index), FInfo(index.CreateSearchInfo()) {}
  ~TSearchInfoHolder() {
    try {
      FIndex.FreeSearchInfo(FInfo);
    } catch (...) {
    }
  }
  TSearchInfoHolder(const TSearchInfoHolder&) = delete;
  TSearchInfoHolder& operator=(const TSearchInfoHolder&) = delete;
  TVLMIndexSearchInfo& Info() { return *FInfo; }

 private:
  TVLMIndex& FIndex;
  std::unique_ptr<TVLMIndexSearchInfo> FInfo;
};

int32_t SessionOf(TVLMCursor* cursor, int32_t fallback) {
  return cursor->SessionIDOr(fallback);
}

// Counts the bindings of filter expressions to record buffers on this thread (a cursor and
// its filters are used by one thread), so that the filtered walk knows whether its filter is
// still bound to its own buffer.
thread_local uint64_t gFilterBindings = 0;

void BindExpressions(TVLMScanSearchConditionArray& conditions, uint8_t* buffer) {
  ++gFilterBindings;
  for (int32_t i = 0; i < conditions.ItemCount(); ++i)
    if (!conditions[i].IsIndexCondition()) conditions[i].Expression->AssignCursorBuffer(buffer);
}

// The index with that object ID. Failure: 20018 when the table has no such index (as the index
// manager's own open).
TVLMIndex& ScanIndex(TVLMTableData& table, int32_t indexID) {
  TVLMIndex* index = table.OpenSearchIndex(indexID);
  if (index == nullptr) throw EVLMException(20018, ErrorAIndexNotFound);
  return *index;
}

// A comparison lent by an expression never holds for a null field, but the index orders a null
// below every value (above every value in a descending column), so a lent bound that points
// towards that end ("<" or "<=" on an ascending column) would admit the records whose field is
// null. For each such lent condition this appends the bound that keeps them out: the record's
// key beyond a null key over the same one column ("> null" where nulls come first, "< null"
// where they come last); the merge and the scan choice then treat it as any other bound.
// Ranges, DISTINCT bounds and FindKey keys follow the index order and are left alone.
// Lent conditions compare the first column of their index (field count 1).
// Answers true when a lent condition compares with a null key: no record can satisfy it.
// The null keys are appended to `nullKeys`, which must outlive the search.
// Failure: 20018 when the index of a lent condition cannot be opened; 20043 when its first
// column names no field of the table.
bool ExcludeNullKeys(TVLMTableData& table, TVLMScanSearchConditionArray& conditions,
                     const TVLMExtractedConditions& extracted,
                     std::vector<std::vector<uint8_t>>& nullKeys) {
  const TVLMIndexDefs* defs = table.GetIndexDefs();
  const TVLMFieldDefs* fields = table.FieldDefs();
  if (extracted.Count() == 0 || defs == nullptr || fields == nullptr) return false;
  const int32_t count = conditions.ItemCount();
  // No reallocation while conditions point into the keys.
  nullKeys.reserve(nullKeys.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const TVLMScanSearchCondition condition = conditions[i];
    if (!condition.IsIndexCondition() || condition.KeyRecordBuffer == nullptr ||
        condition.SearchCondition == scNone)
      continue;
    bool lent = false;
    for (int32_t k = 0; k < extracted.Count() && !lent; ++k)
      lent = extracted[k].KeyRecordBuffer == condition.KeyRecordBuffer;
    if (!lent) continue;
    const auto* def = static_cast<const TVLMIndexDef*>(defs->GetDefByObjectId(condition.IndexID));
    if (def == nullptr || def->GetColumnCount() == 0) continue;
    const std::string& fieldName = def->GetIndexColumn(0).FieldName;
    const int32_t fieldNo = fields->GetDefNumberByName(fieldName);
    const int32_t size = table.GetRecordBufferSize();
    if (fieldNo < 0 || fieldNo / 8 >= size)
      throw EVLMException(20043, ErrorACannotFindIndexField, fieldName);
    std::vector<uint8_t> key(static_cast<size_t>(size), 0);
    SetNullFlag(true, fieldNo, key.data());
    const int32_t side = ScanIndex(table, condition.IndexID)
                             .CompareRecordBuffersByIndex(key.data(), condition.KeyRecordBuffer, 1);
    if (side == 0) return true;
    const bool nullsFirst = side < 0;
    const TVLMSearchCondition op = condition.SearchCondition;
    const bool towardsNulls = nullsFirst ? (op == scLower || op == scLowerEqual)
                                         : (op == scGreater || op == scGreaterEqual);
    if (!towardsNulls) continue;
    nullKeys.push_back(std::move(key));
    TVLMScanSearchCondition beyondNull;
    beyondNull.SearchCondition = nullsFirst ? scGreater : scLower;
    beyondNull.KeyRecordBuffer = nullKeys.back().data();
    beyondNull.FieldCount = 1;
    beyondNull.IndexID = condition.IndexID;
    conditions.AddCondition(beyondNull);
  }
  return false;
}

// Whether the list is one index condition on `indexID` (not -1) and nothing else: the search
// then scans that index from that condition, as OptimizeSearchConditions (a lone index
// condition) and ChooseScanConditions (an equality on a unique index, else the only condition
// on the current index) would decide after a lending pass that finds no expression.
bool IsLoneKeyOfIndex(const TVLMScanSearchConditionArray& conditions, int32_t indexID) {
  return indexID != -1 && conditions.ItemCount() == 1 && conditions[0].IsIndexCondition() &&
         conditions[0].IndexID == indexID;
}

}  // namespace

// ---- Reads ----------------------------------------------------------------------------------

void TVLMTableSearch::InternalGetRecordBuffer(int32_t SessionID,
                                              TVLMNavigationInfo& NavigationInfo) {
  if (FTable.FRecordManager == nullptr) throw EVLMException(10015, ErrorLNilPointer);
  if (NavigationInfo.RecordBuffer == nullptr) throw EVLMException(10016, ErrorLNilPointer);
  NavigationInfo.SessionID = SessionID;
  if (NavigationInfo.IndexID == -1 || NavigationInfo.GetRecordMode == grmCurrent) {
    FTable.FRecordManager->GetRecordBuffer(NavigationInfo);
    return;
  }
  TVLMIndex* index = FTable.OpenSearchIndex(NavigationInfo.IndexID);
  if (index == nullptr) throw EVLMException(10380, ErrorLNilPointer);
  if (NavigationInfo.FirstPosition || NavigationInfo.LastPosition) {
    index->GetRecordBuffer(SessionID, NavigationInfo);
    return;
  }
  // The index finds its place from the current record's key; a current record that is gone is
  // no place to step from (nothing answered).
  struct TCurrentRecord final : TVLMIndex::TStepRecord {
    TVLMBaseRecordManager& Records;
    TVLMNavigationInfo Current;
    TCurrentRecord(TVLMBaseRecordManager& records, const TVLMNavigationInfo& info)
        : Records(records), Current(info) {
      Current.GetRecordMode = grmCurrent;
    }
    bool Exists() override { return Records.IsRecordExists(Current.RecordID, Current.SessionID); }
    bool ReadKey() override {
      Records.GetRecordBuffer(Current);
      return Current.GetRecordResult == grrOK;
    }
  } current(*FTable.FRecordManager, NavigationInfo);
  // Where records change with the index pages, a current record may be there without its entry:
  // it is read before the index steps, as the key search needs.
  if (FTable.RecordsChangeWithIndexPages())
    index->TVLMIndex::StepFromRecord(SessionID, NavigationInfo, current);
  else
    index->StepFromRecord(SessionID, NavigationInfo, current);
}

void TVLMTableSearch::InternalGetRecordBufferUnderTableLock(int32_t SessionID,
                                                            TVLMNavigationInfo& NavigationInfo) {
  if (FTable.FRecordManager == nullptr || NavigationInfo.RecordBuffer == nullptr ||
      (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent)) {
    InternalGetRecordBuffer(SessionID, NavigationInfo);
    return;
  }
  NavigationInfo.SessionID = SessionID;
  FTable.FRecordManager->GetRecordBufferUnderTableLock(NavigationInfo);
}

bool TVLMTableData::IsRecordExists(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (FRecordManager == nullptr) return false;
  return FRecordManager->IsRecordExists(Cursor->FCurrentRecordID, SessionOf(Cursor, SessionID));
}

// ---- FindRecord -------------------------------------------------------------------------------

bool TVLMTableData::FindRecord(TVLMCursor* Cursor, TVLMExpression* Expression,
                               const TVLMScanSearchCondition* Condition, bool FromEdge,
                               bool Forward, TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap,
                               bool /*Unused*/, bool FirstMatch) {
  TVLMTableDataLock lock(*this);
  if (IsEmptyUnderTableLock()) return false;
  std::vector<std::vector<uint8_t>> nullKeys;  // keys of the bounds that keep nulls out
  TVLMScanSearchConditionArray conditions;
  // Declared after the list: destroyed first, it hands back whatever a failed scan still holds.
  TVLMExtractedConditions extracted;
  TVLMTableSearch search(*this);
  search.PrepareConditions(Cursor, conditions, Condition, Expression, Forward);
  const int32_t session = SessionOf(Cursor, SessionID);
  int32_t startCondNo = -1;
  int32_t endCondNo = -1;
  bool noRecords = false;
  if (IsLoneKeyOfIndex(conditions, Cursor->FCurrentIndexID)) {
    // A key search on the cursor's own index with nothing beside it (FindKey without filter,
    // range or DISTINCT bound): no expression lends a bound, nothing merges, and the scan
    // choice takes the key alone.
    startCondNo = 0;
  } else {
    if (const TVLMIndexDefs* defs = GetIndexDefs(); defs != nullptr)
      conditions.ExtractConditionsFromExpressions(*defs, extracted);
    noRecords = ExcludeNullKeys(*this, conditions, extracted, nullKeys);
    if (!noRecords) search.OptimizeSearchConditions(conditions, noRecords);
    if (!noRecords)
      search.ChooseScanConditions(session, conditions, Cursor->FCurrentIndexID,
                                  Cursor->FCurrentRecordID, Forward, startCondNo, endCondNo);
  }
  bool found = false;
  if (!noRecords) {
    const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
    const TVLMCursorSearchState defaults;
    if (state == nullptr) state = &defaults;
    found = search.FindRecordByScan(session, conditions, startCondNo, endCondNo,
                                    Cursor->FCurrentIndexID, state->FilterFunction,
                                    state->FilterData, Cursor->FCurrentRecordID, FromEdge, Forward,
                                    FoundRecordID, Bitmap, state->KeepIndexOrder, FirstMatch);
  }
  conditions.ReturnConditionsToExpressions(extracted);
  return found;
}

bool TVLMTableSearch::FindRecordByScan(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                                       int32_t StartCondNo, int32_t EndCondNo,
                                       int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
                                       void* FilterData, const TVLMRecordID& StartRecordID,
                                       bool FromEdge, bool Forward, TVLMRecordID* FoundRecordID,
                                       TVLMRecordBitmap* Bitmap, bool KeepIndexOrder,
                                       bool FirstMatch) {
  if (StartCondNo == -1)
    return FindRecordByScanWithoutCondition(
        SessionID, Conditions, StartCondNo, EndCondNo, CurrentIndexID, FilterFunction, FilterData,
        StartRecordID, FromEdge, Forward, FoundRecordID, Bitmap, KeepIndexOrder, FirstMatch);
  if (StartCondNo < 0 || StartCondNo >= Conditions.ItemCount() || EndCondNo < -1 ||
      EndCondNo >= Conditions.ItemCount())
    throw EVLMException(
        10382, ErrorLInvalidScanConditionNo,
        StartCondNo < 0 || StartCondNo >= Conditions.ItemCount() ? StartCondNo : EndCondNo,
        Conditions.ItemCount());
  if (CurrentIndexID == -1)
    return FindRecordByScanWithConditionAndWihtoutCurrentIndex(
        SessionID, Conditions, StartCondNo, EndCondNo, CurrentIndexID, FilterFunction, FilterData,
        StartRecordID, FromEdge, Forward, FoundRecordID, Bitmap, KeepIndexOrder, FirstMatch);
  if (Conditions[StartCondNo].IndexID == CurrentIndexID)
    return FindRecordByScanWithConditionAndConditionIndex(
        SessionID, Conditions, StartCondNo, EndCondNo, CurrentIndexID, FilterFunction, FilterData,
        StartRecordID, FromEdge, Forward, FoundRecordID, Bitmap, KeepIndexOrder, FirstMatch);
  return FindRecordByScanWithConditionAndNonConditionIndex(
      SessionID, Conditions, StartCondNo, EndCondNo, CurrentIndexID, FilterFunction, FilterData,
      StartRecordID, FromEdge, Forward, FoundRecordID, Bitmap, KeepIndexOrder, FirstMatch);
}

bool TVLMTableSearch::FindRecordByScanWithoutCondition(
    int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
    int32_t EndCondNo, int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
    void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
    TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool /*KeepIndexOrder*/,
    bool /*FirstMatch*/) {
  if (Bitmap != nullptr && Conditions.ItemCount() == 0 && FilterFunction == nullptr &&
      FTable.ListsRecordsOnDemand()) {
    // Every record is visible: the bitmap lists records as the cursor asks about them. Engines
    // that do not show on demand list them all now (an empty list would hide every record).
    Bitmap->SetShowOnDemand(true);
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(FTable.GetRecordBufferSize()));
  BindExpressions(Conditions, buffer.data());
  TVLMNavigationInfo info;
  info.GetRecordMode = Forward ? grmNext : grmPrior;
  info.IndexID = CurrentIndexID;
  info.RecordID = StartRecordID;
  info.RecordBuffer = buffer.data();
  info.FirstPosition = FromEdge && Forward;
  info.LastPosition = FromEdge && !Forward;
  // The common case of a filtered scan, one expression and nothing else, asks the expression
  // directly (as IsRecordMatchConditions would).
  TVLMExpression* const only = Conditions.ItemCount() == 1 && StartCondNo != 0 && EndCondNo != 0 &&
                                       !Conditions[0].IsIndexCondition() &&
                                       FilterFunction == nullptr
                                   ? Conditions[0].Expression
                                   : nullptr;
  TScanStepGuard guard(FTable, CurrentIndexID);
  for (;;) {
    info.GetRecordResult = grrError;
    InternalGetRecordBufferUnderTableLock(SessionID, info);  // FindRecord holds the lock
    if (info.GetRecordResult != grrOK) return false;
    guard.Step(info.RecordID);
    info.FirstPosition = false;
    info.LastPosition = false;
    if (only != nullptr ? !only->IsEmpty() && !only->GetResult()
                        : !IsRecordMatchConditions(Conditions, StartCondNo, EndCondNo,
                                                   FilterFunction, FilterData, buffer.data()))
      continue;
    if (Bitmap != nullptr) {
      Bitmap->ShowRecord(info.RecordID);
      continue;
    }
    if (FoundRecordID != nullptr) *FoundRecordID = info.RecordID;
    return true;
  }
}

namespace {

// Walks the index range of the start (and end) condition, calling `hit` with each accepted
// record (its ID and the full record in `buffer`) until `hit` answers false. The first call
// restarts at the range's edge when `restart`, else continues after the record whose key is in
// `buffer` and whose ID is `recordID`. `wholeRange` tells that `hit` takes every record of the
// range (a bitmap's fill): a forward walk from the edge that tests and reads no record then
// takes the range's entries from the index in one go (TVLMIndex::CollectRange), when it can.
template <class OnHit>
void WalkRange(TVLMTableData& table, TVLMIndex& index, int32_t sessionID,
               TVLMScanSearchConditionArray& conditions, int32_t startCondNo, int32_t endCondNo,
               TVLMTableData::TRecordFilterFunction filterFunction, void* filterData, bool restart,
               bool forward, bool alwaysRead, uint8_t* buffer, TVLMRecordID recordID, OnHit&& hit,
               bool wholeRange = false) {
  const bool testOthers = TVLMTableSearch(table).IsRecordMatchConditionsExists(
      conditions, startCondNo, filterFunction, endCondNo);
  const TVLMScanSearchCondition* end = endCondNo == -1 ? nullptr : &conditions[endCondNo];
  TScanStepGuard guard(table, conditions[startCondNo].IndexID);
  if (wholeRange && restart && forward && !testOthers && !alwaysRead) {
    std::vector<TVLMRecordID> ids;
    if (index.CollectRange(sessionID, conditions[startCondNo], end, ids)) {
      for (const TVLMRecordID& id : ids) {
        guard.Step(id);
        if (!hit(id)) return;
      }
      return;
    }
  }
  TSearchInfoHolder search(index);
  while (index.FindRecord(sessionID, restart, forward, &conditions[startCondNo], end, buffer,
                          recordID, search.Info())) {
    restart = false;
    guard.Step(recordID);
    if (testOthers || alwaysRead) {
      TVLMNavigationInfo read;
      read.GetRecordMode = grmCurrent;
      read.RecordID = recordID;
      read.RecordBuffer = buffer;
      table.InternalGetRecordBuffer(sessionID, read);
      if (read.GetRecordResult != grrOK) continue;
      if (testOthers && !TVLMTableSearch(table).IsRecordMatchConditions(
                            conditions, startCondNo, endCondNo, filterFunction, filterData, buffer))
        continue;
    }
    if (!hit(recordID)) return;
  }
}

}  // namespace

bool TVLMTableSearch::FindRecordByScanWithConditionAndConditionIndex(
    int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
    int32_t EndCondNo, int32_t /*CurrentIndexID*/, TRecordFilterFunction FilterFunction,
    void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
    TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool /*KeepIndexOrder*/,
    bool /*FirstMatch*/) {
  TVLMIndex& index = ScanIndex(FTable, Conditions[StartCondNo].IndexID);
  TVLMRecordScratch buffer(static_cast<size_t>(FTable.GetRecordBufferSize()));
  BindExpressions(Conditions, buffer.data());
  if (!FromEdge) {
    TVLMNavigationInfo current;
    current.GetRecordMode = grmCurrent;
    current.RecordID = StartRecordID;
    current.RecordBuffer = buffer.data();
    InternalGetRecordBuffer(SessionID, current);
    if (current.GetRecordResult != grrOK) return false;
  }
  bool found = false;
  WalkRange(
      FTable, index, SessionID, Conditions, StartCondNo, EndCondNo, FilterFunction, FilterData,
      FromEdge, Forward, false, buffer.data(), StartRecordID,
      [&](const TVLMRecordID& id) {
        if (Bitmap != nullptr) {
          Bitmap->ShowRecord(id);
          return true;
        }
        found = true;
        if (FoundRecordID != nullptr) *FoundRecordID = id;
        return false;
      },
      Bitmap != nullptr);
  return found;
}

bool TVLMTableSearch::FindRecordByScanWithConditionAndWihtoutCurrentIndex(
    int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
    int32_t EndCondNo, int32_t /*CurrentIndexID*/, TRecordFilterFunction FilterFunction,
    void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
    TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder, bool FirstMatch) {
  TVLMIndex& index = ScanIndex(FTable, Conditions[StartCondNo].IndexID);
  std::vector<uint8_t> buffer(static_cast<size_t>(FTable.GetRecordBufferSize()));
  BindExpressions(Conditions, buffer.data());
  bool found = false;
  TVLMRecordID best{0, 0};
  WalkRange(
      FTable, index, SessionID, Conditions, StartCondNo, EndCondNo, FilterFunction, FilterData,
      true, Forward, false, buffer.data(), StartRecordID,
      [&](const TVLMRecordID& id) {
        if (Bitmap != nullptr) {
          Bitmap->ShowRecord(id);
          return true;
        }
        if (FirstMatch) {
          found = true;
          best = id;
          return false;
        }
        if (!FromEdge) {
          const int32_t side = FTable.CompareRecordID(id, StartRecordID);
          if (Forward ? side <= 0 : side >= 0) return true;
        }
        if (!found || (Forward ? FTable.CompareRecordID(id, best) < 0
                               : FTable.CompareRecordID(id, best) > 0)) {
          found = true;
          best = id;
        }
        return true;
      },
      Bitmap != nullptr);
  if (Bitmap != nullptr) {
    if (!KeepIndexOrder) Bitmap->Sort();
    return false;
  }
  if (found && FoundRecordID != nullptr) *FoundRecordID = best;
  return found;
}

bool TVLMTableSearch::FindRecordByScanWithConditionAndNonConditionIndex(
    int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t StartCondNo,
    int32_t EndCondNo, int32_t CurrentIndexID, TRecordFilterFunction FilterFunction,
    void* FilterData, const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
    TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap, bool KeepIndexOrder, bool FirstMatch) {
  TVLMIndex& index = ScanIndex(FTable, Conditions[StartCondNo].IndexID);
  TVLMIndex& order = ScanIndex(FTable, CurrentIndexID);
  std::vector<uint8_t> buffer(static_cast<size_t>(FTable.GetRecordBufferSize()));
  BindExpressions(Conditions, buffer.data());
  std::unique_ptr<TVLMIndexPosition> current;
  std::vector<TVLMRecordID> ids;
  std::vector<std::unique_ptr<TVLMIndexPosition>> positions;
  std::unique_ptr<TVLMIndexPosition> best;
  TVLMRecordID bestID{0, 0};
  // The position of `id` (its record in `buffer`) in the cursor's index; `code` when the index
  // has no entry for it.
  auto positionOf = [&](const TVLMRecordID& id, int32_t code) {
    std::unique_ptr<TVLMIndexPosition> position = order.CreateIndexPosition();
    try {
      order.GetIndexPosition(SessionID, id, buffer.data(), *position);
      if (!order.GetIndexPositionFound())
        throw EVLMException(code, ErrorLCannotFindRecordPositionInIndex, CurrentIndexID, id.PageNo,
                            id.PageItemNo);
    } catch (...) {
      order.FreeIndexPosition(position);
      throw;
    }
    return position;
  };
  try {
    if (!FromEdge) {
      TVLMNavigationInfo read;
      read.GetRecordMode = grmCurrent;
      read.RecordID = StartRecordID;
      read.RecordBuffer = buffer.data();
      InternalGetRecordBuffer(SessionID, read);
      if (read.GetRecordResult != grrOK)
        throw EVLMException(10387, ErrorLCannotFindRecordPositionInIndex, CurrentIndexID,
                            StartRecordID.PageNo, StartRecordID.PageItemNo);
      current = positionOf(StartRecordID, 10386);
    }
    WalkRange(FTable, index, SessionID, Conditions, StartCondNo, EndCondNo, FilterFunction,
              FilterData, true, Forward, true, buffer.data(), StartRecordID,
              [&](const TVLMRecordID& id) {
                if (Bitmap != nullptr) {
                  std::unique_ptr<TVLMIndexPosition> position = positionOf(id, 10414);
                  ids.push_back(id);
                  positions.push_back(std::move(position));
                  return true;
                }
                std::unique_ptr<TVLMIndexPosition> position = positionOf(id, 10415);
                if (current != nullptr) {
                  const int32_t side = order.CompareRecordPositionsInIndex(*position, *current);
                  if (Forward ? side <= 0 : side >= 0) {
                    order.FreeIndexPosition(position);
                    return true;
                  }
                }
                if (FirstMatch || best == nullptr ||
                    (Forward ? order.CompareRecordPositionsInIndex(*position, *best) < 0
                             : order.CompareRecordPositionsInIndex(*position, *best) > 0)) {
                  if (best != nullptr) order.FreeIndexPosition(best);
                  best = std::move(position);
                  bestID = id;
                } else {
                  order.FreeIndexPosition(position);
                }
                return !FirstMatch;
              });
    if (Bitmap != nullptr) {
      if (!KeepIndexOrder) SortRecordIDByIndex(ids, positions, CurrentIndexID);
      for (const TVLMRecordID& id : ids) Bitmap->ShowRecord(id);
    }
  } catch (...) {
    for (auto& p : positions) order.FreeIndexPosition(p);
    if (best != nullptr) order.FreeIndexPosition(best);
    if (current != nullptr) order.FreeIndexPosition(current);
    throw;
  }
  for (auto& p : positions) order.FreeIndexPosition(p);
  if (current != nullptr) order.FreeIndexPosition(current);
  if (Bitmap != nullptr) return false;
  const bool found = best != nullptr;
  if (found) {
    order.FreeIndexPosition(best);
    if (FoundRecordID != nullptr) *FoundRecordID = bestID;
  }
  return found;
}

void TVLMTableSearch::SortRecordIDByIndex(
    std::vector<TVLMRecordID>& RecordIDs,
    std::vector<std::unique_ptr<TVLMIndexPosition>>& Positions, int32_t IndexID) {
  if (RecordIDs.size() != Positions.size())
    throw EVLMException(11330, ErrorLErrorSoringRecordsByID, static_cast<int32_t>(Positions.size()),
                        0, 0, 0, static_cast<int32_t>(RecordIDs.size()));
  if (RecordIDs.size() < 2) return;
  TVLMIndex& index = ScanIndex(FTable, IndexID);
  // Quick sort over [lo, hi]: the pivot is the middle element's position; a swap exchanges the
  // record IDs and the positions together.
  struct Sorter {
    TVLMIndex& index;
    std::vector<TVLMRecordID>& ids;
    std::vector<std::unique_ptr<TVLMIndexPosition>>& positions;
    void Run(int64_t lo, int64_t hi) {
      while (lo < hi) {
        TVLMIndexPosition* pivot = positions[static_cast<size_t>((lo + hi) / 2)].get();
        int64_t i = lo;
        int64_t j = hi;
        while (i <= j) {
          while (index.CompareRecordPositionsInIndex(*positions[static_cast<size_t>(i)], *pivot) <
                 0)
            ++i;
          while (index.CompareRecordPositionsInIndex(*positions[static_cast<size_t>(j)], *pivot) >
                 0)
            --j;
          if (i <= j) {
            if (i != j) {
              // The pivot object moves with its slot; keep pointing at the same object.
              std::swap(ids[static_cast<size_t>(i)], ids[static_cast<size_t>(j)]);
              std::swap(positions[static_cast<size_t>(i)], positions[static_cast<size_t>(j)]);
            }
            ++i;
            --j;
          }
        }
        // Recurse into the smaller part, loop over the larger (bounded stack depth).
        if (j - lo < hi - i) {
          Run(lo, j);
          lo = i;
        } else {
          Run(i, hi);
          hi = j;
        }
      }
    }
  } sorter{index, RecordIDs, Positions};
  sorter.Run(0, static_cast<int64_t>(RecordIDs.size()) - 1);
}

// ---- Cursor moves -----------------------------------------------------------------------------

TVLMGetRecordResult TVLMTableSearch::InternalFindOrGetRecordBuffer(TVLMCursor* Cursor,
                                                                   TVLMGetRecordMode Mode,
                                                                   TVLMRecordBitmap* /*Bitmap*/) {
  const int32_t session = SessionOf(Cursor, FTable.SessionID);
  if (Mode != grmCurrent && Cursor->IsViewRestricted()) {
    TVLMRecordID found{0, 0};
    const bool fromEdge = Cursor->FBOF || Cursor->FEOF;
    if (!FTable.FindRecord(Cursor, nullptr, nullptr, fromEdge, Mode == grmNext, &found, nullptr,
                           false, false)) {
      // Nothing beyond: the cursor stands at that edge.
      if (Mode == grmNext)
        Cursor->InternalLast();
      else
        Cursor->InternalFirst();
      return Mode == grmNext ? grrEOF : grrBOF;
    }
    TVLMNavigationInfo read;
    read.GetRecordMode = grmCurrent;
    read.RecordID = found;
    read.RecordBuffer = Cursor->FCurrentRecordBuffer;
    InternalGetRecordBuffer(session, read);
    if (read.GetRecordResult == grrOK) {
      Cursor->SetPosition(false, false, found);
    }
    return read.GetRecordResult;
  }
  TVLMNavigationInfo info = CursorMove(Cursor, Mode);
  InternalGetRecordBuffer(session, info);
  return TakeCursorMove(Cursor, info);
}

bool TVLMTableSearch::FillsWithoutCondition(TVLMCursor* Cursor) {
  TVLMScanSearchConditionArray conditions;
  // Declared after the list: destroyed first, it hands back whatever is still lent.
  TVLMExtractedConditions extracted;
  PrepareConditions(Cursor, conditions, nullptr, nullptr, true);
  if (const TVLMIndexDefs* defs = FTable.GetIndexDefs(); defs != nullptr)
    conditions.ExtractConditionsFromExpressions(*defs, extracted);
  const bool lent = extracted.Count() > 0;
  conditions.ReturnConditionsToExpressions(extracted);
  return !lent;
}

bool TVLMTableSearch::FilteredWalkStep(TVLMCursor* Cursor, TVLMGetRecordMode Mode,
                                       TVLMGetRecordResult& Result) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || !state->FilteredWalk || state->RecordBitmap == nullptr ||
      state->RecordBitmap->Active() || (Mode != grmNext && Mode != grmCurrent) ||
      Cursor->FSQLFilter == nullptr || Cursor->FFirstFilter != nullptr ||
      Cursor->FSecondFilter != nullptr || state->FilterFunction != nullptr ||
      Cursor->IsRangeApplied() || Cursor->IsDistinctApplied() || Cursor->IsIndexApplied() ||
      FTable.FRecordManager == nullptr || Cursor->FCurrentRecordBuffer == nullptr)
    return false;
  TVLMExpression* const filter = Cursor->FSQLFilter.get();
  std::vector<uint8_t>& record = state->FilteredWalkRecord;
  if (Mode == grmNext && Cursor->FBOF) {
    state->FilteredWalkFilter = nullptr;
    if (!FillsWithoutCondition(Cursor)) return false;
    state->FilteredWalkFilter = filter;
    const auto size = static_cast<size_t>(FTable.GetRecordBufferSize());
    if (record.size() != size) record.assign(size, 0);
    state->FilteredWalkBindings = 0;  // bound again below
  } else if (state->FilteredWalkFilter != filter || record.empty()) {
    return false;
  }
  const int32_t session = SessionOf(Cursor, FTable.SessionID);
  if (Mode == grmCurrent) {
    // The bitmap answers for a record it lists, which the walk stands on; anything else goes
    // through it.
    if (Cursor->FBOF || Cursor->FEOF) return false;
    TVLMNavigationInfo info = CursorMove(Cursor, grmCurrent);
    InternalGetRecordBufferUnderTableLock(session, info);
    if (info.GetRecordResult != grrOK || !FTable.IsRecordVisible(Cursor)) return false;
    Result = grrOK;
    return true;
  }
  if (Cursor->FEOF) {
    Cursor->InternalLast();
    Result = grrEOF;
    return true;
  }
  // The fill's walk, one visible record at a time: storage order from where the cursor
  // stands, each record read into the walk's own buffer, to which the filter stays bound (a
  // binding costs more than a test), and the filter tested there; a read that answers anything
  // but a record ends the walk, as it ends the fill. The visible record's bytes then go to the
  // cursor's buffer: those of the record manager's record (the bytes of a NULL field are no
  // part of a record; the rest of the buffer is its reader's).
  if (state->FilteredWalkBindings == 0 || state->FilteredWalkBindings != gFilterBindings) {
    filter->AssignCursorBuffer(record.data());
    state->FilteredWalkBindings = ++gFilterBindings;
  }
  TVLMNavigationInfo info = CursorMove(Cursor, grmNext);
  info.RecordBuffer = record.data();
  // The bound on a runaway walk counts the records passed over (made at the first).
  std::optional<TScanStepGuard> guard;
  for (;;) {
    info.GetRecordResult = grrError;
    InternalGetRecordBufferUnderTableLock(session, info);
    if (info.GetRecordResult != grrOK) {
      Cursor->InternalLast();
      Result = grrEOF;
      return true;
    }
    info.FirstPosition = false;
    info.LastPosition = false;
    if (filter->IsEmpty() || filter->GetResult()) break;
    if (!guard) guard.emplace(FTable, -1);
    guard->Step(info.RecordID);
  }
  const int32_t recordSize = FTable.FRecordManager->RecordSize();
  std::memcpy(Cursor->FCurrentRecordBuffer, record.data(),
              static_cast<size_t>(std::min(recordSize, Cursor->FBookmarkOffset > 0
                                                            ? Cursor->FBookmarkOffset
                                                            : recordSize)));
  Cursor->SetPosition(false, false, info.RecordID);
  Result = grrOK;
  return true;
}

void TVLMTableSearch::NoteFiltersBound() { ++gFilterBindings; }

bool VLMSetFilteredWalk(TVLMCursor* Cursor, bool On) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr) return false;
  state->FilteredWalk = On;
  state->FilteredWalkFilter = nullptr;
  state->FilteredWalkBindings = 0;
  if (!On) std::vector<uint8_t>().swap(state->FilteredWalkRecord);
  return true;
}

int64_t VLMVisibleRecordsUpTo(TVLMCursor* Cursor, int64_t Limit) {
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || !state->FilteredWalk || state->RecordBitmap == nullptr ||
      state->RecordBitmap->Active() || !Cursor->IsViewRestricted())
    return std::min(Cursor->GetRecordCount(), Limit);
  if (Limit <= 0) return Limit;
  uint8_t* const own = Cursor->FCurrentRecordBuffer;
  uint8_t* scratch = Cursor->AllocateRecordBuffer();
  TVLMSavedPosition position = Cursor->SavedPosition();
  const auto putBack = [&] {
    Cursor->FCurrentRecordBuffer = own;
    Cursor->FreeRecordBuffer(scratch);
    position.Restore();
  };
  int64_t count = 0;
  try {
    Cursor->FCurrentRecordBuffer = scratch;
    Cursor->InternalFirst();
    while (count < Limit && Cursor->GetRecordBuffer(grmNext) == grrOK) ++count;
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
  // The reads noted the scratch buffer's record as the cursor's: its own is read again.
  if (own != nullptr && !Cursor->FBOF && !Cursor->FEOF) Cursor->GetRecordBuffer(grmCurrent);
  return count;
}

bool TVLMTableSearch::StepWithoutKey(TVLMCursor* Cursor, TVLMGetRecordMode Mode,
                                     int32_t SessionID, TVLMGetRecordResult& Result,
                                     bool ReadRecord) {
  if (Mode == grmCurrent || Cursor->FBOF || Cursor->FEOF || Cursor->FCurrentIndexID == -1 ||
      Cursor->IsViewRestricted() || FTable.FRecordManager == nullptr ||
      Cursor->FCurrentRecordBuffer == nullptr)
    return false;
  if (FTable.FIndexManager == nullptr) return false;
  TVLMIndex* index = FTable.FIndexManager->OpenIndex(Cursor->FCurrentIndexID);
  if (index == nullptr) return false;
  TVLMNavigationInfo info = CursorMove(Cursor, Mode);
  info.SessionID = SessionID;
  if (!ReadRecord) info.RecordBuffer = nullptr;
  if (!index->StepWithoutKey(info.SessionID, info)) return false;
  if (info.GetRecordResult == grrOK) {
    // The view is not restricted (above): the record reached is the cursor's.
    Cursor->SetPosition(false, false, info.RecordID);
    Result = grrOK;
    return true;
  }
  Result = TakeCursorMove(Cursor, info);
  return true;
}

TVLMNavigationInfo TVLMTableSearch::CursorMove(const TVLMCursor* Cursor, TVLMGetRecordMode Mode) {
  TVLMNavigationInfo info;
  info.GetRecordMode = Mode;
  info.IndexID = Cursor->FCurrentIndexID;
  info.RecordID = Cursor->FCurrentRecordID;
  info.RecordBuffer = Cursor->FCurrentRecordBuffer;
  info.FirstPosition = Cursor->FBOF;
  info.LastPosition = Cursor->FEOF;
  return info;
}

TVLMGetRecordResult TVLMTableSearch::PlaceCursor(TVLMCursor* Cursor,
                                                 const TVLMNavigationInfo& Info) {
  switch (Info.GetRecordResult) {
    case grrOK:
      Cursor->SetPosition(false, false, Info.RecordID);
      break;
    case grrBOF:
      Cursor->InternalFirst();
      break;
    case grrEOF:
      Cursor->InternalLast();
      break;
    default:
      break;
  }
  return Info.GetRecordResult;
}

TVLMGetRecordResult TVLMTableSearch::TakeCursorMove(TVLMCursor* Cursor,
                                                    const TVLMNavigationInfo& Info) {
  const TVLMGetRecordResult result = PlaceCursor(Cursor, Info);
  if (result == grrOK && Cursor->IsViewRestricted() && !FTable.IsRecordVisible(Cursor))
    return grrError;
  return result;
}

TVLMGetRecordResult TVLMTableData::GetRecordBuffer(TVLMCursor* Cursor, TVLMGetRecordMode Mode) {
  TVLMTableDataLock lock(*this);
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  struct TReadScope {
    TVLMTableData& table;
    TVLMCursor* cursor;
    TVLMCursorSearchState* state;
    uint8_t* distinctKey = nullptr;
    ~TReadScope() {
      if (state != nullptr) state->DistinctKeyRecordBuffer = nullptr;
      if (distinctKey != nullptr) cursor->FreeRecordBuffer(distinctKey);
      if (table.RecordManager() != nullptr) table.RecordManager()->ReadOption = 0;
    }
  } scope{*this, Cursor, state};
  if (FRecordManager != nullptr)
    FRecordManager->ReadOption = state == nullptr ? 0 : state->ReadOption;
  SessionID = SessionOf(Cursor, SessionID);
  // A step from a record the index remembers: the table holds that record, so it is not
  // counted first.
  if (RecordsChangeWithIndexPages()) {
    TVLMGetRecordResult result = grrError;
    if (TVLMTableSearch(*this).StepWithoutKey(Cursor, Mode, SessionID, result)) return result;
  }
  if (IsEmptyUnderTableLock()) return grrEOF;
  const int32_t session = SessionID;
  if (Cursor->IsDistinctApplied() && Mode != grmCurrent && !Cursor->FBOF && !Cursor->FEOF &&
      state != nullptr) {
    scope.distinctKey = Cursor->AllocateRecordBuffer();
    TVLMNavigationInfo read;
    read.GetRecordMode = grmCurrent;
    read.RecordID = Cursor->FCurrentRecordID;
    read.RecordBuffer = scope.distinctKey;
    InternalGetRecordBuffer(session, read);
    if (read.GetRecordResult != grrOK) return grrError;
    state->DistinctKeyRecordBuffer = scope.distinctKey;
  }
  TVLMRecordBitmap* bitmap = state == nullptr ? nullptr : state->RecordBitmap;
  if (!Cursor->IsViewRestricted() || bitmap == nullptr)
    return TVLMTableSearch(*this).InternalFindOrGetRecordBuffer(Cursor, Mode, nullptr);
  if (!bitmap->Active() && state->FilteredWalk) {
    TVLMGetRecordResult result = grrError;
    if (TVLMTableSearch(*this).FilteredWalkStep(Cursor, Mode, result)) return result;
  }
  if (!bitmap->Active()) BuildCursorRecordBitmap(Cursor);
  if (bitmap->ShowOnDemand()) {
    // Every record is visible: move through the whole table in the cursor's order and list
    // each record reached.
    const TVLMGetRecordResult result =
        TVLMTableSearch(*this).InternalFindOrGetRecordBuffer(Cursor, Mode, nullptr);
    if (result == grrOK) bitmap->IsRecordVisible(Cursor->FCurrentRecordID);
    return result;
  }
  TVLMNavigationInfo info;
  info.GetRecordMode = Mode;
  info.RecordID = Cursor->FCurrentRecordID;
  info.FirstPosition = Cursor->FBOF;
  info.LastPosition = Cursor->FEOF;
  bitmap->GetRecord(info);
  switch (info.GetRecordResult) {
    case grrOK: {
      TVLMNavigationInfo read;
      read.GetRecordMode = grmCurrent;
      read.RecordID = info.RecordID;
      read.RecordBuffer = Cursor->FCurrentRecordBuffer;
      TVLMTableSearch(*this).InternalGetRecordBufferUnderTableLock(session, read);
      if (read.GetRecordResult != grrOK) return read.GetRecordResult;
      Cursor->SetPosition(false, false, info.RecordID);
      return grrOK;
    }
    case grrBOF:
      Cursor->InternalFirst();
      return grrBOF;
    case grrEOF:
      Cursor->InternalLast();
      return grrEOF;
    default:
      return info.GetRecordResult;
  }
}

bool TVLMTableSearch::Locate(TVLMCursor* Cursor, TVLMExpression* Expression) {
  if (Expression == nullptr) throw EVLMException(11375, ErrorLNilPointer);
  TVLMTableDataLock lock(FTable);
  const TVLMSavedPosition saved(*Cursor);
  TVLMRecordID found{0, 0};
  if (FTable.FindRecord(Cursor, Expression, nullptr, true, true, &found, nullptr, false, false)) {
    Cursor->SetPosition(false, false, found);
    TVLMNavigationInfo read;
    read.GetRecordMode = grmCurrent;
    read.RecordID = found;
    read.RecordBuffer = Cursor->FCurrentRecordBuffer;
    InternalGetRecordBuffer(SessionOf(Cursor, FTable.SessionID), read);
    if (read.GetRecordResult == grrOK) return true;
  }
  saved.Restore();
  return false;
}

bool TVLMTableSearch::FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition) {
  TVLMTableDataLock lock(FTable);
  const TVLMSavedPosition saved(*Cursor);
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  TVLMScanSearchCondition condition;
  condition.SearchCondition = SearchCondition;
  condition.KeyRecordBuffer = state == nullptr ? nullptr : state->KeyRecordBuffer;
  condition.FieldCount = state == nullptr ? 0 : state->KeyFieldCount;
  condition.IndexID = Cursor->FCurrentIndexID;
  TVLMRecordID found{0, 0};
  if (condition.KeyRecordBuffer != nullptr && condition.IndexID != -1 &&
      FTable.FindRecord(Cursor, nullptr, &condition, true, true, &found, nullptr, false, false)) {
    Cursor->SetPosition(false, false, found);
    return true;
  }
  saved.Restore();
  return false;
}

// ---- Bitmap upkeep ----------------------------------------------------------------------------

void TVLMTableSearch::ShowRecord(TVLMCursor* Cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr) return;
  TVLMTableDataLock lock(FTable);
  TVLMRecordBitmap& bitmap = *state->RecordBitmap;
  const int32_t session = SessionOf(Cursor, FTable.SessionID);
  const size_t size = static_cast<size_t>(FTable.GetRecordBufferSize());
  std::vector<uint8_t> saved(Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordBuffer + size);
  const TVLMRecordID current = Cursor->FCurrentRecordID;
  TVLMNavigationInfo info;
  info.GetRecordMode = grmPrior;
  info.IndexID = Cursor->FCurrentIndexID;
  info.RecordID = current;
  info.RecordBuffer = Cursor->FCurrentRecordBuffer;
  bool found = false;
  try {
    TScanStepGuard guard(FTable, Cursor->FCurrentIndexID, kRunawayShowCode);
    for (;;) {
      InternalGetRecordBuffer(session, info);
      if (info.GetRecordResult != grrOK) break;
      guard.Step(info.RecordID);
      if (bitmap.GetRecNoByRecordID(info.RecordID) != -1) {
        found = true;
        break;
      }
    }
    bitmap.InsertVisibleRecord(current, info.RecordID, !found, false);
  } catch (...) {
    std::memcpy(Cursor->FCurrentRecordBuffer, saved.data(), size);
    throw;
  }
  std::memcpy(Cursor->FCurrentRecordBuffer, saved.data(), size);
}

void TVLMTableSearch::UpdateRecordBitmapAfterInsertRecord(TVLMCursor* Cursor,
                                                          const void* SavedPosition) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr || !state->RecordBitmap->Active()) return;
  TVLMTableDataLock lock(FTable);
  if (!FTable.IsRecordVisible(Cursor)) {
    // The new record lies outside the view: the cursor goes back where it was. Standing on a
    // record, it reads that record again. Before the first or after the last record, its
    // buffer still holds the new record, so the record ID stays the new record's: the caller
    // stores it as the buffer's bookmark, and a later edit of that buffer must reach the new
    // record, not the one the cursor stood on before.
    const TVLMRecordID inserted = Cursor->FCurrentRecordID;
    if (SavedPosition != nullptr) Cursor->RestorePosition(SavedPosition);
    if (Cursor->FBOF || Cursor->FEOF) {
      Cursor->FCurrentRecordID = inserted;
    } else {
      TVLMNavigationInfo read;
      read.GetRecordMode = grmCurrent;
      read.RecordID = Cursor->FCurrentRecordID;
      read.RecordBuffer = Cursor->FCurrentRecordBuffer;
      InternalGetRecordBuffer(SessionOf(Cursor, FTable.SessionID), read);
    }
    return;
  }
  TVLMRecordBitmap& bitmap = *state->RecordBitmap;
  if (bitmap.ShowOnDemand()) {
    bitmap.IsRecordVisible(Cursor->FCurrentRecordID);
  } else if (!Cursor->IsIndexApplied() && FTable.NewRecordsComeLast()) {
    bitmap.InsertVisibleRecord(Cursor->FCurrentRecordID, Cursor->FCurrentRecordID, false, true);
  } else {
    ShowRecord(Cursor);
  }
}

void TVLMTableSearch::UpdateRecordBitmapAfterUpdateRecord(TVLMCursor* Cursor) {
  TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state == nullptr || state->RecordBitmap == nullptr || !state->RecordBitmap->Active()) return;
  TVLMTableDataLock lock(FTable);
  TVLMRecordBitmap& bitmap = *state->RecordBitmap;
  const TVLMRecordID record = Cursor->FCurrentRecordID;
  if (FTable.IsRecordVisible(Cursor)) {
    if (!Cursor->IsIndexApplied()) return;
    TVLMIndex& index = ScanIndex(FTable, Cursor->FCurrentIndexID);
    if (state->OldRecordBuffer != nullptr &&
        index.CompareRecordBuffersByIndex(
            state->OldRecordBuffer, Cursor->FCurrentRecordBuffer,
            index.IndexDef() == nullptr ? 0 : index.IndexDef()->GetColumnCount()) == 0)
      return;
    if (bitmap.GetRecNoByRecordID(record) != -1) bitmap.HideRecord(record);
    ShowRecord(Cursor);
    return;
  }
  // No longer visible: the cursor moves on to the next record, else the prior one.
  if (FTable.GetRecordBuffer(Cursor, grmNext) != grrOK) {
    Cursor->SetPosition(false, false, record);
    FTable.GetRecordBuffer(Cursor, grmPrior);
  }
  if (bitmap.GetRecNoByRecordID(record) != -1) bitmap.HideRecord(record);
}

// ---- The table data's search operations --------------------------------------------------------

bool TVLMTableData::Locate(TVLMCursor* Cursor, TVLMExpression* Expression) {
  return TVLMTableSearch(*this).Locate(Cursor, Expression);
}

bool TVLMTableData::FindKey(TVLMCursor* Cursor, TVLMSearchCondition SearchCondition) {
  return TVLMTableSearch(*this).FindKey(Cursor, SearchCondition);
}

void TVLMTableData::InternalGetRecordBuffer(int32_t SessionID, TVLMNavigationInfo& NavigationInfo) {
  TVLMTableSearch(*this).InternalGetRecordBuffer(SessionID, NavigationInfo);
}

void TVLMTableData::UpdateRecordBitmapAfterInsertRecord(TVLMCursor* Cursor,
                                                        const void* SavedPosition) {
  TVLMTableSearch(*this).UpdateRecordBitmapAfterInsertRecord(Cursor, SavedPosition);
}

void TVLMTableData::UpdateRecordBitmapAfterUpdateRecord(TVLMCursor* Cursor) {
  TVLMTableSearch(*this).UpdateRecordBitmapAfterUpdateRecord(Cursor);
}

void TVLMTableData::ShowRecord(TVLMCursor* Cursor) {
  TVLMTableSearch(*this).ShowRecord(Cursor);
}

void TVLMTableData::OptimizeSearchConditions(TVLMScanSearchConditionArray& Conditions,
                                             bool& NoRecords) {
  TVLMTableSearch(*this).OptimizeSearchConditions(Conditions, NoRecords);
}

void TVLMTableData::MergeAndCheckSearchConditionsCompatibility(TVLMScanSearchCondition& First,
                                                               TVLMScanSearchCondition& Second,
                                                               bool& Incompatible, bool& Merged) {
  TVLMTableSearch(*this).MergeAndCheckSearchConditionsCompatibility(First, Second, Incompatible,
                                                                    Merged);
}

bool TVLMTableData::IsEqualConditions(const TVLMScanSearchCondition& First,
                                      const TVLMScanSearchCondition& Second) {
  return TVLMTableSearch(*this).IsEqualConditions(First, Second);
}

void TVLMTableData::RemoveDuplicateConditions(TVLMScanSearchConditionArray& Conditions) {
  TVLMTableSearch(*this).RemoveDuplicateConditions(Conditions);
}

bool TVLMTableData::IsIndexUnique(int32_t IndexID) {
  return TVLMTableSearch(*this).IsIndexUnique(IndexID);
}

void TVLMTableData::ChooseScanConditions(int32_t SessionID,
                                         TVLMScanSearchConditionArray& Conditions,
                                         int32_t CurrentIndexID, const TVLMRecordID& StartRecordID,
                                         bool Forward, int32_t& StartCondNo, int32_t& EndCondNo) {
  TVLMTableSearch(*this).ChooseScanConditions(SessionID, Conditions, CurrentIndexID, StartRecordID,
                                              Forward, StartCondNo, EndCondNo);
}

bool TVLMTableData::ChooseScanConditionsWithMinRangeRecordCount(
    int32_t SessionID, TVLMScanSearchConditionArray& Conditions, int32_t CurrentIndexID,
    const TVLMRecordID& StartRecordID, int32_t& StartCondNo, int32_t& EndCondNo) {
  return TVLMTableSearch(*this).ChooseScanConditionsWithMinRangeRecordCount(
      SessionID, Conditions, CurrentIndexID, StartRecordID, StartCondNo, EndCondNo);
}

bool TVLMTableData::FindRecordByScan(int32_t SessionID, TVLMScanSearchConditionArray& Conditions,
                                     int32_t StartCondNo, int32_t EndCondNo, int32_t CurrentIndexID,
                                     TRecordFilterFunction FilterFunction, void* FilterData,
                                     const TVLMRecordID& StartRecordID, bool FromEdge, bool Forward,
                                     TVLMRecordID* FoundRecordID, TVLMRecordBitmap* Bitmap,
                                     bool KeepIndexOrder, bool FirstMatch) {
  TVLMTableDataLock lock(*this);  // the scan reads under the table's lock
  return TVLMTableSearch(*this).FindRecordByScan(
      SessionID, Conditions, StartCondNo, EndCondNo, CurrentIndexID, FilterFunction, FilterData,
      StartRecordID, FromEdge, Forward, FoundRecordID, Bitmap, KeepIndexOrder, FirstMatch);
}

void TVLMTableData::SortRecordIDByIndex(std::vector<TVLMRecordID>& RecordIDs,
                                        std::vector<std::unique_ptr<TVLMIndexPosition>>& Positions,
                                        int32_t IndexID) {
  TVLMTableSearch(*this).SortRecordIDByIndex(RecordIDs, Positions, IndexID);
}
