/*
 * Parses and runs UPDATE and DELETE by rewriting their tokens into a "select * from table ..."
 * command that keeps the original WHERE, which TVLMSQLSelect then parses. At run time that SELECT
 * is executed live, so its result is the stored table itself, restricted to the matching rows.
 * Changes are then made either in bulk or row by row. Bulk is chosen when the database has no
 * update or delete events and, for UPDATE, when every value is constant and no BLOB field is set.
 * TIRWLock holds the table's intent-read-write lock during the changes. TFreeSelection frees the
 * SELECT, and with it the table, when ExecSQL ends, so each statement runs once.
 */
#include "engine/sql/VLMSQLModify.h"

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/sql/VLMSQLInsert.h"
#include "engine/sql/VLMSQLSelect.h"
#include "engine/sql/VLMSQLStoreValue.h"

namespace {

constexpr int32_t kCodeModifyTrailingToken = 30387;
constexpr int32_t kCodeModifyCopiedResult = 30225;
constexpr char kModifyCopiedResultMessage[] =
    "Cannot change the rows of a query result that is not a single stored table (a join, "
    "grouping, DISTINCT or an order without an index copies the rows)";

// The made-up tokens take the line and column of a real token, so errors raised by the SELECT
// parser point into the user's text.
TToken SyntheticToken(TTokenType Type, TReservedWord Word, const char* Text, const TToken& At) {
  TToken token;
  token.TokenType = Type;
  token.ReservedWord = Word;
  token.Text = Text;
  token.Line = At.Line;
  token.Column = At.Column;
  return token;
}

// Parses the rewritten command from its first token as the statement's row selection; a token
// the SELECT leaves (a set operator) is refused.
std::unique_ptr<TVLMSQLSelect> ParseRowSelection(TVLMSQLCommand& Statement) {
  TToken first;
  // The lexer is rewound to the first token of the rewritten list before the SELECT parses it.
  Statement.Lexer->SetCurrentTokenNo(0, first);
  auto select =
      VLMMakeStatement<TVLMSQLSelect>(Statement.Lexer, Statement.Dataset, Statement.Owner);
  const TToken& left = select->Token;
  // tktNone means the SELECT used every token. Anything left, such as a set operator, raises
  // 30387.
  if (left.TokenType != tktNone) {
    throw EVLMException(kCodeModifyTrailingToken, ErrorGUnexpectedToken, left.Text, left.Line,
                        left.Column);
  }
  return select;
}

// Runs the row selection with a live result: the stored table itself, restricted to the rows
// of the condition. Anything else (the rows were copied) raises 30225.
TVLMTable& LiveTable(TVLMSQLSelect& Select, TDataSet* Dataset) {
  bool readOnly = true;
  Select.ExecSQL(Dataset, true, true, readOnly);
  auto* table = dynamic_cast<TVLMTable*>(Select.GetResultDataset());
  // A result that is read-only, is not a TVLMTable or has no cursor handle is a copy of the rows.
  // Changing it would not reach the stored table, so it raises 30225.
  if (readOnly || table == nullptr || table->Handle() == nullptr) {
    throw EVLMException(kCodeModifyCopiedResult, kModifyCopiedResultMessage);
  }
  return *table;
}

// Holds the table's intent-read-write lock until Release, or until it goes after a failure.
class TIRWLock {
 public:
  TIRWLock(TVLMCursor& Cursor, int32_t LockCode, int32_t UnlockCode)
      : FCursor(Cursor), FUnlockCode(UnlockCode) {
    FCursor.LockTableIRW(LockCode);
  }
  // Gives the lock back; a failure raises the unlock code.
  void Release() {
    // FHeld is cleared before the unlock call, so a failed unlock is not tried a second time by
    // the destructor.
    FHeld = false;
    FCursor.UnlockTableIRW(FUnlockCode);
  }
  ~TIRWLock() {
    if (!FHeld) return;
    try {
      FCursor.UnlockTableIRW(FUnlockCode);
    } catch (...) {
      // The statement's own error stands; a lock that cannot be given back goes with the
      // cursor when the table closes.
    }
  }
  TIRWLock(const TIRWLock&) = delete;
  TIRWLock& operator=(const TIRWLock&) = delete;

 private:
  TVLMCursor& FCursor;
  int32_t FUnlockCode;
  bool FHeld = true;
};

// Frees the row selection (and with it the table) when the run ends, however it ends.
struct TFreeSelection {
  std::unique_ptr<TVLMSQLSelect>& Select;
  // freeSelection is built before the lock in ExecSQL, so it is destroyed after it: the lock is
  // given back before the table is freed.
  ~TFreeSelection() { Select.reset(); }
};

}  // namespace

// ---- UPDATE --------------------------------------------------------------------------------

