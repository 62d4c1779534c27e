// The components' table definitions and their conversions.
//
// A table is described in three vocabularies: the class library's field and index definitions
// (TFieldDefs, TIndexDefs: only the class library's field types), the engine's metadata
// definitions (TVLMFieldDefs, TVLMIndexDefs, TVLMConstraintDefs, engine/core/VLMTableDefs.h)
// and, between them, the components' own lists below, which carry what the class library
// cannot: TVLMAdvFieldDefs (fields with the engine's 36 field types, auto-increment settings,
// value range, default value, BLOB storage settings) and TVLMForeignKeyDefs (foreign keys).
// The free functions convert between them; the table component builds and restructures tables
// with them, and a dataset fills its definitions from its cursor through them.
//
// Ownership: each list owns its definitions; a pointer from Defs, Find or an Add stays valid
// until that definition is deleted, replaced (SetDefs), the list is cleared or assigned, or the
// list is freed. The converters never keep a pointer to their arguments; each clears its
// destination first (where it says so) and fills it in order, so that a failure leaves the
// destination with the entries converted before the one that failed.
//
// Names: field names compare ignoring case through the fixed Windows-1252 table; foreign-key
// names compare upper-cased through the same table.
//
// Failures: EVLMException with the codes of VLMAccessCodes.h, named at each operation.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/VLMSettingsGroups.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/StringList.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"

// ---- Advanced field definitions ----------------------------------------------------------

// One field with the engine's field type and settings. A plain value owned by its list.
class TVLMAdvFieldDef {
 public:
  TVLMAdvFieldDef() = default;
  TVLMAdvFieldDef(const TVLMAdvFieldDef&) = delete;
  TVLMAdvFieldDef& operator=(const TVLMAdvFieldDef&) = delete;

  // Copies every field; the three values by value.
  void Assign(const TVLMAdvFieldDef& Source);

  std::string Name;
  TVLMAdvancedFieldType DataType = aftUnknown;
  bool Required = false;     // NOT NULL
  int32_t Size = 0;          // length of string and byte types
  TVLMVariant DefaultValue;  // null: none
  TVLMVariant MinValue;      // bounds of a value-range check; null: none
  TVLMVariant MaxValue;
  int64_t AutoincIncrement = 1;  // negative counts down
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;  // wraps at the bound
  TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
  uint8_t BlobCompressionMode = 0;  // level 0 to 9
  int32_t BlobBlockSize = DefaultBLOBBlockSize;
};

class TVLMAdvFieldDefs {
 public:
  TVLMAdvFieldDefs() = default;
  TVLMAdvFieldDefs(const TVLMAdvFieldDefs&) = delete;
  TVLMAdvFieldDefs& operator=(const TVLMAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FDefs.size()); }
  // Failure: EListError "List index out of bounds (%d)" outside 0 .. Count() - 1.
  TVLMAdvFieldDef* Defs(int32_t Index) const;
  // Frees the definition at Index and stores Def there. Failure: as Defs; EInvalidPointer for a
  // nil Def (the list unchanged).
  void SetDefs(int32_t Index, std::unique_ptr<TVLMAdvFieldDef> Def);
  // Appends a definition with the defaults and returns it.
  TVLMAdvFieldDef* AddFieldDef();
  TVLMAdvFieldDef* Add(const std::string& Name, TVLMAdvancedFieldType DataType, int32_t Size,
                       bool Required);
  // Frees and removes the first definition named Name. Failure: EVLMException 30349 "Field '%s'
  // not found" with Name.
  void DeleteFieldDef(std::string_view Name);
  // The first definition named Name, or nil.
  TVLMAdvFieldDef* Find(std::string_view Name) const;
  // Whether some definition has a variable-length string type (IsVarcharFieldType).
  bool IsVarcharExists() const;
  void Clear() { FDefs.clear(); }
  // Clears, then appends a deep copy of every definition of Source (nothing when Source is
  // this list).
  void Assign(const TVLMAdvFieldDefs& Source);
  // Exchanges the definitions of the two lists.
  void Swap(TVLMAdvFieldDefs& Other) noexcept { FDefs.swap(Other.FDefs); }

 private:
  std::vector<std::unique_ptr<TVLMAdvFieldDef>> FDefs;
};

// ---- Foreign-key definitions ------------------------------------------------------------

// Same member order as the engine's TVLMConstraintForeignKeyMatchType / ...Action, so that
// values pass through unchanged.
enum TVLMForeignKeyMatchType : uint8_t { fkmtDefault, fkmtFull, fkmtPartial };
enum TVLMForeignKeyAction : uint8_t {
  fkaDefault,
  fkaCascade,
  fkaSetNull,
  fkaSetDefault,
  fkaNoAction
};

class TVLMForeignKeyDef {
 public:
  TVLMForeignKeyDef() = default;
  TVLMForeignKeyDef(const TVLMForeignKeyDef&) = delete;
  TVLMForeignKeyDef& operator=(const TVLMForeignKeyDef&) = delete;

  // Copies all six fields.
  void Assign(const TVLMForeignKeyDef& Source);

