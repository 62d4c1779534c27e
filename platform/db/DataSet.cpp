/*
 * Implements the base dataset: a window of record buffers over a cursor that subclass hooks
 * supply, together with states, editing, field binding and event broadcast. FBuffers holds
 * FBufferCount window slots plus one scratch slot at the end; the first FWindowCount slots hold
 * records, FActiveRecord is the record shown, and FCurrentRecord is the slot the subclass cursor
 * stands on (-1: none known). Navigation, Resync and editing rotate buffers within that vector
 * instead of copying records. SetState tells listeners of a state change, while SetTempState and
 * RestoreState switch states silently around the calculated-field and filter callbacks.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"

namespace {

// Guards only the reporter slot; Report calls its copy outside the lock, so a reporter may itself
// call SetDataSetExceptionReporter without a deadlock.
std::mutex ReporterLock;
TDataSetExceptionReporter& Reporter() {
  static TDataSetExceptionReporter reporter;
  return reporter;
}

void Report(TComponent* Sender, const Exception& E) noexcept {
  // Copied under the lock, so that replacing the reporter at the same time cannot destroy the
  // function while it runs.
  TDataSetExceptionReporter reporter;
  {
    std::lock_guard<std::mutex> lock(ReporterLock);
    reporter = Reporter();
  }
  try {
    if (reporter) {
      reporter(Sender, E);
      return;
    }
  } catch (...) {
    // A reporter that fails leaves the message to standard error.
  }
  // Reached when no reporter is set, or when the reporter raised.
  std::fprintf(stderr, "%s\n", E.Message().c_str());
}

}  // namespace

TDataSetExceptionReporter SetDataSetExceptionReporter(TDataSetExceptionReporter Reporter_) {
  std::lock_guard<std::mutex> lock(ReporterLock);
  // The previous reporter is returned so that the caller can put it back later.
  TDataSetExceptionReporter previous = std::move(Reporter());
  Reporter() = std::move(Reporter_);
  return previous;
}

// Must run inside a catch block: the bare throw rethrows the exception being handled so it can be
// sorted by type; called outside one, it ends the program through std::terminate.
void ReportCurrentException(TComponent* Sender) noexcept {
  try {
    throw;
  } catch (const EAbort&) {
    // Silent by design.
  } catch (const Exception& e) {
    Report(Sender, e);
  } catch (const std::exception& e) {
    // Standard and unknown exceptions are wrapped in an Exception, so the reporter always receives
    // a single type.
    Report(Sender, Exception(e.what()));
  } catch (...) {
    Report(Sender, Exception("Unknown error"));
  }
}

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), FFields(*this), FFieldDefs(this) {}

TDataSet::~TDataSet() {
  // The subclass closed while its hooks existed; what is left is plain memory.
  FState = dsInactive;
  FBuffers.clear();
}

void TDataSet::Fire(const TDataSetNotifyEvent& Event, TDataSet& DataSet) {
  if (Event) Event(DataSet);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Listeners hear deCheckBrowseMode first. Then an edit with changes is posted, an edit without
  // changes is cancelled, and a key edit is kept.
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // UpdateRecord makes links write their pending values, which sets FModified through
      // deFieldChange, so the test below takes those writes into account.
      UpdateRecord();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    DoOpen();
  } else {
    DoClose();
  }
}

// InfoQuery reads only the field definitions and does not open the cursor.
void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    InternalInitFieldDefs();
  } else {
    InternalOpen();
  }
}

void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::DoOpen() {
  Fire(BeforeOpen, *this);
  // told records that listeners have already heard of the open, so they must also hear the close
  // should a listener raise.
  bool told = false;
  try {
    OpenCursor(false);
    AllocateBuffers();
    FState = dsBrowse;
    FModified = false;
    InternalFirst();
    // GetNextRecord brings in the first record and FillWindowForward tops the window up to
    // FBufferCount; an empty cursor leaves FWindowCount 0, so EOF is set as well as BOF.
    if (GetNextRecord()) FillWindowForward();
    FBOF = true;
    FEOF = FWindowCount == 0;
    told = true;
    // Listeners hear of the open only once the window is filled, so they see records at once.
    DataEvent(deUpdateState, 0);
  } catch (...) {
    // FState is set directly and sends no event; only the told branch below tells listeners.
    FState = dsInactive;
    FTempStates.clear();
    FreeBuffers();
    if (told) {
      // A listener refused the open: the others hear that it is closed again.
      try {
        DataEvent(deUpdateState, 0);
      } catch (...) {
        // The error of the open is the one to report.
      }
    }
    try {
      CloseCursor();
    } catch (...) {
      // The error of the open is the one to report.
    }
    // BindFields(false) resets every field's number and offset, and DestroyFields drops only the
    // fields that CreateFields made.
    BindFields(false);
    DestroyFields();
    throw;
  }
  Fire(AfterOpen, *this);
  // AfterScroll fires only when the open found records.
  if (!IsEmpty()) Fire(AfterScroll, *this);
}

void TDataSet::DoClose() {
  Fire(BeforeClose, *this);
  // Listeners hear of the close before the cursor closes.
  SetState(dsInactive);
  FTempStates.clear();
  try {
    CloseCursor();
  } catch (...) {
    // The buffers are freed even when the cursor fails to close, so a closed dataset still holds
    // none.
    FreeBuffers();
    throw;
  }
  FreeBuffers();
  Fire(AfterClose, *this);
}

void TDataSet::AllocateBuffers() {
  const auto size = static_cast<size_t>(std::max(GetRecordBufferSize(), 0));
  // FBufferCount window slots plus one scratch slot at index FBufferCount; for example,
  // FBufferCount 10 gives 11 buffers, and a negative record size gives empty ones.
  FBuffers.assign(static_cast<size_t>(FBufferCount) + 1, std::vector<uint8_t>(size));
  ClearWindow();
}

void TDataSet::FreeBuffers() noexcept {
  FBuffers.clear();
  // shrink_to_fit releases the memory as well as the elements.
  FBuffers.shrink_to_fit();
  FDisplaced.clear();
  FHasDisplaced = false;
  ClearWindow();
  FBOF = false;
  FEOF = false;
}

void TDataSet::ClearWindow() {
  FWindowCount = 0;
  FActiveRecord = 0;
  // With FCurrentRecord at -1, any later SetCurrentRecord with a real index moves the subclass
  // cursor.
  FCurrentRecord = -1;
}

void TDataSet::SetCurrentRecord(int32_t Index) {
  if (FCurrentRecord == Index) return;
  InternalSetToRecord(WindowBuffer(Index));
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FWindowCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  // The cursor is first put on the last record of the window, so gmNext fetches the record after
  // it.
  if (FWindowCount > 0) SetCurrentRecord(FWindowCount - 1);
  const auto scratch = static_cast<size_t>(FBufferCount);
  // The record is read into the scratch slot, so a failed fetch leaves the window untouched.
  if (GetRecord(FBuffers[scratch].data(), gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FWindowCount < FBufferCount) {
    // When the window is not full, the scratch buffer swaps into the first free slot; for example,
    // a window of 3 in 5 slots takes it at index 3, and the old buffer of slot 3 becomes scratch.
    std::swap(FBuffers[static_cast<size_t>(FWindowCount)], FBuffers[scratch]);
    ++FWindowCount;
  } else {
    // Full: the first record leaves the window, the new one comes in at its end; the active
    // record moves one place back (before the start when it was the one that left; the caller
    // steps on onto the new record then).
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
    --FActiveRecord;
  }
  // The cursor now stands on the record just fetched, which is the last one in the window.
  FCurrentRecord = FWindowCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  const bool hadRecords = FWindowCount > 0;
  // The mirror of GetNextRecord: the cursor is put on the first record of the window, so gmPrior
  // fetches the record before it.
  if (hadRecords) SetCurrentRecord(0);
  const auto scratch = static_cast<size_t>(FBufferCount);
  if (GetRecord(FBuffers[scratch].data(), gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  // The new record comes in at the front; when the window is full its last record leaves.
  std::rotate(FBuffers.begin(), FBuffers.begin() + static_cast<ptrdiff_t>(scratch), FBuffers.end());
  // The active record moves one place on (past the end when it was the one that left; the
  // caller steps back onto the new record then).
  if (FWindowCount < FBufferCount) ++FWindowCount;
  // An empty window has no active record to shift: the new record is slot 0, and FActiveRecord is
  // already 0.
  if (hadRecords) ++FActiveRecord;
  FCurrentRecord = 0;
  return true;
}

void TDataSet::FillWindowForward() {
  while (FWindowCount < FBufferCount && GetNextRecord()) {
  }
}

void TDataSet::FillWindowBackward() {
  while (FWindowCount < FBufferCount && GetPriorRecord()) {
  }
}

void TDataSet::First() {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  // The window is dropped and filled again from the start, so First always reads again, even when
  // the first record is already shown.
  ClearWindow();
  InternalFirst();
  if (GetNextRecord()) FillWindowForward();
  FBOF = true;
  FEOF = FWindowCount == 0;
  // deDataSetChange rather than deDataSetScroll, so links redraw the whole window.
  DataEvent(deDataSetChange, 0);
  Fire(AfterScroll, *this);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  ClearWindow();
  InternalLast();
  // Each later GetPriorRecord pushes the records already read one slot back and raises
  // FActiveRecord with them, so the active record ends on the last record; for example, three
  // records fill slots 0 to 2 with FActiveRecord 2.
  if (GetPriorRecord()) FillWindowBackward();
  FEOF = true;
  FBOF = FWindowCount == 0;
  DataEvent(deDataSetChange, 0);
  Fire(AfterScroll, *this);
}

int32_t TDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  // Moving toward a flag that is already set moves nothing, fires no scroll events and returns 0.
  if (Distance == 0 || (Distance > 0 && FEOF) || (Distance < 0 && FBOF)) return 0;
  Fire(BeforeScroll, *this);
  int32_t moved = 0;
  if (Distance > 0) {
    FBOF = false;
    while (moved < Distance) {
      // The move stays inside the window until its last slot, and only then fetches. When a full
      // window drops its first record, GetNextRecord lowers FActiveRecord, and the increment here
      // lands on the new last slot.
      if (FActiveRecord < FWindowCount - 1 || GetNextRecord()) {
        ++FActiveRecord;
        ++moved;
      } else {
        FEOF = true;
        break;
      }
    }
  } else {
    FEOF = false;
    while (moved > Distance) {
      // The mirror case: GetPriorRecord raises FActiveRecord when it brings a record in at the
      // front, and the decrement here lands on that new slot 0.
      if (FActiveRecord > 0 || GetPriorRecord()) {
        --FActiveRecord;
        --moved;
      } else {
        FBOF = true;
        break;
      }
    }
  }
  DataEvent(deDataSetScroll, 0);
  Fire(AfterScroll, *this);
  // Returns the signed distance actually moved; for example, MoveBy(5) with two records after the
  // active one and no more in the cursor returns 2 and sets EOF.
  return moved;
}

void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  uint8_t* scratch = FBuffers[static_cast<size_t>(FBufferCount)].data();
  // rmExact requires the record at the cursor to exist and raises otherwise. Without it, the
  // current record is tried first, then the next, then the prior; when none exists, the window is
  // emptied with both BOF and EOF set.
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(scratch, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
  } else if (GetRecord(scratch, gmCurrent, false) != grOK && GetRecord(scratch, gmNext, false) != grOK &&
             GetRecord(scratch, gmPrior, false) != grOK) {
    ClearWindow();
    FBOF = true;
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    return;
  }
  // How many records to keep before the anchor: rmCenter centres it (FBufferCount 10 gives 4);
  // otherwise the old active position is kept, capped at the last slot.
  int32_t before = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
  // The anchor moves from scratch into slot 0 as a window of one record. Prior records are then
  // pulled in front of it, each raising FActiveRecord, and the window is filled forward and,
  // should the cursor run out, backward once more.
  std::swap(FBuffers[0], FBuffers[static_cast<size_t>(FBufferCount)]);
  FWindowCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
  while (before > 0 && GetPriorRecord()) --before;
  FillWindowForward();
  FillWindowBackward();
  DataEvent(deDataSetChange, 0);
}

void TDataSet::SetBufferCount(int32_t Value) {
  // The window keeps at least one slot.
  Value = std::max(Value, 1);
  if (Value == FBufferCount) return;
  if (!Active()) {
    FBufferCount = Value;
    return;
  }
  // The subclass cursor is put on the active record before the buffers are reallocated, so that
  // Resync reads again around that record.
  UpdateCursorPos();
  const bool hadRecord = FWindowCount > 0;
  const int32_t active = FActiveRecord;
  FBufferCount = Value;
  AllocateBuffers();
  if (!hadRecord) return;
  // The old active position, capped to the new size, tells Resync how many records to keep before
  // it; for example, active 7 with the window shrunk to 5 slots keeps 4 before it.
  FActiveRecord = std::min(active, FBufferCount - 1);
  Resync({});
}

TBookmark TDataSet::GetBookmark() {
  TBookmark data;
  if (!Active() || FWindowCount == 0) return data;
  TRecordBuffer buffer = ActiveBuffer();
  // Only a record already stored has a bookmark; a record being inserted or appended yields an
  // empty one.
  if (buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return data;
  GetBookmarkData(buffer, data);
  return data;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // An empty bookmark is ignored, and no event fires.
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  InternalGotoBookmark(Bookmark);
  // rmExact raises "Record not found" when the bookmarked record is gone; otherwise the window is
  // centred on it.
  Resync({rmExact, rmCenter});
  Fire(AfterScroll, *this);
}

bool TDataSet::BookmarkValid(const TBookmark& /*Bookmark*/) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // An empty bookmark sorts after a non-empty one, and two empty bookmarks compare equal.
  if (Bookmark1.empty() || Bookmark2.empty()) return Bookmark1.empty() == Bookmark2.empty() ? 0 : (Bookmark1.empty() ? 1 : -1);
  return 0;
}

