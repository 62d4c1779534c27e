// The definitions a table component shows once it is open are the ones it reads while closed:
// every field kind, indexes primary, unique, descending and without case, NOT NULL fields and a
// foreign key, on MEMORY, TEMP and database files (plain and encrypted). Each form is written
// out whole (the component's field, advanced-field, index and foreign-key lists and the engine's
// own field, index and constraint lists), so a copy that drops or mixes up a property shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/access/VLMTable.h"
#include "platform/db/DataSet.h"
#include "tests/engine/access/AccessTestSupport.h"
#include "tests/engine/access/TableTestSupport.h"

namespace table_definitions_after_open_test {

// The application's field list, one line per definition.
std::string FieldLines(const TFieldDefs& Fields) {
  std::string text;
  for (int32_t i = 0; i < Fields.Count(); ++i) {
    const TFieldDef& f = *Fields[i];
    text += "field " + f.Name() + " " + std::to_string(f.DataType()) + " " +
            std::to_string(f.Size()) + " " + std::to_string(f.Precision()) + " " +
            std::to_string(f.Required()) + " " + std::to_string(f.FieldNo()) + "\n";
  }
  return text;
}

// Every form of the definitions a dataset holds, one line per definition. The engine's own field
// list describes the table only while a cursor has it (closed, it mirrors the application's
// definitions): EngineFields leaves it out.
std::string Dump(const TVLMTable& Table, bool EngineFields) {
  std::string text;
  auto line = [&text](const std::string& Line) { text += Line + "\n"; };
  text += FieldLines(const_cast<TVLMTable&>(Table).FieldDefs());
  for (const TVLMAdvFieldDefs* list : {&Table.AdvFieldDefs(), &Table.StoredAdvFieldDefs()}) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TVLMAdvFieldDef& f = *list->Defs(i);
      line("adv " + f.Name + " " + std::to_string(f.DataType) + " " + std::to_string(f.Required) +
           " " + std::to_string(f.Size) + " " + std::to_string(f.DefaultValue.GetIsNull()) + " " +
           std::to_string(f.AutoincIncrement) + " " + std::to_string(f.BlobBlockSize));
    }
  }
  const TVLMFieldDefs& vlmFields = Table.VLMFieldDefs();
  for (int32_t i = 0; EngineFields && i < vlmFields.GetCount(); ++i) {
    const TVLMFieldDef& f = *vlmFields.GetDef(i);
    line("vlm field " + f.Name.str() + " " + std::to_string(f.ObjectId) + " " +
         std::to_string(f.AdvancedFieldType) + " " + std::to_string(f.Size) + " " +
         std::to_string(f.MemoryOffset) + " " + std::to_string(f.MemoryDataSize) + " " +
         std::to_string(f.DiskOffset) + " " + std::to_string(f.TableFieldNo));
  }
  const TIndexDefs& indexes = const_cast<TVLMTable&>(Table).IndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TIndexDef& x = *indexes[i];
    std::string options;
    for (const TIndexOption o :
         {ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained})
      options += x.Options().Contains(o) ? "1" : "0";
    line("index " + x.Name() + " " + x.Fields() + " " + x.DescFields() + " " + x.CaseInsFields() +
         " " + options);
  }
  const TVLMIndexDefs& vlmIndexes = Table.VLMIndexDefs();
  for (int32_t i = 0; i < vlmIndexes.GetCount(); ++i) {
    const TVLMIndexDef& x = *vlmIndexes.GetIndexDef(i);
    std::string columns;
    for (int32_t c = 0; c < x.GetColumnCount(); ++c) {
      const TVLMIndexColumn& column = x.GetIndexColumn(c);
      columns += column.FieldName + (column.Descending ? "-" : "+") +
                 (column.CaseInsensitive ? "i" : "c") + ";";
    }
    line("vlm index " + x.Name.str() + " " + std::to_string(x.ObjectId) + " " +
         std::to_string(x.Unique) + " " + std::to_string(x.Primary) + " " + columns);
  }
  const TVLMConstraintDefs& constraints = Table.ConstraintDefs();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TVLMMetaObjectDef& c = *constraints.GetDef(i);
    line("constraint " + c.Name.str() + " " + std::to_string(c.ObjectId) + " " + c.ClassName());
  }
  for (const TVLMForeignKeyDefs* list : {&Table.ForeignKeyDefs(), &Table.StoredForeignKeyDefs()}) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TVLMForeignKeyDef& k = *list->Defs(i);
      line("key " + k.Name + " " + k.ReferenceTableName + " " + k.ColumnNames + " " +
           std::to_string(k.DeleteAction) + " " + std::to_string(k.UpdateAction));
    }
  }
  return text;
}

class TableDefinitionsAfterOpen : public table_test::TableTest {};

