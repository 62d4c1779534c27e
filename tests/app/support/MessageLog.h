// Helpers for tests of private messages: a form that logs the messages it receives, and the
// delivery of posted events.
#pragma once

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Form.h"

// "8002 0 0": the number in hexadecimal, wParam and lParam in decimal.
inline std::string DescribeMessage(const TMessage& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%X %lld %lld", static_cast<unsigned>(m.Msg),
                static_cast<long long>(m.WParam), static_cast<long long>(m.LParam));
  return text;
}

// Logs every message that reaches its message table, then runs OnMessage (if set).
class TLoggingForm : public TForm {
 public:
  explicit TLoggingForm(std::vector<std::string>& log, std::string name = "")
      : FLog(log), FName(std::move(name)) {}
  void Dispatch(TMessage& message) override {
    FLog.push_back(FName + DescribeMessage(message));
    if (OnMessage) OnMessage(message);
  }
  std::function<void(TMessage&)> OnMessage;

 private:
  std::vector<std::string>& FLog;
  std::string FName;
};

// Delivers posted events until `done` holds, or until a round delivers nothing more.
inline void DeliverPostedUntil(const std::function<bool()>& done) {
  for (int round = 0; round < 100 && !done(); ++round) {
    QCoreApplication::sendPostedEvents();
  }
}

// Delivers every posted event, including those that their handlers post.
inline void DeliverPosted() {
  for (int round = 0; round < 10; ++round) QCoreApplication::sendPostedEvents();
}
