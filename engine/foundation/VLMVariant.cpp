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
  return std::string(text, zero ? static_cast<const char*>(zero) - text : size);
}

// The UTF-16 text of at most `size` bytes at `data` (need not be aligned), ending at its first
// two-byte zero.
std::u16string TextWideOf(const void* data, int32_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::u16string text;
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
  const int32_t limit = GetDataSizeInMemory(type, 0);
  if (size > limit) throw EVLMException(20056, ErrorABufferSizeExceeded);
  std::memcpy(destination, data, static_cast<size_t>(size));
}

}  // namespace

TVLMVariant::TVLMVariant(TVLMBaseFieldType DataType) : DataType(DataType) {}

TVLMVariant::~TVLMVariant() {
  try {
    FreeOwnedData();
  } catch (...) {
    // An overrun found while freeing cannot be reported from a destructor.
  }
}

void TVLMVariant::FreeOwnedData() {
  void* data = Data;
  const bool owned = !BorrowedData;
  Data = nullptr;
  DataSize = 0;
  BorrowedData = false;
  IsNullFlag = true;
  if (data && owned) MemoryManager.FreeAndNilMem(data);
}

void TVLMVariant::Clear(TVLMBaseFieldType Type) {
  DataType = Type;
  FreeOwnedData();
}

void TVLMVariant::SetNull(TVLMBaseFieldType) { IsNullFlag = true; }

// Requires: the value holds no buffer (Clear first, so that a failure there frees nothing new).
void TVLMVariant::TakeBuffer(void* Buffer, int32_t Size, TVLMBaseFieldType Type) {
  DataType = Type;
  Data = Buffer;
  DataSize = Buffer ? Size : 0;
  IsNullFlag = Buffer == nullptr;
}

void TVLMVariant::SetDataSize(int32_t Size) {
  if (Size < 0) throw ERangeError();
  if (Size == 0) {
    SetNull();
    return;
  }
  if (Data && !BorrowedData) {
    MemoryManager.ReallocMem(Data, static_cast<uint32_t>(Size));
  } else {
    void* buffer = MemoryManager.GetMem(static_cast<uint32_t>(Size));
    if (Data) std::memcpy(buffer, Data, static_cast<size_t>(Size < DataSize ? Size : DataSize));
    Data = buffer;
    BorrowedData = false;
  }
  DataSize = Size;
  IsNullFlag = false;
}

void TVLMVariant::SetDataType(TVLMBaseFieldType Type) {
  if (GetIsNull()) {
    if (Data) {
      Clear(Type);
    } else {
      DataType = Type;
    }
    return;
  }
  try {
    Cast(Type);
  } catch (...) {
    Clear(Type);
  }
}

void TVLMVariant::Cast(TVLMBaseFieldType Type) {
  if (DataType == Type) return;
  if (GetIsNull()) {
    Clear(Type);
    return;
  }
  int32_t size = 0;
  TVLMMemPtr buffer(static_cast<uint8_t*>(CastToNewBuffer(Data, DataType, Type, size, DataSize)));
  Clear(Type);
  TakeBuffer(buffer.release(), size, Type);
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
  return IsWideStringDataType() ? DataSize / 2 - 1 : DataSize - 1;
}

void TVLMVariant::SetData(const void* Buffer, int32_t Size, TVLMBaseFieldType Type, bool Copy) {
  if (Size < 0) throw ERangeError();
  if (Size == 0) {
    Clear(Type);
    return;
  }
  if (Copy) {
    if (Data && !BorrowedData && DataSize == Size) {
      VLMMove(Buffer, Data, Size);
    } else {
      TVLMMemPtr buffer(static_cast<uint8_t*>(MemoryManager.GetMem(static_cast<uint32_t>(Size))));
      std::memcpy(buffer.get(), Buffer, static_cast<size_t>(Size));
      Clear(Type);
      Data = buffer.release();
    }
  } else {
    Clear(Type);
    Data = const_cast<void*>(Buffer);
  }
  DataType = Type;
  DataSize = Size;
  IsNullFlag = false;
  BorrowedData = !Copy;
}

