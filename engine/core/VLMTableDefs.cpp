// Table definitions and collections (the stream forms are in VLMMetadataFormat.cpp).
#include "engine/core/VLMTableDefs.h"

#include <typeinfo>
#include <utility>

#include "engine/core/VLMNameSet.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMTypes.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"

namespace {

// Throws EListError with the offending index in the message; it is used by CheckPosition for every
// positional check on a definition collection.
[[noreturn]] void RaiseListIndexError(int32_t Index) {
  throw EListError(Format("List index out of bounds (%d)", Index));
}

// Copies only the name and object id of a constraint name pair; the constraint Assign methods use
// it for each pair they carry.
void CopyPair(TVLMConstraintNamePair& Dest, const TVLMConstraintNamePair& Source) {
  Dest.Name = Source.Name;
  Dest.ObjectId = Source.ObjectId;
}

// True when Value can be stored in a field of storage type Type without losing bits. Types
// that are not 1-, 2- or 4-byte integers take any int64.
bool SequenceValueFits(TVLMBaseFieldType Type, int64_t Value) {
  // Each integer case tests the range of the exact C++ type, so a signed 8-bit field takes
  // -128..127 and an unsigned 8-bit field takes 0..255; a negative value never fits an unsigned
  // type.
  switch (Type) {
    case bftSignedInt8:
      return std::in_range<int8_t>(Value);
    case bftSignedInt16:
      return std::in_range<int16_t>(Value);
    case bftSignedInt32:
      return std::in_range<int32_t>(Value);
    case bftUnsignedInt8:
      return std::in_range<uint8_t>(Value);
    case bftUnsignedInt16:
      return std::in_range<uint16_t>(Value);
    case bftUnsignedInt32:
      return std::in_range<uint32_t>(Value);
    default:
      return true;
  }
}

// Source as a T, or nil when it is not one. A definition copied within its own collection is
// exactly a T: that case is answered by comparing the types (far cheaper than a cast that walks
// the hierarchy, and a copied collection asks it once per definition).
template <class T>
const T* AsKind(const TVLMMetaObjectDef& Source) {
  // The typeid test only short-cuts the exact-type case; a source of a class derived from T still
  // gets through the dynamic_cast, and any unrelated kind yields nullptr.
  if (typeid(Source) == typeid(T)) return static_cast<const T*>(&Source);
  return dynamic_cast<const T*>(&Source);
}

}  // namespace

// ---- Definitions ------------------------------------------------------------------------

void TVLMMetaObjectDef::Assign(const TVLMMetaObjectDef& Source) {
  // Self-assignment returns at once; every Assign override repeats this guard before calling its
  // base.
  if (&Source == this) return;
  Name = Source.Name;
  ObjectId = Source.ObjectId;
  Text = Source.Text;
  Number = Source.Number;
}

// When Source is some other kind of definition, only the shared base fields (name, object id,
// text, number) are copied and the sequence fields keep their values.
void TVLMSequenceDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* source = AsKind<TVLMSequenceDef>(Source);
  if (source == nullptr) return;
  ValueType = source->ValueType;
  MinValue = source->MinValue;
  MaxValue = source->MaxValue;
  Value = source->Value;
  Increment = source->Increment;
  Cycled = source->Cycled;
}

// CheckedAdd guards the int64 sum itself. The wrap test compares only against MaxValue: with Value
// 9, Increment 1, MaxValue 10 the call returns 10, and the next call computes 11, so it throws
// when not cycled or restarts at MinValue when cycled.
int64_t TVLMSequenceDef::GetNextVal() {
  int64_t next = CheckedAdd(Value, Increment);
  if (next > MaxValue) {
    if (!Cycled) throw EVLMException(30009, ErrorGSequenceOverflow, Name.str());
    next = MinValue;
  }
  // The fit test runs after any restart, so a MinValue outside the storage type also throws. Value
  // is stored only after both checks pass, so a failed call leaves the sequence unchanged.
  if (!SequenceValueFits(ValueType, next)) throw ERangeError();
  Value = next;
  return Value;
}

