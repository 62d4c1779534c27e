/*
 * Implements the incremental-search combo and its drop-down list, whose items and titles are
 * single strings split into cells by GetStringCell. TDropDownOptions stores the list settings and
 * forwards each one to the list when a list exists. The combo turns keys, deletes and clipboard
 * edits into FTypedText and FSearchText, calls DoSearch, and compares the search text with
 * FMatchText. SearchAndHighlight then shows the match, restores the earlier text, or keeps what
 * was typed. TIncDropDown fills a TStringGrid from the items and sizes itself from the fonts and
 * MaxRows. It defers its own deletion while one of its messages is being handled.
 */
#include "controls/IncBase.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>

#include "controls/WidgetText.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

// ---- Cells ----

bool GetStringCell(std::string_view text, int n, std::string& cell) {
  // The cell is cleared first, so every false result leaves it empty.
  cell.clear();
  if (text.empty() || n < 0) return false;
  // TAB is the separator when the text holds any TAB, else ';'. For example, "a;b" gives the cells
  // a and b, while "a;b\tc" gives "a;b" and "c".
  const char separator = text.find('\t') != std::string_view::npos ? '\t' : ';';
  size_t start = 0;
  // Skips n separators, and running out before cell n means the cell does not exist. For example,
  // "x\ty" with n = 2 fails on the second search.
  for (int i = 0; i < n; ++i) {
    const size_t p = text.find(separator, start);
    if (p == std::string_view::npos) return false;
    start = p + 1;
  }
  const size_t end = text.find(separator, start);
  // The last cell runs to the end of the text. An empty cell between two separators still returns
  // true.
  cell = std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
  return true;
}

void SetStringCell(std::string& text, int n, std::string_view value) {
  if (n < 0) return;
  // Only TAB counts here, unlike in GetStringCell. A non-empty text with no TAB is one cell.
  const int cells =
      text.empty() ? 0 : static_cast<int>(std::count(text.begin(), text.end(), '\t')) + 1;
  if (n >= cells) {
    // TABs until cell n exists (an empty text has none: cell 0 is the text itself).
    text.append(static_cast<size_t>(cells == 0 ? n : n - cells + 1), '\t');
    text.append(value);
    return;
  }
  size_t start = 0;
  // n < cells here, so each find succeeds and start lands just after the n-th TAB.
  for (int i = 0; i < n; ++i) start = text.find('\t', start) + 1;
  const size_t end = text.find('\t', start);
  text.replace(start, end == std::string::npos ? std::string::npos : end - start, value);
}

// ---- The options ----

TDropDownOptions::TDropDownOptions(TCustomIncCombo* combo)
    : TsdiDropDownOptions(combo, clWindow), FCombo(combo) {
  // The title font starts as the combo's font.
  if (combo) FTitleFont = combo->Font();
}

// Null without a combo or its list. The setters below then only store their value, and
// InitDropDown pushes it to the list later.
TIncDropDown* TDropDownOptions::List() const {
  return FCombo ? FCombo->DropDownList() : nullptr;
}

void TDropDownOptions::SetColLines(bool value) {
  FColLines = value;
  if (TIncDropDown* l = List()) l->SetColLines(value);
}

void TDropDownOptions::SetRowLines(bool value) {
  FRowLines = value;
  if (TIncDropDown* l = List()) l->SetRowLines(value);
}

void TDropDownOptions::SetMaxRows(int value) {
  FMaxRows = value;
  if (TIncDropDown* l = List()) l->SetMaxRows(value);
}

void TDropDownOptions::SetThumbTracking(bool value) {
  FThumbTracking = value;
  if (TIncDropDown* l = List()) l->SetThumbTracking(value);
}

void TDropDownOptions::SetTitles(bool value) {
  FTitles = value;
  if (TIncDropDown* l = List()) l->SetTitles(value);
}

void TDropDownOptions::SetTitleColor(TColor value) {
  FTitleColor = value;
  if (TIncDropDown* l = List()) l->SetTitleColor(value);
}

void TDropDownOptions::SetTitleFont(const QFont& value) {
  FTitleFont = value;
  if (TIncDropDown* l = List()) l->SetTitleFont(value);
}

void TDropDownOptions::SetWidth(int value) {
  FWidth = value;
  if (TIncDropDown* l = List()) l->SetDesiredWidth(value);
}

