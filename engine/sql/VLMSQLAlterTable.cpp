// ALTER TABLE and RENAME TABLE (declared in VLMSQLDDL.h).
#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLDDL.h"

namespace {

// Names that may follow DROP or RENAME: quoted strings are left out here, so the column-name call
// sites add tktQuotedString themselves, while a new table name after RENAME TO cannot be quoted.
const TTokenTypes kAlterNameTypes{tktString, tktBracketedString, tktReservedWord};

}  // namespace

// ParseTableNameToken moves on to the table name, with 30261 when the command ends first. It takes
// an optional MEMORY prefix and leaves the token after the name current for the alteration.
void TVLMDDLAlterTable::Parse() {
  ParseTableNameToken(30261);
  ParseAlterTypeToken();
  // Nothing may follow the alteration, as after CREATE and DROP TABLE.
  CheckNoTrailingToken();
}

// Dispatches on the word after the table name and sets the AlterType that ExecSQL switches on.
// Each branch leaves the token after its alteration current, for CheckNoTrailingToken. For
// example, "DROP (a, b)" gives atDrop with DropFields {a, b}.
void TVLMDDLAlterTable::ParseAlterTypeToken() {
  if (!HaveToken()) RaiseUnexpectedEnd();
  if (Token.TokenType != tktReservedWord)
    RaiseAtToken(30253, ErrorGAddOrDropOrModifyKeywordExpected);
  if (IsWord(rwADD)) {
    GetNextToken(TTokenTypes(), 30226, ErrorGOtherTokenExpected);
    if (IsWord(rwCOLUMN)) GetNextToken(TTokenTypes(), 30226, ErrorGOtherTokenExpected);
    // After ADD [COLUMN], PRIMARY and FOREIGN start a table constraint, and those parsers step
    // past that word themselves. Anything else must be the "(" of an element list.
    if (IsWord(rwPRIMARY)) {
      AlterType = atAddConstraintPrimaryKey;
      ParseTablePrimaryKey();
    } else if (IsWord(rwFOREIGN)) {
      AlterType = atAddConstraintForeignKey;
      ParseForeignKey();
    } else {
      AlterType = atAdd;
      ParseTableElementList();
    }
  } else if (IsWord(rwDROP)) {
    GetNextToken(TTokenTypes(), 30227, ErrorGFieldNameExpected);
    // The constraint parser consumes the name and any CASCADE/RESTRICT, so nothing is left for the
    // final GetNextToken below.
    if (IsWord(rwCONSTRAINT)) {
      AlterType = atDropConstraint;
      ParseDropConstraint();
      return;
    }
    AlterType = atDrop;
    if (IsWord(rwCOLUMN)) GetNextToken(TTokenTypes(), 30227, ErrorGFieldNameExpected);
    // ParseColumnList stays on the token after the last name, which must be ")"; it creates the
    // vector because names starts empty.
    if (Token.TokenType == tktLeftParenthesis) {
      GetNextToken(TTokenTypes(), 30227, ErrorGFieldNameExpected);
      std::unique_ptr<std::vector<std::string>> names;
      ParseColumnList(names);
      DropFields = *names;
      if (Token.TokenType != tktRightParenthesis)
        RaiseAtToken(30245, ErrorGRightParenthesisOrCommaExpected);
    } else {
      if (!kAlterNameTypes.Contains(Token.TokenType) && Token.TokenType != tktQuotedString)
        RaiseAtToken(30227, ErrorGFieldNameExpected);
      DropFields.push_back(Token.Text);
    }
    // Steps past the ")" or past the single column name.
    GetNextToken();
  } else if (IsWord(rwALTER) || IsWord(rwMODIFY)) {
    // ALTER allows an optional COLUMN and MODIFY does not; both parse an element list whose
    // columns Modify matches by name.
    const bool alter = IsWord(rwALTER);
    AlterType = atModify;
    GetNextToken(TTokenTypes(), 30226, ErrorGOtherTokenExpected);
    if (alter && IsWord(rwCOLUMN)) GetNextToken(TTokenTypes(), 30226, ErrorGOtherTokenExpected);
    ParseTableElementList();
  } else if (IsWord(rwRENAME)) {
    GetNextToken(TTokenTypes(), 30230, ErrorGTableNameExpected);
    // RENAME TO renames the table; otherwise RENAME [COLUMN] old TO new renames a column.
    if (IsWord(rwTO)) {
      AlterType = atRenameTable;
      GetNextToken(kAlterNameTypes, 30230, ErrorGTableNameExpected);
      NewName = Token.Text;
      GetNextToken();
    } else {
      AlterType = atRenameColumn;
      if (IsWord(rwCOLUMN)) GetNextToken(TTokenTypes(), 30227, ErrorGFieldNameExpected);
      ParseRenameColumnsList();
    }
  } else {
    // A reserved word that starts no alteration gives 30252; a token that is no reserved word gave
    // 30253 above.
    RaiseAtToken(30252, ErrorGAddOrDropOrModifyKeywordExpected);
  }
}

// Reads exactly one "old TO new" pair into the parallel From/To vectors; ExecSQL reads element 0
// of each.
void TVLMDDLAlterTable::ParseRenameColumnsList() {
  if (!kAlterNameTypes.Contains(Token.TokenType) && Token.TokenType != tktQuotedString)
    RaiseAtToken(30227, ErrorGFieldNameExpected);
  RenameFromFields.push_back(Token.Text);
  GetNextToken();
  if (!IsWord(rwTO)) RaiseExpected(30352, "TO", ErrorGOtherTokenExpected);
  GetNextToken(TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30227,
               ErrorGFieldNameExpected);
  RenameToFields.push_back(Token.Text);
  GetNextToken();
}

