/*
 * Finds the up-down that belongs to an edit by its name, copies the edit's integer into it and
 * marks the form as editing, and trims blank bytes from both ends of a text.
 */
#include "app/UDValidation.h"

#include <QWidget>

#include "app/SBBaseForm.h"
#include "app/UpDown.h"
#include "controls/CustomEdit.h"

TUpDown* UpDownOfEdit(QObject* sender) {
  auto* edit = dynamic_cast<TCustomEdit*>(sender);
  if (edit == nullptr || edit->parentWidget() == nullptr) return nullptr;
  QString name = edit->objectName();
  if (name.isEmpty()) return nullptr;
  // The edit's name without its last character, plus "UD", names the up-down: an edit "CountE"
  // looks for "CountUD", and only among the edit's siblings.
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

std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}
