/*
 * Keeps temporary tables for a temporary database: the database object creates and registers them,
 * and each table holds its records in a temporary record manager, its indexes in an index manager
 * over its own page manager, and its BLOB values in one spill file. Each BLOB value is appended to
 * that file as a fixed head plus its stored bytes, and the record keeps only the entry's 48-bit
 * position. Saving writes the field, index and record managers, an 8-byte little-endian BLOB
 * length and the BLOB bytes, and loading reads them back in that order. Loading builds every part
 * separately and swaps them in only after the whole stream was read, swapping them back out when
 * the loaded-table check fails. Indexes may be deferred on an empty table with only non-unique
 * indexes; index upkeep on insert is then skipped until BuildDeferredIndexes rebuilds them.
 */
#include "engine/core/VLMTempEngine.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/VLMBLOBValues.h"
#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMFieldAccess.h"
#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMFileCalls.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalBLOBStream.h"
#include "engine/core/VLMNavigationInfo.h"
#include "engine/core/VLMScan.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMSpillFile.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableLoadCheck.h"
#include "engine/core/VLMTableSearch.h"
#include "engine/foundation/VLMBLOBStream.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDamage.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"

namespace {

// Tries at a free name for a loaded table before giving up.
constexpr int32_t kNameTries = 1000;

// The session ID of the cursor, with 0 both for a null cursor and as the fallback passed to
// SessionIDOr.
int32_t CursorSession(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(0) : 0;
}

// Like CursorSession, but with -2, the same session value the destructor and InternalEmpty pass
// for work done without a cursor.
int32_t DDLSession(const TVLMCursor* Cursor) {
  return Cursor != nullptr ? Cursor->SessionIDOr(-2) : -2;
}

// Field FieldNo of the table; ERangeError when there is none.
const TVLMFieldDef& TableField(TVLMFieldDefs* fields, int32_t fieldNo) {
  // A null list, a negative number and a number at or past the count all throw, so callers only
  // ever get a reference to an existing definition.
  if (fields == nullptr || fieldNo < 0 || fieldNo >= fields->GetCount()) throw ERangeError();
  return *fields->GetDef(fieldNo);
}

// Both plain foreign keys and foreign keys with actions count; a null list counts as none.
// CreateTable uses this to refuse such tables.
bool HasForeignKeys(const TVLMConstraintDefs* defs) {
  if (defs == nullptr) return false;
  for (int32_t i = 0; i < defs->GetCount(); ++i) {
    const TVLMConstraintType type = defs->GetDef(i)->GetConstraintType();
    if (type == ctFK || type == ctFKAction) return true;
  }
  return false;
}

// Copies Count bytes from File at Offset into Stream, in blocks.
void CopyFileToStream(TFile& file, int64_t offset, int64_t count, TStream& stream, int32_t code) {
  // The buffer is the smaller of the count and one copy block, so a short copy allocates only what
  // it needs; a count of 0 gives an empty buffer and the loop never runs.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(count, kVLMCopyBlockSize)));
  for (int64_t done = 0; done < count;) {
    // Each step takes a full block until the rest is smaller: for a count of two and a half
    // blocks, two full blocks are followed by one half block.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count - done, kVLMCopyBlockSize));
    // A failed read is reported under the caller's code, with the clamped offset reached, the
    // total count and the block length in the message.
    VLMFileCall(
        code,
        Format(ErrorLCannotReadFromStream, VLMClamp32(offset + done), VLMClamp32(count), n, 0),
        [&] { file.ReadAt(offset + done, block.data(), n); });
    SaveDataToStream(block.data(), n, stream, code);
    done += n;
  }
}

}  // namespace

// The position is stored in 6 bytes: the low 32 bits little-endian at one offset and the high 16
// bits at another. For example, low bytes holding 2 and high bytes holding 1 give 0x100000002.
int64_t VLMTempBlobSlotPosition(const uint8_t* Slot) {
  return int64_t{LoadLE32(Slot + kVLMTempBlobSlotLowOffset)} |
         (int64_t{LoadLE16(Slot + kVLMTempBlobSlotHighOffset)} << 32);
}

void VLMTempSetBlobSlotPosition(uint8_t* Slot, int64_t Position) {
  // The inverse of VLMTempBlobSlotPosition; bits above bit 47 are lost in the 16-bit cast, so
  // callers must keep positions below 2^48.
  StoreLE32(Slot + kVLMTempBlobSlotLowOffset, static_cast<uint32_t>(Position & 0xFFFFFFFF));
  StoreLE16(Slot + kVLMTempBlobSlotHighOffset, static_cast<uint16_t>(Position >> 32));
}

// ---- TVLMTemporaryDatabaseData ---------------------------------------------------------------

