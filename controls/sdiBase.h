// The drop-down edit base: TsdiCustomEdit, a single-line edit with a button at its right edge and a
// drop-down window that a subclass supplies; TsdiDropDownOptions, the drop-down window's options;
// the button painter (DrawButton, AdjustColors) and the five button glyphs.
//
// ---- The edit ----
// States. Unfocused (after construction and after each exit) -> focused: InitControl stores the
// undo text and clears editing (once per focus period) -> editing: set by a subclass as the user
// types and by every program-set text -> unfocused: editing cleared. The drop-down window: absent
// -> made by CreateDropDown at the first DropDown -> visible -> hidden by DoCloseUp and handed to
// DestroyDropDown. It closes on Enter, Esc, a second press on the button, a press anywhere else,
// the edit's loss of the focus and its window's deactivation.
//
// The drop-down window never takes the keyboard: the focus stays in the edit while it is open, so
// every key reaches the edit. MakeDropDownWindow gives a subclass's window that form (a frameless
// tool window owned by the edit's window, shown without activation, taking no focus).
//
// Text. GetText/SetText are the edit's 8-bit text. SetText marks the text as the program's: it sets
// editing and moves the last notified text, and fires no OnChange. Every change the user causes
// (typing, cut, paste, clear, a drop, the middle-button paste, an undo by Esc) fires OnChange once;
// a change to the same text fires none.
//
// Keys (after OnKeyDown / OnKeyPress): Tab and Backtab move on (the exit is asked); Enter closes an
// open drop-down, else goes to the window's default button; Esc closes an open drop-down, else,
// when not editing, goes to the window's cancel button, and then (in either case) UndoChanges.
// Without CanModify (the control's own ReadOnly) every other key is consumed, and cut, paste,
// clear, drops and the middle-button paste do nothing; undo (Ctrl+Z, the context menu) is always
// UndoChanges.
//
// Focus. Entering runs SetFocused(true): on the first entry of a focus period InitControl, then,
// with AutoSelect, select all unless a press in the text brought the focus; AutoDropDown =
// adFocused drops down. Leaving runs CMExit: DoDefaultExit, which runs SetFocused(false) and OnExit
// once; a subclass that calls RegainFocus during its exit keeps the focus (RegainFocus, then the
// silent abort of controls/FocusExit.h).
//
// Geometry, mapped once onto the Qt widget. The client rectangle is the widget's rectangle inset
// by the frame edge (SM_CXEDGE) when the edit has a frame. The button rectangle is the right
// ButtonWidth pixels of the client rectangle (empty when the button is hidden); the text margins
// keep the text out of it. The drop-down window D (W x H) is placed against the widget's rectangle
// R (screen coordinates, SM_CXSCREEN x SM_CYSCREEN): below at y = R.bottom, above at
// y = R.top - H; daTop goes above when R.top - H >= 0; below but overrunning the screen goes above
// when that fits, else stays below. daLeft: x = R.left, or right-aligned (R.right - W) when
// R.left + W runs past the screen; daRight: right-aligned unless that is below 1, then R.left.
//
// Left out: hosting in a grid or a control panel, painting copies for a data-aware grid, and design
// time. Their flags are constant: never hosted, never painting a copy, never designing, never
// loading. New-style controls are always on (bsComboAuto is the new combo glyph). Qt paints
// without flicker, so a program-set text holds no painting back.
//
// Ownership: the edit owns its button bitmap; the subclass owns its drop-down window and its
// options object (BaseDropDownControl/BaseDropDownOptions only lend them) and frees the window in
// its own destructor (by the base's destructor the subclass, and DestroyDropDown, are gone).
// Raises: an exception while the drop-down window is placed and shown closes it (OnCloseUp,
// DoCloseUp) and travels on to the caller of DropDown. User-interface thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/CustomEdit.h"
#include "controls/Graphics.h"

enum class TDropDownButtonStyle : uint8_t {
  bsCalendar,
  bsComboAuto,
  bsComboNew,
  bsComboOld,
  bsCustom,
  bsEllipsis,
  bsMemo
};
using enum TDropDownButtonStyle;
enum class TButtonDisplay : uint8_t { bdNever, bdAlways, bdFocused };
using enum TButtonDisplay;
enum class TAutoDropDown : uint8_t { adNever, adFocused, adChanged };
using enum TAutoDropDown;
enum class TDropDownState : uint8_t { dsChanged, dsFocused, dsUserAction };
using enum TDropDownState;
enum class TDropDownAlignHorizontally : uint8_t { daLeft, daRight };
using enum TDropDownAlignHorizontally;
enum class TDropDownAlignVertically : uint8_t { daTop, daBottom };
using enum TDropDownAlignVertically;

