// TVLMSQLExporter and the SQL text forms of names and values.
#include "engine/core/VLMTableExport.h"

#include <charconv>
#include <limits>
#include <memory>

#include "engine/core/VLMShortString.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMReservedWords.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kTAB = "\t";
// The mask given as the second argument of the TODATE call that VLMSQLDateTimeText builds; its
// order matches the text built there: month/day/year, then hour:minute:second:millisecond.
constexpr std::string_view kDateMask = "M/D/YYYY H24:N:S:Z";

// Every keyword in the scripts is taken from GetReservedWord, so the words written are whatever
// that table holds for each reserved word.
std::string Word(TReservedWord word) {
  return GetReservedWord(word);
}

// The shortest text that reads back as the same value.
template <class T>
std::string ShortestText(T value) {
  // std::to_chars with no format or precision gives the shortest text that parses back to the same
  // value; the result runs from the buffer's start to result.ptr.
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Only the three floating types get the shortest round-trip text. Every other numeric type goes
// through GetDataAsString.
std::string NumberText(const TVLMVariant& value) {
  switch (value.DataType) {
    case bftSingle:
      return ShortestText(value.GetDataAsSingle());
    case bftDouble:
      return ShortestText(value.GetDataAsDouble());
    case bftExtended:
      return ShortestText(value.GetDataAsExtended());
    default:
      return value.GetDataAsString();  // integers and currency: the fixed settings
  }
}

// Byte values and BLOB contents are written the same way: the TOBLOB word, then the data as MIME64
// text in quotes, then the MIME64 word, all inside parentheses.
std::string BytesText(const void* data, int32_t size) {
  return Word(rwTOBLOB) + " ('" + VLMBinaryToMIME64(data, size) + "'," + Word(rwMIME64) + ")";
}

// " ON DELETE CASCADE" and the like; nothing for the default action.
std::string ActionClause(TVLMConstraintForeignKeyAction action, TReservedWord event) {
  // The clause is built first so that each action only adds its words. cfkaDefault, and any other
  // value, reaches the default branch and adds nothing, not even the leading space.
  std::string clause = " " + Word(rwON) + " " + Word(event) + " ";
  switch (action) {
    case cfkaCascade:
      return clause + Word(rwCASCADE);
    case cfkaSetNull:
      return clause + Word(rwSET) + " " + Word(rwNULL);
    case cfkaSetDefault:
      return clause + Word(rwSET) + " " + Word(rwDEFAULT);
    case cfkaNoAction:
      return clause + Word(rwNO) + " " + Word(rwACTION);
    default:
      return "";
  }
}

// Unlike ActionClause, this text has no leading space; the caller writes one before it. The
// default match type gives an empty string.
std::string MatchClause(TVLMConstraintForeignKeyMatchType match) {
  switch (match) {
    case cfkmtFull:
      return Word(rwMATCH) + " " + Word(rwFULL);
    case cfkmtPartial:
      return Word(rwMATCH) + " " + Word(rwPARTIAL);
    default:
      return "";
  }
}

}  // namespace

// Without brackets the name is written as it stands. With brackets, each ']' inside is doubled so
// the name cannot close the bracket early, e.g. a]b becomes [a]]b].
std::string VLMSQLIdentifier(std::string_view Name, bool UseBrackets) {
  if (!UseBrackets) return std::string(Name);
  std::string text = "[";
  for (char c : Name) {
    text += c;
    if (c == ']') text += ']';
  }
  return text + "]";
}

// Each single quote is doubled inside the quotes, e.g. O'Neil becomes 'O''Neil'.
std::string VLMSQLQuotedString(std::string_view Text) {
  std::string text = "'";
  for (char c : Text) {
    text += c;
    if (c == '\'') text += '\'';
  }
  return text + "'";
}

