/*
 * Parses a SELECT command clause by clause from the lexer's token list into a select list, FROM
 * references (with join trees), WHERE, GROUP BY, HAVING, ORDER BY, TOP and INTO. BuildAOTree then
 * turns these into a tree of access operators (table, join, group-by, top-row-count). The WHERE,
 * ON and HAVING conditions are handed out part by part, as join columns or as filters on the
 * operators that can take them. A part that is still unplaced at the end raises 30144. ExecSQL,
 * shared by cursor commands, builds, locks and executes the plan, decides whether the result is
 * read-only, and copies it into an INTO table when one is named.
 */
#include "engine/sql/VLMSQLSelect.h"

#include "engine/access/VLMTable.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMAOGroupBy.h"
#include "engine/sql/VLMAOJoin.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMAOTop.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprParser.h"
#include "platform/Collation.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

// ---- TVLMTableReference ---------------------------------------------------------------------

void TVLMTableReference::MakeJoin(std::unique_ptr<TVLMTableReference> RightRef, TVLMJoinType Type,
                                  bool IsNatural, std::unique_ptr<std::vector<std::string>> Using,
                                  std::unique_ptr<TVLMSQLExpression> On) {
  // Makes this reference the left-deep join of its current contents with RightRef. Every field is
  // first copied or moved into a new left child, then this node takes the join fields. "a join b
  // join c" thus becomes ((a join b) join c).
  auto left = std::make_unique<TVLMTableReference>();
  left->IsJoin = IsJoin;
  left->SessionName = SessionName;
  left->DatabaseName = DatabaseName;
  left->TableName = TableName;
  left->Pseudonym = Pseudonym;
  left->Password = Password;
  left->InMemory = InMemory;
  left->Natural = Natural;
  left->JoinType = JoinType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->UsingColumns = std::move(UsingColumns);
  left->OnCondition = std::move(OnCondition);
  // The old ON, USING and child pointers have already been moved into the left child, so the new
  // values below do not overwrite anything still needed.
  IsJoin = true;
  Left = std::move(left);
  Right = std::move(RightRef);
  JoinType = Type;
  Natural = IsNatural;
  UsingColumns = std::move(Using);
  OnCondition = std::move(On);
}

// ---- TVLMSQLCursorCommand -------------------------------------------------------------------

namespace {

constexpr int32_t kCodeImportFailed = 10403;
// The %s receives the import log: "no result" when there is no result dataset, otherwise
// ImportTable's log and any exception text.
constexpr char kTextImportFailed[] = "Error importing table. Cannot copy data due to error: %s\r\n";
constexpr int32_t kCodeNotApplicable = 30144;
constexpr char kTextNotApplicable[] = "Search condition is not applicable";
constexpr int32_t kCodeOrderByColumn = 30195;
constexpr char kTextOrderByColumn[] = "Column '%s' from ORDER BY clause not found";
// The database name given to an INTO target that is in memory.
constexpr char kMemoryDatabase[] = "MEMORY";
constexpr int32_t kCodeOrderByIndex = 20046;
constexpr char kTextOrderByIndex[] = "Invalid index name '%s'";

// Raises 30144 when the condition still has a part.
void CheckAllPlaced(const TVLMSQLExpression* Condition) {
  // A null condition, or one whose root is already gone, passes.
  if (Condition != nullptr && Condition->Root() != nullptr)
    throw EVLMException(kCodeNotApplicable, kTextNotApplicable);
}

}  // namespace

TVLMSQLCursorCommand::~TVLMSQLCursorCommand() = default;

// The base cursor command has no tables and no plan of its own. These hooks raise through
// AbstractErrorProc unless a statement class overrides them.
void TVLMSQLCursorCommand::LockAllTables() {
  AbstractErrorProc();
}
void TVLMSQLCursorCommand::UnlockAllTables() {
  AbstractErrorProc();
}
std::unique_ptr<TVLMAO> TVLMSQLCursorCommand::BuildAOTree(TDataSet*) {
  AbstractErrorProc();
  return nullptr;
}

// The cursor is the handle of the plan's result dataset. It is null without a plan or a result,
// and it lives as long as Plan does, which is until the next ExecSQL or destruction.
TVLMCursor* TVLMSQLCursorCommand::GetResultCursor() {
  TVLMDataSet* rows = Plan != nullptr ? Plan->ResultDataSet() : nullptr;
  return rows != nullptr ? rows->Handle() : nullptr;
}

TDataSet* TVLMSQLCursorCommand::GetResultDataset() {
  return Plan != nullptr ? Plan->ResultDataSet() : nullptr;
}

void TVLMSQLCursorCommand::ExecSQL(TDataSet* DatasetArg, bool Materialize, bool RequestLiveArg,
                                   bool& ReadOnly) {
  // RowsAffected and RequestLive are set before the plan is built, because CreateTableAO reads
  // RequestLive.
  RowsAffected = 0;
  RequestLive = RequestLiveArg;
  // The previous run's plan and result are freed before the new tree is built.
  Plan.reset();
  Plan = BuildAOTree(DatasetArg);
  // A SELECT with INTO never reads its result through the cursor, even when the processor asked
  // for that.
  Plan->SetResultReadThroughCursor(ResultReadThroughCursor && IntoTableName.empty());
  // When locking fails, the plan is dropped without UnlockTable being called.
  try {
    Plan->LockTable();
  } catch (...) {
    Plan.reset();
    throw;
  }
  try {
    Plan->Execute(Materialize);
    if (Materialize) {
      // The result is live only when live was requested, the plan root is a bare table operator
      // that itself asked for live, and that operator reports IsLive. A join, group-by or
      // top-row-count root always makes the result read-only.
      const auto* table = dynamic_cast<TVLMAOTable*>(Plan.get());
      ReadOnly = !(RequestLive && table != nullptr && table->RequestLive && table->IsLive());
      if (ReadOnly && Plan->ResultDataSet() != nullptr) Plan->ResultDataSet()->SetReadOnly(true);
    }
    if (!IntoTableName.empty()) ImportIntoTable();
  } catch (...) {
    // An UnlockTable error after a failure is swallowed so that the execution's own error
    // propagates.
    try {
      Plan->UnlockTable();
    } catch (...) {
      // The execution's error is the one reported.
    }
    Plan.reset();
    throw;
  }
  // On success the plan, and with it the result cursor, stays after unlocking.
  Plan->UnlockTable();
}

