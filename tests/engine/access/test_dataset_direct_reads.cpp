// The getters' direct reads (integers, 8-bit texts, floats, booleans taken from the record
// form without a Variant) against the general read: for every field kind of the engine, null
// and not, each getter gives what the field's Value converted by the Variant gives, or the
// same error. On a database file, plain and Blowfish/CTS, with the file checked afterwards.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace dataset_direct_reads_test {

// The outcome of a read as text: "v:" and the value's exact form, or "e:" and the message.
std::string Exact(double Value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof(text), Value).ptr;
  return std::string(text, end);
}
std::string Shown(int64_t Value) { return std::to_string(Value); }
std::string Shown(int32_t Value) { return std::to_string(Value); }
std::string Shown(bool Value) { return Value ? "true" : "false"; }
std::string Shown(double Value) { return Exact(Value); }
std::string Shown(Currency Value) { return std::to_string(Value.Raw()); }
std::string Shown(const std::string& Value) { return Value; }

template <class F>
std::string Outcome(F&& Read) {
  try {
    return "v:" + Shown(Read());
  } catch (const Exception& e) {
    return "e:" + e.Message();
  }
}

enum TGroup { kText, kInteger, kFloat, kBoolean, kDates, kBytes };

TGroup GroupOf(TFieldType Type) {
  switch (Type) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      return kInteger;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return kFloat;
    case ftBoolean:
      return kBoolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return kDates;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
      return kBytes;
    default:
      return kText;
  }
}

// The general read of a getter: the accessor's groups, then Value converted by the Variant
// (null gives Zero), a failed conversion naming the field.
template <class T>
std::string General(const TField& Field, const char* TypeName, std::vector<TGroup> Groups, T Zero,
                    const std::function<T(const Variant&)>& Convert) {
  return Outcome([&]() -> T {
    bool allowed = false;
    for (TGroup g : Groups) allowed = allowed || g == GroupOf(Field.DataType());
    if (!allowed)
      throw EDatabaseError("Cannot access field '" + Field.FieldName() + "' as type " + TypeName);
    const Variant v = Field.Value();
    if (v.IsNull()) return Zero;
    try {
      return Convert(v);
    } catch (const Exception& e) {
      throw EDatabaseError("Invalid value for field '" + Field.FieldName() + "': " + e.Message());
    }
  });
}

std::string GeneralString(const TField& Field) {
  return Outcome([&]() -> std::string {
    const Variant v = Field.Value();
    if (v.IsNull()) return std::string();
    switch (Field.DataType()) {
      case ftDate:
        return DateToStr(v.AsDate());
      case ftTime:
        return TimeToStr(v.AsDate());
      case ftDateTime:
      case ftTimeStamp:
        return DateTimeToStr(v.AsDate());
      default:
        break;
    }
    if (v.VarType() == (varArray | varByte))
      return std::string(reinterpret_cast<const char*>(v.ByteData()), v.ByteCount());
    return v.AsString();
  });
}

// Each getter of Field on the current record against its general read.
void ExpectGettersAsGeneral(const TField& Field) {
  SCOPED_TRACE("field " + Field.FieldName());
  EXPECT_EQ(Outcome([&] { return Field.AsString(); }), GeneralString(Field));
  // Into a string holding an earlier, longer text: replaced whole (a null reads as "").
  EXPECT_EQ(Outcome([&] {
              std::string text = "an earlier text longer than any value here";
              Field.ReadAsString(text);
              return text;
            }),
            GeneralString(Field));
  EXPECT_EQ(Outcome([&] { return Field.AsInteger(); }),
            General<int32_t>(Field, "Integer", {kText, kInteger, kFloat}, 0,
                             [](const Variant& v) { return v.AsInteger(); }));
  EXPECT_EQ(Outcome([&] { return Field.AsLargeInt(); }),
            General<int64_t>(Field, "LargeInt", {kText, kInteger, kFloat}, 0,
                             [](const Variant& v) { return v.AsInt64(); }));
  EXPECT_EQ(Outcome([&] { return Field.AsFloat(); }),
            General<double>(Field, "Float", {kText, kInteger, kFloat, kDates}, 0.0,
                            [](const Variant& v) { return v.AsDouble(); }));
  EXPECT_EQ(Outcome([&] { return Field.AsCurrency(); }),
            General<Currency>(Field, "Currency", {kText, kInteger, kFloat}, Currency(),
                              [](const Variant& v) { return v.AsCurrency(); }));
  EXPECT_EQ(Outcome([&] { return Field.AsBoolean(); }),
            General<bool>(Field, "Boolean", {kText, kBoolean}, false,
                          [](const Variant& v) { return v.AsBoolean(); }));
  EXPECT_EQ(Outcome([&] { return Field.AsDateTime(); }),
            General<double>(Field, "DateTime", {kText, kDates}, 0.0,
                            [](const Variant& v) { return v.AsDate(); }));
  EXPECT_EQ(Field.IsNull(), Field.Value().IsNull());
}

