// The date edit's typed text over arbitrary bytes: the input is an edit format, a newline, and
// the keys typed into a date edit of that format that starts on 2024-05-15. A key byte of 1..8 is
// Left, Right, Home, End, Delete, Backspace, Ctrl+A, Esc; 9 toggles CanBeBlank; every other byte
// is typed as its character. After every key the text and its format map have one length, the
// current cell lies within the text's or the format's cells, the parts are within their ranges
// and a valid triple of a date that is not blank is the date-time's date; a crash, an exception,
// an out-of-range read or a hang is a failure. The edit runs on the offscreen platform; inputs
// over 256 bytes are skipped.
#include <QApplication>
#include <QKeyEvent>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/date/DatBase.h"
#include "controls/date/DatUtils.h"
#include "platform/DateTime.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// An application for one input, destroyed with it (its font caches too).
std::unique_ptr<QApplication> NewApp() {
  static int argc = 1;
  static char name[] = "fuzz_date_edit_typing";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setDesktopSettingsAware(false);
  return std::make_unique<QApplication>(argc, argv);
}

void Send(TDateEditPlus& edit, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&edit, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(&edit, &release);
}

void Type(TDateEditPlus& edit, uint8_t byte) {
  switch (byte) {
    case 1: return Send(edit, Qt::Key_Left, Qt::NoModifier, {});
    case 2: return Send(edit, Qt::Key_Right, Qt::NoModifier, {});
    case 3: return Send(edit, Qt::Key_Home, Qt::NoModifier, {});
    case 4: return Send(edit, Qt::Key_End, Qt::NoModifier, {});
    case 5: return Send(edit, Qt::Key_Delete, Qt::NoModifier, {});
    case 6: return Send(edit, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    case 7: return Send(edit, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    case 8: return Send(edit, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    case 9:
      edit.SetCanBeBlank(!edit.CanBeBlank());
      return;
    default: {
      const QChar ch(static_cast<char16_t>(byte));  // Latin-1, as Windows-1252 for letters
      return Send(edit, byte >= 'a' && byte <= 'z' ? Qt::Key_A + (byte - 'a') : Qt::Key_unknown,
                  Qt::NoModifier, QString(ch));
    }
  }
}

void CheckState(TDateEditPlus& edit) {
  const std::string text = edit.GetText();
  Check(edit.FormatMap().size() == text.size(), "map and text of one length");
  const int cells = edit.GetNumCells();
  const int cell = edit.GetCurrentCell();
  // The current cell may be the next one to type, not yet in the text.
  Check(cell >= 1 && (text.empty() || cell <= cells || edit.GetCellTypes(cell) != ctUnknown),
        "the current cell within the text or the format");
  Check(edit.Day() >= 0 && edit.Day() <= 31, "day in range");
  Check(edit.Month() >= 0 && edit.Month() <= 12, "month in range");
  if (!edit.IsBlank() && DatUtils::IsValidDate(static_cast<uint16_t>(edit.Year()), static_cast<uint16_t>(edit.Month()),
                            static_cast<uint16_t>(edit.Day()))) {
    uint16_t y = 0, m = 0, d = 0;
    DecodeDate(edit.Date(), y, m, d);
    Check(y == edit.Year() && m == edit.Month() && d == edit.Day(), "the date-time is the date");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::unique_ptr<QApplication> app = NewApp();
  std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string format = input.substr(0, cut);
  const std::string keys = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  try {
    TDateEditPlus edit;
    if (!format.empty()) edit.SetCustomEditFormat(format);
    edit.SetDate(EncodeDate(2024, 5, 15));
    edit.SetCurrentCell(1);
    CheckState(edit);
    for (const char key : keys) {
      Type(edit, static_cast<uint8_t>(key));
      CheckState(edit);
    }
  } catch (...) {
    Check(false, "no exception");
  }
  return 0;
}
