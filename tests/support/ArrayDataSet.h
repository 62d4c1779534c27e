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
// Field writes (in a writing state) change the record buffer only; a BLOB write goes to the
// array at once.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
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

  TArrayDataSet(TComponent* AOwner, std::vector<TColumn> Columns) : TDataSet(AOwner), FColumns(std::move(Columns)) {}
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
  bool Logging = true;

  // Editing is not part of the base: tests put the dataset into a writing state directly.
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
    const int32_t row = ActiveRow();
    if (row < 0) throw EInvalidOperation("No record");
    Variant& cell = Rows[static_cast<size_t>(row)][static_cast<size_t>(Field.FieldNo() - 1)];
    return std::make_unique<TCellStream>(*this, Field, cell, Mode);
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
    FOpen = true;
  }
  void InternalClose() override {
    Hook("InternalClose");
    BindFields(false);
    DestroyFields();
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
      if (FCursor >= RowCount() - 1) {
        FCursor = RowCount();
        return grEOF;
      }
      ++FCursor;
    } else if (GetMode == gmPrior) {
      FCursor = std::min(FCursor, RowCount());  // rows may have gone from under the cursor
      if (FCursor <= 0) {
        FCursor = -1;
        return grBOF;
      }
      --FCursor;
    } else if (FCursor < 0 || FCursor >= RowCount()) {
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
  int32_t GetRecNo() override { return ActiveRow() + 1; }
  void SetRecNoHook(int32_t Value) override {
    if (Value < 1 || Value > RowCount()) throw EInvalidOperation("Record number out of range");
    FCursor = Value - 1;
  }
  int32_t GetRecordCount() override { return RowCount(); }
  int32_t GetCalcFieldsOffset() const override { return FBookmarkOffset + 5; }
  bool GetDataFieldData(const TField& Field, TRecordBuffer Record, uint8_t* Buffer) override {
    const size_t offset = static_cast<size_t>(FOffsets[static_cast<size_t>(Field.FieldNo() - 1)]);
    if (Record[offset] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, Record + offset + 1, static_cast<size_t>(Field.DataSize()));
    return true;
  }
  void SetDataFieldData(const TField& Field, TRecordBuffer Record, const uint8_t* Buffer) override {
    const size_t offset = static_cast<size_t>(FOffsets[static_cast<size_t>(Field.FieldNo() - 1)]);
    if (Field.IsBlob()) {  // null-ness of a BLOB goes to the array, like its bytes
      const int32_t row = ActiveRow();
      if (row >= 0 && Buffer == nullptr) Rows[static_cast<size_t>(row)][static_cast<size_t>(Field.FieldNo() - 1)] = Variant::Null();
    }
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
};

}  // namespace test_support
