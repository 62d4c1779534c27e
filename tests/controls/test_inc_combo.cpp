// The incremental-search combo: cells, accent folding and the search comparison, the keystroke
// machine in both styles driven by real keys, cut, clear and paste, SetText, focus and mouse.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "controls/IncBase.h"
#include "controls/WidgetText.h"
#include "tests/controls/TestIncCombo.h"
#include "tests/support/ControlsFixture.h"
#include "tests/support/TestSeed.h"

namespace {

// ---- Cells ----

TEST(StringCells, GetStringCellSplitsAtSemicolonsOrOnlyAtTabs) {
  // N is the zero-based cell index, Ok is what GetStringCell returns and Cell is the expected
  // output; on a failed read the output must be empty.
  struct TCase {
    const char* Text;
    int N;
    bool Ok;
    const char* Cell;
  };
  const TCase cases[] = {
      {"Peas;Early", 0, true, "Peas"},
      {"Peas;Early", 1, true, "Early"},
      {"Peas;Early", 2, false, ""},
      {"Peas;Early\tMay", 0, true, "Peas;Early"},  // a TAB anywhere: TAB is the only separator
      {"Peas;Early\tMay", 1, true, "May"},
      {"Peas;Early\tMay", 2, false, ""},
      {"\tPeas", 0, true, ""},
      {"\tPeas", 1, true, "Peas"},
      {"Peas;", 1, true, ""},
      {"Peas;", 2, false, ""},
      {";;", 2, true, ""},
      {"Peas", 0, true, "Peas"},  // no separator: one cell
      {"Peas", 1, false, ""},
      {"", 0, false, ""},  // an empty text has no cells
      {"Peas", -1, false, ""},
  };
  for (const TCase& c : cases) {
    // Seeding the output with "stale" proves that GetStringCell clears it on failure, not just
    // that it leaves it alone.
    std::string cell = "stale";
    EXPECT_EQ(GetStringCell(c.Text, c.N, cell), c.Ok) << c.Text << " #" << c.N;
    EXPECT_EQ(cell, c.Cell) << c.Text << " #" << c.N;
  }
}

// When N lies past the last cell, SetStringCell pads with TABs: "10" with N 3 gains three TABs
// before "40", making cells 1 and 2 empty. A replaced cell runs from its start to the next TAB or
// the end of the text.
TEST(StringCells, SetStringCellWritesTabsAndReplacesToTheEnd) {
  struct TCase {
    const char* Text;
    int N;
    const char* Value;
    const char* Result;
  };
  const TCase cases[] = {
      {"", 0, "40", "40"},
      {"", 2, "40", "\t\t40"},
      {"10", 0, "40", "40"},
      {"10", 1, "40", "10\t40"},
      {"10", 3, "40", "10\t\t\t40"},
      {"10\t20\t30", 1, "40", "10\t40\t30"},
      {"10\t20\t30", 2, "40", "10\t20\t40"},  // the last cell: to the end of the text
      {"10\t20\t30", 0, "", "\t20\t30"},
      // Only TABs are written: a text of semicolons is one cell here, and stays so.
      {"10;20", 1, "40", "10;20\t40"},
  };
  for (const TCase& c : cases) {
    std::string text = c.Text;
    SetStringCell(text, c.N, c.Value);
    EXPECT_EQ(text, c.Result) << c.Text << " #" << c.N;
  }
  // Read back, the semicolons are inside the first cell once a TAB is there.
  std::string cell;
  ASSERT_TRUE(GetStringCell("10;20\t40", 0, cell));
  EXPECT_EQ(cell, "10;20");
}

// A plain split, to hold GetStringCell and SetStringCell against.
std::vector<std::string> Split(const std::string& text) {
  // This is the reference split. It uses TAB if the text holds any TAB and otherwise semicolon. An
  // empty text has no cells, while "x;" has two, "x" and "", because the last cell is pushed after
  // the loop even when empty.
  std::vector<std::string> cells;
  if (text.empty()) return cells;
  const char separator = text.find('\t') != std::string::npos ? '\t' : ';';
  std::string cell;
  for (char c : text) {
    if (c == separator) {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  cells.push_back(cell);
  return cells;
}

TEST(StringCells, RandomTextsAgreeWithAPlainSplit) {
  // Seeding from test_support::ModelSeed keeps the 3000 random texts repeatable from run to run.
  std::mt19937 random(test_support::ModelSeed(88));
  const char alphabet[] = {'a', 'b', ';', '\t', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Lengths run from 0 to 8 over an alphabet holding both separators and a space, so empty
    // texts, mixed separators and empty cells all occur.
    const int length = static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % sizeof(alphabet)]);
    const std::vector<std::string> cells = Split(text);
    // n runs from -1 to 5, which covers a negative index and indexes past the last cell as well as
    // real ones.
    const int n = static_cast<int>(random() % 7) - 1;
    std::string cell = "stale";
    const bool ok = GetStringCell(text, n, cell);
    const bool exists = n >= 0 && n < static_cast<int>(cells.size());
    ASSERT_EQ(ok, exists) << "[" << text << "] #" << n;
    ASSERT_EQ(cell, exists ? cells[static_cast<size_t>(n)] : "") << "[" << text << "] #" << n;
    // Written with TABs, a text that already splits at TABs keeps its other cells.
    if (n < 0 || text.find(';') != std::string::npos) continue;
    std::string written = text;
    SetStringCell(written, n, "v");
    // The expected cells start from the reference split, or from nothing for an empty text.
    // Resizing pads with empty cells, as SetStringCell pads with TABs. For example, text "a" with
    // n 2 expects {"a", "", "v"}, and Split("a\t\tv") must give exactly that.
    std::vector<std::string> expected = text.empty() ? std::vector<std::string>{} : cells;
    if (static_cast<int>(expected.size()) <= n) expected.resize(static_cast<size_t>(n) + 1);
    expected[static_cast<size_t>(n)] = "v";
    ASSERT_EQ(Split(written), expected) << "[" << text << "] #" << n;
  }
}

// ---- Folding and comparing ----

class IncComboSearch : public ControlsTest {
 protected:
  // The combo is destroyed before the base fixture's own teardown runs.
  void TearDown() override {
    FCombo.reset();
    ControlsTest::TearDown();
  }
  // Combo is a reference into FCombo and dangles once TearDown resets FCombo, so only the test
  // body may use it.
  std::unique_ptr<TTestIncCombo> FCombo = std::make_unique<TTestIncCombo>();
  TTestIncCombo& Combo = *FCombo;
};

// Each of the 256 byte values goes through NativeToAnsi alone and must come back as one byte. Only
// the eleven bytes in the table may change, each into its paired letter; every other byte must be
// returned unchanged.
TEST_F(IncComboSearch, NativeToAnsiFoldsExactlyElevenAccentedLetters) {
  const std::pair<unsigned char, char> folds[] = {
      {0xE4, 'a'}, {0xE2, 'a'}, {0xE0, 'a'}, {0xEB, 'e'}, {0xEA, 'e'}, {0xE8, 'e'},
      {0xE9, 'e'}, {0xF6, 'o'}, {0xF4, 'o'}, {0xEF, 'i'}, {0xFC, 'u'}};
  for (int b = 0; b < 256; ++b) {
    char expected = static_cast<char>(b);
    for (const auto& [from, to] : folds)
      if (from == b) expected = to;
    // A single-byte string is used so that a fold turning one byte into several would fail the
    // size check rather than pass by accident.
    const std::string folded = Combo.NativeToAnsi(std::string(1, static_cast<char>(b)));
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0], expected) << "byte " << b;
  }
  // Upper-case accents, and the other lower-case ones (á, ñ, ç, ß), are not folded.
  EXPECT_EQ(Combo.NativeToAnsi("\xC4\xC9\xE1\xF1\xE7\xDF"), "\xC4\xC9\xE1\xF1\xE7\xDF");
  EXPECT_EQ(Combo.NativeToAnsi("p\xE2t\xE9 \xE0 la cr\xE8me"), "pate a la creme");
}

