// A table's schema as definition objects, and the layout of its record buffers.
//
// One TVLMFieldDef per field, one TVLMIndexDef per index, one constraint definition per
// constraint (the TVLMConstraintDef family) and one TVLMSequenceDef per sequence (the generator
// behind an auto-increment field). Each kind lives in its owning collection (TVLMFieldDefs,
// TVLMIndexDefs, TVLMConstraintDefs, TVLMSequenceDefs). The collections are what a cursor hands
// to table creation, what a table data object keeps for an open table, and what the engines
// save as the table's metadata; the stream form of every definition and collection, with its
// byte tables and error codes, is in VLMMetadataFormat.h (LoadFromStream / SaveToStream are
// declared here and defined there).
//
// Ownership: a collection owns its definitions and frees each one it deletes, replaces or
// clears. Positions are 0-based and follow insertion order. Pointers returned by GetDef and
// the Add operations stay valid until that definition is deleted, replaced or cleared.
// Names are unique only by the checks of the callers (table creation and alteration), except
// that a collection's Assign refuses a name twice.
//
// Name lookups compare names case-insensitively through the fixed Windows-1252 upper-case
// table (IsSameName, VLMShortString.h).
//
// Failures: EVLMException with the codes named at each operation; EListError for a position
// outside a collection; ERangeError for a column position outside an index. An operation that
// fails leaves the object in the state it had reached.
//
// Threads: none of these objects is thread-safe; their owners (the managers of a table data
// object) serialise access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RecycledBlocks.h"
#include "engine/core/VLMShortString.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/Classes.h"

// Bytes of a BLOB or varchar field in a disk record buffer: a reference to data kept elsewhere.
inline constexpr int32_t kVLMDiskReferenceSize = 6;

// The kind of index structure. itAnotherOne has no behaviour: every index is a B-tree.
enum TVLMIndexType : uint8_t { itBTree, itAnotherOne };

// ---- Definitions ------------------------------------------------------------------------

// The base of every definition.
class TVLMMetaObjectDef {
 public:
  TVLMMetaObjectDef() = default;
  virtual ~TVLMMetaObjectDef() = default;
  TVLMMetaObjectDef(const TVLMMetaObjectDef&) = delete;
  TVLMMetaObjectDef& operator=(const TVLMMetaObjectDef&) = delete;

  // Copies the fields this class has from Source (every field of Source that the destination's
  // class has too, except where a subclass says otherwise). Assigning to itself changes nothing.
  virtual void Assign(const TVLMMetaObjectDef& Source);
  // Reads / writes the definition's stream form (VLMMetadataFormat.h).
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;

  // The class's name, for messages.
  virtual const char* ClassName() const { return "TVLMMetaObjectDef"; }

  TVLMShortString Name;   // lookups compare it case-insensitively
  int32_t ObjectId = -1;  // unique within its database; -1 = none
  std::string Text;       // carried for the layers above: copied by Assign, never streamed
  int32_t Number = -1;    // as Text
};

// A sequence: the generator behind an auto-increment field.
class TVLMSequenceDef : public TVLMMetaObjectDef {
 public:
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMSequenceDef"; }

  // Advances the sequence and returns its new current value:
  //   1. next := Value + Increment (EIntOverflow when the int64 addition overflows);
  //   2. next > MaxValue (signed): when Cycled, next := MinValue; otherwise EVLMException 30009
  //      "Sequence '%s' overflow" with the name;
  //   3. when ValueType is an integer type of 1, 2 or 4 bytes (signed or unsigned) and next
  //      does not fit it, ERangeError (a value cut to its low-order bytes would repeat earlier
  //      keys);
  //   4. Value := next.
  // A failed call changes nothing: the sequence stays where it was. There is no test against
  // the minimum, so a negative increment never wraps.
  virtual int64_t GetNextVal();

  TVLMBaseFieldType ValueType = bftUnsignedInt32;  // storage type of the generated values
  int64_t MinValue = 0;                            // first value after a wrap
  int64_t MaxValue = 4294967295;                   // highest value that may be issued
  int64_t Value = 0;                               // the last value issued (current value)
  int64_t Increment = 1;
  bool Cycled = true;  // wrap to MinValue instead of failing
};

