// Engine values in and out of a cursor's record buffer: GetFieldValue / SetFieldValue over the
// in-test engine, with table and cursor field numbering, casts, strings, and BLOB values read
// through the engine's BLOB stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CursorTestSupport.h"
#include "engine/core/VLMBase.h"
#include "platform/SysUtils.h"

using cursor_test::CodeOf;
using cursor_test::FieldDecl;
using cursor_test::TFakeCursor;

namespace {

// Table fields: 0 id, 1 name, 2 note (CLOB), 3 photo (BLOB), 4 wide note (wide CLOB), 5 height,
// 6 title (wide), 7 sown (date), 8 done (logical), 9 code (bytes).
const std::vector<FieldDecl> kFields = {
    {"id", bftSignedInt32},       {"name", bftVarchar, 8},   {"note", bftClob},
    {"photo", bftBlob},           {"widenote", bftWideClob}, {"height", bftDouble},
    {"title", bftWideVarchar, 4}, {"sown", bftDate},         {"done", bftLogical},
    {"code", bftBytes, 3}};

// A cursor over one record and positioned on it.
struct OneRecord {
  explicit OneRecord(const std::vector<int32_t>& visible = {}) : Cursor(kFields, visible) {
    Cursor.AppendRecord();
  }
  std::vector<uint8_t>& Record() { return Cursor.Records.front(); }
  void Read() {
    Cursor.InternalFirst();
    ASSERT_EQ(Cursor.GetRecordBuffer(grmNext), grrOK);
  }
  TFakeCursor Cursor;
};

}  // namespace

// Values written with SetFieldValue read back with GetFieldValue in the field's type.
TEST(CursorFieldValues, ValuesRoundTripInTheFieldsType) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  const auto put = [&c](int32_t fieldNo, const std::function<void(TVLMVariant&)>& set) {
    TVLMVariant value;
    set(value);
    c.SetFieldValue(value, fieldNo, true, nullptr);
  };
  put(0, [](TVLMVariant& v) { v.SetDataAsSignedInt32(42); });
  put(1, [](TVLMVariant& v) { v.SetDataAsString("Tomato"); });
  put(5, [](TVLMVariant& v) { v.SetDataAsDouble(1.5); });
  put(6, [](TVLMVariant& v) { v.SetDataAsWideString(u"\u00e9t\u00e9"); });
  put(7, [](TVLMVariant& v) { v.SetDataAsVLMDate(738000); });
  put(8, [](TVLMVariant& v) { v.SetDataAsBoolean(true); });
  put(9, [](TVLMVariant& v) { v.SetData("\x01\x02\x03", 3, bftBytes, true); });

  TVLMVariant out;
  c.GetFieldValue(out, 0, true, true);
  EXPECT_EQ(out.DataType, bftSignedInt32);
  EXPECT_EQ(out.GetDataAsSignedInt32(), 42);
  c.GetFieldValue(out, 1, true, true);
  EXPECT_EQ(out.DataType, bftVarchar);
  EXPECT_EQ(out.GetDataAsString(), "Tomato");
  EXPECT_EQ(out.StrLen(), 6);  // the text's length, not the field's
  EXPECT_TRUE(out.CheckInvariants());
  c.GetFieldValue(out, 5, true, true);
  EXPECT_EQ(out.GetDataAsDouble(), 1.5);
  c.GetFieldValue(out, 6, true, true);
  EXPECT_EQ(out.GetDataAsWideString(), u"\u00e9t\u00e9");
  EXPECT_EQ(out.StrLen(), 3);
  EXPECT_TRUE(out.CheckInvariants());
  c.GetFieldValue(out, 7, true, true);
  EXPECT_EQ(out.GetDataAsVLMDate(), 738000);
  c.GetFieldValue(out, 8, true, true);
  EXPECT_TRUE(out.GetDataAsBoolean());
  c.GetFieldValue(out, 9, true, true);
  ASSERT_EQ(out.DataSize, 3);
  EXPECT_EQ(std::memcmp(out.Data, "\x01\x02\x03", 3), 0);
}

