// TVLMTableListFile: the database's list of its tables, one fixed-size item per table, kept in an
// internal file (VLMInternalDBFile.h) of page type 7 with owner -4 and no synchronisation
// callback. The file's data is N items of 544 bytes back to back and nothing else (an empty file:
// no tables); item order is creation order, and deleting an item closes the gap.
//
// Table list item TVLMTableListItem, 544 bytes, little-endian:
//
//   offset | size | field              | meaning
//   -------+------+--------------------+-----------------------------------------------------
//    0     | 256  | name               | byte 0 the length (0-255), then the characters
//          |      |                    | (Windows-1252); bytes after the name written as zero
//   256    | 4    | table ID           | int32; also the owner ID of the table's pages and files
//   260    | 4    | metadata file      | int32, first page of the table's metadata file
//   264    | 4    | most-updated file  | int32, first page of the table's most-updated file
//   268    | 4    | PFS-map file       | int32, first page of the table's page-map directory
//   272    | 4    | table-locks file   | int32, first page of the table's lock file
//   276    | 268  | reserved           | written as zero, never read
//
// Every operation reads the list from the file first (session -2) and writes it back for
// session -2 when it changes it, so two sessions or processes see it as the page cache holds it.
// The read is skipped while the items in memory are those of the last read and the file's change
// counter and the page cache's change stamp are what they were just before it: no process has
// committed since and no page of this process has changed, been applied or cancelled, so the
// read would give the same items (Save, CreateFile, OpenFile and a GetTableItem, whose caller
// may change the item, forget that read). Callers hold the database's table-list lock byte
// around every read-modify-write and around lookups that must agree with it.
//
// Names. Lookups compare names without regard to case through the engine's fixed Windows-1252
// upper-case table (IsSameName, never the process locale); the first match in file order wins;
// names are otherwise exact (no trimming). A name is stored with at most 255 characters. A name
// holding a byte that is no character of Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) is refused
// by CreateTable and RenameTable; VLMAnsiTableName turns a UTF-16 name into the 8-bit form and
// refuses a character that the code page cannot hold, instead of storing a mangled name.
//
// Table IDs: GetNextTableID is the number of items + 1; IDs are not renumbered when a table is
// deleted, so an ID can recur (tables 1, 2, 3; delete the first; the next table gets 3 too).
// Nothing in the list depends on IDs being unique.
//
// Failures (EVLMException), besides those of the internal file:
//   40002 "Invalid structure of TableListFile. File size = %d, record size = %d"  the file's size
//         is not a multiple of 544
//   40003 "Table '%s' is not found"                  DeleteTable, RenameTable, GetTableItem
//   30394 "Cannot create table. Table '%s' already exists"   CreateTable of a listed name
//   kTableNameCharacterCode (40004) ErrorLTableNameCharacter  a name the code page cannot hold
//   EIntOverflow                                     the list would pass 2^31 - 1 bytes
// A failure leaves the list as last saved (the page changes of session -2 are the caller's to
// apply or cancel).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VLMShortString.h"
#include "engine/disk/VLMInternalDBFile.h"

class TStringList;

inline constexpr int32_t kTableListItemSize = 544;
inline constexpr int32_t kTableListItemNameOffset = 0;
inline constexpr int32_t kTableListItemNameSize = 256;
inline constexpr int32_t kTableListItemTableIDOffset = 256;
inline constexpr int32_t kTableListItemMetadataOffset = 260;
inline constexpr int32_t kTableListItemMostUpdatedOffset = 264;
inline constexpr int32_t kTableListItemPFSMapOffset = 268;
inline constexpr int32_t kTableListItemTableLocksOffset = 272;
inline constexpr int32_t kTableListItemReservedOffset = 276;

inline constexpr int32_t kTableListSessionID = -2;
inline constexpr int32_t kTableListOwnerID = -4;

inline constexpr int32_t kTableListStructureCode = 40002;
inline constexpr int32_t kTableListNotFoundCode = 40003;
inline constexpr int32_t kTableListExistsCode = 30394;
inline constexpr int32_t kTableNameCharacterCode = 40004;

inline constexpr char ErrorLTableNameCharacter[] =
    "Invalid table name '%s': the character %s at position %d is not in the code page "
    "Windows-1252";

struct TVLMTableListItem {
  TVLMShortString Name;
  int32_t TableID = 0;
  int32_t MetadataFirstPageNo = -1;
  int32_t MostUpdatedFirstPageNo = -1;
  int32_t PFSMapFirstPageNo = -1;
  int32_t TableLocksFirstPageNo = -1;

  // Writes the 544 bytes of the item. Requires: `bytes` holds 544 bytes.
  void Encode(uint8_t* bytes) const;
  // Reads an item from 544 bytes (every length byte is a valid name length).
  static TVLMTableListItem Decode(const uint8_t* bytes);
};

// Raises 40004 when `name` holds a byte that is no character of Windows-1252.
void VLMCheckTableName(std::string_view name);
// The Windows-1252 form of a UTF-16 table name; 40004 for a character that the code page cannot
// hold (a surrogate pair counts as one character).
std::string VLMAnsiTableName(std::u16string_view name);

class TVLMTableListFile {
 public:
  // The page cache is not owned and outlives the list.
  explicit TVLMTableListFile(TVLMPageManager& pageManager);

  // Creates the list's internal file for session -2 (owner -4) and returns its first page, which
  // the database records in the system directory.
  int32_t CreateFile();
  // Opens the list at its first page (not KeepLoaded).
  void OpenFile(int32_t firstPageNo);
  // Reads the whole file for session -2 into the item array (40002 when its size is not a
  // multiple of 544); nothing when nothing can have changed since the last read (above).
  void Load();
  // Writes the item array back for session -2 (no items: the file is emptied).
  void Save();

  bool IsTableExist(std::string_view name);
  // Appends the item (30394 when its name is listed already, 40004 for its name's characters)
  // and returns the new number of items, which with the ID rule is the ID GetNextTableID gave.
  int32_t CreateTable(const TVLMTableListItem& item);
  // Removes the first item of that name, keeping the others in order (40003 when none).
  void DeleteTable(std::string_view name);
  // Every item of oldName gets newName, cut to 255 characters (40003 when none; 40004 for the
  // new name's characters). Whether newName is taken already is the caller's test.
  void RenameTable(std::string_view oldName, std::string_view newName);
  // Appends every table name in file order to the list (not cleared first).
  void GetTablesList(TStringList& list);
  int32_t GetNextTableID();
  // The in-memory item of that name (40003 when none); valid until the next call on the list.
  TVLMTableListItem* GetTableItem(std::string_view name);
  // Copies the item of that name into `item`; false when there is none.
  bool GetTableItemIfExists(std::string_view name, TVLMTableListItem& item);

  // The items as last loaded.
  const std::vector<TVLMTableListItem>& Items() const { return FItems; }
  const TVLMInternalDBFile& File() const { return FFile; }

 private:
  // The index of the first item of that name, or -1.
  int32_t FindItem(std::string_view name) const;

  TVLMInternalDBFile FFile;
  std::vector<TVLMTableListItem> FItems;
  // The look at the file taken just before the last read that FItems still holds.
  struct TReadLook {
    bool Valid = false;
    uint32_t State = 0;
    uint64_t Stamp = 0;
  };
  TReadLook FRead;
};
