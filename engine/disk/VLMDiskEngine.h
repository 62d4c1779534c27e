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
//   VLMDiskPageStore.h       | the page store that binds the core's cache to it
//   VLMFreeSpaceManager.h    | the seam to the free-space manager, and its factory
//   VLMDatabaseFreeSpaceManager.h | TVLMDatabaseFreeSpaceManager: pages from the PFS, GAM and
//                            | SGAM bitmaps
//   VLMFreeSpaceBitmaps.h    | the bitmap pages: placement, bit meanings, page I/O
//   VLMFreeSpaceCheck.h      | checking the bitmaps against the pages in use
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
