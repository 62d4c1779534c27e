// TUpDown: the class library's up-down control as the detail forms use it: a pair of arrow
// buttons bound to an edit (its associate), holding an integer position between two limits, with
// no wrap. Qt's spin box has no hook that sees a new value before it is taken; this one has.
//
// Position: always within [Min, Max]. Every change of position, whoever causes it, runs the same
// way (SetPosition):
//   1. the value asked for is clamped to the limits;
//   2. when the clamped value differs from the position, ChangingEx(value) is emitted while the
//      position is still the old one (the handlers may move other up-downs, never this one's
//      position: they see the old value and the new one);
//   3. the position becomes the value;
//   4. the associate is made to show the position in decimal (when it shows something else),
//      which fires the edit's own change event (controls/CustomEdit.h).
// A value that clamps to the current position changes nothing and emits nothing, but step 4
// still runs: an edit that shows another text is brought back to the position.
//
// The causes:
//   - the up arrow (a click, repeated while held) steps +1, the down arrow -1;
//   - the Up and Down keys while the focus is in the associate, or in the up-down itself (a form
//     may focus it to point at a refused figure), step +1 and -1 (the keys are consumed);
//   - the program's SetPosition.
// A step starts from what the associate shows when that is an integer (a number being typed
// counts), else from the position; the result is clamped, so at a limit the arrow does nothing.
//
// The limits: SetLimits(min, max), Requires: min <= max. A position outside the new limits is
// clamped without ChangingEx (the program is configuring the control, nobody is changing it).
//
// Binding (SetAssociate): the up-down sits at the right end of the edit's box, which gives up the
// up-down's width, as the class library places it; both must have the same parent. The up-down
// takes no focus itself; it follows the edit's enabled state. It does not own the edit.
//
// Main thread only. Raises nothing itself; what a ChangingEx handler raises is its own (the forms'
// handlers run inside RunGuarded, app/Application.h).
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

class QToolButton;
class TCustomEdit;

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  // Limits 0 and 100, position 0 (the class library's defaults).
  explicit TUpDown(QWidget* parent = nullptr);

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetLimits(int min, int max);
  // The steps 1-4 of the header comment.
  void SetPosition(int value);

  TCustomEdit* Associate() const;
  void SetAssociate(TCustomEdit* edit);

  // The arrows, for whoever presses them (tests reach them through the keyboard and the mouse).
  QToolButton* UpButton() const { return FUp; }
  QToolButton* DownButton() const { return FDown; }

  // The width the up-down takes from its edit.
  static constexpr int kWidth = 16;

 signals:
  // Emitted with the value the position is about to take, before it takes it.
  void ChangingEx(int newValue);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Step(int delta);
  void ShowPosition();
  void FollowAssociate();

  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  QToolButton* FUp;
  QToolButton* FDown;
  // The associate, and a guard that reads null once it is destroyed (kept as a QWidget: events
  // still reach the filter while the edit's destructor runs).
  TCustomEdit* FAssociate = nullptr;
  QPointer<QWidget> FAssociateWidget;
};

// The integer that an edit's text stands for, -1 when it is not one (the class library's
// StrToIntDef(text, -1)).
int EditInteger(const std::string& text);
