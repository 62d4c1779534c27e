// Default and auto-increment values of a new record buffer: stored by the field-data rules,
// never past a field's own bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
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
  // Every byte starts as 0xAB, so any byte the code under test writes shows up as a change unless
  // it happens to write 0xAB; the margin catches writes past GetRecordBufferSize.
  return std::vector<uint8_t>(static_cast<size_t>(table.GetRecordBufferSize()) + margin, 0xAB);
}

struct DefaultCase {
  const char* Name;
  TVLMAdvancedFieldType Type;
  int32_t Size;
  // For aftBytes the characters are stored as raw bytes through SetData with bftBytes; every other
  // type receives them as a string value to convert.
  std::string Text;               // the default, as a string value
  std::vector<uint8_t> Expected;  // the field's bytes afterwards
};

class FieldDefaults : public ::testing::TestWithParam<DefaultCase> {};

// Each case checks three things: the field holds exactly the expected bytes, the field's null flag
// is cleared, and every byte of Before, After and the 16-byte margin still holds the marker.
TEST_P(FieldDefaults, StoreCutToTheFieldWithItsTerminator) {
  const DefaultCase& c = GetParam();
  DefaultsFixture f;
  TVLMVariant value;
  if (c.Type == aftBytes) {
    value.SetData(c.Text.data(), static_cast<int32_t>(c.Text.size()), bftBytes, true);
  } else {
    value.SetDataAsString(c.Text);
  }
  // Called without autoinc, so the table has three fields: Before is def 0, Field is def 1 and
  // After is def 2.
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

// Worked cases: "abcdefghij" in a size-3 string keeps "abc" and a zero. LongWideString keeps two
// 2-byte characters plus a 2-byte terminator, 6 bytes. "258" is 0x0102, stored as 02 01 00 00.
// Bytes get no terminator and are cut to 2.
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

// The counter's initial value is 0x1233, so the drawn value is 0x1234. Only its two low bytes fit
// the aftAutoIncSmallint field, stored as 34 12. The session's last value must match, and the
// final margin byte must keep its marker.
TEST(FieldManager, AutoincrementReplacesTheDefaultWithTheLowBytesOfTheSequence) {
  DefaultsFixture f;
  // With a null default and autoinc set, Counter is def 3, after Before, Field and After.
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

// Passing false leaves the counter's own default of 5 in place, stored as 05 00. No value is
// drawn, so GetLastVal fails with 30012 for this session, and the sequence keeps its initial
// 0x1233.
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

// With no defaults and no counter, the whole buffer must compare equal, null-flag area included.
// Fields without a default are therefore neither written nor flagged.
TEST(FieldManager, ATableWithoutDefaultsLeavesTheBufferUntouched) {
  DefaultsFixture f;
  f.Build(aftInteger, 0, nullptr, false);
  std::vector<uint8_t> buffer = MarkedBuffer(f.Table, 0);
  const std::vector<uint8_t> before = buffer;
  f.Table.ApplyDefaultValuesToRecordBuffer(&f.Session, buffer.data(), true);
  EXPECT_EQ(buffer, before);
}

// A string default on an aftMemo field makes the call fail with 30041. The buffer must compare
// equal afterwards, so not even the Counter field, which would otherwise be filled, gets a value
// first.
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

// The field manager fills only the fields its definitions name as taking a value (made with the
// offsets): for layouts of 1 to 20 fields with defaults in any places, and after defaults were
// added, changed and removed and the offsets made again, the buffer is what storing every
// field's default in turn gives, and nothing else changes.
TEST(FieldManager, DefaultsFollowTheDefinitionsWhereverTheyStand) {
  // The fixed seed makes all 60 layouts and their default changes the same on every run.
  std::mt19937 random(66);
  const TVLMAdvancedFieldType types[] = {aftInteger, aftString, aftSmallint, aftLargeint,
                                         aftChar, aftWord};
  // Strings get 1 to 9 copies of one letter, so lengths above 6 exercise cutting for the size-6
  // fields. Numbers stay below 30000, which fits aftSmallint and aftWord as well as the wider
  // types.
  auto setDefault = [&](TVLMFieldDef& Field) {
    if (Field.AdvancedFieldType == aftString || Field.AdvancedFieldType == aftChar)
      Field.DefaultValue.SetDataAsString(
          std::string(1 + random() % 9, static_cast<char>('a' + random() % 26)));
    else
      Field.DefaultValue.SetDataAsString(std::to_string(random() % 30000));
  };
  for (int32_t layout = 0; layout < 60; ++layout) {
    TVLMMemoryDatabaseData db;
    TVLMMemoryTableData table(&db, 4);
    FakeSession session;
    TVLMFieldDefs fields;
    const int32_t count = 1 + static_cast<int32_t>(random() % 20);
    for (int32_t i = 0; i < count; ++i) {
      const TVLMAdvancedFieldType type = types[random() % std::size(types)];
      TVLMFieldDef* field = AddField(fields, "F" + std::to_string(i), type,
                                     type == aftString || type == aftChar ? 6 : 0);
      // About one field in three starts with a default.
      if (random() % 3 == 0) setDefault(*field);
    }
    TVLMConstraintDefs none;
    table.TableName = "Layout";
    table.CreateSequenceManager();
    table.CreateFieldManager(fields);
    table.BuildSequences();
    table.CreateConstraintManager(none);
    // These are the field manager's own definitions; the rounds below change these, not the local
    // list passed to CreateFieldManager.
    TVLMFieldDefs& own = table.FieldManager()->FieldDefs;
    for (int32_t round = 0; round < 3; ++round) {
      if (round > 0) {
        // Some defaults added, changed or removed, then the layout made again.
        for (int32_t i = 0; i < count; ++i) {
          TVLMFieldDef& field = *own.GetDef(i);
          // 0 removes the default, 1 sets a new one, and 2 and 3 leave the field as it is.
          const uint32_t pick = random() % 4;
          if (pick == 0) field.DefaultValue.SetNull();
          if (pick == 1) setDefault(field);
        }
        own.RecalcFieldOffsets();
      }
      std::vector<uint8_t> buffer = MarkedBuffer(table, 8);
      std::vector<uint8_t> expected = buffer;
      // The expected buffer stores each non-null default in field order through
      // VLMStoreValueInRecordBuffer. Fields without a default, and the 8-byte margin, keep the
      // marker.
      for (int32_t i = 0; i < count; ++i)
        if (!own.GetDef(i)->DefaultValue.GetIsNull())
          VLMStoreValueInRecordBuffer(own, i, own.GetDef(i)->DefaultValue, expected.data());
      table.ApplyDefaultValuesToRecordBuffer(&session, buffer.data(), true);
      // The message names the layout and round, so a failing case can be traced within the
      // fixed-seed sequence.
      ASSERT_EQ(buffer, expected) << "layout " << layout << ", round " << round;
    }
  }
}

// Saving and then loading into a manager that has no table must give back the same four
// definitions (Counter included, since autoinc is on), their format version, the computed offsets
// and the default values.
TEST(FieldManager, StreamsItsDefinitionsAtItsOwnFormatVersion) {
  DefaultsFixture f;
  TVLMVariant value;
  value.SetDataAsString("abc");
  f.Build(aftString, 10, &value, true);
  TVLMMemoryStream stream;
  f.Table.FieldManager()->SaveToStream(stream);
  // Rewinding is needed because saving leaves the position at the end, where loading would find
  // nothing to read.
  stream.SetPosition(0);
  TVLMBaseFieldManager copy(nullptr, nullptr);
  copy.LoadFromStream(stream);
  ASSERT_EQ(copy.FieldDefs.GetCount(), 4);
  // 4.2 is the format version the loaded definitions must report, which the test compares exactly.
  EXPECT_EQ(copy.FieldDefs.FormatVersion, 4.2);
  EXPECT_EQ(copy.FieldDefs.GetDef(2)->MemoryOffset, f.Table.FieldDefs()->GetDef(2)->MemoryOffset);
  EXPECT_EQ(copy.FieldDefs.GetDef(1)->DefaultValue.GetDataAsString(), "abc");
}

}  // namespace
