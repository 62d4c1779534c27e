// Finding the database header in a file: at offset 0 in a plain database file, or after any
// prefix when the database has been appended to an executable.
//
// The header test at an offset (VLMIsDBHeaderValid) answers yes when the file holds 294 bytes
// there, followed by at least one more byte, whose signature is "VMS2" and whose version v has
// 1.299999 <= v < 100.00001.
//
// The search (VLMGetOffsetToDBHeader) tests offset 0 first; otherwise it reads the file in blocks
// of kDBHeaderSearchBlockSize bytes from the start and tests every offset whose four bytes are
// the signature, in file order, returning the first that passes the test. Consecutive blocks
// overlap by three bytes, so a signature that straddles two blocks is found too. The answer is
// the header's offset H, or -1 when no header is found (also for a file shorter than a header).
// Both leave the file's position as it was.
//
// Failures: the file's read errors with codes 11295 (test) and 11293 (search); 30376 when the
// file is closed.
#pragma once

#include <cstdint>

#include "engine/disk/VLMDatabaseFile.h"

inline constexpr int32_t kDBHeaderTestReadCode = 11295;
inline constexpr int32_t kDBHeaderSearchReadCode = 11293;
inline constexpr int32_t kDBHeaderSearchBlockSize = 65535;

bool VLMIsDBHeaderValid(TVLMDatabaseFile& file, int64_t offset);
int64_t VLMGetOffsetToDBHeader(TVLMDatabaseFile& file,
                               int32_t blockSize = kDBHeaderSearchBlockSize);
