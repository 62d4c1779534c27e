// The statement dispatcher: which statement each command's leading words reach, its own parse
// errors with their positions, and how a script of several commands runs (order, row counts, the
// commands before a failing one, what is freed when).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SQLStatementSupport.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMEngine.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "platform/SysUtils.h"
#include "tests/support/CursorBuilder.h"

using statement_test::MessageOf;
using statement_test::TDoubleProcessor;
using statement_test::TFixedOwner;

namespace {

// Runs `text` through a double processor and returns the journal (or the error message as its
// last line).
std::vector<std::string> RunScript(const std::string& text, int64_t* rows = nullptr) {
  TFixedOwner owner;
  TDoubleProcessor processor(&owner);
  processor.PrepareStatement(text.c_str());
  try {
    // The double's statements yield no result cursor, so a successful run must return null; a
    // thrown EVLMException is appended as the last line so callers can compare journal.back().
    EXPECT_EQ(processor.OpenQuery(), nullptr);
  } catch (const EVLMException& e) {
    processor.Journal.Lines.push_back(e.Message());
  }
  // Read even after a failure, so callers see the rows of the commands that ran before the failing
  // one.
  if (rows != nullptr) *rows = processor.RowsAffected;
  // Copied while the processor is still alive, so the last command's "free" line, logged when the
  // processor is destroyed at return, never appears here; one command gives exactly two lines.
  return processor.Journal.Lines;
}

TEST(SQLDispatcher, LeadingWordsChooseTheStatement) {
  struct TCase {
    std::string Text;
    std::string Made;  // the statement's kind and the token it starts on
  };
  // The starting token shows what the dispatcher consumed: a parenthesised SELECT starts on "(",
  // CREATE UNIQUE INDEX on "unique", and both RENAME forms start on the name "t", past the
  // optional TABLE.
  const std::vector<TCase> cases = {
      {"select a from t", "SELECT select"},
      {"(select a from t) union (select a from u)", "SELECT ("},
      {"insert into t values (1)", "INSERT insert"},
      {"UPDATE t set a = 1", "UPDATE UPDATE"},
      {"delete from t", "DELETE delete"},
      {"create table t (a integer)", "CREATE TABLE table"},
      {"create unique index ix on t (a)", "CREATE INDEX unique"},
      {"create index ix on t (a)", "CREATE INDEX index"},
      {"drop table t", "DROP TABLE table"},
      {"drop index t.ix", "DROP INDEX index"},
      {"alter table t add b integer", "ALTER TABLE table"},
      {"rename table t to u", "RENAME TABLE t"},
      {"rename t to u", "RENAME TABLE t"},
      {"start transaction", "START start"},
      {"commit", "COMMIT commit"},
      {"rollback", "ROLLBACK rollback"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<std::string> journal = RunScript(c.Text);
    ASSERT_EQ(journal.size(), 2u);  // made and executed; freed with the processor
    EXPECT_EQ(journal[0], c.Made);
  }
}

TEST(SQLDispatcher, ErrorsOfTheLeadingWords) {
  // Positions are the 1-based line and column of the offending token, counted over the whole
  // script, and an early end points at the last word read, e.g. "  drop" gives column 3. Each
  // leading keyword has its own code; a known word that starts no statement (grant, where) gives
  // 30153, while an unknown word, quoted string or number gives 30154, and a stray ")" fails with
  // 30060.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"create view v",
       "Object type keyword expected, but 'view' found at line 1, column 8 - Native error: 30147"},
      {"create", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30148"},
      {"drop\n  view v",
       "Object type keyword expected, but 'view' found at line 2, column 3 - Native error: 30149"},
      {"  drop", "Unexpected end of SQL command found at line 1, column 3 - Native error: 30150"},
      {"alter index ix",
       "Object type keyword expected, but 'index' found at line 1, column 7 - Native error: 30151"},
      {"alter", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30152"},
      {"rename", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30353"},
      {"select 1;\ngrant all",
       "SQL token expected, but 'grant' found at line 2, column 1 - Native error: 30153"},
      {"where a = 1",
       "SQL token expected, but 'where' found at line 1, column 1 - Native error: 30153"},
      {"beds", "SQL token expected, but 'beds' found at line 1, column 1 - Native error: 30154"},
      {"'select'",
       "SQL token expected, but 'select' found at line 1, column 1 - Native error: 30154"},
      {"1", "SQL token expected, but '1' found at line 1, column 1 - Native error: 30154"},
      {") select", "Unexpected symbol ')' found at line 1, column 1 - Native error: 30060"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const std::vector<std::string> journal = RunScript(text);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), message);
  }
}

TEST(SQLDispatcher, CommandsSplitAtSemicolonsOutsideStringsAndComments) {
  int64_t rows = 0;
  const std::vector<std::string> journal =
      RunScript(";; insert 'a;b' 1 ;;\n -- no; command\n ; update /* ; */ 2 \"x;\" [y;]; ;", &rows);
  EXPECT_EQ(journal, (std::vector<std::string>{"INSERT insert", "exec INSERT", "free INSERT",
                                               "UPDATE update", "exec UPDATE"}));
  // The double counts the number in each command as its rows: 1 from the insert plus 2 from the
  // update.
  EXPECT_EQ(rows, 3);
}

TEST(SQLDispatcher, ScriptRunsInOrderSumsRowsAndFreesEachCommandBeforeTheNext) {
  TFixedOwner owner;
  TDoubleProcessor processor(&owner);
  // 40000 + 1 + 2000000000 + 2000000000 = 4000040001, so the running total must be kept in 64
  // bits.
  processor.PrepareStatement("delete 40000; insert 1; select 2000000000; select 2000000000");
  processor.OpenQuery();
  EXPECT_EQ(processor.RowsAffected, 4000040001);  // beyond int32
  EXPECT_EQ(
      processor.Journal.Lines,
      (std::vector<std::string>{"DELETE delete", "exec DELETE", "free DELETE", "INSERT insert",
                                "exec INSERT", "free INSERT", "SELECT select", "exec SELECT",
                                "free SELECT", "SELECT select", "exec SELECT"}));
  // Each command is freed before the next is made, so only the last SELECT is still alive.
  EXPECT_EQ(processor.Journal.Alive, 1);
  EXPECT_TRUE(processor.ReadOnly);
  // A second run starts from zero and frees the last command of the first.
  processor.PrepareStatement("commit");
  processor.OpenQuery();
  EXPECT_EQ(processor.RowsAffected, 0);
  // Index 11 is the first line after the first run's eleven, so the old SELECT is freed before the
  // commit statement is made.
  EXPECT_EQ(processor.Journal.Lines[11], "free SELECT");
  EXPECT_EQ(processor.Journal.Alive, 1);
}

TEST(SQLDispatcher, FailingCommandLeavesTheOnesBeforeItExecuted) {
  // Execution fails in command 3: commands 1 and 2 ran, 4 never starts; the failed statement
  // stays current until the processor goes.
  {
    TFixedOwner owner;
    TDoubleProcessor processor(&owner);
    processor.PrepareStatement("insert 1; insert 2; insert FAIL 4; insert 8");
    EXPECT_EQ(MessageOf([&] { processor.OpenQuery(); }), "execution failed - Native error: 99998");
    // 1 + 2 from the executed commands; the failing third adds nothing and the fourth is never
    // made.
    EXPECT_EQ(processor.RowsAffected, 3);
    EXPECT_NE(processor.CurrentCommand(), nullptr);
    EXPECT_EQ(processor.Journal.Alive, 1);
    EXPECT_EQ(processor.Journal.Lines.back(), "exec INSERT");
    // Two commands of three lines each, plus the third's "made" and "exec" lines with no "free",
    // gives 8.
    EXPECT_EQ(processor.Journal.Lines.size(), 8u);
  }
  // Parsing fails in command 2: the statement is gone with its construction, nothing of it ran.
  {
    TFixedOwner owner;
    TDoubleProcessor processor(&owner);
    processor.PrepareStatement("insert 5; update 6 PARSEFAIL; delete 7");
    EXPECT_EQ(MessageOf([&] { processor.OpenQuery(); }), "parse failed - Native error: 99999");
    // Only the first insert counted; the update was freed with no "exec" line and "delete 7" was
    // never made.
    EXPECT_EQ(processor.RowsAffected, 5);
    EXPECT_EQ(processor.CurrentCommand(), nullptr);
    EXPECT_EQ(processor.Journal.Alive, 0);
    EXPECT_EQ(processor.Journal.Lines,
              (std::vector<std::string>{"INSERT insert", "exec INSERT", "free INSERT",
                                        "UPDATE update", "free UPDATE"}));
  }
  // A dispatch error in command 2 likewise.
  int64_t rows = 0;
  // Column 16 counts from the start of the script line, not of the second command: "insert 5; "
  // takes 10 columns and "drop " 5 more.
  const std::vector<std::string> journal = RunScript("insert 5; drop 1", &rows);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(journal.back(),
            "Object type keyword expected, but '1' found at line 1, column 16 - Native error: "
            "30149");
}

TEST(SQLDispatcher, ParametersComeFromTheOneListForEveryCommand) {
  TFixedOwner owner;
  TDoubleProcessor processor(&owner);
  // A single parameter named "n" serves every command of the script.
  TVLMSQLParam* p = processor.Params().AddCreated();
  p->Name = "n";
  processor.PrepareStatement("insert :n; insert :N");
  processor.OpenQuery();
  // Both :n and :N resolved to it, so names match regardless of case; five lines are two made and
  // exec pairs plus the first command's free.
  EXPECT_EQ(processor.Journal.Lines.size(), 5u);
  processor.PrepareStatement("insert :missing");
  // A name not in the list fails with native error 30358.
  EXPECT_NE(MessageOf([&] { processor.OpenQuery(); }).find("30358"), std::string::npos);
}

TEST(SQLDispatcher, ParsingAloneRunsNothing) {
  TFixedOwner owner;
  TVLMLocalSQLProcessor processor(nullptr, &owner);
  processor.PrepareStatement("insert into t values (1); update t set a = 2; delete from t; commit");
  // ParseStatements builds and checks the commands without executing any: no current command
  // remains and no rows are counted.
  processor.ParseStatements();
  EXPECT_EQ(processor.CurrentCommand(), nullptr);
  EXPECT_EQ(processor.RowsAffected, 0);
  // VLMParseSQLText only parses a script against an owner, raising the same dispatch errors as a
  // run.
  EXPECT_NO_THROW(VLMParseSQLText("drop table t; rename t to u; start transaction", &owner));
  // A trailing semicolon followed by whitespace must raise nothing.
  EXPECT_EQ(MessageOf([&] { VLMParseSQLText("commit; ", &owner); }), "");
  EXPECT_EQ(MessageOf([&] { VLMParseSQLText("create", &owner); }),
            "Unexpected end of SQL command found at line 1, column 1 - Native error: 30148");
}

TEST(SQLDispatcher, CheckedAdvanceOfTheStatementBase) {
  TVLMLexer lexer("select a ,\n b", nullptr);
  // The lexer must be positioned on a command before a statement is built on it; the constructor
  // leaves the statement on the first token.
  ASSERT_TRUE(lexer.GetNextCommand());
  TVLMSQLCommand command(&lexer, nullptr, nullptr);
  EXPECT_EQ(command.Token.Text, "select");
  // GetNextToken advances, then checks the new token's kind against the set; a mismatch raises the
  // given code and message.
  command.GetNextToken({tktString}, 1, ErrorGTableNameExpected);
  EXPECT_EQ(command.Token.Text, "a");
  // The failed check still advanced onto ",": "select a " covers columns 1 to 9, so "," is at
  // column 10.
  EXPECT_EQ(MessageOf([&] { command.GetNextToken({tktString}, 30999, ErrorGTableNameExpected); }),
            "Table name expected, but ',' found at line 1, column 10 - Native error: 30999");
  command.GetNextToken({}, 30999, ErrorGTableNameExpected);  // no kinds: anything goes
  EXPECT_EQ(command.Token.Line, 2);
  // Running out of tokens raises the fixed end-of-command code 30161 instead of the caller's code,
  // positioned at the last token "b".
  EXPECT_EQ(MessageOf([&] { command.GetNextToken({tktString}, 30999, ErrorGTableNameExpected); }),
            "Unexpected end of SQL command found at line 2, column 2 - Native error: 30161");
  command.GetNextToken({tktString}, -1, ErrorGTableNameExpected);  // -1: unchecked
  // Without arguments it only reports, by returning false, that no token is left.
  EXPECT_FALSE(command.GetNextToken());
}

}  // namespace

namespace {

// A statement whose result is a real cursor over a MEMORY table, left after its last record by
// its execution.
class TCursorStatement : public TVLMSQLCommand {
 public:
  // The session is kept only to build the result table at execution.
  TCursorStatement(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner,
                   TVLMLocalSession* Session)
      : TVLMSQLCommand(Lexer, Dataset, Owner), FSession(Session) {}
  // Consumes every remaining token, so any text after the leading word parses.
  void Parse() override {
    while (GetNextToken()) {
    }
  }
  // Builds a MEMORY table RESULT with one integer field and moves its cursor to the end, so the
  // processor must reposition it.
  void ExecSQL(TDataSet*, bool, bool, bool&) override {
    FCursor = test_support::CursorBuilder(*FSession)
                  .Engine(TVLMEngineKind::Memory)
                  .Table("RESULT")
                  .Field("ID", aftInteger)
                  .Create();
    (*FCursor)->InternalLast();
  }
  // Null until ExecSQL has run; the cursor is owned through FCursor, so it lives only as long as
  // this statement.
  TVLMCursor* GetResultCursor() override { return FCursor ? &**FCursor : nullptr; }

