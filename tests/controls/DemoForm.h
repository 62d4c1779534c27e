// The edit controls' demo dialog: the controls as the application's forms place them, with a
// counter of OnChange, OnDropDown, OnCloseUp and OnExit for each. The demo program
// (tests/controls/demo/DemoMain.cpp) shows it for people to try; the demo form's tests
// (test_demo_form.cpp) drive it offscreen and, in demo_xserver_tests
// (tests/controls/demo/XServerMain.cpp), in a real X server.
//
// Placement: the dialog fills the lower right of the 1024 x 768 screen, from (100, 100) to the
// screen's corner (no window manager adds a frame in the X server), so that the "Bottom" combo
// stands near the screen's bottom edge and the "Right" combo near its right edge.
//
// Ownership: the dialog owns its controls (Qt's parent ownership); the counters are shared by
// the dialog and its controls' handlers. User-interface thread only; nothing here raises beyond
// what the controls raise.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "controls/DialogKeys.h"
#include "controls/FileVersionInfo.h"
#include "controls/IncCombo.h"
#include "controls/PxMaskEdit.h"
#include "controls/WidgetText.h"
#include "controls/date/DatBase.h"
#include "platform/DateTime.h"

// The events a control of the demo form fired.
struct TDemoCounts {
  int Change = 0;
  int DropDown = 0;
  int CloseUp = 0;
  int Exit = 0;
  bool operator==(const TDemoCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TDemoCounts& c) {
  return out << "{change " << c.Change << ", drop-down " << c.DropDown << ", close-up "
             << c.CloseUp << ", exit " << c.Exit << "}";
}

class TDemoForm : public QDialog {
 public:
  static constexpr int kLeft = 100;
  static constexpr int kTop = 100;
  static constexpr int kWidth = 924;
  static constexpr int kHeight = 668;

  TDemoForm() {
    setObjectName(QStringLiteral("DemoForm"));
    setWindowTitle(QStringLiteral("Edit controls"));
    setGeometry(kLeft, kTop, kWidth, kHeight);

    Month = Combo("Month", 120, 20);
    for (const char* m : {"January", "February", "March", "April", "May", "June", "July",
                          "August", "September", "October", "November", "December"})
      Month->Items().Add(m);
    for (int i = 1; i <= 12; ++i) Month->Values().Add(std::to_string(i));
    Month->SetUseValues(true);

    Week = Combo("Week", 120, 60);
    for (const char* d :
         {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
      Week->Items().Add(d);

    Crop = Combo("Crop", 120, 100);
    Crop->DropDownOptions().SetTitleText("Crop;Bed");
    Crop->DropDownOptions().SetTitles(true);
    for (int i = 1; i <= 30; ++i)
      Crop->Items().Add("Crop " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ";Bed " +
                        std::to_string(1 + i % 4));

    Free = Combo("Free", 120, 140);
    Free->SetStyle(csIncSearchEdit);
    for (const char* s : {"Beans", "Carrots", "Peas", "Radishes"}) Free->Items().Add(s);

    Masked = Mask("Masked", 120, 180, "*#");
    Masked->SetText("1");
    Dated = Mask("Dated", 120, 220, "##-##");
    Plain = Mask("Plain", 120, 260, "");

    Disabled = Combo("Disabled", 120, 300);
    Disabled->Items().Add("Fixed");
    Disabled->SetItemIndex(0);
    Disabled->setEnabled(false);

    // A date edited as dd/mm/yyyy and shown in the long format, with its calendar.
    Caption("Sown", 120, 340);
    Sown = new TDateEditPlus(this);
    Sown->setObjectName(QStringLiteral("Sown"));
    Sown->setGeometry(120, 340, 220, 24);
    Sown->SetCustomEditFormat("dd/mm/yyyy");
    Sown->SetDisplayFormat(dfWindowsLong);
    Sown->SetDate(EncodeDate(2024, 5, 15));
    Count(Sown, "Sown");

    // Near the screen's bottom edge (screen y 720 to 744) and its right edge (screen x 864 to
    // 1014): their lists open above, and right-aligned.
    Bottom = Combo("Bottom", 120, 620);
    for (int i = 1; i <= 12; ++i) Bottom->Items().Add("Bottom " + std::to_string(i));
    Right = Combo("Right", 764, 20);
    for (int i = 1; i <= 12; ++i)
      Right->Items().Add("Row " + std::to_string(i) + ";a long second column " + std::to_string(i));

    const TFileVersionInfo info;
    Version = new QLabel(AnsiToQString("Version " + info.FileVersion), this);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setGeometry(300, 180, 300, 24);

    Ok = new QPushButton(QStringLiteral("OK"), this);
    Ok->setObjectName(QStringLiteral("OK"));
    Ok->setGeometry(kWidth - 200, kHeight - 40, 85, 28);
    Ok->setDefault(true);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(kWidth - 100, kHeight - 40, 85, 28);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    SetCancelButton(this, Cancel);
  }

  // The counts of the control named `name` (all zero for a name never counted).
  TDemoCounts Counts(const std::string& name) const {
    const auto it = FCounts->find(name);
    return it == FCounts->end() ? TDemoCounts{} : it->second;
  }
  void ResetCounts() { FCounts->clear(); }

  TIncCombo* Month;
  TIncCombo* Week;
  TIncCombo* Crop;
  TIncCombo* Free;
  TPxMaskEdit* Masked;
  TPxMaskEdit* Dated;
  TPxMaskEdit* Plain;
  TIncCombo* Disabled;
  TDateEditPlus* Sown;
  TIncCombo* Bottom;
  TIncCombo* Right;
  QLabel* Version;
  QPushButton* Ok;
  QPushButton* Cancel;

 private:
  void Caption(const char* name, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(name), this);
    label->setGeometry(x - 100, y + 4, 90, 18);
  }
  TIncCombo* Combo(const char* name, int x, int y) {
    Caption(name, x, y);
    auto* combo = new TIncCombo(this);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setGeometry(x, y, 150, 24);
    Count(combo, name);
    return combo;
  }
  void Count(TsdiCustomEdit* edit, const std::string& key) {
    edit->OnChange = [counts = FCounts, key](TObject*) { ++(*counts)[key].Change; };
    edit->OnDropDown = [counts = FCounts, key](TObject*, TDropDownState) {
      ++(*counts)[key].DropDown;
    };
    edit->OnCloseUp = [counts = FCounts, key](TObject*) { ++(*counts)[key].CloseUp; };
    edit->OnExit = [counts = FCounts, key](TObject*) { ++(*counts)[key].Exit; };
  }
  TPxMaskEdit* Mask(const char* name, int x, int y, const char* mask) {
    Caption(name, x, y);
    auto* edit = new TPxMaskEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, 150, 24);
    edit->SetPxMask(mask);
    const std::string key = name;
    edit->OnChange = [counts = FCounts, key](TObject*) { ++(*counts)[key].Change; };
    edit->OnExit = [counts = FCounts, key](TObject*) { ++(*counts)[key].Exit; };
    return edit;
  }

  // Shared with the controls' handlers: a control destroyed with its list open closes it (and
  // counts the close-up) after the dialog's own members are gone.
  std::shared_ptr<std::map<std::string, TDemoCounts>> FCounts =
      std::make_shared<std::map<std::string, TDemoCounts>>();
};
