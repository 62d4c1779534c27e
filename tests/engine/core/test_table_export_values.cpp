// The text forms of the table export: identifiers and strings read back by our lexer, numbers
// independent of the process locale and exact, dates against Python's date.toordinal().
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "engine/core/VLMTableExport.h"
#include "engine/foundation/VLMLexer.h"
#include "platform/Convert.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/ScratchFolder.h"

namespace {

using export_test::TExportCursor;

// Every token of every command of Script.
std::vector<TToken> Lex(const std::string& Script) {
  // The tokens of each command are appended in order, so a script of several commands lexes into
  // one flat list, and an empty script gives an empty list.
  std::vector<TToken> tokens;
  TVLMLexer lexer(Script, nullptr);
  while (lexer.GetNextCommand()) {
    tokens.insert(tokens.end(), lexer.Tokens().begin(), lexer.Tokens().end());
  }
  return tokens;
}

TEST(TableExportText, IdentifiersAndStringsReadBackThroughTheLexer) {
  const std::string names[] = {"plain", "a]b",        "]",   "]]",         "a]]b]",
                               "[x",    "with space", "x'y", "semi;colon", "--dash"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<TToken> tokens = Lex(VLMSQLIdentifier(name, true));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].TokenType, tktBracketedString);
    EXPECT_EQ(tokens[0].Text, name);
  }
  const std::string texts[] = {
      "O'Brien",        "'",  "''", "a;b", "x\"y", "line\r\nbreak", "-- no comment",
      "/* nor this */", "[a]"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Comment markers, semicolons, brackets and a CR LF inside the quotes must stay part of one
    // quoted token rather than ending the command or starting a comment.
    const std::vector<TToken> tokens = Lex(VLMSQLQuotedString(text));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].TokenType, tktQuotedString);
    EXPECT_EQ(tokens[0].Text, text);
  }
  EXPECT_EQ(VLMSQLIdentifier("a]b", true), "[a]]b]");
  // With false the name is returned as it stands: no brackets and no doubling.
  EXPECT_EQ(VLMSQLIdentifier("a]b", false), "a]b");
  EXPECT_EQ(VLMSQLQuotedString("O'Brien"), "'O''Brien'");
}

// A whole script of a table whose every name holds "]" (and worse) lexes back into exactly
// those names, and its strings into the stored texts.
TEST(TableExportText, ScriptWithAwkwardNamesLexesBackToTheNames) {
  // The fields, by index, are 0 "a]b", 1 "x'y" (varchar of 30) and 2 "]]" (BLOB). Later Put calls
  // and GetDef(1) use these indexes.
  TExportCursor cursor({{"a]b", bftSignedInt32}, {"x'y", bftVarchar, 30}, {"]]", bftBlob}});
  cursor.FTableName = "odd]table";
  // The default of field 1 is exported as a quoted string, which gives the "it's; ]" entry among
  // the expected texts.
  cursor.FFieldDefs->GetDef(1)->DefaultValue.SetDataAsString("it's; ]");
  cursor.FIndexDefs = std::make_unique<TVLMIndexDefs>();
  TVLMIndexDef* primary = cursor.FIndexDefs->AddCreated();
  primary->Name = "pk]";
  primary->Primary = true;
  primary->AssignByNames({"a]b"}, {"ASC"}, {"CASE"});
  TVLMIndexDef* index = cursor.FIndexDefs->AddCreated();
  index->Name = "ix]1";
  index->AssignByNames({"x'y"}, {"DESC"}, {"NO_CASE"});
  cursor.FConstraintDefs = std::make_unique<TVLMConstraintDefs>();
  TVLMConstraintDefForeignKey* key = cursor.FConstraintDefs->AddFK();
  key->Name = "fk]]";
  key->Columns.push_back({"a]b", -1});
  key->Pair1.Name = "other]";
  std::vector<uint8_t>& record = cursor.AppendRecord();
  TVLMVariant v;
  v.SetDataAsString("a 'quoted'; [text]");
  cursor.Put(record, 1, v);
  // The BLOB bytes come back as a quoted token holding their MIME64 text "eHl6", the same form the
  // bytes case below writes inside TOBLOB.
  cursor.PutBlob(record, 2, "xyz");

  // Every option is switched on so the script holds each statement the expected counts rely on.
  const std::string script =
      TVLMSQLExporter(cursor, true).ExportTableToSQL(true, true, true, true, true, true, true);
  // Multisets keep duplicates, so the check also fixes how often each name occurs, for example
  // "odd]table" exactly five times.
  std::multiset<std::string> bracketed, quoted;
  for (const TToken& token : Lex(script)) {
    if (token.TokenType == tktBracketedString) bracketed.insert(token.Text);
    if (token.TokenType == tktQuotedString) quoted.insert(token.Text);
  }
  // Table: DROP, CREATE, 2 x DROP INDEX / CREATE INDEX, INSERT = 5; a]b: field, PK, FK.
  const std::multiset<std::string> names = {
      "odd]table", "odd]table", "odd]table", "odd]table", "odd]table", "a]b",  "a]b",  "a]b",
      "x'y",       "x'y",       "]]",        "pk]",       "ix]1",      "ix]1", "fk]]", "other]"};
  EXPECT_EQ(bracketed, names);
  const std::multiset<std::string> texts = {"it's; ]", "a 'quoted'; [text]", "eHl6"};
  EXPECT_EQ(quoted, texts);
}