int32_t TDataSet::RecNo() {
  // -1 while closed, inserting or empty; otherwise the subclass's GetRecNo.
  if (!Active() || FState == dsInsert || FWindowCount == 0) return -1;
  return GetRecNo();
}

void TDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  SetRecNoHook(Value);
  // The subclass has moved its cursor, so the window is read again, centred on the new record.
  CursorPosChanged();
  Resync({rmCenter});
  Fire(AfterScroll, *this);
}

int32_t TDataSet::RecordCount() { return Active() ? GetRecordCount() : 0; }

// Chooses the buffer that field reads and writes use in each state: dsCalcFields and dsFilter use
// the buffer their callback set, and dsFilter falls back to the subclass's state buffer.
TRecordBuffer TDataSet::StateActiveBuffer() const {
  switch (FState) {
    case dsCalcFields:
      return FCalcBuffer;
    case dsFilter:
      return FFilterBuffer != nullptr ? FFilterBuffer : GetStateBuffer(dsFilter);
    case dsInactive:
      return nullptr;
    default:
      return GetStateBuffer(FState);
  }
}

uint8_t* TDataSet::CalcFieldsArea(const TField& Field) const {
  TRecordBuffer buffer = ActiveBuffer();
  const int32_t offset = GetCalcFieldsOffset();
  if (buffer == nullptr || offset < 0) return nullptr;
  // Calculated fields start at GetCalcFieldsOffset in the record buffer, at the offsets BindFields
  // gave them; a negative offset means the subclass keeps none.
  return buffer + offset + Field.Offset();
}