// A field.
class TVLMFieldDef : public TVLMMetaObjectDef {
 public:
  // Definitions are copied field by field at every open of a table or a result: freed blocks
  // are kept for the next copies (TRecycledBlocks).
  static void* operator new(std::size_t Size) {
    return TRecycledBlocks<TVLMFieldDef>::Take(Size);
  }
  static void operator delete(void* Block, std::size_t Size) noexcept {
    TRecycledBlocks<TVLMFieldDef>::Give(Block, Size);
  }
  // Copies every field except TableFieldNo and FormatVersion; DefaultValue by value.
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMFieldDef"; }

  // Stores AdvancedType, derives BaseFieldType from it (AdvancedFieldTypeToBaseFieldType),
  // stores Size and recalculates the data sizes. Failure: 30007 "Unsuported data type '%s'"
  // (the advanced type's name) when no storage type belongs to it; the advanced type is then
  // stored, the rest unchanged.
  void SetFieldDefDataType(TVLMAdvancedFieldType AdvancedType, int32_t Size);
  // Stores BaseType and Size, derives AdvancedFieldType (BaseFieldTypeToAdvancedFieldType) and
  // recalculates. Failure: 30008 "Unsuported data type '%s'" (the base type's name) when no
  // advanced type belongs to it.
  void SetFieldDefDataType(TVLMBaseFieldType BaseType, int32_t Size);
  // MemoryDataSize := GetDataSizeInMemory(BaseFieldType, Size); DiskDataSize := MemoryDataSize,
  // or kVLMDiskReferenceSize for a BLOB or varchar storage type.
  // Failure: as GetDataSizeInMemory (30050 for a type without a size, ERangeError for a
  // negative Size, EIntOverflow beyond int32); the sizes are then unchanged.
  void RecalcDataSizes();

  TVLMBaseFieldType BaseFieldType = bftUnknown;
  TVLMAdvancedFieldType AdvancedFieldType = aftUnknown;
  int32_t Size = 0;               // declared size; 0 where the type has a fixed size
  int32_t DiskDataSize = 0;       // bytes in a disk record buffer
  int32_t MemoryDataSize = 0;     // bytes in a memory record buffer
  int32_t DiskOffset = 0;         // offset of the data in a disk record buffer
  int32_t MemoryOffset = 0;       // offset of the data in a memory record buffer
  int32_t TableFieldNo = 0;       // position in the table's own field list (projected lists)
  int32_t SequenceObjectId = -1;  // the sequence feeding an auto-increment field
  TVLMVariant DefaultValue;       // null when there is none
  TVLMCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
  uint8_t BLOBCompressionLevel = 0;  // 0 to 9
  int32_t BLOBBlockSize = DefaultBLOBBlockSize;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;  // first current value of the field's sequence
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;
  // The version of the stream being read or written; set by the owning TVLMFieldDefs before
  // each load and save.
  double FormatVersion = 0;
};

// One key column of an index.
struct TVLMIndexColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// An index.
class TVLMIndexDef : public TVLMMetaObjectDef {
 public:
  // Copied at every open of a table, as the field definitions (TRecycledBlocks).
  static void* operator new(std::size_t Size) {
    return TRecycledBlocks<TVLMIndexDef>::Take(Size);
  }
  static void operator delete(void* Block, std::size_t Size) noexcept {
    TRecycledBlocks<TVLMIndexDef>::Give(Block, Size);
  }
  // Copies every field, the temporary flag included, and rebuilds the columns.
  void Assign(const TVLMMetaObjectDef& Source) override;
  // A loaded definition has Temporary cleared.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMIndexDef"; }

  int32_t GetColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  // Failure: ERangeError when Index is outside 0..GetColumnCount()-1. The reference stays
  // valid until the columns change (SetColumnCount, AssignByNames, Assign, LoadFromStream).
  TVLMIndexColumn& GetIndexColumn(int32_t Index);
  const TVLMIndexColumn& GetIndexColumn(int32_t Index) const;
  // Grows the columns with empty ones or drops those beyond Count. Failure: ERangeError for
  // Count < 0.
  void SetColumnCount(int32_t Count);
  // Position of the first column whose field name equals Name (case-insensitively), or -1.
  int32_t FindField(std::string_view Name) const;
  // Replaces the columns by one per name: descending where the AscDescs string is "DESC",
  // case-insensitive where the CaseInsensitivities string is "NO_CASE".
  // Failure: 10278 / 10279 "Error - different lists length. L1 = %d, L2 = %d" when AscDescs /
  // CaseInsensitivities are not as long as FieldNames (columns unchanged).
  void AssignByNames(const std::vector<std::string>& FieldNames,
                     const std::vector<std::string>& AscDescs,
                     const std::vector<std::string>& CaseInsensitivities);