void TDropDownOptions::InitDropDown() {
  TIncDropDown* l = List();
  // Layout is suspended so the list recomputes rows and widths once, at EndLayout, instead of
  // after each setter. The catch ends it too, keeping the suspension balanced when a setter
  // throws.
  if (l) l->BeginLayout();
  try {
    // The base options go first, then each stored value passes through its own setter, which
    // forwards it to the list.
    TsdiDropDownOptions::InitDropDown();
    SetColLines(FColLines);
    SetRowLines(FRowLines);
    SetMaxRows(FMaxRows);
    SetThumbTracking(FThumbTracking);
    SetTitles(FTitles);
    SetTitleColor(FTitleColor);
    SetTitleFont(FTitleFont);
    SetWidth(FWidth);
  } catch (...) {
    if (l) l->EndLayout();
    throw;
  }
  if (l) l->EndLayout();
}

// ---- The combo ----

TCustomIncCombo::TCustomIncCombo(QWidget* parent) : TsdiCustomEdit(parent) {
  SetButtonStyle(bsComboAuto);
  FStyle = csIncSearch;
}

TsdiDropDownControl* TCustomIncCombo::BaseDropDownControl() {
  return DropDownList();
}

TsdiDropDownOptions* TCustomIncCombo::BaseDropDownOptions() {
  return DropDownListOptions();
}

// Replaces each listed byte value with the letter given and leaves all other bytes alone, so both
// texts compare under the same mapping. The length never changes.
std::string TCustomIncCombo::NativeToAnsi(const std::string& s) {
  std::string result = s;
  for (char& c : result) {
    switch (static_cast<unsigned char>(c)) {
      case 0xE4:
      case 0xE2:
      case 0xE0:
        c = 'a';
        break;
      case 0xEB:
      case 0xEA:
      case 0xE8:
      case 0xE9:
        c = 'e';
        break;
      case 0xF6:
      case 0xF4:
        c = 'o';
        break;
      case 0xEF:
        c = 'i';
        break;
      case 0xFC:
        c = 'u';
        break;
      default:
        break;
    }
  }
  return result;
}

bool TCustomIncCombo::CompareSearchText(const std::string& searchText,
                                        const std::string& searchResult, bool caseSensitive,
                                        bool exact, int& startPos) {
  const std::string a = NativeToAnsi(searchText);
  const std::string b = NativeToAnsi(searchResult);
  // Counts the common prefix. Without case sensitivity, bytes are compared after AnsiUpperChar.
  size_t n = 0;
  while (n < a.size() && n < b.size()) {
    const bool same = caseSensitive ? a[n] == b[n] : AnsiUpperChar(a[n]) == AnsiUpperChar(b[n]);
    if (!same) break;
    ++n;
  }
  // Needs a non-empty search text that is a whole prefix of the result, and with exact the same
  // length. For example, "ab" against "abc" is found unless exact is set.
  bool found = n > 0 && n == a.size() && (!exact || n == b.size());
  // An assigned handler sees the computed result and may change found and startPos, which the
  // caller then uses.
  if (OnCompareSearchText.Assigned())
    OnCompareSearchText(this, searchText, searchResult, caseSensitive, exact, startPos, found);
  return found;
}

bool TCustomIncCombo::CompareAndHighlight(int startPos, bool exact) {
  // Never case sensitive.
  const bool found = CompareSearchText(FSearchText, FMatchText, false, exact, startPos);
  if (found) {
    SetTextLow(FMatchText);
    // The selection starts at the end of the match and reaches back to startPos. For example,
    // match "abcd" with startPos 2 gives SelStart 4 and SelLength -2.
    DoTextHighlighting(static_cast<int>(GetText().size()), startPos);
  }
  return found;
}

void TCustomIncCombo::DoTextHighlighting(int a, int b) {
  SetSelStart(a);
  SetSelLength(b - a);
}

void TCustomIncCombo::ApplyCharCase(std::string& s) const {
  if (FCharCase == ecUpperCase) s = AnsiUpperCase(s);
  if (FCharCase == ecLowerCase) s = AnsiLowerCase(s);
}

