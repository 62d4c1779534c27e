// SQL scripts over arbitrary bytes, in two steps.
//
// Parsing: the statement dispatcher's parse-only step: every command of the input is lexed,
// dispatched by its leading words and parsed by its statement class, and nothing is executed.
// The parameter list holds "p" (an integer) and "s" (a text).
//
// Execution: an input that parses runs again through a query component over a fresh MEMORY
// database (the tables T, U, BED, CROP, A and B of three rows each, NULLs among them, made anew for
// every input and dropped after it), so that the plans of odd statements run. SELECT, INSERT,
// UPDATE and DELETE execute; every other statement is parsed and then passed over. A SELECT may
// read at most three tables (its FROM tree, also in a sub-query, and with set operators the FROM
// trees of all its SELECTs together; more raises an error of this target's own), and so may the
// row selection of an UPDATE or DELETE and the SELECT of an INSERT. After an INSERT no table may
// hold more than nine rows (more raises an error of this target's own, which ends the script), so
// that no cross join grows beyond 729 rows; at most 100 rows of the result are read. After each
// input TEMP holds no table (no temporary result outlives its statement).
//
// Each input either runs whole or raises the engine's error (EVLMException) with a code and a
// message, or a component-state error (EDatabaseError), or the abstract error of a part not
// built yet (EAbstractError); any other exception, a crash, a hang, a
// stack overflow or a huge allocation is a failure. Seeds: every statement of the application
// and of the tests, collected by tools/collect-sql-corpus.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"
#include "engine/sql/VLMSQLInsert.h"
#include "engine/sql/VLMSQLModify.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "engine/sql/VLMSQLSelect.h"
#include "engine/sql/VLMSQLUnion.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr int32_t kCodeTooManyTables = 99990;
constexpr int32_t kCodeTooManyTableRows = 99991;
constexpr int32_t kMaxTables = 3;
constexpr int32_t kMaxRows = 100;
constexpr int32_t kMaxTableRows = 9;

int32_t CountTables(const TVLMTableReference& Ref) {
  if (!Ref.IsJoin) return 1;
  return (Ref.Left ? CountTables(*Ref.Left) : 0) + (Ref.Right ? CountTables(*Ref.Right) : 0);
}

// The tables of every SELECT of a query expression.
int32_t CountTables(const TVLMQueryExprNode& Node) {
  int32_t tables = 0;
  if (Node.Select != nullptr)
    for (const auto& ref : Node.Select->TableReferences) tables += CountTables(*ref);
  if (Node.Left != nullptr) tables += CountTables(*Node.Left);
  if (Node.Right != nullptr) tables += CountTables(*Node.Right);
  return tables;
}

int32_t CountTables(const TVLMSQLSelect* Select) {
  int32_t tables = 0;
  if (Select != nullptr)
    for (const auto& ref : Select->TableReferences) tables += CountTables(*ref);
  return tables;
}

void CheckTableCount(int32_t Tables) {
  if (Tables > kMaxTables) throw EVLMException(kCodeTooManyTables, "Too many tables");
}

std::vector<std::string> Tables(const char* Database);

// A parsed INSERT that runs as it is; afterwards a table of more than kMaxTableRows rows raises
// this target's own error.
class TCappedInsert : public TVLMSQLCommand {
 public:
  TCappedInsert(std::unique_ptr<TVLMSQLCommand> Inner, TVLMLexer* Lexer, TDataSet* Dataset,
                const TVLMSQLStatementOwner* Owner)
      : TVLMSQLCommand(Lexer, Dataset, Owner), FInner(std::move(Inner)) {}
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override {
    FInner->ExecSQL(Dataset, Materialize, RequestLive, ReadOnly);
    RowsAffected = FInner->RowsAffected;
    for (const std::string& name : Tables("MEMORY")) {
      TVLMTable table(nullptr);
      table.SetDatabaseName("MEMORY");
      table.SetTableName(name);
      table.Open();
      if (table.RecordCount() > kMaxTableRows)
        throw EVLMException(kCodeTooManyTableRows, "Too many rows");
    }
  }

