// The query component over MEMORY tables and a database file. A small test processor stands in
// for the SQL processor (installed through VLMSetSQLProcessorFactory, as the SQL processor
// installs its own): it reads the text through the engine's lexer with the parameters it was
// given and understands
//   SELECT {*|field} FROM table [WHERE field {>|=} value]
//                                                    a cursor on the table (one field: the
//                                                    cursor's projection; the condition as the
//                                                    cursor's SQL filter); ReadOnly unless
//                                                    RequestLive; RowsAffected the record count
//   UPDATE table [HUGE]                              no cursor; RowsAffected the record count
//                                                    (HUGE: 5 * 2^30)
// where a value is an integer or a parameter reference.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMLexer.h"
#include "platform/Component.h"
#include "platform/db/DataLinks.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/StubExpression.h"

namespace query_test {

// What the processor was handed, per parameter.
struct SeenParam {
  std::string Name;
  bool Null = true;
  TVLMBaseFieldType Type = bftUnknown;
  std::string Bytes;
};

class TTestProcessor : public TVLMSQLProcessor {
 public:
  static inline int32_t Made = 0;
  static inline int32_t Freed = 0;
  static inline int32_t Runs = 0;
  static inline std::vector<SeenParam> Seen;
  static inline std::string LastText;
  static inline TDataSet* LastDataset = nullptr;
  static inline bool LastRequestLive = false;
  static inline bool LastInMemory = false;

  explicit TTestProcessor(TVLMQuery& Query) : TVLMSQLProcessor(&Query), FQuery(Query) { ++Made; }
  ~TTestProcessor() override { ++Freed; }

  TVLMCursor* OpenQuery() override {
    ++Runs;
    FResult.reset();
    RowsAffected = 0;
    ReadOnly = false;
    LastText = GetSQL();
    LastDataset = GetDataset();
    LastRequestLive = RequestLive;
    LastInMemory = InMemory;
    Seen.clear();
    for (int32_t i = 0; i < Params().GetCount(); ++i) {
      const TVLMSQLParam& p = *Params().GetValue(i);
      SeenParam seen{p.Name, p.GetIsNull(), p.DataType, {}};
      if (!seen.Null) seen.Bytes.assign(static_cast<const char*>(p.Data), p.DataSize);
      Seen.push_back(seen);
    }
    TVLMLexer lexer(GetSQL(), &Params());
    if (!lexer.GetNextCommand()) return nullptr;
    std::vector<TToken> tokens = lexer.Tokens();
    auto word = [&](size_t i) { return i < tokens.size() ? UpperCase(tokens[i].Text) : ""; };
    if (word(0) == "UPDATE") {
      std::unique_ptr<TVLMLocalCursor> table = OpenTable(tokens.at(1).Text);
      RowsAffected = table->GetRecordCount();
      if (word(2) == "HUGE") RowsAffected = int64_t{5} << 30;
      return nullptr;
    }
    if (word(0) != "SELECT" || word(2) != "FROM")
      throw EVLMException(30154, "test processor: unknown command");
    FResult = OpenTable(tokens.at(3).Text);
    if (word(1) != "*") FResult->ApplyProjection({tokens.at(1).Text}, {""});
    if (word(4) == "WHERE") {
      const TToken& value = tokens.at(7);
      const int32_t number = value.TokenType == tktParameter
                                 ? value.ParamValue->GetDataAsSignedInt32()
                                 : std::stoi(value.Text);
      FResult->SetSQLFilter(test_support::StubExpression::IntCompare(
          FResult.get(), tokens.at(5).Text, word(6) == ">" ? scGreater : scEqual, number));
    }
    ReadOnly = !RequestLive;
    RowsAffected = FResult->GetRecordCount();
    return FResult.get();
  }

  static std::unique_ptr<TVLMSQLProcessor> Make(TVLMQuery& Query) {
    return std::make_unique<TTestProcessor>(Query);
  }

 private:
  std::unique_ptr<TVLMLocalCursor> OpenTable(const std::string& Name) const {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    TVLMCursorOpenParams params;
    params.Session = FQuery.GetDBHandle();
    params.TableName = Name;
    params.InMemory = FQuery.InMemory();
    cursor->SetOpenParams(std::move(params));
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }

