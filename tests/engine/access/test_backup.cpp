// Backup and restore of a database file: the backup file's bytes against the format's table
// (hand-written fixtures), Python's zlib and bz2 reading the compressed blocks, byte-identical
// round trips for every compression and cipher, the wrong key, damaged and cut backups, aborts,
// and the file held by a connected component or another process.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/access/VLMBackup.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalSession.h"
#include "engine/disk/VLMDatabaseChecker.h"
#include "engine/disk/VLMDiskJournal.h"
#include "engine/disk/VLMDiskPageManager.h"
#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMCrypto.h"
#include "engine/foundation/VLMStreams.h"
#include "platform/BackgroundClose.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/ChildPeer.h"
#include "tests/support/CursorBuilder.h"
#include "tests/support/FieldValues.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

namespace backup_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The texts below are matched by access_test::ExpectDatabaseError against the message of the error
// each refused call raises, so a change to the engine's wording has to be made here too.
constexpr char kInvalidBackup[] = "Error - invalid backup file";
constexpr char kInvalidCrypto[] = "Error - invalid crypto parameters for the backup file";
constexpr char kMissingBackup[] = "Error - backup file does not exists";
constexpr char kOpenDatabase[] = "Cannot perform this operation on an open database";
constexpr char kAborted[] = "Operation aborted";
// Row counts of the fixture built by MakeGarden. ExpectGarden checks the PLANT count against
// kPlantRows, and the SOWING loop uses it to pick each row's PLANT_ID.
constexpr int32_t kPlantRows = 300;
constexpr int32_t kSowingRows = 120;

