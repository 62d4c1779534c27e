// A statement prepared once and run again with new parameter values after another process, or
// another session of this process, changed its table in between: every run sees the table as
// it is listed then, on a plain data file and on one keyed as the application keys its data file
// (Blowfish/CTS). The changes: rows inserted, a column widened (the wider value read back whole),
// the table dropped (the run raises "Cannot open table") and made anew with other rows.
// The table is closed between the runs, and its definitions, sequences and index roots are kept
// for the next open, as is the list of tables, only while the file has not changed since they
// were read: a read of every column ("select *") shows a definition kept too long as a column of
// an old name, one missing or one too many, a read by key through an index whose roots were kept
// too long as a row missing, a list kept too long as the old table read or the new one missed,
// and a sequence kept too long as a value drawn twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppStatementSupport.h"
#include "engine/access/VLMSessions.h"
#include "engine/foundation/VLMException.h"
#include "tests/support/ChildPeer.h"

namespace prepared_table_changes_test {

using namespace app_statement_test;

struct TChangeCase {
  const char* Name;
  bool Encrypted;
  bool OtherProcess;  // else another session of this process
};

// The other side: a session and a database component of its own on the file; every command is a
// statement run with ExecSQL, answered "1".
test_support::ChildPeer::Handler ChangingPeer(const std::string& FileName, bool Encrypted) {
  auto form = std::make_shared<std::unique_ptr<TComponent>>();
  return [form, FileName, Encrypted](const std::string& command) -> std::string {
    if (*form == nullptr) {
      *form = std::make_unique<TComponent>(nullptr);
      OpenOwnDatabase(**form, "OTHER", "OtherSowbrook", FileName, Encrypted);
    }
    TVLMQuery query(nullptr);
    query.SetSessionName("OTHER");
    query.SetDatabaseName("OtherSowbrook");
    query.SetParamCheck(false);
    query.SQL().SetText(command);
    query.ExecSQL();
    return "1";
  };
}

// One change, by the other party or by this session, and the rows the prepared read gives
// afterwards, read twice (the second run opens the table with what the first one's close kept).
struct TKeptStep {
  bool ThisSession;
  const char* Change;  // "" for none
  int32_t Id;
  const char* Expected;
};

class PreparedTableChanges : public access_test::AccessTest,
                             public ::testing::WithParamInterface<TChangeCase> {
 protected:
  void SetUp() override {
    VLMRegisterSQLProcessor();
    VLMRegisterSQLExpressions();
    FFile = Path("crops.vdb");
    if (GetParam().Encrypted)
      CreateKeyedAsTheApplication(FFile);
    else
      CreateWithComponent(FFile);
    // A child starts before this process opens the file: it holds nothing of this process's.
    const auto handler = ChangingPeer(FFile, GetParam().Encrypted);
    if (GetParam().OtherProcess)
      FPeer = std::make_unique<test_support::ChildPeer>(handler);
    else
      FLocalPeer = handler;
    FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
    FDatabase->SetDatabaseName(kDatabaseName);
    FDatabase->SetDatabaseFileName(FFile);
    FDatabase->LockParams().SetLockParams({2, 1});
    if (GetParam().Encrypted) KeyAsTheApplication(*FDatabase);
    FDatabase->Open();
  }
  void TearDown() override {
    FQuery.reset();
    FRowQuery.reset();
    FPeer.reset();
    FLocalPeer = nullptr;
    if (FDatabase != nullptr) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << "the database is not consistent:\n" << report.ToString();
      FDatabase->Close();
    }
    delete FDatabase;
    FDatabase = nullptr;
    VLMSetSQLProcessorFactory(nullptr);
    VLMSetExpressionFactory(nullptr);
  }

  std::string Other(const std::string& Text) {
    try {
      return FPeer != nullptr ? FPeer->Ask(Text) : FLocalPeer(Text);
    } catch (const std::exception& e) {
      return std::string("E:") + e.what();
    }
  }
  void Exec(const std::string& Text) { ExecOnce(kDatabaseName, Text); }
  // Opens Query, prepared from Text on its first use, with :a = Id: "" when it opened, else "E:"
  // and the code it raised.
  static std::string OpenPrepared(std::unique_ptr<TVLMQuery>& Query, const char* Text,
                                  int32_t Id) {
    if (Query == nullptr) {
      Query = std::make_unique<TVLMQuery>(nullptr);
      Query->SetDatabaseName(kDatabaseName);
      Query->SQL().SetText(Text);
      Query->Prepare();
    }
    Query->Params().Items(0)->SetAsInteger(Id);
    try {
      Query->Open();
    } catch (const EVLMException& e) {
      return "E:" + std::to_string(e.NativeError);
    }
    return "";
  }
  // The prepared read by key, run with Id: its rows' names, or "E:" and the code it raised.
  std::string NameOf(int32_t Id) {
    const std::string failed = OpenPrepared(FQuery, "select name from crop where id = :a", Id);
    if (!failed.empty()) return failed;
    std::string rows = DataSetRows(*FQuery, "name");
    FQuery->Close();
    return rows;
  }