  TVLMQuery& FQuery;
  std::unique_ptr<TVLMLocalCursor> FResult;
};

// A dataset on the whole PLANT table (the master of the detail tests, and the writer).
class TPlantTable : public TVLMDataSet {
 public:
  TPlantTable() : TVLMDataSet(nullptr) {}
  ~TPlantTable() override { Close(); }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    std::unique_ptr<TVLMCursor> cursor = NewCursor("PLANT", "");
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
  }
};

struct Store {
  const char* Name;
  bool Disk;
};
const Store kStores[] = {{"Memory", false}, {"PlainFile", true}};

// Table PLANT (ID, NAME, HEIGHT): Bean 10, Pea 20, Leek 30, Kale 40.
class Query : public access_test::AccessTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    VLMSetSQLProcessorFactory(&TTestProcessor::Make);
    TTestProcessor::Made = TTestProcessor::Freed = TTestProcessor::Runs = 0;
    if (GetParam().Disk) {
      const std::string file = Path("plot.vdb");
      CreateWithComponent(file);
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName("Plot");
      FDatabase->SetDatabaseFileName(file);
      FDatabase->Open();
    } else {
      FDatabase = DefaultSession->OpenDatabase("MEMORY");
      ASSERT_NE(FDatabase, nullptr);
      DefaultSession->CloseDatabase(FDatabase);
    }
    test_support::CursorBuilder builder =
        test_support::CursorBuilder(*FDatabase->Handle())
            .Engine(GetParam().Disk ? TVLMEngineKind::Disk : TVLMEngineKind::Memory)
            .Table("PLANT")
            .Field("ID", aftAutoInc)
            .Field("NAME", aftString, 20)
            .Field("HEIGHT", aftInteger)
            .Index("PK_PLANT", {"ID"}, true, true);
    FKeeper = GetParam().Disk ? builder.Create() : builder.Open();
    FPlants = std::make_unique<TPlantTable>();
    FPlants->SetDatabaseName(DatabaseName());
    FPlants->Open();
    for (const auto& [name, height] : std::vector<std::pair<std::string, int32_t>>{
             {"Bean", 10}, {"Pea", 20}, {"Leek", 30}, {"Kale", 40}}) {
      FPlants->Append();
      FPlants->FieldByName("NAME")->SetAsString(name);
      FPlants->FieldByName("HEIGHT")->SetAsInteger(height);
      FPlants->Post();
    }
    FPlants->First();
    FQuery = std::make_unique<TVLMQuery>(nullptr);
    FQuery->SetDatabaseName(DatabaseName());
  }

  void TearDown() override {
    FQuery.reset();
    FPlants.reset();
    FKeeper.reset();
    EXPECT_EQ(TTestProcessor::Made, TTestProcessor::Freed) << "a processor was left behind";
    if (GetParam().Disk && FDatabase != nullptr && FDatabase->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    VLMSetSQLProcessorFactory(nullptr);
  }

  std::string DatabaseName() const { return GetParam().Disk ? "Plot" : "MEMORY"; }
  void SetText(const std::string& Text) {
    TStringList lines;
    lines.SetText(Text);
    FQuery->SetQuery(lines);
  }
  // The names the query shows from its first record on.
  std::string Shown(TDataSet& DataSet) {
    std::string names;
    DataSet.First();
    while (!DataSet.Eof()) {
      names += (names.empty() ? "" : " ") + DataSet.FieldByName("NAME")->AsString();
      DataSet.Next();
    }
    return names;
  }
  std::string ParamNames() const {
    std::string names;
    for (int32_t i = 0; i < FQuery->Params().Count(); ++i)
      names += (i > 0 ? "," : "") + FQuery->Params()[i]->Name();
    return names;
  }

  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
  std::unique_ptr<TPlantTable> FPlants;
  std::unique_ptr<TVLMQuery> FQuery;
};

