// Ranges of the table component against brute force, on MEMORY, TEMP and database files (plain
// and encrypted): a table of some hundred rows with nulls and repeated values, random ranges
// over an ascending and a mixed (descending first column) index with partial keys, exclusive
// and open ends, read forwards and backwards and counted; then records edited into and out of
// a range in force, inserted and deleted; and a detail following every record of its master.
// The expected rows are the table's records that lie within the bounds, in the index's order.
// Ranges narrow, wide (beyond what a count would let an index scan take) and empty are drawn.
// Seed: SOWBROOK_TEST_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "platform/db/DataLinks.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_range_model_test {

using table_test::Row;

uint32_t RangeSeed() {
  const char* text = std::getenv("SOWBROOK_TEST_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 66u;
}

// One record of RANGES: A and B may be null; C is unique and never null.
struct Rec {
  std::optional<int32_t> A;
  std::optional<std::string> B;
  int32_t C = 0;
};

// A key column value: null or a value (an integer column, or B's text).
struct KeyValue {
  std::optional<int32_t> Number;
  std::optional<std::string> Text;
  bool IsNull() const { return !Number && !Text; }
};

// One index of the model: the columns (0 = A, 1 = B, 2 = C) and which are descending.
struct ModelIndex {
  const char* Name;
  std::vector<int32_t> Columns;
  std::vector<bool> Descending;
};

const ModelIndex kIndexes[] = {
    {"ABC", {0, 1, 2}, {false, false, false}},
    {"B_DESC_AC", {1, 0, 2}, {true, false, false}},
};

KeyValue ColumnOf(const Rec& r, int32_t column) {
  KeyValue v;
  if (column == 0) v.Number = r.A;
  if (column == 1) v.Text = r.B;
  if (column == 2) v.Number = r.C;
  return v;
}

// Null below every value in an ascending column, above every value in a descending one.
int32_t CompareColumn(const KeyValue& x, const KeyValue& y, bool descending) {
  int32_t c = 0;
  if (x.IsNull() || y.IsNull()) {
    c = x.IsNull() == y.IsNull() ? 0 : (x.IsNull() ? -1 : 1);
  } else if (x.Number) {
    c = *x.Number < *y.Number ? -1 : (*x.Number > *y.Number ? 1 : 0);
  } else {
    c = x.Text->compare(*y.Text);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return descending ? -c : c;
}

// Record r against a key of `count` leading columns (values beyond Key's size are null).
int32_t CompareToKey(const ModelIndex& index, const Rec& r, const std::vector<KeyValue>& key,
                     int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const KeyValue k =
        i < static_cast<int32_t>(key.size()) ? key[static_cast<size_t>(i)] : KeyValue{};
    const int32_t c = CompareColumn(ColumnOf(r, index.Columns[static_cast<size_t>(i)]), k,
                                    index.Descending[static_cast<size_t>(i)]);
    if (c != 0) return c;
  }
  return 0;
}

bool InIndexOrder(const ModelIndex& index, const Rec& x, const Rec& y) {
  for (size_t i = 0; i < index.Columns.size(); ++i) {
    const int32_t c = CompareColumn(ColumnOf(x, index.Columns[i]), ColumnOf(y, index.Columns[i]),
                                    index.Descending[i]);
    if (c != 0) return c < 0;
  }
  return false;
}

// One bound: open, or the key values written, the field count (0 = every index field) and
// Exclusive.
struct Bound {
  bool Open = true;
  std::vector<KeyValue> Key;
  int32_t FieldCount = 0;
  bool Exclusive = false;
};

struct RangeSpec {
  Bound Start, End;
};

std::string Describe(const Bound& b) {
  if (b.Open) return "open";
  std::string text = "(";
  for (const KeyValue& v : b.Key)
    text += (v.IsNull() ? std::string("-") : v.Number ? std::to_string(*v.Number) : *v.Text) + ",";
  return text + ") count " + std::to_string(b.FieldCount) + (b.Exclusive ? " exclusive" : "");
}

class TableRangeModel : public table_test::TableTest {
 protected:
  void SetUp() override {
    table_test::TableTest::SetUp();
    FRng.seed(RangeSeed() + static_cast<uint32_t>(GetParam().Kind));
  }

  int32_t Pick(int32_t n) { return static_cast<int32_t>(FRng() % static_cast<uint32_t>(n)); }

  Rec RandomRec() {
    Rec r;
    if (Pick(8) != 0) r.A = Pick(12);
    if (Pick(8) != 0) r.B = std::string(1, static_cast<char>('a' + Pick(5)));
    r.C = FNextC++;
    return r;
  }

  static Row RowOf(const Rec& r) {
    return Row{r.A ? Variant(*r.A) : Variant(), r.B ? Variant(*r.B) : Variant(), Variant(r.C)};
  }

  // RANGES with Count random records and the indexes of kIndexes; FModel holds them.
  TVLMTable& OpenRanges(int32_t Count) {
    std::vector<Row> rows;
    for (int32_t i = 0; i < Count; ++i) {
      FModel.push_back(RandomRec());
      rows.push_back(RowOf(FModel.back()));
    }
    std::vector<table_test::IndexSpec> indexes;
    for (const ModelIndex& index : kIndexes) {
      table_test::IndexSpec spec;
      spec.Name = index.Name;
      for (size_t i = 0; i < index.Columns.size(); ++i) {
        spec.Columns.push_back(std::string(1, static_cast<char>('A' + index.Columns[i])));
        spec.AscDescs.push_back(index.Descending[i] ? "DESC" : "ASC");
        spec.Cases.push_back("CASE");
      }
      indexes.push_back(spec);
    }
    MakeTable("RANGES", {{"A", aftInteger}, {"B", aftString, 4}, {"C", aftInteger}}, indexes, rows);
    TVLMTable& table = NewTable("RANGES");
    table.Open();
    return table;
  }

  KeyValue RandomValue(int32_t column) {
    KeyValue v;
    if (Pick(10) == 0) return v;  // null
    if (column == 0) v.Number = Pick(14) - 1;
    if (column == 1) v.Text = std::string(1, static_cast<char>('a' + Pick(6)));
    if (column == 2) v.Number = Pick(FNextC + 2) - 1;
    return v;
  }

  Bound RandomBound(const ModelIndex& index) {
    Bound b;
    if (Pick(6) == 0) return b;
    b.Open = false;
    const int32_t values = 1 + Pick(3);
    for (int32_t i = 0; i < values; ++i)
      b.Key.push_back(RandomValue(index.Columns[static_cast<size_t>(i)]));
    b.FieldCount = Pick(5) == 0 ? 0 : values;
    b.Exclusive = Pick(3) == 0;
    return b;
  }

  // A range whose start lies at or below its end on the first column most of the time, so
  // that most ranges hold records; both narrow and wide ones.
  RangeSpec RandomRange(const ModelIndex& index) {
    RangeSpec range{RandomBound(index), RandomBound(index)};
    if (!range.Start.Open && !range.End.Open && !range.Start.Key[0].IsNull() &&
        !range.End.Key[0].IsNull() && Pick(4) != 0 &&
        CompareColumn(range.Start.Key[0], range.End.Key[0], index.Descending[0]) > 0)
      std::swap(range.Start.Key[0], range.End.Key[0]);
    return range;
  }

  static void WriteBound(TVLMTable& Table, const Bound& B) {
    if (B.Open) return;  // nothing written: the buffer stays unmodified, the bound open
    for (size_t i = 0; i < B.Key.size(); ++i) {
      TField* field = Table.GetIndexField(static_cast<int32_t>(i));
      if (B.Key[i].IsNull()) {
        field->Clear();
      } else if (B.Key[i].Number) {
        field->SetAsInteger(*B.Key[i].Number);
      } else {
        field->SetAsString(*B.Key[i].Text);
      }
    }
    Table.SetKeyFieldCount(B.FieldCount);
    Table.SetKeyExclusive(B.Exclusive);
  }

  static void Apply(TVLMTable& Table, const RangeSpec& Range) {
    Table.SetRangeStart();
    WriteBound(Table, Range.Start);
    Table.SetRangeEnd();
    WriteBound(Table, Range.End);
    Table.ApplyRange();
  }

  static bool Within(const ModelIndex& index, const Rec& r, const Bound& b, bool start) {
    if (b.Open) return true;
    const int32_t count =
        b.FieldCount == 0 ? static_cast<int32_t>(index.Columns.size()) : b.FieldCount;
    const int32_t c = CompareToKey(index, r, b.Key, count);
    if (start) return b.Exclusive ? c > 0 : c >= 0;
    return b.Exclusive ? c < 0 : c <= 0;
  }

  // The C values of the model's records within Range, in the index's order.
  std::vector<int32_t> Expected(const ModelIndex& index, const RangeSpec& Range) const {
    std::vector<Rec> in;
    for (const Rec& r : FModel)
      if (Within(index, r, Range.Start, true) && Within(index, r, Range.End, false))
        in.push_back(r);
    std::sort(in.begin(), in.end(),
              [&](const Rec& x, const Rec& y) { return InIndexOrder(index, x, y); });
    std::vector<int32_t> cs;
    for (const Rec& r : in) cs.push_back(r.C);
    return cs;
  }

  static std::vector<int32_t> Forwards(TVLMTable& Table) {
    std::vector<int32_t> cs;
    TField* c = Table.FieldByName("C");
    Table.First();
    while (!Table.Eof()) {
      cs.push_back(c->AsInteger());
      Table.Next();
    }
    return cs;
  }

  static std::vector<int32_t> Backwards(TVLMTable& Table) {
    std::vector<int32_t> cs;
    TField* c = Table.FieldByName("C");
    Table.Last();
    while (!Table.Bof()) {
      cs.insert(cs.begin(), c->AsInteger());
      Table.Prior();
    }
    return cs;
  }

  // Moves Table to the record whose C is Value (within its view); false when none shows it.
  static bool Seek(TVLMTable& Table, int32_t Value) {
    Table.First();
    while (!Table.Eof()) {
      if (Table.FieldByName("C")->AsInteger() == Value) return true;
      Table.Next();
    }
    return false;
  }

  Rec* ModelRec(int32_t C) {
    for (Rec& r : FModel)
      if (r.C == C) return &r;
    return nullptr;
  }

  static void WriteRec(TVLMTable& Table, const Rec& R) {
    TField* a = Table.FieldByName("A");
    TField* b = Table.FieldByName("B");
    if (R.A) {
      a->SetAsInteger(*R.A);
    } else {
      a->Clear();
    }
    if (R.B) {
      b->SetAsString(*R.B);
    } else {
      b->Clear();
    }
    Table.FieldByName("C")->SetAsInteger(R.C);
  }

  std::mt19937 FRng;
  std::vector<Rec> FModel;
  int32_t FNextC = 0;
};

INSTANTIATE_TEST_SUITE_P(Stores, TableRangeModel, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// A listener on the table sees every move of a scan announced, in order (First: the check, then
// the change; each Next: the check, then the scroll, the one at Eof included), and the scan with
// a listener reads the rows it reads without one, over the whole table and over ranges.
TEST_P(TableRangeModel, ListenerSeesEveryMoveAndTheSameRows) {
  struct TRecorder : TDataEventListener {
    void DataEvent(TDataSet&, TDataEvent Event, intptr_t) override { Events.push_back(Event); }
    std::vector<TDataEvent> Events;
  } recorder;
  TVLMTable& table = OpenRanges(90);
  for (const ModelIndex& index : kIndexes) {
    table.SetIndexName(index.Name);
    for (int32_t trial = 0; trial < 6; ++trial) {
      const bool whole = trial == 0;
      const RangeSpec range = RandomRange(index);
      SCOPED_TRACE(std::string(index.Name) + " trial " + std::to_string(trial));
      if (whole) {
        table.CancelRange();
      } else {
        Apply(table, range);
      }
      const std::vector<int32_t> alone = Forwards(table);
      EXPECT_EQ(alone, whole ? Expected(index, RangeSpec{}) : Expected(index, range));
      table.AddDataEventListener(&recorder);
      recorder.Events.clear();
      EXPECT_EQ(Forwards(table), alone);
      table.RemoveDataEventListener(&recorder);
      std::vector<TDataEvent> expected = {deCheckBrowseMode, deDataSetChange};
      for (size_t i = 0; i < alone.size(); ++i) {
        expected.push_back(deCheckBrowseMode);
        expected.push_back(deDataSetScroll);
      }
      EXPECT_EQ(recorder.Events, expected);
    }
  }
  table.CancelRange();
}

// Random ranges over both indexes, read both ways and counted; an empty range shows nothing.
TEST_P(TableRangeModel, RangesMatchBruteForce) {
  TVLMTable& table = OpenRanges(200);
  int64_t rowsSeen = 0;
  int32_t emptyRanges = 0;
  for (const ModelIndex& index : kIndexes) {
    table.SetIndexName(index.Name);
    for (int32_t trial = 0; trial < 24; ++trial) {
      const RangeSpec range = RandomRange(index);
      SCOPED_TRACE(std::string(index.Name) + " trial " + std::to_string(trial) + ": " +
                   Describe(range.Start) + " .. " + Describe(range.End));
      Apply(table, range);
      const std::vector<int32_t> expected = Expected(index, range);
      ASSERT_EQ(Forwards(table), expected);
      ASSERT_EQ(Backwards(table), expected);
      EXPECT_EQ(table.RecordCount(), static_cast<int32_t>(expected.size()));
      rowsSeen += static_cast<int64_t>(expected.size());
      if (expected.empty()) ++emptyRanges;
    }
    table.CancelRange();
    EXPECT_EQ(table.RecordCount(), static_cast<int32_t>(FModel.size()));
  }
  // The draw holds narrow, wide and empty ranges.
  EXPECT_GT(rowsSeen, 800);
  EXPECT_GT(emptyRanges, 0);
}

// Within a range in force: a record edited out of it leaves the view, one edited into it (from
// outside, through a second component) joins it once the range is applied again, an inserted
// record inside shows, a deleted one goes; the view is the brute-force range after each step.
TEST_P(TableRangeModel, EditsInsideARangeMatchBruteForce) {
  if (IsTemp()) GTEST_SKIP() << "a TEMP table's records are not updated";
  TVLMTable& table = OpenRanges(120);
  TVLMTable& other = NewTable("RANGES");
  other.Open();
  const ModelIndex& index = kIndexes[0];
  table.SetIndexName(index.Name);
  int32_t edits = 0;
  for (int32_t trial = 0; trial < 8; ++trial) {
    RangeSpec range;
    range.Start.Open = false;
    range.Start.Key = {KeyValue{Pick(5), std::nullopt}};
    range.Start.FieldCount = 1;
    range.End = range.Start;
    range.End.Key[0].Number = *range.Start.Key[0].Number + 3 + Pick(4);
    range.End.Exclusive = Pick(2) == 0;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + Describe(range.Start) + " .. " +
                 Describe(range.End));
    Apply(table, range);
    std::vector<int32_t> shown = Forwards(table);
    ASSERT_EQ(shown, Expected(index, range));
    if (shown.size() < 2) continue;

    // Edit one record out of the range (A beyond its end) and another within it.
    const int32_t out = shown[static_cast<size_t>(Pick(static_cast<int32_t>(shown.size())))];
    ASSERT_TRUE(Seek(table, out));
    table.Edit();
    table.FieldByName("A")->SetAsInteger(40);
    table.Post();
    ModelRec(out)->A = 40;
    ++edits;
    EXPECT_EQ(Forwards(table), Expected(index, range));
    const std::vector<int32_t> rest = Forwards(table);
    if (!rest.empty()) {
      const int32_t moved = rest.back();
      ASSERT_TRUE(Seek(table, moved));
      table.Edit();
      table.FieldByName("B")->SetAsString("a");
      table.Post();
      ModelRec(moved)->B = "a";
      EXPECT_EQ(Forwards(table), Expected(index, range));
    }

    // An insert inside the range shows; a delete goes.
    Rec added = RandomRec();
    added.A = *range.Start.Key[0].Number + 1;
    table.Append();
    WriteRec(table, added);
    table.Post();
    FModel.push_back(added);
    EXPECT_EQ(Forwards(table), Expected(index, range));
    const std::vector<int32_t> now = Forwards(table);
    ASSERT_FALSE(now.empty());
    const int32_t gone = now[static_cast<size_t>(Pick(static_cast<int32_t>(now.size())))];
    ASSERT_TRUE(Seek(table, gone));
    table.Delete();
    FModel.erase(
        std::find_if(FModel.begin(), FModel.end(), [&](const Rec& r) { return r.C == gone; }));
    EXPECT_EQ(Forwards(table), Expected(index, range));
    EXPECT_EQ(Backwards(table), Expected(index, range));

    // A record moved into the range by another component joins the view when the range is
    // applied anew.
    ASSERT_TRUE(Seek(other, out));
    other.Edit();
    other.FieldByName("A")->SetAsInteger(*range.Start.Key[0].Number);
    other.Post();
    ModelRec(out)->A = *range.Start.Key[0].Number;
    table.CancelRange();
    Apply(table, range);
    EXPECT_EQ(Forwards(table), Expected(index, range));
  }
  EXPECT_GT(edits, 4);
}

// A detail on RANGES linked by A (and by A;B) follows every record of a master; the master's
// null A shows the records whose A is null.
TEST_P(TableRangeModel, DetailFollowsEveryMasterRecord) {
  TVLMTable& detail = OpenRanges(150);
  std::vector<Row> masterRows;
  for (int32_t a = -1; a <= 12; ++a)
    masterRows.push_back(
        Row{a == -1 ? Variant() : Variant(a),
            a % 3 == 0 ? Variant() : Variant(std::string(1, static_cast<char>('a' + a % 5)))});
  MakeTable("MASTER", {{"MA", aftInteger}, {"MB", aftString, 4}}, {}, masterRows);
  TVLMTable& master = NewTable("MASTER");
  TDataSource source(nullptr);
  source.SetDataSet(&master);
  detail.Close();
  detail.SetIndexName(kIndexes[0].Name);
  detail.SetMasterSource(&source);
  master.Open();
  detail.Open();
  for (const char* fields : {"MA", "MA;MB"}) {
    SCOPED_TRACE(fields);
    detail.SetMasterFields(fields);
    const int32_t count = std::string(fields) == "MA" ? 1 : 2;
    int32_t masters = 0;
    master.First();
    while (!master.Eof()) {
      RangeSpec range;
      range.Start.Open = false;
      range.Start.FieldCount = count;
      TField* ma = master.FieldByName("MA");
      TField* mb = master.FieldByName("MB");
      range.Start.Key.push_back(ma->IsNull() ? KeyValue{} : KeyValue{ma->AsInteger(), {}});
      if (count == 2)
        range.Start.Key.push_back(mb->IsNull() ? KeyValue{} : KeyValue{{}, mb->AsString()});
      range.End = range.Start;
      SCOPED_TRACE("master " + Describe(range.Start));
      EXPECT_EQ(Forwards(detail), Expected(kIndexes[0], range));
      ++masters;
      master.Next();
    }
    EXPECT_EQ(masters, 14);
  }
  detail.Close();
  detail.SetMasterSource(nullptr);
}

}  // namespace table_range_model_test
