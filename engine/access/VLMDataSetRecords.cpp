// TVLMDataSet: the read path. Record buffers, fetching with its short-cuts, positions,
// bookmarks, record numbers and counts, and field data between the engine's encoding and the
// class library's record encoding.
//
// Field data (a data field's value in the record encoding of platform/db/RecordEncoding.h on
// the dataset's side, the engine's in-memory encoding of VLMFieldTypes.h on the cursor's):
//   advanced type                 engine                    record encoding
//   aftChar, aftString            text + zero byte          the same, cut to the field's bytes
//   aftWideChar, aftWideString    UTF-16 text in the        UTF-16 text copied in full (the
//                                 record (the cursor hands  record keeps characters, never
//                                 its address)              the engine's address)
//   integer types                 1, 2, 4 or 8 bytes,       the field type's width (ftSmallint
//                                 signed or unsigned        int16, ftWord uint16, ftInteger
//                                                           and ftAutoInc int32, ftLargeint
//                                                           int64); written back through the
//                                                           engine's cast (30051 out of range)
//   aftSingle                     4-byte single             double; written as the single
//                                                           nearest to the double's text
//   aftExtended                   exactly 10 bytes          double
//   aftDate                       int32 day number          int32 (date-time + 693594)
//   aftTime                       int32 milliseconds        int32 milliseconds, rounded
//   aftDateTime                   date int32, time int32    double milliseconds
//   aftTimeStamp                  date int32, time int32    16-byte SQL time stamp
//   aftBoolean, aftCurrency, bytes   the same bytes
// Dates, times and date-times travel through the class library's date-time value, so a date
// before 1899-12-30 keeps its time of day (RecordEncoding.h).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDataSet.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMConverts.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMVariantCast.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"
#include "platform/db/RecordEncoding.h"

namespace {

template <typename T>
T Load(const uint8_t* Source) {
  T value{};
  std::memcpy(&value, Source, sizeof(T));
  return value;
}

template <typename T>
void Store(uint8_t* Dest, T Value) {
  std::memcpy(Dest, &Value, sizeof(T));
}

// The record ID held in a bookmark (7 bytes: the ID, then the flag).
TVLMRecordID BookmarkID(const uint8_t* Bytes) {
  return TVLMRecordID{LoadLE32(Bytes + kVLMBookmarkPageNoOffset),
                      LoadLE16(Bytes + kVLMBookmarkPageItemNoOffset)};
}

int32_t CheckedInt32(int64_t Value) {
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
    throw ERangeError();
  return static_cast<int32_t>(Value);
}

bool IsIntegerStorage(TVLMBaseFieldType Type) {
  return Type >= bftSignedInt8 && Type <= bftUnsignedInt32;
}

int64_t LoadStorageInt(TVLMBaseFieldType Type, const uint8_t* Source) {
  switch (Type) {
    case bftSignedInt8:
      return Load<int8_t>(Source);
    case bftSignedInt16:
      return Load<int16_t>(Source);
    case bftSignedInt32:
      return Load<int32_t>(Source);
    case bftSignedInt64:
      return Load<int64_t>(Source);
    case bftUnsignedInt8:
      return Load<uint8_t>(Source);
    case bftUnsignedInt16:
      return Load<uint16_t>(Source);
    default:
      return Load<uint32_t>(Source);
  }
}

// The integer of the record encoding of an integer field type.
int64_t LoadRecordInt(TFieldType Type, const uint8_t* Source) {
  switch (Type) {
    case ftSmallint:
      return Load<int16_t>(Source);
    case ftWord:
      return Load<uint16_t>(Source);
    case ftLargeint:
      return Load<int64_t>(Source);
    default:
      return Load<int32_t>(Source);
  }
}

void StoreRecordInt(TFieldType Type, int64_t Value, uint8_t* Dest) {
  switch (Type) {
    case ftSmallint:
      return Store(Dest, static_cast<int16_t>(Value));
    case ftWord:
      return Store(Dest, static_cast<uint16_t>(Value));
    case ftLargeint:
      return Store(Dest, Value);
    default:
      return Store(Dest, static_cast<int32_t>(Value));
  }
}

// Value as the record encoding of integer field type Type carries it: cut to the type's width
// (the encoding written and read back, on the stack).
inline int64_t RecordIntValue(TFieldType Type, int64_t Value) {
  uint8_t encoded[8];
  StoreRecordInt(Type, Value, encoded);
  return LoadRecordInt(Type, encoded);
}

// CastInto of a 64-bit integer into integer storage type Type when the type holds the value:
// the same bytes (the value in the type's width, at most DestSize of them) without the cast's
// buffer. False, Dest untouched, when the value is out of the type's range (the cast raises).
// Inline: it is most of the cost of an integer field write.
template <class T>
[[gnu::always_inline]] inline bool StoreFittingInt(int64_t Value, uint8_t* Dest, int32_t DestSize) {
  if (!std::in_range<T>(Value)) return false;
  const auto narrow = static_cast<T>(Value);
  std::memcpy(Dest, &narrow, std::min(sizeof(T), static_cast<size_t>(std::max(DestSize, 0))));
  return true;
}
[[gnu::always_inline]] inline bool StoreFittingInt(TVLMBaseFieldType Type, int64_t Value,
                                                  uint8_t* Dest, int32_t DestSize) {
  switch (Type) {
    case bftSignedInt8:
      return StoreFittingInt<int8_t>(Value, Dest, DestSize);
    case bftSignedInt16:
      return StoreFittingInt<int16_t>(Value, Dest, DestSize);
    case bftSignedInt32:
      return StoreFittingInt<int32_t>(Value, Dest, DestSize);
    case bftSignedInt64:
      return StoreFittingInt<int64_t>(Value, Dest, DestSize);
    case bftUnsignedInt8:
      return StoreFittingInt<uint8_t>(Value, Dest, DestSize);
    case bftUnsignedInt16:
      return StoreFittingInt<uint16_t>(Value, Dest, DestSize);
    case bftUnsignedInt32:
      return StoreFittingInt<uint32_t>(Value, Dest, DestSize);
    default:
      return false;
  }
}

// The engine's cast of one value into Dest (the target's in-memory size); raises the cast's
// 30051 / 30052 before Dest changes.
void CastInto(const void* Source, TVLMBaseFieldType SourceType, int32_t SourceSize,
              TVLMBaseFieldType TargetType, uint8_t* Dest, int32_t DestSize) {
  int32_t size = 0;
  void* cast = CastToNewBuffer(Source, SourceType, TargetType, size, SourceSize);
  std::memcpy(Dest, cast, static_cast<size_t>(std::min(size, DestSize)));
  MemoryManager.FreeAndNilMem(cast);
}

// A double as the nearest single to its text (15 significant digits, as the class library
// prints it), so that 0.1 stores the single of 0.1 and not of the double's binary value.
float DoubleToSingleByText(double Value) {
  if (!std::isfinite(Value)) return static_cast<float>(Value);
  char text[64];
  const auto printed =
      std::to_chars(text, text + sizeof(text), Value, std::chars_format::general, 15);
  float result = 0;
  const auto parsed = std::from_chars(text, printed.ptr, result);
  if (parsed.ec != std::errc()) {
    // Beyond a single's range: the engine's cast says so (30051).
    uint8_t cast[4];
    CastInto(&Value, bftDouble, 8, bftSingle, cast, 4);
    return Load<float>(cast);
  }
  return result;
}

// Points the cursor at a buffer for one operation and back to the one before.
class TCursorBufferScope {
 public:
  TCursorBufferScope(TVLMCursor& Cursor, uint8_t* Buffer)
      : FCursor(Cursor), FPrevious(Cursor.FCurrentRecordBuffer) {
    Cursor.FCurrentRecordBuffer = Buffer;
  }
  ~TCursorBufferScope() { FCursor.FCurrentRecordBuffer = FPrevious; }
  TCursorBufferScope(const TCursorBufferScope&) = delete;
  TCursorBufferScope& operator=(const TCursorBufferScope&) = delete;