  // The prepared read of every column by key, run with Id: each field of its rows as
  // name=value ("/" between fields, " | " between rows), or "E:" and the code it raised.
  std::string Row(int32_t Id) {
    const std::string failed = OpenPrepared(FRowQuery, "select * from crop where id = :a", Id);
    if (!failed.empty()) return failed;
    std::string rows;
    for (FRowQuery->First(); !FRowQuery->Eof(); FRowQuery->Next()) {
      std::string row;
      for (int32_t i = 0; i < FRowQuery->Fields().Count(); ++i) {
        TField* field = FRowQuery->Fields()[i];
        row += (i == 0 ? "" : "/") + field->FieldName() + "=" +
               (field->IsNull() ? std::string("-") : field->AsString());
      }
      rows += (rows.empty() ? "" : " | ") + row;
    }
    FRowQuery->Close();
    return rows;
  }

  // The rows of Text read here (DataSetRows of Fields).
  std::string Rows(const std::string& Text, const std::string& Fields) {
    return RowsOnce(kDatabaseName, Text, Fields);
  }

  // Each step's change made where it says, then the prepared read run twice.
  void RunSteps(const std::vector<TKeptStep>& steps) {
    for (const TKeptStep& step : steps) {
      SCOPED_TRACE(step.Change);
      if (step.ThisSession) {
        Exec(step.Change);
      } else if (*step.Change != '\0') {
        ASSERT_EQ(Other(step.Change), "1");
      }
      EXPECT_EQ(Row(step.Id), step.Expected);
      EXPECT_EQ(Row(step.Id), step.Expected);
    }
  }

  std::string FFile;
  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<TVLMQuery> FQuery;
  std::unique_ptr<TVLMQuery> FRowQuery;
  std::unique_ptr<test_support::ChildPeer> FPeer;
  test_support::ChildPeer::Handler FLocalPeer;
};

TEST_P(PreparedTableChanges, EveryRunSeesTheTableAsListedThen) {
  Exec("create table crop (id integer, name varchar(20))");
  Exec("insert into crop(id, name) values(1, 'Pea')");
  Exec("insert into crop(id, name) values(2, 'Bean')");
  EXPECT_EQ(NameOf(1), "Pea");
  EXPECT_EQ(NameOf(3), "");

  ASSERT_EQ(Other("insert into crop(id, name) values(3, 'Leek')"), "1");
  EXPECT_EQ(NameOf(3), "Leek");

  ASSERT_EQ(Other("alter table crop modify (name varchar(40))"), "1");
  ASSERT_EQ(Other("update crop set name = 'Purple sprouting broccoli' where id = 2"), "1");
  EXPECT_EQ(NameOf(2), "Purple sprouting broccoli");
  EXPECT_EQ(NameOf(1), "Pea");

  ASSERT_EQ(Other("drop table crop"), "1");
  EXPECT_EQ(NameOf(1), "E:10303");  // the table component could not open it
  EXPECT_FALSE(FDatabase->TableExists("crop"));

  ASSERT_EQ(Other("create table crop (id integer, name varchar(20), note varchar(10))"), "1");
  ASSERT_EQ(Other("insert into crop(id, name, note) values(1, 'Kale', 'new')"), "1");
  EXPECT_EQ(NameOf(1), "Kale");
  EXPECT_EQ(NameOf(2), "");
}

