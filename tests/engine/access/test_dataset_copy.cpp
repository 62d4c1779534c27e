// Copying the records of one dataset into another (CopyDatasets) on MEMORY, TEMP and database
// files (plain and encrypted): fields matched by name, the log of a value that does not
// convert, of a record the destination refuses, of a source that cannot move on; progress once
// per integer percent from 0 to 100 and its Abort; autoincrement last values per field.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMDataSetCopy.h"
#include "engine/access/VLMTable.h"
#include "platform/Classes.h"
#include "tests/engine/access/TableTestSupport.h"
#include "tests/support/ArrayDataSet.h"

namespace dataset_copy_test {

using table_test::Row;

// A dataset over an array whose move to a record raises once FailFrom records were read.
class FailingSource : public test_support::TArrayDataSet {
 public:
  using TArrayDataSet::TArrayDataSet;
  // From now on, moves after Count further records raise (-1: none).
  void FailAfter(int32_t Count) {
    FFailFrom = Count;
    FReads = 0;
  }

 protected:
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    if (FFailFrom >= 0 && GetMode == gmNext && FReads++ >= FFailFrom)
      throw EDatabaseError("the medium went away");
    return TArrayDataSet::GetRecord(Buffer, GetMode, DoCheck);
  }

 private:
  int32_t FFailFrom = -1;
  int32_t FReads = 0;
};

class DatasetCopy : public table_test::TableTest {
 protected:
  // SEED (CODE integer, LABEL string 12, WEEKS string 8, NOTE string 10) with Rows, open.
  TVLMTable& Seeds(const std::vector<Row>& Rows) {
    MakeTable("SEED",
              {{"CODE", aftInteger},
               {"LABEL", aftString, 12},
               {"WEEKS", aftString, 8},
               {"NOTE", aftString, 10}},
              {}, Rows);
    TVLMTable& table = NewTable("SEED");
    table.Open();
    return table;
  }
  // Name (CODE integer, LABEL string 12, WEEKS integer, SHELF string 4), unique on CODE.
  TVLMTable& Stock(const std::string& Name = "STOCK") {
    MakeTable(Name,
              {{"CODE", aftInteger},
               {"LABEL", aftString, 12},
               {"WEEKS", aftInteger},
               {"SHELF", aftString, 4}},
              {table_test::Ascending("BY_CODE", {"CODE"}, true)}, {});
    TVLMTable& table = NewTable(Name);
    table.Open();
    return table;
  }
  // Records each progress value on Table, setting Abort at AbortAt.
  void Watch(TVLMTable& Table, double AbortAt = -1) {
    Table.OnProgress = [this, AbortAt](TComponent*, double Progress, TVLMTableOperation Operation,
                                       bool& Abort) {
      FProgress.push_back(Progress);
      FOperations.push_back(Operation);
      if (Progress == AbortAt) Abort = true;
    };
  }
  std::vector<double> FProgress;
  std::vector<TVLMTableOperation> FOperations;
};

