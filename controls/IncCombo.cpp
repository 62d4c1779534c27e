/*
 * Implements a list-box kind of incremental-search combo. TListBoxOptions stores the list's column
 * count, widths, sorting and titles, and passes each one on to the drop-down when it exists.
 * TCustomIncListBoxCombo keeps Items and a parallel Values list, searches Items by shared prefix,
 * and keeps ItemIndex, Value and the text in step. TIncDropDownList paints the items and reports
 * presses, drags and releases back through SelectFromList. Every item or value change reaches
 * ItemsChanged, which sorts when Sorted, copies the items into the list and re-synchronises.
 * Column widths that are not given are measured from the item and title texts when a reader finds
 * them stale.
 */
#include "controls/IncCombo.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <charconv>

#include "controls/WidgetText.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// Holds the combo's text-set-by-program flag at `value` for a scope.
class TProgramText {
 public:
  // The constructor saves the current flag and the destructor puts it back, so the flag is
  // restored even when the guarded call throws, and nested holders each restore their own value.
  TProgramText(TsdiCustomEdit& edit, bool value) : FEdit(edit), FSaved(edit.TextSetByProgram()) {
    FEdit.SetTextSetByProgram(value);
  }
  ~TProgramText() { FEdit.SetTextSetByProgram(FSaved); }
  TProgramText(const TProgramText&) = delete;
  TProgramText& operator=(const TProgramText&) = delete;

 private:
  TsdiCustomEdit& FEdit;
  bool FSaved;
};

