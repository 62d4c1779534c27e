// How often opening a dataset copies its table's field definitions: a cursor the dataset has just
// made for itself copied them as it opened the table, and the dataset takes that copy; a cursor
// that the dataset keeps for someone else (a query's result) is asked to copy them again, and so
// is the open dataset's cursor when the definitions are read again. Either way the dataset shows
// the table's fields and reads its records, on MEMORY and on a database file (the checker at the
// end). A constraint that the dataset's advanced field definitions cannot take (NOT NULL or CHECK
// on a field the table lacks, a kind they do not know) raises at the open. A dataset opened
// again takes the shown definitions of its new cursor whatever it held before (the same shape,
// another order, other names, another count, a default value come or gone), as a fresh copy of
// them would be; a name shown twice raises.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "platform/Component.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace dataset_definition_copies_test {

// Opens the fixture's PLANT table on the cursor, as a dataset's CreateHandle does.
void OpenPlant(TVLMLocalCursor& Cursor, TVLMLocalSession* Session, bool InMemory) {
  TVLMCursorOpenParams params;
  params.Session = Session;
  params.TableName = "PLANT";
  params.InMemory = InMemory;
  Cursor.SetOpenParams(std::move(params));
  Cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
}

// The fields a cursor shows: a projection's list, else (no list) the table's fields.
TVLMFieldDefs& ShownDefs(TVLMCursor& Cursor) {
  return Cursor.FVisibleFieldDefs != nullptr ? *Cursor.FVisibleFieldDefs : *Cursor.FFieldDefs;
}

// A cursor that counts the copies of the definitions it makes.
class TCountingCursor : public TVLMLocalCursor {
 public:
  void InternalInitFieldDefs() override {
    ++Copies;
    TVLMLocalCursor::InternalInitFieldDefs();
  }
  int32_t Copies = 0;
};

// A dataset on PLANT whose cursor counts; `Keeps` makes it a dataset that keeps its handle for
// another owner, as a query does.
class TCountingDataSet : public TVLMDataSet {
 public:
  explicit TCountingDataSet(bool Keeps) : TVLMDataSet(nullptr), FKeeps(Keeps) {}
  ~TCountingDataSet() override { Close(); }

  // The copies the last cursor made (-1 before any).
  int32_t Copies() const { return FLast != nullptr ? FLast->Copies : -1; }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    auto cursor = std::make_unique<TCountingCursor>();
    OpenPlant(*cursor, GetDBHandle(), DatabaseName() == "MEMORY");
    FLast = cursor.get();
    return cursor;
  }
  void DestroyHandle() override {
    FLast = nullptr;
    TVLMDataSet::DestroyHandle();
  }
  bool KeepsHandle() const override { return FKeeps; }

 private:
  bool FKeeps;
  TCountingCursor* FLast = nullptr;
};

// A constraint of a kind the dataset's advanced definitions cannot take.
class TUnknownConstraint : public TVLMConstraintDef {
 public:
  TUnknownConstraint() : TVLMConstraintDef(static_cast<TVLMConstraintType>(ctFKAction + 3)) {}
};

// What a damaged cursor carries beside the table's own constraints.
enum class TDamage { NotNullOnMissingField, CheckOnMissingField, UnknownKind, KeysOnly };

// A dataset on PLANT whose cursor carries one constraint more than the table has.
class TDamagedDataSet : public TVLMDataSet {
 public:
  explicit TDamagedDataSet(TDamage Damage) : TVLMDataSet(nullptr), FDamage(Damage) {}
  ~TDamagedDataSet() override { Close(); }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    OpenPlant(*cursor, GetDBHandle(), DatabaseName() == "MEMORY");
    TVLMConstraintDefs& constraints = *cursor->FConstraintDefs;
    switch (FDamage) {
      case TDamage::NotNullOnMissingField:
        constraints.AddNotNull()->FieldPair.ObjectId = 999;
        break;
      case TDamage::CheckOnMissingField:
        constraints.AddCheck()->FieldPair.ObjectId = 998;
        break;
      case TDamage::UnknownKind:
        constraints.Add(std::make_unique<TUnknownConstraint>());
        break;
      case TDamage::KeysOnly:
        break;
    }
    return cursor;
  }

 private:
  TDamage FDamage;
};

// A dataset on PLANT whose cursor shows what the test asks for at each open: the table's
// fields (no projection) or a projection of them under aliases, and a default value on one
// shown field.
class TShapedDataSet : public TVLMDataSet {
 public:
  TShapedDataSet() : TVLMDataSet(nullptr) {}
  ~TShapedDataSet() override { Close(); }

  std::vector<std::string> Projected;  // empty: no projection
  std::vector<std::string> Aliases;    // as many as Projected
  int32_t DefaultOn = -1;            // the shown field given a default value (-1: none)

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    auto cursor = std::make_unique<TVLMLocalCursor>();
    OpenPlant(*cursor, GetDBHandle(), DatabaseName() == "MEMORY");
    if (!Projected.empty()) cursor->ApplyProjection(Projected, Aliases);
    if (DefaultOn >= 0) ShownDefs(*cursor).GetDef(DefaultOn)->DefaultValue.SetDataAsString("42");
    return cursor;
  }
};