using TDropDownEvent = TEvent<TObject*, TDropDownState>;

// The class library's cursor numbers, as far as the controls use them.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHandPoint = -21;
// The Qt cursor of a cursor number (crDefault and unknown numbers: the arrow).
Qt::CursorShape CursorShapeOf(TCursor cursor);

// ---- Button painting ----
// The glyph bitmap of a button style's resource name ("SDICALENDARBUTTON", "SDICOMBONEWBUTTON",
// "SDICOMBOOLDBUTTON", "SDIELLIPSISBUTTON", "SDIMEMOBUTTON"): two images of equal width side by
// side, the enabled one on the left and the disabled one on the right, on olive (RGB 128, 128, 0),
// the transparent colour. A null image for any other name.
QImage LoadButtonGlyph(const char* name);
// Such a glyph drawn from pixel art: `rows` holds height rows of width characters, '#' a black
// pixel of the enabled image (grey with a white shadow one pixel down and right in the disabled
// one), anything else the olive ground.
QImage GlyphFromArt(int width, int height, const char* rows);
inline constexpr TColor kGlyphTransparent = clOlive;

// bvLowered: clBtnShadow over clBtnHighlight; anything else clBtnHighlight over clBtnShadow.
void AdjustColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor);

// Paints a button in `rect`: clBtnFace; the glyph (half the bitmap's width, centred with halves
// rounded toward zero, moved by (1, 1) when pressed, from the left half when `enabledGlyph` else
// the right, olive transparent), which the rest of the drawing leaves alone; the frames (width 1):
//   not pressed, not flat:          cl3DLight/clWindowFrame, then clBtnHighlight/clBtnShadow
//   not pressed, flat, hot:         AdjustColors(bvRaised)      not pressed, flat, not hot: none
//   pressed, flat:                  AdjustColors(bvLowered)
//   pressed, not flat, sunken:      clBtnShadow/clBtnHighlight, then clWindowFrame/cl3DLight
//   pressed, not flat, not sunken:  one clBtnShadow frame all round
// and last fills what is left with clBtnFace, except without a glyph when hot. `faceColor` is not
// used. A null `glyph` draws no glyph. The painter's clipping is restored afterwards.
void DrawButton(const TRect& rect, QPainter& canvas, const QPalette& palette, const QImage* glyph,
                TColor faceColor, bool enabledGlyph, bool pressed, bool hot, bool flat,
                bool sunken);

// ---- The drop-down window ----
// A plain window control with the properties the options pass on to it.
class TsdiDropDownControl : public TWinControl<QWidget> {
 public:
  explicit TsdiDropDownControl(QWidget* parent = nullptr);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool value) { FCtl3D = value; }
  bool ParentColor = false;
  bool ParentCtl3D = true;
  bool ParentFont = true;

 private:
  TColor FColor = clBtnFace;
  bool FCtl3D = true;
};

// Gives `dropDown` the form of a drop-down window of `edit`: a frameless tool window owned by the
// edit's window, shown without activation, never taking the focus. Hidden afterwards.
void MakeDropDownWindow(QWidget* dropDown, QWidget* edit);

class TsdiCustomEdit;

// The drop-down window's options. Setting Color or Ctl3D turns ParentColor or ParentCtl3D off;
// setting a different Font turns ParentFont off (assigning an equal font is no change). The
// Parent* setters take the owner's value when set; SetParentFont stores its flag last, so its own
// assignment leaves it on. An existing drop-down window gets every change.
class TsdiDropDownOptions {
 public:
  explicit TsdiDropDownOptions(TsdiCustomEdit* owner) : TsdiDropDownOptions(owner, clBtnFace) {}
  virtual ~TsdiDropDownOptions() = default;
  TsdiDropDownOptions(const TsdiDropDownOptions&) = delete;
  TsdiDropDownOptions& operator=(const TsdiDropDownOptions&) = delete;