TVLMTemporaryDatabaseData::TVLMTemporaryDatabaseData(TVLMRandomGenerator random,
                                                     TFileSystem& FileSystem,
                                                     TVLMFreeMemoryFunction FreeMemory)
    : TVLMDatabaseData(std::move(random)),
      FFileSystem(&FileSystem),
      FFreeMemory(FreeMemory ? std::move(FreeMemory)
                             : TVLMFreeMemoryFunction(VLMSystemFreeMemory)) {
  DatabaseName = kVLMTemporaryDatabaseName;
}

// Creates and registers a table under the database lock. The unique_ptr frees the table if
// AddTableData throws, and ownership is released only after registration succeeds; the lock is
// released on both paths.
TVLMTableData* TVLMTemporaryDatabaseData::CreateTableData(const TVLMTableDataRequest& Request) {
  Lock();
  try {
    // The table shares this database's file system and free-memory function.
    auto table = std::make_unique<TVLMTemporaryTableData>(this, *FFileSystem, FFreeMemory);
    table->TableName = Request.TableName;
    AddTableData(table.get());
    Unlock();
    return table.release();
  } catch (...) {
    Unlock();
    throw;
  }
}

// ---- TVLMTemporaryTableData: life and definition -------------------------------------------

TVLMTemporaryTableData::TVLMTemporaryTableData(TVLMDatabaseData* DatabaseData,
                                               TFileSystem& FileSystem,
                                               TVLMFreeMemoryFunction FreeMemory,
                                               int32_t RecordsPerPage, int32_t GrowthStep)
    : TVLMTableData(DatabaseData),
      FFileSystem(&FileSystem),
      FFreeMemory(FreeMemory ? std::move(FreeMemory) : TVLMFreeMemoryFunction(VLMSystemFreeMemory)),
      FGrowthStep(GrowthStep),
      FRecordsPerPage(RecordsPerPage),
      FPageManager(std::make_unique<TVLMTemporaryPageManager>(FileSystem, FFreeMemory)) {}

// Empties the table, drops the index pages and then frees the managers. Each step that can throw
// is caught, so destruction always reaches the final resets and the BLOB file's close.
TVLMTemporaryTableData::~TVLMTemporaryTableData() {
  try {
    InternalEmpty();
  } catch (...) {
    // A destructor never throws; what could not be emptied goes with the managers below.
  }
  try {
    if (FIndexManager) {
      // -2 is the session used throughout for work done without a cursor.
      FIndexManager->DropAllIndexes(-2);
      FPageManager->ApplyChanges(-2);
    }
  } catch (...) {
    // The pages go with the page manager.
  }
  // The indexes and the records go before the page manager they may refer to.
  FIndexManager.reset();
  FRecordManager.reset();
  DeleteBlobFile();
}

// Replaces the record manager under the table lock. The old manager is freed before the new one is
// built, so both never hold memory at once.
void TVLMTemporaryTableData::CreateRecordManager(int32_t RecordSize) {
  TVLMTableDataLock lock(*this);
  FRecordManager.reset();
  FRecordManager = std::make_unique<TVLMTemporaryRecordManager>(
      RecordSize, FRecordsPerPage, FGrowthStep, *FFileSystem, FFreeMemory);
}

// The handle is moved out before Close, so FBlobFile is null and the size is 0 even when Close
// throws.
void TVLMTemporaryTableData::DeleteBlobFile() noexcept {
  if (FBlobFile == nullptr) return;
  std::unique_ptr<TFile> file = std::move(FBlobFile);
  FBlobFileSize = 0;
  try {
    file->Close();
  } catch (...) {
    // The handle goes either way; the file system deletes a temporary file with it.
  }
}

std::unique_ptr<TFile> TVLMTemporaryTableData::NewBlobFile() {
  // The limit is a tenth of the free memory, capped at kVLMTempBlobMemoryCap; with no free-memory
  // function it is computed from 0.
  const int64_t limit = std::min<int64_t>(
      VLMSaturatedFreeMemory(FFreeMemory ? FFreeMemory() : 0) / 10, kVLMTempBlobMemoryCap);
  return std::make_unique<TVLMSpillFile>(*FFileSystem, "VLM", limit);
}

// Drops any old BLOB file and opens a fresh, empty one; a failure to create it is reported with
// code 10145.
void TVLMTemporaryTableData::CreateBlobFile() {
  DeleteBlobFile();
  VLMFileCall(10145, ErrorLWriteToStream, [&] { FBlobFile = NewBlobFile(); });
  FBlobFileSize = 0;
}

// The order matters: the definitions are checked and the managers made first, because the record
// size comes from the record buffer size they define; the BLOB file exists only when a BLOB field
// does.
void TVLMTemporaryTableData::CreateTable(TVLMCursor* Cursor, TVLMFieldDefs* FieldDefs,
                                         TVLMIndexDefs* IndexDefs,
                                         TVLMConstraintDefs* ConstraintDefs) {
  if (FieldDefs == nullptr || FieldDefs->GetCount() == 0) {
    throw EVLMException(10132, ErrorLNoFields);
  }
  if (HasForeignKeys(ConstraintDefs)) {
    throw EVLMException(11426, ErrorLForeignKeysAreNotSupportedInTempTable);
  }
  CheckDefinitionsAndCreateManagers(*FieldDefs, IndexDefs, ConstraintDefs);
  CreateRecordManager(GetRecordBufferSize());
  if (Cursor != nullptr) InitCursor(Cursor);
  if (HasBLOBFields) CreateBlobFile();
}

