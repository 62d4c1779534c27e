// Table definition changes shared by every engine: the checks of a new table's definitions,
// dropping, emptying and renaming tables, renaming fields, adding, dropping and emptying
// indexes, dropping constraints. The engines call these first and then change their storage.
//
// Names of fields, indexes, constraints and tables are compared without regard to case
// (IsSameName, VLMShortString.h). The session of the asking cursor is the one handed to the
// index manager and the page cache; without a cursor (or session) it is -2.
//
// All or nothing: each operation raises before it changes anything, or leaves the table as it
// was when a later step fails (see each operation). The exceptions are the steps that change
// other tables (the partner halves of foreign keys): partner constraints dropped before a
// failure stay dropped.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMForeignKeyActions.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMNameSet.h"
#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTempPageManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

namespace {

int32_t SessionOf(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(-2) : -2;
}

// Runs Change as one unit of Session's index page changes. The session's pending page changes
// (of the table's and the temporary page manager) are applied first, so that when Change raises,
// cancelling the session's changes takes back Change's alone; then the index definitions get
// their root pages back and every open index is closed, to be opened again from them. Change
// must not delete definitions before its last step that can fail.
template <class F>
void RunIndexChange(TVLMPageManager* Pages, TVLMBaseIndexManager& Indexes, int32_t Session,
                    F&& Change) {
  if (Pages != nullptr) Pages->ApplyChanges(Session);
  if (TVLMPageManager* temporary = Indexes.TemporaryPageManager()) temporary->ApplyChanges(Session);
  std::vector<std::pair<int32_t, int32_t>> roots;  // object ID, root page number
  const TVLMIndexDefs& defs = Indexes.IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    roots.emplace_back(defs.GetDef(i)->ObjectId, defs.GetDef(i)->RootPageNo);
  }
  try {
    Change();
  } catch (...) {
    for (TVLMPageManager* pages :
         {Pages, static_cast<TVLMPageManager*>(Indexes.TemporaryPageManager())}) {
      if (pages == nullptr) continue;
      try {
        pages->CancelChanges(Session);
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    for (const auto& [id, root] : roots) {
      auto* def = static_cast<TVLMIndexDef*>(defs.GetDefByObjectId(id));
      if (def != nullptr) def->RootPageNo = root;
    }
    Indexes.CloseAllIndexes();
    throw;
  }
}

bool IsForeignKeyHalf(const TVLMConstraintDef& Def) {
  return Def.GetConstraintType() == ctFK || Def.GetConstraintType() == ctFKAction;
}

}  // namespace

// ---- Checks of a new table --------------------------------------------------------------

void TVLMTableData::CheckFieldDefinitions(TVLMFieldDefs& FieldDefs) {
  if (FieldDefs.GetCount() == 0) {
    throw EVLMException(11429, ErrorLCreateTableNoFields, TableName);
  }
  TVLMNameSet seen;
  for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
    const std::string& name = FieldDefs.GetDef(i)->Name.str();
    if (name.empty()) throw EVLMException(11432, ErrorLCreateTableNoFieldName, TableName);
    if (!seen.Insert(name)) {
      throw EVLMException(11430, ErrorLCreateTableDuplicateFieldName, TableName, name);
    }
  }
}

void TVLMTableData::CheckIndexDefinitions(TVLMIndexDefs& IndexDefs) {
  TVLMNameSet seen;
  int32_t primaryCount = 0;
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    const TVLMIndexDef& index = *IndexDefs.GetDef(i);
    const std::string& name = index.Name.str();
    if (name.empty()) throw EVLMException(11433, ErrorLCreateTableNoIndexName, TableName);
    if (index.GetColumnCount() == 0) {
      throw EVLMException(11434, ErrorLCreateTableNoFieldsInIndex, TableName, name);
    }
    if (!seen.Insert(name)) {
      throw EVLMException(11428, ErrorLCreateTableDuplicateIndexName, TableName, name);
    }
    if (index.Primary) ++primaryCount;
  }
  if (primaryCount > 1) {
    throw EVLMException(11427, ErrorLCreateTableMultiplePrimaryIndexes, TableName);
  }
}