// Every property of every definition, in order.
std::string Described(const TVLMFieldDefs& Defs) {
  std::string text;
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TVLMFieldDef& d = *Defs.GetDef(i);
    const std::vector<int64_t> numbers = {
        d.ObjectId, d.Number, static_cast<int64_t>(d.BaseFieldType),
        static_cast<int64_t>(d.AdvancedFieldType), d.Size, d.DiskDataSize, d.MemoryDataSize,
        d.DiskOffset, d.MemoryOffset, d.TableFieldNo, d.SequenceObjectId,
        static_cast<int64_t>(d.BLOBCompressionAlgorithm), d.BLOBCompressionLevel,
        d.BLOBBlockSize, d.AutoincIncrement, d.AutoincInitialValue, d.AutoincMinValue,
        d.AutoincMaxValue, d.AutoincCycled ? 1 : 0, static_cast<int64_t>(d.FormatVersion)};
    text += "[" + d.Name.str() + " '" + d.Text + "'";
    for (const int64_t n : numbers) text += " " + std::to_string(n);
    text += d.DefaultValue.GetIsNull() ? " null" : " =" + d.DefaultValue.GetDataAsString();
    text += "]";
  }
  return text;
}

struct TStoreCase {
  const char* Name;
  bool Disk;
};

class DataSetDefinitionCopies : public access_test::AccessTest,
                                public ::testing::WithParamInterface<TStoreCase> {
 protected:
  void SetUp() override {
    if (GetParam().Disk) {
      FDatabase = OpenNewFile("beds.vdb", "Beds");
      FDatabaseName = "Beds";
    } else {
      FDatabase = KeepBuiltIn("MEMORY");
      ASSERT_NE(FDatabase, nullptr);
      FDatabaseName = "MEMORY";
    }
    const TVLMEngineKind kind = GetParam().Disk ? TVLMEngineKind::Disk : TVLMEngineKind::Memory;
    FKeeper = PlantTableIn(*FDatabase, kind).Create();
    AddBeanAndPea(*FKeeper);
  }
  void TearDown() override {
    FKeeper.reset();
    if (GetParam().Disk) ExpectFileConsistent(FDatabase);
  }

  // The field names and the rows (ID|NAME) the open dataset shows from its first record.
  static std::string Shown(TVLMDataSet& Data) {
    std::string text;
    for (int32_t i = 0; i < Data.FieldDefs().Count(); ++i)
      text += (i > 0 ? "," : "") + Data.FieldDefs().Items(i)->Name();
    for (Data.First(); !Data.Eof(); Data.Next())
      text += " / " + Data.Fields()[0]->AsString() + "|" + Data.Fields()[1]->AsString();
    return text;
  }

  TVLMDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
};

INSTANTIATE_TEST_SUITE_P(Stores, DataSetDefinitionCopies,
                         ::testing::Values(TStoreCase{"Memory", false},
                                           TStoreCase{"PlainFile", true}),
                         [](const ::testing::TestParamInfo<TStoreCase>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST_P(DataSetDefinitionCopies, AFreshCursorsCopyIsTakenAndAKeptOneIsCopiedAgain) {
  const std::string expected = "ID,NAME,HEIGHT / 1|Bean / 2|Pea";
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "kept handle" : "own cursor");
    TCountingDataSet data(keeps);
    data.SetDatabaseName(FDatabaseName);
    data.Open();
    // The table's open copied them once; a kept cursor is asked once more.
    EXPECT_EQ(data.Copies(), keeps ? 2 : 1);
    EXPECT_EQ(Shown(data), expected);
    // Closed and opened again: a new cursor, the same count.
    data.Close();
    data.Open();
    EXPECT_EQ(data.Copies(), keeps ? 2 : 1);
    EXPECT_EQ(Shown(data), expected);
    data.Close();
  }
}

// The copy taken at the open serves that open only: definitions read again on the open dataset
// are copied afresh from the table.
TEST_P(DataSetDefinitionCopies, DefinitionsReadAgainWhileOpenAreCopiedAgain) {
  TCountingDataSet data(false);
  data.SetDatabaseName(FDatabaseName);
  data.Open();
  ASSERT_EQ(data.Copies(), 1);
  data.FieldDefs().SetUpdated(false);
  data.FieldDefs().Update();
  EXPECT_EQ(data.Copies(), 2);
  ASSERT_EQ(data.FieldDefs().Count(), 3);
  EXPECT_EQ(data.FieldDefs().Items(2)->Name(), "HEIGHT");
  EXPECT_EQ(Shown(data), "ID,NAME,HEIGHT / 1|Bean / 2|Pea");
}