 private:
  std::unique_ptr<TVLMSQLCommand> FInner;
};

// A statement parsed and then passed over: no result, nothing changed.
class TPassedOver : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  void ExecSQL(TDataSet*, bool, bool, bool& ReadOnly) override { ReadOnly = true; }
};

// The SQL processor with SELECTs capped at three tables and every other statement passed over.
class TCappedProcessor : public TVLMQuerySQLProcessor {
 public:
  explicit TCappedProcessor(TVLMQuery& Query)
      : TVLMQuerySQLProcessor(Query) {}

 protected:
  TCommand AddSelectQuery(TVLMLexer* Lexer) override {
    TCommand command = TVLMLocalSQLProcessor::AddSelectQuery(Lexer);
    int32_t tables = 0;
    if (auto* select = dynamic_cast<TVLMSQLSelect*>(command.get())) {
      for (const auto& ref : select->TableReferences) tables += CountTables(*ref);
    } else if (auto* expression = dynamic_cast<TVLMSQLUnion*>(command.get())) {
      // A set operation reads the tables of all its SELECTs.
      tables = CountTables(*expression->Root);
    }
    CheckTableCount(tables);
    return command;
  }
  TCommand PassOver(TCommand Parsed, TVLMLexer* Lexer) {
    Parsed.reset();
    return std::make_unique<TPassedOver>(Lexer, GetDataset(), StatementOwner());
  }
  TCommand AddInsertQuery(TVLMLexer* L) override {
    TCommand command = TVLMLocalSQLProcessor::AddInsertQuery(L);
    if (auto* insert = dynamic_cast<TVLMSQLInsert*>(command.get()))
      CheckTableCount(CountTables(insert->Select.get()));
    return std::make_unique<TCappedInsert>(std::move(command), L, GetDataset(),
                                           StatementOwner());
  }
  TCommand AddUpdateQuery(TVLMLexer* L) override {
    TCommand command = TVLMLocalSQLProcessor::AddUpdateQuery(L);
    if (auto* update = dynamic_cast<TVLMSQLUpdate*>(command.get()))
      CheckTableCount(CountTables(update->Select.get()));
    return command;
  }
  TCommand AddDeleteQuery(TVLMLexer* L) override {
    TCommand command = TVLMLocalSQLProcessor::AddDeleteQuery(L);
    if (auto* statement = dynamic_cast<TVLMSQLDelete*>(command.get()))
      CheckTableCount(CountTables(statement->Select.get()));
    return command;
  }
  TCommand AddCreateTableQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddCreateTableQuery(L), L);
  }
  TCommand AddDropTableQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddDropTableQuery(L), L);
  }
  TCommand AddAlterTableQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddAlterTableQuery(L), L);
  }
  TCommand AddRenameTableQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddRenameTableQuery(L), L);
  }
  TCommand AddCreateIndex(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddCreateIndex(L), L);
  }
  TCommand AddDropIndexQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddDropIndexQuery(L), L);
  }
  TCommand AddStartTransactionQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddStartTransactionQuery(L), L);
  }
  TCommand AddCommitQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddCommitQuery(L), L);
  }
  TCommand AddRollbackQuery(TVLMLexer* L) override {
    return PassOver(TVLMLocalSQLProcessor::AddRollbackQuery(L), L);
  }
};

std::unique_ptr<TVLMSQLProcessor> NewCappedProcessor(TVLMQuery& Query) {
  return std::make_unique<TCappedProcessor>(Query);
}

struct TColumn {
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size;
};

void MakeTable(const char* Name, std::initializer_list<TColumn> Columns,
               std::initializer_list<std::initializer_list<const char*>> Rows,
               const char* IndexFields) {
  TVLMAOResultTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName(Name);
  for (const TColumn& c : Columns) table.AddFieldDef(c.Name, c.Type, c.Size);
  if (IndexFields != nullptr) table.AddIndexDef(std::string(Name) + "_IX", IndexFields, "", "");
  table.CreateTable();
  table.Open();
  for (const auto& row : Rows) {
    table.Insert();
    int32_t i = 0;
    for (const char* value : row) {
      if (value != nullptr) {
        TVLMVariant v;
        v.SetDataAsString(value);
        table.SetFieldValue(v, i, false);
      }
      ++i;
    }
    table.Post();
  }
}

