// TVLMDatabase: compacting, repairing, copying and changing the settings of a database file by
// building a new file table by table (InternalRepairDatabase) and putting it in place in one
// rename.
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMErrorText.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMBulkCopy.h"
#include "engine/core/VLMIndexManager.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/core/VLMRecordManager.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMTableData.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/disk/VLMLeakedPages.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/BackgroundClose.h"
#include "platform/ByteOrder.h"
#include "platform/Collation.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/SysUtils.h"
#include "platform/db/DBError.h"

namespace {
namespace rebuild {

constexpr char kLineBreak[] = "\r\n";
// Tries at a free name beside a file before the last one drawn is taken as it is.
constexpr int kNameTries = 100;

bool IsBuiltIn(const std::string& DatabaseName) {
  return AnsiSameText(DatabaseName, "MEMORY") || AnsiSameText(DatabaseName, "TEMP");
}

// "<Base>.<random><Suffix>", a name that no file has yet.
std::string NameBeside(TFileSystem& Files, const std::string& Base, const std::string& Suffix) {
  std::string name;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    name = GetTemporaryName(Base + ".") + Suffix;
    if (!Files.Exists(name)) break;
  }
  return name;
}

// Deletes a file the rebuild made, and the side files the engine may have left beside it (its
// journal, its allocation mark), quietly: the failure that led here is the one to report.
void DeleteMade(TFileSystem& Files, const std::string& Name) noexcept {
  try {
    for (const std::string& file : {Name, VLMJournalName(Name), VLMAllocationMarkName(Name)})
      if (Files.Exists(file)) Files.Delete(file);
  } catch (...) {
    // best effort
  }
}

[[noreturn]] void RaiseFileOperationFailed(const char* Operation, const std::string& From,
                                           const std::string& To) {
  const int error = GetLastOSError();
  throw EOSError(std::string(Operation) + " failed for '" + From + "' to '" + To +
                     "': " + SysErrorMessage(error),
                 error);
}

// Probes that nobody else holds FileName: an exclusive open refused by another handle (another
// component, another process) is the database error of an open database. A file that cannot be
// opened for another reason is left to the engine's open, which reports it.
void CheckNotHeldElsewhere(TFileSystem& Files, const std::string& FileName,
                           const TComponent* Database) {
  try {
    Files.Open(FileName, true, TFileShare::Exclusive)->Close();
  } catch (const EFileOpenError& e) {
    if (e.ErrorCode == kSharingViolationError) DatabaseError(ErrorADatabaseOpen, Database);
  }
}

// Writes the file's bytes through to the disk before it is renamed into place.
void SyncFile(TFileSystem& Files, const std::string& FileName) {
  std::unique_ptr<TFile> file = Files.Open(FileName, false, TFileShare::None);
  file->Sync();
  file->Close();
}

// A handle on the file the final rename is about to replace (null when there is none or it
// cannot be opened): once its last name is gone, closing it frees the file's blocks, which is
// left to CloseInBackground instead of being waited for inside the rename (or the delete of a
// repair's backup name). It takes part in no share check.
std::unique_ptr<TFile> HoldReplaced(TFileSystem& Files, const std::string& Name) {
  if (!Files.Exists(Name)) return nullptr;
  try {
    return Files.Open(Name, true, TFileShare::None);
  } catch (const EFileOpenError&) {
    return nullptr;  // the rename frees it, or refuses, as it would
  }
}

// The original kept under Backup while the new file is renamed over it: a second name of the
// same file where the file system allows it, else a copy.
bool KeepAside(const std::string& Original, const std::string& Backup) {
  std::error_code error;
  std::filesystem::create_hard_link(Original, Backup, error);
  if (!error) return true;
  return std::filesystem::copy_file(Original, Backup, error) && !error;
}

// ---- The record copy of a compact, a copy and a change of settings ----------------------------
//
// The new table gets the definitions of the old one as the engine holds them (fields, indexes,
// constraints; foreign keys and the actions of keys on it are added once every table exists),
// so that a record's field bytes are the same in both: each record is moved as it is, and each
// BLOB value by its bytes into a block of the new file. The table's auto-increment counters
// are carried over as they stand, so that a value once handed out is not handed out again.
// Progress goes to the table component as the dataset copy reports it (0, each whole percent,
// 100; operation tbopRepair), and an abort there fails the table.

constexpr int32_t kBlobChunk = 64 * 1024;

// A cursor of the rebuild on table Name of Session, opened exclusively, with a record buffer
// of its own; both closed and freed however the copy ends.
class TCopyCursor {
 public:
  TCopyCursor(TVLMLocalSession* Session, const std::string& Name) {
    TVLMCursorOpenParams params;
    params.Session = Session;
    params.TableName = Name;
    params.Exclusive = true;
    Cursor.SetOpenParams(std::move(params));
  }
  ~TCopyCursor() {
    try {
      Cursor.ClearBLOBStreams(false);
    } catch (...) {
    }
    Cursor.FCurrentRecordBuffer = nullptr;
    try {
      Cursor.CloseTable();
    } catch (...) {
    }
    Cursor.FreeRecordBuffer(Buffer);
  }
  TCopyCursor(const TCopyCursor&) = delete;
  TCopyCursor& operator=(const TCopyCursor&) = delete;

