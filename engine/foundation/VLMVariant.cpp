/*
 * Implements buffer ownership, retyping and the typed set and get paths of TVLMVariant. Each
 * replacement of Data passes through Clear and FreeOwnedData, which free only owned blocks;
 * borrowed buffers from SetData or Assign without copy are left alone. In Cast, SetData and
 * CastResultToType the new buffer is built and held in a TVLMMemPtr before the old one is cleared,
 * so a failing conversion or allocation does not lose the old value there. Text crosses the
 * setters and getters as std::string or std::u16string variables. CastAndSetData turns such text
 * into terminated buffers, and Text8Of and TextWideOf turn buffers back into text.
 */
#include "engine/foundation/VLMVariant.h"

#include <cstring>
#include <string>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMMemory.h"
#include "platform/CheckedMath.h"

namespace {

bool IsWideText(TVLMBaseFieldType type) { return IsWideStringFieldType(type); }

// Types whose SetDataValue/GetDataValue buffer is a std::string or std::u16string variable.
bool IsTextVariableType(TVLMBaseFieldType type) { return IsStringFieldType(type) || type == bftBlob; }

// The 8-bit text of `size` bytes at `data`, ending at its first zero byte.
std::string Text8Of(const void* data, int32_t size) {
  const char* text = static_cast<const char*>(data);
  const void* zero = std::memchr(text, 0, static_cast<size_t>(size));
  // Without a zero byte inside size, all size bytes are taken, so a buffer lacking its terminator
  // is never read past its size.
  return std::string(text, zero ? static_cast<const char*>(zero) - text : size);
}

// The UTF-16 text of at most `size` bytes at `data` (need not be aligned), ending at its first
// two-byte zero.
std::u16string TextWideOf(const void* data, int32_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::u16string text;
  // Stops before an odd trailing byte: size 5 reads two units and ignores the fifth byte. Units
  // are assembled little-endian from the byte pair.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Stores a converted or copied buffer into a string/wide-string destination, or copies a
// fixed-size value bounded by the destination type's size.
void StoreResult(const void* data, int32_t size, TVLMBaseFieldType type, void* destination) {
  if (IsTextVariableType(type)) {
    if (IsWideText(type)) {
      *static_cast<std::u16string*>(destination) = TextWideOf(data, size);
    } else {
      *static_cast<std::string*>(destination) = Text8Of(data, size);
    }
    return;
  }
  // A fixed-size destination holds exactly the table size. bftBytes has size 0, so any non-empty
  // bytes value raises 20056 here.
  const int32_t limit = GetDataSizeInMemory(type, 0);
  if (size > limit) throw EVLMException(20056, ErrorABufferSizeExceeded);
  std::memcpy(destination, data, static_cast<size_t>(size));
}

}  // namespace

TVLMVariant::TVLMVariant(TVLMBaseFieldType dataType) : DataType(dataType) {}

TVLMVariant::~TVLMVariant() {
  try {
    FreeOwnedData();
  } catch (...) {
    // An overrun found while freeing cannot be reported from a destructor.
  }
}

void TVLMVariant::FreeOwnedData() {
  // The fields are reset before the free, so a raising FreeAndNilMem still leaves a consistent
  // null value without a dangling pointer.
  void* data = Data;
  const bool owned = !BorrowedData;
  Data = nullptr;
  DataSize = 0;
  BorrowedData = false;
  IsNullFlag = true;
  if (data && owned) MemoryManager.FreeAndNilMem(data);
}

void TVLMVariant::Clear(TVLMBaseFieldType type) {
  DataType = type;
  FreeOwnedData();
}

// Data and DataSize stay, so GetIsNull reports null while the buffer is still held; the next Clear
// frees it.
void TVLMVariant::SetNull(TVLMBaseFieldType) { IsNullFlag = true; }

// Requires: the value holds no buffer (Clear first, so that a failure there frees nothing new).
void TVLMVariant::TakeBuffer(void* buffer, int32_t size, TVLMBaseFieldType type) {
  DataType = type;
  Data = buffer;
  // A nil buffer forces size 0 and null, keeping DataSize 0 whenever there is no buffer.
  DataSize = buffer ? size : 0;
  IsNullFlag = buffer == nullptr;
}

void TVLMVariant::SetDataSize(int32_t size) {
  if (size < 0) throw ERangeError();
  if (size == 0) {
    SetNull();
    return;
  }
  if (Data && !BorrowedData) {
    // An owned block is resized in place. A borrowed one is replaced by a new owned block that
    // receives min(size, DataSize) bytes: growing a 4-byte borrowed value to 8 copies 4.
    MemoryManager.ReallocMem(Data, static_cast<uint32_t>(size));
  } else {
    void* buffer = MemoryManager.GetMem(static_cast<uint32_t>(size));
    if (Data) std::memcpy(buffer, Data, static_cast<size_t>(size < DataSize ? size : DataSize));
    Data = buffer;
    BorrowedData = false;
  }
  DataSize = size;
  IsNullFlag = false;
}

void TVLMVariant::SetDataType(TVLMBaseFieldType type) {
  // Covers a value that was nulled by SetNull but still holds its buffer; Clear frees that
  // leftover buffer.
  if (GetIsNull()) {
    if (Data) {
      Clear(type);
    } else {
      DataType = type;
    }
    return;
  }
  try {
    Cast(type);
  } catch (...) {
    Clear(type);
  }
}

void TVLMVariant::Cast(TVLMBaseFieldType type) {
  if (DataType == type) return;
  if (GetIsNull()) {
    Clear(type);
    return;
  }
  int32_t size = 0;
  // The converted buffer exists before Clear, so a failing cast leaves the old value intact.
  TVLMMemPtr buffer(static_cast<uint8_t*>(CastToNewBuffer(Data, DataType, type, size, DataSize)));
  Clear(type);
  TakeBuffer(buffer.release(), size, type);
}

void TVLMVariant::CheckDataForNull() const {
  if (GetIsNull()) throw EVLMException(30016, ErrorGValueIsNull);
}

bool TVLMVariant::IsNumericDataType() const { return IsNumericFieldType(DataType); }
bool TVLMVariant::IsStringDataType() const { return IsStringFieldType(DataType); }
bool TVLMVariant::IsWideStringDataType() const { return IsWideStringFieldType(DataType); }
bool TVLMVariant::IsBlobDataType() const { return IsBLOBFieldType(DataType); }
bool TVLMVariant::IsDateTimeDataType() const { return IsDateTimeFieldType(DataType); }

int32_t TVLMVariant::StrLen() const {
  if (GetIsNull() || !IsStringDataType()) return -1;
  // A wide DataSize of 6 gives 2 characters; an 8-bit DataSize of 4 gives 3.
  return IsWideStringDataType() ? DataSize / 2 - 1 : DataSize - 1;
}

void TVLMVariant::SetData(const void* buffer, int32_t size, TVLMBaseFieldType type, bool copy) {
  if (size < 0) throw ERangeError();
  if (size == 0) {
    Clear(type);
    return;
  }
  if (copy) {
    // Only an owned block of exactly size bytes is reused, which avoids an allocation.
    if (Data && !BorrowedData && DataSize == size) {
      VLMMove(buffer, Data, size);
    } else {
      // Copied before Clear, so a failed allocation leaves the old value as it was.
      TVLMMemPtr copied(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(size))));
      std::memcpy(copied.get(), buffer, static_cast<size_t>(size));
      Clear(type);
      Data = copied.release();
    }
  } else {
    Clear(type);
    Data = const_cast<void*>(buffer);
  }
  DataType = type;
  DataSize = size;
  IsNullFlag = false;
  BorrowedData = !copy;
}

