// TCustomEdit: the class library's single-line edit over QLineEdit, as far as the library's edits
// use it: an 8-bit Windows-1252 text, the selection in characters, Modified, ReadOnly, AutoSelect
// and OnChange.
//
// Texts cross the widget's edge through controls/WidgetText.h; every Windows-1252 character is one
// UTF-16 unit, so positions and lengths count the same characters on both sides.
//
// Change runs for every change of the window text, by the user or by the program (SetWindowText
// with another text; setting the same text is no change), after the widget holds the new text;
// the default fires OnChange. Run for a change of the window text, it runs inside the event guard:
// an exception of a handler goes to the application's exception handler and does not reach the
// code that changed the text. (A descendant that sets its text quietly and calls Change itself
// decides where an exception goes.)
//
// Modified is the widget's flag: set by typing, cleared by a new window text. ReadOnly is the
// widget's: typing, cutting and pasting change nothing, the program's texts still do.
//
// Entering: with AutoSelect the whole text is selected, unless the focus came by a mouse press (a
// click places the caret); without it the caret stays where the entry left it.
#pragma once

#include <QLineEdit>
#include <string>
#include <string_view>

#include "controls/Controls.h"

class TCustomEdit : public TWinControl<QLineEdit> {
 public:
  explicit TCustomEdit(QWidget* parent = nullptr);

  TNotifyEvent OnChange;

  std::string GetWindowText() const;
  void SetWindowText(std::string_view text);

  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool value) { FAutoSelect = value; }

  bool Modified() const { return this->isModified(); }
  void SetModified(bool value) { this->setModified(value); }
  bool ReadOnly() const { return this->isReadOnly(); }
  void SetReadOnly(bool value) { this->setReadOnly(value); }

  int SelStart() const;
  int SelLength() const;
  // Moves the caret to `value` (kept within 0 and the text's length) with nothing selected.
  void SetSelStart(int value);
  // Selects `value` characters from SelStart; a negative length selects backwards, leaving the
  // caret at the start.
  void SetSelLength(int value);
  void SelectAll() { this->selectAll(); }

 protected:
  virtual void Change() { OnChange(this); }
  void DoEnter() override;
  bool WndProc(QEvent* event) override;
  // True when the focus last arrived by a mouse press (the press is being delivered).
  bool FocusedByMouse() const { return FFocusedByMouse; }

 private:
  bool FAutoSelect = true;
  bool FFocusedByMouse = false;
};
