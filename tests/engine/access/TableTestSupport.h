// Helpers of the table component tests: the four stores a table lives in (MEMORY, TEMP, a plain
// and a Blowfish/CTS database file), a fixture that opens the store's database, makes tables
// with their rows through engine cursors that keep them open (a TEMP table lives as long as a
// cursor has it), makes table components on them, and runs the consistency checker after every
// disk case; and the rows of a table component read as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/Variant.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace table_test {

struct Store {
  const char* Name;
  const char* DatabaseName;
  TVLMEngineKind Kind;
  bool Encrypted;
};

inline const Store kTableStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"Temp", "TEMP", TVLMEngineKind::Temporary, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

inline std::string StoreName(const ::testing::TestParamInfo<Store>& Info) {
  return Info.param.Name;
}

inline constexpr char kTablePassword[] = "sowing-key";

// One field of a table made by the fixture.
struct FieldSpec {
  std::string Name;
  TVLMAdvancedFieldType Type;
  int32_t Size = 0;
};

// One index: columns with "ASC" / "DESC" and "CASE" / "NO_CASE".
struct IndexSpec {
  std::string Name;
  std::vector<std::string> Columns;
  std::vector<std::string> AscDescs;
  std::vector<std::string> Cases;
  bool Unique = false;
  bool Primary = false;
};

// An index of ascending, case-sensitive columns.
inline IndexSpec Ascending(std::string Name, std::vector<std::string> Columns, bool Unique = false,
                           bool Primary = false) {
  const size_t count = Columns.size();
  return IndexSpec{std::move(Name),
                   std::move(Columns),
                   std::vector<std::string>(count, "ASC"),
                   std::vector<std::string>(count, "CASE"),
                   Unique,
                   Primary};
}

// Each row is one Variant per field (an empty Variant leaves the field null; an auto-increment
// field is left to the engine when empty).
using Row = std::vector<Variant>;

// Makes table Name in Session's engine of Kind with the fields, indexes and rows; the engine
// cursor that keeps it open goes into Keepers.
inline void BuildTable(TVLMLocalSession& Session, TVLMEngineKind Kind, const std::string& Name,
                       const std::vector<FieldSpec>& Fields, const std::vector<IndexSpec>& Indexes,
                       const std::vector<Row>& Rows,
                       std::vector<std::unique_ptr<test_support::BuiltCursor>>& Keepers) {
  const test_support::CursorBuilder builder =
      test_support::CursorBuilder(Session).Engine(Kind).Table(Name);
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  for (const FieldSpec& spec : Fields) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = spec.Name;
    field->SetFieldDefDataType(spec.Type, spec.Size);
  }
  for (const IndexSpec& spec : Indexes) {
    TVLMIndexDef* index = indexes.AddCreated();
    index->Name = spec.Name;
    index->AssignByNames(spec.Columns, spec.AscDescs, spec.Cases);
    index->Unique = spec.Unique || spec.Primary;
    index->Primary = spec.Primary;
  }
  builder.Closed()->CreateTable(&fields, &indexes, nullptr);
  auto keeper = std::make_unique<test_support::BuiltCursor>(builder.Closed());
  (*keeper)->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  keeper->GiveBuffer();
  for (const Row& row : Rows) {
    (*keeper)->InternalInitRecord(keeper->Buffer(), true);
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i].IsEmpty()) continue;
      TVLMVariant value;
      value.SetDataAsVariant(row[i]);
      (*keeper)->SetFieldValue(value, static_cast<int32_t>(i), true, nullptr);
    }
    (*keeper)->InternalPost(true);
    ASSERT_EQ((*keeper)->FStatusCode, 0) << (*keeper)->FStatusMessage;
  }
  Keepers.push_back(std::move(keeper));
}

// The rows of Table from its first record to Eof, each "v1/v2/...", separated by blanks; a null
// value is "-". Only the fields named in Fields (";"-separated) are read.
inline std::string Rows(TVLMTable& Table, const std::string& Fields) {
  std::vector<TField*> fields;
  Table.GetFieldList(fields, Fields);
  std::string text;
  Table.First();
  while (!Table.Eof()) {
    std::string row;
    for (TField* field : fields)
      row += (row.empty() ? "" : "/") + (field->IsNull() ? std::string("-") : field->AsString());
    text += (text.empty() ? "" : " ") + row;
    Table.Next();
  }
  return text;
}

// The current record of Table as Rows writes one.
inline std::string Current(TVLMTable& Table, const std::string& Fields) {
  std::vector<TField*> fields;
  Table.GetFieldList(fields, Fields);
  std::string row;
  for (TField* field : fields)
    row += (row.empty() ? "" : "/") + (field->IsNull() ? std::string("-") : field->AsString());
  return row;
}

