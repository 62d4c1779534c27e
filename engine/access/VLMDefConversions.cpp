// Conversions between the class library's, the components' and the engine's table definitions.
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/core/VLMConstraints.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Collation.h"
#include "platform/Text1252.h"

namespace {

// Commas become semicolons before the split, so both separators are accepted: "A,B;C" is split as
// "A;B;C". The index and foreign-key conversions below read their field lists through this.
std::vector<std::string> NamesOf(std::string_view Names) {
  std::string text(Names);
  for (char& c : text) {
    if (c == ',') c = ';';
  }
  return SplitFieldNames(text);
}

// The match ignores case through AnsiSameText. FillVLMIndexDef uses it to test whether a column is
// named in DescFields or CaseInsFields.
bool NameIn(const std::vector<std::string>& Names, std::string_view Name) {
  for (const std::string& name : Names) {
    if (AnsiSameText(name, Name)) return true;
  }
  return false;
}

// Names are joined with ';' and no trailing separator, and an empty vector gives an empty string:
// {"A","B"} becomes "A;B". This is the reverse of NamesOf for the lists handed back to the class
// library.
std::string Joined(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) {
    if (!text.empty()) text += ';';
    text += name;
  }
  return text;
}

// The position in Fields of the field with object ID Id, or -1.
int32_t FieldNoOfObjectId(const TVLMFieldDefs& Fields, int32_t Id) {
  return Fields.GetDefNumberByObjectId(Id);
}

// The position of the shown field that comes from table field TableFieldNo, or -1.
int32_t ShownFieldOf(const TVLMFieldDefs& Shown, int32_t TableFieldNo) {
  // The scan returns the first match, so if several shown fields come from the same table field,
  // only the first one counts.
  for (int32_t i = 0; i < Shown.GetCount(); ++i) {
    if (Shown.GetDef(i)->TableFieldNo == TableFieldNo) return i;
  }
  return -1;
}

}  // namespace

// List is cleared only after the split, so its earlier contents never survive. It then holds
// exactly the names NamesOf produced, in order.
void GetNamesList(TStringList& List, std::string_view Names) {
  const std::vector<std::string> names = NamesOf(Names);
  List.Clear();
  for (const std::string& name : names) List.Add(name);
}

bool FindFieldInFieldDefs(const TFieldDefs& FieldDefs, std::string_view Name) {
  return FieldDefs.IndexOf(Name) >= 0;
}

TVLMCompressionAlgorithm ConvertCompressionAlgorithmToVLMCompressionAlgorithm(
    TCompressionAlgorithm Algorithm) {
  return ToVLMCompressionAlgorithm(Algorithm);
}

TCompressionAlgorithm ConvertVLMCompressionAlgorithmToCompressionAlgorithm(
    TVLMCompressionAlgorithm Algorithm) {
  // Any value without a case here maps to caNone.
  switch (Algorithm) {
    case acaZLIB:
      return caZLIB;
    case acaBZIP:
      return caBZIP;
    case acaPPM:
      return caPPM;
    default:
      return caNone;
  }
}

// ---- Field definitions ---------------------------------------------------------------------

void ConvertFieldDefsToVLMFieldDefs(const TFieldDefs& FieldDefs, TVLMFieldDefs& EngineFieldDefs) {
  // Only the name, the type and the size are carried over. Required is not, so a NOT NULL rule has
  // to come from elsewhere on this path.
  EngineFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef& source = *FieldDefs.Items(i);
    const TVLMAdvancedFieldType type = FieldTypeToVLMAdvFieldType(source.DataType());
    TVLMFieldDef* field = EngineFieldDefs.AddCreated();
    field->Name = source.Name();
    field->SetFieldDefDataType(type, source.Size());
  }
}

void ConvertAdvFieldDefsToFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TVLMAdvFieldDef& source = *AdvFieldDefs.Defs(i);
    // Here Required passes straight through as Add's last argument, unlike the conversion into
    // engine field definitions.
    FieldDefs.Add(source.Name, VLMAdvFieldTypeToFieldType(source.DataType), source.Size,
                  source.Required);
  }
}

void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TVLMAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef& source = *FieldDefs.Items(i);
    AdvFieldDefs.Add(source.Name(), FieldTypeToVLMAdvFieldType(source.DataType()), source.Size(),
                     source.Required());
  }
}

