/*
 * Gives each field typed read and write access to its column of the dataset's current record.
 * Fixed-size values pass through GetFieldData/SetFieldData in their record form, and BLOB values
 * pass through a blob stream. A getter tries the cheapest read first: the dataset's in-place value
 * (ReadInPlace), then a direct decode of the record bytes, then ReadValue's Variant converted by
 * ReadConverted. Setters check the accessor with Allow and convert through WriteValue. TFields
 * owns the fields, links each to its dataset on Add, and accepts structural changes only while the
 * dataset is inactive.
 */
#include "platform/db/Fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Classes.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/RecordEncoding.h"

// FDataSize is computed once from the type and Size here; every buffer that ReadValue, WriteValue
// and ReadDirectText size from DataSize depends on it.
TField::TField(std::string FieldName, TFieldType DataType, int32_t Size, TFieldKind FieldKind)
    : FFieldName(std::move(FieldName)),
      FDataType(DataType),
      FSize(Size),
      FFieldKind(FieldKind),
      FDataSize(NativeDataSize(DataType, Size)) {}

bool TField::IsBlob() const { return IsBlobFieldType(FDataType); }

namespace {

// The types of TField::TGroup::Integer: a scan's integer reads ask it without a call.
constexpr bool IsIntegerType(TFieldType Type) {
  return Type == ftSmallint || Type == ftWord || Type == ftInteger || Type == ftAutoInc ||
         Type == ftLargeint;
}

}  // namespace

// The integer types are tested first, without the switch. Every type not listed, including
// strings, fixed chars, wide strings and memos, falls to Text, so Allow lets unlisted types
// through the text accessors.
TField::TGroup TField::Group() const {
  if (IsIntegerType(FDataType)) return TGroup::Integer;
  switch (FDataType) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return TGroup::Float;
    case ftBoolean:
      return TGroup::Boolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return TGroup::Dates;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
      return TGroup::Bytes;
    default:
      return TGroup::Text;
  }
}

TDataSet& TField::RequireDataSet() const {
  // Nothing follows the check, so the dereference below relies on DatabaseErrorFmt raising, as the
  // [[noreturn]] AccessError does with the same call.
  if (FDataSet == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {FFieldName});
  return *FDataSet;
}

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt("Cannot access field '%s' as type %s", {FFieldName, TypeName}, FDataSet);
}

void TField::ValueError(const Exception& Cause) const {
  DatabaseError("Invalid value for field '" + FFieldName + "': " + Cause.Message(), FDataSet);
}

void TField::Allow(const char* TypeName, std::initializer_list<TGroup> Groups) const {
  // This is a linear scan of the few allowed groups. A group not in the list raises before
  // anything is read or written.
  if (std::find(Groups.begin(), Groups.end(), Group()) == Groups.end()) AccessError(TypeName);
}

bool TField::GetData(uint8_t* Buffer) const { return RequireDataSet().GetFieldData(*this, Buffer); }

void TField::SetData(const uint8_t* Buffer) { RequireDataSet().SetFieldData(*this, Buffer); }

// A null buffer asks the dataset only whether the value is null; Clear below uses the same
// convention to write null.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

Variant TField::ReadValue() const {
  TDataSet& dataSet = RequireDataSet();
  if (IsBlob()) {
    // Null-ness is asked first, so a null BLOB opens no stream and yields Variant::Null.
    if (!dataSet.GetFieldData(*this, nullptr)) return Variant::Null();
    std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(*this, bmRead);
    const int64_t size = stream->GetSize();
    std::string bytes(static_cast<size_t>(size), '\0');
    stream->SetPosition(0);
    if (size > 0) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(size));
    // A BLOB in the Text group, such as a memo, comes back as a string; the other BLOB types come
    // back as a byte array.
    if (Group() == TGroup::Text) return Variant(std::move(bytes));
    return VarArrayFromBytes(bytes.data(), bytes.size());
  }
  // The native value on the stack for the usual sizes: a scan reads every field of every record
  // through here.
  const auto size = static_cast<size_t>(std::max(DataSize(), 0));
  std::array<uint8_t, 128> small;
  std::vector<uint8_t> large;
  // A DataSize of 0 passes a null buffer, which makes the call only a null test. Up to 128 bytes
  // uses the stack array. Larger sizes use the vector; for example, DataSize 200 resizes it to 200
  // bytes.
  uint8_t* const buffer = size == 0               ? nullptr
                          : size <= small.size() ? small.data()
                                                 : (large.resize(size), large.data());
  // Only the stack array needs zeroing, because vector::resize already zero-fills.
  if (buffer == small.data()) std::memset(buffer, 0, size);
  if (!dataSet.GetFieldData(*this, buffer)) return Variant::Null();
  return NativeToVariant(FDataType, FSize, buffer);
}

