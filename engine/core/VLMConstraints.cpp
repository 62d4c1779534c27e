/*
 * Resolves constraint definitions to the object IDs of their indexes and fields, names unnamed
 * definitions, makes primary-key and unique definitions from indexes and foreign-key action
 * entries from foreign keys, and checks a record buffer against each definition in list order.
 * Everything about the table (field and index definitions, the uniqueness and foreign-key tests,
 * new object IDs, random numbers) is asked of the table data object the manager was built with.
 * Linking has to come before checking: CheckConstraints finds fields by the object IDs that
 * LinkObjectId stores, so an unlinked definition fails its field lookup with the missing-field
 * code.
 */
#include "engine/core/VLMConstraints.h"

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMVariant.h"

namespace {

// Codes of one link or check step, by constraint type.
struct TUniqueCodes {
  // Raised when the index named by IndexPair is missing; ctPK uses 30325 and ctUnique 30326
  // (chosen in LinkObjectId).
  int32_t IndexNotFound;
  int32_t FieldNotFound;
};

// Throws 10258 when the table has no field definitions, so callers can use the reference without a
// nil test.
const TVLMFieldDefs& FieldsOf(const TVLMTableData& Table) {
  const TVLMFieldDefs* defs = Table.FieldDefs();
  if (defs == nullptr) throw EVLMException(10258, ErrorLNilPointer);
  return *defs;
}

// The field number of the field with object ID Id; NotFoundCode when none.
int32_t FieldNoOf(const TVLMFieldDefs& Fields, int32_t Id, int32_t NotFoundCode) {
  // A negative number means no field has that object ID; the caller's code tells which constraint
  // type was being handled.
  const int32_t no = Fields.GetDefNumberByObjectId(Id);
  if (no < 0) throw EVLMException(NotFoundCode, ErrorGFieldWithObjectIdNotFound, Id);
  return no;
}

int32_t FieldIdOf(const TVLMFieldDefs& Fields, const std::string& Name, int32_t NotFoundCode) {
  const TVLMMetaObjectDef* field = Fields.GetDefByName(Name);
  if (field == nullptr) throw EVLMException(NotFoundCode, ErrorGFieldWithNameNotFound, Name);
  return field->ObjectId;
}

}  // namespace

// Primary is tested first, so an index that is both primary and unique gives a ctPK definition
// only.
TVLMConstraintDef* AddConstraintForIndex(const TVLMIndexDef& IndexDef,
                                         TVLMConstraintDefs& ConstraintDefs) {
  TVLMConstraintDefUnique* def = nullptr;
  if (IndexDef.Primary) {
    def = ConstraintDefs.AddPK();
  } else if (IndexDef.Unique) {
    def = ConstraintDefs.AddUnique();
  } else {
    return nullptr;
  }
  def->Name = IndexDef.Name;
  def->IndexPair.Name = IndexDef.Name;
  def->IndexPair.ObjectId = IndexDef.ObjectId;
  // Each column gets only its field name here; FieldObjectId stays unresolved until LinkObjectId
  // runs.
  def->Columns.clear();
  for (int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
    TVLMConstraintColumn column;
    column.FieldName = IndexDef.GetIndexColumn(i).FieldName;
    def->Columns.push_back(column);
  }
  return def;
}

TVLMBaseConstraintManager::TVLMBaseConstraintManager(TVLMTableData* TableData)
    : FTableData(TableData) {}

void TVLMBaseConstraintManager::LinkObjectId(TVLMConstraintDef& Def) {
  const TVLMFieldDefs& fields = FieldsOf(*FTableData);
  switch (Def.GetConstraintType()) {
    case ctPK:
    case ctUnique: {
      // For example, a ctUnique definition whose index is missing raises 30326, and one whose
      // column field is missing raises 30332.
      const TUniqueCodes codes =
          Def.GetConstraintType() == ctPK ? TUniqueCodes{30325, 30331} : TUniqueCodes{30326, 30332};
      auto& unique = static_cast<TVLMConstraintDefUnique&>(Def);
      const TVLMIndexDefs* indexes = FTableData->GetIndexDefs();
      const TVLMMetaObjectDef* index =
          indexes == nullptr ? nullptr : indexes->GetDefByName(unique.IndexPair.Name.str());
      if (index == nullptr) {
        throw EVLMException(codes.IndexNotFound, ErrorGIndexNameNotFound,
                            unique.IndexPair.Name.str());
      }
      // The index ID is looked up again by name on each link, so a stale ID from an earlier link
      // is replaced.
      unique.IndexPair.ObjectId = index->ObjectId;
      // A failure on a later column leaves the index ID and the earlier columns' IDs already
      // written.
      for (TVLMConstraintColumn& column : unique.Columns) {
        column.FieldObjectId = FieldIdOf(fields, column.FieldName.str(), codes.FieldNotFound);
      }
      break;
    }
    case ctFK:
      for (TVLMConstraintColumn& column : static_cast<TVLMConstraintDefForeignKey&>(Def).Columns) {
        column.FieldObjectId = FieldIdOf(fields, column.FieldName.str(), 11419);
      }
      break;
    case ctNotNull:
    case ctCheck: {
      // ctNotNull and ctCheck are both resolved through the same FieldPair, with code 30027 for
      // either.
      auto& notNull = static_cast<TVLMConstraintDefNotNull&>(Def);
      notNull.FieldPair.ObjectId = FieldIdOf(fields, notNull.FieldPair.Name.str(), 30027);
      break;
    }
    case ctFKAction:
      break;
    default:
      throw EVLMException(30037, ErrorGNotImplementedYet);
  }
}