struct TKind {
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size;
};
// Every kind of field the engine has that a record holds (BLOBs through a memo).
const TKind kKinds[] = {
    {"C", aftChar, 4},        {"S", aftString, 8},     {"W", aftWideString, 6},
    {"SI", aftShortint, 0},   {"SM", aftSmallint, 0},  {"I", aftInteger, 0},
    {"L", aftLargeint, 0},    {"B", aftByte, 0},       {"WO", aftWord, 0},
    {"CA", aftCardinal, 0},   {"AI", aftAutoInc, 0},   {"SG", aftSingle, 0},
    {"D", aftDouble, 0},      {"E", aftExtended, 0},   {"OK", aftBoolean, 0},
    {"CU", aftCurrency, 0},   {"DA", aftDate, 0},      {"TI", aftTime, 0},
    {"DT", aftDateTime, 0},   {"TS", aftTimeStamp, 0}, {"BY", aftBytes, 4},
    {"VB", aftVarBytes, 6},   {"M", aftMemo, 0},
};

// The rows: field name -> value put (fields not named stay null). The first row is all null.
struct TRow {
  std::vector<std::pair<const char*, Variant>> Values;
};

std::vector<TRow> Rows() {
  const TDateTime when = EncodeDate(2026, 3, 14) + EncodeTime(15, 9, 26, 535);
  return {
      {},
      {{{"C", Variant(std::string("pea"))},
        {"S", Variant(std::string("Broad"))},
        {"W", Variant(std::u16string(u"Grün"))},
        {"SI", Variant(int32_t{-7})},
        {"SM", Variant(int32_t{-32768})},
        {"I", Variant(int32_t{2147483647})},
        {"L", Variant(int64_t{-5})},
        {"B", Variant(int32_t{255})},
        {"WO", Variant(int32_t{65535})},
        {"CA", Variant(int64_t{4294967295})},
        {"SG", Variant(0.1)},
        {"D", Variant(-2.5e300)},
        {"E", Variant(1.0 / 3.0)},
        {"OK", Variant(true)},
        {"CU", Variant(Currency::FromDouble(12.3456))},
        {"DA", Variant::FromDate(EncodeDate(1899, 12, 29))},
        {"TI", Variant::FromDate(EncodeTime(23, 59, 59, 999))},
        {"DT", Variant::FromDate(when)},
        {"TS", Variant::FromDate(when)},
        {"BY", VarArrayFromBytes("\x01\x00\x02\x03", 4)},
        {"VB", VarArrayFromBytes("ab", 2)},
        {"M", Variant(std::string("a longer note"))}}},
      // Texts that read as numbers, full-length texts, the large integer beyond 32 bits, zero
      // and false.
      {{{"C", Variant(std::string("-42"))},
        {"S", Variant(std::string("12345678"))},
        {"W", Variant(std::u16string(u"7"))},
        {"SI", Variant(int32_t{0})},
        {"I", Variant(int32_t{-2147483647 - 1})},
        {"L", Variant(int64_t{1} << 40)},
        {"CA", Variant(int64_t{0})},
        {"D", Variant(0.0)},
        {"OK", Variant(false)},
        {"M", Variant(std::string("1.5"))}}},
      {{{"S", Variant(std::string("true"))},
        {"C", Variant(std::string("1.25"))},
        {"L", Variant(int64_t{-2147483648LL - 1})}}},
  };
}

