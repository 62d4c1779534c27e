// The batch move's values between the engine records: where a field of one storage type and size
// moves straight from the source's record into the destination's, the destination must hold, byte
// for byte, what an append or an edit field by field (the copy as the move describes it: large
// integers as int64, the others by assignment) leaves there. Every field kind, nulls, texts that
// fill their fields and BLOBs; appends and updates; on MEMORY and database files (plain and
// encrypted). Key violations, problems, rollbacks and what a peer sees of the batches run
// through the same copy in test_batch_move.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMBatchMove.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/db/Fields.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace batch_move_records_test {

using table_test::FieldSpec;
using table_test::Row;

struct RecordRoute {
  const char* Name;
  bool SourceInMemory;
  bool DestOnDisk;
  bool Encrypted;
};

const RecordRoute kRecordRoutes[] = {
    {"MemoryToPlainFile", true, true, false},
    {"PlainFileToPlainFile", false, true, false},
    {"EncryptedFileToEncryptedFile", false, true, true},
    {"MemoryToMemory", true, false, false},
};

std::string RecordRouteName(const ::testing::TestParamInfo<RecordRoute>& Info) {
  return Info.param.Name;
}

constexpr char kRecordsPassword[] = "seed-drill";

// Every kind a table field can have; S fills its 10 characters in one row.
const std::vector<FieldSpec> kEveryKind = {
    {"ID", aftInteger},     {"SH", aftShortint},      {"SI", aftSmallint},
    {"BY", aftByte},        {"WO", aftWord},          {"CA", aftCardinal},
    {"BIG", aftLargeint},   {"SG", aftSingle},        {"D", aftDouble},
    {"B", aftBoolean},      {"C", aftCurrency},       {"DA", aftDate},
    {"TI", aftTime},        {"DT", aftDateTime},      {"TS", aftTimeStamp},
    {"CH", aftChar, 6},     {"S", aftString, 10},     {"W", aftWideString, 8},
    {"M", aftMemo},         {"BL", aftBlob},          {"AI", aftAutoInc}};
const char kEveryField[] = "ID;SH;SI;BY;WO;CA;BIG;SG;D;B;C;DA;TI;DT;TS;CH;S;W;M;BL;AI";

std::vector<Row> EveryKindRows() {
  const TDateTime day = EncodeDate(2026, 4, 9);
  const char bytes[] = {'\x00', '\x7f', '\xff', 'r'};
  return {
      {Variant(1), Variant(int8_t{-128}), Variant(int16_t{-32768}), Variant(uint8_t{255}),
       Variant(uint16_t{65535}), Variant(uint32_t{4294967295u}),
       Variant(std::numeric_limits<int64_t>::min() + 1), Variant(0.5), Variant(-0.0),
       Variant(false), Variant(Currency::FromDouble(-7.25)), Variant::FromDate(day),
       Variant::FromDate(0.25), Variant::FromDate(day + 0.75), Variant::FromDate(day + 0.5),
       Variant("kale"), Variant("Runnerbean"), Variant(u"Bohne"), Variant("a long memo"),
       VarArrayFromBytes(bytes, sizeof bytes), Variant(40)},
      {Variant(2)},
      {Variant(3), Variant(int8_t{127}), Variant(int16_t{1}), Variant(uint8_t{0}),
       Variant(uint16_t{1}), Variant(uint32_t{0}), Variant(std::numeric_limits<int64_t>::max()),
       Variant(-1.5), Variant(1e300), Variant(true), Variant(Currency::FromDouble(0.0001)),
       Variant::FromDate(EncodeDate(1899, 12, 30)), Variant::FromDate(0.0),
       Variant::FromDate(EncodeDate(1601, 1, 1)), Variant::FromDate(day), Variant("x"),
       Variant("P"), Variant(u"E"), Variant(), Variant(), Variant(41)},
  };
}

