/*
 * Parses and runs INSERT. Parse reads the table, an optional password and column list, then either
 * a VALUES list of value expressions or a SELECT parsed by TVLMSQLSelect on the same lexer.
 * ExecSQL opens a table component and hands it to InsertValues or InsertSelected, depending on
 * whether Select was set. Column-count rules are checked in two places: against the column list
 * while parsing, and against the table's field count while running. The two free functions are
 * shared with UPDATE and DELETE for reading table names and building value expressions.
 */
#include "engine/sql/VLMSQLInsert.h"

#include "engine/access/VLMDataSetCopy.h"
#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/sql/VLMSQLDDL.h"
#include "engine/sql/VLMSQLSelect.h"
#include "engine/sql/VLMSQLStoreValue.h"

namespace {

constexpr int32_t kCodeInsertValuesComma = 30215;
constexpr int32_t kCodeInsertTrailingToken = 30387;
constexpr int32_t kCodeInsertColumnCount = 30391;
constexpr int32_t kCodeInsertSelectColumns = 30393;
constexpr int32_t kCodeInsertTooManyValues = 30395;
constexpr char kInsertTooManyValuesMessage[] = "%d values for table %s of %d fields";
constexpr char kInsertColumnCountMessage[] =
    "%d columns named for %d values at line %d, column %d";
constexpr char kInsertSelectColumnsMessage[] =
    "A column list cannot be used with INSERT ... SELECT at line %d, column %d";

}  // namespace