void TCustomIncCombo::SearchAndHighlight(int startPos, int highStart, int highEnd,
                                         const std::string& newText, const std::string& oldSearch,
                                         bool quiet, bool exact, bool allowBlank) {
  // The case setting applies to the search text before every search.
  ApplyCharCase(FSearchText);
  DoSearch(true);
  FFound = CompareAndHighlight(startPos, exact);
  // Three outcomes: a match is shown; in csIncSearch a non-match is refused unless it is a blank
  // the caller allows; otherwise the typed text stays.
  if (FFound) {
    TextChanged();
  } else if (FStyle == csIncSearch && !(allowBlank && FSearchText.empty())) {
    // Refused: the text before the edit comes back. Only a refusal beeps (a blanking does not).
    if (!quiet) MessageBeep(1);
    // The refusal counts as found. It restores the earlier typed text and searches again with the
    // text shown before the edit.
    FFound = true;
    FTypedText = oldSearch;
    FSearchText = newText;
    DoSearch(true);
    // Only a quiet caller (a cut, clear or paste) rewrites the text and restores the old
    // selection. The key paths clear Key before calling here.
    if (quiet) {
      SetTextLow(newText);
      DoTextHighlighting(highStart, highEnd);
    }
  } else {
    // Not matched but accepted: the typed text is shown, and unless quiet the cursor goes to
    // startPos.
    SetTextLow(FTypedText);
    TextChanged();
    if (!quiet) SetSelStart(startPos);
  }
  // With adChanged the list opens after every search, whatever the outcome.
  if (AutoDropDown() == adChanged) DropDown(dsChanged);
}

void TCustomIncCombo::ReSyncGrid(bool keepText) {
  // FReSyncing stops a resync from re-entering itself through its own calls. The catch clears the
  // flag so that a throw does not block later resyncs.
  if (FReSyncing) return;
  FReSyncing = true;
  try {
    ReSyncGridLow(keepText);
  } catch (...) {
    FReSyncing = false;
    throw;
  }
  FReSyncing = false;
}

void TCustomIncCombo::ReSyncGridLow(bool keepText) {
  FSearchText = GetText();
  DoSearch(false);
  int startPos = 0;
  // The whole edit text is compared exactly, ignoring case.
  FFound = CompareSearchText(FSearchText, FMatchText, false, true, startPos);
  // In csIncSearch, a text with no exact match is replaced by the match and selected. This does
  // not happen with keepText, or when the text is empty and may be blank.
  if (!FFound && FStyle == csIncSearch && !FMatchText.empty()) {
    if (!(GetText().empty() && GetCanSetToBlank()) && !keepText) {
      FFound = true;
      SetTextLow(FMatchText);
      SelectAll();
    }
  }
}

int TCustomIncCombo::CalculateListWidth() {
  // The combo's width plus one border on each side. AutoAdjustWidth uses it when the desired width
  // is 0 or below -1.
  return width() + 2 * GetSystemMetrics(SM_CXBORDER);
}

// Focus

void TCustomIncCombo::InitControl() {
  // Does nothing while SetFocused is inside the base call, so the search state is not reset a
  // second time.
  if (FEntering) return;
  TsdiCustomEdit::InitControl();
  // Focus starts with the current text as the search text, no match and no typed text, and counts
  // as found.
  FFound = true;
  FSearchText = GetText();
  FMatchText.clear();
  FTypedText.clear();
}

void TCustomIncCombo::SetFocused(bool value) {
  // FFocusedPeriod makes the entering work run once per focus period, and it is cleared only when
  // focus goes.
  if (value && !FFocusedPeriod) {
    FFocusedPeriod = true;
    InitControl();
    // A focus by mouse leaves the selection to the click; see the button release in WndProc.
    if (AutoSelect() && !FocusedByMouse()) SelectAll();
    ReSyncGrid(true);
    FEntering = true;
    try {
      TsdiCustomEdit::SetFocused(true);
    } catch (...) {
      FEntering = false;
      throw;
    }
    FEntering = false;
    return;
  }
  if (!value) FFocusedPeriod = false;
  TsdiCustomEdit::SetFocused(value);
}

void TCustomIncCombo::SetText(const std::string& value) {
  TsdiCustomEdit::SetText(value);
  // Only a text set while focused resyncs. FSettingText blocks re-entry from the steps below.
  if (FSettingText || !hasFocus()) return;
  FSettingText = true;
  try {
    FFound = false;
    ReSyncGridLow(true);
    TextChanged();
    SelectAll();
    // The new text becomes the typed text, so later keys edit it.
    FTypedText = value;
  } catch (...) {
    FSettingText = false;
    throw;
  }
  FSettingText = false;
}