void TVLMBaseConstraintManager::LinkObjectIds() {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) LinkObjectId(*ConstraintDefs.GetDef(i));
}

// Each retry builds a new name from First, so numbers are not chained: "X" taken gives "X" plus
// one Random(Range) draw, and a taken result is replaced by another draw. The loop ends only when
// a free name is drawn.
std::string TVLMBaseConstraintManager::UniqueName(const std::string& First, int32_t Range) const {
  std::string name = First;
  while (ConstraintDefs.GetDefNumberByName(name) != -1) {
    name = First + std::to_string(FTableData->DatabaseData()->Random(Range));
  }
  return name;
}

void TVLMBaseConstraintManager::FillConstraintAutoNames() {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    TVLMConstraintDef& def = *ConstraintDefs.GetDef(i);
    if (!def.Name.empty()) continue;
    std::string first;
    switch (def.GetConstraintType()) {
      case ctNotNull:
      case ctCheck: {
        const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(def);
        // For example, Pair2 named "T" and field "F" give "$C_NotNull$T$F".
        first = def.GetConstraintType() == ctNotNull ? "$C_NotNull$" : "$C_Check$";
        first += notNull.Pair2.Name.str() + "$" + notNull.FieldPair.Name.str();
        break;
      }
      case ctFK:
      case ctFKAction:
        // This already holds a random number; if it is taken, UniqueName appends a second one
        // below 65535.
        first = "FOREIGN_KEY_" + std::to_string(FTableData->DatabaseData()->Random(2147483647));
        break;
      default:
        throw EVLMException(30038, ErrorGNotImplementedYet);
    }
    def.Name = UniqueName(first, 65535);
  }
}

TVLMConstraintDef* TVLMBaseConstraintManager::AddConstraintFromIndex(const TVLMIndexDef& IndexDef) {
  TVLMConstraintDef* def = AddConstraintForIndex(IndexDef, ConstraintDefs);
  if (def == nullptr) return nullptr;
  try {
    // The object ID is drawn before linking; an ID drawn for a definition that is later removed is
    // not handed back.
    def->ObjectId = FTableData->DatabaseData()->GetNewObjectId();
    LinkObjectId(*def);
  } catch (...) {
    // No half-linked constraint stays in the list.
    const int32_t position = ConstraintDefs.GetCount() - 1;
    if (position >= 0 && ConstraintDefs.GetDef(position) == def) ConstraintDefs.Delete(position);
    throw;
  }
  return def;
}

// Returns right after the delete, so the loop index is never used on the shortened list; nothing
// happens when no definition matches.
void TVLMBaseConstraintManager::DeleteConstraintForIndexID(int32_t IndexID) {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TVLMConstraintDef& def = *ConstraintDefs.GetDef(i);
    if (def.GetConstraintType() != ctPK && def.GetConstraintType() != ctUnique) continue;
    if (static_cast<const TVLMConstraintDefUnique&>(def).IndexPair.ObjectId == IndexID) {
      ConstraintDefs.Delete(i);
      return;
    }
  }
}

TVLMConstraintDefForeignKeyAction* TVLMBaseConstraintManager::AddForeignKeyAction(
    const TVLMConstraintDefForeignKey& ForeignKey, std::string_view ReferencingTableName,
    int32_t ReferencingTableID) {
  std::string name = ForeignKey.Name.str() + "_Action";
  while (ConstraintDefs.GetDefNumberByName(name) != -1) {
    name = ForeignKey.Name.str() + "_Action_" +
           std::to_string(FTableData->DatabaseData()->Random(2147483647));
  }
  const int32_t id = FTableData->DatabaseData()->GetNewObjectId();
  TVLMConstraintDefForeignKeyAction* action = ConstraintDefs.AddFKAction();
  action->Name = name;
  action->ObjectId = id;
  action->Pair1.Name = ReferencingTableName;
  action->Pair1.ObjectId = ReferencingTableID;
  action->Pair2.Name = ForeignKey.Name;
  action->Pair2.ObjectId = ForeignKey.ObjectId;
  action->OnDeleteAction = ForeignKey.OnDeleteAction;
  action->OnUpdateAction = ForeignKey.OnUpdateAction;
  action->MatchType = ForeignKey.MatchType;
  // The columns are copied together with whatever field object IDs the foreign key holds at this
  // point.
  action->Columns = ForeignKey.Columns;
  return action;
}

