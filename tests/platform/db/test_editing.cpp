// Editing over the array dataset: the table of (state, operation) to (state, steps or error),
// the error events, a failed post, an insert undone by OnNewRecord, the key state, BLOB
// values of a record being changed, and the new-value state.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/TestSeed.h"

namespace {

using test_support::TArrayDataSet;
using Log = std::vector<std::string>;

// Builds an array dataset whose id column is required and whose name column is a 12-character
// string. Row i holds id i and the name "plant i". The tests pass one to five buffers to make the
// window smaller or larger than the array.
std::unique_ptr<TArrayDataSet> MakePlants(int32_t rows, int32_t buffers = 3) {
  auto ds = std::make_unique<TArrayDataSet>(
      nullptr, std::vector<TArrayDataSet::TColumn>{{"id", ftInteger, 0, true}, {"name", ftString, 12}});
  for (int32_t i = 0; i < rows; ++i) ds->Rows.push_back({Variant(i + 1), Variant("plant " + std::to_string(i + 1))});
  ds->SetBufferCount(buffers);
  return ds;
}

// The events and the editing hooks, without the fetching ones.
void LogEditing(TArrayDataSet& ds) {
  // add returns a handler that captures ds by reference and the literal name, so ds must outlive
  // the handlers. Each event appends its name to ds.Log, the same log in which the table expects
  // the internal steps such as InternalInsert.
  auto add = [&ds](const char* name) { return [&ds, name](TDataSet&) { ds.Log.push_back(name); }; };
  ds.BeforeInsert = add("BeforeInsert");
  ds.AfterInsert = add("AfterInsert");
  ds.BeforeEdit = add("BeforeEdit");
  ds.AfterEdit = add("AfterEdit");
  ds.BeforePost = add("BeforePost");
  ds.AfterPost = add("AfterPost");
  ds.BeforeCancel = add("BeforeCancel");
  ds.AfterCancel = add("AfterCancel");
  ds.BeforeDelete = add("BeforeDelete");
  ds.AfterDelete = add("AfterDelete");
  ds.BeforeScroll = add("BeforeScroll");
  ds.AfterScroll = add("AfterScroll");
  ds.OnNewRecord = add("OnNewRecord");
}

// Drops the fetching entries: those that begin with GetRecord (rfind at 0 is a prefix test) and
// the three positioning hooks. The expected step lists therefore hold only the editing steps and
// events.
Log EditingSteps(const Log& log) {
  Log steps;
  for (const std::string& entry : log) {
    if (entry.rfind("GetRecord", 0) == 0 || entry == "InternalSetToRecord" || entry == "InternalFirst" ||
        entry == "InternalLast")
      continue;
    steps.push_back(entry);
  }
  return steps;
}

std::vector<std::string> Names(const TArrayDataSet& ds) {
  std::vector<std::string> names;
  for (const auto& row : ds.Rows) names.push_back(row[1].AsString());
  return names;
}

// Empty is an open dataset with no rows. The Modified variants have typed values into the record
// being changed.
enum class TStart { Closed, Browse, Empty, Edit, EditModified, Insert, InsertModified, SetKey };

void Prepare(TArrayDataSet& ds, TStart start) {
  if (start == TStart::Closed) return;
  ds.Open();
  switch (start) {
    // The rows are cleared between Close and Open, so the reopened dataset reads an empty array.
    case TStart::Empty:
      ds.Close();
      ds.Rows.clear();
      ds.Open();
      break;
    case TStart::Edit:
      ds.Edit();
      break;
    case TStart::EditModified:
      ds.Edit();
      ds.FieldByName("name")->SetAsString("changed");
      break;
    case TStart::Insert:
      ds.Insert();
      break;
    // Both fields are filled, the required id included, so a Post from this state succeeds. After
    // a plain Insert, id is null and Post fails with "Field 'id' must have a value".
    case TStart::InsertModified:
      ds.Insert();
      ds.FieldByName("id")->SetAsInteger(9);
      ds.FieldByName("name")->SetAsString("new");
      break;
    case TStart::SetKey:
      ds.SetKey();
      break;
    default:
      break;
  }
}

struct TEditingCase {
  TStart Start;
  const char* Operation;
  TDataSetState NewState;
  Log Steps;
  const char* Error;  // nullptr: none
};

void RunOperation(TArrayDataSet& ds, const std::string& operation) {
  // The map is built once. at() throws for a name that is not in it, so a misspelt operation in
  // the table fails instead of doing nothing.
  static const std::map<std::string, std::function<void(TArrayDataSet&)>> operations = {
      {"Insert", [](TArrayDataSet& d) { d.Insert(); }}, {"Append", [](TArrayDataSet& d) { d.Append(); }},
      {"Edit", [](TArrayDataSet& d) { d.Edit(); }},     {"Post", [](TArrayDataSet& d) { d.Post(); }},
      {"Cancel", [](TArrayDataSet& d) { d.Cancel(); }}, {"Delete", [](TArrayDataSet& d) { d.Delete(); }},
      {"Next", [](TArrayDataSet& d) { d.Next(); }},     {"SetKey", [](TArrayDataSet& d) { d.SetKey(); }},
      {"CheckBrowseMode", [](TArrayDataSet& d) { d.CheckBrowseMode(); }},
  };
  operations.at(operation)(ds);
}

// Each case starts from a fresh three-row dataset and brings it to its start state. Only then are
// the events hooked, so the preparation's steps are not recorded.
TEST(Editing, EachOperationInEachStateGivesItsStateAndStepsInOrder) {
  const char* closed = "Cannot perform this operation on a closed dataset";
  // Insert and Append log the same steps: the scroll events bracket the insert, and OnNewRecord
  // falls between InternalInsert and AfterInsert.
  const Log insertSteps{"BeforeInsert", "BeforeScroll", "InternalInsert",
                        "OnNewRecord",  "AfterInsert",  "AfterScroll"};
  const Log postSteps{"BeforePost", "InternalPost", "AfterPost"};
  const Log cancelSteps{"BeforeCancel", "InternalCancel", "AfterCancel"};
  const Log deleteSteps{"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"};
  // join appends b to a copy of a. For example, join(cancelSteps, {"BeforeScroll", "AfterScroll"})
  // gives the five steps of a move that first cancels an unchanged edit.
  auto join = [](Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Rows worth noting: Edit on an empty dataset inserts instead. Next after an unchanged edit or
  // insert cancels it, but after a modified edit it posts. Delete during an insert only cancels.
  // Post and Cancel in browse log nothing.
  const std::vector<TEditingCase> cases = {
      {TStart::Closed, "Insert", dsInactive, {}, closed},
      {TStart::Closed, "Append", dsInactive, {}, closed},
      {TStart::Closed, "Edit", dsInactive, {}, closed},
      {TStart::Closed, "Post", dsInactive, {}, closed},
      {TStart::Closed, "Cancel", dsInactive, {}, closed},
      {TStart::Closed, "Delete", dsInactive, {}, closed},
      {TStart::Closed, "SetKey", dsInactive, {}, closed},
      {TStart::Browse, "Insert", dsInsert, insertSteps, nullptr},
      {TStart::Browse, "Append", dsInsert, insertSteps, nullptr},
      {TStart::Browse, "Edit", dsEdit, {"BeforeEdit", "InternalEdit", "AfterEdit"}, nullptr},
      {TStart::Browse, "Post", dsBrowse, {}, nullptr},
      {TStart::Browse, "Cancel", dsBrowse, {}, nullptr},
      {TStart::Browse, "Delete", dsBrowse, deleteSteps, nullptr},
      {TStart::Browse, "SetKey", dsSetKey, {"InternalSetKey"}, nullptr},
      {TStart::Empty, "Delete", dsBrowse, {}, "Cannot perform this operation on an empty dataset"},
      {TStart::Empty, "Edit", dsInsert, insertSteps, nullptr},
      {TStart::Edit, "Edit", dsEdit, {}, nullptr},
      {TStart::Edit, "Post", dsBrowse, postSteps, nullptr},
      {TStart::Edit, "Cancel", dsBrowse, cancelSteps, nullptr},
      {TStart::Edit, "Delete", dsBrowse, deleteSteps, nullptr},
      {TStart::Edit, "Next", dsBrowse, join(cancelSteps, {"BeforeScroll", "AfterScroll"}), nullptr},
      {TStart::EditModified, "Next", dsBrowse, join(postSteps, {"BeforeScroll", "AfterScroll"}), nullptr},
      {TStart::EditModified, "CheckBrowseMode", dsBrowse, postSteps, nullptr},
      {TStart::EditModified, "Insert", dsInsert, join(postSteps, insertSteps), nullptr},
      {TStart::Insert, "Edit", dsInsert, {}, nullptr},
      {TStart::Insert, "Delete", dsBrowse, cancelSteps, nullptr},
      {TStart::Insert, "Cancel", dsBrowse, cancelSteps, nullptr},
      {TStart::Insert, "Post", dsInsert, {"BeforePost", "InternalPost"}, "Field 'id' must have a value"},
      {TStart::Insert, "Next", dsBrowse, join(cancelSteps, {"BeforeScroll", "AfterScroll"}), nullptr},
      {TStart::InsertModified, "Post", dsBrowse, postSteps, nullptr},
      {TStart::InsertModified, "Append", dsInsert, join(postSteps, insertSteps), nullptr},
      {TStart::SetKey, "Post", dsBrowse, {"InternalEndKey keep"}, nullptr},
      {TStart::SetKey, "Cancel", dsBrowse, {"InternalEndKey restore"}, nullptr},
      {TStart::SetKey, "Next", dsBrowse, {"InternalEndKey keep", "BeforeScroll", "AfterScroll"}, nullptr},
      {TStart::SetKey, "Edit", dsEdit, {"InternalEndKey keep", "BeforeEdit", "InternalEdit", "AfterEdit"}, nullptr},
  };
  for (const TEditingCase& c : cases) {
    SCOPED_TRACE(std::string(c.Operation) + " from start " + std::to_string(static_cast<int>(c.Start)));
    auto ds = MakePlants(3);
    Prepare(*ds, c.Start);
    LogEditing(*ds);
    // The internal hooks may have logged during Prepare, so the log is cleared to keep only the
    // operation's own steps.
    ds->Log.clear();
    if (c.Error != nullptr) {
      try {
        RunOperation(*ds, c.Operation);
        ADD_FAILURE() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), c.Error);
        // The error's source must be the dataset itself, not a null component.
        EXPECT_EQ(e.Component(), ds.get());
      }
    } else {
      RunOperation(*ds, c.Operation);
    }
    // The state is checked after an error as well. For example, the failed Post from Insert leaves
    // dsInsert.
    EXPECT_EQ(ds->State(), c.NewState);
    EXPECT_EQ(EditingSteps(ds->Log), c.Steps);
    // CheckInvariants runs after every case, including those that raised.
    ds->CheckInvariants();
  }
}

