// TScriptedServices: the application's services (app/Services.h) for tests. Constructing one
// puts it in place of the current services until it is destroyed.
//
// It records every call in Calls, in order, and answers from its script: message boxes from a
// queue of answers (each scripted with the caption it expects, or any caption), the date, the
// folder, the screen size and OpenUrl's result from their fields. A message box that nobody
// scripted, or that shows another caption than the one scripted, fails the running test and is
// answered idCancel; answers still queued when the object is destroyed fail the test too.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/Services.h"

class TScriptedServices : public TAppServices {
 public:
  struct TCall {
    std::string Kind;     // "MessageBox", "Beep", "Date", "CommonAppDataFolder", "OpenUrl",
                          // "PrimaryScreenSize"
    std::string Text;     // MessageBox: the text; OpenUrl: the URL
    std::string Caption;  // MessageBox: the caption
    int Style = 0;        // MessageBox: the style
    bool operator==(const TCall&) const = default;
  };

  TScriptedServices();
  ~TScriptedServices() override;

  // Queues the answer of the next message box; with a caption, the box must show it.
  void AnswerMessageBox(int answer, std::optional<std::string> caption = std::nullopt);

  int MessageBox(const std::string& text, const std::string& caption, int style) override;
  void Beep() override;
  TDateTime Date() override;
  std::optional<std::string> CommonAppDataFolder() override;
  bool OpenUrl(const std::string& url) override;
  TScreenSize PrimaryScreenSize() override;

  // The calls of one kind.
  std::vector<TCall> CallsOf(const std::string& kind) const;
  int BeepCount() const { return static_cast<int>(CallsOf("Beep").size()); }

  std::vector<TCall> Calls;
  TDateTime Today = 46000;  // 2025-12-09
  std::optional<std::string> Folder = std::string("/var/lib");
  TScreenSize Screen{1280, 1024};
  bool OpenUrlResult = true;

 private:
  struct TAnswer {
    int Answer;
    std::optional<std::string> Caption;
  };
  std::deque<TAnswer> FAnswers;
  TServicesScope FScope;
};
