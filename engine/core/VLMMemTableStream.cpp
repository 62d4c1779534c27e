// The "VMS1" in-memory table stream: TVLMMemoryTableData::SaveTableToStream and
// LoadTableFromStream. Layout, checks and the loading contract: VLMMemTableStream.h.
#include "engine/core/VLMMemTableStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMDatabaseData.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMMemPageManager.h"
#include "engine/core/VLMMemRecordManager.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableLoadCheck.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

namespace {

constexpr int32_t kWriteHeader = 10156;
constexpr int32_t kWriteName = 10157;
constexpr int32_t kReadHeader = 10160;
constexpr int32_t kBadSignature = 10161;
constexpr int32_t kVersionAbove = 10162;
constexpr int32_t kReadName = 10163;
constexpr int32_t kNilBLOBBlock = 10196;
constexpr int32_t kWriteRecordWithBLOBs = 10197;
constexpr int32_t kWriteBLOBEntryHeader = 10198;
constexpr int32_t kWriteBLOBData = 10199;
constexpr int32_t kWriteRecord = 10200;
constexpr int32_t kReadRecord = 10201;
constexpr int32_t kBLOBEntryPosition = 10202;
constexpr int32_t kReadBLOBEntryHeader = 10203;
constexpr int32_t kReadBLOBData = 10204;
constexpr int32_t kMissingManager = 10258;
constexpr int32_t kWriteObjectIdValue = 10416;
constexpr int32_t kReadObjectIdValue = 10417;
constexpr int32_t kVersionBelow1 = 10443;
constexpr int32_t kVersionBelow101 = 10454;
constexpr int32_t kVersionBelow102 = 10455;
constexpr int32_t kLoadBusy = 10152;
constexpr int32_t kNilCursor = 11607;
constexpr int32_t kReleaseBLOB = 10118;
// The session that reads the loaded index pages: work on behalf of no cursor.
constexpr int32_t kLoadSession = -2;

// The most body bytes one compressed byte can stand for, by algorithm, with room to spare:
// deflate reaches 1032, a bzip2 block of 45.9 MB takes some 30 bytes, the PPM codec reaches
// about 2720 on runs of one byte.
constexpr int64_t kZlibMaxRatio = 1040;
constexpr int64_t kBZipMaxRatio = 2000000;
constexpr int64_t kPPMMaxRatio = 4096;

// The largest BLOB data length an entry may carry: a value block (12 header bytes and the data)
// must be one block of the memory manager, read in one piece.
constexpr int64_t kMaxBLOBDataLength = INT32_MAX - kVLMBLOBBlockDataOffset;

int64_t Remaining(TStream& Stream) {
  return Stream.GetSize() - Stream.GetPosition();
}

[[noreturn]] void RaiseReadSize(int32_t Code, int64_t Value) {
  throw EVLMException(Code, ErrorLCannotReadFromStreamInvalidReadSize, Value);
}

bool IsKnownAlgorithm(TVLMCompressionAlgorithm Algorithm) {
  return static_cast<uint8_t>(Algorithm) <= static_cast<uint8_t>(acaPPM);
}

int64_t MaxBodySize(TVLMCompressionAlgorithm Algorithm, uint32_t BlockSize) {
  int64_t ratio = kPPMMaxRatio;
  if (Algorithm == acaZLIB) ratio = kZlibMaxRatio;
  if (Algorithm == acaBZIP) ratio = kBZipMaxRatio;
  return std::min<int64_t>(INT32_MAX, static_cast<int64_t>(BlockSize) * ratio);
}

void CheckVersion(double Version) {
  if (std::isnan(Version) || Version > 4.2001) {
    throw EVLMException(kVersionAbove, ErrorLInvalidVersion, Version, kVMS1FormatVersion);
  }
  int32_t code = 0;
  if (Version < 1.0001) {
    code = kVersionBelow1;
  } else if (Version < 1.010001) {
    code = kVersionBelow101;
  } else if (Version < 1.020001) {
    code = kVersionBelow102;
  }
  if (code != 0) throw EVLMException(code, ErrorLInvalidVersion, Version, kVMS1FormatVersion);
}

void WriteHead(TStream& Stream, const TVLMMemTableStreamHeader& Header) {
  uint8_t head[kVMS1HeaderSize];
  std::memcpy(head + kVMS1SignatureOffset, kVMS1Signature, 4);
  StoreLE64(head + kVMS1VersionOffset, std::bit_cast<uint64_t>(Header.Version));
  StoreLEInt64(head + kVMS1RecordCountOffset, Header.RecordCount);
  StoreLEInt64(head + kVMS1UncompressedSizeOffset, Header.UncompressedSize);
  StoreLEInt64(head + kVMS1ReservedOffset, 0);
  StoreLE32(head + kVMS1BlockSizeOffset, Header.BlockSize);
  head[kVMS1AlgorithmOffset] = static_cast<uint8_t>(Header.Algorithm);
  head[kVMS1LevelOffset] = Header.Level;
  head[kVMS1NameLengthOffset] = static_cast<uint8_t>(Header.TableName.size());
  SaveDataToStream(head, kVMS1HeaderSize, Stream, kWriteHeader);
  if (!Header.TableName.empty()) {
    SaveDataToStream(Header.TableName.data(), static_cast<int32_t>(Header.TableName.size()), Stream,
                     kWriteName);
  }
  uint8_t value[kVMS1ObjectIdValueSize];
  StoreLEInt64(value, Header.ObjectIdValue);
  SaveDataToStream(value, kVMS1ObjectIdValueSize, Stream, kWriteObjectIdValue);
}

bool IsStoredBLOB(const TVLMFieldDef& Field, int32_t FieldNo, const uint8_t* Record) {
  return IsBLOBFieldType(Field.BaseFieldType) && !CheckNullFlag(FieldNo, Record);
}

// The body decompressed into a memory stream at position 0.
// Requires: the header passed VLMReadMemTableStreamHeader and names an algorithm.
std::unique_ptr<TVLMMemoryStream> DecompressBody(TStream& Stream,
                                                 const TVLMMemTableStreamHeader& Header) {
  const auto stored = static_cast<int32_t>(Header.BlockSize);
  const auto expected = static_cast<int32_t>(Header.UncompressedSize);
  TVLMMemPtr compressed(static_cast<uint8_t*>(MemoryManager.GetMem(Header.BlockSize)));
  LoadDataFromStream(compressed.get(), stored, Stream, kReadHeader);
  void* out = nullptr;
  int32_t produced = expected;
  bool ok = false;
  try {
    ok = VLMInternalDecompressBuffer(Header.Algorithm, compressed.get(), stored, out, produced);
  } catch (const EZlibError&) {
    ok = false;
  } catch (const EBZip2Error&) {
    ok = false;
  }
  TVLMHeapBuffer restored(out);
  if (!ok || produced != expected) {
    throw EVLMException(kReadHeader, ErrorLDecompressBufferFailed,
                        static_cast<int32_t>(Header.Algorithm), stored, expected);
  }
  compressed.reset();
  auto body = std::make_unique<TVLMMemoryStream>();
  SaveDataToStream(restored.get(), expected, *body, kReadHeader);
  body->SetPosition(0);
  return body;
}

}  // namespace