// start is set to 7 before each call and checked afterwards. Without a hook, CompareSearchText
// must never move the start position, whatever the case or exact flags.
TEST_F(IncComboSearch, CompareSearchTextTable) {
  struct TCase {
    const char* Search;
    const char* Result;
    bool CaseSensitive;
    bool Exact;
    bool Found;
  };
  // The table shows these rules: prefix match unless Exact is set; case-blind unless CaseSensitive
  // is set; a search longer than the result never matches; an empty search is never found, even
  // against an empty result. Only the listed lower-case bytes in the search fold; upper-case
  // accented bytes stay as they are.
  const TCase cases[] = {
      {"po", "Potatoes", false, false, true},
      {"po", "Potatoes", true, false, false},
      {"Po", "Potatoes", true, false, true},
      {"po", "Potatoes", false, true, false},  // exact: the whole result
      {"potatoes", "Potatoes", false, true, true},
      {"Potatoesx", "Potatoes", false, false, false},  // the whole search must agree
      {"", "Potatoes", false, false, false},           // n > 0
      {"", "", false, true, false},
      {"x", "Potatoes", false, false, false},
      {"p\xE9", "Peas", false, false, true},          // é against e: folded
      {"P\xC9", "Peas", false, false, false},         // É is not folded: no e
      {"cr\xE8me", "CREME", false, true, true},       // è folds, then upper-cased
      {"cr\xE1me", "CRAME", false, false, false},     // á does not fold
      {"\xE4pfel", "\xC4PFEL", false, false, false},  // ä folds to a, Ä stays
      {"\xFC\xEF\xF4", "uio", true, true, true},
  };
  for (const TCase& c : cases) {
    int start = 7;
    const bool found = Combo.CompareSearchText(c.Search, c.Result, c.CaseSensitive, c.Exact, start);
    EXPECT_EQ(found, c.Found) << c.Search << " / " << c.Result;
    EXPECT_EQ(start, 7);
  }
}