  void Open() {
    Cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Cursor.InternalInitFieldDefs();
    Buffer = Cursor.AllocateRecordBuffer();
    Cursor.FCurrentRecordBuffer = Buffer;
    Cursor.FOldRecordBuffer = nullptr;
  }
  // Closes the table, reporting a failure (the rows are committed by then).
  void Close() {
    Cursor.FCurrentRecordBuffer = nullptr;
    Cursor.CloseTable();
  }

  TVLMLocalCursor Cursor;
  uint8_t* Buffer = nullptr;
};

// Creates table Name in Target with the definitions of the open Source.
void CreateCopyOf(TVLMLocalCursor& Source, TVLMLocalSession* Target, const std::string& Name) {
  TVLMFieldDefs fields;
  fields.Assign(*Source.FFieldDefs);
  TVLMIndexDefs indexes;
  if (const TVLMIndexDefs* own = Source.GetIndexDefs()) indexes.Assign(*own);
  // The indexes are built anew in the new file; a temporary index is a cursor's own.
  for (int32_t i = indexes.GetCount() - 1; i >= 0; --i) {
    if (indexes.GetDef(i)->Temporary)
      indexes.Delete(i);
    else
      indexes.GetDef(i)->RootPageNo = -1;
  }
  TVLMConstraintDefs constraints;
  if (Source.FConstraintDefs) constraints.Assign(*Source.FConstraintDefs);
  for (int32_t i = constraints.GetCount() - 1; i >= 0; --i) {
    const TVLMConstraintType type = constraints.GetDef(i)->GetConstraintType();
    if (type == ctFK || type == ctFKAction) constraints.Delete(i);
  }
  TVLMLocalCursor maker;
  TVLMCursorOpenParams params;
  params.Session = Target;
  params.TableName = Name;
  params.Exclusive = true;
  maker.SetOpenParams(std::move(params));
  maker.CreateTable(&fields, &indexes, &constraints);
}

// The stored counter of auto-increment field FieldNo of the open Cursor's table: the value its
// sequence stands at, which the table's next row goes on from (the session's last value, which
// LastAutoincValue answers, is only what this session drew).
int64_t CounterOf(TVLMLocalCursor& Cursor, int32_t FieldNo) {
  TVLMTableData* table = Cursor.TableData();
  TVLMBaseSequenceManager* sequences = table != nullptr ? table->SequenceManager() : nullptr;
  if (sequences == nullptr) throw EVLMException(10258, ErrorLNilPointer);
  TVLMTableDataLock lock(*table);
  TVLMSequenceDef* sequence =
      sequences->GetSequenceDef(Cursor.FFieldDefs->GetDef(FieldNo)->SequenceObjectId);
  if (sequence == nullptr) throw EVLMException(10258, ErrorLNilPointer);
  return sequence->Value;
}

// Copies the BLOB values of the source's current record into blocks of the target's record
// (whose bytes are the source's): a null value stays null, the others are written anew.
void CopyBlobs(TVLMLocalCursor& Source, TVLMLocalCursor& Target, std::vector<uint8_t>& Chunk) {
  const TVLMFieldDefs& fields = *Source.FFieldDefs;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TVLMFieldDef& field = *fields.GetDef(i);
    if (!IsBLOBFieldType(field.BaseFieldType)) continue;
    SetNullFlag(true, i, Target.FCurrentRecordBuffer);
    std::memset(Target.FCurrentRecordBuffer + field.MemoryOffset, 0,
                static_cast<size_t>(field.MemoryDataSize));
    if (CheckNullFlag(i, Source.FCurrentRecordBuffer)) continue;
    TVLMStream* from = Source.InternalCreateBlobStream(true, i, bomRead);
    TVLMStream* to = Target.InternalCreateBlobStream(false, i, bomWrite);
    if (from != nullptr && to != nullptr) {
      for (;;) {
        const int32_t read = from->Read(Chunk.data(), static_cast<int32_t>(Chunk.size()));
        if (read <= 0) break;
        to->WriteBuffer(Chunk.data(), read);
      }
    }
    Target.InternalCloseBLOB(i);
    Source.InternalCloseBLOB(i);
  }
}

