// The components' field, index and foreign-key definitions and their conversions to and from
// the class library's and the engine's definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/VLMAccessCodes.h"
#include "engine/access/VLMDefinitions.h"
#include "engine/access/VLMMain.h"
#include "engine/core/VLMLocalCursor.h"
#include "engine/foundation/VLMException.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "tests/engine/access/AccessTestSupport.h"

namespace {

// Every advanced type: the class library's type it converts to, the advanced type that this
// class-library type converts back to (the first of its kind), and the engine's storage type.
struct TypeRow {
  // The advanced type under test; it is also the type every engine field and every advanced
  // definition that comes back must carry, so the round trip keeps it exactly.
  TVLMAdvancedFieldType Advanced;
  // Declared size passed to Add. Only the character, string and byte rows use a nonzero size;
  // every other row expects 0 back through the engine and the class library alike.
  int32_t Size;
  TFieldType ClassLibrary;
  // Many advanced types share one class-library type, so the way back can only pick one. For
  // example, aftExtended becomes ftFloat, which comes back as aftDouble, and aftCardinal becomes
  // ftLargeint, which comes back as aftLargeint.
  TVLMAdvancedFieldType Back;
  // Storage types are shared as well: aftTimeStamp and aftDateTime both store as bftDateTime, and
  // aftAutoInc and aftInteger both store as bftSignedInt32. The engine field therefore has to keep
  // AdvancedFieldType beside BaseFieldType, or the round trip could not tell them apart.
  TVLMBaseFieldType Storage;
};

// There are 35 rows. aftAutoIncLargeint is the one auto-increment row whose class-library type is
// ftLargeint rather than ftAutoInc, so it comes back as aftLargeint and loses its auto-increment
// kind.
const TypeRow kTypeRows[] = {
    {aftChar, 10, ftFixedChar, aftChar, bftChar},
    {aftString, 20, ftString, aftString, bftVarchar},
    {aftWideChar, 10, ftWideString, aftWideChar, bftWideChar},
    {aftWideString, 20, ftWideString, aftWideChar, bftWideVarchar},
    {aftShortint, 0, ftSmallint, aftSmallint, bftSignedInt8},
    {aftSmallint, 0, ftSmallint, aftSmallint, bftSignedInt16},
    {aftInteger, 0, ftInteger, aftInteger, bftSignedInt32},
    {aftLargeint, 0, ftLargeint, aftLargeint, bftSignedInt64},
    {aftByte, 0, ftWord, aftWord, bftUnsignedInt8},
    {aftWord, 0, ftWord, aftWord, bftUnsignedInt16},
    {aftCardinal, 0, ftLargeint, aftLargeint, bftUnsignedInt32},
    {aftAutoInc, 0, ftAutoInc, aftAutoInc, bftSignedInt32},
    {aftAutoIncShortint, 0, ftAutoInc, aftAutoInc, bftSignedInt8},
    {aftAutoIncSmallint, 0, ftAutoInc, aftAutoInc, bftSignedInt16},
    {aftAutoIncInteger, 0, ftAutoInc, aftAutoInc, bftSignedInt32},
    {aftAutoIncLargeint, 0, ftLargeint, aftLargeint, bftSignedInt64},
    {aftAutoIncByte, 0, ftAutoInc, aftAutoInc, bftUnsignedInt8},
    {aftAutoIncWord, 0, ftAutoInc, aftAutoInc, bftUnsignedInt16},
    {aftAutoIncCardinal, 0, ftAutoInc, aftAutoInc, bftUnsignedInt32},
    {aftSingle, 0, ftFloat, aftDouble, bftSingle},
    {aftDouble, 0, ftFloat, aftDouble, bftDouble},
    {aftExtended, 0, ftFloat, aftDouble, bftExtended},
    {aftBoolean, 0, ftBoolean, aftBoolean, bftLogical},
    {aftCurrency, 0, ftCurrency, aftCurrency, bftCurrency},
    {aftDate, 0, ftDate, aftDate, bftDate},
    {aftTime, 0, ftTime, aftTime, bftTime},
    {aftDateTime, 0, ftDateTime, aftDateTime, bftDateTime},
    {aftTimeStamp, 0, ftTimeStamp, aftTimeStamp, bftDateTime},
    {aftBytes, 8, ftBytes, aftBytes, bftBytes},
    {aftVarBytes, 16, ftVarBytes, aftVarBytes, bftVarBytes},
    {aftBlob, 0, ftBlob, aftBlob, bftBlob},
    {aftGraphic, 0, ftGraphic, aftGraphic, bftBlob},
    {aftMemo, 0, ftMemo, aftMemo, bftClob},
    {aftFormattedMemo, 0, ftFmtMemo, aftFormattedMemo, bftClob},
    {aftWideMemo, 0, ftMemo, aftMemo, bftWideClob},
};

// Engine fields as a cursor shows them: each field's TableFieldNo is its position, and its
// object ID its position plus 100.
void NumberAsShown(TVLMFieldDefs& Fields) {
  // Gives each field the numbers a cursor would. Without them, a conversion back that looks fields
  // up by ObjectId finds nothing.
  for (int32_t i = 0; i < Fields.GetCount(); ++i) {
    Fields.GetDef(i)->TableFieldNo = i;
    // The offset keeps object IDs apart from positions. With three fields the IDs are 100, 101 and
    // 102, so a converter that mixed up position and ID would miss every field.
    Fields.GetDef(i)->ObjectId = 100 + i;
  }
}

// Links each NOT NULL / CHECK constraint to the object ID of the field it names.
void LinkConstraints(const TVLMFieldDefs& Fields, TVLMConstraintDefs& Constraints) {
  // The constraints made from advanced definitions name their field; the way back matches
  // constraints to fields by ObjectId. The error rows below show this: ObjectId 7 gives "Field #7
  // not found".
  for (int32_t i = 0; i < Constraints.GetCount(); ++i) {
    TVLMConstraintDef* def = Constraints.GetDef(i);
    // Primary-key, unique and foreign-key constraints name no single field and are left as they
    // are.
    if (def->GetConstraintType() != ctNotNull && def->GetConstraintType() != ctCheck) continue;
    auto* notNull = static_cast<TVLMConstraintDefNotNull*>(def);
    notNull->FieldPair.ObjectId = Fields.GetDefByName(notNull->FieldPair.Name.str())->ObjectId;
  }
}

// A constraint of a kind that no converter knows (as a damaged or newer metadata stream could
// hold).
class TUnknownConstraint : public TVLMConstraintDef {
 public:
  // A type value lying past ctFKAction, so no converter case matches it. Converting it back raises
  // 30039 in the errors test.
  TUnknownConstraint() : TVLMConstraintDef(static_cast<TVLMConstraintType>(ctFKAction + 3)) {}
};

// Copies a string list into a vector so EXPECT_EQ can compare it with the expected names and print
// both on failure.
std::vector<std::string> ListNames(const TStringList& List) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < List.Count(); ++i) names.push_back(List[i]);
  return names;
}

}  // namespace