 private:
  TVLMCursor& FCursor;
  uint8_t* FPrevious;
};

}  // namespace

// ---- Record buffers ------------------------------------------------------------------------

int32_t TVLMDataSet::GetRecordBufferSize() const {
  return FHandle != nullptr ? FHandle->FRecordBufferSize : 0;
}

int32_t TVLMDataSet::GetRecordSize() const {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetRecordSizeNoCursor, ErrorLNilPointer);
  if (FHandle->FBookmarkOffset > std::numeric_limits<uint16_t>::max()) throw ERangeError();
  return FHandle->FBookmarkOffset;
}

int32_t TVLMDataSet::GetCalcFieldsOffset() const {
  return FCalcFieldsOffset;
}

void TVLMDataSet::CheckCalcFieldsArea(TRecordBuffer Buffer) const {
  if (Buffer == nullptr) throw EVLMException(kVLMCodeClearCalcFieldsNoBuffer, ErrorLNilPointer);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeClearCalcFieldsNoCursor, ErrorLNilPointer);
}

void TVLMDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  CheckCalcFieldsArea(Buffer);
  TDataSet::ClearCalcFields(Buffer);
}

void TVLMDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeInitRecordNoCursor, ErrorLNilPointer);
  std::memset(Buffer, 0, static_cast<size_t>(FHandle->FRecordBufferSize));
  FHandle->InternalInitRecord(Buffer, true);
}

void TVLMDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  uint8_t* bookmark = Buffer + FHandle->FBookmarkOffset;
  StoreLE32(bookmark + kVLMBookmarkPageNoOffset, 0xFFFFFFFFu);
  StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, 0xFFFFu);
}

// ---- Bookmarks -----------------------------------------------------------------------------

void TVLMDataSet::GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) const {
  if (Buffer == nullptr) throw EVLMException(kVLMCodeGetBookmarkDataNoBuffer, ErrorLNilPointer);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetBookmarkDataNoCursor, ErrorLNilPointer);
  Data.assign(reinterpret_cast<const char*>(Buffer + FHandle->FBookmarkOffset), kVLMBookmarkSize);
}

void TVLMDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetBookmarkDataNoCursor, ErrorLNilPointer);
  if (Buffer == nullptr) throw EVLMException(kVLMCodeSetBookmarkDataNoBuffer, ErrorLNilPointer);
  if (Data.size() < kVLMBookmarkFlagOffset) return;
  std::memcpy(Buffer + FHandle->FBookmarkOffset, Data.data(), kVLMBookmarkFlagOffset);
}

TBookmarkFlag TVLMDataSet::GetBookmarkFlag(TRecordBuffer Buffer) const {
  if (Buffer == nullptr) throw EVLMException(kVLMCodeGetBookmarkFlagNoBuffer, ErrorLNilPointer);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetBookmarkFlagNoCursor, ErrorLNilPointer);
  return static_cast<TBookmarkFlag>(Buffer[FHandle->FBookmarkOffset + kVLMBookmarkFlagOffset]);
}

void TVLMDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetBookmarkFlagNoCursor, ErrorLNilPointer);
  Buffer[FHandle->FBookmarkOffset + kVLMBookmarkFlagOffset] = static_cast<uint8_t>(Value);
}

void TVLMDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.size() < kVLMBookmarkFlagOffset)
    throw EVLMException(kVLMCodeGotoBookmarkNoBookmark, ErrorLNilPointer);
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGotoBookmarkNoCursor, ErrorLNilPointer);
  FHandle->SetPosition(false, false, BookmarkID(reinterpret_cast<const uint8_t*>(Bookmark.data())));
}

void TVLMDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetToRecordNoCursor, ErrorLNilPointer);
  if (Buffer == nullptr) throw EVLMException(kVLMCodeSetToRecordNoBuffer, ErrorLNilPointer);
  TBookmark bookmark;
  GetBookmarkData(Buffer, bookmark);
  InternalGotoBookmark(bookmark);
}

bool TVLMDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (Bookmark.size() < kVLMBookmarkFlagOffset) return false;
  if (FHandle == nullptr) throw EVLMException(kVLMCodeBookmarkValidNoCursor, ErrorLNilPointer);
  TVLMSavedPosition position(*FHandle);
  position.RestoreWhenDone();
  FScratchRecord.assign(static_cast<size_t>(FHandle->FRecordBufferSize), 0);
  TCursorBufferScope scope(*FHandle, FScratchRecord.data());
  FHandle->SetPosition(false, false, BookmarkID(reinterpret_cast<const uint8_t*>(Bookmark.data())));
  return FHandle->IsRecordExists();
}

