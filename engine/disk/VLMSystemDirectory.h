// TVLMSystemDirectory: the internal file at page 3 that records where the database-wide internal
// files begin.
//
// Its data is an array of 5-byte entries, one after another (Size = 5 x count):
//
//   offset | size | field
//   -------+------+---------------------------------------------------------------
//    0     | 1    | u8 file type (TVLMDBFileType)
//    1     | 4    | u32 first page number of that file
//
// A database holds two entries, written at creation in this order: dbftActiveSessionsList with
// the first page of the session-slot file, then dbftTablesList with the first page of the table
// list. The directory's internal file has page type 5, no synchronisation callback, owner -2,
// and is read once per opening of the database (KeepLoaded). All its work runs as session -2,
// the page cache's change set for structural work.
//
// Failures (EVLMException), besides those of the internal file (VLMInternalDBFile.h):
//   30392 "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d."  the
//         directory's first page is not page 3 (the page obtained, 3)
//   10633 "Error loading system directory, files count - %d, PageNo = %d"  fewer than 2 entries
#pragma once

#include <cstdint>
#include <vector>

#include "engine/disk/VLMInternalDBFile.h"
#include "engine/foundation/VLMRecords.h"  // TVLMDBFileType

inline constexpr int32_t kSystemDirectoryPageNo = 3;
inline constexpr int32_t kSystemDirectorySessionID = -2;
inline constexpr int32_t kSystemDirectoryOwnerID = -2;
inline constexpr int32_t kSystemDirectoryEntrySize = 5;
inline constexpr int32_t kSystemDirectoryEntryTypeOffset = 0;
inline constexpr int32_t kSystemDirectoryEntryPageOffset = 1;
inline constexpr int32_t kSystemDirectoryMinEntryCount = 2;
// The owner ID of the session-slot file's first page (the file the dbftActiveSessionsList entry
// names; its pages have page type 6 and the internal file's layout).
inline constexpr int32_t kActiveSessionsFileOwnerID = -3;

inline constexpr int32_t kSystemDirectoryPageCode = 30392;
inline constexpr int32_t kSystemDirectoryCountCode = 10633;

struct TVLMSystemDirectoryEntry {
  uint8_t FileType = dbftUnknown;
  uint32_t FirstPageNo = 0;
};

// Decodes count entries from `data` (5 bytes each). Requires: data holds 5 x count bytes.
std::vector<TVLMSystemDirectoryEntry> VLMDecodeSystemDirectory(const uint8_t* data, int64_t count);

class TVLMSystemDirectory {
 public:
  // The page cache is not owned and outlives the directory.
  explicit TVLMSystemDirectory(TVLMPageManager& pageManager);

  // Creates the directory's file for session -2; it must get page 3 (30392). No entries.
  void CreateDirectory();
  // Opens the file at page 3 (KeepLoaded), reads it for session -2 and takes its entries;
  // fewer than 2 raise 10633 (count, 3). Bytes after the last whole entry are not looked at.
  void LoadDirectory();
  // Writes the entries as the file's data for session -2.
  void SaveDirectory();
  // Appends an entry (in memory).
  void CreateFile(TVLMDBFileType fileType, int32_t firstPageNo);
  // The first page of the first entry of that type, -1 when there is none.
  int32_t GetFileFirstPageNo(TVLMDBFileType fileType) const;

  const std::vector<TVLMSystemDirectoryEntry>& Entries() const { return FEntries; }
  const TVLMInternalDBFile& File() const { return FFile; }

 private:
  TVLMInternalDBFile FFile;
  std::vector<TVLMSystemDirectoryEntry> FEntries;
};
