/*
 * Parses and runs CREATE TABLE and DROP TABLE, and holds the parsing and table building that ALTER
 * TABLE shares through TVLMDDLTableManipulation. Parsing collects column definitions
 * (TSQLFieldDef, whose optional members and Given flags record only what the statement said),
 * primary-key columns, unique columns and foreign keys. Each parse step leaves the token after
 * what it read current, and its caller checks that token. Running makes a TVLMTable through
 * VLMMakeStatementTable, copies the collected columns with FillAdvFieldDef and adds the keys as
 * index definitions.
 */
#include "engine/sql/VLMSQLDDL.h"

#include <charconv>
#include <limits>

#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/sql/VLMSQLExpression.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"

namespace {

// kNameTypes leaves quoted strings out; kAnyNameTypes takes them.
const TTokenTypes kNameTypes{tktString, tktBracketedString, tktReservedWord};
const TTokenTypes kAnyNameTypes{tktString, tktQuotedString, tktBracketedString, tktReservedWord};

// Succeeds only if the whole text is a number in int64 range; "12x", an empty text and an
// overflowing value all fail.
bool ParseInt64(const std::string& Text, int64_t& Value) {
  const char* end = Text.data() + Text.size();
  auto [ptr, error] = std::from_chars(Text.data(), end, Value);
  return error == std::errc() && ptr == end;
}

// The auto-increment type of the width of an integer type; the plain type for INTEGER.
TVLMAdvancedFieldType AutoincTypeOf(TVLMAdvancedFieldType Type) {
  // SMALLINT gives aftAutoIncSmallint, and an autoinc type is returned unchanged. Any other type,
  // such as a string type, gives aftUnknown, which ParseAutoincOptions refuses with 30295.
  switch (Type) {
    case aftShortint: return aftAutoIncShortint;
    case aftSmallint: return aftAutoIncSmallint;
    case aftInteger: return aftAutoInc;
    case aftLargeint: return aftAutoIncLargeint;
    case aftByte: return aftAutoIncByte;
    case aftWord: return aftAutoIncWord;
    case aftCardinal: return aftAutoIncCardinal;
    default: return IsAutoincFieldType(Type) ? Type : aftUnknown;
  }
}

// Joins the names of the picked columns with ";"; a null Pick takes every column. For columns a
// (DESC) and b, PickDescending gives "a" and PickAll gives "a;b".
std::string JoinNames(const std::vector<TVLMSQLIndexColumn>& Columns, bool (*Pick)(const TVLMSQLIndexColumn&)) {
  std::string text;
  for (const TVLMSQLIndexColumn& column : Columns) {
    if (Pick != nullptr && !Pick(column)) continue;
    text += (text.empty() ? "" : ";") + column.Name;
  }
  return text;
}

bool PickAll(const TVLMSQLIndexColumn&) { return true; }
bool PickDescending(const TVLMSQLIndexColumn& c) { return c.Descending; }
bool PickCaseInsensitive(const TVLMSQLIndexColumn& c) { return c.CaseInsensitive; }

// A name drawn from Prefix until no index definition of Table has it.
std::string FreeIndexName(TVLMTable& Table, const std::string& Prefix) {
  std::string name = GetTemporaryName(Prefix);
  // The name must be free in both definition sets, because the key may go into either.
  while (Table.IndexDefs().IndexOf(name) != -1 || Table.SecondIndexDefs().IndexOf(name) != -1)
    name = GetTemporaryName(Prefix);
  return name;
}

}  // namespace

// The table has no owner component. It is in memory when the statement said MEMORY or the owner
// query is in memory.
std::unique_ptr<TVLMTable> VLMMakeStatementTable(const TVLMSQLCommand& Statement,
                                                 const std::string& TableName, bool InMemory) {
  auto table = std::make_unique<TVLMTable>(nullptr);
  table->SetSessionName(Statement.OwnerSessionName());
  table->SetDatabaseName(Statement.OwnerDatabaseName());
  if (InMemory || Statement.OwnerInMemory()) table->SetInMemory(true);
  table->SetTableName(TableName);
  return table;
}

// ---- Parsing -------------------------------------------------------------------------------

void TVLMDDLTableManipulation::ParseTableNameToken(int32_t BlankCode) {
  // Moves from the statement's keyword to the table name; nothing there is a blank command with
  // the caller's code.
  if (!GetNextToken()) throw EVLMException(BlankCode, ErrorGBlankSqlCommand);
  ParseTableNameHere();
}

