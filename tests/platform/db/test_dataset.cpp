// The abstract dataset over the array dataset: the order of opening and closing, a failed
// open, the window of record buffers and navigation, bookmarks and record numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/TestSeed.h"

namespace {

using test_support::TArrayDataSet;
using Log = std::vector<std::string>;

// Builds an array dataset with an integer id and a name of width 12. It fills rows with ids 1 to
// rows and names "plant N", so zero rows gives an empty dataset and row N reads id N.
std::unique_ptr<TArrayDataSet> MakePlants(int32_t rows) {
  auto ds = std::make_unique<TArrayDataSet>(
      nullptr, std::vector<TArrayDataSet::TColumn>{{"id", ftInteger, 0, true}, {"name", ftString, 12}});
  for (int32_t i = 0; i < rows; ++i) ds->Rows.push_back({Variant(i + 1), Variant("plant " + std::to_string(i + 1))});
  return ds;
}

void LogEvents(TArrayDataSet& ds) {
  // Each event appends its name to the same Log the dataset's own steps write to, so a test sees
  // events and internal steps in one order. The inner lambda keeps the name pointer, which is a
  // string literal and outlives the dataset.
  auto add = [&ds](const char* name) { return [&ds, name](TDataSet&) { ds.Log.push_back(name); }; };
  ds.BeforeOpen = add("BeforeOpen");
  ds.AfterOpen = add("AfterOpen");
  ds.BeforeClose = add("BeforeClose");
  ds.AfterClose = add("AfterClose");
  ds.BeforeScroll = add("BeforeScroll");
  ds.AfterScroll = add("AfterScroll");
}

TEST(DataSet, OpensAndClosesInTheOrderTheComponentsAssume) {
  auto ds = MakePlants(2);
  ds->SetBufferCount(3);
  LogEvents(*ds);
  ds->Open();
  // With two rows and a window of three buffers, three record fetches are logged but WindowCount
  // is 2, so the third fetch finds no further record.
  EXPECT_EQ(ds->Log, (Log{"BeforeOpen", "OpenCursor", "InternalOpen", "InternalInitFieldDefs", "CreateFields",
                          "BindFields", "InternalFirst", "GetRecord next", "GetRecord next", "GetRecord next",
                          "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds->State(), dsBrowse);
  // No fields were added before opening, so the fields were made from the definitions.
  EXPECT_TRUE(ds->DefaultFields());
  ASSERT_EQ(ds->Fields().Count(), 2);
  EXPECT_EQ(ds->FieldDefs().Count(), 2);
  EXPECT_TRUE(ds->FieldDefs().Updated());
  // The name lookup ignores case: "ID" finds the id field, whose FieldNo is the 1-based position
  // of its definition.
  EXPECT_EQ(ds->FieldByName("ID")->FieldNo(), 1);
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "plant 1");
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(ds->WindowCount(), 2);
  ds->CheckInvariants();

  ds->Open();  // open already: nothing
  ds->Log.clear();
  ds->Close();
  EXPECT_EQ(ds->Log, (Log{"BeforeClose", "CloseCursor", "InternalClose", "AfterClose"}));
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->Fields().Count(), 0);  // default fields go with the cursor
  ds->CheckInvariants();
  ds->Log.clear();
  ds->Close();  // closed already: nothing
  EXPECT_TRUE(ds->Log.empty());
}

// A failure at any step of opening leaves the dataset closed with nothing allocated, and it
// opens normally afterwards.
TEST(DataSet, AnOpenThatFailsLeavesTheDatasetInactiveWithNothingAllocated) {
  // Each name is a step as it appears in the open log. FailIn makes that step throw EAbort, so
  // each pass checks the rollback after a failure at a later point of opening.
  for (const char* step : {"OpenCursor", "InternalOpen", "InternalInitFieldDefs", "CreateFields", "BindFields",
                           "InternalFirst", "GetRecord next"}) {
    SCOPED_TRACE(step);
    auto ds = MakePlants(3);
    ds->FailIn = step;
    EXPECT_THROW(ds->Open(), EAbort);
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->State(), dsInactive);
    EXPECT_EQ(ds->Fields().Count(), 0);
    EXPECT_EQ(ds->CalcFieldsSize(), 0);
    ds->CheckInvariants();
    // A failure in OpenCursor leaves no cursor to close. A failure at any later step must have run
    // InternalClose.
    if (std::string(step) != "OpenCursor") {
      // The cursor was closed again.
      EXPECT_NE(std::find(ds->Log.begin(), ds->Log.end(), "InternalClose"), ds->Log.end());
    }
    // Reopening after clearing the failure shows that nothing left by the failed open blocks a
    // second open.
    ds->FailIn.clear();
    ds->Open();
    EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 1);
  }
  // BeforeOpen vetoes before anything happens.
  auto ds = MakePlants(1);
  // A veto from BeforeOpen leaves the log empty, so OpenCursor and every later step never ran.
  ds->BeforeOpen = [](TDataSet&) { throw EAbort(); };
  EXPECT_THROW(ds->Open(), EAbort);
  EXPECT_TRUE(ds->Log.empty());
  EXPECT_FALSE(ds->Active());
}

