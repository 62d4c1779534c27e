/*
 * Implements parameter values and the parameter list. Every setter goes through Store, which turns
 * an empty Variant into null, records the data type and marks the parameter bound; while a
 * parameter is null its getters give a zero-like value, and otherwise they use Variant's
 * conversions. TParams holds its parameters as owned unique_ptrs and finds them by name through
 * FindParam, where the first match wins. ParamByName, AddParamNames and AssignValues all build on
 * FindParam. Equality of parameters rests on SameValue, which compares the Variant type and the
 * content.
 */
#include "platform/db/Params.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"

namespace {

// A byte array's VarType carries the varArray flag together with varByte, so only that exact
// combination counts; arrays of other element types do not.
bool IsByteArray(const Variant& v) { return v.VarType() == (varArray | varByte); }

// Byte arrays are tested before the switch because their combined VarType matches no case, and
// other arrays fall to ftUnknown. varLongWord maps to ftLargeint because its range exceeds that of
// a 32-bit signed ftInteger.
TFieldType FieldTypeOf(const Variant& v) {
  if (IsByteArray(v)) return ftBlob;
  switch (v.VarType()) {
    case varSmallint:
    case varShortInt:
    case varByte:
      return ftSmallint;
    case varWord:
      return ftWord;
    case varInteger:
      return ftInteger;
    case varLongWord:
    case varInt64:
    case varUInt64:
      return ftLargeint;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftCurrency;
    case varDate:
      return ftDateTime;
    case varBoolean:
      return ftBoolean;
    case varString:
      return ftString;
    case varOleStr:
      return ftWideString;
    default:
      return ftUnknown;
  }
}

// Same Variant type and content.
bool SameValue(const Variant& a, const Variant& b) {
  // Differing Variant types are unequal even when the numbers are equal, so an integer 1 and a
  // double 1.0 never match.
  if (a.VarType() != b.VarType()) return false;
  if (a.IsArray()) {
    // Bounds are compared first, so the element loop below can read b with a's bounds.
    if (a.LowBound() != b.LowBound() || a.HighBound() != b.HighBound()) return false;
    if (IsByteArray(a))
      return a.ByteCount() == b.ByteCount() &&
             std::equal(a.ByteData(), a.ByteData() + a.ByteCount(), b.ByteData());
    // Other arrays recurse element by element: two arrays with bounds 0..2 match only when all
    // three pairs of elements match.
    for (int32_t i = a.LowBound(); i <= a.HighBound(); ++i)
      if (!SameValue(a.GetElement(i), b.GetElement(i))) return false;
    return true;
  }
  switch (a.VarType()) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
    case varDouble:
    case varDate:
      return a.AsDouble() == b.AsDouble();
    case varCurrency:
      // Currency compares its raw scaled integer, so the comparison is exact.
      return a.AsCurrency().Raw() == b.AsCurrency().Raw();
    case varBoolean:
      return a.AsBoolean() == b.AsBoolean();
    case varString:
      return a.AsString() == b.AsString();
    case varOleStr:
      return a.AsOleStr() == b.AsOleStr();
    // Unsigned types are read through AsUInt64 and the remaining integer types through AsInt64, so
    // unsigned values compare in an unsigned form.
    case varUInt64:
    case varLongWord:
    case varWord:
    case varByte:
      return a.AsUInt64() == b.AsUInt64();
    default:
      return a.AsInt64() == b.AsInt64();
  }
}

}  // namespace

void TParam::Store(TFieldType DataType, Variant Value) {
  // An empty Variant is stored as null, so IsNull and the As... getters treat a missing value and
  // null alike.
  FValue = Value.IsEmpty() ? Variant::Null() : std::move(Value);
  FDataType = DataType;
  FBound = true;
}

void TParam::SetValue(const Variant& Value) {
  // A DataType that is already set is kept. For example, a parameter labelled ftInteger that is
  // given a double keeps ftInteger and holds the double as it is.
  Store(FDataType != ftUnknown ? FDataType : FieldTypeOf(Value), Value);
}

std::string TParam::AsString() const {
  if (IsNull()) return std::string();
  // A byte array gives its raw bytes rather than a Variant text conversion; AsBlob and AsMemo read
  // BLOB data this way.
  if (IsByteArray(FValue))
    return std::string(reinterpret_cast<const char*>(FValue.ByteData()), FValue.ByteCount());
  return FValue.AsString();
}

void TParam::SetAsString(std::string Value) { Store(ftString, Variant(std::move(Value))); }

int32_t TParam::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
void TParam::SetAsInteger(int32_t Value) { Store(ftInteger, Variant(Value)); }