int32_t TVLMDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark2.empty()) return -1;
  if (Bookmark1.empty()) return 1;
  if (FHandle == nullptr) throw EVLMException(kVLMCodeCompareBookmarksNoCursor, ErrorLNilPointer);
  const auto numberOf = [this](const TBookmark& Bookmark) -> int64_t {
    if (!BookmarkValid(Bookmark)) return -1;
    TVLMSavedPosition position(*FHandle);
    position.RestoreWhenDone();
    TCursorBufferScope scope(*FHandle, FScratchRecord.data());
    FHandle->SetPosition(false, false,
                         BookmarkID(reinterpret_cast<const uint8_t*>(Bookmark.data())));
    return FHandle->GetRecNo();
  };
  const int64_t first = numberOf(Bookmark1);
  const int64_t second = numberOf(Bookmark2);
  if (first == second) return 0;
  return first > second ? 1 : -1;
}

// ---- Fetching ------------------------------------------------------------------------------

void TVLMDataSet::InternalFirst() {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeInternalFirstNoCursor, ErrorLNilPointer);
  FHandle->InternalFirst();
}

void TVLMDataSet::InternalLast() {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeInternalLastNoCursor, ErrorLNilPointer);
  FHandle->InternalLast();
}

TGetResult TVLMDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  if (FHandle == nullptr || Buffer == nullptr)
    throw EVLMException(kVLMCodeGetRecordNoCursor, ErrorLNilPointer);
  const TVLMGetRecordMode mode =
      GetMode == gmNext ? grmNext : (GetMode == gmPrior ? grmPrior : grmCurrent);
  TVLMGetRecordResult result = grrError;
  // The record the last post produced stands ready: no fetch for it.
  const bool ready = FCurrentRecordReady && GetMode == gmCurrent && !FReadyRecord.empty();
  FCurrentRecordReady = false;
  FCursorPositioned = false;
  if (ready) {
    std::memcpy(Buffer, FReadyRecord.data(), FReadyRecord.size());
    result = grrOK;
  } else {
    TCursorBufferScope scope(*FHandle, Buffer);
    try {
      result = FHandle->GetRecordBuffer(mode);
    } catch (...) {
      if (DoCheck) throw;
      return grError;
    }
  }
  switch (result) {
    case grrOK: {
      GetCalcFields(Buffer);
      uint8_t* bookmark = Buffer + FHandle->FBookmarkOffset;
      StoreLE32(bookmark + kVLMBookmarkPageNoOffset, FHandle->FCurrentRecordID.PageNo);
      StoreLE16(bookmark + kVLMBookmarkPageItemNoOffset, FHandle->FCurrentRecordID.PageItemNo);
      bookmark[kVLMBookmarkFlagOffset] = abfCurrent;
      return grOK;
    }
    case grrBOF:
      return grBOF;
    case grrEOF:
      return grEOF;
    default:
      if (DoCheck) throw EVLMException(kVLMCodeCannotRetrieveRecord, ErrorLGetRecordFailed);
      return grError;
  }
}

bool TVLMDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (FHandle == nullptr || IsEmpty() || Buffer == nullptr) return false;
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr || GetBookmarkFlag(active) != bfCurrent) return false;
  FHandle->SetPosition(false, false, BookmarkID(active + FHandle->FBookmarkOffset));
  CursorPosChanged();
  TCursorBufferScope scope(*FHandle, Buffer);
  return FHandle->GetRecordBuffer(grmCurrent) == grrOK;
}

void TVLMDataSet::GetCurrentRecordID(TVLMRecordID& ID) const {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetCurrentRecordIDNoCursor, ErrorLNilPointer);
  ID = FHandle->FCurrentRecordID;
}

// ---- Record numbers and counts -------------------------------------------------------------

int32_t TVLMDataSet::GetRecordCount() {
  if (!Active()) return 0;
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetRecordCountNoCursor, ErrorLNilPointer);
  return CheckedInt32(FHandle->GetRecordCount());
}

int32_t TVLMDataSet::GetRecNo() {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetRecNoNoCursor, ErrorLNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (State() == dsInsert || active == nullptr) return -1;
  TCursorBufferScope scope(*FHandle, active);
  FHandle->SetPosition(false, false, BookmarkID(active + FHandle->FBookmarkOffset));
  // The cursor left the record the window thought it stood on.
  CursorPosChanged();
  return CheckedInt32(FHandle->GetRecNo());
}

void TVLMDataSet::SetRecNoHook(int32_t Value) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetRecNoNoCursor, ErrorLNilPointer);
  FHandle->SetRecNo(Value);
  FCursorPositioned = true;
}

void TVLMDataSet::Refresh() {
  FCursorPositioned = false;
  FCurrentRecordReady = false;
  if (!Active()) return;
  CheckBrowseMode();
  DataEvent(deDataSetChange, 0);
  FHandle->DeactivateFilters();
  if (Filtered()) {
    FHandle->ActivateFilters(Filter(), FilterOptions().Contains(foCaseInsensitive),
                             !FilterOptions().Contains(foNoPartialCompare));
  }
  TRecordBuffer active = ActiveBuffer();
  if (active != nullptr &&
      BookmarkValid(std::string(reinterpret_cast<const char*>(active + FHandle->FBookmarkOffset),
                                kVLMBookmarkSize))) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  } else {
    First();
  }
}

// ---- Field data ----------------------------------------------------------------------------