TVLMSQLUpdate::TVLMSQLUpdate(TVLMLexer* Lexer, TDataSet* Dataset,
                             const TVLMSQLStatementOwner* Owner)
    : TVLMSQLCommand(Lexer, Dataset, Owner) {}

TVLMSQLUpdate::~TVLMSQLUpdate() = default;

void TVLMSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EVLMException(30216, ErrorGBlankSqlCommand);  // UPDATE
  // The UPDATE and table tokens are kept to place the synthetic tokens of the rewrite.
  const TToken updateToken = Token;
  GetNextToken();
  if (!VLMIsTableNameToken(Token)) RaiseAtToken(30217, ErrorGTableNameExpected);
  if (IsWord(rwMEMORY)) {
    InMemory = true;
    GetNextToken();
    if (!VLMIsTableNameToken(Token)) RaiseAtToken(30218, ErrorGTableNameExpected);
  }
  TableName = Token.Text;
  const TToken tableToken = Token;
  GetNextToken();
  if (IsWord(rwPASSWORD)) {
    GetNextToken(TTokenTypes{tktQuotedString}, 30219, ErrorGQuotedPasswordDataExpected);
    Password = Token.Text;
    GetNextToken();
  }
  if (!IsWord(rwSET)) RaiseExpected(30220, "SET", ErrorGOtherTokenExpected);

  for (;;) {
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
    Columns.push_back(Token.Text);
    GetNextToken();
    // The lexer gives "=" as an unquoted string, so both the type and the text are checked.
    if (Token.TokenType != tktString || Token.Text != "=") {
      RaiseExpected(30221, "=", ErrorGOtherTokenExpected);
    }
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
    auto value = VLMNewStatementExpression(*this);
    value->ParseForValueExpression(*Lexer);
    if (value->Root() == nullptr) {
      throw EVLMException(30357, ErrorGParseParameterError, Token.Text, Token.Line, Token.Column);
    }
    Values.push_back(std::move(value));
    GetCurrentToken();
    // The assignment list ends at the end of the command or at WHERE.
    if (!HaveToken() || IsWord(rwWHERE)) break;
    if (Token.TokenType != tktComma) RaiseExpected(30222, ",", ErrorGOtherTokenExpected);
    // A "," that is the last token raises 30223 at its position.
    if (Lexer->GetCurrentTokenNo() + 1 >= Lexer->GetTokenCount()) {
      throw EVLMException(30223, ErrorGUnexpectedEndOfCommand, Token.Line, Token.Column);
    }
  }

  // "select * from [MEMORY] table" in place of the tokens before WHERE.
  std::vector<TToken>& tokens = Lexer->Tokens();
  const auto where = tokens.begin() + Lexer->GetCurrentTokenNo();
  for (auto token = tokens.begin(); token != where; ++token) token->ParamValue.reset();
  // "UPDATE MEMORY t SET a = 1 WHERE b > 2" becomes "select * from MEMORY t WHERE b > 2". The SET
  // part was already parsed into Columns and Values.
  std::vector<TToken> head{
      SyntheticToken(tktReservedWord, rwSELECT, "select", updateToken),
      SyntheticToken(tktString, rwNone, "*", updateToken),
      SyntheticToken(tktReservedWord, rwFROM, "from", tableToken)};
  if (InMemory) head.push_back(SyntheticToken(tktReservedWord, rwMEMORY, "MEMORY", tableToken));
  head.push_back(tableToken);
  tokens.erase(tokens.begin(), where);
  tokens.insert(tokens.begin(), head.begin(), head.end());
  Select = ParseRowSelection(*this);
}

void TVLMSQLUpdate::ExecSQL(TDataSet*, bool, bool, bool&) {
  RowsAffected = 0;
  TFreeSelection freeSelection{Select};
  if (Select == nullptr) return;  // a statement runs once
  TVLMTable& table = LiveTable(*Select, Dataset);
  // The lock is taken on the live table's cursor once the restricted table exists. It is released
  // at the end, or in the destructor after a failure.
  TIRWLock lock(*table.Handle(), 10677, 10678);
  table.SetSQLOwner(Dataset);

  bool constant = true;
  bool blobTarget = false;
  // Each column must exist both as an advanced field definition and as a field, or 11590 is
  // raised. Each value is bound to the table's cursor so that field references read from it.
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TVLMAdvFieldDef* def = table.AdvFieldDefs().Find(Columns[i]);
    if (def == nullptr || table.FindField(Columns[i]) == nullptr) {
      throw EVLMException(11590, ErrorLCannotFindFieldInTable, Columns[i], TableName);
    }
    if (IsBLOBFieldType(def->DataType)) blobTarget = true;
    Values[i]->AssignCursor(table.Handle());
    if (!Values[i]->IsConst()) constant = false;
  }
  const TVLMDatabase* database = table.Database();
  const bool events = database != nullptr && (database->BeforeUpdateRecord != nullptr ||
                                               database->AfterUpdateRecord != nullptr);
  // Bulk runs only when no update event would be skipped, each value is the same for every row,
  // and no BLOB field is written.
  RanInBulk = !events && constant && !blobTarget;
  if (RanInBulk)
    UpdateInBulk(table);
  else
    UpdateRowByRow(table);
  lock.Release();
}

