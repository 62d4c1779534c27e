// The data-provider support of the datasets: the provider's texts (FixNames, FixParams, the
// table name and order of a query's text) and transactions through a dataset on a database
// file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMProvider.h"
#include "engine/access/VLMQuery.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "platform/Component.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace provider_test {

// The provider's texts, as a table: what FixNames writes for a text, and what FixParams writes
// with three parameters.
TEST(ProviderTexts, FixNamesAndFixParams) {
  const struct {
    const char* In;
    const char* Names;
  } names[] = {
      {"SELECT * FROM  @ Sowing Plan @ ", "SELECT * FROM [Sowing Plan] ;\r\n"},
      {"SELECT  @ a]b @ , @ open", "SELECT [a]]b] , [open] ;\r\n"},
      {"SELECT  @ NAME @  FROM  @ PLANT @  WHERE  @ ID @  = 1",
       "SELECT [NAME] FROM [PLANT] WHERE [ID] = 1 ;\r\n"},
      {"select a.b, 'It''s', \"say \"\"hi\"\"\", [x]]y] from t",
       "select a . b , \"It's\" , \"say \"\"hi\"\"\" , [x]]y] from t ;\r\n"},
      {"INSERT INTO T (A, B) VALUES (:p1, 2.5E3);; DELETE FROM T -- gone",
       "INSERT INTO T ( A , B ) VALUES ( :p1 , 2.5E3 ) ;\r\nDELETE FROM T ;\r\n"},
      {"SELECT :\"p 1\" FROM T", "SELECT :\"p 1\" FROM T ;\r\n"},
      {"", ""},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(FixNames(c.In), c.Names);
  }
  // What is written reads back the same.
  for (const auto& c : names) EXPECT_EQ(FixNames(c.Names), c.Names);

  const struct {
    const char* In;
    const char* Out;
  } params[] = {
      {"UPDATE T SET A = ? WHERE B = ? AND C=?", "UPDATE T SET A = :P0 WHERE B = :P1 AND C = :P2 ;\r\n"},
      {"INSERT INTO T VALUES (?,?) ; SELECT * FROM T WHERE A=?",
       "INSERT INTO T VALUES ( :P0 , :P1 ) ;\r\nSELECT * FROM T WHERE A = :P2 ;\r\n"},
      {"SELECT  @ A @  FROM T WHERE A = '?'", "SELECT @ A @ FROM T WHERE A = \"?\" ;\r\n"},
  };
  for (const auto& c : params) {
    SCOPED_TRACE(c.In);
    TVLMQuery query(nullptr);
    query.SetParamCheck(false);
    query.SQL().SetText(c.In);
    for (const char* name : {"X", "Y", "Z"}) query.Params().CreateParam(ftInteger, name);
    query.Params()[1]->SetAsInteger(7);
    FixParams(query);
    EXPECT_EQ(query.SQL().Text(), c.Out);
  }
  // The parameters are renamed in order and keep their values (ParamCheck rebuilds by name).
  TVLMQuery query(nullptr);
  query.SQL().SetText("SELECT * FROM T WHERE A = ? AND B = ?");
  for (const char* name : {"X", "Y"}) query.Params().CreateParam(ftInteger, name);
  query.Params()[1]->SetAsInteger(7);
  FixParams(query);
  ASSERT_EQ(query.Params().Count(), 2);
  EXPECT_EQ(query.Params()[0]->Name(), "P0");
  EXPECT_EQ(query.Params()[1]->Name(), "P1");
  EXPECT_EQ(query.Params()[1]->AsInteger(), 7);
  // A "?" beyond the parameters: the list's index error, nothing changed.
  query.SQL().SetText("SELECT ?, ?, ? FROM T");
  query.Params().Clear();
  query.Params().CreateParam(ftInteger, "X");
  EXPECT_THROW(FixParams(query), EListError);
  EXPECT_EQ(query.Params()[0]->Name(), "X");
  EXPECT_EQ(query.SQL().Text(), "SELECT ?, ?, ? FROM T\r\n");
  // A text that does not tokenize: the lexer's error.
  EXPECT_THROW(FixNames("SELECT 'open"), EVLMException);
}

// What a provider learns of a query's text: its table and its order.
TEST(ProviderTexts, TableNameAndOrderOfAQuery) {
  const struct {
    const char* SQL;
    const char* Table;
    const char* Fields;
    const char* Desc;
  } cases[] = {
      {"SELECT * FROM PLANT ORDER BY NAME", "PLANT", "NAME", ""},
      {"select a, b from [Sowing Plan] p order by p.WEEK desc, NAME ASC, x.y.Z DESC",
       "Sowing Plan", "WEEK;NAME;Z", "WEEK;Z"},
      {"SELECT 1", "", "", ""},
      {"SELECT * FROM (SELECT * FROM T)", "", "", ""},
      {"SELECT 'open", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.SQL);
    TVLMQuery query(nullptr);
    query.SQL().SetText(c.SQL);
    EXPECT_EQ(query.PSGetTableName(), c.Table);
    const TProviderOrder order = query.PSGetDefaultOrder();
    EXPECT_EQ(order.Fields, c.Fields);
    EXPECT_EQ(order.DescFields, c.Desc);
  }
  TVLMQuery query(nullptr);
  EXPECT_TRUE(query.PSIsSQLBased());
  EXPECT_EQ(query.PSGetQuoteChar(), " @ ");
  EXPECT_EQ(query.PSGetParams(), &query.Params());
  query.PSSetCommandText("SELECT :A FROM T");
  EXPECT_EQ(query.Params().Count(), 1);
  query.PSSetCommandText("");
  EXPECT_EQ(query.SQL().Text(), "SELECT :A FROM T\r\n");
  TParams replacement;
  replacement.CreateParam(ftString, "B")->SetAsString("b");
  query.PSSetParams(replacement);
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.Params()[0]->Name(), "B");
}