void TField::WriteValue(const Variant& Value) {
  TDataSet& dataSet = RequireDataSet();
  if (IsBlob()) {
    std::string bytes;
    try {
      // A byte-array Variant is copied raw; any other Variant goes through its string conversion.
      // A failed conversion raises the field's value error before the dataset's state is checked.
      bytes = Value.VarType() == (varArray | varByte)
                  ? std::string(reinterpret_cast<const char*>(Value.ByteData()), Value.ByteCount())
                  : Value.AsString();
    } catch (const Exception& e) {
      ValueError(e);
    }
    dataSet.CheckWritingState();
    {
      std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(*this, bmWrite);
      // Truncating first keeps the tail of a longer old value from surviving a shorter new one.
      stream->SetSize(0);
      stream->SetPosition(0);
      if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // The stream's scope has already ended here, so it is destroyed before the change notice goes
    // out with the field's address.
    dataSet.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(this));
    return;
  }
  // The record form of the value, zero-filled: on the stack for the usual sizes.
  const auto size = static_cast<size_t>(std::max(DataSize(), 0));
  std::array<uint8_t, 256> small;
  std::vector<uint8_t> large;
  // Unlike ReadValue, this buffer is never null, even for DataSize 0. Zeroing it leaves any bytes
  // that VariantToNative does not write as zeros.
  uint8_t* const buffer = size <= small.size() ? small.data() : (large.resize(size), large.data());
  std::memset(buffer, 0, size);
  try {
    VariantToNative(FDataType, FSize, Value, buffer);
  } catch (const Exception& e) {
    // Raising here, before SetFieldData, leaves the record buffer unchanged when the value does
    // not convert.
    ValueError(e);
  }
  dataSet.SetFieldData(*this, buffer);
}

// ---- Direct reads ----------------------------------------------------------------------------
// A scan reads every field of every record: the common types read their record form into a
// small stack buffer and take the value from it as NativeToVariant and the Variant's
// conversion would, without building the Variant (and, for texts, a second copy).

namespace {

// The integer of an integer field type's record encoding.
inline int64_t NativeInteger(TFieldType Type, const uint8_t* Native) {
  // ftInteger and ftAutoInc fall to the 32-bit default. ftWord is unsigned, so the bytes FF FF
  // read as 65535, while as ftSmallint they read as -1.
  switch (Type) {
    case ftSmallint:
      return LoadLEInt16(Native);
    case ftWord:
      return LoadLE16(Native);
    case ftLargeint:
      return static_cast<int64_t>(LoadLE64(Native));
    default:
      return LoadLEInt32(Native);
  }
}

}  // namespace

// This returns true for every integer type, so an integer field never reaches the Variant path
// through this call. The eight zeroed bytes hold the widest (64-bit) encoding.
bool TField::ReadDirectInteger(std::optional<int64_t>& Value) const {
  if (Group() != TGroup::Integer) return false;
  TDataSet::TInPlaceValue inPlace;
  if (FDataSet != nullptr && FDataSet->ReadInPlace(*this, inPlace)) {
    if (inPlace.Null)
      Value.reset();
    else
      Value = inPlace.Integer;
    return true;
  }
  uint8_t native[8] = {};
  if (!GetData(native))
    Value.reset();
  else
    Value = NativeInteger(FDataType, native);
  return true;
}

