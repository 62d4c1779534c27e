// TVLMDiskJournal: the rollback journal of a database file, a side file "<database file>-journal"
// beside it that makes every change of the file atomic against a crash.
//
// Before a byte of the database file is overwritten, the page holding it goes to the journal as
// it stood (the file's raw bytes: an enciphered page stays enciphered, so a journal is rolled
// back without the key). When the change is done the journal is deleted. A process that dies
// part way leaves the journal behind; whoever next finds it (see "Hot journals") writes every
// page back and cuts the file to its old length, which also gives back the pages the change
// appended.
//
// Journal layout (all integers little-endian):
//
//   offset | size | field
//   -------+------+----------------------------------------------------------------------------
//        0 |    8 | Magic          "VMSJRNL1"
//        8 |    4 | Nonce          random, different for each journal; seeds every checksum
//       12 |    4 | PageSize       of the database (for a reader's information)
//       16 |    8 | FileSize       the database file's length before the change
//       24 |    8 | HeaderOffset   where the database header lies (H)
//       32 |   28 | (zeros)
//       60 |    4 | HeaderCheck    CRC-32 (seeded with Nonce) of bytes 0 .. 59
//       64 |      | records, one after the other:
//
//   record | size | field
//   -------+------+----------------------------------------------------------------------------
//        0 |    4 | PageNo         the page, or -1 for the header and the lock-area length
//        4 |    4 | Count          bytes of the image (1 .. 1 MB)
//        8 |    8 | Offset         the image's place in the database file
//       16 |Count | the image
//  16+Count|    4 | Check          CRC-32 (seeded with Nonce) of bytes 0 .. 15 + Count
//
// A journal is read as far as it is sound: a header that is short or whose check fails was
// never committed to (no byte of the database was written under it) and the journal is
// discarded; records are applied up to the first one that is cut or whose check fails (its
// page was not yet written over, nor any after it).
//
// Order of writes (the owner, TVLMDiskPageStore, keeps it): the header and a page's record
// reach the journal file before the page is written in the database file. A durable change
// (a commit) also syncs the journal before the first such write and the database before the
// journal is deleted, so that a power cut leaves either the old file with its journal or the
// new file. Other changes (an allocation outside a commit) keep the order without syncing: a
// killed process leaves a sound journal, a power cut may not (the README's limits).
//
// Hot journals. The journal is written only by the holder of the database's free-space lock
// byte, and deleted before that byte is released. Whoever takes the byte and finds a journal
// therefore knows its writer is gone: it rolls the journal back before it reads anything
// (VLMRollbackJournal), and since it holds the byte no one else does it at the same time. An
// open that finds a journal tries the byte once: held by another process, the journal is being
// written by a live writer and the file is read as during any commit.
//
// States of a TVLMDiskJournal: idle (no file) -> Begin -> active (file open, records appended)
// -> End -> idle. Written pages are remembered (Contains), and their images can be had again
// (Image), for the life of the active state. The journal's last bytes (a window of about 1 MB)
// are kept in memory; when a record does not fit, the window goes out to the file unsynced (the
// records are in the file before any page they hold is written over; Flush syncs them with the
// rest) and an image from before it is read back from the file.
//
// Failures (EVLMException):
//   kJournalWriteCode (10905)    creating, writing or syncing the journal failed (the message
//                                names the journal and the reason)
//   kJournalReadCode (10906)     a journal that exists could not be read
//   kJournalDeleteCode (10907)   the journal could not be deleted nor its header wiped
//   kJournalReadOnlyCode (10908) a journal was found by a read-only open: it cannot be rolled
//                                back, and the file must not be read before it is
//   kJournalRestoreCode (10909)  writing a page back, cutting or syncing the database failed
//                                during a rollback (the journal stays, to be rolled back again)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/FileSystem.h"

class TVLMDatabaseFile;

inline constexpr int32_t kJournalWriteCode = 10905;
inline constexpr int32_t kJournalReadCode = 10906;
inline constexpr int32_t kJournalDeleteCode = 10907;
inline constexpr int32_t kJournalReadOnlyCode = 10908;
inline constexpr int32_t kJournalRestoreCode = 10909;