// Runs the base deletion, drops every index with its pages, and then frees this object. After a
// return without IgnoreOpen, the caller must not touch the table again.
void TVLMTemporaryTableData::DeleteTable(TVLMBaseSession* Session, bool IgnoreForeignKeys,
                                         bool IgnoreOpen) {
  TVLMTableData::DeleteTable(Session, IgnoreForeignKeys, IgnoreOpen);
  if (FIndexManager && FIndexManager->IndexDefs().GetCount() > 0) {
    const int32_t session = Session != nullptr ? Session->SessionID : -2;
    TVLMTableDataLock lock(*this);
    // The index roots are taken before the drop, so CancelRecordWriteChanges can be given them if
    // the drop fails.
    const TVLMIndexRoots roots = IndexRoots();
    try {
      FIndexManager->DropAllIndexes(session);
      FPageManager->ApplyChanges(session);
    } catch (...) {
      // Index pages that cannot be walked (a damaged table): the table goes all the same; its
      // pages go with its own page store.
      CancelRecordWriteChanges(session, roots);
    }
  }
  // When IgnoreOpen is set and cursors still have the table open, the object stays alive; in every
  // other case it is deleted here.
  if (IgnoreOpen && OpenCount() > 0) return;
  // The one owner frees the object, with no lock of its own held.
  delete this;
}

// Leaves the table with no BLOB file, so callers that keep the table in use must call
// CreateBlobFile afterwards.
void TVLMTemporaryTableData::InternalEmpty() {
  DeleteBlobFile();
  if (FRecordManager) FRecordManager->Empty(-2);
  FPageManager->ApplyChanges(-2);
}

void TVLMTemporaryTableData::EmptyTable(TVLMCursor* Cursor) {
  TVLMTableData::EmptyTable(Cursor);
  TVLMTableDataLock lock(*this);
  InternalEmpty();
  // The table stays in use: the BLOB values to come go to a new file.
  if (HasBLOBFields) CreateBlobFile();
  // InternalEmpty already applied the page changes under -2; with a cursor they are applied once
  // more under that cursor's session.
  if (Cursor != nullptr) FPageManager->ApplyChanges(DDLSession(Cursor));
}

void TVLMTemporaryTableData::CloseTable(TVLMCursor* Cursor) {
  TVLMTableData::CloseTable(Cursor);
  // The table goes only when the last open is closed and the closing cursor does not ask to keep
  // it. DeleteTable is then called with foreign keys ignored and IgnoreOpen false, so it always
  // deletes the object.
  if (OpenCount() > 0 || (Cursor != nullptr && Cursor->FKeepTable)) return;
  DeleteTable(Cursor != nullptr ? Cursor->FSession : nullptr, true, false);
}

void TVLMTemporaryTableData::AddIndex(TVLMIndexDef& IndexDef, TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  TVLMTableData::AddIndex(IndexDef, Cursor);
  // The new index's pages are applied at once, under the cursor's session or 0.
  FPageManager->ApplyChanges(CursorSession(Cursor));
}

// ---- Deferred indexes ------------------------------------------------------------------------

bool TVLMTemporaryTableData::DeferIndexes() {
  // Allows deferral only on a table that has indexes, has a record manager and holds no records
  // yet, and refuses it when any index is unique or primary. A second call while already deferred
  // returns true.
  TVLMTableDataLock lock(*this);
  if (FIndexesDeferred) return true;
  if (!HasIndexes() || !FRecordManager || FRecordManager->GetRecordCount() != 0) return false;
  const TVLMIndexDefs& defs = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TVLMIndexDef* def = defs.GetIndexDef(i);
    if (def->Unique || def->Primary) return false;
  }
  // From now on, MaintainIndexesOnInsert and ApplyRecordWriteChanges skip the base work until
  // BuildDeferredIndexes runs.
  FIndexesDeferred = true;
  return true;
}

void TVLMTemporaryTableData::BuildDeferredIndexes(TVLMCursor* Cursor) {
  TVLMTableDataLock lock(*this);
  if (!FIndexesDeferred) return;
  // The flag is cleared before the rebuild, so it stays cleared even when a rebuild step throws.
  FIndexesDeferred = false;
  const int32_t session = CursorSession(Cursor);
  TVLMIndexDefs& defs = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    // The empty tree goes; a new one is built from every record's key, sorted stably.
    const int32_t id = defs.GetIndexDef(i)->ObjectId;
    FIndexManager->EmptyIndex(session, id);
    TVLMIndexDef def;
    // InternalCreateIndex is given a separate copy of the definition rather than the list's own
    // entry.
    def.Assign(*defs.GetIndexDef(i));
    FIndexManager->InternalCreateIndex(Cursor, def, true);
  }
  FPageManager->ApplyChanges(session);
}

