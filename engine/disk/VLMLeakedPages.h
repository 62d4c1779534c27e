// Pages left taken by a process that stopped: a transaction takes pages from the free-space
// manager as it writes (they are recorded as used in the bitmaps at once, so that no other
// process gets them) and owns them only once it commits. A process killed in between, or a power
// cut, leaves them recorded as used with no owner: lost to the file.
//
// The allocation mark, a side file "<database file>-alloc" beside the database, says that such
// pages may exist. The page manager makes it before it first takes a page
// (TVLMDiskPageManager::DirectAddPage); the database data deletes it when it closes the file
// while no session of any process is connected (every transaction has ended, every page taken
// ahead was given back), and when it opens the file writable while none is connected and finds
// the mark, it gives the pages back first (VLMReclaimLeakedPages) and deletes the mark.
#pragma once

#include <cstdint>
#include <string>

class TVLMDiskPageManager;

std::string VLMAllocationMarkName(const std::string& databaseFileName);

// Gives back every page below the page count that the free-space bitmaps record as used and no
// structure of the file owns (the consistency checker's ownership checks, VLMDatabaseChecker.h),
// highest first, so that the file is cut back where its end is free. Frees nothing when the
// ownership checks find anything else wrong (a damaged file is left for repair). Answers the
// number of pages given back.
// Requires: the database is open writable, no session of this or another process holds a page,
// and no other process can take pages meanwhile (no session connected). Failure: the free-space
// manager's and the bitmap reads' errors (the pages given back so far stay given back).
int64_t VLMReclaimLeakedPages(TVLMDiskPageManager& pageManager);