// Every advanced type goes to the engine and back with all of its settings, and to the class
// library's definitions with the type of the golden table; from there it comes back as the first
// advanced type of that class-library type. The eight auto-increment types keep their sequence
// settings, a cycled one included; the BLOB types keep their storage settings.
TEST(Definitions, EveryAdvancedTypeConvertsBothWays) {
  for (const TypeRow& row : kTypeRows) {
    // Labels any failure with the name of the row's advanced type.
    SCOPED_TRACE(AftToStr(row.Advanced));
    TVLMAdvFieldDefs advanced;
    // Required is true here, and every later conversion is expected to keep it.
    TVLMAdvFieldDef* def = advanced.Add("F", row.Advanced, row.Size, true);
    // Each value differs from the defaults checked in NewDefinitionsHaveTheDefaults (1, 0, 0,
    // int64 max, false), so getting a value back proves it was carried over rather than defaulted.
    // The negative increment also checks that the sign survives.
    if (IsAutoincFieldType(row.Advanced)) {
      def->AutoincIncrement = -3;
      def->AutoincInitialValue = 90;
      def->AutoincMinValue = 7;
      def->AutoincMaxValue = 1000;
      def->AutoincCycled = true;
    }
    // Both values differ from the defaults caNone and 102400.
    if (IsBLOBFieldType(row.Advanced)) {
      def->BlobCompressionAlgorithm = caBZIP;
      def->BlobCompressionMode = 6;
      def->BlobBlockSize = 4096;
    }

    TVLMFieldDefs engine;
    TVLMIndexDefs noIndexes;
    TVLMConstraintDefs constraints;
    // NoConstraints is false, so the Required field yields a NOT NULL constraint. No indexes are
    // passed, so no primary-key or unique constraint is made.
    ConvertAdvFieldDefsToVLMFieldDefs(advanced, engine, noIndexes, constraints, false);
    ASSERT_EQ(engine.GetCount(), 1);
    const TVLMFieldDef& field = *engine.GetDef(0);
    EXPECT_EQ(field.AdvancedFieldType, row.Advanced);
    EXPECT_EQ(field.BaseFieldType, row.Storage);
    EXPECT_EQ(field.Size, row.Size);
    // Only the auto-increment rows set AutoincCycled, so every other row expects false in the
    // engine field.
    EXPECT_EQ(field.AutoincCycled, IsAutoincFieldType(row.Advanced));
    // The setting is converted between enums: caBZIP in the advanced definition becomes acaBZIP in
    // the engine field.
    EXPECT_EQ(field.BLOBCompressionAlgorithm, IsBLOBFieldType(row.Advanced) ? acaBZIP : acaNone);

    // These two steps must come before the conversion back. Without them the NOT NULL constraint
    // matches no field, and Required would come back false.
    NumberAsShown(engine);
    LinkConstraints(engine, constraints);
    TVLMAdvFieldDefs back;
    // The same list is passed as both shown and table fields, which means there is no projection.
    ConvertVLMFieldDefsToAdvFieldDefs(engine, engine, constraints, back);
    ASSERT_EQ(back.Count(), 1);
    const TVLMAdvFieldDef& again = *back.Defs(0);
    EXPECT_EQ(again.Name, "F");
    EXPECT_EQ(again.DataType, row.Advanced);
    EXPECT_EQ(again.Size, row.Size);
    EXPECT_TRUE(again.Required);
    // For rows that set nothing, def still holds its defaults, so these checks also prove that the
    // defaults survive the round trip.
    EXPECT_EQ(again.AutoincIncrement, def->AutoincIncrement);
    EXPECT_EQ(again.AutoincInitialValue, def->AutoincInitialValue);
    EXPECT_EQ(again.AutoincMinValue, def->AutoincMinValue);
    EXPECT_EQ(again.AutoincMaxValue, def->AutoincMaxValue);
    EXPECT_EQ(again.AutoincCycled, def->AutoincCycled);
    EXPECT_EQ(again.BlobCompressionAlgorithm, def->BlobCompressionAlgorithm);
    EXPECT_EQ(again.BlobCompressionMode, def->BlobCompressionMode);
    EXPECT_EQ(again.BlobBlockSize, def->BlobBlockSize);

    TFieldDefs library;
    ConvertAdvFieldDefsToFieldDefs(advanced, library);
    ASSERT_EQ(library.Count(), 1);
    EXPECT_EQ(library[0]->DataType(), row.ClassLibrary);
    EXPECT_EQ(library[0]->Size(), row.Size);
    EXPECT_TRUE(library[0]->Required());

    TFieldDefs fromEngine;
    // Required is expected true here, with the NOT NULL constraint passed alongside the fields.
    ConvertVLMFieldDefsToFieldDefs(engine, constraints, fromEngine);
    ASSERT_EQ(fromEngine.Count(), 1);
    EXPECT_EQ(fromEngine[0]->DataType(), row.ClassLibrary);
    EXPECT_TRUE(fromEngine[0]->Required());

    TVLMAdvFieldDefs fromLibrary;
    ConvertFieldDefsToAdvFieldDefs(library, fromLibrary);
    // The type comes back as the row's Back type, not its original one, for every row where the
    // two differ.
    EXPECT_EQ(fromLibrary.Defs(0)->DataType, row.Back);
    EXPECT_TRUE(fromLibrary.Defs(0)->Required);
    EXPECT_EQ(fromLibrary.Defs(0)->AutoincCycled, false);

    TVLMFieldDefs engineFromLibrary;
    ConvertFieldDefsToVLMFieldDefs(library, engineFromLibrary);
    EXPECT_EQ(engineFromLibrary.GetDef(0)->AdvancedFieldType, row.Back);
    // Size survives even when the type changes, for example 20 for aftWideString, which comes back
    // as aftWideChar.
    EXPECT_EQ(engineFromLibrary.GetDef(0)->Size, row.Size);
  }
}