// ---- Numbers --------------------------------------------------------------------------------

struct NumberCase {
  // Name feeds the trace, Set fills the variant, and Expected is the exact text VLMSQLValueText
  // must return.
  const char* Name;
  void (*Set)(TVLMVariant&);
  const char* Expected;
};

// The cases cover integer extremes, doubles that need 17 significant digits (0.1 + 0.2), exponent
// forms such as 1e+20, strings quoted with their quotes doubled, and a typed null. The string
// "1,5" stays quoted text and is never read as a number.
const NumberCase kNumbers[] = {
    {"int8", [](TVLMVariant& v) { v.SetDataAsSignedInt8(-128); }, "-128"},
    {"uint32", [](TVLMVariant& v) { v.SetDataAsUnsignedInt32(4294967295u); }, "4294967295"},
    {"int64 min", [](TVLMVariant& v) { v.SetDataAsSignedInt64(INT64_MIN); },
     "-9223372036854775808"},
    {"double", [](TVLMVariant& v) { v.SetDataAsDouble(2.5); }, "2.5"},
    {"double sum", [](TVLMVariant& v) { v.SetDataAsDouble(0.1 + 0.2); }, "0.30000000000000004"},
    {"double large", [](TVLMVariant& v) { v.SetDataAsDouble(1e20); }, "1e+20"},
    {"double small", [](TVLMVariant& v) { v.SetDataAsDouble(-1.5e-5); }, "-1.5e-05"},
    {"double whole", [](TVLMVariant& v) { v.SetDataAsDouble(1234567.0); }, "1234567"},
    {"single", [](TVLMVariant& v) { v.SetDataAsSingle(0.1f); }, "0.1"},
    {"extended", [](TVLMVariant& v) { v.SetDataAsExtended(-0.75L); }, "-0.75"},
    {"currency", [](TVLMVariant& v) { v.SetDataAsCurrency(1234.5678); }, "1234.5678"},
    {"logical", [](TVLMVariant& v) { v.SetDataAsBoolean(false); }, "False"},
    {"string", [](TVLMVariant& v) { v.SetDataAsString("1,5"); }, "'1,5'"},
    {"wide string", [](TVLMVariant& v) { v.SetDataAsWideString(u"it's"); }, "'it''s'"},
    {"null", [](TVLMVariant& v) { v.Clear(bftDouble); }, "NULL"},
    {"bytes",
     [](TVLMVariant& v) {
       const uint8_t bytes[] = {0, 1, 2};
       v.SetData(bytes, 3, bftBytes, true);
     },
     "TOBLOB ('AAEC',MIME64)"},
};

// A German process locale (decimal comma) changes nothing: the text never comes from it.
TEST(TableExportText, ValueTextsIgnoreTheProcessLocale) {
  // The current name is copied right away, because a later setlocale call may overwrite the buffer
  // the returned pointer refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "de_DE.utf8"}) {
    // When "de_DE.utf8" is not installed, setlocale returns null and leaves the locale unchanged.
    // The cases still run, and the trace notes it.
    const bool switched = std::setlocale(LC_ALL, locale) != nullptr;
    SCOPED_TRACE(std::string(locale) + (switched ? "" : " (not installed)"));
    for (const NumberCase& c : kNumbers) {
      SCOPED_TRACE(c.Name);
      TVLMVariant v;
      c.Set(v);
      EXPECT_EQ(VLMSQLValueText(v), c.Expected);
    }
  }
  // The saved locale is restored so that later tests in the process are unaffected.
  std::setlocale(LC_ALL, saved.c_str());
}

// Floating values are written exactly: the text reads back as the same double, and a number
// that is not negative is one numeric token.
TEST(TableExportText, DoublesReadBackExactly) {
  std::mt19937_64 random(cursor_test::ModelSeed(20261210));
  for (int i = 0; i < 2000; ++i) {
    // Random 64-bit patterns reach every exponent, including subnormals, which a uniform real
    // distribution would almost never produce.
    uint64_t bits = random();
    double value = 0;
    // memcpy reinterprets the bits without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinity are skipped because they have no numeric text.
    if (!std::isfinite(value)) continue;
    // A negative value would lex as a minus sign followed by a number, which is two tokens. Only
    // the magnitude is checked here.
    value = std::fabs(value);
    TVLMVariant v;
    v.SetDataAsDouble(value);
    const std::string text = VLMSQLValueText(v);
    SCOPED_TRACE(text);
    // Exact equality, with no tolerance: the text must round-trip to the same bits.
    ASSERT_EQ(StrToFloat(text), value);
    const std::vector<TToken> tokens = Lex(text);
    ASSERT_EQ(tokens.size(), 1u);
    ASSERT_TRUE(tokens[0].TokenType == tktInt || tokens[0].TokenType == tktFloat);
  }
}