void TCustomIncCombo::DoCloseUp() {
  TsdiCustomEdit::DoCloseUp();
  FVisibleRows = 0;
}

void TCustomIncCombo::UndoChanges() {
  TsdiCustomEdit::UndoChanges();
  SelectAll();
}

void TCustomIncCombo::RegainFocus() {
  TsdiCustomEdit::RegainFocus();
  SelectAll();
}

// Keys

void TCustomIncCombo::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The base runs first and may consume Key.
  TsdiCustomEdit::KeyDown(Key, Shift);
  switch (Key) {
    // Cursor keys adopt the shown text, completion included, as the typed text.
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT:
      FTypedText = GetText();
      break;
    case VK_DELETE: {
      // Shift+Delete with a selection is left to the default handling as a cut.
      if ((Shift & ssShift) && SelLength() > 0) break;  // a cut
      // Key is cleared so the edit does not delete by itself; the deletion is made on FTypedText
      // instead.
      Key = 0;
      const std::string text = GetText();
      const int s = SelStart();
      const int l = SelLength();
      if (!CanModify()) break;
      // In csIncSearch, deleting the whole text is refused when the text may not be blank.
      if (l > 0 && l == static_cast<int>(text.size()) && !GetCanSetToBlank() &&
          FStyle == csIncSearch)
        break;
      SetEditing(true);
      const std::string oldTyped = FTypedText;
      if (FTypedText.empty()) FTypedText = text;
      // Removes the selection, or one character at the cursor without one. For example, typed
      // "abc" with the cursor at 1 and no selection becomes "ac".
      const size_t count = static_cast<size_t>(std::max(l, 1));
      if (static_cast<size_t>(s) < FTypedText.size())
        FTypedText.erase(static_cast<size_t>(s), count);
      FSearchText = FTypedText;
      SearchAndHighlight(s, 0, 0, text, oldTyped, false, FStyle == csIncSearchEdit,
                         GetCanSetToBlank());
      Change();
      break;
    }
    default:
      break;
  }
}

void TCustomIncCombo::KeyPress(char& Key) {
  TsdiCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  const bool backspace = Key == '\b';
  // Keys the base consumed, and control characters other than backspace, are ignored.
  if (static_cast<unsigned char>(Key) < 32 && !backspace) return;
  if (!CanModify()) return;
  const std::string text = GetText();
  const int length = static_cast<int>(text.size());
  int s = SelStart();
  const int l = SelLength();
  int d = 0;
  // Works out s, the edit position, and d, the number of characters removed at s.
  if (backspace) {
    if (s > 0) {
      // In csIncSearchEdit, backspace removes the selection or the character before the cursor. In
      // csIncSearch it only steps s back, and the tail is removed below.
      if (FStyle == csIncSearchEdit) {
        if (l > 0) {
          d = l;
        } else {
          --s;
          d = 1;
        }
      } else {
        --s;
      }
    } else if (l > 0 && l == length) {
      Key = 0;
      if (GetCanSetToBlank() || FStyle == csIncSearchEdit) {
        SetEditing(true);
        const std::string oldTyped = FTypedText;
        FSearchText.clear();
        FTypedText.clear();
        SearchAndHighlight(s, 0, 0, text, oldTyped, false, FStyle == csIncSearchEdit,
                           GetCanSetToBlank());
        Change();
      }
      return;
    } else if (l > 0) {
      d = l;
    } else {
      // Backspace at the start without a selection is swallowed.
      Key = 0;
      return;
    }
  }
  if (FStyle == csIncSearch) {
    // csIncSearch drops everything after s, so only the prefix plus the key is searched. For
    // example, typed "ab", s = 2 and the key x search "abx".
    d = length - s;
    if (s == 0) {
      SetSelStart(length);
      SetSelLength(-length);
    }
  } else if (!backspace) {
    d = l;
  }
  // Without typed text, the text before s serves as the typed text.
  if (FTypedText.empty()) FTypedText = text.substr(0, static_cast<size_t>(s));
  const std::string oldTyped = FTypedText;
  std::string edited = FTypedText;
  // When s lies past the typed text, the key is appended instead.
  if (static_cast<size_t>(s) <= edited.size()) {
    edited.erase(static_cast<size_t>(s), static_cast<size_t>(d));
    if (!backspace) edited.insert(edited.begin() + s, Key);
  } else if (!backspace) {
    edited.push_back(Key);
  }
  FTypedText = edited;
  // After the inserted character, or at s for backspace.
  const int target = backspace ? s : s + 1;
  Key = 0;
  // Over FMaxLength the key is refused with a beep and the typed text is kept.
  if (FMaxLength > 0 && static_cast<int>(edited.size()) > FMaxLength) {
    MessageBeep(1);
    FTypedText = oldTyped;
    FSearchText = edited;
    return;
  }
  SetEditing(true);
  FSearchText = edited;
  SearchAndHighlight(target, 0, 0, text, oldTyped, false, backspace && FStyle == csIncSearchEdit,
                     false);
  Change();
}

