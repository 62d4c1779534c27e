// The consistency checker: clean on what the engine writes; on a damaged file a report that names
// each fault and its pages, never a crash or a loop; checks that grow the checker.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMDatabaseChecker.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"

namespace {

using namespace disk_test;

// A database with the system files and two tables ("Plants" with a metadata file of three
// pages, "Seeds").
struct TestDatabase {
  // Builds everything in an in-memory file system with 1024-byte pages. The order matters: the
  // system files must exist before the table list is opened at their recorded first page, and both
  // tables are then added through that list.
  explicit TestDatabase(const TVLMCryptoInfo& crypto = Crypto(craNone)) {
    Manager = NewManager(Files, crypto);
    Manager->CreateAndOpenDatabase("a.vdb", 1024, 8);
    System = CreateSystemFiles(*Manager);
    List = std::make_unique<TVLMTableListFile>(*Manager);
    List->OpenFile(System.TableListFirstPageNo);
    Plants = CreateTestTable(*Manager, *List, "Plants", 2500);
    Seeds = CreateTestTable(*Manager, *List, "Seeds");
  }
  // Runs the checker on the manager as it stands. The damage cases call it only after their
  // changes have been applied or patched in.
  TVLMCheckReport Check() { return VLMCheckDatabase(*Manager); }
  // Replaces the list entry that has the same name, saves the list and applies the pending
  // changes. The damaged item is then no longer pending when the check runs.
  void SetItem(const TVLMTableListItem& item) {
    *List->GetTableItem(item.Name.str()) = item;
    List->Save();
    Manager->ApplyChanges(-2);
  }

  // Declared before Manager, so it is destroyed after it: members are destroyed in reverse order,
  // and the manager never outlives its files.
  TMemoryFileSystem Files;
  std::unique_ptr<TVLMDiskPageManager> Manager;
  TSystemFiles System;
  std::unique_ptr<TVLMTableListFile> List;
  TVLMTableListItem Plants;
  TVLMTableListItem Seeds;
};

TEST(DatabaseChecker, WhatTheEngineWritesIsClean) {
  // The same layout is checked unencrypted and with Rijndael-256 in CBC mode. Encrypted pages must
  // pass the same checks once read back.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    TestDatabase db(encrypted ? Crypto(craRijndael_256, acmCBC) : Crypto(craNone));
    const TVLMCheckReport report = ExpectConsistentDatabase(*db.Manager);
    EXPECT_EQ(report.ToString(), "");
    EXPECT_FALSE(db.Manager->HasPendingChanges()) << "the checker changes nothing";
    // The checker's session may never have touched a page and so have no dirty list at all. Both a
    // null list and an empty one count as "changed nothing".
    const TVLMPageList* dirty = db.Manager->DirtyList(kDatabaseCheckerSessionID);
    EXPECT_TRUE(dirty == nullptr || dirty->Count() == 0);
  }
}

TEST(DatabaseChecker, ACheckOfAClosedFileFromAFreshPageManagerIsCleanToo) {
  TestDatabase db;
  // The file is closed and then opened by a second manager. A clean result then rests on the
  // stored bytes alone, not on anything the first manager still had cached.
  db.Manager->CloseDatabase();
  auto reader = OpenDatabase(db.Files, "a.vdb", Crypto(craNone), false, true);
  ExpectConsistentDatabase(*reader);
}

