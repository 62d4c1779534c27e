// vlmcheck: the consistency check of a database file from the command line.
//
//   vlmcheck FILE [PASSWORD]
//
// Opens FILE read-only and exclusively (refused while another program has it open: the check
// needs a file that does not change under it), with PASSWORD (UTF-8, taken as Windows-1252
// text, as the engine keeps passwords) for an encrypted file, runs the consistency checker
// (engine/disk/VLMDatabaseChecker.h) with its default checks and prints
//   - a summary: the file, its page size, page count and whether it is encrypted, and each table
//     of the table list with its record count, read from the table's PFS-map file (the record
//     totals of its page maps; "unknown" when that file is damaged);
//   - each violation the checker reports, with the pages it names, and the count of those it
//     only counted.
// Nothing is written to the file.
//
// Exit codes:
//   0  the file is consistent
//   1  the checker reported violations
//   2  the file cannot be opened or checked (missing, in use, not a database file, damaged
//      header, wrong or missing password), or the arguments are wrong; one line on the error
//      output says why, with the engine's message
// A damaged file gives a report or a clean error, never a crash: the checker bounds every walk
// and stops a check that meets an error, and whatever still escapes is reported with code 2.
#pragma once

#include <string>
#include <vector>

#include "platform/FileSystem.h"

inline constexpr int kVLMCheckClean = 0;
inline constexpr int kVLMCheckViolations = 1;
inline constexpr int kVLMCheckCannotOpen = 2;

// Runs the tool on `args` (the command line without the program name) over `files`; the text
// for the standard output goes to `out`, the error line (or the usage) to `err`. Returns the
// exit code. Never raises.
int VLMCheckToolMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                     TFileSystem& files = PosixFileSystem());
