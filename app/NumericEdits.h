// What the plant and variety editors share: their numeric edits, the run of their checks before
// a save and the run of their delete statements.
//
// Each picture-mask edit "XxxE" (mask "*#", digits only) has an up-down "XxxUD" beside it (same
// parent), and the up-down's position is the figure the form checks and stores.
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

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QObject;
class QWidget;
class TPxMaskEdit;
class TSBBaseFrm;
class TUpDown;
namespace data_file {
class TAppStatement;
}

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

// BringEditIntoUpDown for each of `edits`, with `syncing` (the editor's flag that keeps the
// up-downs' changing events from moving the coupled limits) set while it runs and cleared again
// whether or not it raises.
void BringEditsIntoUpDowns(std::initializer_list<TPxMaskEdit*> edits, bool& syncing);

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

// ---- Checking and deleting ----

// One of an editor's checks before a save: when `failed`, the focus goes to `focus` and
// `message` is shown.
struct TEditorCheck {
  bool failed;
  QWidget* focus;
  const char* message;
};
// Runs the checks in order: at the first that failed, focuses its control, shows its message
// (caption "Invalid Data", an error box) and answers false; true when none failed.
bool PassEditorChecks(std::initializer_list<TEditorCheck> checks);

// Whether an editor's delete goes on to its statements. For a row not stored yet: no; the editor
// cancels through `cancel` when `editing`, else "There is nothing to delete" is shown (caption
// "Invalid Action", an error box). For a stored row: when the user says yes to "Confirm Delete".
bool ConfirmEditorDelete(bool stored, bool editing, const std::function<void()>& cancel);

// One statement of an editor's delete with the message for its failure: `failed` followed by the
// error's text for an Exception, `unknown` for anything else.
struct TDeleteStep {
  std::string text;
  const char* failed;
  const char* unknown;
};
// Runs the steps in order through `exec` (the editor's ExecSQL). At the first that raises:
// closes `statement` (the editor's query), shows the step's message (caption "Delete Error", an
// error box) and answers false, the later steps not run; true when all of them ran.
bool RunDeleteSteps(std::initializer_list<TDeleteStep> steps,
                    const std::function<int32_t(const std::string&)>& exec,
                    data_file::TAppStatement& statement);
