// TVLMDiskRecordManager: the record manager of a disk table. It keeps the table's rows on row
// pages of the database file (VLMRowPage.h), their varchar and BLOB values in the value store
// (VLMValueStorage.h), and finds both again through the table's page maps
// (VLMTablePageMap.h), which it owns. A record ID is (page, slot) for small rows and (first
// page, 0) for large ones.
//
// Record buffer and row image. The in-memory record buffer has the row image's null flags and
// every field at its memory offset (VLMTableDefs.h). A fixed field has the same bytes in both
// (its memory and disk sizes must agree: 10517 / 10520). A varchar field holds its text and
// terminator in the buffer and the record ID of the stored value in the image. A BLOB field's
// 8-byte slot in the buffer (VLMBLOBValues.h) holds, when its tag says modified, the handle of
// a value block that the buffer owns; when not modified, the record ID of the stored value:
//
//   slot offset | size | not-modified BLOB slot of a disk table
//   ------------+------+-----------------------------------------
//    0          | 4    | u32 page number of the stored value
//    4          | 2    | u16 tag 0xF0F0 (not modified)
//    6          | 2    | u16 item number of the stored value
//
// Adding or updating a row stores every non-null varchar value anew and every modified BLOB
// value; once the row is stored, the BLOB's block is released and its slot refers to the
// stored value (not modified). A failed add or update leaves the buffer as it was. A BLOB that
// was not modified keeps its stored value in an update; a new row whose BLOB slot still names a
// stored value (a row read and inserted again) stores a copy of it, so that no two rows ever
// name one stored value, and its slot then names the copy. One set to null in an update has its
// old value deleted. Loading a row reads the varchar values into
// the buffer (decompressed with the field's algorithm when it has one) and puts the record IDs
// of BLOB values into their slots; BLOB bytes are read when a BLOB stream asks for them
// (ReadBLOBValue).
//
// Bytes read are untrusted: a slot number must be below RecordsPerPage; a stored varchar's
// length (and its DataSize) must fit the field's memory size, and a compressed one must have a
// plausible compressed size, before anything is allocated or copied; a row chain holds at most
// the row image and is followed through pages of this table only; chain walks are bounded by
// the page count. An update or a delete checks first that the record is still this table's
// (page type 12, owner, page-map kind and count, the slot's bit): a record deleted meanwhile or
// a page reused by another table raises "record deleted" (kRecordDeletedCode), never a write.
//
// Failures (EVLMException): the codes of the Part's table, named below, and
//   kRecordDeletedCode (10548) "Error updating record - record was deleted by other process"
//         / "Error deleting record - record was deleted by other process"
//   kRowDamagedCode (10508, VLMDamage.h)  row-page bounds above
//   kVarcharCompressCode (10509)          a varchar value the field's algorithm cannot compress
// and those of the value store, the page maps and the page cache. A failure in the middle of
// an add, update or delete leaves the pages changed so far flagged as modified in the session's
// page cache; the caller cancels them.
//
// This process's own writes. An add, an update or a delete remembers, by record ID, a hash of
// the row image it stored there or that it deleted the record. The table data object asks
// StoredRowWrittenHere to tell a record changed by another cursor of this process (whose
// outcome stays what every engine gives) from one changed by another process (status -5 / -7).
// The memory lives with the manager (the table open) and holds at most kMaxWritesRemembered
// records (about 10 MB): a write past that forgets the others first, so an edit through a
// cursor that read a record before this process changed it much earlier gets -5 (read again
// and retry) instead of writing over it. A write undone after its row was stored (a failed
// apply, a rolled-back transaction) stays remembered: it never matches what another process
// stores, and at worst such an edit gets -5 as well. Empty forgets it all.
//
// Write-read memo. While the table data object's write holds the table for writing (from its
// BeginRecordWrite, once the locks are taken, to its EndRecordWrite: SetWriteReadMemo), the
// varchar values of the last record GetRecordBuffer read are kept, and a read of the same record
// for the same session takes them from there instead of from their pages when the row image it
// reads is the one they were read with and the cache's outside-change stamp has not moved since
// (VLMPageCache.h): no other session or process can change the table's rows or values then, and
// this manager's own writes and a load of its page maps from the file forget the memo (a restore
// of a session's saved map does not: the memo is the session's, and the record's existence is
// checked on the map as restored before the memo is used). The record buffer gets the same bytes
// as from the pages (a delete reads its record as stored three times: its check against the
// cursor's, the skeleton's copy for the indexes, the index step's key).
//
// Fill mode (SetFilling), for one run of inserts filling a table (a copy's rows into its new
// table). While it is on, AddRecord puts a small row on the row page it filled last while that
// page has a free slot, else on a new page, and stores each value that fits a shared page on the
// value page of its kind it filled last while that has room, else on a new one
// (TVLMDiskValueStore::Filling): no search for room among the table's pages, so the pages fill in
// the order the rows come and earlier pages with room are left as they are. The page maps are
// kept as by the other writes (a page's count or room set as it changes), so every read, walk
// and check finds the table as after ordinary adds. A page filled last is used again only while
// the session and the page cache's outside-change stamp are those of its last write and this
// manager has written the table's rows or values in no other way since (an add outside fill
// mode, an update, a delete, Empty, a failed add, a reload, unload or restore of the page maps:
// each forgets it), so that it holds what the fill left there. The page map gets a filled page's
// count (a row page) or room (a value page) when the fill leaves the page, when fill mode is
// turned off and when the page is forgotten (while the stamp is unchanged; after a rollback the
// page is gone with the session's changes), not at each row: while fill mode is on, nothing but
// AddRecord and the writes that forget the pages may use the table (as an insert run requires),
// and turning it off, which can fail as a write of the page maps, comes before anything else. Rows added in fill mode are not
// remembered as this process's writes (StoredRowWrittenHere answers false for them): the mode is
// for a table whose rows no cursor read before they were added. Large rows are added as always.
//
// Concurrency: the manager's lock is held by GetRecordCount, IsRecordExists and
// GetRecordBuffer; those two and ReadBLOBValue also hold the page cache's lock (THold, entered
// after the manager's) for their whole run, so that their page steps enter it once (ReadBLOBValue
// calls the block's resize under it). The row image buffer is shared, so a caller never runs an
// add, update or delete while another operation of the same manager runs (nor
// StoredRowWrittenHere, which the writes' memory shares: the table data object calls all of them
// under its table's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPageCache.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/disk/VLMRowPage.h"
#include "engine/disk/VLMTablePageMap.h"
#include "engine/disk/VLMValueStorage.h"