// A new definition has the documented defaults, the largest int64 as its upper bound and the
// engine's BLOB block size among them.
TEST(Definitions, NewDefinitionsHaveTheDefaults) {
  TVLMAdvFieldDefs defs;
  const TVLMAdvFieldDef& def = *defs.AddFieldDef();
  EXPECT_EQ(def.DataType, aftUnknown);
  EXPECT_FALSE(def.Required);
  EXPECT_EQ(def.AutoincIncrement, 1);
  EXPECT_EQ(def.AutoincInitialValue, 0);
  EXPECT_EQ(def.AutoincMinValue, 0);
  // The upper bound is 9223372036854775807, so a new auto-increment has no effective limit.
  EXPECT_EQ(def.AutoincMaxValue, std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(def.AutoincCycled);
  EXPECT_EQ(def.BlobCompressionAlgorithm, caNone);
  // 102400 is 100 * 1024.
  EXPECT_EQ(def.BlobBlockSize, 102400);
  EXPECT_TRUE(def.DefaultValue.GetIsNull());
  EXPECT_TRUE(def.MinValue.GetIsNull());
  TVLMForeignKeyDefs keys;
  const TVLMForeignKeyDef& key = *keys.AddForeignKeyDef();
  EXPECT_EQ(key.MatchType, fkmtDefault);
  EXPECT_EQ(key.DeleteAction, fkaDefault);
  EXPECT_EQ(key.UpdateAction, fkaDefault);
  EXPECT_TRUE(key.ColumnNames.empty());
}

// NOT NULL, CHECK, primary-key and unique constraints come from the advanced definitions and
// the indexes only without NoConstraints; with it, the fields are the same and no constraint is
// made. The range, the default value and Required survive the way back.
TEST(Definitions, ConstraintsAppearOnlyWithoutNoConstraints) {
  TVLMAdvFieldDefs advanced;
  // An auto-increment field that is Required, so it yields the first NOT NULL constraint.
  advanced.Add("ID", aftAutoIncInteger, 0, true);
  // HEIGHT is not Required, so it gets no NOT NULL. Its range 1..300 becomes a CHECK constraint.
  // Its default 40 stays in the engine field rather than in any constraint.
  TVLMAdvFieldDef* height = advanced.Add("HEIGHT", aftInteger, 0, false);
  height->MinValue.SetDataAsSignedInt32(1);
  height->MaxValue.SetDataAsSignedInt32(300);
  height->DefaultValue.SetDataAsSignedInt32(40);
  advanced.Add("NAME", aftString, 30, true);
  TVLMIndexDefs indexes;
  TFieldDefs noLibraryFields;
  // The class-library list is empty, so the index fields must be found among the advanced
  // definitions.
  FillVLMIndexDef(*indexes.AddCreated(), "PK_ID", "ID", {ixPrimary, ixUnique}, "", "",
                  noLibraryFields, advanced);
  FillVLMIndexDef(*indexes.AddCreated(), "UQ_NAME", "NAME", {ixUnique}, "", "", noLibraryFields,
                  advanced);
  FillVLMIndexDef(*indexes.AddCreated(), "BY_HEIGHT", "HEIGHT", {}, "", "", noLibraryFields,
                  advanced);
  // A distinct object ID, so the test can show the primary-key constraint copies it from its index
  // into IndexPair.
  indexes.GetDef(0)->ObjectId = 41;

  for (const bool noConstraints : {false, true}) {
    SCOPED_TRACE(noConstraints ? "NoConstraints" : "with constraints");
    TVLMFieldDefs engine;
    TVLMConstraintDefs constraints;
    // This stale entry is expected to disappear, since the counts below leave no room for it.
    constraints.AddNotNull();  // cleared first
    // The same engine fields are expected in both passes. Only the constraint list depends on
    // noConstraints.
    ConvertAdvFieldDefsToVLMFieldDefs(advanced, engine, indexes, constraints, noConstraints);
    ASSERT_EQ(engine.GetCount(), 3);
    EXPECT_EQ(engine.GetDef(1)->DefaultValue.GetDataAsSignedInt32(), 40);
    if (noConstraints) {
      EXPECT_EQ(constraints.GetCount(), 0);
      continue;
    }
    // One constraint per field in field order (ID NOT NULL, HEIGHT CHECK, NAME NOT NULL), then one
    // per index: PK_ID gives the primary key and UQ_NAME the unique one. BY_HEIGHT is not unique
    // and gives nothing.
    const std::vector<TVLMConstraintType> kinds = {ctNotNull, ctCheck, ctNotNull, ctPK, ctUnique};
    ASSERT_EQ(constraints.GetCount(), static_cast<int32_t>(kinds.size()));
    for (size_t i = 0; i < kinds.size(); ++i) {
      EXPECT_EQ(constraints.GetDef(static_cast<int32_t>(i))->GetConstraintType(), kinds[i]) << i;
    }
    const auto& primary = static_cast<const TVLMConstraintDefPrimary&>(*constraints.GetDef(3));
    EXPECT_EQ(primary.Name.str(), "PK_ID");
    EXPECT_EQ(primary.IndexPair.Name.str(), "PK_ID");
    EXPECT_EQ(primary.IndexPair.ObjectId, 41);
    ASSERT_EQ(primary.Columns.size(), 1u);
    EXPECT_EQ(primary.Columns[0].FieldName.str(), "ID");

    NumberAsShown(engine);
    LinkConstraints(engine, constraints);
    TVLMAdvFieldDefs back;
    ConvertVLMFieldDefsToAdvFieldDefs(engine, engine, constraints, back);
    // Required comes back only from NOT NULL constraints and the range only from CHECK
    // constraints. ID had no CHECK, so its MinValue stays null.
    EXPECT_TRUE(back.Defs(0)->Required);
    EXPECT_FALSE(back.Defs(1)->Required);
    EXPECT_EQ(back.Defs(1)->MinValue.GetDataAsSignedInt32(), 1);
    EXPECT_EQ(back.Defs(1)->MaxValue.GetDataAsSignedInt32(), 300);
    EXPECT_EQ(back.Defs(1)->DefaultValue.GetDataAsSignedInt32(), 40);
    EXPECT_TRUE(back.Defs(2)->Required);
    EXPECT_TRUE(back.Defs(0)->MinValue.GetIsNull());
  }
}

// A projection shows some table fields under its own order: the constraints reach the shown
// field that comes from their table field, and a constraint on a field not shown sets nothing.
TEST(Definitions, ConstraintsFollowTheShownFieldsOfAProjection) {
  TVLMFieldDefs table;
  for (const char* name : {"A", "B", "C"}) {
    TVLMFieldDef* field = table.AddCreated();
    field->Name = name;
    field->SetFieldDefDataType(aftInteger, 0);
  }
  // Table fields A, B and C get object IDs 100, 101 and 102.
  NumberAsShown(table);
  TVLMFieldDefs shown;
  // The projection shows C first and then A. TableFieldNo points each shown field back at its
  // position in the table.
  TVLMFieldDef* c = shown.AddCreated();
  c->Assign(*table.GetDef(2));
  c->TableFieldNo = 2;
  TVLMFieldDef* a = shown.AddCreated();
  a->Assign(*table.GetDef(0));
  a->TableFieldNo = 0;
  TVLMConstraintDefs constraints;
  // 102 = 100 + 2, the object ID of table field C.
  constraints.AddNotNull()->FieldPair.ObjectId = 102;  // C
  // 101 belongs to B, which exists in the table but is not shown, so it is skipped quietly. An ID
  // missing from the table altogether raises 30031 or 30032 instead.
  constraints.AddNotNull()->FieldPair.ObjectId = 101;  // B: not shown
  TVLMAdvFieldDefs advanced;
  // The shown fields give the order and count of the result; the table fields resolve the
  // constraints' object IDs.
  ConvertVLMFieldDefsToAdvFieldDefs(shown, table, constraints, advanced);
  ASSERT_EQ(advanced.Count(), 2);
  EXPECT_EQ(advanced.Defs(0)->Name, "C");
  EXPECT_TRUE(advanced.Defs(0)->Required);
  // A has no constraint, so it comes back not Required, even though it follows C in the result.
  EXPECT_FALSE(advanced.Defs(1)->Required);
}

// The error codes of the definitions, each with its message.
TEST(Definitions, ErrorsCarryTheirCodesAndMessages) {
  TVLMAdvFieldDefs advanced;
  advanced.Add("NAME", aftString, 10, false);
  TFieldDefs library;
  library.Add("ID", ftInteger);
  TVLMForeignKeyDefs keys;
  // The list holds exactly one key, so item number 1 is past the end.
  keys.Add("FK_PLANT", "PLANT_ID", "PLANT", fkmtDefault, fkaCascade, fkaDefault);
  TVLMIndexDef index;
  TVLMFieldDefs table;
  // A single table field with object ID 100, so object IDs 7 and 8 match nothing.
  TVLMFieldDef* field = table.AddCreated();
  field->Name = "ID";
  field->SetFieldDefDataType(aftInteger, 0);
  NumberAsShown(table);
  TVLMAdvFieldDefs out;

  // Each row gives a label, the action that must fail, the expected native error code and the
  // expected message text.
  const struct {
    const char* Case;
    std::function<void()> Action;
    int32_t Code;
    std::string Text;
  } rows[] = {
      {"delete a missing field", [&] { advanced.DeleteFieldDef("HEIGHT"); }, 30349,
       "Field 'HEIGHT' not found"},
      {"delete a missing key", [&] { keys.DeleteForeignKeyDef("FK_NONE"); }, 11396,
       "Cannot find foreign key 'FK_NONE'"},
      {"delete past the end", [&] { keys.Delete(1); }, 11397,
       "Invalid item number - ItemNo = 1, ItemCount = 1"},
      {"delete before the start", [&] { keys.Delete(-1); }, 11397,
       "Invalid item number - ItemNo = -1, ItemCount = 1"},
      {"key without columns",
       [&] {
         TVLMForeignKeyDef key;
         key.Name = "FK_EMPTY";
         key.ReferenceTableName = "PLANT";
         // Blanks and separators only. Parsing them yields no names, which triggers 11418.
         key.ColumnNames = " ; ,";
         TVLMConstraintDefForeignKey constraint;
         VLMConvertForeignKeyDefToConstraintDef(key, constraint);
       },
       11418,
       "Error - no columns specified in foreign key definition, key name = FK_EMPTY, reference "
       "table name = PLANT"},
      {"index without name",
       [&] { FillVLMIndexDef(index, "", "ID", {}, "", "", library, advanced); }, 20048,
       "Invalid index name ''"},
      {"index without fields",
       [&] { FillVLMIndexDef(index, "IX", "", {}, "", "", library, advanced); }, 20049,
       "Cannot find index field ''"},
      {"index on a missing field",
       [&] { FillVLMIndexDef(index, "IX", "ID;HEIGHT", {}, "", "", library, advanced); }, 20050,
       "Cannot find index field 'HEIGHT'"},
      {"CHECK on a missing field",
       [&] {
         TVLMConstraintDefs constraints;
         // Only CHECK and NOT NULL constraints name a field by ID, and each kind has its own code:
         // 30031 for CHECK and 30032 for NOT NULL.
         constraints.AddCheck()->FieldPair.ObjectId = 7;
         ConvertVLMFieldDefsToAdvFieldDefs(table, table, constraints, out);
       },
       30031, "Field #7 not found"},
      {"NOT NULL on a missing field",
       [&] {
         TVLMConstraintDefs constraints;
         constraints.AddNotNull()->FieldPair.ObjectId = 8;
         ConvertVLMFieldDefsToAdvFieldDefs(table, table, constraints, out);
       },
       30032, "Field #8 not found"},
      {"a constraint of an unknown kind",
       [&] {
         TVLMConstraintDefs constraints;
         // The list takes ownership of the constraint through the unique_ptr.
         constraints.Add(std::make_unique<TUnknownConstraint>());
         ConvertVLMFieldDefsToAdvFieldDefs(table, table, constraints, out);
       },
       30039, "Not implemented yet"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Case);
    // Every row's action is expected to raise its code with exactly its text.
    access_test::ExpectEngineError(row.Action, row.Code, row.Text);
  }
  // Nothing was taken by the failures.
  EXPECT_EQ(advanced.Count(), 1);
  // Failed deletes leave the key list as it was.
  EXPECT_EQ(keys.Count(), 1);
  // Even "ID;HEIGHT", which fails only at the second name, leaves no column behind. A failed fill
  // adds nothing.
  EXPECT_EQ(index.GetColumnCount(), 0);
}

// Names lists: commas and semicolons separate alike, blanks around names go, empty names are
// skipped; an index over a field known only as an advanced definition is accepted; the flags
// of the options and of the name lists reach the columns and come back.
TEST(Definitions, IndexDefinitionsConvertBothWays) {
  const struct {
    const char* Names;
    std::vector<std::string> Expected;
  } lists[] = {
      {"A,B", {"A", "B"}},
      {"A;B", {"A", "B"}},
      {"A; B", {"A", "B"}},
      {" A ,B ;", {"A", "B"}},
      {"", {}},
  };
  for (const auto& row : lists) {
    TStringList list;
    // The stale entry must be gone afterwards, so GetNamesList replaces the list's contents rather
    // than appending.
    list.Add("stale");
    GetNamesList(list, row.Names);
    EXPECT_EQ(ListNames(list), row.Expected) << row.Names;
  }

  TFieldDefs library;
  library.Add("ID", ftInteger);
  library.Add("NAME", ftString, 20);
  TVLMAdvFieldDefs advanced;
  // SOWN is known only as an advanced definition, so the index that uses it shows that conversion
  // looks in both lists.
  advanced.Add("SOWN", aftDate, 0, false);  // only an advanced definition
  TIndexDefs indexes;
  indexes.Add("PK", "ID", {ixPrimary, ixUnique});
  // The names are written in lower case with a comma and a blank. They still match NAME and SOWN,
  // and the columns keep the spelling as written.
  indexes.Add("BY_NAME_SOWN", "name, sown", {});
  // The flags are given in upper case yet reach the lower-case columns, so this matching also
  // ignores case.
  indexes.Items(1)->SetDescFields("SOWN");
  indexes.Items(1)->SetCaseInsFields("NAME");
  // Options apply to every column of the index, unlike the name lists, which pick single columns.
  indexes.Add("DOWN", "ID;NAME", {ixDescending, ixCaseInsensitive});
  TVLMIndexDefs engine;
  // The three indexes replace this stale entry.
  engine.AddCreated();  // cleared first
  ConvertIndexDefsToVLMIndexDefs(indexes, engine, library, advanced);
  ASSERT_EQ(engine.GetCount(), 3);
  EXPECT_TRUE(engine.GetDef(0)->Primary);
  EXPECT_TRUE(engine.GetDef(0)->Unique);
  EXPECT_FALSE(engine.GetDef(1)->Unique);
  const TVLMIndexDef& second = *engine.GetDef(1);
  ASSERT_EQ(second.GetColumnCount(), 2);
  EXPECT_EQ(second.GetIndexColumn(0).FieldName, "name");
  EXPECT_TRUE(second.GetIndexColumn(0).CaseInsensitive);
  EXPECT_FALSE(second.GetIndexColumn(0).Descending);
  EXPECT_TRUE(second.GetIndexColumn(1).Descending);
  EXPECT_FALSE(second.GetIndexColumn(1).CaseInsensitive);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(engine.GetDef(2)->GetIndexColumn(i).Descending);
    EXPECT_TRUE(engine.GetDef(2)->GetIndexColumn(i).CaseInsensitive);
  }

  TIndexDefs back;
  ConvertVLMIndexDefsToIndexDefs(engine, back);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back[0]->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  // On the way back, columns are joined with ';', so "name, sown" returns as "name;sown".
  EXPECT_EQ(back[1]->Fields(), "name;sown");
  EXPECT_EQ(back[1]->DescFields(), "sown");
  EXPECT_EQ(back[1]->CaseInsFields(), "name");
  EXPECT_EQ(back[1]->Options(), TIndexOptions{});
  EXPECT_EQ(back[2]->Fields(), "ID;NAME");
  // The descending option comes back as a DescFields list naming every column.
  EXPECT_EQ(back[2]->DescFields(), "ID;NAME");
}

