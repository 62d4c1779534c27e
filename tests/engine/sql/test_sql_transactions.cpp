// START TRANSACTION, COMMIT [NOFLUSH] and ROLLBACK run through a query component on a database
// file and on MEMORY (the consistency checker after each disk case): changes made through a table
// component on the same database are kept or undone, the database component's errors reach the
// caller unchanged, and the parse errors come with their code, text and position. Beside them,
// SetVLMVariantIntoField stores a value of each kind into the field types of a table.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "SQLStatementSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLStoreValue.h"
#include "engine/sql/VLMSQLTransaction.h"
#include "platform/Classes.h"
#include "SQLStoreTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace transaction_test {

const table_test::Store kTransactionStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
};

class SQLTransactionStatements : public statement_test::SQLStoreTest {
 protected:
  // An open table "bed" (one integer column a), made by CREATE TABLE.
  TVLMTable& Bed() {
    if (!NewTable("bed").Exists()) Run("CREATE TABLE bed (a INTEGER)");
    TVLMTable& table = NewTable("bed");
    table.Open();
    return table;
  }
  void Add(TVLMTable& table, int32_t value) {
    table.Append();
    table.FieldByName("a")->SetAsInteger(value);
    table.Post();
  }
  // The rows of "bed" as a fresh component reads them.
  std::string BedRows() { return table_test::Rows(Bed(), "a"); }
  void Reopen() {
    FTables.clear();
    FDatabase->Close();
    FDatabase->Open();
  }
};

// Transactions are kept on database files only.
class SQLTransactionOnDisk : public SQLTransactionStatements {};

TEST_P(SQLTransactionOnDisk, RollbackUndoesAndCommitKeepsTableChanges) {
  TVLMTable& table = Bed();
  Add(table, 1);

  Run("START TRANSACTION");
  EXPECT_TRUE(Database().InTransaction());
  Add(table, 2);
  Add(table, 3);
  EXPECT_EQ(BedRows(), "1 2 3");
  Run("rollback");
  EXPECT_FALSE(Database().InTransaction());
  EXPECT_EQ(BedRows(), "1");

  // The words after COMMIT other than NOFLUSH are ignored.
  Run("start transaction");
  Add(table, 4);
  Run("COMMIT WORK");
  EXPECT_FALSE(Database().InTransaction());

  // Several statements of one text.
  Run("start\n  transaction");
  Add(table, 5);
  Run("commit noflush; start transaction; rollback");
  EXPECT_FALSE(Database().InTransaction());

  Reopen();
  EXPECT_EQ(BedRows(), "1 4 5");
}

// The database component's errors, unchanged: what its own calls raise in the same state.
TEST_P(SQLTransactionStatements, DatabaseErrorsPassOnUnchanged) {
  TVLMDatabase& database = Database();
  const std::string noneToCommit = MessageOf([&] { database.Commit(true); });
  const std::string noneToRollBack = MessageOf([&] { database.Rollback(); });
  ASSERT_NE(noneToCommit, "");
  ASSERT_NE(noneToRollBack, "");
  EXPECT_EQ(MessageOf([&] { Run("COMMIT"); }), noneToCommit);
  EXPECT_EQ(MessageOf([&] { Run("COMMIT NOFLUSH"); }), noneToCommit);
  EXPECT_EQ(MessageOf([&] { Run("ROLLBACK"); }), noneToRollBack);

  if (!IsDisk()) {
    // MEMORY keeps no transactions: the database component's 10831.
    const std::string refused = MessageOf([&] { database.StartTransaction(); });
    EXPECT_NE(refused.find("10831"), std::string::npos) << refused;
    EXPECT_EQ(MessageOf([&] { Run("START TRANSACTION"); }), refused);
    EXPECT_FALSE(database.InTransaction());
    return;
  }
  Run("START TRANSACTION");
  const std::string twice = MessageOf([&] { database.StartTransaction(); });
  EXPECT_NE(twice.find("10814"), std::string::npos) << twice;
  EXPECT_EQ(MessageOf([&] { Run("START TRANSACTION"); }), twice);
  EXPECT_TRUE(database.InTransaction());
  Run("ROLLBACK");
  EXPECT_FALSE(database.InTransaction());
}

