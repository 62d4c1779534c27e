// The list combo with values: the forms' combos, ItemIndex, Value and the text in step, the
// search, leaving with unmatched text, undo, the paging keys, sorting, OnChange's rule and the
// column measuring of a fill, driven by real keys.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetrics>
#include <functional>
#include <string>
#include <vector>

#include "controls/IncCombo.h"
#include "platform/Text1252.h"
#include "tests/controls/TestListCombo.h"

namespace list_combo_test {

using TChanges = std::vector<TListComboChange>;

// ---- The forms' combos ----

TEST_F(ListComboTest, ThePlacedComboStartsEmptyWithItsDefaults) {
  // A combo made by the fixture starts with empty text, ItemIndex -1 and an empty value.
  EXPECT_EQ(Now(), (TListComboChange{"", -1, ""}));
  EXPECT_EQ(C->Style(), csIncSearch);
  EXPECT_EQ(C->AutoDropDown(), adNever);
  EXPECT_EQ(C->ButtonDisplay(), bdAlways);
  EXPECT_EQ(C->ShowComboButton(), scAlways);
  EXPECT_EQ(C->ButtonStyle(), bsComboAuto);
  EXPECT_FALSE(C->CanBeBlank());
  EXPECT_FALSE(C->UseValues());
  const TListBoxOptions& o = C->DropDownOptions();
  EXPECT_EQ(o.ColCount(), 0);
  EXPECT_EQ(o.ColWidths(), "");
  EXPECT_EQ(o.TitleText(), "");
  EXPECT_FALSE(o.Sorted());
  EXPECT_EQ(o.MaxRows(), 7);
  EXPECT_EQ(o.Color(), clWindow);
}

TEST_F(ListComboTest, MonthsWithValuesFollowSetValueAndSetItemIndexSilently) {
  // Months gives items January to December with values "1" to "12", as the cases below show.
  Months();
  struct TCase {
    const char* Value;
    TListComboChange Expected;
  };
  // A value with no item, like "13", empties the text and ItemIndex but keeps the value; the empty
  // value clears all three.
  const TCase cases[] = {
      {"5", {"May", 4, "5"}},     {"13", {"", -1, "13"}}, {"12", {"December", 11, "12"}},
      {"1", {"January", 0, "1"}}, {"", {"", -1, ""}},     {"7", {"July", 6, "7"}},
  };
  for (const TCase& c : cases) {
    C->SetValue(c.Value);
    EXPECT_EQ(Now(), c.Expected) << "SetValue " << c.Value;
    EXPECT_TRUE(C->Editing()) << "the program's text counts as edited";
  }
  // Neither SetValue nor SetItemIndex calls OnChange, so Changes stays empty through all of them.
  C->SetItemIndex(2);
  EXPECT_EQ(Now(), (TListComboChange{"March", 2, "3"}));
  EXPECT_EQ(Changes, TChanges{}) << "the program's selections are silent";
}

TEST_F(ListComboTest, WeeksPlantsAndVarietiesAndAFullTwelveRowList) {
  // Weeks 1 to 4 without values: SetValue matches the first column exactly.
  Fill({"1", "2", "3", "4"});
  // Without values, SetValue("3") finds the item whose first column is exactly "3", index 2, and
  // the value is the text itself.
  C->SetValue("3");
  EXPECT_EQ(Now(), (TListComboChange{"3", 2, "3"}));
  // Plants and varieties: keys filled pair by pair, reselected by value.
  MakeCombo();
  C->SetUseValues(true);
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Peas", "-7"}, {"Beans", "12"}, {"Kale", "3"}};
  // Items and values are added one pair at a time, so both lists stay the same length and index i
  // of one goes with index i of the other.
  for (const auto& [item, value] : pairs) {
    C->Items().Add(item);
    C->Values().Add(value);
  }
  C->SetValue("12");
  EXPECT_EQ(Now(), (TListComboChange{"Beans", 1, "12"}));
  C->SetValue("-7");
  EXPECT_EQ(Now(), (TListComboChange{"Peas", 0, "-7"}));
  C->Items().Clear();
  C->Values().Clear();
  for (const auto& [item, value] : pairs) {
    C->Items().Add(item);
    C->Values().Add(value);
  }
  // After both lists were cleared and refilled, SetValue looks "3" up in the new values and finds
  // Kale.
  C->SetValue("3");
  EXPECT_EQ(Now(), (TListComboChange{"Kale", 2, "3"})) << "reselected after a refill";
  // Months to show: "1" to "12" with a list of twelve rows, every row visible.
  MakeCombo();
  for (int m = 1; m <= 12; ++m) C->Items().Add(std::to_string(m));
  // With MaxRows 12 all twelve items fit, so no scroll bar shows, the top row stays 0 and the list
  // opens on "6", row 5.
  C->DropDownOptions().SetMaxRows(12);
  C->SetValue("6");
  Focus();
  C->DropDown(dsUserAction);
  ASSERT_TRUE(C->List());
  EXPECT_EQ(C->List()->VisibleRowCount(), 12);
  EXPECT_FALSE(C->List()->ScrollBarVisible());
  EXPECT_EQ(C->List()->TopRow(), 0);
  EXPECT_EQ(C->List()->Row(), 5);
  C->CloseUp();
  EXPECT_EQ(Changes, TChanges{});
}

TEST_F(ListComboTest, SetItemIndexIgnoresTheCurrentAndBadIndexesAndClearsOnMinusOne) {
  // Only the first column shows: "Beans;Late" gives the text and value "Beans".
  Fill({"Peas;Early", "Beans;Late", "Kale"});
  C->SetItemIndex(1);
  EXPECT_EQ(Now(), (TListComboChange{"Beans", 1, "Beans"})) << "the first column";
  C->SetText("something else");
  // SetItemIndex compares with the current index, not the text, so asking again for index 1 leaves
  // a changed text in place.
  C->SetItemIndex(1);
  EXPECT_EQ(C->GetText(), "something else") << "the current index: nothing happens";
  // With three items, 3 is past the end and is ignored; the index stays 1.
  C->SetItemIndex(3);
  EXPECT_EQ(C->GetText(), "something else") << "past the end: ignored";
  EXPECT_EQ(C->ItemIndex(), 1);
  C->SetItemIndex(-1);
  EXPECT_EQ(Now(), (TListComboChange{"", -1, ""}));
  C->SetItemIndex(0);
  // Any negative index clears as -1 does.
  C->SetItemIndex(-5);
  EXPECT_EQ(Now(), (TListComboChange{"", -1, ""})) << "below 0 counts as -1";
  // Without UseValues SetValue matches the first column exactly.
  struct TCase {
    const char* Value;
    int Index;
  };
  // The match is exact and case-sensitive on the whole first column. "kale", a full "Peas;Early"
  // and the prefix "Pea" find nothing, and the value is kept as given.
  for (const TCase& c : {TCase{"Kale", 2}, TCase{"kale", -1}, TCase{"Peas;Early", -1},
                         TCase{"Peas", 0}, TCase{"Pea", -1}}) {
    C->SetValue(c.Value);
    EXPECT_EQ(C->ItemIndex(), c.Index) << c.Value;
    EXPECT_EQ(C->Value(), c.Value) << "kept even when nothing matched";
  }
  EXPECT_EQ(Changes, TChanges{});
}

// ---- The search ----

TEST_F(ListComboTest, TypingFindsTheLongestCommonPrefixOfTheFirstColumn) {
  struct TCase {
    TComboStyle Style;
    const char* Typed;
    TListComboChange Expected;
    int Best;
    size_t Beeps;
  };
  // Matching ignores case, and the text takes the item's own case: "BR" gives "Broad beans". In
  // csIncSearch a key that would leave no match, like the x of "bx", beeps and is dropped.
  // csIncSearchEdit keeps free text with no item or value and still reports the best prefix, Broad
  // beans at 1 for "brx".
  const TCase cases[] = {
      {csIncSearch, "b", {"Beans", 0, "10"}, 0, 0},
      {csIncSearch, "BR", {"Broad beans", 1, "11"}, 1, 0},
      {csIncSearch, "bru", {"Brussels", 2, "12"}, 2, 0},
      {csIncSearch, "bx", {"Beans", 0, "10"}, 0, 1},    // refused: the text stays
      {csIncSearch, "p", {"Peas", 4, "14"}, 4, 0},      // the earliest of two equal items
      {csIncSearchEdit, "brx", {"brx", -1, ""}, 1, 0},  // free text: no item, no value
      {csIncSearchEdit, "x", {"x", -1, ""}, 0, 0},      // nothing shared: best index 0
      {csIncSearchEdit, "e", {"e", -1, ""}, 0, 0},      // no accent folding in the search
      {csIncSearchEdit, "Cab", {"Cabbage", 3, "13"}, 3, 0},
  };
  for (const TCase& c : cases) {
    MakeCombo();
    Fill({"Beans", "Broad beans;Vicia", "Brussels", "Cabbage", "Peas", "Peas", "\xC9pinard"},
         {"10", "11", "12", "13", "14", "15", "16"});
    C->SetUseValues(true);
    C->SetStyle(c.Style);
    Focus();
    // Beeps from earlier cases are cleared, so each case counts only its own.
    Beeps.Kinds.clear();
    Type(c.Typed);
    EXPECT_EQ(Now(), c.Expected) << c.Typed;
    EXPECT_EQ(C->BestIndex(), c.Best) << c.Typed;
    EXPECT_EQ(Beeps.Kinds.size(), c.Beeps) << c.Typed;
    Leave();
  }
}

TEST_F(ListComboTest, AnItemTheComparisonAcceptsIsSelectedWhereTheSearchFoundNone) {
  struct TCase {
    TComboStyle Style;
    bool Hook;  // an OnCompareSearchText that accepts every text
    const char* Typed;
    TListComboChange Expected;
  };
  // With the hook, even "x", which no item starts with, selects item 0.
  const TCase cases[] = {
      // The search does not fold accents; the comparison does and completes the text.
      {csIncSearch, false, "e", {"\xE9" "chalote", 0, "1"}},
      {csIncSearchEdit, false, "e", {"\xE9" "chalote", 0, "1"}},
      {csIncSearch, true, "x", {"\xE9" "chalote", 0, "1"}},
      {csIncSearch, false, "z", {"Zucchini", 1, "2"}},
  };
  for (const TCase& c : cases) {
    MakeCombo();
    Fill({"\xE9" "chalote", "Zucchini"}, {"1", "2"});
    C->SetUseValues(true);
    C->SetStyle(c.Style);
    if (c.Hook) {
      C->OnCompareSearchText = [](TObject*, const std::string&, const std::string&, bool, bool,
                                  int&, bool& found) { found = true; };
    }
    Focus();
    Type(c.Typed);
    EXPECT_EQ(Now(), c.Expected) << c.Typed;
    // Each case raises OnChange exactly once, with the text, index and value already matching the
    // selected item.
    EXPECT_EQ(Changes, TChanges{c.Expected}) << "OnChange saw them in step";
    Leave();
    // Leaving keeps the selection, so a pick made through the comparison is not undone.
    EXPECT_EQ(Now(), c.Expected) << "kept on leaving";
  }
}

TEST_F(ListComboTest, AnEmptiedStrictComboSnapsToTheFirstItemUnlessBlankIsAllowed) {
  Months();
  C->SetValue("5");
  Focus();
  // Where blank is not allowed, emptying the text, even by the program, selects the first item,
  // January, instead.
  C->SetText("");
  EXPECT_EQ(Now(), (TListComboChange{"January", 0, "1"})) << "blank is not allowed";
  Leave();
  MakeCombo();
  Months();
  C->SetCanBeBlank(true);
  C->SetValue("5");
  Focus();
  Key(Qt::Key_Backspace);  // over the whole text
  // With CanBeBlank the emptied text stays empty, with no item or value, and OnChange hears it
  // once.
  EXPECT_EQ(Now(), (TListComboChange{"", -1, ""}));
  EXPECT_EQ(Changes, (TChanges{{"", -1, ""}}));
  Leave();
  EXPECT_EQ(Now(), (TListComboChange{"", -1, ""})) << "an allowed blank stays";
}

// ---- Leaving and undoing ----

TEST_F(ListComboTest, LeavingUnmatchedTextUndoesUnlessANewItemIsAccepted) {
  struct TCase {
    TComboStyle Style;
    bool Handler;
    const char* Typed;  // empty: the program sets "Kohlrabi" while focused
    TListComboChange After;
    int NewItems;
  };
  // Leaving with text that matches no item undoes back to the state held when the combo was
  // entered, May. Only when OnNewItem is assigned is the free text kept, and the handler is called
  // once.
  const TCase cases[] = {
      {csIncSearch, false, "", {"May", 4, "5"}, 0},
      {csIncSearchEdit, false, "Kohl", {"May", 4, "5"}, 0},
      {csIncSearchEdit, true, "Kohl", {"Kohl", -1, ""}, 1},
      {csIncSearchEdit, false, "ju", {"June", 5, "6"}, 0},  // matched: nothing to undo
  };
  for (const TCase& c : cases) {
    MakeCombo();
    Months();
    C->SetStyle(c.Style);
    int newItems = 0;
    if (c.Handler) C->OnNewItem = [&](TObject*) { ++newItems; };
    C->SetValue("5");
    Focus();
    if (*c.Typed) {
      Type(c.Typed);
    } else {
      C->SetText("Kohlrabi");
      EXPECT_FALSE(C->Found());
    }
    Leave();
    EXPECT_EQ(Now(), c.After) << c.Typed;
    EXPECT_EQ(newItems, c.NewItems) << c.Typed;
    // A text set by the program raises no OnChange, so Changes may be empty; when it is not, its
    // last entry must match the state after leaving.
    if (!Changes.empty()) {
      EXPECT_EQ(Changes.back(), c.After) << "OnChange saw them in step";
    }
  }
}

TEST_F(ListComboTest, EscBringsBackTheTextValueAndIndexOfFocusEntry) {
  Months();
  C->SetValue("5");
  Focus();
  // "j" first selects January and "u" then June; with the Esc that makes three changes.
  Type("ju");
  EXPECT_EQ(Now(), (TListComboChange{"June", 5, "6"}));
  // Esc restores the text, value and index saved when the combo got the focus, and selects the
  // whole restored text, the 3 characters of "May".
  Key(Qt::Key_Escape);
  EXPECT_EQ(Now(), (TListComboChange{"May", 4, "5"}));
  EXPECT_EQ(Changes, (TChanges{{"January", 0, "1"}, {"June", 5, "6"}, {"May", 4, "5"}}));
  EXPECT_EQ(C->SelLength(), 3);
  // Entered again elsewhere, the saved value is the new one.
  Leave();
  // The state is saved again on each entry: after re-entering with "10", Esc after "f" (February)
  // brings back October, not May.
  C->SetValue("10");
  Focus();
  Type("f");
  Key(Qt::Key_Escape);
  EXPECT_EQ(Now(), (TListComboChange{"October", 9, "10"}));
}

// ---- Paging keys ----

TEST_F(ListComboTest, PagingKeysOpenSelectMoveAndStayInTheList) {
  // Zero padding gives "Item 00" to "Item 19". The typed "x" matches none of them, and this style
  // keeps it with ItemIndex -1.
  for (int i = 0; i < 20; ++i)
    C->Items().Add("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  C->SetStyle(csIncSearchEdit);
  Focus();
  Type("x");
  ASSERT_EQ(C->ItemIndex(), -1);
  Changes.clear();
  struct TStep {
    Qt::Key Key;
    int Index;
    int Top;
  };
  // R = 7 visible rows: Page Up and Page Down move 6.
  const TStep steps[] = {
      {Qt::Key_Down, -1, 0},     // closed: opens
      {Qt::Key_PageDown, 0, 0},  // ItemIndex -1: the best item
      {Qt::Key_PageDown, 6, 0},   {Qt::Key_Down, 7, 1},       {Qt::Key_PageDown, 13, 7},
      {Qt::Key_PageDown, 19, 13}, {Qt::Key_PageDown, 19, 13},  // the end: nothing moves
      {Qt::Key_Down, 19, 13},     {Qt::Key_PageUp, 13, 13},   {Qt::Key_Up, 12, 12},
      {Qt::Key_PageUp, 6, 6},     {Qt::Key_PageUp, 0, 0},     {Qt::Key_PageUp, 0, 0},
      {Qt::Key_Up, 0, 0},
  };
  for (const TStep& s : steps) {
    Key(s.Key);
    ASSERT_TRUE(C->DroppedDown());
    EXPECT_EQ(C->ItemIndex(), s.Index) << "key " << s.Key << " to " << s.Index;
    EXPECT_EQ(C->List()->TopRow(), s.Top) << "key " << s.Key << " to " << s.Index;
    // After each key the whole text is selected.
    EXPECT_EQ(C->SelLength(), static_cast<int>(C->GetText().size()));
  }
  // Nine keys change the item, to 0, 6, 7, 13, 19, 13, 12, 6 and 0. The Down that opens the list
  // and the keys pressed at either end do not.
  EXPECT_EQ(Changes.size(), 9u) << "one per change of the text, none when nothing moved";
  EXPECT_EQ(Changes.back(), (TListComboChange{"Item 00", 0, "Item 00"}));
  C->CloseUp();
  // Read-only: the list only scrolls.
  C->SetReadOnly(true);
  Changes.clear();
  Key(Qt::Key_PageDown);
  ASSERT_TRUE(C->DroppedDown());
  const int index = C->ItemIndex();
  for (const auto& [key, top] : std::vector<std::pair<Qt::Key, int>>{{Qt::Key_PageDown, 6},
                                                                     {Qt::Key_PageDown, 12},
                                                                     {Qt::Key_PageDown, 13},
                                                                     {Qt::Key_Up, 12},
                                                                     {Qt::Key_PageUp, 6}}) {
    Key(key);
    EXPECT_EQ(C->List()->TopRow(), top);
    EXPECT_EQ(C->ItemIndex(), index);
  }
  EXPECT_EQ(Changes, TChanges{});
  C->CloseUp();
}

// ---- Sorting ----

TEST_F(ListComboTest, SortedOrdersByTheWholeTextAndMovesTheValuesAlong) {
  // Sorting compares the whole text without regard to case, so "Peas;a" goes before "peas;b" by
  // its second column, and each value moves with its item.
  Fill({"peas;b", "Beans", "Kale", "Peas;a", "apple"}, {"1", "2", "3", "4", "5"});
  C->SetUseValues(true);
  C->SetValue("3");
  C->DropDownOptions().SetSorted(true);
  std::vector<std::pair<std::string, std::string>> sorted;
  for (int i = 0; i < C->Items().Count(); ++i) sorted.emplace_back(C->Items()[i], C->Values()[i]);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"apple", "5"}, {"Beans", "2"}, {"Kale", "3"}, {"Peas;a", "4"}, {"peas;b", "1"}};
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(Now(), (TListComboChange{"Kale", 2, "3"})) << "the selection follows its value";
  // An item added to a sorted list is sorted in at once. Its value, added next, lands at the same
  // index, and the selection moves to Kale's new index, 3.
  C->Items().Add("Chard");
  C->Values().Add("6");
  EXPECT_EQ(C->Items()[2], "Chard") << "an added item is sorted in";
  EXPECT_EQ(C->Values()[2], "6");
  EXPECT_EQ(C->ItemIndex(), 3);
  // UseValues and lists of different lengths: nothing moves.
  MakeCombo();
  // With UseValues on and three items against two values, sorting leaves both lists as they were.
  Fill({"b", "a", "c"}, {"1", "2"});
  C->SetUseValues(true);
  C->DropDownOptions().SetSorted(true);
  EXPECT_EQ(C->Items().Text(), "b\r\na\r\nc\r\n");
  EXPECT_EQ(C->Values().Text(), "1\r\n2\r\n");
  // Without UseValues the items sort alone.
  C->SetUseValues(false);
  // Once UseValues is off, the next Add sorts the items without moving the values.
  C->Items().Add("0");
  EXPECT_EQ(C->Items().Text(), "0\r\na\r\nb\r\nc\r\n");
  EXPECT_EQ(C->Values().Text(), "1\r\n2\r\n");
  // None of this program-driven work raises OnChange.
  EXPECT_EQ(Changes, TChanges{});
}