// Characters that are not hex digits are dropped first, so fixtures may carry spaces; the digits
// are then read in pairs and a trailing odd digit is ignored. For "0A 0B" the digits are "0A0B"
// and the result is {0x0A, 0x0B}.
Bytes FromHex(const std::string& Hex) {
  Bytes out;
  std::string digits;
  for (char c : Hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Copies Count bytes starting at Offset. The caller keeps Offset + Count within From, as each use
// here does by taking offsets and lengths from the backup's own size or header.
Bytes Slice(const Bytes& From, size_t Offset, size_t Count) {
  return Bytes(From.begin() + static_cast<std::ptrdiff_t>(Offset),
               From.begin() + static_cast<std::ptrdiff_t>(Offset + Count));
}

// memcpy reads the field at any offset without an alignment demand. The bytes are taken in host
// order, so they match the backup's little-endian fields on a little-endian host.
template <typename T>
T ReadLE(const Bytes& From, size_t Offset) {
  T value{};
  std::memcpy(&value, From.data() + Offset, sizeof(T));
  return value;
}

// Counterpart of ReadLE: it overwrites sizeof(T) bytes in place, so To must already be long
// enough; the callers resize or copy a full backup first.
template <typename T>
void WriteLE(Bytes& To, size_t Offset, T Value) {
  std::memcpy(To.data() + Offset, &Value, sizeof(T));
}

Bytes ReadBytes(const std::string& File) {
  return test_support::ReadWholeFile(File);
}

// Only the names of direct entries are collected. Comparing this set with the expected names shows
// that no temporary file, journal or stray copy was left in the folder.
std::set<std::string> FolderNames(const fs::path& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A cipher of the backup group: none, a password, or a raw key with a vector.
struct BackupCipher {
  // Only labels a case in test traces.
  const char* Name;
  TVLMCryptoAlgorithm Algorithm;
  TVLMCryptoMode Mode;
  const char* Password;  // nullptr: a raw key of 32 bytes and a random vector
};

// Algorithm and mode are always set. With a password the editor derives the key; otherwise a fixed
// key and vector are set, so the backup and the restore of one run use the same values. The key
// bytes are i * 7 + 3, from 3 and 10 up to 220 for i = 31, and the vector bytes are 0xA0 ^ i, from
// 0xA0 to 0xBF.
void ApplyCipher(TVLMCryptoParamsEditor& Params, const BackupCipher& Cipher) {
  Params.SetCryptoAlgorithm(Cipher.Algorithm);
  Params.SetCryptoMode(Cipher.Mode);
  if (Cipher.Password != nullptr) {
    Params.SetPassword(Cipher.Password);
    return;
  }
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  Params.SetKey(key, sizeof(key));
  Params.SetUseInitVector(true);
  uint8_t vector[32];
  for (int i = 0; i < 32; ++i) vector[i] = static_cast<uint8_t>(0xA0 ^ i);
  Params.SetInitVector(vector);
}

// Every database here is a component owned by FForm and given a name, so several components can
// point at one file at once.
class BackupRestore : public access_test::AccessTest {
 protected:
  // A database with two tables and some hundred rows, plain or under Password.
  std::string MakeGarden(const std::string& Name = "garden.vdb", const char* Password = nullptr) {
    // The file is created and then reopened by a separate component. With a Password, that
    // component must get the same cipher before Open, as must any later reader of the file.
    const std::string file = Path(Name);
    CreateWithComponent(file, Password);
    TVLMDatabase* database = Component(file, "GardenMaker");
    if (Password != nullptr) {
      database->CryptoParams().SetCryptoAlgorithm(craBlowfish);
      database->CryptoParams().SetPassword(Password);
    }
    database->Open();
    // All rows of both tables are added in one transaction, committed at the end.
    database->StartTransaction();
    {
      auto plants = test_support::CursorBuilder(*database->Handle())
                        .Engine(TVLMEngineKind::Disk)
                        .Table("PLANT")
                        .Field("ID", aftInteger)
                        .Field("NAME", aftString, 30)
                        .Index("PK_PLANT", {"ID"}, true, true)
                        .Create();
      // IDs run from 1 to 300 in order under the unique primary index PK_PLANT. Names are "Plant
      // number " + id * 37, so id 2 gives "Plant number 74" and rows differ in length.
      for (int32_t id = 1; id <= kPlantRows; ++id) {
        (*plants)->InternalInitRecord(plants->Buffer(), true);
        test_support::SetIntField(**plants, 0, id);
        test_support::SetStringField(**plants, 1, "Plant number " + std::to_string(id * 37));
        (*plants)->InternalPost(true);
        // A status code of 0 after each post means the row was stored. A failure is reported for
        // that row but does not stop the loop.
        EXPECT_EQ((*plants)->FStatusCode, 0);
      }
      auto sowings = test_support::CursorBuilder(*database->Handle())
                         .Engine(TVLMEngineKind::Disk)
                         .Table("SOWING")
                         .Field("ID", aftInteger)
                         .Field("PLANT_ID", aftInteger)
                         .Create();
      // SOWING has no index. PLANT_ID is id % kPlantRows + 1, which for ids up to 120 is just id +
      // 1 (1 gives 2, 120 gives 121), so each sowing names an existing plant.
      for (int32_t id = 1; id <= kSowingRows; ++id) {
        (*sowings)->InternalInitRecord(sowings->Buffer(), true);
        test_support::SetIntField(**sowings, 0, id);
        test_support::SetIntField(**sowings, 1, id % kPlantRows + 1);
        (*sowings)->InternalPost(true);
        EXPECT_EQ((*sowings)->FStatusCode, 0);
      }
    }
    database->Commit();
    // Deleting the component closes the database, so the file is no longer held when a test starts
    // its backup or restore.
    delete database;
    return file;
  }

  // Only the names and the lock parameters are set and nothing is opened, so Backup and Restore
  // can run on the returned component directly.
  TVLMDatabase* Component(const std::string& FileName, const std::string& Name) {
    auto* database = NewComponent<TVLMDatabase>(&FForm);
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(FileName);
    database->LockParams().SetLockParams({2, 1});
    return database;
  }

  // The plain database's tables and row counts, through the engine, and the consistency check.
  void ExpectGarden(const std::string& FileName) {
    {
      // The engine's view: exactly two tables, PLANT listed first, and the PLANT row count;
      // SOWING's rows are not counted. The cursor is reset before its component is deleted.
      TVLMDatabase* database = Component(FileName, "GardenReader");
      database->Open();
      TStringList tables;
      database->GetTablesList(&tables);
      ASSERT_EQ(tables.Count(), 2);
      EXPECT_EQ(tables[0], "PLANT");
      EXPECT_EQ(tables[1], "SOWING");
      auto plants = test_support::CursorBuilder(*database->Handle())
                        .Engine(TVLMEngineKind::Disk)
                        .Table("PLANT")
                        .Open();
      EXPECT_EQ((*plants)->GetRecordCount(), kPlantRows);
      plants.reset();
      delete database;
    }
    // A second, lower-level look at the same file: it is opened read-only through the page
    // manager, the default checks must report nothing, and the report text is printed on failure.
    TVLMDiskPageManager manager(TVLMLockParams{1, 0});
    bool readOnly = true;
    manager.OpenDatabase(FileName, readOnly, true, false);
    const TVLMCheckReport report = VLMCheckDatabase(manager, VLMDefaultDatabaseChecks());
    EXPECT_TRUE(report.IsClean()) << report.ToString();
    manager.CloseDatabase();
  }

  // Owner of every component made by Component and MakeGarden.
  TComponent FForm{nullptr};
};

// ---- The format ---------------------------------------------------------------------------

// A backup written by hand from the format's table: plain, two tables, ten database bytes.
const char kHandWrittenBackup[] =
    "564C4D42"               // 0   signature "VLMB"
    "00040000"               // 4   BlockSize 1024
    "00"                     // 8   compression none
    "01"                     // 9   level 1
    "%CRYPTO%"               // 10  crypto header: 268 zero bytes (algorithm 0 at 270)
    "000000001076E640"       // 278 backup time 46000.5
    "0A00000000000000"       // 286 database size 10
    "02000000"               // 294 table count 2
    "05000000"               // 298 description length 5
    "17000000"               // 302 info length 23
    "4865726273"             // 306 "Herbs"
    "06000000546F6D61746F"   // u32 6, "Tomato"
    "040000004C65656B"       // u32 4, "Leek"
    "00010203040506070809";  // the database file

// The placeholder is replaced before parsing because its letter C is a hex digit that FromHex
// would keep. Its 8 characters become 536 zero digits, that is 268 zero bytes, which puts the
// backup time at offset 278.
Bytes HandWrittenBackup() {
  std::string hex = kHandWrittenBackup;
  hex.replace(hex.find("%CRYPTO%"), 8, std::string(268 * 2, '0'));
  return FromHex(hex);
}

// Reading and restoring a fixture written without the engine ties the reader to the format table
// rather than to the writer's own output.
TEST_F(BackupRestore, AHandWrittenBackupIsReadAndRestored) {
  const std::string backup = Path("herbs.vbk");
  test_support::WriteWholeFile(backup, HandWrittenBackup());
  TVLMDatabase* database = Component(Path("herbs.vdb"), "Herbs");
  EXPECT_TRUE(database->IsVellumarkBackupFile(backup));
  EXPECT_TRUE(database->IsVellumarkBackupFileCryptoParamsValid(backup));

  TStringList tables;
  const TVLMBackupInfo info = database->GetBackupInfo(backup, &tables);
  EXPECT_EQ(info.Description, "Herbs");
  EXPECT_EQ(info.TableCount, 2);
  EXPECT_EQ(info.DatabaseSize, 10);
  EXPECT_EQ(info.BackupTime, 46000.5);
  EXPECT_FALSE(info.Encrypted);
  EXPECT_FALSE(info.PasswordFlag);
  // The names come back in their stored order, Tomato before Leek, not sorted.
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables[0], "Tomato");
  EXPECT_EQ(tables[1], "Leek");

  // Restore writes the stored bytes as the database file, which did not exist before; the folder
  // check then shows that only the backup and the new file are there.
  database->Restore(backup);
  EXPECT_EQ(ReadBytes(Path("herbs.vdb")), FromHex("00010203040506070809"));
  EXPECT_EQ(FolderNames(FDir.Path()), (std::set<std::string>{"herbs.vbk", "herbs.vdb"}));
}

// Without compression, and even with a BlockSize of 4096, the database file follows the info block
// unchanged, so the backup's size is exactly header plus info plus database.
TEST_F(BackupRestore, APlainBackupIsHeaderInfoAndTheFileByteForByte) {
  const std::string file = MakeGarden();
  const Bytes original = ReadBytes(file);
  TVLMDatabase* database = Component(file, "Garden");
  database->BackupParams().SetDescription("Beds");
  database->BackupParams().SetBlockSize(4096);
  const TDateTime before = Now();
  database->Backup(Path("garden.vbk"));
  const TDateTime after = Now();
  const Bytes backup = ReadBytes(Path("garden.vbk"));

  // Info layout: the description bytes with no length prefix, since its length is in the header,
  // then each table name as a u32 length and its bytes. Here that is 4 + 9 + 10 = 23 bytes.
  const Bytes info = FromHex(
      "42656473"                                        // "Beds"
      "05000000 504C414E54"                             // u32 5, "PLANT"
      "06000000 534F57494E47");                         // u32 6, "SOWING"
  Bytes expected = FromHex("564C4D42 00100000 00 01");  // "VLMB", 4096, none, level 1
  // Fields not written below, among them the crypto header of an unencrypted backup, are expected
  // to be zero.
  expected.resize(kVLMBackupHeaderSize, 0);
  WriteLE<int64_t>(expected, 286, static_cast<int64_t>(original.size()));
  WriteLE<int32_t>(expected, 294, 2);
  WriteLE<int32_t>(expected, 298, 4);
  WriteLE<int32_t>(expected, 302, static_cast<int32_t>(info.size()));
  ASSERT_EQ(backup.size(), kVLMBackupHeaderSize + info.size() + original.size());
  Bytes header = Slice(backup, 0, kVLMBackupHeaderSize);
  // The time can't be known in advance, so it is checked to lie between the clocks read around
  // Backup and is then zeroed before the whole header is compared.
  const double time = ReadLE<double>(header, 278);
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  WriteLE<double>(header, 278, 0.0);
  EXPECT_EQ(header, expected);
  EXPECT_EQ(Slice(backup, kVLMBackupHeaderSize, info.size()), info);
  EXPECT_EQ(Slice(backup, kVLMBackupHeaderSize + info.size(), original.size()), original);
}

// With a cipher, the fields that pick the cipher stay readable and the fields after them are
// encrypted.
TEST_F(BackupRestore, AnEncryptedHeaderKeepsItsCipherFieldsClear) {
  const std::string file = MakeGarden();
  const int64_t size = static_cast<int64_t>(fs::file_size(file));
  TVLMDatabase* database = Component(file, "Garden");
  database->BackupParams().SetCompressionAlgorithm(caZLIB);
  database->BackupParams().SetCompressionMode(6);
  database->BackupParams().SetBlockSize(8000);
  ApplyCipher(database->BackupParams().CryptoParams(), {"blowfish", craBlowfish, acmCBC, "trowel"});
  database->Backup(Path("garden.vbk"));
  const Bytes backup = ReadBytes(Path("garden.vbk"));

  // BlockSize, compression and level are still stored in clear.
  EXPECT_EQ(Slice(backup, 0, 10), FromHex("564C4D42 401F0000 01 06"));  // 8000, ZLIB, 6
  EXPECT_EQ(backup[270], 3);                                            // craBlowfish
  EXPECT_EQ(backup[271], 1);                                            // acmCBC
  EXPECT_EQ(backup[272], 1);                                            // password flag
  // Bytes 278 .. 305 are one encrypted buffer: decrypted they give the size and the counts.
  Bytes secret = Slice(backup, 278, 28);
  // Before decryption the size field must not read as the real size, which shows the size is not
  // stored in clear.
  EXPECT_NE(ReadLE<int64_t>(secret, 8), size);
  // The key comes from the same editor that wrote the backup, and the 28 bytes are decrypted in
  // place as one buffer.
  TVLMCryptoInfo crypto = database->BackupParams().CryptoParams().GetCryptoParams();
  VLMDecryptBuffer(crypto, secret.data(), 28);
  // Inside the buffer are the time (8 bytes), the size (8), the table count, the description
  // length (0, as none was set), and the info length 4 + 5 + 4 + 6 = 19 for the two prefixed
  // names.
  EXPECT_EQ(ReadLE<int64_t>(secret, 8), size);
  EXPECT_EQ(ReadLE<int32_t>(secret, 16), 2);
  EXPECT_EQ(ReadLE<int32_t>(secret, 20), 0);
  EXPECT_EQ(ReadLE<int32_t>(secret, 24), 4 + 5 + 4 + 6);
}

// Python's zlib and bz2 decode the compressed blocks one by one through their 8-byte headers;
// the blocks joined are the database file.
TEST_F(BackupRestore, PythonDecodesTheCompressedBlocks) {
  const std::string file = MakeGarden();
  const Bytes original = ReadBytes(file);
  // The peer script lives in the core folder beside the test data folder.
  const fs::path script =
      fs::path(SOWBROOK_TEST_DATA_DIR).parent_path() / "core" / "stream_framing_peer.py";
  struct Case {
    TCompressionAlgorithm Algorithm;
    const char* Peer;
  };
  const Case cases[] = {{caZLIB, "zlib"}, {caBZIP, "bz2"}};
  // One job line per case, separated by tabs: action, codec, block size, input path and output
  // path. All jobs go to the peer in a single run.
  std::string jobs;
  for (const Case& c : cases) {
    TVLMDatabase* database = Component(file, std::string("Garden") + c.Peer);
    database->BackupParams().SetCompressionAlgorithm(c.Algorithm);
    database->BackupParams().SetBlockSize(3000);
    const std::string name = Path(std::string(c.Peer) + ".vbk");
    database->Backup(name);
    const Bytes backup = ReadBytes(name);
    // Compressed data starts after the fixed header and the info block, whose length is read from
    // offset 302. No description is set, so the info holds only the two names.
    const size_t dataOffset = kVLMBackupHeaderSize + ReadLE<int32_t>(backup, 302);
    const fs::path data = FDir.Path() / (std::string(c.Peer) + ".data");
    test_support::WriteWholeFile(data, Slice(backup, dataOffset, backup.size() - dataOffset));
    jobs += std::string("decode\t") + c.Peer + "\t3000\t" + data.string() + "\t" + data.string() +
            ".decoded\n";
    delete database;
  }
  test_support::WriteWholeFile(FDir.Path() / "jobs", jobs);
  // The peer decodes each block through its 8-byte header and writes the joined output next to the
  // input, as a file ending in ".decoded".
  ASSERT_TRUE(test_support::RunPythonPeer(script, {"batch", (FDir.Path() / "jobs").string()}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Peer);
    EXPECT_EQ(ReadBytes(Path(std::string(c.Peer) + ".data.decoded")), original);
  }
}

// ---- Round trips --------------------------------------------------------------------------

TEST_F(BackupRestore, EveryCompressionAndCipherRestoresTheFileByteForByte) {
  const std::string file = MakeGarden();
  const Bytes original = ReadBytes(file);
  const BackupCipher ciphers[] = {
      {"none", craNone, acmCTS, nullptr},
      {"blowfish-cts-password", craBlowfish, acmCTS, "spade"},
      {"rijndael256-cbc-key", craRijndael_256, acmCBC, nullptr},
      {"twofish128-ofb-password", craTwofish_128, acmOFB, "hoe"},
      {"3des24-cfb-key", craDES_Triple_24, acmCFB, nullptr},
  };
  const TCompressionAlgorithm algorithms[] = {caNone, caZLIB, caBZIP, caPPM};
  // exactBlock is the file size divided by the largest part count from 8 down to 2 that divides it
  // evenly: a 65536-byte file gives 8 parts of 8192. If none divides it, the whole file is one
  // block.
  int32_t exactBlock = static_cast<int32_t>(original.size());
  for (int32_t parts = 8; parts >= 2; --parts) {
    if (original.size() % static_cast<size_t>(parts) == 0) {
      exactBlock = static_cast<int32_t>(original.size()) / parts;
      break;
    }
  }
  // run counts the 4 × 5 = 20 combinations. It alternates the block size and gives each component
  // its own name.
  int run = 0;
  for (const TCompressionAlgorithm algorithm : algorithms) {
    for (const BackupCipher& cipher : ciphers) {
      SCOPED_TRACE(std::string(cipher.Name) + " algorithm " + std::to_string(algorithm));
      TVLMDatabase* database = Component(file, "Garden" + std::to_string(run));
      database->BackupParams().SetCompressionAlgorithm(algorithm);
      // Every other run with blocks that divide the file exactly (no short last block).
      database->BackupParams().SetBlockSize(run % 2 == 0 ? 7001 : exactBlock);
      ApplyCipher(database->BackupParams().CryptoParams(), cipher);
      database->Backup(Path("garden.vbk"));
      // The database changes; the restore brings the backed-up file back.
      test_support::WriteWholeFile(file, "not the garden any more");
      // The file was overwritten with a short text, so only a restore that writes the whole
      // backed-up file passes the byte comparison.
      database->Restore(Path("garden.vbk"));
      EXPECT_EQ(ReadBytes(file), original);
      ++run;
      delete database;
    }
  }
  // After 20 backups and restores only the backup and the database remain, so neither operation
  // leaves temporary files or journals behind; the restored file must also pass the engine and the
  // checker.
  EXPECT_EQ(FolderNames(FDir.Path()), (std::set<std::string>{"garden.vbk", "garden.vdb"}));
  ExpectGarden(file);
}

// The database's own cipher (Blowfish with "rake") and the backup's cipher (Rijndael 128 with
// "shed") are separate, and the backup holds the file's stored, encrypted bytes.
TEST_F(BackupRestore, AnEncryptedDatabaseIsBackedUpAsItsStoredBytes) {
  const std::string file = MakeGarden("locked.vdb", "rake");
  const Bytes original = ReadBytes(file);
  TVLMDatabase* database = Component(file, "Locked");
  database->CryptoParams().SetCryptoAlgorithm(craBlowfish);
  database->CryptoParams().SetPassword("rake");
  database->BackupParams().SetCompressionAlgorithm(caZLIB);
  ApplyCipher(database->BackupParams().CryptoParams(), {"", craRijndael_128, acmCTS, "shed"});
  database->Backup(Path("locked.vbk"));
  // Removing the file shows that Restore creates it. Opening it afterwards needs the database
  // password, which stays set on the component.
  ASSERT_TRUE(fs::remove(file));
  database->Restore(Path("locked.vbk"));
  EXPECT_EQ(ReadBytes(file), original);
  database->Open();
  TStringList tables;
  database->GetTablesList(&tables);
  EXPECT_EQ(tables.Count(), 2);
}

TEST_F(BackupRestore, AnEmptyInfoBlockLeavesTheListAlone) {
  const std::string file = Path("empty.vdb");
  CreateWithComponent(file);
  TVLMDatabase* database = Component(file, "Empty");
  // A database with no tables and no description is backed up with an info length of 0.
  database->Backup(Path("empty.vbk"));
  const Bytes backup = ReadBytes(Path("empty.vbk"));
  EXPECT_EQ(ReadLE<int32_t>(backup, 302), 0);
  TStringList tables;
  tables.Add("untouched");
  // With nothing to read, the list passed in is neither cleared nor filled, so its earlier entry
  // stays.
  const TVLMBackupInfo info = database->GetBackupInfo(Path("empty.vbk"), &tables);
  EXPECT_EQ(info.Description, "");
  EXPECT_EQ(info.TableCount, 0);
  ASSERT_EQ(tables.Count(), 1);
  EXPECT_EQ(tables[0], "untouched");
}

// ---- Wrong keys, no backups ---------------------------------------------------------------

TEST_F(BackupRestore, AWrongKeyGivesOnlyTheFlagsAndRestoresNothing) {
  const std::string file = MakeGarden();
  TVLMDatabase* database = Component(file, "Garden");
  database->BackupParams().SetDescription("secret beds");
  ApplyCipher(database->BackupParams().CryptoParams(), {"", craTwofish_256, acmCTS, "right"});
  database->Backup(Path("garden.vbk"));
  EXPECT_TRUE(database->IsVellumarkBackupFileCryptoParamsValid(Path("garden.vbk")));

  // Only the password changes. The signature still matches, but the key check now fails.
  database->BackupParams().CryptoParams().SetPassword("wrong");
  test_support::WriteWholeFile(file, "kept as it is");
  EXPECT_TRUE(database->IsVellumarkBackupFile(Path("garden.vbk")));
  EXPECT_FALSE(database->IsVellumarkBackupFileCryptoParamsValid(Path("garden.vbk")));
  TStringList tables;
  tables.Add("untouched");
  // Without the right key only the clear flags are filled. Every encrypted field reads as zero or
  // empty, and the list is left alone.
  const TVLMBackupInfo info = database->GetBackupInfo(Path("garden.vbk"), &tables);
  EXPECT_TRUE(info.Encrypted);
  EXPECT_TRUE(info.PasswordFlag);
  EXPECT_EQ(info.Description, "");
  EXPECT_EQ(info.TableCount, 0);
  EXPECT_EQ(info.DatabaseSize, 0);
  EXPECT_EQ(info.BackupTime, 0);
  EXPECT_EQ(tables.Count(), 1);
  // The refused restore leaves the database's replacement text in place and adds no other file.
  access_test::ExpectDatabaseError([&] { database->Restore(Path("garden.vbk")); }, kInvalidCrypto);
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(file), "kept as it is");
  EXPECT_EQ(FolderNames(FDir.Path()), (std::set<std::string>{"garden.vbk", "garden.vdb"}));
}

TEST_F(BackupRestore, ShortOrUnsignedFilesAreNoBackups) {
  TVLMDatabase* database = Component(Path("none.vdb"), "None");
  // Two files that start with the signature bound the length check: 305 bytes is refused, and 306
  // bytes, the size of the fixed header, is accepted with every other byte zero.
  Bytes bytes = FromHex("564C4D42");
  bytes.resize(305, 0);
  test_support::WriteWholeFile(Path("305.vbk"), bytes);
  bytes.resize(306, 0);
  test_support::WriteWholeFile(Path("306.vbk"), bytes);
  // Changing the fourth byte breaks the signature.
  bytes[3] = 'C';
  test_support::WriteWholeFile(Path("unsigned.vbk"), bytes);

  EXPECT_FALSE(database->IsVellumarkBackupFile(Path("305.vbk")));
  EXPECT_TRUE(database->IsVellumarkBackupFile(Path("306.vbk")));
  EXPECT_FALSE(database->IsVellumarkBackupFile(Path("unsigned.vbk")));
  // A missing file and a folder are not backups, and this check raises no error for them.
  EXPECT_FALSE(database->IsVellumarkBackupFile(Path("missing.vbk")));
  EXPECT_FALSE(database->IsVellumarkBackupFile(FDir.Path().string()));
  EXPECT_FALSE(database->IsVellumarkBackupFileCryptoParamsValid(Path("305.vbk")));
  // Reading info from or restoring a file that is not a backup raises the invalid-backup error,
  // while a missing file has an error of its own.
  for (const char* name : {"305.vbk", "unsigned.vbk"}) {
    access_test::ExpectDatabaseError([&] { database->GetBackupInfo(Path(name), nullptr); },
                                     kInvalidBackup);
    access_test::ExpectDatabaseError([&] { database->Restore(Path(name)); }, kInvalidBackup);
  }
  access_test::ExpectDatabaseError([&] { database->GetBackupInfo(Path("missing.vbk"), nullptr); },
                                   kMissingBackup);
  access_test::ExpectDatabaseError([&] { database->Restore(Path("missing.vbk")); }, kMissingBackup);
  // None of the refused calls creates the database file.
  EXPECT_FALSE(fs::exists(Path("none.vdb")));
}

// ---- Damaged backups ----------------------------------------------------------------------

// Every damaged or cut backup is refused with the same error; the database file stays as it
// was and nothing is left beside it.
TEST_F(BackupRestore, DamagedBackupsAreRefusedAndTheDatabaseStays) {
  const std::string file = MakeGarden();
  TVLMDatabase* database = Component(file, "Garden");
  database->BackupParams().SetDescription("Beds");
  struct Source {
    const char* Name;
    TCompressionAlgorithm Algorithm;
    bool Encrypted;
  };
  const Source sources[] = {{"plain", caNone, false},
                            {"zlib", caZLIB, false},
                            {"bzip", caBZIP, false},
                            {"encrypted", caNone, true}};
  // Each case pairs a name for the trace with the bytes of a damaged backup made from a good one.
  std::vector<std::pair<std::string, Bytes>> cases;
  for (const Source& source : sources) {
    // BackupParams keeps its settings from one source to the next, so each pass sets algorithm,
    // block size and cipher again. With craNone a password is set, but no cipher is applied.
    database->BackupParams().SetCompressionAlgorithm(source.Algorithm);
    database->BackupParams().SetBlockSize(5000);
    ApplyCipher(database->BackupParams().CryptoParams(),
                source.Encrypted ? BackupCipher{"", craBlowfish, acmCTS, "fork"}
                                 : BackupCipher{"", craNone, acmCTS, "fork"});
    const std::string name = Path(std::string(source.Name) + ".vbk");
    database->Backup(name);
    const Bytes good = ReadBytes(name);
    // The encrypted source never uses the offset: the loop continues before the field patches,
    // which need readable header fields.
    const size_t dataOffset =
        source.Encrypted ? 0 : kVLMBackupHeaderSize + ReadLE<int32_t>(good, 302);
    const std::string prefix = source.Name;
    // Cuts and extra bytes apply to every source, encrypted included. Cutting 1000 bytes lands in
    // the data, cutting one byte removes the very end, and 9 appended bytes follow the last block.
    cases.push_back({prefix + " cut in the data", Slice(good, 0, good.size() - 1000)});
    cases.push_back({prefix + " cut by one byte", Slice(good, 0, good.size() - 1)});
    Bytes longer = good;
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    cases.push_back({prefix + " with bytes after the end", longer});
    if (source.Encrypted) continue;
    // Each patch overwrites one little-endian field of a copy of the good backup, at an offset
    // from the format table.
    auto patched = [&](const std::string& what, size_t offset, auto value) {
      Bytes bytes = good;
      WriteLE(bytes, offset, value);
      cases.push_back({prefix + " " + what, bytes});
    };
    cases.push_back({prefix + " cut in the info block", Slice(good, 0, kVLMBackupHeaderSize + 3)});
    // BlockSize 0 and one past kMaxBlockSize bound the block size. The values written at 8, 270
    // and 271 are ones the reader refuses, as the case names say.
    patched("BlockSize 0", 4, uint32_t{0});
    patched("BlockSize above the cap", 4, uint32_t{TVLMBackupParamsEditor::kMaxBlockSize + 1});
    patched("unknown compression", 8, uint8_t{4});
    patched("unknown cipher", 270, uint8_t{13});
    patched("unknown mode", 271, uint8_t{4});
    patched("negative size", 286, int64_t{-1});
    // A size off by one either way must fail too, since the stored data no longer adds up to it.
    patched("a larger size", 286, static_cast<int64_t>(fs::file_size(file) + 1));
    patched("a smaller size", 286, static_cast<int64_t>(fs::file_size(file) - 1));
    patched("negative table count", 294, int32_t{-1});
    patched("table count beyond the info", 294, int32_t{1000});
    patched("description beyond the info", 298, int32_t{1000});
    patched("negative info length", 302, int32_t{-5});
    patched("info beyond the file", 302, int32_t{0x7FFFFFF0});
    // With the description "Beds" taking 4 bytes, this offset is the first table name's u32 length
    // prefix.
    patched("a name beyond the info", kVLMBackupHeaderSize + 4, uint32_t{0xFFFFFF00});
    // Compressed data starts with an 8-byte block header: the stored length at dataOffset and the
    // block's own length at dataOffset + 4, which may not be 0 or above the BlockSize of 5000.
    if (source.Algorithm != caNone) {
      patched("a block of 0 bytes", dataOffset + 4, uint32_t{0});
      patched("a block above BlockSize", dataOffset + 4, uint32_t{5001});
      patched("a stored length of 0", dataOffset, uint32_t{0});
      patched("a stored length beyond the file", dataOffset, uint32_t{0x7FFFFFFF});
      Bytes garbled = good;
      // Flipping 32 bytes right after the first block header damages compressed content that the
      // decoder must reject.
      for (size_t i = dataOffset + 8; i < dataOffset + 40; ++i) garbled[i] ^= 0x5A;
      cases.push_back({prefix + " with a garbled block", garbled});
    }
  }
  const Bytes original = ReadBytes(file);
  // Every case gets the same error, and the database file keeps its bytes.
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    test_support::WriteWholeFile(Path("damaged.vbk"), bytes);
    access_test::ExpectDatabaseError([&] { database->Restore(Path("damaged.vbk")); },
                                     kInvalidBackup);
    EXPECT_EQ(ReadBytes(file), original);
  }
  // The name and description bounds are the header reader's too.
  for (const auto& [what, bytes] : cases) {
    // Only cases whose names mention the info block or a name are fed to GetBackupInfo, and each
    // must fail before any name reaches the list.
    if (what.find("info") == std::string::npos && what.find("name") == std::string::npos) continue;
    SCOPED_TRACE(what);
    test_support::WriteWholeFile(Path("damaged.vbk"), bytes);
    TStringList tables;
    access_test::ExpectDatabaseError([&] { database->GetBackupInfo(Path("damaged.vbk"), &tables); },
                                     kInvalidBackup);
    EXPECT_EQ(tables.Count(), 0);
  }
  // damaged.vbk is overwritten for every case, and one good backup per source remains.
  std::set<std::string> expected{"damaged.vbk", "garden.vdb"};
  for (const Source& source : sources) expected.insert(std::string(source.Name) + ".vbk");
  EXPECT_EQ(FolderNames(FDir.Path()), expected);
}