void TVLMSQLCursorCommand::ImportIntoTable() {
  TVLMDataSet* source = Plan->ResultDataSet();
  if (source == nullptr) throw EVLMException(kCodeImportFailed, kTextImportFailed, "no result");
  // A database named in the statement wins over the owner's in-memory flag.
  const bool inMemory = IntoInMemory || (IntoDatabaseName.empty() && OwnerInMemory());
  TVLMTable target(nullptr);
  target.SetTableName(IntoTableName);
  if (inMemory) target.SetInMemory(true);
  // The target's database as named in the statement: INTO otherdb.t writes into otherdb.
  target.SetDatabaseName(inMemory                    ? std::string(kMemoryDatabase)
                         : !IntoDatabaseName.empty() ? IntoDatabaseName
                                                     : OwnerDatabaseName());
  target.SetSessionName(OwnerSessionName());
  std::string log;
  bool imported = false;
  // An exception from ImportTable only adds its message to the log. The raise below then covers
  // both a false return and a thrown error with 10403 and the log text.
  try {
    imported = target.ImportTable(*source, log);
  } catch (const Exception& e) {
    log += e.Message();
  }
  if (!imported) throw EVLMException(kCodeImportFailed, kTextImportFailed, log);
}

// ---- TVLMSQLSelect --------------------------------------------------------------------------

TVLMSQLSelect::TVLMSQLSelect(TVLMLexer* Lexer, TDataSet* Dataset,
                             const TVLMSQLStatementOwner* Owner)
    : TVLMSQLCursorCommand(Lexer, Dataset, Owner), GroupBy(std::make_unique<TVLMFields>()) {}

// The order is fixed: each step starts on the token the previous one left. An optional clause that
// is absent returns false without consuming anything, and tokens after the last clause stay unread
// here.
void TVLMSQLSelect::Parse() {
  ParseSelectToken();
  ParseSetQuantifier();
  ParseTopOperator();
  ParseSelectList();
  ParseInto();
  ParseFromClause();
  ParseWhereClause();
  ParseGroupByClause();
  ParseHavingClause();
  ParseOrderByClause();
}

// Each expression resolves tables against the owner's session, database and in-memory flag, and
// reads the lexer's parameters.
std::unique_ptr<TVLMSQLExpression> TVLMSQLSelect::NewExpression() const {
  auto expression = std::make_unique<TVLMSQLExpression>();
  expression->SessionName = OwnerSessionName();
  expression->DatabaseName = OwnerDatabaseName();
  expression->InMemory = OwnerInMemory();
  expression->Params = Lexer->GetParams();
  return expression;
}

// GetCurrentToken re-syncs Token with the lexer after the expression grammar has advanced it. With
// an explicit select list, aliases used in the condition are replaced through the list; the second
// argument is its last index, size - 1.
std::unique_ptr<TVLMSQLExpression> TVLMSQLSelect::ParseCondition() {
  auto condition = NewExpression();
  condition->ParseForBooleanExpression(*Lexer);
  GetCurrentToken();
  if (!SelectAll && !SelectList.empty() && condition->Root() != nullptr) {
    condition->Root()->ReplacePseudonyms(SelectList.data(),
                                         static_cast<int32_t>(SelectList.size()) - 1);
  }
  return condition;
}

// 30155 is raised for no token at all, 30156 when the first token is not SELECT.
bool TVLMSQLSelect::ParseSelectToken() {
  if (!HaveToken()) throw EVLMException(30155, ErrorGBlankSqlCommand);
  if (!IsWord(rwSELECT)) RaiseAtToken(30156, ErrorGSQLCommandExpected);
  GetNextToken();
  return true;
}

// Distinct keeps its initial value when neither ALL nor DISTINCT is written.
bool TVLMSQLSelect::ParseSetQuantifier() {
  if (IsWord(rwALL)) {
    Distinct = false;
  } else if (IsWord(rwDISTINCT)) {
    Distinct = true;
  } else {
    return false;
  }
  GetNextToken();
  return true;
}

// "TOP n[, m]" stores n in TopRowCount and m in TopFirstRow. For example, "TOP 10, 5" gives
// TopRowCount 10 and TopFirstRow 5. An integer that does not fit int32 fails TryStrToInt and
// raises 30158 or 30159.
bool TVLMSQLSelect::ParseTopOperator() {
  if (!IsWord(rwTOP)) return false;
  GetNextToken({tktInt}, 30158, ErrorGIntegerExpected);
  if (!TryStrToInt(Token.Text, TopRowCount)) RaiseAtToken(30158, ErrorGIntegerExpected);
  GetNextToken();
  if (Token.TokenType == tktComma) {
    GetNextToken({tktInt}, 30159, ErrorGIntegerExpected);
    if (!TryStrToInt(Token.Text, TopFirstRow)) RaiseAtToken(30159, ErrorGIntegerExpected);
    GetNextToken();
  }
  return true;
}

