// A dataset over an in-memory array of rows, for tests of the dataset model: it fills the
// hooks of TDataSet the way the table and query components do, logs each hook it runs, and can
// be told to fail in one of them.
//
// Record buffer layout (this dataset's own):
//   per column, in order: 1 byte (non-zero: has a value), then the value's record form
//   (RecordEncoding.h; BLOB columns: the flag only, their bytes stay in the array);
//   then the row index (int32) and the bookmark flag (1 byte);
//   then the calculated-fields area (CalcFieldsSize bytes).
// A bookmark is the 4 bytes of the row index. The cursor is a row index, -1 before the first
// row and Rows.size() after the last.
// Field writes (in a writing state) change the record buffer only; BLOB writes are held for
// the record being edited or inserted and reach the array when it is posted (a BLOB write
// outside dsEdit and dsInsert raises "Dataset not in edit or insert mode").
// Editing: Post stores the buffer's values into the array (an inserted record before the row
// that was active, an appended one at the end); Delete erases the row.
// Rows shown: with a master range (MasterLink active with one master field, MasterColumn
// naming a column here), the rows whose MasterColumn equals the master field's value (null
// equals nothing); while Filtered, those that OnFilterRecord accepts. RecNo and RecordCount
// count the rows of the range.
// Key buffer (dsSetKey), search buffer (dsFilter outside FilterRecord) and new-value buffer
// (dsNewValue, dsInternalCalc): record buffers of this dataset's own.
// Locate / Lookup compare the fields' texts (loCaseInsensitive: upper-cased; loPartialKey: a
// prefix); FindRecord applies OnFilterRecord even when not Filtered.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/Text1252.h"
#include "platform/db/DBError.h"
#include "platform/db/DataLinks.h"
#include "platform/db/DataSet.h"
#include "platform/db/RecordEncoding.h"

namespace test_support {

class TArrayDataSet : public TDataSet {
 public:
  struct TColumn {
    std::string Name;
    TFieldType DataType;
    int32_t Size = 0;
    bool Required = false;
  };

  TArrayDataSet(TComponent* AOwner, std::vector<TColumn> Columns) : TDataSet(AOwner), FColumns(std::move(Columns)) {
    MasterLink.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    MasterLink.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
  }
  ~TArrayDataSet() override {
    Destroying();
    try {
      Close();
    } catch (...) {
      // A destructor does not raise; a failing BeforeClose has nothing to stop here.
    }
  }

  std::vector<std::vector<Variant>> Rows;  // one Variant per column; null for null
  std::vector<std::string> Log;            // the hooks run, in order
  std::string FailIn;                      // the hook that raises EAbort when it runs
  std::string ErrorIn;                     // the hook that raises EDatabaseError "failed in <hook>"
  int32_t ErrorTimes = -1;                 // how often ErrorIn raises (-1: always)
  bool Logging = true;
  TMasterDataLink MasterLink{this};  // the master-detail link (SetDataSource, SetFieldNames)
  std::string MasterColumn;          // the column that follows the master field

