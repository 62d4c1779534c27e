// Field access in record buffers: GetFieldData / SetFieldData for every storage type, null
// flags, strings cut to their field with the terminator, empty strings stored as null, bad field
// numbers and unusable layouts, and a seeded model of a record changed field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CursorTestSupport.h"
#include "engine/core/VLMBase.h"
#include "tests/support/EngineErrors.h"

using cursor_test::CodeOf;
using cursor_test::FieldDecl;
using cursor_test::MakeFieldDefs;

namespace {

constexpr uint8_t kUntouched = 0xCC;

std::vector<uint8_t> Wide(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

std::vector<uint8_t> BufferFor(const TVLMFieldDefs& defs) {
  const TVLMFieldDef& last = *defs.GetDef(defs.GetCount() - 1);
  return std::vector<uint8_t>(static_cast<size_t>(last.MemoryOffset + last.MemoryDataSize),
                              uint8_t{0});
}

bool IsNarrow(TVLMBaseFieldType type) {
  return type == bftChar || type == bftVarchar;
}
bool IsWide(TVLMBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}

}  // namespace

// One field of every storage type in one record: each value goes into its own bytes only, and
// reads back as the type says (bytes, the text with its terminator, the text's address, or
// nothing for a BLOB reference).
TEST(FieldAccess, EveryStorageTypeWritesItsOwnBytesAndReadsBack) {
  std::vector<FieldDecl> decls;
  for (int type = bftChar; type <= bftVarBytes; ++type) {
    decls.push_back({"f" + std::to_string(type), static_cast<TVLMBaseFieldType>(type), 5});
  }
  auto defs = MakeFieldDefs(decls);
  std::vector<uint8_t> buffer = BufferFor(*defs);
  std::memset(buffer.data(), 0xFF, static_cast<size_t>(TVLMFieldDefs::GetNullFlagsSize(24)));
  std::vector<uint8_t> expected = buffer;

  const std::string narrowText = "abc";
  const std::u16string wideText = u"xy";
  for (int32_t i = 0; i < defs->GetCount(); ++i) {
    const TVLMFieldDef& field = *defs->GetDef(i);
    SCOPED_TRACE(BftToStr(field.BaseFieldType) + " (" + std::to_string(field.BaseFieldType) + ")");
    const auto offset = static_cast<size_t>(field.MemoryOffset);
    std::vector<uint8_t> stored;  // the bytes the field should now hold from its offset
    if (IsNarrow(field.BaseFieldType)) {
      SetFieldData(i, *defs, narrowText.c_str(), buffer.data());
      stored.assign(narrowText.begin(), narrowText.end());
      stored.push_back(0);
    } else if (IsWide(field.BaseFieldType)) {
      const void* address = wideText.c_str();
      SetFieldData(i, *defs, &address, buffer.data());
      stored = Wide(wideText);
      stored.insert(stored.end(), {0, 0});
    } else {
      for (int32_t k = 0; k < field.MemoryDataSize; ++k) stored.push_back(uint8_t(i * 16 + k + 1));
      SetFieldData(i, *defs, stored.data(), buffer.data());
    }
    std::copy(stored.begin(), stored.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
    SetNullFlag(false, i, expected.data());
    ASSERT_EQ(buffer, expected);

    std::vector<uint8_t> dest(static_cast<size_t>(field.MemoryDataSize) + 4, kUntouched);
    if (IsWide(field.BaseFieldType)) {
      const void* address = nullptr;
      ASSERT_TRUE(GetFieldData(i, *defs, &address, buffer.data()));
      EXPECT_EQ(address, buffer.data() + offset);
    } else if (IsBLOBFieldType(field.BaseFieldType)) {
      ASSERT_TRUE(GetFieldData(i, *defs, dest.data(), buffer.data()));
      EXPECT_EQ(dest, std::vector<uint8_t>(dest.size(), kUntouched));
    } else {
      ASSERT_TRUE(GetFieldData(i, *defs, dest.data(), buffer.data()));
      EXPECT_TRUE(std::equal(stored.begin(), stored.end(), dest.begin()));
      EXPECT_EQ(dest[stored.size()], kUntouched);
    }
    // Without a destination only the null flag is answered.
    EXPECT_TRUE(GetFieldData(i, *defs, nullptr, buffer.data()));
  }
}

// Strings: the terminator always fits inside the field, a long text is cut, an empty text is
// stored as null, and the neighbouring fields keep their bytes.
TEST(FieldAccess, StringsAreCutToTheirFieldWithTheTerminator) {
  const struct {
    const char* Name;
    TVLMBaseFieldType Type;
    int32_t Size;
    std::vector<uint8_t> Text;    // without terminator; wide texts as UTF-16LE bytes
    std::vector<uint8_t> Stored;  // text expected in the field, without terminator
    bool Null;
  } rows[] = {
      {"short", bftVarchar, 5, {'a', 'b', 'c'}, {'a', 'b', 'c'}, false},
      {"exact fit", bftVarchar, 5, {'a', 'b', 'c', 'd', 'e'}, {'a', 'b', 'c', 'd', 'e'}, false},
      {"cut", bftVarchar, 5, {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, {'a', 'b', 'c', 'd', 'e'}, false},
      {"char cut", bftChar, 1, {'x', 'y'}, {'x'}, false},
      {"empty", bftVarchar, 5, {}, {}, true},
      {"empty char", bftChar, 3, {}, {}, true},
      {"wide short", bftWideVarchar, 3, Wide(u"xy"), Wide(u"xy"), false},
      {"wide cut", bftWideVarchar, 3, Wide(u"wxyz"), Wide(u"wxy"), false},
      {"wide char cut", bftWideChar, 1, Wide(u"\u00e9t\u00e9"), Wide(u"\u00e9"), false},
      {"wide empty", bftWideVarchar, 3, {}, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    auto defs = MakeFieldDefs(
        {{"before", bftSignedInt32}, {"s", row.Type, row.Size}, {"after", bftSignedInt32}});
    std::vector<uint8_t> buffer = BufferFor(*defs);
    const int32_t before = 0x11223344, after = 0x55667788;
    SetFieldData(0, *defs, &before, buffer.data());
    SetFieldData(2, *defs, &after, buffer.data());
    // Fill the string field with a marker so that a missing terminator would show.
    const TVLMFieldDef& field = *defs->GetDef(1);
    std::memset(buffer.data() + field.MemoryOffset, 'Q', static_cast<size_t>(field.MemoryDataSize));
    SetNullFlag(false, 1, buffer.data());

    const bool wide = IsWide(row.Type);
    std::vector<uint8_t> source = row.Text;
    source.insert(source.end(), wide ? 2 : 1, 0);
    const void* address = source.data();
    SetFieldData(1, *defs, wide ? static_cast<const void*>(&address) : source.data(),
                 buffer.data());

    int32_t check = 0;
    ASSERT_TRUE(GetFieldData(0, *defs, &check, buffer.data()));
    EXPECT_EQ(check, before);
    ASSERT_TRUE(GetFieldData(2, *defs, &check, buffer.data()));
    EXPECT_EQ(check, after);
    EXPECT_EQ(CheckNullFlag(1, buffer.data()), row.Null);
    if (row.Null) continue;
    const uint8_t* data = buffer.data() + field.MemoryOffset;
    EXPECT_EQ(std::vector<uint8_t>(data, data + row.Stored.size()), row.Stored);
    EXPECT_EQ(data[row.Stored.size()], 0);
    if (wide) {
      EXPECT_EQ(data[row.Stored.size() + 1], 0);
    }
    if (!wide) {
      std::vector<uint8_t> dest(static_cast<size_t>(field.MemoryDataSize) + 2, kUntouched);
      ASSERT_TRUE(GetFieldData(1, *defs, dest.data(), buffer.data()));
      EXPECT_EQ(std::vector<uint8_t>(dest.begin(),
                                     dest.begin() + static_cast<ptrdiff_t>(row.Stored.size())),
                row.Stored);
      EXPECT_EQ(dest[row.Stored.size()], 0);
      EXPECT_EQ(dest[row.Stored.size() + 1], kUntouched);
    }
  }
}

// A field that was filled without a terminator (a damaged record) reads back cut to its field,
// terminated, never past it.
TEST(FieldAccess, UnterminatedTextReadsBackWithinItsField) {
  auto defs = MakeFieldDefs({{"s", bftVarchar, 3}, {"after", bftSignedInt32}});
  std::vector<uint8_t> buffer = BufferFor(*defs);
  std::memset(buffer.data() + defs->GetDef(0)->MemoryOffset, 'Q', 4);
  std::memset(buffer.data() + defs->GetDef(1)->MemoryOffset, 'R', 4);
  std::vector<uint8_t> dest(8, kUntouched);
  ASSERT_TRUE(GetFieldData(0, *defs, dest.data(), buffer.data()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.data())), "QQQ");
  EXPECT_EQ(dest[4], kUntouched);
}

// Null: storing nil sets only the field's own bit; a null field answers false and leaves the
// destination alone; storing a value clears only that bit again.
TEST(FieldAccess, NullFlagsBelongToOneFieldEach) {
  std::vector<FieldDecl> decls;
  for (int i = 0; i < 10; ++i) decls.push_back({"f" + std::to_string(i), bftSignedInt16});
  auto defs = MakeFieldDefs(decls);
  std::vector<uint8_t> buffer = BufferFor(*defs);  // two flag bytes, all clear
  SetFieldData(9, *defs, nullptr, buffer.data());
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x02);
  SetFieldData(0, *defs, nullptr, buffer.data());
  EXPECT_EQ(buffer[0], 0x01);

  int16_t dest = 0x7777;
  EXPECT_FALSE(GetFieldData(9, *defs, &dest, buffer.data()));
  EXPECT_FALSE(GetFieldData(9, *defs, nullptr, buffer.data()));
  EXPECT_EQ(dest, 0x7777);

  const int16_t value = -5;
  SetFieldData(9, *defs, &value, buffer.data());
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[0], 0x01);
  ASSERT_TRUE(GetFieldData(9, *defs, &dest, buffer.data()));
  EXPECT_EQ(dest, -5);
}

// A bad field number is refused before any null flag is read or written: number 8 of eight
// fields would otherwise read bit 0 of the first data byte (clear here) and answer "not null".
TEST(FieldAccess, BadFieldNumberIsRefusedBeforeTheNullFlag) {
  std::vector<FieldDecl> decls;
  for (int i = 0; i < 8; ++i) decls.push_back({"f" + std::to_string(i), bftUnsignedInt8});
  auto defs = MakeFieldDefs(decls);
  std::vector<uint8_t> buffer(16, 0);
  const std::vector<uint8_t> before = buffer;
  uint8_t dest = kUntouched;
  const uint8_t value = 1;
  for (int32_t fieldNo : {8, 9, 1000, -1}) {
    SCOPED_TRACE(fieldNo);
    EXPECT_EQ(CodeOf([&] { GetFieldData(fieldNo, *defs, &dest, buffer.data()); }), 10000);
    EXPECT_EQ(CodeOf([&] { GetFieldData(fieldNo, *defs, nullptr, buffer.data()); }), 10000);
    EXPECT_EQ(CodeOf([&] { SetFieldData(fieldNo, *defs, &value, buffer.data()); }), 10004);
    EXPECT_EQ(CodeOf([&] { SetFieldData(fieldNo, *defs, nullptr, buffer.data()); }), 10004);
  }
  EXPECT_EQ(dest, kUntouched);
  EXPECT_EQ(buffer, before);
  try {
    GetFieldData(8, *defs, &dest, buffer.data());
  } catch (const EVLMException& e) {
    EXPECT_NE(e.Message().find("Invalid field number - FieldNo = 8, FieldCount = 8"),
              std::string::npos)
        << e.Message();
  }
  TVLMFieldDefs empty;
  EXPECT_EQ(CodeOf([&] { GetFieldData(0, empty, &dest, buffer.data()); }), 10000);
}

// A nil buffer or a layout that was never computed is refused with the code of the field's kind.
TEST(FieldAccess, UnusableLayoutRaisesTheCodeOfTheFieldKind) {
  auto defs = MakeFieldDefs(
      {{"n", bftSignedInt32}, {"s", bftVarchar, 4}, {"w", bftWideVarchar, 4}, {"b", bftBlob}});
  uint8_t dest[16] = {};
  const int32_t number = 1;
  EXPECT_EQ(CodeOf([&] { GetFieldData(0, *defs, dest, nullptr); }), 10002);
  EXPECT_EQ(CodeOf([&] { GetFieldData(1, *defs, dest, nullptr); }), 10733);
  EXPECT_EQ(CodeOf([&] { GetFieldData(2, *defs, dest, nullptr); }), 10002);
  EXPECT_EQ(CodeOf([&] { SetFieldData(0, *defs, &number, nullptr); }), 10732);
  EXPECT_EQ(CodeOf([&] { SetFieldData(1, *defs, "ab", nullptr); }), 10734);
  EXPECT_EQ(CodeOf([&] { SetFieldData(3, *defs, nullptr, nullptr); }), 10732);

  // Offsets not computed: the field would lie over the null flags.
  TVLMFieldDefs raw;
  TVLMFieldDef* field = raw.AddCreated();
  field->SetFieldDefDataType(bftSignedInt32, 0);
  std::vector<uint8_t> buffer(8, 0);
  const std::vector<uint8_t> before = buffer;
  EXPECT_EQ(CodeOf([&] { SetFieldData(0, raw, &number, buffer.data()); }), 10732);
  EXPECT_EQ(CodeOf([&] { GetFieldData(0, raw, dest, buffer.data()); }), 10002);
  EXPECT_EQ(buffer, before);
}

// A damaged layout (a field over the null flags, a string with no room for its terminator) or a
// nil buffer: the inline read path (FieldIfNotNull, CheckedFieldIfNotNull) raises what
// GetFieldData raises, code and text; a layout just inside the limits reads.
TEST(FieldAccess, ReadPathsRefuseTheSameLayouts) {
  struct Case {
    TVLMBaseFieldType Type;
    int32_t Offset;    // MemoryOffset given to field 1 of two (one null-flag byte)
    int32_t DataSize;  // its MemoryDataSize
    bool NilBuffer;
    int32_t Code;  // 0: readable
  };
  const Case cases[] = {
      {bftSignedInt32, 0, 4, false, 10002}, {bftSignedInt32, 1, 4, false, 0},
      {bftSignedInt32, 1, 4, true, 10002},  {bftSignedInt32, 1, -1, false, 10002},
      {bftSignedInt32, 1, 0, false, 0},     {bftVarchar, 0, 4, false, 10733},
      {bftVarchar, 1, 0, false, 10733},     {bftVarchar, 1, 1, false, 0},
      {bftChar, 1, 0, false, 10733},        {bftChar, 1, 4, true, 10733},
      {bftWideVarchar, 1, 1, false, 10002}, {bftWideVarchar, 1, 2, false, 0},
      {bftWideChar, 1, 1, false, 10002},    {bftWideChar, 0, 8, false, 10002},
      {bftBlob, 0, 8, false, 10002},        {bftBlob, 1, 8, true, 10002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << static_cast<int>(c.Type) << " offset " << c.Offset << " size "
                 << c.DataSize << (c.NilBuffer ? " nil buffer" : ""));
    auto defs = MakeFieldDefs({{"n", bftSignedInt32}, {"f", c.Type, 4}});
    TVLMFieldDef& field = *defs->GetDef(1);
    field.MemoryOffset = c.Offset;
    field.MemoryDataSize = c.DataSize;
    std::vector<uint8_t> buffer(32, 0);
    const uint8_t* record = c.NilBuffer ? nullptr : buffer.data();
    const auto byGet = [&] { (void)GetFieldData(1, *defs, nullptr, record); };
    const auto byNumber = [&] { (void)FieldIfNotNull(1, *defs, record); };
    const auto byDef = [&] { (void)CheckedFieldIfNotNull(1, *defs, field, record); };
    const auto byCheckedGet = [&] { (void)GetCheckedFieldData(1, *defs, field, nullptr, record); };
    EXPECT_EQ(CodeOf(byGet), c.Code);
    EXPECT_EQ(CodeOf(byNumber), c.Code);
    EXPECT_EQ(CodeOf(byDef), c.Code);
    EXPECT_EQ(CodeOf(byCheckedGet), c.Code);
    if (c.Code != 0) {
      const std::string message = test_support::MessageOf(byGet);
      EXPECT_NE(message.find("FieldNo = 1, MemoryOffset = " + std::to_string(c.Offset) +
                             ", MemoryDataSize = " + std::to_string(c.DataSize)),
                std::string::npos)
          << message;
      EXPECT_EQ(test_support::MessageOf(byNumber), message);
      EXPECT_EQ(test_support::MessageOf(byDef), message);
      EXPECT_EQ(test_support::MessageOf(byCheckedGet), message);
      continue;
    }
    // Readable: the null flag decides; both reads copy the same bytes (a text without its
    // terminator among them).
    EXPECT_EQ(CheckedFieldIfNotNull(1, *defs, field, record), &field);
    for (size_t i = 1; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>('a' + i % 7);
    std::vector<uint8_t> byNumberBytes(40, 0xEE), byFieldBytes(40, 0xEE);
    EXPECT_TRUE(GetFieldData(1, *defs, byNumberBytes.data(), record));
    EXPECT_TRUE(GetCheckedFieldData(1, *defs, field, byFieldBytes.data(), record));
    EXPECT_EQ(byFieldBytes, byNumberBytes);
    SetNullFlag(true, 1, buffer.data());
    EXPECT_EQ(CheckedFieldIfNotNull(1, *defs, field, record), nullptr);
    EXPECT_EQ(FieldIfNotNull(1, *defs, record), nullptr);
    EXPECT_FALSE(GetCheckedFieldData(1, *defs, field, byFieldBytes.data(), record));
  }
}

// Random writes (values, nulls, texts of every length) to a record of mixed fields, checked
// against a plain model of every field after each step.
TEST(FieldAccess, RandomWritesMatchAModelOfTheRecord) {
  const uint32_t seed = cursor_test::ModelSeed(20261210);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto defs = MakeFieldDefs({{"i", bftSignedInt32},
                             {"s", bftVarchar, 6},
                             {"d", bftDouble},
                             {"w", bftWideVarchar, 4},
                             {"l", bftLogical},
                             {"y", bftBytes, 3},
                             {"b", bftBlob},
                             {"c", bftChar, 2},
                             {"t", bftDateTime}});
  std::vector<uint8_t> buffer = BufferFor(*defs);
  std::vector<std::optional<std::vector<uint8_t>>> model(static_cast<size_t>(defs->GetCount()));
  for (int32_t i = 0; i < defs->GetCount(); ++i) SetFieldData(i, *defs, nullptr, buffer.data());

  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t fieldNo =
        static_cast<int32_t>(random() % static_cast<uint32_t>(defs->GetCount()));
    const TVLMFieldDef& field = *defs->GetDef(fieldNo);
    auto& expected = model[static_cast<size_t>(fieldNo)];
    if (random() % 4 == 0) {
      SetFieldData(fieldNo, *defs, nullptr, buffer.data());
      expected.reset();
    } else if (IsNarrow(field.BaseFieldType) || IsWide(field.BaseFieldType)) {
      const bool wide = IsWide(field.BaseFieldType);
      const int length = static_cast<int>(random() % 9);
      std::vector<uint8_t> text;
      for (int k = 0; k < length; ++k) {
        text.push_back(static_cast<uint8_t>('a' + random() % 26));
        if (wide) text.push_back(static_cast<uint8_t>(random() % 3));  // some non-Latin units
      }
      std::vector<uint8_t> source = text;
      source.insert(source.end(), wide ? 2 : 1, 0);
      const void* address = source.data();
      SetFieldData(fieldNo, *defs, wide ? static_cast<const void*>(&address) : source.data(),
                   buffer.data());
      const auto room = static_cast<size_t>(field.MemoryDataSize - (wide ? 2 : 1));
      if (text.size() > room) text.resize(room);
      if (text.empty()) {
        expected.reset();
      } else {
        text.insert(text.end(), wide ? 2 : 1, 0);
        expected = text;
      }
    } else {
      std::vector<uint8_t> value(static_cast<size_t>(field.MemoryDataSize));
      for (uint8_t& byte : value) byte = static_cast<uint8_t>(random());
      SetFieldData(fieldNo, *defs, value.data(), buffer.data());
      expected = value;
    }

    for (int32_t i = 0; i < defs->GetCount(); ++i) {
      const TVLMFieldDef& f = *defs->GetDef(i);
      const auto& want = model[static_cast<size_t>(i)];
      std::vector<uint8_t> dest(static_cast<size_t>(f.MemoryDataSize), kUntouched);
      const void* address = nullptr;
      void* target = IsWide(f.BaseFieldType) ? static_cast<void*>(&address) : dest.data();
      ASSERT_EQ(GetFieldData(i, *defs, target, buffer.data()), want.has_value()) << f.Name.str();
      if (!want) continue;
      const uint8_t* got = dest.data();
      if (IsWide(f.BaseFieldType)) got = static_cast<const uint8_t*>(address);
      if (IsBLOBFieldType(f.BaseFieldType)) got = buffer.data() + f.MemoryOffset;
      ASSERT_EQ(std::vector<uint8_t>(got, got + want->size()), *want) << f.Name.str();
    }
  }
}