TEST_P(PreparedTableChanges, EveryRunSeesTheDefinitionsTheFileHolds) {
  Exec("create table crop (id integer, name varchar(20))");
  Exec("insert into crop(id, name) values(1, 'Pea')");
  Exec("insert into crop(id, name) values(2, 'Bean')");
  const std::vector<TKeptStep> steps = {
      {false, "", 1, "id=1/name=Pea"},
      // In place: the table's item stays, its metadata pages change.
      {false, "alter table crop rename column name to label", 2, "id=2/label=Bean"},
      {false, "update crop set label = 'Broad bean' where id = 2", 2, "id=2/label=Broad bean"},
      {true, "alter table crop rename column label to title", 2, "id=2/title=Broad bean"},
      {false, "alter table crop add (note varchar(10))", 1, "id=1/title=Pea/note=-"},
      {true, "update crop set note = 'early' where id = 1", 1, "id=1/title=Pea/note=early"},
      {false, "alter table crop rename column note to remark", 1, "id=1/title=Pea/remark=early"},
      // The read by key goes through the index, whose root moves as the rows double (the other
      // party's doublings one commit each, not one a row).
      {false, "create index crop_id on crop (id)", 2, "id=2/title=Broad bean/remark=-"},
      {false,
       "start transaction; insert into crop select id + 10 id, title, remark from crop; "
       "commit",
       12, "id=12/title=Broad bean/remark=-"},
      {true, "insert into crop select id + 100 id, title, remark from crop", 112,
       "id=112/title=Broad bean/remark=-"},
      {false,
       "start transaction; insert into crop select id + 1000 id, title, remark from crop; "
       "commit",
       1111, "id=1111/title=Pea/remark=early"},
      {false,
       "start transaction; insert into crop select id + 10000 id, title, remark from crop; "
       "commit",
       11112, "id=11112/title=Broad bean/remark=-"},
      {false,
       "start transaction; insert into crop select id + 100000 id, title, remark from crop; "
       "commit",
       111111, "id=111111/title=Pea/remark=early"},
      {false,
       "start transaction; insert into crop select id + 1000000 id, title, remark from crop; "
       "commit",
       1111112, "id=1111112/title=Broad bean/remark=-"},
      {false,
       "start transaction; insert into crop select id + 10000000 id, title, remark from crop; "
       "commit",
       11111111, "id=11111111/title=Pea/remark=early"},
      {false,
       "start transaction; insert into crop select id + 100000000 id, title, remark from crop; "
       "commit",
       111111112, "id=111111112/title=Broad bean/remark=-"},
      // The index under the read by key dropped, and made again here, between two runs.
      {false, "drop index crop.crop_id", 111111112, "id=111111112/title=Broad bean/remark=-"},
      {true, "create index crop_id on crop (id)", 1111, "id=1111/title=Pea/remark=early"},
      {true, "alter table crop drop column remark", 1, "id=1/title=Pea"},
      {false, "drop table crop", 1, "E:10303"},
      {false, "create table crop (id integer, kind varchar(10), name varchar(20))", 1, ""},
      {false, "insert into crop(id, kind, name) values(1, 'leaf', 'Kale')", 1,
       "id=1/kind=leaf/name=Kale"},
  };
  RunSteps(steps);
}

// The list of tables changed between two runs of the prepared reads, by the other party and by
// this session: other tables made, renamed and dropped (the list's items move), the read's own
// table renamed away and another made under its name. Each run opens the table by the item
// listed then; a list kept too long opens the old table's pages or misses the new one.
TEST_P(PreparedTableChanges, EveryRunOpensTheTableListedThen) {
  Exec("create table crop (id integer, name varchar(20))");
  Exec("create index crop_id on crop (id)");
  Exec("insert into crop(id, name) values(1, 'Pea')");
  Exec("insert into crop(id, name) values(2, 'Bean')");
  const std::vector<TKeptStep> steps = {
      {false, "", 1, "id=1/name=Pea"},
      {false, "create table bed (id integer)", 2, "id=2/name=Bean"},
      {true, "create table plot (id integer)", 1, "id=1/name=Pea"},
      // The read's table under another name, and a new table of its name with other rows.
      {false, "alter table crop rename to crop_old", 1, "E:10303"},
      {false, "create table crop (id integer, label varchar(20))", 1, ""},
      {false, "insert into crop(id, label) values(1, 'Kale')", 1, "id=1/label=Kale"},
      // Items before the read's table go: its item moves up the list.
      {false, "drop table bed", 1, "id=1/label=Kale"},
      {true, "drop table plot", 1, "id=1/label=Kale"},
      // Swapped back by this session, then by the other party.
      {true, "rename table crop to crop_new", 2, "E:10303"},
      {true, "rename table crop_old to crop", 2, "id=2/name=Bean"},
      {false, "rename table crop to crop_older", 1, "E:10303"},
      {false, "rename table crop_new to crop", 1, "id=1/label=Kale"},
      {false, "drop table crop_older", 1, "id=1/label=Kale"},
  };
  RunSteps(steps);
}

