// The field manager of a table: the table's field definitions, their stream, and the default
// and auto-increment values of a new record buffer.
//
// Ownership: the manager owns its field definitions; the table data object and the sequence
// manager are not owned and outlive it (the table data object owns all three managers).
// Threads: not thread-safe on its own; it runs under its table data object's lock.
#pragma once

#include <cstdint>

#include "engine/core/VLMTableDefs.h"
#include "platform/Classes.h"

class TVLMBaseSequenceManager;
class TVLMSessionSequenceValues;
class TVLMTableData;

// The format version the field manager reads and writes.
inline constexpr double kVLMFieldManagerFormatVersion = 4.2;
// The largest record of loaded field definitions: what leaves room in the int32 range for the
// cursor's bookmark behind the fields.
inline constexpr int64_t kVLMMaxRecordBufferSize = 0x7FFFFFFF - 1024;
// Codes.
inline constexpr int32_t kVLMCodeLoadedRecordTooLarge = 11963;  // loaded fields: record size

class TVLMBaseFieldManager {
 public:
  // Empty definitions. TableData and SequenceManager may be nil (then no auto-increment value
  // can be drawn: 10258 when one is needed).
  TVLMBaseFieldManager(TVLMTableData* TableData, TVLMBaseSequenceManager* SequenceManager);
  virtual ~TVLMBaseFieldManager() = default;
  TVLMBaseFieldManager(const TVLMBaseFieldManager&) = delete;
  TVLMBaseFieldManager& operator=(const TVLMBaseFieldManager&) = delete;

  // Set the definitions' format version to the manager's, then let them load / save themselves
  // (VLMMetadataFormat.h). Loading recalculates the field offsets; a record of the loaded
  // fields larger than kVLMMaxRecordBufferSize raises 11963 (ErrorLDamagedData, "record size").
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);

  // Fills a new record buffer: returns at once when the fields have neither default values nor
  // auto-increment fields. Otherwise, for each field of the layout's NewRecordFields in order
  // (the others have neither; see TVLMFieldDefs::RecalcFieldOffsets):
  //   a. a non-null default value is stored at the field's MemoryOffset by the field-data rules:
  //      converted to the field's storage type, a string cut to the field's characters and
  //      ended by its terminator (one zero byte, two for wide strings), any other value limited
  //      to the field's MemoryDataSize bytes with the rest zero; the null flag is cleared;
  //   b. with ApplyAutoinc, an auto-increment field receives the low-order MemoryDataSize bytes
  //      (little-endian) of the sequence manager's GetNextVal(Session, the field's sequence), and
  //      its null flag is cleared; the value replaces a default of the same field, and drawing
  //      it advances the sequence and sets the session's last value even when the record is not
  //      written afterwards.
  // Nothing is written past the field's own bytes.
  // Requires: RecordBuffer holds the table's record buffer size (the definitions' layout).
  // Failure: 30041 (the field name) before anything is written, when a BLOB field has a
  // default value (a BLOB value cannot lie in the buffer itself); 30051/30052 when a default
  // cannot be converted to its field's type; 10258 for an auto-increment field without a
  // sequence manager; GetNextVal's errors (30010, 30009). Fields already filled stay filled.
  void ApplyDefaultValuesToRecordBuffer(TVLMSessionSequenceValues* Session, uint8_t* RecordBuffer,
                                        bool ApplyAutoinc);

  TVLMTableData* TableData() const { return FTableData; }
  TVLMBaseSequenceManager* SequenceManager() const { return FSequenceManager; }
  void SetSequenceManager(TVLMBaseSequenceManager* SequenceManager) {
    FSequenceManager = SequenceManager;
  }

  TVLMFieldDefs FieldDefs;
  double FormatVersion = kVLMFieldManagerFormatVersion;

 private:
  TVLMTableData* FTableData;
  TVLMBaseSequenceManager* FSequenceManager;
};

// Stores a non-null Value into field FieldNo of Buffer by the field-data rules above (converted
// to the field's storage type, strings cut with their terminator, never past MemoryDataSize)
// and clears the field's null flag; a value that converts to null changes nothing. Failure:
// 30041 for a BLOB field; 30051/30052 for a value that does not convert. Requires: Buffer holds the definitions' record buffer size.
void VLMStoreValueInRecordBuffer(const TVLMFieldDefs& FieldDefs, int32_t FieldNo,
                                 const TVLMVariant& Value, uint8_t* Buffer);