bool TVLMSQLSelect::ParseSelectList() {
  // The lexer delivers a lone "*" as a tktString with that text.
  if (Token.TokenType == tktString && Token.Text == "*") {
    SelectAll = true;
    GetNextToken();
    return true;
  }
  // Room for the items at once: one more than the commas outside parentheses before FROM, INTO
  // or the end of the text. Only the room depends on this count, never the items parsed.
  {
    const auto& tokens = Lexer->Tokens();
    size_t items = 1;
    int32_t depth = 0;
    // Example: for "a, f(b, c), d FROM t" the two commas at depth 0 give 3 items, and the comma
    // inside f(...) is not counted. A ")" that closes past the list ends the scan.
    for (size_t i = static_cast<size_t>(Lexer->GetCurrentTokenNo()); i < tokens.size(); ++i) {
      const TToken& t = tokens[i];
      if (t.TokenType == tktLeftParenthesis) {
        ++depth;
      } else if (t.TokenType == tktRightParenthesis) {
        if (--depth < 0) break;
      } else if (depth == 0) {
        if (t.TokenType == tktComma) ++items;
        else if (IsReservedWord(t, rwFROM) || IsReservedWord(t, rwINTO)) break;
      }
    }
    SelectList.reserve(SelectList.size() + items);
  }
  for (;;) {
    TVLMSelectListItem item;
    // "t.*": a qualifier, a dot and a star, which the expression grammar does not read.
    const auto& tokens = Lexer->Tokens();
    const size_t no = static_cast<size_t>(Lexer->GetCurrentTokenNo());
    // Three tokens are needed: qualifier, dot and star. A select list ending on "t." falls through
    // to the other readers.
    if (IsNameOrWord() && no + 2 < tokens.size() && tokens[no + 1].TokenType == tktDot &&
        tokens[no + 2].TokenType == tktString && tokens[no + 2].Text == "*") {
      item.TableName = Token.Text;
      item.FieldName = "*";
      item.AllFields = true;
      // Steps over the qualifier, the dot and the star.
      GetNextToken();
      GetNextToken();
      GetNextToken();
    } else if (TakePlainColumn(item)) {
      // A plain column, read from the tokens as the expression grammar reads it.
    } else {
      // An item that is neither t.* nor a plain column goes to the expression grammar, which
      // advances the lexer itself.
      auto expression = NewExpression();
      if (!HaveToken()) RaiseUnexpectedEnd();
      expression->ParseForValueExpression(*Lexer);
      if (expression->Root() == nullptr) {
        GetCurrentToken();
        RaiseAtToken(30160, ErrorGExpressionExpected);
      }
      GetCurrentToken();
      // An expression that is just a field becomes a column item, and a field named "*" marks
      // AllFields. Anything else is kept as an expression item that owns its tree.
      if (expression->IsField()) {
        expression->GetFieldInfo(item.TableName, item.FieldName);
        item.AllFields = item.FieldName == "*";
      } else {
        item.IsExpression = true;
        item.Expression = std::move(expression);
      }
    }
    // After AS only a name is accepted (30162). A bare name straight after the item is also taken
    // as its alias.
    if (IsWord(rwAS)) {
      GetNextToken({tktString, tktQuotedString, tktBracketedString}, 30162,
                   ErrorGFieldPseudonymExpected);
      if (!IsName()) RaiseAtToken(30162, ErrorGFieldPseudonymExpected);
      item.Pseudonym = Token.Text;
      GetNextToken();
    } else if (IsName()) {
      item.Pseudonym = Token.Text;
      GetNextToken();
    }
    SelectList.push_back(std::move(item));
    // The list ends at the first token that is not a comma. A comma with nothing after it raises
    // the unexpected-end error.
    if (Token.TokenType != tktComma) return true;
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
  }
}

// Reads "[table.]column" straight from the token list, without the expression grammar. It returns
// false and consumes nothing when the tokens do not fit that shape.
bool TVLMSQLSelect::TakePlainColumn(TVLMSelectListItem& Item) {
  const auto& tokens = Lexer->Tokens();
  const size_t no = static_cast<size_t>(Lexer->GetCurrentTokenNo());
  // Example: "t.a AS x" takes t as the qualifier, a as the column, and stops before AS. "a + b"
  // fails at "+" and "f(x)" fails at "(", so both go to the expression grammar.
  if (no >= tokens.size() || !VLMIsColumnNameToken(tokens[no])) return false;
  const bool qualified = no + 1 < tokens.size() && tokens[no + 1].TokenType == tktDot;
  const size_t name = qualified ? no + 2 : no;
  if (name >= tokens.size() || !VLMIsColumnNameToken(tokens[name])) return false;
  // Only where the grammar would stop after the column: before ",", FROM, AS or an alias (a
  // name or a quoted string), never before "(" (a function) or an operator.
  const size_t after = name + 1;
  // A column that is the last token is left to the expression grammar too.
  if (after >= tokens.size()) return false;
  const TToken& end = tokens[after];
  if (end.TokenType != tktComma && !IsReservedWord(end, rwFROM) && !IsReservedWord(end, rwAS) &&
      end.TokenType != tktQuotedString && !VLMIsColumnNameToken(end))
    return false;
  Item.TableName = qualified ? tokens[no].Text : std::string();
  Item.FieldName = tokens[name].Text;
  Item.AllFields = Item.FieldName == "*";
  // Advances one token for "a" and three for "t.a", leaving Token on the token that ended the
  // column.
  for (size_t i = no; i < after; ++i) GetNextToken();
  return true;
}