// A bulk insert that returns false, without changing anything, when the table does not allow it.
// That happens with no cursor or record manager, with indexes, BLOB fields or any constraint, when
// the given stride is smaller than the table's record size, or when the cursor has an active
// record bitmap. RecordSize may exceed the table's record size.
bool TVLMTemporaryTableData::AppendRecords(TVLMCursor* Cursor, const uint8_t* Records,
                                           size_t RecordSize, const uint32_t* Order,
                                           size_t Count) {
  TVLMTableDataLock lock(*this);
  if (Cursor == nullptr || !FRecordManager || HasIndexes() || HasBLOBFields) return false;
  // The constraint manager must exist and hold no constraints at all.
  if (!FConstraintManager || FConstraintManager->ConstraintDefs.GetCount() != 0) return false;
  if (FRecordManager->RecordSize() <= 0 ||
      RecordSize < static_cast<size_t>(FRecordManager->RecordSize()))
    return false;
  const TVLMCursorSearchState* state = VLMCursorSearchState(Cursor);
  if (state != nullptr && state->RecordBitmap != nullptr && state->RecordBitmap->Active())
    return false;
  const int32_t session = Cursor->SessionIDOr(0);
  // The table's SessionID becomes the cursor's session for this write.
  SessionID = session;
  BeginRecordWrite(Cursor, TVLMRecordWriteKind::Insert);
  TVLMRecordID last{0, 0};
  bool stored = false;
  // The cursor stands on the last record stored, also when a later one fails.
  struct TStandOnLast {
    TVLMCursor& Cursor;
    const TVLMRecordID& Last;
    const bool& Stored;
    ~TStandOnLast() {
      if (!Stored) return;
      Cursor.FCurrentRecordID = Last;
      Cursor.SetPosition(false, false);
    }
  } stand{*Cursor, last, stored};
  try {
    size_t added = 0;
    try {
      // AddRecords reports in `added` and `last` how far it got, also when it throws partway.
      TemporaryRecordManager()->AddRecords(Records, RecordSize, Order, Count, added, last);
    } catch (...) {
      stored = added > 0;
      throw;
    }
    stored = added > 0;
  } catch (...) {
    try {
      // Ends the write as failed; an error from this call is dropped so the original exception
      // propagates.
      EndRecordWrite(Cursor, TVLMRecordWriteKind::Insert, false);
    } catch (...) {
      // The store's own failure is the one to report.
    }
    throw;
  }
  EndRecordWrite(Cursor, TVLMRecordWriteKind::Insert, true);
  return true;
}

void TVLMTemporaryTableData::MaintainIndexesOnInsert(TVLMCursor* Cursor) {
  // While indexes are deferred, inserts leave the indexes untouched.
  if (!FIndexesDeferred) TVLMTableData::MaintainIndexesOnInsert(Cursor);
}

void TVLMTemporaryTableData::ApplyRecordWriteChanges(int32_t SessionID) {
  if (!FIndexesDeferred) TVLMTableData::ApplyRecordWriteChanges(SessionID);
}

// ---- Stream form ---------------------------------------------------------------------------

std::string TVLMTemporaryTableData::NewLoadedTableName() {
  // Tries up to kNameTries random names made of the prefix and a number; a name this table already
  // has also counts as free. After that, it counts 0, 1, 2 and so on until a name is free; this
  // second loop does not accept the table's own name.
  TVLMDatabaseData* database = DatabaseData();
  for (int32_t attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string name = kVLMTemporaryTableNamePrefix +
                             std::to_string(database->Random(std::numeric_limits<int32_t>::max()));
    TVLMTableData* other = database->FindTableData(name);
    if (other == nullptr || other == this) return name;
  }
  // The generator keeps answering taken names: count upwards from the last one.
  for (int64_t n = 0;; ++n) {
    const std::string name = kVLMTemporaryTableNamePrefix + std::to_string(n);
    if (database->FindTableData(name) == nullptr) return name;
  }
}