namespace {

[[noreturn]] [[gnu::noinline]] void RaiseShownFieldNumber(const TVLMFieldDefs* Shown,
                                                          int32_t FieldNo) {
  throw EVLMException(kVLMCodeFieldNumber, ErrorLInvalidFieldNumber, FieldNo,
                      Shown != nullptr ? Shown->GetCount() : 0);
}

// Inline with its error out of line: every field read of a scan asks it.
inline const TVLMFieldDef& ShownFieldDef(const TVLMCursor& Cursor, int32_t FieldNo) {
  const TVLMFieldDefs* shown = Cursor.FVisibleFieldDefs != nullptr ? Cursor.FVisibleFieldDefs.get()
                                                                   : Cursor.FFieldDefs.get();
  // No definition list overrides GetCount (VLMFieldAccess.h): the base's, without the call.
  if (shown == nullptr || FieldNo < 0 || FieldNo >= shown->TVLMMetaObjectDefs::GetCount())
    RaiseShownFieldNumber(shown, FieldNo);
  return *shown->GetDef(FieldNo);
}

bool IsWideStorage(TVLMBaseFieldType Type) {
  return Type == bftWideChar || Type == bftWideVarchar;
}

bool IsTextStorage(TVLMBaseFieldType Type) {
  return Type == bftChar || Type == bftVarchar;
}

// A data field as the in-place reads take it: its 0-based number, its shown definition, and
// whether its value is read where the record keeps it (integers shown as integer fields, 8-bit
// texts shown as string fields; the others take the engine's copy).
struct TInPlaceField {
  int32_t FieldNo;
  const TVLMFieldDef& Shown;
  TFieldType Type;
  bool Integer;
  bool Text;
};
inline TInPlaceField InPlaceField(const TVLMCursor& Cursor, const TField& Field) {
  const int32_t fieldNo = Field.FieldNo() - 1;
  const TVLMFieldDef& def = ShownFieldDef(Cursor, fieldNo);
  const TFieldType type = Field.DataType();
  const bool integer = IsIntegerStorage(def.BaseFieldType) &&
                       (type == ftSmallint || type == ftWord || type == ftInteger ||
                        type == ftAutoInc || type == ftLargeint);
  const bool text = IsTextStorage(def.BaseFieldType) && (type == ftString || type == ftFixedChar);
  return TInPlaceField{fieldNo, def, type, integer, text};
}

}  // namespace

bool TVLMDataSet::GetFieldData(const TField& Field, uint8_t* Buffer) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetFieldDataNoCursor, ErrorLNilPointer);
  // A key buffer ends where a record's calculated fields begin: they have no key value.
  if (State() == dsSetKey && Field.Calculated()) return false;
  return TDataSet::GetFieldData(Field, Buffer);
}

inline const TVLMFieldDef* TVLMDataSet::StoredFieldIfNotNull(int32_t FieldNo,
                                                             const TVLMFieldDef& Shown,
                                                             TRecordBuffer Record) const {
  // The shown definition came from FVisibleFieldDefs when the cursor has them: its number is
  // checked there already. Without them it is the table's own definition FieldNo, checked by
  // ShownFieldDef: the cursor's resolution would find the same.
  if (FHandle->FVisibleFieldDefs != nullptr) return FHandle->TableFieldIfNotNull(Shown, Record);
  return CheckedFieldIfNotNull(FieldNo, *FHandle->FFieldDefs, Shown, Record);
}

namespace {

bool IsInPlaceIntegerType(TFieldType Type) {
  return Type == ftSmallint || Type == ftWord || Type == ftInteger || Type == ftAutoInc ||
         Type == ftLargeint;
}

// A text's length as GetDataFieldData's copy and the field see it: it ends at the text's zero
// byte, the stored field's last byte, the shown field's bytes or the field's last byte; the field
// then reads at most Size characters.
inline size_t InPlaceTextLength(const TField& Field, const uint8_t* Data, size_t StoredLimit,
                                size_t ShownSize) {
  const auto size = static_cast<size_t>(std::max(Field.DataSize(), 0));
  // The zero byte is looked for only within the bounds: one beyond them changes nothing.
  const size_t limit = std::min({StoredLimit, size > 0 ? size - 1 : 0, ShownSize,
                                 static_cast<size_t>(std::max(Field.Size(), 0))});
  const auto* zero = static_cast<const uint8_t*>(std::memchr(Data, 0, limit));
  return zero != nullptr ? static_cast<size_t>(zero - Data) : limit;
}

}  // namespace

bool TVLMDataSet::ReadInPlace(const TField& Field, TInPlaceValue& Value) {
  // A scan's read: a record of the browsing or editing states and a plan made for this field's
  // type under the cursor's definitions as they stand (the checks ReadInPlaceGeneral makes,
  // answered by the plan). Kept free of calls but the last, so that it needs no frame.
  const TVLMCursor* const cursor = FHandle.get();
  const TDataSetState state = State();
  if (cursor != nullptr && (state == dsBrowse || state == dsEdit || state == dsInsert) &&
      WindowCount() > 0 && !Field.Calculated() &&
      FInPlacePlanGeneration == cursor->DefinitionsGeneration()) {
    // A field number of 0 or less wraps beyond every plan.
    const size_t index = static_cast<size_t>(static_cast<uint32_t>(Field.FieldNo())) - 1;
    const TFieldType type = Field.DataType();
    if (index < FInPlacePlans.size() && FInPlacePlans[index].Type == type &&
        ReadOnPlan(Field, FInPlacePlans[index], ActiveBuffer(), Value))
      return true;
  }
  return ReadInPlaceGeneral(Field, Value);
}

bool TVLMDataSet::ReadInPlaceGeneral(const TField& Field, TInPlaceValue& Value) {
  // The cases GetFieldData answers otherwise (or raises for) take its road.
  const TVLMCursor* const cursor = FHandle.get();
  if (cursor == nullptr || Field.Calculated() || Field.FieldNo() <= 0 || !Active()) return false;
  const TRecordBuffer record = ActiveBuffer();
  if (record == nullptr) return false;
  // The field's own type settles most fields that take the general road.
  const TFieldType type = Field.DataType();
  if (!IsInPlaceIntegerType(type) && type != ftString && type != ftFixedChar) return false;
  const TInPlacePlan* const planned = InPlacePlan(*cursor, Field, record);
  if (planned == nullptr) return ReadInPlaceUnplanned(*cursor, Field, record, Value);
  return ReadOnPlan(Field, *planned, record, Value);
}

inline bool TVLMDataSet::ReadOnPlan(const TField& Field, const TInPlacePlan& Plan,
                                    TRecordBuffer Record, TInPlaceValue& Value) {
  const TFieldType type = Field.DataType();
  const bool integer = Plan.Kind == TInPlacePlan::kInteger;
  if (!integer && (Plan.Kind != TInPlacePlan::kText || (type != ftString && type != ftFixedChar)))
    return false;
  // The table field's null flag (CheckedFieldIfNotNull's read, its checks planned).
  const uint32_t bit = Plan.TableFieldNo;
  Value.Null = ((Record[bit >> 3] >> (bit & 7u)) & 1u) != 0;
  if (Value.Null) return true;
  if (integer)
    Value.Integer = RecordIntValue(type, LoadStorageInt(Plan.Storage, Record + Plan.Offset));
  else
    ReadPlannedText(Field, Plan, Record, Value);
  return true;
}

