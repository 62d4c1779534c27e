// Fields: TField, one column of a dataset's current record, its subclasses per type, and
// TFields, the dataset's list of them.
//
// A field reads and writes the value of its column in the dataset's active record buffer
// (TDataSet::ActiveBuffer, which depends on the dataset's state) through the dataset's
// GetFieldData/SetFieldData, in the record encoding of RecordEncoding.h. BLOB fields (ftBlob,
// ftMemo, ftGraphic, ftFmtMemo) have no record form: they read and write the whole value
// through the dataset's CreateBlobStream and ask GetFieldData (with no buffer) for null-ness.
//
// Kinds: fkData (a column of the store, bound to the field definition of its name),
// fkCalculated and fkInternalCalc (kept in the record buffer's calculated-fields area, written
// by OnCalcFields), fkLookup (like fkCalculated here).
//
// Value access. The getters of a null value give "", 0, 0.0, false or date-time 0 (Value:
// null). Which accessor a type offers:
//   type group                       AsString AsInteger/  AsFloat/    AsBoolean AsDateTime
//                                             AsLargeInt  AsCurrency
//   text (string, fixed, wide, memo) yes      parsed      parsed      parsed    parsed
//   integers (smallint, word,        yes      yes         yes         -         -
//     integer, autoinc, largeint)
//   floats (float, currency, BCD)    yes      rounded     yes         -         -
//   boolean                          yes      -           -           yes       -
//   dates (date, time, date-time,    yes      -           yes         -         yes
//     time stamp)
//   bytes (bytes, varbytes, blob,    yes (the -           -           -         -
//     graphic)                       bytes)
// Setters mirror the getters; SetValue takes any Variant that converts to the type, null (or
// empty) clears. Texts are cut to Size characters. Texts are read and written with the fixed
// format settings (Convert.h).
// Errors (EDatabaseError, the dataset as source):
//   - an accessor the type does not offer: "Cannot access field '%s' as type %s" (with the
//     field name and String, Integer, LargeInt, Float, Currency, Boolean or DateTime);
//   - a value that does not convert (a text that is no number, a number out of the type's
//     range): "Invalid value for field '%s': " followed by the cause's message;
//   - a field without dataset: "Field '%s' has no dataset".
// The dataset's own errors (not in edit state, not open) pass on unchanged. After an error
// the record buffer is unchanged.
//
// TFields owns its fields. A field belongs to at most one dataset's list. Adding or removing
// fields needs the dataset closed (TDataSet::CheckInactive: EDatabaseError "Cannot perform
// this operation on an open dataset"). FindField/FieldByName compare names with the case
// ignored (fixed Windows-1252 table); FieldByName of a missing name raises EDatabaseError
// "Field '%s' not found" with the dataset as source. Fields(i) outside 0 .. Count() - 1 raises
// EListError "List index out of bounds (%d)".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Convert.h"
#include "platform/DB.h"
#include "platform/SysUtils.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

class TDataSet;

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

