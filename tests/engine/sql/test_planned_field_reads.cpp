// A field read planned once (TVLMDataSet::PlanFieldRead / ReadPlannedField, over the cursor's
// ResolveFieldRead / ReadResolvedField) against the general read (GetFieldValue): for every
// plain field kind, null and not, empty and full texts, both numberings, copied and borrowed,
// the same value (and a 32-bit integer field's number through ReadPlannedInt32, an 8-bit
// text's bytes lent through ReadPlannedNarrowText, which no other kind passes, both also on the
// row's record looked up once, PlannedRowRecord); what the general read reaches otherwise (a BLOB field, here a null memo, and
// field numbers it refuses) is not planned. Over MEMORY, TEMP and a database file, plain and Blowfish/CTS, the
// file checked afterwards; and over a query's result whose cursor shows fewer fields than it
// stores (its cursor numbering differs from its table numbering).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SQLStoreTestSupport.h"
#include "engine/access/VLMTable.h"
#include "platform/DateTime.h"

namespace planned_field_reads_test {

using table_test::FieldSpec;
using table_test::Row;

// A value as text: the null flag, the type, and the bytes; whether it borrows.
std::string Shown(const TVLMVariant& Value) {
  std::string text = std::to_string(static_cast<int>(Value.DataType));
  if (Value.GetIsNull()) return text + ":null";
  text += ":" + std::to_string(Value.DataSize) + ":";
  const auto* bytes = static_cast<const uint8_t*>(Value.Data);
  for (int32_t i = 0; i < Value.DataSize; ++i) text += std::to_string(bytes[i]) + ",";
  return text + (Value.BorrowedData ? "borrowed" : "owned");
}

// Every field of the active record read both ways, each numbering, copied and borrowed; the
// plan made once before the first record and kept for all of them.
void ExpectPlannedReadsAgree(TVLMDataSet& Rows) {
  struct TPlan {
    int32_t FieldNo;
    bool TableNumbering;
    TVLMFieldRead Read;
  };
  std::vector<TPlan> plans;
  TVLMCursor& cursor = *Rows.Handle();
  const int32_t tableFields = cursor.FFieldDefs->GetCount();
  // Without a list of shown fields of its own the cursor shows the table's.
  const TVLMFieldDefs& shownDefs =
      cursor.FVisibleFieldDefs != nullptr ? *cursor.FVisibleFieldDefs : *cursor.FFieldDefs;
  const int32_t shownFields = shownDefs.GetCount();
  for (const bool tableNumbering : {false, true}) {
    const int32_t count = tableNumbering ? tableFields : shownFields;
    for (int32_t f = -1; f <= count; ++f) {
      TVLMFieldRead read;
      const bool planned = Rows.PlanFieldRead(f, tableNumbering, read);
      const bool refused = f < 0 || f >= count;
      int32_t tableFieldNo = f;
      if (!refused && !tableNumbering) tableFieldNo = shownDefs.GetDef(f)->TableFieldNo;
      const bool blob =
          !refused && IsBLOBFieldType(cursor.FFieldDefs->GetDef(tableFieldNo)->BaseFieldType);
      EXPECT_EQ(planned, !refused && !blob) << "field " << f << " table " << tableNumbering;
      if (planned) plans.push_back({f, tableNumbering, read});
    }
  }
  int32_t records = 0, integers = 0, texts = 0;
  for (Rows.First(); !Rows.Eof(); Rows.Next(), ++records) {
    for (const TPlan& plan : plans) {
      for (const bool copy : {true, false}) {
        TVLMVariant expected, actual;
        Rows.GetFieldValue(expected, plan.FieldNo, copy, plan.TableNumbering);
        Rows.ReadPlannedField(actual, plan.Read, plan.FieldNo, copy, plan.TableNumbering);
        EXPECT_EQ(Shown(actual), Shown(expected))
            << "record " << records << " field " << plan.FieldNo << " table "
            << plan.TableNumbering << " copy " << copy;
      }
      // The integer read without a value: a 32-bit integer field's number as the general
      // read's first four bytes, a null as null; every other field not read this way.
      TVLMVariant expected;
      Rows.GetFieldValue(expected, plan.FieldNo, true, plan.TableNumbering);
      int32_t number = -1;
      const TVLMDataSet::TVLMPlannedRead read = Rows.ReadPlannedInt32(plan.Read, number);
      const std::string where = "record " + std::to_string(records) + " field " +
                                std::to_string(plan.FieldNo) + " table " +
                                std::to_string(plan.TableNumbering);
      if (plan.Read.Field->BaseFieldType != bftSignedInt32) {
        EXPECT_EQ(read, TVLMDataSet::kVLMPlannedNotPlanned) << where;
        EXPECT_EQ(number, 0) << where;
      } else if (expected.GetIsNull()) {
        EXPECT_EQ(read, TVLMDataSet::kVLMPlannedNull) << where;
        EXPECT_EQ(number, 0) << where;
      } else {
        ASSERT_EQ(read, TVLMDataSet::kVLMPlannedRead) << where;
        ASSERT_EQ(expected.DataSize, 4) << where;
        int32_t stored = 0;
        std::memcpy(&stored, expected.Data, sizeof stored);
        EXPECT_EQ(number, stored) << where;
        ++integers;
      }
      // The 8-bit text read without a value: the general read's bytes before its terminator,
      // lent from the record; every other kind not read this way.
      std::string_view text = "unread";
      const TVLMDataSet::TVLMPlannedRead textRead = Rows.ReadPlannedNarrowText(plan.Read, text);
      const TVLMBaseFieldType type = plan.Read.Field->BaseFieldType;
      if (type != bftChar && type != bftVarchar) {
        EXPECT_EQ(textRead, TVLMDataSet::kVLMPlannedNotPlanned) << where;
        EXPECT_TRUE(text.empty()) << where;
      } else if (expected.GetIsNull()) {
        EXPECT_EQ(textRead, TVLMDataSet::kVLMPlannedNull) << where;
        EXPECT_TRUE(text.empty()) << where;
      } else {
        ASSERT_EQ(textRead, TVLMDataSet::kVLMPlannedRead) << where;
        ASSERT_GT(expected.DataSize, 1) << where;
        EXPECT_EQ(text, std::string_view(static_cast<const char*>(expected.Data),
                                         static_cast<size_t>(expected.DataSize - 1)))
            << where;
        const auto* record = Rows.ActiveBuffer();
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(text.data()),
                  record + plan.Read.Field->MemoryOffset)
            << where;
        ++texts;
      }
      // The same two reads on the row's record, looked up once for the row: the same answers,
      // the same number, the same bytes lent from the same place.
      const uint8_t* row = Rows.PlannedRowRecord();
      ASSERT_EQ(row, Rows.ActiveBuffer()) << where;
      int32_t rowNumber = -1;
      EXPECT_EQ(Rows.ReadPlannedInt32(row, plan.Read, rowNumber), read) << where;
      EXPECT_EQ(rowNumber, number) << where;
      std::string_view rowText = "unread";
      EXPECT_EQ(Rows.ReadPlannedNarrowText(row, plan.Read, rowText), textRead) << where;
      EXPECT_EQ(rowText.data(), text.data()) << where;
      EXPECT_EQ(rowText.size(), text.size()) << where;
      // A plan of another cursor is not read this way.
      TVLMFieldRead foreign = plan.Read;
      foreign.Cursor = nullptr;
      EXPECT_EQ(Rows.ReadPlannedInt32(foreign, number), TVLMDataSet::kVLMPlannedNotPlanned);
      EXPECT_EQ(Rows.ReadPlannedNarrowText(foreign, text), TVLMDataSet::kVLMPlannedNotPlanned);
      EXPECT_EQ(Rows.ReadPlannedInt32(row, foreign, number), TVLMDataSet::kVLMPlannedNotPlanned);
      EXPECT_EQ(Rows.ReadPlannedNarrowText(row, foreign, text),
                TVLMDataSet::kVLMPlannedNotPlanned);
    }
  }
  EXPECT_GT(records, 0);
  EXPECT_GT(integers, 0);
  EXPECT_GT(texts, 0);
}

