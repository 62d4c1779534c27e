// Helpers of the statement tests: a fixed statement owner, a processor whose statements are
// doubles that record what ran, and the message of a text that does not parse.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLSelect.h"

namespace statement_test {

// The owner's settings, fixed.
class TFixedOwner : public TVLMSQLStatementOwner {
 public:
  std::string GetDatabaseName() const override { return DatabaseName; }
  std::string GetSessionName() const override { return SessionName; }
  bool GetInMemory() const override { return InMemory; }
  bool GetRequestLive() const override { return RequestLive; }

  std::string DatabaseName = "GARDEN";
  std::string SessionName = "Default";
  bool InMemory = false;
  bool RequestLive = false;
};

// What the double statements did, in order: "<Kind> <first token of the statement>" when made,
// "exec <Kind>" when executed, "free <Kind>" when destroyed.
struct TJournal {
  std::vector<std::string> Lines;
  int32_t Alive = 0;
};

// A statement double: takes the tokens of its command up to the end, counts as RowsAffected the
// sum of the integers among them, fails its parse on a word PARSEFAIL and its execution on a
// word FAIL. It holds a heap block as its "result", so that a statement left behind shows as a
// leak.
class TDoubleStatement : public TVLMSQLCommand {
 public:
  TDoubleStatement(TVLMLexer* Lexer, TDataSet* Dataset, const TVLMSQLStatementOwner* Owner,
                   std::string Kind, std::shared_ptr<TJournal> Journal)
      : TVLMSQLCommand(Lexer, Dataset, Owner), FKind(std::move(Kind)), FJournal(Journal) {
    FJournal->Lines.push_back(FKind + " " + Token.Text);
    ++FJournal->Alive;
  }
  ~TDoubleStatement() override {
    FJournal->Lines.push_back("free " + FKind);
    --FJournal->Alive;
  }
  void Parse() override {
    do {
      if (Token.TokenType == tktInt) FRows += std::stoi(Token.Text);
      if (Token.Text == "FAIL") FFail = true;
      if (Token.Text == "PARSEFAIL") throw EVLMException(99999, "parse failed");
    } while (GetNextToken());
  }
  void ExecSQL(TDataSet*, bool Materialize, bool, bool& ReadOnly) override {
    EXPECT_TRUE(Materialize);
    FJournal->Lines.push_back("exec " + FKind);
    if (FFail) throw EVLMException(99998, "execution failed");
    FResult = std::make_unique<std::vector<char>>(64);
    ReadOnly = true;
    RowsAffected = FRows;
  }

 private:
  std::string FKind;
  std::shared_ptr<TJournal> FJournal;  // shared: the processor's base frees the last statement
  int32_t FRows = 0;
  bool FFail = false;
  std::unique_ptr<std::vector<char>> FResult;
};

// A processor whose every factory makes a double of its kind.
class TDoubleProcessor : public TVLMLocalSQLProcessor {
 public:
  explicit TDoubleProcessor(const TVLMSQLStatementOwner* Owner)
      : TVLMLocalSQLProcessor(nullptr, Owner) {}
  std::shared_ptr<TJournal> JournalOwner = std::make_shared<TJournal>();
  TJournal& Journal = *JournalOwner;

 protected:
  TCommand Make(TVLMLexer* Lexer, const char* Kind) {
    return VLMMakeStatement<TDoubleStatement>(Lexer, nullptr, StatementOwner(), Kind, JournalOwner);
  }
  TCommand AddSelectQuery(TVLMLexer* L) override { return Make(L, "SELECT"); }
  TCommand AddInsertQuery(TVLMLexer* L) override { return Make(L, "INSERT"); }
  TCommand AddUpdateQuery(TVLMLexer* L) override { return Make(L, "UPDATE"); }
  TCommand AddDeleteQuery(TVLMLexer* L) override { return Make(L, "DELETE"); }
  TCommand AddCreateTableQuery(TVLMLexer* L) override { return Make(L, "CREATE TABLE"); }
  TCommand AddDropTableQuery(TVLMLexer* L) override { return Make(L, "DROP TABLE"); }
  TCommand AddAlterTableQuery(TVLMLexer* L) override { return Make(L, "ALTER TABLE"); }
  TCommand AddRenameTableQuery(TVLMLexer* L) override { return Make(L, "RENAME TABLE"); }
  TCommand AddCreateIndex(TVLMLexer* L) override { return Make(L, "CREATE INDEX"); }
  TCommand AddDropIndexQuery(TVLMLexer* L) override { return Make(L, "DROP INDEX"); }
  TCommand AddStartTransactionQuery(TVLMLexer* L) override { return Make(L, "START"); }
  TCommand AddCommitQuery(TVLMLexer* L) override { return Make(L, "COMMIT"); }
  TCommand AddRollbackQuery(TVLMLexer* L) override { return Make(L, "ROLLBACK"); }
};

// The message of what `action` raises ("" when it raises nothing).
template <class F>
std::string MessageOf(F&& action) {
  try {
    action();
  } catch (const EVLMException& e) {
    return e.Message();
  }
  return "";
}

}  // namespace statement_test
