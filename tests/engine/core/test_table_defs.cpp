// Table definitions: record layouts, lookups by name and object ID, FindIndex, the collections'
// Assign and list operations, constraint flags and sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MetadataTestSupport.h"
#include "engine/core/VLMBase.h"
#include "engine/foundation/VLMException.h"

using metadata_test::CodeOf;

namespace {

// Appends a definition created by the collection, names it and sets its type through
// SetFieldDefDataType. It returns the pointer so callers can set further members such as ObjectId.
// Size defaults to 0, which the tests pass for fixed-size types.
TVLMFieldDef* AddField(TVLMFieldDefs& defs, const std::string& name, TVLMAdvancedFieldType type,
                       int32_t size = 0) {
  TVLMFieldDef* field = defs.AddCreated();
  field->Name = name;
  field->SetFieldDefDataType(type, size);
  return field;
}

// Appends an index with the given name and object ID, then builds its columns from three parallel
// lists: field names, direction strings and case strings. Uneven lists make AssignByNames raise
// 10278 or 10279, as tested further down.
TVLMIndexDef* AddIndex(TVLMIndexDefs& defs, const std::string& name, int32_t objectId,
                       const std::vector<std::string>& fields,
                       const std::vector<std::string>& ascDescs,
                       const std::vector<std::string>& cases) {
  TVLMIndexDef* index = defs.AddCreated();
  index->Name = name;
  index->ObjectId = objectId;
  index->AssignByNames(fields, ascDescs, cases);
  return index;
}

}  // namespace

// ---- Record layout ----------------------------------------------------------------------

TEST(RecordLayout, NullFlagBytesFollowTheFieldCount) {
  // Each case pairs a field count with its null-flag bytes, one bit per field rounded up to whole
  // bytes. For example 9 fields need 9 bits, so 2 bytes, and 0 fields need none.
  const struct {
    int32_t Fields;
    int32_t Bytes;
  } cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(TVLMFieldDefs::GetNullFlagsSize(c.Fields), c.Bytes) << c.Fields;
    TVLMFieldDefs defs;
    // Every shortint takes 1 byte, as the layout table below also expects, so the last field's
    // offset is the flag bytes plus the count minus one.
    for (int32_t i = 0; i < c.Fields; ++i) AddField(defs, "f" + std::to_string(i), aftShortint);
    defs.RecalcFieldOffsets();
    // With no fields there is no definition 0 to look at, so only the size formula is checked.
    if (c.Fields == 0) continue;
    // The first field starts right after the null-flag bytes, both in memory and on disk.
    EXPECT_EQ(defs.GetDef(0)->MemoryOffset, c.Bytes) << c.Fields;
    EXPECT_EQ(defs.GetDef(0)->DiskOffset, c.Bytes) << c.Fields;
    // Fields lie one after the other with nothing between them.
    EXPECT_EQ(defs.GetDef(c.Fields - 1)->MemoryOffset, c.Bytes + c.Fields - 1) << c.Fields;
  }
}

TEST(RecordLayout, MemoryAndDiskOffsetsOfEachKindOfField) {
  // Nine fields: two null-flag bytes. In memory every value lies inline at its full size; on
  // disk BLOB and varchar fields are 6-byte references.
  const struct {
    // Size is the declared length given to SetFieldDefDataType; the other four columns are the
    // expected results.
    TVLMAdvancedFieldType Type;
    int32_t Size;
    // Worked offsets: the integer sits at 2..5, so the string starts at 6. It takes 21 bytes in
    // memory, so the BLOB starts at 6 + 21 = 27. On disk the string is a 6-byte reference, so the
    // BLOB starts at 6 + 6 = 12.
    int32_t MemorySize, DiskSize, MemoryOffset, DiskOffset;
  } rows[] = {
      {aftInteger, 0, 4, 4, 2, 2},       {aftString, 20, 21, 6, 6, 6},
      {aftBlob, 0, 8, 6, 27, 12},        {aftChar, 3, 4, 4, 35, 18},
      {aftWideString, 5, 12, 6, 39, 22}, {aftDouble, 0, 8, 8, 51, 28},
      {aftMemo, 0, 8, 6, 59, 36},        {aftDateTime, 0, 8, 8, 67, 42},
      {aftShortint, 0, 1, 1, 75, 50},
  };
  TVLMFieldDefs defs;
  // Names f0..f8 come from the running count, so no two fields share a name.
  for (const auto& row : rows)
    AddField(defs, "f" + std::to_string(defs.GetCount()), row.Type, row.Size);
  defs.RecalcFieldOffsets();
  // Rows and definitions share positions because the fields were added in row order.
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TVLMFieldDef& field = *defs.GetDef(i);
    const auto& row = rows[i];
    SCOPED_TRACE(AftToStr(row.Type));
    EXPECT_EQ(field.MemoryDataSize, row.MemorySize);
    EXPECT_EQ(field.DiskDataSize, row.DiskSize);
    EXPECT_EQ(field.MemoryOffset, row.MemoryOffset);
    EXPECT_EQ(field.DiskOffset, row.DiskOffset);
  }
  // One BLOB, memo or varchar field is enough to set this flag. No field here is autoinc and none
  // was given a default value, so the other two flags stay false.
  EXPECT_TRUE(defs.HasBLOBOrVarcharFields());
  EXPECT_FALSE(defs.HasAutoincFields());
  EXPECT_FALSE(defs.HasDefaultValues());
}