std::vector<std::string> Tables(const char* Database) {
  TVLMAOResultTable probe;
  probe.SetDatabaseName(Database);
  probe.TableExists("");
  TStringList list;
  probe.Database()->GetTablesList(&list);
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

void MakeTables() {
  MakeTable("T",
            {{"A", aftInteger, 0}, {"B", aftInteger, 0}, {"C", aftString, 8}, {"K", aftInteger, 0}},
            {{"1", "2", "x", "1"}, {"2", nullptr, "y;z", "2"}, {nullptr, "3", nullptr, "2"}}, "A");
  MakeTable("U", {{"A", aftInteger, 0}, {"B", aftInteger, 0}, {"K", aftInteger, 0}},
            {{"1", "1", "1"}, {"3", "2", nullptr}, {"2", "2", "2"}}, nullptr);
  MakeTable("BED", {{"K", aftInteger, 0}, {"NAME", aftString, 12}, {"ROW_NO", aftInteger, 0}},
            {{"3", "east", "1"}, {"1", "north", nullptr}, {"2", nullptr, "1"}}, "K");
  MakeTable("CROP", {{"G", aftString, 4}, {"I", aftInteger, 0}, {"S", aftString, 8}},
            {{"a", "1", "pea"}, {"a", nullptr, "bean"}, {"b", "3", nullptr}}, nullptr);
  MakeTable("A", {{"K", aftInteger, 0}, {"F", aftInteger, 0}, {"NAME", aftString, 10}},
            {{"1", "1", "pea"}, {"2", "2", "bean"}, {nullptr, "1", "leek"}}, "K");
  MakeTable("B", {{"K", aftInteger, 0}, {"F", aftInteger, 0}, {"V", aftInteger, 0}},
            {{"1", "1", "10"}, {"2", nullptr, "20"}, {"4", "1", "40"}}, nullptr);
}

void DropTables() {
  for (const std::string& name : Tables("MEMORY")) {
    TVLMAOResultTable table;
    table.SetDatabaseName("MEMORY");
    table.SetTableName(name);
    table.DeleteTable();
  }
}

bool Parses(const std::string& Text) {
  TVLMLocalSQLProcessor processor(nullptr, nullptr);
  TVLMSQLParam* p = processor.Params().AddCreated();
  p->Name = "p";
  p->SetDataAsSignedInt32(7);
  TVLMSQLParam* s = processor.Params().AddCreated();
  s->Name = "s";
  s->SetDataAsString("bed");
  processor.PrepareStatement(Text.c_str());
  bool parsed = true;
  try {
    processor.ParseStatements();
  } catch (const EVLMException& e) {
    Check(e.NativeError != 0 && !e.Message().empty());
    parsed = false;
  }
  Check(processor.CurrentCommand() == nullptr);
  return parsed;
}

void Execute(const std::string& Text) {
  static TVLMMainScope access;
  VLMRegisterSQLExpressions();
  VLMSetSQLProcessorFactory(&NewCappedProcessor);
  MakeTables();
  try {
    TVLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SQL().SetText(Text);
    query.Open();
    for (int32_t row = 0; row < kMaxRows && !query.Eof(); ++row) {
      for (int32_t i = 0; i < query.Fields().Count(); ++i) (void)query.Fields()[i]->AsString();
      query.Next();
    }
    query.Close();
  } catch (const EVLMException& e) {
    Check(e.NativeError != 0 && !e.Message().empty());
  } catch (const EDatabaseError& e) {
    Check(!e.Message().empty());
  } catch (const EAbstractError&) {
    // A part not built yet (a node or statement class whose slot is still abstract).
  }
  Check(Tables("TEMP").empty());
  DropTables();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // longer scripts only repeat what shorter ones reach
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '\0') c = ' ';  // the processor takes a zero-terminated text
  if (Parses(text)) Execute(text);
  return 0;
}
