// The batch move (TVLMBatchMove) from MEMORY and database files into database files (plain and
// encrypted) and into MEMORY: its five modes as tables of cases, key violations, problems and
// changed records landing in their side tables (and counted without them), mappings and their
// errors, batches committed every CommitCount records, a failure half-way and Abort, progress as
// a fraction. The delete mode's Locate reaches the expression engine through the cursor; a small
// test grammar stands in for it (equality over integer fields).
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/access/VLMBatchMove.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMExpression.h"
#include "platform/FileWrapper.h"
#include "platform/StringList.h"
#include "platform/db/DBError.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/StubExpression.h"

namespace batch_move_test {

using table_test::FieldSpec;
using table_test::IndexSpec;
using table_test::Row;

// Locate over integer fields: "A;B" with one value or an array of values, all equal.
class BatchLocateExpression : public test_support::StubExpression {
 public:
  void ParseForLocate(TVLMCursor* Cursor, const std::string& Fields, const Variant& Values, bool,
                      bool) override {
    AssignCursor(Cursor);
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= Fields.size()) {
      const size_t end = Fields.find(';', start);
      names.push_back(Fields.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const Variant value = Values.IsArray()
                                ? Values.GetElement(Values.LowBound() + static_cast<int32_t>(i))
                                : Values;
      AddIntTerm(names[i], scEqual, value.AsInteger());
    }
  }
};

std::unique_ptr<TVLMExpression> MakeBatchLocateExpression() {
  return std::make_unique<BatchLocateExpression>();
}

// Where the source and the destination live.
struct Route {
  const char* Name;
  bool SourceInMemory;
  bool DestOnDisk;
  bool Encrypted;
};

const Route kRoutes[] = {
    {"MemoryToPlainFile", true, true, false},
    {"PlainFileToPlainFile", false, true, false},
    {"EncryptedFileToEncryptedFile", false, true, true},
    {"MemoryToMemory", true, false, false},
};

std::string RouteName(const ::testing::TestParamInfo<Route>& Info) {
  return Info.param.Name;
}

constexpr char kBatchPassword[] = "furrow-key";

// PLANT-like tables: ID integer, NAME string 12, QTY integer.
const std::vector<FieldSpec> kBatchFields = {
    {"ID", aftInteger}, {"NAME", aftString, 12}, {"QTY", aftInteger}};

class BatchMove : public access_test::AccessTest, public ::testing::WithParamInterface<Route> {
 protected:
  void SetUp() override {
    VLMSetExpressionFactory(&MakeBatchLocateExpression);
    FMemory = DefaultSession->OpenDatabase("MEMORY");
    DefaultSession->CloseDatabase(FMemory);
    if (GetParam().DestOnDisk) {
      const std::string file = Path("furrow.vdb");
      CreateWithComponent(file, GetParam().Encrypted ? kBatchPassword : nullptr);
      FDisk = NewComponent<TVLMDatabase>(DefaultSession);
      FDisk->SetDatabaseName("Furrow");
      FDisk->SetDatabaseFileName(file);
      FDisk->LockParams().SetLockParams({2, 1});
      if (GetParam().Encrypted) FDisk->CryptoParams().SetPassword(kBatchPassword);
      FDisk->Open();
    }
  }