// SQL text with a parameter reaches the processor, whose cursor the query reads as a dataset;
// each preparation gets a processor of its own, handed the query's flags; ReadOnly comes from
// the processor.
TEST_P(Query, OpensTheProcessorsCursorWithAFreshProcessorPerPreparation) {
  SetText("SELECT * FROM PLANT\nWHERE HEIGHT > :H");
  FQuery->ParamByName("H")->SetAsInteger(15);
  FQuery->Open();
  EXPECT_EQ(Shown(*FQuery), "Pea Leek Kale");
  EXPECT_EQ(TTestProcessor::LastText, "SELECT * FROM PLANT\r\nWHERE HEIGHT > :H\r\n");
  EXPECT_EQ(TTestProcessor::LastDataset, FQuery.get());
  EXPECT_EQ(TTestProcessor::LastInMemory, !GetParam().Disk);
  EXPECT_FALSE(TTestProcessor::LastRequestLive);
  EXPECT_TRUE(FQuery->ReadOnly());
  EXPECT_EQ(FQuery->RowsAffected(), 3);  // the live processor's count while prepared
  EXPECT_EQ(TTestProcessor::Made, 1);
  FQuery->Close();
  EXPECT_EQ(TTestProcessor::Freed, 1);  // closing the last use unprepares
  EXPECT_EQ(FQuery->RowsAffected(), -1);
  EXPECT_EQ(FQuery->DBFlags(), 0);

  FQuery->SetRequestLive(true);
  FQuery->ParamByName("H")->SetAsInteger(25);
  FQuery->Open();
  EXPECT_EQ(TTestProcessor::Made, 2);
  EXPECT_TRUE(TTestProcessor::LastRequestLive);
  EXPECT_FALSE(FQuery->ReadOnly());
  EXPECT_EQ(Shown(*FQuery), "Leek Kale");

  // A result cursor that carries its own fields (a projection) shows those.
  SetText("SELECT NAME FROM PLANT WHERE HEIGHT > :H");
  FQuery->ParamByName("H")->SetAsInteger(35);
  FQuery->Open();
  ASSERT_EQ(FQuery->Fields().Count(), 1);
  EXPECT_EQ(Shown(*FQuery), "Kale");
}

// An explicitly prepared query keeps its processor across Close and Open, and each Open runs
// the statement again with the parameters then current (a kept result cursor would show the
// rows of the first run).
TEST_P(Query, APreparedQueryRunsAgainOnEachOpen) {
  SetText("SELECT * FROM PLANT WHERE HEIGHT > :H");
  FQuery->ParamByName("H")->SetAsInteger(35);
  FQuery->Prepare();
  EXPECT_TRUE(FQuery->Prepared());
  FQuery->Open();
  EXPECT_EQ(Shown(*FQuery), "Kale");
  FQuery->Close();
  FQuery->ParamByName("H")->SetAsInteger(15);
  FQuery->Open();
  EXPECT_EQ(Shown(*FQuery), "Pea Leek Kale");
  EXPECT_EQ(TTestProcessor::Made, 1);
  EXPECT_EQ(TTestProcessor::Runs, 2);
  // Preparing an open query is refused; unpreparing it closes it first.
  access_test::ExpectEngineError([&] { FQuery->Prepare(); }, 30141,
                                 "Cannot perform this operation on an open dataset");
  FQuery->UnPrepare();
  EXPECT_FALSE(FQuery->Active());
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_EQ(FQuery->Handle(), nullptr);
  EXPECT_EQ(TTestProcessor::Freed, 1);
  EXPECT_EQ(FQuery->DBFlags(), 0);
}

