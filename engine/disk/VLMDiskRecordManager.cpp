/*
 * Stores a table's rows on pages of a page cache and reads them back into the memory record
 * buffer. A row image holds the null flags, each fixed field in place, and a six-byte page/item
 * reference for each BLOB or varchar value; the values themselves go to a separate value store
 * (FValues). The image then goes into a slot of a shared row page or, in a large layout, across a
 * chain of pages. The page maps keep each row page's kind and record count, which adding,
 * deleting, existence checks, record numbers and navigation all consult. Reads copy the image into
 * FDiskRecordBuffer when the table has values and decode it from there, optionally replaying a
 * memo of the last row. Several caches are dropped or bypassed when the page manager's change
 * stamps move: the seen row pages, the last read, the decoded-row memo and the fill page.
 */
#include "engine/disk/VLMDiskRecordManager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMPage.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMHeldPage.h"
#include "engine/disk/VLMPageHeaderReads.h"
#include "engine/foundation/VLMCompression.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/ByteOrder.h"
#include "platform/SyncObjs.h"

namespace {

// A BLOB slot in the memory record buffer that holds a stored reference keeps the page number at
// the handle offset, a tag at the tag offset and the item number at offset 6.
constexpr int32_t kReferenceTagOffset = kVLMBLOBSlotTagOffset;
constexpr int32_t kReferenceItemOffset = 6;

// These are the fields whose contents live in the value store rather than in the row image. The
// image keeps only a six-byte reference for each of them.
bool IsValueField(const TVLMFieldDef& field) {
  return IsBLOBFieldType(field.BaseFieldType) || IsVarcharFieldType(field.BaseFieldType);
}

// IsVarcharFieldType in place: the row decoding asks it for every value field of every row read.
constexpr bool IsVarcharField(const TVLMFieldDef& field) {
  return field.BaseFieldType == bftVarchar || field.BaseFieldType == bftWideVarchar;
}

// A narrow varchar ends with one zero byte; every other type asked here ends with two.
int32_t TerminatorSize(const TVLMFieldDef& field) {
  return field.BaseFieldType == bftVarchar ? 1 : 2;
}

// The bytes of the text at `text` before its terminator, looking at most at capacity bytes
// (a text without a terminator there counts capacity - terminator bytes).
int32_t VarcharLength(const uint8_t* text, int32_t capacity, int32_t terminator) {
  // This is the longest text that still leaves room for the terminator. For example, capacity 10
  // with a two-byte terminator gives 8, and capacity 1 with a two-byte terminator gives 0.
  const int32_t limit = std::max(0, capacity - terminator);
  if (terminator == 1) {
    // Narrow text is searched with memchr over the whole capacity. A zero found past limit is
    // still cut to limit.
    const auto* end =
        capacity > 0
            ? static_cast<const uint8_t*>(std::memchr(text, 0, static_cast<size_t>(capacity)))
            : nullptr;
    return end != nullptr ? std::min(static_cast<int32_t>(end - text), limit) : limit;
  }
  // Wide text is scanned in whole two-byte characters from offset 0, so a zero high byte of one
  // character followed by a zero low byte of the next is not taken as a terminator. For example,
  // the bytes 41 00 00 42 00 00 give 4.
  for (int32_t i = 0; i + terminator <= capacity; i += terminator) {
    if (text[i] == 0 && (terminator == 1 || text[i + 1] == 0)) return std::min(i, limit);
  }
  return limit;
}

// Whether the terminator's bytes (all zero) follow the first `length` bytes of the text at
// `text` within its capacity bytes.
bool TerminatorFollows(const uint8_t* text, int32_t capacity, int32_t length, int32_t terminator) {
  // A negative length, or one whose terminator would pass the capacity, means the slot's bytes
  // cannot be used as they stand.
  if (length < 0 || length + terminator > capacity) return false;
  for (int32_t i = 0; i < terminator; ++i)
    if (text[length + i] != 0) return false;
  return true;
}

// A varchar value read back must end with its terminator, so that no reader of the record
// buffer runs past the field.
void CheckTerminated(const uint8_t* value, int64_t size, int32_t terminator, int64_t pageNo) {
  // The size is checked against the terminator size before the loop, so that value[size - i] stays
  // inside the value.
  VLMCheckStored(size, terminator, std::numeric_limits<int32_t>::max(), kValueDamagedCode,
                 "varchar size", {pageNo, -1});
  for (int32_t i = 1; i <= terminator; ++i) {
    if (value[size - i] != 0) VLMRaiseDamaged(kValueDamagedCode, "varchar terminator", value[size - i], {pageNo, -1});
  }
}

// A stored value's reference in a row image: page number, then item number.
constexpr int32_t kRecordIDSize = 6;

// Both fields are little-endian: four bytes of page number, then two of item number, the layout
// StoreRecordID writes.
TVLMRecordID LoadRecordID(const uint8_t* bytes) {
  return TVLMRecordID{LoadLE32(bytes), LoadLE16(bytes + 4)};
}

void StoreRecordID(uint8_t* bytes, const TVLMRecordID& id) {
  StoreLE32(bytes, id.PageNo);
  StoreLE16(bytes + 4, id.PageItemNo);
}

// The largest compressed form of `size` bytes that any of the engine's compressors makes.
int64_t MaxCompressedSize(int64_t size) {
  // This size serves both as the read limit for a compressed varchar and as the upper bound
  // checked for its stored compressed size. For example, 1000 bytes give 1000 + 500 + 1024 = 2524.
  return size + size / 2 + 1024;
}

}  // namespace

// The slot is marked with the not-modified tag along with the reference. This is the form the read
// path gives BLOB slots, and the form WriteBLOBOrVarcharValue reads back when IsBLOBModified says
// the value is unchanged.
void VLMStoreBLOBReference(uint8_t* slot, const TVLMRecordID& recordID) {
  StoreLE32(slot + kVLMBLOBSlotHandleOffset, recordID.PageNo);
  StoreLE16(slot + kReferenceTagOffset, kVLMBLOBTagNotModified);
  StoreLE16(slot + kReferenceItemOffset, recordID.PageItemNo);
}

// Only the page and item numbers are read; the tag is left as it is.
TVLMRecordID VLMLoadBLOBReference(const uint8_t* slot) {
  return TVLMRecordID{LoadLE32(slot + kVLMBLOBSlotHandleOffset), LoadLE16(slot + kReferenceItemOffset)};
}

// ---- Construction -----------------------------------------------------------------------------

TVLMDiskRecordManager::TVLMDiskRecordManager(int32_t pfsMapFirstPage, int32_t recordBufferSize,
                                             int32_t diskRecordBufferSize,
                                             TVLMPageManager& pageManager,
                                             const TVLMDiskRecordTable& table)
    : TVLMBaseRecordManager(recordBufferSize),
      FPageManager(pageManager),
      FDiskPages(dynamic_cast<const TVLMDiskPageManager*>(&pageManager)),
      FTable(table),
      FDiskRecordBufferSize(diskRecordBufferSize),
      FPageDataSize(pageManager.PageSize() - pageManager.PageHeaderSize()),
      FLayout(VLMRowLayoutFor(diskRecordBufferSize, FPageDataSize)),
      FDiskRecordBuffer(static_cast<size_t>(std::max(diskRecordBufferSize, 1)), 0) {
  // FLayout is fixed by now from the image size and the page data size (page size less header).
  // FDiskRecordBuffer holds at least one byte even for an empty image. The page maps are opened
  // before the value store is made, because the store is handed them.
  FPageMaps = std::make_unique<TVLMTablePageMapsManager>(pageManager, table.TableID,
                                                         table.RandomSearchRetryCount, table.ResyncTest);
  FPageMaps->OpenTablePageMapsManager(pfsMapFirstPage, table.KeepPageMapsLoaded);
  FValues = std::make_unique<TVLMDiskValueStore>(
      pageManager, *FPageMaps, TVLMValueStoreTable{table.TableID, table.TableName, table.ResyncTest});
}

// The name is kept both here and in the value store, since error messages raised in either place
// name the table.
void TVLMDiskRecordManager::SetTableName(const std::string& name) {
  FTable.TableName = name;
  FValues->SetTableName(name);
}

// This decides whether rows are decoded through FDiskRecordBuffer and the value store. It is false
// when the table has no field definitions at all.
bool TVLMDiskRecordManager::HasValues() const {
  return FTable.FieldDefs != nullptr && FTable.FieldDefs->HasBLOBOrVarcharFields();
}

// Damage is raised unless the header says this is a row page owned by this table. The value
// reported is the stored page type, even when it is the owner that differs.
void TVLMDiskRecordManager::CheckRowPage(TVLMPage& page) const {
  const uint8_t* header = page.GetPageHeader();
  if (VLMStoredPageType(header) != PageTypeIDTableRows ||
      VLMStoredPageOwner(header) != FTable.TableID)
    VLMRaiseDamaged(kRowDamagedCode, "row page type", VLMStoredPageType(header),
                    {page.PageNo, kPageHeaderPageTypeOffset});
}

// ---- Row images ---------------------------------------------------------------------------------

