// The field operations of TVLMCursor: raw field data and engine values in record buffers.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/VLMCursor.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"

namespace {

// Codes raised by GetFieldData and both TableFieldIfNotNull overloads (read), by SetFieldData
// (write), and by GetFieldValue and SetFieldValue, with one code for table numbering and one for
// cursor numbering, plus the pair for rejected BLOB writes.
constexpr int32_t kGetFieldDataBadFieldNo = 10005;
constexpr int32_t kSetFieldDataBadFieldNo = 10006;
constexpr int32_t kGetValueTableFieldNo = 10317;
constexpr int32_t kGetValueCursorFieldNo = 10737;
constexpr int32_t kSetValueTableFieldNo = 10318;
constexpr int32_t kSetValueCursorFieldNo = 10738;
constexpr int32_t kSetValueBLOBTableFieldNo = 11589;
constexpr int32_t kSetValueBLOBCursorFieldNo = 11591;

// The number of definitions in a list. No definition list overrides GetCount: the base's is
// called directly, as every field read asks it (a load, not a call).
int32_t CountOf(const std::unique_ptr<TVLMFieldDefs>& defs) {
  // A nil list counts as 0, so every bounds test below fails for any FieldNo (for example 0 >= 0)
  // and raises the invalid-number error instead of dereferencing nil.
  return defs ? defs->TVLMMetaObjectDefs::GetCount() : 0;
}

// Kept out of the field reads' way: they only test and go on.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInvalidFieldNumber(int32_t code, int32_t FieldNo,
                                                                    int32_t count) {
  // The exception carries the rejected number and the count it was tested against, for example
  // FieldNo 7 against count 5.
  throw EVLMException(code, ErrorLInvalidFieldNumber, FieldNo, count);
}

bool IsNarrowString(TVLMBaseFieldType type) {
  return type == bftChar || type == bftVarchar;
}
bool IsWideString(TVLMBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}

// Bytes of the text in `size` bytes at `data` before its terminator; `terminated` tells whether
// a terminator was found there.
int32_t TextLength(const uint8_t* data, int32_t size, bool wide, bool& terminated) {
  // Narrow text is scanned with memchr over size bytes (a negative size scans nothing). Wide text
  // is tested in 2-byte units at even offsets only, so a zero pair straddling an odd offset does
  // not end it, and an odd last byte is never tested. Example: wide bytes 'A',0,0,0 give 2.
  // Without a terminator the result is size.
  terminated = true;
  if (!wide) {
    const void* zero = std::memchr(data, 0, static_cast<size_t>(std::max(size, 0)));
    if (zero != nullptr) return static_cast<int32_t>(static_cast<const uint8_t*>(zero) - data);
  } else {
    for (int32_t i = 0; i + 1 < size; i += 2) {
      if (data[i] == 0 && data[i + 1] == 0) return i;
    }
  }
  terminated = false;
  return size;
}

// GetCheckedFieldData (VLMFieldAccess.h) in place, for the cursor's field reads: a scan reads
// every field of every row this way, and the call with its saved registers cost about as much as
// the read of a fixed-size field. Same checks, copies and failures.
inline bool ReadCheckedField(int32_t fieldNo, const TVLMFieldDefs& fieldDefs,
                             const TVLMFieldDef& field, void* dest, const void* buffer) {
  // A nil result from CheckedFieldIfNotNull reports false and leaves Dest untouched.
  if (CheckedFieldIfNotNull(fieldNo, fieldDefs, field, buffer) == nullptr) return false;
  // A nil Dest asks only whether the field holds a value.
  if (dest == nullptr) return true;
  const TVLMBaseFieldType type = field.BaseFieldType;
  const uint8_t* data = static_cast<const uint8_t*>(buffer) + field.MemoryOffset;
  if (IsNarrowString(type)) {
    // At most MemoryDataSize - 1 bytes of text, then the terminator.
    const auto limit = static_cast<size_t>(field.MemoryDataSize - 1);
    const void* zero = std::memchr(data, 0, limit);
    const size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : limit;
    std::memcpy(dest, data, length);
    static_cast<uint8_t*>(dest)[length] = 0;
  } else if (IsWideString(type)) {
    // Wide strings are not copied: Dest receives the address of the text inside Buffer, so it is
    // usable only while Buffer lives.
    const void* address = data;
    std::memcpy(dest, &address, sizeof address);
  } else if (type != bftBlob && type != bftClob && type != bftWideClob) {
    CopyFieldBytes(dest, data, field.MemoryDataSize);
  }
  return true;
}

}  // namespace