bool TDataSet::GetFieldData(const TField& Field, uint8_t* Buffer) {
  TRecordBuffer record = ActiveBuffer();
  if (record == nullptr) return false;
  if (!Field.Calculated()) return GetDataFieldData(Field, record, Buffer);
  const uint8_t* area = CalcFieldsArea(Field);
  // Each calculated field starts with a presence byte, and 0 reads as null; for example, a 4-byte
  // field at offset 5 uses byte 5 as its flag and bytes 6 to 9 for its data.
  if (area == nullptr || area[0] == 0) return false;
  // A null Buffer only asks whether the field has a value.
  if (Buffer != nullptr) std::memcpy(Buffer, area + 1, static_cast<size_t>(Field.DataSize()));
  return true;
}

// Returns the buffer to write into, or raises when the state allows no writes or has no buffer.
TRecordBuffer TDataSet::CheckWritingState() const {
  switch (FState) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      if (TRecordBuffer buffer = ActiveBuffer(); buffer != nullptr) return buffer;
      break;
    default:
      break;
  }
  // DatabaseError never returns, so no return statement follows.
  DatabaseError("Dataset not in edit or insert mode", this);
}

void TDataSet::SetFieldData(const TField& Field, const uint8_t* Buffer) {
  TRecordBuffer record = CheckWritingState();
  if (Field.Calculated()) {
    uint8_t* area = CalcFieldsArea(Field);
    if (area == nullptr) DatabaseErrorFmt("Field '%s' cannot be modified", {Field.FieldName()}, this);
    // Writing nullptr clears the presence byte, which makes the field null.
    area[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(area + 1, Buffer, static_cast<size_t>(Field.DataSize()));
  } else {
    SetDataFieldData(Field, record, Buffer);
  }
  // Writes made while calculating, filtering or in dsNewValue send no deFieldChange, so they mark
  // nothing modified and do not start another GetCalcFields.
  if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&Field));
}