TVLMMemTableStreamHeader VLMReadMemTableStreamHeader(TStream& Stream) {
  uint8_t head[kVMS1HeaderSize];
  LoadDataFromStream(head, kVMS1HeaderSize, Stream, kReadHeader);
  if (std::memcmp(head + kVMS1SignatureOffset, kVMS1Signature, 4) != 0) {
    throw EVLMException(kBadSignature, ErrorLInvalidSignature,
                        std::string(reinterpret_cast<const char*>(head + kVMS1SignatureOffset), 4),
                        kVMS1Signature);
  }
  TVLMMemTableStreamHeader header;
  header.Version = std::bit_cast<double>(LoadLE64(head + kVMS1VersionOffset));
  CheckVersion(header.Version);
  header.RecordCount = LoadLEInt64(head + kVMS1RecordCountOffset);
  header.UncompressedSize = LoadLEInt64(head + kVMS1UncompressedSizeOffset);
  header.BlockSize = LoadLE32(head + kVMS1BlockSizeOffset);
  header.Algorithm = static_cast<TVLMCompressionAlgorithm>(head[kVMS1AlgorithmOffset]);
  header.Level = head[kVMS1LevelOffset];
  if (header.RecordCount < 0 || header.RecordCount > INT32_MAX) {
    RaiseReadSize(kReadHeader, header.RecordCount);
  }
  if (!IsKnownAlgorithm(header.Algorithm)) {
    throw EVLMException(kReadHeader, ErrorLDecompressBufferFailed,
                        static_cast<int32_t>(head[kVMS1AlgorithmOffset]),
                        static_cast<int64_t>(header.BlockSize), header.UncompressedSize);
  }
  const bool compressed = header.Algorithm != acaNone;
  if (compressed && (header.UncompressedSize < 1 ||
                     header.UncompressedSize > MaxBodySize(header.Algorithm, header.BlockSize))) {
    RaiseReadSize(kReadHeader, header.UncompressedSize);
  }
  const uint8_t nameLength = head[kVMS1NameLengthOffset];
  header.TableName.assign(nameLength, '\0');
  if (nameLength > 0) LoadDataFromStream(header.TableName.data(), nameLength, Stream, kReadName);
  uint8_t value[kVMS1ObjectIdValueSize];
  LoadDataFromStream(value, kVMS1ObjectIdValueSize, Stream, kReadObjectIdValue);
  header.ObjectIdValue = LoadLEInt64(value);
  if (header.ObjectIdValue < 0 || header.ObjectIdValue > INT32_MAX) {
    RaiseReadSize(kReadObjectIdValue, header.ObjectIdValue);
  }
  if (compressed && (header.BlockSize < 1 || header.BlockSize > INT32_MAX ||
                     static_cast<int64_t>(header.BlockSize) > Remaining(Stream))) {
    RaiseReadSize(kReadHeader, static_cast<int64_t>(header.BlockSize));
  }
  return header;
}