// Only ftString and ftFixedChar are handled; wide strings and memos take the general read.
bool TField::ReadDirectText(std::optional<std::string>& Value) const {
  if (FDataType != ftString && FDataType != ftFixedChar) return false;
  TDataSet::TInPlaceValue inPlace;
  if (FDataSet != nullptr && FDataSet->ReadInPlace(*this, inPlace)) {
    if (inPlace.Null)
      Value.reset();
    else
      Value.emplace(inPlace.Text, inPlace.Length);
    return true;
  }
  const auto size = static_cast<size_t>(std::max(DataSize(), 0));
  std::array<uint8_t, 256> small;
  std::vector<uint8_t> large;
  uint8_t* const buffer = size <= small.size() ? small.data() : (large.resize(size), large.data());
  if (buffer == small.data()) std::memset(buffer, 0, size);
  if (!GetData(buffer)) {
    Value.reset();
    return true;
  }
  // The text ends at its zero byte or after Size characters (NativeToVariant's rule).
  const auto length = static_cast<size_t>(std::max(FSize, 0));
  // For example, with Size 10 and record bytes "abc" followed by a zero, the text is "abc"; with
  // no zero in the first 10 bytes, all 10 are taken.
  const auto* end = static_cast<const uint8_t*>(std::memchr(buffer, 0, length));
  Value.emplace(reinterpret_cast<const char*>(buffer),
                end != nullptr ? static_cast<size_t>(end - buffer) : length);
  return true;
}

bool TField::ReadDirectFloat(std::optional<double>& Value) const {
  // Only ftFloat is decoded here; currency and BCD values go through the Variant.
  if (FDataType != ftFloat) return false;
  uint8_t native[8] = {};
  Value.reset();
  // The Value is reset first, so a null read leaves it empty. Otherwise the eight little-endian
  // bytes are reinterpreted as the double.
  if (GetData(native)) Value = std::bit_cast<double>(LoadLE64(native));
  return true;
}

bool TField::ReadDirectBoolean(std::optional<bool>& Value) const {
  if (FDataType != ftBoolean) return false;
  uint8_t native[2] = {};
  Value.reset();
  // The boolean is a two-byte little-endian integer, and any nonzero value is true.
  if (GetData(native)) Value = LoadLEInt16(native) != 0;
  return true;
}

// ---- Getters -------------------------------------------------------------------------------

template <class T, class TConvert>
T TField::ReadConverted(const char* TypeName, std::initializer_list<TGroup> Groups, T Zero,
                        TConvert Convert) const {
  // The accessor check comes before the read, so a wrong accessor raises even when the value is
  // null. A null value returns Zero without calling Convert.
  Allow(TypeName, Groups);
  const Variant v = ReadValue();
  if (v.IsNull()) return Zero;
  try {
    return Convert(v);
  } catch (const Exception& e) {
    // ValueError never returns, so no return is needed after the catch.
    ValueError(e);
  }
}

// AsString calls no Allow check, so every group yields a string. The in-place read, the direct
// text and integer reads, and the Variant fallback are tried in that order.
std::string TField::AsString() const {
  // A text its dataset reads in place: the string is made once, from the record's characters.
  if ((FDataType == ftString || FDataType == ftFixedChar) && FDataSet != nullptr) {
    TDataSet::TInPlaceValue inPlace;
    if (FDataSet->ReadInPlace(*this, inPlace))
      return inPlace.Null ? std::string() : std::string(inPlace.Text, inPlace.Length);
  }
  std::optional<std::string> text;
  if (ReadDirectText(text)) return text ? std::move(*text) : std::string();
  std::optional<int64_t> integer;
  if (ReadDirectInteger(integer)) return integer ? IntToStr(*integer) : std::string();
  const Variant v = ReadValue();
  if (v.IsNull()) return std::string();
  // Each date type has its own formatter, so ftTime shows only the time and ftDate only the date.
  switch (FDataType) {
    case ftDate:
      return DateToStr(v.AsDate());
    case ftTime:
      return TimeToStr(v.AsDate());
    case ftDateTime:
    case ftTimeStamp:
      return DateTimeToStr(v.AsDate());
    default:
      break;
  }
  if (v.VarType() == (varArray | varByte)) return std::string(reinterpret_cast<const char*>(v.ByteData()), v.ByteCount());
  return v.AsString();
}

void TField::ReadAsString(std::string& Into) const {
  if ((FDataType == ftString || FDataType == ftFixedChar) && FDataSet != nullptr) {
    TDataSet::TInPlaceValue inPlace;
    if (FDataSet->ReadInPlace(*this, inPlace)) {
      if (inPlace.Null)
        Into.clear();
      else
        Into.assign(inPlace.Text, inPlace.Length);
      return;
    }
  }
  ReadAsStringGeneral(Into);
}

void TField::ReadAsStringGeneral(std::string& Into) const {
  Into = AsString();
}

void TField::SetAsString(const std::string& Value) { WriteValue(Variant(Value)); }