inline constexpr char ErrorLJournalWrite[] = "Cannot write the journal '%s' of a database: %s";
inline constexpr char ErrorLJournalRead[] = "Cannot read the journal '%s' of a database: %s";
inline constexpr char ErrorLJournalDelete[] = "Cannot remove the journal '%s' of a database: %s";
inline constexpr char ErrorLJournalReadOnly[] =
    "Database file '%s' holds changes of a process that stopped (journal '%s'); it must be "
    "opened for writing once, so that they can be rolled back";
inline constexpr char ErrorLJournalRestore[] =
    "Cannot roll back the journal '%s' of a database: %s";

inline constexpr int32_t kJournalHeaderSize = 64;
inline constexpr int32_t kJournalRecordHeaderSize = 16;
inline constexpr int32_t kJournalRecordCheckSize = 4;
inline constexpr int32_t kJournalMaxImage = 1 << 20;
inline constexpr int32_t kJournalHeaderPageNo = -1;

// The journal's name for a database file.
std::string VLMJournalName(const std::string& databaseFileName);

// The bytes of a journal kept in memory (see "States"); VLMSetJournalWindowBytes sets it for the
// journals' next records (the tests make it small so that small changes write records out
// early) and returns the one before.
inline constexpr size_t kJournalDefaultWindowBytes = size_t{1} << 20;
size_t VLMSetJournalWindowBytes(size_t bytes);

// What the journal's header says.
struct TVLMJournalStart {
  uint32_t Nonce = 0;
  uint32_t PageSize = 0;
  int64_t FileSize = 0;
  int64_t HeaderOffset = 0;
};

// One sound record.
struct TVLMJournalRecord {
  int32_t PageNo = 0;
  int64_t Offset = 0;
  std::vector<uint8_t> Image;
};

// A journal as read back: Sound is false when its header is incomplete or damaged (nothing to
// roll back); Records are the sound ones before the first bad one.
struct TVLMJournalContents {
  bool Sound = false;
  TVLMJournalStart Start;
  std::vector<TVLMJournalRecord> Records;
};

// Parses journal bytes (untrusted: every count is bounded).
TVLMJournalContents VLMParseJournal(const std::vector<uint8_t>& bytes);

class TVLMDiskJournal {
 public:
  // The journal of the database file `databaseFileName` on `fileSystem` (which outlives it).
  TVLMDiskJournal(TFileSystem& fileSystem, std::string databaseFileName);
  // Closes and deletes an active journal quietly.
  ~TVLMDiskJournal();
  TVLMDiskJournal(const TVLMDiskJournal&) = delete;
  TVLMDiskJournal& operator=(const TVLMDiskJournal&) = delete;

  const std::string& Name() const { return FName; }
  bool Active() const { return FFile != nullptr; }
  // Whether a journal file exists (someone's, or this one's).
  bool Exists() { return FFileSystem.Exists(FName); }

  // Creates the journal (an existing file is replaced) and writes its header; durable: the
  // journal is synced before the first database write (NeedsSync). Failure: 10905, idle then.
  void Begin(uint32_t pageSize, int64_t fileSize, int64_t headerOffset, bool durable);
  // Whether the image at `offset` is in the journal. Requires: active.
  bool Contains(int64_t offset) const { return FWritten.Find(offset) != nullptr; }
  // Adds a record (written at the next Flush, or before when the window is full: failure
  // 10905 then, as Flush's). Requires: active.
  void Append(int32_t pageNo, int64_t offset, const uint8_t* image, int32_t count);
  // The same in two steps, for an image read straight into the journal: BeginRecord answers
  // where its `count` bytes go (valid until the next record is added), EndRecord seals it (its
  // check), CancelRecord drops it (the image could not be had). Requires: active, and between
  // BeginRecord and EndRecord / CancelRecord nothing else added.
  uint8_t* BeginRecord(int32_t pageNo, int64_t offset, int32_t count);
  void EndRecord();
  void CancelRecord();
  // The image recorded for `offset` (its bytes as they stood when it was added, whether written
  // yet or not: from memory, or read back from the file when it went out of the window), or nil
  // when there is none of `count` bytes. Valid until the next record is added or image asked.
  // Failure: 10906 (reading it back).
  const uint8_t* Image(int64_t offset, int32_t count);
  // Room for `bytes` more of records, as far as the window goes (nothing is written).
  void Reserve(size_t bytes);
  // Writes the records added since the last Flush (and syncs a durable journal), so that the
  // database may be written over them. Failure: 10905 (the journal stays active; nothing of the
  // database was written for those records).
  void Flush();
  bool Durable() const { return FDurable; }
  // Makes an active journal durable from now on: the next Flush syncs it.
  void MakeDurable();
  // The database file's length when the journal began. Requires: active.
  int64_t StartFileSize() const { return FStart.FileSize; }
  // Deletes the journal (when that fails: wipes its header), and goes idle. Failure: 10907
  // when neither worked; the journal then stays (and is idle).
  void End();

