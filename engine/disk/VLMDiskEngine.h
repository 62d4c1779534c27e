// The disk storage: a database kept in one file. Chief header of engine/disk/; it brings in
// what the layers above use of it.
//
//   header                   | what it holds
//   -------------------------+---------------------------------------------------------------
//   VLMDBHeader.h            | the file layout, the 294-byte header, page offsets, page types
//   VLMDBHeaderSearch.h      | finding the header (also after an executable prefix)
//   VLMDatabaseFile.h        | TVLMDatabaseFile: open, create, read, write, size, lock bytes
//   VLMTryUsingTimeOut.h     | the retry of lock attempts and the wait clock
//   VLMDiskPageManager.h     | TVLMDiskPageManager: the page cache over a database file
//   VLMDiskPageStore.h       | TVLMDiskPageStore: the file, header, cipher, journal, free space
//   VLMFreeSpaceManager.h    | the seam to the free-space manager, and its factory
//   VLMDatabaseFreeSpaceManager.h | TVLMDatabaseFreeSpaceManager: pages from the PFS, GAM and
//                            | SGAM bitmaps
//   VLMFreeSpaceBitmaps.h    | the bitmap pages: placement, bit meanings, page I/O
//   VLMFreeSpaceCheck.h      | checking the bitmaps against the pages in use
//   VLMHeldPage.h            | a page held from the cache, released when its holder is done
//   VLMInternalDBFile.h      | TVLMInternalDBFile: byte strings in page chains; chain walks
//   VLMSystemDirectory.h     | TVLMSystemDirectory: page 3, where the system files begin
//   VLMTableListFile.h       | TVLMTableListFile: the tables, their IDs and their files
//   VLMTableFiles.h          | a table's metadata and most-updated files
//   VLMInternalLockedDBFile.h | locked files: page chains read, written and locked past the cache
//   VLMSessionSlots.h        | TVLMActiveSessionsFile: session IDs as locked slot bytes
//   VLMTableLockFile.h       | TVLMTableLocksFile: a table's lock bytes and locked records
//   VLMTableLocksManager.h   | TVLMTableLocksManager: the table and record locks of a process
//   VLMDiskDatabaseData.h    | TVLMDiskDatabaseData: a database file's sessions, tables and
//                            | locks; the engine's Disk maker (VLMRegisterDiskEngine)
//   VLMDiskTableLocks.h      | TVLMDiskTableLocks: a table's road to its table and record locks
//   VLMDiskTableTransactions.h | TVLMDiskTableTransactions: a table's transactions, read locks
//                            | and page synchronisation
//   VLMDiskTableData.h       | TVLMDiskTableData: a table of the file: open, close, definitions,
//                            | records
//   VLMDatabaseChecker.h     | the consistency checker of a database file
//   VLMLockFilesCheck.h      | the lock files' part of it
//   VLMTableIndexCheck.h     | the tables' indexes' part of it
#pragma once

#include "engine/disk/VLMDatabaseFreeSpaceManager.h"  // IWYU pragma: export
#include "engine/disk/VLMDiskPageManager.h"            // IWYU pragma: export
#include "engine/disk/VLMDiskPageStore.h"              // IWYU pragma: export
#include "engine/disk/VLMFreeSpaceBitmaps.h"           // IWYU pragma: export
#include "engine/disk/VLMFreeSpaceCheck.h"             // IWYU pragma: export
#include "engine/disk/VLMFreeSpaceManager.h"           // IWYU pragma: export

#include "engine/disk/VLMDBHeader.h"         // IWYU pragma: export
#include "engine/disk/VLMDBHeaderSearch.h"   // IWYU pragma: export
#include "engine/disk/VLMDatabaseFile.h"     // IWYU pragma: export
#include "engine/disk/VLMTryUsingTimeOut.h"  // IWYU pragma: export

#include "engine/disk/VLMDatabaseChecker.h"   // IWYU pragma: export
#include "engine/disk/VLMHeldPage.h"          // IWYU pragma: export
#include "engine/disk/VLMInternalDBFile.h"    // IWYU pragma: export
#include "engine/disk/VLMSystemDirectory.h"   // IWYU pragma: export
#include "engine/disk/VLMTableFiles.h"        // IWYU pragma: export
#include "engine/disk/VLMTableListFile.h"     // IWYU pragma: export

#include "engine/disk/VLMDiskDatabaseData.h"      // IWYU pragma: export
#include "engine/disk/VLMInternalLockedDBFile.h"  // IWYU pragma: export
#include "engine/disk/VLMLockFilesCheck.h"        // IWYU pragma: export
#include "engine/disk/VLMSessionSlots.h"          // IWYU pragma: export
#include "engine/disk/VLMTableLockFile.h"         // IWYU pragma: export
#include "engine/disk/VLMTableLocksManager.h"     // IWYU pragma: export

#include "engine/disk/VLMDiskTableLocks.h"         // IWYU pragma: export
#include "engine/disk/VLMDiskTableData.h"          // IWYU pragma: export
#include "engine/disk/VLMDiskTableTransactions.h"  // IWYU pragma: export
#include "engine/disk/VLMTableIndexCheck.h"        // IWYU pragma: export