// A persistent field without a field definition of its name stops the open.
TEST(DataSet, FieldsMadeBeforeOpeningAreBoundByName) {
  auto ds = MakePlants(1);
  ds->Fields().Add(std::make_unique<TStringField>("name", 12));
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->Fields().Count(), 1);
  // Only the added field exists, and it is bound to the second definition because "name" is the
  // second column.
  EXPECT_EQ(ds->Fields()[0]->FieldNo(), 2);
  // The field list refuses a new field while the dataset is open.
  EXPECT_THROW(ds->Fields().Add(std::make_unique<TIntegerField>("x")), EDatabaseError);  // open
  ds->Close();
  EXPECT_EQ(ds->Fields().Count(), 1);  // persistent fields stay
  // After closing, the persistent field is unbound again, so its FieldNo is 0.
  EXPECT_EQ(ds->Fields()[0]->FieldNo(), 0);
  // No definition matches this name, so the next open throws an error naming the field and
  // pointing at the dataset.
  ds->Fields().Add(std::make_unique<TIntegerField>("missing"));
  try {
    ds->Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'missing' not found");
    EXPECT_EQ(e.Component(), ds.get());
  }
  EXPECT_FALSE(ds->Active());
  ds->Fields().Clear();
  // After the list is cleared, FieldByName throws while FindField returns nullptr for the same
  // name.
  EXPECT_THROW(ds->FieldByName("name"), EDatabaseError);
  EXPECT_EQ(ds->FindField("name"), nullptr);
}

TEST(DataSet, AnEmptyDatasetIsBofAndEofAndReadsNull) {
  auto ds = MakePlants(0);
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  // With no records there is no active buffer, so field reads give null, an empty string and 0.
  EXPECT_EQ(ds->ActiveBuffer(), nullptr);
  EXPECT_TRUE(ds->FieldByName("id")->IsNull());
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "");
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 0);
  // MoveBy returns the distance actually moved, which is 0 here.
  EXPECT_EQ(ds->MoveBy(3), 0);
  ds->Last();
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  // An empty dataset gives an empty bookmark and a record number of -1.
  EXPECT_EQ(ds->GetBookmark(), "");
  EXPECT_EQ(ds->RecNo(), -1);
  EXPECT_EQ(ds->RecordCount(), 0);
  ds->CheckInvariants();
  // A closed dataset reads null too (no stale buffer), and moving needs it open.
  auto full = MakePlants(2);
  full->Open();
  TField* id = full->FieldByName("id");
  full->Close();
  full->Fields().Add(std::make_unique<TIntegerField>("id"));
  // The field is added after closing and reads null because the closed dataset has no buffer to
  // read.
  EXPECT_TRUE(full->FieldByName("id")->IsNull());
  (void)id;
  try {
    // Moving on a closed dataset throws rather than fetching.
    full->Next();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
  }
}

TEST(DataSet, NextAndPriorStopAtTheEndsAndKeepTheRecord) {
  auto ds = MakePlants(3);
  ds->SetBufferCount(2);
  ds->Open();
  TField* id = ds->FieldByName("id");
  ds->Next();
  ds->Next();
  EXPECT_EQ(id->AsInteger(), 3);
  EXPECT_FALSE(ds->Eof());
  ds->Log.clear();
  // From the last record, a move of 1 moves nothing, returns 0 and sets Eof, while the field still
  // shows record 3.
  EXPECT_EQ(ds->MoveBy(1), 0);  // past the last: Eof, still on the last record
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(id->AsInteger(), 3);
  ds->Next();  // at Eof: nothing is fetched
  EXPECT_EQ(id->AsInteger(), 3);
  // From record 3 only two steps back are possible, so MoveBy(-5) returns -2, sets Bof and lands
  // on record 1.
  EXPECT_EQ(ds->MoveBy(-5), -2);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(id->AsInteger(), 1);
  ds->CheckInvariants();
}

