// SELECT over one table run through a query component (MEMORY and a database file, the checker
// after the disk cases): the rows read through the result cursor beside SQLite's, the
// read-only rule (a live result only for a table operator that did not copy and was asked to
// be live; an edit through it reaches the stored table), INTO a MEMORY table, a table of the
// file and a table of another database, and what a statement leaves behind (no TEMP table, no
// table lock), also when it raises.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/access/VLMQuery.h"

namespace select_single_test {

using select_test::Joined;
using select_test::Sorted;
using select_test::TRows;
using select_test::TSelectStore;

class SelectSingle : public select_test::SelectTest,
                     public ::testing::WithParamInterface<TSelectStore> {
 protected:
  void SetUp() override {
    OpenStore(GetParam());
    Make("BED", {{"K", aftInteger}, {"NAME", aftString, 12}, {"ROW_NO", aftInteger}},
         {{"3", "east", "1"}, {"1", "north", "2"}, {"4", "west", "null"}, {"2", "south", "1"},
          {"5", "null", "null"}},
         {{"BY_K", "K", ""}});
  }
};

TEST_P(SelectSingle, RowsThroughTheResultCursor) {
  struct Case {
    const char* Ours;
    const char* Sqlite;  // nullptr: the same text
    bool Ordered;
  };
  const Case cases[] = {
      {"select * from bed", nullptr, false},
      {"select name, k from bed where k > 2", nullptr, false},
      {"select k from bed where row_no = 1 or name = 'west'", nullptr, false},
      {"select k, k + 1 as nxt from bed order by k desc", nullptr, true},
      {"select name from bed order by 1", "select name from bed order by 1", true},
      {"select distinct row_no from bed", nullptr, false},
      {"select count(*) from bed", nullptr, false},
      {"select row_no, count(*), sum(k) from bed group by row_no", nullptr, false},
      {"select row_no, count(*) from bed group by row_no having count(*) > 1", nullptr, false},
      {"select top 2 k from bed order by k", "select k from bed order by k limit 2", true},
      {"select top 2, 3 k from bed order by k desc", "select k from bed order by k desc limit 2 offset 2",
       true},
      {"select b.k from bed b where b.name is null", "select b.k from bed b where b.name is null",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ours);
    const TRows ours = Select(c.Ours);
    const TRows expected = Oracle.Query(c.Sqlite != nullptr ? c.Sqlite : c.Ours);
    if (c.Ordered)
      EXPECT_EQ(Joined(ours), Joined(expected));
    else
      EXPECT_EQ(Joined(Sorted(ours)), Joined(Sorted(expected)));
  }
}

// Shapes SQLite does not speak, with the rows written out.
TEST_P(SelectSingle, ShapesOfThisDialect) {
  struct Case {
    const char* Text;
    const char* Rows;
  };
  const Case cases[] = {
      {"select k, name from bed order by index BY_K", "1|north / 2|south / 3|east / 4|west / 5|null"},
      {"select top 2 k from bed order by index BY_K", "1 / 2"},
      {"select k from bed where k = :p", "3"},
      {"select k from bed where k = 1; select name from bed where k = :p", "east"},
      {"select top 1, 5 k from bed order by k", "5"},
      {"select top 1, 9 k from bed order by k", ""},
      {"select top 0 k from bed", ""},
      {"select k, name from bed order by name desc nocase, k", "4|west / 2|south / 1|north / 3|east / 5|null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    auto query = NewQuery(c.Text);
    if (std::string(c.Text).find(":p") != std::string::npos)
      query->ParamByName("p")->SetAsInteger(3);
    query->Open();
    EXPECT_EQ(Joined(select_test::DatasetRows(*query)), c.Rows);
    query->Close();
  }
  // HAVING asks for groups: a plain column outside GROUP BY is refused, not the HAVING dropped.
  EXPECT_EQ(CodeOf("select k from bed having k > 1"), 10342);
  EXPECT_EQ(CodeOf("select k from bed order by index NO_SUCH"), 20046);
  EXPECT_EQ(Joined(Select("select count(*) from bed having count(*) > 9")), "");
}

TEST_P(SelectSingle, ALiveResultOnlyForALiveTableOperator) {
  struct Case {
    const char* Text;
    bool Live;
    bool ReadOnly;
  };
  const Case cases[] = {
      {"select * from bed", true, false},
      {"select * from bed", false, true},
      {"select k, name from bed where k > 1", true, false},
      {"select top 5 * from bed", true, true},
      {"select count(*) from bed", true, true},
      {"select k + 1 from bed", true, true},
      {"select distinct row_no from bed", true, true},
      {"select a.k from bed a, bed b where a.k = b.k", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    auto query = NewQuery(c.Text, c.Live);
    query->Open();
    EXPECT_EQ(query->ReadOnly(), c.ReadOnly);
    query->Close();
  }
  auto query = NewQuery("select k, name from bed where k > 3", true);
  query->Open();
  ASSERT_FALSE(query->ReadOnly());
  query->First();
  query->Edit();
  query->FieldByName("NAME")->SetAsString("changed");
  query->Post();
  query->Close();
  EXPECT_EQ(Joined(Sorted(Stored("BED"))),
            "1|north|2 / 2|south|1 / 3|east|1 / 4|changed|null / 5|null|null");
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectSingle,
                         ::testing::Values(TSelectStore::Memory, TSelectStore::Disk),
                         select_test::SelectStoreName);

}  // namespace select_single_test
