/*
 * Binds a column reference either to a cursor's record buffer or to a relational operator's
 * current row, and reads the column from whichever is bound. AssignCursor and AssignAO resolve the
 * name to a column number and cache its type, storage type and size. GetDataValue then reads
 * through the record buffer when one is set, otherwise through the operator. A buffer read swaps
 * the buffer into the cursor so the cursor's own field reader does the work. GetColumnLayout
 * exposes the same column's offset and null bit for in-place comparisons.
 */
#include "engine/sql/VLMExprNodeField.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMSQLSelect.h"
#include "platform/Text1252.h"

namespace {

constexpr int32_t kCodeNilCursor = 30202;
constexpr int32_t kCodeCursorFieldNotFound = 30115;
constexpr int32_t kCodeAOFieldNotFound = 30197;
constexpr int32_t kCodeNoCursorForBuffer = 11300;
constexpr int32_t kCodeUnbound = 30196;
constexpr int32_t kCodeUnknownType = 30284;

// Puts the cursor's own record buffer back when a read through another buffer ends.
class TBufferSwap {
 public:
  // Installs the given buffer as the cursor's current one; the destructor puts the saved buffer
  // back, also when the read throws. Copying is deleted so the restore happens exactly once.
  TBufferSwap(TVLMCursor& cursor, uint8_t* buffer)
      : FCursor(cursor), FSaved(cursor.FCurrentRecordBuffer) {
    cursor.FCurrentRecordBuffer = buffer;
  }
  ~TBufferSwap() { FCursor.FCurrentRecordBuffer = FSaved; }
  TBufferSwap(const TBufferSwap&) = delete;
  TBufferSwap& operator=(const TBufferSwap&) = delete;

 private:
  TVLMCursor& FCursor;
  uint8_t* FSaved;
};

}  // namespace

TVLMExprNodeField::TVLMExprNodeField(TVLMCursor* cursor, const std::string& qualifier,
                                     const std::string& columnName)
    : TVLMExprNode(true, false), FQualifier(qualifier), FColumnName(columnName) {
  FNodeType = entField;
  if (cursor != nullptr) AssignCursor(cursor);
}

void TVLMExprNodeField::AssignCursor(TVLMCursor* cursor) {
  if (cursor == nullptr) throw EVLMException(kCodeNilCursor, ErrorGValueIsNull);
  // The operator binding is dropped first so at most one binding is set.
  FAO = nullptr;
  FCursor = cursor;
  const TVLMFieldDef* field = nullptr;
  int32_t number = -1;
  if (cursor->FFieldDefs != nullptr) {
    number = cursor->FFieldDefs->GetDefNumberByName(FColumnName);
    if (number >= 0) field = cursor->FFieldDefs->GetDef(number);
  }
  // Fallback for a projected name: the visible def carries its table field number, which is
  // range-checked against the table field count before use.
  if (field == nullptr && cursor->FVisibleFieldDefs != nullptr && cursor->FFieldDefs != nullptr) {
    const TVLMFieldDef* shown = cursor->FVisibleFieldDefs->GetFieldDefByName(FColumnName);
    if (shown != nullptr && shown->TableFieldNo >= 0 &&
        shown->TableFieldNo < cursor->FFieldDefs->GetCount()) {
      number = shown->TableFieldNo;
      field = cursor->FFieldDefs->GetDef(number);
    }
  }
  if (field == nullptr) {
    // Left unbound before raising, so a failed rebind does not keep the old column number with the
    // new cursor.
    FColumnNumber = -1;
    throw EVLMException(kCodeCursorFieldNotFound, ErrorGFieldWithNameNotFound, FColumnName);
  }
  FColumnNumber = number;
  FFieldType = field->AdvancedFieldType;
  FBaseType = AdvancedFieldTypeToBaseFieldType(FFieldType);
  FDataSize = field->Size;
  // Starts on the cursor's current record; AssignCursorBuffer can later point the node at another
  // buffer.
  AssignCursorBuffer(cursor->FCurrentRecordBuffer);
}

void TVLMExprNodeField::ReplacePseudonyms(const TVLMSelectListItem* items, int32_t highIndex) {
  // Only an unqualified name is matched against aliases; a qualified one is left as written.
  if (items == nullptr || !FQualifier.empty()) return;
  const std::string name = AnsiUpperCase(FColumnName);
  // highIndex is inclusive, so items must hold highIndex + 1 entries.
  for (int32_t i = 0; i <= highIndex; ++i) {
    const TVLMSelectListItem& item = items[i];
    if (item.IsExpression || item.Pseudonym.empty()) continue;
    if (AnsiUpperCase(item.Pseudonym) != name) continue;
    FColumnName = item.FieldName;
    FQualifier = item.TableName;
    return;
  }
}