class TField {
 public:
  TField(std::string FieldName, TFieldType DataType, int32_t Size = 0, TFieldKind FieldKind = fkData);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  const std::string& DisplayName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  int32_t Size() const { return FSize; }
  TFieldKind FieldKind() const { return FFieldKind; }
  bool Calculated() const { return FFieldKind != fkData; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  // The number of the field definition it is bound to (1-based); 0 while unbound or for
  // calculated fields.
  int32_t FieldNo() const { return FFieldNo; }
  // Where a calculated field stands in the calculated-fields area (see TDataSet).
  int32_t Offset() const { return FOffset; }
  // Bytes of the record form (RecordEncoding.h); 0 for BLOB fields.
  int32_t DataSize() const { return FDataSize; }
  bool IsBlob() const;
  TDataSet* DataSet() const { return FDataSet; }

  bool IsNull() const;
  void Clear();

  std::string AsString() const;
  // AsString's text (and errors) written into Into, its earlier contents replaced. A scan that
  // reads a field into one string this way allocates only when a text outgrows every one before.
  void ReadAsString(std::string& Into) const;
  void SetAsString(const std::string& Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  Variant Value() const;
  void SetValue(const Variant& Value);

  // Takes Source's value (null clears).
  void Assign(const TField& Source);

  // The record form of the value in Buffer (DataSize bytes); false when null.
  bool GetData(uint8_t* Buffer) const;
  // Writes the record form (nullptr: null).
  void SetData(const uint8_t* Buffer);

 private:
  friend class TFields;
  friend class TDataSet;
  enum class TGroup : uint8_t { Text, Integer, Float, Boolean, Dates, Bytes };
  TGroup Group() const;
  TDataSet& RequireDataSet() const;
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void ValueError(const Exception& Cause) const;
  // The stored value as a Variant (null when null), and writing one (not null).
  Variant ReadValue() const;
  void WriteValue(const Variant& Value);
  // The getter check of one accessor; raises AccessError when the group is not allowed.
  void Allow(const char* TypeName, std::initializer_list<TGroup> Groups) const;
  // The general read of a getter: the accessor check, the value as a Variant (null gives
  // Zero), converted by Convert; a failed conversion names the field.
  template <class T, class TConvert>
  T ReadConverted(const char* TypeName, std::initializer_list<TGroup> Groups, T Zero,
                  TConvert Convert) const;
  // The direct reads of the common types: the value taken from its record form as the field
  // reads it (GetData), with no Variant between, for the getters whose result is the general
  // read's by construction. False when the field's type is not the one named (the general
  // read serves); else Value is the value, or nothing when null.
  // ftSmallint, ftWord, ftInteger, ftAutoInc, ftLargeint.
  bool ReadDirectInteger(std::optional<int64_t>& Value) const;
  // ftString, ftFixedChar.
  bool ReadDirectText(std::optional<std::string>& Value) const;
  // AsInteger and ReadAsString beyond a value their dataset reads in place (out of line: the
  // in-place reads of a scan then need no frame of the general read's size).
  [[gnu::noinline]] int32_t AsIntegerGeneral() const;
  [[gnu::noinline]] void ReadAsStringGeneral(std::string& Into) const;
  // ftFloat.
  bool ReadDirectFloat(std::optional<double>& Value) const;
  // ftBoolean.
  bool ReadDirectBoolean(std::optional<bool>& Value) const;

  std::string FFieldName;
  TFieldType FDataType;
  int32_t FSize;
  TFieldKind FFieldKind;
  int32_t FDataSize;  // of the type and size, which never change
  bool FRequired = false;
  int32_t FFieldNo = 0;
  int32_t FOffset = 0;
  TDataSet* FDataSet = nullptr;
};

// The field classes of the types the engine maps. Each fixes its type; string and byte fields
// take their size.
class TStringField : public TField {
 public:
  explicit TStringField(std::string Name, int32_t Size = 20, TFieldKind Kind = fkData)
      : TField(std::move(Name), ftString, Size, Kind) {}
};
class TFixedCharField : public TField {
 public:
  explicit TFixedCharField(std::string Name, int32_t Size = 20, TFieldKind Kind = fkData)
      : TField(std::move(Name), ftFixedChar, Size, Kind) {}
};
class TWideStringField : public TField {
 public:
  explicit TWideStringField(std::string Name, int32_t Size = 20, TFieldKind Kind = fkData)
      : TField(std::move(Name), ftWideString, Size, Kind) {}
};
#define SOWBROOK_FIXED_FIELD(Class, Type)                                                    \
  class Class : public TField {                                                              \
   public:                                                                                   \
    explicit Class(std::string Name, TFieldKind Kind = fkData) : TField(std::move(Name), Type, 0, Kind) {} \
  }
SOWBROOK_FIXED_FIELD(TSmallintField, ftSmallint);
SOWBROOK_FIXED_FIELD(TWordField, ftWord);
SOWBROOK_FIXED_FIELD(TIntegerField, ftInteger);
SOWBROOK_FIXED_FIELD(TAutoIncField, ftAutoInc);
SOWBROOK_FIXED_FIELD(TLargeintField, ftLargeint);
SOWBROOK_FIXED_FIELD(TBooleanField, ftBoolean);
SOWBROOK_FIXED_FIELD(TFloatField, ftFloat);
SOWBROOK_FIXED_FIELD(TCurrencyField, ftCurrency);
SOWBROOK_FIXED_FIELD(TBCDField, ftBCD);
SOWBROOK_FIXED_FIELD(TDateField, ftDate);
SOWBROOK_FIXED_FIELD(TTimeField, ftTime);
SOWBROOK_FIXED_FIELD(TDateTimeField, ftDateTime);
SOWBROOK_FIXED_FIELD(TSQLTimeStampField, ftTimeStamp);
SOWBROOK_FIXED_FIELD(TBlobField, ftBlob);
SOWBROOK_FIXED_FIELD(TMemoField, ftMemo);
SOWBROOK_FIXED_FIELD(TGraphicField, ftGraphic);
#undef SOWBROOK_FIXED_FIELD
class TBytesField : public TField {
 public:
  explicit TBytesField(std::string Name, int32_t Size = 16, TFieldKind Kind = fkData)
      : TField(std::move(Name), ftBytes, Size, Kind) {}
};
class TVarBytesField : public TField {
 public:
  explicit TVarBytesField(std::string Name, int32_t Size = 16, TFieldKind Kind = fkData)
      : TField(std::move(Name), ftVarBytes, Size, Kind) {}
};

// A field of the class that serves DataType (TField itself for types without a class here).
std::unique_ptr<TField> CreateFieldOfType(TFieldType DataType, std::string Name, int32_t Size,
                                          TFieldKind Kind = fkData);

class TFields {
 public:
  explicit TFields(TDataSet& DataSet) : FDataSet(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TField* Fields(int32_t Index) const;
  TField* operator[](int32_t Index) const { return Fields(Index); }
  // Takes the field (the dataset must be closed) and returns it.
  TField* Add(std::unique_ptr<TField> Field);
  // Frees every field (the dataset must be closed).
  void Clear();
  int32_t IndexOf(const TField* Field) const;
  TField* FindField(std::string_view FieldName) const;
  TField* FieldByName(std::string_view FieldName) const;

 private:
  TDataSet& FDataSet;
  std::vector<std::unique_ptr<TField>> FItems;
};