// "INTO [MEMORY] [db.]table": the three INTO fields are cleared first, so a repeated INTO does not
// mix with an earlier one. A reserved word is accepted as the first name, but only a name is
// accepted after the dot (30166).
bool TVLMSQLSelect::ParseInto() {
  if (!IsWord(rwINTO)) return false;
  IntoTableName.clear();
  IntoDatabaseName.clear();
  IntoInMemory = false;
  GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30165,
               ErrorGTableNameExpected);
  if (IsWord(rwMEMORY)) {
    IntoInMemory = true;
    GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30165,
                 ErrorGTableNameExpected);
  }
  if (!IsNameOrWord()) RaiseAtToken(30165, ErrorGTableNameExpected);
  IntoTableName = Token.Text;
  GetNextToken();
  // With a dot, the name read first becomes the database. "INTO db.t" gives database db and table
  // t.
  if (Token.TokenType == tktDot) {
    IntoDatabaseName = IntoTableName;
    GetNextToken({tktString, tktQuotedString, tktBracketedString}, 30166, ErrorGTableNameExpected);
    if (!IsName()) RaiseAtToken(30166, ErrorGTableNameExpected);
    IntoTableName = Token.Text;
    GetNextToken();
  }
  return true;
}

// FROM is required (30184). The comma-separated references each carry their own joins. A reference
// that cannot be read raises 30183 for the first and 30182 for later ones, and a bad token after a
// comma raises 30181.
bool TVLMSQLSelect::ParseFromClause() {
  if (!IsWord(rwFROM)) RaiseExpected(30184, "FROM", ErrorGOtherTokenExpected);
  GetNextToken();
  if (!HaveToken()) RaiseUnexpectedEnd();
  if (!IsNameOrWord() && Token.TokenType != tktLeftParenthesis) {
    RaiseAtToken(30180, ErrorGTableNameExpected);
  }
  bool first = true;
  for (;;) {
    auto ref = std::make_unique<TVLMTableReference>();
    if (!ParseTableReference(*ref, true)) {
      RaiseAtToken(first ? 30183 : 30182, ErrorGTableNameExpected);
    }
    TableReferences.push_back(std::move(ref));
    if (Token.TokenType != tktComma) return true;
    first = false;
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
    if (!IsNameOrWord() && Token.TokenType != tktLeftParenthesis) {
      RaiseAtToken(30181, ErrorGTableNameExpected);
    }
  }
}

// Returns false when no name stands where the table should be, so each caller picks its own error
// code. The session, database and in-memory flag start from the owner's and are overridden by
// MEMORY or by "db.table".
bool TVLMSQLSelect::ParseTableReference(TVLMTableReference& Ref, bool WithJoins) {
  if (Token.TokenType == tktLeftParenthesis) {
    // Bounded like the expression grammar's nesting, so that no text runs the stack out.
    if (FReferenceDepth >= TVLMExprParser::MaxNestingDepth) {
      throw EVLMException(30380, "Expression nested too deeply at line %d, column %d", Token.Line,
                          Token.Column);
    }
    GetNextToken();
    ++FReferenceDepth;
    const bool parsed = ParseTableReference(Ref, true);
    --FReferenceDepth;
    if (!parsed) RaiseAtToken(30179, ErrorGFieldNameExpected);
    if (Token.TokenType != tktRightParenthesis) {
      RaiseExpected(30179, ")", ErrorGOtherTokenExpected);
    }
    GetNextToken();
  } else {
    if (!IsNameOrWord()) return false;
    Ref.SessionName = OwnerSessionName();
    Ref.DatabaseName = OwnerDatabaseName();
    Ref.InMemory = OwnerInMemory();
    if (IsWord(rwMEMORY)) {
      Ref.InMemory = true;
      GetNextToken();
      if (!IsNameOrWord()) return false;
    }
    Ref.TableName = Token.Text;
    GetNextToken();
    if (Token.TokenType == tktDot) {
      GetNextToken();
      if (!IsNameOrWord()) return false;
      Ref.DatabaseName = Ref.TableName;
      Ref.TableName = Token.Text;
      GetNextToken();
    }
    if (IsWord(rwAS)) {
      GetNextToken();
      if (!IsName()) RaiseAtToken(30177, ErrorGFieldPseudonymExpected);
      Ref.Pseudonym = Token.Text;
      GetNextToken();
    } else if (IsName() && Token.TokenType != tktQuotedString) {
      Ref.Pseudonym = Token.Text;
      GetNextToken();
    }
    if (IsWord(rwPASSWORD)) {
      GetNextToken();
      if (Token.TokenType != tktQuotedString) {
        RaiseAtToken(30178, ErrorGQuotedPasswordDataExpected);
      }
      Ref.Password = Token.Text;
      GetNextToken();
    }
  }
  // The right operand of a JOIN is read with WithJoins false, so in "a join b join c" b does not
  // absorb "join c". The outer loop in ParseJoins then builds the left-deep tree.
  if (WithJoins) ParseJoins(Ref);
  return true;
}