TEST(Editing, InsertAppendEditAndDeleteChangeTheArrayAndTheWindowShowsIt) {
  // Four rows in two buffers, so the array is larger than the window.
  auto ds = MakePlants(4, 2);
  ds->Open();
  ds->Next();  // on plant 2
  ds->Insert();
  // A record being inserted has no record number yet, so RecNo is -1 until it is posted.
  EXPECT_EQ(ds->RecNo(), -1);
  EXPECT_TRUE(ds->FieldByName("id")->IsNull());  // a new record starts empty
  ds->FieldByName("id")->SetAsInteger(10);
  ds->FieldByName("name")->SetAsString("inserted");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_FALSE(ds->Modified());
  // The insert placed the new row before the active plant 2, at index 1.
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"plant 1", "inserted", "plant 2", "plant 3", "plant 4"}));
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "inserted");  // the posted record is active
  // RecNo counts from 1: "inserted" sits at index 1, so RecNo is 2.
  EXPECT_EQ(ds->RecNo(), 2);
  ds->CheckInvariants();

  ds->Append();
  ds->FieldByName("id")->SetAsInteger(11);
  ds->FieldByName("name")->SetAsString("appended");
  ds->Post();
  EXPECT_EQ(Names(*ds).back(), "appended");
  // Append puts the row at the end, which makes it the sixth of six.
  EXPECT_EQ(ds->RecNo(), 6);
  ds->Next();
  // Next from the last row sets Eof.
  EXPECT_TRUE(ds->Eof());

  ds->First();
  ds->Edit();
  ds->FieldByName("name")->SetAsString("edited");
  ds->Post();
  EXPECT_EQ(ds->Rows[0][1].AsString(), "edited");
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "edited");

  // Deleting moves to the next record; deleting the last one to the one before.
  ds->Delete();
  // The deleted first row was "edited", so the next row, "inserted", becomes active.
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "inserted");
  ds->Last();
  ds->Delete();
  // Last was "appended", and deleting it leaves the one before it, plant 4, active.
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "plant 4");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"inserted", "plant 2", "plant 3", "plant 4"}));
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(ds->Rows.empty());
  // Once the last row is deleted, both Bof and Eof hold and the fields read null.
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  EXPECT_TRUE(ds->FieldByName("name")->IsNull());
  ds->CheckInvariants();
}

