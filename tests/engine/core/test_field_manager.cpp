// Default and auto-increment values of a new record buffer: stored by the field-data rules,
// never past a field's own bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/VLMFieldManager.h"
#include "engine/core/VLMSequences.h"
#include "engine/foundation/VLMStreams.h"
#include "tests/engine/core/TableDataTestSupport.h"

namespace {

using namespace tabledata_test;

// One table: a field under test between two guard fields, plus an auto-increment field.
struct DefaultsFixture {
  TVLMMemoryDatabaseData Db;
  TVLMMemoryTableData Table{&Db, 4};
  FakeSession Session;

  // Builds Before (int32), Field, After (int32) and, when Autoinc, an aftAutoIncSmallint.
  void Build(TVLMAdvancedFieldType type, int32_t size, const TVLMVariant* defaultValue,
             bool autoinc) {
    TVLMFieldDefs fields;
    AddField(fields, "Before", aftInteger);
    TVLMFieldDef* field = AddField(fields, "Field", type, size);
    if (defaultValue != nullptr) field->DefaultValue.Assign(*defaultValue, true);
    AddField(fields, "After", aftInteger);
    if (autoinc) {
      TVLMFieldDef* counter = AddField(fields, "Counter", aftAutoIncSmallint);
      counter->AutoincInitialValue = 0x1233;  // the next value is 0x1234: bytes 34 12
      counter->AutoincMaxValue = 0x7FFF;
      TVLMVariant counterDefault;
      counterDefault.SetDataAsSignedInt16(5);
      counter->DefaultValue.Assign(counterDefault, true);
    }
    TVLMConstraintDefs none;
    Table.TableName = "Defaults";
    Table.CreateSequenceManager();
    Table.CreateFieldManager(fields);
    Table.BuildSequences();
    Table.CreateConstraintManager(none);
  }
};

// The buffer filled with a marker byte, with a margin after it that must stay untouched.
std::vector<uint8_t> MarkedBuffer(TVLMTableData& table, size_t margin) {
  return std::vector<uint8_t>(static_cast<size_t>(table.GetRecordBufferSize()) + margin, 0xAB);
}

struct DefaultCase {
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size;
  std::string Text;               // the default, as a string value
  std::vector<uint8_t> Expected;  // the field's bytes afterwards
};

class FieldDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(FieldDefaults, StoreCutToTheFieldWithItsTerminator) {
  const DefaultCase& c = GetParam();
  DefaultsFixture f;
  TVLMVariant value;
  if (c.Type == aftBytes) {
    value.SetData(c.Text.data(), static_cast<int32_t>(c.Text.size()), bftBytes, true);
  } else {
    value.SetDataAsString(c.Text);
  }
  f.Build(c.Type, c.Size, &value, false);
  std::vector<uint8_t> buffer = MarkedBuffer(f.Table, 16);
  const size_t size = static_cast<size_t>(f.Table.GetRecordBufferSize());
  f.Table.ApplyDefaultValuesToRecordBuffer(&f.Session, buffer.data(), true);
  const TVLMFieldDef& field = *f.Table.FieldDefs()->GetDef(1);
  ASSERT_EQ(static_cast<size_t>(field.MemoryDataSize), c.Expected.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + field.MemoryOffset,
                                 buffer.begin() + field.MemoryOffset + field.MemoryDataSize),
            c.Expected);
  EXPECT_FALSE(CheckNullFlag(1, buffer.data()));
  // The neighbours and everything past the record stay as they were.
  const TVLMFieldDef& after = *f.Table.FieldDefs()->GetDef(2);
  for (int32_t i = 0; i < after.MemoryDataSize; ++i)
    EXPECT_EQ(buffer[static_cast<size_t>(after.MemoryOffset + i)], 0xAB);
  for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAB);
  const TVLMFieldDef& before = *f.Table.FieldDefs()->GetDef(0);
  for (int32_t i = 0; i < before.MemoryDataSize; ++i)
    EXPECT_EQ(buffer[static_cast<size_t>(before.MemoryOffset + i)], 0xAB);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldDefaults,
    ::testing::Values(
        DefaultCase{"ShortString", aftString, 5, "ab", {'a', 'b', 0, 0, 0, 0}},
        DefaultCase{"ExactString", aftString, 3, "abc", {'a', 'b', 'c', 0}},
        DefaultCase{"LongStringIsCut", aftString, 3, "abcdefghij", {'a', 'b', 'c', 0}},
        DefaultCase{"LongFixedChar", aftChar, 2, "xyzzy", {'x', 'y', 0}},
        DefaultCase{"LongWideString", aftWideString, 2, "abcd", {'a', 0, 'b', 0, 0, 0}},
        DefaultCase{"NumberFromText", aftInteger, 0, "258", {2, 1, 0, 0}},
        DefaultCase{"BytesLimitedToTheField", aftBytes, 2, "hello", {'h', 'e'}}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.Name); });

