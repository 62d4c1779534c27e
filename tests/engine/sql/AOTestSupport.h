// Helpers of the operator tests: a test leaf over one stored table (MEMORY, TEMP or a database
// of the default session), a pass-through operator over one child, a two-child operator, the
// making of small tables, the rows of a result table as text, and a fixture that starts the
// access layer and checks that no temporary table outlives a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLSelect.h"
#include "engine/foundation/VLMLexer.h"
#include "SQLStatementSupport.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "tests/support/ScratchFolder.h"

namespace ao_test {

// A value as text: "null", else the value's text.
inline std::string Text(const TVLMVariant& Value) {
  return Value.GetIsNull() ? "null" : Value.GetDataAsString();
}

// A column of a table to make: name, type, size.
struct TColumnSpec {
  std::string Name;
  TVLMAdvancedFieldType Type;
  int32_t Size = 0;
};

// One row: a text per column ("null" for NULL); texts convert to the column's type.
using TRow = std::vector<std::string>;

// A row's cells as text, joined by "|" (as a result text shows a row).
inline std::string RowText(const TRow& Row) {
  std::string text;
  for (size_t i = 0; i < Row.size(); ++i) text += (i > 0 ? "|" : "") + Row[i];
  return text;
}

// The rows of a result text ("a|b / c|d"), in its order; none for an empty text.
inline std::vector<std::string> SplitRows(const std::string& Rows) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (!Rows.empty()) {
    const size_t end = Rows.find(" / ", start);
    rows.push_back(Rows.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 3;
  }
  return rows;
}

// Makes table Name in Database ("MEMORY", "TEMP" or a database of the default session) with
// the columns, the indexes (name, ";" fields, ";" descending fields) and the rows, and returns
// it open (a TEMP table lasts as long as it stays open).
inline std::unique_ptr<TVLMAOResultTable> MakeOpenTable(
    const std::string& Database, const std::string& Name, const std::vector<TColumnSpec>& Columns,
    const std::vector<TRow>& Rows, const std::vector<std::vector<std::string>>& Indexes = {}) {
  auto table = std::make_unique<TVLMAOResultTable>();
  table->SetDatabaseName(Database);
  table->SetTableName(Name);
  for (const TColumnSpec& c : Columns) table->AddFieldDef(c.Name, c.Type, c.Size);
  for (const auto& index : Indexes) {
    table->AddIndexDef(index[0], index[1], index.size() > 2 ? index[2] : "", "");
  }
  table->CreateTable();
  table->Open();
  for (const TRow& row : Rows) {
    table->Insert();
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == "null") continue;
      TVLMVariant value;
      value.SetDataAsString(row[i]);
      table->SetFieldValue(value, static_cast<int32_t>(i), false);
    }
    table->Post();
  }
  return table;
}

// The same, closed again. The table stays (a TEMP table would not: tests use MEMORY and disk
// tables as sources).
inline void MakeTable(const std::string& Database, const std::string& Name,
                      const std::vector<TColumnSpec>& Columns, const std::vector<TRow>& Rows,
                      const std::vector<std::pair<std::string, std::string>>& Indexes = {}) {
  std::vector<std::vector<std::string>> indexes;
  for (const auto& [index, fields] : Indexes) indexes.push_back({index, fields});
  MakeOpenTable(Database, Name, Columns, Rows, indexes);
}

// The rows of an open dataset from its first record: fields joined by "|", rows by " / ".
inline std::string Rows(TVLMAOResultTable& Table) {
  std::string text;
  Table.First();
  while (!Table.Eof()) {
    if (!text.empty()) text += " / ";
    for (int32_t i = 0; i < Table.FieldCount(); ++i) {
      TVLMVariant value;
      Table.GetFieldValue(value, i, true, false);
      text += (i > 0 ? "|" : "") + Text(value);
    }
    Table.Next();
  }
  return text;
}

// The field names of an open dataset, joined by ",".
inline std::string FieldNames(TVLMAOResultTable& Table) {
  std::string text;
  for (int32_t i = 0; i < Table.FieldCount(); ++i) text += (i > 0 ? "," : "") + Table.FieldName(i);
  return text;
}