void TVLMBaseConstraintManager::CheckConstraints(TVLMCursor* Cursor, int32_t SessionID,
                                                 const uint8_t* RecordBuffer,
                                                 const uint8_t* OldRecordBuffer, bool IsInsert,
                                                 const TVLMRecordID& RecordID,
                                                 bool SkipForeignKeys) {
  // The field definitions are fetched once for the whole pass; a missing table definition fails
  // before any constraint is tested.
  const TVLMFieldDefs& fields = FieldsOf(*FTableData);
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TVLMConstraintDef& def = *ConstraintDefs.GetDef(i);
    const std::string& name = def.Name.str();
    switch (def.GetConstraintType()) {
      case ctPK:
      case ctUnique: {
        const auto& unique = static_cast<const TVLMConstraintDefUnique&>(def);
        const bool primary = def.GetConstraintType() == ctPK;
        // The null test of the primary-key columns runs before the duplicate test, so a null key
        // reports 30330 and not 30319.
        if (primary) {
          for (const TVLMConstraintColumn& column : unique.Columns) {
            const int32_t no = FieldNoOf(fields, column.FieldObjectId, 30329);
            if (CheckNullFlag(no, RecordBuffer)) {
              throw EVLMException(30330, ErrorGConstraintNotNull, name,
                                  fields.GetDef(no)->Name.str());
            }
          }
        }
        // The table decides whether the record's key is a duplicate; OldRecordBuffer and RecordID
        // let it tell an update's own old entry from a real clash.
        if (FTableData->IsUniqueConstraintFailed(SessionID, unique.IndexPair.ObjectId, RecordBuffer,
                                                 OldRecordBuffer, IsInsert, RecordID)) {
          if (primary) throw EVLMException(30319, ErrorGConstraintPrimaryKeyViolated, name);
          throw EVLMException(30320, ErrorGConstraintUniqueViolated, name);
        }
        break;
      }
      case ctFK:
        // With SkipForeignKeys set, a ctFK definition is not tested at all.
        if (!SkipForeignKeys && FTableData->IsForeignKeyConstraintFailed(
                                    Cursor, static_cast<const TVLMConstraintDefForeignKey&>(def))) {
          throw EVLMException(11420, ErrorLConstraintForeignKeyViolated, name,
                              FTableData->TableName);
        }
        break;
      case ctNotNull: {
        const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(def);
        const int32_t no = FieldNoOf(fields, notNull.FieldPair.ObjectId, 30024);
        if (CheckNullFlag(no, RecordBuffer)) {
          throw EVLMException(30026, ErrorGConstraintNotNull, name, fields.GetDef(no)->Name.str());
        }
        break;
      }
      case ctCheck: {
        const auto& check = static_cast<const TVLMConstraintDefCheck&>(def);
        const int32_t no = FieldNoOf(fields, check.FieldPair.ObjectId, 30028);
        // A null field value satisfies the check whatever its bounds are.
        if (CheckNullFlag(no, RecordBuffer)) break;
        const TVLMFieldDef& field = *fields.GetDef(no);
        const uint8_t* value = RecordBuffer + field.MemoryOffset;
        // A result of cmprGreater means the minimum is above the value: with a minimum of 10, the
        // value 5 raises 30029 and the value 10 passes, so the bound is inclusive.
        if (!check.MinValue.GetIsNull() &&
            CompareValueBuffers(check.MinValue.Data, value, check.MinValue.DataType,
                                field.BaseFieldType, false, false, -1, false) == cmprGreater) {
          throw EVLMException(30029, ErrorGConstraintCheckMinViolated, name, field.Name.str(),
                              check.MinValue.GetDataAsString());
        }
        // A result of cmprLower means the maximum is below the value: with a maximum of 20, the
        // value 21 raises 30030 and the value 20 passes.
        if (!check.MaxValue.GetIsNull() &&
            CompareValueBuffers(check.MaxValue.Data, value, check.MaxValue.DataType,
                                field.BaseFieldType, false, false, -1, false) == cmprLower) {
          throw EVLMException(30030, ErrorGConstraintCheckMaxViolated, name, field.Name.str(),
                              check.MaxValue.GetDataAsString());
        }
        break;
      }
      // Action entries carry nothing to check against the record being written.
      case ctFKAction:
        break;
      default:
        throw EVLMException(30036, ErrorGNotImplementedYet);
    }
  }
}
