// The incremental-search combo: TCustomIncCombo, a drop-down edit (controls/sdiBase.h) that
// completes the text as the user types; TDropDownOptions, the options of its drop-down list;
// TIncDropDown, the floating list (a string grid, controls/Grids.h); and the cell functions that
// split an item's text into columns.
//
// ---- Cells ----
// GetStringCell splits a text into cells: TAB is the separator when the text holds a TAB anywhere,
// else ';'. Cell n (from 0) runs from after the n-th separator to the next one or the end. An
// empty text has no cells; a text without a separator is one cell; there is no escape. A cell
// past the last gives false and an empty cell.
// SetStringCell writes TAB-separated cells only: TABs are appended until cell n exists, and cell
// n is replaced up to the next TAB, or to the end when it is the last. On purpose, it writes TABs
// while GetStringCell also splits on ';' (a text without TABs read back by GetStringCell splits at
// its semicolons): the only text written this way is the column widths.
//
// ---- Searching ----
// The search text is what the user has typed, after CharCase; DoSearch (the subclass's) finds
// the best entry and sets the match text (its first column) and the list's current row.
// CompareSearchText folds both texts with NativeToAnsi (the accented lower-case letters ä â à ë ê
// è é ö ô ï ü, and nothing else, to their plain letters; only here, not in DoSearch), counts the
// leading characters that agree (bytes when CaseSensitive, else after the platform's fixed
// upper-case table) and finds when that count n is > 0, is the search text's length and, with
// Exact, the result's length. OnCompareSearchText then sees the unfolded texts and may change
// StartPos and Found.
//
// ---- The keystroke machine ----
// Styles: csIncSearch (strict: the text is always an entry or, where allowed, blank) and
// csIncSearchEdit (free text; the list only completes). The typed text is the part the user
// typed; a completion shows the whole entry with the typed part unselected and the rest
// selected (caret after the typed part). Typing, Backspace, Delete, cut, clear and paste each
// edit the typed text and search again (SearchAndHighlight):
//   - found: the entry's text with its tail selected, TextChanged;
//   - not found, strict: refused. A key beeps (MessageBeep 1) and changes nothing; a cut, clear or
//     paste is undone silently and the old text and selection come back. A search for an empty
//     text is not refused when blank is allowed (CanBeBlank, or the text was empty at entry):
//     the text is blanked;
//   - not found, free: the typed text stands, caret after the edit, nothing selected.
// Backspace or Delete over the whole text blanks it, in the strict style only when blank is
// allowed (else the key does nothing). Backspace in the strict style shrinks the typed part by
// one; in the free style it deletes. Home, End, Left and Right take the text as typed. A key that
// would make the typed text longer than MaxLength (0: no limit) beeps (1) and changes nothing.
// Control characters other than Backspace are left to the edit (Ctrl+X, Ctrl+V, ... then come
// here as cut, paste). AutoDropDown = adChanged drops the list down after every search.
// SetText while focused re-synchronises (the search for the new text), selects all, and takes the
// text as typed.
//
// Focus and mouse: entry (InitControl) sets Found, takes the text as the search text and clears
// the match and typed texts; it re-synchronises and, with AutoSelect and not entered by a press,
// selects all. A click that brought the focus selects all on its release when nothing is selected
// (a drag's selection stays). A press outside the button takes the text as typed. RegainFocus and
// UndoChanges select all.
//
// On purpose: accents fold only in CompareSearchText; when nothing was typed yet, a key takes the
// text before the caret as the typed text. A cut or clear takes its result as the typed text (as
// a paste does), so that in the free style a cut that matches no entry keeps its result instead of
// bringing back the text typed before it; a refused Delete keeps the typed text it had; blanking
// an allowed blank text does not beep (a beep means a refusal).
// Clear is the context menu's Delete; the keys of cut and paste are Qt's (Ctrl+X, Shift+Delete,
// Ctrl+V, Shift+Insert).
//
// ---- The list ----
// TIncDropDown never takes the focus (keys typed while it is open reach the edit) and paints its
// current row in the highlight colours as a focused list does. Layout (LayoutChanged): row height
// = the height of "W" in the list's font + 3, + 1 with RowLines; a title row is "W" in the title
// font + 4; height = R x (row height + 1) + 4, + title row + 1 with Titles, R = min(data rows,
// MaxRows). Width: TDropDownOptions::Width when positive; the edit's width for -1; for 0 the
// larger of CalculateListWidth (the edit's width + 2 x SM_CXBORDER) and what the columns need
// (their widths, + 1 per column with ColLines, + 2 x SM_CXEDGE with Ctl3D or 2 x SM_CYBORDER
// without, + SM_CXVSCROLL when the scroll bar shows, + 1 with Ctl3D or the scroll bar). The last
// column takes the difference. Column widths come as a cell text (SetColumnWidths): a non-empty
// cell must be a non-negative integer, else EInvalidOperation "Invalid integer value for a column
// width." (the widths stay as they were); an empty or missing cell repeats the width before it
// (0 for the first); cells past the column count are ignored. WriteText puts a text at dx in
// from the left (right-aligned: 3 pixels in from the right; centred), dy down, clipped to the
// cell; Qt paints every brush solid, so no off-screen copy is needed.
// Auto-scroll: while the button is held after a press in the list, timer 1 runs (and scrolls a row
// toward the mouse when it is outside): at 250 ms inside and up to 3 pixels outside, 15 ms less
// for each pixel beyond, never below the shortest window timer. Mouse moves select by their y
// alone. A release inside the list sets the combo's text-set-by-program flag while the release is
// handled (OnClick) and then closes the list.
// The list counts the messages it is in: Release() during one (the combo closing it from the
// list's own mouse handler) only hides it and marks it, and it deletes itself (deleteLater) once
// the outermost message returns; Release() outside deletes it at once.
//
// Ownership: a subclass creates the list (CreateDropDown), owns it and gives it up with
// Release(); the combo owns nothing but its options' pointer to itself. The options object is
// the subclass's. The list's parent is the edit's window. User-interface thread only.
// Raises: SetColumnWidths as above; everything a handler (OnCompareSearchText, OnChange, ...)
// raises travels on to the event guard.
#pragma once

