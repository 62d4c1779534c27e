// CREATE TABLE, DROP TABLE, CREATE INDEX and DROP INDEX run through a query component on a
// MEMORY database and on database files (plain and encrypted; the consistency checker after
// each disk case): what they create is read back through a table component, a failed statement
// leaves nothing behind, and every parse error comes with its code, text and position.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SQLStatementSupport.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMConst.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLDDL.h"
#include "engine/sql/VLMSQLProcessor.h"
#include "platform/Collation.h"
#include "platform/Text1252.h"
#include "SQLStoreTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

using statement_test::MessageOf;
using statement_test::TFixedOwner;

namespace ddl_test {

const table_test::Store kDDLStores[] = {
    {"Memory", "MEMORY", TVLMEngineKind::Memory, false},
    {"PlainFile", "Garden", TVLMEngineKind::Disk, false},
    {"EncryptedFile", "Garden", TVLMEngineKind::Disk, true},
};

class SQLDefinition : public statement_test::SQLStoreTest {
 protected:
  // The native error code `text` raises (0 when it runs).
  int32_t CodeOf(const std::string& text) {
    try {
      Run(text);
    } catch (const EVLMException& e) {
      return e.NativeError;
    }
    return 0;
  }
  bool TableExists(const std::string& name) { return NewTable(name).Exists(); }
  // An open component on `name` (its definitions read from the table).
  TVLMTable& Opened(const std::string& name) {
    TVLMTable& table = NewTable(name);
    table.Open();
    return table;
  }
  // Closes and opens the database file again (nothing on MEMORY).
  void Reopen() {
    if (!IsDisk()) return;
    FTables.clear();
    FDatabase->Close();
    FDatabase->Open();
  }
  // "name:fields/desc/caseins/pu" of each index, sorted by index definition order.
  std::string Indexes(TVLMTable& table) {
    table.IndexDefs().Update();
    std::string text;
    for (int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
      const TIndexDef& def = *table.IndexDefs()[i];
      std::string name = def.Name();
      const size_t dollar = name.find('$');
      if (dollar != std::string::npos) {
        // Drawn names end in a number: keep the prefix.
        while (!name.empty() && isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
      }
      text += (text.empty() ? "" : " ") + name + ":" + def.Fields() + "/" + def.DescFields() +
              "/" + def.CaseInsFields() + "/" +
              (def.Options().Contains(ixPrimary) ? "p" : "") +
              (def.Options().Contains(ixUnique) ? "u" : "");
    }
    return text;
  }
};

// Every column type and option, read back through the table component, also after the file is
// opened again.
TEST_P(SQLDefinition, CreateTableWritesEveryGivenSetting) {
  Run("CREATE TABLE plant (id AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 10, NOMAXVALUE, "
      "NOMINVALUE), name VARCHAR(40) NOT NULL DEFAULT 'x' || 'y', qty SMALLINT DEFAULT 2 + 3 "
      "MINVALUE 1 MAXVALUE 99, code CHAR(8) UNIQUE, note MEMO BLOBBLOCKSIZE 1024 "
      "BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 5, sown DATE NULL, price CURRENCY, "
      "big AUTOINC(LARGEINT, CYCLED, MAXVALUE 500), raw BYTES(4), w WIDESTRING(6), "
      "PRIMARY KEY (id DESC, name NOCASE))");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "created" : "reopened");
    TVLMTable& table = Opened("plant");
    const TVLMAdvFieldDefs& defs = table.AdvFieldDefs();
    ASSERT_EQ(defs.Count(), 10);
    const TVLMAdvFieldDef& id = *defs.Find("id");
    EXPECT_EQ(id.DataType, aftAutoInc);
    EXPECT_EQ(id.AutoincIncrement, 2);
    EXPECT_EQ(id.AutoincInitialValue, 10);
    EXPECT_EQ(id.AutoincMaxValue, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(id.AutoincMinValue, 0);
    const TVLMAdvFieldDef& name = *defs.Find("name");
    EXPECT_EQ(name.DataType, aftString);
    EXPECT_EQ(name.Size, 40);
    EXPECT_TRUE(name.Required);
    EXPECT_EQ(name.DefaultValue.GetDataAsString(), "xy");
    const TVLMAdvFieldDef& qty = *defs.Find("qty");
    EXPECT_EQ(qty.DataType, aftSmallint);
    EXPECT_FALSE(qty.Required);
    EXPECT_EQ(qty.DefaultValue.GetDataAsString(), "5");
    EXPECT_EQ(qty.MinValue.GetDataAsString(), "1");
    EXPECT_EQ(qty.MaxValue.GetDataAsString(), "99");
    EXPECT_EQ(defs.Find("code")->DataType, aftChar);
    EXPECT_EQ(defs.Find("code")->Size, 8);
    const TVLMAdvFieldDef& note = *defs.Find("note");
    EXPECT_EQ(note.DataType, aftMemo);
    EXPECT_EQ(note.BlobBlockSize, 1024);
    EXPECT_EQ(note.BlobCompressionAlgorithm, caZLIB);
    EXPECT_EQ(note.BlobCompressionMode, 5);
    EXPECT_EQ(defs.Find("sown")->DataType, aftDate);
    EXPECT_EQ(defs.Find("price")->DataType, aftCurrency);
    const TVLMAdvFieldDef& big = *defs.Find("big");
    EXPECT_EQ(big.DataType, aftAutoIncLargeint);
    EXPECT_TRUE(big.AutoincCycled);
    EXPECT_EQ(big.AutoincMaxValue, 500);
    EXPECT_EQ(defs.Find("raw")->DataType, aftBytes);
    EXPECT_EQ(defs.Find("w")->DataType, aftWideString);
    EXPECT_EQ(defs.Find("w")->Size, 6);
    // The two-column key is one ";"-separated index with its DESC and NOCASE applied.
    EXPECT_EQ(Indexes(table), "C_PK$id$name:id;name/id/name/p C_Unique$code:code///u");
    table.Close();
    Reopen();
  }
}

// Rows respect what the definition says: defaults, the auto-increment start and step, NOT NULL
// and the unique column.
TEST_P(SQLDefinition, CreatedTableKeepsItsRules) {
  Run("create table bed (id autoinc(integer, increment 2, initialvalue 10) primary key, "
      "name varchar(10) not null default 'bed', tag char(4) unique)");
  TVLMTable& table = Opened("bed");
  table.Insert();
  table.FieldByName("tag")->SetAsString("a");
  table.Post();
  table.Insert();
  table.FieldByName("tag")->SetAsString("b");
  table.Post();
  EXPECT_EQ(table_test::Rows(table, "id;name;tag"), "12/bed/a 14/bed/b");
  table.Insert();
  table.FieldByName("tag")->SetAsString("a");
  EXPECT_THROW(table.Post(), Exception);
  table.Cancel();
  table.Insert();
  table.FieldByName("name")->Clear();
  table.FieldByName("tag")->SetAsString("c");
  EXPECT_THROW(table.Post(), Exception);
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 2);
}

