#include "engine/sql/VLMExprNodeComparison.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMContainersScan.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMExprNodeArithmetic.h"
#include "engine/sql/VLMExprNodeConst.h"
#include "engine/sql/VLMExprNodeField.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

constexpr int32_t kCodeUnknownOperator = 30117;
constexpr int32_t kCodeUnboundColumn = 20054;
constexpr int32_t kCodeNoOperands = 20055;
constexpr int32_t kCodeIndexWithoutColumns = 20057;

enum class TFamily { Number, Text, Other, None };

TFamily FamilyOf(TVLMBaseFieldType type) {
  if (type >= bftChar && type <= bftWideVarchar) return TFamily::Text;
  if (type >= bftSignedInt8 && type <= bftExtended) return TFamily::Number;
  switch (type) {
    case bftDate:
    case bftTime:
    case bftDateTime:
    case bftLogical:
    case bftCurrency:
      return TFamily::Other;
    default:
      return TFamily::None;  // BLOBs, bytes, unknown: never a key
  }
}

bool KeyComparable(TVLMBaseFieldType column, TVLMBaseFieldType constant) {
  const TFamily c = FamilyOf(column);
  if (c == TFamily::None || FamilyOf(constant) == TFamily::None) return false;
  if (c == TFamily::Other) return column == constant;
  return c == FamilyOf(constant);
}

// The operator as seen from the column, when the constant stands on the left.
TVLMDataOperator Swapped(TVLMDataOperator op) {
  switch (op) {
    case doGT:
      return doLT;
    case doLT:
      return doGT;
    case doGE:
      return doLE;
    case doLE:
      return doGE;
    default:
      return op;
  }
}

TVLMSearchCondition ScanOperator(TVLMDataOperator op, bool descending) {
  switch (op) {
    case doEQ:
      return scEqual;
    case doGT:
      return descending ? scLower : scGreater;
    case doLT:
      return descending ? scGreater : scLower;
    case doGE:
      return descending ? scLowerEqual : scGreaterEqual;
    case doLE:
      return descending ? scGreaterEqual : scLowerEqual;
    default:
      return scNone;
  }
}

// ---- Column against constant in place --------------------------------------------------------