#include <QFont>
#include <QKeyEvent>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/Grids.h"
#include "controls/sdiBase.h"

bool GetStringCell(std::string_view text, int n, std::string& cell);
void SetStringCell(std::string& text, int n, std::string_view value);
// The widths of a column-widths text for `columns` columns (cells by GetStringCell): a non-empty
// cell must be a non-negative decimal integer that fits an int (digits only, no sign, no blanks),
// else EInvalidOperation "Invalid integer value for a column width."; an empty or missing cell
// repeats the width before it (0 for the first); cells from `columns` on are not looked at.
// Requires: columns >= 0 (a negative count gives no widths).
std::vector<int> ParseColumnWidths(std::string_view text, int columns);

enum class TComboStyle : uint8_t { csIncSearch, csIncSearchEdit };
using enum TComboStyle;
// The same three values as TButtonDisplay: ShowComboButton reads and writes ButtonDisplay.
enum class TShowComboButton : uint8_t { scNever, scAlways, scFocused };
using enum TShowComboButton;
enum class TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };
using enum TEditCharCase;
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;

// (Sender, SearchText, SearchResult, CaseSensitive, Exact, var StartPos, var Found)
using TCompareSearchText = TEvent<TObject*, const std::string&, const std::string&, bool, bool,
                                  int& /*StartPos*/, bool& /*Found*/>;

class TCustomIncCombo;
class TIncDropDown;

// The drop-down list's options: the base's (Color defaults to clWindow here) and the grid's own.
// Each writer stores and passes the value on to an existing list. InitDropDown runs the base's,
// then re-applies ColLines, RowLines, MaxRows, ThumbTracking, Titles, TitleColor, TitleFont,
// Width in that order.
class TDropDownOptions : public TsdiDropDownOptions {
 public:
  explicit TDropDownOptions(TCustomIncCombo* combo);

  bool ColLines() const { return FColLines; }
  bool RowLines() const { return FRowLines; }
  int MaxRows() const { return FMaxRows; }
  bool ThumbTracking() const { return FThumbTracking; }
  bool Titles() const { return FTitles; }
  TColor TitleColor() const { return FTitleColor; }
  const QFont& TitleFont() const { return FTitleFont; }
  int Width() const { return FWidth; }
  TCustomIncCombo* Combo() const { return FCombo; }