// Foreign keys as written, DROP TABLE with RESTRICT and CASCADE against a referencing table,
// and a missing table.
TEST_P(SQLDefinition, ForeignKeysAndDropTable) {
  Run("create table plant (id integer, primary key pk_plant (id))");
  Run("create table variety (vid integer primary key, pid integer, "
      "foreign key fk_plant (pid) references plant match full on delete cascade on update no "
      "action)");
  {
    TVLMTable& variety = Opened("variety");
    ASSERT_EQ(variety.ForeignKeyDefs().Count(), 1);
    const TVLMForeignKeyDef& key = *variety.ForeignKeyDefs().Defs(0);
    EXPECT_EQ(AnsiUpperCase(key.Name), "FK_PLANT");
    EXPECT_EQ(key.ColumnNames, "pid");
    EXPECT_TRUE(AnsiSameText(key.ReferenceTableName, "plant"));
    EXPECT_EQ(key.MatchType, fkmtFull);
    EXPECT_EQ(key.DeleteAction, fkaCascade);
    EXPECT_EQ(key.UpdateAction, fkaNoAction);
    EXPECT_EQ(Indexes(NewTable("plant")), "pk_plant:id///p");
    variety.Close();
    FTables.clear();
  }
  EXPECT_EQ(CodeOf("create table plant (x integer)"), 30247);
  EXPECT_EQ(CodeOf("drop table plant restrict"), 30250);
  EXPECT_TRUE(TableExists("plant"));
  EXPECT_EQ(CodeOf("drop table plant cascade"), 0);
  EXPECT_FALSE(TableExists("plant"));
  EXPECT_EQ(CodeOf("drop table plant"), 0);  // missing: no error
  EXPECT_EQ(CodeOf("drop table variety; drop table variety"), 0);
  EXPECT_FALSE(TableExists("variety"));
}