// As with the other definitions, a source of another kind copies only the base fields. The offsets
// are copied as they stand and are not recomputed here.
void TVLMFieldDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* source = AsKind<TVLMFieldDef>(Source);
  if (source == nullptr) return;
  BaseFieldType = source->BaseFieldType;
  AdvancedFieldType = source->AdvancedFieldType;
  Size = source->Size;
  DiskDataSize = source->DiskDataSize;
  MemoryDataSize = source->MemoryDataSize;
  DiskOffset = source->DiskOffset;
  MemoryOffset = source->MemoryOffset;
  SequenceObjectId = source->SequenceObjectId;
  DefaultValue.Assign(source->DefaultValue, true);
  BLOBCompressionAlgorithm = source->BLOBCompressionAlgorithm;
  BLOBCompressionLevel = source->BLOBCompressionLevel;
  BLOBBlockSize = source->BLOBBlockSize;
  AutoincIncrement = source->AutoincIncrement;
  AutoincInitialValue = source->AutoincInitialValue;
  AutoincMinValue = source->AutoincMinValue;
  AutoincMaxValue = source->AutoincMaxValue;
  AutoincCycled = source->AutoincCycled;
}

// The advanced type is stored before the check, so when the mapping yields bftUnknown the
// exception leaves AdvancedFieldType changed while BaseFieldType, Size and the data sizes keep
// their previous values.
void TVLMFieldDef::SetFieldDefDataType(TVLMAdvancedFieldType AdvancedType, int32_t NewSize) {
  AdvancedFieldType = AdvancedType;
  const TVLMBaseFieldType base = AdvancedFieldTypeToBaseFieldType(AdvancedType);
  if (base == bftUnknown) {
    throw EVLMException(30007, ErrorGUnsupportedDataType, AftToStr(AdvancedType));
  }
  BaseFieldType = base;
  Size = NewSize;
  RecalcDataSizes();
}

// This overload stores the base type and size first and maps to the advanced type afterwards; on
// aftUnknown it throws with those two already changed. Both overloads end by recomputing the data
// sizes.
void TVLMFieldDef::SetFieldDefDataType(TVLMBaseFieldType BaseType, int32_t NewSize) {
  BaseFieldType = BaseType;
  Size = NewSize;
  const TVLMAdvancedFieldType advanced = BaseFieldTypeToAdvancedFieldType(BaseType);
  if (advanced == aftUnknown) {
    throw EVLMException(30008, ErrorGUnsupportedDataType, BftToStr(BaseType));
  }
  AdvancedFieldType = advanced;
  RecalcDataSizes();
}

// BLOB and varchar fields keep their full size in memory but take a fixed kVLMDiskReferenceSize on
// disk; every other type uses the same size in both places. TVLMFieldDefs::RecalcFieldOffsets
// reads these two sizes, so they must be current before offsets are laid out.
void TVLMFieldDef::RecalcDataSizes() {
  const int32_t memorySize = GetDataSizeInMemory(BaseFieldType, Size);
  MemoryDataSize = memorySize;
  DiskDataSize = (IsBLOBFieldType(BaseFieldType) || IsVarcharFieldType(BaseFieldType))
                     ? kVLMDiskReferenceSize
                     : memorySize;
}

// The column vector is copied as a whole, so the destination ends with exactly the source's
// columns.
void TVLMIndexDef::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* source = AsKind<TVLMIndexDef>(Source);
  if (source == nullptr) return;
  IndexType = source->IndexType;
  Unique = source->Unique;
  Primary = source->Primary;
  RootPageNo = source->RootPageNo;
  Temporary = source->Temporary;
  FColumns = source->FColumns;
}

// The index is checked against the column count, so negative or past-end values throw ERangeError
// instead of reaching the vector.
TVLMIndexColumn& TVLMIndexDef::GetIndexColumn(int32_t Index) {
  if (Index < 0 || Index >= GetColumnCount()) throw ERangeError();
  return FColumns[static_cast<size_t>(Index)];
}