// The hook receives the raw, unfolded search and the found value already computed, and its writes
// decide the outcome. The first call computes found because the accented byte folds; the hook
// flips it to false and sets the start to 42. The second call computes not found and is flipped to
// true.
TEST_F(IncComboSearch, TheHookSeesTheUnfoldedTextsAndMayChangeStartPosAndFound) {
  std::vector<std::string> seen;
  Combo.OnCompareSearchText = [&](TObject* sender, const std::string& search,
                                  const std::string& result, bool caseSensitive, bool exact,
                                  int& startPos, bool& found) {
    EXPECT_EQ(sender, &Combo);
    seen.push_back(search + "|" + result + "|" + (caseSensitive ? "cs" : "ci") + "|" +
                   (exact ? "exact" : "prefix") + "|" + (found ? "found" : "not"));
    startPos = 42;
    found = !found;
  };
  // start is shared by both calls, so the second call begins at the 42 left by the first.
  int start = 3;
  EXPECT_FALSE(Combo.CompareSearchText("p\xE9", "Peas", false, false, start));
  EXPECT_EQ(start, 42);
  EXPECT_TRUE(Combo.CompareSearchText("zz", "Peas", true, true, start));
  EXPECT_EQ(seen, (std::vector<std::string>{"p\xE9|Peas|ci|prefix|found", "zz|Peas|cs|exact|not"}));
}

// ---- The keystroke machine ----

const std::vector<std::string> kVegetables = {"Peas", "Potatoes", "Beans", "Cabbage"};

// A window with the combo C and a plain edit B after it.
class IncCombo : public ControlsTest {
 protected:
  // Clearing QTest's record of held buttons stops a press left without a release in an earlier
  // test from turning this test's first press into a drag.
  void SetUp() override {
    ControlsTest::SetUp();
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    FWindow = std::make_unique<QWidget>();
    FWindow->setGeometry(100, 100, 400, 300);
    // B is a child of FWindow, so resetting FWindow deletes it.
    B = new QLineEdit(FWindow.get());
    B->setGeometry(10, 200, 150, 24);
    ShowActive(*FWindow);
  }
  void TearDown() override {
    // C must be deleted before FWindow. Deleting a child detaches it from its parent; if FWindow
    // went first, it would free C and this delete would act on freed memory.
    delete C;
    FWindow.reset();
    ControlsTest::TearDown();
  }

  // A new combo with `text`, in the window, focused (and so entered).
  void MakeCombo(TComboStyle style, const std::string& text,
                 const std::vector<std::string>& entries = kVegetables) {
    // Focus moves to B first so that the new combo gains focus by a real focus change and runs its
    // entry handling. Entries, style and text are set before it is shown and focused, so entry
    // sees them; the scenarios rely on the whole start text being selected.
    delete C;
    if (!FWindow->isActiveWindow()) {  // a closed popup menu leaves no window active
      FWindow->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }
    B->setFocus();
    QApplication::processEvents();
    C = new TTestIncCombo(FWindow.get());
    C->setGeometry(10, 10, 150, 24);
    C->Entries = entries;
    C->SetStyle(style);
    C->SetText(text);
    C->show();
    // The tab order makes Tab leave C for B, the exit that the RegainOnExit test uses.
    QWidget::setTabOrder(C, B);
    C->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(C->hasFocus());
  }

