#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"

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

void TDataSet::CheckBrowseMode() { CheckActive(); }

void TDataSet::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    DoOpen();
  } else {
    DoClose();
  }
}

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
  try {
    OpenCursor(false);
    AllocateBuffers();
    SetState(dsBrowse);
    InternalFirst();
    if (GetNextRecord()) FillWindowForward();
    FBOF = true;
    FEOF = FWindowCount == 0;
  } catch (...) {
    FState = dsInactive;
    FTempStates.clear();
    FreeBuffers();
    try {
      CloseCursor();
    } catch (...) {
      // The error of the open is the one to report.
    }
    BindFields(false);
    DestroyFields();
    throw;
  }
  Fire(AfterOpen, *this);
  if (!IsEmpty()) Fire(AfterScroll, *this);
}

void TDataSet::DoClose() {
  Fire(BeforeClose, *this);
  SetState(dsInactive);
  FTempStates.clear();
  try {
    CloseCursor();
  } catch (...) {
    FreeBuffers();
    throw;
  }
  FreeBuffers();
  Fire(AfterClose, *this);
}

void TDataSet::AllocateBuffers() {
  const auto size = static_cast<size_t>(std::max(GetRecordBufferSize(), 0));
  FBuffers.assign(static_cast<size_t>(FBufferCount) + 1, std::vector<uint8_t>(size));
  ClearWindow();
}

void TDataSet::FreeBuffers() noexcept {
  FBuffers.clear();
  FBuffers.shrink_to_fit();
  ClearWindow();
  FBOF = false;
  FEOF = false;
}

void TDataSet::ClearWindow() {
  FWindowCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
}

TRecordBuffer TDataSet::WindowBuffer(int32_t Index) const {
  return const_cast<uint8_t*>(FBuffers[static_cast<size_t>(Index)].data());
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
  if (FWindowCount > 0) SetCurrentRecord(FWindowCount - 1);
  const auto scratch = static_cast<size_t>(FBufferCount);
  if (GetRecord(FBuffers[scratch].data(), gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FWindowCount < FBufferCount) {
    std::swap(FBuffers[static_cast<size_t>(FWindowCount)], FBuffers[scratch]);
    ++FWindowCount;
  } else {
    // Full: the first record leaves the window, the new one comes in at its end; the active
    // record moves one place back (before the start when it was the one that left; the caller
    // steps on onto the new record then).
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
    --FActiveRecord;
  }
  FCurrentRecord = FWindowCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  const bool hadRecords = FWindowCount > 0;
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
  ClearWindow();
  InternalFirst();
  if (GetNextRecord()) FillWindowForward();
  FBOF = true;
  FEOF = FWindowCount == 0;
  DataEvent(deDataSetChange, 0);
  Fire(AfterScroll, *this);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  ClearWindow();
  InternalLast();
  if (GetPriorRecord()) FillWindowBackward();
  FEOF = true;
  FBOF = FWindowCount == 0;
  DataEvent(deDataSetChange, 0);
  Fire(AfterScroll, *this);
}

int32_t TDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  if (Distance == 0 || (Distance > 0 && FEOF) || (Distance < 0 && FBOF)) return 0;
  Fire(BeforeScroll, *this);
  int32_t moved = 0;
  if (Distance > 0) {
    FBOF = false;
    while (moved < Distance) {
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
  return moved;
}

void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  uint8_t* scratch = FBuffers[static_cast<size_t>(FBufferCount)].data();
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
  int32_t before = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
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
  Value = std::max(Value, 1);
  if (Value == FBufferCount) return;
  if (!Active()) {
    FBufferCount = Value;
    return;
  }
  UpdateCursorPos();
  const bool hadRecord = FWindowCount > 0;
  const int32_t active = FActiveRecord;
  FBufferCount = Value;
  AllocateBuffers();
  if (!hadRecord) return;
  FActiveRecord = std::min(active, FBufferCount - 1);
  Resync({});
}

TBookmark TDataSet::GetBookmark() {
  TBookmark data;
  if (!Active() || FWindowCount == 0) return data;
  TRecordBuffer buffer = ActiveBuffer();
  if (buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return data;
  GetBookmarkData(buffer, data);
  return data;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  InternalGotoBookmark(Bookmark);
  Resync({rmExact, rmCenter});
  Fire(AfterScroll, *this);
}

bool TDataSet::BookmarkValid(const TBookmark& /*Bookmark*/) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty()) return Bookmark1.empty() == Bookmark2.empty() ? 0 : (Bookmark1.empty() ? 1 : -1);
  return 0;
}

int32_t TDataSet::RecNo() {
  if (!Active() || FState == dsInsert || FWindowCount == 0) return -1;
  return GetRecNo();
}

void TDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  SetRecNoHook(Value);
  CursorPosChanged();
  Resync({rmCenter});
  Fire(AfterScroll, *this);
}

int32_t TDataSet::RecordCount() { return Active() ? GetRecordCount() : 0; }

TRecordBuffer TDataSet::ActiveBuffer() const {
  switch (FState) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
      return FWindowCount > 0 ? WindowBuffer(FActiveRecord) : nullptr;
    case dsCalcFields:
      return FCalcBuffer;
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
  return buffer + offset + Field.Offset();
}

