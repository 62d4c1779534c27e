// Pages left taken by a process that stopped: a transaction takes pages from the free-space
// manager as it writes (they are recorded as used in the bitmaps at once, so that no other
// process gets them) and owns them only once it commits. A process killed in between, or a power
// cut, leaves them recorded as used with no owner: lost to the file.
//
// The allocation mark, a side file "<database file>-alloc" beside the database, says that such
// pages may exist. It holds a count (4 bytes, little-endian; a missing or shorter file counts
// 0): the opens of the file, in any process, that took pages and have not yet ended cleanly.
// The page store adds its open to it before it first takes a page
// (TVLMDiskPageStore::DirectAddPage) and takes it off when it closes the file having given
// back every page it took ahead, with no allocation or release failed part way; an open that
// stops (a killed process, a failure) stays counted. The database data deletes the mark when it
// closes the file while no session of any process is connected and the count is 0, and when it
// opens the file writable while none is connected and finds the mark, it gives the pages back
// first (VLMReclaimLeakedPages) and deletes the mark. The count is changed only under the
// database's free-space lock byte.
#pragma once

#include <cstdint>
#include <string>

class TFileSystem;
class TVLMDiskPageManager;

std::string VLMAllocationMarkName(const std::string& databaseFileName);
// The mark's count, -1 when there is no mark. Failure: the file system's errors.
int32_t VLMAllocationMarkCount(TFileSystem& fileSystem, const std::string& markName);
// Adds `delta` to the mark's count (never below 0), making the mark when there is none.
// Requires: the database's free-space lock byte held. Failure: the file system's errors.
void VLMAddToAllocationMark(TFileSystem& fileSystem, const std::string& markName, int32_t delta);

// Gives back every page below the page count that the free-space bitmaps record as used and no
// structure of the file owns (the consistency checker's ownership checks, VLMDatabaseChecker.h),
// highest first, so that the file is cut back where its end is free. Frees nothing when the
// ownership checks find anything else wrong (a damaged file is left for repair). Answers the
// number of pages given back.
// The walk and the release run under the free-space lock byte, so that a journal another process
// (still opening the file) is rolling back is rolled back before the pages are judged.
// Requires: the database is open writable, no session of this or another process holds a page,
// and no other process can take pages meanwhile (no session connected). Failure: 10638 when the
// lock byte stays taken, the free-space manager's and the bitmap reads' errors (the pages given
// back so far stay given back).
int64_t VLMReclaimLeakedPages(TVLMDiskPageManager& pageManager);