// The stream layout is the base part, then the field, index and record managers, an 8-byte
// little-endian BLOB length and that many BLOB bytes; LoadTableFromStream reads it back in the
// same order.
void TVLMTemporaryTableData::SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                                               TVLMCompressionAlgorithm CompressionAlgorithm,
                                               uint8_t CompressionLevel, int32_t CompressionMode) {
  TVLMTableData::SaveTableToStream(Cursor, Stream, CompressionAlgorithm, CompressionLevel,
                                   CompressionMode);
  TVLMTableDataLock lock(*this);
  // A table missing any of the three managers cannot be saved, and the error is reported with code
  // 10153.
  if (!FFieldManager || !FIndexManager || !FRecordManager) {
    throw EVLMException(10153, ErrorLNilPointer);
  }
  FFieldManager->SaveToStream(Stream);
  FIndexManager->SaveToStream(Stream);
  FRecordManager->SaveToStream(Stream);
  uint8_t length[8];
  StoreLE64(length, static_cast<uint64_t>(FBlobFileSize));
  SaveDataToStream(length, 8, Stream, 11194);
  // A length of 0 writes no BLOB bytes, and then FBlobFile is not touched.
  if (FBlobFileSize > 0) CopyFileToStream(*FBlobFile, 0, FBlobFileSize, Stream, 11194);
}

void TVLMTemporaryTableData::LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) {
  TVLMTableData::LoadTableFromStream(Cursor, Stream);
  // The name is chosen before the table lock is taken: the lookup takes the database's lock,
  // which comes first in the lock order.
  const std::string name = NewLoadedTableName();
  TVLMTableDataLock lock(*this);
  // The field manager is built on the sequence manager, so one is made if the table has none yet.
  if (!FSequenceManager) CreateSequenceManager();
  // Everything is read into new objects first; the table changes only when all of it was read.
  auto fields = std::make_unique<TVLMBaseFieldManager>(this, FSequenceManager.get());
  fields->LoadFromStream(Stream);
  const TVLMFieldDefs& defs = fields->FieldDefs;
  if (defs.GetCount() == 0) throw EVLMException(10131, ErrorLNoFields);
  bool hasBLOBFields = false;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TVLMFieldDef& field = *defs.GetDef(i);
    if (!IsBLOBFieldType(field.BaseFieldType)) continue;
    hasBLOBFields = true;
    // A BLOB field with a block size of 0 is refused, and its name is given in the error.
    if (field.BLOBBlockSize == 0) {
      throw EVLMException(11333, ErrorLZeroBlockSizeIsNotAllowedForField, field.Name.str());
    }
  }
  const TVLMFieldDef& last = *defs.GetDef(defs.GetCount() - 1);
  // The record size is the last field's offset plus its size; for example, offset 40 and size 8
  // give 48. The checked add throws on int32 overflow.
  const int32_t recordSize = CheckedAdd<int32_t>(last.MemoryOffset, last.MemoryDataSize);
  // A page of the record manager holds records per page records in one int32-sized buffer.
  VLMCheckStored(recordSize, 1, std::numeric_limits<int32_t>::max() / std::max(FRecordsPerPage, 1),
                 kVLMCodeTempLoadRecordSize, "record size", {-1, Stream.GetPosition()});
  auto constraints = std::make_unique<TVLMBaseConstraintManager>(this);

  // The index manager takes the table's page manager when it is made: a new one stands in
  // while the indexes load, and goes back out when anything fails. Declared in this order, the
  // new index manager goes before the page manager it refers to.
  std::unique_ptr<TVLMTemporaryPageManager> pages =
      std::make_unique<TVLMTemporaryPageManager>(*FFileSystem, FFreeMemory);
  std::unique_ptr<TVLMBaseIndexManager> indexes;
  std::unique_ptr<TVLMTemporaryRecordManager> records;
  std::unique_ptr<TFile> blobFile;
  int64_t blobFileSize = 0;
  // The fresh page manager goes into FPageManager for the index manager built next, and the
  // table's old one waits in `pages`.
  std::swap(pages, FPageManager);
  try {
    indexes = std::make_unique<TVLMBaseIndexManager>(this);
    indexes->LoadFromStream(Stream);
    records = std::make_unique<TVLMTemporaryRecordManager>(recordSize, FRecordsPerPage, FGrowthStep,
                                                           *FFileSystem, FFreeMemory);
    records->LoadFromStream(Stream);
    uint8_t length[8];
    LoadDataFromStream(length, 8, Stream, 11195);
    blobFileSize = static_cast<int64_t>(LoadLE64(length));
    // The length read is refused when it is negative, which a 64-bit value with its top bit set
    // becomes, or when it is at or past the highest BLOB position.
    if (blobFileSize < 0 || blobFileSize >= kVLMTempBlobMaxPosition) {
      throw EVLMException(11195, ErrorLCannotReadFromStreamInvalidReadSize,
                          VLMClamp32(blobFileSize));
    }
    // The length may not exceed what is left in the stream, and this is checked before any file is
    // made.
    if (blobFileSize > VLMRemainingBytes(Stream)) {
      throw EVLMException(11195, ErrorLStreamSizeTooSmall, VLMClamp32(VLMRemainingBytes(Stream)),
                          VLMClamp32(blobFileSize));
    }
    // A file is made whenever the table has BLOB fields, even with a length of 0, so later BLOB
    // writes have a file. One is also made when bytes are present and there are no BLOB fields.
    if (hasBLOBFields || blobFileSize > 0) {
      VLMFileCall(10145, ErrorLWriteToStream,
                  [&] { blobFile = NewBlobFile(); });
      std::vector<uint8_t> block(
          static_cast<size_t>(std::min<int64_t>(blobFileSize, kVLMCopyBlockSize)));
      for (int64_t done = 0; done < blobFileSize;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(blobFileSize - done, kVLMCopyBlockSize));
        LoadDataFromStream(block.data(), n, Stream, 11195);
        VLMFileCall(10145, ErrorLWriteToStream, [&] { blobFile->WriteAt(done, block.data(), n); });
        done += n;
      }
    }
  } catch (...) {
    // The new index manager is freed while the new page manager it refers to is still in
    // FPageManager, and only then is the old page manager swapped back.
    indexes.reset();
    std::swap(pages, FPageManager);
    throw;
  }
  // The loaded parts go in, and the whole table is checked as loaded; when the check fails the
  // old parts come back.
  std::unique_ptr<TVLMBaseRecordManager> recordManager = std::move(records);
  std::swap(FIndexManager, indexes);
  std::swap(FRecordManager, recordManager);
  std::swap(FConstraintManager, constraints);
  std::swap(FFieldManager, fields);
  std::swap(HasBLOBFields, hasBLOBFields);
  const std::string oldName = TableName;
  TableName = name;
  try {
    // The table is checked with its new parts and its new name, under session -2.
    VLMCheckLoadedTable(*this, -2);
  } catch (...) {
    std::swap(FIndexManager, indexes);
    std::swap(FRecordManager, recordManager);
    std::swap(FConstraintManager, constraints);
    std::swap(FFieldManager, fields);
    std::swap(HasBLOBFields, hasBLOBFields);
    TableName = oldName;
    // The new index manager goes before the new page manager it refers to.
    indexes.reset();
    std::swap(pages, FPageManager);
    throw;
  }
  // The old index manager goes before the old page manager (now in `pages`).
  indexes.reset();
  // The old BLOB file is closed only after the load has fully succeeded; until then, a failure
  // leaves the old file in place.
  DeleteBlobFile();
  FBlobFile = std::move(blobFile);
  FBlobFileSize = blobFileSize;
}

