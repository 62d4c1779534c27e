// The lock files' part of the consistency check (VLMDatabaseChecker.h).
//
// The session-slot file and each table's table-locks file are locked files
// (VLMInternalLockedDBFile.h): the checks of the system directory and of the table files walk
// their chains and claim their pages like those of any internal file. This check looks at what
// makes them lock files: a table-locks file holds 11 bytes per session slot, for as many slots as
// the session-slot file has (slot n of a session is byte n there and slot n of every table), so
// its size is 11 times the session-slot file's. Their content is not looked at: it is only ever
// locked, or written and read back by the slot that locks it.
#pragma once

#include "engine/disk/VLMDatabaseChecker.h"

// "lock files": an ownership check that runs after "table files".
TVLMDatabaseCheck VLMLockFilesCheck();