// ---- Aborts, progress ---------------------------------------------------------------------

TEST_F(BackupRestore, AnAbortedBackupLeavesNoFileAndTheOldBackupStays) {
  const std::string file = MakeGarden();
  TVLMDatabase* database = Component(file, "Garden");
  // An older backup already holds the name, so an aborted backup must leave it unchanged.
  test_support::WriteWholeFile(Path("garden.vbk"), "an older backup");
  for (const TCompressionAlgorithm algorithm : {caNone, caZLIB}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    database->BackupParams().SetCompressionAlgorithm(algorithm);
    database->BackupParams().SetBlockSize(4000);
    // seen starts empty for each algorithm, and the handler is replaced on each pass.
    std::vector<double> seen;
    database->OnProgress = [&](TComponent* Sender, double Progress, TVLMDatabaseOperation Operation,
                               bool& Abort) {
      EXPECT_EQ(Sender, database);
      EXPECT_EQ(Operation, dbopBackup);
      seen.push_back(Progress);
      // Setting Abort once progress passes 20 stops the backup with the aborted error.
      if (Progress > 20) Abort = true;
    };
    access_test::ExpectDatabaseError([&] { database->Backup(Path("garden.vbk")); }, kAborted);
    // There are at least the first report at 0 and the one that set Abort, and the last report is
    // below 100, so the copy did not finish.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_LT(seen.back(), 100);
    EXPECT_EQ(test_support::ReadWholeFile<std::string>(Path("garden.vbk")), "an older backup");
    EXPECT_EQ(FolderNames(FDir.Path()), (std::set<std::string>{"garden.vbk", "garden.vdb"}));
    // Nothing of the process still holds the discarded file.
    EXPECT_EQ(access_test::DeletedFilesHeld(FDir.Path()), 0);
  }
}