void TVLMDDLTableManipulation::ParseTableNameHere() {
  if (!kNameTypes.Contains(Token.TokenType)) RaiseAtToken(30230, ErrorGTableNameExpected);
  // After MEMORY, the real name must follow, and it may not be a reserved word.
  if (IsWord(rwMEMORY)) {
    InMemory = true;
    GetNextToken(TTokenTypes{tktString, tktBracketedString}, 30231, ErrorGTableNameExpected);
  }
  TableName = Token.Text;
  GetNextToken();
}

void TVLMDDLTableManipulation::CheckNoTrailingToken() {
  if (HaveToken()) RaiseAtToken(30246, ErrorGUnexpectedToken);
}

// A tktInt token too large for int64 is refused with the same 30292.
int64_t TVLMDDLTableManipulation::ParseInteger() {
  GetNextToken(TTokenTypes{tktInt}, 30292, ErrorGIntegerExpected);
  int64_t value = 0;
  if (!ParseInt64(Token.Text, value)) RaiseAtToken(30292, ErrorGIntegerExpected);
  return value;
}

// After an option, the next token must be another option word, ")" or ","; the end of the command
// raises 30161.
void TVLMDDLTableManipulation::NextOptionToken() {
  GetNextToken(TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                           tktRightParenthesis, tktComma},
               30229, ErrorGRightParenthesisOrCommaExpected);
}

// Each element starts at the token after "(" or ",". PRIMARY or FOREIGN there starts a table
// constraint, and any other name starts a column, as in "(a INTEGER, PRIMARY KEY (a))".
void TVLMDDLTableManipulation::ParseTableElementList() {
  if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30226, "(", ErrorGOtherTokenExpected);
  for (;;) {
    GetNextToken(kAnyNameTypes, 30227, ErrorGFieldNameExpected);
    if (IsWord(rwPRIMARY)) {
      ParseTablePrimaryKey();
    } else if (IsWord(rwFOREIGN)) {
      ParseForeignKey();
    } else {
      ParseColumn();
    }
    // A list that is never closed is refused, not taken as complete.
    if (!HaveToken()) RaiseUnexpectedEnd();
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType != tktComma) RaiseAtToken(30229, ErrorGRightParenthesisOrCommaExpected);
  }
  // Steps past the closing ")".
  GetNextToken();
}

void TVLMDDLTableManipulation::ParseColumn() {
  auto def = std::make_unique<TSQLFieldDef>();
  def->Name = Token.Text;
  FieldDefs.push_back(std::move(def));
  // FieldDefs holds pointers, so this reference stays valid while later options are parsed.
  TSQLFieldDef& column = *FieldDefs.back();
  GetNextToken(kNameTypes, 30228, ErrorGFieldTypeExpected);
  FillColumnType(column);
  // Options run up to ")" or ","; the end of the command is refused by ParseTableElementList.
  while (HaveToken() && Token.TokenType != tktRightParenthesis && Token.TokenType != tktComma)
    ParseColumnOption(column);
}

void TVLMDDLTableManipulation::FillColumnType(TSQLFieldDef& Def) {
  const TVLMAdvancedFieldType type = GetFieldType(Token.Text);
  if (type == aftUnknown) RaiseAtToken(30232, ErrorGUnknownFieldType);
  Def.DataType = type;
  // String and bytes types need a size. VARCHAR(40) gives Size 40; a size above the int32 maximum
  // gives 30235, and every other type gets Size 0.
  if (IsStringFieldType(type) || IsBytesFieldType(type)) {
    GetNextToken(TTokenTypes{tktLeftParenthesis}, 30233, ErrorGLeftParenthesisExpected);
    GetNextToken(TTokenTypes{tktInt}, 30235, ErrorGDecimalConstantExpected);
    int64_t size = 0;
    if (!ParseInt64(Token.Text, size) || size > std::numeric_limits<int32_t>::max())
      RaiseAtToken(30235, ErrorGDecimalConstantExpected);
    Def.Size = static_cast<int32_t>(size);
    GetNextToken(TTokenTypes{tktRightParenthesis}, 30236, ErrorGRightParenthesisOrCommaExpected);
  } else {
    Def.Size = 0;
  }
  GetNextToken();
  // Autoinc options are optional and come only right after the type.
  if (IsAutoincFieldType(type) && Token.TokenType == tktLeftParenthesis) ParseAutoincOptions(Def);
}

void TVLMDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& Def) {
  // Only plain AUTOINC may name a width among its options: "AUTOINC(SMALLINT, INCREMENT 2)" gives
  // aftAutoIncSmallint with increment 2.
  const bool plain = *Def.DataType == aftAutoInc;
  auto next = [&]() {
    // Running out of tokens inside the options raises 30290, not the generic end-of-command code.
    if (!GetNextToken()) throw EVLMException(30290, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
  };
  next();
  while (Token.TokenType != tktRightParenthesis) {
    if (Token.TokenType == tktComma) {
      next();
      continue;
    }
    if (IsWord(rwINCREMENT)) {
      Def.AutoincIncrement = ParseInteger();
    } else if (IsWord(rwINITIALVALUE)) {
      Def.AutoincInitialValue = ParseInteger();
    } else if (IsWord(rwMINVALUE)) {
      Def.AutoincMinValue = ParseInteger();
    } else if (IsWord(rwNOMINVALUE)) {
      // NOMINVALUE stores 0 and NOMAXVALUE stores the int64 maximum as explicit values.
      Def.AutoincMinValue = 0;
    } else if (IsWord(rwMAXVALUE)) {
      Def.AutoincMaxValue = ParseInteger();
    } else if (IsWord(rwNOMAXVALUE)) {
      Def.AutoincMaxValue = std::numeric_limits<int64_t>::max();
    } else if (IsWord(rwCYCLED)) {
      Def.AutoincCycled = true;
    } else if (IsWord(rwNOCYCLED)) {
      Def.AutoincCycled = false;
    } else if (plain) {
      const TVLMAdvancedFieldType width =
          kNameTypes.Contains(Token.TokenType) ? AutoincTypeOf(GetFieldType(Token.Text)) : aftUnknown;
      if (width == aftUnknown) RaiseAtToken(30295, ErrorGUnsupportedAutoincDataType);
      Def.DataType = width;
    } else {
      RaiseAtToken(30294, ErrorGUnexpectedToken);
    }
    next();
  }
  // Steps past the ")" that ended the options.
  GetNextToken();
}

void TVLMDDLTableManipulation::ParseColumnOption(TSQLFieldDef& Def) {
  // The base type is taken before any option, and the DEFAULT, MINVALUE and MAXVALUE values are
  // cast to it.
  const TVLMBaseFieldType baseType = AdvancedFieldTypeToBaseFieldType(*Def.DataType);
  if (IsWord(rwNOT)) {
    // NOT must be followed by NULL: a token that is not a reserved word gives 30237, another
    // reserved word gives 2011.
    GetNextToken(TTokenTypes{tktReservedWord}, 30237, ErrorGNullKeywordExpected);
    if (!IsWord(rwNULL)) RaiseAtToken(2011, ErrorGNullKeywordExpected);
    Def.Required = true;
    NextOptionToken();
  } else if (IsWord(rwNULL)) {
    Def.Required = false;
    NextOptionToken();
  } else if (IsWord(rwBLOBBLOCKSIZE)) {
    const int64_t size = ParseInteger();
    // The size must fit the int32 field.
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
      RaiseAtToken(30292, ErrorGIntegerExpected);
    Def.BlobBlockSize = static_cast<int32_t>(size);
    NextOptionToken();
  } else if (IsWord(rwBLOBCOMPRESSIONMODE)) {
    const int64_t mode = ParseInteger();
    // 0..255 is the range that fits the uint8_t mode.
    if (mode < 0 || mode > 255) RaiseAtToken(30293, ErrorGBlobCompressionLevelValueExpected);
    Def.BlobCompressionMode = static_cast<uint8_t>(mode);
    NextOptionToken();
  } else if (IsWord(rwBLOBCOMPRESSIONALGORITHM)) {
    GetNextToken(kAnyNameTypes, 30296, ErrorGUnexpectedToken);
    const TVLMCompressionAlgorithm algorithm = GetCompressionAlgorithm(Token.Text);
    // An unknown name would silently mean no compression: refused.
    if (algorithm == acaNone && !SameText(Token.Text, "NONE"))
      RaiseAtToken(30296, ErrorGUnexpectedToken);
    Def.BlobCompressionAlgorithm = algorithm;
    NextOptionToken();
  } else if (IsWord(rwDEFAULT)) {
    // A second DEFAULT on the same column, DEFAULT NULL included, raises 30299.
    if (Def.DefaultGiven) throw EVLMException(30299, ErrorGDefaultValueReDeclared, Def.Name);
    if (!GetNextToken())
      throw EVLMException(30297, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
    Def.DefaultGiven = true;
    if (IsWord(rwNULL)) {
      Def.DefaultValue.SetNull();
      NextOptionToken();
      return;
    }
    // The first token of the expression is kept so that an empty expression can be reported at its
    // position.
    const TToken start = Token;
    TVLMSQLExpression expression;
    expression.DatabaseName = OwnerDatabaseName();
    expression.SessionName = OwnerSessionName();
    expression.InMemory = OwnerInMemory();
    // The expression parser advances the lexer itself, so Token is stale until GetCurrentToken
    // reloads it below. The token after the expression is not checked here; ParseColumn and the
    // element list deal with it.
    expression.ParseForValueExpression(*Lexer);
    if (expression.Root() == nullptr)
      throw EVLMException(30298, ErrorGExpressionExpected, start.Text, start.Line, start.Column);
    TVLMVariant* value = expression.GetValue(true);
    // The expression is evaluated once, at parse time. A missing or null result stores a null
    // default; any other value is copied and cast to the column's base type.
    if (value == nullptr || value->GetIsNull()) {
      Def.DefaultValue.SetNull();
    } else {
      Def.DefaultValue.Assign(*value, true);
      Def.DefaultValue.Cast(baseType);
    }
    GetCurrentToken();
  } else if (IsWord(rwMINVALUE) || IsWord(rwMAXVALUE)) {
    const bool min = IsWord(rwMINVALUE);
    if (!GetNextToken())
      throw EVLMException(30300, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
    std::string text;
    // A minus sign arrives as its own string token and is joined to the number's text: "MINVALUE
    // -5" stores "-5".
    if (Token.Text == "-" && Token.TokenType == tktString) {
      text = "-";
      GetNextToken(TTokenTypes{tktInt, tktFloat}, 30300, ErrorGUnexpectedToken);
    }
    if (Token.TokenType != tktInt && Token.TokenType != tktFloat &&
        Token.TokenType != tktQuotedString)
      RaiseAtToken(30300, ErrorGUnexpectedToken);
    text += Token.Text;
    TVLMVariant& target = min ? Def.MinValue : Def.MaxValue;
    target.SetDataAsString(text);
    target.Cast(baseType);
    (min ? Def.MinGiven : Def.MaxGiven) = true;
    NextOptionToken();
  } else if (IsWord(rwNOMINVALUE) || IsWord(rwNOMAXVALUE)) {
    const bool min = IsWord(rwNOMINVALUE);
    (min ? Def.MinValue : Def.MaxValue).SetNull();
    (min ? Def.MinGiven : Def.MaxGiven) = true;
    NextOptionToken();
  } else if (IsWord(rwPRIMARY)) {
    // Handles PRIMARY [KEY] followed by ASC, DESC, CASE or NOCASE in any order, with the last of
    // each pair winning. "a INTEGER PRIMARY KEY DESC NOCASE" makes a descending and
    // case-insensitive. There is no NextOptionToken check here.
    if (!GetNextToken())
      throw EVLMException(30333, ErrorGUnexpectedEndOfCommand, LastLine, LastColumn);
    if (IsWord(rwKEY)) GetNextToken();
    TVLMSQLIndexColumn column{Def.Name};
    while (IsWord(rwASC) || IsWord(rwDESC) || IsWord(rwCASE) || IsWord(rwNOCASE)) {
      if (IsWord(rwASC)) column.Descending = false;
      if (IsWord(rwDESC)) column.Descending = true;
      if (IsWord(rwCASE)) column.CaseInsensitive = false;
      if (IsWord(rwNOCASE)) column.CaseInsensitive = true;
      GetNextToken();
    }
    // Column-level and table-level primary keys append to the same list, so together they form one
    // primary index.
    PrimaryKeyFields.push_back(column);
    Def.PrimaryKey = true;
  } else if (IsWord(rwUNIQUE)) {
    // Each UNIQUE column later gets its own single-field unique index from AddUnique.
    UniqueFields.push_back(Def.Name);
    Def.Unique = true;
    NextOptionToken();
  } else {
    NextOptionToken();  // a word that is no option is passed over
  }
}

// Parses PRIMARY [KEY] [name] (col [ASC|DESC|CASE|NOCASE]..., ...). A name before "(" becomes
// PrimaryKeyName. "PRIMARY KEY pk (a DESC, b)" gives pk with a descending and b ascending.
void TVLMDDLTableManipulation::ParseTablePrimaryKey() {
  GetNextToken(TTokenTypes(), 30327, ErrorGLeftParenthesisExpected);
  if (IsWord(rwKEY)) GetNextToken(TTokenTypes(), 30327, ErrorGLeftParenthesisExpected);
  if (Token.TokenType != tktLeftParenthesis && IsName()) {
    PrimaryKeyName = Token.Text;
    GetNextToken(TTokenTypes(), 30327, ErrorGLeftParenthesisExpected);
  }
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30327, ErrorGLeftParenthesisExpected);
  for (;;) {
    GetNextToken(kNameTypes, 30244, ErrorGFieldNameExpected);
    TVLMSQLIndexColumn column{Token.Text};
    GetNextToken(TTokenTypes(), 30245, ErrorGRightParenthesisOrCommaExpected);
    while (IsWord(rwASC) || IsWord(rwDESC) || IsWord(rwCASE) || IsWord(rwNOCASE)) {
      if (IsWord(rwASC)) column.Descending = false;
      if (IsWord(rwDESC)) column.Descending = true;
      if (IsWord(rwCASE)) column.CaseInsensitive = false;
      if (IsWord(rwNOCASE)) column.CaseInsensitive = true;
      GetNextToken(TTokenTypes(), 30245, ErrorGRightParenthesisOrCommaExpected);
    }
    PrimaryKeyFields.push_back(column);
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType != tktComma) RaiseAtToken(30245, ErrorGRightParenthesisOrCommaExpected);
  }
  // Steps past the closing ")".
  GetNextToken();
}

// Parses FOREIGN KEY [name] (cols) REFERENCES table [MATCH FULL|PARTIAL] [ON UPDATE|DELETE action
// [ON the other action]]. The key is appended to ForeignKeyDefs before its parts are read, and its
// columns are stored ";"-joined.
void TVLMDDLTableManipulation::ParseForeignKey() {
  auto expectWord = [&](TReservedWord Word, int32_t Code, const char* Expected) {
    GetNextToken();
    if (!IsWord(Word)) RaiseExpected(Code, Expected, ErrorGOtherTokenExpected);
  };
  expectWord(rwKEY, 11467, "KEY");
  if (!ForeignKeyDefs) ForeignKeyDefs = std::make_unique<TVLMForeignKeyDefs>();
  TVLMForeignKeyDef& key = *ForeignKeyDefs->AddForeignKeyDef();
  GetNextToken();
  // A name is optional; without one, the "(" must follow KEY directly (11468).
  if (HaveToken() && Token.TokenType != tktLeftParenthesis && IsName()) {
    key.Name = Token.Text;
    GetNextToken();
  }
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(11468, ErrorGLeftParenthesisExpected);
  std::string columns;
  for (;;) {
    GetNextToken(TTokenTypes{tktString, tktBracketedString}, 11469, ErrorGFieldNameExpected);
    columns += (columns.empty() ? "" : ";") + Token.Text;
    GetNextToken();
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType != tktComma) RaiseAtToken(11470, ErrorGRightParenthesisOrCommaExpected);
  }
  key.ColumnNames = columns;
  expectWord(rwREFERENCES, 11477, "REFERENCES");
  GetNextToken(TTokenTypes{tktString, tktBracketedString}, 11478, ErrorGTableNameExpected);
  key.ReferenceTableName = Token.Text;
  GetNextToken();
  if (IsWord(rwMATCH)) {
    GetNextToken();
    if (IsWord(rwFULL)) {
      key.MatchType = fkmtFull;
    } else if (IsWord(rwPARTIAL)) {
      key.MatchType = fkmtPartial;
    } else {
      RaiseExpected(11471, "FULL or PARTIAL", ErrorGOtherTokenExpected);
    }
    GetNextToken();
  }
  TReservedWord first = rwNone;
  // At most two ON clauses are read, and the second must name the other event. "ON DELETE CASCADE
  // ON UPDATE SET NULL" gives DeleteAction fkaCascade and UpdateAction fkaSetNull; "ON DELETE ...
  // ON DELETE ..." raises 11473.
  for (int32_t clause = 0; clause < 2 && IsWord(rwON); ++clause) {
    GetNextToken();
    if (clause == 0) {
      if (!IsWord(rwUPDATE) && !IsWord(rwDELETE))
        RaiseExpected(11472, "UPDATE or DELETE", ErrorGOtherTokenExpected);
      first = Token.ReservedWord;
    } else {
      const TReservedWord other = first == rwUPDATE ? rwDELETE : rwUPDATE;
      if (!IsWord(other))
        RaiseExpected(11473, other == rwUPDATE ? "UPDATE" : "DELETE", ErrorGOtherTokenExpected);
    }
    const bool update = IsWord(rwUPDATE);
    GetNextToken();
    TVLMForeignKeyAction action = fkaDefault;
    if (IsWord(rwCASCADE)) {
      action = fkaCascade;
    } else if (IsWord(rwSET)) {
      GetNextToken();
      if (IsWord(rwNULL)) {
        action = fkaSetNull;
      } else if (IsWord(rwDEFAULT)) {
        action = fkaSetDefault;
      } else {
        RaiseExpected(11474, "NULL or DEFAULT", ErrorGOtherTokenExpected);
      }
    } else if (IsWord(rwNO)) {
      // expectWord advances from NO and requires ACTION.
      expectWord(rwACTION, 11475, "ACTION");
      action = fkaNoAction;
    } else {
      RaiseExpected(11476, "CASCADE or SET or NO", ErrorGOtherTokenExpected);
    }
    (update ? key.UpdateAction : key.DeleteAction) = action;
    // Steps past the action's last word, onto a possible second ON.
    GetNextToken();
  }
}