// The work runs in two passes. The first rebuilds the engine fields from the advanced definitions,
// including the autoinc, default and BLOB settings. The second turns Required and the value ranges
// into constraints and then adds the index constraints. Constraints name their field only through
// FieldPair.Name.
void ConvertAdvFieldDefsToVLMFieldDefs(const TVLMAdvFieldDefs& AdvFieldDefs,
                                       TVLMFieldDefs& EngineFieldDefs,
                                       const TVLMIndexDefs& EngineIndexDefs,
                                       TVLMConstraintDefs& ConstraintDefs, bool NoConstraints) {
  EngineFieldDefs.Clear();
  ConstraintDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TVLMAdvFieldDef& source = *AdvFieldDefs.Defs(i);
    TVLMFieldDef* field = EngineFieldDefs.AddCreated();
    field->Name = source.Name;
    field->SetFieldDefDataType(source.DataType, source.Size);
    field->AutoincIncrement = source.AutoincIncrement;
    field->AutoincInitialValue = source.AutoincInitialValue;
    field->AutoincMinValue = source.AutoincMinValue;
    field->AutoincMaxValue = source.AutoincMaxValue;
    field->AutoincCycled = source.AutoincCycled;
    field->DefaultValue.Assign(source.DefaultValue, true);
    field->BLOBCompressionAlgorithm =
        ConvertCompressionAlgorithmToVLMCompressionAlgorithm(source.BlobCompressionAlgorithm);
    field->BLOBCompressionLevel = source.BlobCompressionMode;
    field->BLOBBlockSize = source.BlobBlockSize;
  }
  // ConstraintDefs was already cleared above, so with NoConstraints the caller gets an empty
  // constraint list rather than a stale one.
  if (NoConstraints) return;
  for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
    const TVLMAdvFieldDef& source = *AdvFieldDefs.Defs(i);
    if (source.Required) ConstraintDefs.AddNotNull()->FieldPair.Name = source.Name;
    // One check constraint carries both bounds, even when only one of them is set. For example,
    // MinValue 0 with a null MaxValue gives a check whose MaxValue stays null.
    if (!source.MinValue.GetIsNull() || !source.MaxValue.GetIsNull()) {
      TVLMConstraintDefCheck* check = ConstraintDefs.AddCheck();
      check->FieldPair.Name = source.Name;
      check->MinValue.Assign(source.MinValue, true);
      check->MaxValue.Assign(source.MaxValue, true);
    }
  }
  // Each index may add its own constraint through AddConstraintForIndex. These come after all NOT
  // NULL and check constraints.
  for (int32_t i = 0; i < EngineIndexDefs.GetCount(); ++i) {
    AddConstraintForIndex(*EngineIndexDefs.GetDef(i), ConstraintDefs);
  }
}

// Every advanced definition starts with Required false and no range. The constraints then fill
// these in. A constraint finds its field by object ID in TableFieldDefs, then maps that table
// field number onto EngineFieldDefs, which may show only some table fields or show them in another
// order.
void ConvertVLMFieldDefsToAdvFieldDefs(const TVLMFieldDefs& EngineFieldDefs,
                                       const TVLMFieldDefs& TableFieldDefs,
                                       const TVLMConstraintDefs& ConstraintDefs,
                                       TVLMAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < EngineFieldDefs.GetCount(); ++i) {
    const TVLMFieldDef& source = *EngineFieldDefs.GetDef(i);
    TVLMAdvFieldDef* def =
        AdvFieldDefs.Add(source.Name.str(), source.AdvancedFieldType, source.Size, false);
    def->AutoincIncrement = source.AutoincIncrement;
    def->AutoincInitialValue = source.AutoincInitialValue;
    def->AutoincMinValue = source.AutoincMinValue;
    def->AutoincMaxValue = source.AutoincMaxValue;
    def->AutoincCycled = source.AutoincCycled;
    def->BlobCompressionAlgorithm =
        ConvertVLMCompressionAlgorithmToCompressionAlgorithm(source.BLOBCompressionAlgorithm);
    def->BlobCompressionMode = source.BLOBCompressionLevel;
    def->BlobBlockSize = source.BLOBBlockSize;
    def->DefaultValue.Assign(source.DefaultValue, true);
  }
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TVLMConstraintDef& constraint = *ConstraintDefs.GetDef(i);
    switch (constraint.GetConstraintType()) {
      case ctNotNull:
      case ctCheck: {
        const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(constraint);
        const bool check = constraint.GetConstraintType() == ctCheck;
        const int32_t tableFieldNo = FieldNoOfObjectId(TableFieldDefs, notNull.FieldPair.ObjectId);
        // An object ID unknown to the table is an error. The code depends on whether a check or a
        // NOT NULL constraint was being converted.
        if (tableFieldNo < 0) {
          throw EVLMException(check ? kVLMCodeCheckFieldNotFound : kVLMCodeNotNullFieldNotFound,
                              ErrorGFieldWithObjectIdNotFound, notNull.FieldPair.ObjectId);
        }
        const int32_t shown = ShownFieldOf(EngineFieldDefs, tableFieldNo);
        // The table field exists but is not among the shown fields, so the constraint is skipped
        // without error.
        if (shown < 0) break;
        TVLMAdvFieldDef& def = *AdvFieldDefs.Defs(shown);
        if (check) {
          const auto& range = static_cast<const TVLMConstraintDefCheck&>(constraint);
          def.MinValue.Assign(range.MinValue, true);
          def.MaxValue.Assign(range.MaxValue, true);
        } else {
          def.Required = true;
        }
        break;
      }
      default:
        // Key, unique and foreign-key action constraints have no place in advanced field
        // definitions and are passed over. Any other type throws.
        if (ConstraintLeavesAdvFieldDefs(constraint.GetConstraintType())) break;
        throw EVLMException(kVLMCodeConstraintNotConvertible, ErrorGNotImplementedYet);
    }
  }
}