// Reads any number of "[CROSS | [NATURAL] [INNER|LEFT|RIGHT|FULL] [OUTER]] JOIN ref [ON cond |
// USING (cols)]" and folds each one into Ref through MakeJoin.
void TVLMSQLSelect::ParseJoins(TVLMTableReference& Ref) {
  for (;;) {
    TVLMJoinType type = ajtInner;
    bool natural = false;
    bool typeWord = false;
    // A join word must be followed by another reserved word.
    auto nextWord = [&](int32_t code) {
      typeWord = true;
      GetNextToken({tktReservedWord}, code, ErrorGUnexpectedToken);
    };
    if (IsWord(rwCROSS)) {
      type = ajtCross;
      nextWord(30168);
    } else {
      if (IsWord(rwNATURAL)) {
        natural = true;
        nextWord(30169);
      }
      if (IsWord(rwINNER)) {
        type = ajtInner;
        nextWord(30170);
      } else if (IsWord(rwLEFT)) {
        type = ajtLeftOuter;
        nextWord(30171);
      } else if (IsWord(rwRIGHT)) {
        type = ajtRightOuter;
        nextWord(30172);
      } else if (IsWord(rwFULL)) {
        type = ajtFullOuter;
        nextWord(30173);
      }
      if (IsWord(rwOUTER)) nextWord(30174);
    }
    // Once a join word has been read, JOIN must follow (30175). Otherwise the current token simply
    // ends the join list.
    if (!IsWord(rwJOIN)) {
      if (typeWord) RaiseExpected(30175, "JOIN", ErrorGOtherTokenExpected);
      return;
    }
    GetNextToken();
    auto right = std::make_unique<TVLMTableReference>();
    // The right operand is read without its own joins; a parenthesised operand still nests joins
    // inside.
    if (!ParseTableReference(*right, false)) RaiseAtToken(30176, ErrorGTableNameExpected);
    std::unique_ptr<std::vector<std::string>> usingColumns;
    std::unique_ptr<TVLMSQLExpression> on;
    // With neither ON nor USING, both stay null, as for CROSS and NATURAL joins.
    if (IsWord(rwON)) {
      GetNextToken();
      if (!HaveToken()) RaiseUnexpectedEnd();
      on = ParseCondition();
    } else if (IsWord(rwUSING)) {
      GetNextToken();
      if (Token.TokenType != tktLeftParenthesis) {
        RaiseExpected(30167, "(", ErrorGOtherTokenExpected);
      }
      GetNextToken();
      ParseColumnList(usingColumns);
      if (Token.TokenType != tktRightParenthesis) {
        RaiseExpected(30167, ")", ErrorGOtherTokenExpected);
      }
      GetNextToken();
    }
    Ref.MakeJoin(std::move(right), type, natural, std::move(usingColumns), std::move(on));
  }
}

// INTO is only allowed before FROM. Finding it here, either before or after the WHERE condition,
// raises 11337.
bool TVLMSQLSelect::ParseWhereClause() {
  if (IsWord(rwINTO)) {
    throw EVLMException(11337, ErrorLTokenINTOShouldBeBeforeFROM, Token.Line, Token.Column);
  }
  if (!IsWord(rwWHERE)) return false;
  GetNextToken();
  if (!HaveToken()) RaiseUnexpectedEnd();
  Where = ParseCondition();
  if (IsWord(rwINTO)) {
    throw EVLMException(11337, ErrorLTokenINTOShouldBeBeforeFROM, Token.Line, Token.Column);
  }
  return true;
}

bool TVLMSQLSelect::ParseGroupByClause() {
  if (!IsWord(rwGROUP)) return false;
  GetNextToken();
  if (!IsWord(rwBY)) RaiseExpected(30185, "BY", ErrorGOtherTokenExpected);
  GetNextToken();
  ParseFieldList(*GroupBy);
  return true;
}

// Each item must parse as a bare field; an expression raises 10409 at its first token. For
// example, "GROUP BY a + 1" fails while "GROUP BY t.a, b" appends two fields.
void TVLMSQLSelect::ParseFieldList(TVLMFields& List) {
  if (!HaveToken()) RaiseUnexpectedEnd();
  if (!IsNameOrWord()) RaiseAtToken(10412, ErrorLFieldNameExpected);
  for (;;) {
    auto expression = NewExpression();
    const TToken at = Token;
    expression->ParseForValueExpression(*Lexer);
    GetCurrentToken();
    if (!expression->IsField()) {
      throw EVLMException(10409, ErrorLFieldNameExpected, at.Text, at.Line, at.Column);
    }
    TVLMSelectListItem item;
    expression->GetFieldInfo(item.TableName, item.FieldName);
    List.Append(item);
    if (Token.TokenType != tktComma) return;
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
    if (!IsNameOrWord()) RaiseAtToken(10410, ErrorLUnexpectedToken);
  }
}

bool TVLMSQLSelect::ParseHavingClause() {
  if (!IsWord(rwHAVING)) return false;
  GetNextToken();
  if (!HaveToken()) RaiseUnexpectedEnd();
  Having = ParseCondition();
  return true;
}

// "ORDER BY INDEX name" stores only the index name and ends the clause, so no sort specifications
// are read alongside it.
bool TVLMSQLSelect::ParseOrderByClause() {
  if (!IsWord(rwORDER)) return false;
  GetNextToken();
  if (!IsWord(rwBY)) RaiseExpected(30188, "BY", ErrorGOtherTokenExpected);
  GetNextToken();
  if (IsWord(rwINDEX)) {
    GetNextToken();
    if (!IsName()) RaiseAtToken(11244, ErrorGUnexpectedToken);
    OrderByIndexName = Token.Text;
    GetNextToken();
    return true;
  }
  if (!HaveToken()) RaiseUnexpectedEnd();
  // A sort item is a column name or a column number, both for the first item and after each comma
  // (30189).
  if (!IsNameOrWord() && Token.TokenType != tktInt) {
    RaiseAtToken(30191, ErrorGSortSpecificationExpected);
  }
  for (;;) {
    TVLMSortSpecification item;
    ParseSortSpecification(item);
    OrderBy.push_back(item);
    if (Token.TokenType != tktComma) return true;
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
    if (!IsNameOrWord() && Token.TokenType != tktInt) RaiseAtToken(30189, ErrorGUnexpectedToken);
  }
}

