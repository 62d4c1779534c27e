// Key searches and ranges of the table component over a three-column index, on MEMORY, TEMP and
// database files (plain and encrypted): one table of search cases over partial field counts and
// Exclusive, one of range cases, the 6-byte key header, ranges applied only when changed, and
// keys that do not fit the index refused before the cursor reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "platform/ByteOrder.h"
#include "platform/db/Fields.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_keys_test {

using table_test::Ascending;
using table_test::Row;

// A local cursor that counts the ranges put on it and its fetches.
class TRangeCountingCursor : public TVLMLocalCursor {
 public:
  void ApplyRange(uint8_t* StartKey, uint8_t* EndKey, int32_t Value1, int32_t Value2, bool Flag1,
                  bool Flag2) override {
    ++Ranges;
    TVLMLocalCursor::ApplyRange(StartKey, EndKey, Value1, Value2, Flag1, Flag2);
  }
  TVLMGetRecordResult GetRecordBuffer(TVLMGetRecordMode Mode) override {
    ++Fetches;
    return TVLMLocalCursor::GetRecordBuffer(Mode);
  }
  int32_t Ranges = 0;
  int32_t Fetches = 0;
};

class TKeyTable : public TVLMTable {
 public:
  explicit TKeyTable(TComponent* AOwner) : TVLMTable(AOwner) {}
  TRangeCountingCursor& Cursor() const { return *static_cast<TRangeCountingCursor*>(Handle()); }
  using TVLMTable::SetCursorRange;
  using TVLMTable::SetLinkRanges;

 protected:
  std::unique_ptr<TVLMCursor> CreateCursor() override {
    TVLMTable::CreateCursor();  // its checks
    return std::make_unique<TRangeCountingCursor>();
  }
};

constexpr char kFields[] = "A;B;C";

// KEYS: A integer, B string, C integer, index ABC over the three.
class TableKeys : public table_test::TableTest {
 protected:
  TKeyTable& OpenKeys() {
    MakeTable("KEYS", {{"A", aftInteger}, {"B", aftString, 10}, {"C", aftInteger}},
              {Ascending("ABC", {"A", "B", "C"})},
              {Row{2, "b", 5}, Row{1, "a", 2}, Row{3, "c", 9}, Row{1, "b", 1}, Row{2, "a", 1},
               Row{1, "a", 1}});
    TKeyTable& table = NewTable<TKeyTable>("KEYS");
    table.SetIndexName("ABC");
    table.Open();
    return table;
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, TableKeys, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

// Writes Values into the index fields of the key being set (dsSetKey).
void WriteKey(TVLMTable& Table, const std::vector<Variant>& Values) {
  for (size_t i = 0; i < Values.size(); ++i)
    Table.GetIndexField(static_cast<int32_t>(i))->SetValue(Values[i]);
}

struct SearchCase {
  const char* Name;
  bool Nearest;   // GotoNearest, else GotoKey
  bool Protocol;  // SetKey ... Post, then Goto...; else FindKey / FindNearest
  std::vector<Variant> Values;
  int32_t FieldCount;  // -1: not set (0 after SetKey: every index field)
  bool Exclusive;
  bool Found;          // GotoKey's answer
  const char* Record;  // where the table stands afterwards
};

// The table stands on 3/c/9 before each search (so a failed GotoKey shows it stayed).
const SearchCase kSearchCases[] = {
    {"all three fields", false, true, {1, "a", 2}, -1, false, true, "1/a/2"},
    {"two of three", false, true, {1, "b"}, 2, false, true, "1/b/1"},
    {"one of three", false, true, {2}, 1, false, true, "2/a/1"},
    {"no such key", false, true, {1, "a", 3}, -1, false, false, "3/c/9"},
    {"three values, count 1", false, true, {1, "a", 2}, 1, false, true, "1/a/1"},
    {"count 0 is every field: C null", false, true, {1, "a"}, 0, false, false, "3/c/9"},
    {"FindKey two values", false, false, {2, "b"}, -1, false, true, "2/b/5"},
    {"FindKey no such key", false, false, {4}, -1, false, false, "3/c/9"},
    {"nearest to a missing key", true, true, {1, "a", 3}, -1, false, true, "1/b/1"},
    {"nearest to an existing key", true, true, {1, "a", 2}, -1, false, true, "1/a/2"},
    {"nearest, exclusive", true, true, {1, "a", 2}, -1, true, true, "1/b/1"},
    {"nearest, exclusive on one field", true, true, {1, "a", 2}, 1, true, true, "2/a/1"},
    {"nearest, exclusive on two fields", true, true, {2, "b"}, 2, true, true, "3/c/9"},
    {"nearest, exclusive on all: C null", true, true, {2, "b"}, 0, true, true, "2/b/5"},
    {"nearest before the first", true, true, {0}, -1, false, true, "1/a/1"},
    {"nearest past the last: the last", true, true, {9}, -1, false, true, "3/c/9"},
    {"FindNearest one value", true, false, {2}, -1, false, true, "2/a/1"},
};

TEST_P(TableKeys, SearchCases) {
  TKeyTable& table = OpenKeys();
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.Name);
    table.Last();
    ASSERT_EQ(table_test::Current(table, kFields), "3/c/9");
    bool found = true;
    if (c.Protocol) {
      table.SetKey();
      WriteKey(table, c.Values);
      if (c.FieldCount >= 0) table.SetKeyFieldCount(c.FieldCount);
      table.SetKeyExclusive(c.Exclusive);
      table.Post();
      EXPECT_EQ(table.State(), dsBrowse);
      if (c.Nearest) {
        table.GotoNearest();
      } else {
        found = table.GotoKey();
      }
    } else if (c.Nearest) {
      table.FindNearest(c.Values);
    } else {
      found = table.FindKey(c.Values);
    }
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(table_test::Current(table, kFields), c.Record);
    // The window follows the cursor: the next record is the one after it in index order.
    table.Next();
    if (std::string(c.Record) == "1/a/2") {
      EXPECT_EQ(table_test::Current(table, kFields), "1/b/1");
    }
  }
}

