// TVLMDataSet: filters by text and by handler, FindRecord, Locate and Lookup (see
// VLMDataSet.h).
#include <exception>
#include <string>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDataSet.h"
#include "engine/core/VLMScan.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

// Switches the cursor's filtering between a text expression the cursor parses and a per-record
// handler it calls back through its search state. It keeps the cursor in step when Filtered, the
// filter text or options, or OnFilterRecord change on an open dataset, and it searches with
// FindRecord, Locate and Lookup. ActivateFiltersWith and DeactivateFilters both end by disabling
// the cursor's record bitmap. FindRecord turns filters on only for its own fetch, and LocateRecord
// lends the cursor a scratch buffer; both undo their change on success and on exception.
bool TVLMDataSet::CursorRecordFilter(const uint8_t* RecordBuffer, void* DataSet) {
  // DataSet is the pointer ActivateFiltersWith stored as FilterData next to this callback.
  auto* self = static_cast<TVLMDataSet*>(DataSet);
  // The handler reads the record through the fields, in dsFilter; it does not write it.
  return self->FilterRecord(const_cast<uint8_t*>(RecordBuffer));
}

void TVLMDataSet::ActivateFiltersWith(const std::string& Text, TFilterOptions Options,
                                      bool Handler) {
  if (FHandle == nullptr)
    throw EVLMException(kVLMCodeActivateFiltersNoCursor, ErrorLNilPointer);
  // An empty text removes the text filter, but a handler is still registered below, so a handler
  // alone can filter. The options map as, for example, {foCaseInsensitive} giving case-insensitive
  // true and partial true.
  if (!Text.empty())
    FHandle->ActivateFilters(Text, Options.Contains(foCaseInsensitive),
                             !Options.Contains(foNoPartialCompare));
  else
    FHandle->DeactivateFilters();
  // Without a search state only the text filter applies, and FRecordFilterApplied is left
  // unchanged.
  if (TVLMCursorSearchState* state = VLMCursorSearchState(FHandle.get())) {
    // The function, its data and the applied flag are set together, so the callback never runs
    // without its dataset.
    state->FilterFunction = Handler ? &TVLMDataSet::CursorRecordFilter : nullptr;
    state->FilterData = Handler ? this : nullptr;
    FHandle->FRecordFilterApplied = Handler;
  }
  FHandle->DisableRecordBitmap();
}

void TVLMDataSet::ActivateFilters() {
  // The handler is registered only when OnFilterRecord is assigned.
  ActivateFiltersWith(Filter(), FilterOptions(), OnFilterRecord() != nullptr);
}

void TVLMDataSet::DeactivateFilters() {
  if (FHandle == nullptr)
    throw EVLMException(kVLMCodeDeactivateFiltersNoCursor, ErrorLNilPointer);
  FHandle->DeactivateFilters();
  // This mirrors ActivateFiltersWith: the handler registration is cleared together with the flag.
  if (TVLMCursorSearchState* state = VLMCursorSearchState(FHandle.get())) {
    state->FilterFunction = nullptr;
    state->FilterData = nullptr;
    FHandle->FRecordFilterApplied = false;
  }
  FHandle->DisableRecordBitmap();
}

void TVLMDataSet::SetFiltered(bool Value) {
  // While inactive, only the property is stored and the cursor is not touched.
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetFilteredNoCursor, ErrorLNilPointer);
  // An unchanged value returns here, so the filters are not rebuilt.
  if (Value == Filtered()) return;
  if (Value)
    ActivateFilters();
  else
    DeactivateFilters();
  TDataSet::SetFiltered(Value);  // the property, then the first record
}

void TVLMDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
  if (Active()) {
    CheckBrowseMode();
    if (FHandle == nullptr) throw EVLMException(kVLMCodeSetFilterDataNoCursor, ErrorLNilPointer);
    const bool changed = Text != Filter() || Options != FilterOptions();
    // A text the parser refuses leaves the properties as they were.
    if (Filtered() && changed) ActivateFiltersWith(Text, Options, OnFilterRecord() != nullptr);
  }
  TDataSet::SetFilterData(Text, Options);
}

void TVLMDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  CheckBrowseMode();
  if (FHandle == nullptr)
    throw EVLMException(kVLMCodeSetOnFilterRecordNoCursor, ErrorLNilPointer);
  // Only a change between having a handler and having none touches the cursor; swapping one
  // handler for another leaves it as it is.
  const bool had = OnFilterRecord() != nullptr;
  const bool has = Value != nullptr;
  if (had != has) {
    if (Filtered())
      ActivateFiltersWith(Filter(), FilterOptions(), has);
    else
      DeactivateFilters();
  }
  TDataSet::SetOnFilterRecord(std::move(Value));  // the property; Filtered: the first record
}

bool TVLMDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Found stays false on every path except a successful fetch.
  SetFound(false);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeFindRecordNoCursor, ErrorLNilPointer);
  // The cursor is moved to the window's record, so a search without Restart continues from there.
  if (ActiveBuffer() != nullptr && !IsEmpty()) InternalSetToRecord(ActiveBuffer());
  FCurrentRecordReady = false;
  FCursorPositioned = false;
  // With the dataset unfiltered, the filters apply only to this search.
  const bool temporary = !Filtered();
  if (temporary) ActivateFilters();
  TGetResult result = grError;
  try {
    // The fetch writes into a scratch buffer; the window is reloaded only on success by Resync.
    TRecordBuffer scratch = TempBuffer();
    if (GoForward) {
      if (Restart) InternalFirst();
      result = GetRecord(scratch, gmNext, false);
    } else {
      if (Restart) InternalLast();
      result = GetRecord(scratch, gmPrior, false);
    }
  } catch (...) {
    // Filters are removed before rethrowing; an error from that is swallowed so the search's own
    // error propagates.
    if (temporary) {
      try {
        DeactivateFilters();
      } catch (...) {
      }
    }
    throw;
  }
  if (temporary) DeactivateFilters();
  if (result == grOK) {
    // This reloads the window around the found record.
    Resync(TResyncMode{rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
  }
  return Found();
}

bool TVLMDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                               TLocateOptions Options) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeLocateRecordNoCursor, ErrorLNilPointer);
  CheckBrowseMode();
  FCurrentRecordReady = false;
  FCursorPositioned = false;
  // The cursor writes the matched record into the scratch buffer; its previous buffer is restored
  // on both paths.
  TRecordBuffer scratch = TempBuffer();
  uint8_t* previous = FHandle->FCurrentRecordBuffer;
  FHandle->FCurrentRecordBuffer = scratch;
  bool found = false;
  try {
    // The cursor hands the options to the expression parser: case-insensitive, then partial.
    found = FHandle->Locate(KeyFields, KeyValues, Options.Contains(loCaseInsensitive),
                            Options.Contains(loPartialKey));
  } catch (...) {
    FHandle->FCurrentRecordBuffer = previous;
    throw;
  }
  FHandle->FCurrentRecordBuffer = previous;
  return found;
}

bool TVLMDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues,
                         TLocateOptions Options) {
  CheckBrowseMode();
  const bool found = LocateRecord(KeyFields, KeyValues, Options);
  if (found) {
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TVLMDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                            const std::string& ResultFields) {
  // The window's current record is where the cursor goes back to afterwards.
  const bool wasPositioned = ActiveBuffer() != nullptr && !IsEmpty();
  // Null is returned when no record matches.
  Variant result = Variant::Null();
  // Default options give a case-sensitive, whole-key match.
  if (LocateRecord(KeyFields, KeyValues, TLocateOptions{})) {
    // The values are read from the scratch buffer LocateRecord filled.
    result = FieldValuesIn(TempBuffer(), ResultFields);
  }
  // Lookup moved the cursor without a resync, so the cursor goes back to the window's record.
  if (wasPositioned) InternalSetToRecord(ActiveBuffer());
  return result;
}
