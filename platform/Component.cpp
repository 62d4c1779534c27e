/*
 * Keeps an ownership tree: each owner holds its children in creation order, deletes them newest
 * first when it dies, and tells the children it still holds about inserts and removals.
 * Free-notification links are stored in both partners' lists, so either side can drop the link,
 * and a dying component tells each linked partner. Loading has two phases: BeginLoad marks a
 * subtree, and EndLoad clears the reading mark everywhere, then calls Loaded once per loading
 * component, owners before their children.
 */
#include "platform/Component.h"

#include <algorithm>
#include <cassert>

#include "platform/Format.h"
#include "platform/Text1252.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
  // Sizes are compared first, so texts of different lengths are never upper-cased; otherwise names
  // match ignoring case.
  return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}

bool Holds(const std::vector<TComponent*>& list, const TComponent* c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner == nullptr) return;
  FOwner->FComponents.push_back(this);
  // A child made while its owner is loading joins that load, so EndLoad calls its Loaded too.
  if (FOwner->FState.Contains(csLoading)) {
    FState.Include(csLoading);
    FState.Include(csReading);
  }
}

TComponent::~TComponent() {
  Destroying();
  while (!FFreeNotifies.empty()) {
    TComponent* partner = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // The link is dropped before the partner is told, so a RemoveFreeNotification made from its
    // Notification finds nothing and returns.
    partner->DropFreeLink(this);
    partner->Notification(this, opRemove);
  }
  DestroyComponents();
  // By now the children are gone; the owner then tells its remaining children that this one left.
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& NewName) {
  // An empty name, or having no owner, skips the duplicate check, so many components may stay
  // unnamed.
  if (FOwner != nullptr && !NewName.empty()) {
    for (const TComponent* other : FOwner->FComponents) {
      if (other != this && SameName(other->FName, NewName))
        throw EComponentError(Format("A component named %s already exists", NewName));
    }
  }
  FName = NewName;
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError(Format("List index out of bounds (%d)", Index));
  return FComponents[static_cast<size_t>(Index)];
}

int32_t TComponent::ComponentIndex() const {
  if (FOwner == nullptr) return -1;
  const auto& list = FOwner->FComponents;
  return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameName(c->FName, AName)) return c;
  return nullptr;
}

bool TComponent::Owns(const TComponent* AComponent) const {
  return AComponent->FOwner == this;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // The owner's RemoveComponent already tells every remaining child, and owner and owned hear
  // through the same path, so a link would only duplicate the event.
  if (FOwner != nullptr && AComponent->FOwner == FOwner) return;  // siblings hear each other
  if (Owns(AComponent) || AComponent->Owns(this)) return;
  if (Holds(FFreeNotifies, AComponent)) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || !Holds(FFreeNotifies, AComponent)) return;
  DropFreeLink(AComponent);
  AComponent->DropFreeLink(this);
}

void TComponent::DropFreeLink(TComponent* AComponent) {
  const auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    // Removing before delete clears the child's owner, so its destructor does not search this list
    // again.
    TComponent* last = FComponents.back();
    RemoveComponent(last);
    delete last;
  }
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  const auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  // It is erased before the broadcast, so the removed component is not told of its own removal.
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  Notification(AComponent, opRemove);
}

void TComponent::Destroying() {
  if (FState.Contains(csDestroying)) return;
  FState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::InsertNotification(TComponent* AComponent) {
  assert(AComponent != nullptr && AComponent->FOwner == this);
  Notification(AComponent, opInsert);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // A receiver may free others while it is told: each one is told only while still owned.
  const std::vector<TComponent*> snapshot = FComponents;
  for (TComponent* c : snapshot) {
    if (c == AComponent || !Holds(FComponents, c)) continue;
    c->Notification(AComponent, Operation);
  }
}

void TComponent::BeginLoad() {
  FState.Include(csLoading);
  FState.Include(csReading);
  for (TComponent* c : FComponents) c->BeginLoad();
}

TComponent* TComponent::FirstLoading(TComponent* Root) {
  if (Root->FState.Contains(csLoading)) return Root;
  for (TComponent* c : Root->FComponents)
    if (TComponent* found = FirstLoading(c)) return found;
  return nullptr;
}

void TComponent::EndLoad() {
  struct ClearReading {
    static void Run(TComponent* c) {
      c->FState.Exclude(csReading);
      for (TComponent* child : c->FComponents) Run(child);
    }
  };
  // Reading is cleared across the whole tree before any Loaded runs.
  ClearReading::Run(this);
  // Found afresh each time: a Loaded may free or make components.
  while (TComponent* next = FirstLoading(this)) {
    // The flag is cleared before Loaded, so the search never picks the same component twice.
    next->FState.Exclude(csLoading);
    next->Loaded();
  }
}
