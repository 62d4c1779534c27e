/*
 * Places a data source between one dataset's event listeners and any number of data links. The
 * source registers with its dataset both as a data event listener and for free notification,
 * recomputes State on every change, and relays events to a copy of its link list, so links may
 * join or leave while an event is relayed. Each link mirrors the source's State into Active and
 * Editing and sends each event to one virtual hook. The master link resolves its field list when
 * it turns active and drives the handlers that keep its detail dataset in step.
 */
#include "platform/db/DataLinks.h"

#include <algorithm>

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

// The dataset is detached first, so no further event reaches this source while its links are let
// go.
TDataSource::~TDataSource() {
  if (FDataSet != nullptr) {
    FDataSet->RemoveDataEventListener(this);
    RemoveFreeNotification(FDataSet);
    FDataSet = nullptr;
  }
  FState = dsInactive;
  // Each link forgets this source (and hears that it went inactive).
  const std::vector<TDataLink*> links = FDataLinks;
  // The list is copied and cleared before any link is called, so nothing is left to erase should a
  // link call back; an exception from one link is reported so that every link is still reached.
  FDataLinks.clear();
  for (TDataLink* link : links) {
    try {
      link->SourceGone();
    } catch (...) {
      ReportCurrentException(this);
    }
  }
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // The old dataset is left both ways, for events and for free notification, before the new one is
  // joined.
  if (FDataSet != nullptr) {
    FDataSet->RemoveDataEventListener(this);
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = Value;
  if (FDataSet != nullptr) {
    FreeNotification(FDataSet);
    FDataSet->AddDataEventListener(this);
  }
  // Links hear of the move only when the resulting state differs; a move between two datasets that
  // are both in dsBrowse tells them nothing.
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Only the removal of this source's own dataset matters here; every other notification just
  // passes through.
  if (Operation != opRemove || AComponent == nullptr || AComponent != FDataSet) return;
  // The dataset is going: forget it without calling it.
  FDataSet = nullptr;
  // An error raised by a link here is reported instead of thrown, since the dataset is being
  // freed.
  try {
    UpdateState();
  } catch (...) {
    ReportCurrentException(this);
  }
}

// Walks from this source's dataset up through each dataset's master source. For example, source S
// serves D1, and D1's master source serves D2: IsLinkedTo(D2) is true. A source seen twice ends
// the walk.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
  std::vector<const TDataSource*> seen;  // a cycle already there ends the walk
  for (const TDataSource* source = this; source != nullptr && source->FDataSet != nullptr;
       source = source->FDataSet->GetDataSource()) {
    if (source->FDataSet == DataSet) return true;
    if (std::find(seen.begin(), seen.end(), source) != seen.end()) break;
    seen.push_back(source);
  }
  return false;
}

void TDataSource::AddDataLink(TDataLink* Link) {
  // A link already present is not added again, so it hears each event once.
  if (std::find(FDataLinks.begin(), FDataLinks.end(), Link) == FDataLinks.end()) FDataLinks.push_back(Link);
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  // Removes every entry of Link; a link that is absent changes nothing.
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
}

void TDataSource::UpdateState() {
  // A disabled source, or one without a dataset, reports dsInactive whatever state the dataset is
  // in.
  const TDataSetState state = FEnabled && FDataSet != nullptr ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  FState = state;
  // Links hear deUpdateState before OnStateChange fires, so the handler sees links that are
  // already updated.
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyLinks(TDataEvent Event, intptr_t Info) {
  // A link may leave (or another one) while it is told.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links) {
    // A link removed by an earlier link's handler is skipped; a link added during the loop does
    // not hear this event.
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) == FDataLinks.end()) continue;
    link->DataEvent(Event, Info);
  }
}

void TDataSource::DataEvent(TDataSet& /*Sender*/, TDataEvent Event, intptr_t Info) {
  // deUpdateState is handled even while inactive, since it is how the source becomes active.
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // Every other event is dropped while the source is inactive, which includes while it is
  // disabled.
  if (FState == dsInactive) return;
  NotifyLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      // For deFieldChange, Info carries the address of the field written, as
      // TDataSet::SetFieldData sends it.
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  FDataSource = nullptr;
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  FDataSource = Value;
  if (FDataSource != nullptr) FDataSource->AddDataLink(this);
  // Active and Editing are recomputed from the new source at once, so ActiveChanged may fire
  // inside SetDataSource.
  UpdateState();
}

void TDataLink::SourceGone() {
  // Called by the source's destructor after it has already dropped this link, so the link does not
  // call RemoveDataLink back.
  FDataSource = nullptr;
  UpdateState();
}

void TDataLink::UpdateState() {
  const TDataSetState state = FDataSource != nullptr ? FDataSource->State() : dsInactive;
  const bool active = state != dsInactive;
  const bool editing = active && (state == dsEdit || state == dsInsert);
  if (active != FActive) {
    FActive = active;
    // Editing is cleared before ActiveChanged runs, so the handler never sees an inactive link
    // that is still editing; no EditingChanged follows for that drop.
    if (!active) FEditing = false;
    ActiveChanged();
  }
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  switch (Event) {
    case deUpdateState:
      UpdateState();
      break;
    case deFieldChange:
    case deRecordChange:
      // The shown dataset sends deRecordChange with Info 0, so RecordChanged then gets nullptr.
      RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(static_cast<int32_t>(Info));
      break;
    case deLayoutChange:
    case deFieldListChange:
      LayoutChanged();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deUpdateRecord:
      UpdateData();
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  // A new list of names runs the activation path again, so OnMasterChange or OnMasterDisable may
  // fire.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      // FieldByName raises for an unknown name; the list is then emptied so Fields never holds a
      // partial set, and the error passes on to the caller.
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  // No detail handler fires while the detail is closed or being destroyed.
  if (FDetail == nullptr || !FDetail->Active() || FDetail->ComponentState().Contains(csDestroying)) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (FDetail == nullptr || !FDetail->Active() || FFields.empty()) return;
  // While the master edits a search key, its record is no real position, so the detail is left
  // alone.
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey) return;
  // A write to a field outside Fields leaves the detail alone; nullptr, a change of the whole
  // record, always reaches it.
  if (Field != nullptr && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

void TMasterDataLink::CheckBrowseMode() {
  // The detail's pending edit is posted or cancelled before the master moves.
  if (FDetail != nullptr && FDetail->Active()) FDetail->CheckBrowseMode();
}