  std::string Name;
  TVLMForeignKeyMatchType MatchType = fkmtDefault;
  TVLMForeignKeyAction DeleteAction = fkaDefault;
  TVLMForeignKeyAction UpdateAction = fkaDefault;
  std::string ReferenceTableName;
  std::string ColumnNames;  // the referencing columns, separated by ";" or ","
};

class TVLMForeignKeyDefs {
 public:
  TVLMForeignKeyDefs() = default;
  TVLMForeignKeyDefs(const TVLMForeignKeyDefs&) = delete;
  TVLMForeignKeyDefs& operator=(const TVLMForeignKeyDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FDefs.size()); }
  // The definition at Index, or nil outside 0 .. Count() - 1.
  TVLMForeignKeyDef* Defs(int32_t Index) const;
  // Frees the definition at Index and stores Def there. Failure: EVLMException 11397 "Invalid
  // item number - ItemNo = %d, ItemCount = %d" outside the list; EInvalidPointer for a nil Def.
  void SetDefs(int32_t Index, std::unique_ptr<TVLMForeignKeyDef> Def);
  TVLMForeignKeyDef* AddForeignKeyDef();
  TVLMForeignKeyDef* Add(const std::string& Name, const std::string& ColumnNames,
                         const std::string& ReferenceTableName, TVLMForeignKeyMatchType MatchType,
                         TVLMForeignKeyAction DeleteAction, TVLMForeignKeyAction UpdateAction);
  // Position of the first definition named Name (upper-cased comparison), or -1.
  int32_t IndexOf(std::string_view Name) const;
  TVLMForeignKeyDef* Find(std::string_view Name) const;
  // Failure: EVLMException 11396 "Cannot find foreign key '%s'" with Name.
  void DeleteForeignKeyDef(std::string_view Name);
  // Failure: EVLMException 11397 (as SetDefs) with Index and Count().
  void Delete(int32_t Index);
  void Clear() { FDefs.clear(); }
  // Clears, then appends a deep copy of every definition of Source (nothing when Source is
  // this list).
  void Assign(const TVLMForeignKeyDefs& Source);

 private:
  std::vector<std::unique_ptr<TVLMForeignKeyDef>> FDefs;
};

// ---- Conversions -----------------------------------------------------------------------

// Replaces every "," of Names by ";", clears List and adds the names between the ";" in order,
// blanks around each dropped. An empty name (";;", a trailing ";") is skipped, so that an
// empty column list stays empty and is refused where a name is needed.
void GetNamesList(TStringList& List, std::string_view Names);
// Whether a class-library field definition is named Name (ignoring case).
bool FindFieldInFieldDefs(const TFieldDefs& FieldDefs, std::string_view Name);

// Value for value; any other value becomes the first member.
TVLMCompressionAlgorithm ConvertCompressionAlgorithmToVLMCompressionAlgorithm(
    TCompressionAlgorithm Algorithm);
TCompressionAlgorithm ConvertVLMCompressionAlgorithmToCompressionAlgorithm(
    TVLMCompressionAlgorithm Algorithm);

// Clears EngineFieldDefs; per class-library definition in order, an engine field with its name
// and the engine type of its class-library type (FieldTypeToVLMAdvFieldType) with its size.
// Failure: 30289 for a class-library type without an engine type; 30007 (SetFieldDefDataType).
void ConvertFieldDefsToVLMFieldDefs(const TFieldDefs& FieldDefs, TVLMFieldDefs& EngineFieldDefs);
// Clears FieldDefs; per definition: name, the class-library type of its engine type, size,
// required.
void ConvertAdvFieldDefsToFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);
// Clears AdvFieldDefs; per definition: name, engine type of its class-library type, size,
// required; the rest at the defaults. Failure: 30289 (as above).
void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TVLMAdvFieldDefs& AdvFieldDefs);

// Clears EngineFieldDefs and ConstraintDefs. Per advanced definition in order: an engine field
// with name, type and size (the engine derives storage type and sizes), the five
// auto-increment settings, the default value, the BLOB compression algorithm, level and block
// size. Unless NoConstraints: a Required field adds a NOT NULL constraint naming the field; a
// field with a non-null MinValue or MaxValue adds a CHECK constraint naming the field with both
// bounds; then AddConstraintForIndex for each index of EngineIndexDefs in order (PRIMARY KEY or
// UNIQUE). The constraints are unnamed; the engine names them when the table is made.
// Failure: 30007 for a type without a storage type (SetFieldDefDataType).
void ConvertAdvFieldDefsToVLMFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs,
                                       TVLMFieldDefs& EngineFieldDefs,
                                       const TVLMIndexDefs& EngineIndexDefs,
                                       TVLMConstraintDefs& ConstraintDefs, bool NoConstraints);
