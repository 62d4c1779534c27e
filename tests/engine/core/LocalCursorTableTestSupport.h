// Tables opened and read back through a local cursor: a small table of two integer
// fields, and a whole table's values of one field, for tests that compare what a table holds
// after an operation with what they expect.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"

namespace localcursor_test {

// Opens Cursor, of Session (a connected session of any engine's database), on the table Name
// with the integer fields ID (0) and QTY (1) and an ascending index "BY<column>" on each of
// IndexedColumns, in that order; the table is created when it does not exist. Buffer becomes
// the cursor's current record buffer, zeroed, of the table's record size; the caller keeps it
// alive while the cursor uses it. The cursor's status tells how the open went.
inline void OpenIdQtyTable(TVLMLocalCursor& Cursor, TVLMLocalSession& Session,
                           const std::string& Name,
                           std::initializer_list<const char*> IndexedColumns,
                           std::vector<uint8_t>& Buffer) {
  const TVLMDatabaseData& data = *Session.GetDatabaseData();
  Cursor.FSession = &Session;
  Cursor.FTableName = Name;
  Cursor.FInMemory = data.EngineKind() == TVLMEngineKind::Memory;
  Cursor.FTemporary = data.EngineKind() == TVLMEngineKind::Temporary;
  TVLMFieldDefs fields;
  for (const char* name : {"ID", "QTY"}) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(aftInteger, 0);
  }
  TVLMIndexDefs indexes;
  for (const char* column : IndexedColumns) {
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = std::string("BY") + column;
    index->AssignByNames({column}, {"ASC"}, {"CASE"});
  }
  if (!data.CreatesTablesOnOpen() && !Session.TableExists(Name)) {
    TVLMLocalCursor creator;
    creator.FSession = &Session;
    creator.FTableName = Name;
    creator.FTemporary = Cursor.FTemporary;
    creator.CreateTable(&fields, &indexes, nullptr);
  }
  Cursor.OpenTableByFieldDefs(&fields, &indexes, nullptr);
  Buffer.assign(static_cast<size_t>(Cursor.FRecordBufferSize), 0);
  Cursor.FCurrentRecordBuffer = Buffer.data();
}

// The values of the integer field FieldNo of every record Cursor shows, from its first record
// on in its current order. Requires: Cursor is open. It reads into a record buffer of this
// call's own and holds no record buffer afterwards.
inline std::vector<int32_t> ReadInt32Field(TVLMLocalCursor& Cursor, int32_t FieldNo) {
  std::vector<uint8_t> buffer(static_cast<size_t>(Cursor.FRecordBufferSize));
  Cursor.FCurrentRecordBuffer = buffer.data();
  std::vector<int32_t> values;
  Cursor.InternalFirst();
  while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
    TVLMVariant value;
    Cursor.GetFieldValue(value, FieldNo, true, true);
    values.push_back(value.GetDataAsSignedInt32());
  }
  Cursor.FCurrentRecordBuffer = nullptr;
  return values;
}

}  // namespace localcursor_test