TEST_F(BackupRestore, AnAbortedRestoreKeepsTheDatabaseAndProgressRunsFromZeroToHundred) {
  const std::string file = MakeGarden();
  const Bytes original = ReadBytes(file);
  TVLMDatabase* database = Component(file, "Garden");
  database->BackupParams().SetCompressionAlgorithm(caBZIP);
  database->BackupParams().SetBlockSize(4000);
  std::vector<double> seen;
  // This handler only records progress. A full backup reports at least three values, from 0 up to
  // 100.
  database->OnProgress = [&](TComponent*, double Progress, TVLMDatabaseOperation Operation, bool&) {
    EXPECT_EQ(Operation, dbopBackup);
    seen.push_back(Progress);
  };
  database->Backup(Path("garden.vbk"));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);

  // The database now differs from the backup, so it can be seen that the aborted restore keeps it.
  test_support::WriteWholeFile(file, "the newer database");
  database->OnProgress = [&](TComponent*, double Progress, TVLMDatabaseOperation Operation,
                             bool& Abort) {
    EXPECT_EQ(Operation, dbopRestore);
    // The restore is aborted once it is past halfway.
    if (Progress > 50) Abort = true;
  };
  access_test::ExpectDatabaseError([&] { database->Restore(Path("garden.vbk")); }, kAborted);
  EXPECT_EQ(test_support::ReadWholeFile<std::string>(file), "the newer database");
  EXPECT_EQ(FolderNames(FDir.Path()), (std::set<std::string>{"garden.vbk", "garden.vdb"}));
  EXPECT_EQ(access_test::DeletedFilesHeld(FDir.Path()), 0);
  // Clearing the handler lets the same restore run to the end and bring the backed-up bytes back.
  database->OnProgress = nullptr;
  database->Restore(Path("garden.vbk"));
  EXPECT_EQ(ReadBytes(file), original);
}

