// TSBBaseFrm: the base of every detail form that the main window hosts in its details panel.
// It fixes the protocol between the main window and a detail form: four flags that the main
// window reads to enable its buttons, and the virtual operations that its tree and buttons call.
// A detail form never calls the main window; it posts private messages to the application's
// main form (Messages.h).
//
// Shape: borderless, fills its parent (follows the parent's size while it has one), background
// clMoneyGreen, caption "Base Form".
//
// States: not loaded (Loading set, from construction) -> clean (after a subclass's Load, which
// sets Loading while it fills its controls and clears it at the end; Editing clear) -> editing
// (first change event through SetEditing, or a subclass's Load of a new record) -> clean again
// (a subclass's save, confirmed cancel or delete, which clears Editing and posts its own
// message) -> ...
//
// An id of -1 means a new record; parentId carries the owner of a new record where the form
// needs one, else -1 or 0 as each caller states.
#pragma once

#include <QPointer>

#include "app/Form.h"

class TSBBaseFrm : public TForm {
 public:
  explicit TSBBaseFrm(QWidget* parent = nullptr);

  bool CanNew = false;     // the main window enables its New button from it
  bool CanDelete = false;  // ... its Delete button
  bool Editing = false;    // unsaved changes: Save and Cancel enabled; leaving asks first
  bool Loading = true;     // controls being filled: change events do not count as edits
  // Set by the main window before each Load: true while it starts up (from its first showing to
  // its start-up message), when a second Load of the same record follows before the user can
  // act. A form may then put the reads of the Load off until its data is first read or shown;
  // otherwise a Load reads at once. The base ignores it.
  bool LoadMayWait = false;

  // Base: nothing.
  virtual void Load(int id, int parentId);
  // Base: Load(-1, -1).
  virtual void New();
  // Base: each beeps (Services().Beep()).
  virtual void Delete();
  virtual void Save();
  virtual void Cancel();

  // The handler the forms bind to their edit controls' change events. When neither Loading nor
  // Editing is set, sets Editing and posts WM_SB_EDITING (wParam 0, lParam 0) to the main form;
  // otherwise does nothing, so one stretch of editing posts once.
  void SetEditing(QObject* sender);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowParent();

  QPointer<QWidget> FFollowed;  // the parent whose size the form takes
};

// The class library's colour clMoneyGreen as red, green and blue.
inline constexpr int kMoneyGreenRed = 0xC0;
inline constexpr int kMoneyGreenGreen = 0xDC;
inline constexpr int kMoneyGreenBlue = 0xC0;