// The constraint name goes into NewName, which RENAME TO also uses; a statement holds one
// alteration, so the two never collide. RESTRICT leaves Cascade at its initial value.
void TVLMDDLAlterTable::ParseDropConstraint() {
  GetNextToken(TTokenTypes{tktString, tktQuotedString, tktBracketedString}, 11495,
               ErrorLConstraintNameExpected);
  NewName = Token.Text;
  GetNextToken();
  // The name may end the command, and the token is then tktNone for CheckNoTrailingToken.
  if (!HaveToken()) return;
  if (IsWord(rwCASCADE)) {
    Cascade = true;
  } else if (!IsWord(rwRESTRICT)) {
    RaiseExpected(11496, "RESTRICT or CASCADE", ErrorGOtherTokenExpected);
  }
  GetNextToken();
}

// Unlike ALTER TABLE, the table name is taken from the current token without advancing; no token
// there counts as a blank command (30354).
void TVLMDDLRenameTable::Parse() {
  if (!HaveToken()) throw EVLMException(30354, ErrorGBlankSqlCommand);
  AlterType = atRenameTable;
  ParseTableNameHere();
  if (!IsWord(rwTO)) RaiseExpected(30355, "TO", ErrorGOtherTokenExpected);
  GetNextToken(kAlterNameTypes, 30230, ErrorGTableNameExpected);
  NewName = Token.Text;
  GetNextToken();
  CheckNoTrailingToken();
}

// ---- Running -------------------------------------------------------------------------------

namespace {

// The component's restructure copies: the definitions RestructureTable builds the new table
// from. The component hands them out read-only; an alteration edits them before it calls
// RestructureTable.
TVLMAdvFieldDefs& RestructureFields(TVLMTable& Table) {
  // The cast lets edits land in the copies that RestructureTable reads.
  return const_cast<TVLMAdvFieldDefs&>(Table.StoredAdvFieldDefs());
}

}  // namespace

// Each new column is checked against the copies, which already hold the columns added before it,
// so "ADD (a INTEGER, a INTEGER)" fails with 30351 on the second a. Keys and unique columns go
// only into SecondIndexDefs (RestructureOnly).
void TVLMDDLAlterTable::AddColumn(TVLMTable& Table) {
  TVLMAdvFieldDefs& fields = RestructureFields(Table);
  for (const auto& def : FieldDefs) {
    if (fields.Find(def->Name) != nullptr)
      throw EVLMException(30351, ErrorGFieldAlreadyExists, def->Name);
    FillAdvFieldDef(*fields.AddFieldDef(), *def);
  }
  AddPrimaryKey(Table, true);
  AddUnique(Table, true);
  if (ForeignKeyDefs) {
    auto& keys = const_cast<TVLMForeignKeyDefs&>(Table.StoredForeignKeyDefs());
    for (int32_t i = 0; i < ForeignKeyDefs->Count(); ++i)
      keys.AddForeignKeyDef()->Assign(*ForeignKeyDefs->Defs(i));
  }
}

// Each name is handed to DeleteFieldDef; what happens to an unknown name rests on that method.
void TVLMDDLAlterTable::DropColumn(TVLMTable& Table) {
  for (const std::string& name : DropFields) RestructureFields(Table).DeleteFieldDef(name);
}

// FillAdvFieldDef overwrites only what the statement gave. "MODIFY (a INTEGER)" sets the type and
// Size 0 but keeps a's Required, default and bounds.
void TVLMDDLAlterTable::Modify(TVLMTable& Table) {
  for (const auto& def : FieldDefs) {
    TVLMAdvFieldDef* target = RestructureFields(Table).Find(def->Name);
    if (target == nullptr) throw EVLMException(30259, ErrorGCannotFindField, def->Name);
    FillAdvFieldDef(*target, *def);
  }
}

// Rename, drop-constraint and foreign-key alterations act on the table directly and return. Add,
// drop, modify and primary key only edit the restructure copies and then fall through to
// RestructureTable.
void TVLMDDLAlterTable::ExecSQL(TDataSet*, bool, bool, bool&) {
  std::unique_ptr<TVLMTable> table = VLMMakeStatementTable(*this, TableName, InMemory);
  // Opening reads the table's definitions and their restructure copies.
  table->Open();
  table->Close();
  // Seeding SecondIndexDefs from IndexDefs when it is empty makes the restructure keep the
  // existing indexes beside any that AddPrimaryKey or AddUnique append.
  table->IndexDefs().Update();
  if (table->SecondIndexDefs().Count() == 0) table->SecondIndexDefs().Assign(table->IndexDefs());
  switch (AlterType) {
    case atAdd:
      AddColumn(*table);
      break;
    case atDrop:
      DropColumn(*table);
      break;
    case atModify:
      Modify(*table);
      break;
    case atRenameColumn:
      table->RenameField(RenameFromFields.at(0), RenameToFields.at(0));
      return;
    case atRenameTable:
      table->RenameTable(NewName);
      return;
    case atDropConstraint:
      table->DeleteConstraint(NewName, Cascade);
      return;
    case atAddConstraintPrimaryKey:
      AddPrimaryKey(*table, true);
      break;
    case atAddConstraintForeignKey:
      // Foreign keys are added one at a time through the table and need no restructure.
      for (int32_t i = 0; i < ForeignKeyDefs->Count(); ++i)
        table->AddForeignKey(*ForeignKeyDefs->Defs(i));
      return;
    default:
      throw EVLMException(30350, ErrorGNotImplementedYet);
  }
  std::string log;
  if (!table->RestructureTable(log)) {
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    throw EVLMException(30347, ErrorGrestructureTableError, log);
  }
}
