// Foreign keys: added with a check of the existing records, checked on write, carried out on
// delete and update of referenced records.
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"

// Placeholder bodies: each becomes the behaviour described in VLMTableData.h.
void TVLMTableData::AddForeignKey(TVLMCursor*, TVLMConstraintDefForeignKey&) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::RenameReferenceTableName(TVLMCursor*, const std::string&,
                                             const std::string&) {}
void TVLMTableData::CheckForeignKeyDefinitionsAndCreateForeignKeyActions(TVLMCursor*) {}
void TVLMTableData::ExecuteForeignKeyActions(TVLMCursor*, bool) {}
bool TVLMTableData::HasForeignKeyActions(bool) { return false; }
void TVLMTableData::RenameTableInForeignKeys(TVLMCursor* Cursor, const std::string& OldName,
                                             const std::string& NewName) {
  RenameReferenceTableName(Cursor, OldName, NewName);
}