class BatchMoveRecords : public access_test::AccessTest,
                         public ::testing::WithParamInterface<RecordRoute> {
 protected:
  void SetUp() override {
    FMemory = DefaultSession->OpenDatabase("MEMORY");
    DefaultSession->CloseDatabase(FMemory);
    if (GetParam().DestOnDisk) {
      const std::string file = Path("drill.vdb");
      CreateWithComponent(file, GetParam().Encrypted ? kRecordsPassword : nullptr);
      FDisk = NewComponent<TVLMDatabase>(DefaultSession);
      FDisk->SetDatabaseName("Drill");
      FDisk->SetDatabaseFileName(file);
      FDisk->LockParams().SetLockParams({2, 1});
      if (GetParam().Encrypted) FDisk->CryptoParams().SetPassword(kRecordsPassword);
      FDisk->Open();
    }
  }

  void TearDown() override {
    FTables.clear();
    if (FDisk != nullptr && FDisk->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDisk->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
  }

  const char* DestName() const { return GetParam().DestOnDisk ? "Drill" : "MEMORY"; }

  TVLMTable& Component(bool Source, const std::string& Name) {
    auto table = std::make_unique<TVLMTable>(nullptr);
    table->SetDatabaseName(Source && GetParam().SourceInMemory ? "MEMORY" : DestName());
    table->SetTableName(Name);
    TVLMTable& result = *table;
    FTables.push_back(std::move(table));
    return result;
  }

  TVLMTable& MakeSource(const std::vector<Row>& Rows) {
    TVLMTable& table = Component(true, "SRC");
    Fill(table, Rows);
    return table;
  }

  // Makes Table with Kinds (every kind unless named) and Rows.
  static void Fill(TVLMTable& Table, const std::vector<Row>& Rows,
                   const std::vector<FieldSpec>& Kinds = kEveryKind) {
    for (const FieldSpec& spec : Kinds)
      Table.MutableAdvFieldDefs().Add(spec.Name, spec.Type, spec.Size, false);
    Table.CreateTable();
    Table.Open();
    for (const Row& row : Rows) {
      Table.Append();
      for (size_t i = 0; i < row.size(); ++i)
        if (!row[i].IsEmpty()) Table.Fields()[static_cast<int32_t>(i)]->SetValue(row[i]);
      Table.Post();
    }
    Table.Close();
  }

  // A destination of every kind with a primary key on ID (active) and Rows.
  TVLMTable& MakeDest(const std::string& Name, const std::vector<Row>& Rows) {
    TVLMTable& table = Component(false, Name);
    table.IndexDefs().Add("PK_" + Name, "ID", {ixPrimary, ixUnique});
    table.SetIndexName("PK_" + Name);
    Fill(table, Rows);
    return table;
  }

  TVLMDatabase* FMemory = nullptr;
  TVLMDatabase* FDisk = nullptr;
  std::vector<std::unique_ptr<TVLMTable>> FTables;
};

// The copy field by field, as the move describes it.
void CopyFieldByField(TVLMTable& From, TVLMTable& To) {
  for (int32_t i = 0; i < From.Fields().Count(); ++i) {
    const TField& source = *From.Fields()[i];
    TField& dest = *To.Fields()[i];
    if (source.DataType() == ftLargeint && !source.IsNull())
      dest.SetAsLargeInt(source.AsLargeInt());
    else
      dest.Assign(source);
  }
}

// Per record of Table (in key order): each field that is not a BLOB as its null flag and, when
// not null, the bytes of its engine record; then the text of Fields as the fields read it.
std::vector<std::string> Image(TVLMTable& Table, const char* Fields = kEveryField) {
  std::vector<std::string> records;
  Table.Open();
  const TVLMCursor& cursor = *Table.Handle();
  for (Table.First(); !Table.Eof(); Table.Next()) {
    const uint8_t* record = Table.ActiveBuffer();
    std::string image;
    for (int32_t i = 0; i < cursor.FFieldDefs->GetCount(); ++i) {
      const TVLMFieldDef& def = *cursor.FFieldDefs->GetDef(i);
      image += def.Name.str() + "=";
      if (CheckNullFlag(i, record)) {
        image += "null;";
        continue;
      }
      if (!IsBLOBFieldType(def.BaseFieldType))
        image.append(reinterpret_cast<const char*>(record + def.MemoryOffset),
                     static_cast<size_t>(def.MemoryDataSize));
      image += ";";
    }
    records.push_back(image + " " + table_test::Current(Table, Fields));
  }
  Table.Close();
  return records;
}

TEST_P(BatchMoveRecords, AppendsLeaveWhatAFieldByFieldAppendLeaves) {
  TVLMTable& source = MakeSource(EveryKindRows());
  TVLMTable& moved = MakeDest("MOVED", {});
  TVLMTable& byHand = MakeDest("BYHAND", {});
  auto move = std::make_unique<TVLMBatchMove>(nullptr);
  move->SetSource(&source);
  move->SetDestination(&moved);
  move->SetUseTransactions(GetParam().DestOnDisk);
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 3);
  EXPECT_EQ(move->ProblemCount(), 0);

  source.Open();
  byHand.Open();
  for (source.First(); !source.Eof(); source.Next()) {
    byHand.Append();
    CopyFieldByField(source, byHand);
    byHand.Post();
  }
  byHand.Close();
  source.Close();
  const std::vector<std::string> expected = Image(byHand);
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(Image(moved), expected);
  // The values are the source's own.
  source.Open();
  const std::string sourceRows = table_test::Rows(source, kEveryField);
  source.Close();
  moved.Open();
  EXPECT_EQ(table_test::Rows(moved, kEveryField), sourceRows);
  moved.Close();
  EXPECT_NE(sourceRows.find("Runnerbean"), std::string::npos);
}

