// TDataSet: the abstract dataset of the dataset model. A subclass (the engine's table and query
// components, a test dataset over an array) supplies the records through the hooks below; the
// base keeps the state, a window of record buffers with the active record, the fields, the
// field definitions, bookmarks, calculated fields and data events.
//
// States and transitions
//   dsInactive  closed                              --Open--> dsBrowse (a failed Open stays)
//   dsBrowse    open, reading                       --Close--> dsInactive
//   dsEdit, dsInsert  a record being changed (see Editing); Post, Cancel, Delete --> dsBrowse
//   dsSetKey    the subclass's key buffer is written: SetKey / EditKey from dsBrowse; Post
//               (keep the key) or Cancel (the key as it was) --> dsBrowse. A subclass may also
//               enter it as a temporary state.
//   dsCalcFields, dsFilter, dsNewValue, dsInternalCalc
//               temporary: SetTempState enters one from any open state and RestoreState goes
//               back to the state it came from (dsCalcFields while OnCalcFields runs, dsFilter
//               while OnFilterRecord runs or a subclass searches).
//   Close from any state goes to dsInactive. No other transition exists.
//
// Editing. Each operation, in state -> new state, steps in order (events fire only when set):
//   Insert   dsBrowse -> dsInsert: CheckBrowseMode (posts or cancels a pending change first);
//            BeforeInsert; BeforeScroll; the cursor is put on the active record; a buffer is
//            opened in the window at the active position (when the window is full its last
//            record leaves, kept aside until the insert ends); InternalInsert; InitRecord
//            (InternalInitRecord, calculated fields cleared, bookmark flag bfInserted); state
//            dsInsert (deUpdateState); OnNewRecord (DoOnNewRecord); Modified false;
//            deDataSetChange; AfterInsert; AfterScroll.
//            A failure from the buffer on (OnNewRecord raising included) undoes the insert:
//            InternalCancel, the new buffer leaves the window (the record kept aside comes
//            back), state dsBrowse, the window is re-read around the record that was active;
//            then the error passes on. No half-inserted record stays.
//   Append   as Insert, but the window is re-read from the end (InternalLast) and the new
//            record comes after the last one, with bookmark flag bfEOF.
//   Edit     dsEdit/dsInsert: nothing. Else CheckBrowseMode; then, empty: Insert; else
//            dsBrowse -> dsEdit: BeforeEdit; the cursor is put on the active record;
//            InternalEdit (OnEditError, below); state dsEdit; Modified false; deRecordChange;
//            AfterEdit.
//   Post     dsEdit/dsInsert -> dsBrowse: deUpdateRecord; deCheckBrowseMode; BeforePost;
//            InternalPost (OnPostError); state dsBrowse; the window is re-read around the
//            subclass's cursor (which InternalPost leaves on the posted record); AfterPost.
//            dsSetKey -> dsBrowse: InternalEndKey(true); deDataSetChange. Other open states:
//            nothing.
//   Cancel   dsEdit/dsInsert -> dsBrowse: deCheckBrowseMode; BeforeCancel; InternalCancel; an
//            inserted record leaves the window; state dsBrowse; the window is re-read from the
//            subclass around the active record (an edited record is restored; with no record
//            left, around the cursor: after a dropped append, the last record); AfterCancel. dsSetKey -> dsBrowse:
//            InternalEndKey(false); deDataSetChange. Other open states: nothing.
//   Delete   dsInsert: Cancel. Empty: EDatabaseError "Cannot perform this operation on an
//            empty dataset". dsBrowse/dsEdit -> dsBrowse: deCheckBrowseMode; BeforeDelete;
//            BeforeScroll; InternalDelete (OnDeleteError; it leaves the cursor where the next
//            record is to be read); state dsBrowse; the window is re-read; AfterDelete;
//            AfterScroll.
//   CheckBrowseMode  (before every move and every editing operation) deCheckBrowseMode; in
//            dsEdit/dsInsert: deUpdateRecord, then Post when Modified, else Cancel; in
//            dsSetKey: Post.
//   Each operation on a closed dataset raises "Cannot perform this operation on a closed
//   dataset". An event that raises stops the operation where it stands (a Before event:
//   nothing changed). Modified turns true when a field is written in dsEdit, dsInsert or
//   dsSetKey.
// Error events: OnEditError, OnPostError and OnDeleteError hear every Exception (EAbort
// excepted) raised by InternalEdit / InternalPost / InternalDelete, with the action daFail
// preset: daFail raises the error on, daAbort raises EAbort instead, daRetry runs the hook
// again (the cursor put back on the active record first, unless inserting). A failed Edit
// leaves dsBrowse; a failed Post leaves dsEdit/dsInsert with the record buffer (the typed
// values) as it was, so that Post can run again or Cancel restore it; a failed Delete leaves
// the state and the window as they were.
//
// Key state: SetKey / EditKey (CheckBrowseMode first) call InternalSetKey(Clear) (the
// subclass makes its key buffer current, cleared or as it was, and keeps a copy for Cancel);
// while dsSetKey, fields read and write GetStateBuffer(dsSetKey). Without a key buffer
// (GetStateBuffer answers nullptr) SetKey raises EDatabaseError "Dataset has no key buffer".
// Filter state: FilterRecord(Buffer) runs OnFilterRecord with Accept true in dsFilter on
// Buffer (the subclass calls it for each record it is about to show while Filtered); an
// exception from the handler goes to the exception reporter (below) and no further, Accept
// keeping the value it had. A subclass's own search enters dsFilter with its buffer from
// GetStateBuffer(dsFilter). Filtered, Filter (text; evaluated by the subclass, not here),
// FilterOptions and OnFilterRecord: setting one on an open dataset runs CheckBrowseMode and,
// when the filter applies (Filtered, or Filtered just changed), goes to the first record.
// Calculation and new-value states: dsCalcFields reads and writes the buffer being
// calculated; dsNewValue and dsInternalCalc the subclass's GetStateBuffer; field writes in
// dsCalcFields, dsFilter and dsNewValue send no deFieldChange and leave Modified alone.
// Searching: Locate, Lookup and FindRecord (FindFirst, FindNext, FindPrior, FindLast) are
// the subclass's; the base finds nothing (false, null). CreateBlobStream likewise.
// Exceptions that nobody up the call chain can take (a filter handler's, a data source's
// during a free) go to InternalHandleException, which hands them to the process's reporter
// (SetDataSetExceptionReporter; the application shows a message box there) exactly once;
// with no reporter the message goes to standard error. EAbort is silent.
//
// Opening (Open, or SetActive(true)); on a dataset already open nothing happens:
//   BeforeOpen; OpenCursor(false) -> InternalOpen (the subclass: it marks the field definitions
//   stale and updates them, which runs InternalInitFieldDefs; creates the default fields when
//   there are none (CreateFields) and binds the fields (BindFields(true))); the base then
//   makes its record buffers, enters dsBrowse and fetches from the first record
//   (InternalFirst, then GetRecord(gmNext) until the window is full or the end); then tells
//   the listeners (deUpdateState, so that a link sees the first record); AfterOpen;
//   AfterScroll when not empty.
//   An open that fails anywhere from OpenCursor on leaves the dataset dsInactive with nothing
//   allocated: the buffers are freed, CloseCursor runs (InternalClose must cope with a
//   half-done InternalOpen), default fields are freed, fields unbound; the error passes on.
//   BeforeOpen raising leaves it closed and untouched.
// Closing (Close, SetActive(false)); on a closed dataset nothing happens:
//   BeforeClose; the state goes to dsInactive; CloseCursor -> InternalClose (the subclass:
//   unbinds the fields (BindFields(false)) and frees default fields (DestroyFields)); the
//   buffers are freed; AfterClose. CloseCursor must not raise; when it does, the dataset is
//   closed all the same and the error passes on.
//
// Record buffers: BufferCount buffers (1 unless SetBufferCount asked for more) form a window
// of consecutive records, plus one scratch buffer for fetching. The window holds
// WindowCount() <= BufferCount() records, in order, one of them active (ActiveRecord()).
// Each buffer has GetRecordBufferSize() bytes, owned by the base, zero-filled when made; the subclass lays out its record data, bookmark and calculated-fields
// area in it and moves bytes with memcpy. Fetching (GetRecord) fills the scratch buffer, which
// then takes its place in the window.
// Navigation: First, Last, Next, Prior, MoveBy move the active record through the window,
// fetching at its ends (GetRecord with gmNext / gmPrior, after InternalSetToRecord put the
// subclass's cursor on the window's last / first record when it stood elsewhere). Bof is true
// after First, or after a move backwards that hit the beginning; Eof likewise at the end; an
// empty dataset is Bof and Eof. Resync re-reads the window around the subclass's current
// position: with rmExact the current record must exist (else EDatabaseError "Record not
// found"); without it, the current, the next or the prior record is taken, and an empty window
// results when there is none; with rmCenter the record lands in the middle of the window,
// else at the active position.
// Bookmarks are byte strings (GetBookmarkData): GetBookmark is empty on an empty or closed
// dataset; GotoBookmark moves there (InternalGotoBookmark, then Resync exact and centred);
// BookmarkValid and CompareBookmarks are the subclass's.
// Fields and values: the fields read and write the active record buffer, which depends on the
// state (ActiveBuffer: dsBrowse the active window buffer, none when empty; dsEdit/dsInsert the
// active window buffer; dsCalcFields the buffer being calculated; dsFilter the record under
// test in FilterRecord, else GetStateBuffer; other states: the subclass's GetStateBuffer).
// Reading on a closed or empty dataset, or at Eof of an empty range (a detail whose master has
// no records for it, a filter that takes none), gives null, never the bytes of a stale buffer.
// Calculated fields: the calculated-fields area has CalcFieldsSize() bytes: per calculated
// field, at its Offset, one byte (non-zero: has a value) and then its DataSize bytes. After
// every successful fetch the subclass calls GetCalcFields(Buffer): the area is cleared
// (ClearCalcFields) and OnCalcFields runs in dsCalcFields on that buffer. With AutoCalcFields
// (the default) a change of a data field in dsEdit or dsInsert computes them again.
// Data events: DataEvent(event, info) reaches every listener. The base sends deUpdateState
// when the state changes (not for temporary states), deDataSetScroll after MoveBy,
// deDataSetChange after First, Last and Resync, and deFieldChange after a field was written
// (info: the field's address); record and property changes come from subclasses. While
// controls are disabled (DisableControls, nested) no event is sent, and the outermost
// EnableControls sends one deDataSetChange when any event was held back.
//
// Ownership: the dataset owns its buffers, fields, field definitions and calculated-fields
// bookkeeping; listeners are not owned (a listener removes itself before it goes).
// Destruction: a subclass's destructor closes the dataset (Destroying, then Close) while its
// hooks still exist; the base destructor frees what the base holds without calling hooks.
// Errors: operations that need an open dataset raise EDatabaseError "Cannot perform this
// operation on a closed dataset"; those that need a closed one "Cannot perform this operation
// on an open dataset"; SetFieldData outside the writing states (dsEdit, dsInsert and the
// temporary states) "Dataset not in edit or insert mode". Moving calls CheckBrowseMode first
// (see Editing). The source of every database
// error is the dataset.
// Threads: a dataset is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Component.h"
#include "platform/EnumSet.h"
#include "platform/db/Defs.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsInternalCalc,
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeItem>;
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
};

