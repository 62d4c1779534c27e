/*
 * Builds the key layout of one B-tree index from its column definitions, fills key buffers from
 * record buffers, and orders keys part by part, with nulls first and descending columns negated.
 * It also tracks a root-to-leaf position as a path of page and entry numbers. Assign must run
 * before any key is made or compared, because MakeKeyFromRecordBuffer and CompareKeys both read
 * the Parts offsets and sizes that Assign sets. Key parts may sit at any byte offset, so
 * multi-byte values are copied out rather than read in place.
 */
#include "engine/core/VLMBTreeKey.h"

#include <cstring>
#include <string>

#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/CheckedMath.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"

namespace {

// Copies sizeof(T) bytes into a local so that a value at an unaligned key offset can be read.
template <class T>
T Read(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// Uses only operator<, so the result is -1, 0 or 1 for any ordered type.
template <class T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Maps the three collation results to -1, 0 and 1; any other result throws with the caller's error
// code.
int32_t FromCollation(int result, int32_t errorCode) {
  switch (result) {
    case CSTR_LESS_THAN:
      return -1;
    case CSTR_EQUAL:
      return 0;
    case CSTR_GREATER_THAN:
      return 1;
    default:
      throw EVLMException(errorCode, ErrorGUnknownReturnCode, result);
  }
}

// 8-bit text of at most `size` bytes, up to its first zero.
int32_t Text8Length(const uint8_t* data, int32_t size) {
  // Example: with size 6, the bytes "ab\0..." give 2; with no zero byte in the 6 bytes, the result
  // is 6.
  const void* zero = std::memchr(data, 0, static_cast<size_t>(size));
  return zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - data) : size;
}

// Two 8-bit texts of at most `size` bytes each, each up to its first zero.
[[gnu::noinline]] int32_t CompareBoundedText8(const uint8_t* a, const uint8_t* b, int32_t size,
                                              bool caseInsensitive) {
  const uint32_t flags = SORT_STRINGSORT | (caseInsensitive ? NORM_IGNORECASE : 0);
  return FromCollation(CompareStringA(flags, reinterpret_cast<const char*>(a), Text8Length(a, size),
                                      reinterpret_cast<const char*>(b), Text8Length(b, size)),
                       30045);
}

// UTF-16 text of at most `size` bytes, up to its first zero unit, copied for alignment.
std::u16string WideText(const uint8_t* data, int32_t size) {
  std::u16string text;
  // Units are assembled low byte first from single bytes, so the source needs no alignment. An odd
  // trailing byte is dropped: for size 5, only i = 0 and 2 run.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

// ---- TVLMBTreeKeyRef ----

void TVLMBTreeKeyRef::SetPartCount(int32_t count) {
  if (count < 0) throw ERangeError();
  Parts.resize(static_cast<size_t>(count));
}

// Example: fields with memory sizes 2 and 8 give parts of sizes 3 and 9 at offsets 0 and 3, so
// KeySize is 12.
void TVLMBTreeKeyRef::Assign(const TVLMIndexDef& indexDef, const TVLMFieldDefs* fieldDefs) {
  if (fieldDefs == nullptr) throw EVLMException(20045, ErrorANilPointer);
  // Parts are collected in a local vector. Parts, ComparedPartCount and KeySize are written only
  // after the loop, so a throw inside it leaves them as they were.
  std::vector<TVLMKeyPart> parts;
  int32_t offset = 0;
  for (int32_t i = 0; i < indexDef.GetColumnCount(); ++i) {
    const TVLMIndexColumn& column = indexDef.GetIndexColumn(i);
    const int32_t fieldNo = fieldDefs->GetDefNumberByName(column.FieldName);
    if (fieldNo < 0) throw EVLMException(20043, ErrorACannotFindIndexField, column.FieldName);
    const TVLMFieldDef& field = *fieldDefs->GetDef(fieldNo);
    TVLMKeyPart part;
    part.KeyOffset = offset;
    part.RecordOffset = field.MemoryOffset;
    part.FieldNo = fieldNo;
    // The extra byte holds the null flag ahead of the data.
    part.Size = CheckedAdd(field.MemoryDataSize, 1);
    part.BaseType = field.BaseFieldType;
    part.Descending = column.Descending;
    part.CaseInsensitive = column.CaseInsensitive;
    offset = CheckedAdd(offset, part.Size);
    parts.push_back(part);
  }
  Parts = std::move(parts);
  ComparedPartCount = GetPartCount();
  KeySize = offset;
}

void TVLMBTreeKeyRef::MakeKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* key) const {
  for (const TVLMKeyPart& part : Parts) {
    uint8_t* target = key + part.KeyOffset;
    // The null state comes from the record buffer by field number, not from the data bytes.
    if (CheckNullFlag(part.FieldNo, recordBuffer)) {
      target[0] = 1;
    } else {
      target[0] = 0;
      std::memcpy(target + 1, recordBuffer + part.RecordOffset, static_cast<size_t>(part.Size - 1));
    }
  }
}

int32_t TVLMBTreeKeyRef::CompareText8Part(const TVLMKeyPart& part, const uint8_t* part1,
                                          const uint8_t* part2) {
  // A flag byte of exactly 1 means null; any other value is treated as present.
  const bool null1 = part1[0] == 1, null2 = part2[0] == 1;
  if (null1 || null2) return null1 && null2 ? 0 : (null1 ? -1 : 1);
  const uint8_t* a = part1 + 1;
  const uint8_t* b = part2 + 1;
  const int32_t dataSize = part.Size - 1;
  // A part whose last byte is a zero holds a terminated text: it is read up to its first zero,
  // the same text, without being measured first.
  if (dataSize > 0 && a[dataSize - 1] == 0 && b[dataSize - 1] == 0)
    return AnsiCompareTerminated(reinterpret_cast<const char*>(a),
                                 reinterpret_cast<const char*>(b), part.CaseInsensitive);
  return CompareBoundedText8(a, b, dataSize, part.CaseInsensitive);
}

int32_t TVLMBTreeKeyRef::ComparePart(const TVLMKeyPart& part, const uint8_t* key1,
                                     const uint8_t* key2) const {
  if (part.BaseType == bftChar || part.BaseType == bftVarchar)
    return CompareText8Part(part, key1 + part.KeyOffset, key2 + part.KeyOffset);
  const uint8_t* a = key1 + part.KeyOffset;
  const uint8_t* b = key2 + part.KeyOffset;
  const bool null1 = a[0] == 1, null2 = b[0] == 1;
  if (null1 || null2) return null1 && null2 ? 0 : (null1 ? -1 : 1);
  ++a;
  ++b;
  // The data length excludes the null flag byte.
  const int32_t dataSize = part.Size - 1;
  // The common types are compared here as CompareValueBuffersForOrder would; text is bounded
  // by the part's size.
  switch (part.BaseType) {
    case bftSignedInt8:
      return Order(Read<int8_t>(a), Read<int8_t>(b));
    case bftSignedInt16:
      return Order(Read<int16_t>(a), Read<int16_t>(b));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      return Order(Read<int32_t>(a), Read<int32_t>(b));
    case bftSignedInt64:
      return Order(Read<int64_t>(a), Read<int64_t>(b));
    case bftUnsignedInt8:
      return Order(Read<uint8_t>(a), Read<uint8_t>(b));
    case bftUnsignedInt16:
      return Order(Read<uint16_t>(a), Read<uint16_t>(b));
    case bftUnsignedInt32:
      return Order(Read<uint32_t>(a), Read<uint32_t>(b));
    case bftWideChar:
    case bftWideVarchar: {
      // The text is copied into a u16string first because the key bytes may be unaligned and may
      // lack a terminator.
      const uint32_t flags = SORT_STRINGSORT | (part.CaseInsensitive ? NORM_IGNORECASE : 0);
      const std::u16string textA = WideText(a, dataSize), textB = WideText(b, dataSize);
      return FromCollation(CompareStringW(flags, textA.data(), static_cast<int>(textA.size()),
                                          textB.data(), static_cast<int>(textB.size())),
                           30046);
    }
    // Any other type is compared by the shared value comparison, using the part's own type for
    // both sides.
    default:
      return CompareValueBuffersForOrder(a, b, part.BaseType, part.BaseType, false, false, -1,
                                         part.CaseInsensitive, kVLMUserDefaultLocale);
  }
}

int32_t TVLMBTreeKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2) const {
  // The minimum keeps the loop inside Parts even if ComparedPartCount exceeds the current part
  // count, for example after SetPartCount has shrunk it.
  const int32_t count = std::min(ComparedPartCount, GetPartCount());
  for (int32_t i = 0; i < count; ++i) {
    const TVLMKeyPart& part = Parts[static_cast<size_t>(i)];
    int32_t r = ComparePart(part, key1, key2);
    // Negation applies after the null check, so a descending column puts nulls last.
    if (part.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

bool TVLMBTreeKeyRef::CompareReferences(const void* reference1, const void* reference2,
                                        int32_t size) {
  // A non-positive size returns true without reading either pointer.
  return size <= 0 || std::memcmp(reference1, reference2, static_cast<size_t>(size)) == 0;
}

uint8_t* TVLMBTreeKeyRef::AllocKeyBuffer() const {
  // KeySize goes through CheckedNarrow instead of a plain cast to uint32_t.
  return static_cast<uint8_t*>(MemoryManager.AllocMem(CheckedNarrow<uint32_t>(KeySize)));
}

void TVLMBTreeKeyRef::FreeAndNilKeyBuffer(uint8_t*& key) {
  if (key != nullptr) MemoryManager.FreeAndNilMem(key);
}

// ---- TVLMKeyPath ----

void TVLMKeyPath::AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
  // CurrentItem range-checks Level before anything is written, so a throw leaves Level and
  // ItemCount unchanged.
  CurrentItem() = {pageNo, entryNo, entryCount};
  ++Level;
  ++ItemCount;
}

void TVLMKeyPath::DeleteLastItem() {
  // Level and ItemCount move together here, but IncLevel and DecLevel change Level alone.
  if (ItemCount <= 0) throw ERangeError();
  --Level;
  --ItemCount;
}

TVLMKeyPathItem& TVLMKeyPath::CurrentItem() {
  if (Level < 0 || Level >= kVLMKeyPathMaxItems) throw ERangeError();
  return FItems[static_cast<size_t>(Level)];
}

int32_t TVLMKeyPath::GetCurrentPageNo() const {
  if (Level < 0 || Level >= kVLMKeyPathMaxItems) throw ERangeError();
  return FItems[static_cast<size_t>(Level)].PageNo;
}

void TVLMKeyPath::SetCurrentPageNo(int32_t pageNo) {
  CurrentItem().PageNo = pageNo;
}

void TVLMKeyPath::RaiseRange() {
  throw ERangeError();
}

bool TVLMKeyPath::PageExists(int32_t pageNo) const {
  // The loop is also bounded by the array size, so an oversized ItemCount cannot read past FItems.
  for (int32_t i = 0; i < ItemCount && i < kVLMKeyPathMaxItems; ++i)
    if (FItems[static_cast<size_t>(i)].PageNo == pageNo) return true;
  return false;
}

// The paths must match page for page; the first level whose entry numbers differ decides the
// result.
int32_t TVLMKeyPath::Compare(const TVLMKeyPath& other) const {
  if (ItemCount != other.ItemCount) throw EVLMException(20051, ErrorAInvalidIndexKeyPath);
  for (int32_t i = 0; i < ItemCount; ++i) {
    const TVLMKeyPathItem& p = Item(i);
    const TVLMKeyPathItem& q = other.Item(i);
    if (p.PageNo != q.PageNo) throw EVLMException(20052, ErrorAInvalidIndexKeyPath);
    if (q.EntryNo > p.EntryNo) return -1;
    if (q.EntryNo < p.EntryNo) return 1;
  }
  return 0;
}

double TVLMKeyPath::GetApproxRecNoInPercents() const {
  int64_t sum = 0, multiplier = 1;
  // Walks from the leaf up. Each level's entry number is weighted by the product of the entry
  // counts below it. Example: root entry 1 of 4 and leaf entry 2 of 10 give sum 2 + 1·10 = 12 and
  // multiplier 40, so the result is 0.3.
  for (int32_t i = ItemCount - 1; i >= 0; --i) {
    const TVLMKeyPathItem& item = Item(i);
    sum = CheckedAdd(sum, CheckedMul(static_cast<int64_t>(item.EntryNo), multiplier));
    multiplier = CheckedMul(multiplier, static_cast<int64_t>(item.EntryCount));
  }
  // A zero EntryCount at any level makes the multiplier 0, and the result is 0 instead of a
  // division by zero.
  if (multiplier == 0) return 0;
  return static_cast<double>(sum) / static_cast<double>(multiplier);
}