  void TearDown() override {
    FTables.clear();
    FKeepers.clear();
    if (FDisk != nullptr && FDisk->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDisk->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    VLMSetExpressionFactory(nullptr);
  }

  const char* DestDatabaseName() const { return GetParam().DestOnDisk ? "Furrow" : "MEMORY"; }
  const char* SourceDatabaseName() const {
    return GetParam().SourceInMemory ? "MEMORY" : DestDatabaseName();
  }
  bool DestOnDisk() const { return GetParam().DestOnDisk; }

  void MakeIn(bool Source, const std::string& Name, const std::vector<FieldSpec>& Fields,
              const std::vector<IndexSpec>& Indexes, const std::vector<Row>& Rows) {
    const bool memory = Source ? GetParam().SourceInMemory : !DestOnDisk();
    TVLMDatabase& database = memory ? *FMemory : *FDisk;
    table_test::BuildTable(*database.Handle(),
                           memory ? TVLMEngineKind::Memory : TVLMEngineKind::Disk, Name, Fields,
                           Indexes, Rows, FKeepers);
  }

  // Source table SRC with Rows; destination DST with Rows and a primary index on ID (active).
  TVLMTable& Source(const std::vector<Row>& Rows,
                    const std::vector<FieldSpec>& Fields = kBatchFields) {
    MakeIn(true, "SRC", Fields, {}, Rows);
    return Table(true, "SRC");
  }
  // Made through the component, which turns the primary index into a PRIMARY KEY constraint.
  TVLMTable& Dest(const std::vector<Row>& Rows,
                  const std::vector<FieldSpec>& Fields = kBatchFields) {
    TVLMTable& table = Table(false, "DST");
    for (const FieldSpec& spec : Fields)
      table.MutableAdvFieldDefs().Add(spec.Name, spec.Type, spec.Size, false);
    table.IndexDefs().Add("PK_DST", "ID", {ixPrimary, ixUnique});
    table.CreateTable();
    table.SetIndexName("PK_DST");
    if (Rows.empty()) return table;
    table.Open();
    for (const Row& row : Rows) {
      table.Append();
      for (size_t i = 0; i < row.size(); ++i)
        if (!row[i].IsEmpty()) table.Fields()[static_cast<int32_t>(i)]->SetValue(row[i]);
      table.Post();
    }
    table.Close();
    return table;
  }
  TVLMTable& Table(bool Source, const std::string& Name) {
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetDatabaseName(Source ? SourceDatabaseName() : DestDatabaseName());
    table->SetTableName(Name);
    TVLMTable& result = *table;
    FTables.push_back(std::move(table));
    return result;
  }
  // The rows of the destination database's table Name, "ID/NAME/QTY ...".
  std::string RowsOf(const std::string& Name, const std::string& Fields = "ID;NAME;QTY") {
    TVLMTable& table = Table(false, Name);
    table.Open();
    const std::string rows = table_test::Rows(table, Fields);
    table.Close();
    return rows;
  }

  // A batch move from Source into Destination, with transactions where the destination has them.
  std::unique_ptr<TVLMBatchMove> Move(TVLMDataSet& From, TVLMTable& To, TVLMBatchMode Mode) {
    auto move = std::make_unique<TVLMBatchMove>(nullptr);
    move->SetSource(&From);
    move->SetDestination(&To);
    move->SetMode(Mode);
    move->SetUseTransactions(DestOnDisk());
    return move;
  }

  TVLMDatabase* FMemory = nullptr;
  TVLMDatabase* FDisk = nullptr;
  std::vector<std::unique_ptr<test_support::BuiltCursor>> FKeepers;
  std::vector<std::unique_ptr<TVLMTable>> FTables;
};

std::vector<Row> Numbered(int32_t Count, int32_t From = 1) {
  std::vector<Row> rows;
  for (int32_t i = 0; i < Count; ++i)
    rows.push_back({Variant(From + i), Variant("n" + std::to_string(From + i)), Variant(i)});
  return rows;
}

// ---- The five modes ------------------------------------------------------------------------

struct ModeCase {
  const char* Name;
  TVLMBatchMode Mode;
  std::vector<const char*> Mappings;
  std::vector<Row> DestRows;
  std::string Expected;  // DST afterwards
  int64_t Moved;
  int64_t Changed;
  std::string ChangedRows;  // the changed table afterwards
};

// Source: 2 Pea 21, 5 Leek 50, 7 Kale 20.
const std::vector<Row> kModeSource = {{Variant(2), Variant("Pea"), Variant(21)},
                                      {Variant(5), Variant("Leek"), Variant(50)},
                                      {Variant(7), Variant("Kale"), Variant(20)}};
const std::vector<Row> kModeDest = {{Variant(1), Variant("Bean"), Variant(10)},
                                    {Variant(2), Variant("Pea"), Variant(20)},
                                    {Variant(3), Variant("Chard"), Variant(20)}};

TEST_P(BatchMove, ModesMoveTheRecords) {
  const std::vector<ModeCase> cases = {
      {"append",
       batAppend,
       {},
       {{Variant(1), Variant("Bean"), Variant(10)}},
       "1/Bean/10 2/Pea/21 5/Leek/50 7/Kale/20",
       3,
       0,
       ""},
      {"update", batUpdate, {}, kModeDest, "1/Bean/10 2/Pea/21 3/Chard/20", 1, 1, "2/Pea/20"},
      {"append-update",
       batAppendUpdate,
       {"ID"},
       kModeDest,
       "1/Bean/10 2/Pea/21 3/Chard/20 5/Leek/50 7/Kale/20",
       3,
       1,
       "2/Pea/20"},
      {"delete by key", batDelete, {"ID"}, kModeDest, "1/Bean/10 3/Chard/20", 1, 1, "2/Pea/20"},
      // Only the mapped field locates: Kale's QTY 20 finds Pea although no ID 7 is there.
      {"delete by a mapped non-key field",
       batDelete,
       {"QTY"},
       kModeDest,
       "1/Bean/10 3/Chard/20",
       1,
       1,
       "2/Pea/20"},
      // More lines than fields write past nothing.
      {"delete with surplus lines",
       batDelete,
       {"ID", "ID=ID", "ID", "ID", "ID"},
       kModeDest,
       "1/Bean/10 3/Chard/20",
       1,
       1,
       "2/Pea/20"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FTables.clear();
    FKeepers.clear();
    TVLMTable& source = Source(kModeSource);
    TVLMTable& dest = Dest(c.DestRows);
    auto move = Move(source, dest, c.Mode);
    for (const char* line : c.Mappings) move->Mappings().Add(line);
    move->SetChangedTableName("CHG");
    move->Execute();
    EXPECT_FALSE(dest.Active());
    EXPECT_FALSE(source.Active());
    EXPECT_EQ(RowsOf("DST"), c.Expected);
    EXPECT_EQ(move->MovedCount(), c.Moved);
    EXPECT_EQ(move->ChangedCount(), c.Changed);
    EXPECT_EQ(RowsOf("CHG"), c.ChangedRows);
    FTables.clear();
    FKeepers.clear();
    for (const char* name : {"DST", "CHG", "SRC"}) {
      TVLMTable& drop = Table(std::string(name) == "SRC", name);
      drop.DeleteTable();
    }
  }
}

// Append and update copy by position whatever the mappings say, and only as many fields as both
// sides have: a shorter destination drops the rest, a longer one keeps its other fields empty.
// A null large integer of the source clears the destination's value on update.
TEST_P(BatchMove, FieldsMoveByPositionForTheFieldsBothSidesHave) {
  struct Case {
    const char* Name;
    TVLMBatchMode Mode;
    std::vector<FieldSpec> SourceFields;
    std::vector<Row> SourceRows;
    std::vector<FieldSpec> DestFields;
    std::vector<Row> DestRows;
    std::vector<const char*> Mappings;
    std::string Fields;
    std::string Expected;
  };
  const std::vector<FieldSpec> wide = {
      {"ID", aftInteger}, {"NAME", aftString, 12}, {"QTY", aftInteger}, {"NOTE", aftString, 8}};
  const std::vector<FieldSpec> narrow = {{"ID", aftInteger}, {"NAME", aftString, 12}};
  const std::vector<FieldSpec> large = {{"ID", aftInteger}, {"BIG", aftLargeint}};
  const std::vector<Case> cases = {
      {"shorter destination",
       batAppend,
       wide,
       {{Variant(2), Variant("Pea"), Variant(21), Variant("x")}},
       narrow,
       {},
       {},
       "ID;NAME",
       "2/Pea"},
      {"longer destination",
       batAppend,
       narrow,
       {{Variant(2), Variant("Pea")}},
       wide,
       {},
       {},
       "ID;NAME;QTY;NOTE",
       "2/Pea/-/-"},
      {"append ignores the mappings",
       batAppend,
       kBatchFields,
       {{Variant(2), Variant("Pea"), Variant(21)}},
       kBatchFields,
       {},
       {"QTY=ID", "ID=QTY"},
       "ID;NAME;QTY",
       "2/Pea/21"},
      {"update ignores the mappings but for the key",
       batUpdate,
       kBatchFields,
       {{Variant(2), Variant("Pea"), Variant(21)}},
       kBatchFields,
       {{Variant(2), Variant("Old"), Variant(0)}},
       {"ID", "QTY=NAME"},
       "ID;NAME;QTY",
       "2/Pea/21"},
      {"null large integer clears on update",
       batUpdate,
       large,
       {{Variant(2), Variant()}},
       large,
       {{Variant(2), Variant(int64_t{77})}},
       {},
       "ID;BIG",
       "2/-"},
      {"large integer moves",
       batAppendUpdate,
       large,
       {{Variant(3), Variant(int64_t{5000000000})}},
       large,
       {},
       {},
       "ID;BIG",
       "3/5000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FTables.clear();
    FKeepers.clear();
    TVLMTable& source = Source(c.SourceRows, c.SourceFields);
    TVLMTable& dest = Dest(c.DestRows, c.DestFields);
    auto move = Move(source, dest, c.Mode);
    for (const char* line : c.Mappings) move->Mappings().Add(line);
    move->Execute();
    EXPECT_EQ(move->MovedCount(), 1);
    EXPECT_EQ(RowsOf("DST", c.Fields), c.Expected);
    FTables.clear();
    FKeepers.clear();
    for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
  }
}

// Fields of one type and size move as their record bytes; each kind must arrive as the value it
// was, nulls clear what an update finds, and a destination of the same class-library type but a
// narrower store (SHORTINT under a SMALLINT) still refuses the value it cannot hold.
TEST_P(BatchMove, ValuesOfEveryKindArriveUnchanged) {
  const std::vector<FieldSpec> kinds = {
      {"ID", aftInteger},   {"SI", aftSmallint},   {"BIG", aftLargeint}, {"D", aftDouble},
      {"B", aftBoolean},    {"C", aftCurrency},    {"DA", aftDate},      {"DT", aftDateTime},
      {"S", aftString, 10}, {"W", aftWideString, 8}, {"M", aftMemo}};
  const std::string fields = "ID;SI;BIG;D;B;C;DA;DT;S;W;M";
  const TDateTime day = EncodeDate(2026, 3, 21);
  const std::vector<Row> sourceRows = {
      {Variant(1), Variant(int16_t{-300}), Variant(int64_t{-5000000000}), Variant(-0.125),
       Variant(true), Variant(Currency::FromDouble(12.5)), Variant::FromDate(day),
       Variant::FromDate(day + 0.75), Variant("Pea row"), Variant(u"Erbse")},
      {Variant(2)}};

  FTables.clear();
  FKeepers.clear();
  {
    SCOPED_TRACE("append");
    TVLMTable& source = Source(sourceRows, kinds);
    TVLMTable& dest = Dest({}, kinds);
    auto move = Move(source, dest, batAppend);
    move->Execute();
    EXPECT_EQ(move->MovedCount(), 2);
    EXPECT_EQ(move->ProblemCount(), 0);
    source.Open();
    const std::string expected = table_test::Rows(source, fields);
    source.Close();
    EXPECT_EQ(RowsOf("DST", fields), expected);
    EXPECT_NE(expected.find("Pea row"), std::string::npos);
  }
  FTables.clear();
  FKeepers.clear();
  for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
  {
    SCOPED_TRACE("update clears with nulls");
    TVLMTable& source = Source({{Variant(2)}}, kinds);
    std::vector<Row> old = sourceRows;
    old.resize(1);
    old[0][0] = Variant(2);
    old[0].push_back(Variant("old memo"));
    TVLMTable& dest = Dest(old, kinds);
    auto move = Move(source, dest, batUpdate);
    move->Execute();
    EXPECT_EQ(move->MovedCount(), 1);
    EXPECT_EQ(RowsOf("DST", fields), "2/-/-/-/-/-/-/-/-/-/-");
  }
  FTables.clear();
  FKeepers.clear();
  for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
  {
    SCOPED_TRACE("a narrower store of the same type");
    TVLMTable& source =
        Source({{Variant(1), Variant(int16_t{100})}, {Variant(2), Variant(int16_t{300})}},
               {{"ID", aftInteger}, {"SI", aftSmallint}});
    TVLMTable& dest = Dest({}, {{"ID", aftInteger}, {"SI", aftShortint}});
    auto move = Move(source, dest, batAppend);
    move->SetAbortOnProblem(false);
    std::string message;
    try {
      move->Execute();
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("SIGNEDINT8"), std::string::npos) << message;
    // The open batch rolls back where there are transactions.
    EXPECT_EQ(RowsOf("DST", "ID;SI"), DestOnDisk() ? "" : "1/100");
  }
}

// batCopy creates the destination from the source (renamed and chosen by the mappings) and then
// appends; the destination's old definitions do not matter.
TEST_P(BatchMove, CopyCreatesTheDestination) {
  TVLMTable& source = Source(kModeSource);
  TVLMTable& plain = Table(false, "COPY1");
  auto move = Move(source, plain, batCopy);
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 3);
  EXPECT_EQ(RowsOf("COPY1"), "2/Pea/21 5/Leek/50 7/Kale/20");

  TVLMTable& mapped = Table(false, "COPY2");
  auto renaming = Move(source, mapped, batCopy);
  renaming->Mappings().Add("CODE=ID");
  renaming->Mappings().Add("LABEL=NAME");
  renaming->Execute();
  // Values move by position: ID into CODE, NAME into LABEL.
  EXPECT_EQ(RowsOf("COPY2", "CODE;LABEL"), "2/Pea 5/Leek 7/Kale");
}

// ---- Side tables ---------------------------------------------------------------------------

// A refused post (duplicate key) and a value the destination cannot hold (a name longer than
// the destination field) land in their tables and the move goes on; the counters count them
// also when no table is named.
TEST_P(BatchMove, KeyViolationsAndProblemsLandInTheirTables) {
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "tables named" : "no tables");
    FTables.clear();
    FKeepers.clear();
    TVLMTable& source = Source({{Variant(1), Variant("Bean"), Variant(1)},
                                {Variant(2), Variant("Runner bean"), Variant(2)},
                                {Variant(3), Variant("Pea"), Variant(3)}});
    TVLMTable& dest = Dest({{Variant(1), Variant("Old"), Variant(0)}},
                           {{"ID", aftInteger}, {"NAME", aftString, 6}, {"QTY", aftInteger}});
    auto move = Move(source, dest, batAppend);
    move->SetAbortOnKeyViol(false);
    move->SetAbortOnProblem(false);
    if (named) {
      move->SetKeyViolTableName("KEYVIOL");
      move->SetProblemTableName("PROBLEM");
    }
    move->Execute();
    EXPECT_EQ(move->MovedCount(), 1);
    EXPECT_EQ(move->KeyViolCount(), 1);
    EXPECT_EQ(move->ProblemCount(), 1);
    EXPECT_EQ(RowsOf("DST"), "1/Old/0 3/Pea/3");
    if (named) {
      EXPECT_EQ(RowsOf("KEYVIOL"), "1/Bean/1");
      EXPECT_EQ(RowsOf("PROBLEM"), "2/Runner bean/2");
    }
    FTables.clear();
    FKeepers.clear();
    for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
    if (named)
      for (const char* name : {"KEYVIOL", "PROBLEM"}) Table(false, name).DeleteTable();
  }
}

// With the abort flags on, the first key violation or problem stops the move with its message;
// the open batch is rolled back and the destination keeps no pending record.
TEST_P(BatchMove, AbortFlagsStopTheMove) {
  struct Case {
    const char* Name;
    std::vector<Row> SourceRows;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"key violation",
       {{Variant(4), Variant("Bean"), Variant(1)}, {Variant(1), Variant("Pea"), Variant(2)}},
       "Batch move aborted due to key violation in destination table. Error message: "},
      {"problem",
       {{Variant(4), Variant("Bean"), Variant(1)},
        {Variant(5), Variant("Runner bean"), Variant(2)}},
       "Batch move aborted due to problem with fields trimming in destination table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FTables.clear();
    FKeepers.clear();
    TVLMTable& source = Source(c.SourceRows);
    TVLMTable& dest = Dest({{Variant(1), Variant("Old"), Variant(0)}},
                           {{"ID", aftInteger}, {"NAME", aftString, 6}, {"QTY", aftInteger}});
    dest.Open();
    auto move = Move(source, dest, batAppend);
    try {
      move->Execute();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message().substr(0, c.Message.size()), c.Message);
    }
    EXPECT_EQ(dest.State(), dsBrowse);
    if (DestOnDisk()) {
      EXPECT_FALSE(FDisk->InTransaction());
      EXPECT_EQ(table_test::Rows(dest, "ID;NAME;QTY"), "1/Old/0");
    }
    dest.Close();
    FTables.clear();
    FKeepers.clear();
    for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
  }
}