  TDropDownAlignHorizontally AlignHorizontally() const { return FAlignHorizontally; }
  TDropDownAlignVertically AlignVertically() const { return FAlignVertically; }
  TColor Color() const { return FColor; }
  bool Ctl3D() const { return FCtl3D; }
  TCursor Cursor() const { return FCursor; }
  const QFont& Font() const { return FFont; }
  bool ParentColor() const { return FParentColor; }
  bool ParentCtl3D() const { return FParentCtl3D; }
  bool ParentFont() const { return FParentFont; }
  TsdiCustomEdit* Owner() const { return FOwner; }

  virtual void SetAlignHorizontally(TDropDownAlignHorizontally value) {
    FAlignHorizontally = value;
  }
  virtual void SetAlignVertically(TDropDownAlignVertically value) { FAlignVertically = value; }
  virtual void SetColor(TColor value);
  virtual void SetColorLow(TColor value);
  virtual void SetCtl3D(bool value);
  virtual void SetCtl3DLow(bool value);
  virtual void SetCursor(TCursor value);
  virtual void SetFont(const QFont& value);
  virtual void SetParentColor(bool value);
  virtual void SetParentCtl3D(bool value);
  virtual void SetParentFont(bool value);
  // Applies every option to the drop-down window, in this order: Color (low), Ctl3D (low), Cursor,
  // Font, ParentColor, ParentCtl3D, ParentFont.
  virtual void InitDropDown();

 protected:
  // For a subclass with another default colour.
  TsdiDropDownOptions(TsdiCustomEdit* owner, TColor defaultColor);
  virtual void FontChanged() { FParentFont = false; }
  TsdiDropDownControl* DropDownWindow() const;

 private:
  TsdiCustomEdit* FOwner;
  TDropDownAlignHorizontally FAlignHorizontally = daLeft;
  TDropDownAlignVertically FAlignVertically = daBottom;
  TColor FColor = clBtnFace;
  bool FCtl3D = true;
  TCursor FCursor = crDefault;
  QFont FFont;
  bool FParentColor = false;
  bool FParentCtl3D = true;
  bool FParentFont = true;
};

// ---- The edit ----
class TsdiCustomEdit : public TCustomEdit {
 public:
  explicit TsdiCustomEdit(QWidget* parent = nullptr);
  ~TsdiCustomEdit() override;

  TDropDownEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  TAutoDropDown AutoDropDown() const { return FAutoDropDown; }
  void SetAutoDropDown(TAutoDropDown value) { FAutoDropDown = value; }
  TCursor ButtonCursor() const { return FButtonCursor; }
  void SetButtonCursor(TCursor value) { FButtonCursor = value; }
  bool CanBeBlank() const { return FCanBeBlank; }
  void SetCanBeBlank(bool value) { FCanBeBlank = value; }
  bool ReadOnly() const { return GetReadOnly(); }
  void SetReadOnly(bool value);
  const QImage& ButtonBitmap() const { return FButtonBitmap; }
  TButtonDisplay ButtonDisplay() const { return FButtonDisplay; }
  TDropDownButtonStyle ButtonStyle() const { return FButtonStyle; }
  int ButtonWidth() const { return FButtonWidth; }
  bool IsBlank() const { return FIsBlank; }
  bool Editing() const { return GetEditing(); }
  bool DropDownButtonPressed() const { return FButtonPressed; }
  bool DroppedDown() const;