// Cut, clear and paste

void TCustomIncCombo::EditCommand(TEditCommand command,
                                  const std::function<void()>& defaultEditing) {
  // Read-only edits get the default command and no search.
  if (!CanModify()) {
    defaultEditing();
    return;
  }
  const std::string oldText = GetText();
  const int selStart = SelStart();
  const int selEnd = selStart + SelLength();
  const std::string oldTyped = FTypedText;
  // The default cut, clear or paste runs first, and its resulting text becomes both the search
  // text and the typed text.
  EditQuietly(defaultEditing);
  const std::string now = GetText();
  FSearchText = now;
  FTypedText = now;
  SetEditing(true);
  // On refusal, the old text and the selection selStart..selEnd come back.
  SearchAndHighlight(static_cast<int>(cursorPosition()), selStart, selEnd, oldText, oldTyped, true,
                     command != TEditCommand::Paste && FStyle == csIncSearchEdit,
                     GetCanSetToBlank());
  Change();
}

void TCustomIncCombo::WMCut() {
  EditCommand(TEditCommand::Cut, [this] { TsdiCustomEdit::WMCut(); });
}

void TCustomIncCombo::WMPaste() {
  EditCommand(TEditCommand::Paste, [this] { TsdiCustomEdit::WMPaste(); });
}

void TCustomIncCombo::WMClear() {
  EditCommand(TEditCommand::Clear, [this] { TsdiCustomEdit::WMClear(); });
}

bool TCustomIncCombo::WndProc(QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
      // Remembers whether the mouse gave the focus, for the press that follows.
      FPressEntered = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
      return TsdiCustomEdit::WndProc(event);
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A cut without a selection, and all other keys, take the normal path. The shortcuts go
      // through EditCommand so the search follows them.
      const bool cut = key->matches(QKeySequence::Cut) && SelLength() > 0;
      const bool paste = key->matches(QKeySequence::Paste);
      if (!cut && !paste) return TsdiCustomEdit::WndProc(event);
      // The key's own handling (OnKeyDown, OnKeyPress) and the edit's cut or paste, then the
      // search.
      bool result = true;
      EditCommand(cut ? TEditCommand::Cut : TEditCommand::Paste,
                  [&] { result = TsdiCustomEdit::WndProc(event); });
      return result;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return TsdiCustomEdit::WndProc(event);
      // False only for the press that brought the focus.
      FWasFocused = !FPressEntered;
      FPressEntered = false;
      const QPoint p = mouse->position().toPoint();
      if (!ButtonRect().Contains(p.x(), p.y())) FTypedText = GetText();
      return TsdiCustomEdit::WndProc(event);
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool result = TsdiCustomEdit::WndProc(event);
      if (mouse->button() == Qt::LeftButton) {
        // After a press that gave the focus, a click that made no selection selects everything
        // when AutoSelect is on.
        if (!FWasFocused && hasFocus() && SelLength() == 0 && AutoSelect()) SelectAll();
        FWasFocused = true;
      }
      return result;
    }
    default:
      return TsdiCustomEdit::WndProc(event);
  }
}

// ---- The list ----

namespace {

// Counts the list's messages for as long as one is being handled.
class TMessageCount {
 public:
  // Non-zero while any message of the list is being handled, nested ones included.
  explicit TMessageCount(int& count) : FCount(count) { ++FCount; }
  ~TMessageCount() { --FCount; }
  TMessageCount(const TMessageCount&) = delete;
  TMessageCount& operator=(const TMessageCount&) = delete;

 private:
  int& FCount;
};

}  // namespace

