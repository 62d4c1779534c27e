// Data sources and links: the source's state and events, a detail array dataset following its
// master, and every order of freeing master, source and detail (run under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/DataLinks.h"
#include "platform/db/DataSet.h"
#include "tests/support/ArrayDataSet.h"

namespace {

using test_support::TArrayDataSet;

std::unique_ptr<TArrayDataSet> MakePlants() {
  auto ds = std::make_unique<TArrayDataSet>(
      nullptr, std::vector<TArrayDataSet::TColumn>{{"id", ftInteger}, {"name", ftString, 12}});
  for (int32_t i = 1; i <= 4; ++i) ds->Rows.push_back({Variant(i), Variant("plant " + std::to_string(i))});
  return ds;
}

// Sowings of plants 1, 1, 2 and 4 (plant 3 has none).
std::unique_ptr<TArrayDataSet> MakeSowings() {
  auto ds = std::make_unique<TArrayDataSet>(
      nullptr, std::vector<TArrayDataSet::TColumn>{{"plant", ftInteger}, {"bed", ftString, 8}});
  ds->Rows = {{Variant(1), Variant("a")}, {Variant(2), Variant("b")},  //
              {Variant(1), Variant("c")}, {Variant(4), Variant("d")}};
  ds->MasterColumn = "plant";
  ds->MasterLink.SetFieldNames("id");
  return ds;
}

std::string Beds(TArrayDataSet& detail) {
  std::string beds;
  detail.First();
  while (!detail.Eof()) {
    beds += detail.FieldByName("bed")->AsString();
    detail.Next();
  }
  detail.First();
  return beds;
}

// A link that writes down what it hears.
struct TRecordingLink : TDataLink {
  std::vector<std::string> Heard;
  void ActiveChanged() override { Heard.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { Heard.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* Field) override {
    Heard.push_back(Field != nullptr ? "field " + Field->FieldName() : "record");
  }
  void DataSetScrolled(int32_t) override { Heard.push_back("scrolled"); }
  void CheckBrowseMode() override { Heard.push_back("check"); }
  void UpdateData() override { Heard.push_back("update"); }
};

TEST(DataLinks, ASourceFollowsItsDatasetsStateAndPassesEventsToItsLinks) {
  auto plants = MakePlants();
  TDataSource source(nullptr);
  TRecordingLink link;
  link.SetDataSource(&source);
  int stateChanges = 0;
  std::vector<std::string> dataChanges;
  source.OnStateChange = [&](TDataSource& s) {
    EXPECT_EQ(&s, &source);
    ++stateChanges;
  };
  source.OnDataChange = [&](TDataSource&, TField* field) { dataChanges.push_back(field ? field->FieldName() : "-"); };
  EXPECT_EQ(source.State(), dsInactive);
  source.SetDataSet(plants.get());
  EXPECT_EQ(source.State(), dsInactive);
  plants->Open();
  EXPECT_EQ(source.State(), dsBrowse);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.DataSet(), plants.get());
  plants->Next();
  plants->Edit();
  EXPECT_TRUE(link.Editing());
  plants->FieldByName("name")->SetAsString("renamed");
  plants->Post();
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"active", "check", "scrolled", "check", "editing", "record",
                                                  "field name", "update", "check", "not editing", "record"}));
  EXPECT_EQ(dataChanges, (std::vector<std::string>{"-", "-", "name", "-"}));
  EXPECT_EQ(stateChanges, 3);  // browse, edit, browse

  // A disabled source tells nothing and is inactive.
  link.Heard.clear();
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  plants->Next();
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"inactive"}));
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
  plants->Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.DataLinkCount(), 1);
  link.SetDataSource(nullptr);
  EXPECT_EQ(source.DataLinkCount(), 0);
}