// Both parts start null. A date value fills only the date and a time value only the time; every
// other type is read as a full date-time.
std::string VLMSQLDateTimeText(const TVLMVariant& Value) {
  TVLMDateTime parts{DATE_IS_NULL, kVLMTimeIsNull};
  switch (Value.DataType) {
    case bftDate:
      parts.Date = Value.GetDataAsVLMDate();
      break;
    case bftTime:
      parts.Time = Value.GetDataAsVLMTime();
      break;
    default:
      parts = Value.GetDataAsVLMDateTime();
      break;
  }
  // Through the class library's date-time, as every engine date is decoded: a missing date is
  // the base date, a missing time midnight.
  const TTimeStamp stamp = DateTimeToTimeStamp(VLMDateTimeToDateTime(parts));
  // The day number of the time stamp is split into calendar parts for the month/day/year text.
  uint16_t year = 0, month = 0, day = 0;
  DecodeDayNumber(stamp.Date, year, month, day);
  // stamp.Time counts milliseconds since midnight. For example 45296789 gives 45296789/3600000 =
  // 12, /60000 % 60 = 34, /1000 % 60 = 56 and % 1000 = 789, so the text is 12:34:56:789. Parts are
  // not zero-padded, so 9:05 comes out as 9:5.
  const int32_t ms = stamp.Time;
  const std::string text = std::to_string(month) + "/" + std::to_string(day) + "/" +
                           std::to_string(year) + " " + std::to_string(ms / 3600000) + ":" +
                           std::to_string(ms / 60000 % 60) + ":" + std::to_string(ms / 1000 % 60) +
                           ":" + std::to_string(ms % 1000);
  return Word(rwTODATE) + "('" + text + "','" + std::string(kDateMask) + "')";
}

// The tests run in order: null first, then date-time, string, numeric and the two byte types. Any
// other type falls through to GetDataAsString.
std::string VLMSQLValueText(const TVLMVariant& Value) {
  if (Value.GetIsNull()) return Word(rwNULL);
  if (Value.IsDateTimeDataType()) return VLMSQLDateTimeText(Value);
  if (Value.IsStringDataType()) return VLMSQLQuotedString(Value.GetDataAsString());
  if (Value.IsNumericDataType()) return NumberText(Value);
  if (Value.DataType == bftBytes || Value.DataType == bftVarBytes)
    return BytesText(Value.Data, Value.DataSize);
  return Value.GetDataAsString();
}

// ---- TVLMSQLExporter ------------------------------------------------------------------------

TVLMSQLExporter::TVLMSQLExporter(TVLMCursor& Cursor, bool InMemoryDatabase)
    : FCursor(Cursor), FInMemoryDatabase(InMemoryDatabase) {
  // Every command reads the cursor's field definitions, so a cursor without them is refused here
  // rather than failing later.
  if (!FCursor.FFieldDefs) throw EInvalidPointer();
}

std::string TVLMSQLExporter::GetTableReference(bool UseBrackets) const {
  const std::string name = VLMSQLIdentifier(FCursor.FTableName, UseBrackets);
  // For an in-memory database the MEMORY word goes before the name, and that form is used in every
  // command of the script.
  return FInMemoryDatabase ? Word(rwMEMORY) + " " + name : name;
}

// The script's order is: DROP TABLE, CREATE TABLE, then a DROP INDEX / CREATE INDEX pair for each
// index, then one INSERT per record. Primary indexes are skipped in the index loop because
// GetCreateTableCommand writes them as PRIMARY KEY clauses. Data is exported whatever the
// structure flags say.
std::string TVLMSQLExporter::ExportTableToSQL(bool ExportStructure, bool AddDropTable,
                                              bool ExportIndexes, bool AddDropIndex,
                                              bool ExportData, bool ExportBLOBs, bool UseBrackets) {
  const std::string table = GetTableReference(UseBrackets);
  std::string script;
  if (ExportStructure) {
    if (AddDropTable) script += GetDropTableCommand(table);
    script += GetCreateTableCommand(table, UseBrackets);
  }
  if (ExportIndexes && FCursor.FIndexDefs) {
    const TVLMIndexDefs& indexes = *FCursor.FIndexDefs;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TVLMIndexDef& index = *indexes.GetIndexDef(i);
      if (index.Primary) continue;
      const std::string name = VLMSQLIdentifier(index.Name.str(), UseBrackets);
      if (AddDropIndex) script += GetDropIndexCommand(table, name);
      script += GetCreateIndexCommand(table, name, index, UseBrackets);
    }
  }
  // Returning here leaves the cursor's position and buffer untouched when no data is wanted.
  if (!ExportData) return script;

  // The cursor reads into a buffer of ours; its own buffer and position come back whatever
  // happens.
  TVLMSavedPosition position = FCursor.SavedPosition();
  position.RestoreWhenDone();
  // The destructor puts the cursor's previous buffer back before it frees ours, so the cursor
  // never points at freed memory. Because restore holds the buffer, the buffer is freed however
  // the read loop ends.
  struct TRestoreBuffer {
    TVLMCursor& Cursor;
    uint8_t* Previous;
    uint8_t* Buffer = nullptr;
    ~TRestoreBuffer() {
      Cursor.FCurrentRecordBuffer = Previous;
      try {
        Cursor.FreeRecordBuffer(Buffer);
      } catch (...) {
        // Freeing memory of the cursor's own manager does not fail in practice; a destructor
        // never throws.
      }
    }
  } restore{FCursor, FCursor.FCurrentRecordBuffer};
  restore.Buffer = FCursor.AllocateRecordBuffer();
  FCursor.FCurrentRecordBuffer = restore.Buffer;
  FCursor.ClearBLOBStreams(false);
  // The read starts from the first record. Each read that returns grrOK adds one INSERT, and the
  // loop ends at the first other result. Value is shared by every field of every record.
  FCursor.InternalFirst();
  TVLMVariant value;
  while (FCursor.GetRecordBuffer(grmNext) == grrOK) {
    script += GetInsertCommand(value, table, ExportBLOBs, UseBrackets);
  }
  return script;
}

