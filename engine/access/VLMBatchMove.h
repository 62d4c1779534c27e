// TVLMBatchMove: moves the records of a source dataset into a destination table in one of five
// modes, in batches of CommitCount records per transaction.
//
// Modes (TVLMBatchMode):
//   batAppend        every source record is inserted into Destination;
//   batUpdate        the Destination record whose active-index key equals the source's mapped
//                    values is changed; source records without a match are skipped;
//   batAppendUpdate  as batUpdate, but a source record without a match is inserted;
//   batCopy          Destination's table is created from Source's definitions (the mappings,
//                    when given, choose and rename the fields), then the move runs as
//                    batAppend;
//   batDelete        the Destination record matching the mapped source values (a Locate over
//                    the mapped fields) is deleted.
//
// Mappings: one line per field, "dest=source" (a line without "=" names the same field on both
// sides; the source side is cut after 255 characters). Field values of append and update move
// BY POSITION (source field i into destination field i, for the fields both sides have),
// whatever the mappings say: callers rely on it. The mappings choose only the key fields of an
// update, the locate fields of a delete and the definitions of a copy. Without mappings field i
// maps to field i for the fields both sides have. A non-null large integer moves as int64; a
// null one clears the destination field (an update does not keep the old value). Only the mapped entries take part in a key or
// a locate; a mapping line may name each side's field once or more, and any number of lines is
// accepted.
//
// Side tables (each only when its name is set; made in Destination's database, in memory when
// Destination is, created and opened exclusively for Execute and left behind under their names
// afterwards): ProblemTableName (Source's definitions) takes the source records whose values
// the destination could not hold; KeyViolTableName (Source's) those whose post or delete was
// refused; ChangedTableName (Destination's) the destination records as they were before an
// update or a delete. ProblemCount, KeyViolCount and ChangedCount count those records whether or
// not the table is named; MovedCount counts the records appended, updated or deleted.
//
// Transactions: with UseTransactions (default) a transaction of Destination's database is open
// while records move; it is committed each CommitCount processed records (without flushing the
// file's buffers) and at the end (with flushing). The engine allows transactions on database
// files only: a MEMORY or TEMP destination raises 10831 before any record moves, and the caller
// turns UseTransactions off for them. Any error while records move cancels the pending insert
// or edit of Destination, rolls the open transaction back (records of committed batches stay)
// and passes on; Destination is left in browse mode. Abort from OnProgress rolls back the open batch and ends the move normally.
//
// Progress: OnProgress(this, processed / records to process (a fraction from 0 to 1), the
// mode's tbopBatch... operation, Abort) after each record.
//
// Execute leaves Source and Destination open or closed as it found them (an open Source back on
// its record, an open Destination on its first record), with their controls enabled again.
//
// Errors before any record moves (nothing is written; the class library's database error unless
// a code is named): "Invalid batch move parameters" (Source or Destination missing or the same
// component), "Invalid batch move commit count" (UseTransactions with CommitCount below 1),
// "Invalid batch move - destination table should have active index for this mode" (batUpdate,
// batAppendUpdate), "Field '%s' not found" (a mapping names a field a side does not have);
// 10831 (transactions on MEMORY / TEMP); errors opening or creating the tables. While moving:
// "Batch move aborted due to problem with fields trimming in destination table" (with
// AbortOnProblem), "Batch move aborted due to key violation in destination table. Error
// message: " and the refusal's message (with AbortOnKeyViol), and the fields' own conversion
// errors (a source value of a type the destination field cannot take).
//
// Ownership: Source, Destination and OnProgress are not owned; each link is cleared when that
// component is freed. Mappings is owned. Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "platform/Component.h"
#include "platform/StringList.h"

class TField;

enum TVLMBatchMode : uint8_t { batAppend, batUpdate, batAppendUpdate, batCopy, batDelete };

class TVLMBatchMove : public TComponent {
 public:
  explicit TVLMBatchMove(TComponent* AOwner);
  ~TVLMBatchMove() override;

  // Runs the move (see the header comment).
  void Execute();

  TVLMTable* Destination() const { return FDestination; }
  void SetDestination(TVLMTable* Value);
  TVLMDataSet* Source() const { return FSource; }
  void SetSource(TVLMDataSet* Value);
  TVLMBatchMode Mode() const { return FMode; }
  void SetMode(TVLMBatchMode Value) { FMode = Value; }
  bool AbortOnKeyViol() const { return FAbortOnKeyViol; }
  void SetAbortOnKeyViol(bool Value) { FAbortOnKeyViol = Value; }
  bool AbortOnProblem() const { return FAbortOnProblem; }
  void SetAbortOnProblem(bool Value) { FAbortOnProblem = Value; }
  bool UseTransactions() const { return FUseTransactions; }
  void SetUseTransactions(bool Value) { FUseTransactions = Value; }
  int64_t CommitCount() const { return FCommitCount; }
  void SetCommitCount(int64_t Value) { FCommitCount = Value; }
  // Most records to process; 0 or less: all.
  int64_t RecordCount() const { return FRecordCount; }
  void SetRecordCount(int64_t Value) { FRecordCount = Value; }
  TStringList& Mappings() { return FMappings; }
  // Copies the lines of Value.
  void SetMappings(const TStringList& Value) { FMappings.Assign(Value); }
  const std::string& KeyViolTableName() const { return FKeyViolTableName; }
  void SetKeyViolTableName(const std::string& Value) { FKeyViolTableName = Value; }
  const std::string& ProblemTableName() const { return FProblemTableName; }
  void SetProblemTableName(const std::string& Value) { FProblemTableName = Value; }
  const std::string& ChangedTableName() const { return FChangedTableName; }
  void SetChangedTableName(const std::string& Value) { FChangedTableName = Value; }