TEST(DataLinks, ADetailFollowsItsMasterOnEveryScrollAndPost) {
  auto plants = MakePlants();
  auto sowings = MakeSowings();
  TDataSource source(nullptr);
  source.SetDataSet(plants.get());
  sowings->MasterLink.SetDataSource(&source);
  sowings->Open();  // the master is closed: every sowing
  EXPECT_EQ(Beds(*sowings), "abcd");
  plants->Open();
  EXPECT_EQ(Beds(*sowings), "ac");
  plants->Next();
  EXPECT_EQ(Beds(*sowings), "b");
  plants->Next();  // plant 3: an empty range reads null, not the bytes of plant 2's sowing
  EXPECT_TRUE(sowings->IsEmpty());
  EXPECT_TRUE(sowings->Eof());
  EXPECT_TRUE(sowings->FieldByName("bed")->IsNull());
  EXPECT_TRUE(sowings->FieldByName("plant")->IsNull());
  EXPECT_EQ(sowings->FieldByName("bed")->AsString(), "");
  sowings->CheckInvariants();
  plants->Last();
  EXPECT_EQ(Beds(*sowings), "d");
  plants->Prior();
  plants->Prior();
  EXPECT_EQ(Beds(*sowings), "b");
  EXPECT_TRUE(plants->Locate("name", Variant("PLANT 1"), {loCaseInsensitive}));
  EXPECT_EQ(Beds(*sowings), "ac");

  // A post on the master: the detail follows the new key.
  plants->Edit();
  plants->FieldByName("id")->SetAsInteger(4);
  EXPECT_EQ(Beds(*sowings), "d");  // the key field written: the detail follows at once
  plants->Post();
  EXPECT_EQ(Beds(*sowings), "d");

  // A record inserted into the detail takes the master's key.
  sowings->Append();
  EXPECT_EQ(sowings->FieldByName("plant")->AsInteger(), 4);
  sowings->FieldByName("bed")->SetAsString("e");
  sowings->Post();
  EXPECT_EQ(Beds(*sowings), "de");
  // A detail being edited is posted before it follows the master.
  sowings->Edit();
  sowings->FieldByName("bed")->SetAsString("f");
  plants->First();
  EXPECT_EQ(sowings->State(), dsBrowse);
  EXPECT_EQ(sowings->Rows[3][1].AsString(), "f");

  // While the master's controls are disabled the detail waits; enabling them catches up once.
  plants->DisableControls();
  plants->Next();
  plants->Next();
  EXPECT_EQ(Beds(*sowings), "fe");
  plants->EnableControls();
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 3);
  EXPECT_EQ(Beds(*sowings), "");

  // Several master fields: the link holds them all, and a write to any of them is a change.
  sowings->MasterLink.SetFieldNames("id; name");
  ASSERT_EQ(sowings->MasterLink.Fields().size(), 2u);
  EXPECT_EQ(sowings->MasterLink.Fields()[1], plants->FieldByName("name"));
  plants->First();
  EXPECT_EQ(Beds(*sowings), "fe");  // the first master field gives the range
  auto follow = sowings->MasterLink.OnMasterChange;
  int changes = 0;
  sowings->MasterLink.OnMasterChange = [&](TMasterDataLink&) { ++changes; };
  plants->Edit();
  plants->FieldByName("name")->SetAsString("x");
  plants->Cancel();
  EXPECT_EQ(changes, 3);  // the record entering edit, the write, the record restored
  sowings->MasterLink.OnMasterChange = follow;
  sowings->MasterLink.SetFieldNames("id");

  // The master closed: the detail shows everything again.
  plants->Close();
  EXPECT_FALSE(sowings->RangeActive());
  EXPECT_EQ(Beds(*sowings), "abcfe");
  sowings->CheckInvariants();
}

// A chain of master sources is followed up to find a cycle before it is made.
TEST(DataLinks, ASourceKnowsTheDatasetsItIsLinkedTo) {
  auto plants = MakePlants();
  auto sowings = MakeSowings();
  auto harvests = MakeSowings();
  TDataSource plantSource(nullptr), sowingSource(nullptr), harvestSource(nullptr);
  plantSource.SetDataSet(plants.get());
  sowingSource.SetDataSet(sowings.get());
  harvestSource.SetDataSet(harvests.get());
  sowings->MasterLink.SetDataSource(&plantSource);
  harvests->MasterLink.SetDataSource(&sowingSource);
  EXPECT_EQ(sowings->GetDataSource(), &plantSource);
  EXPECT_TRUE(sowingSource.IsLinkedTo(sowings.get()));
  EXPECT_TRUE(sowingSource.IsLinkedTo(plants.get()));  // plants taking sowingSource: a cycle
  EXPECT_TRUE(harvestSource.IsLinkedTo(plants.get()));
  EXPECT_FALSE(plantSource.IsLinkedTo(sowings.get()));
  EXPECT_FALSE(sowingSource.IsLinkedTo(harvests.get()));
  // A cycle made anyway does not hang the walk.
  plants->MasterColumn = "id";
  plants->MasterLink.SetDataSource(&harvestSource);
  EXPECT_TRUE(plantSource.IsLinkedTo(harvests.get()));
  EXPECT_FALSE(plantSource.IsLinkedTo(nullptr));
  plants->MasterLink.SetDataSource(nullptr);
}

