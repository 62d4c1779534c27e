// Fuzz target: loading a table stream and an all-tables stream (a table count, then each table's
// own stream) of damaged or hostile bytes into the "MEMORY" database, or into a database file,
// through the access components.
//
// Input: byte 0 chooses the form: bit 0 clear loads the rest as one table's stream
// (TVLMTable::LoadTableFromStream), set as an all-tables stream
// (TVLMDatabase::LoadAllTablesFromStream); bit 1 set loads into a plain database file made once
// in the temporary folder instead of "MEMORY". Inputs above 256 KB are skipped. The database
// holds no table before each input and none after it.
// Checks: no crash, no hang, no allocation beyond what the bytes can justify, nothing but the
// engine's or the class library's errors for bad bytes; every table that is there after the load
// (all of them on success, those before the damage on failure) opens and reads every record,
// and can be deleted; a refused single table leaves no table at all; the database file passes
// the consistency checker after every input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMSessions.h"
#include "engine/access/VLMTable.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskDatabaseData.h"
#include "engine/foundation/VLMException.h"
#include "platform/Classes.h"
#include "platform/StringList.h"
#include "platform/db/DBError.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;

void Check(bool Condition) {
  if (!Condition) std::abort();
}

constexpr char kFileDatabase[] = "FuzzFile";

struct FuzzWorld {
  FuzzWorld() {
    Memory = DefaultSession->OpenDatabase("MEMORY");
    Check(Memory != nullptr);
    Folder = std::filesystem::temp_directory_path() /
             ("sowbrook-fuzz-streams-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(Folder);
    File = NewComponent<TVLMDatabase>(DefaultSession);
    File->SetDatabaseName(kFileDatabase);
    File->SetDatabaseFileName((Folder / "streams.vdb").string());
    File->CreateDatabase();
    File->Open();
  }
  ~FuzzWorld() {
    DefaultSession->CloseDatabase(Memory);
    delete File;
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  static std::vector<std::string> Tables(TVLMDatabase& Database) {
    TStringList list;
    Database.GetTablesList(&list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
  }
  void CheckFile() {
    auto* data = dynamic_cast<TVLMDiskDatabaseData*>(File->Handle()->GetDatabaseData());
    Check(data != nullptr);
    Check(VLMCheckDatabase(*data->DiskPageManager()).IsClean());
  }

  TVLMMainScope Access;
  TVLMDatabase* Memory = nullptr;
  TVLMDatabase* File = nullptr;
  std::filesystem::path Folder;
};

// Opens table Name of the database DatabaseName, reads every record forwards, closes it and
// deletes it.
void ReadAndDrop(const std::string& DatabaseName, const std::string& Name) {
  TVLMTable table(nullptr);
  table.SetDatabaseName(DatabaseName);
  table.SetTableName(Name);
  try {
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      for (int32_t i = 0; i < table.Fields().Count(); ++i) (void)table.Fields()[i]->IsNull();
    }
    table.Close();
  } catch (const Exception&) {
    std::abort();  // a table that a load accepted must open and read
  }
  try {
    table.DeleteTable();
  } catch (const Exception&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static FuzzWorld world;
  const bool all = (data[0] & 1) != 0;
  const bool file = (data[0] & 2) != 0;
  TVLMDatabase& database = file ? *world.File : *world.Memory;
  TMemoryStream stream;
  if (size > 1) stream.Write(data + 1, static_cast<int32_t>(size - 1));
  stream.SetPosition(0);
  bool refused = false;
  try {
    if (all) {
      database.LoadAllTablesFromStream(stream);
    } else {
      TVLMTable table(nullptr);
      table.SetDatabaseName(database.DatabaseName());
      table.LoadTableFromStream(stream);
    }
  } catch (const EVLMException&) {
    refused = true;
  } catch (const EDatabaseError&) {
    refused = true;
  }
  const std::vector<std::string> tables = FuzzWorld::Tables(database);
  if (refused && !all) Check(tables.empty());
  for (const std::string& name : tables) ReadAndDrop(database.DatabaseName(), name);
  Check(FuzzWorld::Tables(database).empty());
  if (file) world.CheckFile();
  return 0;
}
