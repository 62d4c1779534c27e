// The table and index definition statements: CREATE TABLE, DROP TABLE, ALTER TABLE and RENAME
// TABLE (TVLMDDLCreateTable, TVLMDDLDropTable, TVLMDDLAlterTable, TVLMDDLRenameTable on their
// common base TVLMDDLTableManipulation), CREATE INDEX and DROP INDEX (TVLMDDLCreateIndex,
// TVLMDDLDropIndex).
//
// Each is made and parsed by VLMMakeStatement (VLMSQLCommand.h) from the token after the
// dispatcher's leading words (TABLE, or UNIQUE / INDEX), and run by ExecSQL through a table
// component (TVLMTable) made for the call on the owner's database and session (the MEMORY
// database when the statement says MEMORY or the owner is in memory) and freed at the end in
// every case. None returns a result cursor; RowsAffected stays 0.
//
// Parsing: every parse error is EVLMException with its code and the offending token's text,
// line and column; a text that ends where a token is required raises 30161 (or the code the
// grammar names) at the last token read (the lexer itself refuses unbalanced parentheses, so
// a list is always closed). Any token after CREATE, DROP, ALTER and RENAME TABLE raises 30246,
// after CREATE INDEX 30277, after DROP INDEX 30283.
//
// CREATE TABLE: the columns (TSQLFieldDef, only the settings the text gives are copied into the
// component's advanced field definitions), a primary index over the column-level and
// table-level PRIMARY KEY columns (fields ";"-separated; DESC and NOCASE applied; named by the
// constraint or "C_PK$col$col..." plus a number drawn until free), one unique index per UNIQUE
// column ("C_Unique$col" plus a number), and the foreign keys. 30247 when the table exists; any
// failure while building or creating raises 30248 with the cause's message, and a table the
// failed call had begun to make is dropped again. DEFAULT is evaluated once, while parsing.
//
// DROP TABLE: drops the table when it exists (a missing table is no error), CASCADE handed to
// the engine; a failure raises 30250 with the cause's message.
//
// CREATE INDEX / DROP INDEX: the table component's AddIndex / DeleteIndex; IF NOT EXISTS / IF
// EXISTS make an existing / a missing index no work. PASSWORD is parsed and kept, not used. The
// component's errors pass on unchanged (an index that fails to build is not left behind: the
// component removes it).
//
// Ownership: every statement owns its parsed lists. Threads: one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/VLMDefinitions.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"
#include "engine/sql/VLMSQLCommand.h"

class TVLMTable;

// One column of an index or a primary key.
struct TVLMSQLIndexColumn {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// One parsed column; a setting is given when its optional holds a value.
class TSQLFieldDef {
 public:
  std::string Name;
  std::optional<TVLMAdvancedFieldType> DataType;
  std::optional<int32_t> Size;
  std::optional<bool> Required;
  std::optional<int64_t> AutoincIncrement;
  std::optional<int64_t> AutoincInitialValue;
  std::optional<int64_t> AutoincMinValue;
  std::optional<int64_t> AutoincMaxValue;
  std::optional<bool> AutoincCycled;
  std::optional<int32_t> BlobBlockSize;
  std::optional<TVLMCompressionAlgorithm> BlobCompressionAlgorithm;
  std::optional<uint8_t> BlobCompressionMode;
  bool DefaultGiven = false;
  bool MinGiven = false;
  bool MaxGiven = false;
  TVLMVariant DefaultValue;  // null unless given with a value
  TVLMVariant MinValue;
  TVLMVariant MaxValue;
  bool PrimaryKey = false;
  bool Unique = false;
};

class TVLMDDLTableManipulation : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;

  bool InMemory = false;
  std::unique_ptr<TVLMForeignKeyDefs> ForeignKeyDefs;  // made at the first FOREIGN KEY
  std::string TableName;
  std::vector<std::unique_ptr<TSQLFieldDef>> FieldDefs;
  std::string PrimaryKeyName;
  std::vector<TVLMSQLIndexColumn> PrimaryKeyFields;
  std::vector<std::string> UniqueFields;

