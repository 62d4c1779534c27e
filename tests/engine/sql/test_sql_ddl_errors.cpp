// The parse errors of CREATE TABLE, DROP TABLE, ALTER TABLE, RENAME TABLE, CREATE INDEX and
// DROP INDEX: one table per statement of text -> the exact message (text, line, column and
// code). Parsing alone runs nothing, so no database is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SQLStatementSupport.h"
#include "engine/sql/VLMSQLDDL.h"
#include "engine/sql/VLMSQLProcessor.h"

using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace {

struct TDDLErrorCase {
  std::string Text;
  std::string Message;  // "" when the text parses
};

// Parses each text with VLMParseSQLText and compares the message MessageOf returns with the
// expected one, so a case whose message is empty passes only when MessageOf yields an empty string
// for it. EXPECT_EQ keeps going after a mismatch, which lets one run report every failing case.
// The streamed text names the case that failed.
void CheckDDLErrors(const std::vector<TDDLErrorCase>& cases) {
  // One owner is made per table of cases and shared by all of its parses. The same owner is used
  // for texts that fail and texts that parse.
  TFixedOwner owner;
  for (const TDDLErrorCase& c : cases) {
    // The lambda captures the case and the owner by reference. Whatever the parse returns is
    // discarded, so only the raised error is compared.
    EXPECT_EQ(MessageOf([&] { VLMParseSQLText(c.Text, &owner); }), c.Message) << c.Text;
  }
}

// Each case stops the parser at a later point of CREATE TABLE: the name, then the column list,
// types, sizes, constraints and autoinc options, then trailing tokens. Columns count from 1: in
// "create table (a integer)" the prefix "create table " is 13 characters, so '(' is reported at
// column 14. The same text can carry different codes depending on where it is raised, as "Table
// name expected" gives 30230 after TABLE but 30231 after MEMORY.
TEST(SQLDefinitionErrors, CreateTable) {
  CheckDDLErrors({
      {"create table",
       "Blank SQL command - Native error: 30249"},
      {"create table (a integer)",
       "Table name expected, but '(' found at line 1, column 14 - Native error: 30230"},
      {"create table memory (a integer)",
       "Table name expected, but '(' found at line 1, column 21 - Native error: 30231"},
      {"create table t a integer",
       "Token '(' expected, but 'a' found at line 1, column 16 - Native error: 30226"},
      {"create table t (1 integer)",
       "Field name expected, but '1' found at line 1, column 17 - Native error: 30227"},
      {"create table t (a 'x')",
       "Field type expected, but 'x' found at line 1, column 19 - Native error: 30228"},
      {"create table t (a foo)",
       "Unknown field type 'foo' at line 1, column 19 - Native error: 30232"},
      {"create table t (a varchar 10)",
       "'(' symbol expected, but '10' found at line 1, column 27 - Native error: 30233"},
      {"create table t (a varchar(x))",
       "Decimal constant expected, but 'x' found at line 1, column 27 - Native error: 30235"},
      {"create table t (a varchar(10 20))",
       "')' or ',' symbol expected, but '20' found at line 1, column 30 - Native error: 30236"},
      {"create table t (a integer not 5)",
       "'NULL' expected (for NOT NULL), but '5' found at line 1, column 31 - Native error: 30237"},
      {"create table t (a integer not default)",
       "'NULL' expected (for NOT NULL), but 'default' found at line 1, column 31 - Native error:  2011"},
      {"create table t (a integer default 1 default 2)",
       "default value for column 'a' declared twice - Native error: 30299"},
      {"create table t (a integer default)",
       "Expression expected, but ')' found at line 1, column 34 - Native error: 30298"},
      {"create table t (a integer minvalue)",
       "Unexpected token ')' found at line 1, column 35 - Native error: 30300"},
      {"create table t (a integer maxvalue x)",
       "Unexpected token 'x' found at line 1, column 36 - Native error: 30300"},
      {"create table t (a integer primary)",
       ""},
      {"create table t (a integer null 5)",
       "')' or ',' symbol expected, but '5' found at line 1, column 32 - Native error: 30229"},
      {"create table t (a autoinc(foo))",
       "Unsupported Autoinc DataType (foo) found at line 1, column 27 - Native error: 30295"},
      {"create table t (a autoincinteger(integer))",
       "Unexpected token 'integer' found at line 1, column 34 - Native error: 30294"},
      {"create table t (a autoinc(increment x))",
       "Integer expected, but 'x' found at line 1, column 37 - Native error: 30292"},
      {"create table t (a autoinc(increment 1 cycled foo))",
       "Unsupported Autoinc DataType (foo) found at line 1, column 46 - Native error: 30295"},
      {"create table t (a integer, primary key 5)",
       "'(' symbol expected, but '5' found at line 1, column 40 - Native error: 30327"},
      {"create table t (a integer, primary key (1))",
       "Field name expected, but '1' found at line 1, column 41 - Native error: 30244"},
      {"create table t (a integer, primary key (a b))",
       "')' or ',' symbol expected, but 'b' found at line 1, column 43 - Native error: 30245"},
      {"create table t (a integer) x",
       "Unexpected token 'x' found at line 1, column 28 - Native error: 30246"},
      {"create table t (a integer, b integer primary key desc nocase, c date)",
       ""},
      {"create table t (\n  a integer,\n  b memo blobcompressionalgorithm lzw)",
       "Unexpected token 'lzw' found at line 3, column 35 - Native error: 30296"},
      {"create table t (b memo blobcompressionmode 300)",
       "Blob Compression Level value expected, but '300' found at line 1, column 44 - Native error: 30293"},
      {"create table t ()",
       "Field name expected, but ')' found at line 1, column 17 - Native error: 30227"},
      {"create table t (a integer, b varchar(3) not null default 'x', primary key (a))",
       ""},
  });
}

// Each case breaks one clause of FOREIGN KEY (columns) REFERENCES table MATCH ... ON .... After an
// ON DELETE action only 'UPDATE' is accepted, so a second ON DELETE fails at column 78. The last
// case names the constraint (fk) and uses every clause, and it parses.
TEST(SQLDefinitionErrors, ForeignKey) {
  CheckDDLErrors({
      {"create table t (a integer, foreign (a) references u)",
       "Token 'KEY' expected, but '(' found at line 1, column 36 - Native error: 11467"},
      {"create table t (a integer, foreign key a references u)",
       "'(' symbol expected, but 'references' found at line 1, column 42 - Native error: 11468"},
      {"create table t (a integer, foreign key (\"a\") references u)",
       "Field name expected, but 'a' found at line 1, column 41 - Native error: 11469"},
      {"create table t (a integer, foreign key (a b) references u)",
       "')' or ',' symbol expected, but 'b' found at line 1, column 43 - Native error: 11470"},
      {"create table t (a integer, foreign key (a) u)",
       "Token 'REFERENCES' expected, but 'u' found at line 1, column 44 - Native error: 11477"},
      {"create table t (a integer, foreign key (a) references 'u')",
       "Table name expected, but 'u' found at line 1, column 55 - Native error: 11478"},
      {"create table t (a integer, foreign key (a) references u match none)",
       "Token 'FULL or PARTIAL' expected, but 'none' found at line 1, column 63 - Native error: 11471"},
      {"create table t (a integer, foreign key (a) references u on insert cascade)",
       "Token 'UPDATE or DELETE' expected, but 'insert' found at line 1, column 60 - Native error: 11472"},
      {"create table t (a integer, foreign key (a) references u on delete cascade on delete cascade)",
       "Token 'UPDATE' expected, but 'delete' found at line 1, column 78 - Native error: 11473"},
      {"create table t (a integer, foreign key (a) references u on delete set 5)",
       "Token 'NULL or DEFAULT' expected, but '5' found at line 1, column 71 - Native error: 11474"},
      {"create table t (a integer, foreign key (a) references u on delete no way)",
       "Token 'ACTION' expected, but 'way' found at line 1, column 70 - Native error: 11475"},
      {"create table t (a integer, foreign key (a) references u on delete drop)",
       "Token 'CASCADE or SET or NO' expected, but 'drop' found at line 1, column 67 - Native error: 11476"},
      {"create table t (a integer, b integer, foreign key fk (a, b) references u match partial on update set default on delete set null)",
       ""},
  });
}

// A quoted name is refused as a table name at column 12. A MEMORY prefix gives its own code,
// 30231. Only CASCADE or RESTRICT may follow the name, and nothing may come after either of them.
TEST(SQLDefinitionErrors, DropTable) {
  CheckDDLErrors({
      {"drop table",
       "Blank SQL command - Native error: 30251"},
      {"drop table \"x\"",
       "Table name expected, but 'x' found at line 1, column 12 - Native error: 30230"},
      {"drop table memory 5",
       "Table name expected, but '5' found at line 1, column 19 - Native error: 30231"},
      {"drop table t cascade x",
       "Unexpected token 'x' found at line 1, column 22 - Native error: 30246"},
      {"drop table t foo",
       "Unexpected token 'foo' found at line 1, column 14 - Native error: 30246"},
      {"drop table memory t restrict",
       ""},
  });
}

// Most keyword checks raise one code when a non-word token such as 5 stands there and another when
// a wrong word does, for example 30267 and 30268, or 11236 and 11237. An unclosed column list
// reports the missing ')' at the '(' that opened it: "create index ix on t " is 21 characters, so
// the error is at column 22.
TEST(SQLDefinitionErrors, CreateIndex) {
  CheckDDLErrors({
      {"create unique 5",
       "'INDEX' keyword expected, but '5' found at line 1, column 15 - Native error: 30267"},
      {"create unique table",
       "'INDEX' keyword expected, but 'table' found at line 1, column 15 - Native error: 30268"},
      {"create index if 5",
       "'NOT' keyword expected, but '5' found at line 1, column 17 - Native error: 11236"},
      {"create index if exists ix",
       "'NOT' keyword expected, but 'exists' found at line 1, column 17 - Native error: 11237"},
      {"create index if not 5",
       "'EXISTS' keyword expected, but '5' found at line 1, column 21 - Native error: 11238"},
      {"create index if not null ix",
       "'EXISTS' keyword expected, but 'null' found at line 1, column 21 - Native error: 11239"},
      {"create index (a)",
       "index name expected, but '(' found at line 1, column 14 - Native error: 30269"},
      {"create index",
       "Unexpected end of SQL command found at line 1, column 8 - Native error: 30161"},
      {"create index ix 5",
       "'ON' keyword expected, but '5' found at line 1, column 17 - Native error: 30270"},
      {"create index ix from t",
       "'ON' keyword expected, but 'from' found at line 1, column 17 - Native error: 30271"},
      {"create index ix on 5 (a)",
       "Table name expected, but '5' found at line 1, column 20 - Native error: 30272"},
      {"create index ix on memory 5 (a)",
       "Table name expected, but '5' found at line 1, column 27 - Native error: 11301"},
      {"create index ix on t a",
       "'(' symbol expected, but 'a' found at line 1, column 22 - Native error: 30273"},
      {"create index ix on t (5)",
       "Field name expected, but '5' found at line 1, column 23 - Native error: 30274"},
      {"create index ix on t (password x)",
       "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 32 - Native error: 30275"},
      {"create index ix on t (password \"x\" a)",
       "')' or ',' symbol expected, but 'a' found at line 1, column 36 - Native error: 30276"},
      {"create index ix on t (a desc",
       "Missing symbol ')' at line 1, column 22 - Native error: 30059"},
      {"create index ix on t (a) x",
       "Unexpected token 'x' found at line 1, column 26 - Native error: 30277"},
      {"create unique index if not exists ix on memory t (a desc, b nocase, password \"p\")",
       ""},
  });
}

// The index is named as table.index. The end-of-text errors point at the last token read: in "drop
// index" the column is 6, where "index" starts, and in "drop index t" it is 12, where t starts.
// PASSWORD requires a quoted string.
TEST(SQLDefinitionErrors, DropIndex) {
  CheckDDLErrors({
      {"drop index",
       "Unexpected end of SQL command found at line 1, column 6 - Native error: 30278"},
      {"drop index if 5",
       "'EXISTS' keyword expected, but '5' found at line 1, column 15 - Native error: 11241"},
      {"drop index if not",
       "'EXISTS' keyword expected, but 'not' found at line 1, column 15 - Native error: 11242"},
      {"drop index if exists",
       "Unexpected end of SQL command found at line 1, column 15 - Native error: 11243"},
      {"drop index memory , t.ix",
       "Table name expected, but ',' found at line 1, column 19 - Native error: 11302"},
      {"drop index t",
       "Unexpected end of SQL command found at line 1, column 12 - Native error: 30279"},
      {"drop index t ix",
       "Token '.' expected, but 'ix' found at line 1, column 14 - Native error: 30280"},
      {"drop index t.",
       "Unexpected end of SQL command found at line 1, column 13 - Native error: 30281"},
      {"drop index t.ix password 5",
       "Quoted password expected (for PASSWORD \"passwordData\"), but '5' found at line 1, column 26 - Native error: 30282"},
      {"drop index t.ix x",
       "Unexpected token 'x' found at line 1, column 17 - Native error: 30283"},
      {"drop index if exists memory t.ix password \"p\"",
       ""},
  });
}

// ALTER TABLE needs ADD, DROP or ALTER, or RENAME or MODIFY as the parsing cases show. A plain
// word and a reserved word such as SELECT give separate codes, 30253 and 30252. ADD and MODIFY
// take a parenthesised column list, so "add column c" fails at c. DROP CONSTRAINT accepts a
// trailing RESTRICT or CASCADE.
TEST(SQLDefinitionErrors, AlterTable) {
  CheckDDLErrors({
      {"alter table",
       "Blank SQL command - Native error: 30261"},
      {"alter table 5 add (a integer)",
       "Table name expected, but '5' found at line 1, column 13 - Native error: 30230"},
      {"alter table t",
       "Unexpected end of SQL command found at line 1, column 13 - Native error: 30161"},
      {"alter table t foo",
       "ADD, DROP or ALTER keyword expected, but 'foo' found at line 1, column 15 - Native error: 30253"},
      {"alter table t select",
       "ADD, DROP or ALTER keyword expected, but 'select' found at line 1, column 15 - Native error: 30252"},
      {"alter table t add column c integer",
       "Token '(' expected, but 'c' found at line 1, column 26 - Native error: 30226"},
      {"alter table t add (c integer) x",
       "Unexpected token 'x' found at line 1, column 31 - Native error: 30246"},
      {"alter table t drop",
       "Unexpected end of SQL command found at line 1, column 15 - Native error: 30161"},
      {"alter table t drop (a, 5)",
       "Unexpected token '5' found at line 1, column 24 - Native error: 10406"},
      {"alter table t drop constraint 5",
       "Constraint name expected, but '5' found at line 1, column 31 - Native error: 11495"},
      {"alter table t drop constraint c foo",
       "Token 'RESTRICT or CASCADE' expected, but 'foo' found at line 1, column 33 - Native error: 11496"},
      {"alter table t rename column a b",
       "Token 'TO' expected, but 'b' found at line 1, column 31 - Native error: 30352"},
      {"alter table t rename to",
       "Unexpected end of SQL command found at line 1, column 22 - Native error: 30161"},
      {"alter table t modify c integer",
       "Token '(' expected, but 'c' found at line 1, column 22 - Native error: 30226"},
      {"alter table t drop constraint c cascade",
       ""},
      {"alter table memory t alter column (c varchar(4) not null)",
       ""},
      {"alter table t add primary key (a, b)",
       ""},
      {"alter table t add foreign key (a) references u",
       ""},
      {"alter table t rename a to b",
       ""},
  });
}

// The TABLE word is optional, as in "rename t to u". Without it the end-of-text error points at
// 'to', column 10, and anything after the new name is an unexpected token.
TEST(SQLDefinitionErrors, RenameTable) {
  CheckDDLErrors({
      {"rename table",
       "Blank SQL command - Native error: 30354"},
      {"rename table t u",
       "Token 'TO' expected, but 'u' found at line 1, column 16 - Native error: 30355"},
      {"rename t to",
       "Unexpected end of SQL command found at line 1, column 10 - Native error: 30161"},
      {"rename t to u x",
       "Unexpected token 'x' found at line 1, column 15 - Native error: 30246"},
      {"rename table memory t to u",
       ""},
  });
}

// What the statements keep of a text that parses.
TEST(SQLDefinitionErrors, ParsedStructures) {
  TVLMLexer lexer(
      "create table memory t (a autoinc(smallint, increment 3) primary key desc nocase, "
      "b varchar(5) unique default 'q', c integer nominvalue maxvalue -4 unique)",
      nullptr);
  // GetNextCommand must succeed before tokens are read. ASSERT ends the test here rather than
  // reading from a lexer with no command.
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  // With CREATE and TABLE consumed, VLMMakeStatement starts reading at MEMORY.
  lexer.GetNextToken(token);  // TABLE
  // Builds the CREATE TABLE statement from the lexer's remaining tokens. The test then inspects
  // the parsed fields, not any effect on a database.
  auto create = VLMMakeStatement<TVLMDDLCreateTable>(&lexer, nullptr, nullptr);
  EXPECT_TRUE(create->InMemory);
  EXPECT_EQ(create->TableName, "t");
  ASSERT_EQ(create->FieldDefs.size(), 3u);
  // "autoinc(smallint, ...)" chooses the small-integer autoinc type. DataType is dereferenced, so
  // it holds a value whenever a type was parsed.
  EXPECT_EQ(*create->FieldDefs[0]->DataType, aftAutoIncSmallint);
  // "increment 3" inside the autoinc parentheses sets the increment to 3.
  EXPECT_EQ(*create->FieldDefs[0]->AutoincIncrement, 3);
  // No initial value was written, so this stays empty.
  EXPECT_FALSE(create->FieldDefs[0]->AutoincInitialValue.has_value());
  // A column-level PRIMARY KEY lands in the table's key list, carrying the DESC and NOCASE flags
  // written after it.
  ASSERT_EQ(create->PrimaryKeyFields.size(), 1u);
  EXPECT_TRUE(create->PrimaryKeyFields[0].Descending);
  EXPECT_TRUE(create->PrimaryKeyFields[0].CaseInsensitive);
  // Column-level UNIQUE marks are collected by column name in declaration order: b and then c.
  // Column a, the key, is not among them.
  EXPECT_EQ(create->UniqueFields, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(create->FieldDefs[1]->DefaultValue.GetDataAsString(), "q");
  // Neither NULL nor NOT NULL was written for b, so Required stays unset rather than false.
  EXPECT_FALSE(create->FieldDefs[1]->Required.has_value());
  // "nominvalue" records that a minimum was stated (MinGiven) while leaving MinValue null. That
  // separates an explicit "no minimum" from a column that says nothing about one.
  EXPECT_TRUE(create->FieldDefs[2]->MinGiven);
  EXPECT_TRUE(create->FieldDefs[2]->MinValue.GetIsNull());
  // The sign of "maxvalue -4" is kept in the stored value.
  EXPECT_EQ(create->FieldDefs[2]->MaxValue.GetDataAsString(), "-4");
}

}  // namespace
