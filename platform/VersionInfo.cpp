#include "platform/VersionInfo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/ByteOrder.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// ---- Version block fields (the byte table in VersionInfo.h) ----

constexpr char kSignature[4] = {'S', 'B', 'V', 'I'};
constexpr uint32_t kHeaderSignature = 0;
constexpr uint32_t kHeaderBlockSize = 4;
constexpr uint32_t kHeaderEntryCount = 8;
constexpr uint32_t kHeaderReserved = 10;
constexpr uint32_t kEntryKind = 0;
constexpr uint32_t kEntryReserved = 1;
constexpr uint32_t kEntryPathSize = 2;
constexpr uint32_t kEntryValueSize = 4;

// One entry of a block, as offsets into it.
struct TEntryView {
  uint8_t Kind;
  uint32_t PathOffset;
  uint32_t PathSize;
  uint32_t ValueOffset;
  uint32_t ValueSize;
};

// Walks the whole block, checking every rule, and hands each entry to `visit` until `visit`
// answers true. False when the block is damaged (also when the damage lies after the entry that
// `visit` took: a damaged block has no entries); true otherwise.
template <typename Visit>
bool WalkBlock(std::span<const uint8_t> block, Visit visit) {
  if (block.size() < kVersionBlockHeaderSize) return false;
  const uint8_t* b = block.data();
  if (std::memcmp(b + kHeaderSignature, kSignature, sizeof kSignature) != 0) return false;
  const uint32_t blockSize = LoadLE32(b + kHeaderBlockSize);
  if (blockSize < kVersionBlockHeaderSize || blockSize > kMaxVersionBlockSize ||
      blockSize > block.size())
    return false;
  if (LoadLE16(b + kHeaderReserved) != 0) return false;
  const uint32_t entryCount = LoadLE16(b + kHeaderEntryCount);

  // Offsets below are at most kMaxVersionBlockSize + 8 + 65535 + 2^32 - 1: uint64_t holds them.
  bool stopped = false;
  uint64_t at = kVersionBlockHeaderSize;
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (at + kVersionEntryHeaderSize > blockSize) return false;
    const uint8_t* e = b + at;
    TEntryView entry;
    entry.Kind = e[kEntryKind];
    if (entry.Kind > static_cast<uint8_t>(TVersionValueKind::Text)) return false;
    if (e[kEntryReserved] != 0) return false;
    entry.PathSize = LoadLE16(e + kEntryPathSize);
    entry.ValueSize = LoadLE32(e + kEntryValueSize);
    if (entry.PathSize == 0) return false;
    const uint64_t pathOffset = at + kVersionEntryHeaderSize;
    const uint64_t valueOffset = pathOffset + entry.PathSize;
    const uint64_t end = valueOffset + entry.ValueSize;
    if (end > blockSize) return false;
    if (entry.Kind == static_cast<uint8_t>(TVersionValueKind::Text) &&
        (entry.ValueSize == 0 || b[end - 1] != 0))
      return false;
    entry.PathOffset = static_cast<uint32_t>(pathOffset);
    entry.ValueOffset = static_cast<uint32_t>(valueOffset);
    if (!stopped) stopped = visit(entry);
    at = end;
  }
  return at == blockSize;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SamePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// ---- ELF64 fields that the section search reads (the System V ABI's layout) ----
//
//   File header (64 bytes)
//   offset  size  field
//   0       4     magic: 7F 'E' 'L' 'F'
//   4       1     class (2: 64-bit)
//   5       1     data (1: least significant byte first)
//   16      2     e_type (2: executable, 3: shared object)
//   40      8     e_shoff: offset of the section header table
//   58      2     e_shentsize: size of one section header (64)
//   60      2     e_shnum: section headers in the table
//   62      2     e_shstrndx: index of the section-name string table
//
//   Section header (64 bytes)
//   offset  size  field
//   0       4     sh_name: offset of the name in the section-name string table
//   4       4     sh_type (3: string table, 8: no bytes in the file)
//   24      8     sh_offset
//   32      8     sh_size
constexpr uint32_t kElfHeaderSize = 64;
constexpr uint32_t kElfClass = 4;
constexpr uint32_t kElfData = 5;
constexpr uint32_t kElfType = 16;
constexpr uint32_t kElfShOff = 40;
constexpr uint32_t kElfShEntSize = 58;
constexpr uint32_t kElfShNum = 60;
constexpr uint32_t kElfShStrNdx = 62;
constexpr uint32_t kSectionHeaderSize = 64;
constexpr uint32_t kShName = 0;
constexpr uint32_t kShType = 4;
constexpr uint32_t kShOffset = 24;
constexpr uint32_t kShSize = 32;

constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfDataLsb = 1;
constexpr uint16_t kElfTypeExec = 2;
constexpr uint16_t kElfTypeDyn = 3;
constexpr uint32_t kSectionTypeStrTab = 3;
constexpr uint32_t kSectionTypeNoBits = 8;
// A section-name table larger than this is not one that a linker writes.
constexpr uint64_t kMaxNameTableSize = uint64_t{1} << 20;

// Reads `count` bytes at `offset` when they lie within the file's `fileSize` bytes; false (nothing
// read) otherwise.
bool ReadWithin(TFile& file, uint64_t fileSize, uint64_t offset, uint64_t count, void* out) {
  if (offset > fileSize || count > fileSize - offset) return false;
  file.ReadAt(static_cast<int64_t>(offset), out, static_cast<int64_t>(count));
  return true;
}

// Finds the version section; true with its place in the file.
bool FindVersionSection(TFile& file, uint64_t& offset, uint32_t& size) {
  const int64_t signedSize = file.Size();
  if (signedSize < 0) return false;
  const uint64_t fileSize = static_cast<uint64_t>(signedSize);

  uint8_t header[kElfHeaderSize];
  if (!ReadWithin(file, fileSize, 0, sizeof header, header)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' ||
      header[kElfClass] != kElfClass64 || header[kElfData] != kElfDataLsb)
    return false;
  const uint16_t type = LoadLE16(header + kElfType);
  if (type != kElfTypeExec && type != kElfTypeDyn) return false;
  const uint64_t tableOffset = LoadLE64(header + kElfShOff);
  const uint16_t entrySize = LoadLE16(header + kElfShEntSize);
  const uint16_t count = LoadLE16(header + kElfShNum);
  const uint16_t namesIndex = LoadLE16(header + kElfShStrNdx);
  // A count of 0 with the real count elsewhere, or a name-table index escaped to section 0,
  // happen only in files of more than 65279 sections: not a program of ours.
  if (tableOffset == 0 || entrySize != kSectionHeaderSize || count == 0 || namesIndex >= count)
    return false;

  std::vector<uint8_t> table(size_t{count} * kSectionHeaderSize);
  if (!ReadWithin(file, fileSize, tableOffset, table.size(), table.data())) return false;

  const uint8_t* names = table.data() + size_t{namesIndex} * kSectionHeaderSize;
  if (LoadLE32(names + kShType) != kSectionTypeStrTab) return false;
  const uint64_t namesOffset = LoadLE64(names + kShOffset);
  const uint64_t namesSize = LoadLE64(names + kShSize);
  if (namesSize > kMaxNameTableSize) return false;
  std::vector<char> nameTable(namesSize);
  if (!ReadWithin(file, fileSize, namesOffset, namesSize, nameTable.data())) return false;

  const std::string_view wanted(kVersionSectionName, sizeof kVersionSectionName);  // with its 0
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* section = table.data() + size_t{i} * kSectionHeaderSize;
    const uint32_t nameOffset = LoadLE32(section + kShName);
    if (nameOffset >= namesSize || namesSize - nameOffset < wanted.size()) continue;
    if (std::string_view(nameTable.data() + nameOffset, wanted.size()) != wanted) continue;
    if (LoadLE32(section + kShType) == kSectionTypeNoBits) return false;
    const uint64_t sectionOffset = LoadLE64(section + kShOffset);
    const uint64_t sectionSize = LoadLE64(section + kShSize);
    if (sectionSize == 0 || sectionSize > kMaxVersionBlockSize) return false;
    if (sectionOffset > fileSize || sectionSize > fileSize - sectionOffset) return false;
    offset = sectionOffset;
    size = static_cast<uint32_t>(sectionSize);
    return true;
  }
  return false;
}

