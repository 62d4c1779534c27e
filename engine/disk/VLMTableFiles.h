// The per-table internal files that hold a table's definitions and its fast-changing state. Each
// wrapper owns one internal file (VLMInternalDBFile.h) on the database's page cache and keeps no
// page of its own; the table's list item (VLMTableListFile.h) records their first pages.
//
//   file                     | page type | owner    | callback                       | data
//   -------------------------+-----------+----------+--------------------------------+----------
//   TVLMTableMetadataFile    | 14        | table ID | none                           | metadata
//   TVLMTableMostUpdatedFile | 15        | table ID | the table's resynchronisation  | state
//
// Metadata: the field manager's stream of the field definitions followed by the constraint
// manager's stream; it is never empty. Most-updated data: the table's sequences followed by the
// index manager's stream (counters and index roots that change with the rows); the table data
// object fills and reads the internal file's buffer itself. The callback lets the page cache
// re-read a cached page of the most-updated file only when the table says another process may
// have changed it.
//
// Callers hold the table data object's critical section around every call.
//
// Failures (EVLMException), besides those of the internal file:
//   10667 "Error - invalid file size = %d"   a metadata file read back is empty (its size)
//   10668 "Error - invalid file size = %d"   a metadata stream to write is empty (the file's
//                                            data size)
//   ERangeError                               a metadata stream of 2^31 bytes or more
#pragma once

#include <cstdint>

#include "engine/disk/VLMInternalDBFile.h"

class TStream;

inline constexpr int32_t kMetadataReadEmptyCode = 10667;
inline constexpr int32_t kMetadataWriteEmptyCode = 10668;

class TVLMTableMetadataFile {
 public:
  // The page cache is not owned and outlives the object.
  explicit TVLMTableMetadataFile(TVLMPageManager& pageManager);

  // Creates an empty metadata file for the session with owner tableID; its first page.
  int32_t CreateFile(int32_t sessionID, int32_t tableID);
  // Removes every page of the file that starts at firstPageNo.
  void DeleteFile(int32_t sessionID, int32_t firstPageNo);
  // Empties the file last created, opened, read or written.
  void EmptyFile(int32_t sessionID);
  // Fills the stream with the file's data (10667 when empty) and leaves it at position 0.
  void ReadFile(int32_t sessionID, int32_t firstPageNo, TStream& stream);
  // Replaces the file's data with the whole stream (10668 when it is empty) and leaves the
  // stream at position 0.
  void WriteFile(int32_t sessionID, int32_t firstPageNo, TStream& stream);

  const TVLMInternalDBFile& File() const { return FFile; }

 private:
  TVLMInternalDBFile FFile;
};

class TVLMTableMostUpdatedFile {
 public:
  // The page cache is not owned and outlives the object; resyncTest is the owning table's
  // resynchronisation test (may be empty).
  TVLMTableMostUpdatedFile(TVLMPageManager& pageManager, TVLMSynchronizationPredicate resyncTest);

  int32_t CreateFile(int32_t sessionID, int32_t tableID);
  // With keepLoaded (an exclusive table) the first complete read is kept.
  void OpenFile(int32_t firstPageNo, bool keepLoaded) { FFile.OpenFile(firstPageNo, keepLoaded); }
  void DeleteFile(int32_t sessionID, int32_t firstPageNo) { FFile.DeleteFile(sessionID, firstPageNo); }
  void ReadFile(int32_t sessionID) { FFile.ReadFile(sessionID); }
  void WriteFile(int32_t sessionID) { FFile.WriteFile(sessionID); }

  // The internal file whose buffer the table data object fills and reads.
  TVLMInternalDBFile& File() { return FFile; }

 private:
  TVLMInternalDBFile FFile;
};