// Sets TableFieldNo to the index into FFieldDefs and returns that definition. With TableNumbering,
// FieldNo is already that index. With a projection, FieldNo indexes FVisibleFieldDefs, whose entry
// names the table field; for example, visible field 1 with TableFieldNo 4 in a 6-field table
// yields 4. Every out-of-range number raises `code`.
const TVLMFieldDef& TVLMCursor::ResolveField(int32_t FieldNo, bool TableNumbering, int32_t code,
                                             int32_t& TableFieldNo) const {
  if (TableNumbering) {
    const int32_t count = CountOf(FFieldDefs);
    if (FieldNo < 0 || FieldNo >= count) RaiseInvalidFieldNumber(code, FieldNo, count);
    TableFieldNo = FieldNo;
  } else if (FVisibleFieldDefs != nullptr) {
    const int32_t count = CountOf(FVisibleFieldDefs);
    if (FieldNo < 0 || FieldNo >= count) RaiseInvalidFieldNumber(code, FieldNo, count);
    return ShownTableField(*FVisibleFieldDefs->GetDef(FieldNo), code, TableFieldNo);
  } else {
    // No projection: the cursor shows the table's fields as they stand.
    const int32_t count = CountOf(FFieldDefs);
    if (FieldNo < 0 || FieldNo >= count) RaiseInvalidFieldNumber(code, FieldNo, count);
    TableFieldNo = FieldNo;
  }
  return *FFieldDefs->GetDef(TableFieldNo);
}

// The projection entry's table number is checked again, so an entry naming a field outside the
// table raises with that number rather than indexing past FFieldDefs.
const TVLMFieldDef& TVLMCursor::ShownTableField(const TVLMFieldDef& Shown, int32_t code,
                                                int32_t& TableFieldNo) const {
  TableFieldNo = Shown.TableFieldNo;
  const int32_t count = CountOf(FFieldDefs);
  if (TableFieldNo < 0 || TableFieldNo >= count) RaiseInvalidFieldNumber(code, TableFieldNo, count);
  return *FFieldDefs->GetDef(TableFieldNo);
}

// Returns false when the record's field is null and true otherwise; Dest may be nil. The branch
// below repeats ResolveField's no-projection case, so a change to one must be made to the other.
bool TVLMCursor::GetFieldData(int32_t FieldNo, const uint8_t* Buffer, void* Dest) const {
  // No projection: the cursor field is the table field, resolved here (every field read of a
  // scan comes this way, and ResolveField's call costs more than its test).
  if (FVisibleFieldDefs == nullptr) {
    const int32_t count = CountOf(FFieldDefs);
    if (FieldNo < 0 || FieldNo >= count)
      RaiseInvalidFieldNumber(kGetFieldDataBadFieldNo, FieldNo, count);
    return ReadCheckedField(FieldNo, *FFieldDefs, *FFieldDefs->GetDef(FieldNo), Dest, Buffer);
  }
  int32_t tableFieldNo = 0;
  const TVLMFieldDef& field = ResolveField(FieldNo, false, kGetFieldDataBadFieldNo, tableFieldNo);
  return ReadCheckedField(tableFieldNo, *FFieldDefs, field, Dest, Buffer);
}

// Resolves with cursor numbering and returns the table definition, or nil when
// CheckedFieldIfNotNull finds the field null in Buffer.
const TVLMFieldDef* TVLMCursor::TableFieldIfNotNull(int32_t FieldNo, const uint8_t* Buffer) const {
  int32_t tableFieldNo = 0;
  const TVLMFieldDef& field = ResolveField(FieldNo, false, kGetFieldDataBadFieldNo, tableFieldNo);
  return ::CheckedFieldIfNotNull(tableFieldNo, *FFieldDefs, field, Buffer);
}

