// TVLMTable: the data-provider group (see VLMTable.h).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "platform/db/IndexDefs.h"
#include "platform/db/Params.h"

namespace {

// The dataset's field names, ";"-separated: its fields when it has any, else its definitions.
std::string AllFieldNames(TVLMTable& Table) {
  std::string names;
  if (Table.Fields().Count() > 0) {
    for (int32_t i = 0; i < Table.Fields().Count(); ++i)
      names += (names.empty() ? "" : ";") + Table.Fields()[i]->FieldName();
  } else {
    Table.FieldDefs().Update();
    for (int32_t i = 0; i < Table.FieldDefs().Count(); ++i)
      names += (names.empty() ? "" : ";") + Table.FieldDefs()[i]->Name();
  }
  return names;
}

// Whether every name of Fields (";"-separated) is a field of the dataset (its fields when it
// has any, else its definitions).
bool FieldsExist(TVLMTable& Table, const std::string& Fields) {
  const bool byFields = Table.Fields().Count() > 0;
  if (!byFields) Table.FieldDefs().Update();
  for (const std::string& name : SplitFieldNames(Fields)) {
    const bool found =
        byFields ? Table.FindField(name) != nullptr : Table.FieldDefs().IndexOf(name) != -1;
    if (!found) return false;
  }
  return true;
}

bool IsUnique(const TIndexDef& Def) {
  return Def.Options().Contains(ixUnique) || Def.Options().Contains(ixPrimary);
}

}  // namespace

void TVLMTable::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) SetTableName(Text);
}

std::unique_ptr<TIndexDefs> TVLMTable::PSGetIndexDefs(TIndexOptions Options) {
  IndexDefs().Update();
  auto result = std::make_unique<TIndexDefs>();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& def = *IndexDefs()[i];
    if (!Options.Empty() && !def.Options().Intersects(Options)) continue;
    result->AddIndexDef()->Assign(def);
  }
  return result;
}

std::string TVLMTable::PSGetKeyFields() {
  std::string result = TVLMDataSet::PSGetKeyFields();
  if (!result.empty() || !Exists()) return result;
  IndexDefs().Update();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& def = *IndexDefs()[i];
    if (!IsUnique(def)) continue;
    if (def.Fields().empty()) return AllFieldNames(*this);
    if (FieldsExist(*this, def.Fields())) return def.Fields();
  }
  return {};
}

TProviderOrder TVLMTable::PSGetDefaultOrder() {
  IndexDefs().Update();
  const TIndexDef* chosen = nullptr;
  if (!FIndexSpec.empty()) {
    const TIndexDef* current = nullptr;
    if (!FIndexByFields) {
      const int32_t at = IndexDefs().IndexOf(FIndexSpec);
      if (at != -1) current = IndexDefs()[at];
    } else {
      current = IndexDefs().GetIndexForFields(FIndexSpec, false);
    }
    if (current != nullptr && FieldsExist(*this, current->Fields())) chosen = current;
  }
  // The first primary index, else the first unique one, whose fields exist.
  for (int32_t pass = 0; chosen == nullptr && pass < 2; ++pass) {
    for (int32_t i = 0; chosen == nullptr && i < IndexDefs().Count(); ++i) {
      const TIndexDef& def = *IndexDefs()[i];
      const bool fits = pass == 0 ? def.Options().Contains(ixPrimary) : IsUnique(def);
      if (fits && !def.Fields().empty() && FieldsExist(*this, def.Fields())) chosen = &def;
    }
  }
  if (chosen == nullptr) return {};
  return TProviderOrder{chosen->Fields(), chosen->DescFields()};
}

void TVLMTable::PSSetParams(const TParams& Params) {
  if (Params.Count() > 0) {
    Open();
    // Writes the parameters into the bound being set; the key compares the index fields up to
    // the last one a parameter set (a bound on fewer fields than the index has must not
    // compare the rest against nulls).
    auto assign = [&]() {
      int32_t used = 0;
      for (int32_t i = 0; i < Params.Count(); ++i) {
        const TParam& param = *Params[i];
        TField* field = nullptr;
        if (param.Name().empty()) {
          field = GetIndexField(i);
          used = std::max(used, i + 1);
        } else {
          field = FieldByName(param.Name());
          for (int32_t k = 0; k < IndexFieldCount(); ++k) {
            if (IndexFieldMap()[static_cast<size_t>(k)] == field->FieldNo())
              used = std::max(used, k + 1);
          }
        }
        if (param.IsNull())
          field->Clear();
        else
          field->SetValue(param.Value());
      }
      if (used > 0 && used < IndexFieldCount()) SetKeyFieldCount(used);
    };
    try {
      SetRangeStart();
      assign();
      Post();
      SetRangeEnd();
      assign();
      Post();
    } catch (...) {
      if (State() == dsSetKey) Cancel();
      throw;
    }
    ApplyRange();
  } else if (RangeInForce()) {
    CancelRange();
  }
  PSReset();
}