TEST(RecordLayout, FlagsAreRecomputedFromTheFields) {
  TVLMFieldDefs defs;
  AddField(defs, "id", aftAutoInc);
  defs.RecalcFieldOffsets();
  EXPECT_TRUE(defs.HasAutoincFields());
  EXPECT_FALSE(defs.HasBLOBOrVarcharFields());
  EXPECT_FALSE(defs.HasDefaultValues());

  // The second RecalcFieldOffsets has to derive the flags again from the current fields. The
  // autoinc flag clears once the only autoinc field turns into a plain integer, and the new
  // default value is seen.
  defs.GetDef(0)->SetFieldDefDataType(aftInteger, 0);
  defs.GetDef(0)->DefaultValue.SetDataAsSignedInt32(3);
  defs.RecalcFieldOffsets();
  EXPECT_FALSE(defs.HasAutoincFields());
  EXPECT_TRUE(defs.HasDefaultValues());
}

// The running total of the null-flag byte and the two sizes goes past INT32_MAX. The offset sum
// must raise EIntOverflow rather than wrap to a small or negative offset.
TEST(RecordLayout, OffsetsPastInt32RaiseOverflow) {
  TVLMFieldDefs defs;
  AddField(defs, "a", aftBytes, std::numeric_limits<int32_t>::max() - 1);
  AddField(defs, "b", aftBytes, 4);
  EXPECT_THROW(defs.RecalcFieldOffsets(), EIntOverflow);
}

// The overloads take either an advanced or a base type and derive the other one together with the
// sizes. aftAutoIncWord yields an unsigned 16-bit base of 2 bytes; bftClob yields aftMemo with 8
// bytes in memory and a disk reference on disk.
TEST(FieldDef, SetFieldDefDataTypeDerivesTheOtherType) {
  TVLMFieldDef field;
  field.SetFieldDefDataType(aftAutoIncWord, 0);
  EXPECT_EQ(field.BaseFieldType, bftUnsignedInt16);
  EXPECT_EQ(field.MemoryDataSize, 2);
  field.SetFieldDefDataType(bftClob, 0);
  EXPECT_EQ(field.AdvancedFieldType, aftMemo);
  EXPECT_EQ(field.MemoryDataSize, 8);
  EXPECT_EQ(field.DiskDataSize, kVLMDiskReferenceSize);

  // Types that cannot be mapped raise an error: 30007 from the advanced-type overload, and 30008
  // from the base-type overload, including bftBFile.
  EXPECT_EQ(CodeOf([&] { field.SetFieldDefDataType(aftUnknown, 0); }), 30007);
  EXPECT_EQ(CodeOf([&] { field.SetFieldDefDataType(bftBFile, 0); }), 30008);
  EXPECT_EQ(CodeOf([&] { field.SetFieldDefDataType(bftUnknown, 0); }), 30008);
}

TEST(FieldDef, AssignCopiesAllButTheTableFieldNumberAndFormatVersion) {
  TVLMFieldDef source;
  source.Name = "qty";
  source.ObjectId = 4;
  source.Text = "display";
  source.Number = 12;
  source.SetFieldDefDataType(aftString, 10);
  source.DefaultValue.SetDataAsString("abc");
  source.BLOBBlockSize = 4096;
  source.AutoincMaxValue = 99;
  source.TableFieldNo = 7;
  source.FormatVersion = 4.2;
  TVLMFieldDef copy;
  copy.Assign(source);
  // The source's default is changed after the copy, so the copy can only still read "abc" if it
  // kept a value of its own.
  source.DefaultValue.SetDataAsString("changed");
  EXPECT_EQ(copy.Name.str(), "qty");
  EXPECT_EQ(copy.Text, "display");
  EXPECT_EQ(copy.Number, 12);
  // 11 is the string length of 10 plus one byte, the same rule as the 20 to 21 row of the layout
  // table.
  EXPECT_EQ(copy.MemoryDataSize, 11);
  EXPECT_EQ(copy.DefaultValue.GetDataAsString(), "abc");  // by value
  EXPECT_EQ(copy.BLOBBlockSize, 4096);
  EXPECT_EQ(copy.AutoincMaxValue, 99);
  // TableFieldNo and FormatVersion stay at the copy's own defaults of 0 instead of taking the
  // source's 7 and 4.2.
  EXPECT_EQ(copy.TableFieldNo, 0);
  EXPECT_EQ(copy.FormatVersion, 0);
}

