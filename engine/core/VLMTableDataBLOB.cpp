// BLOB values while they live in record buffers: the operations of TVLMTableData that open a
// field's value as a stream, store a stream back and release the value blocks.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/SysUtils.h"

namespace {

// Moves BLOB values between record buffers and streams. A BLOB field's slot in a record buffer
// holds a 16-bit tag and a 32-bit handle to a block kept by BLOBValues(). That block holds the
// uncompressed size, chain block size and block count, then the stored bytes from
// kVLMBLOBBlockDataOffset on. InternalCreateBlobStream wraps a copy of those bytes, or an empty
// temporary stream (possibly the kept spare), in a TVLMCompressedBLOBStream.
// WriteBLOBFieldToRecordBuffer copies a stream's raw bytes back into a new block and tags the slot
// modified, which later lets ClearTemporaryBLOBValues release it.
constexpr int32_t kCodeNilBlock = kVLMCodeBLOBBlockUnreadable;
constexpr int32_t kCodeCannotReadStream = 10117;
constexpr int32_t kCodeClearNilBlock = 10118;
constexpr int32_t kCodeZeroBlockSize = 10420;
// Limit for 32-bit block fields and for the int32_t counts that Read takes.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// A field's bytes start at its MemoryOffset within the record buffer.
uint8_t* Slot(uint8_t* buffer, const TVLMFieldDef& field) {
  return buffer + field.MemoryOffset;
}
const uint8_t* Slot(const uint8_t* buffer, const TVLMFieldDef& field) {
  return buffer + field.MemoryOffset;
}

// Field FieldNo of the table; ERangeError when there is none.
const TVLMFieldDef& TableField(TVLMFieldDefs* fields, int32_t fieldNo) {
  if (fields == nullptr || fieldNo < 0 || fieldNo >= fields->GetCount()) throw ERangeError();
  return *fields->GetDef(fieldNo);
}

}  // namespace

// Any tag other than kVLMBLOBTagModified, including garbage in a null slot, reads as not modified.
bool TVLMTableData::IsBLOBModified(const uint8_t* Buffer, const TVLMFieldDef& Field) {
  return LoadLE16(Slot(Buffer, Field) + kVLMBLOBSlotTagOffset) == kVLMBLOBTagModified;
}

void TVLMTableData::SetBLOBModified(bool Modified, uint8_t* Buffer, const TVLMFieldDef& Field) {
  StoreLE16(Slot(Buffer, Field) + kVLMBLOBSlotTagOffset,
            Modified ? kVLMBLOBTagModified : kVLMBLOBTagNotModified);
}

// Flag is ignored; cancelling only releases the blocks whose slots are tagged modified.
void TVLMTableData::CancelRecord(TVLMCursor* Cursor, bool /*Flag*/) {
  ClearTemporaryBLOBValues(Cursor);
}

