// The class library's component: an object with an owner, a name and notifications.
//
// Ownership
//   A component made with an owner belongs to it from its constructor on: the owner frees it,
//   and it leaves the owner's list when it is freed first. Make owned components with
//   NewComponent<T>(Owner, ...) (below), which also announces them; never hold an owned component
//   in a std::unique_ptr. A component without an owner belongs to its creator (a unique_ptr, a
//   member, a local).
//   An owner frees its components from the last added to the first, before the rest of itself
//   goes (its own destructor body has run by then, its TComponent part is still there).
//
// Names
//   Name is empty or unique among the components of the owner, the case ignored through the
//   fixed Windows-1252 table (AnsiUpperCase): SetName with a name that another component of the
//   same owner has raises EComponentError "A component named %s already exists" and changes
//   nothing. Components without an owner, and empty names, are never compared.
//
// Notifications
//   Notification(AComponent, Operation) tells a component that AComponent joined (opInsert) or
//   is leaving (opRemove). Who hears what:
//     - opInsert: NewComponent announces the new component, once it is fully constructed, to
//       its owner; TComponent::Notification passes every notification on to the owner's other
//       components (never to the subject itself).
//     - opRemove: a component leaving its owner (freed by the owner, or freed on its own) is
//       reported to the owner, and through it to the owner's other components; every
//       component linked with it by FreeNotification hears it too, whatever its owner.
//   FreeNotification(AComponent) links this component and AComponent both ways: whichever is
//   freed first is reported (opRemove) to the other, and the link goes. No link is stored
//   between two components of the same owner (they hear each other through the owner), nor
//   between a component and its owner (it goes with its owner). RemoveFreeNotification drops
//   a link. A component may hear one removal twice (through an owner further up and through a
//   link): handle opRemove so that a second one changes nothing.
//   Overrides call the inherited Notification, which passes it on.
//
//   Order while a component C is freed: its own destructor body; then C's csDestroying (and
//   that of everything it owns); then its FreeNotification partners hear opRemove; then its
//   owned components are freed, last to first; then it leaves its owner.
//   An opRemove for C reaches others while C is still whole when the owner frees C, and after
//   C's own destructor body when C is freed on its own: a receiver must treat AComponent of
//   opRemove as an address to forget (compare it, clear references to it), never call it.
//   Notification must not raise for opRemove (it runs inside destructors, which never throw).
//   While an owner is being freed, its own Notification override no longer runs (that part of
//   it is gone); its remaining components still hear every removal.
//   Each pass over a list re-checks that a component is still there before telling it, so a
//   receiver may free other components (never the sender or the owner) while being told.
//
// State (ComponentState)
//   csLoading   set by BeginLoad on a component and everything it owns, and on a component made
//               while its owner is loading; cleared for each component just before its Loaded.
//   csReading   set with csLoading; cleared for all of them when EndLoad starts.
//   csDestroying set for a component and everything it owns when it starts to go.
//   csDesigning never set: the system has no design time.
//   csUpdating  between Updating and Updated.
//   BeginLoad/EndLoad stand in for reading a form resource: property setters that behave
//   differently while reading look at csLoading. EndLoad calls Loaded once for the component
//   and then for each component below it, in the order they were added (owner before the
//   components it owns); a component freed meanwhile is skipped, and one made meanwhile by a
//   Loaded while its owner is loading is loaded in the same pass.
//
// Threads: a component and its owner tree are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/EnumSet.h"
#include "platform/SysUtils.h"

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateItem : uint8_t { csLoading, csReading, csDestroying, csDesigning, csUpdating };
using TComponentState = TEnumSet<TComponentStateItem>;

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // See Names above. Failure: EComponentError; the name stays.
  virtual void SetName(const std::string& NewName);

  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  // Failure: EListError "List index out of bounds (%d)".
  TComponent* Components(int32_t Index) const;
  // The position in the owner's list; -1 without owner.
  int32_t ComponentIndex() const;
  // The owned component of that name (case ignored as for Name), or nullptr; nullptr for "".
  TComponent* FindComponent(std::string_view AName) const;

  TComponentState ComponentState() const { return FState; }

  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Frees the owned components, last to first.
  void DestroyComponents();
  // Sets csDestroying on this component and everything it owns.
  void Destroying();

  // See State above. BeginLoad on a component already loading only marks new components.
  void BeginLoad();
  void EndLoad();

  void Updating() { FState.Include(csUpdating); }
  void Updated() { FState.Exclude(csUpdating); }

  // Announces AComponent, an owned component, to this owner (opInsert). NewComponent calls it.
  void InsertNotification(TComponent* AComponent);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Runs once at the end of loading with csLoading already cleared; the base does nothing.
  virtual void Loaded() {}

 private:
  void RemoveComponent(TComponent* AComponent);
  void DropFreeLink(TComponent* AComponent);
  bool Owns(const TComponent* AComponent) const;
  static TComponent* FirstLoading(TComponent* Root);

  TComponent* FOwner;
  std::string FName;
  TComponentState FState;
  std::vector<TComponent*> FComponents;   // owned, in the order added
  std::vector<TComponent*> FFreeNotifies;  // linked both ways, not owned
};

// Makes a component of class T with its owner and the further constructor arguments, then
// announces it to the owner (opInsert), so that every listener sees the whole object.
// Requires: AOwner is not nil (a component without owner is made like any other object).
// Failure: the constructor's error (the half-made component is gone, its owner unchanged); a
// listener's error passes on with the new component owned and kept.
template <class T, class... A>
T* NewComponent(TComponent* AOwner, A&&... Args) {
  T* component = std::make_unique<T>(AOwner, std::forward<A>(Args)...).release();
  AOwner->InsertNotification(component);
  return component;
}