TEST(DataSet, BookmarksAreByteStringsThatFindTheirRecordAgain) {
  auto ds = MakePlants(10);
  ds->SetBufferCount(3);
  ds->Open();
  ds->MoveBy(6);
  const TBookmark seventh = ds->GetBookmark();
  // MoveBy(6) from record 1 lands on record 7. The array dataset's bookmark for it is four bytes
  // long.
  EXPECT_EQ(seventh.size(), 4u);
  ds->First();
  const TBookmark first = ds->GetBookmark();
  EXPECT_TRUE(ds->BookmarkValid(seventh));
  EXPECT_LT(ds->CompareBookmarks(first, seventh), 0);
  EXPECT_GT(ds->CompareBookmarks(seventh, first), 0);
  EXPECT_EQ(ds->CompareBookmarks(seventh, seventh), 0);
  // Empty bookmarks compare equal to each other and greater than any non-empty one.
  EXPECT_EQ(ds->CompareBookmarks("", ""), 0);
  EXPECT_GT(ds->CompareBookmarks("", first), 0);
  EXPECT_LT(ds->CompareBookmarks(first, ""), 0);

  ds->GotoBookmark(seventh);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 7);
  EXPECT_EQ(ds->RecNo(), 7);
  // In the window of three buffers, the record reached by the bookmark sits at slot 1, with one
  // record before it and one after.
  EXPECT_EQ(ds->ActiveRecord(), 1);  // centred in the window of three
  EXPECT_EQ(ds->WindowCount(), 3);
  ds->CheckInvariants();

  // A bookmark of a record that is gone: the exact resync fails.
  ds->Rows.resize(5);
  // With the rows cut to five, the bookmark of row 7 is invalid and GotoBookmark throws "Record
  // not found". SetRecNo still works on the rows that are left.
  EXPECT_FALSE(ds->BookmarkValid(seventh));
  try {
    ds->GotoBookmark(seventh);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Record not found");
  }
  ds->SetRecNo(2);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 2);
  EXPECT_EQ(ds->RecordCount(), 5);
}

