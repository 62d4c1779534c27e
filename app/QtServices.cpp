/*
 * Backs the application's service interface with Qt. It builds message boxes from a packed style
 * code and reads the click back as an answer id, and it provides the system beep, the platform
 * date and the shared data folder taken from an environment variable. It also opens a URL with the
 * desktop's handler and reports the primary screen's size. MakeMessageBox and MessageBoxAnswer
 * stand alone, so a box can be built and its answer mapped without showing it.
 */
#include "app/QtServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <cstdlib>

#include "app/QtText.h"

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption,
                                            int style, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(ToQString(caption));
  box->setTextFormat(Qt::PlainText);
  box->setText(ToQString(text));
  // The bits 0xF0 of style choose the icon and the bits 0x0F the buttons, so one int carries both
  // choices; a code in neither list falls to no icon, or to OK alone.
  switch (style & 0xF0) {
    case kMsgIconError:
      box->setIcon(QMessageBox::Critical);
      break;
    case kMsgIconQuestion:
      box->setIcon(QMessageBox::Question);
      break;
    case kMsgIconWarning:
      box->setIcon(QMessageBox::Warning);
      break;
    case kMsgIconInformation:
      box->setIcon(QMessageBox::Information);
      break;
    default:
      box->setIcon(QMessageBox::NoIcon);
      break;
  }
  // Stays Ok for the OK and OK/Cancel sets and becomes Yes where Yes is offered, so the default is
  // the first button of every set.
  QMessageBox::StandardButton first = QMessageBox::Ok;
  switch (style & 0x0F) {
    case kMsgButtonsOkCancel:
      box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case kMsgButtonsYesNoCancel:
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      first = QMessageBox::Yes;
      break;
    case kMsgButtonsYesNo:
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      first = QMessageBox::Yes;
      break;
    default:
      box->setStandardButtons(QMessageBox::Ok);
      break;
  }
  box->setDefaultButton(first);
  return box;
}

// Cancel, NoButton and every button not listed give idCancel.
int MessageBoxAnswer(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return idOk;
    case QMessageBox::Yes:
      return idYes;
    case QMessageBox::No:
      return idNo;
    default:
      return idCancel;
  }
}

int TQtServices::MessageBox(const std::string& text, const std::string& caption, int style) {
  auto box = MakeMessageBox(text, caption, style, QApplication::activeWindow());
  // exec blocks in a local event loop until the box closes; the clicked button is then turned back
  // into a standard button and mapped to an answer id.
  box->exec();
  return MessageBoxAnswer(box->standardButton(box->clickedButton()));
}

void TQtServices::Beep() {
  QApplication::beep();
}

TDateTime TQtServices::Date() {
  return ::Date();
}

std::optional<std::string> TQtServices::CommonAppDataFolder() {
  // std::getenv gives null when the variable is unset; that raw value goes as is to
  // ResolveCommonAppDataFolder, which decides the result.
  return ResolveCommonAppDataFolder(std::getenv(kCommonAppDataVariable));
}

bool TQtServices::OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(ToQString(url)));
}

TScreenSize TQtServices::PrimaryScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QSize size = screen->size();
  return {size.width(), size.height()};
}
