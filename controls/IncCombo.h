// The list combo with values: TCustomIncListBoxCombo completes the incremental-search combo
// (controls/IncBase.h) with its list, Items, and a second list kept parallel to it, Values, so that
// a form shows names and stores codes; TIncCombo is the combo the forms place; TListBoxOptions
// configures its multi-column drop-down list TIncDropDownList.
//
// ---- Items, Values, ItemIndex, Value ----
// Entry i of Values belongs to entry i of Items; an item's columns are its cells (GetStringCell).
// ItemIndex (-1: none), Value and the text are kept in step:
//   - ItemIndex i >= 0: the text is the first column of Items[i]; Value is that text, or with
//     UseValues Values[i] (empty when Values is shorter);
//   - ItemIndex -1: the text is empty (the program's SetItemIndex/SetValue) or the user's free or
//     unmatched text; Value is empty, except after SetValue of a value that matches nothing, which
//     keeps that value.
// SetItemIndex(i): nothing when i is the current index (and not -1) or i >= Items.Count (a bad
// index is ignored); i < 0 counts as -1 and always clears text and Value. SetValue(s): with
// UseValues the entry of Values.IndexOf(s) (case-blind), without it the first item whose first
// column equals s byte for byte; Value = s afterwards even when nothing matched.
//
// ---- The search (behind every keystroke, cut and paste; see IncBase.h for the machine) ----
// For each item, the number of leading characters its first column shares with the search text,
// each character upper-cased by the platform's fixed table (no accent folding). The best item is
// the first with the largest count (ties go to the earliest; 0 when nothing shares a character).
// When the whole search text matched, ItemIndex is the best item and Value follows; otherwise
// ItemIndex -1 and Value empty. An empty search with CanBeBlank: ItemIndex -1, Value empty. A
// strict combo whose text becomes empty snaps to the first item unless blank is allowed.
// The comparison that then completes the text (IncBase.h's CompareSearchText) folds accents and
// runs OnCompareSearchText, so it may accept the best item where the search did not (a typed "e"
// before an item that starts with an accented e). The text then shows that item, and ItemIndex and
// Value follow it: on purpose, so that a visible entry never stands beside ItemIndex -1 and an
// empty Value.
//
// The search over unchanged items for the text it last looked for, and the look-up of a value in
// unchanged Values, are remembered: while Items (Values) are only appended to (TStringList's
// ChangeAppended), they look at the appended entries alone, with the same answer as a full scan.
// So the re-synchronisation after each Add of a fill costs the same at any length.
//
// ---- OnChange ----
// One event for each change of the text the user causes (typing, deleting, cut, paste, Esc, the
// paging keys, a pick in the list, the undo on leaving), fired after ItemIndex and Value are in
// step. None for the program's SetItemIndex, SetValue, SetText, nor for a change of Items or
// Values: those set the text as the program's (the control then counts as edited).
//
// ---- Keys ----
// Page Up, Page Down, Up and Down (with at least one item): a closed list drops down; an open list
// with ItemIndex -1 selects the best item; otherwise, with R visible rows, Page Up/Down move R - 1
// (not past the first or last item), Up/Down one. A read-only combo only scrolls the list (the top
// row moves; the list stays full at its end). Then Found, select all. These are the user's
// changes (OnChange), not the program's.
//
// ---- Leaving (TIncCombo) ----
// When the text matches no entry (Found false) and is not an allowed blank (CanBeBlank with an
// empty text): OnNewItem is asked; with a handler the typed text stays (the handler may add it to
// Items); without one the combo undoes: text, Value and ItemIndex go back to those of focus entry.
// Then OnExit.
//
// Undo (Esc, Ctrl+Z, a rejected new item) restores the text, Value and ItemIndex of focus entry:
// they are saved at each focus entry (after the entry's re-synchronisation). On purpose, where a
// plain undo of the text alone would leave Value empty beside a visible entry.
//
// ---- Sorting ----
// With Sorted, each change of Items sorts the items by their whole text with AnsiCompareText
// (case-blind, the platform's fixed collation; not stable), moving each Values entry along when
// both lists are equally long. With UseValues and lists of different lengths nothing moves.
//
// ---- Columns (TListBoxOptions, SetItemInformation) ----
// Each change of Items measures the columns: per column the widest cell of the items (combo's
// font) and of TitleText (title font), + 8 pixels; the column count is the largest number of
// cells of an item (at least 1). The measuring runs when its results are next read (the options'
// computed count and widths, the list's layout), and measured cells are remembered: a fill one
// Add at a time stays linear and gives the same widths as measuring all at once. ColCount 0 takes
// the measured count. ColWidths holds widths in digit widths per column ("0"'s width x N + 4);
// an empty cell takes the measured width + 4; a bad cell raises EInvalidOperation "Invalid integer
// value for a column width." and leaves the options as they were. TitleText: the titles' cells.
//
// ---- The list (TIncDropDownList) ----
// R = min(Items.Count, MaxRows) rows (1 with MaxRows 0). Opened on the row of ItemIndex (or the
// best item), placed with that row in the middle where the list allows and full at its end. Titles
// are painted raised in TitleColor with the title font; the row of ItemIndex is highlighted, none
// while ItemIndex is -1. A left press selects the row under it (not when read-only; not while the
// list is hidden), a drag selects the row under the pointer and auto-scrolls outside (timer 1,
// IncBase.h), the release selects the final row and closes the list. The scroll bar's range
// covers the rows that do not fit, its page is the visible rows, its position the top row; it
// follows the thumb while dragged only with ThumbTracking. Between BeginUpdate and EndUpdate
// (nested) the row and top row the combo sets are only kept, and the last EndUpdate applies them.
//
// Ownership: the combo owns Items, Values, its options and its list (created at drop-down,
// released at close-up, see TIncDropDown::Release). User-interface thread only.
// Raises: SetColWidths and the list's SetColumnWidths as above; Items and Values raise as
// TStringList does; whatever a handler raises travels on to the event guard.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "controls/IncBase.h"
#include "platform/StringList.h"

