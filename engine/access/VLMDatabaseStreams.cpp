// TVLMDatabase: the all-tables stream and the SQL text of the whole database (see VLMDatabase.h).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMTable.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/ByteOrder.h"

namespace {

// A closed table component on Database, reaching it through its session by name.
std::unique_ptr<TVLMTable> StreamTable(const TVLMDatabase& Database) {
  auto table = std::make_unique<TVLMTable>(nullptr);
  table->SetSessionName(Database.SessionName());
  table->SetDatabaseName(Database.DatabaseName());
  return table;
}

}  // namespace

void TVLMDatabase::SaveTablesToStream(TStringList* TableNames, TStream& Stream,
                                      TCompressionAlgorithm Algorithm, uint8_t Level,
                                      int32_t Value) {
  if (TableNames == nullptr) throw EVLMException(kVLMCodeSaveTablesNoList, ErrorLNilPointer);
  const int64_t start = Stream.GetPosition();
  const bool appending = start == Stream.GetSize();
  try {
    uint8_t count[4];
    StoreLE32(count, static_cast<uint32_t>(TableNames->Count()));
    SaveDataToStream(count, sizeof count, Stream, kVLMCodeSaveTablesCount);
    std::unique_ptr<TVLMTable> table = StreamTable(*this);
    for (int32_t i = 0; i < TableNames->Count(); ++i) {
      table->SetTableName(TableNames->Strings(i));
      table->SaveTableToStream(Stream, Algorithm, Level, Value);
    }
  } catch (...) {
    // A stream this save was appending to is cut back to where the save began, so that no
    // count stands before fewer tables than it claims.
    if (appending) {
      try {
        Stream.SetSize(start);
        Stream.SetPosition(start);
      } catch (...) {
        // The first error is the one to report.
      }
    }
    throw;
  }
}

void TVLMDatabase::SaveAllTablesToStream(TStream& Stream, TCompressionAlgorithm Algorithm,
                                         uint8_t Level, int32_t Value) {
  TStringList names;
  GetTablesList(&names);
  SaveTablesToStream(&names, Stream, Algorithm, Level, Value);
}

void TVLMDatabase::LoadAllTablesFromStream(TStream& Stream) {
  uint8_t bytes[4];
  LoadDataFromStream(bytes, sizeof bytes, Stream, kVLMCodeLoadAllTablesCount);
  const int32_t count = LoadLEInt32(bytes);
  const int64_t position = Stream.GetPosition();
  const int64_t size = Stream.GetSize();
  const int64_t rest = size > position ? size - position : 0;
  if (count < 0 || count > rest / kMinTableStreamSize)
    throw EVLMException(kVLMCodeLoadAllTablesCount, ErrorAInvalidTableCount, count, position,
                        size);
  std::unique_ptr<TVLMTable> table = StreamTable(*this);
  for (int32_t i = 0; i < count; ++i) {
    // Each table is a new one under the name its stream carries; an empty name never finds
    // the table loaded before.
    table->SetTableName(std::string());
    table->LoadTableFromStream(Stream);
  }
}

void TVLMDatabase::SaveTablesToFile(TStringList* TableNames, const std::string& FileName,
                                    TCompressionAlgorithm Algorithm, uint8_t Level) {
  if (TableNames == nullptr) throw EVLMException(kVLMCodeSaveTablesNoList, ErrorLNilPointer);
  TVLMFileStream stream(FileName, VLMFileModeCreate);
  SaveTablesToStream(TableNames, stream, Algorithm, Level);
}

void TVLMDatabase::SaveAllTablesToFile(const std::string& FileName,
                                       TCompressionAlgorithm Algorithm, uint8_t Level) {
  TVLMFileStream stream(FileName, VLMFileModeCreate);
  SaveAllTablesToStream(stream, Algorithm, Level);
}

void TVLMDatabase::LoadAllTablesFromFile(const std::string& FileName) {
  TVLMFileStream stream(FileName, VLMFileModeReadDenyWrite);
  LoadAllTablesFromStream(stream);
}

std::string TVLMDatabase::ExportDatabaseToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4,
                                              bool Flag5, bool Flag6, bool Flag7) {
  const bool opened = !Connected();
  if (opened) Open();
  std::string text;
  try {
    TStringList names;
    GetTablesList(&names);
    std::unique_ptr<TVLMTable> table = StreamTable(*this);
    for (int32_t i = 0; i < names.Count(); ++i) {
      if (i > 0) text += "\r\n";
      table->SetTableName(names.Strings(i));
      text += table->ExportTableToSQL(Flag1, Flag2, Flag3, Flag4, Flag5, Flag6, Flag7);
    }
  } catch (...) {
    if (opened) {
      try {
        Close();
      } catch (...) {
        // The first error is the one to report.
      }
    }
    throw;
  }
  if (opened) Close();
  return text;
}