class DataSetDirectReads : public access_test::AccessTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(DataSetDirectReads, GettersGiveTheGeneralReadForEveryFieldKind) {
  TVLMDatabase* database = OpenNewFile("kinds.vdb", "Kinds", GetParam());
  {
    auto builder = test_support::CursorBuilder(*database->Handle())
                       .Engine(TVLMEngineKind::Disk)
                       .Table("KINDS");
    for (const TKind& kind : kKinds) builder.Field(kind.Name, kind.Type, kind.Size);
    builder.Create();
  }
  auto* table = NewComponent<TVLMTable>(DefaultSession);
  table->SetDatabaseName("Kinds");
  table->SetTableName("KINDS");
  table->Open();
  const std::vector<TRow> rows = Rows();
  for (const TRow& row : rows) {
    table->Append();
    for (const auto& [name, value] : row.Values) table->FieldByName(name)->SetValue(value);
    table->Post();
  }
  ASSERT_EQ(table->RecordCount(), static_cast<int32_t>(rows.size()));
  // The kinds include every type that reads directly.
  for (const auto& [name, type] : std::vector<std::pair<const char*, TFieldType>>{
           {"C", ftFixedChar}, {"S", ftString}, {"SM", ftSmallint}, {"WO", ftWord},
           {"I", ftInteger}, {"AI", ftAutoInc}, {"L", ftLargeint}, {"D", ftFloat},
           {"OK", ftBoolean}})
    EXPECT_EQ(table->FieldByName(name)->DataType(), type) << name;
  size_t row = 0;
  for (table->First(); !table->Eof(); table->Next(), ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    for (const TKind& kind : kKinds) ExpectGettersAsGeneral(*table->FieldByName(kind.Name));
    // The integers and 8-bit texts (read from the record in place) are the values put.
    ASSERT_LT(row, rows.size());
    for (const auto& [name, value] : rows[row].Values) {
      const TField& field = *table->FieldByName(name);
      if (field.DataType() == ftString || field.DataType() == ftFixedChar) {
        EXPECT_EQ(field.AsString(), value.AsString()) << name;
      }
      if (GroupOf(field.DataType()) == kInteger) {
        EXPECT_EQ(field.AsLargeInt(), value.AsInt64()) << name;
      }
    }
  }
  // The same reads in edit state (the record being edited).
  table->First();
  table->Next();
  table->Edit();
  for (const TKind& kind : kKinds) ExpectGettersAsGeneral(*table->FieldByName(kind.Name));
  table->Cancel();
  table->Close();
  delete table;
  ExpectFileConsistent(database);
  database->Close();
  delete database;
}