struct RangeCase {
  const char* Name;
  std::vector<Variant> Start, End;
  int32_t StartCount, EndCount;  // -1: the number of values
  bool StartExclusive, EndExclusive;
  const char* Rows;
};

const RangeCase kRangeCases[] = {
    {"one field", {1}, {1}, -1, -1, false, false, "1/a/1 1/a/2 1/b/1"},
    {"two fields", {1, "a"}, {1, "b"}, -1, -1, false, false, "1/a/1 1/a/2 1/b/1"},
    {"start exclusive", {1}, {2}, -1, -1, true, false, "2/a/1 2/b/5"},
    {"end exclusive", {1}, {2}, -1, -1, false, true, "1/a/1 1/a/2 1/b/1"},
    {"across the first field", {1, "b"}, {3}, -1, -1, false, false, "1/b/1 2/a/1 2/b/5 3/c/9"},
    {"three and two fields", {2, "a", 1}, {2, "z"}, -1, -1, false, false, "2/a/1 2/b/5"},
    {"open start", {}, {1, "a"}, -1, -1, false, false, "1/a/1 1/a/2"},
    {"open end", {2, "b"}, {}, -1, -1, false, false, "2/b/5 3/c/9"},
    {"nothing inside", {5}, {9}, -1, -1, false, false, ""},
    {"count 0 is every field: B, C null", {1}, {1}, 0, 0, false, false, ""},
    {"start on every field: C null lies below",
     {1, "a"},
     {1},
     0,
     -1,
     false,
     false,
     "1/a/1 1/a/2 1/b/1"},
    {"counts cut the keys", {1, "b", 1}, {1, "a"}, 1, 1, false, false, "1/a/1 1/a/2 1/b/1"},
};