// ExecSQL keeps the processor's count; Open on a text without a result raises 20001 and leaves
// nothing held; a change of SQL closes and unprepares an open query.
TEST_P(Query, ExecSQLRowsAffectedAndTextsWithoutAResult) {
  SetText("UPDATE PLANT");
  FQuery->ExecSQL();
  EXPECT_EQ(FQuery->RowsAffected(), 4);
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_EQ(FQuery->DBFlags(), 0);
  SetText("UPDATE PLANT HUGE");
  FQuery->ExecSQL();
  EXPECT_THROW((void)FQuery->RowsAffected(), EIntOverflow);  // kept whole, refused as int32

  access_test::ExpectEngineError([&] { FQuery->Open(); }, 20001, "Error creating table handle");
  EXPECT_FALSE(FQuery->Active());
  EXPECT_EQ(FQuery->DBFlags(), 0);
  EXPECT_EQ(TTestProcessor::Made, TTestProcessor::Freed);

  SetText("SELECT * FROM PLANT");
  FQuery->Open();
  access_test::ExpectDatabaseError([&] { FQuery->ExecSQL(); },
                                   "Cannot perform this operation on an open dataset");
  SetText("SELECT * FROM PLANT WHERE HEIGHT = 20");
  EXPECT_FALSE(FQuery->Active());
  EXPECT_FALSE(FQuery->Prepared());
  FQuery->Open();
  EXPECT_EQ(Shown(*FQuery), "Pea");
}

// The text checks: no lines (20034 when running, 30142 when preparing: one text at two checks),
// one empty line (a text of length 2) prepares; a failing statement leaves the query prepared
// until its flags go.
TEST_P(Query, TextChecks) {
  access_test::ExpectEngineError([&] { FQuery->Open(); }, 20034, "No SQL statement available");
  access_test::ExpectEngineError([&] { FQuery->ExecSQL(); }, 20034, "No SQL statement available");
  access_test::ExpectEngineError([&] { FQuery->Prepare(); }, 30142, "No SQL statement available");
  EXPECT_EQ(TTestProcessor::Made, 0);
  EXPECT_EQ(FQuery->DBFlags(), 0);

  FQuery->SQL().Add("");
  FQuery->Prepare();
  EXPECT_EQ(FQuery->Statement()->GetSQL(), "\r\n");
  FQuery->UnPrepare();

  SetText("DROP PLANT");
  EXPECT_THROW(FQuery->ExecSQL(), EVLMException);
  EXPECT_FALSE(FQuery->Prepared());  // the exec flag was the last one
  EXPECT_EQ(FQuery->DBFlags(), 0);
}

// ParamCheck rebuilds Params from the parameter references of the text (in order, each name
// once, not inside strings or comments), keeping the values of the names that remain; without
// ParamCheck a change of text leaves them.
TEST_P(Query, ParamCheckRebuildsParamsKeepingValues) {
  SetText("SELECT * FROM PLANT WHERE HEIGHT > :H AND NAME = 'a :X' -- :C\n AND ID = :Id OR :h");
  EXPECT_EQ(ParamNames(), "H,Id");
  FQuery->ParamByName("H")->SetAsInteger(7);
  SetText("SELECT :N, :\"Id\" /* :D */ FROM PLANT WHERE HEIGHT > :H");
  EXPECT_EQ(ParamNames(), "N,Id,H");
  EXPECT_EQ(FQuery->ParamByName("H")->AsInteger(), 7);
  EXPECT_TRUE(FQuery->ParamByName("N")->IsNull());
  // A text that does not tokenize gives the names before the failing command.
  SetText("SELECT :A FROM PLANT; SELECT 'open :B");
  EXPECT_EQ(ParamNames(), "A");

  FQuery->SetParamCheck(false);
  SetText("SELECT :Z FROM PLANT");
  EXPECT_EQ(ParamNames(), "A");
  EXPECT_EQ(VLMScanParamNames("SELECT :Q, [:R], :q"), (std::vector<std::string>{"Q", "R", "q"}));
}

