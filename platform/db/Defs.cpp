/*
 * Tracks whether a definition list is current and reports its changes to the host, holding reports
 * back until the outermost EndUpdate and keeping them silent while UpdateDefs runs the host's fill
 * hook.
 */
#include "platform/db/Defs.h"

#include "platform/Component.h"

void TDefCollection::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate stops at zero, so the count never goes negative.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  const bool changed = FChangedInUpdate;
  FChangedInUpdate = false;
  if (changed && FHost != nullptr) FHost->DefChanged(*this);
}

void TDefCollection::Changed() {
  if (FFilling > 0) return;
  FUpdated = false;
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (FHost != nullptr) FHost->DefChanged(*this);
}

void TDefCollection::UpdateDefs(void (TDefinitionsHost::*Hook)()) {
  if (FUpdated || FFilling > 0) return;
  if (FHost != nullptr) {
    ++FFilling;
    try {
      (FHost->*Hook)();
    } catch (...) {
      --FFilling;
      throw;
    }
    --FFilling;
  }
  FUpdated = true;
}

const TComponent* TDefCollection::ErrorSource() const {
  return dynamic_cast<const TComponent*>(FHost);
}
