// Version information of a program file: the version block, its writer and its reader.
//
// A Linux program carries no version resource, so the build writes one: CMake
// (sowbrook_stamp_version, cmake/SowbrookVersion.cmake) makes a version block from the project's
// version, the build number and the product strings, and embeds it in every program it stamps as
// the ELF section named kVersionSectionName (a section that is not loaded into memory: it is
// read from the file). The reader answers the three questions of the Windows version functions:
// how large a file's block is (GetFileVersionInfoSize), the block itself (GetFileVersionInfo),
// and the value under a path inside a block (VerQueryValue).
//
// Block format (integers little-endian, no padding anywhere):
//
//   Header
//   offset  size  field
//   0       4     Signature    "SBVI"
//   4       4     BlockSize    bytes of the whole block, this header included
//   8       2     EntryCount   entries that follow the header
//   10      2     Reserved     0
//
//   Entries, one after another from offset 12; the last one ends exactly at BlockSize.
//   offset        size       field
//   0             1          Kind       0 binary value, 1 text value
//   1             1          Reserved   0
//   2             2          PathSize   bytes of Path, at least 1
//   4             4          ValueSize  bytes of Value
//   8             PathSize   Path       Windows-1252, no terminator
//   8 + PathSize  ValueSize  Value      a text value ends with a zero byte, counted in ValueSize
//
// Paths in a version block:
//   "\VarFileInfo\Translation"          binary: four bytes per translation, the language word
//                                       then the code-page word; the first one is the block's
//   "\StringFileInfo\" + code + "\" + key
//                                       text: the string `key` of the translation whose code
//                                       (VersionTranslationCode) is `code`
//
// A block is valid when every rule above holds: the signature, BlockSize at least 12 and at
// most kMaxVersionBlockSize, every entry within BlockSize, EntryCount entries ending exactly at
// BlockSize, the kinds and reserved bytes, and every text value ending with its zero. A block
// that breaks any of them is damaged: no path is found in it. Every length and offset is
// checked before it is used; the reader never reads past the block or the file.
//
// Finding the block in a file: the file is a regular file holding an ELF64 little-endian
// program (executable or shared object); its section header table, and the section-name string
// table that it names, lie within the file; the first section named kVersionSectionName holds
// 1 to kMaxVersionBlockSize bytes of the file (it is not NOBITS). Anything else (a missing file,
// a folder, a file that is not such a program, damaged headers, no such section, a section
// larger than kMaxVersionBlockSize) is "no block". The section holds a good block when a valid
// block fills it exactly; otherwise the block is damaged.
//
// The reading routines never raise: a failure answers 0 or false (the Windows functions answer
// the same way). Nothing here holds state; any thread may call the routines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TFile;

// The name of the ELF section that holds a program's version block.
inline constexpr char kVersionSectionName[] = ".sowbrook.version";
// The largest block the reader accepts (a Windows version resource is at most 64 KB too).
inline constexpr uint32_t kMaxVersionBlockSize = 65536;
// Sizes of the block header and of an entry's fixed part (the byte tables above).
inline constexpr uint32_t kVersionBlockHeaderSize = 12;
inline constexpr uint32_t kVersionEntryHeaderSize = 8;
// The path of the translations.
inline constexpr char kVersionTranslationPath[] = "\\VarFileInfo\\Translation";

enum class TVersionValueKind : uint8_t { Binary = 0, Text = 1 };

// Writes a version block. Entries are kept in the order they were added.
class TVersionBlockWriter {
 public:
  // A binary value (any bytes) under `path`.
  void AddBinary(std::string_view path, std::string_view bytes);
  // A text value under `path`; the writer adds its terminating zero. Requires: `text` holds no
  // zero byte.
  void AddText(std::string_view path, std::string_view text);
  // The translation entry: one translation, `language` and `codePage`.
  void AddTranslation(uint16_t language, uint16_t codePage);
  // The string `key` of the translation of `language` and `codePage`.
  void AddString(uint16_t language, uint16_t codePage, std::string_view key, std::string_view text);
  // The whole block. Raises ERangeError when a path is empty or longer than 65535 bytes, more
  // than 65535 entries were added, or the block would exceed kMaxVersionBlockSize.
  std::string Bytes() const;

 private:
  struct TEntry {
    TVersionValueKind Kind;
    std::string Path;
    std::string Value;
  };
  std::vector<TEntry> FEntries;
};

// The code of a translation in string paths: the bytes b1 b0 b3 b2 of its four bytes b0 b1 b2 b3
// (language word, code-page word, little-endian), each as two upper-case hexadecimal digits.
// US English (0x0409) in the Western code page (0x04E4 = 1252) gives "040904E4".
std::string VersionTranslationCode(const uint8_t translation[4]);
// "\StringFileInfo\" + code + "\" + key.
std::string VersionStringPath(std::string_view code, std::string_view key);

// Whether `block` starts with a valid version block (BlockSize may be less than block.size():
// a buffer may be larger than the block it holds).
bool IsValidVersionBlock(std::span<const uint8_t> block);

// Looks `subBlock` up in the version block at the start of `block`. Paths compare without
// regard to the case of ASCII letters, as the Windows call does; the first matching entry is
// taken. True with `value` pointing at the entry's value bytes inside `block` (a text value
// with its terminating zero); false, `value` untouched, when the block is damaged or holds no
// such path.
bool VerQueryValue(std::span<const uint8_t> block, std::string_view subBlock,
                   std::span<const uint8_t>& value);

// The size of the version block of the program file `fileName` (or of the open `file`); 0 when
// it has none (see "Finding the block" above).
uint32_t GetFileVersionInfoSize(const std::string& fileName);
uint32_t GetFileVersionInfoSize(TFile& file);
// Copies the version block of the program file into `data`, which holds `size` bytes. False,
// with `data` unchanged, when the file has no block, the block is larger than `size`, or it is
// damaged. Bytes of `data` beyond the block are left as they were.
bool GetFileVersionInfo(const std::string& fileName, uint32_t size, uint8_t* data);
bool GetFileVersionInfo(TFile& file, uint32_t size, uint8_t* data);
