// The application's statements at their edges, on the encrypted data file: texts with
// apostrophes, colons and an injection attempt stored and read back exactly when quoted through
// the SQL processor's quoting routine; two processes inserting by turns, each reading back its
// own keys; a join's table locks given back after its rows and after an error; a bad statement reaching the caller as the engine's error with its position, the
// query closed again and nothing written; Open of a text without a result set.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppStatementSupport.h"
#include "engine/access/VLMSessions.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMSQLText.h"
#include "platform/db/DBError.h"
#include "tests/support/ChildPeer.h"

namespace app_statement_edges_test {

using namespace app_statement_test;

// The plant editor's insert of a new plant named Name (quoted), with its key read back.
std::string PlantInsert(const std::string& Name) {
  return "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
         "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values(" +
         VLMQuoteSQLString(Name) +
         ", 7, 14, 10, 12, 0, 0);\nselect lastautoinc(plant, plant_id) plant_id from plant";
}

class AppStatementEdges : public AppStatementTest {
 protected:
  // The key of the plant inserted with Name (the first row of the insert's result).
  int32_t InsertPlant(const std::string& Name) {
    TVLMQuery& query = Prepared(PlantInsert(Name));
    query.Open();
    const int32_t key = query.FieldByName("plant_id")->AsInteger();
    query.Close();
    return key;
  }
  std::string PlantName(int32_t Key) {
    return Open(
        "select plant_name, dys_germination_start, dys_germination_end, "
        "wks_mature_start, wks_mature_end, wks_thin, wks_transplant from plant where "
        "plant_id = " +
            std::to_string(Key),
        "plant_name");
  }
  std::string AllPlants() {
    return Open("select plant_id, plant_name from plant", "plant_id;plant_name", true);
  }
};

// Each text goes in quoted and comes back byte for byte, as a plant's name, a variety's notes
// and a setting's value; the injection attempt stays a name and deletes nothing.
TEST_F(AppStatementEdges, QuotedTextsComeBackExactly) {
  const std::string texts[] = {"O'Brien",
                               "10:30",
                               "x'); delete from plant; --",
                               "'",
                               "''",
                               "it's 'quoted' :name",
                               "a \"double\" [bracket] -- /* note */ ; select 1",
                               "ends with apostrophe'"};
  int32_t expected = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(InsertPlant(text), ++expected);
    EXPECT_EQ(PlantName(expected), text);
    // With parameter checking off nothing in the text becomes a parameter.
    EXPECT_EQ(Query().Params().Count(), 0);
  }
  EXPECT_EQ(Open("select count(*) key_exists from plant", "key_exists"), "8");

  // A variety's notes (a memo) and a setting's value, through the update shapes.
  // (Lines of a memo as the query's text carries them: CR LF.)
  const std::string notes = "O'Brien's row:\r\nsow at 10:30; x'); delete from variety; --";
  EXPECT_EQ(Exec("insert into variety(plant_id, variety_name, dys_germination_start, "
                 "dys_germination_end, wks_mature_start, wks_mature_end, wks_thin, "
                 "wks_transplant, notes) values(1, 'First', 0, 0, 0, 0, 0, 0, '')"),
            1);
  EXPECT_EQ(Exec("update variety set variety_name=" + VLMQuoteSQLString("O'Brien's") +
                 ", dys_germination_start=6, dys_germination_end=9, wks_mature_start=10, "
                 "wks_mature_end=12, wks_thin=0, wks_transplant=4, notes=" +
                 VLMQuoteSQLString(notes) + " where variety_id=1"),
            1);
  EXPECT_EQ(Open("select plant_id, variety_name, dys_germination_start, dys_germination_end, "
                 "wks_mature_start, wks_mature_end, wks_thin, wks_transplant, notes from variety "
                 "where variety_id = 1",
                 "variety_name;notes"),
            "O'Brien's/" + notes);
  EXPECT_EQ(Exec("insert into setting(setting_key, setting_value) values('window_top', " +
                 VLMQuoteSQLString("10:30") + ")"),
            1);
  EXPECT_EQ(Exec("update setting set setting_value=" +
                 VLMQuoteSQLString("x'); delete from "
                                   "setting; --") +
                 " where setting_key='window_top'"),
            1);
  EXPECT_EQ(Open("select setting_key, setting_value from setting where setting_key like "
                 "'window%'",
                 "setting_key;setting_value"),
            "window_top/x'); delete from setting; --");

  // A colon inside a quoted text is no parameter with parameter checking on either.
  TVLMQuery checking(nullptr);
  checking.SetDatabaseName(kDatabaseName);
  checking.SQL().SetText("update setting set setting_value=" + VLMQuoteSQLString("10:30 :a") +
                         " where setting_key='window_top'");
  EXPECT_EQ(checking.Params().Count(), 0);
  checking.ExecSQL();
  EXPECT_EQ(checking.RowsAffected(), 1);
  EXPECT_EQ(Open("select setting_key, setting_value from setting where setting_key like "
                 "'window%'",
                 "setting_value"),
            "10:30 :a");