const TVLMIndexColumn& TVLMIndexDef::GetIndexColumn(int32_t Index) const {
  if (Index < 0 || Index >= GetColumnCount()) throw ERangeError();
  return FColumns[static_cast<size_t>(Index)];
}

// Growing appends default-constructed columns and shrinking drops the trailing ones; a negative
// count throws before the vector is touched.
void TVLMIndexDef::SetColumnCount(int32_t Count) {
  if (Count < 0) throw ERangeError();
  FColumns.resize(static_cast<size_t>(Count));
}

// Returns the position of the first column whose name matches under IsSameName, or -1 when none
// does, including on an index with no columns.
int32_t TVLMIndexDef::FindField(std::string_view FieldName) const {
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    if (IsSameName(FColumns[static_cast<size_t>(i)].FieldName, FieldName)) return i;
  }
  return -1;
}

// Both length checks run before anything is changed, so a mismatch leaves the existing columns
// intact. Any sort word other than "DESC" gives an ascending column, and any case word other than
// "NO_CASE" gives a case-sensitive one.
void TVLMIndexDef::AssignByNames(const std::vector<std::string>& FieldNames,
                                 const std::vector<std::string>& AscDescs,
                                 const std::vector<std::string>& CaseInsensitivities) {
  const auto count = static_cast<int32_t>(FieldNames.size());
  if (FieldNames.size() != AscDescs.size()) {
    throw EVLMException(10278, ErrorLDifferentListsLength, count,
                        static_cast<int32_t>(AscDescs.size()));
  }
  if (FieldNames.size() != CaseInsensitivities.size()) {
    throw EVLMException(10279, ErrorLDifferentListsLength, count,
                        static_cast<int32_t>(CaseInsensitivities.size()));
  }
  // The columns are built in a local vector and moved in at the end, so an existing column list is
  // replaced only once the new one is complete.
  std::vector<TVLMIndexColumn> columns(FieldNames.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i].FieldName = FieldNames[i];
    columns[i].Descending = AscDescs[i] == "DESC";
    columns[i].CaseInsensitive = CaseInsensitivities[i] == "NO_CASE";
  }
  FColumns = std::move(columns);
}

void TVLMConstraintDefNotNull::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* source = AsKind<TVLMConstraintDefNotNull>(Source);
  if (source == nullptr) return;
  CopyPair(Pair1, source->Pair1);
  CopyPair(Pair2, source->Pair2);
  CopyPair(FieldPair, source->FieldPair);
}

void TVLMConstraintDefCheck::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  // The check constraint reuses the not-null Assign for the base fields and its three name pairs,
  // then copies its own bounds; because of this chain a check source also satisfies the not-null
  // kind test.
  TVLMConstraintDefNotNull::Assign(Source);
  const auto* source = AsKind<TVLMConstraintDefCheck>(Source);
  if (source == nullptr) return;
  MinValue.Assign(source->MinValue, true);
  MaxValue.Assign(source->MaxValue, true);
}

void TVLMConstraintDefUnique::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* source = AsKind<TVLMConstraintDefUnique>(Source);
  if (source == nullptr) return;
  CopyPair(Pair1, source->Pair1);
  CopyPair(Pair2, source->Pair2);
  CopyPair(IndexPair, source->IndexPair);
  Columns = source->Columns;
}

void TVLMConstraintDefForeignKeyAction::Assign(const TVLMMetaObjectDef& Source) {
  if (&Source == this) return;
  TVLMMetaObjectDef::Assign(Source);
  const auto* source = AsKind<TVLMConstraintDefForeignKeyAction>(Source);
  if (source == nullptr) return;
  CopyPair(Pair1, source->Pair1);
  CopyPair(Pair2, source->Pair2);
  OnDeleteAction = source->OnDeleteAction;
  OnUpdateAction = source->OnUpdateAction;
  MatchType = source->MatchType;
  Columns = source->Columns;
}

// ---- TVLMMetaObjectDefs -----------------------------------------------------------------

