// TVLMDatabase: backup and restore of the database file (the format: VLMBackup.h).
#include "engine/access/VLMBackup.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/core/VLMStreamFraming.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/BackgroundClose.h"
#include "platform/CheckedMath.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/Writeback.h"
#include "platform/db/DBError.h"

namespace {

// The framing's codes for a cut or damaged data part (VLMStreamFraming.h).
constexpr int32_t kFramingReadEncryptedBlock = 11364;
constexpr int32_t kFramingReadFrameHeader = 11366;
constexpr int32_t kFramingReadFrameData = 11367;

constexpr uint8_t kLastCompressionAlgorithm = static_cast<uint8_t>(acaPPM);
constexpr uint8_t kLastCryptoAlgorithm = craDES_Triple_24;
constexpr uint8_t kLastCryptoMode = acmOFB;
constexpr int32_t kNameLengthSize = 4;
// Tries at a free temporary name before the last one drawn is taken as it is.
constexpr int kTemporaryNameTries = 100;

[[noreturn]] void RaiseInvalidBackup(const TComponent* Database) {
  DatabaseError(ErrorLInvalidBackupFile, Database);
}

bool HasSignature(const TVLMBackupHeader& Header) {
  return std::memcmp(Header.Signature, kVLMBackupSignature, sizeof(kVLMBackupSignature)) == 0;
}

bool KnownCrypto(const TVLMBackupHeader& Header) {
  return Header.CryptoHeader.CryptoAlgorithm <= kLastCryptoAlgorithm &&
         Header.CryptoHeader.CryptoMode <= kLastCryptoMode;
}

bool Encrypted(const TVLMBackupHeader& Header) {
  return Header.CryptoHeader.CryptoAlgorithm != craNone;
}

// The backup group's crypto settings with the file's algorithm and mode.
TVLMCryptoInfo BackupCrypto(TVLMDatabase& Database, const TVLMBackupHeader& Header) {
  TVLMCryptoInfo crypto = Database.BackupParams().CryptoParams().GetCryptoParams();
  crypto.CryptoAlgorithm = Header.CryptoHeader.CryptoAlgorithm;
  crypto.CryptoMode = Header.CryptoHeader.CryptoMode;
  return crypto;
}

// The bounds of the decrypted header (VLMBackup.h) in a file of FileSize bytes.
void CheckHeaderBounds(const TVLMBackupHeader& Header, int64_t FileSize,
                       const TComponent* Database) {
  const bool sound =
      Header.BlockSize >= 1 &&
      Header.BlockSize <= static_cast<uint32_t>(TVLMBackupParamsEditor::kMaxBlockSize) &&
      Header.CompressionAlgorithm <= kLastCompressionAlgorithm && Header.DatabaseSize >= 0 &&
      Header.TableCount >= 0 && Header.DescriptionLength >= 0 && Header.InfoLength >= 0 &&
      Header.InfoLength <= FileSize - kVLMBackupHeaderSize &&
      Header.DescriptionLength <= Header.InfoLength &&
      Header.TableCount <= (Header.InfoLength - Header.DescriptionLength) / kNameLengthSize;
  if (!sound) RaiseInvalidBackup(Database);
}

// Reads the clear header at position 0: a file shorter than the header, a wrong signature or an
// unknown cipher is no backup.
void ReadClearHeader(TStream& Stream, TVLMBackupHeader& Header, const TComponent* Database) {
  if (Stream.GetSize() < kVLMBackupHeaderSize) RaiseInvalidBackup(Database);
  Stream.SetPosition(0);
  LoadDataFromStream(&Header, kVLMBackupHeaderSize, Stream, kVLMCodeLoadBackupHeader);
  if (!HasSignature(Header) || !KnownCrypto(Header)) RaiseInvalidBackup(Database);
}

// ReadClearHeader, then the key check; when the key opens the header it is decrypted and its
// bounds are checked. Answers whether the key opened it.
bool OpenHeader(TVLMDatabase& Database, TStream& Stream, TVLMBackupHeader& Header,
                TVLMCryptoInfo& Crypto) {
  ReadClearHeader(Stream, Header, &Database);
  Crypto = BackupCrypto(Database, Header);
  if (!VLMIsKeyValid(Header.CryptoHeader, Crypto)) return false;
  if (Encrypted(Header)) VLMDecryptBuffer(Crypto, &Header.BackupTime, kVLMBackupSecretSize);
  CheckHeaderBounds(Header, Stream.GetSize(), &Database);
  return true;
}

// Opens the database file with no other handle allowed on it; one held elsewhere (a connected
// component, another process) is the database error of an open database.
std::unique_ptr<TFile> OpenExclusively(TFileSystem& Files, const std::string& FileName,
                                       const TComponent* Database) {
  try {
    return Files.Open(FileName, true, TFileShare::Exclusive);
  } catch (const EFileOpenError& e) {
    if (e.ErrorCode == kSharingViolationError) DatabaseError(ErrorADatabaseOpen, Database);
    throw;
  }
}

// Creates a new file beside Base ("<Base>.<random>.tmp", a name not taken yet), held
// exclusively; Name receives its name.
std::unique_ptr<TFile> CreateBeside(TFileSystem& Files, const std::string& Base,
                                    std::string& Name) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    Name = GetTemporaryName(Base + ".") + ".tmp";
    if (!Files.Exists(Name)) break;
  }
  return Files.Create(Name, TFileShare::Exclusive);
}

