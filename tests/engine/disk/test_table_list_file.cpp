// The table list: its 544-byte items, lookups without regard to case through the engine's own
// Windows-1252 table, creating, deleting and renaming, table IDs, names the code page cannot hold,
// and a list whose size is not a whole number of items.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/disk/VLMTableListFile.h"
#include "platform/ByteOrder.h"
#include "platform/MemoryFile.h"
#include "platform/StringList.h"
#include "tests/engine/disk/DatabaseCheckSupport.h"
#include "tests/engine/disk/DiskTestSupport.h"
#include "tests/support/EngineErrors.h"

namespace {

using namespace disk_test;
using test_support::CodeOf;

// FList is the object the tests change; NewList builds a separate object that reads the list from
// its pages, so checks see what was saved, not what FList has in memory.
class TableList : public ::testing::Test {
 protected:
  void SetUp() override {
    FManager = NewManager(FFiles);
    FManager->CreateAndOpenDatabase("a.vdb", 4096, 8);
    FSystem = CreateSystemFiles(*FManager);
    FList = NewList();
  }
  // The consistency check runs after every test, so tests that damage the list repair it before
  // they return.
  void TearDown() override { ExpectConsistentDatabase(*FManager); }

  // A list object as another session or process would make it.
  std::unique_ptr<TVLMTableListFile> NewList() {
    // Opens on the table list's first page, as CreateSystemFiles reported it.
    auto list = std::make_unique<TVLMTableListFile>(*FManager);
    list->OpenFile(FSystem.TableListFirstPageNo);
    return list;
  }
  // Names come back in list order, which the tests below compare directly.
  std::vector<std::string> Names() {
    TStringList names;
    NewList()->GetTablesList(names);
    std::vector<std::string> result;
    for (int32_t i = 0; i < names.Count(); ++i) result.push_back(names[i]);
    return result;
  }
  // Returns the new item as created, including the TableID it was given.
  TVLMTableListItem Create(const std::string& name) { return CreateTestTable(*FManager, *FList, name); }