TEST_P(TableKeys, RangeCases) {
  TKeyTable& table = OpenKeys();
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.Name);
    table.SetRangeStart();
    WriteKey(table, c.Start);
    table.SetKeyFieldCount(c.StartCount >= 0 ? c.StartCount : static_cast<int32_t>(c.Start.size()));
    table.SetKeyExclusive(c.StartExclusive);
    table.SetRangeEnd();  // posts the start
    WriteKey(table, c.End);
    table.SetKeyFieldCount(c.EndCount >= 0 ? c.EndCount : static_cast<int32_t>(c.End.size()));
    table.SetKeyExclusive(c.EndExclusive);
    table.ApplyRange();  // posts the end
    EXPECT_EQ(table_test::Rows(table, kFields), c.Rows);
    EXPECT_TRUE(table.RangeInForce());
    table.CancelRange();
    EXPECT_FALSE(table.RangeInForce());
    EXPECT_EQ(table.RecordCount(), 6);
  }
  // SetRange: the same through values.
  table.SetRange({1, "a"}, {2});
  EXPECT_EQ(table_test::Rows(table, kFields), "1/a/1 1/a/2 1/b/1 2/a/1 2/b/5");
}

// The key header: Modified u8, Exclusive u8, FieldCount int32 little-endian at an unaligned
// offset; Post keeps the key, Cancel restores it; the accessors work only while setting a key.
TEST_P(TableKeys, TheKeyHeader) {
  TKeyTable& table = OpenKeys();
  const uint8_t* key = table.GetKeyBuffer(kiLookup);
  const int32_t header = table.KeyHeaderOffset();
  ASSERT_GT(header, 0);
  EXPECT_EQ(key[header], 0);

  table.SetKey();
  EXPECT_EQ(table.State(), dsSetKey);
  EXPECT_EQ(table.KeyFieldCount(), 0);
  EXPECT_FALSE(table.KeyExclusive());
  WriteKey(table, {1, "b"});
  table.SetKeyFieldCount(2);
  table.SetKeyExclusive(true);
  table.Post();
  const uint8_t expected[6] = {1, 1, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(key + header, expected, 6), 0);
  EXPECT_EQ(LoadLE32(key + header + 2), 2u);

  // Edit and cancel: the key as it was, bytes and all.
  const std::vector<uint8_t> before(key, key + table.Handle()->FKeyBufferSize);
  table.EditKey();
  EXPECT_EQ(table.KeyFieldCount(), 2);
  EXPECT_TRUE(table.Modified());
  table.GetIndexField(0)->SetAsInteger(7);
  table.SetKeyFieldCount(3);
  table.SetKeyExclusive(false);
  table.Cancel();
  EXPECT_EQ(std::vector<uint8_t>(key, key + before.size()), before);
  EXPECT_EQ(table.State(), dsBrowse);

  // The dataset model's own SetKey goes to the lookup key too.
  static_cast<TDataSet&>(table).SetKey();
  EXPECT_EQ(table.KeyFieldCount(), 0);
  table.Cancel();
  EXPECT_EQ(std::vector<uint8_t>(key, key + before.size()), before);

  // Outside the key state.
  access_test::ExpectDatabaseError([&] { (void)table.KeyFieldCount(); },
                                   "Dataset not in edit or insert mode");
  access_test::ExpectDatabaseError([&] { table.SetKeyExclusive(true); },
                                   "Dataset not in edit or insert mode");
  // A field that is no index field cannot go into a key; nor can a key hold a projection's
  // missing column.
  table.SetRangeStart();
  EXPECT_EQ(table.GetIndexFieldCount(), 3);
  access_test::ExpectDatabaseError([&] { (void)table.GetIndexField(3); },
                                   "Field index out of range");
  table.Cancel();
}