// An update writes over an older record: a shorter text, nulls over values, values over nulls.
TEST_P(BatchMoveRecords, UpdatesLeaveWhatAFieldByFieldEditLeaves) {
  std::vector<Row> rows = EveryKindRows();
  // The destination holds rows 1 and 2 with their values swapped round, and row 3 as it is.
  std::vector<Row> old = {rows[1], rows[0], rows[2]};
  old[0].resize(kEveryKind.size());
  old[0][0] = Variant(1);
  old[0][20] = Variant(50);
  old[1][0] = Variant(2);
  old[1][20] = Variant(51);
  old[2][16] = Variant("Longername");
  old[2][20] = Variant(52);
  TVLMTable& source = MakeSource(rows);
  TVLMTable& moved = MakeDest("MOVED", old);
  TVLMTable& byHand = MakeDest("BYHAND", old);
  auto move = std::make_unique<TVLMBatchMove>(nullptr);
  move->SetSource(&source);
  move->SetDestination(&moved);
  move->SetMode(batUpdate);
  move->SetUseTransactions(GetParam().DestOnDisk);
  move->Execute();
  EXPECT_EQ(move->MovedCount(), 3);

  source.Open();
  byHand.Open();
  for (source.First(); !source.Eof(); source.Next()) {
    ASSERT_TRUE(byHand.FindKey({source.FieldByName("ID")->Value()}));
    byHand.Edit();
    CopyFieldByField(source, byHand);
    byHand.Post();
  }
  byHand.Close();
  source.Close();
  EXPECT_EQ(Image(moved), Image(byHand));
  moved.Open();
  EXPECT_EQ(table_test::Rows(moved, "ID;S;CH"), "1/Runnerbean/kale 2/-/- 3/P/x");
  moved.Close();
}