  CloseDatabase();
  OpenDatabase();
  expected = 0;
  for (const std::string& text : texts) EXPECT_EQ(PlantName(++expected), text);
}

// A child process's side: a session and a database component of its own on the data file;
// "plant NAME" inserts a plant through a query and answers the key that lastautoinc reads back
// (every row of the result must show it), "names" the plants' keys and names.
test_support::ChildPeer::Handler PlantInsertingPeer(const std::string& FileName) {
  auto form = std::make_shared<std::unique_ptr<TComponent>>();
  return [form, FileName](const std::string& command) -> std::string {
    if (*form == nullptr) {
      *form = std::make_unique<TComponent>(nullptr);
      OpenOwnDatabase(**form, "PEER", "PeerSowbrook", FileName);
    }
    TVLMQuery query(nullptr);
    query.SetSessionName("PEER");
    query.SetDatabaseName("PeerSowbrook");
    query.SetParamCheck(false);
    if (command.rfind("plant ", 0) == 0) {
      query.SQL().SetText(PlantInsert(command.substr(6)));
      query.Open();
      const std::string keys = DataSetRows(query, "plant_id");
      query.Close();
      return keys;
    }
    if (command == "names") {
      query.SQL().SetText("select plant_id, plant_name from plant");
      query.Open();
      return DataSetRows(query, "plant_id;plant_name", true);
    }
    return "E:unknown command";
  };
}

// Two processes insert into one table by turns; each reads back the key its own insert drew,
// whatever the other inserted in between.
TEST_F(AppStatementEdges, TwoProcessesReadBackTheirOwnKeys) {
  CloseDatabase();
  test_support::ChildPeer peer(PlantInsertingPeer(FFile));
  OpenDatabase();
  EXPECT_EQ(InsertPlant("Pea"), 1);
  EXPECT_EQ(peer.Ask("plant Bean"), "2 | 2");
  EXPECT_EQ(peer.Ask("plant Leek"), "3 | 3 | 3");
  EXPECT_EQ(Open(PlantInsert("Kale"), "plant_id"), "4 | 4 | 4 | 4");
  EXPECT_EQ(peer.Ask("plant O'Brien"), "5 | 5 | 5 | 5 | 5");
  EXPECT_EQ(Open("select lastautoinc(plant, plant_id) plant_id from plant", "plant_id"),
            "4 | 4 | 4 | 4 | 4");
  const std::string all = "1/Pea | 2/Bean | 3/Leek | 4/Kale | 5/O'Brien";
  EXPECT_EQ(AllPlants(), all);
  EXPECT_EQ(peer.Ask("names"), all);
}

// The grid's kind of statement, a join searching live tables once for every scanned row,
// reads them under the statement's table locks and gives every lock back when it ends: right
// after its rows, and right after an error in the middle of its copy, another process commits
// to the searched table (its lock attempts are too few to wait for a lock left behind).
TEST_F(AppStatementEdges, AJoinGivesItsTableLocksBackAfterItsRowsAndAfterAnError) {
  CloseDatabase();
  test_support::ChildPeer peer(PlantInsertingPeer(FFile));
  OpenDatabase();
  EXPECT_EQ(InsertPlant("Pea"), 1);
  EXPECT_EQ(InsertPlant("Bean"), 2);
  for (const char* variety : {"(1, 'Kelvedon')", "(2, 'Runner')", "(9, 'Lost')", "(1, '12')"})
    Exec(std::string("insert into variety(plant_id, variety_name) values") + variety);
  const std::string join =
      "select v.variety_name, p.plant_name from variety v left outer join plant p on "
      "p.plant_id = v.plant_id";
  EXPECT_EQ(Open(join, "variety_name;plant_name", true),
            "12/Pea | Kelvedon/Pea | Lost/- | Runner/Bean");
  EXPECT_EQ(peer.Ask("plant Leek"), "3 | 3 | 3");

  // Both sides joined again, the ordered grid's way; the peer's plant is seen.
  EXPECT_EQ(Open("select v.variety_name, p.plant_name, q.plant_name q_name from plant p left "
                 "outer join variety v on v.plant_id = p.plant_id left outer join plant q on "
                 "q.plant_id = v.plant_id order by p.plant_name, v.variety_name",
                 "plant_name;variety_name;q_name"),
            "Bean/Runner/Bean | Leek/-/- | Pea/12/Pea | Pea/Kelvedon/Pea");
  EXPECT_EQ(peer.Ask("plant Kale"), "4 | 4 | 4 | 4");

  // The cast fails on the first variety whose name is no number, half-way through the copy.
  TVLMQuery& failing = Prepared(
      "select cast(v.variety_name as integer) n, p.plant_name from plant p left outer join "
      "variety v on v.plant_id = p.plant_id");
  EXPECT_ANY_THROW(failing.Open());
  EXPECT_FALSE(failing.Active());
  EXPECT_EQ(peer.Ask("plant Chard"), "5 | 5 | 5 | 5 | 5");
  const std::string all = "1/Pea | 2/Bean | 3/Leek | 4/Kale | 5/Chard";
  EXPECT_EQ(AllPlants(), all);
  EXPECT_EQ(peer.Ask("names"), all);
}

