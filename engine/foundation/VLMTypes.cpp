/*
 * Computes how many bytes one value of each storage type takes in memory, and builds owned copies
 * of such values. The length-based GetDataSizeInMemory holds the size table. The pointer-based
 * overload measures zero-terminated 8-bit or UTF-16 text and passes that length back into the
 * table. AllocMemAndSetData sizes a MemoryManager block from the same table, then copies the
 * source bytes into it. Text lengths go through CheckedLength, so a length beyond int32 raises
 * instead of wrapping.
 */
#include "engine/foundation/VLMTypes.h"

#include <cstring>
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/CheckedMath.h"

namespace {

// Number of UTF-16 code units before the first zero unit; `text` may be unaligned.
size_t WideLength(const void* text) {
  const auto* bytes = static_cast<const unsigned char*>(text);
  size_t units = 0;
  while (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0) ++units;
  return units;
}

int32_t CheckedLength(size_t length) { return CheckedNarrow<int32_t>(length); }

}  // namespace

int32_t GetDataSizeInMemory(TVLMBaseFieldType type, int32_t length) {
  switch (type) {
    case bftChar:
    case bftVarchar:
      if (length < 0) throw ERangeError();
      // The characters plus a zero terminator: a length of 10 gives 11 bytes.
      return CheckedAdd<int32_t>(length, 1);
    case bftWideChar:
    case bftWideVarchar:
      if (length < 0) throw ERangeError();
      // Each wide character and the terminator take two bytes: a length of 10 gives (10 + 1) * 2 =
      // 22.
      return CheckedMul<int32_t>(CheckedAdd<int32_t>(length, 1), 2);
    case bftBytes:
    case bftVarBytes:
      if (length < 0) throw ERangeError();
      return length;
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftBlob:
    case bftClob:
    case bftWideClob:
    case bftCurrency:
      return 8;
    case bftExtended:
      return 10;
    case bftUnknown:
    case bftBFile:
      break;
  }
  // Reached for bftUnknown, for bftBFile and for any ordinal the switch does not name, since those
  // leave the switch without returning.
  throw EVLMException(30050, ErrorGUnknownDataType, BftToStr(type));
}

int32_t GetDataSizeInMemory(TVLMBaseFieldType type, const void* data) {
  switch (type) {
    case bftChar:
    case bftVarchar:
      // A nil pointer counts as length 0, which gives the size of a lone terminator (1 byte, or 2
      // for wide text).
      return GetDataSizeInMemory(type, data ? CheckedLength(std::strlen(static_cast<const char*>(data))) : 0);
    case bftWideChar:
    case bftWideVarchar:
      return GetDataSizeInMemory(type, data ? CheckedLength(WideLength(data)) : 0);
    default:
      // Fixed-size types ignore the length; bftBytes and bftVarBytes get 0 here.
      return GetDataSizeInMemory(type, 0);
  }
}

void AllocMemAndSetData(TVLMBaseFieldType type, const void* source, void*& data, int32_t& size) {
  const void* bytes = source;
  int32_t count = 0;
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBlob:
    case bftClob:
      if (source) {
        const auto& text = *static_cast<const std::string*>(source);
        // The BLOB types are sized like bftChar. "abc" gives 4 bytes, copied from c_str()
        // terminator included; empty text leaves count 0, so nothing is allocated.
        if (!text.empty()) count = GetDataSizeInMemory(bftChar, CheckedLength(text.size()));
        bytes = text.c_str();
      }
      break;
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob:
      if (source) {
        const auto& text = *static_cast<const std::u16string*>(source);
        // u"ab" gives (2 + 1) * 2 = 6 bytes, including the two-byte terminator.
        if (!text.empty()) count = GetDataSizeInMemory(bftWideChar, CheckedLength(text.size()));
        bytes = text.c_str();
      }
      break;
    default:
      count = GetDataSizeInMemory(type, 0);
      // The byte types yield 0 here and end with no buffer, so a nil source is accepted for them.
      if (count > 0 && !source) throw EInvalidPointer();
      break;
  }
  if (count == 0) {
    data = nullptr;
    size = 0;
    return;
  }
  // The block is allocated before data and size are written, so a failed GetMem leaves both
  // outputs unchanged.
  void* block = MemoryManager.GetMem(static_cast<uint32_t>(count));
  std::memcpy(block, bytes, static_cast<size_t>(count));
  data = block;
  size = count;
}

int32_t GetStrLength(const void* text, TVLMAdvancedFieldType type) {
  if (!text) return 0;
  // Returns bytes, not characters: u"ab" gives 4.
  if (IsWideStringFieldType(type)) return CheckedLength(WideLength(text) * 2);
  return CheckedLength(std::strlen(static_cast<const char*>(text)));
}