// The list is parentless and, with a combo, becomes its drop-down window. It starts empty, with
// row select and thumb tracking.
TIncDropDown::TIncDropDown(TCustomIncCombo* combo) : TStringGrid(nullptr), FCombo(combo) {
  if (combo) FTitleFont = combo->Font();
  SetColCount(0);
  SetRowCount(0);
  SetFixedRows(0);
  SetOptions({goFixedVertLine, goFixedHorzLine, goRowSelect, goThumbTracking});
  if (combo) MakeDropDownWindow(this, combo);
}

TIncDropDown::~TIncDropDown() = default;

// Once no message is in progress, a pending release is carried out through deleteLater.
void TIncDropDown::DeleteWhenPending() {
  if (FInMessage == 0 && FDestroyPending) {
    FDestroyPending = false;
    deleteLater();
  }
}

// Inside a message the list is only hidden and deleted later, so the handler still on the stack
// keeps a live object.
void TIncDropDown::Release() {
  if (FInMessage > 0) {
    hide();
    FDestroyPending = true;
    return;
  }
  delete this;
}

// Each layout setter stores its value and relays out. LayoutChanged skips this while layout is
// suspended.
void TIncDropDown::SetItems(std::vector<std::string> items) {
  FItems = std::move(items);
  LayoutChanged();
}

void TIncDropDown::SetColumns(int count) {
  SetColCount(count);
  LayoutChanged();
}

void TIncDropDown::SetTitleText(const std::string& text) {
  FTitleText = text;
  LayoutChanged();
}

void TIncDropDown::SetDesiredWidth(int value) {
  FDesiredWidth = value;
  LayoutChanged();
}

void TIncDropDown::SetMaxRows(int value) {
  FMaxRows = std::max(value, 0);
  LayoutChanged();
}

void TIncDropDown::SetRowLines(bool value) {
  FRowLines = value;
  // Row and column lines map to goHorzLine and goVertLine. Thumb tracking needs no relayout.
  TGridOptions o = Options();
  value ? o.Include(goHorzLine) : o.Exclude(goHorzLine);
  SetOptions(o);
  LayoutChanged();
}

void TIncDropDown::SetColLines(bool value) {
  FColLines = value;
  TGridOptions o = Options();
  value ? o.Include(goVertLine) : o.Exclude(goVertLine);
  SetOptions(o);
  LayoutChanged();
}

void TIncDropDown::SetThumbTracking(bool value) {
  FThumbTracking = value;
  TGridOptions o = Options();
  value ? o.Include(goThumbTracking) : o.Exclude(goThumbTracking);
  SetOptions(o);
}

void TIncDropDown::SetTitles(bool value) {
  FTitles = value;
  LayoutChanged();
}

void TIncDropDown::SetTitleColor(TColor value) {
  FTitleColor = value;
  update();
}

void TIncDropDown::SetTitleFont(const QFont& value) {
  FTitleFont = value;
  LayoutChanged();
}

void TIncDropDown::EndLayout() {
  // Only the outermost EndLayout relays out, and a call with nothing suspended does nothing.
  if (FLayoutSuspended > 0 && --FLayoutSuspended == 0) LayoutChanged();
}

int TIncDropDown::TextHeight(const QFont& font) const {
  return QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("W")).height();
}

void TIncDropDown::CalculateRowCount() {
  const int fixed = FTitles ? 1 : 0;
  // The current item stays current when the title row comes or goes.
  const int item = Row() >= 0 ? Row() - FixedRows() : 0;
  SetRowCount(fixed + static_cast<int>(FItems.size()));
  SetFixedRows(fixed);
  // Clamped to the last item when the items shrank.
  if (DataRowCount() > 0) SetRow(fixed + std::min(item, DataRowCount() - 1));
  std::string cell;
  // Cells are taken by column index, and missing cells come out empty.
  for (int c = 0; c < ColCount(); ++c) {
    if (fixed) {
      GetStringCell(FTitleText, c, cell);
      SetCell(c, 0, cell);
    }
    for (size_t i = 0; i < FItems.size(); ++i) {
      GetStringCell(FItems[i], c, cell);
      SetCell(c, fixed + static_cast<int>(i), cell);
    }
  }
}

