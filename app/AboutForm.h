// TAboutForm: the About box. A dialog, not resizable, centred on the screen, caption
// "About Sowbrook", client area 368 x 164: the product name (Label1), the version of the running
// program (Version), the maker, the help-desk mail address as a link (Label6, which opens a mail
// message through the shell service), the program's icon (Image1) and the default button OkBtn
// "Ok", which closes the box with the OK result.
//
// The version comes from the running program's version block, which the build stamps into the
// program: the version-information component FileVersionInfo1 (controls/FileVersionInfo.h) reads
// it each time the box is shown (FormShow), and its "FileVersion" string (translation
// "040904E4") becomes VersionText's text. Nothing here raises for a program without version
// information: it shows "Version 0.00.00 (build 0000)".
#pragma once

#include <QDialog>
#include <string>

#include "controls/FileVersionInfo.h"

class QLabel;
class QPushButton;

// The help-desk mail address shown and mailed to.
inline constexpr char kHelpDeskAddress[] = "helpdesk@brackwell.example";

// "Version " + major + "." + minor (2 digits) + "." + release (2 digits) + " (build " + build
// (4 digits) + ")", from a file version "major.minor.release.build": split at full stops into at
// most four parts from the left, each converted as an integer (0 when it is not one), missing
// parts 0; the digit counts are least widths. "1.2.3.45" gives "Version 1.02.03 (build 0045)".
std::string VersionText(const std::string& fileVersion);

// The program's icon (drawn, 32 x 32 and larger).
QIcon ProgramIcon();

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
  ~TAboutForm() override;

  QLabel* Label1 = nullptr;
  QLabel* Version = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* OkBtn = nullptr;
  // The program file whose version is shown (the running program unless a test sets another).
  std::string ExecutableFile;
  TFileVersionInfo FileVersionInfo1;

  // Fills Label1 and Version.
  void FormShow();
  // Opens "mailto:" + the help-desk address through the shell service (the result unchecked).
  void Label6Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