// A cell of a widths text as a number; a cell that is not one counts as 0.
int CellNumber(const std::string& text, int n) {
  std::string cell;
  // A missing or empty cell gives 0. from_chars must consume the whole cell, so in "12\t7x" cell 0
  // gives 12 and cell 1 gives 0.
  if (!GetStringCell(text, n, cell) || cell.empty()) return 0;
  int value = 0;
  const auto [p, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  return error == std::errc() && p == cell.data() + cell.size() ? value : 0;
}

// True when a and b are equal byte for byte after upper-casing (TStringList::IndexOf's match).
bool SameUpper(const std::string& a, const std::string& b) {
  // Upper-casing maps one byte to one byte, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}

int CellCount(const std::string& text) {
  // Uses the same separator choice as GetStringCell, so the counts agree: "" has 0 cells, and
  // "a;b;" has 3 cells, the empty trailing cell included.
  if (text.empty()) return 0;
  const char separator = text.find('\t') != std::string::npos ? '\t' : ';';
  return static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
}

}  // namespace

// ---- The options ----

TListBoxOptions::TListBoxOptions(TCustomIncListBoxCombo* combo)
    : TDropDownOptions(combo), FListCombo(combo) {}

// Null when there is no combo, or when the combo has not created its list yet.
TIncDropDownList* TListBoxOptions::List() const {
  return FListCombo ? FListCombo->List() : nullptr;
}

int TListBoxOptions::ComputedColCount() const {
  // Measures first when the measurement is stale, so a const read still returns current values.
  if (FListCombo) FListCombo->MeasureWhenStale();
  return FComputedColCount;
}

const std::string& TListBoxOptions::ComputedWidths() const {
  if (FListCombo) FListCombo->MeasureWhenStale();
  return FComputedWidths;
}

void TListBoxOptions::SetComputed(int colCount, std::string widths) {
  FComputedColCount = colCount;
  FComputedWidths = std::move(widths);
}

// A negative count is clamped to 0, and 0 hands the list the measured column count.
void TListBoxOptions::SetColCount(int value) {
  FColCount = std::max(value, 0);
  if (TIncDropDownList* l = List()) l->SetColumns(FColCount > 0 ? FColCount : FComputedColCount);
}

void TListBoxOptions::SetColWidths(const std::string& value) {
  // The text is validated against its own cell count, so every cell is checked. A bad cell raises
  // before anything is stored, and the stored widths and the list stay as they were.
  ParseColumnWidths(value, CellCount(value));  // raises on a bad cell
  FColWidths = value;
  if (TIncDropDownList* l = List()) l->SetColumnWidths(value);
}

void TListBoxOptions::SetSorted(bool value) {
  // Sorting happens only when the flag turns on. Turning it off leaves the current order as it is.
  if (value && !FSorted && FListCombo) {
    FSorted = true;
    FListCombo->Sort();
  }
  FSorted = value;
}

void TListBoxOptions::SetTitleText(const std::string& value) {
  FTitleText = value;
  if (TIncDropDownList* l = List()) l->SetTitleText(value);
}

// The layout bracket makes LayoutChanged run once at the end rather than after each setter. The
// catch closes the bracket before rethrowing, so a bad widths text does not leave the layout held
// back.
void TListBoxOptions::InitDropDown() {
  TIncDropDownList* l = List();
  if (l) l->BeginLayout();
  try {
    SetColCount(FColCount);
    SetColWidths(FColWidths);
    SetTitleText(FTitleText);
    TDropDownOptions::InitDropDown();
  } catch (...) {
    if (l) l->EndLayout();
    throw;
  }
  if (l) l->EndLayout();
}

// ---- The combo ----

TCustomIncListBoxCombo::TCustomIncListBoxCombo(QWidget* parent)
    : TCustomIncCombo(parent), FOptions(this) {
  // Both lists report their changes to ItemsChanged. The destructor clears these handlers before
  // anything else, so no change reported while the members are torn down calls back into the
  // combo.
  FItems.OnChange = [this](TStringList& list) { ItemsChanged(&list); };
  FValues.OnChange = [this](TStringList& list) { ItemsChanged(&list); };
}

TCustomIncListBoxCombo::~TCustomIncListBoxCombo() {
  FItems.OnChange = nullptr;
  FValues.OnChange = nullptr;
  DestroyDropDown();
}

void TCustomIncListBoxCombo::SetItems(const TStringList& value) {
  FItems.Assign(value);
  Refresh();
}

void TCustomIncListBoxCombo::SetValues(const TStringList& value) {
  FValues.Assign(value);
  Refresh();
}

void TCustomIncListBoxCombo::SetUseValues(bool value) {
  FUseValues = value;
  Refresh();
}

std::string TCustomIncListBoxCombo::FirstColumn(int index) const {
  std::string cell;
  // An index out of range gives an empty text. For the item "Smith\tJohn" the result is "Smith".
  if (index >= 0 && index < FItems.Count()) GetStringCell(FItems[index], 0, cell);
  return cell;
}

std::string TCustomIncListBoxCombo::ValueOf(int index) const {
  // With UseValues, Values is read by position and may be shorter than Items. An item without a
  // value gives an empty text.
  if (!FUseValues) return FirstColumn(index);
  return index >= 0 && index < FValues.Count() ? FValues[index] : std::string();
}

void TCustomIncListBoxCombo::SetItemIndex(int value) {
  // Marks the selection's text change as set by the program while SelectIndex runs.
  const TProgramText program(*this, true);
  SetItemIndexLow(value);
}

void TCustomIncListBoxCombo::SetValue(const std::string& value) {
  const TProgramText program(*this, true);
  SetValueLow(value);
}

void TCustomIncListBoxCombo::SetItemIndexLow(int value) {
  SelectIndex(value, false);
}

void TCustomIncListBoxCombo::SelectFromList(int index, bool force) {
  SelectIndex(index, force);
}

// ItemIndex and Value are set before the text, so that the OnChange of a user's change (fired by
// SetTextLow) finds them in step.
void TCustomIncListBoxCombo::SelectIndex(int index, bool force) {
  // An index past the items is ignored, and any negative index means blank. Re-selecting the
  // current item does nothing unless forced, as a release in the list forces it.
  if (index >= FItems.Count()) return;
  if (index < 0) index = -1;
  if (index >= 0 && index == FItemIndex && !force) return;
  if (index >= 0) {
    FItemIndex = index;
    FollowInList(index);
    SetFound(true);
    FValue = ValueOf(index);
    SetTextLow(FirstColumn(index));
    TextChanged();
  } else {
    SetFound(false);
    FItemIndex = -1;
    FValue.clear();
    SetTextLow(std::string());
    if (TextSetByProgram()) SetEditing(true);
  }
  // Both branches end by selecting all the text and firing Change.
  SelectAll();
  Change();
}

void TCustomIncListBoxCombo::SetValueLow(const std::string& valueIn) {
  // A copy: the re-synchronisation passes FValue itself, which the selection below clears.
  const std::string value = valueIn;
  int index = -1;
  if (FUseValues) {
    index = IndexOfValue(value);
  } else {
    // Without values, the first item whose first column equals the value byte for byte is chosen.
    // No match gives -1, which blanks the text.
    for (int i = 0; i < FItems.Count() && index < 0; ++i)
      if (FirstColumn(i) == value) index = i;
  }
  SetItemIndexLow(index);
  // Value keeps the requested text even when no item matched and the selection cleared it.
  FValue = value;
}

int TCustomIncListBoxCombo::IndexOfValue(const std::string& value) {
  TValueMemo& m = FValueMemo;
  // Inside a bracket of Values the changes are not reported yet: nothing remembered holds.
  if (FValues.UpdateCount() > 0) {
    m.Valid = false;
    return FValues.IndexOf(value);
  }
  // The memo holds while the value is the same and Values has only grown. Only entries past the
  // remembered count are looked at, and only while none has matched. For example, "B" was
  // unmatched at count 3 and Values now has 5 entries, so only entries 3 and 4 are compared.
  if (m.Valid && m.Value == value && m.Count <= FValues.Count()) {
    for (int i = m.Count; i < FValues.Count() && m.Index < 0; ++i)
      if (SameUpper(FValues[i], value)) m.Index = i;
  } else {
    m.Value = value;
    m.Index = FValues.IndexOf(value);
  }
  m.Count = FValues.Count();
  m.Valid = true;
  return m.Index;
}

void TCustomIncListBoxCombo::FollowInList(int index) {
  if (!FList) return;
  // The grid's row is the item index plus the fixed rows, so with Titles item 0 is grid row 1.
  FList->SetListRow(index + FList->FixedRows());
  FList->update();
}

void TCustomIncListBoxCombo::SetListTopRow() {
  if (!FList) return;
  const int fixed = FList->FixedRows();
  const int row = FList->Row() < 0 ? fixed : FList->Row();
  const int rows = std::max(VisibleRows(), 1);
  // Centres the current row and never starts above the first data row. The start is then lowered
  // while a window of MaxRows rows would run past the last item. With 10 items, MaxRows 7 and row
  // 9: the start is 9 - 3 = 6, and it drops to 3, where 3 + 7 is no longer above 10.
  int top = std::max(row - (rows - 1) / 2, fixed);
  while (top > fixed && top - fixed + FOptions.MaxRows() > FItems.Count()) --top;
  FList->SetListTopRow(top);
}

// The search

void TCustomIncListBoxCombo::DoSearch(bool /*highlight*/) {
  // With no items nothing can match: the memo is dropped and the selection, value and match text
  // are cleared.
  if (FItems.Count() == 0) {
    FSearchMemo.Valid = false;
    FBestIndex = 0;
    FItemIndex = -1;
    FValue.clear();
    SetMatchText(std::string());
    return;
  }
  const std::string& search = SearchText();
  int best = 0;
  size_t bestLength = 0;
  int from = 0;
  // The same search over the same items with some appended: only those need a look. Inside a
  // bracket of Items the changes are not reported yet, and nothing remembered holds.
  TSearchMemo& m = FSearchMemo;
  const bool steady = FItems.UpdateCount() == 0;
  if (steady && m.Valid && m.Search == search && m.Count <= FItems.Count()) {
    best = m.Best;
    bestLength = m.Length;
    from = m.Count;
  }
  // An empty search shares nothing with any item: the best stays 0. Once the whole search is
  // shared, nothing later can share more.
  for (int i = from; i < FItems.Count() && bestLength < search.size(); ++i) {
    const std::string& item = FItems[i];
    const size_t end =
        std::min(item.find(item.find('\t') != std::string::npos ? '\t' : ';'), item.size());
    size_t n = 0;
    while (n < search.size() && n < end && AnsiUpperChar(search[n]) == AnsiUpperChar(item[n])) ++n;
    if (n > bestLength) {
      best = i;
      bestLength = n;
    }
  }
  // The memo is valid only outside an update bracket of Items.
  m.Valid = steady;
  if (m.Search != search) m.Search = search;
  m.Count = FItems.Count();
  m.Best = best;
  m.Length = bestLength;
  FBestIndex = best;
  SetMatchText(FirstColumn(best));
  // An item is selected only when it shares the whole search. For "BX", MatchText is "Banana" (1
  // shared) but ItemIndex is -1.
  if (bestLength > 0 && bestLength == search.size()) {
    FItemIndex = best;
    FValue = ValueOf(best);
  } else {
    FItemIndex = -1;
    FValue.clear();
  }
  // Without this step, an empty search would leave item 0's first column as the match text.
  if (search.empty() && CanBeBlank()) {
    FItemIndex = -1;
    SetMatchText(std::string());
    FValue.clear();
  }
  // The list follows the selected item or, when none is selected, the best candidate.
  if (FList) {
    FollowInList(FItemIndex >= 0 ? FItemIndex : FBestIndex);
    SetListTopRow();
  }
}

bool TCustomIncListBoxCombo::CompareAndHighlight(int startPos, bool exact) {
  // Compares without case, whatever the combo's settings.
  const bool found = CompareSearchText(SearchText(), MatchText(), false, exact, startPos);
  if (!found) return false;
  // Accepted by the comparison though not by the search: the shown item is selected.
  if (FItemIndex < 0 && FBestIndex < FItems.Count() && FirstColumn(FBestIndex) == MatchText()) {
    FItemIndex = FBestIndex;
    FValue = ValueOf(FBestIndex);
    FollowInList(FBestIndex);
  }
  // The text becomes the match text before highlighting, so the length passed is the match's
  // length.
  SetTextLow(MatchText());
  DoTextHighlighting(static_cast<int>(GetText().size()), startPos);
  return true;
}

void TCustomIncListBoxCombo::TextChanged() {
  // Only in the strict style, with items, an empty text and blank not allowed. The text then falls
  // back to the first item, so this combo never stays blank.
  if (Style() != csIncSearch || FItems.Count() == 0 || !GetText().empty() || GetCanSetToBlank())
    return;
  SetFound(true);
  FItemIndex = 0;
  FValue = FUseValues ? (FValues.Count() > 0 ? FValues[0] : std::string()) : FirstColumn(0);
  FollowInList(0);
  SetTextLow(FirstColumn(0));
  SelectAll();
}

void TCustomIncListBoxCombo::ReSyncGrid(bool keepText) {
  // With values, the entry is found again by its value, so the item whose value it is gets
  // selected whatever the first columns say.
  if (keepText && FUseValues) {
    SetValueLow(FValue);
    return;
  }
  TCustomIncCombo::ReSyncGrid(keepText);
}

// Focus and undo

void TCustomIncListBoxCombo::InitCombo() {
  // The snapshot that UndoChanges goes back to.
  FSavedValue = FValue;
  FSavedItemIndex = FItemIndex;
}

// Runs at focus entry, and again once the entry has re-synchronised: the saved value is the one
// in step with the text at entry.
void TCustomIncListBoxCombo::InitControl() {
  TCustomIncCombo::InitControl();
  InitCombo();
}

void TCustomIncListBoxCombo::UndoChanges() {
  // A saved index that the shrunk Items no longer holds becomes -1.
  FItemIndex = FSavedItemIndex < FItems.Count() ? FSavedItemIndex : -1;
  FValue = FSavedValue;
  SetFound(true);
  if (FItemIndex >= 0) FollowInList(FItemIndex);
  TCustomIncCombo::UndoChanges();
  // FValue is restored both before and after the base undo, so whatever runs during that undo, the
  // saved value is what remains.
  FValue = FSavedValue;
}

void TCustomIncListBoxCombo::DoNewItem() {
  // With no handler, the new item is rejected, and the exit logic undoes the edit when
  // FUndoOnReject is set.
  if (OnNewItem.Assigned()) {
    OnNewItem(this);
  } else {
    FNewItemAccepted = false;
  }
}

// Keys

void TCustomIncListBoxCombo::KeyPress(char& Key) {
  // The list's update bracket holds the row and top-row moves of one keystroke and applies them
  // once, at EndUpdate. The catch closes the bracket before rethrowing.
  if (FList) FList->BeginUpdate();
  try {
    TCustomIncCombo::KeyPress(Key);
  } catch (...) {
    if (FList) FList->EndUpdate();
    throw;
  }
  if (FList) FList->EndUpdate();
}

void TCustomIncListBoxCombo::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The key is saved first because the base may set it to 0.
  const uint16_t key = Key;
  TCustomIncCombo::KeyDown(Key, Shift);
  const bool paging = key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN;
  // A read-only combo's base consumes every key; its paging keys still scroll.
  if (!paging || (Key == 0 && CanModify()) || FItems.Count() == 0) return;
  Key = 0;
  Page(key);
  SetFound(true);
  SelectAll();
}

