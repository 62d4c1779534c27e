// TVLMAOResultTable: the table dataset through which a relational operator creates, fills and
// serves its result table (a "TEMPORARY_TABLE_*" table in TEMP, or the target of SELECT ...
// INTO), and through which a test leaf reads a stored table. It is a TVLMDataSet over one
// engine cursor on TableName, with the few table operations the operators need: definitions
// to create from, creation and deletion, the current index, an exact key search and a
// projection.
//
// Names: DatabaseName / SessionName / InMemory as the dataset's; SetTemporary(true) makes the
// table one of "TEMP". A temporary table is dropped by the engine when its last cursor closes,
// so a result table lives exactly as long as this object keeps it open.
//
// States: Closed --CreateTable--> Closed (table made, Created true) --Open--> Open (the cursor
// on TableName, with IndexName current) --ApplyProjection--> Open (the shown fields are the
// projection's) --Close--> Closed. A closed temporary table is gone. A sorted fill (below) runs
// between Open and the first read: TakeOrderForSortedFill before CreateTable, then
// BeginSortedFill, AppendRecord for every row, EndSortedFill.
// While the object has touched its database (TableExists, CreateTable, Open) it holds the
// dataset's table-operation flag, so the database component (and with it the engine session
// the cursor needs) stays connected until the destructor.
//
// Key search (GotoKey): an exact search on the current index, made through a probe cursor of
// its own on the same table, so that the dataset's window and position stay where they are; a
// null key value finds a null (the index order puts nulls together).
//
// The table component (TVLMTable, engine/access) answers to the same names for the operations
// the operators use here; this object stands where the operators need definition operations
// and a projection on the component.
//
// Ownership: the object owns its cursor (a kept cursor after a projection too), the probe
// cursor and its buffers, the definition lists and a sorted fill's kept order and records. Not
// its database (its session's).
// Failures: the dataset's and the cursor's (EVLMException); GotoKey without a current index
// 10325 "Cannot find index %s"; SetKeyFieldValue outside 0 .. field count - 1: 10306 "Invalid
// field number - FieldNo = %d, FieldCount = %d". The destructor never throws.
// Threads: one thread at a time, as every dataset.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "platform/RecycledBlocks.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMVariant.h"

class TVLMLocalCursor;
class TVLMTemporaryTableData;

// The most bytes of records a sorted fill (TVLMAOResultTable, below) keeps in memory before it
// falls back to the result's index; 0: no result is filled sorted. 32 MiB unless set (tests
// set it to compare the paths). Read by every thread's fills.
std::atomic<size_t>& VLMSortedFillMemoryLimit();

class TVLMAOResultTable : public TVLMDataSet {
 public:
  TVLMAOResultTable();
  ~TVLMAOResultTable() override;
  // Made and freed at every execution of a statement: freed blocks are kept for the next
  // (TRecycledBlocks).
  static void* operator new(std::size_t Size) {
    return TRecycledBlocks<TVLMAOResultTable, 8>::Take(Size);
  }
  static void operator delete(void* Block, std::size_t Size) noexcept {
    TRecycledBlocks<TVLMAOResultTable, 8>::Give(Block, Size);
  }

