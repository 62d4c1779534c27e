// TVLMTable: the key buffers, key searches and ranges (see the header comment of VLMTable.h).
#include <cstring>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMScan.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/db/DBError.h"

namespace {

// Puts the dataset's state and Modified back when a temporary key state ends.
class TTempKeyState {
 public:
  TTempKeyState(TDataSetState Saved, bool Modified) : FSaved(Saved), FModified(Modified) {}
  TDataSetState FSaved;
  bool FModified;
};

// Points a cursor at a buffer for one search and back to the one before.
class TSearchBufferScope {
 public:
  // Saves the cursor's current record buffer, then points the cursor at Buffer for the lifetime of
  // the scope.
  TSearchBufferScope(TVLMCursor& Cursor, uint8_t* Buffer)
      : FCursor(Cursor), FPrevious(Cursor.FCurrentRecordBuffer) {
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  // Runs on normal exit and also when FindKey throws. It puts the previous record buffer back and
  // clears the key pointer and count that PrepareLookup stored, so after the search the cursor
  // holds no pointer to the lookup key.
  ~TSearchBufferScope() {
    FCursor.FCurrentRecordBuffer = FPrevious;
    if (TVLMCursorSearchState* state = VLMCursorSearchState(&FCursor)) {
      state->KeyRecordBuffer = nullptr;
      state->KeyFieldCount = 0;
    }
  }
  // Copying is deleted so that exactly one scope restores a given cursor, and the saved buffer is
  // put back once.
  TSearchBufferScope(const TSearchBufferScope&) = delete;
  TSearchBufferScope& operator=(const TSearchBufferScope&) = delete;

 private:
  TVLMCursor& FCursor;
  uint8_t* FPrevious;
};

}  // namespace

// ---- The key header ------------------------------------------------------------------------

bool TVLMTable::HeaderModified(const uint8_t* Buffer) const {
  // The key header sits at KeyHeaderOffset() inside each key buffer; any nonzero byte reads as
  // true.
  return Buffer[KeyHeaderOffset() + kVLMKeyModifiedOffset] != 0;
}

bool TVLMTable::HeaderExclusive(const uint8_t* Buffer) const {
  return Buffer[KeyHeaderOffset() + kVLMKeyExclusiveOffset] != 0;
}

int32_t TVLMTable::HeaderFieldCount(const uint8_t* Buffer) const {
  // The count is stored little-endian whatever the host byte order, through LoadLE32 and
  // StoreLE32.
  return static_cast<int32_t>(LoadLE32(Buffer + KeyHeaderOffset() + kVLMKeyFieldCountOffset));
}

void TVLMTable::SetHeaderModified(uint8_t* Buffer, bool Value) const {
  Buffer[KeyHeaderOffset() + kVLMKeyModifiedOffset] = Value ? 1 : 0;
}

void TVLMTable::SetHeaderExclusive(uint8_t* Buffer, bool Value) const {
  Buffer[KeyHeaderOffset() + kVLMKeyExclusiveOffset] = Value ? 1 : 0;
}

void TVLMTable::SetHeaderFieldCount(uint8_t* Buffer, int32_t Value) const {
  StoreLE32(Buffer + KeyHeaderOffset() + kVLMKeyFieldCountOffset, static_cast<uint32_t>(Value));
}

int32_t TVLMTable::KeyBufferSize() const {
  return Handle()->FKeyBufferSize;
}

int32_t TVLMTable::KeyColumnCount(const uint8_t* Buffer, int32_t Code) const {
  // A header count of 0 means every index field. With a three-field index, 0 gives 3, 2 gives 2,
  // and 4 or -1 throws with the caller's Code.
  const int32_t count = HeaderFieldCount(Buffer);
  if (count < 0 || count > IndexFieldCount())
    throw EVLMException(Code, ErrorAInvalidKeyFieldCount, count, Handle()->FIndexName,
                        IndexFieldCount());
  return count == 0 ? IndexFieldCount() : count;
}

// ---- The key state -------------------------------------------------------------------------

void TVLMTable::CheckSetKeyMode() const {
  // Key properties can only be read or written between SetKeyBuffer and PostKeyBuffer, while the
  // state is dsSetKey.
  if (State() != dsSetKey) DatabaseError("Dataset not in edit or insert mode", this);
}

uint8_t* TVLMTable::CurrentKeyBuffer(int32_t Code) const {
  if (Handle() == nullptr || KeyBuffer(FCurrentKey) == nullptr)
    throw EVLMException(Code, ErrorLNilPointer);
  return KeyBuffer(FCurrentKey);
}

bool TVLMTable::KeyExclusive() {
  // The buffer check comes before the mode check, so a missing cursor reports this property's own
  // code rather than the mode error.
  uint8_t* buffer = CurrentKeyBuffer(kVLMCodeGetKeyExclusiveNoCursor);
  CheckSetKeyMode();
  return HeaderExclusive(buffer);
}

void TVLMTable::SetKeyExclusive(bool Value) {
  uint8_t* buffer = CurrentKeyBuffer(kVLMCodeSetKeyExclusiveNoCursor);
  CheckSetKeyMode();
  SetHeaderExclusive(buffer, Value);
}

int32_t TVLMTable::KeyFieldCount() {
  uint8_t* buffer = CurrentKeyBuffer(kVLMCodeGetKeyFieldCountNoCursor);
  CheckSetKeyMode();
  return HeaderFieldCount(buffer);
}

void TVLMTable::SetKeyFieldCount(int32_t Value) {
  uint8_t* buffer = CurrentKeyBuffer(kVLMCodeSetKeyFieldCountNoCursor);
  CheckSetKeyMode();
  // 0 is accepted here; KeyColumnCount later reads it as all index fields.
  if (Value < 0 || Value > IndexFieldCount())
    throw EVLMException(kVLMCodeSetKeyFieldCountRange, ErrorAInvalidKeyFieldCount, Value,
                        Handle()->FIndexName, IndexFieldCount());
  SetHeaderFieldCount(buffer, Value);
}

TRecordBuffer TVLMTable::GetStateBuffer(TDataSetState State) const {
  // In dsSetKey the state buffer is the current key buffer; every other state is left to
  // TVLMDataSet.
  if (State == dsSetKey) return KeyBuffer(FCurrentKey);
  return TVLMDataSet::GetStateBuffer(State);
}

void TVLMTable::InternalSetKey(bool Clear) {
  // The dataset model's own SetKey / EditKey: the lookup key.
  FCurrentKey = kiLookup;
  uint8_t* buffer = CurrentKeyBuffer(kVLMCodeSetKeyBufferNoCursor);
  // Saving the lookup key into kiSave first lets InternalEndKey(false) put the old key back after
  // a cancel.
  std::memcpy(KeyBuffer(kiSave), buffer, static_cast<size_t>(KeyBufferSize()));
  if (Clear) InitKeyBuffer(buffer);
}

void TVLMTable::InternalEndKey(bool Keep) {
  uint8_t* buffer = CurrentKeyBuffer(kVLMCodePostKeyBufferNoCursor);
  // Keep stores the dataset's Modified into the header; otherwise the kiSave copy overwrites every
  // edit made since SetKey.
  if (Keep) {
    SetHeaderModified(buffer, Modified());
  } else {
    std::memcpy(buffer, KeyBuffer(kiSave), static_cast<size_t>(KeyBufferSize()));
  }
}

void TVLMTable::SetKeyBuffer(TVLMKeyIndex Kind, bool Clear) {
  if (Handle() == nullptr || KeyBuffer(Kind) == nullptr)
    throw EVLMException(kVLMCodeSetKeyBufferNoCursor, ErrorLNilPointer);
  CheckBrowseMode();
  FCurrentKey = Kind;
  uint8_t* buffer = KeyBuffer(Kind);
  // Same save-then-clear sequence as InternalSetKey, but for any key kind. Modified then comes
  // from the header, so a key that was set before starts out modified.
  std::memcpy(KeyBuffer(kiSave), buffer, static_cast<size_t>(KeyBufferSize()));
  if (Clear) InitKeyBuffer(buffer);
  SetState(dsSetKey);
  SetModified(HeaderModified(buffer));
  DataEvent(deDataSetChange, 0);
}

void TVLMTable::PostKeyBuffer(bool Commit) {
  // Only the existence check matters here; the returned buffer is unused. The check-browse event
  // fires before the key is kept or restored.
  CurrentKeyBuffer(kVLMCodePostKeyBufferNoCursor);
  DataEvent(deCheckBrowseMode, 0);
  InternalEndKey(Commit);
  SetModified(false);
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

TField* TVLMTable::GetIndexField(int32_t Index) {
  if (Index < 0 || Index >= IndexFieldCount()) DatabaseError("Field index out of range", this);
  // IndexFieldMap gives a 1-based field number, and the loop looks for a field with that FieldNo.
  // A number of 0 or less skips the search.
  const int32_t number = IndexFieldMap()[static_cast<size_t>(Index)];
  for (int32_t i = 0; number > 0 && i < Fields().Count(); ++i) {
    if (Fields()[i]->FieldNo() == number) return Fields()[i];
  }
  std::string name;
  // Neither branch returns; DatabaseErrorFmt is reached with whatever name was found. For example,
  // number 3 takes its name from FieldDefs()[2].
  if (number > 0 && number <= FieldDefs().Count()) {
    name = FieldDefs()[number - 1]->Name();
  } else if (Handle() != nullptr && Handle()->GetIndexDefs() != nullptr) {
    if (const TVLMIndexDef* index =
            Handle()->GetIndexDefs()->GetIndexDefByName(Handle()->FIndexName))
      name = index->GetIndexColumn(Index).FieldName;
  }
  DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
}

void TVLMTable::AssignKeyValues(const std::vector<Variant>& Values) {
  // Values go in order to index fields 0, 1, 2 and so on; GetIndexField rejects an index beyond
  // the index's field count.
  for (size_t i = 0; i < Values.size(); ++i)
    GetIndexField(static_cast<int32_t>(i))->SetValue(Values[i]);
}

void TVLMTable::SetKeyFields(TVLMKeyIndex Kind, const std::vector<Variant>& Values) {
  if (Handle() == nullptr || KeyBuffer(Kind) == nullptr)
    throw EVLMException(kVLMCodeSetKeyFieldsNoCursor, ErrorLNilPointer);
  if (!Handle()->IsIndexApplied()) DatabaseError("No index currently active", this);
  const auto count = static_cast<int32_t>(Values.size());
  // The count is checked before any buffer or state is touched.
  if (count > IndexFieldCount())
    throw EVLMException(kVLMCodeKeyValueCount, ErrorAInvalidKeyFieldCount, count,
                        Handle()->FIndexName, IndexFieldCount());
  // The dataset's Modified tells whether a value was written here; it is its own again after.
  const TTempKeyState saved(SetTempState(dsSetKey), Modified());
  // With Modified cleared, its value after AssignKeyValues is what gets recorded in the header.
  // SetCursorRange passes a bound to the cursor only when that header flag is set.
  SetModified(false);
  try {
    FCurrentKey = Kind;
    uint8_t* buffer = KeyBuffer(Kind);
    InitKeyBuffer(buffer);
    AssignKeyValues(Values);
    // An empty Values list stores 0 here, which KeyColumnCount reads as all index fields.
    SetHeaderFieldCount(buffer, count);
    SetHeaderModified(buffer, Modified());
  } catch (...) {
    // The state and Modified are restored on both paths, here before rethrowing and below after
    // success.
    RestoreState(saved.FSaved);
    SetModified(saved.FModified);
    throw;
  }
  RestoreState(saved.FSaved);
  SetModified(saved.FModified);
}

// ---- Searching -----------------------------------------------------------------------------

void TVLMTable::PrepareLookup(int32_t Code) {
  uint8_t* key = KeyBuffer(kiLookup);
  // The count is validated before the cursor's search state is touched, so a bad count throws with
  // Code and changes nothing.
  const int32_t columns = KeyColumnCount(key, Code);
  TVLMCursorSearchState* state = VLMCursorSearchState(Handle());
  if (state == nullptr) return;  // a cursor without search state finds nothing
  // The stored pointer is valid only inside the TSearchBufferScope of the caller, whose destructor
  // clears it again.
  state->KeyRecordBuffer = key;
  state->KeyFieldCount = columns;
}

bool TVLMTable::FindKey(const std::vector<Variant>& Values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, Values);
  return GotoKey();
}

void TVLMTable::FindNearest(const std::vector<Variant>& Values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, Values);
  GotoNearest();
}

