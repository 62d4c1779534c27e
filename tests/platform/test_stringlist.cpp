/*
 * Tests TStringList, a list of strings that can each carry an object pointer. The cases cover
 * indexing and bounds errors, and lookup that ignores case through the fixed Windows-1252
 * upper-case table whatever the process locale is. They also cover sorted mode with its duplicate
 * policies, CRLF text in and out, the OnChanging/OnChange events with update brackets and
 * ChangeAppended, Assign, and what handlers may do to the list. The Strings helper takes a
 * snapshot of a list so that whole contents can be compared. Tests that switch the C locale set it
 * back to "C" afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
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

// Copies the strings in index order into a vector, so one EXPECT_EQ checks order and content and
// gtest prints both sides on failure.
std::vector<std::string> Strings(const TStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TEST(StringList, AddInsertDeleteAndIndexErrors) {
  TStringList list;
  int marker = 0;
  EXPECT_EQ(list.Add("b"), 0);
  // "d" starts at index 1; the two inserts below move it, with its object, to index 3.
  EXPECT_EQ(list.AddObject("d", &marker), 1);
  list.Insert(0, "a");
  // Trace: after Insert(0,"a") the list is a,b,d; Insert(2,"c") gives a,b,c,d.
  list.Insert(2, "c");
  list.Insert(4, "e");  // Count(): appends
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(list.Objects(3), &marker);
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.IndexOfObject(&marker), 3);
  list.SetStrings(1, "B");
  // a,B,c,d,e becomes e,B,c,d,a; then Delete(2) removes "c".
  list.Exchange(0, 4);
  list.Delete(2);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"e", "B", "d", "a"}));

  // With four strings the valid indices are 0 to 3, so -1 and 4 are the first invalid ones on each
  // side.
  for (int32_t bad : {-1, 4}) {
    EXPECT_THROW(list.Strings(bad), EStringListError) << bad;
    EXPECT_THROW(list.Delete(bad), EStringListError) << bad;
    EXPECT_THROW(list.SetObjects(bad, nullptr), EStringListError) << bad;
  }
  // Insert accepts an index up to Count (4 here, as the append at index 4 above shows), so 5 is
  // the first it refuses.
  EXPECT_THROW(list.Insert(5, "x"), EStringListError);
  try {
    list.Delete(7);
  } catch (const EStringListError& e) {
    // The message carries the offending index.
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
  // None of the refused calls above changed the list.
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
  // The cases cover plain ASCII, ß (which maps only to itself, so it never equals "SS"), accented
  // letters that match only their own capitals, pairs in the 0x80-0x9F block, "i"/"I" under a
  // Turkish locale, the empty string, and whitespace that must match exactly.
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
      // "other" comes first, so an unsorted match is expected at index 1, and -1 tells a miss
      // apart from a hit at 0.
      list.Add("other");
      list.Add(c.Stored);
      EXPECT_EQ(list.IndexOf(c.Sought), c.Found ? 1 : -1) << c.Stored << " / " << c.Sought;
      // Sorting may swap "other" and the stored string, so from here on only found versus not
      // found is checked, now through the sorted lookup.
      list.SetSorted(true);
      EXPECT_EQ(list.IndexOf(c.Sought) >= 0, c.Found) << c.Stored << " / " << c.Sought;
    }
  }
  // Later tests expect the "C" locale.
  std::setlocale(LC_ALL, "C");
  TStringList twice;
  twice.Add("x");
  twice.Add("NAME");
  twice.Add("name");
  // The unsorted lookup scans from index 0: "NAME" at 1 and "name" at 2 both match "Name", and 1
  // is returned.
  EXPECT_EQ(twice.IndexOf("Name"), 1);  // the first match
}

// Every byte and its upper case weigh the same in the sorted order's collation, so a sorted
// list can bisect for what IndexOf would match.
TEST(StringList, TheSortedOrderAgreesWithTheUpperCaseTable) {
  // All 256 byte values are checked, including NUL, which std::string(1, c) holds as a one-byte
  // string.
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
  // The two spellings of "apple" compare equal and keep their order of addition here.
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"Apple", "apple", "banana", "pear"}));
  // Cherry sorts between banana (2) and pear (3), so it takes index 3 and pear moves to 4.
  EXPECT_EQ(list.Add("Cherry"), 3);
  EXPECT_EQ(list.Add("BANANA"), 2);  // dupIgnore: not added, the existing index
  EXPECT_EQ(list.Count(), 5);
  int32_t index = -1;
  // Find also ignores case, and on success it sets index to the match.
  EXPECT_TRUE(list.Find("CHERRY", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.Find("blueberry", index));
  // "blueberry" falls between banana (2) and Cherry (3), so the insertion point is 3.
  EXPECT_EQ(index, 3);  // where it would go
  // Positional changes are refused on a sorted list, since they could break the order.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);

  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("PEAR"), EStringListError);
  // The refused duplicate left the list as it was.
  EXPECT_EQ(list.Count(), 5);
  list.SetDuplicates(dupAccept);
  // Five strings are held and the new one goes after its equal "pear" at index 4, so it lands at
  // 5.
  EXPECT_EQ(list.Add("PEAR"), 5);  // after the equal one
  EXPECT_EQ(Strings(list),
            (std::vector<std::string>{"Apple", "apple", "banana", "Cherry", "pear", "PEAR"}));

  // Punctuation before digits before letters, as the collation orders them.
  TStringList mixed;
  // Sorted is set before the adds, so each Add places its string at once.
  mixed.SetSorted(true);
  for (const char* s : {"b", "2", "-x", "a", "10"}) mixed.Add(s);
  // The comparison goes character by character, not by number, so "10" comes before "2" because
  // '1' sorts before '2'.
  EXPECT_EQ(Strings(mixed), (std::vector<std::string>{"-x", "10", "2", "a", "b"}));
}

TEST(StringList, TextUsesCRLFAndReadsAnyLineBreak) {
  TStringList list;
  list.Add("one");
  list.Add("");
  list.Add("three");
  // Each line, the last one included, ends in CRLF, so an empty line is a bare CRLF.
  EXPECT_EQ(list.Text(), "one\r\n\r\nthree\r\n");
  EXPECT_EQ(TStringList().Text(), "");
  TStringList oneEmptyLine;
  oneEmptyLine.Add("");
  EXPECT_EQ(oneEmptyLine.Text(), "\r\n");  // length 2: a text that is there, though blank

  struct Case {
    std::string Text;
    std::vector<std::string> Lines;
  };
  // A lone CR, a lone LF and CRLF each end a line. "\n\r" is two breaks rather than one pair,
  // hence the empty middle line. A trailing break adds no empty line, and an embedded NUL stays
  // inside its line.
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
    // One list is reused, so each SetText must replace the previous contents.
    list.SetText(c.Text);
    EXPECT_EQ(Strings(list), c.Lines);
  }

  TStringList sorted;
  sorted.SetSorted(true);
  // With the default dupIgnore, "B" is dropped as equal to "b", and the rest is stored sorted.
  sorted.SetText("b\r\na\r\nB\r\n");
  EXPECT_EQ(Strings(sorted), (std::vector<std::string>{"a", "b"}));
  sorted.SetDuplicates(dupError);
  // "C" duplicates "c", so the whole SetText fails.
  EXPECT_THROW(sorted.SetText("c\r\nC\r\n"), EStringListError);
  // The failed SetText is all or nothing: even "c", read before the duplicate, is not kept.
  EXPECT_EQ(Strings(sorted), (std::vector<std::string>{"a", "b"}));  // unchanged
}

// Records the change events of a list as "<" (OnChanging) and ">" (OnChange), with the count
// of strings the handler saw.
struct TEventLog {
  // The handlers capture this, so the log has to stay where it was constructed for as long as the
  // list can fire events.
  explicit TEventLog(TStringList& list) {
    // OnChanging sees the count before the change and OnChange the count after it, so "<2>3" means
    // two strings became three.
    list.OnChanging = [this](TStringList& sender) { Events += "<" + std::to_string(sender.Count()); };
    list.OnChange = [this](TStringList& sender) { Events += ">" + std::to_string(sender.Count()); };
  }
  std::string Events;
};

TEST(StringList, EveryChangeIsAnnouncedAndReportedOnceAndNothingElseIs) {
  struct Row {
    const char* Name;
    bool Sorted;
    TDuplicates Duplicates;
    std::function<void(TStringList&)> Operation;
    const char* Events;  // with two strings "b", "d" in the list before
    bool Raises;
  };
  int marker = 0;
  TStringList source;
  source.Add("x");
  // A change that does nothing is silent: an ignored duplicate, a second Clear on an empty list,
  // Assign of the list itself, and turning Sorted off (which keeps the order). A refused change
  // fires neither event.
  const Row rows[] = {
      {"Add", false, dupIgnore, [](TStringList& l) { l.Add("e"); }, "<2>3", false},
      {"Add to sorted", true, dupIgnore, [](TStringList& l) { l.Add("c"); }, "<2>3", false},
      {"Add of an ignored duplicate", true, dupIgnore, [](TStringList& l) { l.Add("B"); }, "", false},
      {"Add of a refused duplicate", true, dupError, [](TStringList& l) { l.Add("b"); }, "", true},
      {"Insert", false, dupIgnore, [](TStringList& l) { l.Insert(1, "c"); }, "<2>3", false},
      {"Insert on sorted", true, dupIgnore, [](TStringList& l) { l.Insert(0, "a"); }, "", true},
      {"Insert out of bounds", false, dupIgnore, [](TStringList& l) { l.Insert(3, "z"); }, "", true},
      {"Delete", false, dupIgnore, [](TStringList& l) { l.Delete(0); }, "<2>1", false},
      {"Delete out of bounds", false, dupIgnore, [](TStringList& l) { l.Delete(2); }, "", true},
      {"Clear", false, dupIgnore, [](TStringList& l) { l.Clear(); }, "<2>0", false},
      {"Clear twice", false, dupIgnore, [](TStringList& l) { l.Clear(); l.Clear(); }, "<2>0", false},
      {"Exchange", false, dupIgnore, [](TStringList& l) { l.Exchange(0, 1); }, "<2>2", false},
      {"SetStrings", false, dupIgnore, [](TStringList& l) { l.SetStrings(0, "a"); }, "<2>2", false},
      {"SetObjects", false, dupIgnore, [&](TStringList& l) { l.SetObjects(1, &marker); }, "<2>2", false},
      {"SetText", false, dupIgnore, [](TStringList& l) { l.SetText("p\r\nq\r\nr"); }, "<2>3", false},
      {"SetText with a refused duplicate", true, dupError, [](TStringList& l) { l.SetText("p\r\nP"); }, "", true},
      {"Assign", false, dupIgnore, [&](TStringList& l) { l.Assign(source); }, "<2>1", false},
      {"Assign of itself", false, dupIgnore, [](TStringList& l) { l.Assign(l); }, "", false},
      {"Sort", false, dupIgnore, [](TStringList& l) { l.Sort(); }, "<2>2", false},
      {"Sorted on", false, dupIgnore, [](TStringList& l) { l.SetSorted(true); }, "<2>2", false},
      {"Sorted off", true, dupIgnore, [](TStringList& l) { l.SetSorted(false); }, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TStringList list;
    // The strings go in as d, b so that turning Sorted on really reorders them.
    list.Add("d");
    list.Add("b");
    // Sorting and the duplicate policy are set before the log is attached, so only the row's own
    // operation is recorded.
    if (row.Sorted) list.SetSorted(true);
    list.SetDuplicates(row.Duplicates);
    // The text taken before the operation lets a throwing row prove that the list is unchanged.
    const std::string before = list.Text();
    TEventLog log(list);
    if (row.Raises) {
      EXPECT_THROW(row.Operation(list), EStringListError);
      EXPECT_EQ(list.Text(), before);
    } else {
      row.Operation(list);
    }
    EXPECT_EQ(log.Events, row.Events);
  }
}

TEST(StringList, AnUpdateBracketIsOneChangeAndAnEmptyBracketIsSilent) {
  TStringList list;
  TEventLog log(list);
  // Brackets nest; only the outermost EndUpdate reports.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("a");
  list.Add("b");
  // The inner EndUpdate leaves one bracket open, so nothing is reported yet.
  list.EndUpdate();
  EXPECT_EQ(log.Events, "<0");  // announced before the first change; reported at the end
  list.Delete(0);
  // The outermost EndUpdate reports one OnChange with the final count: a and b were added and a
  // was deleted, leaving 1.
  list.EndUpdate();
  EXPECT_EQ(log.Events, "<0>1");
  EXPECT_EQ(list.UpdateCount(), 0);

  list.BeginUpdate();
  // The list holds "b" here, so the announcement shows count 1.
  list.Clear();  // the list is not empty: a change
  list.Add("c");
  list.EndUpdate();
  EXPECT_EQ(log.Events, "<0>1<1>1");

  log.Events.clear();
  list.BeginUpdate();
  list.Delete(0);  // "c" goes
  // After Delete(0) the list is already empty, so this Clear changes nothing.
  list.Clear();        // empty already: no change
  list.EndUpdate();
  list.BeginUpdate();
  list.EndUpdate();  // nothing changed: silent
  // An unmatched EndUpdate does nothing and fires no event.
  list.EndUpdate();  // without BeginUpdate: nothing
  EXPECT_EQ(log.Events, "<1>0");

  // The query's rule: replacing the text inside a bracket reports the change once.
  log.Events.clear();
  list.BeginUpdate();
  list.Clear();
  // The list was empty, so Clear was not a change and SetText is the one change announced at count
  // 0. "from t" has no trailing break but still counts as a line, giving 2.
  list.SetText("select 1\r\nfrom t");
  list.EndUpdate();
  EXPECT_EQ(log.Events, "<0>2");
}

// ChangeAppended as OnChange reads it: true only for a change (or a bracket of changes) that
// put strings at the end and moved none of those before them.
TEST(StringList, OnChangeTellsWhetherTheChangeOnlyAppended) {
  struct Row {
    const char* Name;
    bool Sorted;
    std::function<void(TStringList&)> Operation;
    const char* Reported;  // "+" for each OnChange that saw ChangeAppended, "-" otherwise
  };
  TStringList source;
  source.Add("x");
  const Row rows[] = {
      {"Add", false, [](TStringList& l) { l.Add("a"); }, "+"},
      {"AddObject", false, [](TStringList& l) { l.AddObject("a", &l); }, "+"},
      {"Add to sorted, last", true, [](TStringList& l) { l.Add("e"); }, "+"},
      {"Add to sorted, inside", true, [](TStringList& l) { l.Add("c"); }, "-"},
      {"Insert at Count", false, [](TStringList& l) { l.Insert(2, "a"); }, "+"},
      {"Insert inside", false, [](TStringList& l) { l.Insert(1, "a"); }, "-"},
      {"Delete of the last", false, [](TStringList& l) { l.Delete(1); }, "-"},
      {"Clear, then Add", false, [](TStringList& l) { l.Clear(); l.Add("a"); }, "-+"},
      {"SetStrings of the last", false, [](TStringList& l) { l.SetStrings(1, "z"); }, "-"},
      {"SetObjects", false, [](TStringList& l) { l.SetObjects(1, &l); }, "-"},
      {"Exchange", false, [](TStringList& l) { l.Exchange(0, 1); }, "-"},
      {"Assign", false, [&](TStringList& l) { l.Assign(source); }, "-"},
      {"SetText", false, [](TStringList& l) { l.SetText("d\r\nb\r\nc"); }, "-"},
      {"Sort", false, [](TStringList& l) { l.Sort(); }, "-"},
      {"Add, then Delete", false, [](TStringList& l) { l.Add("a"); l.Delete(0); }, "+-"},
      {"bracket of Adds", false,
       [](TStringList& l) {
         l.BeginUpdate();
         l.Add("a");
         l.BeginUpdate();
         l.Insert(3, "c");
         l.EndUpdate();
         l.Add("b");
         l.EndUpdate();
       },
       "+"},
      {"bracket with a Delete", false,
       [](TStringList& l) {
         l.BeginUpdate();
         l.Add("a");
         l.Delete(0);
         l.Add("b");
         l.EndUpdate();
       },
       "-"},
      {"brackets: a mixed one, then Adds only", false,
       [](TStringList& l) {
         l.BeginUpdate();
         l.Exchange(0, 1);
         l.EndUpdate();
         l.BeginUpdate();
         l.Add("a");
         l.EndUpdate();
       },
       "-+"},
      {"a refused change between", true,
       [](TStringList& l) {
         // With Sorted on the list is b,d, so "e" goes at the end and reports "+".
         l.Add("e");
         // The refused Insert fires no OnChange at all.
         EXPECT_THROW(l.Insert(0, "a"), EStringListError);
         // "a" sorts before b, which moves the existing strings, so this change reports "-".
         l.Add("a");
       },
       "+-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TStringList list;
    list.Add("d");
    list.Add("b");
    if (row.Sorted) list.SetSorted(true);
    std::string reported;
    // ChangeAppended is read inside OnChange, where it describes the change that was just made.
    list.OnChange = [&reported](TStringList& sender) {
      reported += sender.ChangeAppended() ? "+" : "-";
    };
    row.Operation(list);
    EXPECT_EQ(reported, row.Reported);
  }
}

TEST(StringList, AssignCopiesStringsAndObjectsIntoTheTargetsOrder) {
  int one = 1, two = 2;
  TStringList source;
  source.AddObject("b", &two);
  source.AddObject("a", &one);
  source.AddObject("B", nullptr);

  TStringList plain;
  plain.Add("old");
  plain.Assign(source);
  // The old contents are replaced, and each string keeps its object.
  EXPECT_EQ(Strings(plain), (std::vector<std::string>{"b", "a", "B"}));
  EXPECT_EQ(plain.Objects(0), &two);
  EXPECT_EQ(plain.Objects(1), &one);
  // Assign does not carry the source's sortedness over; the target keeps its own.
  EXPECT_FALSE(plain.Sorted());

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.Assign(source);  // dupIgnore: "B" equals "b"
  // The sorted target adds in its own order: "a" goes before "b", and "B" is dropped as a
  // duplicate of "b".
  EXPECT_EQ(Strings(sorted), (std::vector<std::string>{"a", "b"}));
  // "b" moved from index 0 to 1 and took its object with it.
  EXPECT_EQ(sorted.Objects(1), &two);

  TStringList strict;
  strict.SetSorted(true);
  strict.SetDuplicates(dupError);
  strict.Add("keep");
  // "B" duplicates "b", so the whole Assign fails and the earlier contents come back.
  EXPECT_THROW(strict.Assign(source), EStringListError);
  EXPECT_EQ(Strings(strict), (std::vector<std::string>{"keep"}));
}

TEST(StringList, AHandlerMayChangeTheListFromOnChangeButNotFromOnChanging) {
  // From OnChange: an ordinary change, reported inside the handler's call.
  TStringList list;
  std::string events;
  list.OnChanging = [&](TStringList&) { events += "<"; };
  list.OnChange = [&](TStringList& sender) {
    events += ">" + std::to_string(sender.Count());
    // The count check stops the recursion. The handler's Add fires its own "<" and ">2" inside
    // this handler, which gives the trace "<>1<>2".
    if (sender.Count() == 1) sender.Add("added by the handler");
  };
  list.Add("a");
  EXPECT_EQ(events, "<>1<>2");
  EXPECT_EQ(list.Count(), 2);

  // From OnChanging: refused inside the handler; the announced change does not happen.
  TStringList guarded;
  guarded.Add("x");
  std::string refusal;
  guarded.OnChanging = [&](TStringList& sender) {
    try {
      // A change attempted while OnChanging runs is refused with the message checked below.
      sender.Add("sneaked in");
    } catch (const EStringListError& e) {
      refusal = e.Message();
      // The rethrow carries the refusal out of Delete, so the announced deletion does not happen.
      throw;
    }
  };
  EXPECT_THROW(guarded.Delete(0), EStringListError);
  EXPECT_EQ(refusal, "List cannot change while its OnChanging runs");
  EXPECT_EQ(Strings(guarded), (std::vector<std::string>{"x"}));

  // A handler that swallows the refusal lets the announced change go ahead on checked ground.
  guarded.OnChanging = [](TStringList& sender) {
    try {
      // The refused Clear leaves "x" in place, so index 0 is still valid when the Delete goes on.
      sender.Clear();
    } catch (const EStringListError&) {
    }
  };
  guarded.Delete(0);
  EXPECT_EQ(guarded.Count(), 0);

  // A handler that raises from OnChanging stops the change; from OnChange, the change stays.
  TStringList vetoed;
  vetoed.OnChanging = [](TStringList&) { throw EAbort(); };
  // An exception from OnChanging stops the change before anything is stored.
  EXPECT_THROW(vetoed.Add("no"), EAbort);
  EXPECT_EQ(vetoed.Count(), 0);
  vetoed.OnChanging = nullptr;
  vetoed.OnChange = [](TStringList&) { throw EAbort(); };
  EXPECT_THROW(vetoed.Add("yes"), EAbort);
  // OnChange runs after the string is stored, so its exception leaves the string in place.
  EXPECT_EQ(vetoed.Count(), 1);
}

}  // namespace