// A handle on the file a rename is about to replace (null when there is none or it cannot be
// opened): once the name is gone, closing it frees the file's blocks, which the caller can leave
// to CloseInBackground instead of waiting for it inside the rename. It takes part in no share
// check, so it refuses nobody.
std::unique_ptr<TFile> HoldReplaced(TFileSystem& Files, const std::string& Name) {
  if (!Files.Exists(Name)) return nullptr;
  try {
    return Files.Open(Name, true, TFileShare::None);
  } catch (const EFileOpenError&) {
    return nullptr;  // not readable, or not a file: the rename frees it, or refuses, as it would
  }
}

// Closes and deletes a temporary file (quietly: the error that led here is the one to report).
void Discard(TFile& File, TFileSystem& Files, const std::string& Name) noexcept {
  try {
    File.Close();
  } catch (...) {
    // Closing is best effort here.
  }
  Files.Delete(Name);
}

[[noreturn]] void RaiseRenameFailed(const std::string& From, const std::string& To) {
  const int error = GetLastOSError();
  throw EOSError("rename failed for '" + From + "' to '" + To + "': " + SysErrorMessage(error),
                 error);
}

// The restored file behind a limit: a write that would pass Limit bytes moves nothing (the
// framing then raises its write error), so a data part that gives more than the header's
// DatabaseSize stops at the first block beyond it.
class TBoundedStream : public TVLMStream {
 public:
  TBoundedStream(TVLMStream& Target, int64_t Limit) : FTarget(Target), FLimit(Limit) {}

  int32_t Read(void* Buffer, int32_t Count) override { return FTarget.Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (Count > 0 && FTarget.GetPosition() > FLimit - Count) {
      FOverflow = true;
      return 0;
    }
    return FTarget.Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return FTarget.Seek(Offset, Origin);
  }
  using TStream::Seek;
  void SetSize(int64_t NewSize) override { FTarget.SetSize(NewSize); }
  int64_t GetSize() override { return FTarget.GetSize(); }

  bool Overflow() const { return FOverflow; }

 private:
  TVLMStream& FTarget;
  int64_t FLimit;
  bool FOverflow = false;
};

bool IsDamagedDataCode(int32_t Code) {
  return Code == kFramingReadEncryptedBlock || Code == kFramingReadFrameHeader ||
         Code == kFramingReadFrameData;
}

}  // namespace

// ---- Backup ---------------------------------------------------------------------------------

