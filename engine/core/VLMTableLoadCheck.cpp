/*
 * Validates a table loaded from a stream: field, constraint and index definitions, then distinct
 * index object IDs, then opens every index and walks each B-tree index. Indexes are closed whether
 * the walk succeeds or throws.
 */
#include "engine/core/VLMTableLoadCheck.h"

#include <set>

#include "engine/core/VLMBTreeIndex.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"

void VLMCheckLoadedTable(TVLMTableData& Table, int32_t SessionID) {
  if (TVLMFieldDefs* fields = Table.FieldDefs()) Table.CheckFieldDefinitions(*fields);
  if (TVLMBaseConstraintManager* constraints = Table.ConstraintManager())
    Table.CheckConstraintDefinitions(constraints->ConstraintDefs);
  TVLMBaseIndexManager* indexes = Table.GetIndexManager();
  // Without an index manager, only the fields and constraints are checked.
  if (indexes == nullptr) return;
  TVLMIndexDefs& defs = indexes->IndexDefs();
  Table.CheckIndexDefinitions(defs);
  std::set<int32_t> ids;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const int32_t id = defs.GetDef(i)->ObjectId;
    // IDs 3, 5, 3 throw at the second 3, before any index is opened.
    if (!ids.insert(id).second) {
      throw EVLMException(kLoadedIndexIdTwiceCode, ErrorLLoadedIndexIdTwice, Table.TableName, id);
    }
  }
  try {
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      TVLMIndex* index = indexes->OpenIndex(defs.GetDef(i)->ObjectId);
      // Other index kinds are only opened, not walked.
      if (auto* tree = dynamic_cast<TVLMBTreeIndex*>(index)) tree->CheckIntegrity(SessionID);
    }
  } catch (...) {
    // Close on failure before rethrowing, so an error leaves no index open.
    indexes->CloseAllIndexes();
    throw;
  }
  indexes->CloseAllIndexes();
}