// With Flag clear the value borrows the record buffer; with Flag set it owns a copy.
TEST(CursorFieldValues, FlagChoosesBetweenBorrowingAndCopying) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  TVLMVariant height, name;
  height.SetDataAsDouble(2.5);
  c.SetFieldValue(height, 5, true, nullptr);
  name.SetDataAsString("Bean");
  c.SetFieldValue(name, 1, true, nullptr);

  TVLMVariant out;
  c.GetFieldValue(out, 5, false, true);
  EXPECT_TRUE(out.BorrowedData);
  EXPECT_EQ(out.Data, c.FCurrentRecordBuffer + c.FFieldDefs->GetDef(5)->MemoryOffset);
  c.GetFieldValue(out, 1, false, true);
  EXPECT_TRUE(out.BorrowedData);
  EXPECT_EQ(out.DataSize, 5);
  c.GetFieldValue(out, 5, true, true);
  EXPECT_FALSE(out.BorrowedData);
  EXPECT_NE(out.Data, c.FCurrentRecordBuffer + c.FFieldDefs->GetDef(5)->MemoryOffset);
  EXPECT_EQ(out.GetDataAsDouble(), 2.5);
}

// Cursor numbering reaches the table field that a cursor field shows, for the value and for the
// null flag; table numbering addresses the table's fields directly.
TEST(CursorFieldValues, CursorNumberingGoesThroughTheProjection) {
  OneRecord r({5, 0});  // the cursor shows height, then id
  TFakeCursor& c = r.Cursor;
  TVLMVariant value;
  value.SetDataAsDouble(3.25);
  c.SetFieldValue(value, 0, false, nullptr);
  EXPECT_FALSE(CheckNullFlag(5, c.FCurrentRecordBuffer));
  EXPECT_TRUE(CheckNullFlag(0, c.FCurrentRecordBuffer));
  TVLMVariant out;
  c.GetFieldValue(out, 5, true, true);
  EXPECT_EQ(out.GetDataAsDouble(), 3.25);
  c.GetFieldValue(out, 1, true, false);  // cursor field 1 = table field 0, null
  EXPECT_TRUE(out.GetIsNull());
  EXPECT_EQ(out.DataType, bftSignedInt32);

  EXPECT_EQ(CodeOf([&] { c.GetFieldValue(out, 2, true, false); }), 10737);
  EXPECT_EQ(CodeOf([&] { c.GetFieldValue(out, 10, true, true); }), 10317);
  EXPECT_EQ(CodeOf([&] { c.GetFieldValue(out, -1, true, true); }), 10317);
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(value, 2, false, nullptr); }), 10738);
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(value, 10, true, nullptr); }), 10318);
}

// SetFieldValue writes into the buffer it is given, or into the current record buffer; without
// either it is refused.
TEST(CursorFieldValues, SetFieldValueWritesTheBufferItIsGiven) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  uint8_t* other = c.AllocateRecordBuffer();
  c.InternalInitRecord(other, false);
  TVLMVariant value;
  value.SetDataAsSignedInt32(7);
  c.SetFieldValue(value, 0, true, other);
  EXPECT_FALSE(CheckNullFlag(0, other));
  EXPECT_TRUE(CheckNullFlag(0, c.FCurrentRecordBuffer));
  c.FreeRecordBuffer(other);

  TVLMVariant out;
  uint8_t* saved = c.FCurrentRecordBuffer;
  c.FCurrentRecordBuffer = nullptr;
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(value, 0, true, nullptr); }), 10318);
  EXPECT_EQ(CodeOf([&] { c.GetFieldValue(out, 0, true, false); }), 10737);
  c.FCurrentRecordBuffer = saved;
}

// A value of another type is cast into the field's type (the caller's value changes); a failed
// cast leaves the field as it was.
TEST(CursorFieldValues, ValuesAreCastToTheFieldsType) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  TVLMVariant value;
  value.SetDataAsSignedInt32(3);
  c.SetFieldValue(value, 5, true, nullptr);  // into the double field
  EXPECT_EQ(value.DataType, bftDouble);
  TVLMVariant out;
  c.GetFieldValue(out, 5, true, true);
  EXPECT_EQ(out.GetDataAsDouble(), 3.0);

  const std::vector<uint8_t> before(c.FCurrentRecordBuffer,
                                    c.FCurrentRecordBuffer + c.FRecordBufferSize);
  TVLMVariant text;
  text.SetDataAsString("not a number");
  const int32_t code = CodeOf([&] { c.SetFieldValue(text, 0, true, nullptr); });
  EXPECT_TRUE(code == 30051 || code == 30052) << code;
  EXPECT_EQ(
      std::vector<uint8_t>(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + c.FRecordBufferSize),
      before);
}