  // Plays a script of keys on the focused widget: characters type themselves; {BS} {Del} {Home}
  // {End} {Left} {Right} {ShiftEnd} {SelAll} {Cut} {Paste} {ShiftDel} {ShiftIns} {Esc} are keys.
  static void Play(const std::string& script) {
    // Each step sends its key to whichever widget has focus at that moment, so a script follows
    // focus as it moves.
    size_t i = 0;
    while (i < script.size()) {
      QWidget* w = QApplication::focusWidget();
      ASSERT_NE(w, nullptr);
      if (script[i] == '{') {
        const size_t end = script.find('}', i);
        const std::string key = script.substr(i + 1, end - i - 1);
        i = end + 1;
        struct TNamed {
          const char* Name;
          Qt::Key Key;
          Qt::KeyboardModifiers Modifiers;
        };
        const TNamed named[] = {
            {"BS", Qt::Key_Backspace, {}},
            {"Del", Qt::Key_Delete, {}},
            {"Home", Qt::Key_Home, {}},
            {"End", Qt::Key_End, {}},
            {"Left", Qt::Key_Left, {}},
            {"Right", Qt::Key_Right, {}},
            {"ShiftEnd", Qt::Key_End, Qt::ShiftModifier},
            {"ShiftLeft", Qt::Key_Left, Qt::ShiftModifier},
            {"SelAll", Qt::Key_A, Qt::ControlModifier},
            {"Cut", Qt::Key_X, Qt::ControlModifier},
            {"Paste", Qt::Key_V, Qt::ControlModifier},
            {"ShiftDel", Qt::Key_Delete, Qt::ShiftModifier},
            {"ShiftIns", Qt::Key_Insert, Qt::ShiftModifier},
            {"Esc", Qt::Key_Escape, {}},
        };
        bool known = false;
        // The names are distinct, so at most one entry matches; an unknown name fails through the
        // known flag.
        for (const TNamed& n : named) {
          if (key != n.Name) continue;
          QTest::keyClick(w, n.Key, n.Modifiers);
          known = true;
        }
        ASSERT_TRUE(known) << key;
      } else if (static_cast<unsigned char>(script[i]) < 0x80) {
        QTest::keyClicks(w, AnsiToQString(std::string(1, script[i])));
        ++i;
      } else {
        // A letter beyond ASCII: its key (the upper-case code, as a keyboard sends) and text.
        const QString text = AnsiToQString(std::string(1, script[i]));
        // For a byte of 0x80 or above, the key code is the upper-case form of its converted
        // character and the event text is the lower-case character, as a keyboard would report.
        QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(text.toUpper()[0].unicode()),
                            text, Qt::NoModifier);
        ++i;
      }
    }
  }

  std::unique_ptr<QWidget> FWindow;
  QLineEdit* B = nullptr;
  TTestIncCombo* C = nullptr;
};

// One row of the key table. The fields after Keys give the expected state after the keys are
// played: the text, the selection, TypedText, Found, and the recorded beep kinds in order. Entries
// defaults to the four vegetables.
struct TScenario {
  const char* Name;
  TComboStyle Style;
  const char* Start;  // the text at focus entry (all selected)
  bool CanBeBlank;
  int MaxLength;
  TEditCharCase CharCase;
  const char* Keys;
  const char* Text;  // afterwards
  int SelStart;      // the selection: from SelStart, SelLength characters
  int SelLength;
  const char* Typed;
  bool Found;
  std::vector<uint32_t> Beeps;
  std::vector<std::string> Entries = kVegetables;
};

// Google Test prints a parameter with this operator, so a failing row is named by its Name.
std::ostream& operator<<(std::ostream& os, const TScenario& s) {
  return os << s.Name;
}

