/*
 * Reads, writes and looks up the system directory, the internal file at page 3 whose data is a
 * packed array of 5-byte entries. Each entry pairs a file type with that file's first page.
 * Entries live in memory in FEntries: LoadDirectory fills them from the file, CreateFile appends
 * to them, and SaveDirectory writes them back as the file's whole data. All file work runs as the
 * directory's own session.
 */
#include "engine/disk/VLMSystemDirectory.h"

#include "engine/core/VLMPageHeader.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/ByteOrder.h"
#include "platform/CheckedMath.h"

std::vector<TVLMSystemDirectoryEntry> VLMDecodeSystemDirectory(const uint8_t* data, int64_t count) {
  std::vector<TVLMSystemDirectoryEntry> entries(static_cast<size_t>(count));
  for (size_t i = 0; i < entries.size(); ++i) {
    // Entry i starts at byte 5·i: entry 1's type is byte 5 and its page number is bytes 6..9,
    // little-endian.
    const uint8_t* entry = data + i * kSystemDirectoryEntrySize;
    entries[i].FileType = entry[kSystemDirectoryEntryTypeOffset];
    entries[i].FirstPageNo = LoadLE32(entry + kSystemDirectoryEntryPageOffset);
  }
  return entries;
}

TVLMSystemDirectory::TVLMSystemDirectory(TVLMPageManager& pageManager)
    : FFile(pageManager, PageTypeIDFileSystemDirectory) {}

void TVLMSystemDirectory::CreateDirectory() {
  FFile.CreateFile(kSystemDirectorySessionID, kSystemDirectoryOwnerID);
  // Other code finds the directory at the fixed page 3, so a directory created anywhere else is
  // refused.
  if (FFile.FirstPageNo() != kSystemDirectoryPageNo)
    throw EVLMException(kSystemDirectoryPageCode, ErrorGSystemDirInvalidFirstPageNo,
                        FFile.FirstPageNo(), kSystemDirectoryPageNo);
  FEntries.clear();
}

void TVLMSystemDirectory::LoadDirectory() {
  FFile.OpenFile(kSystemDirectoryPageNo, true);
  FFile.ReadFile(kSystemDirectorySessionID);
  // Integer division drops a partial trailing entry: a 12-byte file gives 2 entries and its last 2
  // bytes are ignored.
  const int32_t count = FFile.Size() / kSystemDirectoryEntrySize;
  if (count < kSystemDirectoryMinEntryCount)
    throw EVLMException(kSystemDirectoryCountCode, ErrorLInvalidSystemDirectoryFilesCount, count,
                        kSystemDirectoryPageNo);
  FEntries = VLMDecodeSystemDirectory(FFile.Data(), count);
}

void TVLMSystemDirectory::SaveDirectory() {
  // The checked helpers stop an entry count whose byte size would not fit in int32, so the buffer
  // is never resized to a wrapped size.
  const int32_t size = CheckedMul(CheckedNarrow<int32_t>(FEntries.size()), kSystemDirectoryEntrySize);
  // The data is resized to exactly the entries' bytes, so entries removed in memory do not linger
  // in the file.
  FFile.ResizeFileData(size);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    uint8_t* entry = FFile.Data() + i * kSystemDirectoryEntrySize;
    entry[kSystemDirectoryEntryTypeOffset] = FEntries[i].FileType;
    StoreLE32(entry + kSystemDirectoryEntryPageOffset, FEntries[i].FirstPageNo);
  }
  FFile.WriteFile(kSystemDirectorySessionID);
}

void TVLMSystemDirectory::CreateFile(TVLMDBFileType fileType, int32_t firstPageNo) {
  // Nothing checks for duplicates; a second entry of the same type is stored, but
  // GetFileFirstPageNo only ever returns the earlier one.
  FEntries.push_back(TVLMSystemDirectoryEntry{fileType, static_cast<uint32_t>(firstPageNo)});
}

int32_t TVLMSystemDirectory::GetFileFirstPageNo(TVLMDBFileType fileType) const {
  for (const TVLMSystemDirectoryEntry& entry : FEntries) {
    if (entry.FileType == fileType) return static_cast<int32_t>(entry.FirstPageNo);
  }
  return -1;
}