  TVLMIndexType IndexType = itBTree;
  bool Unique = false;
  bool Primary = false;
  int32_t RootPageNo = -1;  // root page in the index's store; -1 = not created
  bool Temporary = false;   // made for one cursor's use; never saved

 private:
  std::vector<TVLMIndexColumn> FColumns;  // key order
};

// A (name, object ID) pair of a constraint.
struct TVLMConstraintNamePair {
  TVLMShortString Name;
  int32_t ObjectId = -1;
};

// A column entry of a unique, primary or foreign-key constraint: a field and its object ID.
struct TVLMConstraintColumn {
  TVLMShortString FieldName;
  int32_t FieldObjectId = -1;
};

// The base of the constraint definitions: the constraint type, set by each class.
class TVLMConstraintDef : public TVLMMetaObjectDef {
 public:
  TVLMConstraintType GetConstraintType() const { return FConstraintType; }
  const char* ClassName() const override { return "TVLMConstraintDef"; }

 protected:
  explicit TVLMConstraintDef(TVLMConstraintType Type) : FConstraintType(Type) {}

 private:
  TVLMConstraintType FConstraintType;
};

// NOT NULL (ctNotNull). Pair2's name is the owning table's name; FieldPair names the
// constrained field and carries its object ID (the check finds the field by it). Pair1 is
// carried for the layers above.
class TVLMConstraintDefNotNull : public TVLMConstraintDef {
 public:
  TVLMConstraintDefNotNull() : TVLMConstraintDef(ctNotNull) {}
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMConstraintDefNotNull"; }

  TVLMConstraintNamePair Pair1;
  TVLMConstraintNamePair Pair2;
  TVLMConstraintNamePair FieldPair;

 protected:
  explicit TVLMConstraintDefNotNull(TVLMConstraintType Type) : TVLMConstraintDef(Type) {}
};

// CHECK (ctCheck): the pairs of NOT NULL and two bounds, each null when absent; a value below
// MinValue or above MaxValue is rejected (bounds inclusive).
class TVLMConstraintDefCheck : public TVLMConstraintDefNotNull {
 public:
  TVLMConstraintDefCheck() : TVLMConstraintDefNotNull(ctCheck) {}
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMConstraintDefCheck"; }

  TVLMVariant MinValue;
  TVLMVariant MaxValue;
};

// UNIQUE (ctUnique). Pair2's name is the owning table's name; IndexPair names the index that
// enforces the constraint; Columns hold the key fields.
class TVLMConstraintDefUnique : public TVLMConstraintDef {
 public:
  TVLMConstraintDefUnique() : TVLMConstraintDef(ctUnique) {}
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMConstraintDefUnique"; }

  TVLMConstraintNamePair Pair1;
  TVLMConstraintNamePair Pair2;
  TVLMConstraintNamePair IndexPair;
  std::vector<TVLMConstraintColumn> Columns;

 protected:
  explicit TVLMConstraintDefUnique(TVLMConstraintType Type) : TVLMConstraintDef(Type) {}
};

// PRIMARY KEY (ctPK): a unique constraint of its own type.
class TVLMConstraintDefPrimary : public TVLMConstraintDefUnique {
 public:
  TVLMConstraintDefPrimary() : TVLMConstraintDefUnique(ctPK) {}
  const char* ClassName() const override { return "TVLMConstraintDefPrimary"; }
};

// The entry of a foreign key kept in the referenced table (ctFKAction). In both halves of a
// foreign key Pair1 names the other table and Pair2 the partner constraint (the other half).
class TVLMConstraintDefForeignKeyAction : public TVLMConstraintDef {
 public:
  TVLMConstraintDefForeignKeyAction() : TVLMConstraintDef(ctFKAction) {}
  void Assign(const TVLMMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  const char* ClassName() const override { return "TVLMConstraintDefForeignKeyAction"; }

  TVLMConstraintNamePair Pair1;
  TVLMConstraintNamePair Pair2;
  TVLMConstraintForeignKeyAction OnDeleteAction = cfkaDefault;
  TVLMConstraintForeignKeyAction OnUpdateAction = cfkaDefault;
  TVLMConstraintForeignKeyMatchType MatchType = cfkmtDefault;
  std::vector<TVLMConstraintColumn> Columns;

 protected:
  explicit TVLMConstraintDefForeignKeyAction(TVLMConstraintType Type) : TVLMConstraintDef(Type) {}
};

// The entry of a foreign key kept in the referencing table (ctFK).
class TVLMConstraintDefForeignKey : public TVLMConstraintDefForeignKeyAction {
 public:
  TVLMConstraintDefForeignKey() : TVLMConstraintDefForeignKeyAction(ctFK) {}
  const char* ClassName() const override { return "TVLMConstraintDefForeignKey"; }
};

// ---- Collections ------------------------------------------------------------------------

// The base of the collections: an ordered list of owned definitions.
class TVLMMetaObjectDefs {
 public:
  TVLMMetaObjectDefs() = default;
  virtual ~TVLMMetaObjectDefs() = default;
  TVLMMetaObjectDefs(const TVLMMetaObjectDefs&) = delete;
  TVLMMetaObjectDefs& operator=(const TVLMMetaObjectDefs&) = delete;