// Quoted, bracketed and reserved-word tokens always count as names. An unquoted string counts
// unless its text is one of the operators listed below: "t" is a name, "=" is not. Any other token
// type is refused.
bool VLMIsTableNameToken(const TToken& Token) {
  switch (Token.TokenType) {
    case tktQuotedString:
    case tktBracketedString:
    case tktReservedWord:
      return true;
    case tktString:
      break;
    default:
      return false;
  }
  // The lexer gives operators as unquoted strings; they are no names.
  static constexpr const char* kOperatorTexts[] = {
      "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "||"};
  for (const char* text : kOperatorTexts)
    if (Token.Text == text) return false;
  return true;
}

std::unique_ptr<TVLMSQLExpression> VLMNewStatementExpression(const TVLMSQLCommand& Statement) {
  auto expression = std::make_unique<TVLMSQLExpression>();
  expression->SessionName = Statement.OwnerSessionName();
  expression->DatabaseName = Statement.OwnerDatabaseName();
  expression->InMemory = Statement.OwnerInMemory();
  expression->Params = Statement.Lexer->GetParams();
  return expression;
}

TVLMSQLInsert::TVLMSQLInsert(TVLMLexer* Lexer, TDataSet* Dataset,
                             const TVLMSQLStatementOwner* Owner)
    : TVLMSQLCommand(Lexer, Dataset, Owner) {}

TVLMSQLInsert::~TVLMSQLInsert() = default;

// ---- Parsing -------------------------------------------------------------------------------

void TVLMSQLInsert::Parse() {
  // The current token is the INSERT that the dispatcher matched.
  if (!GetCurrentToken()) throw EVLMException(30204, ErrorGBlankSqlCommand);  // INSERT
  if (!GetNextToken()) {
    throw EVLMException(30205, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
  }
  if (!IsWord(rwINTO)) RaiseExpected(30206, "INTO", ErrorGOtherTokenExpected);

  GetNextToken();
  if (!VLMIsTableNameToken(Token)) RaiseAtToken(30207, ErrorGTableNameExpected);
  if (IsWord(rwMEMORY)) {
    InMemory = true;
    GetNextToken();
    if (!VLMIsTableNameToken(Token)) RaiseAtToken(30208, ErrorGTableNameExpected);
  }
  TableName = Token.Text;
  if (!GetNextToken()) {
    throw EVLMException(30209, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
  }

  if (IsWord(rwPASSWORD)) {
    GetNextToken(TTokenTypes{tktQuotedString}, 30210, ErrorGQuotedPasswordDataExpected);
    Password = Token.Text;
    if (!GetNextToken()) {
      throw EVLMException(30211, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
    }
  }

  // The column list is optional. ParseColumns leaves the token after its ")" current.
  if (Token.TokenType == tktLeftParenthesis) ParseColumns();

  if (IsWord(rwVALUES)) {
    ParseValues();
  } else if (IsWord(rwSELECT)) {
    if (!Columns.empty()) {
      throw EVLMException(kCodeInsertSelectColumns, kInsertSelectColumnsMessage, FColumnsLine,
                          FColumnsColumn);
    }
    // The SELECT is parsed starting at the current SELECT token. The token it stops on is copied
    // back so that anything it left over can be refused here.
    Select = VLMMakeStatement<TVLMSQLSelect>(Lexer, Dataset, Owner);
    Token = Select->Token;
    if (HaveToken()) RaiseAtToken(kCodeInsertTrailingToken, ErrorGUnexpectedToken);
  } else {
    RaiseAtToken(kCodeInsertTrailingToken, ErrorGUnexpectedToken);
  }
}

void TVLMSQLInsert::ParseColumns() {
  // The position of "(" is kept so that 30391 and 30393, raised later, point at the list.
  FColumnsLine = Token.Line;
  FColumnsColumn = Token.Column;
  for (;;) {
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
    if (!VLMIsTableNameToken(Token)) RaiseAtToken(2156, ErrorLFieldNameExpected);
    Columns.push_back(Token.Text);
    GetNextToken(TTokenTypes{tktRightParenthesis, tktComma}, 30212,
                 ErrorGRightParenthesisOrCommaExpected);
    if (Token.TokenType == tktRightParenthesis) break;
  }
  // A column list must be followed by VALUES or SELECT, so the end of the command here is an
  // error.
  if (!GetNextToken()) {
    throw EVLMException(30213, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
  }
}

void TVLMSQLInsert::ParseValues() {
  GetNextToken(TTokenTypes{tktLeftParenthesis}, 30214, ErrorGLeftParenthesisExpected);
  for (;;) {
    if (!GetNextToken()) {
      throw EVLMException(30203, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
    }
    auto value = VLMNewStatementExpression(*this);
    // The expression reads tokens from the shared lexer and stops at the first token that is not
    // part of it, normally "," or ")".
    value->ParseForValueExpression(*Lexer);
    if (value->Root() == nullptr) {
      throw EVLMException(30357, ErrorGParseParameterError, Token.Text, Token.Line, Token.Column);
    }
    Values.push_back(std::move(value));
    // The current token is where the expression stopped. That is how the "," or ")" after each
    // value is read.
    if (!GetCurrentToken()) {
      throw EVLMException(30203, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
    }
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType != tktComma) {
      RaiseAtToken(kCodeInsertValuesComma, ErrorGRightParenthesisOrCommaExpected);
    }
  }
  if (GetNextToken()) RaiseAtToken(kCodeInsertTrailingToken, ErrorGUnexpectedToken);
  // This check runs only with a column list: "(a, b) VALUES (1, 2, 3)" raises 30391 with 2 and 3.
  // Without a list the value count is checked against the table's fields when it runs.
  if (!Columns.empty() && Columns.size() != Values.size()) {
    throw EVLMException(kCodeInsertColumnCount, kInsertColumnCountMessage,
                        static_cast<int32_t>(Columns.size()), static_cast<int32_t>(Values.size()),
                        FColumnsLine, FColumnsColumn);
  }
}

// ---- Running -------------------------------------------------------------------------------

void TVLMSQLInsert::ExecSQL(TDataSet*, bool, bool, bool&) {
  // RowsAffected is cleared first, so a failed run reports 0.
  RowsAffected = 0;
  std::unique_ptr<TVLMTable> table = VLMMakeStatementTable(*this, TableName, InMemory);
  table->SetSQLOwner(Dataset);
  table->Open();
  // The table closes (an insert left open is cancelled) when it is freed, also after a failure.
  if (Select != nullptr)
    InsertSelected(*table);
  else
    InsertValues(*table);
  table->Close();
}

void TVLMSQLInsert::InsertValues(TDataSet& Table) {
  auto& table = static_cast<TVLMTable&>(Table);
  const int32_t fieldCount = table.Fields().Count();
  // With no column list, a table of 3 fields given 4 values raises 30395 before Insert. Fewer
  // values fill only the first fields.
  if (Columns.empty() && static_cast<int64_t>(Values.size()) > fieldCount) {
    throw EVLMException(kCodeInsertTooManyValues, kInsertTooManyValuesMessage,
                        static_cast<int32_t>(Values.size()), TableName, fieldCount);
  }
  table.Insert();
  try {
    for (size_t i = 0; i < Values.size(); ++i) {
      TField* field = Columns.empty() ? table.Fields()[static_cast<int32_t>(i)]
                                      : table.FieldByName(Columns[i]);
      // A null result means the value could not be given, as with an unset parameter. It raises
      // 30356 with the field's name and type, and the insert is then cancelled below.
      TVLMVariant* value = Values[i]->GetValue(true);
      if (value == nullptr) {
        const TVLMAdvFieldDef* def = table.AdvFieldDefs().Find(field->FieldName());
        throw EVLMException(30356, ErrorGParameterValueUndefined, field->FieldName(),
                            AftToStr(def != nullptr ? def->DataType : aftUnknown));
      }
      SetVLMVariantIntoField(value, field);
    }
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
  RowsAffected = 1;
}

void TVLMSQLInsert::InsertSelected(TDataSet& Table) {
  auto& table = static_cast<TVLMTable&>(Table);
  bool readOnly = true;
  // The SELECT runs materialised and read-only; its result is only read.
  Select->ExecSQL(Dataset, true, false, readOnly);
  TDataSet* source = Select->GetResultDataset();
  if (source == nullptr) throw EVLMException(11350, ErrorLInsertSelectFailed, TableName, "");
  // RowsAffected is the growth of the table: 10 records before and 13 after gives 3.
  const int64_t before = table.RecordCount();
  const std::string log = CopyDatasets(*source, table, true, tbopCopy);
  if (!log.empty()) throw EVLMException(11350, ErrorLInsertSelectFailed, TableName, log);
  RowsAffected = static_cast<int32_t>(table.RecordCount() - before);
}
