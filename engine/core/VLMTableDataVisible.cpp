// The records a cursor sees, as a whole: deleting or updating all of them, counting them, and
// record numbers in the cursor's order.
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"

// Placeholder bodies: each becomes the behaviour described in VLMTableData.h.
void TVLMTableData::DeleteVisibleRecords(TVLMCursor*) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
void TVLMTableData::UpdateVisibleRecords(TVLMCursor*, const std::vector<std::string>&,
                                         const std::vector<TVLMVariant>&, bool) {
  throw EVLMException(30040, ErrorGNotImplementedYet);
}
uint64_t TVLMTableData::GetRecordCount(TVLMCursor*, bool) { return InternalGetRecordCount(); }
void TVLMTableData::SetRecNo(TVLMCursor* Cursor, int64_t RecNo) { InternalSetRecNo(Cursor, RecNo); }
int64_t TVLMTableData::GetRecNo(TVLMCursor* Cursor) { return InternalGetRecNo(Cursor); }
