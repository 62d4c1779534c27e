// A TEMP result table's direct append (TVLMAOResultTable::AppendRecord) against the dataset's
// own Insert, SetFieldValue and Post on a twin table: the same stored bytes for every record
// (null flags and field data), the same refusals with the same messages and nothing stored by
// them, over fields of every kind a result holds apart from BLOBs, with values given in their
// field's type and in others (converted on the way), NULLs, empty texts, texts that fill their
// field, texts longer than it, texts holding a zero byte and wide texts for 8-bit fields. The
// same values given as a join's kept values store and refuse alike, and fields copied by plan
// from records, alone or side by side with their neighbours, store as their lent values.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AOTestSupport.h"
#include "engine/foundation/VLMRecords.h"

namespace result_append_test {

using TMakeValue = std::function<void(TVLMVariant&)>;

const TMakeValue kNull = [](TVLMVariant& v) { v.Clear(); };
TMakeValue Str(const std::string& Text) {
  return [Text](TVLMVariant& v) { v.SetDataAsString(Text); };
}
TMakeValue Int(int32_t Value) {
  return [Value](TVLMVariant& v) { v.SetDataAsSignedInt32(Value); };
}
TMakeValue Wide(const std::u16string& Text) {
  return [Text](TVLMVariant& v) { v.SetDataAsWideString(Text); };
}
TMakeValue Real(double Value) {
  return [Value](TVLMVariant& v) { v.SetDataAsDouble(Value); };
}
TMakeValue Day(double Value) {
  return [Value](TVLMVariant& v) { v.SetDataAsTDate(Value); };
}

const std::vector<ao_test::TColumnSpec> kColumns = {
    {"ID", aftInteger},        {"NAME", aftString, 6}, {"CODE", aftChar, 4},
    {"WNAME", aftWideString, 5}, {"BIG", aftLargeint},   {"SMALL", aftSmallint},
    {"RATIO", aftDouble},      {"DAY", aftDate},       {"FLAG", aftBoolean},
    {"PRICE", aftCurrency},    {"NOTE", aftString, 1}};

std::unique_ptr<TVLMAOResultTable> OpenTempTable(
    const std::string& Name, const std::vector<ao_test::TColumnSpec>& Columns = kColumns) {
  auto table = std::make_unique<TVLMAOResultTable>();
  table->SetTemporary(true);
  table->SetTableName(Name);
  for (const ao_test::TColumnSpec& c : Columns) table->AddFieldDef(c.Name, c.Type, c.Size);
  table->CreateTable();
  table->Open();
  return table;
}

// Each stored record's null flags and field data, in the table's order.
std::vector<std::string> StoredRecords(TVLMAOResultTable& Table) {
  std::vector<std::string> records;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    records.emplace_back(reinterpret_cast<const char*>(Table.ActiveBuffer()),
                         static_cast<size_t>(Table.Handle()->FBookmarkOffset));
  }
  return records;
}

// The value a lent read of field FieldNo (of definition Field) of Record gives: NULL, or its
// bytes under its own type.
void LendField(TVLMVariant& Value, const uint8_t* Record, const TVLMFieldDef& Field,
               int32_t FieldNo) {
  if (CheckNullFlag(FieldNo, Record))
    Value.Clear(Field.BaseFieldType);
  else
    Value.SetData(Record + Field.MemoryOffset, Field.MemoryDataSize, Field.BaseFieldType, false);
}

// The records of slots 0 and 1 for row R of Records (StoredRecords): the row's own, and the row
// as far from the last as R is from the first.
std::array<const uint8_t*, 2> TwoSlots(const std::vector<std::string>& Records, size_t R) {
  return {reinterpret_cast<const uint8_t*>(Records[R].data()),
          reinterpret_cast<const uint8_t*>(Records[Records.size() - 1 - R].data())};
}

// A copy target: its column and the source field it takes (-1: none), from the record of Slot.
struct TCopyTarget {
  ao_test::TColumnSpec Column;
  int32_t From;
  size_t Slot = 0;
};

