// The local cursor's views (filters, ranges, projection, Locate and FindKey), its BLOB streams
// and its table locks.
#include <utility>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

// Error codes passed to EVLMException below. InternalReadBLOB uses the create pair, and both close
// methods use the close pair.
constexpr int32_t kCodeDistinct = 11393;
constexpr int32_t kCodeListsLength = 10321;
constexpr int32_t kCodeNoProjectionFields = 10322;
constexpr int32_t kCodeProjectionField = 10323;
constexpr int32_t kCodeCreateBadField = 10110;
constexpr int32_t kCodeCreateNoList = 10113;
constexpr int32_t kCodeCloseBadField = 10118;
constexpr int32_t kCodeCloseNoList = 10119;

}  // namespace

// ---- Views --------------------------------------------------------------------------------

void TVLMLocalCursor::DisableRecordBitmap() {
  // Each view change below ends here. A cursor without a record bitmap is skipped.
  if (FRecordBitmap) FRecordBitmap->SetActive(false);
}

void TVLMLocalCursor::ApplyDistinct(const std::vector<std::string>&,
                                    const std::vector<std::string>&,
                                    const std::vector<std::string>&) {
  // The local cursor has no distinct views. Every call raises kCodeDistinct, whatever the three
  // lists hold.
  throw EVLMException(kCodeDistinct, ErrorLOperationIsNotSupported);
}

void TVLMLocalCursor::ApplyProjection(const std::vector<std::string>& FieldNames,
                                      const std::vector<std::string>& AliasNames) {
  // The lists pair up by index: FieldNames[i] is shown under AliasNames[i]. For example, 3 names
  // and 2 aliases raise kCodeListsLength with 3 and 2.
  if (FieldNames.size() != AliasNames.size())
    throw EVLMException(kCodeListsLength, ErrorLDifferentListsLength,
                        static_cast<int32_t>(FieldNames.size()),
                        static_cast<int32_t>(AliasNames.size()));
  // Runs after the length check, so two empty lists raise kCodeNoProjectionFields.
  if (FieldNames.empty()) throw EVLMException(kCodeNoProjectionFields, ErrorLNoFieldsInProjection);
  // The new list is built aside and moved in only after every name resolves. A failing name leaves
  // the previous projection and FProjection as they were.
  auto visible = std::make_unique<TVLMFieldDefs>();
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    // Without table field definitions every name resolves to -1 and raises. Any negative number
    // counts as not found.
    const int32_t fieldNo = FFieldDefs ? FFieldDefs->GetDefNumberByName(FieldNames[i]) : -1;
    if (fieldNo < 0)
      throw EVLMException(kCodeProjectionField, ErrorLCannotFindField, FieldNames[i]);
    TVLMFieldDef* copy = visible->AddCreated();
    copy->Assign(*FFieldDefs->GetDef(fieldNo));
    // TableFieldNo keeps the table position, so a reordered or renamed field still maps to its
    // column. For example, projecting table field 1 first gives visible def 0 with TableFieldNo 1.
    copy->TableFieldNo = fieldNo;
    // An empty alias keeps the table field's name.
    if (!AliasNames[i].empty()) copy->Name = AliasNames[i];
  }
  FVisibleFieldDefs = std::move(visible);
  // FProjection is set only after DefinitionsChanged returns; if that raises, the flag keeps its
  // old value.
  DefinitionsChanged();
  FProjection = true;
}

void TVLMLocalCursor::ActivateFilters(const std::string& FilterText, bool Flag1, bool Flag2) {
  // The text is parsed into a fresh expression before FFirstFilter is replaced, so a parse error
  // leaves the old filter in force.
  std::unique_ptr<TVLMExpression> filter = VLMCreateExpression();
  filter->ParseForFilter(this, FilterText, Flag1, Flag2);
  FFirstFilter = std::move(filter);
  DisableRecordBitmap();
}

void TVLMLocalCursor::DeactivateFilters() {
  // While an SQL filter is set this returns at once: FFirstFilter is kept and the bitmap stays
  // active.
  if (FSQLFilter) return;
  FFirstFilter.reset();
  DisableRecordBitmap();
}