// For a caller that already holds the visible definition: the visible-count check is skipped and
// only its table number is tested.
const TVLMFieldDef* TVLMCursor::TableFieldIfNotNull(const TVLMFieldDef& Shown,
                                                    const uint8_t* Buffer) const {
  int32_t tableFieldNo = 0;
  const TVLMFieldDef& field = ShownTableField(Shown, kGetFieldDataBadFieldNo, tableFieldNo);
  return ::CheckedFieldIfNotNull(tableFieldNo, *FFieldDefs, field, Buffer);
}

void TVLMCursor::SetFieldData(int32_t FieldNo, uint8_t* Buffer, const void* Source) {
  int32_t tableFieldNo = 0;
  // The returned definition is unused; only the range checks and tableFieldNo matter, since
  // ::SetFieldData addresses the field by table number.
  ResolveField(FieldNo, false, kSetFieldDataBadFieldNo, tableFieldNo);
  ::SetFieldData(tableFieldNo, *FFieldDefs, Source, Buffer);
}

void TVLMCursor::GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool Flag,
                               bool TableNumbering) {
  const int32_t code = TableNumbering ? kGetValueTableFieldNo : kGetValueCursorFieldNo;
  TVLMFieldRead read;
  read.Cursor = this;
  // The number is resolved before the record is tested, so a bad number is reported ahead of a
  // missing current record.
  read.Field = &ResolveField(FieldNo, TableNumbering, code, read.TableFieldNo);
  if (FCurrentRecordBuffer == nullptr) throw EVLMException(code, ErrorLNilPointer);
  // Only non-null BLOBs take the stream path; a null BLOB falls through to ReadResolvedField,
  // which clears Value.
  if (IsBLOBFieldType(read.Field->BaseFieldType) &&
      !CheckNullFlag(read.TableFieldNo, FCurrentRecordBuffer)) {
    ReadBLOBValue(Value, *read.Field, read.TableFieldNo);
    return;
  }
  ReadResolvedField(Value, read, FCurrentRecordBuffer, Flag);
}

// Resolves without throwing: any bad number or a BLOB field returns false and leaves Read
// untouched. BLOBs are excluded because ReadResolvedField has no stream path for them.
bool TVLMCursor::ResolveFieldRead(int32_t FieldNo, bool TableNumbering,
                                  TVLMFieldRead& Read) const {
  int32_t tableFieldNo = FieldNo;
  if (!TableNumbering && FVisibleFieldDefs != nullptr) {
    if (FieldNo < 0 || FieldNo >= CountOf(FVisibleFieldDefs)) return false;
    tableFieldNo = FVisibleFieldDefs->GetDef(FieldNo)->TableFieldNo;
  }
  if (tableFieldNo < 0 || tableFieldNo >= CountOf(FFieldDefs)) return false;
  const TVLMFieldDef* field = FFieldDefs->GetDef(tableFieldNo);
  if (IsBLOBFieldType(field->BaseFieldType)) return false;
  Read.Cursor = this;
  Read.Field = field;
  Read.TableFieldNo = tableFieldNo;
  return true;
}