// Strings go in as the field holds them: cut with the terminator, and an empty text is null.
TEST(CursorFieldValues, StringsAreCutAndEmptyTextIsNull) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  TVLMVariant name, title;
  name.SetDataAsString("Cucumbers and more");
  c.SetFieldValue(name, 1, true, nullptr);
  title.SetDataAsWideString(u"abcdefg");
  c.SetFieldValue(title, 6, true, nullptr);
  TVLMVariant out;
  c.GetFieldValue(out, 1, true, true);
  EXPECT_EQ(out.GetDataAsString(), "Cucumber");
  c.GetFieldValue(out, 6, true, true);
  EXPECT_EQ(out.GetDataAsWideString(), u"abcd");
  // Bytes after the string field are untouched.
  EXPECT_TRUE(CheckNullFlag(7, c.FCurrentRecordBuffer));

  name.SetDataAsString("x");
  c.SetFieldValue(name, 1, true, nullptr);
  TVLMVariant empty(bftVarchar);
  empty.SetDataAsString("");
  ASSERT_TRUE(empty.GetIsNull());
  c.SetFieldValue(empty, 1, true, nullptr);
  EXPECT_TRUE(CheckNullFlag(1, c.FCurrentRecordBuffer));
}

// A null value may be stored into a BLOB field (only its null flag changes); any other value is
// refused before the null flag is touched, so a null BLOB stays null without a value block.
TEST(CursorFieldValues, BLOBFieldsTakeOnlyNullThroughSetFieldValue) {
  OneRecord r({3, 2});  // the cursor shows photo, then note
  TFakeCursor& c = r.Cursor;
  c.PutBlob(r.Record(), 2, "stored note");
  r.Read();
  const auto snapshot = [&] {
    return std::vector<uint8_t>(c.FCurrentRecordBuffer,
                                c.FCurrentRecordBuffer + c.FRecordBufferSize);
  };
  TVLMVariant text;
  text.SetDataAsString("new text");

  const std::vector<uint8_t> before = snapshot();
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(text, 3, true, nullptr); }), 11589);   // null photo
  EXPECT_EQ(CodeOf([&] { c.SetFieldValue(text, 1, false, nullptr); }), 11591);  // stored note
  EXPECT_EQ(snapshot(), before);
  try {
    c.SetFieldValue(text, 0, false, nullptr);
  } catch (const EVLMException& e) {
    EXPECT_NE(e.Message().find("FieldNo = 0, TableName = plants"), std::string::npos)
        << e.Message();
  }
  EXPECT_TRUE(CheckNullFlag(3, c.FCurrentRecordBuffer));

  TVLMVariant null(bftClob);
  c.SetFieldValue(null, 1, false, nullptr);
  std::vector<uint8_t> expected = before;
  SetNullFlag(true, 2, expected.data());
  EXPECT_EQ(snapshot(), expected);  // the reference bytes stay; only the flag changed
}

// GetFieldValue reads a BLOB field's stored value through the engine's BLOB stream, opened on
// the record buffer's value for reading and closed again.
TEST(CursorFieldValues, BLOBValuesAreReadFromTheRecord) {
  const struct {
    const char* Name;
    int32_t FieldNo;
    std::string Stored;
    std::vector<uint8_t> Data;  // the value's bytes, terminator included
  } rows[] = {
      {"CLOB", 2, "a note", {'a', ' ', 'n', 'o', 't', 'e', 0}},
      {"BLOB", 3, std::string("\x00\xff\x10", 3), {0x00, 0xff, 0x10, 0}},
      {"wide CLOB", 4, std::string("h\0i\0", 4), {'h', 0, 'i', 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    OneRecord r;
    TFakeCursor& c = r.Cursor;
    c.PutBlob(r.Record(), row.FieldNo, row.Stored);
    r.Read();
    TVLMVariant out;
    c.GetFieldValue(out, row.FieldNo, false, true);
    EXPECT_EQ(out.DataType, c.FFieldDefs->GetDef(row.FieldNo)->BaseFieldType);
    ASSERT_FALSE(out.GetIsNull());
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out.Data),
                                   static_cast<uint8_t*>(out.Data) + out.DataSize),
              row.Data);
    ASSERT_EQ(c.OpenCalls.size(), 1u);
    EXPECT_TRUE(c.OpenCalls[0].FromRecordBuffer);
    EXPECT_EQ(c.OpenCalls[0].FieldNo, row.FieldNo);
    EXPECT_EQ(c.OpenCalls[0].OpenMode, bomRead);
    EXPECT_EQ(c.CloseCalls, 1);
    EXPECT_TRUE(c.OpenStreams.empty());
  }
}