void TVLMSQLUpdate::UpdateInBulk(TVLMTable& Table) {
  std::vector<TVLMVariant> values(Values.size());
  std::vector<TVLMVariant*> pointers;
  for (size_t i = 0; i < Values.size(); ++i) {
    values[i].Assign(*Values[i]->GetValue(true), true);
    pointers.push_back(&values[i]);
  }
  // The count is taken before the update, because the new values can move rows out of the
  // restricted view.
  const int32_t count = Table.RecordCount();
  Table.UpdateVisibleRecords(Columns, pointers);
  RowsAffected = count;
}

void TVLMSQLUpdate::UpdateRowByRow(TVLMTable& Table) {
  std::vector<TField*> fields;
  for (const std::string& column : Columns) fields.push_back(Table.FieldByName(column));
  // The rows that satisfy the condition now, each changed once below whatever its new values
  // do to the scan order or to the condition.
  std::vector<TBookmark> rows;
  Table.First();
  while (!Table.Eof()) {
    rows.push_back(Table.GetBookmark());
    Table.Next();
  }
  // The record buffer has the cursor's record size. Values read the stored row from it.
  std::vector<uint8_t> record(static_cast<size_t>(Table.Handle()->FRecordBufferSize));
  std::vector<TVLMVariant> values(Values.size());
  for (const TBookmark& row : rows) {
    Table.GotoBookmark(row);
    // Every value from the row as it is stored, before any of them is written.
    if (!Table.GetCurrentRecord(record.data())) continue;
    // All values are computed from the unchanged row before any field is set, so "SET a = b, b =
    // a" swaps the two fields.
    for (size_t i = 0; i < Values.size(); ++i) {
      Values[i]->AssignCursorBuffer(record.data());
      values[i].Assign(*Values[i]->GetValue(true), true);
    }
    Table.Edit();
    try {
      for (size_t i = 0; i < fields.size(); ++i) SetVLMVariantIntoField(&values[i], fields[i]);
      Table.Post();
    } catch (...) {
      Table.Cancel();
      throw;
    }
    ++RowsAffected;
  }
}

// ---- DELETE --------------------------------------------------------------------------------

TVLMSQLDelete::TVLMSQLDelete(TVLMLexer* Lexer, TDataSet* Dataset,
                             const TVLMSQLStatementOwner* Owner)
    : TVLMSQLCommand(Lexer, Dataset, Owner) {}

TVLMSQLDelete::~TVLMSQLDelete() = default;

void TVLMSQLDelete::Parse() {
  GetCurrentToken();  // DELETE
  const TToken deleteToken = Token;
  // DELETE needs at least one token after it to make a SELECT.
  if (Lexer->GetTokenCount() < 2) {
    throw EVLMException(30224, ErrorGUnexpectedEndOfCommand, Token.Line, Token.Column);
  }
  std::vector<TToken>& tokens = Lexer->Tokens();
  // "DELETE FROM t WHERE x > 1" becomes "select * FROM t WHERE x > 1": DELETE is replaced and "*"
  // is put after it.
  tokens[0] = SyntheticToken(tktReservedWord, rwSELECT, "select", deleteToken);
  tokens.insert(tokens.begin() + 1, SyntheticToken(tktString, rwNone, "*", deleteToken));
  Select = ParseRowSelection(*this);
}

void TVLMSQLDelete::ExecSQL(TDataSet*, bool, bool, bool&) {
  RowsAffected = 0;
  TFreeSelection freeSelection{Select};
  if (Select == nullptr) return;  // a statement runs once
  TVLMTable& table = LiveTable(*Select, Dataset);
  const TVLMDatabase* database = table.Database();
  const bool events = database != nullptr && (database->BeforeDeleteRecord != nullptr ||
                                               database->AfterDeleteRecord != nullptr);
  // Without delete events, the rows visible through the restricted table are deleted in one call.
  // The count is taken before, because they are gone afterwards.
  RanInBulk = !events;
  if (RanInBulk) {
    RowsAffected = table.RecordCount();
    table.DeleteVisibleRecords();
    return;
  }
  table.SetSQLOwner(Dataset);
  TIRWLock lock(*table.Handle(), 10679, 10680);
  // Row by row, each pass deletes the current row so the events fire. The loop ends when the
  // restricted view reports Eof.
  table.First();
  while (!table.Eof()) {
    table.Delete();
    ++RowsAffected;
  }
  lock.Release();
}