bool TVLMLocalCursor::Locate(const std::string& KeyFields, const Variant& KeyValues, bool Flag1,
                             bool Flag2) {
  TVLMTableData& table = ViewTableData();
  std::unique_ptr<TVLMExpression> expression = VLMCreateExpression();
  // The expression is owned here and freed after table.Locate returns, so the table must not keep
  // the pointer.
  expression->ParseForLocate(this, KeyFields, KeyValues, Flag1, Flag2);
  return table.Locate(this, expression.get());
}

bool TVLMLocalCursor::FindKey(TVLMSearchCondition SearchCondition) {
  // The search is the table data's; only the cursor and condition are passed on.
  return ViewTableData().FindKey(this, SearchCondition);
}

void TVLMLocalCursor::ResetRange() {
  // Null keys with zero field counts mean no range. Both ends return to non-exclusive.
  FRangeStart = nullptr;
  FRangeEnd = nullptr;
  SearchState.RangeStartFieldCount = 0;
  SearchState.RangeEndFieldCount = 0;
  SearchState.RangeStartExclusive = false;
  SearchState.RangeEndExclusive = false;
  DisableRecordBitmap();
}

void TVLMLocalCursor::ApplyRange(uint8_t* StartKey, uint8_t* EndKey, int32_t Value1, int32_t Value2,
                                 bool Flag1, bool Flag2) {
  // Only the pointers are stored, so the caller keeps both key buffers alive while the range is
  // set. Value1 and Value2 are the field counts of the start and end keys; Flag1 and Flag2 are
  // their exclusivity.
  FRangeStart = StartKey;
  FRangeEnd = EndKey;
  SearchState.RangeStartFieldCount = Value1;
  SearchState.RangeEndFieldCount = Value2;
  SearchState.RangeStartExclusive = Flag1;
  SearchState.RangeEndExclusive = Flag2;
  DisableRecordBitmap();
}

void TVLMLocalCursor::SetSQLFilter(std::unique_ptr<TVLMExpression> Filter) {
  // Takes ownership. A null Filter clears the SQL filter, which lets DeactivateFilters drop
  // FFirstFilter again.
  FSQLFilter = std::move(Filter);
  if (FSQLFilter) FSQLFilter->AssignCursor(this);
  DisableRecordBitmap();
}

// ---- BLOB fields --------------------------------------------------------------------------

int32_t TVLMLocalCursor::CheckBLOBField(int32_t FieldNo, int32_t BadCode, int32_t NilCode) const {
  // Without field definitions count is 0, so every FieldNo raises BadCode. For example, FieldNo 5
  // with 5 fields raises with 5 and 5.
  const int32_t count = FFieldDefs ? FFieldDefs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= count)
    throw EVLMException(BadCode, ErrorLInvalidFieldNumber, FieldNo, count);
  // Checked after the number: a valid field with no stream list or no table data raises NilCode.
  if (!FBLOBStreams || FTableData == nullptr) throw EVLMException(NilCode, ErrorLNilPointer);
  return FieldNo;
}

TVLMStream* TVLMLocalCursor::InternalCreateBlobStream(bool FromRecordBuffer, int32_t FieldNo,
                                                      TVLMBLOBOpenMode OpenMode) {
  const int32_t field = CheckBLOBField(FieldNo, kCodeCreateBadField, kCodeCreateNoList);
  // The stream list opens the stream under the table field's name; FromRecordBuffer and OpenMode
  // pass through unchanged.
  return FBLOBStreams->Open(*FTableData, this, FromRecordBuffer, field,
                            FFieldDefs->GetDef(field)->Name.str(), OpenMode);
}

int64_t TVLMLocalCursor::InternalReadBLOB(int32_t FieldNo, void* Buffer, int64_t Capacity) {
  const int32_t field = CheckBLOBField(FieldNo, kCodeCreateBadField, kCodeCreateNoList);
  // Returns whatever the table data's read returns, with Buffer taken as bytes and Capacity passed
  // on as is.
  return FTableData->InternalReadBLOB(this, field, static_cast<uint8_t*>(Buffer), Capacity);
}

void TVLMLocalCursor::InternalCloseBLOB(int32_t FieldNo) {
  const int32_t field = CheckBLOBField(FieldNo, kCodeCloseBadField, kCodeCloseNoList);
  FBLOBStreams->Close(*FTableData, this, field);
}