class TCustomIncListBoxCombo;
class TIncDropDownList;

class TListBoxOptions : public TDropDownOptions {
 public:
  explicit TListBoxOptions(TCustomIncListBoxCombo* combo);

  int ColCount() const { return FColCount; }
  const std::string& ColWidths() const { return FColWidths; }
  const std::string& TitleText() const { return FTitleText; }
  bool Sorted() const { return FSorted; }
  // Measured by the combo's SetItemInformation: the column count and the widths text (pixels).
  // Read after a change of Items, they measure first.
  int ComputedColCount() const;
  const std::string& ComputedWidths() const;
  void SetComputed(int colCount, std::string widths);

  virtual void SetColCount(int value);
  virtual void SetColWidths(const std::string& value);
  virtual void SetSorted(bool value);
  virtual void SetTitleText(const std::string& value);
  // SetColCount, SetColWidths, SetTitleText with the stored values, then the base's.
  void InitDropDown() override;

 private:
  TIncDropDownList* List() const;

  TCustomIncListBoxCombo* FListCombo;
  int FColCount = 0;
  std::string FColWidths;
  std::string FTitleText;
  bool FSorted = false;
  int FComputedColCount = 1;
  std::string FComputedWidths;
};

class TCustomIncListBoxCombo : public TCustomIncCombo {
 public:
  explicit TCustomIncListBoxCombo(QWidget* parent = nullptr);
  ~TCustomIncListBoxCombo() override;

  TNotifyEvent OnNewItem;

  TStringList& Items() { return FItems; }
  TStringList& Values() { return FValues; }
  void SetItems(const TStringList& value);
  void SetValues(const TStringList& value);
  bool UseValues() const { return FUseValues; }
  void SetUseValues(bool value);
  int ItemIndex() const { return FItemIndex; }
  const std::string& Value() const { return FValue; }
  int BestIndex() const { return FBestIndex; }
  TListBoxOptions& DropDownOptions() { return FOptions; }
  TIncDropDownList* List() const { return FList; }