// Worked example from "Po completes the second": P completes to Peas, the first entry starting
// with P, and Po then completes to Potatoes. The typed "Po" stays before the caret and "tatoes" is
// selected, so SelStart is 2 and SelLength is 6. In strict style a key that fits nothing leaves
// that state and records one beep of kind 1. The last row uses the entries Pot and Pea, so the
// accented byte after P fits neither.
const TScenario kScenarios[] = {
    // Completion of the longest prefix: P fits Peas (the first), Po fits Potatoes.
    {"P completes the first entry",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "P",
     "Peas",
     1,
     3,
     "P",
     true,
     {}},
    {"Po completes the second",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Po",
     "Potatoes",
     2,
     6,
     "Po",
     true,
     {}},
    {"strict: a letter that fits nothing beeps",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Pox",
     "Potatoes",
     2,
     6,
     "Po",
     true,
     {1}},
    {"strict: refused twice, still as it was",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Poxy",
     "Potatoes",
     2,
     6,
     "Po",
     true,
     {1, 1}},
    {"strict: a refusal then a fitting key",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Poxt",
     "Potatoes",
     3,
     5,
     "Pot",
     true,
     {1}},
    {"free: free text stands",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Pox",
     "Pox",
     3,
     0,
     "Pox",
     false,
     {}},
    {"free: completion too",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Ca",
     "Cabbage",
     2,
     5,
     "Ca",
     true,
     {}},
    {"strict: Backspace shrinks the typed part",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Po{BS}",
     "Peas",
     1,
     3,
     "P",
     true,
     {}},
    // Backspace to the start selects the whole text backwards first, as any strict key at 0.
    {"strict: Backspace to nothing is refused",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "P{BS}",
     "Peas",
     0,
     4,
     "P",
     true,
     {1}},
    {"free: Backspace deletes the completion",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Po{BS}",
     "Po",
     2,
     0,
     "Po",
     false,
     {}},
    {"free: Backspace deletes a character",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Pox{BS}",
     "Po",
     2,
     0,
     "Po",
     false,
     {}},
    {"free: Backspace to an exact entry",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Peasx{BS}",
     "Peas",
     4,
     0,
     "Peas",
     true,
     {}},
    // Backspace or Delete over the whole text.
    {"strict: whole-text Backspace, no blank",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "{BS}",
     "Beans",
     0,
     5,
     "",
     true,
     {}},
    {"strict: whole-text Delete, no blank",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "{Del}",
     "Beans",
     0,
     5,
     "",
     true,
     {}},
    {"strict: whole-text Backspace, CanBeBlank",
     csIncSearch,
     "Beans",
     true,
     0,
     ecNormal,
     "{BS}",
     "",
     0,
     0,
     "",
     false,
     {}},
    {"strict: whole-text Delete, CanBeBlank",
     csIncSearch,
     "Beans",
     true,
     0,
     ecNormal,
     "{Del}",
     "",
     0,
     0,
     "",
     false,
     {}},
    {"strict: empty at entry allows blank",
     csIncSearch,
     "",
     false,
     0,
     ecNormal,
     "B{SelAll}{BS}",
     "",
     0,
     0,
     "",
     false,
     {}},
    {"strict: empty at entry, Delete too",
     csIncSearch,
     "",
     false,
     0,
     ecNormal,
     "C{SelAll}{Del}",
     "",
     0,
     0,
     "",
     false,
     {}},
    {"free: whole-text Backspace blanks",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "{BS}",
     "",
     0,
     0,
     "",
     false,
     {}},
    {"free: whole-text Delete blanks",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "{Del}",
     "",
     0,
     0,
     "",
     false,
     {}},
    {"strict: Delete over the tail keeps the completion",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Po{Del}",
     "Potatoes",
     2,
     6,
     "Po",
     true,
     {}},
    {"free: Delete over the tail",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Po{Del}",
     "Po",
     2,
     0,
     "Po",
     false,
     {}},
    {"free: Delete a character in the middle",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Pox{Left}{Left}{Del}",
     "Px",
     1,
     0,
     "Px",
     false,
     {}},
    // Home, End, Left and Right take the text as typed.
    {"free: End, then a letter",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Pe{End}x",
     "Peasx",
     5,
     0,
     "Peasx",
     false,
     {}},
    {"free: without End the letter replaces the tail",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Pex",
     "Pex",
     3,
     0,
     "Pex",
     false,
     {}},
    // Right leaves the caret one on from where it stood (after the typed part): the s stays.
    {"free: Right, then a letter",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecNormal,
     "Pe{Right}x",
     "Peaxs",
     4,
     0,
     "Peaxs",
     false,
     {}},
    {"strict: End, then a letter that fits nothing",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Pe{End}x",
     "Peas",
     4,
     0,
     "Peas",
     true,
     {1}},
    {"strict: Home, then a letter searches it alone",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "Po{Home}c",
     "Cabbage",
     1,
     6,
     "c",
     true,
     {}},
    // CharCase, MaxLength, accents.
    {"upper case: the search is upper-cased",
     csIncSearchEdit,
     "Beans",
     false,
     0,
     ecUpperCase,
     "po",
     "Potatoes",
     2,
     6,
     "po",
     true,
     {}},
    {"MaxLength: a key past it beeps",
     csIncSearch,
     "Beans",
     false,
     2,
     ecNormal,
     "Pot",
     "Potatoes",
     2,
     6,
     "Po",
     true,
     {1}},
    {"MaxLength in the free style too",
     csIncSearchEdit,
     "Beans",
     false,
     2,
     ecNormal,
     "Pox",
     "Potatoes",
     2,
     6,
     "Po",
     true,
     {1}},
    {"MaxLength: Backspace still works",
     csIncSearchEdit,
     "Beans",
     false,
     2,
     ecNormal,
     "Pox{BS}",
     "Po",
     2,
     0,
     "Po",
     false,
     {1}},
    {"\xE9 matches e in the comparison",
     csIncSearch,
     "Beans",
     false,
     0,
     ecNormal,
     "P\xE9",
     "Peas",
     2,
     2,
     "P\xE9",
     true,
     {}},
    {"\xE9 is no e in the subclass's search",
     csIncSearch,
     "Pot",
     false,
     0,
     ecNormal,
     "P\xE9",
     "Pot",
     1,
     2,
     "P",
     true,
     {1},
     {"Pot", "Pea"}},
};