void TVLMDiskRecordManager::GetDiskRecordBufferFromRecordBuffer(int32_t SessionID,
                                                                uint8_t* RecordBuffer) {
  // Builds FDiskRecordBuffer from the memory record for an add or an update. Each non-null value
  // goes to the value store and is noted in FWrittenValues, so a failed add or update can delete
  // it. Each BLOB taken from the buffer is noted in FStoredBLOBs for HandOverStoredBLOBs. Both
  // lists are cleared first, so only this row's writes can be undone.
  const TRowEncoding& encoding = RowEncoding();
  FStoredBLOBs.clear();
  FWrittenValues.clear();
  // Null fields are stored as zero bytes, never as what an earlier row left in the image.
  std::fill(FDiskRecordBuffer.begin(), FDiskRecordBuffer.end(), uint8_t{0});
  // The null flags lead both the memory buffer and the image, NullFlagsSize bytes of each.
  std::memcpy(FDiskRecordBuffer.data(), RecordBuffer, static_cast<size_t>(encoding.NullFlagsSize));
  for (const TRowField& field : encoding.Fixed) {
    if (CheckNullFlag(field.FieldNo, RecordBuffer)) continue;
    // Fixed fields are copied byte for byte, so their memory and disk sizes must agree. A mismatch
    // is reported rather than truncated or padded.
    if (field.MemoryDataSize != field.DiskDataSize) {
      const TVLMFieldDef& def = *FTable.FieldDefs->GetDef(field.FieldNo);
      throw EVLMException(kBuildImageFieldSizeCode, ErrorLInvalidFieldDataSize, def.Name.str(),
                          int32_t{def.BaseFieldType}, int32_t{def.AdvancedFieldType},
                          field.MemoryDataSize, field.DiskDataSize);
    }
    std::memcpy(FDiskRecordBuffer.data() + field.DiskOffset, RecordBuffer + field.MemoryOffset,
                static_cast<size_t>(field.MemoryDataSize));
  }
  // A new row's values, two or more, go to the value store as one group (its texts mostly share
  // a page); a fill writes them onto the pages it filled last, without the group.
  bool group = false;
  // The count stops at the second non-null value. For example, three value fields with the first
  // null and the other two set give stored = 2 and a group, while a single non-null value is
  // written without one.
  if (FAddingRecord && !FFilling && encoding.Values.size() >= 2) {
    int32_t stored = 0;
    for (const int32_t i : encoding.Values)
      if (!CheckNullFlag(i, RecordBuffer) && ++stored == 2) break;
    group = stored == 2;
  }
  auto writeValues = [&] {
    for (const int32_t i : encoding.Values) {
      if (!CheckNullFlag(i, RecordBuffer))
        WriteBLOBOrVarcharValue(SessionID, *FTable.FieldDefs->GetDef(i), RecordBuffer);
    }
  };
  // Without a group the values are written one by one and the method ends here.
  if (!group) return writeValues();
  // BeginRowValues and EndRowValues bracket the writes. EndRowValues runs on failure too, so the
  // group is closed before the error leaves.
  FValues->BeginRowValues();
  try {
    writeValues();
  } catch (...) {
    try {
      FValues->EndRowValues(SessionID);
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  FValues->EndRowValues(SessionID);
}

// Caches the split of fields into fixed fields copied in place and value fields written to the
// store. It is rebuilt only when the definition list object or its field count differs from the
// one it was built for.
const TVLMDiskRecordManager::TRowEncoding& TVLMDiskRecordManager::RowEncoding() {
  const TVLMFieldDefs& fields = *FTable.FieldDefs;
  TRowEncoding& encoding = FRowEncoding;
  // The same list object with the same count reuses the split as it stands.
  if (encoding.Fields == &fields && encoding.FieldCount == fields.GetCount()) return encoding;
  encoding = TRowEncoding{};
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TVLMFieldDef& field = *fields.GetDef(i);
    if (IsValueField(field)) {
      encoding.Values.push_back(i);
      continue;
    }
    encoding.Fixed.push_back(TRowField{i, field.MemoryOffset, field.DiskOffset,
                                       field.MemoryDataSize, field.DiskDataSize, false});
  }
  // The null flags size follows the field count, and it is the number of leading bytes copied
  // unchanged between buffer and image.
  encoding.NullFlagsSize = TVLMFieldDefs::GetNullFlagsSize(fields.GetCount());
  encoding.FieldCount = fields.GetCount();
  encoding.Fields = &fields;
  return encoding;
}

// Unlike the encoding, BLOB fields stay in InRow, marked as BLOB. Reading a row copies their
// six-byte reference into the memory slot, and only varchars are fetched from the value store.
const TVLMDiskRecordManager::TRowDecoding& TVLMDiskRecordManager::RowDecoding() {
  const TVLMFieldDefs& fields = *FTable.FieldDefs;
  TRowDecoding& decoding = FRowDecoding;
  // Asked on every row read. No definition list overrides GetCount: the base's, without the
  // virtual call.
  if (decoding.Fields == &fields && decoding.FieldCount == fields.TVLMMetaObjectDefs::GetCount())
    return decoding;
  decoding = TRowDecoding{};
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TVLMFieldDef& field = *fields.GetDef(i);
    if (IsVarcharFieldType(field.BaseFieldType)) {
      decoding.Varchars.push_back(i);
      continue;
    }
    decoding.InRow.push_back(TRowField{i, field.MemoryOffset, field.DiskOffset,
                                       field.MemoryDataSize, field.DiskDataSize,
                                       IsBLOBFieldType(field.BaseFieldType)});
  }
  decoding.NullFlagsSize = TVLMFieldDefs::GetNullFlagsSize(fields.GetCount());
  decoding.FieldCount = fields.GetCount();
  decoding.Fields = &fields;
  return decoding;
}

// Copies the null flags and every in-row field from the image in FDiskRecordBuffer. Null fields
// are skipped and keep whatever the memory buffer held there.
void TVLMDiskRecordManager::CopyRowFieldsToMemoryRecordBuffer(const TRowDecoding& decoding,
                                                              uint8_t* RecordBuffer) {
  const uint8_t* image = FDiskRecordBuffer.data();
  std::memcpy(RecordBuffer, image, static_cast<size_t>(decoding.NullFlagsSize));
  for (const TRowField& field : decoding.InRow) {
    if (CheckNullFlag(field.FieldNo, RecordBuffer)) continue;
    if (field.BLOB) {
      // The BLOB becomes a reference in its memory slot; none of its bytes are read here.
      VLMStoreBLOBReference(RecordBuffer + field.MemoryOffset,
                            LoadRecordID(image + field.DiskOffset));
      continue;
    }
    if (field.MemoryDataSize != field.DiskDataSize) {
      const TVLMFieldDef& def = *FTable.FieldDefs->GetDef(field.FieldNo);
      throw EVLMException(kCopyImageFieldSizeCode, ErrorLInvalidFieldDataSize, def.Name.str(),
                          int32_t{def.BaseFieldType}, int32_t{def.AdvancedFieldType},
                          field.MemoryDataSize, field.DiskDataSize);
    }
    CopyFieldBytes(RecordBuffer + field.MemoryOffset, image + field.DiskOffset, field.DiskDataSize);
  }
}

// Decodes the image already in FDiskRecordBuffer into RecordBuffer: in-row fields first, then each
// non-null varchar read from the value store into its memory slot. With Kept, the memo gets one
// size per varchar in decoding order (-1 for null) and the value bytes back to back, which
// DecodeRowImage replays. With Fields, varchars not asked for are skipped.
void TVLMDiskRecordManager::CopyDataFromDiskRecordBufferToMemoryRecordBuffer(int32_t SessionID,
                                                                            uint8_t* RecordBuffer,
                                                                            int64_t PageCount,
                                                                            TReadMemo* Kept,
                                                                            const std::vector<bool>* Fields) {
  const TRowDecoding& decoding = RowDecoding();
  CopyRowFieldsToMemoryRecordBuffer(decoding, RecordBuffer);
  if (Kept != nullptr) {
    // The memo is cleared even when the row has no varchars, so it never keeps an earlier row's
    // values.
    Kept->ValueSizes.clear();
    Kept->Values.clear();
  }
  if (decoding.Varchars.empty()) return;
  // One holder for the row's values: a row's varchar values were stored together and mostly
  // share a page, got from the cache once for them all.
  TVLMHeldPage valuePage(FPageManager);
  const TVLMFieldDefs& fields = *FTable.FieldDefs;
  for (const int32_t i : decoding.Varchars) {
    if (CheckNullFlag(i, RecordBuffer)) {
      if (Kept != nullptr) Kept->ValueSizes.push_back(-1);
      continue;
    }
    // A walk that asked for some fields only (never with a memo to fill: its sizes go by field).
    if (Fields != nullptr && (static_cast<size_t>(i) >= Fields->size() || !(*Fields)[i])) continue;
    // The page count is looked up once, and only when a varchar is actually read. A caller passes
    // a negative count to ask for this.
    if (PageCount < 0) PageCount = FPageManager.GetPageCount();
    const TVLMFieldDef& field = *fields.GetDef(i);
    const int32_t size = ReadBLOBOrVarcharValue(SessionID, field, RecordBuffer, PageCount, &valuePage);
    if (Kept == nullptr) continue;
    const uint8_t* written = RecordBuffer + field.MemoryOffset;
    Kept->ValueSizes.push_back(size);
    // The bytes appended are those the read just left in the slot, terminator included.
    Kept->Values.insert(Kept->Values.end(), written, written + size);
  }
}

// ---- Values -------------------------------------------------------------------------------------

void TVLMDiskRecordManager::WriteBLOBOrVarcharValue(int32_t SessionID, const TVLMFieldDef& Field,
                                                    uint8_t* RecordBuffer) {
  // Stores one non-null value field and writes its six-byte reference into the image at the
  // field's disk offset. Varchars are always written anew. A BLOB is referenced as it stands on
  // update, copied for a new row when unmodified, and written from the buffer's block when
  // modified.
  uint8_t* image = FDiskRecordBuffer.data() + Field.DiskOffset;
  uint8_t* slot = RecordBuffer + Field.MemoryOffset;
  if (IsVarcharFieldType(Field.BaseFieldType)) {
    const int32_t terminator = TerminatorSize(Field);
    // For example, a narrow slot of capacity 8 holding 'abc' and a zero gives length 3 and a
    // stored size of 4.
    const int32_t length = VarcharLength(slot, Field.MemoryDataSize, terminator);
    // The text and its terminator, whatever the buffer holds after it: the slot's own bytes
    // when the terminator follows the text there, else a copy that ends with one.
    const auto size = static_cast<size_t>(length + terminator);
    const uint8_t* text = slot;
    // A slot with no terminator after the text is copied to FVarcharText, zero-padded. For
    // example, a narrow slot of capacity 4 holding 'abcd' gives length 3; byte 3 is not zero, so
    // 'abc' plus a zero byte are stored, 4 bytes.
    if (!TerminatorFollows(slot, Field.MemoryDataSize, length, terminator)) {
      FVarcharText.assign(size, 0);
      std::memcpy(FVarcharText.data(), slot, static_cast<size_t>(length));
      text = FVarcharText.data();
    }
    TVLMPartialTemporaryBLOBDescriptor descriptor;
    descriptor.DataSize = static_cast<int64_t>(size);
    TVLMRecordID id{};
    // An uncompressed varchar is stored with equal data and compressed sizes.
    // ReadBLOBOrVarcharValue checks that equality when it reads the value back.
    if (Field.BLOBCompressionAlgorithm == acaNone) {
      descriptor.CompressedSize = descriptor.DataSize;
      // The value's page steps under one entry of the cache's lock.
      const TVLMPageManager::THold hold(FPageManager);
      id = FValues->Write(SessionID, descriptor, text, true);
    } else {
      void* out = nullptr;
      int32_t outSize = 0;
      // If compression fails, nothing is stored, and the error names the field and the table.
      if (!VLMInternalCompressBuffer(Field.BLOBCompressionAlgorithm, Field.BLOBCompressionLevel,
                                     text, static_cast<int32_t>(size), out, outSize))
        throw EVLMException(kVarcharCompressCode, ErrorLVarcharNotCompressed, Field.Name.str(),
                            FTable.TableName);
      const TVLMHeapBuffer compressed(out);
      descriptor.CompressedSize = outSize;
      const TVLMPageManager::THold hold(FPageManager);
      id = FValues->Write(SessionID, descriptor, static_cast<const uint8_t*>(compressed.get()), true);
    }
    // The true marks a varchar; DeleteWrittenValues passes it on to the store's Delete.
    FWrittenValues.push_back(TWrittenValue{id, true, &Field});
    StoreRecordID(image, id);
    return;
  }
  // An unmodified BLOB slot holds a reference to a stored value, as VLMStoreBLOBReference wrote
  // it.
  if (!TVLMTableData::IsBLOBModified(RecordBuffer, Field)) {
    const TVLMRecordID stored = VLMLoadBLOBReference(slot);
    // An update keeps pointing at the same stored value; nothing is written to the store.
    if (!FAddingRecord) {
      StoreRecordID(image, stored);
      return;
    }
    // A new row gets its own copy of the value: shared, a delete of either row would free the
    // other's value.
    std::vector<uint8_t> bytes;
    // The bytes are read in their stored form and written back with the same descriptor, so the
    // copy keeps the original's tag and sizes.
    const TVLMPartialTemporaryBLOBDescriptor descriptor = ReadBLOBValue(SessionID, stored, bytes);
    const TVLMPageManager::THold hold(FPageManager);
    const TVLMRecordID id = FValues->Write(SessionID, descriptor, bytes.data(), false);
    FWrittenValues.push_back(TWrittenValue{id, false, &Field});
    StoreRecordID(image, id);
    // OwnsBlock is false here: the hand-over only rewrites the slot to point at the copy, and
    // there is no block to release.
    FStoredBLOBs.push_back(TStoredBLOB{Field.MemoryOffset, 0, id, false});
    return;
  }
  // A modified BLOB's slot holds a handle into the buffer's BLOB values. Its block starts with a
  // four-byte tag and an eight-byte data size, and the data begins at kVLMBLOBBlockDataOffset.
  const uint32_t handle = LoadLE32(slot + kVLMBLOBSlotHandleOffset);
  const TVLMBLOBBlock block = BLOBValues().Get(handle, kVLMCodeBLOBBlockUnreadable);
  // A block shorter than its header could not hold the tag and size read next.
  if (block.Size < static_cast<uint32_t>(kVLMBLOBBlockDataOffset))
    VLMRaiseDamaged(kVLMCodeBLOBBlockUnreadable, "BLOB block size", block.Size, {});
  TVLMPartialTemporaryBLOBDescriptor descriptor;
  descriptor.BlobTag = LoadLE32(block.Data);
  descriptor.DataSize = LoadLEInt64(block.Data + 4);
  // The stored bytes are the block's data as they stand. CompressedSize is therefore the block
  // size less the header; for example, a block 100 bytes longer than its header stores 100 bytes.
  descriptor.CompressedSize = int64_t{block.Size} - kVLMBLOBBlockDataOffset;
  // The value's page steps under one entry of the cache's lock.
  const TVLMPageManager::THold hold(FPageManager);
  const TVLMRecordID id = FValues->Write(SessionID, descriptor, block.Data + kVLMBLOBBlockDataOffset, false);
  FWrittenValues.push_back(TWrittenValue{id, false, &Field});
  StoreRecordID(image, id);
  // The buffer gives its block up only once the row is stored (HandOverStoredBLOBs).
  FStoredBLOBs.push_back(TStoredBLOB{Field.MemoryOffset, handle, id});
}