TVLMMemTableStreamHeader VLMPeekMemTableStreamHeader(TStream& Stream) {
  const int64_t start = Stream.GetPosition();
  TVLMMemTableStreamHeader header;
  try {
    header = VLMReadMemTableStreamHeader(Stream);
  } catch (...) {
    Stream.SetPosition(start);
    throw;
  }
  Stream.SetPosition(start);
  return header;
}

// ---- Saving ---------------------------------------------------------------------------------

namespace {

// Writes every record of Records (in slot order) with its BLOB entries to Body.
void WriteRecords(TVLMBaseRecordManager& Records, const TVLMFieldDefs& Fields, bool HasBLOBFields,
                  int64_t Count, TStream& Body) {
  const int32_t size = Records.RecordSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  std::vector<TVLMBLOBBlock> blocks;
  TVLMNavigationInfo info;
  info.GetRecordMode = grmNext;
  info.FirstPosition = true;
  info.RecordBuffer = buffer.data();
  for (int64_t written = 0; written < Count; ++written) {
    Records.GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    if (!HasBLOBFields) {
      SaveDataToStream(buffer.data(), size, Body, kWriteRecord);
      continue;
    }
    // Each non-null BLOB slot of the written copy gets the position of its entry.
    blocks.clear();
    int64_t position = CheckedAdd<int64_t>(Body.GetPosition(), size);
    for (int32_t i = 0; i < Fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *Fields.GetDef(i);
      if (!IsStoredBLOB(field, i, buffer.data())) continue;
      uint8_t* slot = buffer.data() + field.MemoryOffset;
      const TVLMBLOBBlock block = BLOBValues().Get(LoadLE32(slot), kNilBLOBBlock);
      if (block.Size < kVLMBLOBBlockDataOffset ||
          block.Size - kVLMBLOBBlockDataOffset > kMaxBLOBDataLength) {
        throw EVLMException(kNilBLOBBlock, ErrorLNilPointer);
      }
      blocks.push_back(block);
      StoreLEInt64(slot, position);
      position = CheckedAdd<int64_t>(
          position, kVMS1BLOBEntryHeaderSize + (block.Size - kVLMBLOBBlockDataOffset));
    }
    SaveDataToStream(buffer.data(), size, Body, kWriteRecordWithBLOBs);
    for (const TVLMBLOBBlock& block : blocks) {
      const auto length = static_cast<int32_t>(block.Size - kVLMBLOBBlockDataOffset);
      uint8_t entry[kVMS1BLOBEntryHeaderSize];
      std::memcpy(entry + kVMS1BLOBEntryBlockHeaderOffset, block.Data, kVLMBLOBBlockDataOffset);
      StoreLEInt64(entry + kVMS1BLOBEntryDataLengthOffset, length);
      SaveDataToStream(entry, kVMS1BLOBEntryHeaderSize, Body, kWriteBLOBEntryHeader);
      if (length > 0) {
        SaveDataToStream(block.Data + kVLMBLOBBlockDataOffset, length, Body, kWriteBLOBData);
      }
    }
  }
}

}  // namespace