// What a statement that fails gives: the engine's error with its code and position (code 0: the
// class library's database error, which a table component raises for a column it does not have
// and which passes on unchanged), the query closed and unprepared, the tables unchanged.
struct BadStatement {
  const char* Text;
  bool Open;
  int32_t Code;
  const char* Message;
};

const BadStatement kBadStatements[] = {
    {"update plant set plant_name='Kale' wher plant_id=1", false, 30222,
     "Token ',' expected, but 'wher' found at line 1, column 36"},
    {"select plant_name, wks_thin from plant\nwhere plant_id = = 1", true, 30066,
     "Boolean expression expected, but '=' found at line 2, column 18"},
    {"insert into plant(plant_name, wks_thinn) values('Kale', 1);\nselect lastautoinc(plant, "
     "plant_id) plant_id from plant",
     true, 0, "Field 'wks_thinn' not found"},
    // The sub-query runs for the rows that the left side of OR leaves undecided: here all.
    {"delete from schedule where plant_id = 5 or variety_id in (select variety_id from varieties "
     "where plant_id = 5)",
     false, 10303, "Cannot open table varieties, InMemory = 0"},
    {"insert into plant(plant_name, dys_germination_start) values('Kale', 'seven')", false, 0,
     "Invalid value for field 'dys_germination_start': Invalid variant type conversion"},
    {"select p.plant_id, p.plant_name, v.variety_id, v.variety_name from plant p left outer join "
     "variety v on v.plant_id = p.plant_id order by plant_name, variety_nam",
     true, 30195, "Column 'variety_nam' from ORDER BY clause not found"},
};

TEST_F(AppStatementEdges, ABadStatementWritesNothing) {
  EXPECT_EQ(InsertPlant("Pea"), 1);
  EXPECT_EQ(Exec("insert into schedule(activity_id, activity_type_id, plant_id, variety_id, "
                 "mth_start, wk_start) values(1, 1, 1, 0, 3, 2)"),
            1);
  const std::string plants = AllPlants();
  for (const BadStatement& bad : kBadStatements) {
    SCOPED_TRACE(bad.Text);
    TVLMQuery& query = Prepared(bad.Text);
    try {
      if (bad.Open)
        query.Open();
      else
        query.ExecSQL();
      ADD_FAILURE() << "no error";
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, bad.Code);
      EXPECT_EQ(e.Message(),
                std::string(bad.Message) + " - Native error: " + std::to_string(bad.Code));
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(0, bad.Code);
      EXPECT_EQ(e.Message(), bad.Message);
    }
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(AllPlants(), plants);
    EXPECT_EQ(Open("select mth_start, wk_start, activity_type_id from schedule where "
                   "activity_id = 1",
                   "mth_start;wk_start;activity_type_id"),
              "3/2/1");
  }

  // In a text of two commands each is parsed and run before the next: when the SELECT of the
  // new key does not parse, the caller gets its error and the INSERT before it stays done.
  TVLMQuery& query = Prepared(
      "insert into plant(plant_name, dys_germination_start, dys_germination_end, "
      "wks_mature_start, wks_mature_end, wks_thin, wks_transplant) values('Kale', 6, 10, 30, 40, "
      "4, 0);\nselect lastautoinc(plant, plant_id) plant_id fro plant");
  access_test::ExpectEngineError([&] { query.Open(); }, 30184,
                                 "Token 'FROM' expected, but 'fro' found at line 2, column 46");
  EXPECT_FALSE(query.Active());
  // (The two failed inserts above drew keys 2 and 3: a drawn key is not given back.)
  EXPECT_EQ(AllPlants(), plants + " | 4/Kale");
}

// Open of a text without a result set raises the query component's error; the query stays
// closed and a following statement runs on it.
TEST_F(AppStatementEdges, OpenWithoutAResultSet) {
  for (const char* text :
       {"update setting set setting_value='1' where setting_key='window_maximised'",
        "delete from schedule where activity_id = 1"}) {
    TVLMQuery& query = Prepared(text);
    access_test::ExpectEngineError([&] { query.Open(); }, 20001, "Error creating table handle");
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
  }
  EXPECT_EQ(InsertPlant("Pea"), 1);
}

}  // namespace app_statement_edges_test