// ---- Bad input -----------------------------------------------------------------------------

TEST_P(BatchMove, BadInputMovesNoRow) {
  const std::string longName(300, 'X');
  struct Case {
    const char* Name;
    std::function<void(TVLMBatchMove&)> Setup;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"missing destination field", [](TVLMBatchMove& m) { m.Mappings().Add("WEIGHT=ID"); },
       "Field 'WEIGHT' not found"},
      {"missing source field", [](TVLMBatchMove& m) { m.Mappings().Add("ID=WEIGHT"); },
       "Field 'WEIGHT' not found"},
      {"source side cut at 255", [&](TVLMBatchMove& m) { m.Mappings().Add("ID=" + longName); },
       "Field '" + std::string(255, 'X') + "' not found"},
      {"commit count",
       [](TVLMBatchMove& m) {
         m.SetUseTransactions(true);
         m.SetCommitCount(0);
       },
       "Invalid batch move commit count"},
      {"no source", [](TVLMBatchMove& m) { m.SetSource(nullptr); },
       "Invalid batch move parameters"},
      {"source is destination", [](TVLMBatchMove& m) { m.SetSource(m.Destination()); },
       "Invalid batch move parameters"},
      {"update without an active index",
       [](TVLMBatchMove& m) {
         m.SetMode(batUpdate);
         m.Destination()->SetIndexName("");
       },
       "Invalid batch move - destination table should have active index for this mode"},
      // NAME (a text) goes by position into QTY2, an integer field.
      {"destination cannot take the source type", [](TVLMBatchMove&) {},
       "Invalid value for field 'QTY2': Invalid variant type conversion"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Name);
    FTables.clear();
    FKeepers.clear();
    const bool typeCase = std::string(c.Name) == "destination cannot take the source type";
    TVLMTable& source = Source(kModeSource);
    TVLMTable& dest = Dest(
        {typeCase ? Row{Variant(1), Variant(10)} : Row{Variant(1), Variant("Bean"), Variant(10)}},
        typeCase ? std::vector<FieldSpec>{{"ID", aftInteger}, {"QTY2", aftInteger}} : kBatchFields);
    auto move = Move(source, dest, batAppend);
    c.Setup(*move);
    try {
      move->Execute();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(RowsOf("DST", typeCase ? "ID;QTY2" : "ID;NAME;QTY"), typeCase ? "1/10" : "1/Bean/10");
    if (DestOnDisk()) {
      EXPECT_FALSE(FDisk->InTransaction());
    }
    FTables.clear();
    FKeepers.clear();
    for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
  }
}