// Assigning a longer name truncates it to 255 characters; shorter names are kept exactly as given.
TEST(ShortString, KeepsAtMost255Characters) {
  TVLMMetaObjectDef def;
  def.Name = std::string(300, 'x');
  EXPECT_EQ(def.Name.size(), 255u);
  def.Name = "abc";
  EXPECT_EQ(def.Name, "abc");
}

// ---- Lookups ----------------------------------------------------------------------------

TEST(DefLookup, NamesCompareThroughTheFixedUpperCaseTable) {
  TVLMFieldDefs defs;
  AddField(defs, "id", aftInteger)->ObjectId = 11;
  AddField(defs, "\xE9t\xE9", aftInteger)->ObjectId = 12;  // "été"
  AddField(defs,
           "stra\xDF"
           "e",
           aftInteger)
      ->ObjectId = 13;  // "straße"
  // Position is the expected place of the field in defs, or -1 when no field matches.
  const struct {
    const char* Name;
    int32_t Position;
  } cases[] = {
      {"ID", 0},
      {"Id", 0},
      {"id", 0},
      {"\xC9T\xC9", 1},  // "ÉTÉ"
      {"STRASSE", -1},   // ß has no 8-bit upper case
      {"STRA\xDF"
       "E",
       2},
      {"i", -1},
      {"", -1},
  };
  // Both lookups must agree: the number lookup gives the position, and the pointer lookup gives
  // that definition or nullptr.
  for (const auto& c : cases) {
    EXPECT_EQ(defs.GetDefNumberByName(c.Name), c.Position) << c.Name;
    EXPECT_EQ(defs.GetFieldDefByName(c.Name), c.Position < 0 ? nullptr : defs.GetDef(c.Position))
        << c.Name;
  }
  // Lookup by object ID is separate from names. Both -1 and an ID no field holds give -1 or
  // nullptr.
  EXPECT_EQ(defs.GetDefNumberByObjectId(12), 1);
  EXPECT_EQ(defs.GetDefByObjectId(13), defs.GetDef(2));
  EXPECT_EQ(defs.GetDefNumberByObjectId(-1), -1);
  EXPECT_EQ(defs.GetDefByObjectId(99), nullptr);
}

TEST(DefLookup, FindIndexMatchesLeadingColumnsAndReturnsTheObjectId) {
  TVLMIndexDefs defs;
  // ix_ab and ix_ab_desc cover the same columns, whose names differ only in case. Only their
  // direction and case lists tell them apart, so those lists decide between 71 and 72.
  AddIndex(defs, "ix_c", 70, {"C"}, {"ASC"}, {"CASE"});
  AddIndex(defs, "ix_ab", 71, {"A", "B"}, {"ASC", "DESC"}, {"CASE", "NO_CASE"});
  AddIndex(defs, "ix_ab_desc", 72, {"a", "b"}, {"DESC", "DESC"}, {"CASE", "CASE"});
  using L = std::vector<std::string>;
  // An empty direction or case string leaves that property open. Expected is the object ID of the
  // first matching index in list order, or -1.
  const struct {
    L Names, AscDescs, Cases;
    int32_t Expected;
  } cases[] = {
      {{"A"}, {""}, {""}, 71},                            // a prefix; first in order
      {{"a", "b"}, {"", ""}, {"", ""}, 71},               // names ignore case
      {{"B"}, {""}, {""}, -1},                            // not a leading column
      {{"A", "B", "C"}, {"", "", ""}, {"", "", ""}, -1},  // more names than columns
      {{"A"}, {"DESC"}, {""}, 72},                        // direction decides
      {{"A", "B"}, {"ASC", "DESC"}, {"", "NO_CASE"}, 71},
      {{"A", "B"}, {"", ""}, {"", "CASE"}, 72},
      {{"A", "B"}, {"x", "y"}, {"asc", "no_case"}, 71},  // other strings leave it free
      {{"C"}, {"DESC"}, {""}, -1},
      {{}, {}, {}, 70},  // no names: the first index
  };
  // Trace of {"A","B"},{"",""},{"","CASE"}: ix_c fails on the first name, and ix_ab fails because
  // its B is NO_CASE. ix_ab_desc has both names and its B is CASE, so 72. IsIndexExists must be
  // true exactly when FindIndex finds an index.
  for (const auto& c : cases) {
    EXPECT_EQ(defs.FindIndex(&c.Names, &c.AscDescs, &c.Cases), c.Expected)
        << testing::PrintToString(c.Names) << testing::PrintToString(c.AscDescs)
        << testing::PrintToString(c.Cases);
    EXPECT_EQ(defs.IsIndexExists(&c.Names, &c.AscDescs, &c.Cases), c.Expected != -1);
  }
}

