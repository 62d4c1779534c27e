// The advanced field and foreign-key definition lists. The conversions are in
// VLMDefConversions.cpp.
#include "engine/access/VLMDefinitions.h"

#include <utility>

#include "engine/access/VLMAccessCodes.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Collation.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// Accepts only 0 .. Count - 1, so with Count 3 the index 3 throws and the message carries it; with
// an empty list every index throws.
void CheckListIndex(int32_t Index, int32_t Count) {
  if (Index < 0 || Index >= Count) throw EListError(Format("List index out of bounds (%d)", Index));
}

}  // namespace

// ---- TVLMAdvFieldDef(s) ------------------------------------------------------------------

void TVLMAdvFieldDef::Assign(const TVLMAdvFieldDef& Source) {
  // Assigning a definition to itself returns at once and leaves every field as it is.
  if (&Source == this) return;
  Name = Source.Name;
  DataType = Source.DataType;
  Required = Source.Required;
  Size = Source.Size;
  DefaultValue.Assign(Source.DefaultValue, true);
  MinValue.Assign(Source.MinValue, true);
  MaxValue.Assign(Source.MaxValue, true);
  AutoincIncrement = Source.AutoincIncrement;
  AutoincInitialValue = Source.AutoincInitialValue;
  AutoincMinValue = Source.AutoincMinValue;
  AutoincMaxValue = Source.AutoincMaxValue;
  AutoincCycled = Source.AutoincCycled;
  BlobCompressionAlgorithm = Source.BlobCompressionAlgorithm;
  BlobCompressionMode = Source.BlobCompressionMode;
  BlobBlockSize = Source.BlobBlockSize;
}

// Unlike the foreign-key list, a bad index raises here rather than giving nil; the list keeps
// ownership of the returned definition.
TVLMAdvFieldDef* TVLMAdvFieldDefs::Defs(int32_t Index) const {
  CheckListIndex(Index, Count());
  return FDefs[static_cast<size_t>(Index)].get();
}

// The index is checked before Def, so a bad index with a nil Def reports the index error; moving
// Def into the slot frees the definition that was there.
void TVLMAdvFieldDefs::SetDefs(int32_t Index, std::unique_ptr<TVLMAdvFieldDef> Def) {
  CheckListIndex(Index, Count());
  if (Def == nullptr) throw EInvalidPointer();
  FDefs[static_cast<size_t>(Index)] = std::move(Def);
}

TVLMAdvFieldDef* TVLMAdvFieldDefs::AddFieldDef() {
  // The definition lives on the heap behind its unique_ptr, so the returned pointer stays valid
  // when later appends make the vector reallocate.
  FDefs.push_back(std::make_unique<TVLMAdvFieldDef>());
  return FDefs.back().get();
}

// Names are not checked for duplicates: a second definition with the same name is appended, and
// Find and DeleteFieldDef reach only the first.
TVLMAdvFieldDef* TVLMAdvFieldDefs::Add(const std::string& Name, TVLMAdvancedFieldType DataType,
                                       int32_t Size, bool Required) {
  TVLMAdvFieldDef* def = AddFieldDef();
  def->Name = Name;
  def->DataType = DataType;
  def->Size = Size;
  def->Required = Required;
  return def;
}

void TVLMAdvFieldDefs::DeleteFieldDef(std::string_view Name) {
  // Returning right after the erase keeps the loop from touching the invalidated iterator, and
  // removes only the first match.
  for (auto it = FDefs.begin(); it != FDefs.end(); ++it) {
    if (AnsiSameText((*it)->Name, Name)) {
      FDefs.erase(it);
      return;
    }
  }
  throw EVLMException(kVLMCodeAdvFieldDefNotFound, ErrorGFieldWithNameNotFound, std::string(Name));
}

TVLMAdvFieldDef* TVLMAdvFieldDefs::Find(std::string_view Name) const {
  for (const auto& def : FDefs) {
    if (AnsiSameText(def->Name, Name)) return def.get();
  }
  return nullptr;
}

bool TVLMAdvFieldDefs::IsVarcharExists() const {
  for (const auto& def : FDefs) {
    if (IsVarcharFieldType(def->DataType)) return true;
  }
  return false;
}