// Transactions are for database files: a MEMORY destination raises 10831 before any row moves,
// and moves with UseTransactions off.
TEST_P(BatchMove, MemoryDestinationNeedsTransactionsOff) {
  if (DestOnDisk()) GTEST_SKIP() << "a database file takes transactions";
  TVLMTable& source = Source(kModeSource);
  TVLMTable& dest = Dest({});
  auto move = Move(source, dest, batAppend);
  move->SetUseTransactions(true);
  try {
    move->Execute();
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10831);
  }
  EXPECT_EQ(RowsOf("DST"), "");
  move->SetUseTransactions(false);
  move->Execute();
  EXPECT_EQ(RowsOf("DST"), "2/Pea/21 5/Leek/50 7/Kale/20");
}

// ---- Batches, progress, RecordCount, Abort -------------------------------------------------

// 2500 records with CommitCount 1000: the transaction is committed after 1000 and 2000 records
// and at the end; progress runs as a fraction up to 1.
TEST_P(BatchMove, CommitsEveryCommitCountRecords) {
  if (!DestOnDisk()) GTEST_SKIP() << "MEMORY has no transactions";
  if (!GetParam().SourceInMemory) GTEST_SKIP() << "2500 source rows on disk take too long here";
  TVLMTable& source = Source(Numbered(2500));
  TVLMTable& dest = Dest({});
  auto move = Move(source, dest, batAppend);
  move->SetCommitCount(1000);
  std::vector<int64_t> committed;
  std::vector<double> progress;
  int64_t seen = 0;
  move->OnProgress = [&](TComponent* Sender, double Progress, TVLMTableOperation Operation, bool&) {
    EXPECT_EQ(Sender, move.get());
    EXPECT_EQ(Operation, tbopBatchAppend);
    progress.push_back(Progress);
    ++seen;
    if (!FDisk->InTransaction()) committed.push_back(seen);
  };
  move->Execute();
  EXPECT_EQ(committed, (std::vector<int64_t>{1000, 2000}));
  EXPECT_FALSE(FDisk->InTransaction());
  EXPECT_EQ(move->MovedCount(), 2500);
  ASSERT_EQ(progress.size(), 2500u);
  EXPECT_DOUBLE_EQ(progress.front(), 1.0 / 2500);
  EXPECT_DOUBLE_EQ(progress[999], 0.4);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  dest.Open();
  EXPECT_EQ(dest.RecordCount(), 2500);
}

