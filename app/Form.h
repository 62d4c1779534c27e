// TForm: the base of the application's forms (a QWidget), standing for the class library's
// form: a caption (the window title) and the message table for private messages (Messages.h).
//
// Dispatch is the message table. An override handles the numbers it knows and calls its base's
// Dispatch for every other one; TForm::Dispatch passes the message to DefaultHandler, which
// does nothing. Handlers run on the main thread from the event loop, never inside PostMessage,
// and inside RunGuarded (Application.h): an exception that escapes one is shown by the
// application object.
#pragma once

#include <QWidget>
#include <string>

#include "app/Messages.h"

class TForm : public QWidget {
 public:
  explicit TForm(QWidget* parent = nullptr);

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

 protected:
  bool event(QEvent* event) override;
};