  virtual int32_t GetCount() const { return static_cast<int32_t>(FDefs.size()); }
  // Appends Def and returns its position. Requires: Def is not null (EInvalidPointer) and of
  // the collection's kind (EInvalidCast); Def is freed when refused.
  virtual int32_t Add(std::unique_ptr<TVLMMetaObjectDef> Def);
  // Reads / writes the collection's stream form (VLMMetadataFormat.h). The base form is the
  // count alone: saving writes GetCount(); loading clears the collection and keeps the count
  // read (LoadedCount) without reading definitions.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  // Clears this collection, then for each definition of Source in order: when this collection
  // already holds one of that name, raises 10424 "Duplicate field name %s" with the name;
  // otherwise creates a definition (InternalAddCreated) and copies the source into it.
  // Assigning a collection to itself changes nothing.
  virtual void Assign(const TVLMMetaObjectDefs& Source);
  // Frees the definition at Index and removes it. Failure: EListError outside the list.
  virtual void Delete(int32_t Index);
  // Inserts Def before Index (0..GetCount()). Requires and failure as Add; EListError for an
  // Index outside 0..GetCount().
  virtual void Insert(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def);
  // Moves the definition at CurIndex to NewIndex. Failure: EListError outside the list.
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  // Deletes every definition.
  virtual void Clear();

  // Failure: EListError outside the list. Inline: every field read goes through it.
  TVLMMetaObjectDef* GetDef(int32_t Index) const {
    if (Index < 0 || Index >= static_cast<int32_t>(FDefs.size())) CheckPosition(Index, -1);
    return FDefs[static_cast<size_t>(Index)].get();
  }
  // Frees the definition at Index and stores Def there. Requires and failure as Add and GetDef.
  virtual void SetDef(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def);

  // Position of the first definition whose name equals Name (case-insensitively); -1 if none.
  int32_t GetDefNumberByName(std::string_view Name) const;
  TVLMMetaObjectDef* GetDefByName(std::string_view Name) const;
  // Position of the first definition with object ID Id; -1 if none.
  int32_t GetDefNumberByObjectId(int32_t Id) const;
  TVLMMetaObjectDef* GetDefByObjectId(int32_t Id) const;

  // The count read by the last LoadFromStream (0 before any).
  int32_t LoadedCount() const { return FLoadedCount; }

  virtual const char* ClassName() const { return "TVLMMetaObjectDefs"; }

 protected:
  // Creates an empty definition of the collection's kind, appends it and returns it.
  // The base raises 30339 "The method '%s' not overrided in class '%s'".
  virtual TVLMMetaObjectDef* InternalAddCreated();
  // True when Def may be held by this collection. The base accepts every definition.
  virtual bool Accepts(const TVLMMetaObjectDef& Def) const;
  // Appends Def without checks; returns it.
  TVLMMetaObjectDef* AppendOwned(std::unique_ptr<TVLMMetaObjectDef> Def);
  void CheckPosition(int32_t Index, int32_t Limit) const;
  // The count header of every collection's stream form: writes Count with WriteCode / reads it
  // with ReadCode and keeps it as LoadedCount. Failure: ReadCode for a negative count.
  static void WriteCount(TStream& Stream, int32_t Count, int32_t WriteCode);
  int32_t ReadCount(TStream& Stream, int32_t ReadCode);