void TDataSet::SetDataFieldData(const TField& Field, TRecordBuffer /*Record*/, const uint8_t* /*Buffer*/) {
  // The base dataset has no writable data fields, so every write raises here.
  DatabaseErrorFmt("Field '%s' cannot be modified", {Field.FieldName()}, this);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(const TField& Field, TBlobStreamMode /*Mode*/) {
  DatabaseErrorFmt("Field '%s' has no BLOB stream here", {Field.FieldName()}, this);
}

void TDataSet::CreateFields() {
  // Existing fields are kept; only an empty list gets fields, one per definition, in definition
  // order.
  if (FFields.Count() > 0) return;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef* def = FFieldDefs[i];
    std::unique_ptr<TField> field = CreateFieldOfType(def->DataType(), def->Name(), def->Size());
    field->SetRequired(def->Required());
    FFields.Add(std::move(field));
  }
  // Marks the fields as made here, so that DestroyFields removes them on a close or a failed open.
  FDefaultFields = true;
}

namespace {

// Definition lists up to this long are searched name by name (cheaper than hashing every name
// for the usual dozen); longer ones through a hash table, so binding n fields costs about n
// comparisons instead of n * n / 2.
constexpr int32_t kFieldDefsSearchedInTurn = 32;

// The position of a definition by name, as TFieldDefs::IndexOf answers it (the first definition
// of that name, case ignored through the upper-case table), through an open-addressed table of
// definition positions keyed by the hash of the upper-cased name. Built once per binding.
class TFieldDefNameIndex {
 public:
  // Nothing is built when not Wanted (the index is then not asked).
  TFieldDefNameIndex(const TFieldDefs& Defs, bool Wanted) : FDefs(Defs) {
    if (!Wanted || Defs.Count() <= kFieldDefsSearchedInTurn) return;
    // The table is the smallest power of two, from 16 up, that is at least twice the count, so it
    // is at most half full; for example, 40 definitions give 128 slots.
    size_t size = 16;
    while (size < static_cast<size_t>(Defs.Count()) * 2) size *= 2;
    FSlots.assign(size, -1);
    for (int32_t i = 0; i < Defs.Count(); ++i) {
      const std::string& name = Defs[i]->Name();
      size_t slot = Hash(name) & (size - 1);
      // Probes slot after slot until it finds a free slot or one that already holds this name.
      while (FSlots[slot] >= 0 && !AnsiSameName(Defs[FSlots[slot]]->Name(), name))
        slot = (slot + 1) & (size - 1);
      if (FSlots[slot] < 0) FSlots[slot] = i;  // an earlier one of the same name stays
    }
  }