void TVLMDataSet::ReadPlannedText(const TField& Field, const TInPlacePlan& Plan,
                                  TRecordBuffer Record, TInPlaceValue& Value) {
  const uint8_t* const data = Record + Plan.Offset;
  Value.Text = reinterpret_cast<const char*>(data);
  Value.Length = InPlaceTextLength(Field, data, Plan.StoredLimit, Plan.ShownSize);
}

const TVLMDataSet::TInPlacePlan* TVLMDataSet::InPlacePlan(const TVLMCursor& Cursor,
                                                          const TField& Field,
                                                          TRecordBuffer Record) {
  const auto index = static_cast<size_t>(Field.FieldNo() - 1);
  if (FInPlacePlanGeneration != Cursor.DefinitionsGeneration() || index >= FInPlacePlans.size() ||
      FInPlacePlans[index].Type != Field.DataType()) {
    if (!PlanInPlaceRead(Cursor, Field, Record)) return nullptr;
  }
  return &FInPlacePlans[index];
}

bool TVLMDataSet::PlanInPlaceRead(const TVLMCursor& Cursor, const TField& Field,
                                  TRecordBuffer Record) {
  const uint64_t generation = Cursor.DefinitionsGeneration();
  if (FInPlacePlanGeneration != generation) {
    FInPlacePlans.clear();
    FInPlacePlanGeneration = generation;
  }
  // What ShownFieldDef, the cursor's resolution and CheckedFieldIfNotNull check, answered once;
  // a field they refuse is not planned (the unplanned read raises their errors).
  const int32_t fieldNo = Field.FieldNo() - 1;
  const TVLMFieldDefs* table = Cursor.FFieldDefs.get();
  const TVLMFieldDefs* shown =
      Cursor.FVisibleFieldDefs != nullptr ? Cursor.FVisibleFieldDefs.get() : table;
  if (shown == nullptr || table == nullptr || fieldNo < 0 || fieldNo >= shown->GetCount())
    return false;
  const TVLMFieldDef& def = *shown->GetDef(fieldNo);
  TInPlacePlan plan;
  plan.Type = Field.DataType();
  plan.Storage = def.BaseFieldType;
  const bool integerType = IsInPlaceIntegerType(plan.Type);
  if (integerType && IsIntegerStorage(def.BaseFieldType)) {
    plan.Kind = TInPlacePlan::kInteger;
  } else if (!integerType && IsTextStorage(def.BaseFieldType)) {
    plan.Kind = TInPlacePlan::kText;
  } else {
    plan.Kind = TInPlacePlan::kGeneral;
  }
  if (plan.Kind != TInPlacePlan::kGeneral) {
    const int32_t tableFieldNo = Cursor.FVisibleFieldDefs != nullptr ? def.TableFieldNo : fieldNo;
    if (tableFieldNo < 0 || tableFieldNo >= table->GetCount()) return false;
    const TVLMFieldDef& stored = *table->GetDef(tableFieldNo);
    if (!IsFieldLayoutUsable(stored, table->GetCount(), Record)) return false;
    plan.TableFieldNo = static_cast<uint32_t>(tableFieldNo);
    plan.Offset = stored.MemoryOffset;
    plan.StoredLimit = static_cast<uint32_t>(std::max(stored.MemoryDataSize - 1, 0));
    plan.ShownSize = static_cast<uint32_t>(std::max(def.MemoryDataSize, 0));
    // The engine copies a fixed-size table field whole from the converted value (at most
    // kInPlaceWriteSize bytes: the value and the zeros behind it).
    if (plan.Kind == TInPlacePlan::kInteger && !IsTextStorage(stored.BaseFieldType) &&
        !IsWideStorage(stored.BaseFieldType) && stored.MemoryDataSize > 0 &&
        stored.MemoryDataSize <= static_cast<int32_t>(kInPlaceWriteSize))
      plan.StoredSize = static_cast<uint32_t>(stored.MemoryDataSize);
  }
  const auto index = static_cast<size_t>(fieldNo);
  if (index >= FInPlacePlans.size()) FInPlacePlans.resize(index + 1);
  FInPlacePlans[index] = plan;
  return true;
}

bool TVLMDataSet::ReadInPlaceUnplanned(const TVLMCursor& Cursor, const TField& Field,
                                       TRecordBuffer Record, TInPlaceValue& Value) const {
  // GetDataFieldData's in-place cases, read as it reads them (the field's type was checked).
  const TFieldType type = Field.DataType();
  const bool integerType = IsInPlaceIntegerType(type);
  const int32_t fieldNo = Field.FieldNo() - 1;
  const TVLMFieldDef& def = ShownFieldDef(Cursor, fieldNo);
  const bool integer = integerType && IsIntegerStorage(def.BaseFieldType);
  if (!integer && (integerType || !IsTextStorage(def.BaseFieldType))) return false;
  const TVLMFieldDef* stored =
      Cursor.FVisibleFieldDefs != nullptr
          ? Cursor.TableFieldIfNotNull(def, Record)
          : CheckedFieldIfNotNull(fieldNo, *Cursor.FFieldDefs, def, Record);
  Value.Null = stored == nullptr;
  if (Value.Null) return true;
  const uint8_t* data = Record + stored->MemoryOffset;
  if (integer) {
    Value.Integer = RecordIntValue(type, LoadStorageInt(def.BaseFieldType, data));
    return true;
  }
  Value.Text = reinterpret_cast<const char*>(data);
  Value.Length =
      InPlaceTextLength(Field, data, static_cast<size_t>(std::max(stored->MemoryDataSize - 1, 0)),
                        static_cast<size_t>(std::max(def.MemoryDataSize, 0)));
  return true;
}