bool TVLMTable::GotoKey() {
  if (Handle() == nullptr || KeyBuffer(kiLookup) == nullptr)
    throw EVLMException(kVLMCodeGotoKeyNoCursor, ErrorLNilPointer);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // The current record is marked not ready before the search, because FindKey works on the
  // cursor's position.
  FCurrentRecordReady = false;
  FCursorPositioned = false;
  bool found = false;
  {
    // During the search the cursor's record buffer is TempBuffer; the block ends, and the buffer
    // is restored, before Resync reads the record.
    TSearchBufferScope scope(*Handle(), TempBuffer());
    PrepareLookup(kVLMCodeLookupKeyFieldCount);
    found = Handle()->FindKey(scEqual);
  }
  // On a miss there is no Resync and no DoAfterScroll, although DoBeforeScroll has already run.
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

void TVLMTable::GotoNearest() {
  if (Handle() == nullptr || KeyBuffer(kiLookup) == nullptr)
    throw EVLMException(kVLMCodeGotoNearestNoCursor, ErrorLNilPointer);
  CheckBrowseMode();
  CursorPosChanged();
  FCurrentRecordReady = false;
  FCursorPositioned = false;
  bool found = false;
  {
    TSearchBufferScope scope(*Handle(), TempBuffer());
    PrepareLookup(kVLMCodeLookupKeyFieldCount);
    // An exclusive key selects the first entry strictly greater than the key; otherwise the first
    // entry greater than or equal to it.
    found = Handle()->FindKey(HeaderExclusive(KeyBuffer(kiLookup)) ? scGreater : scGreaterEqual);
  }
  // When no entry lies at or after the key, the dataset moves to the last record.
  if (!found) InternalLast();
  Resync({rmCenter});
}

// ---- Ranges --------------------------------------------------------------------------------

bool TVLMTable::SetCursorRange() {
  if (Handle() == nullptr || KeyBuffer(kiRangeStart) == nullptr)
    throw EVLMException(kVLMCodeSetCursorRangeNoCursor, ErrorLNilPointer);
  const auto size = static_cast<size_t>(KeyBufferSize());
  uint8_t* start = KeyBuffer(kiRangeStart);
  uint8_t* end = KeyBuffer(kiRangeEnd);
  uint8_t* currentStart = KeyBuffer(kiCurRangeStart);
  uint8_t* currentEnd = KeyBuffer(kiCurRangeEnd);
  // The whole buffers, headers included, are compared. If both requested bounds are byte-equal to
  // the applied ones, the method returns false and ApplyRange does nothing.
  if (std::memcmp(start, currentStart, size) == 0 && std::memcmp(end, currentEnd, size) == 0)
    return false;
  const int32_t startColumns = KeyColumnCount(start, kVLMCodeRangeKeyFieldCount);
  const int32_t endColumns = KeyColumnCount(end, kVLMCodeRangeKeyFieldCount);
  // The cursor keeps pointers to its bounds: it reads the copies in force, so that a bound
  // edited later changes nothing until it is applied.
  const std::vector<uint8_t> oldStart(currentStart, currentStart + size);
  const std::vector<uint8_t> oldEnd(currentEnd, currentEnd + size);
  std::memcpy(currentStart, start, size);
  std::memcpy(currentEnd, end, size);
  try {
    // A bound whose header is not marked modified is passed as null. The column counts were
    // validated above, before the applied copies were overwritten.
    Handle()->ApplyRange(HeaderModified(currentStart) ? currentStart : nullptr,
                         HeaderModified(currentEnd) ? currentEnd : nullptr, startColumns,
                         endColumns, HeaderExclusive(currentStart), HeaderExclusive(currentEnd));
  } catch (...) {
    // On failure the previously applied bounds are put back, so a later comparison still matches
    // the range the cursor has.
    std::memcpy(currentStart, oldStart.data(), size);
    std::memcpy(currentEnd, oldEnd.data(), size);
    throw;
  }
  return true;
}

void TVLMTable::SetRange(const std::vector<Variant>& StartValues,
                         const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  // Both bounds are written before anything is applied. If the end values fail, the start bound
  // stays written but not applied.
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

void TVLMTable::ApplyRange() {
  CheckBrowseMode();
  // Only a range that really changed sends the dataset to its first record.
  if (SetCursorRange()) {
    FCurrentRecordReady = false;
    FCursorPositioned = false;
    First();
  }
}

void TVLMTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is synced to the current record before the range is dropped, so that Resync({}) can
  // stay on it.
  UpdateCursorPos();
  if (ResetCursorRange()) {
    FCurrentRecordReady = false;
    FCursorPositioned = false;
    Resync({});
  }
}

bool TVLMTable::RangeInForce() const {
  return Handle() != nullptr && Handle()->IsRangeApplied();
}

void TVLMTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  if (Handle() == nullptr || KeyBuffer(kiRangeStart) == nullptr)
    throw EVLMException(kVLMCodeSetLinkRangesNoCursor, ErrorLNilPointer);
  const auto count = static_cast<int32_t>(MasterFields.size());
  if (count > IndexFieldCount())
    throw EVLMException(kVLMCodeKeyValueCount, ErrorAInvalidKeyFieldCount, count,
                        Handle()->FIndexName, IndexFieldCount());
  // Unlike SetKeyFields, Modified is not cleared here. The header is instead forced to modified,
  // so the bound applies even when there are no master fields.
  const TTempKeyState saved(SetTempState(dsSetKey), Modified());
  try {
    FCurrentKey = kiRangeStart;
    uint8_t* buffer = KeyBuffer(kiRangeStart);
    InitKeyBuffer(buffer);
    SetHeaderModified(buffer, true);
    for (int32_t i = 0; i < count; ++i) {
      const TField& master = *MasterFields[static_cast<size_t>(i)];
      TField* field = GetIndexField(i);
      // Large integer masters are copied through Clear or SetAsLargeInt rather than through
      // Assign.
      if (master.DataType() == ftLargeint) {
        if (master.IsNull()) {
          field->Clear();
        } else {
          field->SetAsLargeInt(master.AsLargeInt());
        }
      } else {
        field->Assign(master);
      }
    }
    SetHeaderFieldCount(buffer, count);
  } catch (...) {
    RestoreState(saved.FSaved);
    SetModified(saved.FModified);
    throw;
  }
  RestoreState(saved.FSaved);
  SetModified(saved.FModified);
  // The end bound becomes a byte copy of the start, which gives a range equal to the master
  // values. Nothing is applied here.
  std::memcpy(KeyBuffer(kiRangeEnd), KeyBuffer(kiRangeStart), static_cast<size_t>(KeyBufferSize()));
}