// Moves Table to the first record whose Field reads Value (the expression engine, which Locate
// needs, is not part of these tests); false at Eof.
inline bool MoveTo(TVLMTable& Table, const std::string& Field, const std::string& Value) {
  Table.First();
  while (!Table.Eof()) {
    if (Table.FieldByName(Field)->AsString() == Value) return true;
    Table.Next();
  }
  return false;
}

class TableTest : public access_test::AccessTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    if (GetParam().Kind == TVLMEngineKind::Disk) {
      FFile = Path("sowing.vdb");
      CreateWithComponent(FFile, GetParam().Encrypted ? kTablePassword : nullptr);
    }
  }

  void TearDown() override {
    FTables.clear();
    FKeepers.clear();
    if (IsDisk() && FDatabase != nullptr && FDatabase->Connected()) CheckConsistency();
  }

  bool IsDisk() const { return GetParam().Kind == TVLMEngineKind::Disk; }
  bool IsTemp() const { return GetParam().Kind == TVLMEngineKind::Temporary; }

  void CheckConsistency() {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
  }

  // The store's database component (a disk file: "Garden" on the file).
  TVLMDatabase& Database() {
    if (FDatabase != nullptr) return *FDatabase;
    if (IsDisk()) {
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName("Garden");
      FDatabase->SetDatabaseFileName(FFile);
      FDatabase->LockParams().SetLockParams({2, 1});
      if (GetParam().Encrypted) FDatabase->CryptoParams().SetPassword(kTablePassword);
      FDatabase->Open();
    } else {
      FDatabase = DefaultSession->OpenDatabase(GetParam().DatabaseName);
      DefaultSession->CloseDatabase(FDatabase);  // KeepConnection: stays connected
    }
    return *FDatabase;
  }

  // Makes table Name in the store with the fields, indexes and rows; an engine cursor keeps it
  // open until the test ends.
  void MakeTable(const std::string& Name, const std::vector<FieldSpec>& Fields,
                 const std::vector<IndexSpec>& Indexes, const std::vector<Row>& Rows) {
    BuildTable(*Database().Handle(), GetParam().Kind, Name, Fields, Indexes, Rows, FKeepers);
  }

  // A closed table component on table Name of the store.
  template <typename T = TVLMTable>
  T& NewTable(const std::string& Name) {
    auto table = std::make_unique<T>(nullptr);
    table->SetDatabaseName(GetParam().DatabaseName);
    table->SetTableName(Name);
    T& result = *table;
    FTables.push_back(std::move(table));
    return result;
  }

  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::vector<std::unique_ptr<test_support::BuiltCursor>> FKeepers;
  std::vector<std::unique_ptr<TVLMTable>> FTables;
};

// Makes CROP (CODE integer primary, LABEL string 16, WEEKS integer) with the index BY_LABEL and
// three rows (1 rye 30, 2 kale 12, 3 beet 10), closed again, and BED (NO integer, CROP_CODE
// integer), empty, holding the foreign key BED_CROP on CROP with DeleteAction. Both components
// come closed and named for their database.
inline void MakeCropAndBed(TVLMTable& Crop, TVLMTable& Bed, TVLMForeignKeyAction DeleteAction) {
  Crop.FieldDefs().Add("CODE", ftInteger, 0, true);
  Crop.FieldDefs().Add("LABEL", ftString, 16);
  Crop.FieldDefs().Add("WEEKS", ftInteger);
  Crop.IndexDefs().Add("PK_CROP", "CODE", {ixPrimary, ixUnique});
  Crop.IndexDefs().Add("BY_LABEL", "LABEL", {});
  Crop.CreateTable();
  Crop.Open();
  const std::vector<std::tuple<int32_t, const char*, int32_t>> rows = {
      {1, "rye", 30}, {2, "kale", 12}, {3, "beet", 10}};
  for (const auto& [code, label, weeks] : rows) {
    Crop.Append();
    Crop.FieldByName("CODE")->SetAsInteger(code);
    Crop.FieldByName("LABEL")->SetAsString(label);
    Crop.FieldByName("WEEKS")->SetAsInteger(weeks);
    Crop.Post();
  }
  Crop.Close();
  Bed.FieldDefs().Add("NO", ftInteger);
  Bed.FieldDefs().Add("CROP_CODE", ftInteger);
  Bed.CreateTable();
  TVLMForeignKeyDef key;
  key.Name = "BED_CROP";
  key.ColumnNames = "CROP_CODE";
  key.ReferenceTableName = "CROP";
  key.DeleteAction = DeleteAction;
  Bed.AddForeignKey(key);
}

}  // namespace table_test
