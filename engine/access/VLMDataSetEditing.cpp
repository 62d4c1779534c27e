// TVLMDataSet: the write path. Insert, edit, cancel, post, add and delete through the engine
// cursor, the cursor's status turned into errors, the record events of the database component
// with their veto, and the set-wide delete and update.
//
// Cursor status after a write (FStatusCode / FStatusMessage, VLMLocalCursor.h) and the
// dataset's reaction (a database error, the dataset as its component):
//   status   after post          after delete                       after edit
//   0        continue            continue                           continue
//   -1       the status text     the status text                    the status text
//   -2       the status text     the status text                    the status text
//   -3       the status text     "Error deleting record: " + text   the status text
//   -5       the status text     "Error deleting record - record    the status text ("Error
//                                was modified by other process"     updating record - record
//                                                                   was modified by other
//                                                                   process")
//   -7       the status text     "... record was deleted by other   the status text ("... was
//                                process"                           deleted by other process")
//   -9       the status text     the status text                    "Cannot update record in
//                                                                   temporary mode"
//   -10      the status text     "Cannot delete record in           the status text
//                                temporary mode"
//   -11      (cancel only: no reaction)
// Every non-zero status is an error: a post, an add, a delete or an edit that the engine did
// not carry out never passes as done.
//
// Record events: an event is assigned when the dataset has a database whose event of that
// name is set. Old and new values (one engine value per advanced field definition) are read
// only when an event that takes them is assigned, and are cleared when the operation ends,
// after an error too. Before events veto with "Insert / Update / Delete record is blocked by
// database event"; the After events of a post see the record as stored (an auto-increment
// value the engine assigned included).
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/db/DBError.h"

namespace {

// The message of the exception being handled.
std::string CurrentMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

class TCursorBuffers {
 public:
  TCursorBuffers(TVLMCursor& Cursor, uint8_t* Current, uint8_t* Old)
      : FCursor(Cursor), FCurrent(Cursor.FCurrentRecordBuffer), FOld(Cursor.FOldRecordBuffer) {
    Cursor.FCurrentRecordBuffer = Current;
    Cursor.FOldRecordBuffer = Old;
  }
  ~TCursorBuffers() {
    FCursor.FCurrentRecordBuffer = FCurrent;
    FCursor.FOldRecordBuffer = FOld;
  }
  TCursorBuffers(const TCursorBuffers&) = delete;
  TCursorBuffers& operator=(const TCursorBuffers&) = delete;

 private:
  TVLMCursor& FCursor;
  uint8_t* FCurrent;
  uint8_t* FOld;
};

// Runs Action when the guard ends, swallowing what it raises (it only clears values).
template <typename F>
class TFinally {
 public:
  explicit TFinally(F Action) : FAction(std::move(Action)) {}
  ~TFinally() { FAction(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FAction;
};

}  // namespace

// ---- Values and events ---------------------------------------------------------------------

void TVLMDataSet::SaveValues(std::vector<std::unique_ptr<TVLMVariant>>& Values) {
  MakeOldNewFieldValues();  // Values is one of the two arrays
  FValuesChanged = false;
  for (size_t i = 0; i < Values.size(); ++i)
    GetFieldValue(*Values[i], static_cast<int32_t>(i), true, false);
}

void TVLMDataSet::ClearValues(std::vector<std::unique_ptr<TVLMVariant>>& Values) noexcept {
  for (auto& value : Values) value->Clear();
}

std::vector<TVLMVariant*> TVLMDataSet::EventValues(
    const std::vector<std::unique_ptr<TVLMVariant>>& Values) const {
  MakeOldNewFieldValues();  // Values is one of the two arrays
  std::vector<TVLMVariant*> result;
  result.reserve(Values.size());
  for (const auto& value : Values) result.push_back(value.get());
  return result;
}

bool TVLMDataSet::IsBeforeInsertRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeInsertRecord);
}
bool TVLMDataSet::IsAfterInsertRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterInsertRecord);
}
bool TVLMDataSet::IsBeforeUpdateRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeUpdateRecord);
}
bool TVLMDataSet::IsAfterUpdateRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterUpdateRecord);
}
bool TVLMDataSet::IsBeforeDeleteRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeDeleteRecord);
}
bool TVLMDataSet::IsAfterDeleteRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterDeleteRecord);
}
bool TVLMDataSet::IsBeforeExecuteSQLAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeExecuteSQL);
}
bool TVLMDataSet::IsAfterExecuteSQLAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterExecuteSQL);
}