TEST(DataLinks, AMasterFieldThatIsMissingStopsTheMastersOpen) {
  auto plants = MakePlants();
  auto sowings = MakeSowings();
  TDataSource source(nullptr);
  source.SetDataSet(plants.get());
  sowings->MasterLink.SetFieldNames("plant_id");
  sowings->MasterLink.SetDataSource(&source);
  sowings->Open();
  try {
    plants->Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'plant_id' not found");
  }
  EXPECT_FALSE(plants->Active());
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(sowings->MasterLink.Active());
  EXPECT_TRUE(sowings->MasterLink.Fields().empty());
  EXPECT_EQ(Beds(*sowings), "abcd");
  plants->CheckInvariants();
}

// Master dataset, source and detail (with its master link) freed in every order; after each
// free the rest is used. ASan reports any dangling pointer.
TEST(DataLinks, EveryFreeOrderLeavesNoDanglingPointer) {
  std::vector<int> order = {0, 1, 2};  // 0 master, 1 source, 2 detail
  do {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    auto plants = MakePlants();
    auto source = std::make_unique<TDataSource>(nullptr);
    auto sowings = MakeSowings();
    auto watcher = std::make_unique<TRecordingLink>();
    source->SetDataSet(plants.get());
    sowings->MasterLink.SetDataSource(source.get());
    watcher->SetDataSource(source.get());
    plants->Open();
    sowings->Open();
    EXPECT_EQ(Beds(*sowings), "ac");
    for (int which : order) {
      if (which == 0) plants.reset();
      if (which == 1) source.reset();
      if (which == 2) sowings.reset();
      if (plants) {
        plants->Next();
        plants->First();
      }
      if (source) {
        EXPECT_EQ(source->DataSet(), plants.get());
        EXPECT_EQ(source->State(), plants ? dsBrowse : dsInactive);
        EXPECT_EQ(source->DataLinkCount(), sowings ? 2 : 1);
      }
      if (sowings) {
        EXPECT_EQ(sowings->MasterLink.Active(), plants && source);
        EXPECT_EQ(Beds(*sowings), plants && source ? "ac" : "abcd");
      }
      EXPECT_EQ(watcher->DataSet(), source ? plants.get() : nullptr);
      EXPECT_EQ(watcher->Active(), plants && source);
    }
    watcher.reset();
  } while (std::next_permutation(order.begin(), order.end()));

  // A link freed before its source; a source given another dataset.
  auto plants = MakePlants();
  auto others = MakePlants();
  TDataSource source(nullptr);
  source.SetDataSet(plants.get());
  {
    TRecordingLink link;
    link.SetDataSource(&source);
  }
  EXPECT_EQ(source.DataLinkCount(), 0);
  source.SetDataSet(others.get());
  plants.reset();
  others->Open();
  EXPECT_EQ(source.State(), dsBrowse);
}