// A constraint the advanced field definitions cannot take raises as the dataset opens, however
// late they are made otherwise, and the failed open leaves the dataset closed; a cursor with the
// table's own constraints opens as before.
TEST_P(DataSetDefinitionCopies, AConstraintOnAFieldTheTableLacksRaisesAtTheOpen) {
  struct Case {
    const char* What;
    TDamage Damage;
    int32_t Code;
    const char* Text;
  };
  const Case cases[] = {
      {"NOT NULL", TDamage::NotNullOnMissingField, 30032, "Field #999 not found"},
      {"CHECK", TDamage::CheckOnMissingField, 30031, "Field #998 not found"},
      {"unknown kind", TDamage::UnknownKind, 30039, "Not implemented yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDamagedDataSet data(c.Damage);
    data.SetDatabaseName(FDatabaseName);
    access_test::ExpectEngineError([&] { data.Open(); }, c.Code, c.Text);
    EXPECT_FALSE(data.Active());
    EXPECT_EQ(data.Handle(), nullptr);
  }
  TDamagedDataSet data(TDamage::KeysOnly);
  data.SetDatabaseName(FDatabaseName);
  data.Open();
  ASSERT_EQ(data.AdvFieldDefs().Count(), 3);
  EXPECT_EQ(data.AdvFieldDefs().Defs(2)->Name, "HEIGHT");
  EXPECT_EQ(Shown(data), "ID,NAME,HEIGHT / 1|Bean / 2|Pea");
}

// The dataset's engine definitions after each open against a fresh copy of its cursor's shown
// ones (what the open copied before it reused the definitions it held), through a sequence of
// opens of one dataset: each step's shape follows the last one's, so a copy that left anything
// of the definitions held before shows here. The definitions held before are spoilt on purpose
// between the opens where TVLMFieldDef::Assign leaves them (TableFieldNo, FormatVersion).
TEST_P(DataSetDefinitionCopies, ADatasetOpenedAgainTakesItsCursorsShownDefinitionsAsAFreshCopy) {
  struct Step {
    const char* What;
    std::vector<std::string> Fields, Aliases;
    int32_t DefaultOn;
    const char* Shown;  // names and rows; empty: the open raises 10424
  };
  const Step steps[] = {
      {"the table's fields", {}, {}, -1, "ID,NAME,HEIGHT / 1|Bean| / 2|Pea|"},
      {"the same again", {}, {}, -1, "ID,NAME,HEIGHT / 1|Bean| / 2|Pea|"},
      {"another order under other names",
       {"HEIGHT", "ID", "NAME"}, {"H", "KEY", ""}, -1, "H,KEY,NAME / |1|Bean / |2|Pea"},
      {"a default value comes", {"HEIGHT", "ID", "NAME"}, {"H", "KEY", ""}, 1,
       "H,KEY,NAME / |1|Bean / |2|Pea"},
      {"the default goes, the types move", {"NAME", "HEIGHT", "ID"}, {"", "", ""}, -1,
       "NAME,HEIGHT,ID / Bean||1 / Pea||2"},
      {"a name shown twice, as many fields", {"ID", "NAME", "HEIGHT"}, {"X", "X", ""}, -1, ""},
      {"fewer fields", {"NAME", "ID"}, {"N", "I"}, 0, "N,I / Bean|1 / Pea|2"},
      {"a name shown twice, more fields", {"ID", "NAME", "HEIGHT"}, {"X", "X", ""}, -1, ""},
      {"more fields again", {}, {}, 2, "ID,NAME,HEIGHT / 1|Bean| / 2|Pea|"},
  };
  TShapedDataSet data;
  data.SetDatabaseName(FDatabaseName);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    // Spoil what a copy must set afresh.
    for (int32_t i = 0; i < data.VLMFieldDefs().GetCount(); ++i) {
      data.MutableVLMFieldDefs().GetDef(i)->TableFieldNo = 40 + i;
      data.MutableVLMFieldDefs().GetDef(i)->FormatVersion = 9;
    }
    data.Projected = step.Fields;
    data.Aliases = step.Aliases;
    data.DefaultOn = step.DefaultOn;
    if (std::string(step.Shown).empty()) {
      access_test::ExpectEngineError([&] { data.Open(); }, 10424, "Duplicate field name X");
      EXPECT_FALSE(data.Active());
      continue;
    }
    data.Open();
    ASSERT_NE(data.Handle(), nullptr);
    TVLMFieldDefs fresh;
    fresh.Assign(ShownDefs(*data.Handle()));
    EXPECT_EQ(Described(data.VLMFieldDefs()), Described(fresh));
    std::string shown;
    for (int32_t i = 0; i < data.FieldDefs().Count(); ++i)
      shown += (i > 0 ? "," : "") + data.FieldDefs().Items(i)->Name();
    for (data.First(); !data.Eof(); data.Next()) {
      shown += " / ";
      for (int32_t i = 0; i < data.Fields().Count(); ++i)
        shown += (i > 0 ? "|" : "") + data.Fields()[i]->AsString();
    }
    EXPECT_EQ(shown, step.Shown);
    data.Close();
  }
}

}  // namespace dataset_definition_copies_test