// Strings are trimmed to their text plus terminator. For example, a narrow 8-byte field holding
// "abc" passes 4 bytes to SetData. Empty text reaches Clear, as a null field does.
void TVLMCursor::ReadResolvedField(TVLMVariant& Value, const TVLMFieldRead& Read,
                                   const uint8_t* Buffer, bool Flag) {
  const TVLMFieldDef& field = *Read.Field;
  const TVLMBaseFieldType type = field.BaseFieldType;
  if (CheckNullFlag(Read.TableFieldNo, Buffer)) {
    Value.Clear(type);
    return;
  }
  const uint8_t* data = Buffer + field.MemoryOffset;
  if (!IsNarrowString(type) && !IsWideString(type)) {
    Value.SetData(data, field.MemoryDataSize, type, Flag);
    return;
  }
  const bool wide = IsWideString(type);
  const int32_t terminator = wide ? 2 : 1;
  bool terminated = false;
  const int32_t length = TextLength(data, field.MemoryDataSize, wide, terminated);
  if (terminated) {
    if (length == 0) {
      Value.Clear(type);
    } else {
      Value.SetData(data, length + terminator, type, Flag);
    }
    return;
  }
  // A text without its terminator: keep what fits before a terminator of our own.
  const int32_t kept =
      wide ? (field.MemoryDataSize - terminator) & ~1 : field.MemoryDataSize - terminator;
  // This happens when MemoryDataSize does not exceed the terminator, for example a 2-byte wide
  // field.
  if (kept <= 0) {
    Value.Clear(type);
    return;
  }
  Value.SetData(data, kept + terminator, type, true);
  std::memset(static_cast<uint8_t*>(Value.Data) + kept, 0, static_cast<size_t>(terminator));
}

// Value is cleared first, so a nil stream or an empty BLOB leaves it empty. Otherwise the whole
// stream is read, and 1 zero byte is appended (2 for bftWideClob). The stream is closed on every
// path; on failure Value is cleared, and a failure while closing is dropped in favour of the one
// rethrown.
void TVLMCursor::ReadBLOBValue(TVLMVariant& Value, const TVLMFieldDef& Field,
                               int32_t TableFieldNo) {
  const TVLMBaseFieldType type = Field.BaseFieldType;
  Value.Clear(type);
  TVLMStream* stream = InternalCreateBlobStream(true, TableFieldNo, bomRead);
  if (stream == nullptr) return;
  try {
    const int64_t size = stream->GetSize();
    if (size > 0) {
      const int32_t terminator = type == bftWideClob ? 2 : 1;
      // This keeps length + terminator within int32. With a terminator of 2, the largest size
      // accepted is INT32_MAX - 2.
      if (size > std::numeric_limits<int32_t>::max() - terminator) throw ERangeError();
      const auto length = static_cast<int32_t>(size);
      Value.SetDataSize(length + terminator);
      // The read starts from the beginning, whatever position the stream has after GetSize.
      stream->Seek(int64_t{0}, soBeginning);
      stream->ReadBuffer(Value.Data, length);
      std::memset(static_cast<uint8_t*>(Value.Data) + length, 0, static_cast<size_t>(terminator));
    }
  } catch (...) {
    Value.Clear(type);
    try {
      CloseBLOBStream(stream, TableFieldNo);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  CloseBLOBStream(stream, TableFieldNo);
}

// A nil Buffer writes into the current record. A null Value only sets the null flag, and does so
// for BLOB fields too, because the null test comes before the BLOB rejection. The caller's Value
// is converted in place by Cast before it is written.
void TVLMCursor::SetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool TableNumbering,
                               uint8_t* Buffer) {
  const int32_t code = TableNumbering ? kSetValueTableFieldNo : kSetValueCursorFieldNo;
  int32_t tableFieldNo = 0;
  const TVLMFieldDef& field = ResolveField(FieldNo, TableNumbering, code, tableFieldNo);
  uint8_t* target = Buffer != nullptr ? Buffer : FCurrentRecordBuffer;
  if (target == nullptr) throw EVLMException(code, ErrorLNilPointer);
  if (Value.GetIsNull()) {
    SetNullFlag(true, tableFieldNo, target);
    return;
  }
  const TVLMBaseFieldType type = field.BaseFieldType;
  if (IsBLOBFieldType(type)) {
    throw EVLMException(TableNumbering ? kSetValueBLOBTableFieldNo : kSetValueBLOBCursorFieldNo,
                        ErrorLSetBLOBFieldValueIsNotAllowed, FieldNo, FTableName);
  }
  Value.Cast(type);
  ::SetFieldDataFromValue(tableFieldNo, *FFieldDefs, Value, target);
}