// Without the self check, Clear would empty Source before anything was copied from it.
void TVLMAdvFieldDefs::Assign(const TVLMAdvFieldDefs& Source) {
  if (&Source == this) return;
  Clear();
  // Reserving first means the appends below make at most this one allocation for the pointer
  // array.
  FDefs.reserve(Source.FDefs.size());
  for (const auto& source : Source.FDefs) AddFieldDef()->Assign(*source);
}

// ---- TVLMForeignKeyDef(s) ----------------------------------------------------------------

void TVLMForeignKeyDef::Assign(const TVLMForeignKeyDef& Source) {
  // Assigning a definition to itself returns at once.
  if (&Source == this) return;
  Name = Source.Name;
  MatchType = Source.MatchType;
  DeleteAction = Source.DeleteAction;
  UpdateAction = Source.UpdateAction;
  ReferenceTableName = Source.ReferenceTableName;
  ColumnNames = Source.ColumnNames;
}

// Out-of-range indexes give nil instead of raising; Find relies on this to turn IndexOf's -1 into
// nil.
TVLMForeignKeyDef* TVLMForeignKeyDefs::Defs(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FDefs[static_cast<size_t>(Index)].get();
}

void TVLMForeignKeyDefs::SetDefs(int32_t Index, std::unique_ptr<TVLMForeignKeyDef> Def) {
  // The error carries both numbers, e.g. Index 5 on a list of 2 reports ItemNo 5 and ItemCount 2.
  if (Index < 0 || Index >= Count()) {
    throw EVLMException(kVLMCodeForeignKeyDefItemNo, ErrorLInvalidItemNumber, Index, Count());
  }
  if (Def == nullptr) throw EInvalidPointer();
  FDefs[static_cast<size_t>(Index)] = std::move(Def);
}

TVLMForeignKeyDef* TVLMForeignKeyDefs::AddForeignKeyDef() {
  FDefs.push_back(std::make_unique<TVLMForeignKeyDef>());
  return FDefs.back().get();
}

TVLMForeignKeyDef* TVLMForeignKeyDefs::Add(const std::string& Name, const std::string& ColumnNames,
                                           const std::string& ReferenceTableName,
                                           TVLMForeignKeyMatchType MatchType,
                                           TVLMForeignKeyAction DeleteAction,
                                           TVLMForeignKeyAction UpdateAction) {
  TVLMForeignKeyDef* def = AddForeignKeyDef();
  def->Name = Name;
  def->ColumnNames = ColumnNames;
  def->ReferenceTableName = ReferenceTableName;
  def->MatchType = MatchType;
  def->DeleteAction = DeleteAction;
  def->UpdateAction = UpdateAction;
  return def;
}

int32_t TVLMForeignKeyDefs::IndexOf(std::string_view Name) const {
  // Name is upper-cased once, and each definition's name is upper-cased per comparison; the first
  // equal one wins.
  const std::string upper = AnsiUpperCase(Name);
  for (int32_t i = 0; i < Count(); ++i) {
    if (AnsiUpperCase(FDefs[static_cast<size_t>(i)]->Name) == upper) return i;
  }
  return -1;
}

TVLMForeignKeyDef* TVLMForeignKeyDefs::Find(std::string_view Name) const {
  // IndexOf's -1 for an unknown name falls outside the range in Defs, so the result is nil.
  return Defs(IndexOf(Name));
}

void TVLMForeignKeyDefs::DeleteForeignKeyDef(std::string_view Name) {
  // Only the first definition with that name is removed, as IndexOf stops at the first match.
  const int32_t index = IndexOf(Name);
  if (index < 0) {
    throw EVLMException(kVLMCodeForeignKeyDefNotFound, ErrorLForeignKeyDefNotFound,
                        std::string(Name));
  }
  Delete(index);
}

void TVLMForeignKeyDefs::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) {
    throw EVLMException(kVLMCodeForeignKeyDefItemNo, ErrorLInvalidItemNumber, Index, Count());
  }
  // Later definitions shift down by one, so an index a caller held past Index now names the next
  // definition.
  FDefs.erase(FDefs.begin() + Index);
}

void TVLMForeignKeyDefs::Assign(const TVLMForeignKeyDefs& Source) {
  // Assigning the list to itself returns before Clear, which would otherwise empty Source before
  // anything was copied.
  if (&Source == this) return;
  Clear();
  for (const auto& source : Source.FDefs) AddForeignKeyDef()->Assign(*source);
}