// Exceptions nobody up the chain can take reach the reporter exactly once; with no reporter
// they reach standard error.
TEST(DataLinks, ExceptionsOfFilterHandlersAndLinksDuringAFreeAreReportedOnce) {
  std::vector<std::string> reported;
  TDataSetExceptionReporter previous = SetDataSetExceptionReporter([&](TComponent* sender, const Exception& e) {
    reported.push_back((sender != nullptr ? sender->Name() : std::string("?")) + ": " + e.Message());
  });
  auto plants = MakePlants();
  plants->SetName("Plants");
  plants->Open();
  int tested = 0;
  plants->SetOnFilterRecord([&](TDataSet& d, bool& accept) {
    ++tested;
    EXPECT_EQ(d.State(), dsFilter);
    const int32_t id = d.FieldByName("id")->AsInteger();
    if (id == 2) throw EDatabaseError("cannot judge plant 2");
    if (id == 3) throw EAbort();  // silent
    accept = id != 4;
  });
  EXPECT_EQ(tested, 0);  // not filtered: the handler has not run
  plants->SetFiltered(true);
  std::vector<int32_t> shown;
  while (!plants->Eof()) {
    shown.push_back(plants->FieldByName("id")->AsInteger());
    plants->Next();
  }
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3}));  // a handler that raised keeps Accept as it was
  EXPECT_EQ(reported, (std::vector<std::string>{"Plants: cannot judge plant 2"}));
  EXPECT_EQ(plants->State(), dsBrowse);
  plants->CheckInvariants();

  // A filter that rejects everything: empty, and the fields read null.
  reported.clear();
  plants->SetOnFilterRecord([](TDataSet&, bool& accept) { accept = false; });
  EXPECT_TRUE(plants->IsEmpty());
  EXPECT_TRUE(plants->FieldByName("name")->IsNull());
  plants->SetFiltered(false);
  EXPECT_EQ(plants->FieldByName("name")->AsString(), "plant 1");

  // A link whose handler raises while its source is freed.
  struct TRaisingLink : TDataLink {
    void ActiveChanged() override {
      if (!Active()) throw EDatabaseError("link refused to go");
    }
  } link;
  {
    TDataSource source(nullptr);
    source.SetName("Source");
    source.SetDataSet(plants.get());
    link.SetDataSource(&source);
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"Source: link refused to go"}));
  EXPECT_EQ(link.DataSource(), nullptr);

  SetDataSetExceptionReporter(nullptr);
  testing::internal::CaptureStderr();
  plants->SetOnFilterRecord([](TDataSet&, bool&) { throw EDatabaseError("nobody listens"); });
  plants->SetFiltered(true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nobody listens"), std::string::npos);
  // A reporter that fails itself: the message still reaches standard error.
  SetDataSetExceptionReporter([](TComponent*, const Exception&) { throw EDatabaseError("no message box"); });
  testing::internal::CaptureStderr();
  plants->SetOnFilterRecord([](TDataSet&, bool&) { throw EDatabaseError("still not lost"); });
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still not lost"), std::string::npos);
  SetDataSetExceptionReporter(previous);
}

// Searching goes to the subclass: Locate moves, Lookup does not, FindFirst and the others
// apply the filter handler even when the dataset is not filtered.
TEST(DataLinks, LocateLookupAndFindGoToTheSubclass) {
  auto plants = MakePlants();
  plants->Fields().Add(std::make_unique<TIntegerField>("id"));
  plants->Fields().Add(std::make_unique<TStringField>("name", 12));
  plants->Fields().Add(std::make_unique<TStringField>("label", 20, fkCalculated));
  plants->OnCalcFields = [](TDataSet& d) {
    d.FieldByName("label")->SetAsString("#" + d.FieldByName("id")->AsString());
  };
  plants->Open();
  EXPECT_TRUE(plants->Locate("name", Variant("plant 3"), {}));
  EXPECT_EQ(plants->RecNo(), 3);
  EXPECT_FALSE(plants->Locate("name", Variant("PLANT 2"), {}));
  EXPECT_EQ(plants->RecNo(), 3);
  EXPECT_TRUE(plants->Locate("id;name", VarArrayOf({Variant(2), Variant("PLA")}), {loCaseInsensitive, loPartialKey}));
  EXPECT_EQ(plants->RecNo(), 2);

  EXPECT_EQ(plants->Lookup("id", Variant(4), "label").AsString(), "#4");
  const Variant both = plants->Lookup("id", Variant(1), "name;label");
  EXPECT_EQ(both.GetElement(0).AsString(), "plant 1");
  EXPECT_EQ(both.GetElement(1).AsString(), "#1");
  EXPECT_TRUE(plants->Lookup("id", Variant(9), "name").IsNull());
  EXPECT_EQ(plants->RecNo(), 2);  // Lookup does not move
  EXPECT_EQ(plants->State(), dsBrowse);

  plants->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("id")->AsInteger() % 2 == 0; });
  EXPECT_TRUE(plants->FindFirst());
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 2);
  EXPECT_TRUE(plants->FindNext());
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 4);
  EXPECT_FALSE(plants->FindNext());
  EXPECT_FALSE(plants->Found());
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 4);
  EXPECT_TRUE(plants->FindPrior());
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 2);
  EXPECT_TRUE(plants->FindLast());
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 4);
  EXPECT_TRUE(plants->Found());
  // Not filtered: all records are still shown.
  plants->First();
  plants->Next();
  EXPECT_EQ(plants->FieldByName("id")->AsInteger(), 2);
  EXPECT_EQ(plants->RecordCount(), 4);
  plants->CheckInvariants();
}

}  // namespace
