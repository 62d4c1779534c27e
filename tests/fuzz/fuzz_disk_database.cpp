// Fuzz target: a whole database file made of damaged or hostile bytes, opened through a local
// session and read through local cursors.
//
// Input: the file (at most 256 KB: header, bitmaps, system directory, table list, metadata,
// page maps, rows and values), put into an in-memory file system that refuses to grow past
// 16 MB. A session connects (without a key, then with the seeds' password), lists the
// tables, opens each through a cursor, counts and reads its first records with their fields
// (BLOBs through streams), walks its first index, inserts an empty record, and runs the
// consistency checker; then disconnects. Checks: no crash, no hang, no unbounded allocation,
// nothing but the engine's and the class library's errors for bad bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMLocalCursor.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMEngine.h"
#include "platform/Classes.h"
#include "platform/MemoryFile.h"

namespace {

// Reads up to a few records of the open cursor, every field, BLOBs through their streams.
void ReadRecords(TVLMLocalCursor& cursor) {
  cursor.InternalFirst();
  for (int32_t n = 0; n < 16 && cursor.GetRecordBuffer(grmNext) == grrOK; ++n) {
    for (int32_t field = 0; field < cursor.FFieldDefs->GetCount(); ++field) {
      try {
        TVLMVariant value;
        cursor.GetFieldValue(value, field, true, true);
        if (TVLMStream* stream = cursor.InternalCreateBlobStream(true, field, bomRead)) {
          std::vector<uint8_t> bytes(
              static_cast<size_t>(std::min<int64_t>(stream->GetSize(), 1 << 16)));
          stream->SetPosition(0);
          if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        }
        cursor.InternalCloseBLOB(field);
      } catch (const Exception&) {
        cursor.InternalCloseBLOB(field);
      }
    }
  }
}

void WorkOnTable(TVLMLocalSession& session, const std::string& name) {
  TVLMLocalCursor cursor;
  cursor.FSession = &session;
  cursor.FTableName = name;
  cursor.FKeepTable = true;
  uint8_t* buffer = nullptr;
  try {
    cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    buffer = cursor.AllocateRecordBuffer();
    cursor.FCurrentRecordBuffer = buffer;
    cursor.GetRecordCount();
    ReadRecords(cursor);
    TVLMIndexDefs* indexes = cursor.GetIndexDefs();
    if (indexes != nullptr && indexes->GetCount() > 0) {
      cursor.SetIndexName(indexes->GetDef(0)->Name);
      ReadRecords(cursor);
      cursor.SetIndexName("");
    }
    cursor.InternalInitRecord(buffer, true);
    cursor.InternalPost(true);
  } catch (const Exception&) {
    // Damaged tables raise the engine's error.
  }
  try {
    cursor.FCurrentRecordBuffer = nullptr;
    cursor.CloseTable();
  } catch (const Exception&) {
  }
  cursor.FreeRecordBuffer(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return 0;
  static const bool registered = (VLMRegisterDiskEngine(), true);
  (void)registered;
  TVLMEngineScope engine;
  TMemoryFileSystem files;
  files.Create("fuzz.vdb")->WriteAt(0, data, static_cast<int64_t>(size));
  files.Find("fuzz.vdb")->MaxSize = int64_t{1} << 24;
  // The session's database data opens the file through the in-memory file system.
  TVLMLocalSession session(files, [&files](const TVLMBaseSession& owner) {
    auto data = std::make_unique<TVLMDiskDatabaseData>(files);
    data->SetCryptoInfo(owner.CryptoInfo);
    return std::unique_ptr<TVLMDatabaseData>(std::move(data));
  });
  session.DatabaseName = "fuzz";
  session.DatabaseFileName = "fuzz.vdb";
  session.Settings = TVLMOptions{8, 4096, 8, 10};
  session.LockParams = TVLMLockParams{1, 0};
  try {
    try {
      session.SetConnected(true);
    } catch (const Exception&) {
      // An encrypted seed's password; a plain file refuses it again.
      session.CryptoInfo.Password = "secret";
      session.SetConnected(true);
    }
    TStringList tables;
    session.GetTablesList(tables);
    for (int32_t i = 0; i < tables.Count() && i < 4; ++i) WorkOnTable(session, tables[i]);
    if (auto* disk = dynamic_cast<TVLMDiskDatabaseData*>(session.GetDatabaseData())) {
      if (disk->DiskPageManager() != nullptr) VLMCheckDatabase(*disk->DiskPageManager());
    }
  } catch (const Exception&) {
    // Damaged files raise the engine's error.
  }
  try {
    session.SetConnected(false);
  } catch (const Exception&) {
  }
  return 0;
}