 private:
  std::vector<std::unique_ptr<TVLMMetaObjectDef>> FDefs;
  int32_t FLoadedCount = 0;
};

// The fields of a table, and the layout of its record buffers.
class TVLMFieldDefs : public TVLMMetaObjectDefs {
 public:
  // Clears the collection, reads the count and that many field definitions, each given
  // FormatVersion before it reads itself and appended after. Offsets are not streamed: the
  // reader of a whole field list calls RecalcFieldOffsets afterwards.
  void LoadFromStream(TStream& Stream) override;
  // Writes the count and every field definition, each given FormatVersion first.
  void SaveToStream(TStream& Stream) override;
  const char* ClassName() const override { return "TVLMFieldDefs"; }

  TVLMFieldDef* AddCreated() { return static_cast<TVLMFieldDef*>(InternalAddCreated()); }
  TVLMFieldDef* GetDef(int32_t Index) const {
    return static_cast<TVLMFieldDef*>(TVLMMetaObjectDefs::GetDef(Index));
  }
  TVLMFieldDef* GetFieldDefByName(std::string_view Name) const {
    return static_cast<TVLMFieldDef*>(GetDefByName(Name));
  }

  // The record-buffer layout. A record buffer is the null-flag bitmap (one bit per field,
  // N div 8 bytes plus one when N mod 8 > 0, for N fields), then each field's data at its
  // offset, in field order, with nothing between them. Sets MemoryOffset and DiskOffset of
  // every field from the running sums of MemoryDataSize and DiskDataSize, the three flags and
  // the list of NewRecordFields.
  // Failure: EIntOverflow when a running offset passes int32 (offsets set so far stay).
  void RecalcFieldOffsets();
  // Bytes of the null-flag bitmap for FieldCount fields.
  static int32_t GetNullFlagsSize(int32_t FieldCount) {
    return FieldCount / 8 + (FieldCount % 8 > 0 ? 1 : 0);
  }

  bool HasBLOBOrVarcharFields() const { return FHasBLOBOrVarcharFields; }
  bool HasAutoincFields() const { return FHasAutoincFields; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  // The numbers of the fields that a new record buffer takes a value for (a non-null default
  // value or an auto-increment type), ascending; empty when both flags are false. Like the
  // flags and offsets it holds what the last RecalcFieldOffsets found: whoever changes a
  // field's type or default value, or the list, makes the layout again.
  const std::vector<int32_t>& NewRecordFields() const { return FNewRecordFields; }

  // The version of the stream at hand; set by the collection's owner.
  double FormatVersion = 0;

 protected:
  TVLMMetaObjectDef* InternalAddCreated() override;
  bool Accepts(const TVLMMetaObjectDef& Def) const override;

 private:
  bool FHasBLOBOrVarcharFields = false;
  bool FHasAutoincFields = false;
  bool FHasDefaultValues = false;
  std::vector<int32_t> FNewRecordFields;
};

// The indexes of a table.
class TVLMIndexDefs : public TVLMMetaObjectDefs {
 public:
  // Reads the count and that many index definitions (each appended after it has read itself).
  void LoadFromStream(TStream& Stream) override;
  // Writes the number of non-temporary definitions, then each of them in order.
  void SaveToStream(TStream& Stream) override;
  const char* ClassName() const override { return "TVLMIndexDefs"; }

  // Failure: EListError outside the list.
  virtual TVLMIndexDef* GetIndexDef(int32_t Index) const {
    return static_cast<TVLMIndexDef*>(TVLMMetaObjectDefs::GetDef(Index));
  }
  // As SetDef.
  virtual void SetIndexDef(int32_t Index, std::unique_ptr<TVLMIndexDef> Def) {
    SetDef(Index, std::move(Def));
  }
  TVLMIndexDef* GetDef(int32_t Index) const { return GetIndexDef(Index); }
  TVLMIndexDef* AddCreated() { return static_cast<TVLMIndexDef*>(InternalAddCreated()); }
  TVLMIndexDef* GetIndexDefByName(std::string_view Name) const {
    return static_cast<TVLMIndexDef*>(GetDefByName(Name));
  }