bool TVLMDataSet::GetDataFieldData(const TField& Field, TRecordBuffer Record, uint8_t* Buffer) {
  if (!Active() || Record == nullptr || Field.FieldNo() <= 0) return false;
  // Integers and 8-bit texts (what a scan reads most) are taken from the record in place.
  const auto [fieldNo, def, type, integer, text] = InPlaceField(*FHandle, Field);
  if (integer || text) {
    // The cursor's checks and null flag without its copy; the value is then read where the
    // table field it shows stands in the record.
    // The shown definition came from FVisibleFieldDefs when the cursor has them: its number
    // is checked there already.
    const TVLMFieldDef* shown = StoredFieldIfNotNull(fieldNo, def, Record);
    if (shown == nullptr) return false;
    if (Buffer == nullptr) return true;
    const TVLMFieldDef& stored = *shown;
    const uint8_t* data = Record + stored.MemoryOffset;
    if (integer) {
      StoreRecordInt(type, LoadStorageInt(def.BaseFieldType, data), Buffer);
      return true;
    }
    // The text as the cursor copies it (before the stored field's last byte), cut to the
    // shown field's bytes and to the field's, zero bytes after it and in the field's last byte.
    const auto size = static_cast<size_t>(std::max(Field.DataSize(), 0));
    const auto limit = static_cast<size_t>(std::max(stored.MemoryDataSize - 1, 0));
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, limit));
    const size_t length =
        std::min({zero != nullptr ? static_cast<size_t>(zero - data) : limit, size,
                  static_cast<size_t>(std::max(def.MemoryDataSize, 0))});
    std::memcpy(Buffer, data, length);
    std::memset(Buffer + length, 0, size - length);
    if (size > 0) Buffer[size - 1] = 0;
    return true;
  }
  // The engine's form of the value: on the stack for the usual sizes.
  const size_t rawSize = static_cast<size_t>(std::max(def.MemoryDataSize, 16)) + 2;
  std::array<uint8_t, 272> small;
  std::vector<uint8_t> large;
  uint8_t* const raw =
      rawSize <= small.size() ? small.data() : (large.resize(rawSize), large.data());
  std::memset(raw, 0, rawSize);
  if (!FHandle->GetFieldData(fieldNo, Record, raw)) return false;
  if (Buffer == nullptr) return true;
  const auto size = static_cast<size_t>(std::max(Field.DataSize(), 0));
  if (IsWideStorage(def.BaseFieldType)) {
    // The cursor hands the address of the text in the record; the characters are copied.
    const void* text = nullptr;
    std::memcpy(&text, raw, sizeof(text));
    std::memset(Buffer, 0, size);
    const auto* units = static_cast<const uint8_t*>(text);
    // Characters only: the record's terminator and the field's last unit stay zero.
    const size_t limit =
        std::min(static_cast<size_t>(std::max(def.MemoryDataSize, 0)) / 2, size / 2) -
        (size >= 2 ? 1 : 0);
    for (size_t i = 0; text != nullptr && i < limit; ++i) {
      const auto unit = Load<char16_t>(units + 2 * i);
      if (unit == 0) break;
      Store(Buffer + 2 * i, unit);
    }
    return true;
  }
  if (IsIntegerStorage(def.BaseFieldType) &&
      (Field.DataType() == ftSmallint || Field.DataType() == ftWord ||
       Field.DataType() == ftInteger || Field.DataType() == ftAutoInc ||
       Field.DataType() == ftLargeint)) {
    StoreRecordInt(Field.DataType(), LoadStorageInt(def.BaseFieldType, raw), Buffer);
    return true;
  }
  switch (def.AdvancedFieldType) {
    case aftSingle:
      Store(Buffer, static_cast<double>(Load<float>(raw)));
      return true;
    case aftExtended: {
      long double value = 0;
      std::memcpy(&value, raw, 10);
      Store(Buffer, static_cast<double>(value));
      return true;
    }
    case aftTimeStamp: {
      const TVLMDateTime value{Load<int32_t>(raw), Load<int32_t>(raw + 4)};
      VariantToNative(ftTimeStamp, 0, Variant::FromDate(VLMDateTimeToDateTime(value)), Buffer);
      return true;
    }
    default:
      break;
  }
  switch (Field.DataType()) {
    case ftDate:
      Store(Buffer, DateTimeToNativeDate(VLMDateToDate(Load<int32_t>(raw))));
      return true;
    case ftTime:
      Store(Buffer, DateTimeToNativeTime(VLMTimeToTime(Load<int32_t>(raw))));
      return true;
    case ftDateTime: {
      const TVLMDateTime value{Load<int32_t>(raw), Load<int32_t>(raw + 4)};
      Store(Buffer, DateTimeToNativeDateTime(VLMDateTimeToDateTime(value)));
      return true;
    }
    default:
      break;
  }
  std::memset(Buffer, 0, size);
  std::memcpy(Buffer, raw,
              std::min(size, static_cast<size_t>(std::max(def.MemoryDataSize, 0))));
  if (IsTextStorage(def.BaseFieldType) && size > 0) Buffer[size - 1] = 0;
  return true;
}

void TVLMDataSet::SetFieldData(const TField& Field, const uint8_t* Buffer) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetFieldDataNoCursor, ErrorLNilPointer);
  switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      throw EVLMException(kVLMCodeNotInEditMode, ErrorLDatasetIsNotInEditOrInsertMode);
  }
  if (State() == dsSetKey && (Field.FieldNo() < 0 || Field.Calculated() ||
                               (FIndexFieldCount > 0 && !GetIsIndexField(Field))))
    throw EVLMException(kVLMCodeNotIndexField, ErrorANotIndexField, Field.DisplayName());
  FValuesChanged = true;
  TDataSet::SetFieldData(Field, Buffer);
}

bool TVLMDataSet::WriteIntegerInPlace(const TField& Field, TRecordBuffer Record,
                                      const uint8_t* Buffer) {
  if (Record == nullptr || !IsInPlaceIntegerType(Field.DataType())) return false;
  const TInPlacePlan* const plan = InPlacePlan(*FHandle, Field, Record);
  if (plan == nullptr || plan->Kind != TInPlacePlan::kInteger || plan->StoredSize == 0)
    return false;
  // The general road's engine value: the integer in the shown field's storage, zeros behind.
  std::array<uint8_t, kInPlaceWriteSize> engine{};
  if (!StoreFittingInt(plan->Storage, LoadRecordInt(Field.DataType(), Buffer), engine.data(),
                       static_cast<int32_t>(plan->ShownSize)))
    return false;  // the cast raises on the general road
  std::memcpy(Record + plan->Offset, engine.data(), plan->StoredSize);
  SetNullFlag(false, static_cast<int32_t>(plan->TableFieldNo), Record);
  return true;
}