void TVLMLocalCursor::CloseBLOBStream(TVLMStream* Stream, int32_t FieldNo) {
  const int32_t field = CheckBLOBField(FieldNo, kCodeCloseBadField, kCodeCloseNoList);
  (void)field;
  // Stream is closed through the stream list after the same checks as InternalCloseBLOB.
  FBLOBStreams->CloseStream(*FTableData, this, Stream);
}

void TVLMLocalCursor::ClearBLOBStreams(bool Flag) {
  // Without a stream list nothing happens. FEndedBLOBStreams is handed to Clear by address
  // together with Flag.
  if (FBLOBStreams) FBLOBStreams->Clear(Flag, &FEndedBLOBStreams);
}

// ---- Table locks --------------------------------------------------------------------------

void TVLMLocalCursor::LockTableForRead() {
  // Lock and unlock both pass SessionIDOr(-2), so they use the same session value: the cursor's
  // id, or -2 without one.
  BoundTableData().LockTableForRead(SessionIDOr(-2));
}

void TVLMLocalCursor::UnlockTableForRead() {
  BoundTableData().UnlockTableForRead(SessionIDOr(-2));
}

void TVLMLocalCursor::LockOrRaise(bool (TVLMTableData::*TryTo)(), const char* Mode, bool Unlock,
                                  int32_t ErrorCode) {
  // Inside a transaction nothing is locked or unlocked here, and nothing raises.
  if (InTransaction()) return;
  TVLMTableData& table = BoundTableData();
  // TryTo is called through the member pointer on the bound table. On false, Unlock picks the
  // message; for example, a failed UnlockTableRW raises ErrorCode with ErrorLCannotUnlockTable,
  // "RW" and FTableName.
  if (!(table.*TryTo)())
    throw EVLMException(ErrorCode, Unlock ? ErrorLCannotUnlockTable : ErrorLCannotLockTable,
                        std::string(Mode), FTableName);
}

bool TVLMLocalCursor::TryOrTrue(bool (TVLMTableData::*TryTo)()) {
  // In a transaction every try reports success without touching the table.
  if (InTransaction()) return true;
  TVLMTableData& table = BoundTableData();
  return (table.*TryTo)();
}

void TVLMLocalCursor::LockTableS(int32_t ErrorCode) {
  // Each raising pair below differs only in the table method and the mode text it passes on.
  LockOrRaise(&TVLMTableData::TryToLockTableS, "S", false, ErrorCode);
}
void TVLMLocalCursor::UnlockTableS(int32_t ErrorCode) {
  LockOrRaise(&TVLMTableData::TryToUnlockTableS, "S", true, ErrorCode);
}
void TVLMLocalCursor::LockTableIRW(int32_t ErrorCode) {
  LockOrRaise(&TVLMTableData::TryToLockTableIRW, "IRW", false, ErrorCode);
}
void TVLMLocalCursor::UnlockTableIRW(int32_t ErrorCode) {
  LockOrRaise(&TVLMTableData::TryToUnlockTableIRW, "IRW", true, ErrorCode);
}
void TVLMLocalCursor::LockTableRW(int32_t ErrorCode) {
  LockOrRaise(&TVLMTableData::TryToLockTableRW, "RW", false, ErrorCode);
}
void TVLMLocalCursor::UnlockTableRW(int32_t ErrorCode) {
  LockOrRaise(&TVLMTableData::TryToUnlockTableRW, "RW", true, ErrorCode);
}
// These forms return the table's answer instead of raising.
bool TVLMLocalCursor::TryToLockTableS() {
  return TryOrTrue(&TVLMTableData::TryToLockTableS);
}
bool TVLMLocalCursor::TryToUnlockTableS() {
  return TryOrTrue(&TVLMTableData::TryToUnlockTableS);
}
bool TVLMLocalCursor::TryToLockTableIRW() {
  return TryOrTrue(&TVLMTableData::TryToLockTableIRW);
}
bool TVLMLocalCursor::TryToUnlockTableIRW() {
  return TryOrTrue(&TVLMTableData::TryToUnlockTableIRW);
}
bool TVLMLocalCursor::TryToLockTableRW() {
  return TryOrTrue(&TVLMTableData::TryToLockTableRW);
}
bool TVLMLocalCursor::TryToUnlockTableRW() {
  return TryOrTrue(&TVLMTableData::TryToUnlockTableRW);
}