// ---- OnChange ----

TEST_F(ListComboTest, OnChangeHearsTheUsersChangesOnceAndTheProgramsNever) {
  Months();
  Focus();
  struct TStep {
    const char* What;
    std::function<void()> Act;
    size_t Events;
  };
  // The program's five changes raise no OnChange, and two typed letters raise two, April then
  // August. Of the two Downs only the second changes the item; the first opens the list. An Esc
  // that only closes the list raises none.
  const TStep steps[] = {
      {"SetValue", [&] { C->SetValue("3"); }, 0},
      {"SetItemIndex", [&] { C->SetItemIndex(4); }, 0},
      {"SetText", [&] { C->SetText("June"); }, 0},
      {"Items.Add", [&] { C->Items().Add("Thirteenth"); }, 0},
      {"Values.Add", [&] { C->Values().Add("13"); }, 0},
      {"typing", [&] { Type("au"); }, 2},  // "A" finds April, "Au" August
      {"Backspace", [&] { Key(Qt::Key_Backspace); }, 1},
      {"Esc", [&] { Key(Qt::Key_Escape); }, 1},
      {"paging",
       [&] {
         Key(Qt::Key_Down);
         Key(Qt::Key_Down);
       },
       1},
      {"Esc closes the list", [&] { Key(Qt::Key_Escape); }, 0},
      {"cut to an allowed blank",
       [&] {
         C->SelectAll();
         Key(Qt::Key_X, Qt::ControlModifier);
       },
       1},
      {"paste",
       [&] {
         QApplication::clipboard()->setText("Sep");
         C->SelectAll();
         Key(Qt::Key_V, Qt::ControlModifier);
       },
       1},
  };
  for (const TStep& s : steps) {
    Changes.clear();
    s.Act();
    EXPECT_EQ(Changes.size(), s.Events) << s.What;
    // Each recorded change must agree with the lists as they are now. An index of -1 goes with the
    // recorded text and an empty value; any other index goes with that item and its value.
    for (const TListComboChange& c : Changes) {
      // ItemIndex and Value in step with the text when it fired.
      const int i = c.ItemIndex;
      const TListComboChange inStep = i < 0 ? TListComboChange{c.Text, -1, ""}
                                            : TListComboChange{C->Items()[i], i, C->Values()[i]};
      EXPECT_EQ(c, inStep) << s.What;
    }
    if (!Changes.empty()) {
      EXPECT_EQ(Changes.back(), Now()) << s.What;
    }
  }
  // The paste of "Sep" ends on September, index 8, value "9".
  EXPECT_EQ(Now(), (TListComboChange{"September", 8, "9"}));
}