TEST(FieldManager, AutoincrementReplacesTheDefaultWithTheLowBytesOfTheSequence) {
  DefaultsFixture f;
  f.Build(aftInteger, 0, nullptr, true);
  std::vector<uint8_t> buffer = MarkedBuffer(f.Table, 8);
  f.Table.ApplyDefaultValuesToRecordBuffer(&f.Session, buffer.data(), true);
  const TVLMFieldDef& counter = *f.Table.FieldDefs()->GetDef(3);
  ASSERT_EQ(counter.MemoryDataSize, 2);
  EXPECT_EQ(buffer[static_cast<size_t>(counter.MemoryOffset)], 0x34);
  EXPECT_EQ(buffer[static_cast<size_t>(counter.MemoryOffset + 1)], 0x12);
  EXPECT_FALSE(CheckNullFlag(3, buffer.data()));
  EXPECT_EQ(f.Table.SequenceManager()->GetLastVal(&f.Session, counter.SequenceObjectId), 0x1234);
  EXPECT_EQ(buffer.back(), 0xAB);
}

TEST(FieldManager, WithoutAutoincTheDefaultStaysAndNoValueIsDrawn) {
  DefaultsFixture f;
  f.Build(aftInteger, 0, nullptr, true);
  std::vector<uint8_t> buffer = MarkedBuffer(f.Table, 0);
  f.Table.ApplyDefaultValuesToRecordBuffer(&f.Session, buffer.data(), false);
  const TVLMFieldDef& counter = *f.Table.FieldDefs()->GetDef(3);
  EXPECT_EQ(buffer[static_cast<size_t>(counter.MemoryOffset)], 5);
  EXPECT_EQ(buffer[static_cast<size_t>(counter.MemoryOffset + 1)], 0);
  EXPECT_EQ(
      CodeOf([&] { f.Table.SequenceManager()->GetLastVal(&f.Session, counter.SequenceObjectId); }),
      30012);
  EXPECT_EQ(f.Table.SequenceManager()->GetSequenceDef(counter.SequenceObjectId)->Value, 0x1233);
}

TEST(FieldManager, ATableWithoutDefaultsLeavesTheBufferUntouched) {
  DefaultsFixture f;
  f.Build(aftInteger, 0, nullptr, false);
  std::vector<uint8_t> buffer = MarkedBuffer(f.Table, 0);
  const std::vector<uint8_t> before = buffer;
  f.Table.ApplyDefaultValuesToRecordBuffer(&f.Session, buffer.data(), true);
  EXPECT_EQ(buffer, before);
}

TEST(FieldManager, ABLOBDefaultIsRefusedBeforeAnythingIsWritten) {
  DefaultsFixture f;
  TVLMVariant value;
  value.SetDataAsString("a default text");
  f.Build(aftMemo, 0, &value, true);
  std::vector<uint8_t> buffer = MarkedBuffer(f.Table, 0);
  const std::vector<uint8_t> before = buffer;
  EXPECT_EQ(
      CodeOf([&] { f.Table.ApplyDefaultValuesToRecordBuffer(&f.Session, buffer.data(), true); }),
      30041);
  EXPECT_EQ(buffer, before);
}

TEST(FieldManager, StreamsItsDefinitionsAtItsOwnFormatVersion) {
  DefaultsFixture f;
  TVLMVariant value;
  value.SetDataAsString("abc");
  f.Build(aftString, 10, &value, true);
  TVLMMemoryStream stream;
  f.Table.FieldManager()->SaveToStream(stream);
  stream.SetPosition(0);
  TVLMBaseFieldManager copy(nullptr, nullptr);
  copy.LoadFromStream(stream);
  ASSERT_EQ(copy.FieldDefs.GetCount(), 4);
  EXPECT_EQ(copy.FieldDefs.FormatVersion, 4.2);
  EXPECT_EQ(copy.FieldDefs.GetDef(2)->MemoryOffset, f.Table.FieldDefs()->GetDef(2)->MemoryOffset);
  EXPECT_EQ(copy.FieldDefs.GetDef(1)->DefaultValue.GetDataAsString(), "abc");
}

}  // namespace