class TBedDataSet : public TVLMDataSet {
 public:
  TBedDataSet() : TVLMDataSet(nullptr) {}
  ~TBedDataSet() override { Close(); }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    std::unique_ptr<TVLMCursor> cursor = NewCursor("BED", "");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }
};

constexpr char kPassword[] = "bed-key";

// Transactions through the provider support on a database file (plain and encrypted): a
// rollback drops the records written since the start, a commit keeps them on the disk; the
// database is held while the transaction runs.
class ProviderTransactions : public access_test::AccessTest,
                             public ::testing::WithParamInterface<bool> {
 protected:
  void OpenDatabase() {
    FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
    FDatabase->SetDatabaseName("Beds");
    FDatabase->SetDatabaseFileName(Path("beds.vdb"));
    if (GetParam()) FDatabase->CryptoParams().SetPassword(kPassword);
    FDatabase->Open();
  }
  void CloseDatabase() {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    FDatabase->Close();
    delete FDatabase;
    FDatabase = nullptr;
  }
  void Add(TBedDataSet& Beds, const std::string& Name) {
    Beds.Append();
    Beds.FieldByName("NAME")->SetAsString(Name);
    Beds.Post();
  }
  std::string Names(TBedDataSet& Beds) {
    std::string names;
    Beds.Close();
    Beds.Open();
    for (; !Beds.Eof(); Beds.Next())
      names += (names.empty() ? "" : " ") + Beds.FieldByName("NAME")->AsString();
    return names;
  }

  TVLMDatabase* FDatabase = nullptr;
};

TEST_P(ProviderTransactions, CommitAndRollbackOnADiskFile) {
  CreateWithComponent(Path("beds.vdb"), GetParam() ? kPassword : nullptr);
  OpenDatabase();
  test_support::CursorBuilder(*FDatabase->Handle())
      .Engine(TVLMEngineKind::Disk)
      .Table("BED")
      .Field("ID", aftAutoInc)
      .Field("NAME", aftString, 20)
      .Index("PK_BED", {"ID"}, true, true)
      .Create();
  {
    TBedDataSet beds;
    beds.SetDatabaseName("Beds");
    EXPECT_FALSE(beds.PSInTransaction());  // no cursor, no database: the session's database
    beds.Open();
    Add(beds, "North");
    beds.PSStartTransaction();
    EXPECT_TRUE(beds.DBFlag(kVLMDBFlagProvider));
    EXPECT_TRUE(beds.PSInTransaction());
    Add(beds, "South");
    EXPECT_EQ(Names(beds), "North South");
    beds.PSEndTransaction(false);
    EXPECT_FALSE(beds.DBFlag(kVLMDBFlagProvider));
    EXPECT_FALSE(beds.PSInTransaction());
    EXPECT_EQ(Names(beds), "North");

    beds.PSStartTransaction();
    Add(beds, "East");
    beds.PSEndTransaction(true);
    // A second start inside a transaction is refused and leaves the flag as it was.
    beds.PSStartTransaction();
    EXPECT_THROW(beds.PSStartTransaction(), EVLMException);
    EXPECT_TRUE(beds.DBFlag(kVLMDBFlagProvider));
    beds.PSEndTransaction(false);
    beds.Close();
    EXPECT_EQ(beds.DBFlags(), 0);
  }
  CloseDatabase();
  OpenDatabase();
  {
    TBedDataSet beds;
    beds.SetDatabaseName("Beds");
    beds.Open();
    EXPECT_EQ(Names(beds), "North East");
  }
  CloseDatabase();
}

INSTANTIATE_TEST_SUITE_P(Files, ProviderTransactions, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Encrypted" : "Plain"; });

// OnUpdateRecord decides whether the dataset applied a provider's change itself.
TEST(ProviderUpdateRecord, AppliedOnlyWhenTheHandlerSaysSo) {
  TBedDataSet beds;
  EXPECT_FALSE(beds.PSUpdateRecord(ukInsert, beds));
  TUpdateKind seen = ukModify;
  TUpdateAction answer = uaSkip;
  beds.OnUpdateRecord = [&](TDataSet& Delta, TUpdateKind Kind, TUpdateAction& Action) {
    EXPECT_EQ(&Delta, &beds);
    EXPECT_EQ(Action, uaFail);
    seen = Kind;
    Action = answer;
  };
  EXPECT_FALSE(beds.PSUpdateRecord(ukDelete, beds));
  EXPECT_EQ(seen, ukDelete);
  answer = uaApplied;
  EXPECT_TRUE(beds.PSUpdateRecord(ukInsert, beds));
}

}  // namespace provider_test
