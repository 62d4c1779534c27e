// TVLMDataSet: BLOB streams and the hooks through which the SQL processor narrows a dataset's
// cursor (see VLMDataSet.h).
#include <memory>
#include <utility>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMBlobStream.h"
#include "engine/access/VLMDataSet.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Collation.h"

namespace {

// Puts Buffer in as the cursor's current record buffer for the scope.
class TBlobBufferScope {
 public:
  TBlobBufferScope(TVLMCursor& Cursor, uint8_t* Buffer)
      : FCursor(Cursor), FPrevious(Cursor.FCurrentRecordBuffer) {
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  ~TBlobBufferScope() { FCursor.FCurrentRecordBuffer = FPrevious; }
  TBlobBufferScope(const TBlobBufferScope&) = delete;
  TBlobBufferScope& operator=(const TBlobBufferScope&) = delete;

 private:
  TVLMCursor& FCursor;
  uint8_t* FPrevious;
};

TVLMBLOBOpenMode EngineBlobMode(TBlobStreamMode Mode) {
  switch (Mode) {
    case bmWrite:
      return bomWrite;
    case bmReadWrite:
      return bomReadWrite;
    case bmRead:
      break;
  }
  return bomRead;
}

}  // namespace

int32_t TVLMDataSet::TableFieldNo(const TField& Field) const {
  const TVLMFieldDefs* shown = FHandle == nullptr                    ? nullptr
                               : FHandle->FVisibleFieldDefs != nullptr ? FHandle->FVisibleFieldDefs.get()
                                                                     : FHandle->FFieldDefs.get();
  const int32_t count = shown != nullptr ? shown->GetCount() : 0;
  const int32_t fieldNo = Field.FieldNo() - 1;
  if (fieldNo < 0 || fieldNo >= count)
    throw EVLMException(kVLMCodeFieldNumber, ErrorLInvalidFieldNumber, fieldNo, count);
  return FHandle->FVisibleFieldDefs != nullptr ? shown->GetDef(fieldNo)->TableFieldNo : fieldNo;
}

std::unique_ptr<TStream> TVLMDataSet::CreateBlobStream(const TField& Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && ReadOnly())
    throw EVLMException(kVLMCodeCreateBlobStreamReadOnly, ErrorLDatasetIsInReadOnlyMode);
  auto stream = std::make_unique<TVLMBlobStream>(Field, Mode);
  if (Mode != bmRead) FValuesChanged = true;
  return stream;
}

TVLMLocalBLOBStream* TVLMDataSet::InternalCreateBlobStream(const TField& Field,
                                                           TBlobStreamMode Mode) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeBlobNoCursor, ErrorLNilPointer);
  if (Mode != bmRead && State() != dsEdit && State() != dsInsert)
    throw EVLMException(kVLMCodeBlobNotInEditMode, ErrorLDatasetIsNotInEditOrInsertMode);
  const int32_t tableFieldNo = TableFieldNo(Field);
  TBlobBufferScope scope(*FHandle, ActiveBuffer());
  // A new value starts empty; the others read what the record buffer holds.
  TVLMStream* stream = FHandle->InternalCreateBlobStream(
      Mode != bmWrite && ActiveBuffer() != nullptr, tableFieldNo, EngineBlobMode(Mode));
  auto* local = dynamic_cast<TVLMLocalBLOBStream*>(stream);
  if (local == nullptr) {
    if (stream != nullptr) FHandle->CloseBLOBStream(stream, tableFieldNo);
    throw EVLMException(kVLMCodeBlobNoCursor, ErrorLNilPointer);
  }
  return local;
}

void TVLMDataSet::CloseBlob(const TField& Field) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeBlobNoCursor, ErrorLNilPointer);
  const int32_t tableFieldNo = TableFieldNo(Field);
  TBlobBufferScope scope(*FHandle, ActiveBuffer());
  FHandle->InternalCloseBLOB(tableFieldNo);
}

void TVLMDataSet::CloseBlobStream(const TField& Field, TVLMLocalBLOBStream* Stream) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeBlobNoCursor, ErrorLNilPointer);
  const int32_t tableFieldNo = TableFieldNo(Field);
  TBlobBufferScope scope(*FHandle, ActiveBuffer());
  FHandle->CloseBLOBStream(Stream, tableFieldNo);
}