TVLMLocalBLOBStream* TVLMTableData::InternalCreateBlobStream(TVLMCursor* Cursor,
                                                             bool FromRecordBuffer, int32_t FieldNo,
                                                             TVLMBLOBOpenMode OpenMode) {
  TVLMTableDataLock lock(*this);
  const TVLMFieldDef& field = TableField(FieldDefs(), FieldNo);
  // A zero block size is rejected before any stream or copy is made.
  if (field.BLOBBlockSize == 0) {
    throw EVLMException(kCodeZeroBlockSize, ErrorLZeroBlockSizeIsNotAllowed);
  }
  TVLMBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = field.BLOBCompressionAlgorithm;
  descriptor.CompressionLevel = field.BLOBCompressionLevel;
  descriptor.BlockSize = static_cast<uint32_t>(field.BLOBBlockSize);

  std::unique_ptr<TVLMTemporaryStream> raw;
  std::unique_ptr<TVLMCompressedBLOBStream> stream;
  // With no cursor or no current buffer, the empty-stream branch is taken even when
  // FromRecordBuffer is true.
  uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  // A non-null value is copied out of its block, so the stream never points into BLOBValues()
  // memory.
  if (FromRecordBuffer && buffer != nullptr && !CheckNullFlag(FieldNo, buffer)) {
    raw = std::make_unique<TVLMTemporaryStream>();
    const uint32_t handle = LoadLE32(Slot(buffer, field) + kVLMBLOBSlotHandleOffset);
    if (handle == 0) throw EVLMException(kCodeNilBlock, ErrorLNilPointer);
    const TVLMBLOBBlock block = BLOBValues().Get(handle, kCodeNilBlock);
    // The stored descriptor replaces the field defaults, so the header written at store time
    // drives decompression.
    descriptor = VLMStoredBLOBDescriptor(field, block, kCodeNilBlock);
    // Bytes after the header; a block of header plus 100 bytes gives 100.
    const uint32_t dataSize = block.Size - static_cast<uint32_t>(kVLMBLOBBlockDataOffset);
    if (dataSize > 0) {
      SaveDataToStream(block.Data + kVLMBLOBBlockDataOffset, static_cast<int32_t>(dataSize), *raw,
                       kCodeNilBlock);
    }
    // Rewound so the compressed stream reads from the first stored byte.
    raw->Seek(int64_t{0}, soBeginning);
    stream = std::make_unique<TVLMCompressedBLOBStream>(*raw, descriptor, false, false);
  } else {
    // Taking the spare by move while the lock is held means only one caller can get it.
    if (std::unique_ptr<TVLMLocalBLOBStream> spare = std::move(FSpareBLOBStream)) {
      // Kept empty (KeepSpareBLOBStream): the same objects as a new stream's.
      spare->Renew(std::make_unique<TVLMCompressedBLOBStream>(*spare->Underlying(), descriptor,
                                                              false, true),
                   Cursor, OpenMode, FieldNo);
      return spare.release();
    }
    raw = std::make_unique<TVLMTemporaryStream>();
    stream = std::make_unique<TVLMCompressedBLOBStream>(*raw, descriptor, false, true);
  }
  // The returned stream owns both inner streams; the caller owns the returned pointer.
  return new TVLMLocalBLOBStream(std::move(stream), Cursor, OpenMode, FieldNo, std::move(raw));
}

// A stream that is not kept is freed when Stream goes out of scope, including on every early
// return.
void TVLMTableData::KeepSpareBLOBStream(std::unique_ptr<TVLMLocalBLOBStream> Stream) noexcept {
  if (!Stream || !Stream->Renewable()) return;
  // These checks run before the lock; only a stream still matching a new one's settings may be
  // reused.
  auto* raw = dynamic_cast<TVLMTemporaryStream*>(Stream->Underlying());
  // A new stream's: in memory, the default limit, settings as constructed.
  if (raw == nullptr || !raw->InMemory() || raw->MemoryLimit() != VLMTemporaryStreamMemoryLimit ||
      raw->BlockSize() != VLMDefaultStreamBlockSize || raw->OnProgress() || raw->Aborted())
    return;
  try {
    TVLMTableDataLock lock(*this);
    // Only one spare is kept; a second candidate is freed.
    if (FSpareBLOBStream) return;
    // Emptied: size 0, at 0, not modified; a small buffer kept for the next value.
    raw->ClearInMemory(kSpareBLOBStreamCapacity);
    raw->SetModified(false);
    FSpareBLOBStream = std::move(Stream);
  } catch (...) {
    // Not kept: freed.
  }
}

// Always opens the value from the record buffer in read mode; the stream is freed when this
// returns.
int64_t TVLMTableData::InternalReadBLOB(TVLMCursor* Cursor, int32_t FieldNo, uint8_t* Buffer,
                                        int64_t Capacity) {
  TVLMTableDataLock lock(*this);
  const std::unique_ptr<TVLMLocalBLOBStream> stream(
      InternalCreateBlobStream(Cursor, true, FieldNo, bomRead));
  return ReadStreamInto(*stream, Buffer, Capacity);
}