// Counts the syncs of the files it hands out (the database file's and its journal's) and
// notes whether the database file was written after its last sync.
class SyncCountingFiles : public TFileSystemWrapper {
 public:
  SyncCountingFiles(TFileSystem& Inner, std::string Database)
      : TFileSystemWrapper(Inner), FDatabase(std::move(Database)) {}
  int32_t Syncs() const { return FSyncs.load(); }
  bool DatabaseUnsynced() const { return FUnsynced.load(); }

 protected:
  std::unique_ptr<TFile> Wrap(std::unique_ptr<TFile> File) override {
    const bool database = File->Name() == FDatabase;
    return std::make_unique<CountedFile>(std::move(File), *this, database);
  }

 private:
  class CountedFile : public TFileWrapper {
   public:
    CountedFile(std::unique_ptr<TFile> Inner, SyncCountingFiles& Files, bool Database)
        : TFileWrapper(std::move(Inner)), FFiles(Files), FDatabase(Database) {}
    void WriteAt(int64_t Offset, const void* Buffer, int64_t Count) override {
      TFileWrapper::WriteAt(Offset, Buffer, Count);
      if (FDatabase) FFiles.FUnsynced = true;
    }
    void Sync() override {
      TFileWrapper::Sync();
      ++FFiles.FSyncs;
      if (FDatabase) FFiles.FUnsynced = false;
    }