void TVLMDatabase::Backup(const std::string& BackupFileName) {
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  CheckInactive();
  const TVLMCryptoInfo crypto = FBackupParams->CryptoParams().GetCryptoParams();
  const std::string& description = FBackupParams->Description();
  TStringList tables;
  GetTablesList(&tables);

  TVLMBackupHeader header{};
  std::memcpy(header.Signature, kVLMBackupSignature, sizeof(kVLMBackupSignature));
  const int32_t blockSize = FBackupParams->BlockSize();
  header.BlockSize = static_cast<uint32_t>(blockSize);
  const TVLMCompressionAlgorithm algorithm =
      ToVLMCompressionAlgorithm(FBackupParams->CompressionAlgorithm());
  header.CompressionAlgorithm = static_cast<uint8_t>(algorithm);
  header.CompressionMode = FBackupParams->CompressionMode();
  VLMCreateCryptoHeader(crypto, header.CryptoHeader);
  header.TableCount = tables.Count();

  // The info block: the description, then each name with its length.
  TVLMMemoryStream info;
  header.DescriptionLength = CheckedNarrow<int32_t>(description.size());
  if (header.DescriptionLength > 0)
    SaveDataToStream(description.data(), header.DescriptionLength, info,
                     kVLMCodeBackupDescription);
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const std::string& name = tables[i];
    const uint32_t length = CheckedNarrow<uint32_t>(name.size());
    SaveDataToStream(&length, kNameLengthSize, info, kVLMCodeBackupNameLength);
    if (length > 0)
      SaveDataToStream(name.data(), static_cast<int32_t>(length), info, kVLMCodeBackupName);
  }
  header.InfoLength = info.Size();

  TFileSystem& files = PosixFileSystem();
  TVLMFileStream source(OpenExclusively(files, FDatabaseFileName, this), fmOpenRead);
  // A backup named as the database would be renamed over it: the file is in use by the backup.
  if (files.Exists(BackupFileName) && files.SameFile(BackupFileName, FDatabaseFileName))
    DatabaseError(ErrorADatabaseOpen, this);
  header.BackupTime = Now();
  header.DatabaseSize = source.GetSize();
  if (crypto.CryptoAlgorithm != craNone) {
    VLMEncryptBuffer(crypto, &header.BackupTime, kVLMBackupSecretSize);
    VLMEncryptBuffer(crypto, info.Memory(), info.Size());
  }

  std::string tempName;
  TVLMFileStream dest(CreateBeside(files, BackupFileName, tempName));
  // The device writes the backup while it is being made: the Sync at the end then waits only
  // for the last steps, not for the whole file.
  TEarlyWriteback writeback(dest.File());
  bool aborted = false;
  try {
    dest.File().WriteAt(0, &header, kVLMBackupHeaderSize);
    if (info.Size() > 0) dest.File().WriteAt(kVLMBackupHeaderSize, info.Memory(), info.Size());
    dest.Seek(0, soEnd);
    CompressAndEncryptStream(
        crypto, algorithm, header.CompressionMode, blockSize, source, dest,
        [this, &aborted, &dest, &writeback](TVLMStream* Sender, double PercentDone, bool& Abort) {
          writeback.Written(dest.GetPosition());
          DoOnBackupProgress(Sender, PercentDone, Abort);
          if (Abort) aborted = true;
        });
    if (!aborted) {
      dest.File().Sync();
      dest.File().Close();
      std::unique_ptr<TFile> replaced = HoldReplaced(files, BackupFileName);
      if (!files.Rename(tempName, BackupFileName)) RaiseRenameFailed(tempName, BackupFileName);
      CloseInBackground(std::move(replaced));
    }
  } catch (...) {
    Discard(dest.File(), files, tempName);
    throw;
  }
  if (aborted) {
    Discard(dest.File(), files, tempName);
    DatabaseError(ErrorLOperationAborted, this);
  }
}

// ---- Restore --------------------------------------------------------------------------------