// ---- Measuring a fill ----

TEST_F(ListComboTest, AFillOneAddAtATimeMeasuresAsAFillAtOnce) {
  TStringList all;
  // 1500 items with varied numbers, a second column on every third one, and item 1234 with two
  // more cells, which makes three columns.
  for (int i = 0; i < 1500; ++i) {
    std::string item = "Variety " + std::to_string(i * 7919 % 10007);
    if (i % 3 == 0) item += ";Early";
    if (i == 1234) item += ";W;W";
    all.Add(item);
  }
  C->DropDownOptions().SetTitleText("Name;Season");
  for (int i = 0; i < all.Count(); ++i) C->Items().Add(all[i]);
  // The widths and column count measured while adding one item at a time must equal those of the
  // same items set at once through SetItems.
  const std::string oneByOne = C->DropDownOptions().ComputedWidths();
  const int columns = C->DropDownOptions().ComputedColCount();
  MakeCombo();
  C->DropDownOptions().SetTitleText("Name;Season");
  C->SetItems(all);
  EXPECT_EQ(C->DropDownOptions().ComputedWidths(), oneByOne);
  EXPECT_EQ(C->DropDownOptions().ComputedColCount(), columns);
  EXPECT_EQ(columns, 3);
  // A changed item is measured again, and so is a changed title.
  C->Items().SetStrings(1234, "V");
  EXPECT_EQ(C->DropDownOptions().ComputedColCount(), 2);
  const std::string title(60, 'W');
  C->DropDownOptions().SetTitleText(title);
  const QFontMetrics titles(C->DropDownOptions().TitleFont());
  std::string first;
  GetStringCell(C->DropDownOptions().ComputedWidths(), 0, first);
  // A title of 60 W sets the first width to its advance in the title font plus 8, above every
  // item's width.
  EXPECT_EQ(first, std::to_string(titles.horizontalAdvance(AnsiToQString(title)) + 8));
}