void TVLMTableData::CheckConstraintDefinitions(TVLMConstraintDefs& ConstraintDefs) {
  TVLMNameSet seen;
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const std::string& name = ConstraintDefs.GetDef(i)->Name.str();
    if (name.empty()) continue;  // named automatically when the manager is made
    if (!seen.Insert(name)) {
      throw EVLMException(11431, ErrorLCreateTableDuplicateConstraintName, TableName, name);
    }
  }
}

void TVLMTableData::CheckDefinitionsAndCreateManagers(TVLMFieldDefs& FieldDefs,
                                                      TVLMIndexDefs* IndexDefs,
                                                      TVLMConstraintDefs* ConstraintDefs) {
  TVLMIndexDefs noIndexes;
  TVLMConstraintDefs noConstraints;
  TVLMIndexDefs& indexes = IndexDefs != nullptr ? *IndexDefs : noIndexes;
  TVLMConstraintDefs& constraints = ConstraintDefs != nullptr ? *ConstraintDefs : noConstraints;
  CheckFieldDefinitions(FieldDefs);
  CheckIndexDefinitions(indexes);
  CheckConstraintDefinitions(constraints);
  CreateSequenceManager();
  CreateFieldManager(FieldDefs);
  CreateIndexManager(indexes);
  CreateConstraintManager(constraints);
  BuildSequences();
}

// ---- Tables -----------------------------------------------------------------------------

void TVLMTableData::DeleteTable(TVLMBaseSession* Session, bool Flag1, bool Flag2) {
  const bool ignoreForeignKeys = Flag1;
  const bool ignoreOpen = Flag2;
  if (!ignoreOpen && OpenCount() > 0) {
    throw EVLMException(20017, ErrorACannotDeleteBusyTable, TableName);
  }
  TVLMConstraintDefs* constraints =
      FConstraintManager ? &FConstraintManager->ConstraintDefs : nullptr;
  const bool linked = constraints != nullptr &&
                      (constraints->HasForeignKeys() || constraints->HasForeignKeyActions());
  if (!linked) return;
  if (!ignoreForeignKeys) {
    throw EVLMException(11481, ErrorLCannotDeleteTableForeignKeys, TableName);
  }
  if (Session != nullptr) {
    // Copies of the halves, taken before any other table is reached. A self-reference has no
    // partner elsewhere: both of its halves are this table's.
    std::vector<std::unique_ptr<TVLMConstraintDefForeignKeyAction>> partners;
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
      const TVLMConstraintDef& def = *constraints->GetDef(i);
      if (!IsForeignKeyHalf(def)) continue;
      const auto& half = static_cast<const TVLMConstraintDefForeignKeyAction&>(def);
      if (IsSameName(half.Pair1.Name.str(), TableName)) continue;
      auto copy = std::make_unique<TVLMConstraintDefForeignKeyAction>();
      copy->Assign(half);
      partners.push_back(std::move(copy));
    }
    for (const auto& partner : partners) DeletePartnerConstraint(Session, *partner);
  }
  // The table no longer holds or is referenced by foreign keys.
  for (int32_t i = constraints->GetCount() - 1; i >= 0; --i) {
    if (IsForeignKeyHalf(*constraints->GetDef(i))) constraints->Delete(i);
  }
}