std::string TVLMDataSet::EventTableName() const {
  return FHandle != nullptr ? FHandle->FTableName : std::string(ErrorLUnknownTable);
}

bool TVLMDataSet::DoBeforeInsertRecord() {
  bool abort = false;
  FDatabase->DoBeforeInsertRecord(this, EventTableName(), EventValues(FNewValues), abort);
  return !abort;
}

bool TVLMDataSet::DoBeforeUpdateRecord() {
  bool abort = false;
  FDatabase->DoBeforeUpdateRecord(this, EventTableName(), EventValues(FOldValues),
                                  EventValues(FNewValues), abort);
  return !abort;
}

bool TVLMDataSet::DoBeforeDeleteRecord() {
  bool abort = false;
  FDatabase->DoBeforeDeleteRecord(this, EventTableName(), EventValues(FOldValues), abort);
  return !abort;
}

void TVLMDataSet::DoAfterInsertRecord() {
  FDatabase->DoAfterInsertRecord(this, EventTableName(), EventValues(FNewValues));
}

void TVLMDataSet::DoAfterUpdateRecord() {
  FDatabase->DoAfterUpdateRecord(this, EventTableName(), EventValues(FOldValues),
                                 EventValues(FNewValues));
}

void TVLMDataSet::DoAfterDeleteRecord() {
  FDatabase->DoAfterDeleteRecord(this, EventTableName(), EventValues(FOldValues));
}

// ---- Insert, edit, cancel ------------------------------------------------------------------

void TVLMDataSet::InternalInsert() {
  if (FReadOnly || FHandle == nullptr) return;
  FHandle->InternalInsert();
}

void TVLMDataSet::InternalEdit() {
  if (FReadOnly) return;
  if (FHandle == nullptr) throw EVLMException(kVLMCodeEditNoCursor, ErrorLNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeEditNoBuffer, ErrorLNilPointer);
  {
    // The engine compares the record as read (the active buffer) with the stored one.
    TCursorBuffers buffers(*FHandle, active, nullptr);
    try {
      FHandle->InternalEdit();
    } catch (...) {
      DatabaseError(std::string(ErrorLEditingRecord) + CurrentMessage(), this);
    }
  }
  switch (FHandle->FStatusCode) {
    case kVLMStatusOK:
      break;
    case kVLMStatusTemporaryEdit:
      DatabaseError(ErrorLUpdateRecordProhibited, this);
    default:
      DatabaseError(FHandle->FStatusMessage, this);
  }
  FEditBuffer.assign(active, active + FHandle->FRecordBufferSize);
  if (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned()) SaveValues(FOldValues);
}

void TVLMDataSet::InternalCancel() {
  if (State() == dsEdit && (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned()))
    ClearValues(FOldValues);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeCancelNoCursor, ErrorLNilPointer);
  FEditBuffer.clear();
  TCursorBuffers buffers(*FHandle, ActiveBuffer(), nullptr);
  FHandle->InternalCancel(State() == dsInsert);
}

// ---- Post and add --------------------------------------------------------------------------