// CASCADE is part of every DROP TABLE this exporter writes.
std::string TVLMSQLExporter::GetDropTableCommand(const std::string& Table) const {
  return Word(rwDROP) + " " + Word(rwTABLE) + " " + Table + " " + Word(rwCASCADE) + ";" +
         std::string(kCRLF);
}

// A key column is written as its name, then DESC when descending, then NOCASE when
// case-insensitive; each word is added only when its flag is set.
std::string TVLMSQLExporter::KeyColumnText(const TVLMIndexColumn& Column, bool UseBrackets) const {
  std::string text = VLMSQLIdentifier(Column.FieldName, UseBrackets);
  if (Column.Descending) text += " " + Word(rwDESC);
  if (Column.CaseInsensitive) text += " " + Word(rwNOCASE);
  return text;
}

// Fields are written one per line, each indented with a tab, separated by a comma and CRLF. Then
// each primary index becomes a PRIMARY KEY clause under the index's name, and each ctFK entry
// becomes a FOREIGN KEY clause. This method writes no ctFKAction, ctUnique or ctPK entries; NOT
// NULL and CHECK entries are written inside the field definitions.
std::string TVLMSQLExporter::GetCreateTableCommand(const std::string& Table,
                                                   bool UseBrackets) const {
  const std::string separator = "," + std::string(kCRLF);
  std::string text = Word(rwCREATE) + " " + Word(rwTABLE) + " " + Table + " (" + std::string(kCRLF);
  const TVLMFieldDefs& fields = *FCursor.FFieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (i > 0) text += separator;
    text += std::string(kTAB) + GetFieldDefinition(*fields.GetDef(i), UseBrackets);
  }
  if (FCursor.FIndexDefs) {
    const TVLMIndexDefs& indexes = *FCursor.FIndexDefs;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TVLMIndexDef& index = *indexes.GetIndexDef(i);
      if (!index.Primary) continue;
      text += separator + Word(rwPRIMARY) + " " + Word(rwKEY) + " " +
              VLMSQLIdentifier(index.Name.str(), UseBrackets) + " (";
      for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
        if (c > 0) text += ", ";
        text += KeyColumnText(index.GetIndexColumn(c), UseBrackets);
      }
      text += ")";
    }
  }
  if (FCursor.FConstraintDefs) {
    const TVLMConstraintDefs& constraints = *FCursor.FConstraintDefs;
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      const TVLMConstraintDef* def = constraints.GetDef(i);
      if (def->GetConstraintType() != ctFK) continue;
      const auto& key = static_cast<const TVLMConstraintDefForeignKey&>(*def);
      text += separator + Word(rwFOREIGN) + " " + Word(rwKEY) + " " +
              VLMSQLIdentifier(key.Name.str(), UseBrackets) + " (";
      for (size_t c = 0; c < key.Columns.size(); ++c) {
        if (c > 0) text += ", ";
        text += VLMSQLIdentifier(key.Columns[c].FieldName.str(), UseBrackets);
      }
      // Pair1 names the referenced table. Only the referencing columns are listed; no column list
      // follows the referenced table.
      text += ") " + Word(rwREFERENCES) + " " +
              VLMSQLIdentifier(key.Pair1.Name.str(), UseBrackets) + " " +
              MatchClause(key.MatchType) + ActionClause(key.OnDeleteAction, rwDELETE) +
              ActionClause(key.OnUpdateAction, rwUPDATE);
    }
  }
  return text + std::string(kCRLF) + ");" + std::string(kCRLF);
}

// With LiteralOnly set, a date-time is written as a quoted string from GetDataAsString instead of
// a TODATE call. The CHECK bounds use this form; default values use the full value text.
std::string TVLMSQLExporter::DefinitionValueText(const TVLMVariant& Value, bool LiteralOnly) {
  if (Value.IsDateTimeDataType() && LiteralOnly) {
    return VLMSQLQuotedString(Value.GetDataAsString());
  }
  return VLMSQLValueText(Value);
}

