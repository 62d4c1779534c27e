// Parameters of a statement: TParam (a named value with a data type) and TParams, the list a
// query holds for the parameter references of its SQL text.
//
// TParam
//   Name; DataType (TFieldType; ftUnknown until set); the value, a Variant that is either null
//   or a value (an empty Variant given as a value is stored as null); Bound (the value was set
//   by its holder); IsNull.
//   A new parameter is null, unbound, ftUnknown.
//   Setting a value (SetValue and every SetAs...) sets Bound. SetAs... also sets DataType to
//   that accessor's type (SetAsString ftString, SetAsInteger ftInteger, SetAsSmallInt
//   ftSmallint, SetAsWord ftWord, SetAsLargeInt ftLargeint, SetAsFloat ftFloat, SetAsCurrency
//   ftCurrency, SetAsBoolean ftBoolean, SetAsDate ftDate, SetAsTime ftTime, SetAsDateTime
//   ftDateTime, SetAsMemo ftMemo, SetAsBlob ftBlob); SetValue keeps a DataType that is set and
//   otherwise takes the type of the value:
//     varSmallint, varShortInt, varByte ftSmallint   varWord ftWord     varInteger ftInteger
//     varLongWord, varInt64, varUInt64 ftLargeint    varSingle, varDouble ftFloat
//     varCurrency ftCurrency  varDate ftDateTime     varBoolean ftBoolean
//     varString ftString      varOleStr ftWideString byte array ftBlob   others ftUnknown
//   SetDataType only relabels: the value stays as it is.
//   Clear makes the value null; DataType and Bound stay.
//   The As... getters of a null parameter give 0, 0.0, false, "" or date-time 0; otherwise they
//   convert the value as Variant's accessors do (their errors: EVariantTypeCastError,
//   EVariantError). AsString and AsBlob of a byte array give its bytes. BLOB and memo values
//   are kept as 8-bit strings of their bytes.
//   Assign copies name, data type, value and Bound; AssignValue copies data type, value and
//   Bound (the name stays). AssignField takes a field's name, data type and value (null when
//   the field is null) and sets Bound, as a detail query takes its master's field; the
//   field's errors (a closed dataset reads null) pass on.
//
// TParams
//   An ordered list that owns its parameters; a pointer to one stays valid until it is
//   removed (Clear, Assign) or the list is freed. Names are compared with the case ignored
//   through the fixed Windows-1252 table (AnsiUpperCase), as the engine's lexer matches
//   parameter references; the first parameter of a name wins.
//   AddParamNames takes the parameter names of an SQL text, as the engine lexer's parameter
//   scan found them in order of appearance, and appends one new parameter for each name that
//   the list does not hold yet (so each name once). The list never scans SQL text itself.
//   The owner (a component, or nil) is the source of the list's database errors; it is not
//   owned and must outlive the list.
//   Failures: Items with an index outside 0 .. Count() - 1 raises EListError "List index out of
//   bounds (%d)"; ParamByName of a name the list does not hold raises EDatabaseError
//   "Parameter '%s' not found". The list is unchanged after a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Convert.h"
#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

class TComponent;
class TField;

class TParam {
 public:
  TParam() = default;
  TParam(TFieldType DataType, std::string Name) : FName(std::move(Name)), FDataType(DataType) {}
  TParam(const TParam&) = delete;
  TParam& operator=(const TParam&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool IsNull() const { return FValue.IsNull(); }

  // The value; null while IsNull.
  const Variant& Value() const { return FValue; }
  void SetValue(const Variant& Value);
  void Clear() { FValue = Variant::Null(); }

  std::string AsString() const;
  void SetAsString(std::string Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int16_t AsSmallInt() const;
  void SetAsSmallInt(int16_t Value);
  uint16_t AsWord() const;
  void SetAsWord(uint16_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  TDateTime AsDateTime() const;
  TDateTime AsDate() const { return AsDateTime(); }
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsDate(TDateTime Value);
  void SetAsTime(TDateTime Value);
  void SetAsDateTime(TDateTime Value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(std::string Value);
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(std::string Bytes);

  void Assign(const TParam& Source);
  void AssignValue(const TParam& Source);
  void AssignField(const TField& Field);
  // Same name (exactly), data type, Bound, null-ness, and value (same Variant type and
  // content; doubles compare by value, arrays element by element).
  bool IsEqual(const TParam& Other) const;

 private:
  void Store(TFieldType DataType, Variant Value);

  std::string FName;
  TFieldType FDataType = ftUnknown;
  Variant FValue = Variant::Null();
  bool FBound = false;
};

class TParams {
 public:
  explicit TParams(const TComponent* Owner = nullptr) : FOwner(Owner) {}
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TParam* Items(int32_t Index) const;
  TParam* operator[](int32_t Index) const { return Items(Index); }

  // Appends a new null, unbound parameter and returns it.
  TParam* CreateParam(TFieldType DataType, std::string Name);
  // See above: one new parameter (ftUnknown) per name not held yet, in the order given.
  void AddParamNames(const std::vector<std::string>& Names);
  void Clear() { FItems.clear(); }

  TParam* FindParam(std::string_view Name) const;
  TParam* ParamByName(std::string_view Name) const;

  // Replaces the parameters with copies of Source's (nothing when Source is this list).
  void Assign(const TParams& Source);
  // Each parameter of Source gives its data type, value and Bound to the parameter of the same
  // name here, when there is one; no parameter is added or removed.
  void AssignValues(const TParams& Source);
  // Same count and, position by position, TParam::IsEqual.
  bool IsEqual(const TParams& Other) const;

 private:
  const TComponent* FOwner;
  std::vector<std::unique_ptr<TParam>> FItems;
};