// Foreign keys: Defs out of range reads null while Delete raises; names compare without case;
// a key goes to an engine constraint and back with its actions, match type and columns, and a
// self-reference follows a rename of its table.
TEST(Definitions, ForeignKeysConvertBothWays) {
  TVLMForeignKeyDefs keys;
  // A comma and a blank separate the columns here; they come back joined by ';'.
  keys.Add("FK_PLANT", "PLANT_ID, VARIETY_ID", "plant", fkmtFull, fkaCascade, fkaSetNull);
  keys.Add("FK_SELF", "PARENT_ID", "Sowing", fkmtPartial, fkaNoAction, fkaSetDefault);
  // Out-of-range reads return null, whereas Delete out of range raises 11397 in the errors test.
  EXPECT_EQ(keys.Defs(2), nullptr);
  EXPECT_EQ(keys.Defs(-1), nullptr);
  // "fk_self" finds FK_SELF, so lookup ignores case.
  EXPECT_EQ(keys.IndexOf("fk_self"), 1);
  EXPECT_EQ(keys.Find("FK_NONE"), nullptr);

  TVLMConstraintDefs constraints;
  // The stale NOT NULL stays at position 0, so the keys land at positions 1 and 2.
  constraints.AddNotNull();  // kept: foreign keys are appended
  VLMConvertForeignKeyDefsToConstraintDefs(keys, constraints);
  ASSERT_EQ(constraints.GetCount(), 3);
  const auto& first = static_cast<const TVLMConstraintDefForeignKey&>(*constraints.GetDef(1));
  EXPECT_EQ(first.GetConstraintType(), ctFK);
  EXPECT_EQ(first.Name.str(), "FK_PLANT");
  EXPECT_EQ(first.Pair1.Name.str(), "plant");
  // Both the constraint and its columns carry -1 as their object ID, since nothing has been stored
  // yet.
  EXPECT_EQ(first.ObjectId, -1);
  // Each match type and action maps to its counterpart in the constraint enums.
  EXPECT_EQ(first.MatchType, cfkmtFull);
  EXPECT_EQ(first.OnDeleteAction, cfkaCascade);
  EXPECT_EQ(first.OnUpdateAction, cfkaSetNull);
  ASSERT_EQ(first.Columns.size(), 2u);
  EXPECT_EQ(first.Columns[1].FieldName.str(), "VARIETY_ID");
  EXPECT_EQ(first.Columns[1].FieldObjectId, -1);

  TVLMForeignKeyDefs back;
  back.AddForeignKeyDef();  // cleared first
  ConvertConstraintDefsToForeignKeyDefs(constraints, back);
  // Two keys come back. The stale key was cleared, and the NOT NULL constraint is not turned into
  // a key.
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Defs(0)->ColumnNames, "PLANT_ID;VARIETY_ID");
  EXPECT_EQ(back.Defs(1)->MatchType, fkmtPartial);
  EXPECT_EQ(back.Defs(1)->DeleteAction, fkaNoAction);
  EXPECT_EQ(back.Defs(1)->UpdateAction, fkaSetDefault);

  // "Sowing" matches "SOWING" without case and is renamed. "plant" matches nothing and is left
  // alone.
  VLMFixForeignKeysSelfReferences("SOWING", "SOWING_2", back);
  EXPECT_EQ(back.Defs(0)->ReferenceTableName, "plant");
  EXPECT_EQ(back.Defs(1)->ReferenceTableName, "SOWING_2");

  TVLMForeignKeyDefs copy;
  // Assign copies deeply: deleting from back afterwards leaves copy with both keys and their
  // values.
  copy.Assign(back);
  back.DeleteForeignKeyDef("fk_plant");
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Defs(1)->ReferenceTableName, "SOWING_2");
}