class IncComboKeys : public IncCombo, public ::testing::WithParamInterface<TScenario> {};

// CanBeBlank, MaxLength and CharCase are set after MakeCombo, so focus entry has already run with
// the defaults. Beeps are cleared after setup so that only the played keys' beeps are compared.
TEST_P(IncComboKeys, Scenario) {
  const TScenario& s = GetParam();
  MakeCombo(s.Style, s.Start, s.Entries);
  C->SetCanBeBlank(s.CanBeBlank);
  C->SetMaxLength(s.MaxLength);
  C->SetCharCase(s.CharCase);
  ASSERT_EQ(C->SelLength(), static_cast<int>(std::string(s.Start).size())) << "all selected";
  Beeps.Kinds.clear();
  Play(s.Keys);
  EXPECT_EQ(C->GetText(), s.Text);
  EXPECT_EQ(C->SelStart(), s.SelStart);
  EXPECT_EQ(C->SelLength(), s.SelLength);
  EXPECT_EQ(C->TypedText(), s.Typed);
  EXPECT_EQ(C->Found(), s.Found);
  EXPECT_EQ(Beeps.Kinds, s.Beeps);
  // Only the upper-case row types "po", so its SearchText must be the upper-cased "PO".
  if (s.CharCase == ecUpperCase) {
    EXPECT_EQ(C->SearchText(), "PO");
  }
  // A passing row must also have reported no errors through the fixture.
  EXPECT_TRUE(Errors.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, IncComboKeys, ::testing::ValuesIn(kScenarios));

// In free style each of P, o and x fires one OnChange carrying the resulting text, and TextChanges
// counts the same three. In strict style the refused x adds nothing, so only two changes are
// recorded.
TEST_F(IncCombo, EachAcceptedKeyFiresOnChangeOnceAndTextChanged) {
  MakeCombo(csIncSearchEdit, "Beans");
  C->Changes.clear();
  C->TextChanges = 0;
  Play("Pox");
  EXPECT_EQ(C->Changes, (std::vector<std::string>{"Peas", "Potatoes", "Pox"}));
  EXPECT_EQ(C->TextChanges, 3);
  EXPECT_TRUE(C->Editing());
  MakeCombo(csIncSearch, "Beans");
  C->Changes.clear();
  Play("Pox");
  EXPECT_EQ(C->Changes, (std::vector<std::string>{"Peas", "Potatoes"})) << "the refusal is none";
}

// A read-only combo changes nothing and, unlike a strict refusal, records no beep, for typed keys
// and clipboard keys alike.
TEST_F(IncCombo, ReadOnlyRefusesEveryEdit) {
  MakeCombo(csIncSearchEdit, "Beans");
  C->SetReadOnly(true);
  QApplication::clipboard()->setText(QStringLiteral("Cabbage"));
  Play("P{BS}{Del}{Paste}{Cut}");
  EXPECT_EQ(C->GetText(), "Beans");
  EXPECT_TRUE(Beeps.Kinds.empty());
}

// ---- Cut, clear and paste ----

TEST_F(IncCombo, CutAndPasteSearchAgainAndAStrictMissIsUndoneSilently) {
  // A null Clipboard means the case cuts. Otherwise the text is put on the clipboard and the key
  // pastes over the selection SelFrom and SelLength.
  struct TCase {
    const char* Name;
    TComboStyle Style;
    bool CanBeBlank;
    const char* Clipboard;  // null: cut
    int SelFrom, SelLength;
    const char* Keys;
    const char* Text;
    int SelStart, SelLen;
  };
  // Worked example: "strict paste of a prefix completes" selects all 8 characters and pastes
  // "bea". The result completes to Beans in the entry's case, with the 3 pasted characters kept
  // and "ns" selected (start 3, length 2).
  const TCase cases[] = {
      // Cutting the completed tail leaves a prefix that completes again.
      {"strict cut of the tail", csIncSearch, false, nullptr, 2, 6, "{Cut}", "Potatoes", 2, 6},
      // Cutting the head leaves "atoes": no entry; undone, the selection back.
      {"strict cut of the head", csIncSearch, false, nullptr, 0, 3, "{Cut}", "Potatoes", 0, 3},
      {"strict Shift+Delete of the head", csIncSearch, false, nullptr, 0, 3, "{ShiftDel}",
       "Potatoes", 0, 3},
      {"free cut of the head keeps it", csIncSearchEdit, false, nullptr, 0, 3, "{Cut}", "atoes", 0,
       0},
      {"strict cut of everything, no blank", csIncSearch, false, nullptr, 0, 8, "{Cut}", "Potatoes",
       0, 8},
      {"strict cut of everything, CanBeBlank", csIncSearch, true, nullptr, 0, 8, "{Cut}", "", 0, 0},
      {"strict paste of a prefix completes", csIncSearch, false, "bea", 0, 8, "{Paste}", "Beans", 3,
       2},
      {"strict Shift+Insert paste", csIncSearch, false, "Cab", 0, 8, "{ShiftIns}", "Cabbage", 3, 4},
      {"strict paste that fits nothing", csIncSearch, false, "zzz", 2, 6, "{Paste}", "Potatoes", 2,
       6},
      {"free paste that fits nothing", csIncSearchEdit, false, "zzz", 2, 6, "{Paste}", "Pozzz", 5,
       0},
  };
  // Each case builds a fresh combo through MakeCombo, which deletes the previous one. SCOPED_TRACE
  // labels any failure with the case name.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeCombo(c.Style, "Potatoes");
    C->SetCanBeBlank(c.CanBeBlank);
    if (c.Clipboard) QApplication::clipboard()->setText(AnsiToQString(c.Clipboard));
    C->setSelection(c.SelFrom, c.SelLength);
    Beeps.Kinds.clear();
    C->Changes.clear();
    Play(c.Keys);
    EXPECT_EQ(C->GetText(), c.Text);
    EXPECT_EQ(C->SelStart(), c.SelStart);
    EXPECT_EQ(C->SelLength(), c.SelLen);
    EXPECT_TRUE(Beeps.Kinds.empty()) << "cut and paste never beep";
    // When the text ends as it started, the undone miss must not have fired OnChange at all.
    if (std::string(c.Text) == "Potatoes") {
      EXPECT_TRUE(C->Changes.empty()) << "no net change";
    }
    // Clipboard content can remain from an earlier case, so a cut is only checked to leave the
    // clipboard non-empty.
    if (!c.Clipboard) {
      EXPECT_NE(QApplication::clipboard()->text(), QString());
    }
  }
}

