// What the plant and variety editors share about their numeric edits: each picture-mask edit
// "XxxE" (mask "*#", digits only) has an up-down "XxxUD" beside it (same parent), and the
// up-down's position is the figure the form checks and stores.
//
// ValidateUDControl is the one handler the editors bind to the numeric edits' change events (the
// minimums, the weeks) and exit events (the maximums): it brings the edit's number into its
// up-down, which clamps it and runs the up-down's changing event (the coupled limits), then marks
// the form as editing.
//
// BringEditIntoUpDown is the same without the editing mark; the editors run it for every numeric
// edit before they check and save, so that a number typed into a maximum edit and not yet left
// (a save from the tool bar is no exit) is checked and stored as its up-down's position, never as
// raw text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QObject;
class QWidget;
class TPxMaskEdit;
class TSBBaseFrm;
class TUpDown;

// The latest week (after sowing) to thin or transplant: the editors' checks and their loads use
// it, and their messages say "from 1 to 6".
inline constexpr int kLatestThinWeek = 6;

// The up-down of an edit: the control named as the edit without its last character followed by
// "UD" among the children of the edit's parent, when it is an up-down; else null (also when
// `sender` is not an edit).
TUpDown* UpDownOfEdit(QObject* sender);

// When `sender` is an edit with an up-down: sets the up-down's position to the edit's text as an
// integer (-1 when it is not one; the up-down clamps it to its limits). Returns the up-down, or
// null when there is none.
TUpDown* BringEditIntoUpDown(QObject* sender);

// BringEditIntoUpDown, then form.SetEditing(sender) when the edit had an up-down.
void ValidateUDControl(TSBBaseFrm& form, QObject* sender);

// The text without the blanks and control characters at both ends (the class library's Trim).
std::string TrimBlanks(std::string_view text);

// ---- Making the controls ----

// The height of a row of edits on the editors.
inline constexpr int kEditHeight = 21;
// The width of a numeric edit with its up-down.
inline constexpr int kNumericEditWidth = 50;

// A numeric edit "<name>E" at (x, y) on `parent` with its up-down "<name>UD" (limits min..max,
// position 1), returned through `upDown`.
TPxMaskEdit* MakeNumericEdit(QWidget* parent, const char* name, int x, int y, int min, int max,
                             TUpDown*& upDown);
// Gives the editor's edits the window colour (the class library's clWindow) whatever colour the
// panel that hosts the editor gives its own.
void KeepEditsInWindowColour(QWidget* editor);
// A label with `text` whose text lines up with an edit at (x, y).
QLabel* MakeEditorLabel(QWidget* parent, const char* text, int x, int y);
// Runs handler(box) inside RunGuarded whenever the box's state changes, by the user or by code
// (the class library's check box fires its click event for both).
void OnCheckBoxClick(QCheckBox* box, std::function<void(QObject*)> handler);