// Returns the full stream size even when fewer bytes fit, so the caller can tell that the value
// was cut short.
int64_t TVLMTableData::ReadStreamInto(TVLMStream& Stream, uint8_t* Buffer, int64_t Capacity) {
  const int64_t size = Stream.GetSize();
  int64_t done = 0;
  // Size 500 with Capacity 200 reads 200 bytes and returns 500; a negative Capacity reads nothing.
  const int64_t wanted = std::min(size, std::max<int64_t>(Capacity, 0));
  while (done < wanted) {
    // Each read is capped at kInt32Max bytes, so values above 2 GiB are read in several passes.
    const int32_t n = Stream.Read(
        Buffer + done, static_cast<int32_t>(std::min<int64_t>(wanted - done, kInt32Max)));
    // A zero or negative read before wanted is reached throws with the bytes done, the size, the
    // bytes left and the read result.
    if (n <= 0)
      throw EVLMException(kCodeCannotReadStream, ErrorLCannotReadFromStream, done, size,
                          wanted - done, int64_t{n});
    done += n;
  }
  return size;
}

void TVLMTableData::WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo,
                                                 TVLMLocalBLOBStream& Stream) {
  TVLMTableDataLock lock(*this);
  // An unchanged stream leaves the slot, its handle and its tag as they are.
  if (!Stream.Modified() && !Stream.Inner().Modified()) return;
  const TVLMFieldDef& field = TableField(FieldDefs(), FieldNo);
  uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  auto* compressed = dynamic_cast<TVLMCompressedBLOBStream*>(&Stream.Inner());
  TStream* raw = Stream.Underlying();
  if (buffer == nullptr || compressed == nullptr || raw == nullptr) {
    throw EVLMException(kCodeCannotReadStream, ErrorLNilPointer);
  }
  // Only a non-null slot tagged modified owns its block and has it released before being replaced.
  const bool owned = !CheckNullFlag(FieldNo, buffer) && IsBLOBModified(buffer, field);
  // An empty value leaves no block: the slot gets handle 0 and the null flag.
  if (compressed->GetSize() == 0) {
    if (owned) ClearBLOBFieldInRecordBuffer(buffer, FieldNo);
    StoreLE32(Slot(buffer, field) + kVLMBLOBSlotHandleOffset, 0);
    SetNullFlag(true, FieldNo, buffer);
    return;
  }
  const TVLMBLOBDescriptor& descriptor = compressed->Descriptor();
  // dataSize is the raw, stored-form size; the header plus this data must fit in int32_t.
  const int64_t dataSize = raw->GetSize();
  if (descriptor.UncompressedSize > kInt32Max || descriptor.BlockCount > kInt32Max ||
      dataSize > kInt32Max - kVLMBLOBBlockDataOffset || dataSize < 0) {
    throw ERangeError();
  }
  // The old owned block is released only after the range checks pass, so a range error leaves the
  // slot unchanged.
  if (owned) ClearBLOBFieldInRecordBuffer(buffer, FieldNo);
  const uint32_t handle =
      BLOBValues().Allocate(static_cast<uint32_t>(dataSize + kVLMBLOBBlockDataOffset));
  const TVLMBLOBBlock block = BLOBValues().Get(handle, kCodeNilBlock);
  StoreLE32(block.Data + kVLMBLOBBlockUncompressedSizeOffset,
            static_cast<uint32_t>(descriptor.UncompressedSize));
  StoreLE32(block.Data + kVLMBLOBBlockChainBlockSizeOffset, descriptor.BlockSize);
  StoreLE32(block.Data + kVLMBLOBBlockChainBlockCountOffset,
            static_cast<uint32_t>(descriptor.BlockCount));
  // Copies the raw stream into the new block; a zero or negative read ends the loop early.
  int64_t bytesRead = 0;
  try {
    raw->Seek(int64_t{0}, soBeginning);
    while (bytesRead < dataSize) {
      const int32_t n = raw->Read(block.Data + kVLMBLOBBlockDataOffset + bytesRead,
                                  static_cast<int32_t>(dataSize - bytesRead));
      if (n <= 0) break;
      bytesRead += n;
    }
  } catch (...) {
    // The new block is released on any exception so it is not left without a slot.
    BLOBValues().Release(handle, kCodeNilBlock);
    throw;
  }
  if (bytesRead < dataSize) {
    BLOBValues().Release(handle, kCodeNilBlock);
    throw EVLMException(kCodeCannotReadStream, ErrorLCannotReadFromStream, int64_t{0}, dataSize,
                        dataSize, bytesRead);
  }
  // Tagging the slot modified makes this block owned by the buffer, so a later write, cancel or
  // clear releases it.
  StoreLE32(Slot(buffer, field) + kVLMBLOBSlotHandleOffset, handle);
  SetBLOBModified(true, buffer, field);
  SetNullFlag(false, FieldNo, buffer);
}