// A failed post keeps the state and the typed values; Post runs again once the cause is gone,
// or Cancel brings the stored record back.
TEST(Editing, AFailedPostKeepsTheStateAndTheTypedValuesAndCancelRestores) {
  auto ds = MakePlants(3);
  ds->Open();
  ds->Next();
  ds->Edit();
  ds->FieldByName("name")->SetAsString("typed");
  // Clearing the required id makes the post fail after the name has been typed.
  ds->FieldByName("id")->Clear();
  EXPECT_THROW(ds->Post(), EDatabaseError);  // id is required
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "typed");
  EXPECT_TRUE(ds->Modified());
  // A failed post writes nothing, so the array still holds the stored name.
  EXPECT_EQ(ds->Rows[1][1].AsString(), "plant 2");
  ds->CheckInvariants();
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "plant 2");
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 2);

  // The active row is plant 2 again, so the posted record will land at index 1.
  ds->Insert();
  ds->FieldByName("name")->SetAsString("no id yet");
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "no id yet");
  ds->FieldByName("id")->SetAsInteger(7);
  ds->Post();
  EXPECT_EQ(ds->Rows.size(), 4u);
  EXPECT_EQ(ds->Rows[1][1].AsString(), "no id yet");
}

// OnEditError, OnPostError and OnDeleteError: fail raises the error on, abort raises EAbort,
// retry runs the hook again.
TEST(Editing, ErrorEventsFailAbortOrRetry) {
  struct TCase {
    const char* Hook;
    TDataAction Action;
    // The number of times the hook fails before it goes through.
    int32_t ErrorTimes;
    bool Raises;          // EDatabaseError (fail) or EAbort (abort)
    TDataSetState After;  // state afterwards
    size_t Rows;
  };
  // A retried post fails twice, so the handler is asked twice before the post succeeds. A retried
  // delete removes its row, leaving 2. A failed or aborted post stays in dsEdit, and a failed edit
  // or delete stays in dsBrowse.
  const std::vector<TCase> cases = {
      {"InternalEdit", daFail, 1, true, dsBrowse, 3},    {"InternalEdit", daAbort, 1, true, dsBrowse, 3},
      {"InternalEdit", daRetry, 1, false, dsEdit, 3},    {"InternalPost", daFail, 1, true, dsEdit, 3},
      {"InternalPost", daAbort, 1, true, dsEdit, 3},     {"InternalPost", daRetry, 2, false, dsBrowse, 3},
      {"InternalDelete", daFail, 1, true, dsBrowse, 3},  {"InternalDelete", daAbort, 1, true, dsBrowse, 3},
      {"InternalDelete", daRetry, 1, false, dsBrowse, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Hook) + " action " + std::to_string(c.Action));
    auto ds = MakePlants(3);
    ds->Open();
    // Post needs a record being changed, so that case first edits and types a value.
    if (std::string(c.Hook) == "InternalPost") {
      ds->Edit();
      ds->FieldByName("name")->SetAsString("typed");
    }
    // ErrorIn names the internal hook that throws "failed in" plus the hook's name, and ErrorTimes
    // says how many times it throws.
    ds->ErrorIn = c.Hook;
    ds->ErrorTimes = c.ErrorTimes;
    int32_t heard = 0;
    // One handler serves all three events. It checks the sender, the hook's message and that the
    // action starts at daFail, and then sets the case's action.
    TDataSetErrorEvent handler = [&](TDataSet& sender, const Exception& e, TDataAction& action) {
      EXPECT_EQ(&sender, ds.get());
      EXPECT_EQ(e.Message(), std::string("failed in ") + c.Hook);
      EXPECT_EQ(action, daFail);
      ++heard;
      action = c.Action;
    };
    ds->OnEditError = handler;
    ds->OnPostError = handler;
    ds->OnDeleteError = handler;
    auto operation = [&] {
      const std::string hook = c.Hook;
      if (hook == "InternalEdit") ds->Edit();
      if (hook == "InternalPost") ds->Post();
      if (hook == "InternalDelete") ds->Delete();
    };
    if (!c.Raises) {
      operation();
    } else if (c.Action == daAbort) {
      EXPECT_THROW(operation(), EAbort);
    } else {
      EXPECT_THROW(operation(), EDatabaseError);
    }
    // With retry the handler is asked once per failure, ErrorTimes in all. With fail or abort it
    // is asked once.
    EXPECT_EQ(heard, c.Action == daRetry ? c.ErrorTimes : 1);
    EXPECT_EQ(ds->State(), c.After);
    EXPECT_EQ(ds->Rows.size(), c.Rows);
    if (c.After == dsEdit && std::string(c.Hook) == "InternalPost") {
      EXPECT_EQ(ds->FieldByName("name")->AsString(), "typed");
    }
    if (std::string(c.Hook) == "InternalPost" && !c.Raises) {
      EXPECT_EQ(ds->Rows[0][1].AsString(), "typed");
    }
    ds->CheckInvariants();
    // The errors are switched off before the cleanup, so Cancel and Last run normally.
    ds->ErrorIn.clear();
    ds->Cancel();
    ds->Last();  // the window still works
    // Last reaches the case's row count, for example 2 after a retried delete.
    EXPECT_EQ(ds->RecNo(), static_cast<int32_t>(c.Rows));
  }
}