// ---- Dates ----------------------------------------------------------------------------------

// Day numbers from Python's date.toordinal().
TEST(TableExportText, DateTimesAsTODATE) {
  // Date is a Python ordinal (1 is 1/1/1). Time is milliseconds since midnight, so 11647000 =
  // 3·3600000 + 14·60000 + 7000 gives 3:14:7:0.
  struct Case {
    TVLMBaseFieldType Type;
    int32_t Date;
    int32_t Time;
    const char* Expected;  // the text inside TODATE('...')
  };
  const Case cases[] = {
      {bftDateTime, 732740, export_test::kTime140709250, "3/5/2007 14:7:9:250"},
      {bftDateTime, 1, 0, "1/1/1 0:0:0:0"},
      {bftDateTime, 365, 1, "12/31/1 0:0:0:1"},
      {bftDateTime, 3652059, 86399999, "12/31/9999 23:59:59:999"},
      {bftDateTime, 730179, 43200000, "2/29/2000 12:0:0:0"},
      {bftDateTime, 693593, 21600000, "12/29/1899 6:0:0:0"},  // before the base date
      {bftDateTime, 584083, 59000, "3/1/1600 0:0:59:0"},
      {bftDateTime, 693654, 0, "2/28/1900 0:0:0:0"},
      {bftDateTime, 693655, 0, "3/1/1900 0:0:0:0"},
      {bftDateTime, 577736, 0, "10/15/1582 0:0:0:0"},
      {bftDateTime, 744018, 11647000, "1/19/2038 3:14:7:0"},
      {bftDate, 732740, 0, "3/5/2007 0:0:0:0"},
      {bftDate, 693593, 0, "12/29/1899 0:0:0:0"},
      {bftTime, 0, export_test::kTime140709250, "12/30/1899 14:7:9:250"},
      {bftTime, 0, 0, "12/30/1899 0:0:0:0"},
  };
  // Each field of the expected text is written without zero padding, as in "3/5/2007 14:7:9:250".
  // A time-only value shows the base date 12/30/1899.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    TVLMVariant v;
    if (c.Type == bftDate) v.SetDataAsVLMDate(c.Date);
    if (c.Type == bftTime) v.SetDataAsVLMTime(c.Time);
    if (c.Type == bftDateTime) v.SetDataAsVLMDateTime({c.Date, c.Time});
    // The expected text is wrapped in the same TODATE call with its format string for every field
    // type.
    EXPECT_EQ(VLMSQLValueText(v), "TODATE('" + std::string(c.Expected) + "','M/D/YYYY H24:N:S:Z')");
  }
}

// Python's calendar names the day of each number; ours must agree.
TEST(TableExportText, DatesAgreeWithPythonOrdinals) {
  // The script writes one "month/day/year" line for each input line, in the same order, so output
  // line i belongs to days[i].
  constexpr char kPeer[] =
      "import sys\n"
      "from datetime import date\n"
      "with open(sys.argv[1]) as src, open(sys.argv[2], 'w') as dst:\n"
      "    for line in src:\n"
      "        d = date.fromordinal(int(line))\n"
      "        dst.write('%d/%d/%d\\n' % (d.month, d.day, d.year))\n";
  test_support::ScratchFolder folder("sowbrook-export");
  const std::filesystem::path script = folder.Path() / "ordinals.py";
  test_support::WriteWholeFile(script, std::string_view(kPeer));

  // The fixed days sit on edges: 59 and 60 (Feb 28 and Mar 1 of the non-leap year 1), 365 and 366
  // (the year turning), 693593 to 693595 (around the base date), 730179 (Feb 29, 2000) and 3652059
  // (the last day of 9999).
  std::vector<int32_t> days = {1, 59, 60, 365, 366, 693593, 693594, 693595, 730179, 3652059};
  std::mt19937 random(cursor_test::ModelSeed(1210));
  // The range runs from 1/1/1 to 12/31/9999, the same limits as the table above.
  std::uniform_int_distribution<int32_t> anyDay(1, 3652059);
  for (int i = 0; i < 300; ++i) days.push_back(anyDay(random));
  std::string input;
  for (int32_t day : days) input += std::to_string(day) + "\n";
  test_support::WriteWholeFile(folder.Path() / "days", std::string_view(input));
  ASSERT_TRUE(test_support::RunPythonPeer(
      script, {(folder.Path() / "days").string(), (folder.Path() / "dates").string()}));

  std::istringstream expected(test_support::ReadWholeFile<std::string>(folder.Path() / "dates"));
  for (int32_t day : days) {
    std::string line;
    // If the peer wrote fewer lines than days were sent, getline fails and the test stops here.
    ASSERT_TRUE(std::getline(expected, line));
    SCOPED_TRACE(day);
    TVLMVariant v;
    v.SetDataAsVLMDate(day);
    // A date-only value is given a midnight time part, "0:0:0:0", inside the same TODATE format.
    EXPECT_EQ(VLMSQLDateTimeText(v), "TODATE('" + line + " 0:0:0:0','M/D/YYYY H24:N:S:Z')");
  }
}

}  // namespace