// The new table is filled as a bulk copy (VLMBulkCopy.h): its secondary indexes deferred and
// built once from the copied rows, the rows posted without the constraint check where it can
// refuse nothing, in one insert run.
using vlm_bulk_copy::BuildDeferredIndexes;
using vlm_bulk_copy::CanWalkStoredRecords;
using vlm_bulk_copy::PostCheckCannotRefuse;
using vlm_bulk_copy::PostUnchecked;
using vlm_bulk_copy::THeldRecords;
using vlm_bulk_copy::TInsertRun;
using vlm_bulk_copy::TRefusal;
using vlm_bulk_copy::TSourceReadLock;

// Copies the table of Table's name from Source into Target as described above, its rows in one
// transaction of Target that it leaves open on failure (the cursors closed); Keys receives its
// foreign keys. False, with the reason in Log, when a record cannot be read or written or the
// progress aborts; the other failures raise.
bool CopyRecordsOf(TVLMTable& Table, TVLMDatabase& Source, TVLMDatabase& Target,
                        std::string& Log, TVLMForeignKeyDefs& Keys) {
  const std::string name = Table.TableName();
  const std::string prefix = Format("Error - repair table '%s' failed. ", name);
  Table.FieldDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  const TVLMForeignKeyDefs& own = Table.ForeignKeyDefs();
  for (int32_t k = 0; k < own.Count(); ++k) Keys.AddForeignKeyDef()->Assign(*own.Defs(k));

  TCopyCursor source(Source.Handle(), name);
  source.Open();
  CreateCopyOf(source.Cursor, Target.Handle(), name);
  TCopyCursor target(Target.Handle(), name);
  target.Open();
  TVLMLocalCursor& from = source.Cursor;
  TVLMLocalCursor& to = target.Cursor;
  if (to.FRecordBufferSize != from.FRecordBufferSize ||
      to.FBookmarkOffset != from.FBookmarkOffset) {
    Log += prefix + "The new table's record layout differs from the original's." + kLineBreak;
    return false;
  }
  std::vector<int32_t> counters;
  for (int32_t i = 0; i < from.FFieldDefs->GetCount(); ++i)
    if (IsAutoincFieldType(from.FFieldDefs->GetDef(i)->AdvancedFieldType)) counters.push_back(i);
  const bool hasBlobs = vlm_bulk_copy::HasBlobFields(from);

  auto report = [&](double Percent) {
    bool abort = false;
    Table.DoOnProgress(Percent, tbopRepair, abort);
    return abort;
  };
  auto aborted = [&] {
    Log += prefix + "Cannot copy data due to error: " + kLineBreak + kLineBreak +
           ErrorLOperationAborted + kLineBreak;
    return false;
  };
  if (report(0)) return aborted();

  const int64_t count = from.GetRecordCount();
  std::vector<uint8_t> chunk(hasBlobs ? kBlobChunk : 0);
  Target.StartTransaction();
  vlm_bulk_copy::DeferIndexes(to);
  const bool unchecked = !hasBlobs && Target.InTransaction() && PostCheckCannotRefuse(to);
  auto refused = [&](int64_t RecordNo, const std::string& Message) {
    Log += prefix + "Record #" + std::to_string(RecordNo + 1) +
           " was not copied due to error: " + Message + kLineBreak;
    return false;
  };
  THeldRecords held(to, hasBlobs, count);
  int64_t record = 0;
  int32_t lastPercent = 0;
  TInsertRun run(to, unchecked);
  // Posts the record in the target's buffer (its BLOB values copied first); false when the copy
  // ends there, the reason in Log.
  auto post = [&]() {
    if (hasBlobs) CopyBlobs(from, to, chunk);
    if (unchecked)
      PostUnchecked(to);
    else
      to.InternalPost(true);
    if (to.FStatusCode != kVLMStatusOK) {
      run.Pause();
      // A duplicate among the rows before would have stopped the copy there.
      const std::string message = to.FStatusMessage;
      const TRefusal earlier = BuildDeferredIndexes(to, held);
      if (earlier.RecordNo >= 0) return refused(earlier.RecordNo, earlier.Message);
      return refused(record, message);
    }
    held.Add(to);
    ++record;
    const int32_t whole =
        count > 0 ? static_cast<int32_t>(static_cast<double>(record) * 100.0 / count) : 100;
    if (whole > lastPercent && whole < 100) {
      run.Pause();
      if (report(whole)) return aborted();
      lastPercent = whole;
      run.Resume();
    }
    return true;
  };
  if (CanWalkStoredRecords(from, hasBlobs)) {
    // The stored records as they are, in the order the cursor would read them.
    struct TCopyEnded {};
    TSourceReadLock readLock(from);
    const auto size = static_cast<size_t>(from.FBookmarkOffset);
    try {
      from.TableData()->RecordManager()->ForEachRecord(
          readLock.Session, nullptr, [&](const uint8_t* Buffer, const TVLMRecordID&) {
            std::memcpy(to.FCurrentRecordBuffer, Buffer, size);
            if (!post()) throw TCopyEnded{};
          });
    } catch (const TCopyEnded&) {
      return false;
    }
  } else {
    from.InternalFirst();
    for (;;) {
      const TVLMGetRecordResult read = from.GetRecordBuffer(grmNext);
      if (read == grrError) {
        Log += prefix + "Cannot read record #" + std::to_string(record + 1) + "." + kLineBreak;
        return false;
      }
      if (read != grrOK) break;
      std::memcpy(to.FCurrentRecordBuffer, from.FCurrentRecordBuffer,
                  static_cast<size_t>(to.FBookmarkOffset));
      if (!post()) return false;
    }
  }
  run.Pause();
  const TRefusal refusal = BuildDeferredIndexes(to, held);
  if (refusal.RecordNo >= 0) return refused(refusal.RecordNo, refusal.Message);
  for (int32_t field : counters) to.SetLastAutoincValue(CounterOf(from, field), field);
  Target.Commit(false);
  target.Close();
  source.Close();
  report(100);
  return true;
}