 private:
  void WriteAll(int64_t offset, const void* bytes, int64_t count);
  // Room for `bytes` more in FBytes (its pending contents kept, the new room not filled): the
  // window written out first when it is full.
  void Grow(size_t bytes);
  // Writes the bytes from FWrittenOut to FSize and empties the window (FBase = FSize); on
  // failure DropPending and 10905.
  void WriteOut();
  // FBytes made at least `capacity` bytes, its pending contents kept.
  void Resize(size_t capacity);
  // After a failed write: the records since the last Flush forgotten, the window emptied back
  // to FEnd (the header pending again when nothing was flushed yet).
  void DropPending() noexcept;

  TFileSystem& FFileSystem;
  std::string FName;
  std::unique_ptr<TFile> FFile;
  TVLMJournalStart FStart;
  bool FDurable = false;
  // The journal's bytes since Begin (header and records), FSize of them: those from FBase on
  // are in FBytes (the window; FBase <= FWrittenOut), those before FWrittenOut are written to
  // the file, those before FEnd were there at the last Flush (synced when durable); the records
  // after FEnd are the ones added since.
  std::unique_ptr<uint8_t[]> FBytes;
  size_t FSize = 0;
  size_t FCapacity = 0;
  size_t FEnd = 0;
  size_t FBase = 0;
  size_t FWrittenOut = 0;
  std::array<uint8_t, kJournalHeaderSize> FHeader{};
  std::vector<uint8_t> FReadBack;     // an image read back from the file (Image)
  size_t FRecordStart = 0;            // the record BeginRecord began
  std::vector<int64_t> FPendingOffsets;
  bool FNeedsSync = false;            // written but not synced, and durable now
  // Offsets, each with a place: a list while short (a commit journals a few pages: no node
  // to allocate and free for each), a hash map once longer.
  class TOffsetPlaces {
   public:
    // The place of `offset`, or nil.
    const size_t* Find(int64_t offset) const;
    // Sets (or replaces) the place of `offset`.
    void Set(int64_t offset, size_t place);
    void Erase(int64_t offset);
    // Empty again (the list's room kept).
    void Clear();

   private:
    static constexpr size_t kListMost = 32;
    std::vector<std::pair<int64_t, size_t>> FList;  // every offset while FMap is empty
    std::unordered_map<int64_t, size_t> FMap;       // every offset once the list was too long
  };
  // The offsets in the journal, each with where its record's image is in the journal.
  TOffsetPlaces FWritten;
};

// Rolls back the journal of the open database `file` when one exists: its sound records are
// written back, the file gets its old length, the header's change counter moves past every value
// it had (so that every process reads its cached pages again) and the file is synced; then the
// journal is deleted. A journal whose header is unsound is deleted without touching the
// database. Answers whether the database changed. Requires: the caller holds the database's
// free-space lock byte (so the journal's writer is gone) and the file is writable. Failure: 10906
// (reading), 10909 (restoring; the journal stays, so that the next attempt starts again), 10907.
bool VLMRollbackJournal(TFileSystem& fileSystem, TVLMDatabaseFile& file);