  // The program's writers: the text they set is the program's (no OnChange; editing).
  void SetItemIndex(int value);
  void SetValue(const std::string& value);
  // The same without marking the text as the program's.
  void SetItemIndexLow(int value);
  void SetValueLow(const std::string& value);
  // Sorts Items (and Values along) now; see Sorting in the header comment.
  void Sort();

  // The slot operations.
  virtual void SetItemInformation();
  virtual void QuickSort(int l, int r);
  virtual void Refresh() {}
  virtual void ItemsChanged(TStringList* sender);

  void InitCombo() override;
  void InitControl() override;
  void TextChanged() override;
  void CreateDropDown() override;
  void DestroyDropDown() override;
  void DoDropDown(TDropDownState state) override;
  bool CanDropDown() override { return true; }
  void DoSearch(bool highlight) override;
  bool CompareAndHighlight(int startPos, bool exact) override;
  TIncDropDown* DropDownList() override;
  TDropDownOptions* DropDownListOptions() override { return &FOptions; }
  void DoNewItem() override;
  void ReSyncGrid(bool keepText) override;
  void UndoChanges() override;

  // SetItemInformation when Items, the fonts or the titles changed since it last ran.
  void MeasureWhenStale();

  // The list's selection (its press, drag, timer and release): `force` re-selects the current
  // index.
  void SelectFromList(int index, bool force);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 private:
  void SelectIndex(int index, bool force);
  std::string FirstColumn(int index) const;
  std::string ValueOf(int index) const;
  void FollowInList(int index);
  void SetListTopRow();
  void Page(uint16_t key);
  // Values.IndexOf(value), looking only at the entries appended since the same look-up.
  int IndexOfValue(const std::string& value);

  TStringList FItems;
  TStringList FValues;
  bool FUseValues = false;
  int FItemIndex = -1;
  std::string FValue;
  int FBestIndex = 0;
  std::string FSavedValue;
  int FSavedItemIndex = -1;
  bool FItemsChanging = false;
  bool FMeasureStale = false;
  TListBoxOptions FOptions;
  QPointer<TIncDropDownList> FList;
  // The measured cells of each item (SetItemInformation), kept to measure each item once.
  QFont FMeasuredFont;
  QFont FMeasuredTitleFont;
  std::string FMeasuredTitleText;
  std::vector<std::string> FMeasuredItems;
  std::vector<std::vector<int>> FMeasuredNeeds;
  // DoSearch's answer over the first Count items for Search (Valid while Items were only appended
  // to since; see the header comment): the best item and the length it shares.
  struct TSearchMemo {
    bool Valid = false;
    std::string Search;
    int Count = 0;
    int Best = 0;
    size_t Length = 0;
  } FSearchMemo;
  // IndexOfValue's answer over the first Count entries of Values for Value.
  struct TValueMemo {
    bool Valid = false;
    std::string Value;
    int Count = 0;
    int Index = -1;
  } FValueMemo;
};

class TIncCombo : public TCustomIncListBoxCombo {
 public:
  using TCustomIncListBoxCombo::TCustomIncListBoxCombo;
  void CMExit() override;
};

class TIncDropDownList : public TIncDropDown {
 public:
  explicit TIncDropDownList(TCustomIncListBoxCombo* combo);

  // Row and top row as the combo sets them (held between BeginUpdate and EndUpdate).
  void SetListRow(int row);
  void SetListTopRow(int row);
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  bool Tracking() const { return FTracking; }

  void LayoutChanged() override;
  void CalculateRowCount() override;
  void CalculateColumnWidths() override;
  virtual void UpdateListScrollBar();

 protected:
  void DrawCell(QPainter& canvas, int col, int row, const TRect& rect,
                TGridDrawState state) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void WMTimer(uint32_t id) override;

 private:
  void SelectCurrent(bool force);

  TCustomIncListBoxCombo* FListCombo;
  int FUpdateCount = 0;
  int FCachedRow = -1;
  int FCachedTopRow = -1;
  bool FTracking = false;
};