void TVLMTableData::ClearBLOBFieldInRecordBuffer(uint8_t* Buffer, int32_t FieldNo) {
  TVLMTableDataLock lock(*this);
  // Tables without BLOB fields skip the field lookup entirely.
  if (!HasBLOBFields) return;
  const TVLMFieldDef& field = TableField(FieldDefs(), FieldNo);
  // Non-BLOB and null fields own no block, so there is nothing to release.
  if (!IsBLOBFieldType(field.BaseFieldType) || CheckNullFlag(FieldNo, Buffer)) return;
  const uint32_t handle = LoadLE32(Slot(Buffer, field) + kVLMBLOBSlotHandleOffset);
  // A non-null BLOB slot must hold a handle; zero means the buffer is inconsistent.
  if (handle == 0) throw EVLMException(kCodeClearNilBlock, ErrorLNilPointer);
  BLOBValues().Release(handle, kCodeClearNilBlock);
  StoreLE32(Slot(Buffer, field) + kVLMBLOBSlotHandleOffset, 0);
  // With the null flag set, a second call for the same field returns at the null check.
  SetNullFlag(true, FieldNo, Buffer);
}

// Releases every non-null BLOB field whatever its tag, unlike ClearTemporaryBLOBValues.
void TVLMTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* Buffer) {
  if (!HasBLOBFields) return;
  TVLMFieldDefs* fields = FieldDefs();
  for (int32_t i = 0; fields != nullptr && i < fields->GetCount(); ++i) {
    if (IsBLOBFieldType(fields->GetDef(i)->BaseFieldType)) ClearBLOBFieldInRecordBuffer(Buffer, i);
  }
}

// Only slots tagged modified are released; null slots are skipped inside
// ClearBLOBFieldInRecordBuffer.
void TVLMTableData::ClearTemporaryBLOBValues(TVLMCursor* Cursor) {
  uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  if (!HasBLOBFields || buffer == nullptr) return;
  TVLMFieldDefs* fields = FieldDefs();
  for (int32_t i = 0; fields != nullptr && i < fields->GetCount(); ++i) {
    const TVLMFieldDef& field = *fields->GetDef(i);
    if (IsBLOBFieldType(field.BaseFieldType) && IsBLOBModified(buffer, field)) {
      ClearBLOBFieldInRecordBuffer(buffer, i);
    }
  }
}

// Setting false on non-null slots means ClearTemporaryBLOBValues and WriteBLOBFieldToRecordBuffer
// no longer release those blocks.
void TVLMTableData::SetBLOBValuesModified(bool Modified, TVLMCursor* Cursor) {
  uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  if (!HasBLOBFields || buffer == nullptr) return;
  TVLMFieldDefs* fields = FieldDefs();
  for (int32_t i = 0; fields != nullptr && i < fields->GetCount(); ++i) {
    const TVLMFieldDef& field = *fields->GetDef(i);
    if (IsBLOBFieldType(field.BaseFieldType) && !CheckNullFlag(i, buffer)) {
      SetBLOBModified(Modified, buffer, field);
    }
  }
}
