// The engine message table: its texts as released, its shape, and that every text formats.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"
#include "platform/Format.h"

namespace {

// One entry of the released table: the identifier before the first tab and the unescaped text
// after it.
struct Line {
  std::string Identifier;
  std::string Text;
};

// Only the two-character escapes \r and \n become CR and LF; any other backslash is kept as it
// stands.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
      out += text[i + 1] == 'r' ? '\r' : '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Line> ReadReleasedTable() {
  // A missing file yields no lines, which the size assertion in MatchesReleasedTextsInOrder then
  // catches.
  std::ifstream in(std::string(SOWBROOK_TEST_DATA_DIR) + "/VLMMessages.txt", std::ios::binary);
  std::vector<Line> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are skipped; a line without a tab fails the test,
    // but reading goes on.
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "line without a tab: " << line;
      continue;
    }
    lines.push_back({line.substr(0, tab), Unescape(line.substr(tab + 1))});
  }
  return lines;
}

// The group letter after the "Error" prefix (or one of its misspellings).
char GroupOf(const std::string& identifier) {
  // "Errror" and "Erorr" do not start with "Error", so each prefix is tried in turn; an identifier
  // that is just a prefix gives '?'.
  for (const char* prefix : {"Error", "Errror", "Erorr"}) {
    const std::string p(prefix);
    if (identifier.compare(0, p.size(), p) == 0 && identifier.size() > p.size()) return identifier[p.size()];
  }
  return '?';
}

// The kinds of the placeholders of `text` in order ('s', 'd', 'f'); any other specifier is
// reported as '!' so that a malformed placeholder fails the test that looks at it.
std::string PlaceholderKinds(const std::string& text) {
  std::string kinds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // A '%' as the last character counts as malformed; "%%" is a literal and adds no kind.
    if (i + 1 >= text.size()) return kinds + '!';
    const char c = text[++i];
    if (c == '%') continue;
    // Only the character right after '%' is looked at, so "%5d" gives '!' and "%s%%%d" gives "sd".
    kinds += (c == 's' || c == 'd' || c == 'f') ? c : '!';
  }
  return kinds;
}

}  // namespace

TEST(MessageTable, MatchesReleasedTextsInOrder) {
  const std::vector<Line> released = ReadReleasedTable();
  // The count pins the file, and the next assertion pins the compiled table to the same 654
  // entries.
  ASSERT_EQ(released.size(), 654u);
  ASSERT_EQ(VLMMessageCount, released.size());
  for (size_t i = 0; i < released.size(); ++i) {
    EXPECT_EQ(VLMMessageTable[i].Identifier, released[i].Identifier) << "entry " << i;
    EXPECT_EQ(VLMMessageTable[i].Text, released[i].Text) << released[i].Identifier;
  }
}

TEST(MessageTable, KeepsTyposOfTheReleasedTexts) {
  EXPECT_STREQ(ErrorLInvalidFKTempName, "Invalid foreign key tempoaray name = %s");
  EXPECT_STREQ(ErrorLCannotSendCommandToServer, "Cannot sent command to server - connection terminated");
  EXPECT_STREQ(ErrorRSessionDeleted, "Session has been delited. Could be user went off-line.");
  EXPECT_STREQ(ErrorLCannotAddForeignKey, "Cannot add foreign key '%s' to table '%s' due to error: \r\n%s\r\n");
  EXPECT_STREQ(ErrorRCreate, " - Error in Create method: ");
}

TEST(MessageTable, GroupsAreContiguousWithTheirCounts) {
  std::vector<std::pair<char, int>> runs;
  for (size_t i = 0; i < VLMMessageCount; ++i) {
    const char group = GroupOf(VLMMessageTable[i].Identifier);
    if (runs.empty() || runs.back().first != group) runs.push_back({group, 0});
    ++runs.back().second;
  }
  // Each group must form one run; a group seen again later adds a sixth pair and fails, and 378 +
  // 59 + 127 + 81 + 9 = 654 covers every entry.
  const std::vector<std::pair<char, int>> expected{{'L', 378}, {'A', 59}, {'G', 127}, {'R', 81}, {'F', 9}};
  EXPECT_EQ(runs, expected);
}

TEST(MessageTable, NoIdentifierTwiceAndFiveMisspelledPrefixes) {
  std::set<std::string> seen;
  std::set<std::string> misspelled;
  for (size_t i = 0; i < VLMMessageCount; ++i) {
    const std::string id = VLMMessageTable[i].Identifier;
    EXPECT_TRUE(seen.insert(id).second) << id << " declared twice";
    // Any identifier whose first five characters are not "Error" is collected, so exactly these
    // five may differ.
    if (id.compare(0, 5, "Error") != 0) misspelled.insert(id);
  }
  const std::set<std::string> expected{"ErrrorLUnlockTableItemFailed", "ErorrGDataSetOpen", "ErorrGEmptySQLStatement",
                                       "ErorrGNotApplicableCondition", "ErorrGObjectTypeKeywordExpected"};
  EXPECT_EQ(misspelled, expected);
}

TEST(MessageTable, PlaceholderCounts) {
  int s = 0, d = 0, f = 0;
  for (size_t i = 0; i < VLMMessageCount; ++i) {
    for (char kind : PlaceholderKinds(VLMMessageTable[i].Text)) {
      s += kind == 's';
      d += kind == 'd';
      f += kind == 'f';
    }
  }
  EXPECT_EQ(s, 479);
  // 454 as released, plus the repaired "Cannot Read %d bytes" of ErrorGIFCannotReadNBytes.
  EXPECT_EQ(d, 455);
  EXPECT_EQ(f, 2);
}

// Every text formats with arguments of its placeholders' kinds, both through Format and
// through the engine exception (which would otherwise fall back to " Arguments are invalid!").
TEST(MessageTable, EveryPlaceholderFormats) {
  for (size_t i = 0; i < VLMMessageCount; ++i) {
    const TVLMMessage& message = VLMMessageTable[i];
    const std::string kinds = PlaceholderKinds(message.Text);
    // The test stops at the first malformed placeholder, before formatting it with arguments of
    // the wrong kinds.
    ASSERT_EQ(kinds.find('!'), std::string::npos) << message.Identifier << " has an invalid placeholder";
    std::vector<FormatArg> args;
    for (char kind : kinds) {
      // One argument per placeholder, in order: "x" for %s, 7 for %d and 1.5 for %f.
      if (kind == 's') args.emplace_back("x");
      if (kind == 'd') args.emplace_back(7);
      if (kind == 'f') args.emplace_back(1.5);
    }
    EXPECT_NO_THROW(FormatV(message.Text, args)) << message.Identifier;
    const EVLMException e(30000, message.Text, args);
    EXPECT_EQ(e.Message().find(" Arguments are invalid!"), std::string::npos) << message.Identifier;
  }
}

TEST(MessageTable, ReadNBytesMessageFormatsItsByteCount) {
  // The four integers fill the text's placeholders in order, and the message ends with " - Native
  // error: " and the code.
  const EVLMException e(10000, ErrorGIFCannotReadNBytes, 16, 100, 8, 8);
  EXPECT_EQ(e.Message(),
            "Cannot Read 16 bytes from internal file. FileSize=100. ReadSize=8, Count=8 - Native error: 10000");
}