// A CREATE TABLE that fails while the table is made leaves no table; a foreign key naming a
// missing table is such a failure.
TEST_P(SQLDefinition, FailedCreateLeavesNothing) {
  EXPECT_EQ(CodeOf("create table orphan (a integer, foreign key (a) references nowhere)"), 30248);
  EXPECT_FALSE(TableExists("orphan"));
  EXPECT_EQ(CodeOf("create table twice (a integer, a integer)"), 30248);
  EXPECT_FALSE(TableExists("twice"));
  EXPECT_EQ(CodeOf("create table badkey (a integer, primary key (b))"), 30248);
  EXPECT_FALSE(TableExists("badkey"));
  // A parse error runs nothing, also when the name came before it.
  EXPECT_EQ(CodeOf("create table half (a integer, b foo)"), 30232);
  EXPECT_FALSE(TableExists("half"));
}

// CREATE [UNIQUE] INDEX [IF NOT EXISTS] with its column flags, and DROP INDEX [IF EXISTS].
TEST_P(SQLDefinition, CreateAndDropIndex) {
  Run("create table t (a integer, b varchar(10), c integer)");
  {
    TVLMTable& table = Opened("t");
    for (int32_t i = 0; i < 4; ++i) {
      table.Insert();
      table.FieldByName("a")->SetAsInteger(i % 2);
      table.FieldByName("b")->SetAsString(i < 2 ? "x" : "X");
      table.FieldByName("c")->SetAsInteger(i);
      table.Post();
    }
    table.Close();
    FTables.clear();
  }
  Run("create unique index if not exists ix on t (c desc, b nocase)");
  Run("create unique index if not exists ix on t (a)");  // there: nothing done
  Run("CREATE INDEX iy ON t (a ASC, b CASE, PASSWORD \"unused\")");
  EXPECT_EQ(Indexes(NewTable("t")), "ix:c;b/c/b/u iy:a;b///");
  EXPECT_EQ(CodeOf("create index iy on t (c)"), 20022);  // the name is taken
  // A unique index over duplicate keys (also equal only without case) fails and is not left
  // behind.
  EXPECT_EQ(CodeOf("create unique index iz on t (a)"), 30320);
  EXPECT_EQ(CodeOf("create unique index iz on t (b nocase, a)"), 30320);
  Run("create unique index iw on t (b, a)");  // case-sensitive: no duplicates
  Run("drop index t.iw");
  FTables.clear();
  EXPECT_EQ(Indexes(NewTable("t")), "ix:c;b/c/b/u iy:a;b///");
  Run("drop index t.iy");
  Run("drop index if exists t.iy");
  EXPECT_NE(CodeOf("drop index t.iy"), 0);
  FTables.clear();
  EXPECT_EQ(Indexes(NewTable("t")), "ix:c;b/c/b/u");
  Reopen();
  TVLMTable& table = Opened("t");
  EXPECT_EQ(Indexes(table), "ix:c;b/c/b/u");
  EXPECT_EQ(table.RecordCount(), 4);
}

