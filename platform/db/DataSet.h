// TDataSet: the abstract dataset of the dataset model. A subclass (the engine's table and query
// components, a test dataset over an array) supplies the records through the hooks below; the
// base keeps the state, a window of record buffers with the active record, the fields, the
// field definitions, bookmarks, calculated fields and data events.
//
// States and transitions
//   dsInactive  closed                              --Open--> dsBrowse (a failed Open stays)
//   dsBrowse    open, reading                       --Close--> dsInactive
//   dsEdit, dsInsert  a record being changed        set by the editing operations of a
//                                                   subclass (SetState); --Close--> dsInactive
//   dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsInternalCalc
//               temporary: SetTempState enters one from any open state and RestoreState goes
//               back to the state it came from (dsCalcFields while OnCalcFields runs).
//   Close from any state goes to dsInactive. No other transition exists.
//
// Opening (Open, or SetActive(true)); on a dataset already open nothing happens:
//   BeforeOpen; OpenCursor(false) -> InternalOpen (the subclass: it marks the field definitions
//   stale and updates them, which runs InternalInitFieldDefs; creates the default fields when
//   there are none (CreateFields) and binds the fields (BindFields(true))); the base then
//   makes its record buffers, enters dsBrowse and fetches from the first record
//   (InternalFirst, then GetRecord(gmNext) until the window is full or the end); AfterOpen;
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
// active window buffer; dsCalcFields the buffer being calculated; other states: the
// subclass's GetStateBuffer). Reading on a closed or empty dataset, or at Eof of an empty
// range, gives null, never a stale buffer.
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
// temporary states) "Dataset not in edit or insert mode". Moving calls CheckBrowseMode first,
// which a subclass with editing overrides (to post or cancel). The source of every database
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
using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;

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

  // The buffer the fields read and write in the current state (see above), or nullptr.
  TRecordBuffer ActiveBuffer() const;

  // Field data in the record encoding (RecordEncoding.h): GetFieldData copies the value of
  // Field in the active buffer to Buffer (nullptr: only asks) and answers whether it has one;
  // SetFieldData writes Buffer (nullptr: null). The base handles calculated fields in the
  // calculated-fields area (through CalcFieldsArea) and leaves data fields to the subclass.
  virtual bool GetFieldData(const TField& Field, uint8_t* Buffer);
  virtual void SetFieldData(const TField& Field, const uint8_t* Buffer);
  // A stream over the value of a BLOB field of the active record. The base raises
  // EDatabaseError "Field '%s' has no BLOB stream here".
  virtual std::unique_ptr<TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode);

  void CheckActive() const;
  void CheckInactive() const;
  // Before moving: a subclass with editing posts or cancels here; the base checks Active.
  virtual void CheckBrowseMode();

  // Every event of the dataset. Raising from one stops the operation at that point.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields;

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
  TRecordBuffer WindowBuffer(int32_t Index) const;

 private:
  friend class TField;
  // Raises unless the state lets fields be written (SetFieldData, BLOB writes).
  void CheckWritingState() const;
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

  int32_t FDisableCount = 0;
  bool FEventHeld = false;
  std::vector<TDataEventListener*> FListeners;
};