// Parameters reach the processor as null, as BLOB bytes of AsString for ftBlob / ftGraphic and
// otherwise as a variant; one that the engine cannot hold raises 30113 and leaves the
// processor's list as it was.
TEST_P(Query, ParameterTransfer) {
  SetText("SELECT * FROM PLANT WHERE HEIGHT > :A AND :B :C :D :E :F");
  FQuery->ParamByName("A")->SetAsInteger(5);
  FQuery->ParamByName("B")->SetDataType(ftInteger);  // typed but null
  FQuery->ParamByName("C")->SetAsBlob(std::string("\x00\x01z", 3));
  FQuery->ParamByName("D")->SetAsString("Pea");
  FQuery->ParamByName("D")->SetDataType(ftGraphic);
  FQuery->ParamByName("E")->SetAsString("Leek");
  FQuery->ParamByName("F")->SetAsFloat(2.5);
  FQuery->Open();
  const struct {
    const char* Name;
    bool Null;
    TVLMBaseFieldType Type;
    std::string Bytes;
  } expected[] = {
      {"A", false, bftSignedInt32, std::string("\x05\0\0\0", 4)},
      {"B", true, bftUnknown, ""},
      {"C", false, bftBlob, std::string("\x00\x01z", 3)},
      {"D", false, bftBlob, "Pea"},
      {"E", false, bftVarchar, std::string("Leek\0", 5)},
      {"F", false, bftDouble, ""},
  };
  ASSERT_EQ(TTestProcessor::Seen.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Name);
    const SeenParam& seen = TTestProcessor::Seen[i];
    EXPECT_EQ(seen.Name, expected[i].Name);
    EXPECT_EQ(seen.Null, expected[i].Null);
    if (!seen.Null) {
      EXPECT_EQ(seen.Type, expected[i].Type);
    }
    if (!expected[i].Bytes.empty()) {
      EXPECT_EQ(seen.Bytes, expected[i].Bytes);
    }
  }
  FQuery->Close();

  FQuery->Prepare();
  FQuery->ParamByName("F")->SetValue(Variant(uint64_t{5}));
  access_test::ExpectEngineError([&] { FQuery->Open(); }, 30113,
                                 "Unsupported Variant Type " + std::to_string(varUInt64));
  EXPECT_FALSE(FQuery->Active());
  EXPECT_EQ(FQuery->Statement()->Params().GetCount(), 0);  // nothing handed over
  FQuery->UnPrepare();
}

// BeforeExecuteSQL vetoes before anything is prepared; AfterExecuteSQL follows each run.
TEST_P(Query, BeforeExecuteSQLVetoes) {
  SetText("SELECT * FROM PLANT");
  int32_t after = 0;
  bool veto = true;
  FDatabase->BeforeExecuteSQL = [&](TVLMQuery* Sender, bool& Abort) {
    EXPECT_EQ(Sender, FQuery.get());
    Abort = veto;
  };
  FDatabase->AfterExecuteSQL = [&](TVLMQuery*) { ++after; };
  access_test::ExpectDatabaseError([&] { FQuery->Open(); },
                                   "Execute SQL script is blocked by database event");
  access_test::ExpectDatabaseError([&] { FQuery->ExecSQL(); },
                                   "Execute SQL script is blocked by database event");
  EXPECT_EQ(TTestProcessor::Made, 0);
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(FQuery->Active());
  veto = false;
  FQuery->Open();
  EXPECT_EQ(after, 1);
  FQuery->Close();
  FDatabase->BeforeExecuteSQL = nullptr;
  FDatabase->AfterExecuteSQL = nullptr;
}

// A master DataSource: the unbound parameters take the master's fields and a move of the master
// re-opens the query; a bound parameter keeps its value; a circular link is refused.
TEST_P(Query, MasterDataSourceRefreshesParameters) {
  TDataSource source(nullptr);
  source.SetDataSet(FPlants.get());
  SetText("SELECT * FROM PLANT WHERE HEIGHT = :HEIGHT");
  FQuery->SetDataSource(&source);
  FQuery->Open();
  EXPECT_EQ(Shown(*FQuery), "Bean");
  FPlants->Next();
  EXPECT_EQ(Shown(*FQuery), "Pea");
  FPlants->Last();
  EXPECT_EQ(Shown(*FQuery), "Kale");
  std::vector<TField*> master, detail;
  FQuery->GetDetailLinkFields(master, detail);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0], FPlants->FieldByName("HEIGHT"));
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(detail[0], FQuery->FieldByName("HEIGHT"));

  FQuery->ParamByName("HEIGHT")->SetAsInteger(30);  // bound by the application
  FPlants->First();
  EXPECT_EQ(Shown(*FQuery), "Leek");

  TDataSource own(nullptr);
  own.SetDataSet(FQuery.get());
  access_test::ExpectDatabaseError([&] { FQuery->SetDataSource(&own); },
                                   "Circular datalinks are not allowed");
  FQuery->Close();
  FQuery->SetDataSource(nullptr);
}