class TVLMFieldDef;
class TVLMFieldDefs;
class TVLMHeldPage;

// TVLMWrittenRowMemo: the memory of this process's writes (see TVLMDiskRecordManager), a map
// from a record key to a 64-bit value kept in one open-addressed array (linear probing, a power
// of two long, at most four fifths full). A record's write costs a few probes and no allocation
// while the array has room; it doubles when four fifths full. Keys are below 2^63. Clear
// empties the map and keeps its array: a manager that reached its limit once holds that memory
// while it lives.
class TVLMWrittenRowMemo {
 public:
  // The value under Key, else nullptr; valid until the next Set or Clear.
  const uint64_t* Find(uint64_t Key) const;
  // Stores Value under Key (replacing any).
  void Set(uint64_t Key, uint64_t Value);
  void Clear() noexcept;
  size_t Size() const { return FCount; }

 private:
  struct TSlot {
    uint64_t Key;  // Key + 1; 0: empty
    uint64_t Value;
  };
  size_t SlotOf(uint64_t Key) const {
    return static_cast<size_t>((Key * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  void Grow();
  std::vector<TSlot> FSlots;
  size_t FCount = 0;
  int32_t FShift = 64;
};

inline constexpr int32_t kBuildImageFieldSizeCode = 10517;
inline constexpr int32_t kLoadRecordCode = 10518;
inline constexpr int32_t kLoadRecordWithValuesCode = 10519;
inline constexpr int32_t kCopyImageFieldSizeCode = 10520;
inline constexpr int32_t kLoadLargeRowSizeCode = 10524;
inline constexpr int32_t kLoadDeletedRecordCode = 10525;
inline constexpr int32_t kLoadSlotBoundsCode = 10526;
inline constexpr int32_t kAddNoFreeSlotCode = 10527;
inline constexpr int32_t kAddSlotBoundsCode = 10528;
inline constexpr int32_t kAddPageCountCode = 10529;
inline constexpr int32_t kDeleteZeroCountCode = 10539;
inline constexpr int32_t kDeleteNoCountCode = 10540;
inline constexpr int32_t kDeleteLargeCountCode = 10541;
inline constexpr int32_t kDeleteLargeSizeCode = 10542;
inline constexpr int32_t kDeleteLargePageCode = 10543;
inline constexpr int32_t kUpdateSlotBoundsCode = 10547;
inline constexpr int32_t kRecordDeletedCode = 10548;
inline constexpr int32_t kRowDamagedCode = 10508;
inline constexpr int32_t kVarcharCompressCode = 10509;

inline constexpr char ErrorLVarcharNotCompressed[] =
    "Error - the value of field '%s' of table '%s' cannot be compressed";

// What the record manager needs of its table (the disk table data object fills it in).
struct TVLMDiskRecordTable {
  int32_t TableID = -1;
  std::string TableName;
  const TVLMFieldDefs* FieldDefs = nullptr;  // not owned; outlives the manager
  TVLMSynchronizationPredicate ResyncTest;     // may be empty
  int32_t RandomSearchRetryCount = 10;
  bool KeepPageMapsLoaded = false;
};

// A not-modified BLOB slot of a disk table (layout above).
void VLMStoreBLOBReference(uint8_t* slot, const TVLMRecordID& recordID);
TVLMRecordID VLMLoadBLOBReference(const uint8_t* slot);

class TVLMDiskRecordManager : public TVLMBaseRecordManager {
 public:
  // Opens the page maps at pfsMapFirstPage. Failure: 10522 (too few slots per page).
  TVLMDiskRecordManager(int32_t pfsMapFirstPage, int32_t recordBufferSize,
                        int32_t diskRecordBufferSize, TVLMPageManager& pageManager,
                        const TVLMDiskRecordTable& table);
  const char* ClassName() const override { return "TVLMDiskRecordManager"; }

  int64_t GetRecordCount() override;
  void Empty(int32_t SessionID) override;
  // Failure: 10527, 10528, 10529 (small rows), the value store's.
  bool AddRecord(const uint8_t* Buffer, TVLMRecordID& RecordID, int32_t SessionID) override;
  // Failure: kRecordDeletedCode, 10547, the value store's.
  bool UpdateRecord(uint8_t* Buffer, const TVLMRecordID& RecordID, int32_t SessionID) override;
  // Failure: kRecordDeletedCode, 10539 - 10543, the value store's.
  bool DeleteRecord(TVLMRecordID& RecordID, int32_t SessionID) override;
  // The record GetRecordBuffer read last for the session, asked while the cache's change stamp
  // still stands where it stood before that read (the store's state looked at first, so that a
  // move of it not seen yet moves the stamp): true without a look at its page or its page-map
  // entry. Every change of a page the session can get, and every move of the file's state the
  // cache sees, moves that stamp (VLMPageCache.h, "Change stamp"), so the record is still there.
  bool IsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID) override;
  // Navigates and loads (a load failure becomes 10518 / 10519). The current record (grmCurrent)
  // that is not one of the table's records (deleted, a slot or page outside the table's map)
  // answers grrError: a freed page may still hold its old rows.
  void GetRecordBuffer(TVLMNavigationInfo& Info) override;
  // The row pages in page-map order, each page's rows read under one hold of the page and of the
  // cache's lock and visited once both are released; the varchar values of fields not flagged
  // are not read. A row-begin page without a row ends the walk, as it ends grmNext. Failures as
  // GetRecordBuffer's. Large rows: the base's walk.
  void ForEachRecord(int32_t SessionID, const std::vector<bool>* Fields,
                     const TRecordVisitor& Visit) override;
  // Scan hints through the file's view (TVLMDiskPageManager's hints), in stages: the row's page
  // lines; then, from the row's bytes, its varchar values' page headers and item counts; then
  // their item maps. Depth 0 while the view answers no hint (HintsAnswer).
  int32_t PrefetchDepth() const override;
  void PrefetchRecord(const TVLMRecordID& RecordID, int32_t Ahead) override;
  int64_t GetApproximateRecNo(const TVLMRecordID& RecordID, int32_t SessionID) override;

  // 1-based record numbers in file order; -1 for a record beyond the map.
  int64_t GetRecNoByRecordID(const TVLMRecordID& RecordID, int32_t SessionID);
  // Page 0xFFFFFFFF when there is no such record (item 0xFFFF when its page has too few rows).
  TVLMRecordID GetRecordIDByRecNo(int64_t RecNo, int32_t SessionID);

  void ReadTablePFSMapFile(int32_t SessionID) {
    FReadMemo.Valid = false;
    FLastRead.Valid = false;
    ForgetFillPages();
    FPageMaps->LoadFile(SessionID);
  }
  void WriteTablePFSMapFile(int32_t SessionID) { FPageMaps->SaveFile(SessionID); }
  // Forgets the PFS-map file's kept data (see TVLMTablePFSMapFile::Unload).
  void UnloadTablePFSMapFile() {
    FReadMemo.Valid = false;
    FLastRead.Valid = false;
    ForgetFillPages();
    FPageMaps->UnloadFile();
  }
  std::unique_ptr<TVLMPFSMapState> SaveState() const { return FPageMaps->SaveState(); }
  void SaveStateInto(TVLMPFSMapState& State) const { FPageMaps->SaveStateInto(State); }
  void RestoreState(const TVLMPFSMapState* State) {
    ForgetFillPages();
    FPageMaps->RestoreState(State);
  }
  // The map list's change count (TVLMTablePFSMapFile::ListChanges).
  uint64_t MapListChanges() const { return FPageMaps->MapFile().ListChanges(); }
  static void FreeState(std::unique_ptr<TVLMPFSMapState>& State) { State.reset(); }

  // Loads the row image of RecordID into Buffer (DiskRecordBufferSize bytes). PageCount: the
  // file's page count taken for this read, or -1 (then taken here).
  void LoadDiskRecord(int32_t SessionID, const TVLMRecordID& RecordID, uint8_t* Buffer,
                      int64_t PageCount = -1);
  // The field's value: stores it if needed and writes its record ID into the row image.
  void WriteBLOBOrVarcharValue(int32_t SessionID, const TVLMFieldDef& Field, uint8_t* RecordBuffer);
  // Reads the varchar value whose record ID stands in the row image into the record buffer (a
  // BLOB's record ID into its slot); the count of bytes written from the field's memory offset.
  // PageCount: the file's page count taken for this row's read, or -1 (TVLMDiskValueStore::Read);
  // ValuePage: the holder kept over the row's values (TVLMDiskValueStore::Read's `held`), or nil.
  int32_t ReadBLOBOrVarcharValue(int32_t SessionID, const TVLMFieldDef& Field, uint8_t* RecordBuffer,
                              int64_t PageCount = -1, TVLMHeldPage* ValuePage = nullptr);
  // ReadBLOBOrVarcharValue of a compressed varchar (stored as `id`) into its slot.
  [[gnu::noinline]] int32_t ReadCompressedVarcharValue(int32_t SessionID, const TVLMFieldDef& Field,
                                                       const TVLMRecordID& id, uint8_t* slot,
                                                       TVLMHeldPage* ValuePage);
  // Deletes the value whose record ID stands in the row image.
  void DeleteBLOBOrVarcharValue(int32_t SessionID, const TVLMFieldDef& Field);
  // A BLOB's stored value: its descriptor and stored bytes.
  TVLMPartialTemporaryBLOBDescriptor ReadBLOBValue(int32_t SessionID, const TVLMRecordID& RecordID,
                                                   std::vector<uint8_t>& Bytes);
  // The same into Block from byte Offset on: the stored bytes, as many as the descriptor's
  // CompressedSize, at Offset. Block only grows (to at least Offset + that count; a block read
  // into again and again is not filled with zeros first): the bytes before Offset and after the
  // stored ones are left as they were.
  TVLMPartialTemporaryBLOBDescriptor ReadBLOBValue(int32_t SessionID, const TVLMRecordID& RecordID,
                                                   std::vector<uint8_t>& Block, size_t Offset);

  // Whether what is stored at RecordID (Exists: whether the record is there, as a read found)
  // is what this manager last wrote there: the row image it stored, or nothing after its delete.
  // False when it wrote nothing there while it lived. Reads the row image (a row that cannot be
  // read is not this manager's). Requires: the table's lock, as for a write.
  bool StoredRowWrittenHere(int32_t SessionID, const TVLMRecordID& RecordID, bool Exists);

  // Turns fill mode (header) on or off; the pages filled last are kept for a fill after it.
  // Turning it off puts their counts and room into the page maps (a failure there, a write's,
  // forgets them and passes on; fill mode is off either way).
  void SetFilling(bool on);
  bool Filling() const { return FFilling; }

  // Turns the write-read memo (header) on or off; either way it forgets what it kept.
  void SetWriteReadMemo(bool on) {
    FReadMemoOn = on;
    FReadMemo.Valid = false;
  }

  bool LargeRecords() const { return FLayout.LargeRecords; }
  int32_t RecordsPerPage() const { return FLayout.RecordsPerPage; }
  int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  const uint8_t* DiskRecordBuffer() const { return FDiskRecordBuffer.data(); }
  TVLMTablePageMapsManager& PageMapsManager() { return *FPageMaps; }
  TVLMDiskValueStore& ValueStore() { return *FValues; }
  void SetCopyingRecords(bool value) { FValues->CopyingRecords = value; }
  void SetTableName(const std::string& name);

 private:
  bool HasValues() const;
  int32_t PageDataSize() const { return FPageDataSize; }
  int32_t SlotOffset(int32_t slot) const { return FLayout.BitmapSize + slot * FDiskRecordBufferSize; }
  void GetDiskRecordBufferFromRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer);
  // PageCount as for LoadDiskRecord (taken here for the first varchar value when it is -1).
  // Kept: the write-read memo that takes the varchar values' bytes as written, or nil.
  // Fields: as ForEachRecord's (nil: every field); never given together with Kept.
  struct TReadMemo;
  void CopyDataFromDiskRecordBufferToMemoryRecordBuffer(int32_t SessionID, uint8_t* RecordBuffer,
                                                       int64_t PageCount = -1,
                                                       TReadMemo* Kept = nullptr,
                                                       const std::vector<bool>* Fields = nullptr);
  // The null flags and the fields stored in the row itself, from the row image.
  struct TRowDecoding;
  void CopyRowFieldsToMemoryRecordBuffer(const TRowDecoding& decoding, uint8_t* RecordBuffer);
  // GetRecordBuffer's decoding of the row image in FDiskRecordBuffer into Info.RecordBuffer while
  // the write-read memo is on: the varchar values from the memo when it holds them for this
  // read, else from their pages (then kept in it). Requires: the cache's lock held (THold).
  void DecodeRowImage(const TVLMNavigationInfo& Info, int64_t PageCount);
  TVLMRecordID InternalAddRecordSmall(int32_t SessionID);
  // A small row in fill mode: on the row page filled last while it has a free slot and may be
  // used again (header), else on a new page.
  TVLMRecordID InternalAddRecordFilled(int32_t SessionID);
  // The row and value pages filled last are not used again: the table's rows or values were
  // written in another way (or its map reloaded or restored). Their counts and room go into the
  // map first (FlushFillRows, TVLMDiskValueStore::FlushFillPages); a failure there forgets them
  // and passes on.
  void ForgetFillPages();
  // The count of the row page filled last into the page map, when it is not there yet and the
  // page is still as the fill left it (the session's stamp unchanged); otherwise nothing.
  void FlushFillRows();
  TVLMRecordID InternalAddRecordLarge(int32_t SessionID);
  void InternalUpdateRecordSmall(int32_t SessionID, const TVLMRecordID& RecordID);
  void InternalUpdateRecordLarge(int32_t SessionID, const TVLMRecordID& RecordID);
  void InternalDeleteRecordSmall(int32_t SessionID, const TVLMRecordID& RecordID);
  void InternalDeleteRecordLarge(int32_t SessionID, const TVLMRecordID& RecordID);
  // PageCount: the file's page count taken for this read (LoadDiskRecord).
  void InternalLoadDiskRecordSmall(int32_t SessionID, const TVLMRecordID& RecordID, uint8_t* Buffer,
                                   int64_t PageCount);
  // The row of RecordID copied from its page (held; small rows), with the load's checks.
  void CopyRowFromPage(TVLMPage& page, const TVLMRecordID& RecordID, uint8_t* Buffer);
  void InternalLoadDiskRecordLarge(int32_t SessionID, const TVLMRecordID& RecordID, uint8_t* Buffer,
                                   int64_t PageCount);
  // With `row` (small rows): a record that exists leaves its page held there, for the load.
  // PageCount: the file's page count taken for the operation. A small row on a page whose
  // page-map entry was read at the cache's change stamp of now (FRowPagesSeen) skips the entry:
  // every change of a page this session can get, and every move of the file's state the cache
  // sees, moves that stamp (VLMPageCache.h, "Change stamp").
  bool InternalIsRecordExists(const TVLMRecordID& RecordID, int32_t SessionID, int64_t PageCount,
                              TVLMHeldPage* row = nullptr);
  // Raises kRecordDeletedCode unless the record is this table's and in use.
  void CheckRecordInUse(int32_t SessionID, const TVLMRecordID& RecordID, bool forUpdate);
  // A row page of this table (type 12, owner), else kRowDamagedCode.
  void CheckRowPage(TVLMPage& page) const;
  // Navigation: the position to read, or the answer when there is none.
  // PageCount: the file's page count taken for the operation. With `row` (small rows): the page
  // of the position reached is left held there, for the load.
  TVLMGetRecordResult Navigate(TVLMNavigationInfo& Info, int64_t PageCount,
                               TVLMHeldPage* row = nullptr);
  // Holds row page pageNo in `page` (checked as one) and gives its first used slot from `from`
  // on (Forward) or its last one up to `from`; -1: none.
  int32_t UsedSlotOn(int32_t SessionID, int32_t pageNo, int32_t from, bool Forward,
                     TVLMHeldPage& page);
  bool IsRowBeginPage(int32_t SessionID, int32_t pageNo, int64_t PageCount);
  // IsRowBeginPage for small rows, with the page then held in `page` (checked as a row page).
  // The page-map entry is skipped as InternalIsRecordExists skips it (FRowPagesSeen), and read
  // entries that say the page holds rows are noted there the same way.
  bool HoldRowBeginPage(int32_t SessionID, int32_t pageNo, int64_t PageCount, TVLMHeldPage& page);

  // A modified BLOB value stored while the row image was built: the buffer's slot, its block
  // and the stored value's record ID.
  struct TStoredBLOB {
    int32_t MemoryOffset;
    uint32_t Handle;
    TVLMRecordID RecordID;
    bool OwnsBlock = true;  // false: a copy of a stored value, no block to release
  };
  // After the row was stored: each stored BLOB's slot refers to its stored value (not
  // modified) and its block is released.
  void HandOverStoredBLOBs(uint8_t* RecordBuffer);
  // The memory of this process's writes (header comment): the row image in FDiskRecordBuffer
  // stored at RecordID, or the record deleted.
  void RememberWrite(const TVLMRecordID& RecordID, bool Deleted);
  static uint64_t WriteKey(const TVLMRecordID& RecordID) {
    return (uint64_t{RecordID.PageNo} << 16) | RecordID.PageItemNo;
  }
  // A value stored while the row image was built (every BLOB and varchar value of the row).
  struct TWrittenValue {
    TVLMRecordID RecordID;
    bool IsVarchar;
    const TVLMFieldDef* Field;  // the table's definition (for messages); outlives the write
  };
  // After the row could not be stored (a page the value or the row needed was refused, say):
  // the values this row image stored are deleted again, so that a transaction that goes on
  // past the failed write does not commit values no row references. Quiet: a delete that
  // fails leaves its value stored.
  void DeleteWrittenValues(int32_t SessionID) noexcept;

  // How a row image is decoded into a record buffer, made from the table's definitions once
  // (the manager is made anew when they change): the fields stored in the row itself, in field
  // order (a BLOB field's reference or a fixed-size value), then the varchar fields, whose
  // values are read from their own pages.
  struct TRowField {
    int32_t FieldNo;
    int32_t MemoryOffset, DiskOffset;
    int32_t MemoryDataSize, DiskDataSize;
    bool BLOB;
  };
  struct TRowDecoding {
    const TVLMFieldDefs* Fields = nullptr;  // the definitions it was made from
    int32_t FieldCount = -1;
    int32_t NullFlagsSize = 0;
    std::vector<TRowField> InRow;
    std::vector<int32_t> Varchars;
  };
  TRowDecoding FRowDecoding;
  // FRowDecoding, made first when the definitions are not the ones it was made from.
  const TRowDecoding& RowDecoding();
  // How a row image is built from a record buffer, made from the definitions as the decoding
  // is: the fixed-size fields copied into the row, in field order, then the value fields (BLOB
  // and varchar) whose values are stored on their own pages, in field order (the order they
  // are stored in).
  struct TRowEncoding {
    const TVLMFieldDefs* Fields = nullptr;  // the definitions it was made from
    int32_t FieldCount = -1;
    int32_t NullFlagsSize = 0;
    std::vector<TRowField> Fixed;  // BLOB always false
    std::vector<int32_t> Values;
  };
  TRowEncoding FRowEncoding;
  // FRowEncoding, made first when the definitions are not the ones it was made from.
  const TRowEncoding& RowEncoding();

  TVLMPageManager& FPageManager;
  const TVLMDiskPageManager* FDiskPages;  // FPageManager when it is a file's, else nil
  std::vector<TStoredBLOB> FStoredBLOBs;
  std::vector<TWrittenValue> FWrittenValues;  // of the row image last built
  bool FAddingRecord = false;  // the row image being built is a new row's (AddRecord)
  // Whether every value field is a varchar stored as it is (-1: not looked at yet): a new row's
  // values and row are then stored under one hold of the cache's lock.
  int8_t FValuesUnderOneHold = -1;
  bool ValuesStoredUnderOneHold();
  TVLMDiskRecordTable FTable;
  int32_t FDiskRecordBufferSize;
  int32_t FPageDataSize;
  TVLMRowLayout FLayout;
  std::vector<uint8_t> FDiskRecordBuffer;
  std::vector<uint8_t> FVarcharText;  // a varchar value being stored (kept for its capacity)
  std::unique_ptr<TVLMTablePageMapsManager> FPageMaps;
  std::unique_ptr<TVLMDiskValueStore> FValues;
  // The pages whose page-map entries said they begin small rows of this table, read by one
  // session while the cache's change stamp stood at Stamp (taken before each entry was read):
  // Pages[n] set for page n. An entry read at another stamp, or by another session, starts the
  // set again; the stamp found moved drops it. Pages past kRowPagesSeenLimit are not noted.
  struct TRowPagesSeen {
    int32_t SessionID = 0;
    uint64_t Stamp = 0;
    std::vector<bool> Pages;
  };
  static constexpr int64_t kRowPagesSeenLimit = int64_t{1} << 22;
  TRowPagesSeen FRowPagesSeen;
  bool RowPageSeen(int32_t SessionID, int64_t pageNo) const;
  void NoteRowPage(int32_t SessionID, int64_t pageNo, uint64_t stamp);
  // The write-read memo (header): the record read, for its session, at the cache's outside-change
  // stamp, its row image, and the bytes each varchar value wrote into the record buffer (in
  // FRowDecoding.Varchars order: the count in ValueSizes, -1 for a null value, the bytes one after
  // another in Values).
  struct TReadMemo {
    bool Valid = false;
    int32_t SessionID = 0;
    TVLMRecordID RecordID{0, 0};
    uint64_t OutsideStamp = 0;
    std::vector<uint8_t> Image;
    std::vector<int32_t> ValueSizes;
    std::vector<uint8_t> Values;
  };
  bool FReadMemoOn = false;
  TReadMemo FReadMemo;
  // The record GetRecordBuffer read last and the session it read it for, at the cache's change
  // stamp taken before that read (noted only when the stamp had not moved by its end).
  struct TLastRead {
    bool Valid = false;
    int32_t SessionID = 0;
    TVLMRecordID RecordID{0, 0};
    uint64_t Stamp = 0;
  };
  TLastRead FLastRead;
  // IsRecordExists's answer from FLastRead: true when it still stands. Requires: FLock held
  // (the cache's lock need not be: the state is looked at before the stamp is read, and any
  // change the cache sees before that read moves the stamp).
  bool LastReadStands(const TVLMRecordID& RecordID, int32_t SessionID);
  // The header epoch of LastReadStands' looks at the store's state (see
  // TVLMPageManager::LookAtState).
  uint64_t FStateLookEpoch = 0;
  // Record key (WriteKey) -> hash of the row image last stored there, or kDeletedHere.
  TVLMWrittenRowMemo FWrittenHere;
  static constexpr uint64_t kDeletedHere = 0;
  // Fill mode (header) and the row page it filled last: PageNo -1 for none; its slots 0 ..
  // Count - 1 hold rows, the others are free; used again while SessionID and the cache's
  // outside-change stamp are those of its last row (Stamp, taken after that row was stored).
  // Pending: the page map does not hold Count for the page yet.
  bool FFilling = false;
  struct TFillRowPage {
    int32_t PageNo = -1;
    int32_t SessionID = 0;
    uint64_t Stamp = 0;
    int32_t Count = 0;
    bool Pending = false;
    // As TVLMDiskValueStore's fill page: the object to hold again while Stamp stands.
    TVLMPage* Page = nullptr;
  };
  TFillRowPage FFillRows;
  static constexpr size_t kMaxWritesRemembered = size_t{1} << 18;
};
