// The local cursor's record operations: fetching, counts, record numbers, the insert, edit,
// post, cancel and delete steps, and the saved position.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"

namespace {

// Record operations of the local cursor: each one checks that the cursor is bound (ViewTableData,
// BoundTableData) and hands the work to the table data, passing the cursor. Edit, cancel, post and
// delete leave their outcome in FStatusCode and FStatusMessage instead of raising, except where
// noted. Post and delete read the record ID from the bookmark bytes at FBookmarkOffset of the
// current record buffer, and an insert writes it back there. The saved position pairs the cursor's
// SavedPosition with a copy of the current record buffer, which RestoreSavedPosition consumes.
constexpr int32_t kCodeNoRecordBuffer = 10523;
constexpr int32_t kCodeBadRecNo = 10580;

// The message of the exception being handled; empty for one that carries none.
std::string CurrentExceptionMessage() {
  // Rethrowing needs an exception being handled, so this may only be called inside a catch block;
  // elsewhere the language ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace

bool TVLMLocalCursor::IsRecordExists() {
  return ViewTableData().IsRecordExists(this);
}

int64_t TVLMLocalCursor::GetRecordCount() {
  return static_cast<int64_t>(ViewTableData().GetRecordCount(this, false));
}

TVLMGetRecordResult TVLMLocalCursor::GetRecordBuffer(TVLMGetRecordMode Mode) {
  // Every step of a scan comes here: the bound table of an unchanged index is taken at once.
  if (FTableData != nullptr && FBitmapIndexID == FCurrentIndexID)
    return FTableData->GetRecordBuffer(this, Mode);
  // ViewTableData raises when unbound and deactivates the bitmap when the index changed, so the
  // next read rebuilds it.
  return ViewTableData().GetRecordBuffer(this, Mode);
}

void TVLMLocalCursor::SetRecNo(int64_t RecNo) {
  TVLMTableData& table = ViewTableData();
  // This comes after ViewTableData, so a closed cursor reports its own error first; for RecNo 0
  // the table data is never reached and the position stays.
  if (RecNo < 1) throw EVLMException(kCodeBadRecNo, ErrorLCannotSetRecNo, RecNo, FTableName);
  table.SetRecNo(this, RecNo);
}

int64_t TVLMLocalCursor::GetRecNo() {
  return ViewTableData().GetRecNo(this);
}

void TVLMLocalCursor::InternalInsert() {}

void TVLMLocalCursor::InternalEdit() {
  TVLMTableData& table = BoundTableData();
  // The code is reset before the temporary-table check so that an earlier failure does not linger;
  // the message is left as it was.
  FStatusCode = kVLMStatusOK;
  if (table.HoldsQueryResults()) {
    FStatusCode = kVLMStatusTemporaryEdit;
    return;
  }
  table.EditRecord(this);
}

void TVLMLocalCursor::InternalCancel(bool Flag) {
  TVLMTableData& table = BoundTableData();
  FStatusCode = kVLMStatusOK;
  if (table.HoldsQueryResults()) {
    FStatusCode = kVLMStatusTemporaryCancel;
    return;
  }
  // Only the writable BLOB streams go, before the table data discards the edit.
  ClearBLOBStreams(true);
  table.CancelRecord(this, Flag);
}

void TVLMLocalCursor::InternalPost(bool Flag) {
  TVLMTableData& table = ViewTableData();
  if (FCurrentRecordBuffer == nullptr) throw EVLMException(kCodeNoRecordBuffer, ErrorLNilPointer);
  // Every path below sets FStatusCode; the message stays empty unless a failure fills it.
  FStatusMessage.clear();
  // The check and the write under one hold of the table: no one stores an equal key between.
  table.BeginPostHold(this, Flag);
  // The guard ends the hold on every exit: the return after a failed constraint and an exception
  // from InsertRecord alike.
  struct THold {
    TVLMTableData& Table;
    TVLMCursor* Cursor;
    ~THold() { Table.EndPostHold(Cursor); }
  } hold{table, this};
  try {
    table.CheckConstraints(this, SessionIDOr(-2), FCurrentRecordBuffer, FOldRecordBuffer, Flag,
                           FCurrentRecordID, false);
  } catch (...) {
    // Nothing is written and the BLOB streams stay open: the caller gets -8 with the check's
    // message.
    FStatusCode = kVLMStatusConstraintFailed;
    FStatusMessage = CurrentExceptionMessage();
    return;
  }
  // Writable streams are closed first so that their values are in the record buffer that is
  // written.
  ClearBLOBStreams(true);
  uint8_t* bookmark = FCurrentRecordBuffer + FBookmarkOffset;
  if (Flag) {
    if (table.InsertRecord(this)) {
      FStatusCode = kVLMStatusOK;
    } else {
      FStatusCode = kVLMStatusInsertFailed;
      FStatusMessage = ErrorLAddingRecord;
    }
    // The bookmark is written even when the insert was refused, from whatever FCurrentRecordID the
    // table data left.
    StoreLE32(bookmark + kVLMBookmarkPageNoOffset, FCurrentRecordID.PageNo);
    StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, FCurrentRecordID.PageItemNo);
    bookmark[kVLMBookmarkFlagOffset] = abfInserted;
    return;
  }
  // An update locates its record by the bookmark: bytes 05 00 00 00 at FBookmarkOffset give PageNo
  // 5, and the next two bytes give PageItemNo.
  FCurrentRecordID.PageNo = LoadLE32(bookmark + kVLMBookmarkPageNoOffset);
  FCurrentRecordID.PageItemNo = LoadLE16(bookmark + kVLMBookmarkPageItemNoOffset);
  FStatusCode = kVLMStatusOK;
  try {
    if (!table.UpdateRecord(this)) {
      FStatusCode = kVLMStatusUpdateFailed;
      FStatusMessage = ErrorLUpdatingRecord;
    }
  } catch (...) {
    FStatusCode = kVLMStatusUpdateFailed;
    // The exception's text is appended directly after the fixed update message.
    FStatusMessage = std::string(ErrorLUpdatingRecord) + CurrentExceptionMessage();
  }
}

void TVLMLocalCursor::InternalDelete() {
  TVLMTableData& table = ViewTableData();
  if (FCurrentRecordBuffer == nullptr) throw EVLMException(kCodeNoRecordBuffer, ErrorLNilPointer);
  FStatusMessage.clear();
  // The message was already cleared above, so a temporary table's -10 comes with an empty message.
  if (table.HoldsQueryResults()) {
    FStatusCode = kVLMStatusTemporaryDelete;
    return;
  }
  const uint8_t* bookmark = FCurrentRecordBuffer + FBookmarkOffset;
  FCurrentRecordID.PageNo = LoadLE32(bookmark + kVLMBookmarkPageNoOffset);
  FCurrentRecordID.PageItemNo = LoadLE16(bookmark + kVLMBookmarkPageItemNoOffset);
  FStatusCode = kVLMStatusOK;
  try {
    // The table data may have said why (a record changed or gone meanwhile).
    if (!table.DeleteRecord(this) && FStatusCode == kVLMStatusOK)
      FStatusCode = kVLMStatusDeleteFailed;
  } catch (...) {
    FStatusCode = kVLMStatusDeleteFailed;
    FStatusMessage = CurrentExceptionMessage();
  }
}

void TVLMLocalCursor::DeleteVisibleRecords() {
  ViewTableData().DeleteVisibleRecords(this);
}

void TVLMLocalCursor::UpdateVisibleRecords(const std::vector<std::string>& FieldNames,
                                           const std::vector<TVLMVariant*>& Values,
                                           int32_t /*Value*/, bool Flag) {
  TVLMTableData& table = ViewTableData();
  // The table data gets owned copies; a nil entry stays a default-constructed value.
  std::vector<TVLMVariant> values(Values.size());
  for (size_t i = 0; i < Values.size(); ++i)
    if (Values[i] != nullptr) values[i].Assign(*Values[i], true);
  table.UpdateVisibleRecords(this, FieldNames, values, Flag);
}

int64_t TVLMLocalCursor::LastAutoincValue(int32_t FieldNo) {
  return BoundTableData().LastAutoincValue(FieldNo, FSession);
}

void TVLMLocalCursor::SetLastAutoincValue(int64_t Value, int32_t FieldNo) {
  BoundTableData().SetLastAutoincValue(Value, FieldNo, this);
}

// ---- Saved position -----------------------------------------------------------------------

void TVLMLocalCursor::SaveCurrentPosition() {
  // Only one position is kept: a new save first discards the previous one.
  FreeSavedPosition();
  uint8_t* copy = nullptr;
  if (FCurrentRecordBuffer != nullptr && FRecordBufferSize > 0) {
    copy = AllocateRecordBuffer();
    std::memcpy(copy, FCurrentRecordBuffer, static_cast<size_t>(FRecordBufferSize));
  }
  // When SavedPosition raises, the copy is freed and the cursor holds no saved position, the old
  // one being gone already.
  try {
    FSavedPosition = SavedPosition();
  } catch (...) {
    FreeRecordBuffer(copy);
    throw;
  }
  FSavedRecordBuffer = copy;
  FSavedRecordBufferSize = copy == nullptr ? 0 : FRecordBufferSize;
}

void TVLMLocalCursor::RestoreSavedPosition() {
  if (!FSavedPosition.Holds()) return;
  FSavedPosition.Restore();
  if (FSavedRecordBuffer == nullptr) {
    // A position saved without a record buffer also restores the absence of one.
    FCurrentRecordBuffer = nullptr;
  } else if (FCurrentRecordBuffer != nullptr) {
    // The layout may have changed since (a reopen): never copy more than either holds.
    const int32_t size = std::min(FSavedRecordBufferSize, FRecordBufferSize);
    if (size > 0) std::memcpy(FCurrentRecordBuffer, FSavedRecordBuffer, static_cast<size_t>(size));
  }
  // A restore consumes the position, so a second call does nothing.
  FreeSavedPosition();
}

void TVLMLocalCursor::FreeSavedPosition() {
  if (!FSavedPosition.Holds()) return;
  FSavedPosition.Reset();
  FreeRecordBuffer(FSavedRecordBuffer);
  FSavedRecordBufferSize = 0;
}
