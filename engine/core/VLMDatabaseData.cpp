/*
 * The base database data object keeps the connected sessions and owned table data objects under
 * FLock, and a separate FObjectIdLock serializes the object-ID sequence. Table data objects enter
 * and leave the list through AddTableData and RemoveTableData. The destructor deletes them one by
 * one, then unlinks this object from DBDataList. CreateTableData is abstract here, so
 * FindOrCreateTableData relies on a derived engine's override to create.
 */
#include "engine/core/VLMDatabaseData.h"

#include <algorithm>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMTableData.h"
#include "platform/CheckedMath.h"
#include "platform/SysRandom.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

const char* VLMEngineKindName(TVLMEngineKind Kind) {
  switch (Kind) {
    case TVLMEngineKind::Memory:
      return "Memory";
    case TVLMEngineKind::Temporary:
      return "Temporary";
    case TVLMEngineKind::Disk:
      break;
  }
  // Disk, and any value outside the enum, yields "Disk".
  return "Disk";
}

TVLMDatabaseData::TVLMDatabaseData(TVLMRandomGenerator random)
    : FObjectIdSequence(std::make_unique<TVLMSequenceDef>()), FRandom(std::move(random)) {}

TVLMDatabaseData::~TVLMDatabaseData() {
  FObjectIdSequence.reset();
  // Each table data object takes itself out of the list in its destructor.
  while (TVLMTableData* first = FirstTableData()) delete first;
  FSessions.clear();
  if (DBDataList != nullptr) DBDataList->Remove(this);
}

int32_t TVLMDatabaseData::GetNewObjectId() {
  TCriticalSectionGuard guard(FObjectIdLock);
  // CheckedNarrow raises ERangeError once the value passes int32, after the sequence has already
  // advanced.
  return CheckedNarrow<int32_t>(FObjectIdSequence->GetNextVal());
}

// ---- stream: the object-ID generator in table streams ----
int64_t TVLMDatabaseData::GetObjectIdValue() {
  TCriticalSectionGuard guard(FObjectIdLock);
  return FObjectIdSequence->Value;
}

void TVLMDatabaseData::RaiseObjectIdValue(int64_t Value) {
  // The range is checked before locking, so a rejected value leaves the generator unchanged.
  // Raising from 3 to 5 makes the next identifier 6; a Value of 2 then changes nothing.
  if (Value < 0 || Value > INT32_MAX) throw ERangeError();
  TCriticalSectionGuard guard(FObjectIdLock);
  if (FObjectIdSequence->Value < Value) FObjectIdSequence->Value = Value;
}
// ---- end stream ----

int32_t TVLMDatabaseData::Random(int32_t range) const {
  if (range <= 0) return 0;
  const int32_t value = FRandom ? FRandom(range) : ::Random(range);
  // The clamp bounds a generator's out-of-range answer: with range 10, a draw of 12 becomes 9 and
  // -1 becomes 0.
  return std::clamp(value, 0, range - 1);
}

void TVLMDatabaseData::ConnectSession(TVLMBaseSession* Session) {
  TCriticalSectionGuard guard(FLock);
  FSessions.push_back(Session);
}

void TVLMDatabaseData::DisconnectSession(TVLMBaseSession* Session) {
  TCriticalSectionGuard guard(FLock);
  const auto it = std::find(FSessions.begin(), FSessions.end(), Session);
  if (it != FSessions.end()) FSessions.erase(it);
}

void TVLMDatabaseData::GetTablesList(TStringList& List) {
  TCriticalSectionGuard guard(FLock);
  for (const TVLMTableData* table : FTableDataList) List.Add(table->TableName);
}

bool TVLMDatabaseData::TableExists(std::string_view TableName) {
  return FindTableData(TableName) != nullptr;
}

TVLMTableData* TVLMDatabaseData::CreateTableData(const TVLMTableDataRequest& /*Request*/) {
  AbstractErrorProc();
}

TVLMTableData* TVLMDatabaseData::FindTableData(std::string_view TableName) {
  TCriticalSectionGuard guard(FLock);
  for (TVLMTableData* table : FTableDataList) {
    if (AnsiSameName(table->TableName, TableName)) return table;
  }
  return nullptr;
}

TVLMTableData* TVLMDatabaseData::FindOrCreateTableData(const TVLMTableDataRequest& Request) {
  TCriticalSectionGuard guard(FLock);
  // FindTableData re-enters the lock held here, and the lock spans creation, so two callers cannot
  // both create the same table.
  if (TVLMTableData* table = FindTableData(Request.TableName)) return table;
  return CreateTableData(Request);
}

void TVLMDatabaseData::AddTableData(TVLMTableData* TableData) {
  TCriticalSectionGuard guard(FLock);
  FTableDataList.push_back(TableData);
}

void TVLMDatabaseData::RemoveTableData(TVLMTableData* TableData) {
  TCriticalSectionGuard guard(FLock);
  const auto it = std::find(FTableDataList.begin(), FTableDataList.end(), TableData);
  if (it != FTableDataList.end()) FTableDataList.erase(it);
}

TVLMTableData* TVLMDatabaseData::FirstTableData() {
  TCriticalSectionGuard guard(FLock);
  return FTableDataList.empty() ? nullptr : FTableDataList.front();
}

int32_t TVLMDatabaseData::TableDataCount() {
  TCriticalSectionGuard guard(FLock);
  return static_cast<int32_t>(FTableDataList.size());
}

int32_t TVLMDatabaseData::SessionCount() {
  TCriticalSectionGuard guard(FLock);
  return static_cast<int32_t>(FSessions.size());
}

bool TVLMDatabaseData::HasSession(const TVLMBaseSession* Session) {
  TCriticalSectionGuard guard(FLock);
  return std::find(FSessions.begin(), FSessions.end(), Session) != FSessions.end();
}

std::vector<TVLMTableData*> TVLMDatabaseData::TableDataSnapshot() {
  TCriticalSectionGuard guard(FLock);
  // A copy is returned, so callers iterate without holding the lock.
  return FTableDataList;
}
