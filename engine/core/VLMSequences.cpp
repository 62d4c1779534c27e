/*
 * Implements the sequence manager, which looks up sequence definitions by object ID, advances a
 * sequence and records the drawn value in the calling session, reads that session's last value
 * back, and creates definitions or collision-free generated names. Every ID lookup goes through
 * FindDef with an error code chosen by the public caller. GetLastVal succeeds only after
 * GetNextVal has run for the same session and sequence.
 */
#include "engine/core/VLMSequences.h"

#include "engine/core/VLMDatabaseData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

TVLMBaseSequenceManager::TVLMBaseSequenceManager(TVLMDatabaseData* DatabaseData)
    : FDatabaseData(DatabaseData) {}

// Each public lookup passes its own not-found code (30013, 30010 or 30011), so the raised error
// tells which operation missed the ID.
TVLMSequenceDef* TVLMBaseSequenceManager::FindDef(int32_t SequenceID, int32_t NotFoundCode) const {
  TVLMSequenceDef* def = SequenceDefs.GetSequenceDefByObjectId(SequenceID);
  if (def == nullptr) throw EVLMException(NotFoundCode, ErrorGSequenceIdNotFound, SequenceID);
  return def;
}

TVLMSequenceDef* TVLMBaseSequenceManager::GetSequenceDef(int32_t SequenceID) {
  return FindDef(SequenceID, 30013);
}

int64_t TVLMBaseSequenceManager::GetNextVal(TVLMSessionSequenceValues* Session,
                                            int32_t SequenceID) {
  TVLMSequenceDef* def = FindDef(SequenceID, 30010);
  const int64_t value = def->GetNextVal();
  // The session is written only after def->GetNextVal has returned, so a failed advance leaves the
  // session's last value as it was.
  if (Session != nullptr) Session->SetSequenceValue(def->Name.str(), value);
  return value;
}

int64_t TVLMBaseSequenceManager::GetLastVal(TVLMSessionSequenceValues* Session,
                                            int32_t SequenceID) {
  TVLMSequenceDef* def = FindDef(SequenceID, 30011);
  int64_t value = 0;
  // A nil session is treated like a session that has drawn nothing, and both raise 30012.
  if (Session == nullptr || !Session->GetSequenceValue(def->Name.str(), value)) {
    throw EVLMException(30012, ErrorGSequenceLastValueFailed, def->Name.str());
  }
  return value;
}

TVLMSequenceDef* TVLMBaseSequenceManager::GetOrCreateSequenceDefByName(std::string_view Name) {
  if (TVLMSequenceDef* def = SequenceDefs.GetSequenceDefByName(Name)) return def;
  // The ID is drawn before AddCreated, so if GetNewObjectId throws, no nameless definition is left
  // in the list.
  const int32_t id = FDatabaseData->GetNewObjectId();
  TVLMSequenceDef* def = SequenceDefs.AddCreated();
  def->Name = Name;
  def->ObjectId = id;
  return def;
}

std::string TVLMBaseSequenceManager::GenerateSequenceName(bool IsAutoinc,
                                                          std::string_view TableName,
                                                          std::string_view FieldName) {
  std::string first = "$";
  first += IsAutoinc ? "S_Autoinc" : "S_Linked";
  first += "$";
  first += TableName;
  first += "$";
  first += FieldName;
  std::string name = first;
  // If "$S_Autoinc$Orders$ID" is taken, a try may be "$S_Autoinc$Orders$ID4711"; on another
  // collision a new number is appended to first again, until the name is free.
  while (SequenceDefs.GetDefNumberByName(name) != -1) {
    name = first + std::to_string(FDatabaseData->Random(65535));
  }
  return name;
}
