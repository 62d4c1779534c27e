// The edit controls' demo program: shows the demo dialog (tests/controls/DemoForm.h) for people
// to try. Built with the tests, never installed. Prints the dialog's result and each control's
// text on exit; returns 0 when the dialog was accepted, 1 when it was cancelled.
#include <QApplication>
#include <cstdio>

#include "controls/Application.h"
#include "controls/IncCombo.h"
#include "controls/PxMaskEdit.h"
#include "controls/date/DatBase.h"
#include "tests/controls/DemoForm.h"

int main(int argc, char** argv) {
  TControlApplication application(argc, argv);
  application.Title = "Sowbrook";
  TDemoForm form;
  const int result = form.exec();
  for (TIncCombo* c : form.findChildren<TIncCombo*>())
    std::printf("%s: \"%s\" (%d)\n", c->objectName().toLatin1().constData(),
                c->GetText().c_str(), c->ItemIndex());
  for (const TPxMaskEdit* e : form.findChildren<TPxMaskEdit*>())
    std::printf("%s: \"%s\"\n", e->objectName().toLatin1().constData(), e->Text().c_str());
  for (TDateEditPlus* d : form.findChildren<TDateEditPlus*>())
    std::printf("%s: \"%s\"\n", d->objectName().toLatin1().constData(), d->GetText().c_str());
  std::printf("%s\n", result == QDialog::Accepted ? "accepted" : "cancelled");
  return result == QDialog::Accepted ? 0 : 1;
}