void TIncDropDown::LayoutChanged() {
  if (FLayoutSuspended > 0) return;
  CalculateRowCount();
  // At most FMaxRows data rows set the height, and more rows bring the scroll bar.
  const int visible = std::min(DataRowCount(), FMaxRows);
  // For example, text height 16, no row lines and 5 visible rows give rows of 19 and a height of 5
  // * 20 + 4 = 104.
  const int rowHeight = TextHeight(font()) + 3 + (FRowLines ? 1 : 0);
  SetDefaultRowHeight(rowHeight);
  int h = visible * (rowHeight + 1) + 4;
  if (FTitles) {
    const int titleHeight = TextHeight(FTitleFont) + 4;
    SetRowHeight(0, titleHeight);
    h += titleHeight + 1;
  }
  resize(width(), h);
  // Widths come last, because the scroll bar test reads the row count just set.
  CalculateColumnWidths();
}

std::vector<int> ParseColumnWidths(std::string_view text, int columns) {
  // Missing or empty entries repeat the previous width, which is 0 before any. For example,
  // "40;;60" for 4 columns gives 40, 40, 60, 60.
  std::vector<int> widths(static_cast<size_t>(std::max(columns, 0)));
  int previous = 0;
  std::string cell;
  for (int c = 0; c < columns; ++c) {
    if (GetStringCell(text, c, cell) && !cell.empty()) {
      int value = 0;
      const char* end = cell.data() + cell.size();
      const auto [p, error] = std::from_chars(cell.data(), end, value);
      // Only plain decimal digits pass. A sign, trailing text or overflow throws.
      if (error != std::errc() || p != end || value < 0 || cell[0] == '-' || cell[0] == '+')
        throw EInvalidOperation("Invalid integer value for a column width.");
      previous = value;
    }
    widths[static_cast<size_t>(c)] = previous;
  }
  return widths;
}

void TIncDropDown::SetColumnWidths(const std::string& text) {
  // Parsed only to validate, so a bad text throws before anything is stored.
  ParseColumnWidths(text, ColCount());
  FColumnWidths = text;
  CalculateColumnWidths();
}

void TIncDropDown::CalculateColumnWidths() {
  const std::vector<int> widths = ParseColumnWidths(FColumnWidths, ColCount());
  for (int c = 0; c < ColCount(); ++c) SetColWidth(c, widths[static_cast<size_t>(c)]);
  AutoAdjustWidth();
}

// Sums the columns, one pixel per column with column lines, both borders, the scroll bar when the
// data rows exceed FMaxRows, and one pixel with Ctl3D or a scroll bar.
int TIncDropDown::NeededWidth() const {
  int needed = 0;
  for (int c = 0; c < ColCount(); ++c) needed += ColWidth(c);
  if (FColLines) needed += ColCount();
  needed += Ctl3D() ? 2 * GetSystemMetrics(SM_CXEDGE) : 2 * GetSystemMetrics(SM_CYBORDER);
  const bool scroll = DataRowCount() > FMaxRows;
  if (scroll) needed += GetSystemMetrics(SM_CXVSCROLL);
  if (Ctl3D() || scroll) needed += 1;
  return needed;
}

void TIncDropDown::AutoAdjustWidth() {
  const int needed = NeededWidth();
  int w = FDesiredWidth;
  // -1 means the combo's width; 0 or below -1 means the larger of the list width and the needed
  // width; a positive value is used as given.
  if (w == -1) {
    w = FCombo ? FCombo->width() : 0;
  } else if (w <= 0) {
    w = std::max(FCombo ? FCombo->CalculateListWidth() : 0, needed);
  }
  // The last column absorbs the difference, never going below 0. For example, needed 150 and w 200
  // turn a last column of 60 into 110.
  if (ColCount() > 0) {
    const int last = ColCount() - 1;
    SetColWidth(last, std::max(ColWidth(last) + w - needed, 0));
  }
  resize(w, height());
  UpdateScrollBar();
}

void TIncDropDown::SetTimerSpeed() {
  int d = 0;
  if (FLastMouseY < 0) {
    d = -FLastMouseY;
  } else if (FLastMouseY >= height()) {
    d = FLastMouseY - height() + 1;
  }
  // 250 ms within 3 pixels outside the list, then 15 ms less per pixel down to 0. For example, d =
  // 10 gives 145 ms.
  const int interval = d >= 3 ? std::max(250 - (d - 3) * 15, 0) : 250;
  SetTimer(1, static_cast<uint32_t>(interval));
}