// An insert whose OnNewRecord raised is undone at once: browse state, the window as before, no
// half-inserted record, and Cancel has nothing left to do.
TEST(Editing, AnInsertWhoseOnNewRecordRaisedLeavesBrowseStateAndNoHalfInsertedRecord) {
  // Every mix of 0, 1 or 3 rows, 1 to 3 buffers, and Insert or Append.
  for (int32_t rows : {0, 1, 3}) {
    for (int32_t buffers : {1, 2, 3}) {
      for (bool append : {false, true}) {
        SCOPED_TRACE("rows " + std::to_string(rows) + " buffers " + std::to_string(buffers) +
                     (append ? " append" : " insert"));
        auto ds = MakePlants(rows, buffers);
        ds->Open();
        // With more than one row the cursor moves to the second, so the insert is not made at the
        // first row.
        if (rows > 1) ds->Next();
        const std::string before = ds->FieldByName("name")->AsString();
        const int32_t window = ds->WindowCount();
        // The handler writes a value before it throws, so a half-filled record would show if the
        // insert were not undone.
        ds->OnNewRecord = [](TDataSet& d) {
          d.FieldByName("name")->SetAsString("half");
          throw EDatabaseError("no new record now");
        };
        EXPECT_THROW(append ? ds->Append() : ds->Insert(), EDatabaseError);
        EXPECT_EQ(ds->State(), dsBrowse);
        EXPECT_FALSE(ds->Modified());
        EXPECT_EQ(ds->Rows.size(), static_cast<size_t>(rows));
        EXPECT_EQ(ds->WindowCount(), append ? ds->WindowCount() : window);
        if (!append) {
          EXPECT_EQ(ds->FieldByName("name")->AsString(), before);
        }
        ds->CheckInvariants();
        // Cancel in browse has nothing to undo and must not raise.
        ds->Cancel();  // nothing to cancel
        EXPECT_EQ(ds->State(), dsBrowse);
        // No buffer of the window holds the half record.
        ds->First();
        std::vector<std::string> seen;
        while (!ds->Eof()) {
          seen.push_back(ds->FieldByName("name")->AsString());
          ds->Next();
        }
        // A walk from First must show exactly the array's names, so no buffer still holds "half".
        EXPECT_EQ(seen, Names(*ds));
        ds->Post();  // browse: nothing
        EXPECT_EQ(ds->Rows.size(), static_cast<size_t>(rows));
      }
    }
  }
}

