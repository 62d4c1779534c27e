// Table definition changes shared by every engine: the checks of a new table's definitions,
// dropping, emptying and renaming tables, renaming fields, adding, dropping and emptying
// indexes, dropping constraints. The engines call these first and then change their storage.
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"

// Placeholder bodies: each becomes the shared behaviour described in VLMTableData.h.
void TVLMTableData::DeleteTable(TVLMBaseSession*, bool, bool) {}
void TVLMTableData::EmptyTable(TVLMCursor* Cursor) { EmptyAllIndexes(Cursor->SessionIDOr(-2)); }
void TVLMTableData::RenameTable(TVLMCursor*, const std::string& NewName) { TableName = NewName; }
void TVLMTableData::DeleteConstraint(TVLMCursor*, const std::string&, bool, bool) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::LoadTableFromStream(TVLMCursor*, TStream&) {}
void TVLMTableData::SaveTableToStream(TVLMCursor*, TStream&, TVLMCompressionAlgorithm, uint8_t,
                                      int32_t) {}
void TVLMTableData::RenameField(TVLMCursor*, const std::string&, const std::string&) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::AddIndex(TVLMIndexDef&, TVLMCursor*) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::DeleteIndex(int32_t, TVLMCursor*) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::EmptyIndex(int32_t, int32_t) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::DeleteAllIndexes(TVLMCursor*) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::EmptyAllIndexes(int32_t) {}
void TVLMTableData::CheckFieldDefinitions(TVLMFieldDefs&) {}
void TVLMTableData::CheckIndexDefinitions(TVLMIndexDefs&) {}
void TVLMTableData::CheckConstraintDefinitions(TVLMConstraintDefs&) {}
std::string TVLMTableData::FindIndex(TVLMCursor*, const std::vector<std::string>&,
                                     const std::vector<std::string>&,
                                     const std::vector<std::string>&) {
  return {};
}
