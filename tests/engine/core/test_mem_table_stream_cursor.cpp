// The "VMS1" stream end to end through the local cursor on the process's MEMORY database: a
// table made, filled, saved, changed and loaded back in place; a damaged stream keeps what the
// table held; a table made only for a failed load goes again, freed once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMDBDataList.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/MemoryFile.h"
#include "tests/engine/core/LocalCursorTableTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using test_support::CodeOf;

class MemTableStreamCursor : public ::testing::Test {
 protected:
  MemTableStreamCursor() {
    Session = std::make_unique<TVLMLocalSession>(Files);
    Session->DatabaseName = "MEMORY";
    Session->SetConnected(true);
  }
  ~MemTableStreamCursor() override {
    // The tables go with the MEMORY database's other tables of this test.
    TVLMDatabaseData* memory = Session->GetDatabaseData();
    for (const std::string name : {"T", "U"}) {
      if (TVLMTableData* table = memory->FindTableData(name)) delete table;
    }
    Session.reset();
  }

  std::unique_ptr<TVLMLocalCursor> Cursor(const std::string& Name) {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    cursor->FSession = Session.get();
    cursor->FTableName = Name;
    cursor->FInMemory = true;
    return cursor;
  }

  // Table T (ID integer, NAME string of 10, a unique index on ID) with the given IDs.
  void Create(const std::vector<int32_t>& Ids) {
    TVLMFieldDefs fields;
    TVLMFieldDef* id = fields.AddCreated();
    id->Name = "ID";
    id->SetFieldDefDataType(aftInteger, 0);
    TVLMFieldDef* name = fields.AddCreated();
    name->Name = "NAME";
    name->SetFieldDefDataType(aftString, 10);
    TVLMIndexDefs indexes;
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = "BYID";
    index->Unique = true;
    index->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
    TVLMConstraintDefs constraints;
    auto cursor = Cursor("T");
    cursor->OpenTableByFieldDefs(&fields, &indexes, &constraints);
    Append(*cursor, Ids);
    cursor->CloseTable();
  }
  void Append(TVLMLocalCursor& Cursor, const std::vector<int32_t>& Ids) {
    std::vector<uint8_t> buffer(static_cast<size_t>(Cursor.FRecordBufferSize));
    Cursor.FCurrentRecordBuffer = buffer.data();
    for (int32_t id : Ids) {
      Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, false);
      TVLMVariant value;
      value.SetDataAsSignedInt32(id);
      Cursor.SetFieldValue(value, 0, true, nullptr);
      Cursor.InternalPost(true);
      ASSERT_EQ(Cursor.FStatusCode, 0) << Cursor.FStatusMessage;
    }
    Cursor.FCurrentRecordBuffer = nullptr;
  }
  // The IDs of table T in the order of its index.
  std::vector<int32_t> IDs() {
    auto cursor = Cursor("T");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    cursor->SetIndexName("BYID");
    std::vector<int32_t> ids = localcursor_test::ReadInt32Field(*cursor, 0);
    cursor->CloseTable();
    return ids;
  }
  std::vector<uint8_t> Save() {
    TVLMMemoryStream stream;
    Cursor("T")->SaveTableToStream(stream, acaZLIB, 0, 0);
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Size());
  }
  int32_t Load(const std::string& Name, const std::vector<uint8_t>& Data) {
    TVLMMemoryStream stream;
    stream.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
    stream.SetPosition(0);
    return CodeOf([&] { Cursor(Name)->LoadTableFromStream(stream); });
  }

  TVLMEngineScope Engine;
  TMemoryFileSystem Files;
  std::unique_ptr<TVLMLocalSession> Session;
};

TEST_F(MemTableStreamCursor, SavedTableLoadsBackInPlace) {
  Create({30, 10, 20});
  const std::vector<uint8_t> saved = Save();
  {
    auto cursor = Cursor("T");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Append(*cursor, {5, 40});
    cursor->CloseTable();
  }
  ASSERT_EQ(IDs(), (std::vector<int32_t>{5, 10, 20, 30, 40}));
  TVLMDatabaseData* memory = Session->GetDatabaseData();
  TVLMTableData* table = memory->FindTableData("T");
  const int32_t tables = memory->TableDataCount();

  EXPECT_EQ(Load("T", saved), 0);
  EXPECT_EQ(memory->FindTableData("T"), table);  // the same object, new contents
  EXPECT_EQ(memory->TableDataCount(), tables);
  EXPECT_EQ(IDs(), (std::vector<int32_t>{10, 20, 30}));
  {
    auto cursor = Cursor("T");  // the loaded index takes new keys
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Append(*cursor, {15});
    cursor->CloseTable();
  }
  EXPECT_EQ(IDs(), (std::vector<int32_t>{10, 15, 20, 30}));
}

TEST_F(MemTableStreamCursor, DamagedStreamKeepsTheTableAndFreesOneMadeForIt) {
  Create({1, 2, 3});
  std::vector<uint8_t> damaged = Save();
  damaged.resize(damaged.size() - 5);
  TVLMDatabaseData* memory = Session->GetDatabaseData();
  const int32_t tables = memory->TableDataCount();

  EXPECT_NE(Load("T", damaged), 0);
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_NE(Load("U", damaged), 0);  // U was made for the load and goes again
  EXPECT_EQ(memory->FindTableData("U"), nullptr);
  EXPECT_EQ(memory->TableDataCount(), tables);
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