void TVLMDataSet::InternalPost() {
  if (!Active()) throw EVLMException(kVLMCodePostClosed, ErrorLDatasetIsNotOpened);
  if (State() != dsEdit && State() != dsInsert)
    throw EVLMException(kVLMCodePostState, ErrorLDatasetIsNotInInsertOrEditMode);
  if (FReadOnly) throw EVLMException(kVLMCodePostReadOnly, ErrorLDatasetIsInReadOnlyMode);
  if (FHandle == nullptr) throw EVLMException(kVLMCodePostNoCursor, ErrorLNilPointer);
  const bool inserting = State() == dsInsert;
  const bool insertEvent = IsBeforeInsertRecordAssigned() || IsAfterInsertRecordAssigned();
  const bool updateEvent = IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned();
  // The values go whatever happens below.
  TFinally clear([&] {
    if (inserting && insertEvent) ClearValues(FNewValues);
    if (!inserting && updateEvent) {
      ClearValues(FOldValues);
      ClearValues(FNewValues);
    }
  });
  TRecordBuffer active = ActiveBuffer();
  TCursorBuffers buffers(*FHandle, active,
                         inserting || FEditBuffer.empty() ? nullptr : FEditBuffer.data());
  if ((inserting && insertEvent) || (!inserting && updateEvent)) SaveValues(FNewValues);
  if (!inserting && updateEvent && !FEditBuffer.empty()) {
    // The record as it was before the edit, read again from its copy: a post retried after a
    // veto or an error gets the old values too.
    TCursorBuffers old(*FHandle, FEditBuffer.data(), nullptr);
    for (size_t i = 0; i < FOldValues.size(); ++i)
      FHandle->GetFieldValue(*FOldValues[i], static_cast<int32_t>(i), true, false);
  }
  if (inserting && IsBeforeInsertRecordAssigned() && !DoBeforeInsertRecord())
    DatabaseError(ErrorLInsertRecordBlockedByDatabaseEvent, this);
  if (!inserting && IsBeforeUpdateRecordAssigned() && !DoBeforeUpdateRecord())
    DatabaseError(ErrorLUpdateRecordBlockedByDatabaseEvent, this);
  try {
    FHandle->InternalPost(inserting);
  } catch (...) {
    DatabaseError(
        std::string(inserting ? ErrorLInsertingRecord : ErrorLUpdatingRecord) + CurrentMessage(),
        this);
  }
  if (FHandle->FStatusCode != kVLMStatusOK) DatabaseError(FHandle->FStatusMessage, this);
  if (!inserting) FEditBuffer.clear();
  // The stored record stands ready for the next fetch of the current record, and the cursor
  // on it.
  FReadyRecord.assign(active, active + FHandle->FBookmarkOffset);
  FCurrentRecordReady = true;
  FHandle->SetPosition(false, false);
  // The After events see the record as stored: values the engine assigned while storing it
  // (an auto-increment key) are read again.
  if (inserting && IsAfterInsertRecordAssigned()) {
    SaveValues(FNewValues);
    DoAfterInsertRecord();
  } else if (!inserting && IsAfterUpdateRecordAssigned()) {
    SaveValues(FNewValues);
    DoAfterUpdateRecord();
  }
}

void TVLMDataSet::InternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) {
  if (!Active()) throw EVLMException(kVLMCodeAddClosed, ErrorLDatasetIsNotOpened);
  if (State() != dsInsert)
    throw EVLMException(kVLMCodeAddState, ErrorLDatasetIsNotInInsertOrEditMode);
  if (FReadOnly) throw EVLMException(kVLMCodeAddReadOnly, ErrorLDatasetIsInReadOnlyMode);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeAddNoCursor, ErrorLNilPointer);
  const bool insertEvent = IsBeforeInsertRecordAssigned() || IsAfterInsertRecordAssigned();
  TFinally clear([&] {
    if (insertEvent) ClearValues(FNewValues);
  });
  TCursorBuffers buffers(*FHandle, Buffer, nullptr);
  // The values are read from Buffer, the record being added.
  const auto readValues = [&] {
    MakeOldNewFieldValues();
    FValuesChanged = false;
    for (size_t i = 0; i < FNewValues.size(); ++i)
      FHandle->GetFieldValue(*FNewValues[i], static_cast<int32_t>(i), true, false);
  };
  if (insertEvent) readValues();
  if (IsBeforeInsertRecordAssigned() && !DoBeforeInsertRecord())
    DatabaseError(ErrorLInsertRecordBlockedByDatabaseEvent, this);
  FHandle->InternalPost(true);
  if (FHandle->FStatusCode != kVLMStatusOK) DatabaseError(FHandle->FStatusMessage, this);
  FReadyRecord.assign(Buffer, Buffer + FHandle->FBookmarkOffset);
  FCurrentRecordReady = true;
  FHandle->SetPosition(false, false);
  if (IsAfterInsertRecordAssigned()) {
    readValues();
    DoAfterInsertRecord();
  }
}

