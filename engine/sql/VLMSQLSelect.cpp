#include "engine/sql/VLMSQLSelect.h"

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMExprNodeField.h"
#include "engine/sql/VLMExprParser.h"
#include "platform/Convert.h"
#include "platform/SysUtils.h"

// ---- TVLMTableReference ---------------------------------------------------------------------

void TVLMTableReference::MakeJoin(std::unique_ptr<TVLMTableReference> RightRef, TVLMJoinType Type,
                                  bool IsNatural, std::unique_ptr<std::vector<std::string>> Using,
                                  std::unique_ptr<TVLMSQLExpression> On) {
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
  IsJoin = true;
  Left = std::move(left);
  Right = std::move(RightRef);
  JoinType = Type;
  Natural = IsNatural;
  UsingColumns = std::move(Using);
  OnCondition = std::move(On);
}

// ---- TVLMSQLCursorCommand -------------------------------------------------------------------

void TVLMSQLCursorCommand::LockAllTables() {
  AbstractErrorProc();
}
void TVLMSQLCursorCommand::UnlockAllTables() {
  AbstractErrorProc();
}
void TVLMSQLCursorCommand::BuildAOTree(TDataSet*) {
  AbstractErrorProc();
}

// ---- TVLMSQLSelect --------------------------------------------------------------------------

TVLMSQLSelect::TVLMSQLSelect(TVLMLexer* Lexer, TDataSet* Dataset,
                             const TVLMSQLStatementOwner* Owner)
    : TVLMSQLCursorCommand(Lexer, Dataset, Owner), GroupBy(std::make_unique<TVLMFields>()) {}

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

std::unique_ptr<TVLMSQLExpression> TVLMSQLSelect::NewExpression() const {
  auto expression = std::make_unique<TVLMSQLExpression>();
  expression->SessionName = OwnerSessionName();
  expression->DatabaseName = OwnerDatabaseName();
  expression->InMemory = OwnerInMemory();
  expression->Params = Lexer->GetParams();
  return expression;
}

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

bool TVLMSQLSelect::ParseSelectToken() {
  if (!HaveToken()) throw EVLMException(30155, ErrorGBlankSqlCommand);
  if (!IsWord(rwSELECT)) RaiseAtToken(30156, ErrorGSQLCommandExpected);
  GetNextToken();
  return true;
}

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
  if (Token.TokenType == tktString && Token.Text == "*") {
    SelectAll = true;
    GetNextToken();
    return true;
  }
  for (;;) {
    TVLMSelectListItem item;
    // "t.*": a qualifier, a dot and a star, which the expression grammar does not read.
    const auto& tokens = Lexer->Tokens();
    const size_t no = static_cast<size_t>(Lexer->GetCurrentTokenNo());
    if (IsNameOrWord() && no + 2 < tokens.size() && tokens[no + 1].TokenType == tktDot &&
        tokens[no + 2].TokenType == tktString && tokens[no + 2].Text == "*") {
      item.TableName = Token.Text;
      item.FieldName = "*";
      item.AllFields = true;
      GetNextToken();
      GetNextToken();
      GetNextToken();
    } else {
      auto expression = NewExpression();
      if (!HaveToken()) RaiseUnexpectedEnd();
      expression->ParseForValueExpression(*Lexer);
      if (expression->Root() == nullptr) {
        GetCurrentToken();
        RaiseAtToken(30160, ErrorGExpressionExpected);
      }
      GetCurrentToken();
      if (expression->IsField()) {
        expression->GetFieldInfo(item.TableName, item.FieldName);
        item.AllFields = item.FieldName == "*";
      } else {
        item.IsExpression = true;
        item.Expression = std::move(expression);
      }
    }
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
    if (Token.TokenType != tktComma) return true;
    GetNextToken();
    if (!HaveToken()) RaiseUnexpectedEnd();
  }
}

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
  if (Token.TokenType == tktDot) {
    IntoDatabaseName = IntoTableName;
    GetNextToken({tktString, tktQuotedString, tktBracketedString}, 30166, ErrorGTableNameExpected);
    if (!IsName()) RaiseAtToken(30166, ErrorGTableNameExpected);
    IntoTableName = Token.Text;
    GetNextToken();
  }
  return true;
}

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
  if (WithJoins) ParseJoins(Ref);
  return true;
}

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
    if (!IsWord(rwJOIN)) {
      if (typeWord) RaiseExpected(30175, "JOIN", ErrorGOtherTokenExpected);
      return;
    }
    GetNextToken();
    auto right = std::make_unique<TVLMTableReference>();
    if (!ParseTableReference(*right, false)) RaiseAtToken(30176, ErrorGTableNameExpected);
    std::unique_ptr<std::vector<std::string>> usingColumns;
    std::unique_ptr<TVLMSQLExpression> on;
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