using TBookmark = std::string;
using TRecordBuffer = uint8_t*;

class TDataSet;
class TDataSource;
using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet& DataSet, const Exception& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

// Where exceptions go that no caller can take (see TDataSet): Sender is the component that met
// it. Set one for the process (empty: standard error); returns the one it replaces.
using TDataSetExceptionReporter = std::function<void(TComponent* Sender, const Exception& E)>;
TDataSetExceptionReporter SetDataSetExceptionReporter(TDataSetExceptionReporter Reporter);
// Hands the exception being handled (call inside a catch block) to the reporter, once; EAbort
// is dropped. Never raises.
void ReportCurrentException(TComponent* Sender) noexcept;

// Hears the data events of a dataset (data sources and links).
class TDataEventListener {
 public:
  virtual ~TDataEventListener() = default;
  virtual void DataEvent(TDataSet& Sender, TDataEvent Event, intptr_t Info) = 0;
};

class TDataSet : public TComponent, public TDefinitionsHost {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // Opening and closing (see above).
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FState != dsInactive; }
  virtual void SetActive(bool Value);
  TDataSetState State() const { return FState; }

  // Navigation (see above); each needs an open dataset.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to Distance records (negative: backwards); returns how many it moved.
  int32_t MoveBy(int32_t Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return Active() && FWindowCount == 0; }
  void Resync(TResyncMode Mode);

  // Editing (see Editing above).
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  void Cancel();
  void Delete();
  // Raises EDatabaseError "Dataset not in edit or insert mode" outside dsEdit, dsInsert and
  // dsSetKey; else sends deUpdateRecord (links write their pending values).
  void UpdateRecord();
  bool Modified() const { return FModified; }

  // The key state (see above).
  void SetKey();
  void EditKey();

  // Filtering (see above).
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);
  const std::string& Filter() const { return FFilterText; }
  void SetFilterText(const std::string& Value) { SetFilterData(Value, FFilterOptions); }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions Value) { SetFilterData(FFilterText, Value); }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value);

  // Searching, the subclass's (see above). KeyFields and ResultFields are ";"-separated field
  // names; KeyValues is one value, or an array of one value per key field.
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  virtual bool FindRecord(bool Restart, bool GoForward);
  // Whether the last FindRecord found a record.
  bool Found() const { return FFound; }

  // The source of the master this dataset follows (a detail's), or nullptr (the base).
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // The fields named in FieldNames (";"-separated, blanks around names ignored, empty names
  // skipped), in order; a missing name raises FieldByName's error.
  void GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const;

  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // < 0, 0 or > 0 as Bookmark1 stands before, on or after Bookmark2; an empty bookmark stands
  // after every other (two empty ones are equal).
  virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // The subclass's record number (1-based) of the active record, -1 when it has none; and its
  // record count (0 when closed).
  int32_t RecNo();
  void SetRecNo(int32_t Value);
  int32_t RecordCount();

  TFields& Fields() { return FFields; }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TField* FindField(std::string_view FieldName) const { return FFields.FindField(FieldName); }
  TField* FieldByName(std::string_view FieldName) const { return FFields.FieldByName(FieldName); }
  // True while the fields were made by CreateFields at open (and go at close).
  bool DefaultFields() const { return FDefaultFields; }

  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }

  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  void AddDataEventListener(TDataEventListener* Listener);
  void RemoveDataEventListener(TDataEventListener* Listener);

  int32_t BufferCount() const { return FBufferCount; }
  // Records the window holds; 1 or more. On an open dataset the window is re-read.
  void SetBufferCount(int32_t Value);
  int32_t WindowCount() const { return FWindowCount; }
  int32_t ActiveRecord() const { return FActiveRecord; }

  // The buffer the fields read and write in the current state (see above), or nullptr. The
  // browsing and editing states answer here; the others through StateActiveBuffer.
  TRecordBuffer ActiveBuffer() const {
    if (FState == dsBrowse || FState == dsEdit || FState == dsInsert)
      return FWindowCount > 0 ? WindowBuffer(FActiveRecord) : nullptr;
    return StateActiveBuffer();
  }

  // Field data in the record encoding (RecordEncoding.h): GetFieldData copies the value of
  // Field in the active buffer to Buffer (nullptr: only asks) and answers whether it has one;
  // SetFieldData writes Buffer (nullptr: null). The base handles calculated fields in the
  // calculated-fields area (through CalcFieldsArea) and leaves data fields to the subclass.
  virtual bool GetFieldData(const TField& Field, uint8_t* Buffer);
  virtual void SetFieldData(const TField& Field, const uint8_t* Buffer);
  // The value of a data field of the active buffer read where the record keeps it, for the
  // field's direct reads of integers and 8-bit texts: exactly what GetFieldData would give,
  // without the copy into the record encoding. Null: the field has no value (the rest is
  // unset). Integer: an integer field's value as its record encoding (RecordEncoding.h) holds
  // it, within the field type's width.
  // Text, Length: a text field's characters, as GetFieldData's copy read up to its zero byte
  // or its Size (valid until the record changes).
  struct TInPlaceValue {
    bool Null = false;
    int64_t Integer = 0;
    const char* Text = nullptr;
    size_t Length = 0;
  };
  // Fills Value and returns true when the dataset can read Field so; false: the caller reads
  // through GetFieldData (the base: always false). Raises what GetFieldData raises.
  virtual bool ReadInPlace(const TField& /*Field*/, TInPlaceValue& /*Value*/) { return false; }
  // A stream over the value of a BLOB field of the active record. The base raises
  // EDatabaseError "Field '%s' has no BLOB stream here".
  virtual std::unique_ptr<TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode);

  void CheckActive() const;
  void CheckInactive() const;
  // Before moving and editing: posts or cancels a pending change (see Editing).
  virtual void CheckBrowseMode();

  // Every event of the dataset. Raising from one stops the operation at that point.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // Checks the base's bookkeeping; raises EInvalidOperation naming the first broken rule.
  void CheckInvariants() const;

  // TDefinitionsHost: the field definitions come from InternalInitFieldDefs; the base has no
  // index definitions; a changed definition list changes nothing here.
  void InitFieldDefs() override { InternalInitFieldDefs(); }
  void UpdateIndexDefs() override {}
  void DefChanged(TDefCollection& /*Sender*/) override {}

 protected:
  // The hooks a subclass fills.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Puts the subclass's cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Fetches the record current, after or before the cursor's into Buffer and makes it the
  // cursor's; grBOF / grEOF when there is none (the cursor then stands before the first /
  // after the last record). With DoCheck a failure raises instead of giving grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual int32_t GetRecordBufferSize() const = 0;
  // Puts the cursor on the record held in Buffer.
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) const = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const = 0;
  virtual void InternalGotoBookmark(const TBookmark& Bookmark) = 0;
  // The value of a data field in Record (the active buffer), as GetFieldData; the base has
  // none. Writing one (nullptr: null); the base raises EDatabaseError "Field '%s' cannot be
  // modified".
  virtual bool GetDataFieldData(const TField& /*Field*/, TRecordBuffer /*Record*/, uint8_t* /*Buffer*/) {
    return false;
  }
  virtual void SetDataFieldData(const TField& Field, TRecordBuffer Record, const uint8_t* Buffer);
  // Record numbers and counts; the base answers -1 / none.
  virtual int32_t GetRecNo() { return -1; }
  virtual void SetRecNoHook(int32_t /*Value*/) {}
  virtual int32_t GetRecordCount() { return -1; }
  // Where the calculated-fields area of a buffer starts (CalcFieldsSize bytes); -1: none.
  virtual int32_t GetCalcFieldsOffset() const { return -1; }
  // The buffer of a temporary state that the base does not know (dsSetKey, dsFilter, ...).
  virtual TRecordBuffer GetStateBuffer(TDataSetState /*State*/) const { return nullptr; }

  // Editing hooks (see Editing). InternalInsert / InternalEdit: the record is about to be
  // inserted (the cursor stands on the record it goes before; none when the window was empty)
  // / edited (the cursor stands on it); the base does nothing. InternalPost stores the active
  // buffer (the bookmark flag tells bfInserted / bfEOF from an edited bfCurrent record) and
  // leaves the cursor on the stored record; InternalDelete deletes the active record and
  // leaves the cursor on the record after it (or the last one); the base raises
  // EDatabaseError "Cannot modify a read-only dataset" for both. InternalCancel drops what the
  // subclass held for the change; the base does nothing.
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete();
  // A new record: InitRecord runs InternalInitRecord (the base zero-fills the buffer), clears
  // the calculated fields and sets the bookmark flag bfInserted (SetBookmarkFlag; the base
  // keeps no flag).
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void InternalInitRecord(TRecordBuffer Buffer);
  virtual void SetBookmarkFlag(TRecordBuffer /*Buffer*/, TBookmarkFlag /*Value*/) {}
  // Fires OnNewRecord; a subclass sets its own defaults first (a detail its master's values).
  virtual void DoOnNewRecord();
  // The key buffer becomes current (cleared or not, a copy kept) / leaves (Keep false: the
  // copy comes back). The base: InternalSetKey raises unless GetStateBuffer(dsSetKey) gives a
  // buffer; InternalEndKey does nothing.
  virtual void InternalSetKey(bool Clear);
  virtual void InternalEndKey(bool /*Keep*/) {}
  void SetModified(bool Value) { FModified = Value; }
  void SetFound(bool Value) { FFound = Value; }
  // Sets the filter text and options together (see Filtering).
  virtual void SetFilterData(const std::string& Text, TFilterOptions Options);
  // Runs OnFilterRecord on Buffer in dsFilter (true when none is set); see Filter state.
  bool FilterRecord(TRecordBuffer Buffer);
  // The exception being handled goes to the reporter (see above). Call inside a catch block.
  virtual void InternalHandleException();
  // The values of the fields named in FieldNames in Buffer (one field: its value; several: an
  // array), read in dsCalcFields after the calculated fields of Buffer were computed.
  Variant FieldValuesIn(TRecordBuffer Buffer, std::string_view FieldNames);
  void DoBeforeScroll() { Fire(BeforeScroll, *this); }
  void DoAfterScroll() { Fire(AfterScroll, *this); }
  // The scratch buffer (the one fetches go to), for a subclass's search.
  TRecordBuffer TempBuffer() const { return WindowBuffer(FBufferCount); }

  // Steps of opening and closing that a subclass may extend (calling these).
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();

  // Helpers for InternalOpen and InternalClose.
  // Makes one field per field definition (the class of its type), when Fields is empty.
  void CreateFields();
  // Binding: data fields take the number of the field definition of their name (none:
  // EDatabaseError "Field '%s' not found"); calculated fields get their offsets and the
  // calculated-fields size is summed. Unbinding clears both.
  void BindFields(bool Binding);
  // Frees the fields that CreateFields made.
  void DestroyFields();

  // Calculated fields of Buffer: cleared, then computed (see above).
  void GetCalcFields(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer Buffer);

  void SetState(TDataSetState Value);
  // Enters a temporary state (see the table) and returns the one to restore.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  // The window no longer says where the cursor stands.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Puts the cursor on the active record when it stands elsewhere.
  void UpdateCursorPos();
  TRecordBuffer WindowBuffer(int32_t Index) const {
    return const_cast<uint8_t*>(FBuffers[static_cast<size_t>(Index)].data());
  }

 private:
  // ActiveBuffer for the states other than browsing and editing.
  TRecordBuffer StateActiveBuffer() const;
  friend class TField;
  // Raises unless the state lets fields be written (SetFieldData, BLOB writes); answers the
  // buffer the write goes to (ActiveBuffer, never nullptr), so a write looks it up once.
  TRecordBuffer CheckWritingState() const;
  // Runs Operation; an Exception (not EAbort) goes to ErrorEvent (see Error events).
  void RunWithErrorEvent(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent);
  void BeginInsertAppend(bool Append);
  // Opens a window buffer at Index for a new record and returns it.
  TRecordBuffer OpenWindowSlot(int32_t Index);
  // Takes the active record out of the window.
  void CloseActiveSlot();
  // Back in dsBrowse after a change: the window is re-read around the cursor.
  void ReturnToBrowse();
  void EnterKeyState(bool Clear);
  // dsSetKey -> dsBrowse, the key buffer kept (Post) or dropped (Cancel).
  void LeaveKeyState(bool Keep);
  void DoOpen();
  void DoClose();
  void AllocateBuffers();
  void FreeBuffers() noexcept;
  void ClearWindow();
  void SetCurrentRecord(int32_t Index);
  bool GetNextRecord();
  bool GetPriorRecord();
  void FillWindowForward();
  void FillWindowBackward();
  void NotifyListeners(TDataEvent Event, intptr_t Info);
  static void Fire(const TDataSetNotifyEvent& Event, TDataSet& DataSet);
  // The calculated-fields area of the active buffer for Field (its flag byte), or nullptr.
  uint8_t* CalcFieldsArea(const TField& Field) const;

  TDataSetState FState = dsInactive;
  std::vector<TDataSetState> FTempStates;  // states to go back to, innermost last
  TFields FFields;
  TFieldDefs FFieldDefs;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  int32_t FCalcFieldsSize = 0;
  TRecordBuffer FCalcBuffer = nullptr;  // the buffer dsCalcFields works on

  int32_t FBufferCount = 1;
  std::vector<std::vector<uint8_t>> FBuffers;  // FBufferCount window buffers + 1 scratch
  int32_t FWindowCount = 0;
  int32_t FActiveRecord = 0;
  int32_t FCurrentRecord = -1;  // the window buffer the cursor stands on; -1: unknown
  bool FBOF = false;
  bool FEOF = false;

  std::vector<uint8_t> FDisplaced;  // the record an insert pushed out of a full window
  bool FHasDisplaced = false;
  bool FModified = false;
  bool FFound = false;
  bool FFiltered = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  TRecordBuffer FFilterBuffer = nullptr;  // the record under test in FilterRecord

  int32_t FDisableCount = 0;
  bool FEventHeld = false;
  std::vector<TDataEventListener*> FListeners;
};