// Lists: Find and DeleteFieldDef ignore case; Assign copies deeply (values included);
// IsVarcharExists sees the variable-length string types only.
TEST(Definitions, AdvancedFieldListsFindCopyAndDelete) {
  TVLMAdvFieldDefs defs;
  defs.Add("Name", aftChar, 10, false);
  // A fixed-length aftChar does not count as a varchar; the aftWideString added next does.
  EXPECT_FALSE(defs.IsVarcharExists());
  TVLMAdvFieldDef* notes = defs.Add("Notes", aftWideString, 40, true);
  notes->DefaultValue.SetDataAsString("none");
  EXPECT_TRUE(defs.IsVarcharExists());
  // A lookup in another case returns the same object that Add returned.
  EXPECT_EQ(defs.Find("NOTES"), notes);
  EXPECT_EQ(defs.Find("missing"), nullptr);

  TVLMAdvFieldDefs copy;
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  // The copy holds its own objects, so it still has "none" after the original is deleted on the
  // next lines.
  EXPECT_NE(copy.Defs(1), notes);
  EXPECT_EQ(copy.Defs(1)->DefaultValue.GetDataAsString(), "none");
  defs.DeleteFieldDef("notes");
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_EQ(copy.Defs(1)->DefaultValue.GetDataAsString(), "none");
  // This list raises EListError out of range, unlike TVLMForeignKeyDefs::Defs, which returns null.
  EXPECT_THROW(defs.Defs(1), EListError);
  // Replacing an item with a new definition leaves an empty name.
  copy.SetDefs(0, std::make_unique<TVLMAdvFieldDef>());
  EXPECT_EQ(copy.Defs(0)->Name, "");
  EXPECT_EQ(ConvertVLMCompressionAlgorithmToCompressionAlgorithm(acaPPM), caPPM);
  EXPECT_EQ(ConvertCompressionAlgorithmToVLMCompressionAlgorithm(caZLIB), acaZLIB);
}

