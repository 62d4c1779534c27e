// The table export as an SQL script: golden scripts of a table that uses every clause, the
// sections chosen by the flags, the data pass's care of the cursor, and BLOB values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "engine/core/VLMTableExport.h"
#include "platform/SysUtils.h"

namespace {

using export_test::MakePlants;
using export_test::TExportCursor;

// ---- The golden script of "plants", written from the script rules ------------------------

const std::string kDropBracketed = "DROP TABLE [plants] CASCADE;\r\n";

// The CREATE TABLE text puts each field on its own tab-indented line ending in a comma, followed
// by the primary key and then the foreign keys. The last clause has no comma before the closing
// ");". An autoinc field has two spaces after its name, and fk_two has two spaces where no MATCH
// clause stands. The quote in the default is doubled, and every line ends in CR LF.
const std::string kCreateBracketed =
    "CREATE TABLE [plants] (\r\n"
    "\t[id]  AUTOINC (AUTOINCINTEGER INITIALVALUE 10 INCREMENT 2 NOMINVALUE NOMAXVALUE "
    "NOCYCLED),\r\n"
    "\t[name] STRING (20) DEFAULT 'O''Brien' NOT NULL,\r\n"
    "\t[height] FLOAT DEFAULT 1.5 MINVALUE 0 MAXVALUE 99.5,\r\n"
    "\t[planted] DATETIME,\r\n"
    "\t[photo] BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
    "\t[owner] SIGNEDINT32,\r\n"
    "\t[seq]  AUTOINC (AUTOINCSMALLINT INITIALVALUE 1 INCREMENT 1 MINVALUE 1 MAXVALUE 30000 "
    "CYCLED),\r\n"
    "PRIMARY KEY [pk_plants] ([id], [seq] DESC NOCASE),\r\n"
    "FOREIGN KEY [fk_owner] ([owner]) REFERENCES [owners] MATCH FULL ON DELETE CASCADE ON "
    "UPDATE SET NULL,\r\n"
    "FOREIGN KEY [fk_two] ([owner], [seq]) REFERENCES [people]  ON DELETE NO ACTION\r\n"
    ");\r\n";

// Each index is dropped just before it is created. The drop uses IF EXISTS and names the index
// through its table as table.index.
const std::string kDropIndexByName = "DROP INDEX IF EXISTS [plants].[by_name];\r\n";
const std::string kCreateIndexByName =
    "CREATE UNIQUE INDEX [by_name] ON [plants] (\r\n"
    "\t[name] NOCASE,\r\n"
    "\t[height] DESC\r\n"
    ");\r\n";
const std::string kDropIndexByOwner = "DROP INDEX IF EXISTS [plants].[by_owner];\r\n";
const std::string kCreateIndexByOwner =
    "CREATE INDEX [by_owner] ON [plants] (\r\n"
    "\t[owner]\r\n"
    ");\r\n";

// With BLOBs written, the INSERT has no column list, so every field appears in table order,
// including photo, and the second record's photo is written as NULL. TODATE carries its own format
// string, and the time parts are not zero-padded (14:7:9:250).
const std::string kInsertsWithBLOBs =
    "INSERT INTO [plants] VALUES (\r\n"
    "\t10,\r\n"
    "\t'O''Brien',\r\n"
    "\t2.5,\r\n"
    "\tTODATE('3/5/2007 14:7:9:250','M/D/YYYY H24:N:S:Z'),\r\n"
    "\tTOBLOB ('YWJj',MIME64),\r\n"
    "\t7,\r\n"
    "\t1\r\n"
    ");\r\n"
    "INSERT INTO [plants] VALUES (\r\n"
    "\t12,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\t-3,\r\n"
    "\t2\r\n"
    ");\r\n";

// Without BLOBs, the photo value is left out. A column list then names the six remaining fields,
// so the values still line up with their columns.
const std::string kInsertsWithoutBLOBs =
    "INSERT INTO [plants] ([id], [name], [height], [planted], [owner], [seq]) VALUES (\r\n"
    "\t10,\r\n"
    "\t'O''Brien',\r\n"
    "\t2.5,\r\n"
    "\tTODATE('3/5/2007 14:7:9:250','M/D/YYYY H24:N:S:Z'),\r\n"
    "\t7,\r\n"
    "\t1\r\n"
    ");\r\n"
    "INSERT INTO [plants] ([id], [name], [height], [planted], [owner], [seq]) VALUES (\r\n"
    "\t12,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\t-3,\r\n"
    "\t2\r\n"
    ");\r\n";

// The whole script without brackets, of the in-memory database, BLOBs left out.
const std::string kBareMemoryScript =
    "DROP TABLE MEMORY plants CASCADE;\r\n"
    "CREATE TABLE MEMORY plants (\r\n"
    "\tid  AUTOINC (AUTOINCINTEGER INITIALVALUE 10 INCREMENT 2 NOMINVALUE NOMAXVALUE "
    "NOCYCLED),\r\n"
    "\tname STRING (20) DEFAULT 'O''Brien' NOT NULL,\r\n"
    "\theight FLOAT DEFAULT 1.5 MINVALUE 0 MAXVALUE 99.5,\r\n"
    "\tplanted DATETIME,\r\n"
    "\tphoto BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
    "\towner SIGNEDINT32,\r\n"
    "\tseq  AUTOINC (AUTOINCSMALLINT INITIALVALUE 1 INCREMENT 1 MINVALUE 1 MAXVALUE 30000 "
    "CYCLED),\r\n"
    "PRIMARY KEY pk_plants (id, seq DESC NOCASE),\r\n"
    "FOREIGN KEY fk_owner (owner) REFERENCES owners MATCH FULL ON DELETE CASCADE ON UPDATE SET "
    "NULL,\r\n"
    "FOREIGN KEY fk_two (owner, seq) REFERENCES people  ON DELETE NO ACTION\r\n"
    ");\r\n"
    "DROP INDEX IF EXISTS MEMORY plants.by_name;\r\n"
    "CREATE UNIQUE INDEX by_name ON MEMORY plants (\r\n"
    "\tname NOCASE,\r\n"
    "\theight DESC\r\n"
    ");\r\n"
    "DROP INDEX IF EXISTS MEMORY plants.by_owner;\r\n"
    "CREATE INDEX by_owner ON MEMORY plants (\r\n"
    "\towner\r\n"
    ");\r\n"
    "INSERT INTO MEMORY plants (id, name, height, planted, owner, seq) VALUES (\r\n"
    "\t10,\r\n"
    "\t'O''Brien',\r\n"
    "\t2.5,\r\n"
    "\tTODATE('3/5/2007 14:7:9:250','M/D/YYYY H24:N:S:Z'),\r\n"
    "\t7,\r\n"
    "\t1\r\n"
    ");\r\n"
    "INSERT INTO MEMORY plants (id, name, height, planted, owner, seq) VALUES (\r\n"
    "\t12,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\tNULL,\r\n"
    "\t-3,\r\n"
    "\t2\r\n"
    ");\r\n";

// The six flags follow the order of ExportTableToSQL's boolean arguments, so a brace initializer
// in a case reads as that argument list.
struct Flags {
  bool Structure, DropTable, Indexes, DropIndex, Data, BLOBs;
};

// A new exporter is built on the cursor for each call. brackets chooses whether names are wrapped
// in square brackets, and inMemory puts MEMORY before each table reference.
std::string Export(TExportCursor& cursor, const Flags& f, bool brackets, bool inMemory = false) {
  return TVLMSQLExporter(cursor, inMemory)
      .ExportTableToSQL(f.Structure, f.DropTable, f.Indexes, f.DropIndex, f.Data, f.BLOBs,
                        brackets);
}

TEST(TableExport, BracketedScriptOfEveryClauseMatchesTheGoldenText) {
  struct Case {
    const char* Name;
    Flags F;
    std::string Expected;
  };
  // The index pieces go per index, drop before create, with by_name before by_owner.
  const std::string indexes =
      kDropIndexByName + kCreateIndexByName + kDropIndexByOwner + kCreateIndexByOwner;
  // DropTable and DropIndex add text only together with Structure or Indexes: "indexes only" sets
  // DropTable but gets no DROP TABLE, and "structure only" sets DropIndex but gets no index text.
  // BLOBs without Data writes nothing, so "nothing" is an empty script.
  const Case cases[] = {
      {"everything",
       {true, true, true, true, true, true},
       kDropBracketed + kCreateBracketed + indexes + kInsertsWithBLOBs},
      {"no drops",
       {true, false, true, false, true, true},
       kCreateBracketed + kCreateIndexByName + kCreateIndexByOwner + kInsertsWithBLOBs},
      {"structure only", {true, true, false, true, false, true}, kDropBracketed + kCreateBracketed},
      {"indexes only", {false, true, true, true, false, false}, indexes},
      {"data without BLOBs", {false, true, false, true, true, false}, kInsertsWithoutBLOBs},
      {"nothing", {false, true, false, true, false, true}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh cursor, so one case's data pass cannot leave a position or open
    // streams for the next case.
    auto cursor = MakePlants();
    EXPECT_EQ(Export(*cursor, c.F, true), c.Expected);
  }
}

TEST(TableExport, BareScriptOfTheInMemoryDatabaseMatchesTheGoldenText) {
  auto cursor = MakePlants();
  // Every flag but BLOBs is set, with no brackets, on the in-memory database. Names appear bare,
  // and MEMORY comes before every table reference, even inside DROP INDEX and INSERT INTO.
  EXPECT_EQ(Export(*cursor, {true, true, true, true, true, false}, false, true), kBareMemoryScript);
}

TEST(TableExport, CommandsOfTheirOwn) {
  auto cursor = MakePlants();
  TVLMSQLExporter exporter(*cursor, true);
  // An in-memory exporter puts MEMORY before the bracketed name. A plain exporter without brackets
  // gives only the bare name.
  EXPECT_EQ(exporter.GetTableReference(true), "MEMORY [plants]");
  EXPECT_EQ(exporter.GetDropTableCommand(exporter.GetTableReference(true)),
            "DROP TABLE MEMORY [plants] CASCADE;\r\n");
  EXPECT_EQ(TVLMSQLExporter(*cursor, false).GetTableReference(false), "plants");

  // One INTEGER field and no index: the bare CREATE TABLE.
  TExportCursor single({{"n", bftSignedInt32}});
  single.FTableName = "t";
  // With one field and no keys or indexes, the field line has no trailing comma and no key clauses
  // follow.
  EXPECT_EQ(Export(single, {true, false, false, false, false, false}, true),
            "CREATE TABLE [t] (\r\n\t[n] SIGNEDINT32\r\n);\r\n");
}

TEST(TableExport, FieldDefinitionsOfEachKind) {
  struct Case {
    const char* Name;
    TVLMBaseFieldType Base;
    int32_t Size;
    TVLMAdvancedFieldType Advanced;
    std::string Expected;
  };
  // The advanced type picks the keyword, so a bftBlob field typed aftGraphic is written GRAPHIC. A
  // size in parentheses appears only for the character and byte kinds. BLOB kinds always show
  // their block size, and unset compression shows as NONE with mode 0. A bare autoinc shows
  // INITIALVALUE 0, INCREMENT 1, no limits and NOCYCLED.
  const Case cases[] = {
      {"fixed char", bftChar, 5, aftChar, "[f] CHAR (5)"},
      {"wide varchar", bftWideVarchar, 12, aftWideString, "[f] WIDESTRING (12)"},
      {"bytes", bftBytes, 16, aftBytes, "[f] BYTES (16)"},
      {"varbytes", bftVarBytes, 3, aftVarBytes, "[f] VARBYTES (3)"},
      {"date", bftDate, 0, aftDate, "[f] DATE"},
      {"currency", bftCurrency, 0, aftCurrency, "[f] CURRENCY"},
      {"boolean", bftLogical, 0, aftBoolean, "[f] LOGICAL"},
      {"memo", bftClob, 0, aftMemo,
       "[f] MEMO BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0"},
      {"wide memo", bftWideClob, 0, aftWideMemo,
       "[f] WIDEMEMO BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0"},
      {"graphic", bftBlob, 0, aftGraphic,
       "[f] GRAPHIC BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0"},
      {"plain autoinc", bftSignedInt32, 0, aftAutoInc,
       "[f]  AUTOINC (AUTOINC INITIALVALUE 0 INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED)"},
      {"autoinc cardinal", bftUnsignedInt32, 0, aftAutoIncCardinal,
       "[f]  AUTOINC (AUTOINCCARDINAL INITIALVALUE 0 INCREMENT 1 NOMINVALUE NOMAXVALUE "
       "NOCYCLED)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TExportCursor cursor({{"f", c.Base, c.Size}});
    cursor.SetAdvancedType(0, c.Advanced);
    TVLMFieldDef& field = *cursor.FFieldDefs->GetDef(0);
    // Every case sets the block size to 4096, so the BLOB kinds show a known BLOBBLOCKSIZE; the
    // other kinds do not print it.
    field.BLOBBlockSize = 4096;
    EXPECT_EQ(TVLMSQLExporter(cursor, false).GetFieldDefinition(field, true), c.Expected);
  }
}

TEST(TableExport, AutoIncLimitsAndNegativeSettings) {
  TExportCursor cursor({{"f", bftSignedInt64}});
  cursor.SetAdvancedType(0, aftAutoIncLargeint);
  TVLMFieldDef& field = *cursor.FFieldDefs->GetDef(0);
  // The lowest int64 is written as -max - 1 because the literal 9223372036854775808 does not fit
  // in a long long. The expected text shows that value printed in full. Setting a min and a max
  // writes MINVALUE and MAXVALUE in place of NOMINVALUE and NOMAXVALUE.
  field.AutoincInitialValue = -9223372036854775807LL - 1;
  field.AutoincIncrement = -1;
  field.AutoincMinValue = -5;
  field.AutoincMaxValue = 9223372036854775806LL;
  EXPECT_EQ(TVLMSQLExporter(cursor, false).GetAutoIncFieldDefinition(field),
            " AUTOINC (AUTOINCLARGEINT INITIALVALUE -9223372036854775808 INCREMENT -1 "
            "MINVALUE -5 MAXVALUE 9223372036854775806 NOCYCLED)");
}

TEST(TableExport, DefaultsAndCheckBoundsOfDatesAndNumbers) {
  TExportCursor cursor({{"d", bftDate}, {"x", bftExtended}, {"b", bftLogical}});
  TVLMFieldDef& d = *cursor.FFieldDefs->GetDef(0);
  d.DefaultValue.SetDataAsVLMDate(export_test::kMarch5th2007);
  cursor.FFieldDefs->GetDef(1)->DefaultValue.SetDataAsExtended(-0.25L);
  cursor.FFieldDefs->GetDef(2)->DefaultValue.SetDataAsBoolean(true);
  cursor.FConstraintDefs = std::make_unique<TVLMConstraintDefs>();
  TVLMConstraintDefCheck* check = cursor.FConstraintDefs->AddCheck();
  // The check names "D", yet the expected MAXVALUE appears on field d, so the check's field is
  // matched without regard to case.
  check->FieldPair.Name = "D";
  check->MaxValue.SetDataAsVLMDate(export_test::kMarch5th2007);
  // NOT NULL comes from a separate constraint and is written after the DEFAULT.
  cursor.FConstraintDefs->AddNotNull()->FieldPair.Name = "b";
  TVLMSQLExporter exporter(cursor, false);
  // A DEFAULT is an expression (TODATE keeps the date whole); a bound is a literal.
  EXPECT_EQ(exporter.GetFieldDefinition(d, false),
            "d DATE DEFAULT TODATE('3/5/2007 0:0:0:0','M/D/YYYY H24:N:S:Z') MAXVALUE "
            "'3/5/2007'");
  // A negative extended default is written as its plain decimal, and a true logical default is
  // written as True.
  EXPECT_EQ(exporter.GetFieldDefinition(*cursor.FFieldDefs->GetDef(1), false),
            "x EXTENDED DEFAULT -0.25");
  EXPECT_EQ(exporter.GetFieldDefinition(*cursor.FFieldDefs->GetDef(2), false),
            "b LOGICAL DEFAULT True NOT NULL");
}

// ---- The data pass ----------------------------------------------------------------------

TEST(TableExport, DataPassLeavesTheCursorAsItWas) {
  auto cursor = MakePlants();
  // Two reads leave the cursor on the second record, which is page 2. The buffer pointer and its
  // bytes are saved so the test can prove the export puts both back.
  ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
  ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
  uint8_t* const buffer = cursor->FCurrentRecordBuffer;
  const std::vector<uint8_t> bytes(buffer, buffer + cursor->FRecordBufferSize);
  // The counters are reset, so afterwards the test can see that the export made exactly one clear
  // call, with false as its flag.
  cursor->ClearCalls = 0;
  cursor->LastClearFlag = true;

  EXPECT_EQ(Export(*cursor, {false, false, false, false, true, true}, true), kInsertsWithBLOBs);
  EXPECT_EQ(cursor->FCurrentRecordBuffer, buffer);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + cursor->FRecordBufferSize), bytes);
  // After the pass, the cursor is back on page 2 with neither BOF nor EOF set.
  EXPECT_EQ(cursor->FCurrentRecordID.PageNo, 2u);
  EXPECT_FALSE(cursor->FBOF);
  EXPECT_FALSE(cursor->FEOF);
  EXPECT_EQ(cursor->ClearCalls, 1);
  EXPECT_FALSE(cursor->LastClearFlag);
  // One read stream per BLOB value, each closed.
  EXPECT_EQ(cursor->OpenCalls.size(), 2u);
  for (const auto& call : cursor->OpenCalls) {
    EXPECT_TRUE(call.FromRecordBuffer);
    // Field 4 is photo, the fifth field counted from zero. There is one open per record, both read
    // from the record buffer in read mode.
    EXPECT_EQ(call.FieldNo, 4);
    EXPECT_EQ(call.OpenMode, bomRead);
  }
  EXPECT_EQ(cursor->CloseCalls, 2);
  EXPECT_TRUE(cursor->OpenStreams.empty());
}

TEST(TableExport, FailedDataPassStillRestoresTheCursor) {
  auto cursor = MakePlants();
  // InternalLast leaves the cursor at EOF, and UnreadableBlobs makes the BLOB read fail partway
  // through, so the export throws EReadError. Even on that path the buffer pointer and the EOF/BOF
  // state are restored, and the one stream that was opened is closed.
  cursor->InternalLast();
  uint8_t* const buffer = cursor->FCurrentRecordBuffer;
  cursor->UnreadableBlobs = true;
  EXPECT_THROW(Export(*cursor, {false, false, false, false, true, true}, true), EReadError);
  EXPECT_EQ(cursor->FCurrentRecordBuffer, buffer);
  EXPECT_TRUE(cursor->FEOF);
  EXPECT_FALSE(cursor->FBOF);
  EXPECT_EQ(cursor->CloseCalls, 1);
  EXPECT_TRUE(cursor->OpenStreams.empty());
}

TEST(TableExport, BLOBValues) {
  struct Case {
    const char* Name;
    const char* Content;  // nullptr: the field is null
    std::string Expected;
  };
  // A null BLOB and an empty BLOB are both written as NULL. One and two bytes show the padding of
  // an incomplete MIME64 group, and three bytes fill a group with none.
  const Case cases[] = {
      {"null", nullptr, "NULL"},
      {"empty", "", "NULL"},
      {"one byte", "a", "TOBLOB ('YQ==',MIME64)"},
      {"two bytes", "ab", "TOBLOB ('YWI=',MIME64)"},
      {"three bytes", "abc", "TOBLOB ('YWJj',MIME64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TExportCursor cursor({{"b", bftBlob}});
    std::vector<uint8_t>& record = cursor.AppendRecord();
    if (c.Content != nullptr) cursor.PutBlob(record, 0, c.Content);
    ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(TVLMSQLExporter(cursor, false).GetSQLBLOBFieldValue(0), c.Expected);
    EXPECT_TRUE(cursor.OpenStreams.empty());
  }
  // Bytes that are not text: a quote, a zero byte and 0xFF.
  TExportCursor cursor({{"b", bftBlob}});
  std::vector<uint8_t>& record = cursor.AppendRecord();
  // The string takes an explicit length of 3 because the zero byte would otherwise end the literal
  // after one character. The quote byte is encoded inside the MIME64 text, so nothing needs
  // doubling.
  cursor.PutBlob(record, 0, std::string("'\0\xFF", 3));
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(TVLMSQLExporter(cursor, false).GetSQLBLOBFieldValue(0), "TOBLOB ('JwD/',MIME64)");
}

TEST(TableExport, BLOBBeyondTheInt32RangeIsRefused) {
  TExportCursor cursor({{"b", bftBlob}});
  std::vector<uint8_t>& record = cursor.AppendRecord();
  cursor.PutBlob(record, 0, "x");
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  // HugeBlobs is set after the record is read, which makes the reported size exceed the int32
  // range. GetSQLBLOBFieldValue throws ERangeError and still closes the stream it opened.
  cursor.HugeBlobs = true;
  EXPECT_THROW(TVLMSQLExporter(cursor, false).GetSQLBLOBFieldValue(0), ERangeError);
  EXPECT_EQ(cursor.CloseCalls, 1);
  EXPECT_TRUE(cursor.OpenStreams.empty());
}

TEST(TableExport, EmptyBLOBWithoutBLOBsGivesAColumnListWithoutIt) {
  TExportCursor cursor({{"b", bftBlob}, {"s", bftVarchar, 8}});
  std::vector<uint8_t>& record = cursor.AppendRecord();
  cursor.PutBlob(record, 0, "");
  TVLMVariant v;
  v.SetDataAsString("it's");
  cursor.Put(record, 1, v);
  cursor.FTableName = "t";
  // With BLOBs on, the empty BLOB is written as NULL and there is no column list. With BLOBs off,
  // the column is dropped and a list names only s. The quote in "it's" is doubled in both cases.
  EXPECT_EQ(Export(cursor, {false, false, false, false, true, true}, true),
            "INSERT INTO [t] VALUES (\r\n\tNULL,\r\n\t'it''s'\r\n);\r\n");
  EXPECT_EQ(Export(cursor, {false, false, false, false, true, false}, true),
            "INSERT INTO [t] ([s]) VALUES (\r\n\t'it''s'\r\n);\r\n");
}

TEST(TableExport, ClosedCursorIsRefused) {
  TExportCursor cursor({{"n", bftSignedInt32}});
  // Dropping the field definitions makes the cursor unusable. The constructor already throws
  // EInvalidPointer, before any export call.
  cursor.FFieldDefs.reset();
  EXPECT_THROW(TVLMSQLExporter(cursor, false), EInvalidPointer);
}

}  // namespace