  // ---- Names -----------------------------------------------------------------------------
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Name);
  bool Temporary() const { return FTemporary; }
  // True: DatabaseName "TEMP", not in memory. False: only the flag.
  void SetTemporary(bool Value);
  // Whether a table of that name exists in the database.
  bool TableExists(const std::string& Name);
  bool GetTableExists() { return TableExists(FTableName); }

  // ---- Definitions of CreateTable ----------------------------------------------------------
  // Empties both lists.
  void ClearDefinitions();
  TVLMFieldDef& AddFieldDef(const std::string& Name, TVLMAdvancedFieldType Type, int32_t Size);
  TVLMFieldDef* FindFieldDef(const std::string& Name) const;
  // An index over the ";"-separated fields; descending and case-insensitive fields likewise.
  void AddIndexDef(const std::string& Name, const std::string& Fields,
                   const std::string& DescFields, const std::string& CaseInsFields);
  int32_t IndexDefCount() const { return FNewIndexes.GetCount(); }
  const TVLMIndexDefs& NewIndexDefs() const { return FNewIndexes; }
  const TVLMFieldDefs& NewFieldDefs() const { return FNewFields; }

  // ---- Table operations --------------------------------------------------------------------
  // Creates TableName from the definitions (an existing in-memory or temporary table of that
  // name is replaced). Created() is then true. A temporary table's field definitions then
  // carry the object numbers the engine gave the table's fields (nothing else of them changes).
  void CreateTable();
  bool Created() const { return FCreated; }
  // Closes and drops the table (a temporary one is dropped by the close). Nothing when it does
  // not exist.
  void DeleteTable();
  // The index definitions of the open table (else of CreateTable).
  int32_t IndexCount();
  std::string IndexNameAt(int32_t Index);
  const std::string& IndexName() const { return FIndexName; }
  // Makes the index current (empty: natural order); an open table goes to its first record.
  void SetIndexName(const std::string& Name);

  // ---- Key search --------------------------------------------------------------------------
  // Starts a new key: every key field null.
  void SetKey();
  // Key value of field FieldNo (the shown field numbers, 0-based).
  void SetKeyFieldValue(const TVLMVariant& Value, int32_t FieldNo);
  // Whether a record with the key exists in the current index.
  bool GotoKey();

  // ---- Bulk fill ---------------------------------------------------------------------------
  // An open, empty TEMP table whose indexes nobody reads until the fill is complete (no key
  // search, no index made current) may build them once at the end instead of with every
  // record (TVLMTemporaryTableData::DeferIndexes); whether it will. Other tables answer false.
  bool DeferIndexes();
  // Builds the deferred indexes (nothing when none were deferred). Failure: the engine's; the
  // table must then be dropped.
  void BuildDeferredIndexes();

  // ---- Direct append -----------------------------------------------------------------------
  // Whether AppendRecord may write this table's records: open in browse state on a TEMP table,
  // no projection, no BLOB field, no key search, and none of the insert, post or scroll events
  // of the dataset assigned (nobody could tell the direct write from Insert / Post).
  bool CanAppendDirect();
  // Appends one record holding Values[0 .. FieldCount() - 1], the fields in order: the record
  // the dataset's Insert, SetFieldValue per field and Post would store, with the same checks
  // and failures (a text longer than its field raises the dataset's too-long error before
  // anything is stored; a failed store raises its "Error inserting record: " error), written
  // through the cursor alone: the dataset's window, state and current record do not move, so
  // that its rows are read from First on once the appends are done.
  // Requires: CanAppendDirect() held when the appends began and nothing else moved the table
  // since. A value may be converted in place to its field's type, as SetFieldValue converts
  // it; a borrowed buffer (a lent TVLMVariant) is never written.
  void AppendRecord(TVLMVariant* Values) { AppendRecord(Values, nullptr); }
  // A field given to AppendRecord otherwise than in Values: either a field of a dataset's
  // record (not text) as it stands there: Record, the field's definition and its null flag's
  // number in Record; or (Record nil) a value someone else keeps, Value, never changed here.
  // Neither (Record and Value nil): the field's value is in Values. TightText: *Value, where it
  // is an 8-bit text, is known to have its first zero byte last (its length DataSize - 1), so
  // that storing it need not look for the zero.
  struct TAppendBytes {
    const uint8_t* Record = nullptr;
    const TVLMFieldDef* Field = nullptr;
    int32_t TableFieldNo = -1;
    const TVLMVariant* Value = nullptr;
    bool TightText = false;
  };
  // AppendRecord, field i taken from Bytes[i] where Bytes is given and Bytes[i].Record or
  // Bytes[i].Value is set (Values[i] then not read before it is overwritten): the record
  // AppendRecord would make of the value a lent read of that field gives (NULL, or its bytes
  // under its own type), or of a lent copy of *Value.
  void AppendRecord(TVLMVariant* Values, const TAppendBytes* Bytes);
  // Record copies planned for the appends of one fill that takes most fields from the records
  // of a few datasets: field FieldNo comes to AppendRecord(Values, Bytes, Records) below as
  // the field Source of the record Records[Slot] (SourceNullNo: its null flag's number there),
  // as TAppendBytes{Records[Slot], &Source, SourceNullNo} would give it. Where those bytes are
  // stored as they stand (the field not text, Source of its type and at least as wide) the
  // field is copied between places found once; otherwise it is made as that TAppendBytes
  // makes it. The plan lasts until ForgetRecordCopies (a plan for a new cursor keeps it);
  // Source stays valid meanwhile.
  void PlanRecordCopy(int32_t FieldNo, const TVLMFieldDef& Source, int32_t SourceNullNo,
                      size_t Slot);
  void ForgetRecordCopies();
  // AppendRecord(Values, Bytes), each planned field taken from its record in Records (a record
  // for every planned slot) instead of from Bytes or Values. Records nil: the plan unused.
  void AppendRecord(TVLMVariant* Values, const TAppendBytes* Bytes, const uint8_t* const* Records);
  // Up to Count more records equal to the one the last AppendRecord stored, stored as Count
  // more AppendRecord calls with the same values would store them one after another, under
  // few holds of the table's lock (TVLMTemporaryTableData::AppendRecords); the number stored.
  // 0, nothing stored, where the table does not take them so (an index, a constraint or a
  // BLOB field, not a TEMP table, a sorted fill, or no record appended since the plan was
  // made): the caller appends the rest one by one. Requires: the last AppendRecord stored its
  // record (no failure since) and nothing else moved the table since.
  // Failure: the store's "Error inserting record: " error; the records before the failing one
  // stay stored (the caller drops the table).
  int64_t AppendLastAgain(int64_t Count);

  // ---- Sorted fill -------------------------------------------------------------------------
  // A TEMP result ordered only by columns stored as integers (signed or unsigned, 1 to 8 bytes),
  // dates or times may stand without its index: its records are kept in memory as they are
  // appended and go into the table in the order's key order at the end, equal keys in the order
  // of their appends (where the index's sorted build puts them), so that the table itself holds
  // the rows in order and they are read without an index between. The keys are the index's own
  // (TVLMBTreeKeyRef) and ordered as it orders them: nulls first, a descending column reversed.
  //
  // TakeOrderForSortedFill, before CreateTable: when the definitions hold exactly one index,
  // neither unique nor primary, each column of which names a field of such a type, and no BLOB
  // field, that index definition leaves the definitions and is kept here; answers whether it
  // was. Nothing when VLMSortedFillMemoryLimit() is 0.
  // BeginSortedFill, on the open, empty table before its first AppendRecord, with a kept
  // order: starts keeping records and answers true; where it cannot (CanAppendDirect does not
  // hold, or a key part is not one it orders) it gives the table the kept index (as CreateTable
  // would have) and answers false. Without a kept order: false, nothing done.
  // While records are kept, AppendRecord checks and builds each record as always and keeps it;
  // when the kept records would pass VLMSortedFillMemoryLimit() bytes, the table takes the kept
  // index, deferred (DeferIndexes), the kept records are stored in the order of their appends
  // and every later one at once.
  // EndSortedFill stores the kept records in key order and answers true (SortedWithoutIndex:
  // the table has no index, its natural order is the order); after a fall-back it builds the
  // deferred index and answers false (the table has the index; the caller makes it current).
  // Failures: the stores' as AppendRecord's; the table must then be dropped.
  bool TakeOrderForSortedFill();
  bool BeginSortedFill();
  bool EndSortedFill();
  bool SortedWithoutIndex() const { return FSortedWithoutIndex; }

  // ---- Rows --------------------------------------------------------------------------------
  int64_t RecordCount64();
  // The shown columns as the last open took them (the engine definitions: a result read only
  // through its cursor opens with no field definitions). FieldName raises outside the list.
  int32_t FieldCount() const { return VLMFieldDefs().GetCount(); }
  std::string FieldName(int32_t FieldNo);

  // The shown fields become the source fields in list order under the result names; the
  // table reopens on its first record. Nothing when both lists already equal the fields.
  void ApplyProjection(const std::vector<std::string>& SourceNames,
                       const std::vector<std::string>& ResultNames);

  // Whether an open makes the default fields (true, as any dataset does) or leaves Fields() and
  // FieldDefs() empty (false), for a result whose every reader goes through its cursor (the
  // statement's query dataset, which shares the cursor and has fields of its own). Before Open.
  void SetMakesFields(bool Value) { FMakesFields = Value; }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override;
  bool MakesDefaultFields() const override { return FMakesFields; }
  TRecordBuffer GetStateBuffer(TDataSetState State) const override;

 private:
  void Attach();
  // The TEMP table data behind the open cursor, or nil.
  TVLMTemporaryTableData* TemporaryTableData() const;
  void FreeProbe() noexcept;
  void OpenProbe();

  std::string FTableName;
  std::string FIndexName;
  bool FTemporary = false;
  bool FCreated = false;
  bool FAttached = false;
  bool FMakesFields = true;
  TVLMFieldDefs FNewFields;
  TVLMIndexDefs FNewIndexes;
  std::unique_ptr<TVLMCursor> FKeptCursor;  // the cursor behind a projection
  std::unique_ptr<TVLMLocalCursor> FProbe;
  // AppendRecord's plan, made for the cursor it was made on: each shown field's definitions
  // and table field number, found once instead of with every value.
  struct TAppendField {
    const TVLMFieldDef* Shown = nullptr;
    const TVLMFieldDef* Stored = nullptr;
    int32_t TableFieldNo = 0;
    size_t NullByte = 0;      // the null flag's byte in the record (TableFieldNo / 8)
    uint8_t NullBit = 1;      // and its bit there
    bool Text = false;        // stored as text
    bool CheckText = false;   // shown as text: CheckTextFits may refuse a value
    bool NarrowText = false;  // an 8-bit text field of a usable layout, written in place
  };
  void PlanAppend();
  std::vector<TAppendField> FAppendPlan;
  // The planned record copies (PlanRecordCopy) by field, Source nil where none; and, made with
  // the append plan, the fields copied as they stand and every other field, in order.
  struct TCopyRequest {
    const TVLMFieldDef* Source = nullptr;
    int32_t SourceNullNo = -1;
    size_t Slot = 0;
  };
  struct TRecordCopy {
    size_t Slot = 0;
    size_t SourceNullByte = 0;
    size_t NullByte = 0;
    int32_t SourceOffset = 0;
    int32_t Offset = 0;
    int32_t Size = 0;
    uint8_t SourceNullBit = 1;
    uint8_t NullBit = 1;
  };
  // Planned copies that follow one another in both records (the same record, each field's
  // bytes right after the last one's in both, their null flags in one byte in both) copied as
  // one: Whole covers them all, its null bits every member's; a row with any of them NULL takes
  // the members FRecordCopies[First .. First + Count - 1] one by one.
  struct TCopyRun {
    TRecordCopy Whole;
    size_t First = 0;
    size_t Count = 1;
  };
  std::vector<TCopyRequest> FCopyRequests;
  std::vector<TRecordCopy> FRecordCopies;
  std::vector<TCopyRun> FCopyRuns;
  std::vector<size_t> FOtherFields;
  void PlanCopies();
  // One field into Record as AppendRecord stores it: from Bytes where it gives a record or a
  // value, else from Value.
  void StoreField(uint8_t* Record, const TAppendField& Field, TVLMVariant& Value,
                  const TAppendBytes* Bytes, const TVLMFieldDefs& Defs);
  // StoreField of a kept value (Given.Value, no record) that is stored as it is: NULL, of the
  // stored type and width but no text, or a tight 8-bit text of the stored type that the shown
  // field takes; false, nothing stored, for any other (StoreField then stores it).
  static bool StoreKeptAsItIs(uint8_t* Record, const TAppendField& Field,
                              const TAppendBytes& Given);
  const TVLMCursor* FAppendCursor = nullptr;
  std::vector<uint8_t> FAppendBuffer;    // the record AppendRecord builds, when not kept
  std::vector<uint8_t> FAppendTemplate;  // the record as InitRecord leaves it
  // Stores Record (the append's record) through the cursor's post.
  void PostAppended(uint8_t* Record);
  // The kept records stored in Order at once (TVLMTemporaryTableData::AppendRecords): the
  // records and failures PostAppended would give each in turn. False, nothing stored, where
  // the table does not take them so (the caller posts them one by one).
  bool AppendKeptInOrder(const std::vector<uint32_t>& Order);
  // The sorted fill's fall-back: the kept index given to the table, deferred, and the kept
  // records stored in the order of their appends.
  void StopKeepingRecords();
  void AddKeptIndex();
  std::unique_ptr<TVLMIndexDef> FSortOrder;  // the index a sorted fill stands in for
  bool FKeepingRecords = false;
  bool FSortFellBack = false;
  bool FSortedWithoutIndex = false;
  // The kept records, whole, one after another: a buffer that grows by doubling through
  // realloc (a large block moves without its bytes being copied where the allocator can),
  // and takes each record with one copy, no per-record bookkeeping of a vector's insert.
  class TKeptRecords {
   public:
    uint8_t* data() const { return FBytes.get(); }
    size_t size() const { return FSize; }
    // Room for Size more bytes at the end, which become the last Size bytes; their place.
    // Failure: std::bad_alloc, nothing changed.
    uint8_t* Extend(size_t Size) {
      if (Size > FCapacity - FSize) Grow(Size);
      uint8_t* place = FBytes.get() + FSize;
      FSize += Size;
      return place;
    }
    // Only ever made shorter (a record taken back); the bytes stay.
    void Shorten(size_t Size) { FSize = std::min(FSize, Size); }
    // Empty, the memory given back.
    void Release() noexcept {
      FBytes.reset();
      FSize = 0;
      FCapacity = 0;
    }

   private:
    struct TFree {
      void operator()(uint8_t* Bytes) const noexcept;
    };
    void Grow(size_t Size);
    std::unique_ptr<uint8_t, TFree> FBytes;
    size_t FSize = 0;
    size_t FCapacity = 0;
  };
  TKeptRecords FKeptRecords;
  uint8_t* FProbeRecord = nullptr;
  uint8_t* FProbeKey = nullptr;
};