std::unique_ptr<TVLMAOResultTable> OpenTargetTable(const std::string& Name,
                                                   const std::vector<TCopyTarget>& Targets) {
  std::vector<ao_test::TColumnSpec> columns;
  for (const TCopyTarget& t : Targets) columns.push_back(t.Column);
  return OpenTempTable(Name, columns);
}

class ResultAppend : public ao_test::AOTest {};

TEST_F(ResultAppend, StoresTheRecordsAndRefusalsOfInsertAndPost) {
  const std::string fill(6, 'x');
  struct TRowCase {
    bool Refused;
    std::vector<TMakeValue> Values;
  };
  const std::vector<TRowCase> rows = {
      // Every field in its own type.
      {false,
       {Int(1), Str("Bean"), Str("ab"), Wide(u"Pea"), Str("9000000000"), Int(-7), Real(2.5),
        Day(46095), Str("true"), Real(12.25), Str("z")}},
      // NULLs everywhere.
      {false, {kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
      // Converted: texts into numbers, numbers into texts, a wide text into 8-bit fields.
      {false,
       {Str("42"), Int(12345), Wide(u"cd"), Int(77), Int(5), Str("300"), Str("0.125"), kNull,
        Int(0), Str("3.5"), Wide(u"q")}},
      // Empty texts (stored as NULL), and texts that fill their fields to the last character.
      {false,
       {Int(3), Str(""), Str(""), Wide(u""), kNull, kNull, kNull, kNull, kNull, kNull, Str("")}},
      {false,
       {Int(4), Str(fill), Str("wxyz"), Wide(u"abcde"), kNull, kNull, kNull, kNull, kNull, kNull,
        Str("n")}},
      // A text with a zero byte in it: what stands before the zero byte.
      {false,
       {Int(5), Str(std::string("ab\0cd", 5)), Str(std::string("x\0q", 3)), kNull, kNull, kNull,
        kNull, kNull, kNull, kNull, kNull}},
      // A number whose text is longer than the field: cut after the conversion, not refused.
      {false, {Int(6), Int(1234567), kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
      // Too long for NAME, CODE, WNAME, NOTE: refused before anything is stored.
      {true,
       {Int(7), Str(fill + "y"), kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
      {true,
       {Int(8), Str("ok"), Str("vwxyz"), kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
      {true,
       {Int(9), kNull, kNull, Wide(u"abcdef"), kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
      {true, {Int(10), kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, Str("no")}},
      // Values that do not convert: refused by both alike.
      {true,
       {Int(11), kNull, kNull, kNull, kNull, Str("many"), kNull, kNull, kNull, kNull, kNull}},
      {true,
       {Int(12), kNull, kNull, kNull, kNull, kNull, kNull, Str("2026-03-14"), kNull, kNull,
        kNull}},
      // After the refusals the next records as before.
      {false,
       {Int(13), Str("Leek"), Str("a"), Wide(u"b"), Int(-1), Int(1), Real(-0.5), Day(1),
        Str("false"), Real(0), Str("e")}},
  };
  auto direct = OpenTempTable("APPEND_DIRECT");
  auto posted = OpenTempTable("APPEND_POSTED");
  // The same values given as a join's kept values (a text marked tight where it is).
  auto keptTable = OpenTempTable("APPEND_KEPT");
  ASSERT_TRUE(direct->CanAppendDirect());
  const size_t fields = kColumns.size();
  size_t kept = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    std::vector<TVLMVariant> values(fields);
    for (size_t f = 0; f < fields; ++f) rows[r].Values[f](values[f]);
    std::string directError, postedError;
    try {
      direct->AppendRecord(values.data());
    } catch (const Exception& e) {
      directError = e.Message();
    }
    try {
      posted->Insert();
      for (size_t f = 0; f < fields; ++f) {
        TVLMVariant value;
        rows[r].Values[f](value);
        posted->SetFieldValue(value, static_cast<int32_t>(f), false);
      }
      posted->Post();
    } catch (const Exception& e) {
      postedError = e.Message();
      posted->Cancel();
    }
    std::string keptError;
    {
      std::vector<TVLMVariant> keptValues(fields);
      std::vector<TVLMVariant> unread(fields);
      std::vector<TVLMAOResultTable::TAppendBytes> bytes(fields);
      for (size_t f = 0; f < fields; ++f) {
        rows[r].Values[f](keptValues[f]);
        const TVLMVariant& value = keptValues[f];
        bytes[f].Value = &value;
        bytes[f].TightText =
            !value.GetIsNull() && (value.DataType == bftChar || value.DataType == bftVarchar) &&
            value.DataSize > 0 &&
            strnlen(static_cast<const char*>(value.Data), static_cast<size_t>(value.DataSize)) ==
                static_cast<size_t>(value.DataSize - 1);
      }
      try {
        keptTable->AppendRecord(unread.data(), bytes.data());
      } catch (const Exception& e) {
        keptError = e.Message();
      }
    }
    EXPECT_EQ(directError, postedError);
    EXPECT_EQ(keptError, directError);
    EXPECT_EQ(!directError.empty(), rows[r].Refused) << directError;
    if (directError.empty()) ++kept;

    EXPECT_EQ(direct->RecordCount64(), posted->RecordCount64());
    EXPECT_EQ(keptTable->RecordCount64(), direct->RecordCount64());
  }
  const std::vector<std::string> stored = StoredRecords(*direct);
  EXPECT_EQ(stored.size(), kept);
  EXPECT_EQ(stored, StoredRecords(*posted));
  EXPECT_EQ(StoredRecords(*keptTable), stored);
  // The filled texts whole, the zero byte ending its text, the converted number cut.
  std::vector<std::string> names;
  for (direct->First(); !direct->Eof(); direct->Next()) {
    TField* name = direct->FieldByName("NAME");
    TField* code = direct->FieldByName("CODE");
    names.push_back((name->IsNull() ? "null" : name->AsString()) + "|" +
                    (code->IsNull() ? "null" : code->AsString()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Bean|ab", "null|null", "12345|cd", "null|null",
                                              fill + "|wxyz", "ab|x", "123456|null",
                                              "Leek|a"}));
  direct.reset();
  posted.reset();
  keptTable.reset();
}

// A dataset's record given as it stands (TAppendBytes), and fields planned as copies from two
// records given with each append (PlanRecordCopy), against the value a lent read of each field
// gives: the same stored records, NULLs included, into fields of the source's own types and
// into wider ones (the value converted on the way), each field's place differing between the
// layouts.
TEST_F(ResultAppend, RecordBytesStoreAsTheirLentValues) {
  const std::vector<ao_test::TColumnSpec> sourceColumns = {
      {"SMALL", aftSmallint}, {"NAME", aftString, 3}, {"ID", aftInteger},   {"BIG", aftLargeint},
      {"RATIO", aftDouble},   {"DAY", aftDate},       {"FLAG", aftBoolean}, {"PRICE", aftCurrency}};
  auto source = OpenTempTable("BYTES_SOURCE", sourceColumns);
  const std::vector<std::vector<TMakeValue>> rows = {
      {Int(-7), Str("ab"), Int(1), Str("9000000000"), Real(2.5), Day(46095), Str("true"),
       Real(12.25)},
      {kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
      {Int(300), kNull, Int(-2), kNull, Real(-0.5), kNull, Str("false"), kNull},
      {kNull, Str("c"), kNull, Int(5), kNull, Day(1), kNull, Real(0)},
  };
  for (const std::vector<TMakeValue>& row : rows) {
    std::vector<TVLMVariant> values(row.size());
    for (size_t f = 0; f < row.size(); ++f) row[f](values[f]);
    source->AppendRecord(values.data());
  }
  // The result: the source's fixed-size fields in another order, SMALL and ID also widened.
  const std::vector<TCopyTarget> targets = {
      {{"PRICE", aftCurrency}, 7}, {{"ID", aftInteger}, 2},   {{"WIDE_SMALL", aftInteger}, 0},
      {{"DAY", aftDate}, 5},       {{"BIG", aftLargeint}, 3}, {{"WIDE_ID", aftLargeint}, 2},
      {{"FLAG", aftBoolean}, 6},   {{"RATIO", aftDouble}, 4}, {{"SMALL", aftSmallint}, 0}};
  auto byValues = OpenTargetTable("BYTES_BY_VALUES", targets);
  auto byBytes = OpenTargetTable("BYTES_BY_BYTES", targets);
  ASSERT_TRUE(byBytes->CanAppendDirect());
  const TVLMFieldDefs& defs = *source->Handle()->FFieldDefs;
  for (source->First(); !source->Eof(); source->Next()) {
    const uint8_t* record = source->ActiveBuffer();
    std::vector<TVLMVariant> lent(targets.size());
    std::vector<TVLMVariant> unread(targets.size());
    std::vector<TVLMAOResultTable::TAppendBytes> bytes(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
      const TVLMFieldDef& field = *defs.GetDef(targets[i].From);
      LendField(lent[i], record, field, targets[i].From);
      bytes[i] = {record, &field, targets[i].From};
    }
    byValues->AppendRecord(lent.data());
    byBytes->AppendRecord(unread.data(), bytes.data());
  }
  const std::vector<std::string> stored = StoredRecords(*byBytes);
  EXPECT_EQ(stored.size(), rows.size());
  EXPECT_EQ(stored, StoredRecords(*byValues));
  {
    // Planned copies: the fields take turns between two records, the row's own (slot 0) and
    // the row as far from the last as this one is from the first (slot 1).
    auto byTurns = OpenTargetTable("BYTES_BY_TURNS", targets);
    auto byPlan = OpenTargetTable("BYTES_BY_PLAN", targets);
    const std::vector<std::string> records = StoredRecords(*source);
    ASSERT_EQ(records.size(), rows.size());
    for (size_t i = 0; i < targets.size(); ++i)
      byPlan->PlanRecordCopy(static_cast<int32_t>(i), *defs.GetDef(targets[i].From),
                             targets[i].From, i % 2);
    for (size_t r = 0; r < records.size(); ++r) {
      const std::array<const uint8_t*, 2> given = TwoSlots(records, r);
      std::vector<TVLMVariant> lent(targets.size());
      std::vector<TVLMVariant> unread(targets.size());
      const std::vector<TVLMAOResultTable::TAppendBytes> none(targets.size());
      for (size_t i = 0; i < targets.size(); ++i)
        LendField(lent[i], given[i % 2], *defs.GetDef(targets[i].From), targets[i].From);
      byTurns->AppendRecord(lent.data());
      byPlan->AppendRecord(unread.data(), none.data(), given.data());
    }
    byPlan->ForgetRecordCopies();
    EXPECT_EQ(StoredRecords(*byPlan), StoredRecords(*byTurns));
    // ID and WIDE_ID from slot 1, WIDE_SMALL and SMALL from slot 0.
    std::vector<std::string> shown;
    for (byPlan->First(); !byPlan->Eof(); byPlan->Next()) {
      std::string line;
      for (const char* name : {"ID", "WIDE_SMALL", "WIDE_ID", "SMALL"}) {
        TField* field = byPlan->FieldByName(name);
        line += (field->IsNull() ? std::string("null") : field->AsString()) + "|";
      }
      shown.push_back(line);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"null|-7|null|-7|", "-2|null|-2|null|",
                                               "null|300|null|300|", "1|null|1|null|"}));
  }
  std::vector<std::string> shown;
  for (byBytes->First(); !byBytes->Eof(); byBytes->Next()) {
    std::string line;
    for (const char* name : {"ID", "WIDE_SMALL", "WIDE_ID", "SMALL"}) {
      TField* field = byBytes->FieldByName(name);
      line += (field->IsNull() ? std::string("null") : field->AsString()) + "|";
    }
    shown.push_back(line);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1|-7|1|-7|", "null|null|null|null|", "-2|300|-2|300|",
                                             "null|null|null|null|"}));
  byValues.reset();
  byBytes.reset();
  source.reset();
}

// Kept texts given as values (TAppendBytes::Value) with TightText, their first zero byte their
// last: the records the plain values make, texts shorter than their fields, filling them, empty
// (NULL), and NULLs; a narrow text for the wide field and numbers for texts converted first.
TEST_F(ResultAppend, KeptTightTextsStoreAsTheirValues) {
  const std::string fill(6, 'x');
  const std::vector<std::vector<TMakeValue>> rows = {
      {Int(1), Str("Bean"), Str("ab"), Str("Pea"), kNull, kNull, kNull, kNull, kNull, kNull,
       Str("z")},
      {Int(2), Str(fill), Str("wxyz"), Str("abcde"), kNull, kNull, kNull, kNull, kNull, kNull,
       Str("n")},
      {Int(3), Str(""), kNull, Str(""), kNull, kNull, kNull, kNull, kNull, kNull, kNull},
      {Int(4), Int(12345), Int(7), kNull, kNull, kNull, kNull, kNull, kNull, kNull, Str("q")},
  };
  auto plain = OpenTempTable("TIGHT_PLAIN");
  auto kept = OpenTempTable("TIGHT_KEPT");
  ASSERT_TRUE(kept->CanAppendDirect());
  const size_t fields = kColumns.size();
  for (const std::vector<TMakeValue>& row : rows) {
    std::vector<TVLMVariant> values(fields);
    std::vector<TVLMVariant> keptValues(fields);
    std::vector<TVLMVariant> unread(fields);
    std::vector<TVLMAOResultTable::TAppendBytes> bytes(fields);
    for (size_t f = 0; f < fields; ++f) {
      row[f](values[f]);
      row[f](keptValues[f]);
      // What TightText promises of a kept text.
      if (!keptValues[f].GetIsNull() && keptValues[f].DataType == bftVarchar) {
        ASSERT_EQ(strnlen(static_cast<const char*>(keptValues[f].Data),
                          static_cast<size_t>(keptValues[f].DataSize)),
                  static_cast<size_t>(keptValues[f].DataSize - 1));
      }
      bytes[f].Value = &keptValues[f];
      bytes[f].TightText = true;
    }
    plain->AppendRecord(values.data());
    kept->AppendRecord(unread.data(), bytes.data());
  }
  const std::vector<std::string> stored = StoredRecords(*kept);
  EXPECT_EQ(stored.size(), rows.size());
  EXPECT_EQ(stored, StoredRecords(*plain));
  std::vector<std::string> names;
  for (kept->First(); !kept->Eof(); kept->Next()) {
    std::string line;
    for (const char* name : {"NAME", "CODE", "WNAME", "NOTE"}) {
      TField* field = kept->FieldByName(name);
      line += (field->IsNull() ? std::string("null") : field->AsString()) + "|";
    }
    names.push_back(line);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Bean|ab|Pea|z|", fill + "|wxyz|abcde|n|",
                                              "null|null|null|null|", "12345|7|null|q|"}));
  plain.reset();
  kept.reset();
}

// Planned copies of fields that lie side by side in the source record (a run copied at once
// where none of them is NULL): each row against the lent values of the same fields, with every
// field NULL in some row while its neighbours are not. The target breaks the runs where they
// must break: another record (slot), a field given as a value between two copied ones, two
// fields side by side in the target taken from fields apart in the source, and the null flags
// passing from their first byte to the second in the source and in the target at different
// fields.
TEST_F(ResultAppend, PlannedCopiesOfNeighbouringFieldsStoreAsTheirLentValues) {
  const std::vector<ao_test::TColumnSpec> sourceColumns = {
      {"A0", aftInteger}, {"A1", aftInteger},  {"A2", aftSmallint},  {"A3", aftInteger},
      {"A4", aftInteger}, {"A5", aftLargeint}, {"A6", aftInteger},   {"A7", aftInteger},
      {"A8", aftInteger}, {"A9", aftInteger},  {"A10", aftSmallint}, {"A11", aftInteger}};
  auto source = OpenTempTable("RUNS_SOURCE", sourceColumns);
  // A row with every field set, one with none, and one for each field NULL alone.
  const size_t sourceFields = sourceColumns.size();
  for (size_t r = 0; r < sourceFields + 2; ++r) {
    std::vector<TVLMVariant> values(sourceFields);
    for (size_t f = 0; f < sourceFields; ++f) {
      const bool null = r == sourceFields + 1 || r == f;
      if (null)
        values[f].Clear();
      else
        values[f].SetDataAsSignedInt32(static_cast<int32_t>(100 * r + f + 1));
    }
    source->AppendRecord(values.data());
  }
  // GAP: a text given as a value.
  const std::vector<TCopyTarget> targets = {
      {{"T0", aftInteger}, 0, 0},   {{"T1", aftInteger}, 1, 0},     {{"T2", aftSmallint}, 2, 1},
      {{"T3", aftInteger}, 3, 1},   {{"GAP", aftString, 3}, -1, 0}, {{"T5", aftInteger}, 4, 1},
      {{"T6", aftLargeint}, 5, 0},  {{"T7", aftInteger}, 6, 0},     {{"T8", aftInteger}, 7, 0},
      {{"T9", aftInteger}, 8, 0},   {{"T10", aftInteger}, 9, 0},    {{"T11", aftInteger}, 11, 0},
      {{"T12", aftSmallint}, 10, 0}};
  auto byValues = OpenTargetTable("RUNS_BY_VALUES", targets);
  auto byPlan = OpenTargetTable("RUNS_BY_PLAN", targets);
  ASSERT_TRUE(byPlan->CanAppendDirect());
  const TVLMFieldDefs& defs = *source->Handle()->FFieldDefs;
  const std::vector<std::string> records = StoredRecords(*source);
  ASSERT_EQ(records.size(), sourceFields + 2);
  // The side-by-side layout the runs stand on: each source field right after the one before.
  for (size_t f = 1; f < sourceFields; ++f) {
    const TVLMFieldDef& before = *defs.GetDef(static_cast<int32_t>(f - 1));
    ASSERT_EQ(defs.GetDef(static_cast<int32_t>(f))->MemoryOffset,
              before.MemoryOffset + before.MemoryDataSize);
  }
  for (size_t i = 0; i < targets.size(); ++i)
    if (targets[i].From >= 0)
      byPlan->PlanRecordCopy(static_cast<int32_t>(i), *defs.GetDef(targets[i].From),
                             targets[i].From, targets[i].Slot);
  for (size_t r = 0; r < records.size(); ++r) {
    const std::array<const uint8_t*, 2> given = TwoSlots(records, r);
    std::vector<TVLMVariant> lent(targets.size());
    std::vector<TVLMVariant> planned(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
      if (targets[i].From < 0) {
        lent[i].SetDataAsString("g" + std::to_string(r));
        planned[i].SetDataAsString("g" + std::to_string(r));
        continue;
      }
      LendField(lent[i], given[targets[i].Slot], *defs.GetDef(targets[i].From), targets[i].From);
    }
    const std::vector<TVLMAOResultTable::TAppendBytes> none(targets.size());
    byValues->AppendRecord(lent.data());
    byPlan->AppendRecord(planned.data(), none.data(), given.data());
  }
  byPlan->ForgetRecordCopies();
  const std::vector<std::string> stored = StoredRecords(*byPlan);
  EXPECT_EQ(stored.size(), records.size());
  EXPECT_EQ(stored, StoredRecords(*byValues));
  // The NULLs where the source had them, read back through the fields.
  std::vector<std::string> nulls;
  for (byPlan->First(); !byPlan->Eof(); byPlan->Next()) {
    std::string line;
    for (const TCopyTarget& t : targets)
      if (t.From >= 0) line += byPlan->FieldByName(t.Column.Name)->IsNull() ? 'n' : 'v';
    nulls.push_back(line);
  }
  EXPECT_EQ(nulls,
            (std::vector<std::string>{
                "nvnnnvvvvvvv", "vnvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv", "vvvvvvvvvvvv",
                "vvvvvnvvvvvv", "vvvvvvnvvvvv", "vvvvvvvnvvvv", "vvvvvvvvnvvv", "vvvvnvvvvnvv",
                "vvvnvvvvvvvn", "vvnvvvvvvvnv", "vvvvvvvvvvvv", "nnvvvnnnnnnn"}));
  byValues.reset();
  byPlan.reset();
  source.reset();
}

}  // namespace result_append_test
