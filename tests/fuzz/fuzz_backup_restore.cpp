// Fuzz target: reading and restoring a backup file made of damaged or hostile bytes.
//
// Input: the whole backup file (at most 256 KB), written into a scratch folder of the process.
// A database component (its backup key: Blowfish/CTS with the password "fuzz", the key of the
// encrypted seeds; a backup that is not encrypted ignores it) asks IsVellumarkBackupFile,
// IsVellumarkBackupFileCryptoParamsValid and GetBackupInfo with a table list, then restores the
// backup over a database file holding known bytes - only when the header was read and claims at
// most 4 MB, since a sound backup may expand that far.
// Checks: no crash, no hang, nothing but the database error or the engine's error for bad
// bytes; a refused restore leaves the database file's bytes as they were, a restore that
// succeeds gives exactly the header's size, and nothing is ever left in the folder beside the
// two files.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "engine/access/VLMBackup.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/foundation/VLMException.h"
#include "platform/StringList.h"
#include "platform/db/DBError.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInput = 256 * 1024;
constexpr int64_t kMaxRestoredSize = 4 * 1024 * 1024;
constexpr char kKnownBytes[] = "the database file before the restore";

struct FuzzWorld {
  FuzzWorld() {
    std::random_device random;
    Folder = fs::temp_directory_path() / ("sowbrook-fuzz-backup-" + std::to_string(random()));
    fs::create_directories(Folder);
    Database = NewComponent<TVLMDatabase>(&Form);
    Database->SetDatabaseName("FuzzBackup");
    Database->SetDatabaseFileName((Folder / "fuzz.vdb").string());
    Database->BackupParams().CryptoParams().SetCryptoAlgorithm(craBlowfish);
    Database->BackupParams().CryptoParams().SetPassword("fuzz");
  }
  ~FuzzWorld() {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  TVLMMainScope Access;
  TComponent Form{nullptr};
  fs::path Folder;
  TVLMDatabase* Database = nullptr;
};

void WriteFile(const fs::path& File, const void* Data, size_t Size) {
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  if (!out.good()) std::abort();
}

std::string ReadFile(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Nothing but the backup and the database in the folder.
void CheckFolder(const fs::path& Folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "fuzz.vbk" && name != "fuzz.vdb") std::abort();
    ++count;
  }
  if (count != 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static FuzzWorld world;
  TVLMDatabase& database = *world.Database;
  const fs::path backup = world.Folder / "fuzz.vbk";
  const fs::path file = world.Folder / "fuzz.vdb";
  WriteFile(backup, data, size);
  WriteFile(file, kKnownBytes, sizeof(kKnownBytes));

  database.IsVellumarkBackupFile(backup.string());
  database.IsVellumarkBackupFileCryptoParamsValid(backup.string());
  bool readable = false;
  TVLMBackupInfo info;
  try {
    TStringList tables;
    info = database.GetBackupInfo(backup.string(), &tables);
    readable = true;
    if (tables.Count() != info.TableCount) std::abort();
  } catch (const EDatabaseError&) {
    // Not a backup, or a length out of bounds.
  } catch (const EVLMException&) {
    // A short read.
  }

  if (readable && info.DatabaseSize > kMaxRestoredSize) return 0;
  bool restored = false;
  try {
    database.Restore(backup.string());
    restored = true;
  } catch (const EDatabaseError&) {
    // Refused: invalid, wrong key.
  } catch (const EVLMException&) {
    // The engine's errors.
  }
  if (restored) {
    if (!readable) std::abort();  // a backup whose header cannot be read restored anyway
    if (static_cast<int64_t>(fs::file_size(file)) != info.DatabaseSize) std::abort();
  } else if (ReadFile(file) != std::string(kKnownBytes, sizeof(kKnownBytes))) {
    std::abort();
  }
  CheckFolder(world.Folder);
  return 0;
}