// Every value of every record read by cursor numbering, copied, with the numbers either side
// of the shown fields (their error codes), as text.
std::string ReadByCursorNumbers(TVLMDataSet& Rows, int32_t ShownCount) {
  std::string text;
  auto read = [&](int32_t FieldNo) {
    try {
      TVLMVariant value;
      Rows.GetFieldValue(value, FieldNo, true, false);
      text += Shown(value) + ";";
    } catch (const EVLMException& e) {
      text += "error " + std::to_string(e.NativeError) + ";";
    }
  };
  for (Rows.First(); !Rows.Eof(); Rows.Next()) {
    for (int32_t f = -1; f <= ShownCount; ++f) read(f);
    text += "\n";
  }
  return text;
}

class PlannedFieldReads : public statement_test::SQLStoreTest {};

TEST_P(PlannedFieldReads, AgreeWithTheGeneralReadForEveryFieldKind) {
  const std::vector<FieldSpec> fields = {
      {"I", aftInteger},   {"L", aftLargeint},    {"SI", aftSmallint}, {"W", aftWord},
      {"S", aftString, 6}, {"C", aftChar, 3},     {"WS", aftWideString, 4},
      {"F", aftDouble},    {"B", aftBoolean},     {"D", aftDate},      {"M", aftMemo},
      {"CU", aftCurrency}, {"BY", aftBytes, 3}};
  const Variant none;
  const std::vector<Row> rows = {
      {int32_t{1}, int64_t{1} << 40, int16_t{-3}, uint16_t{65535}, "abcdef", "xy", u"wxyz", 2.5,
       true, Variant::FromDate(46000.0), none, Currency::FromRaw(12345), none},
      {none, none, none, none, none, none, none, none, none, none, none, none, none},
      {int32_t{-7}, int64_t{0}, int16_t{0}, uint16_t{0}, "", "", u"", -0.0, false,
       Variant::FromDate(1.0), none, Currency::FromRaw(0), none},
      {int32_t{2147483647}, int64_t{-1}, int16_t{32767}, uint16_t{1}, "a", "abc", u"q", 1e300,
       false, Variant::FromDate(-5.0), none, Currency::FromRaw(-1), none},
  };
  MakeTable("KINDS", fields, {}, rows);
  TVLMTable& table = NewTable("KINDS");
  table.Open();
  ExpectPlannedReadsAgree(table);
  // Without a projection the cursor has no list of shown fields of its own: it shows the
  // table's. Reads by cursor number give what they gave over a list of its own that copies the
  // table's fields (each numbered as itself), also for the numbers it refuses.
  TVLMCursor& cursor = *table.Handle();
  ASSERT_EQ(cursor.FVisibleFieldDefs, nullptr);
  const int32_t count = cursor.FFieldDefs->GetCount();
  const std::string withoutList = ReadByCursorNumbers(table, count);
  auto copy = std::make_unique<TVLMFieldDefs>();
  copy->Assign(*cursor.FFieldDefs);
  for (int32_t i = 0; i < count; ++i) copy->GetDef(i)->TableFieldNo = i;
  cursor.FVisibleFieldDefs = std::move(copy);
  EXPECT_EQ(ReadByCursorNumbers(table, count), withoutList);
  ExpectPlannedReadsAgree(table);
  EXPECT_NE(withoutList.find("error"), std::string::npos);
  table.Close();
}

