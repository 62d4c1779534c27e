// The drop-down window and its options.
#include <QApplication>

#include "controls/sdiBase.h"

// Background filling is on so that the Window colour SetColor puts into the palette is actually
// painted.
TsdiDropDownControl::TsdiDropDownControl(QWidget* parent) : TWinControl<QWidget>(parent) {
  setAutoFillBackground(true);
  SetColor(FColor);
}

void TsdiDropDownControl::SetColor(TColor value) {
  FColor = value;
  QPalette p = palette();
  p.setColor(QPalette::Window, ColorToQColor(value, QApplication::palette()));
  setPalette(p);
}

void MakeDropDownWindow(QWidget* dropDown, QWidget* edit) {
  // Makes it a frameless tool-tip window of the edit's top-level window, shown without activation
  // and never focused, so the edit keeps the keyboard focus; it stays hidden until shown.
  dropDown->setParent(edit->window(), Qt::ToolTip | Qt::FramelessWindowHint);
  dropDown->setAttribute(Qt::WA_ShowWithoutActivating);
  dropDown->setFocusPolicy(Qt::NoFocus);
  dropDown->hide();
}

// ---- Options ----

TsdiDropDownOptions::TsdiDropDownOptions(TsdiCustomEdit* owner, TColor defaultColor)
    : FOwner(owner), FColor(defaultColor) {
  if (owner) FFont = owner->Font();
}

// Null without an owner, and each setter then only records its value.
TsdiDropDownControl* TsdiDropDownOptions::DropDownWindow() const {
  return FOwner ? FOwner->BaseDropDownControl() : nullptr;
}

// An explicit colour ends inheritance; SetColorLow leaves the flag alone for the inheriting paths.
void TsdiDropDownOptions::SetColor(TColor value) {
  FParentColor = false;
  SetColorLow(value);
}

void TsdiDropDownOptions::SetColorLow(TColor value) {
  FColor = value;
  if (TsdiDropDownControl* d = DropDownWindow()) d->SetColor(value);
}

void TsdiDropDownOptions::SetCtl3D(bool value) {
  FParentCtl3D = false;
  SetCtl3DLow(value);
}

void TsdiDropDownOptions::SetCtl3DLow(bool value) {
  FCtl3D = value;
  if (TsdiDropDownControl* d = DropDownWindow()) d->SetCtl3D(value);
}

void TsdiDropDownOptions::SetCursor(TCursor value) {
  FCursor = value;
  if (TsdiDropDownControl* d = DropDownWindow()) d->setCursor(CursorShapeOf(value));
}

void TsdiDropDownOptions::SetFont(const QFont& value) {
  // The resolve mask is compared as well, so fonts with equal attributes but different explicitly
  // set ones still count as changed. The window gets the font even when nothing changed.
  if (!(value == FFont) || value.resolveMask() != FFont.resolveMask()) {
    FFont = value;
    FontChanged();
  }
  if (TsdiDropDownControl* d = DropDownWindow()) d->setFont(FFont);
}

void TsdiDropDownOptions::SetParentColor(bool value) {
  // Inheriting copies the owner's current colour through SetColorLow, so the flag is not cleared
  // again.
  if (value && FOwner) SetColorLow(FOwner->Color());
  if (TsdiDropDownControl* d = DropDownWindow()) d->ParentColor = value;
  FParentColor = value;
}

void TsdiDropDownOptions::SetParentCtl3D(bool value) {
  if (value && FOwner) SetCtl3DLow(FOwner->Ctl3D());
  if (TsdiDropDownControl* d = DropDownWindow()) d->ParentCtl3D = value;
  FParentCtl3D = value;
}

void TsdiDropDownOptions::SetParentFont(bool value) {
  if (value && FOwner) SetFont(FOwner->Font());
  if (TsdiDropDownControl* d = DropDownWindow()) d->ParentFont = value;
  FParentFont = value;
}

// Replays the stored options onto the window; the parent flags go last so that an inherited owner
// value overrides the stored one.
void TsdiDropDownOptions::InitDropDown() {
  SetColorLow(FColor);
  SetCtl3DLow(FCtl3D);
  SetCursor(FCursor);
  SetFont(FFont);
  SetParentColor(FParentColor);
  SetParentCtl3D(FParentCtl3D);
  SetParentFont(FParentFont);
}