void TVLMMetaObjectDefs::CheckPosition(int32_t Index, int32_t Limit) const {
  // Limit is inclusive. Delete, Move and SetDef pass Count-1, so an empty collection rejects every
  // index; Insert passes Count, so Index may equal Count and append.
  if (Index < 0 || Index > Limit) RaiseListIndexError(Index);
}

// The base collection takes any definition; the typed collections override this so Add, Insert and
// SetDef throw EInvalidCast for the wrong kind.
bool TVLMMetaObjectDefs::Accepts(const TVLMMetaObjectDef&) const {
  return true;
}

// Takes ownership without the Accepts check; it is the path used by InternalAddCreated and the
// constraint factory methods, and the pointer returned stays owned by the collection.
TVLMMetaObjectDef* TVLMMetaObjectDefs::AppendOwned(std::unique_ptr<TVLMMetaObjectDef> Def) {
  FDefs.push_back(std::move(Def));
  return FDefs.back().get();
}

// Returns the new position, which is always the last one, Count-1, after the append.
int32_t TVLMMetaObjectDefs::Add(std::unique_ptr<TVLMMetaObjectDef> Def) {
  if (!Def) throw EInvalidPointer();
  if (!Accepts(*Def)) throw EInvalidCast();
  AppendOwned(std::move(Def));
  return GetCount() - 1;
}

// Assign relies on this to create an empty definition of the right kind, so each collection that
// uses the base Assign must override it.
TVLMMetaObjectDef* TVLMMetaObjectDefs::InternalAddCreated() {
  throw EVLMException(30339, ErrorGMethodNotOverrided, "InternalAddCreated", ClassName());
}

// The collection is cleared first; if a duplicate name then throws, this collection keeps only the
// definitions copied before it. Two source definitions whose names IsSameName treats as equal fail
// with error 10424 here, since the name set checks each name as it is added.
void TVLMMetaObjectDefs::Assign(const TVLMMetaObjectDefs& Source) {
  if (&Source == this) return;
  Clear();
  FDefs.reserve(static_cast<size_t>(Source.GetCount()));
  // The copies hold the source's names exactly: the set of names copied so far holds the
  // names of this collection.
  TVLMNameSet names;
  for (int32_t i = 0; i < Source.GetCount(); ++i) {
    const TVLMMetaObjectDef* source = Source.GetDef(i);
    if (!names.Insert(source->Name.str())) {
      throw EVLMException(10424, ErrorLDuplicateFieldName, source->Name.str());
    }
    // The new definition is appended by the override and then filled from the source through the
    // virtual Assign, so each definition keeps its own kind's fields.
    InternalAddCreated()->Assign(*source);
  }
}

void TVLMMetaObjectDefs::Delete(int32_t Index) {
  CheckPosition(Index, GetCount() - 1);
  FDefs.erase(FDefs.begin() + Index);
}

void TVLMMetaObjectDefs::Insert(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def) {
  if (!Def) throw EInvalidPointer();
  if (!Accepts(*Def)) throw EInvalidCast();
  CheckPosition(Index, GetCount());
  FDefs.insert(FDefs.begin() + Index, std::move(Def));
}

// NewIndex names the final position after removal: with A, B, C, Move(0, 2) erases A to leave B, C
// and inserts it at 2, giving B, C, A.
void TVLMMetaObjectDefs::Move(int32_t CurIndex, int32_t NewIndex) {
  CheckPosition(CurIndex, GetCount() - 1);
  CheckPosition(NewIndex, GetCount() - 1);
  if (CurIndex == NewIndex) return;
  std::unique_ptr<TVLMMetaObjectDef> def = std::move(FDefs[static_cast<size_t>(CurIndex)]);
  FDefs.erase(FDefs.begin() + CurIndex);
  FDefs.insert(FDefs.begin() + NewIndex, std::move(def));
}

void TVLMMetaObjectDefs::Clear() {
  FDefs.clear();
}

// The replaced definition is destroyed when its owning pointer is overwritten, so pointers to it
// obtained earlier become dangling.
void TVLMMetaObjectDefs::SetDef(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def) {
  if (!Def) throw EInvalidPointer();
  if (!Accepts(*Def)) throw EInvalidCast();
  CheckPosition(Index, GetCount() - 1);
  FDefs[static_cast<size_t>(Index)] = std::move(Def);
}