// Random moves over the array with a small window, checked after each step against an index
// into the array.
TEST(DataSet, RandomNavigationAgreesWithAnIndexIntoTheArray) {
  // The seed comes from ModelSeed with 58059 as its argument and is printed in every trace, so a
  // failing run can be repeated.
  const uint32_t seed = test_support::ModelSeed(58059);
  std::mt19937 random(seed);
  for (int32_t rows : {0, 1, 2, 7, 40}) {
    for (int32_t window : {1, 2, 5}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", rows " + std::to_string(rows) + ", window " +
                   std::to_string(window));
      auto ds = MakePlants(rows);
      ds->Logging = false;
      ds->SetBufferCount(window);
      ds->Open();
      TField* id = ds->FieldByName("id");
      int32_t index = 0;  // the expected record (0-based); meaningless while empty
      // Opening puts the dataset at Bof. It is at Eof only when there are no rows.
      bool bof = true, eof = rows == 0;
      std::vector<std::pair<TBookmark, int32_t>> marks;
      for (int step = 0; step < 300; ++step) {
        // Operation 0 is First, 1 is Last, 2 to 4 are MoveBy, 5 takes a bookmark, 6 goes to one
        // and 7 sets a record number. Operations that have nothing to act on skip the checks
        // through continue.
        const int op = static_cast<int>(random() % 8);
        std::string what;
        if (op == 0) {
          what = "First";
          ds->First();
          index = 0;
          bof = true;
          eof = rows == 0;
        } else if (op == 1) {
          what = "Last";
          ds->Last();
          index = rows - 1;
          eof = true;
          bof = rows == 0;
        } else if (op <= 4) {
          // The distance runs from -6 to 6. A distance of 0 expects no movement and leaves both
          // flags unchanged.
          const int32_t distance = static_cast<int32_t>(random() % 13) - 6;
          what = "MoveBy " + std::to_string(distance);
          const int32_t moved = ds->MoveBy(distance);
          int32_t expected = 0;
          // A forward move at Eof moves nothing. Otherwise it moves at most to the last row and
          // clears Bof. For example, with 7 rows, index 5 and distance 4, the expected move is
          // min(4, 1) = 1, short of 4, so Eof is set.
          if (distance > 0 && !eof) {
            expected = std::min(distance, rows - 1 - index);
            bof = false;
            if (expected < distance) eof = true;
          } else if (distance < 0 && !bof) {
            expected = std::max(distance, -index);
            eof = false;
            if (expected > distance) bof = true;
          }
          EXPECT_EQ(moved, expected) << what;
          index += expected;
        } else if (op == 5 && rows > 0) {
          what = "GetBookmark";
          marks.emplace_back(ds->GetBookmark(), index);
        } else if (op == 6 && !marks.empty()) {
          const auto& mark = marks[random() % marks.size()];
          what = "GotoBookmark " + std::to_string(mark.second);
          ds->GotoBookmark(mark.first);
          index = mark.second;
          // Going to a bookmark or setting a record number lands on a real record, so both flags
          // are cleared.
          bof = eof = false;
        } else if (op == 7 && rows > 0) {
          // The target is 0-based, while SetRecNo takes a 1-based number.
          const int32_t target = static_cast<int32_t>(random() % static_cast<uint32_t>(rows));
          what = "SetRecNo " + std::to_string(target + 1);
          ds->SetRecNo(target + 1);
          index = target;
          bof = eof = false;
        } else {
          continue;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        ds->CheckInvariants();
        ASSERT_EQ(ds->Bof(), bof);
        ASSERT_EQ(ds->Eof(), eof);
        // An empty dataset reads null. Otherwise both the id and RecNo equal the model index plus
        // one.
        if (rows == 0) {
          ASSERT_TRUE(id->IsNull());
        } else {
          ASSERT_EQ(id->AsInteger(), index + 1);
          ASSERT_EQ(ds->RecNo(), index + 1);
        }
      }
    }
  }
}

TEST(DataSet, ResyncRereadsTheWindowAroundTheCurrentRecord) {
  auto ds = MakePlants(9);
  ds->SetBufferCount(5);
  ds->Open();
  // With five buffers, MoveBy(6) from id 1 fills the window with ids 3 to 7 and leaves the active
  // record in the last slot, 4.
  ds->MoveBy(6);  // id 7, window 3..7
  EXPECT_EQ(ds->ActiveRecord(), 4);
  ds->Rows[6][1] = Variant("renamed");
  // Resync with no modes rereads the window, keeping the active slot and picking up the changed
  // name.
  ds->Resync({});  // at the active position
  EXPECT_EQ(ds->FieldByName("name")->AsString(), "renamed");
  EXPECT_EQ(ds->ActiveRecord(), 4);
  ds->PositionCursorOnActive();  // the re-reading above left the cursor elsewhere
  // rmCenter puts the record in slot 2, the middle of five, with two records on each side.
  ds->Resync({rmCenter});
  EXPECT_EQ(ds->ActiveRecord(), 2);
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 7);
  ds->CheckInvariants();
  // Rows gone from under the cursor: the nearest one that is left, or an empty window.
  ds->Rows.resize(3);
  // Row 7 is gone, so the resync settles on id 3, the nearest row left.
  ds->Resync({});
  EXPECT_EQ(ds->FieldByName("id")->AsInteger(), 3);
  ds->Rows.clear();
  ds->Resync({});
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->FieldByName("id")->IsNull());
  ds->CheckInvariants();
  // A window made smaller or larger on an open dataset keeps the record.
  auto other = MakePlants(9);
  other->Open();
  other->MoveBy(4);
  // Changing the buffer count on an open dataset keeps the current record, and navigation from it
  // still works.
  other->SetBufferCount(4);
  EXPECT_EQ(other->FieldByName("id")->AsInteger(), 5);
  other->SetBufferCount(2);
  EXPECT_EQ(other->FieldByName("id")->AsInteger(), 5);
  other->Next();
  EXPECT_EQ(other->FieldByName("id")->AsInteger(), 6);
  other->CheckInvariants();
}

}  // namespace

