// What the field and index definition lists share: their dataset (the host), the Updated
// flag, and the report of changes.
//
// A definition list belongs to a dataset, which fills it from its cursor: Update runs the
// host's hook (InitFieldDefs for field definitions, UpdateIndexDefs for index definitions)
// when the list is not Updated, and the list is Updated afterwards. Changes made while the
// hook runs are the host's own: they neither mark the list stale nor report. Any other change
// (an item added, deleted, cleared, or an item's property set) marks the list not Updated and
// is reported to the host's DefChanged; between BeginUpdate and the outermost EndUpdate the
// changes are reported once, at that EndUpdate.
//
// States: Updated false (stale; the default) --Update--> Updated true --a change or
// SetUpdated(false)--> stale. Update while Updated, or from inside the host's own hook, does
// nothing. A hook that raises leaves the list stale, with whatever the hook had done, and the
// error passes on.
//
// The host is not owned and must outlive the list (the dataset owns its lists); a list may
// have no host (then Update only marks it Updated). Errors of a list name the host as their
// source when the host is a component.
#pragma once

#include <cstdint>

class TComponent;
class TDefCollection;

class TDefinitionsHost {
 public:
  virtual ~TDefinitionsHost() = default;
  // Fills the field definitions (TFieldDefs::Update).
  virtual void InitFieldDefs() = 0;
  // Fills the index definitions (TIndexDefs::Update).
  virtual void UpdateIndexDefs() = 0;
  // Sender was changed from outside the host's hooks.
  virtual void DefChanged(TDefCollection& Sender) = 0;
};

class TDefCollection {
 public:
  explicit TDefCollection(TDefinitionsHost* Host) : FHost(Host) {}
  virtual ~TDefCollection() = default;
  TDefCollection(const TDefCollection&) = delete;
  TDefCollection& operator=(const TDefCollection&) = delete;

  TDefinitionsHost* Host() const { return FHost; }
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }

  void BeginUpdate() { ++FUpdateCount; }
  // EndUpdate without BeginUpdate does nothing.
  void EndUpdate();

  // Called after every change of the list or of one of its items.
  void Changed();

 protected:
  // Runs the host's hook unless the list is Updated (see above).
  void UpdateDefs(void (TDefinitionsHost::*Hook)());
  // The host as the source of an error (nullptr when it is not a component).
  const TComponent* ErrorSource() const;

 private:
  TDefinitionsHost* FHost;
  bool FUpdated = false;
  int32_t FUpdateCount = 0;
  bool FChangedInUpdate = false;
  int32_t FFilling = 0;  // the host's hook is running
};