// Linear scan returning the first match under IsSameName, or -1; the ByName lookup maps -1 to
// nullptr.
int32_t TVLMMetaObjectDefs::GetDefNumberByName(std::string_view DefName) const {
  for (size_t i = 0; i < FDefs.size(); ++i) {
    if (IsSameName(FDefs[i]->Name.str(), DefName)) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLMMetaObjectDef* TVLMMetaObjectDefs::GetDefByName(std::string_view DefName) const {
  const int32_t i = GetDefNumberByName(DefName);
  return i < 0 ? nullptr : FDefs[static_cast<size_t>(i)].get();
}

// Linear scan returning the first definition with this object id, or -1 when none has it.
int32_t TVLMMetaObjectDefs::GetDefNumberByObjectId(int32_t Id) const {
  for (size_t i = 0; i < FDefs.size(); ++i) {
    if (FDefs[i]->ObjectId == Id) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLMMetaObjectDef* TVLMMetaObjectDefs::GetDefByObjectId(int32_t Id) const {
  const int32_t i = GetDefNumberByObjectId(Id);
  return i < 0 ? nullptr : FDefs[static_cast<size_t>(i)].get();
}

// ---- TVLMFieldDefs ----------------------------------------------------------------------

TVLMMetaObjectDef* TVLMFieldDefs::InternalAddCreated() {
  return AppendOwned(std::make_unique<TVLMFieldDef>());
}

// The dynamic_cast accepts TVLMFieldDef and any class derived from it.
bool TVLMFieldDefs::Accepts(const TVLMMetaObjectDef& Def) const {
  return dynamic_cast<const TVLMFieldDef*>(&Def) != nullptr;
}

// The layout starts after the null-flag area sized for the current field count, and each field
// follows the previous one in list order. With a null-flag size N and two fields of memory sizes 4
// and 8, the memory offsets are N and N+4. Disk offsets advance by DiskDataSize, so they drift
// from the memory offsets after any BLOB or varchar field. It must run again after fields are
// added, removed, reordered or retyped.
void TVLMFieldDefs::RecalcFieldOffsets() {
  FHasBLOBOrVarcharFields = false;
  FHasAutoincFields = false;
  FHasDefaultValues = false;
  FNewRecordFields.clear();
  int32_t memoryOffset = GetNullFlagsSize(GetCount());
  int32_t diskOffset = memoryOffset;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TVLMFieldDef& field = *GetDef(i);
    if (IsBLOBFieldType(field.BaseFieldType) || IsVarcharFieldType(field.BaseFieldType)) {
      FHasBLOBOrVarcharFields = true;
    }
    const bool autoinc = IsAutoincFieldType(field.AdvancedFieldType);
    const bool hasDefault = !field.DefaultValue.GetIsNull();
    if (autoinc) FHasAutoincFields = true;
    if (hasDefault) FHasDefaultValues = true;
    // FNewRecordFields collects the positions of fields that are autoincrement or carry a non-null
    // default value, rebuilt from empty on each call.
    if (autoinc || hasDefault) FNewRecordFields.push_back(i);
    field.MemoryOffset = memoryOffset;
    field.DiskOffset = diskOffset;
    memoryOffset = CheckedAdd(memoryOffset, field.MemoryDataSize);
    diskOffset = CheckedAdd(diskOffset, field.DiskDataSize);
  }
}

// ---- TVLMIndexDefs ----------------------------------------------------------------------

TVLMMetaObjectDef* TVLMIndexDefs::InternalAddCreated() {
  return AppendOwned(std::make_unique<TVLMIndexDef>());
}

bool TVLMIndexDefs::Accepts(const TVLMMetaObjectDef& Def) const {
  return dynamic_cast<const TVLMIndexDef*>(&Def) != nullptr;
}

// Matches an index whose leading columns equal the requested list, so a longer index can match a
// shorter request. A sort word of "ASC" or "DESC" and a case word of "CASE" or "NO_CASE" must
// agree with the column; any other word matches either setting. The result is the index's
// ObjectId, not its position. An empty name list matches the first index, or gives -1 when there
// is none.
int32_t TVLMIndexDefs::FindIndex(const std::vector<std::string>* FieldNames,
                                 const std::vector<std::string>* AscDescs,
                                 const std::vector<std::string>* CaseInsensitivities) const {
  if (FieldNames == nullptr) throw EVLMException(10389, ErrorLNilPointer);
  if (AscDescs == nullptr) throw EVLMException(10390, ErrorLNilPointer);
  if (CaseInsensitivities == nullptr) throw EVLMException(10391, ErrorLNilPointer);
  const auto count = static_cast<int32_t>(FieldNames->size());
  if (FieldNames->size() != AscDescs->size()) {
    throw EVLMException(10276, ErrorLDifferentListsLength, count,
                        static_cast<int32_t>(AscDescs->size()));
  }
  if (FieldNames->size() != CaseInsensitivities->size()) {
    throw EVLMException(10277, ErrorLDifferentListsLength, count,
                        static_cast<int32_t>(CaseInsensitivities->size()));
  }
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TVLMIndexDef& index = *GetIndexDef(i);
    if (index.GetColumnCount() < count) continue;
    bool matches = true;
    for (int32_t c = 0; c < count && matches; ++c) {
      const TVLMIndexColumn& column = index.GetIndexColumn(c);
      const std::string& ascDesc = (*AscDescs)[static_cast<size_t>(c)];
      const std::string& caseMode = (*CaseInsensitivities)[static_cast<size_t>(c)];
      matches = IsSameName(column.FieldName, (*FieldNames)[static_cast<size_t>(c)]) &&
                !(ascDesc == "ASC" && column.Descending) &&
                !(ascDesc == "DESC" && !column.Descending) &&
                !(caseMode == "CASE" && column.CaseInsensitive) &&
                !(caseMode == "NO_CASE" && !column.CaseInsensitive);
    }
    if (matches) return index.ObjectId;
  }
  return -1;
}

// Returns the first index flagged Primary, or nullptr when no index has the flag.
TVLMIndexDef* TVLMIndexDefs::FindPrimaryIndex() const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetIndexDef(i)->Primary) return GetIndexDef(i);
  }
  return nullptr;
}