// The direct reads take the buffer of the dataset's state, as the general read does: a record
// being edited or inserted, a key being set, the record a calculated field or a filter is
// computed for; a null in any of them reads as null.
TEST_P(DataSetDirectReads, ReadTheBufferOfEveryState) {
  TVLMDatabase* database = OpenNewFile("states.vdb", "States", GetParam());
  test_support::CursorBuilder(*database->Handle())
      .Engine(TVLMEngineKind::Disk)
      .Table("STATES")
      .Field("ID", aftInteger)
      .Field("NAME", aftString, 6)
      .Field("CODE", aftChar, 3)
      .Index("BY_ID", {"ID"}, true, false)
      .Create();
  auto* table = NewComponent<TVLMTable>(DefaultSession);
  table->SetDatabaseName("States");
  table->SetTableName("STATES");
  table->Fields().Add(std::make_unique<TIntegerField>("ID"));
  table->Fields().Add(std::make_unique<TStringField>("NAME", 6));
  table->Fields().Add(std::make_unique<TFixedCharField>("CODE", 3));
  TField* shown = table->Fields().Add(std::make_unique<TStringField>("SHOWN", 20, fkCalculated));
  table->OnCalcFields = [](TDataSet& DataSet) {
    const TField& name = *DataSet.FieldByName("NAME");
    DataSet.FieldByName("SHOWN")->SetAsString(
        std::to_string(DataSet.FieldByName("ID")->AsInteger()) + "/" +
        (name.IsNull() ? "-" : name.AsString()) + "/" + DataSet.FieldByName("CODE")->AsString());
  };
  table->SetIndexName("BY_ID");
  table->Open();
  TField& id = *table->FieldByName("ID");
  TField& name = *table->FieldByName("NAME");
  TField& code = *table->FieldByName("CODE");
  const auto put = [&](int32_t Id, const char* Name, const char* Code) {
    table->Append();
    id.SetAsInteger(Id);
    if (Name != nullptr) name.SetAsString(Name);
    if (Code != nullptr) code.SetAsString(Code);
    table->Post();
  };
  put(1, "Bean", "ab");
  put(2, nullptr, nullptr);
  put(3, "Runner", "xyz");
  const auto seen = [&] {
    std::string rows;
    for (table->First(); !table->Eof(); table->Next()) {
      for (TField* field : {&id, &name, &code}) ExpectGettersAsGeneral(*field);
      rows += shown->AsString() + " ";
    }
    return rows;
  };
  EXPECT_EQ(seen(), "1/Bean/ab 2/-/ 3/Runner/xyz ");

  // A record being edited: the values written, not the stored ones, and back after a cancel.
  table->First();
  table->Edit();
  name.SetAsString("Pea");
  code.Clear();
  EXPECT_EQ(name.AsString(), "Pea");
  EXPECT_TRUE(code.IsNull());
  EXPECT_EQ(code.AsString(), "");
  for (TField* field : {&id, &name, &code}) ExpectGettersAsGeneral(*field);
  table->Cancel();
  EXPECT_EQ(name.AsString(), "Bean");
  EXPECT_EQ(code.AsString(), "ab");

  // A record being inserted starts null.
  table->Insert();
  EXPECT_TRUE(id.IsNull());
  EXPECT_EQ(id.AsInteger(), 0);
  EXPECT_EQ(name.AsString(), "");
  id.SetAsInteger(9);
  EXPECT_EQ(id.AsInteger(), 9);
  table->Cancel();

  // A key being set reads the key buffer; the record found reads its own.
  table->SetKey();
  EXPECT_TRUE(id.IsNull());
  id.SetAsInteger(3);
  EXPECT_EQ(id.AsInteger(), 3);
  EXPECT_EQ(table->State(), dsSetKey);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(name.AsString(), "Runner");
  EXPECT_EQ(shown->AsString(), "3/Runner/xyz");

  // A filter reads the record it decides on.
  table->SetOnFilterRecord(
      [&](TDataSet&, bool& Accept) { Accept = id.AsInteger() != 2 && name.AsString() != "Bean"; });
  table->SetFiltered(true);
  EXPECT_EQ(seen(), "3/Runner/xyz ");
  table->SetFiltered(false);

  // A range without records reads null, the fields having been read on records before.
  table->SetRange({100}, {200});
  EXPECT_TRUE(table->Eof());
  for (TField* field : {&id, &name, &code}) {
    EXPECT_TRUE(field->IsNull());
    ExpectGettersAsGeneral(*field);
  }
  EXPECT_EQ(id.AsInteger(), 0);
  EXPECT_EQ(name.AsString(), "");
  table->CancelRange();
  table->First();
  EXPECT_EQ(id.AsInteger(), 1);
  put(4, nullptr, "q");
  table->Close();
  delete table;

  // A projection shows table fields at other places: each reads its own null flag and bytes.
  auto* projected = NewComponent<TVLMTable>(DefaultSession);
  projected->SetDatabaseName("States");
  projected->SetTableName("STATES");
  projected->Open();
  projected->ApplyProjection({"CODE", "NAME", "ID"}, {"", "", ""});
  std::string rows;
  for (projected->First(); !projected->Eof(); projected->Next()) {
    const TFields& fields = projected->Fields();
    for (int32_t i = 0; i < fields.Count(); ++i) ExpectGettersAsGeneral(*fields[i]);
    rows += fields[0]->AsString() + "/" + fields[1]->AsString() + "/" +
            std::to_string(fields[2]->AsInteger()) + " ";
  }
  EXPECT_EQ(rows, "ab/Bean/1 //2 xyz/Runner/3 q//4 ");
  projected->Close();
  delete projected;
  ExpectFileConsistent(database);
  database->Close();
  delete database;
}