// Every data field is bound to the first definition of its name (case ignored), whether the
// definitions are searched in turn (a short list) or through the name index (a long one), in
// whatever order and subset the field list takes; calculated fields take no definition.
TEST(DataSet, FieldsAreBoundToTheFirstDefinitionOfTheirName) {
  // Each case describes the columns, renames that make names repeat, and an optional list of
  // persistent fields.
  struct TCase {
    const char* What;
    int32_t Columns;                                       // named c0, c1, ...
    std::vector<std::pair<int32_t, std::string>> Renamed;  // column -> another name
    std::vector<std::string> Fields;  // empty: the default fields; "=name": calculated
  };
  // The cases run from 3 to 60 columns, including the neighbouring counts 32 and 33. Several
  // rename columns so that a name repeats with different case.
  const TCase cases[] = {
      {"short, default fields", 3, {}, {}},
      {"thirty-two, default fields", 32, {}, {}},
      {"thirty-three, default fields", 33, {}, {}},
      {"thirty-three, the last name repeats the first", 33, {{32, "C0"}}, {}},
      {"long, default fields", 60, {}, {}},
      {"long, a later name repeats an earlier one", 40, {{10, "C3"}, {33, "c3"}}, {}},
      {"short, a repeated name", 5, {{4, "C1"}}, {}},
      {"long, fields in another order and case, calculated ones among them",
       40,
       {},
       {"C39", "=total", "c0", "c17", "=label", "C1", "c38"}},
      {"thirty-three, one field", 33, {}, {"c32"}},
      {"short, the same field name twice", 20, {}, {"c5", "C5", "=c5"}},
      {"long, the same field name twice", 50, {}, {"c45", "C45", "=c45"}},
  };
  // Lowercases a name so the expected binding ignores case, as the dataset does.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<TArrayDataSet::TColumn> columns;
    for (int32_t i = 0; i < c.Columns; ++i)
      columns.push_back({"c" + std::to_string(i), ftString, 8});
    // For example, renaming column 32 to "C0" makes the 33rd default field match column 0, so it
    // must get FieldNo 1, not 33.
    for (const auto& [column, name] : c.Renamed) columns[static_cast<size_t>(column)].Name = name;
    TArrayDataSet ds(nullptr, columns);
    for (const std::string& name : c.Fields) {
      // A leading '=' marks a calculated field, named by the rest of the string.
      if (name[0] == '=')
        ds.Fields().Add(std::make_unique<TStringField>(name.substr(1), 8, fkCalculated));
      else
        ds.Fields().Add(std::make_unique<TStringField>(name, 8));
    }
    ds.Open();
    ASSERT_EQ(ds.Fields().Count(),
              c.Fields.empty() ? c.Columns : static_cast<int32_t>(c.Fields.size()));
    for (int32_t i = 0; i < ds.Fields().Count(); ++i) {
      const TField* field = ds.Fields()[i];
      int32_t expected = 0;  // calculated: none
      if (!field->Calculated()) {
        const auto first =
            std::find_if(columns.begin(), columns.end(), [&](const TArrayDataSet::TColumn& col) {
              return lower(col.Name) == lower(field->FieldName());
            });
        ASSERT_NE(first, columns.end());
        // The expected FieldNo is the 1-based index of the first column whose name matches
        // ignoring case. "C39" among 40 columns gets 40, and "c5" and "C5" both get 6.
        expected = static_cast<int32_t>(first - columns.begin()) + 1;
      }
      EXPECT_EQ(field->FieldNo(), expected) << field->FieldName();
    }
    ds.Close();
  }
  // With thirty columns, c0 to c29, there is no definition for "c30", so the open throws an error
  // naming it and the dataset stays inactive.
  std::vector<TArrayDataSet::TColumn> columns;
  for (int32_t i = 0; i < 30; ++i) columns.push_back({"c" + std::to_string(i), ftString, 8});
  TArrayDataSet ds(nullptr, columns);
  ds.Fields().Add(std::make_unique<TStringField>("c29", 8));
  ds.Fields().Add(std::make_unique<TStringField>("c30", 8));
  try {
    ds.Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'c30' not found");
  }
  EXPECT_FALSE(ds.Active());
}