   private:
    SyncCountingFiles& FFiles;
    bool FDatabase;
  };
  std::string FDatabase;
  std::atomic<int32_t> FSyncs{0};
  std::atomic<bool> FUnsynced{false};
};

// The file is synced only by the commits, every CommitCount records and at the end, never per
// record, each batch's commit alike; the move ends with the database file synced (the last
// commit flushes). The destination file's database data is made by a session whose file system
// counts, and the component shares it.
TEST_P(BatchMove, TheFileIsSyncedOnlyByTheBatchesCommits) {
  if (!GetParam().SourceInMemory || !DestOnDisk())
    GTEST_SKIP() << "a MEMORY source leaves the syncs to the destination";
  FDisk->Close();
  const std::string file = Path("furrow.vdb");
  SyncCountingFiles files(PosixFileSystem(), file);
  {
    TVLMLocalSession counting(files, [&files](const TVLMBaseSession& Owner) {
      auto data = std::make_unique<TVLMDiskDatabaseData>(files);
      data->SetCryptoInfo(Owner.CryptoInfo);
      return std::unique_ptr<TVLMDatabaseData>(std::move(data));
    });
    counting.DatabaseName = "Counting";
    counting.DatabaseFileName = file;
    counting.Settings = TVLMOptions();
    counting.LockParams = TVLMLockParams{2, 1};
    counting.CryptoInfo = FDisk->CryptoParams().GetCryptoParams();
    counting.SetConnected(true);
    FDisk->Open();
    ASSERT_EQ(FDisk->Handle()->GetDatabaseData(), counting.GetDatabaseData());

    TVLMTable& source = Source(Numbered(2500));
    TVLMTable& dest = Dest({});
    auto move = Move(source, dest, batAppend);
    move->SetCommitCount(1000);
    std::vector<int32_t> syncs;  // after records 1, 999, 1000, 1001, 1999, 2000, 2001, 2500
    int32_t processed = 0;
    int32_t before = 0;
    move->OnProgress = [&](TComponent*, double, TVLMTableOperation, bool&) {
      ++processed;
      if (processed == 1) before = files.Syncs();
      for (int32_t at : {1, 999, 1000, 1001, 1999, 2000, 2001, 2500})
        if (processed == at) syncs.push_back(files.Syncs() - before);
    };
    move->Execute();
    const int32_t atTheEnd = files.Syncs() - before;
    ASSERT_EQ(syncs.size(), 8u);
    const int32_t batch = syncs[2];
    EXPECT_GE(batch, 1);
    EXPECT_EQ(syncs, (std::vector<int32_t>{0, 0, batch, batch, batch, 2 * batch, 2 * batch,
                                           2 * batch}));
    EXPECT_GE(atTheEnd, 3 * batch);
    EXPECT_FALSE(files.DatabaseUnsynced()) << "the move ended with unsynced writes";
    EXPECT_FALSE(FDisk->InTransaction());
    dest.Open();
    EXPECT_EQ(dest.RecordCount(), 2500);
    dest.Close();

    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDisk->Handle()->GetDatabaseData());
    ASSERT_NE(data, nullptr);
    const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    FTables.clear();
    FDisk->Close();
  }
}

