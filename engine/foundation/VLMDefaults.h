// The engine's default settings, file signature, page-type names and small text constants.
// Objects copy the defaults when they are constructed; nothing changes them at run time.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// Clean pages kept by a page cache.
inline constexpr int32_t VLMDefaultPageMangerCacheCapactiy = 30;
// Page size in bytes of the in-memory and of the temporary page manager.
inline constexpr int32_t VLMDefaultMemoryPageSize = 4096;
inline constexpr int32_t VLMDefaultTemporaryPageSize = 4096;
// Record slots by which an in-memory table grows.
inline constexpr int32_t VLMDefaultMemoryTableAllocBy = 1000;
// Most sessions on one database.
inline constexpr int32_t VLMDefaultSessionCount = 367;
// Block size in bytes of a BLOB field whose definition gives none (computed BLOB columns too).
inline constexpr int32_t DefaultBLOBBlockSize = 102400;

// The first four bytes of a database file's header.
inline constexpr std::array<char, 4> VLMDiskSignature{'V', 'M', 'S', '2'};

// The engine date value that stands for a null date (bits 0x80000000).
inline constexpr int32_t DATE_IS_NULL = std::numeric_limits<int32_t>::min();

inline constexpr char Lf[] = "\n";
inline constexpr char Cr[] = "\r";
inline constexpr char Crlf[] = "\r\n";
inline constexpr char Tab[] = "\t";

// Names of the database file's page types, indexed by the page type number (0 to 15). The
// last two carry the engine prefix; the names are printed as they stand.
inline constexpr int VLMPageTypeCount = 16;
inline constexpr std::array<std::string_view, VLMPageTypeCount> VLMPageTypeNames{{
    "PageTypeIDUnknown",
    "PageTypeIDEmpty",
    "PageTypeIDGAM",
    "PageTypeIDSGAM",
    "PageTypeIDPFS",
    "PageTypeIDFileSystemDirectory",
    "PageTypeIDActiveSessionList",
    "PageTypeIDTableList",
    "PageTypeIDTablePFSMap",
    "PageTypeIDTableLocks",
    "PageTypeIDTableDataSmall",
    "PageTypeIDTableDataLarge",
    "PageTypeIDTableRows",
    "PageTypeIDTablePFS",
    "VLMPageTypeIDTableMetadata",
    "VLMPageTypeIDTableMostUpdated",
}};

// The folder for the engine's temporary files: the user's temporary folder (platform
// GetTempPath(), "$TMPDIR" else "/tmp", with a trailing "/"), set during static
// initialisation of the foundation library. Written once at start-up, only read afterwards;
// code running in another library's static initialisers must not rely on it.
extern std::string VLMDefaultTempDir;