// CopyRecordsOf, with the new file's transaction rolled back when the copy fails.
bool CopyTableByRecords(TVLMTable& Table, TVLMDatabase& Source, TVLMDatabase& Target,
                        std::string& Log, TVLMForeignKeyDefs& Keys) {
  bool copied = false;
  try {
    copied = CopyRecordsOf(Table, Source, Target, Log, Keys);
  } catch (...) {
    if (Target.Connected() && Target.InTransaction()) Target.Rollback();
    throw;
  }
  if (!copied && Target.InTransaction()) Target.Rollback();
  return copied;
}

}  // namespace rebuild
}  // namespace

// ---- The four operations ------------------------------------------------------------------------

void TVLMDatabase::CompactDatabase() {
  if (rebuild::IsBuiltIn(FDatabaseName))
    throw EVLMException(kVLMCodeCompactNotOnDisk, ErrorLOperationCanBePerformedOnlyOnDiskDatabase);
  std::string log;
  if (!InternalRepairDatabase(false, log, false, nullptr, nullptr, std::string()))
    throw EVLMException(kVLMCodeCompactDatabaseFailed, ErrorLCompactDatabaseFailed,
                        FDatabaseFileName, log);
}

bool TVLMDatabase::RepairDatabase(std::string& Log, bool Flag) {
  if (rebuild::IsBuiltIn(FDatabaseName))
    throw EVLMException(kVLMCodeRepairNotOnDisk, ErrorLOperationCanBePerformedOnlyOnDiskDatabase);
  return InternalRepairDatabase(true, Log, Flag, nullptr, nullptr, std::string());
}