void TVLMMemoryTableData::SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                                            TVLMCompressionAlgorithm CompressionAlgorithm,
                                            uint8_t CompressionLevel, int32_t CompressionMode) {
  TVLMTableDataLock guard(*this);
  TVLMTableData::SaveTableToStream(Cursor, Stream, CompressionAlgorithm, CompressionLevel,
                                   CompressionMode);
  if (!FSequenceManager || !FFieldManager || !FConstraintManager || !FIndexManager ||
      !FRecordManager) {
    throw EVLMException(kMissingManager, ErrorLNilPointer);
  }
  if (TableName.size() > 255) throw ERangeError();
  TVLMMemTableStreamHeader header;
  header.RecordCount = FRecordManager->GetRecordCount();
  header.Algorithm = CompressionAlgorithm;
  header.Level = CompressionLevel == 0 ? 1 : CompressionLevel;
  header.BlockSize = static_cast<uint32_t>(CompressionMode);
  header.TableName = TableName;
  header.ObjectIdValue = DatabaseData()->GetObjectIdValue();

  const auto writeBody = [&](TStream& Body) {
    SaveSequencesToStream(Body);
    FFieldManager->SaveToStream(Body);
    FConstraintManager->SaveToStream(Body);
    FIndexManager->SaveToStream(Body);
    if (header.RecordCount > 0) {
      FRecordManager->SaveToStream(Body);
      WriteRecords(*FRecordManager, FFieldManager->FieldDefs, HasBLOBFields, header.RecordCount,
                   Body);
    }
  };

  if (CompressionAlgorithm == acaNone) {
    WriteHead(Stream, header);
    writeBody(Stream);
    return;
  }
  TVLMMemoryStream body;
  writeBody(body);
  void* out = nullptr;
  int32_t outSize = 0;
  const bool ok = VLMInternalCompressBuffer(CompressionAlgorithm, header.Level, body.Memory(),
                                            body.Size(), out, outSize);
  TVLMHeapBuffer compressed(out);
  if (!ok) {
    throw EVLMException(kWriteHeader, ErrorLCompressBufferFailed,
                        static_cast<int32_t>(CompressionAlgorithm),
                        static_cast<int32_t>(header.Level), body.Size(), outSize);
  }
  header.UncompressedSize = body.Size();
  header.BlockSize = static_cast<uint32_t>(outSize);
  body.SetSize(0);
  WriteHead(Stream, header);
  SaveDataToStream(compressed.get(), outSize, Stream, kWriteHeader);
}