INSTANTIATE_TEST_SUITE_P(Stores, DatasetCopy, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// Fields go by name: NOTE has no destination and SHELF no source. A value that does not convert
// leaves its field null with a log line, a refused record is logged and dropped (never posted
// again), and the records after both are still copied.
TEST_P(DatasetCopy, CopiesByNameAndLogsWhatFails) {
  TVLMTable& source = Seeds({{1, "rye", "30", "a"},
                             {2, "kale", "ten", "b"},
                             {3, "oat", "12", "c"},
                             {4, Variant(), "8", "d"},
                             {5, "beet", Variant(), "e"}});
  source.Next();
  source.Next();
  TVLMTable& target = Stock();
  // The destination refuses oat; every refusal is counted (a record posted twice would be too).
  int32_t refusals = 0;
  target.BeforePost = [&](TDataSet& DataSet) {
    if (DataSet.FieldByName("LABEL")->AsString() != "oat") return;
    ++refusals;
    throw EDatabaseError("no oat");
  };
  Watch(target);
  const std::string log = CopyDatasets(source, target, false, tbopCopy);

  const std::string conversion =
      "Error copying table. Record #2, field 'WEEKS' was copied with Null value due to error: ";
  const std::string refused =
      "Error copying table. Record #3 was not imported due to error: no oat\r\n";
  ASSERT_EQ(log.rfind(conversion, 0), 0u) << log;
  const size_t second = log.find("\r\n") + 2;
  EXPECT_EQ(log.compare(second, refused.size(), refused), 0) << log;
  EXPECT_EQ(log.size(), second + refused.size()) << "two lines: " << log;
  EXPECT_EQ(refusals, 1);
  target.BeforePost = nullptr;

  target.SetIndexName("BY_CODE");
  EXPECT_EQ(table_test::Rows(target, "CODE;LABEL;WEEKS;SHELF"),
            "1/rye/30/- 2/kale/-/- 4/-/8/- 5/beet/-/-");
  // The source stands where it stood.
  EXPECT_EQ(table_test::Current(source, "CODE;LABEL"), "3/oat");
  EXPECT_EQ(FProgress.front(), 0);
  EXPECT_EQ(FProgress.back(), 100);
  EXPECT_EQ(FOperations.front(), tbopCopy);
}

// Progress: 0 first, each integer percent once and increasing, 100 last; Abort ends the copy
// with its log line; an empty source reports 0 and 100 only.
TEST_P(DatasetCopy, ProgressAndAbort) {
  std::vector<Row> rows;
  for (int32_t i = 1; i <= 7; ++i) rows.push_back({i, "seed" + std::to_string(i), "1", "n"});
  TVLMTable& source = Seeds(rows);
  TVLMTable& target = Stock();
  Watch(source);
  EXPECT_EQ(CopyDatasets(source, target, true, tbopExport), "");
  // 7 records: 14, 28, 42, 57, 71, 85 (the last record's 100 only once, at the end).
  EXPECT_EQ(FProgress, (std::vector<double>{0, 14, 28, 42, 57, 71, 85, 100}));
  EXPECT_EQ(target.RecordCount(), 7);

  TVLMTable& aborted = Stock("STOCK2");
  FProgress.clear();
  Watch(source, 42);
  EXPECT_EQ(CopyDatasets(source, aborted, true, tbopExport), "\r\nOperation aborted");
  EXPECT_EQ(aborted.RecordCount(), 3);
  EXPECT_EQ(FProgress.back(), 100);

  FProgress.clear();
  Watch(source, 0);
  EXPECT_EQ(CopyDatasets(source, aborted, true, tbopExport), "Operation aborted");
  EXPECT_EQ(aborted.RecordCount(), 3);
  EXPECT_EQ(FProgress, (std::vector<double>{0}));

  TVLMTable& untouched = Stock("STOCK3");
  FProgress.clear();
  Watch(untouched);
  MakeTable("NOTHING", {{"CODE", aftInteger}}, {}, {});
  TVLMTable& nothing = NewTable("NOTHING");
  nothing.Open();
  EXPECT_EQ(CopyDatasets(nothing, untouched, false, tbopImport), "");
  EXPECT_EQ(FProgress, (std::vector<double>{0, 100}));
  EXPECT_EQ(untouched.RecordCount(), 0);
}

// Import, restructure and repair carry autoincrement values: the largest one copied per field
// (the smallest for a counting-down field) becomes the last value; a field that received no
// values keeps its own.
TEST_P(DatasetCopy, AutoincrementLastValues) {
  MakeTable("SOWN", {{"ID", aftInteger}, {"LABEL", aftString, 8}}, {},
            {{5, "a"}, {9, "b"}, {7, "c"}});
  MakeTable("PLOT", {{"ID", aftAutoInc}, {"ROWNO", aftAutoInc}, {"LABEL", aftString, 8}}, {}, {});
  TVLMTable& source = NewTable("SOWN");
  source.Open();
  TVLMTable& target = NewTable("PLOT");
  target.Open();
  EXPECT_EQ(CopyDatasets(source, target, true, tbopImport), "");
  if (IsTemp()) {
    // A TEMP table (a query result) has no sequences: its autoincrement fields are plain.
    EXPECT_EQ(table_test::Rows(target, "ID;ROWNO;LABEL"), "5/-/a 9/-/b 7/-/c");
    return;
  }
  EXPECT_EQ(table_test::Rows(target, "ID;ROWNO;LABEL"), "5/1/a 9/2/b 7/3/c");
  // A new record numbers on from the largest value copied, and ROWNO, which received none,
  // from its own.
  target.Append();
  target.FieldByName("LABEL")->SetAsString("d");
  target.Post();
  EXPECT_EQ(table_test::Current(target, "ID;ROWNO;LABEL"), "10/4/d");
}

// A source that cannot move to its first or its next record ends the copy with the log's
// texts, the failed move's own error after the text; the records read before stay copied.
TEST_P(DatasetCopy, SourceThatCannotMove) {
  TVLMTable& target = Stock();
  FailingSource source(nullptr, {{"CODE", ftInteger}, {"LABEL", ftString, 12}});
  for (int32_t i = 1; i <= 4; ++i)
    source.Rows.push_back({Variant(i), Variant("s" + std::to_string(i))});
  source.Open();
  source.FailAfter(2);
  EXPECT_EQ(CopyDatasets(source, target, false, tbopImport),
            "Cannot retieve record #3, operation aborted. 2 records were successfully copied. "
            "the medium went away\r\n");
  EXPECT_EQ(table_test::Rows(target, "CODE;LABEL"), "1/s1 2/s2");

  source.FailAfter(-1);
  source.ErrorIn = "InternalFirst";
  EXPECT_EQ(CopyDatasets(source, target, false, tbopImport), "Cannot retrieve first record");
  EXPECT_EQ(target.RecordCount(), 2);
  source.ErrorIn.clear();
}

}  // namespace dataset_copy_test
