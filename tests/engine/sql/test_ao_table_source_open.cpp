// The table operator's source opens without reading a record: until the operator materialises
// the source shows none (its filter is not the cursor's yet), and every path then reads from the
// first record the filter accepts: a copy, a live result, an ordered copy through an index, a
// DISTINCT, and a live child read again from its first record. MEMORY tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "AOTestSupport.h"
#include "engine/access/VLMTable.h"
#include "engine/sql/VLMAO.h"
#include "engine/sql/VLMAOResultTable.h"
#include "engine/sql/VLMAOTable.h"
#include "engine/sql/VLMSQLSelect.h"

namespace ao_table_source_open_test {

using ao_test::ParseSelect;

// The rows of an operator's result from its first record: fields by "|", rows by " / "; the
// columns are the engine definitions' (a live child not asked for live has no TFieldDefs).
std::string ResultRows(TVLMAO& Op) {
  TVLMDataSet& rows = *Op.ResultDataSet();
  std::string text;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    if (!text.empty()) text += " / ";
    for (int32_t i = 0; i < rows.VLMFieldDefs().GetCount(); ++i) {
      TVLMVariant value;
      rows.GetFieldValue(value, i, true, false);
      text += (i > 0 ? "|" : "") + ao_test::Text(value);
    }
  }
  return text;
}

class AOTableSourceOpen : public ao_test::AOTest {
 protected:
  void SetUp() override {
    AOTest::SetUp();
    FKept = ao_test::MakeOpenTable(
        "MEMORY", "ROWBED", {{"K", aftInteger}, {"NAME", aftString, 12}},
        {{"3", "east"}, {"1", "north"}, {"4", "west"}, {"2", "south"}, {"5", "east"}},
        {{"BY_K", "K", ""}});
  }
  void TearDown() override {
    FKept.reset();
    AOTest::TearDown();
  }
  std::unique_ptr<TVLMAOTable> Operator(bool Live) {
    return std::make_unique<TVLMAOTable>("MEMORY", "", "ROWBED", "", true, Live, "");
  }

  std::unique_ptr<TVLMAOResultTable> FKept;
};

struct TSourceCase {
  const char* Select;
  bool RequestLive;
  const char* Order;  // ";" fields of the order, "" none
  bool Live;
  const char* Rows;
};

const TSourceCase kSourceCases[] = {
    {"select k, name from rowbed where k >= 3", false, "", false, "3|east / 4|west / 5|east"},
    {"select k, name from rowbed where k < 3", true, "", true, "1|north / 2|south"},
    {"select * from rowbed where k = 4", true, "", true, "4|west"},
    {"select k from rowbed where name <> 'east'", false, "K", false, "1 / 2 / 4"},
    {"select name from rowbed where k > 1", false, "NAME", false, "east / east / south / west"},
    {"select distinct name from rowbed where k <> 1", false, "", false, "east / south / west"},
    {"select k from rowbed where k > 9", false, "", false, ""},
    {"select k, name from rowbed", true, "K", true,
     "1|north / 2|south / 3|east / 4|west / 5|east"},
};

TEST_F(AOTableSourceOpen, TheSourceShowsNoRecordUntilTheOperatorReadsIt) {
  for (const TSourceCase& c : kSourceCases) {
    SCOPED_TRACE(c.Select);
    auto parsed = ParseSelect(c.Select);
    auto op = Operator(c.RequestLive);
    ASSERT_NE(op->SourceTable(), nullptr);
    EXPECT_TRUE(op->SourceTable()->Active());
    EXPECT_TRUE(op->SourceTable()->Eof());
    op->SetResultFields(parsed.Items(), parsed.High(), parsed.Statement->Distinct);
    if (parsed.Statement->Where != nullptr) op->SetFilter(std::move(parsed.Statement->Where));
    if (*c.Order != '\0') op->SetIndex(c.Order, "", "", "", true);
    op->LockTable();
    op->Execute(true);
    op->UnlockTable();
    EXPECT_EQ(op->IsLive(), c.Live);
    EXPECT_EQ(ResultRows(*op), c.Rows);
    // Read a second time from the start: the same rows.
    EXPECT_EQ(ResultRows(*op), c.Rows);
  }
}

// A live child (materialised for a parent) is positioned on its first accepted record.
TEST_F(AOTableSourceOpen, ALiveChildStartsAtItsFirstAcceptedRecord) {
  auto parsed = ParseSelect("select * from rowbed where k > 2");
  auto op = Operator(false);
  op->SetResultFields(parsed.Items(), parsed.High(), false);
  op->SetFilter(std::move(parsed.Statement->Where));
  op->LockTable();
  op->Execute(false);
  op->UnlockTable();
  ASSERT_TRUE(op->IsLive());
  TVLMTable& source = *op->SourceTable();
  ASSERT_FALSE(source.Eof());
  TVLMVariant value;
  source.GetFieldValue(value, 0, true, false);
  EXPECT_EQ(ao_test::Text(value), "3");
  EXPECT_EQ(ResultRows(*op), "3|east / 4|west / 5|east");
}

}  // namespace ao_table_source_open_test