// The menu is found as the visible QMenu among the top-level widgets. The Delete action is matched
// after stripping the ampersands and anything after a TAB. Deleting "Pot" leaves "atoes": strict
// style undoes it and restores the selection, while free style keeps it.
TEST_F(IncCombo, TheContextMenusDeleteClearsAndSearches) {
  for (TComboStyle style : {csIncSearch, csIncSearchEdit}) {
    MakeCombo(style, "Potatoes");
    C->setSelection(0, 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), C->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(C, &event);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0) ==
          QLatin1String("Delete"))
        action->trigger();
    menu->close();
    QApplication::processEvents();
    EXPECT_EQ(C->GetText(), style == csIncSearch ? "Potatoes" : "atoes");
    if (style == csIncSearch) {
      EXPECT_EQ(C->SelStart(), 0);
      EXPECT_EQ(C->SelLength(), 3);
    }
  }
  // Posted deferred deletions are processed before the fixture tears down.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- SetText, drop-down on change ----

TEST_F(IncCombo, SetTextWhileFocusedReSynchronisesAndSelectsAll) {
  MakeCombo(csIncSearch, "Beans");
  Play("Po");
  // "cabbage" matches the entry Cabbage case-blind, so Found is set and MatchText holds the
  // entry's case. The program's lower-case text stays, all of it is selected, and it becomes
  // TypedText.
  C->SetText("cabbage");
  EXPECT_EQ(C->GetText(), "cabbage") << "the program's text stands";
  EXPECT_TRUE(C->Found()) << "an entry, case-blind";
  EXPECT_EQ(C->MatchText(), "Cabbage");
  EXPECT_EQ(C->SelStart(), 0);
  EXPECT_EQ(C->SelLength(), 7);
  EXPECT_EQ(C->TypedText(), "cabbage");
  C->SetText("Cab");
  EXPECT_FALSE(C->Found()) << "not an entry exactly";
  EXPECT_EQ(C->GetText(), "Cab");
  EXPECT_EQ(C->SelLength(), 3);
  // Unfocused, SetText only sets.
  B->setFocus();
  QApplication::processEvents();
  C->SetText("Peas");
  EXPECT_EQ(C->TypedText(), "Cab");
}