int16_t TParam::AsSmallInt() const { return IsNull() ? int16_t{0} : FValue.AsSmallint(); }
void TParam::SetAsSmallInt(int16_t Value) { Store(ftSmallint, Variant(Value)); }

uint16_t TParam::AsWord() const { return IsNull() ? uint16_t{0} : FValue.AsWord(); }
void TParam::SetAsWord(uint16_t Value) { Store(ftWord, Variant(Value)); }

int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
void TParam::SetAsLargeInt(int64_t Value) { Store(ftLargeint, Variant(Value)); }

double TParam::AsFloat() const { return IsNull() ? 0.0 : FValue.AsDouble(); }
void TParam::SetAsFloat(double Value) { Store(ftFloat, Variant(Value)); }

Currency TParam::AsCurrency() const { return IsNull() ? Currency() : FValue.AsCurrency(); }
void TParam::SetAsCurrency(Currency Value) { Store(ftCurrency, Variant(Value)); }

bool TParam::AsBoolean() const { return IsNull() ? false : FValue.AsBoolean(); }
void TParam::SetAsBoolean(bool Value) { Store(ftBoolean, Variant(Value)); }

TDateTime TParam::AsDateTime() const { return IsNull() ? 0.0 : FValue.AsDate(); }
// The three date setters store the same varDate value and differ only in the DataType label;
// AsDate, AsTime and AsDateTime all read that value back unchanged.
void TParam::SetAsDate(TDateTime Value) { Store(ftDate, Variant::FromDate(Value)); }
void TParam::SetAsTime(TDateTime Value) { Store(ftTime, Variant::FromDate(Value)); }
void TParam::SetAsDateTime(TDateTime Value) { Store(ftDateTime, Variant::FromDate(Value)); }

void TParam::SetAsMemo(std::string Value) { Store(ftMemo, Variant(std::move(Value))); }
void TParam::SetAsBlob(std::string Bytes) { Store(ftBlob, Variant(std::move(Bytes))); }

void TParam::Assign(const TParam& Source) {
  if (&Source == this) return;
  FName = Source.FName;
  AssignValue(Source);
}

void TParam::AssignValue(const TParam& Source) {
  FDataType = Source.FDataType;
  FValue = Source.FValue;
  FBound = Source.FBound;
}

void TParam::AssignField(const TField& Field) {
  // The value is read before the name changes, so an error raised by the field leaves this
  // parameter untouched.
  Variant value = Field.Value();
  FName = Field.FieldName();
  Store(Field.DataType(), std::move(value));
}

bool TParam::IsEqual(const TParam& Other) const {
  return FName == Other.FName && FDataType == Other.FDataType && FBound == Other.FBound &&
         IsNull() == Other.IsNull() && SameValue(FValue, Other.FValue);
}

TParam* TParams::Items(int32_t Index) const {
  // The index is checked before the vector is indexed, so a bad index raises instead of reading
  // outside the vector.
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

TParam* TParams::CreateParam(TFieldType DataType, std::string Name) {
  FItems.push_back(std::make_unique<TParam>(DataType, std::move(Name)));
  return FItems.back().get();
}

void TParams::AddParamNames(const std::vector<std::string>& Names) {
  // FindParam also sees parameters appended earlier in this loop. So {"id", "ID", "name"} adds two
  // parameters, id and name, because names match with the case ignored.
  for (const std::string& name : Names)
    if (FindParam(name) == nullptr) CreateParam(ftUnknown, name);
}

TParam* TParams::FindParam(std::string_view Name) const {
  for (const auto& p : FItems)
    if (AnsiSameName(p->Name(), Name)) return p.get();
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view Name) const {
  TParam* p = FindParam(Name);
  // The owner is passed as the source of the error.
  if (p == nullptr) DatabaseErrorFmt("Parameter '%s' not found", {Name}, FOwner);
  return p;
}

void TParams::Assign(const TParams& Source) {
  if (&Source == this) return;
  // The copies are built in a separate vector and moved in at the end, so if a copy fails, the
  // existing parameters stay as they were.
  std::vector<std::unique_ptr<TParam>> items;
  items.reserve(Source.FItems.size());
  for (const auto& from : Source.FItems) {
    auto p = std::make_unique<TParam>();
    p->Assign(*from);
    items.push_back(std::move(p));
  }
  FItems = std::move(items);
}

void TParams::AssignValues(const TParams& Source) {
  // A Source parameter with no parameter of the same name here is ignored.
  for (const auto& from : Source.FItems)
    if (TParam* p = FindParam(from->Name())) p->AssignValue(*from);
}

bool TParams::IsEqual(const TParams& Other) const {
  if (Count() != Other.Count()) return false;
  // Parameters are compared by position, so the same parameters in another order are unequal.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (!FItems[i]->IsEqual(*Other.FItems[i])) return false;
  return true;
}