TEST_P(PlannedFieldReads, AgreeOverAResultThatShowsFewerFieldsThanItStores) {
  // A table that a statement makes in TEMP goes when the statement ends.
  if (IsTemp()) GTEST_SKIP();
  Run("create table CROPS (ID integer, NAME varchar(8), YIELD float, WEEKS integer)");
  Run("insert into CROPS values (1, 'rye', 2.5, 30)");
  Run("insert into CROPS values (2, null, null, 12)");
  Run("insert into CROPS values (3, 'kale', -1, null)");
  Run("insert into CROPS values (4, 'beetroot', 0, 10)");
  TVLMQuery query(nullptr);
  query.SetDatabaseName(GetParam().DatabaseName);
  // WEEKS orders the result without being shown: the result stores it after the shown fields.
  query.SQL().SetText("select YIELD, NAME, ID from CROPS order by WEEKS");
  query.Open();
  TVLMCursor& cursor = *query.Handle();
  ASSERT_NE(cursor.FVisibleFieldDefs, nullptr);
  ASSERT_EQ(cursor.FVisibleFieldDefs->GetCount(), 3);
  ASSERT_EQ(cursor.FFieldDefs->GetCount(), 4);
  ExpectPlannedReadsAgree(query);
  query.Close();
}

// A text that fills its field without a terminator (which no write makes, but a record buffer
// may hold) and a text with bytes after its terminator, read from a buffer of one's own with
// the null flags of a stored record.
TEST_P(PlannedFieldReads, ReadATextWithoutItsTerminatorAsTheCursorDoes) {
  MakeTable("TEXTS", {{"S", aftString, 4}, {"WS", aftWideString, 3}, {"C", aftChar, 2}}, {},
            {{"ab", u"ab", "c"}});
  TVLMTable& table = NewTable("TEXTS");
  table.Open();
  TVLMCursor& cursor = *table.Handle();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.FRecordBufferSize), 0);
  std::memcpy(record.data(), table.ActiveBuffer(), record.size());
  ASSERT_FALSE(table.Eof());
  for (const uint8_t fill : {uint8_t{'x'}, uint8_t{0}}) {
    for (int32_t f = 0; f < cursor.FFieldDefs->GetCount(); ++f) {
      const TVLMFieldDef& def = *cursor.FFieldDefs->GetDef(f);
      std::vector<uint8_t> bytes = record;
      std::memset(bytes.data() + def.MemoryOffset, 'y', static_cast<size_t>(def.MemoryDataSize));
      // 'x' in the middle: unterminated; zeros there: terminated early (a wide terminator too).
      const auto middle = static_cast<size_t>(def.MemoryOffset + ((def.MemoryDataSize / 2) & ~1));
      bytes[middle] = fill;
      bytes[middle + 1] = fill;
      TVLMFieldRead read;
      ASSERT_TRUE(cursor.ResolveFieldRead(f, true, read));
      for (const bool copy : {true, false}) {
        TVLMVariant expected, actual;
        uint8_t* previous = cursor.FCurrentRecordBuffer;
        cursor.FCurrentRecordBuffer = bytes.data();
        cursor.GetFieldValue(expected, f, copy, true);
        cursor.FCurrentRecordBuffer = previous;
        TVLMCursor::ReadResolvedField(actual, read, bytes.data(), copy);
        EXPECT_EQ(Shown(actual), Shown(expected)) << "field " << f << " fill " << int{fill};
      }
      // The text read without a value, of those bytes standing in the active record.
      uint8_t* active = table.ActiveBuffer();
      std::memcpy(active, bytes.data(), bytes.size());
      TVLMVariant expected;
      table.GetFieldValue(expected, f, true, true);
      std::string_view text;
      const TVLMDataSet::TVLMPlannedRead textRead = table.ReadPlannedNarrowText(read, text);
      const std::string kept(text);  // lent from the record: taken before it is put back
      std::string_view rowText;
      const TVLMDataSet::TVLMPlannedRead rowRead =
          table.ReadPlannedNarrowText(table.PlannedRowRecord(), read, rowText);
      EXPECT_EQ(rowRead, textRead) << "field " << f << " fill " << int{fill};
      EXPECT_EQ(std::string(rowText), kept) << "field " << f << " fill " << int{fill};
      std::memcpy(active, record.data(), record.size());
      if (def.BaseFieldType != bftChar && def.BaseFieldType != bftVarchar) {
        EXPECT_EQ(textRead, TVLMDataSet::kVLMPlannedNotPlanned) << "field " << f;
      } else if (expected.GetIsNull()) {
        // Cut to nothing by a zero at its start: an empty text reads as null.
        EXPECT_EQ(textRead, TVLMDataSet::kVLMPlannedNull) << "field " << f << " fill " << int{fill};
      } else {
        ASSERT_EQ(textRead, TVLMDataSet::kVLMPlannedRead) << "field " << f << " fill " << int{fill};
        EXPECT_EQ(kept, std::string(static_cast<const char*>(expected.Data)))
            << "field " << f << " fill " << int{fill};
      }
    }
  }
  table.Close();
}