// The same range applied twice reaches the cursor once; CancelRange without a range re-reads
// nothing; a bound edited but not applied leaves the view alone.
TEST_P(TableKeys, RangesReachTheCursorOnlyWhenChanged) {
  TKeyTable& table = OpenKeys();
  TRangeCountingCursor& cursor = table.Cursor();
  cursor.Ranges = 0;
  table.SetRange({1}, {1});
  EXPECT_EQ(cursor.Ranges, 1);
  cursor.Fetches = 0;
  table.SetRange({1}, {1});
  EXPECT_EQ(cursor.Ranges, 1);
  EXPECT_EQ(cursor.Fetches, 0);
  EXPECT_FALSE(table.SetCursorRange());

  // The start's bytes differ: applied again.
  table.SetRange({1, "a"}, {1});
  EXPECT_EQ(cursor.Ranges, 2);
  EXPECT_EQ(table_test::Rows(table, kFields), "1/a/1 1/a/2 1/b/1");

  // Editing the end without applying it leaves the view as it is.
  table.EditRangeEnd();
  table.GetIndexField(0)->SetAsInteger(3);
  table.Post();
  EXPECT_EQ(table_test::Rows(table, kFields), "1/a/1 1/a/2 1/b/1");
  table.ApplyRange();
  EXPECT_EQ(cursor.Ranges, 3);
  EXPECT_EQ(table_test::Rows(table, kFields), "1/a/1 1/a/2 1/b/1 2/a/1 2/b/5 3/c/9");

  table.CancelRange();
  EXPECT_EQ(table.RecordCount(), 6);
  table.First();
  table.Next();
  cursor.Fetches = 0;
  table.CancelRange();
  EXPECT_EQ(cursor.Fetches, 0);
  EXPECT_EQ(table_test::Current(table, kFields), "1/a/2");
}

// Keys that do not fit the index are refused before the cursor reads them: a field count beyond
// the index's columns (written into the header directly, or through the accessor), more values
// than index fields; nothing moves and nothing is written.
TEST_P(TableKeys, KeysBeyondTheIndexAreRefused) {
  TKeyTable& table = OpenKeys();
  table.Last();
  const int32_t header = table.KeyHeaderOffset();
  const auto size = static_cast<size_t>(table.Handle()->FKeyBufferSize);

  uint8_t* lookup = table.GetKeyBuffer(kiLookup);
  StoreLE32(lookup + header + 2, 7);
  access_test::ExpectEngineError([&] { table.GotoKey(); }, 10292,
                                 "Invalid key field count = 7. Index 'ABC' has 3 fields");
  access_test::ExpectEngineError([&] { table.GotoNearest(); }, 10292,
                                 "Invalid key field count = 7. Index 'ABC' has 3 fields");
  StoreLE32(lookup + header + 2, static_cast<uint32_t>(-1));
  access_test::ExpectEngineError([&] { table.GotoKey(); }, 10292,
                                 "Invalid key field count = -1. Index 'ABC' has 3 fields");
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(table_test::Current(table, kFields), "3/c/9");

  const std::vector<uint8_t> lookupBefore(lookup, lookup + size);
  access_test::ExpectEngineError(
      [&] {
        table.FindKey({1, "a", 1, 4});
      },
      10294, "Invalid key field count = 4. Index 'ABC' has 3 fields");
  EXPECT_EQ(std::vector<uint8_t>(lookup, lookup + size), lookupBefore);
  EXPECT_EQ(table.State(), dsBrowse);

  table.SetKey();
  access_test::ExpectEngineError([&] { table.SetKeyFieldCount(4); }, 10295,
                                 "Invalid key field count = 4. Index 'ABC' has 3 fields");
  access_test::ExpectEngineError([&] { table.SetKeyFieldCount(-2); }, 10295,
                                 "Invalid key field count = -2. Index 'ABC' has 3 fields");
  EXPECT_EQ(table.KeyFieldCount(), 0);
  table.Cancel();

  // A range bound with a bad count: the range in force stays.
  table.SetRange({2}, {2});
  uint8_t* start = table.GetKeyBuffer(kiRangeStart);
  StoreLE32(start + header + 2, 9);
  access_test::ExpectEngineError([&] { table.ApplyRange(); }, 10293,
                                 "Invalid key field count = 9. Index 'ABC' has 3 fields");
  EXPECT_EQ(table_test::Rows(table, kFields), "2/a/1 2/b/5");
  table.CancelRange();

  // A key is written through the index fields only.
  table.SetKey();
  EXPECT_EQ(table.GetIndexField(2)->FieldName(), "C");
  table.Cancel();
}