  int32_t IndexOf(std::string_view Name) const {
    if (FSlots.empty()) return FDefs.IndexOf(Name);
    const size_t mask = FSlots.size() - 1;
    // The table is never more than half full, so a probe always reaches a free slot and ends.
    for (size_t slot = Hash(Name) & mask; FSlots[slot] >= 0; slot = (slot + 1) & mask)
      if (AnsiSameName(FDefs[FSlots[slot]]->Name(), Name)) return FSlots[slot];
    return -1;
  }

 private:
  // Hashes the upper-cased bytes, so names that differ only in case start probing at the same
  // slot.
  static size_t Hash(std::string_view Name) {
    uint32_t hash = 2166136261u;  // FNV-1a over the upper-cased bytes
    for (const char c : Name) hash = (hash ^ static_cast<uint8_t>(AnsiUpperChar(c))) * 16777619u;
    return hash;
  }

  const TFieldDefs& FDefs;
  std::vector<int32_t> FSlots;  // -1 free, else a definition's position; a power of two long
};

}  // namespace

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  // The index is built only when binding, since unbinding looks up no names.
  const TFieldDefNameIndex defs(FFieldDefs, Binding);
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    TField* field = FFields[i];
    // Every field is reset first, so BindFields(false) leaves all of them unbound.
    field->FFieldNo = 0;
    field->FOffset = 0;
    if (!Binding) continue;
    if (field->Calculated()) {
      // Calculated fields are packed in list order, each taking a presence byte plus its data; for
      // example, sizes 4 and 8 give offsets 0 and 5 and an FCalcFieldsSize of 14.
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += 1 + field->DataSize();
    } else {
      const int32_t def = defs.IndexOf(field->FieldName());
      // A data field without a definition of its name raises, and the fields before it stay bound.
      if (def < 0) DatabaseErrorFmt("Field '%s' not found", {field->FieldName()}, this);
      field->FFieldNo = FFieldDefs[def]->FieldNo();
    }
  }
}

void TDataSet::DestroyFields() {
  // Only fields that CreateFields made are removed.
  if (!FDefaultFields) return;
  FDefaultFields = false;
  FFields.Clear();
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  // Without calculated fields there is nothing to compute, and OnCalcFields does not fire.
  if (FCalcFieldsSize == 0) return;
  // During OnCalcFields, field access goes to Buffer through the dsCalcFields state; the previous
  // state and buffer come back even when the handler raises.
  const TDataSetState saved = SetTempState(dsCalcFields);
  TRecordBuffer savedBuffer = FCalcBuffer;
  FCalcBuffer = Buffer;
  try {
    ClearCalcFields(Buffer);
    Fire(OnCalcFields, *this);
  } catch (...) {
    FCalcBuffer = savedBuffer;
    RestoreState(saved);
    throw;
  }
  FCalcBuffer = savedBuffer;
  RestoreState(saved);
}

void TDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  const int32_t offset = GetCalcFieldsOffset();
  // Every presence byte is zeroed, so each calculated field reads null until OnCalcFields sets it.
  if (offset >= 0 && FCalcFieldsSize > 0) std::memset(Buffer + offset, 0, static_cast<size_t>(FCalcFieldsSize));
}

void TDataSet::SetState(TDataSetState Value) {
  // Listeners hear deUpdateState only when the state really changes.
  if (FState == Value) return;
  FState = Value;
  DataEvent(deUpdateState, 0);
}

// Switches the state without any event and pushes the old one; each call is paired with a
// RestoreState.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState saved = FState;
  FTempStates.push_back(saved);
  FState = Value;
  return saved;
}

void TDataSet::RestoreState(TDataSetState Value) {
  // The given state is restored even when the stack is empty.
  if (!FTempStates.empty()) FTempStates.pop_back();
  FState = Value;
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  // A field write in the edit, insert or key states marks the record modified, even while controls
  // are disabled.
  if (Event == deFieldChange && (FState == dsEdit || FState == dsInsert || FState == dsSetKey)) FModified = true;
  // With FAutoCalcFields, a write to a data field computes the calculated fields again; a write to
  // a calculated field does not.
  if (Event == deFieldChange && FAutoCalcFields && (FState == dsEdit || FState == dsInsert)) {
    const auto* field = reinterpret_cast<const TField*>(Info);
    if (field != nullptr && !field->Calculated()) GetCalcFields(ActiveBuffer());
  }
  // While controls are disabled, events are only remembered; EnableControls then sends one
  // deDataSetChange in place of all of them.
  if (FDisableCount > 0) {
    FEventHeld = true;
    return;
  }
  if (!FListeners.empty()) NotifyListeners(Event, Info);
}

void TDataSet::NotifyListeners(TDataEvent Event, intptr_t Info) {
  // A listener may remove itself (or another) while it is told.
  const std::vector<TDataEventListener*> snapshot = FListeners;
  for (TDataEventListener* listener : snapshot) {
    // A listener removed by an earlier one is skipped; a listener added during the loop waits for
    // the next event.
    if (std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end()) continue;
    listener->DataEvent(*this, Event, Info);
  }
}