// Removes, newest first, each value the failed add or update wrote. Each failing delete is
// swallowed, so the original error is the one that propagates.
void TVLMDiskRecordManager::DeleteWrittenValues(int32_t SessionID) noexcept {
  for (auto value = FWrittenValues.rbegin(); value != FWrittenValues.rend(); ++value) {
    try {
      FValues->Delete(SessionID, value->RecordID, value->IsVarchar, value->Field->Name.str());
    } catch (...) {
      // The value stays stored, referenced by no row.
    }
  }
  FWrittenValues.clear();
}

// Runs only after the row is stored. Each noted slot is rewritten to the reference of the stored
// value, and blocks taken from the buffer are released.
void TVLMDiskRecordManager::HandOverStoredBLOBs(uint8_t* RecordBuffer) {
  for (const TStoredBLOB& stored : FStoredBLOBs) {
    VLMStoreBLOBReference(RecordBuffer + stored.MemoryOffset, stored.RecordID);
    if (!stored.OwnsBlock) continue;
    try {
      BLOBValues().Release(stored.Handle, kVLMCodeBLOBBlockUnreadable);
    } catch (...) {
      // The handle was read from this buffer a moment ago; nothing else releases it.
    }
  }
  FStoredBLOBs.clear();
}

// Reads one value field from the image into its memory slot and returns the bytes put there. A
// BLOB gets only its reference (kVLMBLOBSlotSize bytes); a varchar gets its whole text and
// terminator.
int32_t TVLMDiskRecordManager::ReadBLOBOrVarcharValue(int32_t SessionID, const TVLMFieldDef& Field,
                                                      uint8_t* RecordBuffer, int64_t PageCount,
                                                      TVLMHeldPage* ValuePage) {
  const TVLMRecordID id = LoadRecordID(FDiskRecordBuffer.data() + Field.DiskOffset);
  uint8_t* slot = RecordBuffer + Field.MemoryOffset;
  if (!IsVarcharField(Field)) {
    VLMStoreBLOBReference(slot, id);
    return kVLMBLOBSlotSize;
  }
  if (Field.BLOBCompressionAlgorithm != acaNone)
    return ReadCompressedVarcharValue(SessionID, Field, id, slot, ValuePage);
  // The page number is reported with any damage found in this value.
  const int32_t place = static_cast<int32_t>(id.PageNo);
  // The store reads straight into the memory slot, with the field's memory size as its limit. The
  // callback ignores the size it is given and always returns the slot.
  const TVLMPartialTemporaryBLOBDescriptor descriptor = FValues->Read(
      SessionID, id, Field.MemoryDataSize, [slot](int64_t) { return slot; }, PageCount, ValuePage);
  // An uncompressed varchar must have been stored with data size equal to compressed size, as
  // WriteBLOBOrVarcharValue writes it.
  VLMCheckStored(descriptor.DataSize, descriptor.CompressedSize, descriptor.CompressedSize,
                 kValueDamagedCode, "varchar size", {place, -1});
  // The terminator is checked so that later readers of the slot stop inside it.
  CheckTerminated(slot, descriptor.CompressedSize, TerminatorSize(Field), place);
  return static_cast<int32_t>(descriptor.CompressedSize);
}

// Reads the compressed bytes into a temporary vector, checks the stored sizes, decompresses,
// checks the terminator, and copies the plain text into the slot. The data size must lie between 1
// and the field's capacity. The compressed size must lie between 1 and MaxCompressedSize of the
// data size.
int32_t TVLMDiskRecordManager::ReadCompressedVarcharValue(int32_t SessionID,
                                                          const TVLMFieldDef& Field,
                                                          const TVLMRecordID& id, uint8_t* slot,
                                                          TVLMHeldPage* ValuePage) {
  const int64_t capacity = Field.MemoryDataSize;
  const int32_t place = static_cast<int32_t>(id.PageNo);
  std::vector<uint8_t> stored;
  const TVLMPartialTemporaryBLOBDescriptor descriptor =
      FValues->ReadBytes(SessionID, id, MaxCompressedSize(capacity), stored, ValuePage);
  VLMCheckStored(descriptor.DataSize, 1, capacity, kValueDamagedCode, "varchar size", {place, -1});
  VLMCheckStored(descriptor.CompressedSize, 1, MaxCompressedSize(descriptor.DataSize),
                 kValueDamagedCode, "compressed varchar size", {place, -1});
  void* out = nullptr;
  // On entry outSize is the expected plain size. After decompression it is the size produced,
  // which the terminator check and the copy use.
  auto outSize = static_cast<int32_t>(descriptor.DataSize);
  if (!VLMInternalDecompressBuffer(Field.BLOBCompressionAlgorithm, stored.data(),
                                   static_cast<int32_t>(stored.size()), out, outSize))
    VLMRaiseDamaged(kValueDamagedCode, "compressed varchar", descriptor.CompressedSize, {place, -1});
  const TVLMHeapBuffer plain(out);
  CheckTerminated(static_cast<const uint8_t*>(plain.get()), outSize, TerminatorSize(Field), place);
  std::memcpy(slot, plain.get(), static_cast<size_t>(outSize));
  return outSize;
}

// Frees the value whose reference the image in FDiskRecordBuffer holds for this field. The caller
// must have loaded the row there first, as DeleteRecord does.
void TVLMDiskRecordManager::DeleteBLOBOrVarcharValue(int32_t SessionID, const TVLMFieldDef& Field) {
  const TVLMRecordID id = LoadRecordID(FDiskRecordBuffer.data() + Field.DiskOffset);
  FValues->Delete(SessionID, id, IsVarcharFieldType(Field.BaseFieldType), Field.Name.str());
}

// Reads a whole stored value into Bytes in its stored form, compressed if it was stored so. The
// limit keeps the size, plus a block header, within int32.
TVLMPartialTemporaryBLOBDescriptor TVLMDiskRecordManager::ReadBLOBValue(int32_t SessionID,
                                                                        const TVLMRecordID& RecordID,
                                                                        std::vector<uint8_t>& Bytes) {
  // The value's pages under one entry of the cache's lock.
  const TVLMPageManager::THold hold(FPageManager);
  return FValues->ReadBytes(SessionID, RecordID,
                            std::numeric_limits<int32_t>::max() - kVLMBLOBBlockDataOffset, Bytes);
}

// Reads a stored value into Block starting at Offset. The callback grows Block once the value's
// size is known.
TVLMPartialTemporaryBLOBDescriptor TVLMDiskRecordManager::ReadBLOBValue(
    int32_t SessionID, const TVLMRecordID& RecordID, std::vector<uint8_t>& Block, size_t Offset) {
  const TVLMPageManager::THold hold(FPageManager);
  // The page count given: the read checks the first page's number in place.
  return FValues->Read(
      SessionID, RecordID, std::numeric_limits<int32_t>::max() - kVLMBLOBBlockDataOffset,
      [&](int64_t size) {
        // Grown to its capacity at once: the next reads of values up to that size fill nothing.
        const size_t needed = Offset + static_cast<size_t>(size);
        // For example, Offset 12 and size 100 need 112 bytes; a Block of size 50 and capacity 256
        // is resized to 256.
        if (Block.size() < needed) Block.resize(std::max(needed, Block.capacity()));
        return Block.data() + Offset;
      },
      FPageManager.GetPageCount());
}

// ---- Add ----------------------------------------------------------------------------------------

bool TVLMDiskRecordManager::ValuesStoredUnderOneHold() {
  // Worked out once and kept in FValuesUnderOneHold (-1 not yet known, 0 no, 1 yes). It is true
  // when every value field is an uncompressed varchar. An add's value writes then do nothing but
  // page steps and copies, and can share one hold of the cache's lock with the row write.
  if (FValuesUnderOneHold < 0) {
    const TVLMFieldDefs& fields = *FTable.FieldDefs;
    bool plain = true;
    for (int32_t i = 0; plain && i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      plain = !IsValueField(field) ||
              (IsVarcharFieldType(field.BaseFieldType) && field.BLOBCompressionAlgorithm == acaNone);
    }
    FValuesUnderOneHold = plain ? 1 : 0;
  }
  return FValuesUnderOneHold != 0;
}

bool TVLMDiskRecordManager::AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID,
                                      int32_t SessionID) {
  // Any memo of a decoded row is dropped before the table changes.
  FReadMemo.Valid = false;
  // The base declares the buffer const; a stored modified BLOB value's reference is written back
  // into the buffer's slot once the row is stored (the buffer is the caller's, never a constant).
  auto* buffer = const_cast<uint8_t*>(Buffer);
  // FAddingRecord makes GetDiskRecordBufferFromRecordBuffer group the values and copy unmodified
  // BLOBs. FValues->Filling passes the fill mode to the store. Both are cleared before the row is
  // placed, and on failure.
  FAddingRecord = true;
  FValues->Filling = FFilling;
  try {
    // A row whose values are all plain varchars (each stored under a hold of the cache's lock,
    // with nothing but copies between them) takes the lock once for its values and its row.
    std::optional<TVLMPageManager::THold> valuesHold;
    // The optional hold is taken before the image is built. It lasts until the try block ends,
    // after the row is placed.
    if (ValuesStoredUnderOneHold()) valuesHold.emplace(FPageManager);
    GetDiskRecordBufferFromRecordBuffer(SessionID, buffer);
    FAddingRecord = false;
    FValues->Filling = false;
    // The row's page steps (the room search, the row page, the page maps) under one entry of
    // the cache's lock.
    const TVLMPageManager::THold hold(FPageManager);
    // A large layout always takes fresh pages. A fill appends to the page it filled last.
    // Otherwise a page with room comes from the page maps.
    RecordID = FLayout.LargeRecords ? InternalAddRecordLarge(SessionID)
               : FFilling           ? InternalAddRecordFilled(SessionID)
                                    : InternalAddRecordSmall(SessionID);
  } catch (...) {
    FAddingRecord = false;
    FValues->Filling = false;
    // The pages filled last may hold part of this row: their map values set as they stand, and
    // taken anew by the next fill.
    try {
      ForgetFillPages();
    } catch (...) {
      // The add's own failure is the one reported; the caller cancels the session's changes.
    }
    DeleteWrittenValues(SessionID);
    throw;
  }
  // This runs only on success: the buffer's BLOB slots then point at the stored values.
  HandOverStoredBLOBs(buffer);
  // Rows added by a fill are not remembered in FWrittenHere.
  if (!FFilling) RememberWrite(RecordID, false);
  return true;
}