// A second process sees each batch once it is committed and none of the open batch: with 2500
// records and CommitCount 1000 it counts 0 before the first commit, 1000 and 2000 after the
// commits, still 2000 before the last, and 2500 after Execute.
TEST_P(BatchMove, APeerSeesEachBatchAfterItsCommit) {
  if (!GetParam().SourceInMemory || !DestOnDisk() || GetParam().Encrypted)
    GTEST_SKIP() << "one route is enough for the peer";
  // The peer is forked while the parent holds no file.
  FDisk->Close();
  const std::string file = Path("furrow.vdb");
  auto session = std::make_shared<std::unique_ptr<TVLMLocalSession>>();
  test_support::ChildPeer peer([session, file](const std::string& Command) -> std::string {
    if (!*session) {
      auto made = std::make_unique<TVLMLocalSession>();
      made->DatabaseName = "Peer";
      made->DatabaseFileName = file;
      made->Settings = TVLMOptions();
      made->LockParams = TVLMLockParams{2, 1};
      made->SetConnected(true);
      *session = std::move(made);
    }
    if (Command != "count") return "E:unknown command";
    auto cursor =
        test_support::CursorBuilder(**session).Engine(TVLMEngineKind::Disk).Table("DST").Open();
    return std::to_string((*cursor)->GetRecordCount());
  });
  FDisk->Open();
  TVLMTable& source = Source(Numbered(2500));
  TVLMTable& dest = Dest({});
  auto move = Move(source, dest, batAppend);
  move->SetCommitCount(1000);
  std::vector<std::string> seen;
  int32_t processed = 0;
  move->OnProgress = [&](TComponent*, double, TVLMTableOperation, bool&) {
    ++processed;
    if (processed == 999 || processed == 1000 || processed == 1999 || processed == 2000 ||
        processed == 2500)
      seen.push_back(std::to_string(processed) + ":" + peer.Ask("count"));
  };
  move->Execute();
  EXPECT_EQ(seen, (std::vector<std::string>{"999:0", "1000:1000", "1999:1000", "2000:2000",
                                            "2500:2000"}));
  EXPECT_EQ(peer.Ask("count"), "2500");
}