// ---- Records -------------------------------------------------------------------------------

int64_t TVLMTemporaryTableData::GetBitmapRecNoByRecordID(const TVLMRecordID& RecordID) {
  return VLMTempRecordNumber(RecordID);
}

TVLMRecordID TVLMTemporaryTableData::GetRecordIDByBitmapRecNo(int64_t RecNo) {
  return VLMTempRecordID(RecNo);
}

int32_t TVLMTemporaryTableData::CompareRecordID(const TVLMRecordID& RecordID1,
                                                const TVLMRecordID& RecordID2) {
  return ::CompareRecordID(RecordID1, RecordID2, rioTemporary);
}

TVLMRecordWriteCodes TVLMTemporaryTableData::RecordWriteCodes() const {
  return kVLMTemporaryRecordWriteCodes;
}

// Drops the last record added, whatever ID is given, so it is correct only when the undone record
// is the last one added.
void TVLMTemporaryTableData::UndoAddedRecord(const TVLMRecordID& /*RecordID*/,
                                             int32_t /*SessionID*/) {
  TemporaryRecordManager()->DropLastRecord();
}

// Deleting visible records is always refused with code 11301.
void TVLMTemporaryTableData::DeleteVisibleRecords(TVLMCursor* /*Cursor*/) {
  throw EVLMException(11301, ErrorLOperationIsNotSupported);
}

void TVLMTemporaryTableData::InternalSetRecNo(TVLMCursor* Cursor, int64_t RecNo) {
  if (!FRecordManager) throw EVLMException(10136, ErrorLNilPointer);
  // RecNo is 1-based and the record ID 0-based: RecNo 5 gives record 4, and any RecNo of 0 or
  // below is treated as 1.
  Cursor->FCurrentRecordID = VLMTempRecordID(RecNo >= 1 ? RecNo - 1 : 0);
}

int64_t TVLMTemporaryTableData::InternalGetRecNo(TVLMCursor* Cursor) {
  if (!FRecordManager) throw EVLMException(10137, ErrorLNilPointer);
  // The inverse of InternalSetRecNo: record 4 gives RecNo 5.
  return VLMTempRecordNumber(Cursor->FCurrentRecordID) + 1;
}

bool TVLMTemporaryTableData::IsEmptyUnderTableLock() {
  if (!FRecordManager) throw EVLMException(10133, ErrorLNilPointer);
  return FRecordManager->RecordCountUnderTableLock() == 0;
}