void TVLMDDLCreateTable::Parse() {
  ParseTableNameToken(30249);
  ParseTableElementList();
  CheckNoTrailingToken();
}

void TVLMDDLDropTable::Parse() {
  ParseTableNameToken(30251);
  // DROP TABLE t [CASCADE|RESTRICT]; RESTRICT, like no word at all, leaves Cascade false.
  if (IsWord(rwCASCADE) || IsWord(rwRESTRICT)) {
    Cascade = IsWord(rwCASCADE);
    GetNextToken();
  }
  CheckNoTrailingToken();
}

// ---- Running -------------------------------------------------------------------------------

std::unique_ptr<TVLMTable> TVLMDDLTableManipulation::CreateInternalVLMTable() {
  auto table = VLMMakeStatementTable(*this, TableName, InMemory);
  // The field definitions are cleared first, so the table holds exactly the statement's columns in
  // order.
  table->MutableAdvFieldDefs().Clear();
  for (const auto& def : FieldDefs) FillAdvFieldDef(*table->MutableAdvFieldDefs().AddFieldDef(), *def);
  return table;
}

// Copies only the attributes the statement gave, so a MODIFY keeps the target's others. The
// compression algorithm is converted to the table's own enumeration.
void TVLMDDLTableManipulation::FillAdvFieldDef(TVLMAdvFieldDef& Target, TSQLFieldDef& Source) {
  Target.Name = Source.Name;
  if (Source.DataType) Target.DataType = *Source.DataType;
  if (Source.Required) Target.Required = *Source.Required;
  if (Source.Size) Target.Size = *Source.Size;
  if (Source.AutoincIncrement) Target.AutoincIncrement = *Source.AutoincIncrement;
  if (Source.AutoincInitialValue) Target.AutoincInitialValue = *Source.AutoincInitialValue;
  if (Source.AutoincMinValue) Target.AutoincMinValue = *Source.AutoincMinValue;
  if (Source.AutoincMaxValue) Target.AutoincMaxValue = *Source.AutoincMaxValue;
  if (Source.AutoincCycled) Target.AutoincCycled = *Source.AutoincCycled;
  if (Source.BlobCompressionAlgorithm)
    Target.BlobCompressionAlgorithm =
        ConvertVLMCompressionAlgorithmToCompressionAlgorithm(*Source.BlobCompressionAlgorithm);
  if (Source.BlobCompressionMode) Target.BlobCompressionMode = *Source.BlobCompressionMode;
  if (Source.BlobBlockSize) Target.BlobBlockSize = *Source.BlobBlockSize;
  // The Given flags, not the values, decide what is copied, so a null default or bound is copied
  // as well.
  if (Source.DefaultGiven) Target.DefaultValue.Assign(Source.DefaultValue, true);
  if (Source.MinGiven) Target.MinValue.Assign(Source.MinValue, true);
  if (Source.MaxGiven) Target.MaxValue.Assign(Source.MaxValue, true);
}