// The leaf of the tests: every column of one stored table, hidden, read in place.
class TTestLeaf : public TVLMAO {
 public:
  TTestLeaf(const std::string& Database, const std::string& Table, const std::string& Alias = "")
      : TVLMAO(nullptr, nullptr, Table, Alias), Source(std::make_unique<TVLMAOResultTable>()) {
    IsTableOperator = true;
    Source->SetDatabaseName(Database);
    Source->SetTableName(Table);
    Source->Open();
    const TVLMFieldDefs& defs = Source->VLMFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      TVLMFieldLink link;
      link.FieldName = defs.GetDef(i)->Name;
      link.TableName = Table;
      link.TableAlias = Alias;
      link.DataType = defs.GetDef(i)->AdvancedFieldType;
      link.Size = defs.GetDef(i)->Size;
      link.DataSet = Source.get();
      link.FieldNo = i;
      link.Hidden = true;
      AppendLink(link);
    }
  }
  void InternalFirst() override {
    Rows = 0;
    Source->First();
  }
  void InternalNext() override {
    if (++Rows == FailAtRow) throw EVLMException(99001, "leaf failed");
    Source->Next();
  }
  bool InternalGetEof() override { return Source->Eof(); }
  int64_t InternalGetRecordCount() override { return Source->RecordCount64(); }
  void LockTable() override { Journal->push_back("lock " + TableName); }
  void UnlockTable() override { Journal->push_back("unlock " + TableName); }

  std::unique_ptr<TVLMAOResultTable> Source;
  int32_t Rows = 0;
  int32_t FailAtRow = -1;  // the row whose move on raises 99001
  std::shared_ptr<std::vector<std::string>> Journal = std::make_shared<std::vector<std::string>>();
};

// One child's columns passed through (all hidden at first), its rows streamed.
class TPassThrough : public TVLMAO {
 public:
  explicit TPassThrough(std::unique_ptr<TVLMAO> Child) : TVLMAO(std::move(Child), nullptr, "", "") {
    for (int32_t i = 0; i < Left->FieldCount; ++i) {
      const TVLMFieldLink& source = Left->FieldLinks[static_cast<size_t>(i)];
      TVLMFieldLink link;
      link.FieldName = source.FieldName;
      link.TableName = source.TableName;
      link.TableAlias = source.TableAlias;
      link.DataType = source.DataType;
      link.Size = source.Size;
      link.SourceAO = Left.get();
      link.FieldNo = i;
      link.Hidden = true;
      AppendLink(link);
    }
  }
  void InternalFirst() override { Left->First(); }
  void InternalNext() override { Left->Next(); }
  bool InternalGetEof() override { return Left->GetEof(); }
  int64_t InternalGetRecordCount() override { return Left->GetRecordCount(); }
};

// Two children's columns side by side (left, then right), their rows paired in step (the
// shorter side reads NULL once it ends, through LeftNull / RightNull).
class TPair : public TVLMAO {
 public:
  TPair(std::unique_ptr<TVLMAO> L, std::unique_ptr<TVLMAO> R)
      : TVLMAO(std::move(L), std::move(R), "", "") {
    for (TVLMAO* child : {Left.get(), Right.get()}) {
      for (int32_t i = 0; i < child->FieldCount; ++i) {
        const TVLMFieldLink& source = child->FieldLinks[static_cast<size_t>(i)];
        TVLMFieldLink link = source;
        link.DataSet = nullptr;
        link.SourceAO = child;
        link.FieldNo = i;
        link.Hidden = true;
        link.DisplayName.clear();
        AppendLink(link);
      }
    }
  }
  void InternalFirst() override {
    Left->First();
    Right->First();
    Sync();
  }
  void InternalNext() override {
    if (!Left->GetEof()) Left->Next();
    if (!Right->GetEof()) Right->Next();
    Sync();
  }
  bool InternalGetEof() override { return Left->GetEof() && Right->GetEof(); }

 private:
  void Sync() {
    LeftNull = Left->GetEof();
    RightNull = Right->GetEof();
  }
};

// A select list parsed from "select <list> from t" (the expressions stay unbound).
struct TParsedSelect {
  std::unique_ptr<TVLMLexer> Lexer;
  std::unique_ptr<statement_test::TFixedOwner> Owner;
  std::unique_ptr<TVLMSQLSelect> Statement;
  const TVLMSelectListItem* Items() const { return Statement->SelectList.data(); }
  int32_t High() const { return static_cast<int32_t>(Statement->SelectList.size()) - 1; }
};
inline TParsedSelect ParseSelect(const std::string& Text) {
  TParsedSelect parsed;
  parsed.Lexer = std::make_unique<TVLMLexer>(Text, nullptr);
  parsed.Owner = std::make_unique<statement_test::TFixedOwner>();
  parsed.Lexer->GetNextCommand();
  parsed.Statement =
      VLMMakeStatement<TVLMSQLSelect>(parsed.Lexer.get(), nullptr, parsed.Owner.get());
  return parsed;
}