void TVLMDataSet::SetDataFieldData(const TField& Field, TRecordBuffer Record,
                                   const uint8_t* Buffer) {
  if (Field.FieldNo() <= 0) {
    TDataSet::SetDataFieldData(Field, Record, Buffer);
    return;
  }
  // An integer (a key value, an edited number) goes straight into the record on its plan.
  if (Buffer != nullptr && WriteIntegerInPlace(Field, Record, Buffer)) return;
  const int32_t fieldNo = Field.FieldNo() - 1;
  const TVLMFieldDef& def = ShownFieldDef(*FHandle, fieldNo);
  if (Buffer == nullptr) {
    FHandle->SetFieldData(fieldNo, Record, nullptr);
    return;
  }
  const auto size = static_cast<size_t>(std::max(Field.DataSize(), 0));
  if (IsWideStorage(def.BaseFieldType)) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
      const auto unit = Load<char16_t>(Buffer + i);
      if (unit == 0) break;
      text.push_back(unit);
    }
    const void* address = text.c_str();
    FHandle->SetFieldData(fieldNo, Record, &address);
    return;
  }
  if (IsTextStorage(def.BaseFieldType)) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(Buffer, 0, size));
    const std::string text(reinterpret_cast<const char*>(Buffer),
                           end != nullptr ? static_cast<size_t>(end - Buffer) : size);
    FHandle->SetFieldData(fieldNo, Record, text.c_str());
    return;
  }
  // The engine's form of the value, zero past it: on the stack for the usual sizes.
  const size_t engineSize = static_cast<size_t>(std::max(def.MemoryDataSize, 16));
  std::array<uint8_t, 272> small;
  std::vector<uint8_t> large;
  uint8_t* const engine =
      engineSize <= small.size() ? small.data() : (large.resize(engineSize), large.data());
  std::memset(engine, 0, engineSize);
  if (IsIntegerStorage(def.BaseFieldType) && IsInPlaceIntegerType(Field.DataType())) {
    const int64_t value = LoadRecordInt(Field.DataType(), Buffer);
    if (!StoreFittingInt(def.BaseFieldType, value, engine, def.MemoryDataSize))
      CastInto(&value, bftSignedInt64, 8, def.BaseFieldType, engine, def.MemoryDataSize);
  } else if (def.AdvancedFieldType == aftSingle) {
    Store(engine, DoubleToSingleByText(Load<double>(Buffer)));
  } else if (def.AdvancedFieldType == aftExtended) {
    const long double value = Load<double>(Buffer);
    std::memcpy(engine, &value, 10);
  } else if (def.AdvancedFieldType == aftTimeStamp) {
    const TVLMDateTime value =
        DateTimeToVLMDateTime(NativeToVariant(ftTimeStamp, 0, Buffer).AsDate());
    Store(engine, value.Date);
    Store(engine + 4, value.Time);
  } else if (Field.DataType() == ftDate) {
    Store(engine, DateToVLMDate(NativeDateToDateTime(Load<int32_t>(Buffer))));
  } else if (Field.DataType() == ftTime) {
    Store(engine, TimeToVLMTime(NativeTimeToDateTime(Load<int32_t>(Buffer))));
  } else if (Field.DataType() == ftDateTime) {
    const TVLMDateTime value =
        DateTimeToVLMDateTime(NativeDateTimeToDateTime(Load<double>(Buffer)));
    Store(engine, value.Date);
    Store(engine + 4, value.Time);
  } else {
    std::memcpy(engine, Buffer,
                std::min(size, static_cast<size_t>(std::max(def.MemoryDataSize, 0))));
  }
  FHandle->SetFieldData(fieldNo, Record, engine);
}

// ---- Field values as engine values ---------------------------------------------------------

void TVLMDataSet::GetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool Flag1,
                                bool TableNumbering) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeGetFieldValueNoCursor, ErrorLNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeGetFieldValueNoCursor, ErrorLNilPointer);
  TCursorBufferScope scope(*FHandle, active);
  FHandle->GetFieldValue(Value, FieldNo, Flag1, TableNumbering);
}

bool TVLMDataSet::PlanFieldRead(int32_t FieldNo, bool TableNumbering, TVLMFieldRead& Read) const {
  return FHandle != nullptr && FHandle->ResolveFieldRead(FieldNo, TableNumbering, Read);
}

void TVLMDataSet::ReadPlannedField(TVLMVariant& Value, const TVLMFieldRead& Read, int32_t FieldNo,
                                   bool Flag1, bool TableNumbering) {
  if (FHandle == nullptr || FHandle.get() != Read.Cursor)
    return GetFieldValue(Value, FieldNo, Flag1, TableNumbering);
  const uint8_t* active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeGetFieldValueNoCursor, ErrorLNilPointer);
  TVLMCursor::ReadResolvedField(Value, Read, active, Flag1);
}

TVLMDataSet::TVLMPlannedRead TVLMDataSet::ReadPlannedInt32(const TVLMFieldRead& Read,
                                                            int32_t& Value) {
  Value = 0;
  if (!PlannedFor(Read) || Read.Field->BaseFieldType != bftSignedInt32 ||
      Read.Field->MemoryDataSize < 4)
    return kVLMPlannedNotPlanned;
  const uint8_t* active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeGetFieldValueNoCursor, ErrorLNilPointer);
  return ReadPlannedInt32(active, Read, Value);
}

TVLMDataSet::TVLMPlannedRead TVLMDataSet::ReadPlannedNarrowText(const TVLMFieldRead& Read,
                                                                std::string_view& Text) {
  Text = {};
  if (!PlannedFor(Read) ||
      (Read.Field->BaseFieldType != bftChar && Read.Field->BaseFieldType != bftVarchar))
    return kVLMPlannedNotPlanned;
  const uint8_t* active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeGetFieldValueNoCursor, ErrorLNilPointer);
  return ReadPlannedNarrowText(active, Read, Text);
}