 private:
  TVLMLocalSession* FSession;
  std::unique_ptr<test_support::BuiltCursor> FCursor;
};

// A statement without a result.
class TPlainStatement : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  // Does nothing, so the commit it stands for yields no result cursor.
  void ExecSQL(TDataSet*, bool, bool, bool&) override {}
};

class TCursorProcessor : public TVLMLocalSQLProcessor {
 public:
  explicit TCursorProcessor(TVLMLocalSession* Session)
      : TVLMLocalSQLProcessor(nullptr, nullptr), FSession(Session) {}

 protected:
  // The dispatcher calls these factories for a leading SELECT or COMMIT; overriding them puts the
  // test statements into the script.
  TCommand AddSelectQuery(TVLMLexer* Lexer) override {
    return VLMMakeStatement<TCursorStatement>(Lexer, nullptr, nullptr, FSession);
  }
  TCommand AddCommitQuery(TVLMLexer* Lexer) override {
    return VLMMakeStatement<TPlainStatement>(Lexer, nullptr, nullptr);
  }

 private:
  TVLMLocalSession* FSession;
};

TEST(SQLDispatcher, ResultCursorIsTheLastCommandsPositionedAtTheStart) {
  TVLMEngineScope engine;
  TVLMLocalSession session;
  session.DatabaseName = kVLMMemoryDatabaseName;
  session.SetConnected(true);
  TCursorProcessor processor(&session);
  processor.PrepareStatement("select 1; select 2");
  // OpenQuery returns the result of the last command only, the one left current after the script.
  TVLMCursor* result = processor.OpenQuery();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result, processor.CurrentCommand()->GetResultCursor());
  // ExecSQL left the cursor at its end, so BOF true and EOF false show the processor moved it to
  // the start.
  EXPECT_TRUE(result->FBOF);
  EXPECT_FALSE(result->FEOF);
  // A script ending in a command without a result returns nil; the cursor went with its command.
  processor.PrepareStatement("select 3; commit");
  // Null because the last command, COMMIT, is a TPlainStatement with no result cursor.
  EXPECT_EQ(processor.OpenQuery(), nullptr);
}

}  // namespace
