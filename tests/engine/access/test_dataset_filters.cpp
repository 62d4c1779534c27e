// Filters, FindRecord, Locate and Lookup of a dataset on MEMORY tables and database files (plain
// and encrypted). The filter text and the Locate condition reach the expression engine through
// the cursor; here a small test grammar stands in for it ("FIELD>N", "FIELD<N", "FIELD=N" over
// integer fields; Locate on one integer field).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMExpression.h"
#include "platform/Component.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"
#include "tests/support/StubExpression.h"

namespace dataset_filters_test {

// The test grammar.
class GrammarExpression : public test_support::StubExpression {
 public:
  static inline int32_t Parsed = 0;
  void ParseForFilter(TVLMCursor* Cursor, const std::string& Text, bool, bool) override {
    ++Parsed;
    AssignCursor(Cursor);
    const size_t at = Text.find_first_of("<>=");
    if (at == std::string::npos) throw EVLMException(30001, "test grammar: no operator");
    const TVLMSearchCondition op =
        Text[at] == '>' ? scGreater : (Text[at] == '<' ? scLower : scEqual);
    AddIntTerm(Text.substr(0, at), op, std::stoi(Text.substr(at + 1)));
  }
  void ParseForLocate(TVLMCursor* Cursor, const std::string& Fields, const Variant& Values, bool,
                      bool) override {
    AssignCursor(Cursor);
    AddIntTerm(Fields, scEqual, Values.AsInteger());
  }
};

std::unique_ptr<TVLMExpression> MakeGrammarExpression() {
  return std::make_unique<GrammarExpression>();
}

class TPlantDataSet : public TVLMDataSet {
 public:
  TPlantDataSet() : TVLMDataSet(nullptr) {}
  ~TPlantDataSet() override { Close(); }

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
  bool Encrypted;
};

const Store kStores[] = {
    {"Memory", false, false},
    {"PlainFile", true, false},
    {"EncryptedFile", true, true},
};

constexpr char kPassword[] = "bed-key";

// Table PLANT (ID, NAME, HEIGHT) with Bean 10, Pea 20, Leek 30, Kale 40.
class DataSetFilters : public access_test::AccessTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    VLMSetExpressionFactory(&MakeGrammarExpression);
    const Store& store = GetParam();
    if (store.Disk) {
      const std::string file = Path("bed.vdb");
      CreateWithComponent(file, store.Encrypted ? kPassword : nullptr);
      FDatabase = NewComponent<TVLMDatabase>(DefaultSession);
      FDatabase->SetDatabaseName("Bed");
      FDatabase->SetDatabaseFileName(file);
      if (store.Encrypted) FDatabase->CryptoParams().SetPassword(kPassword);
      FDatabase->Open();
    } else {
      FDatabase = DefaultSession->OpenDatabase("MEMORY");
      ASSERT_NE(FDatabase, nullptr);
      DefaultSession->CloseDatabase(FDatabase);
    }
    test_support::CursorBuilder builder =
        test_support::CursorBuilder(*FDatabase->Handle())
            .Engine(store.Disk ? TVLMEngineKind::Disk : TVLMEngineKind::Memory)
            .Table("PLANT")
            .Field("ID", aftAutoInc)
            .Field("NAME", aftString, 20)
            .Field("HEIGHT", aftInteger)
            .Index("PK_PLANT", {"ID"}, true, true);
    FKeeper = store.Disk ? builder.Create() : builder.Open();
    FDataSet = std::make_unique<TPlantDataSet>();
    FDataSet->SetDatabaseName(store.Disk ? "Bed" : "MEMORY");
    FDataSet->Open();
    for (const auto& [name, height] :
         std::vector<std::pair<std::string, int32_t>>{{"Bean", 10}, {"Pea", 20}, {"Leek", 30},
                                                      {"Kale", 40}}) {
      FDataSet->Append();
      FDataSet->FieldByName("NAME")->SetAsString(name);
      FDataSet->FieldByName("HEIGHT")->SetAsInteger(height);
      FDataSet->Post();
    }
    FDataSet->First();
  }

  void TearDown() override {
    FDataSet.reset();
    FKeeper.reset();
    if (GetParam().Disk && FDatabase != nullptr && FDatabase->Connected()) {
      auto* data = dynamic_cast<TVLMDiskDatabaseData*>(FDatabase->Handle()->GetDatabaseData());
      ASSERT_NE(data, nullptr);
      const TVLMCheckReport report = VLMCheckDatabase(*data->DiskPageManager());
      EXPECT_TRUE(report.IsClean()) << report.ToString();
    }
    VLMSetExpressionFactory(nullptr);
  }

  // The names the dataset shows from its first record on.
  std::string Shown() {
    std::string names;
    FDataSet->First();
    while (!FDataSet->Eof()) {
      names += (names.empty() ? "" : " ") + FDataSet->FieldByName("NAME")->AsString();
      FDataSet->Next();
    }
    return names;
  }
  std::string Current() { return FDataSet->FieldByName("NAME")->AsString(); }

  TVLMDatabase* FDatabase = nullptr;
  std::unique_ptr<test_support::BuiltCursor> FKeeper;
  std::unique_ptr<TPlantDataSet> FDataSet;
};