// Clears AdvFieldDefs; per field of EngineFieldDefs (the fields a cursor shows, each carrying
// in TableFieldNo the number of its field in TableFieldDefs, the table's own fields): name,
// type, size, the auto-increment settings, the BLOB settings and the default value. Then per
// constraint in order: NOT NULL sets Required, CHECK sets MinValue and MaxValue, on the
// definition made from the shown field that comes from the constraint's table field (found by
// object ID); when no shown field comes from it nothing is set. Primary-key, unique and both
// foreign-key kinds are skipped.
// Failure: 30032 / 30031 "Field #%d not found" (the object ID) when TableFieldDefs has no
// field of a NOT NULL / CHECK constraint's object ID; 30039 "Not implemented yet" for another
// kind of constraint.
// Whether a constraint of this kind leaves the advanced field definitions alone: primary-key,
// unique and both foreign-key kinds. The conversion below and a dataset's choice to make its
// advanced definitions later both ask this, so they skip the same kinds.
bool ConstraintLeavesAdvFieldDefs(TVLMConstraintType Type);
void ConvertVLMFieldDefsToAdvFieldDefs(const TVLMFieldDefs& EngineFieldDefs,
                                       const TVLMFieldDefs& TableFieldDefs,
                                       const TVLMConstraintDefs& ConstraintDefs,
                                       TVLMAdvFieldDefs& AdvFieldDefs);
// FieldDefs := one definition per engine field: its name, the class-library type of its advanced
// type, its size, no precision, no field number of its own, not required; then every NOT NULL
// constraint makes the class-library definition of its field required (the engine field of the
// constraint's object ID, else of its field name; then the class-library definition of that
// field's name). A constraint whose field is not shown sets nothing. A list that holds as many
// definitions already (a dataset opened again on a result of the same shape) is set in place,
// a property only where it differs; any other list is cleared and made anew.
void ConvertVLMFieldDefsToFieldDefs(const TVLMFieldDefs& EngineFieldDefs,
                                    const TVLMConstraintDefs& ConstraintDefs,
                                    TFieldDefs& FieldDefs);

// Fills IndexDef (its columns replaced): the name; Unique for ixUnique, Primary for ixPrimary;
// one column per name of Fields (GetNamesList), each of which must be a class-library field
// definition or else an advanced one; descending when named in DescFields or Options hold
// ixDescending, case-insensitive when named in CaseInsFields or Options hold
// ixCaseInsensitive.
// Failure: 20048 "Invalid index name '%s'" for an empty Name; 20049 "Cannot find index field
// '%s'" for an empty Fields (with Fields); 20050 the same message with the first name that is
// no field. IndexDef is untouched on every failure.
void FillVLMIndexDef(TVLMIndexDef& IndexDef, const std::string& Name, std::string_view Fields,
                     TIndexOptions Options, std::string_view DescFields,
                     std::string_view CaseInsFields, const TFieldDefs& FieldDefs,
                     const TVLMAdvFieldDefs& AdvFieldDefs);
// FillVLMIndexDef with IndexDef's name, fields, options, descending and case-insensitive
// fields.
void ConvertIndexDefToVLMIndexDef(const TIndexDef& IndexDef, TVLMIndexDef& EngineIndexDef,
                                  const TFieldDefs& FieldDefs,
                                  const TVLMAdvFieldDefs& AdvFieldDefs);
// Clears EngineIndexDefs and converts each definition in order.
void ConvertIndexDefsToVLMIndexDefs(const TIndexDefs& IndexDefs, TVLMIndexDefs& EngineIndexDefs,
                                    const TFieldDefs& FieldDefs,
                                    const TVLMAdvFieldDefs& AdvFieldDefs);
// Clears IndexDefs; per engine index: name, its fields joined with ";", options ixUnique /
// ixPrimary from its flags, then its descending and case-insensitive columns joined with ";".
void ConvertVLMIndexDefsToIndexDefs(const TVLMIndexDefs& EngineIndexDefs, TIndexDefs& IndexDefs);

// The constraint takes Name, ReferenceTableName (as Pair1, the other table), object ID -1,
// MatchType, DeleteAction and UpdateAction; one column per name of ColumnNames (GetNamesList)
// with field object ID -1. Failure: 11418 "Error - no columns specified in foreign key
// definition, key name = %s, reference table name = %s" when there is no name.
void VLMConvertForeignKeyDefToConstraintDef(const TVLMForeignKeyDef& ForeignKeyDef,
                                            TVLMConstraintDefForeignKey& ConstraintDef);
// Appends one foreign-key constraint per definition in order (11418 as above: the constraints
// of the definitions before stay appended).
void VLMConvertForeignKeyDefsToConstraintDefs(const TVLMForeignKeyDefs& ForeignKeyDefs,
                                              TVLMConstraintDefs& ConstraintDefs);
// Clears ForeignKeyDefs; per foreign-key constraint (ctFK) in order: name, reference table
// name, match type, delete and update actions, the column names joined with ";".
void ConvertConstraintDefsToForeignKeyDefs(const TVLMConstraintDefs& ConstraintDefs,
                                           TVLMForeignKeyDefs& ForeignKeyDefs);
// Every definition that references OldTableName (upper-cased comparison) references
// NewTableName instead.
void VLMFixForeignKeysSelfReferences(std::string_view OldTableName, const std::string& NewTableName,
                                     TVLMForeignKeyDefs& ForeignKeyDefs);