bool TVLMDatabase::RepairDatabase(bool Flag) {
  std::string log;
  return RepairDatabase(log, Flag);
}

bool TVLMDatabase::CopyDatabase(std::string& Log, const std::string& NewFileName) {
  if (!FLocalDatabase) DatabaseError(ErrorLOperationIsNotSupported, this);
  if (Connected()) DatabaseError(ErrorADatabaseOpen, this);
  return InternalRepairDatabase(false, Log, false, nullptr, nullptr, NewFileName);
}

bool TVLMDatabase::CopyDatabase(const std::string& NewFileName) {
  std::string log;
  return CopyDatabase(log, NewFileName);
}

bool TVLMDatabase::ChangeDatabaseSettings(TVLMOptionsEditor* Options,
                                          TVLMCryptoParamsEditor* CryptoParams) {
  if (rebuild::IsBuiltIn(FDatabaseName))
    throw EVLMException(kVLMCodeChangeSettingsNotOnDisk,
                        ErrorFOperationCanBePerformedOnlyOnDiskDatabase);
  // Copies first: the groups given may be this component's own, which opening the file sets.
  std::unique_ptr<TVLMOptionsEditor> options;
  if (Options != nullptr) {
    options = std::make_unique<TVLMOptionsEditor>();
    options->Assign(*Options);
  }
  std::unique_ptr<TVLMCryptoParamsEditor> crypto;
  if (CryptoParams != nullptr) {
    crypto = std::make_unique<TVLMCryptoParamsEditor>();
    crypto->Assign(*CryptoParams);
  }
  std::string log;
  if (!InternalRepairDatabase(false, log, false, options.get(), crypto.get(), std::string()))
    return false;
  if (options != nullptr) FOptions->Assign(*options);
  if (crypto != nullptr) FCryptoParams->Assign(*crypto);
  return true;
}

// ---- The routine --------------------------------------------------------------------------------

