// Data sources and links: how one object follows the records of a dataset.
//
// TDataSource is a component between one dataset and any number of data links. It hears the
// dataset's data events (as its TDataEventListener) and passes them on to its links.
//   DataSet: the dataset it serves (not owned; nullptr: none). SetDataSet moves it to another
//     one (or none) and updates State.
//   Enabled (default true): a disabled source tells its links nothing and its State is
//     dsInactive.
//   State: the dataset's state while enabled, else dsInactive. A change of State (the
//     dataset's deUpdateState, SetDataSet, SetEnabled) tells each link (deUpdateState) and
//     then fires OnStateChange.
//   Other events reach the links only while State is not dsInactive, in this order: every link
//     hears the event, then OnDataChange fires (deFieldChange: with the field; deRecordChange,
//     deDataSetChange, deDataSetScroll, deLayoutChange: with nullptr), or OnUpdateData for
//     deUpdateRecord.
// TDataLink is one follower: it joins a source with SetDataSource (nullptr: none) and hears:
//   ActiveChanged          Active turned (the source is enabled and its dataset open)
//   EditingChanged         Editing turned (State dsEdit or dsInsert while active)
//   RecordChanged(Field)   a field was written (Field) or the record changed (nullptr)
//   DataSetChanged         the records changed (default: RecordChanged(nullptr))
//   DataSetScrolled(n)     the active record moved (default: DataSetChanged)
//   LayoutChanged          the fields changed (default: DataSetChanged)
//   CheckBrowseMode        the dataset is about to post, cancel or move
//   UpdateData             the dataset posts: write pending values
//   Active and Editing are the link's own view, updated before ActiveChanged / EditingChanged.
// TDetailDataLink is a link that serves a dataset of its own (DetailDataSet).
// TMasterDataLink(Detail) serves the detail dataset Detail: FieldNames lists the master's
//   fields (";"-separated), Fields holds them while active (FieldByName's error when a name
//   is missing, raised from ActiveChanged). OnMasterChange fires when the link turns active
//   with fields, and when the master's record changes (a scroll, a post, a resync, a write of
//   one of Fields) while the detail is open, the source not in dsSetKey and Fields not empty;
//   OnMasterDisable fires when the link turns inactive (or has no fields) while the detail is
//   open. CheckBrowseMode of the master runs the detail's CheckBrowseMode when it is open.
//
// Ownership and lifetimes: nothing here owns another. Whichever of dataset, source and link
// goes first, the others forget it: a source and its dataset are linked by FreeNotification
// (the dataset gone, the source serves none and goes inactive); a source leaving tells each
// link (which goes inactive) and forgets it; a link leaving leaves its source. The detail of a
// TMasterDataLink must outlive the link (it normally owns it). Exceptions raised by links or
// handlers while something is freed go to the dataset model's exception reporter
// (ReportCurrentException); otherwise they pass to the caller.
// Threads: the thread that uses the dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/db/DataSet.h"

class TDataLink;

class TDataSource : public TComponent, private TDataEventListener {
 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TDataSetState State() const { return FState; }
  int32_t DataLinkCount() const { return static_cast<int32_t>(FDataLinks.size()); }
  // Whether DataSet is this source's dataset or, going up from it through each dataset's
  // master source (TDataSet::GetDataSource), one of their datasets: a dataset that would take
  // this source as its master source then forms a cycle.
  bool IsLinkedTo(const TDataSet* DataSet) const;

  std::function<void(TDataSource& Sender, TField* Field)> OnDataChange;
  std::function<void(TDataSource& Sender)> OnStateChange;
  std::function<void(TDataSource& Sender)> OnUpdateData;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataLink;
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  void DataEvent(TDataSet& Sender, TDataEvent Event, intptr_t Info) override;
  void NotifyLinks(TDataEvent Event, intptr_t Info);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  // The source's dataset, or nullptr.
  TDataSet* DataSet() const { return FDataSource != nullptr ? FDataSource->DataSet() : nullptr; }
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void RecordChanged(TField* /*Field*/) {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t /*Distance*/) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void CheckBrowseMode() {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent Event, intptr_t Info);
  // Brings Active and Editing up to the source's state, telling the changes.
  void UpdateState();
  // The source goes: forget it.
  void SourceGone();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
};

class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* Detail) : FDetail(Detail) {}

  TDataSet* DetailDataSet() const override { return FDetail; }
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void(TMasterDataLink& Sender)> OnMasterChange;
  std::function<void(TMasterDataLink& Sender)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void LayoutChanged() override { ActiveChanged(); }
  void CheckBrowseMode() override;

 private:
  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};