// An integer gives ColumnNumber, a 1-based select-list position that ApplyOrderBy looks up as
// Projection[n - 1]. Otherwise the item is "[table.]column". ASC is the default, and NOCASE may
// follow the direction word.
void TVLMSQLSelect::ParseSortSpecification(TVLMSortSpecification& Item) {
  if (!IsNameOrWord() && Token.TokenType != tktInt) {
    RaiseAtToken(30187, ErrorGFieldNameExpected);
  }
  if (Token.TokenType == tktInt) {
    int32_t number = 0;
    if (!TryStrToInt(Token.Text, number)) RaiseAtToken(30187, ErrorGFieldNameExpected);
    Item.ColumnNumber = number;
    GetNextToken();
  } else {
    Item.FieldName = Token.Text;
    GetNextToken();
    if (Token.TokenType == tktDot) {
      GetNextToken();
      if (!IsNameOrWord()) RaiseAtToken(30186, ErrorGUnexpectedToken);
      Item.TableName = Item.FieldName;
      Item.FieldName = Token.Text;
      GetNextToken();
    }
  }
  if (IsWord(rwASC)) {
    GetNextToken();
  } else if (IsWord(rwDESC)) {
    Item.Descending = true;
    GetNextToken();
  }
  if (IsWord(rwNOCASE)) {
    Item.NoCase = true;
    GetNextToken();
  }
}

// ---- The plan ---------------------------------------------------------------------------------

bool TVLMSQLSelect::NeedsGrouping() {
  // Grouping is needed for a GROUP BY list, a HAVING condition, or an aggregated expression in an
  // explicit select list.
  if (GroupBy != nullptr && GroupBy->Count() > 0) return true;
  // HAVING asks for groups too: without them it would be dropped unseen.
  if (Having != nullptr && Having->Root() != nullptr) return true;
  if (SelectAll) return false;
  for (const TVLMSelectListItem& item : SelectList)
    if (item.IsExpression && item.Expression != nullptr && item.Expression->IsAggregated())
      return true;
  return false;
}

// The build order matters. WHERE parts go onto the bare table or join tree before any group-by
// wraps it, so they filter rows rather than groups. TOP, the result columns and HAVING follow,
// then ORDER BY, and finally a second WHERE pass over what the first one left.
std::unique_ptr<TVLMAO> TVLMSQLSelect::BuildAOTree(TDataSet* DatasetArg) {
  FPlanDataset = DatasetArg;
  std::unique_ptr<TVLMAO> root;
  // A single table without joins becomes a plain table operator. Anything else becomes a join
  // tree.
  if (TableReferences.size() == 1 && !TableReferences[0]->IsJoin)
    root = CreateTableAO(*TableReferences[0]);
  else
    root = BuildMultiTablesTree();
  const bool grouping = NeedsGrouping();
  if (Where != nullptr) Where->ApplyFilterParts(root.get(), false);
  if (grouping) root = std::make_unique<TVLMAOGroupBy>(std::move(root), GroupBy.get());
  // -1 means no TOP. A bare table root is wrapped in a top-row-count operator, while other roots
  // take the limit themselves.
  if (TopRowCount != -1) {
    if (dynamic_cast<TVLMAOTable*>(root.get()) != nullptr)
      root = std::make_unique<TVLMAOSQLTopRowCount>(std::move(root));
    root->SetTopRowCount(TopFirstRow, TopRowCount);
  }
  // nullptr with -1 selects every column. Otherwise the list and its last index are passed.
  if (SelectAll)
    root->SetResultFields(nullptr, -1, Distinct);
  else
    root->SetResultFields(SelectList.data(), static_cast<int32_t>(SelectList.size()) - 1, Distinct);
  // HAVING is applied to the group-by root with the second flag set. Any part it could not place
  // raises 30144.
  if (grouping && Having != nullptr) {
    Having->ApplyFilterParts(root.get(), true);
    CheckAllPlaced(Having.get());
  }
  ApplyOrderBy(*root, grouping);
  // WHERE is offered to the full tree a second time, and any part still left raises 30144.
  if (Where != nullptr) {
    Where->ApplyFilterParts(root.get(), false);
    CheckAllPlaced(Where.get());
  }
  return root;
}