// A null BLOB field opens no stream; an empty stored value reads as null (an engine value holds
// no empty text); a value that cannot be read leaves the value null and the stream closed.
TEST(CursorFieldValues, EmptyNullAndUnreadableBLOBValues) {
  OneRecord r({2});
  TFakeCursor& c = r.Cursor;
  r.Read();
  TVLMVariant out;
  out.SetDataAsString("old");
  c.GetFieldValue(out, 0, true, false);
  EXPECT_TRUE(out.GetIsNull());
  EXPECT_EQ(out.DataType, bftClob);
  EXPECT_TRUE(c.OpenCalls.empty());

  OneRecord e;
  e.Cursor.PutBlob(e.Record(), 2, "");
  e.Read();
  out.SetDataAsString("old");
  e.Cursor.GetFieldValue(out, 2, true, true);
  EXPECT_TRUE(out.GetIsNull());
  EXPECT_EQ(out.DataType, bftClob);
  EXPECT_EQ(e.Cursor.CloseCalls, 1);

  OneRecord u;
  u.Cursor.PutBlob(u.Record(), 3, "cannot be read");
  u.Read();
  u.Cursor.UnreadableBlobs = true;
  EXPECT_THROW(u.Cursor.GetFieldValue(out, 3, true, true), EReadError);
  EXPECT_TRUE(out.GetIsNull());
  EXPECT_EQ(u.Cursor.CloseCalls, 1);
  EXPECT_TRUE(u.Cursor.OpenStreams.empty());
}

// Every record of the in-test table is read in turn with its own values.
TEST(CursorFieldValues, ScanReadsEachRecordsValues) {
  TFakeCursor c(kFields);
  const char* names[] = {"Leek", "Onion", "Garlic"};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t>& record = c.AppendRecord();
    SetFieldData(0, *c.FFieldDefs, &i, record.data());
    SetFieldData(1, *c.FFieldDefs, names[i], record.data());
    c.PutBlob(record, 2, std::string("note ") + names[i]);
  }
  c.InternalFirst();
  std::vector<std::string> seen;
  while (c.GetRecordBuffer(grmNext) == grrOK) {
    TVLMVariant id, name, note;
    c.GetFieldValue(id, 0, true, false);
    c.GetFieldValue(name, 1, true, false);
    c.GetFieldValue(note, 2, true, false);
    seen.push_back(std::to_string(id.GetDataAsSignedInt32()) + " " + name.GetDataAsString() +
                   " / " + note.GetDataAsString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0 Leek / note Leek", "1 Onion / note Onion",
                                            "2 Garlic / note Garlic"}));
  EXPECT_TRUE(c.FEOF);
  EXPECT_EQ(c.GetRecordCount(), 3);
}