void TIncDropDown::UnHighlightRow(int row) {
  // Only a data row can be unhighlighted, and DrawCell then paints it unselected.
  if (row < FixedRows() || row >= RowCount()) return;
  FUnhighlighted = row;
  update();
}

void TIncDropDown::WriteText(QPainter& canvas, const TRect& rect, int dx, int dy,
                             const std::string& text, TAlignment alignment, bool rightToLeft) {
  const QString wide = AnsiToQString(text);
  const QFontMetrics metrics(canvas.font());
  const int w = metrics.horizontalAdvance(wide);
  // Right-to-left swaps left and right alignment; centring stays.
  if (rightToLeft && alignment != taCenter)
    alignment = alignment == taLeftJustify ? taRightJustify : taLeftJustify;
  int x = rect.Left + dx;
  if (alignment == taRightJustify) x = rect.Right - w - 3;
  if (alignment == taCenter) x = rect.Left + (rect.Width() - w) / 2;
  canvas.save();
  canvas.setClipRect(rect.ToQRect(), Qt::IntersectClip);
  // The ascent turns the text's top into its baseline.
  canvas.drawText(x, rect.Top + dy + metrics.ascent(), wide);
  canvas.restore();
}

void TIncDropDown::DrawCell(QPainter& canvas, int col, int row, const TRect& rect,
                            TGridDrawState state) {
  TColor brush = Color();
  TColor text = clWindowText;
  QFont font = this->font();
  // Fixed cells use the title colour and font. The selected row uses highlight colours unless it
  // is the unhighlighted row.
  if (state.Contains(gdFixed)) {
    brush = FTitleColor;
    text = clBtnText;
    font = FTitleFont;
  } else if (state.Contains(gdSelected) && row != FUnhighlighted) {
    // Painted as a focused list paints its selection: the list never has the focus itself.
    brush = clHighlight;
    text = clHighlightText;
  }
  FillRect(canvas, palette(), rect, brush);
  canvas.save();
  canvas.setFont(font);
  canvas.setPen(ColorToQColor(text, palette()));
  const int dy = (rect.Height() - QFontMetrics(font).height()) / 2;
  WriteText(canvas, rect, 2, dy, Cell(col, row), taLeftJustify, false);
  canvas.restore();
}

void TIncDropDown::MouseDown(TMouseButton Button, TShiftState Shift, int /*X*/, int Y) {
  FLastMouseY = Y;
  // X becomes 1 so the grid takes the press in the first column, and only the row counts.
  TStringGrid::MouseDown(Button, Shift, 1, Y);
  if (Selecting()) SetTimerSpeed();
}

void TIncDropDown::MouseMove(TShiftState Shift, int /*X*/, int Y) {
  FLastMouseY = Y;
  if (Selecting()) SetTimerSpeed();
  TStringGrid::MouseMove(Shift, 1, Y);
}

void TIncDropDown::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  const bool inside = rect().contains(X, Y);
  if (!inside || !FCombo) {
    TStringGrid::MouseUp(Button, Shift, X, Y);
    return;
  }
  // QPointer turns null if the click's handlers destroy the combo.
  const QPointer<TCustomIncCombo> combo(FCombo);
  const bool saved = combo->TextSetByProgram();
  // The text set by the click counts as set by program, and the flag is restored even when the
  // click throws.
  combo->SetTextSetByProgram(true);
  try {
    TStringGrid::MouseUp(Button, Shift, 1, Y);
  } catch (...) {
    if (combo) combo->SetTextSetByProgram(saved);
    throw;
  }
  if (combo) {
    combo->SetTextSetByProgram(saved);
    // A left release inside the list closes it.
    if (Button == mbLeft) combo->CloseUp();
  }
}

bool TIncDropDown::WndProc(QEvent* event) {
  // The deferred deletion deletes the list inside this call: nothing of it may be touched after.
  if (event->type() == QEvent::DeferredDelete) return TStringGrid::WndProc(event);
  bool result = true;
  try {
    // The counter drops before DeleteWhenPending, so a release asked for during this message
    // happens once it has finished.
    TMessageCount count(FInMessage);
    result = TStringGrid::WndProc(event);
    // A font change redoes the row heights and the list's height.
    if (event->type() == QEvent::FontChange) LayoutChanged();
  } catch (...) {
    DeleteWhenPending();
    throw;
  }
  DeleteWhenPending();
  return result;
}
