// TCustomPxMaskEdit: a single-line edit that checks every typed character against a picture mask
// (controls/PxMask.h), refuses what does not fit with a beep, fills in the mask's literals,
// validates the whole text on Enter and on leaving, and brings back its text on Esc. An empty
// mask makes it a plain edit. TPxMaskEdit is the one to place on a form.
//
// The plain edit's part (the 8-bit text, the selection, Modified, ReadOnly, AutoSelect, OnChange)
// is the edit base's (controls/CustomEdit.h); Text/SetText are this control's own, see below.
//
// Typing (KeyPress, after OnKeyPress; only when masked):
//   - a character of code 32 or more, with EditCanModify and not ReadOnly: the candidate is the
//     text before the caret (selection start) and the character.
//       * The selection does not reach the end: the candidate is checked without auto-fill; on
//         success the candidate's last (rewritten) character is typed in place of the selection,
//         and the text after it is not checked.
//       * The selection reaches the end: the candidate is checked with AutoFill; on success it
//         replaces the whole text, normalised and with the literals that follow.
//     On failure ErrorPos is the fault, the caret moves before it (ErrorPos - 1), MessageBeep
//     (0xFFFF) sounds and, with RaiseInputError, EDBEditError kPxCharNotConform is raised; the
//     key is consumed. On success Modified is set. Read-only or not modifiable: consumed.
//   - Enter: ValidateEdit.
//   - Backspace, paste and the other control characters: the plain edit's, unchecked.
// Esc: when masked and modified the edit claims it: Reset, and the key is consumed. Otherwise
// the key is left to the window (a dialog's Esc rejects the dialog).
//
// The saved text (what Esc brings back) is taken when the control is entered (masked) and at
// every SetText. SetText also clears Modified, as a text set by the program is no edit.
//
// Validation (ValidateEdit, on Enter and, with AutoValidate, on leaving): a masked, modified text
// that PxMaskValidate refuses (an empty text passes) sets ErrorPos, puts the caret at it
// (SelStart = ErrorPos, at most the text's length), and raises through ValidateError: MessageBeep
// (0), then EDBEditError kPxInputNotConform. Raised on leaving, it refuses the exit: the focus
// stays (controls/FocusExit.h) and the caret stands at the fault once the message is closed. The
// exit keeps the control entered, so there is no re-entry to place the caret afterwards: it is
// placed before raising.
//
// OnChange fires once for each real change of the text, typed or set by the program (setting the
// same text again fires nothing). Fired by SetText, what it raises reaches SetText's caller;
// fired by typing (or by SetWindowText), it goes to the event guard (controls/Guard.h).
#pragma once

#include <string>
#include <string_view>

#include "controls/CustomEdit.h"
#include "controls/PxMask.h"

class TCustomPxMaskEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;

  // ---- The text ----
  std::string Text() const { return GetWindowText(); }
  // Sets the text (OnChange when it differs), clears Modified, and makes it the saved text.
  void SetText(std::string_view text);

  // ---- The mask ----
  const std::string& PxMask() const { return FPxMask; }
  // A different, non-empty mask is checked first: a bad one raises EPxMaskError with ErrorPos at
  // the fault and the old mask stays.
  void SetPxMask(std::string_view mask);
  bool isMasked() const { return !FPxMask.empty(); }
  // The last fault (of a mask or of the input), 0 when none.
  int ErrorPos() const { return FErrorPos; }
  const std::string& SavedText() const { return FSavedText; }

  bool AutoFill = true;
  bool AutoValidate = true;
  bool RaiseInputError = false;

  void CMEnter() override;
  // Validates first (with AutoValidate): an invalid text raises and the exit is refused.
  void CMExit() override;

 protected:
  virtual bool EditCanModify() { return true; }
  // When modified: the saved text comes back and Modified is cleared.
  virtual void Reset();
  virtual void ValidateEdit();
  // MessageBeep (0), then EDBEditError kPxInputNotConform.
  virtual void ValidateError();
  void KeyPress(char& Key) override;

 private:
  void CheckSyntax(std::string_view mask);
  // Selects everything and replaces it by `text`, as a typed edit.
  void ReplaceAll(std::string_view text);

  std::string FPxMask;
  std::string FSavedText;
  int FErrorPos = 0;
};

class TPxMaskEdit : public TCustomPxMaskEdit {
 public:
  using TCustomPxMaskEdit::TCustomPxMaskEdit;
};