// Narrow texts into fields of other sizes (CHAR and VARCHAR, wider, narrower and the same): the
// destination must hold, byte for byte, what the move leaves when every value goes field by
// field (a calculated field on the destination sends them all through their fields), and the
// texts that do not fit are the same problems in the same problem table. The rows hold texts
// that fill a field, fit a narrower one exactly or by one character too many, end in spaces,
// start with one, have bytes above 127, are empty or null.
TEST_P(BatchMoveRecords, TextsOfOtherSizesLeaveWhatTheFieldByFieldMoveLeaves) {
  const std::vector<FieldSpec> sourceKinds = {
      {"ID", aftInteger}, {"CH", aftChar, 6}, {"S", aftString, 10}};
  const std::vector<Row> rows = {
      {Variant(1), Variant("kale"), Variant("Runnerbean")},
      {Variant(2)},
      {Variant(3), Variant("ab  "), Variant("carro")},
      {Variant(4), Variant("\xe9t\xe9"), Variant("carrot")},
      {Variant(5), Variant("cabbag"), Variant("")},
      {Variant(6), Variant("x"), Variant(" lead")},
  };
  struct Case {
    const char* Name;
    int32_t CharSize;
    int32_t TextSize;
    int64_t Problems;
    const char* Moved;
  };
  const Case cases[] = {
      {"Wider", 12, 20, 0,
       "1/kale/Runnerbean 2/-/- 3/ab  /carro 4/\xe9t\xe9/carrot 5/cabbag/- 6/x/ lead"},
      {"Narrower", 4, 5, 3, "2/-/- 3/ab  /carro 6/x/ lead"},
      {"Same", 6, 10, 0,
       "1/kale/Runnerbean 2/-/- 3/ab  /carro 4/\xe9t\xe9/carrot 5/cabbag/- 6/x/ lead"},
  };
  Fill(Component(true, "SRC"), rows, sourceKinds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<FieldSpec> destKinds = {
        {"ID", aftInteger}, {"CH", aftChar, c.CharSize}, {"S", aftString, c.TextSize}};
    std::vector<std::vector<std::string>> images;
    std::vector<std::string> problems;
    for (const bool fieldByField : {false, true}) {
      const std::string name = std::string(c.Name) + (fieldByField ? "Fields" : "Records");
      TVLMTable& made = Component(false, "DST" + name);
      made.IndexDefs().Add("PK_DST" + name, "ID", {ixPrimary, ixUnique});
      Fill(made, {}, destKinds);
      TVLMTable& dest = Component(false, "DST" + name);
      dest.SetIndexName("PK_DST" + name);
      if (fieldByField) {
        dest.Fields().Add(std::make_unique<TIntegerField>("ID"));
        dest.Fields().Add(std::make_unique<TFixedCharField>("CH", c.CharSize));
        dest.Fields().Add(std::make_unique<TStringField>("S", c.TextSize));
        dest.Fields().Add(std::make_unique<TIntegerField>("NEXT", fkCalculated));
        dest.OnCalcFields = [](TDataSet& DataSet) {
          const TField& id = *DataSet.FieldByName("ID");
          DataSet.FieldByName("NEXT")->SetAsInteger(id.IsNull() ? 0 : id.AsInteger() + 1);
        };
      }
      TVLMTable& source = Component(true, "SRC");
      auto move = std::make_unique<TVLMBatchMove>(nullptr);
      move->SetSource(&source);
      move->SetDestination(&dest);
      move->SetUseTransactions(GetParam().DestOnDisk);
      move->SetAbortOnProblem(false);
      move->SetProblemTableName("PROBLEM" + name);
      move->Execute();
      EXPECT_EQ(move->ProblemCount(), c.Problems);
      EXPECT_EQ(move->MovedCount(), 6 - c.Problems);
      dest.Open();
      EXPECT_EQ(table_test::Rows(dest, "ID;CH;S"), c.Moved);
      dest.Close();
      images.push_back(Image(dest, "ID;CH;S"));
      TVLMTable& problem = Component(false, "PROBLEM" + name);
      problem.Open();
      problems.push_back(table_test::Rows(problem, "ID;CH;S"));
      problem.Close();
    }
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(problems[0], problems[1]);
  }
}

