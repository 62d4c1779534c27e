// Index keys: the layout built from index columns, the order of null, descending and text
// parts, the compared part count, and key paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VLMBTree.h"
#include "engine/core/VLMTableDefs.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/Collation.h"
#include "platform/SysUtils.h"
#include "tests/engine/core/BTreeTestSupport.h"

namespace {

using namespace btree_test;
using containers_test::ExpectVLMError;

// A table of (a integer, b string of 10 characters) and an index on (a, b) with the given
// column options.
struct TTable {
  TVLMFieldDefs Fields;
  TVLMIndexDef Index;
  // Assign succeeds on the index column named "A", where an unknown name raises error 20043, so
  // the lookup of field a does not depend on case.
  TTable(const std::string& ascA = "ASC", const std::string& caseB = "CASE") {
    TVLMFieldDef* a = Fields.AddCreated();
    a->Name = "a";
    a->SetFieldDefDataType(bftSignedInt32, 0);
    TVLMFieldDef* b = Fields.AddCreated();
    b->Name = "b";
    // A char column of 10 gets 11 bytes of memory data, as asserted below, which leaves room for a
    // terminator.
    b->SetFieldDefDataType(bftChar, 10);
    Fields.RecalcFieldOffsets();
    Index.AssignByNames({"A", "b"}, {ascA, "ASC"}, {"CASE", caseB});
  }
  // A record buffer holding (a, b); a null when `aIsNull`.
  Bytes Record(int32_t a, const std::string& b, bool aIsNull = false) const {
    const TVLMFieldDef& fa = *Fields.GetDef(0);
    const TVLMFieldDef& fb = *Fields.GetDef(1);
    // The record ends where b ends, since b is the last field. It is filled with 0xEE so that any
    // byte the key copies by mistake stands out.
    Bytes record(static_cast<size_t>(fb.MemoryOffset + fb.MemoryDataSize), 0xEE);
    record[0] = 0;
    SetNullFlag(aIsNull, 0, record.data());
    std::memcpy(record.data() + fa.MemoryOffset, &a, 4);
    // Clears all of b before copying, so texts shorter than the column stay terminated.
    std::memset(record.data() + fb.MemoryOffset, 0, static_cast<size_t>(fb.MemoryDataSize));
    std::memcpy(record.data() + fb.MemoryOffset, b.data(), b.size());
    return record;
  }
};

TEST(BTreeKey, LayoutOfIntegerAndStringColumns) {
  TTable table;
  TVLMBTreeKeyRef keyRef;
  keyRef.Assign(table.Index, &table.Fields);
  ASSERT_EQ(table.Fields.GetDef(0)->MemoryDataSize, 4);
  ASSERT_EQ(table.Fields.GetDef(1)->MemoryDataSize, 11);
  // Each part is a null byte followed by its memory data: 1 + 4 for a and 1 + 11 for b, which puts
  // b at offset 5 with a size of 12.
  EXPECT_EQ(keyRef.KeySize, 5 + 12);
  EXPECT_EQ(keyRef.GetPartCount(), 2);
  EXPECT_EQ(keyRef.ComparedPartCount, 2);
  EXPECT_EQ(keyRef.ReferenceSize, 0);
  EXPECT_EQ(keyRef.Parts[0].KeyOffset, 0);
  EXPECT_EQ(keyRef.Parts[1].KeyOffset, 5);
  EXPECT_EQ(keyRef.Parts[1].Size, 12);
  EXPECT_EQ(keyRef.Parts[1].FieldNo, 1);
  EXPECT_EQ(keyRef.Parts[1].RecordOffset, table.Fields.GetDef(1)->MemoryOffset);

  // The key is the null byte and the memory data of each part; a null part keeps its data bytes.
  uint8_t* key = keyRef.AllocKeyBuffer();
  std::memset(key, 0x77, 17);
  keyRef.MakeKeyFromRecordBuffer(table.Record(0x01020304, "Kale").data(), key);
  // The integer is stored little-endian, as 4, 3, 2, 1, behind a null byte of 0; the text is
  // followed by zeros up to the part's end.
  const Bytes expected = {0, 4, 3, 2, 1, 0, 'K', 'a', 'l', 'e', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(key, key + 17), expected);
  std::memset(key, 0x77, 17);
  keyRef.MakeKeyFromRecordBuffer(table.Record(9, "Kale", true).data(), key);
  // A null part sets its flag to 1 and leaves its data bytes untouched, so the 0x77 stays in
  // place.
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[1], 0x77);
  TVLMBTreeKeyRef::FreeAndNilKeyBuffer(key);
  EXPECT_EQ(key, nullptr);
}

