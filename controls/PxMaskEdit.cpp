/*
 * The masked edit's own behaviour on top of the plain edit. Typed characters go through KeyPress,
 * which builds a candidate from the text before the caret plus the key and runs PxMaskCheckInput
 * on it. Enter and leaving the control run ValidateEdit, which uses PxMaskValidate. Esc runs
 * Reset, which brings FSavedText back through SetText. FErrorPos is shared by the mask check and
 * both input checks and keeps whichever fault came last.
 */
#include "controls/PxMaskEdit.h"

#include <QSignalBlocker>

#include "controls/Services.h"
#include "controls/WidgetText.h"

void TCustomPxMaskEdit::SetText(std::string_view text) {
  const QString value = AnsiToQString(text);
  // Compared before setting, so Change fires only for a real difference; the blocker keeps the
  // widget's own signals quiet, so that Change call is the only report.
  const bool differs = value != this->text();
  {
    // OnChange runs below, outside the event guard: what it raises reaches the caller.
    const QSignalBlocker quiet(this);
    this->setText(value);
  }
  SetModified(false);
  // Read back from the widget, so the saved text is the text as the widget holds it.
  FSavedText = Text();
  if (differs) Change();
}

void TCustomPxMaskEdit::CheckSyntax(std::string_view mask) {
  PxMaskCheckSyntax(mask, FErrorPos);
}

void TCustomPxMaskEdit::SetPxMask(std::string_view mask) {
  if (mask == FPxMask) return;
  // CheckSyntax raises before the assignment, so a bad mask leaves FPxMask as it was and FErrorPos
  // at the fault; an empty mask skips the check and turns masking off.
  if (!mask.empty()) CheckSyntax(mask);
  FPxMask = std::string(mask);
}

void TCustomPxMaskEdit::Reset() {
  if (!Modified()) return;
  SetText(FSavedText);
}

void TCustomPxMaskEdit::ValidateEdit() {
  // An unmodified text is not checked again, so leaving an untouched control never raises.
  if (!isMasked() || !Modified()) return;
  FErrorPos = PxMaskValidate(FPxMask, Text());
  if (FErrorPos == 0) return;
  SetSelStart(FErrorPos);
  ValidateError();
}

void TCustomPxMaskEdit::ValidateError() {
  MessageBeep(0);
  throw EDBEditError(kPxInputNotConform);
}

void TCustomPxMaskEdit::ReplaceAll(std::string_view text) {
  SelectAll();
  this->insert(AnsiToQString(text));
}

void TCustomPxMaskEdit::KeyPress(char& Key) {
  // The base runs first; if OnKeyPress zeroes the key, nothing below happens.
  TCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  if (Key == 27) {
    if (isMasked() && Modified()) {
      Reset();
      Key = 0;
    }
    return;
  }
  if (!isMasked()) return;
  if (static_cast<unsigned char>(Key) >= 32) {
    if (!EditCanModify() || ReadOnly()) {
      Key = 0;
      return;
    }
    const std::string text = Text();
    const int start = SelStart();
    std::string candidate = text.substr(0, static_cast<size_t>(start)) + Key;
    if (start + SelLength() != static_cast<int>(text.size())) {
      // Mid-text: Key becomes the rewritten last character (for example upper-cased by '&'), so
      // the base inserts the normalised character; '\0' makes it insert nothing.
      FErrorPos = PxMaskCheckInput(FPxMask, candidate, false);
      Key = FErrorPos == 0 ? candidate.back() : '\0';
    } else {
      // At the end the key is consumed and ReplaceAll writes the whole candidate: with mask
      // "##-##", text "1" and '2' typed, auto-fill gives "12-".
      Key = 0;
      FErrorPos = PxMaskCheckInput(FPxMask, candidate, AutoFill);
      if (FErrorPos == 0) ReplaceAll(candidate);
    }
    if (FErrorPos != 0) {
      // ErrorPos is 1-based, so ErrorPos - 1 is the 0-based index of the refused character.
      SetSelStart(FErrorPos - 1);
      MessageBeep(0xFFFF);
      if (RaiseInputError) throw EDBEditError(kPxCharNotConform);
      return;
    }
    SetModified(true);
    return;
  }
  if (Key == 13) ValidateEdit();
}

void TCustomPxMaskEdit::CMEnter() {
  if (isMasked()) FSavedText = Text();
  TCustomEdit::CMEnter();
}

void TCustomPxMaskEdit::CMExit() {
  // A raise here skips the base exit, which is how an invalid text refuses the exit.
  if (isMasked() && AutoValidate) ValidateEdit();
  TCustomEdit::CMExit();
}