// A failure in the third batch keeps the two committed batches and rolls back the open one;
// Abort after 25 records does the same without an error.
TEST_P(BatchMove, FailureOrAbortKeepsCommittedBatches) {
  if (!DestOnDisk()) GTEST_SKIP() << "MEMORY has no transactions";
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "failure");
    FTables.clear();
    FKeepers.clear();
    TVLMTable& source = Source(Numbered(30));
    TVLMTable& dest = Dest({{Variant(25), Variant("taken"), Variant(0)}});
    auto move = Move(source, dest, batAppend);
    move->SetCommitCount(10);
    if (abort) {
      int32_t count = 0;
      move->OnProgress = [&](TComponent*, double, TVLMTableOperation, bool& Abort) {
        Abort = ++count == 23;
      };
      move->Execute();
    } else {
      EXPECT_THROW(move->Execute(), EDatabaseError);
    }
    EXPECT_FALSE(FDisk->InTransaction());
    dest.Open();
    EXPECT_EQ(dest.RecordCount(), 21);  // 1..20 and the row 25 there before
    dest.Close();
    FTables.clear();
    FKeepers.clear();
    for (const char* name : {"DST", "SRC"}) Table(std::string(name) == "SRC", name).DeleteTable();
  }
}

// RecordCount caps the records processed; the source stays on its record.
TEST_P(BatchMove, RecordCountCapsTheMove) {
  TVLMTable& source = Source(Numbered(25));
  TVLMTable& dest = Dest({});
  source.Open();
  source.MoveBy(4);
  auto move = Move(source, dest, batAppend);
  move->SetRecordCount(10);
  std::vector<double> progress;
  move->OnProgress = [&](TComponent*, double Progress, TVLMTableOperation, bool&) {
    progress.push_back(Progress);
  };
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 10);
  EXPECT_EQ(progress.size(), 10u);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_EQ(source.FieldByName("ID")->AsInteger(), 5);
  dest.Open();
  EXPECT_EQ(dest.RecordCount(), 10);
}

// The table component's own entry point: a batch move with the table as destination, its
// progress handler passed on, the moved count returned (defaults: transactions on, so a file
// destination).
TEST_P(BatchMove, TheTableStartsAMoveOfItsOwn) {
  if (!DestOnDisk()) GTEST_SKIP() << "the defaults take transactions, which need a database file";
  TVLMTable& source = Source(kModeSource);
  TVLMTable& dest = Dest({});
  double last = -1;
  dest.OnProgress = [&](TComponent*, double Progress, TVLMTableOperation, bool&) {
    last = Progress;
  };
  EXPECT_EQ(dest.BatchMove(source, batAppend), 3);
  EXPECT_DOUBLE_EQ(last, 1.0);
  dest.Open();
  EXPECT_EQ(dest.RecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Routes, BatchMove, ::testing::ValuesIn(kRoutes), RouteName);

}  // namespace batch_move_test