// Turning fill mode off writes the last fill page's pending row count to the page maps and flushes
// the value store's fill pages. Turning it on only sets the flag.
void TVLMDiskRecordManager::SetFilling(bool on) {
  FReadMemo.Valid = false;
  FFilling = on;
  if (on) return;
  // The pages stay for a fill after this one once their counts are in the map; a failure
  // forgets them.
  try {
    FlushFillRows();
    FValues->FlushFillPages();
  } catch (...) {
    // On failure both sets of fill pages are forgotten, so no later fill writes onto a page whose
    // count was not recorded.
    FFillRows.PageNo = -1;
    FValues->ForgetFillPages();
    throw;
  }
}

// Writes the fill page's row count to the page maps at most once per pending change. Pending is
// cleared even when nothing is written. The write is skipped when no page is held, or when the
// outside change stamp has moved since the fill last touched the page.
void TVLMDiskRecordManager::FlushFillRows() {
  TFillRowPage& fill = FFillRows;
  if (!std::exchange(fill.Pending, false) || fill.PageNo < 0 ||
      fill.Stamp != FPageManager.OutsideChangeStamp())
    return;
  FPageMaps->SetPageRecordCount(fill.SessionID, fill.PageNo, static_cast<uint16_t>(fill.Count),
                                tptRowStart);
  fill.Stamp = FPageManager.OutsideChangeStamp();
}

// Flushes, then forgets the fill pages of both rows and values, whether the flush succeeds or
// throws. The next fill then starts on a new page.
void TVLMDiskRecordManager::ForgetFillPages() {
  try {
    FlushFillRows();
  } catch (...) {
    FFillRows.PageNo = -1;
    FValues->ForgetFillPages();
    throw;
  }
  FFillRows.PageNo = -1;
  FValues->ForgetFillPages();
}

// Appends the image to the next slot of the row page this fill used last. A new page is taken from
// the page maps when that page is full, belongs to another session, or the outside change stamp
// has moved. Slots are handed out in order, so the count is also the next free slot; the count
// reaches the page maps only through FlushFillRows.
TVLMRecordID TVLMDiskRecordManager::InternalAddRecordFilled(int32_t SessionID) {
  TFillRowPage& fill = FFillRows;
  TVLMHeldPage page(FPageManager);
  bool listed = true;  // in the session's dirty list (HoldAgain found it there)
  if (fill.PageNo >= 0 && fill.SessionID == SessionID &&
      fill.Stamp == FPageManager.OutsideChangeStamp() && fill.Count < FLayout.RecordsPerPage) {
    // HoldAgain re-takes the page pointer kept from the last row if it still fits this session and
    // stamp. Otherwise the page is got from the cache and its dirty-list state looked up.
    if (FPageManager.HoldAgain(fill.Page, SessionID, fill.PageNo, fill.Stamp)) {
      page.Hold(fill.Page);
    } else {
      page.Hold(FPageManager.GetPage(SessionID, fill.PageNo, FTable.ResyncTest));
      listed = FPageManager.InDirtyList(*page.get());
    }
    CheckRowPage(*page.get());
  } else {
    // The page left: its count in the map.
    FlushFillRows();
    fill.PageNo = -1;
    page.Hold(FPageMaps->AddPage(SessionID, tptRowStart));
    uint8_t* header = page->GetPageHeader();
    // A new page starts with every slot marked free (all bitmap bits set) before slot 0 is claimed
    // below.
    std::memset(page->GetPageData(), 0xFF, static_cast<size_t>(FLayout.BitmapSize));
    VLMSetPageType(header, PageTypeIDTableRows);
    VLMSetPageOwnerObjectID(header, FTable.TableID);
    VLMSetNextPageNo(header, -1);
    listed = FPageManager.InDirtyList(*page.get());
    // The new fill state starts with count 0 and is not pending until the row below is stored.
    fill = TFillRowPage{page->PageNo, SessionID, 0, 0, false};
  }
  // Slots 0 .. Count - 1 of the page are this fill's rows, the others free.
  const int32_t pageNo = page->PageNo;
  const int32_t slot = fill.Count;
  const int32_t offset = SlotOffset(slot);
  if (FPageDataSize < offset + FDiskRecordBufferSize)
    throw EVLMException(kAddSlotBoundsCode, ErrorLInvalidDiskRecordSize, FTable.TableName, offset,
                        FDiskRecordBufferSize, pageNo, -1);
  uint8_t* data = page->GetPageData();
  VLMSetRowSlotFree(data, slot, false);
  std::memcpy(data + offset, FDiskRecordBuffer.data(), static_cast<size_t>(FDiskRecordBufferSize));
  page->IsDirty = true;
  // The page pointer is kept for HoldAgain only while the page is in the session's dirty list.
  TVLMPage* const held = listed ? page.get() : nullptr;
  page.Put();
  // The page's count goes into the map when the fill leaves the page (FlushFillRows).
  fill.Count = slot + 1;
  fill.Pending = true;
  fill.Stamp = FPageManager.OutsideChangeStamp();
  fill.Page = held;
  // For example, the third row on fill page 40 gets slot 2 and record ID (40, 2), and Count
  // becomes 3.
  return TVLMRecordID{static_cast<uint32_t>(pageNo), static_cast<uint16_t>(slot)};
}

// Places the image in the first free slot of a page the page maps offer for new data, then stores
// the page's incremented count. For a page not yet one of the table's row pages, count comes back
// as kPageMapNotInTable; its slot bitmap is then set to all free, and its count becomes 1.
TVLMRecordID TVLMDiskRecordManager::InternalAddRecordSmall(int32_t SessionID) {
  // This row may take the room of the row page filled last.
  ForgetFillPages();
  uint16_t count = 0;
  TVLMHeldPage page(FPageManager, FPageMaps->GetPageForAddingNewData(
                                      SessionID, tptRowStart,
                                      static_cast<uint16_t>(FLayout.RecordsPerPage), count));
  const int32_t pageNo = page->PageNo;
  uint8_t* data = page->GetPageData();
  if (count == kPageMapNotInTable) {
    std::memset(data, 0xFF, static_cast<size_t>(FLayout.BitmapSize));
  } else {
    CheckRowPage(*page.get());
  }
  page->IsDirty = true;
  VLMSetPageType(page->GetPageHeader(), PageTypeIDTableRows);
  VLMSetPageOwnerObjectID(page->GetPageHeader(), FTable.TableID);
  // The bitmap chooses the slot and the map count is only checked. A page whose count already says
  // full is refused even when the bitmap shows a free slot.
  const int32_t slot = VLMFirstFreeRowSlot(data, FLayout.RecordsPerPage);
  if (slot < 0) throw EVLMException(kAddNoFreeSlotCode, ErrorLCannotAddDiskRecordSmall, FTable.TableName, pageNo);
  if (count != kPageMapNotInTable && count >= FLayout.RecordsPerPage)
    throw EVLMException(kAddPageCountCode, ErrorLInvalidPageRecordCount, FTable.TableName,
                        int32_t{count}, FLayout.RecordsPerPage);
  VLMSetNextPageNo(page->GetPageHeader(), -1);
  // For example, a map count of 3 becomes 4, and a new page's count becomes 1.
  count = count == kPageMapNotInTable ? 1 : static_cast<uint16_t>(count + 1);
  VLMSetRowSlotFree(data, slot, false);
  const int32_t offset = SlotOffset(slot);
  if (FPageDataSize < offset + FDiskRecordBufferSize)
    throw EVLMException(kAddSlotBoundsCode, ErrorLInvalidDiskRecordSize, FTable.TableName, offset,
                        FDiskRecordBufferSize, pageNo, -1);
  std::memcpy(data + offset, FDiskRecordBuffer.data(), static_cast<size_t>(FDiskRecordBufferSize));
  // The page is released before the page-map entry is updated.
  page.Put();
  FPageMaps->SetPageRecordCount(SessionID, pageNo, count, tptRowStart);
  return TVLMRecordID{static_cast<uint32_t>(pageNo), static_cast<uint16_t>(slot)};
}

// Spreads the image over a chain of newly added pages linked through the next-page number in each
// header; every page but the last is filled completely. The first page is tptRowStart with count 1
// and gives the record ID, item 0; the rest are tptRowContinue with count 0. For example, an image
// of 2.5 page data sizes takes three pages.
TVLMRecordID TVLMDiskRecordManager::InternalAddRecordLarge(int32_t SessionID) {
  TVLMHeldPage page(FPageManager, FPageMaps->AddPage(SessionID, tptRowStart));
  const TVLMRecordID recordID{static_cast<uint32_t>(page->PageNo), 0};
  int32_t done = 0;
  bool first = true;
  while (true) {
    const int32_t chunk = std::min(FPageDataSize, FDiskRecordBufferSize - done);
    std::memcpy(page->GetPageData(), FDiskRecordBuffer.data() + done, static_cast<size_t>(chunk));
    done += chunk;
    uint8_t* header = page->GetPageHeader();
    VLMSetPageOwnerObjectID(header, FTable.TableID);
    VLMSetPageType(header, PageTypeIDTableRows);
    VLMSetNextPageNo(header, -1);
    page->IsDirty = true;
    const int32_t pageNo = page->PageNo;
    const TVLMTablePageType kind = first ? tptRowStart : tptRowContinue;
    const uint16_t count = first ? 1 : 0;
    first = false;
    if (done >= FDiskRecordBufferSize) {
      page.Put();
      FPageMaps->SetPageRecordCount(SessionID, pageNo, count, kind);
      break;
    }
    // The next page is added before this page's link is set. TakeFrom moves the hold over, so the
    // loop goes on with the new page.
    TVLMHeldPage next(FPageManager, FPageMaps->AddPage(SessionID, tptRowContinue));
    VLMSetNextPageNo(header, next->PageNo);
    page.TakeFrom(next);
    FPageMaps->SetPageRecordCount(SessionID, pageNo, count, kind);
  }
  return recordID;
}

// ---- Checks of a record in use ------------------------------------------------------------------

void TVLMDiskRecordManager::CheckRecordInUse(int32_t SessionID, const TVLMRecordID& RecordID,
                                             bool forUpdate) {
  // Refuses an update or delete of a record that is not a live row of this table, always with the
  // same 'record deleted' error. The causes are: a page past the file or the maps, a map entry
  // that is not a counted row start, an item out of range, a page that is not this table's row
  // page, or, for small rows, a free slot.
  const char* message = forUpdate ? ErrorLUpdateRecordDeleted : ErrorLDeleteRecordDeleted;
  const int64_t pageNo = RecordID.PageNo;
  if (pageNo >= FPageManager.GetPageCount() ||
      pageNo / FPageMaps->EntriesPerMapPage() >= FPageMaps->MapFile().MapPageCount())
    throw EVLMException(kRecordDeletedCode, message);
  TVLMTablePageType kind{};
  uint16_t count = 0;
  FPageMaps->GetPageTypeAndRecordCount(SessionID, static_cast<int32_t>(pageNo), kind, count);
  // A large row's start page counts exactly one row; a small row page needs a real count of at
  // least one.
  const bool counted = FLayout.LargeRecords ? count == 1 : count >= 1 && count != kPageMapNotInTable;
  if (kind != tptRowStart || !counted) throw EVLMException(kRecordDeletedCode, message);
  if (FLayout.LargeRecords ? RecordID.PageItemNo != 0 : RecordID.PageItemNo >= FLayout.RecordsPerPage)
    throw EVLMException(kRecordDeletedCode, message);
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest, true));
  const uint8_t* header = page->GetPageHeader();
  if (VLMGetPageType(header) != PageTypeIDTableRows || VLMGetPageOwnerObjectID(header) != FTable.TableID)
    throw EVLMException(kRecordDeletedCode, message);
  if (!FLayout.LargeRecords && VLMIsRowSlotFree(page->GetPageData(), RecordID.PageItemNo))
    throw EVLMException(kRecordDeletedCode, message);
}