// Comma-separated FROM items are folded left-deep, ((t1, t2), t3). WHERE equalities between the
// rows built so far and the next item become that join's columns. For example, "from a, b where
// a.k = b.k" makes an inner join on k, and with no such equality the join is a cross join.
std::unique_ptr<TVLMAO> TVLMSQLSelect::BuildMultiTablesTree() {
  std::unique_ptr<TVLMAO> root = CreateFromItem(*TableReferences[0]);
  for (size_t i = 1; i < TableReferences.size(); ++i) {
    std::unique_ptr<TVLMAO> right = CreateFromItem(*TableReferences[i]);
    TVLMFields leftFields, rightFields;
    int32_t count = 0;
    if (Where != nullptr)
      count = Where->ExtractJoinConditions(root.get(), right.get(), leftFields, rightFields);
    root = std::make_unique<TVLMAOJoin>(std::move(root), std::move(right),
                                        count > 0 ? ajtInner : ajtCross, false, leftFields,
                                        rightFields);
  }
  return root;
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::CreateAO(TVLMTableReference& Ref, bool WhereBelow) {
  return Ref.IsJoin ? CreateJoinedTableAO(Ref, WhereBelow) : CreateTableAO(Ref);
}

// An empty database name falls back to the owner's. RequestLive is passed on so the table operator
// can hand back the stored table itself.
std::unique_ptr<TVLMAO> TVLMSQLSelect::CreateTableAO(TVLMTableReference& Ref) {
  const std::string database = Ref.DatabaseName.empty() ? OwnerDatabaseName() : Ref.DatabaseName;
  return std::make_unique<TVLMAOTable>(database, Ref.SessionName, Ref.TableName, Ref.Pseudonym,
                                       Ref.InMemory, RequestLive, Ref.Password);
}

std::unique_ptr<TVLMAO> TVLMSQLSelect::CreateJoinedTableAO(TVLMTableReference& Ref,
                                                           bool WhereBelow) {
  const TVLMJoinType type = Ref.JoinType;
  // The NULL-supplying side of an outer join sees no WHERE part: WHERE judges its rows after
  // they were NULL-extended.
  std::unique_ptr<TVLMAO> left =
      CreateAO(*Ref.Left, WhereBelow && type != ajtRightOuter && type != ajtFullOuter);
  std::unique_ptr<TVLMAO> right =
      CreateAO(*Ref.Right, WhereBelow && type != ajtLeftOuter && type != ajtFullOuter);
  TVLMFields leftFields, rightFields;
  int32_t count = 0;
  // Natural and cross joins get no column pairs here; the join operator is told Natural itself.
  if (!Ref.Natural && type != ajtCross) {
    if (Ref.UsingColumns != nullptr) {
      // The qualifier of each side: its alias when it has one, so that a self-join resolves.
      auto qualifier = [](const TVLMTableReference& side) {
        return side.Pseudonym.empty() ? side.TableName : side.Pseudonym;
      };
      // Each USING column pairs the same name on both sides. For example, "a x join b y using (k)"
      // pairs x.k with y.k.
      for (const std::string& column : *Ref.UsingColumns) {
        TVLMSelectListItem leftItem, rightItem;
        leftItem.TableName = qualifier(*Ref.Left);
        leftItem.FieldName = column;
        rightItem.TableName = qualifier(*Ref.Right);
        rightItem.FieldName = column;
        leftFields.Append(leftItem);
        rightFields.Append(rightItem);
        ++count;
      }
    } else {
      if (Ref.OnCondition != nullptr) {
        count += Ref.OnCondition->ExtractJoinConditions(left.get(), right.get(), leftFields,
                                                        rightFields);
      } else {
        // No ON of its own: the equalities across the two sides that an operand's ON holds
        // ("a join (b join c on b.k = c.k and a.k = b.k)"). Only an inner operand gives them
        // up: an outer join's ON part decides its own matches and cannot move.
        for (TVLMTableReference* operand : {Ref.Left.get(), Ref.Right.get()})
          if (IsInnerJoinWithOn(*operand))
            count += operand->OnCondition->ExtractJoinConditions(left.get(), right.get(),
                                                                 leftFields, rightFields);
      }
      // A WHERE equality is a join column of an inner join only: across an outer join it
      // removes the NULL-extended rows, which a join column would keep.
      if (type == ajtInner && WhereBelow && Where != nullptr)
        count += Where->ExtractJoinConditions(left.get(), right.get(), leftFields, rightFields);
    }
  }
  // An inner join on no column pairs every row: a cross join, the ON condition its filter.
  const TVLMJoinType made = type == ajtInner && !Ref.Natural && count == 0 ? ajtCross : type;
  auto join = std::make_unique<TVLMAOJoin>(std::move(left), std::move(right), made, Ref.Natural,
                                           leftFields, rightFields);
  // What an inner operand's ON left (a part over tables outside it) had this join's chance:
  // an inner or cross join takes the rest as its filter, as it takes its own ON.
  for (TVLMTableReference* operand : {Ref.Left.get(), Ref.Right.get()}) {
    if (!operand->IsJoin) continue;
    if (made == ajtInner || made == ajtCross) {
      if (IsInnerJoinWithOn(*operand)) operand->OnCondition->ApplyFilterParts(join.get(), false);
    }
    CheckAllPlaced(operand->OnCondition.get());
  }
  PlaceOnCondition(Ref, *join);
  return join;
}

// True only for a non-natural inner join whose ON still has parts.
bool TVLMSQLSelect::IsInnerJoinWithOn(const TVLMTableReference& Ref) {
  return Ref.IsJoin && !Ref.Natural && Ref.JoinType == ajtInner && Ref.OnCondition != nullptr &&
         Ref.OnCondition->Root() != nullptr;
}

// A top-level FROM item has no enclosing join to take what its ON leaves, so a leftover part
// raises 30144 here.
std::unique_ptr<TVLMAO> TVLMSQLSelect::CreateFromItem(TVLMTableReference& Ref) {
  std::unique_ptr<TVLMAO> made = CreateAO(Ref, true);
  if (Ref.IsJoin) CheckAllPlaced(Ref.OnCondition.get());
  return made;
}

// For a left outer join, ON parts go first onto the right side, and for a right outer join onto
// the left, so the NULL-supplying rows are filtered before matching. A full outer join places
// nothing there. Whatever remains is collected as the join's match predicate.
void TVLMSQLSelect::PlaceOnCondition(TVLMTableReference& Ref, TVLMAOJoin& Join) {
  TVLMSQLExpression* on = Ref.OnCondition.get();
  if (on == nullptr || on->Root() == nullptr) return;
  switch (Join.JoinType()) {
    case ajtLeftOuter:
      on->ApplyFilterParts(Join.Right.get(), false);
      break;
    case ajtRightOuter:
      on->ApplyFilterParts(Join.Left.get(), false);
      break;
    case ajtFullOuter:
      break;
    default:
      // Inner and cross: ON is a filter like WHERE's. A part over tables outside this join
      // stays for the enclosing join, which takes it as a join column or as its filter, or
      // raises 30144.
      on->ApplyFilterParts(&Join, false);
      return;
  }
  // Outer joins: what the NULL-supplying side did not take decides which pairs match.
  // The join is new: it has no filter of its own yet, so what it takes here is the predicate.
  if (on->Root() == nullptr) return;
  // The true flag makes ApplyFilterParts collect into Join.Filter, which is then moved into the
  // join predicate.
  on->ApplyFilterParts(&Join, true);
  Join.AddJoinPredicate(std::move(Join.Filter));
  CheckAllPlaced(on);
}

namespace {

// The first table operator of the plan (left to right) whose table has an index of that name.
const TVLMIndexDef* FindPlanIndex(TVLMAO* AO, const std::string& Name, TVLMAO*& Owner) {
  // The search is depth-first, left operand before right. Names are compared case-insensitively
  // with AnsiSameText, and Owner is set only on a match.
  if (AO == nullptr) return nullptr;
  if (auto* table = dynamic_cast<TVLMAOTable*>(AO)) {
    if (table->SourceTable() == nullptr) return nullptr;
    const TVLMIndexDefs& indexes = table->SourceTable()->VLMIndexDefs();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      if (!AnsiSameText(indexes.GetIndexDef(i)->Name.str(), Name)) continue;
      Owner = AO;
      return indexes.GetIndexDef(i);
    }
    return nullptr;
  }
  if (const TVLMIndexDef* index = FindPlanIndex(AO->Left.get(), Name, Owner)) return index;
  return FindPlanIndex(AO->Right.get(), Name, Owner);
}

}  // namespace