// A projection of an open query re-opens it on the processor's cursor without running the text
// again; the cursor stays the processor's (closing does not free it).
TEST_P(Query, ProjectionReopensOnTheProcessorsCursor) {
  SetText("SELECT * FROM PLANT WHERE HEIGHT > 25");
  FQuery->Open();
  TVLMCursor* cursor = FQuery->Handle();
  FQuery->ApplyProjection({"NAME"}, {"PLANT"});
  EXPECT_EQ(FQuery->Handle(), cursor);
  EXPECT_EQ(TTestProcessor::Runs, 1);
  EXPECT_EQ(FQuery->Fields().Count(), 1);
  std::string names;
  for (FQuery->First(); !FQuery->Eof(); FQuery->Next())
    names += FQuery->FieldByName("PLANT")->AsString() + " ";
  EXPECT_EQ(names, "Leek Kale ");
  FQuery->Close();
  EXPECT_EQ(TTestProcessor::Freed, 1);
  FQuery->Open();
  EXPECT_EQ(FQuery->Fields().Count(), 3);
}

// A provider statement: the provider's quoted names become brackets and its three "?" the
// parameters P0..P2 with the values given; the statement runs through a query of its own.
TEST_P(Query, ProviderStatementNamesItsParameters) {
  TParams params;
  params.CreateParam(ftInteger, "First")->SetAsInteger(1);
  params.CreateParam(ftString, "Second")->SetAsString("two");
  params.CreateParam(ftInteger, "Third");
  EXPECT_EQ(FPlants->PSExecuteStatement("UPDATE  @ PLANT @  WHERE ? ? ?", &params, nullptr), 4);
  EXPECT_EQ(TTestProcessor::LastText, "UPDATE [PLANT] WHERE :P0 :P1 :P2 ;\r\n");
  ASSERT_EQ(TTestProcessor::Seen.size(), 3u);
  EXPECT_EQ(TTestProcessor::Seen[0].Name, "P0");
  EXPECT_EQ(TTestProcessor::Seen[1].Name, "P1");
  EXPECT_EQ(TTestProcessor::Seen[1].Bytes, std::string("two\0", 4));
  EXPECT_EQ(TTestProcessor::Seen[2].Name, "P2");
  EXPECT_TRUE(TTestProcessor::Seen[2].Null);
  EXPECT_EQ(TTestProcessor::LastInMemory, !GetParam().Disk);
  EXPECT_FALSE(FPlants->DBFlag(kVLMDBFlagProvider));

  // With a place for the result set the query is handed over; a failing statement holds
  // nothing.
  std::unique_ptr<TDataSet> result;
  EXPECT_EQ(FPlants->PSExecuteStatement("UPDATE PLANT", nullptr, &result), 4);
  ASSERT_NE(dynamic_cast<TVLMQuery*>(result.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TVLMQuery*>(result.get())->RowsAffected(), 4);
  result.reset();
  EXPECT_THROW(FPlants->PSExecuteStatement("DROP PLANT", nullptr, nullptr), EVLMException);
  EXPECT_FALSE(FPlants->DBFlag(kVLMDBFlagProvider));
}

// Without a registered SQL processor a query cannot prepare, and holds nothing afterwards.
TEST_P(Query, WithoutAProcessorNothingIsHeld) {
  VLMSetSQLProcessorFactory(nullptr);
  SetText("SELECT * FROM PLANT");
  EXPECT_THROW(FQuery->Open(), EAbstractError);
  EXPECT_THROW(FQuery->Prepare(), EAbstractError);
  EXPECT_FALSE(FQuery->Prepared());
  EXPECT_EQ(FQuery->DBFlags(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, Query, ::testing::ValuesIn(kStores),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace query_test