INSTANTIATE_TEST_SUITE_P(Stores, TableDefinitionsAfterOpen,
                         ::testing::ValuesIn(table_test::kTableStores), table_test::StoreName);

TEST_P(TableDefinitionsAfterOpen, OpenShowsTheDefinitionsReadWhileClosed) {
  Database();
  // A TEMP table lives only while a cursor has it: there the made table is kept open, and the
  // pair with the foreign key (which needs its referenced table between opens) is left out.
  std::vector<std::string> names = {"KINDS"};
  // The field definitions as the application gave them: what every later read shows again.
  std::map<std::string, std::string> given;
  if (!IsTemp()) {
    TVLMTable& crop = NewTable("CROP");
    TVLMTable& bed = NewTable("BED");
    table_test::MakeCropAndBed(crop, bed, fkaCascade);
    names.insert(names.end(), {"CROP", "BED"});
    given["CROP"] = "field CODE 3 0 0 1 1\nfield LABEL 1 16 0 0 2\nfield WEEKS 3 0 0 0 3\n";
    given["BED"] = "field NO 3 0 0 0 1\nfield CROP_CODE 3 0 0 0 2\n";
  }

  TVLMTable& kinds = NewTable("KINDS");
  const std::pair<const char*, TFieldType> fieldKinds[] = {
      {"F_STRING", ftString},       {"F_SMALLINT", ftSmallint}, {"F_INTEGER", ftInteger},
      {"F_WORD", ftWord},           {"F_BOOLEAN", ftBoolean},   {"F_FLOAT", ftFloat},
      {"F_CURRENCY", ftCurrency},   {"F_DATE", ftDate},         {"F_TIME", ftTime},
      {"F_DATETIME", ftDateTime},   {"F_BYTES", ftBytes},       {"F_VARBYTES", ftVarBytes},
      {"F_BLOB", ftBlob},           {"F_MEMO", ftMemo},         {"F_GRAPHIC", ftGraphic},
      {"F_FIXEDCHAR", ftFixedChar}, {"F_WIDE", ftWideString},   {"F_LARGEINT", ftLargeint},
  };
  kinds.FieldDefs().Add("ID", ftAutoInc, 0, true);
  for (const auto& [name, type] : fieldKinds) {
    const bool sized = type == ftString || type == ftBytes || type == ftVarBytes ||
                       type == ftFixedChar || type == ftWideString;
    kinds.FieldDefs().Add(name, type, sized ? 12 : 0, type == ftInteger);
  }
  kinds.IndexDefs().Add("PK_KINDS", "ID", {ixPrimary, ixUnique});
  kinds.IndexDefs().Add("BY_STRING_UNIQUE", "F_STRING", {ixUnique});
  kinds.IndexDefs().Add("BY_DATE_DESC", "F_DATE", {ixDescending});
  kinds.IndexDefs().Add("BY_WIDE_NOCASE", "F_WIDE", {ixCaseInsensitive});
  TIndexDef* mixed = kinds.IndexDefs().AddIndexDef();
  mixed->SetName("BY_INTEGER_STRING");
  mixed->SetFields("F_INTEGER;F_STRING");
  mixed->SetDescFields("F_STRING");
  mixed->SetCaseInsFields("F_STRING");
  given["KINDS"] = FieldLines(kinds.FieldDefs());
  if (IsTemp()) {
    // A TEMP table (a query result) is made without the NOT NULL constraints: none is required.
    for (const char* required : {"field ID 14 0 0 1", "field F_INTEGER 3 0 0 1"}) {
      const size_t at = given["KINDS"].find(required);
      ASSERT_NE(at, std::string::npos);
      given["KINDS"][at + std::string(required).size() - 1] = '0';
    }
  }
  kinds.CreateTable();
  if (IsTemp()) kinds.Open();

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TVLMTable& closed = NewTable(name);
    closed.FieldDefs().Update();
    closed.IndexDefs().Update();
    const std::string whileClosed = Dump(closed, false);
    EXPECT_EQ(whileClosed.substr(0, given[name].size()), given[name]);

    TVLMTable& opened = NewTable(name);
    opened.Open();
    EXPECT_EQ(Dump(opened, false), whileClosed);
    const std::string whileOpen = Dump(opened, true);
    EXPECT_EQ(whileOpen.find("vlm field " + opened.FieldDefs()[0]->Name() + " -1 "),
              std::string::npos)
        << "the engine's fields are the table's own (object IDs given):\n"
        << whileOpen;
    // Read again while open, and after a close and a second open.
    opened.FieldDefs().SetUpdated(false);
    opened.FieldDefs().Update();
    EXPECT_EQ(Dump(opened, true), whileOpen);
    opened.Close();
    opened.Open();
    EXPECT_EQ(Dump(opened, true), whileOpen);
    opened.Close();
  }
}

}  // namespace table_definitions_after_open_test
