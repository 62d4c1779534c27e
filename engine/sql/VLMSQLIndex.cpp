// CREATE INDEX and DROP INDEX (declared in VLMSQLDDL.h).
#include <optional>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "engine/core/VLMUniqueBuildCheck.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLDDL.h"

namespace {

const TTokenTypes kIndexNameTypes{tktString, tktQuotedString, tktBracketedString,
                                  tktReservedWord};

}  // namespace

// Parse starts at UNIQUE or at INDEX and reads the rest of the command in a fixed order: the index
// name, IF NOT EXISTS (when it stands where the name would be, with the real name after it), ON,
// an optional MEMORY, the table name, then the parenthesised column list.
void TVLMDDLCreateIndex::Parse() {
  if (!HaveToken()) throw EVLMException(30266, ErrorGBlankSqlCommand);
  // After UNIQUE the next token must be the word INDEX. Without UNIQUE, the current token is
  // passed over by the name read that follows.
  if (IsWord(rwUNIQUE)) {
    UniqueIndex = true;
    GetNextToken(TTokenTypes{tktReservedWord}, 30267, ErrorGIndexKeywordExpected);
    if (!IsWord(rwINDEX)) RaiseAtToken(30268, ErrorGIndexKeywordExpected);
  }
  GetNextToken(kIndexNameTypes, 30269, ErrorGIndexNameExpected);
  // A name read as IF starts IF NOT EXISTS, so an index cannot be called IF.
  if (IsWord(rwIF)) {
    GetNextToken(TTokenTypes{tktReservedWord}, 11236, ErrorLSQLNotKeywordExpected);
    if (!IsWord(rwNOT)) RaiseAtToken(11237, ErrorLSQLNotKeywordExpected);
    GetNextToken(TTokenTypes{tktReservedWord}, 11238, ErrorLSQLExistsKeywordExpected);
    if (!IsWord(rwEXISTS)) RaiseAtToken(11239, ErrorLSQLExistsKeywordExpected);
    IfNotExists = true;
    GetNextToken(kIndexNameTypes, 30269, ErrorGIndexNameExpected);
  }
  IndexName = Token.Text;
  GetNextToken(TTokenTypes{tktReservedWord}, 30270, ErrorGOnKeywordExpected);
  if (!IsWord(rwON)) RaiseAtToken(30271, ErrorGOnKeywordExpected);
  GetNextToken(kIndexNameTypes, 30272, ErrorGTableNameExpected);
  // MEMORY in the table position is a flag and not a name. The table name is the token after it.
  if (IsWord(rwMEMORY)) {
    InMemory = true;
    GetNextToken(kIndexNameTypes, 11301, ErrorGTableNameExpected);
  }
  TableName = Token.Text;
  GetNextToken(TTokenTypes{tktLeftParenthesis}, 30273, ErrorGLeftParenthesisExpected);
  for (;;) {
    // Any token type is taken first, so PASSWORD can be told apart from a column name. An empty
    // list "()" reaches the name check with ")" and raises 30274.
    GetNextToken(TTokenTypes(), 30274, ErrorGFieldNameExpected);
    if (IsWord(rwPASSWORD)) {
      // The PASSWORD 'text' entry sits in the column list like a column. It may come first, last
      // or between columns, and it adds no column.
      GetNextToken(TTokenTypes{tktQuotedString}, 30275, ErrorGQuotedPasswordDataExpected);
      Password = Token.Text;
      GetNextToken(TTokenTypes{tktRightParenthesis, tktComma}, 30276,
                   ErrorGRightParenthesisOrCommaExpected);
    } else {
      if (!kIndexNameTypes.Contains(Token.TokenType)) RaiseAtToken(30274, ErrorGFieldNameExpected);
      TVLMSQLIndexColumn column{Token.Text};
      GetNextToken(TTokenTypes(), 30274, ErrorGFieldNameExpected);
      // Every token up to the next "," or ")" is a modifier. The last of ASC/DESC and of
      // CASE/NOCASE wins: "a DESC ASC" ends ascending. Other tokens here change nothing.
      while (Token.TokenType != tktRightParenthesis && Token.TokenType != tktComma) {
        if (IsWord(rwASC)) column.Descending = false;
        if (IsWord(rwDESC)) column.Descending = true;
        if (IsWord(rwCASE)) column.CaseInsensitive = false;
        if (IsWord(rwNOCASE)) column.CaseInsensitive = true;
        GetNextToken(TTokenTypes(), 30274, ErrorGFieldNameExpected);
      }
      IndexFields.push_back(column);
    }
    if (Token.TokenType == tktRightParenthesis) break;
  }
  // Words left after the column list are refused rather than ignored.
  GetNextToken();
  if (HaveToken()) RaiseAtToken(30277, ErrorGUnexpectedToken);
}