void TVLMVariant::Assign(const TVLMVariant& Source, bool Copy) {
  if (&Source == this) return;
  Clear(bftUnknown);
  DataType = Source.DataType;
  if (Source.GetIsNull() || Source.DataSize <= 0) return;
  if (Copy) {
    void* buffer = MemoryManager.GetMem(static_cast<uint32_t>(Source.DataSize));
    std::memcpy(buffer, Source.Data, static_cast<size_t>(Source.DataSize));
    Data = buffer;
  } else {
    Data = Source.Data;
  }
  DataSize = Source.DataSize;
  IsNullFlag = false;
  BorrowedData = !Copy;
}

void TVLMVariant::CastAndSetData(const void* Buffer, TVLMBaseFieldType Type) {
  const void* source = Buffer;
  int32_t sourceSize = -1;
  if (IsTextVariableType(Type)) {
    if (IsWideText(Type)) {
      const auto& text = *static_cast<const std::u16string*>(Buffer);
      source = text.c_str();
      sourceSize = CheckedNarrow<int32_t>((text.size() + 1) * 2);
    } else {
      const auto& text = *static_cast<const std::string*>(Buffer);
      source = text.c_str();
      sourceSize = CheckedNarrow<int32_t>(text.size() + 1);
    }
  }
  int32_t size = 0;
  void* buffer = CastToNewBuffer(source, Type, DataType, size, sourceSize);
  Data = buffer;
  DataSize = size;
}

void TVLMVariant::SetDataValue(const void* Buffer, TVLMBaseFieldType Type) {
  // In place: same fixed-size type over an owned buffer of that size.
  if (DataType == Type && Data && !BorrowedData && !IsTextVariableType(Type) && !IsBytesFieldType(Type) &&
      DataSize == GetDataSizeInMemory(Type, 0)) {
    std::memcpy(Data, Buffer, static_cast<size_t>(DataSize));
    IsNullFlag = false;
    return;
  }
  if (Data) Clear(DataType);
  if (DataType == bftUnknown) DataType = Type;
  // An empty string stores nothing, whatever the value's type: the value becomes null.
  const bool emptyText = IsTextVariableType(Type) &&
                         (IsWideText(Type) ? static_cast<const std::u16string*>(Buffer)->empty()
                                           : static_cast<const std::string*>(Buffer)->empty());
  if (!emptyText) {
    if (DataType != Type) {
      CastAndSetData(Buffer, Type);
    } else {
      AllocMemAndSetData(Type, Buffer, Data, DataSize);
    }
  }
  IsNullFlag = Data == nullptr;
  BorrowedData = false;
}

void TVLMVariant::GetDataValue(void* Destination, TVLMBaseFieldType Type) const {
  CheckDataForNull();
  const bool sameText = IsStringFieldType(DataType) && IsStringFieldType(Type) &&
                        IsWideStringFieldType(DataType) == IsWideStringFieldType(Type);
  if (DataType != Type && !sameText) {
    CastResultToType(Type, Destination);
    return;
  }
  StoreResult(Data, DataSize, Type, Destination);
}

void TVLMVariant::CastResultToType(TVLMBaseFieldType Type, void* Destination) const {
  int32_t size = 0;
  TVLMMemPtr buffer(static_cast<uint8_t*>(CastToNewBuffer(Data, DataType, Type, size, DataSize)));
  StoreResult(buffer.get(), size, Type, Destination);
}

bool TVLMVariant::CopyDataToAddress(void* Destination, int32_t Limit) const {
  if (GetIsNull()) return false;
  if (Limit != -1 && DataSize > Limit) throw EVLMException(20056, ErrorABufferSizeExceeded);
  std::memcpy(Destination, Data, static_cast<size_t>(DataSize));
  return true;
}

bool TVLMVariant::CheckInvariants() const {
  if (DataType > bftBFile || DataSize < 0) return false;
  if (!Data) return DataSize == 0 && !BorrowedData;
  if (DataSize == 0) return false;
  if (!BorrowedData) {
    try {
      if (MemoryManager.GetMemoryBufferSize(Data) < static_cast<uint32_t>(DataSize)) return false;
    } catch (...) {
      return false;
    }
  }
  if (!IsNullFlag) {
    if (DataType == bftChar || DataType == bftVarchar) return static_cast<const char*>(Data)[DataSize - 1] == 0;
    if (DataType == bftWideChar || DataType == bftWideVarchar) {
      const auto* bytes = static_cast<const unsigned char*>(Data);
      return DataSize % 2 == 0 && bytes[DataSize - 1] == 0 && bytes[DataSize - 2] == 0;
    }
  }
  return true;
}