void TVLMDataSet::BlobStreamChanged(const TField& Field) {
  FValuesChanged = true;
  if (State() == dsEdit || State() == dsInsert) SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&Field));
}

void TVLMDataSet::SetSQLFilter(std::unique_ptr<TVLMExpression> Expression) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetSQLFilterNoCursor, ErrorLNilPointer);
  FHandle->SetSQLFilter(std::move(Expression));
}

bool TVLMDataSet::IsIndexApplied() const {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeIsIndexAppliedNoCursor, ErrorLNilPointer);
  return FHandle->IsIndexApplied();
}

bool TVLMDataSet::IsRangeApplied() const {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeIsRangeAppliedNoCursor, ErrorLNilPointer);
  return FHandle->IsRangeApplied();
}

bool TVLMDataSet::IsDistinctApplied() const {
  if (FHandle == nullptr)
    throw EVLMException(kVLMCodeIsDistinctAppliedNoCursor, ErrorLNilPointer);
  return FHandle->IsDistinctApplied();
}

void TVLMDataSet::LockTable() {
  CheckActive();
  FHandle->LockTableForRead();
}

void TVLMDataSet::UnlockTable() {
  CheckActive();
  FHandle->UnlockTableForRead();
}

void TVLMDataSet::ApplyProjection(const std::vector<std::string>& FieldNames,
                                  const std::vector<std::string>& Names) {
  FProjectionApplied = false;
  // The fields the dataset shows already, in order and under their own names: nothing to do.
  // (The field names count as well as the shown names: a projection that only swaps two
  // fields under each other's names changes what the dataset shows.)
  bool same = FieldNames.size() == Names.size() &&
              static_cast<int32_t>(Names.size()) == AdvFieldDefs().Count();
  const TVLMFieldDefs* shown =
      FHandle == nullptr ? nullptr
                         : (FHandle->FVisibleFieldDefs != nullptr ? FHandle->FVisibleFieldDefs.get()
                                                                 : FHandle->FFieldDefs.get());
  for (size_t i = 0; same && i < Names.size(); ++i) {
    const int32_t n = static_cast<int32_t>(i);
    const std::string& name = AdvFieldDefs().Defs(n)->Name;
    // The table field behind the shown one (its own name when the cursor has no projection).
    std::string tableName = name;
    if (shown != nullptr && n < shown->GetCount() && FHandle->FFieldDefs != nullptr) {
      const int32_t tableNo = shown->GetDef(n)->TableFieldNo;
      if (tableNo >= 0 && tableNo < FHandle->FFieldDefs->GetCount())
        tableName = FHandle->FFieldDefs->GetDef(tableNo)->Name;
    }
    same = AnsiSameText(FieldNames[i], tableName) &&
           (Names[i].empty() ? tableName : Names[i]) == name;
  }
  if (same) return;
  if (FHandle == nullptr)
    throw EVLMException(kVLMCodeApplyProjectionNoCursor, ErrorLNilPointer);
  FHandle->ApplyProjection(FieldNames, Names);
  // The database stays held while the dataset closes and opens again on the same cursor.
  const bool held = DBFlag(kVLMDBFlagTableOperation);
  SetDBFlag(kVLMDBFlagTableOperation, true);
  TVLMCursor* cursor = FHandle.get();
  FKeptHandle = cursor;
  FProjectionReopen = true;
  // After the re-open the cursor is the dataset's own again, unless it belongs to someone else
  // (a query's processor). A component that made a new cursor instead leaves this one over.
  auto settle = [&]() noexcept {
    FProjectionReopen = false;
    if (!KeepsHandle()) {
      FKeptHandle = nullptr;
      if (FHandle.get() != cursor) delete cursor;
    }
  };
  try {
    Close();
    Open();
  } catch (...) {
    settle();
    if (!held) {
      try {
        SetDBFlag(kVLMDBFlagTableOperation, false);
      } catch (...) {
        // The re-open's error is the one to report.
      }
    }
    throw;
  }
  settle();
  FProjectionApplied = true;
  if (!held) SetDBFlag(kVLMDBFlagTableOperation, false);
}