// The converted definitions make a real table: created in MEMORY from the advanced and index
// definitions, the cursor's own definitions convert back to the same fields, constraints,
// indexes and foreign keys.
class DefinitionsOnATable : public access_test::AccessTest {};

TEST_F(DefinitionsOnATable, ATableMadeFromTheDefinitionsGivesThemBack) {
  TVLMDatabase* database = DefaultSession->OpenDatabase("MEMORY");
  ASSERT_NE(database, nullptr);
  ASSERT_NE(database->Handle(), nullptr);

  TVLMAdvFieldDefs advanced;
  TVLMAdvFieldDef* id = advanced.Add("ID", aftAutoIncInteger, 0, true);
  id->AutoincIncrement = 5;
  id->AutoincInitialValue = 10;
  TVLMAdvFieldDef* weeks = advanced.Add("WEEKS", aftSmallint, 0, false);
  weeks->MinValue.SetDataAsSignedInt32(1);
  weeks->MaxValue.SetDataAsSignedInt32(52);
  advanced.Add("NAME", aftString, 30, true);
  advanced.Add("NOTES", aftMemo, 0, false)->BlobCompressionAlgorithm = caZLIB;
  TIndexDefs indexes;
  indexes.Add("PK_PLANT", "ID", {ixPrimary, ixUnique});
  indexes.Add("BY_NAME", "NAME", {ixCaseInsensitive});
  TFieldDefs library;
  // The class-library fields must exist first, because the index conversion resolves index field
  // names against them and the advanced list.
  ConvertAdvFieldDefsToFieldDefs(advanced, library);

  TVLMFieldDefs fields;
  TVLMIndexDefs engineIndexes;
  TVLMConstraintDefs constraints;
  // The indexes are converted before the fields, because the field conversion builds the
  // primary-key and unique constraints from the engine indexes.
  ConvertIndexDefsToVLMIndexDefs(indexes, engineIndexes, library, advanced);
  ConvertAdvFieldDefsToVLMFieldDefs(advanced, fields, engineIndexes, constraints, false);

  TVLMLocalCursor cursor;
  TVLMCursorOpenParams params;
  params.Session = database->Handle();
  params.TableName = "PLANT";
  params.InMemory = true;
  cursor.SetOpenParams(std::move(params));
  // The table is created from the converted definitions and then opened with no definitions
  // passed. The checks below read the cursor's own lists.
  cursor.CreateTable(&fields, &engineIndexes, &constraints);
  cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);

  TVLMAdvFieldDefs back;
  // No projection: the cursor shows the table's fields.
  ASSERT_EQ(cursor.FVisibleFieldDefs, nullptr);
  // The cursor's fields and constraints already carry the table's object IDs, so NumberAsShown and
  // LinkConstraints are not needed here.
  ConvertVLMFieldDefsToAdvFieldDefs(*cursor.FFieldDefs, *cursor.FFieldDefs, *cursor.FConstraintDefs,
                                    back);
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back.Defs(0)->DataType, aftAutoIncInteger);
  EXPECT_EQ(back.Defs(0)->AutoincIncrement, 5);
  EXPECT_EQ(back.Defs(0)->AutoincInitialValue, 10);
  EXPECT_TRUE(back.Defs(0)->Required);
  EXPECT_EQ(back.Defs(1)->MinValue.GetDataAsSignedInt32(), 1);
  EXPECT_EQ(back.Defs(1)->MaxValue.GetDataAsSignedInt32(), 52);
  EXPECT_TRUE(back.Defs(2)->Required);
  EXPECT_EQ(back.Defs(2)->Size, 30);
  EXPECT_EQ(back.Defs(3)->BlobCompressionAlgorithm, caZLIB);

  TFieldDefs libraryBack;
  // Required is expected only on ID and NAME, the two fields with NOT NULL constraints; WEEKS has
  // only a CHECK.
  ConvertVLMFieldDefsToFieldDefs(*cursor.FFieldDefs, *cursor.FConstraintDefs, libraryBack);
  ASSERT_EQ(libraryBack.Count(), 4);
  EXPECT_TRUE(libraryBack[0]->Required());
  EXPECT_FALSE(libraryBack[1]->Required());
  EXPECT_TRUE(libraryBack[2]->Required());

  TIndexDefs indexesBack;
  ConvertVLMIndexDefsToIndexDefs(*cursor.GetIndexDefs(), indexesBack);
  ASSERT_EQ(indexesBack.Count(), 2);
  // The indexes are looked up by name, so nothing here relies on the order the cursor returns them
  // in.
  EXPECT_EQ(indexesBack.Find("PK_PLANT")->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_EQ(indexesBack.Find("BY_NAME")->CaseInsFields(), "NAME");
  // The cursor is closed before its database is given back.
  cursor.CloseTable();
  DefaultSession->CloseDatabase(database);
}