// Dates and times of day as the engine stores them, at and past the values whose conversion to
// the record form and back gives them again (1e8 days from 1899-12-30, the milliseconds of one
// day) and at the ends of their 4 bytes: each moves as it moves with every value taken field by
// field, byte for byte, or fails with the same message.
TEST_P(BatchMoveRecords, DatesAndTimesMoveAsTheFieldByFieldMoveMovesThem) {
  constexpr int32_t kReach = 100000000;
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t Day;
    int32_t Millisecond;
  };
  const Case cases[] = {
      {1, 0},
      {DateDelta, MSecsPerDay - 1},
      {3652059, MSecsPerDay / 2},
      {DateDelta + kReach, 1},
      {DateDelta + kReach + 1, 12345},
      {DateDelta - kReach, MSecsPerDay},
      {DateDelta - kReach - 1, 7},
      {42, -1},
      {-1, -2},
      {kMin, kMax},
      {kMax, kMin},
  };
  const std::vector<FieldSpec> kinds = {{"ID", aftInteger}, {"DA", aftDate}, {"TI", aftTime}};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(std::to_string(c.Day) + " " + std::to_string(c.Millisecond));
    TVLMTable& source = Component(true, "SRC" + std::to_string(n));
    Fill(source, {}, kinds);
    source.Open();
    source.Append();
    source.Fields()[0]->SetAsInteger(1);
    uint8_t* record = source.ActiveBuffer();
    const TVLMFieldDefs& defs = *source.Handle()->FFieldDefs;
    for (int32_t i : {1, 2}) {
      std::memcpy(record + defs.GetDef(i)->MemoryOffset, i == 1 ? &c.Day : &c.Millisecond, 4);
      SetNullFlag(false, i, record);
    }
    source.Post();
    source.Close();
    std::vector<std::string> outcomes;
    for (const bool fieldByField : {false, true}) {
      const std::string name = "DST" + std::to_string(n) + (fieldByField ? "F" : "R");
      TVLMTable& dest = Component(false, name);
      Fill(dest, {}, kinds);
      if (fieldByField) {
        dest.Fields().Add(std::make_unique<TIntegerField>("ID"));
        dest.Fields().Add(std::make_unique<TDateField>("DA"));
        dest.Fields().Add(std::make_unique<TTimeField>("TI"));
        dest.Fields().Add(std::make_unique<TIntegerField>("NEXT", fkCalculated));
        dest.OnCalcFields = [](TDataSet& DataSet) { DataSet.FieldByName("NEXT")->SetAsInteger(1); };
      }
      auto move = std::make_unique<TVLMBatchMove>(nullptr);
      move->SetSource(&source);
      move->SetDestination(&dest);
      move->SetUseTransactions(GetParam().DestOnDisk);
      std::string outcome;
      try {
        move->Execute();
        for (const std::string& image : Image(dest, "ID")) outcome += image;
      } catch (const std::exception& e) {
        outcome = std::string("raised ") + e.what();
      }
      outcomes.push_back(outcome);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    // The values inside the bounds arrive as they were.
    if (c.Day >= DateDelta - kReach && c.Day <= DateDelta + kReach && c.Millisecond >= 0 &&
        c.Millisecond < MSecsPerDay) {
      std::string stored(reinterpret_cast<const char*>(&c.Day), 4);
      stored += ";TI=";
      stored.append(reinterpret_cast<const char*>(&c.Millisecond), 4);
      EXPECT_NE(outcomes[0].find("DA=" + stored + ";"), std::string::npos) << outcomes[0];
    }
  }
}

