// TApplication: the application object (a QApplication), standing for the class library's:
// the title and the main form.
//
// There is one TApplication per process (the program's entry or the test harness makes it);
// Application() returns it, or null when the QApplication is not one. Main thread only.
#pragma once

#include <QApplication>
#include <QPointer>
#include <cstdint>
#include <string>

#include "app/Form.h"

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // The application's title; "Sowbrook" until set.
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }

  // The form that receives the application's private messages; not owned (a QPointer: it reads
  // null once the form is destroyed).
  TForm* MainForm() const;
  void SetMainForm(TForm* form);

 private:
  std::string FTitle;
  QPointer<TForm> FMainForm;
};

TApplication* Application();

// Posts the message to the application's main form; false (nothing posted) when there is no
// application object or no main form.
bool PostMessageToMainForm(uint32_t msg, intptr_t wParam, intptr_t lParam);