bool ConstraintLeavesAdvFieldDefs(TVLMConstraintType Type) {
  switch (Type) {
    case ctPK:
    case ctFK:
    case ctUnique:
    case ctFKAction:
      return true;
    default:
      return false;
  }
}

void ConvertVLMFieldDefsToFieldDefs(const TVLMFieldDefs& EngineFieldDefs,
                                    const TVLMConstraintDefs& ConstraintDefs,
                                    TFieldDefs& FieldDefs) {
  // A different count rebuilds the list with Add. An equal count updates the definitions in place,
  // as the comment below explains.
  const int32_t count = EngineFieldDefs.GetCount();
  if (FieldDefs.Count() != count) {
    FieldDefs.Clear();
    for (int32_t i = 0; i < count; ++i) {
      const TVLMFieldDef& source = *EngineFieldDefs.GetDef(i);
      FieldDefs.Add(source.Name.str(), VLMAdvFieldTypeToFieldType(source.AdvancedFieldType),
                    source.Size, false);
    }
  } else {
    // As many definitions already (a dataset opened again on a result of the same shape): each
    // set in place, a property only where it differs, to what Add above would make.
    for (int32_t i = 0; i < count; ++i) {
      const TVLMFieldDef& source = *EngineFieldDefs.GetDef(i);
      TFieldDef& def = *FieldDefs.Items(i);
      const std::string& name = source.Name.str();
      if (def.Name() != name) def.SetName(name);
      const TFieldType type = VLMAdvFieldTypeToFieldType(source.AdvancedFieldType);
      if (def.DataType() != type) def.SetDataType(type);
      if (def.Size() != source.Size) def.SetSize(source.Size);
      // Precision and FieldNo are reset even when nothing else changed, matching what a new Add
      // would give.
      if (def.Precision() != 0) def.SetPrecision(0);
      def.SetFieldNo(0);
    }
  }
  // Required is worked out afresh from the NOT NULL constraints alone, so a field with no such
  // constraint ends up not required. Check constraints play no part here.
  std::vector<bool> required(static_cast<size_t>(count), false);
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TVLMConstraintDef& constraint = *ConstraintDefs.GetDef(i);
    if (constraint.GetConstraintType() != ctNotNull) continue;
    const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(constraint);
    // The field is looked up by object ID first and by name as a fallback. A constraint matching
    // neither, or naming a field absent from FieldDefs, is ignored.
    const TVLMMetaObjectDef* field = EngineFieldDefs.GetDefByObjectId(notNull.FieldPair.ObjectId);
    if (field == nullptr) field = EngineFieldDefs.GetDefByName(notNull.FieldPair.Name.str());
    if (field == nullptr) continue;
    const int32_t position = FieldDefs.IndexOf(field->Name.str());
    if (position >= 0) required[static_cast<size_t>(position)] = true;
  }
  // The flag is written only where it differs, in keeping with the in-place update above.
  for (int32_t i = 0; i < count; ++i) {
    TFieldDef& def = *FieldDefs.Items(i);
    if (def.Required() != required[static_cast<size_t>(i)])
      def.SetRequired(required[static_cast<size_t>(i)]);
  }
}

// ---- Index definitions ---------------------------------------------------------------------

