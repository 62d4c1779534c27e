// The dataset's field data against the engine's encodings (dates against Python's ordinals,
// times to the millisecond, singles through their text, extended as exactly 10 bytes,
// currency, wide text), the cursor's write statuses as the dataset's errors in one golden
// table, and the engine errors of the read path.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMDataSet.h"
#include "engine/access/VLMDatabase.h"
#include "engine/access/VLMMain.h"
#include "engine/access/VLMTable.h"
#include "engine/core/VLMLocalCursor.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/db/Fields.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/support/CursorBuilder.h"

namespace dataset_field_data_test {

// A cursor of class C on the MEMORY table `table` of `session` in the order of `index` (empty:
// natural), opened with the table's own field definitions.
template <class C>
std::unique_ptr<TVLMCursor> OpenMemoryCursor(TVLMBaseSession* session, const std::string& table,
                                             const std::string& index) {
  auto cursor = std::make_unique<C>();
  TVLMCursorOpenParams params;
  params.Session = session;
  params.TableName = table;
  params.IndexName = index;
  params.InMemory = true;
  cursor->SetOpenParams(std::move(params));
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  return cursor;
}

// A cursor that, when told to, leaves a status of its own after a write instead of writing.
class TStatusCursor : public TVLMLocalCursor {
 public:
  void InternalEdit() override {
    if (!Force()) TVLMLocalCursor::InternalEdit();
  }
  void InternalPost(bool Flag) override {
    if (!Force()) TVLMLocalCursor::InternalPost(Flag);
  }
  void InternalDelete() override {
    if (!Force()) TVLMLocalCursor::InternalDelete();
  }
  void InternalCancel(bool Flag) override {
    if (!Force()) TVLMLocalCursor::InternalCancel(Flag);
  }
  int32_t ForcedStatus = 0;

 private:
  bool Force() {
    if (ForcedStatus == 0) return false;
    FStatusCode = ForcedStatus;
    FStatusMessage = "status text " + std::to_string(ForcedStatus);
    return true;
  }
};

class TMemoryDataSet : public TVLMDataSet {
 public:
  explicit TMemoryDataSet(std::string Table, std::string Index = "")
      : TVLMDataSet(nullptr), FTable(std::move(Table)), FIndex(std::move(Index)) {
    SetDatabaseName("MEMORY");
  }
  ~TMemoryDataSet() override { Close(); }
  TStatusCursor& Cursor() const { return *static_cast<TStatusCursor*>(Handle()); }

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    return OpenMemoryCursor<TStatusCursor>(GetDBHandle(), FTable, FIndex);
  }
  TRecordBuffer GetStateBuffer(TDataSetState State) const override {
    return State == dsSetKey ? KeyBuffer(kiLookup) : nullptr;
  }

 private:
  std::string FTable;
  std::string FIndex;
};

class DataSetFieldData : public access_test::AccessTest {
 protected:
  void SetUp() override {
    FDatabase = DefaultSession->OpenDatabase("MEMORY");
    ASSERT_NE(FDatabase, nullptr);
    DefaultSession->CloseDatabase(FDatabase);
  }
  test_support::CursorBuilder Table(const std::string& Name) {
    return test_support::CursorBuilder(*FDatabase->Handle())
        .Engine(TVLMEngineKind::Memory)
        .Table(Name);
  }
  // Builder with a field of each integer storage: SI, SM, I, L, B, WO and CA.
  static test_support::CursorBuilder& IntegerFields(test_support::CursorBuilder& Builder) {
    return Builder.Field("SI", aftShortint)
        .Field("SM", aftSmallint)
        .Field("I", aftInteger)
        .Field("L", aftLargeint)
        .Field("B", aftByte)
        .Field("WO", aftWord)
        .Field("CA", aftCardinal);
  }
  // Field FieldNo of the dataset's active record as the engine holds it.
  static std::vector<uint8_t> EngineBytes(TVLMDataSet& DataSet, int32_t FieldNo) {
    TVLMVariant value;
    DataSet.GetFieldValue(value, FieldNo, true, false);
    if (value.GetIsNull()) return {};
    const auto* data = static_cast<const uint8_t*>(value.Data);
    return std::vector<uint8_t>(data, data + value.DataSize);
  }
  template <typename T>
  static T EngineValue(TVLMDataSet& DataSet, int32_t FieldNo) {
    const std::vector<uint8_t> bytes = EngineBytes(DataSet, FieldNo);
    T result{};
    EXPECT_GE(bytes.size(), sizeof(T));
    if (bytes.size() >= sizeof(T)) std::memcpy(&result, bytes.data(), sizeof(T));
    return result;
  }

