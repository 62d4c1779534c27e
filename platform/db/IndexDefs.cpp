/*
 * Keeps a dataset's index definitions: TIndexDefs owns TIndexDef entries, each of which holds a
 * reference back to its collection. Every setter and every collection edit reports through the
 * collection's Changed; CopyFrom is the one step that does not. SplitFieldNames parses
 * semicolon-separated field lists. GetIndexForFields uses it to find an index whose leading fields
 * match, after calling Update.
 */
#include "platform/db/IndexDefs.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"

namespace {

bool Listed(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [name](const std::string& n) { return AnsiSameName(n, name); });
}

}  // namespace

// For example, " A ; ;b;" gives {"A", "b"}, and an empty string gives none. Bytes up to and
// including space are trimmed, and empty segments are dropped. Using <= makes the last segment
// after the final semicolon get read; end + 1 past the end stops the loop.
std::vector<std::string> SplitFieldNames(std::string_view Fields) {
  std::vector<std::string> names;
  size_t p = 0;
  while (p <= Fields.size()) {
    size_t end = Fields.find(';', p);
    if (end == std::string_view::npos) end = Fields.size();
    size_t first = p;
    size_t last = end;
    while (first < last && static_cast<unsigned char>(Fields[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(Fields[last - 1]) <= ' ') --last;
    if (last > first) names.emplace_back(Fields.substr(first, last - first));
    p = end + 1;
  }
  return names;
}

void TIndexDef::SetName(std::string Value) {
  FName = std::move(Value);
  FCollection.Changed();
}

void TIndexDef::SetFields(std::string Value) {
  FFields = std::move(Value);
  FCollection.Changed();
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  FOptions = Value;
  FCollection.Changed();
}

void TIndexDef::SetDescFields(std::string Value) {
  FDescFields = std::move(Value);
  FCollection.Changed();
}

void TIndexDef::SetCaseInsFields(std::string Value) {
  FCaseInsFields = std::move(Value);
  FCollection.Changed();
}

int32_t TIndexDef::Index() const {
  const auto& items = FCollection.FItems;
  const auto it = std::find_if(items.begin(), items.end(),
                               [this](const std::unique_ptr<TIndexDef>& d) { return d.get() == this; });
  return static_cast<int32_t>(it - items.begin());
}

// CopyFrom copies values only, with no notice and no change to the owning collection. Its callers
// call Changed once themselves.
void TIndexDef::CopyFrom(const TIndexDef& Source) {
  FName = Source.FName;
  FFields = Source.FFields;
  FOptions = Source.FOptions;
  FDescFields = Source.FDescFields;
  FCaseInsFields = Source.FCaseInsFields;
}

void TIndexDef::Assign(const TIndexDef& Source) {
  if (&Source == this) return;
  CopyFrom(Source);
  FCollection.Changed();
}

TIndexDef* TIndexDefs::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

TIndexDef* TIndexDefs::AddIndexDef() {
  FItems.push_back(std::unique_ptr<TIndexDef>(new TIndexDef(*this)));
  Changed();
  return FItems.back().get();
}

void TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  auto def = std::unique_ptr<TIndexDef>(new TIndexDef(*this));
  // The members are set directly, so Changed fires once instead of once per setter.
  def->FName = Name;
  def->FFields = Fields;
  def->FOptions = Options;
  FItems.push_back(std::move(def));
  Changed();
}

void TIndexDefs::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  // A pointer to the deleted definition dangles after this call.
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TIndexDefs::Clear() {
  // Clearing an empty list sends no change notice.
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

int32_t TIndexDefs::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameName(FItems[i]->FName, Name)) return static_cast<int32_t>(i);
  return -1;
}

TIndexDef* TIndexDefs::Find(std::string_view Name) const {
  const int32_t index = IndexOf(Name);
  if (index < 0) DatabaseErrorFmt("Index '%s' not found", {Name}, ErrorSource());
  // The lookup relies on DatabaseErrorFmt raising when the index is negative.
  return FItems[static_cast<size_t>(index)].get();
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) {
  Update();
  const std::vector<std::string> wanted = SplitFieldNames(Fields);
  if (wanted.empty()) return nullptr;
  TIndexDef* longer = nullptr;  // the first that serves them with more fields
  for (const auto& def : FItems) {
    // Descending and expression indexes never serve. A candidate needs at least as many fields as
    // are wanted, each matching in order ignoring case and not listed as descending. When
    // CaseInsensitive is set, each field must also be case-insensitive, through the index options
    // or the case-insensitive list.
    if (def->FOptions.Contains(ixDescending) || def->FOptions.Contains(ixExpression)) continue;
    const std::vector<std::string> own = SplitFieldNames(def->FFields);
    if (own.size() < wanted.size()) continue;
    const std::vector<std::string> desc = SplitFieldNames(def->FDescFields);
    const std::vector<std::string> caseIns = SplitFieldNames(def->FCaseInsFields);
    bool serves = true;
    for (size_t i = 0; i < wanted.size() && serves; ++i) {
      serves = AnsiSameName(own[i], wanted[i]) && !Listed(desc, own[i]) &&
               (!CaseInsensitive || def->FOptions.Contains(ixCaseInsensitive) || Listed(caseIns, own[i]));
    }
    if (!serves) continue;
    // For example, with wanted "A;B", an index "A;B;C" listed before an index "a;b": the longer
    // one is remembered, and the exact "a;b" is returned as soon as it is seen.
    if (own.size() == wanted.size()) return def.get();
    if (longer == nullptr) longer = def.get();
  }
  return longer;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view Fields) {
  // False only lifts the case-insensitivity requirement; a null result raises.
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", {Fields}, ErrorSource());
  return def;
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
  if (&Source == this) return;
  std::vector<std::unique_ptr<TIndexDef>> items;
  items.reserve(Source.FItems.size());
  // The new list is built in full before the old one is replaced. Each copy belongs to this
  // collection, and Changed fires once at the end.
  for (const auto& from : Source.FItems) {
    auto def = std::unique_ptr<TIndexDef>(new TIndexDef(*this));
    def->CopyFrom(*from);
    items.push_back(std::move(def));
  }
  FItems = std::move(items);
  Changed();
}