  // A temporary state for the length of Body (dsNewValue, dsInternalCalc, dsSetKey, ...).
  template <typename F>
  void InTempState(TDataSetState State, F Body) {
    const TDataSetState saved = SetTempState(State);
    try {
      Body();
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
  }
  bool RangeActive() const { return FRange; }
  TDataSource* GetDataSource() const override { return MasterLink.DataSource(); }

  // Puts the dataset into a state directly (tests of field access that need no editing).
  void EnterState(TDataSetState State) { SetState(State); }
  // The events the components send themselves.
  void PropertyChanged() { DataEvent(dePropertyChange, 0); }
  void RecordChanged() { DataEvent(deRecordChange, 0); }
  // Puts the cursor on the active record, as the components do before a resync.
  void PositionCursorOnActive() { UpdateCursorPos(); }
  int32_t Cursor() const { return FCursor; }
  int32_t BufferSize() const { return GetRecordBufferSize(); }

  bool BookmarkValid(const TBookmark& Bookmark) override {
    int32_t row = -1;
    return RowOf(Bookmark, row) && row >= 0 && row < RowCount();
  }
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override {
    int32_t a = 0, b = 0;
    if (!RowOf(Bookmark1, a) || !RowOf(Bookmark2, b)) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  std::unique_ptr<TStream> CreateBlobStream(const TField& Field, TBlobStreamMode Mode) override {
    Hook("CreateBlobStream");
    const bool changing = State() == dsEdit || State() == dsInsert;
    if (Mode != bmRead && !changing) DatabaseError("Dataset not in edit or insert mode", this);
    const int32_t row = ActiveRow();
    const auto column = static_cast<size_t>(Field.FieldNo() - 1);
    if (changing) {
      auto pending = FPendingBlobs.find(column);
      if (pending == FPendingBlobs.end()) {
        const bool stored = State() == dsEdit && row >= 0 && row < RowCount();
        const Variant value = stored ? Rows[static_cast<size_t>(row)][column] : Variant::Null();
        pending = FPendingBlobs.emplace(column, value).first;
      }
      return std::make_unique<TCellStream>(*this, Field, pending->second, Mode);
    }
    if (row < 0 || row >= RowCount()) throw EInvalidOperation("No record");
    return std::make_unique<TCellStream>(*this, Field, Rows[static_cast<size_t>(row)][column], Mode);
  }

  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override {
    Hook("Locate");
    CheckBrowseMode();
    DoBeforeScroll();
    const int32_t row = LocateRow(KeyFields, KeyValues, Options);
    if (row < 0) return false;
    FCursor = row;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override {
    Hook("Lookup");
    const int32_t row = LocateRow(KeyFields, KeyValues, {});
    if (row < 0) return Variant::Null();
    FillBuffer(FSearchBuffer.data(), row);
    return FieldValuesIn(FSearchBuffer.data(), ResultFields);
  }
  bool FindRecord(bool Restart, bool GoForward) override {
    Hook("FindRecord");
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    if (Restart) FCursor = GoForward ? -1 : RowCount();
    FSearching = true;
    TGetResult result = grError;
    try {
      result = GetRecord(TempBuffer(), GoForward ? gmNext : gmPrior, false);
    } catch (...) {
      FSearching = false;
      throw;
    }
    FSearching = false;
    if (result != grOK) return false;
    Resync({rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
    return true;
  }

 protected:
  void InternalOpen() override {
    Hook("InternalOpen");
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    Hook("CreateFields");
    CreateFields();
    Hook("BindFields");
    BindFields(true);
    FOffsets.clear();
    int32_t offset = 0;
    for (const TColumn& c : FColumns) {
      FOffsets.push_back(offset);
      offset += 1 + NativeDataSize(c.DataType, c.Size);
    }
    FBookmarkOffset = offset;
    FCursor = -1;
    for (auto* buffer : {&FCandidate, &FSearchBuffer, &FKeyBuffer, &FKeySaved, &FNewValueBuffer})
      buffer->assign(static_cast<size_t>(GetRecordBufferSize()), 0);
    FRange = false;
    if (MasterLink.Active() && !MasterLink.Fields().empty()) SetRangeFromMaster();
    FOpen = true;
  }
  void InternalClose() override {
    Hook("InternalClose");
    BindFields(false);
    DestroyFields();
    FPendingBlobs.clear();
    FOpen = false;
  }
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override {
    Hook("InternalInitFieldDefs");
    FieldDefs().Clear();
    for (const TColumn& c : FColumns) FieldDefs().Add(c.Name, c.DataType, c.Size, c.Required);
  }
  void OpenCursor(bool InfoQuery) override {
    Hook("OpenCursor");
    TDataSet::OpenCursor(InfoQuery);
  }
  void CloseCursor() override {
    Hook("CloseCursor");
    TDataSet::CloseCursor();
  }
  void InternalFirst() override {
    Hook("InternalFirst");
    FCursor = -1;
  }
  void InternalLast() override {
    Hook("InternalLast");
    FCursor = RowCount();
  }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) override {
    Hook(GetMode == gmNext ? "GetRecord next" : GetMode == gmPrior ? "GetRecord prior" : "GetRecord current");
    if (GetMode == gmNext) {
      do {
        if (FCursor >= RowCount() - 1) {
          FCursor = RowCount();
          return grEOF;
        }
        ++FCursor;
      } while (!Shown(FCursor));
    } else if (GetMode == gmPrior) {
      FCursor = std::min(FCursor, RowCount());  // rows may have gone from under the cursor
      do {
        if (FCursor <= 0) {
          FCursor = -1;
          return grBOF;
        }
        --FCursor;
      } while (!Shown(FCursor));
    } else if (FCursor < 0 || FCursor >= RowCount() || !Shown(FCursor)) {
      return FCursor < 0 ? grBOF : grEOF;
    }
    FillBuffer(Buffer, FCursor);
    GetCalcFields(Buffer);
    return grOK;
  }
  int32_t GetRecordBufferSize() const override { return FBookmarkOffset + 5 + CalcFieldsSize(); }
  void InternalSetToRecord(TRecordBuffer Buffer) override {
    Hook("InternalSetToRecord");
    FCursor = RowIn(Buffer);
  }
  void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) const override {
    Data.assign(reinterpret_cast<const char*>(Buffer + FBookmarkOffset), 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override {
    return static_cast<TBookmarkFlag>(Buffer[FBookmarkOffset + 4]);
  }
  void InternalGotoBookmark(const TBookmark& Bookmark) override {
    Hook("InternalGotoBookmark");
    int32_t row = 0;
    if (!RowOf(Bookmark, row)) throw EInvalidOperation("Not a bookmark of this dataset");
    FCursor = row;
  }
  int32_t GetRecNo() override {
    const int32_t row = ActiveRow();
    int32_t number = 0;
    for (int32_t i = 0; i <= row && i < RowCount(); ++i)
      if (InRange(i)) ++number;
    return number;
  }
  void SetRecNoHook(int32_t Value) override {
    int32_t number = 0;
    for (int32_t i = 0; i < RowCount(); ++i) {
      if (InRange(i) && ++number == Value) {
        FCursor = i;
        return;
      }
    }
    throw EInvalidOperation("Record number out of range");
  }
  int32_t GetRecordCount() override {
    int32_t count = 0;
    for (int32_t i = 0; i < RowCount(); ++i)
      if (InRange(i)) ++count;
    return count;
  }
  TRecordBuffer GetStateBuffer(TDataSetState State) const override {
    std::vector<uint8_t>* buffer = nullptr;
    switch (State) {
      case dsSetKey:
        buffer = &FKeyBuffer;
        break;
      case dsFilter:
        buffer = &FSearchBuffer;
        break;
      case dsNewValue:
      case dsInternalCalc:
        buffer = &FNewValueBuffer;
        break;
      default:
        break;
    }
    return buffer != nullptr && !buffer->empty() ? buffer->data() : nullptr;
  }

  // Editing.
  void InternalInsert() override {
    Hook("InternalInsert");
    FInsertRow = std::clamp(FCursor, 0, RowCount());
    FPendingBlobs.clear();
  }
  void InternalEdit() override {
    Hook("InternalEdit");
    FPendingBlobs.clear();
  }
  void InternalPost() override {
    Hook("InternalPost");
    TRecordBuffer record = ActiveBuffer();
    const auto flag = static_cast<TBookmarkFlag>(record[FBookmarkOffset + 4]);
    std::vector<Variant> values(FColumns.size());
    for (size_t i = 0; i < FColumns.size(); ++i) {
      const TColumn& c = FColumns[i];
      const size_t offset = static_cast<size_t>(FOffsets[i]);
      if (IsBlobFieldType(c.DataType)) {
        auto pending = FPendingBlobs.find(i);
        if (pending != FPendingBlobs.end()) {
          values[i] = pending->second;
        } else if (flag == bfCurrent) {
          values[i] = Rows[static_cast<size_t>(RowIn(record))][i];
        }
        if (record[offset] == 0) values[i] = Variant::Null();
        continue;
      }
      values[i] = record[offset] != 0 ? NativeToVariant(c.DataType, c.Size, record + offset + 1) : Variant::Null();
      if (c.Required && values[i].IsNull()) DatabaseErrorFmt("Field '%s' must have a value", {c.Name}, this);
    }
    int32_t row = 0;
    if (flag == bfCurrent) {
      row = RowIn(record);
      Rows[static_cast<size_t>(row)] = std::move(values);
    } else {
      row = flag == bfEOF ? RowCount() : std::min(FInsertRow, RowCount());
      Rows.insert(Rows.begin() + row, std::move(values));
    }
    FPendingBlobs.clear();
    FCursor = row;
  }
  void InternalCancel() override {
    Hook("InternalCancel");
    FPendingBlobs.clear();
  }
  void InternalDelete() override {
    Hook("InternalDelete");
    const int32_t row = ActiveRow();
    Rows.erase(Rows.begin() + row);
    FPendingBlobs.clear();
    FCursor = row;  // the next row now stands there
  }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
    Buffer[FBookmarkOffset + 4] = static_cast<uint8_t>(Value);
  }
  void DoOnNewRecord() override {
    // A detail's new record takes the master's value.
    if (FRange && !MasterColumn.empty()) FieldByName(MasterColumn)->SetValue(FRangeValue);
    TDataSet::DoOnNewRecord();
  }
  void InternalSetKey(bool Clear) override {
    Hook("InternalSetKey");
    FKeySaved = FKeyBuffer;
    if (Clear) std::fill(FKeyBuffer.begin(), FKeyBuffer.end(), 0);
  }
  void InternalEndKey(bool Keep) override {
    Hook(Keep ? "InternalEndKey keep" : "InternalEndKey restore");
    if (!Keep) FKeyBuffer = FKeySaved;
  }
  int32_t GetCalcFieldsOffset() const override { return FBookmarkOffset + 5; }
  bool GetDataFieldData(const TField& Field, TRecordBuffer Record, uint8_t* Buffer) override {
    const size_t offset = static_cast<size_t>(FOffsets[static_cast<size_t>(Field.FieldNo() - 1)]);
    if (Record[offset] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, Record + offset + 1, static_cast<size_t>(Field.DataSize()));
    return true;
  }
  void SetDataFieldData(const TField& Field, TRecordBuffer Record, const uint8_t* Buffer) override {
    const size_t offset = static_cast<size_t>(FOffsets[static_cast<size_t>(Field.FieldNo() - 1)]);
    if (Field.IsBlob() && Buffer == nullptr && (State() == dsEdit || State() == dsInsert))
      FPendingBlobs[static_cast<size_t>(Field.FieldNo() - 1)] = Variant::Null();  // posted with the record
    Record[offset] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(Record + offset + 1, Buffer, static_cast<size_t>(Field.DataSize()));
  }

 private:
  // A stream over one BLOB cell of the array.
  class TCellStream : public TMemoryStream {
   public:
    TCellStream(TArrayDataSet& Owner, const TField& Field, Variant& Cell, TBlobStreamMode Mode)
        : FOwner(Owner), FField(Field), FCell(Cell), FMode(Mode) {
      if (!Cell.IsNull()) {
        const std::string bytes = Cell.AsString();
        if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        SetPosition(0);
      }
    }
    ~TCellStream() override {
      if (FMode == bmRead) return;
      FCell = Variant(std::string(static_cast<const char*>(Memory()), static_cast<size_t>(GetSize())));
      // The record buffer's flag follows the array.
      TRecordBuffer record = FOwner.ActiveBuffer();
      if (record != nullptr) record[static_cast<size_t>(FOwner.FOffsets[static_cast<size_t>(FField.FieldNo() - 1)])] = 1;
    }

   private:
    TArrayDataSet& FOwner;
    const TField& FField;
    Variant& FCell;
    TBlobStreamMode FMode;
  };

  void Hook(const std::string& Name) {
    if (Logging) Log.push_back(Name);
    if (Name == FailIn) throw EAbort("failed in " + Name);
    if (Name == ErrorIn && ErrorTimes != 0) {
      if (ErrorTimes > 0) --ErrorTimes;
      DatabaseError("failed in " + Name, this);
    }
  }
  int32_t RowCount() const { return static_cast<int32_t>(Rows.size()); }
  int32_t RowIn(TRecordBuffer Buffer) const {
    int32_t row = 0;
    std::memcpy(&row, Buffer + FBookmarkOffset, 4);
    return row;
  }
  int32_t ActiveRow() const {
    TRecordBuffer record = ActiveBuffer();
    return record != nullptr ? RowIn(record) : -1;
  }
  bool InRange(int32_t Row) const {
    if (!FRange) return true;
    if (FRangeValue.IsNull() || FRangeValue.IsEmpty()) return false;
    const Variant& value = Rows[static_cast<size_t>(Row)][static_cast<size_t>(FRangeColumn)];
    return !value.IsNull() && !value.IsEmpty() && value.AsString() == FRangeValue.AsString();
  }
  bool Shown(int32_t Row) {
    if (!InRange(Row)) return false;
    if (!Filtered() && !FSearching) return true;
    FillBuffer(FCandidate.data(), Row);
    return FilterRecord(FCandidate.data());
  }
  void SetRangeFromMaster() {
    FRangeColumn = -1;
    for (size_t i = 0; i < FColumns.size(); ++i)
      if (AnsiUpperCase(FColumns[i].Name) == AnsiUpperCase(MasterColumn)) FRangeColumn = static_cast<int32_t>(i);
    if (FRangeColumn < 0) throw EInvalidOperation("No master column");
    FRangeValue = MasterLink.Fields()[0]->Value();
    FRange = true;
  }
  void MasterChanged() {
    Hook("MasterChanged");
    CheckBrowseMode();
    SetRangeFromMaster();
    First();
  }
  void MasterDisabled() {
    Hook("MasterDisabled");
    FRange = false;
    First();
  }
  int32_t LocateRow(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    auto text = [&Options](const Variant& v) {
      const std::string s = v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
      return Options.Contains(loCaseInsensitive) ? AnsiUpperCase(s) : s;
    };
    for (int32_t row = 0; row < RowCount(); ++row) {
      if (!InRange(row)) continue;
      FillBuffer(FSearchBuffer.data(), row);
      bool match = true;
      InTempState(dsFilter, [&] {
        for (size_t i = 0; i < fields.size() && match; ++i) {
          const Variant key = fields.size() == 1 ? KeyValues : KeyValues.GetElement(static_cast<int32_t>(i));
          const std::string want = text(key);
          const std::string have = text(fields[i]->Value());
          match = Options.Contains(loPartialKey) ? have.compare(0, want.size(), want) == 0 : have == want;
        }
      });
      if (match) return row;
    }
    return -1;
  }
  static bool RowOf(const TBookmark& Bookmark, int32_t& Row) {
    if (Bookmark.size() != 4) return false;
    std::memcpy(&Row, Bookmark.data(), 4);
    return true;
  }
  void FillBuffer(TRecordBuffer Buffer, int32_t Row) {
    std::memset(Buffer, 0, static_cast<size_t>(GetRecordBufferSize()));
    const std::vector<Variant>& values = Rows[static_cast<size_t>(Row)];
    for (size_t i = 0; i < FColumns.size(); ++i) {
      const Variant& v = i < values.size() ? values[i] : Variant();
      if (v.IsNull() || v.IsEmpty()) continue;
      Buffer[FOffsets[i]] = 1;
      if (!IsBlobFieldType(FColumns[i].DataType))
        VariantToNative(FColumns[i].DataType, FColumns[i].Size, v, Buffer + FOffsets[i] + 1);
    }
    std::memcpy(Buffer + FBookmarkOffset, &Row, 4);
    Buffer[FBookmarkOffset + 4] = bfCurrent;
  }

  std::vector<TColumn> FColumns;
  std::vector<int32_t> FOffsets;
  int32_t FBookmarkOffset = 0;
  int32_t FCursor = -1;
  bool FOpen = false;
  int32_t FInsertRow = 0;
  std::map<size_t, Variant> FPendingBlobs;  // BLOB values of the record being changed
  bool FRange = false;
  int32_t FRangeColumn = -1;
  Variant FRangeValue;
  bool FSearching = false;
  std::vector<uint8_t> FCandidate;  // the row under test in the filter
  mutable std::vector<uint8_t> FSearchBuffer, FKeyBuffer, FNewValueBuffer;
  std::vector<uint8_t> FKeySaved;
};

}  // namespace test_support