// ---- Update -------------------------------------------------------------------------------------

bool TVLMDiskRecordManager::UpdateRecord(uint8_t* Buffer, const TVLMRecordID& RecordID,
                                         int32_t SessionID) {
  // The read memo and the fill pages are dropped before the record is checked and rewritten.
  FReadMemo.Valid = false;
  ForgetFillPages();
  CheckRecordInUse(SessionID, RecordID, true);
  // The values the row gives up (every varchar, each BLOB changed or made null) are deleted
  // only once the row refers to its new ones: a write that fails part way (a page a new value
  // needs refused) leaves the row and its old values whole, also inside a transaction that goes
  // on past it.
  std::vector<TWrittenValue> replaced;
  // The old image is loaded first to list the values the update gives up. Every varchar is
  // replaced, because WriteBLOBOrVarcharValue writes every varchar anew. A BLOB is replaced only
  // when the new buffer has it null or modified; otherwise its reference is kept.
  if (HasValues()) {
    LoadDiskRecord(SessionID, RecordID, FDiskRecordBuffer.data());
    const TVLMFieldDefs& fields = *FTable.FieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (CheckNullFlag(i, FDiskRecordBuffer.data()) || !IsValueField(field)) continue;
      const bool varchar = IsVarcharFieldType(field.BaseFieldType);
      if (varchar || (!CheckNullFlag(i, Buffer) && TVLMTableData::IsBLOBModified(Buffer, field)) ||
          CheckNullFlag(i, Buffer))
        replaced.push_back(TWrittenValue{LoadRecordID(FDiskRecordBuffer.data() + field.DiskOffset),
                                         varchar, &field});
    }
  }
  try {
    // This overwrites FDiskRecordBuffer with the new image; the old references are already kept in
    // replaced.
    GetDiskRecordBufferFromRecordBuffer(SessionID, Buffer);
    if (FLayout.LargeRecords)
      InternalUpdateRecordLarge(SessionID, RecordID);
    else
      InternalUpdateRecordSmall(SessionID, RecordID);
  } catch (...) {
    // Only the newly written values are deleted; the stored row and its old values stand.
    DeleteWrittenValues(SessionID);
    throw;
  }
  HandOverStoredBLOBs(Buffer);
  // The hash remembered is that of the new image now in FDiskRecordBuffer.
  RememberWrite(RecordID, false);
  // The row is stored: a value that cannot be deleted now stays stored, referenced by no row
  // (the consistency checker reports it), rather than failing a write that is done.
  for (const TWrittenValue& value : replaced) {
    try {
      FValues->Delete(SessionID, value.RecordID, value.IsVarchar, value.Field->Name.str());
    } catch (...) {
      // As above.
    }
  }
  return true;
}

// Overwrites the row's slot in place. The slot bit and the page's count stay as they are.
void TVLMDiskRecordManager::InternalUpdateRecordSmall(int32_t SessionID, const TVLMRecordID& RecordID) {
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(RecordID.PageNo),
                                                       FTable.ResyncTest));
  const int32_t offset = SlotOffset(RecordID.PageItemNo);
  if (FPageDataSize < offset + FDiskRecordBufferSize)
    throw EVLMException(kUpdateSlotBoundsCode, ErrorLInvalidDiskRecordSize, FTable.TableName, offset,
                        FDiskRecordBufferSize, static_cast<int64_t>(RecordID.PageNo), -1);
  std::memcpy(page->GetPageData() + offset, FDiskRecordBuffer.data(), static_cast<size_t>(FDiskRecordBufferSize));
  page->IsDirty = true;
}

// Rewrites the existing chain page by page, following next-page numbers, so the row keeps its
// pages. A chain that names a page outside the file, or ends before the image does, is reported as
// damaged.
void TVLMDiskRecordManager::InternalUpdateRecordLarge(int32_t SessionID, const TVLMRecordID& RecordID) {
  int64_t pageNo = RecordID.PageNo;
  int32_t done = 0;
  TVLMHeldPage page(FPageManager);
  while (done < FDiskRecordBufferSize) {
    if (pageNo < 0 || pageNo >= FPageManager.GetPageCount())
      VLMRaiseDamaged(kRowDamagedCode, "row chain page number", pageNo, {RecordID.PageNo, -1});
    page.Hold(FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest));
    CheckRowPage(*page.get());
    const int32_t chunk = std::min(FPageDataSize, FDiskRecordBufferSize - done);
    std::memcpy(page->GetPageData(), FDiskRecordBuffer.data() + done, static_cast<size_t>(chunk));
    page->IsDirty = true;
    done += chunk;
    pageNo = VLMGetNextPageNo(page->GetPageHeader());
    if (done < FDiskRecordBufferSize && pageNo == -1)
      VLMRaiseDamaged(kRowDamagedCode, "row chain length", done, {RecordID.PageNo, -1});
  }
}

// ---- Delete -------------------------------------------------------------------------------------

bool TVLMDiskRecordManager::DeleteRecord(TVLMRecordID& RecordID, int32_t SessionID) {
  // The values are freed first, then the row. Each non-null value field's reference is read from
  // the image loaded into FDiskRecordBuffer.
  FReadMemo.Valid = false;
  ForgetFillPages();
  CheckRecordInUse(SessionID, RecordID, false);
  if (HasValues()) {
    LoadDiskRecord(SessionID, RecordID, FDiskRecordBuffer.data());
    const TVLMFieldDefs& fields = *FTable.FieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (!CheckNullFlag(i, FDiskRecordBuffer.data()) && IsValueField(field))
        DeleteBLOBOrVarcharValue(SessionID, field);
    }
  }
  if (FLayout.LargeRecords)
    InternalDeleteRecordLarge(SessionID, RecordID);
  else
    InternalDeleteRecordSmall(SessionID, RecordID);
  // The record is remembered in FWrittenHere as kDeletedHere.
  RememberWrite(RecordID, true);
  return true;
}

// When the page's last row goes, the page is removed from the maps and the file without touching
// its slot bit. Otherwise the count drops by one and the slot is marked free. A count of 0 or
// kPageMapNotInTable is refused.
void TVLMDiskRecordManager::InternalDeleteRecordSmall(int32_t SessionID, const TVLMRecordID& RecordID) {
  const auto pageNo = static_cast<int32_t>(RecordID.PageNo);
  const uint16_t count = FPageMaps->GetPageRecordCount(SessionID, pageNo);
  if (count == 0)
    throw EVLMException(kDeleteZeroCountCode, ErrorLInvalidPageRecordCount, FTable.TableName, 0,
                        FLayout.RecordsPerPage);
  if (count == kPageMapNotInTable)
    throw EVLMException(kDeleteNoCountCode, ErrorLInvalidPageRecordCount, FTable.TableName,
                        int32_t{count}, FLayout.RecordsPerPage);
  if (count == 1) {
    FPageMaps->RemovePage(SessionID, pageNo, tptRowStart);
    FPageManager.RemovePage(SessionID, pageNo);
    return;
  }
  FPageMaps->SetPageRecordCount(SessionID, pageNo, static_cast<uint16_t>(count - 1), tptRowStart);
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, pageNo, FTable.ResyncTest));
  VLMSetRowSlotFree(page->GetPageData(), RecordID.PageItemNo, true);
  page->IsDirty = true;
}

// Removes every page of the chain from the maps and the file: the first as tptRowStart, the rest
// as tptRowContinue. The start page's count must be exactly 1.
void TVLMDiskRecordManager::InternalDeleteRecordLarge(int32_t SessionID, const TVLMRecordID& RecordID) {
  const auto firstPageNo = static_cast<int32_t>(RecordID.PageNo);
  const uint16_t count = FPageMaps->GetPageRecordCount(SessionID, firstPageNo);
  if (count != 1)
    throw EVLMException(kDeleteLargeCountCode, ErrorLInvalidPageRecordCount, FTable.TableName,
                        int32_t{count}, FLayout.RecordsPerPage);
  int64_t pageNo = firstPageNo;
  int64_t total = 0;
  bool first = true;
  const int64_t pageCount = FPageManager.GetPageCount();
  while (true) {
    // The chain holds at most the row image; that also bounds the walk.
    if (FDiskRecordBufferSize < total)
      throw EVLMException(kDeleteLargeSizeCode, ErrorLInvalidDataSize, total,
                          int64_t{FDiskRecordBufferSize}, FTable.TableName, pageNo);
    TVLMHeldPage page(FPageManager);
    try {
      // Any failure to reach or check a chain page is reported as one error naming the first page,
      // the page reached, and the bytes counted so far.
      if (pageNo < 0 || pageNo >= pageCount) throw EVLMException(kRowDamagedCode, ErrorLInvalidPageNo, pageNo);
      page.Hold(FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest));
      CheckRowPage(*page.get());
    } catch (const std::exception&) {
      throw EVLMException(kDeleteLargePageCode, ErrorLDeleteRecordInvalidDataSize, FTable.TableName,
                          firstPageNo, pageNo, total, FDiskRecordBufferSize);
    }
    // The next page number is read before the page is put and removed.
    const int64_t next = VLMGetNextPageNo(page->GetPageHeader());
    page.Put();
    FPageMaps->RemovePage(SessionID, static_cast<int32_t>(pageNo), first ? tptRowStart : tptRowContinue);
    FPageManager.RemovePage(SessionID, static_cast<int32_t>(pageNo));
    // total counts whole pages. For an image of 2.5 page data sizes, total is 3 pages after three
    // pages, so the check at the top refuses a fourth.
    total += FPageDataSize;
    first = false;
    if (next == -1) break;
    pageNo = next;
  }
}

// ---- This process's writes ---------------------------------------------------------------------

namespace {

// A 64-bit hash of the row image, eight bytes a step; never kDeletedHere (0).
uint64_t RowImageHash(const uint8_t* Bytes, int32_t Size) {
  // The size seeds the hash. Each full eight-byte word, read in host byte order, is mixed in; a
  // shorter tail is zero-padded into one last word; a final step spreads the bits. For example, a
  // 20-byte image mixes two words and a four-byte tail.
  constexpr uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(Size);
  auto mix = [&](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  };
  const auto size = static_cast<size_t>(std::max(Size, 0));
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, Bytes + i, 8);
    mix(word);
  }
  if (i < size) {
    uint64_t word = 0;
    std::memcpy(&word, Bytes + i, size - i);
    mix(word);
  }
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return hash == 0 ? 1 : hash;
}

}  // namespace

// An open-addressing table with linear probing over a power-of-two slot count. Keys are stored
// plus one, so a stored key of 0 marks an empty slot. A probe ends at the key or at the first
// empty slot. Set keeps at most four fifths of the slots full, so an empty one is always met.
const uint64_t* TVLMWrittenRowMemo::Find(uint64_t Key) const {
  if (FCount == 0) return nullptr;
  const size_t mask = FSlots.size() - 1;
  for (size_t i = SlotOf(Key);; i = (i + 1) & mask) {
    const TSlot& slot = FSlots[i];
    if (slot.Key == Key + 1) return &slot.Value;
    if (slot.Key == 0) return nullptr;
  }
}