// ---- Loading --------------------------------------------------------------------------------

// Loads a stream into a table with the all-or-nothing rule of VLMMemTableStream.h: the table's
// state is set aside, the new state is built in its place (so that the new managers are the
// table's own), and either the new state is kept (Commit) or the table gets its old state back
// (the destructor, when Commit was not reached).
class TVLMMemTableStreamLoader {
 public:
  explicit TVLMMemTableStreamLoader(TVLMMemoryTableData& Table) : FTable(Table) {}
  ~TVLMMemTableStreamLoader() {
    if (FDetached && !FCommitted) Rollback();
  }
  TVLMMemTableStreamLoader(const TVLMMemTableStreamLoader&) = delete;
  TVLMMemTableStreamLoader& operator=(const TVLMMemTableStreamLoader&) = delete;

  void Load(TStream& Stream) {
    const TVLMMemTableStreamHeader header = VLMReadMemTableStreamHeader(Stream);
    std::unique_ptr<TVLMMemoryStream> decompressed;
    if (header.Algorithm != acaNone) decompressed = DecompressBody(Stream, header);
    TStream& body = decompressed ? *decompressed : Stream;
    Detach();
    FTable.TableName = header.TableName;
    try {
      ReadBody(body, header);
      // What was read must fit together: every table a load accepts opens and can be dropped.
      VLMCheckLoadedTable(FTable, kLoadSession);
    } catch (const EVLMException&) {
      throw;
    } catch (const Exception& e) {
      throw EVLMException(kReadHeader, e.Message());
    }
    FObjectIdValue = header.ObjectIdValue;
  }

  // Keeps the new state and disposes of the old one.
  void Commit() noexcept {
    FCommitted = true;
    FHandles.clear();  // the loaded records own their blocks now
    try {
      FTable.DatabaseData()->RaiseObjectIdValue(FObjectIdValue);
    } catch (...) {
      // The value was bounded when it was read.
    }
    ReleaseStoredBLOBValues(FSaved);
    FSaved.Free();
  }

 private:
  struct TState {
    std::unique_ptr<TVLMBaseSequenceManager> Sequences;
    std::unique_ptr<TVLMBaseFieldManager> Fields;
    std::unique_ptr<TVLMBaseConstraintManager> Constraints;
    std::unique_ptr<TVLMBaseIndexManager> Indexes;
    std::unique_ptr<TVLMBaseRecordManager> Records;
    std::unique_ptr<TVLMMemoryPageManager> Pages;
    std::string TableName;
    bool HasBLOBFields = false;

    // Moves Table's managers (not its name or BLOB flag) into this state.
    void TakeManagers(TVLMMemoryTableData& Table) noexcept {
      Sequences = std::move(Table.FSequenceManager);
      Fields = std::move(Table.FFieldManager);
      Constraints = std::move(Table.FConstraintManager);
      Indexes = std::move(Table.FIndexManager);
      Records = std::move(Table.FRecordManager);
      Pages = std::move(Table.FPageManager);
    }
    // Moves this state's managers back into Table, replacing what it holds.
    void ReturnManagers(TVLMMemoryTableData& Table) noexcept {
      Table.FSequenceManager = std::move(Sequences);
      Table.FFieldManager = std::move(Fields);
      Table.FConstraintManager = std::move(Constraints);
      Table.FIndexManager = std::move(Indexes);
      Table.FRecordManager = std::move(Records);
      Table.FPageManager = std::move(Pages);
    }

    // The indexes and the records go before the page store they may refer to.
    void Free() noexcept {
      Indexes.reset();
      Records.reset();
      Fields.reset();
      Constraints.reset();
      Sequences.reset();
      Pages.reset();
    }
  };

