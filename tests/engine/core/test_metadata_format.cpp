// The metadata stream against hand-written fixtures (fixtures/metadata/*.hex): byte for byte,
// back to equal definitions, every truncation point of reading and writing, and damaged counts,
// lengths and types.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MetadataTestSupport.h"
#include "engine/core/VLMBase.h"
#include "engine/foundation/VLMException.h"

using metadata_test::CodeOf;
using metadata_test::Contents;
using metadata_test::Fixture;
using metadata_test::InputStream;
using metadata_test::LimitedStream;
using metadata_test::LoadFixture;

namespace {

// ---- The definitions each fixture describes, built by hand ----

void BuildFieldsV2(TVLMFieldDefs& defs) {
  // Version 2.0 is below 2.099, the point at which BLOBItemsDependOnTypeAndFormatVersion shows a
  // string field starting to write BLOB items. So in this fixture only the memo field "notes"
  // writes its compression settings, and "name" writes none.
  defs.FormatVersion = 2.0;
  TVLMFieldDef* id = defs.AddCreated();
  id->Name = "id";
  id->ObjectId = 1;
  id->SetFieldDefDataType(aftAutoInc, 0);
  // An auto-increment field writes its sequence ID and further sequence items where other types
  // write a default value. BLOBItemsDependOnTypeAndFormatVersion counts 49 bytes for one such
  // field against 14 for an integer, so this ID is part of the fixture's bytes.
  id->SequenceObjectId = 9;
  TVLMFieldDef* name = defs.AddCreated();
  name->Name = "name";
  name->ObjectId = 2;
  name->SetFieldDefDataType(aftString, 20);
  TVLMFieldDef* notes = defs.AddCreated();
  notes->Name = "notes";
  notes->ObjectId = 3;
  notes->SetFieldDefDataType(aftMemo, 0);
  // A memo field writes BLOB items at every format version tried, so algorithm and level 6 appear
  // in the v2.0 fixture.
  notes->BLOBCompressionAlgorithm = acaZLIB;
  notes->BLOBCompressionLevel = 6;
  TVLMFieldDef* qty = defs.AddCreated();
  qty->Name = "qty";
  qty->ObjectId = 4;
  qty->SetFieldDefDataType(aftInteger, 0);
  // The integer field is the one that carries a non-null default value here, so the default-value
  // item is exercised with content and not only as null.
  qty->DefaultValue.SetDataAsSignedInt32(5);
}

void BuildFieldsV42(TVLMFieldDefs& defs) {
  // At 4.2 string fields also write BLOB items, so the PPM settings, level 9 and the block size
  // below reach the stream. The damaged-item test replaces "block size 524288" to get code 10194.
  defs.FormatVersion = 4.2;
  TVLMFieldDef* name = defs.AddCreated();
  name->Name = "name";
  name->ObjectId = 2;
  name->SetFieldDefDataType(aftString, 20);
  name->BLOBCompressionAlgorithm = acaPPM;
  name->BLOBCompressionLevel = 9;
  name->BLOBBlockSize = 524288;
  name->DefaultValue.SetDataAsString("ab");
  TVLMFieldDef* title = defs.AddCreated();
  title->Name = "title";
  title->ObjectId = 5;
  // The "size 5" item of this wide string is the one the damaged test overwrites. The loader
  // refuses a size whose (n + 1) * 2 would pass int32, with 10189.
  title->SetFieldDefDataType(aftWideString, 5);
}

// Three indexes, the second temporary. WithTemporary false builds what loading gives back.
void BuildIndexes(TVLMIndexDefs& defs, bool withTemporary = true) {
  // The primary index sets a root page number so that a non-zero page value is written and
  // compared after loading.
  TVLMIndexDef* pk = defs.AddCreated();
  pk->Name = "PK_plant";
  pk->ObjectId = 10;
  pk->Unique = true;
  pk->Primary = true;
  pk->RootPageNo = 5;
  pk->AssignByNames({"plant_id"}, {"ASC"}, {"CASE"});
  // A temporary index is not written. Its absence is why the load side builds with WithTemporary
  // false, and why a collection of temporaries alone writes the count 0.
  if (withTemporary) {
    TVLMIndexDef* temporary = defs.AddCreated();
    temporary->Name = "tmp";
    temporary->ObjectId = 99;
    temporary->Temporary = true;
    temporary->AssignByNames({"qty"}, {"ASC"}, {"CASE"});
  }
  TVLMIndexDef* byName = defs.AddCreated();
  byName->Name = "ix_name";
  byName->ObjectId = 11;
  // A two-column index with mixed order and case options; its second column count is the "column
  // count 2" item that the damaged test enlarges.
  byName->AssignByNames({"name", "id"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"});
}

void BuildNotNull(TVLMConstraintDefs& defs) {
  // A NOT NULL entry writes its pair names with one-byte counts that hold the name length plus
  // one. This is why a 254-character name fits and a 255-character name is refused when writing.
  TVLMConstraintDefNotNull* def = defs.AddNotNull();
  def->Name = "nn_qty";
  def->ObjectId = 20;
  def->Pair2 = {"plant", 3};
  def->FieldPair = {"qty", 4};
}

void BuildCheck(TVLMConstraintDefs& defs) {
  // CHECK uses both pairs plus the field pair, so all three name items are present for the
  // truncation and damage tests.
  TVLMConstraintDefCheck* def = defs.AddCheck();
  def->Name = "ck_qty";
  def->ObjectId = 21;
  def->Pair1 = {"x", 7};
  def->Pair2 = {"plant", 3};
  def->FieldPair = {"qty", 4};
  def->MinValue.SetDataAsSignedInt32(1);
  // MaxValue is cleared to a typed null while MinValue holds 1, so one bound of each kind goes
  // through the stream.
  def->MaxValue.Clear(bftSignedInt32);
}

void BuildUnique(TVLMConstraintDefs& defs) {
  // UNIQUE writes its counts as int32, limited to 1..256. The "pair 1 count" and "pair 2 count"
  // cases test those limits on this fixture.
  TVLMConstraintDefUnique* def = defs.AddUnique();
  def->Name = "uq_name";
  def->ObjectId = 22;
  def->Pair2 = {"plant", 3};
  def->IndexPair = {"ix_name", 11};
  def->Columns = {{"name", 2}};
}

void BuildPrimary(TVLMConstraintDefs& defs) {
  // Two columns, so the items of the second column ("column 2: count", "column 2: 4") exist for
  // the damage cases to replace.
  TVLMConstraintDefPrimary* def = defs.AddPK();
  def->Name = "PK_plant";
  def->ObjectId = 23;
  def->Pair2 = {"plant", 3};
  def->IndexPair = {"PK_plant", 10};
  def->Columns = {{"plant_id", 1}, {"kind", 6}};
}

void BuildForeignKey(TVLMConstraintDefs& defs) {
  // The foreign key and the action below name each other: this entry's Pair2 is fk_vp_Action with
  // ID 25, and the action's Pair2 is fk_vp with ID 24. HasForeignKeys and HasForeignKeyActions are
  // compared after loading.
  TVLMConstraintDefForeignKey* def = defs.AddFK();
  def->Name = "fk_vp";
  def->ObjectId = 24;
  def->Pair1 = {"plant", 3};
  def->Pair2 = {"fk_vp_Action", 25};
  def->OnDeleteAction = cfkaCascade;
  def->OnUpdateAction = cfkaNoAction;
  def->MatchType = cfkmtFull;
  def->Columns = {{"plant_id", 31}};
}

void BuildForeignKeyAction(TVLMConstraintDefs& defs) {
  TVLMConstraintDefForeignKeyAction* def = defs.AddFKAction();
  def->Name = "fk_vp_Action";
  def->ObjectId = 25;
  // The referenced table's ID is -1 here, so a negative ID passes through the stream and back.
  def->Pair1 = {"variety", -1};
  def->Pair2 = {"fk_vp", 24};
  def->OnDeleteAction = cfkaSetNull;
  def->OnUpdateAction = cfkaDefault;
  def->MatchType = cfkmtPartial;
  def->Columns = {{"plant_id", 31}, {"kind", 32}};
}

// Fills every sequence item and returns the definition. Several tests build sequence lists with
// it, one of them with int64 extremes and an empty name.
TVLMSequenceDef* AddSequence(TVLMSequenceDefs& defs, const char* name, int32_t id,
                             TVLMBaseFieldType type, int64_t min, int64_t max, int64_t value,
                             int64_t increment, bool cycled) {
  TVLMSequenceDef* s = defs.AddCreated();
  s->Name = name;
  s->ObjectId = id;
  s->ValueType = type;
  s->MinValue = min;
  s->MaxValue = max;
  s->Value = value;
  s->Increment = increment;
  s->Cycled = cycled;
  return s;
}

// Three auto-increment fields, the first and the third sharing "seq_a"; an unlinked sequence
// and a plain field that happens to carry a sequence ID are not written.
void BuildSequenceTable(TVLMFieldDefs& fields, TVLMSequenceDefs& sequences) {
  // Fields a and c both link ID 9 (seq_a), b links 12 (seq_b). The plain integer field points at
  // 13 (seq_c), but only auto-increment fields count. The stream therefore holds two sequences,
  // seq_a and then seq_b, as the load check expects.
  const struct {
    const char* Name;
    TVLMAdvancedFieldType Type;
    int32_t SequenceId;
  } rows[] = {{"a", aftAutoIncInteger, 9},
              {"plain", aftInteger, 13},
              {"b", aftAutoIncByte, 12},
              {"c", aftAutoInc, 9}};
  for (const auto& row : rows) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = row.Name;
    field->SetFieldDefDataType(row.Type, 0);
    field->SequenceObjectId = row.SequenceId;
  }
  // Sequences are added in the order b, c, a, unlike the field order. The written order seq_a,
  // seq_b thus shows that the fields, not the sequence list, decide what is written and in which
  // order.
  AddSequence(sequences, "seq_b", 12, bftUnsignedInt8, 1, 255, 7, 2, true);
  AddSequence(sequences, "seq_c", 13, bftSignedInt32, 0, 10, 0, 1, true);
  AddSequence(sequences, "seq_a", 9, bftSignedInt32, 0, 2147483647, 41, 1, false);
}

// ---- One case per fixture ----

struct StreamCase {
  // File name under fixtures/metadata; the other tests find a case by comparing this string.
  const char* Fixture;
  // Saves the hand-built definitions.
  std::function<void(TStream&)> Save;
  // Loads into fresh definitions; when Check is set, compares them with the hand-built ones.
  std::function<void(TStream&, bool Check)> Load;
};

// The ASSERT_EQ on the counts returns only from this helper when they differ, so compareOne never
// runs with an index past the shorter collection.
template <class Defs>
void ExpectSameDefs(const Defs& a, const Defs& b, const std::function<void(int32_t)>& compareOne) {
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int32_t i = 0; i < a.GetCount(); ++i) compareOne(i);
}

// Builds a save/load pair for one field fixture. The loader copies the builder's FormatVersion
// before reading, because which items a field holds depends on it. With Check false the load runs
// only to raise its error code.
StreamCase FieldCase(const char* fixture, void (*build)(TVLMFieldDefs&)) {
  return {fixture,
          [build](TStream& s) {
            TVLMFieldDefs defs;
            build(defs);
            defs.SaveToStream(s);
          },
          [build](TStream& s, bool check) {
            TVLMFieldDefs expected, loaded;
            build(expected);
            loaded.FormatVersion = expected.FormatVersion;
            loaded.LoadFromStream(s);
            if (!check) return;
            // LoadedCount is the count read from the stream. GetCount is what the collection
            // holds, and for fields the two must agree.
            EXPECT_EQ(loaded.LoadedCount(), expected.GetCount());
            ExpectSameDefs(loaded, expected, [&](int32_t i) {
              metadata_test::ExpectSameField(*loaded.GetDef(i), *expected.GetDef(i));
            });
          }};
}

// Same pattern for a constraint collection. The foreign-key flags are compared as well, because
// loading sets them from the entries read.
StreamCase ConstraintCase(const char* fixture, void (*build)(TVLMConstraintDefs&)) {
  return {fixture,
          [build](TStream& s) {
            TVLMConstraintDefs defs;
            build(defs);
            defs.SaveToStream(s);
          },
          [build](TStream& s, bool check) {
            TVLMConstraintDefs expected, loaded;
            build(expected);
            loaded.LoadFromStream(s);
            if (!check) return;
            EXPECT_EQ(loaded.HasForeignKeys(), expected.HasForeignKeys());
            EXPECT_EQ(loaded.HasForeignKeyActions(), expected.HasForeignKeyActions());
            ExpectSameDefs(loaded, expected, [&](int32_t i) {
              metadata_test::ExpectSameConstraint(*loaded.GetDef(i), *expected.GetDef(i));
            });
          }};
}

// One StreamCase per fixture file. All the fixture tests below iterate this list, so a new fixture
// needs an entry here.
std::vector<StreamCase> AllCases() {
  return {
      FieldCase("fields_v2_0.hex", BuildFieldsV2),
      FieldCase("fields_v4_2.hex", BuildFieldsV42),
      {"indexes.hex",
       [](TStream& s) {
         TVLMIndexDefs defs;
         BuildIndexes(defs);
         defs.SaveToStream(s);
       },
       [](TStream& s, bool check) {
         TVLMIndexDefs expected, loaded;
         // The expected side is built without the temporary index, because the stream never holds
         // it.
         BuildIndexes(expected, false);
         loaded.LoadFromStream(s);
         if (!check) return;
         ExpectSameDefs(loaded, expected, [&](int32_t i) {
           metadata_test::ExpectSameIndex(*loaded.GetDef(i), *expected.GetDef(i));
         });
       }},
      ConstraintCase("constraint_notnull.hex", BuildNotNull),
      ConstraintCase("constraint_check.hex", BuildCheck),
      ConstraintCase("constraint_unique.hex", BuildUnique),
      ConstraintCase("constraint_pk.hex", BuildPrimary),
      ConstraintCase("constraint_fk.hex", BuildForeignKey),
      ConstraintCase("constraint_fkaction.hex", BuildForeignKeyAction),
      {"sequences.hex",
       [](TStream& s) {
         TVLMFieldDefs fields;
         TVLMSequenceDefs sequences;
         BuildSequenceTable(fields, sequences);
         // Writes only the sequences linked from auto-increment fields, each once, which is why
         // this case needs the fields as well.
         SaveSequencesToStream(fields, sequences, s);
       },
       [](TStream& s, bool check) {
         TVLMFieldDefs fields;
         TVLMSequenceDefs all, loaded;
         BuildSequenceTable(fields, all);
         // Loading needs no fields: the sequences come back from the stream alone.
         LoadSequencesFromStream(loaded, s);
         if (!check) return;
         // seq_c stays out because only a plain field links it, and seq_a comes first because
         // field a uses it before b uses seq_b.
         ASSERT_EQ(loaded.GetCount(), 2);
         metadata_test::ExpectSameSequence(*loaded.GetDef(0), *all.GetSequenceDefByName("seq_a"));
         metadata_test::ExpectSameSequence(*loaded.GetDef(1), *all.GetSequenceDefByName("seq_b"));
       }},
  };
}

// The item of a fixture in which byte Offset lies.
const metadata_test::FixtureItem& ItemAt(const Fixture& fixture, size_t offset) {
  // Adds item sizes until the offset falls inside one. For items of 4 and 2 bytes, offset 4 fails
  // 4 < 0 + 4, then passes 4 < 4 + 2, giving the second item.
  size_t start = 0;
  for (const auto& item : fixture.Items) {
    if (offset < start + item.Bytes.size()) return item;
    start += item.Bytes.size();
  }
  // An offset past every item is a test failure. The last item is still returned so that the
  // caller gets a valid reference.
  ADD_FAILURE() << "offset " << offset << " past " << fixture.Name;
  return fixture.Items.back();
}

}  // namespace