// A rollback journal left beside the old file is not played onto the restored one.
TEST_F(BackupRestore, ARestoreDropsTheOldFilesJournal) {
  const std::string file = MakeGarden();
  TVLMDatabase* database = Component(file, "Garden");
  database->Backup(Path("garden.vbk"));
  // The journal's name comes from VLMJournalName for the database file; its content here is plain
  // text, not a journal.
  test_support::WriteWholeFile(VLMJournalName(file), "a journal of the old file");
  database->Restore(Path("garden.vbk"));
  // Restore removes the journal, and the restored file passes ExpectGarden.
  EXPECT_FALSE(fs::exists(VLMJournalName(file)));
  ExpectGarden(file);
}

// ---- Holding the file ---------------------------------------------------------------------

TEST_F(BackupRestore, TheFileHeldElsewhereIsRefused) {
  const std::string file = MakeGarden();
  const Bytes original = ReadBytes(file);
  TVLMDatabase* database = Component(file, "Garden");
  database->Backup(Path("garden.vbk"));

  // The backup named as the database itself (also through another name of the same file).
  access_test::ExpectDatabaseError([&] { database->Backup(file); }, kOpenDatabase);
  // A hard link gives the same file a second name. The backup is still refused, so the check goes
  // by the file and not by its path, and the database bytes stay untouched.
  fs::create_hard_link(file, Path("alias.vdb"));
  access_test::ExpectDatabaseError([&] { database->Backup(Path("alias.vdb")); }, kOpenDatabase);
  EXPECT_EQ(ReadBytes(file), original);
  ASSERT_TRUE(fs::remove(Path("alias.vdb")));

  // This component connected.
  database->Open();
  // While this component is connected, both backup and restore are refused; Close ends the hold.
  access_test::ExpectDatabaseError([&] { database->Backup(Path("other.vbk")); }, kOpenDatabase);
  access_test::ExpectDatabaseError([&] { database->Restore(Path("garden.vbk")); }, kOpenDatabase);
  database->Close();

  // Another component of this process.
  TVLMDatabase* other = Component(file, "Other");
  other->Open();
  // A second component of the same process holding the file is enough to refuse the restore.
  access_test::ExpectDatabaseError([&] { database->Restore(Path("garden.vbk")); }, kOpenDatabase);
  other->Close();

  // Another process.
  test_support::ChildPeer peer(access_test::FileHoldingPeer(file));
  // The child answers "1" once it holds the file open. While it does, the restore is refused and
  // leaves the file and the folder unchanged.
  ASSERT_EQ(peer.Ask("open"), "1");
  access_test::ExpectDatabaseError([&] { database->Restore(Path("garden.vbk")); }, kOpenDatabase);
  EXPECT_EQ(ReadBytes(file), original);
  EXPECT_EQ(FolderNames(FDir.Path()), (std::set<std::string>{"garden.vbk", "garden.vdb"}));
  // Once the child has closed the file, the same restore succeeds.
  ASSERT_EQ(peer.Ask("close"), "1");
  database->Restore(Path("garden.vbk"));
  EXPECT_EQ(ReadBytes(file), original);
}