void TVLMVariant::Assign(const TVLMVariant& source, bool copy) {
  // Without this guard, Clear would free the source's own buffer before the copy.
  if (&source == this) return;
  Clear(bftUnknown);
  DataType = source.DataType;
  // A null or empty source leaves this value a null of the source's type.
  if (source.GetIsNull() || source.DataSize <= 0) return;
  if (copy) {
    void* copied = MemoryManager.GetMem(static_cast<uint32_t>(source.DataSize));
    std::memcpy(copied, source.Data, static_cast<size_t>(source.DataSize));
    Data = copied;
  } else {
    Data = source.Data;
  }
  DataSize = source.DataSize;
  IsNullFlag = false;
  BorrowedData = !copy;
}

void TVLMVariant::CastAndSetData(const void* buffer, TVLMBaseFieldType type) {
  const void* source = buffer;
  // Stays -1 for non-text types. For text it includes the terminator: "abc" gives 4 and u"ab"
  // gives 6.
  int32_t sourceSize = -1;
  if (IsTextVariableType(type)) {
    if (IsWideText(type)) {
      const auto& text = *static_cast<const std::u16string*>(buffer);
      source = text.c_str();
      sourceSize = CheckedNarrow<int32_t>((text.size() + 1) * 2);
    } else {
      const auto& text = *static_cast<const std::string*>(buffer);
      source = text.c_str();
      sourceSize = CheckedNarrow<int32_t>(text.size() + 1);
    }
  }
  int32_t size = 0;
  // Writes Data directly. The only caller reaches this after any buffer was cleared, so nothing is
  // overwritten unfreed.
  Data = CastToNewBuffer(source, type, DataType, size, sourceSize);
  DataSize = size;
}