// Fields of other sizes and widths than their columns read in place as the general read gives
// them: a text (full-length or not, or shorter than the text it was written over) is cut at its
// zero byte, the column's size and the field's size, whichever comes first; an integer is the
// column's value in the field type's width. Each set of fields reads the same rows on its own
// dataset, then all sets in turn on the rows of one scan.
TEST_P(DataSetDirectReads, FieldsNarrowerOrWiderThanTheirColumnsReadAsTheGeneralRead) {
  TVLMDatabase* database = OpenNewFile("widths.vdb", "Widths", GetParam());
  test_support::CursorBuilder(*database->Handle())
      .Engine(TVLMEngineKind::Disk)
      .Table("WIDTHS")
      .Field("ID", aftInteger)
      .Field("TXT", aftString, 6)
      .Field("FIX", aftChar, 4)
      .Field("NUM", aftInteger)
      .Field("WRD", aftWord)
      .Create();
  {
    auto* writer = NewComponent<TVLMTable>(DefaultSession);
    writer->SetDatabaseName("Widths");
    writer->SetTableName("WIDTHS");
    writer->Open();
    struct TPut {
      int32_t Id;
      const char* Txt;
      const char* Fix;
      std::optional<int32_t> Num, Wrd;
    };
    for (const TPut& put : std::vector<TPut>{{1, "Runner", "wxyz", 70000, 65535},
                                             {2, "ab", "x", -32769, 40000},
                                             {3, "Sprout", "abcd", -1, 0},
                                             {4, nullptr, nullptr, {}, {}},
                                             {5, "Bean", "pq", 2147483647, 32768}}) {
      writer->Append();
      writer->FieldByName("ID")->SetAsInteger(put.Id);
      if (put.Txt != nullptr) writer->FieldByName("TXT")->SetAsString(put.Txt);
      if (put.Fix != nullptr) writer->FieldByName("FIX")->SetAsString(put.Fix);
      if (put.Num) writer->FieldByName("NUM")->SetAsInteger(*put.Num);
      if (put.Wrd) writer->FieldByName("WRD")->SetAsInteger(*put.Wrd);
      writer->Post();
    }
    // A shorter text written over a longer one leaves the longer one's bytes behind its zero.
    writer->First();
    writer->Edit();
    writer->FieldByName("TXT")->SetAsString("Pea");
    writer->Post();
    writer->Close();
    delete writer;
  }
  // The fields of a set: TXT and FIX of the sizes given, NUM and WRD of the integer types given.
  struct TSet {
    const char* Name;
    int32_t TxtSize, FixSize;
    TFieldType Num, Wrd;
    const char* Rows;  // per row the fields' AsString, null as "-"
  };
  const auto nulls = [](const TField& Field) { return Field.IsNull() ? std::string("-") : ""; };
  const TSet sets[] = {
      {"narrower", 2, 2, ftSmallint, ftSmallint,
       "Pe/wx/4464/-1 ab/x/32767/-25536 Sp/ab/-1/0 -/-/-/- Be/pq/-1/-32768 "},
      {"as the columns", 6, 4, ftInteger, ftWord,
       "Pea/wxyz/70000/65535 ab/x/-32769/40000 Sprout/abcd/-1/0 -/-/-/- Bean/pq/2147483647/32768 "},
      {"wider", 12, 9, ftLargeint, ftInteger,
       "Pea/wxyz/70000/65535 ab/x/-32769/40000 Sprout/abcd/-1/0 -/-/-/- Bean/pq/2147483647/32768 "},
  };
  std::vector<TVLMTable*> tables;
  for (const TSet& set : sets) {
    SCOPED_TRACE(set.Name);
    auto* table = NewComponent<TVLMTable>(DefaultSession);
    tables.push_back(table);
    table->SetDatabaseName("Widths");
    table->SetTableName("WIDTHS");
    table->Fields().Add(std::make_unique<TStringField>("TXT", set.TxtSize));
    table->Fields().Add(std::make_unique<TFixedCharField>("FIX", set.FixSize));
    table->Fields().Add(CreateFieldOfType(set.Num, "NUM", 0));
    table->Fields().Add(CreateFieldOfType(set.Wrd, "WRD", 0));
    table->Open();
    std::string rows;
    for (table->First(); !table->Eof(); table->Next()) {
      const TFields& fields = table->Fields();
      for (int32_t i = 0; i < fields.Count(); ++i) {
        ExpectGettersAsGeneral(*fields[i]);
        rows += (fields[i]->IsNull() ? nulls(*fields[i]) : fields[i]->AsString()) +
                (i + 1 < fields.Count() ? "/" : " ");
      }
    }
    EXPECT_EQ(rows, set.Rows);
  }
  // The sets read in turn, row by row: each dataset's reads stay its own.
  for (TVLMTable* table : tables) table->First();
  while (!tables[0]->Eof()) {
    for (TVLMTable* table : tables) {
      const TFields& fields = table->Fields();
      for (int32_t i = 0; i < fields.Count(); ++i) ExpectGettersAsGeneral(*fields[i]);
      table->Next();
    }
  }
  for (TVLMTable* table : tables) {
    table->Close();
    delete table;
  }
  ExpectFileConsistent(database);
  database->Close();
  delete database;
}

INSTANTIATE_TEST_SUITE_P(Files, DataSetDirectReads, ::testing::Values(nullptr, "s3cret"),
                         [](const auto& info) {
                           return std::string(info.param == nullptr ? "Plain" : "Blowfish");
                         });

}  // namespace dataset_direct_reads_test
