/*
 * Keeps the table list's items in memory in step with its internal file, and encodes and decodes
 * each 544-byte item. It also checks that table names fit the Windows-1252 code page. Every lookup
 * and change calls Load first, which rereads the whole file for session -2 unless the page cache's
 * state and stamp match those taken before the last read. Changes edit FItems and then Save writes
 * the whole array back. CreateFile, OpenFile, Save and GetTableItem clear FRead, so the next Load
 * rereads.
 */
#include "engine/disk/VLMTableListFile.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VLMPageHeader.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"
#include "platform/Format.h"
#include "platform/StringList.h"
#include "platform/Text1252.h"

namespace {

// The five bytes that Windows-1252 leaves undefined (kept only as stand-ins for C1 controls).
bool IsUndefinedIn1252(uint8_t byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}


}  // namespace

void TVLMTableListItem::Encode(uint8_t* bytes) const {
  // Zeroing first leaves the bytes after the name and the reserved tail as zero, as the layout
  // requires.
  std::memset(bytes, 0, kTableListItemSize);
  // A stored name has at most 255 characters, so its length fits this one byte and the name ends
  // before the table ID at offset 256.
  bytes[kTableListItemNameOffset] = static_cast<uint8_t>(Name.size());
  std::memcpy(bytes + kTableListItemNameOffset + 1, Name.data(), Name.size());
  // A page number of -1 is stored as its two's-complement bit pattern, and LoadLEInt32 reads it
  // back as -1.
  StoreLE32(bytes + kTableListItemTableIDOffset, static_cast<uint32_t>(TableID));
  StoreLE32(bytes + kTableListItemMetadataOffset, static_cast<uint32_t>(MetadataFirstPageNo));
  StoreLE32(bytes + kTableListItemMostUpdatedOffset, static_cast<uint32_t>(MostUpdatedFirstPageNo));
  StoreLE32(bytes + kTableListItemPFSMapOffset, static_cast<uint32_t>(PFSMapFirstPageNo));
  StoreLE32(bytes + kTableListItemTableLocksOffset, static_cast<uint32_t>(TableLocksFirstPageNo));
}

TVLMTableListItem TVLMTableListItem::Decode(const uint8_t* bytes) {
  TVLMTableListItem item;
  // Any length byte (0-255) keeps the name inside the 256-byte name field, so Decode never reads
  // past the item.
  const size_t length = bytes[kTableListItemNameOffset];
  item.Name = std::string_view(reinterpret_cast<const char*>(bytes + kTableListItemNameOffset + 1), length);
  item.TableID = LoadLEInt32(bytes + kTableListItemTableIDOffset);
  item.MetadataFirstPageNo = LoadLEInt32(bytes + kTableListItemMetadataOffset);
  item.MostUpdatedFirstPageNo = LoadLEInt32(bytes + kTableListItemMostUpdatedOffset);
  item.PFSMapFirstPageNo = LoadLEInt32(bytes + kTableListItemPFSMapOffset);
  item.TableLocksFirstPageNo = LoadLEInt32(bytes + kTableListItemTableLocksOffset);
  return item;
}

void VLMCheckTableName(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    // Positions are 1-based: a refused byte at index 2 is reported at position 3.
    if (IsUndefinedIn1252(byte))
      throw EVLMException(kTableNameCharacterCode, ErrorLTableNameCharacter, std::string(name),
                          Format("0x%.2x", int32_t{byte}), static_cast<int32_t>(i + 1));
  }
}

std::string VLMAnsiTableName(std::u16string_view name) {
  std::string result;
  result.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t codePoint = name[i];
    // Only a high surrogate directly followed by a low surrogate is combined; any other unit is
    // converted on its own.
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < name.size() &&
        name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the index skips the
      // low half.
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    }
    char byte = 0;
    if (!TryWideCharToAnsi(codePoint, byte) || IsUndefinedIn1252(static_cast<uint8_t>(byte)))
      throw EVLMException(kTableNameCharacterCode, ErrorLTableNameCharacter, WideToAnsi(name),
                          Format("U+%.4x", static_cast<uint32_t>(codePoint)), static_cast<int32_t>(result.size() + 1));
    result += byte;
  }
  return result;
}

// ---- TVLMTableListFile -----------------------------------------------------------------------

TVLMTableListFile::TVLMTableListFile(TVLMPageManager& pageManager)
    : FFile(pageManager, PageTypeIDTableList) {}

int32_t TVLMTableListFile::CreateFile() {
  FRead.Valid = false;
  FFile.CreateFile(kTableListSessionID, kTableListOwnerID);
  FItems.clear();
  return FFile.FirstPageNo();
}

void TVLMTableListFile::OpenFile(int32_t firstPageNo) {
  FRead.Valid = false;
  FFile.OpenFile(firstPageNo, false);
  FItems.clear();
}

