// The disk table's stream form: TVLMDiskTableData::SaveTableToStream and LoadTableFromStream
// (contract in VLMDiskTableData.h, block "Table streams"). Both go through a scratch in-memory
// table of a private in-memory database, so that a table of a database file streams in exactly
// the "VMS1" form of the in-memory engine (VLMMemTableStream.h) and every check of that loader
// guards a load into a file as well.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMConstraints.h"
#include "engine/core/VLMCursor.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMMemEngine.h"
#include "engine/core/VLMMemTableStream.h"
#include "engine/core/VLMSequences.h"
#include "engine/core/VLMSession.h"
#include "engine/core/VLMTableDataLock.h"
#include "engine/disk/VLMDiskTableData.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMDefaults.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMFieldTypes.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/SysUtils.h"

namespace {

constexpr int32_t kCopyChunk = 64 * 1024;

// Target := copies of Source's entries, the foreign keys left out unless KeepForeignKeys, the
// foreign-key actions (the master's halves of other tables' keys) unless KeepActions.
void CopyConstraints(const TVLMConstraintDefs& Source, TVLMConstraintDefs& Target,
                     bool KeepForeignKeys, bool KeepActions) {
  Target.Assign(Source);
  for (int32_t i = Target.GetCount() - 1; i >= 0; --i) {
    const TVLMConstraintType type = Target.GetDef(i)->GetConstraintType();
    if ((type == ctFK && !KeepForeignKeys) || (type == ctFKAction && !KeepActions)) {
      Target.Delete(i);
    }
  }
}

// Target := copies of the stored indexes of Source, each to be built anew in another store
// (no root page); a cursor's temporary indexes are left out.
void CopyIndexes(const TVLMIndexDefs* Source, TVLMIndexDefs& Target) {
  Target.Clear();
  if (Source == nullptr) return;
  Target.Assign(*Source);
  for (int32_t i = Target.GetCount() - 1; i >= 0; --i) {
    TVLMIndexDef* index = Target.GetDef(i);
    if (index->Temporary) {
      Target.Delete(i);
      continue;
    }
    index->RootPageNo = -1;
  }
}

// Every record of Source (an open cursor, read in its natural order) inserted through Target (an
// open cursor on a table of the same field definitions), BLOB values copied through the
// cursors' streams; then Target's autoincrement sequences take the values of Source's.
void CopyRecords(TVLMLocalCursor& Source, TVLMLocalCursor& Target, int32_t WriteCode) {
  uint8_t* readBuffer = Source.AllocateRecordBuffer();
  uint8_t* writeBuffer = Target.AllocateRecordBuffer();
  uint8_t* const sourceOwn = Source.FCurrentRecordBuffer;
  uint8_t* const targetOwn = Target.FCurrentRecordBuffer;
  Source.FCurrentRecordBuffer = readBuffer;
  Target.FCurrentRecordBuffer = writeBuffer;
  auto restore = [&]() noexcept {
    Source.ClearBLOBStreams(false);
    Target.ClearBLOBStreams(false);
    Source.FCurrentRecordBuffer = sourceOwn;
    Target.FCurrentRecordBuffer = targetOwn;
    Source.FreeRecordBuffer(readBuffer);
    Target.FreeRecordBuffer(writeBuffer);
  };
  try {
    const TVLMFieldDefs& fields = *Source.FFieldDefs;
    std::vector<uint8_t> chunk(kCopyChunk);
    Source.InternalFirst();
    while (Source.GetRecordBuffer(grmNext) == grrOK) {
      std::memcpy(writeBuffer, readBuffer, static_cast<size_t>(Target.FBookmarkOffset));
      for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TVLMFieldDef& field = *fields.GetDef(i);
        if (!IsBLOBFieldType(field.BaseFieldType)) continue;
        SetNullFlag(true, i, writeBuffer);
        std::memset(writeBuffer + field.MemoryOffset, 0,
                    static_cast<size_t>(field.MemoryDataSize));
        if (CheckNullFlag(i, readBuffer)) continue;
        TVLMStream* from = Source.InternalCreateBlobStream(true, i, bomRead);
        TVLMStream* to = Target.InternalCreateBlobStream(false, i, bomWrite);
        if (from != nullptr && to != nullptr) {
          for (;;) {
            const int32_t read = from->Read(chunk.data(), kCopyChunk);
            if (read <= 0) break;
            to->WriteBuffer(chunk.data(), read);
          }
        }
        Target.InternalCloseBLOB(i);
        Source.InternalCloseBLOB(i);
      }
      Target.InternalPost(true);
      if (Target.FStatusCode != kVLMStatusOK) {
        throw EVLMException(WriteCode, Target.FStatusMessage.empty() ? ErrorLAddingRecord
                                                                     : Target.FStatusMessage);
      }
    }
    // The sequences' values, not a session's last draw: the next value drawn goes on from
    // where the source's would.
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TVLMFieldDef& field = *fields.GetDef(i);
      if (!IsAutoincFieldType(field.AdvancedFieldType)) continue;
      TVLMTableData* table = Source.TableData();
      int64_t value = 0;
      {
        TVLMTableDataLock lock(*table);
        TVLMBaseSequenceManager* sequences = table->SequenceManager();
        if (sequences == nullptr) throw EVLMException(WriteCode, ErrorLNilPointer);
        value = sequences->GetSequenceDef(field.SequenceObjectId)->Value;
      }
      Target.SetLastAutoincValue(value, i);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// A cursor of Session on the table Name (nothing opened yet).
std::unique_ptr<TVLMLocalCursor> SessionCursor(TVLMBaseSession* Session, const std::string& Name,
                                               bool Exclusive) {
  auto cursor = std::make_unique<TVLMLocalCursor>();
  TVLMCursorOpenParams params;
  params.Session = Session;
  params.TableName = Name;
  params.Exclusive = Exclusive;
  cursor->SetOpenParams(std::move(params));
  return cursor;
}

}  // namespace

void TVLMDiskTableData::SaveTableToStream(TVLMCursor* Cursor, TStream& Stream,
                                          TVLMCompressionAlgorithm CompressionAlgorithm,
                                          uint8_t CompressionLevel, int32_t Value) {
  TVLMTableData::SaveTableToStream(Cursor, Stream, CompressionAlgorithm, CompressionLevel, Value);
  if (Cursor == nullptr) throw EVLMException(kDiskSaveTableToStreamCode, ErrorLNilPointer);
  // The table read through a cursor of the caller's session, under its read lock: what is saved
  // is one state of the table, also while other processes write.
  std::unique_ptr<TVLMLocalCursor> reader = SessionCursor(Cursor->FSession, TableName, false);
  reader->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  struct TCloser {
    TVLMLocalCursor& Cursor;
    bool Locked = false;
    ~TCloser() {
      try {
        if (Locked) Cursor.UnlockTableForRead();
      } catch (...) {
        // Closing below gives the lock back all the same.
      }
      try {
        Cursor.CloseTable();
      } catch (...) {
        // Nothing was changed through the cursor.
      }
    }
  } closeReader{*reader};
  reader->InternalInitFieldDefs();
  reader->LockTableForRead();
  closeReader.Locked = true;

  // The scratch table: the table's definitions, its records and last autoincrement values. Its
  // database is private, so no in-memory table of the name is in the way; the database frees
  // it when it goes.
  TVLMMemoryDatabaseData scratchDatabase;
  auto* scratch = new TVLMMemoryTableData(&scratchDatabase, VLMDefaultMemoryTableAllocBy);
  scratchDatabase.AddTableData(scratch);
  scratch->TableName = TableName;
  TVLMFieldDefs fields;
  fields.Assign(*reader->FFieldDefs);
  TVLMIndexDefs indexes;
  CopyIndexes(reader->GetIndexDefs(), indexes);
  TVLMConstraintDefs stored;
  if (reader->FConstraintDefs) stored.Assign(*reader->FConstraintDefs);
  // The scratch database has none of the tables the foreign keys name: they are made without
  // them and take them, as stored, just before saving.
  TVLMConstraintDefs plain;
  CopyConstraints(stored, plain, false, false);
  scratch->CreateTable(nullptr, &fields, &indexes, &plain);
  {
    TVLMLocalCursor writer;
    writer.OpenTable(scratch);
    try {
      CopyRecords(*reader, writer, kDiskSaveTableToStreamCode);
    } catch (...) {
      writer.CloseTable();
      throw;
    }
    writer.CloseTable();
  }
  // Each key gets an object ID of the scratch database (the IDs within one table stay apart) and
  // a foreign key's columns are linked again, by name, to the scratch table's fields.
  TVLMBaseConstraintManager& scratchConstraints = *scratch->ConstraintManager();
  for (int32_t i = 0; i < stored.GetCount(); ++i) {
    const TVLMConstraintDef& def = *stored.GetDef(i);
    TVLMConstraintDef* added = nullptr;
    if (def.GetConstraintType() == ctFK) {
      added = scratchConstraints.ConstraintDefs.AddFK();
    } else if (def.GetConstraintType() == ctFKAction) {
      added = scratchConstraints.ConstraintDefs.AddFKAction();
    } else {
      continue;
    }
    added->Assign(def);
    added->ObjectId = scratchDatabase.GetNewObjectId();
    scratchConstraints.LinkObjectId(*added);
  }
  scratch->SaveTableToStream(Cursor, Stream, CompressionAlgorithm, CompressionLevel, Value);
}

void TVLMDiskTableData::LoadTableFromStream(TVLMCursor* Cursor, TStream& Stream) {
  TVLMTableData::LoadTableFromStream(Cursor, Stream);
  if (Cursor == nullptr) throw EVLMException(kDiskLoadTableFromStreamCode, ErrorLNilPointer);
  RefuseWriteIfReadOnly();
  TVLMBaseSession* session = Cursor->FSession;
  if (session == nullptr) throw EVLMException(kDiskLoadTableFromStreamCode, ErrorLNilPointer);
  // A table of the file is never replaced by a load: this object must not stand for one.
  if (!TableName.empty() && session->TableExists(TableName))
    throw EVLMException(kVLMCodeLoadNameTaken, ErrorLTableExists, TableName);

  // The stream read whole, with every check of the in-memory loader, into a scratch table of a
  // private in-memory database (freed with it).
  TVLMMemoryDatabaseData scratchDatabase;
  auto* scratch = new TVLMMemoryTableData(&scratchDatabase, VLMDefaultMemoryTableAllocBy);
  scratchDatabase.AddTableData(scratch);
  scratch->LoadTableFromStream(Cursor, Stream);
  const std::string name = scratch->TableName;
  if (name.empty()) throw EVLMException(kDiskLoadTableFromStreamCode, ErrorLTableDataNotFound, name);
  if (session->TableExists(name)) throw EVLMException(kVLMCodeLoadNameTaken, ErrorLTableExists, name);
  // The object of a table of that name that the file no longer lists (it was dropped) stays
  // listed in the process: it goes, unless a cursor or a transaction still has it, so that this
  // object is the one table data of the name.
  if (TVLMTableData* listed = DatabaseData()->FindTableData(name);
      listed != nullptr && listed != this) {
    auto* disk = dynamic_cast<TVLMDiskTableData*>(listed);
    if (disk == nullptr || disk->Opened() || listed->OpenCount() > 0)
      throw EVLMException(kVLMCodeLoadNameTaken, ErrorLTableExists, name);
    delete listed;
  }

  TVLMLocalCursor reader;
  reader.OpenTable(scratch);
  struct TCloser {
    TVLMLocalCursor& Cursor;
    ~TCloser() {
      try {
        Cursor.CloseTable();
      } catch (...) {
        // A scratch table: nothing to keep.
      }
    }
  } closeReader{reader};
  TVLMFieldDefs fields;
  fields.Assign(*reader.FFieldDefs);
  TVLMIndexDefs indexes;
  CopyIndexes(reader.GetIndexDefs(), indexes);
  // The foreign keys are made with the table (their masters must be in the file); the actions
  // the stream carries for other tables' keys are those tables' to make.
  TVLMConstraintDefs constraints;
  if (reader.FConstraintDefs) CopyConstraints(*reader.FConstraintDefs, constraints, true, false);

  // The table made under the stream's name and filled; on any failure it goes again and this
  // object is as it was.
  const std::string ownName = TableName;
  std::unique_ptr<TVLMLocalCursor> maker = SessionCursor(session, name, true);
  TableName = name;
  bool created = false;
  try {
    CreateTable(maker.get(), &fields, &indexes, &constraints);
    created = true;
    std::unique_ptr<TVLMLocalCursor> writer = SessionCursor(session, name, true);
    writer->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    try {
      writer->InternalInitFieldDefs();
      CopyRecords(reader, *writer, kDiskLoadTableFromStreamCode);
    } catch (...) {
      writer->CloseTable();
      throw;
    }
    writer->CloseTable();
  } catch (...) {
    if (created) {
      try {
        DeleteTable(session, true, false);
      } catch (...) {
        // The error of the load is the one to report.
      }
    }
    TableName = ownName;
    throw;
  }
}
