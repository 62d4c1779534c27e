// The stream form of TVLMVariant (byte table in VLMVariant.h).
#include <cstring>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "engine/foundation/VLMStreams.h"
#include "engine/foundation/VLMVariant.h"
#include "platform/Convert.h"

namespace {

// One byte after the type: 0x00 means a size and data follow, and LoadFromStream reads any other
// value as null.
constexpr uint8_t kStreamNotNull = 0x00;
constexpr uint8_t kStreamNull = 0xFF;

// True when a loaded data size can hold one value of `type` (size > 0).
bool IsValidStoredSize(TVLMBaseFieldType type, int32_t size) {
  // Strings need room for their terminator: a wide string of 6 bytes passes but 5 fails as odd.
  // Fixed-size types must match their in-memory size exactly.
  switch (type) {
    case bftUnknown:
    case bftBFile: return false;
    case bftChar:
    case bftVarchar:
    case bftWideChar:
    case bftWideVarchar:
      return IsWideStringFieldType(type) ? size >= 2 && size % 2 == 0 : size >= 1;
    case bftBlob:
    case bftClob:
    case bftWideClob:
    case bftBytes:
    case bftVarBytes: return true;
    default: return size == GetDataSizeInMemory(type, 0);
  }
}

// True when the text of a string type ends with its terminator.
bool IsTerminated(TVLMBaseFieldType type, const uint8_t* data, int32_t size) {
  // Reads the last one or two bytes, so it relies on IsValidStoredSize having passed (size at
  // least 1, or 2 for wide types).
  if (type == bftChar || type == bftVarchar) return data[size - 1] == 0;
  if (type == bftWideChar || type == bftWideVarchar) return data[size - 1] == 0 && data[size - 2] == 0;
  return true;
}

}  // namespace

// Layout: a type byte, a null-flag byte, then for non-null values a 4-byte size and that many data
// bytes.
void TVLMVariant::SaveToStream(TStream& stream) const {
  const uint8_t type = DataType;
  SaveDataToStream(&type, 1, stream, 10179);
  const bool isNull = GetIsNull();
  const uint8_t nullFlag = isNull ? kStreamNull : kStreamNotNull;
  SaveDataToStream(&nullFlag, 1, stream, 10180);
  if (isNull) return;
  SaveDataToStream(&DataSize, 4, stream, 10181);
  SaveDataToStream(Data, DataSize, stream, 10182);
}

void TVLMVariant::LoadFromStream(TStream& stream) {
  // Cleared first, so a load that throws leaves no data behind.
  Clear(bftUnknown);
  uint8_t type = 0;
  LoadDataFromStream(&type, 1, stream, 10183);
  if (type > bftBFile) throw EVLMException(10183, ErrorGUnknownDataType, IntToStr(type));
  DataType = static_cast<TVLMBaseFieldType>(type);
  uint8_t nullFlag = 0;
  LoadDataFromStream(&nullFlag, 1, stream, 10184);
  if (nullFlag != kStreamNotNull) return;
  int32_t size = 0;
  LoadDataFromStream(&size, 4, stream, 10185);
  if (size == 0) return;
  // Checked before allocating, so a damaged size cannot request more memory than the stream still
  // holds.
  const int64_t remaining = stream.GetSize() - stream.GetPosition();
  if (size < 0 || size > remaining || !IsValidStoredSize(DataType, size)) {
    throw EVLMException(10185, ErrorLCannotReadFromStreamInvalidReadSize, size);
  }
  // The holder frees the buffer if the terminator check below throws.
  TVLMMemPtr buffer(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(size))));
  LoadDataFromStream(buffer.get(), size, stream, 10186);
  if (!IsTerminated(DataType, buffer.get(), size)) {
    throw EVLMException(10186, ErrorLCannotReadFromStreamInvalidReadSize, size);
  }
  // Data is taken over only once every check has passed.
  Data = buffer.release();
  DataSize = size;
  IsNullFlag = false;
}