void FillVLMIndexDef(TVLMIndexDef& IndexDef, const std::string& Name, std::string_view Fields,
                     TIndexOptions Options, std::string_view DescFields,
                     std::string_view CaseInsFields, const TFieldDefs& FieldDefs,
                     const TVLMAdvFieldDefs& AdvFieldDefs) {
  // An empty name, an empty field list, or a field found in neither FieldDefs nor AdvFieldDefs
  // throws before IndexDef is touched. This way a rejected definition leaves it unchanged.
  if (Name.empty()) throw EVLMException(kVLMCodeIndexDefNoName, ErrorAInvalidIndexName, Name);
  const std::vector<std::string> names = NamesOf(Fields);
  if (names.empty()) {
    throw EVLMException(kVLMCodeIndexDefNoFields, ErrorACannotFindIndexField, std::string(Fields));
  }
  for (const std::string& name : names) {
    if (!FindFieldInFieldDefs(FieldDefs, name) && AdvFieldDefs.Find(name) == nullptr) {
      throw EVLMException(kVLMCodeIndexDefFieldNotFound, ErrorACannotFindIndexField, name);
    }
  }
  const std::vector<std::string> descending = NamesOf(DescFields);
  const std::vector<std::string> caseInsensitive = NamesOf(CaseInsFields);
  IndexDef.Name = Name;
  IndexDef.Unique = Options.Contains(ixUnique);
  IndexDef.Primary = Options.Contains(ixPrimary);
  // The column count is set first, so that GetIndexColumn can reach every position the loop
  // writes.
  IndexDef.SetColumnCount(static_cast<int32_t>(names.size()));
  for (int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
    TVLMIndexColumn& column = IndexDef.GetIndexColumn(i);
    const std::string& name = names[static_cast<size_t>(i)];
    column.FieldName = name;
    // ixDescending makes every column descending. Otherwise only the columns named in DescFields
    // are, and the match ignores case. With Fields "A;B" and DescFields "b", A is ascending and B
    // is descending. Case insensitivity follows the same rule.
    column.Descending = Options.Contains(ixDescending) || NameIn(descending, name);
    column.CaseInsensitive = Options.Contains(ixCaseInsensitive) || NameIn(caseInsensitive, name);
  }
}

void ConvertIndexDefToVLMIndexDef(const TIndexDef& IndexDef, TVLMIndexDef& EngineIndexDef,
                                  const TFieldDefs& FieldDefs,
                                  const TVLMAdvFieldDefs& AdvFieldDefs) {
  FillVLMIndexDef(EngineIndexDef, IndexDef.Name(), IndexDef.Fields(), IndexDef.Options(),
                  IndexDef.DescFields(), IndexDef.CaseInsFields(), FieldDefs, AdvFieldDefs);
}

void ConvertIndexDefsToVLMIndexDefs(const TIndexDefs& IndexDefs, TVLMIndexDefs& EngineIndexDefs,
                                    const TFieldDefs& FieldDefs,
                                    const TVLMAdvFieldDefs& AdvFieldDefs) {
  // The definitions are converted in order, one engine index per class-library index.
  EngineIndexDefs.Clear();
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) {
    ConvertIndexDefToVLMIndexDef(*IndexDefs.Items(i), *EngineIndexDefs.AddCreated(), FieldDefs,
                                 AdvFieldDefs);
  }
}

// Descending and case-insensitive columns go back as per-field lists, never as the ixDescending or
// ixCaseInsensitive options. Columns A (descending) and B give Fields "A;B", DescFields "A" and
// CaseInsFields "".
void ConvertVLMIndexDefsToIndexDefs(const TVLMIndexDefs& EngineIndexDefs, TIndexDefs& IndexDefs) {
  IndexDefs.Clear();
  for (int32_t i = 0; i < EngineIndexDefs.GetCount(); ++i) {
    const TVLMIndexDef& source = *EngineIndexDefs.GetDef(i);
    std::vector<std::string> fields;
    std::vector<std::string> descending;
    std::vector<std::string> caseInsensitive;
    for (int32_t c = 0; c < source.GetColumnCount(); ++c) {
      const TVLMIndexColumn& column = source.GetIndexColumn(c);
      fields.push_back(column.FieldName);
      if (column.Descending) descending.push_back(column.FieldName);
      if (column.CaseInsensitive) caseInsensitive.push_back(column.FieldName);
    }
    TIndexOptions options;
    if (source.Unique) options.Include(ixUnique);
    if (source.Primary) options.Include(ixPrimary);
    IndexDefs.Add(source.Name.str(), Joined(fields), options);
    // Add appends, so the definition just made is the last item.
    TIndexDef* def = IndexDefs.Items(IndexDefs.Count() - 1);
    def->SetDescFields(Joined(descending));
    def->SetCaseInsFields(Joined(caseInsensitive));
  }
}