// The seed of the internal-file fuzz target: a database of 64-byte pages laid out by hand from the
// format's byte tables (directory, session slots, a table list of one item, the table's four
// files). What this code reads from it and what the checker says must agree with the tables.
TEST(DatabaseChecker, AFileLaidOutByHandFromTheFormatLoadsAndChecksClean) {
  std::ifstream in(std::string(SOWBROOK_TEST_DATA_DIR) +
                       "/../../fuzz/corpus/fuzz_internal_file_load/sound_one_table",
                   std::ios::binary);
  const std::vector<char> pages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The corpus file holds exactly 34 pages of 64 bytes, which is 2176 bytes.
  ASSERT_EQ(pages.size(), 34u * 64);
  TMemoryFileSystem files;
  auto manager = NewManager(files);
  manager->CreateAndOpenDatabase("a.vdb", 64, 8);
  // The fresh database ends at page 2. Each add must return the next number, 3 through 36, so that
  // the one write below lands on pages the manager knows.
  for (int32_t pageNo = 3; pageNo < 3 + 34; ++pageNo) ASSERT_EQ(manager->DirectAddPage(), pageNo);
  // All 2176 bytes are written at page 3's offset, so the corpus's first page becomes page 3.
  manager->DatabaseFile().WriteBuffer(pages.data(), manager->GetPageOffset(3), 34 * 64, 0);

  TVLMSystemDirectory directory(*manager);
  directory.LoadDirectory();
  EXPECT_EQ(directory.GetFileFirstPageNo(dbftActiveSessionsList), 4);
  TVLMTableListFile list(*manager);
  list.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
  const TVLMTableListItem plants = *list.GetTableItem("PLANTS");
  EXPECT_EQ(plants.TableID, 1);
  // The table list of a single item still spans a chain of 24 of these small pages.
  EXPECT_EQ(list.File().PageList().size(), 24u);
  TMemoryStream metadata;
  TVLMTableMetadataFile(*manager).ReadFile(1, plants.MetadataFirstPageNo, metadata);
  EXPECT_EQ(std::string(static_cast<const char*>(metadata.Memory()), 5), "hello");
  const TVLMCheckReport report = ExpectConsistentDatabase(*manager);
  EXPECT_EQ(report.ToString(), "");
}

// A Damage function mutates a database that was checked clean. Reported is a substring looked for
// in the report, and PagesNamed is checked on each violation whose message contains it.
struct DamageCase {
  const char* Name;
  void (*Damage)(TestDatabase&);
  const char* Reported;
  bool PagesNamed;  // the report lists the pages involved
};

std::vector<DamageCase> DamageCases() {
  return {
      {"two tables share a metadata file",
       [](TestDatabase& db) {
         // Seeds takes over both Plants' metadata chain and Plants' table ID.
         TVLMTableListItem seeds = db.Seeds;
         seeds.MetadataFirstPageNo = db.Plants.MetadataFirstPageNo;
         seeds.TableID = db.Plants.TableID;
         db.SetItem(seeds);
       },
       "is owned twice: by the metadata file of table 'Plants' and by the metadata file of "
       "table 'Seeds'",
       true},
      {"a chain longer than its size",
       [](TestDatabase& db) {
         // Appends a page, gives it the leading bytes and page type shown, and marks it as the end
         // of its chain. It is then hung behind Seeds' most-updated first page, so the chain holds
         // two pages while the stored size of 0 needs one.
         const int32_t extra = db.Manager->DirectAddPage();
         PatchPage(*db.Manager, extra, [](uint8_t* page) {
           std::memcpy(page, "VMSP", 4);
           VLMSetPageType(page, VLMPageTypeIDTableMostUpdated);
           VLMSetNextPageNo(page, -1);
         });
         PatchPage(*db.Manager, db.Seeds.MostUpdatedFirstPageNo,
                   [&](uint8_t* page) { VLMSetNextPageNo(page, extra); });
       },
       "its chain has 2 pages, but its stored size 0 needs 1", true},
      {"a first page of another owner",
       [](TestDatabase& db) {
         // Only the owner ID in the PFS map's first page changes. The report states the ID it
         // expected, 2 here.
         PatchPage(*db.Manager, db.Seeds.PFSMapFirstPageNo,
                   [](uint8_t* page) { VLMSetPageOwnerObjectID(page, 77); });
       },
       "has owner ID 77 instead of 2", true},
      {"an item pointing at a bitmap page",
       [](TestDatabase& db) {
         TVLMTableListItem seeds = db.Seeds;
         seeds.TableLocksFirstPageNo = 2;
         db.SetItem(seeds);
       },
       "the table-locks file of table 'Seeds': its first page 2 is not a page", true},
      {"the directory's page type",
       [](TestDatabase& db) {
         PatchPage(*db.Manager, 3, [](uint8_t* page) { VLMSetPageType(page, 12); });
       },
       "the system directory: Error - invalid page type = 12 instead of 5, pageNo = 3", true},
      {"a cyclic table list",
       [](TestDatabase& db) {
         const std::vector<int32_t>& chain = db.List->File().PageList();
         // Points the last page of the table list at its first page. Following the chain would
         // then never end, and the checker must report the cycle instead.
         PatchPage(*db.Manager, chain.back(), [&](uint8_t* page) { VLMSetNextPageNo(page, chain[0]); });
       },
       "leads back to pageNo", true},
      {"a page nobody owns",
       [](TestDatabase& db) { db.Manager->DirectAddPage(); },
       "is set but the page is free", false},
      {"bytes after the last page",
       [](TestDatabase& db) {
         auto& file = db.Manager->DatabaseFile();
         // Ten extra bytes leave the file one partial page longer than its page count says.
         file.SetSize(file.GetSize() + 10);
       },
       "bytes, but its", false},
  };
}