// The table's sequence and index roots are the most-updated data, kept over a close with the
// definitions: a row the other party inserts between two runs draws the next value there, and the
// next row inserted here draws the one after it (a sequence kept too long draws the same value
// again); both rows are found by key through the index.
TEST_P(PreparedTableChanges, EveryRunDrawsFromTheSequenceTheFileHolds) {
  Exec("create table crop (id autoinc, name varchar(20))");
  Exec("create index crop_id on crop (id)");
  Exec("insert into crop(name) values('Pea')");
  EXPECT_EQ(Row(1), "id=1/name=Pea");
  EXPECT_EQ(Row(1), "id=1/name=Pea");
  // Here or by the other party, and the name of the row.
  const std::vector<std::pair<bool, const char*>> inserts = {
      {false, "Bean"}, {true, "Leek"},  {true, "Kale"},
      {false, "Chard"}, {false, "Onion"}, {true, "Beet"}};
  std::string all = "1/Pea";
  for (size_t i = 0; i < inserts.size(); ++i) {
    const auto [here, name] = inserts[i];
    SCOPED_TRACE(name);
    const std::string insert = std::string("insert into crop(name) values('") + name + "')";
    if (here)
      Exec(insert);
    else
      ASSERT_EQ(Other(insert), "1");
    const auto id = static_cast<int32_t>(i + 2);
    const std::string row = "id=" + std::to_string(id) + "/name=" + name;
    EXPECT_EQ(Row(id), row);
    EXPECT_EQ(Row(id), row);
    all += " | " + std::to_string(id) + "/" + name;
  }
  EXPECT_EQ(Rows("select id, name from crop order by id", "id;name"), all);
}

// A restructure here (ALTER TABLE ... DROP COLUMN copies every record into the table's new
// shape) after the other party doubled the rows up to 512 (the index root splits): this process
// read the table by key before each doubling, so its page cache holds the table's pages as they
// were then; the copy sees every record the file holds now, with its values. A restructure that
// fails leaves the table as it was.
TEST_P(PreparedTableChanges, RestructureCopiesEveryRecordTheFileHolds) {
  Exec("create table crop (id integer, name varchar(20))");
  Exec("insert into crop(id, name) values(1, 'Pea')");
  Exec("insert into crop(id, name) values(2, 'Bean')");
  EXPECT_EQ(NameOf(1), "Pea");
  // The other party gives the table its new column (a restructure of its own) and its index.
  ASSERT_EQ(Other("alter table crop add (remark varchar(10))"), "1");
  ASSERT_EQ(Other("update crop set remark = 'early' where id = 1"), "1");
  ASSERT_EQ(Other("create index crop_id on crop (id)"), "1");
  for (int32_t count = 2; count < 512; count *= 2) {
    ASSERT_EQ(NameOf(count), "Bean");
    const std::string insert = "insert into crop select id + " + std::to_string(count) +
                               " id, name, remark from crop";
    // One doubling is this process's own; the other party's are one commit each, not one a row.
    if (count == 4)
      Exec(insert);
    else
      ASSERT_EQ(Other("start transaction; " + insert + "; commit"), "1");
  }
  EXPECT_EQ(NameOf(511), "Pea");
  // The rows as the file holds them: the copies of row 1 have odd ids, those of row 2 even ones.
  // No full read here before the restructure: it would read the table's pages afresh.
  std::string before;
  std::string after;
  for (int32_t id = 1; id <= 512; ++id) {
    const std::string row = std::to_string(id) + ((id % 2) != 0 ? "/Pea" : "/Bean");
    before += (id == 1 ? "" : " | ") + row + ((id % 2) != 0 ? "/early" : "/-");
    after += (id == 1 ? "" : " | ") + row;
  }
  std::string failure;
  try {
    Exec("alter table crop drop column remark");
  } catch (const EVLMException& e) {
    failure = std::to_string(e.NativeError) + " " + e.what();
  }
  if (!failure.empty()) {
    // Nothing of a failed restructure reaches the file: the table keeps its shape and rows.
    EXPECT_EQ(Row(1), "id=1/name=Pea/remark=early");
    EXPECT_EQ(Rows("select id, name, remark from crop order by id", "id;name;remark"), before);
    FAIL() << "the restructure failed: " << failure;
  }
  EXPECT_EQ(Row(1), "id=1/name=Pea");
  EXPECT_EQ(Rows("select id, name from crop order by id", "id;name"), after);
  // Through the index, here and by the other party.
  for (int32_t id : {2, 255, 256, 257, 512}) EXPECT_EQ(NameOf(id), (id % 2) != 0 ? "Pea" : "Bean");
  ASSERT_EQ(Other("update crop set name = 'Kale' where id = 300"), "1");
  EXPECT_EQ(NameOf(300), "Kale");
}