 protected:
  // From the token after the statement's words: the table name, after MEMORY when given.
  // BlankCode when no token follows those words. The token after the name is current.
  void ParseTableNameToken(int32_t BlankCode);
  // The same from the current token.
  void ParseTableNameHere();
  // "(" elements ")"; the token after ")" is current.
  void ParseTableElementList();
  void ParseColumn();
  void FillColumnType(TSQLFieldDef& Def);
  void ParseAutoincOptions(TSQLFieldDef& Def);
  void ParseColumnOption(TSQLFieldDef& Def);
  void ParseTablePrimaryKey();
  void ParseForeignKey();
  // The next token as a 64-bit integer (30292).
  int64_t ParseInteger();
  // The checked advance after an option: a name, reserved word, ")" or "," must follow (30229).
  void NextOptionToken();
  // No token may be left (30246).
  void CheckNoTrailingToken();

  // A component on the table, with the owner's names and the in-memory flag.
  std::unique_ptr<TVLMTable> CreateInternalVLMTable();
  void FillAdvFieldDef(TVLMAdvFieldDef& Target, TSQLFieldDef& Source);
  // The index definitions go to the table's index definitions and to its restructure list;
  // RestructureOnly: to the restructure list alone (the table's own are read again from the
  // table while it is restructured, and a change to them would have it read them so).
  void AddPrimaryKey(TVLMTable& Table, bool RestructureOnly = false);
  void AddUnique(TVLMTable& Table, bool RestructureOnly = false);
};

class TVLMDDLCreateTable : public TVLMDDLTableManipulation {
 public:
  using TVLMDDLTableManipulation::TVLMDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;
};

class TVLMDDLDropTable : public TVLMDDLTableManipulation {
 public:
  using TVLMDDLTableManipulation::TVLMDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;
  bool Cascade = false;
};

// ALTER TABLE: one alteration of an existing table. Column changes (ADD, DROP, ALTER / MODIFY)
// and ADD PRIMARY edit the component's restructure definitions, which RestructureTable then
// makes real through a copy of the table (30347 with the component's log when it fails; the
// table and its rows stay as they were). Renames, DROP CONSTRAINT and ADD FOREIGN are single
// calls on the component, whose errors pass on. Tokens after the alteration raise 30246.
enum TAlterType {
  atAdd,
  atDrop,
  atModify,
  atRenameColumn,
  atRenameTable,
  atDropConstraint,
  atAddConstraintPrimaryKey,
  atAddConstraintForeignKey
};

class TVLMDDLAlterTable : public TVLMDDLTableManipulation {
 public:
  using TVLMDDLTableManipulation::TVLMDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  TAlterType AlterType = atAdd;
  std::vector<std::string> DropFields;
  std::vector<std::string> RenameFromFields;
  std::vector<std::string> RenameToFields;
  std::string NewName;
  bool Cascade = false;

 protected:
  void ParseAlterTypeToken();
  void ParseRenameColumnsList();
  void ParseDropConstraint();
  void AddColumn(TVLMTable& Table);
  void DropColumn(TVLMTable& Table);
  void Modify(TVLMTable& Table);
};

// RENAME [TABLE] a TO b: ALTER TABLE a RENAME TO b.
class TVLMDDLRenameTable : public TVLMDDLAlterTable {
 public:
  using TVLMDDLAlterTable::TVLMDDLAlterTable;
  void Parse() override;
};

class TVLMDDLCreateIndex : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  bool InMemory = false;
  bool UniqueIndex = false;
  bool IfNotExists = false;
  std::string IndexName;
  std::string TableName;
  std::string Password;
  std::vector<TVLMSQLIndexColumn> IndexFields;
};

class TVLMDDLDropIndex : public TVLMSQLCommand {
 public:
  using TVLMSQLCommand::TVLMSQLCommand;
  void Parse() override;
  void ExecSQL(TDataSet* Dataset, bool Materialize, bool RequestLive, bool& ReadOnly) override;

  bool InMemory = false;
  bool IfExists = false;
  std::string TableName;
  std::string IndexName;
  std::string Password;
};

// A table component for a statement: the owner's database and session names, TableName, and
// the MEMORY database when InMemory.
std::unique_ptr<TVLMTable> VLMMakeStatementTable(const TVLMSQLCommand& Statement,
                                                 const std::string& TableName, bool InMemory);