// When the list is hidden, a paging key only drops it down. A modifiable combo with nothing
// selected selects the best candidate. Otherwise the selection moves, or in a read-only combo only
// the top row does. With 7 rows, PageUp from 10 goes to 4 and from 4 goes to 0. PageDown goes
// forward 6 rows, capped at the last item.
void TCustomIncListBoxCombo::Page(uint16_t key) {
  if (!FList || !FList->isVisible()) {
    DropDown(dsUserAction);
    return;
  }
  const bool modify = CanModify();
  if (modify && FItemIndex == -1) {
    SetItemIndexLow(FBestIndex);
    return;
  }
  const int fixed = FList->FixedRows();
  int p = modify ? FItemIndex : FList->TopRow() - fixed;
  const int r = std::max(VisibleRows(), 1);
  const int last = FItems.Count() - 1;
  switch (key) {
    case VK_PRIOR:
      p = p + 1 - r < 1 ? 0 : p - (r - 1);
      break;
    case VK_NEXT:
      p = std::min(p + (r - 1), last);
      break;
    case VK_UP:
      if (p > 0) --p;
      break;
    default:
      if (p < last) ++p;
      break;
  }
  if (modify) {
    SetItemIndexLow(p);
  } else {
    FList->SetListTopRow(p + fixed);
  }
}

