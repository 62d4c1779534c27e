// Shared helpers of the vlmcheck tests: sample database files made through the disk engine's
// own code in memory (system files, tables with rows on row pages), damaged through the page
// cache where a test needs it, and the tool run over their bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VLMPageHeader.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/RowTestSupport.h"
#include "tools/vlmcheck.h"

namespace vlmcheck_test {

// A database with three tables: "Plants" (3 rows), "Seeds" (`seedRows` rows, on more than one
// row page when there are enough) and "Empty" (no rows). The file stays open until Bytes().
struct TSampleDatabase {
  explicit TSampleDatabase(uint16_t pageSize = 4096, int32_t seedRows = 120)
      : Db(pageSize),
        Plants(Db, "Plants", {{"Id", aftInteger}, {"Name", aftString, 20}}),
        Seeds(Db, "Seeds", {{"Id", aftInteger}, {"Name", aftString, 20}}),
        Empty(Db.AddTable("Empty")) {
    AddRows(Plants, 3, PlantIDs);
    AddRows(Seeds, seedRows, SeedIDs);
  }
  static void AddRows(disk_test::TRowTable& table, int32_t count, std::vector<TVLMRecordID>& ids) {
    for (int32_t i = 0; i < count; ++i) {
      std::vector<uint8_t> buffer = table.NewBuffer();
      table.SetInt(buffer, 0, i);
      table.SetText(buffer, 1, "row " + std::to_string(i));
      ids.push_back(table.Add(buffer));
    }
    table.Commit();
  }
  // Changes the bytes of a page (its header included) through the cache and commits.
  void Patch(int32_t pageNo, const std::function<void(uint8_t* page)>& change) {
    disk_test::PatchPage(*Db.Manager, pageNo, change);
  }
  // Closes the database and returns the file's bytes.
  std::vector<uint8_t> Bytes() {
    Db.Manager->CloseDatabase();
    return Db.Files.Find("a.vdb")->Bytes;
  }

  disk_test::TTestDatabase Db;
  disk_test::TRowTable Plants;
  disk_test::TRowTable Seeds;
  TVLMTableListItem Empty;
  std::vector<TVLMRecordID> PlantIDs;
  std::vector<TVLMRecordID> SeedIDs;
};

// An encrypted database (Blowfish, CTS) with the system files and one table without rows.
inline std::vector<uint8_t> EncryptedDatabaseBytes(const std::string& password) {
  TMemoryFileSystem files;
  auto manager = disk_test::NewManager(files, disk_test::Crypto(craBlowfish, acmCTS, password));
  manager->CreateAndOpenDatabase("a.vdb", 4096, 8);
  const disk_test::TSystemFiles system = disk_test::CreateSystemFiles(*manager);
  TVLMTableListFile list(*manager);
  list.OpenFile(system.TableListFirstPageNo);
  disk_test::CreateTestTable(*manager, list, "Secrets");
  manager->CloseDatabase();
  return files.Find("a.vdb")->Bytes;
}

struct TToolRun {
  int Code = -1;
  std::string Out;
  std::string Err;
  std::vector<uint8_t> After;  // RunToolOnBytes: the file's bytes after the run
};

// The tool over `files` with these arguments.
inline TToolRun RunTool(const std::vector<std::string>& args, TFileSystem& files) {
  TToolRun run;
  run.Code = VLMCheckToolMain(args, run.Out, run.Err, files);
  return run;
}

// The tool on a file "check.vdb" holding `bytes` in memory, with the further arguments.
inline TToolRun RunToolOnBytes(const std::vector<uint8_t>& bytes,
                               const std::vector<std::string>& more = {}) {
  TMemoryFileSystem files;
  std::unique_ptr<TFile> file = files.Create("check.vdb");
  if (!bytes.empty()) file->WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  file->Close();
  std::vector<std::string> args = {"check.vdb"};
  args.insert(args.end(), more.begin(), more.end());
  TToolRun run = RunTool(args, files);
  run.After = files.Find("check.vdb")->Bytes;
  return run;
}

}  // namespace vlmcheck_test