TEST(DefLookup, FindIndexRejectsMissingAndUnevenLists) {
  TVLMIndexDefs defs;
  const std::vector<std::string> one{"A"}, two{"A", "B"};
  // Each missing list has its own code depending on which argument is null. Uneven lengths raise
  // 10276 for the direction list and 10277 for the case list.
  EXPECT_EQ(CodeOf([&] { defs.FindIndex(nullptr, &one, &one); }), 10389);
  EXPECT_EQ(CodeOf([&] { defs.FindIndex(&one, nullptr, &one); }), 10390);
  EXPECT_EQ(CodeOf([&] { defs.FindIndex(&one, &one, nullptr); }), 10391);
  EXPECT_EQ(CodeOf([&] { defs.FindIndex(&one, &two, &one); }), 10276);
  EXPECT_EQ(CodeOf([&] { defs.FindIndex(&one, &one, &two); }), 10277);
  // The message of the uneven-length error gives both lengths, here 1 and 2.
  try {
    defs.FindIndex(&one, &two, &one);
  } catch (const EVLMException& e) {
    EXPECT_NE(e.Message().find("L1 = 1, L2 = 2"), std::string::npos) << e.Message();
  }
  TVLMIndexDef index;
  // AssignByNames checks that its lists match in length too, and uses its own codes.
  EXPECT_EQ(CodeOf([&] { index.AssignByNames(one, two, one); }), 10278);
  EXPECT_EQ(CodeOf([&] { index.AssignByNames(one, one, two); }), 10279);
}

TEST(DefLookup, PrimaryIndexAndColumnsOfAnIndex) {
  TVLMIndexDefs defs;
  AddIndex(defs, "ix", 1, {"a"}, {"ASC"}, {"CASE"});
  // No index has Primary set yet, so there is no primary index to return.
  EXPECT_EQ(defs.FindPrimaryIndex(), nullptr);
  TVLMIndexDef* pk = AddIndex(defs, "PK", 2, {"Id", "Kind"}, {"DESC", "ASC"}, {"NO_CASE", ""});
  pk->Primary = true;
  EXPECT_EQ(defs.FindPrimaryIndex(), pk);
  // The name lookup ignores case: "pk" finds "PK".
  EXPECT_EQ(defs.GetIndexDefByName("pk"), pk);
  EXPECT_EQ(pk->FindField("KIND"), 1);
  EXPECT_EQ(pk->FindField("other"), -1);
  // Column 0 was given DESC and NO_CASE. Column 1 got ASC and an empty case string, which reads
  // back as case-sensitive.
  EXPECT_TRUE(pk->GetIndexColumn(0).Descending);
  EXPECT_TRUE(pk->GetIndexColumn(0).CaseInsensitive);
  EXPECT_FALSE(pk->GetIndexColumn(1).Descending);
  EXPECT_FALSE(pk->GetIndexColumn(1).CaseInsensitive);
  EXPECT_THROW(pk->GetIndexColumn(2), ERangeError);
  EXPECT_THROW(pk->GetIndexColumn(-1), ERangeError);
  // SetColumnCount grows the list with empty columns and shrinks it keeping the leading ones. A
  // negative count raises ERangeError.
  pk->SetColumnCount(3);
  EXPECT_EQ(pk->GetIndexColumn(2).FieldName, "");
  pk->SetColumnCount(1);
  EXPECT_EQ(pk->GetColumnCount(), 1);
  EXPECT_EQ(pk->GetIndexColumn(0).FieldName, "Id");
  EXPECT_THROW(pk->SetColumnCount(-1), ERangeError);
}

// ---- Collections ------------------------------------------------------------------------

