// The export of an open table as an SQL script in the engine's own dialect: DROP TABLE and
// CREATE TABLE with every field, the primary key and the foreign keys; DROP INDEX and CREATE
// INDEX for the other indexes; one INSERT per record. Running the script through the engine's
// SQL processor rebuilds the table.
//
// TVLMSQLExporter does the work through the abstract cursor's own operations (definitions,
// GetRecordBuffer, positions, GetFieldValue, InternalCreateBlobStream / CloseBLOBStream,
// ClearBLOBStreams), so a cursor's ExportTableToSQL only has to construct one and call it. The
// one fact the abstract cursor cannot answer, whether the table lives in the in-memory database,
// is given to the constructor.
//
// Text forms (CRLF is carriage return + line feed, TAB one tab character):
//   identifier  with brackets "[" + name + "]", every "]" of the name doubled ("a]b" is written
//               "[a]]b]", which the lexer reads back as a]b); without brackets the bare name
//   table T     the table name as an identifier, preceded by "MEMORY " for the in-memory database
//   string      "'" + text + "'", every "'" of the text doubled ('O''Brien')
//   integer     decimal, "-" for negatives, no leading zeros or grouping
//   float       the shortest decimal text that reads back as the same value, "." as the decimal
//               separator, an exponent as "e+20" / "e-05" (std::to_chars; never the process
//               locale); currency up to 4 decimals (CurrToStr, the fixed "." separator)
//   date/time   "TODATE('" M/D/YYYY H:N:S:Z "','M/D/YYYY H24:N:S:Z')", each part in decimal
//               without leading zeros; a pure time carries the base date 12/30/1899, a pure
//               date the time 0:0:0:0
//   bytes       "TOBLOB ('" + Base64 + "',MIME64)" (the dialect's only binary literal)
//   BLOB        "TOBLOB ('" + Base64 + "',MIME64)", or "NULL" for an empty value
//   null        "NULL"
//   other       the value's text (logical "True" / "False")
// Keywords come from the reserved-word table (GetReservedWord), type names from
// GetFieldTypeSQLName, compression names from GetCompressionAlgorithmSQLName.
//
// Values without a text form: the dialect has no literal for an infinite or NaN number ("inf"
// reads back as a name), and the script is Windows-1252 text, which cannot hold every
// character of a wide text (a "?" would stand in for it). Such a value stops the export with an
// error naming the table, the field and, for a record's value, the record's number in the
// export (from 1): 11173 ErrorLExportValueNotWritable for a record's value, 11174
// ErrorLExportDefinitionNotWritable for a default value or a CHECK bound; never a substitute.
//
// Ownership: the exporter borrows the cursor, which must outlive it; it owns nothing.
// Failure: the cursor's errors pass through (reading records and field values, BLOB streams);
// ERangeError for a BLOB value longer than the int32 range; a conversion error (30051 / 30052)
// for a value without a text form. ExportTableToSQL puts the cursor's record buffer and
// position back whether it returns or raises.
// Threads: as the cursor: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMVariant.h"

// Codes.
inline constexpr int32_t kVLMCodeValueNotWritable = 11172;             // VLMSQLValueText
inline constexpr int32_t kVLMCodeExportValueNotWritable = 11173;       // a record's value
inline constexpr int32_t kVLMCodeExportDefinitionNotWritable = 11174;  // a default or a bound

inline constexpr char ErrorLValueNotWritableAsSQL[] = "Cannot write a value as SQL text (%s)";
inline constexpr char ErrorLExportValueNotWritable[] =
    "Cannot export table '%s' to SQL - the value of field '%s' in record %d cannot be written as "
    "SQL text (%s)";
inline constexpr char ErrorLExportDefinitionNotWritable[] =
    "Cannot export table '%s' to SQL - the %s of field '%s' cannot be written as SQL text (%s)";
// The reasons VLMSQLUnwritableValue gives.
inline constexpr char kNonFiniteNumber[] = "an infinite or NaN number";
inline constexpr char kTextOutside1252[] = "text outside Windows-1252";

// Why Value has no text that reads back as the same value: kNonFiniteNumber for an infinite or
// NaN floating-point or currency value, kTextOutside1252 for a wide text with a character that
// Windows-1252 cannot hold; empty when it has one (null values included).
std::string VLMSQLUnwritableValue(const TVLMVariant& Value);
// The identifier form above.
std::string VLMSQLIdentifier(std::string_view Name, bool UseBrackets);
// The string form above.
std::string VLMSQLQuotedString(std::string_view Text);
// The text of a non-null value in an INSERT: the forms above by the value's storage type
// (strings quoted, numbers, TODATE, bytes as TOBLOB, otherwise the value's text); "NULL" for a
// null value. BLOB values are not written here (GetSQLBLOBFieldValue).
// Failure: 11172 ErrorLValueNotWritableAsSQL when VLMSQLUnwritableValue names a reason;
// 30051 / 30052 for a value without a text form; EInvalidOp for a date-time beyond the
// calendar.
std::string VLMSQLValueText(const TVLMVariant& Value);
// The TODATE call of a bftDate, bftTime or bftDateTime value. Requires: a non-null value of one
// of those types.
std::string VLMSQLDateTimeText(const TVLMVariant& Value);

class TVLMSQLExporter {
 public:
  // Requires: Cursor has its table open (FFieldDefs set; nil index and constraint definitions
  // count as none). Failure: EInvalidPointer when FFieldDefs is nil.
  TVLMSQLExporter(TVLMCursor& Cursor, bool InMemoryDatabase);