// Integers between every pair of integer kinds (the same storage and others, wider and
// narrower, signed and unsigned): each value at and around the ends of every storage moves as
// it moves with every value taken field by field, byte for byte, or fails with the same message.
// One route: the engine records are the same on all.
TEST_P(BatchMoveRecords, IntegersMoveAsTheFieldByFieldMoveMovesThem) {
  if (!GetParam().SourceInMemory || GetParam().DestOnDisk) GTEST_SKIP() << "one route";
  struct Kind {
    TVLMAdvancedFieldType Type;
    int64_t Low;
    int64_t High;
  };
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<Kind> kinds = {
      {aftShortint, -128, 127}, {aftSmallint, -32768, 32767},          {aftByte, 0, 255},
      {aftWord, 0, 65535},      {aftInteger, -2147483648, 2147483647}, {aftCardinal, 0, 4294967295},
      {aftLargeint, kMin, kMax}};
  const std::vector<int64_t> values = {
      kMin,  -2147483649, -2147483648, -32769,     -32768,     -129,       -128,  -1,
      0,     1,           127,         128,        255,        256,        32767, 32768,
      65535, 65536,       2147483647,  2147483648, 4294967295, 4294967296, kMax};
  std::vector<FieldSpec> sourceKinds;
  for (size_t k = 0; k < kinds.size(); ++k)
    sourceKinds.push_back({"F" + std::to_string(k), kinds[k].Type});
  std::string fields;
  for (const FieldSpec& spec : sourceKinds) fields += (fields.empty() ? "" : ";") + spec.Name;
  for (size_t v = 0; v < values.size(); ++v) {
    // One row: the value in every field that can hold it.
    Row row;
    for (const Kind& kind : kinds)
      row.push_back(values[v] >= kind.Low && values[v] <= kind.High ? Variant(values[v])
                                                                    : Variant());
    TVLMTable& source = Component(true, "SRC" + std::to_string(v));
    Fill(source, {row}, sourceKinds);
    for (size_t d = 0; d < kinds.size(); ++d) {
      SCOPED_TRACE(std::to_string(values[v]) + " into kind " + std::to_string(d));
      std::vector<FieldSpec> destKinds = sourceKinds;
      for (FieldSpec& spec : destKinds) spec.Type = kinds[d].Type;
      std::vector<std::string> outcomes;
      for (const bool fieldByField : {false, true}) {
        const std::string name =
            "DST" + std::to_string(v) + "_" + std::to_string(d) + (fieldByField ? "F" : "R");
        TVLMTable& dest = Component(false, name);
        Fill(dest, {}, destKinds);
        if (fieldByField) {
          dest.Open();
          std::vector<std::unique_ptr<TField>> made;
          for (int32_t i = 0; i < dest.Fields().Count(); ++i)
            made.push_back(
                CreateFieldOfType(dest.Fields()[i]->DataType(), dest.Fields()[i]->FieldName(), 0));
          dest.Close();
          for (auto& field : made) dest.Fields().Add(std::move(field));
          dest.Fields().Add(std::make_unique<TIntegerField>("NEXT", fkCalculated));
          dest.OnCalcFields = [](TDataSet& DataSet) {
            DataSet.FieldByName("NEXT")->SetAsInteger(1);
          };
        }
        auto move = std::make_unique<TVLMBatchMove>(nullptr);
        move->SetSource(&source);
        move->SetDestination(&dest);
        move->SetUseTransactions(false);
        move->SetAbortOnProblem(false);
        std::string outcome;
        try {
          move->Execute();
          outcome = "problems " + std::to_string(move->ProblemCount()) + " ";
          for (const std::string& image : Image(dest, fields.c_str())) outcome += image;
        } catch (const std::exception& e) {
          outcome = std::string("raised ") + e.what();
        }
        outcomes.push_back(outcome);
      }
      EXPECT_EQ(outcomes[0], outcomes[1]);
      if (values[v] >= kinds[d].Low && values[v] <= kinds[d].High) {
        EXPECT_EQ(outcomes[0].rfind("problems 0 ", 0), 0u) << outcomes[0];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, BatchMoveRecords, ::testing::ValuesIn(kRecordRoutes),
                         RecordRouteName);

}  // namespace batch_move_records_test