// ---- Re-synchronising after each change ----

// The answers of a full scan, to hold the combo's remembered search and value look-up against.
bool SameUpperText(const std::string& a, const std::string& b) {
  // Equal length and equal characters after AnsiUpperChar, so "KALE-9" matches "kale-9".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}

int FirstValueIndex(TStringList& values, const std::string& value) {
  for (int i = 0; i < values.Count(); ++i)
    if (SameUpperText(values[i], value)) return i;
  // -1 when no value matches.
  return -1;
}

// The first item sharing the longest prefix of its first column with `search` (0 when none), and
// whether it shares all of it.
std::pair<int, bool> BestItem(TStringList& items, const std::string& search) {
  int best = 0;
  size_t length = 0;
  for (int i = 0; i < items.Count(); ++i) {
    std::string first;
    GetStringCell(items[i], 0, first);
    size_t n = 0;
    while (n < search.size() && n < first.size() && AnsiUpperChar(search[n]) == AnsiUpperChar(first[n]))
      ++n;
    // The strict comparison keeps the earliest item among those sharing the longest prefix.
    if (n > length) {
      best = i;
      length = n;
    }
  }
  // whole needs a non-empty search fully matched; with no items the result is index 0 and false.
  return {best, !search.empty() && length == search.size()};
}

TEST_F(ListComboTest, EachAddFindsWhatAFullSearchFindsAndOtherChangesSearchAgain) {
  C->SetStyle(csIncSearchEdit);
  C->SetText("Pars");
  TStringList& items = C->Items();
  // The text "Pars" must never change, while BestIndex and ItemIndex must match a full scan after
  // every change.
  auto check = [&](const std::string& step) {
    const auto [best, whole] = BestItem(items, "Pars");
    EXPECT_EQ(C->BestIndex(), best) << step;
    EXPECT_EQ(C->ItemIndex(), whole ? best : -1) << step;
    EXPECT_EQ(C->GetText(), "Pars") << step;
  };
  const char* const early[] = {"Kale", "Pea;Early", "Pak Choi", "Potato;Main"};
  const char* const late[] = {"Kale", "Parsnip;Late", "Pea", "parsley;Early", "Potato"};
  // Below 120 the nearest are "Pak Choi" with 2 shared characters and "Par 90" with 3. From 120,
  // "Parsnip" at 121 is the first whole match, so ItemIndex must end past 120.
  for (int i = 0; i < 200; ++i) {
    std::string item = i < 120 ? early[i % 4] : late[i % 5];
    if (i == 90) item = "Par";
    items.Add(item + " " + std::to_string(i));
    check("Add " + std::to_string(i));
  }
  ASSERT_GT(C->ItemIndex(), 120);
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"Delete of the best", [&] { items.Delete(C->BestIndex()); }},
      {"SetStrings to an earlier match", [&] { items.SetStrings(5, "PARS 5"); }},
      {"Exchange", [&] { items.Exchange(5, items.Count() - 1); }},
      {"Add after the exchange", [&] { items.Add("Parsnip x"); }},
      {"Insert at the top", [&] { items.Insert(0, "Pars 0"); }},
      {"Delete of the top", [&] { items.Delete(0); }},
      {"bracket with a Delete",
       [&] {
         items.BeginUpdate();
         items.Add("Pa");
         items.Delete(items.Count() - 1);
         items.Delete(items.Count() - 1);
         items.Add("Pars y");
         items.EndUpdate();
       }},
      {"a search inside a bracket of Items",
       [&] {
         items.BeginUpdate();
         items.Delete(C->BestIndex());
         items.Add("Pa");  // as many items as before: only the bracket tells them apart
         C->Values().Add("v");  // a change of Values searches again
         check("inside the bracket");
         items.EndUpdate();
       }},
      {"bracket of Adds",
       [&] {
         items.BeginUpdate();
         items.Add("Pa");
         items.Add("Parsnip z");
         items.EndUpdate();
       }},
      {"Clear", [&] { items.Clear(); }},
      {"Add to the empty list", [&] { items.Add("Pa"); }},
      {"Add of a longer match", [&] { items.Add("Par"); }},
      {"Add of a whole match", [&] { items.Add("Pars"); }},
  };
  // Each change must leave the remembered search where a full scan puts it. After Clear, adding
  // "Pa", "Par" and "Pars" moves the best index from 0 to 1 to 2, and only the last is a whole
  // match.
  for (const auto& [step, change] : changes) {
    change();
    check(step);
  }
}