  TMemoryFileSystem FFiles;
  std::unique_ptr<TVLMDiskPageManager> FManager;
  TSystemFiles FSystem;
  std::unique_ptr<TVLMTableListFile> FList;
};

// Encode writes the name's length in byte 0 and the name after it, then five little-endian 32-bit
// numbers from offset 256, and zeroes every other byte.
TEST(TableListItem, EncodesAsTheByteTableSays) {
  TVLMTableListItem item;
  item.Name = "Plants";
  item.TableID = 3;
  item.MetadataFirstPageNo = 0x0102;
  item.MostUpdatedFirstPageNo = 0x030405;
  item.PFSMapFirstPageNo = 7;
  item.TableLocksFirstPageNo = -1;
  // The 0xCC fill makes any byte Encode failed to write show up in the comparison.
  std::vector<uint8_t> bytes(544, 0xCC);
  item.Encode(bytes.data());
  std::vector<uint8_t> expected(544, 0);
  const uint8_t name[] = {6, 'P', 'l', 'a', 'n', 't', 's'};
  std::copy(std::begin(name), std::end(name), expected.begin());
  const uint8_t numbers[] = {3, 0, 0, 0,           // 256 table ID
                             0x02, 0x01, 0, 0,     // 260 metadata
                             0x05, 0x04, 0x03, 0,  // 264 most-updated
                             7, 0, 0, 0,           // 268 PFS-map
                             0xFF, 0xFF, 0xFF, 0xFF};  // 272 table-locks
  std::copy(std::begin(numbers), std::end(numbers), expected.begin() + 256);
  EXPECT_EQ(bytes, expected);
  const TVLMTableListItem back = TVLMTableListItem::Decode(bytes.data());
  EXPECT_EQ(back.Name, "Plants");
  EXPECT_EQ(back.TableID, 3);
  EXPECT_EQ(back.MostUpdatedFirstPageNo, 0x030405);
  EXPECT_EQ(back.TableLocksFirstPageNo, -1);
  // A full-length name uses all 255 bytes after its length byte.
  bytes[0] = 255;
  EXPECT_EQ(TVLMTableListItem::Decode(bytes.data()).Name.size(), 255u);
}

TEST_F(TableList, ANewDatabaseHasNoTables) {
  // With no items the next table ID is 1.
  EXPECT_EQ(FList->GetNextTableID(), 1);
  EXPECT_TRUE(Names().empty());
  TVLMTableListItem item;
  EXPECT_FALSE(FList->GetTableItemIfExists("Plants", item));
  // An empty name is simply not found; it raises no error.
  EXPECT_FALSE(FList->IsTableExist(""));
}

TEST_F(TableList, LookupsIgnoreCaseByTheFixedCodePageTable) {
  // Case is folded only by the list's fixed character table, as the comments on the cases show; a
  // trailing space or a dropped accent makes a different name.
  for (const char* name : {"Plants", "\xC4pfel", "\x9A\xE9t\xFF", "inventory"}) Create(name);
  struct Case {
    const char* Asked;
    bool Found;
  };
  for (const Case c : {Case{"PLANTS", true}, Case{"plants", true}, Case{"Plants ", false},
                       Case{"\xE4PFEL", true},            // Ä and ä
                       Case{"\x8A\xC9T\x9F", true},        // š é ÿ and Š É Ÿ
                       Case{"INVENTORY", true},            // no dotted capital I
                       Case{"APFEL", false}}) {            // accents count
    SCOPED_TRACE(c.Asked);
    EXPECT_EQ(NewList()->IsTableExist(c.Asked), c.Found);
  }
  // A name that differs only in case is refused as already existing.
  EXPECT_EQ(CodeOf([&] { Create("plants"); }), kTableListExistsCode);
  TVLMTableListItem item;
  ASSERT_TRUE(FList->GetTableItemIfExists("\xE4pfel", item));
  // The lookup returns the stored spelling, not the one asked for, and the second table created
  // has ID 2.
  EXPECT_EQ(item.Name, "\xC4pfel");
  EXPECT_EQ(item.TableID, 2);
}

TEST_F(TableList, NamesTheCodePageCannotHoldAreRefused) {
  Create("Plants");
  // Each of these names holds a byte the code page has no character for; both create and rename
  // onto such a name are refused, and the list is left unchanged.
  for (const char* bad : {"Pl\x81nts", "\x8D", "a\x8F", "\x90x", "x\x9D"}) {
    SCOPED_TRACE(bad);
    TVLMTableListItem item;
    item.Name = bad;
    EXPECT_EQ(CodeOf([&] { FList->CreateTable(item); }), kTableNameCharacterCode);
    EXPECT_EQ(CodeOf([&] { FList->RenameTable("Plants", bad); }), kTableNameCharacterCode);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"Plants"});

  // VLMAnsiTableName converts UTF-16 names to the one-byte code page. On failure the message names
  // the first character it cannot convert and its 1-based position in characters: the surrogate
  // pair for U+1F331 counts as position 3, and a lone surrogate is refused as well.
  EXPECT_EQ(VLMAnsiTableName(u"M\u00FCller \u20AC"), "M\xFCller \x80");
  struct Case {
    std::u16string Name;
    const char* Character;
  };
  for (const Case& c : {Case{u"\u0141\u00F3d\u017A", "U+0141 at position 1"},
                        Case{u"ab\U0001F331", "U+1F331 at position 3"},
                        Case{u"x\u0081", "U+0081 at position 2"},
                        Case{u"\xD800z", "U+D800 at position 1"}}) {
    ExpectEngineError([&] { VLMAnsiTableName(c.Name); }, kTableNameCharacterCode, c.Character);
  }
}