TEST(DefCollections, AssignCopiesEveryDefinitionDeeply) {
  TVLMIndexDefs source;
  AddIndex(source, "a", 1, {"x"}, {"DESC"}, {"NO_CASE"})->Temporary = true;
  AddIndex(source, "b", 2, {"y", "z"}, {"", ""}, {"", ""})->RootPageNo = 40;
  TVLMIndexDefs copy;
  // The copy starts with an unrelated index, which Assign removes, so the count afterwards is
  // exactly the source's two.
  AddIndex(copy, "old", 9, {"q"}, {""}, {""});
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 2);
  metadata_test::ExpectSameIndex(*copy.GetDef(0), *source.GetDef(0));
  metadata_test::ExpectSameIndex(*copy.GetDef(1), *source.GetDef(1));
  EXPECT_TRUE(copy.GetDef(0)->Temporary);
  // Changing a source column after Assign must not reach the copy, so the columns are copied
  // rather than shared.
  source.GetDef(1)->GetIndexColumn(0).FieldName = "changed";
  EXPECT_EQ(copy.GetDef(1)->GetIndexColumn(0).FieldName, "y");
  copy.Assign(copy);  // itself: unchanged
  EXPECT_EQ(copy.GetCount(), 2);
}

TEST(DefCollections, AssignRefusesANameTwice) {
  TVLMFieldDefs source;
  AddField(source, "Id", aftInteger);
  AddField(source, "name", aftString, 5);
  // "ID" equals "Id" when case is ignored, so copying this third field fails with 10424.
  AddField(source, "ID", aftInteger);
  TVLMFieldDefs dest;
  try {
    dest.Assign(source);
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 10424);
    EXPECT_NE(e.Message().find("Duplicate field name ID"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(dest.GetCount(), 2);  // what was copied before stays

  TVLMSequenceDefs sequences, sequenceCopy;
  sequences.AddCreated()->Name = "s";
  sequences.AddCreated()->Name = "S";
  // Sequence names are checked the same way, so "s" and "S" clash.
  EXPECT_EQ(CodeOf([&] { sequenceCopy.Assign(sequences); }), 10424);
}

TEST(DefCollections, TheBaseCollectionCannotCreateDefinitions) {
  TVLMSequenceDefs source;
  source.AddCreated()->Name = "s";
  TVLMMetaObjectDefs base;
  try {
    // Assign needs InternalAddCreated to make each copy, and the base collection's version raises
    // 30339 instead.
    base.Assign(source);
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30339);
    EXPECT_NE(e.Message().find("'InternalAddCreated' not overrided in class 'TVLMMetaObjectDefs'"),
              std::string::npos)
        << e.Message();
  }
}

TEST(DefCollections, ListOperationsKeepOrderAndOwnership) {
  TVLMSequenceDefs defs;
  for (const char* name : {"a", "b", "c"}) defs.AddCreated()->Name = name;
  auto names = [&] {
    std::string s;
    for (int32_t i = 0; i < defs.GetCount(); ++i) s += defs.GetDef(i)->Name.str();
    return s;
  };
  // Move takes "a" out of position 0 and puts it at position 2: bca.
  defs.Move(0, 2);
  EXPECT_EQ(names(), "bca");
  auto d = std::make_unique<TVLMSequenceDef>();
  d->Name = "d";
  // Insert puts "d" at position 1 and shifts the rest back.
  defs.Insert(1, std::move(d));
  EXPECT_EQ(names(), "bdca");
  auto e = std::make_unique<TVLMSequenceDef>();
  e->Name = "e";
  // SetDef replaces the definition at 0; the count stays 4.
  defs.SetDef(0, std::move(e));
  EXPECT_EQ(names(), "edca");
  // Delete(3) removes the last entry, the "a" moved there earlier.
  defs.Delete(3);
  EXPECT_EQ(names(), "edc");
  auto f = std::make_unique<TVLMSequenceDef>();
  f->Name = "f";
  // Add returns the new entry's position, which equals the count before the call.
  EXPECT_EQ(defs.Add(std::move(f)), 3);
  EXPECT_EQ(names(), "edcf");

  // With four entries, position 4 is past the end. Each refused call leaves the list as it was, as
  // the check of "edcf" below shows.
  EXPECT_THROW(defs.GetDef(4), EListError);
  EXPECT_THROW(defs.Delete(-1), EListError);
  EXPECT_THROW(defs.Move(0, 4), EListError);
  EXPECT_THROW(defs.Insert(5, std::make_unique<TVLMSequenceDef>()), EListError);
  // A definition of another kind is refused (and freed).
  EXPECT_THROW(defs.Add(std::make_unique<TVLMFieldDef>()), EInvalidCast);
  // A null definition is refused with EInvalidPointer and adds nothing.
  EXPECT_THROW(defs.Add(nullptr), EInvalidPointer);
  EXPECT_EQ(names(), "edcf");
  defs.Clear();
  EXPECT_EQ(defs.GetCount(), 0);
}

TEST(ConstraintDefs, FlagsAreRecomputedAfterDelete) {
  TVLMConstraintDefs defs;
  // Order is now the not-null entry at 0 and the foreign key at 1; the action entry added next
  // sits at 2.
  defs.AddNotNull();
  defs.AddFK();
  EXPECT_TRUE(defs.HasForeignKeys());
  EXPECT_FALSE(defs.HasForeignKeyActions());
  TVLMConstraintDefForeignKeyAction* action = defs.AddFKAction();
  action->OnDeleteAction = cfkaNoAction;
  action->OnUpdateAction = cfkaCascade;
  EXPECT_TRUE(defs.HasForeignKeyActions());
  // Only the update action counts here: an OnDeleteAction of cfkaNoAction does not count as an
  // existing delete action.
  EXPECT_FALSE(defs.GetForeignKeysActionsDeleteExists());
  EXPECT_TRUE(defs.GetForeignKeysActionsUpdateExists());

  defs.Delete(1);  // the only foreign key
  EXPECT_FALSE(defs.HasForeignKeys());
  // After the foreign key goes, the action entry moves up to position 1, which the next Delete
  // removes.
  EXPECT_TRUE(defs.HasForeignKeyActions());
  defs.Delete(1);  // the only action entry
  EXPECT_FALSE(defs.HasForeignKeyActions());
  EXPECT_FALSE(defs.GetForeignKeysActionsUpdateExists());

  // Entries added or replaced through the generic operations count too.
  defs.Add(std::make_unique<TVLMConstraintDefForeignKey>());
  EXPECT_TRUE(defs.HasForeignKeys());
  // Position 1 now holds the foreign key just added after the not-null entry. Replacing it with a
  // check must clear the flag.
  defs.SetDef(1, std::make_unique<TVLMConstraintDefCheck>());
  EXPECT_FALSE(defs.HasForeignKeys());
  defs.Insert(0, std::make_unique<TVLMConstraintDefForeignKeyAction>());
  EXPECT_TRUE(defs.HasForeignKeyActions());
  EXPECT_TRUE(defs.GetForeignKeysActionsDeleteExists());  // cfkaDefault is an action
  defs.Clear();
  EXPECT_FALSE(defs.HasForeignKeyActions());
  // An index definition is not a constraint and is refused with EInvalidCast.
  EXPECT_THROW(defs.Add(std::make_unique<TVLMIndexDef>()), EInvalidCast);
}

TEST(ConstraintDefs, AssignKeepsEachConstraintTypeAndAllowsUnnamedEntries) {
  TVLMConstraintDefs source;
  source.AddPK()->Columns.push_back({"id", 1});
  source.AddUnique();
  source.AddNotNull()->FieldPair = {"qty", 4};
  TVLMConstraintDefCheck* check = source.AddCheck();
  check->MinValue.SetDataAsSignedInt32(1);
  source.AddFK()->OnDeleteAction = cfkaCascade;
  source.AddFKAction()->MatchType = cfkmtPartial;
  TVLMConstraintDefs copy;
  copy.Assign(source);  // every entry is unnamed: no duplicate test
  ASSERT_EQ(copy.GetCount(), 6);
  for (int32_t i = 0; i < 6; ++i)
    metadata_test::ExpectSameConstraint(*copy.GetDef(i), *source.GetDef(i));
  EXPECT_TRUE(copy.HasForeignKeys());
  EXPECT_TRUE(copy.HasForeignKeyActions());
  // Changing the source check's MinValue afterwards leaves the copy at 1, so values are copied,
  // not shared.
  check->MinValue.SetDataAsSignedInt32(2);
  EXPECT_EQ(dynamic_cast<TVLMConstraintDefCheck*>(copy.GetDef(3))->MinValue.GetDataAsSignedInt32(),
            1);
}

// ---- Sequences --------------------------------------------------------------------------

TEST(SequenceDef, DefaultsIssueOneTwoAndWrapAfterTheUnsigned32Maximum) {
  TVLMSequenceDef sequence;
  // A fresh sequence issues 1 first, then steps by 1.
  EXPECT_EQ(sequence.GetNextVal(), 1);
  EXPECT_EQ(sequence.GetNextVal(), 2);
  sequence.Value = 4294967294;
  EXPECT_EQ(sequence.GetNextVal(), 4294967295);
  // Past the unsigned 32-bit maximum the default sequence gives 0 instead of raising.
  EXPECT_EQ(sequence.GetNextVal(), 0);
}

TEST(SequenceDef, CycledWrapsToTheMinimumAndANegativeStepNeverWraps) {
  TVLMSequenceDef sequence;
  sequence.MinValue = 5;
  sequence.MaxValue = 7;
  sequence.Value = 6;
  sequence.Increment = 1;
  EXPECT_EQ(sequence.GetNextVal(), 7);
  // Once at MaxValue 7, the next call gives MinValue 5 rather than 8.
  EXPECT_EQ(sequence.GetNextVal(), 5);

  TVLMSequenceDef down;
  down.ValueType = bftSignedInt64;
  down.Increment = -1;
  // With a signed 64-bit type and a step of -1, values go below zero: -1, then -2.
  EXPECT_EQ(down.GetNextVal(), -1);
  EXPECT_EQ(down.GetNextVal(), -2);
}

TEST(SequenceDef, AFailedCallLeavesTheSequenceWhereItWas) {
  TVLMSequenceDef sequence;
  sequence.Name = "seq";
  sequence.MaxValue = 3;
  sequence.Value = 3;
  sequence.Cycled = false;
  try {
    sequence.GetNextVal();
    FAIL() << "no exception";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30009);
    EXPECT_NE(e.Message().find("Sequence 'seq' overflow"), std::string::npos) << e.Message();
  }
  // The failed call leaves Value at 3, so the next call fails the same way instead of skipping
  // ahead.
  EXPECT_EQ(sequence.Value, 3);

  TVLMSequenceDef large;
  large.ValueType = bftSignedInt64;
  large.MaxValue = std::numeric_limits<int64_t>::max();
  large.Value = std::numeric_limits<int64_t>::max() - 1;
  large.Increment = 2;
  // INT64_MAX - 1 plus 2 does not fit in int64_t, so EIntOverflow is raised and Value keeps its
  // old value.
  EXPECT_THROW(large.GetNextVal(), EIntOverflow);
  EXPECT_EQ(large.Value, std::numeric_limits<int64_t>::max() - 1);
}