TEST_F(ListComboTest, EachPairAddedReselectsAsAFullLookUpAndOtherChangesLookAgain) {
  C->SetUseValues(true);
  // The value is set before any item exists, so it is held with no index until a matching pair
  // arrives.
  C->SetValue("kale-9");
  TStringList& items = C->Items();
  TStringList& values = C->Values();
  auto check = [&](const std::string& step) {
    int expected = FirstValueIndex(values, "kale-9");
    // A matching value whose index has no item yet counts as no selection.
    if (expected >= items.Count()) expected = -1;
    EXPECT_EQ(C->ItemIndex(), expected) << step;
    EXPECT_EQ(C->Value(), "kale-9") << step;
    if (expected >= 0) {
      EXPECT_EQ(C->GetText(), items[expected]) << step;
    }
  };
  for (int i = 0; i < 200; ++i) {
    items.Add("Item " + std::to_string(i));
    // Values compare without case, so "KALE-9" at 150 is found before the exact "kale-9" at 180.
    values.Add(i == 150 ? "KALE-9" : i == 180 ? "kale-9" : "v" + std::to_string(i));
    check("pair " + std::to_string(i));
  }
  ASSERT_EQ(C->ItemIndex(), 150);
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"Delete of the pair found",
       [&] {
         // The item and value are deleted together so the lists stay in step, and the selection
         // moves to the old 180, now 179.
         items.Delete(150);
         values.Delete(150);
       }},
      {"SetStrings to an earlier match", [&] { values.SetStrings(10, "Kale-9"); }},
      {"Exchange", [&] { values.Exchange(10, 20); }},
      {"Add after the exchange", [&] {
         items.Add("Item x");
         values.Add("v x");
       }},
      {"an Item added inside a bracket of Values",
       [&] {
         values.BeginUpdate();
         values.Delete(20);
         values.Delete(19);
         values.Add("w");  // as many entries as before: only the bracket tells them apart
         values.Add("w");
         items.Add("Item y");
         // This check runs mid-bracket, against a full look-up over the values as they stand then.
         check("Item added inside the bracket");
         values.Add("KALE-9");
         values.EndUpdate();
       }},
      {"Clear of the values", [&] { values.Clear(); }},
      {"Adds to the empty values",
       [&] {
         // After the values are cleared ItemIndex is -1 while Value stays "kale-9". Refilled, the
         // match at 3 is selected again.
         for (int i = 0; i < 5; ++i) values.Add(i == 3 ? "KALE-9" : "w");
       }},
  };
  for (const auto& [step, change] : changes) {
    change();
    check(step);
  }
}

}  // namespace list_combo_test