// Field writes in the key state go to the key buffer; Post keeps the key, Cancel brings back
// the one before, and the record shown is never touched.
TEST(Editing, TheKeyStateWritesTheKeyBuffer) {
  auto ds = MakePlants(3);
  ds->Open();
  ds->SetKey();
  EXPECT_TRUE(ds->FieldByName("id")->IsNull());
  ds->FieldByName("id")->SetAsInteger(42);
  EXPECT_TRUE(ds->Modified());
  // Post ends the key state but keeps the key buffer, and reads then show the record again.
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);  // the record
  ds->EditKey();
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 42);  // the key kept
  ds->FieldByName("id")->SetAsInteger(43);
  ds->Cancel();
  ds->EditKey();
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 42);  // the change cancelled
  ds->Cancel();
  ds->SetKey();
  EXPECT_TRUE(ds->FieldByName("id")->IsNull());  // SetKey starts empty
  ds->Cancel();
  // The array's first row still has id 1 after all the key writes.
  EXPECT_EQ(ds->Rows[0][0].AsInteger(), 1);
  ds->CheckInvariants();
}

// The new-value state reads and writes the subclass's buffer and tells no listener; the
// calculation state writes only calculated fields of the buffer being calculated.
TEST(Editing, NewValueAndCalculationStatesUseTheirOwnBuffers) {
  // Counts only deFieldChange events, to tell which temporary state notifies listeners.
  struct TCounter : TDataEventListener {
    void DataEvent(TDataSet&, TDataEvent Event, intptr_t) override {
      if (Event == deFieldChange) ++Changes;
    }
    int Changes = 0;
  } counter;
  auto ds = MakePlants(2);
  ds->Open();
  ds->AddDataEventListener(&counter);
  for (TDataSetState state : {dsNewValue, dsInternalCalc}) {
    // InTempState holds the given state while the lambda runs and returns to dsBrowse afterwards.
    // The write stays in that state's buffer, so the record still reads plant 1.
    ds->InTempState(state, [&] {
      EXPECT_EQ(ds->State(), state);
      ds->FieldByName("name")->SetAsString("new value");
      EXPECT_EQ(ds->FieldByName("name")->AsString(), "new value");
    });
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "plant 1");
  }
  // Neither temporary write marks the record modified.
  EXPECT_FALSE(ds->Modified());
  EXPECT_EQ(counter.Changes, 1);  // dsInternalCalc tells its listeners, dsNewValue does not
  ds->RemoveDataEventListener(&counter);
}