void TVLMTableData::EmptyTable(TVLMCursor* Cursor) {
  if (OpenCount() > 0) throw EVLMException(10072, ErrorLCannotDeleteBusyTable, TableName);
  const int32_t session = SessionOf(Cursor);
  const bool inTransaction =
      Cursor != nullptr && Cursor->FSession != nullptr && Cursor->FSession->GetInTransaction();
  if (inTransaction || !FIndexManager) {
    // The transaction's rollback takes the page changes back.
    EmptyAllIndexes(session);
    return;
  }
  // Emptying that fails part way leaves every index as it was, not some of them emptied.
  TVLMTableDataLock lock(*this);
  RunIndexChange(GetPageManager(), *FIndexManager, session, [&] { EmptyAllIndexes(session); });
}

void TVLMTableData::RenameTable(TVLMCursor* Cursor, const std::string& NewName) {
  if (OpenCount() > 0) throw EVLMException(10150, ErrorLCannotRenameBusyTable, TableName);
  if (NewName.empty())
    throw EVLMException(kVLMCodeRenameTableNoName, ErrorLRenameTableNoName, TableName);
  const TVLMConstraintDefs* constraints =
      FConstraintManager ? &FConstraintManager->ConstraintDefs : nullptr;
  if (constraints != nullptr &&
      (constraints->HasForeignKeys() || constraints->HasForeignKeyActions())) {
    const std::string oldName = TableName;
    RenameTableInForeignKeys(Cursor, oldName, NewName);
  }
  TableName = NewName;
}

void TVLMTableData::LoadTableFromStream(TVLMCursor*, TStream&) {
  if (OpenCount() > 0) throw EVLMException(10152, ErrorLCannotLoadBusyTable, TableName);
}

void TVLMTableData::SaveTableToStream(TVLMCursor*, TStream&, TVLMCompressionAlgorithm, uint8_t,
                                      int32_t) {
  if (OpenCount() > 0) throw EVLMException(10153, ErrorLCannotSaveBusyTable, TableName);
}

// ---- Constraints ------------------------------------------------------------------------

void TVLMTableData::DeleteConstraint(TVLMCursor* Cursor, const std::string& Name, bool Flag1,
                                     bool Flag2) {
  const bool ignoreReferences = Flag1;
  const bool skipPartner = Flag2;
  if (!FConstraintManager) throw EVLMException(11482, ErrorLConstraintNotFound, Name, TableName);
  TVLMConstraintDefs& constraints = FConstraintManager->ConstraintDefs;
  const TVLMConstraintDef* def =
      static_cast<const TVLMConstraintDef*>(constraints.GetDefByName(Name));
  if (def == nullptr) throw EVLMException(11482, ErrorLConstraintNotFound, Name, TableName);
  const std::string name = def->Name.str();

  if (def->GetConstraintType() == ctPK) {
    const int32_t indexID = static_cast<const TVLMConstraintDefUnique*>(def)->IndexPair.ObjectId;
    if (constraints.HasForeignKeyActions()) {
      if (!ignoreReferences) {
        throw EVLMException(11483, ErrorLCannotDeletePKFKActionsExists, name, TableName);
      }
      std::vector<std::string> actions;
      for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        if (constraints.GetDef(i)->GetConstraintType() == ctFKAction) {
          actions.push_back(constraints.GetDef(i)->Name.str());
        }
      }
      for (const std::string& action : actions) DeleteConstraint(Cursor, action, true, false);
    }
    DeleteIndex(indexID, Cursor);
    // Dropping the index takes the primary key with it, except for a cursor that keeps
    // constraints or no cursor at all: the key asked for goes in every case.
    const int32_t position = constraints.GetDefNumberByName(name);
    if (position >= 0) constraints.Delete(position);
    return;
  }

  if (IsForeignKeyHalf(*def) && !skipPartner) {
    auto partner = std::make_unique<TVLMConstraintDefForeignKeyAction>();
    partner->Assign(*def);
    DeletePartnerConstraint(Cursor != nullptr ? Cursor->FSession : nullptr, *partner);
  }
  // Found again: for a self-reference the partner step changed this list too.
  const int32_t position = constraints.GetDefNumberByName(name);
  if (position >= 0) constraints.Delete(position);
}