TEST(BTreeKey, AssignFailures) {
  TTable table;
  TVLMBTreeKeyRef keyRef;
  // A nil field list raises 20045 before any part is built.
  ExpectVLMError([&] { keyRef.Assign(table.Index, nullptr); }, 20045, "Pointer is nil");
  table.Index.AssignByNames({"a", "missing"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  ExpectVLMError([&] { keyRef.Assign(table.Index, &table.Fields); }, 20043,
                 "Cannot find index field 'missing'");
  // After the failed Assign calls the key reference still has no parts and a size of zero.
  EXPECT_EQ(keyRef.KeySize, 0);
  EXPECT_EQ(keyRef.GetPartCount(), 0);
}

// Keys as records (a, b, a null?) and their order under the index's column options.
TEST(BTreeKey, OrderOfNullDescendingAndTextParts) {
  struct TRow {
    const char* Name;
    std::string AscA, CaseB;
    int32_t A1;
    std::string B1;
    bool Null1;
    int32_t A2;
    std::string B2;
    bool Null2;
    // The sign of CompareKeys(k1, k2) for the two records; the reversed call must give its
    // negation.
    int Expected;
  };
  const TRow rows[] = {
      {"lower integer first", "ASC", "CASE", 1, "z", false, 2, "a", false, -1},
      {"negative below positive", "ASC", "CASE", -5, "", false, 3, "", false, -1},
      {"null before a value", "ASC", "CASE", 0, "a", true, -100, "a", false, -1},
      {"null after a value when descending", "DESC", "CASE", 0, "a", true, -100, "a", false, 1},
      {"descending reverses values", "DESC", "CASE", 1, "a", false, 2, "a", false, 1},
      {"both null equal, second part decides", "ASC", "CASE", 1, "a", true, 2, "b", true, -1},
      {"collation, not bytes: 'co-op' < 'coop'", "ASC", "CASE", 1, "co-op", false, 1, "coop", false,
       -1},
      {"collation: 'coop' < 'Coop'", "ASC", "CASE", 1, "coop", false, 1, "Coop", false, -1},
      {"collation: 'Coop' < 'cop'", "ASC", "CASE", 1, "Coop", false, 1, "cop", false, -1},
      {"collation: 'a' < '\xE1' < 'b'", "ASC", "CASE", 1, "\xE1", false, 1, "b", false, -1},
      {"'10' < '9' as text", "ASC", "CASE", 1, "10", false, 1, "9", false, -1},
      {"case ignored", "ASC", "NO_CASE", 1, "KALE", false, 1, "kale", false, 0},
      {"case kept", "ASC", "CASE", 1, "Kale", false, 1, "kale", false, 1},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TTable table(row.AscA, row.CaseB);
    TVLMBTreeKeyRef keyRef;
    keyRef.Assign(table.Index, &table.Fields);
    Bytes k1(17), k2(17);
    keyRef.MakeKeyFromRecordBuffer(table.Record(row.A1, row.B1, row.Null1).data(), k1.data());
    keyRef.MakeKeyFromRecordBuffer(table.Record(row.A2, row.B2, row.Null2).data(), k2.data());
    const int c = keyRef.CompareKeys(k1.data(), k2.data());
    EXPECT_EQ((c > 0) - (c < 0), row.Expected);
    const int r = keyRef.CompareKeys(k2.data(), k1.data());
    EXPECT_EQ((r > 0) - (r < 0), -row.Expected);
  }
}

// A text part orders its keys as the collation orders their texts, over every pair of a table
// of keys (null, empty, equal prefixes, case, accents, ignorable and non-ASCII bytes, the l·
// contraction, a first difference that does not decide), case kept and ignored, ascending and
// descending, in a part one byte longer than the longest text (every text terminated) and in a
// part as long as it (the longest texts fill it without a terminator).
TEST(BTreeKey, TextPartsOrderAsTheCollationOnEveryPairOfKeys) {
  const std::vector<std::optional<std::string>> texts = {
      std::nullopt, "", "a", "A", "ab", "aB", "Ab", "abc", "abcdefgh", "abcdefgi", "Abcdefgh",
      "abcdefg", "co-op", "coop", "Coop", "cop", "-", "'", " ", "\xA0", "\t", "10", "9",
      "\xB9", "1", "\xE1", "\xC1" "b", "b", "ss", "\xDF", "st", "\xE6", "ae", "a\x01" "b",
      "\x01", "\x7F" "a", "ll", "l\xB7l", "L\xB7L", "l\xB7", "l-", "lm", "\x80", "\xFF",
      "\x9C" "u", "zzzzzzzz", "Zzzzzzzz", "zzzzzzzZ"};
  size_t longest = 0;
  // A null text counts as zero bytes.
  for (const auto& t : texts) longest = std::max(longest, t ? t->size() : 0);
  int checked = 0;
  // A part of longest + 1 bytes leaves every text terminated; a part of exactly longest bytes lets
  // the longest texts fill it with no terminator.
  for (const int32_t dataSize : {static_cast<int32_t>(longest) + 1, static_cast<int32_t>(longest)}) {
    for (const TVLMBaseFieldType type : {bftVarchar, bftChar}) {
      for (const bool caseInsensitive : {false, true}) {
        for (const bool descending : {false, true}) {
          // Two sizes × two types × two case modes × two directions give the 16 combinations
          // counted below.
          TVLMBTreeKeyRef keyRef;
          SetParts(keyRef, {Part(0, type, dataSize, descending, caseInsensitive)});
          auto keyOf = [&](const std::optional<std::string>& text) {
            // The key is a null flag byte and dataSize zeroed data bytes, so any shorter text is
            // terminated by the zero fill.
            Bytes key(static_cast<size_t>(dataSize) + 1, 0);
            if (!text) key[0] = 1;
            else std::memcpy(key.data() + 1, text->data(), text->size());
            return key;
          };
          for (const auto& t1 : texts) {
            const Bytes k1 = keyOf(t1);
            for (const auto& t2 : texts) {
              SCOPED_TRACE(testing::Message()
                           << "\"" << (t1 ? *t1 : "(null)") << "\" vs \"" << (t2 ? *t2 : "(null)")
                           << "\", part of " << dataSize << ", type " << static_cast<int>(type) << ", ignore case "
                           << caseInsensitive << ", descending " << descending);
              int expected;
              // Null sorts below any text and two nulls are equal; the descending reversal is
              // applied afterwards.
              if (!t1 || !t2) expected = t1 ? 1 : (t2 ? -1 : 0);
              else expected = caseInsensitive ? AnsiCompareText(*t1, *t2) : AnsiCompareStr(*t1, *t2);
              if (descending) expected = -expected;
              const Bytes k2 = keyOf(t2);
              const int32_t c = keyRef.CompareKeys(k1.data(), k2.data());
              ASSERT_EQ((c > 0) - (c < 0), expected);
              const int32_t p = TVLMBTreeKeyRef::CompareText8Part(keyRef.Parts[0], k1.data(), k2.data());
              // CompareText8Part gives the undirected text order, so only CompareKeys applies the
              // descending flag.
              ASSERT_EQ((p > 0) - (p < 0), descending ? -expected : expected);
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 16 * static_cast<int>(texts.size() * texts.size()));
}

TEST(BTreeKey, ComparedPartCountLimitsTheComparison) {
  TTable table;
  TVLMBTreeKeyRef keyRef;
  keyRef.Assign(table.Index, &table.Fields);
  Bytes k1(17), k2(17);
  keyRef.MakeKeyFromRecordBuffer(table.Record(4, "Leek").data(), k1.data());
  keyRef.MakeKeyFromRecordBuffer(table.Record(4, "Kale").data(), k2.data());
  EXPECT_GT(keyRef.CompareKeys(k1.data(), k2.data()), 0);
  keyRef.ComparedPartCount = 1;
  // With one compared part only a is compared, and 4 equals 4; with zero parts nothing is
  // compared, and any two keys are equal.
  EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data()), 0);
  keyRef.ComparedPartCount = 0;
  EXPECT_EQ(keyRef.CompareKeys(k1.data(), k2.data()), 0);
}

// Text parts are read only within their size: a damaged key without a terminator compares
// over its bytes and no further.
TEST(BTreeKey, TextWithoutTerminatorIsBoundedByThePart) {
  TVLMBTreeKeyRef keyRef;
  SetParts(keyRef, {Part(0, bftChar, 4), Part(5, bftWideChar, 4)});
  // Part 0 fills all four bytes, 'a' to 'd', with no terminator; part 1 starts at byte 5 with its
  // null byte and holds two wide characters, 'x' and 'y'.
  const Bytes full = {0, 'a', 'b', 'c', 'd', 0, 'x', 0, 'y', 0};
  Bytes shorter = full;
  shorter[4] = 'c';
  // The byte 'd' against 'c' at the last byte of part 0 decides, so the comparison does not run on
  // into part 1.
  EXPECT_GT(keyRef.CompareKeys(full.data(), shorter.data()), 0);
  EXPECT_EQ(keyRef.CompareKeys(full.data(), full.data()), 0);
  Bytes wide = full;
  wide[8] = 'z';
  EXPECT_LT(keyRef.CompareKeys(full.data(), wide.data()), 0);
  // The keys first differ at byte 4, so comparing 0 or 3 leading bytes finds them equal and
  // comparing 5 does not.
  EXPECT_TRUE(TVLMBTreeKeyRef::CompareReferences(full.data(), shorter.data(), 0));
  EXPECT_TRUE(TVLMBTreeKeyRef::CompareReferences(full.data(), shorter.data(), 3));
  EXPECT_FALSE(TVLMBTreeKeyRef::CompareReferences(full.data(), shorter.data(), 5));
}

TEST(BTreeKeyPath, ItemsLevelsAndLimits) {
  TVLMKeyPath path;
  for (int32_t i = 0; i < kVLMKeyPathMaxItems; ++i) path.AddItem(100 + i, i, 50);
  EXPECT_EQ(path.ItemCount, 32);
  // A 33rd item raises ERangeError and leaves the count at 32; the first argument is the page that
  // PageExists looks for.
  EXPECT_THROW(path.AddItem(1, 0, 1), ERangeError);
  EXPECT_EQ(path.ItemCount, 32);
  EXPECT_TRUE(path.PageExists(131));
  EXPECT_FALSE(path.PageExists(132));
  path.DeleteLastItem();
  // DeleteLastItem drops page 131; DecLevel and IncLevel move the current level without changing
  // ItemCount, which stays at 31.
  path.DecLevel();
  EXPECT_EQ(path.GetCurrentPageNo(), 130);
  // Replaces the page at the current level, so page 7 is now found in the path.
  path.SetCurrentPageNo(7);
  EXPECT_TRUE(path.PageExists(7));
  path.IncLevel();
  EXPECT_EQ(path.ItemCount, 31);
  path.Clear();
  EXPECT_FALSE(path.PageExists(100));
  EXPECT_THROW(path.DeleteLastItem(), ERangeError);
}

TEST(BTreeKeyPath, CompareOrdersPositionsInOneTree) {
  TVLMKeyPath p, q;
  p.AddItem(0, 1, 4);
  p.AddItem(9, 2, 10);
  q.AddItem(0, 1, 4);
  q.AddItem(9, 5, 10);
  // The paths share their root item and differ in the item number at the second level, 2 against
  // 5, so p comes first.
  EXPECT_EQ(p.Compare(q), -1);
  EXPECT_EQ(q.Compare(p), 1);
  EXPECT_EQ(p.Compare(p), 0);
  TVLMKeyPath r;
  r.AddItem(0, 1, 4);
  // A path of a different depth raises 20051; a path of equal depth that passes through a
  // different page (8 against 9) raises 20052.
  ExpectVLMError([&] { p.Compare(r); }, 20051, "Invalid index key path");
  r.AddItem(8, 2, 10);
  ExpectVLMError([&] { p.Compare(r); }, 20052, "Invalid index key path");
}

TEST(BTreeKeyPath, ApproxRecNoInPercents) {
  TVLMKeyPath path;
  EXPECT_EQ(path.GetApproxRecNoInPercents(), 0.0);
  path.AddItem(0, 1, 4);
  path.AddItem(5, 2, 10);
  EXPECT_DOUBLE_EQ(path.GetApproxRecNoInPercents(), 0.3);  // (1 x 10 + 2) / 40
  TVLMKeyPath deep;
  // With eight levels of 65535 items, the product of the counts, about 2^128, exceeds 64 bits and
  // raises EIntOverflow.
  for (int32_t i = 0; i < 8; ++i) deep.AddItem(i, 65534, 65535);
  EXPECT_THROW(deep.GetApproxRecNoInPercents(), EIntOverflow);
}

}  // namespace