// The list

TIncDropDown* TCustomIncListBoxCombo::DropDownList() {
  return FList;
}

void TCustomIncListBoxCombo::CreateDropDown() {
  if (FList) return;
  // Layout is held back while the items are set, so it runs once at EndLayout. The list stays
  // hidden until DoDropDown shows it.
  auto* list = new TIncDropDownList(this);
  FList = list;
  list->BeginLayout();
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(FItems.Count()));
  for (int i = 0; i < FItems.Count(); ++i) items.push_back(FItems[i]);
  list->SetItems(std::move(items));
  list->SetDesiredWidth(0);
  list->hide();
  list->EndLayout();
}

void TCustomIncListBoxCombo::DestroyDropDown() {
  if (!FList) return;
  // The pointer is cleared before Release, so the combo never reaches a list it has given up, even
  // one whose deletion is deferred.
  TIncDropDownList* list = FList;
  FList = nullptr;
  list->Release();
}

void TCustomIncListBoxCombo::DoDropDown(TDropDownState state) {
  if (!CanDropDown()) return;
  if (!FList) CreateDropDown();
  if (FList->isVisible()) return;
  FOptions.InitDropDown();
  // MaxRows 0 gives one visible row. Otherwise the count is the smaller of the items and MaxRows,
  // which is 0 with no items.
  SetVisibleRows(FOptions.MaxRows() == 0 ? 1 : std::min(FItems.Count(), FOptions.MaxRows()));
  FList->SetListRow((FItemIndex >= 0 ? FItemIndex : FBestIndex) + FList->FixedRows());
  SetListTopRow();
  ReSyncGrid(true);
  TCustomIncCombo::DoDropDown(state);
  SetListTopRow();
}