void TVLMDatabase::Restore(const std::string& BackupFileName) {
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  CheckInactive();
  TFileSystem& files = PosixFileSystem();
  if (!files.Exists(BackupFileName)) DatabaseError(ErrorLBackupFileDoesNotExists, this);
  TVLMFileStream backup(files.Open(BackupFileName, true, TFileShare::Shared),
                        fmOpenRead | fmShareDenyWrite);
  TVLMBackupHeader header{};
  TVLMCryptoInfo crypto;
  if (!OpenHeader(*this, backup, header, crypto))
    DatabaseError(ErrorLBackupFileInvalidCryptoParams, this);
  {
    // The info block is not used here, but a damaged one is a damaged backup.
    TVLMBackupHeader checked{};
    std::string description;
    TStringList names;
    LoadBackupHeader(backup, checked, description, &names);
  }
  const auto algorithm = static_cast<TVLMCompressionAlgorithm>(header.CompressionAlgorithm);
  const int64_t dataOffset = int64_t{kVLMBackupHeaderSize} + header.InfoLength;
  const int64_t dataSize = backup.GetSize() - dataOffset;
  // Unframed data part: its length is the database's.
  if (algorithm == acaNone && dataSize != header.DatabaseSize) RaiseInvalidBackup(this);

  // Nobody else may hold the database file from here to the rename.
  std::unique_ptr<TFile> held;
  if (files.Exists(FDatabaseFileName))
    held = OpenExclusively(files, FDatabaseFileName, this);

  std::string tempName;
  TVLMFileStream restored(CreateBeside(files, FDatabaseFileName, tempName));
  TBoundedStream bounded(restored, header.DatabaseSize);
  TEarlyWriteback writeback(restored.File());  // as the backup's
  bool aborted = false;
  try {
    backup.SetPosition(dataOffset);
    DecompressAndDecryptStream(crypto, algorithm, header.CompressionMode,
                               static_cast<int32_t>(header.BlockSize), backup, bounded,
                               [this, &aborted, &restored, &writeback](
                                   TVLMStream* Sender, double PercentDone, bool& Abort) {
                                 writeback.Written(restored.GetPosition());
                                 DoOnRestoreProgress(Sender, PercentDone, Abort);
                                 if (Abort) aborted = true;
                               });
  } catch (const EVLMException& e) {
    Discard(restored.File(), files, tempName);
    if (bounded.Overflow() || IsDamagedDataCode(e.NativeError)) RaiseInvalidBackup(this);
    throw;
  } catch (...) {
    Discard(restored.File(), files, tempName);
    throw;
  }
  if (aborted) {
    Discard(restored.File(), files, tempName);
    DatabaseError(ErrorLOperationAborted, this);
  }
  if (restored.GetSize() != header.DatabaseSize) {
    Discard(restored.File(), files, tempName);
    RaiseInvalidBackup(this);
  }
  try {
    restored.File().Sync();
    // A rollback journal left by the old file would be played onto the restored one.
    const std::string journal = VLMJournalName(FDatabaseFileName);
    if (files.Exists(journal) && !files.Delete(journal))
      RaiseLastOSError("delete", journal);
    if (!files.Rename(tempName, FDatabaseFileName)) RaiseRenameFailed(tempName, FDatabaseFileName);
  } catch (...) {
    Discard(restored.File(), files, tempName);
    throw;
  }
  // The replaced file has no name any more: closing its last handle frees its blocks, which
  // for a large file takes longer than the restore's own work. The restored file is durable
  // and in place, so that can happen after the return.
  if (held) CloseInBackground(std::move(held));
}

// ---- Reading a backup's header --------------------------------------------------------------

TVLMBackupInfo TVLMDatabase::GetBackupInfo(const std::string& BackupFileName,
                                           TStringList* TablesList) {
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  TFileSystem& files = PosixFileSystem();
  if (!files.Exists(BackupFileName)) DatabaseError(ErrorLBackupFileDoesNotExists, this);
  TVLMFileStream backup(files.Open(BackupFileName, true, TFileShare::None), fmOpenRead);
  TVLMBackupHeader header{};
  TVLMCryptoInfo crypto;
  const bool opened = OpenHeader(*this, backup, header, crypto);
  TVLMBackupInfo info;
  info.Encrypted = Encrypted(header);
  info.PasswordFlag = header.CryptoHeader.PasswordFlag != 0;
  if (!opened) return info;
  LoadBackupHeader(backup, header, info.Description, TablesList);
  info.TableCount = header.TableCount;
  info.BackupTime = header.BackupTime;
  info.DatabaseSize = header.DatabaseSize;
  return info;
}

