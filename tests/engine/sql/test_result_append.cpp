// A TEMP result table's direct append (TVLMAOResultTable::AppendRecord) against the dataset's
// own Insert, SetFieldValue and Post on a twin table: the same stored bytes for every record
// (null flags and field data), the same refusals with the same messages and nothing stored by
// them, over fields of every kind a result holds apart from BLOBs, with values given in their
// field's type and in others (converted on the way), NULLs, empty texts, texts that fill their
// field, texts longer than it, texts holding a zero byte and wide texts for 8-bit fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AOTestSupport.h"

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

std::unique_ptr<TVLMAOResultTable> OpenTempTable(const std::string& Name) {
  auto table = std::make_unique<TVLMAOResultTable>();
  table->SetTemporary(true);
  table->SetTableName(Name);
  for (const ao_test::TColumnSpec& c : kColumns) table->AddFieldDef(c.Name, c.Type, c.Size);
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
    EXPECT_EQ(directError, postedError);
    EXPECT_EQ(!directError.empty(), rows[r].Refused) << directError;
    if (directError.empty()) ++kept;

    EXPECT_EQ(direct->RecordCount64(), posted->RecordCount64());
  }
  const std::vector<std::string> stored = StoredRecords(*direct);
  EXPECT_EQ(stored.size(), kept);
  EXPECT_EQ(stored, StoredRecords(*posted));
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
}

}  // namespace result_append_test
