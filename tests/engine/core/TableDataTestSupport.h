// Sessions, tables and a fake unique index for the tests of the database data, table data and
// their managers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMTableData.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestSeed.h"

namespace tabledata_test {

// A session's last sequence values.
class FakeSession : public TVLMSessionSequenceValues {
 public:
  void SetSequenceValue(const std::string& Name, int64_t Value) override { FValues[Name] = Value; }
  bool GetSequenceValue(const std::string& Name, int64_t& Value) const override {
    const auto it = FValues.find(Name);
    if (it == FValues.end()) return false;
    Value = it->second;
    return true;
  }

 private:
  std::map<std::string, int64_t> FValues;
};

// A random generator that answers from a list (cycling) and records the ranges asked for.
struct ScriptedRandom {
  std::vector<int32_t> Answers;
  std::shared_ptr<std::vector<int32_t>> Ranges = std::make_shared<std::vector<int32_t>>();
  std::shared_ptr<size_t> Next = std::make_shared<size_t>(0);

  TVLMRandomGenerator Generator() const {
    return [answers = Answers, ranges = Ranges, next = Next](int32_t range) {
      ranges->push_back(range);
      if (answers.empty()) return 0;
      return answers[(*next)++ % answers.size()];
    };
  }
};

// A field definition.
inline TVLMFieldDef* AddField(TVLMFieldDefs& Defs, const std::string& Name,
                              TVLMAdvancedFieldType Type, int32_t Size = 0) {
  TVLMFieldDef* field = Defs.AddCreated();
  field->Name = Name;
  field->SetFieldDefDataType(Type, Size);
  return field;
}

// An in-memory table whose index definitions and unique indexes are plain sets: key = the
// 32-bit value of the index's first column (enough for the constraint tests).
class FakeIndexedTable : public TVLMMemoryTableData {
 public:
  using TVLMMemoryTableData::TVLMMemoryTableData;

  const TVLMIndexDefs* GetIndexDefs() const override { return &IndexDefs; }
  bool IsUniqueConstraintFailed(int32_t /*SessionID*/, int32_t IndexID, const uint8_t* RecordBuffer,
                                const uint8_t* /*OldRecordBuffer*/, bool /*IsInsert*/,
                                const TVLMRecordID& /*RecordID*/) override {
    const TVLMIndexDef* index =
        static_cast<const TVLMIndexDef*>(IndexDefs.GetDefByObjectId(IndexID));
    if (index == nullptr) throw EVLMException(1, "unknown index");
    const TVLMFieldDef* field = FieldDefs()->GetFieldDefByName(index->GetIndexColumn(0).FieldName);
    int32_t key = 0;
    std::memcpy(&key, RecordBuffer + field->MemoryOffset, sizeof key);
    return Keys[IndexID].count(key) != 0;
  }

  TVLMIndexDefs IndexDefs;
  std::map<int32_t, std::set<int32_t>> Keys;  // per index object ID
};

// Builds a table the way an engine's table creation does: sequence and field managers, the
// auto-increment sequences, the constraint manager and the record manager.
inline void BuildTable(TVLMTableData& Table, TVLMFieldDefs& Fields,
                       TVLMConstraintDefs& Constraints) {
  Table.CreateSequenceManager();
  Table.CreateFieldManager(Fields);
  Table.BuildSequences();
  Table.CreateConstraintManager(Constraints);
  Table.CreateRecordManager(Table.GetRecordBufferSize());
}

// A record buffer of the table's size with every field null.
inline std::vector<uint8_t> NullRecord(TVLMTableData& Table) {
  std::vector<uint8_t> buffer(static_cast<size_t>(Table.GetRecordBufferSize()), 0);
  for (int32_t i = 0; i < Table.FieldDefs()->GetCount(); ++i) SetNullFlag(true, i, buffer.data());
  return buffer;
}

inline void PutInt32(TVLMTableData& Table, std::vector<uint8_t>& Buffer, int32_t FieldNo,
                     int32_t Value) {
  std::memcpy(Buffer.data() + Table.FieldDefs()->GetDef(FieldNo)->MemoryOffset, &Value, 4);
  SetNullFlag(false, FieldNo, Buffer.data());
}

inline int32_t GetInt32(TVLMTableData& Table, const uint8_t* Buffer, int32_t FieldNo) {
  int32_t value = 0;
  std::memcpy(&value, Buffer + Table.FieldDefs()->GetDef(FieldNo)->MemoryOffset, 4);
  return value;
}

using test_support::CodeOf;

// The seed of a randomised test: SOWBROOK_TEST_SEED when set, else Default (printed).
inline uint32_t TestSeed(uint32_t Default) { return test_support::ModelSeed(Default); }

}  // namespace tabledata_test