void TVLMDataSet::SetFieldValue(TVLMVariant& Value, int32_t FieldNo, bool TableNumbering) {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeSetFieldValueNoCursor, ErrorLNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EVLMException(kVLMCodeSetFieldValueNoCursor, ErrorLNilPointer);
  TCursorBufferScope scope(*FHandle, active);
  const TVLMFieldDef* def = nullptr;
  int32_t tableFieldNo = FieldNo;
  if (TableNumbering) {
    if (FHandle->FFieldDefs != nullptr && FieldNo >= 0 && FieldNo < FHandle->FFieldDefs->GetCount())
      def = FHandle->FFieldDefs->GetDef(FieldNo);
  } else {
    def = &ShownFieldDef(*FHandle, FieldNo);
    if (FHandle->FVisibleFieldDefs != nullptr) tableFieldNo = def->TableFieldNo;
  }
  if (def == nullptr || Value.GetIsNull()) {
    FHandle->SetFieldValue(Value, FieldNo, TableNumbering, active);
    return;
  }
  if (IsBLOBFieldType(def->BaseFieldType)) {
    // The whole value, without the terminator an engine text carries.
    int32_t bytes = Value.DataSize;
    if (Value.IsWideStringDataType() || Value.DataType == bftWideClob)
      bytes -= 2;
    else if (Value.IsStringDataType() || Value.DataType == bftClob || Value.DataType == bftBlob)
      bytes -= 1;
    TVLMStream* stream = FHandle->InternalCreateBlobStream(false, tableFieldNo, bomWrite);
    if (stream == nullptr) throw EVLMException(kVLMCodeSetFieldValueNoCursor, ErrorLNilPointer);
    try {
      if (bytes > 0) stream->WriteBuffer(Value.Data, bytes);
    } catch (...) {
      FHandle->ClearBLOBStreams(true);
      throw;
    }
    FHandle->CloseBLOBStream(stream, tableFieldNo);
    return;
  }
  CheckTextFits(Value, *def);
  FHandle->SetFieldValue(Value, FieldNo, TableNumbering, active);
}

void TVLMDataSet::CheckTextFits(const TVLMVariant& Value, const TVLMFieldDef& Def) {
  if ((Value.IsStringDataType() || Value.IsWideStringDataType()) &&
      (IsTextStorage(Def.BaseFieldType) || IsWideStorage(Def.BaseFieldType)) &&
      Value.StrLen() > Def.Size) {
    const int32_t unit = IsWideStorage(Def.BaseFieldType) ? 2 : 1;
    throw EVLMException(kVLMCodeStringTooLong, ErrorLTooLongStringValue, Value.StrLen() * unit,
                        Def.Size * unit);
  }
}

bool TVLMDataSet::IsWideMemoField(const TField& Field) const {
  if (FHandle == nullptr) throw EVLMException(kVLMCodeIsWideMemoNoCursor, ErrorLNilPointer);
  const TVLMFieldDefs* shown = FHandle->FVisibleFieldDefs != nullptr
                                   ? FHandle->FVisibleFieldDefs.get()
                                   : FHandle->FFieldDefs.get();
  const int32_t count = shown != nullptr ? shown->GetCount() : 0;
  const int32_t fieldNo = Field.FieldNo() - 1;
  if (fieldNo < 0 || fieldNo >= count)
    throw EVLMException(kVLMCodeIsWideMemoFieldNumber, ErrorLInvalidFieldNumber, Field.FieldNo(),
                        count);
  return shown->GetDef(fieldNo)->AdvancedFieldType == aftWideMemo;
}

namespace {

// The table field number behind a field of the dataset (its cursor field number FieldNo - 1).
int32_t TableFieldNoOf(const TVLMCursor& Cursor, const TField& Field) {
  const TVLMFieldDef& def = ShownFieldDef(Cursor, Field.FieldNo() - 1);
  return Cursor.FVisibleFieldDefs != nullptr ? def.TableFieldNo : Field.FieldNo() - 1;
}

}  // namespace

std::u16string TVLMDataSet::GetWideMemoField(const TField& Field) {
  if (!IsWideMemoField(Field)) DatabaseErrorFmt(ErrorLNotWideMemoField, {Field.FieldName()}, this);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) return {};
  const int32_t tableFieldNo = TableFieldNoOf(*FHandle, Field);
  TCursorBufferScope scope(*FHandle, active);
  TVLMStream* stream = FHandle->InternalCreateBlobStream(true, tableFieldNo, bomRead);
  if (stream == nullptr) return {};
  std::u16string text;
  try {
    const int64_t size = stream->GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 2, 0);
    stream->SetPosition(0);
    if (size > 0) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(size));
    for (size_t i = 0; i + 1 < static_cast<size_t>(size); i += 2)
      text.push_back(Load<char16_t>(bytes.data() + i));
  } catch (...) {
    FHandle->CloseBLOBStream(stream, tableFieldNo);
    throw;
  }
  FHandle->CloseBLOBStream(stream, tableFieldNo);
  return text;
}

void TVLMDataSet::SetWideMemoField(const TField& Field, const std::u16string& Value) {
  if (!IsWideMemoField(Field)) DatabaseErrorFmt(ErrorLNotWideMemoField, {Field.FieldName()}, this);
  if ((State() != dsEdit && State() != dsInsert) || ActiveBuffer() == nullptr)
    throw EVLMException(kVLMCodeNotInEditMode, ErrorLDatasetIsNotInEditOrInsertMode);
  TRecordBuffer active = ActiveBuffer();
  const int32_t tableFieldNo = TableFieldNoOf(*FHandle, Field);
  {
    TCursorBufferScope scope(*FHandle, active);
    if (Value.empty()) {
      FHandle->SetFieldData(Field.FieldNo() - 1, active, nullptr);
    } else {
      TVLMStream* stream = FHandle->InternalCreateBlobStream(false, tableFieldNo, bomWrite);
      if (stream == nullptr) throw EVLMException(kVLMCodeSetFieldValueNoCursor, ErrorLNilPointer);
      try {
        std::vector<uint8_t> bytes(Value.size() * 2);
        for (size_t i = 0; i < Value.size(); ++i) Store(bytes.data() + 2 * i, Value[i]);
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      } catch (...) {
        FHandle->ClearBLOBStreams(true);
        throw;
      }
      FHandle->CloseBLOBStream(stream, tableFieldNo);
    }
  }
  FValuesChanged = true;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&Field));
}