void TVLMWrittenRowMemo::Set(uint64_t Key, uint64_t Value) {
  // The table grows before the count would pass four fifths of the slots. For example, with 1024
  // slots the 820th key triggers growth, since 5 * 820 = 4100 > 4096. The first Set on an empty
  // table grows it too.
  if (5 * (FCount + 1) > 4 * FSlots.size()) Grow();
  const size_t mask = FSlots.size() - 1;
  for (size_t i = SlotOf(Key);; i = (i + 1) & mask) {
    TSlot& slot = FSlots[i];
    if (slot.Key == 0) {
      slot = {Key + 1, Value};
      ++FCount;
      return;
    }
    if (slot.Key == Key + 1) {
      slot.Value = Value;
      return;
    }
  }
}

// Clearing empties every slot but keeps the capacity.
void TVLMWrittenRowMemo::Clear() noexcept {
  if (FCount == 0) return;
  std::fill(FSlots.begin(), FSlots.end(), TSlot{0, 0});
  FCount = 0;
}

// The table starts at 1024 slots and doubles. FShift becomes 64 less the capacity's bit count,
// e.g. 54 for 1024. Each live slot is reinserted under its original key, the stored key less one.
void TVLMWrittenRowMemo::Grow() {
  std::vector<TSlot> old = std::move(FSlots);
  const size_t capacity = old.empty() ? 1024 : 2 * old.size();
  FSlots.assign(capacity, TSlot{0, 0});
  FShift = 64 - std::countr_zero(capacity);
  FCount = 0;
  const size_t mask = capacity - 1;
  for (const TSlot& slot : old) {
    if (slot.Key == 0) continue;
    size_t i = SlotOf(slot.Key - 1);
    while (FSlots[i].Key != 0) i = (i + 1) & mask;
    FSlots[i] = slot;
    ++FCount;
  }
}

// Records what this process last wrote at a record: the hash of the row image just stored, or
// kDeletedHere. Once kMaxWritesRemembered entries are held, the whole memo is cleared rather than
// any one entry evicted.
void TVLMDiskRecordManager::RememberWrite(const TVLMRecordID& RecordID, bool Deleted) {
  if (FWrittenHere.Size() >= kMaxWritesRemembered) FWrittenHere.Clear();
  FWrittenHere.Set(
      WriteKey(RecordID),
      Deleted ? kDeletedHere : RowImageHash(FDiskRecordBuffer.data(), FDiskRecordBufferSize));
}

bool TVLMDiskRecordManager::StoredRowWrittenHere(int32_t SessionID, const TVLMRecordID& RecordID,
                                                 bool Exists) {
  // Tells whether a record's stored state is the one this process wrote. With Exists false, it is
  // true only if the last write here deleted the record. With Exists true, the row is loaded again
  // and its hash compared with the one remembered. No entry, or a row that cannot be loaded, gives
  // false.
  const uint64_t* written = FWrittenHere.Find(WriteKey(RecordID));
  if (written == nullptr) return false;
  if (!Exists || *written == kDeletedHere) return !Exists && *written == kDeletedHere;
  std::vector<uint8_t> row(static_cast<size_t>(FDiskRecordBufferSize), 0);
  try {
    LoadDiskRecord(SessionID, RecordID, row.data());
  } catch (const EVLMException&) {
    return false;
  }
  return RowImageHash(row.data(), FDiskRecordBufferSize) == *written;
}

// ---- Load ---------------------------------------------------------------------------------------

void TVLMDiskRecordManager::LoadDiskRecord(int32_t SessionID, const TVLMRecordID& RecordID,
                                           uint8_t* Buffer, int64_t PageCount) {
  // A negative PageCount asks for the current page count.
  if (PageCount < 0) PageCount = FPageManager.GetPageCount();
  if (FLayout.LargeRecords)
    InternalLoadDiskRecordLarge(SessionID, RecordID, Buffer, PageCount);
  else
    InternalLoadDiskRecordSmall(SessionID, RecordID, Buffer, PageCount);
}

// The page number and slot are checked against the file and the layout before the page is got.
void TVLMDiskRecordManager::InternalLoadDiskRecordSmall(int32_t SessionID, const TVLMRecordID& RecordID,
                                                        uint8_t* Buffer, int64_t PageCount) {
  const int64_t pageNo = RecordID.PageNo;
  if (pageNo >= PageCount)
    VLMRaiseDamaged(kRowDamagedCode, "row page number", pageNo, {pageNo, -1});
  if (RecordID.PageItemNo >= FLayout.RecordsPerPage)
    VLMRaiseDamaged(kRowDamagedCode, "row slot", RecordID.PageItemNo, {pageNo, -1});
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest, true));
  CopyRowFromPage(*page.get(), RecordID, Buffer);
}

// Copies a small row's image from a page already held. The page must be this table's row page, the
// slot in use, and the slot inside the page data; a free slot raises the 'record is deleted'
// error.
void TVLMDiskRecordManager::CopyRowFromPage(TVLMPage& page, const TVLMRecordID& RecordID,
                                            uint8_t* Buffer) {
  const int64_t pageNo = RecordID.PageNo;
  CheckRowPage(page);
  const uint8_t* data = page.GetPageData();
  if (VLMIsRowSlotFree(data, RecordID.PageItemNo))
    throw EVLMException(kLoadDeletedRecordCode, ErrorLDiskRecordIsDeleted, FTable.TableName, pageNo,
                        int32_t{RecordID.PageItemNo});
  const int32_t offset = SlotOffset(RecordID.PageItemNo);
  if (FPageDataSize < offset + FDiskRecordBufferSize)
    throw EVLMException(kLoadSlotBoundsCode, ErrorLInvalidDiskRecordSize, FTable.TableName, offset,
                        FDiskRecordBufferSize, pageNo, -1);
  std::memcpy(Buffer, data + offset, static_cast<size_t>(FDiskRecordBufferSize));
}

// Follows the chain, copying a full page's data from each page but the last, which gives whatever
// of the image is left. Each chunk is checked before the copy, so a chain too long or too short
// for the image is refused.
void TVLMDiskRecordManager::InternalLoadDiskRecordLarge(int32_t SessionID, const TVLMRecordID& RecordID,
                                                        uint8_t* Buffer, int64_t PageCount) {
  int64_t pageNo = RecordID.PageNo;
  int32_t offset = 0;
  TVLMHeldPage page(FPageManager);
  while (true) {
    if (pageNo < 0 || pageNo >= PageCount)
      VLMRaiseDamaged(kRowDamagedCode, "row chain page number", pageNo, {RecordID.PageNo, -1});
    page.Hold(FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest, true));
    CheckRowPage(*page.get());
    const int64_t next = VLMGetNextPageNo(page->GetPageHeader());
    // For an image of 2.5 page data sizes, the first two pages give a page each and the third,
    // with next -1, gives half a page. A next link on the third page would make offset plus chunk
    // pass the image.
    const int32_t chunk = next == -1 ? FDiskRecordBufferSize - offset : FPageDataSize;
    if (chunk < 0 || chunk > FPageDataSize || offset + chunk > FDiskRecordBufferSize)
      throw EVLMException(kLoadLargeRowSizeCode, ErrorLInvalidDiskRecordSize, FTable.TableName, offset,
                          chunk, pageNo, next);
    std::memcpy(Buffer + offset, page->GetPageData(), static_cast<size_t>(chunk));
    offset += chunk;
    if (next == -1) return;
    pageNo = next;
  }
}

// ---- Counts, existence, numbers -----------------------------------------------------------------

int64_t TVLMDiskRecordManager::GetRecordCount() {
  // The count comes from the page maps under FLock.
  TCriticalSectionGuard lock(FLock);
  return FPageMaps->GetRecordCount();
}

// Drops every cache that could name a row of the old contents before the page maps empty the
// table: the decoded-row memo, the last read, the written-row memo, the seen row pages and the
// fill pages.
void TVLMDiskRecordManager::Empty(int32_t SessionID) {
  FReadMemo.Valid = false;
  FLastRead.Valid = false;
  FWrittenHere.Clear();
  FRowPagesSeen.Pages.clear();
  ForgetFillPages();
  FPageMaps->Empty(SessionID);
}

// Decides whether a record is a live row, optionally leaving a small row's page held in row for
// the load. For a page noted in FRowPagesSeen whose stamp still matches, the page-map lookup is
// skipped. Otherwise the map entry is read, the page noted, and the slot bit checked.
bool TVLMDiskRecordManager::InternalIsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID,
                                                   int64_t PageCount, TVLMHeldPage* row) {
  const int64_t pageNo = RecordID.PageNo;
  // An empty table, or a page past the file or past the maps, means no record without any page
  // being read.
  if (FPageMaps->GetRecordCount() == 0 || pageNo >= PageCount ||
      pageNo / FPageMaps->EntriesPerMapPage() >= FPageMaps->MapFile().MapPageCount())
    return false;
  if (!FLayout.LargeRecords && RecordID.PageItemNo < FLayout.RecordsPerPage &&
      RowPageSeen(SessionID, pageNo)) {
    // The row page first: getting it sees a move of the file's state (a commit of another
    // process) as the page-map entry's page would, and that moves the stamp too.
    TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo),
                                                         FTable.ResyncTest, true));
    // With the stamp unchanged, the page is still a row page of this table, so only its slot bit
    // decides.
    if (FPageManager.ChangeStamp() == FRowPagesSeen.Stamp) {
      if (VLMIsRowSlotFree(page->GetPageData(), RecordID.PageItemNo)) return false;
      if (row != nullptr) row->TakeFrom(page);
      return true;
    }
    // A stale stamp drops the whole bitmap, and the full check below runs.
    FRowPagesSeen.Pages.clear();
  }
  // Taken before the entry is read: a change after it moves the stamp past it.
  const uint64_t stamp = FPageManager.ChangeStamp();
  TVLMTablePageType kind{};
  uint16_t count = 0;
  FPageMaps->GetPageTypeAndRecordCount(SessionID, static_cast<int32_t>(pageNo), kind, count);
  if (kind != tptRowStart) return false;
  // A large row exists when its start page counts exactly one row and the item is 0; its page is
  // not held.
  if (FLayout.LargeRecords) return count == 1 && RecordID.PageItemNo == 0;
  if (count < 1 || count == kPageMapNotInTable || RecordID.PageItemNo >= FLayout.RecordsPerPage) return false;
  // The page is noted with the stamp taken before the map read, so a change during the read leaves
  // the note stale.
  NoteRowPage(SessionID, pageNo, stamp);
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(pageNo), FTable.ResyncTest, true));
  if (VLMIsRowSlotFree(page->GetPageData(), RecordID.PageItemNo)) return false;
  if (row != nullptr) row->TakeFrom(page);
  return true;
}

// Answers from the bitmap and the session alone; callers compare FRowPagesSeen.Stamp with the
// change stamp themselves. Pages beyond the bitmap count as not seen.
bool TVLMDiskRecordManager::RowPageSeen(int32_t SessionID, int64_t pageNo) const {
  const TRowPagesSeen& seen = FRowPagesSeen;
  return seen.SessionID == SessionID && pageNo >= 0 &&
         pageNo < static_cast<int64_t>(seen.Pages.size()) && seen.Pages[static_cast<size_t>(pageNo)];
}

// A new session or stamp starts the bitmap afresh, so it only holds pages seen under one stamp.
// Pages at or past kRowPagesSeenLimit are not noted, which bounds the bitmap's size.
void TVLMDiskRecordManager::NoteRowPage(int32_t SessionID, int64_t pageNo, uint64_t stamp) {
  TRowPagesSeen& seen = FRowPagesSeen;
  if (pageNo < 0 || pageNo >= kRowPagesSeenLimit) return;
  if (seen.SessionID != SessionID || seen.Stamp != stamp) {
    seen.Pages.clear();
    seen.SessionID = SessionID;
    seen.Stamp = stamp;
  }
  if (pageNo >= static_cast<int64_t>(seen.Pages.size())) seen.Pages.resize(static_cast<size_t>(pageNo) + 1);
  seen.Pages[static_cast<size_t>(pageNo)] = true;
}

