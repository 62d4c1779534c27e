// Values that the SQL script of a table export cannot hold: infinite and NaN numbers (the
// dialect has no literal for them; "inf" would read back as a name) and wide text outside
// Windows-1252 (the script is 8-bit text; "?" would stand in for the character). The export
// stops with an error that names the table, the record and the field, never writing a
// substitute; text that Windows-1252 holds is written and reads back as the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "engine/core/VLMTableExport.h"
#include "engine/foundation/VLMLexer.h"
#include "platform/Text1252.h"
#include "tests/support/EngineErrors.h"

namespace {

using export_test::TExportCursor;
using test_support::CodeOf;
using test_support::MessageOf;

TEST(TableExportUnwritable, NonFiniteNumbersHaveNoText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double value : {inf, -inf, nan}) {
    SCOPED_TRACE(value);
    TVLMVariant d;
    d.SetDataAsDouble(value);
    EXPECT_EQ(CodeOf([&] { VLMSQLValueText(d); }), 11172);
    TVLMVariant s;
    s.SetDataAsSingle(static_cast<float>(value));
    EXPECT_EQ(CodeOf([&] { VLMSQLValueText(s); }), 11172);
    TVLMVariant e;
    e.SetDataAsExtended(static_cast<long double>(value));
    EXPECT_EQ(CodeOf([&] { VLMSQLValueText(e); }), 11172);
  }
  TVLMVariant largest;
  largest.SetDataAsDouble(std::numeric_limits<double>::max());
  EXPECT_EQ(VLMSQLValueText(largest), "1.7976931348623157e+308");
}

TEST(TableExportUnwritable, WideTextIsWrittenOnlyWhenWindows1252HoldsIt) {
  struct Case {
    std::u16string Text;
    int32_t Code;  // 0: written
  };
  const Case cases[] = {
      {u"Gr\u00fc\u00dfe \u20ac5", 0},  // u umlaut, sharp s, euro sign: all in Windows-1252
      {u"it's", 0},                     // the quote is doubled
      {u"\u03a9mega", 11172},           // Greek capital omega
      {u"sow \U0001F331", 11172},       // a seedling, outside the basic plane
      {u"?", 0},                        // a question mark of its own is kept
  };
  for (const Case& c : cases) {
    TVLMVariant v;
    v.SetDataAsWideString(c.Text);
    ASSERT_EQ(v.DataType, bftWideVarchar);
    EXPECT_EQ(CodeOf([&] { VLMSQLValueText(v); }), c.Code);
    if (c.Code != 0) continue;
    // What is written reads back through the lexer as the same text.
    const std::string text = VLMSQLValueText(v);
    TVLMLexer lexer(text, nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    ASSERT_EQ(lexer.Tokens().size(), 1u);
    EXPECT_EQ(AnsiToWide(lexer.Tokens()[0].Text), c.Text);
  }
}

// The export names the table, the record (its number in the export, from 1) and the field.
TEST(TableExportUnwritable, TheExportStopsNamingTableRecordAndField) {
  TExportCursor cursor(
      {{"id", bftSignedInt32}, {"label", bftWideVarchar, 20}, {"ratio", bftDouble}});
  TVLMVariant v;
  for (int32_t id : {1, 2, 3}) {
    std::vector<uint8_t>& record = cursor.AppendRecord();
    v.SetDataAsSignedInt32(id);
    cursor.Put(record, 0, v);
    v.Clear();
    v.SetDataAsWideString(id == 3 ? u"\u03a9" : u"plain");
    cursor.Put(record, 1, v);
    v.Clear();
    v.SetDataAsDouble(id == 2 ? std::numeric_limits<double>::infinity() : 0.5);
    cursor.Put(record, 2, v);
    v.Clear();
  }
  TVLMSQLExporter exporter(cursor, false);
  const auto exportData = [&] {
    exporter.ExportTableToSQL(false, false, false, false, true, true, true);
  };
  EXPECT_EQ(CodeOf(exportData), 11173);
  EXPECT_EQ(MessageOf(exportData),
            "Cannot export table 'plants' to SQL - the value of field 'ratio' in record 2 cannot "
            "be written as SQL text (an infinite or NaN number) - Native error: 11173");
  cursor.Records[1].swap(cursor.Records[0]);  // the infinite value comes first now
  cursor.Records.erase(cursor.Records.begin());
  EXPECT_EQ(MessageOf(exportData),
            "Cannot export table 'plants' to SQL - the value of field 'label' in record 2 cannot "
            "be written as SQL text (text outside Windows-1252) - Native error: 11173");

  // A default value or a bound in the definitions.
  TExportCursor defaults({{"ratio", bftDouble}});
  defaults.FFieldDefs->GetDef(0)->DefaultValue.SetDataAsDouble(
      -std::numeric_limits<double>::infinity());
  TVLMSQLExporter structure(defaults, false);
  const auto exportStructure = [&] {
    structure.ExportTableToSQL(true, false, false, false, false, false, true);
  };
  EXPECT_EQ(MessageOf(exportStructure),
            "Cannot export table 'plants' to SQL - the default value of field 'ratio' cannot be "
            "written as SQL text (an infinite or NaN number) - Native error: 11174");
}

}  // namespace
