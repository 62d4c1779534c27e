/*
 * Helpers shared by the plant and variety editors. The central rule is that a numeric edit is tied
 * to its up-down only through object names: the edit's name minus its last letter, plus "UD",
 * among the same parent's children. MakeNumericEdit creates names of that shape, and the other
 * helpers look the pair up the same way. The check and delete runners work through their lists in
 * order and stop at the first failure, after showing its message.
 */
#include "app/NumericEdits.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "app/Application.h"
#include "app/SBBaseForm.h"
#include "app/Services.h"
#include "app/UpDown.h"
#include "app/datafile/AppStatement.h"
#include "controls/CustomEdit.h"
#include "controls/PxMaskEdit.h"
#include "platform/SysUtils.h"

TUpDown* UpDownOfEdit(QObject* sender) {
  auto* edit = dynamic_cast<TCustomEdit*>(sender);
  if (edit == nullptr || edit->parentWidget() == nullptr) return nullptr;
  QString name = edit->objectName();
  if (name.isEmpty()) return nullptr;
  // "GermMinE" becomes "GermMin" and is searched as "GermMinUD". Only direct children of the
  // edit's parent are searched, so an edit and its up-down must share a parent.
  name.chop(1);
  return edit->parentWidget()->findChild<TUpDown*>(name + "UD", Qt::FindDirectChildrenOnly);
}

TUpDown* BringEditIntoUpDown(QObject* sender) {
  TUpDown* upDown = UpDownOfEdit(sender);
  if (upDown != nullptr)
    upDown->SetPosition(EditInteger(static_cast<TCustomEdit*>(sender)->GetWindowText()));
  return upDown;
}

void ValidateUDControl(TSBBaseFrm& form, QObject* sender) {
  if (BringEditIntoUpDown(sender) != nullptr) form.SetEditing(sender);
}

void BringEditsIntoUpDowns(std::initializer_list<TPxMaskEdit*> edits, bool& syncing) {
  // The flag is cleared on both paths and the exception is rethrown. A failing edit therefore
  // neither leaves the coupled limits frozen nor hides the error from the caller.
  syncing = true;
  try {
    for (TPxMaskEdit* edit : edits) BringEditIntoUpDown(edit);
  } catch (...) {
    syncing = false;
    throw;
  }
  syncing = false;
}

std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

TPxMaskEdit* MakeNumericEdit(QWidget* parent, const char* name, int x, int y, int min, int max,
                             TUpDown*& upDown) {
  auto* edit = new TPxMaskEdit(parent);
  edit->setObjectName(QString::fromLatin1(name) + "E");
  edit->SetPxMask("*#");
  edit->setGeometry(x, y, kNumericEditWidth, kEditHeight);
  upDown = new TUpDown(parent);
  upDown->setObjectName(QString::fromLatin1(name) + "UD");
  upDown->SetLimits(min, max);
  upDown->SetPosition(1);
  upDown->SetAssociate(edit);
  return edit;
}

void KeepEditsInWindowColour(QWidget* editor) {
  QPalette colours = editor->palette();
  // Only the Base role is replaced. Child edits that set no palette of their own inherit it from
  // the editor.
  colours.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
  editor->setPalette(colours);
}

QLabel* MakeEditorLabel(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->move(x, y + 3);
  label->adjustSize();
  return label;
}

void OnCheckBoxClick(QCheckBox* box, std::function<void(QObject*)> handler) {
  QObject::connect(box, &QCheckBox::toggled, box,
                   [box, handler] { RunGuarded([box, handler] { handler(box); }); });
}

bool PassEditorChecks(std::initializer_list<TEditorCheck> checks) {
  for (const TEditorCheck& check : checks) {
    // The first failing check ends the run, so the list order decides which message the user sees.
    if (!check.failed) continue;
    check.focus->setFocus();
    Services().MessageBox(check.message, "Invalid Data", kStyleErrorOk);
    return false;
  }
  return true;
}

bool ConfirmEditorDelete(bool stored, bool editing, const std::function<void()>& cancel) {
  if (!stored) {
    if (editing) {
      cancel();
    } else {
      Services().MessageBox("There is nothing to delete", "Invalid Action", kStyleErrorOk);
    }
    return false;
  }
  return Services().MessageBox(
             "This will remove any associated activities and schedules.  Are you sure you want to "
             "continue?",
             "Confirm Delete", kStyleQuestionYesNo) == idYes;
}

bool RunDeleteSteps(std::initializer_list<TDeleteStep> steps,
                    const std::function<int32_t(const std::string&)>& exec,
                    data_file::TAppStatement& statement) {
  for (const TDeleteStep& step : steps) {
    std::string failure;
    try {
      exec(step.text);
    } catch (const Exception& e) {
      failure = step.failed + e.Message();
    } catch (...) {
      failure = step.unknown;
    }
    // An empty failure means the step ran. Its changed-row count is ignored, so a delete that
    // matches no rows is not a failure.
    if (!failure.empty()) {
      statement.Close();
      Services().MessageBox(failure, "Delete Error", kStyleErrorOk);
      return false;
    }
  }
  return true;
}
