// START TRANSACTION, COMMIT [NOFLUSH] and ROLLBACK run through a query component on a database
// file and on MEMORY (the consistency checker after each disk case): changes made through a table
// component on the same database are kept or undone, the database component's errors reach the
// caller unchanged, and the parse errors come with their code, text and position.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SQLStatementSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMLexer.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLTransaction.h"
#include "tests/engine/access/TableTestSupport.h"

using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace transaction_test {

const table_test::Store kTransactionStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
};

class SQLTransactionStatements : public table_test::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    VLMRegisterSQLProcessor();
    Database();
  }
  void TearDown() override {
    TableTest::TearDown();
    VLMSetSQLProcessorFactory(nullptr);
  }

  void Run(const std::string& text) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    query.SQL().SetText(text);
    query.ExecSQL();
  }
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