// Without a name, the key is named from "C_PK" and its columns, such as "C_PK$a$b" made free by
// FreeIndexName. Columns a DESC and b NOCASE give Fields "a;b", DescFields "a" and CaseInsFields
// "b". With RestructureOnly the definition goes only into SecondIndexDefs; otherwise it goes into
// both sets.
void TVLMDDLTableManipulation::AddPrimaryKey(TVLMTable& Table, bool RestructureOnly) {
  if (PrimaryKeyFields.empty()) return;
  std::string name = PrimaryKeyName;
  if (name.empty()) {
    std::string prefix = "C_PK";
    for (const TVLMSQLIndexColumn& column : PrimaryKeyFields) prefix += "$" + column.Name;
    name = FreeIndexName(Table, prefix);
  }
  // The key columns are ";"-separated like every index field list, and their DESC and NOCASE
  // apply to the primary index as they do to CREATE INDEX.
  for (TIndexDefs* defs : {&Table.SecondIndexDefs(), &Table.IndexDefs()}) {
    // SecondIndexDefs comes first in the loop, so the break leaves out only IndexDefs.
    if (RestructureOnly && defs == &Table.IndexDefs()) break;
    TIndexDef* def = defs->AddIndexDef();
    def->SetName(name);
    def->SetFields(JoinNames(PrimaryKeyFields, PickAll));
    def->SetOptions(TIndexOptions{ixPrimary});
    def->SetDescFields(JoinNames(PrimaryKeyFields, PickDescending));
    def->SetCaseInsFields(JoinNames(PrimaryKeyFields, PickCaseInsensitive));
  }
}