void TVLMTableListFile::Load() {
  // The counter first (a counter seen to move moves the stamp), then the stamp.
  TVLMPageManager& pages = FFile.PageManager();
  const uint32_t state = pages.GetState();
  const uint64_t stamp = pages.ChangeStamp();
  // The read is skipped only while the last read still stands and neither value has moved since.
  if (FRead.Valid && FRead.State == state && FRead.Stamp == stamp) return;
  // Cleared before reading, so a failing ReadFile or a bad size leaves no look that would let a
  // later Load skip the read.
  FRead.Valid = false;
  FFile.ReadFile(kTableListSessionID);
  const int32_t size = FFile.Size();
  // Example: 1088 bytes give 2 items; 1000 bytes raise 40002.
  if (size % kTableListItemSize != 0)
    throw EVLMException(kTableListStructureCode, ErrorRTableListFileInvalidStructure, size,
                        kTableListItemSize);
  std::vector<TVLMTableListItem> items(static_cast<size_t>(size / kTableListItemSize));
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = TVLMTableListItem::Decode(FFile.Data() + i * kTableListItemSize);
  // FItems is replaced only after every item has decoded, so a throw above leaves the previous
  // items in place.
  FItems = std::move(items);
  FRead = {true, state, stamp};
}

void TVLMTableListFile::Save() {
  // The items in memory are about to be what session -2's pages hold, applied or not.
  FRead.Valid = false;
  if (FItems.empty()) {
    FFile.EmptyFile(kTableListSessionID);
    return;
  }
  // CheckedMul and CheckedNarrow raise instead of wrapping when the byte count would pass int32_t.
  const int32_t size = CheckedMul(CheckedNarrow<int32_t>(FItems.size()), kTableListItemSize);
  FFile.ResizeFileData(size);
  for (size_t i = 0; i < FItems.size(); ++i)
    FItems[i].Encode(FFile.Data() + i * kTableListItemSize);
  FFile.WriteFile(kTableListSessionID);
}

int32_t TVLMTableListFile::FindItem(std::string_view name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    // The first match wins, so a later item with the same name is never found here.
    if (IsSameName(FItems[i].Name.str(), name)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TVLMTableListFile::IsTableExist(std::string_view name) {
  Load();
  return FindItem(name) >= 0;
}

int32_t TVLMTableListFile::CreateTable(const TVLMTableListItem& item) {
  // The name is checked before Load, so a bad name fails without reading the file.
  VLMCheckTableName(item.Name.str());
  if (IsTableExist(item.Name.str()))
    throw EVLMException(kTableListExistsCode, ErrorGTableAlreadyExists, item.Name.str());
  // IsTableExist has just loaded the list, so the item is appended to the current list.
  FItems.push_back(item);
  Save();
  return static_cast<int32_t>(FItems.size());
}

void TVLMTableListFile::DeleteTable(std::string_view name) {
  Load();
  const int32_t index = FindItem(name);
  if (index < 0) throw EVLMException(kTableListNotFoundCode, ErrorRTableNotFound, std::string(name));
  // The later items move down one place and keep their table IDs.
  FItems.erase(FItems.begin() + index);
  Save();
}

void TVLMTableListFile::RenameTable(std::string_view oldName, std::string_view newName) {
  // The name is cut to 255 characters first, so the check covers exactly what gets stored.
  const TVLMShortString stored(newName);
  VLMCheckTableName(stored.str());
  Load();
  bool found = false;
  for (TVLMTableListItem& item : FItems) {
    // Unlike DeleteTable, this renames every match rather than only the first.
    if (!IsSameName(item.Name.str(), oldName)) continue;
    item.Name = stored;
    found = true;
  }
  if (!found) throw EVLMException(kTableListNotFoundCode, ErrorRTableNotFound, std::string(oldName));
  Save();
}

void TVLMTableListFile::GetTablesList(TStringList& list) {
  Load();
  for (const TVLMTableListItem& item : FItems) list.Add(item.Name.str());
}

int32_t TVLMTableListFile::GetNextTableID() {
  Load();
  // Example: 3 items give 4.
  return CheckedAdd(CheckedNarrow<int32_t>(FItems.size()), 1);
}

TVLMTableListItem* TVLMTableListFile::GetTableItem(std::string_view name) {
  Load();
  const int32_t index = FindItem(name);
  if (index < 0) throw EVLMException(kTableListNotFoundCode, ErrorRTableNotFound, std::string(name));
  // The caller may change the item through the pointer: the next call reads the file again.
  FRead.Valid = false;
  return &FItems[static_cast<size_t>(index)];
}

bool TVLMTableListFile::GetTableItemIfExists(std::string_view name, TVLMTableListItem& item) {
  Load();
  const int32_t index = FindItem(name);
  if (index < 0) return false;
  // The item is copied, so the caller's copy does not depend on FItems after the next Load.
  item = FItems[static_cast<size_t>(index)];
  return true;
}
