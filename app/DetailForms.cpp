/*
 * Keeps one slot per form kind, holding its maker and a guarded pointer to the form made from it.
 * MakeDetailForm makes the form on first request and moves it out of its unique_ptr into the slot,
 * so afterwards its life is ended only by FreeDetailForms or by a Qt parent that adopted it; in
 * either case the slot's pointer reads null.
 */
#include "app/DetailForms.h"

#include <QPointer>
#include <array>

#include "app/ActivityForm.h"
#include "app/ActivityListForm.h"
#include "app/PlantForm.h"
#include "app/SBBaseForm.h"
#include "app/ScheduleForm.h"
#include "app/VarietyForm.h"
#include "platform/SysUtils.h"

namespace {

struct TDetailFormSlot {
  TDetailFormMaker Maker;
  QPointer<TSBBaseFrm> Form;
};

std::array<TDetailFormSlot, kDetailFormKindCount>& Slots() {
  // A function-local static, so the slots exist on the first call from any function here; indexed
  // by the enum's value.
  static std::array<TDetailFormSlot, kDetailFormKindCount> formSlots;
  return formSlots;
}

TDetailFormSlot& SlotOf(TDetailFormKind kind) {
  // at() throws std::out_of_range for a kind cast from an integer outside 0 to 4.
  return Slots().at(static_cast<size_t>(kind));
}

}  // namespace

void InstallDetailFormMakers() {
  SetDetailFormMaker(TDetailFormKind::Plant, DetailFormMakerOf<TPlantFrm>());
  SetDetailFormMaker(TDetailFormKind::Variety, DetailFormMakerOf<TVarietyFrm>());
  SetDetailFormMaker(TDetailFormKind::Activity, DetailFormMakerOf<TActivityFrm>());
  SetDetailFormMaker(TDetailFormKind::Schedule, DetailFormMakerOf<TScheduleFrm>());
  SetDetailFormMaker(TDetailFormKind::ActivityList, DetailFormMakerOf<TActivityListFrm>());
}

void SetDetailFormMaker(TDetailFormKind kind, TDetailFormMaker maker) {
  SlotOf(kind).Maker = std::move(maker);
}

TSBBaseFrm* DetailForm(TDetailFormKind kind) {
  return SlotOf(kind).Form.data();
}

TSBBaseFrm& MakeDetailForm(TDetailFormKind kind) {
  TDetailFormSlot& slot = SlotOf(kind);
  if (slot.Form == nullptr) {
    if (!slot.Maker) throw Exception("No form of this kind is part of the program");
    std::unique_ptr<TSBBaseFrm> form = slot.Maker();
    if (form == nullptr) throw Exception("No form of this kind is part of the program");
    // From here the form is no longer held by a unique_ptr; the QPointer only observes it.
    slot.Form = form.release();
  }
  return *slot.Form;
}

void FreeDetailForms() {
  for (TDetailFormSlot& slot : Slots()) {
    // Deleting null does nothing, so slots whose form a parent already destroyed are passed over.
    delete slot.Form.data();
    slot.Form = nullptr;
  }
}
