#include "controls/Controls.h"

#include "controls/WidgetText.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

struct TKeyPair {
  int Qt;
  uint16_t VirtualKey;
};

// The keys whose virtual-key code is not their ASCII code.
constexpr TKeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},
};

}  // namespace

uint16_t VirtualKeyOf(int qtKey) {
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) {
    return static_cast<uint16_t>(qtKey);
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
    return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
  for (const TKeyPair& pair : kKeys) {
    if (pair.Qt == qtKey) return pair.VirtualKey;
  }
  return 0;
}

int QtKeyOf(uint16_t virtualKey) {
  if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
    return virtualKey;
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12) return Qt::Key_F1 + (virtualKey - VK_F1);
  for (const TKeyPair& pair : kKeys) {
    if (pair.VirtualKey == virtualKey) return pair.Qt;  // the first pair: Tab, not Backtab
  }
  return 0;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

bool TypedChar(const QKeyEvent& event, char& ch) {
  if (event.key() == Qt::Key_Delete) return false;  // Qt gives it the text DEL; it types nothing
  // Ctrl+letter types its control character (1..26), whatever text the event carries: a window
  // system gives the control character, a synthesised event may give the letter.
  const Qt::KeyboardModifiers mods = event.modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && event.key() >= Qt::Key_A &&
      event.key() <= Qt::Key_Z && !event.text().isEmpty()) {
    ch = static_cast<char>(event.key() - Qt::Key_A + 1);
    return true;
  }
  const QString text = event.text();
  if (text.isEmpty()) return false;
  const std::string ansi = QStringToAnsi(text);
  if (ansi.size() != 1) return false;  // a composed text of several characters: left to Qt
  ch = ansi[0];
  return ch != 0;
}

char16_t KeyCharToWide(char ch) {
  return AnsiCharToWide(ch);
}

void RaiseCannotFocus() {
  throw EInvalidOperation("Cannot focus a disabled or invisible window");
}