TEST(MetadataStream, OurBytesMatchEachHandWrittenFixture) {
  for (const StreamCase& c : AllCases()) {
    SCOPED_TRACE(c.Fixture);
    const Fixture fixture = LoadFixture(c.Fixture);
    ASSERT_FALSE(fixture.Items.empty());
    TVLMMemoryStream out;
    c.Save(out);
    // The written bytes must equal the concatenated fixture items exactly, in content and length.
    EXPECT_EQ(Contents(out), fixture.Bytes());
  }
}

TEST(MetadataStream, EachFixtureLoadsBackToEqualDefinitions) {
  for (const StreamCase& c : AllCases()) {
    SCOPED_TRACE(c.Fixture);
    const std::vector<uint8_t> bytes = LoadFixture(c.Fixture).Bytes();
    InputStream in(bytes);
    c.Load(in, true);
    // The loader must consume the whole fixture, no more and no less, so no trailing or skipped
    // bytes go unnoticed.
    EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(bytes.size()));
  }
}

TEST(MetadataStream, ReadingStopsWithTheCodeOfTheItemWhereTheStreamEnds) {
  for (const StreamCase& c : AllCases()) {
    const Fixture fixture = LoadFixture(c.Fixture);
    const std::vector<uint8_t> bytes = fixture.Bytes();
    // A stream cut at byte cut ends inside the item that holds that byte. Reading must fail with
    // that item's ReadCode.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      const auto& item = ItemAt(fixture, cut);
      SCOPED_TRACE(std::string(c.Fixture) + " cut at " + std::to_string(cut) + " in " +
                   item.Description);
      // The iterator offset is cast to a signed type so that the begin() + cut arithmetic uses the
      // iterator's difference type.
      InputStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
      EXPECT_EQ(CodeOf([&] { c.Load(in, false); }), item.ReadCode);
    }
  }
}