TEST(DatabaseChecker, EachDamageIsReportedWithItsPages) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.Name);
    TestDatabase db;
    // Each case starts from a new database that is asserted clean, so whatever is reported comes
    // from the damage alone. The second Check runs only to print a failure.
    ASSERT_TRUE(db.Check().IsClean()) << db.Check().ToString();
    c.Damage(db);
    const TVLMCheckReport report = db.Check();
    ASSERT_TRUE(report.Mentions(c.Reported)) << report.ToString();
    for (const TVLMCheckViolation& violation : report.Violations()) {
      // Other violations the damage causes are allowed; only the ones naming the expected fault
      // are held to PagesNamed.
      if (violation.Message.find(c.Reported) == std::string::npos) continue;
      EXPECT_EQ(violation.PageNos.empty(), !c.PagesNamed) << violation.Message;
    }
  }
}

TEST(DatabaseChecker, ChecksAreAddedInPhasesAndAFailingOneStopsOnlyItself) {
  TestDatabase db;
  // Stays -1 unless the "counts" check actually ran.
  int64_t ownedSeenByCrossCheck = -1;
  // Both extra checks come before the defaults in the list. Because "counts" still sees every page
  // owned, the phase, not the list position, decides when a check runs.
  std::vector<TVLMDatabaseCheck> checks = {
      {"counts", TVLMCheckPhase::CrossCheck,
       [&](TVLMCheckContext& context) { ownedSeenByCrossCheck = context.OwnedPageCount(); }},
      {"throws", TVLMCheckPhase::Ownership,
       [](TVLMCheckContext&) { throw EVLMException(12345, "broken on purpose"); }},
  };
  for (const TVLMDatabaseCheck& check : VLMDefaultDatabaseChecks()) checks.push_back(check);
  const TVLMCheckReport report = VLMCheckDatabase(*db.Manager, checks);
  // Exactly one violation: the throwing check is reported, and neither it nor anything else stops
  // the other checks, so the clean database yields nothing more.
  ASSERT_EQ(report.Violations().size(), 1u) << report.ToString();
  EXPECT_NE(report.Violations()[0].Message.find("check 'throws' stopped: broken on purpose"),
            std::string::npos);
  // The cross check ran last, with every page of the file owned.
  EXPECT_EQ(ownedSeenByCrossCheck, db.Manager->GetPageCount());
  // What the built-in checks found is there for later checks.
  std::vector<TVLMDatabaseCheck> later = VLMDefaultDatabaseChecks();
  size_t plantsMetadata = 0;
  later.push_back({"reads found files", TVLMCheckPhase::CrossCheck, [&](TVLMCheckContext& context) {
                     // An ASSERT inside the lambda only returns from the lambda. The size test
                     // below then catches a check that never read the metadata.
                     ASSERT_EQ(context.Found().Tables.size(), 2u);
                     plantsMetadata = context.Found().Tables[0].Metadata.Data.size();
                     EXPECT_EQ(context.Found().Tables[0].Metadata.Data, MetadataBytes(2500, 1));
                   }});
  EXPECT_TRUE(VLMCheckDatabase(*db.Manager, later).IsClean());
  // 2500 is the metadata size Plants was created with.
  EXPECT_EQ(plantsMetadata, 2500u);
}

TEST(DatabaseChecker, AReportKeepsItsFirstViolationsAndCountsTheRest) {
  TVLMCheckReport report;
  for (int i = 0; i < 250; ++i) report.Add("violation " + std::to_string(i), {i});
  // 250 violations are added and 50 are counted as dropped, so the report keeps 200 of them and
  // kMaxViolations is 200.
  EXPECT_EQ(report.Violations().size(), TVLMCheckReport::kMaxViolations);
  EXPECT_EQ(report.DroppedCount(), 50);
  EXPECT_FALSE(report.IsClean());
  const std::string text = report.ToString();
  // Each violation is printed with its page list on its own line, and the dropped ones appear as a
  // single count line.
  EXPECT_NE(text.find("violation 0 [pages: 0]\n"), std::string::npos);
  EXPECT_NE(text.find("... and 50 more\n"), std::string::npos);
}

}  // namespace