  // The counters of the last Execute.
  int64_t MovedCount() const { return FMovedCount; }
  int64_t KeyViolCount() const { return FKeyViolCount; }
  int64_t ProblemCount() const { return FProblemCount; }
  int64_t ChangedCount() const { return FChangedCount; }

  TVLMTableProgress OnProgress;

  // How a step of the copy by position moves a value between the engine records (see
  // TCopyStep).
  enum class TEngineCopy : uint8_t { None, Text, Bytes, Bounded };

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  // One mapped field pair.
  struct TFieldPair {
    TField* SourceField;
    TField* DestField;
  };
  // One position of the copy by position. Raw: both are data fields of one type and size with a
  // record form, so the value moves as those bytes (the source's value exactly) and reads back
  // equal when the destination's bytes equal them.
  // Engine: the value moves between the two engine records directly, null flag and bytes, as
  // the field-by-field way would leave it, where that way's conversion to the record form and
  // back gives the engine's bytes again:
  //   Bytes, Text  a raw step whose engine fields have one storage type and size: integers
  //                whose record form holds every value of their storage, the kinds the dataset
  //                copies as bytes, narrow texts;
  //   Text         also two narrow text fields of one type and storage type of two sizes;
  //   Bounded      dates and times of day inside the values their conversion gives back; two
  //                integer fields (not auto-increment) whose record forms hold every value of
  //                their storages, inside the destination's storage.
  // An empty text that is not null, a text longer than the destination holds and a Bounded
  // value outside its bounds take the field-by-field way (the engine stores an empty text as
  // null, a problem then; a longer text is cut, a problem; a date, time or integer outside
  // raises or changes there). Used only while the destination has no calculated fields (a
  // field change would compute them).
  struct TCopyStep {
    const TField* SourceField;
    TField* DestField;
    bool Raw;
    TEngineCopy Engine = TEngineCopy::None;
    int32_t SourceNo = 0;      // table field numbers (null flags) in each cursor's records
    int32_t DestNo = 0;
    int32_t SourceOffset = 0;  // the field's bytes in each engine record
    int32_t DestOffset = 0;
    int32_t Size = 0;           // the source engine field's bytes (MemoryDataSize)
    int32_t TextLimit = 0;      // Text: most characters the field-by-field way reads
    int32_t DestTextLimit = 0;  // Text: most characters the destination holds
    // Bounded: an integer of Size bytes (Signed or not) that moves into DestSize bytes when it
    // lies within Low..High.
    bool Signed = false;
    int32_t DestSize = 0;
    int64_t Low = 0;
    int64_t High = 0;
  };

  void CreateDestinationTable(const std::vector<std::pair<std::string, std::string>>& Lines);
  std::unique_ptr<TVLMTable> MakeSideTable(const std::string& Name, const TVLMAdvFieldDefs& Defs);
  void BuildFieldMap(const std::vector<std::pair<std::string, std::string>>& Lines);
  void BuildCopySteps();
  // The key plan of an update and the field list of a delete's locate, once per move.
  void BuildKeyPlan();
  void CopyRecords();
  void AppendRecord();
  void UpdateRecord();
  void DeleteRecord();
  // Source's fields into Destination's by position; false at the first value Destination
  // could not hold.
  bool CopyFields();
  // An engine step from the source's record into the destination's; false for an empty text
  // that is not null, a text longer than the destination holds or a Bounded value outside its
  // bounds (the field-by-field way decides them).
  static bool CopyEngineField(const TCopyStep& Step, const uint8_t* From, uint8_t* To);
  // Moves Destination's pending record: problems and post errors as the flags say.
  void FinishRecord(bool FieldsOk);
  void KeyViolation(const std::string& Message);
  void WriteSideRecord(TVLMTable* Table, int64_t& Counter, TDataSet& From);
  bool Finished(int64_t Processed) const;

  TVLMTable* FDestination = nullptr;
  TVLMDataSet* FSource = nullptr;
  TVLMBatchMode FMode = batAppend;
  bool FAbortOnKeyViol = true;
  bool FAbortOnProblem = true;
  bool FUseTransactions = true;
  int64_t FCommitCount = 1000;
  int64_t FRecordCount = 0;
  int64_t FMovedCount = 0;
  int64_t FKeyViolCount = 0;
  int64_t FProblemCount = 0;
  int64_t FChangedCount = 0;
  TStringList FMappings;
  std::string FKeyViolTableName;
  std::string FProblemTableName;
  std::string FChangedTableName;

  // Alive only during Execute.
  std::unique_ptr<TVLMTable> FProblemTable;
  std::unique_ptr<TVLMTable> FKeyViolTable;
  std::unique_ptr<TVLMTable> FChangedTable;
  std::vector<TFieldPair> FFieldMap;
  std::vector<TCopyStep> FCopySteps;
  // Per column of Destination's active index with a mapped field: the column and the source
  // field whose value it takes (an update's key).
  std::vector<std::pair<int32_t, const TField*>> FKeyPlan;
  // The mapped destination field names, ";"-separated (a delete's locate).
  std::string FLocateFields;
  // The record forms of a raw step: the source's value and the destination's read back.
  std::vector<uint8_t> FSourceBytes;
  std::vector<uint8_t> FDestBytes;
};