// A prepared UPDATE run again after the other party, or this session, changed the table's
// definitions in place or only its rows. The definitions kept over the close are taken back only
// while nothing but this process's own commits moved the file since they were read: a key the
// other party added refuses the next run's duplicate, a column it added keeps its values under
// the next run's writes (a record written in the old shape loses them), and its row changes
// are found.
TEST_P(PreparedTableChanges, EveryUpdateRunWritesUnderTheDefinitionsTheFileHolds) {
  Exec("create table crop (id integer, qty integer)");
  Exec("insert into crop(id, qty) values(1, 1)");
  Exec("insert into crop(id, qty) values(2, 2)");
  std::unique_ptr<TVLMQuery> update;
  // The prepared update run with :a and :b: "" when it ran, else "E:" and the code it raised.
  const auto run = [&](int32_t NewId, int32_t Qty) -> std::string {
    if (update == nullptr) {
      update = std::make_unique<TVLMQuery>(nullptr);
      update->SetDatabaseName(kDatabaseName);
      update->SQL().SetText("update crop set id = :a where qty = :b");
      update->Prepare();
    }
    update->Params().Items(0)->SetAsInteger(NewId);
    update->Params().Items(1)->SetAsInteger(Qty);
    try {
      update->ExecSQL();
    } catch (const EVLMException& e) {
      return "E:" + std::to_string(e.NativeError);
    }
    return "";
  };
  struct TUpdateStep {
    bool ThisSession;
    const char* Change;  // "" for none
    int32_t NewId;
    int32_t Qty;
    bool Refused;
    const char* Fields;
    const char* Rows;  // the fields of every row, by qty, after the run
  };
  const std::vector<TUpdateStep> steps = {
      {false, "", 5, 1, false, "id;qty", "5/1 | 2/2"},
      {false, "", 6, 1, false, "id;qty", "6/1 | 2/2"},
      {false, "alter table crop add primary key (id)", 2, 1, true, "id;qty", "6/1 | 2/2"},
      {false, "", 7, 1, false, "id;qty", "7/1 | 2/2"},
      {false, "update crop set qty = 3 where id = 2", 8, 3, false, "id;qty", "7/1 | 8/3"},
      {false, "insert into crop(id, qty) values(9, 4)", 7, 4, true, "id;qty", "7/1 | 8/3 | 9/4"},
      {false, "alter table crop add (note varchar(10))", 10, 1, false, "id;qty;note",
       "10/1/- | 8/3/- | 9/4/-"},
      {false, "update crop set note = 'early'", 11, 1, false, "id;qty;note",
       "11/1/early | 8/3/early | 9/4/early"},
      {false, "alter table crop rename column note to remark", 12, 3, false, "id;qty;remark",
       "11/1/early | 12/3/early | 9/4/early"},
      {true, "update crop set remark = 'late' where id = 9", 13, 4, false, "id;qty;remark",
       "11/1/early | 12/3/early | 13/4/late"},
      {true, "alter table crop rename column remark to note", 14, 1, false, "id;qty;note",
       "14/1/early | 12/3/early | 13/4/late"},
      {false, "", 12, 4, true, "id;qty;note", "14/1/early | 12/3/early | 13/4/late"},
  };
  for (const TUpdateStep& step : steps) {
    SCOPED_TRACE(std::string(step.Change) + " then id " + std::to_string(step.NewId));
    if (step.ThisSession) {
      Exec(step.Change);
    } else if (*step.Change != '\0') {
      ASSERT_EQ(Other(step.Change), "1");
    }
    for (int32_t round = 0; round < 2; ++round) {
      // The second run writes the same values again, over definitions kept by the read between.
      const std::string result = run(step.NewId, step.Qty);
      if (step.Refused)
        EXPECT_EQ(result.substr(0, 2), "E:");
      else
        EXPECT_EQ(result, "");
      std::string columns = step.Fields;
      std::replace(columns.begin(), columns.end(), ';', ',');
      EXPECT_EQ(Rows("select " + columns + " from crop order by qty", step.Fields), step.Rows);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PreparedTableChanges,
                         ::testing::Values(TChangeCase{"PlainOtherProcess", false, true},
                                           TChangeCase{"BlowfishOtherProcess", true, true},
                                           TChangeCase{"PlainOtherSession", false, false},
                                           TChangeCase{"BlowfishOtherSession", true, false}),
                         [](const ::testing::TestParamInfo<TChangeCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace prepared_table_changes_test
