/*
 * Field definitions and their list: every setter, AddFieldDef, Add, Delete, Clear and Assign ends
 * in the list's Changed. CopyFrom and Add's direct field writes fill a definition without reports,
 * so each operation reports once. A definition reaches its list through a back reference and finds
 * its position by scanning it.
 */
#include "platform/db/FieldDefs.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"

void TFieldDef::SetName(std::string Value) {
  FName = std::move(Value);
  FCollection.Changed();
}

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FCollection.Changed();
}

void TFieldDef::SetSize(int32_t Value) {
  FSize = Value;
  FCollection.Changed();
}

void TFieldDef::SetPrecision(int32_t Value) {
  FPrecision = Value;
  FCollection.Changed();
}

void TFieldDef::SetRequired(bool Value) {
  FRequired = Value;
  FCollection.Changed();
}

// With FFieldNo at 0, the third definition has Index 2 and so FieldNo 3; a number set through
// SetFieldNo, such as 7, is returned as it is.
int32_t TFieldDef::FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }

void TFieldDef::SetFieldNo(int32_t Value) {
  FFieldNo = Value;
  FCollection.Changed();
}

int32_t TFieldDef::Index() const {
  const auto& items = FCollection.FItems;
  const auto it = std::find_if(items.begin(), items.end(),
                               [this](const std::unique_ptr<TFieldDef>& d) { return d.get() == this; });
  // The pointer comparison matches this definition's own slot, and the iterator distance is its
  // 0-based position.
  return static_cast<int32_t>(it - items.begin());
}

void TFieldDef::CopyFrom(const TFieldDef& Source) {
  FName = Source.FName;
  FDataType = Source.FDataType;
  FSize = Source.FSize;
  FPrecision = Source.FPrecision;
  FRequired = Source.FRequired;
  FFieldNo = Source.FFieldNo;
}

void TFieldDef::Assign(const TFieldDef& Source) {
  if (&Source == this) return;
  CopyFrom(Source);
  FCollection.Changed();
}

TFieldDef* TFieldDefs::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

TFieldDef* TFieldDefs::AddFieldDef() {
  FItems.push_back(std::unique_ptr<TFieldDef>(new TFieldDef(*this)));
  Changed();
  return FItems.back().get();
}

void TFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size, bool Required) {
  // The fields are written directly rather than through the setters, so the new definition gives
  // one report, after it is appended.
  auto def = std::unique_ptr<TFieldDef>(new TFieldDef(*this));
  def->FName = Name;
  def->FDataType = DataType;
  def->FSize = Size;
  def->FRequired = Required;
  FItems.push_back(std::move(def));
  Changed();
}

void TFieldDefs::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TFieldDefs::Clear() {
  // Clearing an empty list returns before Changed, so it does not mark the list stale.
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

int32_t TFieldDefs::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string& name = FItems[i]->FName;
    // The length first, here: most names differ in it, and the call costs more than the test.
    if (name.size() == Name.size() && AnsiSameName(name, Name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view Name) const {
  const int32_t index = IndexOf(Name);
  // The error is raised here, so an index of -1 never reaches FItems.
  if (index < 0) DatabaseErrorFmt("Field '%s' not found", {Name}, ErrorSource());
  return FItems[static_cast<size_t>(index)].get();
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
  if (&Source == this) return;
  // The copies are built in a separate vector and moved in only at the end, so a failed allocation
  // leaves the old definitions in place; each copy refers back to this list, not to Source.
  std::vector<std::unique_ptr<TFieldDef>> items;
  items.reserve(Source.FItems.size());
  for (const auto& from : Source.FItems) {
    auto def = std::unique_ptr<TFieldDef>(new TFieldDef(*this));
    def->CopyFrom(*from);
    items.push_back(std::move(def));
  }
  FItems = std::move(items);
  Changed();
}