void TDataSet::DisableControls() { ++FDisableCount; }

void TDataSet::EnableControls() {
  // A call with the count already 0 does nothing, and only the call that brings the count to 0
  // sends the held change.
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (!FEventHeld) return;
  FEventHeld = false;
  // Sent through NotifyListeners directly, so this event skips the modified and calculated-field
  // handling of DataEvent.
  NotifyListeners(deDataSetChange, 0);
}

void TDataSet::AddDataEventListener(TDataEventListener* Listener) {
  // Null listeners and listeners already registered are ignored.
  if (Listener != nullptr && std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end())
    FListeners.push_back(Listener);
}

void TDataSet::RemoveDataEventListener(TDataEventListener* Listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Listener), FListeners.end());
}

void TDataSet::CheckInvariants() const {
  // Raises EInvalidOperation naming the first rule found broken; nothing is repaired.
  auto fail = [](const char* rule) { throw EInvalidOperation(std::string("Dataset invariant broken: ") + rule); };
  if (!Active()) {
    if (!FBuffers.empty()) fail("a closed dataset holds record buffers");
    if (FWindowCount != 0) fail("a closed dataset holds records");
    if (!FTempStates.empty()) fail("a closed dataset is in a temporary state");
    return;
  }
  if (FBuffers.size() != static_cast<size_t>(FBufferCount) + 1) fail("buffer count");
  for (const auto& buffer : FBuffers)
    if (buffer.size() != static_cast<size_t>(std::max(GetRecordBufferSize(), 0))) fail("buffer size");
  if (FWindowCount < 0 || FWindowCount > FBufferCount) fail("window count");
  // An empty open window stands at the end: FEOF is set and the active slot is 0.
  if (FWindowCount == 0 && (FActiveRecord != 0 || !FEOF)) fail("an empty window is at the end");
  if (FWindowCount > 0 && (FActiveRecord < 0 || FActiveRecord >= FWindowCount)) fail("active record");
  // FCurrentRecord may be -1, meaning the cursor is tied to no slot.
  if (FCurrentRecord < -1 || FCurrentRecord >= FWindowCount) fail("current record");
  int32_t calcSize = 0;
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    const TField* field = FFields[i];
    if (field->Calculated()) {
      // Calculated offsets must match the packing of BindFields: a presence byte plus the data, in
      // list order.
      if (field->Offset() != calcSize) fail("calculated field offset");
      calcSize += 1 + field->DataSize();
    } else if (field->FieldNo() <= 0) {
      fail("an open dataset has an unbound data field");
    }
  }
  if (calcSize != FCalcFieldsSize) fail("calculated-fields size");
}

// ---- Editing ----