// The next ID follows the item count, not the highest ID in use: after one delete two items
// remain, so the next ID is 3, which Third already holds.
TEST_F(TableList, DeletingKeepsTheOrderAndIDsRecurAsTheListShrinks) {
  const TVLMTableListItem first = Create("First");
  const TVLMTableListItem second = Create("Second");
  const TVLMTableListItem third = Create("Third");
  EXPECT_EQ(first.TableID, 1);
  EXPECT_EQ(second.TableID, 2);
  EXPECT_EQ(third.TableID, 3);

  // Deleting matches names without regard to case, like the lookups.
  DropTestTable(*FManager, *FList, "second");
  EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Third"}));
  EXPECT_EQ(FList->GetNextTableID(), 3);
  // The new table gets the ID the third still has: IDs count items, they are not unique.
  const TVLMTableListItem fourth = Create("Fourth");
  EXPECT_EQ(fourth.TableID, 3);
  EXPECT_EQ(NewList()->GetTableItem("Third")->TableID, 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Third", "Fourth"}));
  EXPECT_EQ(CodeOf([&] { FList->DeleteTable("Second"); }), kTableListNotFoundCode);
  EXPECT_EQ(CodeOf([&] { FList->GetTableItem("Second"); }), kTableListNotFoundCode);
  ExpectConsistentDatabase(*FManager);

  // Once every table is gone, in any order, the next ID is back to 1 and the file is back to one
  // page.
  for (const char* name : {"Third", "First", "Fourth"}) DropTestTable(*FManager, *FList, name);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(FList->GetNextTableID(), 1);
  EXPECT_EQ(FList->File().PageList().size(), 1u);
}

// RenameTable renames every item whose name matches without regard to case, and cuts new names to
// 255 bytes.
TEST_F(TableList, RenamingChangesEveryMatchAndCutsLongNames) {
  Create("Plants");
  Create("Seeds");
  FList->RenameTable("PLANTS", "Crops");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Crops", "Seeds"}));
  const std::string longName(300, 'n');
  FList->RenameTable("crops", longName);
  EXPECT_EQ(Names()[0], longName.substr(0, 255));
  EXPECT_EQ(CodeOf([&] { FList->RenameTable("Plants", "Other"); }), kTableListNotFoundCode);
  // Renaming onto a listed name is the caller's test, not the list's.
  FList->RenameTable("Seeds", longName.substr(0, 255));
  EXPECT_EQ(Names(), (std::vector<std::string>(2, longName.substr(0, 255))));
  FList->RenameTable(longName.substr(0, 255), "Both");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Both", "Both"}));
  FManager->ApplyChanges(-2);
  const TVLMCheckReport report = VLMCheckDatabase(*FManager);
  EXPECT_TRUE(report.Mentions("names table 'Both' twice")) << report.ToString();
  // Both items are renamed again; the first one found is then set to Crops directly and saved, so
  // no duplicate is left for TearDown's check.
  FList->RenameTable("Both", "Single");  // both again
  TVLMTableListItem* first = FList->GetTableItem("Single");
  first->Name = "Crops";
  FList->Save();
  FManager->ApplyChanges(-2);
}

// Twenty 544-byte items take three pages; a new object reads all of them back, and TABLE19, the
// 20th created, has ID 20.
TEST_F(TableList, AListOfManyTablesSpansPagesAndReadsBackFromAnotherObject) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("Table" + std::to_string(i));
    Create(names.back());
  }
  EXPECT_EQ(Names(), names);
  auto other = NewList();
  EXPECT_EQ(other->GetTableItem("TABLE19")->TableID, 20);
  EXPECT_EQ(other->File().PageList().size(), 3u);  // 20 x 544 bytes
  EXPECT_EQ(other->Items().size(), 20u);
}

// A zero byte is appended so the list's data is 545 bytes. Any new list object then refuses the
// file and names both sizes, and the checker reports the byte count.
TEST_F(TableList, AListWhoseSizeIsNoWholeNumberOfItemsIsRefused) {
  Create("Plants");
  TVLMInternalDBFile raw(*FManager, PageTypeIDTableList);
  raw.OpenFile(FSystem.TableListFirstPageNo, false);
  raw.ReadFile(-2);
  std::vector<uint8_t> bytes(raw.Data(), raw.Data() + raw.Size());
  bytes.push_back(0);
  raw.ResizeFileData(545);
  std::copy(bytes.begin(), bytes.end(), raw.Data());
  raw.WriteFile(-2);
  FManager->ApplyChanges(-2);
  ExpectEngineError([&] { NewList()->IsTableExist("Plants"); }, kTableListStructureCode,
                    "File size = 545, record size = 544");
  const TVLMCheckReport report = VLMCheckDatabase(*FManager);
  EXPECT_TRUE(report.Mentions("545 bytes")) << report.ToString();
  // The original 544 bytes are written back, so TearDown's consistency check passes.
  raw.ResizeFileData(544);
  std::copy(bytes.begin(), bytes.begin() + 544, raw.Data());
  raw.WriteFile(-2);
  FManager->ApplyChanges(-2);
}

}  // namespace