  // The script, in this order: when ExportStructure, the DROP TABLE command (when AddDropTable)
  // and the CREATE TABLE command; when ExportIndexes, for every index that is not the primary
  // key, in definition order, its DROP INDEX command (when AddDropIndex) and its CREATE INDEX
  // command; when ExportData, one INSERT command per record of the cursor's view, in the
  // cursor's order. For the data the cursor gets a record buffer of its own (the current one
  // and the position are put back afterwards, also on failure), its open BLOB streams are
  // closed (ClearBLOBStreams (false)) and it reads from the first record with
  // GetRecordBuffer (grmNext) while that answers grrOK.
  std::string ExportTableToSQL(bool ExportStructure, bool AddDropTable, bool ExportIndexes,
                               bool AddDropIndex, bool ExportData, bool ExportBLOBs,
                               bool UseBrackets);

  // The table reference T of the header.
  std::string GetTableReference(bool UseBrackets) const;

  // "DROP TABLE " + Table + " CASCADE;" + CRLF.
  std::string GetDropTableCommand(const std::string& Table) const;
  // "CREATE TABLE " + Table + " (" + CRLF, then each field's TAB + GetFieldDefinition, then
  // per primary index "PRIMARY KEY " + name + " (" + columns + ")", then per foreign key
  // "FOREIGN KEY " + name + " (" + fields + ") REFERENCES " + table + " " + match + delete +
  // update clauses; items separated by "," + CRLF; then CRLF + ");" + CRLF. Key columns are
  // separated by ", " and carry " DESC" / " NOCASE". The referenced fields are not written.
  std::string GetCreateTableCommand(const std::string& Table, bool UseBrackets) const;
  // Name, then " " + type (with " (" + size + ")" for string and bytes types), or for an
  // auto-increment type " " + GetAutoIncFieldDefinition, then for a BLOB type " " +
  // GetBLOBFieldDefinition, then " DEFAULT " + value when the default is not null, then per
  // NOT NULL constraint of the field " NOT NULL" and per CHECK constraint " MINVALUE " /
  // " MAXVALUE " + each bound that is not null. A date or time default is a TODATE call; a date
  // or time bound a quoted text (MINVALUE takes a literal).
  std::string GetFieldDefinition(const TVLMFieldDef& Field, bool UseBrackets) const;
  // " AUTOINC (" + own type + " INITIALVALUE n INCREMENT n " + (NOMINVALUE | MINVALUE n) + " " +
  // (NOMAXVALUE | MAXVALUE n) + " " + (CYCLED | NOCYCLED) + ")"; it begins with a blank.
  std::string GetAutoIncFieldDefinition(const TVLMFieldDef& Field) const;
  // "BLOBBLOCKSIZE n BLOBCOMPRESSIONALGORITHM name BLOBCOMPRESSIONMODE n".
  // Failure: ERangeError for a compression algorithm outside the enumeration.
  std::string GetBLOBFieldDefinition(const TVLMFieldDef& Field) const;
  // "DROP INDEX IF EXISTS " + Table + "." + Index + ";" + CRLF.
  std::string GetDropIndexCommand(const std::string& Table, const std::string& Index) const;
  // "CREATE " + ("UNIQUE " when unique) + "INDEX " + Index + " ON " + Table + " (" + CRLF, then
  // per column TAB + name + " DESC" / " NOCASE", separated by "," + CRLF, then CRLF + ");" +
  // CRLF.
  std::string GetCreateIndexCommand(const std::string& Table, const std::string& Index,
                                    const TVLMIndexDef& IndexDef, bool UseBrackets) const;
  // The INSERT of the cursor's current record: "INSERT INTO " + Table + " " + column list +
  // "VALUES (" + CRLF + values + CRLF + ");" + CRLF. Without ExportBLOBs, BLOB fields are
  // left out and, when the table has any, the column list names the other fields ("(" + names
  // separated by ", " + ") "); otherwise the list is empty. Values are TAB + value text,
  // separated by "," + CRLF. Value is scratch space for the field values.
  std::string GetInsertCommand(TVLMVariant& Value, const std::string& Table, bool ExportBLOBs,
                               bool UseBrackets);
  // Reads table field FieldNo of the current record into Value (GetFieldValue) and returns
  // VLMSQLValueText of it. Failure: 11173 for a value without a text form, naming the table,
  // the field and the record's number in the export under way (0 outside an export).
  std::string GetSQLFieldValue(TVLMVariant& Value, int32_t FieldNo);
  // The BLOB value of table field FieldNo in the current record: "NULL" when empty, else
  // "TOBLOB ('" + Base64 + "',MIME64)". The stream (InternalCreateBlobStream (true, FieldNo,
  // bomRead)) is closed with CloseBLOBStream in every case.
  // Failure: ERangeError for a size beyond the int32 range; the stream's errors.
  std::string GetSQLBLOBFieldValue(int32_t FieldNo);

 private:
  // The text of a DEFAULT value or CHECK bound (What: "default value", "minimum", "maximum")
  // of Field. Failure: 11174 for a value without a text form.
  std::string DefinitionValueText(const TVLMVariant& Value, bool LiteralOnly,
                                  const TVLMFieldDef& Field, const char* What) const;
  std::string KeyColumnText(const TVLMIndexColumn& Column, bool UseBrackets) const;

  TVLMCursor& FCursor;
  bool FInMemoryDatabase;
  int32_t FRecordNo = 0;  // the record being exported, from 1
};