// Without a record (an empty table) the row has no record to look up: the reads on the row's
// record then answer as the reads without it, a plan of another cursor as not planned, a
// planned field with their error.
TEST_P(PlannedFieldReads, ReadsOnTheRowsRecordWithoutARecordRaiseAsTheReadsDo) {
  MakeTable("EMPTY", {{"I", aftInteger}, {"S", aftString, 4}}, {}, {});
  TVLMTable& table = NewTable("EMPTY");
  table.Open();
  ASSERT_TRUE(table.Eof());
  const uint8_t* row = table.PlannedRowRecord();
  ASSERT_EQ(row, nullptr);
  const auto outcome = [](auto read) {
    try {
      return "answered " + std::to_string(static_cast<int>(read()));
    } catch (const EVLMException& e) {
      return "raised " + std::to_string(e.NativeError);
    }
  };
  for (int32_t f = 0; f < 2; ++f) {
    TVLMFieldRead read;
    ASSERT_TRUE(table.PlanFieldRead(f, false, read));
    TVLMFieldRead foreign = read;
    foreign.Cursor = nullptr;
    for (const TVLMFieldRead& plan : {read, foreign}) {
      int32_t number = -1;
      std::string_view text = "unread";
      const std::string integer = outcome([&] { return table.ReadPlannedInt32(plan, number); });
      EXPECT_EQ(outcome([&] { return table.ReadPlannedInt32(row, plan, number); }), integer);
      const std::string narrow =
          outcome([&] { return table.ReadPlannedNarrowText(plan, text); });
      EXPECT_EQ(outcome([&] { return table.ReadPlannedNarrowText(row, plan, text); }), narrow);
      // The plan's own field raises; the other kind, and another cursor's plan, are not read.
      const bool own = plan.Cursor != nullptr;
      EXPECT_EQ(integer.rfind("raised", 0) == 0, own && f == 0) << integer;
      EXPECT_EQ(narrow.rfind("raised", 0) == 0, own && f == 1) << narrow;
    }
  }
  table.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, PlannedFieldReads, ::testing::ValuesIn(table_test::kTableStores),
                         table_test::StoreName);

}  // namespace planned_field_reads_test