  // The object ID of the first index (in collection order) with at least as many columns as
  // FieldNames holds whose leading columns match: column i's field name equals FieldNames[i]
  // (case-insensitively); AscDescs[i] "ASC" requires an ascending column, "DESC" a descending
  // one; CaseInsensitivities[i] "CASE" requires a case-sensitive column, "NO_CASE" a
  // case-insensitive one; any other string leaves that property free. -1 when none matches.
  // Failure: 10389 / 10390 / 10391 "Nil pointer occured" for a nil list; 10276 / 10277 "Error -
  // different lists length. L1 = %d, L2 = %d" when AscDescs / CaseInsensitivities are not as
  // long as FieldNames.
  int32_t FindIndex(const std::vector<std::string>* FieldNames,
                    const std::vector<std::string>* AscDescs,
                    const std::vector<std::string>* CaseInsensitivities) const;
  bool IsIndexExists(const std::vector<std::string>* FieldNames,
                     const std::vector<std::string>* AscDescs,
                     const std::vector<std::string>* CaseInsensitivities) const {
    return FindIndex(FieldNames, AscDescs, CaseInsensitivities) != -1;
  }
  // The first definition with Primary set, or nil.
  TVLMIndexDef* FindPrimaryIndex() const;

 protected:
  TVLMMetaObjectDef* InternalAddCreated() override;
  bool Accepts(const TVLMMetaObjectDef& Def) const override;
};

// The constraints of a table. The two flags always describe the entries held: they are
// recomputed after every change of the list.
class TVLMConstraintDefs : public TVLMMetaObjectDefs {
 public:
  // Clears the collection, reads the count, then per entry the type byte and the definition of
  // that type, appended before it reads itself. Failure: 30316 "Unknown Constraint Type: '%d'"
  // for a type byte above ctFKAction (the entries read so far stay).
  void LoadFromStream(TStream& Stream) override;
  // Writes the count, then per entry its type byte and the definition.
  void SaveToStream(TStream& Stream) override;
  // Clears, then for each source entry adds an entry of the same constraint type and copies the
  // source into it (no test of names: constraints may be unnamed). Failure: 30035 "Not
  // implemented yet" for an entry of another type.
  void Assign(const TVLMMetaObjectDefs& Source) override;
  int32_t Add(std::unique_ptr<TVLMMetaObjectDef> Def) override;
  void Delete(int32_t Index) override;
  void Insert(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def) override;
  void SetDef(int32_t Index, std::unique_ptr<TVLMMetaObjectDef> Def) override;
  void Clear() override;
  const char* ClassName() const override { return "TVLMConstraintDefs"; }

  TVLMConstraintDef* GetDef(int32_t Index) const {
    return static_cast<TVLMConstraintDef*>(TVLMMetaObjectDefs::GetDef(Index));
  }
  TVLMConstraintDefNotNull* AddNotNull();
  TVLMConstraintDefCheck* AddCheck();
  TVLMConstraintDefPrimary* AddPK();
  TVLMConstraintDefUnique* AddUnique();
  TVLMConstraintDefForeignKey* AddFK();
  TVLMConstraintDefForeignKeyAction* AddFKAction();

  // Some entry is of type ctFK / ctFKAction.
  bool HasForeignKeys() const { return FHasForeignKeys; }
  bool HasForeignKeyActions() const { return FHasForeignKeyActions; }
  // Some ctFKAction entry has an ON DELETE / ON UPDATE action other than cfkaNoAction.
  bool GetForeignKeysActionsDeleteExists() const;
  bool GetForeignKeysActionsUpdateExists() const;

 protected:
  bool Accepts(const TVLMMetaObjectDef& Def) const override;

 private:
  void RecalcFlags();
  template <class T>
  T* AddOfKind();

  bool FHasForeignKeys = false;
  bool FHasForeignKeyActions = false;
};

// The sequences of a table. Its own stream form is the base's (the count alone): a table's
// sequences are streamed one by one by SaveSequencesToStream / LoadSequencesFromStream
// (VLMMetadataFormat.h).
class TVLMSequenceDefs : public TVLMMetaObjectDefs {
 public:
  const char* ClassName() const override { return "TVLMSequenceDefs"; }

  TVLMSequenceDef* AddCreated() { return static_cast<TVLMSequenceDef*>(InternalAddCreated()); }
  TVLMSequenceDef* GetDef(int32_t Index) const {
    return static_cast<TVLMSequenceDef*>(TVLMMetaObjectDefs::GetDef(Index));
  }
  TVLMSequenceDef* GetSequenceDefByName(std::string_view Name) const {
    return static_cast<TVLMSequenceDef*>(GetDefByName(Name));
  }
  TVLMSequenceDef* GetSequenceDefByObjectId(int32_t Id) const {
    return static_cast<TVLMSequenceDef*>(GetDefByObjectId(Id));
  }

 protected:
  TVLMMetaObjectDef* InternalAddCreated() override;
  bool Accepts(const TVLMMetaObjectDef& Def) const override;
};