TVLMGetRecordResult TVLMTemporaryTableData::GetRecordBuffer(TVLMCursor* Cursor,
                                                            TVLMGetRecordMode Mode) {
  // The fast path needs a cursor with a record buffer, no current index, a view that is not
  // restricted, and a record manager; anything else goes through the base class.
  if (Cursor == nullptr || Cursor->FCurrentIndexID != -1 || Cursor->IsViewRestricted() ||
      Cursor->FCurrentRecordBuffer == nullptr || FRecordManager == nullptr)
    return TVLMTableData::GetRecordBuffer(Cursor, Mode);
  TVLMTableDataLock lock(*this);
  // SessionID keeps its old value when the cursor has no session.
  SessionID = Cursor->SessionIDOr(SessionID);
  // A walk's forward step between two records in memory: the next record copied straight into
  // the cursor's buffer, the cursor placed on it (the general step's answer and place).
  if (Mode == grmNext && !Cursor->FBOF && !Cursor->FEOF) {
    const int64_t n = VLMTempRecordNumber(Cursor->FCurrentRecordID);
    if (TemporaryRecordManager()->ReadNextInMemory(Cursor->FCurrentRecordBuffer, n)) {
      // For example, a cursor on record 7 is placed on record 8 after the copy.
      Cursor->SetPosition(false, false, VLMTempRecordID(n + 1));
      return grrOK;
    }
  }
  // An empty table answers EOF without moving the cursor.
  if (IsEmptyUnderTableLock()) return grrEOF;
  TVLMNavigationInfo info = TVLMTableSearch::CursorMove(Cursor, Mode);
  info.SessionID = SessionID;
  FRecordManager->GetRecordBuffer(info);
  return TVLMTableSearch::PlaceCursor(Cursor, info);
}

uint64_t TVLMTemporaryTableData::InternalGetRecordCount() {
  if (!FRecordManager) throw EVLMException(10133, ErrorLNilPointer);
  return static_cast<uint64_t>(FRecordManager->GetRecordCount());
}

// ---- BLOB values ---------------------------------------------------------------------------

void TVLMTemporaryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* /*Buffer*/,
                                                          int32_t /*FieldNo*/) {}

// Returns a stream the caller owns. For reading an existing value, the entry's stored bytes are
// copied into a temporary stream and wrapped for decompression. In every other case, a new, empty
// compressed stream is made.
TVLMLocalBLOBStream* TVLMTemporaryTableData::InternalCreateBlobStream(TVLMCursor* Cursor,
                                                                      bool FromRecordBuffer,
                                                                      int32_t FieldNo,
                                                                      TVLMBLOBOpenMode OpenMode) {
  TVLMTableDataLock lock(*this);
  if (FBlobFile == nullptr) throw EVLMException(10140, ErrorLNilPointer);
  const TVLMFieldDef& field = TableField(FieldDefs(), FieldNo);
  TVLMBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = field.BLOBCompressionAlgorithm;
  descriptor.CompressionLevel = field.BLOBCompressionLevel;
  descriptor.BlockSize = static_cast<uint32_t>(field.BLOBBlockSize);

  auto raw = std::make_unique<TVLMTemporaryStream>(VLMTemporaryStreamMemoryLimit, *FFileSystem);
  std::unique_ptr<TVLMCompressedBLOBStream> stream;
  const uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  // An existing value is read only when the stream is not write-only, the value is taken from the
  // record buffer, a buffer exists and the field is not null.
  if (OpenMode != bomWrite && FromRecordBuffer && buffer != nullptr &&
      !CheckNullFlag(FieldNo, buffer)) {
    const int64_t position = VLMTempBlobSlotPosition(buffer + field.MemoryOffset);
    // The entry's head must lie wholly within the file's known size.
    if (position + kVLMTempBlobHeadSize > FBlobFileSize) {
      throw EVLMException(10141, ErrorLCannotSetPosition, VLMClamp32(position), 0,
                          VLMClamp32(FBlobFileSize));
    }
    uint8_t head[kVLMTempBlobHeadSize];
    VLMFileCall(10142,
                Format(ErrorLCannotReadFromStream, VLMClamp32(position), VLMClamp32(FBlobFileSize),
                       kVLMTempBlobHeadSize, 0),
                [&] { FBlobFile->ReadAt(position, head, kVLMTempBlobHeadSize); });
    const uint32_t blockCount = LoadLE32(head + kVLMTempBlobBlockCountOffset);
    const auto uncompressed =
        static_cast<int64_t>(LoadLE64(head + kVLMTempBlobUncompressedSizeOffset));
    const auto stored = static_cast<int64_t>(LoadLE64(head + kVLMTempBlobStoredLengthOffset));
    const int64_t dataPosition = position + kVLMTempBlobHeadSize;
    // The stored length must fit between the end of the head and the known end of the file;
    // negative values from the 64-bit loads are refused.
    if (uncompressed < 0 || stored < 0 || stored > FBlobFileSize - dataPosition) {
      throw EVLMException(10142, ErrorLCannotReadFromStream, VLMClamp32(dataPosition),
                          VLMClamp32(FBlobFileSize), VLMClamp32(stored), 0);
    }
    CopyFileToStream(*FBlobFile, dataPosition, stored, *raw, 10142);
    // Rewound so the compressed stream reads the value from its first byte.
    raw->Seek(int64_t{0}, soBeginning);
    descriptor.BlockCount = blockCount;
    descriptor.UncompressedSize = uncompressed;
    stream = std::make_unique<TVLMCompressedBLOBStream>(*raw, descriptor, false, false);
  } else {
    stream = std::make_unique<TVLMCompressedBLOBStream>(*raw, descriptor, false, true);
  }
  return new TVLMLocalBLOBStream(std::move(stream), Cursor, OpenMode, FieldNo, std::move(raw));
}