// The whole content of a BLOB or memo field, read through its stream.
std::string BlobText(TVLMTable& table, const std::string& name) {
  TField& field = *table.FieldByName(name);
  std::unique_ptr<TStream> stream = table.CreateBlobStream(field, bmRead);
  std::string text(static_cast<size_t>(stream->GetSize()), '\0');
  if (!text.empty()) stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size()));
  return text;
}

// Each field type gets its value, a NULL clears, and a nil value raises 30359; read back after
// the record is posted (and on a file after it is opened again).
TEST_P(SQLTransactionStatements, StoringValuesIntoFields) {
  Run("CREATE TABLE kinds (id INTEGER, d DATE, t TIME, dt DATETIME, ts TIMESTAMP, raw BYTES(4), "
      "b BLOB, g GRAPHIC, m MEMO, big LARGEINT, n INTEGER, s VARCHAR(5), f FLOAT)");
  TVLMTable& table = NewTable("kinds");
  table.Open();
  auto put = [&](const std::string& name, const std::unique_ptr<TVLMVariant>& value) {
    SetVLMVariantIntoField(value.get(), table.FieldByName(name));
  };
  auto make = [](auto setter) {
    auto value = std::make_unique<TVLMVariant>();
    setter(*value);
    return value;
  };
  const std::string blob("\0\x01\xff\0zero", 8);
  const auto empty = make([](TVLMVariant& v) { v.SetDataAsString(""); });
  const auto null = make([](TVLMVariant& v) { v.SetNull(bftSignedInt32); });
  const auto one = make([](TVLMVariant& v) { v.SetDataAsString("x"); });

  // Row 1: a value in every field.
  table.Append();
  put("id", make([](TVLMVariant& v) { v.SetDataAsSignedInt32(1); }));
  put("d", make([](TVLMVariant& v) { v.SetDataAsTDate(-693593); }));  // 0001-01-01
  put("t", make([](TVLMVariant& v) { v.SetDataAsTTime(0.75); }));
  put("dt", make([](TVLMVariant& v) { v.SetDataAsTDateTime(25569.5); }));
  put("ts", make([](TVLMVariant& v) { v.SetDataAsTDateTime(1.25); }));
  put("raw", make([](TVLMVariant& v) { v.SetData("\x07\0", 2, bftBytes, true); }));
  put("b", make([&](TVLMVariant& v) { v.SetData(blob.data(), 8, bftBytes, true); }));
  put("g", make([&](TVLMVariant& v) { v.SetData(blob.data(), 1, bftBytes, true); }));
  put("m", one);
  put("big", make([](TVLMVariant& v) {
        v.SetDataAsSignedInt64(std::numeric_limits<int64_t>::min());
      }));
  put("n", make([](TVLMVariant& v) { v.SetDataAsString("42"); }));
  put("s", make([](TVLMVariant& v) { v.SetDataAsString("abcde"); }));
  put("f", make([](TVLMVariant& v) { v.SetDataAsDouble(2.5); }));
  table.Post();

  // Row 2: NULL clears every field; an empty text clears a memo.
  table.Append();
  put("id", make([](TVLMVariant& v) { v.SetDataAsSignedInt32(2); }));
  for (const char* name : {"d", "t", "dt", "ts", "raw", "b", "g", "big", "n", "s", "f"}) {
    table.FieldByName(name)->SetAsString(name == std::string("raw") ? "" : "1");
    put(name, null);
  }
  put("m", empty);
  table.Post();

  // A nil value, and a value longer than a BYTES field: nothing stored.
  table.Edit();
  EXPECT_EQ(MessageOf([&] { SetVLMVariantIntoField(nullptr, table.FieldByName("n")); }),
            "Value is Null - Native error: 30359");
  EXPECT_NE(MessageOf([&] {
              put("raw", make([](TVLMVariant& v) { v.SetData("12345", 5, bftBytes, true); }));
            }).find("30360"),
            std::string::npos);
  table.Cancel();

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "posted" : "reopened");
    TVLMTable& read = pass == 0 ? table : NewTable("kinds");
    if (pass == 1) read.Open();
    read.First();
    EXPECT_EQ(read.FieldByName("d")->AsDateTime(), -693593);
    EXPECT_EQ(read.FieldByName("t")->AsDateTime(), 0.75);
    EXPECT_EQ(read.FieldByName("dt")->AsDateTime(), 25569.5);
    EXPECT_EQ(read.FieldByName("ts")->AsDateTime(), 1.25);
    uint8_t raw[4] = {9, 9, 9, 9};
    ASSERT_TRUE(read.FieldByName("raw")->GetData(raw));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 4), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(BlobText(read, "b"), blob);
    EXPECT_EQ(BlobText(read, "g"), blob.substr(0, 1));
    EXPECT_FALSE(read.FieldByName("m")->IsNull());
    EXPECT_EQ(read.FieldByName("m")->AsString(), "x");
    EXPECT_EQ(read.FieldByName("big")->AsLargeInt(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(read.FieldByName("n")->AsInteger(), 42);
    EXPECT_EQ(read.FieldByName("s")->AsString(), "abcde");
    EXPECT_EQ(read.FieldByName("f")->AsFloat(), 2.5);
    read.Next();
    EXPECT_EQ(read.FieldByName("id")->AsInteger(), 2);
    for (const char* name : {"d", "t", "dt", "ts", "raw", "b", "g", "m", "big", "n", "s", "f"})
      EXPECT_TRUE(read.FieldByName(name)->IsNull()) << name;
    read.Next();
    EXPECT_TRUE(read.Eof());
    if (pass == 0 && IsDisk()) Reopen();
    if (pass == 0 && !IsDisk()) read.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLTransactionStatements, ::testing::ValuesIn(kTransactionStores),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Stores, SQLTransactionOnDisk,
                         ::testing::Values(kTransactionStores[1]),
                         [](const auto& info) { return std::string(info.param.Name); });

// The parse errors with their codes, texts and positions (line and column of the whole text).
TEST(SQLTransactionParse, ErrorsAndNoflush) {
  TFixedOwner owner;
  struct Case {
    const char* Text;
    const char* Message;
  };
  const Case cases[] = {
      {"START", "Unexpected end of SQL command found at line 1, column 1 - Native error: 10845"},
      {"drop table x;\n  start ", "Unexpected end of SQL command found at line 2, column 3 - "
                              "Native error: 10845"},
      {"start work", "SQL token expected, but 'work' found at line 1, column 7 - Native error: "
                     "10846"},
      {"START\n 'TRANSACTION'", "SQL token expected, but 'TRANSACTION' found at line 2, column 2"
                                " - Native error: 10846"},
      {"start transaction", ""},
      {"commit anything at all", ""},
      {"rollback work", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(MessageOf([&] { VLMParseSQLText(c.Text, &owner); }), c.Message);
  }

  struct FlushCase {
    const char* Text;
    bool Flush;
  };
  const FlushCase flushes[] = {
      {"COMMIT", true}, {"commit NoFlush", false}, {"commit work", true}, {"commit flush", true}};
  for (const FlushCase& c : flushes) {
    SCOPED_TRACE(c.Text);
    TVLMLexer lexer(c.Text, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    EXPECT_EQ(VLMMakeStatement<TVLMCommit>(&lexer, nullptr, &owner)->Flush, c.Flush);
  }
}

}  // namespace transaction_test