void TVLMVariant::SetDataValue(const void* buffer, TVLMBaseFieldType type) {
  // In place: same fixed-size type over an owned buffer of that size.
  if (DataType == type && Data && !BorrowedData && !IsTextVariableType(type) && !IsBytesFieldType(type) &&
      DataSize == GetDataSizeInMemory(type, 0)) {
    std::memcpy(Data, buffer, static_cast<size_t>(DataSize));
    IsNullFlag = false;
    return;
  }
  // Only the buffer is dropped; the type stays, which is why the stored value is converted into
  // DataType below.
  if (Data) Clear(DataType);
  if (DataType == bftUnknown) DataType = type;
  // An empty string stores nothing, whatever the value's type: the value becomes null.
  const bool emptyText = IsTextVariableType(type) &&
                         (IsWideText(type) ? static_cast<const std::u16string*>(buffer)->empty()
                                           : static_cast<const std::string*>(buffer)->empty());
  if (!emptyText) {
    if (DataType != type) {
      CastAndSetData(buffer, type);
    } else {
      AllocMemAndSetData(type, buffer, Data, DataSize);
    }
  }
  // Null follows from whether a buffer was made: empty text and zero-size types leave Data nil.
  IsNullFlag = Data == nullptr;
  BorrowedData = false;
}

void TVLMVariant::GetDataValue(void* destination, TVLMBaseFieldType type) const {
  CheckDataForNull();
  // Same-width text types share one buffer form, so bftChar read as bftVarchar skips the
  // conversion.
  const bool sameText = IsStringFieldType(DataType) && IsStringFieldType(type) &&
                        IsWideStringFieldType(DataType) == IsWideStringFieldType(type);
  if (DataType != type && !sameText) {
    CastResultToType(type, destination);
    return;
  }
  StoreResult(Data, DataSize, type, destination);
}

void TVLMVariant::CastResultToType(TVLMBaseFieldType type, void* destination) const {
  int32_t size = 0;
  // Converts into a temporary buffer; the value itself is left unchanged.
  TVLMMemPtr buffer(static_cast<uint8_t*>(CastToNewBuffer(Data, DataType, type, size, DataSize)));
  StoreResult(buffer.get(), size, type, destination);
}

bool TVLMVariant::CopyDataToAddress(void* destination, int32_t limit) const {
  if (GetIsNull()) return false;
  // A limit of -1 disables the check.
  if (limit != -1 && DataSize > limit) throw EVLMException(20056, ErrorABufferSizeExceeded);
  std::memcpy(destination, Data, static_cast<size_t>(DataSize));
  return true;
}

bool TVLMVariant::CheckInvariants() const {
  if (DataType > bftBFile || DataSize < 0) return false;
  if (!Data) return DataSize == 0 && !BorrowedData;
  if (DataSize == 0) return false;
  if (!BorrowedData) {
    try {
      // Any exception from the memory manager's size query counts as a broken invariant.
      if (MemoryManager.GetMemoryBufferSize(Data) < static_cast<uint32_t>(DataSize)) return false;
    } catch (...) {
      return false;
    }
  }
  if (!IsNullFlag) {
    // String values must end with their terminator: "ab" needs DataSize 3 with byte 2 zero.
    if (DataType == bftChar || DataType == bftVarchar) return static_cast<const char*>(Data)[DataSize - 1] == 0;
    if (DataType == bftWideChar || DataType == bftWideVarchar) {
      const auto* bytes = static_cast<const unsigned char*>(Data);
      return DataSize % 2 == 0 && bytes[DataSize - 1] == 0 && bytes[DataSize - 2] == 0;
    }
  }
  return true;
}