// Every ALTER form keeps the table's rows; column changes go through one restructure each.
TEST_P(SQLDefinition, AlterTableKeepsTheRows) {
  Run("create table bed (id integer, name varchar(10) default 'bed', a integer, b integer)");
  {
    TVLMTable& table = Opened("bed");
    for (int32_t i = 1; i <= 3; ++i) {
      table.Insert();
      table.FieldByName("id")->SetAsInteger(i);
      table.FieldByName("name")->SetAsString("n" + std::to_string(i));
      table.FieldByName("a")->SetAsInteger(10 * i);
      table.Post();
    }
    table.Close();
    FTables.clear();
  }
  auto rows = [&](const std::string& table, const std::string& fields) {
    FTables.clear();
    TVLMTable& t = Opened(table);
    std::string text = table_test::Rows(t, fields);
    t.Close();
    FTables.clear();
    return text;
  };
  Run("alter table bed add (c integer default 7, d char(2))");
  // The copy gives the new column its default.
  EXPECT_EQ(rows("bed", "id;name;a;c"), "1/n1/10/7 2/n2/20/7 3/n3/30/7");
  EXPECT_EQ(CodeOf("alter table bed add (c integer)"), 30351);
  EXPECT_EQ(CodeOf("alter table bed add column e integer"), 30226);
  Run("alter table bed modify (name varchar(40))");
  {
    TVLMTable& t = Opened("bed");
    const TVLMAdvFieldDef& name = *t.AdvFieldDefs().Find("name");
    EXPECT_EQ(name.Size, 40);
    EXPECT_EQ(name.DefaultValue.GetDataAsString(), "bed");  // the default stays
    EXPECT_EQ(t.AdvFieldDefs().Find("c")->DefaultValue.GetDataAsString(), "7");
    t.Close();
    FTables.clear();
  }
  EXPECT_EQ(CodeOf("alter table bed modify (zz integer)"), 30259);
  Run("alter table bed drop (a, b)");
  EXPECT_EQ(rows("bed", "id;name;c"), "1/n1/7 2/n2/7 3/n3/7");
  {
    TVLMTable& t = Opened("bed");
    EXPECT_EQ(t.AdvFieldDefs().Find("a"), nullptr);
    EXPECT_EQ(t.AdvFieldDefs().Find("b"), nullptr);
    t.Close();
    FTables.clear();
  }
  Run("alter table bed drop column c");
  Run("alter table bed add primary key (id desc)");
  EXPECT_EQ(Indexes(NewTable("bed")).find("C_PK$id:id/id//p"), 0u) << Indexes(NewTable("bed"));
  Run("alter table bed rename column name to label");
  EXPECT_EQ(rows("bed", "id;label"), "1/n1 2/n2 3/n3");
  Run("alter table bed rename to plot");
  Run("rename table plot to bed2");
  Run("rename bed2 to bed");
  EXPECT_FALSE(TableExists("plot"));
  EXPECT_EQ(rows("bed", "id;label"), "1/n1 2/n2 3/n3");
  // A restructure that cannot be made leaves the table as it was: a unique column added to
  // rows that all hold NULL there.
  EXPECT_EQ(CodeOf("alter table bed add (e char(2) unique)"), 30347);
  EXPECT_EQ(rows("bed", "id;label;d"), "1/n1/- 2/n2/- 3/n3/-");
  {
    TVLMTable& t = Opened("bed");
    EXPECT_EQ(t.AdvFieldDefs().Find("e"), nullptr);
    t.Close();
    FTables.clear();
  }
  Reopen();
  EXPECT_EQ(rows("bed", "id;label"), "1/n1 2/n2 3/n3");
}