// The definition is built in this order: the name; the type (the auto-increment form, or the SQL
// type name with a size for string and bytes types); the BLOB options; DEFAULT. Then, for each NOT
// NULL or CHECK entry whose field name matches this field case-insensitively, NOT NULL or the
// non-null MINVALUE / MAXVALUE bounds.
std::string TVLMSQLExporter::GetFieldDefinition(const TVLMFieldDef& Field, bool UseBrackets) const {
  std::string text = VLMSQLIdentifier(Field.Name.str(), UseBrackets);
  const TVLMAdvancedFieldType type = Field.AdvancedFieldType;
  if (IsAutoincFieldType(type)) {
    text += " " + GetAutoIncFieldDefinition(Field);
  } else {
    text += " " + GetFieldTypeSQLName(type);
    if (IsStringFieldType(type) || IsBytesFieldType(type)) {
      text += " (" + std::to_string(Field.Size) + ")";
    }
  }
  if (IsBLOBFieldType(type)) text += " " + GetBLOBFieldDefinition(Field);
  if (!Field.DefaultValue.GetIsNull()) {
    text += " " + Word(rwDEFAULT) + " " + DefinitionValueText(Field.DefaultValue, false);
  }
  if (!FCursor.FConstraintDefs) return text;
  const TVLMConstraintDefs& constraints = *FCursor.FConstraintDefs;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TVLMConstraintDef* def = constraints.GetDef(i);
    const TVLMConstraintType kind = def->GetConstraintType();
    if (kind != ctNotNull && kind != ctCheck) continue;
    const auto& notNull = static_cast<const TVLMConstraintDefNotNull&>(*def);
    if (!IsSameName(notNull.FieldPair.Name.str(), Field.Name.str())) continue;
    if (kind == ctNotNull) {
      text += " " + Word(rwNOT) + " " + Word(rwNULL);
      continue;
    }
    const auto& check = static_cast<const TVLMConstraintDefCheck&>(*def);
    if (!check.MinValue.GetIsNull()) {
      text += " " + Word(rwMINVALUE) + " " + DefinitionValueText(check.MinValue, true);
    }
    if (!check.MaxValue.GetIsNull()) {
      text += " " + Word(rwMAXVALUE) + " " + DefinitionValueText(check.MaxValue, true);
    }
  }
  return text;
}

// The bounds are written as NOMINVALUE / NOMAXVALUE when they equal 0 and int64 max, the
// TVLMFieldDef defaults. So a minimum set explicitly to 0 is also written as NOMINVALUE.
std::string TVLMSQLExporter::GetAutoIncFieldDefinition(const TVLMFieldDef& Field) const {
  const std::string minimum = Field.AutoincMinValue == 0
                                  ? Word(rwNOMINVALUE)
                                  : Word(rwMINVALUE) + " " + IntToStr(Field.AutoincMinValue);
  const std::string maximum = Field.AutoincMaxValue == std::numeric_limits<int64_t>::max()
                                  ? Word(rwNOMAXVALUE)
                                  : Word(rwMAXVALUE) + " " + IntToStr(Field.AutoincMaxValue);
  // The auto-increment type name comes first. The field's own advanced type name follows inside
  // the parentheses, then the initial value, increment, bounds and cycle word.
  return " " + GetFieldTypeSQLName(aftAutoInc) + " (" +
         GetFieldTypeSQLName(Field.AdvancedFieldType) + " " + Word(rwINITIALVALUE) + " " +
         IntToStr(Field.AutoincInitialValue) + " " + Word(rwINCREMENT) + " " +
         IntToStr(Field.AutoincIncrement) + " " + minimum + " " + maximum + " " +
         Word(Field.AutoincCycled ? rwCYCLED : rwNOCYCLED) + ")";
}

// The block size and compression level are written as integers, and the algorithm by its SQL name.
std::string TVLMSQLExporter::GetBLOBFieldDefinition(const TVLMFieldDef& Field) const {
  return Word(rwBLOBBLOCKSIZE) + " " + IntToStr(Field.BLOBBlockSize) + " " +
         Word(rwBLOBCOMPRESSIONALGORITHM) + " " +
         GetCompressionAlgorithmSQLName(Field.BLOBCompressionAlgorithm) + " " +
         Word(rwBLOBCOMPRESSIONMODE) + " " + IntToStr(Field.BLOBCompressionLevel);
}