// A value shorter than its field is zero-padded and a longer one cut: nothing is read past the
// value's own bytes nor written past the field.
TEST(CursorFieldValues, ByteValuesArePaddedOrCutToTheField) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  const TVLMFieldDef& code = *c.FFieldDefs->GetDef(9);  // bytes(3), the last field
  uint8_t* field = c.FCurrentRecordBuffer + code.MemoryOffset;
  const uint8_t after = field[code.MemoryDataSize];
  const struct {
    std::vector<uint8_t> Value;
    std::vector<uint8_t> Stored;
  } rows[] = {
      {{0x41, 0x42}, {0x41, 0x42, 0x00}},
      {{0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
      {{0x09, 0x08, 0x07, 0x06, 0x05}, {0x09, 0x08, 0x07}},
  };
  for (const auto& row : rows) {
    std::memset(field, 0xEE, 3);
    TVLMVariant value;
    value.SetData(row.Value.data(), static_cast<int32_t>(row.Value.size()), bftBytes, true);
    c.SetFieldValue(value, 9, true, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(field, field + 3), row.Stored);
    EXPECT_EQ(field[code.MemoryDataSize], after);
    EXPECT_FALSE(CheckNullFlag(9, c.FCurrentRecordBuffer));
  }
}

// A text field filled to its end without a terminator (a damaged record) reads as an owned
// value cut before a terminator of its own, never reaching into the next field.
TEST(CursorFieldValues, UnterminatedTextReadsAsAValidValue) {
  OneRecord r;
  TFakeCursor& c = r.Cursor;
  const TVLMFieldDef& name = *c.FFieldDefs->GetDef(1);  // varchar(8): 9 bytes
  std::memset(c.FCurrentRecordBuffer + name.MemoryOffset, 'Q', 9);
  SetNullFlag(false, 1, c.FCurrentRecordBuffer);
  TVLMVariant out;
  c.GetFieldValue(out, 1, false, true);
  EXPECT_FALSE(out.BorrowedData);
  EXPECT_EQ(out.GetDataAsString(), "QQQQQQQQ");
  EXPECT_TRUE(out.CheckInvariants());

  const TVLMFieldDef& title = *c.FFieldDefs->GetDef(6);  // wide varchar(4): 10 bytes
  std::memset(c.FCurrentRecordBuffer + title.MemoryOffset, 'W', 10);
  SetNullFlag(false, 6, c.FCurrentRecordBuffer);
  c.GetFieldValue(out, 6, false, true);
  EXPECT_EQ(out.GetDataAsWideString(), u"\u5757\u5757\u5757\u5757");
  EXPECT_TRUE(out.CheckInvariants());
}

// TableFieldIfNotNull from a shown definition answers as it does from the cursor field's number:
// the same table field, the same null answers, the same errors for a shown field that names no
// table field and for a nil buffer.
TEST(CursorFieldValues, TableFieldFromTheShownDefinitionAnswersAsFromTheNumber) {
  const std::vector<std::vector<int32_t>> projections = {{5, 0}, {1, 9, 0, 6}, {8, 7, 3}};
  for (const std::vector<int32_t>& visible : projections) {
    SCOPED_TRACE(testing::PrintToString(visible));
    OneRecord r(visible);
    TFakeCursor& c = r.Cursor;
    TVLMVariant id, name;
    id.SetDataAsSignedInt32(7);
    c.SetFieldValue(id, 0, true, nullptr);  // id and name set; every other field stays null
    name.SetDataAsString("Pea");
    c.SetFieldValue(name, 1, true, nullptr);
    const uint8_t* record = c.FCurrentRecordBuffer;
    for (int32_t no = 0; no < static_cast<int32_t>(visible.size()); ++no) {
      SCOPED_TRACE(no);
      const TVLMFieldDef& shown = *c.FVisibleFieldDefs->GetDef(no);
      const TVLMFieldDef* byNumber = c.TableFieldIfNotNull(no, record);
      EXPECT_EQ(c.TableFieldIfNotNull(shown, record), byNumber);
      const int32_t table = visible[static_cast<size_t>(no)];
      EXPECT_EQ(byNumber, table <= 1 ? c.FFieldDefs->GetDef(table) : nullptr);
      EXPECT_EQ(test_support::MessageOf([&] { (void)c.TableFieldIfNotNull(shown, nullptr); }),
                test_support::MessageOf([&] { (void)c.TableFieldIfNotNull(no, nullptr); }));
      EXPECT_NE(CodeOf([&] { (void)c.TableFieldIfNotNull(shown, nullptr); }), 0);
    }
    // A shown field whose table field number is outside the table's fields.
    TVLMFieldDef& first = *c.FVisibleFieldDefs->GetDef(0);
    const int32_t kept = first.TableFieldNo;
    for (const int32_t bad : {-1, 10, 1000}) {
      first.TableFieldNo = bad;
      const std::string expected = test_support::MessageOf([&] { (void)c.TableFieldIfNotNull(0, record); });
      EXPECT_EQ(CodeOf([&] { (void)c.TableFieldIfNotNull(first, record); }), 10005);
      EXPECT_EQ(test_support::MessageOf([&] { (void)c.TableFieldIfNotNull(first, record); }),
                expected);
    }
    first.TableFieldNo = kept;
  }
}