// Typing C completes to Cabbage, the fourth entry, so the list sits on row 3 and shows all 4
// entries.
TEST_F(IncCombo, AdChangedDropsDownOnEveryChangeAtTheFoundRow) {
  MakeCombo(csIncSearch, "Beans");
  C->SetAutoDropDown(adChanged);
  Play("C");
  ASSERT_TRUE(C->List);
  EXPECT_TRUE(C->List->isVisible());
  EXPECT_EQ(C->List->Row(), 3);
  EXPECT_EQ(C->VisibleRows(), 4);
  // A strict Backspace from the single typed letter is refused, and the list stays dropped down.
  Play("{BS}");  // refused: beeps, still dropped down
  EXPECT_TRUE(C->DroppedDown());
  EXPECT_EQ(QApplication::focusWidget(), C) << "the list never takes the focus";
  // After CloseUp, VisibleRows is 0.
  C->CloseUp();
  EXPECT_EQ(C->VisibleRows(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Focus and mouse ----

TEST_F(IncCombo, EntryReSynchronisesFromTheTextAndSelectsAll) {
  // On entry the combo searches with its current text. "Beans" is an exact entry, so Found and
  // MatchText are set, TypedText is empty and all 5 characters are selected.
  MakeCombo(csIncSearch, "Beans");
  EXPECT_TRUE(C->Found());
  EXPECT_EQ(C->SearchText(), "Beans");
  EXPECT_EQ(C->MatchText(), "Beans") << "the entry's search ran";
  EXPECT_EQ(C->TypedText(), "");
  EXPECT_EQ(C->SelLength(), 5);
  // A text that is no entry stays as it is at entry (and is not found).
  MakeCombo(csIncSearch, "Bea");
  EXPECT_EQ(C->GetText(), "Bea");
  EXPECT_FALSE(C->Found());
  EXPECT_EQ(C->SelLength(), 3);
  // Without AutoSelect nothing is selected.
  delete C;
  C = new TTestIncCombo(FWindow.get());
  C->Entries = kVegetables;
  C->SetAutoSelect(false);
  C->SetText("Peas");
  C->setGeometry(10, 10, 150, 24);
  C->show();
  C->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(C->SelLength(), 0);
}

TEST_F(IncCombo, AClickThatBringsTheFocusSelectsAllOnReleaseUnlessSomethingIsSelected) {
  MakeCombo(csIncSearch, "Potatoes");
  B->setFocus();
  QApplication::processEvents();
  QWindow* window = FWindow->windowHandle();
  // The mouse events go to the window's QWindow, so the point is mapped into window coordinates.
  const QPoint inText = C->mapTo(FWindow.get(), QPoint(30, 12));
  QTest::mousePress(window, Qt::LeftButton, {}, inText);
  ASSERT_TRUE(C->hasFocus());
  EXPECT_EQ(C->SelLength(), 0) << "the press places the caret";
  EXPECT_EQ(C->TypedText(), "Potatoes") << "a press takes the text as typed";
  // A press that brought the focus selects everything on release, but only when the press left
  // nothing selected.
  QTest::mouseRelease(window, Qt::LeftButton, {}, inText);
  EXPECT_EQ(C->SelLength(), 8) << "nothing selected: all of it";
  // A second click in the focused control places the caret.
  QTest::mouseClick(window, Qt::LeftButton, {}, inText);
  EXPECT_EQ(C->SelLength(), 0);
  // Entering with a drag keeps the dragged selection.
  B->setFocus();
  QApplication::processEvents();
  // A press at x 8 dragged to x 30 selects only part of "Potatoes", and that partial selection
  // must survive the release.
  const QPoint from = C->mapTo(FWindow.get(), QPoint(8, 12));
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  QTest::mouseMove(window, inText);
  QTest::mouseRelease(window, Qt::LeftButton, {}, inText);
  EXPECT_GT(C->SelLength(), 0);
  EXPECT_LT(C->SelLength(), 8);
}

TEST_F(IncCombo, UndoChangesAndRegainFocusSelectAll) {
  MakeCombo(csIncSearchEdit, "Beans");
  // Esc puts back the text from focus entry and selects it again.
  Play("Pox{Esc}");
  EXPECT_EQ(C->GetText(), "Beans") << "Esc: back to the text at entry";
  EXPECT_EQ(C->SelLength(), 5);
  Play("Pox");
  C->RegainOnExit = true;
  // Tab would normally move focus to B through the tab order; with RegainOnExit set, C keeps the
  // focus, keeps "Pox" and selects all 3 characters.
  QTest::keyClick(C, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(C->hasFocus()) << "the exit kept the focus";
  EXPECT_EQ(C->GetText(), "Pox");
  EXPECT_EQ(C->SelLength(), 3);
  // The flag is cleared before the test ends so that C can be left normally afterwards.
  C->RegainOnExit = false;
}

}  // namespace