void TVLMExprNodeField::AssignAO(TVLMAO* ao) {
  FCursor = nullptr;
  FRecordBuffer = nullptr;
  FAO = ao;
  if (ao == nullptr) return;
  TVLMIntegerArray positions(0, 4, 4);
  const int32_t matches = ao->FieldExists(FColumnName, FQualifier, true, positions, true);
  // Exactly one match is required: an unqualified name present in two joined tables raises 30197.
  if (matches != 1 || positions.ItemCount() != 1) {
    FColumnNumber = -1;
    throw EVLMException(kCodeAOFieldNotFound, ErrorGCannotFindField,
                        FQualifier + "." + FColumnName);
  }
  FColumnNumber = positions[0];
  FFieldType = ao->GetFieldType(FColumnNumber);
  FBaseType = AdvancedFieldTypeToBaseFieldType(FFieldType);
  FDataSize = ao->GetFieldSize(FColumnNumber);
}

bool TVLMExprNodeField::CanBeAssigned(TVLMAO* ao) {
  if (ao == nullptr) return false;
  TVLMIntegerArray positions(0, 4, 4);
  // Unlike AssignAO, both lookup flags are false, so this only tests the name and makes nothing
  // visible.
  return ao->FieldExists(FColumnName, FQualifier, false, positions, false) == 1;
}

void TVLMExprNodeField::AssignCursorBuffer(uint8_t* recordBuffer) {
  FRecordBuffer = recordBuffer;
}

TVLMVariant& TVLMExprNodeField::GetDataValue() {
  if (FRecordBuffer != nullptr) {
    // An unbound node, or one without a cursor, starts from NULL of bftUnknown, so the value is
    // defined when a check below throws.
    if (FColumnNumber < 0 || FCursor == nullptr) FValue.Clear(bftUnknown);
    if (FColumnNumber < 0) throw EVLMException(kCodeUnbound, ErrorGDatasetAndAONotAssigned);
    // The null flag is read straight from the buffer before the cursor check, so a NULL column
    // needs no cursor.
    if (CheckNullFlag(FColumnNumber, FRecordBuffer)) {
      FValue.Clear(FBaseType);
      return FValue;
    }
    if (FCursor == nullptr) throw EVLMException(kCodeNoCursorForBuffer, ErrorLNilPointer);
    // A column of fixed size is read into the buffer the value already owns (SetData reuses a
    // buffer of the same size): a filter reads its columns on every record. BLOB values, and a
    // column whose type is not known here, start from an empty value as before.
    if (FBaseType == bftUnknown || IsBLOBFieldType(FBaseType)) FValue.Clear(bftUnknown);
    TBufferSwap swap(*FCursor, FRecordBuffer);
    FCursor->GetFieldValue(FValue, FColumnNumber, true, true);
    return FValue;
  }
  FValue.Clear(bftUnknown);
  if (FAO != nullptr && FColumnNumber >= 0) {
    FAO->GetFieldValue(FValue, FColumnNumber, true, true);
    return FValue;
  }
  throw EVLMException(kCodeUnbound, ErrorGDatasetAndAONotAssigned);
}

TVLMAdvancedFieldType TVLMExprNodeField::GetDataType() {
  TVLMAdvancedFieldType type = aftUnknown;
  // The type is read from the cursor's current field list rather than from FFieldType; a number
  // outside that list falls through to 30284.
  if (FCursor != nullptr && FColumnNumber >= 0 && FCursor->FFieldDefs != nullptr &&
      FColumnNumber < FCursor->FFieldDefs->GetCount())
    type = FCursor->FFieldDefs->GetDef(FColumnNumber)->AdvancedFieldType;
  else if (FAO != nullptr && FColumnNumber >= 0)
    type = FAO->GetFieldType(FColumnNumber);
  if (type == aftUnknown)
    throw EVLMException(kCodeUnknownType, ErrorGCannotDetermineExpressionType);
  return type;
}

bool TVLMExprNodeField::GetColumnLayout(TVLMColumnLayout& layout) const {
  if (FCursor == nullptr || FColumnNumber < 0) return false;
  const TVLMFieldDefs* defs = FCursor->FFieldDefs.get();
  if (defs == nullptr || FColumnNumber >= defs->GetCount()) return false;
  const TVLMFieldDef& field = *defs->GetDef(FColumnNumber);
  layout.Defs = defs;
  layout.Type = field.BaseFieldType;
  layout.Offset = field.MemoryOffset;
  layout.Size = field.MemoryDataSize;
  // One null bit per column, 8 to a byte: column 10 is byte 1, mask 1 << 2 = 0x04.
  layout.NullByte = FColumnNumber / 8;
  layout.NullMask = static_cast<uint8_t>(1u << (FColumnNumber % 8));
  return true;
}