TEST(SequenceDef, AValueThatDoesNotFitItsFieldRaisesInsteadOfRepeatingKeys) {
  const struct {
    TVLMBaseFieldType Type;
    int64_t Last;       // the last value that fits
    int64_t Increment;  // the step that leaves the range
  } cases[] = {
      {bftSignedInt8, 127, 1},           {bftSignedInt8, -128, -1},
      {bftUnsignedInt8, 255, 1},         {bftUnsignedInt8, 0, -1},
      {bftSignedInt16, 32767, 1},        {bftUnsignedInt16, 65535, 1},
      {bftSignedInt32, 2147483647, 1},   {bftSignedInt32, -2147483648LL, -1},
      {bftUnsignedInt32, 4294967295, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(BftToStr(c.Type) + " " + std::to_string(c.Last));
    TVLMSequenceDef sequence;
    sequence.ValueType = c.Type;
    sequence.MinValue = std::numeric_limits<int64_t>::min();
    sequence.MaxValue = std::numeric_limits<int64_t>::max();
    sequence.Cycled = false;
    sequence.Increment = c.Increment;
    // Value starts one step before Last, so the first call returns Last and the second leaves the
    // field's range. For example, signed 8-bit with step 1 goes 126 to 127, then 128 raises
    // ERangeError. Min and max are the int64 extremes, so only the field type limits the value.
    sequence.Value = c.Last - c.Increment;
    EXPECT_EQ(sequence.GetNextVal(), c.Last);
    EXPECT_THROW(sequence.GetNextVal(), ERangeError);
    // After the ERangeError the sequence still holds the last value that fit.
    EXPECT_EQ(sequence.Value, c.Last);
  }
  // A cycled sequence whose maximum fits wraps instead; an 8-byte field takes any value.
  TVLMSequenceDef byte;
  byte.ValueType = bftUnsignedInt8;
  byte.MinValue = 1;
  byte.MaxValue = 255;
  byte.Value = 255;
  // 255 is both MaxValue and within an unsigned byte, so the next call wraps to MinValue 1.
  EXPECT_EQ(byte.GetNextVal(), 1);
  TVLMSequenceDef wide;
  wide.ValueType = bftSignedInt64;
  wide.MaxValue = std::numeric_limits<int64_t>::max();
  wide.Value = 4294967295;
  // 4294967296 is past the 32-bit unsigned range but fits the signed 64-bit field.
  EXPECT_EQ(wide.GetNextVal(), 4294967296);
}

TEST(SequenceDef, AssignCopiesTheGeneratorState) {
  TVLMSequenceDef source;
  source.Name = "s";
  source.ObjectId = 3;
  source.ValueType = bftSignedInt16;
  source.MinValue = -5;
  source.MaxValue = 50;
  source.Value = 7;
  source.Increment = 3;
  source.Cycled = false;
  TVLMSequenceDef copy;
  copy.Assign(source);
  // The helper compares the generator fields set above between copy and source.
  metadata_test::ExpectSameSequence(copy, source);
}

// ---- Model-based: a constraint collection against a plain list ----------------------------

TEST(ConstraintDefs, RandomListOperationsAgreeWithAPlainModel) {
  // The seed goes into the trace so a failing run can be repeated.
  const uint32_t seed = metadata_test::ModelSeed(20261210);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  struct Entry {
    TVLMConstraintType Type;
    std::string Name;
    int32_t Id;
  };
  std::vector<Entry> model;
  TVLMConstraintDefs defs;
  // Builds one constraint of the drawn type; any other type falls to a foreign key action.
  auto make = [&](TVLMConstraintType type) -> std::unique_ptr<TVLMMetaObjectDef> {
    switch (type) {
      case ctPK:
        return std::make_unique<TVLMConstraintDefPrimary>();
      case ctFK:
        return std::make_unique<TVLMConstraintDefForeignKey>();
      case ctUnique:
        return std::make_unique<TVLMConstraintDefUnique>();
      case ctNotNull:
        return std::make_unique<TVLMConstraintDefNotNull>();
      case ctCheck:
        return std::make_unique<TVLMConstraintDefCheck>();
      default:
        return std::make_unique<TVLMConstraintDefForeignKeyAction>();
    }
  };
  const char* names[] = {"a", "A", "b", "c", "\xE9", "\xC9"};  // pairs equal but for case
  int32_t nextId = 1;
  for (int step = 0; step < 2000; ++step) {
    const auto count = static_cast<int32_t>(model.size());
    const auto type = static_cast<TVLMConstraintType>(random() % 6);
    Entry entry{type, names[random() % 6], nextId++};
    auto def = make(type);
    def->Name = entry.Name;
    def->ObjectId = entry.Id;
    // Of seven outcomes, two add, and one each inserts, deletes, moves and replaces. The last one
    // clears the list only one time in eight.
    switch (random() % 7) {
      case 0:
      case 1:
        defs.Add(std::move(def));
        model.push_back(entry);
        break;
      case 2: {
        // Insert may use position count, which appends at the end.
        const int32_t at = static_cast<int32_t>(random() % (count + 1));
        defs.Insert(at, std::move(def));
        model.insert(model.begin() + at, entry);
        break;
      }
      case 3:
        // Delete, Move and SetDef need an existing entry, so they do nothing on an empty list.
        if (count == 0) break;
        {
          const int32_t at = static_cast<int32_t>(random() % count);
          defs.Delete(at);
          model.erase(model.begin() + at);
        }
        break;
      case 4:
        if (count == 0) break;
        {
          const int32_t from = static_cast<int32_t>(random() % count);
          const int32_t to = static_cast<int32_t>(random() % count);
          defs.Move(from, to);
          // The model applies Move as remove at from then insert at to, the same result checked
          // for "bca" above.
          const Entry moved = model[static_cast<size_t>(from)];
          model.erase(model.begin() + from);
          model.insert(model.begin() + to, moved);
        }
        break;
      case 5:
        if (count == 0) break;
        {
          const int32_t at = static_cast<int32_t>(random() % count);
          defs.SetDef(at, std::move(def));
          model[static_cast<size_t>(at)] = entry;
        }
        break;
      default:
        if (random() % 8 == 0) {
          defs.Clear();
          model.clear();
        }
        break;
    }
    // After every step the count, and each entry's type and object ID, must match the model.
    ASSERT_EQ(defs.GetCount(), static_cast<int32_t>(model.size())) << "step " << step;
    bool foreignKeys = false, actions = false;
    for (size_t i = 0; i < model.size(); ++i) {
      const TVLMConstraintDef& d = *defs.GetDef(static_cast<int32_t>(i));
      ASSERT_EQ(d.GetConstraintType(), model[i].Type) << "step " << step;
      ASSERT_EQ(d.ObjectId, model[i].Id) << "step " << step;
      foreignKeys = foreignKeys || model[i].Type == ctFK;
      actions = actions || model[i].Type == ctFKAction;
    }
    // The flags must follow any mix of add, insert, replace, delete and clear.
    ASSERT_EQ(defs.HasForeignKeys(), foreignKeys) << "step " << step;
    ASSERT_EQ(defs.HasForeignKeyActions(), actions) << "step " << step;
    // Expected is the first model entry whose name matches ignoring case, or -1 when none does.
    // GetDefNumberByName must return that first match.
    for (const char* name : names) {
      int32_t expected = -1;
      for (size_t i = 0; i < model.size() && expected < 0; ++i) {
        if (IsSameName(model[i].Name, name)) expected = static_cast<int32_t>(i);
      }
      ASSERT_EQ(defs.GetDefNumberByName(name), expected) << "step " << step << " " << name;
    }
  }
}