void TVLMTableData::DeletePartnerConstraint(TVLMBaseSession* Session,
                                            const TVLMConstraintDefForeignKeyAction& Def) {
  // A partner that is not there (its table went, or a loaded table's key names a table of
  // another database) has nothing to be dropped.
  if (!TVLMForeignKeyActions(*this).OtherTableExists(Session, Def.Pair1.Name.str())) return;
  TVLMLocalCursor other;
  CheckForeignKeyOpenReferencedTable(&other, Session, IsInMemory(), Def, true);
  try {
    if (other.FConstraintDefs == nullptr ||
        other.FConstraintDefs->GetDefByName(Def.Pair2.Name.str()) == nullptr) {
      CheckForeignKeyCloseReferencedTable(&other);
      return;
    }
    other.DeleteConstraint(Def.Pair2.Name.str(), true, true);
  } catch (...) {
    CheckForeignKeyCloseReferencedTable(&other);
    throw;
  }
  CheckForeignKeyCloseReferencedTable(&other);
}

// ---- Fields -----------------------------------------------------------------------------

void TVLMTableData::RenameField(TVLMCursor*, const std::string& OldName,
                                const std::string& NewName) {
  TVLMFieldDefs* fields = FieldDefs();
  TVLMFieldDef* field = fields != nullptr ? fields->GetFieldDefByName(OldName) : nullptr;
  if (field == nullptr) throw EVLMException(30343, ErrorGCannotFindField, OldName);
  if (NewName.empty()) {
    throw EVLMException(kVLMCodeRenameFieldNoName, ErrorLRenameFieldNoName, OldName, TableName);
  }
  // The name the field will have: a name keeps at most 255 characters.
  const TVLMShortString kept(NewName);
  if (fields->GetDefByName(kept.str()) != nullptr) {
    throw EVLMException(30344, ErrorGCannotRenameField, OldName, NewName);
  }
  if (const TVLMIndexDefs* indexes = GetIndexDefs()) {
    for (int32_t i = 0; i < indexes->GetCount(); ++i) {
      const TVLMIndexDef& index = *indexes->GetDef(i);
      for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
        if (IsSameName(index.GetIndexColumn(c).FieldName, OldName)) {
          throw EVLMException(11489, ErrorLCannotRenameFieldInIndex, OldName, TableName,
                              index.Name.str());
        }
      }
    }
  }
  TVLMConstraintDefs* constraints =
      FConstraintManager ? &FConstraintManager->ConstraintDefs : nullptr;
  if (constraints != nullptr && constraints->HasForeignKeys()) {
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
      const TVLMConstraintDef& def = *constraints->GetDef(i);
      if (!IsForeignKeyHalf(def)) continue;
      for (const TVLMConstraintColumn& column :
           static_cast<const TVLMConstraintDefForeignKeyAction&>(def).Columns) {
        if (column.FieldObjectId == field->ObjectId) {
          throw EVLMException(11488, ErrorLCannotRenameFieldInForeignKey, OldName, TableName,
                              def.Name.str());
        }
      }
    }
  }
  field->Name = NewName;
  if (constraints == nullptr) return;
  // The constraints keep the field's name beside its object ID; linking them again (when the
  // table is opened from its stored definitions) goes by the name.
  for (int32_t i = 0; i < constraints->GetCount(); ++i) {
    TVLMConstraintDef& def = *constraints->GetDef(i);
    switch (def.GetConstraintType()) {
      case ctNotNull:
      case ctCheck: {
        auto& notNull = static_cast<TVLMConstraintDefNotNull&>(def);
        if (notNull.FieldPair.ObjectId == field->ObjectId) notNull.FieldPair.Name = field->Name;
        break;
      }
      case ctPK:
      case ctUnique:
        for (TVLMConstraintColumn& column : static_cast<TVLMConstraintDefUnique&>(def).Columns) {
          if (column.FieldObjectId == field->ObjectId) column.FieldName = field->Name;
        }
        break;
      default:
        break;
    }
  }
}