// The filter text and the handler both narrow the records; switching the filter, the text or
// the handler re-applies; a text the parser refuses changes nothing.
TEST_P(DataSetFilters, TextAndHandlerFilterInsideTheCursor) {
  FDataSet->SetFilterText("HEIGHT>15");
  EXPECT_EQ(Shown(), "Bean Pea Leek Kale");  // not Filtered yet
  FDataSet->SetFiltered(true);
  EXPECT_EQ(Shown(), "Pea Leek Kale");
  FDataSet->SetFilterText("HEIGHT<35");
  EXPECT_EQ(Shown(), "Bean Pea Leek");

  // The handler on top of the text: both must accept.
  FDataSet->SetOnFilterRecord([](TDataSet& D, bool& Accept) {
    Accept = D.FieldByName("NAME")->AsString() != "Pea";
  });
  EXPECT_EQ(Shown(), "Bean Leek");
  FDataSet->SetFilterText("");
  EXPECT_EQ(Shown(), "Bean Leek Kale");

  // Same text, other options: parsed again; same text and options: not.
  FDataSet->SetFilterText("HEIGHT>15");
  const int32_t parsed = GrammarExpression::Parsed;
  FDataSet->SetFilterOptions(TFilterOptions{foCaseInsensitive});
  EXPECT_EQ(GrammarExpression::Parsed, parsed + 1);
  FDataSet->SetFilterText("HEIGHT>15");
  EXPECT_EQ(GrammarExpression::Parsed, parsed + 1);
  EXPECT_EQ(Shown(), "Leek Kale");

  // A refused text leaves the filter as it was.
  EXPECT_THROW(FDataSet->SetFilterText("HEIGHT"), EVLMException);
  EXPECT_EQ(FDataSet->Filter(), "HEIGHT>15");
  EXPECT_EQ(Shown(), "Leek Kale");

  // Taking the handler off re-applies the text alone; Filtered off shows everything.
  FDataSet->SetOnFilterRecord(nullptr);
  EXPECT_EQ(Shown(), "Pea Leek Kale");
  FDataSet->SetFiltered(false);
  EXPECT_EQ(Shown(), "Bean Pea Leek Kale");
}

// A handler's exception goes to the reporter, not to the caller; the record keeps the answer
// the handler had given.
TEST_P(DataSetFilters, AHandlerExceptionGoesToTheReporter) {
  std::vector<std::string> reported;
  TDataSetExceptionReporter previous = SetDataSetExceptionReporter(
      [&](TComponent*, const Exception& E) { reported.push_back(E.Message()); });
  FDataSet->SetOnFilterRecord([](TDataSet& D, bool& Accept) {
    if (D.FieldByName("NAME")->AsString() == "Leek") {
      Accept = false;
      throw Exception("no leeks");
    }
  });
  FDataSet->SetFiltered(true);
  EXPECT_EQ(Shown(), "Bean Pea Kale");
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), "no leeks");
  SetDataSetExceptionReporter(previous);
}

// FindFirst / FindNext / FindLast / FindPrior apply the filter while the dataset shows every
// record, and leave it showing every record.
TEST_P(DataSetFilters, FindRecordUsesTheFilterWhileNotFiltered) {
  FDataSet->SetFilterText("HEIGHT>15");
  EXPECT_TRUE(FDataSet->FindFirst());
  EXPECT_EQ(Current(), "Pea");
  EXPECT_TRUE(FDataSet->FindNext());
  EXPECT_EQ(Current(), "Leek");
  EXPECT_TRUE(FDataSet->FindLast());
  EXPECT_EQ(Current(), "Kale");
  EXPECT_TRUE(FDataSet->FindPrior());
  EXPECT_EQ(Current(), "Leek");
  EXPECT_FALSE(FDataSet->Filtered());
  EXPECT_EQ(Shown(), "Bean Pea Leek Kale");
  FDataSet->SetFilterText("HEIGHT>99");
  EXPECT_FALSE(FDataSet->FindFirst());
  EXPECT_FALSE(FDataSet->Found());
}

// Locate moves to the record; Lookup answers its values without moving; nothing found: false,
// null, the current record stays.
TEST_P(DataSetFilters, LocateAndLookup) {
  FDataSet->First();
  EXPECT_TRUE(FDataSet->Locate("HEIGHT", Variant(30), TLocateOptions{}));
  EXPECT_EQ(Current(), "Leek");
  EXPECT_FALSE(FDataSet->Locate("HEIGHT", Variant(31), TLocateOptions{}));
  EXPECT_EQ(Current(), "Leek");
  EXPECT_EQ(FDataSet->Lookup("HEIGHT", Variant(20), "NAME").AsString(), "Pea");
  EXPECT_EQ(Current(), "Leek");
  EXPECT_TRUE(FDataSet->Lookup("HEIGHT", Variant(21), "NAME").IsNull());
  FDataSet->Next();
  EXPECT_EQ(Current(), "Kale");
  // An unknown field: the parser's error, nothing moves.
  EXPECT_THROW((void)FDataSet->Locate("DEPTH", Variant(1), TLocateOptions{}), EVLMException);
  EXPECT_EQ(Current(), "Kale");
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetFilters, ::testing::ValuesIn(kStores),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Without a cursor, each filter and search operation raises "Nil pointer occured" with its code.
class DataSetFilterHooks : public access_test::AccessTest {};

TEST_F(DataSetFilterHooks, WithoutACursorRaiseTheirCodes) {
  TPlantDataSet closed;
  const struct {
    const char* Name;
    std::function<void()> Action;
    int32_t Code;
  } cases[] = {
      {"ActivateFilters", [&] { closed.ActivateFilters(); }, 10269},
      {"DeactivateFilters", [&] { closed.DeactivateFilters(); }, 10270},
      {"LocateRecord", [&] { (void)closed.LocateRecord("ID", Variant(1), TLocateOptions{}); },
       10271},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    access_test::ExpectEngineError(c.Action, c.Code, "Nil pointer occured");
  }
}

}  // namespace dataset_filters_test