// The rows of an operator's stream (before materialisation) read through GetFieldValue of its
// projected columns (else its visible ones): fields joined by "|", rows by " / ".
inline std::string OperatorRows(TVLMAO& AO) {
  std::vector<int32_t> columns;
  for (int32_t i = 0; i < AO.Projection.ItemCount(); ++i) columns.push_back(AO.Projection[i]);
  if (columns.empty()) {
    for (int32_t i = 0; i < AO.FieldCount; ++i)
      if (!AO.FieldLinks[static_cast<size_t>(i)].Hidden) columns.push_back(i);
  }
  std::string text;
  for (AO.First(); !AO.GetEof(); AO.Next()) {
    if (!text.empty()) text += " / ";
    for (size_t i = 0; i < columns.size(); ++i) {
      TVLMVariant value;
      AO.GetFieldValue(value, columns[i], false, false);
      text += (i > 0 ? "|" : "") + Text(value);
    }
  }
  return text;
}

// The names of the tables of a database of the default session, in the engine's order.
inline std::vector<std::string> TablesOf(const std::string& Database) {
  TVLMAOResultTable probe;
  probe.SetDatabaseName(Database);
  probe.TableExists("");
  TStringList list;
  probe.Database()->GetTablesList(&list);
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// Every test starts the access layer and ends with the TEMP database as it found it.
class AOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VLMRegisterSQLExpressions();
    FTempBefore = TablesOf("TEMP");
  }
  void TearDown() override { EXPECT_EQ(TablesOf("TEMP"), FTempBefore); }

  TVLMMainScope FAccess;
  std::vector<std::string> FTempBefore;
};

// Tables made for one test in MEMORY (parameter false) or in a database file of the test's own
// (true, named DatabaseName), dropped at the test's end; the checker runs over the file before
// it closes.
class AOStoreTest : public AOTest, public ::testing::WithParamInterface<bool> {
 protected:
  explicit AOStoreTest(std::string DatabaseName) : FDatabaseName(std::move(DatabaseName)) {}
  void SetUp() override {
    AOTest::SetUp();
    if (!GetParam()) return;
    FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
    FDatabase->SetDatabaseName(FDatabaseName);
    FDatabase->SetDatabaseFileName(FDir.File(FDatabaseName + ".vdb"));
    FDatabase->CreateDatabase();
    FDatabase->Open();
  }
  void TearDown() override;
  std::string Store() const { return GetParam() ? FDatabaseName : "MEMORY"; }
  void Make(const std::string& Name, const std::vector<TColumnSpec>& Columns,
            const std::vector<TRow>& Rows,
            const std::vector<std::vector<std::string>>& Indexes = {}) {
    MakeOpenTable(Store(), Name, Columns, Rows, Indexes);
    FMade.push_back(Name);
  }
  void DropAll() {
    for (const std::string& name : FMade) {
      TVLMAOResultTable table;
      table.SetDatabaseName(Store());
      table.SetTableName(name);
      if (table.GetTableExists()) table.DeleteTable();
    }
    FMade.clear();
  }
  // A table operator over Table (under Alias when given).
  std::unique_ptr<TVLMAOTable> Leaf(const std::string& Table, const std::string& Alias = "") const {
    return std::make_unique<TVLMAOTable>(Store(), "", Table, Alias, !GetParam(), false, "");
  }

  const std::string FDatabaseName;
  test_support::ScratchFolder FDir{"sowbrook-ao-store"};
  TVLMDatabase* FDatabase = nullptr;
  std::vector<std::string> FMade;
};

// Join columns from (table, column) pairs.
inline TVLMFields FieldList(const std::vector<std::pair<std::string, std::string>>& Items) {
  TVLMFields fields;
  for (const auto& [table, field] : Items) {
    TVLMSelectListItem item;
    item.TableName = table;
    item.FieldName = field;
    fields.Append(item);
  }
  return fields;
}

inline const char* JoinTypeName(TVLMJoinType Type) {
  switch (Type) {
    case ajtCross: return "CROSS";
    case ajtInner: return "INNER";
    case ajtLeftOuter: return "LEFT";
    case ajtRightOuter: return "RIGHT";
    case ajtFullOuter: return "FULL";
  }
  return "";
}

// Runs the consistency checker over a database file's pages, then closes and frees it.
inline void CheckAndCloseDatabase(TVLMDatabase*& Database) {
  auto* data = dynamic_cast<TVLMDiskDatabaseData*>(Database->Handle()->GetDatabaseData());
  EXPECT_NE(data, nullptr);
  if (data != nullptr) {
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
  }
  Database->Close();
  delete Database;
  Database = nullptr;
}

inline void AOStoreTest::TearDown() {
  DropAll();
  if (FDatabase != nullptr) CheckAndCloseDatabase(FDatabase);
  AOTest::TearDown();
}

}  // namespace ao_test
