// TAppServices: everything by which the application reaches outside the program (message
// boxes, the beep, today's date, the common application-data folder, the shell's "open", the
// primary screen's size) goes through this one interface, so that a test can script the answers
// and see what was shown.
//
// Services() is the current implementation: the real one (QtServices.h) unless a
// TServicesScope has put another in place. Scopes nest and restore the previous services when
// they end; the scope does not own the services it installs. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/DateTime.h"

// Message-box styles: the buttons in the low four bits, the icon in the next four.
inline constexpr int kMsgButtonsOk = 0x00;
inline constexpr int kMsgButtonsOkCancel = 0x01;
inline constexpr int kMsgButtonsYesNoCancel = 0x03;
inline constexpr int kMsgButtonsYesNo = 0x04;
inline constexpr int kMsgIconError = 0x10;
inline constexpr int kMsgIconQuestion = 0x20;
inline constexpr int kMsgIconWarning = 0x30;
inline constexpr int kMsgIconInformation = 0x40;
// The styles the application uses.
inline constexpr int kStyleErrorOk = kMsgIconError | kMsgButtonsOk;                          // 16
inline constexpr int kStyleQuestionYesNoCancel = kMsgIconQuestion | kMsgButtonsYesNoCancel;  // 35
inline constexpr int kStyleQuestionYesNo = kMsgIconQuestion | kMsgButtonsYesNo;              // 36

// The answer of a message box: the button that closed it.
enum TMsgAnswer : int { idOk = 1, idCancel = 2, idYes = 6, idNo = 7 };

struct TScreenSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TScreenSize&) const = default;
};

class TAppServices {
 public:
  virtual ~TAppServices() = default;

  // Shows a modal message box with the text, the caption as its window title and the buttons
  // and icon of `style`; returns the answer (TMsgAnswer): the button chosen; Escape chooses
  // Cancel, or No where there is no Cancel, or OK where OK is alone; a box closed without a
  // button gives idCancel.
  virtual int MessageBox(const std::string& text, const std::string& caption, int style) = 0;
  // The default beep.
  virtual void Beep() = 0;
  // Today, without a time of day.
  virtual TDateTime Date() = 0;
  // The machine-wide folder for application data (the path as the environment holds it), or
  // nothing when it is unavailable (see ResolveCommonAppDataFolder).
  virtual std::optional<std::string> CommonAppDataFolder() = 0;
  // Asks the desktop to open the URL (a mail link) in its default program; true when it says
  // it did.
  virtual bool OpenUrl(const std::string& url) = 0;
  // The primary screen's size in pixels.
  virtual TScreenSize PrimaryScreenSize() = 0;
};

TAppServices& Services();

class TServicesScope {
 public:
  explicit TServicesScope(TAppServices& services);
  ~TServicesScope();
  TServicesScope(const TServicesScope&) = delete;
  TServicesScope& operator=(const TServicesScope&) = delete;

 private:
  TAppServices* FPrevious;
};

// The environment variable that names the common application-data folder.
inline constexpr const char* kCommonAppDataVariable = "SOWBROOK_COMMON_APPDATA";
// The folder when the variable is not set.
inline constexpr const char* kDefaultCommonAppDataFolder = "/var/lib";

// The folder for the variable's value (null: not set): "/var/lib" when it is not set, the value
// when it is an absolute path, nothing (unavailable) when it is empty or a relative path.
std::optional<std::string> ResolveCommonAppDataFolder(const char* variableValue);