// Without an index there is no key; an index column that no field of the dataset shows cannot
// take a key value.
TEST_P(TableKeys, KeysNeedAnIndexAndItsFields) {
  TKeyTable& table = OpenKeys();
  table.SetIndexName("");
  access_test::ExpectDatabaseError([&] { table.FindKey({1}); }, "No index currently active");
  EXPECT_EQ(table.State(), dsBrowse);
  table.Close();

  TKeyTable& partial = NewTable<TKeyTable>("KEYS");
  partial.Fields().Add(std::make_unique<TIntegerField>("A"));
  partial.Fields().Add(std::make_unique<TIntegerField>("C"));
  partial.SetIndexName("ABC");
  partial.Open();
  EXPECT_TRUE(partial.FindKey({2}));
  EXPECT_EQ(partial.FieldByName("C")->AsInteger(), 1);
  access_test::ExpectDatabaseError(
      [&] {
        partial.FindKey({2, "b"});
      },
      "Cannot access index field 'B'");
  EXPECT_EQ(partial.State(), dsBrowse);
}

// A calculated field has no place in a key buffer: it reads as null and cannot be written while
// a key is set, with or without an index (the key buffer ends where a record's calculated
// fields begin).
TEST_P(TableKeys, CalculatedFieldsStayOutOfKeys) {
  MakeTable("KEYS", {{"A", aftInteger}, {"B", aftString, 10}, {"C", aftInteger}},
            {Ascending("ABC", {"A", "B", "C"})}, {Row{1, "a", 1}});
  TKeyTable& table = NewTable<TKeyTable>("KEYS");
  table.Fields().Add(std::make_unique<TIntegerField>("A"));
  table.Fields().Add(std::make_unique<TStringField>("B", 10));
  table.Fields().Add(std::make_unique<TIntegerField>("C"));
  TField* twice = table.Fields().Add(std::make_unique<TIntegerField>("TWICE", fkCalculated));
  table.OnCalcFields = [](TDataSet& DataSet) {
    DataSet.FieldByName("TWICE")->SetAsInteger(DataSet.FieldByName("A")->AsInteger() * 2);
  };
  for (const char* index : {"ABC", ""}) {
    SCOPED_TRACE(index);
    table.SetIndexName(index);
    table.Open();
    EXPECT_EQ(twice->AsInteger(), 2);
    table.SetKey();
    EXPECT_TRUE(twice->IsNull());
    EXPECT_THROW(twice->SetAsInteger(5), EVLMException);
    table.Cancel();
    EXPECT_EQ(twice->AsInteger(), 2);
    table.Close();
  }
}