  virtual void SetColLines(bool value);
  virtual void SetRowLines(bool value);
  virtual void SetMaxRows(int value);
  virtual void SetThumbTracking(bool value);
  virtual void SetTitles(bool value);
  virtual void SetTitleColor(TColor value);
  virtual void SetTitleFont(const QFont& value);
  virtual void SetWidth(int value);
  void InitDropDown() override;

 private:
  TIncDropDown* List() const;

  TCustomIncCombo* FCombo;
  bool FColLines = false;
  bool FRowLines = false;
  int FMaxRows = 7;
  bool FThumbTracking = true;
  bool FTitles = false;
  TColor FTitleColor = clBtnFace;
  QFont FTitleFont;
  int FWidth = 0;
};

class TCustomIncCombo : public TsdiCustomEdit {
 public:
  explicit TCustomIncCombo(QWidget* parent = nullptr);

  TCompareSearchText OnCompareSearchText;

  TComboStyle Style() const { return FStyle; }
  void SetStyle(TComboStyle value) { FStyle = value; }
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase value) { FCharCase = value; }
  // The longest typed text (0: no limit). Not the widget's limit: a completion may be longer.
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int value) { FMaxLength = value < 0 ? 0 : value; }
  TShowComboButton ShowComboButton() const {
    return static_cast<TShowComboButton>(ButtonDisplay());
  }
  void SetShowComboButton(TShowComboButton value) {
    SetButtonDisplay(static_cast<TButtonDisplay>(value));
  }
  bool GetComboButtonVisible() { return GetDropDownButtonVisible(); }
  bool GetComboButtonPressed() const { return DropDownButtonPressed(); }
  void SetComboButtonPressed(bool value) { SetDropDownButtonPressed(value); }

  bool Found() const { return FFound; }
  void SetFound(bool value) { FFound = value; }
  const std::string& SearchText() const { return FSearchText; }
  const std::string& MatchText() const { return FMatchText; }
  const std::string& TypedText() const { return FTypedText; }
  int VisibleRows() const { return FVisibleRows; }

  // The slot operations.
  virtual void DoSearch(bool /*highlight*/) {}
  virtual bool CompareAndHighlight(int startPos, bool exact);
  virtual void DoTextHighlighting(int a, int b);
  virtual void InitCombo() {}
  virtual void SearchAndHighlight(int startPos, int highStart, int highEnd,
                                  const std::string& newText, const std::string& oldSearch,
                                  bool quiet, bool exact, bool allowBlank);
  virtual void TextChanged() {}
  virtual void ReSyncGrid(bool keepText);
  virtual void ReSyncGridLow(bool keepText);
  virtual void DoNewItem() {}
  virtual std::string NativeToAnsi(const std::string& s);
  virtual int CalculateListWidth();
  virtual TIncDropDown* DropDownList() { return nullptr; }
  virtual TDropDownOptions* DropDownListOptions() { return nullptr; }

  bool CompareSearchText(const std::string& searchText, const std::string& searchResult,
                         bool caseSensitive, bool exact, int& startPos);

  void InitControl() override;
  void SetFocused(bool value) override;
  void SetText(const std::string& value) override;
  void DoCloseUp() override;
  void UndoChanges() override;
  void RegainFocus() override;
  TsdiDropDownControl* BaseDropDownControl() override;
  TsdiDropDownOptions* BaseDropDownOptions() override;

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  bool WndProc(QEvent* event) override;
  void WMCut() override;
  void WMPaste() override;
  void WMClear() override;
  void SetVisibleRows(int value) { FVisibleRows = value; }
  void SetMatchText(const std::string& value) { FMatchText = value; }
  void SetSearchText(const std::string& value) { FSearchText = value; }
  void SetTypedText(const std::string& value) { FTypedText = value; }

  // The new-item flags of the exit logic of a subclass.
  bool FNewItemAccepted = false;
  bool FUndoOnReject = false;

 private:
  enum class TEditCommand { Cut, Clear, Paste };
  // Cut, clear or paste: the default editing, then the search (see the header comment).
  void EditCommand(TEditCommand command, const std::function<void()>& defaultEditing);
  bool EditCommandKey(QKeyEvent* key);
  void ApplyCharCase(std::string& s) const;

  TComboStyle FStyle = csIncSearch;
  TEditCharCase FCharCase = ecNormal;
  int FMaxLength = 0;
  std::string FSearchText;
  std::string FMatchText;
  std::string FTypedText;
  bool FFound = true;
  bool FWasFocused = true;
  bool FPressEntered = false;  // the focus came with the press being delivered
  bool FFocusedPeriod = false;
  bool FEntering = false;  // the first entry runs InitControl itself
  bool FSettingText = false;
  bool FReSyncing = false;
  int FVisibleRows = 0;
};