TEST(MetadataStream, WritingStopsWithTheCodeOfTheItemThatDoesNotFit) {
  for (const StreamCase& c : AllCases()) {
    const Fixture fixture = LoadFixture(c.Fixture);
    const size_t size = fixture.Bytes().size();
    for (size_t limit = 0; limit < size; ++limit) {
      const auto& item = ItemAt(fixture, limit);
      SCOPED_TRACE(std::string(c.Fixture) + " limit " + std::to_string(limit) + " in " +
                   item.Description);
      // A stream that accepts only limit bytes. The item whose byte lies at limit is the first
      // that cannot be completed, and writing must fail with its WriteCode.
      LimitedStream out(static_cast<int64_t>(limit));
      EXPECT_EQ(CodeOf([&] { c.Save(out); }), item.WriteCode);
    }
  }
}

TEST(MetadataStream, DamagedCountsLengthsAndTypesRaiseTheirItemsCode) {
  using B = std::vector<uint8_t>;
  const struct {
    const char* Fixture;
    const char* Item;  // description prefix of the item replaced
    B Bytes;
    int32_t Code;
  } cases[] = {
      // Collection and entry counts must not be negative.
      {"fields_v2_0.hex", "field count", {0xFF, 0xFF, 0xFF, 0xFF}, 10159},
      {"indexes.hex", "column count 1", {0xFE, 0xFF, 0xFF, 0xFF}, 10352},
      {"constraint_unique.hex", "column count", {0x00, 0x00, 0x00, 0x80}, 30309},
      {"constraint_fk.hex", "column count", {0xFF, 0xFF, 0xFF, 0xFF}, 11404},
      {"sequences.hex", "sequence count", {0xFF, 0xFF, 0xFF, 0xFF}, 10218},
      // A count past the end of the stream fails at the first missing item.
      {"indexes.hex", "index count", {0xFF, 0xFF, 0xFF, 0x7F}, 10166},
      {"indexes.hex", "column count 2", {0xFF, 0xFF, 0xFF, 0x7F}, 10358},
      {"constraint_fkaction.hex", "column count", {0x00, 0x00, 0x00, 0x40}, 11405},
      {"sequences.hex", "sequence count", {0x00, 0x00, 0x00, 0x01}, 10166},
      // NOT NULL / CHECK count bytes: 0, or a short string whose length byte disagrees.
      {"constraint_notnull.hex", "pair 1 count", {0x00}, 10252},
      {"constraint_notnull.hex", "pair 2 name", {0x04, 'p', 'l', 'a', 'n', 't'}, 10255},
      {"constraint_notnull.hex", "pair 2 name", {0xFF, 'p', 'l', 'a', 'n', 't'}, 10255},
      {"constraint_check.hex", "field pair count", {0x00}, 10237},
      {"constraint_check.hex", "pair 1 name", {0x00, 'x'}, 10234},
      // UNIQUE / PRIMARY int32 counts: 1..256 and agreeing with the length byte.
      {"constraint_unique.hex", "pair 1 count", {0x00, 0x00, 0x00, 0x00}, 30305},
      {"constraint_unique.hex", "pair 1 count", {0x01, 0x01, 0x00, 0x00}, 30305},
      {"constraint_unique.hex", "pair 1 count", {0xFF, 0xFF, 0xFF, 0x7F}, 30305},
      {"constraint_unique.hex", "pair 1 count", {0xFF, 0xFF, 0xFF, 0xFF}, 30305},
      {"constraint_unique.hex", "pair 2 count", {0x02, 0x00, 0x00, 0x00}, 30308},
      {"constraint_pk.hex", "index pair count", {0x00, 0x00, 0x00, 0x10}, 30321},
      {"constraint_pk.hex", "column 2: count", {0x00, 0x00, 0x00, 0x00}, 30311},
      {"constraint_pk.hex", "column 2: 4", {0x05, 'k', 'i', 'n', 'd'}, 30312},
      // Foreign-key name lengths: 0..255.
      {"constraint_fk.hex", "pair 1 name length", {0x00, 0x01, 0x00, 0x00}, 11398},
      {"constraint_fk.hex", "pair 1 name length", {0xFF, 0xFF, 0xFF, 0xFF}, 11398},
      {"constraint_fk.hex", "pair 2 name length", {0xFF, 0xFF, 0xFF, 0x7F}, 11439},
      {"constraint_fkaction.hex", "column 2: name length", {0xE8, 0x03, 0x00, 0x00}, 11406},
      // Constraint types above 5.
      {"constraint_notnull.hex", "ctNotNull", {0x06}, 30316},
      {"constraint_fk.hex", "ctFK", {0xFF}, 30316},
      // Field types and sizes.
      {"fields_v2_0.hex", "bftVarchar", {0x00}, 10187},
      {"fields_v2_0.hex", "bftVarchar", {0x19}, 10187},
      {"fields_v2_0.hex", "bftVarchar", {0xC8}, 10187},
      {"fields_v2_0.hex", "aftString", {0x00}, 10188},
      {"fields_v2_0.hex", "aftString", {0x24}, 10188},
      {"fields_v2_0.hex", "size 20", {0xFF, 0xFF, 0xFF, 0xFF}, 10189},
      {"fields_v4_2.hex", "size 5", {0xFF, 0xFF, 0xFF, 0x7F}, 10189},  // (n + 1) * 2 > int32
      {"fields_v4_2.hex", "block size 524288", {0x00, 0x00, 0x00, 0x80}, 10194},
      {"sequences.hex", "bftUnsignedInt8", {0x1A}, 10212},
      // Index column names are never empty.
      {"indexes.hex", "column 1: name length 4", {0x00}, 10358},
  };
  // Each case replaces one item, found by its description prefix, with the given bytes, then loads
  // the fixture's case with Check false and compares only the error code.
  std::vector<StreamCase> all = AllCases();
  for (const auto& c : cases) {
    const Fixture fixture = LoadFixture(c.Fixture);
    const size_t item = fixture.Find(c.Item);
    SCOPED_TRACE(std::string(c.Fixture) + ": " + fixture.Items[item].Description);
    const StreamCase* streamCase = nullptr;
    // Linear search for the StreamCase with the same fixture name; a case naming no known fixture
    // stops the test at the ASSERT below.
    for (const StreamCase& s : all) {
      if (std::string(s.Fixture) == c.Fixture) streamCase = &s;
    }
    ASSERT_NE(streamCase, nullptr);
    // BytesWith gives the fixture's bytes with only the found item swapped for the case's bytes,
    // so the damage stays local to that one item.
    InputStream in(fixture.BytesWith(item, c.Bytes));
    EXPECT_EQ(CodeOf([&] { streamCase->Load(in, false); }), c.Code);
  }
}