// Opens a program file for reading; nullptr when it is not a regular file or cannot be opened.
std::unique_ptr<TFile> OpenProgram(const std::string& fileName) {
  // Only regular files: a folder has no block, and opening a named pipe could wait forever.
  if (!FileExists(fileName)) return nullptr;
  try {
    return PosixFileSystem().Open(fileName, true);
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace

void TVersionBlockWriter::AddBinary(std::string_view path, std::string_view bytes) {
  FEntries.push_back({TVersionValueKind::Binary, std::string(path), std::string(bytes)});
}

void TVersionBlockWriter::AddText(std::string_view path, std::string_view text) {
  std::string value(text);
  value.push_back('\0');
  FEntries.push_back({TVersionValueKind::Text, std::string(path), std::move(value)});
}

void TVersionBlockWriter::AddTranslation(uint16_t language, uint16_t codePage) {
  uint8_t bytes[4];
  StoreLE16(bytes, language);
  StoreLE16(bytes + 2, codePage);
  AddBinary(kVersionTranslationPath, std::string_view(reinterpret_cast<const char*>(bytes), 4));
}

void TVersionBlockWriter::AddString(uint16_t language, uint16_t codePage, std::string_view key,
                                    std::string_view text) {
  uint8_t bytes[4];
  StoreLE16(bytes, language);
  StoreLE16(bytes + 2, codePage);
  AddText(VersionStringPath(VersionTranslationCode(bytes), key), text);
}

std::string TVersionBlockWriter::Bytes() const {
  if (FEntries.size() > std::numeric_limits<uint16_t>::max())
    throw ERangeError("A version block holds at most 65535 entries");
  uint64_t total = kVersionBlockHeaderSize;
  for (const TEntry& e : FEntries) {
    if (e.Path.empty() || e.Path.size() > std::numeric_limits<uint16_t>::max())
      throw ERangeError("A version block path holds 1 to 65535 bytes");
    total += kVersionEntryHeaderSize + e.Path.size() + e.Value.size();
    if (total > kMaxVersionBlockSize)
      throw ERangeError("A version block holds at most 65536 bytes");
  }
  std::string out(total, '\0');
  uint8_t* b = reinterpret_cast<uint8_t*>(out.data());
  std::memcpy(b + kHeaderSignature, kSignature, sizeof kSignature);
  StoreLE32(b + kHeaderBlockSize, static_cast<uint32_t>(total));
  StoreLE16(b + kHeaderEntryCount, static_cast<uint16_t>(FEntries.size()));
  size_t at = kVersionBlockHeaderSize;
  for (const TEntry& e : FEntries) {
    b[at + kEntryKind] = static_cast<uint8_t>(e.Kind);
    StoreLE16(b + at + kEntryPathSize, static_cast<uint16_t>(e.Path.size()));
    StoreLE32(b + at + kEntryValueSize, static_cast<uint32_t>(e.Value.size()));
    at += kVersionEntryHeaderSize;
    std::memcpy(b + at, e.Path.data(), e.Path.size());
    at += e.Path.size();
    std::memcpy(b + at, e.Value.data(), e.Value.size());
    at += e.Value.size();
  }
  return out;
}

std::string VersionTranslationCode(const uint8_t translation[4]) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string code;
  for (int i : {1, 0, 3, 2}) {
    code += kDigits[translation[i] >> 4];
    code += kDigits[translation[i] & 0x0F];
  }
  return code;
}

std::string VersionStringPath(std::string_view code, std::string_view key) {
  std::string path = "\\StringFileInfo\\";
  path += code;
  path += '\\';
  path += key;
  return path;
}

bool IsValidVersionBlock(std::span<const uint8_t> block) {
  return WalkBlock(block, [](const TEntryView&) { return false; });
}

bool VerQueryValue(std::span<const uint8_t> block, std::string_view subBlock,
                   std::span<const uint8_t>& value) {
  bool found = false;
  TEntryView match{};
  const bool valid = WalkBlock(block, [&](const TEntryView& e) {
    const std::string_view path(reinterpret_cast<const char*>(block.data()) + e.PathOffset,
                                e.PathSize);
    if (!SamePath(path, subBlock)) return false;
    found = true;
    match = e;
    return true;
  });
  if (!valid || !found) return false;
  value = block.subspan(match.ValueOffset, match.ValueSize);
  return true;
}

uint32_t GetFileVersionInfoSize(TFile& file) {
  try {
    uint64_t offset = 0;
    uint32_t size = 0;
    return FindVersionSection(file, offset, size) ? size : 0;
  } catch (const Exception&) {
    return 0;
  }
}

uint32_t GetFileVersionInfoSize(const std::string& fileName) {
  const std::unique_ptr<TFile> file = OpenProgram(fileName);
  return file ? GetFileVersionInfoSize(*file) : 0;
}

bool GetFileVersionInfo(TFile& file, uint32_t size, uint8_t* data) {
  try {
    uint64_t offset = 0;
    uint32_t sectionSize = 0;
    if (!FindVersionSection(file, offset, sectionSize) || sectionSize > size) return false;
    std::vector<uint8_t> block(sectionSize);
    const int64_t fileSize = file.Size();
    if (fileSize < 0 ||
        !ReadWithin(file, static_cast<uint64_t>(fileSize), offset, sectionSize, block.data()))
      return false;
    // The block fills its section exactly: a section longer than its block is damaged too.
    if (!IsValidVersionBlock(block) || LoadLE32(block.data() + kHeaderBlockSize) != sectionSize)
      return false;
    std::memcpy(data, block.data(), sectionSize);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool GetFileVersionInfo(const std::string& fileName, uint32_t size, uint8_t* data) {
  const std::unique_ptr<TFile> file = OpenProgram(fileName);
  return file && GetFileVersionInfo(*file, size, data);
}