  TVLMDatabase* FDatabase = nullptr;
};

// Dates, times, date-times and time stamps against Python's date.toordinal() and the
// millisecond of the day, dates before 1899-12-30 included.
TEST_F(DataSetFieldData, DatesAndTimesMatchTheEngineEncoding) {
  auto keeper = Table("WHEN")
                    .Field("D", aftDate)
                    .Field("T", aftTime)
                    .Field("DT", aftDateTime)
                    .Field("TS", aftTimeStamp)
                    .Create();
  struct Case {
    uint16_t Year, Month, Day, Hour, Minute, Second, Milli;
    int32_t Ordinal;  // date(Year, Month, Day).toordinal()
  };
  const Case cases[] = {
      {1, 1, 1, 0, 0, 0, 0, 1},
      {1, 1, 2, 23, 59, 59, 999, 2},
      {1899, 12, 29, 6, 0, 0, 0, 693593},
      {1899, 12, 30, 12, 34, 56, 789, 693594},
      {1900, 3, 1, 0, 0, 0, 1, 693655},
      {2026, 12, 12, 10, 11, 12, 345, 739962},
      {9999, 12, 31, 23, 59, 59, 999, 3652059},
  };
  TMemoryDataSet dataSet("WHEN");
  dataSet.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" +
                 std::to_string(c.Day));
    const TDateTime date = EncodeDate(c.Year, c.Month, c.Day);
    const TDateTime time = EncodeTime(c.Hour, c.Minute, c.Second, c.Milli);
    const TDateTime both = date < 0 ? date - time : date + time;
    const int32_t millis = ((c.Hour * 60 + c.Minute) * 60 + c.Second) * 1000 + c.Milli;
    dataSet.Append();
    dataSet.FieldByName("D")->SetAsDateTime(date);
    dataSet.FieldByName("T")->SetAsDateTime(time);
    dataSet.FieldByName("DT")->SetAsDateTime(both);
    dataSet.FieldByName("TS")->SetAsDateTime(both);
    dataSet.Post();

    EXPECT_EQ(EngineValue<int32_t>(dataSet, 0), c.Ordinal);
    EXPECT_EQ(EngineValue<int32_t>(dataSet, 1), millis);
    const std::vector<uint8_t> dt = EngineBytes(dataSet, 2);
    ASSERT_EQ(dt.size(), 8u);
    int32_t dtDate = 0, dtTime = 0;
    std::memcpy(&dtDate, dt.data(), 4);
    std::memcpy(&dtTime, dt.data() + 4, 4);
    EXPECT_EQ(dtDate, c.Ordinal);
    EXPECT_EQ(dtTime, millis);
    EXPECT_EQ(EngineBytes(dataSet, 3), dt);

    // Read back, to the millisecond.
    EXPECT_EQ(dataSet.FieldByName("D")->AsDateTime(), date);
    uint16_t h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(dataSet.FieldByName("T")->AsDateTime(), h, m, s, ms);
    EXPECT_EQ(((h * 60 + m) * 60 + s) * 1000 + ms, millis);
    for (const char* name : {"DT", "TS"}) {
      const TTimeStamp stamp = DateTimeToTimeStamp(dataSet.FieldByName(name)->AsDateTime());
      EXPECT_EQ(stamp.Date, c.Ordinal) << name;
      EXPECT_EQ(stamp.Time, millis) << name;
    }
  }
  EXPECT_EQ(dataSet.RecordCount(), static_cast<int32_t>(std::size(cases)));
}