void TDataSet::RunWithErrorEvent(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent) {
  // Runs Operation again for as long as the error handler answers something other than daFail or
  // daAbort; daFail rethrows the original error, and daAbort raises a silent EAbort.
  for (;;) {
    try {
      (this->*Operation)();
      return;
    } catch (const EAbort&) {
      // EAbort skips the error handler and passes straight on.
      CursorPosChanged();
      throw;
    } catch (const Exception& e) {
      // The subclass may have moved its cursor before it failed.
      CursorPosChanged();
      TDataAction action = daFail;
      if (ErrorEvent) ErrorEvent(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
      if (FState != dsInsert) UpdateCursorPos();  // an inserted record has no place yet
    } catch (...) {
      CursorPosChanged();
      throw;
    }
  }
}

TRecordBuffer TDataSet::OpenWindowSlot(int32_t Index) {
  // The unused buffer after the window (the scratch one when the window is full) moves to
  // Index; the records from Index on move one place back.
  auto first = FBuffers.begin() + Index;
  auto unused = FBuffers.begin() + FWindowCount;
  // For example, with 3 records in 5 slots and Index 1, slot 3 moves to 1 and records 1 and 2 move
  // to slots 2 and 3; in a full window the last record moves into scratch.
  std::rotate(first, unused, unused + 1);
  // A record that left a full window is kept, so that an insert undone brings it back.
  FHasDisplaced = FWindowCount == FBufferCount;
  if (FHasDisplaced) FDisplaced = FBuffers[static_cast<size_t>(FBufferCount)];
  if (FWindowCount < FBufferCount) ++FWindowCount;
  FActiveRecord = Index;
  CursorPosChanged();
  TRecordBuffer buffer = WindowBuffer(Index);
  // The new slot is zeroed here, and the caller's InitRecord fills it afterwards.
  std::memset(buffer, 0, FBuffers[static_cast<size_t>(Index)].size());
  return buffer;
}

void TDataSet::CloseActiveSlot() {
  if (FWindowCount == 0) return;
  auto first = FBuffers.begin() + FActiveRecord;
  // The active record's buffer moves to the end of the window and leaves it; for example, with a
  // window of 4 and active 1, records 2 and 3 move to slots 1 and 2.
  std::rotate(first, first + 1, FBuffers.begin() + FWindowCount);
  --FWindowCount;
  if (FHasDisplaced) {
    // A record that the insert pushed out of the window is copied back into the freed last slot.
    FBuffers[static_cast<size_t>(FWindowCount)] = FDisplaced;
    ++FWindowCount;
    FHasDisplaced = false;
  }
  // An active position past the end moves to the last record, or to 0 in an empty window.
  if (FActiveRecord >= FWindowCount) FActiveRecord = std::max(FWindowCount - 1, 0);
  CursorPosChanged();
}

void TDataSet::LeaveKeyState(bool Keep) {
  // Keep is true from Post and false from Cancel: whether the subclass keeps or drops the key
  // edits.
  InternalEndKey(Keep);
  FModified = false;
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TDataSet::ReturnToBrowse() {
  // The kept displaced record is dropped, since Resync reads the window again anyway.
  FHasDisplaced = false;
  SetState(dsBrowse);
  FModified = false;
  // With records left, around the active one; else around the cursor (after an appended
  // record was dropped it stands after the last record).
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TDataSet::BeginInsertAppend(bool Append) {
  CheckBrowseMode();
  Fire(BeforeInsert, *this);
  Fire(BeforeScroll, *this);
  // The window is rebuilt from the end with one slot left free, so the appended record takes the
  // last slot; for example, FBufferCount 5 keeps four records.
  if (Append) {
    ClearWindow();
    InternalLast();
    while (FWindowCount < FBufferCount - 1 && GetPriorRecord()) {
    }
    FActiveRecord = FWindowCount;  // the new record goes after the last
  } else {
    // Insert puts the new record at the active record's slot, before that record.
    UpdateCursorPos();
  }
  TRecordBuffer buffer = OpenWindowSlot(Append ? FWindowCount : FActiveRecord);
  try {
    InternalInsert();
    InitRecord(buffer);
    // An appended record is marked as lying after the last record.
    if (Append) SetBookmarkFlag(buffer, bfEOF);
    FBOF = false;
    FEOF = false;
    SetState(dsInsert);
    DoOnNewRecord();
  } catch (...) {
    // On failure, the slot is closed and the window read again; should that fail too, the dataset
    // falls back to an empty browse window with no event sent, rather than staying in insert.
    try {
      InternalCancel();
    } catch (...) {
      // The first error is the one to report.
    }
    CloseActiveSlot();
    try {
      ReturnToBrowse();
    } catch (...) {
      FState = dsBrowse;
      ClearWindow();
      FBOF = true;
      FEOF = true;
    }
    throw;
  }
  // Values that OnNewRecord set do not count as changes: an insert left as it is gets cancelled by
  // CheckBrowseMode, not posted.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert, *this);
  Fire(AfterScroll, *this);
}

void TDataSet::Insert() { BeginInsertAppend(false); }

void TDataSet::Append() { BeginInsertAppend(true); }

void TDataSet::Edit() {
  CheckActive();
  // When already editing or inserting, nothing happens, and BeforeEdit does not fire either.
  if (FState == dsEdit || FState == dsInsert) return;
  CheckBrowseMode();
  // Editing an empty dataset starts an insert instead.
  if (FWindowCount == 0) {
    Insert();
    return;
  }
  Fire(BeforeEdit, *this);
  // The subclass cursor must stand on the active record before InternalEdit runs.
  UpdateCursorPos();
  RunWithErrorEvent(&TDataSet::InternalEdit, OnEditError);
  SetState(dsEdit);
  FModified = false;
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit, *this);
}

void TDataSet::UpdateRecord() {
  // dsSetKey passes this check too, so key edits are flushed the same way.
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  CheckActive();
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // The order is: links flush their values, hear deCheckBrowseMode, BeforePost fires, then
      // InternalPost runs.
      DataEvent(deCheckBrowseMode, 0);
      Fire(BeforePost, *this);
      RunWithErrorEvent(&TDataSet::InternalPost, OnPostError);
      // The window is re-read around the posted record, where InternalPost left the cursor.
      FHasDisplaced = false;
      SetState(dsBrowse);
      FModified = false;
      Resync({});
      Fire(AfterPost, *this);
      break;
    case dsSetKey:
      LeaveKeyState(true);
      break;
    default:
      break;
  }
}

void TDataSet::Cancel() {
  CheckActive();
  switch (FState) {
    case dsEdit:
    case dsInsert: {
      DataEvent(deCheckBrowseMode, 0);
      Fire(BeforeCancel, *this);
      // Read before InternalCancel, since only an inserted record has a slot of its own to close.
      const bool inserting = FState == dsInsert;
      InternalCancel();
      if (inserting) CloseActiveSlot();
      ReturnToBrowse();
      Fire(AfterCancel, *this);
      break;
    }
    case dsSetKey:
      LeaveKeyState(false);
      break;
    default:
      break;
  }
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting a record that is being inserted only cancels it, and no delete events fire.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FWindowCount == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete, *this);
  Fire(BeforeScroll, *this);
  UpdateCursorPos();
  RunWithErrorEvent(&TDataSet::InternalDelete, OnDeleteError);
  // The deleted record's slot no longer holds a stored record, so the window is read again around
  // wherever InternalDelete left the cursor.
  CursorPosChanged();
  SetState(dsBrowse);
  FModified = false;
  Resync({});
  Fire(AfterDelete, *this);
  Fire(AfterScroll, *this);
}

