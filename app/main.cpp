// The program's entry: the application object, the main window as its main form, the message
// loop; 0 when the loop ends (also after a refused start-up, which ends it by a queued quit).
#include <QIcon>

#include "app/AboutForm.h"
#include "app/Application.h"
#include "app/DetailForms.h"
#include "app/MainForm.h"
#include "app/password/Codec.h"
#include "engine/access/VLMMain.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLExpression.h"

int main(int argc, char** argv) {
  TVLMMainScope access;
  VLMRegisterSQLProcessor();
  VLMRegisterSQLExpressions();
  InitCodec();
  TApplication application(argc, argv);
  TApplication::setWindowIcon(ProgramIcon());
  InstallDetailFormMakers();
  {
    TForm1 form;
    application.SetMainForm(&form);
    RunGuarded([&] { form.show(); });
    application.exec();
    application.SetMainForm(nullptr);
    FreeDetailForms();
  }
  return 0;
}
