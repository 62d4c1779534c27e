// The one definition of how the application's data file is made and keyed: the settings the main
// window's database component is designed with (format version 4.2, page size 4096, 8 pages per
// extent, at most 367 sessions, random-search retry count 10, lock retry count 10 with a delay of
// 500 ms) and its crypto settings (Blowfish in CTS mode, key size 56, no initialisation vector,
// the data-file password). The data-file builder and the main window both apply them, so the file
// that is delivered is the file that the program opens.
//
// Plain C++ (no Qt). The folder and file names below the common application-data folder are
// here too: "<folder>/Brackwell/Sowbrook/sowbrook.vdb".
#pragma once

#include <cstdint>
#include <string>

class TVLMDatabase;

namespace data_file {

inline constexpr double kFormatVersion = 4.2;
inline constexpr int32_t kPageSize = 4096;
inline constexpr int32_t kExtentPageCount = 8;
inline constexpr int32_t kMaxSessionCount = 367;
inline constexpr int32_t kRandomSearchRetryCount = 10;
inline constexpr int32_t kLockRetryCount = 10;
inline constexpr int32_t kLockDelay = 500;  // milliseconds
inline constexpr int32_t kKeySize = 56;

inline constexpr char kCompanyFolder[] = "Brackwell";
inline constexpr char kProductFolder[] = "Sowbrook";
inline constexpr char kFileName[] = "sowbrook.vdb";

// The name by which the forms' query components find the main window's database component.
inline constexpr char kDatabaseName[] = "Sowbrook";

// "<commonAppData>/Brackwell/Sowbrook/sowbrook.vdb" (one "/" between the parts, a trailing "/"
// of the folder dropped).
std::string DataFilePath(const std::string& commonAppData);

// Applies the design settings (page size, extent, sessions, retry counts, lock retries) to a
// disconnected database component. Raises what the component raises when it is connected.
void ApplyDataFileOptions(TVLMDatabase& database);

// Applies the crypto settings: Blowfish, CTS, key size 56, no initialisation vector, and
// `password` (the application passes BuildDataFilePassword(); tests pass another to see a
// refusal).
void ApplyDataFileCrypto(TVLMDatabase& database, const std::string& password);

// Both of the above with the program's own password.
void ApplyDataFileSettings(TVLMDatabase& database);

}  // namespace data_file