void TVLMTemporaryTableData::KeepSpareBLOBStream(
    std::unique_ptr<TVLMLocalBLOBStream> /*Stream*/) noexcept {}

// Appends the value as a new entry at the known end of the BLOB file and points the field's slot
// at it; the space of any earlier entry for the field is not reused.
void TVLMTemporaryTableData::WriteBLOBFieldToRecordBuffer(TVLMCursor* Cursor, int32_t FieldNo,
                                                          TVLMLocalBLOBStream& Stream) {
  TVLMTableDataLock lock(*this);
  if (FBlobFile == nullptr) throw EVLMException(10144, ErrorLNilPointer);
  // An unchanged value writes nothing and leaves the slot as it was.
  if (!Stream.Modified() && !Stream.Inner().Modified()) return;
  const TVLMFieldDef& field = TableField(FieldDefs(), FieldNo);
  uint8_t* buffer = Cursor != nullptr ? Cursor->FCurrentRecordBuffer : nullptr;
  auto* compressed = dynamic_cast<TVLMCompressedBLOBStream*>(&Stream.Inner());
  TStream* raw = Stream.Underlying();
  if (buffer == nullptr || compressed == nullptr || raw == nullptr) {
    throw EVLMException(10144, ErrorLNilPointer);
  }
  // An empty value only sets the null flag and takes no space in the file.
  if (compressed->GetSize() == 0) {
    SetNullFlag(true, FieldNo, buffer);
    return;
  }
  const TVLMBLOBDescriptor& descriptor = compressed->Descriptor();
  // The block count must fit the 32-bit field in the head.
  if (descriptor.BlockCount < 0 || descriptor.BlockCount > std::numeric_limits<uint32_t>::max()) {
    throw ERangeError();
  }
  const int64_t stored = raw->GetSize();
  const int64_t position = FBlobFileSize;
  // Written as subtractions so the check cannot overflow: the entry's end, position plus head plus
  // stored, must stay within kVLMTempBlobMaxPosition.
  if (stored < 0 || position > kVLMTempBlobMaxPosition - kVLMTempBlobHeadSize - stored) {
    throw EVLMException(10422, ErrorLCannotSetPosition, VLMClamp32(position), VLMClamp32(position),
                        VLMClamp32(FBlobFileSize));
  }
  uint8_t head[kVLMTempBlobHeadSize];
  StoreLE32(head + kVLMTempBlobBlockCountOffset, static_cast<uint32_t>(descriptor.BlockCount));
  StoreLE64(head + kVLMTempBlobUncompressedSizeOffset,
            static_cast<uint64_t>(descriptor.UncompressedSize));
  StoreLE64(head + kVLMTempBlobStoredLengthOffset, static_cast<uint64_t>(stored));
  const std::string message = ErrorLWriteToStream;
  try {
    VLMFileCall(10145, message, [&] { FBlobFile->WriteAt(position, head, kVLMTempBlobHeadSize); });
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(stored, kVLMCopyBlockSize)));
    // Rewound so all of the stored bytes are copied from the start.
    raw->Seek(int64_t{0}, soBeginning);
    for (int64_t done = 0; done < stored;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(stored - done, kVLMCopyBlockSize));
      LoadDataFromStream(block.data(), n, *raw, 10145);
      VLMFileCall(10145, message, [&] {
        FBlobFile->WriteAt(position + kVLMTempBlobHeadSize + done, block.data(), n);
      });
      done += n;
    }
  } catch (...) {
    try {
      // Cuts the file back to where this entry began; FBlobFileSize was not changed, so the failed
      // entry is simply forgotten.
      FBlobFile->Truncate(position);
    } catch (const Exception&) {
      // Bytes past the known end are written over by the next entry.
    }
    throw;
  }
  // The size and the slot change only after every byte was written. For example, an entry at 1000
  // with 200 stored bytes moves the end to 1000 + kVLMTempBlobHeadSize + 200.
  FBlobFileSize = position + kVLMTempBlobHeadSize + stored;
  VLMTempSetBlobSlotPosition(buffer + field.MemoryOffset, position);
  SetNullFlag(false, FieldNo, buffer);
}