inline bool IsIntegerType(TVLMBaseFieldType type) {
  return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

inline bool IsText8Type(TVLMBaseFieldType type) {
  return type == bftChar || type == bftVarchar;
}

// Bytes of an integer type, by its distance from bftSignedInt8. Requires IsIntegerType(type).
int32_t IntegerSize(TVLMBaseFieldType type) {
  static_assert(bftSignedInt8 + 6 == bftUnsignedInt32, "the integer types stand together");
  constexpr int32_t kSizes[7] = {1, 2, 4, 8, 1, 2, 4};
  return kSizes[type - bftSignedInt8];
}

// Every integer type fits into an int64, so two integers of any widths compare exactly there,
// as they do in the integer type they meet in (GetCommonDataType), which holds both.
int64_t ReadInteger(const uint8_t* data, TVLMBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: {
      int8_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
    case bftSignedInt16: {
      int16_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
    case bftSignedInt32: {
      int32_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
    case bftSignedInt64: {
      int64_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
    case bftUnsignedInt8:
      return data[0];
    case bftUnsignedInt16: {
      uint16_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
    default: {  // bftUnsignedInt32
      uint32_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
  }
}

// ReadInteger with the type expected most often (Int, stored as `kFirst`) tested before the
// others: a signed 32-bit column, a signed 64-bit literal.
template <typename Int, TVLMBaseFieldType kFirst>
inline int64_t ReadIntegerFirst(const uint8_t* data, TVLMBaseFieldType type) {
  if (type != kFirst) return ReadInteger(data, type);
  Int v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// Whether `op` holds for Compare's result `c` (left against right); requires op in doEQ..doLE.
bool Holds(TVLMDataOperator op, TVLMCompareResult c) {
  switch (op) {
    case doEQ:
      return c == cmprEqual;
    case doNE:
      return c != cmprEqual;
    case doGT:
      return c == cmprGreater;
    case doLT:
      return c == cmprLower;
    case doGE:
      return c == cmprEqual || c == cmprGreater;
    default:  // doLE
      return c == cmprEqual || c == cmprLower;
  }
}


TVLMCompareResult Order(int64_t a, int64_t b) {
  if (a < b) return cmprLower;
  if (b < a) return cmprGreater;
  return cmprEqual;
}

// Reads column `fieldNo` of `buffer` through the cursor (its own buffer put back afterwards).
void ReadBack(TVLMCursor& cursor, int32_t fieldNo, uint8_t* buffer, TVLMVariant& value) {
  uint8_t* const saved = cursor.FCurrentRecordBuffer;
  cursor.FCurrentRecordBuffer = buffer;
  try {
    cursor.GetFieldValue(value, fieldNo, true, true);
  } catch (...) {
    cursor.FCurrentRecordBuffer = saved;
    throw;
  }
  cursor.FCurrentRecordBuffer = saved;
}

// Whether `key` (a record buffer of the cursor) holds exactly `constant` in column fieldNo
// once written there.
bool StoresExactly(TVLMCursor& cursor, int32_t fieldNo, const TVLMVariant& constant, uint8_t* key) {
  try {
    TVLMVariant written;
    written.Assign(constant, true);
    cursor.SetFieldValue(written, fieldNo, true, key);
    if (CheckNullFlag(fieldNo, key)) return false;
    TVLMVariant stored;
    ReadBack(cursor, fieldNo, key, stored);
    if (stored.GetIsNull()) return false;
    stored.Cast(constant.DataType);
    return stored.Compare(constant, false, false, false) == cmprEqual;
  } catch (const Exception&) {
    return false;  // the constant does not convert into the column's type
  }
}

}  // namespace

TVLMExprNodeComparison::TVLMExprNodeComparison(TVLMDataOperator op, TChild left, TChild right,
                                               bool keepNullResults, bool caseInsensitive,
                                               bool partialCompare)
    : TVLMExprNode(op, std::move(left), std::move(right), caseInsensitive, partialCompare),
      FKeepNullResults(keepNullResults) {
  FValue.Clear(bftLogical);
}

TVLMCompareResult TVLMExprNodeComparison::CompareValues() {
  const TVLMVariant& left = Child(0).GetDataValue();
  const TVLMVariant& right = Child(1).GetDataValue();
  return left.Compare(right, FKeepNullResults, FCaseInsensitive, FPartialCompare);
}

void TVLMExprNodeComparison::TakeInPlaceColumn(const TVLMExprNodeField& field) {
  FInPlace = TInPlaceColumn{};
  FInPlace.Field = &field;
  FInPlace.ColumnNumber = field.ColumnNumber();
  if (!field.GetColumnLayout(FInPlace.Layout)) return;
  const TVLMColumnLayout& layout = FInPlace.Layout;
  if (IsIntegerType(layout.Type) && layout.Size == IntegerSize(layout.Type))
    FInPlace.Kind = 1;
  else if (IsText8Type(layout.Type))
    FInPlace.Kind = 2;
}

void TVLMExprNodeComparison::PlanInt32(const TVLMExprNodeConst& constant, bool columnLeft) {
  FInPlace.Constant = nullptr;
  const TVLMVariant& value = constant.Value();
  if (FInPlace.Kind != 1 || FInPlace.Layout.Type != bftSignedInt32 ||
      !IsIntegerType(value.DataType) || value.DataSize != IntegerSize(value.DataType) ||
      value.GetIsNull())
    return;
  if (FOperator < doEQ || FOperator > doLE) return;  // the general way raises its error
  // Compare's results, left against right, for a column lower than, equal to, greater than the
  // constant, and for a NULL column (as CompareInPlace gives them).
  const TVLMCompareResult lower = columnLeft ? cmprLower : cmprGreater;
  const TVLMCompareResult greater = columnLeft ? cmprGreater : cmprLower;
  TVLMCompareResult null = columnLeft ? cmprLower : cmprGreater;
  if (FKeepNullResults) null = columnLeft ? cmprLeftNull : cmprRightNull;
  FInPlace.OrderTruth = static_cast<uint8_t>((Holds(FOperator, lower) ? 1 : 0) |
                                             (Holds(FOperator, cmprEqual) ? 2 : 0) |
                                             (Holds(FOperator, greater) ? 4 : 0));
  FInPlace.NullTruth = Holds(FOperator, null);
  FInPlace.FieldChild = columnLeft ? 0 : 1;
  FInPlace.ConstantType = value.DataType;
  FInPlace.ConstantSize = value.DataSize;
  FInPlace.Constant = &constant;
}

void TVLMExprNodeComparison::AssignAO(TVLMAO* ao) {
  FInPlace = TInPlaceColumn{};
  TVLMExprNode::AssignAO(ao);
}

void TVLMExprNodeComparison::AssignCursor(TVLMCursor* cursor) {
  FInPlace = TInPlaceColumn{};
  TVLMExprNode::AssignCursor(cursor);
}

void TVLMExprNodeComparison::AssignCursorBuffer(uint8_t* recordBuffer) {
  FInPlace = TInPlaceColumn{};
  TVLMExprNode::AssignCursorBuffer(recordBuffer);
}

bool TVLMExprNodeComparison::CompareInPlace(TVLMCompareResult& result) {
  if (FChildren.size() != 2) return false;
  const TVLMExprNode* left = FChildren[0].get();
  const TVLMExprNode* right = FChildren[1].get();
  const bool columnLeft = left->NodeType() == entField;
  if (columnLeft ? right->NodeType() != entConst
                 : left->NodeType() != entConst || right->NodeType() != entField)
    return false;
  // Both classes are final: the kind names the class.
  const auto* field = static_cast<const TVLMExprNodeField*>(columnLeft ? left : right);
  const auto* constantNode = static_cast<const TVLMExprNodeConst*>(columnLeft ? right : left);
  const TVLMVariant& constant = constantNode->Value();
  if (constant.GetIsNull()) return false;
  const uint8_t* buffer = field->RecordBuffer();
  const TVLMCursor* cursor = field->Cursor();
  if (buffer == nullptr || cursor == nullptr) return false;
  if (FInPlace.Field != field || FInPlace.Layout.Defs != cursor->FFieldDefs.get() ||
      FInPlace.ColumnNumber != field->ColumnNumber())
    TakeInPlaceColumn(*field);
  const TVLMColumnLayout& layout = FInPlace.Layout;

  TVLMCompareResult c = cmprEqual;
  bool isNull = false;
  switch (FInPlace.Kind) {
    case 1: {  // integers
      if (!IsIntegerType(constant.DataType) || constant.DataSize != IntegerSize(constant.DataType))
        return false;
      isNull = (buffer[layout.NullByte] & layout.NullMask) != 0;
      if (isNull) break;
      const int64_t a =
          ReadIntegerFirst<int32_t, bftSignedInt32>(buffer + layout.Offset, layout.Type);
      const int64_t b = ReadIntegerFirst<int32_t, bftSignedInt32>(
          static_cast<const uint8_t*>(constant.Data), constant.DataType);
      c = columnLeft ? Order(a, b) : Order(b, a);
      PlanInt32(*constantNode, columnLeft);
      break;
    }
    case 2: {  // 8-bit texts
      if (!IsText8Type(constant.DataType) || constant.DataSize < 1) return false;
      isNull = (buffer[layout.NullByte] & layout.NullMask) != 0;
      if (isNull) break;
      // The column as the cursor reads it: up to its first zero byte, else all but the last
      // byte of the field; no characters make a NULL.
      const uint8_t* data = buffer + layout.Offset;
      const void* columnZero = std::memchr(data, 0, static_cast<size_t>(std::max(layout.Size, 0)));
      const int32_t columnSize =
          columnZero != nullptr
              ? static_cast<int32_t>(static_cast<const uint8_t*>(columnZero) - data)
              : layout.Size - 1;
      if (columnSize <= 0) {
        isNull = true;
        break;
      }
      // As Compare reads the two texts: the constant up to its first zero byte, a partial
      // comparison over the shorter of the two lengths (the constant's counted by its size).
      const auto* text = static_cast<const char*>(constant.Data);
      const void* zero = std::memchr(text, 0, static_cast<size_t>(constant.DataSize));
      int32_t constantChars = zero != nullptr
                                  ? static_cast<int32_t>(static_cast<const char*>(zero) - text)
                                  : constant.DataSize;
      int32_t columnChars = columnSize;
      if (FPartialCompare) {
        const int32_t length = std::min(columnSize, constant.DataSize - 1);
        columnChars = std::min(length, columnChars);
        constantChars = std::min(length, constantChars);
      }
      const uint32_t flags = SORT_STRINGSORT | (FCaseInsensitive ? NORM_IGNORECASE : 0);
      const auto* columnText = reinterpret_cast<const char*>(data);
      const int order = columnLeft
                            ? CompareStringA(flags, columnText, columnChars, text, constantChars)
                            : CompareStringA(flags, text, constantChars, columnText, columnChars);
      switch (order) {
        case CSTR_LESS_THAN:
          c = cmprLower;
          break;
        case CSTR_EQUAL:
          c = cmprEqual;
          break;
        case CSTR_GREATER_THAN:
          c = cmprGreater;
          break;
        default:
          return false;  // Compare raises its error
      }
      break;
    }
    default:
      return false;
  }
  if (isNull) {
    if (FKeepNullResults)
      c = columnLeft ? cmprLeftNull : cmprRightNull;
    else
      c = columnLeft ? cmprLower : cmprGreater;  // NULL sorts first
  }
  result = c;
  return true;
}

// The in-place comparison is taken in here whole; kept apart from GetTruth so that the plan's
// path stays small.
[[gnu::flatten, gnu::noinline]] TVLMTruth TVLMExprNodeComparison::TruthInGeneral() {
  FInPlace.Constant = nullptr;  // CompareInPlace plans again when it may
  TVLMCompareResult c;
  if (!CompareInPlace(c)) c = CompareValues();
  if (FOperator < doEQ || FOperator > doLE)
    throw EVLMException(kCodeUnknownOperator, ErrorGUnknownOperator, GetOperatorName(FOperator));
  return Holds(FOperator, c) ? TVLMTruth::True : TVLMTruth::False;
}

int64_t TVLMExprNodeComparison::ReadInteger64(const uint8_t* data, TVLMBaseFieldType type) {
  return ReadInteger(data, type);
}

// A filter asks this once or twice a row: a planned 32-bit comparison answers at once.
TVLMTruth TVLMExprNodeComparison::GetTruth() {
  const int planned = PlannedTruth();
  if (planned >= 0) return planned != 0 ? TVLMTruth::True : TVLMTruth::False;
  return TruthInGeneral();
}

TVLMVariant& TVLMExprNodeComparison::GetDataValue() {
  SetLogicalValue(GetTruth() == TVLMTruth::True);
  return FValue;
}

void TVLMExprNodeComparison::PatchWideStrings() {
  TVLMExprNodeField* field = nullptr;
  TVLMExprNodeConst* constant = nullptr;
  for (TChild& child : FChildren) {
    if (auto* f = AsFieldNode(child.get())) field = f;
    if (auto* k = AsConstNode(child.get())) constant = k;
  }
  if (field == nullptr || constant == nullptr) return;
  if (field->ColumnNumber() < 0) return;  // unbound: its type is not known yet
  const TVLMAdvancedFieldType type = field->GetDataType();
  if (!IsStringFieldType(type) || IsWideStringFieldType(type)) return;
  if (!constant->Value().IsWideStringDataType()) return;
  constant->Value().Cast(bftVarchar);
}

namespace {

// A negated numeric literal ("-3": the parser writes a minus node over the unsigned constant).
bool IsNegatedNumber(const TVLMExprNode& node) {
  if (node.NodeType() != entOperator || node.Operator() != doSUB || node.ChildCount() != 1)
    return false;
  if (dynamic_cast<const TVLMExprNodeArithmetic*>(&node) == nullptr) return false;
  const auto* constant = AsConstNode(&node.Child(0));
  return constant != nullptr && !constant->Value().GetIsNull() &&
         constant->Value().IsNumericDataType();
}

}  // namespace

void TVLMExprNodeComparison::FindOperands(TVLMExprNodeField*& field, TVLMExprNode*& constant,
                                          bool& constantLeft) const {
  field = nullptr;
  constant = nullptr;
  constantLeft = false;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    if (auto* f = AsFieldNode(&Child(i))) field = f;
    if (AsConstNode(&Child(i)) != nullptr || IsNegatedNumber(Child(i))) {
      constant = &Child(i);
      constantLeft = i == 0;
    }
  }
}

const TVLMVariant* TVLMExprNodeComparison::ConstantValue(TVLMExprNode& constant) {
  if (auto* k = AsConstNode(&constant)) return &k->Value();
  try {
    return &constant.GetDataValue();  // the negation, computed as the comparison would
  } catch (const Exception&) {
    return nullptr;  // left to the comparison, which raises the same error on its first record
  }
}

bool TVLMExprNodeComparison::CanUseIndex(const TVLMIndexDef& index) {
  TVLMExprNodeField* field = nullptr;
  TVLMExprNode* constant = nullptr;
  bool constantLeft = false;
  FindOperands(field, constant, constantLeft);
  if (field == nullptr || constant == nullptr || ChildCount() != 2) return false;
  if (index.GetColumnCount() == 0) return false;
  const TVLMIndexColumn& first = index.GetIndexColumn(0);
  if (AnsiUpperCase(field->ColumnName()) != AnsiUpperCase(first.FieldName)) return false;
  if (field->ColumnNumber() < 0) return false;
  const TVLMBaseFieldType columnType = AdvancedFieldTypeToBaseFieldType(field->GetDataType());
  if (IsStringFieldType(columnType) && first.CaseInsensitive != FCaseInsensitive) return false;
  if (FPartialCompare) return false;
  switch (FOperator) {
    case doEQ:
      break;
    case doGT:
    case doLT:
    case doGE:
    case doLE:
      if (!FKeepNullResults) return false;
      break;
    default:
      return false;
  }
  const TVLMVariant* value = ConstantValue(*constant);
  if (value == nullptr || value->GetIsNull()) return false;
  return KeyComparable(columnType, value->DataType);
}

bool TVLMExprNodeComparison::AddAsIndexScanCondition(TVLMScanSearchConditionArray& conditions,
                                                     const TVLMIndexDef& index,
                                                     TVLMExtractedConditions& list,
                                                     TVLMExpression* expression) {
  TVLMExprNodeField* field = nullptr;
  TVLMExprNode* constant = nullptr;
  bool constantLeft = false;
  FindOperands(field, constant, constantLeft);
  const TVLMVariant* value = constant != nullptr ? ConstantValue(*constant) : nullptr;
  if (field == nullptr || value == nullptr) throw EVLMException(kCodeNoOperands, ErrorANilPointer);
  if (field->Cursor() == nullptr) throw EVLMException(kCodeUnboundColumn, ErrorANilPointer);
  if (index.GetColumnCount() == 0)
    throw EVLMException(kCodeIndexWithoutColumns, ErrorAInvalidIndexForSearch);
  const TVLMDataOperator op = constantLeft ? Swapped(FOperator) : FOperator;
  const TVLMSearchCondition search = ScanOperator(op, index.GetIndexColumn(0).Descending);
  if (search == scNone) return false;
  TVLMCursor& cursor = *field->Cursor();
  uint8_t* key = cursor.AllocateRecordBuffer();
  if (!StoresExactly(cursor, field->ColumnNumber(), *value, key)) {
    cursor.FreeRecordBuffer(key);
    return false;
  }
  TVLMScanSearchCondition condition;
  condition.SearchCondition = search;
  condition.KeyRecordBuffer = key;
  condition.FieldCount = 1;
  condition.IndexID = index.ObjectId;
  try {
    list.Append({key, this, expression});
  } catch (...) {
    cursor.FreeRecordBuffer(key);
    throw;
  }
  conditions.AddCondition(condition);
  return true;
}

bool TVLMExprNodeComparison::IsIncompatible() {
  if (FOperator != doEQ || FPartialCompare) return false;
  TVLMExprNodeField* field = nullptr;
  TVLMExprNode* found = nullptr;
  bool constantLeft = false;
  FindOperands(field, found, constantLeft);
  auto* constant = AsConstNode(found);  // a text: never a negation
  if (field == nullptr || constant == nullptr || field->ColumnNumber() < 0) return false;
  const TVLMVariant& value = constant->Value();
  if (value.GetIsNull() || !value.IsStringDataType()) return false;
  if (!IsStringFieldType(AdvancedFieldTypeToBaseFieldType(field->GetDataType()))) return false;
  // The collation ignores control characters, and with case ignored one character can stand
  // for several ("\x85" for three full stops, "\x99" for "tm"), so a longer text can equal a
  // shorter one. Only a text of printable ASCII characters compared with case respected equals
  // no text of fewer characters; any other constant is left to the comparison.
  if (FCaseInsensitive) return false;
  size_t length = 0;
  if (value.IsWideStringDataType()) {
    const std::u16string text = value.GetDataAsWideString();
    for (char16_t ch : text)
      if (ch < 0x20 || ch > 0x7E) return false;
    length = text.size();
  } else {
    const std::string text = value.GetDataAsString();
    for (char ch : text)
      if (ch < 0x20 || ch > 0x7E) return false;
    length = text.size();
  }
  return field->GetDataSize() > 0 && length > static_cast<size_t>(field->GetDataSize());
}

// ---- Join extraction ---------------------------------------------------------------------------

namespace {

constexpr int32_t kCodeAmbiguousLeft = 10404;
constexpr int32_t kCodeAmbiguousRight = 10405;
constexpr char kTextAmbiguousField[] = "Ambiguous field reference to '%s'";

// How many columns of `ao` the column reference names (the matches made visible).
int32_t CountIn(TVLMAO* ao, const TVLMExprNodeField& field) {
  if (ao == nullptr) return 0;
  TVLMIntegerArray positions(0, 4, 4);
  return ao->FieldExists(field.ColumnName(), field.Qualifier(), true, positions, false);
}

}  // namespace

bool TVLMExprNodeComparison::IsJoinCondition(TVLMAO* ao1, TVLMAO* ao2) {
  if (FOperator != doEQ || ChildCount() != 2) return false;
  const auto* left = AsFieldNode(&Child(0));
  const auto* right = AsFieldNode(&Child(1));
  if (left == nullptr || right == nullptr) return false;
  const int32_t c11 = CountIn(ao1, *left);
  const int32_t c21 = CountIn(ao1, *right);
  const int32_t c12 = CountIn(ao2, *left);
  const int32_t c22 = CountIn(ao2, *right);
  if (c11 + c12 > 1)
    throw EVLMException(kCodeAmbiguousLeft, kTextAmbiguousField, left->ColumnName());
  if (c21 + c22 > 1)
    throw EVLMException(kCodeAmbiguousRight, kTextAmbiguousField, right->ColumnName());
  return c11 + c12 == 1 && c21 + c22 == 1 && c11 != c21;
}