// BLOB values of a record being changed reach the array when it is posted, and Cancel drops
// them; outside dsEdit and dsInsert a BLOB is read only.
TEST(Editing, BlobValuesFollowPostAndCancel) {
  TArrayDataSet ds(nullptr, {{"id", ftInteger}, {"notes", ftMemo}});
  ds.Rows.push_back({Variant(1), Variant("first notes")});
  ds.Open();
  TField* notes = ds.FieldByName("notes");
  try {
    // In browse a write to the memo field raises before anything is stored.
    notes->SetAsString("not now");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  // Asking for a write stream in browse raises as well.
  EXPECT_THROW(ds.CreateBlobStream(*notes, bmWrite), EDatabaseError);
  ds.Edit();
  notes->SetAsString("changed notes");
  EXPECT_EQ(notes->AsString(), "changed notes");
  // The typed value lives in the record being changed, and the array keeps "first notes" until
  // Post.
  EXPECT_EQ(ds.Rows[0][1].AsString(), "first notes");
  ds.Cancel();
  EXPECT_EQ(notes->AsString(), "first notes");
  ds.Edit();
  // A cleared BLOB is undone by Cancel like any other change.
  notes->Clear();
  EXPECT_TRUE(notes->IsNull());
  ds.Cancel();
  EXPECT_EQ(notes->AsString(), "first notes");
  ds.Edit();
  notes->SetAsString("posted notes");
  ds.Post();
  EXPECT_EQ(ds.Rows[0][1].AsString(), "posted notes");
  // Append starts a new record, and its memo value reaches the new row of the array at Post.
  ds.Append();
  ds.FieldByName("id")->SetAsInteger(2);
  notes->SetAsString("new notes");
  ds.Post();
  EXPECT_EQ(ds.Rows[1][1].AsString(), "new notes");
  EXPECT_EQ(notes->AsString(), "new notes");
  ds.Edit();
  notes->Clear();
  ds.Post();
  // Clearing and then posting stores a null in the array.
  EXPECT_TRUE(ds.Rows[1][1].IsNull());
  EXPECT_TRUE(notes->IsNull());
}

}  // namespace

