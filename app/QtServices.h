// TQtServices: the real services (Services.h) on Qt: QMessageBox, QApplication::beep, the
// platform clock (platform/DateTime.h), the environment, QDesktopServices::openUrl and the
// primary QScreen.
//
// Requires: a QApplication exists for MessageBox, Beep, OpenUrl and PrimaryScreenSize (with no
// primary screen the size is 0 x 0).
#pragma once

#include <QMessageBox>
#include <memory>

#include "app/Services.h"

class QWidget;

class TQtServices : public TAppServices {
 public:
  int MessageBox(const std::string& text, const std::string& caption, int style) override;
  void Beep() override;
  TDateTime Date() override;
  std::optional<std::string> CommonAppDataFolder() override;
  bool OpenUrl(const std::string& url) override;
  TScreenSize PrimaryScreenSize() override;
};

// The message box that MessageBox shows, not yet shown: window title = caption, the text as
// plain text, the icon and buttons of `style` (an unknown button code gives OK alone; an unknown
// icon code none), the first button the default.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption,
                                            int style, QWidget* parent);
// The answer for the button that closed a box (idCancel for none or another one).
int MessageBoxAnswer(QMessageBox::StandardButton button);