  // The edit's colour (the background), font and 3D look; the options follow them while their
  // Parent* flags are set.
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  QFont Font() const { return font(); }
  void SetFont(const QFont& value);
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool value);

  // Client rectangle, button rectangle (empty when hidden), in widget coordinates.
  TRect ClientRect() const;
  TRect ButtonRect() const;

  bool WantsTab() const override { return true; }
  void CMEnter() override;
  void CMExit() override;

  // The slot operations.
  virtual void DefaultTextRect(QPainter& canvas, const TRect& rect, int x, int y,
                               const std::string& text);
  virtual void EraseWindow(QPainter& canvas);
  virtual void InitControl();
  virtual void HighlightText(int start, int length);
  virtual std::string GetDisplayText(bool focused);
  virtual void CreateDropDown() = 0;
  virtual void DestroyDropDown() = 0;
  virtual void DoDropDown(TDropDownState state);
  virtual void DoCloseUp();
  virtual void SetCanvasTextColors(TColor& brush, TColor& font);
  virtual void SetCanvasBackGroundColors(TColor& brush, TColor& font);
  virtual void DoDefaultExit();
  virtual void RegainFocus();
  virtual void SetButtonDisplay(TButtonDisplay value);
  virtual void SetButtonBitmap(const QImage& value);
  virtual void SetButtonStyle(TDropDownButtonStyle value);
  virtual bool GetDropDownButtonVisible();
  virtual void SetDropDownButtonPressed(bool value);
  virtual bool GetCanSetToBlank() { return FCanBeBlank || FUndoText.empty(); }
  virtual bool GetEditing() const { return FEditing; }
  virtual void SetEditing(bool value) { FEditing = value; }
  virtual bool GetReadOnly() const { return FReadOnly; }
  virtual std::string GetText() { return GetTextLow(); }
  virtual void SetText(const std::string& value);
  virtual std::string GetTextLow() { return GetWindowText(); }
  virtual void SetTextLow(const std::string& value);
  virtual void SetFocused(bool value);
  virtual void SetIsBlank(bool value);
  virtual void SetIsBlankLow(bool value) { FIsBlank = value; }
  virtual bool IsBitmapStored() { return FButtonStyle == bsCustom; }
  virtual bool CanPaintCopy() { return true; }
  virtual bool ShouldHighlight() { return true; }
  virtual TsdiDropDownControl* BaseDropDownControl() = 0;
  virtual TsdiDropDownOptions* BaseDropDownOptions() = 0;
  virtual bool CanDropDown() { return true; }
  virtual bool CanModify() { return !FReadOnly; }
  virtual void DropDown(TDropDownState state);
  virtual void CloseUp();
  virtual void UndoChanges();

  // The text-being-set-by-program flag (SetText holds it during SetTextLow); a drop-down window
  // holds it while a click in it sets the text.
  bool TextSetByProgram() const { return FSettingByProgram; }
  void SetTextSetByProgram(bool value) { FSettingByProgram = value; }

  // The undo text and the text last reported by OnChange.
  const std::string& UndoText() const { return FUndoText; }
  const std::string& LastNotifiedText() const { return FLastNotified; }

 protected:
  void Change() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  bool WndProc(QEvent* event) override;

  // The edit commands of the context menu (the window's WM_CUT, WM_PASTE, WM_CLEAR): the edit's
  // default editing, only when CanModify.
  virtual void WMCut();
  virtual void WMPaste();
  virtual void WMClear();

  // Runs `work`, an edit of the window text, without reporting it: OnChange hears of the result
  // at the next Change, as of any other change since the last report.
  void EditQuietly(const std::function<void()>& work);

  // Keeps the text margins in step with the button's visibility.
  void SetEditRect();
  bool RegainRequested() const { return FRegain; }
  // For a subclass's own exit: what CMExit does before DoDefaultExit.
  void ClearRegainRequest() { FRegain = false; }

 private:
  class TPressWatcher;
  bool MouseMessage(QEvent* event);
  bool PaintMessage(QEvent* event);
  bool TrackButton(int x, int y);
  void StopTracking();
  void ForwardToDropDown(QMouseEvent* event, QEvent::Type type);
  void ButtonsOrFocusChanged();
  void ContextMenu(QContextMenuEvent* event);
  void ClosingOutside(QObject* receiver);
  friend class TPressWatcher;

  TAutoDropDown FAutoDropDown = adNever;
  TCursor FButtonCursor = crDefault;
  bool FCanBeBlank = false;
  bool FReadOnly = false;
  QImage FButtonBitmap;
  TButtonDisplay FButtonDisplay = bdAlways;
  TDropDownButtonStyle FButtonStyle = bsComboAuto;
  int FButtonWidth = 0;
  TColor FColor = clWindow;
  bool FCtl3D = true;
  std::string FUndoText;
  std::string FLastNotified;
  bool FUnfocused = true;
  bool FInitialised = true;
  bool FChangeTracking = true;
  bool FEditing = false;
  bool FIsBlank = true;
  bool FButtonPressed = false;
  bool FTracking = false;
  bool FForwarding = false;      // a drag from the button goes on in the drop-down window
  bool FEnteredByPress = false;  // entered by a press that may turn out to be on the button
  bool FRegain = false;
  bool FSettingByProgram = false;
  std::unique_ptr<TPressWatcher> FWatcher;
};