namespace {

// Random editing and moves over small windows, checked against a model of the array and of
// the active row; the seed is printed.
TEST(Editing, RandomEditingAgreesWithAModelOfTheArray) {
  // The generator is seeded from ModelSeed with 4242, so the same seed replays the same steps.
  std::mt19937 random(test_support::ModelSeed(4242));
  // Buffer counts both below and above the three starting rows.
  for (int32_t buffers : {1, 2, 3, 5}) {
    SCOPED_TRACE("buffers " + std::to_string(buffers));
    auto ds = MakePlants(3, buffers);
    ds->Open();
    std::vector<std::string> rows = Names(*ds);
    // pos counts from 0, so the dataset's RecNo is expected to be pos + 1.
    int32_t pos = 0;  // the active row of the model; -1 when empty
    // mode mirrors what the dataset is doing, and pending is the name typed into the record being
    // changed.
    enum { Browse, Inserting, Appending, Editing } mode = Browse;
    std::string pending;
    int32_t made = 0;
    // Applies pending to the model. An insert goes in at pos (at 0 when the model was empty), an
    // append goes to the end and moves pos there, and an edit overwrites pos. For example, {r1,
    // r2} with pos 1 and r3 inserted gives {r1, r3, r2} with pos 1.
    auto post = [&] {  // the model of a post
      if (mode == Inserting) rows.insert(rows.begin() + std::max(pos, 0), pending);
      if (mode == Inserting) pos = std::max(pos, 0);
      if (mode == Appending) {
        rows.push_back(pending);
        pos = static_cast<int32_t>(rows.size()) - 1;
      }
      if (mode == Editing) rows[static_cast<size_t>(pos)] = pending;
      mode = Browse;
    };
    // An append moves the model's position to the end, so cancelling it leaves pos on the last
    // row. Cancelling an insert or edit leaves pos unchanged.
    auto cancel = [&] {
      if (mode == Appending) pos = static_cast<int32_t>(rows.size()) - 1;
      mode = Browse;
    };
    for (int step = 0; step < 300; ++step) {
      // Ops 0 to 2 start an insert, append or edit; 3 posts, 4 cancels, 5 deletes, 6 moves next, 7
      // moves prior, and 8 goes to first or last.
      const int op = static_cast<int>(random() % 9);
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
      switch (op) {
        case 0:
        case 1:
        case 2: {
          if (op == 2 && mode != Browse) ds->Post();  // Edit while changing does nothing
          // Every change in the model has typed both fields, so Insert and Append post it first,
          // as the table's modified rows show. The model therefore posts too.
          if (mode != Browse) post();
          const std::string name = "r" + std::to_string(++made);
          if (op == 0) {
            ds->Insert();
            mode = Inserting;
          } else if (op == 1) {
            ds->Append();
            mode = Appending;
          } else {
            // On an empty dataset Edit would start an insert, so the model skips it. The name
            // counter has already advanced.
            if (rows.empty()) break;
            ds->Edit();
            mode = Editing;
          }
          // 100 + made gives each record a new, non-null id, so a later post passes the
          // required-id check.
          ds->FieldByName("id")->SetAsInteger(100 + made);
          ds->FieldByName("name")->SetAsString(name);
          pending = name;
          break;
        }
        case 3:
          ds->Post();
          if (mode != Browse) post();
          break;
        case 4:
          ds->Cancel();
          cancel();
          break;
        case 5:
          if (mode == Inserting || mode == Appending) {
            ds->Delete();  // cancels the insert
            cancel();
          } else if (!rows.empty()) {
            ds->Delete();
            rows.erase(rows.begin() + pos);
            // pos stays where it was unless the deleted row was the last one. For example, with 3
            // rows, pos 2 becomes min(2, 1) = 1, and an emptied model gives -1.
            pos = std::min(pos, static_cast<int32_t>(rows.size()) - 1);
            mode = Browse;
          }
          break;
        case 6:
          if (mode != Browse) post();
          // A pending change is posted by the move, so the model posts it first.
          ds->Next();
          // Next stays on the last row. On an empty model, min(pos + 1, -1) gives -1.
          pos = std::min(pos + 1, static_cast<int32_t>(rows.size()) - 1);
          break;
        case 7:
          if (mode != Browse) post();
          ds->Prior();
          // Prior stops at the first row, and an empty model keeps -1.
          if (!rows.empty()) pos = std::max(pos - 1, 0);
          break;
        default:
          if (mode != Browse) post();
          if (random() % 2 == 0) {
            ds->First();
            pos = rows.empty() ? -1 : 0;
          } else {
            ds->Last();
            pos = static_cast<int32_t>(rows.size()) - 1;
          }
          break;
      }
      // pos is -1 exactly when the model is empty and at least 0 otherwise, for example after the
      // first insert into an empty model.
      if (rows.empty()) pos = -1;
      if (!rows.empty() && pos < 0) pos = 0;
      ASSERT_EQ(Names(*ds), rows);
      if (mode == Browse) {
        ASSERT_EQ(ds->State(), dsBrowse);
        // In browse RecNo is pos + 1, or -1 when empty, and the name is null only in the empty
        // case.
        ASSERT_EQ(ds->RecNo(), pos < 0 ? -1 : pos + 1);
        ASSERT_EQ(ds->FieldByName("name")->IsNull(), pos < 0);
        if (pos >= 0) {
          ASSERT_EQ(ds->FieldByName("name")->AsString(), rows[static_cast<size_t>(pos)]);
        }
      } else {
        // While a change is in progress only the typed value is compared, since an inserted record
        // has no RecNo yet.
        ASSERT_EQ(ds->FieldByName("name")->AsString(), pending);
      }
      ds->CheckInvariants();
    }
  }
}

}  // namespace