void TCustomIncListBoxCombo::Sort() {
  // Both lists are bracketed, so their exchanges are reported once, at EndUpdate. On a throw both
  // brackets are closed, in reverse order.
  FItems.BeginUpdate();
  FValues.BeginUpdate();
  try {
    QuickSort(0, FItems.Count() - 1);
  } catch (...) {
    FValues.EndUpdate();
    FItems.EndUpdate();
    throw;
  }
  FValues.EndUpdate();
  FItems.EndUpdate();
}

// Hoare's partition, the left part by recursion and the right part by the loop.
void TCustomIncListBoxCombo::QuickSort(int l, int r) {
  // An empty list gives r = -1 and returns at once. With UseValues, lists of different lengths are
  // not sorted at all, since sorting Items alone would pair the items with the wrong values.
  // Without UseValues, Items is sorted alone. The order is AnsiCompareText's.
  if (l < 0 || r < 0) return;
  const bool parallel = FItems.Count() == FValues.Count();
  if (FUseValues && !parallel) return;
  int i = l;
  do {
    i = l;
    int j = r;
    const std::string pivot = FItems[(l + r) / 2];
    do {
      while (AnsiCompareText(FItems[i], pivot) < 0) ++i;
      while (AnsiCompareText(FItems[j], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) {
          FItems.Exchange(i, j);
          if (parallel) FValues.Exchange(i, j);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(l, j);
    l = i;
  } while (i < r);
}

void TCustomIncListBoxCombo::ItemsChanged(TStringList* sender) {
  // Whatever is remembered of a list holds over appends only (even those this handler does not
  // follow, below).
  const bool appended = sender != nullptr && sender->ChangeAppended();
  if (sender == &FItems && !appended) FSearchMemo.Valid = false;
  if (sender == &FValues && !appended) FValueMemo.Valid = false;
  if (FItemsChanging) return;
  FItemsChanging = true;
  // Selection changes made while re-synchronising count as set by the program. The guard flag is
  // cleared on a throw too.
  const TProgramText program(*this, true);
  try {
    if (sender == &FItems) FMeasureStale = true;  // measured when next read
    if (FOptions.Sorted()) Sort();
    if (FList) {
      std::vector<std::string> items;
      items.reserve(static_cast<size_t>(FItems.Count()));
      for (int i = 0; i < FItems.Count(); ++i) items.push_back(FItems[i]);
      FList->SetItems(std::move(items));
    }
    ReSyncGrid(true);
  } catch (...) {
    FItemsChanging = false;
    throw;
  }
  FItemsChanging = false;
}

void TCustomIncListBoxCombo::MeasureWhenStale() {
  // Measures again when the items changed, or when the font, the title font or the title text
  // differs from what was last measured.
  if (FMeasureStale || !(Font() == FMeasuredFont) ||
      !(FOptions.TitleFont() == FMeasuredTitleFont) || FOptions.TitleText() != FMeasuredTitleText)
    SetItemInformation();
}

void TCustomIncListBoxCombo::SetItemInformation() {
  FMeasureStale = false;
  const QFont itemFont = Font();
  // A new font makes every stored item measurement useless. With the same font, only items whose
  // text changed are measured again.
  if (!(itemFont == FMeasuredFont)) {
    FMeasuredFont = itemFont;
    FMeasuredItems.clear();
    FMeasuredNeeds.clear();
  }
  FMeasuredTitleFont = FOptions.TitleFont();
  FMeasuredTitleText = FOptions.TitleText();
  const QFontMetrics items(itemFont);
  const QFontMetrics titles(FOptions.TitleFont());
  std::vector<int> widths;
  auto need = [&widths](size_t column, int value) {
    if (widths.size() <= column) widths.resize(column + 1, 0);
    widths[column] = std::max(widths[column], value);
  };
  std::string cell;
  for (int j = 0; GetStringCell(FOptions.TitleText(), j, cell); ++j)
    need(static_cast<size_t>(j), titles.horizontalAdvance(AnsiToQString(cell)) + 8);
  const size_t count = static_cast<size_t>(FItems.Count());
  FMeasuredItems.resize(count);
  FMeasuredNeeds.resize(count);
  int colCount = 1;
  for (size_t i = 0; i < count; ++i) {
    const std::string& item = FItems[static_cast<int>(i)];
    std::vector<int>& needs = FMeasuredNeeds[i];
    // A non-empty item has at least one cell, so empty needs mean the item was never measured.
    if (FMeasuredItems[i] != item || (needs.empty() && !item.empty())) {
      needs.clear();
      for (int j = 0; GetStringCell(item, j, cell); ++j)
        needs.push_back(items.horizontalAdvance(AnsiToQString(cell)) + 8);
      FMeasuredItems[i] = item;
    }
    colCount = std::max(colCount, static_cast<int>(needs.size()));
    for (size_t j = 0; j < needs.size(); ++j) need(j, needs[j]);
  }
  std::string text;
  // The widths are written as TAB-separated cells: {58, 30} becomes "58\t30".
  for (size_t j = 0; j < widths.size(); ++j)
    SetStringCell(text, static_cast<int>(j), std::to_string(widths[j]));
  FOptions.SetComputed(colCount, std::move(text));
}

// ---- Leaving ----

void TIncCombo::CMExit() {
  ClearRegainRequest();
  FUndoOnReject = true;
  // An exit with no entry found, unless the text is an allowed blank, offers the text as a new
  // item. The handler may clear either flag: clearing FNewItemAccepted rejects the item, and
  // clearing FUndoOnReject keeps the text anyway.
  if (!Found() && !(CanBeBlank() && GetText().empty())) {
    FNewItemAccepted = true;
    DoNewItem();
    if (!FNewItemAccepted && FUndoOnReject) UndoChanges();
  }
  DoDefaultExit();
}

// ---- The list ----

TIncDropDownList::TIncDropDownList(TCustomIncListBoxCombo* combo)
    : TIncDropDown(combo), FListCombo(combo) {}

void TIncDropDownList::SetListRow(int row) {
  // Inside an update bracket, the move is only remembered, and the last one wins.
  if (FUpdateCount > 0) {
    FCachedRow = row;
    return;
  }
  SetRow(row);
}

void TIncDropDownList::SetListTopRow(int row) {
  if (FUpdateCount > 0) {
    FCachedTopRow = row;
    return;
  }
  SetTopRow(row);
}

void TIncDropDownList::EndUpdate() {
  // Does nothing without an open bracket. A cached value of -1 means no move was held.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FCachedRow >= 0) SetRow(FCachedRow);
  if (FCachedTopRow >= 0) SetTopRow(FCachedTopRow);
  FCachedRow = -1;
  FCachedTopRow = -1;
}

void TIncDropDownList::LayoutChanged() {
  // Every layout measures afresh. An explicit column count wins, and the measured one is used
  // otherwise.
  if (LayoutSuspended() || !FListCombo) return;
  FListCombo->SetItemInformation();
  const TListBoxOptions& o = FListCombo->DropDownOptions();
  SetColCount(o.ColCount() > 0 ? o.ColCount() : o.ComputedColCount());
  TIncDropDown::LayoutChanged();
  UpdateListScrollBar();
}

void TIncDropDownList::CalculateRowCount() {
  TIncDropDown::CalculateRowCount();
  // An empty list still gets one data row.
  if (DataRowCount() == 0) SetRowCount(FixedRows() + 1);
}

void TIncDropDownList::CalculateColumnWidths() {
  if (!FListCombo) {
    TIncDropDown::CalculateColumnWidths();
    return;
  }
  // Widths given in the widths text count in digit widths. The others are the measured pixels.
  // Both get 4 more. With a digit width of 7, the cell "10" gives 74, and a measured "58" gives
  // 62.
  const QFontMetrics metrics(font());
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  const std::string& computed = FListCombo->DropDownOptions().ComputedWidths();
  std::string cell;
  for (int c = 0; c < ColCount(); ++c) {
    if (GetStringCell(ColumnWidthsText(), c, cell) && !cell.empty()) {
      SetColWidth(c, digit * CellNumber(ColumnWidthsText(), c) + 4);
    } else {
      SetColWidth(c, CellNumber(computed, c) + 4);
    }
  }
  AutoAdjustWidth();
}

void TIncDropDownList::UpdateListScrollBar() {
  UpdateScrollBar();
}

void TIncDropDownList::DrawCell(QPainter& canvas, int col, int row, const TRect& rect,
                                TGridDrawState state) {
  canvas.save();
  // Title cells get the title colour, a raised frame and the title font.
  if (state.Contains(gdFixed)) {
    FillRect(canvas, palette(), rect, TitleColor());
    TRect frame{rect.Left, rect.Top, rect.Right, rect.Bottom};
    Frame3D(canvas, palette(), frame, clBtnHighlight, clBtnShadow, 1);
    canvas.setFont(TitleFont());
    canvas.setPen(ColorToQColor(clBtnText, palette()));
    WriteText(canvas, frame, 1, 1, Cell(col, row), taLeftJustify, false);
  } else {
    TRect cell = rect;
    // Without column lines the cell takes one more pixel, so no gap shows between columns.
    if (!ColLines()) ++cell.Right;
    TColor brush = Color();
    TColor text = clWindowText;
    const int index = FListCombo ? FListCombo->ItemIndex() : -1;
    // The highlight follows the combo's ItemIndex, not the grid's row, so a best candidate that is
    // not selected is not highlighted.
    if (index >= 0 && row == index + FixedRows()) {
      brush = clHighlight;
      text = clHighlightText;
    }
    FillRect(canvas, palette(), cell, brush);
    canvas.setFont(font());
    canvas.setPen(ColorToQColor(text, palette()));
    WriteText(canvas, cell, 2, 2, Cell(col, row), taLeftJustify, false);
  }
  canvas.restore();
}

void TIncDropDownList::SelectCurrent(bool force) {
  // A current row among the titles is ignored.
  if (!FListCombo || Row() < FixedRows()) return;
  FListCombo->SelectFromList(Row() - FixedRows(), force);
}

void TIncDropDownList::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (!isVisible()) return;
  // A left press in a combo that cannot be modified is ignored entirely, so it never changes the
  // selection.
  if (Button == mbLeft && FListCombo && !FListCombo->CanModify()) return;
  TIncDropDown::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Selecting()) return;
  // SelectCurrent runs the combo's selection and change handlers, and the list may be gone after
  // them. The guarded pointer is null then, and no field is touched.
  const QPointer<TIncDropDownList> alive(this);
  SelectCurrent(false);
  if (alive) FTracking = true;
}

void TIncDropDownList::MouseMove(TShiftState Shift, int X, int Y) {
  TIncDropDown::MouseMove(Shift, X, Y);
  if (FTracking) SelectCurrent(false);
}

void TIncDropDownList::WMTimer(uint32_t id) {
  TIncDropDown::WMTimer(id);
  // Auto-scroll moves the current row, and the selection follows it while tracking.
  if (FTracking) SelectCurrent(false);
}

void TIncDropDownList::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FTracking && Button == mbLeft) {
    // A last move selects the row under the mouse. The forced selection then fires even when that
    // item was already selected. If the list is gone after it, the base release handling does not
    // run.
    MouseMove(Shift, X, Y);
    FTracking = false;
    const QPointer<TIncDropDownList> alive(this);
    SelectCurrent(true);
    if (!alive) return;
  }
  TIncDropDown::MouseUp(Button, Shift, X, Y);
}