bool TVLMDiskRecordManager::IsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID) {
  TCriticalSectionGuard lock(FLock);
  // A step of a scan asks first for the record it stands on, which the step before read (its
  // state look and stamp need no hold: a change before the stamp is read moves it).
  if (LastReadStands(RecordID, SessionID)) return true;
  // The page count, the page-map entry and the row page under one entry of the cache's lock.
  const TVLMPageManager::THold hold(FPageManager);
  return InternalIsRecordExists(RecordID, SessionID, FPageManager.GetPageCount());
}

// True when the record is the one GetRecordBuffer last read for this session and the change stamp
// has not moved since. LookAtState first lets the cache notice a new file state, which would move
// the stamp.
bool TVLMDiskRecordManager::LastReadStands(const TVLMRecordID& RecordID, int32_t SessionID) {
  const TLastRead& read = FLastRead;
  if (!read.Valid || read.SessionID != SessionID || read.RecordID.PageNo != RecordID.PageNo ||
      read.RecordID.PageItemNo != RecordID.PageItemNo)
    return false;
  // A move of the file's state that the cache has not seen yet moves the stamp here.
  if (FPageManager.StoreHasState()) FPageManager.LookAtState(FStateLookEpoch);
  return FPageManager.ChangeStamp() == read.Stamp;
}

// The maps give the rows before the record's page, or a negative value when there is none. The
// slot is not looked at, so every row of a page gets the same number.
int64_t TVLMDiskRecordManager::GetApproximateRecNo(const TVLMRecordID& RecordID, int32_t SessionID) {
  const int64_t before = FPageMaps->GetRecNoByRecordID(SessionID, RecordID);
  return before < 0 ? before : before + 1;
}

// Gives the exact 1-based number: the rows before the page plus the used slots up to the record's
// slot. For example, 20 rows before, used slots 0, 3 and 5, and the record at slot 5 give 20 + 3 =
// 23.
int64_t TVLMDiskRecordManager::GetRecNoByRecordID(const TVLMRecordID& RecordID, int32_t SessionID) {
  const int64_t before = FPageMaps->GetRecNoByRecordID(SessionID, RecordID);
  if (before < 0 || FLayout.LargeRecords) return before < 0 ? before : before + 1;
  // A page that is no longer a row start page gives the page's first number.
  if (!IsRowBeginPage(SessionID, static_cast<int32_t>(RecordID.PageNo), FPageManager.GetPageCount()))
    return before + 1;
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(RecordID.PageNo),
                                                       FTable.ResyncTest, true));
  const uint8_t* data = page->GetPageData();
  int64_t position = 0;
  for (int32_t s = 0; s < FLayout.RecordsPerPage; ++s) {
    if (VLMIsRowSlotFree(data, s)) continue;
    ++position;
    if (s >= RecordID.PageItemNo) break;
  }
  return before + position;
}

// The maps turn the 0-based number into a page and the index of the row among that page's rows,
// held in PageItemNo. The page's slot bitmap then gives the slot. For example, index 2 with used
// slots 1, 4 and 6 gives slot 6. Not found is PageNo 0xFFFFFFFF.
TVLMRecordID TVLMDiskRecordManager::GetRecordIDByRecNo(int64_t RecNo, int32_t SessionID) {
  TVLMRecordID id{0xFFFFFFFF, 0};
  FPageMaps->GetRecordIDByRecNo(SessionID, id, RecNo - 1);
  if (id.PageNo == 0xFFFFFFFF || FLayout.LargeRecords) {
    if (id.PageNo != 0xFFFFFFFF) id.PageItemNo = 0;
    return id;
  }
  if (static_cast<int64_t>(id.PageNo) >= FPageManager.GetPageCount()) return TVLMRecordID{0xFFFFFFFF, 0xFFFF};
  TVLMHeldPage page(FPageManager, FPageManager.GetPage(SessionID, static_cast<int32_t>(id.PageNo), FTable.ResyncTest, true));
  const uint8_t* data = page->GetPageData();
  int32_t wanted = id.PageItemNo;
  for (int32_t s = 0; s < FLayout.RecordsPerPage; ++s) {
    if (VLMIsRowSlotFree(data, s)) continue;
    if (wanted-- == 0) return TVLMRecordID{id.PageNo, static_cast<uint16_t>(s)};
  }
  return TVLMRecordID{0xFFFFFFFF, 0xFFFF};
}

// ---- Navigation ---------------------------------------------------------------------------------

bool TVLMDiskRecordManager::IsRowBeginPage(int32_t SessionID, int32_t pageNo, int64_t PageCount) {
  // True for a page inside the file and the maps whose entry is a row start of this table,
  // whatever its count.
  if (pageNo < 0 || pageNo / FPageMaps->EntriesPerMapPage() >= FPageMaps->MapFile().MapPageCount() ||
      pageNo >= PageCount)
    return false;
  TVLMTablePageType kind{};
  uint16_t count = 0;
  FPageMaps->GetPageTypeAndRecordCount(SessionID, pageNo, kind, count);
  return kind == tptRowStart && count != kPageMapNotInTable;
}

// Holds the page and returns its first used slot from 'from' going forward, or its last used slot
// at or below 'from' going back. A negative value means there is none.
int32_t TVLMDiskRecordManager::UsedSlotOn(int32_t SessionID, int32_t pageNo, int32_t from,
                                          bool Forward, TVLMHeldPage& page) {
  page.Hold(FPageManager.GetPage(SessionID, pageNo, FTable.ResyncTest, true));
  CheckRowPage(*page.get());
  const uint8_t* data = page->GetPageData();
  return Forward ? VLMFirstUsedRowSlot(data, from, FLayout.RecordsPerPage)
                 : VLMLastUsedRowSlot(data, std::min(from, FLayout.RecordsPerPage - 1));
}

// Works like the seen-page shortcut in InternalIsRecordExists, but leaves the page held for
// navigation. A row start counted zero is held but not noted.
bool TVLMDiskRecordManager::HoldRowBeginPage(int32_t SessionID, int32_t pageNo, int64_t PageCount,
                                             TVLMHeldPage& page) {
  if (pageNo < 0 || pageNo / FPageMaps->EntriesPerMapPage() >= FPageMaps->MapFile().MapPageCount() ||
      pageNo >= PageCount)
    return false;
  if (RowPageSeen(SessionID, pageNo)) {
    // The row page first: getting it sees a move of the file's state as the entry's page would.
    page.Hold(FPageManager.GetPage(SessionID, pageNo, FTable.ResyncTest, true));
    if (FPageManager.ChangeStamp() == FRowPagesSeen.Stamp) {
      CheckRowPage(*page.get());
      return true;
    }
    page.Put();
    FRowPagesSeen.Pages.clear();
  }
  // Taken before the entry is read: a change after it moves the stamp past it.
  const uint64_t stamp = FPageManager.ChangeStamp();
  TVLMTablePageType kind{};
  uint16_t count = 0;
  FPageMaps->GetPageTypeAndRecordCount(SessionID, pageNo, kind, count);
  // kPageMapNotInTable means the page is not one of the table's pages.
  if (kind != tptRowStart || count == kPageMapNotInTable) return false;
  if (count >= 1) NoteRowPage(SessionID, pageNo, stamp);
  page.Hold(FPageManager.GetPage(SessionID, pageNo, FTable.ResyncTest, true));
  CheckRowPage(*page.get());
  return true;
}

// Moves Info.RecordID to the first, last, next or prior row, or checks the current one. It returns
// grrBOF or grrEOF at the ends. Small rows search the current page's bitmap first, then the
// neighbouring row start page from the maps. Large rows, one per page, step from page to page.
TVLMGetRecordResult TVLMDiskRecordManager::Navigate(TVLMNavigationInfo& Info, int64_t PageCount,
                                                    TVLMHeldPage* row) {
  const int32_t session = Info.SessionID;
  const bool large = FLayout.LargeRecords;
  TVLMHeldPage page(FPageManager);
  // The position reached on the page held: the page goes on to the load (a page number past
  // the file's end is left to the load's check).
  const auto reached = [&](uint16_t slot) {
    Info.RecordID.PageItemNo = slot;
    if (row != nullptr && page.get() != nullptr && Info.RecordID.PageNo < PageCount)
      row->TakeFrom(page);
    return grrOK;
  };
  auto onPage = [&](int32_t pageNo, bool first) -> TVLMGetRecordResult {
    // A -1 from the maps means no further row page: EOF going forward, BOF going back.
    if (pageNo == -1) return first ? grrEOF : grrBOF;
    int32_t slot = 0;
    if (!large) {
      slot = UsedSlotOn(session, pageNo, first ? 0 : FLayout.RecordsPerPage - 1, first, page);
      // A row page with no used slot is reported as an error rather than skipped.
      if (slot < 0) return grrError;
    }
    Info.RecordID.PageNo = static_cast<uint32_t>(pageNo);
    return reached(static_cast<uint16_t>(slot));
  };
  if (Info.FirstPosition) {
    if (Info.GetRecordMode == grmCurrent) return grrError;
    if (Info.GetRecordMode == grmPrior) return grrBOF;
    return onPage(FPageMaps->GetFirstRowBeginPageNo(session), true);
  }
  if (Info.LastPosition) {
    if (Info.GetRecordMode == grmCurrent) return grrError;
    if (Info.GetRecordMode == grmNext) return grrEOF;
    return onPage(FPageMaps->GetLastRowBeginPageNo(session), false);
  }
  // A record that is not the table's any more (deleted, its page freed or reused) is no record
  // to read, whatever its page still holds.
  if (Info.GetRecordMode == grmCurrent)
    return InternalIsRecordExists(Info.RecordID, session, PageCount) ? grrOK : grrError;
  const bool next = Info.GetRecordMode == grmNext;
  const auto pageNo = static_cast<int32_t>(Info.RecordID.PageNo);
  // The same page first (small rows), when it is still one of the table's row pages.
  if (!large && HoldRowBeginPage(session, pageNo, PageCount, page)) {
    const int32_t item = Info.RecordID.PageItemNo;
    const uint8_t* data = page->GetPageData();
    const int32_t slot =
        next ? VLMFirstUsedRowSlot(data, item + 1, FLayout.RecordsPerPage)
             : (item == 0 ? -1 : VLMLastUsedRowSlot(data, std::min(item - 1, FLayout.RecordsPerPage - 1)));
    if (slot >= 0) return reached(static_cast<uint16_t>(slot));
    page.Put();
  }
  return onPage(next ? FPageMaps->GetNextRowBeginPageNo(session, pageNo)
                     : FPageMaps->GetPriorRowBeginPageNo(session, pageNo),
                next);
}