void TVLMDDLTableManipulation::AddUnique(TVLMTable& Table, bool RestructureOnly) {
  for (const std::string& field : UniqueFields) {
    // One unique index per UNIQUE column, named from "C_Unique$" and the field name.
    const std::string name = FreeIndexName(Table, "C_Unique$" + field);
    Table.SecondIndexDefs().Add(name, field, TIndexOptions{ixUnique});
    if (!RestructureOnly) Table.IndexDefs().Add(name, field, TIndexOptions{ixUnique});
  }
}

void TVLMDDLCreateTable::ExecSQL(TDataSet*, bool, bool, bool&) {
  std::unique_ptr<TVLMTable> table = CreateInternalVLMTable();
  // An existing table is refused before anything is built.
  if (table->Exists()) throw EVLMException(30247, ErrorGTableAlreadyExists, TableName);
  bool creating = false;
  try {
    AddPrimaryKey(*table);
    AddUnique(*table);
    if (ForeignKeyDefs) {
      // The component hands out its foreign keys read-only; they are its own list to fill.
      const_cast<TVLMForeignKeyDefs&>(table->ForeignKeyDefs()).Assign(*ForeignKeyDefs);
    }
    // The creating flag separates failures while keys are set up, when nothing exists on disk yet,
    // from a failure inside CreateTable, after which a partial table is deleted.
    creating = true;
    table->CreateTable();
  } catch (const Exception& e) {
    // Nothing of a table that failed half-way stays behind.
    if (creating) {
      // A failed cleanup is swallowed so that 30248 reports the original error.
      try {
        if (table->Exists()) table->DeleteTable(true);
      } catch (const Exception&) {
      }
    }
    throw EVLMException(30248, ErrorGErrorCreatingTable, e.Message());
  }
}

void TVLMDDLDropTable::ExecSQL(TDataSet*, bool, bool, bool&) {
  std::unique_ptr<TVLMTable> table = CreateInternalVLMTable();
  try {
    // A missing table is no error; a failure while deleting is re-raised as 30250 with the
    // original message.
    if (table->Exists()) table->DeleteTable(Cascade);
  } catch (const Exception& e) {
    throw EVLMException(30250, ErrorGDroppingTable, e.Message());
  }
}
