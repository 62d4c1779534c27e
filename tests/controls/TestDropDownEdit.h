// A drop-down edit over a plain drop-down window, with counters, for the base's tests.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "controls/sdiBase.h"
#include "platform/SysUtils.h"

// Options that record the order in which InitDropDown applies them.
class TRecordingOptions : public TsdiDropDownOptions {
 public:
  using TsdiDropDownOptions::TsdiDropDownOptions;
  // The caller's log, not owned; while it is null the setters below record nothing and only pass
  // the value on to the base setter.
  std::vector<std::string>* Log = nullptr;
  // Every override below notes its name before calling the base setter, so the log lists the
  // setters in the order they were called, one entry per call, repeats included.
  void SetColorLow(TColor v) override {
    Note("Color");
    TsdiDropDownOptions::SetColorLow(v);
  }
  void SetCtl3DLow(bool v) override {
    Note("Ctl3D");
    TsdiDropDownOptions::SetCtl3DLow(v);
  }
  void SetCursor(TCursor v) override {
    Note("Cursor");
    TsdiDropDownOptions::SetCursor(v);
  }
  void SetFont(const QFont& v) override {
    Note("Font");
    TsdiDropDownOptions::SetFont(v);
  }
  void SetParentColor(bool v) override {
    Note("ParentColor");
    TsdiDropDownOptions::SetParentColor(v);
  }
  void SetParentCtl3D(bool v) override {
    Note("ParentCtl3D");
    TsdiDropDownOptions::SetParentCtl3D(v);
  }
  void SetParentFont(bool v) override {
    Note("ParentFont");
    TsdiDropDownOptions::SetParentFont(v);
  }

 private:
  void Note(const char* what) {
    if (Log) Log->push_back(what);
  }
};

// The drop-down window: records the presses, moves and releases it receives.
class TTestDropDown : public TsdiDropDownControl {
 public:
  // Each press and release is stored as "down x,y" or "up x,y" with the coordinates the handler is
  // given, so a press at (5, 7) is stored as "down 5,7"; other mouse events are not recorded.
  explicit TTestDropDown(QWidget* parent = nullptr) : TsdiDropDownControl(parent) {
    OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int x, int y) {
      Mouse.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    };
    OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int x, int y) {
      Mouse.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    };
  }
  std::vector<std::string> Mouse;
};

class TTestDropDownEdit : public TsdiCustomEdit {
 public:
  // The handlers fill the public fields below: OnChange stores the window text as it stands at
  // each change, OnDropDown each state in order, and OnCloseUp and OnExit only count.
  explicit TTestDropDownEdit(QWidget* parent = nullptr) : TsdiCustomEdit(parent), Options(this) {
    OnChange = [this](TObject*) { Changes.push_back(GetWindowText()); };
    OnDropDown = [this](TObject*, TDropDownState state) { DropDowns.push_back(state); };
    OnCloseUp = [this](TObject*) { ++CloseUps; };
    OnExit = [this](TObject*) { ++Exits; };
  }
  // CreateDropDown makes the window without a parent, so the edit deletes it here; Window is a
  // QPointer, so it reads null if the window was already destroyed, and deleting null does
  // nothing.
  ~TTestDropDownEdit() override { delete Window; }

  TRecordingOptions Options;
  QPointer<TTestDropDown> Window;
  // The size CreateDropDown gives each new window; it is applied after MakeDropDownWindow, so a
  // test sets it before the list opens.
  QSize DropDownSize{120, 80};
  int Creates = 0;
  int Destroys = 0;
  int Inits = 0;
  int CloseUps = 0;
  int Exits = 0;
  std::vector<std::string> Changes;
  std::vector<TDropDownState> DropDowns;
  bool RaiseOnShow = false;
  bool RegainOnExit = false;
  std::string DisplayWhenUnfocused;  // empty: the text

  // Counts each creation; Window then points at the new window, which BaseDropDownControl hands to
  // the base.
  void CreateDropDown() override {
    ++Creates;
    Window = new TTestDropDown;
    MakeDropDownWindow(Window, this);
    Window->resize(DropDownSize);
  }
  // Only counts; the window itself is deleted by the destructor.
  void DestroyDropDown() override { ++Destroys; }
  TsdiDropDownControl* BaseDropDownControl() override { return Window; }
  TsdiDropDownOptions* BaseDropDownOptions() override { return &Options; }
  void InitControl() override {
    ++Inits;
    TsdiCustomEdit::InitControl();
  }
  // Unfocused, with DisplayWhenUnfocused set, that string replaces the base's display text;
  // focused, or with the string empty, the base decides.
  std::string GetDisplayText(bool focused) override {
    if (!focused && !DisplayWhenUnfocused.empty()) return DisplayWhenUnfocused;
    return TsdiCustomEdit::GetDisplayText(focused);
  }
  // The base runs first, so OnDropDown has already recorded the state when RaiseOnShow throws; the
  // exception then passes to whatever called DoDropDown.
  void DoDropDown(TDropDownState state) override {
    TsdiCustomEdit::DoDropDown(state);
    if (RaiseOnShow) throw Exception("The list cannot be shown");
  }
  // RegainFocus is called before the base's default exit, so the base's exit runs only after
  // RegainFocus has returned.
  void DoDefaultExit() override {
    if (RegainOnExit) RegainFocus();
    TsdiCustomEdit::DoDefaultExit();
  }

 protected:
  // As a subclass does: typing a character is editing.
  void KeyPress(char& Key) override {
    // The base handles the key first and may set it to 0; only a key still nonzero after that, in
    // a control that can be modified, sets the editing flag.
    TsdiCustomEdit::KeyPress(Key);
    if (Key != 0 && CanModify()) SetEditing(true);
  }
};