// ---- Delete --------------------------------------------------------------------------------

void TVLMDataSet::RaiseDeleteStatus() {
  switch (FHandle->FStatusCode) {
    case kVLMStatusTemporaryDelete:
      DatabaseError(ErrorLDeleteRecordProhibited, this);
    case kVLMStatusDeleteFailed:
      DatabaseError(std::string(ErrorLDeletingRecord) + FHandle->FStatusMessage, this);
    case kVLMStatusRecordModified:
      DatabaseError(ErrorLDeleteRecordModified, this);
    case kVLMStatusRecordDeleted:
      DatabaseError(ErrorLDeleteRecordDeleted, this);
    default:
      DatabaseError(FHandle->FStatusMessage, this);
  }
}

void TVLMDataSet::InternalDelete() {
  if (!Active()) throw EVLMException(kVLMCodeDeleteClosed, ErrorLDatasetIsNotOpened);
  if (FReadOnly) throw EVLMException(kVLMCodeDeleteReadOnly, ErrorLDatasetIsInReadOnlyMode);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeDeleteNoCursor, ErrorLNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeDeleteNoBuffer, ErrorLNilPointer);
  if (State() == dsEdit) InternalCancel();
  const bool deleteEvent = IsBeforeDeleteRecordAssigned() || IsAfterDeleteRecordAssigned();
  TFinally clear([&] {
    if (deleteEvent) ClearValues(FOldValues);
  });
  if (deleteEvent) SaveValues(FOldValues);
  if (IsBeforeDeleteRecordAssigned() && !DoBeforeDeleteRecord())
    DatabaseError(ErrorLDeleteRecordBlockedByDatabaseEvent, this);
  {
    TCursorBuffers buffers(*FHandle, active, nullptr);
    try {
      FHandle->InternalDelete();
    } catch (...) {
      DatabaseError(std::string(ErrorLDeletingRecord) + CurrentMessage(), this);
    }
  }
  if (FHandle->FStatusCode != kVLMStatusOK) RaiseDeleteStatus();
  // The cursor stands where the next fetch starts.
  FCursorPositioned = true;
  if (IsAfterDeleteRecordAssigned()) DoAfterDeleteRecord();
}

// ---- Set-wide changes ----------------------------------------------------------------------

void TVLMDataSet::DeleteVisibleRecords() {
  if (!Active()) throw EVLMException(kVLMCodeDeleteVisibleClosed, ErrorLDatasetIsNotOpened);
  if (FReadOnly) throw EVLMException(kVLMCodeDeleteVisibleReadOnly, ErrorLDatasetIsInReadOnlyMode);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeDeleteVisibleNoCursor, ErrorLNilPointer);
  First();
  {
    FScratchRecord.assign(static_cast<size_t>(FHandle->FRecordBufferSize), 0);
    TRecordBuffer active = ActiveBuffer();
    TCursorBuffers buffers(*FHandle, active != nullptr ? active : FScratchRecord.data(), nullptr);
    FHandle->DeleteVisibleRecords();
  }
  First();
}

void TVLMDataSet::UpdateVisibleRecords(const std::vector<std::string>& FieldNames,
                                       const std::vector<TVLMVariant*>& Values) {
  if (!Active()) throw EVLMException(kVLMCodeUpdateVisibleClosed, ErrorLDatasetIsNotOpened);
  if (FReadOnly) throw EVLMException(kVLMCodeUpdateVisibleReadOnly, ErrorLDatasetIsInReadOnlyMode);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeUpdateVisibleNoCursor, ErrorLNilPointer);
  First();
  {
    FScratchRecord.assign(static_cast<size_t>(FHandle->FRecordBufferSize), 0);
    TRecordBuffer active = ActiveBuffer();
    TCursorBuffers buffers(*FHandle, active != nullptr ? active : FScratchRecord.data(), nullptr);
    FHandle->UpdateVisibleRecords(FieldNames, Values, 0, false);
  }
  First();
}