// The base dataset refuses every post and delete; subclasses override both.
void TDataSet::InternalPost() { DatabaseError("Cannot modify a read-only dataset", this); }

void TDataSet::InternalDelete() { DatabaseError("Cannot modify a read-only dataset", this); }

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  // New records carry bfInserted until they are posted; Append then replaces it with bfEOF.
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, static_cast<size_t>(std::max(GetRecordBufferSize(), 0)));
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord, *this); }

// ---- Key state ----

void TDataSet::InternalSetKey(bool /*Clear*/) {
  // Base key support only checks that the subclass has a key buffer.
  if (GetStateBuffer(dsSetKey) == nullptr) DatabaseError("Dataset has no key buffer", this);
}

void TDataSet::EnterKeyState(bool Clear) {
  CheckBrowseMode();
  // Clear is true from SetKey and false from EditKey; the base only passes it on to
  // InternalSetKey.
  InternalSetKey(Clear);
  FModified = false;
  SetState(dsSetKey);
  DataEvent(deDataSetChange, 0);
}

void TDataSet::SetKey() { EnterKeyState(true); }

void TDataSet::EditKey() { EnterKeyState(false); }

// ---- Filtering and searching ----

void TDataSet::SetFiltered(bool Value) {
  if (Value == FFiltered) return;
  // A closed dataset only records the flag; an open one finishes pending edits and reads again
  // from the first record.
  if (!Active()) {
    FFiltered = Value;
    return;
  }
  CheckBrowseMode();
  FFiltered = Value;
  First();
}

void TDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
  if (Active()) CheckBrowseMode();
  FFilterText = Text;
  FFilterOptions = Options;
  // A changed filter reads again from the first record only while filtering is on.
  if (Active() && FFiltered) First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (Active()) CheckBrowseMode();
  FOnFilterRecord = std::move(Value);
  if (Active() && FFiltered) First();
}

bool TDataSet::FilterRecord(TRecordBuffer Buffer) {
  bool accept = true;
  if (!FOnFilterRecord) return accept;
  // During OnFilterRecord, field reads go to Buffer through the dsFilter state.
  const TDataSetState saved = SetTempState(dsFilter);
  TRecordBuffer savedBuffer = FFilterBuffer;
  FFilterBuffer = Buffer;
  try {
    FOnFilterRecord(*this, accept);
  } catch (...) {
    // A handler that raises is reported, not thrown; accept keeps whatever value it had by then,
    // true when the handler set none.
    InternalHandleException();
  }
  FFilterBuffer = savedBuffer;
  RestoreState(saved);
  return accept;
}

void TDataSet::InternalHandleException() { ReportCurrentException(this); }

bool TDataSet::Locate(const std::string& /*KeyFields*/, const Variant& /*KeyValues*/, TLocateOptions /*Options*/) {
  return false;
}

Variant TDataSet::Lookup(const std::string& /*KeyFields*/, const Variant& /*KeyValues*/,
                         const std::string& /*ResultFields*/) {
  return Variant::Null();
}

bool TDataSet::FindRecord(bool /*Restart*/, bool /*GoForward*/) {
  FFound = false;
  return false;
}

void TDataSet::GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const {
  List.clear();
  size_t start = 0;
  // Splits on ';', trims spaces and skips empty names; for example, "A; ;B" gives A and B. The
  // loop runs once past the last ';' so that a final name is read; an unknown name raises from
  // FieldByName.
  while (start <= FieldNames.size()) {
    size_t end = FieldNames.find(';', start);
    if (end == std::string_view::npos) end = FieldNames.size();
    std::string_view name = FieldNames.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) List.push_back(FieldByName(name));
    start = end + 1;
  }
}

Variant TDataSet::FieldValuesIn(TRecordBuffer Buffer, std::string_view FieldNames) {
  std::vector<TField*> fields;
  GetFieldList(fields, FieldNames);
  // The calculated fields are filled for Buffer first, then field reads are pointed at Buffer
  // through the dsCalcFields state.
  GetCalcFields(Buffer);
  const TDataSetState saved = SetTempState(dsCalcFields);
  TRecordBuffer savedBuffer = FCalcBuffer;
  FCalcBuffer = Buffer;
  Variant result;
  try {
    // One name yields a plain value; several, or none, yield a variant array.
    if (fields.size() == 1) {
      result = fields[0]->Value();
    } else {
      std::vector<Variant> values;
      for (TField* field : fields) values.push_back(field->Value());
      result = VarArrayOf(values);
    }
  } catch (...) {
    FCalcBuffer = savedBuffer;
    RestoreState(saved);
    throw;
  }
  FCalcBuffer = savedBuffer;
  RestoreState(saved);
  return result;
}