// Walks every row of a small layout page by page. Under the locks, all rows of one page are
// decoded into the rows vector; Visit is then called for each row with neither lock held; then the
// next page is found. Large layouts use the base walk.
void TVLMDiskRecordManager::ForEachRecord(int32_t SessionID, const std::vector<bool>* Fields,
                                          const TRecordVisitor& Visit) {
  if (FLayout.LargeRecords) {
    TVLMBaseRecordManager::ForEachRecord(SessionID, Fields, Visit);
    return;
  }
  const auto recordSize = static_cast<size_t>(RecordSize());
  const int32_t perPage = FLayout.RecordsPerPage;
  std::vector<uint8_t> rows(recordSize * static_cast<size_t>(perPage), 0);
  std::vector<uint16_t> slots;
  slots.reserve(static_cast<size_t>(perPage));
  // The fields the walk decodes, worked out once: those asked for (every one without Fields).
  auto asked = [Fields](int32_t FieldNo) {
    return Fields == nullptr ||
           (static_cast<size_t>(FieldNo) < Fields->size() && (*Fields)[static_cast<size_t>(FieldNo)]);
  };
  // A local decoding holding only the fields asked for, built from RowDecoding under FLock. Only
  // its lists and null flags size are used.
  TRowDecoding decoding;
  std::vector<const TVLMFieldDef*> varchars;
  int32_t pageNo = -1;
  {
    TCriticalSectionGuard lock(FLock);
    const TRowDecoding& all = RowDecoding();
    decoding.NullFlagsSize = all.NullFlagsSize;
    for (const TRowField& field : all.InRow)
      if (asked(field.FieldNo)) decoding.InRow.push_back(field);
    for (const int32_t i : all.Varchars)
      if (asked(i)) {
        decoding.Varchars.push_back(i);
        varchars.push_back(FTable.FieldDefs->GetDef(i));
      }
    pageNo = FPageMaps->GetFirstRowBeginPageNo(SessionID);
  }
  while (pageNo != -1) {
    slots.clear();
    {
      TCriticalSectionGuard lock(FLock);
      const TVLMPageManager::THold hold(FPageManager);
      const int64_t pageCount = FPageManager.GetPageCount();
      const bool values = HasValues();
      TVLMHeldPage page(FPageManager,
                        FPageManager.GetPage(SessionID, pageNo, FTable.ResyncTest, true));
      CheckRowPage(*page.get());
      // One holder for the values of the page's rows: they were mostly stored together.
      TVLMHeldPage valuePage(FPageManager);
      const uint8_t* data = page->GetPageData();
      for (int32_t slot = VLMFirstUsedRowSlot(data, 0, perPage); slot >= 0;
           slot = VLMFirstUsedRowSlot(data, slot + 1, perPage)) {
        uint8_t* row = rows.data() + slots.size() * recordSize;
        try {
          // The page is a row page of the table and the slot in use (found so on this page
          // under this hold): only the slot's bounds are left to check.
          const int32_t offset = SlotOffset(slot);
          if (FPageDataSize < offset + FDiskRecordBufferSize)
            throw EVLMException(kLoadSlotBoundsCode, ErrorLInvalidDiskRecordSize, FTable.TableName,
                                offset, FDiskRecordBufferSize, static_cast<int64_t>(pageNo), -1);
          // With values, the image goes through FDiskRecordBuffer and is decoded into the row.
          // Without values, the image is copied straight into the row.
          std::memcpy(values ? FDiskRecordBuffer.data() : row, data + offset,
                      static_cast<size_t>(FDiskRecordBufferSize));
          if (values) {
            CopyRowFieldsToMemoryRecordBuffer(decoding, row);
            for (size_t v = 0; v < varchars.size(); ++v) {
              if (CheckNullFlag(decoding.Varchars[v], row)) continue;
              ReadBLOBOrVarcharValue(SessionID, *varchars[v], row, pageCount, &valuePage);
            }
          }
        } catch (const std::exception&) {
          throw EVLMException(values ? kLoadRecordWithValuesCode : kLoadRecordCode,
                              ErrorLLoadingRecord, FTable.TableName, SessionID,
                              static_cast<int64_t>(pageNo), slot);
        }
        slots.push_back(static_cast<uint16_t>(slot));
      }
    }
    // A row start page with no used row ends the walk.
    if (slots.empty()) return;
    for (size_t i = 0; i < slots.size(); ++i)
      Visit(rows.data() + i * recordSize, TVLMRecordID{static_cast<uint32_t>(pageNo), slots[i]});
    TCriticalSectionGuard lock(FLock);
    pageNo = FPageMaps->GetNextRowBeginPageNo(SessionID, pageNo);
  }
}

namespace {
// The stages of a scan's hints (PrefetchRecord's Ahead).
constexpr int32_t kHintRowStage = 3;
// At this stage the value pages of a row's varchars are hinted; stages below it hint their value
// maps.
constexpr int32_t kHintValuePageStage = 2;
}  // namespace

// Gives how many stages ahead a scan hints. It is none without a disk page manager that answers
// hints, or for large rows; one, the row page, when the table has no values; and kHintRowStage
// when it has them.
int32_t TVLMDiskRecordManager::PrefetchDepth() const {
  if (FDiskPages == nullptr || FLayout.LargeRecords || !FDiskPages->HintsAnswer()) return 0;
  return HasValues() ? kHintRowStage : 1;
}

// At stage kHintRowStage, or when the table has no values, only the row's bytes are hinted. Lower
// stages read the row from a hinted page and hint the pages or maps of its varchar values.
void TVLMDiskRecordManager::PrefetchRecord(const TVLMRecordID& RecordID, int32_t Ahead) {
  if (FDiskPages == nullptr || FLayout.LargeRecords || RecordID.PageItemNo >= FLayout.RecordsPerPage)
    return;
  const int32_t offset = SlotOffset(RecordID.PageItemNo);
  if (Ahead >= kHintRowStage || !HasValues()) {
    FDiskPages->PrefetchRow(RecordID.PageNo, offset, FDiskRecordBufferSize);
    return;
  }
  // The row's page bytes, if the hint layer has them. The row is then found past the page header
  // at its slot offset.
  const uint8_t* page = FDiskPages->HintPage(RecordID.PageNo);
  if (page == nullptr || offset < 0 || offset > FPageDataSize - FDiskRecordBufferSize) return;
  const uint8_t* row = page + VLMPageHeaderSize + offset;
  const TVLMFieldDefs& fields = *FTable.FieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TVLMFieldDef& field = *fields.GetDef(i);
    // A non-varchar field, or one whose reference would reach past the image, is skipped.
    if (!IsVarcharFieldType(field.BaseFieldType) || field.DiskOffset < 0 ||
        field.DiskOffset > FDiskRecordBufferSize - kRecordIDSize)
      continue;
    const int64_t valuePageNo = LoadRecordID(row + field.DiskOffset).PageNo;
    if (Ahead == kHintValuePageStage)
      FDiskPages->PrefetchValuePage(valuePageNo);
    else
      FDiskPages->PrefetchValueMap(valuePageNo, kDataItemSize, kDataItemCountSize);
  }
}

// Reads the row the navigation info names into Info.RecordBuffer. A current small row is checked
// for existence with its page kept; any other move goes through Navigate. The image is copied from
// the held page or loaded, then decoded, through the memo when FReadMemoOn. Any failure is
// rethrown as one loading error naming the record.
void TVLMDiskRecordManager::GetRecordBuffer(TVLMNavigationInfo& Info) {
  TCriticalSectionGuard lock(FLock);
  // The row's page steps (the page count, its page-map entry, the row and its values' pages)
  // under one entry of the cache's lock: each GetState, GetPage and PutPage below enters it no
  // more. The file's state is still asked at each page as before, so a commit of another
  // process between two rows is seen at the next row.
  const TVLMPageManager::THold hold(FPageManager);
  // Taken before the read: a change of what the read sees moves the stamp past it, and the
  // record is then not noted as read (FLastRead).
  const uint64_t stampBefore = FPageManager.ChangeStamp();
  FLastRead.Valid = false;
  // One look at the page count serves the whole read (the row's page-map entry, the row and its
  // varchar values): the table's lock (or the session's transaction) keeps their pages in the
  // file while the row is read.
  const int64_t pageCount = FPageManager.GetPageCount();
  const bool fromFirst = Info.FirstPosition;
  const bool fromLast = Info.LastPosition;
  // The current small row: the page its existence was checked on is the one it is loaded from.
  TVLMHeldPage row(FPageManager);
  if (Info.GetRecordMode == grmCurrent && !fromFirst && !fromLast && !FLayout.LargeRecords)
    Info.GetRecordResult =
        InternalIsRecordExists(Info.RecordID, Info.SessionID, pageCount, &row) ? grrOK : grrError;
  else
    Info.GetRecordResult = Navigate(Info, pageCount, FLayout.LargeRecords ? nullptr : &row);
  if (Info.GetRecordResult != grrOK) return;
  // The first and last flags are cleared only once a row has been found.
  if (fromFirst) Info.FirstPosition = false;
  if (fromLast) Info.LastPosition = false;
  const bool values = HasValues();
  try {
    uint8_t* target = values ? FDiskRecordBuffer.data() : Info.RecordBuffer;
    if (row.get() != nullptr) {
      CopyRowFromPage(*row.get(), Info.RecordID, target);
      row.Put();
    } else {
      LoadDiskRecord(Info.SessionID, Info.RecordID, target, pageCount);
    }
    if (values && FReadMemoOn)
      DecodeRowImage(Info, pageCount);
    else if (values)
      CopyDataFromDiskRecordBufferToMemoryRecordBuffer(Info.SessionID, Info.RecordBuffer, pageCount);
  } catch (const std::exception&) {
    throw EVLMException(values ? kLoadRecordWithValuesCode : kLoadRecordCode, ErrorLLoadingRecord,
                        FTable.TableName, Info.SessionID, static_cast<int64_t>(Info.RecordID.PageNo),
                        int32_t{Info.RecordID.PageItemNo});
  }
  // The read is noted in FLastRead only if the change stamp did not move while it ran.
  if (FPageManager.ChangeStamp() == stampBefore)
    FLastRead = TLastRead{true, Info.SessionID, Info.RecordID, stampBefore};
}

// Replays the memo when the same session rereads the same record, the outside stamp is unchanged,
// and the image is byte for byte the one decoded before. In-row fields come from the image and
// varchars from the memo's bytes; sizes of 0 or below, the nulls, are skipped. Otherwise the row
// is decoded from the value store and a new memo kept.
void TVLMDiskRecordManager::DecodeRowImage(const TVLMNavigationInfo& Info, int64_t PageCount) {
  TReadMemo& memo = FReadMemo;
  const uint64_t stamp = FPageManager.OutsideChangeStamp();
  if (memo.Valid && memo.SessionID == Info.SessionID &&
      memo.RecordID == Info.RecordID && memo.OutsideStamp == stamp &&
      std::equal(memo.Image.begin(), memo.Image.end(), FDiskRecordBuffer.begin())) {
    const TRowDecoding& decoding = RowDecoding();
    CopyRowFieldsToMemoryRecordBuffer(decoding, Info.RecordBuffer);
    const uint8_t* value = memo.Values.data();
    for (size_t v = 0; v < decoding.Varchars.size(); ++v) {
      const int32_t size = memo.ValueSizes[v];
      if (size <= 0) continue;
      const TVLMFieldDef& field = *FTable.FieldDefs->GetDef(decoding.Varchars[v]);
      std::memcpy(Info.RecordBuffer + field.MemoryOffset, value, static_cast<size_t>(size));
      value += size;
    }
    return;
  }
  // The memo is invalid while decoding, so a failure leaves no half-filled memo marked valid.
  memo.Valid = false;
  CopyDataFromDiskRecordBufferToMemoryRecordBuffer(Info.SessionID, Info.RecordBuffer, PageCount,
                                                   &memo);
  // Kept only when no outside change was seen while the values were read.
  if (FPageManager.OutsideChangeStamp() != stamp) return;
  memo.Image.assign(FDiskRecordBuffer.begin(), FDiskRecordBuffer.end());
  memo.SessionID = Info.SessionID;
  memo.RecordID = Info.RecordID;
  memo.OutsideStamp = stamp;
  memo.Valid = true;
}