// ---- Indexes ----------------------------------------------------------------------------

void TVLMTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (!FIndexManager || !FConstraintManager) throw EVLMException(10258, ErrorLNilPointer);
  if (IndexDef.Name.empty())
    throw EVLMException(kVLMCodeAddIndexNoName, ErrorLAddIndexNoName, TableName);
  if (FIndexManager->IndexDefs().GetIndexDefByName(IndexDef.Name.str()) != nullptr) {
    throw EVLMException(kVLMCodeAddIndexNameTaken, ErrorAIndexAlreadyExists, IndexDef.Name.str());
  }
  TVLMSavedPosition position;
  if (Cursor != nullptr) {
    position = Cursor->SavedPosition();
    position.RestoreWhenDone();
  }
  const int32_t indexID = FIndexManager->CreateIndex(Cursor, IndexDef);
  if (IndexDef.Temporary || (Cursor != nullptr && Cursor->FKeepConstraints)) return;
  try {
    FConstraintManager->AddConstraintFromIndex(IndexDef);
  } catch (...) {
    // No index without the constraint it stands for.
    try {
      FIndexManager->DropIndex(TVLMBaseIndexManager::CursorSessionID(Cursor), indexID);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
}

void TVLMTableData::DeleteIndex(int32_t IndexObjectId, TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (!FIndexManager) throw EVLMException(10258, ErrorLNilPointer);
  const int32_t session = SessionOf(Cursor);
  const auto* def =
      static_cast<const TVLMIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexObjectId));
  const bool temporary = def != nullptr && def->Temporary;
  TVLMPageManager* pages = GetPageManager();
  // A drop that fails part way leaves the index (and its constraint) as it was.
  RunIndexChange(pages, *FIndexManager, session,
                 [&] { FIndexManager->DropIndex(session, IndexObjectId); });
  if (Cursor != nullptr && !temporary && !Cursor->FKeepConstraints && FConstraintManager) {
    FConstraintManager->DeleteConstraintForIndexID(IndexObjectId);
  }
  if (pages != nullptr) pages->ApplyChanges(session);
}

void TVLMTableData::EmptyIndex(int32_t IndexObjectId, int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  if (!FIndexManager) throw EVLMException(10258, ErrorLNilPointer);
  FIndexManager->EmptyIndex(SessionID, IndexObjectId);
}

void TVLMTableData::DeleteAllIndexes(TVLMCursor* Cursor) {
  if (!FIndexManager) return;
  while (FIndexManager->IndexDefs().GetCount() > 0) {
    DeleteIndex(FIndexManager->IndexDefs().GetDef(0)->ObjectId, Cursor);
  }
}

void TVLMTableData::EmptyAllIndexes(int32_t SessionID) {
  TVLMTableDataLock lock(*this);
  if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
}

std::string TVLMTableData::FindIndex(TVLMCursor*, const std::vector<std::string>& FieldNames,
                                     const std::vector<std::string>& DescFields,
                                     const std::vector<std::string>& CaseInsFields) {
  TVLMTableDataLock lock(*this);
  if (!FIndexManager) return {};
  const int32_t indexID = FIndexManager->FindIndex(&FieldNames, &DescFields, &CaseInsFields);
  if (indexID == -1) return {};
  const TVLMMetaObjectDef* def = FIndexManager->IndexDefs().GetDefByObjectId(indexID);
  if (def == nullptr) throw EVLMException(11384, ErrorLCannotFindIndexByID, indexID);
  return def->Name.str();
}

std::string TVLMTableData::FindOrCreateIndex(TVLMCursor*, const std::vector<std::string>&,
                                             const std::vector<std::string>&,
                                             const std::vector<std::string>&) {
  throw EVLMException(11392, ErrorLOperationIsNotSupported);
}