bool TDataSet::GetFieldData(const TField& Field, uint8_t* Buffer) {
  TRecordBuffer record = ActiveBuffer();
  if (record == nullptr) return false;
  if (!Field.Calculated()) return GetDataFieldData(Field, record, Buffer);
  const uint8_t* area = CalcFieldsArea(Field);
  if (area == nullptr || area[0] == 0) return false;
  if (Buffer != nullptr) std::memcpy(Buffer, area + 1, static_cast<size_t>(Field.DataSize()));
  return true;
}

void TDataSet::CheckWritingState() const {
  switch (FState) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      if (ActiveBuffer() != nullptr) return;
      break;
    default:
      break;
  }
  DatabaseError("Dataset not in edit or insert mode", this);
}

void TDataSet::SetFieldData(const TField& Field, const uint8_t* Buffer) {
  CheckWritingState();
  TRecordBuffer record = ActiveBuffer();
  if (Field.Calculated()) {
    uint8_t* area = CalcFieldsArea(Field);
    if (area == nullptr) DatabaseErrorFmt("Field '%s' cannot be modified", {Field.FieldName()}, this);
    area[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(area + 1, Buffer, static_cast<size_t>(Field.DataSize()));
  } else {
    SetDataFieldData(Field, record, Buffer);
  }
  if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&Field));
}

void TDataSet::SetDataFieldData(const TField& Field, TRecordBuffer /*Record*/, const uint8_t* /*Buffer*/) {
  DatabaseErrorFmt("Field '%s' cannot be modified", {Field.FieldName()}, this);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(const TField& Field, TBlobStreamMode /*Mode*/) {
  DatabaseErrorFmt("Field '%s' has no BLOB stream here", {Field.FieldName()}, this);
}

void TDataSet::CreateFields() {
  if (FFields.Count() > 0) return;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef* def = FFieldDefs[i];
    std::unique_ptr<TField> field = CreateFieldOfType(def->DataType(), def->Name(), def->Size());
    field->SetRequired(def->Required());
    FFields.Add(std::move(field));
  }
  FDefaultFields = true;
}

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    TField* field = FFields[i];
    field->FFieldNo = 0;
    field->FOffset = 0;
    if (!Binding) continue;
    if (field->Calculated()) {
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += 1 + field->DataSize();
    } else {
      const int32_t def = FFieldDefs.IndexOf(field->FieldName());
      if (def < 0) DatabaseErrorFmt("Field '%s' not found", {field->FieldName()}, this);
      field->FFieldNo = FFieldDefs[def]->FieldNo();
    }
  }
}

void TDataSet::DestroyFields() {
  if (!FDefaultFields) return;
  FDefaultFields = false;
  FFields.Clear();
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize == 0) return;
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
  if (offset >= 0 && FCalcFieldsSize > 0) std::memset(Buffer + offset, 0, static_cast<size_t>(FCalcFieldsSize));
}

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState saved = FState;
  FTempStates.push_back(saved);
  FState = Value;
  return saved;
}

void TDataSet::RestoreState(TDataSetState Value) {
  if (!FTempStates.empty()) FTempStates.pop_back();
  FState = Value;
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deFieldChange && FAutoCalcFields && (FState == dsEdit || FState == dsInsert)) {
    const auto* field = reinterpret_cast<const TField*>(Info);
    if (field != nullptr && !field->Calculated()) GetCalcFields(ActiveBuffer());
  }
  if (FDisableCount > 0) {
    FEventHeld = true;
    return;
  }
  NotifyListeners(Event, Info);
}

void TDataSet::NotifyListeners(TDataEvent Event, intptr_t Info) {
  // A listener may remove itself (or another) while it is told.
  const std::vector<TDataEventListener*> snapshot = FListeners;
  for (TDataEventListener* listener : snapshot) {
    if (std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end()) continue;
    listener->DataEvent(*this, Event, Info);
  }
}

void TDataSet::DisableControls() { ++FDisableCount; }

void TDataSet::EnableControls() {
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (!FEventHeld) return;
  FEventHeld = false;
  NotifyListeners(deDataSetChange, 0);
}

void TDataSet::AddDataEventListener(TDataEventListener* Listener) {
  if (Listener != nullptr && std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end())
    FListeners.push_back(Listener);
}

void TDataSet::RemoveDataEventListener(TDataEventListener* Listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Listener), FListeners.end());
}

void TDataSet::CheckInvariants() const {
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
  if (FWindowCount == 0 && (FActiveRecord != 0 || !FEOF)) fail("an empty window is at the end");
  if (FWindowCount > 0 && (FActiveRecord < 0 || FActiveRecord >= FWindowCount)) fail("active record");
  if (FCurrentRecord < -1 || FCurrentRecord >= FWindowCount) fail("current record");
  int32_t calcSize = 0;
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    const TField* field = FFields[i];
    if (field->Calculated()) {
      if (field->Offset() != calcSize) fail("calculated field offset");
      calcSize += 1 + field->DataSize();
    } else if (field->FieldNo() <= 0) {
      fail("an open dataset has an unbound data field");
    }
  }
  if (calcSize != FCalcFieldsSize) fail("calculated-fields size");
}