// The floating list. Its cells are the items' cells (GetStringCell), row 0 the titles with
// Titles; Items are set by the subclass (SetItems) and laid out by LayoutChanged.
class TIncDropDown : public TStringGrid {
 public:
  explicit TIncDropDown(TCustomIncCombo* combo);
  ~TIncDropDown() override;

  TCustomIncCombo* Combo() const { return FCombo; }
  // Does nothing: the list never takes the focus.
  void SetFocus() {}

  // The items (one text per row, cells by GetStringCell) and the column count.
  void SetItems(std::vector<std::string> items);
  const std::vector<std::string>& Items() const { return FItems; }
  void SetColumns(int count);
  void SetTitleText(const std::string& text);

  const std::string& ColumnWidthsText() const { return FColumnWidths; }
  int DesiredWidth() const { return FDesiredWidth; }
  void SetDesiredWidth(int value);
  int MaxRows() const { return FMaxRows; }
  void SetMaxRows(int value);
  bool RowLines() const { return FRowLines; }
  void SetRowLines(bool value);
  bool ColLines() const { return FColLines; }
  void SetColLines(bool value);
  bool ThumbTracking() const { return FThumbTracking; }
  void SetThumbTracking(bool value);
  bool Titles() const { return FTitles; }
  void SetTitles(bool value);
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor value);
  const QFont& TitleFont() const { return FTitleFont; }
  void SetTitleFont(const QFont& value);
  // Holds LayoutChanged back until the matching EndLayout, which runs it once.
  void BeginLayout() { ++FLayoutSuspended; }
  void EndLayout();

  // The slot operations.
  virtual void SetColumnWidths(const std::string& text);
  virtual void CalculateRowCount();
  virtual void CalculateColumnWidths();
  virtual void SetTimerSpeed();
  virtual void LayoutChanged();
  virtual void UnHighlightRow(int row);

  // Writes text in a cell (see the header comment of the unit).
  void WriteText(QPainter& canvas, const TRect& rect, int dx, int dy, const std::string& text,
                 TAlignment alignment, bool rightToLeft);

  // Gives the list up: deleted now, or, during one of its own messages, hidden and deleted once
  // the outermost message returns.
  void Release();
  bool InMessage() const { return FInMessage > 0; }
  bool DestroyPending() const { return FDestroyPending; }
  // The width the columns need (see AutoAdjustWidth in the header comment).
  int NeededWidth() const;

 protected:
  void DrawCell(QPainter& canvas, int col, int row, const TRect& rect,
                TGridDrawState state) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool WndProc(QEvent* event) override;
  // Sizes the last column and the width (see AutoAdjustWidth in the header comment).
  void AutoAdjustWidth();
  bool LayoutSuspended() const { return FLayoutSuspended > 0; }

 private:
  int TextHeight(const QFont& font) const;
  void DeleteWhenPending();

  TCustomIncCombo* FCombo;
  QFont FTitleFont;
  std::vector<std::string> FItems;
  std::string FColumnWidths;
  int FDesiredWidth = 0;
  int FMaxRows = 7;
  bool FRowLines = false;
  bool FColLines = false;
  bool FThumbTracking = true;
  bool FTitles = false;
  TColor FTitleColor = clBtnFace;
  std::string FTitleText;
  int FLastMouseY = 0;
  int FInMessage = 0;
  bool FDestroyPending = false;
  int FLayoutSuspended = 0;
  int FUnhighlighted = -1;  // a row painted without its highlight (UnHighlightRow)
};
