/*
 * Wraps two internal files per table: the metadata file, moved whole between the file and a
 * caller's stream, and the most-updated file, whose buffer callers fill and read themselves. Every
 * method opens or creates the single internal file it owns, then reads or writes it for the given
 * session.
 */
#include "engine/disk/VLMTableFiles.h"

#include <utility>

#include "engine/core/VLMPageHeader.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/CheckedMath.h"
#include "platform/Classes.h"

TVLMTableMetadataFile::TVLMTableMetadataFile(TVLMPageManager& pageManager)
    : FFile(pageManager, VLMPageTypeIDTableMetadata) {}

int32_t TVLMTableMetadataFile::CreateFile(int32_t sessionID, int32_t tableID) {
  FFile.CreateFile(sessionID, tableID);
  return FFile.FirstPageNo();
}

void TVLMTableMetadataFile::DeleteFile(int32_t sessionID, int32_t firstPageNo) {
  FFile.DeleteFile(sessionID, firstPageNo);
}

void TVLMTableMetadataFile::EmptyFile(int32_t sessionID) {
  FFile.EmptyFile(sessionID);
}

void TVLMTableMetadataFile::ReadFile(int32_t sessionID, int32_t firstPageNo, TStream& stream) {
  // Opening without keepLoaded makes the read below fetch the data again instead of keeping an
  // earlier copy.
  FFile.OpenFile(firstPageNo, false);
  FFile.ReadFile(sessionID);
  if (FFile.Size() < 1) throw EVLMException(kMetadataReadEmptyCode, ErrorLInvalidFileSize, FFile.Size());
  // Setting the stream to the exact size drops any bytes it held beyond the file's data.
  stream.SetSize(FFile.Size());
  stream.SetPosition(0);
  stream.WriteBuffer(FFile.Data(), FFile.Size());
  stream.SetPosition(0);
}

void TVLMTableMetadataFile::WriteFile(int32_t sessionID, int32_t firstPageNo, TStream& stream) {
  FFile.OpenFile(firstPageNo, false);
  // The size check runs before any change, so an empty stream leaves the stored metadata
  // untouched.
  const int64_t streamSize = stream.GetSize();
  if (streamSize <= 0)
    throw EVLMException(kMetadataWriteEmptyCode, ErrorLInvalidFileSize, FFile.Size());
  // The write walks the stored chain itself, so no read is needed to learn it first.
  FFile.ResizeFileData(CheckedNarrow<int32_t>(streamSize));
  stream.SetPosition(0);
  stream.ReadBuffer(FFile.Data(), FFile.Size());
  stream.SetPosition(0);
  FFile.WriteFile(sessionID);
}

TVLMTableMostUpdatedFile::TVLMTableMostUpdatedFile(TVLMPageManager& pageManager,
                                                   TVLMSynchronizationPredicate resyncTest)
    : FFile(pageManager, VLMPageTypeIDTableMostUpdated, std::move(resyncTest)) {}

int32_t TVLMTableMostUpdatedFile::CreateFile(int32_t sessionID, int32_t tableID) {
  FFile.CreateFile(sessionID, tableID);
  return FFile.FirstPageNo();
}
