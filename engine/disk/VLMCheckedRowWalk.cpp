/*
 * Reads a checked table's rows in file order through a disk record manager built over the table's
 * page maps, using the checker's session and a buffer sized from the field definitions.
 */
#include "engine/disk/VLMCheckedRowWalk.h"

#include "engine/disk/VLMDiskPageManager.h"

namespace {

const TVLMFieldDef& LastField(const TVLMFieldDefs& fields) {
  return *fields.GetDef(fields.GetCount() - 1);
}

}  // namespace

TVLMDiskRecordTable TVLMCheckedRowWalk::Shape(const TVLMCheckedTable& table,
                                              const TVLMFieldDefs& fields) {
  TVLMDiskRecordTable shape;
  shape.TableID = table.Item.TableID;
  shape.TableName = table.Item.Name.str();
  shape.FieldDefs = &fields;
  return shape;
}

TVLMCheckedRowWalk::TVLMCheckedRowWalk(TVLMCheckContext& context, const TVLMCheckedTable& table,
                                       const TVLMFieldDefs& fields)
    : Buffer(static_cast<size_t>(LastField(fields).MemoryOffset + LastField(fields).MemoryDataSize)),
      FRows(table.Item.PFSMapFirstPageNo,
            LastField(fields).MemoryOffset + LastField(fields).MemoryDataSize,
            LastField(fields).DiskOffset + LastField(fields).DiskDataSize, context.PageManager(),
            Shape(table, fields)) {
  FRows.ReadTablePFSMapFile(kDatabaseCheckerSessionID);
  Info.SessionID = kDatabaseCheckerSessionID;
  Info.GetRecordMode = grmNext;
  Info.FirstPosition = true;
  Info.RecordBuffer = Buffer.data();
}

bool TVLMCheckedRowWalk::Next() {
  Info.GetRecordMode = grmNext;
  // Reset to grrError so a read that sets no result ends the walk.
  Info.GetRecordResult = grrError;
  FRows.GetRecordBuffer(Info);
  return Info.GetRecordResult == grrOK;
}