// ADD FOREIGN and DROP CONSTRAINT on existing tables.
TEST_P(SQLDefinition, AlterTableConstraints) {
  Run("create table plant (id integer primary key)");
  Run("create table variety (vid integer, pid integer)");
  Run("alter table variety add foreign key fk_v (pid) references plant on delete cascade");
  {
    TVLMTable& t = Opened("variety");
    ASSERT_EQ(t.ForeignKeyDefs().Count(), 1);
    EXPECT_EQ(t.ForeignKeyDefs().Defs(0)->DeleteAction, fkaCascade);
    t.Close();
    FTables.clear();
  }
  Run("alter table variety drop constraint fk_v restrict");
  {
    TVLMTable& t = Opened("variety");
    EXPECT_EQ(t.ForeignKeyDefs().Count(), 0);
    t.Close();
    FTables.clear();
  }
  EXPECT_NE(CodeOf("alter table variety drop constraint fk_v"), 0);
}

// MEMORY before the table name puts the table in the MEMORY database whatever the query's
// database; DROP TABLE MEMORY finds it there.
TEST_P(SQLDefinition, MemoryTablesFromAnyDatabase) {
  Run("create table memory scratch (a integer, b varchar(3) default 'z')");
  TVLMTable memory(nullptr);
  memory.SetDatabaseName("MEMORY");
  memory.SetTableName("scratch");
  EXPECT_TRUE(memory.Exists());
  if (IsDisk()) {
    EXPECT_FALSE(TableExists("scratch"));
  }
  Run("create index ix on memory scratch (b); drop index memory scratch.ix");
  Run("drop table memory scratch");
  EXPECT_FALSE(memory.Exists());
}

// CREATE UNIQUE INDEX is refused exactly where two rows hold equal keys none of whose columns
// is null, with the statement's index name in the message, and leaves no index behind; every
// other column list builds its index.
TEST_P(SQLDefinition, AUniqueIndexIsRefusedWhereTwoRowsShareAKeyWithoutANull) {
  Run("create table u (a integer, b varchar(10), c integer)");
  struct Row {
    int32_t A;      // 0: null
    const char* B;  // nullptr: null
    int32_t C;      // 0: null
  };
  const Row rows[] = {{1, "x", 0},     {2, "X", 0}, {3, nullptr, 5},
                      {4, nullptr, 5}, {0, "y", 6}, {0, "w", 6}};
  {
    TVLMTable& table = Opened("u");
    for (const Row& row : rows) {
      table.Insert();
      if (row.A != 0) table.FieldByName("a")->SetAsInteger(row.A);
      if (row.B != nullptr) table.FieldByName("b")->SetAsString(row.B);
      if (row.C != 0) table.FieldByName("c")->SetAsInteger(row.C);
      table.Post();
    }
    table.Close();
    FTables.clear();
  }
  struct Case {
    const char* Columns;
    bool Refused;
  };
  const Case cases[] = {
      {"a", false},            // two nulls
      {"b", false},            // x and X differ with case, two nulls
      {"b nocase", true},      // x and X
      {"c", true},             // 5 twice
      {"c desc", true},        //
      {"c, b", false},         // (5, null) twice, (6, y) and (6, w)
      {"b nocase, c", false},  // (x, null) and (X, null)
      {"c, a", false},         //
      {"a desc, c", false},    // (null, 6) twice
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Columns);
    const std::string name = "iu" + std::to_string(++n);
    const std::string text = "create unique index " + name + " on u (" + c.Columns + ")";
    if (c.Refused) {
      EXPECT_EQ(CodeOf(text), 30320);
      EXPECT_EQ(
          MessageOf([&] { Run(text); }),
          "Constraint unique '" + name + "' violated. Duplicate found. - Native error: 30320");
      FTables.clear();
      EXPECT_EQ(Indexes(NewTable("u")), "");
    } else {
      Run(text);
      FTables.clear();
      EXPECT_EQ(Indexes(NewTable("u")).rfind(name + ":", 0), 0u) << Indexes(NewTable("u"));
      Run("drop index u." + name);
      FTables.clear();
    }
  }
  Reopen();
  EXPECT_EQ(Indexes(NewTable("u")), "");
  EXPECT_EQ(Opened("u").RecordCount(), 6);
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLDefinition, ::testing::ValuesIn(kDDLStores),
                         table_test::StoreName);

}  // namespace ddl_test