void TVLMDatabase::LoadBackupHeader(TStream& Stream, TVLMBackupHeader& Header,
                                    std::string& Description, TStringList* TablesList) {
  Description.clear();
  TVLMBackupHeader header{};
  ReadClearHeader(Stream, header, this);
  const TVLMCryptoInfo crypto = BackupCrypto(*this, header);
  if (Encrypted(header)) VLMDecryptBuffer(crypto, &header.BackupTime, kVLMBackupSecretSize);
  CheckHeaderBounds(header, Stream.GetSize(), this);
  if (header.InfoLength < 1) {
    Header = header;
    return;
  }

  TVLMMemoryStream info;
  info.SetSize(header.InfoLength);
  LoadDataFromStream(info.Memory(), header.InfoLength, Stream, kVLMCodeLoadBackupHeader);
  if (Encrypted(header)) VLMDecryptBuffer(crypto, info.Memory(), info.Size());
  info.SetPosition(0);
  std::string description(static_cast<size_t>(header.DescriptionLength), '\0');
  if (header.DescriptionLength > 0)
    LoadDataFromStream(description.data(), header.DescriptionLength, info,
                       kVLMCodeLoadBackupDescription);
  std::vector<std::string> names;
  if (TablesList != nullptr) {
    for (int32_t i = 0; i < header.TableCount; ++i) {
      uint32_t length = 0;
      if (info.Size() - info.Position() < kNameLengthSize) RaiseInvalidBackup(this);
      LoadDataFromStream(&length, kNameLengthSize, info, kVLMCodeLoadBackupNameLength);
      if (length > static_cast<uint32_t>(info.Size() - info.Position())) RaiseInvalidBackup(this);
      std::string name(length, '\0');
      if (length > 0)
        LoadDataFromStream(name.data(), static_cast<int32_t>(length), info,
                           kVLMCodeLoadBackupName);
      names.push_back(std::move(name));
    }
    TablesList->Clear();
    for (std::string& name : names) TablesList->Add(std::move(name));
  }
  Header = header;
  Description = std::move(description);
}

bool TVLMDatabase::IsVellumarkBackupFile(const std::string& BackupFileName) {
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  TFileSystem& files = PosixFileSystem();
  try {
    if (!files.Exists(BackupFileName) || files.IsDirectory(BackupFileName)) return false;
    std::unique_ptr<TFile> file = files.Open(BackupFileName, true, TFileShare::None);
    if (file->Size() < kVLMBackupHeaderSize) return false;
    char signature[sizeof(kVLMBackupSignature)];
    file->ReadAt(0, signature, sizeof(signature));
    return std::memcmp(signature, kVLMBackupSignature, sizeof(signature)) == 0;
  } catch (const EOSError&) {
    return false;
  } catch (const EFOpenError&) {
    return false;
  }
}

bool TVLMDatabase::IsVellumarkBackupFileCryptoParamsValid(const std::string& BackupFileName) {
  if (!IsVellumarkBackupFile(BackupFileName)) return false;
  TVLMFileStream backup(PosixFileSystem().Open(BackupFileName, true, TFileShare::None),
                        fmOpenRead);
  TVLMBackupHeader header{};
  LoadDataFromStream(&header, kVLMBackupHeaderSize, backup, kVLMCodeLoadBackupHeader);
  if (!KnownCrypto(header)) return false;
  return VLMIsKeyValid(header.CryptoHeader, BackupCrypto(*this, header));
}

void TVLMDatabase::DoOnBackupProgress(TVLMStream* /*Sender*/, double PercentDone, bool& Abort) {
  DoOnProgress(PercentDone, dbopBackup, Abort);
}

void TVLMDatabase::DoOnRestoreProgress(TVLMStream* /*Sender*/, double PercentDone, bool& Abort) {
  DoOnProgress(PercentDone, dbopRestore, Abort);
}