// A null in-place integer gives 0. A value outside 32 bits, such as a largeint of 3000000000,
// falls to AsIntegerGeneral, which ends in ReadConverted's overflow error.
int32_t TField::AsInteger() const {
  // An integer its dataset reads in place, within 32 bits: no optional, no second call.
  if (IsIntegerType(FDataType) && FDataSet != nullptr) {
    TDataSet::TInPlaceValue inPlace;
    if (FDataSet->ReadInPlace(*this, inPlace)) {
      if (inPlace.Null) return 0;
      const int64_t value = inPlace.Integer;
      if (value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(value);
    }
  }
  return AsIntegerGeneral();
}

int32_t TField::AsIntegerGeneral() const {
  std::optional<int64_t> value;
  // A large integer beyond 32 bits: the general read raises the Variant's overflow.
  if (ReadDirectInteger(value) && (!value || (*value >= std::numeric_limits<int32_t>::min() &&
                                              *value <= std::numeric_limits<int32_t>::max())))
    return static_cast<int32_t>(value.value_or(0));
  // An integer field reaches this line only with an out-of-range value. Float and text fields
  // reach it directly and convert through the Variant.
  return ReadConverted("Integer", {TGroup::Text, TGroup::Integer, TGroup::Float}, int32_t{0},
                       [](const Variant& v) { return v.AsInteger(); });
}

int64_t TField::AsLargeInt() const {
  std::optional<int64_t> value;
  // Every integer type is answered here, with null giving 0. Only floats and texts take the
  // Variant path.
  if (ReadDirectInteger(value)) return value.value_or(0);
  return ReadConverted("LargeInt", {TGroup::Text, TGroup::Integer, TGroup::Float}, int64_t{0},
                       [](const Variant& v) { return v.AsInt64(); });
}

double TField::AsFloat() const {
  std::optional<double> value;
  if (ReadDirectFloat(value)) return value.value_or(0.0);
  std::optional<int64_t> integer;
  // An integer field converts its 64-bit value to double. Dates, texts, currency and BCD go
  // through the Variant.
  if (ReadDirectInteger(integer)) return integer ? static_cast<double>(*integer) : 0.0;
  return ReadConverted("Float", {TGroup::Text, TGroup::Integer, TGroup::Float, TGroup::Dates}, 0.0,
                       [](const Variant& v) { return v.AsDouble(); });
}

Currency TField::AsCurrency() const {
  // Currency has no direct read, so every type goes through the Variant.
  return ReadConverted("Currency", {TGroup::Text, TGroup::Integer, TGroup::Float}, Currency(),
                       [](const Variant& v) { return v.AsCurrency(); });
}

bool TField::AsBoolean() const {
  std::optional<bool> value;
  if (ReadDirectBoolean(value)) return value.value_or(false);
  return ReadConverted("Boolean", {TGroup::Text, TGroup::Boolean}, false,
                       [](const Variant& v) { return v.AsBoolean(); });
}

TDateTime TField::AsDateTime() const {
  return ReadConverted("DateTime", {TGroup::Text, TGroup::Dates}, TDateTime(0.0),
                       [](const Variant& v) { return v.AsDate(); });
}

void TField::SetAsInteger(int32_t Value) {
  // Each setter allows the same groups as its getter and checks them before any conversion or
  // write.
  Allow("Integer", {TGroup::Text, TGroup::Integer, TGroup::Float});
  WriteValue(Variant(Value));
}

void TField::SetAsLargeInt(int64_t Value) {
  Allow("LargeInt", {TGroup::Text, TGroup::Integer, TGroup::Float});
  WriteValue(Variant(Value));
}

void TField::SetAsFloat(double Value) {
  Allow("Float", {TGroup::Text, TGroup::Integer, TGroup::Float, TGroup::Dates});
  // On a date field the double is wrapped as a date Variant, so VariantToNative receives a date
  // rather than a plain number.
  WriteValue(Group() == TGroup::Dates ? Variant::FromDate(Value) : Variant(Value));
}

void TField::SetAsCurrency(Currency Value) {
  Allow("Currency", {TGroup::Text, TGroup::Integer, TGroup::Float});
  WriteValue(Variant(Value));
}

void TField::SetAsBoolean(bool Value) {
  Allow("Boolean", {TGroup::Text, TGroup::Boolean});
  WriteValue(Variant(Value));
}

void TField::SetAsDateTime(TDateTime Value) {
  Allow("DateTime", {TGroup::Text, TGroup::Dates});
  WriteValue(Variant::FromDate(Value));
}

Variant TField::Value() const { return ReadValue(); }

void TField::SetValue(const Variant& Value) {
  // Null and empty Variants bypass WriteValue, which expects a value, and write null through
  // SetData.
  if (Value.IsNull() || Value.IsEmpty()) {
    Clear();
    return;
  }
  WriteValue(Value);
}

void TField::Assign(const TField& Source) {
  if (&Source == this) return;
  // The value passes through Variant, so Source's type is converted to this field's type, and a
  // null Source clears this field.
  SetValue(Source.Value());
}

std::unique_ptr<TField> CreateFieldOfType(TFieldType DataType, std::string Name, int32_t Size, TFieldKind Kind) {
  // String, fixed-char, wide-string and byte classes take Size; the other classes fix their own
  // sizes. Any other type becomes a plain TField with the given type and Size.
  switch (DataType) {
    case ftString:
      return std::make_unique<TStringField>(std::move(Name), Size, Kind);
    case ftFixedChar:
      return std::make_unique<TFixedCharField>(std::move(Name), Size, Kind);
    case ftWideString:
      return std::make_unique<TWideStringField>(std::move(Name), Size, Kind);
    case ftSmallint:
      return std::make_unique<TSmallintField>(std::move(Name), Kind);
    case ftWord:
      return std::make_unique<TWordField>(std::move(Name), Kind);
    case ftInteger:
      return std::make_unique<TIntegerField>(std::move(Name), Kind);
    case ftAutoInc:
      return std::make_unique<TAutoIncField>(std::move(Name), Kind);
    case ftLargeint:
      return std::make_unique<TLargeintField>(std::move(Name), Kind);
    case ftBoolean:
      return std::make_unique<TBooleanField>(std::move(Name), Kind);
    case ftFloat:
      return std::make_unique<TFloatField>(std::move(Name), Kind);
    case ftCurrency:
      return std::make_unique<TCurrencyField>(std::move(Name), Kind);
    case ftBCD:
      return std::make_unique<TBCDField>(std::move(Name), Kind);
    case ftDate:
      return std::make_unique<TDateField>(std::move(Name), Kind);
    case ftTime:
      return std::make_unique<TTimeField>(std::move(Name), Kind);
    case ftDateTime:
      return std::make_unique<TDateTimeField>(std::move(Name), Kind);
    case ftTimeStamp:
      return std::make_unique<TSQLTimeStampField>(std::move(Name), Kind);
    case ftBytes:
      return std::make_unique<TBytesField>(std::move(Name), Size, Kind);
    case ftVarBytes:
      return std::make_unique<TVarBytesField>(std::move(Name), Size, Kind);
    case ftBlob:
      return std::make_unique<TBlobField>(std::move(Name), Kind);
    case ftMemo:
      return std::make_unique<TMemoField>(std::move(Name), Kind);
    case ftGraphic:
      return std::make_unique<TGraphicField>(std::move(Name), Kind);
    default:
      return std::make_unique<TField>(std::move(Name), DataType, Size, Kind);
  }
}

TField* TFields::Fields(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

TField* TFields::Add(std::unique_ptr<TField> Field) {
  // CheckInactive raises before ownership is taken. The by-value unique_ptr then frees the field
  // when it goes out of scope.
  FDataSet.CheckInactive();
  // The dataset link is set here, before the field is stored; RequireDataSet and the reads depend
  // on it.
  Field->FDataSet = &FDataSet;
  FItems.push_back(std::move(Field));
  return FItems.back().get();
}

void TFields::Clear() {
  FDataSet.CheckInactive();
  // This destroys every field, so any pointer obtained from Fields, FindField or FieldByName is
  // left dangling.
  FItems.clear();
}

int32_t TFields::IndexOf(const TField* Field) const {
  // The match is by pointer identity; a field not in this list gives -1.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Field) return static_cast<int32_t>(i);
  return -1;
}

TField* TFields::FindField(std::string_view FieldName) const {
  // The search runs in list order, so when two fields share a name ignoring case, the first one
  // wins.
  for (const auto& f : FItems)
    if (AnsiSameName(f->FFieldName, FieldName)) return f.get();
  return nullptr;
}

TField* TFields::FieldByName(std::string_view FieldName) const {
  TField* field = FindField(FieldName);
  if (field == nullptr) DatabaseErrorFmt("Field '%s' not found", {FieldName}, &FDataSet);
  return field;
}