  // Sets the table's state aside and gives the table an empty page store of the same page size.
  void Detach() {
    auto pages = std::make_unique<TVLMMemoryPageManager>(
        FTable.FPageManager ? FTable.FPageManager->MemoryStore().PageSize()
                            : VLMDefaultMemoryPageSize);
    FSaved.TakeManagers(FTable);
    FSaved.TableName = FTable.TableName;
    FSaved.HasBLOBFields = FTable.HasBLOBFields;
    FTable.FPageManager = std::move(pages);
    FDetached = true;
  }

  void Rollback() noexcept {
    for (const uint32_t handle : FHandles) {
      try {
        BLOBValues().Release(handle, kReleaseBLOB);
      } catch (...) {
        // Allocated by this load and released once: cannot fail.
      }
    }
    FHandles.clear();
    TState loaded;
    loaded.TakeManagers(FTable);
    loaded.Free();
    FSaved.ReturnManagers(FTable);
    FTable.TableName = FSaved.TableName;
    FTable.HasBLOBFields = FSaved.HasBLOBFields;
  }

  // Releases the BLOB values that the records of State own (one reference per stored value).
  static void ReleaseStoredBLOBValues(TState& State) noexcept {
    if (!State.HasBLOBFields || !State.Records || !State.Fields) return;
    try {
      const TVLMFieldDefs& fields = State.Fields->FieldDefs;
      std::vector<uint8_t> buffer(static_cast<size_t>(State.Records->RecordSize()));
      TVLMNavigationInfo info;
      info.GetRecordMode = grmNext;
      info.FirstPosition = true;
      info.RecordBuffer = buffer.data();
      for (;;) {
        State.Records->GetRecordBuffer(info);
        if (info.GetRecordResult != grrOK) break;
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
          const TVLMFieldDef& field = *fields.GetDef(i);
          if (!IsStoredBLOB(field, i, buffer.data())) continue;
          try {
            BLOBValues().Release(LoadLE32(buffer.data() + field.MemoryOffset), kReleaseBLOB);
          } catch (...) {
            // A slot without a block holds nothing to release.
          }
        }
      }
    } catch (...) {
      // Out of memory for the scratch buffer: the old values stay allocated.
    }
  }

  void ReadBody(TStream& Body, const TVLMMemTableStreamHeader& Header) {
    FTable.CreateSequenceManager();
    FTable.LoadSequencesFromStream(Body);
    FTable.FFieldManager =
        std::make_unique<TVLMBaseFieldManager>(&FTable, FTable.FSequenceManager.get());
    FTable.FFieldManager->LoadFromStream(Body);
    const TVLMFieldDefs& fields = FTable.FFieldManager->FieldDefs;
    FTable.HasBLOBFields = false;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      if (IsBLOBFieldType(fields.GetDef(i)->BaseFieldType)) FTable.HasBLOBFields = true;
    }
    FTable.FConstraintManager = std::make_unique<TVLMBaseConstraintManager>(&FTable);
    FTable.FConstraintManager->LoadFromStream(Body);
    FTable.FIndexManager = std::make_unique<TVLMBaseIndexManager>(&FTable);
    FTable.FIndexManager->LoadFromStream(Body);
    FTable.CreateRecordManager(FTable.GetRecordBufferSize());
    if (Header.RecordCount > 0) ReadRecords(Body, static_cast<int32_t>(Header.RecordCount));
  }

  void ReadRecords(TStream& Body, int32_t Count) {
    TVLMMemoryRecordManager& records = *FTable.MemoryRecordManager();
    const int32_t size = records.RecordSize();
    if (static_cast<int64_t>(Count) * size > Remaining(Body)) RaiseReadSize(kReadRecord, Count);
    records.LoadFromStream(Body);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    int32_t slot = -1;
    for (int32_t n = 0; n < Count; ++n) {
      LoadDataFromStream(buffer.data(), size, Body, kReadRecord);
      if (FTable.HasBLOBFields) ReadBLOBValues(Body, buffer.data());
      records.AddLoadedRecord(buffer.data(), slot);
    }
    records.FinishLoading();
  }

  // Replaces the entry position in each non-null BLOB slot of Record by a new block holding the
  // entry, borrowed by nothing else: the stored record owns its one reference.
  void ReadBLOBValues(TStream& Body, uint8_t* Record) {
    const TVLMFieldDefs& fields = FTable.FFieldManager->FieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (!IsStoredBLOB(field, i, Record)) continue;
      if (field.MemoryDataSize < kVLMBLOBSlotSize) RaiseReadSize(kReadRecord, field.MemoryDataSize);
      uint8_t* slot = Record + field.MemoryOffset;
      const int64_t position = LoadLEInt64(slot);
      const int64_t here = Body.GetPosition();
      if (position != here) {
        throw EVLMException(kBLOBEntryPosition, ErrorLCannotSetPosition, position, here,
                            Body.GetSize());
      }
      uint8_t entry[kVMS1BLOBEntryHeaderSize];
      LoadDataFromStream(entry, kVMS1BLOBEntryHeaderSize, Body, kReadBLOBEntryHeader);
      const int64_t length = LoadLEInt64(entry + kVMS1BLOBEntryDataLengthOffset);
      if (length < 0 || length > kMaxBLOBDataLength || length > Remaining(Body)) {
        RaiseReadSize(kReadBLOBEntryHeader, length);
      }
      const uint32_t handle =
          BLOBValues().Allocate(static_cast<uint32_t>(length + kVLMBLOBBlockDataOffset));
      FHandles.push_back(handle);
      const TVLMBLOBBlock block = BLOBValues().Get(handle, kReadBLOBData);
      std::memcpy(block.Data, entry + kVMS1BLOBEntryBlockHeaderOffset, kVLMBLOBBlockDataOffset);
      if (length > 0) {
        LoadDataFromStream(block.Data + kVLMBLOBBlockDataOffset, static_cast<int32_t>(length), Body,
                           kReadBLOBData);
      }
      // The sizes in the entry's header must fit its bytes, or the value could not be read.
      VLMCheckStoredBLOBValue(field, block, kReadBLOBEntryHeader, {-1, here});
      StoreLE32(slot + kVLMBLOBSlotHandleOffset, handle);
      StoreLE16(slot + kVLMBLOBSlotTagOffset, kVLMBLOBTagNotModified);
      StoreLE16(slot + kVLMBLOBSlotTagOffset + 2, 0);
    }
  }

  TVLMMemoryTableData& FTable;
  TState FSaved;
  bool FDetached = false;
  bool FCommitted = false;
  std::vector<uint32_t> FHandles;  // blocks allocated by this load, released on rollback
  int64_t FObjectIdValue = 0;
};

void TVLMMemoryTableData::LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) {
  if (Cursor == nullptr) throw EVLMException(kNilCursor, ErrorLNilPointer);
  // The table takes the stream's name: refused when another table has it, also for a load in
  // place, before anything changes. Looked up before the table's lock is taken: the lookup
  // takes the database's lock, which comes first in the lock order.
  const std::string name = VLMPeekMemTableStreamHeader(Stream).TableName;
  const TVLMTableData* owner = DatabaseData()->FindTableData(name);
  if (owner != nullptr && owner != this) {
    throw EVLMException(kVLMCodeLoadNameTaken, ErrorLTableExists, name);
  }
  TVLMTableDataLock guard(*this);
  TVLMTableData::LoadTableFromStream(Cursor, Stream);
  if (OpenCount() > 0) throw EVLMException(kLoadBusy, ErrorLCannotLoadBusyTable, TableName);
  TVLMMemTableStreamLoader loader(*this);
  loader.Load(Stream);
  loader.Commit();
}