// Numbers and text: a single stores the single nearest to the text of the double, an extended
// exactly 10 bytes, currency the amount (Currency's int64 x 10^4 when read), integers keep
// their sign in narrower storage, wide text its characters; a value the storage cannot hold is
// the engine's cast error and leaves the record unchanged.
TEST_F(DataSetFieldData, NumbersAndTextMatchTheEngineEncoding) {
  auto keeper = Table("NUMS")
                    .Field("S", aftSingle)
                    .Field("E", aftExtended)
                    .Field("C", aftCurrency)
                    .Field("SI", aftShortint)
                    .Field("B", aftByte)
                    .Field("W", aftWideString, 6)
                    .Field("L", aftLargeint)
                    .Field("OK", aftBoolean)
                    .Create();
  TMemoryDataSet dataSet("NUMS");
  dataSet.Open();
  ASSERT_EQ(dataSet.FieldByName("W")->DataType(), ftWideString);
  dataSet.Append();
  // The single goes through text that no locale changes.
  const char* comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (comma == nullptr) comma = std::setlocale(LC_NUMERIC, "de_DE.utf8");
  dataSet.FieldByName("S")->SetAsFloat(0.1);
  std::setlocale(LC_NUMERIC, "C");
  dataSet.FieldByName("E")->SetAsFloat(1.0 / 3.0);
  dataSet.FieldByName("C")->SetAsCurrency(Currency::FromDouble(12.3456));
  dataSet.FieldByName("SI")->SetAsInteger(-5);
  dataSet.FieldByName("B")->SetAsInteger(200);
  dataSet.FieldByName("W")->SetValue(Variant(std::u16string(u"Grün")));
  dataSet.FieldByName("L")->SetAsLargeInt(int64_t{1} << 40);
  dataSet.FieldByName("OK")->SetAsBoolean(true);
  dataSet.Post();

  EXPECT_EQ(EngineValue<float>(dataSet, 0), 0.1f);
  EXPECT_DOUBLE_EQ(dataSet.FieldByName("S")->AsFloat(), static_cast<double>(0.1f));
  const std::vector<uint8_t> extended = EngineBytes(dataSet, 1);
  ASSERT_EQ(extended.size(), 10u);
  long double expected = 1.0 / 3.0;
  EXPECT_EQ(std::memcmp(extended.data(), &expected, 10), 0);
  EXPECT_EQ(dataSet.FieldByName("E")->AsFloat(), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(EngineValue<double>(dataSet, 2), 12.3456);
  EXPECT_EQ(dataSet.FieldByName("C")->AsCurrency().Raw(), 123456);
  EXPECT_EQ(EngineValue<int8_t>(dataSet, 3), -5);
  EXPECT_EQ(dataSet.FieldByName("SI")->AsInteger(), -5);
  EXPECT_EQ(dataSet.FieldByName("B")->AsInteger(), 200);
  EXPECT_EQ(dataSet.FieldByName("W")->Value().AsOleStr(), u"Grün");
  EXPECT_EQ(dataSet.FieldByName("L")->AsLargeInt(), int64_t{1} << 40);
  EXPECT_TRUE(dataSet.FieldByName("OK")->AsBoolean());

  // Out of the storage's range: 30051, the record as it was.
  dataSet.Edit();
  for (const auto& [name, value] : std::vector<std::pair<const char*, int32_t>>{
           {"SI", 300}, {"SI", -129}, {"B", 256}, {"B", 65535}}) {
    SCOPED_TRACE(name);
    try {
      dataSet.FieldByName(name)->SetAsInteger(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const EVLMException& e) {
      EXPECT_EQ(e.NativeError, 30051) << e.Message();
    }
  }
  EXPECT_EQ(dataSet.FieldByName("SI")->AsInteger(), -5);
  EXPECT_EQ(dataSet.FieldByName("B")->AsInteger(), 200);
  dataSet.Cancel();
  // The wide text is kept in the record, never as an address.
  const uint8_t* record = dataSet.ActiveBuffer();
  const std::u16string text = u"Grün";
  bool found = false;
  for (int32_t i = 0; i + 8 <= dataSet.GetRecordSize(); ++i)
    found = found || std::memcmp(record + i, text.data(), 8) == 0;
  EXPECT_TRUE(found);
}

// The write path's checks in order: closed, state, read-only, each with its code; nothing is
// written.
TEST_F(DataSetFieldData, WriteChecksRaiseTheirCodes) {
  auto keeper = Table("ROWS").Field("N", aftInteger).Create();
  TMemoryDataSet dataSet("ROWS");
  TVLMVariant one;
  one.SetDataAsSignedInt32(1);
  uint8_t buffer[64] = {};
  struct Case {
    const char* What;
    std::function<void()> Action;
    int32_t Code;
    const char* Text;
  };
  const Case closed[] = {
      {"DeleteVisibleRecords", [&] { dataSet.DeleteVisibleRecords(); }, 11304,
       "Dataset is not opened"},
      {"UpdateVisibleRecords", [&] { dataSet.UpdateVisibleRecords({"N"}, {&one}); }, 11463,
       "Dataset is not opened"},
      {"InternalAddRecord", [&] { dataSet.InternalAddRecord(buffer, false); }, 10075,
       "Dataset is not opened"},
  };
  for (const Case& c : closed) {
    SCOPED_TRACE(c.What);
    access_test::ExpectEngineError(c.Action, c.Code, c.Text);
  }
  dataSet.Open();
  dataSet.Append();
  dataSet.FieldByName("N")->SetAsInteger(5);
  dataSet.Post();
  access_test::ExpectEngineError([&] { dataSet.InternalAddRecord(buffer, false); }, 10076,
                                 "Dataset is not in insert or edit mode");
  dataSet.SetReadOnly(true);
  const Case readOnly[] = {
      {"Post",
       [&] {
         dataSet.Edit();
         dataSet.Post();
       },
       10032, "Dataset is in read only mode"},
      {"Delete", [&] { dataSet.Delete(); }, 10069, "Dataset is in read only mode"},
      {"DeleteVisibleRecords", [&] { dataSet.DeleteVisibleRecords(); }, 11305,
       "Dataset is in read only mode"},
      {"UpdateVisibleRecords", [&] { dataSet.UpdateVisibleRecords({"N"}, {&one}); }, 11464,
       "Dataset is in read only mode"},
  };
  for (const Case& c : readOnly) {
    SCOPED_TRACE(c.What);
    access_test::ExpectEngineError(c.Action, c.Code, c.Text);
    if (dataSet.State() != dsBrowse) dataSet.Cancel();
  }
  EXPECT_EQ(dataSet.RecordCount(), 1);
  EXPECT_EQ(dataSet.FieldByName("N")->AsInteger(), 5);
}

// Wide memos: the text whole through a BLOB stream, both ways; an empty text is null; another
// field is refused.
TEST_F(DataSetFieldData, WideMemosTravelThroughBLOBStreams) {
  auto keeper = Table("NOTES").Field("N", aftInteger).Field("M", aftWideMemo).Create();
  TMemoryDataSet dataSet("NOTES");
  dataSet.Open();
  TField& memo = *dataSet.FieldByName("M");
  TField& number = *dataSet.FieldByName("N");
  EXPECT_TRUE(dataSet.IsWideMemoField(memo));
  EXPECT_FALSE(dataSet.IsWideMemoField(number));
  access_test::ExpectDatabaseError([&] { (void)dataSet.GetWideMemoField(number); },
                                   "Field N is not a wide memo field");
  dataSet.Append();
  number.SetAsInteger(1);
  const std::u16string text = u"Sow thinly; thin to 5 cm \u00e9\u4e2d";
  dataSet.SetWideMemoField(memo, text);
  dataSet.Post();
  EXPECT_EQ(dataSet.GetWideMemoField(memo), text);
  TVLMVariant value;
  dataSet.GetFieldValue(value, 1, true, false);
  ASSERT_FALSE(value.GetIsNull());
  EXPECT_EQ(value.DataSize, static_cast<int32_t>(text.size() * 2 + 2));
  access_test::ExpectEngineError([&] { dataSet.SetWideMemoField(memo, u"x"); }, 10007,
                                 "Dataset not in edit or insert mode");
  dataSet.Edit();
  dataSet.SetWideMemoField(memo, u"");
  dataSet.Post();
  EXPECT_TRUE(memo.IsNull());
  EXPECT_EQ(dataSet.GetWideMemoField(memo), u"");
}

// The cursor's status after each write, as the dataset turns it into an error (golden).
TEST_F(DataSetFieldData, CursorStatusesBecomeErrors) {
  auto keeper = Table("ROWS").Field("N", aftInteger).Create();
  TMemoryDataSet dataSet("ROWS");
  dataSet.Open();
  dataSet.Append();
  dataSet.FieldByName("N")->SetAsInteger(1);
  dataSet.Post();

  const auto outcome = [&](const std::function<void()>& Action) -> std::string {
    try {
      Action();
      return "no error";
    } catch (const EDatabaseError& e) {
      return e.Message();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
  };
  std::string golden;
  for (const int32_t status : {-1, -2, -3, -5, -7, -9, -10, -11}) {
    const std::string lead = std::to_string(status) + " ";
    dataSet.Cursor().ForcedStatus = status;
    golden += lead + "edit: " + outcome([&] { dataSet.Edit(); }) + "\n";
    if (dataSet.State() == dsEdit) {
      dataSet.Cancel();
    }
    dataSet.Cursor().ForcedStatus = 0;
    dataSet.Edit();
    dataSet.Cursor().ForcedStatus = status;
    golden += lead + "post: " + outcome([&] { dataSet.Post(); }) + "\n";
    golden += lead + "cancel: " + outcome([&] { dataSet.Cancel(); }) + "\n";
    golden += lead + "delete: " + outcome([&] { dataSet.Delete(); }) + "\n";
    dataSet.Cursor().ForcedStatus = 0;
    dataSet.Insert();
    dataSet.Cursor().ForcedStatus = status;
    golden += lead +
              "add: " + outcome([&] { dataSet.InternalAddRecord(dataSet.ActiveBuffer(), false); }) +
              "\n";
    dataSet.Cursor().ForcedStatus = 0;
    dataSet.Cancel();
  }
  EXPECT_EQ(golden,
            "-1 edit: status text -1\n"
            "-1 post: status text -1\n"
            "-1 cancel: no error\n"
            "-1 delete: status text -1\n"
            "-1 add: status text -1\n"
            "-2 edit: status text -2\n"
            "-2 post: status text -2\n"
            "-2 cancel: no error\n"
            "-2 delete: status text -2\n"
            "-2 add: status text -2\n"
            "-3 edit: status text -3\n"
            "-3 post: status text -3\n"
            "-3 cancel: no error\n"
            "-3 delete: Error deleting record: status text -3\n"
            "-3 add: status text -3\n"
            "-5 edit: status text -5\n"
            "-5 post: status text -5\n"
            "-5 cancel: no error\n"
            "-5 delete: Error deleting record - record was modified by other process\n"
            "-5 add: status text -5\n"
            "-7 edit: status text -7\n"
            "-7 post: status text -7\n"
            "-7 cancel: no error\n"
            "-7 delete: Error deleting record - record was deleted by other process\n"
            "-7 add: status text -7\n"
            "-9 edit: Cannot update record in temporary mode\n"
            "-9 post: status text -9\n"
            "-9 cancel: no error\n"
            "-9 delete: status text -9\n"
            "-9 add: status text -9\n"
            "-10 edit: status text -10\n"
            "-10 post: status text -10\n"
            "-10 cancel: no error\n"
            "-10 delete: Cannot delete record in temporary mode\n"
            "-10 add: status text -10\n"
            "-11 edit: status text -11\n"
            "-11 post: status text -11\n"
            "-11 cancel: no error\n"
            "-11 delete: status text -11\n"
            "-11 add: status text -11\n");
  EXPECT_EQ(dataSet.RecordCount(), 1);
}

// The engine errors of the read path: "Nil pointer occured" without a cursor, 10007 outside
// the writing states, 20019 for a key field that is no index field, 11234 for a field number
// outside the definitions.
TEST_F(DataSetFieldData, ReadPathErrors) {
  auto keeper = Table("KEYS")
                    .Field("NAME", aftString, 10)
                    .Field("HEIGHT", aftInteger)
                    .Index("BY_NAME", {"NAME"})
                    .Create();
  TMemoryDataSet closed("KEYS");
  TVLMVariant value;
  TVLMRecordID id;
  TIntegerField loose("LOOSE");
  struct Case {
    const char* What;
    std::function<void()> Action;
    int32_t Code;
  };
  const Case cases[] = {
      {"GetRecordSize", [&] { (void)closed.GetRecordSize(); }, 10055},
      {"GetCurrentRecordID", [&] { closed.GetCurrentRecordID(id); }, 11352},
      {"GetFieldValue", [&] { closed.GetFieldValue(value, 0, true, false); }, 10315},
      {"SetFieldValue", [&] { closed.SetFieldValue(value, 0, false); }, 10316},
      {"IsWideMemoField", [&] { (void)closed.IsWideMemoField(loose); }, 11233},
      {"CompareBookmarks", [&] { (void)closed.CompareBookmarks("1234567", "1234567"); }, 10063},
      {"BookmarkValid", [&] { (void)closed.BookmarkValid("1234567"); }, 10064},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    access_test::ExpectEngineError(c.Action, c.Code, "Nil pointer occured");
  }

  TMemoryDataSet dataSet("KEYS", "BY_NAME");
  dataSet.Open();
  access_test::ExpectEngineError([&] { dataSet.FieldByName("HEIGHT")->SetAsInteger(1); }, 10007,
                                 "Dataset not in edit or insert mode");
  access_test::ExpectEngineError([&] { (void)dataSet.IsWideMemoField(loose); }, 11234,
                                 "Invalid field number - FieldNo = 0, FieldCount = 2");
  EXPECT_FALSE(dataSet.IsWideMemoField(*dataSet.FieldByName("NAME")));
  dataSet.SetKey();
  dataSet.FieldByName("NAME")->SetAsString("Bean");
  access_test::ExpectEngineError([&] { dataSet.FieldByName("HEIGHT")->SetAsInteger(1); }, 20019,
                                 "Field HEIGHT is not in the current index");
  dataSet.Cancel();
  EXPECT_EQ(dataSet.State(), dsBrowse);
  EXPECT_EQ(dataSet.RecordCount(), 0);
  EXPECT_EQ(dataSet.RecNo(), -1);
}

// Every integer storage through the integer fields that write it: the storage's least and
// greatest values are stored and read back as they are (the engine's bytes too), one beyond
// either end is the engine's cast error and leaves the field as it was. Values the field's own
// type cannot carry are left out.
TEST_F(DataSetFieldData, IntegerStoragesTakeTheirWholeRangeAndRefuseOneBeyond) {
  test_support::CursorBuilder table = Table("INTS");
  auto keeper = IntegerFields(table).Create();
  struct TStorage {
    const char* Name;
    int64_t Least, Greatest;
    size_t Bytes;
    bool Signed;
  };
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const TStorage storages[] = {
      {"SI", -128, 127, 1, true},
      {"SM", -32768, 32767, 2, true},
      {"I", INT32_MIN, INT32_MAX, 4, true},
      {"L", kMin64, kMax64, 8, true},
      {"B", 0, 255, 1, false},
      {"WO", 0, 65535, 2, false},
      {"CA", 0, UINT32_MAX, 4, false},
  };
  // What the field's own record type carries.
  const auto carried = [](TFieldType Type, int64_t Value) {
    switch (Type) {
      case ftSmallint:
        return Value >= INT16_MIN && Value <= INT16_MAX;
      case ftWord:
        return Value >= 0 && Value <= UINT16_MAX;
      case ftInteger:
      case ftAutoInc:
        return Value >= INT32_MIN && Value <= INT32_MAX;
      default:
        return true;
    }
  };
  TMemoryDataSet dataSet("INTS");
  dataSet.Open();
  dataSet.Append();
  for (const TStorage& storage : storages) dataSet.FieldByName(storage.Name)->SetAsLargeInt(1);
  dataSet.Post();
  int32_t fieldNo = 0;
  for (const TStorage& storage : storages) {
    TField& field = *dataSet.FieldByName(storage.Name);
    std::vector<std::pair<int64_t, bool>> values = {{storage.Least, true},
                                                    {storage.Greatest, true}};
    if (storage.Least != kMin64) values.emplace_back(storage.Least - 1, false);
    if (storage.Greatest != kMax64) values.emplace_back(storage.Greatest + 1, false);
    for (const auto& [value, fits] : values) {
      if (!carried(field.DataType(), value)) continue;
      SCOPED_TRACE(std::string(storage.Name) + " = " + std::to_string(value));
      dataSet.Edit();
      if (fits) {
        field.SetAsLargeInt(value);
        dataSet.Post();
        EXPECT_EQ(field.AsLargeInt(), value);
        const std::vector<uint8_t> bytes = EngineBytes(dataSet, fieldNo);
        ASSERT_GE(bytes.size(), storage.Bytes);
        uint64_t raw = 0;
        std::memcpy(&raw, bytes.data(), storage.Bytes);
        const int shift = static_cast<int>(64 - 8 * storage.Bytes);
        const int64_t stored = storage.Signed ? static_cast<int64_t>(raw << shift) >> shift
                                              : static_cast<int64_t>(raw);
        EXPECT_EQ(stored, value);
      } else {
        const int64_t before = field.AsLargeInt();
        try {
          field.SetAsLargeInt(value);
          ADD_FAILURE() << "no error";
        } catch (const EVLMException& e) {
          EXPECT_EQ(e.NativeError, 30051) << e.Message();
        }
        EXPECT_EQ(field.AsLargeInt(), before);
        dataSet.Cancel();
      }
    }
    ++fieldNo;
  }
}

// An integer written through a field leaves the record as the engine's own write of the value in
// the field's storage leaves it: the same bytes of the whole record (the field's bytes, its null
// flag, nothing else), over every integer storage, from a null field and from one holding
// another value, also through a projection that shows the table's fields at other numbers and
// for a key value in the key buffer.
TEST_F(DataSetFieldData, IntegerWritesLeaveTheRecordAsTheEngineWriteDoes) {
  test_support::CursorBuilder builder = Table("INTS");
  builder.Field("T", aftString, 6);
  auto keeper = IntegerFields(builder).Index("BYWO", {"WO"}).Create();
  struct TStorage {
    const char* Name;
    size_t Bytes;
    std::vector<int64_t> Values;  // each within the storage and the field's own type
  };
  const TStorage storages[] = {
      {"SI", 1, {0, 1, -1, -128, 127}},
      {"SM", 2, {0, -2, -32768, 32767}},
      {"I", 4, {0, 5, INT32_MIN, INT32_MAX}},
      {"L", 8, {0, -7, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}},
      {"B", 1, {0, 1, 255}},
      {"WO", 2, {0, 9, 65535}},
      {"CA", 4, {0, 3, UINT32_MAX}},
  };
  // The engine's write of Value as a storage of Bytes bytes into field FieldNo (the cursor's
  // numbering) of Record.
  const auto engineWrite = [](TVLMCursor& Cursor, int32_t FieldNo, uint8_t* Record,
                              int64_t Value, size_t Bytes) {
    uint8_t engine[16] = {};
    std::memcpy(engine, &Value, Bytes);  // little-endian: the value's low bytes
    Cursor.SetFieldData(FieldNo, Record, engine);
  };
  // Writes Value through Field of the record in DataSet's active buffer and compares the record
  // with the engine's write of the same value into a copy of it.
  const auto check = [&](TVLMDataSet& DataSet, TField& Field, int32_t CursorFieldNo,
                         int64_t Value, size_t Bytes) {
    uint8_t* record = DataSet.ActiveBuffer();
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> expected(record, record + DataSet.GetRecordSize());
    engineWrite(*DataSet.Handle(), CursorFieldNo, expected.data(), Value, Bytes);
    Field.SetAsLargeInt(Value);
    EXPECT_EQ(std::vector<uint8_t>(record, record + DataSet.GetRecordSize()), expected);
  };

  TMemoryDataSet dataSet("INTS");
  dataSet.Open();
  for (const TStorage& storage : storages) {
    TField& field = *dataSet.FieldByName(storage.Name);
    for (const int64_t value : storage.Values) {
      for (const bool fromNull : {true, false}) {
        SCOPED_TRACE(std::string(storage.Name) + " = " + std::to_string(value) +
                     (fromNull ? " over null" : " over 100"));
        dataSet.Append();
        dataSet.FieldByName("T")->SetAsString("text");
        if (!fromNull)
          engineWrite(dataSet.Cursor(), field.FieldNo() - 1, dataSet.ActiveBuffer(), 100,
                      storage.Bytes);
        check(dataSet, field, field.FieldNo() - 1, value, storage.Bytes);
        dataSet.Cancel();
      }
    }
  }

  // A key value goes into the key buffer as the engine writes it there.
  dataSet.Close();
  TMemoryDataSet keyed("INTS", "BYWO");
  keyed.Open();
  keyed.SetKey();
  TField& key = *keyed.FieldByName("WO");
  check(keyed, key, key.FieldNo() - 1, 65535, 2);
  check(keyed, key, key.FieldNo() - 1, 12, 2);
  keyed.Close();

  // Through a projection: the shown field at number 0 is the table's CA, number 1 its SM (of
  // the same type as SI, number 1 before it, written before it).
  TVLMTable table(nullptr);
  table.SetDatabaseName("MEMORY");
  table.SetTableName("INTS");
  table.Open();
  table.Append();
  table.FieldByName("SI")->SetAsInteger(1);
  table.FieldByName("CA")->SetAsInteger(2);
  table.Post();
  table.ApplyProjection({"CA", "SM"}, {"", ""});
  ASSERT_EQ(table.Fields().Count(), 2);
  table.First();
  table.Edit();
  check(table, *table.Fields()[1], 1, -5, 2);  // first, and a value SI could hold too
  check(table, *table.Fields()[0], 0, UINT32_MAX, 4);
  table.Post();
  EXPECT_EQ(table.Fields()[0]->AsLargeInt(), UINT32_MAX);
  EXPECT_EQ(table.Fields()[1]->AsInteger(), -5);
  table.Close();
}

// A cursor that is always made at the same address (one block, while the last one is gone), as
// the allocator may hand a closed cursor's memory to the next one.
class TOneAddressCursor : public TVLMLocalCursor {
 public:
  static void* operator new(std::size_t Size) {
    if (Size > sizeof(FBlock) || FInUse) throw std::bad_alloc();
    FInUse = true;
    return FBlock;
  }
  static void operator delete(void*) noexcept { FInUse = false; }

 private:
  alignas(std::max_align_t) static inline unsigned char FBlock[sizeof(TVLMLocalCursor) + 256];
  static inline bool FInUse = false;
};

class TOneAddressDataSet : public TVLMDataSet {
 public:
  TOneAddressDataSet() : TVLMDataSet(nullptr) { SetDatabaseName("MEMORY"); }
  ~TOneAddressDataSet() override { Close(); }
  std::string TableName;

 protected:
  std::unique_ptr<TVLMCursor> CreateHandle() override {
    return OpenMemoryCursor<TOneAddressCursor>(GetDBHandle(), TableName, "");
  }
};

// The integer and text reads keep what they work out from the cursor's definitions only while
// those stand: a table of the same field types at other offsets, opened by the next cursor at
// the closed one's address, and a projection of the open cursor (fields of the same types by
// number) each read their own values.
TEST_F(DataSetFieldData, ReadsFollowTheDefinitionsUnderTheDataSet) {
  auto first = Table("FIRST")
                   .Field("N1", aftInteger)
                   .Field("T", aftString, 4)
                   .Field("N2", aftInteger)
                   .Create();
  auto second = Table("SECOND")
                    .Field("N1", aftInteger)
                    .Field("T", aftString, 30)
                    .Field("N2", aftInteger)
                    .Create();
  TOneAddressDataSet dataSet;
  const auto fill = [&](const char* Name, int32_t N1, const char* T, int32_t N2) {
    dataSet.TableName = Name;
    dataSet.Open();
    dataSet.Append();
    dataSet.FieldByName("N1")->SetAsInteger(N1);
    dataSet.FieldByName("T")->SetAsString(T);
    dataSet.FieldByName("N2")->SetAsInteger(N2);
    dataSet.Post();
    dataSet.Close();
  };
  fill("SECOND", 10, "a text longer than the first", 20);
  fill("FIRST", 1, "ab", 2);
  // Each field as its dataset reads it in place and as the general read gives it.
  const auto seen = [](TDataSet& DataSet) {
    std::string text;
    for (int32_t i = 0; i < DataSet.Fields().Count(); ++i) {
      const TField& field = *DataSet.Fields()[i];
      std::string read;
      field.ReadAsString(read);
      text +=
          (field.DataType() == ftInteger ? std::to_string(field.AsInteger()) : field.AsString()) +
          "=" + read + "=" + field.Value().AsString() + " ";
    }
    return text;
  };
  for (int round = 0; round < 2; ++round) {
    dataSet.TableName = "FIRST";
    dataSet.Open();
    const TVLMCursor* cursor = dataSet.Handle();
    EXPECT_EQ(seen(dataSet), "1=1=1 ab=ab=ab 2=2=2 ");
    dataSet.Close();
    dataSet.TableName = "SECOND";
    dataSet.Open();
    EXPECT_EQ(dataSet.Handle(), cursor);
    EXPECT_EQ(seen(dataSet),
              "10=10=10 a text longer than the first=a text longer than the first=a text longer "
              "than the first 20=20=20 ");
    dataSet.Close();
  }

  // A projection of the open cursor shows other table fields at the same numbers.
  TVLMTable table(nullptr);
  table.SetDatabaseName("MEMORY");
  table.SetTableName("SECOND");
  table.Open();
  EXPECT_EQ(seen(table),
            "10=10=10 a text longer than the first=a text longer than the first=a text longer "
            "than the first 20=20=20 ");
  const TVLMCursor* cursor = table.Handle();
  table.ApplyProjection({"N2", "T", "N1"}, {"", "", ""});
  ASSERT_EQ(table.Handle(), cursor);
  EXPECT_EQ(seen(table),
            "20=20=20 a text longer than the first=a text longer than the first=a text longer "
            "than the first 10=10=10 ");
  table.ApplyProjection({"N2", "N1"}, {"", ""});
  EXPECT_EQ(seen(table), "20=20=20 10=10=10 ");
  table.Close();
}

}  // namespace dataset_field_data_test