// The index is named as Table.Index, so an in-memory table gives MEMORY name.index; IF EXISTS
// comes before the name.
std::string TVLMSQLExporter::GetDropIndexCommand(const std::string& Table,
                                                 const std::string& Index) const {
  return Word(rwDROP) + " " + Word(rwINDEX) + " " + Word(rwIF) + " " + Word(rwEXISTS) + " " +
         Table + "." + Index + ";" + std::string(kCRLF);
}

// UNIQUE is added only for unique indexes. The key columns are written one per line, each indented
// with a tab.
std::string TVLMSQLExporter::GetCreateIndexCommand(const std::string& Table,
                                                   const std::string& Index,
                                                   const TVLMIndexDef& IndexDef,
                                                   bool UseBrackets) const {
  std::string text = Word(rwCREATE) + " ";
  if (IndexDef.Unique) text += Word(rwUNIQUE) + " ";
  text += Word(rwINDEX) + " " + Index + " " + Word(rwON) + " " + Table + " (" + std::string(kCRLF);
  for (int32_t c = 0; c < IndexDef.GetColumnCount(); ++c) {
    if (c > 0) text += "," + std::string(kCRLF);
    text += std::string(kTAB) + KeyColumnText(IndexDef.GetIndexColumn(c), UseBrackets);
  }
  return text + std::string(kCRLF) + ");" + std::string(kCRLF);
}

// hasBLOBs is worked out again for each record. A column list is written only when BLOB fields
// exist and are left out, so that the values match the named columns. For example, with fields id,
// photo (BLOB) and name and ExportBLOBs false, the command gets "(id, name) " and two values.
std::string TVLMSQLExporter::GetInsertCommand(TVLMVariant& Value, const std::string& Table,
                                              bool ExportBLOBs, bool UseBrackets) {
  const TVLMFieldDefs& fields = *FCursor.FFieldDefs;
  bool hasBLOBs = false;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    hasBLOBs = hasBLOBs || IsBLOBFieldType(fields.GetDef(i)->BaseFieldType);
  }
  std::string columns;
  if (!ExportBLOBs && hasBLOBs) {
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (IsBLOBFieldType(field.BaseFieldType)) continue;
      if (!columns.empty()) columns += ", ";
      columns += VLMSQLIdentifier(field.Name.str(), UseBrackets);
    }
    columns = "(" + columns + ") ";
  }
  std::string values;
  bool first = true;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const bool blob = IsBLOBFieldType(fields.GetDef(i)->BaseFieldType);
    if (blob && !ExportBLOBs) continue;
    if (!first) values += "," + std::string(kCRLF);
    first = false;
    values += std::string(kTAB) + (blob ? GetSQLBLOBFieldValue(i) : GetSQLFieldValue(Value, i));
  }
  return Word(rwINSERT) + " " + Word(rwINTO) + " " + Table + " " + columns + Word(rwVALUES) + " (" +
         std::string(kCRLF) + values + std::string(kCRLF) + ");" + std::string(kCRLF);
}

// The field of the current record buffer is read into the caller's Value, which is reused from one
// call to the next.
std::string TVLMSQLExporter::GetSQLFieldValue(TVLMVariant& Value, int32_t FieldNo) {
  FCursor.GetFieldValue(Value, FieldNo, true, true);
  return VLMSQLValueText(Value);
}

// A null stream and an empty BLOB both give NULL. On any failure the BLOB is closed and the first
// exception is rethrown, and an error raised while closing is dropped. On success the BLOB is
// closed after the text is built.
std::string TVLMSQLExporter::GetSQLBLOBFieldValue(int32_t FieldNo) {
  TVLMStream* stream = FCursor.InternalCreateBlobStream(true, FieldNo, bomRead);
  if (stream == nullptr) return Word(rwNULL);
  std::string text;
  try {
    const int64_t size = stream->GetSize();
    // ReadBuffer and BytesText take an int32 size, so a size below zero or above int32 max is
    // refused before any allocation.
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) throw ERangeError();
    if (size == 0) {
      text = Word(rwNULL);
    } else {
      std::string content(static_cast<size_t>(size), '\0');
      // The read starts from the beginning of the stream, whatever position the stream was opened
      // at.
      stream->Seek(int64_t{0}, soBeginning);
      stream->ReadBuffer(content.data(), static_cast<int32_t>(size));
      text = BytesText(content.data(), static_cast<int32_t>(size));
    }
  } catch (...) {
    try {
      FCursor.InternalCloseBLOB(FieldNo);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  FCursor.InternalCloseBLOB(FieldNo);
  return text;
}