// Key buffers are made when a key operation first reaches them: one never set reads as an
// initialised key (an open bound, a key of nulls, which lies below every value, negative ones
// included), and none outlives the open it was made in. Each sequence runs twice, on a table
// whose buffers are made on first use and on one whose six buffers are all asked for right after
// every open (as an open once made them), with the same expected rows, position and range state.
TEST_P(TableKeys, KeyBuffersMadeOnFirstUseStartInitialisedAndEndWithTheOpen) {
  struct Case {
    const char* Name;
    std::function<void(TKeyTable&, const std::function<void()>&)> Steps;  // gets the reopen
    const char* Rows;     // the rows shown afterwards
    const char* Current;  // where the table stands afterwards
    bool InForce;         // RangeInForce afterwards
  };
  const char* const all = "-/n/7 -3/m/4 1/a/1 1/a/2 1/b/1 2/a/1 2/b/5 3/c/9";
  const Case cases[] = {
      {"an end never set is open",
       [](TKeyTable& t, const std::function<void()>&) {
         t.EditRangeStart();
         WriteKey(t, {2});
         t.SetKeyFieldCount(1);
         t.ApplyRange();
       },
       "2/a/1 2/b/5 3/c/9", "2/a/1", true},
      {"a start never set is open",
       [](TKeyTable& t, const std::function<void()>&) {
         t.EditRangeEnd();
         WriteKey(t, {1, "a"});
         t.SetKeyFieldCount(2);
         t.ApplyRange();
       },
       "-/n/7 -3/m/4 1/a/1 1/a/2", "-/n/7", true},
      {"a key never set stands before every record",
       [](TKeyTable& t, const std::function<void()>&) {
         t.Last();
         t.EditKey();
         t.GotoNearest();
       },
       all, "-/n/7", false},
      {"a cancelled key goes back to the initialised one",
       [](TKeyTable& t, const std::function<void()>&) {
         t.Last();
         t.SetKey();
         WriteKey(t, {2});
         t.Cancel();
         t.EditKey();
         t.GotoNearest();
       },
       all, "-/n/7", false},
      {"a range does not outlive the close",
       [](TKeyTable& t, const std::function<void()>& reopen) {
         t.SetRange({2}, {2});
         reopen();
         t.EditRangeStart();
         t.ApplyRange();  // both bounds as initialised: no range
       },
       all, "-/n/7", false},
      {"a key does not outlive the close",
       [](TKeyTable& t, const std::function<void()>& reopen) {
         t.SetKey();
         WriteKey(t, {3});
         t.SetKeyFieldCount(1);
         t.Post();
         reopen();
         t.Last();
         t.EditKey();
         t.GotoNearest();
       },
       all, "-/n/7", false},
      {"buffers made in one open, used again after the next",
       [](TKeyTable& t, const std::function<void()>& reopen) {
         t.SetRange({1, "b"}, {3});
         reopen();
         t.SetRange({1}, {1, "a"});
       },
       "1/a/1 1/a/2", "1/a/1", true},
  };
  MakeTable("LAZYKEYS", {{"A", aftInteger}, {"B", aftString, 10}, {"C", aftInteger}},
            {Ascending("ABC", {"A", "B", "C"})},
            {Row{2, "b", 5}, Row{1, "a", 2}, Row{Variant(), "n", 7}, Row{3, "c", 9},
             Row{1, "b", 1}, Row{-3, "m", 4}, Row{2, "a", 1}, Row{1, "a", 1}});
  for (const bool madeAtOpen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (madeAtOpen ? ", made at the open" : ", made on use"));
      TKeyTable& table = NewTable<TKeyTable>("LAZYKEYS");
      table.SetIndexName("ABC");
      table.Open();
      const auto makeAll = [&] {
        if (!madeAtOpen) return;
        for (const TVLMKeyIndex kind : {kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart,
                                        kiCurRangeEnd, kiSave})
          ASSERT_NE(table.GetKeyBuffer(kind), nullptr);
      };
      makeAll();
      const auto reopen = [&] {
        table.Close();
        table.Open();
        makeAll();
      };
      c.Steps(table, reopen);
      EXPECT_EQ(table.State(), dsBrowse);
      EXPECT_EQ(table.RangeInForce(), c.InForce);
      EXPECT_EQ(table_test::Current(table, kFields), c.Current);
      EXPECT_EQ(table_test::Rows(table, kFields), c.Rows);
      table.Close();
      // Closed, no buffer is there to be made.
      EXPECT_EQ(table.GetKeyBuffer(kiLookup), nullptr);
    }
  }
}

// The key operations without a cursor raise "Nil pointer occured" with their codes.
TEST_P(TableKeys, KeyOperationsWithoutACursor) {
  TKeyTable& table = NewTable<TKeyTable>("KEYS");
  struct Case {
    int32_t Code;
    std::function<void()> Action;
  };
  const Case cases[] = {
      {10282, [&] { (void)table.KeyExclusive(); }},
      {10283, [&] { table.SetKeyExclusive(true); }},
      {10284, [&] { (void)table.KeyFieldCount(); }},
      {10285, [&] { table.SetKeyFieldCount(1); }},
      {10286, [&] { table.SetKey(); }},
      {10286, [&] { table.EditRangeEnd(); }},
      {10288, [&] { table.PostKeyBuffer(true); }},
      {10289, [&] { table.SetKeyFields(kiLookup, {1}); }},
      {10290, [&] { table.GotoKey(); }},
      {10291, [&] { table.GotoNearest(); }},
      {10296, [&] { table.SetCursorRange(); }},
      {10299, [&] { table.SetLinkRanges({}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    access_test::ExpectEngineError(c.Action, c.Code, "Nil pointer occured");
  }
}

}  // namespace table_keys_test