// ---- TVLMConstraintDefs -----------------------------------------------------------------

bool TVLMConstraintDefs::Accepts(const TVLMMetaObjectDef& Def) const {
  return dynamic_cast<const TVLMConstraintDef*>(&Def) != nullptr;
}

// The two flags are cleared and rebuilt from a full scan, so every override that changes the list
// below calls this to keep them in step with the contents.
void TVLMConstraintDefs::RecalcFlags() {
  FHasForeignKeys = false;
  FHasForeignKeyActions = false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TVLMConstraintType type = GetDef(i)->GetConstraintType();
    if (type == ctFK) FHasForeignKeys = true;
    if (type == ctFKAction) FHasForeignKeyActions = true;
  }
}

template <class T>
T* TVLMConstraintDefs::AddOfKind() {
  // The static_cast holds because AppendOwned returns the object just created as a T; this path
  // skips Accepts and then refreshes the flags.
  auto* def = static_cast<T*>(AppendOwned(std::make_unique<T>()));
  RecalcFlags();
  return def;
}

TVLMConstraintDefNotNull* TVLMConstraintDefs::AddNotNull() {
  return AddOfKind<TVLMConstraintDefNotNull>();
}
TVLMConstraintDefCheck* TVLMConstraintDefs::AddCheck() {
  return AddOfKind<TVLMConstraintDefCheck>();
}
TVLMConstraintDefPrimary* TVLMConstraintDefs::AddPK() {
  return AddOfKind<TVLMConstraintDefPrimary>();
}
TVLMConstraintDefUnique* TVLMConstraintDefs::AddUnique() {
  return AddOfKind<TVLMConstraintDefUnique>();
}
TVLMConstraintDefForeignKey* TVLMConstraintDefs::AddFK() {
  return AddOfKind<TVLMConstraintDefForeignKey>();
}
TVLMConstraintDefForeignKeyAction* TVLMConstraintDefs::AddFKAction() {
  return AddOfKind<TVLMConstraintDefForeignKeyAction>();
}

