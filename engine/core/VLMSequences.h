// The sequence manager of a table: the sequences that feed its auto-increment fields.
//
// Sequence values live in the sequence definitions (saved with the table's metadata) and advance
// only through GetNextVal. The last value a session drew lives in that session, so one session's
// GetNextVal never changes another session's GetLastVal.
//
// Ownership: the manager owns its definitions; the database data object (for new object IDs and
// the random numbers of generated names) is not owned and outlives the manager.
// Threads: not thread-safe on its own; it runs under its table data object's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/VLMTableDefs.h"

class TVLMDatabaseData;

// The per-session last values of sequences, kept by the session under the sequence's name (the
// base session keeps them as named objects). A session implements this interface.
class TVLMSessionSequenceValues {
 public:
  virtual ~TVLMSessionSequenceValues() = default;
  // Stores Value as the last value of the sequence Name.
  virtual void SetSequenceValue(const std::string& Name, int64_t Value) = 0;
  // The last value of the sequence Name; false when the session holds none.
  virtual bool GetSequenceValue(const std::string& Name, int64_t& Value) const = 0;
};

class TVLMBaseSequenceManager {
 public:
  // Requires: DatabaseData is not nil and outlives the manager.
  explicit TVLMBaseSequenceManager(TVLMDatabaseData* DatabaseData);
  virtual ~TVLMBaseSequenceManager() = default;
  TVLMBaseSequenceManager(const TVLMBaseSequenceManager&) = delete;
  TVLMBaseSequenceManager& operator=(const TVLMBaseSequenceManager&) = delete;

  // The definition with that object ID. Failure: 30013 (the ID) when there is none.
  virtual TVLMSequenceDef* GetSequenceDef(int32_t SequenceID);
  // Advances the sequence (TVLMSequenceDef::GetNextVal), stores the new value as the session's
  // last value of it (when Session is not nil) and returns it.
  // Failure: 30010 (the ID) when there is no such sequence; 30009 and the range errors of
  // TVLMSequenceDef::GetNextVal (the sequence and the session unchanged then).
  virtual int64_t GetNextVal(TVLMSessionSequenceValues* Session, int32_t SequenceID);
  // The session's last value of the sequence.
  // Failure: 30011 (the ID) when there is no such sequence; 30012 (the sequence name) when the
  // session (or a nil session) drew no value of it yet.
  virtual int64_t GetLastVal(TVLMSessionSequenceValues* Session, int32_t SequenceID);

  // The definition of that name (case ignored); when there is none, a new one of that name
  // (cut to 255 characters) with a new object ID from the database data object.
  TVLMSequenceDef* GetOrCreateSequenceDefByName(std::string_view Name);
  // "$S_Autoinc$" (IsAutoinc) or "$S_Linked$", then TableName, "$", FieldName. While a sequence
  // of that name exists, that first name followed by the decimal text of a fresh random number
  // from 0 to 65534 (each draw appended to the first name, not to the previous try).
  std::string GenerateSequenceName(bool IsAutoinc, std::string_view TableName,
                                   std::string_view FieldName);

  TVLMDatabaseData* DatabaseData() const { return FDatabaseData; }

  TVLMSequenceDefs SequenceDefs;

 private:
  TVLMSequenceDef* FindDef(int32_t SequenceID, int32_t NotFoundCode) const;

  TVLMDatabaseData* FDatabaseData;
};