// Collects the ordering columns into three semicolon-joined lists (all columns, descending ones,
// case-insensitive ones) and gives them to Root.SetIndex. For example, "ORDER BY a DESC, b, a"
// gives "a;b", "a" and "".
void TVLMSQLSelect::ApplyOrderBy(TVLMAO& Root, bool Grouping) {
  if (OrderBy.empty() && OrderByIndexName.empty()) return;
  std::vector<std::string> fields, descending, noCase;
  // Position: the select-list column an ORDER BY number names (-1: find Name).
  auto add = [&](const std::string& name, const std::string& qualifier, bool desc, bool ci,
                 int32_t position = -1) {
    // A given position skips the name lookup. Otherwise FieldExists must report the column; the
    // !Grouping argument changes how it searches once the root is a group-by.
    TVLMIntegerArray found(0, 4, 4);
    if (position >= 0) {
      found.Append(position);
    } else if (Root.FieldExists(name, qualifier, !Grouping, found, false) == 0 ||
               found.ItemCount() == 0) {
      throw EVLMException(kCodeOrderByColumn, kTextOrderByColumn, name);
    }
    // With DISTINCT the order must be one of the result's columns: rows equal in the result
    // but not in a column outside it would stay apart.
    if (Distinct && !Root.Projection.IsValueExists(found[0]))
      throw EVLMException(kCodeOrderByColumn, kTextOrderByColumn, name);
    // found[0] decides the column when the name matches several.
    const std::string column = Root.GetFieldName(found[0], true);
    // A column already ordered on orders nothing more; its first key's direction stands (the
    // index lists name a column once, so a second DESC would turn the first key around).
    if (std::find(fields.begin(), fields.end(), column) != fields.end()) return;
    fields.push_back(column);
    if (desc) descending.push_back(column);
    if (ci) noCase.push_back(column);
  };
  for (const TVLMSortSpecification& item : OrderBy) {
    if (item.ColumnNumber >= 0) {
      // A number names its select-list column itself: looked up by name, a column of the same
      // name from another table (hidden in the result) could be taken instead.
      const std::string name = Root.GetFieldNameByOrderByColumnNumber(item.ColumnNumber);
      // "ORDER BY 2" looks up the name of the second column and passes Projection[1] as its
      // position.
      add(name, "", item.Descending, item.NoCase, Root.Projection[item.ColumnNumber - 1]);
      continue;
    }
    add(item.FieldName, item.TableName, item.Descending, item.NoCase);
  }
  // ORDER BY INDEX: the order of that index of a table of the plan, column by column.
  if (!OrderByIndexName.empty()) {
    TVLMAO* owner = nullptr;
    const TVLMIndexDef* index = FindPlanIndex(&Root, OrderByIndexName, owner);
    // 20046 is raised when no table operator in the plan has an index of that name, or when that
    // index has no columns.
    if (index == nullptr || index->GetColumnCount() < 1)
      throw EVLMException(kCodeOrderByIndex, kTextOrderByIndex, OrderByIndexName);
    // The index's columns are qualified with the alias of the table that owns the index, or its
    // name when it has no alias, so a column of the same name in another table is not taken.
    const std::string qualifier = owner->TableAlias.empty() ? owner->TableName : owner->TableAlias;
    for (int32_t c = 0; c < index->GetColumnCount(); ++c) {
      const TVLMIndexColumn& column = index->GetIndexColumn(c);
      add(column.FieldName, qualifier, column.Descending, column.CaseInsensitive);
    }
  }
  auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& name : list) text += (text.empty() ? "" : ";") + name;
    return text;
  };
  // The index name and the final true are passed alongside the lists.
  Root.SetIndex(joined(fields), joined(descending), joined(noCase), OrderByIndexName, true);
}