// The columns are joined into ";"-separated lists for AddIndex. For "(a DESC, b NOCASE, c)" the
// fields are "a;b;c", descending is "a" and caseInsensitive is "b".
void TVLMDDLCreateIndex::ExecSQL(TDataSet*, bool, bool, bool&) {
  std::string fields;
  std::string descending;
  std::string caseInsensitive;
  for (const TVLMSQLIndexColumn& column : IndexFields) {
    fields += (fields.empty() ? "" : ";") + column.Name;
    if (column.Descending) descending += (descending.empty() ? "" : ";") + column.Name;
    if (column.CaseInsensitive)
      caseInsensitive += (caseInsensitive.empty() ? "" : ";") + column.Name;
  }
  TIndexOptions options;
  if (UniqueIndex) options.Include(ixUnique);
  std::unique_ptr<TVLMTable> table = VLMMakeStatementTable(*this, TableName, InMemory);
  // The index definitions are refreshed before the lookup, so an index made since the table
  // component read them is seen. An IndexOf other than -1 means the index exists, and the
  // statement then does nothing.
  if (IfNotExists) {
    table->IndexDefs().Update();
    if (table->IndexDefs().IndexOf(IndexName) != -1) return;
  }
  // A unique index over duplicate keys (keys with a null stand apart) is refused by the
  // engine's sorted build, before anything is written: 30320 with the index's name.
  std::optional<TVLMUniqueBuildCheck> check;
  // The check object lives until the function returns, so it covers the whole AddIndex call.
  if (UniqueIndex) check.emplace();
  table->AddIndex(IndexName, fields, options, descending, caseInsensitive);
}

// Parse reads [IF EXISTS] [MEMORY] table "." index [PASSWORD 'text']. next raises
// ErrorGUnexpectedEndOfCommand with the given code when the command ends.
void TVLMDDLDropIndex::Parse() {
  auto next = [&](int32_t Code) {
    if (!GetNextToken()) throw EVLMException(Code, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
  };
  next(30278);
  if (IsWord(rwIF)) {
    GetNextToken(TTokenTypes{tktReservedWord}, 11241, ErrorLSQLExistsKeywordExpected);
    if (!IsWord(rwEXISTS)) RaiseAtToken(11242, ErrorLSQLExistsKeywordExpected);
    IfExists = true;
    next(11243);
  }
  if (IsWord(rwMEMORY)) {
    InMemory = true;
    GetNextToken(kIndexNameTypes, 11302, ErrorGTableNameExpected);
  }
  // Without MEMORY the table name is whatever token stands here, of any type.
  TableName = Token.Text;
  next(30279);
  if (Token.TokenType != tktDot) RaiseExpected(30280, ".", ErrorGOtherTokenExpected);
  next(30281);
  IndexName = Token.Text;
  GetNextToken();
  if (IsWord(rwPASSWORD)) {
    GetNextToken(TTokenTypes{tktQuotedString}, 30282, ErrorGQuotedPasswordDataExpected);
    Password = Token.Text;
    GetNextToken();
  }
  if (HaveToken()) RaiseAtToken(30283, ErrorGUnexpectedToken);
}

// With IF EXISTS a missing index ends the statement quietly. Without it, DeleteIndex meets the
// name as given.
void TVLMDDLDropIndex::ExecSQL(TDataSet*, bool, bool, bool&) {
  std::unique_ptr<TVLMTable> table = VLMMakeStatementTable(*this, TableName, InMemory);
  if (IfExists) {
    table->IndexDefs().Update();
    if (table->IndexDefs().IndexOf(IndexName) == -1) return;
  }
  table->DeleteIndex(IndexName);
}