bool TVLMDatabase::InternalRepairDatabase(bool Repair, std::string& Log, bool Flag,
                                          TVLMOptionsEditor* Options,
                                          TVLMCryptoParamsEditor* CryptoParams,
                                          const std::string& NewFileName) {
  // 1. The operation: the later rule wins.
  Log.clear();
  TVLMDatabaseOperation operation = Repair ? dbopRepair : dbopCompact;
  if (Options != nullptr || CryptoParams != nullptr) operation = dbopChangeDatabaseSettings;
  if (!NewFileName.empty()) operation = dbopCopy;
  const bool repair = operation == dbopRepair;
  const bool copy = operation == dbopCopy;
  const bool byCursor = repair && Flag;

  // 2, 3. Closed, exclusive unless copying, and no other handle on the file.
  CheckNames();
  CheckInactive();
  if (!copy && !FExclusive)
    throw EVLMException(kVLMCodeRebuildNotExclusive, ErrorLDatabaseIsNotInExclusiveMode,
                        FDatabaseName);
  TFileSystem& files = PosixFileSystem();
  if (FExclusive && FLocalDatabase && !rebuild::IsBuiltIn(FDatabaseName))
    rebuild::CheckNotHeldElsewhere(files, FDatabaseFileName, this);
  // A copy replaces its target: not this database's own file (renamed over while others may
  // hold it), nor a file another handle holds.
  if (copy && files.Exists(NewFileName)) {
    if (files.Exists(FDatabaseFileName) && files.SameFile(NewFileName, FDatabaseFileName))
      DatabaseError(ErrorADatabaseOpen, this);
    rebuild::CheckNotHeldElsewhere(files, NewFileName, this);
  }

  // 4. The second component, on a new file beside the one it is to become.
  const std::string finalName = copy ? NewFileName : FDatabaseFileName;
  const std::string madeName = rebuild::NameBeside(files, finalName, ".tmp");
  std::unique_ptr<TVLMDatabase> made = std::make_unique<TVLMDatabase>(nullptr);
  made->SetSessionName(FSessionName);
  std::string madeDatabaseName;
  do {
    madeDatabaseName = GetTemporaryName("TempDatabase");
  } while (FSession->FindDatabase(madeDatabaseName) != nullptr);
  made->SetDatabaseName(madeDatabaseName);
  made->SetDatabaseFileName(madeName);
  made->LockParams().Assign(*FLockParams);
  made->SetExclusive(true);

  bool fileMade = false;
  // Both closed and the new file gone; this database's file as it was.
  auto discard = [&]() noexcept {
    try {
      made->Close();
    } catch (...) {
    }
    try {
      Close();
    } catch (...) {
    }
    if (fileMade) rebuild::DeleteMade(files, madeName);
  };
  auto abortStep = [&] {
    Log += rebuild::kLineBreak;
    Log += ErrorLOperationAborted;
    discard();
    return false;
  };
  auto progress = [&](double Percent) {
    bool abort = false;
    DoOnProgress(Percent, operation, abort);
    return !abort;
  };

  try {
    // 6 (before 5: opening the file gives this component the settings the file really has, the
    // page options and the cipher of its header, which the new file keeps unless changed).
    try {
      Open();
    } catch (...) {
      Log = Format(ErrorLRepairDatabaseCannotOpenDatabase, FDatabaseFileName,
                   VLMErrorMessageOf(std::current_exception()));
      discard();
      return false;
    }
    // 5. The new file.
    made->Options().Assign(Options != nullptr ? *Options : *FOptions);
    made->CryptoParams().Assign(CryptoParams != nullptr ? *CryptoParams : *FCryptoParams);
    try {
      fileMade = true;
      made->CreateDatabase();
    } catch (...) {
      Log = Format(ErrorLRepairDatabaseCannotCreateDatabase, madeName,
                   VLMErrorMessageOf(std::current_exception()));
      discard();
      return false;
    }
    // 7. Its tables.
    TStringList names;
    try {
      GetTablesList(&names);
    } catch (...) {
      Log = Format(ErrorLRepairDatabaseCannotGetTableNamesList, FDatabaseFileName,
                   VLMErrorMessageOf(std::current_exception()));
      discard();
      return false;
    }
    // 8.
    if (!progress(0)) return abortStep();
    // 9. The new database.
    try {
      made->Open();
    } catch (...) {
      Log = Format(ErrorLRepairDatabaseCannotOpenDatabase, madeName,
                   VLMErrorMessageOf(std::current_exception()));
      discard();
      return false;
    }

    // 10. Each table into the new database; its foreign keys kept for the second pass.
    std::vector<std::unique_ptr<TVLMForeignKeyDefs>> keys;
    bool tableFailed = false;  // a repair that lost a table or rows keeps the original aside
    const int32_t count = names.Count();
    if (count > 0) {
      TVLMTable table(nullptr);
      table.SetExclusive(true);
      table.SetSessionName(FSessionName);
      table.SetDatabaseName(FDatabaseName);
      table.OnProgress = [this](TComponent* Sender, double Progress, TVLMTableOperation Operation,
                                bool& Abort) {
        DoOnTableProgress(Sender, Progress, Operation, Abort);
      };
      for (int32_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        const std::string before = Log;
        bool copied = false;
        keys.push_back(std::make_unique<TVLMForeignKeyDefs>());
        try {
          table.Close();
          table.SetTableName(name);
          if (byCursor) {
            // The engine's copy into another database has no foreign keys: they are taken from
            // the table's definitions here (a table whose definitions cannot be read has no
            // rows to copy either) and added with the others'.
            try {
              table.FieldDefs().SetUpdated(false);
              table.FieldDefs().Update();
              const TVLMForeignKeyDefs& own = table.ForeignKeyDefs();
              for (int32_t k = 0; k < own.Count(); ++k)
                keys.back()->AddForeignKeyDef()->Assign(*own.Defs(k));
            } catch (...) {
              // The repair below reports the table.
            }
            copied = table.RepairTable(Log, true, made.get());
          } else if (!repair) {
            // A sound table moves record by record; nobody sees the new file before it is
            // complete and synced, so its rows go in one transaction per table.
            copied = rebuild::CopyTableByRecords(table, *this, *made, Log, *keys.back());
          } else {
            made->StartTransaction();
            copied = table.RepairTable(Log, false, made.get(), keys.back().get());
            made->Commit(false);
          }
        } catch (...) {
          if (made->Connected() && made->InTransaction()) {
            try {
              made->Rollback();
            } catch (...) {
            }
          }
          Log += Format("Error - repair table '%s' failed. ", name) +
                 VLMErrorMessageOf(std::current_exception()) + rebuild::kLineBreak;
          copied = false;
        }
        // A table copy that lost rows is no compact, copy or change of settings.
        if (!repair && Log != before) copied = false;
        if (Log != before) tableFailed = true;
        if (!copied) {
          // The log names every table that failed.
          if (Log.find("'" + name + "'", before.size()) == std::string::npos)
            Log += Format("Error - repair table '%s' failed.", name) + rebuild::kLineBreak;
          if (!repair) {
            try {
              table.Close();
            } catch (...) {
            }
            discard();
            return false;
          }
        }
        if (!progress((i + 1) * 100.0 / count)) return abortStep();
      }
      table.Close();

      // 11. The foreign keys, once every table exists (also after a repair by the engine's
      // cursor, which copies no foreign key into another database).
      {
        table.SetDatabaseName(made->DatabaseName());
        for (int32_t i = 0; i < count; ++i) {
          const TVLMForeignKeyDefs& tableKeys = *keys[static_cast<size_t>(i)];
          if (tableKeys.Count() == 0) continue;
          table.SetTableName(names[i]);
          for (int32_t k = 0; k < tableKeys.Count(); ++k) {
            try {
              table.AddForeignKey(*tableKeys.Defs(k));
            } catch (...) {
              Log += Format(
                         "Error - repair table '%s' failed. Cannot add foreign key '%s' due "
                         "to error: ",
                         names[i], tableKeys.Defs(k)->Name) +
                     rebuild::kLineBreak + VLMErrorMessageOf(std::current_exception()) +
                     rebuild::kLineBreak;
              if (!repair) {
                discard();
                return false;
              }
              tableFailed = true;
            }
          }
        }
      }
    }

    // 13 (reported before the new file is put in place, so that an abort still keeps the old).
    if (!progress(100)) return abortStep();

    // 12. Both closed; the new file renamed over the old one in one step.
    made->Close();
    Close();
    rebuild::SyncFile(files, madeName);
    std::string aside;
    if (repair) {
      aside = rebuild::NameBeside(files, FDatabaseFileName, ".bak");
      if (!rebuild::KeepAside(FDatabaseFileName, aside))
        rebuild::RaiseFileOperationFailed("keeping a backup", FDatabaseFileName, aside);
    }
    std::unique_ptr<TFile> replaced;
    try {
      // A rollback journal left by the old file would be played onto the new one.
      const std::string journal = VLMJournalName(finalName);
      if (files.Exists(journal) && !files.Delete(journal)) RaiseLastOSError("delete", journal);
      replaced = rebuild::HoldReplaced(files, finalName);
      if (!files.Rename(madeName, finalName))
        rebuild::RaiseFileOperationFailed("rename", madeName, finalName);
    } catch (...) {
      if (!aside.empty()) files.Delete(aside);
      throw;
    }
    fileMade = false;
    // The old file's allocation mark does not describe the new file; the new file's (none
    // after a clean close) goes with it.
    const std::string oldMark = VLMAllocationMarkName(finalName);
    const std::string newMark = VLMAllocationMarkName(madeName);
    if (files.Exists(newMark)) {
      if (!files.Rename(newMark, oldMark)) files.Delete(newMark);
    } else if (files.Exists(oldMark)) {
      files.Delete(oldMark);
    }
    if (!aside.empty()) {
      if (tableFailed)
        Log += Format("The original database file is kept as '%s'", aside) + rebuild::kLineBreak;
      else
        files.Delete(aside);
    }
    CloseInBackground(std::move(replaced));
    return true;
  } catch (...) {
    discard();
    throw;
  }
}