// ---- Foreign keys --------------------------------------------------------------------------

void VLMConvertForeignKeyDefToConstraintDef(const TVLMForeignKeyDef& ForeignKeyDef,
                                            TVLMConstraintDefForeignKey& ConstraintDef) {
  // A foreign key with no columns is rejected before ConstraintDef is changed.
  const std::vector<std::string> names = NamesOf(ForeignKeyDef.ColumnNames);
  if (names.empty()) {
    throw EVLMException(kVLMCodeForeignKeyNoColumns, ErrorLNoColumnsInForeignKeyDefinition,
                        ForeignKeyDef.Name, ForeignKeyDef.ReferenceTableName);
  }
  ConstraintDef.Name = ForeignKeyDef.Name;
  ConstraintDef.Pair1.Name = ForeignKeyDef.ReferenceTableName;
  // An object ID of -1, on the constraint and on each column, leaves it resolved only by name.
  // Pair1.Name holds the referenced table.
  ConstraintDef.ObjectId = -1;
  // These casts carry ordinal values, so the foreign-key enums and the constraint enums must list
  // their values in the same order.
  ConstraintDef.MatchType = static_cast<TVLMConstraintForeignKeyMatchType>(ForeignKeyDef.MatchType);
  ConstraintDef.OnDeleteAction =
      static_cast<TVLMConstraintForeignKeyAction>(ForeignKeyDef.DeleteAction);
  ConstraintDef.OnUpdateAction =
      static_cast<TVLMConstraintForeignKeyAction>(ForeignKeyDef.UpdateAction);
  // The old columns are cleared so that a reused ConstraintDef keeps none from an earlier key.
  ConstraintDef.Columns.clear();
  for (const std::string& name : names) {
    TVLMConstraintColumn column;
    column.FieldName = name;
    column.FieldObjectId = -1;
    ConstraintDef.Columns.push_back(column);
  }
}

void VLMConvertForeignKeyDefsToConstraintDefs(const TVLMForeignKeyDefs& ForeignKeyDefs,
                                              TVLMConstraintDefs& ConstraintDefs) {
  // Unlike the other conversions, this one appends and never clears, so the constraints already in
  // ConstraintDefs stay. Each key is converted into a temporary and then copied into a new FK
  // entry.
  for (int32_t i = 0; i < ForeignKeyDefs.Count(); ++i) {
    TVLMConstraintDefForeignKey converted;
    VLMConvertForeignKeyDefToConstraintDef(*ForeignKeyDefs.Defs(i), converted);
    ConstraintDefs.AddFK()->Assign(converted);
  }
}

void ConvertConstraintDefsToForeignKeyDefs(const TVLMConstraintDefs& ConstraintDefs,
                                           TVLMForeignKeyDefs& ForeignKeyDefs) {
  // Only FK constraints are taken, and their columns come back joined with ';'. The match type and
  // the actions are cast back by ordinal value, as in the forward conversion.
  ForeignKeyDefs.Clear();
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TVLMConstraintDef& constraint = *ConstraintDefs.GetDef(i);
    if (constraint.GetConstraintType() != ctFK) continue;
    const auto& key = static_cast<const TVLMConstraintDefForeignKey&>(constraint);
    std::vector<std::string> columns;
    for (const TVLMConstraintColumn& column : key.Columns)
      columns.push_back(column.FieldName.str());
    ForeignKeyDefs.Add(key.Name.str(), Joined(columns), key.Pair1.Name.str(),
                       static_cast<TVLMForeignKeyMatchType>(key.MatchType),
                       static_cast<TVLMForeignKeyAction>(key.OnDeleteAction),
                       static_cast<TVLMForeignKeyAction>(key.OnUpdateAction));
  }
}

// Names are compared in upper case, so the match ignores case. A reference to "ORDERS", with
// OldTableName "orders", becomes NewTableName exactly as given. References to other tables are
// left alone.
void VLMFixForeignKeysSelfReferences(std::string_view OldTableName, const std::string& NewTableName,
                                     TVLMForeignKeyDefs& ForeignKeyDefs) {
  const std::string old = AnsiUpperCase(OldTableName);
  for (int32_t i = 0; i < ForeignKeyDefs.Count(); ++i) {
    TVLMForeignKeyDef& def = *ForeignKeyDefs.Defs(i);
    if (AnsiUpperCase(def.ReferenceTableName) == old) def.ReferenceTableName = NewTableName;
  }
}