// What the backup's name held before: an older backup (also one held exclusively by another
// handle) is replaced and its last handle closed afterwards; a folder of that name stays, and
// the backup fails on the rename without leaving its temporary file.
TEST_F(BackupRestore, ABackupReplacesAnOlderFileAndClosesItsLastHandle) {
  const std::string file = MakeGarden();
  TVLMDatabase* database = Component(file, "Garden");
  database->Backup(Path("fresh.vbk"));
  const Bytes fresh = ReadBytes(Path("fresh.vbk"));
  // The names expected after each step: the first backup, the backup that replaces another, and
  // the database.
  const std::set<std::string> names{"fresh.vbk", "garden.vbk", "garden.vdb"};

  test_support::WriteWholeFile(Path("garden.vbk"), "an older backup");
  // The older text at the name is replaced by a full backup.
  database->Backup(Path("garden.vbk"));
  // Only the header's time differs between two backups of the same file.
  Bytes written = ReadBytes(Path("garden.vbk"));
  ASSERT_EQ(written.size(), fresh.size());
  // The 8 time bytes at offset 278 are copied from the first backup, so everything else can be
  // compared whole.
  std::memcpy(written.data() + 278, fresh.data() + 278, 8);
  EXPECT_EQ(written, fresh);
  // The replaced file's last handle is closed in the background. Waiting first makes the count of
  // deleted files still held reliable.
  WaitForBackgroundCloses();
  EXPECT_EQ(access_test::DeletedFilesHeld(FDir.Path()), 0);
  EXPECT_EQ(FolderNames(FDir.Path()), names);

  {
    // other holds the previous backup exclusively. The new backup still takes the name, and other
    // keeps reading the replaced file, whose signature is still there.
    auto other = PosixFileSystem().Open(Path("garden.vbk"), true, TFileShare::Exclusive);
    database->Backup(Path("garden.vbk"));
    EXPECT_EQ(ReadBytes(Path("garden.vbk")).size(), fresh.size());
    uint8_t signature[4] = {};
    other->ReadAt(0, signature, 4);
    EXPECT_EQ(std::memcmp(signature, "VLMB", 4), 0);
  }
  // Leaving the scope closed other's handle; once background closes finish, no deleted file is
  // held.
  WaitForBackgroundCloses();
  EXPECT_EQ(access_test::DeletedFilesHeld(FDir.Path()), 0);

  ASSERT_TRUE(fs::remove(Path("garden.vbk")));
  // A folder at the name makes the backup fail with EOSError. The folder stays, and the unchanged
  // names show the temporary file is gone.
  fs::create_directory(Path("garden.vbk"));
  EXPECT_THROW(database->Backup(Path("garden.vbk")), EOSError);
  EXPECT_TRUE(fs::is_directory(Path("garden.vbk")));
  EXPECT_EQ(FolderNames(FDir.Path()), names);
}

