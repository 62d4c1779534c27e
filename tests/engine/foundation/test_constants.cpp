// Engine constants: defaults, signature, page-type names, reserved words.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "platform/FileIO.h"

// DATE_IS_NULL is compared as a 32-bit pattern so that only its top bit is set, and the disk
// signature is checked as its four bytes read as text.
TEST(EngineConstants, Defaults) {
  EXPECT_EQ(VLMDefaultPageMangerCacheCapactiy, 30);
  EXPECT_EQ(VLMDefaultMemoryPageSize, 4096);
  EXPECT_EQ(VLMDefaultTemporaryPageSize, 4096);
  EXPECT_EQ(VLMDefaultMemoryTableAllocBy, 1000);
  EXPECT_EQ(VLMDefaultSessionCount, 367);
  EXPECT_EQ(DefaultBLOBBlockSize, 102400);
  EXPECT_EQ(static_cast<uint32_t>(DATE_IS_NULL), 0x80000000u);
  EXPECT_EQ(std::string(VLMDiskSignature.begin(), VLMDiskSignature.end()), "VMS2");
  EXPECT_STREQ(Lf, "\n");
  EXPECT_STREQ(Cr, "\r");
  EXPECT_STREQ(Crlf, "\r\n");
  EXPECT_STREQ(Tab, "\t");
}

// The folder must end in '/', so a file name can be appended to it directly.
TEST(EngineConstants, TempDirIsTheUsersTemporaryFolder) {
  EXPECT_FALSE(VLMDefaultTempDir.empty());
  EXPECT_EQ(VLMDefaultTempDir, GetTempPath());
  EXPECT_EQ(VLMDefaultTempDir.back(), '/');
}

// The names are pinned as they stand, including the "VLM" prefix that only entries 14 and 15
// carry. The set proves that all 16 are distinct.
TEST(EngineConstants, PageTypeNames) {
  ASSERT_EQ(VLMPageTypeNames.size(), 16u);
  EXPECT_EQ(VLMPageTypeNames[0], "PageTypeIDUnknown");
  EXPECT_EQ(VLMPageTypeNames[1], "PageTypeIDEmpty");
  EXPECT_EQ(VLMPageTypeNames[5], "PageTypeIDFileSystemDirectory");
  EXPECT_EQ(VLMPageTypeNames[13], "PageTypeIDTablePFS");
  EXPECT_EQ(VLMPageTypeNames[14], "VLMPageTypeIDTableMetadata");
  EXPECT_EQ(VLMPageTypeNames[15], "VLMPageTypeIDTableMostUpdated");
  std::set<std::string_view> distinct(VLMPageTypeNames.begin(), VLMPageTypeNames.end());
  EXPECT_EQ(distinct.size(), 16u);
}

// Blank lines and lines starting with '#' are skipped. Each remaining line must equal the table
// entry at the same index, so a reordered table fails even when it holds the same words. A missing
// file leaves the list empty and fails the count check.
TEST(ReservedWords, MatchReleasedListInOrder) {
  std::ifstream in(std::string(SOWBROOK_TEST_DATA_DIR) + "/VLMReservedWords.txt");
  std::vector<std::string> released;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') released.push_back(line);
  }
  ASSERT_EQ(released.size(), 272u);
  for (size_t i = 0; i < released.size(); ++i) EXPECT_EQ(VLMSQLReservedWords[i], released[i]) << i;
}

TEST(ReservedWords, TableShape) {
  // rwNone is the value just past the last word, and the lookups return it for "not found".
  static_assert(ReservedWordCount == 272 && rwNone == 272);
  std::set<std::string_view> distinct;
  for (std::string_view word : VLMSQLReservedWords) {
    EXPECT_TRUE(distinct.insert(word).second) << word << " listed twice";
    // No lowercase ASCII letters appear in the table, which is why the lookup below finds no
    // lowercase spellings.
    for (char c : word) EXPECT_FALSE(c >= 'a' && c <= 'z') << word;
  }
  // Anchors across the table: the standard words, then the engine's own from PASSWORD on.
  struct Anchor {
    TReservedWord Word;
    int Ordinal;
    const char* Text;
  };
  // Each anchor checks that the enumerator's value is the word's table position and that its text
  // comes back. END-EXEC and LASTAUTOINC show that the text differs from the enumerator's name.
  const Anchor anchors[] = {
      {rwABSOLUTE, 0, "ABSOLUTE"},    {rwEND_EXEC, 74, "END-EXEC"},      {rwSELECT, 184, "SELECT"},
      {rwZONE, 235, "ZONE"},          {rwPASSWORD, 236, "PASSWORD"},     {rwLAST_AUTOINC, 240, "LASTAUTOINC"},
      {rwMSECOND, 271, "MSECOND"},    {rwHEX, 98, "HEX"},                {rwMIME64, 132, "MIME64"},
  };
  for (const Anchor& a : anchors) {
    EXPECT_EQ(a.Word, a.Ordinal) << a.Text;
    EXPECT_EQ(ReservedWordToStr(a.Word), a.Text);
  }
  // Both rwNone and a value far out of range give an empty string rather than an exception.
  EXPECT_EQ(ReservedWordToStr(rwNone), "");
  EXPECT_EQ(ReservedWordToStr(static_cast<TReservedWord>(1000)), "");
}

TEST(ReservedWords, LookupIsExactAndFindsEveryWord) {
  for (int i = 0; i < ReservedWordCount; ++i) {
    EXPECT_EQ(FindReservedWord(VLMSQLReservedWords[i]), i) << VLMSQLReservedWords[i];
  }
  struct Case {
    const char* Text;
    TReservedWord Word;
  };
  // Matching is exact: a different case, an underscore for a hyphen, a missing last letter or an
  // extra one all give rwNone.
  const Case cases[] = {
      {"SELECT", rwSELECT}, {"select", rwNone},       {"Select", rwNone}, {"END-EXEC", rwEND_EXEC},
      {"END_EXEC", rwNone}, {"LASTAUTOINC", rwLAST_AUTOINC}, {"LAST_AUTOINC", rwNone},
      {"", rwNone},         {"SELECTX", rwNone},      {"ABSOLUT", rwNone}, {"ZZZ", rwNone},
  };
  for (const Case& c : cases) EXPECT_EQ(FindReservedWord(c.Text), c.Word) << c.Text;
}