int32_t TVLMConstraintDefs::Add(std::unique_ptr<TVLMMetaObjectDef> Def) {
  const int32_t position = TVLMMetaObjectDefs::Add(std::move(Def));
  RecalcFlags();
  return position;
}

void TVLMConstraintDefs::Delete(int32_t Index) {
  TVLMMetaObjectDefs::Delete(Index);
  RecalcFlags();
}

void TVLMConstraintDefs::Insert(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def) {
  TVLMMetaObjectDefs::Insert(Index, std::move(Def));
  RecalcFlags();
}

void TVLMConstraintDefs::SetDef(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def) {
  TVLMMetaObjectDefs::SetDef(Index, std::move(Def));
  RecalcFlags();
}

void TVLMConstraintDefs::Clear() {
  TVLMMetaObjectDefs::Clear();
  RecalcFlags();
}

// Constraint collections do not override InternalAddCreated, so this replaces the base copy: it
// creates each destination through the factory matching the source's constraint type. Names are
// not checked for duplicates here, and an unknown type or non-constraint source throws after the
// earlier entries were added.
void TVLMConstraintDefs::Assign(const TVLMMetaObjectDefs& Source) {
  if (&Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source.GetCount(); ++i) {
    const auto* source = dynamic_cast<const TVLMConstraintDef*>(Source.GetDef(i));
    if (source == nullptr) throw EVLMException(30035, ErrorGNotImplementedYet);
    TVLMConstraintDef* dest = nullptr;
    switch (source->GetConstraintType()) {
      case ctPK:
        dest = AddPK();
        break;
      case ctFK:
        dest = AddFK();
        break;
      case ctUnique:
        dest = AddUnique();
        break;
      case ctNotNull:
        dest = AddNotNull();
        break;
      case ctCheck:
        dest = AddCheck();
        break;
      case ctFKAction:
        dest = AddFKAction();
        break;
      default:
        throw EVLMException(30035, ErrorGNotImplementedYet);
    }
    dest->Assign(*source);
  }
}

// The flag, maintained by RecalcFlags, lets collections without action constraints answer false
// without scanning; otherwise the scan returns true on the first action constraint whose delete
// action is not cfkaNoAction.
bool TVLMConstraintDefs::GetForeignKeysActionsDeleteExists() const {
  if (!FHasForeignKeyActions) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TVLMConstraintDef* def = GetDef(i);
    if (def->GetConstraintType() != ctFKAction) continue;
    const auto* action = dynamic_cast<const TVLMConstraintDefForeignKeyAction*>(def);
    if (action != nullptr && action->OnDeleteAction != cfkaNoAction) return true;
  }
  return false;
}

// Same scan as the delete check, testing the update action instead.
bool TVLMConstraintDefs::GetForeignKeysActionsUpdateExists() const {
  if (!FHasForeignKeyActions) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TVLMConstraintDef* def = GetDef(i);
    if (def->GetConstraintType() != ctFKAction) continue;
    const auto* action = dynamic_cast<const TVLMConstraintDefForeignKeyAction*>(def);
    if (action != nullptr && action->OnUpdateAction != cfkaNoAction) return true;
  }
  return false;
}

// ---- TVLMSequenceDefs -------------------------------------------------------------------

TVLMMetaObjectDef* TVLMSequenceDefs::InternalAddCreated() {
  return AppendOwned(std::make_unique<TVLMSequenceDef>());
}

// The dynamic_cast accepts TVLMSequenceDef and any class derived from it, which is also the kind
// InternalAddCreated creates.
bool TVLMSequenceDefs::Accepts(const TVLMMetaObjectDef& Def) const {
  return dynamic_cast<const TVLMSequenceDef*>(&Def) != nullptr;
}
