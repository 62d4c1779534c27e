// SELECT ... INTO run through a query component (MEMORY and a database file as the query's
// database, a second file "Sheds" as another database; the checker after the disk cases): the
// single-table path (the table's result imported into the target) and the path of every other
// plan (the root materialises into the target), into MEMORY, the query's database and another
// database, each target's rows beside SQLite's; a failed import (10403). And what a statement
// leaves behind: after it ran, and also when its execution raised, no temporary table is left
// in TEMP and no read lock on its tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"

namespace select_into_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

class SelectInto : public select_test::SelectTest,
                   public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    OpenFile("Sheds", "sheds.vdb");
    Make("A", {{"K", aftInteger}, {"NAME", aftString, 10}},
         {{"1", "pea"}, {"2", "bean"}, {"3", "kale"}, {"null", "leek"}});
    Make("B", {{"K", aftInteger}, {"V", aftInteger}},
         {{"1", "10"}, {"2", "20"}, {"2", "21"}, {"4", "40"}});
  }
  // Runs Text through a query component (opened, read, closed).
  void Run(const std::string& Text) { (void)Select(Text); }
};

TEST_P(SelectInto, TargetsInEveryDatabase) {
  struct Case {
    const char* Text;
    const char* Table;
    const char* Database;  // "": the query's
    const char* Sqlite;    // the rows the target holds
  };
  const Case cases[] = {
      // One stored table: the result is imported.
      {"select k, name into memory u1 from a where k > 1", "U1", "MEMORY",
       "select k, name from a where k > 1"},
      {"select * into u2 from a", "U2", "", "select * from a"},
      {"select name into sheds.u3 from a where k < 3", "U3", "Sheds",
       "select name from a where k < 3"},
      // Every other plan materialises into the target.
      {"select a.name, b.v into memory u4 from a join b on a.k = b.k", "U4", "MEMORY",
       "select a.name, b.v from a join b on a.k = b.k"},
      {"select a.name, b.v into u5 from a left join b on a.k = b.k", "U5", "",
       "select a.name, b.v from a left join b on a.k = b.k"},
      {"select k, count(*) into sheds.u6 from b group by k", "U6", "Sheds",
       "select k, count(*) from b group by k"},
      {"select top 2 k into u7 from b order by v desc", "U7", "",
       "select k from b order by v desc limit 2"},
      {"select distinct k as key_no into u8 from b order by 1", "U8", "",
       "select distinct k from b"},
      {"select name as plant, k + 1 as nxt into memory u9 from a", "U9", "MEMORY",
       "select name, k + 1 from a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Run(c.Text);
    EXPECT_EQ(Joined(Sorted(Stored(c.Table, c.Database))), Joined(Sorted(Oracle.Query(c.Sqlite))));
  }
  // A target holds the result's columns under their names, nothing else.
  auto names = [this](const char* table, const char* database) {
    TVLMAOResultTable probe;
    probe.SetDatabaseName(database[0] != 0 ? database : FDatabaseName);
    probe.SetTableName(table);
    probe.Open();
    return select_test::DatasetFieldNames(probe);
  };
  EXPECT_EQ(names("U4", "MEMORY"), "name,v");
  EXPECT_EQ(names("U7", ""), "k");
  EXPECT_EQ(names("U8", ""), "key_no");
  EXPECT_EQ(names("U9", "MEMORY"), "plant,nxt");
  // The other database's targets are not in the query's.
  EXPECT_NE(CodeOf("select * from u3"), 0);
  EXPECT_NE(CodeOf("select * from u6"), 0);
}

TEST_P(SelectInto, AFailedImportRaises10403AndLeavesNothing) {
  int32_t code = 0;
  std::string message;
  try {
    Run("select k into nowhere.u from a");
  } catch (const EVLMException& e) {
    code = e.NativeError;
    message = e.Message();
  }
  EXPECT_EQ(code, 10403);
  EXPECT_EQ(message.rfind("Error importing table. Cannot copy data due to error: ", 0), 0u)
      << message;
  EXPECT_EQ(TablesOfTemp(), TempBefore());
  if (OnDisk()) {
    EXPECT_EQ(ReadLocks("A"), 0);
  }
}

// Statements that raise while executing: in a join's expression column, in a grouped
// aggregate, in an outer join's predicate, in a filter of a single table. Nothing is left in
// TEMP while the query still holds the failed statement, and no lock on the tables.
TEST_P(SelectInto, NothingLeftBehindAlsoWhenExecutionRaises) {
  const char* const failing[] = {
      "select a.k, b.v / (a.k - 2) from a join b on a.k = b.k",
      "select b.k, sum(b.v / (b.k - 2)) from a join b on a.k = b.k group by b.k",
      "select a.name, b.v from a left join b on a.k = b.k and b.v / (a.k - 2) > 1",
      "select k from a where 10 / (k - 3) > 1 order by name",
      "select a.k into u from a join b on a.k = b.k where b.v / (b.k - 4) > 0",
  };
  for (const char* text : failing) {
    SCOPED_TRACE(text);
    auto query = NewQuery(text);
    int32_t code = 0;
    try {
      query->Open();
    } catch (const EVLMException& e) {
      code = e.NativeError;
    }
    EXPECT_EQ(code, 30128);
    EXPECT_EQ(TablesOfTemp(), TempBefore());
    if (OnDisk()) {
      EXPECT_EQ(ReadLocks("A"), 0);
      EXPECT_EQ(ReadLocks("B"), 0);
    }
  }
  // And after statements that ran: their results go when the query closes.
  for (const char* text : {"select a.k, b.v from a join b on a.k = b.k order by b.v",
                           "select k, count(*) from b group by k", "select * from a"}) {
    SCOPED_TRACE(text);
    auto query = NewQuery(text);
    query->Open();
    if (OnDisk()) {
      EXPECT_EQ(ReadLocks("A"), 0);
    }
    query->Close();
    query->UnPrepare();
    EXPECT_EQ(TablesOfTemp(), TempBefore());
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectInto,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_into_test