TEST_F(BackupRestore, ABackupWhileAnotherProcessHoldsTheFileIsRefused) {
  const std::string file = MakeGarden();
  TVLMDatabase* database = Component(file, "Garden");
  test_support::ChildPeer peer(access_test::FileHoldingPeer(file));
  ASSERT_EQ(peer.Ask("open"), "1");
  // The table list is read through a shared connection; the copy needs the file alone.
  access_test::ExpectDatabaseError([&] { database->Backup(Path("garden.vbk")); }, kOpenDatabase);
  // The refused backup creates no file at the name.
  EXPECT_FALSE(fs::exists(Path("garden.vbk")));
  ASSERT_EQ(peer.Ask("close"), "1");
  // With the file released the backup completes and is recognised as a backup.
  database->Backup(Path("garden.vbk"));
  EXPECT_TRUE(database->IsVellumarkBackupFile(Path("garden.vbk")));
}

TEST_F(BackupRestore, ADatabaseThatIsNotLocalIsNotSupported) {
  TVLMDatabase* database = Component(Path("remote.vdb"), "Remote");
  // With a database that is not local, all four calls raise the unsupported error, and the
  // database file never has to exist.
  database->SetLocalDatabase(false);
  const std::string unsupported = "Error - operation is not supported";
  access_test::ExpectDatabaseError([&] { database->Backup(Path("r.vbk")); }, unsupported);
  access_test::ExpectDatabaseError([&] { database->Restore(Path("r.vbk")); }, unsupported);
  access_test::ExpectDatabaseError([&] { database->GetBackupInfo(Path("r.vbk"), nullptr); },
                                   unsupported);
  access_test::ExpectDatabaseError([&] { database->IsVellumarkBackupFile(Path("r.vbk")); },
                                   unsupported);
}

}  // namespace backup_test