TEST(MetadataStream, AnUnknownConstraintTypeKeepsTheEntriesReadBefore) {
  const Fixture fixture = LoadFixture("constraint_fk.hex");
  // Item 0, the collection count, is replaced to claim two entries while the fixture holds one.
  // The appended byte 6 then becomes the type of the second entry, which is above 5 and is
  // refused.
  std::vector<uint8_t> bytes = fixture.BytesWith(0, {0x02, 0x00, 0x00, 0x00});
  bytes.push_back(0x06);
  InputStream in(bytes);
  TVLMConstraintDefs defs;
  try {
    defs.LoadFromStream(in);
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30316);
    EXPECT_NE(e.Message().find("Unknown Constraint Type: '6'"), std::string::npos) << e.Message();
  }
  // The count read is kept as LoadedCount, and the fully read entry before the failure stays in
  // the collection with its foreign-key flag.
  EXPECT_EQ(defs.LoadedCount(), 2);
  ASSERT_EQ(defs.GetCount(), 1);
  EXPECT_EQ(defs.GetDef(0)->Name.str(), "fk_vp");
  EXPECT_TRUE(defs.HasForeignKeys());
}

TEST(MetadataStream, LoadingReplacesTheCollectionAndClearsTemporary) {
  const std::vector<uint8_t> bytes = LoadFixture("indexes.hex").Bytes();
  TVLMIndexDefs defs;
  // All three indexes are marked temporary before loading. The load then shows that the collection
  // is replaced, from 3 entries to 2, and that loaded entries are not temporary.
  BuildIndexes(defs);
  for (int32_t i = 0; i < defs.GetCount(); ++i) defs.GetDef(i)->Temporary = true;
  InputStream in(bytes);
  defs.LoadFromStream(in);
  ASSERT_EQ(defs.GetCount(), 2);
  EXPECT_EQ(defs.LoadedCount(), 2);
  EXPECT_FALSE(defs.GetDef(0)->Temporary);
  EXPECT_FALSE(defs.GetDef(1)->Temporary);

  // A collection of temporary indexes only is written as the count 0.
  TVLMMemoryStream out;
  TVLMIndexDefs temporaries;
  // The collection holds one temporary index and nothing else; it is skipped when writing, so only
  // the count remains.
  temporaries.AddCreated()->Temporary = true;
  temporaries.SaveToStream(out);
  EXPECT_EQ(Contents(out), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(MetadataStream, BLOBItemsDependOnTypeAndFormatVersion) {
  const struct {
    TVLMAdvancedFieldType Type;
    double Version;
    // The 4 added below is the field count before the single field. A field without BLOB items
    // takes 6 + 6 + 2 = 14 bytes and one with them 20. The auto-increment field takes 6 + 6 + 4 +
    // 32 + 1 = 49.
    size_t Size;  // base 6 ("f", ID), types and size 6, BLOB items 6, default value 2 (null)
  } cases[] = {
      {aftString, 2.0, 14},
      {aftString, 2.098, 14},
      {aftString, 2.099, 20},
      {aftString, 4.2, 20},
      {aftWideString, 2.0, 14},
      {aftWideString, 4.2, 20},
      {aftBlob, 0.0, 20},
      {aftMemo, 2.0, 20},
      {aftWideMemo, 4.2, 20},
      {aftChar, 4.2, 14},
      {aftInteger, 4.2, 14},
      {aftAutoIncInteger, 4.2, 49},  // no default value: sequence ID, 4 int64 and 1 byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(AftToStr(c.Type) + " " + std::to_string(c.Version));
    TVLMFieldDefs defs;
    defs.FormatVersion = c.Version;
    TVLMFieldDef* field = defs.AddCreated();
    field->Name = "f";
    // Size 10 for every type, so the size item is written even for types that may not use it.
    field->SetFieldDefDataType(c.Type, 10);
    TVLMMemoryStream out;
    defs.SaveToStream(out);
    EXPECT_EQ(static_cast<size_t>(out.Size()), 4 + c.Size);
    InputStream in(Contents(out));
    TVLMFieldDefs loaded;
    loaded.FormatVersion = c.Version;
    loaded.LoadFromStream(in);
    // The reader must end exactly where the writer ended, for the same version and type.
    EXPECT_EQ(in.GetPosition(), out.Size());
    metadata_test::ExpectSameField(*loaded.GetDef(0), *field);
  }
}

TEST(MetadataStream, NamesTheFormatCannotHoldAreRefusedWhenWriting) {
  TVLMMemoryStream out;
  // An index column name needs 1 to 255 characters. Empty and 256-character names raise
  // ERangeError when writing, and 255 characters are accepted.
  TVLMIndexDef index;
  index.SetColumnCount(1);
  EXPECT_THROW(index.SaveToStream(out), ERangeError);  // an empty column name
  index.GetIndexColumn(0).FieldName = std::string(256, 'c');
  EXPECT_THROW(index.SaveToStream(out), ERangeError);
  index.GetIndexColumn(0).FieldName = std::string(255, 'c');
  EXPECT_NO_THROW(index.SaveToStream(out));

  // A NOT NULL name of 255 characters needs the count 256, which its count byte cannot hold.
  TVLMConstraintDefNotNull notNull;
  // 254 characters give the count 255, the largest the count byte holds.
  notNull.FieldPair.Name = std::string(254, 'n');
  EXPECT_NO_THROW(notNull.SaveToStream(out));
  notNull.FieldPair.Name = std::string(255, 'n');
  EXPECT_THROW(notNull.SaveToStream(out), ERangeError);
  // The int32 counts of UNIQUE hold it, and it loads back.
  TVLMConstraintDefs defs;
  // The same 255-character name as an index pair of UNIQUE fits its int32 count, and the load
  // compares it back.
  defs.AddUnique()->IndexPair.Name = std::string(255, 'u');
  TVLMMemoryStream unique;
  defs.SaveToStream(unique);
  InputStream in(Contents(unique));
  TVLMConstraintDefs loaded;
  loaded.LoadFromStream(in);
  metadata_test::ExpectSameConstraint(*loaded.GetDef(0), *defs.GetDef(0));
}

TEST(MetadataStream, TheBaseCollectionFormIsTheCountAlone) {
  // Two definitions are added, but the base collection writes only their count. Loading clears the
  // collection to zero entries while LoadedCount keeps the 2.
  TVLMSequenceDefs defs;
  defs.AddCreated();
  defs.AddCreated();
  TVLMMemoryStream out;
  defs.SaveToStream(out);
  EXPECT_EQ(Contents(out), (std::vector<uint8_t>{2, 0, 0, 0}));
  InputStream in(Contents(out));
  defs.LoadFromStream(in);
  EXPECT_EQ(defs.GetCount(), 0);
  EXPECT_EQ(defs.LoadedCount(), 2);
}

TEST(SequenceStream, ATableWithoutAutoIncrementFieldsWritesTheCountZero) {
  // The only field is a plain integer, so no sequence is linked. The one sequence present is not
  // written, and loading the count 0 leaves the list empty.
  TVLMFieldDefs fields;
  fields.AddCreated()->SetFieldDefDataType(aftInteger, 0);
  TVLMSequenceDefs sequences;
  sequences.AddCreated();
  TVLMMemoryStream out;
  SaveSequencesToStream(fields, sequences, out);
  EXPECT_EQ(Contents(out), (std::vector<uint8_t>{0, 0, 0, 0}));
  InputStream in(Contents(out));
  LoadSequencesFromStream(sequences, in);
  EXPECT_EQ(sequences.GetCount(), 0);
}

TEST(SequenceStream, AMissingSequenceIsReportedBeforeAnythingIsWritten) {
  TVLMFieldDefs fields;
  TVLMSequenceDefs sequences;
  BuildSequenceTable(fields, sequences);
  // Field b still links ID 12 after its sequence is removed. Saving must fail with 30013 naming
  // #12 before any byte, even the count, reaches the stream.
  sequences.Delete(sequences.GetDefNumberByName("seq_b"));
  TVLMMemoryStream out;
  try {
    SaveSequencesToStream(fields, sequences, out);
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30013);
    EXPECT_NE(e.Message().find("Sequence #12 not found"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(out.Size(), 0);
}

TEST(SequenceStream, SharedSequencesRoundTripThroughSaveAndLoad) {
  // Every field pair sharing a sequence: the count stays consistent with what is written.
  TVLMFieldDefs fields;
  TVLMSequenceDefs sequences;
  // One sequence linked by all five fields must be written once with the count 1, or the loader
  // would expect entries that are not there.
  AddSequence(sequences, "only", 4, bftSignedInt32, 0, 100, 3, 1, false);
  for (int i = 0; i < 5; ++i) {
    TVLMFieldDef* field = fields.AddCreated();
    field->Name = "f" + std::to_string(i);
    field->SetFieldDefDataType(aftAutoInc, 0);
    field->SequenceObjectId = 4;
  }
  TVLMMemoryStream out;
  SaveSequencesToStream(fields, sequences, out);
  InputStream in(Contents(out));
  TVLMSequenceDefs loaded;
  LoadSequencesFromStream(loaded, in);
  ASSERT_EQ(loaded.GetCount(), 1);
  metadata_test::ExpectSameSequence(*loaded.GetDef(0), *sequences.GetDef(0));
  EXPECT_EQ(in.GetPosition(), out.Size());
}

// The most-updated bytes put without a stream are exactly the two stream forms one after the
// other, put after what the buffer holds before Size, in a buffer too small at first and in one
// left larger by an earlier call.
TEST(SequenceStream, TheMostUpdatedBytesAreTheSequencesThenTheIndexesStreamForms) {
  struct Case {
    const char* Name;
    std::function<void(TVLMFieldDefs&, TVLMSequenceDefs&, TVLMIndexDefs&)> Build;
  };
  const Case cases[] = {
      {"nothing", [](TVLMFieldDefs&, TVLMSequenceDefs&, TVLMIndexDefs&) {}},
      {"shared and unlinked sequences, a temporary index among three",
       [](TVLMFieldDefs& f, TVLMSequenceDefs& s, TVLMIndexDefs& i) {
         BuildSequenceTable(f, s);
         BuildIndexes(i);
       }},
      {"extreme values, long names, an index without columns",
       [](TVLMFieldDefs& f, TVLMSequenceDefs& s, TVLMIndexDefs& i) {
         // Fields link 7, 8 and 7, so the two sequences are written in the order 7, 8 although
         // they are added as 8, 7. The 255-character name and the int64 bounds test the widest
         // values.
         for (const int32_t id : {7, 8, 7}) {
           TVLMFieldDef* field = f.AddCreated();
           field->SetFieldDefDataType(aftAutoIncLargeint, 0);
           field->SequenceObjectId = id;
         }
         AddSequence(s, std::string(255, 's').c_str(), 8, bftSignedInt64,
                     std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), -1,
                     -7, true);
         AddSequence(s, "", 7, bftSignedInt32, -5, 5, 5, 1, false);
         TVLMIndexDef* wide = i.AddCreated();
         wide->Name = std::string(255, 'x');
         wide->ObjectId = std::numeric_limits<int32_t>::max();
         wide->RootPageNo = std::numeric_limits<int32_t>::max();
         wide->AssignByNames({std::string(255, 'c'), "a", "b"}, {"DESC", "DESC", "ASC"},
                             {"NO_CASE", "CASE", "NO_CASE"});
         // An index with no columns and ID -1 goes through the index stream form as well.
         i.AddCreated()->ObjectId = -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLMFieldDefs fields;
    TVLMSequenceDefs sequences;
    TVLMIndexDefs indexes;
    c.Build(fields, sequences, indexes);
    TVLMMemoryStream out;
    SaveSequencesToStream(fields, sequences, out);
    indexes.SaveToStream(out);
    // The expected bytes are the sequence form followed by the index form, written into one
    // stream.
    const std::vector<uint8_t> expected = Contents(out);

    // The buffer holds 3 bytes but Size is 2. The 'c' at index 2 must be overwritten and 'a', 'b'
    // kept, and the buffer must grow to 2 + expected.size().
    std::vector<uint8_t> buffer{'a', 'b', 'c'};
    size_t size = 2;
    AppendMostUpdatedBytes(fields, sequences, indexes, buffer, size);
    ASSERT_EQ(size, 2 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2),
              (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + expected.size()),
              expected);
    // The second call starts at 0 in a buffer already larger than needed. Only the first size
    // bytes are compared, since bytes past size may remain.
    size = 0;
    AppendMostUpdatedBytes(fields, sequences, indexes, buffer, size);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), expected);
  }
  // A sequence that is not there: the stream's failure, nothing put.
  TVLMFieldDefs fields;
  TVLMSequenceDefs sequences;
  TVLMIndexDefs indexes;
  BuildSequenceTable(fields, sequences);
  // The failure comes from the sequence stream form, and size stays 0, so nothing is counted as
  // put into the buffer.
  sequences.Delete(sequences.GetDefNumberByName("seq_b"));
  std::vector<uint8_t> buffer;
  size_t size = 0;
  EXPECT_EQ(CodeOf([&] { AppendMostUpdatedBytes(fields, sequences, indexes, buffer, size); }),
            30013);
  EXPECT_EQ(size, 0u);
}
