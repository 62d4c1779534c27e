#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "platform/Text1252.h"

namespace {

// Windows-1252 bytes by name, so that the cases read.
const std::string kAeLower = "\xE4";     // ä
const std::string kAeUpper = "\xC4";     // Ä
const std::string kEAcute = "\xE9";      // é
const std::string kEAcuteUp = "\xC9";    // É
const std::string kSharpS = "\xDF";      // ß (no upper case in the table)
const std::string kOeLigature = "\x9C";  // œ
const std::string kOeLigUp = "\x8C";     // Œ
const std::string kYDiaeresis = "\xFF";  // ÿ
const std::string kYDiaerUp = "\x9F";    // Ÿ

std::vector<std::string> Strings(const TStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST(StringList, AddInsertDeleteAndIndexErrors) {
  TStringList list;
  int marker = 0;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.AddObject("d", &marker), 1);
  list.Insert(0, "a");
  list.Insert(2, "c");
  list.Insert(4, "e");  // Count(): appends
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(list.Objects(3), &marker);
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.IndexOfObject(&marker), 3);
  list.SetStrings(1, "B");
  list.Exchange(0, 4);
  list.Delete(2);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"e", "B", "d", "a"}));

  for (int32_t bad : {-1, 4}) {
    EXPECT_THROW(list.Strings(bad), EStringListError) << bad;
    EXPECT_THROW(list.Delete(bad), EStringListError) << bad;
    EXPECT_THROW(list.SetObjects(bad, nullptr), EStringListError) << bad;
  }
  EXPECT_THROW(list.Insert(5, "x"), EStringListError);
  try {
    list.Delete(7);
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
  EXPECT_EQ(list.Count(), 4);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// IndexOf ignores case through the fixed Windows-1252 table, whatever the process locale.
TEST(StringList, IndexOfIgnoresCaseThroughTheFixedTable) {
  struct Case {
    std::string Stored;
    std::string Sought;
    bool Found;
  };
  const std::vector<Case> cases = {
      {"Customers", "CUSTOMERS", true},
      {"customers", "Customers", true},
      {"Customer", "Customers", false},
      {"Stra" + kSharpS + "e", "STRA" + kSharpS + "E", true},
      {"Stra" + kSharpS + "e", "STRASSE", false},  // no expansion
      {"K" + kAeLower + "se", "K" + kAeUpper + "SE", true},
      {"K" + kAeLower + "se", "KASE", false},  // accents count
      {"caf" + kEAcute, "CAF" + kEAcuteUp, true},
      {kOeLigature + "uvre", kOeLigUp + "UVRE", true},
      {"pr" + kYDiaeresis, "PR" + kYDiaerUp, true},
      {"i", "I", true},  // never the Turkish dotted capital
      {"", "", true},
      {"a b", "A  B", false},
  };
  for (const char* locale : {"C", "tr_TR.UTF-8", "de_DE.UTF-8"}) {
    std::setlocale(LC_ALL, locale);  // may be missing on the machine: then "C" stays
    for (const Case& c : cases) {
      TStringList list;
      list.Add("other");
      list.Add(c.Stored);
      EXPECT_EQ(list.IndexOf(c.Sought), c.Found ? 1 : -1) << c.Stored << " / " << c.Sought;
      list.SetSorted(true);
      EXPECT_EQ(list.IndexOf(c.Sought) >= 0, c.Found) << c.Stored << " / " << c.Sought;
    }
  }
  std::setlocale(LC_ALL, "C");
  TStringList twice;
  twice.Add("x");
  twice.Add("NAME");
  twice.Add("name");
  EXPECT_EQ(twice.IndexOf("Name"), 1);  // the first match
}

// Every byte and its upper case weigh the same in the sorted order's collation, so a sorted
// list can bisect for what IndexOf would match.
TEST(StringList, TheSortedOrderAgreesWithTheUpperCaseTable) {
  for (int c = 0; c < 256; ++c) {
    const std::string s(1, static_cast<char>(c));
    EXPECT_EQ(CompareStringListItems(s, std::string(1, AnsiUpperChar(s[0]))), 0) << c;
  }
}

TEST(StringList, ASortedListKeepsOrderAndHonoursDuplicates) {
  TStringList list;
  list.Add("pear");
  list.Add("Apple");
  list.Add("banana");
  list.Add("apple");
  list.SetSorted(true);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"Apple", "apple", "banana", "pear"}));
  EXPECT_EQ(list.Add("Cherry"), 3);
  EXPECT_EQ(list.Add("BANANA"), 2);  // dupIgnore: not added, the existing index
  EXPECT_EQ(list.Count(), 5);
  int32_t index = -1;
  EXPECT_TRUE(list.Find("CHERRY", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.Find("blueberry", index));
  EXPECT_EQ(index, 3);  // where it would go
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);

  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("PEAR"), EStringListError);
  EXPECT_EQ(list.Count(), 5);
  list.SetDuplicates(dupAccept);
  EXPECT_EQ(list.Add("PEAR"), 5);  // after the equal one
  EXPECT_EQ(Strings(list),
            (std::vector<std::string>{"Apple", "apple", "banana", "Cherry", "pear", "PEAR"}));

  // Punctuation before digits before letters, as the collation orders them.
  TStringList mixed;
  mixed.SetSorted(true);
  for (const char* s : {"b", "2", "-x", "a", "10"}) mixed.Add(s);
  EXPECT_EQ(Strings(mixed), (std::vector<std::string>{"-x", "10", "2", "a", "b"}));
}

TEST(StringList, TextUsesCRLFAndReadsAnyLineBreak) {
  TStringList list;
  list.Add("one");
  list.Add("");
  list.Add("three");
  EXPECT_EQ(list.Text(), "one\r\n\r\nthree\r\n");
  EXPECT_EQ(TStringList().Text(), "");

  struct Case {
    std::string Text;
    std::vector<std::string> Lines;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
      {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
  };
  for (const Case& c : cases) {
    list.SetText(c.Text);
    EXPECT_EQ(Strings(list), c.Lines);
  }

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetText("b\r\na\r\nB\r\n");
  EXPECT_EQ(Strings(sorted), (std::vector<std::string>{"a", "b"}));
  sorted.SetDuplicates(dupError);
  EXPECT_THROW(sorted.SetText("c\r\nC\r\n"), EStringListError);
  EXPECT_EQ(Strings(sorted), (std::vector<std::string>{"a", "b"}));  // unchanged
}

}  // namespace
